/*
 * Shows the application's messages as Qt boxes over a parent window and moves a progress bar.
 * Plain, warning and error messages go through one helper and differ by icon and caption, while
 * the question and the message with details build their own boxes. Every such call blocks in a
 * nested event loop until the user closes the box, so timers and other events still run meanwhile.
 * The parent is read at each call, so a change of parent counts from the next box on.
 */
#include "platform/ui/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {
namespace {

QString Q(const std::string& text) {
  // Messages keep CR LF line ends from the toolkit's texts; a box shows LF.
  QString s = QString::fromStdString(text);
  // Only the pair is replaced, so a lone CR or LF stays as it is.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void Show(QWidget* parent, QMessageBox::Icon icon, const std::string& caption,
          const std::string& text) {
  QMessageBox box(icon, Q(caption), Q(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

QtDialogs::QtDialogs(QWidget* parent, std::string caption)
    : parent_(parent), caption_(std::move(caption)) {}

void QtDialogs::ShowMessage(const std::string& text) {
  Show(parent_, QMessageBox::NoIcon, caption_, text);
}

Answer QtDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  // Qt would caption the buttons in its own language, so the texts are set here, with S and N as
  // shortcut keys.
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
  box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
  box.setDefaultButton(QMessageBox::Yes);
  // Escape and the title bar's close button count as No.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QtDialogs::ShowWarning(const std::string& caption, const std::string& text) {
  Show(parent_, QMessageBox::Warning, caption, text);
}

void QtDialogs::ShowError(const std::string& text) {
  Show(parent_, QMessageBox::Critical, caption_, text);
}

void QtDialogs::ShowDetails(const std::string& text, const std::string& details) {
  if (details.empty()) {
    ShowMessage(text);
    return;
  }
  QDialog box(parent_);
  box.setObjectName(QStringLiteral("DetailsMessage"));
  box.setWindowTitle(Q(caption_));
  // The widgets made with new belong to box and go with it when the function returns.
  auto* layout = new QVBoxLayout(&box);
  auto* message = new QLabel(Q(text), &box);
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message->setMinimumWidth(420);
  layout->addWidget(message);
  // The client's own text, folded away under "Detalhes".
  auto* toggle = new QToolButton(&box);
  toggle->setObjectName(QStringLiteral("Detalhes"));
  toggle->setText(QStringLiteral("&Detalhes"));
  toggle->setCheckable(true);
  toggle->setArrowType(Qt::RightArrow);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setAutoRaise(true);
  layout->addWidget(toggle);
  auto* shown = new QPlainTextEdit(Q(details), &box);
  shown->setReadOnly(true);
  shown->setVisible(false);
  shown->setMaximumHeight(120);
  layout->addWidget(shown);
  QObject::connect(toggle, &QToolButton::toggled, &box, [toggle, shown, &box](bool open) {
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    shown->setVisible(open);
    // Lets the dialog grow for the opened text and shrink again when it is folded.
    box.adjustSize();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  box.exec();
}

void QtProgress::SetMax(int max) { bar_.setMaximum(max); }
// QProgressBar ignores a value above its maximum: with a maximum of 10, an eleventh step leaves
// the position at 10.
void QtProgress::Step() { bar_.setValue(bar_.value() + 1); }
int QtProgress::Position() const { return bar_.value(); }
void QtProgress::Reset() { bar_.setValue(bar_.minimum()); }
void QtProgress::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace ui
