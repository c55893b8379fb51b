// The progress bar that long runs over a table drive (the quotation hand-off,
// the spreadsheet export), and the moment at which they let the screen
// process its pending events. The screen implements it on its QProgressBar;
// the batch command and tests use the counting form below.
#pragma once

namespace ui {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetMax(int max) = 0;
  // Advances the position by one.
  virtual void Step() = 0;
  virtual int Position() const = 0;
  // Position back to 0.
  virtual void Reset() = 0;
  // Lets the screen repaint and handle input; the runs call it every 20 rows.
  virtual void ProcessPendingEvents() = 0;
};

// Keeps the numbers and counts the event breaks; draws nothing.
class CountingProgress : public Progress {
 public:
  void SetMax(int value) override { max = value; }
  void Step() override { ++position; }
  int Position() const override { return position; }
  void Reset() override { position = 0; }
  void ProcessPendingEvents() override { ++event_breaks; }

  int max = 0;
  int position = 0;
  int event_breaks = 0;
};

}  // namespace ui
