// OpenJPEG's stream served by one of our streams, and owners of OpenJPEG's
// codec and image objects; the library's messages are dropped.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <exception>
#include <memory>

#include "raster/core/PxStream.h"

namespace imageio {

struct TOpjCodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TOpjImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TOpjCodec = std::unique_ptr<opj_codec_t, TOpjCodecDeleter>;
using TOpjImage = std::unique_ptr<opj_image_t, TOpjImageDeleter>;

// Sets handlers that drop OpenJPEG's information, warning and error texts.
void QuietOpjCodec(opj_codec_t* codec);

// Reads or writes Stream from its position at construction: OpenJPEG's
// offsets count from there. An exception the stream raises inside a callback
// is kept (the library sees a failure) and raised again by RethrowStreamError.
class TOpjStream {
 public:
  TOpjStream(raster::TPxStream& Stream, bool Input);
  ~TOpjStream();
  TOpjStream(const TOpjStream&) = delete;
  TOpjStream& operator=(const TOpjStream&) = delete;

  // nullptr when OpenJPEG could not make its stream.
  opj_stream_t* Handle() const { return fHandle; }
  void RethrowStreamError() const;

 private:
  static OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* user);
  static OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* user);
  static OPJ_OFF_T Skip(OPJ_OFF_T count, void* user);
  static OPJ_BOOL Seek(OPJ_OFF_T offset, void* user);

  raster::TPxStream& fStream;
  int64_t fBase = 0;
  std::exception_ptr fError;
  opj_stream_t* fHandle = nullptr;
};

}  // namespace imageio
