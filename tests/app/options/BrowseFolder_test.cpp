// The folder picker driven by keys offscreen: the title above the folders, the status text
// set at the start, a typed name that is no folder handed to the owner, and the chosen
// folder's path.
#include "app/options/BrowseFolder.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "foundation/qt/Prompter.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

class BrowseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"good", "bad"}) fs::create_directories(Base() + "/" + name);
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QDialog*>(widget); window && window->objectName() == "BrowseFolder") {
          fCaption = window->windowTitle();
          fInstruction = prompt.Instruction;
          QTimer::singleShot(0, window, [this, window] {
            fDrive(*window);
            if (window->isVisible()) window->reject();
          });
          window->exec();
          return foundation::TPromptAnswer{-1, false};
        }
      ADD_FAILURE() << "no picker";
      return foundation::TPromptAnswer{};
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  std::string Base() const { return fXdg.Dir().File("base"); }

  testsupport::ScratchXdg fXdg;
  std::function<void(QDialog&)> fDrive;
  QString fCaption, fInstruction;
};

TEST_F(BrowseFolder, TheOwnerSetsStatusAndOkAndTheChosenFolderIsAnswered) {
  TBrowseFolder picker(nullptr);
  picker.Title = "Please select the destination folder:";
  picker.Path = Base();
  picker.Status = "start";
  picker.Flags = {BF_NEWDIALOGSTYLE, BF_RETURNONLYFSDIRS, BF_STATUSTEXT, BF_VALIDATE};
  std::vector<std::string> inits, typed;
  picker.OnSelInit = [&](const std::string& path, std::string& status) {
    inits.push_back(status + "|" + path);
    status = "pick one";
  };
  picker.OnEnableOk = [](const std::string& path) { return fs::path(path).filename() != "bad"; };
  picker.OnSelChange = [](const std::string& path, std::string& status) {
    status = "selected " + fs::path(path).filename().string();
  };
  picker.OnValidateFailed = [&](const std::string& name, bool& keepOpen) {
    typed.push_back(name + (keepOpen ? "|open" : "|close"));
  };
  fDrive = [&](QDialog& window) {
    auto* title = window.findChild<QLabel*>("lbTitle");
    auto* status = window.findChild<QLabel*>("lbStatus");
    auto* folders = window.findChild<QFileDialog*>("Folders");
    ASSERT_TRUE(title && status && folders);
    EXPECT_EQ(title->text(), "Please select the destination folder:");
    EXPECT_TRUE(title->isVisible());
    EXPECT_LE(title->geometry().bottom(), folders->geometry().top());
    EXPECT_EQ(status->text(), "pick one");
    EXPECT_TRUE(status->isVisible());
    EXPECT_GE(status->geometry().top(), folders->geometry().bottom());

    // A typed name that is no folder stays with the dialog and goes to its owner.
    auto* edit = folders->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "nothere");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(typed, std::vector<std::string>{"nothere|open"});

    edit->selectAll();
    QTest::keyClicks(edit, "good");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
  };
  ASSERT_TRUE(picker.Execute());
  EXPECT_EQ(picker.Path, Base() + "/good");
  EXPECT_EQ(inits, std::vector<std::string>{"start|" + Base()});
  EXPECT_EQ(fCaption, "Please select the destination folder:");
  EXPECT_EQ(fInstruction, "Please select the destination folder:");
  EXPECT_FALSE(picker.Active());
}

// The folders as a person picks them with the mouse: each folder clicked goes to the owner, whose
// answer enables or disables OK and whose status text is shown; a folder entered by a double click
// is the one selected; a refused folder is never chosen, by Return or by OK.
TEST_F(BrowseFolder, AClickedFolderGoesToTheOwnerWhoseAnswerEnablesOk) {
  TBrowseFolder picker(nullptr);
  picker.Title = "Please select the destination folder:";
  picker.Path = Base();
  std::vector<std::string> asked, changed;
  picker.OnEnableOk = [&](const std::string& path) {
    asked.push_back(path);
    return fs::path(path).filename() != "bad";
  };
  picker.OnSelChange = [&](const std::string& path, std::string& status) {
    changed.push_back(path);
    status = "selected " + fs::path(path).filename().string();
  };
  fDrive = [&](QDialog& window) {
    auto* folders = window.findChild<QFileDialog*>("Folders");
    auto* status = window.findChild<QLabel*>("lbStatus");
    ASSERT_TRUE(folders && status);
    QPushButton* ok = nullptr;
    for (QAbstractButton* button : folders->findChild<QDialogButtonBox*>()->buttons())
      if (folders->findChild<QDialogButtonBox*>()->buttonRole(button) == QDialogButtonBox::AcceptRole)
        ok = qobject_cast<QPushButton*>(button);
    ASSERT_NE(ok, nullptr);
    // The view the dialog shows (a list or a detail view) and a folder's row in it, once listed.
    const auto view = [&]() -> QAbstractItemView* {
      for (auto* candidate : folders->findChildren<QAbstractItemView*>())
        if (candidate->isVisible() && (candidate->objectName() == "listView" || candidate->objectName() == "treeView"))
          return candidate;
      return nullptr;
    };
    const auto row = [&](const char* name) {
      QModelIndex found;
      (void)QTest::qWaitFor([&] {
        QAbstractItemView* shown = view();
        if (!shown) return false;
        const QModelIndex root = shown->rootIndex();
        for (int r = 0; r < shown->model()->rowCount(root); ++r)
          if (const QModelIndex index = shown->model()->index(r, 0, root); index.data().toString() == name) {
            found = index;
            return true;
          }
        return false;
      });
      return found;
    };
    const auto click = [&](const char* name, bool twice = false) {
      const QModelIndex index = row(name);
      ASSERT_TRUE(index.isValid()) << name;
      QAbstractItemView* shown = view();
      shown->scrollTo(index);
      const QPoint at = shown->visualRect(index).center();
      QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, at);
      if (twice) QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {}, at);
      QTest::qWait(50);  // the dialog settles its own OK button after a selection
    };

    click("bad");
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), Base() + "/bad");
    EXPECT_EQ(asked.back(), Base() + "/bad");
    EXPECT_EQ(status->text().toStdString(), "selected bad");
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(folders->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    EXPECT_TRUE(window.isVisible());

    click("good");
    EXPECT_EQ(changed.back(), Base() + "/good");
    EXPECT_EQ(status->text().toStdString(), "selected good");
    EXPECT_TRUE(ok->isEnabled());

    // Entered by a double click, the refused folder is what OK would choose: OK stays off.
    click("bad", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(folders->directory()).dirName() == "bad"; }));
    QTest::qWait(50);
    EXPECT_EQ(asked.back(), Base() + "/bad");
    EXPECT_EQ(status->text().toStdString(), "selected bad");
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());

    // Back in the folder above, "good" clicked and OK clicked.
    QTest::keyClick(view(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders->directory().absolutePath().toStdString() == Base(); }));
    click("good");
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
  };
  ASSERT_TRUE(picker.Execute());
  EXPECT_EQ(picker.Path, Base() + "/good");
}

TEST_F(BrowseFolder, WithoutAStartFolderThePickerOpensInTheUsersFolderAndAnsweredCancelChoosesNothing) {
  TBrowseFolder picker(nullptr);
  picker.Caption = "Folders";
  QString shown;
  fDrive = [&](QDialog& window) { shown = window.findChild<QFileDialog*>("Folders")->directory().absolutePath(); };
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(fCaption, "Folders");
  EXPECT_NE(shown, QDir::currentPath());
  EXPECT_TRUE(shown == QDir::homePath() || shown.startsWith(QDir::homePath())) << shown.toStdString();
  EXPECT_TRUE(picker.Path.empty());
}

}  // namespace
