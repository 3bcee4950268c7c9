// The message box of the program: shown over the active window (so on its monitor),
// with the classic button and icon flags and answers.
#pragma once

#include <QString>

namespace foundation {

// Buttons, icons and default button, combined with "|".
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200
};

// The answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows a modal box owned by the application's active window (none: no owner), right
// to left when the application is; the answer of the button pressed, IDCANCEL (or the
// only button's answer) when the box is closed otherwise or asked without a person.
int ActiveMonitorMessageBox(const QString& text, const QString& caption, unsigned flags);

}  // namespace foundation
