// The profile model: defaults, Reset and Assign, the watermark font text and
// the persisted-property table.
#include "foundation/profiles/VorpexProfile.h"

#include <strings.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/profiles/Colors.h"
#include "foundation/profiles/VorpexProfileList.h"

namespace foundation {
namespace {

// The value in the field's floating-point type; raises std::out_of_range when it is not
// a finite number of that type (a stored angle of 1e300 never becomes infinity).
template <class TFloat>
TFloat NarrowFloat(double value) {
  // The range is tested before the cast because converting a double beyond the range of float is
  // undefined behaviour. NaN and the infinities are caught by isfinite. When a setter raises this
  // during ReadProperties, the field keeps its value and the property's name is listed as
  // unreadable.
  if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<TFloat>::max()))
    throw std::out_of_range("not a finite number of the field's type");
  return TFloat(value);
}

// Guards gDefaultMask. The getter returns a copy made under the lock, so no caller holds a
// reference to the shared string.
std::mutex gMaskLock;
std::string gDefaultMask;

// A 32-bit integer of the one integer form of every store; raises EConvertError.
int64_t ParseFontNumber(std::string_view field) {
  // The default bounds of ParseIntegerText are those of int32_t, so the casts of size and colour
  // in ProfileTextToFont lose nothing.
  if (auto value = ParseIntegerText(field)) return *value;
  throw EConvertError("'" + std::string(field) + "' is not a valid integer value");
}

}  // namespace

std::string ProfileDefaultMask() {
  std::lock_guard lock(gMaskLock);
  return gDefaultMask;
}

void SetProfileDefaultMask(std::string mask) {
  std::lock_guard lock(gMaskLock);
  gDefaultMask = std::move(mask);
}

// ---- TVorpexProfile --------------------------------------------------------

TVorpexProfile::TVorpexProfile(TVorpexProfileList* collection) : fCollection(collection) { Reset(); }

bool TVorpexProfile::Save() {
  if (!fCollection) throw std::logic_error("TVorpexProfile.Save: Collection not assigned");
  return fCollection->Save(*this);
}

bool TVorpexProfile::Restore() { return fCollection && fCollection->ReloadProfile(*this); }

// Without a list there is nothing to remove, which counts as success; Restore and SaveDefaults
// answer false in the same case.
bool TVorpexProfile::Delete(bool markDeleted) { return !fCollection || fCollection->Delete(*this, markDeleted); }

void TVorpexProfile::LoadDefaults() {
  if (fCollection) fCollection->LoadDefaults(*this);
}

bool TVorpexProfile::SaveDefaults() const { return fCollection && fCollection->SaveDefaults(*this); }

void TVorpexProfile::Reset() {
  // Assigns only the base part of the object. The watermark and border records, the display name,
  // FixedRes and the digital frame members keep their values.
  static_cast<TProfileFields&>(*this) = TProfileFields{};
  CanSave = true;
  // Must follow the assignment above, which leaves FilenameMask empty.
  FilenameMask = ProfileDefaultMask();
  fNewUnsaved = true;
}

// Copies the contents but not the ties: fCollection and OnDisplayNameChanged stay those of this
// profile, and DigitalFrame and DigitalFrameTag are not copied either. A null source or the
// profile itself changes nothing.
void TVorpexProfile::Assign(const TVorpexProfile* source) {
  if (!source || source == this) return;
  static_cast<TProfileFields&>(*this) = *source;
  fDisplayName = source->fDisplayName;
  CanSave = source->CanSave;
  FixedRes = source->FixedRes;
  fNewUnsaved = source->fNewUnsaved;
  fWatermark.Assign(source->fWatermark);
  fBorder.Assign(source->fBorder);
  // Called last so that the handler sees the finished copy; it runs even when the name is the same
  // as before.
  if (OnDisplayNameChanged) OnDisplayNameChanged(*this);
}

void TVorpexProfile::SetDisplayName(const std::string& name) {
  fDisplayName = name;
  if (OnDisplayNameChanged) OnDisplayNameChanged(*this);
}

std::string TVorpexProfile::WatermarkText() const {
  std::string text;
  const std::string& raw = fWatermark.Text;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Both characters of a pair are dropped with nothing put in their place, so "a\r\nb" becomes
    // "ab". A CR or LF standing alone is kept.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      ++i;
      continue;
    }
    text += raw[i];
  }
  return text;
}

void TVorpexProfile::SetWatermarkText(const std::string& text) {
  if (text != fWatermark.Text) fWatermark.Text = text;
}

void TVorpexProfile::SetWatermarkFile(const std::string& file) {
  if (file != fWatermark.ImageFile) fWatermark.ImageFile = file;
}

std::string TVorpexProfile::WatermarkFont() const { return FontToProfileText(fWatermark.Font); }

void TVorpexProfile::SetWatermarkFont(const std::string& text) {
  // A text without four fields leaves the font as it was and raises nothing, since the result is
  // not passed on; a bad number raises EConvertError to the caller.
  if (text != FontToProfileText(fWatermark.Font)) ProfileTextToFont(text, fWatermark.Font);
}

// ---- font text -------------------------------------------------------------

std::string FontToProfileText(const TFontSpec& font) {
  char colour[16];
  // The text holds what ColorToRGB answers, not the colour field itself. A "$", eight digits and
  // the terminator take 10 of the 16 bytes.
  std::snprintf(colour, sizeof colour, "$%08X", uint32_t(ColorToRGB(font.Color)));
  return font.Name + "|" + std::to_string(font.Size) + "|" + colour + "|" + std::to_string(font.Style);
}

bool ProfileTextToFont(std::string_view text, TFontSpec& font) {
  if (text.size() < 4) return false;
  // The fields are the text's lines with "|" as the line break: a break at the
  // very end closes the last line and adds no field.
  if (text.ends_with('|')) text.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t bar = text.find('|', start);
    // The piece is stored before the exit test, so the text after the last bar is kept, and two
    // adjacent bars give an empty field.
    fields.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 4) return false;
  // Parsing goes into a copy, so an exception at any field leaves font untouched. The copy also
  // carries over PixelsPerInch, which the text does not hold.
  TFontSpec parsed = font;
  parsed.Name = std::string(fields[0]);
  parsed.Size = int32_t(ParseFontNumber(fields[1]));
  parsed.Color = TColor(ParseFontNumber(fields[2]));
  parsed.Style = uint8_t(ParseFontNumber(fields[3]));
  font = parsed;
  return true;
}

bool IsValidProfileSectionName(std::string_view name) {
  const auto first = name.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  // front() needs a non-empty name; the check above ensures it, since an empty name gives npos
  // just as an all-blank one does.
  return name.front() != '.' && name.front() != '<';
}

// ---- the property table ----------------------------------------------------

#define TW_P(expr) [](const TVorpexProfile& p) -> TPropValue { return expr; }
// The lambdas capture nothing, which lets them convert to the plain function pointers Get and Set.
// Inside them p is the profile and v the new value.
#define TW_S(stmt) [](TVorpexProfile& p, const TPropValue& v) { stmt; }
// Integers travel as int64_t whatever the width of the field; std::get throws when the variant
// holds another type. The range in the shape matches the int32_t cast.
#define TW_INT(name, field)                                                                          \
  {name, {TPropType::Integer, {}, INT32_MIN, INT32_MAX}, TW_P(int64_t(p.field)),                     \
   TW_S(p.field = int32_t(std::get<int64_t>(v)))}
#define TW_BOOL(name, field) \
  {name, {TPropType::Boolean, {}, 0, 1}, TW_P(bool(p.field)), TW_S(p.field = std::get<bool>(v))}
// The type argument must be the field's own floating-point type, because NarrowFloat checks
// against its limits.
#define TW_FLOAT(name, field, type) \
  {name, {TPropType::Float, {}, 0, 0}, TW_P(double(p.field)), TW_S(p.field = NarrowFloat<type>(std::get<double>(v)))}
#define TW_TEXT(name, field) \
  {name, {TPropType::Text, {}, 0, 0}, TW_P(p.field), TW_S(p.field = std::get<std::string>(v))}
#define TW_COLOUR(name, field)                                                                       \
  {name, {TPropType::Colour, {}, INT32_MIN, INT32_MAX}, TW_P(int64_t(p.field)),                      \
   TW_S(p.field = TColor(std::get<int64_t>(v)))}
// The upper bound follows the name table: the four names of E_ResUnit give 0 to 3. The setter
// casts without checking, so the value passed must already be in that range.
#define TW_ENUM(name, field, E)                                                                      \
  {name, {TPropType::Enum, EnumNameTable<E>(), 0, int64_t(EnumNameTable<E>().size()) - 1},           \
   TW_P(int64_t(p.field)), TW_S(p.field = E(std::get<int64_t>(v)))}

namespace {
// WriteProperties writes in this order, and the names are the keys in the store, so a renamed row
// no longer finds values saved earlier. An argument such as BorderInfo().Top picks the const
// accessor in the getter and the mutable one in the setter. The rows written out by hand go
// through a method of the profile or, for OptiPngLevel, have the range of an int8_t.
const TProfileProperty kProperties[] = {
    TW_INT("Width", Width),
    TW_INT("Height", Height),
    TW_ENUM("ResUnit", ResUnit, E_ResUnit),
    TW_ENUM("Scaler", Scaler, E_Filtering),
    TW_ENUM("Format", Format, E_PicFormat),
    TW_ENUM("PixelFormat", PixelFormat, E_PixelFormat),
    TW_INT("Quality", Quality),
    TW_ENUM("QualityType", QualityType, E_QualityType),
    TW_BOOL("KeepQuality", KeepQuality),
    TW_BOOL("AdjustPortrait", AdjustPortrait),
    TW_BOOL("CopyExif", CopyExif),
    TW_BOOL("CopyXmp", CopyXmp),
    TW_BOOL("CopyIptc", CopyIptc),
    TW_BOOL("CopyIcc", CopyIcc),
    TW_TEXT("FilenameMask", FilenameMask),
    TW_BOOL("UseWatermark", UseWatermark),
    TW_BOOL("InvertColors", InvertColors),
    TW_BOOL("Grayscale", Grayscale),
    TW_BOOL("Sepia", Sepia),
    TW_BOOL("AddBorder", AddBorder),
    TW_BOOL("AutoEnhance", AutoEnhance),
    TW_ENUM("Mode", Mode, E_ResizeMode),
    TW_ENUM("Policy", Policy, E_ResizePolicy),
    TW_COLOUR("PadColor", PadColor),
    TW_BOOL("KeepFileDate", KeepFileDate),
    TW_BOOL("ChangeDpi", ChangeDpi),
    TW_INT("Dpi", Dpi),
    TW_ENUM("BorderUnit", BorderInfo().ResUnit, E_ResUnit),
    TW_COLOUR("BorderColor", BorderInfo().Color),
    TW_INT("BorderTop", BorderInfo().Top),
    TW_INT("BorderLeft", BorderInfo().Left),
    TW_INT("BorderRight", BorderInfo().Right),
    TW_INT("BorderBottom", BorderInfo().Bottom),
    TW_ENUM("WatermarkMode", WatermarkInfo().Mode, E_WmMode),
    {"WatermarkFile", {TPropType::Text, {}, 0, 0}, TW_P(p.WatermarkInfo().ImageFile),
     TW_S(p.SetWatermarkFile(std::get<std::string>(v)))},
    TW_ENUM("WatermarkResize", WatermarkInfo().ScaleMode, E_WmResize),
    TW_INT("WatermarkResizeScale", WatermarkInfo().ResizeScale),
    {"WatermarkText", {TPropType::Text, {}, 0, 0}, TW_P(p.WatermarkText()),
     TW_S(p.SetWatermarkText(std::get<std::string>(v)))},
    {"WatermarkFont", {TPropType::Text, {}, 0, 0}, TW_P(p.WatermarkFont()),
     TW_S(p.SetWatermarkFont(std::get<std::string>(v)))},
    TW_COLOUR("WatermarkBackground", WatermarkInfo().Background),
    TW_BOOL("WatermarkReduceFont", WatermarkInfo().ReduceFont),
    TW_INT("WatermarkAlpha", WatermarkInfo().Alpha),
    TW_INT("WatermarkOffsetX", WatermarkInfo().OffsetX),
    TW_INT("WatermarkOffsetY", WatermarkInfo().OffsetY),
    TW_ENUM("WatermarkPosition", WatermarkInfo().Position, E_WmPosition),
    TW_BOOL("WatermarkShadow", WatermarkInfo().Shadow),
    TW_COLOUR("WatermarkShadowColor", WatermarkInfo().ShadowColor),
    TW_BOOL("WatermarkGlow", WatermarkInfo().Glow),
    TW_COLOUR("WatermarkGlowColor", WatermarkInfo().GlowColor),
    TW_FLOAT("WatermarkAngle", WatermarkInfo().Angle, float),
    TW_BOOL("WatermarkWordWrap", WatermarkInfo().WordWrap),
    TW_BOOL("QuickAccess", QuickAccess),
    TW_BOOL("SendByEmail", SendByEmail),
    TW_INT("PdfPageWidth", PdfPageWidth),
    TW_INT("PdfPageHeight", PdfPageHeight),
    TW_ENUM("Action", Action, E_Action),
    TW_TEXT("Destination", Destination),
    TW_ENUM("OverwriteBehavior", OverwriteBehavior, E_OverwriteBehavior),
    TW_ENUM("Upload", Upload, E_UploadTarget),
    TW_TEXT("Version", Version),
    TW_BOOL("OptiPng", OptiPng),
    {"OptiPngLevel", {TPropType::Integer, {}, INT8_MIN, INT8_MAX}, TW_P(int64_t(p.OptiPngLevel)),
     TW_S(p.OptiPngLevel = int8_t(std::get<int64_t>(v)))},
    TW_BOOL("ReduceBeforeCrop", ReduceBeforeCrop),
    TW_FLOAT("RotateAngle", RotateAngle, double),
    TW_ENUM("FlipImage", FlipImage, E_FlipImage),
    TW_BOOL("UserDefined", UserDefined),
    TW_INT("Brightness", Brightness),
    TW_INT("Contrast", Contrast),
    TW_BOOL("FixGamma", FixGamma),
};
}  // namespace

#undef TW_P
#undef TW_S
#undef TW_INT
#undef TW_BOOL
#undef TW_FLOAT
#undef TW_TEXT
#undef TW_COLOUR
#undef TW_ENUM

std::span<const TProfileProperty> ProfileProperties() { return kProperties; }

// Names match without regard to case, and null means no such property. The pointer leads into the
// static table, so the caller must not free it.
const TProfileProperty* FindProfileProperty(std::string_view name) {
  for (const auto& property : kProperties)
    if (property.Name.size() == name.size() && strncasecmp(property.Name.data(), name.data(), name.size()) == 0)
      return &property;
  return nullptr;
}

}  // namespace foundation
