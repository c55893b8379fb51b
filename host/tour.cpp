#include "tour.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

namespace host {
namespace {

QWidget* Screen() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("SimulaVenda") && w->isVisible()) return w;
  }
  return nullptr;
}

template <typename T>
T* Control(QWidget* screen, const char* name) {
  return screen->findChild<T*>(QString::fromUtf8(name));
}

struct Tour {
  std::filesystem::path folder;
  std::vector<std::string>* saved = nullptr;
  int step = 0;
  int waited = 0;

  void Shot(QWidget* widget, const std::string& name) {
    const std::filesystem::path file = folder / (std::to_string(++step) + "-" + name + ".png");
    widget->grab().save(QString::fromStdString(file.string()));
    saved->push_back(file.string());
  }

  // A message box open over the screen: its picture, then OK.
  bool AnswerMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        Shot(box, "mensagem");
        // The default answer, as Enter gives it.
        if (QPushButton* answer = box->defaultButton()) {
          answer->click();
        } else {
          box->accept();
        }
        return true;
      }
    }
    return false;
  }
};

void Next(const std::shared_ptr<Tour>& tour, std::function<void(QWidget*)> action,
          std::function<void()> then) {
  QTimer::singleShot(150, [tour, action = std::move(action), then = std::move(then)] {
    if (tour->AnswerMessageBox()) {
      Next(tour, action, then);
      return;
    }
    QWidget* screen = Screen();
    if (screen == nullptr) {
      // Not shown yet, or closed by itself after a failed start.
      if (++tour->waited < 40) Next(tour, action, then);
      return;
    }
    if (const auto* process = Control<QPushButton>(screen, "BitBtn1");
        process != nullptr && process->text() == QStringLiteral("Cancelar")) {
      // "Processar" still runs: the next step waits for its result.
      Next(tour, action, then);
      return;
    }
    action(screen);
    QApplication::processEvents();
    if (then) then();
  });
}

void PressKey(QWidget* widget, Qt::Key key) {
  widget->setFocus();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

}  // namespace

void StartTour(const std::filesystem::path& folder, std::vector<std::string>& saved) {
  auto tour = std::make_shared<Tour>();
  tour->folder = folder;
  tour->saved = &saved;
  const auto step = [tour](std::function<void(QWidget*)> action) {
    return [tour, action](QWidget* screen) {
      action(screen);
      QApplication::processEvents();
    };
  };
  // Each step acts, then the next one takes the picture of its outcome.
  const auto start = step([tour](QWidget* s) { tour->Shot(s, "inicio"); });
  const auto branch = step([tour](QWidget* s) {
    auto* box = Control<QComboBox>(s, "DBLookupComboBox1");
    // The second branch of the list has the fullest grid of the demo data.
    PressKey(box, Qt::Key_Down);
    if (box->count() > 1) PressKey(box, Qt::Key_Down);
    tour->Shot(s, "filial");
  });
  const auto period = step([tour](QWidget* s) {
    Control<QDateEdit>(s, "dt1")->setDate(QDate::currentDate().addDays(-30));
    tour->Shot(s, "periodo");
  });
  const auto deduct = step([tour](QWidget* s) {
    auto* box = Control<QCheckBox>(s, "CheckBox1");
    if (!box->isChecked()) box->click();
    tour->Shot(s, "descontar");
  });
  const auto process = step([](QWidget* s) { Control<QPushButton>(s, "BitBtn1")->click(); });
  const auto processed = step([tour](QWidget* s) { tour->Shot(s, "processado"); });
  // "Repor para 30 dias" on the same branch and period, then back to the
  // default mode, whose grid the quotation hands off.
  const auto cover = step([](QWidget* s) {
    Control<QCheckBox>(s, "CheckBox4")->click();
    Control<QPushButton>(s, "BitBtn1")->click();
  });
  const auto covered = step([tour](QWidget* s) { tour->Shot(s, "cobertura"); });
  const auto uncover = step([](QWidget* s) {
    Control<QCheckBox>(s, "CheckBox4")->click();
    Control<QPushButton>(s, "BitBtn1")->click();
  });
  // "Gerar Orçamento" asks first; the click is queued so that the question
  // waits for the tour's next step, which answers it. The hand-off then
  // closes the screen and the host imports the quotation.
  const auto quotation = step([](QWidget* s) {
    QPushButton* button = Control<QPushButton>(s, "Button1");
    QTimer::singleShot(50, button, [button] { button->click(); });
  });
  const auto leave = step([](QWidget* s) { Control<QPushButton>(s, "BitBtn2")->click(); });
  Next(tour, start, [=] {
    Next(tour, branch, [=] {
      Next(tour, period, [=] {
        Next(tour, deduct, [=] {
          Next(tour, process, [=] {
            Next(tour, processed, [=] {
              Next(tour, cover, [=] {
                Next(tour, covered, [=] {
                  Next(tour, uncover, [=] {
                    Next(tour, quotation, [=] { Next(tour, leave, {}); });
                  });
                });
              });
            });
          });
        });
      });
    });
  });
}

void CloseScreen() {
  // A message box over the screen is answered first, as a user would.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
      box->reject();
      QTimer::singleShot(50, [] { CloseScreen(); });
      return;
    }
  }
  if (QWidget* screen = Screen()) {
    screen->close();
  } else {
    QTimer::singleShot(50, [] { CloseScreen(); });  // not shown yet
  }
}

void CloseScreenAfter(int milliseconds) {
  QTimer::singleShot(milliseconds, [] { CloseScreen(); });
}

}  // namespace host
