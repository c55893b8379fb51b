// The process's memory as the kernel counts it, for the benchmarks that
// print peak figures.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// Kilobytes of a field of /proc/self/status ("VmRSS:" resident now, "VmHWM:"
// at most since start or the last reset); -1 when the field is missing.
inline long ProcessKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

}  // namespace bench
