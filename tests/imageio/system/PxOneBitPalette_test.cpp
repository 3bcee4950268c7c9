// The one-bit palette of a file's header: BMP, PNG and TIFF headers made here byte by byte,
// each read whole, and every header that is not a one-bit palette picture or is cut short
// refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/system/PxOneBitPalette.h"

using namespace imageio;

namespace {

// Overwrites in place and never grows the vector, so the caller must have made at + bytes long
// enough. The low byte goes first: 62 in four bytes becomes 62, 0, 0, 0.
void PutLE(std::vector<uint8_t>& d, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Same contract as PutLE with the high byte first: 13 in four bytes becomes 0, 0, 0, 13.
void PutBE(std::vector<uint8_t>& d, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// A BMP with a 40-byte info header: Bits per pixel, Compression, ColoursUsed, then the palette
// entries (blue, green, red, 0) and one row.
std::vector<uint8_t> BMP(uint16_t Bits, uint32_t Compression, uint32_t ColoursUsed, std::vector<raster::TRGB> Palette) {
  // 14 bytes of file header and 40 of info header; fields not set below stay zero.
  std::vector<uint8_t> d(54);
  d[0] = 'B';
  d[1] = 'M';
  // The pixels start after the palette, which takes four bytes an entry: 62 for two colours.
  PutLE(d, 10, uint32_t(54 + Palette.size() * 4), 4);
  PutLE(d, 14, 40, 4);
  PutLE(d, 18, 1, 4);
  PutLE(d, 22, 1, 4);
  PutLE(d, 26, 1, 2);
  PutLE(d, 28, Bits, 2);
  PutLE(d, 30, Compression, 4);
  PutLE(d, 46, ColoursUsed, 4);
  for (const raster::TRGB& c : Palette) d.insert(d.end(), {c.b, c.g, c.r, 0});
  // One row padded to four bytes; at one bit a pixel its top bit is the single pixel, index 1.
  d.insert(d.end(), {0x80, 0, 0, 0});
  return d;
}

// The same with the old 12-byte core header and 3-byte entries.
std::vector<uint8_t> CoreBMP(uint16_t Bits, std::vector<raster::TRGB> Palette) {
  // 14 + 12 bytes. Width and height take two bytes here, and no row follows, so the palette's last
  // byte is the file's last.
  std::vector<uint8_t> d(26);
  d[0] = 'B';
  d[1] = 'M';
  PutLE(d, 14, 12, 4);
  PutLE(d, 18, 1, 2);
  PutLE(d, 20, 1, 2);
  PutLE(d, 22, 1, 2);
  PutLE(d, 24, Bits, 2);
  for (const raster::TRGB& c : Palette) d.insert(d.end(), {c.b, c.g, c.r});
  return d;
}

// A PNG of its signature, IHDR and the chunks given (type, data); CRCs are not checked here.
std::vector<uint8_t> PNG(uint8_t Depth, uint8_t ColourType, std::vector<std::pair<std::string, std::vector<uint8_t>>> Chunks) {
  std::vector<uint8_t> d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr(13);
  PutBE(ihdr, 0, 1, 4);
  PutBE(ihdr, 4, 1, 4);
  ihdr[8] = Depth;
  ihdr[9] = ColourType;
  Chunks.insert(Chunks.begin(), {"IHDR", ihdr});
  for (const auto& [type, data] : Chunks) {
    // Taken before the resize, because the length and type go into the eight bytes added there.
    // The length counts the data alone, without type or CRC.
    const size_t at = d.size();
    d.resize(at + 8);
    PutBE(d, at, uint32_t(data.size()), 4);
    std::copy(type.begin(), type.end(), d.begin() + long(at) + 4);
    d.insert(d.end(), data.begin(), data.end());
    d.insert(d.end(), {0, 0, 0, 0});
  }
  return d;
}

// A TIFF of one directory with BitsPerSample, Photometric, SamplesPerPixel and a colour map of
// MapCount 16-bit values (red, then green, then blue) after it.
std::vector<uint8_t> TIFF(bool BigEndian, uint16_t Bits, uint16_t Photometric, uint16_t Samples,
                          std::vector<uint16_t> Map) {
  // Both helpers have the same signature, so one pointer carries the file's byte order through the
  // header, the directory and the map.
  auto put = BigEndian ? PutBE : PutLE;
  // Header, entry count, four entries of 12 bytes and a zero offset that ends the directory list:
  // 62 bytes, so the map starts at 62.
  std::vector<uint8_t> d(8 + 2 + 4 * 12 + 4);
  d[0] = d[1] = BigEndian ? 'M' : 'I';
  put(d, 2, 42, 2);
  put(d, 4, 8, 4);
  put(d, 8, 4, 2);
  const uint32_t mapAt = uint32_t(d.size());
  // Tag, type (3 is a 16-bit value), count and value, with the tags ascending as TIFF requires.
  const uint32_t entries[4][4] = {{258, 3, 1, Bits}, {262, 3, 1, Photometric}, {277, 3, 1, Samples},
                                  {320, 3, uint32_t(Map.size()), mapAt}};
  for (size_t i = 0; i < 4; ++i) {
    const size_t e = 10 + i * 12;
    put(d, e, entries[i][0], 2);
    put(d, e + 2, entries[i][1], 2);
    put(d, e + 4, entries[i][2], 4);
    // A single 16-bit value sits in the first two bytes of the four-byte field. Written as four
    // big-endian bytes, 1 would read back as 0. The map's field holds an offset and needs all
    // four.
    if (i < 3) put(d, e + 8, entries[i][3], 2);
    else put(d, e + 8, entries[i][3], 4);
  }
  for (const uint16_t v : Map) {
    d.resize(d.size() + 2);
    put(d, d.size() - 2, v, 2);
  }
  return d;
}

// TRGB lists blue, green, red, so {0, 0, 255} is red.
constexpr raster::TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kTeal{128, 128, 0};

}  // namespace

TEST(PxOneBitPalette, HeadersOfOneBitPalettePicturesGiveTheirColours) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    std::vector<raster::TRGB> Palette;
  };
  // Red, blue and teal: one entry more than a one-bit index can reach, so the test expects the
  // first two.
  const std::vector<uint8_t> plte = {255, 0, 0, 0, 0, 255, 0, 128, 128};
  // The TIFF maps are stored by channel: 0xFF00, 0 are the reds, 0, 0 the greens and 0, 0xFFFF the
  // blues, which gives red and blue. In the second map no value exceeds 255, and the values are
  // expected unscaled.
  const TCase cases[] = {
      {"bmp", BMP(1, 0, 0, {kRed, kBlue}), {kRed, kBlue}},
      {"bmp naming one colour", BMP(1, 0, 1, {kTeal}), {kTeal}},
      {"bmp naming more than two", BMP(1, 0, 16, {kBlue, kRed}), {kBlue, kRed}},
      {"core bmp", CoreBMP(1, {kTeal, kRed}), {kTeal, kRed}},
      {"png", PNG(1, 3, {{"gAMA", {0, 0, 0, 1}}, {"PLTE", plte}, {"IDAT", {}}}), {kRed, kBlue}},
      {"png of one colour", PNG(1, 3, {{"PLTE", {0, 128, 128}}}), {kTeal}},
      {"tiff 16-bit map", TIFF(false, 1, 3, 1, {0xFF00, 0, 0, 0, 0, 0xFFFF}), {kRed, kBlue}},
      {"tiff 8-bit map", TIFF(true, 1, 3, 1, {0, 255, 128, 0, 128, 0}), {kTeal, kRed}},
  };
  for (const TCase& c : cases) {
    const auto palette = OneBitIndexedPalette(c.Data);
    ASSERT_TRUE(palette.has_value()) << c.Name;
    EXPECT_EQ(*palette, c.Palette) << c.Name;
  }
}

TEST(PxOneBitPalette, OtherPicturesAndCutHeadersGiveNone) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
  };
  std::vector<uint8_t> cutBMP = BMP(1, 0, 0, {kRed, kBlue});
  // One byte short of the second four-byte entry.
  cutBMP.resize(54 + 7);
  std::vector<uint8_t> cutCore = CoreBMP(1, {kRed, kBlue});
  cutCore.pop_back();
  std::vector<uint8_t> cutPNG = PNG(1, 3, {{"PLTE", {1, 2, 3, 4, 5, 6}}});
  // Drops the CRC and two data bytes, leaving four of the six the chunk declares.
  cutPNG.resize(cutPNG.size() - 6);
  std::vector<uint8_t> cutTIFF = TIFF(false, 1, 3, 1, {1, 2, 3, 4, 5, 6});
  cutTIFF.pop_back();
  std::vector<uint8_t> hugeChunk = PNG(1, 3, {{"tEXt", {}}, {"PLTE", {1, 2, 3}}});
  // The tEXt length lies at 33, after the signature (8) and IHDR (25). Added to that position in
  // 32 bits it would wrap to 17, back inside the file.
  PutBE(hugeChunk, 33, 0xFFFFFFF0u, 4);
  std::vector<uint8_t> farDirectory = TIFF(false, 1, 3, 1, {1, 2, 3, 4, 5, 6});
  PutLE(farDirectory, 4, 0xFFFFFFFFu, 4);
  std::vector<uint8_t> farMap = TIFF(true, 1, 3, 1, {1, 2, 3, 4, 5, 6});
  // The value field of the fourth entry, the map's offset. The map's 12 bytes added to it in 32
  // bits would wrap to 4.
  PutBE(farMap, 10 + 3 * 12 + 8, 0xFFFFFFF8u, 4);
  // The 4-bit TIFF has a complete map of 3 x 16 values, so its depth is what must refuse it; the
  // short map has four values where two colours need six.
  const TCase cases[] = {
      {"empty", {}},
      {"4-bit bmp", BMP(4, 0, 0, {kRed, kBlue})},
      {"run-length bmp", BMP(1, 1, 0, {kRed, kBlue})},
      {"bmp cut in its palette", cutBMP},
      {"core bmp cut in its palette", cutCore},
      {"bmp of an unknown header size", [] {
         std::vector<uint8_t> d = BMP(1, 0, 0, {kRed, kBlue});
         // 20 is neither the 12 of a core header nor the 40 of an info header.
         PutLE(d, 14, 20, 4);
         return d;
       }()},
      {"2-bit png", PNG(2, 3, {{"PLTE", {1, 2, 3}}})},
      {"grey 1-bit png", PNG(1, 0, {{"PLTE", {1, 2, 3}}})},
      {"png with its data before a palette", PNG(1, 3, {{"IDAT", {}}, {"PLTE", {1, 2, 3}}})},
      {"png palette of a broken length", PNG(1, 3, {{"PLTE", {1, 2, 3, 4}}})},
      {"png cut in its palette", cutPNG},
      {"png chunk longer than the file", hugeChunk},
      {"bilevel tiff", TIFF(false, 1, 0, 1, {1, 2, 3, 4, 5, 6})},
      {"4-bit palette tiff", TIFF(false, 4, 3, 1, std::vector<uint16_t>(48))},
      {"tiff of two samples", TIFF(false, 1, 3, 2, {1, 2, 3, 4, 5, 6})},
      {"tiff map too short", TIFF(false, 1, 3, 1, {1, 2, 3, 4})},
      {"tiff cut in its map", cutTIFF},
      {"tiff directory beyond the file", farDirectory},
      {"tiff map beyond the file", farMap},
  };
  for (const TCase& c : cases) EXPECT_FALSE(OneBitIndexedPalette(c.Data).has_value()) << c.Name;
}
