// PCX and Targa outputs of whole runs from a 16-bit grey and an RGBA source,
// read back by identify; and PCX, DCX and Targa sources read by the program's
// own readers (system decoders off) into JPEG outputs.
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
