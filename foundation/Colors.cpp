// The colour identifier table and the classic system-colour defaults.
#include "foundation/Colors.h"

#include <array>
#include <strings.h>

namespace foundation {
namespace {

// Translates colours to and from their names and resolves system colours to plain ones. One table,
// kIdents, serves both name lookups by linear search, so an entry added there works in both
// directions. A system colour carries 0xFF in its top byte and an index in its low byte, and
// ColorToRGB uses that index on kSystemDefaults. The two tables therefore have to agree on the
// numbering.
struct ColorIdent {
  TColor color;
  std::string_view ident;
};

// The marker is combined with an index by OR: kSystem | 15 gives 0xFF00000F, which is clBtnFace.
constexpr TColor kSystem = TColor(0xFF000000u);

// Index 25 has no name here, though kSystemDefaults holds a slot for it so that later indexes stay
// in place.
constexpr ColorIdent kIdents[] = {
    {0x000000, "clBlack"},     {0x000080, "clMaroon"},   {0x008000, "clGreen"},
    {0x008080, "clOlive"},     {0x800000, "clNavy"},     {0x800080, "clPurple"},
    {0x808000, "clTeal"},      {0x808080, "clGray"},     {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},       {0x00FF00, "clLime"},     {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},      {0xFF00FF, "clFuchsia"},  {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},     {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},     {0xA4A0A0, "clMedGray"},
    {kSystem | 0, "clScrollBar"},          {kSystem | 1, "clBackground"},
    {kSystem | 2, "clActiveCaption"},      {kSystem | 3, "clInactiveCaption"},
    {kSystem | 4, "clMenu"},               {kSystem | 5, "clWindow"},
    {kSystem | 6, "clWindowFrame"},        {kSystem | 7, "clMenuText"},
    {kSystem | 8, "clWindowText"},         {kSystem | 9, "clCaptionText"},
    {kSystem | 10, "clActiveBorder"},      {kSystem | 11, "clInactiveBorder"},
    {kSystem | 12, "clAppWorkSpace"},      {kSystem | 13, "clHighlight"},
    {kSystem | 14, "clHighlightText"},     {kSystem | 15, "clBtnFace"},
    {kSystem | 16, "clBtnShadow"},         {kSystem | 17, "clGrayText"},
    {kSystem | 18, "clBtnText"},           {kSystem | 19, "clInactiveCaptionText"},
    {kSystem | 20, "clBtnHighlight"},      {kSystem | 21, "cl3DDkShadow"},
    {kSystem | 22, "cl3DLight"},           {kSystem | 23, "clInfoText"},
    {kSystem | 24, "clInfoBk"},            {kSystem | 26, "clHotLight"},
    {kSystem | 27, "clGradientActiveCaption"}, {kSystem | 28, "clGradientInactiveCaption"},
    {kSystem | 29, "clMenuHighlight"},     {kSystem | 30, "clMenuBar"},
    {0x1FFFFFFF, "clNone"},                {0x20000000, "clDefault"},
};

// Classic defaults of the system colours 0..30, as $00BBGGRR.
constexpr std::array<TColor, 31> kSystemDefaults = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

}  // namespace

// The match is on the whole value, so a system colour gives its own name and never that of the
// plain colour it resolves to. The returned view points at a string literal and stays valid for
// the whole run.
std::optional<std::string_view> ColorToIdent(TColor color) {
  for (const auto& entry : kIdents)
    if (entry.color == color) return entry.ident;
  return std::nullopt;
}

// Letter case is ignored, so "CLRED" finds 0x0000FF. The lengths are compared first because
// strncasecmp looks at no more than ident.size() characters and would otherwise accept "clBtn" for
// "clBtnFace".
std::optional<TColor> IdentToColor(std::string_view ident) {
  for (const auto& entry : kIdents)
    if (entry.ident.size() == ident.size() && strncasecmp(entry.ident.data(), ident.data(), ident.size()) == 0)
      return entry.color;
  return std::nullopt;
}

TColor ColorToRGB(TColor color) {
  // clNone and clDefault have other top bytes (0x1F and 0x20), so they pass through unchanged like
  // plain colours.
  if ((uint32_t(color) & 0xFF000000u) != 0xFF000000u) return color;
  const uint32_t index = uint32_t(color) & 0xFFu;
  // 0xFF00000F has index 15 and gives 0xF0F0F0; an index of 31 or more gives 0, black.
  return index < kSystemDefaults.size() ? kSystemDefaults[index] : 0;
}

}  // namespace foundation
