// Files of several images through the image I/O object: frames inserted into
// or replaced in GIF animations, pages of TIFF and DCX files, and the counters
// and deletes of images in a file. The codecs are reached through the codec table.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/formats/ImageIO.h"
#include "raster/core/PxStream.h"

namespace imageio {

// The GIF codec's rewrite of a GIF as "GIF89a" with a logical screen of at
// least Width x Height and a looping block of LoopCount (0 = forever, -1 =
// none); the stream stands at the GIF's start. The codec installs it at
// start-up; until then the rewrite after a frame insert is left out. A frame
// insert passes the record's GIF_LoopCount (a GIF source's own, once read).
using TPxGIFLoopFunc = void (*)(raster::TPxStream& Stream, int32_t LoopCount, int32_t Width, int32_t Height);
void SetGIFLoopFunction(TPxGIFLoopFunc Func);

// The results are what the codec answers; 0 when no raster is attached or the
// raster check fails. A codec that fails sets IO's Aborting. The file forms
// raise when the file cannot be opened (it must exist). In IO's asynchronous
// mode the inserts run on a worker of IO and answer kHandedOff at once (the
// stream must then live until IO.WaitThreads).
inline constexpr int32_t kHandedOff = -1;

// Inserts IO's raster as a frame before the frame GIF_ImageIndex (at the end
// when the index is past the last frame), after widening GIF_WinWidth and
// GIF_WinHeight to hold the frame at GIF_XPos, GIF_YPos; then, unless the
// insert failed, rewrites the GIF from position 0 to loop forever.
int32_t InsertToStreamGIF(TImageIO& IO, raster::TPxStream& Stream);
int32_t InsertToFileGIF(TImageIO& IO, const std::string& FileName);
// Deletes the frame GIF_ImageIndex of the file, then inserts the raster there.
int32_t ReplaceFileGIF(TImageIO& IO, const std::string& FileName);

// Adds IO's raster as a new page of the TIFF that starts at the stream's
// beginning (the position is set to 0 first), with the record's TIFF options.
int32_t InsertToStreamTIFF(TImageIO& IO, raster::TPxStream& Stream);
int32_t InsertToFileTIFF(TImageIO& IO, const std::string& FileName);
// Delete the page TIFF_ImageIndex, then insert the raster as a page.
int32_t ReplaceFileTIFF(TImageIO& IO, const std::string& FileName);
int32_t ReplaceStreamTIFF(TImageIO& IO, raster::TPxStream& Stream);

// Adds IO's raster as a page of an existing DCX file (the file is not
// truncated; the record's FileName and FileType stay as they were).
void InsertToFileDCX(TImageIO& IO, const std::string& FileName);

// The number of images of a file, opened for shared reading. The GIF counter
// answers 0 on any error; the others raise when the file cannot be opened.
int32_t CountGIFFileImages(const std::string& FileName);
int32_t CountTIFFFileImages(const std::string& FileName);
int32_t CountDCXFileImages(const std::string& FileName);
int32_t CountICOFileImages(const std::string& FileName);

// Remove image Index of a file opened for reading and writing; the codec's result.
int32_t DeleteGIFFileImage(const std::string& FileName, int32_t Index);
int32_t DeleteTIFFFilePage(const std::string& FileName, int32_t Index);

}  // namespace imageio
