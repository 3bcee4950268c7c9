// The process-wide table of codec entry points per file type and the LZW coder
// slots: the one way the image I/O subsystem reaches the format codecs.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace imageio {

// Stores the entry points of a file type, replacing any earlier ones. Called by
// the module start-up before any image is read; readers may run on any thread.
void RegisterCodec(int32_t FileType, const codecs::TPxCodecEntry& Entry);
// Empties the whole table (module shutdown and tests).
void ClearCodecTable();
// A copy of the entry of a file type; every slot empty when none was registered.
codecs::TPxCodecEntry CodecEntry(int32_t FileType);

// Dispatch with the meaning of empty slots made explicit:
// a missing probe answers false; the stream is always set back to where it was,
// and a probe that runs out of bytes answers false.
bool CodecProbe(int32_t FileType, raster::TPxStream& Stream);
// A missing decoder sets the abort flag.
void CodecDecode(int32_t FileType, codecs::TPxDecodeArgs& Args);
// A missing encoder or frame inserter sets the abort flag and answers 0.
int32_t CodecEncode(int32_t FileType, codecs::TPxEncodeArgs& Args);
int32_t CodecInsertFrame(int32_t FileType, codecs::TPxEncodeArgs& Args);
// A missing page counter answers 0.
int32_t CodecCountPages(int32_t FileType, raster::TPxStream& Stream);
// A missing page deletion sets the abort flag and answers 0.
int32_t CodecDeletePage(int32_t FileType, raster::TPxStream& Stream, int32_t Index, codecs::TProgressRec& Progress);

// The four process-wide LZW coders; a parameter record takes them as its
// defaults and may override them for one call. Empty until the start-up installs them.
struct TPxLZWCoders {
  codecs::TGIFLZWDecompFunc GIFDecomp = nullptr;
  codecs::TGIFLZWCompFunc GIFComp = nullptr;
  codecs::TTIFFLZWDecompFunc TIFFDecomp = nullptr;
  codecs::TTIFFLZWCompFunc TIFFComp = nullptr;
};
void SetDefaultLZWCoders(const TPxLZWCoders& Coders);
TPxLZWCoders DefaultLZWCoders();

// The TIFF directory reader and writer the Exif helpers read and build Exif
// blocks with, installed by the TIFF codec's registration apart from the TIFF
// file entry (which advertises whole-file reading and writing). Empty slots
// until then: the helpers then find no Exif data and write none.
struct TPxExifBlockCodec {
  codecs::TPxDecodeFunc Decode = nullptr;
  codecs::TPxEncodeFunc Encode = nullptr;
};
void SetExifBlockCodec(const TPxExifBlockCodec& Codec);
TPxExifBlockCodec ExifBlockCodec();

}  // namespace imageio
