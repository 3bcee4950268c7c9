// Whole runs through the runprofile driver on images made here: the same outputs with one
// task and with eight (also for pictures whose pixel blocks go on to the next picture), a turned JPEG written upright, a damaged file failing alone, the
// pages of a TIFF, files that kill a third-party decoder failing alone, pause, resume and cancel by signal, and a profile that needs a step this
// build lacks failing its files before anything is written or deleted. The driver's command
// line and exit codes.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/SystemInfo.h"
#include "tests/codecs/dicom/DicomWriter.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/imageio/EmfBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RunProfile : public TDriverTest {
 protected:
  // The path of the one file the run wrote; empty (and a failure) when it wrote none or several.
  std::string OnlyOutput() {
    const auto outputs = FilesBelow(Out());
    EXPECT_EQ(outputs.size(), 1u);
    return outputs.size() == 1 ? (fs::path(Out()) / outputs.begin()->first).string() : std::string();
  }

  // Eight JPEGs, each of its own colours and size.
  std::vector<std::string> MakeEight() {
    std::vector<std::string> files;
    const char* colours[] = {"red-blue", "green-yellow", "white-black", "orange-purple",
                             "cyan-magenta", "navy-gold", "pink-teal", "gray-lime"};
    for (int i = 0; i < 8; ++i) {
      files.push_back(dir.File("in/p" + std::to_string(i) + ".jpg"));
      const std::string size = std::to_string(90 + 7 * i) + "x" + std::to_string(70 + 5 * i);
      EXPECT_TRUE(imtest::Convert("-size " + size + " gradient:" + colours[i] + " -quality 90 " + Quote(files.back())));
    }
    return files;
  }

  // How much more the driver's peak resident memory is with profile run over huge than over
  // small (both must run cleanly); -1 when a run failed.
  int64_t PeakGrowth(const std::string& profile, const std::string& small, const std::string& huge) {
    const TDriverRun a = RunDriver({"--profiles", Profiles(), "--profile", profile, small});
    const TDriverRun b = RunDriver({"--profiles", Profiles(), "--profile", profile, huge});
    EXPECT_EQ(a.ExitCode, 0) << a.Output;
    EXPECT_EQ(b.ExitCode, 0) << b.Output;
    EXPECT_GT(a.Counter("peak resident"), 0);
    if (a.ExitCode != 0 || b.ExitCode != 0 || a.Counter("peak resident") <= 0) return -1;
    return b.Counter("peak resident") - a.Counter("peak resident");
  }

  // count copies of one small JPEG.
  std::vector<std::string> MakeCopies(int count) {
    const std::string first = MakeTwoColourJpeg(dir, "in/c0.jpg", 24, 16);
    std::vector<std::string> files{first};
    for (int i = 1; i < count; ++i) {
      files.push_back(dir.File("in/c" + std::to_string(i) + ".jpg"));
      fs::copy_file(first, files.back());
    }
    return files;
  }
};

TEST_F(RunProfile, EightJpegsGiveTheSameBytesWithOneTaskAndWithEight) {
  const auto sources = MakeEight();
  AddProfile("Small");
  const TDriverRun one = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "1", "--dest",
                                    dir.File("one"), In()});
  const int processors = platform::LogicalProcessorCount();
  const std::string oneTask = "Available threads: " + std::to_string(processors) +
                              (processors == 1 ? std::string("\n") : ", used: 1\n");
  EXPECT_TRUE(one.Has(oneTask)) << one.Output;
  EXPECT_TRUE(one.Has("8 files")) << one.Output;
  if (const std::string missing = one.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  const TDriverRun eight = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "8", "--dest",
                                      dir.File("eight"), In()});
  EXPECT_TRUE(eight.Has("Available threads: ")) << eight.Output;
  ASSERT_EQ(one.ExitCode, 0) << one.Output;
  ASSERT_EQ(eight.ExitCode, 0) << eight.Output;
  EXPECT_EQ(one.Counter("processed"), 8);
  EXPECT_EQ(eight.Counter("processed"), 8);
  EXPECT_EQ(one.Counter("errors"), 0);
  int64_t sourceBytes = 0;
  for (const auto& s : sources) sourceBytes += int64_t(fs::file_size(s));
  EXPECT_EQ(one.Counter("space before"), sourceBytes);

  const auto a = FilesBelow(dir.File("one")), b = FilesBelow(dir.File("eight"));
  ASSERT_EQ(a.size(), 8u);
  int64_t outputBytes = 0;
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.contains(name)) << name;
    EXPECT_TRUE(bytes == b.at(name)) << name << " differs between one task and eight";
    outputBytes += int64_t(bytes.size());
  }
  EXPECT_EQ(one.Counter("space after"), outputBytes);
}

// Pictures large enough that each task hands its pixel blocks on to its next picture. Every
// output must be the same bytes on one task, on eight, and when its picture runs alone: no
// byte of an earlier picture may reach a later one's output, also not through the padding of
// odd-width rows (the BMP profile writes the decoded rows as they are).
TEST_F(RunProfile, LargePicturesGiveTheSameBytesOnOneTaskOnEightAndEachAlone) {
  const char* sources[][2] = {{"a.jpg", "1501x1001 gradient:red-blue"},
                              {"b.jpg", "1440x1000 gradient:white-black"},
                              {"c.jpg", "1499x960 gradient:navy-gold"},
                              {"d.jpg", "1400x1050 gradient:pink-teal"}};
  std::vector<std::string> files;
  for (const auto& [name, picture] : sources) {
    files.push_back(dir.File(std::string("in/") + name));
    ASSERT_TRUE(imtest::Convert(std::string("-size ") + picture + " -attenuate 3 +noise Uniform -quality 90 " +
                                Quote(files.back())));
  }
  AddProfile("Kept", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Bitmap;
    p.Policy = foundation::RP_OnlyEnlarge;
  });
  AddProfile("Fitted", [](foundation::TVorpexProfile& p) {
    p.Width = p.Height = 1199;
    p.Scaler = foundation::FI_Lanczos;
  });
  for (const std::string profile : {"Kept", "Fitted"}) {
    const auto run = [&](const std::string& threads, const std::string& dest, const std::vector<std::string>& paths) {
      std::vector<std::string> args = {"--profiles", Profiles(), "--profile", profile, "--threads", threads,
                                       "--dest", dir.File(profile + "/" + dest)};
      args.insert(args.end(), paths.begin(), paths.end());
      const TDriverRun r = RunDriver(args);
      EXPECT_EQ(r.ExitCode, 0) << r.Output;
      return r;
    };
    if (const std::string missing = run("1", "one", files).MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
    run("8", "eight", files);
    for (const std::string& f : files) run("1", "alone", {f});
    const auto one = FilesBelow(dir.File(profile + "/one"));
    const auto eight = FilesBelow(dir.File(profile + "/eight"));
    const auto alone = FilesBelow(dir.File(profile + "/alone"));
    ASSERT_EQ(one.size(), files.size()) << profile;
    for (const auto& [name, bytes] : one) {
      EXPECT_TRUE(eight.contains(name) && eight.at(name) == bytes) << profile << " " << name << ": eight tasks differ";
      EXPECT_TRUE(alone.contains(name) && alone.at(name) == bytes) << profile << " " << name << ": alone differs";
    }
  }
}

TEST_F(RunProfile, AJpegTurnedByOrientationSixIsWrittenUprightAndSaysOrientationOne) {
  const std::string source = MakeTwoColourJpeg(dir, "in/turned.jpg", 40, 20);  // red left, blue right
  ASSERT_TRUE(ExifTool("-Orientation=6 -n " + Quote(source)));
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", source});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const auto outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 1u) << r.Output;
  const std::string output = (fs::path(Out()) / outputs.begin()->first).string();

  const auto size = imtest::CommandOutput("/usr/bin/identify -format '%w %h' " + Quote(output));
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(std::string(size.begin(), size.end()).c_str(), "%d %d", &width, &height), 2);
  EXPECT_EQ(height, 2 * width) << "the output must stand upright";
  // Turned a quarter clockwise, the red left half is now on top.
  const auto rgba = imtest::DecodeRGBA(output);
  ASSERT_EQ(rgba.size(), size_t(4 * width * height));
  const auto at = [&](int x, int y) { return &rgba[size_t(4 * (y * width + x))]; };
  EXPECT_GT(at(width / 2, height / 4)[0], 200);
  EXPECT_LT(at(width / 2, height / 4)[2], 60);
  EXPECT_GT(at(width / 2, 3 * height / 4)[2], 200);
  EXPECT_LT(at(width / 2, 3 * height / 4)[0], 60);
  EXPECT_EQ(ExifToolValue("Orientation", output), "1");
}

// A JPEG cut where its scan data begins holds no row: it fails alone, saying why.
TEST_F(RunProfile, ATruncatedJpegFailsAloneWhileTheOthersAreWritten) {
  std::vector<std::string> good;
  for (int i = 0; i < 3; ++i) good.push_back(MakeTwoColourJpeg(dir, "in/good" + std::to_string(i) + ".jpg", 80, 60));
  const std::string broken = dir.File("in/broken.jpg");
  ASSERT_TRUE(imtest::Convert("-size 200x150 gradient:red-blue -quality 95 " + Quote(broken)));
  auto bytes = testsupport::ReadFileBytes(broken);
  const uint8_t scan[] = {0xFF, 0xDA};
  const auto sos = std::search(bytes.begin(), bytes.end(), std::begin(scan), std::end(scan));
  ASSERT_NE(sos, bytes.end());
  bytes.resize(size_t(sos - bytes.begin()) + 2 + size_t(sos[2] << 8 | sos[3]));
  testsupport::WriteFileBytes(broken, bytes);
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_TRUE(r.Has("Unable to decode \"" + broken + "\": the JPEG data ends before its first row")) << r.Output;
  EXPECT_TRUE(r.Has("Error loading \"" + broken + "\", skipped")) << r.Output;
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 3);
  EXPECT_EQ(r.Counter("errors"), 1);
  const auto outputs = FilesBelow(Out());
  EXPECT_EQ(outputs.size(), 3u) << r.Output;
  for (const auto& [name, _] : outputs) EXPECT_EQ(name.find("broken"), std::string::npos) << name;
}

// Sources that make a third-party decoder crash (LibRaw: an overflowed buffer, a wild read)
// fail with the reason while the others are written; the run ends with its counters and
// leaves no child behind. The metafile whose pen runs away at an asked size draws at its own.
TEST_F(RunProfile, FilesThatKillADecoderFailAloneWithTheReasonAndTheRunEnds) {
  for (int i = 0; i < 3; ++i) MakeTwoColourJpeg(dir, "in/good" + std::to_string(i) + ".jpg", 80, 60);
  const std::string hasselblad = dir.File("in/hasselblad.tif"), cfa = dir.File("in/cfa.nef");
  fs::copy_file(testsupport::TestDataFile("hostile/raw-hasselblad-model-overflow.tif"), hasselblad);
  fs::copy_file(testsupport::TestDataFile("hostile/raw-cfapattern-segv.bin"), cfa);
  fs::copy_file(testsupport::TestDataFile("hostile/wmf-wide-pen-hang.wmf"), dir.File("in/pen.wmf"));
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_TRUE(r.Has("Unable to decode \"" + hasselblad + "\": the camera-raw decoder crashed (signal 6)")) << r.Output;
  EXPECT_TRUE(r.Has("Unable to decode \"" + cfa + "\": the camera-raw decoder crashed (signal 11)")) << r.Output;
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 4) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 2) << r.Output;
  const auto outputs = FilesBelow(Out());
  EXPECT_EQ(outputs.size(), 4u) << r.Output;
  for (const auto& [name, _] : outputs) {
    EXPECT_EQ(name.find("hasselblad"), std::string::npos) << name;
    EXPECT_EQ(name.find("cfa"), std::string::npos) << name;
  }
  // No process of this run is left (a child outliving the driver would be adopted elsewhere);
  // other tests' runs have other folders.
  const std::string driver = testsupport::ToolPath("runprofile");
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(entry.path().string() + "/cmdline");
    const std::string cmdline(bytes.begin(), bytes.end());
    EXPECT_FALSE(cmdline.starts_with(driver) && cmdline.find(In()) != std::string::npos) << entry.path();
  }
}

// Files that once made our own readers misbehave (found by fuzzing: heap bytes read as
// transparency, a copy from no memory, a frame written over a table) decode or fail alone,
// through our readers alone and with the system's decoders allowed; the run always ends by
// itself with its summary.
TEST_F(RunProfile, FilesThatOnceUpsetOurOwnReadersDecodeOrFailAlone) {
  MakeTwoColourJpeg(dir, "in/good.jpg", 80, 60);
  const struct {
    const char* Name;
    bool Written;
  } files[] = {{"psd-1bit-alpha-65535wide.psd", false},  // 65535 x 1: no output height at 64 x 64
               {"psd-1bit-extra-channel.psd", true},
               {"psd-1bit-layer-alpha.psd", true},
               {"pcx-header-only-raw.pcx", false},
               {"pcx-zero-bits-zero-bpl.pcx", false},
               {"tiff-2pages-exififd-type13.tif", true},
               {"gif-short-global-table-89a.gif", false}};
  for (const auto& f : files)
    fs::copy_file(testsupport::TestDataFile(std::string("hostile/") + f.Name), dir.File(std::string("in/") + f.Name));
  AddProfile("Small");
  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "our readers" : "system decoders allowed");
    fs::remove_all(Out());
    std::vector<std::string> args{"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()};
    if (ours) args.insert(args.begin(), "--no-system-decoders");
    const TDriverRun r = RunDriver(args);
    if (const std::string missing = r.MissingStep(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NE(r.ExitCode, -1) << r.Output;
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_TRUE(r.Has("RUN\tfinished")) << r.Output;
    const auto outputs = FilesBelow(Out());
    int64_t written = 1;
    for (const auto& f : files) {
      const std::string stem = fs::path(f.Name).stem().string();
      EXPECT_EQ(outputs.contains(stem + ".jpg"), f.Written) << f.Name << "\n" << r.Output;
      // A file that fails is named in an error line.
      if (!f.Written) {
        EXPECT_TRUE(r.Has("\"" + dir.File(std::string("in/") + f.Name) + "\"")) << f.Name;
      }
      written += f.Written ? 1 : 0;
    }
    EXPECT_EQ(r.Counter("processed"), written) << r.Output;
    EXPECT_EQ(r.Counter("errors"), int64_t(std::size(files)) + 1 - written) << r.Output;
  }
}

TEST_F(RunProfile, AThreePageTiffStaysThreePagesAsOriginalAndGivesItsFirstPageAsJpeg) {
  const std::string source = dir.File("in/pages.tif");
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:red -size 40x30 xc:lime -size 40x30 xc:blue -depth 8 " + Quote(source)));
  AddProfile("Original", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Original; });
  AddProfile("Small");
  const TDriverRun asOriginal = RunDriver({"--profiles", Profiles(), "--profile", "Original", source});
  if (const std::string missing = asOriginal.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  ASSERT_EQ(asOriginal.ExitCode, 0) << asOriginal.Output;
  const std::string tiff = OnlyOutput();
  ASSERT_FALSE(tiff.empty());
  const auto pages = imtest::CommandOutput("/usr/bin/identify -format '%p,' " + Quote(tiff));
  EXPECT_EQ(std::string(pages.begin(), pages.end()), "0,1,2,") << asOriginal.Output;
  EXPECT_TRUE(asOriginal.Has("[TIFF, Idx:2]")) << asOriginal.Output;
  EXPECT_EQ(imtest::CommandOutput("/usr/bin/tiffinfo -D " + Quote(tiff) + " 2>&1 | grep -ci -e warn -e error"),
            std::vector<uint8_t>({'0', '\n'}));

  // Written as TIFF, every page is kept, in order.
  fs::remove_all(Out());
  AddProfile("Tiff", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Tiff; });
  const TDriverRun asTiff = RunDriver({"--profiles", Profiles(), "--profile", "Tiff", source});
  ASSERT_EQ(asTiff.ExitCode, 0) << asTiff.Output;
  const std::string written = OnlyOutput();
  ASSERT_FALSE(written.empty());
  const auto colours = imtest::CommandOutput("/usr/bin/identify -format '%[pixel:p{1,1}],' " + Quote(written));
  EXPECT_EQ(std::string(colours.begin(), colours.end()), "srgb(255,0,0),srgb(0,255,0),srgb(0,0,255),") << asTiff.Output;

  fs::remove_all(Out());
  const TDriverRun asJpeg = RunDriver({"--profiles", Profiles(), "--profile", "Small", source});
  ASSERT_EQ(asJpeg.ExitCode, 0) << asJpeg.Output;
  const std::string jpeg = OnlyOutput();
  ASSERT_FALSE(jpeg.empty());
  const auto rgba = imtest::DecodeRGBA(jpeg);
  ASSERT_GE(rgba.size(), 4u);
  EXPECT_GT(rgba[0], 200);  // the first page, red
  EXPECT_LT(rgba[1], 60);
  EXPECT_FALSE(asJpeg.Has("Idx:1")) << asJpeg.Output;
}

// A Group 4 page written as original stays a Group 4 page; as JPEG it gives the page.
TEST_F(RunProfile, AGroup4PageStaysGroup4AsOriginalAndGivesItsPageAsJpeg) {
  const std::string source = dir.File("in/fax.tif");
  ASSERT_TRUE(imtest::Convert("-size 80x60 xc:white -fill black -draw 'rectangle 0,0 39,59' -monochrome "
                              "-compress group4 " + Quote(source)));
  AddProfile("Original", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Original; });
  AddProfile("Small");
  const TDriverRun asOriginal = RunDriver({"--profiles", Profiles(), "--profile", "Original", source});
  ASSERT_EQ(asOriginal.ExitCode, 0) << asOriginal.Output;
  const std::string tiff = OnlyOutput();
  ASSERT_FALSE(tiff.empty());
  const auto info = imtest::CommandOutput("/usr/bin/tiffinfo " + Quote(tiff) + " 2>&1");
  EXPECT_NE(std::string(info.begin(), info.end()).find("CCITT Group 4"), std::string::npos) << asOriginal.Output;
  const std::string rgba = dir.File("rgba.tif");
  ASSERT_EQ(std::system(("/usr/bin/tiff2rgba " + Quote(tiff) + " " + Quote(rgba)).c_str()), 0);
  const auto pixels = imtest::CommandOutput("/usr/bin/identify -format '%[pixel:p{1,1}]' " + Quote(rgba));
  EXPECT_EQ(std::string(pixels.begin(), pixels.end()), "srgba(0,0,0,1)") << asOriginal.Output;

  fs::remove_all(Out());
  const TDriverRun asJpeg = RunDriver({"--profiles", Profiles(), "--profile", "Small", source});
  ASSERT_EQ(asJpeg.ExitCode, 0) << asJpeg.Output;
  const std::string jpeg = OnlyOutput();
  ASSERT_FALSE(jpeg.empty());
  const auto decoded = imtest::DecodeRGBA(jpeg);
  ASSERT_GE(decoded.size(), 8u);
  EXPECT_LT(decoded[0], 40);                   // the left half black
  EXPECT_GT(decoded[decoded.size() - 4], 215);  // the right half white
}

// An animation written as GIF keeps its frames, their delays and one looping block on a
// screen that holds every frame; written as JPEG it gives its first frame.
TEST_F(RunProfile, AnAnimatedGifStaysAnimatedAsGifAndGivesItsFirstFrameAsJpeg) {
  StartImageLibraries();
  const std::string source = dir.File("in/anim.gif");
  ASSERT_TRUE(imtest::Convert("-delay 7 -size 40x30 xc:red -delay 12 -size 40x30 xc:lime -delay 20 -size 40x30 "
                              "xc:blue -loop 0 " + Quote(source)));
  AddProfile("Gif", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Gif; });
  AddProfile("Small");
  const TDriverRun asGif = RunDriver({"--profiles", Profiles(), "--profile", "Gif", source});
  ASSERT_EQ(asGif.ExitCode, 0) << asGif.Output;
  auto outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 1u);
  const std::string gif = (fs::path(Out()) / outputs.begin()->first).string();
  const auto infoBytes = imtest::CommandOutput("gifsicle --info " + Quote(gif) + " 2>&1");
  const std::string info(infoBytes.begin(), infoBytes.end());
  EXPECT_NE(info.find("3 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.07s"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.12s"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.20s"), std::string::npos) << info;
  const auto sizes = imtest::CommandOutput("/usr/bin/identify -format '%W,%H=%w,%h%X%Y;' " + Quote(gif));
  EXPECT_EQ(std::string(sizes.begin(), sizes.end()), "64,48=64,48+0+0;64,48=64,48+0+0;64,48=64,48+0+0;");
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(gif);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
  EXPECT_NE(text.find("NETSCAPE2.0"), std::string::npos);
  EXPECT_TRUE(asGif.Has("[GIF, Idx:2]")) << asGif.Output;

  fs::remove_all(Out());
  const TDriverRun asJpeg = RunDriver({"--profiles", Profiles(), "--profile", "Small", source});
  ASSERT_EQ(asJpeg.ExitCode, 0) << asJpeg.Output;
  outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 1u);
  const auto rgba = imtest::DecodeRGBA((fs::path(Out()) / outputs.begin()->first).string());
  ASSERT_GE(rgba.size(), 4u);
  EXPECT_GT(rgba[0], 200);  // the first frame, red
  EXPECT_LT(rgba[1], 60);
}

// An animation keeps its source's loop count in one looping block, and a frame disposed
// "restore to previous" leaves no trace on the frames after it.
TEST_F(RunProfile, AnAnimationKeepsItsLoopCountAndRestoresDisposedFrames) {
  StartImageLibraries();
  const std::string source = dir.File("in/anim.gif");
  // ImageMagick counts repeats: "-loop 3" is a looping block of 2.
  ASSERT_TRUE(imtest::Convert("-dispose none -size 40x30 xc:white -dispose previous -page +5+5 \\( -size 10x10 "
                              "xc:red \\) -page +25+15 \\( -size 8x6 xc:blue \\) -loop 3 " + Quote(source)));
  AddProfile("Gif", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Gif; });
  const TDriverRun run = RunDriver({"--profiles", Profiles(), "--profile", "Gif", source});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string gif = OnlyOutput();
  ASSERT_FALSE(gif.empty());
  const std::string info = CommandText("gifsicle --info " + Quote(gif) + " 2>&1");
  EXPECT_NE(info.find("3 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop count 2"), std::string::npos) << info;
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(gif);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
  // The last frame (64 x 48): white where the red square stood, blue where the blue one stands.
  const auto last = imtest::CommandOutput("/usr/bin/convert " + Quote(gif) + " -coalesce -delete 0--2 -depth 8 rgb:-");
  ASSERT_EQ(last.size(), 64u * 48 * 3);
  const auto at = [&](int x, int y) { return std::vector<uint8_t>(last.begin() + 3 * (y * 64 + x), last.begin() + 3 * (y * 64 + x) + 3); };
  EXPECT_EQ(at(16, 16), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(at(46, 28), (std::vector<uint8_t>{0, 0, 255}));
}

// A GIF picture is shown on its logical screen: a picture smaller than the screen comes out
// at the screen's size with the picture at its place, and four tiles of a screen, laid out
// with no delay, come out as the whole picture they make. ImageMagick's coalesced frames are
// the reference: the first for the single picture, the last for the tiles.
TEST_F(RunProfile, AGifPictureSmallerThanItsScreenComesOutAtTheScreensSize) {
  if (!fs::exists("/usr/bin/gifsicle")) TW_SKIP_MISSING("gifsicle missing");
  StartImageLibraries();
  const char* colours[] = {"red", "lime", "blue", "yellow"};
  std::string tiles[4];
  for (int i = 0; i < 4; ++i) {
    tiles[i] = dir.File(std::string(colours[i]) + ".gif");
    ASSERT_TRUE(imtest::Convert(std::string("-size 16x16 xc:") + colours[i] + " " + Quote(tiles[i])));
  }
  fs::create_directories(In());
  ASSERT_EQ(CommandText("gifsicle --logical-screen 32x32 --position 8,8 " + Quote(dir.File("red.gif")) + " > " +
                        Quote(dir.File("in/one.gif"))),
            "");
  ASSERT_EQ(MergeGifTiles(tiles, dir.File("in/tiles.gif")), "");
  AddProfile("Png", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Png;
    p.Policy = foundation::RP_OnlyReduce;
  });
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Png", In()});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const struct {
    const char* name;
    const char* othersDeleted;  // ImageMagick's coalesced frames other than the reference
    int shown;                  // opaque pixels
  } cases[] = {{"one", "1--1", 16 * 16}, {"tiles", "0--2", 32 * 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string("out/") + c.name + ".png");
    EXPECT_EQ(CommandText("identify -format '%w %h' " + Quote(out)), "32 32");
    const auto want = imtest::CommandOutput("/usr/bin/convert " + Quote(dir.File(std::string("in/") + c.name + ".gif")) +
                                            " -coalesce -delete " + c.othersDeleted + " -depth 8 rgba:-");
    const auto got = imtest::DecodeRGBA(out);
    ASSERT_EQ(got.size(), want.size());
    // The picture as ImageMagick shows it; the rest of the screen transparent, as a browser
    // shows it (ImageMagick fills it with the background colour).
    int shown = 0, different = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
      if (got[i + 3] == 0) continue;
      ++shown;
      if (!std::equal(&got[i], &got[i] + 4, &want[i])) ++different;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(different, 0);
  }

  // Written as GIF, the tiles give one frame: the whole picture.
  fs::remove_all(Out());
  fs::remove(In() + "/one.gif");
  AddProfile("Gif", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Gif;
    p.Policy = foundation::RP_OnlyReduce;
  });
  const TDriverRun asGif = RunDriver({"--profiles", Profiles(), "--profile", "Gif", In()});
  ASSERT_EQ(asGif.ExitCode, 0) << asGif.Output;
  const std::string gif = OnlyOutput();
  ASSERT_FALSE(gif.empty());
  const std::string info = CommandText("gifsicle --info " + Quote(gif) + " 2>&1");
  EXPECT_NE(info.find("1 image"), std::string::npos) << info;
  const auto want = imtest::CommandOutput("/usr/bin/convert " + Quote(dir.File("in/tiles.gif")) +
                                          " -coalesce -delete 0--2 -depth 8 rgba:-");
  EXPECT_EQ(imtest::DecodeRGBA(gif), want);
}

// A 35-byte GIF whose logical screen is S x S with one pixel drawn on it, on a table of red
// and blue.
std::vector<uint8_t> TinyFrameOnHugeScreen(int s) {
  const auto lo = uint8_t(s & 0xFF), hi = uint8_t(s >> 8);
  return {'G',  'I',  'F',  '8',  '9',  'a',  lo,   hi,   lo,   hi,   0x80, 0, 0, 0xFF, 0, 0, 0, 0,
          0xFF, 0x2C, 0,    0,    0,    0,    0x01, 0,    0x01, 0,    0,    2, 2, 0x4C, 1, 0, 0x3B};
}

// A few bytes must not take the machine: such a GIF is resized from its screen held at one
// byte a pixel (the indices of its table, the transparent pixels one index), never in true
// colour or with an alpha plane at its full size, for every filter that resamples through the
// palette. The peak memory of the run is compared with that of a run over a small screen.
TEST_F(RunProfile, AHugeGifScreenIsResizedFromOneByteAPixel) {
  const int side = 8000;
  fs::create_directories(In());
  testsupport::WriteFileBytes(dir.File("in/small.gif"), TinyFrameOnHugeScreen(64));
  testsupport::WriteFileBytes(dir.File("huge.gif"), TinyFrameOnHugeScreen(side));
  for (const auto filter : {foundation::FI_Lanczos, foundation::FI_Linear}) {
    SCOPED_TRACE(int(filter));
    fs::remove_all(Out());
    AddProfile("Png", [filter](foundation::TVorpexProfile& p) {
      p.Format = foundation::FM_Png;
      p.Scaler = filter;
    });
    const int64_t growth = PeakGrowth("Png", dir.File("in/small.gif"), dir.File("huge.gif"));
    ASSERT_GE(growth, 0);
    EXPECT_LT(growth, int64_t(1.5 * side * side)) << double(growth) / side / side << " bytes a pixel";
    // 64 x 64, transparent but for the blue pixel's trace in the corner.
    const auto rgba = imtest::DecodeRGBA(dir.File("out/huge.png"));
    ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
    EXPECT_EQ(rgba[4 * 64 * 64 - 1], 0);
    EXPECT_EQ(rgba[4 * 32 * 64 + 4 * 32 + 3], 0);
  }
}

// The 72-byte GIF of two 1 x 1 frames at opposite corners of an S x S screen, each with a
// table of its own (red and blue).
std::vector<uint8_t> OwnTableFramesOnHugeScreen(int s) {
  const auto lo = uint8_t(s & 0xFF), hi = uint8_t(s >> 8);
  std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a', lo, hi, lo, hi, 0x70, 0, 0};
  for (const int at : {0, s - 1}) {
    const auto alo = uint8_t(at & 0xFF), ahi = uint8_t(at >> 8);
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, alo, ahi, alo, ahi, 1, 0, 1, 0, 0x80, 0xFF, 0, 0, 0,
                       0, 0xFF, 2, 2, 0x44, 1, 0});
  }
  b.push_back(0x3B);
  return b;
}

// Frames that bring their own tables make a true-colour screen: it is held once, at four
// bytes a pixel (handed to the resize and given back for the next frame, never copied; the
// resize's working rows come on top), on the animation's road and on a single picture's, in
// every mode, with gamma correction and with the scalers outside the kernel filters. A run at
// the screen's own size holds its output, as large, beside it. The GIF made of it declares the
// screen of its frames, not the source's.
TEST_F(RunProfile, AHugeGifScreenOfFramesWithTheirOwnTablesIsResizedFromFourBytesAPixel) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const int side = 8000;
  fs::create_directories(In());
  testsupport::WriteFileBytes(dir.File("in/small.gif"), OwnTableFramesOnHugeScreen(64));
  testsupport::WriteFileBytes(dir.File("huge.gif"), OwnTableFramesOnHugeScreen(side));
  ASSERT_EQ(OwnTableFramesOnHugeScreen(side).size(), 72u);
  const struct {
    const char* Road;
    foundation::E_PicFormat Format;
    foundation::E_ResizeMode Mode;
    bool ReduceFirst, Gamma;
    foundation::E_Filtering Scaler;
    int Width, Height;
    double BytesAPixel;
    const char* Screen;  // of the GIF's frames, where ImageMagick's policy lets it read them
  } roads[] = {
      {"fit", foundation::FM_Gif, foundation::RM_Fit, false, false, foundation::FI_Lanczos, 800, 600, 5, "600 600"},
      {"fit, PNG", foundation::FM_Png, foundation::RM_Fit, false, false, foundation::FI_Lanczos, 800, 600, 5, ""},
      {"crop", foundation::FM_Gif, foundation::RM_Crop, false, false, foundation::FI_Lanczos, 800, 600, 6, "800 600"},
      {"crop, reduced first", foundation::FM_Gif, foundation::RM_Crop, true, false, foundation::FI_Lanczos, 800, 600,
       6, "800 600"},
      {"crop, PNG", foundation::FM_Png, foundation::RM_Crop, false, false, foundation::FI_Lanczos, 800, 600, 6, ""},
      {"centre", foundation::FM_Gif, foundation::RM_Center, false, false, foundation::FI_Lanczos, 800, 600, 6,
       "800 600"},
      {"gamma", foundation::FM_Gif, foundation::RM_Fit, false, true, foundation::FI_Lanczos, 800, 600, 6, "600 600"},
      {"fast linear", foundation::FM_Gif, foundation::RM_Fit, false, false, foundation::FI_FastLinear, 800, 600, 6,
       "600 600"},
      {"cubic", foundation::FM_Gif, foundation::RM_Fit, false, false, foundation::FI_Cubic, 800, 600, 6, "600 600"},
      // 100 per cent: the output as large as the screen beside it, and the GIF writer's work on it.
      {"own size", foundation::FM_Gif, foundation::RM_Fit, false, false, foundation::FI_Lanczos, 100, 100, 13, ""},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.Road);
    fs::remove_all(Out());
    AddProfile("Sized", [&r](foundation::TVorpexProfile& p) {
      p.Format = r.Format;
      p.Width = r.Width;
      p.Height = r.Height;
      if (r.Width == 100) p.ResUnit = foundation::RU_Percent;
      p.Mode = r.Mode;
      p.ReduceBeforeCrop = r.ReduceFirst;
      p.FixGamma = r.Gamma;
      p.Scaler = r.Scaler;
    });
    const int64_t growth = PeakGrowth("Sized", dir.File("in/small.gif"), dir.File("huge.gif"));
    ASSERT_GE(growth, 0);
    EXPECT_LT(growth, int64_t(r.BytesAPixel * side * side)) << double(growth) / side / side << " bytes a pixel";
    // The GIF: both frames, covering their screen.
    if (*r.Screen != 0) {
      const std::string frame = std::string(r.Screen) + " " + r.Screen + " +0 +0";
      EXPECT_EQ(CommandText("identify -format '%W %H %w %h %X %Y\\n' " + Quote(dir.File("out/huge.gif"))),
                frame + "\n" + frame);
    }
  }
}

// An animation made smaller or larger declares the logical screen of its frames, which cover
// it, as ImageMagick reads them (screen, frame size, offset), and shows what ImageMagick's
// composed frames resized show.
TEST_F(RunProfile, AResizedAnimatedGifDeclaresTheScreenOfItsFrames) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  fs::create_directories(In());
  const std::string source = dir.File("in/anim.gif");
  ASSERT_TRUE(imtest::Convert("-size 400x300 xc:red \\( -size 400x300 xc:blue \\) \\( -size 400x300 xc:lime \\) "
                              "-loop 0 -set delay 20 " + Quote(source)));
  const struct {
    int Width, Height;
  } sizes[] = {{200, 150}, {800, 600}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.Width);
    fs::remove_all(Out());
    AddProfile("Gif", [&size](foundation::TVorpexProfile& p) {
      p.Format = foundation::FM_Gif;
      p.Width = size.Width;
      p.Height = size.Height;
      p.Policy = foundation::RP_Always;
    });
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Gif", source});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string gif = OnlyOutput();
    ASSERT_FALSE(gif.empty());
    const std::string wh = std::to_string(size.Width) + " " + std::to_string(size.Height);
    const std::string frame = wh + " " + wh + " +0 +0";
    EXPECT_EQ(CommandText("identify -format '%W %H %w %h %X %Y\\n' " + Quote(gif)), frame + "\n" + frame + "\n" + frame);
    const std::string resized = " -coalesce -resize " + std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                                "! -depth 8 rgb:-";
    EXPECT_EQ(imtest::CommandOutput("/usr/bin/convert " + Quote(gif) + resized),
              imtest::CommandOutput("/usr/bin/convert " + Quote(source) + resized));
  }
}

// The log names every source by its format, also those the engine has no code for (DICOM,
// enhanced metafiles, HD Photo, named by their first extension; XPM, which only the system
// decoders read, by their name of it), and tells the size of sources no header reader of ours
// parsed (WebP) as they decoded.
TEST_F(RunProfile, TheLogNamesEverySourceFormatAndSize) {
  for (const char* tool : {"/usr/bin/img2dcm", "/usr/bin/JxrEncApp", "/usr/bin/cwebp"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  StartImageLibraries();
  fs::create_directories(In());
  const std::string jpeg = MakeTwoColourJpeg(dir, "a.jpg", 40, 30);
  ASSERT_EQ(CommandText("img2dcm " + Quote(jpeg) + " " + Quote(dir.File("in/a.dcm")) + " 2>&1"), "");
  ASSERT_TRUE(imtest::Convert(Quote(jpeg) + " -type TrueColor " + Quote(dir.File("a.bmp"))));
  ASSERT_EQ(CommandText("JxrEncApp -i " + Quote(dir.File("a.bmp")) + " -o " + Quote(dir.File("in/c.wdp")) +
                        " -q 1 >/dev/null 2>&1; test -s " + Quote(dir.File("in/c.wdp")) + " || echo failed"),
            "");
  ASSERT_EQ(CommandText("cwebp -quiet " + Quote(jpeg) + " -o " + Quote(dir.File("in/d.webp")) + " 2>&1"), "");
  emftest::TEmfBytes emf;
  emf.SolidFill(0x0000FF).Rectangle(0, 0, 40, 30);
  testsupport::WriteFileBytes(dir.File("in/b.emf"), emf.Bytes(40, 30));
  ASSERT_TRUE(imtest::Convert(Quote(jpeg) + " -colors 16 " + Quote(dir.File("in/e.xpm"))));
  AddProfile("Small");
  const struct {
    const char* File;
    const char* Name;
  } cases[] = {{"a.dcm", "DCM"}, {"b.emf", "EMF"}, {"c.wdp", "WDP"}, {"d.webp", "WebP"}, {"e.xpm", "XPM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string source = dir.File(std::string("in/") + c.File);
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", source});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(r.Has("Resizing \"" + source + "\" [" + c.Name + "] from 40x30 to 64x48")) << r.Output;
  }
}

// The Exif and XMP of an HD Photo source (which the metadata library cannot read) reach its
// JPEG output from what our reader found in the container.
TEST_F(RunProfile, AnHDPhotoSourceGivesItsExifToItsJpegOutput) {
  for (const char* tool : {"/usr/bin/JxrEncApp", "/usr/bin/exiftool"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  StartImageLibraries();
  fs::create_directories(In());
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:orange-navy -type TrueColor " + Quote(dir.File("a.bmp"))));
  const std::string source = dir.File("in/tagged.wdp");
  ASSERT_EQ(CommandText("JxrEncApp -i " + Quote(dir.File("a.bmp")) + " -o " + Quote(source) +
                        " -q 1 >/dev/null 2>&1; test -s " + Quote(source) + " || echo failed"),
            "");
  ASSERT_TRUE(ExifTool("-Make=Fieldcam -Model='FC 2' '-DateTimeOriginal=2021:05:06 07:08:09' -EXIF:Rating=4 "
                       "-XMP:Rating=3 " + Quote(source)));
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", source});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string jpeg = OnlyOutput();
  ASSERT_EQ(fs::path(jpeg).extension(), ".jpg");
  EXPECT_EQ(CommandText("/usr/bin/exiftool -s3 -Make -Model -DateTimeOriginal -EXIF:Rating -XMP:Rating " + Quote(jpeg)),
            "Fieldcam\nFC 2\n2021:05:06 07:08:09\n4\n3");
}

// Exif tags an HD Photo keeps in its first directory alone, without an Exif directory (as
// exiftool writes Make and Model), reach its outputs as they do beside one; and so does the
// Windows rating in per cent.
TEST_F(RunProfile, AnHDPhotoSourcesFirstDirectoryTagsReachItsOutputs) {
  for (const char* tool : {"/usr/bin/JxrEncApp", "/usr/bin/exiftool"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  StartImageLibraries();
  fs::create_directories(In());
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:orange-navy -type TrueColor " + Quote(dir.File("a.bmp"))));
  AddProfile("Jpeg");
  AddProfile("Tiff", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Tiff; });
  const struct {
    const char* Name;
    const char* Tags;  // exiftool's arguments
  } sources[] = {{"first", "-Make=Fieldcam -Model=X -IFD0:RatingPercent=75"},
                 {"beside", "-Make=Fieldcam -Model=X -IFD0:RatingPercent=75 -ExifIFD:ExposureTime=1/50"}};
  for (const auto& c : sources) {
    const std::string source = dir.File(std::string("in/") + c.Name + ".wdp");
    ASSERT_EQ(CommandText("JxrEncApp -i " + Quote(dir.File("a.bmp")) + " -o " + Quote(source) +
                          " -q 1 >/dev/null 2>&1; test -s " + Quote(source) + " || echo failed"),
              "");
    ASSERT_TRUE(ExifTool(std::string(c.Tags) + " " + Quote(source)));
    for (const char* profile : {"Jpeg", "Tiff"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + profile);
      fs::remove_all(Out());
      const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", profile, source});
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      const std::string out = OnlyOutput();
      EXPECT_EQ(CommandText("/usr/bin/exiftool -s3 -Make -Model -RatingPercent " + Quote(out)), "Fieldcam\nX\n75");
    }
  }
}

// A run writes Photoshop documents other readers take, and reads them back
// with our own reader when the system decoders are off.
TEST_F(RunProfile, APhotoshopOutputIsReadByImageMagickAndReadBackIntoAJpeg) {
  StartImageLibraries();
  const std::string source = MakeTwoColourJpeg(dir, "in/a.jpg", 40, 30);
  AddProfile("Psd", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Photoshop; });
  AddProfile("Small");
  const TDriverRun asPsd = RunDriver({"--profiles", Profiles(), "--profile", "Psd", source});
  ASSERT_EQ(asPsd.ExitCode, 0) << asPsd.Output;
  auto outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 1u);
  const std::string psd = (fs::path(Out()) / outputs.begin()->first).string();
  EXPECT_EQ(fs::path(psd).extension(), ".psd");
  const auto size = imtest::CommandOutput("/usr/bin/identify -format '%m %wx%h' " + Quote(psd + "[0]"));
  EXPECT_EQ(std::string(size.begin(), size.end()), "PSD 64x48");  // the profile's size
  EXPECT_EQ(imtest::DecodeRGBA(psd + "[0]").size(), 64u * 48 * 4);

  const std::string copy = dir.File("psd/a.psd");
  fs::create_directories(fs::path(copy).parent_path());
  fs::copy_file(psd, copy);
  fs::remove_all(Out());
  const TDriverRun asJpeg = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--no-system-decoders", copy});
  ASSERT_EQ(asJpeg.ExitCode, 0) << asJpeg.Output;
  outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(fs::path(outputs.begin()->first).extension(), ".jpg");
}

// With the system decoders off our DICOM reader serves a DICOM source.
TEST_F(RunProfile, ADicomSourceBecomesAJpegWithoutTheSystemDecoders) {
  if (!fs::exists("/usr/bin/img2dcm")) TW_SKIP_MISSING("dcmtk missing");
  StartImageLibraries();
  const std::string jpeg = MakeTwoColourJpeg(dir, "a.jpg", 40, 30), source = dir.File("in/a.dcm");
  fs::create_directories(In());
  ASSERT_EQ(std::system(("img2dcm " + Quote(jpeg) + " " + Quote(source)).c_str()), 0);
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--no-system-decoders", source});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const auto outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(fs::path(outputs.begin()->first).extension(), ".jpg");
  EXPECT_EQ(imtest::DecodeRGBA((fs::path(Out()) / outputs.begin()->first).string()).size(), 64u * 48 * 4);
}

// A DICOM source in a coding our reader lacks fails alone, and the log says which coding it
// is, with the system decoders tried first and without them.
TEST_F(RunProfile, ARefusedDicomSourceNamesItsCodingInTheLog) {
  for (const char* tool : {"/usr/bin/img2dcm", "/usr/bin/dcmcjpls", "/usr/bin/dcmcjpeg"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  StartImageLibraries();
  fs::create_directories(In());
  const std::string jpeg = MakeTwoColourJpeg(dir, "a.jpg", 40, 30), plain = dir.File("plain.dcm");
  ASSERT_EQ(CommandText("img2dcm " + Quote(jpeg) + " " + Quote(dir.File("j.dcm")) + " 2>&1"), "");
  ASSERT_EQ(CommandText("dcmdjpeg " + Quote(dir.File("j.dcm")) + " " + Quote(plain) + " 2>&1"), "");
  const std::string ls = dir.File("in/ls.dcm"), extended = dir.File("in/extended.dcm");
  ASSERT_EQ(CommandText("dcmcjpls " + Quote(plain) + " " + Quote(ls) + " 2>&1"), "");
  ASSERT_EQ(CommandText("dcmcjpeg +ee " + Quote(plain) + " " + Quote(extended) + " 2>&1"), "");
  MakeTwoColourJpeg(dir, "in/good.jpg", 40, 30);
  AddProfile("Small");
  for (const bool system : {true, false}) {
    SCOPED_TRACE(system);
    fs::remove_all(Out());
    std::vector<std::string> args = {"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()};
    if (!system) args.insert(args.end() - 1, "--no-system-decoders");
    const TDriverRun r = RunDriver(args);
    if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
    EXPECT_TRUE(r.Has("Unable to decode \"" + ls + "\": DICOM images of JPEG-LS data cannot be read")) << r.Output;
    EXPECT_TRUE(r.Has("Unable to decode \"" + extended + "\": DICOM images of extended JPEG (12-bit) data cannot be read"))
        << r.Output;
    EXPECT_TRUE(r.Has("Error loading \"" + ls + "\", skipped")) << r.Output;
    EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
    EXPECT_EQ(r.Counter("errors"), 2) << r.Output;
    EXPECT_EQ(FilesBelow(Out()).size(), 1u) << r.Output;
  }
}

// DICOM objects without a picture, data cut short and a data set written without its meta header
// (named .dcm), and XPM pictures, which only the system decoders read: each reads, or fails alone
// with its reason in the log, among them an XPM whose rows cannot hold its declared 41474 x 21474.
TEST_F(RunProfile, DicomAndXpmSourcesReadOrFailWithTheirReasonInTheLog) {
  for (const char* tool : {"/usr/bin/dump2dcm", "/usr/bin/img2dcm", "/usr/bin/dcmdjpeg", "/usr/bin/dcmconv"})
    if (!fs::exists(tool)) TW_SKIP_MISSING(std::string(tool) + " missing");
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  StartImageLibraries();
  fs::create_directories(In());
  const auto writeText = [](const std::string& path, const std::string& text) {
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  };
  const std::string dump = dir.File("sr.dump"), sr = dir.File("in/sr.dcm");
  writeText(dump, "(0008,0016) UI =ComprehensiveSRStorage\n(0008,0060) CS [SR]\n"
                                   "(0040,a730) SQ (Sequence with undefined length)\n"
                                   "  (fffe,e000) na (Item with undefined length)\n"
                                   "    (0040,a160) UT [No acute findings]\n"
                                   "  (fffe,e00d) na (ItemDelimitationItem)\n"
                                   "(fffe,e0dd) na (SequenceDelimitationItem)\n");
  ASSERT_EQ(CommandText("dump2dcm -q " + Quote(dump) + " " + Quote(sr) + " 2>&1"), "");
  const std::string jpeg = MakeTwoColourJpeg(dir, "a.jpg", 40, 30), plain = dir.File("in/plain.dcm");
  ASSERT_EQ(CommandText("img2dcm " + Quote(jpeg) + " " + Quote(dir.File("j.dcm")) + " 2>&1"), "");
  ASSERT_EQ(CommandText("dcmdjpeg " + Quote(dir.File("j.dcm")) + " " + Quote(plain) + " 2>&1"), "");
  const std::string bare = dir.File("in/bare.dcm"), cut = dir.File("in/cut.dcm");
  ASSERT_EQ(CommandText("dcmconv -F +ti " + Quote(plain) + " " + Quote(bare) + " 2>&1"), "");
  const std::vector<uint8_t> whole = testsupport::ReadFileBytes(plain);
  testsupport::WriteFileBytes(cut, std::vector<uint8_t>(whole.begin(), whole.end() - 100));
  const std::string xpm = dir.File("in/g.xpm"), huge = dir.File("in/huge.xpm");
  ASSERT_TRUE(imtest::Convert("-size 64x48 gradient:red-blue -colors 16 " + Quote(xpm)));
  writeText(huge, "/* XPM */\nstatic char * huge[] = {\n\"41474 21474 2 1\",\n\". c red\",\n"
                                   "\"x c blue\",\n\".x.x\",\n\"x.x.\"};\n");
  AddProfile("Small");
  // The driver lists our own readers' extensions in a folder; the XPM files are named.
  const TDriverRun r =
      RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In(), xpm, huge});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_TRUE(r.Has("Unable to decode \"" + sr + "\": DICOM file holds no picture (modality SR, no pixel data)"))
      << r.Output;
  EXPECT_TRUE(r.Has("Unable to decode \"" + cut + "\": DICOM pixel data cut short (")) << r.Output;
  EXPECT_TRUE(r.Has("Unable to decode \"" + huge + "\": the XPM image holds fewer pixels than it declares"))
      << r.Output;
  EXPECT_EQ(r.Counter("processed"), 3) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 3) << r.Output;
  const auto outputs = FilesBelow(Out());
  ASSERT_EQ(outputs.size(), 3u) << r.Output;
  for (const char* name : {"bare.jpg", "plain.jpg", "g.jpg"}) EXPECT_TRUE(outputs.contains(name)) << name;
  EXPECT_EQ(imtest::DecodeRGBA((fs::path(Out()) / "g.jpg").string()).size(), 64u * 48 * 4);
}

// pydicom's test files (Debian's python3-pydicom): two data sets whose pixel data has no rows
// and columns fail with that reason in the log, and the JPEG 2000 picture whose codestream holds
// a sequence delimiter's bytes comes out as its twin JPEG2000.dcm does.
TEST_F(RunProfile, PydicomsTestFilesReadOrFailWithTheirReasonInTheLog) {
  const fs::path folder = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
  if (!fs::exists(folder / "JPEG2000.dcm")) TW_SKIP_MISSING("pydicom's test files missing (python3-pydicom)");
  StartImageLibraries();
  fs::create_directories(In());
  for (const char* name : {"meta_missing_tsyntax.dcm", "nested_priv_SQ.dcm", "JPEG2000.dcm"})
    fs::copy_file(folder / name, fs::path(In()) / name);
  fs::copy_file(folder / "JPEG2000-embedded-sequence-delimiter.dcm", fs::path(In()) / "delimited.dcm");
  AddProfile("Png", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Png;
    p.ResUnit = foundation::RU_Percent;
    p.Width = 100;
    p.Height = 100;
  });
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Png", "--threads", "2", In()});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  for (const char* name : {"meta_missing_tsyntax.dcm", "nested_priv_SQ.dcm"})
    EXPECT_TRUE(r.Has("Unable to decode \"" + (fs::path(In()) / name).string() +
                      "\": DICOM file holds no picture (pixel data of 0 rows and 0 columns)"))
        << r.Output;
  EXPECT_EQ(r.Counter("processed"), 2) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 2) << r.Output;
  const std::vector<uint8_t> twin = imtest::DecodeRGBA((fs::path(Out()) / "JPEG2000.png").string());
  ASSERT_EQ(twin.size(), 256u * 1024 * 4);
  EXPECT_EQ(imtest::DecodeRGBA((fs::path(Out()) / "delimited.png").string()), twin);
}

// GIF sources our reader refuses fail alone, and the log says why after "Unable to decode".
TEST_F(RunProfile, RefusedGifSourcesSayWhyInTheLog) {
  fs::create_directories(In());
  const auto screen = [](int w, int h, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                           0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"no-width.gif", screen(0, 1, {0x3B}), "the GIF holds no picture"},
      {"huge-screen.gif", screen(65535, 65535, {0x3B}),
       "the GIF holds no picture to show on its screen of 65535 x 65535 pixels, beyond the decode limits"},
      {"bad-code.gif", screen(2, 2, {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0xFF, 0xFF, 0, 0x3B}),
       "the LZW data of GIF frame 0 is invalid"},
  };
  for (const auto& c : cases) testsupport::WriteFileBytes(dir.File(std::string("in/") + c.name), c.bytes);
  MakeTwoColourJpeg(dir, "in/good.jpg", 40, 30);
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  for (const auto& c : cases) {
    const std::string path = dir.File(std::string("in/") + c.name);
    EXPECT_TRUE(r.Has("Unable to decode \"" + path + "\": " + c.why)) << c.name << "\n" << r.Output;
  }
  EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
  EXPECT_EQ(FilesBelow(Out()).size(), 1u) << r.Output;
}

// Sources no reader takes say why in the log on every road (copies, a ZIP archive, a PDF
// document): random bytes named .jpg, TIFFs of floating-point samples, and DICOM JPEG and
// JPEG 2000 frames whose data is noise.
TEST_F(RunProfile, RefusedSourcesSayWhyInTheLogOnEveryRoad) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  fs::create_directories(In());
  std::mt19937 random(95);
  std::vector<uint8_t> noise(5000);
  for (uint8_t& b : noise) b = uint8_t(random() >> 24);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"r.jpg", "its name says JPG, but its content is of no format this program reads"}};
  testsupport::WriteFileBytes(dir.File("in/r.jpg"), noise);
  for (const std::string bits : {"16", "32", "64"}) {
    const std::string name = "f" + bits + ".tif";
    // ImageMagick writes the file but fails on a tag it cannot set on it (the predictor).
    imtest::Convert("-size 64x48 gradient:red-blue -depth " + bits + " -define quantum:format=floating-point " +
                    Quote(dir.File("in/" + name)));
    ASSERT_TRUE(fs::exists(dir.File("in/" + name))) << name;
    cases.push_back({name, "a TIFF of " + bits + "-bit floating-point samples, which this program does not read"});
  }
  const struct {
    const char* name;
    const char* syntax;
    const char* coding;
  } frames[] = {{"jpeg.dcm", "1.2.840.10008.1.2.4.50", "JPEG"}, {"j2k.dcm", "1.2.840.10008.1.2.4.90", "JPEG 2000"}};
  for (const auto& f : frames) {
    dicomtest::TDicomWriter w(f.syntax);
    w.Image(8, 8, 8).Open(0x7FE0, 0x0010, "OB").Raw(dicomtest::Encapsulated({{noise.begin(), noise.begin() + 64}}));
    testsupport::WriteFileBytes(dir.File(std::string("in/") + f.name), w.Bytes());
    cases.push_back({f.name, std::string("DICOM frame's ") + f.coding + " data does not decode"});
  }
  MakeTwoColourJpeg(dir, "in/good.jpg", 40, 30);
  AddProfile("Small");
  for (const auto& [action, dest] : {std::pair{"Copies", Out()}, {"Zip", dir.File("r.zip")}, {"Pdf", dir.File("r.pdf")}}) {
    SCOPED_TRACE(action);
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--action", action, "--dest", dest,
                                    "--threads", "2", In()});
    if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
    for (const auto& [name, why] : cases)
      EXPECT_TRUE(r.Has("Unable to decode \"" + dir.File("in/" + name) + "\": " + why)) << name << "\n" << r.Output;
    EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
    EXPECT_EQ(r.Counter("errors"), int64_t(cases.size())) << r.Output;
  }
}

// The pictures of an animation written as GIF are whole pictures each shown alone: where a
// frame was cleared to the background, the next picture is transparent, not the frame before.
TEST_F(RunProfile, AnAnimationWrittenAsGifShowsEachComposedPictureAlone) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  fs::create_directories(In());
  const std::string source = dir.File("in/cleared.gif");
  ASSERT_TRUE(imtest::Convert("-dispose none -size 60x40 xc:skyblue -dispose background -page +25+20 \\( -size 30x15 "
                              "xc:green \\) -dispose none -page +40+2 \\( -size 10x10 xc:yellow \\) -loop 0 -set delay 20 " +
                              Quote(source)));
  AddProfile("Gif", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Gif;
    p.Policy = foundation::RP_OnlyReduce;
  });
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Gif", source});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string gif = OnlyOutput();
  ASSERT_FALSE(gif.empty());
  const auto coalesced = [](const std::string& path) {
    return imtest::CommandOutput("/usr/bin/convert " + Quote(path) + " -coalesce -delete 0--2 -depth 8 rgba:-");
  };
  const auto got = coalesced(gif), want = coalesced(source);
  ASSERT_EQ(got.size(), 60u * 40 * 4);
  ASSERT_EQ(got.size(), want.size());
  int different = 0;
  for (size_t i = 0; i < got.size(); i += 4)
    if (got[i + 3] != want[i + 3] || (want[i + 3] != 0 && !std::equal(&got[i], &got[i] + 3, &want[i]))) ++different;
  EXPECT_EQ(different, 0);
}

// The GIF files of gdk-pixbuf's tests that no reader took, or whose header read failed, without
// a reason: a file named .gif holding something else, frames beyond the decode limits.
TEST_F(RunProfile, GdkPixbufsRefusedGifsSayWhyInTheLog) {
  const fs::path failing = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/fail";
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"bug778584.gif", "its name says GIF, but its content is of no format this program reads"},
      {"bug785973.gif", "the GIF frame of 65308 x 65386 pixels exceeds the decode limits"},
      {"invalid.1.gif", "the GIF frame of 48026 x 30551 pixels exceeds the decode limits"},
  };
  std::vector<std::string> args = {"--profiles", Profiles(), "--profile", "Small", "--threads", "2"};
  for (const auto& c : cases) {
    if (!fs::exists(failing / c.name)) TW_SKIP_MISSING("the failing images of gdk-pixbuf-tests are missing");
    args.push_back((failing / c.name).string());
  }
  AddProfile("Small");
  const TDriverRun r = RunDriver(args);
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  for (const auto& c : cases)
    EXPECT_TRUE(r.Has("Unable to decode \"" + (failing / c.name).string() + "\": " + c.why)) << c.name << "\n"
                                                                                             << r.Output;
  EXPECT_EQ(r.Counter("errors"), 3) << r.Output;
  EXPECT_EQ(FilesBelow(Out()).size(), 0u) << r.Output;
}

// Moving and replacing originals: a source goes to the trash only once its output is in
// place and only when the output is another file; a trash that fails keeps the source and
// leaves a warning (exit code 2).
TEST_F(RunProfile, ASourceGoesToTheTrashOnlyWhenItsOutputIsAnotherFileInPlace) {
  AddProfile("Small");
  const auto make = [&] {
    fs::remove_all(In());
    fs::remove_all(Out());
    fs::create_directories(In());
    return std::vector<std::string>{MakeTwoColourJpeg(dir, "in/a.jpg", 40, 30),
                                    MakeTwoColourJpeg(dir, "in/b.jpg", 30, 40)};
  };
  const std::string trash = dir.File("data/Trash/files");
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir.File("data")};

  auto sources = make();
  const TDriverRun moved = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--action", "Move", In()}, env);
  if (const std::string missing = moved.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_EQ(moved.ExitCode, 0) << moved.Output;
  EXPECT_EQ(FilesBelow(Out()).size(), 2u) << moved.Output;
  for (const auto& s : sources) {
    EXPECT_FALSE(fs::exists(s)) << s;
    EXPECT_TRUE(fs::exists(trash + "/" + fs::path(s).filename().string())) << s;
  }

  // The output folder is a link to the sources' folder: each output is its source.
  sources = make();
  fs::create_symlink(In(), dir.File("link"));
  const TDriverRun same = RunDriver(
      {"--profiles", Profiles(), "--profile", "Small", "--action", "Move", "--dest", dir.File("link"), In()}, env);
  EXPECT_EQ(same.ExitCode, 0) << same.Output;
  EXPECT_EQ(same.Counter("processed"), 2);
  for (const auto& s : sources) EXPECT_TRUE(fs::exists(s)) << "the output just written was trashed: " << s;

  // Replacing the originals in place.
  sources = make();
  const TDriverRun original = RunDriver(
      {"--profiles", Profiles(), "--profile", "Small", "--action", "Original", "--dest", "<original>", In()}, env);
  EXPECT_EQ(original.ExitCode, 0) << original.Output;
  EXPECT_EQ(original.Counter("processed"), 2);
  for (const auto& s : sources) EXPECT_TRUE(fs::exists(s)) << s;

  // A trash that cannot take anything.
  sources = make();
  fs::create_directories(dir.Path() / "broken");
  testsupport::WriteFileBytes(dir.File("broken/Trash"), {1});
  const TDriverRun kept = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--action", "Move", In()},
                                    {"XDG_DATA_HOME=" + dir.File("broken")});
  EXPECT_EQ(kept.ExitCode, 2) << kept.Output;
  EXPECT_EQ(kept.Counter("processed"), 2);
  EXPECT_EQ(kept.Counter("errors"), 0);
  EXPECT_EQ(FilesBelow(Out()).size(), 2u);
  for (const auto& s : sources) {
    EXPECT_TRUE(fs::exists(s)) << s;
    EXPECT_TRUE(kept.Has("Unable to move \"" + s + "\" to the trash")) << kept.Output;
  }
}

// The overwrite question is answered from --answers; without an answer as a dialog that was
// cancelled, which ends the run.
TEST_F(RunProfile, TheOverwriteQuestionIsAnsweredFromTheCommandLineOrAsACancelledDialog) {
  const std::string a = MakeTwoColourJpeg(dir, "in/a.jpg", 40, 30);
  MakeTwoColourJpeg(dir, "in/b.jpg", 30, 40);
  AddProfile("Ask", [](foundation::TVorpexProfile& p) { p.OverwriteBehavior = foundation::OW_Prompt; });
  const std::vector<std::string> base = {"--profiles", Profiles(), "--profile", "Ask", "--threads", "1"};
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(In());
    return RunDriver(args);
  };
  const TDriverRun first = run({});
  if (const std::string missing = first.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  ASSERT_EQ(first.ExitCode, 0) << first.Output;
  EXPECT_FALSE(first.Has("QUESTION")) << first.Output;
  const auto written = FilesBelow(Out());
  ASSERT_EQ(written.size(), 2u);

  const TDriverRun skipped = run({"--answers", "overwrite:101"});
  EXPECT_EQ(skipped.ExitCode, 0) << skipped.Output;
  EXPECT_TRUE(skipped.Has("QUESTION\toverwrite \"" + Out() + "/a.jpg\": 101")) << skipped.Output;
  EXPECT_TRUE(skipped.Has("QUESTION\toverwrite \"" + Out() + "/b.jpg\": 101")) << skipped.Output;
  EXPECT_EQ(FilesBelow(Out()), written);
  EXPECT_EQ(skipped.Counter("processed"), 0);
  EXPECT_EQ(skipped.Counter("skipped"), 2);

  const TDriverRun unanswered = run({});
  EXPECT_TRUE(unanswered.Has("QUESTION\toverwrite \"" + Out() + "/a.jpg\": 2")) << unanswered.Output;
  EXPECT_FALSE(unanswered.Has("b.jpg\": ")) << "a cancelled question ends the run: " << unanswered.Output;
  EXPECT_TRUE(unanswered.Has("RUN\tfinished")) << unanswered.Output;
  EXPECT_EQ(unanswered.Counter("processed"), 0);
  EXPECT_EQ(FilesBelow(Out()), written);

  const TDriverRun renamed = run({"--answers", "quality:101,overwrite:102"});
  EXPECT_EQ(renamed.ExitCode, 0) << renamed.Output;
  EXPECT_EQ(FilesBelow(Out()).size(), 4u) << renamed.Output;
  EXPECT_TRUE(fs::exists(Out() + "/a (2).jpg")) << renamed.Output;
  EXPECT_TRUE(fs::exists(a));
}

// The poor-quality question comes once per run: "continue anyway" writes every file, no
// answer ("check settings") stops the run before anything is written.
TEST_F(RunProfile, TheQualityQuestionIsAskedOnceAndWithoutAnAnswerStopsTheRun) {
  for (const char* name : {"a", "b"}) {
    const std::string path = dir.File(std::string("in/") + name + ".jpg");
    ASSERT_TRUE(imtest::Convert(std::string("-seed ") + (name[0] == 'a' ? "3" : "4") +
                                " -size 300x300 plasma:fractal -quality 95 " + Quote(path)));
  }
  AddProfile("Tiny", [](foundation::TVorpexProfile& p) {
    p.Width = p.Height = 300;
    p.QualityType = foundation::QT_Size;
    p.Quality = 3;  // kilobytes: only a poor quality gets there
  });
  const std::vector<std::string> base = {"--profiles", Profiles(), "--profile", "Tiny", "--threads", "1", In()};
  const TDriverRun stopped = RunDriver(base);
  if (const std::string missing = stopped.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_TRUE(stopped.Has("QUESTION\tquality \"a.jpg\": 100")) << stopped.Output;
  EXPECT_FALSE(stopped.Has("QUESTION\tquality \"b.jpg\"")) << stopped.Output;
  EXPECT_TRUE(stopped.Has("RUN\tfinished")) << stopped.Output;
  EXPECT_EQ(stopped.Counter("processed"), 0);
  EXPECT_TRUE(FilesBelow(Out()).empty()) << stopped.Output;

  std::vector<std::string> answered = base;
  answered.insert(answered.end() - 1, {"--answers", "quality:101"});
  const TDriverRun continued = RunDriver(answered);
  EXPECT_EQ(continued.ExitCode, 0) << continued.Output;
  EXPECT_TRUE(continued.Has("QUESTION\tquality \"a.jpg\": 101")) << continued.Output;
  EXPECT_FALSE(continued.Has("QUESTION\tquality \"b.jpg\"")) << "asked once per run: " << continued.Output;
  EXPECT_EQ(continued.Counter("processed"), 2);
  EXPECT_EQ(FilesBelow(Out()).size(), 2u);
}

TEST_F(RunProfile, BackupKeepsEachReplacedOutputBesideTheNewOne) {
  MakeTwoColourJpeg(dir, "in/a.jpg", 40, 30);
  MakeTwoColourJpeg(dir, "in/b.jpg", 30, 40);
  AddProfile("Small");
  AddProfile("Smaller", [](foundation::TVorpexProfile& p) { p.Width = p.Height = 16; });
  const TDriverRun first = RunDriver({"--profiles", Profiles(), "--profile", "Small", In()});
  if (const std::string missing = first.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  const auto replaced = FilesBelow(Out());
  ASSERT_EQ(replaced.size(), 2u);
  const TDriverRun second = RunDriver({"--profiles", Profiles(), "--profile", "Smaller", "--backup", In()});
  EXPECT_EQ(second.ExitCode, 0) << second.Output;
  const auto now = FilesBelow(Out());
  ASSERT_EQ(now.size(), 4u) << second.Output;
  for (const auto& [name, old] : replaced) {
    EXPECT_NE(now.at(name), old) << name << " was not replaced";
    // The replaced bytes are kept in a file of their own below the output folder.
    const auto& bytes = old;  // a plain reference: lambdas may not capture a structured binding
    EXPECT_EQ(std::count_if(now.begin(), now.end(),
                            [&](const auto& entry) { return entry.first.find('/') != std::string::npos &&
                                                            entry.second == bytes; }),
              1)
        << name;
  }
}

TEST_F(RunProfile, PauseHoldsTheTasksAndResumeLetsTheRunFinish) {
  const int count = 200;
  MakeCopies(count);
  AddProfile("Small");
  TDriver driver({"--profiles", Profiles(), "--profile", "Small", "--threads", "1", In()});
  ASSERT_TRUE(driver.Started());
  ASSERT_TRUE(driver.WaitFor(std::to_string(count) + " files\n")) << driver.Output();
  driver.Signal(SIGUSR1);
  size_t end = 0;
  ASSERT_TRUE(driver.WaitFor("RUN\tpaused at ", 60s, 0, &end)) << driver.Output();
  ASSERT_TRUE(driver.WaitFor("\n", 60s, end));
  const int pausedAt = std::atoi(driver.Output().c_str() + end);
  ASSERT_LT(pausedAt, count) << "the run ended before the pause";
  // While paused, the one task finishes at most the file in hand.
  std::this_thread::sleep_for(700ms);
  driver.Signal(SIGUSR2);
  ASSERT_TRUE(driver.WaitFor("RUN\tresumed at ", 60s, 0, &end)) << driver.Output();
  ASSERT_TRUE(driver.WaitFor("\n", 60s, end));
  const int resumedAt = std::atoi(driver.Output().c_str() + end);
  EXPECT_LE(resumedAt, pausedAt + 1);
  const int code = driver.Finish();
  const TDriverRun r{code, driver.Output()};
  EXPECT_TRUE(r.Has("RUN\tfinished")) << r.Output;
  EXPECT_EQ(r.Counter("processed") + r.Counter("errors"), count);
  EXPECT_NE(code, -1);
}

TEST_F(RunProfile, CancelMidRunEndsItWithOnFinishedAndStartsNoFurtherFile) {
  const int count = 600;
  MakeCopies(count);
  AddProfile("Small");
  TDriver driver({"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()});
  ASSERT_TRUE(driver.Started());
  ASSERT_TRUE(driver.WaitFor(std::to_string(count) + " files\n")) << driver.Output();
  driver.Signal(SIGINT);
  ASSERT_TRUE(driver.WaitFor("RUN\tcancelled")) << driver.Output();
  ASSERT_TRUE(driver.WaitFor("RUN\tfinished")) << driver.Output();
  const int code = driver.Finish();
  const TDriverRun r{code, driver.Output()};
  EXPECT_NE(code, -1);
  const int64_t counted = r.Counter("processed") + r.Counter("errors");
  EXPECT_GE(counted, 0);
  EXPECT_LT(counted, count) << r.Output;
  // Every file written was counted as processed; no file was started after the cancel.
  EXPECT_EQ(int64_t(FilesBelow(Out()).size()), r.Counter("processed"));
}

// Ten gigabytes of zeros named .jpg (a sparse file) fail at once, and SIGTERM ends a run
// that is busy with large sources while their reads go on.
TEST_F(RunProfile, TenGigabytesOfZerosFailAtOnceAndSigtermEndsTheRunPromptly) {
  const std::string zeros = dir.File("in/zeros.jpg");
  testsupport::WriteFileBytes(zeros, {});
  fs::resize_file(zeros, int64_t(10) << 30);
  MakeTwoColourJpeg(dir, "in/good.jpg", 80, 60);
  AddProfile("Small");
  const TDriverRun alone = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "1", In()});
  if (const std::string missing = alone.MissingStep(); !missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(alone.ExitCode, 1) << alone.Output;
  EXPECT_TRUE(alone.Has("Unable to load file info for \"" + zeros + "\"")) << alone.Output;
  EXPECT_EQ(alone.Counter("processed"), 1) << alone.Output;

  // Many such files among the others: the signal cancels the run in the middle of them, and
  // the driver ends well within the time one such file used to take.
  for (int i = 0; i < 40; ++i) {
    const std::string copy = dir.File("in/zeros" + std::to_string(i) + ".jpg");
    testsupport::WriteFileBytes(copy, {});
    fs::resize_file(copy, int64_t(10) << 30);
  }
  MakeCopies(200);
  TDriver driver({"--profiles", Profiles(), "--profile", "Small", "--threads", "2", In()});
  ASSERT_TRUE(driver.Started());
  ASSERT_TRUE(driver.WaitFor("242 files\n")) << driver.Output();
  driver.Signal(SIGTERM);
  const int code = driver.Finish(30s);
  const TDriverRun r{code, driver.Output()};
  EXPECT_NE(code, -1) << r.Output;
  EXPECT_TRUE(r.Has("RUN\tcancelled")) << r.Output;
  EXPECT_TRUE(r.Has("RUN\tfinished")) << r.Output;
  EXPECT_LT(r.Counter("processed") + r.Counter("errors"), 242) << r.Output;
}

// Metafiles drawn by the third-party library in child processes, one after another: SIGTERM
// kills the child at work and ends the run at once, long before the files are all drawn.
TEST_F(RunProfile, SigtermKillsTheDecoderChildAtWorkAndTheRunEndsAtOnce) {
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) testsupport::WriteFileBytes(dir.File("in/pen" + std::to_string(i) + ".wmf"), SpinningMetafile());
  AddProfile("Small");
  TDriver driver({"--profiles", Profiles(), "--profile", "Small", "--threads", "1", In()});
  ASSERT_TRUE(driver.Started());
  // The file count comes once the driver handles signals; on a busy machine that can take
  // longer than the pause after it.
  ASSERT_TRUE(driver.WaitFor(std::to_string(kFiles) + " files\n")) << driver.Output();
  std::this_thread::sleep_for(2s);
  ASSERT_FALSE(driver.WaitFor("RUN\tfinished", 10ms)) << "the files no longer keep the decoders busy: " << driver.Output();
  const auto signalled = std::chrono::steady_clock::now();
  driver.Signal(SIGTERM);
  const int code = driver.Finish(30s);
  const auto took = std::chrono::steady_clock::now() - signalled;
  const TDriverRun r{code, driver.Output()};
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_NE(code, -1) << r.Output;
  EXPECT_TRUE(r.Has("RUN\tcancelled")) << r.Output;
  EXPECT_LT(r.Counter("processed") + r.Counter("errors"), kFiles) << r.Output;
  // Unloaded it takes well under two seconds; the margin is for a machine busy with other work
  // (and the sanitizers' exit checks).
  EXPECT_LT(took, 8s) << r.Output;
}

// A file whose output needs a step this build lacks (here the GIF writer, taken out of the
// codec table as a build without it would have it) fails with a clear error before anything
// is written, and a move keeps its sources.
TEST(MissingStep, AFileNeedingAMissingStepFailsBeforeAnythingIsWrittenOrDeleted) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  StartImageLibraries();
  testsupport::ScratchDir dir;
  fs::create_directories(dir.File("in"));
  const std::string a = MakeTwoColourJpeg(dir, "in/a.jpg", 40, 30);
  const std::string b = MakeTwoColourJpeg(dir, "in/b.jpg", 30, 40);
  struct Restore {
    codecs::TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftGIF);
    ~Restore() { imageio::RegisterCodec(imageio::pxftGIF, entry); }
  } restore;
  codecs::TPxCodecEntry withoutWriter = restore.entry;
  withoutWriter.Encode = nullptr;
  imageio::RegisterCodec(imageio::pxftGIF, withoutWriter);
  TWorkerRig rig;
  rig.profile.Width = 20;
  rig.profile.Height = 20;
  rig.profile.Format = foundation::FM_Gif;
  rig.profile.FilenameMask = "%f";
  rig.worker->Action = foundation::AC_Move;
  rig.worker->Files = {a, b};
  rig.worker->OutputPath = dir.File("out");
  rig.worker->Resume();
  ASSERT_TRUE(rig.WaitFinished());
  EXPECT_EQ(rig.worker->ProcessCount(), 0);
  EXPECT_EQ(rig.worker->ErrorCount(), 2);
  EXPECT_EQ(rig.worker->SpaceAfter(), 0);
  EXPECT_TRUE(rig.Logged(std::string(kMissingStep) + ": GIF encoding"));
  EXPECT_TRUE(FilesBelow(dir.File("out")).empty());
  EXPECT_TRUE(fs::exists(a) && fs::exists(b)) << "a move that wrote nothing must keep its sources";
}

TEST_F(RunProfile, TheCommandLineIsCheckedBeforeAnyRun) {
  AddProfile("Small");
  const std::string file = MakeTwoColourJpeg(dir, "in/a.jpg", 20, 20);
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--profiles", Profiles(), file},
      {"--profiles", Profiles(), "--profile", "Small"},
      {"--profiles", Profiles(), "--profile", "Nobody", file},
      {"--profiles", Profiles(), "--profile", "Small", "--threads", "many", file},
      {"--profiles", Profiles(), "--profile", "Small", "--threads", "-1", file},
      {"--profiles", Profiles(), "--profile", "Small", "--action", "Teleport", file},
      {"--profiles", Profiles(), "--profile", "Small", "--answers", "overwrite:x", file},
      {"--profiles", Profiles(), "--profile", "Small", "--colour", "red", file},
      {"--profiles", Profiles(), "--profile", "Small", file, "--dest"},
  };
  for (const auto& args : bad) {
    const TDriverRun r = RunDriver(args);
    EXPECT_EQ(r.ExitCode, 3) << r.Output;
    EXPECT_TRUE(r.Has("usage: runprofile")) << r.Output;
    EXPECT_FALSE(r.Has("files\n")) << "no run may start: " << r.Output;
  }
  EXPECT_TRUE(FilesBelow(Out()).empty());
}

TEST_F(RunProfile, FoldersAreTakenWithTheirSubFoldersAndOnlyTheirImages) {
  fs::create_directories(dir.Path() / "in" / "sub" / "deeper");
  const std::string top = MakeTwoColourJpeg(dir, "in/x.jpg", 20, 20);
  const std::string deep = MakeTwoColourJpeg(dir, "in/sub/deeper/y.jpg", 20, 20);
  testsupport::WriteFileBytes(dir.File("in/sub/notes.txt"), {'h', 'i'});
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", In()});
  EXPECT_TRUE(r.Has("2 files\n")) << r.Output;
  EXPECT_EQ(r.Counter("space before"), int64_t(fs::file_size(top) + fs::file_size(deep))) << r.Output;
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 2);
}

TEST_F(RunProfile, FilesThatCannotBeReadAreErrorsAndAnEmptyFolderIsACleanRun) {
  AddProfile("Small");
  fs::create_directories(dir.Path() / "empty" / "sub");
  const TDriverRun empty = RunDriver({"--profiles", Profiles(), "--profile", "Small", dir.File("empty")});
  EXPECT_EQ(empty.ExitCode, 0) << empty.Output;
  EXPECT_TRUE(empty.Has("0 files")) << empty.Output;
  EXPECT_TRUE(empty.Has("RUN\tfinished")) << empty.Output;

  const std::string fifo = dir.File("in/pipe.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.File("in/missing.jpg");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", fifo, missing});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(r.Has("Unable to load file info for \"" + fifo + "\"")) << r.Output;
  EXPECT_TRUE(r.Has("Unable to load file info for \"" + missing + "\"")) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 2);
  EXPECT_EQ(r.Counter("processed"), 0);
}

}  // namespace

// A picture named .jpg that holds a WebP, PNG, GIF or BMP is read by its content like any
// other, also while the profile keeps the source's JPEG quality (there is none to keep): its
// output is written and holds the source's pixels.
TEST_F(RunProfile, APictureNamedJpgIsReadByItsContentWhileTheQualityIsKept) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const char* const cases[][2] = {{"webp", "-define webp:lossless=true"}, {"png", ""}, {"gif", ""}, {"bmp", ""}, {"tga", ""}, {"ppm", ""}, {"pcx", ""}};
  AddProfile("Png", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Png;
    p.Policy = foundation::RP_OnlyReduce;
    p.KeepQuality = true;
  });
  for (const auto& [format, options] : cases) {
    SCOPED_TRACE(format);
    fs::remove_all(In());
    fs::remove_all(Out());
    fs::create_directories(In());
    const std::string source = dir.File(std::string("in/") + format + ".jpg");
    ASSERT_TRUE(imtest::Convert(std::string("-size 20x16 xc:red -size 20x16 xc:blue +append ") + options + " " +
                                format + ":" + Quote(source)));
    const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Png", source});
    if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
    EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
    EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
    const std::string output = OnlyOutput();
    if (output.empty()) continue;
    const auto kind = imtest::CommandOutput("/usr/bin/identify -format %m:%wx%h " + Quote(output));
    EXPECT_EQ(std::string(kind.begin(), kind.end()), "PNG:40x16");
    const auto pixels = [](const std::string& path) {
      return imtest::CommandOutput("/usr/bin/convert " + Quote(path) + " -depth 8 rgb:-");
    };
    EXPECT_EQ(pixels(output), pixels(std::string(format) + ":" + source));
  }
}
