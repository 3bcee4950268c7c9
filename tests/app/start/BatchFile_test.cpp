// The exported command line: its switches for the options shown, values that the shell hands
// over untouched, and the script with the list of files beside it.
#include "app/start/BatchFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/start/CommandLine.h"
#include "app/start/CommandLineSwitches.h"
#include "foundation/profiles/VorpexProfile.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
using namespace foundation;

// The words /bin/sh makes of the text, one a line.
std::string ShellWords(const std::string& text) {
  testsupport::ScratchDir dir;
  const std::string script = dir.File("words.sh");
  // The text goes in unquoted, so the shell splits and expands it as it would in the exported
  // script. printf repeats its format for each argument, which puts each resulting word on its own
  // line. The stream is a temporary that closes at the end of this statement, so the file is
  // complete before sh reads it.
  std::ofstream(script) << "printf '%s\\n' " << text << "\n";
  const std::vector<uint8_t> out = imtest::CommandOutput("/bin/sh " + ShellQuote(script));
  return std::string(out.begin(), out.end());
}

// The command line's defaults, the start of a line that names no profile.
TVorpexProfile CommandLineStart() {
  TVorpexProfile start;
  // A fixed size of 1920 x 1080 pixels keeps the starting profile the same on whatever screen the
  // test runs.
  SetCommandLineDefaults(start, {1920, 1080, RU_Pixel});
  return start;
}

// Each case edits a fresh profile and compares the whole text, so the order of the switches, their
// quoting and the blank after "-run" are checked too. A new switch or a changed default has to be
// entered in the expected strings.
TEST(BatchFile, TheCommandLineNamesTheOptionsShown) {
  struct TCase {
    const char* Name;
    // Runs after Program and ListFile are filled in, and changes the options shown and the inputs
    // together.
    std::function<void(TVorpexProfile&, TBatchCommandInputs&)> Edit;
    std::string Expected;
  };
  // The copy switches of an untouched profile, which stand just before the mask or, where there is
  // one, the watermark.
  const std::string meta = "-AdjustPortrait='0' -Exif='1' -XMP='1' -IPTC='1' -ICC='1' ";
  // The switches between the mask and the action when their options are untouched. "-dpi" and
  // "-flip" are absent because they are written only when set; a case that sets one spells the run
  // out instead.
  const std::string effects =
      "-filedate='0' -invert='0' -grayscale='0' -sepia='0' -autoenhance='0' -brightness='0' -contrast='0' "
      "-policy='always' -rotate='0' ";
  const std::vector<TCase> cases = {
      {"a named profile writing JPEGs into a folder",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         p.Format = FM_Jpeg;
         p.Quality = 85;
         // With the original quality not kept, "-quality" is written for the JPEG format; the
         // cases that leave this alone have no such switch.
         p.KeepQuality = false;
         p.FilenameMask = "%F_%N";
         in.ProfileText = "Web";
         in.Destination = "/srv/out";
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='Web' -mode='fit' -filter='lanczos' -format='jpg' "
       "-bitdepth='auto' -quality='85' " +
           meta + "-Mask='%F_%N' " + effects + "-action='copy' -dest='/srv/out' -conflict='ask' -run "},
      {"names with quotes, dollars and blanks",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         // Inside single quotes the shell leaves $HOME alone, but a quote ends the string. It is
         // therefore written as close, escaped quote, reopen: it's becomes 'it'\''s'.
         p.FilenameMask = "it's $HOME %F";
         in.ProfileText = "Bob's \"best\"";
         in.Destination = "out $x";
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='Bob'\\''s \"best\"' -mode='fit' -filter='lanczos' "
       "-format='original' -bitdepth='auto' " +
           meta + "-Mask='it'\\''s $HOME %F' " + effects + "-action='copy' -dest='out $x' -conflict='ask' -run "},
      {"no profile item selected and a percent size",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         // Without a selected profile the line has no "-profile" and gives the size itself through
         // "-w", "-h" and "-unit".
         in.ProfileSelected = false;
         p.ResUnit = RU_Percent;
         p.Width = 50;
         p.Height = 40;
         p.FilenameMask = "%F";
         // Writes "-dest='same'" in place of a folder.
         in.SameAsOriginal = true;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -w='50' -h='40' -unit='percent' -mode='fit' -filter='lanczos' "
       "-format='original' -bitdepth='auto' " +
           meta + "-Mask='%F' " + effects + "-action='copy' -dest='same' -conflict='ask' -run "},
      {"no profile item selected and a size in inches: pixels at the output resolution, whole numbers",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         in.ProfileSelected = false;
         // Inches are held in hundredths: 827 is 8.27 in, and 8.27 x 300 dpi = 2481 pixels; 1169
         // gives 11.69 x 300 = 3507. The line then states pixels, not inches.
         p.ResUnit = RU_Inch;
         p.Width = 827;
         p.Height = 1169;
         p.ChangeDpi = true;
         p.Dpi = 300;
         p.FilenameMask = "%F";
         in.SameAsOriginal = true;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -w='2481' -h='3507' -unit='pixel' -mode='fit' -filter='lanczos' "
       "-format='original' -bitdepth='auto' " +
           meta + "-Mask='%F' -filedate='0' -dpi='300' -invert='0' -grayscale='0' -sepia='0' -autoenhance='0' "
                  "-brightness='0' -contrast='0' -policy='always' -rotate='0' -action='copy' -dest='same' "
                  "-conflict='ask' -run "},
      {"no profile item selected and a size in centimetres at the 96 dpi of an unchanged resolution",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         in.ProfileSelected = false;
         // Centimetres are held in hundredths too: 1000 is 10 cm, and 10 / 2.54 x 96 = 377.95,
         // rounded to 378; 500 gives 188.98, rounded to 189. ChangeDpi stays off, so the profile's
         // own Dpi plays no part.
         p.ResUnit = RU_Centimeter;
         p.Width = 1000;
         p.Height = 500;
         p.FilenameMask = "%F";
         in.SameAsOriginal = true;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -w='378' -h='189' -unit='pixel' -mode='fit' -filter='lanczos' "
       "-format='original' -bitdepth='auto' " +
           meta + "-Mask='%F' " + effects + "-action='copy' -dest='same' -conflict='ask' -run "},
      {"the desktop profile, an image watermark, resizing the originals and the other switches",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         // The profile is named by the fixed word "desktop", whatever ProfileText holds.
         in.DesktopProfile = true;
         p.UseWatermark = true;
         p.WatermarkInfo().ImageFile = "/m/mark.png";
         // The switch takes a percentage: 128 of 255 is 50.2, written as 50.
         p.WatermarkInfo().Alpha = 128;
         p.WatermarkInfo().Position = WP_BottomRight;
         p.WatermarkInfo().OffsetX = 4;
         p.WatermarkInfo().OffsetY = 6;
         p.FilenameMask = "%F";
         // Resizing the originals needs no destination, so the expected line has no "-dest".
         p.Action = AC_Original;
         p.Mode = RM_Crop;
         p.Format = FM_Png;
         p.PixelFormat = PF_8bit;
         p.KeepFileDate = p.Grayscale = p.Sepia = true;
         p.Brightness = -20;
         p.Contrast = 15;
         p.Policy = RP_OnlyReduce;
         p.RotateAngle = -90;
         p.FlipImage = Flip_Vertical;
         p.OverwriteBehavior = OW_Rename;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='desktop' -mode='crop' -filter='lanczos' -format='png' "
       "-bitdepth='8' " +
           meta +
           "-WmFile='/m/mark.png' -WmAlpha='50' -WmPosition='5' -WmSpaceX='4' -WmSpaceY='6' -Mask='%F' "
           "-filedate='1' -invert='0' -grayscale='1' -sepia='1' -autoenhance='0' -brightness='-20' "
           "-contrast='15' -policy='reduce' -rotate='-90' -flip='vertical' -action='original' -conflict='rename' "
           "-run "},
  };
  for (const TCase& c : cases) {
    TVorpexProfile profile;
    TBatchCommandInputs inputs;
    inputs.Program = "/opt/tw/tarnowell";
    // A bare file name, so "-fl" is relative and the script finds its list only when run from its
    // own folder.
    inputs.ListFile = kBatchListName;
    c.Edit(profile, inputs);
    // A named profile as it is stored; without one the command line's defaults.
    const TVorpexProfile start = inputs.ProfileSelected && !inputs.DesktopProfile ? profile
                                 : inputs.ProfileSelected                         ? TVorpexProfile()
                                                                                  : CommandLineStart();
    // For a named profile the start is the edited profile itself, so nothing differs from it. The
    // desktop case starts from a default-constructed profile and the rest from the command line's
    // defaults; there each edit must have a switch, or Uncarried would not be empty.
    const TBatchCommand command = BuildCommandLine(profile, start, inputs);
    EXPECT_EQ(command.Text, c.Expected) << c.Name;
    EXPECT_EQ(command.Uncarried, std::vector<std::string>{}) << c.Name;
  }
}

// Read back by the program's own switch rules from where the script's run starts, the line
// gives every option a switch can express; the options no switch reaches are named.
TEST(BatchFile, WhatNoSwitchCarriesIsNamed) {
  struct TCase {
    const char* Name;
    // One function edits both sides: what the profile has stored and what the window shows over
    // it. The loop below runs it so that each side receives only its own edits.
    std::function<void(TVorpexProfile& stored, TVorpexProfile& shown)> Edit;
    std::vector<std::string> Uncarried;
    bool Named = true;  // a stored profile is selected; else none and the defaults start
  };
  const std::vector<TCase> cases = {
      {"the switches' options changed in a stored profile",
       [](TVorpexProfile&, TVorpexProfile& p) {
         p.RotateAngle = -90;
         p.FlipImage = Flip_Horizontal;
         p.Grayscale = p.InvertColors = p.Sepia = p.AutoEnhance = true;
         p.Brightness = 30;
         p.Contrast = -40;
         p.Policy = RP_OnlyEnlarge;
         p.Mode = RM_Stretch;
         p.Scaler = FI_Cubic;
         p.ChangeDpi = true;
         p.Dpi = 240;
         p.KeepFileDate = true;
         p.OverwriteBehavior = OW_Skip;
         p.Width = 640;
         p.Height = 480;
         p.Format = FM_Bitmap;
         p.PixelFormat = PF_4bit;
         p.Action = AC_Move;
         p.CopyExif = false;
       },
       {}},
      {"effects and a resolution of the stored profile cleared in the window",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         // Clearing is the harder direction: the run starts with these options on, so leaving a
         // switch out would keep them. The line has to turn them off explicitly.
         stored.Grayscale = stored.Sepia = stored.ChangeDpi = true;
         stored.Dpi = 300;
         stored.RotateAngle = 90;
         stored.Brightness = 50;
         p.Grayscale = p.Sepia = p.ChangeDpi = false;
         p.RotateAngle = 0;
         p.Brightness = 0;
       },
       {}},
      {"a size in centimetres changed by whole centimetres",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         // In hundredths this goes from 15 x 10 cm to 20 x 13 cm, both whole numbers that the
         // switches can state.
         stored.ResUnit = p.ResUnit = RU_Centimeter;
         stored.Width = 1500;
         stored.Height = 1000;
         p.Width = 2000;
         p.Height = 1300;
       },
       {}},
      {"a size in centimetres changed by a fraction",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         stored.ResUnit = p.ResUnit = RU_Centimeter;
         stored.Width = p.Width = 1500;
         stored.Height = 1000;
         // 1050 is 10.5 cm. With a named profile the size stays in centimetres, and the half
         // cannot be expressed, so "Size" is reported.
         p.Height = 1050;
       },
       {"Size"}},
      {"options without a switch",
       [](TVorpexProfile&, TVorpexProfile& p) {
         // The names are expected in the export's own order, not the order of these edits: the
         // format leads although the border is set first. The border's switch and its width
         // together give one name.
         p.AddBorder = true;
         p.BorderInfo().Left = 5;
         p.Format = FM_WebP;
         p.FixGamma = true;
         p.ReduceBeforeCrop = true;
         p.SendByEmail = true;
         p.QualityType = QT_Size;
         p.Mode = RM_Center;
         p.PadColor = 0xFF;
       },
       {"Format", "Compression", "Add border (canvas size)", "Background", "Send by email",
        "Reduce before crop (based on short side)", "Improve gamma when resizing"}},
      {"both flips, a text watermark and a PDF page",
       [](TVorpexProfile&, TVorpexProfile& p) {
         // The stored profile has no flip and a switch adds just one, so two cannot be reached and
         // both are named.
         p.FlipImage = Flip_Both;
         p.UseWatermark = true;
         p.WatermarkInfo().Mode = WM_Text;
         p.WatermarkInfo().Text = "(c) me";
         p.Action = AC_Pdf;
         p.PdfPageWidth = 595;
         p.PdfPageHeight = 842;
       },
       {"Integrate watermark", "Page size", "Flip image horizontally", "Flip image vertically"}},
      {"the other flip ticked over the stored profile's",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         // The run already starts with the horizontal flip, so adding the vertical one is enough.
         stored.FlipImage = Flip_Horizontal;
         p.FlipImage = Flip_Both;
       },
       {}},
      {"the stored profile's flip changed for the other",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         // The vertical flip can be added, but no switch takes the stored horizontal one away, so
         // that one is named.
         stored.FlipImage = Flip_Horizontal;
         p.FlipImage = Flip_Vertical;
       },
       {"Flip image horizontally"}},
      {"the stored profile's vertical flip cleared",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         stored.FlipImage = Flip_Vertical;
         p.FlipImage = Flip_None;
       },
       {"Flip image vertically"}},
      {"no profile named: both flips",
       [](TVorpexProfile&, TVorpexProfile& p) { p.FlipImage = Flip_Both; },
       {"Flip image horizontally", "Flip image vertically"},
       false},
      {"a border and a watermark of the stored profile turned off in the window",
       [](TVorpexProfile& stored, TVorpexProfile& p) {
         // Turning these off is reported as well: the script's run starts from the stored profile
         // and would still apply both.
         stored.AddBorder = stored.UseWatermark = true;
         stored.WatermarkInfo().ImageFile = "/m/mark.png";
         p.AddBorder = p.UseWatermark = false;
       },
       {"Integrate watermark", "Add border (canvas size)"}},
      {"no profile named: the defaults' other options written back",
       [](TVorpexProfile&, TVorpexProfile& p) {
         p.ResUnit = RU_Centimeter;
         // 10.5 cm is no obstacle here, unlike in the named case above: without a profile the size
         // is written in pixels, 10.5 / 2.54 x 300 = 1240.
         p.Width = 1050;
         p.Height = 1480;
         p.ChangeDpi = true;
         p.Dpi = 300;
         p.Scaler = FI_Lanczos;
         p.AdjustPortrait = false;
         p.CopyXmp = false;
         p.FilenameMask = "%F";
         p.RotateAngle = 12.25;
       },
       {},
       false},
      {"no profile named: what only a profile holds",
       [](TVorpexProfile&, TVorpexProfile& p) {
         p.Width = p.Height = 800;
         // The size and the PNG format have switches; only the OptiPNG option is left to report.
         p.OptiPng = true;
         p.Format = FM_Png;
       },
       {"OptiPNG"},
       false},
  };
  for (const TCase& c : cases) {
    TVorpexProfile stored;
    // Values unlike a new profile's, so a comparison against the wrong starting profile would show
    // up as extra names.
    stored.Width = stored.Height = 1024;
    stored.FilenameMask = "%F (Web)";
    TVorpexProfile shown;
    TBatchCommandInputs inputs;
    inputs.Program = "tarnowell";
    inputs.ProfileSelected = c.Named;
    inputs.ProfileText = "Web";
    inputs.SameAsOriginal = true;
    const TVorpexProfile defaults = CommandLineStart();
    if (c.Named) {
      // The stored profile's own values, then the window's changes over them.
      TVorpexProfile scratch;
      // The edit runs twice. This first run fills the stored profile and throws the window's half
      // away in scratch. Both are then reset to the stored values, and the second run puts the
      // window's half on top. In the fraction case, shown thus starts at 1500 x 1000 and ends at
      // 1500 x 1050.
      c.Edit(stored, scratch);
      shown.Assign(&stored);
      scratch.Assign(&stored);
      c.Edit(scratch, shown);
    } else {
      // With no profile selected the window's changes lie over the defaults, and the edits to
      // stored go unused.
      shown.Assign(&defaults);
      c.Edit(stored, shown);
    }
    // The second argument must be the profile the script's run will start from, since an option
    // counts as uncarried only relative to it.
    const TBatchCommand command = BuildCommandLine(shown, c.Named ? stored : defaults, inputs);
    EXPECT_EQ(command.Uncarried, c.Uncarried) << c.Name << "\n" << command.Text;
  }
}

TEST(BatchFile, TheShellHandsEveryValueOverAsItWasTyped) {
  TVorpexProfile profile;
  // Unquoted, this would run touch and id and lose its quotes. The end is a backslash and the
  // letter n, not a line break.
  profile.FilenameMask = "%F_%N $(touch x) `id` 'q' \\n";
  TBatchCommandInputs inputs;
  inputs.Program = "/opt/my tools/tarnowell";
  inputs.ProfileText = "It's 100%";
  // Two blanks in a row and a wildcard, which an unquoted word would collapse, split or expand.
  inputs.Destination = "a  b/*";
  const std::string words = ShellWords(BuildCommandLine(profile, profile, inputs).Text);
  EXPECT_NE(words.find("/opt/my tools/tarnowell\n"), std::string::npos) << words;
  EXPECT_NE(words.find("-profile=It's 100%\n"), std::string::npos) << words;
  // "%s" prints the backslash and n as they are; the last \n in the search string is the line end
  // added by printf.
  EXPECT_NE(words.find("-Mask=%F_%N $(touch x) `id` 'q' \\n\n"), std::string::npos) << words;
  EXPECT_NE(words.find("-dest=a  b/*\n"), std::string::npos) << words;
  // Read back by the program's own parser, the switches give the same values.
  std::vector<std::string> params;
  // Each line is one argument again, which holds only because no value here contains a line break.
  for (size_t at = 0, end; (end = words.find('\n', at)) != std::string::npos; at = end + 1)
    params.push_back(words.substr(at, end - at));
  // The first word is the program, which the parser does not expect among its parameters.
  params.erase(params.begin());
  const TCommandLine line(params);
  // Written as "-Mask" and looked up as "mask": the case of the name does not matter.
  EXPECT_EQ(line.Switch("mask"), profile.FilenameMask);
  EXPECT_EQ(line.Switch("profile"), "It's 100%");
}

TEST(BatchFile, TheScriptIsExecutableAndTheListStandsBesideIt) {
  testsupport::ScratchDir dir;
  const std::string script = dir.File("Go.sh");
  // An older script that is private and not executable stands in the way. Rewriting a file keeps
  // its mode, so the export has to set the mode itself as well as replace the content.
  std::ofstream(script) << "old";
  ::chmod(script.c_str(), 0600);
  std::string error;
  std::vector<std::string> leftOut;
  // The list holds one path a line, so the third name would be read back as two paths that do not
  // exist.
  ASSERT_TRUE(
      WriteBatchFiles(script, "'/bin/echo' hi ", {"/p/a.jpg", "/p/b c.jpg", "/p/bad\nname.jpg"}, error, &leftOut))
      << error;
  EXPECT_EQ(leftOut, std::vector<std::string>{"/p/bad\nname.jpg"});  // named for the warning
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  const auto bytes = testsupport::ReadFileBytes(script);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "#!/bin/sh\n'/bin/echo' hi \n");
  const auto list = testsupport::ReadFileBytes(dir.File("Filelist.txt"));
  EXPECT_EQ(std::string(list.begin(), list.end()), "/p/a.jpg\n/p/b c.jpg\n");  // a name with a line break is left out
  // The script is started by its path, so this needs both the execute permission and the
  // "#!/bin/sh" line. The blank after "hi" only separates words and does not reach the output.
  const auto out = imtest::CommandOutput(ShellQuote(script));
  EXPECT_EQ(std::string(out.begin(), out.end()), "hi\n");
  // A folder that does not exist is reported, not taken for success.
  EXPECT_FALSE(WriteBatchFiles(dir.File("none/Go.sh"), "x", {}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
