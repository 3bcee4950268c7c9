/* The JPEG library's error manager and the trampolines of the JPEG driver:
   errors leave the library by longjmp into the trampoline that called it. */
#include "imageio/drivers/PxJpegLib.h"

#include <string.h>

/* Gives C++ callers plain 1 or 0 results from libjpeg calls whose fatal errors would otherwise end
   the process. A create call installs the handlers and must come first; each later wrapper sets
   the jump buffer again, because a buffer dies with the function that filled it. The handlers
   recover their state by casting cinfo->err back to the enclosing struct, which requires pub to be
   its first member. After a 0, last_code tells the reason. */
static struct tw_jpeg_error_mgr* tw_err(j_common_ptr cinfo) { return (struct tw_jpeg_error_mgr*)cinfo->err; }

static void tw_error_exit(j_common_ptr cinfo) {
  struct tw_jpeg_error_mgr* err = tw_err(cinfo);
  err->last_code = err->pub.msg_code;
  longjmp(err->jump, 1);
}

/* Level -1 is a warning (corrupt data); trace levels are ignored. */
static void tw_emit_message(j_common_ptr cinfo, int msg_level) {
  struct tw_jpeg_error_mgr* err = tw_err(cinfo);
  if (msg_level == -1) {
    /* The library's own handler would keep num_warnings, so this replacement has to count there as
       well. The latest warning overwrites last_code. */
    err->warnings++;
    err->pub.num_warnings++;
    err->last_code = err->pub.msg_code;
  }
}

static void tw_output_message(j_common_ptr cinfo) { (void)cinfo; }

static void tw_format_message(j_common_ptr cinfo, char* buffer) {
  (void)cinfo;
  /* Message text is suppressed, leaving the numeric code as the only detail. */
  if (buffer != NULL) buffer[0] = 0;
}

static void tw_reset_error_mgr(j_common_ptr cinfo) {
  struct tw_jpeg_error_mgr* err = tw_err(cinfo);
  err->warnings = 0;
  err->last_code = 0;
  err->pub.num_warnings = 0;
  err->pub.msg_code = 0;
}

/* Stops a file whose scans never end: each progressive scan walks the whole
   image, so a few thousand tiny scans would run for minutes. */
static void tw_progress_monitor(j_common_ptr cinfo) {
  struct tw_jpeg_error_mgr* err = tw_err(cinfo);
  /* The decompressor test must precede the cast below; a limit of 0 or less turns the check off. */
  if (!cinfo->is_decompressor || err->max_scans <= 0) return;
  /* With max_scans 500, scan 500 still passes and scan 501 stops the decode. */
  if (((j_decompress_ptr)cinfo)->input_scan_number > err->max_scans) {
    /* Set by hand because tw_error_exit copies msg_code into last_code. */
    err->pub.msg_code = TW_JERR_TOO_MANY_SCANS;
    tw_error_exit(cinfo);
  }
}

static void tw_init_error_mgr(struct tw_jpeg_error_mgr* err) {
  /* Fills in every default handler, so the overrides must follow it. */
  jpeg_std_error(&err->pub);
  err->pub.error_exit = tw_error_exit;
  err->pub.emit_message = tw_emit_message;
  err->pub.output_message = tw_output_message;
  err->pub.format_message = tw_format_message;
  err->pub.reset_error_mgr = tw_reset_error_mgr;
  err->warnings = 0;
  err->last_code = 0;
  err->progress.progress_monitor = tw_progress_monitor;
  err->progress.pass_counter = 0;
  err->progress.pass_limit = 0;
  err->progress.completed_passes = 0;
  err->progress.total_passes = 0;
}

int tw_jpeg_create_decompress(j_decompress_ptr cinfo, struct tw_jpeg_error_mgr* err) {
  tw_init_error_mgr(err);
  memset(cinfo, 0, sizeof(*cinfo));
  /* Must follow the memset and precede creation, which can itself fail through this manager. */
  cinfo->err = &err->pub;
  if (setjmp(err->jump)) return 0;
  jpeg_create_decompress(cinfo);
  /* Attached only now because jpeg_create_decompress clears the struct apart from a few fields
     such as err. */
  cinfo->progress = &err->progress;
  return 1;
}

int tw_jpeg_create_compress(j_compress_ptr cinfo, struct tw_jpeg_error_mgr* err) {
  tw_init_error_mgr(err);
  memset(cinfo, 0, sizeof(*cinfo));
  cinfo->err = &err->pub;
  if (setjmp(err->jump)) return 0;
  jpeg_create_compress(cinfo);
  return 1;
}

/* Call before reading the header, since markers are kept or skipped as they are parsed. The 0xFFFF
   limit exceeds the longest marker payload, 65533 bytes, so none is cut. */
int tw_jpeg_save_markers(j_decompress_ptr cinfo) {
  int m;
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  for (m = 0; m < 16; m++) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
  return 1;
}

int tw_jpeg_read_header(j_decompress_ptr cinfo, int require_image, int* result) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  *result = jpeg_read_header(cinfo, require_image ? TRUE : FALSE);
  return 1;
}

int tw_jpeg_start_decompress(j_decompress_ptr cinfo) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_start_decompress(cinfo);
  return 1;
}

/* The count is zeroed before setjmp, so a failed call reports no rows. */
int tw_jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION max_lines, JDIMENSION* lines) {
  *lines = 0;
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  *lines = jpeg_read_scanlines(cinfo, rows, max_lines);
  return 1;
}

int tw_jpeg_finish_decompress(j_decompress_ptr cinfo) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_finish_decompress(cinfo);
  return 1;
}

static void tw_apply_setup(j_compress_ptr cinfo, const struct tw_jpeg_compress_setup* s) {
  cinfo->image_width = (JDIMENSION)s->width;
  cinfo->image_height = (JDIMENSION)s->height;
  cinfo->input_components = s->input_components;
  cinfo->in_color_space = s->in_color_space;
  /* Needs in_color_space already set, and resets the density, quality and sampling, so those
     assignments come after it. */
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, s->jpeg_color_space);
  /* A zero write_jfif keeps the choice jpeg_set_colorspace made. */
  if (s->write_jfif) cinfo->write_JFIF_header = TRUE;
  /* Unit 1 means dots per inch. */
  cinfo->density_unit = 1;
  cinfo->X_density = (UINT16)s->density_x;
  cinfo->Y_density = (UINT16)s->density_y;
  cinfo->dct_method = s->dct_method;
  cinfo->optimize_coding = s->optimize_coding ? TRUE : FALSE;
  cinfo->smoothing_factor = s->smoothing_factor;
  /* TRUE caps quantiser steps at 255, as baseline JPEG requires. */
  jpeg_set_quality(cinfo, s->quality, TRUE);
  /* Factors 2 and 2 with chroma at 1 and 1 store one chroma sample per 2 x 2 pixels. Grey images
     keep their defaults. */
  if (s->h_samp > 0 && cinfo->num_components >= 3) {
    cinfo->comp_info[0].h_samp_factor = s->h_samp;
    cinfo->comp_info[0].v_samp_factor = s->v_samp;
    cinfo->comp_info[1].h_samp_factor = 1;
    cinfo->comp_info[1].v_samp_factor = 1;
    cinfo->comp_info[2].h_samp_factor = 1;
    cinfo->comp_info[2].v_samp_factor = 1;
  }
  /* Comes last because the scan script depends on the component count and colour space. */
  if (s->progressive) jpeg_simple_progression(cinfo);
}

int tw_jpeg_setup_compress(j_compress_ptr cinfo, const struct tw_jpeg_compress_setup* setup) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  tw_apply_setup(cinfo, setup);
  return 1;
}

int tw_jpeg_start_compress(j_compress_ptr cinfo) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_start_compress(cinfo, TRUE);
  return 1;
}

/* Valid only after tw_jpeg_start_compress and before the first scanline. */
int tw_jpeg_write_marker(j_compress_ptr cinfo, int marker, const JOCTET* data, unsigned int length) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_write_marker(cinfo, marker, data, length);
  return 1;
}

int tw_jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION num_lines) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_write_scanlines(cinfo, rows, num_lines);
  return 1;
}

/* Returns 0 if fewer than image_height rows were written, as the library treats that as an error. */
int tw_jpeg_finish_compress(j_compress_ptr cinfo) {
  if (setjmp(tw_err((j_common_ptr)cinfo)->jump)) return 0;
  jpeg_finish_compress(cinfo);
  return 1;
}
