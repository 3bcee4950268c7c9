// The main window's context help in the scratch user's environment (F1, focus, links, the
// automatic-display switch, the panel's place) and its support shortcuts (the debug switch
// with its restart, the manual report, old crash logs at closing).
#include "app/mainwindow/MainFormHelp.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "app/run/ProgressForm.h"
#include "dialogs/Help.h"
#include "dialogs/HelpPage.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/system/FileUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/Prompter.h"
#include "platform/Registry.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& file) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
  return {bytes.begin(), bytes.end()};
}

class MainFormHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainFormHelpHooks({});
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return foundation::TPromptAnswer{101, false};
    });
    fMain = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
    fMain->move(40, 40);
    fMain->ShowPage(pgOptions);
    // The options page's boxes that open help by themselves, and a button without a hint.
    QWidget* options = fMain->findChild<QWidget*>("ContainerAdvanced");
    fMask = fMain->findChild<QComboBox*>("cbFilenameMask");
    fPolicy = fMain->findChild<QComboBox*>("cbPolicy");
    fMode = fMain->findChild<QComboBox*>("cbMode");
    ASSERT_TRUE(fMask && fPolicy && fMode);
    fPolicy->setToolTip("Choose when to resize");
    fMode->setToolTip("How to fit the target");
    fBare = AddControl<QPushButton>(options, "btBare");
    fBare->setText("Bare");
    fMain->show();
    QCursor::setPos(0, 0);  // the pointer away from the window: F1 asks the focused control
    ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  }
  void TearDown() override {
    fMain.reset();
    SetMainFormHelpHooks({});
    foundation::TPrompter::Instance().SetAnswerer({});
  }
  template <class TControl>
  TControl* AddControl(QWidget* parent, const char* name) {
    auto* control = new TControl(parent);
    control->setObjectName(name);
    control->show();
    return control;
  }
  void Focus(QWidget* control) {
    control->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(apptest::SpinUntil([&] {
      return QApplication::focusWidget() == control ||
             (control->focusProxy() && QApplication::focusWidget() == control->focusProxy()) ||
             control->isAncestorOf(QApplication::focusWidget());
    }));
  }
  void KeyUp(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fMain.get();
    QTest::keyRelease(target, Qt::Key(key), modifiers);
  }
  dialogs::TfrmHelp* Panel() const { return fMain->MainHelp().Panel(); }
  bool PanelShown() const { return Panel() && Panel()->isVisible(); }
  // F1 twice over the destination field, the main window active: the panel closes, then opens
  // again. Call it through ASSERT_NO_FATAL_FAILURE.
  void CloseAndReopenWithF1() {
    fMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
    Focus(fMain->DestinationEdit());
    KeyUp(Qt::Key_F1);
    ASSERT_FALSE(PanelShown());
    KeyUp(Qt::Key_F1);
    ASSERT_TRUE(PanelShown());
  }
  std::string PanelText() const { return Panel() ? Panel()->Viewer()->toPlainText().toStdString() : std::string(); }
  bool Says(const std::string& text) const { return PanelText().find(text) != std::string::npos; }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  std::unique_ptr<TfrmMain> fMain;
  QComboBox* fMask = nullptr;
  QComboBox* fPolicy = nullptr;
  QComboBox* fMode = nullptr;
  QPushButton* fBare = nullptr;
};

TEST_F(MainFormHelp, F1TwiceOverAnOptionShowsThenHidesItsHelp) {
  Focus(fMain->DestinationEdit());
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  EXPECT_TRUE(Says("Destination")) << PanelText();
  EXPECT_TRUE(Says("./Resized Images.zip")) << PanelText();
  EXPECT_EQ(fMain->MainHelp().HelpControl(), fMain->DestinationEdit());
  // Showing the panel leaves the focus where it was.
  EXPECT_EQ(QApplication::focusWidget(), fMain->DestinationEdit());
  KeyUp(Qt::Key_F1, Qt::ShiftModifier);  // any modifiers
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(fMain->MainHelp().HelpControl(), nullptr);
}

TEST_F(MainFormHelp, AControlWithoutAHintHasNoHelp) {
  Focus(fBare);
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  EXPECT_TRUE(Says("No help available")) << PanelText();
  EXPECT_TRUE(Says("There is no specific help available for this topic.")) << PanelText();
}

TEST_F(MainFormHelp, EnteringTheMaskBoxShowsItsHelpAndLeavingClosesIt) {
  Focus(fMask);
  ASSERT_TRUE(PanelShown());
  EXPECT_TRUE(Says("Filename Mask")) << PanelText();
  EXPECT_TRUE(Panel()->OpenedAutomatically());
  Focus(fMain->DestinationEdit());
  EXPECT_FALSE(PanelShown());
}

TEST_F(MainFormHelp, WithAutomaticDisplayOffEnteringTheMaskBoxShowsNothingButF1Works) {
  fMain->Settings().AutoDisplayHelp = false;
  Focus(fMask);
  EXPECT_FALSE(PanelShown());
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  EXPECT_TRUE(Says("Filename Mask")) << PanelText();
}

TEST_F(MainFormHelp, EnteringThePolicyBoxWithThePanelOpenKeepsItOpenOnLeaving) {
  Focus(fMain->DestinationEdit());
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  Focus(fPolicy);
  EXPECT_TRUE(Says("Only resize if smaller than the specified resolution.")) << PanelText();
  EXPECT_FALSE(Panel()->OpenedAutomatically());
  Focus(fMain->DestinationEdit());
  EXPECT_TRUE(PanelShown());
  EXPECT_TRUE(Says("Policy")) << PanelText();
}

TEST_F(MainFormHelp, ThePagesAutomaticDisplayLinkSwitchesTheSettingAtOnce) {
  ASSERT_TRUE(fMain->Settings().AutoDisplayHelp);
  Focus(fMask);
  ASSERT_TRUE(PanelShown());
  EXPECT_TRUE(Says("\u2611 Display help automatically for certain options")) << PanelText();
  Panel()->ClickLink("AutoDisplay");
  EXPECT_FALSE(fMain->Settings().AutoDisplayHelp);
  EXPECT_TRUE(Says("\u2610 Display help automatically")) << PanelText();
  Focus(fMain->DestinationEdit());  // the panel opened automatically still closes
  Focus(fPolicy);
  EXPECT_FALSE(PanelShown());
}

TEST_F(MainFormHelp, TheMaskPagesLinksInsertTagsAndAControlsNameShowsItsHelp) {
  std::vector<std::string> inserted;
  TMainFormHelpHooks hooks;
  hooks.InsertMaskTag = [&](const std::string& tag) { inserted.push_back(tag); };
  SetMainFormHelpHooks(hooks);
  Focus(fMask);
  ASSERT_TRUE(PanelShown());
  Panel()->ClickLink("%N=x");
  Panel()->ClickLink("%X-Date");
  EXPECT_EQ(inserted, (std::vector<std::string>{"%N=x", "%X-Date"}));
  EXPECT_TRUE(Says("Filename Mask")) << PanelText();  // the viewer followed nothing
  Panel()->ClickLink("cbmode");
  EXPECT_EQ(fMain->MainHelp().HelpControl(), fMode);
  EXPECT_TRUE(Says("How to fit the target")) << PanelText();
  EXPECT_TRUE(Says("Resize and fit image into the target resolution")) << PanelText();
}

// Each icon shows the help of the control it stands for, on whichever tab it sits; the
// metadata icon has no group control to stand for and shows the topic for itself.
TEST_F(MainFormHelp, ClickingAHelpIconShowsItsControlsTopic) {
  const struct {
    const char* icon;
    const char* control;
    const char* text;
  } cases[] = {
      {"imHelpWidth", "seWidth", "Enter target width and height"},
      {"imHelpMode", "cbMode", "Resize and fit image into the target resolution"},
      {"imHelpQuality", "ckQuality", "Set output quality (1-100)."},
      {"imHelpFilenameMask", "cbFilenameMask", "Build output filename using these tags"},
      {"imHelpAdjustPortrait", "ckAdjustPortrait", "768 x 1024"},
      {"imHelpOverwriteBehavior", "cbOverwriteBehavior", "On name conflict"},
      {"imHelpDestination", "edDestination", "./Resized Images.zip"},
      {"imHelpMetadata", nullptr, "Copy metadata (JPEG)"},
  };
  auto* scroll = fMain->findChild<QScrollArea*>("pgOptions");
  ASSERT_TRUE(scroll);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    auto* icon = fMain->findChild<QToolButton*>(c.icon);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus);
    // The icon's tab brought to the front and the icon scrolled into view.
    for (QWidget* w = icon; w->parentWidget(); w = w->parentWidget())
      if (auto* pages = qobject_cast<QStackedWidget*>(w->parentWidget())) pages->setCurrentWidget(w);
    ASSERT_TRUE(apptest::SpinUntil([&] { return icon->isVisible(); }));
    scroll->ensureWidgetVisible(icon);
    ASSERT_TRUE(apptest::SpinUntil([&] { return !icon->visibleRegion().isEmpty(); }));
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(PanelShown());
    EXPECT_TRUE(Says(c.text)) << PanelText();
    EXPECT_EQ(fMain->MainHelp().HelpControl(), c.control ? fMain->findChild<QWidget*>(c.control) : icon);
  }
}

TEST_F(MainFormHelp, AtTheRightEdgeThePanelGoesToTheTopRightOfTheWorkArea) {
  const QRect work = fMain->screen()->availableGeometry();
  fMain->move(work.right() - fMain->frameGeometry().width() - 20, work.top() + 30);
  Focus(fMain->DestinationEdit());
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  const QRect panel = Panel()->frameGeometry();
  EXPECT_EQ(panel.top(), work.top() + 10);
  EXPECT_EQ(panel.right() + 1, work.left() + work.width() - 10);
  EXPECT_EQ(panel.height(), fMain->frameGeometry().height());
}

// Snapped to the main window's left edge where the screen leaves less room than the panel is
// wide, the panel narrows to stay on the screen; F1 opens it there again, still on the screen.
TEST_F(MainFormHelp, APanelSnappedToTheLeftStaysOnTheScreenAndF1OpensItThereAgain) {
  const QRect work = fMain->screen()->availableGeometry();
  Focus(fMain->DestinationEdit());
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  // Less room left of the main window than the panel's width with the gap: the panel, dropped
  // beside it, would stick out of the screen's left edge.
  fMain->move(work.left() + Panel()->frameGeometry().width(), work.top() + 30);
  QTest::qWait(300);  // the docked panel has followed the main window
  const auto onScreen = [&] { return work.contains(Panel()->frameGeometry()); };
  // Dropped with its right edge near the main window's left edge.
  const QRect main = fMain->frameGeometry();
  Panel()->move(main.left() - dialogs::kHelpPanelGap - Panel()->frameGeometry().width() + 8, main.top() + 40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel()->Docked() && Panel()->DesiredPosition() == dialogs::HP_Left; }))
      << Panel()->frameGeometry().left();
  ASSERT_TRUE(QTest::qWaitFor(onScreen)) << Panel()->frameGeometry().left();
  EXPECT_EQ(Panel()->frameGeometry().right() + 1 + dialogs::kHelpPanelGap, fMain->frameGeometry().left());
  EXPECT_GE(Panel()->width(), Panel()->minimumWidth());
  // F1 twice over the same field: closed, then opened again at the left, on the screen.
  ASSERT_NO_FATAL_FAILURE(CloseAndReopenWithF1());
  EXPECT_EQ(Panel()->DesiredPosition(), dialogs::HP_Left);
  EXPECT_TRUE(onScreen()) << Panel()->frameGeometry().left();
}

// Dragged and dropped partly past an edge of the screen (the left, the right, the bottom), the
// panel comes back whole onto the screen where it came to rest, standing free or snapped to
// the main window, and F1 opens it there again.
TEST_F(MainFormHelp, APanelDroppedPastAScreenEdgeComesBackOntoTheScreen) {
  const QRect work = fMain->screen()->availableGeometry();
  fMain->move(work.left() + 500, work.top() + 40);
  Focus(fMain->DestinationEdit());
  KeyUp(Qt::Key_F1);
  ASSERT_TRUE(PanelShown());
  const auto onScreen = [&] { return work.contains(Panel()->frameGeometry()); };
  const QSize frame = Panel()->frameGeometry().size();
  const QPoint drops[] = {{work.left() - 148, work.top() + 20},
                          {work.right() - frame.width() + 120, work.top() + 20},
                          {work.left() - 148, work.bottom() - 60},
                          {work.left() + 10, work.bottom() - 60}};
  int free = 0;
  for (const QPoint& drop : drops) {
    SCOPED_TRACE(std::to_string(drop.x()) + "," + std::to_string(drop.y()));
    Panel()->move(drop);
    QTest::qWait(400);  // at rest: snapped or standing free
    ASSERT_TRUE(QTest::qWaitFor(onScreen)) << Panel()->frameGeometry().left() << "," << Panel()->frameGeometry().top();
    free += Panel()->Docked() ? 0 : 1;
  }
  EXPECT_GT(free, 0);
  // Back past the left edge, then F1 twice: closed, and opened again on the screen.
  Panel()->move(work.left() - 148, work.bottom() - 60);
  QTest::qWait(400);
  ASSERT_TRUE(QTest::qWaitFor(onScreen)) << Panel()->frameGeometry().left();
  EXPECT_EQ(Panel()->frameGeometry().left(), work.left());
  ASSERT_NO_FATAL_FAILURE(CloseAndReopenWithF1());
  EXPECT_TRUE(onScreen()) << Panel()->frameGeometry().left();
}

TEST_F(MainFormHelp, CtrlAltDSwitchesTheTraceOnWithARestartAndOffWithoutOne) {
  std::vector<QString> started;
  TMainFormHelpHooks hooks;
  hooks.StartDetached = [&](const QString& program, const QString& folder) {
    started.push_back(program + " in " + folder);
    return true;
  };
  SetMainFormHelpHooks(hooks);
  const bool traceWas = foundation::DebugInfo;
  foundation::DebugInfo = true;
  KeyUp(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  foundation::DebugInfo = traceWas;
  EXPECT_FALSE(fMain->Settings().DebugInfo);
  ASSERT_FALSE(fPrompts.empty());
  EXPECT_EQ(fPrompts.back().Content, "Debug mode disabled.");
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fMain->Closed());

  foundation::DebugInfo = false;
  KeyUp(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  foundation::DebugInfo = traceWas;
  EXPECT_TRUE(fMain->Settings().DebugInfo);
  EXPECT_TRUE(foundation::ReadRegBool(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "DebugInfo",
                                      false, false));
  EXPECT_TRUE(std::any_of(fPrompts.begin(), fPrompts.end(), [](const foundation::TPrompt& p) {
    return p.Content == "Debug mode enabled. Click OK to restart the application.";
  }));
  ASSERT_EQ(started.size(), 1u);
  const QString program = QString::fromStdString(foundation::GetModuleFileNameLong());
  EXPECT_EQ(started[0], program + " in " + QFileInfo(program).absolutePath());
  EXPECT_TRUE(fMain->Closed());
}

TEST_F(MainFormHelp, CtrlAltF12WritesTheLogsAndAReportOfTheManualException) {
  auto progress = std::make_unique<TfrmProgress>();
  fMain->SetProgressWindow(progress.get());
  fMain->MainHelp().StartCrashReports();
  foundation::AddLog(foundation::LK_INFO, "a line before the report");
  KeyUp(Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier);
  const std::string folder = fXdg.AppDataFolder();
  const std::string report = ReadAll(folder + "/Tarnowell_crash_PID" + std::to_string(::getpid()) + "_report.txt");
  EXPECT_NE(report.find("\nException=Manual exception triggered\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nLaunch Type=normal\nImage Count=0\n"), std::string::npos) << report;
  EXPECT_NE(ReadAll(folder + "/Tarnowell.log").find("a line before the report"), std::string::npos);
  fMain.reset();  // the reporter goes with the window
  progress.reset();
}

TEST_F(MainFormHelp, CtrlAltLOpensTheLogFileAsItStands) {
  // xdg-open stood in for by a script that notes what it was asked to open.
  const std::string bin = fXdg.Dir().File("bin"), opened = fXdg.Dir().File("opened.txt");
  apptest::WriteText(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n", fs::perms::owner_all);
  testsupport::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
  auto progress = std::make_unique<TfrmProgress>();
  fMain->SetProgressWindow(progress.get());
  KeyUp(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  ASSERT_TRUE(apptest::SpinUntil([&] { return fs::exists(opened) && !ReadAll(opened).empty(); }));
  EXPECT_EQ(ReadAll(opened), fXdg.AppDataFolder() + "/Tarnowell.log");
  fMain.reset();
}

TEST_F(MainFormHelp, ClosingDeletesCrashLogsFromThirtyDaysOnUnlessTheAgeIsZero) {
  const std::string folder = fXdg.AppDataFolder();
  fs::create_directories(folder);
  const auto make = [&](const std::string& name, int days) {
    std::ofstream(folder + "/" + name) << "x";
    fs::last_write_time(folder + "/" + name,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * days) - std::chrono::minutes(1));
  };
  make("Tarnowell_crash_PID1.log", 30);
  make("Tarnowell_crash_PID2.log", 29);
  platform::TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(foundation::kRegistrySettingsKey, true));
  registry.WriteInteger("DeleteOldLogs", 0);
  fMain->close();
  ASSERT_TRUE(fMain->Closed());
  EXPECT_TRUE(fs::exists(folder + "/Tarnowell_crash_PID1.log"));

  registry.DeleteValue("DeleteOldLogs");
  fMain = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
  fMain->close();
  ASSERT_TRUE(fMain->Closed());
  EXPECT_FALSE(fs::exists(folder + "/Tarnowell_crash_PID1.log"));
  EXPECT_TRUE(fs::exists(folder + "/Tarnowell_crash_PID2.log"));
}

}  // namespace
