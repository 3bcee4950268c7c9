// The file record and the source-format tables.
#include "engine/ImageItem.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "engine/PicVorpex.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxFileFormats.h"

namespace engine {

// Follows symbolic links, as stat does, so a link has the identity of its target. Every stat
// failure gives nullopt, a denied path as well as a missing one.
std::optional<TFileIdentity> TFileIdentity::Of(const std::string& Path) {
  struct stat info{};
  if (::stat(Path.c_str(), &info) != 0) return std::nullopt;
  // The seconds are widened to 64 bits before the multiplication; 2 s and 5 ns become
  // 2,000,000,005.
  return TFileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                       int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

namespace {

using namespace imageio;

// Two rows may share a code, as JP2 and J2K do. The size must equal the number of rows: a spare
// one would be zero-filled and turn file type 0 into sfBMP. No row gives sfWebP, which comes from
// the extension table alone.
constexpr std::array<std::pair<int32_t, SrcFormatCode>, 12> kTypeCodes = {{
    {pxftBMP, sfBMP},
    {pxftJPEG, sfJPEG},
    {pxftGIF, sfGIF},
    {pxftPNG, sfPNG},
    {pxftTIFF, sfTIFF},
    {pxftJP2, sfJPEG2000},
    {pxftJ2K, sfJPEG2000},
    {pxftPSD, sfPSD},
    {pxftPCX, sfPCX},
    {pxftTGA, sfTGA},
    {pxftRAW, sfCameraRaw},
    {kPxFirstPluginFileType, sfCameraRaw},
}};

// Keys are lower case with their dot, because the lookup compares them exactly. A spare row here
// would make the empty extension a BMP.
constexpr std::array<std::pair<std::string_view, SrcFormatCode>, 15> kExtensionCodes = {{
    {".bmp", sfBMP},
    {".jpg", sfJPEG},
    {".jpeg", sfJPEG},
    {".jpe", sfJPEG},
    {".jfif", sfJPEG},
    {".gif", sfGIF},
    {".png", sfPNG},
    {".tif", sfTIFF},
    {".tiff", sfTIFF},
    {".psd", sfPSD},
    {".pcx", sfPCX},
    {".webp", sfWebP},
    {".cr2", sfCameraRaw},
    {".crw", sfCameraRaw},
    {".nef", sfCameraRaw},
}};

// Indexed by SrcFormatCode, so the order must follow the enum's values 0 to 10; sfCameraRaw, the
// last, reads "other".
constexpr std::array<std::string_view, 11> kFormatNames = {"BMP", "JPG", "GIF", "PNG", "TIFF", "JP2",
                                                           "PSD", "PCX", "TGA", "WebP", "other"};

}  // namespace

SrcFormatCode SrcFormatFromFileType(int32_t FileType) {
  for (const auto& [type, code] : kTypeCodes)
    if (type == FileType) return code;
  return sfOther;
}

SrcFormatCode SrcFormatFromExtension(std::string_view Extension) {
  for (const auto& [ext, code] : kExtensionCodes)
    if (ext == Extension) return code;
  return sfOther;
}

std::optional<SrcFormatCode> SrcFormatNamedBy(std::string_view Extension) {
  const std::string extension = AsciiLower(Extension);
  if (extension == ".jps") return sfJPEG;
  // sfOther from the table only means that it has no row, so the search goes on in the registry.
  if (const SrcFormatCode code = SrcFormatFromExtension(extension); code != sfOther) return code;
  const TPxFileFormatInfo* entry = FileFormatByExtension(extension);
  if (entry == nullptr) return std::nullopt;
  // This may be sfOther, which still differs from nullopt: the extension names a format, but one
  // without a code.
  return SrcFormatFromFileType(entry->FileType);
}

SrcFormatCode CollageSrcFormat(const std::string& Destination) {
  const auto named = SrcFormatNamedBy(LowerExtension(Destination));
  // Relies on the enum's numeric order: codes 0 to 9 are kept, while ".cr2" (10) and sfOther (255)
  // become JPEG.
  return named && *named <= sfWebP ? *named : sfJPEG;
}

std::string_view SrcFormatName(int32_t Code) {
  // The range test comes first because the code is a plain integer: 9 gives "WebP", 255 "unk.",
  // and 11 or -1 "N/A".
  if (Code >= 0 && Code < int32_t(kFormatNames.size())) return kFormatNames[size_t(Code)];
  return Code == sfOther ? "unk." : "N/A";
}

std::string SourceFormatName(const TImageItem& Item) {
  if (Item.SrcFormat == sfOther && Item.Io) {
    const std::string extension = imageio::FileFormatExtension(Item.Io->Params().FileType(), 0);
    if (!extension.empty()) return extension;
  }
  if (Item.SrcFormat == sfOther && !Item.SystemFormat.empty()) {
    std::string name = Item.SystemFormat;
    // The cast matters because toupper is undefined for negative values, which a plain char may
    // hold.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }
  return std::string(SrcFormatName(Item.SrcFormat));
}

namespace {

// The name a source's extension gives it when the format is one our own readers read without a
// source code of its own (a Targa, an any-map, an icon): its extension in capitals; else "".
std::string OwnReaderExtensionName(const std::string& Extension) {
  // Targa is listed although it has a source code, because kExtensionCodes has no ".tga" row and a
  // lookup by extension gives sfOther.
  constexpr int32_t kOwnTypes[] = {pxftTGA, pxftPXM, pxftICO, pxftCUR, pxftWBMP, pxftDCX};
  const TPxFileFormatInfo* named = FileFormatByExtension(Extension);
  if (named == nullptr || std::find(std::begin(kOwnTypes), std::end(kOwnTypes), named->FileType) == std::end(kOwnTypes))
    return {};
  std::string name = Extension.starts_with('.') ? Extension.substr(1) : Extension;
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

std::string UnknownContentReason(const TImageItem& Item) {
  // A file type other than pxftUnknown means the content was recognised, so the name is not to
  // blame.
  if (!Item.Io || Item.Io->Params().FileType() != pxftUnknown) return {};
  std::string named;
  switch (Item.SrcFormat) {
    case sfBMP: case sfJPEG: case sfGIF: case sfPNG: case sfTIFF: case sfPSD: case sfPCX:
      named = SrcFormatName(Item.SrcFormat);
      break;
    case sfOther:
      named = OwnReaderExtensionName(Item.SrcFileExt);
      // Otherwise the system decoders, asked for such content, give their own reason.
      if (named.empty() && !Item.Settings().GlobalUseWIC)
        return "its content is of no format this program's own readers know, and the system decoders are off";
      break;
    default: break;
  }
  // A ".gif" source of unknown content yields "its name says GIF, but ..."; formats left to the
  // default case yield an empty string.
  return named.empty() ? std::string() : "its name says " + named + ", but its content is of no format this program reads";
}

// Both bitmaps and the I/O object exist from the start, so the frame loop uses them without a null
// test. The run is held by bare pointer and must outlive the item.
TImageItem::TImageItem(TRunState& Run)
    : BmpInput(std::make_unique<raster::TPxBitmap>()),
      BmpOutput(std::make_unique<raster::TPxBitmap>()),
      Io(std::make_unique<imageio::TImageIO>()),
      fRun(&Run) {}

// The I/O object may be attached to the output bitmap: it goes first.
TImageItem::~TImageItem() { Io.reset(); }

const TRunState& RunOf(const TImageItem& Item) { return Item.Run(); }
int64_t TaskIdOf(const TImageItem& Item) { return Item.TaskID; }

}  // namespace engine
