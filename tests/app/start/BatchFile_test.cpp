// The exported command line: its switches for the options shown, values that the shell hands
// over untouched, and the script with the list of files beside it.
#include "app/start/BatchFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/start/CommandLine.h"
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
  std::ofstream(script) << "printf '%s\\n' " << text << "\n";
  const std::vector<uint8_t> out = imtest::CommandOutput("/bin/sh " + ShellQuote(script));
  return std::string(out.begin(), out.end());
}

TEST(BatchFile, TheCommandLineNamesTheOptionsShown) {
  struct TCase {
    const char* Name;
    std::function<void(TVorpexProfile&, TBatchCommandInputs&)> Edit;
    std::string Expected;
  };
  const std::string tail = "-AdjustPortrait='0' -Exif='1' -XMP='1' -IPTC='1' -ICC='1' ";
  const std::vector<TCase> cases = {
      {"a named profile writing JPEGs into a folder",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         p.Format = FM_Jpeg;
         p.Quality = 85;
         p.KeepQuality = false;
         p.FilenameMask = "%F_%N";
         in.ProfileText = "Web";
         in.Destination = "/srv/out";
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='Web' -filter='lanczos' -format='jpg' -quality='85' " + tail +
           "-Mask='%F_%N' -action='copy' -dest='/srv/out' -run "},
      {"names with quotes, dollars and blanks",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         p.FilenameMask = "it's $HOME %F";
         in.ProfileText = "Bob's \"best\"";
         in.Destination = "out $x";
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='Bob'\\''s \"best\"' -filter='lanczos' -format='original' " +
           tail + "-Mask='it'\\''s $HOME %F' -action='copy' -dest='out $x' -run "},
      {"no profile item selected and a percent size",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         in.ProfileSelected = false;
         p.ResUnit = RU_Percent;
         p.Width = 50;
         p.Height = 40;
         p.FilenameMask = "%F";
         in.SameAsOriginal = true;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='' -w='50' -h='40' -unit='percent' -filter='lanczos' "
       "-format='original' " +
           tail + "-Mask='%F' -action='copy' -dest='same' -run "},
      {"no profile item selected and a size in inches: pixels at the output resolution, whole numbers",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         in.ProfileSelected = false;
         p.ResUnit = RU_Inch;
         p.Width = 827;
         p.Height = 1169;
         p.ChangeDpi = true;
         p.Dpi = 300;
         p.FilenameMask = "%F";
         in.SameAsOriginal = true;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='' -w='2481' -h='3507' -unit='pixel' -filter='lanczos' "
       "-format='original' " +
           tail + "-Mask='%F' -action='copy' -dest='same' -run "},
      {"no profile item selected and a size in centimetres at the 96 dpi of an unchanged resolution",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         in.ProfileSelected = false;
         p.ResUnit = RU_Centimeter;
         p.Width = 1000;
         p.Height = 500;
         p.FilenameMask = "%F";
         in.SameAsOriginal = true;
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='' -w='378' -h='189' -unit='pixel' -filter='lanczos' "
       "-format='original' " +
           tail + "-Mask='%F' -action='copy' -dest='same' -run "},
      {"the desktop profile, an image watermark and resizing the originals",
       [](TVorpexProfile& p, TBatchCommandInputs& in) {
         in.DesktopProfile = true;
         p.UseWatermark = true;
         p.WatermarkInfo().ImageFile = "/m/mark.png";
         p.WatermarkInfo().Alpha = 128;
         p.WatermarkInfo().Position = WP_BottomRight;
         p.WatermarkInfo().OffsetX = 4;
         p.WatermarkInfo().OffsetY = 6;
         p.FilenameMask = "%F";
         p.Action = AC_Original;
         p.Format = FM_WebP;  // beyond the first six: not named
       },
       "'/opt/tw/tarnowell' -fl='Filelist.txt' -profile='desktop' -filter='lanczos' " + tail +
           "-WmFile='/m/mark.png' -WmAlpha='50' -WmPosition='5' -WmSpaceX='4' -WmSpaceY='6' -Mask='%F' "
           "-action='original' -run "},
  };
  for (const TCase& c : cases) {
    TVorpexProfile profile;
    TBatchCommandInputs inputs;
    inputs.Program = "/opt/tw/tarnowell";
    inputs.ListFile = kBatchListName;
    c.Edit(profile, inputs);
    EXPECT_EQ(BuildCommandLine(profile, inputs), c.Expected) << c.Name;
  }
}

TEST(BatchFile, TheShellHandsEveryValueOverAsItWasTyped) {
  TVorpexProfile profile;
  profile.FilenameMask = "%F_%N $(touch x) `id` 'q' \\n";
  TBatchCommandInputs inputs;
  inputs.Program = "/opt/my tools/tarnowell";
  inputs.ProfileText = "It's 100%";
  inputs.Destination = "a  b/*";
  const std::string words = ShellWords(BuildCommandLine(profile, inputs));
  EXPECT_NE(words.find("/opt/my tools/tarnowell\n"), std::string::npos) << words;
  EXPECT_NE(words.find("-profile=It's 100%\n"), std::string::npos) << words;
  EXPECT_NE(words.find("-Mask=%F_%N $(touch x) `id` 'q' \\n\n"), std::string::npos) << words;
  EXPECT_NE(words.find("-dest=a  b/*\n"), std::string::npos) << words;
  // Read back by the program's own parser, the switches give the same values.
  std::vector<std::string> params;
  for (size_t at = 0, end; (end = words.find('\n', at)) != std::string::npos; at = end + 1)
    params.push_back(words.substr(at, end - at));
  params.erase(params.begin());
  const TCommandLine line(params);
  EXPECT_EQ(line.Switch("mask"), profile.FilenameMask);
  EXPECT_EQ(line.Switch("profile"), "It's 100%");
}

TEST(BatchFile, TheScriptIsExecutableAndTheListStandsBesideIt) {
  testsupport::ScratchDir dir;
  const std::string script = dir.File("Go.sh");
  std::ofstream(script) << "old";
  ::chmod(script.c_str(), 0600);
  std::string error;
  std::vector<std::string> leftOut;
  ASSERT_TRUE(
      WriteBatchFiles(script, "'/bin/echo' hi ", {"/p/a.jpg", "/p/b c.jpg", "/p/bad\nname.jpg"}, error, &leftOut))
      << error;
  EXPECT_EQ(leftOut, std::vector<std::string>{"/p/bad\nname.jpg"});  // named for the warning
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  const auto bytes = testsupport::ReadFileBytes(script);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "#!/bin/sh\n'/bin/echo' hi \n");
  const auto list = testsupport::ReadFileBytes(dir.File("Filelist.txt"));
  EXPECT_EQ(std::string(list.begin(), list.end()), "/p/a.jpg\n/p/b c.jpg\n");  // a name with a line break is left out
  const auto out = imtest::CommandOutput(ShellQuote(script));
  EXPECT_EQ(std::string(out.begin(), out.end()), "hi\n");
  // A folder that does not exist is reported, not taken for success.
  EXPECT_FALSE(WriteBatchFiles(dir.File("none/Go.sh"), "x", {}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
