// The PCX reader and writer and the DCX container against netpbm and
// ImageMagick: ppmtopcx files of every form, our files read by pcxtoppm, the
// line layout of our files, DCX reading and page insertion, hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/pcx/PCXCodec.h"
#include "codecs/pnm/PNMCodec.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;


// A PCX header for a width x height image of the given layout.
TBytes PcxHeader(int32_t width, int32_t height, int bits, int planes, int bytesPerLine, int encoding = 1) {
  // The block is zero-filled, so a field not set here, such as xmin and ymin at 4 and 6, reads as
  // 0.
  TBytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = uint8_t(encoding);
  b[3] = uint8_t(bits);
  // The header stores inclusive corners, not sizes: with xmin 0, a width of 4 is stored as xmax 3.
  Put16(b, 8, uint32_t(width - 1));
  Put16(b, 10, uint32_t(height - 1));
  b[65] = uint8_t(planes);
  Put16(b, 66, uint32_t(bytesPerLine));
  return b;
}

void DecodePcx(TDecoded& d, const TBytes& bytes) {
  Decode(
      [](codecs::TPxDecodeArgs& a) {
        // The whole stream is offered as image data. The test of an overlong length calls Decode
        // itself because it needs another value here.
        a.DataLength = a.Stream.Size();
        codecs::DecodePCXStream(a);
      },
      bytes, d);
}

// The depth and samples are only a request. The writer may settle on another layout, as it does
// for 16-bit grey, so a test that cares reads header bytes 3 and 65.
TEncoded EncodePcx(raster::TPxBitmap& b, int bits, int samples, bool rle = true) {
  imageio::TImageParams p;
  p.SetBitsPerSample(bits);
  p.SetSamplesPerPixel(samples);
  p.SetPCX_Compression(rle ? imageio::ioPCX_RLE : imageio::ioPCX_UNCOMPRESSED);
  return Encode(codecs::EncodePCXStream, b, p);
}

bool HaveTools() { return HaveTool("/usr/bin/ppmtopcx") && HaveTool("/usr/bin/pcxtoppm") && imtest::HaveImageMagick(); }

// GoogleTest builds a new fixture for each test, so the source pictures are made again in a fresh
// scratch directory and no test sees another's files.
class PcxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) TW_SKIP_MISSING("netpbm or ImageMagick missing");
    // ImageMagick's linear gradient runs from top to bottom, so the 21 rows give at most 21
    // colours. That is few enough for an 8-bit palette but too many for a 4-bit one.
    ASSERT_TRUE(imtest::Convert("-size 37x21 gradient:orange-navy -depth 8 " + Quote(File("src.ppm"))));
    // The reduced copies exist because the palette and plane forms of ppmtopcx take only as many
    // colours as their bits can index.
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 200 " + Quote(File("200.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 16 " + Quote(File("16.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 8 " + Quote(File("8.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 4 " + Quote(File("4.ppm"))));
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  ScratchDir dir;
};

TEST_F(PcxFiles, NetpbmFilesOfEveryFormDecodeExactly) {
  // Each pair is a ppmtopcx option and a source with few enough colours for that form, so the
  // conversion loses nothing.
  const std::pair<const char*, const char*> forms[] = {
      {"-8bit", "200.ppm"}, {"-24bit", "src.ppm"}, {"-planes 4", "16.ppm"}, {"-packed", "16.ppm"},
      // 4 colours as 1 bit in 2 planes and as 2 bits packed; 8 colours as 1 bit in 3 planes
      {"", "4.ppm"},        {"-packed", "4.ppm"}, {"", "8.ppm"}};
  for (const auto& [option, source] : forms) {
    SCOPED_TRACE(option);
    const std::string pcx = File("t.pcx");
    ASSERT_TRUE(RunCommand("/usr/bin/ppmtopcx " + std::string(option) + " " + Quote(File(source)) + " > " +
                           Quote(pcx) + " 2>/dev/null"));
    TDecoded d;
    DecodePcx(d, ReadFileBytes(pcx));
    ASSERT_FALSE(d.Aborted);
    // The expected pixels come from the PPM that went into ppmtopcx, not from a second PCX reader,
    // so the comparison must be exact.
    EXPECT_EQ(RgbaBytes(d.Bitmap, nullptr), imtest::DecodeRGBA(File(source)));
  }
  // A 1-bit file with 4 planes reads as a 16-colour image.
  ASSERT_TRUE(RunCommand("/usr/bin/ppmtopcx -planes 4 " + Quote(File("16.ppm")) + " > " + Quote(File("p4.pcx")) +
                         " 2>/dev/null"));
  TDecoded header;
  // Only the parameters matter here: four planes of 1 bit must be reported as one 4-bit sample
  // with 2^4 = 16 map entries, not as four samples.
  Decode(codecs::DecodePCXStream, ReadFileBytes(File("p4.pcx")), header, false, true);
  EXPECT_EQ(header.Params.BitsPerSample(), 4);
  EXPECT_EQ(header.Params.SamplesPerPixel(), 1);
  EXPECT_EQ(header.Params.ColorMapCount(), 16);
}

TEST_F(PcxFiles, OurFilesReadInPcxtoppmAsWeDecodeThem) {
  TDecoded src;
  Decode(codecs::DecodePXMStream, ReadFileBytes(File("src.ppm")), src);
  ASSERT_FALSE(src.Aborted);
  const TBytes rgba = imtest::DecodeRGBA(File("src.ppm"));
  // Bits per sample and samples per pixel. The products 1, 4, 8 and 24 differ, so the trace below
  // names the failing case.
  const std::pair<int, int> depths[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
  for (const auto& [bits, samples] : depths) {
    SCOPED_TRACE(bits * samples);
    const TEncoded e = EncodePcx(src.Bitmap, bits, samples);
    ASSERT_EQ(e.Result, 1);
    WriteFileBytes(File("o.pcx"), e.Bytes);
    ASSERT_TRUE(
        RunCommand("/usr/bin/pcxtoppm " + Quote(File("o.pcx")) + " > " + Quote(File("o.ppm")) + " 2>/dev/null"));
    TDecoded back;
    DecodePcx(back, e.Bytes);
    ASSERT_FALSE(back.Aborted);
    // Two independent readers must agree on the same file. This also holds at 1 and 4 bits, where
    // the writer has to drop colours and the source can't serve as reference.
    EXPECT_EQ(RgbaBytes(back.Bitmap, nullptr), imtest::DecodeRGBA(File("o.ppm")));
    if (bits * samples >= 8) {
      EXPECT_EQ(RgbaBytes(back.Bitmap, nullptr), rgba);  // 200 colours fit 8 bits
    }
    // Raw lines (which pcxtoppm does not read) give the same pixels.
    const TEncoded raw = EncodePcx(src.Bitmap, bits, samples, false);
    ASSERT_EQ(raw.Result, 1);
    // Byte 2 of the header is the encoding, 0 for raw lines and 1 for run-length.
    EXPECT_EQ(raw.Bytes[2], 0);
    TDecoded rawBack;
    DecodePcx(rawBack, raw.Bytes);
    // The run-length result of the same depth is the reference, so this check works for the
    // reduced depths too.
    EXPECT_EQ(RgbaBytes(rawBack.Bitmap, nullptr), RgbaBytes(back.Bitmap, nullptr));
  }
}

TEST(PcxWriter, FivePixelsAt8BitsGiveSixBytesPerLineEachLineEndingIn0) {
  raster::TPxBitmap b;
  ASSERT_TRUE(b.Allocate(5, 3, raster::px24RGB));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) std::memset(b.GetScanline(y) + 3 * x, x == 4 ? 250 : 40 * x + 1, 3);
  const TEncoded e = EncodePcx(b, 8, 1);
  ASSERT_EQ(e.Result, 1);
  // Bytes per line is a little-endian 16-bit field. Five 8-bit pixels need 5 bytes, and PCX wants
  // an even count, hence 6.
  EXPECT_EQ(e.Bytes[66] | e.Bytes[67] << 8, 6);
  EXPECT_EQ(e.Bytes[3], 8);
  EXPECT_EQ(e.Bytes[65], 1);
  // Each line: five index bytes (literal or counted) and the padding 0.
  size_t at = 128;
  // The run-length data is unpacked by hand, so the layout is checked without help from our own
  // reader.
  for (int line = 0; line < 3; ++line) {
    int decoded = 0;
    uint8_t last = 0xFF;
    while (decoded < 6) {
      const uint8_t c = e.Bytes[at++];
      // A byte with both top bits set is a count in its low six bits, followed by the value: 0xC2
      // then 7 means two 7s. Anything below 0xC0 stands for itself.
      if (c >= 0xC0) {
        decoded += c & 0x3F;
        last = e.Bytes[at++];
      } else {
        ++decoded;
        last = c;
      }
    }
    // A run reaching into the next line would push the count past 6, so equality shows that each
    // line is encoded on its own.
    EXPECT_EQ(decoded, 6);
    EXPECT_EQ(last, 0) << line;
  }
  // After the last line come the marker 12 and 256 palette entries of 3 bytes, 768 in all, and
  // nothing more.
  EXPECT_EQ(e.Bytes[at], 12);
  EXPECT_EQ(e.Bytes.size(), at + 1 + 768);
}

TEST(PcxWriter, A16BitGreySourceIsWrittenAs8Bits) {
  raster::TPxBitmap b;
  ASSERT_TRUE(b.Allocate(4, 2, raster::px24RGB));
  b.FillBytes(90);
  // The 16 bits are the depth asked of the writer; the raster itself is px24RGB with every byte
  // 90.
  const TEncoded e = EncodePcx(b, 16, 1);
  ASSERT_EQ(e.Result, 1);
  EXPECT_EQ(e.Bytes[3], 8);
  EXPECT_EQ(e.Bytes[65], 1);
  TDecoded back;
  DecodePcx(back, e.Bytes);
  ASSERT_FALSE(back.Aborted);
  EXPECT_EQ(Rgb(back.Bitmap, 3, 1), (std::array<uint8_t, 3>{90, 90, 90}));
}

TEST(PcxReader, ARunCrossingAPlaneLineContinuesInTheNext) {
  // 3 planes of 2 bytes per line, 2 x 1 pixels: one run of 4 bytes covers red and green.
  TBytes b = PcxHeader(2, 1, 8, 3, 2);
  // 0xC4 is a run of four: 200 fills both red and both green bytes. 7 and 9 lie below 0xC0, so
  // they are the two blue bytes as they stand. 200 itself is above 0xC0 and could only be stored
  // through a run.
  b.insert(b.end(), {0xC4, 200, 7, 9});
  TDecoded d;
  DecodePcx(d, b);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0), (std::array<uint8_t, 3>{200, 200, 7}));
  EXPECT_EQ(Rgb(d.Bitmap, 1, 0), (std::array<uint8_t, 3>{200, 200, 9}));
}

TEST(PcxReader, ImpossibleHeadersFailBeforeAnythingIsAllocated) {
  TBytes reversed = PcxHeader(4, 4, 8, 1, 4);
  // Offset 4 is xmin: 10 against an xmax of 3.
  Put16(reversed, 4, 10);  // xmin past xmax
  TBytes fourBitPlanes = PcxHeader(4, 4, 4, 3, 2);
  TBytes badSignature = PcxHeader(4, 4, 8, 1, 4);
  badSignature[0] = 11;
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  // The name is printed on failure. In the first case 800 pixels of 8 bits need 800 bytes per
  // line, yet the header promises 1; in the last, 255 planes of 65535 bytes make a line of over 16
  // million bytes.
  const TCase cases[] = {{"bytes per line 1 for 800 pixels", PcxHeader(800, 2, 8, 1, 1)},
                         {"xmin past xmax", reversed},
                         {"3 planes of 4 bits", fourBitPlanes},
                         {"16 bits", PcxHeader(4, 4, 16, 1, 8)},
                         {"encoding 2", PcxHeader(4, 4, 8, 1, 4, 2)},
                         {"signature", badSignature},
                         {"short header", TBytes(60, 10)},
                         {"beyond the decode limits", PcxHeader(65535, 65535, 1, 1, 8192)},
                         {"0 bits and 0 bytes per line", PcxHeader(1, 1, 0, 1, 0)},
                         {"0 planes", PcxHeader(4, 4, 8, 0, 4)},
                         {"255 planes of 65535 bytes", PcxHeader(4, 4, 1, 255, 65535)}};
  for (const TCase& c : cases) {
    TDecoded d;
    DecodePcx(d, c.Bytes);
    EXPECT_TRUE(d.Aborted) << c.Name;
    // Aborting is not enough: the caller must not be left with a bitmap sized from a refused
    // header.
    EXPECT_TRUE(d.Bitmap.IsEmpty()) << c.Name;
  }
  // A header without any data holds no picture (raw and run-length alike).
  for (const int encoding : {0, 1}) {
    TDecoded empty;
    DecodePcx(empty, PcxHeader(3, 2, 8, 1, 4, encoding));
    EXPECT_TRUE(empty.Aborted) << encoding;
    EXPECT_TRUE(empty.Bitmap.IsEmpty()) << encoding;
  }
  // A data length past the stream's end is cut to the stream: the palette comes from its end.
  TBytes palette = PcxHeader(1, 1, 8, 1, 2);
  // 0xC2, 5 is the whole picture: index 5 for the one pixel and again for the padding byte. The 12
  // then marks the palette.
  palette.insert(palette.end(), {0xC2, 5, 12});
  TBytes table(768, 0);
  // Entries take 3 bytes, so entry 5 starts at 3 * 5 = 15.
  table[15] = 99;  // entry 5 red
  palette.insert(palette.end(), table.begin(), table.end());
  TDecoded d;
  Decode(
      [](codecs::TPxDecodeArgs& a) {
        // The file has 128 + 3 + 768 = 899 bytes, and its palette marker sits 769 bytes before the
        // end, at 130. Counting back from 2^40 instead would miss it, and the pixel would not come
        // out as 99.
        a.DataLength = int64_t(1) << 40;
        codecs::DecodePCXStream(a);
      },
      palette, d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0)[0], 99);
}

// ---- DCX

TBytes MakeDcx(const std::vector<TBytes>& pages) {
  // One word for the magic, one per page offset and a zero word that ends the table: 20 bytes for
  // three pages, so the first page starts at 20.
  TBytes b(4 * (pages.size() + 2), 0);
  const uint32_t magic = 987654321;
  std::memcpy(b.data(), &magic, 4);
  for (size_t i = 0; i < pages.size(); ++i) {
    // The offset is the size before the page is appended, so this must precede the insert.
    const uint32_t at = uint32_t(b.size());
    std::memcpy(b.data() + 4 * (i + 1), &at, 4);
    b.insert(b.end(), pages[i].begin(), pages[i].end());
  }
  return b;
}

// A page is recognised by its grey alone. Three 8-bit samples need no palette, so the value reads
// back unchanged.
TBytes SolidPage(uint8_t grey) {
  raster::TPxBitmap b;
  b.Allocate(3, 2, raster::px24RGB);
  b.FillBytes(grey);
  return EncodePcx(b, 8, 3).Bytes;
}

TEST(DcxContainer, CountsReadsAndInsertsPages) {
  const TBytes dcx = MakeDcx({SolidPage(10), SolidPage(20), SolidPage(30)});
  raster::TPxMemStream s(dcx);
  EXPECT_TRUE(codecs::ProbeDCXStream(s));
  EXPECT_EQ(codecs::CountDCXImages(s), 3);
  // Probing and counting must leave the stream where they found it.
  EXPECT_EQ(s.Position(), 0);
  for (const auto& [index, grey] : std::vector<std::pair<int32_t, uint8_t>>{{0, 10}, {1, 20}, {7, 30}}) {
    TDecoded d;
    d.Params.SetImageIndex(index);
    Decode(codecs::DecodeDCXStream, dcx, d);
    ASSERT_FALSE(d.Aborted);
    EXPECT_EQ(Rgb(d.Bitmap, 2, 1)[0], grey) << index;
    // Index 7 is past the last page, so page 2 is read and the record is corrected to 2.
    EXPECT_EQ(d.Params.ImageIndex(), std::min(index, 2));
  }
  // Insert at 1 and past the end: the new page lands at 1, then last.
  raster::TPxMemoryStream file;
  file.WriteBuffer(dcx.data(), int64_t(dcx.size()));
  raster::TPxBitmap page;
  page.Allocate(3, 2, raster::px24RGB);
  // Both inserts go into the same file, so the second works on the result of the first: 10, 77,
  // 20, 30, and then 99 at the end.
  for (const auto& [index, grey] : std::vector<std::pair<int32_t, uint8_t>>{{1, 77}, {9, 99}}) {
    page.FillBytes(grey);
    imageio::TImageParams p;
    p.SetBitsPerSample(8);
    p.SetSamplesPerPixel(3);
    p.SetImageIndex(index);
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    // The arguments are built by hand because the encoder has to find an existing container in its
    // stream.
    codecs::TPxEncodeArgs args{file, &page, p, progress};
    // The result is the number of pages after the insert, not a plain 1.
    EXPECT_EQ(codecs::EncodeDCXStream(args), index == 1 ? 4 : 5);
    EXPECT_FALSE(aborting.load());
  }
  const uint8_t expected[] = {10, 77, 20, 30, 99};
  for (int32_t i = 0; i < 5; ++i) {
    TDecoded d;
    d.Params.SetImageIndex(i);
    Decode(codecs::DecodeDCXStream, file.Bytes(), d);
    ASSERT_FALSE(d.Aborted);
    EXPECT_EQ(Rgb(d.Bitmap, 0, 0)[0], expected[i]) << i;
  }
}

TEST(DcxContainer, BrokenContainersAndAFullTableAreRefused) {
  TBytes pastEnd = MakeDcx({SolidPage(10)});
  // The first offset follows the magic at byte 4. With one page it is 12, and setting its two low
  // bytes makes it 65535, far beyond this small file.
  pastEnd[4] = 0xFF;
  pastEnd[5] = 0xFF;
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  const TCase cases[] = {{"a page past the end", pastEnd}, {"no pages", MakeDcx({})}, {"a PCX", SolidPage(1)}};
  for (const TCase& c : cases) {
    TDecoded d;
    Decode(codecs::DecodeDCXStream, c.Bytes, d);
    EXPECT_TRUE(d.Aborted) << c.Name;
  }
  raster::TPxBitmap page;
  page.Allocate(1, 1, raster::px24RGB);
  // 1023 pages and the closing zero fill the 1024 words of a DCX table, which leaves no room for
  // another page.
  const std::vector<TBytes> full(1023, SolidPage(1));
  for (const TBytes& target : {MakeDcx(full), pastEnd, SolidPage(1)}) {
    raster::TPxMemoryStream file;
    file.WriteBuffer(target.data(), int64_t(target.size()));
    imageio::TImageParams p;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxEncodeArgs args{file, &page, p, progress};
    EXPECT_EQ(codecs::EncodeDCXStream(args), 0);
    EXPECT_TRUE(aborting.load());
    // A refused insert may not change a byte, so the targets that were already broken are compared
    // whole as well.
    EXPECT_EQ(file.Bytes(), target);  // left as it was
  }
}

TEST(DcxContainer, ImageMagicksContainerCountsAndReadsItsLastPage) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  ScratchDir dir;
  const std::string dcx = dir.File("x.dcx");
  // +clone copies the last image so far, so the third page is the negated one flipped. The three
  // pages all differ, and reading the wrong one would show.
  ASSERT_TRUE(imtest::Convert("-size 20x10 gradient:red-blue \\( +clone -negate \\) \\( +clone -flip \\) " + Quote(dcx)));
  const TBytes bytes = ReadFileBytes(dcx);
  raster::TPxMemStream s(bytes);
  EXPECT_EQ(codecs::CountDCXImages(s), 3);
  TDecoded d;
  // Index 7 must fall back to the last page, which ImageMagick, counting from 0, calls [2].
  d.Params.SetImageIndex(7);
  Decode(codecs::DecodeDCXStream, bytes, d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(RgbaBytes(d.Bitmap, nullptr), imtest::DecodeRGBA(dcx + "[2]"));
}

}  // namespace
