// The classic message box through the program's prompter.
#include "foundation/qt/MessageBoxes.h"

#include "foundation/qt/Prompter.h"

namespace foundation {

int ActiveMonitorMessageBox(const QString& text, const QString& caption, unsigned flags) {
  return TPrompter::Instance().MessageBox(text, caption, flags);
}

}  // namespace foundation
