// Sources with alpha or deep samples, in every format the program reads that has them, through
// whole runs into PNG (alpha kept) and JPEG (alpha merged onto the replacement colour, white),
// compared with ImageMagick's decode of the same source. The sources are made by ImageMagick
// and tiffcp: TIFF of every colour model, depth, alpha kind, compression, layout and byte
// order, and PNG, BMP, Targa, PSD, icon, WebP and GIF files of the kinds with alpha or depth.
// Each source goes through both roads of a run: the program's own readers alone, and the
// default road where the system's decoders come first.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/DriverTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

// One source: its file name in in/, how it is made, and how close its outputs must come.
//   From   the base picture it is made of (rgb, rgba, grey, greya: 16-bit PNGs), or for
//          tiffcp the source made before it
//   Tool   'm' ImageMagick (Args between the base and the file), 't' tiffcp (Args before
//          the two files)
//   Colour the largest colour difference of the PNG output, each weighted by the source's
//          alpha (a colour under alpha 0 counts nothing)
//   Alpha  the largest alpha difference
//   Refusal  empty, or a text the run's error line for the source must hold: the source is
//          refused and says why
//   Reference  how ImageMagick gives the picture where its reading of its own file is wrong:
//          "[1]" its second picture in the file, else arguments that make it from the base
//   Inks   a CMYK source: ImageMagick renders it through the program's built-in press profile
struct TSource {
  const char* Name;
  const char* From;
  char Tool;
  const char* Args;
  int Colour = 1;
  int Alpha = 0;
  const char* Refusal = "";
  const char* Reference = "";
  bool Inks = false;
};

// ImageMagick's PSD files with alpha carry a merged picture whose colours and alpha it reads
// otherwise than the layer it wrote (which holds the base's pixels, as the program reads the
// merged picture); its palette PSD it cannot read back.
constexpr const char* kLayer = "[1]";

// 16-bit samples decode to 8 bits by their top byte where ImageMagick rounds: 1 level, alpha
// too. Associated alpha stores colours multiplied by alpha, which dividing cannot restore
// exactly: 2 levels weighted. Lossy files are decoded by the same library both ways, with
// rounding apart. A run renders CMYK without a profile through its built-in press profile on
// every road; ImageMagick, given the same profile, renders it within 8 levels of that (the
// two colour engines part at the edge of the press gamut). ImageMagick scales 4-bit samples by
// 16, the program by 17 (15 is full).
constexpr int kPress = 8;
const TSource kSources[] = {
    // TIFF: RGB with both alpha kinds, 8 and 16 bits
    {"tif_rgb8.tif", "rgb", 'm', "-depth 8 -compress none"},
    {"tif_rgb16.tif", "rgb", 'm', "-depth 16 -compress none"},
    {"tif_rgba8.tif", "rgba", 'm', "-depth 8 -compress none"},
    {"tif_rgba8_assoc.tif", "rgba", 'm', "-depth 8 -define tiff:alpha=associated", 2},
    {"tif_rgba16.tif", "rgba", 'm', "-depth 16", 1, 1},
    {"tif_rgba16_assoc.tif", "rgba", 'm', "-depth 16 -define tiff:alpha=associated", 2, 1},
    // TIFF: the compressions
    {"tif_rgba8_lzw.tif", "rgba", 'm', "-depth 8 -compress lzw"},
    {"tif_rgba8_zip.tif", "rgba", 'm', "-depth 8 -compress zip"},
    {"tif_rgba8_packbits.tif", "rgba", 'm', "-depth 8 -compress rle"},
    {"tif_rgb8_jpeg.tif", "rgb", 'm', "-depth 8 -compress jpeg -quality 95", 3},
    {"tif_greya16_lzw.tif", "greya", 'm', "-depth 16 -compress lzw", 1, 1},
    // TIFF: grey, palette, CMYK
    {"tif_grey1.tif", "grey", 'm', "-threshold 50% -depth 1"},
    {"tif_grey8.tif", "grey", 'm', "-depth 8"},
    {"tif_grey16.tif", "grey", 'm', "-depth 16"},
    {"tif_greya8.tif", "greya", 'm', "-depth 8"},
    {"tif_greya8_assoc.tif", "greya", 'm', "-depth 8 -define tiff:alpha=associated", 2},
    {"tif_greya16.tif", "greya", 'm', "-depth 16", 1, 1},
    {"tif_greya16_assoc.tif", "greya", 'm', "-depth 16 -define tiff:alpha=associated", 2, 1},
    {"tif_pal8.tif", "rgb", 'm', "-depth 8 -colors 200 -type palette"},
    {"tif_pal4.tif", "rgb", 'm', "-depth 8 -colors 16 -type palette -depth 4"},
    {"tif_cmyk8.tif", "rgb", 'm', "-colorspace cmyk -depth 8", kPress, 0, "", "", true},
    {"tif_cmyk16.tif", "rgb", 'm', "-colorspace cmyk -depth 16", kPress, 0, "", "", true},
    {"tif_cmyka8.tif", "rgba", 'm', "-colorspace cmyk -depth 8", kPress, 0, "", "", true},
    {"tif_cmyka16.tif", "rgba", 'm', "-colorspace cmyk -depth 16", kPress, 1, "", "", true},
    {"tif_cmyka8_assoc.tif", "rgba", 'm', "-colorspace cmyk -depth 8 -define tiff:alpha=associated", kPress, 0, "", "", true},
    // TIFF: layouts and byte orders (tiffcp)
    {"tif_rgba8_lzwpred.tif", "tif_rgba8.tif", 't', "-c lzw:2"},
    {"tif_rgba8_tiled.tif", "tif_rgba8.tif", 't', "-t -w 16 -l 16"},
    {"tif_rgba8_planar.tif", "tif_rgba8.tif", 't', "-p separate"},
    {"tif_rgba8_strips.tif", "tif_rgba8.tif", 't', "-r 5 -c packbits"},
    {"tif_rgba8_be.tif", "tif_rgba8.tif", 't', "-B"},
    {"tif_rgba16_be.tif", "tif_rgba16.tif", 't', "-B", 1, 1},
    {"tif_rgba16_zippred.tif", "tif_rgba16.tif", 't', "-c zip:2", 1, 1},
    {"tif_rgba16_tiled.tif", "tif_rgba16.tif", 't', "-t -w 16 -l 16", 1, 1},
    {"tif_rgba16_planar.tif", "rgba", 'm', "-depth 16 -interlace plane", 1, 1},
    {"tif_cmyk16_be.tif", "tif_cmyk16.tif", 't', "-B", kPress, 0, "", "", true},
    {"tif_cmyka8_planar.tif", "tif_cmyka8.tif", 't', "-p separate", kPress, 0, "", "", true},
    {"tif_grey16_be.tif", "tif_grey16.tif", 't', "-B"},
    {"tif_greya16_be.tif", "tif_greya16.tif", 't', "-B", 1, 1},
    {"tif_rgb8_tiled_lzw.tif", "tif_rgb8.tif", 't', "-t -w 16 -l 16 -c lzw"},
    {"tif_float.tif", "rgb", 'm', "-depth 32 -define quantum:format=floating-point", 1, 0, "floating-point"},
    // PNG
    {"png_grey1.png", "grey", 'm', "-threshold 50% -define png:bit-depth=1 -define png:color-type=0"},
    {"png_grey16.png", "grey", 'm', "-define png:bit-depth=16 -define png:color-type=0"},
    {"png_greya8.png", "greya", 'm', "-depth 8 -define png:color-type=4"},
    {"png_greya16.png", "greya", 'm', "-define png:bit-depth=16 -define png:color-type=4", 1, 1},
    {"png_rgb16.png", "rgb", 'm', "-define png:bit-depth=16"},
    {"png_rgba8.png", "rgba", 'm', "-depth 8"},
    {"png_rgba16.png", "rgba", 'm', "-define png:bit-depth=16", 1, 1},
    {"png_pal8.png", "rgba", 'm', "-depth 8 -channel A -fx 'round(u*4)/4' +channel -colors 100 PNG8:"},
    // BMP
    {"bmp_rgba32.bmp", "rgba", 'm', "-depth 8 -define bmp:format=bmp4"},
    {"bmp3_rgba32.bmp", "rgba", 'm', "-depth 8 -define bmp3:alpha=true BMP3:"},
    {"bmp_rgb24.bmp", "rgb", 'm', "-depth 8 BMP3:"},
    {"bmp_pal8.bmp", "rgb", 'm', "-depth 8 -colors 200 -type palette BMP3:"},
    {"bmp_pal4.bmp", "rgb", 'm', "-depth 8 -colors 16 -type palette BMP3:"},
    {"bmp_rgb565.bmp", "rgb", 'm', "-depth 8 -define bmp:subtype=RGB565"},
    {"bmp_argb4444.bmp", "rgba", 'm', "-depth 8 -define bmp:subtype=ARGB4444", 15, 15},
    // Targa
    {"tga_rgba32.tga", "rgba", 'm', "-depth 8"},
    {"tga_rgba32_rle.tga", "rgba", 'm', "-depth 8 -compress rle"},
    {"tga_rgb24.tga", "rgb", 'm', "-depth 8"},
    {"tga_grey8.tga", "grey", 'm', "-depth 8 -type grayscale"},
    {"tga_pal8.tga", "rgb", 'm', "-depth 8 -colors 200 -type palette"},
    // PSD
    {"psd_rgb8.psd", "rgb", 'm', "-depth 8"},
    {"psd_rgba8.psd", "rgba", 'm', "-depth 8", 1, 0, "", kLayer},
    {"psd_rgba8_raw.psd", "rgba", 'm', "-depth 8 -compress none", 1, 0, "", kLayer},
    {"psd_rgba16.psd", "rgba", 'm', "-depth 16", 1, 1, "", kLayer},
    {"psd_grey8.psd", "grey", 'm', "-depth 8"},
    {"psd_grey16.psd", "grey", 'm', "-depth 16"},
    {"psd_greya8.psd", "greya", 'm', "-depth 8", 1, 0, "", kLayer},
    {"psd_cmyk8.psd", "rgb", 'm', "-colorspace cmyk -depth 8", kPress, 0, "", "", true},
    {"psd_cmyk16.psd", "rgb", 'm', "-colorspace cmyk -depth 16", kPress, 0, "", "", true},
    {"psd_cmyka8.psd", "rgba", 'm', "-colorspace cmyk -depth 8", kPress, 0, "", kLayer, true},
    {"psd_pal8.psd", "rgb", 'm', "-depth 8 -colors 200 -type palette", 1, 0, "", "-depth 8 -colors 200 -type palette"},
    // icons, WebP, GIF
    {"ico_rgba32.ico", "rgba", 'm', "-depth 8"},
    {"ico_pal8.ico", "rgba", 'm', "-depth 8 -channel A -threshold 50% +channel -colors 100 -type palettealpha"},
    {"webp_rgba_lossless.webp", "rgba", 'm', "-depth 8 -define webp:lossless=true"},
    {"webp_rgba_lossy.webp", "rgba", 'm', "-depth 8 -quality 90", 3, 1},
    {"gif_transparent.gif", "rgba", 'm', "-depth 8 -channel A -threshold 50% +channel -colors 100"},
    {"gif_grey.gif", "grey", 'm', "-depth 8 -colors 256"},
};

// The two roads a run takes: the program's own readers alone, and the default one.
struct TRoad {
  const char* Name;
  bool OwnReaders;
};
constexpr TRoad kRoads[] = {{"own", true}, {"default", false}};

class AlphaDeepSources : public TDriverTest {
 protected:
  AlphaDeepSources() : TDriverTest("%f") {}

  // The base pictures: a 16-bit plasma (with its own seed, so every run makes the same), its
  // grey, and both with alpha rising from 0 at the left to opaque at the right.
  bool MakeBases() {
    const std::string rgb = Quote(dir.File("rgb.png")), grey = Quote(dir.File("grey.png"));
    const std::string ramp = " -alpha set -channel A -fx 'i/(w-1)' +channel -define png:bit-depth=16 ";
    return imtest::Convert("-size 48x32 -seed 5 plasma:orange-navy -depth 16 " + rgb) &&
           imtest::Convert(rgb + " -colorspace gray -depth 16 " + grey) &&
           imtest::Convert(rgb + ramp + Quote(dir.File("rgba.png"))) &&
           imtest::Convert(grey + ramp + Quote(dir.File("greya.png")));
  }

  bool Make(const TSource& s) {
    const std::string out = Quote(dir.File(std::string("in/") + s.Name));
    if (s.Tool == 't')
      return std::system(("/usr/bin/tiffcp " + std::string(s.Args) + " " + Quote(dir.File(std::string("in/") + s.From)) +
                          " " + out + " 2>/dev/null")
                             .c_str()) == 0;
    // A format prefix ("BMP3:") at the end of the arguments stands before the file name.
    std::string args = s.Args, prefix;
    if (const size_t space = args.rfind(' '); !args.empty() && args.back() == ':') {
      prefix = args.substr(space == std::string::npos ? 0 : space + 1);
      args.resize(args.size() - prefix.size());
    }
    return imtest::Convert(Quote(dir.File(std::string(s.From) + ".png")) + " " + args + " " + prefix + out);
  }

  // ImageMagick's decode of a source's (first) picture, or the picture its Reference names, of
  // inks through the press profile. Its Targa files hold their rows top-down under a header that says bottom-up (netpbm's tgatoppm
  // and the program read them as the header says): its own decode of them is turned over.
  std::vector<uint8_t> Reference(const TSource& s) const {
    const std::string source = dir.File(std::string("in/") + s.Name), reference = s.Reference;
    std::string from = Quote(source + (reference.starts_with("[") ? reference : "[0]"));
    if (!reference.empty() && !reference.starts_with("["))
      from = Quote(dir.File(std::string(s.From) + ".png")) + " " + reference;
    if (fs::path(source).extension() == ".tga") from += " -flip";
    if (s.Inks) from += ThroughPressProfile(dir);
    return imtest::CommandOutput(std::string(imtest::kConvert) + " " + from + " -depth 8 rgba:-");
  }

  std::string Output(const TRoad& road, const char* kind, const TSource& s) const {
    return dir.File(std::string("out/") + road.Name + "_" + kind + "/" + fs::path(s.Name).stem().string() + "." + kind);
  }
};

// The worst difference between two RGBA pictures of the same size: colours weighted by the
// reference's alpha (or, unweighted, wherever it is not 0), alpha as it stands.
struct TDifference {
  int Colour = 0, Alpha = 0;
  size_t At = 0;
};

TDifference Compare(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, bool weighted = true) {
  TDifference d;
  for (size_t i = 0; i + 3 < want.size() && i + 3 < got.size(); i += 4) {
    const int a = want[i + 3];
    for (int c = 0; c < 3 && a > 0; ++c) {
      const int diff = std::abs(int(want[i + size_t(c)]) - int(got[i + size_t(c)]));
      const int shown = weighted ? (diff * a + 254) / 255 : diff;
      if (shown > d.Colour) d.Colour = shown, d.At = i / 4;
    }
    d.Alpha = std::max(d.Alpha, std::abs(int(want[i + 3]) - int(got[i + 3])));
  }
  return d;
}

// The mean colour difference of two pictures of the same size.
double MeanDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i + 3 < want.size() && i + 3 < got.size(); i += 4, n += 3)
    for (int c = 0; c < 3; ++c) sum += std::abs(int(want[i + size_t(c)]) - int(got[i + size_t(c)]));
  return n == 0 ? 0 : sum / double(n);
}

std::string Pixel(const std::vector<uint8_t>& p, size_t at) {
  if (p.size() < at * 4 + 4) return "-";
  return std::to_string(p[at * 4]) + "," + std::to_string(p[at * 4 + 1]) + "," + std::to_string(p[at * 4 + 2]) + "," +
         std::to_string(p[at * 4 + 3]);
}

TEST_F(AlphaDeepSources, EveryKindComesOutAsImageMagickReadsIt) {
  if (!fs::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("tiffcp (libtiff-tools) missing");
  ASSERT_TRUE(MakeBases());
  for (const TSource& s : kSources) ASSERT_TRUE(Make(s)) << s.Name;
  for (const TRoad& road : kRoads)
    for (const char* kind : {"png", "jpg"}) {
      const std::string profile = std::string(road.Name) + "_" + kind;
      ASSERT_TRUE(WriteProfile(Profiles(), profile, dir.File("out/" + profile), "%f", [&](foundation::TVorpexProfile& p) {
        p.Format = kind == std::string("png") ? foundation::FM_Png : foundation::FM_Jpeg;
        p.Quality = 100;
        p.ResUnit = foundation::RU_Percent;
        p.Width = p.Height = 100;
      }));
      std::vector<std::string> args{"--profiles", Profiles(), "--profile", profile};
      if (road.OwnReaders) args.push_back("--no-system-decoders");
      args.push_back(In());
      // A folder gives the files of the extensions its readers list; WebP files are named.
      for (const TSource& s : kSources)
        if (fs::path(s.Name).extension() == ".webp") args.push_back(dir.File(std::string("in/") + s.Name));
      const TDriverRun r = RunDriver(args);
      ASSERT_TRUE(r.MissingStep().empty()) << r.Output;
      for (const TSource& s : kSources) {
        if (*s.Refusal == '\0') continue;
        // A line names the file and the reason.
        bool said = false;
        for (size_t at = r.Output.find(s.Name); at != std::string::npos && !said; at = r.Output.find(s.Name, at + 1))
          said = r.Output.substr(at, r.Output.find('\n', at) - at).find(s.Refusal) != std::string::npos;
        EXPECT_TRUE(said) << profile << ": " << s.Name << " refused without saying " << s.Refusal << "\n" << r.Output;
      }
    }
  int failed = 0, compared = 0;
  std::string report;
  for (const TSource& s : kSources) {
    if (*s.Refusal != '\0') continue;
    const std::vector<uint8_t> want = Reference(s);
    ASSERT_EQ(want.size(), size_t(48 * 32 * 4)) << s.Name;
    for (const TRoad& road : kRoads) {
      ++compared;
      const std::string png = Output(road, "png", s), jpg = Output(road, "jpg", s);
      const std::vector<uint8_t> gotPng = fs::exists(png) ? imtest::DecodeRGBA(png) : std::vector<uint8_t>{};
      const std::vector<uint8_t> gotJpg = fs::exists(jpg) ? imtest::DecodeRGBA(jpg) : std::vector<uint8_t>{};
      // The JPEG output is the PNG output's picture merged onto white, coded as ImageMagick codes
      // it at the same quality and sampling (colours 2 x 2).
      const std::vector<uint8_t> flat =
          fs::exists(png) ? imtest::CommandOutput(std::string(imtest::kConvert) + " " + Quote(png) +
                                                  " -background white -alpha remove -quality 100 -sampling-factor "
                                                  "2x2 jpg:- | " + imtest::kConvert + " jpg:- -depth 8 rgba:-")
                          : std::vector<uint8_t>{};
      std::string fault;
      if (gotPng.size() != want.size()) {
        fault = "no PNG of the same size";
      } else if (const TDifference d = Compare(want, gotPng); d.Colour > s.Colour || d.Alpha > s.Alpha) {
        fault = "PNG off by " + std::to_string(d.Colour) + " (alpha " + std::to_string(d.Alpha) + "), at pixel " +
                std::to_string(d.At % 48) + "," + std::to_string(d.At / 48) + " " + Pixel(gotPng, d.At) + " for " +
                Pixel(want, d.At);
      }
      if (gotJpg.size() != want.size() || flat.size() != want.size())
        fault += " no JPEG of the same size";
      else if (const double mean = MeanDifference(flat, gotJpg); mean > 1.0)
        fault += " JPEG off by " + std::to_string(mean) + " on average";
      if (fault.empty()) continue;
      ++failed;
      report += std::string("\n  ") + s.Name + " (" + road.Name + " road): " + fault;
    }
  }
  EXPECT_EQ(failed, 0) << failed << " of " << compared << " source and road pairs differ:" << report;
}

}  // namespace

// RGBA TIFFs of 8 and 16 bits with either kind of alpha, through a run on the default road into
// PNG: the colours stay within 1 level of ImageMagick's reading wherever a pixel shows (for
// associated alpha, the colours as the file stores them: multiplied by the alpha), and the
// alpha is kept (of 16 bits, within the 1 level of ImageMagick's rounding).
TEST_F(AlphaDeepSources, RgbaTiffsKeepTheirColoursThroughARun) {
  const std::string base = Quote(dir.File("plasma.png"));
  ASSERT_TRUE(imtest::Convert("-size 160x120 -seed 11 plasma:fractal -alpha set -channel A -fx 'i/w' +channel " +
                              base));
  struct TCase {
    const char* Name;
    const char* Args;
    bool Associated;
    int Alpha;
  };
  const TCase cases[] = {{"a8", "-depth 8", false, 0},
                         {"a8_assoc", "-depth 8 -define tiff:alpha=associated", true, 0},
                         {"a16", "-depth 16", false, 1},
                         {"a16_assoc", "-depth 16 -define tiff:alpha=associated", true, 1}};
  for (const TCase& c : cases)
    ASSERT_TRUE(imtest::Convert(base + " " + c.Args + " " + Quote(dir.File(std::string("in/") + c.Name + ".tif"))));
  AddProfile("Png", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Png;
    p.ResUnit = foundation::RU_Percent;
    p.Width = p.Height = 100;
  });
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Png", In()});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> want = imtest::DecodeRGBA(dir.File(std::string("in/") + c.Name + ".tif"));
    const std::vector<uint8_t> got = imtest::DecodeRGBA(dir.File(std::string("out/") + c.Name + ".png"));
    ASSERT_EQ(got.size(), want.size());
    const TDifference d = Compare(want, got, c.Associated);
    EXPECT_LE(d.Colour, 1) << "at pixel " << d.At % 160 << "," << d.At / 160 << ": " << Pixel(got, d.At) << " for "
                           << Pixel(want, d.At);
    EXPECT_LE(d.Alpha, c.Alpha);
  }
}
