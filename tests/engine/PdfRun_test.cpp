// PDF outputs through the runprofile driver: one document per image sized from its
// resolution, the run's document with a page per file in list order, a fixed page with the
// image centred, and a document that cannot be written leaving an older one whole.
#include <gtest/gtest.h>

#include <filesystem>

#include "imageio/PxCodecTable.h"
#include "imageio/PxFileFormats.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/ImageLibraries.h"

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
  if (imageio::CodecEntry(imageio::pxftTIFF).Decode == nullptr) GTEST_SKIP() << "no TIFF reader in this build";
  const std::string source = dir.File("in/pages.tif");
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:red -size 40x30 xc:lime -size 40x30 xc:blue -depth 8 " + Quote(source)));
  fs::create_directories(Out());
  AddProfile("Own", [](foundation::TVorpexProfile& p) { p.Format = foundation::FM_Pdf; });
  // Pages of a TIFF become frames only for a TIFF, PDF or as-original output format.
  AddProfile("Document", [&](foundation::TVorpexProfile& p) {
    p.Action = foundation::AC_Pdf;
    p.Format = foundation::FM_Original;
    p.Destination = dir.File("out/all.pdf");
  });
  for (const char* profile : {"Own", "Document"}) {
    const TDriverRun r = Run(profile, {source});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  for (const char* name : {"out/pages.pdf", "out/all.pdf"}) {
    EXPECT_NE(Info(dir.File(name)).find("Pages:           3"), std::string::npos) << name;
    EXPECT_TRUE(QpdfPasses(dir.File(name))) << name;
  }
}

TEST_F(PdfRun, AnImageTallerThanAFixedPageIsCentredFromTheTop) {
  const std::string source = Jpeg("in/tall.jpg", 400, 900);
  AddProfile("A4", [](foundation::TVorpexProfile& p) {
    p.Format = foundation::FM_Pdf;
    p.Width = 400;
    p.Height = 900;
    p.ChangeDpi = true;
    p.Dpi = 72;
    p.PdfPageWidth = 595;
    p.PdfPageHeight = 842;
  });
  const TDriverRun r = Run("A4", {source});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string pdf = dir.File("out/tall.pdf");
  EXPECT_NE(Info(pdf).find("Page size:       595 x 842 pts"), std::string::npos);
  EXPECT_NE(CommandText("qpdf --qdf " + Quote(pdf) + " - | tr -d '\\r'").find("\n1 0 0 1 97 -58 cm\n"),
            std::string::npos);
}

TEST_F(PdfRun, ADocumentThatCannotBeWrittenFailsEveryPageAndKeepsTheOlderDocument) {
  const fs::path small = dir.Path() / "small";
  const testsupport::SmallTmpfs tmpfs(small, "64k");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string pdf = (small / "all.pdf").string();
  testsupport::WriteFileBytes(pdf, {'o', 'l', 'd'});
  // Noise compresses badly: two pages of it do not fit.
  fs::create_directories(In());
  for (const char* name : {"a.jpg", "b.jpg"})
    ASSERT_TRUE(imtest::Convert("-size 300x300 xc: +noise Random -quality 95 " + Quote(dir.File(std::string("in/") + name))));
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
  EXPECT_EQ(r.Counter("errors"), 2) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 0) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(pdf), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(NamesBelow(small), "all.pdf");
}

}  // namespace
