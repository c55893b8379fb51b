// The dialogs service: every message the user sees goes through it, so the
// screen shows message boxes, the batch command writes to standard error and
// tests record and answer.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum class Answer { Yes, No, Ok, Cancel };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A plain message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A question with Yes (the default) and No buttons, no icon.
  virtual Answer AskYesNo(const std::string& caption, const std::string& text) = 0;
  // A warning box with a caption and an OK button.
  virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
  // The standard error display for an error that escaped a handler.
  virtual void ShowError(const std::string& text) = 0;
  // A plain message whose details (a database client's own text, often in
  // English) are shown only on request, under "Detalhes"; where nothing can
  // be folded away they follow the text.
  virtual void ShowDetails(const std::string& text, const std::string& details) {
    ShowMessage(details.empty() ? text : text + "\n\nDetalhes: " + details);
  }
};

// Records every message in order and answers questions with a fixed answer.
class RecordingDialogs : public Dialogs {
 public:
  struct Entry {
    enum class Kind { Message, Question, Warning, Error } kind;
    std::string caption;
    std::string text;
    std::string details;  // ShowDetails's
  };

  void ShowMessage(const std::string& text) override {
    entries.push_back({Entry::Kind::Message, "", text, ""});
  }
  Answer AskYesNo(const std::string& caption, const std::string& text) override {
    entries.push_back({Entry::Kind::Question, caption, text, ""});
    if (!next_answers.empty()) {
      const Answer first = next_answers.front();
      next_answers.erase(next_answers.begin());
      return first;
    }
    return answer;
  }
  void ShowWarning(const std::string& caption, const std::string& text) override {
    entries.push_back({Entry::Kind::Warning, caption, text, ""});
  }
  void ShowError(const std::string& text) override {
    entries.push_back({Entry::Kind::Error, "", text, ""});
  }
  void ShowDetails(const std::string& text, const std::string& details) override {
    entries.push_back({Entry::Kind::Message, "", text, details});
  }

  // All texts shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Entry& e : entries) texts.push_back(e.text);
    return texts;
  }

  Answer answer = Answer::Yes;
  // Answers for the next questions, in order, before answer.
  std::vector<Answer> next_answers;
  std::vector<Entry> entries;
};

}  // namespace ui
