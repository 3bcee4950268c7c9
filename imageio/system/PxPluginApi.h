/* The C interface of an external image-format plug-in: the nine exports a
   shared library offers, the callbacks it is handed and the information codes. */
#ifndef TW_PX_PLUGIN_API_H
#define TW_PX_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A plug-in is a shared library ("name.so"; a name given as "name.dll" is
   looked for as "name.so") in the program's folder. It exports the nine
   functions below, all required, with the C calling convention; the symbol
   PXP_UseCDECL may be exported as well and is only noted.

   One read, test or write is one call sequence on a fresh handle:
   PXP_Initialize, PXP_SetCallBacks, the operation with its PXP_GetInfo and
   PXP_SetInfo calls, PXP_Finalize. Pointers answered by PXP_GetInfo belong to
   the plug-in and must stay valid until PXP_Finalize; the pixel buffer handed
   by PXP_SetInfo(PXP_INFO_PIXELS) belongs to the program and stays valid
   until PXP_Finalize returns. A format without PXP_CAP_THREADSAFE sees one
   call sequence at a time. */

typedef int32_t pxp_bool32; /* -1 true, 0 false */

/* ---- callbacks, their last argument is the userData of PXP_SetCallBacks */
typedef void (*pxp_progress_fn)(int32_t percentage, void* userData);
/* Reads up to bufferLength bytes; answers the count read. */
typedef int32_t (*pxp_read_fn)(void* buffer, int32_t bufferLength, void* userData);
/* Writes bufferLength bytes; answers the count written. */
typedef int32_t (*pxp_write_fn)(const void* buffer, int32_t bufferLength, void* userData);
/* Sets the stream position (sign-extended); answers nothing. */
typedef void (*pxp_posset_fn)(int32_t position, void* userData);
/* The stream position and size (their low 32 bits). */
typedef int32_t (*pxp_posget_fn)(void* userData);
typedef int32_t (*pxp_len_fn)(void* userData);
/* Reads the option or fact named param (a key of the parameter record, such
   as "JPEG_QUALITY" or "RAW_EXTRAPARAMS") as UTF-8 text into value. At most
   PXP_PARAM_VALUE_SIZE bytes are written, the terminating zero included: a
   longer text is cut. value must offer that many bytes. During a test call
   there is no parameter record and value is left untouched. */
typedef void (*pxp_getparam_fn)(const char* param, char* value, void* userData);
/* Stores a UTF-8 text under the key param; unknown keys are ignored. */
typedef void (*pxp_setparam_fn)(const char* param, const char* value, void* userData);

#define PXP_PARAM_VALUE_SIZE 1024

/* ---- information codes of PXP_GetInfo and PXP_SetInfo; integers are int32_t */
#define PXP_INFO_WIDTH 0          /* get after reading, set before writing */
#define PXP_INFO_HEIGHT 1         /* likewise */
#define PXP_INFO_PIXELCODE 2      /* likewise, one of PXP_PIXEL_... */
#define PXP_INFO_PIXELS 4         /* the pixel buffer itself (not a pointer to an integer) */
#define PXP_INFO_ENCODEDLENGTH 6  /* get after reading with PXP_PIXEL_ENCODED: bytes in the buffer */
#define PXP_INFO_FULLWIDTH 7      /* get after reading: the full size, or null when decoded at full size */
#define PXP_INFO_FULLHEIGHT 8
#define PXP_INFO_CAPABILITY 257   /* get at registration: PXP_CAP_ bits */
#define PXP_INFO_NAME 258         /* get at registration: zero-terminated name of the format */
#define PXP_INFO_EXTENSIONS 259   /* get at registration: "EXT1;EXT2", upper case, no dots */
#define PXP_INFO_TIFFEXIF 260     /* get before reading: non-zero when the program shall read the
                                     file's TIFF-structured Exif data itself */
#define PXP_INFO_FORMATCOUNT 261  /* get at registration: formats the library serves */

#define PXP_CAP_READ 0x1          /* reads and tests */
#define PXP_CAP_WRITE 0x10
#define PXP_CAP_THREADSAFE 0x100

/* Pixel codes. Rows run from the top, each packed to whole bytes without fill
   (ceiling of width x bits per pixel / 8). */
#define PXP_PIXEL_ENCODED 0  /* the buffer holds an encoded image of PXP_INFO_ENCODEDLENGTH bytes */
#define PXP_PIXEL_1G 1       /* 1 bit, 1 sample */
#define PXP_PIXEL_8P 2       /* 8-bit palette index */
#define PXP_PIXEL_8G 3       /* 8-bit grey */
#define PXP_PIXEL_16G 4      /* 16-bit grey */
#define PXP_PIXEL_24RGB 5    /* red, green, blue, 8 bits each */
#define PXP_PIXEL_32F 6      /* 32-bit float grey */
#define PXP_PIXEL_CMYK 7     /* 8 bits x 4 */
#define PXP_PIXEL_48RGB 8    /* 16 bits x 3 */

/* ---- exports */
typedef void* (*pxp_initialize_fn)(int32_t format);
typedef void (*pxp_setcallbacks_fn)(void* handle, pxp_progress_fn progressfun, pxp_read_fn readfun,
                                    pxp_write_fn writefun, pxp_posset_fn posset, pxp_posget_fn posget,
                                    pxp_len_fn lenfun, pxp_getparam_fn getparam, pxp_setparam_fn setparam,
                                    void* userData);
typedef void* (*pxp_getinfo_fn)(void* handle, int32_t info);
typedef void (*pxp_setinfo_fn)(void* handle, int32_t info, void* value);
typedef void (*pxp_executeread_fn)(void* handle, pxp_bool32 parametersOnly);
typedef void (*pxp_executewrite_fn)(void* handle);
typedef pxp_bool32 (*pxp_executetry_fn)(void* handle);
typedef void (*pxp_addparameter_fn)(void* handle, const char* param);
typedef void (*pxp_finalize_fn)(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* TW_PX_PLUGIN_API_H */
