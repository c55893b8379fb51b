#include "platform/env/display.h"

#include <cstdlib>
#include <string_view>

namespace env {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || *platform == '\0') return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
  // The window systems' own platforms still need their display named.
  const std::string_view name(platform);
  if (name == "xcb") return Set("DISPLAY");
  if (name == "wayland") return Set("WAYLAND_DISPLAY");
  return true;
}

}  // namespace env
