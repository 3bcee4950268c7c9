// HD Photo through the JPEG XR library: files JxrEncApp makes decode to the pixels JxrDecApp
// gives (colour, grey, with alpha, lossy, 16-bit samples by their high bytes), the header read gives size, resolution and samples,
// detection by content and by extension, files the program writes decode as JxrDecApp reads
// them, the system writer's own encoder settings show in the coded header, and damaged or
// hostile files fail alone.
#include "imageio/drivers/PxHDPhoto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/system/PxWICWriter.h"
#include "platform/IsolatedRun.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

using namespace imageio;

namespace {

namespace fs = std::filesystem;

constexpr const char* kEncoder = "/usr/bin/JxrEncApp";
constexpr const char* kDecoder = "/usr/bin/JxrDecApp";

class PxHDPhoto : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    if (!fs::exists(kEncoder) || !fs::exists(kDecoder)) TW_SKIP_MISSING("JxrEncApp/JxrDecApp (libjxr-tools)");
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick");
    ImageIOModuleTest::SetUp();
  }
  void TearDown() override {
    raster::SetPxDecodeLimits(fSavedLimits);
    platform::SetDecoderIsolation(true);
    ImageIOModuleTest::TearDown();
  }
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  // A TIFF ImageMagick draws (convert arguments), made into HD Photo by JxrEncApp.
  std::string Encode(const std::string& name, const std::string& draw, int format, const std::string& options = "") {
    const std::string tif = fDir.File(name + ".tif"), out = fDir.File(name);
    EXPECT_TRUE(imtest::Convert(draw + " '" + tif + "'")) << draw;
    EXPECT_TRUE(Run(std::string(kEncoder) + " -i '" + tif + "' -o '" + out + "' -c " + std::to_string(format) +
                    " " + options));
    return out;
  }
  // Encode's file loaded through Io (attached to the raster the caller checks).
  std::string EncodeAndLoad(TImageIO& Io, const std::string& name, const std::string& draw, int format,
                            const std::string& options, bool native) {
    const std::string file = Encode(name, draw, format, options);
    Io.SetNativePixelFormat(native);
    Io.LoadFromFile(file);
    EXPECT_FALSE(Io.Aborting());
    return file;
  }
  // JxrDecApp's pixels of the file as RGBA bytes (through a TIFF ImageMagick reads).
  // Samples of 16 bits are compared by their high bytes.
  std::vector<uint8_t> Reference(const std::string& file, int depth = 8) {
    const std::string tif = file + ".decoded.tif";
    EXPECT_TRUE(Run(std::string(kDecoder) + " -i '" + file + "' -o '" + tif + "'"));
    return imtest::DecodeRGBA(tif, depth);
  }
  // Our raster as RGBA bytes (grey spread to the three colours, no alpha plane as opaque).
  static std::vector<uint8_t> Rgba(raster::TPxBitmap& bitmap) {
    std::vector<uint8_t> out;
    raster::TPxBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) {
        const uint8_t* p = bitmap.GetScanline(y);
        if (bitmap.PixelFormat() == raster::px8g)
          out.insert(out.end(), {p[x], p[x], p[x]});
        else
          out.insert(out.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
        out.push_back(alpha ? alpha->GetScanline(y)[x] : 255);
      }
    return out;
  }

  testsupport::ScratchDir fDir;
  raster::TPxDecodeLimits fSavedLimits = raster::PxDecodeLimits();
};

TEST_F(PxHDPhoto, FilesOfTheReferenceEncoderDecodeToTheReferenceDecodersPixels) {
  const struct {
    const char* name;
    const char* draw;
    int format;
    const char* options;
    bool native;
    raster::TPxPixelFormat expected;
    bool alpha;
    int depth = 8;
  } cases[] = {
      {"rgb.wdp", "-size 37x21 gradient:orange-navy -depth 8 -type TrueColor", 9, "", false, raster::px24RGB, false},
      {"lossy.jxr", "-size 64x40 plasma:fractal -seed 4 -depth 8 -type TrueColor", 9, "-q 0.6", false, raster::px24RGB,
       false},
      {"grey.hdp", "-size 30x17 gradient:white-black -depth 8 -type Grayscale", 2, "", true, raster::px8g, false},
      {"grey-as-rgb.jxr", "-size 30x17 gradient:white-black -depth 8 -type Grayscale", 2, "", false, raster::px24RGB,
       false},
      {"alpha.wdp",
       "-size 33x19 gradient:red-blue \\( -size 33x19 gradient:white-black \\) -alpha off -compose copy_opacity "
       "-composite -depth 8 -define tiff:alpha=unassociated",
       22, "-a 2", false, raster::px24RGB, true},
      {"interleaved-alpha.wdp",
       "-size 33x19 gradient:red-blue \\( -size 33x19 gradient:white-black \\) -alpha off -compose copy_opacity "
       "-composite -depth 8 -define tiff:alpha=unassociated",
       22, "-a 3", false, raster::px24RGB, true},
      {"deep.wdp", "-size 23x11 gradient:red-navy -depth 16 -type TrueColor", 10, "", false, raster::px24RGB, false,
       16},
      {"deep-grey.jxr", "-size 23x11 gradient:white-gray20 -depth 16 -type Grayscale", 3, "", false, raster::px24RGB,
       false, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raster::TPxBitmap bitmap;
    TImageIO io(&bitmap);
    const std::string file = EncodeAndLoad(io, c.name, c.draw, c.format, c.options, c.native);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(bitmap.PixelFormat(), c.expected);
    EXPECT_EQ(bitmap.HasAlphaChannel(), c.alpha);
    EXPECT_EQ(io.Params().FileType(), pxftHDP);
    EXPECT_EQ(Rgba(bitmap), Reference(file, c.depth));
  }
}

// In the native layout 16-bit grey and 48-bit colour keep every bit of their samples, and black
// and white (whichever value the file calls white) stays black and white in both layouts.
TEST_F(PxHDPhoto, DeepAndBlackAndWhitePixelsAreReadAtTheirDepth) {
  // JxrEncApp reads black and white from one uncompressed strip whose zero is black.
#define TW_BILEVEL_TIFF                                                                                      \
  "-size 21x9 pattern:checkerboard -type bilevel -depth 1 -compress none -define tiff:photometric=min-is-black " \
  "-define tiff:rows-per-strip=9"
  const struct {
    const char* name;
    const char* draw;
    int format;
    const char* options;
    bool native;
    raster::TPxPixelFormat expected;
    const char* map;  // ImageMagick's raw layout of the reference
    int depth;
    int32_t bits, samples;
  } cases[] = {
      {"grey16.jxr", "-size 23x11 gradient:white-gray20 -depth 16 -type Grayscale", 3, "", true, raster::px16g, "gray",
       16, 16, 1},
      {"rgb48.wdp", "-size 23x11 gradient:red-navy -depth 16 -type TrueColor", 10, "", true, raster::px48RGB, "rgb", 16,
       16, 3},
      {"bw.jxr", TW_BILEVEL_TIFF, 1, "", true, raster::px1g, "gray", 8, 1, 1},
      {"bw-as-rgb.jxr", TW_BILEVEL_TIFF, 1, "", false, raster::px1g, "gray", 8, 1, 1},
      {"bw-zero-white.jxr", TW_BILEVEL_TIFF, 1, "-b 1", true, raster::px1g, "gray", 8, 1, 1},
  };
#undef TW_BILEVEL_TIFF
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raster::TPxBitmap bitmap;
    TImageIO io(&bitmap);
    const std::string file = EncodeAndLoad(io, c.name, c.draw, c.format, c.options, c.native);
    ASSERT_FALSE(io.Aborting());
    ASSERT_EQ(bitmap.PixelFormat(), c.expected);
    EXPECT_EQ(io.Params().BitsPerSample(), c.bits);
    EXPECT_EQ(io.Params().SamplesPerPixel(), c.samples);
    // JxrDecApp's samples, least significant byte first.
    const std::string tif = file + ".decoded.tif";
    ASSERT_TRUE(Run(std::string(kDecoder) + " -i '" + file + "' -o '" + tif + "'"));
    const std::vector<uint8_t> expected = imtest::CommandOutput("convert '" + tif + "' -endian LSB -depth " +
                                                                std::to_string(c.depth) + " " + c.map + ":-");
    std::vector<uint8_t> ours;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      if (c.expected == raster::px1g) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) ours.push_back((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
      } else {
        ours.insert(ours.end(), row, row + int64_t(bitmap.Width()) * raster::PxBitCount(c.expected) / 8);
      }
    }
    EXPECT_EQ(ours, expected);
  }
}

TEST_F(PxHDPhoto, TheHeaderReadGivesSizeResolutionAndSamplesAndContentNamesTheFormat) {
  const std::string file = Encode(
      "header.wdp", "-size 41x23 xc:teal -units PixelsPerInch -density 150x72 -depth 8 -type TrueColor", 9);
  TImageIO io;
  ParamsFromFile(io, file);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().Width(), 41);
  EXPECT_EQ(io.Params().Height(), 23);
  EXPECT_EQ(io.Params().OriginalWidth(), 41);
  EXPECT_EQ(io.Params().DpiX(), 150);
  EXPECT_EQ(io.Params().DpiY(), 72);
  EXPECT_EQ(io.Params().SamplesPerPixel(), 3);
  EXPECT_EQ(io.Params().BitsPerSample(), 8);
  EXPECT_TRUE(io.PxBitmap()->IsEmpty());  // nothing decoded
  // The content decides under any name; the three extensions belong to the format.
  const std::string renamed = fDir.File("photo.bin");
  fs::copy_file(file, renamed);
  EXPECT_EQ(DetectFileFormat(renamed, false), pxftHDP);
  for (const char* extension : {".wdp", ".hdp", ".jxr", "JXR"}) {
    const TPxFileFormatInfo* entry = FileFormatByExtension(extension);
    ASSERT_NE(entry, nullptr) << extension;
    EXPECT_EQ(entry->FileType, pxftHDP);
  }
  // A TIFF is no HD Photo, though both start with "II".
  const std::string tiff = fDir.File("plain.tif");
  ASSERT_TRUE(imtest::Convert("-size 8x8 xc:red -compress none '" + tiff + "'"));
  EXPECT_EQ(DetectFileFormat(tiff, false), pxftTIFF);
}

// What the program writes (lossless) JxrDecApp reads back to the same pixels and resolution;
// a lower quality makes a smaller file that still decodes.
TEST_F(PxHDPhoto, ImagesTheProgramWritesDecodeWithTheReferenceDecoder) {
  raster::TPxBitmap colour(29, 13, raster::px24RGB), grey(29, 13, raster::px8g);
  for (int32_t y = 0; y < 13; ++y)
    for (int32_t x = 0; x < 29; ++x) {
      uint8_t* p = colour.GetScanline(y) + 3 * x;
      p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 19), p[2] = uint8_t(x * y);
      grey.GetScanline(y)[x] = uint8_t(x * 9 + y);
      colour.AlphaChannel()->GetScanline(y)[x] = uint8_t(255 - x * 7);
    }
  for (raster::TPxBitmap* bitmap : {&colour, &grey}) {
    const std::string file = fDir.File(bitmap == &colour ? "ours-colour.wdp" : "ours-grey.jxr");
    TImageIO io(bitmap);
    io.Params().SetHDP_Lossless(true);
    io.Params().SetDpiX(200);
    io.Params().SetDpiY(100);
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting()) << file;
    EXPECT_EQ(Rgba(*bitmap), Reference(file)) << file;
    TImageIO header;
    ParamsFromFile(header, file);
    EXPECT_EQ(header.Params().DpiX(), 200);
    EXPECT_EQ(header.Params().DpiY(), 100);
  }
  TImageIO lossy(&colour);
  lossy.Params().SetHDP_ImageQuality(0.3);
  raster::TPxMemoryStream small, exact;
  lossy.SaveToStream(small, pxftHDP);
  lossy.Params().SetHDP_ImageQuality(1.0);
  lossy.SaveToStream(exact, pxftHDP);
  ASSERT_FALSE(lossy.Aborting());
  EXPECT_LT(small.Size(), exact.Size());
  // The system writer's HD Photo container is the same encoder.
  raster::TPxMemoryStream written;
  TPxWICWriter writer;
  ASSERT_TRUE(writer.Open(written, pxftHDP));
  TImageParams options;
  options.SetHDP_Lossless(true);
  ASSERT_TRUE(writer.PutFrame(grey, &options)) << writer.LastError();
  raster::TPxBitmap back;
  TImageIO reader(&back);
  reader.SetNativePixelFormat(true);
  written.SetPosition(0);
  reader.LoadFromStream(written);
  ASSERT_FALSE(reader.Aborting());
  EXPECT_EQ(Rgba(back), Rgba(grey));
  EXPECT_EQ(HDPhotoQuantiser(0.9, true), 1);
  EXPECT_LT(HDPhotoQuantiser(0.9, false), HDPhotoQuantiser(0.3, false));
}

// The coded image's header facts, read bit by bit as the JPEG XR standard lays them out (the
// image header after its "WMPHOTO" signature, then the first plane's header).
struct TCodedHeader {
  bool Frequency = false;
  uint32_t Overlap = 0;
  uint32_t TileColumns = 0;
  uint32_t TileRows = 0;
  uint32_t ColourFormat = 0;  // 0 luma only, 1 4:2:0, 2 4:2:2, 3 4:4:4
};

std::optional<TCodedHeader> ReadCodedHeader(std::span<const uint8_t> bytes) {
  static constexpr std::string_view kSignature("WMPHOTO\0", 8);
  const auto at = std::search(bytes.begin(), bytes.end(), kSignature.begin(), kSignature.end());
  if (at == bytes.end()) return std::nullopt;
  uint64_t bit = uint64_t(at - bytes.begin() + 8) * 8;
  bool ok = true;
  auto take = [&](int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      if (bit / 8 >= bytes.size()) {
        ok = false;
        return 0u;
      }
      value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
  };
  TCodedHeader h;
  take(4 + 1 + 3);  // version, hard tiling, reserved
  const bool tiling = take(1) != 0;
  h.Frequency = take(1) != 0;
  take(3 + 1);  // spatial transform, index table
  h.Overlap = take(2);
  const bool shortHeader = take(1) != 0;
  take(1);  // long words
  const bool windowing = take(1) != 0;
  take(1 + 1 + 1 + 1 + 1 + 4 + 4);  // trimmed flexbits, reserved, colour order, alpha facts, output format
  take(shortHeader ? 32 : 64);       // width and height
  h.TileColumns = h.TileRows = 1;
  if (tiling) {
    h.TileColumns = take(12) + 1;
    h.TileRows = take(12) + 1;
  }
  take(int((h.TileColumns - 1 + h.TileRows - 1) * (shortHeader ? 8 : 16)));
  if (windowing) take(24);
  bit = (bit + 7) / 8 * 8;  // the plane header starts on a byte
  h.ColourFormat = take(3);
  if (!ok) return std::nullopt;
  return h;
}

// The system writer's own HD Photo settings reach the encoder: with UseCodecOptions its quality,
// overlap and colour sampling (lossless staying lossless), always its tile divisions and the
// bitstream order; without UseCodecOptions the first three are not used. Each file decodes with
// the reference decoder, the lossless ones to the source's pixels.
TEST_F(PxHDPhoto, TheSystemWritersOwnSettingsReachTheEncoder) {
  raster::TPxBitmap colour(72, 40, raster::px24RGB);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 72; ++x) {
      uint8_t* p = colour.GetScanline(y) + 3 * x;
      p[0] = uint8_t(x * 3), p[1] = uint8_t((x ^ y) * 5), p[2] = uint8_t(200 - y * 4);
    }
  struct TCase {
    const char* name;
    bool use, lossless, frequency;
    uint8_t quality, overlap, subsampling;
    uint16_t horizontalSlices, verticalSlices;
    TCodedHeader expected;
  };
  const TCase cases[] = {
      {"the defaults", false, true, true, 1, 1, 3, 0, 0, {true, 1, 1, 1, 3}},
      {"codec settings unused", false, true, true, 90, 0, 1, 0, 0, {true, 1, 1, 1, 3}},
      {"no overlap, 4:2:0", true, false, true, 30, 0, 1, 0, 0, {true, 0, 1, 1, 1}},
      {"two levels, 4:2:2", true, false, true, 30, 2, 2, 0, 0, {true, 2, 1, 1, 2}},
      {"luma only", true, false, true, 30, 1, 0, 0, 0, {true, 1, 1, 1, 0}},
      {"lossless wins", true, true, true, 90, 1, 1, 0, 0, {true, 1, 1, 1, 3}},
      {"quality 1 is lossless", true, false, true, 1, 0, 3, 0, 0, {true, 0, 1, 1, 3}},
      {"tiles, spatial order", false, true, false, 1, 1, 3, 2, 1, {false, 1, 2, 3, 3}},
      // A tile is never smaller than one 16-pixel block: 5 across, 3 down at most.
      {"tiles to the block", false, true, true, 1, 1, 3, 4095, 4095, {true, 1, 5, 3, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    raster::TPxMemoryStream written;
    TPxWICWriter writer;
    ASSERT_TRUE(writer.Open(written, pxftHDP));
    writer.UseCodecOptions = c.use;
    writer.Quality = c.quality;
    writer.Overlap = c.overlap;
    writer.Subsampling = c.subsampling;
    writer.HorizontalTileSlices = c.horizontalSlices;
    writer.VerticalTileSlices = c.verticalSlices;
    writer.FrequencyOrder = c.frequency;
    writer.Lossless = c.lossless;
    ASSERT_TRUE(writer.PutFrame(colour, nullptr)) << writer.LastError();
    const std::optional<TCodedHeader> header = ReadCodedHeader(written.Bytes());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->Frequency, c.expected.Frequency);
    EXPECT_EQ(header->Overlap, c.expected.Overlap);
    EXPECT_EQ(header->TileColumns, c.expected.TileColumns);
    EXPECT_EQ(header->TileRows, c.expected.TileRows);
    EXPECT_EQ(header->ColourFormat, c.expected.ColourFormat);
    const std::string file = fDir.File("options.wdp");
    testsupport::WriteFileBytes(file, written.Bytes());
    const std::vector<uint8_t> decoded = Reference(file);
    ASSERT_EQ(decoded.size(), size_t(72) * 40 * 4);
    if (c.lossless || (c.use && c.quality == 1 && c.subsampling == 3)) {
      EXPECT_EQ(decoded, Rgba(colour));
    } else if (c.expected.ColourFormat == 0) {
      size_t coloured = 0;
      for (size_t i = 0; i < decoded.size(); i += 4) coloured += decoded[i] != decoded[i + 1] || decoded[i] != decoded[i + 2];
      EXPECT_EQ(coloured, 0u);
    }
  }
  // A coarser quantiser makes a smaller file.
  std::vector<size_t> sizes;
  for (const uint8_t quality : {uint8_t(4), uint8_t(40), uint8_t(160)}) {
    raster::TPxMemoryStream written;
    TPxWICWriter writer;
    ASSERT_TRUE(writer.Open(written, pxftHDP));
    writer.UseCodecOptions = true;
    writer.Quality = quality;
    ASSERT_TRUE(writer.PutFrame(colour, nullptr)) << writer.LastError();
    sizes.push_back(size_t(written.Size()));
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
}

// Exif that exiftool writes into a container is read with the image; what the record holds is
// written into the containers the program makes (the Windows ratings too), where exiftool finds it, JxrDecApp still
// reads the same pixels, and the header read finds it again. The codec counts the frames.
TEST_F(PxHDPhoto, ExifGoesInAndOutOfTheContainerAndFramesAreCounted) {
  if (!fs::exists("/usr/bin/exiftool")) TW_SKIP_MISSING("exiftool");
  const std::string file = Encode("tagged.wdp", "-size 24x16 gradient:orange-navy -depth 8 -type TrueColor", 9);
  ASSERT_TRUE(Run("/usr/bin/exiftool -overwrite_original -Make=Fieldcam -Artist='A. Painter' "
                  "'-DateTimeOriginal=2021:05:06 07:08:09' -GPSLatitude=51.5 -GPSLatitudeRef=N '" + file + "'"));
  raster::TPxBitmap bitmap;
  TImageIO io(&bitmap);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().EXIF_Make(), "Fieldcam");
  EXPECT_EQ(io.Params().EXIF_Artist(), "A. Painter");
  EXPECT_EQ(io.Params().EXIF_DateTimeOriginal(), "2021:05:06 07:08:09");
  EXPECT_STREQ(io.Params().EXIF_GPSLatitudeRef().c_str(), "N");
  EXPECT_EQ(io.Params().EXIF_GPSLatitudeDegrees(), 51);
  EXPECT_EQ(io.Params().Width(), 24);  // the image's facts, not the directory's
  EXPECT_EQ(bitmap.Width(), 24);
  TImageIO header;
  ParamsFromFile(header, file);
  EXPECT_EQ(header.Params().EXIF_Make(), "Fieldcam");
  EXPECT_EQ(header.Params().Height(), 16);

  // Written by the program: the record's fields, colour and grey.
  raster::TPxBitmap grey(19, 9, raster::px8g);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 19; ++x) grey.GetScanline(y)[x] = uint8_t(x * 13 + y);
  for (raster::TPxBitmap* source : {&bitmap, &grey}) {
    const std::string out = fDir.File(source == &grey ? "written-grey.jxr" : "written.wdp");
    TImageIO writer(source);
    writer.Params().SetHDP_Lossless(true);
    writer.Params().SetEXIF_HasEXIFData(true);
    writer.Params().SetEXIF_Make("Tarnowell");
    writer.Params().SetEXIF_Model("Batch 7");
    writer.Params().SetEXIF_Copyright("Nobody");
    writer.Params().SetEXIF_DateTimeOriginal("2022:02:03 04:05:06");
    writer.Params().SetEXIF_XPRating(3);
    writer.Params().SetEXIF_XPRatingPercent(50);
    writer.SaveToFile(out);
    ASSERT_FALSE(writer.Aborting()) << out;
    const std::vector<uint8_t> tags = imtest::CommandOutput(
        "/usr/bin/exiftool -s -s -s -Make -Model -Copyright -DateTimeOriginal -Rating -RatingPercent '" + out + "'");
    EXPECT_EQ(std::string(tags.begin(), tags.end()), "Tarnowell\nBatch 7\nNobody\n2022:02:03 04:05:06\n3\n50\n") << out;
    EXPECT_EQ(Rgba(*source), Reference(out)) << out;
    TImageIO back;
    ParamsFromFile(back, out);
    EXPECT_EQ(back.Params().EXIF_Model(), "Batch 7");
    EXPECT_EQ(back.Params().EXIF_DateTimeOriginal(), "2022:02:03 04:05:06");
    EXPECT_EQ(back.Params().EXIF_XPRating(), 3);
    EXPECT_EQ(back.Params().EXIF_XPRatingPercent(), 50);
    raster::TPxWideFileStream stream(out, raster::TPxWideFileStream::fmOpenRead);
    EXPECT_EQ(CodecCountPages(pxftHDP, stream), 1) << out;  // 0 from a codec without a counter
    EXPECT_EQ(stream.Position(), 0);
  }
  // A record without Exif leaves the container as the encoder made it.
  raster::TPxMemoryStream plain;
  TImageIO bare(&grey);
  bare.SaveToStream(plain, pxftHDP);
  EXPECT_EQ(HDPhotoWithExif(plain.Bytes(), bare.Params()).size(), plain.Bytes().size());
}

// A file cut short, one whose coded bytes are garbled, a directory pointing outside the file and
// one beyond the decode limits fail their load without taking the program down (apart; the
// checks made before the library sees a byte also with isolation off).
TEST_F(PxHDPhoto, DamagedAndHostileFilesFailAlone) {
  const std::string file = Encode("good.wdp", "-size 48x32 plasma:fractal -seed 2 -depth 8 -type TrueColor", 9);
  const std::vector<uint8_t> good = testsupport::ReadFileBytes(file);
  std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> garbled = good;
  for (size_t i = HDPhotoImageEnd(good) / 2; i < garbled.size(); i += 3) garbled[i] ^= 0x5A;
  std::vector<uint8_t> outside = good;
  outside[4] = 0xF0, outside[5] = 0xFF, outside[6] = 0xFF, outside[7] = 0x7F;
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"cut short", cut}, {"garbled", garbled}, {"directory outside", outside}};
  for (bool isolated : {true, false}) {
    platform::SetDecoderIsolation(isolated);
    for (const auto& c : cases) {
      if (!isolated && &c.bytes == &garbled) continue;  // only what never reaches the library
      SCOPED_TRACE(std::string(c.name) + (isolated ? " apart" : " here"));
      raster::TPxBitmap bitmap;
      TImageIO io(&bitmap);
      raster::TPxMemStream stream(c.bytes);
      try {
        io.LoadFromStreamFormat(stream, pxftHDP);
        // Garbled coded data may still decode to some picture of the right size; anything else
        // must fail.
        if (&c.bytes != &garbled) {
          EXPECT_TRUE(io.Aborting());
        }
      } catch (const raster::EAbort& e) {
        EXPECT_TRUE(isolated) << e.what();  // a crash or hang of the library in the child
      }
      if (!io.Aborting() && !bitmap.IsEmpty()) {
        EXPECT_EQ(bitmap.Width(), 48);
      }
    }
  }
  raster::TPxDecodeLimits limits;
  limits.MaxSide = 40;
  raster::SetPxDecodeLimits(limits);
  raster::TPxBitmap bitmap;
  TImageIO io(&bitmap);
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(bitmap.IsEmpty());
}

}  // namespace
