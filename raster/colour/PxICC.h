// One ICC colour profile kept as raw bytes and opened in the colour system,
// with the transform of pixel rows or whole rasters into another profile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ColorSystem.h"
#include "raster/core/PxBitmap.h"
#include "raster/colour/PxCMYK.h"
#include "raster/core/PxStream.h"

namespace raster {

class TPxColorMemo;

// Row formats of the colour conversion of codec rows (the codes callers pass).
enum TPxRowFormat : int32_t {
  pxrfRGB = 0,        // red, green, blue
  pxrfBGR = 1,        // blue, green, red: the px24RGB pixel
  pxrfCMYK = 2,       // four inverted inks: the pxCMYK pixel
  pxrfCMYKPlain = 3,  // four plain inks in 6-byte pixels
  pxrfCIELab = 4,     // the pxCIELab pixel: L x 2.5, signed a, signed b
  pxrfGray = 5,       // one grey byte
  pxrfRGB48 = 6,      // three 16-bit words in machine order
  pxrfRGB48BE = 7,    // three 16-bit words, high byte first
  pxrfYCbCr = 8,      // Y, Cb, Cr
};
// Bytes of one pixel of a row format; 0 for an unknown code.
int32_t PxRowFormatBytes(int32_t code);

// Process-wide default for applying embedded profiles while loading (off at
// start). A load decides once, from its own setting when it carries one, and
// passes the decision down (see PxColorManageRow): the switch may change
// while other loads run.
inline std::atomic<bool> PxEnableColorManagement{false};

class TPxICC {
 public:
  // The argument chose another colour engine once; there is only one now.
  explicit TPxICC(bool UseLCMS = false);
  ~TPxICC();
  TPxICC(const TPxICC&) = delete;
  TPxICC& operator=(const TPxICC&) = delete;

  // Frees the transform, closes the profile, drops the bytes; not applied.
  void Clear();
  // Clear, copy the bytes, open them. Bytes beyond the blob limit leave it empty.
  void LoadFromBuffer(const void* buffer, int64_t bufferlen);
  void LoadFromBuffer(std::span<const uint8_t> bytes) { LoadFromBuffer(bytes.data(), int64_t(bytes.size())); }
  // StandardICC: the profile is the rest of the stream; otherwise a 32-bit
  // little-endian length comes first. A short stream raises EReadError.
  void LoadFromStream(TPxStream& Stream, bool StandardICC);
  void SaveToStream(TPxStream& Stream, bool StandardICC) const;
  void LoadFromFile(const std::string& FileName);
  // Clear, copy source's bytes, open them (not the applied mark, not a transform).
  void Assign(const TPxICC& source);
  bool IsValid() const { return fMSProfile != nullptr; }
  // The colour system's sRGB profile: no raw bytes, no description.
  void Assign_sRGBProfile();
  // Profiles this colour system does not make: each only clears.
  void Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_);
  void Assign_LabProfileFromTemp(int32_t TempK);
  void Assign_LabProfileD50();
  void Assign_XYZProfile();

  bool IsTransforming() const { return fMSTransform != nullptr; }
  // Deletes the cached transform; when there was one the profile counts as applied.
  void FreeTransform();
  // Converts one row of ImageWidth pixels from this profile into Destination.
  // The transform is made on first use and kept for the same destination,
  // row codes, Intent and Flags. False (output untouched) without a transform
  // or for an output code the colour entries cannot be written back to. The
  // input row is only read.
  bool Transform(TPxICC& Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent, int32_t Flags,
                 const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth);
  // Gives DestinationBitmap the source's size and transforms row by row,
  // stopping at the first row that fails. False when a row of either raster is
  // too short for its code.
  bool Apply(TPxBitmap& SourceBitmap, int32_t SourceFormat, TPxBitmap& DestinationBitmap, int32_t DestinationFormat,
             TPxICC& DestinationProfile, int32_t Intent, int32_t Flags);
  // The same in place.
  bool Apply2(TPxBitmap& Bitmap, int32_t SourceFormat, int32_t DestinationFormat, TPxICC& DestinationProfile,
              int32_t Intent, int32_t Flags);
  // Converts px8g, px24RGB, pxCMYK, px48RGB or pxCIELab rasters into one of
  // those formats and DestProfile; false (raster unchanged) otherwise or when
  // no transform can be made. The profile counts as applied afterwards.
  bool ConvertBitmap(TPxBitmap& Bitmap, TPxPixelFormat DestPixelFormat, TPxICC& DestProfile);

  platform::HTRANSFORM MSTransform() const { return fMSTransform.get(); }
  bool IsApplied() const { return fApplied; }
  const uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
  int32_t RawLength() const { return int32_t(fRaw.size()); }
  std::span<const uint8_t> RawBytes() const { return fRaw; }
  const std::string& Copyright() const { return fCopyright; }
  const std::string& Description() const { return fDescription; }

 private:
  void OpenRaw();
  void ReadTextTags();
  // What names this profile to the shared colour tables; empty when not valid.
  std::span<const uint8_t> MemoName() const;
  bool MakeTransform(TPxICC& Destination);
  bool TransformRows(TPxBitmap* source, int32_t sourceCode, TPxBitmap& target, int32_t targetCode,
                     TPxICC& profile, int32_t Intent, int32_t Flags);

  std::vector<uint8_t> fRaw;
  platform::TColorProfileHandle fMSProfile;
  uint64_t fIdentity = 0;  // new for every profile opened; keys the cached transform
  bool fApplied = false;
  int32_t fInputFormat = -1, fOutputFormat = -1;
  uint64_t fDestination = 0;  // identity of the cached transform's destination profile
  int32_t fIntent = 0, fFlags = 0;
  platform::TColorTransformHandle fMSTransform;
  std::shared_ptr<TPxColorMemo> fMemo;  // shared table of the cached transform, if any
  std::string fCopyright;
  std::string fDescription;
};

// The channels of the colour space a profile's header names: 1 for grey, 3 for
// RGB, Lab and the other three-channel spaces, 4 for CMYK; 0 when the header is
// short or names a space not listed here.
int32_t PxProfileChannels(std::span<const uint8_t> profile);
// Whether a profile may describe a picture of that many channels: false when
// both counts are known and differ (an RGB profile for a CMYK or grey picture).
bool PxProfileFitsChannels(std::span<const uint8_t> profile, int32_t channels);

// The CMYK conversions of the pixel formats through a CMYK profile: the
// transforms from it to the colour system's sRGB profile and back, made once
// here and then only read, so any number of threads may convert at once.
// nullptr when the bytes are not a usable CMYK profile. The factory given to
// PxSetCMYKTransformFactory calls this with the program's CMYK profile.
std::unique_ptr<TPxCMYKTransforms> PxMakeICCCMYKTransforms(std::span<const uint8_t> CMYKProfile);

// The program's own CMYK profile (a coated-press output profile, kept
// zlib-compressed in the program), decompressed; empty when it cannot be.
std::vector<uint8_t> PxBuiltInCMYKProfile();
// The transforms of the built-in CMYK profile: the factory every process starts with.
std::unique_ptr<TPxCMYKTransforms> PxBuiltInCMYKTransforms();

// The colour-managed step of the codecs' row conversion. The source profile is
// Input, or Default when Default is valid and Input is not; when enabled, the
// source is valid and not yet applied and Output is valid, the row is
// transformed into Output (true when done). enabled is the decision of the
// load being decoded; it falls back to the process-wide default.
bool PxColorManageRow(TPxICC* Input, TPxICC* Default, TPxICC* Output, const void* InputRow, int32_t InputFormat,
                      void* OutputRow, int32_t OutputFormat, int32_t Width,
                      bool enabled = PxEnableColorManagement.load());

}  // namespace raster
