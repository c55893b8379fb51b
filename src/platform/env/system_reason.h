// The reason the operating system gives for a failed call, in the words a
// user of this system reads: Portuguese for the common cases, the system's
// own text for the rest.
#pragma once

#include <string>

namespace env {

// "arquivo ou pasta inexistente" for ENOENT, and so on; any other code gives
// the C library's text.
std::string SystemReason(int error_number);

}  // namespace env
