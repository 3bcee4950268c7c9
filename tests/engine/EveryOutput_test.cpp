// Every output format at every bit depth the options page offers, written by whole runs from
// four small sources (a photo-like gradient, a grey ramp with pure black and white, a red and
// blue 1-bit palette picture and an RGBA picture) and decoded by independent tools: ImageMagick
// for the raster formats, netpbm for PCX, poppler for PDF, netpbm as a second reader of BMP and
// Targa, and gifsicle, pngcheck and tiffinfo as checkers of their formats.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "raster/colour/PxICC.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
using namespace foundation;
namespace fs = std::filesystem;

constexpr int kW = 32, kH = 24;

struct TPixels {
  std::vector<uint8_t> Rgba;  // kW x kH x 4
  uint8_t At(int x, int y, int c) const { return Rgba[size_t((y * kW + x) * 4 + c)]; }
};

// The four sources, in the order of the expectation letters below.
enum TSource { kPhoto, kGrey, kTwo, kRgba };
constexpr const char* kSourceNames[] = {"photo", "grey", "two", "rgba"};
constexpr uint8_t kRed[3] = {255, 0, 0}, kBlue[3] = {0, 0, 255};

TPixels MakeSource(TSource s) {
  static constexpr uint8_t kColours[4][3] = {{200, 30, 40}, {20, 160, 60}, {250, 220, 10}, {40, 40, 200}};
  TPixels p;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t c[4] = {0, 0, 0, 255};
      switch (s) {
        case kPhoto:  // more than 256 colours, no pure black or white
          c[0] = uint8_t(20 + x * 215 / 31), c[1] = uint8_t(230 - y * 200 / 23), c[2] = uint8_t(40 + (x + y) * 3);
          break;
        case kGrey: c[0] = c[1] = c[2] = uint8_t((y * kW + x) * 255 / (kW * kH - 1)); break;
        case kTwo: {
          const uint8_t* from = x < 16 ? kRed : kBlue;  // halves on the JPEG blocks' edge
          c[0] = from[0], c[1] = from[1], c[2] = from[2];
          break;
        }
        case kRgba: {  // colours and alpha change on the JPEG blocks' edges
          const uint8_t* from = kColours[x / 16 + (y < 16 ? 0 : 2)];
          c[0] = from[0], c[1] = from[1], c[2] = from[2];
          c[3] = y < 16 ? 255 : y < 20 ? 0 : 128;
          break;
        }
      }
      p.Rgba.insert(p.Rgba.end(), c, c + 4);
    }
  return p;
}

// The source as a PNG of its own kind, made with netpbm: 24-bit RGB, 8-bit grey, a 1-bit
// palette and 32-bit RGBA.
bool WriteSourcePng(const TPixels& p, TSource s, const testsupport::ScratchDir& dir) {
  const bool grey = s == kGrey;
  std::string pnm = std::string(grey ? "P5" : "P6") + " " + std::to_string(kW) + " " + std::to_string(kH) + " 255\n";
  std::string alpha = "P5 " + std::to_string(kW) + " " + std::to_string(kH) + " 255\n";
  for (size_t i = 0; i < p.Rgba.size(); i += 4) {
    pnm.append(reinterpret_cast<const char*>(&p.Rgba[i]), grey ? 1 : 3);
    alpha.push_back(char(p.Rgba[i + 3]));
  }
  const std::string name = kSourceNames[s];
  testsupport::WriteFileBytes(dir.File(name + ".pnm"), {pnm.begin(), pnm.end()});
  testsupport::WriteFileBytes(dir.File("alpha.pgm"), {alpha.begin(), alpha.end()});
  const std::string options = s == kRgba ? "-force -alpha=" + Quote(dir.File("alpha.pgm")) : s == kPhoto ? "-force" : "";
  return std::system(("/usr/bin/pnmtopng " + options + " " + Quote(dir.File(name + ".pnm")) + " > " +
                      Quote(dir.File("in/" + name + ".png")) + " 2>/dev/null")
                         .c_str()) == 0;
}

// A PNM (P4, P5 or P6, 8 bits) as opaque RGBA; empty when it is none.
std::vector<uint8_t> ParsePnm(const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  const auto word = [&] {
    std::string w;
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at])) {
        if (!w.empty()) break;
        ++at;
      } else {
        w.push_back(char(bytes[at++]));
      }
    }
    return w;
  };
  const std::string magic = word();
  if (magic != "P4" && magic != "P5" && magic != "P6") return {};
  const int w = std::atoi(word().c_str()), h = std::atoi(word().c_str());
  if (magic != "P4" && word() != "255") return {};
  ++at;
  std::vector<uint8_t> rgba;
  const size_t rowBytes = magic == "P4" ? size_t((w + 7) / 8) : size_t(w) * (magic == "P5" ? 1 : 3);
  if (bytes.size() < at + rowBytes * size_t(h)) return {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* row = &bytes[at + rowBytes * size_t(y)];
      uint8_t c[4] = {0, 0, 0, 255};
      if (magic == "P4") {
        c[0] = c[1] = c[2] = (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
      } else if (magic == "P5") {
        c[0] = c[1] = c[2] = row[x];
      } else {
        c[0] = row[3 * x], c[1] = row[3 * x + 1], c[2] = row[3 * x + 2];
      }
      rgba.insert(rgba.end(), c, c + 4);
    }
  return rgba;
}

// How a source's pixels must come back:
//   E exact colours
//   K pure black, pure white and the palette's colours exact, every other within 9 levels
//   C close: a mean difference of at most 10 levels per channel (lossy coding, 256 colours)
//   Q coarse: at most 40 (16 colours of a photo)
//   B black and white only, pure black and white kept
//   G grey levels close to the source's luma (mean difference at most 12)
//   P inks of the program's built-in press profile, read back through it: compared not with the
//     source but with ImageMagick's own round trip of it through that profile (mean difference
//     at most 3). The press cannot print the screen's saturated colours, so that round trip
//     itself moves the photo 12 levels, the red and blue halves 52, the RGBA colours 15. The
//     program converts at the perceptual intent and, on the way back, compensates the black
//     point (the library does so at that intent for its built-in sRGB profile); ImageMagick
//     does that only when asked: without it the shadows come back up to 28 levels lighter.
//     Inks made at the relative intent would come back 5 to 8 levels away.
// Colours are compared where the source is opaque, and where the output keeps alpha, also
// where the output is not fully transparent.
// Alpha of the RGBA source: A kept exactly, b kept as on or off (less than half opaque
// transparent, the rest opaque: a picture half transparent stays half shown),
// - none (every pixel opaque).
struct TRow {
  const char* Name;
  E_PicFormat Format;
  E_PixelFormat Depth;
  const char* Ext;
  const char* Expect;  // photo, grey, two, rgba
  char Alpha;
};

constexpr TRow kRows[] = {
    {"Original", FM_Original, PF_Auto, ".png", "EEEE", 'A'},
    {"BmpAuto", FM_Bitmap, PF_Auto, ".bmp", "EEEE", 'A'},
    {"Bmp32", FM_Bitmap, PF_32bit, ".bmp", "EEEE", 'A'},
    {"Bmp24", FM_Bitmap, PF_24bit, ".bmp", "EEEE", '-'},
    {"Bmp8", FM_Bitmap, PF_8bit, ".bmp", "CEEE", '-'},
    {"Bmp4", FM_Bitmap, PF_4bit, ".bmp", "QKEE", '-'},
    {"Bmp1", FM_Bitmap, PF_1bit, ".bmp", "BBEB", '-'},
    {"JpegAuto", FM_Jpeg, PF_Auto, ".jpg", "CCCC", '-'},
    {"JpegRgb", FM_Jpeg, PF_RGB, ".jpg", "CCCC", '-'},
    {"JpegYCbCr", FM_Jpeg, PF_YCbCr, ".jpg", "CCCC", '-'},
    {"JpegCmyk", FM_Jpeg, PF_CMYK, ".jpg", "PPPP", '-'},
    {"JpegGrey", FM_Jpeg, PF_Grayscale, ".jpg", "GGGG", '-'},
    {"Gif", FM_Gif, PF_Auto, ".gif", "CEEE", 'b'},
    {"PngAuto", FM_Png, PF_Auto, ".png", "EEEE", 'A'},
    {"Png32", FM_Png, PF_32bit, ".png", "EEEE", 'A'},
    {"Png24", FM_Png, PF_24bit, ".png", "EEEE", '-'},
    // The RGBA source's colours with their alpha fit a palette: each keeps its own alpha.
    {"Png8", FM_Png, PF_8bit, ".png", "CEEE", 'A'},
    {"TiffAuto", FM_Tiff, PF_Auto, ".tif", "EEEE", '-'},
    {"TiffRgb", FM_Tiff, PF_RGB, ".tif", "EEEE", '-'},
    // The grey and the two-colour source keep a page of their own samples: grey levels and a
    // two-entry palette, not inks.
    {"TiffCmyk", FM_Tiff, PF_CMYK, ".tif", "PEEP", '-'},
    {"TiffLab", FM_Tiff, PF_CIELAB, ".tif", "CCCC", '-'},
    {"Pdf", FM_Pdf, PF_Auto, ".pdf", "CCCC", '-'},
    {"Psd", FM_Photoshop, PF_Auto, ".psd", "EEEE", '-'},
    {"Pcx", FM_Pcx, PF_Auto, ".pcx", "EEEE", '-'},
    {"Tga", FM_Targa, PF_Auto, ".tga", "EEEE", '-'},
    {"WebP", FM_WebP, PF_Auto, ".webp", "CCCC", '-'},
};

// netpbm's reader of the formats ImageMagick reads as well, as a second opinion.
std::string NetpbmReader(E_PicFormat f) {
  switch (f) {
    case FM_Bitmap: return "/usr/bin/bmptopnm";
    case FM_Targa: return "/usr/bin/tgatoppm";
    default: return {};
  }
}

// The checker of a format: its command must exit with 0 and print nothing on standard error.
std::string Checker(E_PicFormat f) {
  switch (f) {
    case FM_Gif: return "/usr/bin/gifsicle --info";
    case FM_Png: return "/usr/bin/pngcheck -q";
    case FM_Tiff: return "/usr/bin/tiffinfo -D";
    default: return {};
  }
}

bool Black(const uint8_t* c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
bool White(const uint8_t* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
bool Same(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
int Luma(const uint8_t* c) { return int(std::lround(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2])); }

// The source's colours after ImageMagick's own round trip through the press profile; the
// source's alpha kept.
TPixels PressRoundTrip(const TPixels& source, TSource s, const testsupport::ScratchDir& dir) {
  const std::vector<uint8_t> rgb = imtest::CommandOutput(
      "/usr/bin/convert " + Quote(dir.File(std::string("in/") + kSourceNames[s] + ".png")) +
      " -alpha off -type TrueColor -profile " + kScreenProfile + ThroughPressProfile(dir) + " -depth 8 rgb:-");
  TPixels p = source;
  if (rgb.size() * 4 != p.Rgba.size() * 3) return {};
  for (size_t i = 0; i < rgb.size() / 3; ++i) std::copy_n(&rgb[i * 3], 3, &p.Rgba[i * 4]);
  return p;
}

// The failures of one output against its source, as text (empty when it passes).
std::string Compare(const TPixels& source, const std::vector<uint8_t>& out, char expect, char alphaMode) {
  if (out.size() != source.Rgba.size()) return "decoded to " + std::to_string(out.size()) + " bytes";
  std::string failures;
  const auto fail = [&](int x, int y, const std::string& what) {
    if (failures.size() < 400) failures += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + what + "; ";
  };
  double sum = 0;
  int compared = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* s = &source.Rgba[size_t((y * kW + x) * 4)];
      const uint8_t* o = &out[size_t((y * kW + x) * 4)];
      const int wantAlpha = alphaMode == 'A' ? s[3] : alphaMode == 'b' ? (s[3] >= 128 ? 255 : 0) : 255;
      if (o[3] != wantAlpha) fail(x, y, "alpha " + std::to_string(o[3]) + " for " + std::to_string(s[3]));
      if (s[3] != 255 && (alphaMode == '-' || o[3] == 0)) continue;
      const std::string got = std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]);
      const bool key = Black(s) || White(s) || Same(s, kRed) || Same(s, kBlue);
      const int diff = std::max({std::abs(o[0] - s[0]), std::abs(o[1] - s[1]), std::abs(o[2] - s[2])});
      switch (expect) {
        case 'E':
          if (diff != 0) fail(x, y, got);
          break;
        case 'K':
          if (key ? diff != 0 : diff > 9) fail(x, y, got);
          break;
        case 'B':
          if (!Black(o) && !White(o)) fail(x, y, got + " is not black or white");
          if ((Black(s) || White(s)) && diff != 0) fail(x, y, got);
          break;
        case 'G':
          if (o[0] != o[1] || o[1] != o[2]) fail(x, y, got + " is not grey");
          sum += std::abs(o[0] - Luma(s));
          break;
        default: sum += (std::abs(o[0] - s[0]) + std::abs(o[1] - s[1]) + std::abs(o[2] - s[2])) / 3.0;
      }
      ++compared;
    }
  const double limit = expect == 'Q' ? 40 : expect == 'G' ? 12 : expect == 'P' ? 3 : 10;
  if ((expect == 'C' || expect == 'Q' || expect == 'G' || expect == 'P') && compared > 0 && sum / compared > limit)
    failures += "mean difference " + std::to_string(sum / compared);
  return failures;
}

class EveryOutput : public TDriverTest {
 protected:
  EveryOutput() : TDriverTest("%f_%p") {}
};

TEST_F(EveryOutput, EachFormatAndDepthKeepsWhatItCanCarry) {
  for (const char* tool : {"/usr/bin/pnmtopng", "/usr/bin/pdftoppm", "/usr/bin/gifsicle", "/usr/bin/pngcheck",
                           "/usr/bin/tiffinfo", "/usr/bin/bmptopnm", "/usr/bin/dwebp"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  if (!fs::exists(kScreenProfile)) TW_SKIP_MISSING(std::string(kScreenProfile) + " missing");
  TPixels sources[4], pressed[4];
  for (int s = 0; s < 4; ++s) {
    sources[s] = MakeSource(TSource(s));
    ASSERT_TRUE(WriteSourcePng(sources[s], TSource(s), dir)) << kSourceNames[s];
    pressed[s] = PressRoundTrip(sources[s], TSource(s), dir);
    ASSERT_FALSE(pressed[s].Rgba.empty()) << kSourceNames[s];
  }
  for (const TRow& row : kRows)
    AddProfile(row.Name, [&](TVorpexProfile& p) {
      p.Format = row.Format;
      p.PixelFormat = row.Depth;
      p.Policy = RP_OnlyReduce;  // the sources are smaller than 64 x 64: no pixel is resampled
    });
  for (const TRow& row : kRows) {
    SCOPED_TRACE(row.Name);
    const TDriverRun run = RunDriver({"--profiles", Profiles(), "--profile", row.Name, In()});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    for (int s = 0; s < 4; ++s) {
      const std::string file = dir.File(std::string("out/") + kSourceNames[s] + "_" + row.Name + row.Ext);
      SCOPED_TRACE(file);
      if (!fs::exists(file)) {
        ADD_FAILURE() << "no output";
        continue;
      }
      if (const std::string checker = Checker(row.Format); !checker.empty()) {
        EXPECT_EQ(CommandText(checker + " " + Quote(file) + " 2>&1 >/dev/null || echo failed"), "");
      }
      std::vector<uint8_t> decoded;
      if (row.Format == FM_Pdf) {
        decoded = ParsePnm(imtest::CommandOutput("/usr/bin/pdftoppm -scale-to-x " + std::to_string(kW) +
                                                 " -scale-to-y " + std::to_string(kH) + " " + Quote(file)));
      } else if (row.Format == FM_Pcx) {  // (the ImageMagick here reads 1-bit PCX files without their palette)
        decoded = ParsePnm(imtest::CommandOutput("/usr/bin/pcxtoppm " + Quote(file) + " 2>/dev/null"));
      } else if (row.Expect[s] == 'P') {
        decoded = imtest::CommandOutput("/usr/bin/convert " + Quote(file) + ThroughPressProfile(dir) + " -depth 8 rgba:-");
      } else {
        decoded = imtest::DecodeRGBA(file);
      }
      const TPixels& expected = row.Expect[s] == 'P' ? pressed[s] : sources[s];
      EXPECT_EQ(Compare(expected, decoded, row.Expect[s], s == kRgba ? row.Alpha : '-'), "");
      // A second reader sees the same colours as the first.
      if (const std::string reader = NetpbmReader(row.Format); !reader.empty()) {
        std::vector<uint8_t> second = ParsePnm(imtest::CommandOutput(reader + " " + Quote(file) + " 2>/dev/null"));
        ASSERT_EQ(second.size(), decoded.size()) << reader;
        for (size_t i = 3; i < decoded.size(); i += 4) decoded[i] = 255;
        EXPECT_TRUE(second == decoded) << reader << " reads other colours";
      }
    }
  }
}

}  // namespace
