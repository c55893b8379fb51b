// The batch command's dialogs: every message on standard error.
#pragma once

#include <string>

#include "platform/ui/dialogs.h"

namespace cli {

// Messages go to standard error; questions are answered No, since nobody is
// there to answer them.
class StderrDialogs : public ui::Dialogs {
 public:
  void ShowMessage(const std::string& text) override;
  ui::Answer AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowWarning(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
};
// Writes a message without the CR of its CR LF line ends.
void PrintMessage(const std::string& text);

}  // namespace cli
