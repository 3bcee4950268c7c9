// PCX and Targa outputs of whole runs from a 16-bit grey and an RGBA source,
// read back by identify; palette pictures of few colours in Targa, PCX and PNG
// outputs, read back by ImageMagick and netpbm; and PCX, DCX and Targa sources read by the program's
// own readers (system decoders off) into JPEG outputs.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/engine/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

class PcxTgaOutputs : public TDriverTest {
 protected:
  PcxTgaOutputs() : TDriverTest("%f_%p") {}  // the source name and the profile name

  std::string Identify(const std::string& format, const std::string& file) {
    const auto out = imtest::CommandOutput("/usr/bin/identify -format '" + format + "' " + Quote(file) + " 2>&1");
    return std::string(out.begin(), out.end());
  }
};

TEST_F(PcxTgaOutputs, GreyAndRgbaSourcesBecomeRealPcxAndTargaFiles) {
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:white-black -colorspace gray -depth 16 " +
                              Quote(dir.File("in/grey16.png"))));
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:lime-navy -alpha set -channel A -fx 'i/w' +channel -depth 8 " +
                              Quote(dir.File("in/clear.png"))));
  AddProfile("Pcx", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Pcx; });
  AddProfile("Tga", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Targa; });
  for (const char* profile : {"Pcx", "Tga"}) {
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", profile, In()});
    EXPECT_TRUE(r.MissingStep().empty()) << r.Output;
    EXPECT_EQ(r.ExitCode, 0) << profile << r.Output;
    EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
  }
  for (const char* source : {"grey16", "clear"})
    for (const char* output : {"_Pcx.pcx", "_Tga.tga"}) {
      const std::string file = dir.File(std::string("out/") + source + output);
      SCOPED_TRACE(file);
      ASSERT_TRUE(fs::exists(file));
      EXPECT_EQ(Identify("%w %h", file), "64 48");  // fitted into 64 x 64
    }
  // The grey source keeps its gradient: the top row light, the bottom row dark.
  const std::string greyPcx = dir.File("out/grey16_Pcx.pcx");
  EXPECT_GT(std::stoi(Identify("%[fx:int(255*p{10,1}.r)]", greyPcx)), 200);
  EXPECT_LT(std::stoi(Identify("%[fx:int(255*p{10,46}.r)]", greyPcx)), 50);
}

// Palette pictures of few colours keep their colours and their transparency in every output
// that can carry them, as other readers see them: a 2-bit palette as Targa, two colours that
// are not black and white as PCX (other readers take a 1-bit PCX as black and white), a
// 1-bit grey picture with a transparent grey level as PNG, and a 4-bit palette of muted
// colours as JPEG 2000 (8 bits a sample whatever the source's depth).
TEST_F(PcxTgaOutputs, FewColourPalettePicturesKeepTheirColoursAndTransparency) {
  if (!fs::exists("/usr/bin/pnmtopng") || !fs::exists("/usr/bin/pcxtoppm") || !fs::exists("/usr/bin/tgatoppm"))
    TW_SKIP_MISSING("netpbm missing");
  const auto shell = [](const std::string& command) { return std::system(command.c_str()) == 0; };
  ASSERT_TRUE(imtest::Convert("-size 32x24 xc:red -fill yellow -draw 'rectangle 16,0 31,23' -fill blue "
                              "-draw 'rectangle 0,12 7,23' -define png:bit-depth=2 -define png:color-type=3 " +
                              Quote(dir.File("in/four.png"))));
  ASSERT_TRUE(imtest::Convert("-size 32x24 xc:red -fill blue -draw 'rectangle 16,0 31,23' -depth 8 " +
                              Quote(dir.File("redblue.ppm"))));
  ASSERT_TRUE(shell("/usr/bin/pnmtopng " + Quote(dir.File("redblue.ppm")) + " > " + Quote(dir.File("in/redblue.png"))));
  ASSERT_TRUE(imtest::Convert("-size 32x24 xc:'rgb(200,120,40)' -fill 'rgb(90,160,210)' -draw 'rectangle 16,0 31,23' "
                              "-fill 'rgb(30,70,50)' -draw 'rectangle 0,12 7,23' -define png:bit-depth=4 "
                              "-define png:color-type=3 " +
                              Quote(dir.File("in/muted.png"))));
  ASSERT_TRUE(imtest::Convert("-size 32x24 xc:white -fill black -draw 'rectangle 0,0 15,11' " +
                              Quote(dir.File("clear.pbm"))));
  ASSERT_TRUE(shell("/usr/bin/pnmtopng -transparent white " + Quote(dir.File("clear.pbm")) + " > " +
                    Quote(dir.File("in/clear1.png"))));
  // The sources are what they claim: depth and colour type of each PNG header.
  const auto head = [&](const char* name) {
    const auto b = testsupport::ReadFileBytes(dir.File(std::string("in/") + name));
    return b.size() > 25 ? std::to_string(b[24]) + "," + std::to_string(b[25]) : std::string();
  };
  ASSERT_EQ(head("four.png"), "2,3");
  ASSERT_EQ(head("redblue.png"), "1,3");
  ASSERT_EQ(head("clear1.png"), "1,0");
  ASSERT_EQ(head("muted.png"), "4,3");
  const auto edit = [](foundation::E_PicFormat format) {
    return [format](foundation::TVorpexProfile& p) {
      p.Format = format;
      p.Policy = foundation::RP_OnlyReduce;  // no pixel is resampled
    };
  };
  AddProfile("Tga", edit(foundation::FM_Targa));
  AddProfile("Pcx", edit(foundation::FM_Pcx));
  AddProfile("Png", edit(foundation::FM_Png));
  AddProfile("J2k", edit(foundation::FM_Jpeg2000));
  for (const char* profile : {"Tga", "Pcx", "Png", "J2k"}) {
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", profile, In()});
    EXPECT_EQ(r.ExitCode, 0) << profile << r.Output;
  }
  const auto rgba = [&](const std::string& file) { return imtest::DecodeRGBA(dir.File(file)); };
  const auto netpbm = [&](const std::string& tool, const std::string& file) {
    return imtest::CommandOutput(tool + " " + Quote(dir.File(file)) + " 2>/dev/null | /usr/bin/convert ppm:- -depth 8 rgba:-");
  };
  for (const char* source : {"four", "redblue", "muted"})
    for (const char* output : {"_Tga.tga", "_Pcx.pcx"}) {
      const std::string file = std::string("out/") + source + output;
      SCOPED_TRACE(file);
      ASSERT_TRUE(fs::exists(dir.File(file)));
      const auto want = rgba(std::string("in/") + source + ".png");
      EXPECT_TRUE(rgba(file) == want) << Identify("%[pixel:p{20,2}]", dir.File(file));
      EXPECT_TRUE(netpbm(output == std::string("_Tga.tga") ? "/usr/bin/tgatoppm" : "/usr/bin/pcxtoppm", file) == want);
    }
  // The transparent grey level stays transparent, the rest keeps its black and white (the
  // colour of a fully transparent pixel does not count).
  const std::string png = "out/clear1_Png.png";
  EXPECT_EQ(Identify("%A", dir.File(png)), "True");
  const auto got = rgba(png), want = rgba("in/clear1.png");
  ASSERT_EQ(got.size(), want.size());
  int different = 0;
  for (size_t i = 0; i < got.size(); i += 4)
    if (!(got[i + 3] == 0 && want[i + 3] == 0) && !std::equal(&got[i], &got[i] + 4, &want[i])) ++different;
  EXPECT_EQ(different, 0);
  // JPEG 2000 at 8 bits a sample: every colour within the lossy coding's few levels.
  for (const char* source : {"four", "muted"}) {
    const std::string file = std::string("out/") + source + "_J2k.jp2";
    SCOPED_TRACE(file);
    EXPECT_EQ(Identify("%z", dir.File(file)), "8");
    const auto out = rgba(file), in = rgba(std::string("in/") + source + ".png");
    ASSERT_EQ(out.size(), in.size());
    int largest = 0;
    for (size_t i = 0; i < out.size(); ++i) largest = std::max(largest, std::abs(int(out[i]) - int(in[i])));
    EXPECT_LE(largest, 4);
  }
}

TEST_F(PcxTgaOutputs, PcxDcxAndTargaSourcesBecomeJpegsThroughTheProgramsOwnReaders) {
  if (!fs::exists("/usr/bin/ppmtopcx") || !fs::exists("/usr/bin/pamtotga")) TW_SKIP_MISSING("netpbm missing");
  const std::string ppm = dir.File("src.ppm");
  ASSERT_TRUE(imtest::Convert("-size 36x20 gradient:orange-purple -depth 8 " + Quote(ppm)));
  ASSERT_EQ(std::system(("/usr/bin/ppmtopcx -24bit " + Quote(ppm) + " > " + Quote(dir.File("in/a.pcx")) +
                         " 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("/usr/bin/pamtotga -rgb " + Quote(ppm) + " > " + Quote(dir.File("in/b.tga")) +
                         " 2>/dev/null").c_str()), 0);
  ASSERT_TRUE(imtest::Convert(Quote(ppm) + " " + Quote(ppm) + " " + Quote(dir.File("in/c.dcx"))));
  AddProfile("Jpeg");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Jpeg", "--no-system-decoders", In()});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 3) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
  for (const char* name : {"a_Jpeg.jpg", "b_Jpeg.jpg", "c_Jpeg.jpg"})
    EXPECT_EQ(Identify("%w %h", dir.File(std::string("out/") + name)), "64 36") << name;
}

}  // namespace
