// Runs followed in the progress window, offscreen in a scratch user's environment: the
// summary of a run with a broken file and what comes after it, the cancel question with No
// and Yes and a second close, the quality question, backups sent to the trash, mail through
// the mail client, the system kept awake for the run, and the finish-action countdown.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/run/LogListModel.h"
#include "app/mainwindow/MainForm.h"
#include "app/run/ProgressForm.h"
#include "app/run/RunSummary.h"
#include "dialogs/RasterView.h"
#include "engine/PicVorpex.h"
#include "foundation/qt/MessageBoxes.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/Spawn.h"
#include "foundation/profiles/VorpexSettings.h"
#include "tests/app/RunWindows.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

// The power layer of the tests: records the sleep lock and the actions.
class TFakePower final : public platform::IPowerActions {
 public:
  bool SuspendAllowed() override { return true; }
  bool HibernateAllowed() override { return true; }
  bool Suspend(bool hibernate) override {
    Actions.push_back(hibernate ? "hibernate" : "suspend");
    return true;
  }
  bool Shutdown(int timeoutSeconds, bool, bool) override {
    Actions.push_back("shutdown " + std::to_string(timeoutSeconds));
    return true;
  }
  bool InhibitSleep() override {
    // Counts changes of state and not calls: a second InhibitSleep while the lock is held leaves
    // Taken as it is, so a test that expects Taken to be 1 checks that the lock was taken once and
    // held throughout.
    if (!Held) ++Taken;
    Held = true;
    return true;
  }
  void ReleaseSleep() override {
    if (Held) ++Released;
    Held = false;
  }
  bool Held = false;
  int Taken = 0, Released = 0;
  std::vector<std::string> Actions;
};

// Fixture for runs driven through the real windows. fRun owns the main and the progress window,
// the power layer is a recorder, and each question the program asks goes to an answerer that
// stores the prompt and replies from a queue filled by the test beforehand.
class ProgressRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything is installed. TearDown runs after a skipped SetUp as well, so it must
    // cope with no windows and no fake power layer.
    if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    auto power = std::make_unique<TFakePower>();
    // The raw pointer is taken before the move, since the power layer owns the object afterwards.
    // It must not be used once TearDown has replaced the layer.
    fPower = power.get();
    platform::SetPowerActions(std::move(power));
    // The order inside matters: the prompt is recorded first, then fOnPrompt runs while the
    // program still waits for its answer, and the queue is read last. With an empty queue the
    // program gets a default-constructed answer, so an unexpected question does not block the test
    // but shows up in the size of fPrompts.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      if (fOnPrompt) fOnPrompt(prompt);
      if (fAnswers.empty()) return foundation::TPromptAnswer{};
      const foundation::TPromptAnswer answer = fAnswers.front();
      fAnswers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    // The windows go first, while the answerer and the fake power layer are still in place, so a
    // question or a release of the sleep lock during closing still reaches the fixture. The
    // answerer captures this and has to be removed before the fixture is destroyed.
    fRun.Close();
    foundation::TPrompter::Instance().SetAnswerer({});
    platform::SetPowerActions(nullptr);
  }

  std::string P(const std::string& name) const { return fRun.P(name); }
  std::vector<std::string> MakeJpegs(const std::vector<std::string>& names) { return fRun.MakeJpegs(names); }
  // A fatal assertion in a helper like this one, Start or Process leaves only the helper. The test
  // is marked as failed, but its body goes on with the next line.
  void AddProfile(const std::string& name, const enginetest::TProfileEdit& edit = {}) {
    ASSERT_TRUE(fRun.AddProfile(name, edit));
  }
  void Start(const std::string& profile) {
    fRun.Start(profile);
    ASSERT_NE(fRun.Main->CurrentProfile(), nullptr);
  }
  void Process(const std::vector<std::string>& files) { ASSERT_TRUE(fRun.Process(files)); }
  bool WaitForEnd() { return fRun.WaitForEnd(); }
  // Looks for a part of a line in the Unlocalised text of the log's records, not in the rows of
  // the log list, so it also works while the list is empty.
  bool Logged(const std::string& text) const {
    for (const foundation::TLogRecord& record : fProgress->Log().LogEvents())
      if (record.Unlocalised.find(text) != std::string::npos) return true;
    return false;
  }
  // Searches every prompt since the test began or last cleared fPrompts, including those already
  // answered.
  bool Asked(const QString& text) const {
    for (const foundation::TPrompt& prompt : fPrompts)
      if (foundation::PromptText(prompt).contains(text)) return true;
    return false;
  }
  // isVisible() is also false for a child of a hidden window. A false result therefore says
  // something about the widget itself only while its window is on screen.
  static bool Shown(const QWidget* widget) { return widget->isVisible(); }

  apptest::TRunWindows fRun;
  // References to the pointers inside fRun, not to the windows. After fRun.Close() and another
  // Start they lead to the new windows without being set again. A raw pointer to a window would
  // dangle there.
  std::unique_ptr<TfrmMain>& fMain = fRun.Main;
  std::unique_ptr<TfrmProgress>& fProgress = fRun.Progress;
  TFakePower* fPower = nullptr;
  std::vector<foundation::TPrompt> fPrompts;
  // Taken from the front, one for each prompt, so a test that expects several questions queues the
  // answers in the order they are asked.
  std::deque<foundation::TPromptAnswer> fAnswers;
  // Runs while a question is open. Tests use it to look at states that are gone again once the
  // question has been answered.
  std::function<void(const foundation::TPrompt&)> fOnPrompt;
};

TEST_F(ProgressRun, ARunWithABrokenFileEndsWithErrorsAndItsOutputsGoFurther) {
  std::vector<std::string> files = MakeJpegs({"a.jpg", "c.jpg"});
  const std::string cut = P("in/b_cut.jpg");
  {
    const auto bytes = testsupport::ReadFileBytes(files[0]);
    // Keeps the first 200 bytes of a good JPEG, so the file starts like a picture and then breaks
    // off.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 200);
  }
  files.push_back(cut);
  AddProfile("Web");
  Start("Web");
  // The settings belong to the main window, so they can be changed only after Start has created it
  // and must be set before Process begins the run.
  fMain->Settings().CopyFilenames = true;
  Process(files);
  // Process returns with the run under way. The checks up to WaitForEnd describe that state: the
  // progress window has taken the main window's place, the sleep lock is held and the poll timer
  // runs.
  EXPECT_TRUE(Shown(fProgress.get()));
  EXPECT_FALSE(fMain->isVisible());
  EXPECT_TRUE(fPower->Held);
  EXPECT_TRUE(fMain->PollTimerActive());
  EXPECT_TRUE(Shown(fProgress->CancelButton()));
  EXPECT_FALSE(Shown(fProgress->CloseButton()));
  ASSERT_TRUE(WaitForEnd());

  const QString status = fProgress->StatusText();
  // Of the three files the two good ones count as processed and the cut one as skipped. The time
  // is matched up to the last digit of the seconds, so 00:00:07 passes and a run of ten seconds or
  // more fails.
  EXPECT_TRUE(status.startsWith("2 images processed (1 skipped) in 00:00:0")) << status.toStdString();
  EXPECT_TRUE(status.contains("\nThere were errors, check details for more information.\nSpace saved: "))
      << status.toStdString();
  EXPECT_TRUE(Shown(fProgress->ErrorIcon()));
  EXPECT_FALSE(Shown(fProgress->DoneIcon()));
  EXPECT_FALSE(Shown(fProgress->ProgressBar()));
  EXPECT_FALSE(Shown(fProgress->CancelButton()));
  EXPECT_TRUE(Shown(fProgress->CloseButton()));
  EXPECT_EQ(fProgress->windowTitle(), "Processing Images - 100%");
  EXPECT_EQ(fProgress->Taskbar().State(), TBPF_ERROR);
  EXPECT_EQ(fMain->ExitCode(), kExitErrors);
  EXPECT_FALSE(fMain->PollTimerActive());
  EXPECT_FALSE(fPower->Held);
  // One hold for the whole run, given back at its end. No finish action was chosen, so the power
  // layer was asked for nothing else and the windows stay open.
  EXPECT_EQ(fPower->Taken, 1);
  EXPECT_TRUE(fPower->Actions.empty());
  EXPECT_FALSE(fMain->Closed());

  const std::vector<std::string> outputs{P("out/a.jpg"), P("out/c.jpg")};
  // Both sides are compared in sorted order, so the test does not depend on which file is finished
  // first. The clipboard lines below are sorted for the same reason.
  std::vector<std::string> targets = fMain->TargetFiles();
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, outputs);
  QStringList clipboard = QGuiApplication::clipboard()->text().split('\n');
  clipboard.sort();
  EXPECT_EQ(clipboard, (QStringList{QString::fromStdString(outputs[0]), QString::fromStdString(outputs[1])}));

  // The log list holds the run's lines, the error coloured; Select All and Copy take them.
  TLogListModel& model = fProgress->LogModel();
  ASSERT_GT(model.rowCount(), 3);
  // Every line of the log reached the list, those of the worker's tasks too.
  EXPECT_TRUE(apptest::SpinUntil([&] { return model.rowCount() == int(fProgress->Log().LogEventCount()); }))
      << model.rowCount() << " rows, " << fProgress->Log().LogEventCount() << " lines";
  int errorRows = 0;
  for (int row = 0; row < model.rowCount(); ++row)
    if (model.Record(row).Kind == foundation::LK_ERROR) {
      ++errorRows;
      EXPECT_EQ(model.data(model.index(row, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 106, 0));
    }
  // A lower bound, since the number of error lines one broken file produces is not fixed here.
  EXPECT_GE(errorRows, 1);
  // Newest first: the summary's lines head the list.
  EXPECT_TRUE(model.data(model.index(0, 1), Qt::DisplayRole).toString().startsWith("Space saved: "));
  EXPECT_TRUE(model.data(model.index(1, 1), Qt::DisplayRole).toString().startsWith("2 images processed"));
  fProgress->LogView()->selectAll();
  fProgress->CopySelection();
  const QString copied = QGuiApplication::clipboard()->text();
  // One line for each row and no line break after the last: seven rows give six breaks. The file
  // names were read from the clipboard further up, because this copy replaces them.
  EXPECT_EQ(copied.count('\n') + 1, model.rowCount());
  EXPECT_TRUE(copied.contains("2 images processed (1 skipped)"));

  // "Process target images further": the main window lists exactly the two outputs.
  fProgress->ProcessAction(soTargetImages)->trigger();
  EXPECT_FALSE(Shown(fProgress.get()));
  EXPECT_TRUE(fMain->isVisible());
  std::vector<std::string> listed = fMain->ImageFiles();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, outputs);
  EXPECT_TRUE(fMain->ProfileBox()->isEnabled());
  EXPECT_EQ(fMain->Page(), pgImages);
  EXPECT_TRUE(Logged("********** Process target images **********"));
  // The name of the last file in work is cleared as well, so the next run does not start with it.
  EXPECT_TRUE(fProgress->CurrentFilename().empty());
}

TEST_F(ProgressRun, ClosingMidRunPausesAndAsksThenNoResumesAndYesCancels) {
  // Forty pictures keep the run going long enough for the window to be closed in the middle of it.
  const std::vector<std::string> files = fRun.MakeManyJpegs(40);
  AddProfile("Web");
  Start("Web");
  Process(files);
  // Usable only while the run lives. After the cancelled run has ended PicVorpex() returns null,
  // so the pointer is not touched past that point.
  engine::TPicVorpex* worker = fMain->PicVorpex();
  bool pausedWhileAsked = false;
  fOnPrompt = [&](const foundation::TPrompt&) {
    // Gathered inside the question, because close() returns only after the answer, and after a No
    // the pause has already been undone.
    pausedWhileAsked = worker->Pause() && fProgress->Paused() && !fMain->PollTimerActive() &&
                       fProgress->Taskbar().State() == TBPF_PAUSED && !fProgress->CancelButton()->isEnabled();
  };
  fAnswers = {{foundation::IDNO, false}};
  fProgress->close();
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Content, "Do you really want to cancel the process?");
  EXPECT_EQ(fPrompts[0].Caption, "Tarnowell");
  EXPECT_TRUE(pausedWhileAsked);
  EXPECT_TRUE(Shown(fProgress.get()));
  // After No the same worker goes on: pause flag, poll timer and Cancel button are all back as
  // they were before the question.
  EXPECT_FALSE(worker->Pause());
  EXPECT_FALSE(fProgress->Paused());
  EXPECT_TRUE(fMain->PollTimerActive());
  EXPECT_TRUE(fProgress->CancelButton()->isEnabled());

  fAnswers = {{foundation::IDYES, false}};
  fProgress->close();
  ASSERT_EQ(fPrompts.size(), 2u);
  EXPECT_TRUE(fProgress->Cancel);
  // Yes does not close the window at once. It stays up with a cancelling status until the worker
  // has stopped, and only then does the main window report that it is closed.
  EXPECT_TRUE(Shown(fProgress.get()));
  EXPECT_EQ(fProgress->StatusText(), "Cancelling...");
  EXPECT_EQ(fProgress->ProgressBar()->maximum(), 0);  // a marquee
  EXPECT_EQ(fProgress->Taskbar().State(), TBPF_INDETERMINATE);
  EXPECT_TRUE(Logged("Operation cancelled by user"));
  EXPECT_EQ(fProgress->LogModel().rowCount(), 0);
  ASSERT_TRUE(apptest::SpinUntil([&] { return fMain->Closed(); }, testsupport::kHangLimit));
  EXPECT_EQ(fMain->PicVorpex(), nullptr);
  EXPECT_EQ(fMain->ExitCode(), kExitRunFailed);
  // The end of a cancelled run writes no summary, neither into the status nor into the log, and
  // asks nothing more.
  EXPECT_EQ(fProgress->StatusText(), "Cancelling...");
  EXPECT_FALSE(Logged("images processed"));
  EXPECT_EQ(fPrompts.size(), 2u);
  EXPECT_FALSE(fPower->Held);
  EXPECT_EQ(fPower->Taken, 1);
  // Only finished outputs stand in the output folder.
  for (const std::string& name : enginetest::PathsBelow(P("out")))
    EXPECT_TRUE(fs::exists(P("in/" + name))) << name;
}

// An existing archive the user agreed to replace stays under its name when the run is
// cancelled through the window, and goes to the trash only when a run's archive takes its place.
TEST_F(ProgressRun, AnArchiveAgreedToBeReplacedGoesToTheTrashOnlyWhenTheNewOneIsWritten) {
  if (!platform::ProgramAvailable("unzip", false)) TW_SKIP_MISSING("unzip is needed");
  const std::vector<std::string> files = fRun.MakeManyJpegs(40);
  // The desktop trash keeps a file's content below Trash/files, here in the data folder of the
  // scratch user.
  const std::string zip = P("out/photos.zip"), trashed = P("data/Trash/files/photos.zip");
  AddProfile("Zip", [&](foundation::TVorpexProfile& p) {
    p.Action = foundation::AC_Zip;
    p.Destination = zip;
  });
  // Plain text and not a valid archive, so comparing the bytes shows whether anything has written
  // to the file.
  const std::vector<uint8_t> older = {'o', 'l', 'd', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
  testsupport::WriteFileBytes(zip, older);
  Start("Zip");
  fAnswers = {{foundation::IDYES, false}};
  Process(files);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_TRUE(Asked(QString::fromStdString("Do you want to overwrite it?\n\n" + zip)));
  // The overwrite question has been answered with Yes and the run has begun, yet the old file must
  // still be untouched.
  EXPECT_EQ(testsupport::ReadFileBytes(zip), older);
  // Waits until at least two files are done, so that the cancel meets a run with work behind it.
  // PicVorpex() is tested first because it becomes null when a run ends; a run that ended too soon
  // fails at the time limit instead of dereferencing null.
  ASSERT_TRUE(apptest::SpinUntil([&] { return fMain->PicVorpex() && fMain->PicVorpex()->ProcessCount() >= 2; },
                                 testsupport::kHangLimit));
  fAnswers = {{foundation::IDYES, false}};  // "Do you really want to cancel the process?"
  // Reaches the cancel question through the button, where other tests close the window.
  QTest::mouseClick(fProgress->CancelButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::SpinUntil([&] { return fMain->Closed(); }, testsupport::kHangLimit));
  EXPECT_EQ(fPrompts.size(), 2u);
  EXPECT_EQ(testsupport::ReadFileBytes(zip), older);
  EXPECT_FALSE(fs::exists(trashed));
  // The old archive is also the only entry, so the cancelled run has left no partly written file
  // beside it.
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "photos.zip");

  fRun.Close();
  Start("Zip");
  // Drops the two prompts of the cancelled run. The count of one below then means that the second
  // run asked about overwriting and nothing else.
  fPrompts.clear();
  fAnswers = {{foundation::IDYES, false}};
  Process(files);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(testsupport::ReadFileBytes(trashed), older);
  // With -t unzip reads every entry and compares its checksum without extracting, so exit code 0
  // means the archive is complete and readable.
  const auto test = platform::RunProgram({"unzip", "-tq", zip}, 30000, true);
  EXPECT_TRUE(test.Exited && test.ExitCode == 0) << test.Output;
  EXPECT_TRUE(fProgress->StatusText().startsWith("40 images processed in ")) << fProgress->StatusText().toStdString();
}

TEST_F(ProgressRun, ASecondCloseWhileCancellingEndsTheProgramWithoutAQuestion) {
  const std::vector<std::string> files = fRun.MakeManyJpegs(40);
  AddProfile("Web");
  Start("Web");
  Process(files);
  // One answer for two closes. If the second close asked again, it would be recorded as a second
  // prompt and the count below would fail.
  fAnswers = {{foundation::IDYES, false}};
  fProgress->close();
  fProgress->close();
  EXPECT_EQ(fPrompts.size(), 1u);
  EXPECT_TRUE(fMain->Closed());
  EXPECT_EQ(fMain->ExitCode(), kExitRunFailed);
  // The worker (still cancelling) goes with the main window, before its run host.
  fRun.Close();
  // fPower is still valid here, since the power layer is replaced only in TearDown.
  EXPECT_FALSE(fPower->Held);
}

// SIGTERM kills the decoder children first, which cancels the run from within; the run may
// then end before the signal's own cancel reaches the main window. That cancel finds a run
// that is over: the windows close without asking whether to cancel it, and the program ends.
TEST_F(ProgressRun, ASignalAfterTheRunEndedFromWithinClosesWithoutAQuestion) {
  const std::vector<std::string> files = fRun.MakeManyJpegs(40);
  AddProfile("Web");
  Start("Web");
  Process(files);
  engine::TPicVorpex* worker = fMain->PicVorpex();
  ASSERT_NE(worker, nullptr);
  // A copy of the handler that is already installed. The new one has to hold it by value, because
  // the assignment below overwrites worker->OnFinished.
  engine::TNotifyEvent finished = worker->OnFinished;
  // Puts the signal's cancel right behind the end of the run: the earlier handler does its work
  // first, then RunGoing() must be false, and CancelBySignal() is called before the handler
  // returns.
  worker->OnFinished = [&, finished](engine::TPicVorpex& sender) {
    finished(sender);
    EXPECT_FALSE(fMain->RunGoing());
    fMain->CancelBySignal();
  };
  worker->Cancel();  // as the killed child's cancel does, without the progress window's
  ASSERT_TRUE(apptest::SpinUntil([&] { return fMain->Closed(); }, testsupport::kHangLimit));
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(fPrompts.empty()) << fPrompts.front().Content.toStdString();
  EXPECT_FALSE(Shown(fProgress.get()));
  EXPECT_EQ(fMain->ExitCode(), kExitRunFailed);
  EXPECT_FALSE(Logged("images processed"));
}

TEST_F(ProgressRun, TheQualityQuestionChecksSettingsOrContinues) {
  // The picture is written straight into this folder, so the folder has to exist first.
  fs::create_directories(P("in"));
  const std::string source = P("in/noise.jpg");
  ASSERT_TRUE(apptest::MakeNoisyPhoto(source));
  AddProfile("Tiny", apptest::AskForFiveKilobytes);
  Start("Tiny");
  // This answer ends the run but not the program: the main window comes back ready for use, the
  // progress window goes, and the sleep lock is released.
  fAnswers = {{engine::kQualityCheckSettings, false}};
  Process({source});
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Instruction, "Poor output quality");
  ASSERT_EQ(fPrompts[0].Buttons.size(), 2u);
  EXPECT_EQ(fPrompts[0].Buttons[0].Caption, "Check settings");
  EXPECT_EQ(fPrompts[0].Buttons[1].Caption, "Continue anyway");
  EXPECT_TRUE(fMain->isVisible());
  EXPECT_FALSE(Shown(fProgress.get()));
  EXPECT_TRUE(fMain->ProfileBox()->isEnabled());
  // Twenty asterisks in a row. The "Process ..." headings have ten on each side and do not match.
  EXPECT_TRUE(Logged(std::string(20, '*')));
  EXPECT_FALSE(fMain->Closed());
  EXPECT_FALSE(fPower->Held);

  // The second run starts from the main window's own button, over the list it still holds. The
  // same question comes again, making two prompts in all, and this time the output is written.
  fAnswers = {{engine::kQualityContinue, false}};
  fMain->btOKClick();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(fPrompts.size(), 2u);
  EXPECT_TRUE(fProgress->StatusText().startsWith("1 image processed in ")) << fProgress->StatusText().toStdString();
  EXPECT_TRUE(fs::exists(P("out/noise.jpg")));
}

TEST_F(ProgressRun, BackupsOfResizedOriginalsGoToTheTrash) {
  const std::vector<std::string> files = MakeJpegs({"a.jpg", "b.jpg"});
  AddProfile("InPlace", [](foundation::TVorpexProfile& p) { p.Action = foundation::AC_Original; });
  Start("InPlace");
  fMain->Settings().BackupOnOverwrite = true;
  fMain->Settings().RecycleBackups = true;
  Process(files);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(fMain->ExitCode(), 0) << fProgress->StatusText().toStdString();
  EXPECT_TRUE(Logged("Moving backups to recycle bin..."));
  const fs::path trash = fs::path(P("data")) / "Trash";
  std::vector<fs::path> trashed;
  for (const auto& entry : fs::directory_iterator(trash / "files")) trashed.push_back(entry.path());
  // The backups go to the trash as one folder with both .bak files inside, not as two separate
  // entries.
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(fs::is_directory(trashed[0]));
  EXPECT_EQ(enginetest::NamesBelow(trashed[0]), "a.jpg.bak,b.jpg.bak");
  // The trash needs a .trashinfo file of the same name beside each entry; file managers use it to
  // restore the entry to its old place.
  EXPECT_TRUE(fs::exists(trash / "info" / (trashed[0].filename().string() + ".trashinfo")));
  // The backup folder left the source folder.
  for (const auto& entry : fs::directory_iterator(P("in"))) EXPECT_FALSE(entry.is_directory()) << entry.path();
}

// A stand-in mail client on PATH records its arguments and answers the exit code it is given.
class Mail : public ProgressRun {
 protected:
  void SetUp() override {
    ProgressRun::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be checked here
    // before going on.
    if (IsSkipped()) return;
    fs::create_directories(P("bin"));
    const std::string script = P("bin/xdg-email");
    // Writes each argument on a line of its own, so attaching one file gives "--attach" and then
    // its path. The file is replaced at each call and shows the last call alone. TW_MAIL_EXIT is
    // read when the script runs, not when it is written, so a test can set it later; unset it
    // means 0.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << P("mail-args") << "'\nexit " << "${TW_MAIL_EXIT:-0}\n";
    fs::permissions(script, fs::perms::owner_all);
    // Placed in front, so this script is found before an installed xdg-email. The rest of PATH
    // stays, as other programs are still looked up there.
    fPath = std::make_unique<testsupport::ScopedEnv>("PATH", P("bin") + ":" + std::getenv("PATH"));
  }
  void TearDown() override {
    fPath.reset();
    ProgressRun::TearDown();
  }
  // Makes a file of exactly the given size. The content is no picture, as these tests need only
  // the path and the size.
  std::string File(const std::string& name, int64_t size) {
    const std::string path = P(name);
    std::ofstream(path, std::ios::binary).write(std::string(size_t(size), 'x').data(), size);
    return path;
  }
  // Returns an empty string when the script has not run, since the file is then absent.
  std::string Arguments() {
    std::ifstream in(P("mail-args"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::unique_ptr<testsupport::ScopedEnv> fPath;
};

TEST_F(Mail, LargeAttachmentsAskFirstAndEveryFileIsAttached) {
  AddProfile("Web");
  Start("Web");
  const int64_t mib = 1024 * 1024;
  // Together 10485760 bytes, exactly the limit. The limit itself passes without a question, and it
  // applies to the sum, as neither file comes near it alone.
  const std::vector<std::string> exact{File("x.jpg", 6 * mib), File("y.jpg", 4 * mib)};
  EXPECT_TRUE(fMain->SendByEmail(exact, fProgress.get()));  // 10.0 MiB: no question
  EXPECT_TRUE(fPrompts.empty());
  EXPECT_EQ(Arguments(), "--attach\n" + exact[0] + "\n--attach\n" + exact[1] + "\n");

  // Removes the record of the first call, so that its absence further down shows that the refused
  // mail did not start the client.
  fs::remove(P("mail-args"));
  const std::vector<std::string> large{File("z.jpg", 10 * mib + mib / 5)};  // 10.2 MiB
  // 101 is the answer that stops the mail and 100 the one that sends it. The second value is the
  // state of the "Do not ask again" box.
  fAnswers = {{101, false}};
  EXPECT_FALSE(fMain->SendByEmail(large, fProgress.get()));
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_TRUE(fPrompts[0].Content.contains("larger than 10 MB")) << fPrompts[0].Content.toStdString();
  EXPECT_EQ(fPrompts[0].Verification, "Do not ask again");
  EXPECT_FALSE(fs::exists(P("mail-args")));
  fAnswers = {{100, true}};
  EXPECT_TRUE(fMain->SendByEmail(large, fProgress.get()));
  EXPECT_EQ(Arguments(), "--attach\n" + large[0] + "\n");
  EXPECT_FALSE(fMain->Settings().AttachmentWarning);  // "Do not ask again"
}

TEST_F(Mail, AFailingMailClientIsReported) {
  AddProfile("Web");
  Start("Web");
  // Stays set until the test returns and is inherited by the script, which then exits with 1.
  testsupport::ScopedEnv failing("TW_MAIL_EXIT", "1");
  EXPECT_FALSE(fMain->SendByEmail({File("x.jpg", 100)}, fProgress.get()));
  EXPECT_TRUE(Asked("Email could not be sent."));
  EXPECT_TRUE(Logged("Email could not be sent."));
}

TEST_F(Mail, ARunWithSendByEmailMailsItsOutputs) {
  const std::vector<std::string> files = MakeJpegs({"a.jpg", "b.jpg"});
  AddProfile("Mailed", [](foundation::TVorpexProfile& p) { p.SendByEmail = true; });
  Start("Mailed");
  Process(files);
  ASSERT_TRUE(WaitForEnd());
  // Each attachment is looked for on its own, so either order of the two outputs is accepted.
  const std::string args = Arguments();
  EXPECT_NE(args.find("--attach\n" + P("out/a.jpg") + "\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--attach\n" + P("out/b.jpg") + "\n"), std::string::npos) << args;
}

TEST_F(ProgressRun, TheFinishActionCountsDownAndActs) {
  AddProfile("Web");
  Start("Web");
  fProgress->SetFinishAction(foundation::faShutdown);
  fProgress->StartCountdown(2);
  // Catches the first text of the countdown before waiting for its end.
  ASSERT_TRUE(apptest::SpinUntil([&] { return fProgress->StatusText() == "Shutdown in 2 seconds ..."; }));
  ASSERT_TRUE(apptest::SpinUntil([&] { return !fPower->Actions.empty(); }, testsupport::kHangLimit));
  // The fake records the timeout it is handed. These 60 seconds are separate from the 2 seconds
  // counted down in the window.
  EXPECT_EQ(fPower->Actions, std::vector<std::string>{"shutdown 60"});
  // Reset also clears the chosen action, so it does not carry over to another run.
  fProgress->Reset();
  EXPECT_EQ(fProgress->FinishAction(), foundation::faNone);
}

TEST_F(ProgressRun, CloseButtonModeMakesCloseProcessTheSameImagesAgain) {
  {
    // Written before Start, because the default action of the close menu is checked as soon as the
    // windows exist.
    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(foundation::kSettingsKey, true));
    registry.WriteInteger("CloseButtonMode", 2);
  }
  const std::vector<std::string> files = MakeJpegs({"a.jpg", "b.jpg"});
  AddProfile("Web");
  Start("Web");
  EXPECT_EQ(fProgress->CloseMenu()->defaultAction(), fProgress->ProcessAction(soSameImages));
  Process(files);
  ASSERT_TRUE(WaitForEnd());
  // The button follows the menu's default action, so here it leads back to the main window instead
  // of ending the program.
  fProgress->CloseButton()->click();
  EXPECT_FALSE(fMain->Closed());
  EXPECT_TRUE(fMain->isVisible());
  EXPECT_FALSE(Shown(fProgress.get()));
  // Compared without sorting: the list must come back in its original order.
  EXPECT_EQ(fMain->ImageFiles(), files);
  EXPECT_TRUE(Logged("********** Process same images again **********"));
  // A second run over the same list.
  Process({});
  ASSERT_TRUE(WaitForEnd());
  // The Process call before this adds no files, so two processed images show that the list was
  // kept.
  EXPECT_TRUE(fProgress->StatusText().startsWith("2 images processed in ")) << fProgress->StatusText().toStdString();
}

TEST_F(ProgressRun, ShowPreviewPutsAThumbnailOfTheFileInWorkIntoTheCentredWindow) {
  const std::vector<std::string> files = fRun.MakeManyJpegs(12);
  AddProfile("Web");
  Start("Web");
  fMain->Settings().ShowPreview = true;
  // Taken before the run starts, as the main window is hidden once the progress window is up.
  const QPoint mainCentre = fMain->frameGeometry().center();
  Process(files);
  // The worker is given the size of the window's thumbnail box, so its previews arrive already
  // fitted to it.
  EXPECT_EQ(fMain->PicVorpex()->PreviewSize.X, fProgress->ThumbnailSize().width());
  EXPECT_EQ(fMain->PicVorpex()->PreviewSize.Y, fProgress->ThumbnailSize().height());
  // The progress window stands where the main window stood.
  EXPECT_LE((fProgress->frameGeometry().center() - mainCentre).manhattanLength(), 4);
  // A thumbnail shows while the run goes on.
  ASSERT_TRUE(apptest::SpinUntil(
      [&] { return !fProgress->Thumbnail().Image().isNull() || fMain->PicVorpex() == nullptr; }));
  // Held as its own image, because the window may show another file's thumbnail while the run goes
  // on. Both sides of a picture shrink by the same factor: 1600 / 25 = 64 and 1200 / 25 = 48.
  const QImage thumbnail = fProgress->Thumbnail().Image();
  ASSERT_FALSE(thumbnail.isNull()) << "the run ended without a thumbnail";
  // The 1600 x 1200 pictures fit the box.
  EXPECT_EQ(thumbnail.size(), QSize(64, 48));
  // Samples every fourth pixel in both directions, 16 x 12 = 192 of them. More than four different
  // colours rules out a blank or evenly filled image.
  QSet<QRgb> colours;
  for (int y = 0; y < thumbnail.height(); y += 4)
    for (int x = 0; x < thumbnail.width(); x += 4) colours.insert(thumbnail.pixel(x, y));
  EXPECT_GT(colours.size(), 4);
  ASSERT_TRUE(WaitForEnd());
}

TEST_F(ProgressRun, OnlyTheProgressWindowsTitleCarriesThePercentageThroughARunAndACancel) {
  // Qt adds this name to window titles on some platforms, so a percentage written into it would
  // turn up in other windows too.
  QGuiApplication::setApplicationDisplayName("Tarnowell");
  AddProfile("Web");
  Start("Web");
  const QString mainTitle = fMain->windowTitle();
  Process(MakeJpegs({"a.jpg", "b.jpg"}));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(fProgress->windowTitle(), "Processing Images - 100%");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Tarnowell");
  fProgress->ProcessAction(soMoreImages)->trigger();
  EXPECT_EQ(fMain->windowTitle(), mainTitle);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Tarnowell");

  // A second run, cancelled: the question and everything after it keep the plain name.
  Process(fRun.MakeManyJpegs(40));
  // Waits for the first progress, or for the end of the run so that the wait cannot hang on a run
  // that is already over. The title is then checked only up to the percentage, which may have any
  // value.
  ASSERT_TRUE(apptest::SpinUntil([&] { return fProgress->ProgressBar()->value() > 0 || !fMain->PicVorpex(); }));
  EXPECT_TRUE(fProgress->windowTitle().startsWith("Processing Images - ")) << fProgress->windowTitle().toStdString();
  QString nameWhileAsked;
  fOnPrompt = [&](const foundation::TPrompt&) { nameWhileAsked = QGuiApplication::applicationDisplayName(); };
  fAnswers = {{foundation::IDYES, false}};
  // The count below refers to this close alone.
  fPrompts.clear();
  fProgress->close();
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Caption, "Tarnowell");
  EXPECT_EQ(nameWhileAsked, "Tarnowell");
  ASSERT_TRUE(apptest::SpinUntil([&] { return fMain->Closed(); }, testsupport::kHangLimit));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Tarnowell");
}

TEST_F(ProgressRun, TheStatusLineNamesTheFileWithOneEllipsisAtMost) {
  AddProfile("Web");
  Start("Web");
  fProgress->show();
  fProgress->SetCurrentFilename("short.jpg");
  EXPECT_EQ(fProgress->StatusText(), "Processing short.jpg ...\nProfile: Web");
  const std::string longName(300, 'n');
  fProgress->SetCurrentFilename(longName + ".jpg");
  // Only the first line; the profile stands on the second.
  const QString first = fProgress->StatusText().section('\n', 0, 0);
  EXPECT_TRUE(first.startsWith("Processing nnn")) << first.toStdString();
  EXPECT_LT(first.size(), 200);
  // Either form of ellipsis may appear, the single character or three dots, but just one in all: a
  // shortened name must not be followed by the usual " ...". QString::count also counts
  // overlapping matches, so four dots in a row would give two.
  EXPECT_EQ(first.count(QChar(0x2026)) + first.count("..."), 1) << first.toStdString();
}

TEST_F(ProgressRun, TheLogCollapsedKeepsItsSizeAndExpandedGrows) {
  AddProfile("Web");
  Start("Web");
  fProgress->show();
  const QSize collapsed = fProgress->size();
  // Equal minimum and maximum sizes mean that the user cannot resize the collapsed window.
  EXPECT_EQ(fProgress->minimumSize(), fProgress->maximumSize());
  fProgress->SetDetails(true);
  EXPECT_TRUE(fProgress->LogView()->isVisible());
  EXPECT_GT(fProgress->height(), collapsed.height());
  // With the log open the height has a range again. Collapsing has to restore the exact earlier
  // size, not just a smaller one.
  EXPECT_NE(fProgress->minimumHeight(), fProgress->maximumHeight());
  fProgress->SetDetails(false);
  EXPECT_EQ(fProgress->size(), collapsed);
  EXPECT_FALSE(fProgress->LogView()->isVisible());
}

// The file manager's ShowItems on a bus of the test's own: records the items it was asked to show.
class TFileManagerStandIn : public QDBusVirtualObject {
 public:
  // Runs on the thread the object has been moved to. The items are stored before the reply goes
  // out, so a caller that has received the reply can rely on Items(). A virtual object has to send
  // its reply itself, and returning false leaves other calls unhandled.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowItems") return false;
    {
      std::lock_guard lock(fLock);
      fItems = message.arguments().value(0).toStringList();
    }
    connection.send(message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
  // Called from the test's thread while handleMessage writes from the other one, hence the lock
  // and the returned copy.
  QStringList Items() {
    std::lock_guard lock(fLock);
    return fItems;
  }

 private:
  std::mutex fLock;
  QStringList fItems;
};

// Run by ctest under dbus-run-session, which sets TW_PRIVATE_BUS: never on a desktop's bus.
TEST_F(ProgressRun, OpenDestinationFolderShowsTheOneOutputInTheFileManager) {
  if (!std::getenv("TW_PRIVATE_BUS")) GTEST_SKIP() << "runs on a private bus only (dbus-run-session)";
  const std::vector<std::string> files = MakeJpegs({"a.jpg"});
  AddProfile("Web");
  Start("Web");
  Process(files);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(fProgress->OpenTarget, P("out/a.jpg"));

  // The object answers on a thread of its own. A call that blocks the test's thread until the
  // reply comes could not be answered from that same thread.
  QThread thread;
  thread.start();
  TFileManagerStandIn standIn;
  standIn.moveToThread(&thread);
  // A separate named connection owns the service name, so the program's call travels over the bus
  // as it would to another process.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager-stand-in");
  ASSERT_TRUE(bus.isConnected());
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &standIn));
  fProgress->OpenFolderAction()->trigger();
  EXPECT_EQ(standIn.Items(), QStringList{QUrl::fromLocalFile(QString::fromStdString(P("out/a.jpg"))).toString()});
  EXPECT_TRUE(fMain->Closed());  // the window closes after it
  // The object is taken off the bus before its thread stops, so no call can arrive for it
  // afterwards. The thread must have finished before its QThread is destroyed, which is why wait()
  // follows quit().
  bus.unregisterObject("/org/freedesktop/FileManager1");
  bus.unregisterService("org.freedesktop.FileManager1");
  QDBusConnection::disconnectFromBus("file-manager-stand-in");
  thread.quit();
  thread.wait();
}

// The bar's value reaches the estimate through its poll, and the label shows what is left:
// half of the files done in 20 s leaves about 20 s.
TEST(ProgressWindow, TheRemainingTimeFollowsTheBarOnAClockOfTheTest) {
  testsupport::ScratchXdg xdg;
  TfrmProgress progress;
  int64_t now = 0;
  // The estimate reads the time from this variable, in milliseconds, so the test moves the clock
  // by assigning to it and does not have to wait.
  progress.Estimate().SetClock([&now] { return now; });
  progress.ShowRun(10);
  EXPECT_EQ(progress.EtrLabel()->text(), "Estimated remaining time: ???");
  progress.ShowProgress(5, 10);
  now = 20000;
  // The poll takes in the bar's value and the display writes the label, so they are called in this
  // order.
  progress.Estimate().PollTick();
  progress.Estimate().DisplayTick();
  EXPECT_EQ(progress.EtrLabel()->text(), "Estimated remaining time: 20 seconds");
  progress.ShowProgress(9, 10);
  // Nine files in 36 s are 4 s each, which leaves 4 s for the last one; the label gives this as 5
  // seconds.
  now = 36000;
  progress.Estimate().PollTick();
  progress.Estimate().DisplayTick();
  EXPECT_EQ(progress.EtrLabel()->text(), "Estimated remaining time: 5 seconds");
  // The clock refers to now, which is destroyed before progress, so the estimate is stopped while
  // both exist.
  progress.StopEstimate();
}

// A short run of 14 files, one every 1.25 s (17.5 s in all), with the window's timers: the poll
// every 2 s, the display every 5 s. Once the first 8 s are over and files are counted, the
// label tells the time left from the next tick on; it does not wait for a display period,
// whether the poll due at 8 s comes on time or a little early, and whichever of two timers due
// together comes first.
TEST(ProgressWindow, AShortRunShowsTheRemainingTimeOnceItCanBeEstimated) {
  testsupport::ScratchXdg xdg;
  struct TCase {
    const char* Name;
    int64_t EarlyPoll;  // how much earlier than due the poll at 8 s comes
    bool DisplayFirst;  // the display before the poll where both are due
  };
  const TCase cases[] = {{"on time", 0, false}, {"an early poll, the display first", 50, true}};
  constexpr int kFiles = 14;
  constexpr int64_t kPerFile = 1250, kRun = kFiles * kPerFile, kNoEstimate = 8000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmProgress progress;
    int64_t now = 0;
    progress.Estimate().SetClock([&now] { return now; });
    progress.ShowRun(kFiles);
    // The ticks of the two timers in the order they come.
    std::vector<std::pair<int64_t, bool>> ticks;  // (time, is the poll)
    // Polls at 2000, 4000 and so on up to 16000 ms. In the second case the one due at 8000 comes
    // at 7950, just before an estimate is allowed, so the next tick of either timer is at 10000.
    for (int64_t t = 2000; t < kRun; t += 2000) ticks.push_back({t == kNoEstimate ? t - c.EarlyPoll : t, true});
    for (int64_t t = 5000; t < kRun; t += 5000) ticks.push_back({t, false});
    // Sorts by time and then by a flag, where false comes first. With DisplayFirst set the poll
    // gets true and follows the display; without it the poll gets false and leads. This matters at
    // 10000 ms, where both are due.
    const auto order = [&](const std::pair<int64_t, bool>& tick) {
      return std::pair(tick.first, tick.second == c.DisplayFirst);
    };
    std::sort(ticks.begin(), ticks.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    // Files counted so far. Before each tick it catches up with the clock: 6 files at 8000 ms, as
    // 6 x 1250 = 7500, and 8 files at 10000 ms.
    int counted = 0;
    for (const auto& [time, isPoll] : ticks) {
      now = time;
      while (counted < kFiles && (counted + 1) * kPerFile <= now) progress.ShowProgress(++counted, kFiles);
      isPoll ? progress.Estimate().PollTick() : progress.Estimate().DisplayTick();
      const QString label = progress.EtrLabel()->text();
      SCOPED_TRACE(std::to_string(now) + " ms, " + std::to_string(counted * 100 / kFiles) + " %");
      // In the first case the poll at 8000 ms must itself bring up the time left, since the next
      // display comes only at 10000. In the second case the poll at 7950 still shows the question
      // marks, and the display at 10000 has to replace them although it runs before the poll.
      if (now < kNoEstimate) {
        EXPECT_EQ(label, "Estimated remaining time: ???");
      } else {
        EXPECT_NE(label, "Estimated remaining time: ???");
      }
      // The display at 10 s, 8 of the 14 files (57 %) done: 17.5 s for all, 7.5 s left.
      if (now == 10000 && !isPoll) {
        EXPECT_EQ(label, "Estimated remaining time: 5 seconds");
      }
    }
    progress.StopEstimate();
  }
}

}  // namespace
