// Whether a window can be shown at all: Qt ends the process (abort) when it
// finds no display, so the library and the host ask first and say so.
#pragma once

namespace env {

// The message for a process without a display.
inline constexpr const char* kNoDisplay =
    "Não há tela disponível: defina DISPLAY ou QT_QPA_PLATFORM.";

// True when QT_QPA_PLATFORM names a platform (for "xcb" and "wayland", with
// DISPLAY or WAYLAND_DISPLAY set), or, without it, DISPLAY or
// WAYLAND_DISPLAY is set. A display that is named but does not answer is
// not found out here.
bool DisplayAvailable();

}  // namespace env
