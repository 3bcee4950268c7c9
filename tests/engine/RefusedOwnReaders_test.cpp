// Whole runs over damaged sources of the formats our own readers decode (BMP, icons, the
// any-maps, wireless bitmaps, PCX, DCX, Targa, PSD, GIF): every refused source says why in
// the run log, a source whose pixel data ends part-way keeps the rows it has and the log warns
// that it ended early, and none becomes a picture of nothing.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

enum class TOutcome { Whole, Kept, Refused };

struct TSourceCase {
  std::string Name;
  TBytes Bytes;
  TOutcome Outcome;
  std::string Why;  // the reason (refused) or the warning (kept); "" = any
};

uint32_t Le16(const TBytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t Le32(const TBytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be32(const TBytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void PutLe16(TBytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void PutLe32(TBytes& b, size_t at, uint32_t v) {
  PutLe16(b, at, v);
  PutLe16(b, at + 2, v >> 16);
}
void PutBe32(TBytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

TBytes Cut(const TBytes& b, size_t n) { return {b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size()))}; }
TBytes Zeroed(TBytes b, size_t n) {
  std::fill(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())), uint8_t(0));
  return b;
}
TBytes Patched(TBytes b, const std::function<void(TBytes&)>& edit) {
  edit(b);
  return b;
}

// Where the pixel data of a file made below starts.
size_t AnyMapDataStart(const TBytes& b) {
  const int lines = b[1] == '1' || b[1] == '4' ? 2 : 3;
  size_t at = 0;
  for (int seen = 0; at < b.size() && seen < lines; ++at)
    if (b[at] == '\n') ++seen;
  return at;
}
size_t PsdDataStart(const TBytes& b) {
  size_t at = 26;
  for (int section = 0; section < 3; ++section) at += 4 + Be32(b, at);
  return at;
}
size_t GifDataStart(const TBytes& b) { return 13 + ((b[10] & 0x80) != 0 ? size_t(3) << ((b[10] & 7) + 1) : 0); }

class RefusedOwnReaders : public TDriverTest {
 protected:
  // A picture made by ImageMagick into src/.
  TBytes Make(const std::string& name, const std::string& args) {
    fs::create_directories(dir.File("src"));
    const std::string path = dir.File("src/" + name);
    EXPECT_TRUE(imtest::Convert(args + " " + Quote(path))) << name;
    return testsupport::ReadFileBytes(path);
  }

  // The good file of a format and its damaged variants: cut inside the header, just after it
  // and in the middle of the pixel data (which ends at dataEnd, 0 for the file's end), the
  // header zeroed, and sizes patched in.
  void AddFormat(const std::string& stem, const std::string& ext, const TBytes& good, size_t dataStart,
                 std::optional<TOutcome> midCut, const std::function<void(TBytes&, uint32_t, uint32_t)>& setSize,
                 size_t dataEnd = 0) {
    ASSERT_GT(good.size(), dataStart) << stem;
    if (dataEnd == 0) dataEnd = good.size();
    const auto add = [&](const std::string& variant, TBytes bytes, TOutcome outcome, std::string why = {}) {
      cases.push_back({stem + "-" + variant + "." + ext, std::move(bytes), outcome, std::move(why)});
    };
    add("good", good, TOutcome::Whole);
    add("in-header", Cut(good, dataStart / 2), TOutcome::Refused);
    add("header-only", Cut(good, dataStart), TOutcome::Refused);
    if (midCut) add("mid-pixels", Cut(good, dataStart + (dataEnd - dataStart) / 2), *midCut);
    add("zeroed", Zeroed(good, dataStart), TOutcome::Refused);
    if (!setSize) return;
    add("huge", Cut(Patched(good, [&](TBytes& b) { setSize(b, 65500, 65500); }), dataStart + 40), TOutcome::Refused);
    add("empty", Patched(good, [&](TBytes& b) { setSize(b, 0, 0); }), TOutcome::Refused);
  }

  void MakeCases() {
    const std::string size = "-size 40x30 ";
    const auto bmpSize = [](TBytes& b, uint32_t w, uint32_t h) { PutLe32(b, 18, w), PutLe32(b, 22, h); };
    const TBytes bmp = Make("a.bmp", size + "gradient:red-blue");
    AddFormat("bmp", "bmp", bmp, Le32(bmp, 10), TOutcome::Kept, bmpSize);
    const TBytes rle = Make("r.bmp", size + "gradient:red-blue -colors 16 -type palette -compress RLE -define bmp:format=bmp3");
    AddFormat("bmp-rle8", "bmp", rle, Le32(rle, 10), TOutcome::Kept, bmpSize);
    const TBytes ico = Make("a.ico", "-size 32x32 gradient:red-blue");
    AddFormat("ico", "ico", ico, Le32(ico, 18) + 40, TOutcome::Kept, [](TBytes& b, uint32_t w, uint32_t h) {
      PutLe32(b, Le32(b, 18) + 4, w), PutLe32(b, Le32(b, 18) + 8, 2 * h);
    });
    for (const auto& [stem, ext, args] : {std::tuple{"p6", "ppm", "gradient:red-blue -depth 8"},
                                          {"p5", "pgm", "gradient:white-black -depth 8"},
                                          {"p4", "pbm", "gradient:white-black -monochrome"},
                                          {"p3", "ppm", "gradient:red-blue -depth 8 -compress none"}}) {
      const TBytes pnm = Make(std::string(stem) + "." + ext, size + args);
      AddFormat(stem, ext, pnm, AnyMapDataStart(pnm), TOutcome::Kept, {});
      cases.push_back({std::string(stem) + "-huge." + ext, TBytes{'P', uint8_t(stem[1]), '\n', '6', '5', '5', '0', '0', ' ',
                       '6', '5', '5', '0', '0', '\n', '2', '5', '5', '\n', 1, 2, 3},
                       TOutcome::Refused, ""});
      cases.push_back({std::string(stem) + "-empty." + ext, TBytes{'P', uint8_t(stem[1]), '\n', '0', ' ', '0', '\n', '2',
                       '5', '5', '\n', 1, 2, 3},
                       TOutcome::Refused, ""});
    }
    const TBytes wbmp = Make("a.wbmp", size + "gradient:white-black -monochrome");
    AddFormat("wbmp", "wbmp", wbmp, 4, TOutcome::Kept, {});
    const auto pcxSize = [](TBytes& b, uint32_t w, uint32_t h) { PutLe16(b, 8, w - 1), PutLe16(b, 10, h - 1); };
    const TBytes pcx = Make("a.pcx", size + "gradient:red-blue");
    AddFormat("pcx", "pcx", pcx, 128, TOutcome::Kept, pcxSize);
    const TBytes pcx8 = Make("p.pcx", size + "gradient:red-blue -colors 200 -type palette");
    AddFormat("pcx8", "pcx", pcx8, 128, TOutcome::Kept, {}, pcx8.size() - 769);  // its palette follows
    const TBytes dcx = Make("a.dcx", size + "gradient:red-blue");
    AddFormat("dcx", "dcx", dcx, Le32(dcx, 4) + 128, TOutcome::Kept, {});
    const auto tgaSize = [](TBytes& b, uint32_t w, uint32_t h) { PutLe16(b, 12, std::min(w, 65535u)), PutLe16(b, 14, h); };
    const TBytes tga = Make("a.tga", size + "gradient:red-blue -compress none");
    AddFormat("tga", "tga", tga, 18 + tga[0], TOutcome::Kept, tgaSize);
    const TBytes tgaRle = Make("r.tga", size + "gradient:red-blue -compress RLE");
    AddFormat("tga-rle", "tga", tgaRle, 18 + tgaRle[0], TOutcome::Kept, tgaSize);
    const TBytes psd = Make("a.psd", size + "gradient:red-blue -depth 8");
    AddFormat("psd", "psd", psd, PsdDataStart(psd), TOutcome::Refused, [](TBytes& b, uint32_t w, uint32_t h) {
      PutBe32(b, 14, h), PutBe32(b, 18, w);
    });
    const TBytes gif = Make("a.gif", size + "gradient:red-blue");
    // A GIF's frame holds its picture whatever its screen says: its screen's size is not patched.
    AddFormat("gif", "gif", gif, GifDataStart(gif), TOutcome::Kept, {});
  }

  // Runs every case through one road and checks each; Failed counts the cases that failed.
  void RunRoad(const std::string& action, const std::string& dest, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--profiles", Profiles(), "--profile", "Small", "--action", action, "--dest", dest,
                                  "--threads", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(In());
    const TDriverRun r = RunDriver(args);
    if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
    EXPECT_TRUE(r.ExitCode == 1 || r.ExitCode == 2) << "a crash or a hang: " << r.ExitCode << "\n" << r.Output;
    int refused = 0, written = 0;
    for (const TSourceCase& c : cases) {
      const std::string path = dir.File("in/" + c.Name);
      const std::string refusal = "Unable to decode \"" + path + "\": ";
      const std::string warning = "\"" + path + "\" ended early: ";
      const size_t at = r.Output.find(refusal);
      const bool saysWhy = at != std::string::npos && r.Output.size() > at + refusal.size() &&
                           r.Output[at + refusal.size()] != '\n' && r.Output.compare(at + refusal.size(), c.Why.size(), c.Why) == 0;
      const bool warns = r.Output.find(warning + c.Why) != std::string::npos;
      bool ok = false;
      switch (c.Outcome) {
        case TOutcome::Whole: ok = at == std::string::npos && !r.Has(warning); break;
        case TOutcome::Kept: ok = at == std::string::npos && warns; break;
        case TOutcome::Refused: ok = saysWhy && !r.Has(warning); break;
      }
      refused += c.Outcome == TOutcome::Refused;
      written += c.Outcome != TOutcome::Refused;
      EXPECT_TRUE(ok) << action << ": " << c.Name;
      Failed += !ok;
    }
    EXPECT_EQ(r.Counter("processed"), written) << r.Output;
    EXPECT_EQ(r.Counter("errors"), refused) << r.Output;
    if (Failed > 0) ADD_FAILURE() << r.Output;
  }

  std::vector<TSourceCase> cases;
  int Failed = 0;
};

// The files the report named: a 69-byte Targa declaring 22627 x 26435 pixels and a header-only
// one of 875 x 842 (both once all-black pictures), BMP and PPM headers of impossible sizes, and
// a PCX of 0 bits per pixel, each refused with its reason on the copies, ZIP and PDF roads.
TEST_F(RefusedOwnReaders, TheReportedFilesAreRefusedWithTheirReason) {
  TBytes tga69(69, 0x11);
  std::fill(tga69.begin(), tga69.begin() + 18, uint8_t(0));
  tga69[2] = 2;
  PutLe16(tga69, 12, 22627);
  PutLe16(tga69, 14, 26435);
  tga69[16] = 24;
  TBytes tgaHead(18, 0);
  tgaHead[2] = 2;
  PutLe16(tgaHead, 12, 875);
  PutLe16(tgaHead, 14, 842);
  tgaHead[16] = 24;
  TBytes bmpZero(54 + 12, 0);
  bmpZero[0] = 'B', bmpZero[1] = 'M';
  PutLe32(bmpZero, 10, 54);
  PutLe32(bmpZero, 14, 40);
  PutLe16(bmpZero, 26, 1);
  PutLe16(bmpZero, 28, 24);
  TBytes bmpShortHeader = Cut(bmpZero, 30);
  PutLe32(bmpZero, 18, 0);
  PutLe32(bmpZero, 22, 7);
  TBytes pcxZeroBits(129, 0);
  pcxZeroBits[0] = 10, pcxZeroBits[1] = 5, pcxZeroBits[65] = 1;
  const std::string noRow = " data ends before its first row: it holds no picture";
  cases = {
      {"tga69.tga", tga69, TOutcome::Refused, "the Targa" + noRow},
      {"tga-header.tga", tgaHead, TOutcome::Refused, "the Targa" + noRow},
      {"bmp-zero-width.bmp", bmpZero, TOutcome::Refused,
       "the BMP header gives a picture of 0 x 7 pixels: it holds no picture"},
      {"bmp-short-header.bmp", bmpShortHeader, TOutcome::Refused,
       "the BMP information header of 40 bytes runs past the end of the file"},
      {"ppm-maxval.ppm", {'P', '6', ' ', '2', ' ', '2', ' ', '7', '0', '0', '0', '0', '\n', 1, 2, 3}, TOutcome::Refused,
       "the PNM header gives a maxval of 70000, outside 1 to 65535"},
      {"ppm-huge.ppm", {'P', '6', ' ', '6', '5', '5', '0', '0', ' ', '6', '5', '5', '0', '0', ' ', '2', '5', '5', '\n', 1},
       TOutcome::Refused, "its header gives a picture of 65500 x 65500 pixels, beyond the decode limits"},
      {"pcx-zero-bits.pcx", pcxZeroBits, TOutcome::Refused,
       "a PCX of 0 bits per pixel in 1 plane, which this program does not read"},
  };
  for (const TSourceCase& c : cases) testsupport::WriteFileBytes(dir.File("in/" + c.Name), c.Bytes);
  MakeTwoColourJpeg(dir, "in/good.jpg", 40, 30);
  cases.push_back({"good.jpg", {}, TOutcome::Whole, ""});
  AddProfile("Small");
  for (const auto& [action, dest] : {std::pair{"Copies", Out()}, {"Zip", dir.File("r.zip")}, {"Pdf", dir.File("r.pdf")}})
    RunRoad(action, dest, {});
  EXPECT_FALSE(fs::exists(dir.File("out/tga69.jpg")));
}

// Every reader of ours over a good file made by ImageMagick and its damaged variants: the
// good file is written without a warning; cut inside its header, just after it, with the header
// zeroed or with sizes of 65500 x 65500 or 0 x 0 it is refused with a reason; cut in the
// middle of its pixels it is written with the rows it has and the warning (a PSD, whose
// channels follow one another, is refused). The ZIP and PDF roads log the same.
TEST_F(RefusedOwnReaders, DamagedSourcesOfEveryOwnReaderAreRefusedWithAReasonOrKeptWithAWarning) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  MakeCases();
  for (const TSourceCase& c : cases) testsupport::WriteFileBytes(dir.File("in/" + c.Name), c.Bytes);
  AddProfile("Small");
  RunRoad("Copies", Out(), {"--no-system-decoders"});
  // The default road, where the system's decoders come first, says the same of every case.
  fs::remove_all(Out());
  RunRoad("Copies", Out(), {});
  RecordProperty("cases", int(cases.size()));
  RecordProperty("failed", Failed);
  for (const auto& [action, dest] : {std::pair{"Zip", dir.File("r.zip")}, {"Pdf", dir.File("r.pdf")}})
    RunRoad(action, dest, {"--no-system-decoders"});
}

}  // namespace
