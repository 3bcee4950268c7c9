// The DICOM reader against dcmtk's rendering (dcm2pnm, dcmj2pnm) of files
// dcmtk and GDCM write in every transfer syntax, files from a small writer of
// our own for the frame, window and nesting cases, and hostile data sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/dicom/DICOMCodec.h"
#include "codecs/PackBits.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/dicom/DicomWriter.h"
#include "tests/imageio/ImageMagick.h"
#include "raster/core/PxAbort.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using namespace dicomtest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// The transfer syntax identifier of RLE Lossless. Its pixel data is always encapsulated, so the
// tests that use it open the element with no length and add fragments.
constexpr const char* kRLE = "1.2.840.10008.1.2.5";

// Builds an RLE frame of a single segment: a 64-byte header with the segment count 1 and the first
// offset 64, the other offsets zero, then the packed bytes. Four equal bytes pack into two, so
// such a frame is 66 bytes long, a number the tests on cut data rely on.
TBytes RleFrame(const TBytes& plane) {
  TBytes f;
  Put32(f, 1);
  Put32(f, 64);
  f.resize(64, 0);
  codecs::PackBitsAppend(plane, f);
  // A fragment must have an even length; the extra byte lies after the packed data and the decoder
  // has no pixel left to fill from it.
  if (f.size() & 1) f.push_back(0);
  return f;
}

class DICOMCodec : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one start-up and must not
  // depend on their order.
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }

  // The grey levels of a decode at ImageIndex, 8 bits (the high byte of 16-bit rasters).
  static TBytes Grey(const TBytes& bytes, int32_t index = 0, bool* aborted = nullptr,
                     imageio::TImageParams* params = nullptr) {
    // Turns a decode into one byte per pixel so that rasters of different formats can be compared
    // with dcmtk's 8-bit output. An empty result means that the decode failed or gave no raster.
    TDecoded out;
    out.Params.SetImageIndex(index);
    Decode(codecs::DecodeDICOMStream, bytes, out);
    if (!out.Why.empty()) out.Aborted = true;  // a refused layout: the tags read stay
    if (aborted != nullptr) *aborted = out.Aborted;
    // The parameters are handed out before the early return, because the tests of refused files
    // look at the tags that were read up to the failure.
    if (params != nullptr) params->Assign(out.Params);
    TBytes grey;
    if (out.Aborted || out.Bitmap.IsEmpty()) return grey;
    for (int32_t y = 0; y < out.Bitmap.Height(); ++y)
      for (int32_t x = 0; x < out.Bitmap.Width(); ++x) {
        const uint8_t* row = out.Bitmap.GetScanline(y);
        switch (out.Bitmap.PixelFormat()) {
          case raster::px16g: {
            uint16_t v;
            // The row is a byte pointer, so the sample is copied out instead of being read through
            // a cast pointer.
            std::memcpy(&v, row + 2 * x, 2);
            // Dividing by 257 with rounding maps 0 to 0 and 65535 to 255, and brings a byte
            // doubled into a word back to itself: 0x8080 is 128 x 257. The sum is computed as int
            // and cannot wrap.
            grey.push_back(uint8_t((v + 128) / 257));
            break;
          }
          // The three channels of a grey picture in a colour raster are equal, so the middle one,
          // green, stands for all of them.
          case raster::px24RGB: grey.push_back(row[3 * x + 1]); break;
          default: grey.push_back(row[x]);
        }
      }
    return grey;
  }

  // dcmtk's rendering of a file as 8-bit grey levels.
  TBytes Reference(const std::string& path, const std::string& options) {
    const std::string pgm = path + ".pgm";
    // A failed rendering gives an empty result, which then differs in size from any decode that
    // worked.
    if (!RunCommand("/usr/bin/dcmj2pnm " + options + " " + Quote(path) + " " + Quote(pgm) + " 2>/dev/null")) return {};
    return imtest::CommandOutput("/usr/bin/convert " + Quote(pgm) + " -depth 8 gray:-");
  }

  static void ExpectWithinOne(const TBytes& ours, const TBytes& theirs) {
    // A size mismatch ends the comparison here, so the loop below never indexes past the shorter
    // buffer.
    ASSERT_EQ(ours.size(), theirs.size());
    int off = 0;
    // The comparison is evaluated first and adds 0 or 1, so off counts the pixels that differ by
    // more than one level. A difference of one is allowed because two programs may round a scaled
    // value differently.
    for (size_t i = 0; i < ours.size(); ++i) off += std::abs(int(ours[i]) - int(theirs[i])) > 1;
    EXPECT_EQ(off, 0);
  }

  ScratchDir fDir;
};

// One picture is brought into each transfer syntax by other tools, and every version has to come
// out as dcmtk renders the native file. The lossy versions change the samples, so they are
// compared with renderings of their own.
TEST_F(DICOMCodec, EveryTransferSyntaxOfOneImageDecodesAsDcmtkRendersIt) {
  if (!HaveTool("/usr/bin/img2dcm") || !HaveTool("/usr/bin/gdcmconv") || !imtest::HaveImageMagick())
    TW_SKIP_MISSING("dcmtk, GDCM or ImageMagick missing");
  const std::string jpg = fDir.File("g.jpg"), native = fDir.File("native.dcm");
  ASSERT_TRUE(imtest::Convert("-size 48x32 gradient:white-black -depth 8 -colorspace gray " + Quote(jpg)));
  ASSERT_TRUE(RunCommand("img2dcm " + Quote(jpg) + " " + Quote(fDir.File("jpg.dcm"))));
  // Decompressing the JPEG file gives the uncompressed samples that the commands below start from;
  // the JPEG's own losses are thus already part of the native file.
  ASSERT_TRUE(RunCommand("dcmdjpeg " + Quote(fDir.File("jpg.dcm")) + " " + Quote(native)));
  const char* commands[][2] = {
      {"ti.dcm", "dcmconv +ti"},  {"te.dcm", "dcmconv +te"},      {"tb.dcm", "dcmconv +tb"},
      {"rle.dcm", "dcmcrle"},     {"sv1.dcm", "dcmcjpeg +e1"},    {"el.dcm", "dcmcjpeg +el"},
  };
  // The option +Wm makes dcmtk map the smallest value of the frame to black and the largest to
  // white, since the file carries no window.
  const TBytes reference = Reference(native, "+Wm");
  // ExpectWithinOne accepts two empty buffers, so a failed reference has to be caught here before
  // it could match a failed decode.
  ASSERT_FALSE(reference.empty());
  ExpectWithinOne(Grey(ReadFileBytes(native)), reference);
  // These are the implicit, explicit and big-endian syntaxes, RLE and two lossless JPEG codings.
  // None of them changes a sample, so the one reference serves them all.
  for (const auto& c : commands) {
    SCOPED_TRACE(c[0]);
    const std::string path = fDir.File(c[0]);
    ASSERT_TRUE(RunCommand(std::string(c[1]) + " " + Quote(native) + " " + Quote(path) + " >/dev/null 2>&1"));
    ExpectWithinOne(Grey(ReadFileBytes(path)), reference);
  }
  const std::string jpgPath = fDir.File("jpg.dcm");
  ExpectWithinOne(Grey(ReadFileBytes(jpgPath)), Reference(jpgPath, "+Wm"));
  // Lossy JPEG 2000 against GDCM's own decode of it.
  const std::string j2k = fDir.File("j2k.dcm"), raw = fDir.File("j2kraw.dcm");
  ASSERT_TRUE(RunCommand("gdcmconv --j2k --lossy -q 10 " + Quote(native) + " " + Quote(j2k) + " >/dev/null 2>&1"));
  // GDCM first unpacks its own lossy file to raw samples and dcmtk renders those, so the reference
  // contains the same coding loss as our decode.
  ASSERT_TRUE(RunCommand("gdcmconv --raw " + Quote(j2k) + " " + Quote(raw)));
  ExpectWithinOne(Grey(ReadFileBytes(j2k)), Reference(raw, "+Wm"));
}

TEST_F(DICOMCodec, JpegLSAbortsCleanly) {
  if (!HaveTool("/usr/bin/dcmcjpls")) TW_SKIP_MISSING("dcmtk missing");
  TDicomWriter w(kExplicitLE);
  // The raster is 16 x 8 pixels of one byte, hence the 128 bytes.
  w.Image(16, 8, 8).Element(0x7FE0, 0x0010, "OB", TBytes(128, 77));
  const std::string native = fDir.File("n.dcm"), path = fDir.File("x.dcm");
  WriteFileBytes(native, w.Bytes());
  ASSERT_TRUE(RunCommand("dcmcjpls " + Quote(native) + " " + Quote(path) + " >/dev/null 2>&1"));
  bool aborted = false;
  imageio::TImageParams params;
  // The refusal comes only when the pixel data is reached; the elements before it have been read,
  // so width and tags are still available although there is no raster.
  EXPECT_TRUE(Grey(ReadFileBytes(path), 0, &aborted, &params).empty());
  EXPECT_TRUE(aborted);
  EXPECT_EQ(params.Width(), 16);
  EXPECT_GT(params.DICOM_Tags().Count(), 5);
}

// Declared here because the JPEG 2000 test needs it before its definition among the colour tests.
TBytes RgbOf(const TBytes& bytes);

// The raster's rows as they lie in memory (grey bytes, 16-bit grey words, blue-green-red
// triples) after a decode of frame Index; empty when the decode failed.
TBytes RasterBytes(const TBytes& Bytes, int32_t Index = 0) {
  TDecoded out;
  out.Params.SetImageIndex(Index);
  Decode(codecs::DecodeDICOMStream, Bytes, out);
  TBytes rows;
  if (out.Aborted || out.Bitmap.IsEmpty()) return rows;
  // The length covers the pixels alone and leaves out any padding at the end of a scanline, whose
  // content says nothing about the decode. A row of 24 pixels at 16 bits is 48 bytes.
  const int32_t length = out.Bitmap.Width() * out.Bitmap.BitCount() / 8;
  for (int32_t y = 0; y < out.Bitmap.Height(); ++y)
    rows.insert(rows.end(), out.Bitmap.GetScanline(y), out.Bitmap.GetScanline(y) + length);
  return rows;
}

// The fragments of the encapsulated pixel data, after the offset table.
std::vector<TBytes> FragmentsOf(const TBytes& File) {
  // The header of encapsulated pixel data in an explicit little-endian file: tag (7FE0,0010), the
  // type OB, two reserved bytes and the undefined length FFFFFFFF. Native pixel data has a real
  // length there and is not found, which gives an empty list.
  const uint8_t pixelData[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto at = std::search(File.begin(), File.end(), std::begin(pixelData), std::end(pixelData));
  std::vector<TBytes> fragments;
  if (at == File.end()) return fragments;
  size_t i = size_t(at - File.begin()) + sizeof pixelData;
  // The highest byte is widened to unsigned before the shift, since a value of 0x80 or more moved
  // up by 24 bits does not fit an int.
  const auto u32 = [&](size_t k) { return uint32_t(File[k] | File[k + 1] << 8 | File[k + 2] << 16 | uint32_t(File[k + 3]) << 24); };
  // The first item is the offset table. It is present even when it is empty, so it is stepped over
  // and never counted as a fragment.
  bool table = true;
  // Group and element of an item tag (FFFE,E000) read as one little-endian word give E000FFFE. The
  // closing delimiter is E0DDFFFE and ends the loop, as does a tail too short for an item header.
  while (i + 8 <= File.size() && u32(i) == 0xE000FFFEu) {
    const size_t length = u32(i + 4);
    if (i + 8 + length > File.size()) break;
    if (!table) fragments.emplace_back(File.begin() + ptrdiff_t(i + 8), File.begin() + ptrdiff_t(i + 8 + length));
    table = false;
    i += 8 + length;
  }
  return fragments;
}

// The samples of a binary PGM or PPM as they stand in the file (16-bit ones big-endian).
TBytes PnmSamples(const TBytes& Pnm) {
  size_t at = 0;
  // The four fields are the magic number, width, height and largest value. White space and comment
  // lines may stand before each of them.
  for (int fields = 0; fields < 4 && at < Pnm.size(); ++fields) {
    while (at < Pnm.size() && (std::isspace(Pnm[at]) || Pnm[at] == '#'))
      if (Pnm[at] == '#')
        while (at < Pnm.size() && Pnm[at] != '\n') ++at;
      else
        ++at;
    while (at < Pnm.size() && !std::isspace(Pnm[at])) ++at;
    ++at;  // one white-space character after the last field
  }
  // When the text ends inside the header, the last step can leave the position one past the end;
  // then the result is empty instead of a range that runs backwards.
  return at <= Pnm.size() ? TBytes(Pnm.begin() + ptrdiff_t(at), Pnm.end()) : TBytes{};
}

// Lossless JPEG 2000 frames that GDCM codes from native ones decode exactly as the native
// frames do, and as OpenJPEG's own tool decodes the code stream; a frame of several is found.
TEST_F(DICOMCodec, LosslessJpeg2000FramesDecodeExactlyAsTheirNativeSamples) {
  if (!HaveTool("/usr/bin/gdcmconv") || !HaveTool("/usr/bin/opj_decompress")) TW_SKIP_MISSING("GDCM or OpenJPEG missing");
  const int32_t w = 24, h = 10;
  TBytes grey8, grey12, rgb, frames;
  // The first two pixels are 0 and 255, so the frame already spans the full range. A step that
  // stretches smallest to largest over 0 to 255 then changes nothing, and the raster can be
  // compared with the stored samples themselves.
  for (int32_t i = 0; i < w * h; ++i) grey8.push_back(uint8_t(i == 0 ? 0 : i == 1 ? 255 : (i * 37 + i / w * 11) & 0xFF));
  // The factor scatters the values over the whole 12-bit range, so a lost low bit or swapped bytes
  // would show.
  for (int32_t i = 0; i < w * h; ++i) Put16(grey12, uint16_t((i * 997 + 13) % 4096));
  for (int32_t i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {uint8_t(i * 3), uint8_t(255 - i), uint8_t((i * 29) & 0xFF)});
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t i = 0; i < w * h; ++i) frames.push_back(uint8_t(i == 0 ? 0 : i == 1 ? 255 : 40 * k + i % 50));
  TDicomWriter plain8(kExplicitLE), ct(kExplicitLE), ctSigned(kExplicitLE), colour(kExplicitLE), multi(kExplicitLE);
  plain8.Image(w, h, 8).Element(0x7FE0, 0x0010, "OB", grey8);
  // The window and the rescale are part of the file, so the comparison covers what the reader does
  // after decoding too: 12-bit samples must reach that step with full precision in both forms.
  ct.Image(w, h, 16, "MONOCHROME2", 12)
      .Element(0x0028, 0x1050, "DS", Text("1000"))
      .Element(0x0028, 0x1051, "DS", Text("1500"))
      .Element(0x0028, 0x1052, "DS", Text("-1024"))
      .Element(0x0028, 0x1053, "DS", Text("1"))
      .Element(0x7FE0, 0x0010, "OW", grey12);
  ctSigned.Image(w, h, 16, "MONOCHROME1", 12, 1).Element(0x7FE0, 0x0010, "OW", grey12);
  colour.Image(w, h, 8, "RGB", 0, 0, 3).Element(0x7FE0, 0x0010, "OB", rgb);
  // Each frame holds its own 0 and 255 and is shifted by 40 levels against the one before, so
  // reading the wrong frame gives other pixels.
  multi.Image(w, h, 8).Element(0x0028, 0x0008, "IS", Text("3")).Element(0x7FE0, 0x0010, "OB", frames);
  const struct {
    const char* What;
    const TDicomWriter& Native;
    // Set only where the raster shows the samples unchanged. A window, an inversion or a frame of
    // several makes the raster differ from the plain code stream.
    const TBytes* Samples;  // what OpenJPEG must give for the code stream (nullptr: not asked)
    const char* Extension;
    int32_t Frame;
  } cases[] = {{"8-bit grey", plain8, &grey8, "pgm", 0},
               {"12-bit grey windowed", ct, nullptr, "pgm", 0},
               {"12-bit signed MONOCHROME1", ctSigned, nullptr, "pgm", 0},
               {"8-bit colour", colour, &rgb, "ppm", 0},
               {"frame 2 of 3", multi, nullptr, "pgm", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string native = fDir.File("n.dcm"), path = fDir.File("j.dcm");
    WriteFileBytes(native, c.Native.Bytes());
    ASSERT_TRUE(RunCommand("gdcmconv --j2k " + Quote(native) + " " + Quote(path) + " >/dev/null 2>&1"));
    const TBytes coded = ReadFileBytes(path);
    const std::string syntax = "1.2.840.10008.1.2.4.90";
    // The syntax identifier must stand in the converted file; otherwise a tool that passed the
    // native file through would make the comparison meaningless.
    ASSERT_NE(std::search(coded.begin(), coded.end(), syntax.begin(), syntax.end()), coded.end());
    const TBytes ours = RasterBytes(coded, c.Frame);
    ASSERT_FALSE(ours.empty());
    // Both sides come from our reader, and lossless coding leaves no room for rounding, so
    // equality is asked for and not a tolerance.
    EXPECT_EQ(ours, RasterBytes(c.Native.Bytes(), c.Frame));
    if (c.Samples == nullptr) continue;
    const std::vector<TBytes> fragments = FragmentsOf(coded);
    // A single frame is expected in one fragment, which can then be written out as a complete code
    // stream for OpenJPEG.
    ASSERT_EQ(fragments.size(), 1u);
    const std::string stream = fDir.File("f.j2k"), decoded = fDir.File(std::string("f.") + c.Extension);
    WriteFileBytes(stream, fragments[0]);
    ASSERT_TRUE(RunCommand("opj_decompress -i " + Quote(stream) + " -o " + Quote(decoded) + " >/dev/null 2>&1"));
    const TBytes theirs = PnmSamples(ReadFileBytes(decoded));
    EXPECT_EQ(theirs, *c.Samples);
    // The colour raster stores blue first while a PPM stores red first, so the colour case goes
    // through RgbOf; the grey raster has the same order as the PGM.
    EXPECT_EQ(std::string(c.Extension) == "ppm" ? RgbOf(coded) : ours, theirs);
  }
}

// 12-bit signed CT values with an intercept of -1024 and a window of 40/400.
TEST_F(DICOMCodec, ACTWindowMatchesDcmtksWindow) {
  if (!HaveTool("/usr/bin/dcm2pnm")) TW_SKIP_MISSING("dcmtk missing");
  const int32_t w = 32, h = 8;
  TBytes pixels;
  for (int32_t i = 0; i < w * h; ++i) {
    const int32_t hu = -400 + i * 3;  // -400 .. 365 HU
    // Adding 1024 gives stored values from 624 to 1389, which fit signed 12 bits; the intercept of
    // -1024 brings them back to -400 to 365.
    Put16(pixels, uint16_t(hu + 1024));
  }
  TDicomWriter dcm(kExplicitLE);
  dcm.Image(w, h, 16, "MONOCHROME2", 12, 1)
      .Element(0x0028, 0x1050, "DS", Text("40"))
      .Element(0x0028, 0x1051, "DS", Text("400"))
      .Element(0x0028, 0x1052, "DS", Text("-1024"))
      .Element(0x0028, 0x1053, "DS", Text("1"))
      .Element(0x7FE0, 0x0010, "OW", pixels);
  const std::string path = fDir.File("ct.dcm");
  WriteFileBytes(path, dcm.Bytes());
  // The window is passed to dcmtk explicitly, with the centre and width written in the file. It
  // runs from about -160 to 240, so both ends of the ramp are clipped.
  ExpectWithinOne(Grey(dcm.Bytes()), Reference(path, "+Ww 40 400"));
  // Hounsfield units stored as 12-bit two's complement (stray high bits set), MONOCHROME1.
  TBytes signedPixels;
  // The mask keeps 12 bits and 0xA000 sets two bits above them: -400 is stored as 0xAE70. The
  // reader has to drop the high bits and extend the sign from bit 11, or the value comes out as a
  // large number of the wrong sign or size.
  for (int32_t i = 0; i < w * h; ++i) Put16(signedPixels, uint16_t(((-400 + i * 3) & 0x0FFF) | 0xA000));
  TDicomWriter inverted(kExplicitLE);
  // There is neither a window nor a rescale in this file, so the reference uses the frame's own
  // range, and MONOCHROME1 shows the lowest value white.
  inverted.Image(w, h, 16, "MONOCHROME1", 12, 1).Element(0x7FE0, 0x0010, "OW", signedPixels);
  const std::string path1 = fDir.File("m1.dcm");
  WriteFileBytes(path1, inverted.Bytes());
  ExpectWithinOne(Grey(inverted.Bytes()), Reference(path1, "+Wm"));
}

// A 12-bit CT frame coded losslessly by OpenJPEG keeps its 12 bits through rescale and
// window: the JPEG 2000 frame decodes exactly as the same values stored natively, with and
// without a window, signed and unsigned.
TEST_F(DICOMCodec, DeepJpeg2000GreyKeepsItsPrecisionAsNativeFramesDo) {
  if (!HaveTool("/usr/bin/opj_compress")) TW_SKIP_MISSING("OpenJPEG's opj_compress missing");
  const int32_t w = 64, h = 8;
  struct Case {
    const char* name;
    // The pixel representation of the data set: 1 for two's complement samples, 0 for unsigned
    // ones.
    int32_t signedness;
    bool window;
  };
  for (const Case& c : {Case{"unsigned", 0, false}, Case{"unsigned windowed", 0, true}, Case{"signed windowed", 1, true}}) {
    SCOPED_TRACE(c.name);
    // Values over the whole 12-bit range, most of them in the window's narrow band.
    std::vector<int32_t> values;
    // The index of the last of the 512 pixels is 511, so the ramp runs exactly from 0 to 4095, or
    // from -2048 to 2047 when signed.
    for (int32_t i = 0; i < w * h; ++i) values.push_back(c.signedness ? -2048 + i * 4095 / (w * h - 1) : i * 4095 / (w * h - 1));
    TBytes native;
    for (const int32_t v : values) Put16(native, uint16_t(v & 0x0FFF));
    // The code stream from a 12-bit PGM of the stored values (signed ones in two's complement).
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n4095\n";
    for (const int32_t v : values) {
      const uint16_t u = uint16_t(v & 0x0FFF);
      // A PGM whose largest value exceeds 255 stores two bytes per sample with the high byte
      // first, the opposite of the native pixel data above.
      pgm += char(u >> 8);
      pgm += char(u & 0xFF);
    }
    const std::string pgmPath = fDir.File("ct.pgm"), j2kPath = fDir.File("ct.j2k");
    WriteFileBytes(pgmPath, TBytes(pgm.begin(), pgm.end()));
    // Three resolutions halve the picture twice, which takes its 8 rows down to 2.
    ASSERT_TRUE(RunCommand("opj_compress -n 3 -i " + Quote(pgmPath) + " -o " + Quote(j2kPath) + " >/dev/null 2>&1"));
    TBytes code = ReadFileBytes(j2kPath);
    // Fragments have an even length; the padding byte comes after the end of the code stream.
    if (code.size() & 1) code.push_back(0);
    // Both files get their header from this one function, so they differ only in the transfer
    // syntax and the form of the pixel data. The elements are added in ascending tag order, with
    // the pixel data left to the caller.
    const auto dataset = [&](const char* syntax) {
      TDicomWriter d(syntax);
      d.Image(w, h, 16, "MONOCHROME2", 12, c.signedness);
      if (c.window) d.Element(0x0028, 0x1050, "DS", Text("40")).Element(0x0028, 0x1051, "DS", Text("400"));
      // The unsigned values need the intercept of -1024 to become Hounsfield units, while the
      // signed ones already are and take 0.
      d.Element(0x0028, 0x1052, "DS", Text(c.signedness ? "0" : "-1024")).Element(0x0028, 0x1053, "DS", Text("1"));
      return d;
    };
    TDicomWriter plain = dataset(kExplicitLE);
    plain.Element(0x7FE0, 0x0010, "OW", native);
    TDicomWriter coded = dataset("1.2.840.10008.1.2.4.91");
    coded.Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({code}));
    const TBytes expected = Grey(plain.Bytes());
    // A failed decode gives an empty buffer, and two of those would compare equal below.
    ASSERT_EQ(expected.size(), size_t(w * h));
    // Not black: the window's band spreads over the grey levels.
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 200);
    // The PGM has no notion of sign, so the code stream declares unsigned samples in each case.
    // For the signed case the reader must therefore take the sign from the data set: 0x0800 means
    // -2048 and not 2048.
    EXPECT_EQ(Grey(coded.Bytes()), expected);
    if (c.window && !c.signedness && HaveTool("/usr/bin/dcm2pnm")) {
      const std::string path = fDir.File("ct.dcm");
      WriteFileBytes(path, plain.Bytes());
      ExpectWithinOne(Grey(coded.Bytes()), Reference(path, "+Ww 40 400"));
    }
  }
}

TEST_F(DICOMCodec, FramesAreCountedAndTheLastOneTakesLargerIndices) {
  TDicomWriter w(kExplicitLE);
  TBytes frames;
  // Frame k consists of six bytes of 10 x k, so the grey level tells which frame was read.
  for (int k = 0; k < 10; ++k) frames.insert(frames.end(), 6, uint8_t(10 * k));
  w.Image(3, 2, 8).Element(0x0028, 0x0008, "IS", Text("10")).Element(0x7FE0, 0x0010, "OB", frames);
  raster::TPxMemStream stream(w.Bytes());
  EXPECT_EQ(codecs::CountDICOMFrames(stream), 10);
  // Counting must leave the stream where it was, so that a decode can follow on the same stream.
  EXPECT_EQ(stream.Position(), 0);
  // By the file's name; a name that opens no file counts none.
  const std::string path = fDir.File("ten.dcm");
  WriteFileBytes(path, w.Bytes());
  EXPECT_EQ(codecs::CountDICOMFrames(path), 10);
  EXPECT_EQ(codecs::CountDICOMFrames(fDir.File("missing.dcm")), 0);
  // A directory is a path that exists but holds no file to read, and it counts 0 like a missing
  // one.
  EXPECT_EQ(codecs::CountDICOMFrames(fDir.Path().string()), 0);
  // A frame of one value has no range to stretch and comes through at its stored level.
  EXPECT_EQ(Grey(w.Bytes(), 3), TBytes(6, 30));
  imageio::TImageParams params;
  // Index 12 lies past the ten frames, so the last one is decoded: 9 x 10 = 90. The parameters
  // then report the index that was used, not the one asked for.
  EXPECT_EQ(Grey(w.Bytes(), 12, nullptr, &params), TBytes(6, 90));
  EXPECT_EQ(params.ImageIndex(), 9);
  EXPECT_EQ(params.ImageCount(), 10);
}

TEST_F(DICOMCodec, EncapsulatedFramesAreFoundWithAndWithoutAnOffsetTable) {
  std::vector<TBytes> fragments;
  for (uint8_t v : {10, 20, 30}) fragments.push_back(RleFrame(TBytes(4, v)));
  for (bool table : {false, true}) {
    SCOPED_TRACE(table);
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const TBytes& f : fragments) {
      // An offset counts from the first fragment's item header, and each item adds its 8-byte
      // header. With frames of 66 bytes the table is 0, 74, 148.
      offsets.push_back(at);
      at += uint32_t(f.size() + 8);
    }
    TDicomWriter w(kRLE);
    w.Image(2, 2, 8).Element(0x0028, 0x0008, "IS", Text("3")).Open(0x7FE0, 0x0010, "OB");
    // An empty list still writes an offset table item, only without entries; the reader then has
    // to find frames by counting fragments.
    w.Raw(Encapsulated(fragments, table ? offsets : std::vector<uint32_t>{}));
    EXPECT_EQ(Grey(w.Bytes(), 2), TBytes(4, 30));
    EXPECT_EQ(Grey(w.Bytes(), 1), TBytes(4, 20));
  }
  // One frame spread over two fragments is joined.
  const TBytes whole = RleFrame({0, 50, 100, 250});
  TDicomWriter split(kRLE);
  split.Image(2, 2, 8).Open(0x7FE0, 0x0010, "OB");
  // The cut at byte 40 falls inside the 64-byte RLE header, so not even the segment offsets can be
  // read until the two parts are joined.
  split.Raw(Encapsulated({TBytes(whole.begin(), whole.begin() + 40), TBytes(whole.begin() + 40, whole.end())}));
  // The stored 0, 50, 100, 250 are stretched so that 250 becomes 255: 50 x 255 / 250 = 51, and 100
  // gives 102.
  EXPECT_EQ(Grey(split.Bytes()), (TBytes{0, 51, 102, 255}));
}

TEST_F(DICOMCodec, OnlyTopLevelElementsDescribeTheImage) {
  TDicomWriter w(kExplicitLE);
  w.Image(4, 1, 8);
  // The sequence and its item are opened without a length, so only the delimiters below end them.
  // An item tag has no type, hence the null pointer.
  w.Open(0x0088, 0x0200, "SQ").Open(0xFFFE, 0xE000, nullptr);
  // The nested item carries rows, columns and pixel data of its own, such as a preview would.
  // Taken for the main picture they would give a 2 x 2 raster of ones instead of the 4 x 1 one.
  w.Element(0x0028, 0x0010, "US", US(2)).Element(0x0028, 0x0011, "US", US(2));
  w.Element(0x7FE0, 0x0010, "OB", TBytes(4, 1));
  // The first delimiter closes the item and the second the sequence. Without them the real pixel
  // data below would count as nested as well.
  w.Open(0xFFFE, 0xE00D, nullptr, 0).Open(0xFFFE, 0xE0DD, nullptr, 0);
  w.Element(0x7FE0, 0x0010, "OB", {5, 6, 7, 8});
  imageio::TImageParams params;
  EXPECT_EQ(Grey(w.Bytes(), 0, nullptr, &params), (TBytes{5, 6, 7, 8}));
  EXPECT_EQ(params.Width(), 4);
  EXPECT_EQ(params.Height(), 1);
  // The sequence itself is still listed among the tags, although its contents do not describe the
  // picture.
  EXPECT_NE(params.DICOM_Tags().IndexOf(0x0088, 0x0200), -1);
}

TEST_F(DICOMCodec, AFileWithoutPreambleIsImplicitLittleEndian) {
  // The second argument leaves out the preamble and the meta header, so no transfer syntax is
  // stated in the file and the reader must assume one.
  TDicomWriter w(kExplicitLE, false);
  TBytes pixels;
  for (uint16_t v : {0, 1000, 2000, 4000}) Put16(pixels, v);
  w.Image(2, 2, 16).Element(0x7FE0, 0x0010, "OW", pixels);
  raster::TPxMemStream stream(w.Bytes());
  // The probe looks for the marker and says no, while the decoder called directly still reads the
  // file. The two answers are meant to differ.
  EXPECT_FALSE(codecs::ProbeDICOMStream(stream));
  // The range 0 to 4000 is spread over 16 bits first and then reduced: 1000 becomes 16383 and so
  // 64, and 2000 becomes 32767 and so 127.
  EXPECT_EQ(Grey(w.Bytes()), (TBytes{0, 64, 127, 255}));
}

TEST_F(DICOMCodec, APaletteLongerThanItsTableTakesTheLastEntry) {
  TDicomWriter w(kExplicitLE);
  TBytes red, green, blue;
  for (uint16_t v : {0, 0xFFFF}) Put16(red, v);
  for (uint16_t v : {0xFFFF, 0}) Put16(green, v);
  // Blue has a single entry while red and green have two, so each table needs its own bound. Index
  // 1 already lies past the end of the blue one.
  Put16(blue, 0x8080);
  w.Image(4, 1, 8, "PALETTE COLOR")
      .Element(0x0028, 0x1201, "OW", red)
      .Element(0x0028, 0x1202, "OW", green)
      .Element(0x0028, 0x1203, "OW", blue)
      .Element(0x7FE0, 0x0010, "OB", {0, 1, 2, 200});
  TDecoded out;
  Decode(codecs::DecodeDICOMStream, w.Bytes(), out);
  ASSERT_FALSE(out.Aborted);
  EXPECT_EQ(Rgb(out.Bitmap, 0, 0), (std::array<uint8_t, 3>{0, 255, 128}));
  // Index 200 takes the last entry of each table: red 0xFFFF, green 0, and blue 0x8080, whose high
  // byte is 128.
  EXPECT_EQ(Rgb(out.Bitmap, 3, 0), (std::array<uint8_t, 3>{255, 0, 128}));
}

TEST_F(DICOMCodec, HostileDataSetsFailCleanly) {
  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  std::vector<TCase> cases;
  {
    TDicomWriter w(kExplicitLE);
    // The element announces almost 2 GB in a file of a few hundred bytes; the length has to be
    // checked against what is left before it is used.
    w.Image(4, 4, 8).Open(0x0008, 0x0016, "UN", 0x7FFFFFF0);
    cases.push_back({"a length past the end", w.Bytes()});
  }
  {
    TDicomWriter w(kExplicitLE);
    // One frame needs 16 bytes and there are 8. The frame count must not be believed, neither for
    // the size of a buffer nor for the position of a frame.
    w.Image(4, 4, 8).Element(0x0028, 0x0008, "IS", Text("1000000000")).Element(0x7FE0, 0x0010, "OB", TBytes(8, 1));
    cases.push_back({"10^9 frames of too little data", w.Bytes()});
  }
  {
    TDicomWriter w(kRLE);
    w.Image(2, 2, 8).Element(0x0028, 0x0008, "IS", Text("2")).Open(0x7FE0, 0x0010, "OB");
    // The second entry of the table lies far outside the data. Index 5 is limited to the last of
    // the two frames, which is the one with this entry.
    w.Raw(Encapsulated({RleFrame(TBytes(4, 1))}, {0, 0x7FFFFF00}));
    TCase c{"an offset table pointing outside", w.Bytes()};
    cases.push_back(c);
  }
  {
    TDicomWriter w(kRLE);
    TBytes frame = RleFrame(TBytes(4, 1));
    // Byte 4 is the lowest byte of the first segment's offset; it turns 64 into 255 in a frame of
    // 66 bytes.
    frame[4] = 0xFF;  // a segment outside its fragment
    w.Image(2, 2, 8).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({frame}));
    cases.push_back({"an RLE segment outside its fragment", w.Bytes()});
  }
  {
    TDicomWriter w("1.2.840.10008.1.2.4.70");
    // The bytes are a start marker and the frame header of a lossless JPEG with 8-bit samples, 9
    // rows, 9 columns and one component. The data set says 2 x 2, so decoding into a raster of
    // that size would write outside it.
    w.Image(2, 2, 8).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({TBytes{0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 9, 0, 9, 1}}));
    cases.push_back({"a lossless frame of another size", w.Bytes()});
  }
  {
    // Six frames if a pixel took 16 bits as in YBR_FULL_422 colour, fewer at 32 bits a grey sample.
    TDicomWriter w(kExplicitLE);
    // A frame is 4 pixels of 32 bits, 16 bytes, so the 48 bytes hold three. Counted at 16 bits a
    // pixel it would be 8 bytes and the data would seem to hold all six.
    w.Image(4, 1, 32, "YBR_FULL_422").Element(0x0028, 0x0008, "IS", Text("6")).Element(0x7FE0, 0x0010, "OW", TBytes(48, 1));
    cases.push_back({"one 32-bit sample under a half-chroma photometric", w.Bytes()});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    bool aborted = false;
    imageio::TImageParams params;
    // Index 5 is the sixth frame, the one that exists only by the wrong size in the last case. In
    // the files of one or two frames it leads to the last frame.
    EXPECT_TRUE(Grey(c.Bytes, 5, &aborted, &params).empty());
    EXPECT_TRUE(aborted);
    // The failure must not throw away the tags that were read before it.
    EXPECT_GT(params.DICOM_Tags().Count(), 3);
  }
}

// ---- colour JPEG, progress, windows and further layouts ----------------------------

// dcmtk's rendering of a colour file as red, green, blue bytes.
TBytes RgbReference(const std::string& path) {
  const std::string ppm = path + ".ppm";
  if (!RunCommand("/usr/bin/dcmj2pnm " + Quote(path) + " " + Quote(ppm) + " 2>/dev/null")) return {};
  return imtest::CommandOutput("/usr/bin/convert " + Quote(ppm) + " -depth 8 rgb:-");
}

// Our decode of a colour frame as red, green, blue bytes (16-bit samples by their high byte).
TBytes RgbOf(const TBytes& bytes) {
  TDecoded out;
  Decode(codecs::DecodeDICOMStream, bytes, out);
  TBytes rgb;
  if (out.Aborted || out.Bitmap.IsEmpty()) return rgb;
  // Owns the converted raster when one is needed. It is declared outside the branch so that the
  // reference below stays valid to the end of the function.
  std::unique_ptr<raster::TPxBitmap> copy;
  // A raster of 16-bit colour or of another format is converted first, because the pixel loop
  // reads 24-bit pixels.
  if (out.Bitmap.PixelFormat() != raster::px24RGB) copy = raster::Rgb24Copy(out.Bitmap);
  raster::TPxBitmap& b = copy ? *copy : out.Bitmap;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const std::array<uint8_t, 3> c = Rgb(b, x, y);
      rgb.insert(rgb.end(), c.begin(), c.end());
    }
  return rgb;
}

// A JPEG whose three components hold red, green and blue with no colour transform and
// nothing that says so: cjpeg's RGB file without its Adobe segment, component ids 0, 1, 2.
TBytes BareRgbJpeg(const std::string& ppm, const std::string& jpg) {
  if (!RunCommand("/usr/bin/cjpeg -rgb -quality 100 " + Quote(ppm) + " > " + Quote(jpg))) return {};
  const TBytes in = ReadFileBytes(jpg);
  // The two bytes of the start marker have no length field, so they are copied before the walk
  // over the segments begins.
  TBytes out(in.begin(), in.begin() + 2);
  size_t at = 2;
  while (at + 4 <= in.size() && in[at] == 0xFF) {
    const uint8_t marker = in[at + 1];
    // The length is stored high byte first and includes its own two bytes but not the marker, so a
    // whole segment takes 2 + length bytes.
    const size_t length = size_t(in[at + 2]) << 8 | in[at + 3];
    TBytes segment(in.begin() + int64_t(at), in.begin() + int64_t(at + 2 + length));
    // In the frame header ten bytes come before the first component: marker, length, precision,
    // height, width and count. Each component then takes three, so the identifiers are at 10, 13
    // and 16. They are replaced because a decoder may recognise RGB by the letters cjpeg writes
    // there.
    if (marker == 0xC0)
      for (int c = 0; c < 3; ++c) segment[10 + 3 * size_t(c)] = uint8_t(c);
    if (marker == 0xDA) {
      // The scan header names the same components, from byte 5 in steps of two. The numbers must
      // match those in the frame header, or the scan refers to components that do not exist.
      for (int c = 0; c < 3; ++c) segment[5 + 2 * size_t(c)] = uint8_t(c);
      out.insert(out.end(), segment.begin(), segment.end());
      // After the scan header follows entropy-coded data without segment lengths. It is copied as
      // it stands to the end of the file, and the walk has to stop here.
      out.insert(out.end(), in.begin() + int64_t(at + 2 + length), in.end());
      break;
    }
    // Drops the Adobe segment, which states the transform, and the JFIF segment, which would imply
    // YCbCr. The remaining segments, such as the quantization and Huffman tables, are needed for
    // decoding.
    if (marker != 0xEE && marker != 0xE0) out.insert(out.end(), segment.begin(), segment.end());
    at += 2 + length;
  }
  if (out.size() & 1) out.push_back(0);
  return out;
}

TEST_F(DICOMCodec, RgbJpegFramesWithoutAColourTransformKeepTheirColours) {
  if (!HaveTool("/usr/bin/cjpeg") || !HaveTool("/usr/bin/dcmj2pnm") || !imtest::HaveImageMagick())
    TW_SKIP_MISSING("cjpeg, dcmtk or ImageMagick missing");
  const std::string ppm = fDir.File("c.ppm");
  // The left half is a neutral grey and the right half pure red, so both a colour cast and a wrong
  // transform become visible.
  ASSERT_TRUE(imtest::Convert("-size 16x8 xc:'rgb(128,128,128)' -fill red -draw 'rectangle 8,0 15,7' " + Quote(ppm)));
  const TBytes jpeg = BareRgbJpeg(ppm, fDir.File("c.jpg"));
  ASSERT_FALSE(jpeg.empty());
  TDicomWriter w("1.2.840.10008.1.2.4.50");
  // The photometric interpretation of the data set is now the only statement that the components
  // are red, green and blue.
  w.Image(16, 8, 8, "RGB", 0, 0, 3).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({jpeg}));
  const TBytes ours = RgbOf(w.Bytes());
  ASSERT_EQ(ours.size(), size_t(16 * 8 * 3));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours[size_t(c)], 128, 2) << c;  // grey, not magenta
  // Pixel 15 of the first row is in the red half. Taken for YCbCr, its 255, 0, 0 would turn green,
  // with a red value of about 255 - 1.402 x 128 = 76.
  EXPECT_GT(ours[3 * 15], 250);
  EXPECT_LT(ours[3 * 15 + 1], 5);
  const std::string path = fDir.File("c.dcm");
  WriteFileBytes(path, w.Bytes());
  ExpectWithinOne(ours, RgbReference(path));
}

// The same demands hold for each way of decoding: at least ten reports, rising, without repeats
// and ending at 100. With 20 rows a report after each one moves by 5 per cent.
TEST_F(DICOMCodec, ProgressIsReportedAsRowsAreDecoded) {
  const int32_t w = 8, h = 20;
  TBytes wide, narrow, planar;
  for (int32_t i = 0; i < w * h; ++i) Put16(wide, uint16_t(i * 10));
  for (int32_t i = 0; i < w * h; ++i) narrow.push_back(uint8_t(i));
  for (int32_t i = 0; i < 3 * w * h; ++i) planar.push_back(uint8_t(i));
  TDicomWriter native16(kExplicitLE), native8(kExplicitLE), rle(kRLE), colour(kExplicitLE);
  native16.Image(w, h, 16).Element(0x7FE0, 0x0010, "OW", wide);
  native8.Image(w, h, 8).Element(0x7FE0, 0x0010, "OB", narrow);
  rle.Image(w, h, 8).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({RleFrame(narrow)}));
  colour.Image(w, h, 8, "RGB", 0, 0, 3).Element(0x7FE0, 0x0010, "OB", planar);
  // The files are kept as bytes with a name, so that those dcmtk writes below can join the ones
  // made here.
  std::vector<std::pair<std::string, TBytes>> cases = {
      {"16-bit", native16.Bytes()}, {"8-bit", native8.Bytes()}, {"RLE", rle.Bytes()}, {"colour", colour.Bytes()}};
  // Lossless JPEG (first-order prediction, 8 and 16 bits) as dcmtk codes it.
  if (HaveTool("/usr/bin/dcmcjpeg")) {
    for (const auto& [what, native] : {std::pair{"lossless 8-bit", &native8}, std::pair{"lossless 16-bit", &native16}}) {
      const std::string in = fDir.File("n.dcm"), out = fDir.File("l.dcm");
      WriteFileBytes(in, native->Bytes());
      ASSERT_TRUE(RunCommand("dcmcjpeg +e1 " + Quote(in) + " " + Quote(out) + " >/dev/null 2>&1"));
      cases.emplace_back(what, ReadFileBytes(out));
    }
  }
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::vector<int32_t> reported;
    TDecoded out;
    Decode(codecs::DecodeDICOMStream, bytes, out, false, false, [&](codecs::TProgressRec& p) {
      p.fOnProgress = [&](void*, int32_t percent) { reported.push_back(percent); };
    });
    ASSERT_FALSE(out.Aborted);
    // A decoder that reported only its start and its end would also be sorted and end at 100; the
    // count is what shows that rows are reported on the way.
    ASSERT_GE(reported.size(), size_t(10));
    EXPECT_EQ(reported.back(), 100);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());  // only changes
    if (!what.starts_with("lossless")) continue;
    // Told to stop at the first report, the lossless decoder decodes no further row.
    reported.clear();
    TDecoded stopped;
    Decode(codecs::DecodeDICOMStream, bytes, stopped, false, false, [&](codecs::TProgressRec& p) {
      // The pointer to the flag is copied into the callback, which is called after this setup
      // function has returned.
      p.fOnProgress = [&, flag = p.Aborting](void*, int32_t percent) {
        reported.push_back(percent);
        flag->store(true);
      };
    });
    EXPECT_TRUE(stopped.Aborted);
    // A single report of 100 / 20 = 5 per cent means that one row was finished and the abort was
    // noticed before the next.
    EXPECT_EQ(reported, std::vector<int32_t>{100 / h});
  }
}

// An MR frame of 107 .. 1479 with a window of 600 / 1600: the window's own bounds (-200 and
// 1400) give black and white, not the frame's smallest and largest value.
TEST_F(DICOMCodec, AWindowSetsTheRangeWhateverValuesTheFrameHolds) {
  if (!HaveTool("/usr/bin/dcm2pnm")) TW_SKIP_MISSING("dcmtk missing");
  const int32_t w = 64, h = 8;
  TBytes pixels;
  // The 512 values rise evenly from 107 to 1479, so neither end of the frame coincides with a
  // bound of the window.
  for (int32_t i = 0; i < w * h; ++i) Put16(pixels, uint16_t(107 + i * (1479 - 107) / (w * h - 1)));
  // A centre of 0 is a real window and must not be taken for a missing one. Its bounds are -800
  // and 799, so the stored values above 799 are all white and no pixel is black.
  for (const char* centre : {"600", "0"}) {
    SCOPED_TRACE(centre);
    TDicomWriter dcm(kExplicitLE);
    dcm.Image(w, h, 16, "MONOCHROME2", 12)
        .Element(0x0028, 0x1050, "DS", Text(centre))
        .Element(0x0028, 0x1051, "DS", Text("1600"))
        .Element(0x7FE0, 0x0010, "OW", pixels);
    const std::string path = fDir.File("mr.dcm");
    WriteFileBytes(path, dcm.Bytes());
    const TBytes ours = Grey(dcm.Bytes());
    ExpectWithinOne(ours, Reference(path, std::string("+Ww ") + centre + " 1600"));
    if (std::string(centre) == "600") {
      // This value tells the two behaviours apart: stretched over its own range, the frame would
      // start at 0.
      EXPECT_NEAR(ours.front(), 49, 1);   // (107 + 200) / 1599 x 255
      EXPECT_EQ(ours.back(), 255);        // above 1400
    }
  }
}

// Windows one and two values wide, centred on stored values: the linear window's half-value
// shift and its width less one decide which values are black and which white, exactly as
// dcmtk decides (with and without a rescale).
TEST_F(DICOMCodec, NarrowWindowsSplitTheValuesExactlyAsDcmtksWindow) {
  if (!HaveTool("/usr/bin/dcm2pnm") || !imtest::HaveImageMagick()) TW_SKIP_MISSING("dcmtk or ImageMagick missing");
  const int32_t w = 16, h = 2;
  TBytes pixels;
  // Sixteen neighbouring values, repeated in the second row, so a split that is off by one stored
  // value moves whole columns.
  for (int32_t i = 0; i < w * h; ++i) Put16(pixels, uint16_t(92 + i % w));  // 92 .. 107
  const struct {
    const char* Centre;
    const char* Width;
    const char* Intercept;
  } windows[] = {{"100", "1", "0"}, {"100", "2", "0"},   {"101", "2", "0"},
                 {"99", "1", "0"},  {"-900", "2", "-1000"}, {"-901", "1", "-1000"}};
  // For 100/1 the threshold is 100 - 0.5, so 99 is black and 100 white. For 100/2 the lower bound
  // is 100 - 0.5 - 0.5 = 99 and the upper 100, which gives the same split; 101/2 moves it up by
  // one. With an intercept of -1000 the stored 100 is -900, so -900/2 splits as 100/2 does, and
  // -901/1 as 99/1.
  for (const auto& c : windows) {
    SCOPED_TRACE(std::string(c.Centre) + "/" + c.Width + " " + c.Intercept);
    TDicomWriter dcm(kExplicitLE);
    dcm.Image(w, h, 16, "MONOCHROME2", 12)
        .Element(0x0028, 0x1050, "DS", Text(c.Centre))
        .Element(0x0028, 0x1051, "DS", Text(c.Width))
        .Element(0x0028, 0x1052, "DS", Text(c.Intercept))
        .Element(0x0028, 0x1053, "DS", Text("1"))
        .Element(0x7FE0, 0x0010, "OW", pixels);
    const std::string path = fDir.File("narrow.dcm");
    WriteFileBytes(path, dcm.Bytes());
    const TBytes theirs = Reference(path, std::string("+Ww ") + c.Centre + " " + c.Width);
    ASSERT_EQ(theirs.size(), size_t(w * h));
    // Both sides of the window are met.
    EXPECT_EQ(std::count(theirs.begin(), theirs.end(), 0) + std::count(theirs.begin(), theirs.end(), 255), w * h);
    // Black and white must both occur; a window that missed the values altogether would make any
    // decoder agree.
    EXPECT_GT(std::count(theirs.begin(), theirs.end(), 0), 0);
    EXPECT_GT(std::count(theirs.begin(), theirs.end(), 255), 0);
    // No tolerance here: with only black and white in the picture, a difference means a pixel on
    // the wrong side.
    EXPECT_EQ(Grey(dcm.Bytes()), theirs);
  }
}

TEST_F(DICOMCodec, ColourRLEFramesGetTheEightBitRescaleStep) {
  const int32_t w = 4, h = 2;
  TBytes planes[3];
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < w * h; ++i) planes[c].push_back(uint8_t(50 + 12 * i + c));
  TBytes frame;
  Put32(frame, 3);
  frame.resize(64, 0);
  for (int c = 0; c < 3; ++c) {
    const uint32_t at = uint32_t(frame.size());
    // The offset is the frame's size before the plane is appended, so it has to be taken first. It
    // goes low byte first into slot c after the segment count; the first one is 64, directly
    // behind the header.
    for (int k = 0; k < 4; ++k) frame[size_t(4 + 4 * c + k)] = uint8_t(at >> (8 * k));
    codecs::PackBitsAppend(planes[c], frame);
  }
  if (frame.size() & 1) frame.push_back(0);
  TDicomWriter dcm(kRLE);
  dcm.Image(w, h, 8, "RGB", 0, 0, 3).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({frame}));
  const TBytes rgb = RgbOf(dcm.Bytes());
  ASSERT_EQ(rgb.size(), size_t(w * h * 3));
  EXPECT_EQ(*std::min_element(rgb.begin(), rgb.end()), 0);  // 50 .. 136 stretched over 0 .. 255
  EXPECT_EQ(*std::max_element(rgb.begin(), rgb.end()), 255);
  // The first pixel is 50, 51, 52. With one range for all channels, 51 becomes about 1 x 255 / 86
  // = 3, above the 0 of red. Stretching each channel by itself would make both 0 and lose the
  // colour.
  EXPECT_LT(rgb[0], rgb[1]);
}

// Layouts beyond the basic table that dcmtk renders: each decodes as dcmtk renders it, or
// (made by dcmtk from a native file) as that native file decodes.
TEST_F(DICOMCodec, FurtherLayoutsDecodeAsDcmtkRendersThem) {
  if (!HaveTool("/usr/bin/dcm2pnm") || !HaveTool("/usr/bin/dcmcrle") || !HaveTool("/usr/bin/dcmconv") ||
      !imtest::HaveImageMagick())
    TW_SKIP_MISSING("dcmtk or ImageMagick missing");
  // A row of 14 one-bit pixels ends inside a byte. The rows follow each other without filling, so
  // pixel i is bit i of the whole stream and a reader that starts each row on a new byte goes
  // wrong from the second row on.
  const int32_t w = 14, h = 6;
  // 1 bit a pixel, rows not on byte bounds.
  TBytes bits((w * h + 7) / 8);
  for (int32_t i = 0; i < w * h; ++i)
    if ((i * 7 + i / w) % 3 == 0) bits[size_t(i / 8)] |= uint8_t(1 << (i % 8));
  // Bits fill each byte from the lowest upwards. The 84 pixels take 11 bytes, and one more makes
  // the element's length even.
  if (bits.size() & 1) bits.push_back(0);
  TDicomWriter oneBit(kExplicitLE);
  oneBit.Image(w, h, 1).Element(0x7FE0, 0x0010, "OB", bits);
  // 32-bit grey, dark to light and (MONOCHROME1) light to dark.
  TBytes deep;
  // The largest value is 83 x 40000 + 7, well beyond 16 bits, so a reader that kept only the low
  // word would show a sawtooth and not a ramp.
  for (int32_t i = 0; i < w * h; ++i) Put32(deep, uint32_t(i) * 40000u + 7u);
  TDicomWriter grey32(kExplicitLE), grey32Inverted(kExplicitLE);
  grey32.Image(w, h, 32).Element(0x7FE0, 0x0010, "OW", deep);
  grey32Inverted.Image(w, h, 32, "MONOCHROME1").Element(0x7FE0, 0x0010, "OW", deep);
  // YCbCr with one chroma pair for two pixels.
  TBytes ybr;
  // Each group of four bytes is two luminance values followed by the blue and red differences that
  // both pixels share. The 84 pixels make 42 groups, and 41 x 6 + 3 = 249 still fits a byte.
  for (int32_t i = 0; i < w * h / 2; ++i) ybr.insert(ybr.end(), {uint8_t(i * 6), uint8_t(i * 6 + 3), uint8_t(90 + i), uint8_t(200 - i)});
  TDicomWriter ybr422(kExplicitLE);
  ybr422.Image(w, h, 8, "YBR_FULL_422", 0, 0, 3).Element(0x7FE0, 0x0010, "OB", ybr);
  // 16-bit colour.
  TBytes rgb48;
  // The product passes 65535 near the end and wraps, which does no harm: only the variety of the
  // samples matters.
  for (int32_t i = 0; i < w * h * 3; ++i) Put16(rgb48, uint16_t(i * 331));
  TDicomWriter colour16(kExplicitLE);
  colour16.Image(w, h, 16, "RGB", 0, 0, 3).Element(0x7FE0, 0x0010, "OW", rgb48);
  const struct {
    const char* What;
    const TDicomWriter& File;
    bool Colour;
  } rendered[] = {{"1-bit", oneBit, false},
                  {"32-bit", grey32, false},
                  {"32-bit MONOCHROME1", grey32Inverted, false},
                  {"YBR_FULL_422", ybr422, true}};
  // These files are rendered by dcmtk directly, so the comparison needs the tolerance of one
  // level.
  for (const auto& c : rendered) {
    SCOPED_TRACE(c.What);
    const std::string path = fDir.File("r.dcm");
    WriteFileBytes(path, c.File.Bytes());
    if (c.Colour)
      ExpectWithinOne(RgbOf(c.File.Bytes()), RgbReference(path));
    else
      ExpectWithinOne(Grey(c.File.Bytes()), Reference(path, "+Wm"));
  }
  // Made by dcmtk: RLE of 16-bit colour and of 32-bit grey (both photometrics), the Deflate transfer syntax.
  const struct {
    const char* What;
    const TDicomWriter& Native;
    const char* Command;
    bool Colour;
  } made[] = {{"RLE 16-bit colour", colour16, "dcmcrle", true},
              {"RLE 32-bit grey", grey32, "dcmcrle", false},
              {"RLE 32-bit MONOCHROME1", grey32Inverted, "dcmcrle", false},
              {"Deflate", grey32, "dcmconv +td", false},
              {"Deflate colour", ybr422, "dcmconv +td", true}};
  for (const auto& c : made) {
    SCOPED_TRACE(c.What);
    const std::string native = fDir.File("n.dcm"), path = fDir.File("m.dcm");
    WriteFileBytes(native, c.Native.Bytes());
    ASSERT_TRUE(RunCommand(std::string(c.Command) + " " + Quote(native) + " " + Quote(path) + " >/dev/null 2>&1"));
    const TBytes bytes = ReadFileBytes(path);
    // The converted file has to differ from the native one, which shows that the command did
    // recode it.
    ASSERT_NE(bytes, c.Native.Bytes());
    if (c.Colour) {
      const TBytes ours = RgbOf(bytes);
      ASSERT_FALSE(ours.empty());
      // Recoding loses nothing, so our two decodes must be identical. The check against dcmtk's
      // rendering of the native file then rules out that both are wrong in the same way.
      EXPECT_EQ(ours, RgbOf(c.Native.Bytes()));
      ExpectWithinOne(ours, RgbReference(native));
    } else {
      const TBytes ours = Grey(bytes);
      ASSERT_FALSE(ours.empty());
      EXPECT_EQ(ours, Grey(c.Native.Bytes()));
    }
  }
}

// The message a decode of frame Index raised ("" when none), with what it left in Out.
std::string Refusal(const TBytes& Bytes, TDecoded& Out, int32_t Index = 0) {
  // The index is set before the decode, which reads it to choose the frame. The caller keeps Out
  // and can check the raster and the tags beside the message.
  Out.Params.SetImageIndex(Index);
  Decode(codecs::DecodeDICOMStream, Bytes, Out);
  return Out.Why;
}

// Layouts this reader does not decode fail with a message that names them; the tags stay.
TEST_F(DICOMCodec, LayoutsBeyondTheReaderAreRefusedByName) {
  std::vector<std::pair<std::string, TBytes>> cases;
  {
    TBytes frame;
    // A 32-bit sample is split into four byte planes, so three colours need 12 segments. The count
    // is valid for RLE, whose header has room for 15 offsets, and only the layout is the reason
    // for the refusal.
    Put32(frame, 12);
    for (uint32_t s = 0; s < 12; ++s) Put32(frame, 64 + s * 2);
    frame.resize(64, 0);
    // Each segment is a packed literal of one byte, a control byte 0 and the value 7, which is
    // enough for the single pixel. At two bytes each, the offsets are 64, 66, 68 and so on.
    for (int s = 0; s < 12; ++s) frame.insert(frame.end(), {0x00, 0x07});
    TDicomWriter w(kRLE);
    w.Image(1, 1, 32, "RGB", 0, 0, 3).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({frame}));
    cases.push_back({"RLE frames of 32-bit colour", w.Bytes()});
  }
  {
    TDicomWriter w("1.2.840.10008.1.2.4.80");
    // The marker FF F7 opens a JPEG-LS frame. No real coded data is needed, because the refusal
    // names the format without decoding it.
    w.Image(2, 2, 8).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({TBytes{0xFF, 0xD8, 0xFF, 0xF7, 0, 0}}));
    cases.push_back({"JPEG-LS", w.Bytes()});
  }
  {
    TDicomWriter w(kExplicitLE);
    w.Image(2, 2, 8, "MONOCHROME2", 0, 0, 2).Element(0x7FE0, 0x0010, "OB", TBytes(8, 1));
    cases.push_back({"2 samples per pixel", w.Bytes()});
  }
  {
    TDicomWriter w(kExplicitLE);
    // Four pixels of 4 bits fit exactly into the two bytes, so a lack of data cannot be the reason
    // given.
    w.Image(2, 2, 4).Element(0x7FE0, 0x0010, "OB", TBytes(2, 1));
    cases.push_back({"4-bit samples", w.Bytes()});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TDecoded out;
    const std::string message = Refusal(bytes, out);
    // The case name is looked for inside the message, so each name has to be worded as the reader
    // words it.
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_TRUE(out.Bitmap.IsEmpty());
    EXPECT_GT(out.Params.DICOM_Tags().Count(), 5);
  }
}

// Files that give no frame say why: objects without pixel data (a structured report, a
// treatment plan, a waveform, with or without a meta header), data cut short, in the pixel
// data or before it, and big-endian data without a meta header. A header-only read of them
// does not fail.
TEST_F(DICOMCodec, FilesThatGiveNoFrameSayWhy) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    std::string Reason;
    // The frame to ask for; most cases leave it out and take the first one.
    int32_t Index = 0;
  };
  std::vector<TCase> cases;
  // Takes n bytes off the end; n must not exceed the size of the data.
  const auto cut = [](const TBytes& b, size_t n) { return TBytes(b.begin(), b.end() - std::ptrdiff_t(n)); };
  {
    TDicomWriter w(kExplicitLE);
    // An identifier is filled to an even length with a zero byte, while other text values take a
    // blank.
    w.Element(0x0008, 0x0016, "UI", Text("1.2.840.10008.5.1.4.1.1.88.11", '\0'))
        .Element(0x0008, 0x0060, "CS", Text("SR"))
        .Open(0x0040, 0xA730, "SQ")
        .Open(0xFFFE, 0xE000, nullptr)
        .Element(0x0040, 0xA160, "UT", Text("No acute findings"))
        .Open(0xFFFE, 0xE00D, nullptr, 0)
        .Open(0xFFFE, 0xE0DD, nullptr, 0);
    cases.push_back({"a structured report", w.Bytes(), "DICOM file holds no picture (modality SR, no pixel data)"});
  }
  {
    // The item is written into a writer of its own first, because the sequence around it states
    // explicit lengths and those must be known beforehand.
    TDicomWriter item = TDicomWriter::ItemContent();
    item.Element(0x300A, 0x0071, "IS", Text("1")).Element(0x300A, 0x0078, "IS", Text("30"));
    TDicomWriter w(kExplicitLE);
    // The sequence's length covers the item's 8-byte header as well as its content, whereas the
    // item's length covers the content alone. Together with the open-ended sequences of the other
    // cases, both ways to end a sequence are met.
    w.Element(0x0008, 0x0060, "CS", Text("RTPLAN")).Open(0x300A, 0x0070, "SQ", uint32_t(item.Bytes().size() + 8));
    w.Open(0xFFFE, 0xE000, nullptr, uint32_t(item.Bytes().size())).Raw(item.Bytes());
    cases.push_back({"a treatment plan", w.Bytes(), "DICOM file holds no picture (modality RTPLAN, no pixel data)"});
  }
  {
    TBytes samples;
    for (uint16_t v : {0, 100, 200, 100}) Put16(samples, v);
    TDicomWriter w(kExplicitLE);
    w.Element(0x0008, 0x0060, "CS", Text("ECG"))
        .Open(0x5400, 0x0100, "SQ")
        .Open(0xFFFE, 0xE000, nullptr)
        .Element(0x003A, 0x0005, "US", US(1))
        .Element(0x003A, 0x0010, "UL", TBytes{4, 0, 0, 0})
        .Element(0x5400, 0x1010, "OW", samples)
        .Open(0xFFFE, 0xE00D, nullptr, 0)
        .Open(0xFFFE, 0xE0DD, nullptr, 0);
    cases.push_back({"a waveform", w.Bytes(), "DICOM file holds no picture (modality ECG, no pixel data)"});
  }
  {
    TDicomWriter w(kExplicitLE, false);
    // Without the meta header the elements carry no type, so the private sequence can be
    // recognised only by its undefined length and the item that follows.
    w.Element(0x0008, 0x0016, "UI", Text("1.2.840.10008.5.1.4.1.1.88.22", '\0')).Open(0x0009, 0x1010, nullptr);
    w.Open(0xFFFE, 0xE000, nullptr).Element(0x0009, 0x1011, "LO", Text("x")).Open(0xFFFE, 0xE00D, nullptr, 0);
    w.Open(0xFFFE, 0xE0DD, nullptr, 0);
    cases.push_back({"no meta header and no pixel data", w.Bytes(), "DICOM file holds no picture (no pixel data)"});
  }
  {
    TDicomWriter w(kExplicitLE);
    w.Image(4, 4, 16).Element(0x7FE0, 0x0010, "OW", TBytes(32, 7));
    // The element still announces 32 bytes, but 12 are gone from the end of the file, which leaves
    // 20.
    cases.push_back({"pixel data cut off the end", cut(w.Bytes(), 12), "DICOM pixel data cut short (20 of 32 bytes)"});
  }
  {
    TDicomWriter w(kExplicitLE);
    // Here the element is whole and states 30 bytes itself; the shortage appears only against the
    // size of a frame, 4 x 4 x 2 = 32.
    w.Image(4, 4, 16).Element(0x7FE0, 0x0010, "OW", TBytes(30, 7));
    cases.push_back({"pixel data shorter than its frame", w.Bytes(), "DICOM pixel data cut short (30 of 32 bytes)"});
  }
  {
    TDicomWriter w(kExplicitLE);
    // Two frames of 4 bytes are present out of four announced. Frame 3, counted from 0, would
    // begin at byte 12 of 8.
    w.Image(2, 2, 8).Element(0x0028, 0x0008, "IS", Text("4")).Element(0x7FE0, 0x0010, "OB", TBytes(8, 7));
    cases.push_back(
        {"a frame the data lacks", w.Bytes(), "DICOM pixel data cut short (frame 3 lies beyond its 8 bytes)", 3});
  }
  {
    TDicomWriter w(kRLE);
    w.Image(2, 2, 8).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({RleFrame(TBytes(4, 1))}));
    // The last 8 bytes of the file are the closing delimiter, so cutting 12 takes 4 bytes from the
    // fragment: 62 of 66 remain.
    cases.push_back({"an RLE fragment cut short", cut(w.Bytes(), 12),
                     "DICOM pixel data cut short (a fragment of 62 of 66 bytes)"});
  }
  {
    TDicomWriter w(kExplicitLE);
    w.Image(2, 2, 8).Element(0x0008, 0x103E, "LO", Text("a series described at length"));
    cases.push_back({"an element before the pixel data cut short", cut(w.Bytes(), 4),
                     "DICOM data cut short in element (0008,103E)"});
  }
  {
    TDicomWriter w(kExplicitLE);
    // The pixel data is there but no element gives its size, so the message speaks of 0 rows and
    // columns and not of missing pixel data.
    w.Element(0x0008, 0x0060, "CS", Text("OT")).Element(0x7FE0, 0x0010, "OW", TBytes(2, 0));
    cases.push_back({"pixel data without rows and columns", w.Bytes(),
                     "DICOM file holds no picture (pixel data of 0 rows and 0 columns)"});
  }
  {
    TDicomWriter w(kExplicitLE);
    // The product is 3.6 x 10^9 pixels. The size is refused before the 8 bytes of data are
    // compared with it, as the expected message shows.
    w.Image(60000, 60000, 8).Element(0x7FE0, 0x0010, "OB", TBytes(8, 7));
    cases.push_back({"a size beyond the decode limits", w.Bytes(),
                     "DICOM image of 60000 x 60000 pixels is larger than the decode limits"});
  }
  {
    // Explicit VR big-endian without a meta header: nothing but the bytes says so.
    const TBytes b = {0x00, 0x08, 0x00, 0x60, 'C', 'S', 0x00, 0x02, 'M',  'R', 0x7F, 0xE0,
                      0x00, 0x10, 'O',  'B',  0,    0,    0,    0,    0x00, 0x01, 7, 9};
    cases.push_back({"big-endian data without a meta header", b,
                     "DICOM images of big-endian data without a file meta header cannot be read"});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDecoded out;
    // The whole message is compared, because the numbers and the tag in it are what tells a user
    // what is wrong with the file.
    EXPECT_EQ(Refusal(c.Bytes, out, c.Index), c.Reason);
    EXPECT_TRUE(out.Bitmap.IsEmpty());
    TDecoded header;
    // The header read stops short of producing a frame, so a program can still show the tags of a
    // file that holds no picture.
    Decode(codecs::DecodeDICOMStream, c.Bytes, header, false, true);
    EXPECT_FALSE(header.Aborted);
  }
}

// pydicom's test files (Debian's python3-pydicom) that gave no frame without a reason: two data
// sets whose pixel data has no rows and columns say so, and the copy of JPEG2000.dcm whose
// codestream holds a sequence delimiter's bytes in its SIZ marker reads as JPEG2000.dcm does.
TEST_F(DICOMCodec, PydicomsTestFilesReadOrSayWhy) {
  const std::string folder = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
  // HaveTool is given the path of a data file here; it serves to find out whether the package is
  // installed.
  if (!HaveTool((folder + "JPEG2000.dcm").c_str())) TW_SKIP_MISSING("pydicom's test files missing (python3-pydicom)");
  for (const char* name : {"meta_missing_tsyntax.dcm", "nested_priv_SQ.dcm"}) {
    TDecoded out;
    EXPECT_EQ(Refusal(ReadFileBytes(folder + name), out),
              "DICOM file holds no picture (pixel data of 0 rows and 0 columns)")
        << name;
  }
  TDecoded twin;
  Decode(codecs::DecodeDICOMStream, ReadFileBytes(folder + "JPEG2000.dcm"), twin);
  // The size is pinned so that the comparison at the end cannot succeed with two empty rasters.
  ASSERT_EQ(twin.Bitmap.Width(), 256);
  ASSERT_EQ(twin.Bitmap.Height(), 1024);
  const TBytes delimited = ReadFileBytes(folder + "JPEG2000-embedded-sequence-delimiter.dcm");
  const uint8_t delimiter[] = {0xFE, 0xFF, 0xDD, 0xE0};
  // The last 8 bytes are left out of the search because they are the real closing delimiter. The
  // bytes must turn up earlier, inside the code stream, where a reader that looks for the
  // delimiter instead of following the item lengths would stop too soon.
  ASSERT_NE(std::search(delimited.begin(), delimited.end() - 8, std::begin(delimiter), std::end(delimiter)),
            delimited.end() - 8);
  EXPECT_EQ(RasterBytes(delimited), RasterBytes(ReadFileBytes(folder + "JPEG2000.dcm")));
}

// A JPEG 2000 codestream whose SIZ marker states a size that keeps its header from reading (a
// width of billions) is read at the data set's rows and columns, as its undamaged copy; one
// that reads as it stands keeps its own size, whatever the data set says.
TEST_F(DICOMCodec, AJpeg2000FrameWhoseOwnSizeCannotBeReadTakesTheDataSetsSize) {
  if (!HaveTool("/usr/bin/opj_compress")) TW_SKIP_MISSING("OpenJPEG's tools missing");
  const int32_t w = 24, h = 10;
  std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int32_t i = 0; i < w * h; ++i) pgm.push_back(char((i * 37 + i / w * 11) & 0xFF));
  WriteFileBytes(fDir.File("g.pgm"), TBytes(pgm.begin(), pgm.end()));
  ASSERT_TRUE(RunCommand("/usr/bin/opj_compress -i " + Quote(fDir.File("g.pgm")) + " -n 2 -o " + Quote(fDir.File("g.j2k")) +
                         " >/dev/null 2>&1"));
  const TBytes codestream = ReadFileBytes(fDir.File("g.j2k"));
  // The damage below overwrites bytes 6 to 9, so the stream must be long enough to have them.
  ASSERT_GT(codestream.size(), 24u);
  // Takes the size for the data set apart from the code stream, so that the two can be made to
  // disagree.
  const auto file = [](int32_t width, int32_t height, const TBytes& frame) {
    TDicomWriter d("1.2.840.10008.1.2.4.90");
    d.Image(width, height, 8).Open(0x7FE0, 0x0010, "OB").Raw(Encapsulated({frame}));
    return d.Bytes();
  };
  const TBytes intact = RasterBytes(file(w, h, codestream));
  // Makes sure that the reference is a full 8-bit raster before the damaged copy is compared with
  // it.
  ASSERT_EQ(intact.size(), size_t(w * h));
  TBytes damaged = codestream;
  const uint8_t delimiter[] = {0xFE, 0xFF, 0xDD, 0xE0};  // over the capabilities and the width's high half
  // The code stream starts with two markers and a length, 6 bytes in all, followed by the
  // capabilities and the 4-byte width. The width of 24 thus becomes 0xDDE00018, about 3.7 x 10^9,
  // while the rest of the stream stays intact.
  std::copy(std::begin(delimiter), std::end(delimiter), damaged.begin() + 6);
  EXPECT_EQ(RasterBytes(file(w, h, damaged)), intact);
  TDecoded other;
  // The data set claims 12 x 5 for a stream of 24 x 10. The stream's header is readable, so its
  // size decides and the raster is larger than the data set says.
  Decode(codecs::DecodeDICOMStream, file(w / 2, h / 2, codestream), other);
  EXPECT_FALSE(other.Aborted);
  EXPECT_EQ(other.Bitmap.Width(), w);
  EXPECT_EQ(other.Bitmap.Height(), h);
}

// Without the marker a file is a data set only when its header reads through whole elements
// (the pixel data may be cut short): other data named .dcm is no DICOM. Big-endian data is left
// to the decode, which says why it refuses it; with the marker a cut element changes nothing.
TEST_F(DICOMCodec, WithoutTheMarkerOnlyWholeElementsMakeADataSet) {
  const auto cut = [](const TBytes& b, size_t n) { return TBytes(b.begin(), b.end() - std::ptrdiff_t(n)); };
  // The report has no marker and no pixel data, so its whole elements are the only evidence that
  // it is DICOM.
  TDicomWriter report(kExplicitLE, false);
  report.Element(0x0008, 0x0060, "CS", Text("SR")).Element(0x0040, 0xA160, "UT", Text("No acute findings"));
  TDicomWriter image(kExplicitLE, false);
  image.Image(4, 4, 16).Element(0x7FE0, 0x0010, "OW", TBytes(32, 7));
  // The same two elements as in the report, but behind the marker; cutting both alike shows that
  // the marker alone makes the difference.
  TDicomWriter marked(kExplicitLE);
  marked.Element(0x0008, 0x0060, "CS", Text("SR")).Element(0x0040, 0xA160, "UT", Text("No acute findings"));
  const std::string text = "plain text that only has a .dcm name";
  const struct {
    const char* What;
    TBytes Bytes;
    bool DataSet;
  } cases[] = {
      {"a report without a meta header", report.Bytes(), true},
      {"an image whose pixel data is cut short", cut(image.Bytes(), 10), true},
      {"big-endian data", {0x00, 0x08, 0x00, 0x60, 'C', 'S', 0x00, 0x02, 'M', 'R'}, true},
      {"text", TBytes(text.begin(), text.end()), false},
      {"a first element cut short", cut(report.Bytes(), report.Bytes().size() - 9), false},
      {"a later element cut short", cut(report.Bytes(), 4), false},
      {"a marked file with a later element cut short", cut(marked.Bytes(), 4), true},
  };
  // The case with the first element cut keeps 9 bytes: an 8-byte element header without a type and
  // one of the two bytes of SR. A cut of 4 bytes falls into the text of the last element instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TDecoded header;
    Decode(codecs::DecodeDICOMStream, c.Bytes, header, false, true);
    // The header read succeeds exactly for the files that count as data sets, including the
    // big-endian one that a full decode refuses.
    EXPECT_EQ(header.Aborted, !c.DataSet);
    raster::TPxMemStream stream(c.Bytes);
    // The count follows the same rule as the decode: 1 for a data set even when it has no pixel
    // data, and 0 for anything else.
    EXPECT_EQ(codecs::CountDICOMFrames(stream), c.DataSet ? 1 : 0);
  }
}

}  // namespace
