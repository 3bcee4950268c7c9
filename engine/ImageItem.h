// One file in flight on one task: its source facts, the decoded and the output frame, its
// image I/O object with the header's parameters, its metadata and the multi-frame output.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/RunState.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/metadata/IccProfile.h"
#include "platform/MetadataLib.h"
#include "platform/ThreadPool.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace engine {

// The engine's own source format codes.
enum SrcFormatCode : uint8_t {
  sfBMP = 0,
  sfJPEG = 1,
  sfGIF = 2,
  sfPNG = 3,
  sfTIFF = 4,
  sfJPEG2000 = 5,
  sfPSD = 6,
  sfPCX = 7,
  sfTGA = 8,
  sfWebP = 9,
  sfCameraRaw = 10,
  sfOther = 255,
};

// The code of an image-library file type; sfOther for every type without one.
SrcFormatCode SrcFormatFromFileType(int32_t FileType);
// The code of a lower-case extension with its dot (compared exactly); sfOther when unknown.
SrcFormatCode SrcFormatFromExtension(std::string_view Extension);
// The format an extension names (any case, with its dot), for telling whether a name fits
// what it holds: the table of SrcFormatFromExtension, else the format registry's entry (sfOther
// for a format the engine has no code for, such as ".ico" or ".pdf"); ".jps" names the JPEG it
// holds. nullopt for an extension that names no format ("", ".dat").
std::optional<SrcFormatCode> SrcFormatNamedBy(std::string_view Extension);
// The source format of a collage: the one its destination's extension names where the engine
// writes that format as the original, JPEG where it names none or another.
SrcFormatCode CollageSrcFormat(const std::string& Destination);
// The short name of a source format in log lines: "BMP", "JPG", ..., "unk." (code 255), "N/A".
std::string_view SrcFormatName(int32_t Code);

class TImageItem;
// The source format's name in the item's log lines: SrcFormatName, except that a source the
// engine has no code for is named by its file type's first extension ("DCM", "EMF", ...), or,
// when no reader of ours knows it, by the system decoder's name of it in capitals ("XPM").
std::string SourceFormatName(const TImageItem& Item);
// Why a source failed that only its name made one of the formats our own readers know by their
// content (a file named .gif that holds no GIF): no reader took it, so none said why; or whose
// content none of our own readers knows while the system decoders are off. Empty for any other
// source.
std::string UnknownContentReason(const TImageItem& Item);

// What tells one file from another at the same name: device, inode, size and modification time.
struct TFileIdentity {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0, ModifiedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
  // The file at path as stat sees it; nullopt when there is none.
  static std::optional<TFileIdentity> Of(const std::string& Path);
};

class TImageItem {
 public:
  // Create: the run is kept (its settings and profile are the item's); SrcFormat := 255.
  explicit TImageItem(TRunState& Run);
  ~TImageItem();
  TImageItem(const TImageItem&) = delete;
  TImageItem& operator=(const TImageItem&) = delete;

  TRunState& Run() const { return *fRun; }
  const TRunSettings& Settings() const { return fRun->Settings; }
  const foundation::TVorpexProfile& Profile() const { return *fRun->ProfileCopy; }
  // The run's cancel flag: every stage tests it.
  bool Cancelled() const { return fRun->Cancel.load(); }
  bool Preview() const { return fRun->Settings.PreviewOnly; }

  platform::TLoopTask* Task = nullptr;
  int64_t TaskID = 0;
  std::string Filename;        // full source path (collage: the profile's Destination)
  int64_t FileSize = 0;
  std::string OutputFilename;  // full output path
  std::string OriginalBackup;  // SHA-256 of the backup holding the replaced file's original, when there is one
  std::filesystem::file_time_type OriginalDate{};  // the source's last-write time
  std::optional<TFileIdentity> SourceIdentity;     // the source as it was read
  SrcFormatCode SrcFormat = sfOther;
  std::string SystemFormat;    // the system decoder's name of the format it read the source in ("xpm")
  std::string SrcFileExt;      // the source's extension, lower case with its dot
  // Naming pieces of the source: folder (with trailing "/"), base name, extension without dot.
  std::string SourceFolder, SourceBaseName, SourceExtension;

  std::unique_ptr<raster::TPxBitmap> BmpInput;   // the decoded frame
  std::unique_ptr<raster::TPxBitmap> BmpOutput;  // the frame being made
  std::unique_ptr<imageio::TImageIO> Io;         // the header's parameters; TIFF outputs write through it
  platform::TExifData Exif;
  platform::TIPTCData Iptc;
  imageio::TIccProfile Icc;

  bool SaveAsJpg = false;
  int32_t DpiX = 96, DpiY = 96;
  int32_t CurrentImgIdx = 0;
  int32_t TargetWidth = 0, TargetHeight = 0;  // the target size of the current frame
  std::unique_ptr<raster::TPxMemoryStream> MultiStream;
  // The GIF loader's canvas between the frames of an animated source read frame by frame.
  std::unique_ptr<imageio::TGIFFrameState> GifFrames;
  std::shared_ptr<TRunDocument> Pdf;  // the item's own document of a multi-frame PDF output
  bool PdfPagesPlaced = false;        // the frame loop put the file's pages into the run's document
  int32_t FileNum = 0;
  int32_t OriginalQuality = -1;
  bool LoadedWithCMS = false;
  bool IsCollage = false;
  // The user refused this picture at the quality question (which also cancels the run).
  bool QualityRefused = false;
  imageio::TIOJPEGColorspace JPEG_ColorSpace = imageio::ioJPEG_YCbCr;
  imageio::TIOTIFFPhotometInterpret TIFF_PhotometInterpret = imageio::ioTIFF_RGB;
  // The two colours of a one-bit palette source (of its current page) other than black and
  // white, as its header gives them: a bilevel output keeps them.
  std::optional<std::array<raster::TRGB, 2>> BilevelColours;
  std::shared_ptr<void> ParkedInput;  // a preview source parked on disk (its file goes with it)

 private:
  TRunState* fRun;
};

}  // namespace engine
