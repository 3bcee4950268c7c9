// Shared by the GIF tests: GIF files put together block by block, a raw LZW
// code packer for hand-made data, and decodes to RGBA through our image I/O
// object and through ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codecs/gif/GIFCodec.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxStream.h"
#include "tests/imageio/ImageMagick.h"

namespace giftest {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Colours as R,G,B triples, 2^bits of them (missing ones written black).
using TTable = std::vector<uint32_t>;  // 0xRRGGBB

inline void PutTable(std::vector<uint8_t>& b, const TTable& table, int bits) {
  for (int i = 0; i < (1 << bits); ++i) {
    const uint32_t c = i < int(table.size()) ? table[size_t(i)] : 0;
    b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
}

// The sub-blocks of data (at most 255 bytes each) and the terminator.
inline void PutSubBlocks(std::vector<uint8_t>& b, const std::vector<uint8_t>& data) {
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(uint8_t(n));
    b.insert(b.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
  }
  b.push_back(0);
}

// A GIF put together block by block.
struct TGifBuilder {
  std::vector<uint8_t> Bytes;

  // Header and screen; tableBits 0 writes no global table.
  TGifBuilder(int width, int height, const TTable& global, int tableBits, uint8_t background = 0) {
    const std::string sig = "GIF89a";
    Bytes.insert(Bytes.end(), sig.begin(), sig.end());
    Put16(Bytes, uint32_t(width));
    Put16(Bytes, uint32_t(height));
    Bytes.push_back(tableBits > 0 ? uint8_t(0x80 | (tableBits - 1) << 4 | (tableBits - 1)) : 0);
    Bytes.push_back(background);
    Bytes.push_back(0);
    if (tableBits > 0) PutTable(Bytes, global, tableBits);
  }
  void Control(int disposal, int delay, int transparent = -1) {
    Bytes.insert(Bytes.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2 | (transparent >= 0 ? 1 : 0))});
    Put16(Bytes, uint32_t(delay));
    Bytes.insert(Bytes.end(), {uint8_t(transparent >= 0 ? transparent : 0), 0});
  }
  void Comment(const std::string& text) {
    Bytes.insert(Bytes.end(), {0x21, 0xFE});
    PutSubBlocks(Bytes, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The descriptor (and local table) of a frame; the image data follows separately.
  void Descriptor(int x, int y, int w, int h, bool interlaced = false, const TTable* local = nullptr, int bits = 0) {
    Bytes.push_back(0x2C);
    Put16(Bytes, uint32_t(x));
    Put16(Bytes, uint32_t(y));
    Put16(Bytes, uint32_t(w));
    Put16(Bytes, uint32_t(h));
    uint8_t packed = interlaced ? 0x40 : 0;
    if (local != nullptr) packed |= uint8_t(0x80 | (bits - 1));
    Bytes.push_back(packed);
    if (local != nullptr) PutTable(Bytes, *local, bits);
  }
  // A frame whose indices our LZW encoder packs.
  void Image(int x, int y, int w, int h, const std::vector<uint8_t>& indices, int bits, bool interlaced = false,
             const TTable* local = nullptr) {
    Descriptor(x, y, w, h, interlaced, local, bits);
    raster::TPxMemoryStream data;
    codecs::EncodeGIFLZW(data, h, w, interlaced, indices.data(), bits);
    Bytes.insert(Bytes.end(), data.Bytes().begin(), data.Bytes().end());
  }
  void Trailer() { Bytes.push_back(0x3B); }
};

// Packs codes, each of its own bit size, least significant bit first.
struct TCodeBits {
  std::vector<uint8_t> Bytes;
  uint32_t Acc = 0;
  int Bits = 0;
  void Put(int code, int size) {
    Acc |= uint32_t(code) << Bits;
    Bits += size;
    while (Bits >= 8) {
      Bytes.push_back(uint8_t(Acc));
      Acc >>= 8;
      Bits -= 8;
    }
  }
  std::vector<uint8_t> Finish() {
    if (Bits > 0) Bytes.push_back(uint8_t(Acc));
    Bits = 0;
    return Bytes;
  }
};

// What a string table coder does once its table holds 4096 entries.
enum class TFullTable {
  GoOn,               // go on with 12-bit codes and no clear code, as GIF89a allows
  ClearAtNextString,  // a 12-bit clear code at the first string that finds the table full
  ClearAtOnce,        // a 12-bit clear code right after the code that filled it
};

// A string table coder that never sends a clear code (by default): once the
// table holds 4096 entries it goes on with 12-bit codes. A clear code starts a
// new table. filled: whether the table ever reached 4096 entries.
inline std::vector<uint8_t> DeferredClearCodes(const std::vector<uint8_t>& pixels, int m,
                                               TFullTable whenFull = TFullTable::GoOn, bool* filled = nullptr) {
  TCodeBits bits;
  const int clear = 1 << m, end = clear + 1;
  std::map<std::pair<int, int>, int> table;
  int next = end + 1;
  int emitted = 0;
  if (filled != nullptr) *filled = false;
  // The decoder's next free code lags one entry behind ours.
  const auto put = [&](int code) {
    const int decoderNext = std::min(4096, end + 1 + std::max(0, emitted - 1));
    int s = m + 1;
    while (s < 12 && decoderNext >= (1 << s)) ++s;
    bits.Put(code, s);
    ++emitted;
  };
  bits.Put(clear, m + 1);
  int prefix = pixels[0];
  // (next reaches 4096 for pictures with enough distinct strings)
  for (size_t i = 1; i < pixels.size(); ++i) {
    const auto key = std::make_pair(prefix, int(pixels[i]));
    if (auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    const bool wasFull = next == 4096;
    if (!wasFull) table[key] = next++;
    if (next == 4096 && filled != nullptr) *filled = true;
    if ((wasFull && whenFull == TFullTable::ClearAtNextString) || (next == 4096 && whenFull == TFullTable::ClearAtOnce)) {
      put(clear);
      table.clear();
      next = end + 1;
      emitted = 0;
    }
    prefix = pixels[i];
  }
  put(prefix);
  put(end);
  return bits.Finish();
}

// RGBA bytes of a raster and its alpha channel (255 without one).
inline std::vector<uint8_t> RasterRGBA(raster::TPxBitmap& b, int32_t transparentIndex = -1) {
  raster::TPxBitmap rgb;
  rgb.Assign(b);
  raster::TransparentIndexToAlpha(rgb, transparentIndex);
  if (rgb.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(rgb, raster::px24RGB);
  raster::TPxBitmap* alpha = rgb.HasAlphaChannel() ? rgb.AlphaChannel() : nullptr;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < rgb.Height(); ++y) {
    const uint8_t* row = rgb.GetScanline(y);
    const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
    for (int32_t x = 0; x < rgb.Width(); ++x)
      out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], a != nullptr ? a[x] : uint8_t(255)});
  }
  return out;
}

// A picture as RGBA bytes with its size.
struct TPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
};

// Loads path into io; the reason a refusing reader gave ("" when it gave none).
inline std::string LoadRefusal(imageio::TImageIO& io, const std::string& path) {
  try {
    io.LoadFromFileAuto(path);
  } catch (const raster::EAbort& e) {
    return e.what();
  }
  return "";
}

// The pictures of a file as the batch engine reads them: frame by frame with the loader's state
// kept, going on after the frames the loader composed together; as palette pictures whose
// transparency may be one of their indices where the engine resamples through the palette,
// else in true colour; with givesBack each picture given back to the loader after it was read,
// as the engine does with the pictures it resamples through their palette. Empty when the file
// is refused.
inline std::vector<TPicture> EnginePictures(const std::string& path, bool palette = true, bool givesBack = false) {
  std::vector<TPicture> pictures;
  imageio::TGIFFrameState state;
  state.PaletteTransparency = palette;
  state.GivesPictureBack = givesBack;
  for (int32_t k = 0, count = 1; k < count; ++k) {
    raster::TPxBitmap bitmap;
    imageio::TImageIO io(&bitmap);
    io.GIFFrames = &state;
    io.SetNativePixelFormat(palette);
    io.Params().SetImageIndex(k);
    if (!LoadRefusal(io, path).empty() || io.Aborting() || bitmap.IsEmpty()) return {};
    pictures.push_back({bitmap.Width(), bitmap.Height(), RasterRGBA(bitmap, state.PictureTransparentIndex)});
    count = io.Params().ImageCount();
    k = std::max(k, state.NextFrame - 1);
    if (givesBack) imageio::TakeBackGIFPicture(state, bitmap);
  }
  return pictures;
}

// Frame k of a file as our loader composes it.
inline std::vector<uint8_t> OurRGBA(const std::string& path, int k = 0, int* width = nullptr) {
  imageio::TImageIO io;
  io.Params().SetImageIndex(k);
  if (!LoadRefusal(io, path).empty() || io.Aborting()) return {};
  if (width != nullptr) *width = io.PxBitmap()->Width();
  return RasterRGBA(*io.PxBitmap());
}

// Pixels that differ, counting two fully transparent pixels as equal whatever their colour.
inline int DifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    if (a[i + 3] == 0 && b[i + 3] == 0) continue;
    if (!std::equal(a.begin() + std::ptrdiff_t(i), a.begin() + std::ptrdiff_t(i + 4), b.begin() + std::ptrdiff_t(i))) ++n;
  }
  return n;
}

// ImageMagick's frame k after -coalesce.
inline std::vector<uint8_t> MagickFrame(const std::string& path, int k) {
  return imtest::CommandOutput(std::string(imtest::kConvert) + " '" + path + "' -coalesce \\( -clone " +
                               std::to_string(k) + " \\) -delete 0--2 -depth 8 rgba:- 2>/dev/null");
}

}  // namespace giftest
