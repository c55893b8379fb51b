// Runs a step when the scope ends, however it ends (a return, an exception).
// The step must not throw: it may run while an exception unwinds. Example:
//   #include <cstdio>
//   void Print(std::FILE* file) {
//     const env::ScopeExit close_file([file] { std::fclose(file); });
//     std::fputs("...", file);
//   }
#pragma once

#include <type_traits>
#include <utility>

namespace env {

template <class Step>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Step step) noexcept(std::is_nothrow_move_constructible_v<Step>)
      : step_(std::move(step)) {}
  ~ScopeExit() { step_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Step step_;
};

}  // namespace env
