// The load and save entry points of the image I/O object: the format from the
// file name, the content or the caller, then the format's row of the dispatch
// or, for plug-in formats, the registry entry's own functions.
#include <array>
#include <string_view>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"

namespace imageio {

namespace {

constexpr uint16_t kShareRead = raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite;

// Addresses the URL loader would take; no URL loader is built in.
bool IsURL(const std::string& FileName) {
  constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "ftp://"};
  const std::string lower = AsciiLower(std::string_view(FileName).substr(0, 8));
  for (std::string_view scheme : kSchemes)
    if (std::string_view(lower).starts_with(scheme)) return true;
  return false;
}

}  // namespace

// ---- loads ------------------------------------------------------------------

// URLs and video files are not read here: both end as a failed load.
void TImageIO::LoadFromFile(const std::string& FileName) {
  if (HandOff([this, FileName] { LoadFromFile(FileName); })) return;
  if (fBitmap == nullptr) return;
  if (FileName.empty() || IsURL(FileName)) return FinishWith(true);
  const std::string extension = LowerExtension(FileName);
  if (extension == ".avi") return FinishWith(true);
  const TPxFileFormatInfo* entry = FileFormatByExtension(extension);
  if (entry == nullptr) return FinishWith(true);
  if (entry->InternalFormat) {
    if (const auto loader = FormatLoader(entry->FileType)) {
      LoadFormatFromFile(FileName, entry->FileType, *loader);
      return;
    }
  }
  LoadPluginFile(FileName, entry->ReadFunction, entry->FileType, false);
}

void TImageIO::LoadFromFileAuto(const std::string& FileName) {
  if (HandOff([this, FileName] { LoadFromFileAuto(FileName); })) return;
  const int32_t type = DetectFileFormat(FileName, false);
  if (type != pxftUnknown)
    LoadFromFileFormat(FileName, type);
  else
    LoadFromFile(FileName);
}

void TImageIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  if (HandOff([this, FileName, FileFormat] { LoadFromFileFormat(FileName, FileFormat); })) return;
  const TPxFileFormatInfo* entry = FileFormatInfoByType(FileFormat);
  if (entry == nullptr) return;
  if (!entry->InternalFormat) return LoadPluginFile(FileName, entry->ReadFunction, entry->FileType, true);
  if (const auto loader = FormatLoader(FileFormat))
    LoadFormatFromFile(FileName, FileFormat, *loader);
  else
    LoadFromFile(FileName);
}

// An unrecognised stream changes nothing: not the raster, the record or Aborting.
void TImageIO::LoadFromStream(raster::TPxStream& Stream) {
  if (HandOff([this, &Stream] { LoadFromStream(Stream); })) return;
  const int64_t start = Stream.Position();
  const int32_t type = DetectStreamFormat(Stream);
  const TPxFileFormatInfo* entry = FileFormatInfoByType(type);
  if (entry == nullptr) return;
  Stream.SetPosition(start);
  if (!entry->InternalFormat) return LoadPluginStream(Stream, entry->ReadFunction, entry->FileType);
  if (const auto loader = FormatLoader(type)) LoadFormatFromStream(Stream, type, *loader);
}

// Metafiles load only by file name.
void TImageIO::LoadFromStreamFormat(raster::TPxStream& Stream, int32_t FileFormat) {
  if (HandOff([this, &Stream, FileFormat] { LoadFromStreamFormat(Stream, FileFormat); })) return;
  if (FileFormat == pxftUnknown) return LoadFromStream(Stream);
  const TPxFileFormatInfo* entry = FileFormatInfoByType(FileFormat);
  if (entry == nullptr) return;
  if (!entry->InternalFormat) return LoadPluginStream(Stream, entry->ReadFunction, entry->FileType);
  if (FileFormat == pxftWMF || FileFormat == pxftEMF) return;
  if (const auto loader = FormatLoader(FileFormat)) LoadFormatFromStream(Stream, FileFormat, *loader);
}

void TImageIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (HandOff([this, Buffer, BufferSize, Format] { LoadFromBuffer(Buffer, BufferSize, Format); })) return;
  if (Buffer == nullptr || BufferSize <= 0) return SetAborting(true);
  raster::TPxMemStream stream(Buffer, BufferSize);
  if (Format != pxftUnknown)
    LoadFromStreamFormat(stream, Format);
  else
    LoadFromStream(stream);
}

// Plug-in formats (and built-in types without a loader, whose read marker
// reads nothing). Without PassExceptions a raising reader counts as a failed
// load. The default resolution is not applied on this path.
void TImageIO::LoadPluginFile(const std::string& FileName, codecs::TPxReadImageStream Read, int32_t FileType,
                              bool PassExceptions) {
  SetFileInfo(nullptr, pxftUnknown);
  fParams->ResetInfo();
  if (Read == nullptr) return FinishWith(true);
  SetAborting(true);
  if (!MakeConsistentBitmap({})) return;
  raster::TPxWideFileStream file(FileName, kShareRead);
  SetAborting(false);
  codecs::TProgressRec progress = MakeProgressRec();
  SetFileInfo(&FileName, FileType);
  try {
    Read(file, fBitmap, *fParams, progress, false);
  } catch (...) {
    if (PassExceptions) {
      DoFinishWork();
      throw;
    }
    SetAborting(true);
  }
  if (!Aborting()) {
    if (AutoAdjustDPI) AdjustDPI();
    SetViewerDPI(fParams->DpiX(), fParams->DpiY());
  }
  Update();
  DoFinishWork();
}

void TImageIO::LoadPluginStream(raster::TPxStream& Stream, codecs::TPxReadImageStream Read, int32_t FileType) {
  fParams->ResetInfo();
  SetFileInfo(nullptr, pxftUnknown);
  if (Read == nullptr) return FinishWith(true);
  SetAborting(false);
  if (!MakeConsistentBitmap({})) return DoFinishWork();
  codecs::TProgressRec progress = MakeProgressRec();
  fParams->SetFileType(FileType);
  try {
    Read(Stream, fBitmap, *fParams, progress, false);
    if (AutoAdjustDPI) AdjustDPI();
    SetViewerDPI(fParams->DpiX(), fParams->DpiY());
    Update();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---- saves ------------------------------------------------------------------

// The saver's own extension list first; any other extension through the
// registry: plug-ins write through their function, built-in entries fail.
void TImageIO::SaveToFile(const std::string& FileName) {
  if (HandOff([this, FileName] { SaveToFile(FileName); })) return;
  if (FileName.empty()) return;
  const std::string extension = LowerExtension(FileName);
  if (const int32_t type = SaveExtensionType(extension); type != pxftUnknown) {
    if (const auto saver = FormatSaver(type))
      SaveFormatToFile(FileName, type, *saver);
    else
      SetAborting(true);
    return;
  }
  // A built-in entry's write function only marks what the format can do:
  // writing through it would leave an empty file and report success.
  const TPxFileFormatInfo* entry = FileFormatByExtension(extension);
  if (entry == nullptr || entry->WriteFunction == nullptr || entry->InternalFormat) return SetAborting(true);
  SavePlugin(nullptr, &FileName, entry->WriteFunction, entry->FileType);
}

void TImageIO::SaveToStream(raster::TPxStream& Stream, int32_t FileType) {
  if (HandOff([this, &Stream, FileType] { SaveToStream(Stream, FileType); })) return;
  if (HasOwnSaver(FileType)) {
    if (const auto saver = FormatSaver(FileType))
      SaveFormatToStream(Stream, FileType, *saver);
    else
      SetAborting(true);
    return;
  }
  const TPxFileFormatInfo* entry = FileFormatInfoByType(FileType);
  if (entry == nullptr || entry->WriteFunction == nullptr) return SetAborting(true);
  SavePlugin(&Stream, nullptr, entry->WriteFunction, entry->FileType);
}

// Writes through a registry entry's function into Stream, or into the file
// FileName (created here) when Stream is nullptr.
void TImageIO::SavePlugin(raster::TPxStream* Stream, const std::string* FileName, codecs::TPxWriteImageStream Write,
                          int32_t FileType) {
  SetAborting(FileName != nullptr);
  if (!MakeConsistentBitmap({})) return DoFinishWork();
  ConvertForSave(ssTo24Or1, false);
  std::unique_ptr<raster::TPxWideFileStream> file;
  if (FileName != nullptr) {
    file = std::make_unique<raster::TPxWideFileStream>(*FileName, raster::TPxWideFileStream::fmCreate);
    SetAborting(false);
    Stream = file.get();
  }
  codecs::TProgressRec progress = MakeProgressRec();
  if (FileName != nullptr) SetFileInfo(FileName, FileType);
  fParams->SetFileType(FileType);
  try {
    Write(*Stream, fBitmap, *fParams, progress);
    if (file != nullptr) {
      file->Close();
      SetFileInfo(FileName, FileType);
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

}  // namespace imageio
