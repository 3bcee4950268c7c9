// Decoders of third-party libraries (camera raw, metafile drawing, the system decoders,
// plug-ins) run apart: the raster, its alpha plane and the record's facts come back from a child.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "platform/IsolatedRun.h"
#include "raster/core/PxStream.h"

namespace imageio {

class TImageParams;

// An answer written piece by piece in the child: values in the machine's own layout (parent
// and child are one program), texts with their length first, large blocks unbuffered.
class TPxAnswerWriter {
 public:
  explicit TPxAnswerWriter(platform::TIsolatedOutput& Out) : fOut(Out) {}
  template <class T>
  void Put(T Value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t at = fHead.size();
    fHead.resize(at + sizeof Value);
    std::memcpy(fHead.data() + at, &Value, sizeof Value);
  }
  void PutText(std::string_view Text);
  void PutText(std::u16string_view Text);
  bool PutBlock(const uint8_t* Data, size_t Size);
  // Writes what is buffered; false when the answer could not be written.
  bool Flush();

 private:
  platform::TIsolatedOutput& fOut;
  std::vector<uint8_t> fHead;
};

// The parent's reading of such an answer: every read bounds-checked; past the end, reads
// give zeros and Ok() turns false for good.
class TPxAnswerReader {
 public:
  static constexpr uint32_t kMaxText = 1u << 20;
  explicit TPxAnswerReader(std::span<const uint8_t> Data) : fData(Data) {}
  bool Ok() const { return fOk; }
  bool AtEnd() const { return fAt == fData.size(); }
  // The next Size bytes, or nullptr.
  const uint8_t* Take(size_t Size);
  template <class T>
  T Get() {
    T v{};
    if (const uint8_t* p = Take(sizeof v)) std::memcpy(&v, p, sizeof v);
    return v;
  }
  template <class S>
  S GetText() {
    using TUnit = std::conditional_t<sizeof(typename S::value_type) == 1, uint8_t, uint16_t>;
    const uint32_t n = Get<uint32_t>();
    if (n > kMaxText) fOk = false;
    S text;
    for (uint32_t i = 0; i < n && fOk; ++i) text.push_back(typename S::value_type(Get<TUnit>()));
    return text;
  }

 private:
  std::span<const uint8_t> fData;
  size_t fAt = 0;
  bool fOk = true;
};

// Runs Work in a child (platform::RunIsolated) and answers its result when the child answered.
// A child that crashed, hung or refused raises raster::EAbort("Unable to decode: " + why), the
// why ("the camera-raw decoder crashed (signal 6)") also kept for TakeDecodeFailure. A set abort
// flag of Progress kills the child and raises raster::EAbort().
platform::TIsolatedResult RunDecoderApart(std::string_view DecoderName, const platform::TIsolatedWork& Work,
                                          const codecs::TProgressRec* Progress = nullptr,
                                          const platform::TIsolationLimits& Limits = {});

// One decode by a library we cannot fix: Decode reads a memory stream over the bytes from the
// stream's position and fills the bitmap and the record it is handed. With decoder isolation
// off it runs here on Stream itself. Otherwise it runs in a child on copies, and back come the
// abort flag, the record fields it changed, and with WantBitmap the raster with its palette and
// alpha plane; an raster::EAbort it raised is raised again with its message. An answer that
// does not read back counts as a refusal. Apart, the stream ends at its end.
using TPxDecodeWork = std::function<void(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                                         TImageParams& Params, codecs::TProgressRec& Progress)>;
void DecodeApart(std::string_view DecoderName, raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                 TImageParams& Params, codecs::TProgressRec& Progress, bool WantBitmap, const TPxDecodeWork& Decode);

// A content test by such a library, apart as above; the stream's position is kept. A probe
// whose child crashes or hangs raises (the file is hostile, not merely of another type).
bool ProbeApart(std::string_view DecoderName, raster::TPxStream& Stream,
                const std::function<bool(raster::TPxStream&)>& Probe, const platform::TIsolationLimits& Limits = {});

// The reason the last decode on this thread failed, apart or by the message a reader raised
// ("" when none), cleared by reading: callers that log one line per failed file add it to
// their message.
std::string TakeDecodeFailure();

// Keeps Why as the reason the current decode on this thread failed, unless a reason is kept
// already (a decoder run apart keeps its own before it raises). The default message of
// raster::EAbort says nothing and is not kept.
void KeepDecodeFailure(std::string_view Why);

// The line for a file whose decoder failed apart: Unable to decode "FILE": WHY.
std::string UnableToDecodeText(std::string_view FileName, std::string_view Why);

// The reasons every reader gives for data that ends early: "the BMP data ends before its first
// row: it holds no picture" (refused), "the BMP data holds 3 of its 10 rows" (kept).
std::string NoFirstRowText(std::string_view Format);
std::string RowsHeldText(std::string_view Format, int64_t Rows, int64_t Height);

// What a reader that kept a picture says of it ("the BMP data holds 3 of its 10 rows"): kept
// for the current decode on this thread until taken; the first one kept stands. Callers clear it
// before they decode and log it beside a picture that decoded.
void KeepDecodeWarning(std::string_view Why);
std::string TakeDecodeWarning();

// While it lives, what decodes on this thread keep as their failure or warning is set aside:
// a read of metadata inside a file (its Exif block) leaves the file's own reason as it was.
class TDecodeReasonsAside {
 public:
  TDecodeReasonsAside() : fFailure(TakeDecodeFailure()), fWarning(TakeDecodeWarning()) {}
  ~TDecodeReasonsAside();
  TDecodeReasonsAside(const TDecodeReasonsAside&) = delete;
  TDecodeReasonsAside& operator=(const TDecodeReasonsAside&) = delete;

 private:
  std::string fFailure, fWarning;
};

}  // namespace imageio
