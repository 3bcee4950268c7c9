/* The C side of the JPEG driver: one error manager per library object and
   small trampolines that call the library and return 0 when it reported an error. */
#ifndef TW_IMAGEIO_PXJPEGLIB_H
#define TW_IMAGEIO_PXJPEGLIB_H

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A message code of our own beyond the library's table: the scan limit was hit. */
#define TW_JERR_TOO_MANY_SCANS 100000

/* The library's error manager followed by the jump target of the running
   trampoline, the warning counter, the last message code and the scan limit. */
struct tw_jpeg_error_mgr {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
  long warnings;
  int last_code;
  int max_scans; /* 0: no limit */
  struct jpeg_progress_mgr progress;
};

/* Every function below runs the library inside setjmp: an error exit jumps
   back here and the function answers 0 (the message code stays in
   err->pub.msg_code). No library error ever returns into the library. */

/* Fills err with this driver's operations and creates the object. */
int tw_jpeg_create_decompress(j_decompress_ptr cinfo, struct tw_jpeg_error_mgr* err);
int tw_jpeg_create_compress(j_compress_ptr cinfo, struct tw_jpeg_error_mgr* err);

/* Keeps COM and APP0..APP15 markers with up to 65,535 data bytes. */
int tw_jpeg_save_markers(j_decompress_ptr cinfo);
/* Reads the header; *result gets the library's answer. */
int tw_jpeg_read_header(j_decompress_ptr cinfo, int require_image, int* result);
int tw_jpeg_start_decompress(j_decompress_ptr cinfo);
/* Reads up to max_lines rows; *lines gets the count read. */
int tw_jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION max_lines, JDIMENSION* lines);
int tw_jpeg_finish_decompress(j_decompress_ptr cinfo);

/* The encoder's settings, applied after the library defaults. */
struct tw_jpeg_compress_setup {
  int width, height;
  int input_components;
  J_COLOR_SPACE in_color_space;
  J_COLOR_SPACE jpeg_color_space;
  int write_jfif;
  unsigned density_x, density_y;
  J_DCT_METHOD dct_method;
  int optimize_coding;
  int smoothing_factor;
  int quality;
  int h_samp, v_samp; /* first component; 0 keeps the library's */
  int progressive;
};
int tw_jpeg_setup_compress(j_compress_ptr cinfo, const struct tw_jpeg_compress_setup* setup);
int tw_jpeg_start_compress(j_compress_ptr cinfo);
int tw_jpeg_write_marker(j_compress_ptr cinfo, int marker, const JOCTET* data, unsigned int length);
int tw_jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION num_lines);
int tw_jpeg_finish_compress(j_compress_ptr cinfo);

#ifdef __cplusplus
}
#endif

#endif
