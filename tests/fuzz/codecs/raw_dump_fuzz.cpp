// Decodes the input as a headerless pixel dump, whole and header only, under small
// decode limits: its first eight bytes choose the layout the caller would name (size,
// bits and samples, channel order, planes, row alignment, header size and text form).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codecs/rawdump/RawDumpCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  if (size < 8) return 0;
  static constexpr int32_t kBits[] = {1, 8, 16, 4};
  static constexpr int32_t kSamples[] = {1, 3, 4, 2};
  for (const bool headerOnly : {false, true}) {
    raster::TPxMemStream stream(data + 8, int64_t(size - 8));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    params.SetWidth(int32_t(data[0]) - 8);
    params.SetHeight(int32_t(data[1]) - 8);
    params.SetBitsPerSample(kBits[data[2] & 3]);
    params.SetSamplesPerPixel(kSamples[(data[2] >> 2) & 3]);
    params.SetBMPRAW_ChannelOrder(data[2] & 0x10 ? imageio::coBGR : imageio::coRGB);
    params.SetBMPRAW_Planes(data[2] & 0x20 ? imageio::plPlanar : imageio::plInterleaved);
    params.SetIsNativePixelFormat((data[2] & 0x40) != 0);
    params.SetBMPRAW_RowAlign(int32_t(int8_t(data[3])) * 4);
    params.SetBMPRAW_HeaderSize(int32_t(data[4]) - 4);
    params.SetBMPRAW_DataFormat(imageio::TIOBMPRAWDataFormat(data[5] % 3));
    fuzzsupport::TFuzzProgress run;
    std::unique_ptr<raster::TPxMask> mask;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
    args.HeaderOnly = headerOnly;
    args.AlphaMask = &mask;
    fuzzsupport::DecodeOrRefuse([&] { codecs::DecodeRawDumpStream(args); }, run.Aborting);
    if (!run.Aborted() && !headerOnly && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
      std::abort();
  }
  return 0;
}
