// The format registry: the built-in entries, plug-in registration and the
// lookups by type and by extension.
#include "imageio/formats/PxFileFormats.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"

namespace imageio {

namespace {

// Keeps the known formats as an ordered list of owned entries behind a reader-writer lock. The
// built-in rows become entries when the registry is built, plug-ins are appended after them, and
// lookups by type or extension scan from the front, so the earliest match wins. Lookups hand out
// plain pointers after dropping the lock; these stay good until their entry is unregistered or the
// registry is rebuilt or freed. Built-in entries carry marker functions that say whether a type
// can be read or written, and for GIF these follow the installed LZW coders.
struct TBuiltInFormat {
  TPxFileType Type;
  const char* FullName;
  const char* Extensions;
  bool Read;
  bool Write;
  TPreviewParams Page;
};

// In registry order: lookups return the first match. The viewer's own object
// and layer files keep their numbers and extensions, but no viewer is built
// into this program, so they can be neither read nor written.
constexpr TBuiltInFormat kBuiltInFormats[] = {
    {pxftTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, ppTIFF},
    {pxftGIF, "CompuServe Bitmap", "GIF", true, true, ppGIF},
    {pxftJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, ppJPEG},
    {pxftPCX, "PaintBrush", "PCX", true, true, ppPCX},
    {pxftBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, ppBMP},
    {pxftBMPRAW, "Raw Bitmap", "", true, true, 0},
    {pxftICO, "Windows Icon", "ICO", true, true, 0},
    {pxftCUR, "Windows Cursor", "CUR", true, false, 0},
    {pxftPNG, "Portable Network Graphics", "PNG", true, true, ppPNG},
    {pxftDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", true, false, 0},
    {pxftWMF, "Windows Metafile", "WMF", true, false, 0},
    {pxftEMF, "Enhanced Windows Metafile", "EMF", true, false, 0},
    {pxftTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, ppTGA},
    {pxftPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, 0},
    {pxftWBMP, "Wireless Bitmap", "WBMP", true, true, 0},
    {pxftJP2, "JPEG2000", "JP2", true, true, ppJ2000},
    {pxftJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, ppJ2000},
    {pxftPS, "PostScript Level 2", "PS;EPS", false, true, 0},
    {pxftPDF, "Adobe PDF", "PDF", false, true, 0},
    {pxftDCX, "Multipage PCX", "DCX", true, true, 0},
    {pxftRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", true, false, 0},
    {pxftPSD, "Photoshop PSD", "PSD", true, true, 0},
    {pxftVOF, "Vectorial objects", "VOF", false, false, 0},
    {pxftLYR, "Layers", "LYR", false, false, 0},
    {pxftALL, "Layers and objects", "ALL", false, false, 0},
};
// Kept out of the array because this entry is optional; when asked for, it goes in after the other
// built-in ones.
constexpr TBuiltInFormat kHDPhotoFormat = {pxftHDP, "Microsoft HD Photo", "WDP;HDP;JXR", true, true, 0};

struct TRegistry {
  std::shared_mutex Lock;
  // Entries are held by pointer so that their addresses survive growth of the vector and earlier
  // lookup results stay good.
  std::vector<std::unique_ptr<TPxFileFormatInfo>> Entries;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

std::unique_ptr<TPxFileFormatInfo> MakeBuiltIn(const TBuiltInFormat& f) {
  auto entry = std::make_unique<TPxFileFormatInfo>();
  entry->FileType = f.Type;
  entry->FullName = f.FullName;
  entry->Extensions = f.Extensions;
  entry->InternalFormat = true;
  entry->DialogPage = f.Page;
  // A null slot means that the type cannot be read; IsReadableExtension tests for just that.
  entry->ReadFunction = f.Read ? &InternalReadMarker : nullptr;
  entry->WriteFunction = f.Write ? &InternalWriteMarker : nullptr;
  entry->TryFunction = &InternalTryMarker;
  return entry;
}

// The items of an extension list, cut at each ";" and not trimmed; an empty
// list has none.
std::vector<std::string_view> ExtensionItems(std::string_view list) {
  std::vector<std::string_view> items;
  // Without this the loop would yield one empty item for an empty list, and a name with no
  // extension would then match the Raw Bitmap entry.
  if (list.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t cut = list.find(';', start);
    // "TIF;TIFF" gives cut 3 and the item "TIF"; from start 4 no further ";" is found and the
    // rest, "TIFF", is taken. The views point into the caller's text, which must outlive them.
    items.push_back(list.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) return items;
    start = cut + 1;
  }
}

// Takes no lock itself: the caller must hold the registry's, exclusively if it is going to change
// the entry.
TPxFileFormatInfo* FindByType(TRegistry& r, int32_t FileType) {
  for (const auto& entry : r.Entries)
    if (entry->FileType == FileType) return entry.get();
  return nullptr;
}

// Name and first extension for the record's FileTypeStr.
bool RegisteredTypeName(int32_t FileType, std::string& Name, std::string& FirstExtension) {
  const TPxFileFormatInfo* entry = FileFormatInfoByType(FileType);
  if (entry == nullptr) return false;
  Name = entry->FullName;
  FirstExtension = FileFormatExtension(FileType, 0);
  return true;
}

}  // namespace

// The body is empty because just the address counts: ReadHeader calls a ReadFunction only on
// entries that are not InternalFormat.
void InternalReadMarker(raster::TPxStream&, raster::TPxBitmap*, TImageParams&, codecs::TProgressRec&, bool) {}
void InternalWriteMarker(raster::TPxStream&, raster::TPxBitmap*, TImageParams&, codecs::TProgressRec&) {}
// Answers false so that a built-in entry in the try list claims no stream.
bool InternalTryMarker(raster::TPxStream&, int32_t) { return false; }

void BuildFileFormatRegistry(bool WithHDPhoto) {
  std::vector<std::unique_ptr<TPxFileFormatInfo>> entries;
  for (const TBuiltInFormat& f : kBuiltInFormats) entries.push_back(MakeBuiltIn(f));
  if (WithHDPhoto) entries.push_back(MakeBuiltIn(kHDPhotoFormat));
  {
    std::unique_lock guard(Registry().Lock);
    // Replaces the whole list, so plug-ins registered before go too, and GIF is back to readable
    // and writable until UpdateGIFFormatStatus runs again.
    Registry().Entries = std::move(entries);
  }
  SetFileTypeNameLookup(&RegisteredTypeName);
}

void FreeFileFormatRegistry() {
  std::unique_lock guard(Registry().Lock);
  Registry().Entries.clear();
}

void RegisterFileFormat(std::unique_ptr<TPxFileFormatInfo> Entry) {
  if (Entry == nullptr) return;
  std::unique_lock guard(Registry().Lock);
  // Duplicates are accepted, but a later entry with the same type or extension stays hidden behind
  // the earlier one in lookups.
  Registry().Entries.push_back(std::move(Entry));
}

void UnregisterFileFormat(int32_t FileType) {
  std::unique_lock guard(Registry().Lock);
  auto& entries = Registry().Entries;
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [FileType](const auto& entry) { return entry->FileType == FileType; });
  // One entry goes per call, the first of that type; a later duplicate then becomes the one found.
  if (it != entries.end()) entries.erase(it);
}

const TPxFileFormatInfo* FileFormatInfoByType(int32_t FileType) {
  std::shared_lock guard(Registry().Lock);
  return FindByType(Registry(), FileType);
}

int32_t FileFormatExtensionCount(int32_t FileType) {
  const TPxFileFormatInfo* entry = FileFormatInfoByType(FileType);
  return entry == nullptr ? 0 : int32_t(ExtensionItems(entry->Extensions).size());
}

std::string FileFormatExtension(int32_t FileType, int32_t Index) {
  const TPxFileFormatInfo* entry = FileFormatInfoByType(FileType);
  if (entry == nullptr || Index < 0) return {};
  const auto items = ExtensionItems(entry->Extensions);
  // TIFF has six items, so indices 0 to 5 give "TIF" to "XIF" and 6 gives an empty string, the
  // same answer as for an unknown type.
  return size_t(Index) < items.size() ? std::string(items[size_t(Index)]) : std::string();
}

const TPxFileFormatInfo* FileFormatByExtension(std::string_view Extension) {
  std::string wanted = AsciiLower(Extension);
  // One leading dot is dropped, so ".TIFF" and "tiff" both search for "tiff".
  if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
  std::shared_lock guard(Registry().Lock);
  for (const auto& entry : Registry().Entries)
    for (std::string_view item : ExtensionItems(entry->Extensions))
      if (AsciiLower(item) == wanted) return entry.get();
  return nullptr;
}

std::string AsciiLower(std::string_view Text) {
  std::string lower(Text);
  // Changes A to Z alone, whatever the locale, so the bytes of non-ASCII UTF-8 letters pass
  // through unchanged.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return lower;
}

std::vector<TPxFormatTry> FileFormatTryFunctions() {
  // The pairs are copied out so that the caller can run the functions without holding the lock.
  std::vector<TPxFormatTry> tries;
  std::shared_lock guard(Registry().Lock);
  for (const auto& entry : Registry().Entries)
    if (entry->TryFunction != nullptr) tries.push_back({entry->FileType, entry->TryFunction});
  return tries;
}

std::string LowerExtension(std::string_view FileName) {
  const size_t dot = FileName.find_last_of('.');
  const size_t slash = FileName.find_last_of('/');
  // A dot before the last slash belongs to a folder: "scans.v2/page" gives an empty string, while
  // "scans/page.TIF" gives ".tif", dot included.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(FileName.substr(dot));
}

bool IsReadableExtension(std::string_view FileName) {
  const TPxFileFormatInfo* entry = FileFormatByExtension(LowerExtension(FileName));
  return entry != nullptr && entry->ReadFunction != nullptr;
}

void UpdateGIFFormatStatus() {
  // Fetched before the registry lock is taken, so this function never holds the two locks at once.
  const TPxLZWCoders coders = DefaultLZWCoders();
  std::unique_lock guard(Registry().Lock);
  TPxFileFormatInfo* gif = FindByType(Registry(), pxftGIF);
  if (gif == nullptr) return;
  gif->ReadFunction = coders.GIFDecomp != nullptr ? &InternalReadMarker : nullptr;
  gif->WriteFunction = coders.GIFComp != nullptr ? &InternalWriteMarker : nullptr;
}

}  // namespace imageio
