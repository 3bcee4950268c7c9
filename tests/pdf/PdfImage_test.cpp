// Image objects: the dictionary in its order, the raw rows of the Flate form (indexed or
// RGB), the palette string, JPEG always in three components.
#include "pdf/PdfImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "pdf/PdfWriter.h"
#include "raster/core/PxStream.h"
#include "tests/pdf/PdfTestSupport.h"

namespace pdf {
namespace {

using pdftest::MakeRaster;

// The size is the number of bytes expected. The 16 spare bytes let a slightly longer result
// inflate, so that it fails the caller's comparison with its contents visible.
std::vector<uint8_t> RawRows(const TPdfImage& image, size_t size) {
  // ReadData is used because Data may be empty once the bytes have been moved out of memory.
  const std::vector<uint8_t> packed = image.ReadData();
  std::vector<uint8_t> raw(size + 16);
  uLongf rawSize = uLongf(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())), Z_OK);
  raw.resize(rawSize);
  return raw;
}

// The dictionary in its nested form (the Length the writer adds aside).
std::string DictionaryText(TPdfImage& image) {
  std::vector<TPdfObjectPtr> objects;
  auto holder = std::make_unique<TPdfDictionaryObject>();
  holder->IsIndirect = true;
  holder->ID = {1, 0};
  auto copy = std::make_unique<TPdfDictionaryObject>(holder.get());
  for (const TPdfDictionaryItem& item : image.Dictionary().Items) {
    if (item.Value->ObjectType() == otName)
      copy->AddNameValue(item.Key, static_cast<TPdfNameObject&>(*item.Value).Value);
    else if (item.Value->ObjectType() == otNumeric)
      copy->AddWholeValue(item.Key, static_cast<TPdfNumericObject&>(*item.Value).Whole);
    else
      copy->AddNameValue(item.Key, "*");
  }
  holder->AddValue("D", std::move(copy));
  // The copy was given the holder's address, which stays valid: moving the pointer does not move
  // the object.
  objects.push_back(std::move(holder));
  raster::TPxMemoryStream out;
  WritePdfDocument(out, objects, *objects[0], *objects[0]);
  const std::string text(out.Bytes().begin(), out.Bytes().end());
  // Adding 3 skips "/D " so that the text starts at "<< "; the 3 in the next statement keeps the
  // nested dictionary's own ">> ".
  const size_t start = text.find("/D << ") + 3;
  return text.substr(start, text.find(">> \n>> \nendobj") + 3 - start);
}

// Meant for indexed images only: their ColorSpace is an array, which the cast takes for granted,
// while an RGB image has a plain name there.
const TPdfStringObject& PaletteString(const TPdfImage& image) {
  const auto& space = static_cast<const TPdfArrayObject&>(*image.Dictionary().FindObject("ColorSpace"));
  EXPECT_EQ(static_cast<const TPdfNameObject&>(*space.Items[0]).Value, "Indexed");
  EXPECT_EQ(static_cast<const TPdfNameObject&>(*space.Items[1]).Value, "DeviceRGB");
  // The highest index, which stays 255 however few colours the raster has.
  EXPECT_EQ(static_cast<const TPdfNumericObject&>(*space.Items[2]).Whole, 255);
  return static_cast<const TPdfStringObject&>(*space.Items[3]);
}

TEST(PdfImage, AOneBitRasterBecomesEightBitIndexed) {
  // Sets pixels 0, 3, 6 and 9 of both rows, which the raw rows below must show as index 1.
  auto bitmap = MakeRaster(10, 2, raster::px1g, [](uint8_t* row, int32_t x, int32_t) {
    if (x % 3 == 0) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  });
  // The 1 after the raster selects the Flate form; the JPEG test passes 0.
  TPdfImage image(bitmap.get(), 1, false, nullptr, "Im0", 100, nullptr);
  EXPECT_EQ(DictionaryText(image),
            "<< /Type /XObject /Subtype /Image /Filter /* /ColorSpace /* /Width 10 /Height 2 /BitsPerComponent 8 "
            "/Name /Im0 >> ");
  const TPdfStringObject& palette = PaletteString(image);
  EXPECT_TRUE(palette.IsHexadecimal);
  // 256 entries of seven characters, six hexadecimal digits and a space. A set bit is white, so
  // entry 1 is FFFFFF and the unused ones from 2 on are black.
  ASSERT_EQ(palette.Value.size(), 1792u);
  EXPECT_EQ(palette.Value.substr(0, 14), "000000 FFFFFF ");
  EXPECT_EQ(palette.Value.substr(14), [] {
    std::string rest;
    for (int i = 2; i < 256; ++i) rest += "000000 ";
    return rest;
  }());
  // One byte a pixel and no padding between rows: 10 x 2 = 20.
  const std::vector<uint8_t> raw = RawRows(image, 20);
  const std::vector<uint8_t> row = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::vector<uint8_t> want = row;
  want.insert(want.end(), row.begin(), row.end());
  EXPECT_EQ(raw, want);
}

TEST(PdfImage, PaletteEntriesPastTheRastersPaletteAreBlack) {
  auto bitmap = MakeRaster(2, 1, raster::px8p, [](uint8_t* row, int32_t x, int32_t) { row[x] = uint8_t(x); });
  bitmap->AllocatePalette(2);
  bitmap->SetPaletteEntry(0, {0x30, 0x20, 0x10});  // blue, green, red
  bitmap->SetPaletteEntry(1, {0xCC, 0xBB, 0xAA});
  TPdfImage image(bitmap.get(), 1, false, nullptr, "Im3", 100, nullptr);
  const std::string& palette = PaletteString(image).Value;
  EXPECT_EQ(palette.substr(0, 14), "102030 AABBCC ");
  // From the third entry on there is nothing but zeros and spaces.
  EXPECT_EQ(palette.find_first_not_of("0 ", 14), std::string::npos);
  EXPECT_EQ(RawRows(image, 2), (std::vector<uint8_t>{0, 1}));
}

TEST(PdfImage, GreyRastersBecomeIndexedWithAGreyRamp) {
  for (const raster::TPxPixelFormat format : {raster::px8g, raster::px16g}) {
    // The 16-bit samples repeat the 8-bit value in both bytes, 100 * 257 = 0x6464, so both formats
    // must give the same rows.
    auto bitmap = MakeRaster(3, 1, format, [format](uint8_t* row, int32_t x, int32_t) {
      if (format == raster::px8g)
        row[x] = uint8_t(x * 100);
      else
        reinterpret_cast<uint16_t*>(row)[x] = uint16_t(x * 100 * 257);
    });
    TPdfImage image(bitmap.get(), 1, false, nullptr, "Im0", 100, nullptr);
    const std::string& palette = PaletteString(image).Value;
    EXPECT_EQ(palette.substr(0, 21), "000000 010101 020202 ");
    // Entry 255 starts at character 255 * 7 = 1785 and ends the string.
    EXPECT_EQ(palette.substr(255 * 7), "FFFFFF ");
    EXPECT_EQ(RawRows(image, 3), (std::vector<uint8_t>{0, 100, 200}));
  }
}

TEST(PdfImage, RgbRastersGiveRedGreenBlueRows) {
  // The bytes are numbered 1 to 6, so the expected 3, 2, 1, 6, 5, 4 shows the blue-first pixels
  // reversed one by one.
  auto bgr = MakeRaster(2, 1, raster::px24RGB, [](uint8_t* row, int32_t x, int32_t) {
    for (int c = 0; c < 3; ++c) row[x * 3 + c] = uint8_t(x * 3 + c + 1);
  });
  TPdfImage image(bgr.get(), 1, false, nullptr, "Im0", 100, nullptr);
  EXPECT_EQ(RawRows(image, 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  // Pixels of four bytes, numbered 1 to 8; the fourth of each, 4 and 8, must be missing from the
  // output.
  auto bgra = MakeRaster(2, 1, raster::px32RGB, [](uint8_t* row, int32_t x, int32_t) {
    for (int c = 0; c < 4; ++c) row[x * 4 + c] = uint8_t(x * 4 + c + 1);
  });
  TPdfImage wide(bgra.get(), 1, false, nullptr, "Im1", 100, nullptr);
  EXPECT_EQ(DictionaryText(wide),
            "<< /Type /XObject /Subtype /Image /Filter /* /ColorSpace /DeviceRGB /Width 2 /Height 1 "
            "/BitsPerComponent 8 /Name /Im1 >> ");
  EXPECT_EQ(RawRows(wide, 6), (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
  // Only the size, 2 x 2 x 3 = 12, and the plain colour space name are checked, as the colours
  // depend on the conversion from CMYK.
  auto cmyk = MakeRaster(2, 2, raster::pxCMYK, [](uint8_t* row, int32_t x, int32_t) { row[x * 4 + 3] = 255; });
  TPdfImage fromCmyk(cmyk.get(), 1, false, nullptr, "Im2", 100, nullptr);
  EXPECT_EQ(fromCmyk.Dictionary().FindObject("ColorSpace")->ObjectType(), otName);
  EXPECT_EQ(RawRows(fromCmyk, 12).size(), 12u);
}

TEST(PdfImage, JpegImagesAreThreeComponentFilesWithTheirOwnMaskAndName) {
  auto grey = MakeRaster(16, 8, raster::px8g, [](uint8_t* row, int32_t x, int32_t) { row[x] = uint8_t(x * 16); });
  TPdfLink mask(nullptr, {7, 0});
  TPdfImage image(grey.get(), 0, false, &mask, "Im4", 80, nullptr);
  // ColorSpace comes before Filter here, the reverse of the Flate form.
  EXPECT_EQ(DictionaryText(image),
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /Filter /* /Width 16 /Height 8 "
            "/BitsPerComponent 8 /Mask /* /Name /Im4 >> ");
  const std::vector<uint8_t> data = image.ReadData();
  // Asserted first, as the next lines read the leading bytes, where the JPEG start marker FF D8
  // must stand.
  ASSERT_GT(data.size(), 4u);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xD8);
  // The frame header (SOF0) names three components.
  for (size_t i = 2; i + 9 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xC0) {
      // After the two marker bytes come the length (2), the precision (1), the height (2) and the
      // width (2), which puts the component count at offset 9. It is 3 even though the raster is
      // grey.
      EXPECT_EQ(data[i + 9], 3);
      break;
    }
}

}  // namespace
}  // namespace pdf
