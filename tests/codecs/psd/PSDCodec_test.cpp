// The Photoshop reader against ImageMagick's decode of the documents it
// writes, hand-made documents for the resources, layers and hostile sections,
// and the writer's documents read back by us, ImageMagick and exiftool.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codecs/psd/PSDCodec.h"
#include "raster/core/PxAbort.h"
#include "codecs/PackBits.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxLayer.h"
#include "raster/convert/PxConvert.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxLimits.h"
#include "tests/raster/CMYKFormulas.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// Numbers in these documents are stored high byte first. Bits above the low 16 are dropped, so a
// negative count or channel id cast to uint16_t keeps its two's complement form: -2 becomes FF FE.
void Put16(TBytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(TBytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
void Append(TBytes& b, const TBytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// The length in front counts the content alone, not its own four bytes, and no padding is added.
TBytes Section(const TBytes& content) {
  TBytes b;
  Put32(b, uint32_t(content.size()));
  Append(b, content);
  return b;
}

// A resource block with a Pascal name padded to even.
TBytes Resource(uint16_t id, const TBytes& data, const std::string& name = "") {
  TBytes b{'8', 'B', 'I', 'M'};
  Put16(b, id);
  // The length byte limits a name to 255 characters.
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  // The length byte counts towards the padding: an empty name takes 2 bytes, "x" takes 2 without a
  // pad, and a name of 12 characters takes 14.
  if ((name.size() + 1) & 1) b.push_back(0);
  Append(b, Section(data));
  // The pad byte is not part of the stored size, so a reader has to round odd sizes up itself to
  // find the next block.
  if (data.size() & 1) b.push_back(0);
  return b;
}

// Two equal halves, horizontal and vertical, of 8 bytes each. The value is 16.16 fixed point, so
// 300 is stored as 0x012C0000.
TBytes Resolution(uint32_t dpi) {
  TBytes d;
  for (int i = 0; i < 2; ++i) {
    Put32(d, dpi << 16);
    Put16(d, 1);
    Put16(d, 1);
  }
  return d;
}

// The defaults describe a 4 x 2 RGB document of 8 bits. Nothing ties Planes to these numbers, so a
// test sizes it itself: 4 * 2 * 3 = 24 bytes for the defaults.
struct TDoc {
  // Mode holds the number of the file format: 0 is bitmap, 1 grey, 2 indexed and 3 RGB.
  int32_t Width = 4, Height = 2, Channels = 3, Depth = 8, Mode = 3;
  TBytes ColourData, Resources, Layers;
  TBytes Planes;  // raw channel planes, one after the other
};

// Writes the parts in the fixed order of the format: a 26-byte header, the three sections with
// their lengths, the compression word and the planes. An empty section still writes its zero
// length.
TBytes Build(const TDoc& d) {
  TBytes b{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  // Channels, height, width, depth and mode follow in this order, with the height before the
  // width.
  Put16(b, uint32_t(d.Channels));
  Put32(b, uint32_t(d.Height));
  Put32(b, uint32_t(d.Width));
  Put16(b, uint32_t(d.Depth));
  Put16(b, uint32_t(d.Mode));
  Append(b, Section(d.ColourData));
  Append(b, Section(d.Resources));
  Append(b, Section(d.Layers));
  // Compression 0 means raw rows. With empty Planes this word is the end of the document, which
  // the PackBits test uses to replace it.
  Put16(b, 0);
  Append(b, d.Planes);
  return b;
}

// A layer section with one layer per rectangle, raw channel data of Fill.
struct TLayerDesc {
  // Bottom and Right are exclusive: 1, 2, 3, 4 is a rectangle of 2 x 2 pixels whose corner is at
  // column 2, row 1.
  int32_t Top, Left, Bottom, Right;
  // Ids 0, 1 and 2 are the colour channels and -1 is the transparency. The rows are raw bytes
  // without the compression word.
  std::vector<std::pair<int16_t, TBytes>> Channels;  // id and its rows
};
// The count is passed apart from the list so that a test can store a negative one or one that does
// not match the records.
TBytes LayerSection(const std::vector<TLayerDesc>& layers, int16_t count) {
  TBytes info;
  Put16(info, uint16_t(count));
  for (const TLayerDesc& l : layers) {
    for (int32_t v : {l.Top, l.Left, l.Bottom, l.Right}) Put32(info, uint32_t(v));
    Put16(info, uint32_t(l.Channels.size()));
    for (const auto& [id, rows] : l.Channels) {
      Put16(info, uint16_t(id));
      // The stored length includes the two-byte compression word written in front of the rows
      // further down.
      Put32(info, uint32_t(rows.size() + 2));
    }
    // Signature and blend mode, then opacity 255 and zeros for clipping, flags and filler.
    Append(info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    // Twelve bytes of extra data follow: an empty mask block, empty blending ranges, each just a
    // zero length, and the name "L" with its length byte, padded to four.
    Put32(info, 12);
    Put32(info, 0);
    Put32(info, 0);
    Append(info, {1, 'L', 0, 0});
  }
  // The pixel data comes after all the records, in the same order of layers and channels. A reader
  // finds it by adding up the lengths in the records, so both loops must run alike.
  for (const TLayerDesc& l : layers)
    for (const auto& [id, rows] : l.Channels) {
      Put16(info, 0);
      Append(info, rows);
    }
  // The layer info has a length of its own, and the zero after it is the empty global mask. Build
  // puts the length of the whole section in front.
  TBytes section = Section(info);
  Put32(section, 0);
  return section;
}

class PSDCodec : public ::testing::Test {
 protected:
  // Runs once for the suite, before its first test, so the image formats are set up when Load
  // opens a file.
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }

  // Loads through the image I/O object (the layer-alpha step included).
  std::vector<uint8_t> Load(const TBytes& bytes, bool* aborted = nullptr) {
    // Successive calls in a test overwrite the same file.
    const std::string path = fDir.File("in.psd");
    WriteFileBytes(path, bytes);
    imageio::TImageIO io;
    io.LoadFromFileAuto(path);
    if (aborted != nullptr) *aborted = io.Aborting();
    // An aborted load and an empty raster both give an empty vector, which differs from any
    // reference with pixels, so callers that compare need not look at the abort flag.
    if (io.Aborting() || io.PxBitmap()->IsEmpty()) return {};
    return giftest::RasterRGBA(*io.PxBitmap());
  }

  ScratchDir fDir;
};

// ---- ImageMagick's documents

TEST_F(PSDCodec, DocumentsImageMagickWritesDecodeAsImageMagickDecodesThem) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const std::string src = fDir.File("src.png");
  // The alpha follows the column, from 0 at the left towards opaque at the right, so a shifted or
  // inverted transparency shows in the comparison.
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-blue -depth 8 -alpha set -channel A -fx 'i/w' +channel " +
                              Quote(src)));
  struct TCase {
    const char* Options;
    // An index in brackets picks one image of the document: [0] is the merged one and [1] the
    // first layer.
    const char* Reference;  // what our decode must equal: ImageMagick's merged image, or its layer
    bool NoAlpha;
  };
  // ImageMagick's merged image of a transparent document is matted; its layer holds the pixels.
  const TCase cases[] = {
      {"", "[1]", false},
      {"-compress none", "[1]", false},
      {"-alpha off", "[0]", true},
      {"-alpha off -depth 16", "[0]", true},
      {"-alpha off -colorspace gray", "[0]", true},
      {"-alpha off -monochrome", "[0]", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string psd = fDir.File("x.psd");
    ASSERT_TRUE(imtest::Convert(Quote(src) + " " + c.Options + " " + Quote(psd)));
    // ImageMagick decodes the document it has just written, not src.png, so a change made by its
    // writer does not count against our reader.
    EXPECT_EQ(Load(ReadFileBytes(psd)), imtest::DecodeRGBA(psd + c.Reference));
  }
}

TEST_F(PSDCodec, CMYKAndPaletteDocumentsMatchTheirSource) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  // The object is not used again by name: it acts through its lifetime, so it has to be declared
  // before the loads.
  const rastertest::TCMYKFormulas formulas;  // ImageMagick reads profile-less CMYK by formula
  const std::string src = fDir.File("src.png"), psd = fDir.File("x.psd"), ours = fDir.File("ours.png");
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-blue -depth 8 " + Quote(src)));
  ASSERT_TRUE(imtest::Convert(Quote(src) + " -type palette " + Quote(psd)));
  // The gradient runs from top to bottom over 30 rows, so it has at most 30 colours. They fit a
  // palette without loss and the match can be exact.
  EXPECT_EQ(Load(ReadFileBytes(psd)), imtest::DecodeRGBA(src));
  ASSERT_TRUE(imtest::Convert(Quote(src) + " -colorspace CMYK " + Quote(psd)));
  const std::vector<uint8_t> rgba = Load(ReadFileBytes(psd));
  const std::vector<uint8_t> magick = imtest::DecodeRGBA(psd + "[0]");
  // The loop indexes both vectors by the size of the first, so unequal sizes must end the test
  // here.
  ASSERT_EQ(rgba.size(), magick.size());
  double squared = 0;
  for (size_t i = 0; i < rgba.size(); ++i) squared += (double(rgba[i]) - magick[i]) * (double(rgba[i]) - magick[i]);
  const double mse = squared / double(rgba.size());
  // A signal-to-noise ratio of at least 40 dB allows a mean squared error of about 6.5. The test
  // for 0 comes first because identical pixels would divide by zero.
  EXPECT_TRUE(mse == 0 || 10 * std::log10(255.0 * 255.0 / mse) >= 40) << mse;
}

// ---- hand-made documents

TEST_F(PSDCodec, AFourthChannelIsTransparency) {
  TDoc d;
  d.Channels = 4;
  d.Planes = TBytes(32, 200);
  // Eight pixels per plane put the fourth channel at bytes 24 to 31; the value 7 there tells it
  // from the colour planes, which hold 200.
  std::fill(d.Planes.begin() + 24, d.Planes.end(), 7);
  TDecoded out;
  Decode(codecs::DecodePSDStream, Build(d), out);
  ASSERT_FALSE(out.Aborted);
  // The mask is dereferenced in the next line, so a missing one has to stop the test.
  ASSERT_TRUE(out.Mask);
  EXPECT_EQ(out.Mask->GetPixel(3, 1), 7);
  EXPECT_EQ(Rgb(out.Bitmap, 3, 1), (std::array<uint8_t, 3>{200, 200, 200}));
}

// A bitmap-mode document's extra channel holds one bit per pixel like its image:
// a set bit (black) is transparent.
TEST_F(PSDCodec, ABitmapDocumentsTransparencyIsReadBitByBit) {
  TDoc d;
  d.Width = 10;
  d.Height = 2;
  d.Channels = 2;
  d.Depth = 1;
  d.Mode = 0;
  // Ten pixels take two bytes per row, so a plane is 4 bytes. In a second byte the top two bits
  // are pixels 8 and 9 and the rest is padding.
  d.Planes = {0xF0, 0x00, 0x00, 0x00,   // the image: the first four pixels of row 0 black
              0xA0, 0x40, 0x00, 0xC0};  // transparent: pixels 0, 2 and 9 of row 0, 8 and 9 of row 1
  TDecoded out;
  Decode(codecs::DecodePSDStream, Build(d), out);
  ASSERT_FALSE(out.Aborted);
  ASSERT_TRUE(out.Mask);
  const std::set<std::pair<int, int>> clear = {{0, 0}, {2, 0}, {9, 0}, {8, 1}, {9, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(out.Mask->GetPixel(x, y), clear.contains({x, y}) ? 0 : 255) << x << "," << y;
  EXPECT_EQ(out.Bitmap.Width(), 10);
}

TEST_F(PSDCodec, NamedResourcesDoNotHideTheOnesAfterThem) {
  TDoc d;
  d.Planes = TBytes(24, 9);
  // Twelve characters of name and three bytes of data both need a pad byte. A reader that misses
  // either looks for the next signature one byte off and loses the resolution.
  Append(d.Resources, Resource(1000, {1, 2, 3}, "Channel name"));
  Append(d.Resources, Resource(1005, Resolution(300), "x"));
  Append(d.Resources, Resource(1060, {'<', 'x', '/', '>'}));
  TDecoded out;
  // The last argument asks for the header alone: the resources are still read, but no raster is
  // made.
  Decode(codecs::DecodePSDStream, Build(d), out, false, true);
  ASSERT_FALSE(out.Aborted);
  EXPECT_EQ(out.Params.DpiX(), 300);
  EXPECT_EQ(out.Params.DpiY(), 300);
  EXPECT_EQ(out.Params.XMP_Info(), "<x/>");
  EXPECT_EQ(out.Params.Width(), 4);
  EXPECT_EQ(out.Params.SamplesPerPixel(), 3);
  EXPECT_TRUE(out.Bitmap.IsEmpty());
}

TEST_F(PSDCodec, ShortOrOversizedResourcesAreSkippedOrEndTheSection) {
  TDoc d;
  d.Planes = TBytes(24, 9);
  // Eight bytes stand where Resolution writes sixteen.
  Append(d.Resources, Resource(1005, TBytes(8, 0xFF)));  // shorter than its fixed part
  Append(d.Resources, Resource(1036, TBytes(10, 0)));
  TDecoded out;
  Decode(codecs::DecodePSDStream, Build(d), out);
  EXPECT_FALSE(out.Aborted);
  // 96 is the value left in the params when no resolution was taken from the document.
  EXPECT_EQ(out.Params.DpiX(), 96);
  TBytes bad = Resource(1005, Resolution(300));
  // Without a name the size stands in bytes 8 to 11 of the block, and this is its low byte: 16
  // becomes 127, with 16 bytes left.
  bad[11] = 0x7F;  // a size past the end of the section
  d.Resources = bad;
  TDecoded out2;
  Decode(codecs::DecodePSDStream, Build(d), out2);
  EXPECT_FALSE(out2.Aborted);
  EXPECT_EQ(out2.Params.DpiX(), 96);
  // The length of the whole section is still right, so the reader finds the image behind it
  // although the block inside was bad.
  EXPECT_EQ(Rgb(out2.Bitmap, 0, 0), (std::array<uint8_t, 3>{9, 9, 9}));
}

TEST_F(PSDCodec, TheTransparentIndexIsTransparentExactlyOnItsPixels) {
  TDoc d;
  d.Channels = 1;
  d.Mode = 2;
  d.ColourData = TBytes(768, 0);
  // The table holds 256 reds, then the greens, then the blues. Red equals the index and the others
  // stay 0, so the red byte of a decoded pixel tells which index it came from.
  for (int i = 0; i < 256; ++i) d.ColourData[size_t(i)] = uint8_t(i);
  d.Planes = {5, 1, 5, 2, 0, 5, 255, 4};
  TBytes index;
  Put16(index, 5);
  d.Resources = Resource(1047, index);
  const std::vector<uint8_t> rgba = Load(Build(d));
  ASSERT_EQ(rgba.size(), 32u);
  for (size_t i = 0; i < 8; ++i) {
    // Index 5 stands at pixels 0, 2 and 5. Its neighbours 4 and 255 stay opaque, so neither a near
    // match nor the last index counts as transparent.
    EXPECT_EQ(rgba[4 * i + 3], d.Planes[i] == 5 ? 0 : 255) << i;
    EXPECT_EQ(rgba[4 * i], d.Planes[i]) << i;
  }
}

TEST_F(PSDCodec, PackBitsMinus128IsANoOp) {
  TDoc d;
  d.Channels = 1;
  d.Mode = 1;
  // RLE: counts for two rows, then rows with a -128 byte in front.
  TBytes b = Build(d);
  // Takes off the raw compression word, the last thing Build wrote as Planes is empty, to make
  // room for compression 1 and the packed rows.
  b.erase(b.end() - 2, b.end());
  Put16(b, 1);
  // The byte count of each packed row comes first, for all rows, and includes the bytes that do
  // nothing.
  Put16(b, 4);
  Put16(b, 3);
  // 0xFD is -3 and repeats the next byte 1 + 3 = 4 times, a full row. The 0x80 bytes around it
  // must neither produce pixels nor take the next byte as data.
  Append(b, {0x80, 0xFD, 0x11, 0x80});
  Append(b, {0xFD, 0x22, 0x80});
  TDecoded out;
  // Keeps grey at one byte per pixel, so that index 3 in the scanline is the fourth pixel.
  out.Params.SetIsNativePixelFormat(true);
  Decode(codecs::DecodePSDStream, b, out);
  ASSERT_FALSE(out.Aborted);
  EXPECT_EQ(out.Bitmap.GetScanline(0)[3], 0x11);
  EXPECT_EQ(out.Bitmap.GetScanline(1)[0], 0x22);
}

TEST_F(PSDCodec, UnsupportedModeAndDepthCombinationsAbort) {
  // Eight bits in bitmap mode, sixteen in indexed mode and two in RGB.
  for (auto [depth, mode] : {std::pair{8, 0}, std::pair{16, 2}, std::pair{2, 3}}) {
    TDoc d;
    d.Depth = depth;
    d.Mode = mode;
    d.Channels = 1;
    // 64 bytes are more than any of the three would need for one channel of 4 x 2 pixels, so the
    // abort cannot come from missing data.
    d.Planes = TBytes(64, 0);
    TDecoded out;
    Decode(codecs::DecodePSDStream, Build(d), out);
    EXPECT_TRUE(out.Aborted) << depth << " " << mode;
  }
}

// ---- layers

TEST_F(PSDCodec, OneLayerPutsItsTransparencyAtItsOffset) {
  TDoc d;
  d.Width = 4;
  d.Height = 3;
  d.Planes = TBytes(36, 50);
  // The layer covers columns 2 and 3 of rows 1 and 2. Its colours 1, 2 and 3 differ from the 50 of
  // the merged image, so a mix-up of the two shows.
  d.Layers = LayerSection({{1, 2, 3, 4, {{-1, {10, 20, 30, 40}}, {0, TBytes(4, 1)}, {1, TBytes(4, 2)}, {2, TBytes(4, 3)}}}},
                          1);
  const std::vector<uint8_t> rgba = Load(Build(d));
  ASSERT_EQ(rgba.size(), 48u);
  // Row by row over the 4 x 3 document: the four alpha values land inside the rectangle, and
  // whatever the layer does not cover is transparent.
  const uint8_t expected[12] = {0, 0, 0, 0, 0, 0, 10, 20, 0, 0, 30, 40};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(rgba[4 * i + 3], expected[i]) << i;
  EXPECT_EQ(rgba[0], 50);  // the merged image, not the layer
}

TEST_F(PSDCodec, TwoLayersAndANegativeCountLoadTheMergedImage) {
  TDoc d;
  d.Planes = TBytes(24, 77);
  const TLayerDesc layer{0, 0, 2, 4, {{0, TBytes(8, 1)}}};
  // In this format the size of a negative count is the number of layers, and the sign says that
  // the first extra channel is the transparency of the merged image.
  d.Layers = LayerSection({layer, layer}, -2);
  const std::vector<uint8_t> rgba = Load(Build(d));
  ASSERT_EQ(rgba.size(), 32u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rgba[4 * i], 77);
  // The document has three channels and so no extra one, and with two layers neither lends its
  // transparency: the pixels stay opaque.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rgba[4 * i + 3], 255);
}

// Decodes with every layer asked for; true when the decoder aborted.
bool DecodeLayers(const TBytes& bytes, std::vector<codecs::TPxLayer>& layers, raster::TPxBitmap* merged = nullptr) {
  raster::TPxMemStream stream(bytes);
  raster::TPxBitmap bitmap;
  imageio::TImageParams params;
  // The decoder reports through this flag by pointer, so it is declared here to outlive the call.
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  // Without a raster from the caller the merged image goes into a local one and is dropped.
  codecs::TPxDecodeArgs args{stream, merged != nullptr ? merged : &bitmap, params, progress};
  args.Layers = &layers;
  args.LoadLayers = true;
  // The decoder can refuse by throwing or by setting the flag; both end as true, so callers need
  // not tell them apart.
  try {
    codecs::DecodePSDStream(args);
  } catch (const raster::EAbort&) {
    return true;  // refused with its reason
  }
  return aborting.load();
}

TEST_F(PSDCodec, LoadingLayersGivesEveryLayerAndTheMergedImage) {
  TDoc d;
  d.Planes = TBytes(24, 77);
  // The second layer is 2 x 1 pixels at column 1, row 1, and brings just its transparency and its
  // blue channel.
  d.Layers = LayerSection({{0, 0, 2, 4, {{0, TBytes(8, 1)}}}, {1, 1, 2, 3, {{-1, {9, 8}}, {2, {6, 6}}}}}, 2);
  std::vector<codecs::TPxLayer> layers;
  raster::TPxBitmap bitmap;
  ASSERT_FALSE(DecodeLayers(Build(d), layers, &bitmap));
  ASSERT_EQ(bitmap.Width(), 4);
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(Rgb(bitmap, 3, 1), (std::array<uint8_t, 3>{77, 77, 77}));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[1].PosX, 1);
  EXPECT_EQ(layers[1].Bitmap->Width(), 2);
  EXPECT_EQ(layers[1].Alpha->GetScanline(0)[1], 8);
  // The red and green channels are absent from the file and read as 0.
  EXPECT_EQ(Rgb(*layers[1].Bitmap, 0, 0), (std::array<uint8_t, 3>{0, 0, 6}));
  EXPECT_EQ(layers[0].Name, "L");
}

TEST_F(PSDCodec, AskingForLayersWithoutAViewerStillLoadsTheImage) {
  TDoc d;
  d.Planes = TBytes(24, 77);
  d.Layers = LayerSection({{0, 0, 2, 4, {{0, TBytes(8, 1)}}}, {1, 1, 2, 3, {{-1, {9, 8}}, {2, {6, 6}}}}}, 2);
  const std::string path = fDir.File("layers.psd");
  WriteFileBytes(path, Build(d));
  imageio::TImageIO io;
  // Set before the load, as the decoder reads it while loading. No list for the layers is supplied
  // here, and the merged image must come through all the same.
  io.Params().SetPSD_LoadLayers(true);
  io.LoadFromFileAuto(path);
  ASSERT_FALSE(io.Aborting());
  ASSERT_EQ(io.PxBitmap()->Width(), 4);
  EXPECT_EQ(Rgb(*io.PxBitmap(), 2, 1), (std::array<uint8_t, 3>{77, 77, 77}));
}

TEST_F(PSDCodec, HostileLayerSectionsFailCleanly) {
  struct TCase {
    const char* What;
    TLayerDesc Layer;
    int16_t Count;
    int64_t ChannelLength;  // overrides the first channel's length when not 0
  };
  const TCase cases[] = {
      {"inverted rectangle", {5, 0, 1, 4, {{0, TBytes(8, 1)}}}, 1, 0},
      {"2^31 pixels", {0, 0, 65536, 32768, {{0, TBytes(8, 1)}}}, 1, 0},
      {"channel past the section", {0, 0, 2, 4, {{0, TBytes(8, 1)}}}, 1, 0x7FFFFFF0},
      {"more layers than records", {0, 0, 2, 4, {{0, TBytes(8, 1)}}}, 1000, 0},
  };
  // The planes are complete in each case, so the refusal comes from the layer section, not from
  // the merged image.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDoc d;
    d.Planes = TBytes(24, 77);
    d.Layers = LayerSection({c.Layer}, c.Count);
    if (c.ChannelLength != 0) {
      TBytes len;
      Put32(len, uint32_t(c.ChannelLength));
      // The length of the first channel follows the section length (4), the count (2), the
      // rectangle (16), the number of channels (2) and the channel id (2), at offset 26.
      std::copy(len.begin(), len.end(), d.Layers.begin() + 4 + 2 + 16 + 2 + 2);
    }
    std::vector<codecs::TPxLayer> layers;
    EXPECT_TRUE(DecodeLayers(Build(d), layers));
    // No half-read layers may be left in the list after a refusal.
    EXPECT_TRUE(layers.empty());
  }
}

// ---- the writer

struct TWritten {
  TEncoded Encoded;
  TDecoded Decoded;
};

// Reads back in the document's own format, so callers can compare formats and raw bytes. It checks
// nothing itself: callers look at Encoded.Result and Decoded.Aborted.
void RoundTrip(raster::TPxBitmap& bitmap, imageio::TImageParams& params, TWritten& w) {
  w.Encoded = Encode(codecs::EncodePSDStream, bitmap, params);
  w.Decoded.Params.SetIsNativePixelFormat(true);
  Decode(codecs::DecodePSDStream, w.Encoded.Bytes, w.Decoded);
}

TEST_F(PSDCodec, BilevelAndSixteenBitDocumentsRoundTripExactly) {
  for (raster::TPxPixelFormat format : {raster::px1g, raster::px48RGB, raster::px16g, raster::px8g}) {
    SCOPED_TRACE(raster::PxPixelFormatName(format));
    raster::TPxBitmap bitmap(37, 5, format);
    // RowLen covers the padding of the row too, so stray padding that got into the file would be
    // there to notice.
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < bitmap.RowLen(); ++x) bitmap.GetScanline(y)[x] = uint8_t(x * 7 + y * 31 + (x > 20 ? 0 : 3));
    imageio::TImageParams params;
    TWritten w;
    RoundTrip(bitmap, params, w);
    ASSERT_EQ(w.Encoded.Result, 1);
    ASSERT_FALSE(w.Decoded.Aborted);
    ASSERT_EQ(w.Decoded.Bitmap.PixelFormat(), format);
    // Rounds the used bits up to whole bytes: 37 pixels are 5 bytes at one bit and 222 at 48 bits.
    // The padding after them is left out.
    const int64_t bytes = (int64_t(bitmap.Width()) * raster::PxBitCount(format) + 7) / 8;
    for (int32_t y = 0; y < 5; ++y)
      EXPECT_EQ(std::memcmp(w.Decoded.Bitmap.GetScanline(y), bitmap.GetScanline(y), size_t(bytes)), 0) << y;
  }
}

TEST_F(PSDCodec, PaletteDocumentsCarryNoTransparentIndex) {
  raster::TPxBitmap bitmap(4, 4, raster::px8p);
  // All 256 entries are needed because the pixels use index 255.
  bitmap.AllocatePalette(256);
  for (int32_t y = 0; y < 4; ++y) std::memset(bitmap.GetScanline(y), 255, 4);
  imageio::TImageParams params;
  TWritten w;
  RoundTrip(bitmap, params, w);
  ASSERT_FALSE(w.Decoded.Aborted);
  // A transparent index written into the document would come back as a mask, here over the entire
  // image.
  EXPECT_FALSE(w.Decoded.Mask);
  EXPECT_EQ(w.Decoded.Bitmap.GetScanline(2)[1], 255);
}

TEST_F(PSDCodec, UnwritableRastersAbortBeforeAnyByte) {
  // The format allows 30000 pixels a side, so the first raster is one too wide; the second holds
  // floating point samples.
  raster::TPxBitmap wide(30001, 1, raster::px8g), floats(2, 2, raster::px32f);
  imageio::TImageParams params;
  for (raster::TPxBitmap* b : {&wide, &floats}) {
    const TEncoded e = Encode(codecs::EncodePSDStream, *b, params);
    EXPECT_TRUE(e.Aborted);
    EXPECT_EQ(e.Result, 0);
    EXPECT_TRUE(e.Bytes.empty());
  }
  raster::TPxBitmap rgb(50, 50, raster::px24RGB);
  // The stream takes 100 bytes and then refuses. Some output may exist by then, so unlike above
  // the bytes are not expected to be empty.
  const TEncoded shortWrite = Encode(codecs::EncodePSDStream, rgb, params, nullptr, false, 100);
  EXPECT_TRUE(shortWrite.Aborted);
  EXPECT_EQ(shortWrite.Result, 0);
}

// A raster whose bytes follow a pattern of their own per seed.
std::unique_ptr<raster::TPxBitmap> Patterned(int32_t w, int32_t h, raster::TPxPixelFormat f, int seed) {
  // Fills padding as well. The values depend on position and seed alone, so a test can tell
  // rasters with different seeds apart and still repeat a failure exactly.
  auto b = std::make_unique<raster::TPxBitmap>(w, h, f);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < b->RowLen(); ++x) b->GetScanline(y)[x] = uint8_t(x * 13 + y * 29 + seed * 71);
  return b;
}

// The same size, format and pixel bytes (the rows' padding aside).
bool SameBytes(raster::TPxBitmap& a, raster::TPxBitmap& b) {
  // Size and format are compared first; the byte count and the rows read below rely on both
  // rasters being alike.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t bytes = size_t((int64_t(a.Width()) * raster::PxBitCount(a.PixelFormat()) + 7) / 8);
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.GetScanline(y), b.GetScanline(y), bytes) != 0) return false;
  return true;
}

// Writes Layers (and Merged, when given) as a document; the bytes, or none when aborted,
// with every progress value reported.
TBytes WriteLayers(const std::vector<codecs::TPxLayer>& Layers, raster::TPxBitmap* Merged,
                   std::vector<int32_t>* Percents = nullptr) {
  raster::TPxMemoryStream out;
  imageio::TImageParams params;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  // The callback keeps the caller's pointer and appends, so a vector used twice has to be cleared
  // in between.
  if (Percents != nullptr) progress.fOnProgress = [Percents](void*, int32_t p) { Percents->push_back(p); };
  // Merged may be null, in which case the encoder has to take the document from the layers.
  codecs::TPxEncodeArgs args{out, Merged, params, progress};
  args.Layers = &Layers;
  const int32_t result = codecs::EncodePSDStream(args);
  // Both ways of failing, the result and the flag, give an empty vector, so a test can treat empty
  // bytes as a refusal.
  if (result != 1 || aborting.load()) return {};
  return out.Bytes();
}

// Reads every layer of Bytes in the document's own pixel format.
std::vector<codecs::TPxLayer> ReadLayers(const TBytes& Bytes, raster::TPxBitmap& Merged) {
  std::vector<codecs::TPxLayer> layers;
  raster::TPxMemStream stream(Bytes);
  imageio::TImageParams native;
  // Without the native flag 16-bit layers would not be expected back in their own format, and the
  // byte comparisons would fail.
  native.SetIsNativePixelFormat(true);
  std::atomic<bool> failed{false};
  codecs::TProgressRec progress;
  progress.Aborting = &failed;
  codecs::TPxDecodeArgs read{stream, &Merged, native, progress};
  read.Layers = &layers;
  read.LoadLayers = true;
  codecs::DecodePSDStream(read);
  // An assertion that returns is not possible in a function with a result, so callers check the
  // number of layers themselves before indexing.
  EXPECT_FALSE(failed.load());
  return layers;
}

TEST_F(PSDCodec, LayersAreWrittenBesideTheMergedImageAndReadBack) {
  for (raster::TPxPixelFormat format : {raster::px24RGB, raster::px48RGB}) {
    SCOPED_TRACE(raster::PxPixelFormatName(format));
    // Three kinds of layer in one document: a plain one, a hidden one at an offset with alpha and
    // opacity, and a mask belonging to the layer before it.
    std::vector<codecs::TPxLayer> layers(3);
    layers[0].Bitmap = Patterned(9, 6, format, 1);
    layers[0].Name = "Background";
    layers[1].Bitmap = Patterned(3, 2, format, 2);
    layers[1].Alpha = Patterned(3, 2, raster::px8g, 3);
    layers[1].PosX = 4, layers[1].PosY = 3;
    layers[1].Name = "A name of eleven";
    // Works as an opacity: 255, which the first layer comes back with, is fully opaque, so 128 is
    // about half.
    layers[1].Transparency = 128;
    layers[1].Visible = false;
    layers[2].Bitmap = Patterned(2, 2, raster::px8g, 4);
    layers[2].IsMask = true;
    layers[2].PosX = 5, layers[2].PosY = 3;
    // Its own seed makes the merged image differ from the background layer of the same size, so
    // one read in place of the other is caught.
    std::unique_ptr<raster::TPxBitmap> merged = Patterned(9, 6, format, 5);
    const TBytes bytes = WriteLayers(layers, merged.get());
    ASSERT_FALSE(bytes.empty());

    // The merged image is read as before; with every layer asked for, the layers come back.
    TDecoded plain;
    plain.Params.SetIsNativePixelFormat(true);
    Decode(codecs::DecodePSDStream, bytes, plain);
    ASSERT_FALSE(plain.Aborted);
    EXPECT_TRUE(SameBytes(plain.Bitmap, *merged));
    raster::TPxBitmap mergedBack;
    std::vector<codecs::TPxLayer> back = ReadLayers(bytes, mergedBack);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].Name, "Background");
    EXPECT_TRUE(back[0].Visible);
    EXPECT_EQ(back[0].Transparency, 255);
    EXPECT_TRUE(SameBytes(*back[0].Bitmap, *layers[0].Bitmap));
    // A layer written without alpha comes back without one; no opaque plane is made up for it.
    EXPECT_EQ(back[0].Alpha, nullptr);
    EXPECT_EQ(back[1].Name, "A name of eleven");
    EXPECT_FALSE(back[1].Visible);
    EXPECT_EQ(back[1].Transparency, 128);
    EXPECT_EQ(back[1].PosX, 4);
    EXPECT_EQ(back[1].PosY, 3);
    EXPECT_TRUE(SameBytes(*back[1].Bitmap, *layers[1].Bitmap));
    ASSERT_NE(back[1].Alpha, nullptr);
    EXPECT_TRUE(SameBytes(*back[1].Alpha, *layers[1].Alpha));
    EXPECT_TRUE(back[2].IsMask);
    EXPECT_EQ(back[2].PosX, 5);
    ASSERT_NE(back[2].Bitmap, nullptr);
    EXPECT_TRUE(SameBytes(*back[2].Bitmap, *layers[2].Bitmap));

    // ImageMagick sees the merged image and both layers, at their offsets.
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    const std::string path = fDir.File("layers.psd");
    WriteFileBytes(path, bytes);
    const std::vector<uint8_t> listed = imtest::CommandOutput("identify -format '%wx%h%X%Y,' " + Quote(path));
    // The merged image comes first, then the two layers. The mask is missing from the list because
    // it is stored as a channel of its layer, though our reader returns it as an entry of its own.
    EXPECT_EQ(std::string(listed.begin(), listed.end()), "9x6+0+0,9x6+0+0,3x2+4+3,");
  }
}

TEST_F(PSDCodec, LayersAreResampledToTheSizeTheyAreShownAt) {
  std::vector<codecs::TPxLayer> layers(3);
  layers[0].Bitmap = Patterned(4, 3, raster::px24RGB, 1);
  // Width and Height are the size a layer is shown at; the third layer sets neither and is written
  // at the size of its raster.
  layers[0].Width = 8, layers[0].Height = 6;  // nearest pixels: every one doubled
  layers[1].Bitmap = Patterned(2, 2, raster::px24RGB, 2);
  layers[1].Alpha = Patterned(2, 2, raster::px8g, 3);
  layers[1].Width = 5, layers[1].Height = 3;
  // The filter is used when this flag is set; the layer above leaves it off and gets nearest
  // pixels.
  layers[1].UseResampleFilter = true;
  layers[1].ResampleFilter = raster::rfTriangle;
  layers[1].PosX = 2;
  raster::TPxBitmap own(7, 7, raster::px24RGB);  // the caller's raster, only borrowed
  own.FillBytes(90);
  layers[2].BorrowBitmap(&own);
  // The layer must know that it does not own the raster, or destroying the layer would free an
  // object on the stack.
  EXPECT_FALSE(layers[2].FreeBitmapOnDestroy());
  std::unique_ptr<raster::TPxBitmap> merged = Patterned(8, 6, raster::px24RGB, 5);
  const TBytes bytes = WriteLayers(layers, merged.get());
  ASSERT_FALSE(bytes.empty());
  raster::TPxBitmap back;
  std::vector<codecs::TPxLayer> read = ReadLayers(bytes, back);
  ASSERT_EQ(read.size(), 3u);
  ASSERT_EQ(read[0].Bitmap->Width(), 8);
  ASSERT_EQ(read[0].Bitmap->Height(), 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      ASSERT_EQ(Rgb(*read[0].Bitmap, x, y), Rgb(*layers[0].Bitmap, x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(read[1].Bitmap->Width(), 5);
  EXPECT_EQ(read[1].Bitmap->Height(), 3);
  ASSERT_NE(read[1].Alpha, nullptr);
  // Alpha has to be resampled along with the colours, since both share the one rectangle of the
  // layer.
  EXPECT_EQ(read[1].Alpha->Width(), 5);
  EXPECT_EQ(read[1].Alpha->Height(), 3);
  // At 7 rows the layer is taller than the 6 rows of the document and still comes back whole:
  // layers are not cut to the canvas.
  EXPECT_TRUE(SameBytes(*read[2].Bitmap, own));
  // The encoder has to resample into rasters of its own, as it is handed the layers as const.
  EXPECT_EQ(layers[0].Bitmap->Width(), 4);  // the caller's layers stay as they were
  layers.clear();                            // and the borrowed raster lives on
  EXPECT_EQ(own.Width(), 7);

  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const std::string path = fDir.File("resampled.psd");
  WriteFileBytes(path, bytes);
  const std::vector<uint8_t> listed = imtest::CommandOutput("identify -format '%wx%h%X%Y,' " + Quote(path));
  EXPECT_EQ(std::string(listed.begin(), listed.end()), "8x6+0+0,8x6+0+0,5x3+2+0,7x7+0+0,");
}

TEST_F(PSDCodec, WithoutARasterTheFirstLayerIsTheDocument) {
  std::vector<codecs::TPxLayer> layers(2);
  // Size and pixel format of the document come from this layer, so the read-back expects 16-bit
  // grey for the second layer too.
  layers[0].Bitmap = Patterned(6, 4, raster::px16g, 1);
  layers[1].Bitmap = Patterned(3, 2, raster::px24RGB, 2);  // converted to the first one's grey
  layers[1].PosX = 1, layers[1].PosY = 1;
  const TBytes bytes = WriteLayers(layers, nullptr);
  ASSERT_FALSE(bytes.empty());
  raster::TPxBitmap merged;
  std::vector<codecs::TPxLayer> read = ReadLayers(bytes, merged);
  EXPECT_EQ(merged.PixelFormat(), raster::px16g);
  // The first layer's pixels serve as the merged image as well; the second is not blended into
  // them.
  EXPECT_TRUE(SameBytes(merged, *layers[0].Bitmap));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].Bitmap->PixelFormat(), raster::px16g);
  // No raster and no layer with one: nothing to write.
  std::vector<codecs::TPxLayer> empty(1);
  EXPECT_TRUE(WriteLayers(empty, nullptr).empty());
  EXPECT_TRUE(WriteLayers({}, nullptr).empty());
}

TEST_F(PSDCodec, BitmapDocumentsKeepTheirLayersTransparencyAndMaskBitByBit) {
  std::vector<codecs::TPxLayer> layers(2);
  // Eleven pixels leave five spare bits in the second byte of a row, and nine leave seven, so the
  // packing of alpha and mask is tested across a byte boundary.
  layers[0].Bitmap = Patterned(11, 3, raster::px1g, 1);
  layers[0].Alpha = Patterned(11, 3, raster::px8g, 2);
  layers[1].Bitmap = Patterned(9, 2, raster::px8g, 3);
  layers[1].IsMask = true;
  std::unique_ptr<raster::TPxBitmap> merged = Patterned(11, 3, raster::px1g, 4);
  const TBytes bytes = WriteLayers(layers, merged.get());
  ASSERT_FALSE(bytes.empty());
  raster::TPxBitmap back;
  std::vector<codecs::TPxLayer> read = ReadLayers(bytes, back);
  ASSERT_EQ(read.size(), 2u);
  ASSERT_NE(read[0].Alpha, nullptr);
  // One bit cannot hold shades, so values below 128 come back as 0 and the others as 255.
  const auto bit = [](uint8_t v) { return uint8_t(v < 128 ? 0 : 255); };
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 11; ++x)
      EXPECT_EQ(read[0].Alpha->GetScanline(y)[x], bit(layers[0].Alpha->GetScanline(y)[x])) << x << "," << y;
  // Both the flag and the raster are needed before the loop below reads through the pointer.
  ASSERT_TRUE(read[1].IsMask && read[1].Bitmap);
  for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(read[1].Bitmap->GetScanline(1)[x], bit(layers[1].Bitmap->GetScanline(1)[x]));
}

TEST_F(PSDCodec, WritingLayersReportsProgress) {
  std::vector<codecs::TPxLayer> layers(2);
  layers[0].Bitmap = Patterned(4, 4, raster::px24RGB, 1);
  layers[1].Bitmap = Patterned(2, 2, raster::px24RGB, 2);
  std::unique_ptr<raster::TPxBitmap> merged = Patterned(4, 4, raster::px24RGB, 3);
  std::vector<int32_t> percents;
  ASSERT_FALSE(WriteLayers(layers, merged.get(), &percents).empty());
  // Each layer's channel data, then each channel of the merged image.
  EXPECT_EQ(percents, (std::vector<int32_t>{0, 50, 0, 33, 66}));
  percents.clear();
  ASSERT_FALSE(WriteLayers({}, merged.get(), &percents).empty());
  // With an empty list nothing is reported at all, not even for the channels of the merged image.
  EXPECT_TRUE(percents.empty());
}

TEST_F(PSDCodec, OurDocumentsCarryResolutionIPTCXMPAndProfileForOtherReaders) {
  if (!imtest::HaveImageMagick() || !HaveTool("/usr/bin/exiftool"))
    TW_SKIP_MISSING("ImageMagick or exiftool missing");
  const std::string src = fDir.File("src.png"), path = fDir.File("ours.psd"), icc = "/usr/share/color/icc/sRGB.icc";
  ASSERT_TRUE(imtest::Convert("-size 30x20 gradient:yellow-navy -depth 8 " + Quote(src)));
  imageio::TImageIO io;
  io.LoadFromFile(src);
  ASSERT_FALSE(io.Aborting());
  imageio::TImageParams& p = io.Params();
  p.SetDpi(300);
  p.SetXMP_Info("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                "<?xpacket end='w'?>");
  p.IPTC_Info().AddStringItem(2, 5, "Title");
  // HaveTool serves here as a check that a data file exists. It comes before the read so that a
  // system without the profile skips the test.
  if (!HaveTool(icc.c_str())) TW_SKIP_MISSING(icc + " missing");
  p.InputICCProfile().LoadFromBuffer(ReadFileBytes(icc));
  // A small raster goes along as the preview of the document; its width is looked for again in the
  // read-back.
  p.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>(8, 6, raster::px24RGB));
  imageio::SaveToFilePSD(io, path);
  ASSERT_FALSE(io.Aborting());
  // The expected bytes spell "300 300 PixelsPerInch", the two resolutions and their unit.
  EXPECT_EQ(imtest::CommandOutput("identify -format '%x %y %U' " + Quote(path + "[0]")),
            (std::vector<uint8_t>{'3', '0', '0', ' ', '3', '0', '0', ' ', 'P', 'i', 'x', 'e', 'l', 's', 'P', 'e', 'r',
                                  'I', 'n', 'c', 'h'}));
  // The profile and the other metadata must leave the pixels as they were.
  EXPECT_EQ(imtest::DecodeRGBA(path + "[0]"), imtest::DecodeRGBA(src));
  const std::vector<uint8_t> report =
      imtest::CommandOutput("exiftool -validate -warning -a -s " + Quote(path) + " 2>&1");
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("Validate                        : OK"), std::string::npos) << text;
  const std::vector<uint8_t> fields = imtest::CommandOutput("exiftool -s -ObjectName -XResolution " + Quote(path));
  const std::string values(fields.begin(), fields.end());
  EXPECT_NE(values.find("Title"), std::string::npos) << values;
  TDecoded back;
  // Metadata is all that is compared from here on, so reading the header is enough.
  Decode(codecs::DecodePSDStream, ReadFileBytes(path), back, false, true);
  EXPECT_EQ(back.Params.DpiX(), 300);
  EXPECT_TRUE(back.Params.InputICCProfile().IsValid());
  EXPECT_EQ(back.Params.XMP_Info(), p.XMP_Info());
  ASSERT_NE(back.Params.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(back.Params.EXIF_Bitmap()->Width(), 8);
}

// A profile goes into a document only when it describes the document's channels: a CMYK
// source's profile stays out of an RGB document, an RGB one out of a grey or CMYK document.
TEST_F(PSDCodec, AProfileIsWrittenOnlyIntoDocumentsOfItsChannels) {
  const std::string folder = "/usr/share/color/icc/";
  if (!HaveTool((folder + "sRGB.icc").c_str()) || !HaveTool((folder + "Gray.icc").c_str()))
    TW_SKIP_MISSING("sRGB.icc and Gray.icc");
  const TBytes rgb = ReadFileBytes(folder + "sRGB.icc"), grey = ReadFileBytes(folder + "Gray.icc"),
               cmyk = raster::PxBuiltInCMYKProfile();
  struct TCase {
    raster::TPxPixelFormat Format;
    // Points at one of the three buffers above, which stay alive to the end of the test.
    const TBytes* Profile;
    bool Kept;
  } cases[] = {
      {raster::px24RGB, &rgb, true},   {raster::px24RGB, &cmyk, false}, {raster::px24RGB, &grey, false},
      {raster::px8g, &grey, true},     {raster::px8g, &rgb, false},     {raster::pxCMYK, &cmyk, true},
      {raster::pxCMYK, &rgb, false},   {raster::px8p, &rgb, true},      {raster::px1g, &grey, true},
  };
  for (const TCase& c : cases) {
    // The size of the profile is put into the trace to tell the cases of one pixel format apart.
    SCOPED_TRACE(std::string(raster::PxPixelFormatName(c.Format)) + " " + std::to_string(c.Profile->size()));
    raster::TPxBitmap bitmap(8, 4, c.Format);
    // An indexed raster needs its palette before it can be written. Its entries are RGB colours,
    // which is why an RGB profile is expected to stay with it.
    if (c.Format == raster::px8p) bitmap.AllocatePalette(256);
    imageio::TImageParams params;
    params.InputICCProfile().LoadFromBuffer(*c.Profile);
    // Makes sure that a profile missing later was left out by the writer and not already
    // unreadable here.
    ASSERT_TRUE(params.InputICCProfile().IsValid());
    const TEncoded e = Encode(codecs::EncodePSDStream, bitmap, params);
    ASSERT_EQ(e.Result, 1);
    TDecoded back;
    Decode(codecs::DecodePSDStream, e.Bytes, back, false, true);
    EXPECT_EQ(back.Params.InputICCProfile().IsValid(), c.Kept);
  }
}

TEST(PackBits, RowsRoundTripThroughThePacker) {
  // The rows cover no input, a lone byte, a short run, runs longer than the 128 bytes one control
  // byte can describe, and a run between literals.
  const std::vector<TBytes> rows = {{}, {1}, {1, 1, 1}, TBytes(300, 4), {1, 2, 3, 3, 3, 3, 3, 4, 5}, TBytes(129, 0)};
  for (const TBytes& row : rows) {
    // The output starts as 0xEE, which occurs in none of the rows, so a byte the unpacker skipped
    // is noticed.
    TBytes packed, back(row.size(), 0xEE);
    codecs::PackBitsAppend(row, packed);
    size_t pos = 0;
    EXPECT_EQ(codecs::UnpackBits(packed, pos, back), row.size());
    EXPECT_EQ(back, row);
    // The position moves past the packed bytes used, so nothing may be left over for the next row
    // to trip on.
    EXPECT_EQ(pos, packed.size());
  }
  TBytes longLiteral(300);
  // Neighbouring bytes differ throughout, also where 255 wraps to 0, so there is no run to
  // shorten.
  for (size_t i = 0; i < longLiteral.size(); ++i) longLiteral[i] = uint8_t(i);
  TBytes packed;
  codecs::PackBitsAppend(longLiteral, packed);
  // The runs are 128, 128 and 44 bytes long, each with one control byte: 300 + 3.
  EXPECT_EQ(packed.size(), 303u);  // three literal runs of at most 128
}

}  // namespace
