#include "raster/colour/PxICC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "raster/colour/PxColorMemo.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace raster;

const std::string kIccFolder = "/usr/share/color/icc/";
const std::string kAdobe = kIccFolder + "compatibleWithAdobeRGB1998.icc";

std::vector<uint8_t> ProfileBytes(const std::string& path) { return testsupport::ReadFileBytes(path); }

void LoadProfile(TPxICC& icc, const std::string& path) {
  const std::vector<uint8_t> bytes = ProfileBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  icc.LoadFromBuffer(bytes);
  ASSERT_TRUE(icc.IsValid()) << path;
}

// A px24RGB raster holding a 6 x 6 x 6 colour cube, one colour per pixel.
void MakeColourCube(TPxBitmap& b) {
  ASSERT_TRUE(b.Allocate(36, 6, px24RGB));
  for (int y = 0; y < 6; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < 36; ++x) {
      row[3 * x + 0] = uint8_t(51 * (x % 6));
      row[3 * x + 1] = uint8_t(51 * (x / 6));
      row[3 * x + 2] = uint8_t(51 * y);
    }
  }
  b.ReleaseScanline();
}

std::vector<uint8_t> Pixels(TPxBitmap& b) {
  std::vector<uint8_t> out;
  const size_t n = size_t(b.Width()) * size_t(PxBitCount(b.PixelFormat()) / 8);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + n);
  }
  b.ReleaseScanline();
  return out;
}

// lcms2's own command-line calculator as the oracle: R G B (0..255) in, out.
std::vector<double> Transicc(const std::string& input, const std::vector<uint8_t>& bgr) {
  testsupport::ScratchDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  {
    std::ofstream f(in);
    for (size_t i = 0; i + 2 < bgr.size(); i += 3) f << int(bgr[i + 2]) << ' ' << int(bgr[i + 1]) << ' ' << int(bgr[i]) << '\n';
  }
  const std::string cmd = "/usr/bin/transicc -i" + input + " '-o*sRGB' -t0 -c2 -n -s < " + in + " > " + out + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out);
  std::vector<double> values;
  for (double v; f >> v;) values.push_back(v);
  return values;
}

TEST(PxICC, SRGBToSRGBMovesNoPixelByMoreThanOne) {
  TPxICC file, builtIn;
  LoadProfile(file, kIccFolder + "sRGB.icc");
  builtIn.Assign_sRGBProfile();
  ASSERT_TRUE(builtIn.IsValid());
  EXPECT_EQ(builtIn.RawLength(), 0);
  EXPECT_EQ(builtIn.Description(), "");

  for (TPxICC* source : {&file, &builtIn}) {
    TPxBitmap b;
    MakeColourCube(b);
    const std::vector<uint8_t> before = Pixels(b);
    ASSERT_TRUE(source->ConvertBitmap(b, px24RGB, builtIn));
    EXPECT_TRUE(source->IsApplied());
    EXPECT_FALSE(source->IsTransforming());
    const std::vector<uint8_t> after = Pixels(b);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1) << i;
  }
}

TEST(PxICC, AdobeRGBImageMatchesLittleCMSOwnCalculator) {
  if (!std::filesystem::exists("/usr/bin/transicc")) TW_SKIP_MISSING("transicc (liblcms2-utils) is not installed");
  TPxICC adobe, srgb;
  LoadProfile(adobe, kAdobe);
  srgb.Assign_sRGBProfile();
  TPxBitmap b;
  b.SetMinFileSize(1);  // through file-backed rows
  MakeColourCube(b);
  ASSERT_EQ(b.Location(), pxFile);
  const std::vector<uint8_t> source = Pixels(b);
  const std::vector<double> expected = Transicc(kAdobe, source);
  ASSERT_EQ(expected.size(), source.size());

  ASSERT_TRUE(adobe.ConvertBitmap(b, px24RGB, srgb));
  const std::vector<uint8_t> got = Pixels(b);
  int moved = 0;
  for (size_t i = 0; i < got.size(); i += 3) {
    const double r = expected[i], g = expected[i + 1], bl = expected[i + 2];
    EXPECT_NEAR(got[i + 2], r, 2.0) << "pixel " << i / 3;
    EXPECT_NEAR(got[i + 1], g, 2.0) << "pixel " << i / 3;
    EXPECT_NEAR(got[i], bl, 2.0) << "pixel " << i / 3;
    moved += got[i] != source[i] || got[i + 1] != source[i + 1] || got[i + 2] != source[i + 2];
  }
  EXPECT_GT(moved, 100) << "Adobe RGB is not sRGB: most colours move";
}

TEST(PxICC, HostileProfileBytesFailCleanly) {
  const std::vector<uint8_t> srgb = ProfileBytes(kIccFolder + "sRGB.icc");
  ASSERT_GT(srgb.size(), 300u);
  std::vector<std::vector<uint8_t>> cases = {
      {},
      {0x41},
      std::vector<uint8_t>(128, 0xFF),
      std::vector<uint8_t>(5000, 0x5A),
      std::vector<uint8_t>(srgb.begin(), srgb.begin() + 100),
      std::vector<uint8_t>(srgb.begin(), srgb.begin() + 131),
      std::vector<uint8_t>(srgb.begin(), srgb.begin() + 200),
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    TPxICC icc, target;
    icc.LoadFromBuffer(cases[n]);
    target.Assign_sRGBProfile();
    EXPECT_FALSE(icc.IsValid()) << n;
    uint8_t row[6] = {1, 2, 3, 4, 5, 6}, out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(icc.Transform(target, pxrfBGR, pxrfBGR, 0, 0, row, out, 2)) << n;
    EXPECT_EQ(out[0], 9);
    TPxBitmap b;
    MakeColourCube(b);
    EXPECT_FALSE(icc.ConvertBitmap(b, px24RGB, target)) << n;
  }
}

// A profile of header, tag table and tags, built by hand.
struct TagSpec {
  const char* sig;
  int32_t offset, size;
};
std::vector<uint8_t> HandMadeProfile(int32_t count, const std::vector<TagSpec>& tags, size_t total) {
  std::vector<uint8_t> p(total, 0);
  auto put32 = [&p](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  put32(128, uint32_t(count));
  for (size_t i = 0; i < tags.size(); ++i) {
    std::copy(tags[i].sig, tags[i].sig + 4, p.begin() + std::ptrdiff_t(132 + 12 * i));
    put32(136 + 12 * i, uint32_t(tags[i].offset));
    put32(140 + 12 * i, uint32_t(tags[i].size));
  }
  return p;
}

TEST(PxICC, DescriptionAndCopyrightComeFromVersion2TextTagsOnly) {
  TPxICC adobe;
  LoadProfile(adobe, kAdobe);
  EXPECT_NE(adobe.Description().find("Adobe"), std::string::npos) << adobe.Description();
  EXPECT_FALSE(adobe.Copyright().empty());

  auto text = [](std::vector<uint8_t>& p, size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), p.begin() + std::ptrdiff_t(at));
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::string description, copyright;
  };
  std::vector<Case> cases;
  {  // both tags: "cprt" text 8 bytes in, "desc" text 12 bytes in
    auto p = HandMadeProfile(2, {{"desc", 200, 40}, {"cprt", 260, 30}}, 400);
    text(p, 212, "Hand made");
    text(p, 268, "Nobody \xE9");
    cases.push_back({p, "Hand made", "Nobody \xC3\xA9"});
  }
  {  // a tag offset beyond the profile ends the reading before later tags
    auto p = HandMadeProfile(2, {{"cprt", 5000, 30}, {"desc", 200, 40}}, 400);
    text(p, 212, "Unseen");
    cases.push_back({p, "", ""});
  }
  {  // a text without its terminating zero inside the profile is no text
    auto p = HandMadeProfile(1, {{"desc", 300, 40}}, 320);
    std::fill(p.begin() + 312, p.end(), uint8_t('x'));
    cases.push_back({p, "", ""});
  }
  {  // a tag count above 1000, a negative count, and a tag of 1000 bytes or more
    cases.push_back({HandMadeProfile(1001, {{"desc", 200, 40}}, 400), "", ""});
    cases.push_back({HandMadeProfile(-1, {{"desc", 200, 40}}, 400), "", ""});
    auto p = HandMadeProfile(1, {{"desc", 200, 1000}}, 1300);
    text(p, 212, "Too big");
    cases.push_back({p, "", ""});
  }
  {  // an entry table that runs past the end stops at the end
    cases.push_back({HandMadeProfile(900, {{"desc", 200, 40}}, 150), "", ""});
    cases.push_back({std::vector<uint8_t>(128, 0), "", ""});
  }
  for (size_t n = 0; n < cases.size(); ++n) {
    TPxICC icc;
    icc.LoadFromBuffer(cases[n].bytes);
    EXPECT_EQ(icc.Description(), cases[n].description) << n;
    EXPECT_EQ(icc.Copyright(), cases[n].copyright) << n;
    EXPECT_EQ(icc.RawLength(), int32_t(cases[n].bytes.size())) << n;
  }
}

TEST(PxICC, StreamsKeepTheBytesWithOrWithoutTheLengthPrefix) {
  TPxICC empty;
  TPxMemoryStream s;
  empty.SaveToStream(s, false);
  EXPECT_EQ(s.Bytes(), std::vector<uint8_t>(4, 0));

  TPxICC adobe, copy;
  LoadProfile(adobe, kAdobe);
  TPxMemoryStream both;
  adobe.SaveToStream(both, false);
  adobe.SaveToStream(both, true);
  both.SetPosition(0);
  copy.LoadFromStream(both, false);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(std::vector<uint8_t>(copy.RawBytes().begin(), copy.RawBytes().end()),
            std::vector<uint8_t>(adobe.RawBytes().begin(), adobe.RawBytes().end()));
  EXPECT_EQ(copy.Description(), adobe.Description());
  TPxICC rest;
  rest.LoadFromStream(both, true);
  EXPECT_EQ(rest.RawLength(), adobe.RawLength());

  // A length the stream cannot back raises without a large allocation.
  const uint8_t lie[8] = {0x00, 0x00, 0x00, 0x30, 1, 2, 3, 4};
  TPxMemStream shortStream(lie, sizeof lie);
  TPxICC broken;
  EXPECT_THROW(broken.LoadFromStream(shortStream, false), EReadError);

  testsupport::ScratchDir dir;
  const std::string path = dir.File("adobe.icc");
  testsupport::WriteFileBytes(path, ProfileBytes(kAdobe));
  TPxICC fromFile;
  fromFile.LoadFromFile(path);
  EXPECT_EQ(fromFile.RawLength(), adobe.RawLength());
  fromFile.Assign(adobe);
  EXPECT_TRUE(fromFile.IsValid());
  EXPECT_EQ(fromFile.Description(), adobe.Description());
}

TEST(PxICC, AppliedMarkFollowsTheFreedTransform) {
  TPxICC adobe, srgb;
  LoadProfile(adobe, kAdobe);
  srgb.Assign_sRGBProfile();
  adobe.FreeTransform();
  EXPECT_FALSE(adobe.IsApplied());
  uint8_t row[3] = {10, 20, 30}, out[3];
  ASSERT_TRUE(adobe.Transform(srgb, pxrfBGR, pxrfBGR, 0, 0, row, out, 1));
  EXPECT_TRUE(adobe.IsTransforming());
  EXPECT_NE(adobe.MSTransform(), nullptr);
  adobe.FreeTransform();
  EXPECT_TRUE(adobe.IsApplied());
  TPxICC copy;
  copy.Assign(adobe);
  EXPECT_FALSE(copy.IsApplied());
  adobe.Clear();
  EXPECT_FALSE(adobe.IsApplied());
  EXPECT_FALSE(adobe.IsValid());
}

TEST(PxICC, ConvertBitmapRefusesFormatsWithoutARowCode) {
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  TPxBitmap b(8, 2, px1g);
  b.FillBytes(0xF0);
  EXPECT_FALSE(srgb.ConvertBitmap(b, px24RGB, srgb));
  EXPECT_EQ(b.PixelFormat(), px1g);
  EXPECT_EQ(b.GetScanline(0)[0], 0xF0);
  TPxBitmap c;
  MakeColourCube(c);
  EXPECT_FALSE(srgb.ConvertBitmap(c, px32RGB, srgb));
  EXPECT_FALSE(srgb.IsApplied());
}

TEST(PxICC, ConvertBitmapChangesFormatThroughTheProfiles) {
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  TPxBitmap b;
  MakeColourCube(b);
  const std::vector<uint8_t> colour = Pixels(b);
  ASSERT_TRUE(srgb.ConvertBitmap(b, px48RGB, srgb));
  ASSERT_EQ(b.PixelFormat(), px48RGB);
  const std::vector<uint8_t> wide = Pixels(b);
  for (size_t i = 0; i < colour.size(); i += 3) {
    uint16_t rgb[3];
    std::memcpy(rgb, &wide[2 * i], 6);
    EXPECT_NEAR(rgb[0] >> 8, colour[i + 2], 1);
    EXPECT_NEAR(rgb[2] >> 8, colour[i], 1);
  }
  // Into a grey profile: a grey raster whose white stays white and black black.
  TPxICC grey, back;
  LoadProfile(grey, kIccFolder + "Gray.icc");
  back.Assign_sRGBProfile();
  TPxBitmap c;
  MakeColourCube(c);
  ASSERT_TRUE(back.ConvertBitmap(c, px8g, grey));
  ASSERT_EQ(c.PixelFormat(), px8g);
  EXPECT_EQ(c.GetScanline(0)[0], 0);
  EXPECT_GE(c.GetScanline(5)[35], 254);

  // Into a Lab profile: pxCIELab pixels (2.5 L, signed a and b), and back again.
  TPxICC lab, srgb2;
  LoadProfile(lab, kIccFolder + "LCMSLABI.ICM");
  srgb2.Assign_sRGBProfile();
  TPxBitmap d;
  MakeColourCube(d);
  ASSERT_TRUE(srgb2.ConvertBitmap(d, pxCIELab, lab));
  const uint8_t* blackLab = d.GetScanline(0);
  EXPECT_EQ(blackLab[0], 0);
  const uint8_t* whiteLab = d.GetScanline(5) + 35 * 3;
  EXPECT_NEAR(whiteLab[0], 250, 1);
  EXPECT_NEAR(int8_t(whiteLab[1]), 0, 1);
  EXPECT_NEAR(int8_t(whiteLab[2]), 0, 1);
  TPxBitmap cube;
  MakeColourCube(cube);
  ASSERT_TRUE(lab.ConvertBitmap(d, px24RGB, srgb2));
  const std::vector<uint8_t> back24 = Pixels(d), original = Pixels(cube);
  // pxCIELab keeps whole units of a and b; near 0 one unit is many levels of a channel,
  // so only colours away from the dark end are held to a close round trip.
  for (size_t i = 0; i < original.size(); i += 3) {
    if (std::min({original[i], original[i + 1], original[i + 2]}) < 102) continue;
    for (size_t c = i; c < i + 3; ++c) EXPECT_NEAR(back24[c], original[c], 3) << c;
  }
}

TEST(PxICC, TransformOnlyReadsItsInputRowAndApplyKeepsTheSource) {
  TPxICC adobe, srgb;
  LoadProfile(adobe, kAdobe);
  srgb.Assign_sRGBProfile();
  const uint8_t original[6] = {0, 0, 255, 40, 80, 120};
  uint8_t row[6], out[6] = {};
  std::memcpy(row, original, 6);
  ASSERT_TRUE(adobe.Transform(srgb, pxrfBGR, pxrfBGR, 0, 0, row, out, 2));
  EXPECT_EQ(std::memcmp(row, original, 6), 0);

  TPxBitmap source, target(1, 1, px24RGB);
  MakeColourCube(source);
  const std::vector<uint8_t> before = Pixels(source);
  ASSERT_TRUE(adobe.Apply(source, pxrfBGR, target, pxrfBGR, srgb, 0, 0));
  EXPECT_EQ(target.Width(), 36);
  EXPECT_EQ(Pixels(source), before);
  // In place gives the same pixels.
  ASSERT_TRUE(adobe.Apply2(source, pxrfBGR, pxrfBGR, srgb, 0, 0));
  EXPECT_EQ(Pixels(source), Pixels(target));
  // A code whose pixels do not fit the raster's rows is refused.
  EXPECT_FALSE(adobe.Apply2(source, pxrfBGR, pxrfRGB48, srgb, 0, 0));
}

TEST(PxICC, TheCachedTransformIsKeyedByTheDestinationToo) {
  TPxICC source, srgb, adobe, fresh;
  srgb.Assign_sRGBProfile();
  source.Assign_sRGBProfile();
  LoadProfile(adobe, kAdobe);
  const uint8_t green[3] = {0, 200, 0};
  uint8_t toSRGB[3], toAdobe[3], expected[3];
  ASSERT_TRUE(source.Transform(srgb, pxrfBGR, pxrfBGR, 0, 0, green, toSRGB, 1));
  ASSERT_TRUE(source.Transform(adobe, pxrfBGR, pxrfBGR, 0, 0, green, toAdobe, 1));
  fresh.Assign_sRGBProfile();
  ASSERT_TRUE(fresh.Transform(adobe, pxrfBGR, pxrfBGR, 0, 0, green, expected, 1));
  EXPECT_NE(std::vector<uint8_t>(toSRGB, toSRGB + 3), std::vector<uint8_t>(toAdobe, toAdobe + 3));
  EXPECT_EQ(std::vector<uint8_t>(toAdobe, toAdobe + 3), std::vector<uint8_t>(expected, expected + 3));

  // A destination reloaded with other bytes counts as another destination.
  uint8_t again[3];
  adobe.Assign_sRGBProfile();
  ASSERT_TRUE(source.Transform(adobe, pxrfBGR, pxrfBGR, 0, 0, green, again, 1));
  EXPECT_EQ(std::vector<uint8_t>(again, again + 3), std::vector<uint8_t>(toSRGB, toSRGB + 3));
}

TEST(PxICC, RowColourManagementFollowsTheLoadsOwnDecision) {
  TPxICC input, fallback, output, none;
  LoadProfile(input, kAdobe);
  LoadProfile(fallback, kAdobe);
  output.Assign_sRGBProfile();
  const uint8_t pixel[3] = {0, 200, 0};
  uint8_t out[3] = {7, 7, 7};

  EXPECT_FALSE(PxColorManageRow(&input, nullptr, &output, pixel, pxrfBGR, out, pxrfBGR, 1, false));
  EXPECT_EQ(out[0], 7);
  ASSERT_TRUE(PxColorManageRow(&input, nullptr, &output, pixel, pxrfBGR, out, pxrfBGR, 1, true));
  EXPECT_NE(out[2], 7);
  // Without its own decision a load follows the process-wide default.
  PxEnableColorManagement = false;
  EXPECT_FALSE(PxColorManageRow(&input, nullptr, &output, pixel, pxrfBGR, out, pxrfBGR, 1));
  PxEnableColorManagement = true;
  EXPECT_TRUE(PxColorManageRow(&input, nullptr, &output, pixel, pxrfBGR, out, pxrfBGR, 1));
  PxEnableColorManagement = false;
  // An applied profile is not applied twice; the default stands in for a missing input profile.
  input.FreeTransform();
  EXPECT_FALSE(PxColorManageRow(&input, nullptr, &output, pixel, pxrfBGR, out, pxrfBGR, 1, true));
  EXPECT_TRUE(PxColorManageRow(&none, &fallback, &output, pixel, pxrfBGR, out, pxrfBGR, 1, true));
  EXPECT_TRUE(fallback.IsTransforming());
  EXPECT_FALSE(PxColorManageRow(&none, &fallback, &none, pixel, pxrfBGR, out, pxrfBGR, 1, true));
}

}  // namespace

namespace {

std::vector<uint8_t> TestCMYKProfile() {
  return testsupport::ReadFileBytes(testsupport::TestDataFile("icc/TestCMYK.icc"));
}

TEST(PxICC, CMYKConversionsRunThroughACMYKProfileOnAnyThread) {
  EXPECT_EQ(PxMakeICCCMYKTransforms(std::vector<uint8_t>(300, 7)), nullptr);
  EXPECT_EQ(PxMakeICCCMYKTransforms(ProfileBytes(kIccFolder + "sRGB.icc")), nullptr) << "not a CMYK profile";
  const std::vector<uint8_t> profile = TestCMYKProfile();
  ASSERT_FALSE(profile.empty());
  const std::unique_ptr<TPxCMYKTransforms> transforms = PxMakeICCCMYKTransforms(profile);
  ASSERT_NE(transforms, nullptr);

  // Stored bytes are inverted inks: 255 is no ink, 0 full ink.
  const TRGB paper = CMYKToRGB(0xFFFFFFFFu, transforms.get());
  EXPECT_GE(std::min({paper.r, paper.g, paper.b}), 250);
  const TRGB black = CMYKToRGB(0x00FFFFFFu, transforms.get());
  EXPECT_LE(std::max({black.r, black.g, black.b}), 8);
  const TRGB cyan = CMYKToRGB(0xFFFFFF00u, transforms.get());
  EXPECT_LE(cyan.r, 40);
  EXPECT_GE(std::min(cyan.g, cyan.b), 220);

  // Colours come back near where they were (the test profile's tables are coarse).
  const std::vector<TRGB> colours = {{0, 0, 255}, {40, 160, 90}, {128, 128, 128}, {250, 20, 200}, {10, 10, 10}};
  std::vector<TRGB> expected;
  for (const TRGB& c : colours) {
    expected.push_back(CMYKToRGB(RGBToCMYK(c, transforms.get()), transforms.get()));
    EXPECT_NEAR(expected.back().r, c.r, 32);
    EXPECT_NEAR(expected.back().g, c.g, 32);
    EXPECT_NEAR(expected.back().b, c.b, 32);
  }
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round)
        for (size_t i = 0; i < colours.size(); ++i)
          if (!(CMYKToRGB(RGBToCMYK(colours[i], transforms.get()), transforms.get()) == expected[i])) ++mismatches;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

namespace {

// Rows of random colours in BGR order.
std::vector<uint8_t> RandomRows(size_t pixels, uint32_t seed) {
  std::vector<uint8_t> bytes(pixels * 3);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

}  // namespace

TEST(PxICC, RowsThroughTheSharedColourTableAreTheBytesOfThePixelByPixelConversion) {
  TPxColorMemo::Forget();
  TPxICC first, srgb;
  LoadProfile(first, kAdobe);
  srgb.Assign_sRGBProfile();
  constexpr size_t kWidth = 8192, kRows = 8;
  const std::vector<uint8_t> samples = RandomRows(kWidth * kRows, 7);
  // Few pixels so far: converted one by one.
  std::vector<uint8_t> expected(samples.size());
  for (size_t y = 0; y < kRows; ++y)
    ASSERT_TRUE(first.Transform(srgb, pxrfBGR, pxrfBGR, 0, 0, &samples[y * kWidth * 3], &expected[y * kWidth * 3],
                                int32_t(kWidth)));

  // Another load of the same profile converts every colour there is, in red, green, blue
  // order: enough pixels to make the table, and its answers are the one-by-one answers.
  TPxICC second;
  LoadProfile(second, kAdobe);
  std::vector<uint8_t> cube(TPxColorMemo::kEntries * 3), converted(cube.size());
  for (size_t i = 0; i < TPxColorMemo::kEntries; ++i) {
    cube[i * 3] = uint8_t(i >> 16);
    cube[i * 3 + 1] = uint8_t(i >> 8);
    cube[i * 3 + 2] = uint8_t(i);
  }
  ASSERT_TRUE(second.Transform(srgb, pxrfRGB, pxrfRGB, 0, 0, cube.data(), converted.data(),
                               int32_t(TPxColorMemo::kEntries)));
  size_t differing = 0;
  for (size_t x = 0; x < samples.size() / 3; ++x) {
    const uint8_t* in = &samples[x * 3];
    const size_t at = (size_t(in[2]) << 16 | size_t(in[1]) << 8 | in[0]) * 3;
    for (int c = 0; c < 3; ++c) differing += converted[at + size_t(c)] != expected[x * 3 + 2 - size_t(c)];
  }
  EXPECT_EQ(differing, 0u);

  // Now loads on several threads, in place and apart, in either channel order, read the table.
  std::atomic<int> wrong{0};
  std::vector<std::thread> loads;
  for (int t = 0; t < 4; ++t) {
    loads.emplace_back([&, t] {
      TPxICC load, target;
      load.LoadFromBuffer(ProfileBytes(kAdobe));
      target.Assign_sRGBProfile();
      std::vector<uint8_t> rows = samples;
      for (size_t y = 0; y < kRows; ++y) {
        uint8_t* row = &rows[y * kWidth * 3];
        if (t % 2 == 0) {
          if (!load.Transform(target, pxrfBGR, pxrfBGR, 0, 0, row, row, int32_t(kWidth))) ++wrong;
        } else {
          std::vector<uint8_t> rgb(kWidth * 3);
          if (!load.Transform(target, pxrfBGR, pxrfRGB, 0, 0, row, rgb.data(), int32_t(kWidth))) ++wrong;
          for (size_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + size_t(c)] = rgb[x * 3 + 2 - size_t(c)];
        }
      }
      if (rows != expected) ++wrong;
    });
  }
  for (std::thread& load : loads) load.join();
  EXPECT_EQ(wrong.load(), 0);
  TPxColorMemo::Forget();
}

namespace {

// transicc's answer for one colour through two profiles at the perceptual intent, the
// program's own: RGB in levels 0 to 255, CMYK in ink percent. The built-in sRGB profile
// ("*sRGB") is the one the program uses; being a version 4 profile, the library compensates
// the black point towards it at this intent, as it does for the program.
bool Transicc(const std::string& from, const std::string& to, const std::vector<double>& in,
              std::vector<double>& out) {
  std::string values;
  for (const double v : in) values += std::to_string(v) + " ";
  const std::string command = "printf '" + values + "\\n' | transicc -n -t 0 -i '" + from + "' -o '" + to +
                              "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[256];
  std::string last;
  while (fgets(line, sizeof line, pipe)) last = line;
  const bool exited = pclose(pipe) == 0;
  std::istringstream numbers(last);
  out.clear();
  for (double v; numbers >> v;) out.push_back(v);
  return exited && !out.empty();
}

// The built-in profile written to a file of its own for transicc; removed again at the end.
struct TBuiltInProfileFile {
  TBuiltInProfileFile() { testsupport::WriteFileBytes(Path, PxBuiltInCMYKProfile()); }
  ~TBuiltInProfileFile() { std::filesystem::remove(Path); }
  const std::string Path = (std::filesystem::temp_directory_path() /
                            ("tw_builtin_cmyk_" + std::to_string(::getpid()) + ".icc")).string();
};

TEST(PxICC, CMYKWithoutAProfileOfItsOwnConvertsThroughTheBuiltInCoatedProfile) {
  if (std::system("command -v transicc >/dev/null 2>&1") != 0) TW_SKIP_MISSING("transicc (liblcms2-utils)");
  const std::vector<uint8_t> profile = PxBuiltInCMYKProfile();
  ASSERT_GE(profile.size(), 128u);
  EXPECT_EQ(std::string(profile.begin() + 12, profile.begin() + 20), "prtrCMYK") << "an output profile of CMYK";
  ASSERT_TRUE(PxUseCMYKProfile);
  const TPxCMYKTransforms* active = PxActiveCMYKTransforms();
  ASSERT_NE(active, nullptr) << "every process starts with the built-in profile";

  const TBuiltInProfileFile file;
  // Paper, each ink alone, a mixed colour and full black; stored bytes are 255 - ink.
  const int inks[][4] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0},
                         {0, 0, 0, 100}, {20, 60, 80, 10}, {100, 100, 100, 100}};
  for (const auto& ink : inks) {
    uint32_t packed = 0;
    for (int i = 3; i >= 0; --i) packed = (packed << 8) | uint32_t(255 - (ink[i] * 255 + 50) / 100);
    std::vector<double> expected;
    ASSERT_TRUE(Transicc(file.Path, "*sRGB", {double(ink[0]), double(ink[1]), double(ink[2]), double(ink[3])},
                         expected));
    ASSERT_EQ(expected.size(), 3u);
    for (double& v : expected) v = std::clamp(v, 0.0, 255.0);  // it answers outside the gamut too
    // Twice: the second answer comes from the thread's memo of recent colours.
    for (int pass = 0; pass < 2; ++pass) {
      const TRGB got = CMYKToRGB(packed);
      EXPECT_NEAR(got.r, expected[0], 2.0) << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
      EXPECT_NEAR(got.g, expected[1], 2.0) << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
      EXPECT_NEAR(got.b, expected[2], 2.0) << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
    }
  }
  // The press's cyan is no screen cyan: the formulas would answer 0, 255, 255.
  const TRGB cyan = CMYKToRGB(0xFFFFFF00u);
  EXPECT_LT(cyan.g, 200);
}

// Screen colours become the inks the profile's perceptual table gives them. Its colorimetric
// table (what the relative intent would use) differs by 4 to 32 levels of ink in all but white, so
// a conversion at another intent does not pass.
TEST(PxICC, RGBBecomesTheInksOfTheBuiltInProfilesPerceptualTable) {
  if (std::system("command -v transicc >/dev/null 2>&1") != 0) TW_SKIP_MISSING("transicc (liblcms2-utils)");
  ASSERT_NE(PxActiveCMYKTransforms(), nullptr);
  const TBuiltInProfileFile file;
  // White, black, the primaries, a grey, a skin tone, a dark blue and a pastel.
  const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0},       {255, 0, 0},    {0, 255, 0},    {0, 0, 255},
                                {128, 128, 128}, {224, 172, 105}, {30, 40, 110}, {180, 200, 220}};
  for (const auto& c : colours) {
    std::vector<double> percent;
    ASSERT_TRUE(Transicc("*sRGB", file.Path, {double(c[0]), double(c[1]), double(c[2])}, percent));
    ASSERT_EQ(percent.size(), 4u);
    const uint32_t packed = RGBToCMYK(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
    for (int i = 0; i < 4; ++i) {
      const int ink = 255 - int((packed >> (8 * i)) & 0xFF);
      EXPECT_NEAR(ink, percent[size_t(i)] * 2.55, 2.0)
          << "ink " << i << " of " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    }
  }
}

TEST(PxICC, AProfileFitsPicturesWithAsManyChannelsAsItsColourSpaceHas) {
  const auto header = [](std::string_view space) {
    std::vector<uint8_t> bytes(128, 7);
    std::copy(space.begin(), space.end(), bytes.begin() + 16);
    return bytes;
  };
  struct TCase {
    std::vector<uint8_t> Profile;
    int32_t Channels;
    bool Fits;
  } cases[] = {
      {header("RGB "), 3, true},  {header("RGB "), 4, false}, {header("RGB "), 1, false},
      {header("GRAY"), 1, true},  {header("GRAY"), 3, false}, {header("CMYK"), 4, true},
      {header("CMYK"), 3, false}, {header("Lab "), 3, true},
      // Unknown either way: nothing to hold against the profile.
      {header("ABCD"), 4, true},  {header("RGB "), 0, true},  {std::vector<uint8_t>(19, 0), 4, true},
  };
  for (const TCase& c : cases) {
    const size_t end = std::min<size_t>(20, c.Profile.size());
    EXPECT_EQ(PxProfileFitsChannels(c.Profile, c.Channels), c.Fits)
        << std::string(c.Profile.data() + 16, c.Profile.data() + end) << " " << c.Channels;
  }
  EXPECT_EQ(PxProfileChannels(PxBuiltInCMYKProfile()), 4);
}

}  // namespace
