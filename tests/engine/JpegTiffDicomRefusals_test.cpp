// Whole runs over JPEG, TIFF and DICOM sources that cannot be read whole, and over the files
// the system decoders refuse: each refusal says why in the run log ("Unable to decode"), and a
// file whose data ends part-way keeps its rows with a warning that it ended early, on every
// road (copies, ZIP, PDF). The sweep cuts, zeroes and enlarges good files of each format.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/codecs/dicom/DicomWriter.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

const fs::path kPixbufFailing = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/fail";
const fs::path kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

uint16_t Get16(const TBytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const TBytes& b, size_t at) { return uint32_t(Get16(b, at) | uint32_t(Get16(b, at + 2)) << 16); }
void Put16(TBytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(TBytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// The position of the 12-byte entry of Tag in the first directory of a little-endian TIFF.
size_t TiffEntry(const TBytes& tiff, uint16_t tag) {
  const size_t ifd = Get32(tiff, 4);
  for (size_t i = 0, n = Get16(tiff, ifd); i < n; ++i)
    if (Get16(tiff, ifd + 2 + 12 * i) == tag) return ifd + 2 + 12 * i;
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

// Sets the values from the first'th on (every value by default) of a SHORT or LONG entry of
// the first directory; the number of values.
size_t SetTiffValues(TBytes& tiff, uint16_t tag, uint32_t value, size_t first = 0) {
  const size_t e = TiffEntry(tiff, tag);
  const bool shorts = Get16(tiff, e + 2) == 3;
  const uint32_t count = Get32(tiff, e + 4);
  const size_t size = shorts ? 2 : 4;
  const size_t at = count * size <= 4 ? e + 8 : Get32(tiff, e + 8);
  for (size_t i = first; i < count; ++i) shorts ? Put16(tiff, at + i * 2, value) : Put32(tiff, at + i * 4, value);
  return count;
}

// The TIFF with its later strips placed past the end of the file, as if the file ended after
// the data of the first ones.
TBytes WithLaterStripsGone(TBytes tiff) {
  const size_t strips = SetTiffValues(tiff, 273, 0x7FFFFF00, SIZE_MAX);
  EXPECT_GE(strips, 4u);
  SetTiffValues(tiff, 273, 0x7FFFFF00, strips / 2);
  return tiff;
}

// The TIFF with its first directory moved to the end, grown to Count entries by an unknown
// private tag; the picture stays readable.
TBytes WithEntries(const TBytes& tiff, size_t count) {
  const size_t ifd = Get32(tiff, 4), n = Get16(tiff, ifd);
  TBytes out = tiff;
  if (out.size() % 2 != 0) out.push_back(0);
  const size_t at = out.size();
  out.resize(at + 2 + 12 * count + 4);
  Put16(out, at, uint32_t(count));
  std::memcpy(out.data() + at + 2, tiff.data() + ifd + 2, 12 * n);
  for (size_t i = n; i < count; ++i) {
    const size_t e = at + 2 + 12 * i;
    Put16(out, e, 65000);
    Put16(out, e + 2, 3);
    Put32(out, e + 4, 1);
  }
  Put32(out, 4, uint32_t(at));
  return out;
}

// The offset of the first start-of-frame marker's height field, and the end of the first
// start-of-scan header (where the entropy-coded data begins).
struct TJpegLayout {
  size_t SizeAt = 0, DataAt = 0;
};
TJpegLayout LayoutOf(const TBytes& jpeg) {
  TJpegLayout l;
  for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
    const uint8_t m = jpeg[i + 1];
    const size_t length = size_t(jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (m >= 0xC0 && m <= 0xC2 && l.SizeAt == 0) l.SizeAt = i + 5;
    if (m == 0xDA) {
      l.DataAt = i + 2 + length;
      break;
    }
    i += 2 + length;
  }
  EXPECT_GT(l.SizeAt, 0u);
  EXPECT_GT(l.DataAt, 0u);
  return l;
}

TBytes WithJpegSize(TBytes jpeg, uint16_t width, uint16_t height) {
  const size_t at = LayoutOf(jpeg).SizeAt;
  jpeg[at] = uint8_t(height >> 8);
  jpeg[at + 1] = uint8_t(height);
  jpeg[at + 2] = uint8_t(width >> 8);
  jpeg[at + 3] = uint8_t(width);
  return jpeg;
}

TBytes Cut(const TBytes& b, size_t keep) { return TBytes(b.begin(), b.begin() + ptrdiff_t(std::min(keep, b.size()))); }

TBytes Zeroed(TBytes b, size_t from, size_t count) {
  std::fill_n(b.begin() + ptrdiff_t(from), std::min(count, b.size() - from), 0);
  return b;
}

// How a run treated one source.
enum class TFate { Refused, RefusedWithoutReason, KeptWithWarning, Kept };

const char* FateName(TFate f) {
  constexpr const char* kNames[] = {"refused with a reason", "refused without a reason", "kept with a warning",
                                    "kept"};
  return kNames[int(f)];
}

TFate FateOf(const TDriverRun& r, const std::string& path) {
  const std::string quoted = "\"" + path + "\"";
  if (r.Has("Unable to decode " + quoted + ": ")) return TFate::Refused;
  if (r.Has("Error loading " + quoted) || r.Has("Unable to load file info for " + quoted))
    return TFate::RefusedWithoutReason;
  if (r.Has(quoted + " ended early: ")) return TFate::KeptWithWarning;
  return TFate::Kept;
}

class JpegTiffDicomRefusals : public TDriverTest {
 protected:
  std::string Source(const std::string& name, const TBytes& bytes) {
    const std::string path = dir.File("in/" + name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }
  TBytes Made(const std::string& name, const std::string& args) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(imtest::Convert(args + " " + Quote(path))) << name;
    return testsupport::ReadFileBytes(path);
  }
};

// The refusals of the report: a cut JPEG (kept, warned), a JPEG of 65500 x 65500 pixels, one
// holding only an Exif block, a JPEG-compressed TIFF whose strip byte count is 0 (read up to
// the end of the file), a TIFF whose directory holds 65,355 entries (read), pydicom's data set
// without a meta header that is cut short, and gdk-pixbuf's failing files of formats other than
// GIF whose readers are JPEG, TIFF, PNG and the system decoders'.
TEST_F(JpegTiffDicomRefusals, EachRefusalSaysWhyAndACutJpegKeepsItsRowsOnEveryRoad) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  if (!fs::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("tiffcp missing (libtiff-tools)");
  if (!fs::exists(kPydicomFiles / "no_meta.dcm")) TW_SKIP_MISSING("pydicom's test files missing (python3-pydicom)");
  if (!fs::exists(kPixbufFailing / "CVE-2017-2862.jpg")) TW_SKIP_MISSING("the failing images of gdk-pixbuf-tests are missing");
  const TBytes photo = Made("photo.jpg", "-size 600x400 plasma:fractal -quality 92");
  ASSERT_GT(photo.size(), 60000u);
  const TBytes exifOnly = {0xFF, 0xD8, 0xFF, 0xE1, 0, 36, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                           1,    0,    0x0F, 1,    2, 0,  4,   0,   0,   0,   'A', 'B', 'C', 0, 0, 0, 0, 0, 0xFF, 0xD9};
  Made("plain.tif", "-size 64x48 gradient:red-blue -depth 8");
  ASSERT_EQ(CommandText("tiffcp -c jpeg -r 48 " + Quote(dir.File("plain.tif")) + " " + Quote(dir.File("j.tif"))), "");
  TBytes jpegTiff = testsupport::ReadFileBytes(dir.File("j.tif"));
  SetTiffValues(jpegTiff, 279, 0);

  const struct {
    std::string Path;
    std::string Line;  // what the log says after the quoted path; "" when the file is read
  } cases[] = {
      {Source("cut.jpg", Cut(photo, 30000)), "ended early: the file ends before the JPEG data of its last row"},
      {Source("huge.jpg", WithJpegSize(photo, 65500, 65500)),
       ": the JPEG picture of 65500 x 65500 pixels exceeds the decode limits"},
      {Source("exif-only.jpg", exifOnly), ": the JPEG data does not decode: JPEG datastream contains no image"},
      {Source("strip-count-0.tif", jpegTiff), ""},
      {Source("many-tags.tif", WithEntries(testsupport::ReadFileBytes(dir.File("plain.tif")), 65355)), ""},
      {Source("no_meta.dcm", testsupport::ReadFileBytes((kPydicomFiles / "no_meta.dcm").string())),
       ": DICOM data cut short in element (0820,0500)"},
  };
  const struct {
    const char* Name;
    const char* Why;
  } pixbuf[] = {
      {"CVE-2017-2862.jpg", "the JPEG data does not decode: "},
      {"bug780269.tif", ""},
      {"bug784903-overflow-dimensions.tiff", ""},
      {"bug793470-crasher.png", "Invalid IHDR data"},
      {"invalid.1.png", "PNG chunk longer than the data left in the file"},
      {"invalid.3.png", "Read error"},
      {"bug779016-infinite.icns", "Could not decode ICNS file"},
      {"issue-95.xpm", "the XPM image holds fewer pixels than it declares"},
  };
  std::vector<std::string> sources = {In()};
  for (const auto& p : pixbuf) sources.push_back((kPixbufFailing / p.Name).string());
  AddProfile("Small");
  for (const auto& [action, dest] : {std::pair{"Copies", Out()}, {"Zip", dir.File("r.zip")}, {"Pdf", dir.File("r.pdf")}}) {
    SCOPED_TRACE(action);
    std::vector<std::string> args = {"--profiles", Profiles(), "--profile", "Small", "--action", action,
                                     "--dest", dest, "--threads", "2"};
    args.insert(args.end(), sources.begin(), sources.end());
    const TDriverRun r = RunDriver(args);
    if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
    int refused = 0;
    for (const auto& c : cases) {
      const std::string quoted = "\"" + c.Path + "\"";
      if (c.Line.empty()) {
        EXPECT_EQ(FateOf(r, c.Path), TFate::Kept) << c.Path << "\n" << r.Output;
      } else if (c.Line.starts_with("ended")) {
        EXPECT_TRUE(r.Has(quoted + " " + c.Line)) << c.Path << "\n" << r.Output;
        EXPECT_FALSE(r.Has("Error loading " + quoted)) << r.Output;
      } else {
        EXPECT_TRUE(r.Has("Unable to decode " + quoted + c.Line)) << c.Path << "\n" << r.Output;
        ++refused;
      }
    }
    for (const auto& p : pixbuf) {
      const std::string path = (kPixbufFailing / p.Name).string();
      EXPECT_TRUE(r.Has("Unable to decode \"" + path + "\": " + p.Why)) << p.Name << "\n" << r.Output;
      ++refused;
    }
    EXPECT_EQ(r.Counter("errors"), refused) << r.Output;
    EXPECT_EQ(r.Counter("processed"), 3) << r.Output;
  }
}

// Good JPEG, TIFF and DICOM files made here, cut at several points (inside the header, where
// the pixel data begins, inside it), with their header zeroed, with a size no picture can
// have, and TIFFs whose later strips lie past the end of the file: none is read as if it were
// whole. A refusal says why; a file that keeps rows says that
// it ended early. The table notes where a cut file keeps its rows (data for some rows is there).
TEST_F(JpegTiffDicomRefusals, DamagedVariantsOfGoodFilesAreRefusedWithAReasonOrWarned) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  struct TGood {
    std::string Name;
    TBytes Bytes;
    size_t DataAt;  // where the pixel data begins
    std::function<TBytes(const TBytes&)> Impossible;
    bool Strips = false;  // a TIFF of several strips
  };
  std::vector<TGood> goods;
  for (const char* kind : {"baseline", "progressive"}) {
    const TBytes jpeg = Made(std::string(kind) + ".jpg", std::string("-size 240x160 plasma:fractal -quality 90") +
                                                            (kind[0] == 'p' ? " -interlace JPEG" : ""));
    goods.push_back({std::string(kind) + ".jpg", jpeg, LayoutOf(jpeg).DataAt,
                     [](const TBytes& b) { return WithJpegSize(b, 65500, 65500); }});
  }
  for (const char* compression : {"None", "LZW", "JPEG"}) {
    const TBytes tiff = Made(std::string("t-") + compression + ".tif",
                             std::string("-size 240x160 plasma:fractal -depth 8 -define tiff:rows-per-strip=16 -compress ") +
                                 compression);
    const size_t data = Get32(tiff, TiffEntry(tiff, 273) + 8);
    goods.push_back({std::string("t-") + compression + ".tif", tiff, std::min<size_t>(data, Get32(tiff, 4)),
                     [](const TBytes& b) {
                       TBytes big = b;
                       SetTiffValues(big, 256, 2000000000u);
                       SetTiffValues(big, 257, 2000000000u);
                       return big;
                     },
                     true});
  }
  {
    TBytes pixels(96 * 64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    dicomtest::TDicomWriter w(dicomtest::kExplicitLE);
    w.Image(96, 64, 8).Element(0x7FE0, 0x0010, "OB", pixels);
    const TBytes dicom = w.Bytes();
    goods.push_back({"native.dcm", dicom, dicom.size() - pixels.size(), [](const TBytes& b) {
                       TBytes big = b;
                       // Rows and columns (after their 8-byte explicit-VR element headers).
                       for (uint16_t element : {0x0010, 0x0011}) {
                         const uint8_t tag[] = {0x28, 0x00, uint8_t(element), uint8_t(element >> 8), 'U', 'S'};
                         const auto at = std::search(big.begin(), big.end(), std::begin(tag), std::end(tag));
                         Put16(big, size_t(at - big.begin()) + 8, 0xFFFF);
                       }
                       return big;
                     }});
  }
  struct TVariant {
    std::string Path;
    bool MayKeepRows;
  };
  std::vector<TVariant> variants;
  for (const TGood& g : goods) {
    const auto add = [&](const std::string& what, const TBytes& bytes, bool mayKeep) {
      variants.push_back({Source(what + "-" + g.Name, bytes), mayKeep});
    };
    add("cut-header", Cut(g.Bytes, std::min<size_t>(g.DataAt, 40) / 2 + 10), false);
    add("cut-at-data", Cut(g.Bytes, g.DataAt), false);
    add("cut-half", Cut(g.Bytes, g.DataAt + (g.Bytes.size() - g.DataAt) / 2), true);
    add("zeroed", Zeroed(g.Bytes, 0, 140), false);
    add("impossible", g.Impossible(g.Bytes), false);
    if (g.Strips) add("half-the-strips", WithLaterStripsGone(g.Bytes), true);
  }
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--threads", "3", In()});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  ASSERT_GE(r.ExitCode, 0) << r.Output;  // ended by itself: no crash, no hang
  int wrong = 0;
  for (const TVariant& v : variants) {
    const TFate fate = FateOf(r, v.Path);
    const bool right = fate == TFate::Refused || (v.MayKeepRows && fate == TFate::KeptWithWarning);
    if (!right) ++wrong;
    EXPECT_TRUE(right) << v.Path << ": " << FateName(fate);
  }
  EXPECT_EQ(wrong, 0) << r.Output;
  EXPECT_EQ(r.Counter("errors") + r.Counter("processed"), int64_t(variants.size())) << r.Output;
}

// With the system decoders off, a source that only they read (an XPM) says why it fails.
TEST_F(JpegTiffDicomRefusals, WithTheSystemDecodersOffASourceOnlyTheyReadSaysSo) {
  const std::string xpm = "/* XPM */\nstatic char *p[] = {\n\"2 1 1 1\",\n\"a c #FF0000\",\n\"aa\"};\n";
  const std::string path = Source("red.xpm", TBytes(xpm.begin(), xpm.end()));
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--no-system-decoders", path});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_TRUE(r.Has("Unable to decode \"" + path +
                    "\": its content is of no format this program's own readers know, and the system decoders are off"))
      << r.Output;
  EXPECT_EQ(r.Counter("errors"), 1) << r.Output;
}

}  // namespace
