// The one way a screen handler is entered: an error that escapes it is shown
// with its own text as the standard error display does, the rest of the
// handler is skipped and the screen stays as it is.
#pragma once

#include <functional>

namespace ui {

class Dialogs;

// Runs the handler; returns false when it ended with an error that was shown.
bool RunHandler(Dialogs& dialogs, const std::function<void()>& handler);

}  // namespace ui
