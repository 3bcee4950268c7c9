// BMP and PNG outputs of whole runs: the depth and alpha each pixel-format
// rule gives, read from the written files' headers and checked by identify;
// one-bit sources of two colours reduced into BMP, PNG and TIFF outputs; and
// BMP sources of every form read by the program's own reader (system decoders
// off) into JPEG outputs.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "tests/codecs/gif/GifTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/imageio/PngBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

class BmpPngOutputs : public TDriverTest {
 protected:
  BmpPngOutputs() : TDriverTest("%f_%p") {}  // the source name and the profile name

  std::string Identify(const std::string& format, const std::string& file) {
    const auto out = imtest::CommandOutput("/usr/bin/identify -format '" + format + "' " + Quote(file));
    return std::string(out.begin(), out.end());
  }
};

// The bit count of a BMP file; the bit depth and colour type of a PNG file.
int BmpBits(const std::vector<uint8_t>& b) { return b.size() > 29 ? b[28] | b[29] << 8 : -1; }
std::pair<int, int> PngDepthAndType(const std::vector<uint8_t>& b) {
  return b.size() > 25 ? std::pair<int, int>{b[24], b[25]} : std::pair<int, int>{-1, -1};
}

TEST_F(BmpPngOutputs, EachPixelFormatRuleGivesTheDepthAndAlphaExpected) {
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-blue -quality 92 " + Quote(dir.File("in/opaque.jpg"))));
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:lime-navy -alpha set -channel A -fx 'i/w' +channel " +
                              Quote(dir.File("in/clear.png"))));
  struct TCase {
    const char* Profile;
    foundation::E_PicFormat Format;
    foundation::E_PixelFormat Pixels;
    const char* Source;
    int BmpBits;                  // BMP: the file's bit count
    std::pair<int, int> PngHead;  // PNG: depth and colour type
    const char* Alpha;            // identify's %A
  };
  using namespace foundation;
  const TCase cases[] = {
      {"BmpAuto", FM_Bitmap, PF_Auto, "opaque", 24, {}, "False"},
      {"BmpAuto", FM_Bitmap, PF_Auto, "clear", 32, {}, "True"},
      {"Bmp8", FM_Bitmap, PF_8bit, "clear", 8, {}, "False"},
      {"Bmp32", FM_Bitmap, PF_32bit, "opaque", 32, {}, "True"},
      {"PngAuto", FM_Png, PF_Auto, "opaque", 0, {8, 2}, "False"},
      {"PngAuto", FM_Png, PF_Auto, "clear", 0, {8, 6}, "True"},
      {"Png8", FM_Png, PF_8bit, "opaque", 0, {8, 3}, "False"},
      {"Png32", FM_Png, PF_32bit, "clear", 0, {8, 6}, "True"},
  };
  for (const TCase& c : cases)
    AddProfile(c.Profile, [&](TVorpexProfile& p) {
      p.Format = c.Format;
      p.PixelFormat = c.Pixels;
    });
  for (const char* profile : {"BmpAuto", "Bmp8", "Bmp32", "PngAuto", "Png8", "Png32"}) {
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", profile, In()});
    ASSERT_TRUE(r.MissingStep().empty()) << r.Output;
    EXPECT_EQ(r.ExitCode, 0) << profile << r.Output;
  }
  for (const TCase& c : cases) {
    const bool bmp = c.Format == FM_Bitmap;
    const std::string file = dir.File(std::string("out/") + c.Source + "_" + c.Profile + (bmp ? ".bmp" : ".png"));
    SCOPED_TRACE(file);
    const auto bytes = testsupport::ReadFileBytes(file);
    if (bmp)
      EXPECT_EQ(BmpBits(bytes), c.BmpBits);
    else
      EXPECT_EQ(PngDepthAndType(bytes), c.PngHead);
    EXPECT_EQ(Identify("%w %h %A", file), std::string("64 48 ") + c.Alpha);  // fitted into 64 x 64
  }
}

// Palette sources keep every colour and every shade of transparency in a PNG output as the
// source's pixel format: a palette PNG with 101 levels of alpha stays a palette with them all
// in its tRNS chunk, and a GIF whose four tiles of 256 colours each make a picture of 1024
// becomes true colour. Checked by pngcheck and against ImageMagick's reading of the source.
TEST_F(BmpPngOutputs, PaletteSourcesKeepTheirColoursAndAlphaAsPng) {
  for (const char* tool : {"/usr/bin/gifsicle", "/usr/bin/pngcheck", "/usr/bin/ppmtogif"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  fs::create_directories(In());
  // 256 entries, the first 101 with alpha 0, 3, 5, ... 255, used all over a 32 x 32 picture.
  std::vector<uint8_t> palette, alpha;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 37)});
  for (int i = 0; i <= 100; ++i) alpha.push_back(uint8_t((i * 255 + 50) / 100));
  std::vector<std::vector<uint8_t>> rows(32, std::vector<uint8_t>(32));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) rows[size_t(y)][size_t(x)] = uint8_t((y * 32 + x * 7) % 256);
  testsupport::WriteFileBytes(
      dir.File("in/trns.png"),
      pngtest::TPngBytes().IHDR(32, 32, 8, 3).Chunk("PLTE", palette).Chunk("tRNS", alpha).IDATRows(rows).IEND().Bytes());
  // Four 16 x 16 tiles of 256 colours each on a 32 x 32 screen.
  const std::string tiles[] = {dir.File("t0.gif"), dir.File("t1.gif"), dir.File("t2.gif"), dir.File("t3.gif")};
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> ppm{'P', '6', ' ', '1', '6', ' ', '1', '6', ' ', '2', '5', '5', '\n'};
    for (int i = 0; i < 256; ++i) ppm.insert(ppm.end(), {uint8_t(i), uint8_t(k * 60), uint8_t(255 - i)});
    testsupport::WriteFileBytes(dir.File("t.ppm"), ppm);
    // netpbm keeps every colour where ImageMagick would reduce them.
    ASSERT_EQ(CommandText("/usr/bin/ppmtogif " + Quote(dir.File("t.ppm")) + " > " + Quote(tiles[k]) + " 2>/dev/null; echo $?"),
              "0");
  }
  ASSERT_EQ(MergeGifTiles(tiles, dir.File("in/tiles.gif")), "");
  AddProfile("PngAuto", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Png;
    p.Policy = foundation::RP_OnlyReduce;
  });
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "PngAuto", In()});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  const struct {
    const char* Source;
    const char* Reference;  // ImageMagick's options that give the source's picture
    std::pair<int, int> PngHead;
    const char* Report;  // in pngcheck's report
  } cases[] = {{"trns.png", "", {8, 3}, "100 transparency entries"},
               {"tiles.gif", " -coalesce -delete 0--2", {8, 2}, "24-bit RGB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    const std::string out = dir.File("out/" + fs::path(c.Source).stem().string() + "_PngAuto.png");
    EXPECT_EQ(PngDepthAndType(testsupport::ReadFileBytes(out)), c.PngHead);
    EXPECT_NE(CommandText("/usr/bin/pngcheck -vp " + Quote(out)).find(c.Report), std::string::npos);
    const auto want = imtest::CommandOutput("/usr/bin/convert " + Quote(dir.File(std::string("in/") + c.Source)) +
                                            c.Reference + " -depth 8 rgba:-");
    const auto got = imtest::DecodeRGBA(out);
    ASSERT_EQ(got.size(), want.size());
    int different = 0;
    std::set<uint8_t> levels;
    for (size_t i = 0; i < got.size(); i += 4) {
      levels.insert(got[i + 3]);
      // Clear pixels keep no colour.
      if (got[i + 3] != want[i + 3] || (want[i + 3] != 0 && !std::equal(&got[i], &got[i] + 3, &want[i]))) ++different;
    }
    EXPECT_EQ(different, 0);
    EXPECT_EQ(levels.size(), std::string(c.Source) == "trns.png" ? 101u : 1u);
  }
}

// A one-bit picture of two colours reduced to half keeps them in BMP, PNG and TIFF outputs of
// its own depth: the pixels the resampling blended take the nearer of the two, whichever
// reader (the program's own or the system's) decoded the source; the two colours are those
// the picture is drawn in. A black-and-white source stays black and white.
TEST_F(BmpPngOutputs, OneBitTwoColourSourcesKeepTheirColoursWhenReduced) {
  const std::string checker = "-size 64x48 xc: -fx '(floor(i/8)+floor(j/8))%2' -threshold 50% ";
  const std::string twoColours = checker + "+level-colors navy,orange -type Palette ";
  const struct {
    const char* Name;  // the base name of the source and of its outputs
    std::string Args;  // ImageMagick's, up to the file
    const char* File;
  } sources[] = {{"navybmp", twoColours + "BMP3:", "navybmp.bmp"},
                 {"navypng", twoColours + "-define png:bit-depth=1 PNG8:", "navypng.png"},
                 {"navytif", twoColours + "-compress none TIFF:", "navytif.tif"},
                 {"blackbmp", checker + "-type Bilevel BMP3:", "blackbmp.bmp"}};
  for (const auto& source : sources)
    ASSERT_TRUE(imtest::Convert(source.Args + Quote(dir.File(std::string("in/") + source.File))));
  // A GIF whose two-colour screen table is not the one its picture is drawn with: an empty
  // frame shown for no time, then a frame whose own table of red and green gives the picture
  // its colours, not the screen's blue and white.
  giftest::TGifBuilder gif(64, 48, {0x0000FF, 0xFFFFFF}, 1);
  gif.Control(0, 0);
  gif.Descriptor(0, 0, 0, 0);
  gif.Bytes.insert(gif.Bytes.end(), {2, 2, 0x4C, 0x01, 0});  // a clear code and the end
  gif.Control(0, 10);
  std::vector<uint8_t> indices;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) indices.push_back(uint8_t((x / 8 + y / 8) % 2));
  const giftest::TTable redGreenTable{0xFF0000, 0x00FF00};
  gif.Image(0, 0, 64, 48, indices, 1, false, &redGreenTable);
  gif.Trailer();
  testsupport::WriteFileBytes(dir.File("in/redgif.gif"), gif.Bytes);
  const std::pair<const char*, foundation::E_PicFormat> outputs[] = {
      {"bmp", foundation::FM_Bitmap}, {"png", foundation::FM_Png}, {"tif", foundation::FM_Tiff}};
  for (const auto& [extension, format] : outputs)
    AddProfile(extension, [format](foundation::TVorpexProfile& p) {
      p.Format = format;
      p.Width = p.Height = 32;
    });
  const std::set<std::string> navyOrange{"0 0 128", "255 165 0"}, blackWhite{"0 0 0", "255 255 255"},
      redGreen{"255 0 0", "0 255 0"};
  for (const bool system : {true, false})
    for (const auto& [extension, format] : outputs) {
      std::vector<std::string> args{"--profiles", Profiles(), "--profile", extension, In()};
      if (!system) args.push_back("--no-system-decoders");
      const TDriverRun r = RunDriver(args);
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      std::vector<std::pair<std::string, std::set<std::string>>> expected{{"redgif", redGreen}};
      for (const auto& source : sources) expected.emplace_back(source.Name, source.Name[0] == 'n' ? navyOrange : blackWhite);
      for (const auto& [name, colourSet] : expected) {
        const std::string out = dir.File("out/" + name + "_" + extension + "." + extension);
        SCOPED_TRACE(out + (system ? " (system decoders)" : " (own readers)"));
        EXPECT_EQ(Identify("%w %h", out), "32 24");
        // identify gives a PNG's depth as 8 whatever it is: the header says.
        const bool png = std::string_view(extension) == "png";
        EXPECT_EQ(png ? std::to_string(PngDepthAndType(testsupport::ReadFileBytes(out)).first) : Identify("%z", out), "1");
        const auto rgba = imtest::DecodeRGBA(out);
        std::set<std::string> colours;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
          colours.insert(std::to_string(rgba[i]) + " " + std::to_string(rgba[i + 1]) + " " + std::to_string(rgba[i + 2]));
        EXPECT_EQ(colours, colourSet);
      }
    }
}

TEST_F(BmpPngOutputs, BmpSourcesOfEveryFormBecomeJpegsThroughTheProgramsOwnReader) {
  if (!fs::exists("/usr/bin/ppmtobmp")) TW_SKIP_MISSING("netpbm missing");
  const std::string ppm = dir.File("src.ppm");
  ASSERT_TRUE(imtest::Convert("-size 36x20 gradient:orange-purple -depth 8 " + Quote(ppm)));
  ASSERT_TRUE(imtest::Convert(Quote(ppm) + " -colors 12 " + Quote(dir.File("src12.ppm"))));
  ASSERT_TRUE(imtest::Convert(Quote(ppm) + " -threshold 50% " + Quote(dir.File("src.pbm"))));
  const std::string netpbm[][2] = {{"1", "src.pbm"}, {"4", "src12.ppm"}, {"8", "src12.ppm"}, {"24", "src.ppm"}};
  int sources = 0;
  for (const auto& [bits, from] : netpbm)
    for (const std::string form : {"", "-os2 "}) {
      const std::string out = dir.File("in/netpbm" + bits + (form.empty() ? "" : "os2") + ".bmp");
      ASSERT_EQ(std::system(("/usr/bin/ppmtobmp -quiet " + form + "-bpp=" + bits + " " + Quote(dir.File(from)) +
                             " > " + Quote(out))
                                .c_str()),
                0);
      ++sources;
    }
  const std::string magick[][2] = {{"rle8.bmp", "-colors 60 -compress RLE BMP3:"},
                                   {"rgb565.bmp", "-define bmp:subtype=RGB565 "},
                                   {"argb32.bmp", "-alpha set -channel A -fx 'i/w' +channel "},
                                   {"bmp2.bmp", "BMP2:"}};
  for (const auto& [name, args] : magick) {
    ASSERT_TRUE(imtest::Convert(Quote(ppm) + " " + args + Quote(dir.File("in/im_" + std::string(name)))));
    ++sources;
  }
  AddProfile("Jpeg");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Jpeg", "--no-system-decoders", In()});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), sources) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
  for (const auto& path : PathsBelow(Out())) {
    EXPECT_EQ(fs::path(path).extension(), ".jpg") << path;
    EXPECT_EQ(Identify("%w %h", dir.File("out/" + path)), "64 36") << path;
  }
}

}  // namespace
