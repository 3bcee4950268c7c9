// Sizes, modes, rotation, effects and JPEG encoding of whole runs through the runprofile
// driver, on images the tests make, checked with ImageMagick's identify and exiftool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/profiles/ProfileEnums.h"
#include "tests/engine/DriverTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace foundation;
using enginetest::Quote;
using enginetest::CommandText;
using enginetest::TDriverRun;

// Each test makes its sources with ImageMagick in a scratch folder, hands them to Run with a
// lambda that edits the profile, and then reads the files in out/ back with identify, convert or
// exiftool. Run writes the profile file and starts the driver, so the checks see only its exit
// code, its log and the written pictures. Runs within one test share the same out/ folder, so a
// test that reuses an output name must reckon with what the run before it left there.
class ResizeEncodeRun : public ::testing::Test {
 protected:
  // The check comes first: where the driver cannot run, the test is skipped with the reason
  // instead of failing.
  void SetUp() override {
    if (const std::string why = enginetest::WhyDriverCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    fs::create_directories(Out());
  }

  // A profile named "P" (JPEG q85 into out/ under the source's name) changed by edit, run
  // over the files with one task unless extra says otherwise.
  TDriverRun Run(const std::vector<std::string>& files, const enginetest::TProfileEdit& edit,
                 const std::vector<std::string>& extra = {}) {
    // KeepQuality goes off before edit is called, so the profile's own quality holds by default
    // and a test can still turn the setting on again.
    EXPECT_TRUE(enginetest::WriteProfile(dir.File("profiles.ini"), "P", Out(), "%F", [&](TVorpexProfile& p) {
      p.KeepQuality = false;
      edit(p);
    }));
    std::vector<std::string> args = {"--profiles", dir.File("profiles.ini"), "--profile", "P", "--threads", "1"};
    // The extra arguments follow the default "--threads 1", so a later "--threads 4" takes its
    // place, and they precede the files, which close the command line.
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), files.begin(), files.end());
    return enginetest::RunDriver(args);
  }

  // The extension in name picks the format ImageMagick writes. A failed conversion is recorded
  // without stopping the test, and the path is returned all the same.
  std::string Make(const std::string& name, const std::string& convertArgs) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(imtest::Convert(convertArgs + " " + Quote(path)));
    return path;
  }
  std::string Out() const { return dir.File("out"); }
  std::string Output(const std::string& name) const { return dir.File("out/" + name); }
  // Gives the size as text such as "800x533", which the tests compare as a string.
  static std::string Size(const std::string& path) {
    return CommandText("/usr/bin/identify -format '%wx%h' " + Quote(path));
  }
  // Gives "r,g,b" with each channel from 0 to 255: fx reads a channel as 0 to 1, and int drops the
  // fraction after the scaling by 255. A channel may therefore read one lower than expected, so
  // compare with a tolerance.
  static std::string Pixel(const std::string& path, int x, int y) {
    return CommandText("/usr/bin/convert " + Quote(path) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                       std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                       "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:");
  }

  // GoogleTest builds a new fixture for each test, so no two tests share this folder.
  testsupport::ScratchDir dir;
};

// Each row: a source, the profile's size and mode, the output size identify reads.
TEST_F(ResizeEncodeRun, OutputSizesFollowUnitModeAndPolicy) {
  const std::string big = Make("big.jpg", "-size 6000x4000 gradient:red-blue -quality 80");
  const std::string mid = Make("mid.jpg", "-size 3000x2000 gradient:red-blue -quality 80");
  // Odd sides show the rounding: 50 percent of 3001x2001 is 1500.5x1000.5, and the row expects
  // 1500x1000, the halves dropped.
  const std::string odd = Make("odd.jpg", "-size 3001x2001 gradient:green-white -quality 80");
  const std::string small = Make("small.jpg", "-size 800x600 gradient:yellow-navy -quality 90");
  const std::string portrait = Make("portrait.jpg", "-size 1000x3000 gradient:gray-white -quality 90");
  struct TCase {
    std::string Source;
    std::function<void(TVorpexProfile&)> Edit;
    std::string Expected;
  };
  // How the less obvious sizes arise: Fit of 6000x4000 into 800x800 scales by 800/6000, so the
  // height is 533.3, cut to 533. A height of 0 leaves that side free and gives the same 533 from
  // 3000x2000. Inches count in hundredths: 400 is 4 inches, at 300 dpi 1200 pixels. OnlyReduce
  // leaves 1000x3000 alone, as 2000x2000 would widen it. AdjustPortrait turns the 1600x1200 box
  // into 1200x1600, so 3000 becomes 1600 and 1000 becomes 533.
  const TCase cases[] = {
      {big, [](TVorpexProfile& p) { p.Width = 800; p.Height = 800; p.Mode = RM_Fit; }, "800x533"},
      {mid, [](TVorpexProfile& p) { p.Width = 800; p.Height = 600; p.Mode = RM_Stretch; }, "800x600"},
      {mid, [](TVorpexProfile& p) { p.Width = 800; p.Height = 600; p.Mode = RM_Crop; }, "800x600"},
      {mid, [](TVorpexProfile& p) { p.Width = 800; p.Height = 600; p.Mode = RM_Crop; p.ReduceBeforeCrop = true; }, "800x600"},
      {mid, [](TVorpexProfile& p) { p.Width = 800; p.Height = 0; p.Mode = RM_Fit; }, "800x533"},
      {odd, [](TVorpexProfile& p) { p.Width = 50; p.Height = 50; p.ResUnit = RU_Percent; }, "1500x1000"},
      {odd, [](TVorpexProfile& p) { p.Width = 400; p.Height = 300; p.ResUnit = RU_Inch; p.ChangeDpi = true; p.Dpi = 300; p.Mode = RM_Stretch; }, "1200x900"},
      {small, [](TVorpexProfile& p) { p.Width = 100; p.Height = 100; p.ResUnit = RU_Percent; p.RotateAngle = 90; }, "600x800"},
      {small, [](TVorpexProfile& p) {
         p.Width = 100; p.Height = 100; p.ResUnit = RU_Percent; p.AddBorder = true;
         // The first and third widths add across and the second and fourth add down: 800 + 10 + 10
         // = 820 and 600 + 20 + 20 = 640.
         p.BorderInfo().SetBorder(RU_Pixel, 10, 20, 10, 20, 0x00FFFFFF);
       }, "820x640"},
      {small, [](TVorpexProfile& p) {
         p.Width = 100; p.Height = 100; p.ResUnit = RU_Percent; p.AddBorder = true;
         // Percent borders count in hundredths of a percent, so 500 is 5 percent, taken of the
         // width across and of the height down: 800 + 2 * 40 = 880 and 600 + 2 * 30 = 660.
         p.BorderInfo().SetBorder(RU_Percent, 500, 500, 500, 500, 0);
       }, "880x660"},
      {portrait, [](TVorpexProfile& p) { p.Width = 2000; p.Height = 2000; p.Mode = RM_Stretch; p.Policy = RP_OnlyReduce; }, "1000x3000"},
      {portrait, [](TVorpexProfile& p) { p.Width = 1600; p.Height = 1200; p.Mode = RM_Fit; p.AdjustPortrait = true; }, "533x1600"},
  };
  int row = 0;
  for (const TCase& c : cases) {
    const TDriverRun r = Run({c.Source}, c.Edit);
    EXPECT_EQ(r.ExitCode, 0) << "row " << row << "\n" << r.Output;
    EXPECT_EQ(Size(Output(fs::path(c.Source).stem().string() + ".jpg")), c.Expected) << "row " << row;
    // Several rows share a source and so an output name, some with the same expected size. Without
    // this, a row that wrote nothing could pass on the file of the row before.
    fs::remove_all(Out());
    fs::create_directories(Out());
    ++row;
  }
}

TEST_F(ResizeEncodeRun, CentreModePadsASmallSourceWithThePadColour) {
  const std::string source = Make("red.jpg", "-size 400x300 xc:red -quality 100");
  const TDriverRun r = Run({source}, [](TVorpexProfile& p) {
    p.Width = 800;
    p.Height = 800;
    p.Mode = RM_Center;
    // Blue sits in bits 16 to 23 and red in the lowest byte, the reverse of the usual RRGGBB
    // notation.
    p.PadColor = 0x00FF0000;  // blue
    p.Quality = 95;
  });
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string out = Output("red.jpg");
  EXPECT_EQ(Size(out), "800x800");
  // Allows each channel to be off by up to 23, for JPEG loss. Text that does not hold three
  // numbers counts as no match, so a failed reading fails the test.
  const auto near = [](const std::string& rgb, int r0, int g0, int b0) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
    return std::abs(r - r0) < 24 && std::abs(g - g0) < 24 && std::abs(b - b0) < 24;
  };
  EXPECT_TRUE(near(Pixel(out, 10, 10), 0, 0, 255)) << Pixel(out, 10, 10);
  EXPECT_TRUE(near(Pixel(out, 790, 790), 0, 0, 255)) << Pixel(out, 790, 790);
  EXPECT_TRUE(near(Pixel(out, 400, 400), 255, 0, 0)) << Pixel(out, 400, 400);
  // The picture sits in the middle: its edges at 200 and 600 across, 250 and 550 down.
  EXPECT_TRUE(near(Pixel(out, 210, 260), 255, 0, 0)) << Pixel(out, 210, 260);
  // The points near the edge keep 10 pixels away from it because JPEG blurs colour within a block.
  // With blocks of 16 pixels the edge at 200 falls into 192 to 207, and both 190 and 210 lie
  // outside.
  EXPECT_TRUE(near(Pixel(out, 190, 400), 0, 0, 255)) << Pixel(out, 190, 400);
}

TEST_F(ResizeEncodeRun, FlipHorizontalMatchesImageMagicksFlop) {
  // The gradient tool runs from top to bottom, which a horizontal flip would leave unchanged. The
  // rotation makes the colour vary from left to right, and the "!" forces 320x200 against the
  // aspect ratio.
  const std::string source = Make("grad.jpg", "-size 320x200 gradient:red-blue -rotate 90 -resize 320x200! -quality 100");
  const TDriverRun r = Run({source}, [](TVorpexProfile& p) {
    p.Width = 100;
    p.Height = 100;
    p.ResUnit = RU_Percent;
    p.FlipImage = Flip_Horizontal;
    p.Quality = 95;
  });
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string flopped = dir.File("flop.png");
  ASSERT_TRUE(imtest::Convert(Quote(source) + " -flop " + Quote(flopped)));
  // The compare tool prints its metric to the error stream, hence the redirection, as an absolute
  // value followed by a normalised one from 0 to 1 in parentheses. The limits below apply to the
  // second.
  const std::string metric =
      CommandText("/usr/bin/compare -metric RMSE " + Quote(Output("grad.jpg")) + " " + Quote(flopped) + " null: 2>&1");
  const size_t open = metric.find('(');
  ASSERT_NE(open, std::string::npos) << metric;
  EXPECT_LT(std::stod(metric.substr(open + 1)), 0.02) << metric;
  // And it is a mirror, not the picture as it was.
  const std::string same = CommandText("/usr/bin/compare -metric RMSE " + Quote(Output("grad.jpg")) + " " +
                                       Quote(source) + " null: 2>&1");
  EXPECT_GT(std::stod(same.substr(same.find('(') + 1)), 0.05) << same;
}

TEST_F(ResizeEncodeRun, QualityAndSubsamplingOfJpegOutputs) {
  const std::string source = Make("q.jpg", "-size 300x200 gradient:red-blue -quality 97");
  const TDriverRun r = Run({source}, [](TVorpexProfile& p) {
    p.Width = 150;
    p.Height = 100;
  });
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The source has quality 97, so 85 can only come from the profile. The factors 2x2,1x1,1x1 mean
  // chroma at half the resolution both ways.
  EXPECT_EQ(CommandText("/usr/bin/identify -format '%Q %[jpeg:sampling-factor]' " + Quote(Output("q.jpg"))),
            "85 2x2,1x1,1x1");

  // Keeping the quality reuses the source's estimate instead of the profile's.
  const std::string q70 = Make("q70.jpg", "-size 300x200 gradient:red-blue -quality 70");
  const TDriverRun kept = Run({q70}, [](TVorpexProfile& p) {
    p.Width = 150;
    p.Height = 100;
    p.KeepQuality = true;
  });
  ASSERT_EQ(kept.ExitCode, 0) << kept.Output;
  EXPECT_EQ(CommandText("/usr/bin/identify -format '%Q' " + Quote(Output("q70.jpg"))), "70");
}

TEST_F(ResizeEncodeRun, MetadataIsKeptOrDroppedAsTheProfileSays) {
  const std::string icc = "/usr/share/color/icc/sRGB.icc";
  const std::string source = Make("meta.jpg", "-size 400x300 gradient:red-blue -quality 90");
  // The "#" makes exiftool take 1 as the raw Orientation value instead of its printed description.
  ASSERT_TRUE(enginetest::ExifTool("-Artist=Ada -Orientation#=1 -IPTC:Keywords=harbour -XMP-dc:Title=Dusk " +
                                   Quote(source)));
  const bool haveIcc = fs::exists(icc);
  if (haveIcc) {
    // The "<=" makes exiftool load the tag's value from a file. The single quotes keep the shell
    // from taking "<" as a redirection.
    ASSERT_TRUE(enginetest::ExifTool("'-ICC_Profile<=" + icc + "' " + Quote(source)));
  }
  const std::string sourceIccDesc = haveIcc ? enginetest::ExifToolValue("ProfileDescription", source) : "";

  const TDriverRun kept = Run({source}, [](TVorpexProfile& p) {
    p.Width = 200;
    p.Height = 150;
  });
  ASSERT_EQ(kept.ExitCode, 0) << kept.Output;
  const std::string out = Output("meta.jpg");
  EXPECT_EQ(enginetest::ExifToolValue("Artist", out), "Ada");
  EXPECT_EQ(enginetest::ExifToolValue("IPTC:Keywords", out), "harbour");
  EXPECT_EQ(enginetest::ExifToolValue("XMP-dc:Title", out), "Dusk");
  if (haveIcc) {
    EXPECT_EQ(enginetest::ExifToolValue("ProfileDescription", out), sourceIccDesc);
  }

  // The folder is not emptied between the two runs: a meta.jpg left from the first would still
  // carry its Artist and fail the checks below.
  const TDriverRun dropped = Run({source}, [](TVorpexProfile& p) {
    p.Width = 200;
    p.Height = 150;
    p.CopyExif = p.CopyXmp = p.CopyIptc = p.CopyIcc = false;
  });
  ASSERT_EQ(dropped.ExitCode, 0) << dropped.Output;
  EXPECT_EQ(enginetest::ExifToolValue("Artist", out), "");
  EXPECT_EQ(enginetest::ExifToolValue("IPTC:Keywords", out), "");
  EXPECT_EQ(enginetest::ExifToolValue("XMP-dc:Title", out), "");
  EXPECT_EQ(enginetest::ExifToolValue("ProfileDescription", out), "");
}

// A source's profile describes the output only when the output keeps its channels: an RGB
// profile stays out of CMYK and grey JPEGs, a grey one out of colour JPEGs (readers refuse
// such a file's profile, or read the pixels wrongly through it). It travels as the ICC chunks
// alone: a TIFF source's profile tag does not ride along in the Exif block.
TEST_F(ResizeEncodeRun, ASourcesProfileGoesOnlyIntoJpegsOfItsOwnChannels) {
  const std::string folder = "/usr/share/color/icc/";
  if (!fs::exists(folder + "sRGB.icc") || !fs::exists(folder + "Gray.icc")) TW_SKIP_MISSING("sRGB.icc and Gray.icc");
  const std::string rgb = Make("rgb.tif", "-size 64x48 gradient:red-blue -profile " + folder + "sRGB.icc");
  const std::string grey =
      Make("grey.tif", "-size 64x48 gradient:gray20-white -colorspace Gray -profile " + folder + "Gray.icc");
  struct TCase {
    E_PixelFormat Depth;
    int Components;       // of the written JPEG
    bool RgbKeepsItsOwn;  // the RGB source's profile is there (as ICC chunks)
  };
  const TCase cases[] = {
      {PF_Auto, 3, true},
      {PF_YCbCr, 3, false},  // (the system encoder's outputs get no profile)
      {PF_CMYK, 4, false},
      {PF_Grayscale, 1, false},
  };
  // An unknown colour space gives 0, which matches no row's component count and so fails the
  // check.
  const auto channels = [](const std::string& space) {
    return space == "GRAY" ? 1 : space == "RGB" ? 3 : space == "CMYK" ? 4 : 0;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Depth));
    const TDriverRun run = Run({rgb, grey}, [&](TVorpexProfile& p) {
      p.PixelFormat = c.Depth;
      p.Width = 64;
      p.Height = 48;
    });
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    for (const char* name : {"rgb.jpg", "grey.jpg"}) {
      EXPECT_EQ(enginetest::ExifToolValue("ColorComponents", Output(name)), std::to_string(c.Components)) << name;
      const std::string space = enginetest::ExifToolValue("ColorSpaceData", Output(name));
      EXPECT_TRUE(space.empty() || channels(space) == c.Components) << name << " carries a profile of " << space;
      // One profile at most: none in the Exif block beside the chunks.
      EXPECT_EQ(CommandText("/usr/bin/exiftool -a -s3 -n -ColorSpaceData " + Quote(Output(name))), space) << name;
    }
    // Only the RGB source must keep its profile where allowed. For the grey one the channel check
    // above rules out a wrong profile, but a missing one passes.
    EXPECT_EQ(enginetest::ExifToolValue("ColorSpaceData", Output("rgb.jpg")), c.RgbKeepsItsOwn ? "RGB" : "");
  }
}

TEST_F(ResizeEncodeRun, TargetFileSizeIsMetOrWarnedAbout) {
  // A seeded plasma: the same picture on every run, so the search's result is known.
  const std::string source = Make("noise.jpg", "-seed 7 -size 1200x900 plasma:fractal -blur 0x1 -quality 100");
  // Full size, aiming at a file of at most that many kilobytes.
  const auto target = [](int kilobytes) {
    // With QT_Size the Quality field holds kilobytes. The picture stays at 100 percent, so the
    // file has to shrink through its quality, not its dimensions.
    return [kilobytes](TVorpexProfile& p) {
      p.Width = 100;
      p.Height = 100;
      p.ResUnit = RU_Percent;
      p.QualityType = QT_Size;
      p.Quality = kilobytes;
    };
  };
  const TDriverRun fits = Run({source}, target(300), {"--answers", "quality:101"});
  ASSERT_EQ(fits.ExitCode, 0) << fits.Output;
  const auto size = fs::file_size(Output("noise.jpg"));
  // 300 KB at 1024 bytes each.
  EXPECT_LE(size, 307200u);
  // The search is deterministic: this picture always ends at quality 92 in this many bytes.
  EXPECT_EQ(CommandText("/usr/bin/identify -format '%Q' " + Quote(Output("noise.jpg"))), "92");
  // An exact byte count ties the test to the encoder and to ImageMagick's plasma: a change in
  // either can move it, even with the search untouched.
  EXPECT_EQ(size, 170408u);

  const TDriverRun tooSmall = Run({source}, target(5), {"--answers", "quality:101"});
  EXPECT_TRUE(tooSmall.Has("noise.jpg: Output size (5 KB) could not be met, actual size")) << tooSmall.Output;
  EXPECT_TRUE(tooSmall.Has("Poor quality, user chose to continue anyway")) << tooSmall.Output;
  EXPECT_TRUE(fs::exists(Output("noise.jpg")));

  // Without an answer the host says "check settings": the file fails and is not written.
  fs::remove(Output("noise.jpg"));
  // The earlier output was removed first, so the file's absence at the end shows that this run
  // wrote nothing.
  const TDriverRun refused = Run({source}, target(5));
  EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
  EXPECT_TRUE(refused.Has("Poor quality, user chose to check settings")) << refused.Output;
  EXPECT_FALSE(fs::exists(Output("noise.jpg")));
}

TEST_F(ResizeEncodeRun, WideOutputsOfAMultiTaskRunAreThrottledWithOneHint) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) files.push_back(Make("w" + std::to_string(i) + ".jpg", "-size 60x20 xc:gray"));
  // The width of 6000 calls for the throttling, while the height of 20 keeps each picture small.
  const TDriverRun r = Run(files, [](TVorpexProfile& p) {
    p.Width = 6000;
    p.Height = 20;
    p.Mode = RM_Stretch;
  }, {"--threads", "4"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  size_t hints = 0;
  for (size_t at = r.Output.find("Very large output, resizing throttled"); at != std::string::npos;
       at = r.Output.find("Very large output, resizing throttled", at + 1))
    ++hints;
  // All three outputs are wide enough to be throttled, yet the run as a whole may log the hint
  // just once.
  EXPECT_EQ(hints, 1u) << r.Output;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Size(Output("w" + std::to_string(i) + ".jpg")), "6000x20");
}

TEST_F(ResizeEncodeRun, AHugeStretchTargetFailsTheFileAtOnce) {
  const std::string source = Make("tiny.jpg", "-size 40x30 xc:gray");
  const TDriverRun r = Run({source}, [](TVorpexProfile& p) {
    // The target has 40,000 million pixels, some 120 GB at three bytes each, so the file has to be
    // refused on its size and not by trying to build the picture.
    p.Width = 200000;
    p.Height = 200000;
    p.Mode = RM_Stretch;
  });
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(r.Has("Output size 200000x200000")) << r.Output;
  EXPECT_TRUE(r.Has("errors: 1")) << r.Output;
  EXPECT_FALSE(fs::exists(Output("tiny.jpg")));
}

}  // namespace
