// The profile-name prompt: asks for the name under which a profile is saved, refuses names
// starting with "<" or ".", and asks before a name of an existing profile is taken.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dialogs {

class IMainWindowLink;

class TfrmProfileName : public QDialog {
 public:
  // main may be null (no overwrite question then; Cancel keeps its own caption).
  explicit TfrmProfileName(IMainWindowLink* main, QWidget* parent = nullptr);

  // Shows the prompt titled caption with name in its edit; name receives the edit's text
  // whatever the answer. True on OK. Without a person to answer it is cancel.
  bool Execute(const std::string& caption, std::string& name);
  // The steps of Execute before the prompt is shown (tests show it themselves).
  void Prepare(const std::string& caption, const std::string& name);

  QLineEdit* NameEdit() const { return edName; }
  QPushButton* OkButton() const { return btOK; }
  QPushButton* CancelButton() const { return btCancel; }

  // OK closes only when the name passes the checks; Cancel and the close box always close.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void NameChanged();
  void SelectName();

  IMainWindowLink* fMain;
  QLabel* lbName = nullptr;
  QLineEdit* edName = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;
};

}  // namespace dialogs
