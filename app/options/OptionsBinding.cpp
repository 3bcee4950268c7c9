// The options page's binding table and rules; see OptionsBinding.h.
#include "app/options/OptionsBinding.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>

#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/profiles/VorpexProfile.h"

namespace app {
namespace {

using foundation::TProfileFields;
using foundation::TranslateText;
using foundation::TT;
using foundation::TVorpexProfile;
using P = TVorpexProfile;
using V = TControlValues;

// Turns a profile's fields into control values keyed by name and back again, and works out the
// lists, limits, names and messages the options page needs. Each row of kBindings holds a
// converter for each direction; ProfileToValues and ValuesToProfile walk the rows from top to
// bottom, so a later converter can rely on what an earlier one stored. The unit row has to run
// before the two size rows for this reason. The functions after the table keep no state between
// calls: they answer from their arguments and, where they translate, from the current language.
constexpr double kPointsPerInch = 72.0;
constexpr double kCmPerInch = 2.54;
constexpr double kMaxAngle = 180.0;

// Rounds halves to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// The value must fit in int32_t, as the cast of a larger one is undefined.
int32_t RoundEven(double value) { return int32_t(std::nearbyint(value)); }

// Profiles keep sizes as whole numbers, so these two units are stored times 100 to keep two
// decimals: 8.5 inches is 850.
bool InHundredths(foundation::E_ResUnit unit) {
  return unit == foundation::RU_Inch || unit == foundation::RU_Centimeter;
}

// ---- converters of one control and one field
template <auto Field>
void CheckIn(const char* c, const P& p, V& v) {
  v.Set(c, bool(p.*Field));
}
template <auto Field>
void CheckOut(const char* c, const V& v, P& p) {
  // Bool gives false for a control that has no value, so a missing check box clears the field
  // instead of leaving it alone. The other converters reset their fields in the same way, to 0 or
  // an empty text.
  p.*Field = v.Bool(c);
}
// A list's choice or a whole number (an enumeration's ordinal, a colour, a level).
template <auto Field>
void IntIn(const char* c, const P& p, V& v) {
  // The cast makes the variant hold its int32_t alternative whatever the field's own type is; Int
  // and Number would not find another enumeration type.
  v.Set(c, int32_t(p.*Field));
}
template <auto Field>
void IntOut(const char* c, const V& v, P& p) {
  using T = std::remove_reference_t<decltype(p.*Field)>;
  // Casts back to the field's own type without a range check, so the items' values must be valid
  // ordinals of that enumeration.
  p.*Field = T(v.Int(c));
}
template <auto Field>
void TextIn(const char* c, const P& p, V& v) {
  v.Set(c, std::string(p.*Field));
}
template <auto Field>
void TextOut(const char* c, const V& v, P& p) {
  p.*Field = v.Text(c);
}
// Width and height: hundredths in inches and centimetres; 0 or less shows 0.
template <auto Field>
void SizeIn(const char* c, const P& p, V& v) {
  const int32_t value = p.*Field;
  // With 850 stored, inches show 8.5 and pixels show 850. Both branches yield a double, which is
  // what Number looks for first.
  v.Set(c, value <= 0 ? 0.0 : InHundredths(p.ResUnit) ? value / 100.0 : double(value));
}
template <auto Field>
void SizeOut(const char* c, const V& v, P& p) {
  const double value = v.Number(c);
  // The unit is read from the profile being written, so ResUnit must already hold the page's
  // choice; the cbResUnit row sees to that. Rounding also absorbs the small binary error of a
  // product such as 8.27 * 100.
  p.*Field = RoundEven(InHundredths(p.ResUnit) ? value * 100 : value);
}

// One profile field serves two edits, and QualityType tells which one it belongs to. Only that
// edit is set; the other keeps the value it already had in v.
void QualityIn(const char*, const P& p, V& v) {
  const bool quality = p.QualityType == foundation::QT_Quality;
  v.Set("ckQuality", quality);
  v.Set("ckSize", !quality);
  v.Set(quality ? "sedQuality" : "sedSize", double(p.Quality));
}
// ckQuality alone decides the type; ckSize is its mirror image and is not read.
void QualityOut(const char*, const V& v, P& p) {
  const bool quality = v.Bool("ckQuality");
  p.QualityType = quality ? foundation::QT_Quality : foundation::QT_Size;
  p.Quality = RoundEven(v.Number(quality ? "sedQuality" : "sedSize"));
}

void DpiIn(const char*, const P& p, V& v) {
  v.Set("ckChangeDpi", p.ChangeDpi);
  v.Set("seDpi", double(p.Dpi));
}
// The number is stored even when the box is clear, so a dpi typed earlier survives switching the
// option off and on.
void DpiOut(const char*, const V& v, P& p) {
  p.ChangeDpi = v.Bool("ckChangeDpi");
  p.Dpi = RoundEven(v.Number("seDpi"));
}

// The profile has no field for this check box: it is derived from the two amounts. A box ticked
// with both at 0 therefore comes back clear.
void AdjustIn(const char*, const P& p, V& v) {
  v.Set("seBrightness", p.Brightness);
  v.Set("seContrast", p.Contrast);
  v.Set("ckAdjustBrightnessContrastSaturation", p.Brightness != 0 || p.Contrast != 0);
}
// A clear box is stored as two zeros, so the amounts in the edits do not reach the profile.
void AdjustOut(const char*, const V& v, P& p) {
  const bool on = v.Bool("ckAdjustBrightnessContrastSaturation");
  p.Brightness = on ? v.Int("seBrightness") : 0;
  p.Contrast = on ? v.Int("seContrast") : 0;
}

double ClampAngle(double angle) { return std::clamp(angle, -kMaxAngle, kMaxAngle); }

void RotateIn(const char*, const P& p, V& v) {
  // No rotation is stored as angle 0. rkNone is -1, which matches no item of RotateKindItems.
  if (p.RotateAngle == 0) {
    v.Set("ckRotate", false);
    v.Set("cbRotateKind", int32_t(rkNone));
    v.Set("sedRotateAngle", 0.0);
    return;
  }
  // Clamping comes before the kind is chosen, so a stored 200 becomes 180 and shows as rk180. The
  // comparison knows only +180; -180 shows as a custom angle.
  const double angle = ClampAngle(p.RotateAngle);
  // Positive angles turn counter-clockwise (the engine's rotation).
  const TRotateKind kind = angle == -90   ? rkClockwise
                           : angle == 90  ? rkCounterClockwise
                           : angle == 180 ? rk180
                                          : rkCustom;
  v.Set("ckRotate", true);
  v.Set("cbRotateKind", int32_t(kind));
  // The edit is filled for the fixed kinds too, because RotateOut takes the angle from here.
  v.Set("sedRotateAngle", angle);
}
// Neither ckRotate nor cbRotateKind is consulted, so the page has to keep this edit in step with
// them: 0 here is what stores "no rotation".
void RotateOut(const char*, const V& v, P& p) { p.RotateAngle = ClampAngle(v.Number("sedRotateAngle")); }

void FlipIn(const char*, const P& p, V& v) {
  v.Set("ckFlipHorizontal", p.FlipImage == foundation::Flip_Horizontal || p.FlipImage == foundation::Flip_Both);
  v.Set("ckFlipVertical", p.FlipImage == foundation::Flip_Vertical || p.FlipImage == foundation::Flip_Both);
}
// Folds two independent boxes into one enumeration value; FlipIn unfolds it by testing each
// direction together with Flip_Both.
void FlipOut(const char*, const V& v, P& p) {
  const bool h = v.Bool("ckFlipHorizontal"), vert = v.Bool("ckFlipVertical");
  p.FlipImage = h && vert ? foundation::Flip_Both
                : h       ? foundation::Flip_Horizontal
                : vert    ? foundation::Flip_Vertical
                          : foundation::Flip_None;
}

// Sizes are in points, 72 to the inch: Letter is 8.5 x 11 inches, so 612 x 792. The rows must keep
// the order of PdfPageItems, and their number must equal kPdfCustom, because the list's choice is
// used directly as an index here.
constexpr TPdfPreset kPdfPresets[] = {
    {"Automatic", 0, 0}, {"Letter", 612, 792}, {"Legal", 612, 1008}, {"A4", 595, 842}, {"A3", 842, 1190}};

// The edits keep the unit the page shows; 0 x 0 leaves them as they are.
void PdfIn(const char*, const P& p, V& v) {
  // The unit belongs to the page and has no profile field, so it is read from the values being
  // filled. Writing it back makes sure the entry exists: without one, Int gives 0, which is
  // inches.
  const int unit = v.Int("cbPdfPageSizeUnit");
  v.Set("cbPdfPageSizeUnit", unit);
  v.Set("cbPdfPageSize", PdfPresetIndex(p.PdfPageWidth, p.PdfPageHeight));
  if (p.PdfPageWidth == 0 && p.PdfPageHeight == 0) return;
  v.Set("sePdfPageWidth", PointsToPageUnit(p.PdfPageWidth, unit));
  v.Set("sePdfPageHeight", PointsToPageUnit(p.PdfPageHeight, unit));
}
void PdfOut(const char*, const V& v, P& p) {
  const int32_t choice = v.Int("cbPdfPageSize");
  // A preset ignores the edits, and "Automatic" stores 0 x 0. Any other choice, including -1 for
  // none, takes the size from the edits below.
  if (choice >= 0 && choice < kPdfCustom) {
    p.PdfPageWidth = kPdfPresets[choice].Width;
    p.PdfPageHeight = kPdfPresets[choice].Height;
    return;
  }
  const int unit = v.Int("cbPdfPageSizeUnit");
  p.PdfPageWidth = PageUnitToPoints(v.Number("sePdfPageWidth"), unit);
  p.PdfPageHeight = PageUnitToPoints(v.Number("sePdfPageHeight"), unit);
}

using F = TProfileFields;
// Order matters: cbResUnit stands before seWidth and seHeight because SizeOut converts by the unit
// already stored in the profile. A row for a group carries the name of its first control, but its
// converters ignore that name and address their controls themselves.
constexpr TOptionBinding kBindings[] = {
    {"cbResUnit", IntIn<&F::ResUnit>, IntOut<&F::ResUnit>},
    {"seWidth", SizeIn<&F::Width>, SizeOut<&F::Width>},
    {"seHeight", SizeIn<&F::Height>, SizeOut<&F::Height>},
    {"cbMode", IntIn<&F::Mode>, IntOut<&F::Mode>},
    {"ckReduceBeforeCrop", CheckIn<&F::ReduceBeforeCrop>, CheckOut<&F::ReduceBeforeCrop>},
    {"clPadColor", IntIn<&F::PadColor>, IntOut<&F::PadColor>},
    {"cbScaler", IntIn<&F::Scaler>, IntOut<&F::Scaler>},
    {"cbFormat", IntIn<&F::Format>, IntOut<&F::Format>},
    {"cbBitDepth", IntIn<&F::PixelFormat>, IntOut<&F::PixelFormat>},
    {"ckQuality", QualityIn, QualityOut},
    {"ckKeepQuality", CheckIn<&F::KeepQuality>, CheckOut<&F::KeepQuality>},
    {"ckChangeDpi", DpiIn, DpiOut},
    {"cbFilenameMask", TextIn<&F::FilenameMask>, TextOut<&F::FilenameMask>},
    {"ckWatermark", CheckIn<&F::UseWatermark>, CheckOut<&F::UseWatermark>},
    {"ckInvertColors", CheckIn<&F::InvertColors>, CheckOut<&F::InvertColors>},
    {"ckGrayscale", CheckIn<&F::Grayscale>, CheckOut<&F::Grayscale>},
    {"ckSepia", CheckIn<&F::Sepia>, CheckOut<&F::Sepia>},
    {"ckAddBorder", CheckIn<&F::AddBorder>, CheckOut<&F::AddBorder>},
    {"ckAutoEnhance", CheckIn<&F::AutoEnhance>, CheckOut<&F::AutoEnhance>},
    {"ckAdjustBrightnessContrastSaturation", AdjustIn, AdjustOut},
    {"ckRotate", RotateIn, RotateOut},
    {"ckFlipHorizontal", FlipIn, FlipOut},
    {"cbPolicy", IntIn<&F::Policy>, IntOut<&F::Policy>},
    {"ckAdjustPortrait", CheckIn<&F::AdjustPortrait>, CheckOut<&F::AdjustPortrait>},
    {"ckCopyExif", CheckIn<&F::CopyExif>, CheckOut<&F::CopyExif>},
    {"ckCopyXMP", CheckIn<&F::CopyXmp>, CheckOut<&F::CopyXmp>},
    {"ckCopyIPTC", CheckIn<&F::CopyIptc>, CheckOut<&F::CopyIptc>},
    {"ckCopyICC", CheckIn<&F::CopyIcc>, CheckOut<&F::CopyIcc>},
    {"ckKeepFileDate", CheckIn<&F::KeepFileDate>, CheckOut<&F::KeepFileDate>},
    {"cbOverwriteBehavior", IntIn<&F::OverwriteBehavior>, IntOut<&F::OverwriteBehavior>},
    {"ckSendByEmail", CheckIn<&F::SendByEmail>, CheckOut<&F::SendByEmail>},
    {"cbPdfPageSize", PdfIn, PdfOut},
    {"ckFixGamma", CheckIn<&F::FixGamma>, CheckOut<&F::FixGamma>},
    {"ckOptiPng", CheckIn<&F::OptiPng>, CheckOut<&F::OptiPng>},
    {"cbOptiPngLevel", IntIn<&F::OptiPngLevel>, IntOut<&F::OptiPngLevel>},
    {"cbAction", IntIn<&F::Action>, IntOut<&F::Action>},
    {"edDestination", TextIn<&F::Destination>, TextOut<&F::Destination>},
};

// Each value is the caption's position, counted from 0, since the size is taken before the item is
// added. Where a list is stored by IntOut that position becomes the enumeration's ordinal, so
// reordering captions changes what profiles mean; add new ones in step with the enumeration.
std::vector<TListItem> Numbered(std::initializer_list<const char*> captions) {
  std::vector<TListItem> items;
  for (const char* caption : captions) items.push_back({caption, int32_t(items.size())});
  return items;
}

// Gives null both for an unknown control and for a value of another kind. The pointer leads into
// the map and holds only until that entry is changed or removed. The transparent comparator lets a
// string_view be looked up without building a string.
template <class T>
const T* Get(const std::map<std::string, TControlValue, std::less<>>& values, std::string_view control) {
  const auto it = values.find(control);
  return it == values.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

bool TControlValues::Bool(std::string_view control) const {
  const bool* value = Get<bool>(fValues, control);
  return value && *value;
}
// Whole numbers and decimals stand in for each other here and in Number, so a converter need not
// know which kind an edit delivered; a decimal is rounded, 2.5 to 2. Bool and Text accept only
// their own kind.
int32_t TControlValues::Int(std::string_view control) const {
  if (const int32_t* value = Get<int32_t>(fValues, control)) return *value;
  if (const double* value = Get<double>(fValues, control)) return RoundEven(*value);
  return 0;
}
double TControlValues::Number(std::string_view control) const {
  if (const double* value = Get<double>(fValues, control)) return *value;
  if (const int32_t* value = Get<int32_t>(fValues, control)) return *value;
  return 0;
}
std::string TControlValues::Text(std::string_view control) const {
  const std::string* value = Get<std::string>(fValues, control);
  return value ? *value : std::string();
}

std::span<const TOptionBinding> OptionBindings() { return kBindings; }

// Does not clear values first: entries without a row stay, and PdfIn depends on finding the page's
// unit among them.
void ProfileToValues(const TVorpexProfile& profile, TControlValues& values) {
  for (const TOptionBinding& b : kBindings)
    if (b.ToControls) b.ToControls(b.Control, profile, values);
}

// Overwrites every bound field, so values should be complete: an absent control resets its field.
// Fields without a row are left untouched.
void ValuesToProfile(const TControlValues& values, TVorpexProfile& profile) {
  for (const TOptionBinding& b : kBindings)
    if (b.ToProfile) b.ToProfile(b.Control, values, profile);
}

std::vector<TListItem> UnitItems() {
  return Numbered({TT("pixels"), TT("percent"), TT("inches"), TT("centimeters")});
}
std::vector<TListItem> ModeItems() { return Numbered({TT("Fit"), TT("Stretch"), TT("Center"), TT("Crop")}); }
std::span<const TModeNote> ModeNotes() {
  // Static, so the span returned stays valid after the call. The rows pair with ModeItems by
  // position; a new mode needs a row at the same place.
  static constexpr TModeNote kNotes[] = {
      {TT("Resize and fit image into the target resolution, keeping original aspect ratio."),
       TT("Output width or height will be adjusted if required.")},
      {TT("Resize and stretch image to the target's aspect ratio."),
       TT("Output width and height will always be as specified, but result can be deformed.")},
      {TT("Center image in the target resolution. Remaining background (canvas) will be filled with selected color."),
       nullptr},
      {TT("Crop image to center with target resolution. If image is larger than target resolution, it will be "
          "centered."),
       nullptr},
  };
  return kNotes;
}
std::vector<TListItem> ScalerItems() {
  return Numbered({TT("Fast Linear  (fastest, lowest quality)"), TT("Linear  (fast, medium quality)"),
                   TT("Lanczos  (slow, best quality)"), TT("Cubic  (slow, best quality)")});
}

std::string FormatCaption(foundation::E_PicFormat format) {
  using namespace foundation;
  switch (format) {
    case FM_Original: return TT("as Original");
    case FM_Bitmap: return TT("Bitmap (.bmp)");
    case FM_Jpeg: return TT("JPEG (.jpg)");
    case FM_Gif: return TT("GIF (.gif)");
    case FM_Png: return TT("PNG (.png)");
    case FM_Tiff: return TT("TIFF (.tif)");
    case FM_Jpeg2000: return TT("JPEG 2000 (.jp2)");
    case FM_Pdf: return TT("PDF (.pdf)");
    case FM_Photoshop: return TT("Photoshop (.psd)");
    case FM_Pcx: return TT("PCX (.pcx)");
    case FM_Targa: return TT("Targa (.tga)");
    case FM_WebP: return TT("WebP (.webp)");
  }
  // Reached only by a value outside the enumeration's listed formats; the caption is then empty.
  return {};
}

// The items carry the format itself as their value, not their position, so their order here can
// change without affecting stored profiles.
std::vector<TListItem> FormatItems(foundation::E_PicFormat shown) {
  using namespace foundation;
  std::vector<TListItem> items;
  for (E_PicFormat f :
       {FM_Original, FM_Bitmap, FM_Jpeg, FM_Gif, FM_Png, FM_Tiff, FM_Pdf, FM_Photoshop, FM_Pcx, FM_Targa, FM_WebP})
    items.push_back({FormatCaption(f), f});
  if (shown == FM_Jpeg2000) items.push_back({FormatCaption(shown), shown});
  return items;
}

std::vector<TListItem> BitDepthItems(foundation::E_PicFormat format) {
  using namespace foundation;
  // Builds captions such as "32-bit (True Color, Alpha Channel)", or "8-bit (256 colors)" when
  // detail2 is empty. The parts are translated here because the joined text could not be looked up
  // as a whole.
  const auto depth = [](int bits, const std::string& detail1, const std::string& detail2, E_PixelFormat pf) {
    const std::string count = foundation::FormatTranslated("%d-bit", bits);
    const std::string caption = detail2.empty() ? foundation::SafeFormat("%s (%s)", {count, detail1})
                                                : foundation::SafeFormat("%s (%s, %s)", {count, detail1, detail2});
    return TListItem{caption, pf};
  };
  const std::string trueColor = TranslateText("True Color"), alpha = TranslateText("Alpha Channel");
  const auto colors = [](int n) { return foundation::FormatTranslated("%d colors", n); };
  // Added before the switch, so a format without depths of its own, such as GIF or PDF, still has
  // one item to choose.
  std::vector<TListItem> items{{TranslateText("Automatic"), PF_Auto}};
  const auto plain = [&](const char* caption, E_PixelFormat pf) { items.push_back({TranslateText(caption), pf}); };
  switch (format) {
    case FM_Bitmap:
      items.push_back(depth(32, trueColor, alpha, PF_32bit));
      items.push_back(depth(24, trueColor, {}, PF_24bit));
      items.push_back(depth(8, colors(256), {}, PF_8bit));
      items.push_back(depth(4, colors(16), {}, PF_4bit));
      items.push_back(depth(1, colors(2), {}, PF_1bit));
      break;
    case FM_Jpeg:
      plain("RGB", PF_RGB);
      plain("YCbCr", PF_YCbCr);
      plain("CMYK", PF_CMYK);
      plain("Grayscale", PF_Grayscale);
      break;
    case FM_Png:
      items.push_back(depth(32, trueColor, alpha, PF_32bit));
      items.push_back(depth(24, trueColor, {}, PF_24bit));
      items.push_back(depth(8, colors(256), {}, PF_8bit));
      break;
    case FM_Tiff:
      plain("RGB", PF_RGB);
      plain("CMYK", PF_CMYK);
      plain("CIELAB", PF_CIELAB);
      break;
    default: break;
  }
  return items;
}

// Positions 0 to 3 match rkClockwise to rkCustom of TRotateKind.
std::vector<TListItem> RotateKindItems() {
  return Numbered({TT("90° clockwise"), TT("90° counter-clockwise"), TT("180°"), TT("Custom angle")});
}
std::vector<TListItem> PolicyItems() { return Numbered({TT("Always resize"), TT("Only enlarge"), TT("Only reduce")}); }
std::vector<TListItem> OverwriteItems() {
  return Numbered({TT("Ask user"), TT("Overwrite"), TT("Skip"), TT("Rename")});
}
// The first five follow kPdfPresets row by row; "Custom" lands at 5, which is kPdfCustom.
std::vector<TListItem> PdfPageItems() {
  return Numbered({TT("Automatic"), TT("Letter"), TT("Legal"), TT("A4"), TT("A3"), TT("Custom")});
}
// "in" must stay first: its position 0 is kPdfInches, and the conversions treat every other unit
// as centimetres.
std::vector<TListItem> PdfUnitItems() { return Numbered({TT("in"), TT("cm")}); }

std::vector<TListItem> OptiPngLevelItems() {
  std::vector<TListItem> items;
  const std::pair<int, const char*> notes[] = {{0, TT("fast")}, {2, TT("recommended")}, {7, TT("very slow")}};
  for (int level = 0; level <= 7; ++level) {
    std::string caption = std::to_string(level);
    // Adds the note to the levels that have one: 2 becomes "2 (recommended)" while 3 stays "3".
    for (const auto& [at, note] : notes)
      if (at == level) caption += " (" + TranslateText(note) + ")";
    items.push_back({caption, level});
  }
  return items;
}

std::string ActionCaption(foundation::E_Action action) {
  static constexpr const char* kCaptions[] = {
      foundation::TT("Create Copies"),  foundation::TT("Resize Original"),   foundation::TT("Move"),
      foundation::TT("Compress (ZIP)"), foundation::TT("Create PDF"),        foundation::TT("Share on Facebook"),
      foundation::TT("Create Collage/Layout")};
  // A negative action turns into a huge size_t, so the single comparison below rejects values
  // beyond either end. The captions are indexed by ordinal and must keep the order of E_Action.
  const auto index = size_t(action);
  return index < std::size(kCaptions) ? kCaptions[index] : std::string();
}

std::vector<TListItem> ActionItems() {
  std::vector<TListItem> items;
  // Relies on the actions being consecutive from AC_Copies to AC_Collage. An action added between
  // them needs a caption at the same place in ActionCaption.
  for (int a = foundation::AC_Copies; a <= foundation::AC_Collage; ++a)
    items.push_back({ActionCaption(foundation::E_Action(a)), a});
  return items;
}

bool CompressionEnabled(foundation::E_PicFormat f) {
  using namespace foundation;
  return f == FM_Original || f == FM_Jpeg || f == FM_Pdf || f == FM_WebP;
}

bool DpiEnabled(foundation::E_PicFormat f) {
  using namespace foundation;
  return f == FM_Original || f == FM_Bitmap || f == FM_Jpeg || f == FM_Png || f == FM_Tiff || f == FM_Pdf;
}

// The two decimals for inches and centimetres are the precision SizeOut can store in hundredths;
// the default branch serves pixels.
TUnitLimits UnitLimits(foundation::E_ResUnit unit) {
  switch (unit) {
    case foundation::RU_Percent: return {0, 500};
    case foundation::RU_Inch: return {2, 150};
    case foundation::RU_Centimeter: return {2, 400};
    default: return {0, 9999};
  }
}

TSize2 ConvertSizeUnit(foundation::E_ResUnit from, foundation::E_ResUnit to, TSize2 size, double dpi) {
  using namespace foundation;
  // Nothing is converted to percent, as the size of the picture is not known here. The width alone
  // decides: 50 is kept as a plausible percentage, while 1920 resets both sides to 100.
  if (to == RU_Percent) return size.Width > 100 || size.Width < 1 ? TSize2{100, 100} : size;
  // A side at 0 is the wildcard of CheckResolution and has to survive a change of unit, so such a
  // size is returned as it is, without rounding or limit.
  if (size.Width <= 0 || size.Height <= 0 || dpi <= 0) return size;
  // Stays 1 when the units are equal or the old one is percent: the numbers are then only rounded
  // and limited.
  double factor = 1;
  if (to == RU_Pixel && from == RU_Inch)
    factor = dpi;
  else if (to == RU_Pixel && from == RU_Centimeter)
    factor = dpi / kCmPerInch;
  else if (to == RU_Inch && from == RU_Centimeter)
    factor = 1 / kCmPerInch;
  else if (to == RU_Inch && from == RU_Pixel)
    factor = 1 / dpi;
  else if (to == RU_Centimeter && from == RU_Pixel)
    factor = kCmPerInch / dpi;
  else if (to == RU_Centimeter && from == RU_Inch)
    factor = kCmPerInch;
  TSize2 result{size.Width * factor, size.Height * factor};
  const TUnitLimits limits = UnitLimits(to);
  // Rounds to the new unit's decimals by scaling: 1000 pixels at 96 dpi are 26.458 cm, times 100
  // and rounded 2646, so 26.46. Each side is limited on its own, which can change the proportions:
  // 150 x 100 inches at 96 dpi give 9999 x 9600 pixels.
  const double scale = std::pow(10.0, limits.Decimals);
  for (double* side : {&result.Width, &result.Height})
    *side = std::min(limits.Maximum, std::nearbyint(*side * scale) / scale);
  return result;
}

// With the option off, the dpi in the edit is ignored and 96 is used.
int32_t GetOutputDpi(bool changeDpi, double dpi) { return changeDpi ? RoundEven(dpi) : 96; }

std::span<const TPdfPreset> PdfPresets() { return kPdfPresets; }

// Both sides must match exactly and in this order: 595 x 842 is A4, but 842 x 595 counts as
// custom. 0 x 0 finds "Automatic".
int PdfPresetIndex(int32_t width, int32_t height) {
  const auto* preset = std::find_if(std::begin(kPdfPresets), std::end(kPdfPresets), [&](const TPdfPreset& pr) {
    return pr.Width == width && pr.Height == height;
  });
  return preset == std::end(kPdfPresets) ? kPdfCustom : int(preset - std::begin(kPdfPresets));
}

double PointsToPageUnit(int32_t points, int unit) {
  return unit == kPdfInches ? points / kPointsPerInch : points / kPointsPerInch * kCmPerInch;
}

// The reverse of PointsToPageUnit, rounded to whole points: 21 cm are 595.28 points and become
// 595, the width of A4.
int32_t PageUnitToPoints(double value, int unit) {
  return RoundEven(unit == kPdfInches ? value * kPointsPerInch : value * kPointsPerInch / kCmPerInch);
}

// The signs agree with RotateIn, where a positive angle is counter-clockwise. rkCustom and rkNone
// have no angle of their own and give 0.
double RotateKindAngle(TRotateKind kind) {
  switch (kind) {
    case rkClockwise: return -90;
    case rkCounterClockwise: return 90;
    case rk180: return 180;
    default: return 0;
  }
}

// Only the last extension counts, so "a.zip.txt" is no archive. A name that is just ".zip" has no
// extension for std::filesystem and gives false as well.
bool IsZipDestination(const std::string& destination) {
  return foundation::SameTextAscii(std::filesystem::path(destination).extension().string(), ".zip");
}

bool IsPdfDestination(const std::string& destination) {
  return foundation::SameTextAscii(std::filesystem::path(destination).extension().string(), ".pdf");
}

TActionRules ActionRules(foundation::E_Action action, bool sameFolder, const std::string& destination,
                         const std::string& collageName) {
  using namespace foundation;
  // The defaults stand for "change nothing": if no branch below sets Destination, the text already
  // there is to be kept.
  TActionRules r;
  if (action == AC_Original) {
    r.ChooseSameFolder = true;
    r.DestinationEnabled = false;
  }
  const auto relative = [](const std::string& name) { return "./" + name; };
  // A destination that already names an archive is kept; anything else, a PDF included, is
  // replaced by the default name. The PDF branch works the same way.
  if (action == AC_Zip && (sameFolder || !IsZipDestination(destination)))
    r.Destination = relative(TranslateText("Resized Images.zip"));
  else if (action == AC_Pdf && (sameFolder || !IsPdfDestination(destination)))
    r.Destination = relative(TranslateText("Output.pdf"));
  else if (action == AC_Collage && sameFolder)
    r.Destination = relative(collageName);
  else if (action != AC_Zip && action != AC_Pdf && action != AC_Original &&
           (IsZipDestination(destination) || IsPdfDestination(destination))) {
    // Leaving the archive or the document: its folder is the destination (the collage keeps
    // the folder under its own name); one beside the originals is the same-folder choice.
    std::string folder = std::filesystem::path(destination).parent_path().string();
    // "./Output.pdf" has "." as its parent, which means beside the originals and is treated like a
    // bare name. "D:/out/a.zip" instead leaves "D:/out/", or for a collage "D:/out/" and the
    // collage's name.
    if (folder == ".") folder.clear();
    if (folder.empty() && action != AC_Collage)
      r.ChooseSameFolder = true;
    else if (folder.empty())
      r.Destination = relative(collageName);
    else
      r.Destination = action == AC_Collage ? folder + "/" + collageName : folder + "/";
  }
  r.SpecialDestinationsEnabled = action != AC_Zip && action != AC_Pdf;
  r.PdfTabVisible = action == AC_Pdf;
  // A collage, as a PDF, is the one file the destination names: no mask names it.
  r.MaskEnabled = action != AC_Original && action != AC_Pdf && action != AC_Collage;
  return r;
}

// The range test has to come before the narrowing: U+012A cut down to a char would be 0x2A, the
// asterisk, and a harmless letter would be refused.
bool IsRefusedMaskChar(char32_t ch) { return ch < 0x80 && kRefusedMaskChars.find(char(ch)) != std::string_view::npos; }

// The characters are written out here in display order, so a change to kRefusedMaskChars has to be
// repeated in this text.
std::string RefusedCharsMessage() {
  return TranslateText("The filename may not contain any of the following characters:") + "\n" + std::string(15, ' ') +
         "/ : * ? \" < > |";
}

std::string DefaultCopyMask() { return "%F (" + TranslateText("Copy") + ")"; }

std::optional<std::string> DefaultMaskRule(const TMaskRuleInput& in, bool& automatic) {
  // Resizing the originals always gives the bare "%F" and drops the mark, so a later return to
  // copies is judged afresh by the plain test.
  if (in.Action == foundation::AC_Original) {
    automatic = false;
    return std::string("%F");
  }
  if (in.Action != foundation::AC_Copies) return std::nullopt;
  // True for a mask still at "%F" while the copies go into the originals' folder in their own
  // format, where nothing but the mask would tell a copy from its original.
  const bool plain = foundation::SameTextAscii(in.Mask, "%F") && !in.MaskSwitch && in.SameFolder &&
                     in.Format == foundation::FM_Original;
  // Once the mark is set, the default is given again whatever the mask now holds, which also
  // renews the word "Copy" after a change of language. Without the mark, a mask other than "%F" is
  // left alone.
  if (!plain && !automatic) return std::nullopt;
  automatic = true;
  return DefaultCopyMask();
}

std::string CounterTag(int start) { return "%N=" + std::to_string(start); }

std::string DateTag(const std::string& format) {
  std::string tag = "%X-Date";
  if (!format.empty()) tag += "[" + format + "]";
  tag = foundation::SanitizeFileName(tag);
  // Must run after SanitizeFileName, which would take the slash away again. In "am_pm" the
  // character at offset 2 is the underscore; the search goes on 5 characters later, behind the
  // word just restored. A format typed with "am_pm" ends up with the slash too.
  for (size_t at = tag.find("am_pm"); at != std::string::npos; at = tag.find("am_pm", at + 5)) tag[at + 2] = '/';
  return tag;
}

TResolutionCheck CheckResolution(const std::string& widthText, const std::string& heightText,
                                 foundation::E_ResizeMode mode) {
  // Compares the text without parsing it: only an empty field and exactly "0" count as not filled
  // in.
  const auto valid = [](const std::string& text) { return !text.empty() && text != "0"; };
  const bool fit = mode == foundation::RM_Fit;
  const std::string wildcard = foundation::FormatTranslated(
      "Wildcard (one field empty) can only be used in combination with \"%s\".", TranslateText("Fit"));
  bool widthOk = valid(widthText);
  // A "0" is the wildcard only when the other side is valid. "0" x "600" passes with RM_Fit and
  // otherwise reports the wildcard message; an empty width beside "600" falls through to the
  // general message.
  if (valid(heightText) && widthText == "0") {
    if (!fit) return {false, wildcard, TResolutionField::rfWidth};
    widthOk = true;
  }
  bool heightOk = valid(heightText);
  // With "0" on both sides neither wildcard branch applies, since each needs the other side to be
  // valid, and the check ends in the general message.
  if (widthOk && heightText == "0") {
    if (!fit) return {false, wildcard, TResolutionField::rfHeight};
    heightOk = true;
  }
  const std::string invalid = TranslateText("Please enter a valid resolution.");
  // The width is tested first, so when both fields are wrong the focus goes to the width.
  if (!widthOk) return {false, invalid, TResolutionField::rfWidth};
  if (!heightOk) return {false, invalid, TResolutionField::rfHeight};
  return {};
}

}  // namespace app
