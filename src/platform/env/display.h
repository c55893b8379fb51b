// Whether a window can be shown at all: Qt ends the process (abort) when it
// finds no display, so the library and the host ask first and say so.
#pragma once

namespace env {

// The message for a process without a display.
inline constexpr const char* kNoDisplay =
    "Não há tela disponível: defina DISPLAY ou QT_QPA_PLATFORM.";

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM names one.
bool DisplayAvailable();

}  // namespace env
