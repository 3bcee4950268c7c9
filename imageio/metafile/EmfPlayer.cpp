// The enhanced-metafile player. Every record is read through a bounds-checked
// view; a table gives each drawn record type its handler and smallest size, and
// records shorter than that, or of other types, are passed over. Coordinates go
// through the world transform, the mapping mode's page transform and the
// playback transform that puts the frame onto the canvas; shapes become figures
// in canvas pixels, filled by the brush and outlined by the pen (emf::ScanFigures).
#include "imageio/metafile/EmfPlayer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "imageio/metafile/EmfCanvas.h"
#include "imageio/params/ImageParams.h"
#include "imageio/params/ImageParamsByName.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/FontLayer.h"
#include "platform/Utf8.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxBitmap.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"

namespace imageio {

namespace {

using emf::TFigure;
using emf::TPointD;
using raster::EAbort;

// Where the text block of a text record starts, and its size.
constexpr uint64_t kExtTextBlock = 36, kTextBlockSize = 40;

// Stored little-endian in the header, as the bytes 20 45 4D 46, so the constant shows the letters
// in reverse order.
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr size_t kHeaderMinSize = 88;
// Play counts the header record too, and aborts at the first record past this number.
constexpr uint32_t kMaxRecords = 4'000'000;
// The highest object index ObjectAt accepts. Slot 0 is never handed out, so the object table can
// grow to 65536 entries and no further.
constexpr uint32_t kMaxHandles = 65535;
// Each saved state is a full copy of TState, so this bounds the memory a run of SaveDC records can
// take.
constexpr size_t kMaxSavedStates = 4096;
// Holding coordinates to this range keeps later casts to 32- and 64-bit integers defined, whatever
// the transform made of a point.
constexpr double kFar = 1e7;  // canvas coordinates are held to +-kFar
// Used for the pixels per millimetre when the header gives no usable device size: 96 / 25.4, about
// 3.78.
constexpr double kScreenDpi = 96;

// Does no bounds check: the caller must know that at + 4 lies within d. Putting the value together
// from bytes makes it independent of alignment and of the host's byte order.
uint32_t Get32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// ---- records ----------------------------------------------------------------------

// One record: offsets count from its type field; reads outside give 0.
struct TRecord {
  // A view only. The bytes must outlive the record: normally they are the file's, and in
  // SmallTextOut a local block.
  std::span<const uint8_t> Data;
  // The room left is found by subtraction, after at is known to be in range, so huge offsets
  // cannot wrap as at + n could. With 28 bytes, (24, 4) passes since 4 <= 4, and (26, 4) fails
  // since 4 > 2.
  bool Has(uint64_t at, uint64_t n) const { return at <= Data.size() && n <= Data.size() - at; }
  uint32_t U32(uint64_t at) const { return Has(at, 4) ? Get32(Data, size_t(at)) : 0; }
  int32_t I32(uint64_t at) const { return int32_t(U32(at)); }
  // The cast brings the sign back: the bytes FF FF make 0xFFFF, which becomes -1.
  int16_t I16(uint64_t at) const { return Has(at, 2) ? int16_t(Data[at] | Data[at + 1] << 8) : 0; }
  // Copies the bits, so a record can yield NaN or infinity here. Code that uses the value has to
  // test it, as SetWorldTransform and AngleArc do.
  float F32(uint64_t at) const {
    const uint32_t v = U32(at);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  // A range outside the record gives the same empty span as n == 0. Callers that must tell the two
  // apart compare the span's size with what they asked for.
  std::span<const uint8_t> Bytes(uint64_t at, uint64_t n) const {
    return Has(at, n) ? Data.subspan(size_t(at), size_t(n)) : std::span<const uint8_t>();
  }
};

// ---- transforms ---------------------------------------------------------------------

struct TXform {
  // Points are row vectors: x' = x * m11 + y * m21 + dx and y' = x * m12 + y * m22 + dy. The
  // defaults are the identity.
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  TPointD Apply(TPointD p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  // The length a unit along x, respectively y, becomes.
  double ScaleX() const { return std::hypot(m11, m12); }
  double ScaleY() const { return std::hypot(m21, m22); }
  // Matrices read from records are tested with this before they are stored, so that one bad value
  // leaves the old world transform in force and does not spoil every later point.
  bool Finite() const {
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) &&
           std::isfinite(dx) && std::isfinite(dy);
  }
};

// a first, then b.
TXform Then(const TXform& a, const TXform& b) {
  // The order matters. With a doubling and b moving by 10 along x, the result has m11 = 2 and dx =
  // 10, so x = 3 becomes 16; the other way round it would become 26.
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22, a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

// Reads six 32-bit floats in a row, in the order of TXform's members, 24 bytes in all.
TXform ReadXform(const TRecord& r, uint64_t at) {
  return {r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
}

// ---- objects ------------------------------------------------------------------------

// A decoded device-independent bitmap: colours 0x00RRGGBB and, when it had one, alpha.
struct TDib {
  // Pixels holds Width * Height entries with no padding between rows; Alpha holds as many or none.
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // top row first
  std::vector<uint8_t> Alpha;    // empty: opaque
  // A plain pointer, so the budget must outlive the bitmap, including copies kept in brushes,
  // saved states and the object table.
  emf::TWorkBudget* Owner = nullptr;
  // Gives back the 5 bytes per pixel that DecodeDib held, 4 for the colour and 1 for alpha,
  // whether or not Alpha was filled.
  ~TDib() {
    if (Owner) Owner->Release(int64_t(Pixels.size()) * 5);
  }
  // Unchecked: callers bring x and y into range first, by a test in DrawBitmap and by wrapping in
  // BrushColour.
  uint32_t At(int64_t x, int64_t y) const { return Pixels[size_t(y * Width + x)]; }
};

// These numbers are compared with the low four bits of a record's pen style, so they must keep the
// file format's values. A style without a name here, such as 6, is drawn solid by the default case
// in Stroke.
enum : uint32_t { kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4, kPsNull = 5,
                  kPsUserStyle = 7, kPsAlternate = 8 };

// A pen as created or selected. Selecting copies it into the state, so the object table entry can
// be deleted or replaced while the pen is still in use.
struct TPen {
  uint32_t Style = kPsSolid;
  double Width = 0;  // logical units; 0 one pixel
  bool Cosmetic = true;   // one pixel wide whatever the transform
  bool Geometric = false;  // a wide pen that keeps its dashes
  // As 0x00BBGGRR, the order records use; the pixels of TDib have red and blue the other way
  // round.
  uint32_t Colour = 0;
  emf::TCap Cap = emf::TCap::Round;
  emf::TJoin Join = emf::TJoin::Round;
  std::vector<double> UserDashes;  // logical units for geometric pens, else pixels
};

// CreateBrush lets through only the solid, null and hatched styles; a brush with a bitmap comes
// from CreateDibBrush.
enum : uint32_t { kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3, kBsDibPattern = 5, kBsDibPatternPt = 6 };

// The bitmap is shared, so copying a brush into the state or a saved state does not copy its
// pixels, and the bitmap's bytes return to the budget when the last copy goes.
struct TBrush {
  uint32_t Style = kBsSolid;
  uint32_t Colour = 0xFFFFFF;
  // 0 to 5 pick a pattern in BrushColour; a larger number draws no lines, only the background when
  // that is opaque.
  uint32_t Hatch = 0;
  std::shared_ptr<const TDib> Pattern;
};

// Kept in logical units and turned into a font of canvas size by TextOut for each text, so a
// transform set after the font was selected still counts.
struct TFont {
  std::string Family;
  int32_t Height = -16;  // logical units, as a GDI font gives it
  int32_t Escapement = 0;  // tenths of a degree, counter-clockwise
  int32_t Style = 0;
  int32_t Quality = 0;
};

using TObject = std::variant<std::monostate, TPen, TBrush, TFont>;

// ---- the device context -------------------------------------------------------------

enum : int32_t { kMmText = 1, kMmLoMetric, kMmHiMetric, kMmLoEnglish, kMmHiEnglish, kMmTwips, kMmIsotropic,
                 kMmAnisotropic };

// Everything SaveDC copies and RestoreDC brings back. The object table and the path are kept in
// TPlayer outside it, so restoring a state does not touch them. Colours are 0x00BBGGRR.
struct TState {
  int32_t MapMode = kMmText;
  // The origins count in every mapping mode, the extents only in the isotropic and anisotropic
  // ones. Extents of 1 make the scale 1 until a record sets them.
  TPointD WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
  TXform World;
  TPen Pen;
  TBrush Brush;
  TFont Font;
  uint32_t TextColour = 0, BkColour = 0xFFFFFF;
  // Decides whether the gaps of a hatched brush and the cells behind text are painted with
  // BkColour.
  int32_t BkMode = 2;  // opaque
  bool Winding = false;
  int32_t Rop2 = 13;  // copy pen
  uint32_t TextAlign = 0;
  // Kept logical and converted when used, so a transform changed between two records also moves
  // the point the next line starts from.
  TPointD Current{0, 0};  // logical
  // Canvas pixels: BrushColour subtracts it from pixel positions without any transform.
  TPointD BrushOrg{0, 0};
  double MiterLimit = 10;
  bool Clockwise = false;
  bool RightToLeft = false;  // the layout mirrors the canvas left to right
  // Null means no clipping. The mask is const and shared with saved states, so a clip record must
  // put a new mask here and never edit the old one.
  emf::TClip Clip;
};

// One open or closed figure of a path, in canvas pixels.
struct TPathFigure {
  // Already transformed and flattened, so a transform or mapping mode set after the point was
  // added does not move it.
  TFigure Points;
  bool Closed = false;
};

// ---- raster operations --------------------------------------------------------------

// A binary raster operation (1..16) on pen P and destination D, bit by bit.
uint8_t Rop2(int32_t code, uint8_t p, uint8_t d) {
  // Each bit of code - 1 switches on one combination of pen and destination bits. Code 13 gives
  // 12, the bits 4 and 8: (P and not D) or (P and D), which is P alone, the plain copy.
  const uint32_t t = uint32_t(code - 1) & 15;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return uint8_t(r);
}

// A ternary raster operation (its index byte) on pattern P, source S and destination D.
uint8_t Rop3(uint32_t index, uint8_t p, uint8_t s, uint8_t d) {
  uint32_t r = 0;
  // Bit i of the index is the result for the input bits P, S and D read as the number i = 4P + 2S
  // + D. 0xCC has bits 2, 3, 6 and 7 set, just those where S is 1, so it yields the source; 0xF0
  // has bits 4 to 7 and yields the pattern.
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(index >> i & 1)) continue;
    r |= ((i & 4) ? p : uint8_t(~p)) & ((i & 2) ? s : uint8_t(~s)) & ((i & 1) ? d : uint8_t(~d));
  }
  return uint8_t(r);
}

constexpr uint32_t kRopSrcCopy = 0xCC, kRopPatCopy = 0xF0;

// ---- decoding bitmaps ---------------------------------------------------------------

// A bitmap of a record: the information block and the bits, decoded by the BMP codec
// as a file of its own; nothing when it cannot be read or passes the decode limits.
std::shared_ptr<const TDib> DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                      emf::TWorkBudget& work) {
  // 12 bytes is the smallest information block, the old core header. The test also catches the
  // empty span TRecord::Bytes gives for a block outside the record.
  if (info.size() < 12) return nullptr;
  const codecs::TPxDecodeFunc decode = CodecEntry(pxftBMP).Decode;
  if (decode == nullptr) return nullptr;
  std::vector<uint8_t> file;
  // Summed in 64 bits because the size goes into a 32-bit field of the file header; a larger total
  // is refused before anything is allocated.
  const uint64_t total = 14 + uint64_t(info.size()) + bits.size();
  if (total > UINT32_MAX || !raster::PxBlobWithinLimits(int64_t(total))) return nullptr;
  file.reserve(size_t(total));
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
  };
  file.push_back('B'), file.push_back('M');
  // Completes the 14-byte BMP file header: total size, a reserved zero and the offset of the bits.
  // The bits are placed straight after the information block, so a 40-byte block without a colour
  // table gives offset 54.
  put32(uint32_t(total)), put32(0), put32(uint32_t(14 + info.size()));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), bits.begin(), bits.end());
  raster::TPxMemStream stream(file.data(), int64_t(file.size()));
  raster::TPxBitmap bitmap;
  TImageParams params;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<raster::TPxMask> alpha;
  codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
  args.AlphaMask = &alpha;
  args.DataLength = int64_t(file.size());
  try {
    // A bitmap that fails to decode with one of these two errors counts as absent, and the rest of
    // the metafile is still drawn. Other exceptions go through to the caller.
    decode(args);
  } catch (const EAbort&) {
    return nullptr;
  } catch (const raster::EPxStreamError&) {
    return nullptr;
  }
  if (aborting.load() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return nullptr;
  const int64_t pixels = int64_t(bitmap.Width()) * bitmap.Height();
  // Charged before the pixel storage is allocated, and outside the try block, so running out of
  // budget ends the whole playback and does not just drop this bitmap.
  work.Spend(pixels);
  work.Hold(pixels * 5);
  auto dib = std::make_shared<TDib>();
  dib->Owner = &work;
  dib->Width = bitmap.Width(), dib->Height = bitmap.Height();
  dib->Pixels.resize(size_t(pixels));
  // One-bit rows come back with a set bit white; the colour table says which entry that is.
  const std::span<const raster::TRGB> map = params.ColorMap();
  // A set bit means entry 1 unless the table is exactly white then black, when it means entry 0.
  // With {red, blue} a set bit is blue; with {white, black} it is white. Fewer than two entries
  // fall back to white for set and black for clear.
  const bool whiteFirst = map.size() >= 2 && map[0] == raster::TRGB{255, 255, 255} && map[1] == raster::TRGB{0, 0, 0};
  auto entry = [&](size_t i, uint32_t fallback) {
    return i < map.size() ? uint32_t(map[i].r) << 16 | uint32_t(map[i].g) << 8 | map[i].b : fallback;
  };
  const uint32_t setColour = entry(whiteFirst ? 0 : 1, 0xFFFFFF), clearColour = entry(whiteFirst ? 1 : 0, 0);
  for (int32_t y = 0; y < dib->Height; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    uint32_t* out = &dib->Pixels[size_t(int64_t(y) * dib->Width)];
    for (int32_t x = 0; x < dib->Width; ++x) {
      // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, bit 5.
      if (bitmap.PixelFormat() == raster::px1g) {
        out[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? setColour : clearColour;
      } else if (bitmap.PixelFormat() == raster::px24RGB) {
        // The scanline stores blue, green, red; the result is 0x00RRGGBB, as for the other pixel
        // formats.
        out[x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
      } else {
        const raster::TRGB c = raster::GetPixelRGB24(bitmap, x, y);
        out[x] = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
      }
    }
  }
  // Without a mask Alpha stays empty, which DrawBitmap treats as 255 for every pixel.
  if (alpha) {
    dib->Alpha.resize(size_t(pixels));
    for (int32_t y = 0; y < dib->Height; ++y)
      for (int32_t x = 0; x < dib->Width; ++x)
        dib->Alpha[size_t(int64_t(y) * dib->Width + x)] = uint8_t(alpha->GetPixel(x, y));
  }
  return dib;
}

// ---- text ---------------------------------------------------------------------------

// UTF-16 text of a record (little-endian units) as UTF-8.
std::string FromUtf16(std::span<const uint8_t> bytes) {
  // An odd last byte is dropped, so 5 bytes give 2 units. Zero units are kept; CreateFont cuts the
  // face name at the first one itself.
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
  return Utf16ToUtf8Text(units);
}

// ---- the player ---------------------------------------------------------------------

// A monochrome mask over a blit's source: where its pixel is black the background operation
// applies (or, with KeepBack, the destination stays).
struct TMask {
  // Null when the record has no mask or it could not be decoded; every source pixel then counts as
  // foreground.
  const TDib* Dib = nullptr;
  double X = 0, Y = 0;  // the mask pixel over the source's top-left pixel
  // The index byte of a ternary operation, as Rop3 takes it. It is not looked at when KeepBack is
  // set.
  uint32_t BackRop = 0;
  bool KeepBack = false;
};

class TPlayer;
using THandler = void (TPlayer::*)(const TRecord&);
// One entry of the dispatch table. A null handler marks a type that Play passes over.
struct TRecordKind {
  THandler Handler = nullptr;
  // In bytes, with the 8 bytes of type and size included. Handlers may rely on it for their fixed
  // fields: CreateFont indexes its flag bytes without a further test.
  uint32_t MinSize = 0;
};

// Draws a metafile onto one canvas, record by record. Play finds the handler of each record;
// handlers change fState, the object table or the path, or turn coordinates into canvas figures.
// While a path is open Shape and Lines collect figures in fPath, otherwise they paint them. Pixels
// are written by PaintSpan, DrawBitmap, InvertRgn and TextOut, each of which asks Visible first.
// Build it, call Play once, then TakePixels.
class TPlayer {
 public:
  TPlayer(const TEmfHeader& header, int32_t width, int32_t height, uint32_t background);
  void Play(std::span<const uint8_t> bytes);
  // Moves the canvas out, so nothing may be drawn with the player afterwards.
  std::vector<uint8_t> TakePixels() { return std::move(fPixels); }

  // Record handlers.
  void PolyBezier(const TRecord& r) { Poly(r, false, true, false); }
  // The three flags of Poly are, in order, 16-bit points, Bézier curves and closed polygons;
  // PolyTo and PolyPoly take the first one the same way.
  void Polygon(const TRecord& r) { Poly(r, false, false, true); }
  void Polyline(const TRecord& r) { Poly(r, false, false, false); }
  void PolyBezierTo(const TRecord& r) { PolyTo(r, false, true); }
  void PolylineTo(const TRecord& r) { PolyTo(r, false, false); }
  void PolyBezier16(const TRecord& r) { Poly(r, true, true, false); }
  void Polygon16(const TRecord& r) { Poly(r, true, false, true); }
  void Polyline16(const TRecord& r) { Poly(r, true, false, false); }
  void PolyBezierTo16(const TRecord& r) { PolyTo(r, true, true); }
  void PolylineTo16(const TRecord& r) { PolyTo(r, true, false); }
  void PolyPolyline(const TRecord& r) { PolyPoly(r, false, false); }
  void PolyPolygon(const TRecord& r) { PolyPoly(r, false, true); }
  void PolyPolyline16(const TRecord& r) { PolyPoly(r, true, false); }
  void PolyPolygon16(const TRecord& r) { PolyPoly(r, true, true); }
  void SetWindowExt(const TRecord& r) { SetPair(r, fState.WindowExt); }
  void SetWindowOrg(const TRecord& r) { SetPair(r, fState.WindowOrg); }
  void SetViewportExt(const TRecord& r) { SetPair(r, fState.ViewportExt); }
  void SetViewportOrg(const TRecord& r) { SetPair(r, fState.ViewportOrg); }
  void SetBrushOrg(const TRecord& r) { fState.BrushOrg = {double(r.I32(8)), double(r.I32(12))}; }
  void SetPixel(const TRecord& r);
  void SetMapMode(const TRecord& r);
  void SetBkMode(const TRecord& r) { fState.BkMode = r.I32(8); }
  // 2 selects the winding rule; any other value means even-odd.
  void SetPolyFillMode(const TRecord& r) { fState.Winding = r.U32(8) == 2; }
  void SetRop2(const TRecord& r) {
    // A code outside 1 to 16 leaves the operation in force as it was.
    if (r.I32(8) >= 1 && r.I32(8) <= 16) fState.Rop2 = r.I32(8);
  }
  void SetTextAlign(const TRecord& r) { fState.TextAlign = r.U32(8); }
  void SetTextColour(const TRecord& r) { fState.TextColour = r.U32(8) & 0xFFFFFF; }
  void SetBkColour(const TRecord& r) { fState.BkColour = r.U32(8) & 0xFFFFFF; }
  void OffsetClip(const TRecord& r);
  void MoveTo(const TRecord& r);
  void ExcludeClipRect(const TRecord& r) { ClipRect(r, emf::TClipMode::Diff); }
  void IntersectClipRect(const TRecord& r) { ClipRect(r, emf::TClipMode::And); }
  void ScaleViewportExt(const TRecord& r) { ScaleExt(r, fState.ViewportExt); }
  void ScaleWindowExt(const TRecord& r) { ScaleExt(r, fState.WindowExt); }
  void SaveDC(const TRecord&);
  void RestoreDC(const TRecord& r);
  void SetWorldTransform(const TRecord& r);
  void ModifyWorldTransform(const TRecord& r);
  void SelectObject(const TRecord& r);
  void CreatePen(const TRecord& r);
  void CreateBrush(const TRecord& r);
  void ExtCreatePen(const TRecord& r);
  void DeleteObject(const TRecord& r);
  void AngleArc(const TRecord& r);
  void Ellipse(const TRecord& r);
  void Rectangle(const TRecord& r);
  void RoundRect(const TRecord& r);
  void Arc(const TRecord& r) { ArcKind(r, 0); }
  void Chord(const TRecord& r) { ArcKind(r, 1); }
  void Pie(const TRecord& r) { ArcKind(r, 2); }
  void ArcTo(const TRecord& r) { ArcKind(r, 3); }
  void LineTo(const TRecord& r);
  void PolyDraw(const TRecord& r) { PolyDrawOf(r, false); }
  void PolyDraw16(const TRecord& r) { PolyDrawOf(r, true); }
  void SetArcDirection(const TRecord& r) { fState.Clockwise = r.U32(8) == 2; }
  // Held to 1 to 100, so a limit of 0 in the record acts as 1.
  void SetMiterLimit(const TRecord& r) { fState.MiterLimit = std::clamp(double(r.U32(8)), 1.0, 100.0); }
  // Drops figures left from an earlier path. From here on Shape and Lines add to fPath and paint
  // nothing.
  void BeginPath(const TRecord&) {
    ClearPath();
    fInPath = true;
  }
  // Only stops the collecting. The figures stay for the fill, stroke, widen or clip record that
  // follows.
  void EndPath(const TRecord&) { fInPath = false; }
  void CloseFigure(const TRecord&);
  void FillPath(const TRecord&) { PaintPath(true, false); }
  void StrokeAndFillPath(const TRecord&) { PaintPath(true, true); }
  void StrokePath(const TRecord&) { PaintPath(false, true); }
  void FlattenPath(const TRecord&) {}  // paths hold flattened figures already
  void AbortPath(const TRecord&) {
    ClearPath();
    fInPath = false;
  }
  void SelectClipPath(const TRecord& r);
  void FillRgn(const TRecord& r);
  void PaintRgn(const TRecord& r);
  void FrameRgn(const TRecord& r);
  void InvertRgn(const TRecord& r);
  void WidenPath(const TRecord&);
  void SetLayout(const TRecord& r) { fState.RightToLeft = (r.U32(8) & 1) != 0; }
  void ExtSelectClipRgn(const TRecord& r);
  void BitBlt(const TRecord& r) { Blit(r, false); }
  void StretchBlt(const TRecord& r) { Blit(r, true); }
  void MaskBlt(const TRecord& r);
  void PlgBlt(const TRecord& r);
  void SetDIBitsToDevice(const TRecord& r);
  void StretchDIBits(const TRecord& r);
  void AlphaBlend(const TRecord& r);
  void TransparentBlt(const TRecord& r);
  void GradientFill(const TRecord& r);
  void CreateFont(const TRecord& r);
  void ExtTextOutA(const TRecord& r) { TextOutOrNone(r, false); }
  void ExtTextOutW(const TRecord& r) { TextOutOrNone(r, true); }
  void PolyTextOutA(const TRecord& r) { PolyTextOut(r, false); }
  void PolyTextOutW(const TRecord& r) { PolyTextOut(r, true); }
  void PolyTextOut(const TRecord& r, bool wide);
  void SmallTextOut(const TRecord& r);
  void CreateDibBrush(const TRecord& r);

 private:
  // Geometry.
  TXform Transform() const;
  TPointD Device(TPointD logical) const;
  TPointD PointAt(const TRecord& r, uint64_t at, bool small) const {
    // A 16-bit point takes 4 bytes, a 32-bit one 8; ReadPoints steps by the same sizes.
    return small ? TPointD{double(r.I16(at)), double(r.I16(at + 2))} : TPointD{double(r.I32(at)), double(r.I32(at + 4))};
  }
  void SetPair(const TRecord& r, TPointD& pair) { pair = {double(r.I32(8)), double(r.I32(12))}; }
  void ScaleExt(const TRecord& r, TPointD& ext);
  std::vector<TPointD> ReadPoints(const TRecord& r, uint64_t at, uint32_t count, bool small);
  TFigure DeviceFigure(std::span<const TPointD> logical) const;
  TFigure RectFigure(double l, double t, double r, double b) const;

  // Drawing.
  void Fill(std::span<const TFigure> figures, bool winding, const TBrush& brush);
  void Stroke(const TFigure& line, bool closed);
  void Shape(std::vector<TFigure> figures, bool fill);  // closed figures, or into the path
  void Lines(std::vector<TFigure> lines);               // open lines, or into the path
  void KeepInPath(size_t points);
  // The figures, their point count and the widened mark go together: a count left behind would
  // make a later path hit the limit too early.
  void ClearPath() {
    fPath.clear();
    fPathPoints = 0;
    fPathWidened = false;
  }
  void PaintSpan(int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t rop2);
  void PaintBrushSpan(int32_t y, int32_t x0, int32_t x1, const TBrush& brush);
  uint32_t BrushColour(const TBrush& brush, int32_t x, int32_t y, bool& paint) const;
  // x and y must be on the canvas, since the mask is indexed without a check.
  bool Visible(int32_t x, int32_t y) const { return !fState.Clip || fState.Clip->Inside(x, y); }
  // Rows follow each other without padding, three bytes a pixel in the order blue, green, red. The
  // index is formed in size_t so that a large canvas does not overflow 32 bits.
  uint8_t* Pixel(int32_t x, int32_t y) { return &fPixels[(size_t(y) * size_t(fWidth) + size_t(x)) * 3]; }
  double PenWidth() const;

  // Record families.
  void Poly(const TRecord& r, bool small, bool bezier, bool polygon);
  void PolyTo(const TRecord& r, bool small, bool bezier);
  void PolyPoly(const TRecord& r, bool small, bool polygons);
  void PolyDrawOf(const TRecord& r, bool small);
  void ArcKind(const TRecord& r, int kind);
  void ClipRect(const TRecord& r, emf::TClipMode mode);
  void PaintPath(bool fill, bool stroke);
  std::vector<TFigure> RegionFigures(const TRecord& r, uint64_t at, uint64_t size);
  void Blit(const TRecord& r, bool stretch);
  // A negative constantAlpha means a raster operation, 0 or more means alpha blending. The default
  // of -1 for transparent equals no colour, since colours are never negative.
  void DrawBitmap(TPointD origin, TPointD ex, TPointD ey, const TDib* dib, double sx, double sy, double sw, double sh,
                  uint32_t rop, int alphaFormat, int constantAlpha, int64_t transparent = -1,
                  const TMask& mask = TMask{});
  void Shaded(const TFigure& area, const std::function<uint32_t(double, double)>& colourAt);
  // The text block at offset at of the record (reference point, count, string offset,
  // options, rectangle, advances; offsets count from the record's start).
  void TextOut(const TRecord& r, bool wide, uint64_t at);
  // Text the font layer cannot draw (no font at all, a face it cannot size) is left out.
  void TextOutOrNone(const TRecord& r, bool wide, uint64_t at = kExtTextBlock) {
    try {
      TextOut(r, wide, at);
    } catch (const EAbort&) {
      // An EAbort, such as a spent budget, must end the playback. Its clause comes first so that
      // the one below, which drops the text and goes on, cannot take it.
      throw;
    } catch (const std::runtime_error&) {
    }
  }
  std::shared_ptr<const TDib> RecordDib(const TRecord& r, uint64_t at);
  TObject* ObjectAt(uint32_t index);

  TEmfHeader fHeader;
  int32_t fWidth, fHeight;
  std::vector<uint8_t> fPixels;
  // Must stay declared before fState, fSaved and fObjects. Their bitmaps and clip masks give bytes
  // back to it when destroyed, and members are destroyed in reverse order of declaration.
  emf::TWorkBudget fWork;
  // Takes pixels of the reference device to canvas pixels. Transform applies it after the page
  // transform; RegionFigures uses it alone.
  TXform fPlayback;
  double fPixelsPerMmX = kScreenDpi / 25.4, fPixelsPerMmY = kScreenDpi / 25.4;
  TState fState;
  std::vector<TState> fSaved;
  // Indexed by the handle numbers of the records. Deleted objects leave an empty slot that a later
  // create record may fill again.
  std::vector<TObject> fObjects;
  bool fInPath = false;
  bool fPathWidened = false;  // the path holds a pen's outline, filled by the winding rule
  std::vector<TPathFigure> fPath;
  // Points gathered over all records of the path. TWorkBudget's own point count starts afresh with
  // each record, so without this a path could grow without limit.
  int64_t fPathPoints = 0;
};

const std::array<TRecordKind, 123>& RecordKinds() {
  // Built once, on first use. The index is the record type, so 123 entries cover types 0 to 122;
  // Play passes over anything higher.
  static const std::array<TRecordKind, 123> kinds = [] {
    std::array<TRecordKind, 123> k{};
    auto set = [&](uint32_t type, THandler handler, uint32_t minSize) { k[type] = {handler, minSize}; };
    set(2, &TPlayer::PolyBezier, 28), set(3, &TPlayer::Polygon, 28), set(4, &TPlayer::Polyline, 28);
    set(5, &TPlayer::PolyBezierTo, 28), set(6, &TPlayer::PolylineTo, 28), set(7, &TPlayer::PolyPolyline, 32);
    set(8, &TPlayer::PolyPolygon, 32), set(9, &TPlayer::SetWindowExt, 16), set(10, &TPlayer::SetWindowOrg, 16);
    set(11, &TPlayer::SetViewportExt, 16), set(12, &TPlayer::SetViewportOrg, 16), set(13, &TPlayer::SetBrushOrg, 16);
    set(15, &TPlayer::SetPixel, 20), set(17, &TPlayer::SetMapMode, 12), set(18, &TPlayer::SetBkMode, 12);
    set(19, &TPlayer::SetPolyFillMode, 12), set(20, &TPlayer::SetRop2, 12), set(22, &TPlayer::SetTextAlign, 12);
    set(24, &TPlayer::SetTextColour, 12), set(25, &TPlayer::SetBkColour, 12), set(26, &TPlayer::OffsetClip, 16);
    set(27, &TPlayer::MoveTo, 16), set(29, &TPlayer::ExcludeClipRect, 24), set(30, &TPlayer::IntersectClipRect, 24);
    set(31, &TPlayer::ScaleViewportExt, 24), set(32, &TPlayer::ScaleWindowExt, 24), set(33, &TPlayer::SaveDC, 8);
    set(34, &TPlayer::RestoreDC, 12), set(35, &TPlayer::SetWorldTransform, 32);
    set(36, &TPlayer::ModifyWorldTransform, 36), set(37, &TPlayer::SelectObject, 12);
    set(38, &TPlayer::CreatePen, 28), set(39, &TPlayer::CreateBrush, 24), set(40, &TPlayer::DeleteObject, 12);
    set(41, &TPlayer::AngleArc, 28), set(42, &TPlayer::Ellipse, 24), set(43, &TPlayer::Rectangle, 24);
    set(44, &TPlayer::RoundRect, 32), set(45, &TPlayer::Arc, 40), set(46, &TPlayer::Chord, 40);
    set(47, &TPlayer::Pie, 40), set(54, &TPlayer::LineTo, 16), set(55, &TPlayer::ArcTo, 40);
    set(56, &TPlayer::PolyDraw, 28), set(57, &TPlayer::SetArcDirection, 12), set(58, &TPlayer::SetMiterLimit, 12);
    set(59, &TPlayer::BeginPath, 8), set(60, &TPlayer::EndPath, 8), set(61, &TPlayer::CloseFigure, 8);
    set(62, &TPlayer::FillPath, 8), set(63, &TPlayer::StrokeAndFillPath, 8), set(64, &TPlayer::StrokePath, 8);
    set(65, &TPlayer::FlattenPath, 8), set(67, &TPlayer::SelectClipPath, 12), set(68, &TPlayer::AbortPath, 8);
    set(66, &TPlayer::WidenPath, 8), set(71, &TPlayer::FillRgn, 32), set(72, &TPlayer::FrameRgn, 40);
    set(73, &TPlayer::InvertRgn, 28), set(74, &TPlayer::PaintRgn, 28), set(115, &TPlayer::SetLayout, 12);
    set(75, &TPlayer::ExtSelectClipRgn, 16), set(76, &TPlayer::BitBlt, 100);
    set(77, &TPlayer::StretchBlt, 108), set(80, &TPlayer::SetDIBitsToDevice, 76);
    set(81, &TPlayer::StretchDIBits, 80), set(82, &TPlayer::CreateFont, 104), set(83, &TPlayer::ExtTextOutA, 76);
    set(84, &TPlayer::ExtTextOutW, 76), set(85, &TPlayer::PolyBezier16, 28), set(86, &TPlayer::Polygon16, 28);
    set(87, &TPlayer::Polyline16, 28), set(88, &TPlayer::PolyBezierTo16, 28), set(89, &TPlayer::PolylineTo16, 28);
    set(90, &TPlayer::PolyPolyline16, 32), set(91, &TPlayer::PolyPolygon16, 32), set(92, &TPlayer::PolyDraw16, 28);
    set(95, &TPlayer::ExtCreatePen, 52), set(93, &TPlayer::CreateDibBrush, 32), set(94, &TPlayer::CreateDibBrush, 32), set(114, &TPlayer::AlphaBlend, 108);
    set(116, &TPlayer::TransparentBlt, 108), set(118, &TPlayer::GradientFill, 36);
    set(78, &TPlayer::MaskBlt, 128), set(79, &TPlayer::PlgBlt, 140);
    set(96, &TPlayer::PolyTextOutA, 40), set(97, &TPlayer::PolyTextOutW, 40), set(108, &TPlayer::SmallTextOut, 36);
    return k;
  }();
  return kinds;
}

TPlayer::TPlayer(const TEmfHeader& header, int32_t width, int32_t height, uint32_t background)
    : fHeader(header), fWidth(width), fHeight(height),
      // Enough to paint every pixel many times over, plus a share for small canvases.
      fWork((int64_t(1) << 23) + int64_t(width) * height * 32, (int64_t(256) << 20) + int64_t(width) * height * 4) {
  // A device 1920 pixels and 508 mm wide gives about 3.78 pixels per millimetre. If either number
  // is not positive the screen default stays.
  if (header.DeviceCx > 0 && header.MillimetresCx > 0) fPixelsPerMmX = double(header.DeviceCx) / header.MillimetresCx;
  if (header.DeviceCy > 0 && header.MillimetresCy > 0) fPixelsPerMmY = double(header.DeviceCy) / header.MillimetresCy;
  // The frame in reference-device pixels goes onto the canvas; without a frame, the bounds.
  double l = header.Frame[0] * fPixelsPerMmX / 100, t = header.Frame[1] * fPixelsPerMmY / 100;
  // The frame is in hundredths of a millimetre, hence the division by 100: at 96 pixels per inch
  // 2540 units are 25.4 mm, or 96 pixels.
  double r = header.Frame[2] * fPixelsPerMmX / 100, b = header.Frame[3] * fPixelsPerMmY / 100;
  // Taken when the frame is empty or reversed. The bounds include their last pixel, so 1 is added
  // at the right and bottom.
  if (!(r > l && b > t)) {
    l = header.Bounds[0], t = header.Bounds[1], r = header.Bounds[2] + 1.0, b = header.Bounds[3] + 1.0;
  }
  // A frame 96 pixels wide on a canvas of 192 gives 2. If the bounds are empty as well, the scale
  // is 1 and a division by zero is avoided.
  const double sx = r > l ? width / (r - l) : 1, sy = b > t ? height / (b - t) : 1;
  // The shift by -l * sx and -t * sy puts the frame's top-left corner on canvas pixel (0, 0).
  fPlayback = {sx, 0, 0, sy, -l * sx, -t * sy};
  // Held before the allocation. These bytes are not released, as the canvas lives as long as the
  // playback.
  fWork.Hold(int64_t(width) * height * 3);
  fPixels.resize(size_t(int64_t(width) * height * 3));
  for (size_t i = 0; i < fPixels.size(); i += 3) {
    // The background is 0x00BBGGRR like the colours in records, so its high byte, blue, goes
    // first.
    fPixels[i] = uint8_t(background >> 16), fPixels[i + 1] = uint8_t(background >> 8), fPixels[i + 2] = uint8_t(background);
  }
  // The header's handle count is only a first size, with at least one slot; ObjectAt enlarges the
  // table when a record names a higher index.
  fObjects.resize(std::clamp<uint32_t>(header.Handles, 1, kMaxHandles));
  fState.Pen = TPen{};
  fState.Brush = TBrush{};
}

void TPlayer::Play(std::span<const uint8_t> bytes) {
  const auto& kinds = RecordKinds();
  uint32_t count = 0;
  // Fewer than 8 bytes left over at the end cannot hold a type and a size and end the loop without
  // an error.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const uint32_t type = Get32(bytes, at), size = Get32(bytes, at + 4);
    // A size of at least 8 guarantees that the loop moves on, and the upper limit keeps the
    // subspan below inside the file. The room is found by subtraction, so a huge size cannot wrap.
    if (size < 8 || size % 4 != 0 || size > bytes.size() - at) throw EAbort("Damaged metafile record");
    if (++count > kMaxRecords) throw EAbort("Metafile has too many records");
    // Every record costs something, passed over or not, and long ones cost more: 640 bytes cost 11
    // units.
    fWork.Spend(1 + size / 64);
    fWork.NextRecord();
    if (type == 14) break;  // the end of the file
    // The first record is the header, which ReadEmfHeader has already read, so it is never
    // dispatched. A record too short for its handler is skipped without an error.
    if (count > 1 && type < kinds.size() && kinds[type].Handler && size >= kinds[type].MinSize)
      (this->*kinds[type].Handler)(TRecord{bytes.subspan(at, size)});
    at += size;
  }
}

// ---- geometry -----------------------------------------------------------------------

TXform TPlayer::Transform() const {
  const TState& s = fState;
  double sx = 1, sy = 1;
  // Millimetres per logical unit, indexed by the mapping mode; the first two entries only fill the
  // places below kMmLoMetric. In kMmTwips 1440 units make 25.4 mm, which is 96 pixels at 96 pixels
  // per inch.
  const double unitMm[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
  if (s.MapMode >= kMmLoMetric && s.MapMode <= kMmTwips) {
    sx = unitMm[s.MapMode] * fPixelsPerMmX;
    // In the metric, English and twips modes logical y grows upwards while canvas y grows
    // downwards, hence the minus sign.
    sy = -unitMm[s.MapMode] * fPixelsPerMmY;
  } else if (s.MapMode == kMmIsotropic || s.MapMode == kMmAnisotropic) {
    // A window extent of 0 would divide by zero, so that axis falls back to a scale of 1.
    sx = s.WindowExt.x != 0 ? s.ViewportExt.x / s.WindowExt.x : 1;
    sy = s.WindowExt.y != 0 ? s.ViewportExt.y / s.WindowExt.y : 1;
    if (s.MapMode == kMmIsotropic) {
      // Both axes take the smaller scale so that shapes keep their proportions, but each keeps its
      // own direction: 2 and -3 become 2 and -2.
      const double m = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(m, sx), sy = std::copysign(m, sy);
    }
  }
  // The offsets make the window origin land on the viewport origin: x = WindowOrg.x gives
  // WindowOrg.x * sx + ViewportOrg.x - WindowOrg.x * sx, which is ViewportOrg.x.
  const TXform page{sx, 0, 0, sy, s.ViewportOrg.x - s.WindowOrg.x * sx, s.ViewportOrg.y - s.WindowOrg.y * sy};
  const TXform placed = Then(Then(s.World, page), fPlayback);
  // A right-to-left layout puts the origin at the right edge, x growing to the left.
  return s.RightToLeft ? Then(placed, TXform{-1, 0, 0, 1, double(fWidth), 0}) : placed;
}

// A point on the canvas, held within reach of it.
TPointD OnCanvas(const TXform& m, TPointD logical) {
  const TPointD p = m.Apply(logical);
  // std::clamp would pass NaN on, so values that are not finite are replaced by 0 first.
  auto hold = [](double v) { return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : 0.0; };
  return {hold(p.x), hold(p.y)};
}

// Works out the whole transform on each call. For a list of points DeviceFigure does so only once.
TPointD TPlayer::Device(TPointD logical) const { return OnCanvas(Transform(), logical); }

void TPlayer::ScaleExt(const TRecord& r, TPointD& ext) {
  const double xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
  // A zero divisor on either axis leaves both extents unchanged. Otherwise an extent of 100 scaled
  // by 3 over 2 becomes 150.
  if (xd == 0 || yd == 0) return;
  ext = {ext.x * xn / xd, ext.y * yn / yd};
}

std::vector<TPointD> TPlayer::ReadPoints(const TRecord& r, uint64_t at, uint32_t count, bool small) {
  const uint64_t size = small ? 4 : 8;
  // The count comes from the file, so it is checked against the bytes really present before
  // anything is allocated for it. Callers get the same empty list for a count of 0 and for one
  // that does not fit.
  if (!r.Has(at, uint64_t(count) * size)) return {};
  fWork.Points(int64_t(count) * 2);  // read, then on the canvas
  std::vector<TPointD> points(count);
  for (uint32_t i = 0; i < count; ++i) points[i] = PointAt(r, at + i * size, small);
  return points;
}

TFigure TPlayer::DeviceFigure(std::span<const TPointD> logical) const {
  // Computed once for the whole list; no point can change the state in between.
  const TXform m = Transform();
  TFigure f;
  f.reserve(logical.size());
  for (const TPointD& p : logical) f.push_back(OnCanvas(m, p));
  return f;
}

TFigure TPlayer::RectFigure(double l, double t, double r, double b) const {
  // All four corners are transformed, so a turned or sheared rectangle becomes the right
  // parallelogram. They go round the shape in order, and TextOut relies on that order for its clip
  // box.
  const TPointD corners[] = {{l, t}, {r, t}, {r, b}, {l, b}};
  return DeviceFigure(corners);
}

double TPlayer::PenWidth() const {
  const TPen& pen = fState.Pen;
  if (pen.Cosmetic || pen.Width <= 0) return 1;
  const TXform m = Transform();
  // The square root of the area factor serves as one scale for both directions: 2 across and 8
  // down give a determinant of 16 and a pen 4 times as wide. A rotation leaves the width alone.
  const double scale = std::sqrt(std::abs(m.m11 * m.m22 - m.m12 * m.m21));
  const double w = pen.Width * scale;
  return std::isfinite(w) ? std::min(w, kFar) : 1;
}

// ---- painting -----------------------------------------------------------------------

void TPlayer::PaintSpan(int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t rop2) {
  const uint8_t c[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};  // blue, green, red
  // The span must already lie on the canvas, since Pixel and Visible do not check. ScanFigures and
  // ScanThinLine deliver such spans, and SetPixel tests its pixel itself.
  for (int32_t x = x0; x < x1; ++x) {
    if (!Visible(x, y)) continue;
    uint8_t* p = Pixel(x, y);
    // Code 13 would give the same result through Rop2; testing for it just avoids the bit work in
    // the usual case.
    for (int i = 0; i < 3; ++i) p[i] = rop2 == 13 ? c[i] : Rop2(rop2, c[i], p[i]);
  }
}

uint32_t TPlayer::BrushColour(const TBrush& brush, int32_t x, int32_t y, bool& paint) const {
  paint = true;
  const int64_t bx = int64_t(x) - int64_t(fState.BrushOrg.x), by = int64_t(y) - int64_t(fState.BrushOrg.y);
  if (brush.Style == kBsHatched) {
    // The mask also wraps negative distances the right way, -1 becoming 7, so the hatch runs on
    // unbroken to the left of and above the brush origin.
    const int64_t hx = bx & 7, hy = by & 7;
    // One test per hatch number, on a cell of 8 x 8 pixels: across, down, the two diagonals, the
    // cross and the diagonal cross. The pixel (3, 3) lies on the diagonal of number 2 and (3, 4)
    // on that of number 3, as 3 + 4 = 7.
    static constexpr bool (*kHatches[])(int64_t, int64_t) = {
        [](int64_t, int64_t y) { return y == 0; },
        [](int64_t x, int64_t) { return x == 0; },
        [](int64_t x, int64_t y) { return ((x - y) & 7) == 0; },
        [](int64_t x, int64_t y) { return ((x + y) & 7) == 7; },
        [](int64_t x, int64_t y) { return x == 0 || y == 0; },
        [](int64_t x, int64_t y) { return ((x - y) & 7) == 0 || ((x + y) & 7) == 7; },
    };
    if (brush.Hatch < 6 && kHatches[brush.Hatch](hx, hy)) return brush.Colour;
    // Gaps between hatch lines are painted only in the opaque background mode. When paint is false
    // the caller is to leave the pixel alone.
    paint = fState.BkMode == 2;
    return fState.BkColour;
  }
  if (brush.Pattern) {
    const TDib& d = *brush.Pattern;
    // The % operator keeps the sign of its left side, so the width is added and the remainder
    // taken again: for a width of 8, -1 gives -1, then 7, then 7.
    const int64_t px = ((bx % d.Width) + d.Width) % d.Width, py = ((by % d.Height) + d.Height) % d.Height;
    const uint32_t c = d.At(px, py);
    // Swaps red and blue, from the bitmap's 0x00RRGGBB to the 0x00BBGGRR that PaintSpan expects:
    // 0x112233 becomes 0x332211.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
  return brush.Colour;
}

void TPlayer::PaintBrushSpan(int32_t y, int32_t x0, int32_t x1, const TBrush& brush) {
  // A brush of one colour paints the span in one go. Hatches and bitmaps need the colour of each
  // pixel and go through the loop below.
  if (brush.Style == kBsSolid || (brush.Style != kBsHatched && !brush.Pattern))
    return PaintSpan(y, x0, x1, brush.Colour, fState.Rop2);
  for (int32_t x = x0; x < x1; ++x) {
    bool paint = true;
    const uint32_t c = BrushColour(brush, x, y, paint);
    if (paint) PaintSpan(y, x, x + 1, c, fState.Rop2);
  }
}

void TPlayer::Fill(std::span<const TFigure> figures, bool winding, const TBrush& brush) {
  if (brush.Style == kBsNull) return;
  emf::ScanFigures(figures, winding, fWidth, fHeight, fWork,
                   [&](int32_t y, int32_t x0, int32_t x1) { PaintBrushSpan(y, x0, x1, brush); });
}

void TPlayer::Stroke(const TFigure& line, bool closed) {
  const TPen& pen = fState.Pen;
  const uint32_t style = pen.Style & 0xF;
  // A null pen must leave before the width and dashes are worked out, since the switch below would
  // treat its style as solid.
  if (style == kPsNull || line.empty()) return;
  const double width = PenWidth();
  // The dash lengths are pixels for a thin pen and multiples of the width for a wide one: at a
  // width of 4, {18, 6} becomes 72 on and 24 off.
  double unit = width <= 1.5 ? 1 : width;
  std::vector<double> dashes;
  switch (style) {
    case kPsDash: dashes = {18, 6}; break;
    case kPsDot: case kPsAlternate: dashes = {3, 3}; break;
    case kPsDashDot: dashes = {9, 6, 3, 6}; break;
    case kPsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    case kPsUserStyle:
      dashes = pen.UserDashes;
      // User dashes are in logical units, so they are scaled as the pen was: a width of 5 drawn 10
      // pixels wide gives 2, and a dash of 3 becomes 6 pixels. The floor under pen.Width avoids a
      // division by zero.
      if (pen.Geometric) unit = width / std::max(pen.Width, 1e-9);
      break;
    default: break;
  }
  // Wide pens of the plain kind are drawn solid, whatever their style.
  if (!pen.Geometric && width > 1.5) dashes.clear();
  for (double& d : dashes) d *= unit;
  TFigure path = line;
  // Repeating the first point lets the dashes and the thin lines run along the closing side as
  // well.
  if (closed && !path.empty()) path.push_back(path.front());
  // The dash margin grows with the pen's width, so a dash whose centre line is just off the canvas
  // but whose edge reaches onto it is kept.
  const std::vector<TFigure> pieces =
      dashes.empty() ? std::vector<TFigure>{path} : emf::DashLine(path, dashes, fWidth, fHeight, std::min(width, double(fWidth) + fHeight) + 2, fWork);
  const uint32_t colour = pen.Colour;
  auto span = [&](int32_t y, int32_t x0, int32_t x1) { PaintSpan(y, x0, x1, colour, fState.Rop2); };
  // Up to 1.5 pixels the line is drawn one pixel wide. ScanThinLine leaves out each end pixel, so
  // the corner shared by two segments is not painted by both, which would show with an inverting
  // raster operation.
  if (width <= 1.5) {
    for (const TFigure& piece : pieces)
      for (size_t i = 0; i + 1 < piece.size(); ++i) emf::ScanThinLine(piece[i], piece[i + 1], fWidth, fHeight, fWork, span);
    return;
  }
  emf::TStroke stroke{width, pen.Cap, pen.Join, fState.MiterLimit};
  std::vector<TFigure> outline;
  for (const TFigure& piece : pieces) {
    // Only an undashed closed line is still a ring; dashes are separate open pieces with caps of
    // their own. For a ring the repeated first point is taken off again, because the closed flag
    // already stands for it.
    const bool whole = closed && dashes.empty();
    TFigure open = piece;
    if (whole && open.size() > 1) open.pop_back();
    std::vector<TFigure> part = emf::StrokeFigures(open, whole, stroke, fWork);
    outline.insert(outline.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  // All pieces are filled in one scan, so places where outlines overlap are painted once. Separate
  // scans would apply the raster operation there twice.
  emf::ScanFigures(outline, true, fWidth, fHeight, fWork, span);
}

void TPlayer::KeepInPath(size_t points) {
  fPathPoints += int64_t(points);
  if (fPathPoints > emf::kMaxRecordPoints) throw EAbort(emf::kTooComplex);
}

void TPlayer::Shape(std::vector<TFigure> figures, bool fill) {
  // Inside a path nothing is painted: the figures are kept as closed ones for the record that
  // later uses the path.
  if (fInPath) {
    for (TFigure& f : figures) KeepInPath(f.size()), fPath.push_back({std::move(f), true});
    return;
  }
  // The figures are filled together so that the fill rule can see holes between them. The outlines
  // come after and lie on top of the fill.
  if (fill) Fill(figures, fState.Winding, fState.Brush);
  for (const TFigure& f : figures) Stroke(f, true);
}

void TPlayer::Lines(std::vector<TFigure> lines) {
  for (TFigure& l : lines) {
    if (fInPath) {
      KeepInPath(l.size());
      // A line that goes on from the last open figure's end continues it.
      if (!fPath.empty() && !fPath.back().Closed && !l.empty() && !fPath.back().Points.empty() &&
          fPath.back().Points.back().x == l.front().x && fPath.back().Points.back().y == l.front().y) {
        // Skips the first point of the new line, which the figure already has. The exact
        // comparison above works when both were made from the same logical point by the same
        // transform.
        fPath.back().Points.insert(fPath.back().Points.end(), l.begin() + 1, l.end());
      } else {
        fPath.push_back({std::move(l), false});
      }
    } else {
      Stroke(l, false);
    }
  }
}

// ---- record families ----------------------------------------------------------------

void TPlayer::Poly(const TRecord& r, bool small, bool bezier, bool polygon) {
  // The count follows the bounds rectangle, and the points start at 28. A count the record cannot
  // hold gives no points, and the record draws nothing.
  const uint32_t count = r.U32(24);
  const std::vector<TPointD> points = ReadPoints(r, 28, count, small);
  if (points.empty()) return;
  TFigure f = DeviceFigure(points);
  if (bezier) {
    TFigure curve{f[0]};
    // After the first point each curve takes three more, its start being the last point of the one
    // before. 7 points make two curves; an eighth would be ignored.
    for (size_t i = 1; i + 2 < f.size(); i += 3) emf::FlattenBezier(f[i - 1], f[i], f[i + 1], f[i + 2], curve, fWork);
    f = std::move(curve);
  }
  if (polygon) return Shape({std::move(f)}, true);
  Lines({std::move(f)});
}

void TPlayer::PolyTo(const TRecord& r, bool small, bool bezier) {
  const uint32_t count = r.U32(24);
  const std::vector<TPointD> points = ReadPoints(r, 28, count, small);
  // A curve needs three new points, because the current position supplies the first. With fewer,
  // neither the canvas nor the position changes.
  if (points.size() < (bezier ? 3u : 1u)) return;
  TFigure f{Device(fState.Current)};
  if (bezier) {
    for (size_t i = 0; i + 2 < points.size(); i += 3)
      emf::FlattenBezier(f.back(), Device(points[i]), Device(points[i + 1]), Device(points[i + 2]), f, fWork);
  } else {
    for (const TPointD& p : points) f.push_back(Device(p));
  }
  // The position moves to the last point really used. For curves that is the end of the last full
  // group of three: 7 points give 7 / 3 * 3 - 1 = 5. It is set after f was started from the old
  // position.
  fState.Current = points[bezier ? points.size() / 3 * 3 - 1 : points.size() - 1];
  Lines({std::move(f)});
}

void TPlayer::PolyPoly(const TRecord& r, bool small, bool polygons) {
  const uint32_t figures = r.U32(24), total = r.U32(28);
  // The table of point counts starts at 32, and the points of all figures follow it in one run.
  // The offset is formed in 64 bits so that a large figure count cannot wrap.
  const uint64_t countsAt = 32, pointsAt = countsAt + uint64_t(figures) * 4;
  if (!r.Has(countsAt, uint64_t(figures) * 4)) return;
  const std::vector<TPointD> points = ReadPoints(r, pointsAt, total, small);
  if (points.empty()) return;
  std::vector<TFigure> out;
  uint64_t used = 0;
  for (uint32_t i = 0; i < figures; ++i) {
    const uint32_t n = r.U32(countsAt + i * 4);
    // used never exceeds total, so the subtraction cannot wrap. One bad count drops the whole
    // record, along with the figures gathered so far.
    if (n > total - used) return;  // counts beyond the points: a damaged record
    out.push_back(DeviceFigure(std::span(points).subspan(size_t(used), n)));
    used += n;
  }
  // Figures without points cost nothing in ReadPoints, so the number of figures is charged
  // separately.
  fWork.Spend(figures);
  if (polygons) return Shape(std::move(out), true);
  Lines(std::move(out));
}

void TPlayer::PolyDrawOf(const TRecord& r, bool small) {
  const uint32_t count = r.U32(24);
  const std::vector<TPointD> points = ReadPoints(r, 28, count, small);
  // One type byte per point, stored after all the points. Bytes gives an empty span if they do not
  // fit, which the size test below catches.
  const std::span<const uint8_t> types = r.Bytes(28 + uint64_t(count) * (small ? 4 : 8), count);
  if (points.empty() || types.size() != count) return;
  std::vector<TFigure> lines;
  TFigure current{Device(fState.Current)};
  // Ends the line in hand and starts the next at its last point. Closing is done by repeating the
  // first point, since Lines takes open lines; a lone point is not passed on.
  auto finish = [&](bool closed) {
    if (closed && current.size() > 1) current.push_back(current.front());
    if (current.size() > 1) lines.push_back(current);
    current = {current.back()};
  };
  for (uint32_t i = 0; i < count; ++i) {
    // Bits 1 and 2 give the kind: 6 a move, 4 a curve point, anything else a line. Bit 0 says that
    // the figure closes after this point.
    const uint8_t kind = types[i] & 6;
    if (kind == 6) {  // move to
      finish(false);
      current = {Device(points[i])};
    } else if (kind == 4 && i + 2 < count) {  // three Bézier points
      emf::FlattenBezier(current.back(), Device(points[i]), Device(points[i + 1]), Device(points[i + 2]), current, fWork);
      // Steps over the other two points of the curve, so the closing bit and the new position are
      // taken from its end point. A curve type with fewer than three points left is treated as a
      // line.
      i += 2;
    } else {
      current.push_back(Device(points[i]));
    }
    if (types[std::min(i, count - 1)] & 1) finish(true);
    fState.Current = points[std::min(i, count - 1)];
  }
  finish(false);
  Lines(std::move(lines));
}

void TPlayer::SetPixel(const TRecord& r) {
  const TPointD p = Device(PointAt(r, 8, false));
  // Rounding down, not towards zero, matters at the edge: -0.5 becomes -1 and is rejected, where
  // truncation would paint column 0.
  const int64_t x = int64_t(std::floor(p.x)), y = int64_t(std::floor(p.y));
  if (x >= 0 && y >= 0 && x < fWidth && y < fHeight) PaintSpan(int32_t(y), int32_t(x), int32_t(x) + 1, r.U32(16) & 0xFFFFFF, 13);
}

void TPlayer::SetMapMode(const TRecord& r) {
  const int32_t mode = r.I32(8);
  // Other values are ignored, which also keeps the mode a valid index into the unit table of
  // Transform.
  if (mode >= kMmText && mode <= kMmAnisotropic) fState.MapMode = mode;
}

void TPlayer::MoveTo(const TRecord& r) {
  fState.Current = PointAt(r, 8, false);
  // Starts a new figure of one point. A LineTo that follows starts from the same point, so Lines
  // carries this figure on and does not open another.
  if (fInPath) fPath.push_back({{Device(fState.Current)}, false});
}

void TPlayer::LineTo(const TRecord& r) {
  const TPointD to = PointAt(r, 8, false);
  TFigure f{Device(fState.Current), Device(to)};
  // Set only after the figure has been built, because its first point is the old position.
  fState.Current = to;
  Lines({std::move(f)});
}

void TPlayer::CloseFigure(const TRecord&) {
  if (fInPath && !fPath.empty() && !fPath.back().Closed) {
    // The figure is only marked; the first point is not repeated here, as Stroke adds the closing
    // side for closed figures.
    fPath.back().Closed = true;
    if (!fPath.back().Points.empty()) fPath.push_back({{fPath.back().Points.front()}, false});
  }
}

void TPlayer::Rectangle(const TRecord& r) {
  Shape({RectFigure(r.I32(8), r.I32(12), r.I32(16), r.I32(20))}, true);
}

void TPlayer::Ellipse(const TRecord& r) {
  const double l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  TFigure logical;
  const TXform m = Transform();
  // The larger half-axis in canvas pixels. It only sets how finely the curve is divided, so a
  // small ellipse drawn large still looks smooth.
  const double radius = std::max(std::abs(rt - l) * m.ScaleX(), std::abs(b - t) * m.ScaleY()) / 2;
  emf::ArcPoints(l, t, rt, b, 0, 2 * std::numbers::pi, radius, logical, fWork);
  // A full turn ends on its starting point. That copy is removed because Shape closes the figure
  // itself.
  logical.pop_back();
  Shape({DeviceFigure(logical)}, true);
}

void TPlayer::RoundRect(const TRecord& r) {
  double l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  // The corner boxes below are measured from the edges inwards, which needs left <= right and top
  // <= bottom.
  if (l > rt) std::swap(l, rt);
  if (t > b) std::swap(t, b);
  // A corner ellipse can be no larger than the rectangle: on a box 100 wide a corner of 150
  // becomes 100, and the upper and lower sides then shrink to nothing.
  const double cw = std::min(std::abs(double(r.I32(24))), rt - l), ch = std::min(std::abs(double(r.I32(28))), b - t);
  const TXform m = Transform();
  const double radius = std::max(cw * m.ScaleX(), ch * m.ScaleY()) / 2;
  TFigure logical;
  const double pi = std::numbers::pi;
  // The four quarter turns go clockwise on the screen from the top of the upper right corner. They
  // are appended to one figure, so the straight sides arise by joining the end of one arc to the
  // start of the next.
  emf::ArcPoints(rt - cw, t, rt, t + ch, -pi / 2, pi / 2, radius, logical, fWork);
  emf::ArcPoints(rt - cw, b - ch, rt, b, 0, pi / 2, radius, logical, fWork);
  emf::ArcPoints(l, b - ch, l + cw, b, pi / 2, pi / 2, radius, logical, fWork);
  emf::ArcPoints(l, t, l + cw, t + ch, pi, pi / 2, radius, logical, fWork);
  Shape({DeviceFigure(logical)}, true);
}

// Arcs run from the radial through the start point to the radial through the end
// point, counter-clockwise on the screen unless the arc direction says clockwise.
void TPlayer::ArcKind(const TRecord& r, int kind) {
  const double l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  const double cx = (l + rt) / 2, cy = (t + b) / 2, rx = std::abs(rt - l) / 2, ry = std::abs(b - t) / 2;
  // A flat box has no curve and would divide by zero in the angles below.
  if (rx == 0 || ry == 0) return;
  const TPointD s = PointAt(r, 24, false), e = PointAt(r, 32, false);
  // Dividing by the radii gives the angle on the unit circle, which ArcPoints needs, not the angle
  // seen on the screen. With rx = 2 and ry = 1 the offset (2, 1) is at 45 degrees, not 26.6.
  const double a0 = std::atan2((s.y - cy) / ry, (s.x - cx) / rx), a1 = std::atan2((e.y - cy) / ry, (e.x - cx) / rx);
  // As y points down, growing angles turn clockwise. The loops give the sweep the sign of the arc
  // direction; when both radials coincide the difference of 0 becomes a full turn.
  double sweep = a1 - a0;
  if (fState.Clockwise) {
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
  } else {
    while (sweep >= 0) sweep -= 2 * std::numbers::pi;
  }
  const TXform m = Transform();
  TFigure logical;
  emf::ArcPoints(std::min(l, rt), std::min(t, b), std::max(l, rt), std::max(t, b), a0, sweep,
                 std::max(rx * m.ScaleX(), ry * m.ScaleY()), logical, fWork);
  // Kind 2 runs through the centre and makes a pie. Kind 1 gets just the straight closing side
  // from Shape and makes a chord.
  if (kind == 2) logical.push_back({cx, cy});
  if (kind == 1 || kind == 2) return Shape({DeviceFigure(logical)}, true);
  TFigure f = DeviceFigure(logical);
  if (kind == 3) {
    // Kind 3 joins the arc to the current position with a straight line and leaves the position at
    // the arc's end. Kind 0 does neither.
    f.insert(f.begin(), Device(fState.Current));
    fState.Current = logical.back();
  }
  Lines({std::move(f)});
}

void TPlayer::AngleArc(const TRecord& r) {
  const TPointD c = PointAt(r, 8, false);
  const double radius = r.U32(16), start = r.F32(20), sweep = r.F32(24);
  // Angles that are not finite or a radius beyond kFar drop the record. The sweep is held below to
  // 3600 degrees, ten turns either way, which limits the points one record makes.
  if (!std::isfinite(start) || !std::isfinite(sweep) || radius > kFar) return;
  const double rad = std::numbers::pi / 180;
  TFigure logical;
  // Angles count counter-clockwise with y up: on the screen the sweep turns the other way.
  emf::ArcPoints(c.x - radius, c.y - radius, c.x + radius, c.y + radius, -start * rad, -std::clamp(sweep, -3600.0, 3600.0) * rad,
                 radius * Transform().ScaleX(), logical, fWork);
  TFigure f = DeviceFigure(logical);
  // The line from the current position to the start of the arc is part of the figure, and the
  // position then moves to the arc's end.
  f.insert(f.begin(), Device(fState.Current));
  fState.Current = logical.back();
  Lines({std::move(f)});
}

// ---- state --------------------------------------------------------------------------

void TPlayer::SaveDC(const TRecord&) {
  if (fSaved.size() >= kMaxSavedStates) throw EAbort(emf::kTooComplex);
  fSaved.push_back(fState);
}

void TPlayer::RestoreDC(const TRecord& r) {
  const int32_t n = r.I32(8);
  const int64_t depth = int64_t(fSaved.size());
  // A negative number counts back from the newest state, a positive one from the oldest. With
  // three saved, -1 keeps 2 and restores the third; 2 keeps 1 and restores the second. The
  // restored state and the newer ones are dropped; 0 or a number out of range changes nothing.
  const int64_t keep = n < 0 ? depth + n : int64_t(n) - 1;  // the saved states that stay
  if (keep < 0 || keep >= depth) return;
  fState = fSaved[size_t(keep)];
  fSaved.resize(size_t(keep));
}

void TPlayer::SetWorldTransform(const TRecord& r) {
  const TXform x = ReadXform(r, 8);
  if (x.Finite()) fState.World = x;
}

void TPlayer::ModifyWorldTransform(const TRecord& r) {
  const TXform x = ReadXform(r, 8);
  // 1 resets to the identity, 2 applies the new matrix before the current one, 3 after it, and 4
  // replaces it. Only the first needs no finite matrix in the record.
  switch (r.U32(32)) {
    case 1: fState.World = TXform{}; return;
    case 2: if (x.Finite()) fState.World = Then(x, fState.World); return;
    case 3: if (x.Finite()) fState.World = Then(fState.World, x); return;
    case 4: if (x.Finite()) fState.World = x; return;
    default: return;
  }
}

TObject* TPlayer::ObjectAt(uint32_t index) {
  // Index 0 is refused and the table grows on demand. Growing may move its entries, so a pointer
  // returned here must not be kept across another call.
  if (index == 0 || index > kMaxHandles) return nullptr;
  if (index >= fObjects.size()) fObjects.resize(size_t(index) + 1);
  return &fObjects[index];
}

void TPlayer::SelectObject(const TRecord& r) {
  const uint32_t index = r.U32(8);
  // The top bit marks a stock object, which is built here and not looked up in the table.
  if (index & 0x80000000u) {
    const uint32_t stock = index & 0x7FFFFFFF;
    // Indexed by the stock numbers 0 to 4, from white to black; the three in the middle are greys,
    // for which the byte order does not matter.
    static constexpr uint32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (stock <= 4) fState.Brush = TBrush{kBsSolid, kGreys[stock], 0, nullptr};
    if (stock == 5) fState.Brush = TBrush{kBsNull, 0, 0, nullptr};
    if (stock == 18) fState.Brush = TBrush{};
    if (stock == 6 || stock == 7 || stock == 19) {
      fState.Pen = TPen{};
      fState.Pen.Colour = stock == 6 ? 0xFFFFFF : 0;
    }
    if (stock == 8) {
      fState.Pen = TPen{};
      fState.Pen.Style = kPsNull;
    }
    // All stock fonts share the default TFont, which has no family name.
    if ((stock >= 10 && stock <= 14) || stock == 16 || stock == 17) fState.Font = TFont{};
    return;
  }
  const TObject* object = ObjectAt(index);
  if (object == nullptr) return;
  // The object is copied into the state according to the type it holds. An empty slot matches none
  // of the three and leaves the selection as it was.
  if (const auto* pen = std::get_if<TPen>(object)) fState.Pen = *pen;
  if (const auto* brush = std::get_if<TBrush>(object)) fState.Brush = *brush;
  if (const auto* font = std::get_if<TFont>(object)) fState.Font = *font;
}

void TPlayer::DeleteObject(const TRecord& r) {
  // Empties the slot but keeps it. A pen, brush or font already selected goes on working, since
  // the state has its own copy.
  if (TObject* object = ObjectAt(r.U32(8))) *object = std::monostate{};
}

void TPlayer::CreatePen(const TRecord& r) {
  TObject* object = ObjectAt(r.U32(8));
  if (object == nullptr) return;
  TPen pen;
  pen.Style = r.U32(12) & 0xF;
  pen.Width = r.I32(16);
  // A width of 0 or less means one pixel under any transform. Geometric stays false, so Stroke
  // draws a wide pen of this kind solid.
  pen.Cosmetic = pen.Width <= 0;
  pen.Colour = r.U32(24) & 0xFFFFFF;
  *object = pen;
}

void TPlayer::ExtCreatePen(const TRecord& r) {
  TObject* object = ObjectAt(r.U32(8));
  if (object == nullptr) return;
  // The pen block after the bitmap fields: style, width, brush style, colour, hatch, dash entries.
  const uint32_t style = r.U32(28);
  TPen pen;
  pen.Style = style & 0xF;
  // The type, join, end and dash style are packed into one number. 0x12200 is a geometric pen with
  // join 2, miter, end 2, flat, and dash style 0, solid.
  pen.Geometric = (style & 0xF0000) == 0x10000;
  pen.Width = pen.Geometric ? double(r.U32(32)) : 0;
  pen.Cosmetic = !pen.Geometric;
  pen.Colour = r.U32(40) & 0xFFFFFF;
  // A pen whose own brush is null draws nothing, so it is turned into a null pen, which Stroke
  // leaves at once.
  if (r.U32(36) == kBsNull) pen.Style = kPsNull;
  static constexpr emf::TCap kCaps[] = {emf::TCap::Round, emf::TCap::Square, emf::TCap::Flat};
  static constexpr emf::TJoin kJoins[] = {emf::TJoin::Round, emf::TJoin::Bevel, emf::TJoin::Miter};
  if ((style >> 8 & 0xF) < 3) pen.Cap = kCaps[style >> 8 & 0xF];
  if ((style >> 12 & 0xF) < 3) pen.Join = kJoins[style >> 12 & 0xF];
  // At most 16 dash lengths are read. If they do not lie within the record the list stays empty
  // and the line is drawn solid.
  const uint32_t entries = std::min<uint32_t>(r.U32(48), 16);
  if (pen.Style == kPsUserStyle && r.Has(52, uint64_t(entries) * 4))
    for (uint32_t i = 0; i < entries; ++i) pen.UserDashes.push_back(double(r.U32(52 + 4 * uint64_t(i))));
  *object = pen;
}

void TPlayer::CreateBrush(const TRecord& r) {
  TObject* object = ObjectAt(r.U32(8));
  if (object == nullptr) return;
  TBrush brush;
  brush.Style = r.U32(12);
  brush.Colour = r.U32(16) & 0xFFFFFF;
  brush.Hatch = r.U32(20);
  // Any other style is drawn as a plain brush in the record's colour, so that BrushColour never
  // meets a pattern style without its bitmap.
  if (brush.Style != kBsHatched && brush.Style != kBsNull) brush.Style = kBsSolid;
  *object = brush;
}

std::shared_ptr<const TDib> TPlayer::RecordDib(const TRecord& r, uint64_t at) {
  // Four numbers in a row: offset and size of the information block, then offset and size of the
  // bits. The offsets count from the start of the record.
  const uint32_t offBmi = r.U32(at), cbBmi = r.U32(at + 4), offBits = r.U32(at + 8), cbBits = r.U32(at + 12);
  // No information block means no bitmap. That is normal for blits that use only the brush, so
  // callers must expect null, and null is also the result of failed decoding.
  if (cbBmi == 0) return nullptr;
  return DecodeDib(r.Bytes(offBmi, cbBmi), r.Bytes(offBits, cbBits), fWork);
}

void TPlayer::CreateDibBrush(const TRecord& r) {
  TObject* object = ObjectAt(r.U32(8));
  if (object == nullptr) return;
  TBrush brush;
  brush.Style = kBsDibPatternPt;
  brush.Pattern = RecordDib(r, 16);
  // If the bitmap cannot be decoded the slot still gets a brush, a solid black one, so that
  // selecting it does not leave the previous brush in use.
  if (!brush.Pattern) brush.Style = kBsSolid, brush.Colour = 0;
  *object = brush;
}

void TPlayer::CreateFont(const TRecord& r) {
  TObject* object = ObjectAt(r.U32(8));
  if (object == nullptr) return;
  TFont font;
  font.Height = r.I32(12);
  // Reduced to less than one turn either way, the sign kept: 3700 becomes 100.
  font.Escapement = r.I32(20) % 3600;
  const int32_t weight = r.I32(28);
  if (weight >= 600) font.Style |= platform::fsBold;
  // The record's smallest size of 104 guarantees these 8 bytes; without it the span could be empty
  // and the indexing below invalid.
  const std::span<const uint8_t> flags = r.Bytes(32, 8);
  if (flags[0]) font.Style |= platform::fsItalic;
  if (flags[1]) font.Style |= platform::fsUnderline;
  if (flags[2]) font.Style |= platform::fsStrikeOut;
  font.Quality = flags[6];
  // The face name has a fixed field of 32 UTF-16 units. It ends at the first zero; if there is
  // none, the whole field is the name.
  const std::string face = FromUtf16(r.Bytes(40, 64));
  font.Family = face.substr(0, face.find('\0'));
  *object = font;
}

// ---- clipping -----------------------------------------------------------------------

void TPlayer::ClipRect(const TRecord& r, emf::TClipMode mode) {
  // The rectangle goes through the transform in force now. The clip is kept in pixels, so later
  // transform changes do not move it.
  const TFigure f = RectFigure(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
  fState.Clip = emf::CombineClip(fState.Clip, std::span(&f, 1), false, mode, fWidth, fHeight, fWork);
}

void TPlayer::OffsetClip(const TRecord& r) {
  if (!fState.Clip) return;
  const TXform m = Transform();
  const double lx = r.I32(8), ly = r.I32(12);
  // Only the linear part of the matrix is used, because the record gives a distance and not a
  // position. The clamp keeps the rounding within range.
  const int64_t dx = std::llround(std::clamp(lx * m.m11 + ly * m.m21, -kFar, kFar));
  const int64_t dy = std::llround(std::clamp(lx * m.m12 + ly * m.m22, -kFar, kFar));
  auto moved = std::make_shared<emf::TClipMask>(fWidth, fHeight, fWork);
  fWork.Spend(int64_t(fWidth) * fHeight);
  for (int64_t y = 0; y < fHeight; ++y)
    for (int64_t x = 0; x < fWidth; ++x) {
      // Looks backwards from each new pixel to where it came from. Pixels whose origin is off the
      // canvas stay 0, that is, outside the clip.
      const int64_t sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < fWidth && sy < fHeight && fState.Clip->Inside(int32_t(sx), int32_t(sy)))
        moved->Bits[size_t(y * fWidth + x)] = 1;
    }
  fState.Clip = std::move(moved);
}

std::vector<TFigure> TPlayer::RegionFigures(const TRecord& r, uint64_t at, uint64_t size) {
  // The region's header (its size, type, rectangle count, ...) and the rectangles, in device units.
  const uint32_t count = r.U32(at + 8);
  // The rectangles must fit both the record and the region's stated size. size < 32 is tested
  // first, so size - 32 cannot wrap. A region that fails gives no figures.
  if (size < 32 || !r.Has(at + 32, uint64_t(count) * 16) || uint64_t(count) * 16 > size - 32) return {};
  fWork.Points(int64_t(count) * 4);
  std::vector<TFigure> figures;
  figures.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t p = at + 32 + uint64_t(i) * 16;
    // Region rectangles are in device units already, so neither the world nor the page transform
    // applies, only the one onto the canvas.
    const TPointD lt = fPlayback.Apply({double(r.I32(p)), double(r.I32(p + 4))});
    const TPointD rb = fPlayback.Apply({double(r.I32(p + 8)), double(r.I32(p + 12))});
    figures.push_back({lt, {rb.x, lt.y}, rb, {lt.x, rb.y}});
  }
  return figures;
}

void TPlayer::ExtSelectClipRgn(const TRecord& r) {
  const uint32_t size = r.U32(8), mode = r.U32(12);
  if (mode < 1 || mode > 5) return;
  // Without region data only mode 5, copy, means something: it takes the clip away. Other modes
  // leave it alone.
  if (size == 0) {
    if (mode == 5) fState.Clip.reset();
    return;
  }
  const std::vector<TFigure> area = RegionFigures(r, 16, size);
  fWork.Spend(int64_t(area.size()));
  // The winding rule makes overlapping rectangles add up, where even-odd would cut holes. The cast
  // is valid because mode was checked to be 1 to 5.
  fState.Clip = emf::CombineClip(fState.Clip, area, true, emf::TClipMode(mode), fWidth, fHeight, fWork);
}

void TPlayer::FillRgn(const TRecord& r) {
  const uint32_t size = r.U32(24), index = r.U32(28);
  const TObject* object = ObjectAt(index);
  // An empty slot or an object that is not a brush gives null, and the record paints nothing.
  const TBrush* brush = object ? std::get_if<TBrush>(object) : nullptr;
  if (brush == nullptr) return;
  const std::vector<TFigure> area = RegionFigures(r, 32, size);
  fWork.Spend(int64_t(area.size()));
  Fill(area, true, *brush);
}

void TPlayer::PaintRgn(const TRecord& r) {
  const std::vector<TFigure> area = RegionFigures(r, 28, r.U32(24));
  fWork.Spend(int64_t(area.size()));
  Fill(area, true, fState.Brush);
}

void TPlayer::InvertRgn(const TRecord& r) {
  const std::vector<TFigure> area = RegionFigures(r, 28, r.U32(24));
  fWork.Spend(int64_t(area.size()));
  // Flips the bits of each pixel directly, with neither the brush nor the raster operation taking
  // part, so playing the same record twice restores the picture.
  emf::ScanFigures(area, true, fWidth, fHeight, fWork, [&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) {
      if (!Visible(x, y)) continue;
      uint8_t* d = Pixel(x, y);
      for (int i = 0; i < 3; ++i) d[i] = uint8_t(~d[i]);
    }
  });
}

// The border of a region, Width x Height logical units thick, inside it: the pixels of
// the region that have a pixel outside it within that reach.
void TPlayer::FrameRgn(const TRecord& r) {
  const TObject* object = ObjectAt(r.U32(28));
  const TBrush* brush = object ? std::get_if<TBrush>(object) : nullptr;
  if (brush == nullptr) return;
  const std::vector<TFigure> area = RegionFigures(r, 40, r.U32(24));
  if (area.empty()) return;
  const TXform m = Transform();
  auto reach = [](double logical, double scale) {
    // At least one pixel and at most a million, so a thin frame on a small canvas does not vanish.
    const double v = std::abs(logical * scale);
    return int32_t(std::clamp(std::isfinite(v) ? std::round(v) : 1.0, 1.0, 1e6));
  };
  const int32_t rx = reach(r.I32(32), m.ScaleX()), ry = reach(r.I32(36), m.ScaleY());
  // The region is made into a mask from a null clip, so that the clip's edge does not count as a
  // border; PaintBrushSpan applies the clip at the end.
  const emf::TClip region = emf::CombineClip(nullptr, area, true, emf::TClipMode::Copy, fWidth, fHeight, fWork);
  const int64_t pixels = int64_t(fWidth) * fHeight;
  fWork.Spend(pixels * 4);
  // One byte per pixel for each of the two work arrays below, given back at the end.
  fWork.Hold(pixels * 2);
  // Rows, then columns: a pixel stays inner while every pixel within the reach is in the
  // region, so a border of reach pixels is left.
  std::vector<uint8_t> across(size_t(pixels), 0), inner(size_t(pixels), 0);
  // Marks the pixels with more than radius region pixels in a row on either side, themselves
  // included. With radius 1 and the region at 2 to 6, pixel 2 has a run of 1 and fails, 3 to 5
  // pass, and 2 and 6 are left as border. The canvas edge ends a run, so it counts as outside.
  auto erode = [](auto in, auto out, int32_t n, int32_t radius) {
    int32_t run = 0;  // region pixels ending here
    std::vector<int32_t> runEnd(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) runEnd[size_t(i)] = run = in(i) ? run + 1 : 0;
    int32_t after = 0;  // region pixels starting here
    for (int32_t i = n - 1; i >= 0; --i) {
      after = in(i) ? after + 1 : 0;
      out(i, in(i) && runEnd[size_t(i)] > radius && after > radius);
    }
  };
  for (int32_t y = 0; y < fHeight; ++y)
    erode([&](int32_t x) { return region->Inside(x, y); },
          [&](int32_t x, bool v) { across[size_t(int64_t(y) * fWidth + x)] = v; }, fWidth, rx);
  for (int32_t x = 0; x < fWidth; ++x)
    erode([&](int32_t y) { return across[size_t(int64_t(y) * fWidth + x)] != 0; },
          [&](int32_t y, bool v) { inner[size_t(int64_t(y) * fWidth + x)] = v; }, fHeight, ry);
  for (int32_t y = 0; y < fHeight; ++y)
    for (int32_t x = 0; x < fWidth;) {
      // Border pixels are in the region but not inner. Neighbours are gathered into one span
      // before painting.
      auto border = [&](int32_t at) { return region->Inside(at, y) && !inner[size_t(int64_t(y) * fWidth + at)]; };
      if (!border(x)) {
        ++x;
        continue;
      }
      const int32_t start = x;
      while (x < fWidth && border(x)) ++x;
      PaintBrushSpan(y, start, x, *brush);
    }
  fWork.Release(pixels * 2);
}

// The path becomes the area its outline would paint with the pen: filled later by the
// winding rule.
void TPlayer::WidenPath(const TRecord&) {
  // At least one pixel, since an outline without width would enclose nothing.
  const emf::TStroke stroke{std::max(PenWidth(), 1.0), fState.Pen.Cap, fState.Pen.Join, fState.MiterLimit};
  std::vector<TPathFigure> widened;
  for (const TPathFigure& f : fPath) {
    if (f.Points.size() < 2) continue;
    for (TFigure& outline : emf::StrokeFigures(f.Points, f.Closed, stroke, fWork))
      widened.push_back({std::move(outline), true});
  }
  fPath = std::move(widened);
  // Makes PaintPath fill by the winding rule whatever the fill mode says, as the outlines overlap
  // at joins and crossings.
  fPathWidened = true;
}

void TPlayer::SelectClipPath(const TRecord& r) {
  const uint32_t mode = r.U32(8);
  // An unknown mode leaves the clip alone, but the path is used up in any case.
  if (mode >= 1 && mode <= 5) {
    std::vector<TFigure> area;
    for (const TPathFigure& f : fPath) area.push_back(f.Points);
    fState.Clip = emf::CombineClip(fState.Clip, area, fState.Winding, emf::TClipMode(mode), fWidth, fHeight, fWork);
  }
  ClearPath();
  fInPath = false;
}

void TPlayer::PaintPath(bool fill, bool stroke) {
  // Painting ends the path even if no EndPath record came before.
  fInPath = false;
  if (fill) {
    // The points are copied, not moved, because the outline may still need them after the fill.
    std::vector<TFigure> area;
    for (const TPathFigure& f : fPath) area.push_back(f.Points);
    Fill(area, fState.Winding || fPathWidened, fState.Brush);
  }
  if (stroke)
    for (const TPathFigure& f : fPath)
      if (f.Points.size() > 1) Stroke(f.Points, f.Closed);
  ClearPath();
}

// ---- bitmaps ------------------------------------------------------------------------

// Draws the source rectangle (sx, sy, sw, sh) of dib (or the brush alone) onto
// the parallelogram origin + u * ex + v * ey (0 <= u, v < 1), nearest pixel.
void TPlayer::DrawBitmap(TPointD origin, TPointD ex, TPointD ey, const TDib* dib, double sx, double sy, double sw,
                         double sh, uint32_t rop, int alphaFormat, int constantAlpha, int64_t transparent,
                         const TMask& mask) {
  // The determinant of the two edges is needed to turn a pixel back into u and v. At 0 the target
  // has no area; written as a negated comparison, the test rejects NaN too.
  const double det = ex.x * ey.y - ex.y * ey.x;
  if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return;
  const TFigure area{origin, {origin.x + ex.x, origin.y + ex.y}, {origin.x + ex.x + ey.x, origin.y + ex.y + ey.y},
                     {origin.x + ey.x, origin.y + ey.y}};
  const TBrush brush = fState.Brush;
  // Compares the operation's result for S = 0 and S = 1, which lie two bits apart in the index.
  // 0xF0 shifted is 0x3C, the difference 0xCC, and & 0x33 leaves 0: no source needed. For 0xCC the
  // result is 0x33, so a bitmap is required.
  const bool usesSource = ((rop >> 2) ^ rop) & 0x33;
  if (usesSource && dib == nullptr) return;
  emf::ScanFigures(std::span(&area, 1), false, fWidth, fHeight, fWork, [&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) {
      if (!Visible(x, y)) continue;
      const double px = x + 0.5 - origin.x, py = y + 0.5 - origin.y;
      // Solves p = u * ex + v * ey for the pixel's centre. With ex = (10, 0), ey = (0, 20) and p =
      // (5, 5) the determinant is 200, u is 0.5 and v is 0.25.
      const double u = (px * ey.y - py * ey.x) / det, v = (py * ex.x - px * ex.y) / det;
      uint32_t s = 0;
      uint8_t a = 255;
      uint32_t pixelRop = rop;
      if (dib != nullptr) {
        // The clamp takes off rounding errors at the edges. A negative sw walks the source
        // backwards and so mirrors it.
        const int64_t ix = int64_t(std::floor(sx + std::clamp(u, 0.0, 1.0) * sw));
        const int64_t iy = int64_t(std::floor(sy + std::clamp(v, 0.0, 1.0) * sh));
        // Where the source rectangle reaches beyond the bitmap, the destination keeps its pixels.
        if (ix < 0 || iy < 0 || ix >= dib->Width || iy >= dib->Height) continue;
        if (mask.Dib != nullptr) {
          const int64_t mx = int64_t(std::floor(mask.X + double(ix) - sx)), my = int64_t(std::floor(mask.Y + double(iy) - sy));
          // A source pixel that falls outside the mask counts as background, the same as a black
          // one.
          const bool front = mx >= 0 && my >= 0 && mx < mask.Dib->Width && my < mask.Dib->Height && mask.Dib->At(mx, my) != 0;
          if (!front && mask.KeepBack) continue;
          if (!front) pixelRop = mask.BackRop;
        }
        s = dib->At(ix, iy);
        // The bitmap's colour is turned to 0x00BBGGRR first, the order in which the record gives
        // the transparent one.
        if (int64_t((s & 0xFF) << 16 | (s & 0xFF00) | (s >> 16 & 0xFF)) == transparent) continue;
        if (!dib->Alpha.empty() && alphaFormat) a = dib->Alpha[size_t(iy * dib->Width + ix)];
      }
      uint8_t* d = Pixel(x, y);
      const uint8_t sc[3] = {uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16)};  // blue, green, red
      if (constantAlpha >= 0) {
        // Alpha blending: a source with alpha holds premultiplied colours.
        const int ca = constantAlpha;
        // The cover of the source: its own alpha scaled by the constant, or the constant alone.
        // With 128 and no alpha of its own, a source of 200 adds 100, a destination of 100 keeps
        // 49, and the result is 149.
        const int sa = alphaFormat ? a * ca / 255 : ca;
        for (int i = 0; i < 3; ++i) {
          const int src = alphaFormat ? sc[i] * ca / 255 : sc[i] * ca / 255;
          d[i] = uint8_t(std::clamp(src + d[i] * (255 - sa) / 255, 0, 255));
        }
        // Blending ends here, so neither the raster operation nor the brush has any part in it.
        continue;
      }
      bool paint = true;
      const uint32_t pc = BrushColour(brush, x, y, paint);
      const uint8_t pat[3] = {uint8_t(pc >> 16), uint8_t(pc >> 8), uint8_t(pc)};
      for (int i = 0; i < 3; ++i) d[i] = pixelRop == kRopSrcCopy ? sc[i] : Rop3(pixelRop, pat[i], sc[i], d[i]);
    }
  });
}

void TPlayer::Blit(const TRecord& r, bool stretch) {
  const double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
  // The index byte is the third byte of the operation code: 0x00CC0020 gives 0xCC, the source
  // copy.
  const uint32_t rop = r.U32(40) >> 16 & 0xFF;
  const double sx = r.I32(44), sy = r.I32(48);
  // May be null, which is in order for an operation that uses only the brush or the destination;
  // DrawBitmap decides that.
  const std::shared_ptr<const TDib> dib = RecordDib(r, 84);
  const double sw = stretch ? r.I32(100) : w, sh = stretch ? r.I32(104) : h;
  // Three corners are transformed and their differences passed on as edges, so a turned or
  // mirrored transform turns or mirrors the picture as well.
  const TPointD o = Device({x, y}), ex = Device({x + w, y}), ey = Device({x, y + h});
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), sx, sy, sw, sh, rop, 0, -1);
}

// A block transfer through a monochrome mask: the foreground operation where the mask is
// white, the background one (the top byte of the operation code) where it is black.
void TPlayer::MaskBlt(const TRecord& r) {
  const double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
  // The foreground index is in the third byte of the code and the background one in the fourth.
  // Without a mask the foreground operation applies everywhere.
  const uint32_t rop = r.U32(40) >> 16 & 0xFF, backRop = r.U32(40) >> 24 & 0xFF;
  const std::shared_ptr<const TDib> dib = RecordDib(r, 84), mask = RecordDib(r, 112);
  const TPointD o = Device({x, y}), ex = Device({x + w, y}), ey = Device({x, y + h});
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), r.I32(44), r.I32(48), w, h, rop, 0, -1,
             -1, TMask{mask.get(), double(r.I32(100)), double(r.I32(104)), backRop, false});
}

// The source rectangle onto the parallelogram of three points (its top-left, top-right and
// bottom-left corners); where a mask is given and black, the destination stays.
void TPlayer::PlgBlt(const TRecord& r) {
  // The fourth corner is not in the record; it follows as top right plus bottom left minus top
  // left.
  const TPointD o = Device({double(r.I32(24)), double(r.I32(28))});
  const TPointD ex = Device({double(r.I32(32)), double(r.I32(36))}), ey = Device({double(r.I32(40)), double(r.I32(44))});
  const std::shared_ptr<const TDib> dib = RecordDib(r, 96), mask = RecordDib(r, 124);
  if (!dib) return;
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), r.I32(48), r.I32(52), r.I32(56),
             r.I32(60), kRopSrcCopy, 0, -1, -1, TMask{mask.get(), double(r.I32(112)), double(r.I32(116)), 0, true});
}

void TPlayer::TransparentBlt(const TRecord& r) {
  const double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
  const uint32_t transparent = r.U32(40) & 0xFFFFFF;
  const std::shared_ptr<const TDib> dib = RecordDib(r, 84);
  if (!dib) return;
  const TPointD o = Device({x, y}), ex = Device({x + w, y}), ey = Device({x, y + h});
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), r.I32(44), r.I32(48), r.I32(100),
             r.I32(104), kRopSrcCopy, 0, -1, transparent);
}

// Paints the pixels of the figure in the colour (0x00BBGGRR) the function gives for each centre.
void TPlayer::Shaded(const TFigure& area, const std::function<uint32_t(double, double)>& colourAt) {
  emf::ScanFigures(std::span(&area, 1), false, fWidth, fHeight, fWork, [&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) PaintSpan(y, x, x + 1, colourAt(x + 0.5, y + 0.5), fState.Rop2);
  });
}

// Colour ramps over rectangles (across or down) and triangles, between vertices with 16-bit colours.
void TPlayer::GradientFill(const TRecord& r) {
  const uint32_t vertices = r.U32(24), pieces = r.U32(28), mode = r.U32(32);
  constexpr uint64_t kAt = 36, kVertex = 16;
  // A triangle piece has three 32-bit vertex numbers, 12 bytes, and a rectangle two, 8 bytes.
  const uint64_t piecesAt = kAt + uint64_t(vertices) * kVertex, pieceSize = mode == 2 ? 12 : 8;
  if (mode > 2 || !r.Has(kAt, uint64_t(vertices) * kVertex) || !r.Has(piecesAt, uint64_t(pieces) * pieceSize)) return;
  fWork.Points(int64_t(pieces) * 4);
  struct TVertex {
    TPointD At;
    double Rgb[3];
  };
  auto vertex = [&](uint32_t i) {
    // A vertex number past the end takes the last vertex. With no vertices vertices - 1 would
    // wrap, so this must not be called before the test for 0 further down.
    const uint64_t at = kAt + uint64_t(std::min(i, vertices - 1)) * kVertex;
    return TVertex{Device({double(r.I32(at)), double(r.I32(at + 4))}),
                   {double(r.U32(at + 8) & 0xFFFF), double(r.U32(at + 8) >> 16), double(r.U32(at + 12) & 0xFFFF)}};
  };
  auto ref = [](const double rgb[3]) {
    // Brings 16-bit colour values down to bytes: 0xFF00 is 65280, and divided by 256 gives 255.
    auto c = [](double v) { return uint32_t(std::clamp(v / 256.0, 0.0, 255.0)); };
    return c(rgb[0]) | c(rgb[1]) << 8 | c(rgb[2]) << 16;
  };
  if (vertices == 0) return;
  for (uint32_t k = 0; k < pieces; ++k) {
    const uint64_t at = piecesAt + uint64_t(k) * pieceSize;
    if (mode == 2) {
      const TVertex a = vertex(r.U32(at)), b = vertex(r.U32(at + 4)), c = vertex(r.U32(at + 8));
      const double det = (b.At.y - c.At.y) * (a.At.x - c.At.x) + (c.At.x - b.At.x) * (a.At.y - c.At.y);
      // Three points on a line enclose nothing and would divide by zero below.
      if (!(std::abs(det) > 1e-12)) continue;
      Shaded({a.At, b.At, c.At}, [&](double x, double y) {
        // Barycentric weights: wa is 1 at a and 0 along the side from b to c, wb likewise for b,
        // and the three add up to 1. The colour is the mean of the corner colours with these
        // weights.
        const double wa = ((b.At.y - c.At.y) * (x - c.At.x) + (c.At.x - b.At.x) * (y - c.At.y)) / det;
        const double wb = ((c.At.y - a.At.y) * (x - c.At.x) + (a.At.x - c.At.x) * (y - c.At.y)) / det;
        const double wc = 1 - wa - wb;
        double rgb[3];
        for (int i = 0; i < 3; ++i) rgb[i] = wa * a.Rgb[i] + wb * b.Rgb[i] + wc * c.Rgb[i];
        return ref(rgb);
      });
      continue;
    }
    const TVertex a = vertex(r.U32(at)), b = vertex(r.U32(at + 4));
    const TFigure box{a.At, {b.At.x, a.At.y}, b.At, {a.At.x, b.At.y}};
    Shaded(box, [&](double x, double y) {
      const double span = mode == 0 ? b.At.x - a.At.x : b.At.y - a.At.y;
      // Works for reversed corners too: with a span of -100, a pixel 25 to the left of a gives -25
      // / -100 = 0.25. A box without extent takes the first colour.
      const double t = span != 0 ? std::clamp(((mode == 0 ? x - a.At.x : y - a.At.y)) / span, 0.0, 1.0) : 0.0;
      double rgb[3];
      for (int i = 0; i < 3; ++i) rgb[i] = a.Rgb[i] + (b.Rgb[i] - a.Rgb[i]) * t;
      return ref(rgb);
    });
  }
}

void TPlayer::AlphaBlend(const TRecord& r) {
  const double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
  const uint32_t blend = r.U32(40);
  // The constant alpha is the third byte of the blend function and the format the fourth. Its
  // lowest bit, passed on below, says that the source has alpha per pixel.
  const int constant = int(blend >> 16 & 0xFF), format = int(blend >> 24 & 0xFF);
  const double sx = r.I32(44), sy = r.I32(48);
  const std::shared_ptr<const TDib> dib = RecordDib(r, 84);
  if (!dib) return;
  const TPointD o = Device({x, y}), ex = Device({x + w, y}), ey = Device({x, y + h});
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), sx, sy, r.I32(100), r.I32(104),
             kRopSrcCopy, format & 1, constant);
}

// Source rectangles of device-independent bitmaps count rows from the bottom of bottom-up ones.
double SourceTop(const TDib& dib, std::span<const uint8_t> info, double y, double h) {
  // A 12-byte core header has no sign for its height and is always bottom-up. The other headers
  // have a signed height at offset 8, negative for top-down.
  const bool bottomUp = info.size() >= 12 && (Get32(info, 0) == 12 ? true : int32_t(Get32(info, 8)) > 0);
  // TDib keeps the top row first, so the rectangle is turned over: in a bitmap of 100 rows, y = 10
  // and h = 30 give the top row 60.
  return bottomUp ? dib.Height - y - h : y;
}

void TPlayer::StretchDIBits(const TRecord& r) {
  const double x = r.I32(24), y = r.I32(28), sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
  const uint32_t rop = r.U32(68) >> 16 & 0xFF;
  const double w = r.I32(72), h = r.I32(76);
  const std::shared_ptr<const TDib> dib = RecordDib(r, 48);
  const TPointD o = Device({x, y}), ex = Device({x + w, y}), ey = Device({x, y + h});
  // The information block is read again because TDib does not record which way its rows ran.
  const double top = dib ? SourceTop(*dib, r.Bytes(r.U32(48), r.U32(52)), sy, sh) : sy;
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), sx, top, sw, sh, rop, 0, -1);
}

void TPlayer::SetDIBitsToDevice(const TRecord& r) {
  const double x = r.I32(24), y = r.I32(28), sx = r.I32(32), sy = r.I32(36), w = r.I32(40), h = r.I32(44);
  const std::shared_ptr<const TDib> dib = RecordDib(r, 48);
  if (!dib) return;
  const TPointD o = Device({x, y}), ex = Device({x + w, y}), ey = Device({x, y + h});
  // This record has no separate target size, so the same w and h serve as the logical target size
  // and as the source size in pixels.
  const double top = SourceTop(*dib, r.Bytes(r.U32(48), r.U32(52)), sy, h);
  DrawBitmap(o, {ex.x - o.x, ex.y - o.y}, {ey.x - o.x, ey.y - o.y}, dib.get(), sx, top, w, h, kRopSrcCopy, 0, -1);
}

// ---- text ---------------------------------------------------------------------------

// Several text blocks after the record's bounds, graphics mode, scales and their count.
void TPlayer::PolyTextOut(const TRecord& r, bool wide) {
  constexpr uint64_t kFirstBlock = 40;
  const uint32_t count = r.U32(36);
  // The count is not trusted by itself: the loop also ends at the first block that does not fit
  // into the record.
  for (uint64_t i = 0; i < count && r.Has(kFirstBlock + i * kTextBlockSize, kTextBlockSize); ++i) {
    fWork.Spend(1);
    TextOutOrNone(r, wide, kFirstBlock + i * kTextBlockSize);
  }
}

// A text record of its own shape (reference point, count, options, an optional clip
// rectangle, then 8- or 16-bit characters and no advances), drawn as the block of an
// extended text record made from it.
void TPlayer::SmallTextOut(const TRecord& r) {
  constexpr uint32_t kNoRect = 0x100, kSmallChars = 0x200;
  const uint32_t count = std::min<uint32_t>(r.U32(16), 1u << 16), options = r.U32(20);
  const bool small = options & kSmallChars;
  // The clip rectangle takes 16 bytes when present, so the characters start at 36 without it and
  // at 52 with it.
  const uint64_t textAt = (options & kNoRect) ? 36 : 52;
  const std::span<const uint8_t> chars = r.Bytes(textAt, uint64_t(count) * (small ? 1 : 2));
  // Tells characters outside the record, which give an empty span, from a count of 0, which
  // passes.
  if (chars.size() != uint64_t(count) * (small ? 1 : 2)) return;
  std::vector<uint8_t> block(size_t(kExtTextBlock + kTextBlockSize), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(kExtTextBlock, r.U32(8)), put32(kExtTextBlock + 4, r.U32(12));
  // The string offset is the block's size before the characters are appended, 76, so this must
  // come before the insert. The offset of the advances stays 0, which makes TextOut use the font's
  // own.
  put32(kExtTextBlock + 8, count), put32(kExtTextBlock + 12, uint32_t(block.size()));
  // Both flags are taken out because they describe only this record's layout, which the new block
  // does not share.
  put32(kExtTextBlock + 16, options & ~(kNoRect | kSmallChars));
  if (!(options & kNoRect))
    for (uint64_t k = 0; k < 4; ++k) put32(size_t(kExtTextBlock + 20 + 4 * k), r.U32(36 + 4 * k));
  block.insert(block.end(), chars.begin(), chars.end());
  while (block.size() % 4) block.push_back(0);
  // The record points into the local block, so drawing has to be finished before this returns, and
  // it is.
  TextOutOrNone(TRecord{std::span<const uint8_t>(block)}, !small);
}

void TPlayer::TextOut(const TRecord& r, bool wide, uint64_t at) {
  // The text block: reference point, character count, string offset, options, rectangle, advances.
  const TPointD reference{double(r.I32(at)), double(r.I32(at + 4))};
  const uint32_t count = std::min<uint32_t>(r.U32(at + 8), 1u << 16);
  const uint32_t offString = r.U32(at + 12), options = r.U32(at + 16), offDx = r.U32(at + 36);
  constexpr uint32_t kOpaque = 2, kClipped = 4, kGlyphIndex = 0x10, kPdy = 0x2000;
  // Glyph numbers (what a writer that shaped the text itself hands over) are 16 bits each.
  const bool glyphNumbers = options & kGlyphIndex;
  const std::span<const uint8_t> raw = r.Bytes(offString, uint64_t(count) * (wide || glyphNumbers ? 2 : 1));
  // Characters outside the record drop the text. With a count of 0 it goes on, because the opaque
  // rectangle may still have to be painted.
  if (count > 0 && raw.empty()) return;
  std::u32string text;
  std::vector<uint32_t> glyphs;
  if (glyphNumbers) {
    for (size_t i = 0; i + 1 < raw.size(); i += 2) glyphs.push_back(uint32_t(raw[i] | raw[i + 1] << 8));
  } else if (wide) {
    text = platform::ToUtf32(FromUtf16(raw));
  } else {
    // Each byte becomes the code point of the same number; no code page is applied.
    for (uint8_t c : raw) text.push_back(char32_t(c));
  }
  const TXform m = Transform();
  const TFigure box = RectFigure(r.I32(at + 20), r.I32(at + 24), r.I32(at + 28), r.I32(at + 32));
  if ((options & kOpaque) && !fInPath) {
    TBrush bk;
    bk.Colour = fState.BkColour;
    Fill(std::span(&box, 1), false, bk);
  }
  const size_t units = glyphNumbers ? glyphs.size() : text.size();
  // Inside a path text adds no figures and paints nothing, and the current position stays too.
  if (units == 0 || fInPath) return;
  // The font at its size on the canvas.
  const double scaleY = m.ScaleY(), scaleX = m.ScaleX();
  const double height = fState.Font.Height * scaleY;
  platform::TFontDesc font;
  font.Family = fState.Font.Family;
  font.Style = fState.Font.Style;
  font.Height = int32_t(std::clamp(std::round(std::isfinite(height) ? height : 0.0), -double(platform::kMaxFontPixels),
                                   double(platform::kMaxFontPixels)));
  // A size that rounds to 0 becomes one pixel. A font height of 0 asks for the default and takes
  // the 16 units of TFont, scaled: at 0.5 that is -8.
  if (font.Height == 0) font.Height = fState.Font.Height == 0 ? int32_t(std::lround(std::min(-16 * scaleY, -1.0))) : -1;
  // Charged from the length and size of the text before the font layer does any work.
  fWork.Spend(int64_t(units) * std::abs(int64_t(font.Height)) * 4);
  const platform::TTextMetrics metrics = platform::GdiTextMetrics(font);
  // Advances: the record's, on the canvas, or the font's own.
  std::vector<double> advances;
  // With kPdy each entry is a pair of x and y advances, 8 bytes; only the x part is used.
  const uint64_t dxStep = (options & kPdy) ? 8 : 4;
  // The record's advances are used only if there is one for each unit drawn. A surrogate pair
  // makes one character out of two units, so units and count then differ and the font's advances
  // take over.
  const bool ownAdvances = !(offDx != 0 && units == count && r.Has(offDx, uint64_t(count) * dxStep));
  if (!ownAdvances) {
    for (size_t i = 0; i < units; ++i) advances.push_back(r.I32(offDx + i * dxStep) * scaleX);
  } else {
    for (int64_t a : glyphNumbers ? platform::GdiGlyphAdvances(font, glyphs) : platform::GdiCharAdvances(font, text, 0))
      advances.push_back(double(a));
  }
  double total = 0;
  for (double a : advances) total += a;
  if (!std::isfinite(total)) return;
  const bool updateCp = fState.TextAlign & 1;
  const TPointD origin = Device(updateCp ? fState.Current : reference);
  // The canvas length is divided by the scale to move the logical position, backwards for
  // right-aligned text. This comes before the test for text off the canvas, so later text is
  // placed right even if this one is not visible.
  if (updateCp && scaleX > 0) fState.Current.x += ((fState.TextAlign & 6) == 2 ? -total : total) / scaleX;
  // The turn: the font's escapement (tenths of a degree) and a world transform that turns.
  const double turn = (m.m12 != 0 || m.m21 != 0) ? std::atan2(-m.m12, m.m11) : 0.0;
  // std::remainder brings the sum into -pi to pi, so a full turn ends up near 0 and counts as
  // upright.
  const double angle = std::remainder(fState.Font.Escapement * std::numbers::pi / 1800 + turn, 2 * std::numbers::pi);
  const bool turned = std::abs(angle) > 1e-6;
  // The start of the baseline, along the baseline (u) and down from it (v).
  const double c = turned ? std::cos(angle) : 1, sn = turned ? std::sin(angle) : 0;
  // At 90 degrees u is (0, -1), up the screen, and v is (1, 0), to the right. Upright text has u =
  // (1, 0) and v = (0, 1).
  const TPointD u{c, -sn}, v{sn, c};
  double along = 0, down = 0;
  switch (fState.TextAlign & 6) {
    case 2: along = -total; break;
    case 6: along = -total / 2; break;
    default: break;
  }
  // Moves from the reference point to the baseline: 24 means the point is on it, 8 that it is at
  // the bottom of the cell, so go up by the descent, and otherwise it is at the top, so go down by
  // the ascent.
  switch (fState.TextAlign & 24) {
    case 24: break;
    case 8: down = -metrics.Descent; break;
    default: down = metrics.Ascent; break;
  }
  double bx = origin.x + along * u.x + down * v.x, by = origin.y + along * u.y + down * v.y;
  // Upright text starts on a whole pixel, and its background cell is then aligned with the glyphs.
  if (!turned) bx = std::round(bx), by = std::round(by);
  if (fState.BkMode == 2) {
    // The top left of the cell: from the baseline back by the ascent along v, so the background
    // turns with the text.
    const TPointD top{bx - metrics.Ascent * v.x, by - metrics.Ascent * v.y};
    const TFigure cell{top, {top.x + total * u.x, top.y + total * u.y},
                       {top.x + total * u.x + metrics.Height * v.x, top.y + total * u.y + metrics.Height * v.y},
                       {top.x + metrics.Height * v.x, top.y + metrics.Height * v.y}};
    TBrush bk;
    bk.Colour = fState.BkColour;
    Fill(std::span(&cell, 1), false, bk);
  }
  // Where the glyphs may reach: around the baseline's start by the run's length and two cells, on the canvas.
  const double reach = std::abs(total) + 2.0 * (std::abs(double(font.Height)) + metrics.Height);
  // Clamped to the far limit before the cast and to the canvas after it, so the buffer below is
  // never larger than the canvas.
  const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(std::max(bx - reach, -kFar))));
  const int64_t x1 = std::min<int64_t>(fWidth, int64_t(std::ceil(std::min(bx + reach, kFar))));
  const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(std::max(by - reach, -kFar))));
  const int64_t y1 = std::min<int64_t>(fHeight, int64_t(std::ceil(std::min(by + reach, kFar))));
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t w = x1 - x0, h = y1 - y0;
  fWork.Spend(w * h);
  fWork.Hold(w * h * 4);
  // Glyphs go into this buffer first, so that the clip, the clip rectangle and the text colour can
  // be applied pixel by pixel afterwards.
  std::vector<uint32_t> coverage(size_t(w * h), 0);
  const platform::TArgbTarget target{coverage.data(), int32_t(w), int32_t(h), w};
  const int32_t quality = fState.Font.Quality == 3 || fState.Font.Quality == 1 ? platform::kNonAntialiasedQuality
                                                                               : platform::kAntialiasedQuality;
  if (glyphNumbers) {
    // Positions are passed relative to (x0, y0), the buffer's corner on the canvas; the other
    // branches do the same.
    platform::GdiGlyphOut(target, font, bx - double(x0), by - double(y0), glyphs, advances, turned ? angle : 0.0,
                          quality);
  } else if (turned) {
    platform::GdiTextOutTurned(target, font, bx - double(x0), by - double(y0), text, advances, angle, quality);
  } else if (ownAdvances) {
    // Upright text at the font's own advances: the run shaped and ordered as one.
    platform::GdiTextOut(target, font, std::llround(bx) - x0, int64_t(by) - metrics.Ascent - y0, text, 0, quality);
  } else {
    // Upright text keeps the whole-pixel placing of the font layer, each character at its advance.
    double pen = bx;
    // The font layer is given the top of the cell for upright text, not the baseline, hence the
    // ascent is subtracted.
    const int64_t top = int64_t(by) - metrics.Ascent - y0;
    for (size_t i = 0; i < text.size(); ++i) {
      platform::GdiTextOut(target, font, std::llround(pen) - x0, top, std::u32string_view(&text[i], 1), 0, quality);
      // The pen keeps its fraction and is rounded only when a character is placed, so rounding
      // errors do not add up: advances of 2.4 put characters at 0, 2, 5 and 7.
      pen += advances[i];
    }
  }
  fWork.Release(w * h * 4);
  // Without the clip option the limits are as far out as any canvas coordinate, so the test below
  // lets every pixel pass.
  double cl = -kFar, ct = -kFar, cr = kFar, cb = kFar;
  if (options & kClipped) {
    cl = std::min({box[0].x, box[1].x, box[2].x}), cr = std::max({box[0].x, box[1].x, box[2].x});
    ct = std::min({box[0].y, box[1].y, box[2].y}), cb = std::max({box[0].y, box[1].y, box[2].y});
  }
  const uint32_t colour = fState.TextColour;
  const int rgb[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      // The low byte of a buffer pixel is taken as its coverage, from 0 to 255.
      const uint32_t cov = coverage[size_t(y * w + x)] & 0xFF;
      const int32_t px = int32_t(x + x0), py = int32_t(y + y0);
      // The rectangle is tested at the pixel's centre and is half open, so two rectangles side by
      // side never both claim a pixel.
      if (cov == 0 || !Visible(px, py) || px + 0.5 < cl || px + 0.5 >= cr || py + 0.5 < ct || py + 0.5 >= cb) continue;
      uint8_t* d = Pixel(px, py);
      // Mixes by coverage, adding 127 to round to nearest. Black text at coverage 128 on white
      // gives (255 * 127 + 127) / 255 = 127. The entries of rgb are in canvas order, blue first.
      for (int i = 0; i < 3; ++i) d[i] = uint8_t((rgb[i] * int(cov) + d[i] * (255 - int(cov)) + 127) / 255);
    }
}

}  // namespace

bool ReadEmfHeader(std::span<const uint8_t> bytes, TEmfHeader& header) {
  // The size test comes first, as Get32 does not check. The first record must be of type 1 and
  // carry the signature at offset 40. On any failure the caller's header is left untouched.
  if (bytes.size() < kHeaderMinSize || Get32(bytes, 0) != 1 || Get32(bytes, 40) != kSignature) return false;
  const uint32_t size = Get32(bytes, 4);
  if (size < kHeaderMinSize || size > bytes.size()) return false;
  for (int i = 0; i < 4; ++i) {
    header.Bounds[i] = int32_t(Get32(bytes, 8 + 4 * size_t(i)));
    header.Frame[i] = int32_t(Get32(bytes, 24 + 4 * size_t(i)));
  }
  // Only the low 16 bits are the number of handles; the rest of the field is dropped.
  header.Handles = Get32(bytes, 56) & 0xFFFF;
  header.DeviceCx = int32_t(Get32(bytes, 72)), header.DeviceCy = int32_t(Get32(bytes, 76));
  header.MillimetresCx = int32_t(Get32(bytes, 80)), header.MillimetresCy = int32_t(Get32(bytes, 84));
  return true;
}

TEmfSize EmfOwnSize(const TEmfHeader& h) {
  // Widened to 64 bits first, because the difference of two 32-bit numbers may not fit into 32. A
  // frame of 2540 units gives (2540 * 96 + 1270) / 2540 = 96 pixels.
  const int64_t fw = int64_t(h.Frame[2]) - h.Frame[0], fh = int64_t(h.Frame[3]) - h.Frame[1];
  if (fw > 0 && fh > 0) {
    // 0.01 mm at 96 pixels per inch, rounded.
    return {(fw * 96 + 1270) / 2540, (fh * 96 + 1270) / 2540};
  }
  // The fallback when the frame is empty or reversed. The bounds include both end pixels, so 0 to
  // 99 is 100 pixels.
  const int64_t bw = int64_t(h.Bounds[2]) - h.Bounds[0] + 1, bh = int64_t(h.Bounds[3]) - h.Bounds[1] + 1;
  if (bw > 0 && bh > 0) return {bw, bh};
  return {};
}

std::vector<uint8_t> PlayEmf(std::span<const uint8_t> bytes, const TEmfHeader& header, int32_t width, int32_t height,
                             uint32_t background) {
  // Must come before the player is built, since its constructor allocates the canvas. A damaged
  // record or a spent budget raises EAbort from Play as well, and then no partly drawn picture is
  // returned.
  if (!raster::PxWithinDecodeLimits(width, height)) throw EAbort("The metafile is too large to draw");
  TPlayer player(header, width, height, background);
  player.Play(bytes);
  return player.TakePixels();
}

}  // namespace imageio
