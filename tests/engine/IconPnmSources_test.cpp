// Icon, cursor, any-map and wireless bitmap sources read by the program's own
// readers (system decoders off) into JPEG outputs; an icon gives its largest
// listed image.
#include <filesystem>
#include <string>

#include "tests/engine/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

// Makes an icon, a cursor, a pixmap and a wireless bitmap from one gradient, converts them in a
// single driver run with the system decoders off, and measures the JPEGs with identify. Finished
// sources go under in/ while half-made files stay beside it, so the run counts exactly the four
// meant for it.
class IconPnmSources : public TDriverTest {
 protected:
  std::string Identify(const std::string& file) {
    // The format holds no newline, so the text compares whole against a value such as "30 20".
    const auto out = imtest::CommandOutput("/usr/bin/identify -format '%w %h' " + Quote(file));
    return std::string(out.begin(), out.end());
  }
};

TEST_F(IconPnmSources, BecomeJpegsThroughTheProgramsOwnReaders) {
  if (!fs::exists("/usr/bin/pbmtowbmp")) TW_SKIP_MISSING("netpbm missing");
  const std::string src = dir.File("src.png");
  ASSERT_TRUE(imtest::Convert("-size 60x40 gradient:orange-purple -alpha set -channel A -fx 'i<9?0:1' +channel " +
                              Quote(src)));
  ASSERT_TRUE(imtest::Convert(Quote(src) + " -define icon:auto-resize=16,32,48,256 " + Quote(dir.File("in/icon.ico"))));
  // A cursor: an icon of three bitmap images with the directory type 2.
  ASSERT_TRUE(imtest::Convert(Quote(src) + " -define icon:auto-resize=16,32,24 " + Quote(dir.File("cur.ico"))));
  auto cursor = testsupport::ReadFileBytes(dir.File("cur.ico"));
  ASSERT_GT(cursor.size(), 6u);
  // The type is a little-endian word at offset 2 of the six-byte header, so setting its low byte
  // is enough; the size check above keeps this index valid.
  cursor[2] = 2;
  testsupport::WriteFileBytes(dir.File("in/pointer.cur"), cursor);
  ASSERT_TRUE(imtest::Convert(Quote(src) + " -alpha off -resize 30x20! " + Quote(dir.File("in/picture.ppm"))));
  ASSERT_TRUE(imtest::Convert(Quote(src) + " -alpha off -resize 30x20! -threshold 50% " + Quote(dir.File("w.pbm"))));
  ASSERT_EQ(std::system(("/usr/bin/pbmtowbmp " + Quote(dir.File("w.pbm")) + " > " +
                         Quote(dir.File("in/phone.wbmp")) + " 2>/dev/null")
                            .c_str()),
            0);
  AddProfile("Jpeg", [](foundation::TVorpexProfile& p) {
    // The limits lie far above the pictures and the policy only reduces, so each output keeps the
    // size its reader delivered.
    p.Width = 1000;
    p.Height = 1000;
    p.Policy = foundation::RP_OnlyReduce;
  });
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Jpeg", "--no-system-decoders", In()});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 4) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
  const std::pair<const char*, const char*> outputs[] = {
      {"icon.jpg", "48 48"}, {"pointer.jpg", "16 16"}, {"picture.jpg", "30 20"}, {"phone.jpg", "30 20"}};
  for (const auto& [name, size] : outputs) EXPECT_EQ(Identify(dir.File(std::string("out/") + name)), size) << name;
}

}  // namespace
