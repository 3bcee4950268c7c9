/* A small format plug-in for the tests. Format 0 ("Test Raw", capability read
   and write) stores "TWRW", width and height (32-bit little-endian), a pixel
   code, a flag byte and the packed rows; pixel code 0 holds a 32-bit length
   and an encoded image instead. Flag 2 answers a full size twice the
   delivered one. Format 1 ("Test Pack", read, thread-safe) recognises "TWPK"
   and never delivers pixels. Format 2 (only in a build with three formats)
   reads like format 0 and asks the program to read the TIFF Exif that
   follows the rows. With RAW_EXTRAPARAMS "-e" format 0 delivers a 1 x 1
   preview of colour (1, 2, 3) instead of its rows. Every read also reports
   what the get-parameter callback did to its buffer, through EXIF_ARTIST,
   and whether two call sequences of format 0 ever overlapped, through
   EXIF_COPYRIGHT. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "imageio/system/PxPluginApi.h"

#ifndef TEST_PLUGIN_FORMATS
#define TEST_PLUGIN_FORMATS 2
#endif

#define EXPORT __attribute__((visibility("default")))

/* Call sequences of format 0 running now, and whether two ever overlapped
   (format 0 does not declare itself thread-safe, so they must not). */
static int gActive = 0, gOverlapped = 0;

typedef struct {
  int32_t format;
  pxp_progress_fn progress;
  pxp_read_fn read;
  pxp_write_fn write;
  pxp_getparam_fn getparam;
  pxp_setparam_fn setparam;
  void* user;
  int32_t width, height, code, flags, encodedLength, fullWidth, fullHeight;
  int32_t capability, formatCount, tiffExif;
  uint8_t* pixels;      /* owned when read, the program's when written */
  int ownsPixels;
} plugin_state;

static int64_t row_bytes(int32_t code, int32_t width) {
  static const int bits[9] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
  if (code < 1 || code > 8 || width < 0) return 0;
  return ((int64_t)width * bits[code] + 7) / 8;
}

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static void put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

EXPORT void* PXP_Initialize(int32_t format) {
  plugin_state* s = calloc(1, sizeof *s);
  s->format = format;
  s->formatCount = TEST_PLUGIN_FORMATS;
  s->tiffExif = format == 2;
  if (format == 0 && __atomic_add_fetch(&gActive, 1, __ATOMIC_SEQ_CST) > 1) __atomic_store_n(&gOverlapped, 1, __ATOMIC_SEQ_CST);
  s->capability = format == 1 ? PXP_CAP_READ | PXP_CAP_THREADSAFE : PXP_CAP_READ | PXP_CAP_WRITE;
  return s;
}

EXPORT void PXP_SetCallBacks(void* handle, pxp_progress_fn progressfun, pxp_read_fn readfun, pxp_write_fn writefun,
                             pxp_posset_fn posset, pxp_posget_fn posget, pxp_len_fn lenfun, pxp_getparam_fn getparam,
                             pxp_setparam_fn setparam, void* userData) {
  plugin_state* s = handle;
  (void)posset, (void)posget, (void)lenfun;
  s->progress = progressfun, s->read = readfun, s->write = writefun;
  s->getparam = getparam, s->setparam = setparam, s->user = userData;
}

static const char* format_name(int32_t format) {
  static const char* names[] = {"Test Raw", "Test Pack", "Test Third"};
  return names[format % 3];
}

static const char* format_extensions(int32_t format) {
  static const char* extensions[] = {"trw;.tr2", "TPK", "TT3"};
  return extensions[format % 3];
}

EXPORT void* PXP_GetInfo(void* handle, int32_t info) {
  plugin_state* s = handle;
  switch (info) {
    case PXP_INFO_WIDTH: return &s->width;
    case PXP_INFO_HEIGHT: return &s->height;
    case PXP_INFO_PIXELCODE: return &s->code;
    case PXP_INFO_PIXELS: return s->pixels;
    case PXP_INFO_ENCODEDLENGTH: return &s->encodedLength;
    case PXP_INFO_FULLWIDTH: return s->flags & 2 ? &s->fullWidth : NULL;
    case PXP_INFO_FULLHEIGHT: return s->flags & 2 ? &s->fullHeight : NULL;
    case PXP_INFO_CAPABILITY: return &s->capability;
    case PXP_INFO_NAME: return (void*)format_name(s->format);
    case PXP_INFO_EXTENSIONS: return (void*)format_extensions(s->format);
    case PXP_INFO_TIFFEXIF: return &s->tiffExif;
    case PXP_INFO_FORMATCOUNT: return &s->formatCount;
    default: return NULL;
  }
}

EXPORT void PXP_SetInfo(void* handle, int32_t info, void* value) {
  plugin_state* s = handle;
  switch (info) {
    case PXP_INFO_WIDTH: s->width = *(int32_t*)value; break;
    case PXP_INFO_HEIGHT: s->height = *(int32_t*)value; break;
    case PXP_INFO_PIXELCODE: s->code = *(int32_t*)value; break;
    case PXP_INFO_PIXELS: s->pixels = value, s->ownsPixels = 0; break;
    default: break;
  }
}

static int read_all(plugin_state* s, void* buffer, int32_t length) {
  return s->read(buffer, length, s->user) == length;
}

/* Asks for a long text with a guarded buffer and reports the outcome. */
static void report_param_buffer(plugin_state* s) {
  char buffer[PXP_PARAM_VALUE_SIZE + 16];
  char report[64];
  memset(buffer, 0x5A, sizeof buffer);
  s->getparam("EXIF_IMAGEDESCRIPTION", buffer, s->user);
  int kept = 1;
  for (size_t i = PXP_PARAM_VALUE_SIZE; i < sizeof buffer; ++i) kept &= buffer[i] == 0x5A;
  if (buffer[0] == 0x5A && buffer[1] == 0x5A)
    snprintf(report, sizeof report, "untouched");
  else
    snprintf(report, sizeof report, "%zu %s", strnlen(buffer, sizeof buffer), kept ? "kept" : "overrun");
  s->setparam("EXIF_ARTIST", report, s->user);
}

static void read_preview(plugin_state* s) {
  s->width = 1, s->height = 1, s->code = PXP_PIXEL_24RGB;
  s->pixels = malloc(3);
  s->pixels[0] = 1, s->pixels[1] = 2, s->pixels[2] = 3;
  s->ownsPixels = 1;
}

EXPORT void PXP_ExecuteRead(void* handle, pxp_bool32 parametersOnly) {
  plugin_state* s = handle;
  uint8_t head[14];
  char extra[PXP_PARAM_VALUE_SIZE] = "";
  if (s->format == 1 || !read_all(s, head, sizeof head) || memcmp(head, "TWRW", 4) != 0) return;
  report_param_buffer(s);
  s->setparam("EXIF_SOFTWARE", parametersOnly ? "header" : "pixels", s->user);
  if (s->format == 0) {
    usleep(200);
    s->setparam("EXIF_COPYRIGHT", __atomic_load_n(&gOverlapped, __ATOMIC_SEQ_CST) ? "overlapped" : "alone", s->user);
  }
  s->width = (int32_t)le32(head + 4), s->height = (int32_t)le32(head + 8);
  s->code = head[12], s->flags = head[13];
  s->fullWidth = 2 * s->width, s->fullHeight = 2 * s->height;
  s->getparam("RAW_EXTRAPARAMS", extra, s->user);
  if (parametersOnly) return;
  if (strcmp(extra, "-e") == 0) return read_preview(s);
  int64_t length = 0;
  if (s->code == PXP_PIXEL_ENCODED) {
    uint8_t size[4];
    if (!read_all(s, size, 4)) return;
    length = s->encodedLength = (int32_t)le32(size);
  } else {
    length = row_bytes(s->code, s->width) * s->height;
  }
  /* A size this plug-in cannot hold leaves it without pixels. */
  if (length <= 0 || length > (1 << 26)) return;
  s->pixels = malloc((size_t)length);
  s->ownsPixels = 1;
  if (!read_all(s, s->pixels, (int32_t)length)) memset(s->pixels, 0, (size_t)length);
  s->progress(100, s->user);
}

EXPORT void PXP_ExecuteWrite(void* handle) {
  plugin_state* s = handle;
  uint8_t head[14];
  memcpy(head, "TWRW", 4);
  put32(head + 4, (uint32_t)s->width), put32(head + 8, (uint32_t)s->height);
  head[12] = (uint8_t)s->code, head[13] = 0;
  s->write(head, sizeof head, s->user);
  s->write(s->pixels, (int32_t)(row_bytes(s->code, s->width) * s->height), s->user);
}

EXPORT pxp_bool32 PXP_ExecuteTry(void* handle) {
  plugin_state* s = handle;
  char magic[4];
  char ignored[8] = "same";
  s->getparam("JPEG_QUALITY", ignored, s->user); /* no record during a test: left as it is */
  if (strcmp(ignored, "same") != 0) return 0;
  if (s->read(magic, 4, s->user) != 4) return 0;
  return memcmp(magic, s->format == 1 ? "TWPK" : "TWRW", 4) == 0 && s->format != 2 ? -1 : 0;
}

EXPORT void PXP_AddParameter(void* handle, const char* param) { (void)handle, (void)param; }

#ifndef TEST_PLUGIN_WITHOUT_FINALIZE
EXPORT void PXP_Finalize(void* handle) {
  plugin_state* s = handle;
  if (s->format == 0) __atomic_sub_fetch(&gActive, 1, __ATOMIC_SEQ_CST);
  if (s->ownsPixels) free(s->pixels);
  free(s);
}
#endif
