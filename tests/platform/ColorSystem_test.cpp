/*
 * Exercises the colour system along its normal path: open a profile from bytes or by name, link
 * two profiles into a transform, then translate arrays of 16-bit colours with it. Small helpers
 * wrap each step and return owning handles, which are null when opening or linking fails. Real
 * profiles are read from the system's ICC folder, so those files must be installed. Besides
 * correct results, the tests cover refused input, translation in place, and transforms shared
 * between threads.
 */
#include "platform/ColorSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// A missing file gives an empty vector, not an error, so a test that needs the content should
// check the size.
std::vector<uint8_t> ReadProfile(const std::string& name) {
  std::ifstream in("/usr/share/color/icc/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TColorProfileHandle FromBytes(const std::vector<uint8_t>& bytes) {
  return TColorProfileHandle(OpenColorProfile(PROFILE{PROFILE_MEMBUFFER, bytes.data(), uint32_t(bytes.size())}));
}

TColorProfileHandle SRGB() {
  return TColorProfileHandle(
      OpenColorProfile(PROFILE{PROFILE_FILENAME, kSRGBProfileName.data(), uint32_t(kSRGBProfileName.size())}));
}

TColorTransformHandle Link(const TColorProfileHandle& a, const TColorProfileHandle& b) {
  // The order sets the direction: colours go from a to b. One intent serves both profiles.
  const HPROFILE profiles[2] = {a.get(), b.get()};
  const uint32_t intent[1] = {INTENT_PERCEPTUAL};
  return TColorTransformHandle(CreateMultiProfileTransform(profiles, intent, BEST_MODE, INDEX_DONT_CARE));
}

TEST(ColorSystem, ProfilesOpenFromBytesOrTheSRGBNameAndNothingElse) {
  const std::vector<uint8_t> srgb = ReadProfile("sRGB.icc");
  // An ICC header alone takes 128 bytes, so anything longer shows that the file was really found
  // and read.
  ASSERT_GT(srgb.size(), 128u);
  EXPECT_NE(FromBytes(srgb), nullptr);
  EXPECT_NE(SRGB(), nullptr);

  const std::string other = "Other Profile.icm";
  EXPECT_EQ(OpenColorProfile(PROFILE{PROFILE_FILENAME, other.data(), uint32_t(other.size())}), nullptr);
  // A null pointer has to be refused even though the size claims 100 bytes.
  EXPECT_EQ(OpenColorProfile(PROFILE{PROFILE_MEMBUFFER, nullptr, 100}), nullptr);
  EXPECT_FALSE(CloseColorProfile(nullptr));
  EXPECT_FALSE(DeleteColorTransform(nullptr));
}

TEST(ColorSystem, HostileBytesAreRefusedWithoutHarm) {
  const std::vector<uint8_t> srgb = ReadProfile("sRGB.icc");
  // From top to bottom: a single byte, a block with no structure, half a header, and a full header
  // with the tag count but only 8 bytes of the first 12-byte tag entry.
  std::vector<std::vector<uint8_t>> cases = {
      {0x00},
      std::vector<uint8_t>(4096, 0xA5),
      std::vector<uint8_t>(srgb.begin(), srgb.begin() + 64),
      std::vector<uint8_t>(srgb.begin(), srgb.begin() + 140),
  };
  // A well-formed header whose tag table claims a huge count.
  std::vector<uint8_t> hugeCount(srgb.begin(), srgb.begin() + 200);
  // The tag count follows the 128-byte header as four bytes, so this claims 4,294,967,295 tags in
  // a buffer of 200 bytes.
  hugeCount[128] = hugeCount[129] = hugeCount[130] = hugeCount[131] = 0xFF;
  cases.push_back(hugeCount);
  for (const auto& bytes : cases) {
    TColorProfileHandle p = FromBytes(bytes);
    if (!p) continue;  // refusing at once is fine; a profile that opens must still fail to link
    TColorProfileHandle target = SRGB();
    EXPECT_EQ(Link(p, target), nullptr) << bytes.size();
  }
  // Truncated in the middle of its tag data: may open, but never links into garbage.
  std::vector<uint8_t> half(srgb.begin(), srgb.begin() + std::ptrdiff_t(srgb.size() / 2));
  TColorProfileHandle p = FromBytes(half), target = SRGB();
  if (p) {
    // Either outcome of linking is accepted here, but a transform that does come out must be able
    // to translate a colour.
    TColorTransformHandle t = Link(p, target);
    if (t) {
      COLOR in{{65535, 0, 0, 0}}, out;
      EXPECT_TRUE(TranslateColors(t.get(), &in, 1, COLOR_RGB, &out, COLOR_RGB));
    }
  }
}

TEST(ColorSystem, SRGBToItselfKeepsEveryColour) {
  TColorProfileHandle from = SRGB(), to = SRGB();
  TColorTransformHandle t = Link(from, to);
  ASSERT_NE(t, nullptr);
  // The output size matches the grid below: 5 x 5 x 5 = 125 colours, with channel values from 0 to
  // 65532 in steps of 16383.
  std::vector<COLOR> in, out(125);
  for (int r = 0; r < 5; ++r)
    for (int g = 0; g < 5; ++g)
      for (int b = 0; b < 5; ++b) in.push_back(COLOR{{uint16_t(r * 16383), uint16_t(g * 16383), uint16_t(b * 16383), 7}});
  ASSERT_TRUE(TranslateColors(t.get(), in.data(), uint32_t(in.size()), COLOR_RGB, out.data(), COLOR_RGB));
  for (size_t i = 0; i < in.size(); ++i) {
    // The tolerance of 257 is one step of an 8-bit channel widened to 16 bits, as 65535 / 255 =
    // 257.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i].w[c], in[i].w[c], 257) << i;
    EXPECT_EQ(out[i].w[3], 0) << "the unused word is cleared";
  }
  // In place gives the same.
  std::vector<COLOR> inPlace = in;
  ASSERT_TRUE(TranslateColors(t.get(), inPlace.data(), uint32_t(inPlace.size()), COLOR_RGB, inPlace.data(), COLOR_RGB));
  for (size_t i = 0; i < in.size(); ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(inPlace[i].w[c], out[i].w[c]);
}

TEST(ColorSystem, TypesThatDoNotFitTheTransformAreRefused) {
  TColorProfileHandle a = SRGB(), b = SRGB();
  TColorTransformHandle t = Link(a, b);
  ASSERT_NE(t, nullptr);
  // The output starts with 9s so that a refused call can be seen to leave it untouched.
  COLOR in{{1, 2, 3, 4}}, out{{9, 9, 9, 9}};
  EXPECT_FALSE(TranslateColors(t.get(), &in, 1, COLOR_CMYK, &out, COLOR_RGB));
  EXPECT_FALSE(TranslateColors(t.get(), &in, 1, COLOR_RGB, &out, COLOR_GRAY));
  EXPECT_EQ(out.w[0], 9);
  // The generic three-channel type is accepted where the transform expects RGB, because the
  // channel count fits.
  EXPECT_TRUE(TranslateColors(t.get(), &in, 1, COLOR_3_CHANNEL, &out, COLOR_RGB));

  // One profile that is not a device link, or a wrong number of intents, makes no transform.
  const HPROFILE one[1] = {a.get()};
  const uint32_t intent[1] = {INTENT_PERCEPTUAL};
  EXPECT_EQ(CreateMultiProfileTransform(one, intent, BEST_MODE, INDEX_DONT_CARE), nullptr);
  const HPROFILE two[2] = {a.get(), b.get()};
  const uint32_t three[3] = {0, 0, 0};
  EXPECT_EQ(CreateMultiProfileTransform(two, three, BEST_MODE, INDEX_DONT_CARE), nullptr);
}

TEST(ColorSystem, ATransformOutlivesItsProfilesAndServesManyThreads) {
  TColorTransformHandle t;
  {
    // Both profiles are closed at the end of this block, before the transform is first used.
    TColorProfileHandle adobe = FromBytes(ReadProfile("compatibleWithAdobeRGB1998.icc")), srgb = SRGB();
    t = Link(adobe, srgb);
  }
  ASSERT_NE(t, nullptr);
  std::vector<COLOR> in(4096);
  // Red climbs from 0 to 65520 while green falls from 65535 to 15, and blue jumps about, so
  // neighbouring colours differ in every channel.
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = COLOR{{uint16_t(i * 16), uint16_t(65535 - i * 16), uint16_t((i * 977) & 0xFFFF), 0}};
  std::vector<COLOR> expected(in.size());
  ASSERT_TRUE(TranslateColors(t.get(), in.data(), uint32_t(in.size()), COLOR_RGB, expected.data(), COLOR_RGB));

  // All eight result vectors exist before any thread starts and are never resized, so each thread
  // can hold a reference to its own and no two write to the same memory.
  std::vector<std::vector<COLOR>> results(8, std::vector<COLOR>(in.size()));
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&t, &in, &r] {
      // Colours go through one at a time, whereas the expected values came from a single call. The
      // exact comparison below thus also proves that the batch size doesn't affect the result.
      for (size_t i = 0; i < in.size(); ++i) TranslateColors(t.get(), &in[i], 1, COLOR_RGB, &r[i], COLOR_RGB);
    });
  // Every thread must finish before the results are read, and before the vectors they refer to go
  // away.
  for (auto& th : threads) th.join();
  for (const auto& r : results)
    for (size_t i = 0; i < in.size(); ++i)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(r[i].w[c], expected[i].w[c]) << i;
}

}  // namespace
