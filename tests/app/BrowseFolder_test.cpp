// The folder picker driven by keys offscreen: the title above the folders, the status text
// set at the start, a typed name that is no folder handed to the owner, and the chosen
// folder's path.
#include "app/BrowseFolder.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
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

// Runs the real picker without a person: the fixture answers the prompter itself, finds the
// picker's dialog among the top-level widgets, runs it modally and lets each test's fDrive act
// inside it. A test sets up the picker and fDrive, calls Execute, then checks the results and the
// caption and instruction kept here.
class BrowseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"good", "bad"}) fs::create_directories(Base() + "/" + name);
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QDialog*>(widget); window && window->objectName() == "BrowseFolder") {
          fCaption = window->windowTitle();
          fInstruction = prompt.Instruction;
          // Queued before exec() because exec() blocks; the zero timer fires once the dialog's own
          // event loop runs.
          QTimer::singleShot(0, window, [this, window] {
            fDrive(*window);
            // Ends the modal loop when fDrive left the dialog open, also after a failed ASSERT,
            // which only returns from the lambda. Without this exec() would never return.
            if (window->isVisible()) window->reject();
          });
          window->exec();
          return foundation::TPromptAnswer{-1, false};
        }
      ADD_FAILURE() << "no picker";
      return foundation::TPromptAnswer{};
    });
  }
  // The answerer captures this fixture while the prompter is a shared instance, so it must be
  // cleared before the fixture goes.
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  std::string Base() const { return fXdg.Dir().File("base"); }

  testsupport::ScratchXdg fXdg;
  // Must be set before Execute, since calling an empty std::function throws.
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
  // The status comes in as "start" and is changed in place, so the label must read "pick one" once
  // the window is up.
  picker.OnSelInit = [&](const std::string& path, std::string& status) {
    inits.push_back(status + "|" + path);
    status = "pick one";
  };
  picker.OnEnableOk = [](const std::string& path) { return fs::path(path).filename() != "bad"; };
  picker.OnSelChange = [](const std::string& path, std::string& status) {
    status = "selected " + fs::path(path).filename().string();
  };
  // keepOpen is left as it came; the expected "nothere|open" shows it arrives true, and the window
  // stays visible.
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

    // Selecting first makes the typing replace "nothere" instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, "good");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
  };
  ASSERT_TRUE(picker.Execute());
  EXPECT_EQ(picker.Path, Base() + "/good");
  EXPECT_EQ(inits, std::vector<std::string>{"start|" + Base()});
  // Caption was not set here, so the window takes Title for it; the next test sets Caption and
  // gets "Folders".
  EXPECT_EQ(fCaption, "Please select the destination folder:");
  EXPECT_EQ(fInstruction, "Please select the destination folder:");
  EXPECT_FALSE(picker.Active());
}

TEST_F(BrowseFolder, WithoutAStartFolderThePickerOpensInTheUsersFolderAndAnsweredCancelChoosesNothing) {
  TBrowseFolder picker(nullptr);
  picker.Caption = "Folders";
  QString shown;
  // Only reads the folder and leaves the window open, so the fixture's reject() is what makes
  // Execute return false and Path stay empty.
  fDrive = [&](QDialog& window) { shown = window.findChild<QFileDialog*>("Folders")->directory().absolutePath(); };
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(fCaption, "Folders");
  EXPECT_NE(shown, QDir::currentPath());
  EXPECT_TRUE(shown == QDir::homePath() || shown.startsWith(QDir::homePath())) << shown.toStdString();
  EXPECT_TRUE(picker.Path.empty());
}

}  // namespace
