// The two ways the batch command answers the hand-off question: asking on
// the terminal, or Yes without asking (--sim).
#pragma once

#include <string>

#include "cli/stderr_dialogs.h"

namespace cli {

// Asks on the terminal: standard input when it is one, else the controlling
// terminal. Without a terminal nobody can answer, and the answer is No.
class TerminalDialogs : public StderrDialogs {
 public:
  ui::Answer AskYesNo(const std::string& caption, const std::string& text) override;
};

// Answers the question Yes without asking (--sim).
class YesDialogs : public StderrDialogs {
 public:
  ui::Answer AskYesNo(const std::string&, const std::string&) override { return ui::Answer::Yes; }
};

}  // namespace cli
