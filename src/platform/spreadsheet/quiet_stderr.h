// libxlsxwriter prints its own error lines ("[ERROR][./src/packager.c:…]",
// naming temporary files) on the C library's stderr before returning the
// error code that our message reports. While a QuietStderr lives, what is
// written through stderr goes nowhere; the process's descriptor 2 and
// std::cerr are untouched.
#pragma once

#include <cstdio>

namespace spreadsheet {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  std::FILE* saved_;
  std::FILE* sink_;
};

}  // namespace spreadsheet
