// The imgtool command line end to end: header facts, exact pixels against
// libjpeg-turbo's djpeg, resizing and saving, the exit codes, and metadata
// written by exiftool surviving a load and a save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace jpegtest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

// Drives the imgtool binary as a separate process through the shell and judges it from outside, by
// its exit code, its standard output and the files it leaves. The tests start from a 96 x 64 PPM
// pattern and a quality-90 JPEG that cjpeg makes from it, both in the fixture's scratch directory.
// Independent programs supply or confirm the expected values: djpeg the pixels, identify the saved
// header, exiftool the metadata. Imgtool() keeps the exit code alone and discards what the tool
// prints, so tests that compare text pass the quoted tool path to Output() instead.
std::string Tool() { return testsupport::ToolPath("imgtool"); }

// GoogleTest builds a new fixture for every test and runs SetUp again, so a test may rewrite
// in.jpg in place, as the metadata test does, and the next one finds it freshly made.
class ImgToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tool().empty() || !std::filesystem::exists(Tool())) TW_SKIP_MISSING("imgtool is not built");
    WritePattern(fDir.File("src.ppm"), 96, 64);
    // The PPM has to be on disk before this, as cjpeg reads it. A fatal failure in SetUp keeps the
    // test body from running, so no test works on a missing in.jpg.
    ASSERT_TRUE(RunTool("/usr/bin/cjpeg -quality 90 -outfile " + Quote(Jpeg()) + " " + Quote(fDir.File("src.ppm"))));
  }
  std::string Jpeg() const { return fDir.File("in.jpg"); }
  // Runs imgtool; its exit code.
  int Imgtool(const std::string& args) {
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A crash of
    // the tool comes out as -1 or, when the shell reports it, as 128 plus the signal number;
    // neither equals the 0, 1 or 2 that the tests expect.
    const int status = std::system((Quote(Tool()) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ScratchDir fDir;
};

TEST_F(ImgToolTest, InfoListsTheRecordFields) {
  const std::string info = Output(Quote(Tool()) + " info " + Quote(Jpeg()));
  // The newline belongs to the searched text, so that Width=960 does not pass for Width=96.
  for (const char* line : {"FileType=3\n", "Width=96\n", "Height=64\n", "JPEG_ColorSpace=2\n", "SamplesPerPixel=3\n"})
    EXPECT_NE(info.find(line), std::string::npos) << line << info;
}

TEST_F(ImgToolTest, ConvertGivesDjpegPixelsAndSavesBySuffix) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  ASSERT_EQ(Imgtool("convert " + Quote(Jpeg()) + " " + Quote(fDir.File("out.ppm"))), 0);
  const TBytes ours = ReadFileBytes(fDir.File("out.ppm"));
  // Both files are parsed first, so differences in the PNM header text do not count, but the
  // samples must agree exactly, without a tolerance.
  EXPECT_EQ(ParsePnm(std::string(ours.begin(), ours.end())).Pixels, Djpeg(Jpeg()).Pixels);

  // Only the width is given; the height must follow from the aspect ratio, 64 * 48 / 96 = 32.
  ASSERT_EQ(Imgtool("convert " + Quote(Jpeg()) + " " + Quote(fDir.File("small.jpg")) +
                    " --width 48 --filter rfLanczos3 JPEG_Quality=85 JPEG_Progressive=1"),
            0);
  // identify reports an interlace of JPEG for a progressive file, which shows that the
  // JPEG_Progressive field reached the encoder.
  EXPECT_EQ(Output("/usr/bin/identify -format %w:%h:%Q:%[interlace] " + Quote(fDir.File("small.jpg"))),
            "48:32:85:JPEG");
}

// Code 1 is for a well-formed command that fails when carried out: input missing, directory
// missing, suffix unknown. Code 2 is for a command line that is itself wrong: no output name, or a
// field that does not exist.
TEST_F(ImgToolTest, ExitCodes) {
  EXPECT_EQ(Imgtool("convert " + Quote(fDir.File("missing.jpg")) + " " + Quote(fDir.File("x.jpg"))), 1);
  EXPECT_EQ(Imgtool("convert " + Quote(Jpeg()) + " " + Quote(fDir.File("no/such/dir/x.jpg"))), 1);
  EXPECT_EQ(Imgtool("convert " + Quote(Jpeg()) + " " + Quote(fDir.File("x.unknownext"))), 1);
  EXPECT_EQ(Imgtool("info " + Quote(fDir.File("src.ppm.txt"))), 1);
  EXPECT_EQ(Imgtool("convert " + Quote(Jpeg())), 2);
  EXPECT_EQ(Imgtool("convert " + Quote(Jpeg()) + " x.ppm NoSuchField=1"), 2);
}

// Exif, IPTC and XMP written by exiftool come out of a load and a save with
// the same values; the ICC profile with the same bytes.
TEST_F(ImgToolTest, MetadataSurvivesLoadAndSave) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const std::string in = Jpeg(), out = fDir.File("out.jpg");
  // exiftool edits in.jpg in place and keeps no backup copy. The argument with <= loads the tag
  // from a file; its quotes stop the shell from taking the < as a redirection.
  ASSERT_TRUE(RunTool("/usr/bin/exiftool -q -overwrite_original -Make=Pemberlake -Model=Bench"
                      " -DateTimeOriginal='2021:03:04 05:06:07' -Artist=Someone -XResolution=240 -YResolution=240"
                      " -ResolutionUnit=inches -IPTC:Caption-Abstract='A caption' -IPTC:Keywords=one"
                      " -IPTC:Keywords=two -XMP-dc:Title='A title' '-ICC_Profile<=/usr/share/color/icc/sRGB.icc' " +
                      Quote(in)));
  ASSERT_EQ(Imgtool("convert " + Quote(in) + " " + Quote(out)), 0);
  // With -s3 exiftool prints bare values, one per line in the order asked; the two keywords share
  // a line, joined by a comma.
  const std::string tags =
      " -s3 -Make -Model -DateTimeOriginal -Artist -XResolution -Caption-Abstract -Keywords -XMP:Title ";
  const std::string before = Output("/usr/bin/exiftool" + tags + Quote(in));
  // The input is checked against literal text first. Otherwise tags that were never written would
  // be missing on both sides and the comparison after it would still pass.
  EXPECT_EQ(before, "Pemberlake\nBench\n2021:03:04 05:06:07\nSomeone\n240\nA caption\none, two\nA title\n");
  EXPECT_EQ(Output("/usr/bin/exiftool" + tags + Quote(out)), before);
  const std::string iccIn = Output("/usr/bin/exiftool -b -ICC_Profile " + Quote(in));
  const TBytes profile = ReadFileBytes("/usr/share/color/icc/sRGB.icc");
  EXPECT_EQ(iccIn, std::string(profile.begin(), profile.end()));
  EXPECT_EQ(Output("/usr/bin/exiftool -b -ICC_Profile " + Quote(out)), iccIn);
  EXPECT_EQ(Output("/usr/bin/identify -format %x " + Quote(out)), "240");
}

// TIFF through our reader: named fields, the page count, a page beyond the
// file, and the Exif, GPS and Windows tags exiftool writes into a TIFF.
TEST_F(ImgToolTest, InfoNamesFieldsOfATIFF) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  if (!std::filesystem::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("libtiff-tools is not installed");
  const std::string page = fDir.File("page.tif"), three = fDir.File("three.tif");
  ASSERT_TRUE(RunTool("/usr/bin/convert " + Quote(fDir.File("src.ppm")) + " -compress lzw " + Quote(page)));
  // The same page three times gives a file with the page indexes 0, 1 and 2.
  ASSERT_TRUE(RunTool("/usr/bin/tiffcp " + Quote(page) + " " + Quote(page) + " " + Quote(page) + " " + Quote(three)));
  EXPECT_EQ(Output(Quote(Tool()) + " info " + Quote(three) + " ImageCount FileType Width"),
            "ImageCount=3\nFileType=1\nWidth=96\n");
  EXPECT_EQ(Imgtool("info " + Quote(three) + " NoSuchField"), 2);
  EXPECT_EQ(Imgtool("convert " + Quote(three) + " " + Quote(fDir.File("p.pam")) + " ImageIndex=2"), 0);
  // Indexes start at 0, so 2 is the last page and 3 is beyond the file. That gives 1 and not 2,
  // because the field is valid and only the file lacks the page.
  EXPECT_EQ(Imgtool("convert " + Quote(three) + " " + Quote(fDir.File("q.pam")) + " ImageIndex=3"), 1);

  // Only page.tif is changed here; three.tif was made before and keeps its plain pages. The
  // latitude 48.5 must come back split into 48 degrees and 0.5 * 60 = 30 minutes.
  ASSERT_TRUE(RunTool("/usr/bin/exiftool -q -overwrite_original -Make=Pemberlake -DateTimeOriginal='2021:03:04 05:06:07'"
                      " -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSAltitude=120 -XPTitle=Harbour"
                      " -ExposureCompensation=-0.33 " + Quote(page)));
  EXPECT_EQ(Output(Quote(Tool()) + " info " + Quote(page) +
                   " EXIF_Make EXIF_DateTimeOriginal EXIF_GPSLatitudeDegrees EXIF_GPSLatitudeMinutes EXIF_GPSAltitude"
                   " EXIF_XPTitle EXIF_ExposureBiasValue"),
            "EXIF_Make=Pemberlake\nEXIF_DateTimeOriginal=2021:03:04 05:06:07\nEXIF_GPSLatitudeDegrees=48\n"
            "EXIF_GPSLatitudeMinutes=30\nEXIF_GPSAltitude=120\nEXIF_XPTitle=Harbour\nEXIF_ExposureBiasValue=-0.33\n");
}

}  // namespace

namespace {

// Pages inserted into an ImageMagick DCX land where asked, or last past the end,
// and the pages already there stay.
TEST_F(ImgToolTest, DcxPagesAreInsertedIntoTheFileInPlace) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const std::string dcx = fDir.File("three.dcx"), page = fDir.File("page.ppm");
  // Each +clone copies the last picture so far, so the pages are the gradient, its negative, and
  // the negative upside down. The parentheses are escaped for the shell.
  ASSERT_TRUE(imtest::Convert("-size 20x10 gradient:red-blue \\( +clone -negate \\) \\( +clone -flip \\) " +
                              Quote(dcx)));
  ASSERT_TRUE(imtest::Convert("-size 20x10 xc:'rgb(10,200,30)' " + Quote(page)));
  // identify prints one line per page, so the line count is the page count.
  const auto identify = [&] { return Output("/usr/bin/identify " + Quote(dcx) + " 2>/dev/null | wc -l"); };
  EXPECT_EQ(identify(), "3\n");
  // Decoded before the first insert, because the tool changes this same file.
  const auto firstPage = imtest::DecodeRGBA(dcx + "[0]");
  ASSERT_EQ(Imgtool("insert " + Quote(dcx) + " " + Quote(page) + " ImageIndex=3"), 0);
  EXPECT_EQ(identify(), "4\n");
  // The file has four pages by now, so index 9 leaves a gap; the page must land directly after the
  // last one, at [4].
  ASSERT_EQ(Imgtool("insert " + Quote(dcx) + " " + Quote(page) + " ImageIndex=9"), 0);
  EXPECT_EQ(identify(), "5\n");
  for (const char* index : {"[3]", "[4]"}) EXPECT_EQ(imtest::DecodeRGBA(dcx + index), imtest::DecodeRGBA(page)) << index;
  EXPECT_EQ(imtest::DecodeRGBA(dcx + "[0]"), firstPage);
}

}  // namespace
