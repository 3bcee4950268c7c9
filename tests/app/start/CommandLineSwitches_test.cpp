// The option switches applied to a profile through a recording host: their values, the first
// bad value stopping the rest, width and height around the profile choice, and "dest".
#include "app/start/CommandLineSwitches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/profiles/VorpexProfile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
using namespace foundation;

// Applies option switches to a real profile through a host whose callbacks note each request, so a
// test can check both the profile's fields and the order of the host calls. Apply puts a fresh
// profile in place and hands the parsed parameters to ApplyOptionSwitches. SelectProfile and
// NewUnnamedProfile may replace that profile on the way, and P reads whichever one is current
// afterwards. Calls keeps growing across runs, so a test that applies several times clears it
// before comparing.
class Switches : public ::testing::Test {
 protected:
  Switches() {
    fHost.HasOriginalProfile = true;
    fHost.HasDesktopProfile = true;
    fHost.SetDefaultOptions = [this] { Calls.push_back("defaults"); };
    fHost.SelectProfile = [this](const std::string& name) {
      Calls.push_back("select " + name);
      // The one name that fails. The request is recorded, but fProfile is not replaced, so P still
      // reads the profile Apply made.
      if (name == "Missing") return false;
      fProfile = std::make_unique<TVorpexProfile>();
      fProfile->SetDisplayName(name);
      // Lets a test see a size converted for inches: -w=8 ends up as 800.
      if (name == "Inches") fProfile->ResUnit = RU_Inch;
      return true;
    };
    fHost.NewUnnamedProfile = [this] {
      Calls.push_back("unnamed");
      fProfile = std::make_unique<TVorpexProfile>();
    };
    // Looks the profile up on every call, because SelectProfile and NewUnnamedProfile destroy the
    // old object; a reference bound once would dangle.
    fHost.Profile = [this]() -> TVorpexProfile& { return *fProfile; };
    fHost.SetDestination = [this](TDestSwitch choice, const std::string& folder) {
      // The choice is written as its number, and an empty folder still leaves the separating
      // space, hence expected strings such as "dest 0 ".
      Calls.push_back("dest " + std::to_string(int(choice)) + " " + folder);
    };
    fHost.ProgressMinimized = [this] { Calls.push_back("minimized"); };
    fHost.ProgressDetails = [this] { Calls.push_back("details"); };
  }

  // Options never carry over from one run to the next, but Calls and changes to fHost do. A
  // reference taken from P before this call is dangling after it.
  TSwitchOutcome Apply(std::vector<std::string> params) {
    fProfile = std::make_unique<TVorpexProfile>();
    return ApplyOptionSwitches(TCommandLine(std::move(params)), fHost);
  }
  TVorpexProfile& P() { return *fProfile; }

  TSwitchHost fHost;
  std::unique_ptr<TVorpexProfile> fProfile;
  std::vector<std::string> Calls;
};

TEST_F(Switches, EachSwitchSetsItsOption) {
  const auto outcome =
      Apply({"-mode=STRETCH",  "-filter=cubic", "-format=jpeg",     "-quality=85", "-unit=Percent",  "-exif",
             "-xmp=0",         "-iptc=TRUE",    "-icc=1",           "-mask=%F_%N", "-filedate=1",    "-dpi=300",
             "-invert=1",      "-sepia=true",   "-brightness=250",  "-contrast=x", "-policy=reduce", "-rotate=-90.5",
             "-flip=vertical", "-action=zip",   "-conflict=rename", "-minimized",  "-details",       "-WmSpaceX=5"});
  ASSERT_TRUE(outcome.Applied()) << outcome.Name << "=" << outcome.Value;
  EXPECT_EQ(P().Mode, RM_Stretch);
  EXPECT_EQ(P().Scaler, FI_Cubic);
  EXPECT_EQ(P().Format, FM_Jpeg);
  EXPECT_EQ(P().Quality, 85);
  // Giving a quality is expected to settle three fields together: the number, its type, and
  // KeepQuality being off.
  EXPECT_EQ(P().QualityType, QT_Quality);
  EXPECT_FALSE(P().KeepQuality);
  EXPECT_EQ(P().ResUnit, RU_Percent);
  EXPECT_FALSE(P().CopyExif);  // written without "=": off
  EXPECT_FALSE(P().CopyXmp);
  EXPECT_TRUE(P().CopyIptc);
  EXPECT_TRUE(P().CopyIcc);
  EXPECT_EQ(P().FilenameMask, "%F_%N");
  EXPECT_TRUE(P().KeepFileDate);
  EXPECT_TRUE(P().ChangeDpi);
  EXPECT_EQ(P().Dpi, 300);
  EXPECT_TRUE(P().InvertColors);
  EXPECT_TRUE(P().Sepia);
  EXPECT_EQ(P().Brightness, 100);  // the slider's end
  // Unlike -w=12a, which is refused, text that is no number counts as 0 here and the run goes on.
  EXPECT_EQ(P().Contrast, 0);      // not a number
  EXPECT_EQ(P().Policy, RP_OnlyReduce);
  EXPECT_DOUBLE_EQ(P().RotateAngle, -90.5);
  EXPECT_EQ(P().FlipImage, Flip_Vertical);
  EXPECT_EQ(P().Action, AC_Zip);
  EXPECT_EQ(P().OverwriteBehavior, OW_Rename);
  EXPECT_EQ(P().WatermarkInfo().OffsetX, 5);
  // The exact list also shows that without a profile, size or destination switch the host is not
  // asked for defaults, a profile or a folder.
  EXPECT_EQ(Calls, (std::vector<std::string>{"minimized", "details"}));
}

TEST_F(Switches, AValueOutsideItsSetIsInvalidAndStopsTheSwitchesAfterIt) {
  struct TCase {
    std::vector<std::string> Params;
    std::string Name, Value;
  };
  const std::vector<TCase> cases = {
      {{"-mode=foo"}, "mode", "foo"},
      {{"-w=12a"}, "w", "12a"},
      {{"-h=-5"}, "h", "-5"},
      {{"-rotate=abc"}, "rotate", "abc"},  // not turned by -1 degree
      {{"-rotate="}, "rotate", ""},
      {{"-quality=0"}, "quality", "0"},
      {{"-quality=101"}, "quality", "101"},
      {{"-format=Original"}, "format", "Original"},  // the word's letter case counts
      {{"-conflict=Overwrite"}, "conflict", "Overwrite"},
      {{"-bitdepth=16"}, "bitdepth", "16"},
      {{"-WmAlpha=101"}, "WmAlpha", "101"},
      {{"-WmPosition=7"}, "WmPosition", "7"},
      {{"-WmSpaceY=-1"}, "WmSpaceY", "-1"},
      {{"-policy=sometimes"}, "policy", "sometimes"},
      {{"-action=facebook"}, "action", "facebook"},
      {{"-profile=Missing"}, "profile", "Missing"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> params = c.Params;
    // Acts as a marker: had processing gone on after the bad value, OverwriteBehavior would no
    // longer be OW_Prompt. In the -conflict=Overwrite row this is a second occurrence, and only
    // the first one counts, so the bad value is still the one read.
    params.push_back("-conflict=skip");  // the table's last switch
    const auto outcome = Apply(params);
    EXPECT_EQ(outcome.Kind, TSwitchOutcome::TKind::skInvalid) << c.Name;
    EXPECT_EQ(outcome.Name, c.Name);
    EXPECT_EQ(outcome.Value, c.Value);
    EXPECT_EQ(P().OverwriteBehavior, OW_Prompt) << c.Name;  // the later switch was not applied
    EXPECT_DOUBLE_EQ(P().RotateAngle, 0) << c.Name;
  }
}

TEST_F(Switches, EmptyValuesChooseTheirDefaultOrAreIgnored) {
  // Empty is not the same as out of range for these switches: -quality= gives 90 while -quality=0
  // is refused. Rotation differs, as -rotate= is invalid.
  auto outcome = Apply({"-format=", "-bitdepth=", "-conflict=", "-quality=", "-mask="});
  ASSERT_TRUE(outcome.Applied());
  EXPECT_EQ(P().Format, FM_Original);
  EXPECT_EQ(P().PixelFormat, PF_Auto);
  EXPECT_EQ(P().OverwriteBehavior, OW_Prompt);
  EXPECT_EQ(P().Quality, 90);
  EXPECT_EQ(P().FilenameMask, ProfileDefaultMask());
  // A bit depth the format does not offer leaves the choice as it was.
  outcome = Apply({"-format=jpg", "-bitdepth=8"});
  // 8 is a known depth, so it does not make the run invalid as 16 does, even though JPEG cannot
  // use it.
  ASSERT_TRUE(outcome.Applied());
  EXPECT_EQ(P().PixelFormat, PF_Auto);
  outcome = Apply({"-format=png", "-bitdepth=8"});
  EXPECT_EQ(P().PixelFormat, PF_8bit);
  // A DPI that is no number is 96; "Change DPI" is on only within the field's bounds above 1.
  for (const auto& [value, dpi, change] : std::vector<std::tuple<std::string, int, bool>>{
           {"x", 96, true}, {"1", 1, false}, {"1000", 1000, true}, {"5000", 1000, false}}) {
    // Whether the change is on depends on the typed number, not the stored one: 1000 and 5000 are
    // both stored as 1000, but only the first turns it on.
    Apply({"-dpi=" + value});
    EXPECT_EQ(P().Dpi, dpi) << value;
    EXPECT_EQ(P().ChangeDpi, change) << value;
  }
}

TEST_F(Switches, WidthAndHeightWithoutAProfileMakeANewUnnamedOneAfterTheDefaults) {
  auto outcome = Apply({"-run", "-w=800", "-h=600"});
  ASSERT_TRUE(outcome.Applied());
  // The order matters: the defaults are set first and the unnamed profile is made after them, then
  // the sizes go into that profile.
  EXPECT_EQ(Calls, (std::vector<std::string>{"defaults", "unnamed"}));
  EXPECT_EQ(P().Width, 800);
  EXPECT_EQ(P().Height, 600);
  Calls.clear();
  // With a profile its size fields take the values, in hundredths for inches.
  outcome = Apply({"-w=8", "-profile=Inches"});
  ASSERT_TRUE(outcome.Applied());
  // The profile is chosen before the width is stored, although -w stands first on the command
  // line. Otherwise the width would go into the object that SelectProfile replaces, and its unit
  // would not be known. No defaults are requested when a profile is named.
  EXPECT_EQ(Calls, (std::vector<std::string>{"select Inches"}));
  EXPECT_EQ(P().Width, 800);
  EXPECT_EQ(P().Height, 0);
  Calls.clear();
  // "original" and an empty value choose the special profile; other letter cases a named one.
  for (const auto& [value, selected] :
       std::vector<std::pair<std::string, std::string>>{{"original", kOriginalProfileName},
                                                        {"", kOriginalProfileName},
                                                        {"desktop", kDesktopProfileName},
                                                        {"Desktop", "Desktop"}}) {
    Calls.clear();
    ASSERT_TRUE(Apply({"-profile=" + value}).Applied());
    EXPECT_EQ(Calls, std::vector<std::string>{"select " + selected}) << value;
  }
  // Without the special profile, "original" is passed on as an ordinary profile name.
  fHost.HasOriginalProfile = false;
  Calls.clear();
  EXPECT_TRUE(Apply({"-profile=original"}).Applied());
  EXPECT_EQ(Calls, std::vector<std::string>{"select original"});
}

TEST_F(Switches, TheDestinationMustExistUnlessForcedAndMoveGetsThePlainMask) {
  testsupport::ScratchDir dir;
  // The folder must not exist yet, since the first run below relies on its absence.
  const std::string folder = dir.File("out");
  ASSERT_TRUE(Apply({"-dest=" + folder}).Kind == TSwitchOutcome::TKind::skInvalid);
  EXPECT_TRUE(Calls.empty());
  ASSERT_TRUE(Apply({"-dest=" + folder, "-forcedest"}).Applied());
  EXPECT_EQ(Calls, std::vector<std::string>{"dest 2 " + folder});
  Calls.clear();
  ASSERT_TRUE(Apply({"-dest=same", "-action=move"}).Applied());
  EXPECT_EQ(Calls, std::vector<std::string>{"dest 0 "});
  // Moving without a -mask sets the mask to "%F"; the next run shows that a given mask wins.
  EXPECT_EQ(P().FilenameMask, "%F");
  ASSERT_TRUE(Apply({"-action=move", "-mask=%F_x"}).Applied());
  EXPECT_EQ(P().FilenameMask, "%F_x");
  Calls.clear();
  ASSERT_TRUE(Apply({"-dest=Desktop"}).Kind == TSwitchOutcome::TKind::skInvalid);  // a folder of that name
  ASSERT_TRUE(Apply({"-dest=desktop"}).Applied());
  // A single entry also proves that the refused "Desktop" run before it never reached
  // SetDestination.
  EXPECT_EQ(Calls, std::vector<std::string>{"dest 1 "});
}

// A ZIP or PDF run's destination: a folder takes the usual name inside it, a path ending as
// the action's file is that file (its folder must be there, unless forced).
TEST_F(Switches, AZipOrPdfDestinationIsAFolderWithTheUsualNameOrTheFileItself) {
  testsupport::ScratchDir dir;
  const std::string folder = dir.File("out");
  std::filesystem::create_directories(folder);
  // The file's ending decides, in any letter case. With -action=zip, "run.pdf" is not the action's
  // file, so the whole path is taken as a folder, which does not exist and is refused. Forcing
  // skips the existence check but not the naming: "missing" still gets "Resized Images.zip" added.
  // A copy run keeps the folder as given.
  const struct {
    std::vector<std::string> Params;
    std::string Expected;  // the call, or "" for a refused value
  } cases[] = {
      {{"-dest=" + folder, "-action=zip"}, "dest 2 " + folder + "/Resized Images.zip"},
      {{"-dest=" + folder, "-action=pdf"}, "dest 2 " + folder + "/Output.pdf"},
      {{"-dest=" + folder + "/run.zip", "-action=zip"}, "dest 2 " + folder + "/run.zip"},
      {{"-dest=" + folder + "/Book.PDF", "-action=pdf"}, "dest 2 " + folder + "/Book.PDF"},
      {{"-dest=" + folder + "/run.pdf", "-action=zip"}, ""},
      {{"-dest=" + dir.File("missing/run.zip"), "-action=zip"}, ""},
      {{"-dest=" + dir.File("missing/run.zip"), "-action=zip", "-ForceDest"}, "dest 2 " + dir.File("missing/run.zip")},
      {{"-dest=" + dir.File("missing"), "-action=zip", "-ForceDest"},
       "dest 2 " + dir.File("missing") + "/Resized Images.zip"},
      {{"-dest=" + folder, "-action=copy"}, "dest 2 " + folder},
  };
  for (const auto& c : cases) {
    // Reads the second parameter, so each row needs at least two.
    SCOPED_TRACE(c.Params.front() + " " + c.Params[1]);
    Calls.clear();
    const TSwitchOutcome outcome = Apply(c.Params);
    if (c.Expected.empty()) {
      EXPECT_EQ(outcome.Kind, TSwitchOutcome::TKind::skInvalid);
      // A refused value must be caught before the host hears of any destination.
      EXPECT_TRUE(Calls.empty());
    } else {
      EXPECT_TRUE(outcome.Applied());
      EXPECT_EQ(Calls, std::vector<std::string>{c.Expected});
    }
  }
}

TEST_F(Switches, AnImageWatermarkNeedsItsFile) {
  testsupport::ScratchDir dir;
  const std::string mark = dir.File("mark.png");
  auto outcome = Apply({"-WmFile=" + mark, "-WmAlpha=50"});
  EXPECT_EQ(outcome.Kind, TSwitchOutcome::TKind::skWatermarkMissing);
  EXPECT_EQ(outcome.Value, mark);
  EXPECT_FALSE(P().UseWatermark);
  // The content is no image, so the switch can only be checking that the file is there. The
  // temporary stream closes at the end of this statement, before Apply looks.
  std::ofstream(mark) << "x";
  outcome = Apply({"-WmFile=" + mark, "-WmAlpha=50", "-WmPosition=0"});
  ASSERT_TRUE(outcome.Applied());
  EXPECT_TRUE(P().UseWatermark);
  EXPECT_EQ(P().WatermarkInfo().Mode, WM_Image);
  EXPECT_EQ(P().WatermarkInfo().ImageFile, mark);
  // The switch takes a percentage. On a scale to 255, 50 percent is 127.5, so 128 rules out plain
  // truncation.
  EXPECT_EQ(P().WatermarkInfo().Alpha, 128);
  EXPECT_EQ(P().WatermarkInfo().Position, WP_TopLeft);
}

}  // namespace
