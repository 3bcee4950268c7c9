/* The JPEG XR library's decoder, format converter and encoder behind the calls of
   PxJxrLib.h. Decoding reads a memory stream of the library; encoding writes into a
   growing memory stream of our own. */
#include "imageio/drivers/PxJxrLib.h"

#include <JXRGlue.h>
#include <stdlib.h>
#include <string.h>

/* ---- a decoder over bytes in memory ---- */

struct tw_decoder {
  struct WMPStream* stream;
  PKImageDecode* decoder;
};

/* The decoder reads through the stream, so it is released first. Both members may be NULL here,
   which lets tw_open_decoder use this for a half-finished opening. */
static void tw_close_decoder(struct tw_decoder* d) {
  if (d->decoder) d->decoder->Release(&d->decoder);
  if (d->stream) CloseWS_Memory(&d->stream);
}

/* Answers 1 with both members set, or 0 with everything already given back, so callers close only
   after a success. The stream reads the caller's bytes in place, so data must stay valid until
   tw_close_decoder. */
static int tw_open_decoder(const uint8_t* data, size_t size, struct tw_decoder* d) {
  d->stream = NULL;
  d->decoder = NULL;
  if (data == NULL || size == 0) return 0;
  if (Failed(CreateWS_Memory(&d->stream, (void*)data, size))) return 0;
  if (Failed(PKImageDecode_Create_WMP(&d->decoder))) {
    /* Keeps tw_close_decoder from calling Release through a decoder that was not created; only the
       stream is left to close. */
    d->decoder = NULL;
    tw_close_decoder(d);
    return 0;
  }
  /* The stream stays ours: with ownership set, the decoder's release would close it too, and
     tw_close_decoder would then close it a second time. */
  d->decoder->fStreamOwner = 0;
  if (Failed(d->decoder->Initialize(d->decoder, d->stream))) {
    tw_close_decoder(d);
    return 0;
  }
  return 1;
}

/* The lookup takes the format's GUID as its key in pi and fills in the rest. pi keeps the pointer
   to format, so format must live as long as pi is used. */
static int tw_pixel_info(const PKPixelFormatGUID* format, PKPixelInfo* pi) {
  memset(pi, 0, sizeof *pi);
  pi->pGUIDPixFmt = format;
  return !Failed(PixelFormatLookup(pi, LOOKUP_FORWARD));
}

int tw_jxr_read_info(const uint8_t* data, size_t size, struct tw_jxr_info* info) {
  struct tw_decoder d;
  PKPixelFormatGUID format;
  PKPixelInfo pi;
  I32 width = 0, height = 0;
  Float rx = 0, ry = 0;
  U32 frames = 0;
  int ok = 0;
  /* Cleared before the first possible return, so a caller that gets 0 for unreadable data finds
     zeros and not leftovers. */
  memset(info, 0, sizeof *info);
  if (!tw_open_decoder(data, size, &d)) return 0;
  if (!Failed(d.decoder->GetPixelFormat(d.decoder, &format)) && !Failed(d.decoder->GetSize(d.decoder, &width, &height)) &&
      !Failed(d.decoder->GetResolution(d.decoder, &rx, &ry)) && tw_pixel_info(&format, &pi)) {
    /* A frame count that cannot be read, or that is 0, is reported as one frame and does not fail
       the call. */
    if (Failed(d.decoder->GetFrameCount(d.decoder, &frames))) frames = 1;
    info->width = width;
    info->height = height;
    info->dpi_x = rx;
    info->dpi_y = ry;
    info->frames = frames ? frames : 1;
    info->channels = (uint32_t)pi.cChannel;
    /* Bits of a whole pixel shared out over its channels: 48 bits over 3 channels give 16. Zero
       channels give 0 instead of a division by zero. */
    info->bits_per_sample = pi.cChannel ? (uint32_t)(pi.cbitUnit / pi.cChannel) : 0;
    info->has_alpha = (pi.grBit & PK_pixfmtHasAlpha) != 0;
    info->grey = pi.cfColorFormat == Y_ONLY;
    info->bilevel = IsEqualGUID(&format, &GUID_PKPixelFormatBlackWhite);
    info->own_layout = info->bilevel                                            ? TW_JXR_BILEVEL
                       : IsEqualGUID(&format, &GUID_PKPixelFormat16bppGray) ? TW_JXR_GREY16
                       : IsEqualGUID(&format, &GUID_PKPixelFormat48bppRGB)  ? TW_JXR_RGB48
                       : IsEqualGUID(&format, &GUID_PKPixelFormat32bppCMYK) ? TW_JXR_CMYK32
                                                                            : 0;
    /* The fields are filled in even for an empty size, but the answer is then 0. */
    ok = width > 0 && height > 0;
  }
  tw_close_decoder(&d);
  return ok;
}

static const PKPixelFormatGUID* tw_layout_format(enum tw_jxr_layout layout) {
  switch (layout) {
    case TW_JXR_GREY8: return &GUID_PKPixelFormat8bppGray;
    case TW_JXR_BGR24: return &GUID_PKPixelFormat24bppBGR;
    case TW_JXR_BGRA32: return &GUID_PKPixelFormat32bppBGRA;
    case TW_JXR_BILEVEL: return &GUID_PKPixelFormatBlackWhite;
    case TW_JXR_GREY16: return &GUID_PKPixelFormat16bppGray;
    case TW_JXR_RGB48: return &GUID_PKPixelFormat48bppRGB;
    case TW_JXR_CMYK32: return &GUID_PKPixelFormat32bppCMYK;
  }
  /* Reached for a value outside the enumeration; tw_jxr_decode and tw_jxr_encode both refuse a
     NULL format. */
  return NULL;
}

/* 16-bit samples the library's converter does not reduce: their own format is decoded and
   each sample's high byte taken (channels: 1 grey, 3 red-green-blue, 4 with alpha). */
struct tw_deep_format {
  const PKPixelFormatGUID* format;
  int channels;
};

/* Answers an entry of the static table, which the caller must not free, or NULL when the format
   needs no reduction here. */
static const struct tw_deep_format* tw_deep(const PKPixelFormatGUID* format) {
  static const struct tw_deep_format deep[] = {
      {&GUID_PKPixelFormat16bppGray, 1}, {&GUID_PKPixelFormat48bppRGB, 3}, {&GUID_PKPixelFormat64bppRGBA, 4}};
  size_t i;
  for (i = 0; i < sizeof deep / sizeof deep[0]; ++i)
    if (IsEqualGUID(format, deep[i].format)) return &deep[i];
  return NULL;
}

/* One pixel of 16-bit samples (little-endian) into the layout's bytes. */
static void tw_reduce_pixel(const uint8_t* in, int channels, enum tw_jxr_layout layout, uint8_t* out) {
  /* The high byte of a little-endian sample is its second one, hence the odd indexes: 0x12FF is
     stored as FF 12 and becomes 0x12, truncated and not rounded. A grey source repeats its one
     sample in g and b. */
  const uint8_t r = in[1], g = channels >= 3 ? in[3] : r, b = channels >= 3 ? in[5] : r;
  const uint8_t a = channels == 4 ? in[7] : 255;
  switch (layout) {
    /* The weights add up to 100, so a grey source keeps its value exactly and white stays 255: 255
       * 100 / 100. */
    case TW_JXR_GREY8: out[0] = (uint8_t)((r * 21 + g * 71 + b * 8) / 100); break;
    case TW_JXR_BGR24: out[0] = b, out[1] = g, out[2] = r; break;
    case TW_JXR_BGRA32: out[0] = b, out[1] = g, out[2] = r, out[3] = a; break;
    default: break;
  }
}

static int tw_decode_deep(PKFormatConverter* converter, PKImageDecode* decoder, const struct tw_deep_format* deep,
                          enum tw_jxr_layout layout, uint8_t* pixels, size_t stride, I32 width, I32 height) {
  /* Bytes in one tightly packed row of 16-bit samples: 100 pixels of 3 channels take 600. This is
     the stride of the temporary buffer, independent of the caller's stride for pixels. */
  const size_t row = (size_t)width * 2 * (size_t)deep->channels;
  const size_t bytes_per_pixel = layout == TW_JXR_GREY8 ? 1 : layout == TW_JXR_BGR24 ? 3 : 4;
  uint8_t* samples;
  PKRect rect;
  I32 x, y;
  int ok;
  /* The size of 4 above is also what every layout without a case of its own gets, so anything but
     BGRA is turned away here. */
  if (bytes_per_pixel == 4 && layout != TW_JXR_BGRA32) return 0;
  /* Copy takes its stride as 32 bits, and row * height must not wrap before the allocation. The
     division needs row above 0, which holds because tw_jxr_decode passes only positive widths. */
  if (layout == TW_JXR_BILEVEL || row > 0xFFFFFFFFu || (size_t)height > ((size_t)-1) / row) return 0;
  samples = (uint8_t*)malloc(row * (size_t)height);
  if (samples == NULL) return 0;
  rect.X = 0;
  rect.Y = 0;
  rect.Width = width;
  rect.Height = height;
  /* The target is the image's own format, so the converter hands over the 16-bit samples unchanged
     and the reduction is left to tw_reduce_pixel. pixels is written only after the whole image has
     been decoded. */
  ok = !Failed(converter->Initialize(converter, decoder, NULL, *deep->format)) &&
       !Failed(converter->Copy(converter, &rect, samples, (U32)row));
  if (ok)
    for (y = 0; y < height; ++y)
      for (x = 0; x < width; ++x)
        tw_reduce_pixel(samples + row * (size_t)y + (size_t)x * 2 * (size_t)deep->channels, deep->channels, layout,
                        pixels + stride * (size_t)y + (size_t)x * bytes_per_pixel);
  free(samples);
  return ok;
}

int tw_jxr_decode(const uint8_t* data, size_t size, enum tw_jxr_layout layout, uint8_t* pixels, size_t stride) {
  struct tw_decoder d;
  PKFormatConverter* converter = NULL;
  PKPixelFormatGUID source;
  const struct tw_deep_format* deep = NULL;
  PKRect rect;
  I32 width = 0, height = 0;
  int ok = 0;
  const PKPixelFormatGUID* target = tw_layout_format(layout);
  /* Opening comes last in the condition, so whichever test fails there is nothing to close. The
     stride is limited because it is passed on as a U32; pixels must have room for height rows of
     stride bytes. */
  if (target == NULL || stride > 0xFFFFFFFFu || !tw_open_decoder(data, size, &d)) return 0;
  if (Failed(d.decoder->GetPixelFormat(d.decoder, &source))) {
    tw_close_decoder(&d);
    return 0;
  }
  /* A deep or CMYK layout only for an image of that very format: its samples copied as they are. */
  if ((layout == TW_JXR_GREY16 || layout == TW_JXR_RGB48 || layout == TW_JXR_CMYK32) && !IsEqualGUID(&source, target)) {
    tw_close_decoder(&d);
    return 0;
  }
  /* An image already in the target format skips the reduction even when it is deep: GREY16 asked
     of a 16-bit grey image takes the plain copy below. */
  if (!IsEqualGUID(&source, target)) deep = tw_deep(&source);
  /* Alpha, planar or interleaved with the colour, is decoded only when asked for. */
  if (layout == TW_JXR_BGRA32) d.decoder->WMP.wmiSCP.uAlphaMode = 2;
  /* Both branches need a positive size and a converter; they differ in who reduces the samples,
     tw_decode_deep or the library's converter. */
  if (deep != NULL) {
    if (!Failed(d.decoder->GetSize(d.decoder, &width, &height)) && width > 0 && height > 0 &&
        !Failed(PKCodecFactory_CreateFormatConverter(&converter)))
      ok = tw_decode_deep(converter, d.decoder, deep, layout, pixels, stride, width, height);
  } else if (!Failed(d.decoder->GetSize(d.decoder, &width, &height)) && width > 0 && height > 0 &&
             !Failed(PKCodecFactory_CreateFormatConverter(&converter)) &&
             !Failed(converter->Initialize(converter, d.decoder, NULL, *target))) {
    rect.X = 0;
    rect.Y = 0;
    rect.Width = width;
    rect.Height = height;
    ok = !Failed(converter->Copy(converter, &rect, pixels, (U32)stride));
  }
  /* Still NULL when the size was refused or no converter could be made. It works on the decoder,
     so it goes before it. */
  if (converter) converter->Release(&converter);
  tw_close_decoder(&d);
  return ok;
}

/* ---- a growing memory stream for the encoder ---- */

struct tw_buffer {
  /* Invariant: at <= size <= capacity. size counts the bytes written, capacity the bytes
     allocated, and at is where the next read or write starts. */
  uint8_t* data;
  size_t size;
  size_t capacity;
  size_t at;
};

static struct tw_buffer* tw_buf(struct WMPStream* s) { return (struct tw_buffer*)s->state.pvObj; }

static ERR tw_buf_close(struct WMPStream** s) {
  if (s && *s) {
    struct tw_buffer* b = tw_buf(*s);
    /* data is NULL when nothing was written or when tw_jxr_encode has taken the bytes over; free
       accepts that. */
    free(b->data);
    free(b);
    free(*s);
    *s = NULL;
  }
  return WMP_errSuccess;
}

static Bool tw_buf_eos(struct WMPStream* s) { return tw_buf(s)->at >= tw_buf(s)->size; }

static ERR tw_buf_read(struct WMPStream* s, void* into, size_t count) {
  struct tw_buffer* b = tw_buf(s);
  /* All or nothing: a read that reaches past the end copies no bytes and leaves the position
     alone. */
  if (count > b->size - b->at || b->at > b->size) return WMP_errBufferOverflow;
  memcpy(into, b->data + b->at, count);
  b->at += count;
  return WMP_errSuccess;
}

static ERR tw_buf_write(struct WMPStream* s, const void* from, size_t count) {
  struct tw_buffer* b = tw_buf(s);
  /* Rules out a wrap of at + count, on which the capacity test and the growth loop below rely. */
  if (count > (size_t)-1 - b->at) return WMP_errOutOfMemory;
  if (b->at + count > b->capacity) {
    size_t capacity = b->capacity ? b->capacity : 65536;
    uint8_t* grown;
    /* Doubles until the write fits: with 65,000 bytes in place, 100,000 more need 165,000, so
       65,536 grows through 131,072 to 262,144. */
    while (capacity < b->at + count) {
      if (capacity > ((size_t)-1) / 2) return WMP_errOutOfMemory;
      capacity *= 2;
    }
    grown = (uint8_t*)realloc(b->data, capacity);
    /* A failed realloc leaves the old block in b->data, which tw_buf_close still frees. */
    if (grown == NULL) return WMP_errOutOfMemory;
    memset(grown + b->capacity, 0, capacity - b->capacity);
    b->data = grown;
    b->capacity = capacity;
  }
  memcpy(b->data + b->at, from, count);
  b->at += count;
  /* Writing over earlier bytes after a move back does not shorten the data; size only grows. */
  if (b->at > b->size) b->size = b->at;
  return WMP_errSuccess;
}

static ERR tw_buf_set_pos(struct WMPStream* s, size_t at) {
  struct tw_buffer* b = tw_buf(s);
  /* The position may stand at the end but not beyond it, so writes leave no gaps and size - at
     cannot wrap. */
  if (at > b->size) return WMP_errBufferOverflow;
  b->at = at;
  return WMP_errSuccess;
}

static ERR tw_buf_get_pos(struct WMPStream* s, size_t* at) {
  *at = tw_buf(s)->at;
  return WMP_errSuccess;
}

static struct WMPStream* tw_buf_create(void) {
  struct WMPStream* s = (struct WMPStream*)calloc(1, sizeof *s);
  struct tw_buffer* b = (struct tw_buffer*)calloc(1, sizeof *b);
  /* Either allocation may have failed alone; free ignores the NULL one. The data block itself is
     first allocated by tw_buf_write. */
  if (s == NULL || b == NULL) {
    free(s);
    free(b);
    return NULL;
  }
  s->state.pvObj = b;
  s->Close = tw_buf_close;
  s->EOS = tw_buf_eos;
  s->Read = tw_buf_read;
  s->Write = tw_buf_write;
  s->SetPos = tw_buf_set_pos;
  s->GetPos = tw_buf_get_pos;
  return s;
}

struct tw_jxr_options tw_jxr_default_options(int quantiser) {
  struct tw_jxr_options o;
  /* Stored as given; tw_jxr_encode brings it into 1..255. Overlap 1 and subsampling 3 select
     OL_ONE and YUV_444 in the tables below, and zero tile divisions mean a single tile. */
  o.quantiser = quantiser;
  o.overlap = 1;
  o.subsampling = 3;
  o.tile_rows = 0;
  o.tile_columns = 0;
  o.frequency_order = 1;
  return o;
}

static int tw_clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

/* Splits count macroblocks into divisions + 1 slices (at most one a macroblock and MAX_TILES in
   all) of near-equal size; answers the number of slices less one. */
static U32 tw_slices(int32_t pixels, uint32_t divisions, U32* sizes) {
  /* Rounded up to whole macroblocks: 100 pixels make 7. pixels must be positive, or blocks - 1
     below would wrap. */
  const uint32_t blocks = ((uint32_t)pixels + 15u) / 16u;
  uint32_t count = divisions;
  uint32_t i;
  if (count > blocks - 1u) count = blocks - 1u;
  if (count > MAX_TILES - 1u) count = MAX_TILES - 1u;
  /* Each size is the difference of two running totals, so the sizes always add up to blocks: 7
     blocks in 3 slices give 2, 2 and 3. The products are 64-bit so they cannot overflow. */
  for (i = 0; i <= count; ++i)
    sizes[i] = (U32)((uint64_t)blocks * (i + 1u) / (count + 1u) - (uint64_t)blocks * i / (count + 1u));
  return (U32)count;
}

/* Indexed by the subsampling and overlap options, which tw_jxr_encode clamps to each table's range
   first. */
static const COLORFORMAT tw_sampling[4] = {Y_ONLY, YUV_420, YUV_422, YUV_444};
static const OVERLAP tw_overlap[3] = {OL_NONE, OL_ONE, OL_TWO};

int tw_jxr_encode(const uint8_t* pixels, size_t stride, int32_t width, int32_t height, enum tw_jxr_layout layout,
                  float dpi_x, float dpi_y, const struct tw_jxr_options* options, uint8_t** out, size_t* out_size) {
  PKImageEncode* encoder = NULL;
  CWMIStrCodecParam params;
  struct WMPStream* stream;
  struct tw_buffer* buffer;
  const PKPixelFormatGUID* format = tw_layout_format(layout);
  int quantiser;
  int ok = 0;
  *out = NULL;
  *out_size = 0;
  if (format == NULL || options == NULL || layout == TW_JXR_BILEVEL || width <= 0 || height <= 0 || stride > 0xFFFFFFFFu)
    return 0;
  quantiser = tw_clamp(options->quantiser, 1, 255);
  stream = tw_buf_create();
  if (stream == NULL) return 0;
  /* Kept apart from stream because the finished bytes are fetched through it after the encoder has
     taken the stream. */
  buffer = tw_buf(stream);
  memset(&params, 0, sizeof params);
  /* Grey has no colour planes to subsample, so the option is ignored for it. */
  params.cfColorFormat = layout == TW_JXR_GREY8 ? Y_ONLY : tw_sampling[tw_clamp(options->subsampling, 0, 3)];
  params.bdBitDepth = BD_LONG;
  params.bfBitstreamFormat = options->frequency_order ? FREQUENCY : SPATIAL;
  params.olOverlap = tw_overlap[tw_clamp(options->overlap, 0, 2)];
  params.sbSubband = SB_ALL;
  params.uAlphaMode = layout == TW_JXR_BGRA32 ? 2 : 0;
  params.uiDefaultQPIndex = (U8)quantiser;
  params.uiDefaultQPIndexAlpha = (U8)quantiser;
  /* Rows divide the height and columns the width; tw_slices fills the matching size array and
     answers the count less one that the library expects. */
  params.cNumOfSliceMinus1H = tw_slices(height, options->tile_rows, params.uiTileY);
  params.cNumOfSliceMinus1V = tw_slices(width, options->tile_columns, params.uiTileX);
  /* The first failing step ends the chain, leaving *out NULL and *out_size 0. The format, size and
     resolution must be set before the pixels are written. */
  if (!Failed(PKImageEncode_Create_WMP(&encoder)) && !Failed(encoder->Initialize(encoder, stream, &params, sizeof params)) &&
      !Failed(encoder->SetPixelFormat(encoder, *format)) && !Failed(encoder->SetSize(encoder, width, height)) &&
      !Failed(encoder->SetResolution(encoder, dpi_x, dpi_y)) &&
      !Failed(encoder->WritePixels(encoder, (U32)height, (U8*)pixels, (U32)stride))) {
    /* The encoder's release closes the stream: the bytes are taken over first. */
    *out = buffer->data;
    *out_size = buffer->size;
    /* Ownership passes to the caller, so the stream's close must find no block to free. */
    buffer->data = NULL;
    ok = 1;
  }
  /* The stream is closed exactly once: through the encoder if there is one, otherwise here. */
  if (encoder != NULL) {
    encoder->Release(&encoder);
  } else {
    tw_buf_close(&stream);
  }
  return ok;
}

/* Releases what tw_jxr_encode returned in *out, with the same C runtime that allocated it; NULL is
   allowed. */
void tw_jxr_free(uint8_t* data) { free(data); }
