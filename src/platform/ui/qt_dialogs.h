// The dialogs service and the progress bar on Qt widgets.
#pragma once

#include <string>

#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

class QWidget;
class QProgressBar;

namespace ui {

// Message boxes over a parent window, modal to it.
class QtDialogs : public Dialogs {
 public:
  // caption: the title of plain messages and of the error display, as the
  // application's title is on the toolkit's boxes.
  explicit QtDialogs(QWidget* parent, std::string caption);
  void ShowMessage(const std::string& text) override;
  Answer AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowWarning(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowDetails(const std::string& text, const std::string& details) override;
  void SetParent(QWidget* parent) { parent_ = parent; }

 private:
  QWidget* parent_;
  std::string caption_;
};

// Drives a QProgressBar; pending events are handled through the event loop.
class QtProgress : public Progress {
 public:
  explicit QtProgress(QProgressBar& bar) : bar_(bar) {}
  void SetMax(int max) override;
  void Step() override;
  int Position() const override;
  void Reset() override;
  void ProcessPendingEvents() override;

 private:
  QProgressBar& bar_;
};

}  // namespace ui
