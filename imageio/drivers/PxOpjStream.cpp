// OpenJPEG stream callbacks over our streams: no exception crosses the
// library; the first one is kept and raised again once the library returned.
#include "imageio/drivers/PxOpjStream.h"

#include <algorithm>

namespace imageio {

namespace {

// Lets OpenJPEG pull or push encoded data through a raster stream and silences its messages. The
// constructor hooks up either the read or the write callback, plus skip and seek, and hands the
// library the object itself so the static callbacks can reach the stream. The callbacks share the
// start position and the first exception, which the caller collects with RethrowStreamError after
// the library call.
void DropMessage(const char*, void*) {}

constexpr OPJ_SIZE_T kBufferSize = 64 * 1024;
const OPJ_SIZE_T kFailed = OPJ_SIZE_T(-1);

}  // namespace

void QuietOpjCodec(opj_codec_t* codec) {
  opj_set_info_handler(codec, DropMessage, nullptr);
  opj_set_warning_handler(codec, DropMessage, nullptr);
  opj_set_error_handler(codec, DropMessage, nullptr);
}

TOpjStream::TOpjStream(raster::TPxStream& Stream, bool Input) : fStream(Stream) {
  fBase = Stream.Position();
  fHandle = opj_stream_create(kBufferSize, Input ? OPJ_TRUE : OPJ_FALSE);
  if (!fHandle) return;
  // The library keeps this address, so the object must stay in place; the null free function
  // leaves its ownership here.
  opj_stream_set_user_data(fHandle, this, nullptr);
  if (Input) {
    opj_stream_set_read_function(fHandle, Read);
    // Only the bytes from fBase on count: size 1000 and base 200 give 800. The clamp keeps a
    // negative rest from turning into a huge unsigned length.
    opj_stream_set_user_data_length(fHandle, OPJ_UINT64(std::max<int64_t>(0, Stream.Size() - fBase)));
  } else {
    opj_stream_set_write_function(fHandle, Write);
  }
  opj_stream_set_skip_function(fHandle, Skip);
  opj_stream_set_seek_function(fHandle, Seek);
}

TOpjStream::~TOpjStream() {
  if (fHandle) opj_stream_destroy(fHandle);
}

void TOpjStream::RethrowStreamError() const {
  if (fError) std::rethrow_exception(fError);
}

OPJ_SIZE_T TOpjStream::Read(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* self = static_cast<TOpjStream*>(user);
  try {
    const int64_t got = self->fStream.Read(buffer, int64_t(count));
    // End of data (0 bytes) is also reported as -1, the library's end mark; a short read passes as
    // it is.
    return got > 0 ? OPJ_SIZE_T(got) : kFailed;
  } catch (...) {
    if (!self->fError) self->fError = std::current_exception();
    return kFailed;
  }
}

OPJ_SIZE_T TOpjStream::Write(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* self = static_cast<TOpjStream*>(user);
  try {
    const int64_t put = self->fStream.Write(buffer, int64_t(count));
    // Unlike a read, a short write is a failure.
    return put == int64_t(count) ? OPJ_SIZE_T(put) : kFailed;
  } catch (...) {
    if (!self->fError) self->fError = std::current_exception();
    return kFailed;
  }
}

OPJ_OFF_T TOpjStream::Skip(OPJ_OFF_T count, void* user) {
  auto* self = static_cast<TOpjStream*>(user);
  try {
    const int64_t from = self->fStream.Position();
    const int64_t to = self->fStream.Seek(count, raster::TSeekOrigin::soCurrent);
    // With fBase 100, skipping -30 from 120 lands on 90 and gives -1.
    return to < self->fBase ? -1 : OPJ_OFF_T(to - from);
  } catch (...) {
    if (!self->fError) self->fError = std::current_exception();
    return -1;
  }
}

OPJ_BOOL TOpjStream::Seek(OPJ_OFF_T offset, void* user) {
  auto* self = static_cast<TOpjStream*>(user);
  try {
    if (offset < 0) return OPJ_FALSE;
    return self->fStream.Seek(self->fBase + offset, raster::TSeekOrigin::soBeginning) == self->fBase + offset;
  } catch (...) {
    if (!self->fError) self->fError = std::current_exception();
    return OPJ_FALSE;
  }
}

}  // namespace imageio
