// Documents and pages: the fixed content lines, image names and placement, the catalog's
// layout, the errors with their texts, file output that never leaves a broken file, and
// what qpdf and poppler make of the results.
#include "pdf/PdfDocument.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "pdf/PdfWriter.h"
#include "platform/OutputFile.h"
#include "tests/pdf/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace pdf {
namespace {

using pdftest::MakeRaster;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

// A document written into memory, dated by the fixed clock.
struct TMemoryDocument {
  // Out stands before Doc so that it is built first and destroyed last, since Doc is given its
  // address. The tests also unpack the two with a structured binding, which goes by this order.
  raster::TPxMemoryStream Out;
  TPdfDocument Doc{pdftest::FixedClock};
  TMemoryDocument() { Doc.SetOutputStream(&Out); }
};

std::string Text(const raster::TPxMemoryStream& out) { return {out.Bytes().begin(), out.Bytes().end()}; }

// The size is the caller's upper estimate. A longer result does not fit the buffer, and zlib then
// reports an error instead of Z_OK.
std::string Inflate(const std::vector<uint8_t>& packed, size_t size) {
  std::string raw(size + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes inflated, to which the
  // string is then cut.
  uLongf rawSize = uLongf(raw.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, packed.data(), uLong(packed.size())), Z_OK);
  raw.resize(rawSize);
  return raw;
}

// The content of a stream object of the document, inflated.
std::string PageContent(const TPdfDocument& doc, size_t pageIndex) {
  // The page holds only a link to its content, so the stream is looked up by the link's ID among
  // the indirect objects. This works for deflated content, not for a document set to cmNone.
  const auto& page = *doc.PageArr().at(pageIndex).PageObj;
  const auto& link = static_cast<const TPdfLink&>(*page.FindObject("Contents"));
  for (const TPdfObjectPtr& object : doc.IndirectObjects())
    if (object->ID == link.Value) return Inflate(static_cast<TPdfStreamObject&>(*object).ReadData(), 4096);
  // Reached when no indirect object carries the linked ID.
  return {};
}

// Returns the exception's text, or "no error" when the step succeeds, so a missing error shows up
// as a plain text mismatch.
std::string WriteError(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::unique_ptr<raster::TPxBitmap> Pattern(int32_t width, int32_t height) {
  // Up to 43 x 32 pixels no channel wraps: the largest values are 42 * 6 = 252 and 31 * 8 = 248,
  // the smallest of the third is 200 - 84 - 93 = 23. Larger rasters wrap modulo 256, which does no
  // harm where the pixels are not compared.
  return MakeRaster(width, height, raster::px24RGB, [](uint8_t* row, int32_t x, int32_t y) {
    row[x * 3 + 0] = uint8_t(x * 6);  // blue
    row[x * 3 + 1] = uint8_t(y * 8);
    row[x * 3 + 2] = uint8_t(200 - x * 2 - y * 3);
  });
}

// The raster's pixels as a binary PPM file, for ImageMagick to compare against.
void WritePpm(raster::TPxBitmap& bitmap, const std::string& path) {
  std::string bytes = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
  // Expects three bytes a pixel with blue first, and appends them in the order 2, 1, 0 because PPM
  // wants red first.
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x)
      for (const int c : {2, 1, 0}) bytes += char(row[x * 3 + c]);
  }
  bitmap.ReleaseScanline();
  WriteFile(path, bytes);
}

TEST(PdfDocument, AFinishedEmptyDocumentHasOneA4PageWithTheFixedLinesOnly) {
  TMemoryDocument memory;
  auto& [out, doc] = memory;
  doc.SetPageLayout(plTwoColumnLeft);
  // No page is added by hand: BeginDoc alone accounts for the single page expected below.
  doc.BeginDoc();
  doc.EndDoc();
  const std::string text = Text(out);
  EXPECT_NE(text.find("/MediaBox [ 0 0 595 842 ] \n/Resources << /ProcSet [ /PDF /Text /ImageC ] /XObject << >> "
                      "/Font << >> >> \n"),
            std::string::npos);
  // The first page is object 4 because the catalog, the information and the page tree take 1 to 3.
  EXPECT_NE(text.find("/Kids [ 4 0 R ] \n/Count 1 \n"), std::string::npos);
  // The catalog is expected to name OneColumn even though plTwoColumnLeft was set above.
  EXPECT_NE(text.find("/PageLayout /OneColumn \n"), std::string::npos);
  EXPECT_EQ(PageContent(doc, 0),
            "\r\n\r\n0 0 0 RG\r\n0 0 0 rg\r\n0 Tr\r\nq\r\nQ\r\n1 0 0 RG\r\n1 0 0 rg\r\n1 Tr\r\n2 w\r\n0 0 0 RG\r\n"
            "0 0 0 rg\r\n\r\n\r\n");
  // The stream is left at its start once the document is written, so a caller can read it straight
  // away.
  EXPECT_EQ(out.Position(), 0);
  ScratchDir dir;
  WriteFile(dir.File("empty.pdf"), text);
  EXPECT_EQ(pdftest::QpdfProblems(dir.File("empty.pdf")), "");
}

TEST(PdfDocument, ImagesAreNamedAcrossPagesAndEachPageListsItsOwn) {
  TMemoryDocument memory;
  auto& [out, doc] = memory;
  // Without compression the content can be found as plain text in the output.
  doc.SetCompression(cmNone);
  doc.BeginDoc();
  auto bitmap = Pattern(4, 3);
  EXPECT_EQ(doc.AddImage(bitmap.get(), icFlate), 0);
  doc.CurrentPage().ShowImage(0, 0, 0, 4, 3, 0);
  EXPECT_EQ(doc.AddPage(), 1);
  // The image index runs on through the document, so the first image of the second page is 1, not
  // 0.
  EXPECT_EQ(doc.AddImage(bitmap.get(), icJpeg), 1);
  doc.CurrentPage().ShowImage(1, 0, 0, 4, 3, 0);
  ASSERT_EQ(doc.XImages().size(), 2u);
  EXPECT_EQ(doc.XImages()[0].Name, "Im0");
  EXPECT_EQ(doc.XImages()[1].Name, "Im1");
  doc.EndDoc();
  const std::string text = Text(out);
  // catalog, information, page tree, then page, contents, image for each page in turn.
  EXPECT_NE(text.find("/XObject << /Im0 6 0 R >> /Font"), std::string::npos);
  // Objects 4 to 6 belong to the first page and 7 to 9 to the second, which puts the second image
  // at 9. The pages, 4 and 7, are what Kids lists.
  EXPECT_NE(text.find("/XObject << /Im1 9 0 R >> /Font"), std::string::npos);
  EXPECT_NE(text.find("/Kids [ 4 0 R 7 0 R ] \n/Count 2 \n"), std::string::npos);
  // Uncompressed content has no Filter entry.
  EXPECT_NE(text.find("5 0 obj\n<< /Length 140 /DecodeParms [  ] >> \nstream\n\r\n\r\n"), std::string::npos);
  ScratchDir dir;
  WriteFile(dir.File("two.pdf"), text);
  EXPECT_EQ(pdftest::QpdfProblems(dir.File("two.pdf")), "");
  // The search text includes the spaces with which pdfinfo aligns its values.
  EXPECT_NE(pdftest::Output("pdfinfo '" + dir.File("two.pdf") + "'").find("Pages:           2"), std::string::npos);
}

TEST(PdfDocument, AnImageCentredOnAFixedPageIsTranslatedFromTheTop) {
  struct Row {
    double x, y, w, h;
    std::string translation;
  };
  // PDF counts y upwards from the bottom, so the offset is 842 - y - h: 842 - 221 - 400 = 221, and
  // 842 - 20.25 - 50 = 771.75. An image taller than the page gets a negative one, 842 - 0 - 900 =
  // -58.
  const Row rows[] = {
      {97, 221, 400, 400, "1 0 0 1 97 221 cm"},
      {97, 0, 400, 900, "1 0 0 1 97 -58 cm"},
      {0, 0, 595, 842, "1 0 0 1 0 0 cm"},
      {10.5, 20.25, 100.125, 50, "1 0 0 1 10.5 771.75 cm"},
  };
  for (const Row& row : rows) {
    TMemoryDocument memory;
    TPdfDocument& doc = memory.Doc;
    doc.BeginDoc();
    auto bitmap = Pattern(2, 2);
    doc.AddImage(bitmap.get(), icFlate);
    doc.CurrentPage().ShowImage(0, row.x, row.y, row.w, row.h, 0);
    const std::vector<std::string>& lines = doc.CurrentPage().PageContent();
    // Four fixed lines of the page come first, then the five of the image: save, move, scale,
    // draw, restore.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "q");
    EXPECT_EQ(lines[5], row.translation);
    // An image fills the unit square, so the scale is its size in points. It follows the
    // translation; the other way round the offsets would be multiplied by the size.
    EXPECT_EQ(lines[6], ContentNumberText(row.w) + " 0 0 " + ContentNumberText(row.h) + " 0 0 cm");
    EXPECT_EQ(lines[7], "/Im0 Do");
    EXPECT_EQ(lines[8], "Q");
  }
  TMemoryDocument other;
  TPdfDocument& turned = other.Doc;
  turned.BeginDoc();
  auto bitmap = Pattern(2, 2);
  turned.AddImage(bitmap.get(), icFlate);
  turned.CurrentPage().ShowImage(0, 0, 0, 10, 10, 90);
  // With an angle the rotation matrix takes the place after the translation: cos, sin, -sin, cos
  // of 90 degrees, with the cosine written as a plain 0.
  EXPECT_EQ(turned.CurrentPage().PageContent()[6], "0 1 -1 0 0 0 cm");
}

TEST(PdfDocument, ErrorsCarryTheirTextsAndChangeNothing) {
  raster::TPxMemoryStream first, second;
  TPdfDocument doc;
  doc.SetOutputStream(&first);
  doc.BeginDoc();
  // The stream can be chosen only before BeginDoc; afterwards the first one stays in use, as the
  // checks after EndDoc confirm.
  EXPECT_EQ(WriteError([&] { doc.SetOutputStream(&second); }), "Cannot set OutputStream value - document in progress.");
  auto bitmap = Pattern(3, 3);
  // The document has no images yet, so no index could name a mask.
  EXPECT_EQ(WriteError([&] { doc.AddImage(bitmap.get(), icFlate, false, 1); }), "Incorrect mask index.");
  for (const auto fax : {icCCITT31, icCCITT32, icCCITT42})
    EXPECT_EQ(WriteError([&] { doc.AddImage(bitmap.get(), fax); }), "Image format must be B/W.");
  raster::TPxBitmap empty;
  // A raster without pixels is refused here, although the fax coder itself accepts one and writes
  // nothing.
  EXPECT_EQ(WriteError([&] { doc.AddImage(&empty, icFlate); }), "The image has no pixels.");
  EXPECT_EQ(WriteError([&] { doc.AddImage(static_cast<raster::TPxBitmap*>(nullptr), icJpeg); }),
            "Unsupported image format.");
  EXPECT_EQ(doc.XImages().size(), 0u);
  // Catalog, information, page tree, page and contents. A failed AddImage must leave no object
  // behind, or later numbers and names would shift.
  EXPECT_EQ(doc.IndirectObjects().size(), 5u);
  EXPECT_EQ(doc.AddImage(bitmap.get(), icFlate), 0);  // named Im0 after all
  EXPECT_EQ(doc.XImages()[0].Name, "Im0");
  doc.EndDoc();
  EXPECT_TRUE(second.Bytes().empty());
  EXPECT_FALSE(first.Bytes().empty());

  TPdfDocument unnamed;
  unnamed.BeginDoc();
  // With neither a stream nor a file name BeginDoc still succeeds; the error comes only when the
  // document has to be written.
  EXPECT_EQ(WriteError([&] { unnamed.EndDoc(); }), "Invalid filename.");
}

// Latin-1 texts stay one byte a character; any other text is UTF-16BE after the byte-order
// mark (a character beyond the BMP as a surrogate pair), and poppler reads both back.
TEST(PdfDocument, InformationTextsAreWrittenAsPdfTextStrings) {
  TMemoryDocument memory;
  auto& [out, doc] = memory;
  // The accented letter is two bytes in the UTF-8 input and the single byte E9 in the file; the
  // parentheses get a backslash because they delimit a PDF string.
  doc.SetTitle("Caf\xC3\xA9 (1)");
  doc.SetAuthor("Caf\xC3\xA9 \xE2\x82\xAC (1) \xE4\xB8\x80 \xF0\x9F\x98\x80");
  doc.BeginDoc();
  doc.EndDoc();
  const std::string text = Text(out);
  EXPECT_NE(text.find("/Title (Caf\xE9 \\(1\\))\n"), std::string::npos);
  // The length is given because the text contains zero bytes, at which a plain literal would end.
  // The literal is split before the 1, since \01 would be read as one octal escape. U+1F600
  // becomes D83D DE00, and the escaping backslash is a single byte in front of the parenthesis
  // byte, not a UTF-16 character.
  const std::string author("/Author (\xFE\xFF\0C\0a\0f\0\xE9\0 \x20\xAC\0 \0\\(\0" "1\0\\)\0 \x4E\0\0 \xD8\x3D\xDE\0)\n",
                           45);
  EXPECT_NE(text.find(author), std::string::npos);
  ScratchDir dir;
  WriteFile(dir.File("texts.pdf"), text);
  const std::string info = pdftest::Output("pdfinfo '" + dir.File("texts.pdf") + "'");
  // pdfinfo prints the texts as UTF-8 again, so they must equal what was set above.
  EXPECT_NE(info.find("Title:           Caf\xC3\xA9 (1)\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Caf\xC3\xA9 \xE2\x82\xAC (1) \xE4\xB8\x80 \xF0\x9F\x98\x80\n"), std::string::npos)
      << info;
}

TEST(PdfDocument, FileOutputReplacesAnOlderFileOnlyWhenComplete) {
  ScratchDir dir;
  const std::string path = dir.File("run.pdf");
  WriteFile(path, "older document");
  auto bitmap = Pattern(64, 48);
  // Writes the same one-image document with a limit on the bytes of output; -1 lifts the limit.
  const auto write = [&](int64_t limit) {
    TPdfDocument doc;
    doc.SetFileName(path);
    doc.SetAutoLaunch(false);
    doc.BeginDoc();
    doc.AddImage(bitmap.get(), icFlate);
    doc.CurrentPage().ShowImage(0, 0, 0, 64, 48, 0);
    platform::SetOutputWriteLimitForTests(limit);
    try {
      doc.EndDoc();
    } catch (...) {
      // The limit outlives the document, so it has to be lifted on the failing path too; otherwise
      // the second write and later tests would run into it.
      platform::SetOutputWriteLimitForTests(-1);
      throw;
    }
    platform::SetOutputWriteLimitForTests(-1);
  };
  EXPECT_THROW(write(200), std::system_error);  // the disk fills after 200 bytes
  // The failed run must leave the older file byte for byte as it was, not cut short or replaced by
  // part of a document.
  const std::vector<uint8_t> older = ReadFileBytes(path);
  EXPECT_EQ(std::string(older.begin(), older.end()), "older document");
  write(-1);
  EXPECT_EQ(pdftest::QpdfProblems(path), "");
  // Counts what both runs left in the directory, so a temporary file from the failed one would
  // show up here as well.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST(PdfDocument, ImageDataWaitsOutsideMemoryUntilTheDocumentIsWritten) {
  raster::TPxMemoryStream out;
  TPdfDocument doc;
  doc.SetOutputStream(&out);
  doc.BeginDoc();
  auto bitmap = Pattern(300, 200);
  doc.AddImage(bitmap.get(), icFlate);
  // Starting a second page closes the first, whose content can then leave memory like the image
  // data.
  doc.AddPage();
  const TPdfImage& image = *doc.XImages()[0].ImageObject;
  // Data shows what is held in memory, while DataSize still counts the bytes stored elsewhere;
  // both are needed to tell moved data from missing data.
  EXPECT_TRUE(image.Data().empty());
  EXPECT_GT(image.DataSize(), 0);
  // The fifth object is the first page's contents, after catalog, information, page tree and page.
  const auto& firstContents = static_cast<const TPdfStreamObject&>(*doc.IndirectObjects()[4]);
  EXPECT_TRUE(firstContents.Data().empty());
  EXPECT_GT(firstContents.DataSize(), 0);
}

// Renders page 1 at 72 dpi into prefix.png. Poppler's Cairo renderer draws an image at one
// device pixel per sample exactly; its Splash renderer (pdftoppm) blends neighbouring samples.
std::string Render(const std::string& pdf, const std::string& prefix) {
  // With -singlefile the tool adds no page number, so the result is the prefix with .png.
  EXPECT_EQ(pdftest::Run("pdftocairo -r 72 -png -singlefile '" + pdf + "' '" + prefix + "'"), 0);
  return prefix + ".png";
}

TEST(PdfDocument, PagesRenderAsTheirRasters) {
  ScratchDir dir;
  auto rgb = Pattern(40, 30);
  auto indexed = MakeRaster(40, 30, raster::px8p, [](uint8_t* row, int32_t x, int32_t y) { row[x] = uint8_t((x + y) % 4); });
  // The entries are given in the order blue, green, red; the four differ in all channels, so a
  // swapped index or channel changes the picture.
  for (int32_t i = 0; i < 4; ++i) indexed->SetPaletteEntry(i, {uint8_t(i * 60), uint8_t(255 - i * 50), uint8_t(i * 20)});
  // WritePpm reads three bytes a pixel, so the indexed raster is compared through a copy converted
  // to RGB.
  auto indexedAsRgb = std::make_unique<raster::TPxBitmap>();
  indexedAsRgb->Assign(*indexed);
  raster::ConvertPixelFormat(*indexedAsRgb, raster::px24RGB);
  struct Row {
    const char* name;
    raster::TPxBitmap* bitmap;
    raster::TPxBitmap* expected;
    TPdfImageCompressionType compression;
  };
  const Row rows[] = {{"flate-rgb", rgb.get(), rgb.get(), icFlate},
                      {"flate-indexed", indexed.get(), indexedAsRgb.get(), icFlate},
                      {"jpeg", rgb.get(), rgb.get(), icJpeg}};
  for (const Row& row : rows) {
    const std::string pdf = dir.File(std::string(row.name) + ".pdf");
    TPdfDocument doc;
    doc.SetFileName(pdf);
    doc.SetAutoLaunch(false);
    doc.SetJpegQuality(95);
    doc.BeginDoc();
    // 40 x 30 points at 72 dpi give 40 x 30 pixels, the size of the rasters; any other page size
    // would resample the image.
    doc.CurrentPage().SetWidth(40);
    doc.CurrentPage().SetHeight(30);
    doc.AddImage(row.bitmap, row.compression);
    doc.CurrentPage().ShowImage(0, 0, 0, 40, 30, 0);
    doc.EndDoc();
    EXPECT_EQ(pdftest::QpdfProblems(pdf), "") << row.name;
    const std::string png = Render(pdf, dir.File(row.name));
    const std::string ppm = dir.File(std::string(row.name) + ".ppm");
    WritePpm(*row.expected, ppm);
    // Flate loses nothing, so the number of differing pixels must be 0. JPEG is lossy and is held
    // to a small mean error instead.
    if (row.compression == icFlate) {
      EXPECT_EQ(pdftest::Output("compare -metric AE '" + png + "' '" + ppm + "' null:"), "0") << row.name;
    } else {
      const std::string rmse = pdftest::Output("compare -metric RMSE '" + png + "' '" + ppm + "' null:");
      // ImageMagick prints the error twice, as in "655.35 (0.01)". The value in parentheses is
      // scaled to 0 to 1, and stod stops at the closing one.
      const size_t open = rmse.find('(');
      ASSERT_NE(open, std::string::npos) << rmse;
      EXPECT_LT(std::stod(rmse.substr(open + 1)), 0.02) << rmse;
    }
  }
}

}  // namespace
}  // namespace pdf
