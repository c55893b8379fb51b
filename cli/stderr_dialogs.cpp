#include "cli/stderr_dialogs.h"

#include <iostream>

#include "cli/process_guard.h"

namespace cli {

void PrintMessage(const std::string& text) {
  // Once a signal interrupts the run, what fails on the way out is its
  // consequence; the interruption is reported alone.
  if (Interrupted()) return;
  std::string clean;
  for (const char c : text) {
    if (c != '\r') clean += c;
  }
  std::cerr << clean << '\n';
}

void StderrDialogs::ShowMessage(const std::string& text) { PrintMessage(text); }
ui::Answer StderrDialogs::AskYesNo(const std::string&, const std::string& text) {
  PrintMessage(text);
  return ui::Answer::No;
}
void StderrDialogs::ShowWarning(const std::string&, const std::string& text) { PrintMessage(text); }
void StderrDialogs::ShowError(const std::string& text) { PrintMessage(text); }

}  // namespace cli
