// The Process checks with scripted answers in a scratch user: each refusal with its message
// and the field to correct, the questions and what their answers do, nothing stored before
// the destination is, the history after a run is let go, and the large-output rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/options/ProcessChecks.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;
using foundation::TPromptAnswer;

// Calls CheckProcess with options, settings, inputs and services made up by the test, and looks at
// whether the run may go, which field is to be corrected, what was asked and what was stored. The
// fixture creates the folders and files and answers prompts from a queue, so no window is needed.
// Check is the fixture's one way into CheckProcess: it applies a case's setup, saves the settings,
// takes a snapshot of their files and then runs the checks. Options and settings belong to the
// test, so several checks in a row see what the earlier ones left in them. The helper functions
// are tested alone at the end.
constexpr int kYes = 6, kNo = 7;

// Every file below the folder with its bytes.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  // This form of the iterator throws if the folder is missing, so the settings have to be saved
  // before the first call. Keying by path makes an added or removed file count as a difference
  // too.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().string()] = testsupport::ReadFileBytes(entry.path().string());
  return files;
}

// Check reads only Setup and Answers. Go, Asked and Focus are compared by the table test alone;
// the other tests fill them in to complete the initialiser and do their own checking.
struct TCase {
  const char* Name;
  std::function<void(TProcessOptions&, foundation::TVorpexSettings&, TProcessInputs&, TProcessServices&)> Setup;
  std::vector<TPromptAnswer> Answers;  // in the order asked; then cancel
  bool Go;
  std::vector<std::string> Asked;      // a text of each prompt, in order
  TProcessField Focus = TProcessField::pfNone;
};

class ProcessChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(In());
    fs::create_directories(Out());
    for (const char* name : {"a.jpg", "b.jpg"}) std::ofstream(In() + "/" + name) << "x";
    // Records the prompt first and then takes the next answer from the front of the queue. With
    // the queue empty it returns a default answer, which the checks treat as cancel, so an
    // unexpected question stops the run and also shows in fAsked.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fAsked.push_back(foundation::PromptText(prompt).toStdString());
      fPrompts.push_back(prompt);
      if (fAnswers.empty()) return TPromptAnswer{};
      const TPromptAnswer answer = fAnswers.front();
      fAnswers.erase(fAnswers.begin());
      return answer;
    });
  }
  // The answerer holds this fixture's pointer, and the prompter outlives the fixture, so it has to
  // be removed here.
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  std::string In() const { return fXdg.Dir().File("in"); }
  std::string Out() const { return fXdg.Dir().File("out"); }
  std::string Config() const { return fXdg.Dir().File("config"); }

  // Options that pass every check: two files into out/, mask "%F".
  TProcessOptions GoodOptions() const {
    TProcessOptions options;
    options.Mask = "%F";
    options.Destination = Out();
    options.ProfileText = "Web";
    options.MaskItems = {"%F", "Image_%N"};
    return options;
  }
  TProcessInputs TwoFiles() const { return {{In() + "/a.jpg", In() + "/b.jpg"}, In() + "/a.jpg", false, false}; }

  // Options and settings are changed in place, by Setup and by the checks themselves. A test that
  // reuses them has to reset what it does not want to carry over.
  TProcessCheck Check(const TCase& c, TProcessOptions& options, foundation::TVorpexSettings& settings) {
    TProcessInputs inputs = TwoFiles();
    TProcessServices services;
    // One tebibyte keeps the memory check from refusing. It is set before Setup runs, so the
    // low-memory case can replace it with 100 MiB.
    services.FreeAddressSpace = [] { return int64_t(1) << 40; };
    if (c.Setup) c.Setup(options, settings, inputs, services);
    // Saved before the snapshot, so the values that Setup changed are already on disk. Otherwise
    // the second save after a refusal would write them and look like something the check had
    // stored.
    settings.Save();
    fBefore = FilesBelow(Config());
    fAnswers = c.Answers;
    // The records are cleared after Setup, so they hold just the prompts of this one check.
    fAsked.clear();
    fPrompts.clear();
    return CheckProcess(options, settings, inputs, services);
  }

  testsupport::ScratchXdg fXdg;
  std::vector<TPromptAnswer> fAnswers;
  std::vector<std::string> fAsked;
  std::vector<foundation::TPrompt> fPrompts;
  std::map<std::string, std::vector<uint8_t>> fBefore;  // the settings' files as a check began
};

TEST_F(ProcessChecks, EachCaseRefusesOrGoesWithItsQuestions) {
  using TO = TProcessOptions;
  using TS = foundation::TVorpexSettings;
  using TI = TProcessInputs;
  using TV = TProcessServices;
  // Copies with names of their own, because the lambdas in the table capture them.
  const std::string in = In(), out = Out();
  const std::string staticMask = "You are processing more than one image. Your filename mask must not be static.";
  const std::string pdfQuestion = "Resolution and PDF page size don't match";
  // A Letter page with a size in pixels that does not match it, the state that brings up the page
  // question. The mask is off, as it is for options made from a PDF profile.
  const auto letterInPixels = [](TO& o, TS&, TI&, TV&) {
    o.Action = foundation::AC_Pdf;
    o.MaskEnabled = false;
    o.Destination = "out.pdf";
    o.PdfPagePreset = 1;
    o.PdfPageWidth = 8.5;
    o.PdfPageHeight = 11;
    o.Width = 800;
    o.Height = 600;
  };
  // A row starts from options that pass and changes what its name says, so a refusal has one
  // cause. Neighbouring rows mark the edges of a rule: quality 0 is refused, but not while the
  // compression controls are hidden; a static mask raises a question for two files, but not for
  // one.
  const TCase cases[] = {
      {"low memory", [](TO&, TS&, TI&, TV& v) { v.FreeAddressSpace = [] { return int64_t(100) << 20; }; }, {}, false,
       {"The system is running low on memory. Please close unneeded applications in order to continue."}},
      {"empty list", [](TO&, TS&, TI& i, TV&) { i.Files.clear(); }, {}, false,
       {"Please add images to be processed."}, TProcessField::pfFileList},
      {"quality 0", [](TO& o, TS&, TI&, TV&) { o.Quality = 0; }, {}, false,
       {"Please enter a quality value between 1 and 100."}, TProcessField::pfQuality},
      {"quality 0 without compression", [](TO& o, TS&, TI&, TV&) { o.Quality = 0; o.CompressionVisible = false; },
       {}, true, {}},
      {"size 0", [](TO& o, TS&, TI&, TV&) { o.QualityType = foundation::QT_Size; o.TargetSize = 0; }, {}, false,
       {"Please enter a size between 1 and 9999 KB."}, TProcessField::pfSize},
      {"static mask, two files, cancelled", [](TO& o, TS&, TI&, TV&) { o.Mask = "photo"; }, {}, false,
       {staticMask}, TProcessField::pfMask},
      {"static mask, two files, continued", [](TO& o, TS&, TI&, TV&) { o.Mask = "photo"; }, {{100, false}}, true,
       {staticMask}},
      {"static mask, one file", [](TO& o, TS&, TI& i, TV&) { o.Mask = "photo"; i.Files.pop_back(); }, {}, true, {}},
      {"mask with %f", [](TO& o, TS&, TI&, TV&) { o.Mask = "web_%f"; }, {}, true, {}},
      {"mask with %X-Date", [](TO& o, TS&, TI&, TV&) { o.Mask = "%X-Date[yyyy]"; }, {}, true, {}},
      {"empty mask", [](TO& o, TS&, TI&, TV&) { o.Mask.clear(); }, {}, false,
       {"Specify a valid mask for the output filename."}, TProcessField::pfMask},
      {"disabled empty mask", [](TO& o, TS&, TI&, TV&) { o.Mask.clear(); o.MaskEnabled = false; }, {}, true, {}},
      {"pdf page continued", letterInPixels, {{102, false}}, true, {pdfQuestion}},
      {"pdf page cancelled", letterInPixels, {}, false, {pdfQuestion}, TProcessField::pfPdfPage},
      {"pdf page matching",
       [&](TO& o, TS& s, TI& i, TV& v) {
         // Takes over the Letter setup and then gives the images the page's own size, 8.5 by 11
         // inches, so there is nothing to ask.
         letterInPixels(o, s, i, v);
         o.ResUnit = foundation::RU_Inch;
         o.Width = 8.5;
         o.Height = 11;
       },
       {}, true, {}},
      {"empty destination", [](TO& o, TS&, TI&, TV&) { o.Destination.clear(); }, {}, false,
       {"The destination is invalid."}, TProcessField::pfDestination},
      {"missing folder refused", [](TO& o, TS&, TI&, TV&) { o.Destination = "resized"; }, {{kNo, false}}, false,
       {"The specified folder does not exist. Do you want to create it?"}, TProcessField::pfDestination},
      {"missing folder with ForceDest", [&](TO& o, TS&, TI& i, TV&) { o.Destination = out + "/new"; i.ForceDest = true; },
       {}, true, {}},
      {"same folder", [](TO& o, TS&, TI&, TV&) { o.Destination = "<Same Folder as Original>";
                                                 o.Choice = TDestinationChoice::dcSameAsOriginal; }, {}, true, {}},
      {"zip without a name", [&](TO& o, TS&, TI&, TV&) { o.Action = foundation::AC_Zip; o.Destination = out + "/"; },
       {}, false, {"Please enter a valid destination filename."}, TProcessField::pfDestination},
      {"zip with a bad name", [](TO& o, TS&, TI&, TV&) { o.Action = foundation::AC_Zip; o.Destination = "a?.zip"; },
       {}, false, {"Please enter a valid destination filename."}, TProcessField::pfDestination},
      {"relative destination with folder structure",
       [](TO& o, TS& s, TI&, TV&) { o.Destination = "."; s.RecreateFolderStruct = true; }, {}, false,
       {"Setting \"Recreate folder structure on destination\" is enabled. To avoid unexpected results, you must specify an absolute "
        "path as destination."},
       TProcessField::pfDestination},
      {"absolute destination with folder structure", [](TO&, TS& s, TI&, TV&) { s.RecreateFolderStruct = true; }, {},
       true, {}},
      {"missing watermark",
       [&](TO& o, TS&, TI&, TV&) { o.Watermark = true; o.WatermarkFile = in + "/nothing.png"; }, {}, false,
       {"Watermark file not found. Please specify a valid image file."}, TProcessField::pfWatermark},
      {"text watermark", [](TO& o, TS&, TI&, TV&) { o.Watermark = true; o.WatermarkImage = false; }, {}, true, {}},
      {"resize original with backups", [](TO& o, TS& s, TI&, TV&) { o.Action = foundation::AC_Original;
                                                                    // With backups on, the action goes ahead without a
                                                                    // question; the next row turns them off and gets the
                                                                    // warning.
                                                                    s.BackupOnOverwrite = true; }, {}, true, {}},
      {"resize original without backups, refused",
       [](TO& o, TS& s, TI&, TV&) { o.Action = foundation::AC_Original; s.BackupOnOverwrite = false; }, {{101, true}},
       false, {"The current action (Resize Original) will permanently modify all selected image files."}},
      {"profile not saved", [](TO&, TS&, TI&, TV& v) { v.AskSaveProfile = [] { return false; }; }, {}, false, {}},
      {"resolution invalid", [](TO&, TS&, TI&, TV& v) { v.ValidateResolution = [] { return false; }; }, {}, false, {},
       TProcessField::pfWidth},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // New settings for each row, so nothing that one case stored or silenced reaches the next.
    foundation::TVorpexSettings settings(false);
    TProcessOptions options = GoodOptions();
    const TProcessCheck check = Check(c, options, settings);
    EXPECT_EQ(check.Go, c.Go);
    // Stops here on a wrong count, which keeps the index in the loop below within fAsked. The
    // message shows the first prompt that did come.
    ASSERT_EQ(fAsked.size(), c.Asked.size()) << (fAsked.empty() ? std::string() : fAsked.front());
    // Looks for the text within the prompt, so captions and details around it may vary.
    for (size_t i = 0; i < c.Asked.size(); ++i) EXPECT_NE(fAsked[i].find(c.Asked[i]), std::string::npos) << fAsked[i];
    if (!c.Go) {
      EXPECT_EQ(check.Focus, c.Focus);
      // Nothing of a refused run reaches the settings.
      ASSERT_FALSE(fBefore.empty());
      // Saving again writes whatever the check changed in memory. Equal files therefore prove that
      // a refused check touched neither the settings object nor the disk.
      settings.Save();
      EXPECT_TRUE(FilesBelow(Config()) == fBefore);
    }
  }
  // "resized" is taken relative to the first file's folder, so this is where the refused row would
  // have created it.
  EXPECT_FALSE(fs::exists(In() + "/resized"));
}

TEST_F(ProcessChecks, TheMaskQuestionNamesTheFieldAndTheDestructiveQuestionCanBeSilenced) {
  foundation::TVorpexSettings settings(false);
  TProcessOptions options = GoodOptions();
  // No answer is queued, so the question is cancelled; it is recorded all the same and can be
  // taken apart below.
  Check({"static", [](auto& o, auto&, auto&, auto&) { o.Mask = "photo"; }, {}, false, {}}, options, settings);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Instruction, "Filename Mask");
  EXPECT_EQ(fPrompts[0].Caption, "Warning");
  ASSERT_EQ(fPrompts[0].Buttons.size(), 2u);
  // 100 is the button that goes on, the same id the table uses for the static mask that is
  // continued.
  EXPECT_EQ(fPrompts[0].Buttons[0].Id, 100);
  EXPECT_EQ(fPrompts[0].Buttons[1].Caption, "Cancel");

  // Setup wrote "photo" into these options, so they are made anew before the next check.
  options = GoodOptions();
  options.Action = foundation::AC_Original;
  settings.BackupOnOverwrite = false;
  // The second value of the answer is the tick in "Do not ask again", the first the button.
  const TProcessCheck check = Check({"silenced", {}, {{100, true}}, true, {}}, options, settings);
  EXPECT_TRUE(check.Go);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Caption, "Resize Original");
  EXPECT_EQ(fPrompts[0].Verification, "Do not ask again");
  // The tick counts together with going on. In the table, the row that ticks it but answers 101
  // leaves the settings' files as they were.
  EXPECT_FALSE(settings.ResizeOriginalWarning);
  options = GoodOptions();
  options.Action = foundation::AC_Original;
  // Uses the same settings with no answer queued, so a question asked again would be recorded and
  // would cancel the run.
  Check({"not asked again", {}, {}, true, {}}, options, settings);
  EXPECT_TRUE(fPrompts.empty());
}

TEST_F(ProcessChecks, SettingThePageAsResolutionSwitchesToInchesAndStartsNothing) {
  foundation::TVorpexSettings settings(false);
  foundation::TVorpexProfile profile;
  profile.Action = foundation::AC_Pdf;
  profile.Width = 800;
  profile.Height = 600;
  profile.PdfPageWidth = 612;  // Letter
  profile.PdfPageHeight = 792;
  TProcessOptions options = OptionsFromProfile(profile, 0);
  // 612 by 792 points are 8.5 by 11 inches, which is recognised as preset 1.
  EXPECT_EQ(options.PdfPagePreset, 1);
  EXPECT_FALSE(options.MaskEnabled);
  options.Destination = "out.pdf";
  // Answer 100 picks the first button, which changes the options and does not start the run.
  const TProcessCheck check = Check({"as resolution", {}, {{100, false}}, false, {}}, options, settings);
  EXPECT_FALSE(check.Go);
  // Tells the caller that the options were edited in place and have to be shown or stored again,
  // although Go is false.
  EXPECT_TRUE(check.OptionsChanged);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_TRUE(fPrompts[0].CommandLinks);
  // The tests use three of the answers: 100 takes the page as resolution, 101 makes the page
  // automatic and 102 goes on with the mismatch.
  ASSERT_EQ(fPrompts[0].Buttons.size(), 4u);
  EXPECT_EQ(fPrompts[0].Buttons[0].Caption, "Set page size as resolution");
  EXPECT_EQ(fPrompts[0].Buttons[0].Note, "Images will be resized to fit the page");
  OptionsToProfile(options, profile);
  EXPECT_EQ(profile.ResUnit, foundation::RU_Inch);
  // Sizes in inches are stored in hundredths: 8.5 becomes 850 and 11 becomes 1100.
  EXPECT_EQ(profile.Width, 850);
  EXPECT_EQ(profile.Height, 1100);
  // Now they match: the run goes.
  options = OptionsFromProfile(profile, 0);
  options.Destination = "out.pdf";
  EXPECT_TRUE(Check({"matching", {}, {}, true, {}}, options, settings).Go);
  EXPECT_TRUE(fPrompts.empty());

  // "Set page size to automatic" clears the page.
  options.Width = 10;
  // A width of 10 no longer matches the 8.5 of the page, so the question returns. Answer 101 again
  // changes the options without starting.
  EXPECT_FALSE(Check({"automatic", {}, {{101, false}}, false, {}}, options, settings).Go);
  OptionsToProfile(options, profile);
  // A page of 0 by 0 is how the profile stores an automatic page size.
  EXPECT_EQ(profile.PdfPageWidth, 0);
  EXPECT_EQ(profile.PdfPageHeight, 0);
}

TEST_F(ProcessChecks, ARelativeFolderIsTestedBelowTheFirstFilesFolderAndCreatedOnYes) {
  foundation::TVorpexSettings settings(false);
  TProcessOptions options = GoodOptions();
  options.Destination = "resized";
  const TProcessCheck check = Check({"create", {}, {{kYes, false}}, true, {}}, options, settings);
  EXPECT_TRUE(check.Go);
  // The folder is kept as it was typed, while Resolved holds the full path below the first file's
  // folder.
  EXPECT_EQ(check.OutputFolder, "resized");
  EXPECT_EQ(check.Resolved, In() + "/resized");
  EXPECT_TRUE(fs::is_directory(In() + "/resized"));
  ASSERT_EQ(fAsked.size(), 1u);
}

// The question names the file; Yes only agrees to the run's archive taking its place: the
// file stays where it is, out of the trash, until the run writes the archive.
TEST_F(ProcessChecks, AnExistingArchiveIsOverwrittenOnlyOnYesToTheQuestionThatNamesIt) {
  foundation::TVorpexSettings settings(false);
  const std::string zip = Out() + "/photos.zip";
  std::ofstream(zip) << "old archive";
  TProcessOptions options = GoodOptions();
  options.Action = foundation::AC_Zip;
  options.Destination = zip;
  const TProcessCheck refused = Check({"no", {}, {{kNo, false}}, false, {}}, options, settings);
  EXPECT_FALSE(refused.Go);
  // Refusing must leave no path behind, since a path in ConfirmedReplace is the permission to
  // replace that file.
  EXPECT_TRUE(refused.ConfirmedReplace.empty());
  ASSERT_EQ(fAsked.size(), 1u);
  EXPECT_NE(fAsked[0].find("The destination file does already exist. Do you want to overwrite it?\n\n" + zip),
            std::string::npos)
      << fAsked[0];
  const TProcessCheck agreed = Check({"yes", {}, {{kYes, false}}, true, {}}, options, settings);
  EXPECT_TRUE(agreed.Go);
  EXPECT_EQ(agreed.ConfirmedReplace, zip);
  // The old contents still have their full length, so agreeing neither removed nor emptied the
  // archive.
  EXPECT_EQ(testsupport::ReadFileBytes(zip).size(), std::string("old archive").size());
  EXPECT_FALSE(fs::exists(fXdg.Dir().File("data") + "/Trash"));
}

TEST_F(ProcessChecks, AnArchiveDocumentOrCollageNameThatIsAFolderIsRefusedAndTheFolderStays) {
  // Folders named like the file, and a plain folder, each holding the user's photo.
  const struct {
    foundation::E_Action Action;
    std::string Destination;
  } cases[] = {{foundation::AC_Zip, Out() + "/keep.zip"}, {foundation::AC_Pdf, Out() + "/keep.pdf"},
               {foundation::AC_Collage, Out() + "/keep.jpg"}, {foundation::AC_Collage, "sub"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Destination);
    // The relative name "sub" is expected below the folder of the first file, and the message has
    // to show that full path.
    const std::string folder = c.Destination.front() == '/' ? c.Destination : In() + "/" + c.Destination;
    fs::create_directories(folder);
    std::ofstream(folder + "/photo.jpg") << "the user's photo";
    foundation::TVorpexSettings settings(false);
    TProcessOptions options = GoodOptions();
    options.Action = c.Action;
    options.Destination = c.Destination;
    // A Yes is queued although no question should come. If the folder were taken for an existing
    // file and the overwrite question asked, the Yes would let the run go and the test would fail.
    const TProcessCheck check = Check({"folder", {}, {{kYes, false}}, false, {}}, options, settings);
    EXPECT_FALSE(check.Go);
    EXPECT_EQ(check.Focus, TProcessField::pfDestination);
    ASSERT_EQ(fAsked.size(), 1u);
    EXPECT_NE(fAsked[0].find("\"" + folder + "\" is a folder. Please enter a valid destination filename."),
              std::string::npos)
        << fAsked[0];
    // The photo inside has to be untouched, so the folder was neither replaced nor emptied.
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/photo.jpg").size(), std::string("the user's photo").size());
  }
  EXPECT_FALSE(fs::exists(fXdg.Dir().File("data") + "/Trash"));
}

TEST_F(ProcessChecks, AReadOnlyDestinationCannotBeWrittenIn) {
  const std::string mount = fXdg.Dir().File("readonly");
  // The folder exists but is mounted read-only, so the check gets past the question about a
  // missing folder and fails on writing.
  testsupport::SmallTmpfs tmpfs(mount, "1m", true);
  // Mounting needs rights that not every machine grants, so the test is skipped there and not
  // failed.
  if (!tmpfs.Mounted()) TW_SKIP_MISSING("mounting is not allowed here");
  foundation::TVorpexSettings settings(false);
  TProcessOptions options = GoodOptions();
  options.Destination = mount;
  const TProcessCheck check = Check({"read-only", {}, {}, false, {}}, options, settings);
  EXPECT_FALSE(check.Go);
  EXPECT_EQ(check.Focus, TProcessField::pfDestination);
  ASSERT_EQ(fAsked.size(), 1u);
  // The end of the message is the system's own text for the error, so the user learns why writing
  // failed.
  EXPECT_NE(fAsked[0].find("Unable to write in \"" + mount + "\". Read-only file system"), std::string::npos)
      << fAsked[0];
}

TEST_F(ProcessChecks, ARunLetGoStoresTheDestinationAndShiftsTheHistory) {
  foundation::TVorpexSettings settings(false);
  // Four different entries make the shift visible: the new destination takes the first place, d1
  // to d3 move down by one and d4 drops out.
  settings.RecentDestination1 = "d1";
  settings.RecentDestination2 = "d2";
  settings.RecentDestination3 = "d3";
  settings.RecentDestination4 = "d4";
  settings.RecentProfile1 = "Web";
  settings.RecentProfile2 = "Print";
  TProcessOptions options = GoodOptions();
  options.Mask = "%F_small";
  options.PdfPageUnit = 1;
  ASSERT_TRUE(Check({"go", {}, {}, true, {}}, options, settings).Go);
  EXPECT_EQ(settings.Folder, Out());
  EXPECT_EQ(settings.ProfileStr, "Web");
  // The page unit is stored although this run makes no PDF.
  EXPECT_EQ(settings.PdfPageSizeUnit, 1);
  EXPECT_EQ(settings.RecentDestination1, Out());
  EXPECT_EQ(settings.RecentDestination2, "d1");
  EXPECT_EQ(settings.RecentDestination4, "d3");
  EXPECT_EQ(settings.RecentMask1, "%F_small");
  // The mask that was first before this run moves to second place; the test never set it, so it
  // comes from the settings' defaults.
  EXPECT_EQ(settings.RecentMask2, "%F [%P]");
  EXPECT_EQ(settings.RecentProfile1, "Web");  // already listed: no shift
  EXPECT_EQ(settings.RecentProfile2, "Print");

  // A second run to the same place changes no history; the same-folder choice stores "*".
  options.Mask = "%F";
  // "%F" is one of the options' MaskItems, and using it leaves the mask history alone. The
  // destination is already the first entry, so it is not added twice.
  ASSERT_TRUE(Check({"again", {}, {}, true, {}}, options, settings).Go);
  EXPECT_EQ(settings.RecentDestination2, "d1");
  EXPECT_EQ(settings.RecentMask1, "%F_small");
  options.Choice = TDestinationChoice::dcSameAsOriginal;
  options.Destination = "<Same Folder as Original>";
  ASSERT_TRUE(Check({"same", {}, {}, true, {}}, options, settings).Go);
  // The stored folder is "*" and not the caption shown in the field, and the caption does not
  // enter the destination history either.
  EXPECT_EQ(settings.Folder, "*");
  EXPECT_EQ(settings.RecentDestination1, Out());
  // Started by a switch, the destination is not stored.
  options.Choice = TDestinationChoice::dcDesktop;
  // The desktop folder comes from the service, so the test does not depend on the user's real one.
  ASSERT_TRUE(Check({"immediately", [](auto&, auto&, auto& i, auto& v) {
                       i.StartImmediately = true;
                       v.DesktopFolder = [] { return std::string("/tmp"); };
                     }, {}, true, {}}, options, settings).Go);
  // Still the "*" of the run before, so this check relies on that run having come first.
  EXPECT_EQ(settings.Folder, "*");
}

TEST(ProcessHelpers, DestinationsMasksCaptionsAndLargeOutputs) {
  EXPECT_TRUE(IsZipDestination("a/Photos.ZIP"));
  // The ending is compared without regard to case, but a slash at the end makes the name a folder.
  EXPECT_FALSE(IsZipDestination("a/photos.zip/"));
  EXPECT_TRUE(IsPdfDestination("out.pdf"));
  // Only the last ending counts.
  EXPECT_FALSE(IsPdfDestination("out.pdf.txt"));
  EXPECT_TRUE(IsStaticMask("photo"));
  EXPECT_FALSE(IsStaticMask("%f"));
  // A counter of any length makes the names differ, as do the file name and date tags in either
  // case. "%P" alone does not, so such a mask counts as static.
  EXPECT_FALSE(IsStaticMask("Image_%NNN"));
  EXPECT_FALSE(IsStaticMask("%x-date"));
  EXPECT_TRUE(IsStaticMask("%P"));
  const char* buttons[] = {"OK", "Yes", "No", "Cancel", "Retry", "Close"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(TranslateTaskDialogButtons(i), buttons[i]);
  const std::string name = DefaultOutputFileName();
  // The name holds the current time, so the test compares its length, 28 characters, and its two
  // fixed ends.
  EXPECT_EQ(name.size(), std::string("Collage_2026-12-12_21-30.jpg").size()) << name;
  EXPECT_TRUE(name.starts_with("Collage_") && name.ends_with(".jpg")) << name;

  foundation::TVorpexProfile profile;
  profile.Width = 6000;
  profile.Height = 4000;
  // 6000 by 4000 is 24 million pixels and counts as very large, while the 25 million further down
  // do not: the limit is on a side and not on the area.
  EXPECT_TRUE(IsVeryLargeOutput(profile));
  profile.ResUnit = foundation::RU_Inch;
  profile.Width = profile.Height = 5000;  // 50 inches
  profile.ChangeDpi = true;
  profile.Dpi = 100;
  // 50 inches at 100 dpi give exactly 5000 pixels a side, which is still allowed.
  EXPECT_FALSE(IsVeryLargeOutput(profile));
  profile.Dpi = 101;
  // One dpi more makes 50 * 101 = 5050 pixels, just over the limit.
  EXPECT_TRUE(IsVeryLargeOutput(profile));
  profile.ChangeDpi = false;  // 100 dpi then
  // With ChangeDpi off the 101 still in Dpi is ignored, and the sides are back at 5000 pixels.
  EXPECT_FALSE(IsVeryLargeOutput(profile));
  profile.ResUnit = foundation::RU_Percent;
  // In percent the output depends on the source picture, so the profile alone never counts as very
  // large.
  EXPECT_FALSE(IsVeryLargeOutput(profile));
}

}  // namespace
