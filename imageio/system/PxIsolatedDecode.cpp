// The answer of a decode run apart is one block: a head (abort flag, message), the record fields
// that changed (by their row in the field table), then the raster and its alpha plane row by row.
// The parent reads it back through bounds-checked reads and checks every size against the limits.
#include "imageio/system/PxIsolatedDecode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/params/ImageParamsField.h"
#include "imageio/system/PxStreamBytes.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using platform::TIsolatedOutput;
using raster::EAbort;

// The parent reads this mark before any other field. An empty or short answer yields 0 there,
// which does not match, so it is refused as garbled.
constexpr uint32_t kAnswerMark = 0x41445754;  // "TWDA"

// Both reasons belong to one thread, so decodes on different threads do not overwrite each other.
// Fail replaces a kept failure, while KeepDecodeFailure and KeepDecodeWarning let the first one
// stand.
thread_local std::string tDecodeFailure;
thread_local std::string tDecodeWarning;

// ---- writing (the child) ------------------------------------------------------------------

void PutValue(TPxAnswerWriter& w, const TParamValue& v) {
  // The variant index goes first as a type byte, and GetValue switches on the same numbers.
  // Reordering or adding alternatives of TParamValue therefore needs a matching change to its
  // cases.
  w.Put(uint8_t(v.index()));
  std::visit(
      [&w](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Texts carry their own length because the reader cannot infer it, and colours go channel
        // by channel in the order r, g, b that GetValue reads back.
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>) w.PutText(x);
        else if constexpr (std::is_same_v<T, raster::TRGB>) w.Put(x.r), w.Put(x.g), w.Put(x.b);
        else if constexpr (std::is_same_v<T, TPxDateTime>) w.Put(x.Value);
        else w.Put(x);
      },
      v);
}

// Takes one value per table row, alias rows included, so that position i in the result is row i of
// the field table. PutChangedFields relies on that match.
std::vector<TParamValue> FieldValues(const TImageParams& Params) {
  std::vector<TParamValue> values;
  for (const TImageParamsField& f : ImageParamsFields()) values.push_back(f.GetValue(Params));
  return values;
}

void PutChangedFields(TPxAnswerWriter& w, const std::vector<TParamValue>& Before, const TImageParams& Params) {
  const std::vector<TImageParamsField>& fields = ImageParamsFields();
  std::vector<uint32_t> changed;
  // Alias rows are left out here, and ReadFields refuses an answer that names one, so the two
  // tests must stay in step.
  for (uint32_t i = 0; i < fields.size(); ++i)
    if (!fields[i].Has(pfAlias) && !(fields[i].GetValue(Params) == Before[i])) changed.push_back(i);
  // The count has to come before the pairs, which is why the changed rows are collected first and
  // written in a second loop.
  w.Put(uint32_t(changed.size()));
  for (uint32_t i : changed) {
    w.Put(i);
    PutValue(w, fields[i].GetValue(Params));
  }
}

// A plane's rows when they lie evenly one after another in its memory: the lowest row and
// whether the top row is the last (Lowest nullptr when they do not, or when the rows are views
// of a file that last only until the next row is asked for).
struct TRowRun {
  uint8_t* Lowest = nullptr;
  bool BottomUp = false;
};

// Compares each row's address with the one an even step would give, walking from the top row. With
// three rows of 8 bytes and the top at address 100, rows at 92 and 84 make a bottom-up run whose
// lowest row is 84. A single row counts as top-down.
TRowRun ContiguousRows(raster::TPxBitmap& Plane) {
  const int32_t h = Plane.Height();
  const ptrdiff_t rowLen = Plane.RowLen();
  if (h <= 0 || rowLen <= 0 || Plane.Location() != raster::pxMemory) return {};
  uint8_t* top = Plane.GetScanline(0);
  uint8_t* bottom = Plane.GetScanline(h - 1);
  const bool bottomUp = bottom < top;
  const ptrdiff_t step = bottomUp ? -rowLen : rowLen;
  for (int32_t y = 1; y < h; ++y)
    if (Plane.GetScanline(y) != top + y * step) return {};
  return {bottomUp ? bottom : top, bottomUp};
}

// Where the plane's rows lie in the shared blocks the parent reads: the offset of the lowest
// row and whether the top row is the last; offset -1 when they do not lie there (the rows then
// follow in the answer).
std::pair<int64_t, bool> SharedRows(raster::TPxBitmap& Plane) {
  const TRowRun run = ContiguousRows(Plane);
  if (run.Lowest == nullptr) return {-1, false};
  const size_t bytes = size_t(Plane.Height()) * size_t(Plane.RowLen());
  return {platform::IsolatedChildBlockOffset(run.Lowest, bytes), run.BottomUp};
}

// Writes the plane in exactly the order ReadPlane takes it: format, sides, row length, palette,
// full flag, shared offset, direction, then rows if needed. A change to one function needs the
// same change in the other.
bool PutPlane(TPxAnswerWriter& w, raster::TPxBitmap& Plane) {
  w.Put(uint8_t(Plane.PixelFormat()));
  w.Put(Plane.Width()), w.Put(Plane.Height()), w.Put(Plane.RowLen());
  w.Put(Plane.PaletteLength());
  for (int32_t i = 0; i < Plane.PaletteLength(); ++i) {
    const raster::TRGB c = Plane.GetPaletteEntry(i);
    w.Put(c.r), w.Put(c.g), w.Put(c.b);
  }
  w.Put(uint8_t(Plane.Full()));
  const auto [shared, bottomUp] = SharedRows(Plane);
  w.Put(shared), w.Put(uint8_t(bottomUp));
  bool ok = true;
  // An offset of 0 or more means the parent copies the rows out of the shared blocks, so the loop
  // body never runs. Otherwise the rows follow from the top down, and the first failed write ends
  // the loop.
  for (int32_t y = 0; y < Plane.Height() && ok && shared < 0; ++y)
    ok = w.PutBlock(Plane.GetScanline(y), size_t(Plane.RowLen()));
  Plane.ReleaseScanline();
  return ok;
}

// ---- reading (the parent) -----------------------------------------------------------------
std::optional<TParamValue> GetValue(TPxAnswerReader& r, size_t Kind) {
  switch (r.Get<uint8_t>()) {
    case 0: return Kind == 0 ? std::optional<TParamValue>(r.Get<int64_t>()) : std::nullopt;
    // The byte is compared with 0 instead of being copied into a bool, since a bool holding a bit
    // pattern other than 0 or 1 is undefined behaviour.
    case 1: return Kind == 1 ? std::optional<TParamValue>(r.Get<uint8_t>() != 0) : std::nullopt;
    case 2: return Kind == 2 ? std::optional<TParamValue>(r.Get<double>()) : std::nullopt;
    case 3: return Kind == 3 ? std::optional<TParamValue>(r.GetText<std::string>()) : std::nullopt;
    case 4: return Kind == 4 ? std::optional<TParamValue>(r.GetText<std::u16string>()) : std::nullopt;
    case 5: {
      raster::TRGB c;
      c.r = r.Get<uint8_t>(), c.g = r.Get<uint8_t>(), c.b = r.Get<uint8_t>();
      return Kind == 5 ? std::optional<TParamValue>(c) : std::nullopt;
    }
    case 6: return Kind == 6 ? std::optional<TParamValue>(TPxDateTime{r.Get<double>()}) : std::nullopt;
    default: return std::nullopt;
  }
}

// The changed fields; false for an answer that does not fit the table.
bool ReadFields(TPxAnswerReader& r, std::vector<std::pair<uint32_t, TParamValue>>& Fields) {
  const std::vector<TImageParamsField>& table = ImageParamsFields();
  const uint32_t count = r.Get<uint32_t>();
  // The writer names a row at most once, so a count above the table size cannot be genuine. The
  // test also bounds how far Fields can grow.
  if (count > table.size()) return false;
  for (uint32_t n = 0; n < count && r.Ok(); ++n) {
    const uint32_t i = r.Get<uint32_t>();
    if (i >= table.size() || table[i].Has(pfAlias)) return false;
    std::optional<TParamValue> v = GetValue(r, table[i].Default.index());
    if (!v) return false;
    Fields.emplace_back(i, std::move(*v));
  }
  // The loop also ends when the reader runs dry, and the last value may then be made of zeros, so
  // success is decided only here.
  return r.Ok();
}

// Through the setters first (linked fields and the present-tag list follow), then stored
// alone, so every field ends as the child left it.
void ApplyFields(const std::vector<std::pair<uint32_t, TParamValue>>& Fields, TImageParams& Params) {
  const std::vector<TImageParamsField>& table = ImageParamsFields();
  for (const auto& [i, v] : Fields) table[i].SetValue(Params, v);
  // This pass waits until every setter has run, because the setter of a later row may alter a
  // linked field that came earlier.
  for (const auto& [i, v] : Fields) table[i].StoreValue(Params, v);
}

// Reads one plane into Plane (allocated here); false for sizes outside the limits or an
// answer that is too short.
bool ReadPlane(TPxAnswerReader& r, const platform::TIsolatedResult& Result, raster::TPxBitmap& Plane, bool Alpha) {
  const auto format = raster::TPxPixelFormat(r.Get<uint8_t>());
  // Each declarator is a full expression of its own, so the three reads happen from left to right.
  // As arguments of one call their order would not be guaranteed.
  const int32_t w = r.Get<int32_t>(), h = r.Get<int32_t>(), rowLen = r.Get<int32_t>();
  const int32_t palette = r.Get<int32_t>();
  // These tests come before anything is allocated from the answer's numbers: the palette count
  // sizes a vector, and the sides size the raster.
  if (!r.Ok() || format == raster::pxnull || format > raster::px32RGB || palette < 0 || palette > 256 ||
      !raster::PxWithinDecodeLimits(w, h))
    return false;
  std::vector<raster::TRGB> colours(static_cast<size_t>(palette));
  for (raster::TRGB& c : colours) c.r = r.Get<uint8_t>(), c.g = r.Get<uint8_t>(), c.b = r.Get<uint8_t>();
  const bool full = r.Get<uint8_t>() != 0;
  const int64_t shared = r.Get<int64_t>();
  const bool bottomUp = r.Get<uint8_t>() != 0;
  if (!r.Ok()) return false;
  // Rows in the shared blocks must lie wholly within them.
  const uint64_t bytes = uint64_t(std::max(h, 0)) * uint64_t(std::max(rowLen, 0));
  const uint64_t blocks = uint64_t(Result.BlocksSize());
  // The length is compared with what remains after the offset, so no sum can overflow. With 1000
  // bytes of blocks and an offset of 900, a plane of 200 bytes fails because only 100 remain.
  if (shared >= 0 && (uint64_t(shared) > blocks || bytes > blocks - uint64_t(shared))) return false;
  // Only the main raster is allocated here. The alpha plane is used as handed over, and the next
  // test demands that its shape agrees with the answer.
  if (!Alpha && !Plane.Allocate(w, h, format)) return false;
  // The row length must match as well, because the copies below use the answer's row length for
  // writing into this plane's rows.
  if (Plane.Width() != w || Plane.Height() != h || Plane.RowLen() != rowLen || Plane.PixelFormat() != format)
    return false;
  for (int32_t i = 0; i < palette && i < Plane.PaletteLength(); ++i) Plane.SetPaletteEntry(i, colours[size_t(i)]);
  bool ok = true;
  const TRowRun mine = shared >= 0 ? ContiguousRows(Plane) : TRowRun{};
  // One copy serves the whole plane only if its rows are contiguous and run in the same direction
  // as the child's. In the other cases each row is fetched separately.
  if (mine.Lowest != nullptr && mine.BottomUp == bottomUp) {
    ok = Result.ReadBlocks(shared, mine.Lowest, size_t(bytes));
  } else {
    for (int32_t y = 0; y < h && ok; ++y) {
      uint8_t* into = Plane.GetScanline(y);
      if (shared >= 0) {
        // The offset names the lowest row, so the row index is mirrored for a bottom-up plane.
        // With h 10, the top row y 0 is found 9 row lengths after the offset.
        ok = Result.ReadBlocks(shared + int64_t(bottomUp ? h - 1 - y : y) * rowLen, into, size_t(rowLen));
      } else {
        const uint8_t* row = r.Take(size_t(rowLen));
        ok = row != nullptr;
        if (ok) std::memcpy(into, row, size_t(rowLen));
      }
    }
  }
  Plane.ReleaseScanline();
  Plane.SetFull(full);
  return ok;
}

// ---- the child's work ---------------------------------------------------------------------

bool AnswerDecode(TIsolatedOutput& Out, std::span<const uint8_t> Bytes, raster::TPxBitmap* Bitmap,
                  TImageParams& Params, codecs::TProgressRec& Progress, bool WantBitmap, const TPxDecodeWork& Decode) {
  // The snapshot must be taken before Decode runs, since the fields to send are found by comparing
  // against it.
  const std::vector<TParamValue> before = FieldValues(Params);
  std::string message;
  bool raised = false;
  try {
    raster::TPxMemStream stream(Bytes);
    Decode(stream, Bitmap, Params, Progress);
  } catch (const EAbort& e) {
    raised = true;
    message = e.what();
  }
  TPxAnswerWriter w(Out);
  w.Put(kAnswerMark);
  w.Put(uint8_t(Progress.IsAborting())), w.Put(uint8_t(raised));
  w.PutText(message);
  // Changed fields are sent even after an abort or a raised exception, and the parent applies them
  // before it acts on either flag.
  PutChangedFields(w, before, Params);
  const bool planes = WantBitmap && Bitmap != nullptr && !raised && !Progress.IsAborting() && !Bitmap->IsEmpty();
  w.Put(uint8_t(planes));
  if (!planes) return w.Flush();
  if (!PutPlane(w, *Bitmap)) return false;
  w.Put(uint8_t(Bitmap->HasAlphaChannel()));
  if (Bitmap->HasAlphaChannel() && !PutPlane(w, *Bitmap->AlphaChannel())) return false;
  return w.Flush();
}

// The reason is kept without the prefix, which only the exception carries, so UnableToDecodeText
// can add its own wording with the file name.
[[noreturn]] void Fail(std::string Why) {
  tDecodeFailure = Why;
  throw EAbort("Unable to decode: " + Why);
}

}  // namespace

platform::TIsolatedResult RunDecoderApart(std::string_view DecoderName, const platform::TIsolatedWork& Work,
                                          const codecs::TProgressRec* Progress,
                                          const platform::TIsolationLimits& Limits) {
  std::function<bool()> cancelled;
  if (Progress != nullptr) cancelled = [Progress] { return Progress->IsAborting(); };
  platform::TIsolatedResult result = platform::RunIsolated(Work, Limits, cancelled);
  // A cancelled run raises the default EAbort and keeps no reason, unlike the failures that go
  // through Fail.
  if (result.End == platform::TIsolatedEnd::ieCancelled) throw EAbort();
  if (result.End != platform::TIsolatedEnd::ieAnswered)
    Fail(platform::IsolatedFailureText(result, DecoderName, Limits));
  return result;
}


void DecodeApart(std::string_view DecoderName, raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                 TImageParams& Params, codecs::TProgressRec& Progress, bool WantBitmap, const TPxDecodeWork& Decode) {
  if (!platform::DecoderIsolation()) return Decode(Stream, Bitmap, Params, Progress);
  const std::optional<TPxStreamRest> bytes = TPxStreamRest::Read(Stream);
  // Bytes that cannot be read set the abort flag and no child is started.
  if (!bytes) return Progress.Abort();
  const platform::TIsolatedResult result = RunDecoderApart(
      DecoderName,
      [&](TIsolatedOutput& Out) {
        return AnswerDecode(Out, bytes->Bytes(), Bitmap, Params, Progress, WantBitmap, Decode);
      },
      &Progress);
  const std::string garbled = "the " + std::string(DecoderName) + " decoder gave an answer that cannot be read";
  TPxAnswerReader r(result.Output());
  if (r.Get<uint32_t>() != kAnswerMark) Fail(garbled);
  const bool aborted = r.Get<uint8_t>() != 0;
  const bool raised = r.Get<uint8_t>() != 0;
  const std::string message = r.GetText<std::string>();
  std::vector<std::pair<uint32_t, TParamValue>> fields;
  // The field list is read whole before any of it is applied, so a garbled list leaves Params as
  // it was.
  if (!r.Ok() || !ReadFields(r, fields)) Fail(garbled);
  ApplyFields(fields, Params);
  if (raised) throw EAbort(message);
  if (aborted) return Progress.Abort();
  // A missing byte also reads as 0, so Ok() tells a cut answer from one without planes. AtEnd()
  // then refuses anything left over.
  if (r.Get<uint8_t>() == 0) return r.Ok() && r.AtEnd() ? void() : Fail(garbled);
  bool ok = Bitmap != nullptr && ReadPlane(r, result, *Bitmap, false);
  if (ok && r.Get<uint8_t>() != 0) ok = ReadPlane(r, result, *Bitmap->AlphaChannel(), true);
  else if (ok) Bitmap->RemoveAlphaPlane();
  if (!ok || !r.Ok() || !r.AtEnd()) {
    // The raster may be partly filled by now, so it is freed before the exception leaves.
    if (Bitmap != nullptr) Bitmap->FreeImage(true);
    Fail(garbled);
  }
}

bool ProbeApart(std::string_view DecoderName, raster::TPxStream& Stream,
                const std::function<bool(raster::TPxStream&)>& Probe, const platform::TIsolationLimits& Limits) {
  if (!platform::DecoderIsolation()) return Probe(Stream);
  const int64_t start = Stream.Position();
  const std::optional<TPxStreamRest> bytes = TPxStreamRest::Read(Stream);
  // The position is put back before the child runs, so it also holds when RunDecoderApart raises.
  Stream.SetPosition(start);
  if (!bytes) return false;
  const platform::TIsolatedResult result = RunDecoderApart(DecoderName, [&](TIsolatedOutput& Out) {
    raster::TPxMemStream stream(bytes->Bytes());
    const uint8_t found = Probe(stream) ? 1 : 0;
    return Out.Write(&found, 1);
  }, nullptr, Limits);
  // Only an answer of exactly one byte with the value 1 counts as recognised.
  return result.Output().size() == 1 && result.Output()[0] == 1;
}

void TPxAnswerWriter::PutText(std::string_view Text) {
  Put(uint32_t(Text.size()));
  fHead.insert(fHead.end(), Text.begin(), Text.end());
}

void TPxAnswerWriter::PutText(std::u16string_view Text) {
  Put(uint32_t(Text.size()));
  // The length counts 16-bit units, not bytes: two characters of one unit each take 4 + 2 * 2 = 8
  // bytes.
  for (char16_t c : Text) Put(uint16_t(c));
}

// What is buffered goes out first, so that the block lands after the values put before it.
bool TPxAnswerWriter::PutBlock(const uint8_t* Data, size_t Size) { return Flush() && fOut.Write(Data, Size); }

bool TPxAnswerWriter::Flush() {
  const bool ok = fOut.Write(fHead);
  fHead.clear();
  return ok;
}

const uint8_t* TPxAnswerReader::Take(size_t Size) {
  // fAt never passes the data size, so the subtraction cannot wrap. With 10 bytes and fAt at 8,
  // asking for 4 fails since 2 remain, and every later read fails too.
  if (!fOk || Size > fData.size() - fAt) {
    fOk = false;
    return nullptr;
  }
  const uint8_t* p = fData.data() + fAt;
  fAt += Size;
  return p;
}

std::string TakeDecodeFailure() { return std::exchange(tDecodeFailure, {}); }

void KeepDecodeFailure(std::string_view Why) {
  if (tDecodeFailure.empty() && !Why.empty() && Why != EAbort().what()) tDecodeFailure = Why;
}

std::string UnableToDecodeText(std::string_view FileName, std::string_view Why) {
  return "Unable to decode \"" + std::string(FileName) + "\": " + std::string(Why);
}

std::string NoFirstRowText(std::string_view Format) {
  return "the " + std::string(Format) + " data ends before its first row: it holds no picture";
}

std::string RowsHeldText(std::string_view Format, int64_t Rows, int64_t Height) {
  return "the " + std::string(Format) + " data holds " + std::to_string(Rows) + " of its " + std::to_string(Height) +
         " rows";
}

void KeepDecodeWarning(std::string_view Why) {
  if (tDecodeWarning.empty()) tDecodeWarning = Why;
}

std::string TakeDecodeWarning() { return std::exchange(tDecodeWarning, {}); }

TDecodeReasonsAside::~TDecodeReasonsAside() {
  // Whatever was kept in the meantime is overwritten, even when the reason set aside was empty.
  tDecodeFailure = std::move(fFailure);
  tDecodeWarning = std::move(fWarning);
}

}  // namespace imageio
