// PNG decoding over libpng. Every libpng call that may fail runs in a small
// C-style frame holding the setjmp; nothing with a destructor lives there, and
// errors are thrown only after such a frame has returned.
#include "imageio/drivers/PxPngReader.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/Utf8.h"
#include "raster/core/PxAbort.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxLimits.h"

namespace imageio {

using raster::TPxBitmap;
using raster::TRGB;

namespace {

// Ancillary chunks (texts, unknown chunks) kept for one image at most.
constexpr png_uint_32 kChunkCacheMax = 1000;
// Deflate never packs more than 1032 bytes into one: image data that cannot
// fit into the rest of the stream is refused before the raster is allocated.
constexpr int64_t kDeflateMaxRatio = 1032;

// ---- libpng callbacks ---------------------------------------------------------

struct TPngIo {
  raster::TPxStream* Stream = nullptr;
  std::exception_ptr StreamError;  // an error of the stream itself, passed on afterwards
  char Message[160] = {};
  int64_t NextChunkAt = -1;  // where the next chunk's length and type start (libpng reads in order)
};

// The stream holds the signature at Start, then chunks: 4 bytes of length, 4 of
// type, the data and 4 of CRC.
constexpr int64_t kSignatureSize = 8;
constexpr int64_t kChunkFrame = 12;

png_uint_32 BigEndian32(const png_byte* p) {
  return png_uint_32(p[0]) << 24 | png_uint_32(p[1]) << 16 | png_uint_32(p[2]) << 8 | p[3];
}

// After libpng read the 8 bytes of a chunk's length and type at position at: the
// chunk must fit into what the stream has left, or the file fails now, before
// libpng allocates its declared length (the chunk size limit does not stop it
// for every kind of chunk). Image data is exempt: libpng reads it piece by
// piece into a fixed buffer, and the image-data check catches data that is short.
const char* ChunkCannotFit(TPngIo& io, int64_t at, const png_byte* header, size_t length) {
  if (at != io.NextChunkAt || length != 8) return nullptr;
  const int64_t declared = BigEndian32(header);
  io.NextChunkAt = at + kChunkFrame + declared;
  if (std::memcmp(header + 4, "IDAT", 4) == 0) return nullptr;
  if (declared + kChunkFrame > io.Stream->Size() - at) return "PNG chunk longer than the data left in the file";
  return nullptr;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  if (auto* io = static_cast<TPngIo*>(png_get_error_ptr(png)))
    std::snprintf(io->Message, sizeof io->Message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Reads length bytes; a chunk that cannot fit into the stream (see ChunkCannotFit)
// sets refused. False when the stream gave less or raised.
bool ReadExactly(TPngIo& io, png_bytep data, size_t length, const char*& refused) noexcept {
  try {
    const int64_t at = io.Stream->Position();
    if (io.Stream->Read(data, int64_t(length)) != int64_t(length)) return false;
    refused = ChunkCannotFit(io, at, data, length);
    return true;
  } catch (...) {
    io.StreamError = std::current_exception();
    return false;
  }
}

void OnPngRead(png_structp png, png_bytep data, size_t length) {
  const char* refused = nullptr;
  if (!ReadExactly(*static_cast<TPngIo*>(png_get_io_ptr(png)), data, length, refused)) png_error(png, "Read error");
  if (refused != nullptr) png_error(png, refused);
}

// ---- the C frames: false when libpng reported an error -----------------------

struct TPngTransforms {
  bool Swap16 = false, PaletteToRGB = false, GreyTo8 = false, Strip16 = false, Packing = false;
  bool GreyToRGB = false, BGR = false, TRNSToAlpha = false;
};

bool PngReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

bool PngApplyTransforms(png_structp png, png_infop info, const TPngTransforms* t, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (t->Swap16) png_set_swap(png);
  if (t->PaletteToRGB) png_set_palette_to_rgb(png);
  if (t->GreyTo8) png_set_expand_gray_1_2_4_to_8(png);
  if (t->Strip16) png_set_strip_16(png);
  if (t->Packing) png_set_packing(png);
  if (t->GreyToRGB) png_set_gray_to_rgb(png);
  if (t->BGR) png_set_bgr(png);
  if (t->TRNSToAlpha) png_set_tRNS_to_alpha(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool PngReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool PngReadEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}

// ---- the C++ side -------------------------------------------------------------

[[noreturn]] void Fail(const TPngIo& io) {
  if (io.StreamError) std::rethrow_exception(io.StreamError);
  throw raster::EAbort(io.Message[0] ? io.Message : "PNG error");
}

// libpng's read and information objects, destroyed on every way out.
class TPngReadObjects {
 public:
  explicit TPngReadObjects(TPngIo& io) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~TPngReadObjects() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  TPngReadObjects(const TPngReadObjects&) = delete;
  TPngReadObjects& operator=(const TPngReadObjects&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

struct TPngHeader {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColorType = 0, Interlace = 0;
  int Passes = 1;
  bool Native = false;
};

// Latin-1 bytes are the first 256 code points.
std::string Latin1ToUtf8(const char* text, size_t length) {
  std::u32string chars(length, U'\0');
  for (size_t i = 0; i < length; ++i) chars[i] = char32_t(uint8_t(text[i]));
  return platform::FromUtf32(chars);
}

// tEXt and zTXt are Latin-1, iTXt is UTF-8; keywords are always Latin-1.
void ReadTexts(const TPngReadObjects& r, TImageParams& Params) {
  Params.PNG_TextKeys().clear();
  Params.PNG_TextValues().clear();
  png_textp texts = nullptr;
  const int count = png_get_text(r.png, r.info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    const png_text& t = texts[i];
    const char* text = t.text ? t.text : "";
    const bool utf8 = t.compression >= PNG_ITXT_COMPRESSION_NONE;
    const size_t length = utf8 ? t.itxt_length : t.text_length;
    Params.PNG_TextKeys().push_back(Latin1ToUtf8(t.key, std::char_traits<char>::length(t.key)));
    Params.PNG_TextValues().push_back(utf8 ? std::string(text, length) : Latin1ToUtf8(text, length));
  }
}

// A bKGD value on the 8-bit scale.
uint8_t BackgroundLevel(png_uint_16 v, int depth) {
  if (depth == 16) return uint8_t(v >> 8);
  if (depth < 8) return uint8_t(std::min<int>(v, (1 << depth) - 1) * 255 / ((1 << depth) - 1));
  return uint8_t(v);
}

void ReadBackground(const TPngReadObjects& r, const TPngHeader& h, TImageParams& Params) {
  png_color_16p bg = nullptr;
  if (!png_get_bKGD(r.png, r.info, &bg) || !bg) return;
  if (h.ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(r.png, r.info, &palette, &count) && bg->index < count) {
      const png_color c = palette[bg->index];
      Params.SetPNG_Background(TRGB{c.blue, c.green, c.red});
    }
  } else if ((h.ColorType & PNG_COLOR_MASK_COLOR) == 0) {
    const uint8_t v = BackgroundLevel(bg->gray, h.Depth);
    Params.SetPNG_Background(TRGB{v, v, v});
  } else {
    Params.SetPNG_Background(TRGB{BackgroundLevel(bg->blue, h.Depth), BackgroundLevel(bg->green, h.Depth),
                                  BackgroundLevel(bg->red, h.Depth)});
  }
}

TPngTransforms ChooseTransforms(TPngHeader& h, const TImageParams& Params) {
  TPngTransforms t;
  const bool paletteOrGrey = h.ColorType == PNG_COLOR_TYPE_PALETTE || h.ColorType == PNG_COLOR_TYPE_GRAY;
  h.Native = Params.IsNativePixelFormat() && (h.Depth == 8 || h.Depth == 16) && paletteOrGrey;
  if (h.Native) {
    t.Swap16 = h.Depth == 16;
    return t;
  }
  const bool grey = (h.ColorType & PNG_COLOR_MASK_COLOR) == 0;
  t.PaletteToRGB = h.ColorType == PNG_COLOR_TYPE_PALETTE && h.Depth >= 2;
  t.GreyTo8 = h.ColorType == PNG_COLOR_TYPE_GRAY && h.Depth >= 2 && h.Depth < 8;
  t.Strip16 = h.Depth == 16;
  t.Packing = h.Depth >= 2 && h.Depth < 8;
  t.GreyToRGB = grey && h.Depth > 1;
  t.BGR = h.Depth > 1;
  t.TRNSToAlpha = h.Depth > 1;
  return t;
}

int32_t SamplesOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// Pixels per metre to dots per inch; 0 (no pHYs, unknown unit) gives the default.
int32_t DpiOf(png_uint_32 perMetre, int32_t fallback) {
  const int32_t dpi = int32_t(std::min(std::nearbyint(perMetre / 100.0 * 2.54), 2147483647.0));
  return dpi != 0 ? dpi : fallback;
}

void FillParams(const TPngReadObjects& r, const TPngHeader& h, TImageParams& Params) {
  Params.SetImageCount(1);
  Params.SetWidth(int32_t(h.Width));
  Params.SetOriginalWidth(int32_t(h.Width));
  Params.SetHeight(int32_t(h.Height));
  Params.SetOriginalHeight(int32_t(h.Height));
  Params.SetBitsPerSample(h.Depth);
  Params.SetSamplesPerPixel(SamplesOf(h.ColorType));
  Params.SetDpiX(DpiOf(png_get_x_pixels_per_meter(r.png, r.info), DefaultDpiX()));
  Params.SetDpiY(DpiOf(png_get_y_pixels_per_meter(r.png, r.info), DefaultDpiY()));
  Params.FreeColorMap();
  png_colorp palette = nullptr;
  int count = 0;
  if (h.ColorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(r.png, r.info, &palette, &count)) {
    std::vector<TRGB> map;
    for (int i = 0; i < count; ++i) map.push_back(TRGB{palette[i].blue, palette[i].green, palette[i].red});
    Params.SetColorMap(std::move(map));
  }
  Params.SetPNG_Interlaced(h.Interlace != PNG_INTERLACE_NONE);
}

void ReadIcc(const TPngReadObjects& r, TImageParams& Params) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &length) && profile && length > 0)
    Params.InputICCProfile().LoadFromBuffer(profile, int64_t(length));
}

// ---- rows ---------------------------------------------------------------------

enum class TRowMode { Direct, Alpha4, Palette1 };

struct TPngLayout {
  raster::TPxPixelFormat Format = raster::px24RGB;
  TRowMode Mode = TRowMode::Direct;
  size_t RowBytes = 0;          // of the rows libpng delivers
  bool AlphaFromIndex = false;  // palette transparency read from the indices
  bool AlphaFromGrey = false;   // native grey: one grey value is transparent
  std::array<uint8_t, 256> IndexAlpha{};
  uint16_t TransparentGrey = 0;
  std::vector<TRGB> Palette;
};

TPngLayout ChooseLayout(const TPngReadObjects& r, const TPngHeader& h, const TImageParams& Params) {
  TPngLayout l;
  l.RowBytes = png_get_rowbytes(r.png, r.info);
  const bool palette = h.ColorType == PNG_COLOR_TYPE_PALETTE;
  if (h.Depth == 1 && !palette) l.Format = raster::px1g;
  if (h.Native) l.Format = palette ? raster::px8p : h.Depth == 8 ? raster::px8g : raster::px16g;
  if (png_get_channels(r.png, r.info) == 4) l.Mode = TRowMode::Alpha4;
  if (h.Depth == 1 && palette) l.Mode = TRowMode::Palette1;
  for (const TRGB& c : Params.ColorMap()) l.Palette.push_back(c);
  l.Palette.resize(256);  // indices beyond the palette read as black
  png_bytep trans = nullptr;
  int count = 0;
  png_color_16p grey = nullptr;
  const bool hasTRNS = png_get_tRNS(r.png, r.info, &trans, &count, &grey) != 0;
  l.IndexAlpha.fill(255);
  if (hasTRNS && palette && (h.Native || h.Depth == 1)) {
    l.AlphaFromIndex = true;
    for (int i = 0; i < std::min(count, 256); ++i) l.IndexAlpha[size_t(i)] = trans[i];
  }
  // Grey rows kept as they stand (8 and 16 bits natively, 1 bit always) take their
  // transparency from the one grey level tRNS names.
  if (hasTRNS && (h.Native || h.Depth == 1) && !palette && grey) {
    l.AlphaFromGrey = true;
    l.TransparentGrey = h.Depth == 1 ? grey->gray & 1 : grey->gray;
  }
  return l;
}

bool NeedsAlphaPlane(const TPngLayout& l) { return l.Mode == TRowMode::Alpha4 || l.AlphaFromIndex || l.AlphaFromGrey; }

// Where libpng writes each row, and how the row reaches the raster afterwards.
class TPngRowSink {
 public:
  TPngRowSink(TPxBitmap& bitmap, const TPngLayout& layout, bool interlaced)
      : fBitmap(bitmap), fLayout(layout), fInterlaced(interlaced) {
    if (NeedsAlphaPlane(layout)) {
      fAlpha = bitmap.AlphaChannel();
      fAlpha->SetFull(false);
    }
    // Interlaced passes merge into the row as it stands: keep every row of the image.
    if (layout.Mode != TRowMode::Direct)
      fWork.resize(layout.RowBytes * (interlaced ? size_t(bitmap.Height()) : 1));
  }
  ~TPngRowSink() {
    fBitmap.ReleaseScanline();
    if (fAlpha) fAlpha->ReleaseScanline();
  }
  TPngRowSink(const TPngRowSink&) = delete;
  TPngRowSink& operator=(const TPngRowSink&) = delete;

  uint8_t* Buffer(int32_t y) {
    if (fLayout.Mode == TRowMode::Direct) return fBitmap.GetScanline(y);
    return fWork.data() + (fInterlaced ? size_t(y) * fLayout.RowBytes : 0);
  }

  void Store(int32_t y, const uint8_t* row) {
    const int32_t width = fBitmap.Width();
    uint8_t* alpha = fAlpha ? fAlpha->GetScanline(y) : nullptr;
    if (fLayout.Mode == TRowMode::Alpha4) {
      uint8_t* out = fBitmap.GetScanline(y);
      for (int64_t x = 0; x < width; ++x) {
        std::copy_n(row + 4 * x, 3, out + 3 * x);
        alpha[x] = row[4 * x + 3];
      }
      return;
    }
    if (fLayout.Mode == TRowMode::Palette1) ExpandPaletteBits(row, fBitmap.GetScanline(y), width);
    if (fLayout.AlphaFromIndex) IndexAlpha(row, alpha, width);
    if (fLayout.AlphaFromGrey) GreyAlpha(row, alpha, width);
  }

 private:
  void ExpandPaletteBits(const uint8_t* bits, uint8_t* out, int32_t width) const {
    for (int64_t x = 0; x < width; ++x) {
      const TRGB c = fLayout.Palette[(bits[x >> 3] >> (7 - (x & 7))) & 1];
      out[3 * x] = c.b, out[3 * x + 1] = c.g, out[3 * x + 2] = c.r;
    }
  }
  void IndexAlpha(const uint8_t* indices, uint8_t* alpha, int32_t width) const {
    const bool bits = fLayout.Mode == TRowMode::Palette1;
    for (int64_t x = 0; x < width; ++x)
      alpha[x] = fLayout.IndexAlpha[bits ? (indices[x >> 3] >> (7 - (x & 7))) & 1 : indices[x]];
  }
  void GreyAlpha(const uint8_t* row, uint8_t* alpha, int32_t width) const {
    const bool wide = fLayout.Format == raster::px16g, bits = fLayout.Format == raster::px1g;
    for (int64_t x = 0; x < width; ++x) {
      const uint16_t v = bits   ? uint16_t((row[x >> 3] >> (7 - (x & 7))) & 1)
                         : wide ? uint16_t(row[2 * x] | row[2 * x + 1] << 8)
                                : row[x];
      alpha[x] = v == fLayout.TransparentGrey ? 0 : 255;
    }
  }

  TPxBitmap& fBitmap;
  const TPngLayout& fLayout;
  bool fInterlaced;
  TPxBitmap* fAlpha = nullptr;
  std::vector<uint8_t> fWork;
};

void ReadRows(TPngReadObjects& r, TPngIo& io, TPxBitmap& bitmap, const TPngHeader& h, const TPngLayout& layout,
              codecs::TProgressRec& Progress) {
  TPngRowSink sink(bitmap, layout, h.Passes > 1);
  const int32_t height = bitmap.Height();
  Progress.per1 = 100.0 / (double(height) * h.Passes);
  Progress.val = 0;
  int32_t reported = 0;
  for (int pass = 0; pass < h.Passes && !Progress.IsAborting(); ++pass)
    for (int32_t y = 0; y < height && !Progress.IsAborting(); ++y) {
      uint8_t* row = sink.Buffer(y);
      if (!PngReadRow(r.png, row)) Fail(io);
      sink.Store(y, row);
      const int32_t percent = int32_t(++Progress.val * Progress.per1);
      if (Progress.fOnProgress && percent != reported) Progress.Report(reported = percent);
    }
}

// The rest of the stream must be able to hold the image data at deflate's best ratio.
bool StreamCanHoldImage(raster::TPxStream& Stream, const TPngHeader& h) {
  const int64_t bits = int64_t(h.Depth) * SamplesOf(h.ColorType);
  const int64_t raw = int64_t(h.Height) * (1 + (int64_t(h.Width) * bits + 7) / 8);
  const int64_t rest = Stream.Size() - Stream.Position();
  return rest > 0 && (rest + 64) * kDeflateMaxRatio >= raw;
}

// The rows libpng delivers hold what the row modes read and fit the raster's rows.
bool RowsFit(const TPngLayout& l, const TPxBitmap& b) {
  switch (l.Mode) {
    case TRowMode::Direct: return l.RowBytes <= size_t(b.RowLen());
    case TRowMode::Alpha4: return l.RowBytes >= size_t(b.Width()) * 4;
    case TRowMode::Palette1: return l.RowBytes >= (size_t(b.Width()) + 7) / 8;
  }
  return false;
}

void AllocateRaster(TPxBitmap& Bitmap, const TPngHeader& h, const TPngLayout& layout, const TImageParams& Params) {
  if (!raster::PxWithinDecodeLimits(h.Width, h.Height)) throw raster::EAbort("PNG image too large");
  if (!Bitmap.Allocate(int32_t(h.Width), int32_t(h.Height), layout.Format))
    throw raster::EAbort("Not enough memory for the PNG image");
  if (!RowsFit(layout, Bitmap)) throw raster::EAbort("PNG row layout not supported");
  if (layout.Format != raster::px8p) return;
  Bitmap.AllocatePalette(1 << h.Depth);
  const auto map = Params.ColorMap();
  for (int32_t i = 0; i < std::min<int32_t>(int32_t(map.size()), Bitmap.PaletteLength()); ++i)
    Bitmap.SetPaletteEntry(i, map[size_t(i)]);
}

void SetLimits(png_structp png) {
  const raster::TPxDecodeLimits limits = raster::PxDecodeLimits();
  const auto side = png_uint_32(std::clamp<int64_t>(limits.MaxSide, 1, PNG_UINT_31_MAX));
  png_set_user_limits(png, side, side);
  png_set_chunk_malloc_max(png, png_alloc_size_t(std::max<int64_t>(limits.MaxBlobSize, 1)));
  png_set_chunk_cache_max(png, kChunkCacheMax);
}

// Steps up to the pixels; false for a header-only read (nothing more to do).
bool DecodeWithLibrary(raster::TPxStream& Stream, TPxBitmap& Bitmap, TImageParams& Params, bool HeaderOnly,
                       codecs::TProgressRec& Progress) {
  TPngIo io;
  io.Stream = &Stream;
  TPngReadObjects r(io);
  if (!r.png || !r.info) {
    Progress.Abort();
    throw raster::EAbort("PNG library objects could not be made");
  }
  SetLimits(r.png);
  io.NextChunkAt = Stream.Position() + kSignatureSize;
  png_set_read_fn(r.png, &io, OnPngRead);
  if (!PngReadInfo(r.png, r.info)) Fail(io);
  TPngHeader h;
  png_get_IHDR(r.png, r.info, &h.Width, &h.Height, &h.Depth, &h.ColorType, &h.Interlace, nullptr, nullptr);
  ReadTexts(r, Params);
  ReadBackground(r, h, Params);
  const TPngTransforms transforms = ChooseTransforms(h, Params);
  ReadIcc(r, Params);
  if (!PngApplyTransforms(r.png, r.info, &transforms, &h.Passes)) Fail(io);
  FillParams(r, h, Params);
  if (HeaderOnly) return false;
  const TPngLayout layout = ChooseLayout(r, h, Params);
  if (!StreamCanHoldImage(Stream, h)) throw raster::EAbort("PNG image data missing");
  AllocateRaster(Bitmap, h, layout, Params);
  ReadRows(r, io, Bitmap, h, layout, Progress);
  if (Progress.IsAborting()) return true;
  if (!PngReadEnd(r.png, r.info)) Fail(io);
  ReadTexts(r, Params);  // texts may follow the image data (cache thumbnails keep theirs there)
  return true;
}

}  // namespace

bool ProbePNGStream(raster::TPxStream& Stream) {
  uint8_t signature[8] = {};
  const int64_t got = Stream.Read(signature, 8);
  Stream.Seek(-got, raster::TSeekOrigin::soCurrent);
  return got >= 4 && signature[0] == 137 && signature[1] == 80 && signature[2] == 78 && signature[3] == 71;
}

void DecodePngStream(raster::TPxStream& Stream, TPxBitmap& Bitmap, TImageParams& Params, bool HeaderOnly,
                     codecs::TProgressRec& Progress) {
  try {
    if (!DecodeWithLibrary(Stream, Bitmap, Params, HeaderOnly, Progress)) return;
  } catch (const std::bad_alloc&) {
    throw raster::EAbort("Not enough memory for the PNG image");
  }
  if (!Params.IsColorManagementOn() || !Params.HasInputICCProfile() || !Params.InputICCProfile().IsValid()) return;
  raster::TPxICC sRGB;
  sRGB.Assign_sRGBProfile();
  Params.InputICCProfile().ConvertBitmap(Bitmap, Bitmap.PixelFormat(), sRGB);
}

void DecodePngEntry(codecs::TPxDecodeArgs& Args) {
  TPxBitmap unused;
  DecodePngStream(Args.Stream, Args.Bitmap ? *Args.Bitmap : unused, Args.Params, Args.HeaderOnly || !Args.Bitmap,
                  Args.Progress);
}

void RegisterPngCodec() {
  codecs::TPxCodecEntry entry = CodecEntry(pxftPNG);
  entry.Probe = ProbePNGStream;
  entry.Decode = DecodePngEntry;
  RegisterCodec(pxftPNG, entry);
}

}  // namespace imageio
