// The colour identifier table and the classic system-colour defaults.
#include "foundation/profiles/Colors.h"

#include "platform/SystemColors.h"

#include <strings.h>

namespace foundation {
namespace {

// Translates colour numbers to identifiers and back through one constant table, which both
// directions search from the top. System colours are stored as an index with a marker in the top
// byte, and ColorToRGB hands that index to the platform layer for the actual value. Nothing here
// changes at run time, so the lookups need no lock or set-up.
struct ColorIdent {
  TColor color;
  std::string_view ident;
};

// The cast makes every system colour a negative TColor, so comparisons must use the same signed
// type.
constexpr TColor kSystem = TColor(0xFF000000u);

// The numbers run blue, green, red, so 0x0000FF is clRed and 0xFF0000 is clBlue. The first match
// wins, so a later entry with the same number or name would never be returned. System index 25 has
// no entry, and ColorToIdent gives nullopt for it.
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

}  // namespace

std::optional<std::string_view> ColorToIdent(TColor color) {
  for (const auto& entry : kIdents)
    if (entry.color == color) return entry.ident;
  return std::nullopt;
}

std::optional<TColor> IdentToColor(std::string_view ident) {
  // The lengths are compared first because strncasecmp looks at ident.size() characters only;
  // without that "clBtn" would match "clBtnFace".
  for (const auto& entry : kIdents)
    if (entry.ident.size() == ident.size() && strncasecmp(entry.ident.data(), ident.data(), ident.size()) == 0)
      return entry.color;
  return std::nullopt;
}

TColor ColorToRGB(TColor color) {
  // The mask removes the marker: 0xFF00000F becomes index 15.
  return platform::IsSystemColor(color) ? platform::SystemColorRGB(uint32_t(color) & 0xFFu) : color;
}

}  // namespace foundation
