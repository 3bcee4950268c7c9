// The system's installed image decoders, reached through gdk-pixbuf: every frame of an image
// decoded from memory into 8-bit RGB rows (with alpha when the loader gives it), with the
// options its loader reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace imageio {

class TPxAnswerWriter;

// True when gdk-pixbuf was built in and offers at least one loader; asked of
// the library once per process.
bool PxPixbufAvailable();

// One frame as the loader composed it: the whole picture at that moment of an animation.
struct TPxPixbufFrame {
  int32_t Width = 0, Height = 0;
  int32_t Channels = 0;  // 3 (red, green, blue) or 4 (with alpha last)
  int32_t DelayMs = -1;  // how long the frame shows; -1: for good
  std::vector<uint8_t> Pixels;  // Height rows from the top, Width x Channels bytes each
  const uint8_t* Row(int32_t Y) const { return Pixels.data() + int64_t(Y) * Width * Channels; }
};

// One decoded image with all its frames.
class TPxPixbufImage {
 public:
  TPxPixbufImage(const TPxPixbufImage&) = delete;
  TPxPixbufImage& operator=(const TPxPixbufImage&) = delete;

  // Decodes the bytes with whichever installed loader recognises them. Null,
  // with Error set, when none does, when the loader reports any error (a
  // truncated image included) or when the image lies beyond the decode
  // limits: the size is checked as soon as the loader knows it, before it
  // allocates the pixels; an animation is walked frame by frame, stepping by
  // each frame's delay, with each frame's size, the count of frames and the
  // pixels of all frames together checked before the frame is composed. The
  // loaders run apart (PxIsolatedDecode.h): one that crashes or hangs gives
  // null with the reason in Error.
  static std::unique_ptr<TPxPixbufImage> Decode(std::span<const uint8_t> Data, std::string& Error);

  // At least 1.
  int32_t FrameCount() const { return int32_t(fFrames.size()); }
  // Index 0 .. FrameCount() - 1.
  const TPxPixbufFrame& Frame(int32_t Index) const { return fFrames[size_t(Index)]; }
  // The first frame's.
  int32_t Width() const { return fFrames.front().Width; }
  int32_t Height() const { return fFrames.front().Height; }
  int32_t Channels() const { return fFrames.front().Channels; }
  const uint8_t* Row(int32_t Y) const { return fFrames.front().Row(Y); }
  // The value the loader attached under a name ("x-dpi", "orientation",
  // "icc-profile", ...), "" when absent.
  std::string Option(const std::string& Name) const;
  // Every option the loader attached, sorted by name.
  const std::vector<std::pair<std::string, std::string>>& Options() const { return fOptions; }
  // The loader's format name ("png", "tiff", ...).
  const std::string& FormatName() const { return fFormatName; }

  // The image as the child sends it back, and the parent's reading of that: null, with
  // Error set, for an answer that does not read back whole (every count and size in it
  // checked against the decode limits before anything is allocated).
  bool WriteAnswer(TPxAnswerWriter& Writer) const;
  static std::unique_ptr<TPxPixbufImage> ReadAnswer(std::span<const uint8_t> Answer, std::string& Error);

 private:
  TPxPixbufImage() = default;
  static std::unique_ptr<TPxPixbufImage> DecodeHere(std::span<const uint8_t> Data, std::string& Error);
  static std::unique_ptr<TPxPixbufImage> DecodeApart(std::span<const uint8_t> Data, std::string& Error);
  static std::unique_ptr<TPxPixbufImage> DecodeXpm(const std::vector<std::string_view>& Strings, std::string& Error);
  std::vector<TPxPixbufFrame> fFrames;
  std::vector<std::pair<std::string, std::string>> fOptions;
  std::string fFormatName;
};

// True when a frame of this size and channel count may be held (the decode limits), and
// Total, the pixels of the frames held before it, may grow by its own.
bool PxPixbufFrameFits(int64_t Width, int64_t Height, int64_t Channels, int64_t Total);

// The strings of an XPM image ("/* XPM */" first): the quoted texts after the array's opening
// brace up to its closing one, comments skipped; nullopt for data that is no XPM.
std::optional<std::vector<std::string_view>> PxXpmStrings(std::span<const uint8_t> Data);

// Why an XPM image of these strings is refused before the library allocates its picture: the
// width and height its first string declares lie beyond the decode limits, or its rows hold
// fewer characters than that size needs. "" when neither (the library then judges the rest).
std::string PxXpmSizeRefusal(const std::vector<std::string_view>& Strings);

}  // namespace imageio
