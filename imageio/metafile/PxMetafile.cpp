// Windows metafile import over libwmf. The record stream is walked and checked
// here first (sizes, record count, the end record); the drawing is then played
// twice by libwmf's image device: once over a fill of the background colour
// and once over the key colour, both fills being records put in front of the
// drawing's own, since the device itself always starts from white.
#include "imageio/metafile/PxMetafile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "imageio/metafile/EmfPlayer.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/ImageParamsByName.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/drivers/PxPngReader.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"

#ifdef TW_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace imageio {

namespace {

using raster::EAbort;

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;
constexpr uint32_t kMaxRecords = 4'000'000;
constexpr int64_t kScreenDpi = 96;          // a drawing's own size is its size on the screen
// The key colour: red 3, green 2, blue 1.
constexpr uint8_t kKeyRed = 3, kKeyGreen = 2, kKeyBlue = 1;
constexpr uint32_t kKeyColourRef = kKeyRed | kKeyGreen << 8 | kKeyBlue << 16;
constexpr size_t kLibraryHeap = 64u << 20;  // libwmf's own bookkeeping, besides the image
// The folder libwmf was built to take its fonts from, and the faces its font map needs most.
constexpr const char* kWmfFontFolder = "/usr/share/fonts/type1/urw-base35/";
constexpr const char* kWmfFontFaces[] = {"NimbusSans-Regular.t1", "NimbusRoman-Regular.t1",
                                         "NimbusMonoPS-Regular.t1", "StandardSymbolsPS.t1"};

#ifdef TW_HAVE_LIBWMF
// A drawing libwmf could not read or play: for want of its fonts, or for another reason.
[[noreturn]] void DrawingFailed(const char* reason) {
  if (!MetafileFontsAvailable()) throw EAbort(kNoMetafileFonts);
  throw EAbort(reason);
}
#endif

uint16_t Get16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }
uint32_t Get32(std::span<const uint8_t> d, size_t at) { return Get16(d, at) | uint32_t(Get16(d, at + 2)) << 16; }
void Put16(std::vector<uint8_t>& d, uint16_t v) { d.push_back(uint8_t(v)), d.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& d, uint32_t v) { Put16(d, uint16_t(v)), Put16(d, uint16_t(v >> 16)); }

// ---- the record stream ------------------------------------------------------------

struct TWmfLayout {
  bool Placeable = false;
  int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint16_t Inch = 0;
  size_t HeaderAt = 0;   // the standard header
  size_t RecordsAt = 0;  // the first record
  size_t EndAt = 0;      // after the last record (the end record included when there is one)
  bool HasEnd = false;
};

bool IsWmfHeader(std::span<const uint8_t> d, size_t at) {
  if (d.size() < at + kHeaderSize) return false;
  const uint16_t type = Get16(d, at), words = Get16(d, at + 2), version = Get16(d, at + 4);
  return (type == 1 || type == 2) && words == 9 && (version == 0x100 || version == 0x300);
}

bool IsPlaceable(std::span<const uint8_t> d) { return d.size() >= kPlaceableSize && Get32(d, 0) == kPlaceableKey; }

bool IsEmf(std::span<const uint8_t> d) {
  return d.size() >= 44 && Get32(d, 0) == 1 && std::memcmp(d.data() + 40, " EMF", 4) == 0;
}

// Checks the headers and every record's size; raises for anything libwmf should not see.
TWmfLayout WalkRecords(std::span<const uint8_t> d) {
  TWmfLayout l;
  if (IsPlaceable(d)) {
    l.Placeable = true;
    l.Left = int16_t(Get16(d, 6)), l.Top = int16_t(Get16(d, 8));
    l.Right = int16_t(Get16(d, 10)), l.Bottom = int16_t(Get16(d, 12));
    l.Inch = Get16(d, 14);
    l.HeaderAt = kPlaceableSize;
  }
  if (!IsWmfHeader(d, l.HeaderAt)) throw EAbort("Not a Windows metafile");
  l.RecordsAt = l.EndAt = l.HeaderAt + kHeaderSize;
  uint32_t count = 0;
  for (size_t at = l.RecordsAt; at + 6 <= d.size();) {
    const uint64_t words = Get32(d, at);
    if (words < 3 || words * 2 > d.size() - at) throw EAbort("Damaged metafile record");
    if (++count > kMaxRecords) throw EAbort("Metafile has too many records");
    const uint16_t function = Get16(d, at + 4);
    at += size_t(words * 2);
    l.EndAt = at;
    if (function == 0) {
      l.HasEnd = true;
      break;
    }
  }
  return l;
}

void Record(std::vector<uint8_t>& out, uint16_t function, std::initializer_list<int32_t> params) {
  Put32(out, uint32_t(3 + params.size()));
  Put16(out, function);
  for (int32_t p : params) Put16(out, uint16_t(p));
}

// The logical rectangle the fills cover: the frame with its own size again on
// every side (the device clips; a rectangle over every coordinate would cost
// the device a pass over four billion pixels), or the drawing's painted
// extent the same way for a file without a frame.
struct TFillRect {
  int32_t Left = -32768, Top = -32768, Right = 32767, Bottom = 32767;
};

TFillRect AroundFrame(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  const int64_t w = std::abs(right - left), h = std::abs(bottom - top);
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); };
  return {clamp(std::min(left, right) - w), clamp(std::min(top, bottom) - h), clamp(std::max(left, right) + w),
          clamp(std::max(top, bottom) + h)};
}

// The widest pen libwmf is given, in logical units, for a drawing played on a canvas
// of CanvasSide pixels on its longer side: an eighth of that side, from 16 to 64 pixels.
// libwmf stamps a wide pen's brush, its width squared, at every point of every line it
// draws, also of lines that run far outside the canvas: wider pens would keep it busy
// for minutes.
uint16_t WidestPen(TFillRect r, int64_t CanvasSide) {
  // The fill holds the drawing's size again on every side: a third of it is the drawing.
  const int64_t side = std::max<int64_t>({(int64_t(r.Right) - r.Left) / 3, (int64_t(r.Bottom) - r.Top) / 3, 1});
  const int64_t canvas = std::max<int64_t>(CanvasSide, 1), pixels = std::clamp<int64_t>(canvas / 8, 16, 64);
  return uint16_t(std::clamp<int64_t>(pixels * side / canvas, 1, 65535));
}

// Pens (CreatePenIndirect) of the records from At on that are wider than Widest are
// narrowed to it.
void NarrowPens(std::vector<uint8_t>& d, size_t At, uint16_t Widest) {
  for (size_t at = At; at + 6 <= d.size();) {
    const uint64_t words = Get32(d, at);
    if (words < 3 || words * 2 > d.size() - at) break;
    if (Get16(d, at + 4) == 0x02FA && words >= 5 && Get16(d, at + 8) > Widest)
      d[at + 8] = uint8_t(Widest), d[at + 9] = uint8_t(Widest >> 8);
    at += size_t(words * 2);
  }
}

// The drawing with a fill of colour (0x00BBGGRR) in front of its own records:
// saved and restored device state, objects created, selected and deleted
// again, so the drawing's object numbers stay the same. Its pens are narrowed for a
// canvas of CanvasSide pixels on its longer side.
std::vector<uint8_t> WithFill(std::span<const uint8_t> d, const TWmfLayout& l, TFillRect r, uint32_t colour,
                              int64_t CanvasSide) {
  std::vector<uint8_t> out(d.begin(), d.begin() + ptrdiff_t(l.RecordsAt));
  Record(out, 0x001E, {});                                                // SaveDC
  Record(out, 0x02FA, {5, 0, 0, 0, 0});                                   // CreatePenIndirect, no pen
  Record(out, 0x012D, {0});                                               // SelectObject
  Record(out, 0x02FC, {0, int32_t(colour & 0xFFFF), int32_t(colour >> 16), 0});  // CreateBrushIndirect, solid
  Record(out, 0x012D, {1});
  Record(out, 0x041B, {r.Bottom, r.Right, r.Top, r.Left});               // Rectangle
  Record(out, 0x0127, {-1});                                              // RestoreDC
  Record(out, 0x01F0, {0});                                               // DeleteObject
  Record(out, 0x01F0, {1});
  const size_t own = out.size();
  out.insert(out.end(), d.begin() + ptrdiff_t(l.RecordsAt), d.begin() + ptrdiff_t(l.EndAt));
  NarrowPens(out, own, WidestPen(r, CanvasSide));
  if (!l.HasEnd) Record(out, 0x0000, {});
  // The header's total size in words and its object count (the fill needs two).
  const size_t h = l.HeaderAt;
  const uint32_t words = uint32_t(std::min<size_t>((out.size() - h) / 2, UINT32_MAX));
  for (size_t i = 0; i < 4; ++i) out[h + 6 + i] = uint8_t(words >> (8 * i));
  if (Get16(out, h + 10) < 2) out[h + 10] = 2, out[h + 11] = 0;
  return out;
}

// ---- drawing with libwmf -------------------------------------------------------------

struct TDrawing {
  int64_t Width = 0, Height = 0;  // its own size in pixels
  float Box[4] = {0, 0, 0, 0};    // the region played, in libwmf's units
  TFillRect Fill;                 // where the background fills go, in logical units
};

#ifdef TW_HAVE_LIBWMF

std::mutex gWmfLock;  // one drawing at a time: libwmf's font set-up is process-wide

// libwmf runs apart (PxIsolatedDecode.h): a hostile record stream can make it draw for ever
// and grow without end. The child may read the fonts and the font map libwmf loads; its
// address space is bounded by the image it draws. In process (fuzzing) the lock serialises.
// Play answers false when libwmf cannot read or draw the file: an empty answer.
constexpr const char* kDecoderName = "metafile";
const std::vector<std::string> kFontFolders = {"/usr/share/fonts", "/var/lib/ghostscript/fonts", "/usr/share/libwmf"};
constexpr int64_t kChildBudget = int64_t(256) << 20;  // code, fonts and libwmf's heap besides the image

template <class Play>
std::vector<uint8_t> RunWmf(int64_t ImageBytes, Play&& play) {
  std::vector<uint8_t> answer;
  if (!platform::DecoderIsolation()) {
    std::lock_guard lock(gWmfLock);
    if (!play(answer)) answer.clear();
    return answer;
  }
  platform::TIsolationLimits limits;
  limits.ReadableFolders = kFontFolders;
  limits.AddressSpaceBudget = kChildBudget + 4 * ImageBytes;
  const platform::TIsolatedResult result = RunDecoderApart(
      kDecoderName,
      [&](platform::TIsolatedOutput& Out) {
        std::vector<uint8_t> drawn;
        return !play(drawn) || Out.Write(drawn);
      },
      nullptr, limits);
  return {result.Output().begin(), result.Output().end()};
}

// libwmf allocates through this heap, which refuses to grow past its limit.
struct TWmfHeap {
  size_t Used = 0, Limit = 0;
};
constexpr size_t kBlockHead = alignof(std::max_align_t);

void* HeapMalloc(void* context, size_t n) {
  auto& h = *static_cast<TWmfHeap*>(context);
  if (n > h.Limit - h.Used) return nullptr;
  auto* p = static_cast<uint8_t*>(std::malloc(n + kBlockHead));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &n, sizeof n);
  h.Used += n;
  return p + kBlockHead;
}

void HeapFree(void* context, void* mem) {
  if (mem == nullptr) return;
  auto* p = static_cast<uint8_t*>(mem) - kBlockHead;
  size_t n = 0;
  std::memcpy(&n, p, sizeof n);
  static_cast<TWmfHeap*>(context)->Used -= n;
  std::free(p);
}

void* HeapRealloc(void* context, void* mem, size_t n) {
  if (mem == nullptr) return HeapMalloc(context, n);
  auto& h = *static_cast<TWmfHeap*>(context);
  auto* p = static_cast<uint8_t*>(mem) - kBlockHead;
  size_t old = 0;
  std::memcpy(&old, p, sizeof old);
  if (n > old && n - old > h.Limit - h.Used) return nullptr;
  auto* q = static_cast<uint8_t*>(std::realloc(p, n + kBlockHead));
  if (q == nullptr) return nullptr;
  std::memcpy(q, &n, sizeof n);
  h.Used = h.Used - old + n;
  return q + kBlockHead;
}

// A C stream writing into a growing memory block.
struct TMemoryFile {
  char* Buffer = nullptr;
  size_t Length = 0;
  FILE* File = ::open_memstream(&Buffer, &Length);
  ~TMemoryFile() {
    Close();
    std::free(Buffer);
  }
  bool Close() {
    if (File == nullptr) return true;
    const bool ok = std::fclose(File) == 0;
    File = nullptr;
    return ok;
  }
};

// One libwmf object over a metafile in memory.
class TWmfPlayer {
 public:
  TWmfPlayer(std::vector<uint8_t>& bytes, size_t imageBytes) {
    fHeap.Limit = kLibraryHeap + imageBytes;
    wmfAPI_Options options{};
    options.context = &fHeap;
    options.malloc = HeapMalloc;
    options.realloc = HeapRealloc;
    options.free = HeapFree;
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&fAPI, flags, &options) != wmf_E_None) {
      fAPI = nullptr;
      return;
    }
    fOpen = wmf_mem_open(fAPI, bytes.data(), long(bytes.size())) == wmf_E_None;
  }
  ~TWmfPlayer() {
    if (fAPI == nullptr) return;
    if (fOpen) wmf_mem_close(fAPI);
    wmf_api_destroy(fAPI);
  }
  TWmfPlayer(const TWmfPlayer&) = delete;
  TWmfPlayer& operator=(const TWmfPlayer&) = delete;

  // The extent of what the drawing paints, and its size on the screen.
  bool Scan(wmfD_Rect& box, unsigned& width, unsigned& height) {
    if (!fOpen || wmf_scan(fAPI, 0, &box) != wmf_E_None) return false;
    return wmf_display_size(fAPI, &width, &height, double(kScreenDpi), double(kScreenDpi)) == wmf_E_None;
  }
  // Plays the drawing's region box onto width x height pixels, handed over
  // as a PNG in memory (the device frees its own image only after encoding it).
  bool Play(wmfD_Rect box, unsigned width, unsigned height, std::vector<uint8_t>& png) {
    wmfD_Rect scanned;
    if (!fOpen || wmf_scan(fAPI, 0, &scanned) != wmf_E_None) return false;
    TMemoryFile out;
    if (out.File == nullptr) return false;
    wmf_gd_t* device = WMF_GD_GetData(fAPI);
    device->type = wmf_gd_png;
    device->file = out.File;
    device->flags |= WMF_GD_OUTPUT_FILE;
    device->bbox = box;
    device->width = width;
    device->height = height;
    const bool played = wmf_play(fAPI, 0, &box) == wmf_E_None;
    if (!out.Close() || !played || out.Length == 0) return false;
    png.assign(out.Buffer, out.Buffer + out.Length);
    return true;
  }

 private:
  TWmfHeap fHeap;
  wmfAPI* fAPI = nullptr;
  bool fOpen = false;
};

bool RenderingBuiltIn() { return true; }

// The drawing's own size and the region to play: a placeable header's frame
// (in points, as libwmf measures), otherwise what libwmf finds painted.
TDrawing Measure(std::vector<uint8_t>& bytes, const TWmfLayout& l) {
  TDrawing d;
  if (l.Placeable) {
    const int64_t inch = l.Inch != 0 ? l.Inch : 1440;
    d.Width = std::abs(int64_t(l.Right) - l.Left) * kScreenDpi / inch;
    d.Height = std::abs(int64_t(l.Bottom) - l.Top) * kScreenDpi / inch;
    const float points = 72.0f / float(inch);
    d.Box[0] = float(std::min(l.Left, l.Right)) * points, d.Box[1] = float(std::min(l.Top, l.Bottom)) * points;
    d.Box[2] = float(std::max(l.Left, l.Right)) * points, d.Box[3] = float(std::max(l.Top, l.Bottom)) * points;
    d.Fill = AroundFrame(l.Left, l.Top, l.Right, l.Bottom);
    return d;
  }
  struct TScan {
    wmfD_Rect box;
    unsigned width, height;
  };
  const std::vector<uint8_t> answer = RunWmf(0, [&bytes](std::vector<uint8_t>& out) {
    TWmfPlayer player(bytes, 0);
    TScan scan{};
    if (!player.Scan(scan.box, scan.width, scan.height)) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(&scan);
    out.assign(p, p + sizeof scan);
    return true;
  });
  if (answer.size() != sizeof(TScan)) DrawingFailed("The metafile could not be read");
  TScan scan;
  std::memcpy(&scan, answer.data(), sizeof scan);
  const wmfD_Rect box = scan.box;
  const unsigned width = scan.width, height = scan.height;
  d.Width = width, d.Height = height;
  d.Box[0] = box.TL.x, d.Box[1] = box.TL.y, d.Box[2] = box.BR.x, d.Box[3] = box.BR.y;
  // Without a frame libwmf measures in points of twips (1440 per inch).
  auto twips = [](float v) { return int64_t(std::clamp(double(v) * 20.0, -1.0e6, 1.0e6)); };
  d.Fill = AroundFrame(twips(box.TL.x), twips(box.TL.y), twips(box.BR.x), twips(box.BR.y));
  return d;
}

// Draws onto Target, a px24RGB raster of width x height.
void Render(std::vector<uint8_t> bytes, const TDrawing& d, int64_t width, int64_t height, raster::TPxBitmap& Target) {
  const int64_t imageBytes = width * height * 4;
  std::vector<uint8_t> png = RunWmf(imageBytes, [&](std::vector<uint8_t>& out) {
    TWmfPlayer player(bytes, size_t(imageBytes));
    const wmfD_Rect box{{d.Box[0], d.Box[1]}, {d.Box[2], d.Box[3]}};
    return player.Play(box, unsigned(width), unsigned(height), out);
  });
  if (png.empty()) DrawingFailed("The metafile could not be drawn");
  raster::TPxMemStream stream(png.data(), int64_t(png.size()));
  TImageParams params;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  DecodePngStream(stream, Target, params, false, progress);
  if (aborting.load() || Target.Width() != width || Target.Height() != height || Target.PixelFormat() != raster::px24RGB)
    throw EAbort("The metafile could not be drawn");
  Target.RemoveAlphaPlane();
}

#else

bool RenderingBuiltIn() { return false; }
TDrawing Measure(std::vector<uint8_t>&, const TWmfLayout&) { throw EAbort("Metafile drawing is not built in"); }
void Render(std::vector<uint8_t>, const TDrawing&, int64_t, int64_t, raster::TPxBitmap&) {
  throw EAbort("Metafile drawing is not built in");
}

#endif

// ---- the import --------------------------------------------------------------------

// The bytes from the stream's position to its end, within the blob limit.
std::vector<uint8_t> ReadAll(raster::TPxStream& Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  if (size <= 0) throw EAbort("Empty metafile");
  if (!raster::PxBlobWithinLimits(size)) throw EAbort("Metafile too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  bytes.resize(size_t(std::max<int64_t>(0, Stream.Read(bytes.data(), size))));
  return bytes;
}

// A metafile of either kind: its own size and what drawing it needs.
struct TMetafile {
  bool Enhanced = false;
  TEmfHeader Emf;
  TWmfLayout Wmf;
  TDrawing Drawing;
  int32_t FileType() const { return Enhanced ? pxftEMF : pxftWMF; }
};

// Reads the headers (and for a WMF walks the records); a damaged file raises.
TMetafile ReadDrawing(std::vector<uint8_t>& bytes) {
  TMetafile m;
  if (IsEmf(bytes)) {
    if (!ReadEmfHeader(bytes, m.Emf)) throw EAbort("Damaged enhanced metafile header");
    m.Enhanced = true;
    const TEmfSize size = EmfOwnSize(m.Emf);
    m.Drawing.Width = size.Width, m.Drawing.Height = size.Height;
    return m;
  }
  m.Wmf = WalkRecords(bytes);
  m.Drawing = Measure(bytes, m.Wmf);
  return m;
}

void SetFacts(TImageParams& Params, int32_t FileType, int64_t Width, int64_t Height) {
  Params.SetFileType(FileType);
  Params.SetBitsPerSample(8);
  Params.SetSamplesPerPixel(3);
  Params.SetWidth(int32_t(Width));
  Params.SetHeight(int32_t(Height));
  Params.SetOriginalWidth(int32_t(Width));
  Params.SetOriginalHeight(int32_t(Height));
  Params.SetDpiX(DefaultDpiX());
  Params.SetDpiY(DefaultDpiY());
  Params.FreeColorMap();
}

// The colour of a TColor (red in the low byte) as a metafile colour reference.
uint32_t ColourRef(raster::TColor colour) { return uint32_t(colour) & 0xFFFFFF; }

// The alpha plane of Bitmap: 0 wherever the key-colour drawing (rows of blue,
// green, red from keyRow) still shows the key colour, 255 elsewhere.
template <class KeyRow>
void AlphaFromKey(raster::TPxBitmap& Bitmap, KeyRow&& keyRow) {
  raster::TPxBitmap* alpha = Bitmap.AlphaChannel();
  bool full = true;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* key = keyRow(y);
    uint8_t* a = alpha->GetScanline(y);
    for (int64_t x = 0; x < Bitmap.Width(); ++x) {
      const bool untouched = key[3 * x] == kKeyBlue && key[3 * x + 1] == kKeyGreen && key[3 * x + 2] == kKeyRed;
      a[x] = untouched ? 0 : 255;
      full = full && !untouched;
    }
  }
  alpha->ReleaseScanline();
  alpha->SetFull(full);
}

// Draws an EMF onto the raster at size (rows from our own player), as Draw below does a WMF.
void DrawEmf(std::span<const uint8_t> bytes, const TEmfHeader& h, TPxMetafileSize size, raster::TColor Background,
             bool WithAlpha, raster::TPxBitmap& Bitmap) {
  const auto w = int32_t(size.Width), ht = int32_t(size.Height);
  std::vector<uint8_t> keyed;
  if (WithAlpha) keyed = PlayEmf(bytes, h, w, ht, kKeyColourRef);
  const std::vector<uint8_t> drawn = PlayEmf(bytes, h, w, ht, ColourRef(Background));
  if (!Bitmap.Allocate(w, ht, raster::px24RGB)) throw EAbort("Not enough memory to draw the metafile");
  const size_t row = size_t(w) * 3;
  for (int32_t y = 0; y < ht; ++y) std::memcpy(Bitmap.GetScanline(y), drawn.data() + size_t(y) * row, row);
  Bitmap.ReleaseScanline();
  Bitmap.RemoveAlphaPlane();
  if (WithAlpha) AlphaFromKey(Bitmap, [&](int32_t y) { return keyed.data() + size_t(y) * row; });
}

// Draws onto the raster at size, on the background, and with an alpha plane from a key-colour drawing.
void Draw(std::span<const uint8_t> bytes, const TMetafile& m, TPxMetafileSize size, raster::TColor Background,
          bool WithAlpha, raster::TPxBitmap& Bitmap) {
  if (m.Enhanced) return DrawEmf(bytes, m.Emf, size, Background, WithAlpha, Bitmap);
  raster::TPxBitmap keyed;
  const TDrawing& d = m.Drawing;
  const int64_t side = std::max(size.Width, size.Height);
  if (WithAlpha) Render(WithFill(bytes, m.Wmf, d.Fill, kKeyColourRef, side), d, size.Width, size.Height, keyed);
  Render(WithFill(bytes, m.Wmf, d.Fill, ColourRef(Background), side), d, size.Width, size.Height, Bitmap);
  if (!WithAlpha) return;
  AlphaFromKey(Bitmap, [&](int32_t y) { return keyed.GetScanline(y); });
  keyed.ReleaseScanline();
}

void ImportBytes(TImageIO& IO, std::vector<uint8_t> bytes, int32_t Width, int32_t Height, bool WithAlpha) {
  IO.SetAborting(false);
  const TMetafile metafile = ReadDrawing(bytes);
  const TDrawing& drawing = metafile.Drawing;
  if (drawing.Width <= 0 || drawing.Height <= 0) return IO.SetAborting(true);
  if (Width == 0 || Height == 0 || !IO.MakeConsistentBitmap({})) return;
  IO.Params().ResetInfo();
  const TPxMetafileSize size = MetafileImportSize(drawing.Width, drawing.Height, Width, Height);
  if (!raster::PxWithinDecodeLimits(size.Width, size.Height)) return IO.SetAborting(true);
  IO.Params().SetFileName(u"");
  SetFacts(IO.Params(), metafile.FileType(), size.Width, size.Height);
  IO.SetViewerDPI(IO.Params().DpiX(), IO.Params().DpiY());
  Draw(bytes, metafile, size, IO.Background, WithAlpha, *IO.PxBitmap());
  IO.Update();
}

// Runs fn, then the object's finish step, also when fn raises.
template <class Fn>
void Finishing(TImageIO& IO, Fn&& fn) {
  try {
    fn();
  } catch (...) {
    IO.DoFinishWork();
    throw;
  }
  IO.DoFinishWork();
}

// The load row of both types: the drawing's own size with alpha.
void ReadMetafile(TPxLoadContext& Context) {
  ImportBytes(Context.IO, ReadAll(Context.Stream), -1, -1, true);
  Context.Result = Context.IO.Aborting() ? 0 : 1;
}

}  // namespace

std::vector<uint8_t> WmfRecordsAsPlayed(std::vector<uint8_t> Bytes, int32_t Width, int32_t Height) {
  const TMetafile metafile = ReadDrawing(Bytes);
  if (metafile.Enhanced) return {};
  const TDrawing& d = metafile.Drawing;
  const TPxMetafileSize size = MetafileImportSize(d.Width, d.Height, Width, Height);
  return WithFill(Bytes, metafile.Wmf, d.Fill, kKeyColourRef, std::max(size.Width, size.Height));
}

bool MetafileRenderingAvailable() { return RenderingBuiltIn(); }

bool MetafileFontsAvailable() {
  std::error_code ec;
  for (const char* face : kWmfFontFaces)
    if (!std::filesystem::is_regular_file(std::string(kWmfFontFolder) + face, ec)) return false;
  return true;
}

bool ProbeWMFStream(raster::TPxStream& Stream) {
  uint8_t head[kPlaceableSize + kHeaderSize] = {};
  const int64_t got = std::max<int64_t>(0, Stream.Read(head, sizeof head));
  Stream.Seek(-got, raster::TSeekOrigin::soCurrent);
  const std::span<const uint8_t> d(head, size_t(got));
  return IsPlaceable(d) || IsWmfHeader(d, 0);
}

bool ProbeEMFStream(raster::TPxStream& Stream) {
  uint8_t head[44] = {};
  const int64_t got = std::max<int64_t>(0, Stream.Read(head, sizeof head));
  Stream.Seek(-got, raster::TSeekOrigin::soCurrent);
  return IsEmf(std::span<const uint8_t>(head, size_t(got)));
}

TPxMetafileSize MetafileImportSize(int64_t Width, int64_t Height, int32_t AskedWidth, int32_t AskedHeight) {
  TPxMetafileSize s{Width, Height};
  if (AskedWidth > 0 && AskedHeight > 0) {
    s = {AskedWidth, AskedHeight};
  } else if (AskedWidth < 0 && AskedHeight > 0) {
    s = {Height != 0 ? AskedHeight * Width / Height : 0, AskedHeight};
  } else if (AskedHeight < 0 && AskedWidth > 0) {
    s = {AskedWidth, Width != 0 ? Height * AskedWidth / Width : 0};
  }
  const int64_t limit = kPxMaxMetafileSide;
  if (s.Width > limit || s.Height > limit) {
    if (s.Height > s.Width)
      s = {s.Width * limit / s.Height, limit};
    else
      s = {limit, s.Height * limit / s.Width};
  }
  return s;
}

void ImportMetafile(TImageIO& IO, raster::TPxStream& Stream, int32_t Width, int32_t Height, bool WithAlpha) {
  Finishing(IO, [&] {
    ImportBytes(IO, ReadAll(Stream), Width, Height, WithAlpha);
    IO.Params().SetFileName(u"");
  });
}

void ImportMetafile(TImageIO& IO, const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  if (IO.HandOff([&IO, FileName, Width, Height, WithAlpha] { ImportMetafile(IO, FileName, Width, Height, WithAlpha); }))
    return;
  Finishing(IO, [&] {
    raster::TPxWideFileStream file(FileName, raster::TPxWideFileStream::fmOpenRead |
                                                 raster::TPxWideFileStream::fmShareDenyWrite);
    ImportBytes(IO, ReadAll(file), Width, Height, WithAlpha);
    IO.Params().SetFileName(Utf8ToUtf16Text(FileName));
  });
}

void DecodeMetafileEntry(codecs::TPxDecodeArgs& Args) {
  std::vector<uint8_t> bytes = ReadAll(Args.Stream);
  const TMetafile metafile = ReadDrawing(bytes);
  const TDrawing& drawing = metafile.Drawing;
  if (drawing.Width <= 0 || drawing.Height <= 0) return Args.Progress.Abort();
  const TPxMetafileSize size = MetafileImportSize(drawing.Width, drawing.Height, -1, -1);
  auto side = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
  SetFacts(Args.Params, metafile.FileType(), side(Args.HeaderOnly ? drawing.Width : size.Width),
           side(Args.HeaderOnly ? drawing.Height : size.Height));
  Args.Params.SetFileName(u"");
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  if (!raster::PxWithinDecodeLimits(size.Width, size.Height)) return Args.Progress.Abort();
  Draw(bytes, metafile, size, raster::TColor(0xFFFFFF), true, *Args.Bitmap);
}

void RegisterMetafileCodecs() {
  codecs::TPxCodecEntry wmf = CodecEntry(pxftWMF);
  wmf.Probe = ProbeWMFStream;
  wmf.Decode = DecodeMetafileEntry;
  RegisterCodec(pxftWMF, wmf);
  codecs::TPxCodecEntry emf = CodecEntry(pxftEMF);
  emf.Probe = ProbeEMFStream;
  emf.Decode = DecodeMetafileEntry;
  RegisterCodec(pxftEMF, emf);
  RegisterFormatLoader(pxftWMF, TPxFormatLoader{ReadMetafile, 0});
  RegisterFormatLoader(pxftEMF, TPxFormatLoader{ReadMetafile, 0});
}

}  // namespace imageio
