// The run log in the language the user chose. On every road (copies, in place, move, ZIP,
// PDF, collage), and for every value of every setting the settings block names, each line the
// engine writes is shown in that language; the log keeps the same line in English, word for
// word the line of a run in English (the log file holds the English texts). The program run
// headless in German prints its summary in German and writes its log file in English.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "foundation/ini/RegistryAccess.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/log/ApplicationLog.h"
#include "foundation/log/CustomLog.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using foundation::TLog_Kind;
using foundation::TVorpexProfile;
using engine::TPicVorpex;

// The shipped languages other than English.
constexpr const char* kLanguages[] = {"VPX_German.ini",  "VPX_French.ini", "VPX_Spanish.ini",
                                      "VPX_Italian.ini", "VPX_Polish.ini", "VPX_Brazilian_Portuguese.ini",
                                      "VPX_Japanese.ini"};

// A run's lines: as the window (the host) shows them, and as the log keeps them in English.
struct TRunLines {
  std::vector<std::string> Shown;
  std::vector<std::string> English;
};

// The task number of a line of a run of several tasks differs from run to run.
std::string WithoutTaskNumber(const std::string& line) {
  static const std::regex task(R"(^\[\d+\] )");
  return std::regex_replace(line, task, "[n] ");
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  for (std::string& line : lines) line = WithoutTaskNumber(line);
  std::ranges::sort(lines);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// The program's texts that the chosen language translates, each as a pattern of the English
// line it makes (its specifiers standing for any value).
std::vector<std::pair<std::string, std::regex>> TranslatedEnglishPatterns() {
  static const std::regex specifier(R"(%(?:\d+:)?[-+ #0]*\d*(?:\.\d+)?[a-zA-Z])");
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::vector<std::pair<std::string, std::regex>> patterns;
  for (const std::string_view text : foundation::StoredEnglishTexts()) {
    const std::string english(text);
    if (foundation::TranslateText(english) == english) continue;
    if (std::ranges::none_of(english, [](char c) { return std::isalpha(uint8_t(c)); })) continue;
    std::string pattern;
    std::sregex_token_iterator piece(english.begin(), english.end(), specifier, {-1, 0}), end;
    for (; piece != end; ++piece) {
      const std::string part = *piece;
      if (std::regex_match(part, specifier))
        pattern += ".*";
      else
        pattern += std::regex_replace(std::regex_replace(part, special, "\\$&"), std::regex("%%"), "%");
    }
    // A line made of it and more (": reason", " (m1)", " [file]") begins with it.
    patterns.emplace_back(english, std::regex("^(?:" + pattern + ")(?:$|[ :.,\\[(])"));
  }
  return patterns;
}

// The lines shown still in English: whose text, behind its task number and check mark, is
// the English original of a text the language translates.
std::vector<std::string> EnglishLines(const std::vector<std::string>& shown) {
  static const std::regex marks(R"(^(?:\[\d+\] )?(?:\[[Xx ]\] )?)");
  const auto patterns = TranslatedEnglishPatterns();
  std::vector<std::string> english;
  for (const std::string& line : shown) {
    const std::string text = std::regex_replace(line, marks, "", std::regex_constants::format_first_only);
    for (const auto& [original, pattern] : patterns)
      if (std::regex_search(text, pattern)) {
        english.push_back(line + "   <- \"" + original + "\"");
        break;
      }
  }
  return english;
}

bool HasJapanese(const std::string& line) {
  // Every Japanese character is three bytes in UTF-8, the first 0xE3 to 0xE9 (kana, kanji)
  // or 0xEF (full-width forms).
  return std::ranges::any_of(line, [](char c) { return (uint8_t(c) >= 0xE3 && uint8_t(c) <= 0xE9) || uint8_t(c) == 0xEF; });
}

// One road of a run: the sources it makes in in/, and the profile and worker it sets.
struct TRoad {
  std::string Name;
  std::function<std::vector<std::string>(const fs::path& folder)> Sources;
  std::function<void(TVorpexProfile&, TPicVorpex&, const fs::path& folder)> Setup;
  engine::TRunAnswers Answers{};
};

class RunLogLanguages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { enginetest::StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    fSample = enginetest::MakeTwoColourJpeg(fDir, "sample.jpg", 40, 20);
    fs::create_directories(fDir.File("nobin"));
  }
  void TearDown() override { fLocaliser.reset(); }

  // Chooses the language as the program does at its start; nullptr: none (English).
  void Choose(const char* languageFile) {
    fLocaliser.reset();
    if (!languageFile) return;
    fLocaliser = std::make_unique<foundation::TLocaliser>();
    fLocaliser->folder_origin = foundation::SP_ABSOLUTE;
    fLocaliser->folder_name = TW_LANG_DIR;
    fLocaliser->LoadStoredTables();
    foundation::WriteRegString(platform::HKEY_CURRENT_USER, fLocaliser->reg_key, "locale_file", languageFile);
    fLocaliser->Initialise({});
    ASSERT_NE(foundation::TranslateText("Action: Create copies"), "Action: Create copies") << languageFile;
  }

  std::string Copy(const fs::path& folder, const std::string& name) {
    fs::create_directories((folder / name).parent_path());
    fs::copy_file(fSample, folder / name, fs::copy_options::overwrite_existing);
    return (folder / name).string();
  }

  // The road run in a fresh folder of its own (the same path each time, so lines compare),
  // with the program's log.
  TRunLines Run(const TRoad& road) {
    const fs::path folder = fDir.Path() / "road";
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    foundation::TCustomLog log;
    foundation::ConfigureApplicationLog(log, "");
    log.Loaded();
    std::vector<std::string> files = road.Sources(folder);
    std::optional<testsupport::ScopedEnv> path(std::in_place, "PATH", fDir.File("nobin"));  // no optipng
    enginetest::TWorkerRig rig(road.Answers);
    path.reset();
    rig.worker->Files = files;
    rig.worker->OutputPath = (folder / "out").string();
    rig.profile.Destination = (folder / "out").string();
    rig.profile.Width = 20;
    rig.profile.Height = 20;
    road.Setup(rig.profile, *rig.worker, folder);
    rig.worker->Resume();
    EXPECT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit)) << road.Name;
    TRunLines lines;
    for (const auto& [kind, text] : rig.host.LogLines()) lines.Shown.push_back(text);
    for (const foundation::TLogRecord& record : log.LogEvents())
      if (record.Kind != foundation::LK_DECORATION) lines.English.push_back(record.Unlocalised);
    log.Stop();
    return lines;
  }

  std::vector<TRoad> Roads();

  testsupport::ScratchXdg fXdg;
  testsupport::ScratchDir fDir;
  std::string fSample;
  std::unique_ptr<foundation::TLocaliser> fLocaliser;
};

std::vector<TRoad> RunLogLanguages::Roads() {
  using P = TVorpexProfile;
  using W = TPicVorpex;
  const auto pair = [this](const fs::path& f) {
    return std::vector<std::string>{Copy(f, "in/a.jpg"), Copy(f, "in/sub/b.jpg")};
  };
  std::vector<TRoad> roads = {
      {"copies, every option on, two tasks", pair,
       [](P& p, W& w, const fs::path&) {
         w.Multithread = true;
         w.Threads = 2;
         w.PreviewEnabled = true;
         w.BackupOnOverwrite = true;
         w.RecreateFolderStruct = true;
         p.SetDisplayName("Web");
         p.Format = foundation::FM_Jpeg;
         p.ChangeDpi = true;
         p.Dpi = 150;
         p.UseWatermark = true;
         p.WatermarkInfo().Mode = foundation::WM_Text;
         p.WatermarkInfo().Text = "(c)";
         p.InvertColors = p.Grayscale = p.Sepia = p.AutoEnhance = p.AdjustPortrait = p.KeepFileDate = true;
         p.AddBorder = true;
         p.BorderInfo().SetBorder(foundation::RU_Pixel, 1, 2, 3, 4, 0);
         p.Brightness = 5;
         p.Contrast = -5;
         p.RotateAngle = 12.5;
         p.FlipImage = foundation::Flip_Both;
         p.SendByEmail = p.OptiPng = true;
       }},
      {"copies, every option off, a conflict answered, a broken, a cut and a missing file",
       [this](const fs::path& f) {
         std::vector<std::string> files = {Copy(f, "in/a.jpg"), (f / "in/broken.jpg").string(),
                                           (f / "in/missing.jpg").string(), (f / "in/cut.jpg").string()};
         testsupport::WriteFileBytes(files[1], {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'});
         // A picture whose data ends part-way is kept with a warning.
         EXPECT_TRUE(imtest::Convert("-size 64x64 -seed 3 plasma: -quality 90 " + files[3]));
         std::vector<uint8_t> cut = testsupport::ReadFileBytes(files[3]);
         cut.resize(cut.size() * 2 / 3);
         testsupport::WriteFileBytes(files[3], cut);
         Copy(f, "out/a.jpg");
         return files;
       },
       [](P& p, W& w, const fs::path& f) {
         w.Multithread = false;
         p.CopyExif = p.CopyXmp = p.CopyIptc = p.CopyIcc = false;
         p.QualityType = foundation::QT_Size;
         p.Quality = 50;
         p.OverwriteBehavior = foundation::OW_Prompt;
         p.UseWatermark = true;
         p.SetWatermarkFile((f / "gone.png").string());
       },
       {.Overwrite = 112, .Quality = std::nullopt}},
      {"in place, with backups", pair,
       [](P& p, W& w, const fs::path&) {
         p.Action = foundation::AC_Original;
         w.BackupOnOverwrite = true;
       }},
      {"move, onto a file of the same name",
       [this](const fs::path& f) {
         Copy(f, "out/a.jpg");
         return std::vector<std::string>{Copy(f, "in/a.jpg")};
       },
       [](P& p, W&, const fs::path&) {
         p.Action = foundation::AC_Move;
         p.OverwriteBehavior = foundation::OW_Rename;
       }},
      {"ZIP, onto an archive of the same name", pair,
       [](P& p, W& w, const fs::path& f) {
         w.Multithread = false;  // the entries' order, and so their names, is the sources'
         p.Action = foundation::AC_Zip;
         p.Destination = (f / "out/run.zip").string();
         testsupport::WriteFileBytes(p.Destination, {'P', 'K'});
         p.OverwriteBehavior = foundation::OW_Rename;
       }},
      {"PDF, onto a document of the same name", pair,
       [](P& p, W&, const fs::path& f) {
         p.Action = foundation::AC_Pdf;
         p.Format = foundation::FM_Pdf;
         p.Destination = (f / "out/run.pdf").string();
         testsupport::WriteFileBytes(p.Destination, {'%', 'P', 'D', 'F'});
         p.OverwriteBehavior = foundation::OW_Skip;
       }},
      {"collage", pair, [](P& p, W&, const fs::path&) { p.Action = foundation::AC_Collage; }},
  };
  // Every value of the settings the block names by a table, over a missing file.
  for (int i = 0; i < 12; ++i)
    roads.push_back({"settings " + std::to_string(i),
                     [](const fs::path& f) { return std::vector<std::string>{(f / "in/none.jpg").string()}; },
                     [i](P& p, W& w, const fs::path&) {
                       w.Multithread = i % 2 == 0;
                       w.Threads = i % 3 == 0 ? 0 : 2;
                       p.Mode = foundation::E_ResizeMode(i % 5);
                       p.Scaler = foundation::E_Filtering(i % 4);
                       p.Policy = foundation::E_ResizePolicy(i % 3);
                       p.Format = foundation::E_PicFormat(i);
                       p.PixelFormat = foundation::E_PixelFormat(i % 11);
                       p.ResUnit = foundation::E_ResUnit(i % 4);
                       p.OverwriteBehavior = foundation::E_OverwriteBehavior(i % 4);
                       p.Action = foundation::E_Action(i % 5);
                       p.Destination += "/run" + std::to_string(i);
                     }});
  return roads;
}

// Each road in English and then in each shipped language: no line is shown in English where
// the language translates it, and the log's English lines are the English run's.
TEST_F(RunLogLanguages, EveryRunLineIsInTheChosenLanguageAndInEnglishForTheLogFile) {
  const std::vector<TRoad> roads = Roads();
  std::map<std::string, std::vector<std::string>> englishRuns;
  for (const TRoad& road : roads) {
    Choose(nullptr);
    englishRuns[road.Name] = Sorted(Run(road).Shown);
  }
  size_t lines = 0, stillEnglish = 0;
  for (const char* language : kLanguages) {
    Choose(language);
    for (const TRoad& road : roads) {
      SCOPED_TRACE(std::string(language) + ": " + road.Name);
      const TRunLines run = Run(road);
      ASSERT_FALSE(run.Shown.empty());
      const std::vector<std::string> english = EnglishLines(run.Shown);
      lines += run.Shown.size();
      stillEnglish += english.size();
      EXPECT_TRUE(english.empty()) << "shown in English:\n" << Joined(english) << "\nall lines:\n" << Joined(run.Shown);
      EXPECT_EQ(Sorted(run.English), englishRuns[road.Name]) << "the log's English texts";
      if (std::string_view(language) == "VPX_Japanese.ini") {
        for (const std::string& line : run.Shown) EXPECT_TRUE(HasJapanese(line)) << line;
      }
    }
  }
  EXPECT_EQ(stillEnglish, 0u) << stillEnglish << " of " << lines << " lines shown in English";
}

// The program run headless (offscreen, closing at the end) in German: the summary it prints
// is German, and its log file holds the run's lines in English, as a run in English writes them.
TEST_F(RunLogLanguages, AHeadlessRunInGermanPrintsGermanAndKeepsItsLogFileInEnglish) {
  if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
  const std::string data = fXdg.AppDataFolder();
  fs::create_directories(data);
  fs::create_directories(fDir.File("in"));
  Copy(fDir.Path(), "in/a.jpg");
  Copy(fDir.Path(), "in/b.jpg");
  ASSERT_TRUE(enginetest::WriteProfile(data + "/vorpex5_profiles.ini", "Web", fDir.File("out"), "%F",
                                       [](TVorpexProfile& p) {
                                         p.Width = 16;
                                         p.Height = 16;
                                         p.OverwriteBehavior = foundation::OW_Overwrite;
                                       }));
  // The run's lines of the log file, from its settings to its summary (the file holds the
  // newest line first), the time stamps and the run's duration left out.
  const auto runLines = [&] {
    std::istringstream file(apptest::ReadText(data + "/Tarnowell.log"));
    std::vector<std::string> lines;
    bool in = false;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t text = line.find('\t', line.find('\t') + 1);
      if (text == std::string::npos) continue;
      line = std::regex_replace(line.substr(text + 1), std::regex(R"(in \d\d:\d\d:\d\d\.$)"), "in T.");
      in = in || line.find(" processed in ") != std::string::npos;
      if (in) lines.push_back(WithoutTaskNumber(line));
      if (line.starts_with("Available threads: ")) break;
    }
    std::ranges::sort(lines);  // a run of several tasks writes in any order
    return lines;
  };
  const auto run = [&](const char* language) {
    if (language)
      foundation::WriteRegString(platform::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "locale_file", language);
    fs::remove(data + "/Tarnowell.log");
    fs::remove_all(fDir.File("out"));
    fs::create_directories(fDir.File("out"));
    enginetest::TDriver driver({fDir.File("in") + "/", "-profile=Web", "-run", "-autoclose"}, {"QT_QPA_PLATFORM=offscreen"},
                               apptest::ProgramPath(), fDir.Path().string());
    enginetest::TDriverRun result;
    result.ExitCode = driver.Finish();
    result.Output = driver.Output();
    return result;
  };
  const enginetest::TDriverRun english = run(nullptr);
  ASSERT_EQ(english.ExitCode, 0) << english.Output;
  ASSERT_TRUE(english.Has("2 images processed in ")) << english.Output;
  const std::vector<std::string> englishLog = runLines();
  ASSERT_GT(englishLog.size(), 40u) << Joined(englishLog);

  const enginetest::TDriverRun german = run("VPX_German.ini");
  ASSERT_EQ(german.ExitCode, 0) << german.Output;
  EXPECT_TRUE(german.Has("2 Bilder verarbeitet in ")) << german.Output;
  EXPECT_FALSE(german.Has("images processed")) << german.Output;
  EXPECT_EQ(runLines(), englishLog);
}

}  // namespace
