// imgtool: a small command line over the image I/O object, for integration
// tests and for checking outputs by hand.
//   imgtool info FILE [FIELD ...]
//       the file type, size, resolution and main fields of the parameter
//       record after a header read (or the fields named), one Key=Value per line;
//       a name that is no field of the record is a wrong command line
//   imgtool convert IN OUT [--width W] [--height H] [--filter NAME] [Key=Value ...]
//       loads IN (type from the content), resizes when a size is given (a
//       missing side keeps the aspect ratio; NAME such as rfLanczos3), sets the
//       record's fields and saves by OUT's extension. OUT ending in .ppm or .pam
//       is written here: P6, or P7 with alpha; 16-bit samples for 48-bit and
//       16-bit grey rasters.
//   imgtool pages FILE
//       the number of images of a multi-image file (GIF, TIFF, DCX, ICO)
//   imgtool insert FILE IMAGE [Key=Value ...]
//       loads IMAGE and inserts it into FILE (GIF frame at GIF_ImageIndex,
//       TIFF or DCX page), the fields set first; prints the images after it
//   imgtool delete FILE INDEX
//       removes image INDEX of a GIF or TIFF file; prints the images left
//   imgtool frames FILE [COUNT]
//       reads the frames of an animated GIF in order (all, or the first
//       COUNT) as the batch engine does, the loader's state kept between them;
//       prints the frames read
// Exit 0 on success, 1 when the input cannot be read or the output cannot be
// written, 2 for a wrong command line; a one-line reason on stderr.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/ImageIOMultiFrame.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/params/ImageParamsByName.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/drivers/PxJpeg.h"
#include "raster/convert/PxConvert.h"
#include "raster/resample/PxResample.h"
#include "tests/tools/PnmWriter.h"

using namespace imageio;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The record's fields "info" prints, by their names.
constexpr const char* kInfoFields[] = {
    "FileType",          "Width",          "Height",           "DpiX",
    "DpiY",              "BitsPerSample",  "SamplesPerPixel",  "ImageCount",
    "OriginalWidth",     "OriginalHeight", "JPEG_ColorSpace",  "JPEG_CromaSubsampling",
    "JPEG_Progressive",  "JPEG_Scale_Used", "TIFF_Compression", "TIFF_PhotometInterpret",
    "PNG_Interlaced",    "EXIF_HasEXIFData", "EXIF_Orientation", "EXIF_Make",
    "EXIF_Model",        "EXIF_DateTimeOriginal",
};

int Fail(int code, const std::string& reason) {
  std::cerr << "imgtool: " << reason << "\n";
  return code;
}

// The reason a file cannot be read: the decoder's failure when one ran apart and failed.
int CannotRead(const std::string& path) {
  const std::string why = TakeDecodeFailure();
  return Fail(kExitFailed, why.empty() ? "cannot read " + path : UnableToDecodeText(path, why));
}

std::u16string Wide(std::string_view text) { return Utf8ToUtf16Text(text); }

// A field's value as text: numbers and enumeration ordinals in decimal,
// flags 0 or 1, colours "r,g,b", texts as UTF-8.
std::string FieldText(const TImageParams& Params, const char* Name) {
  const TImageParamsField* field = FindImageParamsField(Name);
  if (field == nullptr) return "";
  const TParamValue value = field->GetValue(Params);
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "1" : "0";
  if (const auto* d = std::get_if<double>(&value)) {
    std::ostringstream text;
    text.precision(15);
    text << *d;
    return text.str();
  }
  if (const auto* t = std::get_if<std::string>(&value)) return *t;
  if (const auto* w = std::get_if<std::u16string>(&value)) return Utf16ToUtf8Text(*w);
  if (const auto* c = std::get_if<raster::TRGB>(&value))
    return std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b);
  return std::to_string(std::get<TPxDateTime>(value).Value);
}

void StartModule() { ImageIOStartup(); }

int Info(const std::string& path, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (FindImageParamsField(name.c_str()) == nullptr) return Fail(kExitUsage, "no field " + name);
  TImageIO io;
  ParamsFromFile(io, path);
  // As the batch engine does: a file whose extension disagrees with its content.
  if (io.Params().FileType() == pxftUnknown) {
    const int32_t type = DetectFileFormat(path, false);
    if (type != pxftUnknown) ParamsFromFileFormat(io, path, type);
  }
  if (io.Params().FileType() == pxftUnknown) return CannotRead(path);
  if (names.empty()) {
    for (const char* field : kInfoFields) std::cout << field << "=" << FieldText(io.Params(), field) << "\n";
    return 0;
  }
  for (const std::string& name : names) std::cout << name << "=" << FieldText(io.Params(), name.c_str()) << "\n";
  return 0;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// ---- the tiny PNM writer

void PutSample(std::vector<uint8_t>& out, uint32_t value, bool wide) {
  if (wide) out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

// One row of R, G, B (and alpha) samples from a px24RGB, px48RGB or px16g row.
void PnmRow(const uint8_t* row, const uint8_t* alpha, int32_t width, raster::TPxPixelFormat format,
            std::vector<uint8_t>& out) {
  const bool wide = format != raster::px24RGB;
  out.clear();
  for (int32_t x = 0; x < width; ++x) {
    if (format == raster::px16g) {
      uint16_t grey;
      std::memcpy(&grey, row + 2 * x, 2);
      for (int c = 0; c < 3; ++c) PutSample(out, grey, true);
    } else if (wide) {
      uint16_t rgb[3];
      std::memcpy(rgb, row + 6 * x, 6);
      for (const int c : {0, 1, 2}) PutSample(out, rgb[c], true);
    } else {
      for (const int c : {2, 1, 0}) PutSample(out, row[3 * x + c], false);
    }
    if (alpha != nullptr) PutSample(out, wide ? alpha[x] * 257u : alpha[x], wide);
  }
}

bool WritePnm(raster::TPxBitmap& bitmap, const std::string& path) {
  const bool wide = bitmap.PixelFormat() == raster::px48RGB || bitmap.PixelFormat() == raster::px16g;
  if (!wide && bitmap.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(bitmap, raster::px24RGB);
  raster::TPxBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
  const int32_t width = bitmap.Width();
  const raster::TPxPixelFormat format = bitmap.PixelFormat();
  std::vector<uint8_t> alphaRow;
  const bool written = tools::WritePnm(path, width, bitmap.Height(), alpha != nullptr, wide,
                                       [&](int32_t y, std::vector<uint8_t>& row) {
                                         if (alpha != nullptr) {
                                           const uint8_t* a = alpha->GetScanline(y);
                                           alphaRow.assign(a, a + width);
                                         }
                                         PnmRow(bitmap.GetScanline(y), alpha != nullptr ? alphaRow.data() : nullptr,
                                                width, format, row);
                                       });
  bitmap.ReleaseScanline();
  return written;
}

// ---- convert

struct TConvertArgs {
  std::string In, Out;
  int32_t Width = 0, Height = 0;
  raster::TResampleFilter Filter = raster::rfLanczos3;
  std::vector<std::pair<std::string, std::string>> Fields;
};

bool Refuse(std::string& error, const std::string& text) {
  error = text;
  return false;
}

bool ParseConvert(int argc, char** argv, TConvertArgs& args, std::string& error) {
  if (argc < 4) return Refuse(error, "usage: imgtool convert IN OUT [--width W] [--height H] [--filter NAME] [Key=Value ...]");
  args.In = argv[2];
  args.Out = argv[3];
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((arg == "--width" || arg == "--height") && hasValue) {
      (arg == "--width" ? args.Width : args.Height) = std::atoi(argv[++i]);
    } else if (arg == "--filter" && hasValue) {
      if (!raster::ResampleFilterFromName(argv[++i], args.Filter)) return Refuse(error, "unknown filter " + std::string(argv[i]));
    } else if (const size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
      if (FindImageParamsField(arg.substr(0, eq)) == nullptr) return Refuse(error, "unknown field " + arg.substr(0, eq));
      args.Fields.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else {
      return Refuse(error, "unexpected argument " + arg);
    }
  }
  return true;
}

void SetFields(TImageIO& io, const TConvertArgs& args) {
  for (const auto& [key, value] : args.Fields) SetProperty(io.Params(), Wide(key), Wide(value));
}

int Convert(const TConvertArgs& args) {
  TImageIO io;
  SetFields(io, args);
  io.LoadFromFileAuto(args.In);
  raster::TPxBitmap& image = *io.PxBitmap();
  if (io.Aborting() || image.IsEmpty()) return CannotRead(args.In);
  if (args.Width > 0 || args.Height > 0) {
    raster::TPxBitmap resized;
    const int32_t w = args.Width > 0 ? args.Width : -1, h = args.Height > 0 ? args.Height : -1;
    if (!raster::ResampleTo(image, resized, w, h, args.Filter)) return Fail(kExitFailed, "cannot resize");
    image.Assign(resized);
    io.Params().SetWidth(image.Width());
    io.Params().SetHeight(image.Height());
  }
  SetFields(io, args);
  if (EndsWith(args.Out, ".ppm") || EndsWith(args.Out, ".pam")) {
    return WritePnm(image, args.Out) ? 0 : Fail(kExitFailed, "cannot write " + args.Out);
  }
  io.SaveToFile(args.Out);
  if (io.Aborting()) return Fail(kExitFailed, "cannot write " + args.Out);
  return 0;
}

// ---- pages, insert, delete

// The multi-image operations of one file type; empty slots for those it lacks.
struct TMultiImageOps {
  int32_t FileType;
  int32_t (*Count)(const std::string&);
  int32_t (*Insert)(TImageIO&, const std::string&);
  int32_t (*Delete)(const std::string&, int32_t);
};

int32_t InsertDCXPage(TImageIO& IO, const std::string& FileName) {
  InsertToFileDCX(IO, FileName);
  return IO.Aborting() ? 0 : CountDCXFileImages(FileName);
}

constexpr TMultiImageOps kMultiImageOps[] = {
    {pxftGIF, CountGIFFileImages, InsertToFileGIF, DeleteGIFFileImage},
    {pxftTIFF, CountTIFFFileImages, InsertToFileTIFF, DeleteTIFFFilePage},
    {pxftDCX, CountDCXFileImages, InsertDCXPage, nullptr},
    {pxftICO, CountICOFileImages, nullptr, nullptr},
};

const TMultiImageOps* MultiImageOps(const std::string& path) {
  const int32_t type = DetectFileFormat(path, false);
  for (const TMultiImageOps& ops : kMultiImageOps)
    if (ops.FileType == type) return &ops;
  return nullptr;
}

int Pages(const std::string& path) {
  const TMultiImageOps* ops = MultiImageOps(path);
  if (ops == nullptr) return Fail(kExitFailed, "not a multi-image file: " + path);
  std::cout << ops->Count(path) << "\n";
  return 0;
}

int Insert(int argc, char** argv) {
  const std::string path = argv[2], image = argv[3];
  const TMultiImageOps* ops = MultiImageOps(path);
  if (ops == nullptr || ops->Insert == nullptr) return Fail(kExitFailed, "cannot insert into " + path);
  TConvertArgs args;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || FindImageParamsField(arg.substr(0, eq)) == nullptr)
      return Fail(kExitUsage, "unexpected argument " + arg);
    args.Fields.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }
  TImageIO io;
  io.LoadFromFileAuto(image);
  if (io.Aborting() || io.PxBitmap()->IsEmpty()) return Fail(kExitFailed, "cannot read " + image);
  io.Params().SetDefaultParams();
  SetFields(io, args);
  const int32_t count = ops->Insert(io, path);
  if (io.Aborting()) return Fail(kExitFailed, "cannot insert into " + path);
  std::cout << count << "\n";
  return 0;
}

int Delete(const std::string& path, const std::string& index) {
  const TMultiImageOps* ops = MultiImageOps(path);
  if (ops == nullptr || ops->Delete == nullptr) return Fail(kExitFailed, "cannot delete in " + path);
  std::cout << ops->Delete(path, std::atoi(index.c_str())) << "\n";
  return 0;
}

int Frames(const std::string& path, int32_t wanted) {
  TGIFFrameState state;
  int32_t count = 1, read = 0;
  for (int32_t k = 0; k < count && (wanted <= 0 || k < wanted); ++k, ++read) {
    raster::TPxBitmap frame;
    TImageIO io(&frame);
    io.GIFFrames = &state;
    io.Params().SetImageIndex(k);
    io.LoadFromFileAuto(path);
    if (io.Aborting() || frame.IsEmpty()) return Fail(kExitFailed, "cannot read frame " + std::to_string(k) + " of " + path);
    count = io.Params().ImageCount();
  }
  std::cout << read << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    StartModule();
    if (command == "info" && argc >= 3) return Info(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (command == "pages" && argc == 3) return Pages(argv[2]);
    if (command == "insert" && argc >= 4) return Insert(argc, argv);
    if (command == "delete" && argc == 4) return Delete(argv[2], argv[3]);
    if (command == "frames" && (argc == 3 || argc == 4)) return Frames(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
    if (command == "convert") {
      TConvertArgs args;
      std::string error;
      if (!ParseConvert(argc, argv, args, error)) return Fail(kExitUsage, error);
      return Convert(args);
    }
  } catch (const std::exception& e) {
    return Fail(kExitFailed, e.what());
  }
  return Fail(kExitUsage, "usage: imgtool info FILE [FIELD ...] | imgtool convert IN OUT [options] [Key=Value ...] | "
                          "imgtool pages FILE | imgtool insert FILE IMAGE [Key=Value ...] | imgtool delete FILE INDEX | "
                          "imgtool frames FILE [COUNT]");
}
