// QMessageBox with the classic flags.
#include "foundation/qt/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <vector>

namespace foundation {
namespace {

struct TButtonSpec {
  QMessageBox::StandardButton Button;
  int Answer;
};

std::vector<TButtonSpec> ButtonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int ActiveMonitorMessageBox(const QString& text, const QString& caption, unsigned flags) {
  QWidget* owner = QApplication::activeWindow();
  QMessageBox box(IconOf(flags), caption, text, QMessageBox::NoButton, owner);
  box.setLayoutDirection(QApplication::layoutDirection());
  const std::vector<TButtonSpec> buttons = ButtonsOf(flags);
  for (const TButtonSpec& button : buttons) box.addButton(button.Button);
  const size_t defaultIndex = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].Button);
  box.exec();
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  for (const TButtonSpec& button : buttons)
    if (button.Button == pressed) return button.Answer;
  return buttons.size() == 1 ? buttons[0].Answer : IDCANCEL;
}

}  // namespace foundation
