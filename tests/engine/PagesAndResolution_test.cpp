// Outputs that keep what their source meant, through whole runs: transparent pictures as
// WebP and WebP sources with their transparency, the resolution "Change DPI" asks for in
// PCX, PSD and JPEG 2000 outputs, and the pages of a TIFF of mixed pages (grey pages grey,
// the page flag kept), each judged by an independent tool.
#include <filesystem>
#include <string>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/ImageLibraries.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

class PagesAndResolution : public TDriverTest {
 protected:
  TDriverRun Run(const std::string& profile, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"--profiles", Profiles(), "--profile", profile};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunDriver(argv);
  }
  static bool Have(const char* tool) { return fs::exists(std::string("/usr/bin/") + tool); }
};

// A picture whose right half is transparent becomes a WebP file (flattened on the
// replacement colour), and a WebP file with that transparency keeps it in a PNG output as
// the PNG source does.
TEST_F(PagesAndResolution, TransparencyAndWebPGoBothWays) {
  if (!Have("cwebp") || !Have("dwebp")) TW_SKIP_MISSING("cwebp or dwebp (package webp) missing");
  const std::string png = dir.File("in/half.png");
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:none -fill red -draw 'rectangle 0,0 19,29' PNG32:" + Quote(png)));
  AddProfile("WebP", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_WebP;
    p.Width = 40;
    p.Height = 30;
  });
  const TDriverRun webp = Run("WebP", {png});
  ASSERT_EQ(webp.ExitCode, 0) << webp.Output;
  EXPECT_EQ(webp.Counter("processed"), 1) << webp.Output;
  const std::string written = dir.File("out/half.webp");
  ASSERT_TRUE(fs::exists(written)) << webp.Output;
  const std::string decoded = dir.File("half-back.png");
  ASSERT_EQ(CommandText("dwebp -quiet " + Quote(written) + " -o " + Quote(decoded)), "");
  // Red where the picture was, an opaque colour where it was transparent.
  EXPECT_EQ(CommandText("convert " + Quote(decoded) + " -format '%[fx:p{5,15}.r>0.8&&p{5,15}.g<0.2]' info:"), "1");
  EXPECT_EQ(CommandText("convert " + Quote(decoded) + " -format '%[fx:p{35,15}.a]' info:"), "1");

  fs::remove_all(Out());
  const std::string clear = dir.File("in/clear.webp");
  ASSERT_EQ(CommandText("cwebp -quiet -lossless -exact " + Quote(png) + " -o " + Quote(clear)), "");
  AddProfile("Png", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Png;
    p.Width = 40;
    p.Height = 30;
  });
  const TDriverRun back = Run("Png", {png, clear});
  ASSERT_EQ(back.ExitCode, 0) << back.Output;
  EXPECT_EQ(back.Counter("processed"), 2) << back.Output;
  for (const char* name : {"out/half.png", "out/clear.png"}) {
    const std::string out = dir.File(name);
    EXPECT_EQ(CommandText("convert " + Quote(out) + " -format '%[fx:p{5,15}.a] %[fx:p{35,15}.a]' info:"), "1 0")
        << name;
  }
}

// "Change DPI" at 300 reaches the PCX header, the PSD resolution block and the JP2 capture
// resolution box.
TEST_F(PagesAndResolution, ChangeDpiIsWrittenIntoPcxPsdAndJpeg2000) {
  const std::string jpg = MakeTwoColourJpeg(dir, "in/a.jpg", 40, 30);
  const auto at300 = [](foundation::E_PicFormat format) {
    return [format](foundation::TVorpexProfile& p) {
      p.Format = format;
      p.ChangeDpi = true;
      p.Dpi = 300;
    };
  };
  AddProfile("Pcx", at300(foundation::FM_Pcx));
  AddProfile("Psd", at300(foundation::FM_Photoshop));
  AddProfile("Original", at300(foundation::FM_Original));
  for (const char* profile : {"Pcx", "Psd"}) {
    const TDriverRun r = Run(profile, {jpg});
    ASSERT_EQ(r.ExitCode, 0) << profile << r.Output;
  }
  for (const char* name : {"out/a.pcx", "out/a.psd"})
    EXPECT_EQ(CommandText("identify -format '%x %y %U' " + Quote(dir.File(name))), "300 300 PixelsPerInch") << name;

  if (!Have("opj_compress")) TW_SKIP_MISSING("OpenJPEG's opj_compress missing");
  const std::string ppm = dir.File("b.ppm"), jp2 = dir.File("in2/b.jp2");
  fs::create_directories(dir.File("in2"));
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-blue -depth 8 " + Quote(ppm)));
  ASSERT_EQ(CommandText("opj_compress -n 3 -i " + Quote(ppm) + " -o " + Quote(jp2) + " >/dev/null 2>&1; echo $?"), "0");
  const TDriverRun r = Run("Original", {jp2});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string out = dir.File("out/b.jp2");
  EXPECT_EQ(CommandText("exiftool -s3 -CaptureXResolution -CaptureYResolution -CaptureXResolutionUnit " + Quote(out)),
            "118.1102\n118.1102\ncm");  // 300 dots per inch
  // The box sits in the header: OpenJPEG still decodes the file.
  EXPECT_EQ(CommandText("opj_decompress -i " + Quote(out) + " -o " + Quote(dir.File("b-back.ppm")) +
                        " >/dev/null 2>&1; echo $?"),
            "0");
}

// A TIFF of a colour page, a grey page and a colour page, each marked a page of a document,
// written again as TIFF: the grey page stays grey, every page keeps its page flag.
TEST_F(PagesAndResolution, MixedTiffPagesKeepTheirKindAndThePageFlag) {
  StartImageLibraries();
  if (imageio::CodecEntry(imageio::pxftTIFF).Decode == nullptr) GTEST_SKIP() << "no TIFF reader in this build";
  if (!Have("tiffinfo")) TW_SKIP_MISSING("libtiff's tools missing");
  const std::string rgb = dir.File("rgb.tif"), grey = dir.File("grey.tif"), mixed = dir.File("in/mixed.tif");
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-blue -depth 8 -type TrueColor " + Quote(rgb)));
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:white-black -depth 8 -type Grayscale " + Quote(grey)));
  ASSERT_TRUE(imtest::Convert(Quote(rgb) + " " + Quote(grey) + " " + Quote(rgb) + " -compress none " + Quote(mixed)));
  const std::string source = CommandText("tiffinfo " + Quote(mixed));
  ASSERT_NE(source.find("Subfile Type: multi-page document"), std::string::npos) << source;
  AddProfile("Tiff", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Tiff;
    p.ResUnit = foundation::RU_Percent;
    p.Width = 100;
    p.Height = 100;
  });
  const TDriverRun r = Run("Tiff", {"--no-system-decoders", mixed});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string info = CommandText("tiffinfo " + Quote(dir.File("out/mixed.tif")) + " 2>&1");
  std::vector<std::string> pages;
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos;) {
    const size_t next = info.find("TIFF Directory", at + 1);
    pages.push_back(info.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(pages.size(), 3u) << info;
  const char* kinds[] = {"RGB color", "min-is-black", "RGB color"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(pages[i].find(std::string("Photometric Interpretation: ") + kinds[i]), std::string::npos) << pages[i];
    EXPECT_NE(pages[i].find("Subfile Type: multi-page document"), std::string::npos) << pages[i];
  }
}

}  // namespace
