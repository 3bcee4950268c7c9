// The file layout byte for byte: value texts, object forms, array breaks, renumbering,
// the cross-reference table and trailer, and a whole one-page document.
#include "pdf/PdfWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "pdf/PdfDocument.h"
#include "pdf/PdfImage.h"
#include "tests/pdf/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace pdf {
namespace {

// Compares the writer's output with literal text, from single values up to a complete file. The
// middle tests build a short list of indirect objects, write it to a memory stream and search the
// result for the fragments that matter, so they don't depend on the rest of the layout. The last
// test drives the document class instead, compares every byte and then has qpdf judge the file.
// Because the expected offsets are literals, a change of even one byte in the layout moves the
// offsets of the objects after it.
TEST(PdfWriter, ValueTexts) {
  struct Row {
    std::string got, want;
  };
  // Content numbers keep two decimals and round halves away from zero: 749.625 gives 749.63 and
  // -0.125 gives -0.13, while 0.004 vanishes to 0. Colours hold red in the lowest byte, so 255 is
  // pure red and 0xFF0000 pure blue; a negative colour comes out black. Names lose the blanks
  // around them, and an inner space becomes #20.
  const Row rows[] = {
      {NumberText(0.5f), "0.5"},       {NumberText(12.25f), "12.25"},   {NumberText(0.05f), "0.05"},
      {NumberText(0.1f), "0.1"},       {NumberText(-0.5f), "-0.5"},     {NumberText(-1.0f), "-1"},
      {NumberText(-1.5f), "-1.5"},     {NumberText(595.0f), "595"},     {NumberText(-0.0f), "0"},
      {ContentNumberText(2), "2"},     {ContentNumberText(749.625), "749.63"}, {ContentNumberText(0.5), "0.5"},
      {ContentNumberText(-58), "-58"}, {ContentNumberText(0.004), "0"}, {ContentNumberText(-0.125), "-0.13"},
      {ContentNumberText(1e6 + 0.1), "1000000.1"},
      {ColorText(255), "1 0 0"},       {ColorText(0), "0 0 0"},         {ColorText(0x808080), "0.5 0.5 0.5"},
      {ColorText(-5), "0 0 0"},        {ColorText(0xFF0000), "0 0 1"},
      {NameText(" Two Words\t"), "Two#20Words"},
      {EscapedStringText("a(b)c\\\r\n\t\b\f"), "a\\(b\\)c\\\\\\r\\n\\t\\b\\f"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want);
  EXPECT_EQ(DateText(pdftest::LocalTime(2026, 1, 2, 3, 4, 5)), "D:20260102030405");
  // Whole numbers of any size are written exactly.
  TPdfNumericObject length;
  length.SetWhole(17'000'001);
  EXPECT_EQ(NumberText(length), "17000001");
}

// A list of indirect objects with numbers 1, 2, ... and the writer's output.
struct TSmallDocument {
  std::vector<TPdfObjectPtr> Objects;
  template <class T>
  T& Add() {
    auto object = std::make_unique<T>();
    object->IsIndirect = true;
    // The number is taken before the push, so the first object gets 1 and each number is its list
    // index plus one.
    object->ID = {int32_t(Objects.size()) + 1, 0};
    // The reference stays valid when the list grows, since only the owning pointers move.
    T& result = *object;
    Objects.push_back(std::move(object));
    return result;
  }
  std::string Write() {
    raster::TPxMemoryStream out;
    // The first object fills both of the remaining roles, so at least one Add must come before
    // Write.
    WritePdfDocument(out, Objects, *Objects[0], *Objects[0]);
    return {out.Bytes().begin(), out.Bytes().end()};
  }
};

TEST(PdfWriter, ArraysBreakTheirLineOnceHundredCharactersAreCounted) {
  TSmallDocument doc;
  auto& tree = doc.Add<TPdfDictionaryObject>();
  auto kids = std::make_unique<TPdfArrayObject>(&tree);
  // Only two-digit numbers are used, so each reference has exactly 6 characters. The separating
  // spaces are not counted: 16 references make 96 and stay on the line, the 17th reaches 102 and
  // ends it. Starting at 10, the breaks therefore follow 26 and 43.
  for (int32_t n = 10; n <= 99; ++n) kids->AddObject(std::make_unique<TPdfLink>(kids.get(), TPdfObjectNumber{n, 0}));
  tree.AddValue("Kids", std::move(kids));
  const std::string text = doc.Write();
  // 17 references of 6 characters make 102 counted characters.
  EXPECT_NE(text.find("/Kids [ 10 0 R 11 0 R"), std::string::npos);
  EXPECT_NE(text.find("26 0 R \r\n27 0 R"), std::string::npos);
  EXPECT_NE(text.find("43 0 R \r\n44 0 R"), std::string::npos);
  EXPECT_EQ(text.find("\r\n26 0 R"), std::string::npos);
  EXPECT_NE(text.find("99 0 R ] \n"), std::string::npos);
}

TEST(PdfWriter, NamesStringsAndDeletedObjects) {
  TSmallDocument doc;
  auto& info = doc.Add<TPdfDictionaryObject>();
  info.AddStringValue("Title", "A (draft)");
  info.AddNameValue("Kind", "Two Words");
  doc.Add<TPdfDictionaryObject>().IsDeleted = true;
  auto& third = doc.Add<TPdfArrayObject>();
  third.AddObject(std::make_unique<TPdfLink>(&third, TPdfObjectNumber{2, 0}));  // to the deleted one
  // The third object moves up to number 2 because the second is not written, so this reference to
  // itself changes from 3 to 2.
  third.AddObject(std::make_unique<TPdfLink>(&third, TPdfObjectNumber{3, 0}));
  third.AddObject(std::make_unique<TPdfLink>(&third, TPdfObjectNumber{0, 0}));
  const std::string text = doc.Write();
  EXPECT_NE(text.find("/Title (A \\(draft\\))\n/Kind /Two#20Words \n"), std::string::npos);
  // The array is renumbered to 2; its reference to the deleted object keeps number 2.
  EXPECT_NE(text.find("2 0 obj\r\n[ 2 0 R 2 0 R 0 0 R ]\r\nendobj\r\n"), std::string::npos);
  EXPECT_EQ(text.find("3 0 obj"), std::string::npos);
  // Three entries: the free entry 0 and the two objects that remain.
  EXPECT_NE(text.find("xref\r\n0 3\r\n"), std::string::npos);
  EXPECT_NE(text.find("/Size 3\r\n"), std::string::npos);
  // The two header lines take 9 and 6 bytes, which puts the first object at offset 15.
  EXPECT_NE(text.find("0000000015 00000 n\r\n"), std::string::npos);
}

TEST(PdfWriter, ALongStreamGetsItsExactLength) {
  TSmallDocument doc;
  doc.Add<TPdfDictionaryObject>();
  auto& stream = doc.Add<TPdfStreamObject>();
  // No Length entry is added here, yet the output must carry one with the exact byte count.
  stream.SetData(std::vector<uint8_t>(17'000'001, 'x'));
  const std::string text = doc.Write();
  EXPECT_NE(text.find("2 0 obj\n<< /Length 17000001 >> \nstream\nxxx"), std::string::npos);
  EXPECT_NE(text.find("xx\nendstream\nendobj\n"), std::string::npos);
}

// A stream that only counts, starting at a far position.
class TFarStream : public raster::TPxStream {
 public:
  explicit TFarStream(int64_t start) : fPosition(start) {}
  int64_t Read(void*, int64_t) override { return 0; }
  // The comma operator advances the position first and then returns count, so every write reports
  // full success.
  int64_t Write(const void*, int64_t count) override { return fPosition += count, count; }
  // Both arguments are ignored: a seek just tells the current position.
  int64_t Seek(int64_t, raster::TSeekOrigin) override { return fPosition; }

 private:
  int64_t fPosition;
};

TEST(PdfWriter, PositionsPastTheTenDigitTableFieldAreRefused) {
  TSmallDocument doc;
  doc.Add<TPdfDictionaryObject>();
  // The largest offset of ten digits is 9,999,999,999. The near stream leaves room for this tiny
  // file, whose first object starts at 9,999,999,015. In the far one the 15 header bytes already
  // push that object to 10,000,000,005, which has eleven digits.
  TFarStream near(9'999'999'000), far(9'999'999'990);
  WritePdfDocument(near, doc.Objects, *doc.Objects[0], *doc.Objects[0]);
  TSmallDocument again;
  again.Add<TPdfDictionaryObject>();
  try {
    WritePdfDocument(far, again.Objects, *again.Objects[0], *again.Objects[0]);
    FAIL() << "no error";
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "The document is too large for its cross-reference table");
  }
}

// A small uniform JPEG file padded with a comment to exactly 1000 bytes.
std::vector<uint8_t> ThousandByteJpeg() {
  auto grey = pdftest::MakeRaster(16, 16, raster::px8g, [](uint8_t* row, int32_t x, int32_t) { row[x] = 128; });
  TPdfImage image(grey.get(), 0, false, nullptr, "Im0", 10, nullptr);
  std::vector<uint8_t> bytes = image.ReadData();
  // A comment segment needs at least 4 bytes, so an image above 996 bytes is returned unpadded.
  if (bytes.size() + 4 > 1000) return bytes;
  const size_t pad = 1000 - bytes.size();
  // The segment's length field is big-endian and counts itself but not the two marker bytes, hence
  // pad - 2. For a 600-byte image pad is 400 and the field holds 398, or 0x01 0x8E.
  std::vector<uint8_t> comment = {0xFF, 0xFE, uint8_t((pad - 2) >> 8), uint8_t(pad - 2)};
  comment.resize(pad, ' ');
  // The comment goes right behind the two-byte start-of-image marker, which has to stay first.
  bytes.insert(bytes.begin() + 2, comment.begin(), comment.end());
  return bytes;
}

// The documented example: one 600 x 400 point page showing a 1000-byte JPEG named Im0.
TEST(PdfWriter, OnePageDocumentByteForByte) {
  raster::TPxMemoryStream out;
  TPdfDocument doc(pdftest::FixedClock);
  doc.SetOutputStream(&out);
  doc.SetCreator("Tarnowell");
  doc.SetAutoLaunch(false);
  doc.BeginDoc();
  doc.CurrentPage().SetWidth(600);
  doc.CurrentPage().SetHeight(400);
  // The sizes given here, not the 16 x 16 of the JPEG itself, are the ones expected in the image
  // dictionary.
  TPdfJpegData jpeg{ThousandByteJpeg(), 600, 400};
  ASSERT_EQ(doc.AddImage(&jpeg, icJpeg), 0);
  doc.CurrentPage().ShowImage(0, 0, 0, 600, 400, 0);
  doc.EndDoc();
  EXPECT_EQ(out.Position(), 0);

  const std::string content =
      "\r\n\r\n0 0 0 RG\r\n0 0 0 rg\r\n0 Tr\r\nq\r\n1 0 0 1 0 0 cm\r\n600 0 0 400 0 0 cm\r\n/Im0 Do\r\nQ\r\nq\r\nQ\r\n"
      "1 0 0 RG\r\n1 0 0 rg\r\n1 Tr\r\n2 w\r\n0 0 0 RG\r\n0 0 0 rg\r\n\r\n\r\n";
  uLongf packedSize = compressBound(uLong(content.size()));
  std::string packed(packedSize, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 9),
            Z_OK);
  packed.resize(packedSize);
  // The offsets below rely on this size: object 5 starts at 521 and takes 94 bytes besides its
  // data, so 77 packed bytes put object 6 at 692. Another compressed size would shift that entry
  // and startxref.
  ASSERT_EQ(packed.size(), 77u);
  const std::string date = "(D:20261212183900)";
  const std::string want =
      "%PDF-1.5\n%vPlC\n"
      "1 0 obj\n<< \n/Type /Catalog \n/Pages 3 0 R \n/PageLayout /OneColumn \n/PageMode /UseNone \n/AA << >> \n>> \nendobj\n"
      "2 0 obj\n<< \n/CreationDate " + date + "\n/Creator (Tarnowell)\n/Author ()\n/Title ()\n/Keywords ()\n/Subject ()\n"
      "/ModDate " + date + "\n>> \nendobj\n"
      "3 0 obj\n<< \n/Type /Pages \n/Kids [ 4 0 R ] \n/Count 1 \n>> \nendobj\n"
      "4 0 obj\n<< \n/Type /Page \n/Parent 3 0 R \n/MediaBox [ 0 0 600 400 ] \n"
      "/Resources << /ProcSet [ /PDF /Text /ImageC ] /XObject << /Im0 6 0 R >> /Font << >> >> \n/Contents 5 0 R \n>> \n"
      "endobj\n"
      "5 0 obj\n<< /Length 77 /DecodeParms [  ] /Filter [ /FlateDecode ] >> \nstream\n" + packed +
      "\nendstream\nendobj\n"
      "6 0 obj\n<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /Filter [ /DCTDecode ] /Width 600 "
      "/Height 400 /BitsPerComponent 8 /Name /Im0 /Length 1000 >> \nstream\n" +
      std::string(jpeg.Bytes.begin(), jpeg.Bytes.end()) +
      "\nendstream\nendobj\n"
      "xref\r\n0 7\r\n0000000000 65535 f\r\n0000000015 00000 n\r\n0000000123 00000 n\r\n0000000274 00000 n\r\n"
      "0000000338 00000 n\r\n0000000521 00000 n\r\n0000000692 00000 n\r\n"
      "trailer\r\n<<\r\n/Size 7\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n>>\r\nstartxref\r\n1876\r\n%%EOF\r\n";
  const std::string got(out.Bytes().begin(), out.Bytes().end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.find("xref\r\n"), 1876u);
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir.File("example.pdf"), out.Bytes());
  EXPECT_EQ(pdftest::QpdfProblems(dir.File("example.pdf")), "");
}

}  // namespace
}  // namespace pdf
