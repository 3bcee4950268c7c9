// Output names and folders: the mask's tags in their order, numbering and Exif dates, values
// made safe (separators, control characters, dots, length), folders compared by components,
// mirrored sub-folders, relative output folders, and names that would leave their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "engine/DateTimeFormat.h"
#include "engine/Encoding.h"
#include "engine/ImageItem.h"
#include "engine/MaskTags.h"
#include "engine/OutputNames.h"
#include "engine/PathParts.h"
#include "foundation/log/DebugTrace.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine;
using namespace enginetest;
using namespace foundation;
namespace fs = std::filesystem;

class OutputNames : public ::testing::Test {
 protected:
  void SetUp() override {
    run = MakeRun({Src() + "/Holiday/Beach.PNG"});
    run->Settings.OutputPath = Out();
    run->ProfileCopy->SetDisplayName("Web");
  }
  std::string Src() const { return dir.File("src"); }
  std::string Out() const { return dir.File("out"); }

  // The item named by the mask for the source (prepared as a run prepares it); its
  // OutputFilename is empty when the file was dropped.
  std::unique_ptr<TImageItem> Named(const std::string& mask, const std::string& source = "",
                                    const std::function<void(TImageItem&)>& edit = {}) {
    run->ProfileCopy->FilenameMask = mask;
    auto& files = run->Settings.Files;
    if (!source.empty() && std::ranges::find(files, source) == files.end()) files = {source};
    PrepareOriginalRoot(*rig.worker, *run);
    PrepareOutputNames(*rig.worker, *run);
    auto item = std::make_unique<TImageItem>(*run);
    const fs::path path(source.empty() ? files.front() : source);
    item->Filename = path.string();
    item->SourceFolder = path.parent_path().string() + "/";
    item->SourceBaseName = path.stem().string();
    const std::string extension = path.extension().string();
    item->SourceExtension = extension.empty() ? extension : extension.substr(1);
    item->FileNum = run->NumberStartValue + 1;
    if (edit) edit(*item);
    if (!BuildOutputName(*rig.worker, *item)) item->OutputFilename.clear();
    return item;
  }
  std::string Name(const std::string& mask, const std::string& source = "",
                   const std::function<void(TImageItem&)>& edit = {}) {
    return Named(mask, source, edit)->OutputFilename;
  }

  TWorkerRig rig;
  testsupport::ScratchDir dir;
  std::shared_ptr<TRunState> run;
};

TEST_F(OutputNames, TagsAreReplacedInTheirOrderAndTheSourcesExtensionFollows) {
  struct TCase {
    const char* Mask;
    const char* Expected;
  };
  const TCase cases[] = {
      {"%F (Copy)", "Beach (Copy).PNG"},
      {"%dir-%f", "Holiday-Beach.PNG"},  // "%dir" before "%d"
      {"%e_%p_%f", "PNG_Web_Beach.PNG"},
      {"Image_%NN=7", "Image_08.PNG"},   // the second file of a run numbered from 7
      {"Image_%N", "Image_2.PNG"},
      {"%x-camera_%f", "!NA_Beach.PNG"},  // no Exif
      {"%x-date[yyyy] %f", "!NA Beach.PNG"},
      {"web\\%f", "web/Beach.PNG"},        // a backslash separates folders
  };
  for (const TCase& c : cases) EXPECT_EQ(Name(c.Mask), Out() + "/" + c.Expected) << c.Mask;
}

TEST_F(OutputNames, ExifValuesAreMadeSafeAndDatesFormatted) {
  const auto exif = [](const std::string& model) {
    return [model](TImageItem& item) {
      item.Exif.SetTagText(platform::etModel, model);
      item.Exif.SetTagText(platform::etDateTimeOriginal, "2021:03:05 10:11:12");
    };
  };
  const std::string jpeg = Src() + "/a.jpg";
  EXPECT_EQ(Name("%x-date[yyyy-mm-dd] %f", jpeg, exif("X")), Out() + "/2021-03-05 a.jpg");
  EXPECT_EQ(Name("%x-date[hh:nn]_%f", jpeg, exif("X")), Out() + "/10_11_a.jpg");
  EXPECT_EQ(Name("%x-date", jpeg, exif("X")), Out() + "/2021-03-05 10_11_12.jpg");
  EXPECT_EQ(Name("%x-camera_%f", jpeg, exif("Cam/Era")), Out() + "/Cam_Era_a.jpg");
  // A model that would climb out of the output folder stays a plain name inside it.
  EXPECT_EQ(Name("%x-camera\\%f", jpeg, exif("../../evil")), Out() + "/.._.._evil/a.jpg");
  EXPECT_EQ(Name("%x-camera\\%f", jpeg, exif("..")), Out() + "/_/a.jpg");
  EXPECT_EQ(Name("%x-camera\\%f", jpeg, exif(" . ")), Out() + "/_/a.jpg");
  EXPECT_FALSE(fs::exists(dir.Path() / "evil"));
}

TEST_F(OutputNames, SafeValuesLoseControlCharactersAndSeparators) {
  EXPECT_EQ(SafeMaskValue(std::string("a\x01\tb\0c", 6)), "abc");
  EXPECT_EQ(SafeMaskValue("a/b\\c:d*e?f\"g|h<i>j"), "a_b_c_d_e_f_g_hij");
  EXPECT_EQ(SafeMaskValue("..."), "_");
  EXPECT_EQ(SafeMaskValue(""), "");
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";  // 200 bytes of two-byte letters
  EXPECT_EQ(SafeMaskValue("x" + accents), "x" + accents) << "values keep their length";
  EXPECT_EQ(ReplaceMaskTag("%F-%f", "%f", "", "!NA"), "!NA-!NA");
  EXPECT_EQ(ReplaceMaskTag("%F-%f", "%f", ""), "-");
}

// "~" and the eight hex digits that a shortened name carries: the FNV-1a hash of its whole text.
std::string HashMark(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ uint8_t(c)) * 16777619u;
  char text[10];
  std::snprintf(text, sizeof text, "~%08x", hash);
  return text;
}

// Names keep their length up to the file system's 255 bytes per component; a longer
// component is cut at a letter boundary and marked with a hash of its whole text, the file
// name keeping its extension.
TEST_F(OutputNames, LongNamesSurviveWholeAndAreCutOnlyAtTheFileSystemsLimit) {
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "\xD0\x96";  // 70 two-byte letters
  std::string cut300;                                 // 1 + 2 x 150 bytes: too long by 46 bytes
  for (int i = 0; i < 150; ++i) cut300 += "\xD0\x96";
  const std::string latin129(129, 'a');
  const struct {
    std::string Base, Mask, Expected;
  } cases[] = {
      {latin129, "%f", latin129 + ".jpg"},
      {cyrillic, "%f", cyrillic + ".jpg"},
      {std::string(120, 'b') + "-one", "%f", std::string(120, 'b') + "-one.jpg"},  // differ after byte 120
      {std::string(120, 'b') + "-two", "%f", std::string(120, 'b') + "-two.jpg"},
      // 1 + 240 bytes, "~" and eight hex digits of the whole name's hash, ".jpg"
      {"x" + cut300, "%f", "x" + cut300.substr(0, 240) + HashMark("x" + cut300 + ".jpg") + ".jpg"},
      {"x" + cut300, "%f\\%f",
       "x" + cut300.substr(0, 244) + HashMark("x" + cut300) + "/x" + cut300.substr(0, 240) +
           HashMark("x" + cut300 + ".jpg") + ".jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask + " " + std::to_string(c.Base.size()));
    const std::string name = Name(c.Mask, Src() + "/" + c.Base + ".jpg");
    EXPECT_EQ(name, Out() + "/" + c.Expected);
    for (const std::string& part : PathComponents(name)) EXPECT_LE(part.size(), kNameComponentMax);
  }
  // The output format's extension is fitted too.
  EXPECT_EQ(FitNameComponents("/o/" + std::string(253, 'c') + ".jpg"),
            "/o/" + std::string(242, 'c') + HashMark(std::string(253, 'c') + ".jpg") + ".jpg");
}

// With "as original" output a source without an extension gets none: no trailing dot.
TEST_F(OutputNames, AnOriginalFormatNameOfASourceWithoutExtensionHasNoTrailingDot) {
  const struct {
    const char* Source;
    const char* Expected;
  } cases[] = {{"/Holiday/Beach", "/Beach (Copy)"}, {"/Holiday/Beach.jpg", "/Beach (Copy).jpg"}};
  for (const auto& c : cases) {
    const auto item = Named("%F (Copy)", Src() + c.Source);
    item->SrcFormat = sfJPEG;
    EXPECT_EQ(GetOutputFormat(*rig.worker, *item), FM_Jpeg);
    EXPECT_EQ(item->OutputFilename, Out() + c.Expected);
  }
}

TEST_F(OutputNames, NumberAndDateTagsAreFoundAsWritten) {
  const auto number = FindNumberTag("x_%nnN=0042_%NN");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->Mask, "%nnN=0042");
  EXPECT_EQ(number->Digits, 3);
  EXPECT_EQ(number->StartValue, 42);
  EXPECT_EQ(FindNumberTag("%NN=99999999999")->StartValue, 1);
  EXPECT_FALSE(FindNumberTag("%f_%x"));
  const auto date = FindDateTag("%X-DATE[yy] and %x-date[mm]");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->Mask, "%X-DATE[yy]");
  EXPECT_EQ(date->Format, "yy");
  EXPECT_TRUE(FindNumberTag("\xff\xfe%N"));  // invalid UTF-8 before the tag neither hides it nor fails
}

TEST(DateTimeFormat, LettersQuotesAndTheTwelveHourClock) {
  const TDateTimeParts pm{2021, 3, 5, 14, 7, 9, 45};
  struct TCase {
    const char* Format;
    const char* Expected;
  };
  const TCase cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2021-03-05 14:07:09"},
      {"d/m/yy", "5/3/21"},
      {"ddd dddd mmm mmmm", "Fri Friday Mar March"},
      {"hh:mm", "14:07"},  // "m" right after an hour means minutes
      {"h:nn am/pm", "2:07 pm"},
      {"H A/P", "2 P"},
      {"'yyyy' \"mm\" zzz", "yyyy mm 045"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatDateTime(c.Format, pm), c.Expected) << c.Format;
  EXPECT_EQ(FormatDateTime("yyyy", TDateTimeParts{2021, 2, 30, 0, 0, 0, 0}), "");
  EXPECT_EQ(FormatDateTime("yyyy", TDateTimeParts{}), "");
}

TEST_F(OutputNames, TheCommonRootIsComparedByWholeFolders) {
  struct TCase {
    std::vector<const char*> Folders;
    const char* Root;
  };
  const TCase cases[] = {
      {{"/p/Photos", "/p/Photos2"}, "/p"},
      {{"/p/Photos/2019", "/p/Photos"}, "/p/Photos"},
      {{"/p/Photos/", "/p/Photos/2020/"}, "/p/Photos"},
      {{"/a/x", "/b/x"}, "/"},
  };
  for (const TCase& c : cases) {
    std::string root;
    for (const char* folder : c.Folders) UpdateOriginalRoot(root, folder);
    EXPECT_EQ(root, c.Root) << c.Folders[0] << " " << c.Folders[1];
  }
}

TEST_F(OutputNames, FoldersAreMirroredBelowTheRootAndRelativeOutputFoldersSitBelowTheSource) {
  run->Settings.RecreateFolderStruct = true;
  run->Settings.Files = {Src() + "/Photos/2019/x.jpg", Src() + "/Photos2/y.jpg", Src() + "/Photos/z.jpg"};
  PrepareOriginalRoot(*rig.worker, *run);
  EXPECT_EQ(run->OriginalRoot, Src());
  EXPECT_EQ(Name("%f", Src() + "/Photos/2019/x.jpg"), Out() + "/Photos/2019/x.jpg");

  run->Settings.RecreateFolderStruct = false;
  run->Settings.OutputPath = "Resized";
  EXPECT_EQ(Name("%f", Src() + "/a/x.jpg"), Src() + "/a/Resized/x.jpg");
  EXPECT_TRUE(fs::is_directory(Src() + "/a/Resized"));
}

TEST_F(OutputNames, ANameLeavingItsFolderDropsTheFileAsOneErrorAndMakesNoFolder) {
  for (const char* mask : {"../%f", "sub/../../%f", "..\\%f"}) {
    const int32_t errors = run->ErrorCount;
    EXPECT_EQ(Name(mask), "") << mask;
    EXPECT_EQ(run->ErrorCount, errors + 1) << mask;
    EXPECT_EQ(run->ProcessCount, 0);
  }
  EXPECT_TRUE(rig.Logged("Error processing \"" + Src() + "/Holiday/Beach.PNG\" (mask): "));
  EXPECT_FALSE(fs::exists(Out()));
  EXPECT_FALSE(fs::exists(dir.Path() / "Beach.PNG"));
}

// A naming error goes to the debug trace as well as to the log, as every "Error processing"
// line does.
TEST_F(OutputNames, NamingErrorsAreTracedAsWellAsLogged) {
  const bool traceWas = foundation::DebugInfo;
  foundation::DebugInfo = true;
  testing::internal::CaptureStderr();
  const std::string name = Name("../%f");
  const std::string trace = testing::internal::GetCapturedStderr();
  foundation::DebugInfo = traceWas;
  EXPECT_EQ(name, "");
  const std::string line = "Error processing \"" + Src() + "/Holiday/Beach.PNG\" (mask): ";
  EXPECT_NE(trace.find(line), std::string::npos) << trace;
  EXPECT_TRUE(rig.Logged(line));
}

// A naming group that raises is reported with its label and the groups after it still
// apply; the name leaving its folder (above) is what drops a file.
TEST_F(OutputNames, AFailingGroupIsReportedAndNamingGoesOn) {
  const auto item = Named("%x-date[yyyy] %f", Src() + "/Holiday/Beach.jpg");
  const TNamingGroup failingDate{" (m2)", [](std::string, const TImageItem&) -> std::string {
                                   throw std::runtime_error("bad date");
                                 }};
  const TNamingGroup groups[] = {kNamingGroups[0], kNamingGroups[1], failingDate, kNamingGroups[3]};
  std::vector<std::string> failed;
  const std::string name = ApplyNamingGroups({}, *item, groups, [&](std::string_view label, const std::string& message) {
    failed.push_back(std::string(label) + ": " + message);
  });
  EXPECT_EQ(name, "!NA[yyyy] Beach.jpg");  // group 3 still replaced "%x-date"
  EXPECT_EQ(failed, std::vector<std::string>{" (m2): bad date"});
  EXPECT_EQ(run->ErrorCount, 0);
}

}  // namespace
