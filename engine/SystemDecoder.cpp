// The system's decoders for the file road: the installed gdk-pixbuf loaders through the
// system-decoder reader, the picture turned upright and its embedded profile applied.
#include "engine/SystemDecoder.h"

#include <array>
#include <atomic>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxWICReader.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxLimits.h"
#include "raster/rotate/PxOrientation.h"

namespace engine {

namespace {

// The decoder is chosen by the data; this type only names the preferred one.
constexpr int32_t kPreferredFileType = imageio::pxftJPEG;

// The loaders hand embedded profiles over as base64 text; nullopt for text that is not.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::array<int8_t, 256> values;
  values.fill(-1);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<uint8_t>(kAlphabet[i])] = int8_t(i);
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=' || c == '\n' || c == '\r') continue;
    const int8_t v = values[static_cast<uint8_t>(c)];
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | uint32_t(v);
    if (++count == 4) {
      out.push_back(uint8_t(bits >> 16));
      out.push_back(uint8_t(bits >> 8));
      out.push_back(uint8_t(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) out.push_back(uint8_t(bits >> 4));
  if (count == 3) {
    out.push_back(uint8_t(bits >> 10));
    out.push_back(uint8_t(bits >> 2));
  }
  if (count == 1) return std::nullopt;
  return out;
}

// Converts the pixels from the loader's embedded profile to sRGB; a profile that does not
// open or does not fit leaves them as decoded.
void ApplyEmbeddedProfile(const imageio::TPxWICReader& reader, raster::TPxBitmap& bitmap) {
  const std::string text = reader.QueryMetadata("icc-profile");
  if (text.empty()) return;
  const auto bytes = DecodeBase64(text);
  if (!bytes || bytes->empty()) return;
  raster::TPxICC source;
  source.LoadFromBuffer(*bytes);
  if (!source.IsValid()) return;
  raster::TPxICC srgb;
  srgb.Assign_sRGBProfile();
  source.ConvertBitmap(bitmap, bitmap.PixelFormat(), srgb);
}

// The orientation the loader reports (1 to 8), 1 when none.
int32_t ReportedOrientation(const imageio::TPxWICReader& reader) {
  const std::string text = reader.QueryMetadata("orientation");
  int32_t value = 1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 8) return 1;
  return value;
}

}  // namespace

bool DecodeWithSystemDecoder(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, int32_t FrameIndex,
                             bool ApplyIcc, std::string* Why, std::string* Format) {
  imageio::TPxWICReader reader;
  if (!reader.IsAvailable() || FrameIndex != 0) return false;
  Stream.SetPosition(0);
  if (!reader.Open(Stream, kPreferredFileType)) {
    if (Why != nullptr) *Why = reader.LastError();
    return false;
  }
  if (!raster::PxWithinDecodeLimits(reader.FrameWidth(), reader.FrameHeight())) return false;
  std::atomic<bool> aborted{false};
  imageio::TImageParams params;
  reader.GetFrame(0, Bitmap, &aborted, &params);
  if (aborted || Bitmap.Width() < 1 || Bitmap.Height() < 1) return false;
  if (ApplyIcc) ApplyEmbeddedProfile(reader, Bitmap);
  // A system decoder hands the picture over upright. The loaders report what remains to be
  // done to the pixels they give (a TIFF loader may have flipped them already).
  const int32_t orientation = ReportedOrientation(reader);
  if (orientation > 1) raster::ApplyOrientation(Bitmap, orientation);
  if (Format != nullptr) *Format = reader.FormatName();
  return true;
}

}  // namespace engine
