// The system's installed image decoders, reached through gdk-pixbuf: one whole
// image decoded from memory into 8-bit RGB rows, with the options its loader reports.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace imageio {

// True when gdk-pixbuf was built in and offers at least one loader; asked of
// the library once per process.
bool PxPixbufAvailable();

// One decoded image, kept by gdk-pixbuf until this object goes.
class TPxPixbufImage {
 public:
  ~TPxPixbufImage();
  TPxPixbufImage(const TPxPixbufImage&) = delete;
  TPxPixbufImage& operator=(const TPxPixbufImage&) = delete;

  // Decodes the bytes with whichever installed loader recognises them. Null,
  // with Error set, when none does, when the loader reports any error (a
  // truncated image included) or when the image lies beyond the decode
  // limits; the size is checked as soon as the loader knows it, before it
  // allocates the pixels. The loaders run apart (PxIsolatedDecode.h): one that
  // crashes or hangs gives null with the reason in Error.
  static std::unique_ptr<TPxPixbufImage> Decode(std::span<const uint8_t> Data, std::string& Error);

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // 3 (red, green, blue) or 4 (with alpha last).
  int32_t Channels() const { return fChannels; }
  // Row Y from the top, Width() x Channels() bytes.
  const uint8_t* Row(int32_t Y) const;
  // The value the loader attached under a name ("x-dpi", "orientation",
  // "icc-profile", ...), "" when absent.
  std::string Option(const std::string& Name) const;
  // Every option the loader attached, sorted by name.
  std::vector<std::pair<std::string, std::string>> Options() const;
  // The loader's format name ("png", "tiff", ...).
  const std::string& FormatName() const { return fFormatName; }

 private:
  TPxPixbufImage() = default;
  static std::unique_ptr<TPxPixbufImage> DecodeHere(std::span<const uint8_t> Data, std::string& Error);
  static std::unique_ptr<TPxPixbufImage> DecodeApart(std::span<const uint8_t> Data, std::string& Error);
  void* fPixbuf = nullptr;  // GdkPixbuf, one reference held; null for an image decoded apart
  std::vector<uint8_t> fOwnPixels;  // an image decoded apart: its rows and options
  std::vector<std::pair<std::string, std::string>> fOwnOptions;
  int32_t fWidth = 0, fHeight = 0, fChannels = 0;
  int64_t fRowStride = 0;
  const uint8_t* fPixels = nullptr;
  std::string fFormatName;
};

}  // namespace imageio
