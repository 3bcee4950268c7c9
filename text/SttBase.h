// The text style of the styled-text renderer: font, colours with opacities, placement in the
// render frame, outline, shadow, spacing and wrapping, and a small collection that names styles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/SttFont.h"

namespace stt {

// Where the text block sits in the frame: value / 3 is the row from the bottom, value % 3 the
// column from the left.
enum E_Subtitle_Align : int32_t {
  STTA_BOTTOM_LEFT,
  STTA_BOTTOM_CENTER,
  STTA_BOTTOM_RIGHT,
  STTA_MIDDLE_LEFT,
  STTA_MIDDLE_CENTER,
  STTA_MIDDLE_RIGHT,
  STTA_TOPLEFT,
  STTA_TOPCENTER,
  STTA_TOPRIGHT
};

enum E_Wrap_Style : int32_t { WS_SMART_EVEN, WS_TOP_WIDER, WS_EOL_WORDWRAP, WS_NO_WORDWRAP, WS_BOTTOM_WIDER };

struct TPoint {
  int64_t X = 0;
  int64_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Code pages written right to left.
bool IsRightToLeftCodePage(uint32_t codePage);

class TTypeSettingCollection;

class TTypeSettingEntry {
 public:
  // A free-standing style with its defaults.
  TTypeSettingEntry();
  // A style of a collection, before its defaults (the collection gives them once it holds it).
  struct TInCollection {
    TTypeSettingCollection* Collection;
  };
  explicit TTypeSettingEntry(TInCollection owner) : fCollection(owner.Collection) {}
  virtual ~TTypeSettingEntry() = default;
  TTypeSettingEntry(const TTypeSettingEntry&) = delete;
  TTypeSettingEntry& operator=(const TTypeSettingEntry&) = delete;

  void SetDefaults();
  // The same defaults, drawing with the 32-bit renderer.
  void SetBitmapRendererDefaults();
  // Copies every property into dest, which becomes an independent copy.
  void AssignTo(TTypeSettingEntry& dest) const;
  bool Modified() const { return fModified; }
  void ClearChangeFlag() { fModified = false; }
  // True when another style of the same collection has this name (letter case ignored).
  bool StyleExist(std::string_view aName) const;
  // Which of the text, outline, shadow and background colours lies nearest.
  TColor32 NearestColor(TColor32 Source) const;
  void ScaleRenderResolution(uint16_t NewRenderResX, uint16_t NewRenderResY);
  int64_t GetReScaledX(int64_t x) const { return RoundHalfEven(double(x) * fRescaleX); }
  int64_t GetReScaledY(int64_t y) const { return RoundHalfEven(double(y) * fRescaleY); }
  // The size of one average character.
  TPoint GetRecommendedSize(TPoint area) const;
  bool Init_private_font() const;
  const std::string& NameWithCp() const { return fName; }
  double RescaleX() const { return fRescaleX; }
  double RescaleY() const { return fRescaleY; }
  TTypeSettingCollection* Collection() const { return fCollection; }

  const std::string& Name() const { return fName; }
  void SetName(const std::string& value) { Assign(fName, value); }
  bool Default_style() const { return fDefaultStyle; }
  void SetDefault_style(bool value);
  const TFont& Font() const { return fFont; }
  void SetFont(const TFont& value);
  const std::string& font_file() const { return fFontFile; }
  void Setfont_file(const std::string& value);
  uint32_t CodePage() const { return fCodePage; }
  void SetCodePage(uint32_t value);
  bool RTLReadingOrder() const { return fRTLReadingOrder; }
  void SetRTLReadingOrder(bool value) { Assign(fRTLReadingOrder, value); }
  E_Wrap_Style WrapStyle() const { return fWrapStyle; }
  void SetWrapStyle(int32_t value);

#define TW_STT_PROPERTY(Type, Prop, field) \
  Type Prop() const { return field; }      \
  void Set##Prop(Type value) { Assign(field, value); }
  TW_STT_PROPERTY(uint16_t, RenderResX, fRenderResX)
  TW_STT_PROPERTY(uint16_t, RenderResY, fRenderResY)
  TW_STT_PROPERTY(bool, Bitmap32Renderer, fBitmap32Renderer)
  TW_STT_PROPERTY(TColor32, BackGroundColor, fBackGroundColor)
  TW_STT_PROPERTY(TColor32, OutlineColor, fOutlineColor)
  TW_STT_PROPERTY(TColor32, ShadowColor, fShadowColor)
  TW_STT_PROPERTY(TColor32, TextColor, fTextColor)
  TW_STT_PROPERTY(uint16_t, LeftMargin, fLeftMargin)
  TW_STT_PROPERTY(uint16_t, RightMargin, fRightMargin)
  TW_STT_PROPERTY(uint16_t, VertMargin, fVertMargin)
  TW_STT_PROPERTY(E_Subtitle_Align, Align, fAlign)
  TW_STT_PROPERTY(uint16_t, OutlineSize, fOutlineSize)
  TW_STT_PROPERTY(uint16_t, ShadowOffset, fShadowOffset)
  TW_STT_PROPERTY(E_Subtitle_Align, ShadowAlign, fShadowAlign)
  TW_STT_PROPERTY(bool, OpaqueBox, fOpaqueBox)
  TW_STT_PROPERTY(uint16_t, ScaleX, fScaleX)
  TW_STT_PROPERTY(uint16_t, ScaleY, fScaleY)
  TW_STT_PROPERTY(int32_t, Angle, fAngle)
  TW_STT_PROPERTY(uint8_t, CharSpacing, fCharSpacing)
  TW_STT_PROPERTY(uint8_t, LineSpacing, fLineSpacing)
  TW_STT_PROPERTY(uint16_t, LineBreak, fLineBreak)
  TW_STT_PROPERTY(bool, FullConnexity, fFullConnexity)
  TW_STT_PROPERTY(int32_t, AntiAlias, fAntiAlias)
  TW_STT_PROPERTY(int32_t, ShadowRadius, fShadowRadius)
  TW_STT_PROPERTY(int32_t, ShadowSharpness, fShadowSharpness)
#undef TW_STT_PROPERTY

  // Opacities in per cent over the alpha bytes of the four colours.
  double TextOpacityPercent() const { return OpacityOf(fTextColor); }
  void SetTextOpacityPercent(double percent) { SetOpacity(fTextColor, percent); }
  double OutlineOpacityPercent() const { return OpacityOf(fOutlineColor); }
  void SetOutlineOpacityPercent(double percent) { SetOpacity(fOutlineColor, percent); }
  double ShadowOpacityPercent() const { return OpacityOf(fShadowColor); }
  void SetShadowOpacityPercent(double percent) { SetOpacity(fShadowColor, percent); }
  double BackgroundOpacityPercent() const { return OpacityOf(fBackGroundColor); }
  void SetBackgroundOpacityPercent(double percent) { SetOpacity(fBackGroundColor, percent); }

 private:
  friend class TTypeSettingCollection;

  template <typename T>
  void Assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    fModified = true;
  }
  static double OpacityOf(TColor32 color) { return double(color >> 24) * 100.0 / 255.0; }
  void SetOpacity(TColor32& color, double percent);
  std::string UniqueDefaultName() const;
  void ApplyDefaults(bool bitmap32Renderer);

  TTypeSettingCollection* fCollection = nullptr;
  bool fModified = false;
  std::string fName;
  bool fDefaultStyle = false;
  uint16_t fRenderResX = 0, fRenderResY = 0;
  bool fBitmap32Renderer = false;
  TFont fFont;
  std::string fFontFile;
  uint32_t fCodePage = 0;
  bool fRTLReadingOrder = false;
  TColor32 fBackGroundColor = 0, fOutlineColor = 0, fShadowColor = 0, fTextColor = 0;
  uint16_t fLeftMargin = 0, fRightMargin = 0, fVertMargin = 0;
  E_Subtitle_Align fAlign = STTA_BOTTOM_LEFT;
  uint16_t fOutlineSize = 0, fShadowOffset = 0;
  E_Subtitle_Align fShadowAlign = STTA_BOTTOM_LEFT;
  bool fOpaqueBox = false;
  uint16_t fScaleX = 0, fScaleY = 0;
  int32_t fAngle = 0;
  uint8_t fCharSpacing = 0, fLineSpacing = 0;
  uint16_t fLineBreak = 0;
  E_Wrap_Style fWrapStyle = WS_SMART_EVEN;
  bool fFullConnexity = false;
  int32_t fAntiAlias = 0;
  int32_t fShadowRadius = 0, fShadowSharpness = 0;
  double fRescaleX = 0, fRescaleY = 0;
};

// An owning collection of styles: names its new styles and keeps one default style.
class TTypeSettingCollection {
 public:
  // A new style with its defaults, owned by the collection.
  TTypeSettingEntry& Add();
  int32_t Count() const { return int32_t(fItems.size()); }
  TTypeSettingEntry& operator[](int32_t index) { return *fItems.at(size_t(index)); }

 private:
  friend class TTypeSettingEntry;
  std::vector<std::unique_ptr<TTypeSettingEntry>> fItems;
};

// The private font collection of the whole process is the font layer's.
using platform::AddPrivateFontFile;
using platform::InitPrivateFonts;

}  // namespace stt
