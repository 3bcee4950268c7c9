// The fax coder of PDF images: its bits for rows whose codes are known, its framing, rasters
// of every shape through the codec's fax decoders and back, and documents whose fax images
// poppler decodes and renders to the source pixels and qpdf passes.
#include "pdf/PdfCCITT.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "codecs/fax/CCITTFax.h"
#include "pdf/PdfDocument.h"
#include "tests/pdf/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace pdf {
namespace {

using pdftest::MakeRaster;
using testsupport::ScratchDir;

// A pixel of a px1g raster: a set bit is white.
void SetWhite(uint8_t* row, int32_t x) { row[x >> 3] |= uint8_t(0x80 >> (x & 7)); }

// A 1-bit raster whose pixel (x, y) is black where black(x, y) holds.
std::unique_ptr<raster::TPxBitmap> BlackWhere(int32_t width, int32_t height,
                                             const std::function<bool(int32_t, int32_t)>& black) {
  // Only white pixels are written here, so black ones rely on MakeRaster handing out rows that
  // start as zeros.
  return MakeRaster(width, height, raster::px1g, [&](uint8_t* row, int32_t x, int32_t y) {
    if (!black(x, y)) SetWhite(row, x);
  });
}

// Rows of random runs, from one pixel to a few hundred long.
std::function<bool(int32_t, int32_t)> RandomRuns(int32_t width, int32_t height, uint32_t seed) {
  // The pixels sit behind a shared pointer because the returned function outlives this call and
  // std::function copies its target; every copy then reads the same rows.
  auto pixels = std::make_shared<std::vector<bool>>(size_t(width) * size_t(height));
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same raster on
  // every platform.
  std::mt19937 random(seed);
  bool black = false;
  // The raster is filled as one sequence, row after row, so a run may cross a row's end and the
  // next row may start in either colour. The inner loop advances i and cuts the last run at the
  // raster's end.
  for (size_t i = 0; i < pixels->size();) {
    // About one run in four is 1 to 300 pixels long, the others 1 to 6, which mixes make-up codes
    // with short terminating ones.
    const size_t run = random() % 4 == 0 ? 1 + random() % 300 : 1 + random() % 6;
    for (size_t n = 0; n < run && i < pixels->size(); ++n) (*pixels)[i++] = black;
    black = !black;
  }
  return [pixels, width](int32_t x, int32_t y) { return (*pixels)[size_t(y) * size_t(width) + size_t(x)]; };
}

// Stripes 13 pixels wide whose edges move 0 to 4 pixels from one row to the next,
// alternately left and right.
bool MovingEdges(int32_t x, int32_t y) {
  // Starting at 40 keeps x + shift positive, so the division below does not round towards zero
  // across a sign change. The sums run 40, 39, 41, 38, 42, 42, 43, 41, 44, 40 and then repeat, so
  // the shift stays within 38 to 44. A step of 4 lies beyond the vertical codes, which reach 3
  // pixels, and calls for another mode.
  int32_t shift = 40;
  for (int32_t k = 0; k < y; ++k) shift += (k % 2 == 0 ? 1 : -1) * (k % 5);
  return (x + shift) / 13 % 2 == 0;
}

// Black runs from 2560 pixels up (2624 among them) on even rows, white ones on odd rows.
bool LongRuns(int32_t x, int32_t y) { return y % 2 == 0 ? x < 2560 + y * 32 : x >= 2623 + y; }

// Make gets the raster's size because the random shape has to lay out its pixels in advance; the
// other shapes ignore it. The lambdas below capture nothing, which is what lets them convert to a
// plain function pointer.
struct TShape {
  const char* Name;
  std::function<bool(int32_t, int32_t)> (*Make)(int32_t width, int32_t height);
};
// The poppler test picks shapes out of this table by name, so renaming "white", "black" or
// "random" here would silently drop those rasters there. The random seed comes from the size, so a
// failing width can be reproduced.
const TShape kShapes[] = {
    {"white", [](int32_t, int32_t) -> std::function<bool(int32_t, int32_t)> { return [](int32_t, int32_t) { return false; }; }},
    {"black", [](int32_t, int32_t) -> std::function<bool(int32_t, int32_t)> { return [](int32_t, int32_t) { return true; }; }},
    {"checkerboard",
     [](int32_t, int32_t) -> std::function<bool(int32_t, int32_t)> { return [](int32_t x, int32_t y) { return (x + y) % 2 == 0; }; }},
    {"moving edges", [](int32_t, int32_t) -> std::function<bool(int32_t, int32_t)> { return MovingEdges; }},
    {"long runs", [](int32_t, int32_t) -> std::function<bool(int32_t, int32_t)> { return LongRuns; }},
    {"random", [](int32_t w, int32_t h) { return RandomRuns(w, h, uint32_t(w * 7919 + h)); }},
};

// One fax form as its different users want it: the number CompressImage takes, the value AddImage
// takes, and the two settings the codec's decoder needs to read the result.
struct TForm {
  int32_t CompressType;
  TPdfImageCompressionType Compression;
  codecs::TFaxCoding Coding;
  bool EOLHandling;
};
// Only form 32 puts an EOL in front of its rows, so only there does the decoder have to handle
// them. Form 31 has none, and form 42 has two after its last row.
constexpr TForm kForms[] = {{31, icCCITT31, codecs::fcGroup3_1D, false},
                            {32, icCCITT32, codecs::fcGroup3_2D, true},
                            {42, icCCITT42, codecs::fcGroup4, false}};

// An EPdfError from the coder passes through to the caller.
std::vector<uint8_t> Compressed(const TPdfGraphic& image, int32_t form) {
  raster::TPxMemoryStream out;
  TVCCITTCompression::CompressImage(image, form, out);
  return out.Bytes();
}

// The highest bit of a byte comes first, the order in which the codes are packed: 0x98 gives
// "10011000".
std::string BitString(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (const uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) != 0 ? '1' : '0';
  return s;
}

// Bits padded with 0 to whole bytes.
std::string Padded(std::string bits) {
  // The outer remainder keeps whole bytes as they are: 5 bits get (8 - 5) % 8 = 3 zeros, 16 bits
  // get 8 % 8 = 0.
  bits.append((8 - bits.size() % 8) % 8, '0');
  return bits;
}

// The raster's row y with the bits past its width cleared.
std::vector<uint8_t> Row(raster::TPxBitmap& b, int32_t y) {
  // The row is copied before the scanline is released, so the result does not depend on the
  // raster's buffer.
  const size_t bytes = (size_t(b.Width()) + 7) / 8;
  const uint8_t* src = b.GetScanline(y);
  std::vector<uint8_t> row(src, src + bytes);
  // At width 9 one bit of the last byte counts: 0xFF << 7 cut to a byte is 0x80. Without this,
  // leftover padding bits could make equal rows differ.
  if (b.Width() % 8 != 0) row.back() &= uint8_t(0xFF << (8 - b.Width() % 8));
  b.ReleaseScanline();
  return row;
}

// Eleven zeros and a one, twelve bits in all.
const std::string kEOL = "000000000001";

TEST(PdfCCITT, RowsGiveTheCodesOfTheStandard) {
  const auto white8 = BlackWhere(8, 1, [](int32_t, int32_t) { return false; });
  const auto white2624 = BlackWhere(2624, 1, [](int32_t, int32_t) { return false; });
  // One pixel less than 2624 is the longest run that 2560 and a terminating code can hold (2560 +
  // 63); at 2624 a second make-up code is needed, and a terminating code of 0 still has to follow.
  const auto white2623 = BlackWhere(2623, 1, [](int32_t, int32_t) { return false; });
  // Three white, two black, three white, on two rows.
  const auto mixed = BlackWhere(8, 2, [](int32_t x, int32_t) { return x == 3 || x == 4; });
  const auto black5 = BlackWhere(5, 1, [](int32_t, int32_t) { return true; });
  // The bitmaps are borrowed from the pointers above, which live until the test ends.
  struct Case {
    const char* what;
    raster::TPxBitmap* bitmap;
    int32_t form;
    std::string bits;
  };
  // In the mixed raster a row takes 4 + 2 + 4 = 10 bits, so its second row starts in the middle of
  // the second byte. Against an equal row the three edges at 3, 5 and 8 each cost the single bit
  // of V0, hence "111". The first Group 4 row has only an imaginary white row above it, so it
  // spells out its first two runs after the horizontal prefix "001" and closes with V0 at the
  // row's end.
  const Case cases[] = {
      {"a white row of 8", white8.get(), 31, "10011"},
      {"a white run of 2624: make-up 2560, make-up 64, terminating 0", white2624.get(), 31,
       "000000011111" "11011" "00110101"},
      {"a white run of 2623: make-up 2560, terminating 63", white2623.get(), 31, "000000011111" "00110100"},
      {"a black row starts with a white run of 0 and ends with its black run", black5.get(), 31,
       "00110101" "0011"},
      {"one-dimensional rows follow each other without alignment", mixed.get(), 31,
       "1000" "11" "1000" "1000" "11" "1000"},
      {"Group 3 two-dimensional rows each after EOL and tag: the first one-dimensional, the rest two-dimensional",
       mixed.get(), 32, kEOL + "1" + "1000" "11" "1000" + kEOL + "0" + "111"},
      {"Group 4 rows against the previous row, then two EOLs", mixed.get(), 42,
       "001" "1000" "11" "1" "111" + kEOL + kEOL},
      {"a white Group 4 row: V0 against white", white8.get(), 42, "1" + kEOL + kEOL},
  };
  // Whole strings are compared, so surplus bytes after the last code fail as much as a wrong code
  // does.
  for (const Case& c : cases) EXPECT_EQ(BitString(Compressed(c.bitmap, c.form)), Padded(c.bits)) << c.what;
}

TEST(PdfCCITT, WhatIsNotOneBitFailsAndWritesNothing) {
  auto grey = MakeRaster(8, 2, raster::px8g, [](uint8_t* row, int32_t x, int32_t) { row[x] = 255; });
  auto rgb = MakeRaster(8, 2, raster::px24RGB, [](uint8_t*, int32_t, int32_t) {});
  // Just the JPEG start and end markers: the refusal has to come from the kind of graphic, not
  // from decoding it.
  const TPdfJpegData jpeg{{0xFF, 0xD8, 0xFF, 0xD9}, 8, 2};
  for (const TPdfGraphic& graphic : {TPdfGraphic(grey.get()), TPdfGraphic(rgb.get()), TPdfGraphic(&jpeg)}) {
    for (const TForm& form : kForms) {
      raster::TPxMemoryStream out;
      // This stays empty when nothing is thrown, so a missing exception fails the comparison of
      // the text below.
      std::string error;
      try {
        TVCCITTCompression::CompressImage(graphic, form.CompressType, out);
      } catch (const EPdfError& e) {
        error = e.what();
      }
      EXPECT_EQ(error, "Image format must be B/W.");
      // The check has to come before the first code is written, or a caller would be left with
      // part of a stream.
      EXPECT_EQ(out.Size(), 0);
    }
  }
  // A raster without pixels is no error when given to Execute directly: it yields no bytes at all,
  // not even the two closing EOLs of Group 4.
  raster::TPxBitmap empty;
  for (const TCCITT coding : {CCITT31D, CCITT32D, CCITT42D}) {
    raster::TPxMemoryStream out;
    TVCCITTCompression(coding, out).Execute(empty);
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(PdfCCITT, RastersOfEveryShapeComeBackThroughTheFaxDecoders) {
  // 1, 7, 8 and 9 lie around the byte boundary, 1728 is the usual fax row, and 2700 leaves room
  // for runs beyond the largest make-up code of 2560.
  for (const int32_t width : {1, 7, 8, 9, 1728, 2700}) {
    const int32_t height = 9;
    for (const TShape& shape : kShapes) {
      const auto bitmap = BlackWhere(width, height, shape.Make(width, height));
      for (const TForm& form : kForms) {
        const std::vector<uint8_t> data = Compressed(bitmap.get(), form.CompressType);
        codecs::TFaxDecoder decoder(width, form.Coding, 1, form.EOLHandling);
        decoder.Start(data);
        // The row loop stops at the first difference. The decoder then stands before the end of
        // the data, so the check of the remaining bits may fail as well.
        bool same = true;
        std::vector<uint8_t> row((size_t(width) + 7) / 8);
        // Rows must be decoded in order from the top, since a two-dimensional row is described by
        // its changes from the row above.
        for (int32_t y = 0; y < height && same; ++y) {
          decoder.NextRow(row.data(), false);
          // Row clears the bits past the width, so the decoder's row has to be masked in the same
          // way.
          if (width % 8 != 0) row.back() &= uint8_t(0xFF << (8 - width % 8));
          same = row == Row(*bitmap, y);
        }
        EXPECT_TRUE(same) << shape.Name << ", width " << width << ", form " << form.CompressType;
        // After the last row only padding, and for Group 4 the two EOLs before it.
        const size_t after = data.size() * 8 - size_t(decoder.BitPosition());
        // Two EOLs of 12 bits. With up to 7 bits of padding, 24 to 31 bits may remain for Group 4
        // and 0 to 7 for the others.
        const size_t eols = form.CompressType == 42 ? 24 : 0;
        EXPECT_TRUE(after >= eols && after < eols + 8) << after << " bits, width " << width << ", form "
                                                       << form.CompressType;
      }
    }
  }
}

// The pixels of a binary PBM file as rows of packed bits, a set bit black.
std::vector<std::vector<uint8_t>> PbmRows(const std::string& path, int32_t& width, int32_t& height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> width >> height;
  // Exactly one whitespace byte separates the header from the pixels; left unread, it would shift
  // every row by a byte.
  in.get();
  std::vector<std::vector<uint8_t>> rows;
  // A file that cannot be opened leaves the magic empty and ends here with no rows.
  if (magic != "P4" || width <= 0 || height <= 0) return rows;
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row((size_t(width) + 7) / 8);
    in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()));
    rows.push_back(row);
  }
  return rows;
}

// Whether a PBM file (black as set bits) holds exactly the raster (white as set bits).
std::string PbmDifference(const std::string& path, raster::TPxBitmap& bitmap) {
  // An empty result means equal; otherwise the text names the file and its size or the first
  // differing row. The zeros matter for a file that cannot be read, which is then reported as "0 x
  // 0".
  int32_t width = 0, height = 0;
  const auto rows = PbmRows(path, width, height);
  if (width != bitmap.Width() || height != bitmap.Height() || rows.size() != size_t(height))
    return path + ": " + std::to_string(width) + " x " + std::to_string(height);
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> expected = Row(bitmap, y);
    for (uint8_t& b : expected) b = uint8_t(~b);
    // The inversion turned the cleared bits past the width into ones, so they are cleared again.
    if (width % 8 != 0) expected.back() &= uint8_t(0xFF << (8 - width % 8));
    std::vector<uint8_t> got = rows[size_t(y)];
    if (width % 8 != 0) got.back() &= uint8_t(0xFF << (8 - width % 8));
    if (got != expected) return path + ": row " + std::to_string(y);
  }
  return {};
}

// Poppler's own fax decoder (pdfimages) and its Cairo renderer at one pixel per point.
TEST(PdfCCITT, PopplerDecodesAndRendersEveryFaxFormToTheSourcePixels) {
  ScratchDir dir;
  // An image's position here is also its image index, its page and its number in the tools' output
  // files, so the order ties the whole test together.
  std::vector<std::pair<std::string, std::unique_ptr<raster::TPxBitmap>>> images;
  // Nine widths with three shapes give 27 rasters; the three larger ones below make it 30.
  for (int32_t width = 1; width <= 9; ++width)
    for (const char* name : {"white", "black", "random"})
      for (const TShape& shape : kShapes)
        if (std::strcmp(shape.Name, name) == 0)
          images.emplace_back(std::string(name) + " " + std::to_string(width),
                              BlackWhere(width, 5, shape.Make(width, 5)));
  images.emplace_back("moving edges 1728", BlackWhere(1728, 40, MovingEdges));
  // Width 2700 holds the black runs of rows 0, 2 and 4, which are 2560, 2624 and 2688 long.
  images.emplace_back("long runs 2700", BlackWhere(2700, 6, LongRuns));
  images.emplace_back("random 300", BlackWhere(300, 60, RandomRuns(300, 60, 5)));
  for (const TForm& form : kForms) {
    const std::string stem = "fax" + std::to_string(form.CompressType);
    const std::string pdf = dir.File(stem + ".pdf");
    TPdfDocument doc;
    doc.SetFileName(pdf);
    doc.SetAutoLaunch(false);
    doc.BeginDoc();
    for (size_t i = 0; i < images.size(); ++i) {
      raster::TPxBitmap& bitmap = *images[i].second;
      // BeginDoc has already opened the first page.
      if (i > 0) doc.AddPage();
      // A page measured in points like its raster in pixels renders at 72 dpi to one device pixel
      // per sample.
      doc.CurrentPage().SetWidth(bitmap.Width());
      doc.CurrentPage().SetHeight(bitmap.Height());
      doc.AddImage(&bitmap, form.Compression);
      doc.CurrentPage().ShowImage(int32_t(i), 0, 0, bitmap.Width(), bitmap.Height(), 0);
    }
    doc.EndDoc();
    EXPECT_EQ(pdftest::QpdfProblems(pdf), "") << stem;
    const std::string list = pdftest::Output("pdfimages -list '" + pdf + "'");
    std::istringstream lines(list);
    std::string line;
    // Counts the list's rows that say grey, one component, one bit, ccitt. The pattern includes
    // the column spacing of pdfimages.
    size_t ccitt = 0;
    while (std::getline(lines, line))
      if (line.find(" gray    1   1  ccitt ") != std::string::npos) ++ccitt;
    EXPECT_EQ(ccitt, images.size()) << list;
    // An assertion, since the comparisons below read the files this command writes.
    ASSERT_EQ(pdftest::Run("pdfimages '" + pdf + "' '" + dir.File(stem) + "'"), 0);
    // Cairo draws one sample per device pixel (see PagesRenderAsTheirRasters).
    ASSERT_EQ(pdftest::Run("pdftocairo -r 72 -mono -png '" + pdf + "' '" + dir.File(stem + "-page") + "'"), 0);
    // The rendered pages are turned into PBM files so that PbmDifference can read both tools'
    // results.
    ASSERT_EQ(pdftest::Run("cd '" + dir.File("") + "' && for f in " + stem + "-page-*.png; do pngtopnm \"$f\" > \"${f%.png}.pbm\"; done"),
              0);
    for (size_t i = 0; i < images.size(); ++i) {
      char number[24];
      // pdfimages counts from 000 in three digits, while pdftocairo counts pages from 1 and pads
      // them to the width of the last page number. With 30 images the first pair is fax31-000.pbm
      // and fax31-page-01.pbm.
      std::snprintf(number, sizeof number, "%03zu", i);
      const std::string page = std::to_string(i + 1);
      const std::string rendered =
          dir.File(stem + "-page-" + std::string(images.size() >= 10 && i + 1 < 10 ? "0" : "") + page + ".pbm");
      EXPECT_EQ(PbmDifference(dir.File(stem + "-" + number + ".pbm"), *images[i].second), "")
          << images[i].first << ", form " << form.CompressType;
      EXPECT_EQ(PbmDifference(rendered, *images[i].second), "") << images[i].first << ", form " << form.CompressType;
    }
  }
}

// The dictionary of a fax image as the document writes it.
std::string ImageObjectText(raster::TPxBitmap& bitmap, TPdfImageCompressionType compression, bool isMask) {
  raster::TPxMemoryStream out;
  TPdfDocument doc(pdftest::FixedClock);
  doc.SetOutputStream(&out);
  doc.BeginDoc();
  doc.AddImage(&bitmap, compression, isMask);
  doc.EndDoc();
  const std::string text(out.Bytes().begin(), out.Bytes().end());
  const size_t start = text.find("/Type /XObject");
  // Cuts from the image's type to just before its stream. Without an image the whole document is
  // returned, so that the failing test shows it.
  return start == std::string::npos ? text : text.substr(start, text.find(">> \nstream", start) - start);
}

TEST(PdfCCITT, FaxImagesAreGreyOneBitWithTheirDecodeParameters) {
  const auto bitmap = BlackWhere(9, 5, MovingEdges);
  struct Case {
    TPdfImageCompressionType compression;
    bool isMask;
    std::string k;
  };
  // K tells the PDF reader the coding: 0 for one-dimensional, positive for mixed, negative for
  // Group 4. The last two cases show that a mask is written as Group 4 whatever compression was
  // asked for.
  const Case cases[] = {{icCCITT31, false, "0"}, {icCCITT32, false, "5"}, {icCCITT42, false, "-1"},
                        {icJpeg, true, "-1"}, {icFlate, true, "-1"}};
  for (const Case& c : cases) {
    const std::string text = ImageObjectText(*bitmap, c.compression, c.isMask);
    // The comparison stops before the Length entry, whose value depends on the coded data.
    EXPECT_EQ(text.substr(0, text.find("/Length")),
              "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /Filter [ /CCITTFaxDecode ] /Width 9 /Height 5 "
              "/BitsPerComponent 1 /DecodeParms [ << /K " + c.k + " /Columns 9 /Rows 5 >>  ] " +
                  (c.isMask ? "/ImageMask true " : "") + "/Name /Im0 ")
        << text;
  }
}

}  // namespace
}  // namespace pdf
