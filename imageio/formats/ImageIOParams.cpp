// Header-only reading: the per-type header readers over the codec table, and
// the file, stream and buffer entry points that absorb every failure.
#include "imageio/formats/ImageIOParams.h"

#include <algorithm>
#include <exception>

#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/ImageParamsByName.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using raster::TPxStream;

constexpr int32_t kBufferedReadSize = 8192;
constexpr uint16_t kShareRead = raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite;

// Built-in types whose codec can read a header.
bool HasHeaderReader(int32_t Type) {
  switch (Type) {
    case pxftTIFF: case pxftGIF: case pxftJPEG: case pxftPCX: case pxftBMP: case pxftICO: case pxftCUR:
    case pxftPNG: case pxftWMF: case pxftEMF: case pxftTGA: case pxftPXM: case pxftJP2: case pxftJ2K:
    case pxftWBMP: case pxftDCX: case pxftRAW: case pxftPSD: case pxftDICOM: case pxftHDP:
      return true;
    default:
      return false;
  }
}

// The loader shows a GIF picture on its logical screen (frames are composed there), so the
// header tells the screen's size where it is the larger and within the decode limits; a file
// whose first frame has no pixels (or that has no frame) shows the screen alone.
void TakeGIFScreenSize(TImageParams& P) {
  const bool blank = P.Width() <= 0 || P.Height() <= 0;
  const int32_t w = blank ? P.GIF_WinWidth() : std::max(P.Width(), P.GIF_WinWidth());
  const int32_t h = blank ? P.GIF_WinHeight() : std::max(P.Height(), P.GIF_WinHeight());
  if ((w == P.Width() && h == P.Height()) || !raster::PxWithinDecodeLimits(w, h)) return;
  P.SetWidth(w);
  P.SetHeight(h);
  P.SetOriginalWidth(w);
  P.SetOriginalHeight(h);
}

// Runs the header reader of Type. The built-in readers get no raster, so no
// pixel storage is ever allocated by a header read; plug-ins get the
// object's raster as their interface has it, with Preview set.
void ReadHeader(TImageIO& IO, TPxStream& Stream, int32_t Type, codecs::TProgressRec& Progress) {
  if (HasHeaderReader(Type)) {
    codecs::TPxDecodeArgs args{Stream, nullptr, IO.Params(), Progress};
    args.HeaderOnly = true;
    args.IgnoreAlpha = true;
    args.RelativeOffsets = Type == pxftTIFF;
    if (Type == pxftBMP || Type == pxftPCX) args.DataLength = Stream.Size();
    CodecDecode(Type, args);
    if (Type == pxftGIF && !Progress.IsAborting()) TakeGIFScreenSize(IO.Params());
    return;
  }
  const TPxFileFormatInfo* entry = FileFormatInfoByType(Type);
  if (entry != nullptr && !entry->InternalFormat && entry->ReadFunction != nullptr)
    entry->ReadFunction(Stream, IO.PxBitmap(), IO.Params(), Progress, true);
}

codecs::TProgressRec SilentProgress(TImageIO& IO) {
  codecs::TProgressRec progress = IO.MakeProgressRec();
  progress.fOnProgress = {};
  return progress;
}

}  // namespace

void ParamsFromFile(TImageIO& IO, const std::string& FileName) {
  try {
    ParamsFromFileFormat(IO, FileName, DetectFileFormat(FileName, true));
  } catch (...) {
    IO.Params().SetFileType(pxftUnknown);
  }
}

void ParamsFromFileFormat(TImageIO& IO, const std::string& FileName, int32_t Format) {
  TImageParams& params = IO.Params();
  params.SetFileType(Format);
  try {
    params.ResetInfo();
    IO.SetAborting(true);
    codecs::TProgressRec progress = SilentProgress(IO);
    raster::TPxWideFileStream file(FileName, kShareRead);
    raster::TPxBufferedReadStream buffered(file, kBufferedReadSize, kPxUseRelativePosition);
    IO.SetAborting(false);
    ReadHeader(IO, buffered, Format, progress);
  } catch (...) {
    params.SetFileType(pxftUnknown);
  }
  if (IO.Aborting()) params.SetFileType(pxftUnknown);
  params.SetFileName(Utf8ToUtf16Text(FileName));
  IO.DoFinishWork();
}

void ParamsFromStream(TImageIO& IO, TPxStream& Stream) {
  try {
    ParamsFromStreamFormat(IO, Stream, DetectStreamFormat(Stream));
  } catch (...) {
    IO.Params().SetFileType(pxftUnknown);
  }
}

void ParamsFromStreamFormat(TImageIO& IO, TPxStream& Stream, int32_t Format) {
  TImageParams& params = IO.Params();
  params.SetFileType(Format);
  try {
    raster::TPxBufferedReadStream buffered(Stream, kBufferedReadSize, kPxUseRelativePosition);
    params.ResetInfo();
    IO.SetAborting(false);
    codecs::TProgressRec progress = SilentProgress(IO);
    ReadHeader(IO, buffered, Format, progress);
  } catch (...) {
    params.SetFileType(pxftUnknown);
  }
  if (IO.Aborting()) params.SetFileType(pxftUnknown);
  IO.DoFinishWork();
}

void ParamsFromBuffer(TImageIO& IO, const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (Buffer == nullptr || BufferSize <= 0) return IO.SetAborting(true);
  raster::TPxMemStream stream(Buffer, BufferSize);
  if (Format != pxftUnknown)
    ParamsFromStreamFormat(IO, stream, Format);
  else
    ParamsFromStream(IO, stream);
}

bool FileHeaderWithinDecodeLimits(const std::string& FileName) {
  TImageIO header;
  ParamsFromFile(header, FileName);
  const int64_t w = header.Params().Width(), h = header.Params().Height();
  return !header.Aborting() && w >= 0 && h >= 0 && (w == 0 || h == 0 || raster::PxWithinDecodeLimits(w, h));
}

}  // namespace imageio
