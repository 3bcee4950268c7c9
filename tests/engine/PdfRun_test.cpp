// PDF outputs through the runprofile driver: one document per image sized from its
// resolution, the run's document with a page per file in list order, a fixed page with the
// image centred, a document that cannot be written leaving an older one whole, and fax TIFF
// pages as fax images (JPEG once resizing has made them grey or colour).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ImageItem.h"
#include "engine/RunDocument.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/ImageLibraries.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

class PdfRun : public TDriverTest {
 protected:
  TDriverRun Run(const std::string& profile, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"--profiles", Profiles(), "--profile", profile};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunDriver(argv);
  }

  std::string Jpeg(const std::string& name, int width, int height) {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    return MakeTwoColourJpeg(dir, name, width, height);
  }

  static std::string Info(const std::string& pdf, const std::string& options = "") {
    return CommandText("pdfinfo " + options + " " + Quote(pdf) + " 2>&1");
  }

  static bool QpdfPasses(const std::string& pdf) {
    return CommandText("qpdf --check " + Quote(pdf) + " 2>&1").find("No syntax or stream encoding errors found") !=
           std::string::npos;
  }
};

TEST_F(PdfRun, APdfOutputIsOnePageSizedFromTheImageResolution) {
  const std::string source = Jpeg("in/a.jpg", 1200, 600);
  AddProfile("Pdf", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Pdf;
    p.Width = 1200;
    p.Height = 600;
    p.ChangeDpi = true;
    p.Dpi = 300;
  });
  const TDriverRun r = Run("Pdf", {source});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 1);
  const std::string pdf = dir.File("out/a.pdf");
  const std::string info = Info(pdf);
  EXPECT_NE(info.find("Page size:       288 x 144 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Tarnowell"), std::string::npos) << info;
  EXPECT_TRUE(QpdfPasses(pdf));
  const std::string images = CommandText("pdfimages -list " + Quote(pdf));
  EXPECT_NE(images.find("1200   600  rgb     3   8  jpeg"), std::string::npos) << images;
}

TEST_F(PdfRun, CreatePdfCollectsTheFilesAsPagesInListOrderOnOneTask) {
  Jpeg("in/a.jpg", 40, 30);
  Jpeg("in/b.jpg", 30, 40);
  Jpeg("in/c.jpg", 50, 20);
  const std::string pdf = dir.File("out/all.pdf");
  fs::create_directories(Out());
  AddProfile("Document", [&](foundation::TVorpexProfile& p) {
    p.Action = foundation::AC_Pdf;
    p.Width = 100;
    p.Height = 100;
    p.ChangeDpi = true;
    p.Dpi = 72;
    p.Destination = pdf;
  });
  const TDriverRun r = Run("Document", {"--threads", "4", In()});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 3);
  EXPECT_EQ(NamesBelow(Out()), "all.pdf");
  // The pages count for their shares of the document: its size in all.
  EXPECT_EQ(r.Counter("space after"), int64_t(fs::file_size(pdf)));
  const std::string info = Info(pdf, "-f 1 -l 3");
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           all"), std::string::npos) << info;
  // Each fitted into 100 x 100 points.
  const size_t first = info.find("Page    1 size:  100 x 75 pts");
  const size_t second = info.find("Page    2 size:  75 x 100 pts");
  const size_t third = info.find("Page    3 size:  100 x 40 pts");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos) << info;
  EXPECT_TRUE(QpdfPasses(pdf));
}

// A photo whose JFIF header says 72 dpi and whose first Exif directory holds only Make and
// Model (as some phones write it) keeps 72 dpi: its copy says so to identify and exiftool, and
// its page of the run's document is 102 x 51 pt, as for the same photo without Exif.
TEST_F(PdfRun, AJpegWhoseExifStatesNoResolutionKeepsItsJfifDensityInCopiesAndOnItsPage) {
  if (!HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool missing");
  const std::string source = Jpeg("in/phone.jpg", 102, 51);
  ASSERT_TRUE(ExifTool("-Make=Phone -Model=X1 '-DateTimeOriginal=2020:01:02 03:04:05' -IFD0:XResolution= "
                       "-IFD0:YResolution= -IFD0:ResolutionUnit= -JFIF:XResolution=72 -JFIF:YResolution=72 "
                       "-JFIF:ResolutionUnit=inches " + Quote(source)));
  ASSERT_EQ(ExifToolValue("IFD0:XResolution", source), "");
  ASSERT_EQ(ExifToolValue("Make", source), "Phone");
  const auto keepSize = [](foundation::TVorpexProfile& p) {
    p.ResUnit = foundation::RU_Percent;
    p.Width = 100;
    p.Height = 100;
  };
  AddProfile("Copies", keepSize);
  const TDriverRun copies = Run("Copies", {source});
  ASSERT_EQ(copies.ExitCode, 0) << copies.Output;
  const std::string copy = dir.File("out/phone.jpg");
  EXPECT_EQ(CommandText("identify -format '%x %y %U' " + Quote(copy)), "72 72 PixelsPerInch");
  EXPECT_EQ(ExifToolValue("JFIF:XResolution", copy), "72");
  EXPECT_EQ(ExifToolValue("Make", copy), "Phone");
  const std::string exifResolution = ExifToolValue("IFD0:XResolution", copy);
  EXPECT_TRUE(exifResolution.empty() || exifResolution == "72") << exifResolution;

  const std::string pdf = dir.File("out/all.pdf");
  AddProfile("Document", [&](foundation::TVorpexProfile& p) {
    keepSize(p);
    p.Action = foundation::AC_Pdf;
    p.Destination = pdf;
  });
  const TDriverRun document = Run("Document", {source});
  ASSERT_EQ(document.ExitCode, 0) << document.Output;
  EXPECT_NE(Info(pdf).find("Page size:       102 x 51 pts"), std::string::npos) << Info(pdf);
}

TEST_F(PdfRun, KeepQualityTakesEachJpegSourcesQualityForItsPage) {
  fs::create_directories(In());
  ASSERT_TRUE(imtest::Convert("-size 64x48 gradient:red-blue -quality 92 " + Quote(dir.File("in/a.jpg"))));
  ASSERT_TRUE(imtest::Convert("-size 64x48 gradient:red-blue -quality 55 " + Quote(dir.File("in/b.jpg"))));
  const std::string pdf = dir.File("out/all.pdf");
  fs::create_directories(Out());
  AddProfile("Keep", [&](foundation::TVorpexProfile& p) {
    p.Action = foundation::AC_Pdf;
    p.Quality = 20;
    p.KeepQuality = true;
    p.Destination = pdf;
  });
  const TDriverRun r = Run("Keep", {In()});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  ASSERT_EQ(CommandText("cd " + Quote(Out()) + " && pdfimages -j all.pdf page && ls page-*.jpg | wc -l"), "2");
  EXPECT_EQ(CommandText("identify -format %Q " + Quote(dir.File("out/page-000.jpg"))), "92");
  EXPECT_EQ(CommandText("identify -format %Q " + Quote(dir.File("out/page-001.jpg"))), "55");
}

TEST_F(PdfRun, AThreePageTiffGivesThreePagesInTheRunDocumentAndInItsOwnDocument) {
  StartImageLibraries();  // as the driver does: which codecs this build has
  if (imageio::CodecEntry(imageio::pxftTIFF).Decode == nullptr) TW_SKIP_MISSING("no TIFF reader in this build");
  const std::string source = dir.File("in/pages.tif");
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:red -size 40x30 xc:lime -size 40x30 xc:blue -depth 8 " + Quote(source)));
  // The same pages JPEG-coded: every one of them a page too, whichever decoder is at hand.
  const std::string jpeg = dir.File("in/jpeg.tif");
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:red -size 40x30 xc:lime -size 40x30 xc:blue -depth 8 -compress JPEG " +
                              Quote(jpeg)));
  fs::create_directories(Out());
  AddProfile("Own", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Pdf; });
  // Every page goes into the run's document whatever the format its pages are coded in
  // (the stock "PDF on A4 pages" codes them as JPEG).
  const std::vector<std::pair<std::string, foundation::E_PicFormat>> documents = {
      {"Original", foundation::FM_Original}, {"Jpeg", foundation::FM_Jpeg}, {"Png", foundation::FM_Png},
      {"Tiff", foundation::FM_Tiff}};
  for (const auto& [name, format] : documents)
    AddProfile(name, [&, format](foundation::TVorpexProfile& p) {
      p.Action = foundation::AC_Pdf;
      p.Format = format;
      p.Destination = dir.File("out/" + name + ".pdf");
    });
  for (const std::string& file : {source, jpeg}) {
    std::vector<std::string> pdfs = {dir.File("out/" + fs::path(file).stem().string() + ".pdf")};
    ASSERT_EQ(Run("Own", {file}).ExitCode, 0);
    for (const auto& [name, format] : documents) {
      const TDriverRun r = Run(name, {file});
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
      pdfs.push_back(dir.File("out/" + name + ".pdf"));
    }
    for (const std::string& pdf : pdfs) {
      EXPECT_NE(Info(pdf).find("Pages:           3"), std::string::npos) << pdf;
      EXPECT_TRUE(QpdfPasses(pdf)) << pdf;
      // Each page shows its own colour.
      ASSERT_EQ(CommandText("pdftoppm -r 72 -png " + Quote(pdf) + " " + Quote(dir.File("page"))), "");
      const char* colours[] = {"r>0.8&&g<0.2&&b<0.2", "r<0.2&&g>0.8&&b<0.2", "r<0.2&&g<0.2&&b>0.8"};
      for (int i = 0; i < 3; ++i) {
        const std::string png = dir.File("page-" + std::to_string(i + 1) + ".png");
        EXPECT_EQ(CommandText("convert " + Quote(png) + " -format '%[fx:" + colours[i] + "]' info:"), "1")
            << pdf << " page " << i + 1;
      }
    }
  }
}

// On a fixed A4 page a picture that fits is centred at its size; one larger than the page is
// scaled down, proportions kept, and centred, so its matrix lies inside the page.
TEST_F(PdfRun, AnImageOnAFixedPageIsCentredAndScaledDownToFitThePage) {
  struct Case {
    const char* name;
    int width, height;
    const char* place;  // the translation and the scaling of the image matrix
  };
  const Case cases[] = {
      {"fits", 400, 400, "\n1 0 0 1 97 221 cm\n400 0 0 400 0 0 cm\n"},
      {"tall", 400, 900, "\n1 0 0 1 110 0 cm\n374 0 0 842 0 0 cm\n"},
      {"wide", 3000, 2000, "\n1 0 0 1 0 223 cm\n595 0 0 396 0 0 cm\n"},
  };
  for (const Case& c : cases) Jpeg(std::string("in/") + c.name + ".jpg", c.width, c.height);
  AddProfile("A4", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Pdf;
    p.ResUnit = foundation::RU_Percent;
    p.Width = 100;
    p.Height = 100;
    p.ChangeDpi = true;
    p.Dpi = 72;
    p.PdfPageWidth = 595;
    p.PdfPageHeight = 842;
  });
  const TDriverRun r = Run("A4", {In()});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  for (const Case& c : cases) {
    const std::string pdf = dir.File(std::string("out/") + c.name + ".pdf");
    EXPECT_NE(Info(pdf).find("Page size:       595 x 842 pts"), std::string::npos) << c.name;
    const std::string content = CommandText("qpdf --qdf " + Quote(pdf) + " - | tr -d '\\r'");
    EXPECT_NE(content.find(c.place), std::string::npos) << c.name;
  }
}

TEST_F(PdfRun, ADocumentThatCannotBeWrittenFailsEveryPageAndKeepsTheOlderDocument) {
  const fs::path small = dir.Path() / "small";
  const testsupport::SmallTmpfs tmpfs(small, "64k");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
  const std::string pdf = (small / "all.pdf").string();
  testsupport::WriteFileBytes(pdf, {'o', 'l', 'd'});
  // Noise compresses badly: two pages of it do not fit.
  fs::create_directories(In());
  for (const char* name : {"a.jpg", "b.jpg"})
    ASSERT_TRUE(imtest::Convert("-size 300x300 xc: +noise Random -quality 95 " + Quote(dir.File(std::string("in/") + name))));
  // A file that fails on its own stays counted as an error when the document's pages join it.
  testsupport::WriteFileBytes(dir.File("in/c.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  AddProfile("Document", [&](foundation::TVorpexProfile& p) {
    p.Action = foundation::AC_Pdf;
    p.Width = 300;
    p.Height = 300;
    p.Quality = 100;
    p.Destination = pdf;
  });
  const TDriverRun r = Run("Document", {In()});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(r.Has("PDF: Error saving \"" + pdf + "\"")) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 3) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 0) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(pdf), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(NamesBelow(small), "all.pdf");
}

// A fax page at 72 dpi: a frame, bars and a diagonal band on white.
std::string MakeFaxTiff(const testsupport::ScratchDir& dir, const std::string& name, const std::string& compression,
                        int width, int height) {
  const std::string path = dir.File(name);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  EXPECT_TRUE(imtest::Convert("-size " + size + " xc:white -fill black -draw 'rectangle 3,2 " +
                              std::to_string(width - 4) + ",6' -draw 'rectangle 10,10 17,70' -draw 'rectangle 25,12 26,90' "
                              "-draw 'polygon 40,20 60,20 " + std::to_string(width - 5) + "," + std::to_string(height - 8) +
                              " " + std::to_string(width - 25) + "," + std::to_string(height - 8) + "' "
                              "-draw 'circle 120,60 140,75' -monochrome -density 72 -units PixelsPerInch "
                              "-compress " + compression + " " + Quote(path)));
  return path;
}

// Group 3 one- and two-dimensional and Group 4 pages read by our TIFF reader, at 100 % in their
// own documents and in the run's document: fax images that poppler decodes and renders to the
// source pixels (Cairo: one device pixel per sample; Splash moves edges by a pixel). At 50 %,
// and as the system decoder's 24-bit rasters, JPEG pages.
TEST_F(PdfRun, FaxTiffPagesBecomeFaxImagesThatRenderToTheirPixels) {
  StartImageLibraries();
  if (imageio::CodecEntry(imageio::pxftTIFF).Decode == nullptr) TW_SKIP_MISSING("no TIFF reader in this build");
  fs::create_directories(In());
  const std::string g4 = MakeFaxTiff(dir, "in/g4.tif", "Group4", 203, 97);
  const std::string g31 = MakeFaxTiff(dir, "in/g31.tif", "Fax", 203, 97);
  const std::string g32 = dir.File("in/g32.tif");
  ASSERT_EQ(CommandText("tiffcp -c g3:2d " + Quote(g4) + " " + Quote(g32) + " && tiffinfo " + Quote(g32) +
                        " | grep -c '2-d encoding'"),
            "1");
  fs::create_directories(Out());
  const auto percent = [&](int32_t scale, bool document) {
    return [scale, document, this](foundation::TVorpexProfile& p) {
      p.ResUnit = foundation::RU_Percent;
      p.Width = scale;
      p.Height = scale;
      if (document) {
        p.Action = foundation::AC_Pdf;
        p.Destination = dir.File("out/all.pdf");
      } else {
        p.Format = foundation::FM_Pdf;
      }
    };
  };
  AddProfile("Own", percent(100, false));
  AddProfile("Document", percent(100, true));
  AddProfile("Half", percent(50, false));
  AddProfile("HalfDocument", percent(50, true));
  const std::string reference = dir.File("reference.pbm");
  ASSERT_TRUE(imtest::Convert(Quote(g4) + " " + Quote(reference)));

  const TDriverRun own = Run("Own", {"--no-system-decoders", g31, g32, g4});
  ASSERT_EQ(own.ExitCode, 0) << own.Output;
  for (const char* name : {"g31", "g32", "g4"}) {
    const std::string pdf = dir.File("out/" + std::string(name) + ".pdf");
    EXPECT_TRUE(QpdfPasses(pdf)) << name;
    const std::string images = CommandText("pdfimages -list " + Quote(pdf));
    EXPECT_NE(images.find("203    97  gray    1   1  ccitt"), std::string::npos) << name << "\n" << images;
    const std::string page = dir.File(std::string("page-") + name);
    ASSERT_EQ(CommandText("pdftocairo -r 72 -mono -png -singlefile " + Quote(pdf) + " " + Quote(page)), "");
    EXPECT_EQ(CommandText("compare -metric AE " + Quote(page + ".png") + " " + Quote(reference) + " null: 2>&1"), "0")
        << name;
    ASSERT_EQ(CommandText("pdfimages " + Quote(pdf) + " " + Quote(page)), "");
    EXPECT_EQ(CommandText("compare -metric AE " + Quote(page + "-000.pbm") + " " + Quote(reference) + " null: 2>&1"),
              "0")
        << name;
  }
  const TDriverRun document = Run("Document", {"--no-system-decoders", g31, g32, g4});
  ASSERT_EQ(document.ExitCode, 0) << document.Output;
  const std::string all = dir.File("out/all.pdf");
  EXPECT_TRUE(QpdfPasses(all));
  EXPECT_EQ(CommandText("pdfimages -list " + Quote(all) + " | grep -c ' gray    1   1  ccitt '"), "3");
  ASSERT_EQ(CommandText("pdftocairo -r 72 -mono -png " + Quote(all) + " " + Quote(dir.File("all"))), "");
  for (const char* page : {"all-1.png", "all-2.png", "all-3.png"})
    EXPECT_EQ(CommandText("compare -metric AE " + Quote(dir.File(page)) + " " + Quote(reference) + " null: 2>&1"), "0")
        << page;

  fs::remove_all(Out());
  fs::create_directories(Out());
  // Our reader's 1-bit rasters resized become grey JPEG images; so do the system decoder's
  // pictures of only black and white, which come as 1-bit rasters too, resized.
  for (const auto& [profile, own] : {std::pair{"Half", true}, {"Half", false}}) {
    std::vector<std::string> args = {g31, g32, g4};
    if (own) args.insert(args.begin(), "--no-system-decoders");
    const TDriverRun r = Run(profile, args);
    ASSERT_EQ(r.ExitCode, 0) << profile << "\n" << r.Output;
    EXPECT_EQ(r.Counter("processed"), 3) << r.Output;
    for (const char* name : {"g31", "g32", "g4"}) {
      const std::string images = CommandText("pdfimages -list " + Quote(dir.File("out/" + std::string(name) + ".pdf")));
      EXPECT_NE(images.find("jpeg"), std::string::npos) << profile << " " << name << "\n" << images;
    }
  }
  const TDriverRun halfDocument = Run("HalfDocument", {"--no-system-decoders", g31, g32, g4});
  ASSERT_EQ(halfDocument.ExitCode, 0) << halfDocument.Output;
  EXPECT_EQ(CommandText("pdfimages -list " + Quote(all) + " | grep -c ' jpeg '"), "3");
}

// The pages of one fax TIFF take one road, the system decoders allowed: every page a fax
// image, the first as well.
TEST_F(PdfRun, EveryPageOfAFaxTiffBecomesAFaxImage) {
  StartImageLibraries();
  if (imageio::CodecEntry(imageio::pxftTIFF).Decode == nullptr) GTEST_SKIP() << "no TIFF reader in this build";
  fs::create_directories(In());
  const std::string page = MakeFaxTiff(dir, "page.tif", "Group4", 203, 97);
  const std::string fax = dir.File("in/fax.tif");
  ASSERT_EQ(CommandText("tiffcp " + Quote(page) + " " + Quote(page) + " " + Quote(page) + " " + Quote(fax)), "");
  AddProfile("Own", [](foundation::TVorpexProfile& p) {
    p.ResUnit = foundation::RU_Percent;
    p.Width = 100;
    p.Height = 100;
    p.Format = foundation::FM_Pdf;
  });
  const TDriverRun r = Run("Own", {fax});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string pdf = dir.File("out/fax.pdf");
  EXPECT_NE(Info(pdf).find("Pages:           3"), std::string::npos);
  EXPECT_EQ(CommandText("pdfimages -list " + Quote(pdf) + " | grep -c ' gray    1   1  ccitt '"), "3");
}

// A fax page of fax size is a small fraction of the same page sent as a JPEG image.
TEST_F(PdfRun, AFaxPageIsManyTimesSmallerThanItsJpegPage) {
  StartImageLibraries();
  if (imageio::CodecEntry(imageio::pxftTIFF).Decode == nullptr) TW_SKIP_MISSING("no TIFF reader in this build");
  fs::create_directories(In());
  const std::string fax = MakeFaxTiff(dir, "in/fax.tif", "Group4", 1728, 1100);
  const std::string png = dir.File("in/same.png");
  ASSERT_TRUE(imtest::Convert(Quote(fax) + " " + Quote(png)));
  AddProfile("Own", [](foundation::TVorpexProfile& p) {
    p.ResUnit = foundation::RU_Percent;
    p.Width = 100;
    p.Height = 100;
    p.Format = foundation::FM_Pdf;
  });
  const TDriverRun r = Run("Own", {"--no-system-decoders", fax, png});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const auto faxSize = fs::file_size(dir.File("out/fax.pdf"));
  const auto jpegSize = fs::file_size(dir.File("out/same.pdf"));
  EXPECT_NE(CommandText("pdfimages -list " + Quote(dir.File("out/same.pdf"))).find("jpeg"), std::string::npos);
  EXPECT_LT(faxSize * 8, jpegSize) << faxSize << " bytes against " << jpegSize;
}

// The page compression of a fax TIFF source follows the raster that reaches the page: a
// 1-bit raster becomes a fax image, a grey or colour one a JPEG image.
TEST(PdfPages, AFaxSourcesPageIsAFaxImageOnlyForAOneBitRaster) {
  testsupport::ScratchDir dir;
  auto run = MakeRun({});
  struct Case {
    raster::TPxPixelFormat format;
    const char* filter;
  };
  for (const Case& c : {Case{raster::px1g, "CCITTFaxDecode"}, Case{raster::px8g, "DCTDecode"},
                        Case{raster::px24RGB, "DCTDecode"}}) {
    engine::TImageItem item(*run);
    item.SrcFormat = engine::sfTIFF;
    item.Io->Params().SetTIFF_Compression(imageio::ioTIFF_G4FAX);
    raster::TPxBitmap bitmap(24, 16, c.format);
    pdf::TPdfDocument document;
    document.BeginDoc();
    ASSERT_NO_THROW(engine::AddPdfPage(document, bitmap, item)) << raster::PxPixelFormatName(c.format);
    ASSERT_EQ(document.XImages().size(), 1u);
    const auto& filter =
        static_cast<const pdf::TPdfArrayObject&>(*document.XImages()[0].ImageObject->Dictionary().FindObject("Filter"));
    EXPECT_EQ(static_cast<const pdf::TPdfNameObject&>(*filter.Items[0]).Value, c.filter)
        << raster::PxPixelFormatName(c.format);
  }
}

}  // namespace
