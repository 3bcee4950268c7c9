/* The C side of the HD Photo driver: the JPEG XR library's headers only compile as C, so
   these few calls are all the C++ code sees of it. Every call works on whole encoded images
   in memory and answers 1 on success, 0 on any failure of the library. */
#ifndef TW_IMAGEIO_PXJXRLIB_H
#define TW_IMAGEIO_PXJXRLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pixel layouts the driver exchanges with the library. */
enum tw_jxr_layout {
  TW_JXR_GREY8 = 1,  /* one byte per pixel */
  TW_JXR_BGR24 = 2,  /* blue, green, red */
  TW_JXR_BGRA32 = 3, /* blue, green, red, alpha (not premultiplied) */
  TW_JXR_BILEVEL = 4, /* one bit per pixel, first pixel in bit 7, 1 = white */
  TW_JXR_GREY16 = 5,  /* one 16-bit sample per pixel, in the machine's order */
  TW_JXR_RGB48 = 6,   /* red, green, blue: 16-bit samples in the machine's order */
  TW_JXR_CMYK32 = 7   /* cyan, magenta, yellow, black inks (0 = none) */
};

/* What the header tells of the first frame. */
struct tw_jxr_info {
  int32_t width;
  int32_t height;
  float dpi_x;
  float dpi_y;
  uint32_t frames;
  uint32_t channels;        /* colour channels with alpha */
  uint32_t bits_per_sample; /* of one channel */
  int has_alpha;
  int grey;
  int bilevel;
  /* The layout that holds the pixels as they are (TW_JXR_GREY16, TW_JXR_RGB48, TW_JXR_CMYK32
     or TW_JXR_BILEVEL for those formats; 0 for every other). */
  int own_layout;
};

int tw_jxr_read_info(const uint8_t* data, size_t size, struct tw_jxr_info* info);

/* Decodes the first frame into rows of the layout (stride bytes apart; height rows). A layout
   of 8-bit samples takes 16-bit samples by their high bytes (grey from colour with the weights
   21, 71, 8); the deep and CMYK layouts only the image's own format. */
int tw_jxr_decode(const uint8_t* data, size_t size, enum tw_jxr_layout layout, uint8_t* pixels, size_t stride);

/* How an image is encoded. */
struct tw_jxr_options {
  int quantiser;           /* 1 = lossless, up to 255 */
  int overlap;             /* 0 none, 1 one level, 2 two levels */
  int subsampling;         /* colour: 0 luma only, 1 4:2:0, 2 4:2:2, 3 4:4:4 */
  uint32_t tile_rows;      /* horizontal divisions: tile rows less one */
  uint32_t tile_columns;   /* vertical divisions: tile columns less one */
  int frequency_order;     /* 0 spatial order */
};

/* The options the driver encodes with by default: one level of overlap, 4:4:4, one tile, frequency
   order. */
struct tw_jxr_options tw_jxr_default_options(int quantiser);

/* Encodes rows of the layout (TW_JXR_GREY8, TW_JXR_BGR24 or TW_JXR_BGRA32); options out of their
   range are brought into it, and a tile is never narrower or shorter than 16 pixels. The encoded
   image is made with malloc into *out (free it with tw_jxr_free). */
int tw_jxr_encode(const uint8_t* pixels, size_t stride, int32_t width, int32_t height, enum tw_jxr_layout layout,
                  float dpi_x, float dpi_y, const struct tw_jxr_options* options, uint8_t** out, size_t* out_size);
void tw_jxr_free(uint8_t* data);

#ifdef __cplusplus
}
#endif

#endif
