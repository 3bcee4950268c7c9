// The image I/O module's start-up and shutdown, in their fixed order.
#include "imageio/formats/ImageIOModule.h"

#include <cstdint>

#include "imageio/formats/ImageIOFormats.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/system/PxCameraRaw.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxHDPhoto.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/drivers/PxJpeg2000.h"
#include "imageio/metafile/PxMetafile.h"
#include "imageio/drivers/PxPngReader.h"
#include "imageio/system/PxPlugins.h"
#include "raster/colour/PxCMYK.h"
#include "raster/colour/PxQuantizer.h"

namespace imageio {

namespace {

// The LZW coders of the GIF and TIFF codecs, the process-wide defaults of
// every parameter record.
constexpr TPxLZWCoders kBuiltInLZWCoders{&codecs::DecodeGIFLZW, &codecs::EncodeGIFLZW, &codecs::DecodeTIFFLZW,
                                         &codecs::EncodeTIFFLZW};

// Each built-in codec registers here: its entry points in the codec table
// (RegisterCodec) and its rows of the load and save dispatch
// (RegisterFormatLoader, RegisterFormatSaver). The native codec families of
// codecs/ come after the drivers whose entries they complete.
void RegisterBuiltInCodecs() {
  RegisterJpegCodec();
  RegisterPngCodec();
  codecs::RegisterTIFFCodec();
  codecs::RegisterBMPCodec();
  codecs::RegisterPNGEncoder();
  RegisterJpeg2000Codecs();
  RegisterCameraRawCodec();
  RegisterHDPhotoCodec();
  RegisterMetafileCodecs();
  codecs::RegisterGIFCodec();
  codecs::RegisterICOCodec();
  codecs::RegisterPNMCodec();
  codecs::RegisterPCXCodec();
  codecs::RegisterTGACodec();
  codecs::RegisterPSDCodec();
  codecs::RegisterDICOMCodec();
  codecs::RegisterRawDumpCodec();
  RegisterFormatRows();
}

}  // namespace

void ImageIOStartup() {
  SetDefaultLZWCoders(kBuiltInLZWCoders);
  BuildFileFormatRegistry(true);
  UpdateGIFFormatStatus();
  RegisterBuiltInCodecs();
  raster::PxEnableColorManagement.store(false);
  raster::PxQuantizerMethod = -1;
  raster::PxQuantizerSampling = -1;
  // CMYK converts through the coated-press profile compiled into the raster library.
  raster::PxUseCMYKProfile = true;
  SetDefaultDpi(kPxDefaultResolution, kPxDefaultResolution);
}

void ImageIOShutdown() {
  UnloadPXPPlugins();
  FreeFileFormatRegistry();
  ClearFormatHandlers();
}

}  // namespace imageio
