/*
 * Asks a yes/no question on a terminal, prompting again until the typed line is a known answer; a
 * failed write, or input that ends with nothing typed, gives No.
 */
#include "cli/answers.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "platform/env/strings.h"

namespace cli {

ui::Answer TerminalDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  int in = -1;
  int out = -1;
  int opened = -1;
  if (::isatty(STDIN_FILENO) == 1) {
    in = STDIN_FILENO;
    // Keeps the prompt out of standard output, which may be redirected to take the results.
    out = STDERR_FILENO;
  } else {
    opened = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    in = out = opened;
  }
  if (in < 0) return StderrDialogs::AskYesNo(caption, text);
  ui::Answer answer = ui::Answer::No;
  for (;;) {
    const std::string prompt = caption + ": " + text + " [S/n] ";
    if (::write(out, prompt.data(), prompt.size()) < 0) break;
    std::string line;
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(in, &c, 1)) == 1 && c != '\n') line += c;
    // A last line without a newline still counts: "s" followed by end of input is Yes.
    if (n <= 0 && line.empty()) break;  // end of input: No
    const std::string_view typed = env::TrimBlanks(line);
    // Enter takes the default button, Yes.
    if (typed.empty() || typed == "s" || typed == "S" || typed == "sim" || typed == "Sim") {
      answer = ui::Answer::Yes;
      break;
    }
    if (typed == "n" || typed == "N" || typed == "não" || typed == "nao" || typed == "Não") break;
  }
  // Closes only the descriptor opened here; standard input stays open for later questions.
  if (opened >= 0) ::close(opened);
  return answer;
}

}  // namespace cli
