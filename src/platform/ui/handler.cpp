/*
 * Runs one handler and turns whatever it throws, standard exception or not, into an error display
 * and false.
 */
#include "platform/ui/handler.h"

#include <exception>

#include "platform/ui/dialogs.h"

namespace ui {

bool RunHandler(Dialogs& dialogs, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    dialogs.ShowError(e.what());
  } catch (...) {
    dialogs.ShowError("Erro desconhecido.");
  }
  return false;
}

}  // namespace ui
