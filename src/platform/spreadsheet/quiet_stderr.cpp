#include "platform/spreadsheet/quiet_stderr.h"

#include <mutex>

namespace spreadsheet {
namespace {

// Nested or concurrent writes (two threads exporting) swap the one global
// stream in turn.
std::recursive_mutex& Swapping() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace

QuietStderr::QuietStderr() {
  Swapping().lock();
  saved_ = stderr;
  sink_ = std::fopen("/dev/null", "we");
  if (sink_ != nullptr) stderr = sink_;
}

QuietStderr::~QuietStderr() {
  if (sink_ != nullptr) {
    stderr = saved_;
    std::fclose(sink_);
  }
  Swapping().unlock();
}

}  // namespace spreadsheet
