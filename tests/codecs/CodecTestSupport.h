// Helpers of the codec tests: calling a decoder or encoder on bytes with its
// own abort flag, reading raster pixels, a stream that refuses bytes, and
// running the independent command-line tools that serve as oracles.
#pragma once

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/params/ImageParams.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"
#include "tests/support/ShortStream.h"

namespace codectest {

using TBytes = std::vector<uint8_t>;

// A decoder call over bytes: the raster, the mask it gave and the abort flag.
struct TDecoded {
  raster::TPxBitmap Bitmap;
  imageio::TImageParams Params;
  std::unique_ptr<raster::TPxMask> Mask;
  bool Aborted = false;
  std::string Why;      // the reason a refusal gave
  std::string Warning;  // what a decoder that kept a picture said of it
};

inline void Decode(codecs::TPxDecodeFunc Decoder, const TBytes& Bytes, TDecoded& Out, bool IgnoreAlpha = false,
                   bool HeaderOnly = false, const std::function<void(codecs::TProgressRec&)>& Setup = {}) {
  raster::TPxMemStream stream(Bytes);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  if (Setup) Setup(progress);
  codecs::TPxDecodeArgs args{stream, &Out.Bitmap, Out.Params, progress};
  args.IgnoreAlpha = IgnoreAlpha;
  args.HeaderOnly = HeaderOnly;
  args.AlphaMask = &Out.Mask;
  imageio::TakeDecodeFailure();
  imageio::TakeDecodeWarning();
  try {
    Decoder(args);
  } catch (const raster::EAbort& e) {
    Out.Why = e.what();
  }
  if (Out.Why.empty()) Out.Why = imageio::TakeDecodeFailure();
  Out.Warning = imageio::TakeDecodeWarning();
  Out.Aborted = aborting.load();
}

// An encoder call into memory: the bytes, the result and the abort flag.
struct TEncoded {
  TBytes Bytes;
  int32_t Result = 0;
  bool Aborted = false;
};

using testsupport::TShortStream;


inline TEncoded Encode(codecs::TPxEncodeFunc Encoder, raster::TPxBitmap& Bitmap, imageio::TImageParams& Params,
                       const raster::TPxMask* Mask = nullptr, bool HandleTransparency = false,
                       int64_t StreamLimit = -1) {
  TShortStream stream(StreamLimit < 0 ? INT64_MAX : StreamLimit);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{stream, &Bitmap, Params, progress};
  args.AlphaMask = Mask;
  args.HandleTransparency = HandleTransparency;
  TEncoded out;
  out.Result = Encoder(args);
  out.Aborted = aborting.load();
  out.Bytes = stream.Bytes();
  return out;
}

// Little-endian fields written into hand-made files.
inline void Put16(TBytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(TBytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Pixel (x, y) of a px24RGB raster as R, G, B.
inline std::array<uint8_t, 3> Rgb(raster::TPxBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// Every pixel as R, G, B, A (A from the mask, 255 without one), top row first.
inline TBytes RgbaBytes(raster::TPxBitmap& bitmap, const raster::TPxMask* mask) {
  std::unique_ptr<raster::TPxBitmap> copy;
  if (bitmap.PixelFormat() != raster::px24RGB) copy = raster::Rgb24Copy(bitmap);
  raster::TPxBitmap& b = copy ? *copy : bitmap;
  TBytes out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const auto c = Rgb(b, x, y);
      out.insert(out.end(), c.begin(), c.end());
      out.push_back(mask ? uint8_t(mask->GetPixel(x, y)) : 255);
    }
  return out;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; true when it exits with 0.
inline bool RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool HaveTool(const char* path) { return std::filesystem::exists(path); }

}  // namespace codectest
