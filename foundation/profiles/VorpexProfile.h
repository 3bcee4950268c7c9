// A profile: one named set of processing settings, with its watermark and
// border records, the text form of the watermark font, and the table of its
// persisted properties that every store walks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/profiles/PersistedProperty.h"
#include "foundation/profiles/ProfileEnums.h"

namespace foundation {

// $00BBGGRR; a value with the top byte set is a system colour.
using TColor = int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;

// The watermark font: face, size in points, colour and style bits
// (1 bold, 2 italic, 4 underline, 8 strike-out).
struct TFontSpec {
  std::string Name = "Arial";
  int32_t Size = 36;
  TColor Color = 0x0000FFFF;
  uint8_t Style = 0;
  int32_t PixelsPerInch = 96;
  friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

// A number field of the font text that is not a number.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TWatermarkInfo {
  E_WmMode Mode = WM_Image;
  std::string ImageFile;
  E_WmResize ScaleMode = WR_None;
  int32_t ResizeScale = 20;
  std::string Text;
  TFontSpec Font;
  TColor Background = clNone;
  bool ReduceFont = false;
  E_WmPosition Position = WP_Center;
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t Alpha = 255;
  bool Shadow = false;
  TColor ShadowColor = 0x00808080;
  bool Glow = false;
  TColor GlowColor = 0x0000FFFF;
  float Angle = 0;
  bool WordWrap = true;

  void Reset() { *this = TWatermarkInfo{}; }
  void Assign(const TWatermarkInfo& source) { *this = source; }
  friend bool operator==(const TWatermarkInfo&, const TWatermarkInfo&) = default;
};

struct TBorderInfo {
  E_ResUnit ResUnit = RU_Pixel;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  TColor Color = 0;

  void SetBorder(E_ResUnit unit, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor color) {
    ResUnit = unit;
    Left = left;
    Top = top;
    Right = right;
    Bottom = bottom;
    Color = color;
  }
  void Assign(const TBorderInfo& source) { *this = source; }
  friend bool operator==(const TBorderInfo&, const TBorderInfo&) = default;
};

// The renaming mask that new and reset profiles get; set by the main window.
std::string ProfileDefaultMask();
void SetProfileDefaultMask(std::string mask);

class TVorpexProfileList;

// The persisted fields of a profile itself (not of its records), with the
// defaults that Reset restores.
struct TProfileFields {
  int32_t Width = 0, Height = 0;
  E_ResUnit ResUnit = RU_Pixel;
  E_Filtering Scaler = FI_Lanczos;
  E_PicFormat Format = FM_Original;
  E_PixelFormat PixelFormat = PF_Auto;
  int32_t Quality = 90;
  E_QualityType QualityType = QT_Quality;
  bool KeepQuality = true;
  bool AdjustPortrait = false;
  bool CopyExif = true, CopyXmp = true, CopyIptc = true, CopyIcc = true;
  std::string FilenameMask;
  bool UseWatermark = false, InvertColors = false, Grayscale = false, Sepia = false, AddBorder = false,
       AutoEnhance = false;
  E_ResizeMode Mode = RM_Fit;
  E_ResizePolicy Policy = RP_Always;
  TColor PadColor = 0;
  bool KeepFileDate = false, ChangeDpi = false;
  int32_t Dpi = 96;
  bool QuickAccess = false, SendByEmail = false;
  int32_t PdfPageWidth = 0, PdfPageHeight = 0;
  E_Action Action = AC_Copies;
  std::string Destination = "<original>";
  E_OverwriteBehavior OverwriteBehavior = OW_Prompt;
  E_UploadTarget Upload = UT_None;
  std::string Version = "0.0.0.0";
  bool OptiPng = false;
  int8_t OptiPngLevel = 2;
  bool ReduceBeforeCrop = false;
  double RotateAngle = 0;
  E_FlipImage FlipImage = Flip_None;
  bool UserDefined = false;
  int32_t Brightness = 0, Contrast = 0;
  bool FixGamma = false;

};

class TVorpexProfile : public TProfileFields {
 public:
  explicit TVorpexProfile(TVorpexProfileList* collection = nullptr);

  void Reset();
  void Assign(const TVorpexProfile* source);

  // ---- public, not persisted
  const std::string& DisplayName() const { return fDisplayName; }
  void SetDisplayName(const std::string& name);
  bool CanSave = true;
  bool DigitalFrame = false;
  int32_t DigitalFrameTag = 0;
  bool FixedRes = false;
  bool NewUnsaved() const { return fNewUnsaved; }
  void SetNewUnsaved(bool v) { fNewUnsaved = v; }
  TWatermarkInfo& WatermarkInfo() { return fWatermark; }
  const TWatermarkInfo& WatermarkInfo() const { return fWatermark; }
  TBorderInfo& BorderInfo() { return fBorder; }
  const TBorderInfo& BorderInfo() const { return fBorder; }
  TVorpexProfileList* Collection() const { return fCollection; }
  // Called when the display name changes (the owning list refreshes its display).
  std::function<void(TVorpexProfile&)> OnDisplayNameChanged;

  // ---- persisted views of the records with behaviour of their own
  std::string WatermarkText() const;  // the record's text without CR LF pairs
  void SetWatermarkText(const std::string& text);
  std::string WatermarkFont() const;
  // Parses only when the text differs from the current font's; raises EConvertError.
  void SetWatermarkFont(const std::string& text);
  void SetWatermarkFile(const std::string& file);

  // ---- storage through the owning list (TVorpexProfileList): Save raises
  // std::logic_error without a list; the others then do nothing.
  bool Save();
  bool Restore();
  // Frees this profile when it belongs to a list.
  bool Delete(bool markDeleted);
  void LoadDefaults();
  bool SaveDefaults() const;

 private:
  TVorpexProfileList* fCollection;
  std::string fDisplayName;
  bool fNewUnsaved = true;
  TWatermarkInfo fWatermark;
  TBorderInfo fBorder;
};

std::string FontToProfileText(const TFontSpec& font);
// False (font unchanged) for a text under 4 characters or not of 4 fields;
// raises EConvertError (font unchanged) when a number field is not a number.
bool ProfileTextToFont(std::string_view text, TFontSpec& font);

bool IsValidProfileSectionName(std::string_view name);

// ---- the persisted-property table

using TProfileProperty = TPersistedProperty<TVorpexProfile>;

// The 69 persisted properties in the order they are written.
std::span<const TProfileProperty> ProfileProperties();
const TProfileProperty* FindProfileProperty(std::string_view name);

}  // namespace foundation
