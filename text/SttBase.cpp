// The text style: defaults, setters with their change mark, copying, colour lookup and
// resolution scaling.
#include "text/SttBase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "foundation/localiser/LocaleIds.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/system/UnicodeUtils.h"

namespace stt {

namespace {

constexpr std::array<uint32_t, 16> kRightToLeftCodePages = {708,  709,  710,   720,   862,   864,   1255,  1256,
                                                            10004, 10005, 20420, 20424, 20838, 28596, 28598, 38598};

// GetRecommendedSize divides by the 52 letters here, so a change of this text needs a change of
// both divisors.
constexpr std::u32string_view kAverageText = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Folds only the ASCII letters, independent of locale; texts of different length are never equal.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

template <typename T>
T ScaledField(T value, double factor) {
  // The clamp prevents wrapping in narrow fields: a uint8_t of 200 doubled gives 255, not 144.
  return T(std::clamp<int64_t>(RoundHalfEven(double(value) * factor), 0, std::numeric_limits<T>::max()));
}

}  // namespace

bool IsRightToLeftCodePage(uint32_t codePage) {
  return std::find(kRightToLeftCodePages.begin(), kRightToLeftCodePages.end(), codePage) != kRightToLeftCodePages.end();
}

TTypeSettingEntry::TTypeSettingEntry() { SetDefaults(); }

void TTypeSettingEntry::SetDefaults() { ApplyDefaults(false); }

void TTypeSettingEntry::SetBitmapRendererDefaults() { ApplyDefaults(true); }

// Writes the fields directly, so the change mark stays as it was. The default-style flag, reading
// order and antialiasing are not reset either.
void TTypeSettingEntry::ApplyDefaults(bool bitmap32Renderer) {
  fName = UniqueDefaultName();
  fRenderResX = 720;
  fRenderResY = 576;
  fBitmap32Renderer = bitmap32Renderer;
  fFont = TFont();
  fFont.Name = "Arial";
  // Needs the fresh font's 96 pixels per inch: 20 points become a height of -27.
  fFont.SetSize(20);
  fFont.Style = fsBold;
  fFontFile.clear();
  fCodePage = foundation::SystemAnsiCodePage();
  fBackGroundColor = 0x00000000;
  fOutlineColor = 0xFF000000;
  fShadowColor = 0x7F000000;
  fTextColor = 0xFFFFFFFF;
  fLeftMargin = 75;
  fRightMargin = 75;
  fVertMargin = 62;
  fAlign = STTA_BOTTOM_CENTER;
  fOutlineSize = 1;
  fShadowOffset = 2;
  fShadowAlign = STTA_BOTTOM_RIGHT;
  fOpaqueBox = false;
  fScaleX = 100;
  fScaleY = 100;
  fAngle = 0;
  fCharSpacing = 0;
  fLineSpacing = 0;
  fLineBreak = 80;
  fWrapStyle = WS_SMART_EVEN;
  fFullConnexity = true;
  fShadowRadius = 0;
  fShadowSharpness = 1;
  fRescaleX = 1.0;
  fRescaleY = 1.0;
}

std::string TTypeSettingEntry::UniqueDefaultName() const {
  // Add stores a style before giving it defaults, so the count includes this one. The first gets
  // the plain name; the second starts its search at number 2.
  if (!fCollection || fCollection->Count() <= 1) return "zef default";
  for (int64_t n = fCollection->Count();; ++n) {
    std::string name = foundation::SafeFormat("zef default style #%d", {n});
    if (!StyleExist(name)) return name;
  }
}

void TTypeSettingEntry::SetDefault_style(bool value) {
  // Setting the flag clears it in the rest of the collection, without change marks. Clearing it
  // picks no successor, so a collection can have no default style.
  fDefaultStyle = value;
  if (!value || !fCollection) return;
  for (const auto& other : fCollection->fItems)
    if (other.get() != this) other->fDefaultStyle = false;
}

void TTypeSettingEntry::SetFont(const TFont& value) {
  // Passing the style's own font only brings the text colour back in line with it; another font
  // object sets the change mark even when equal.
  if (&value != &fFont) fModified = true;
  fFont = value;
  const foundation::TColor rgb = foundation::ColorToRGB(value.Color);
  // The font colour has red in its lowest byte, the text colour has blue there. Red 0x0000FF thus
  // becomes 0xFF0000, and the text's alpha byte is kept.
  const uint32_t r = uint32_t(rgb) & 0xFF, g = (uint32_t(rgb) >> 8) & 0xFF, b = (uint32_t(rgb) >> 16) & 0xFF;
  Assign(fTextColor, (fTextColor & 0xFF000000u) | (r << 16) | (g << 8) | b);
}

void TTypeSettingEntry::Setfont_file(const std::string& value) {
  // The name is kept even when the file does not exist; only the registration is skipped.
  Assign(fFontFile, value);
  if (foundation::UnicodeFileExists(value)) AddPrivateFontFile(value);
}

void TTypeSettingEntry::SetCodePage(uint32_t value) {
  Assign(fCodePage, value);
  // Overrides an earlier reading order, so a caller who wants a different one must set it after
  // the code page.
  fRTLReadingOrder = IsRightToLeftCodePage(value);
}

void TTypeSettingEntry::SetWrapStyle(int32_t value) {
  // A value outside the enum is ignored and the old style stays.
  if (value < WS_SMART_EVEN || value > WS_BOTTOM_WIDER) return;
  Assign(fWrapStyle, E_Wrap_Style(value));
}

void TTypeSettingEntry::SetOpacity(TColor32& color, double percent) {
  // NaN is tested separately because clamp would let it through to the integer cast.
  percent = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
  // Rounds halves up: 50 per cent is 127.5, which gives alpha 128.
  const int64_t alpha = std::clamp<int64_t>(int64_t(std::trunc(percent * 255.0 / 100.0 + 0.5)), 0, 255);
  Assign(color, (color & 0x00FFFFFFu) | (uint32_t(alpha) << 24));
}

// The order matters where setters touch a second field: SetFont rewrites the text colour and
// SetCodePage the reading order, so the copied values of those two follow later. The destination
// stays in its own collection, and ends up marked as changed.
void TTypeSettingEntry::AssignTo(TTypeSettingEntry& dest) const {
  if (&dest == this) return;
  dest.SetName(fName);
  dest.SetDefault_style(fDefaultStyle);
  dest.SetRenderResX(fRenderResX);
  dest.SetRenderResY(fRenderResY);
  dest.SetBitmap32Renderer(fBitmap32Renderer);
  dest.SetFont(fFont);
  // Bypasses Setfont_file, so copying a style does not register the font file again.
  dest.Assign(dest.fFontFile, fFontFile);
  dest.SetCodePage(fCodePage);
  dest.SetRTLReadingOrder(fRTLReadingOrder);
  dest.SetBackGroundColor(fBackGroundColor);
  dest.SetOutlineColor(fOutlineColor);
  dest.SetShadowColor(fShadowColor);
  dest.SetTextColor(fTextColor);
  dest.SetLeftMargin(fLeftMargin);
  dest.SetRightMargin(fRightMargin);
  dest.SetVertMargin(fVertMargin);
  dest.SetAlign(fAlign);
  dest.SetOutlineSize(fOutlineSize);
  dest.SetShadowOffset(fShadowOffset);
  dest.SetShadowAlign(fShadowAlign);
  dest.SetOpaqueBox(fOpaqueBox);
  dest.SetScaleX(fScaleX);
  dest.SetScaleY(fScaleY);
  dest.SetAngle(fAngle);
  dest.SetCharSpacing(fCharSpacing);
  dest.SetLineSpacing(fLineSpacing);
  dest.SetLineBreak(fLineBreak);
  dest.SetWrapStyle(fWrapStyle);
  dest.SetFullConnexity(fFullConnexity);
  dest.SetAntiAlias(fAntiAlias);
  dest.SetShadowRadius(fShadowRadius);
  dest.SetShadowSharpness(fShadowSharpness);
  dest.fRescaleX = fRescaleX;
  dest.fRescaleY = fRescaleY;
}

bool TTypeSettingEntry::StyleExist(std::string_view aName) const {
  if (!fCollection) return false;
  for (const auto& other : fCollection->fItems)
    if (other.get() != this && SameTextNoCase(other->fName, aName)) return true;
  return false;
}

// Compares squared distances per channel, with alpha weighted so that a difference of two alpha
// steps (4 x 65536) outweighs any colour difference (at most 195075). The largest sum, 4261673475,
// still fits in 32 bits.
TColor32 TTypeSettingEntry::NearestColor(TColor32 Source) const {
  const auto distance = [Source](TColor32 c) {
    const auto delta = [](uint32_t a, uint32_t b, int shift) {
      const uint32_t d = uint32_t(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF));
      return d * d;
    };
    return 65536u * delta(Source, c, 24) + delta(Source, c, 16) + delta(Source, c, 8) + delta(Source, c, 0);
  };
  TColor32 best = fTextColor;
  uint32_t bestDistance = distance(fTextColor);
  for (TColor32 candidate : {fOutlineColor, fShadowColor, fBackGroundColor}) {
    const uint32_t d = distance(candidate);
    // The strict comparison settles ties in favour of the earlier colour, in the order text,
    // outline, shadow, background.
    if (d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

void TTypeSettingEntry::ScaleRenderResolution(uint16_t NewRenderResX, uint16_t NewRenderResY) {
  // The factors describe the latest call only; an axis that is zero or unchanged keeps factor 1.
  fRescaleX = 1.0;
  fRescaleY = 1.0;
  if (NewRenderResX != 0 && NewRenderResX != fRenderResX) {
    // Without an old width there is no ratio, so the new width is stored and nothing is scaled.
    if (fRenderResX != 0) {
      const double f = double(NewRenderResX) / fRenderResX;
      fRescaleX = f;
      // Going from 720 to 1440 doubles a margin of 75 to 150. The old width must stay in place
      // until the factor has been taken.
      SetLeftMargin(ScaledField(fLeftMargin, f));
      SetRightMargin(ScaledField(fRightMargin, f));
      SetShadowOffset(ScaledField(fShadowOffset, f));
      SetScaleX(ScaledField(fScaleX, f));
      SetOutlineSize(ScaledField(fOutlineSize, f));
      SetCharSpacing(ScaledField(fCharSpacing, f));
      SetLineSpacing(ScaledField(fLineSpacing, f));
    }
    SetRenderResX(NewRenderResX);
  }
  if (NewRenderResY != 0 && NewRenderResY != fRenderResY) {
    if (fRenderResY != 0) {
      const double f = double(NewRenderResY) / fRenderResY;
      fRescaleY = f;
      TFont font = fFont;
      font.SetHeight(RoundHalfEven(double(font.Height()) * f));
      // Assigned directly because SetFont would also replace the text colour with the font's.
      if (!(font == fFont)) Assign(fFont, font);
      SetVertMargin(ScaledField(fVertMargin, f));
      SetScaleY(ScaledField(fScaleY, f));
    }
    SetRenderResY(NewRenderResY);
  }
}

TPoint TTypeSettingEntry::GetRecommendedSize(TPoint) const {
  // Measuring needs no surface of the area's size: the font layer measures without one.
  TPoint size;
  if (fBitmap32Renderer) {
    const platform::TTextExtent extent = platform::GdiTextExtent(ToFontDesc(fFont), kAverageText, 0);
    // Average letter width at the horizontal scale, plus one pixel: an extent of 520 at 100 per
    // cent gives 11.
    size.X = int64_t(std::trunc(double(fScaleX) * double(extent.cx) / (52.0 * 100.0))) + 1;
    size.Y = int64_t(std::trunc(std::abs(double(fFont.Height())) * fScaleY / 100.0)) + 1;
  } else {
    const platform::TGdipFont font = ToGdipFont(fFont);
    const platform::TSizeF measured = platform::GdipMeasureString(font, kAverageText);
    size.X = int64_t(std::trunc(double(fScaleX) * measured.Width / (52.0 * 100.0))) + 1;
    size.Y = RoundHalfEven(platform::GdipFontHeight(font) * fScaleY / 100.0) + 1;
  }
  return size;
}

bool TTypeSettingEntry::Init_private_font() const {
  // A style without a font file needs no loading and counts as success.
  if (fFontFile.empty()) return true;
  return foundation::UnicodeFileExists(fFontFile) && AddPrivateFontFile(fFontFile);
}

TTypeSettingEntry& TTypeSettingCollection::Add() {
  // The style must be in the collection before SetDefaults, which counts the items to choose a
  // name. The returned reference survives later additions, since the vector holds pointers.
  fItems.push_back(std::make_unique<TTypeSettingEntry>(TTypeSettingEntry::TInCollection{this}));
  fItems.back()->SetDefaults();
  return *fItems.back();
}

}  // namespace stt
