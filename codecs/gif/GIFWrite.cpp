// The GIF writer: a raster becomes palette indices (its two colours, its own
// palette or the quantizer's) and is written as a single-frame file, or
// inserted as a new frame into the GIF held by a stream.
#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/CodecBytes.h"
#include "codecs/gif/GIFBlocks.h"
#include "codecs/gif/GIFCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "platform/CodePages.h"
#include "raster/core/PxBitmap.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/core/PxRasterHelpers.h"

namespace codecs {
namespace {

// Comments are written in the Windows "ANSI" code page.
constexpr int32_t kAnsiCodePage = 1252;

using namespace gif;
using imageio::TImageParams;
using raster::TPxBitmap;
using raster::TRGB;

// The indices and table of one frame to write.
struct TFrameImage {
  int32_t Bits = 8;                     // table entries 2^Bits
  std::array<TRGB, 256> Palette{};      // B,G,R; entries not used stay black
  int32_t Colours = 256;                // entries the picture may use
  std::vector<uint8_t> Indices;         // Width x Height
  int32_t Width = 0, Height = 0;
  bool Transparent = false;             // the last entry stands for pixels less than half opaque
  int32_t TransparentIndex = 0;
  bool TransparentFlag = false;         // the control block names TransparentIndex

  // The first entry nearest to Colour (sum of channel differences).
  int32_t Nearest(TRGB Colour) const {
    int32_t best = 0, bestDistance = 1 << 30;
    for (int32_t i = 0; i < Colours; ++i) {
      const TRGB& e = Palette[size_t(i)];
      const int32_t d = std::abs(e.r - Colour.r) + std::abs(e.g - Colour.g) + std::abs(e.b - Colour.b);
      if (d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    return best;
  }
  // The table as R,G,B triples.
  void AppendTable(std::vector<uint8_t>& Out) const {
    for (int32_t i = 0; i < (1 << Bits); ++i) {
      const TRGB& e = Palette[size_t(i)];
      Out.insert(Out.end(), {e.r, e.g, e.b});
    }
  }
};

// A 24-bit view of Source: itself, or Copy converted.
TPxBitmap& As24(TPxBitmap& Source, TPxBitmap& Copy) {
  if (Source.PixelFormat() == raster::px24RGB) return Source;
  Copy.Assign(Source);
  Copy.RemoveAlphaPlane();
  raster::ConvertPixelFormat(Copy, raster::px24RGB);
  return Copy;
}

TRGB PixelAt(const uint8_t* row, int32_t x) { return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}; }

// The number of distinct colours of a 24-bit raster, counted up to Limit.
size_t ColourCount(TPxBitmap& Source, size_t Limit) {
  raster::TPxQuantizer::TExactColours found{int32_t(Limit)};
  for (int32_t y = 0; y < Source.Height(); ++y) {
    const uint8_t* row = Source.GetScanline(y);
    for (int32_t x = 0; x < Source.Width(); ++x)
      if (!found.Add(PixelAt(row, x))) return Limit;
  }
  return found.Colours().size();
}

// Bilevel pictures: indices 0 and 1 from a 1-bit raster, from the colours of a
// picture that has at most two (the darker one 0), else from a 1-bit copy.
void BilevelIndices(TPxBitmap& Source, TFrameImage& Frame) {
  Frame.Palette[1] = TRGB{255, 255, 255};
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* bits = &Source;
  if (Source.PixelFormat() != raster::px1g) {
    copy = raster::BilevelCopy(Source, Frame.Palette[0], Frame.Palette[1]);
    if (!copy) throw std::bad_alloc();
    bits = copy.get();
  }
  for (int32_t y = 0; y < Frame.Height; ++y) {
    const uint8_t* row = bits->GetScanline(y);
    uint8_t* out = Frame.Indices.data() + int64_t(y) * Frame.Width;
    for (int32_t x = 0; x < Frame.Width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// A palette raster keeps its indices when they all lie in the entries free for colours.
bool CopyPaletteIndices(TPxBitmap& Source, TFrameImage& Frame) {
  if (Source.PixelFormat() != raster::px8p || Source.PaletteLength() > Frame.Colours) return false;
  for (int32_t y = 0; y < Frame.Height; ++y) {
    const uint8_t* row = Source.GetScanline(y);
    if (std::any_of(row, row + Frame.Width, [&](uint8_t i) { return i >= Frame.Colours; })) return false;
  }
  for (int32_t i = 0; i < Source.PaletteLength(); ++i) Frame.Palette[size_t(i)] = Source.GetPaletteEntry(i);
  for (int32_t y = 0; y < Frame.Height; ++y)
    std::copy_n(Source.GetScanline(y), Frame.Width, Frame.Indices.data() + int64_t(y) * Frame.Width);
  return true;
}

// A picture whose colours fit the table keeps them exactly (a grey one too, which the
// quantizer would put on its grey ramp); any other is quantized.
void QuantizedIndices(TPxBitmap& Source, TFrameImage& Frame) {
  TPxBitmap copy;
  TPxBitmap& rgb = As24(Source, copy);
  raster::TPxQuantizer::TExactColours exact{Frame.Colours};
  bool fits = true;
  for (int32_t y = 0; y < Frame.Height && fits; ++y) {
    const uint8_t* row = rgb.GetScanline(y);
    for (int32_t x = 0; x < Frame.Width && fits; ++x) fits = exact.Add(PixelAt(row, x));
  }
  std::unique_ptr<raster::TPxQuantizer> quantizer;
  if (fits) {
    std::copy(exact.Colours().begin(), exact.Colours().end(), Frame.Palette.begin());
  } else {
    quantizer = std::make_unique<raster::TPxQuantizer>(
        rgb, std::span<TRGB>(Frame.Palette.data(), size_t(Frame.Colours)), Frame.Colours);
  }
  for (int32_t y = 0; y < Frame.Height; ++y) {
    const uint8_t* row = rgb.GetScanline(y);
    uint8_t* out = Frame.Indices.data() + int64_t(y) * Frame.Width;
    for (int32_t x = 0; x < Frame.Width; ++x)
      out[x] = uint8_t(fits ? exact.Find(PixelAt(row, x)) : quantizer->ColorIndex(PixelAt(row, x)));
  }
}

// Pixels less than half opaque get the transparent index; the others show their colour.
void ApplyAlpha(TPxBitmap& Source, TFrameImage& Frame) {
  TPxBitmap* alpha = Source.AlphaChannel();
  if (alpha == nullptr || alpha->PixelFormat() != raster::px8g) return;
  for (int32_t y = 0; y < Frame.Height; ++y) {
    const uint8_t* row = alpha->GetScanline(y);
    uint8_t* out = Frame.Indices.data() + int64_t(y) * Frame.Width;
    for (int32_t x = 0; x < Frame.Width; ++x)
      if (row[x] < kShownAlpha) out[x] = uint8_t(Frame.TransparentIndex);
  }
}

// Builds the frame: depth from BitsPerSample (1..8; any other value written as 8),
// raised as far as the picture's colours need (a resized or composed frame may
// have more than its source's table held); a 1-bit picture of two colours keeps
// them, and with alpha takes 2 bits so that white and transparent differ.
TFrameImage BuildFrame(TPxBitmap& Source, TImageParams& Params) {
  TFrameImage frame;
  frame.Width = Source.Width();
  frame.Height = Source.Height();
  frame.Indices.assign(size_t(int64_t(frame.Width) * frame.Height), 0);
  const bool alpha = Source.HasAlphaChannel() && Source.AlphaChannel()->PixelFormat() == raster::px8g;
  int32_t bits = Params.BitsPerSample();
  if (bits < 1 || bits > 8) bits = 8;
  if (bits < 8 && Source.PixelFormat() != raster::px1g) {
    TPxBitmap copy;
    const size_t colours = ColourCount(As24(Source, copy), 257);
    while (bits < 8 && colours > size_t(1 << bits) - (alpha ? 1 : 0) && !(bits == 1 && colours <= 2)) ++bits;
  }
  const bool bilevel = bits == 1;
  if (bilevel && alpha) bits = 2;
  frame.Bits = bits;
  frame.Colours = (1 << bits) - (alpha ? 1 : 0);
  if (bilevel) {
    frame.Colours = 2;
    BilevelIndices(Source, frame);
  } else if (!CopyPaletteIndices(Source, frame)) {
    QuantizedIndices(Source, frame);
  }
  if (alpha) {
    frame.Transparent = true;
    frame.TransparentIndex = (1 << bits) - 1;
    frame.TransparentFlag = true;
    frame.Palette[size_t(frame.TransparentIndex)] = TRGB{};
    Params.SetGIF_FlagTranspColor(true);
    ApplyAlpha(Source, frame);
  } else {
    frame.TransparentFlag = Params.GIF_FlagTranspColor();
    frame.TransparentIndex = frame.Nearest(Params.GIF_TranspColor());
  }
  return frame;
}

void AppendControl(std::vector<uint8_t>& Out, const TFrameImage& Frame, const TImageParams& Params) {
  const uint8_t packed = uint8_t((uint32_t(Params.GIF_Action()) & 7) << 2 | (Frame.TransparentFlag ? 1 : 0));
  Out.insert(Out.end(), {kExtension, kControlLabel, 4, packed});
  Append16(Out, uint32_t(Params.GIF_DelayTime()));
  Out.insert(Out.end(), {uint8_t(Frame.TransparentIndex), 0});
}

void AppendDescriptor(std::vector<uint8_t>& Out, const TFrameImage& Frame, const TImageParams& Params, bool Local) {
  Out.push_back(kImage);
  Append16(Out, uint32_t(Params.GIF_XPos()));
  Append16(Out, uint32_t(Params.GIF_YPos()));
  Append16(Out, uint32_t(Frame.Width));
  Append16(Out, uint32_t(Frame.Height));
  uint8_t packed = Params.GIF_Interlaced() ? 0x40 : 0;
  if (Local) packed |= uint8_t(0x80 | (Frame.Bits - 1));
  Out.push_back(packed);
  if (Local) Frame.AppendTable(Out);
}

// The LZW data of the frame; false when no encoder is installed.
bool AppendImageData(std::vector<uint8_t>& Out, const TFrameImage& Frame, const TImageParams& Params) {
  TGIFLZWCompFunc encode = Params.GIF_LZWCompFunc();
  if (encode == nullptr) encode = imageio::DefaultLZWCoders().GIFComp;
  if (encode == nullptr) return false;
  raster::TPxMemoryStream data;
  encode(data, Frame.Height, Frame.Width, Params.GIF_Interlaced(), Frame.Indices.data(), Frame.Bits);
  Out.insert(Out.end(), data.Bytes().begin(), data.Bytes().end());
  return true;
}

// The comment block: each entry in the ANSI code page, cut into sub-blocks.
void AppendComments(std::vector<uint8_t>& Out, const std::vector<std::string>& Comments) {
  Out.insert(Out.end(), {kExtension, kCommentLabel});
  for (const std::string& comment : Comments) {
    const std::string text = platform::Utf8ToCodePage(comment, kAnsiCodePage);
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t n = std::min<size_t>(255, text.size() - at);
      Out.push_back(uint8_t(n));
      Out.insert(Out.end(), text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(at + n));
    }
  }
  Out.push_back(0);
}

// The whole of Bytes at the stream's position; a short or raising write sets the abort flag.
bool WriteAll(raster::TPxStream& Stream, const TProgressRec& Progress, const std::vector<uint8_t>& Bytes) {
  return raster::SafeStreamWrite(Stream, Progress.Aborting, Bytes.data(), int64_t(Bytes.size()));
}

bool Empty(const TPxBitmap* Bitmap) { return Bitmap == nullptr || Bitmap->IsEmpty(); }

}  // namespace

int32_t EncodeGIFStream(TPxEncodeArgs& Args) {
  TProgressRec& progress = Args.Progress;
  progress.Report(0);
  if (progress.IsAborting()) return 0;
  if (Empty(Args.Bitmap)) {
    progress.Abort();
    return 0;
  }
  TImageParams& params = Args.Params;
  const TFrameImage frame = BuildFrame(*Args.Bitmap, params);
  progress.Report(30);
  if (progress.IsAborting()) return 0;
  std::vector<uint8_t> out;
  const std::string version = params.GIF_Version().substr(0, 6) == "GIF87a" ? "GIF87a" : "GIF89a";
  out.insert(out.end(), version.begin(), version.end());
  Append16(out, uint32_t(frame.Width));
  Append16(out, uint32_t(frame.Height));
  out.push_back(uint8_t(0x80 | (frame.Bits - 1) << 4 | (frame.Bits - 1)));
  out.push_back(uint8_t(frame.Nearest(params.GIF_Background())));
  out.push_back(0);
  frame.AppendTable(out);
  AppendControl(out, frame, params);
  AppendDescriptor(out, frame, params, false);
  progress.Report(70);
  if (progress.IsAborting()) return 0;
  if (!AppendImageData(out, frame, params)) {
    progress.Abort();
    return 0;
  }
  AppendComments(out, params.GIF_Comments());
  out.push_back(kTrailer);
  if (!WriteAll(Args.Stream, progress, out)) return 0;
  progress.Report(100);
  return 1;
}

namespace {

// Copies the blocks of the old GIF into Out with the new frame placed before
// frame Wanted (at the end when there is no such frame); answers the frames.
int32_t CopyWithFrame(TCursor& Cursor, std::vector<uint8_t>& Out, const std::vector<uint8_t>& Frame, int32_t Wanted,
                      TProgressRec& Progress) {
  int32_t counter = 0;
  bool placed = false;
  const auto place = [&] {
    Out.insert(Out.end(), Frame.begin(), Frame.end());
    ++counter;
    placed = true;
  };
  // Data that ends inside a block: what was copied stays, the insert fails.
  const auto truncated = [&] {
    Progress.Abort();
    return counter;
  };
  for (;;) {
    const int32_t b = Cursor.Byte();
    if (b == kExtension) {
      const int32_t label = Cursor.Byte();
      if (label < 0) return truncated();
      if (label == kControlLabel && counter == Wanted && !placed) place();
      Out.insert(Out.end(), {kExtension, uint8_t(label)});
      if (!Cursor.SubBlocks(&Out)) return truncated();
    } else if (b == kImage) {
      if (counter == Wanted && !placed) place();  // a frame without control block
      Out.push_back(kImage);
      const size_t at = Out.size();
      if (!Cursor.Bytes(kDescriptorSize, Out)) return truncated();
      if ((Out[at + 8] & 0x80) != 0 && !Cursor.Bytes(3 << ((Out[at + 8] & 7) + 1), Out)) return truncated();
      const int32_t minCodeSize = Cursor.Byte();
      if (minCodeSize < 0) return truncated();
      Out.push_back(uint8_t(minCodeSize));
      if (!Cursor.SubBlocks(&Out)) return truncated();
      ++counter;
      if (counter == Wanted && !placed) {
        Progress.Report(70);
        if (Progress.IsAborting()) return counter;
        place();
      }
    } else if (b == kTrailer || b < 0) {
      if (!placed) place();
      Out.push_back(kTrailer);
      return counter;
    }
  }
}

}  // namespace

int32_t InsertGIFFrame(TPxEncodeArgs& Args) {
  TProgressRec& progress = Args.Progress;
  progress.Report(0);
  if (progress.IsAborting()) return 0;
  raster::TPxStream& stream = Args.Stream;
  const int64_t start = stream.Position();
  TCursor cursor(stream);
  std::vector<uint8_t> out;
  if (!BeginRewrite(cursor, out)) return 0;
  if (Empty(Args.Bitmap)) {
    progress.Abort();
    return 0;
  }
  TImageParams& params = Args.Params;
  const TFrameImage frame = BuildFrame(*Args.Bitmap, params);
  progress.Report(30);
  if (progress.IsAborting()) return 0;
  std::vector<uint8_t> frameBytes;
  AppendControl(frameBytes, frame, params);
  AppendDescriptor(frameBytes, frame, params, true);
  if (!AppendImageData(frameBytes, frame, params)) {
    progress.Abort();
    return 0;
  }
  const int32_t frames = CopyWithFrame(cursor, out, frameBytes, params.GIF_ImageIndex(), progress);
  stream.SetPosition(start);
  if (!WriteAll(stream, progress, out)) return frames;
  stream.SetSize(start + int64_t(out.size()));
  if (!progress.IsAborting()) progress.Report(100);
  return frames;
}

}  // namespace codecs
