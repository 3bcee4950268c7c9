// What the secondary windows ask of the main window; the main window implements it, so the
// dialogs never depend on the main window's library.
#pragma once

#include <QFont>
#include <QString>
#include <string>

namespace dialogs {

class IMainWindowLink {
 public:
  virtual ~IMainWindowLink() = default;
  // Whether the profile collection has a profile of that display name (letter case counts).
  virtual bool ProfileExists(const std::string& name) const = 0;
  // The caption and font of the main window's Cancel button, which dialogs' Cancel buttons take.
  virtual QString CancelCaption() const = 0;
  virtual QFont CancelFont() const = 0;
};

}  // namespace dialogs
