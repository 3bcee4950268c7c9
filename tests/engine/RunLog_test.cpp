// The run log: the settings block in order for a table of profiles, the cap on information
// lines from MaxLogEntries, the task prefix of multithreaded runs, file names that look like
// formats, and the mode name that the renaming mask's %rm shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>

#include "foundation/localiser/Localiser.h"
#include "foundation/ini/RegistryAccess.h"
#include "platform/SystemInfo.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/localiser/LanguageFileWriter.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace engine;
using namespace enginetest;
using foundation::TLog_Kind;
using foundation::TVorpexProfile;
namespace fs = std::filesystem;

using TLines = std::vector<std::pair<TLog_Kind, std::string>>;

// Runs the worker to its end. A fresh worker serves each run: the log cap lasts for a
// worker's life. The worker looks for optipng when it is made, so PATH must be set before.
TLines RunToEnd(TWorkerRig& rig) {
  // The caller must have finished setting files, profile and thread options by now, because the
  // run starts here and the callers only read results afterwards.
  rig.worker->Resume();
  // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and cannot
  // be used in a function that returns one. After a timeout the lines logged so far are still
  // returned.
  EXPECT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
  return rig.host.LogLines();
}

// GoogleTest makes a new fixture object for each test, so a MaxLogEntries value, the language
// choice and the files written by one test are gone before the next begins.
class RunLog : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, and not again for each test.
  static void SetUpTestSuite() { StartImageLibraries(); }

  // Tests call this before they build a rig, so the value is in place whenever the worker reads
  // it. A failed ASSERT leaves only this helper; the calling test goes on.
  void SetMaxLogEntries(int32_t value) {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(foundation::kRegistrySettingsKey, true));
    reg.WriteInteger("MaxLogEntries", value);
  }

  // Copies of a small JPEG under in/.
  std::vector<std::string> Sources(const std::vector<std::string>& names) {
    // The sample is made on the first call and reused after that, so a test may call Sources
    // several times, as the mode tag test does.
    if (sample.empty()) {
      fs::create_directories(dir.File("in"));
      // 40 x 20 is twice as wide as high: fitted into the 20 x 20 box that WriteTo sets, it
      // becomes 20 x 10. The sample stays outside in/, so it is not itself one of the inputs.
      sample = MakeTwoColourJpeg(dir, "sample.jpg", 40, 20);
    }
    std::vector<std::string> files;
    for (const std::string& name : names) {
      files.push_back(dir.File("in/" + name));
      // Copies are independent files, so a test may break one of them without harming the sample.
      // Overwriting lets the same name be asked for twice.
      fs::copy_file(sample, files.back(), fs::copy_options::overwrite_existing);
    }
    return files;
  }
  // A run of the files into out/, named %f, as JPEGs fitted into 20 x 20.
  void WriteTo(TWorkerRig& rig, const std::vector<std::string>& files) {
    // Settings a test wants to differ, such as FilenameMask, must be assigned after this call,
    // because it overwrites them. Mode is left alone and keeps its default, Fit.
    rig.worker->Files = files;
    rig.worker->OutputPath = dir.File("out");
    rig.profile.Width = 20;
    rig.profile.Height = 20;
    rig.profile.Format = foundation::FM_Jpeg;
    rig.profile.FilenameMask = "%f";
  }
  // The files written into a fresh out/ by a run with Multithread on (or off); the number processed.
  TLines RunWithThreads(const std::vector<std::string>& files, int threads, int& processed, bool multithread = true) {
    // Callers run the same files several times. An output left from the previous run would be a
    // name conflict, for which the default profile setting is Prompt.
    fs::remove_all(dir.File("out"));
    TWorkerRig rig;
    WriteTo(rig, files);
    rig.worker->Multithread = multithread;
    rig.worker->Threads = threads;
    TLines lines = RunToEnd(rig);
    // Read here because the rig, and the worker in it, are gone once this function returns.
    processed = rig.worker->ProcessCount();
    return lines;
  }

  testsupport::ScratchXdg xdg;  // a registry of the test's own
  testsupport::ScratchDir dir;
  // Path of the JPEG that Sources copies; empty until the first call.
  std::string sample;
};

// Joins the log into one string, for the failure messages and for the search for "threshold" over
// a whole run.
std::string Texts(const TLines& lines) {
  std::string all;
  for (const auto& [kind, text] : lines) all += text + "\n";
  return all;
}

// The closing line of the settings block: "N files".
bool IsFileCount(const std::string& text) { return std::regex_match(text, std::regex(R"(\d+ files)")); }

// The settings block: from "Available threads" to the number of files.
std::vector<std::string> SettingsBlock(const TLines& lines) {
  std::vector<std::string> block;
  // Once set, the flag stays set, so lines ahead of "Available threads: " are dropped, such as the
  // warning that an unlimited log puts first.
  bool in = false;
  for (const auto& [kind, text] : lines) {
    in = in || text.starts_with("Available threads: ");
    if (!in) continue;
    block.push_back(text);
    // The count line belongs to the block, so it is added before the loop stops. Without a count
    // line the result runs to the end of the log.
    if (IsFileCount(text)) break;
  }
  return block;
}

// The lines after the settings block.
TLines FileLines(const TLines& lines) {
  // The first line made up solely of a number and "files" ends the block. The match covers the
  // whole text, so a longer line that merely contains "2 files" does not count.
  auto end = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return IsFileCount(l.second); });
  // The end is tested first because end + 1 would lie beyond the vector. A log without a count
  // line gives an empty result, which the callers' size checks then report.
  return end == lines.end() ? TLines() : TLines(end + 1, lines.end());
}

// Compares whole lines, so "Quality: 8" is not found in a block that holds "Quality: 85%".
bool Has(const std::vector<std::string>& block, const std::string& line) {
  return std::find(block.begin(), block.end(), line) != block.end();
}

// Matches only at the start of a line. "Quality: " therefore does not hit "[X] Keep Quality", and
// cases that want both gone must name both.
bool HasPrefix(const std::vector<std::string>& block, const std::string& prefix) {
  return std::any_of(block.begin(), block.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST_F(RunLog, TheSettingsBlockListsEverySettingInOrder) {
  TWorkerRig rig;
  // A reference into the rig, so the assignments below change the profile that the worker runs
  // with.
  TVorpexProfile& p = rig.profile;
  p.SetDisplayName("Web");
  p.Width = 800;
  p.Height = 600;
  p.Mode = foundation::RM_Crop;
  p.Scaler = foundation::FI_Cubic;
  p.Policy = foundation::RP_OnlyReduce;
  p.Format = foundation::FM_Jpeg;
  p.PixelFormat = foundation::PF_24bit;
  p.Quality = 85;
  p.KeepQuality = false;
  p.ChangeDpi = true;
  p.Dpi = 300;
  p.FilenameMask = "%f_%rm";
  p.InvertColors = true;
  p.AddBorder = true;
  // The first four numbers come back in the block as "[X] Add border: 1,2,3,4"; the final 0 is not
  // shown there.
  p.BorderInfo().SetBorder(foundation::RU_Pixel, 1, 2, 3, 4, 0);
  p.Brightness = 5;
  p.RotateAngle = 12.5;
  p.FlipImage = foundation::Flip_Horizontal;
  p.AdjustPortrait = true;
  p.OverwriteBehavior = foundation::OW_Rename;
  p.CopyXmp = false;
  p.Destination = "/pictures/web";
  // Both files share the folder in/, which the block shows as the file root with a slash at the
  // end.
  rig.worker->Files = {dir.File("in/a.jpg"), dir.File("in/b.jpg")};  // missing: the run stays short
  rig.worker->BackupOnOverwrite = true;
  rig.worker->RecreateFolderStruct = true;
  rig.worker->Threads = 1;
  const TLines lines = RunToEnd(rig);

  // The thread line depends on the machine: with 8 processors it reads "Available threads: 8,
  // used: 1", while with a single processor the "used" part is left out.
  const int available = platform::LogicalProcessorCount();
  const std::string threads = available == 1 ? "Available threads: 1"
                                             : "Available threads: " + std::to_string(available) + ", used: 1";
  // The comparison is exact, including the case of the tick: some settings write "[X]" and others
  // "[x]". A line added to the block for ordinary profiles changes this list and also the count of
  // 39 in the MaxLogEntries test.
  const std::vector<std::string> expected = {threads,
                                             "[ ] Show preview",
                                             "[X] Create backups of original files",
                                             "[ ] Multithread processing",
                                             "File Root: " + dir.File("in") + "/",
                                             "Profile: Web",
                                             "Width: 800 (px)",
                                             "Height: 600 (px)",
                                             "Mode: Crop",
                                             "Filtering: Cubic",
                                             "Policy: Only reduce",
                                             "Format: JPEG",
                                             "Colors: 24-bit",
                                             "Quality: 85%",
                                             "[ ] Keep Quality",
                                             "[x] Resolution: 300",
                                             "Filename Mask: %f_%rm",
                                             "[ ] Watermark",
                                             "[X] Invert colors",
                                             "[ ] Grayscale",
                                             "[ ] Sepia",
                                             "[X] Add border: 1,2,3,4",
                                             "[ ] Auto enhance",
                                             "[X] Brightness: 5",
                                             "[ ] Contrast",
                                             "[x] Rotate image 12.5°",
                                             "[x] Flip image horizontally",
                                             "[X] Adjust portrait",
                                             "[ ] Keep file date",
                                             "On name conflict: Rename",
                                             "[X] Copy EXIF",
                                             "[ ] Copy XMP",
                                             "[X] Copy IPTC",
                                             "[X] Copy ICC",
                                             "[ ] Send by email",
                                             "[ ] Optimize PNG files with OptiPNG",
                                             "Action: Create copies",
                                             "Destination: /pictures/web",
                                             "--- Processing ---",
                                             "2 files"};
  // Comparing the vectors checks order and length too, so an extra, missing or moved line fails.
  EXPECT_EQ(SettingsBlock(lines), expected) << Texts(lines);
  EXPECT_EQ(lines.front().second, threads) << "the settings block opens the run";
  // Only lines that belong to the block must be information. Others, such as those about the two
  // missing files, may have another kind.
  for (const auto& [kind, text] : lines)
    EXPECT_TRUE(!Has(expected, text) || kind == foundation::LK_INFO) << text;
}

// Profiles that change which lines the block holds: lines that must be there, and lines
// (by their start) that must not.
TEST_F(RunLog, TheSettingsBlockFollowsTheProfile) {
  const std::string watermark = dir.File("mark.png");
  testsupport::WriteFileBytes(watermark, {0x89, 'P', 'N', 'G'});  // only whether it exists counts here
  // This folder stays empty, so a PATH made of it alone offers no optipng.
  const std::string noOptiPng = dir.File("nobin");
  const std::string fakeOptiPng = dir.File("bin");
  fs::create_directories(noOptiPng);
  fs::create_directories(fakeOptiPng);
  testsupport::WriteFileBytes(fakeOptiPng + "/optipng", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  // Gives the file the execute permission that a program on PATH needs; a plain written file would
  // not normally have it.
  fs::permissions(fakeOptiPng + "/optipng", fs::perms::owner_all);

  // One row of the table. The texts in present are whole lines, compared by Has, while those in
  // absentStarts are beginnings, compared by HasPrefix.
  struct TCase {
    std::string name;
    // Runs after the rig is made, which is too late to influence the search for optipng; that is
    // why PATH has a field of its own.
    std::function<void(TVorpexProfile&, TPicVorpex&)> setup;
    std::vector<std::string> present;
    std::vector<std::string> absentStarts;
    std::string path = "";  // PATH while the worker is made, when set
  };
  using P = TVorpexProfile;
  using W = TPicVorpex;
  // Each row starts from the default profile and changes only what its setup names. The "no flip"
  // row changes nothing and so pins the defaults. In "rotation clamped" an angle of 400 is shown
  // as 180°, while -90 is in range and keeps its sign.
  const std::vector<TCase> cases = {
      {"both flips", [](P& p, W&) { p.FlipImage = foundation::Flip_Both; },
       {"[x] Flip image horizontally", "[x] Flip image vertically"}, {"[ ] Flip image"}},
      {"no flip", [](P&, W&) {}, {"[ ] Flip image", "[ ] Rotate image", "Mode: Fit", "Format: As Original",
                                  "Colors: Automatic", "Quality: 90%", "[X] Keep Quality", "[ ] Resolution: --",
                                  "On name conflict: Prompt"},
       {"[x] Flip", "[x] Rotate"}},
      {"JPEG 2000", [](P& p, W&) { p.Format = foundation::FM_Jpeg2000; }, {"Colors: Automatic"},
       {"Format: ", "Quality: ", "[ ] Keep Quality", "[ ] Resolution", "[x] Resolution"}},
      {"PNG", [](P& p, W&) { p.Format = foundation::FM_Png; }, {"Format: PNG"}, {"Quality: ", "[ ] Resolution"}},
      {"TIFF", [](P& p, W&) { p.Format = foundation::FM_Tiff; }, {"Format: TIFF", "[ ] Resolution: --"},
       {"Quality: "}},
      {"CIELAB", [](P& p, W&) { p.PixelFormat = foundation::PF_CIELAB; }, {"Format: As Original"}, {"Colors: "}},
      {"target size",
       [](P& p, W&) {
         // With a target size the Quality field is a number of kilobytes: 150 is logged as "Size:
         // 150 KB", and the quality and keep quality lines both disappear.
         p.QualityType = foundation::QT_Size;
         p.Quality = 150;
       },
       {"Size: 150 KB"}, {"Quality: ", "[X] Keep Quality", "[ ] Keep Quality"}},
      {"collage", [](P& p, W&) { p.Action = foundation::AC_Collage; }, {"Destination: <original>"}, {"Action: "}},
      {"ZIP", [](P& p, W&) { p.Action = foundation::AC_Zip; }, {"Action: Compress (ZIP)"}, {}},
      {"watermark file",
       [&](P& p, W&) {
         p.UseWatermark = true;
         p.SetWatermarkFile(watermark);
       },
       {"[X] Watermark", "Using watermark file \"" + watermark + "\""}, {"Watermark file "}},
      {"missing watermark file",
       [&](P& p, W&) {
         // Nothing creates gone.png, so the block must report it as not found instead of naming it
         // as in use.
         p.UseWatermark = true;
         p.SetWatermarkFile(dir.File("gone.png"));
       },
       {"Watermark file \"" + dir.File("gone.png") + "\" not found"}, {"Using watermark"}},
      {"watermark text",
       [](P& p, W&) {
         p.UseWatermark = true;
         p.WatermarkInfo().Mode = foundation::WM_Text;
       },
       {"Using watermark text"}, {"Using watermark file", "Watermark file "}},
      {"rotation clamped", [](P& p, W&) { p.RotateAngle = 400; }, {"[x] Rotate image 180°"}, {}},
      {"negative rotation", [](P& p, W&) { p.RotateAngle = -90; }, {"[x] Rotate image -90°"}, {}},
      {"automatic threads",
       [](P&, W& w) {
         // Zero threads means the number is chosen automatically, and the line says "Auto" instead
         // of a number.
         w.Multithread = true;
         w.Threads = 0;
       },
       {"[X] Multithread processing: Auto"}, {"[ ] Multithread"}},
      {"two threads",
       [](P&, W& w) {
         w.Multithread = true;
         w.Threads = 2;
       },
       {"[X] Multithread processing: 2"}, {}},
      {"preview thumbnails", [](P& p, W& w) { w.PreviewEnabled = true; p.Brightness = -3; p.Contrast = 7; },
       {"[X] Show preview", "[X] Brightness: -3", "[X] Contrast: 7"}, {"File Root: "}},
      {"OptiPNG off the path", [](P& p, W&) { p.OptiPng = true; }, {"[X] Optimize PNG files with OptiPNG",
                                                                    "OptiPNG not found, unable to optimize!"},
       {}, noOptiPng},
      {"OptiPNG on the path", [](P& p, W&) { p.OptiPng = true; }, {"[X] Optimize PNG files with OptiPNG"},
       {"OptiPNG not found"}, fakeOptiPng + ":" + noOptiPng},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Optional, so that rows without a path leave the environment untouched.
    std::optional<testsupport::ScopedEnv> path;
    if (!c.path.empty()) path.emplace("PATH", c.path);
    TWorkerRig rig;
    // Restores PATH as soon as the worker exists. The run itself then has the usual environment,
    // and the next row does not inherit this one's.
    path.reset();
    // The file is never created. The settings block is written all the same, and that is what this
    // test looks at.
    rig.worker->Files = {dir.File("in/a.jpg")};
    c.setup(rig.profile, *rig.worker);
    const TLines lines = RunToEnd(rig);
    const std::vector<std::string> block = SettingsBlock(lines);
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(block.empty()) << Texts(lines);
    // The word does not follow the number: one file is also logged as "1 files".
    EXPECT_EQ(block.back(), "1 files");
    for (const std::string& line : c.present) EXPECT_TRUE(Has(block, line)) << line << "\n" << Texts(lines);
    for (const std::string& start : c.absentStarts)
      EXPECT_FALSE(HasPrefix(block, start)) << start << "\n" << Texts(lines);
    // The OptiPNG message sits inside the settings block but is an error, unlike the ordinary
    // settings lines.
    for (const auto& [kind, text] : lines)
      EXPECT_TRUE(text != "OptiPNG not found, unable to optimize!" || kind == foundation::LK_ERROR);
  }
}

// With a cap of 3 the fourth information line passes it: it is followed by the threshold
// line, and from then on only errors are written (a broken file late in the run still is).
TEST_F(RunLog, MaxLogEntriesCapsInformationLinesButNeverErrors) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  SetMaxLogEntries(3);
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i) + ".jpg");
  std::vector<std::string> files = Sources(names);
  // Index 8 is f8.jpg, the ninth of ten. With at least one information line for each good file,
  // the cap of 3 is passed well before it, so its error shows that errors still get through.
  testsupport::WriteFileBytes(files[8], {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'});  // broken
  TWorkerRig rig;
  WriteTo(rig, files);
  const TLines lines = RunToEnd(rig);

  // The 39 lines of the block are written in full although the cap is 3, so they do not count
  // towards it.
  EXPECT_EQ(SettingsBlock(lines).size(), 39u) << Texts(lines);
  const TLines after = FileLines(lines);
  // Six is the least that can be right: four information lines, the threshold line and one error.
  // Stopping here also protects the fixed indexes below.
  ASSERT_GE(after.size(), 6u) << Texts(lines);
  // Three lines fit under the cap and the fourth is the one that passes it, yet that fourth line
  // is still written.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(after[i].first, foundation::LK_INFO) << after[i].second;
  EXPECT_EQ(after[4], std::make_pair(foundation::LK_INFO, std::string("Log message threshold reached, message disabled")));
  bool brokenLogged = false;
  // Starts behind the threshold line at index 4.
  for (size_t i = 5; i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, foundation::LK_ERROR) << after[i].second;
    brokenLogged = brokenLogged || after[i].second.find(files[8]) != std::string::npos;
  }
  EXPECT_TRUE(brokenLogged) << Texts(lines);
  // The broken file counts as an error and not as processed, so 9 and 1 add up to the ten inputs.
  EXPECT_EQ(rig.worker->ProcessCount(), 9);
  EXPECT_EQ(rig.worker->ErrorCount(), 1);
}

// Zero means no limit, not a limit of nothing. The run then opens with a warning, which moves the
// settings block down by one line.
TEST_F(RunLog, MaxLogEntriesZeroLogsEveryLine) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  SetMaxLogEntries(0);
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i) + ".jpg");
  TWorkerRig rig;
  WriteTo(rig, Sources(names));
  const TLines lines = RunToEnd(rig);

  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), std::make_pair(foundation::LK_INFO,
                                          std::string("Log entries not limited. Processing a lot of images will be slow!")));
  // 18 is the length of "Available threads:"; the rest of the line depends on the machine.
  EXPECT_EQ(lines[1].second.substr(0, 18), "Available threads:");
  const TLines after = FileLines(lines);
  // The text must start with "Saved as ", which holds only because this rig leaves Multithread
  // off; a task number in front would spoil the match.
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& l) { return l.second.starts_with("Saved as "); }), 10)
      << Texts(lines);
  EXPECT_EQ(Texts(lines).find("threshold"), std::string::npos);
}

// In a run of four tasks every file line carries its task's number, the settings block none;
// a run of one task prefixes nothing. A file name that looks like a format is logged as named.
TEST_F(RunLog, MultithreadedRunsPrefixFileLinesWithTheTaskNumber) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  if (platform::LogicalProcessorCount() < 2) GTEST_SKIP() << "one processor: no run of several tasks";
  std::vector<std::string> names = {"100%s%n.jpg"};
  for (int i = 0; i < 7; ++i) names.push_back("f" + std::to_string(i) + ".jpg");
  const std::vector<std::string> files = Sources(names);
  // The mask %f keeps the source's name, so the percent signs must reach the output path
  // unchanged.
  const std::string oddOutput = dir.File("out/100%s%n.jpg");
  // One digit from 1 to 4 in brackets at the start, then a space: "[3] " matches, "[5] " does not.
  const std::regex prefix(R"(^\[[1-4]\] )");
  // The prefix follows Multithread, also when the run has a single task.
  const struct {
    // The row {1, true} expects a prefix although one task does the work, and {4, false} expects
    // none although four threads are asked for. Multithread decides, not the number.
    int threads;
    bool multithread;
  } cases[] = {{4, true}, {1, true}, {4, false}};
  for (const auto [threads, multithread] : cases) {
    SCOPED_TRACE(testing::Message() << threads << (multithread ? " multithread" : " single"));
    int processed = 0;
    const TLines lines = RunWithThreads(files, threads, processed, multithread);
    // Seven plain names and the odd one make eight.
    ASSERT_EQ(processed, 8) << Texts(lines);
    for (const std::string& line : SettingsBlock(lines)) EXPECT_FALSE(std::regex_search(line, prefix)) << line;
    const TLines after = FileLines(lines);
    ASSERT_FALSE(after.empty());
    bool oddLogged = false;
    for (const auto& [kind, text] : after) {
      // Comparing with the flag checks both directions: with Multithread on a line without a
      // prefix fails, and with it off a line that has one fails.
      EXPECT_EQ(std::regex_search(text, prefix), multithread) << text;
      // Looks for the quoted path exactly as named. Had the name been read as a format, its %s and
      // %n would not have survived.
      oddLogged = oddLogged || text.find("\"" + oddOutput + "\"") != std::string::npos;
    }
    EXPECT_TRUE(oddLogged) << Texts(lines);
    // The name must be right on disk as well as in the log.
    EXPECT_TRUE(fs::exists(oddOutput));
  }
}

// Lines come from language files, which are not trusted: a translated format gets the task
// number in front and then meets its arguments once; one that does not fit them is shown as
// written, and a file name is never read as a format.
TEST_F(RunLog, TranslatedLinesAreFormattedOnceBehindTheTaskNumber) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  if (platform::LogicalProcessorCount() < 2) GTEST_SKIP() << "one processor: no run of several tasks";
  constexpr int kRevision = 60;
  // The English text is the key for its translation, so these strings must match the program's own
  // texts character for character.
  const std::string resized = "Resizing %s from %dx%d to %dx%d. Saved as \"%s\"";
  const std::string saved = "Saved as \"%s\"";
  foundation::TLocaliser loc;
  loc.folder_origin = foundation::SP_ABSOLUTE;
  loc.folder_name = dir.File("Lang");
  loc.revision = kRevision;
  for (const std::string& text : {resized, saved, std::string("Show preview")}) loc.in_code.direct_add(text);
  testsupport::TLanguageFileContents german;
  // The German line keeps the order and types of the arguments, %s, four times %d, then %s, so it
  // can be filled in. The "Saved as" translation adds "%1:s", which does not fit the single
  // argument, and must therefore appear unformatted.
  german.InCode = {{resized, "%s (%dx%d nach %dx%d) gespeichert als \"%s\"", kRevision},
                   {saved, "Gespeichert als \"%s\" %1:s", kRevision},
                   {"Show preview", "Vorschau zeigen", kRevision}};
  ASSERT_TRUE(testsupport::WriteLanguageFile(dir.File("Lang/VPX_German.ini"), german));
  // Selects the language file, and has to be written before Initialise for the choice to count.
  foundation::WriteRegString(platform::HKEY_CURRENT_USER, loc.reg_key, "locale_file", "VPX_German.ini");
  loc.Initialise({});
  // Proves that the German file is in use before any run; otherwise later failures would say
  // little about formatting.
  ASSERT_EQ(foundation::TranslateText("Show preview"), "Vorschau zeigen");

  const std::vector<std::string> files = Sources({"100%s%n.jpg", "b.jpg", "c.jpg", "d.jpg"});
  const std::string source = files[0], output = dir.File("out/100%s%n.jpg");
  // Multithreaded runs, of four tasks or of one, name the source in their saved line.
  const struct {
    int threads;
    bool multithread;
  } cases[] = {{4, true}, {1, true}, {1, false}};
  for (const auto [threads, multithread] : cases) {
    SCOPED_TRACE(testing::Message() << threads << (multithread ? " multithread" : " single"));
    int processed = 0;
    const TLines lines = RunWithThreads(files, threads, processed, multithread);
    EXPECT_EQ(processed, 4);
    EXPECT_TRUE(Has(SettingsBlock(lines), "[ ] Vorschau zeigen")) << Texts(lines);
    // The translation puts no quotes around its first %s, so the quotes and "[JPG]" come with the
    // argument. 40x20 and 20x10 are the sizes before and after fitting. The single run expects the
    // raw translation with %s still in it. The raw string uses the delimiter re because the
    // pattern itself contains a bracket followed by a quote.
    const std::regex line(multithread ? R"re(^\[[1-4]\] "(.*)" \[JPG\] \(40x20 nach 20x10\) gespeichert als "(.*)"$)re"
                                      : R"re(^Gespeichert als "%s" %1:s$)re");
    int matched = 0;
    // Starts out true for the single run, whose unformatted line names no file and so could never
    // meet the check below.
    bool oddNamed = !multithread;
    for (const auto& [kind, text] : FileLines(lines)) {
      std::smatch m;
      if (!std::regex_match(text, m, line)) continue;
      ++matched;
      // Both captures must equal the real paths, which shows that the %s and %n in the file name
      // were not expanded when the line was formatted.
      oddNamed = oddNamed || (m[1] == source && m[2] == output);
    }
    // One saved line for each of the four files, so a line written twice fails as well as one left
    // out.
    EXPECT_EQ(matched, 4) << Texts(lines);
    EXPECT_TRUE(oddNamed) << Texts(lines);
  }
}

// %rm names the output after the run's resize mode; a preview leaves it empty.
TEST_F(RunLog, TheModeTagNamesTheOutputAfterTheResizeMode) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const std::vector<std::string> files = Sources({"name.jpg"});
  // The tag is the mode's display name, so seam carving puts a space into the file name. The five
  // names differ, which lets the runs share out/ without a conflict.
  const std::pair<foundation::E_ResizeMode, std::string> modes[] = {{foundation::RM_Fit, "name_Fit.jpg"},
                                                                    {foundation::RM_Stretch, "name_Stretch.jpg"},
                                                                    {foundation::RM_Center, "name_Center.jpg"},
                                                                    {foundation::RM_Crop, "name_Crop.jpg"},
                                                                    {foundation::RM_SeamCarving, "name_Seam Carving.jpg"}};
  for (const auto& [mode, output] : modes) {
    SCOPED_TRACE(output);
    TWorkerRig rig;
    WriteTo(rig, files);
    // Mode and mask are set after WriteTo, which would otherwise put the mask back to "%f".
    rig.profile.Mode = mode;
    rig.profile.FilenameMask = "%f_%rm";
    const TLines lines = RunToEnd(rig);
    EXPECT_TRUE(fs::exists(dir.File("out/" + output))) << Texts(lines);
  }
  {
    TWorkerRig rig;
    WriteTo(rig, Sources({"a.jpg"}));
    // The mode is not set here, so the default gives "Fit", and a.jpg becomes "a Fit.jpg". The
    // space in the mask is kept.
    rig.profile.FilenameMask = "%F %rm";
    RunToEnd(rig);
    EXPECT_TRUE(fs::exists(dir.File("out/a Fit.jpg")));
  }
  TWorkerRig preview;
  WriteTo(preview, files);
  preview.profile.FilenameMask = "%f_%rm";
  // The same mask as in the runs above, but with the tag empty only its underscore remains:
  // name.jpg gives "name_.jpg".
  preview.worker->PreviewOnly = true;
  RunToEnd(preview);
  // The name is taken from the worker, not from the disk, so this check does not need a written
  // file.
  EXPECT_EQ(fs::path(preview.worker->OutFn()).filename().string(), "name_.jpg");
  // A preview run logs nothing, not even the settings block.
  EXPECT_TRUE(preview.host.LogLines().empty());
}

}  // namespace
