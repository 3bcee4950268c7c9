// The resizing, effects and encoding steps called directly on one item: target sizes before
// decoding, cutting beyond the source, borders, rotation, parked preview sources and the
// size limits of the JPEG metadata segments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Effects.h"
#include "engine/Encoding.h"
#include "engine/ImageItem.h"
#include "engine/TargetSize.h"
#include "raster/edit/PxEdit.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace foundation;
using namespace engine;

// A worker, a run and one item of it, with a bitmap of the given size as the decoded frame.
struct TItemRig {
  // Members are built from top to bottom: worker is made from host and item from *run, so both
  // host and run must stay declared ahead of what uses them.
  TCommandLineRunHost host;
  std::unique_ptr<TPicVorpex> worker = std::make_unique<TPicVorpex>(host);
  std::shared_ptr<TRunState> run = enginetest::MakeRun({"/nowhere/src.jpg"});
  TImageItem item{*run};

  // The path names no real picture. The tests supply the header values and the frame themselves,
  // so the steps run without a source to load.
  TItemRig() {
    enginetest::StartImageLibraries();
    item.Filename = "/nowhere/src.jpg";
  }
  // Settings are changed on the run's own ProfileCopy, so each rig has a profile that no other rig
  // touches.
  TVorpexProfile& Profile() { return *run->ProfileCopy; }
  // Stands in for a header that has been read but not decoded. The current and the original size
  // get the same values, and orientation 1 means that the picture needs no turning.
  void Header(int32_t w, int32_t h, int32_t orientation = 1) {
    auto& params = item.Io->Params();
    params.SetWidth(w);
    params.SetHeight(h);
    params.SetOriginalWidth(w);
    params.SetOriginalHeight(h);
    params.SetEXIF_Orientation(orientation);
  }
  // Looks for the part inside each logged text and ignores the kind of line, so a test can pass
  // only the stretch of a message it cares about.
  bool Logged(const std::string& part) const {
    for (const auto& [kind, text] : host.LogLines())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

// A px24RGB bitmap filled with a colour ($00BBGGRR), with one odd pixel at (0, 0).
std::unique_ptr<raster::TPxBitmap> Filled(int32_t w, int32_t h, uint32_t colour) {
  auto b = std::make_unique<raster::TPxBitmap>(w, h, raster::px24RGB);
  raster::Fill(*b, double(colour));
  // At() reads this pixel as 1 << 16 | 2 << 8 | 3 = 0x00010203. The tests use it to find where the
  // source's top-left corner ended up, so a fill colour of that value would hide it.
  uint8_t* p = b->GetScanline(0);
  p[0] = 1, p[1] = 2, p[2] = 3;
  return b;
}

// Blue, green, red of a px24RGB pixel as $00BBGGRR.
uint32_t At(raster::TPxBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Orientation 6 means that the stored 4000 x 3000 picture is shown as 3000 x 4000. Fitted into 800
// x 800 the scale is 800 / 4000 = 0.2, which gives 600 x 800.
TEST(TargetSize, OrientationSixSwapsTheTargetOnlyBeforeDecoding) {
  TItemRig rig;
  rig.Profile().Width = rig.Profile().Height = 800;
  rig.Header(4000, 3000, 6);
  ComputeTargetSize(*rig.worker, rig.item);
  EXPECT_EQ(rig.item.TargetWidth, 600);
  EXPECT_EQ(rig.item.TargetHeight, 800);
  // From here the frame is already upright and the orientation is 1. The target must stay 600 x
  // 800; swapping again would give 800 x 600.
  rig.item.BmpInput = Filled(3000, 4000, 0);
  rig.Header(3000, 4000, 1);
  ComputeTargetSize(*rig.worker, rig.item);
  EXPECT_EQ(rig.item.TargetWidth, 600);
  EXPECT_EQ(rig.item.TargetHeight, 800);
}

TEST(TargetSize, TargetsBeyondTheLimitsOrEmptyAfterDecodingFailWithTheirSize) {
  TItemRig rig;
  // Stretch takes width and height as they are, so the 200000 x 200000 reaches the limit check
  // without being fitted to the 40 x 30 source.
  rig.Profile().Mode = RM_Stretch;
  rig.Profile().Width = rig.Profile().Height = 200000;
  rig.Header(40, 30);
  EXPECT_THROW(ComputeTargetSize(*rig.worker, rig.item), std::runtime_error);
  EXPECT_TRUE(rig.Logged("Output size 200000x200000"));
  EXPECT_TRUE(rig.Logged("Very large output resolution (200000x200000)"));

  // Per cent 0: nothing before decoding, a clear failure once the frame is there.
  TItemRig zero;
  zero.Profile().ResUnit = RU_Percent;
  zero.Profile().Width = zero.Profile().Height = 0;
  zero.Header(40, 30);
  EXPECT_NO_THROW(ComputeTargetSize(*zero.worker, zero.item));
  // Having a decoded frame is the only thing that changes between the two calls, and it turns the
  // tolerated 0 x 0 target into an error.
  zero.item.BmpInput = Filled(40, 30, 0);
  EXPECT_THROW(ComputeTargetSize(*zero.worker, zero.item), std::runtime_error);
  EXPECT_TRUE(zero.Logged("Output size 0x0"));
}

// The divisions truncate towards zero, so -99 gives -49 and -49 gives -24. The source therefore
// covers columns 49 to 149 and rows 24 to 74 of the output, and the rest must be pad colour.
TEST(TargetSize, CropBeyondASmallerSourceIsPaddedNeverReadOutside) {
  TItemRig rig;
  rig.Profile().Mode = RM_Crop;
  rig.Profile().PadColor = 0x00FF0000;
  rig.item.BmpInput = Filled(101, 51, 0x000000FF);
  rig.item.BmpInput->AlphaChannel();  // with an alpha plane as well
  // The target is set by hand, without ComputeTargetSize, so that it is larger than the 101 x 51
  // source on both axes.
  rig.item.TargetWidth = 200;
  rig.item.TargetHeight = 100;
  ResizeFrame(*rig.worker, rig.item);
  raster::TPxBitmap& out = *rig.item.BmpOutput;
  ASSERT_EQ(out.Width(), 200);
  ASSERT_EQ(out.Height(), 100);
  // Left edge (101 - 200) div 2 = -49, top (51 - 100) div 2 = -24.
  EXPECT_EQ(At(out, 0, 0), 0x00FF0000u);
  // These four points straddle two opposite corners: the last padded pixel, the marker at the
  // source's (0, 0), the source's last pixel, and the first padded pixel after it.
  EXPECT_EQ(At(out, 48, 23), 0x00FF0000u);
  EXPECT_EQ(At(out, 49, 24), 0x00010203u);
  EXPECT_EQ(At(out, 149, 74), 0x000000FFu);
  EXPECT_EQ(At(out, 150, 75), 0x00FF0000u);
  // Padding has to be transparent in the alpha plane while the picture's own area stays opaque;
  // otherwise the two planes would no longer match.
  EXPECT_EQ(out.AlphaChannel()->GetScanline(0)[0], 0);
  EXPECT_EQ(out.AlphaChannel()->GetScanline(24)[49], 255);
}

// The box needs 160 / 400 = 0.4 across and 120 / 200 = 0.6 down. The larger factor is used, so the
// reduced picture of 240 x 120 still covers the box and only its width is cut.
TEST(TargetSize, ReduceBeforeCropScalesToTheShortSideThenCutsTheMiddle) {
  TItemRig rig;
  rig.Profile().Mode = RM_Crop;
  rig.Profile().ReduceBeforeCrop = true;
  rig.Profile().Width = 160;
  rig.Profile().Height = 120;
  rig.run->ResampleFilter = raster::rfNone;
  rig.Header(400, 200);
  // Columns numbered by their tenth: column x of the 0.6-times reduced source holds (x / 0.6) / 10.
  rig.item.BmpInput = std::make_unique<raster::TPxBitmap>(400, 200, raster::px24RGB);
  // The highest value is 399 / 10 = 39, so each number fits in a byte, and all three channels hold
  // the same one.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) std::memset(rig.item.BmpInput->GetScanline(y) + 3 * x, x / 10, 3);
  ComputeTargetSize(*rig.worker, rig.item);
  ASSERT_EQ(rig.item.TargetWidth, 160);
  ASSERT_EQ(rig.item.TargetHeight, 120);
  ResizeFrame(*rig.worker, rig.item);
  // Reduced to the box's height (240 x 120) beside the picture, which stays as it was decoded.
  EXPECT_EQ(rig.item.BmpInput->Width(), 400);
  EXPECT_EQ(rig.item.BmpInput->Height(), 200);
  ASSERT_EQ(rig.item.BmpOutput->Width(), 160);
  ASSERT_EQ(rig.item.BmpOutput->Height(), 120);
  // The cut starts at (240 - 160) div 2 = 40 of the reduced source (column 67 of the
  // original) and ends at 199 (column 332).
  EXPECT_EQ(rig.item.BmpOutput->GetScanline(60)[0], 6);
  EXPECT_EQ(rig.item.BmpOutput->GetScanline(60)[3 * 159], 33);
}

// The plain mean of 0 and 255 is 127.5, hence 128. Half the light, encoded again with a gamma of
// 2.2, is 255 * 0.5^(1 / 2.2), about 186. The tolerance of 3 also admits the sRGB curve's 188.
TEST(TargetSize, FixGammaAveragesInLinearLight) {
  for (const auto& [gamma, expected] : {std::pair{false, 128}, std::pair{true, 186}}) {
    TItemRig rig;
    rig.Profile().Mode = RM_Stretch;
    rig.Profile().FixGamma = gamma;
    rig.run->ResampleFilter = raster::rfLinear;
    // Black and white columns, halved: the mean of the light, not of the stored values, when fixed.
    rig.item.BmpInput = std::make_unique<raster::TPxBitmap>(64, 8, raster::px24RGB);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x) std::memset(rig.item.BmpInput->GetScanline(y) + 3 * x, x % 2 ? 255 : 0, 3);
    rig.item.TargetWidth = 32;
    rig.item.TargetHeight = 8;
    ResizeFrame(*rig.worker, rig.item);
    // A pixel from the middle of the 32 x 8 result is read, where the filter has black and white
    // neighbours on both sides and no picture edge shifts the mean.
    const int value = rig.item.BmpOutput->GetScanline(4)[3 * 16];
    EXPECT_NEAR(value, expected, 3) << gamma;
  }
}

TEST(TargetSize, ParkedPreviewSourceIsAFileOfItsOwnAndComesBack) {
  testsupport::ScratchDir tmp;
  // The temporary folder is redirected to the scratch folder, so the numbered names start free
  // there and the test can occupy the first one.
  ASSERT_EQ(::setenv("TMPDIR", tmp.Path().c_str(), 1), 0);
  // Someone placed a link under the first name: it is neither followed nor replaced.
  const std::string victim = tmp.File("victim");
  { std::ofstream(victim) << "keep"; }
  ASSERT_EQ(::symlink(victim.c_str(), tmp.File("TNW_TMP000.BMP").c_str()), 0);

  TItemRig rig;
  rig.run->Settings.PreviewOnly = true;
  // A row of 4001 pixels takes 12003 bytes, which a BMP file pads to 12004. Reading back the last
  // pixel of the last row shows that the padding is handled both when writing and when reading.
  rig.item.BmpInput = Filled(4001, 3, 0x00336699);
  ParkPreviewInput(*rig.worker, rig.item);
  // Parking gives up the pixels but leaves an empty bitmap object, so BmpInput can still be
  // dereferenced until the restore fills it again.
  EXPECT_TRUE(rig.item.BmpInput->IsEmpty());
  EXPECT_TRUE(fs::exists(tmp.File("TNW_TMP001.BMP")));
  struct stat st {};
  ASSERT_EQ(::stat(tmp.File("TNW_TMP001.BMP").c_str(), &st), 0);
  // No permission bit for group or others may be set, because the parked file holds the user's
  // picture in a folder that others may share.
  EXPECT_EQ(st.st_mode & 077, 0u);
  RestoreParkedInput(*rig.worker, rig.item);
  ASSERT_EQ(rig.item.BmpInput->Width(), 4001);
  EXPECT_EQ(At(*rig.item.BmpInput, 0, 0), 0x00010203u);
  EXPECT_EQ(At(*rig.item.BmpInput, 4000, 2), 0x00336699u);
  EXPECT_FALSE(fs::exists(tmp.File("TNW_TMP001.BMP")));
  std::string text;
  std::getline(std::ifstream(victim), text);
  EXPECT_EQ(text, "keep");
  ::unsetenv("TMPDIR");
}

// Per cent margins count in hundredths, so 500 is 5 per cent: 40 of the 800 columns and 30 of the
// 600 rows on each side, giving 880 x 660. Negative margins count as 0, so the last case grows
// only by its 3 pixels on the right.
TEST(Effects, BorderMarginsInPixelsAndHundredthsOfAPerCentClampedToTheLimits) {
  struct TCase {
    E_ResUnit unit;
    int32_t l, t, r, b;
    int32_t w, h, x, y;  // the result's size and where the picture went
  } cases[] = {
      {RU_Pixel, 10, 20, 10, 20, 820, 640, 10, 20},
      {RU_Percent, 500, 500, 500, 500, 880, 660, 40, 30},
      {RU_Pixel, -5, -7, 3, -1, 803, 600, 0, 0},
  };
  for (const TCase& c : cases) {
    auto bitmap = Filled(800, 600, 0x00808080);
    TBorderInfo info;
    info.SetBorder(c.unit, c.l, c.t, c.r, c.b, 0x0000FF00);
    AddBorder(bitmap, info);
    ASSERT_EQ(bitmap->Width(), c.w) << c.l;
    ASSERT_EQ(bitmap->Height(), c.h) << c.l;
    EXPECT_EQ(At(*bitmap, c.x, c.y), 0x00010203u) << c.l;
    // With a left margin of 0 the corner belongs to the picture itself, so the border colour can
    // be looked for only in the other cases.
    if (c.x > 0) {
      EXPECT_EQ(At(*bitmap, 0, 0), 0x0000FF00u);
    }
  }
  auto bitmap = Filled(80, 60, 0);
  TBorderInfo huge;
  // Two margins of the largest 32-bit value do not fit in 32 bits when added to the width. The
  // call has to throw before it replaces the bitmap, which keeps its width of 80.
  huge.SetBorder(RU_Pixel, std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 0, 0);
  EXPECT_THROW(AddBorder(bitmap, huge), std::runtime_error);
  EXPECT_EQ(bitmap->Width(), 80);
}

TEST(Effects, AnglesAreClampedAndFlipBothIsAHalfTurn) {
  TVorpexProfile p;
  for (const auto& [in, out] : {std::pair{250.0, 180.0}, {-400.0, -180.0}, {45.5, 45.5}}) {
    p.RotateAngle = in;
    ClampRotateAngle(p);
    EXPECT_EQ(p.RotateAngle, out);
  }

  TItemRig flipped, turned;
  flipped.Profile().FlipImage = Flip_Both;
  turned.Profile().RotateAngle = 180;
  for (TItemRig* rig : {&flipped, &turned}) {
    rig->item.BmpOutput = Filled(7, 5, 0x00204060);
    // A second odd pixel, at (2, 4), together with the odd sizes 7 and 5, makes a shift by one row
    // or column show up in the comparison.
    rig->item.BmpOutput->GetScanline(4)[3 * 2] = 200;
    ASSERT_TRUE(ApplyRotation(*rig->worker, rig->item));
  }
  raster::TPxBitmap& a = *flipped.item.BmpOutput;
  raster::TPxBitmap& b = *turned.item.BmpOutput;
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) EXPECT_EQ(At(a, x, y), At(b, x, y)) << x << "," << y;
  // Under a half turn (x, y) goes to (6 - x, 4 - y), so the marker from (0, 0) lands here. This
  // also rules out that both pictures were merely left unturned.
  EXPECT_EQ(At(a, 6, 4), 0x00010203u);

  TItemRig quarter;
  quarter.Profile().RotateAngle = 90;
  quarter.item.BmpOutput = Filled(800, 600, 0);
  ASSERT_TRUE(ApplyRotation(*quarter.worker, quarter.item));
  EXPECT_EQ(quarter.item.BmpOutput->Width(), 600);
  EXPECT_EQ(quarter.item.BmpOutput->Height(), 800);
  // Counter-clockwise: the top-left corner goes to the bottom-left.
  EXPECT_EQ(At(*quarter.item.BmpOutput, 0, 799), 0x00010203u);
}

// ---- JPEG metadata segments

std::string XmpPacket(const std::string& attributes, const std::string& body) {
  // The attributes go into the rdf:Description tag and the body goes before the title. The title
  // "Dusk" is in each packet, so reading it back tells whether the packet survived.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " +
         attributes + ">\n" + body +
         "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Dusk</rdf:li></rdf:Alt></dc:title>\n"
         "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The payload sizes of the segments before the scan.
std::vector<size_t> SegmentSizes(const std::vector<uint8_t>& jpeg) {
  std::vector<size_t> sizes;
  // Starts behind the two-byte start marker and stops at the scan (0xDA), after which the bytes
  // are no longer a plain chain of segments. The length is big-endian and counts its own two
  // bytes: 00 10 means 16, a payload of 14, and the next marker 18 bytes further on.
  for (size_t pos = 2; pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA;) {
    const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    sizes.push_back(length - 2);
    pos += 2 + length;
  }
  return sizes;
}

class JpegMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!enginetest::HaveTools()) TW_SKIP_MISSING("exiftool missing");
  }
  // Encodes a small picture with the item's metadata and writes it; the file's path.
  std::string Encode(TItemRig& rig) {
    raster::TPxMemoryStream stream;
    auto bitmap = Filled(64, 48, 0x00406080);
    EXPECT_TRUE(SaveJpegToStream(*rig.worker, *bitmap, rig.item, 85, stream));
    // A segment's length field holds at most 65535 and includes its own two bytes, which leaves
    // 65533 for the payload.
    for (size_t size : SegmentSizes(stream.Bytes())) EXPECT_LE(size, 65533u);
    const std::string path = dir.File("out.jpg");
    // The unnamed stream is closed at the end of the statement, so the whole file is on disk
    // before exiftool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.Bytes().data()), std::streamsize(stream.Size()));
    return path;
  }
  static std::string Validate(const std::string& path) {
    // With -s3 only bare values are printed, and error output is merged in. A file without
    // complaints therefore gives exactly "OK" and a line break, and a warning makes the comparison
    // fail.
    const auto out = imtest::CommandOutput("/usr/bin/exiftool -validate -warning -error -a -s3 " + Quote(path) + " 2>&1");
    return std::string(out.begin(), out.end());
  }
  static std::string Quote(const std::string& p) { return enginetest::Quote(p); }
  testsupport::ScratchDir dir;
};

// The 70000 characters sit in one crs attribute, so dropping the camera raw data is enough to fit
// the packet into a segment. The title must survive, and no warning is due.
TEST_F(JpegMetadata, AnXmpPacketOfSeventyThousandCharactersLosesItsCameraRawDataQuietly) {
  TItemRig rig;
  rig.item.Exif.SetXmpPacket(XmpPacket("crs:RawFileName=\"" + std::string(70000, 'r') + "\"", ""));
  const std::string path = Encode(rig);
  EXPECT_EQ(enginetest::ExifToolValue("XMP-dc:Title", path), "Dusk");
  EXPECT_EQ(enginetest::ExifToolValue("XMP-crs:RawFileName", path), "");
  EXPECT_FALSE(rig.Logged("XMP packet too large"));
  EXPECT_EQ(Validate(path), "OK\n");
}

TEST_F(JpegMetadata, APacketThatCannotShrinkIsLeftOutWithAWarning) {
  TItemRig rig;
  // Multi-byte characters: 40,000 of them are 120,000 bytes, too large for one segment.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "\xE2\x82\xAC";
  // The text is in dc:source, outside the camera raw data, so removing that data would not help
  // and the whole packet goes, including its title.
  rig.item.Exif.SetXmpPacket(XmpPacket("", "   <dc:source>" + text + "</dc:source>\n"));
  const std::string path = Encode(rig);
  EXPECT_TRUE(rig.Logged("XMP packet too large (removed)"));
  EXPECT_EQ(enginetest::ExifToolValue("XMP-dc:Title", path), "");
}

TEST_F(JpegMetadata, AnExifBlockTooLargeForItsSegmentNeverMakesAnOversizedSegment) {
  TItemRig rig;
  ASSERT_TRUE(rig.item.Exif.SetTagText(platform::etArtist, "Ada"));
  ASSERT_TRUE(rig.item.Exif.SetTagText(platform::etImageDescription, std::string(70000, 'd')));
  rig.item.Exif.SetResolution(72, 72);
  ASSERT_TRUE(rig.item.Exif.SetTagInteger(531, 1));  // YCbCrPositioning, which a JPEG's Exif must have
  // The small XMP packet must arrive intact even though the Exif block beside it is too large.
  rig.item.Exif.SetXmpPacket(XmpPacket("", ""));
  const std::string path = Encode(rig);  // checks every segment's size
  // The description may come back shortened or missing; either satisfies this check, as long as
  // the full 70000 characters are not there.
  EXPECT_LT(enginetest::ExifToolValue("ImageDescription", path).size(), 65533u);
  EXPECT_EQ(enginetest::ExifToolValue("XMP-dc:Title", path), "Dusk");
  EXPECT_EQ(Validate(path), "OK\n");
}

// The rig's default settings already count as poor quality, as the BadQuality flag shows. A
// preview sets that flag but asks nothing.
TEST(Encoding, PoorQualityIsOnlyNotedInPreviewAndAskedOncePerRun) {
  TItemRig preview;
  preview.run->Settings.PreviewOnly = true;
  EXPECT_TRUE(CheckQuality(*preview.worker, preview.item));
  EXPECT_TRUE(preview.worker->BadQuality);
  EXPECT_TRUE(preview.host.Questions().empty());

  TItemRig shown;
  // This is the state a run is in once the warning has been given, so the item goes on without a
  // question and is not cancelled.
  shown.run->BadQualityWarningShown = true;
  EXPECT_TRUE(CheckQuality(*shown.worker, shown.item));
  EXPECT_TRUE(shown.host.Questions().empty());
  EXPECT_FALSE(shown.item.Cancelled());
}

TEST(Encoding, OneBitBmpOutputsOfColourSourcesAreThresholded) {
  TItemRig rig;
  rig.Profile().PixelFormat = PF_1bit;
  auto bitmap = Filled(32, 24, 0x00F0F0F0);
  // Filling rows 0 to 11 also overwrites the odd pixel at (0, 0). With row 12 at 128 and the
  // remaining rows at 240, the picture has exactly three colours.
  for (int y = 0; y < 12; ++y) std::memset(bitmap->GetScanline(y), 10, 3 * 32);
  std::memset(bitmap->GetScanline(12), 128, 3 * 32);  // a third colour: two would be kept as they are
  bitmap->AlphaChannel();
  raster::TPxMemoryStream stream;
  try {
    BmpToStream(*rig.worker, *bitmap, FM_Bitmap, rig.item, stream);
  } catch (const std::exception& e) {
    // A build without the BMP writer still prepares the picture.
    EXPECT_FALSE(enginetest::StepNotBuiltIn(e.what()).empty()) << e.what();
  }
  // The conversion works on the caller's bitmap before the writer runs, so these checks hold even
  // when the writer has thrown. The item's parameters must follow the new format as well.
  EXPECT_EQ(bitmap->PixelFormat(), raster::px1g);
  EXPECT_FALSE(bitmap->HasAlphaChannel());
  EXPECT_EQ(rig.item.Io->Params().BitsPerSample(), 1);
  EXPECT_EQ(rig.item.Io->Params().SamplesPerPixel(), 1);
}

// The calls build on each other: first the format follows the source, then SaveAsJpg overrides
// that and takes over the source's .jps extension, and finally a format set in the profile wins
// although SaveAsJpg is still on.
TEST(Encoding, FormatsAndExtensions) {
  TItemRig rig;
  rig.item.OutputFilename = "/out/a.png";
  rig.item.SrcFormat = sfPNG;
  EXPECT_EQ(GetOutputFormat(*rig.worker, rig.item), FM_Png);
  EXPECT_EQ(rig.item.OutputFilename, "/out/a.png");
  rig.item.SaveAsJpg = true;
  rig.item.SrcFileExt = ".jps";
  EXPECT_EQ(GetOutputFormat(*rig.worker, rig.item), FM_Jpeg);
  EXPECT_EQ(rig.item.OutputFilename, "/out/a.jps");
  rig.Profile().Format = FM_WebP;
  EXPECT_EQ(GetOutputFormat(*rig.worker, rig.item), FM_WebP);
  EXPECT_EQ(rig.item.OutputFilename, "/out/a.webp");
  // The value 77 is cast past the named formats to show that an unknown one throws and does not
  // fall back to some default.
  rig.Profile().Format = E_PicFormat(77);
  EXPECT_THROW(GetOutputFormat(*rig.worker, rig.item), std::runtime_error);
}

TEST(Encoding, EveryFormatGivesBytesOrAnErrorNamingIt) {
  const struct {
    E_PicFormat format;
    const char* name;
  } formats[] = {{FM_Bitmap, "BMP"}, {FM_Jpeg, "JPEG"}, {FM_Gif, "GIF"},     {FM_Png, "PNG"},   {FM_Tiff, "TIFF"},
                 {FM_Jpeg2000, "JPEG 2000"}, {FM_Pdf, "PDF"}, {FM_Photoshop, "PSD"}, {FM_Pcx, "PCX"},
                 {FM_Targa, "Targa"}, {FM_WebP, "WebP"}};
  // Each format gets a fresh rig and stream, so nothing left by one writer can affect the next. An
  // exception passes only if its text names the format and StepNotBuiltIn recognises it; other
  // failures still fail the test.
  for (const auto& f : formats) {
    TItemRig rig;
    auto bitmap = Filled(32, 24, 0x00406080);
    raster::TPxMemoryStream stream;
    try {
      EXPECT_TRUE(BmpToStream(*rig.worker, *bitmap, f.format, rig.item, stream)) << f.name;
      EXPECT_GT(stream.Size(), 0) << f.name;
    } catch (const std::exception& e) {
      // Only a step this build still lacks may fail (see kStepsNotBuilt).
      EXPECT_NE(std::string(e.what()).find(f.name), std::string::npos) << e.what();
      EXPECT_FALSE(enginetest::StepNotBuiltIn(e.what()).empty()) << f.name << ": " << e.what();
    }
  }
}

}  // namespace
