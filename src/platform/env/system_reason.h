// The reason the operating system gives for a failed call, in the words a
// user of this system reads: Portuguese, one phrase without a full stop, so
// that a message puts it after the path it names.
#pragma once

#include <string>

namespace env {

// "arquivo ou pasta inexistente" for ENOENT, and so on; a code without words
// of its own gives "erro do sistema número N".
std::string SystemReason(int error_number);

}  // namespace env
