// The option switches in their order: each validating switch takes only the values it
// names, and the first value outside them ends the whole application.
#include "app/start/CommandLineSwitches.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options/OptionsBinding.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/profiles/VorpexProfile.h"

namespace app {
namespace {

using namespace foundation;
namespace fs = std::filesystem;

constexpr int32_t kMaxSize = 9999;  // the width and height fields' bounds
constexpr int32_t kMinDpi = 1, kMaxDpi = 1000, kDefaultDpi = 96;
constexpr int32_t kSliderMin = -100, kSliderMax = 100;
constexpr double kMaxAngle = 1e6;  // beyond any angle a person types; the engine clamps to -180..180

// A word of a switch and the ordinal of what it selects; a word with its letter case
// significant says so.
struct TWord {
  const char* Text;
  int32_t Value;
  bool CaseSignificant = false;
};

// The first matching row wins, and no match gives an empty result that most callers turn into a
// refusal. A row marked CaseSignificant must match exactly: for "format", "JPEG" finds FM_Jpeg,
// but "Original" finds nothing.
std::optional<int32_t> Lookup(std::span<const TWord> words, const std::string& value) {
  for (const TWord& word : words)
    if (word.CaseSignificant ? value == word.Text : SameTextAscii(value, word.Text)) return word.Value;
  return std::nullopt;
}

// The words of the switches that take words; the first word of a value is the one written.
constexpr TWord kModeWords[] = {{"fit", RM_Fit}, {"stretch", RM_Stretch}, {"center", RM_Center}, {"crop", RM_Crop}};
constexpr TWord kFilterWords[] = {
    {"fastlinear", FI_FastLinear}, {"linear", FI_Linear}, {"lanczos", FI_Lanczos}, {"cubic", FI_Cubic}};
// Two words may share a value. The empty row makes "-format=" mean the original format, while a
// bare "-format" arrives as its own whole text, matches no row and is refused.
constexpr TWord kFormatWords[] = {{"", FM_Original},  {"original", FM_Original, true},
                                  {"bmp", FM_Bitmap}, {"jpg", FM_Jpeg},
                                  {"jpeg", FM_Jpeg},  {"gif", FM_Gif},
                                  {"png", FM_Png},    {"tif", FM_Tiff},
                                  {"tiff", FM_Tiff}};
constexpr TWord kBitDepthWords[] = {{"", PF_Auto},    {"auto", PF_Auto}, {"32", PF_32bit}, {"24", PF_24bit},
                                    {"8", PF_8bit},   {"4", PF_4bit},    {"1", PF_1bit}};
constexpr TWord kPolicyWords[] = {{"always", RP_Always}, {"enlarge", RP_OnlyEnlarge}, {"reduce", RP_OnlyReduce}};
constexpr TWord kFlipWords[] = {{"horizontal", Flip_Horizontal}, {"vertical", Flip_Vertical}};
constexpr TWord kActionWords[] = {
    {"copy", AC_Copies}, {"original", AC_Original}, {"move", AC_Move}, {"zip", AC_Zip}, {"pdf", AC_Pdf}};
constexpr TWord kConflictWords[] = {{"", OW_Prompt},
                                    {"ask", OW_Prompt, true},
                                    {"overwrite", OW_Overwrite, true},
                                    {"skip", OW_Skip, true},
                                    {"rename", OW_Rename, true}};
// SwitchWord searches this table by the switch's exact name. The spans point into the arrays
// above, so those must keep static storage.
constexpr std::pair<std::string_view, std::span<const TWord>> kWordSwitches[] = {
    {"mode", kModeWords},     {"filter", kFilterWords}, {"format", kFormatWords}, {"bitdepth", kBitDepthWords},
    {"policy", kPolicyWords}, {"flip", kFlipWords},     {"action", kActionWords}, {"conflict", kConflictWords}};

// Falls back to the path as given when the current folder cannot be read. The ".." parts are
// removed as text, without looking at links on disk: "/a/../b" becomes "/b".
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::optional<int32_t> Integer(const std::string& text) {
  int32_t value = 0;
  if (!TryParseInteger(text, value)) return std::nullopt;
  return value;
}

std::optional<int32_t> IntegerIn(const std::string& text, int32_t low, int32_t high) {
  const auto value = Integer(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// The whole text has to be a number, so "90deg" and an empty value are refused. from_chars also
// reads "inf" and "nan", which the finite check removes, and it takes no leading plus sign.
std::optional<double> Number(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Runs the switches in order; each step returns false after recording a bad value.
class TSwitchApplier {
 public:
  TSwitchApplier(const TCommandLine& line, const TSwitchHost& host) : fLine(line), fHost(host) {}

  // The steps stop at the first that fails, but what earlier steps wrote to the profile stays
  // there; nothing is rolled back. "run" comes first because its reset would otherwise wipe what
  // the switches set.
  TSwitchOutcome Apply() {
    if (fLine.Has("run") && fHost.SetDefaultOptions) fHost.SetDefaultOptions();
    const bool ok = Size() && ProfileSwitch() && Words() && Metadata() && Watermark() && Output() && Effects() &&
                    Geometry() && Destination() && Progress();
    if (ok) fOutcome.Kind = TSwitchOutcome::TKind::skApplied;
    // Set after the steps, since Invalid replaces the whole outcome and would lose it. It is
    // therefore filled in after a failure too.
    fOutcome.OptionsChanged = OptionSwitchGiven();
    return fOutcome;
  }

 private:
  // Asked anew on each use because SelectProfile and NewUnnamedProfile may change which profile is
  // edited; a reference taken before ProfileSwitch could point at the wrong one. This callback
  // must be set, as it is called without a check.
  TVorpexProfile& P() const { return fHost.Profile(); }

  // Tells whether a switch was given, not whether it altered a value: "-w=0" counts. A new option
  // switch needs its name in this list, or OptionsChanged stays false when it is the only one
  // given.
  bool OptionSwitchGiven() const {
    static constexpr const char* kOptionSwitches[] = {
        "w",      "h",        "unit", "mode",   "filter",    "format",  "bitdepth",    "quality",    "adjustportrait",
        "exif",   "xmp",      "iptc", "icc",    "WmFile",    "WmAlpha", "WmPosition",  "WmSpaceX",   "WmSpaceY",
        "mask",   "filedate", "dpi",  "invert", "grayscale", "sepia",   "autoenhance", "brightness", "contrast",
        "policy", "rotate",   "flip", "dest",   "action",    "conflict"};
    return std::any_of(std::begin(kOptionSwitches), std::end(kOptionSwitches),
                       [this](const char* name) { return fLine.Has(name); });
  }

  // Returns false so that a step can record the bad value and end the chain in one statement.
  bool Invalid(const char* name, const std::string& value) {
    fOutcome = {TSwitchOutcome::TKind::skInvalid, name, value};
    return false;
  }

  // The switch's value through parse; an absent switch passes, a bad value stops.
  template <class T, class Parse>
  bool Take(const char* name, Parse parse, const std::function<void(T)>& apply) {
    const auto value = fLine.Switch(name);
    if (!value) return true;
    const std::optional<T> parsed = parse(*value);
    if (!parsed) return Invalid(name, *value);
    apply(*parsed);
    return true;
  }

  // Looks the word up as a plain ordinal and casts it to the option's enum only for apply, so one
  // table type serves all enums.
  template <class E>
  bool Word(const char* name, std::span<const TWord> words, const std::function<void(E)>& apply) {
    return Take<int32_t>(
        name, [&](const std::string& value) { return Lookup(words, value); }, [&](int32_t v) { apply(E(v)); });
  }

  // An absent switch leaves the field as the profile has it. One that is given always writes it,
  // so "-exif=0", "-exif=yes" and a bare "-exif" all turn it off.
  void Bool(const char* name, bool& field) {
    if (const auto value = fLine.Switch(name)) field = TCommandLine::BoolValue(*value);
  }

  // "w" and "h" are checked first and written once the profile is chosen.
  bool Size() {
    for (auto [name, target] : {std::pair{"w", &fWidth}, std::pair{"h", &fHeight}}) {
      const auto value = fLine.Switch(name);
      if (!value) continue;
      // Zero passes the range check but has no effect later, because ProfileSwitch writes only
      // sizes above zero. The other side then keeps the profile's value: "-w=800 -h=0" changes the
      // width alone.
      const auto size = IntegerIn(*value, 0, kMaxSize);
      if (!size) return Invalid(name, *value);
      *target = *size;
    }
    return true;
  }

  // Has to run before the steps that write options, since it settles which profile they write to.
  // A size given together with "profile" overrides the size of the selected profile; a size alone
  // starts a new unnamed profile, if the host offers that.
  bool ProfileSwitch() {
    const auto value = fLine.Switch("profile");
    if (value) {
      std::string name = *value;
      // The short words stand for the special display names only while those profiles exist.
      // Otherwise "original" or "desktop" is looked up as an ordinary profile name, and a failed
      // lookup reports the value as typed.
      if ((value->empty() || *value == "original") && fHost.HasOriginalProfile)
        name = kOriginalProfileName;
      else if (*value == "desktop" && fHost.HasDesktopProfile)
        name = kDesktopProfileName;
      if (!fHost.SelectProfile || !fHost.SelectProfile(name)) return Invalid("profile", *value);
    } else if ((fWidth > 0 || fHeight > 0) && fHost.NewUnnamedProfile) {
      fHost.NewUnnamedProfile();
    }
    // The fields hold hundredths for inches and centimetres.
    const int32_t scale = P().ResUnit == RU_Inch || P().ResUnit == RU_Centimeter ? 100 : 1;
    // With a profile in inches, "-w=8" is stored as 800. The largest accepted size gives 999900,
    // well inside 32 bits.
    if (fWidth > 0) P().Width = fWidth * scale;
    if (fHeight > 0) P().Height = fHeight * scale;
    return true;
  }

  bool Words() {
    // Any value other than "percent" selects pixels, so this switch is never refused.
    if (const auto unit = fLine.Switch("unit")) P().ResUnit = SameTextAscii(*unit, "percent") ? RU_Percent : RU_Pixel;
    return Word<E_ResizeMode>("mode", kModeWords, [this](E_ResizeMode v) { P().Mode = v; }) &&
           Word<E_Filtering>("filter", kFilterWords, [this](E_Filtering v) { P().Scaler = v; }) &&
           Word<E_PicFormat>("format", kFormatWords, [this](E_PicFormat v) { P().Format = v; }) &&
           Word<E_PixelFormat>("bitdepth", kBitDepthWords, [this](E_PixelFormat v) {
             // "format" is applied before "bitdepth", so this test sees the new format. A known
             // depth that the format does not offer is dropped without an error: "-format=png
             // -bitdepth=4" keeps the profile's pixel format. An unknown depth still stops the run
             // of switches.
             if (FormatOffersPixelFormat(P().Format, v)) P().PixelFormat = v;
           });
  }

  bool Metadata() {
    const auto quality = fLine.Switch("quality");
    // An empty quality counts as not given, while a bare "-quality" carries its own text as the
    // value and is refused as no number.
    if (quality && !quality->empty()) {
      const auto value = IntegerIn(*quality, 1, 100);
      if (!value) return Invalid("quality", *quality);
      // A quality given is the one used: not the source's, not a target size.
      P().Quality = *value;
      P().QualityType = QT_Quality;
      P().KeepQuality = false;
    }
    Bool("adjustportrait", P().AdjustPortrait);
    Bool("exif", P().CopyExif);
    Bool("xmp", P().CopyXmp);
    Bool("iptc", P().CopyIptc);
    Bool("icc", P().CopyIcc);
    return true;
  }

  bool Watermark() {
    if (const auto file = fLine.Switch("WmFile")) {
      std::error_code ec;
      // A missing file gets its own outcome kind, so the caller can tell it from a badly written
      // value. The check comes before the profile is touched, so a failure leaves the watermark
      // settings alone.
      if (fHost.IsFile ? !fHost.IsFile(*file) : !fs::is_regular_file(*file, ec)) {
        fOutcome = {TSwitchOutcome::TKind::skWatermarkMissing, "WmFile", *file};
        return false;
      }
      P().UseWatermark = true;
      P().WatermarkInfo().Mode = WM_Image;
      // Stored as an absolute path, so the file is still found if the current folder changes
      // later.
      P().SetWatermarkFile(Absolute(*file));
    }
    TWatermarkInfo& wm = P().WatermarkInfo();
    // Builds a parser for one range. The bounds are captured by value because the returned lambda
    // outlives this call.
    const auto number = [](int32_t low, int32_t high) {
      return [low, high](const std::string& text) { return IntegerIn(text, low, high); };
    };
    // These apply with or without "WmFile", adjusting whatever watermark the profile has. The
    // transparency is given in percent and stored as a byte; the spacings refuse negative numbers.
    return Take<int32_t>("WmAlpha", number(0, 100), [&](int32_t v) { wm.Alpha = PercentToByte(v); }) &&
           Take<int32_t>("WmPosition", number(WP_TopLeft, WP_Center),
                         [&](int32_t v) { wm.Position = E_WmPosition(v); }) &&
           Take<int32_t>("WmSpaceX", number(0, INT32_MAX), [&](int32_t v) { wm.OffsetX = v; }) &&
           Take<int32_t>("WmSpaceY", number(0, INT32_MAX), [&](int32_t v) { wm.OffsetY = v; });
  }

  bool Output() {
    const auto mask = fLine.Switch("mask");
    if (mask && !mask->empty()) P().FilenameMask = *mask;
    Bool("filedate", P().KeepFileDate);
    if (const auto dpi = fLine.Switch("dpi")) {
      // Nothing is refused here. Text that is no integer becomes 96 with the change switched on;
      // "2000" stores 1000 and "0" stores 1, both with the change off, because ChangeDpi tests the
      // value before it is clamped.
      const int32_t value = Integer(*dpi).value_or(kDefaultDpi);
      P().ChangeDpi = value > kMinDpi && value <= kMaxDpi;
      P().Dpi = std::clamp(value, kMinDpi, kMaxDpi);
    }
    return true;
  }

  bool Effects() {
    Bool("invert", P().InvertColors);
    Bool("grayscale", P().Grayscale);
    Bool("sepia", P().Sepia);
    Bool("autoenhance", P().AutoEnhance);
    // Slider values are pulled into range instead of refused: "250" becomes 100 and "abc" becomes
    // 0.
    for (auto [name, field] : {std::pair{"brightness", &P().Brightness}, std::pair{"contrast", &P().Contrast}})
      if (const auto value = fLine.Switch(name))
        *field = std::clamp(Integer(*value).value_or(0), kSliderMin, kSliderMax);
    return true;
  }

  bool Geometry() {
    if (!Word<E_ResizePolicy>("policy", kPolicyWords, [this](E_ResizePolicy v) { P().Policy = v; }))
      return false;
    // A typo must not turn every photo: a value that is not a number is refused.
    if (!Take<double>(
            "rotate",
            [](const std::string& text) -> std::optional<double> {
              const auto angle = Number(text);
              return angle && std::fabs(*angle) <= kMaxAngle ? angle : std::nullopt;
            },
            [this](double v) { P().RotateAngle = v; }))
      return false;
    if (const auto flip = fLine.Switch("flip")) {
      // The flip is added to the one the profile already has, so "vertical" does not remove a
      // horizontal flip. An unknown word is ignored, unlike in the other word switches.
      if (const auto v = Lookup(kFlipWords, *flip)) P().FlipImage = E_FlipImage(P().FlipImage | *v);
    }
    return true;
  }

  bool Destination() {
    // The action first: it decides whether the destination names a folder or a file.
    if (!Word<E_Action>(
            "action", kActionWords, [this](E_Action v) {
              P().Action = v;
              // Output has already run, so a mask given on the line must not be overwritten here.
              // Giving "profile" likewise keeps that profile's own mask.
              if (v == AC_Move && !fLine.Has("mask") && !fLine.Has("profile")) P().FilenameMask = "%F";
            }))
      return false;
    const auto dest = fLine.Switch("dest");
    if (!dest) return true;
    // The overloads with an error code do not throw; a path that cannot be examined counts as no
    // folder.
    std::error_code ec;
    if (dest->empty() || *dest == "same") {
      SetDestination(TDestSwitch::dsSameAsOriginal, {});
      return true;
    }
    if (*dest == "desktop") {
      SetDestination(TDestSwitch::dsDesktop, {});
      return true;
    }
    const E_Action action = P().Action;
    const bool oneFile = action == AC_Zip || action == AC_Pdf;
    // An existing folder wins even if its name ends in ".zip". "ForceDest" accepts a folder that
    // is not there, except when the path names the archive or document itself, which the next test
    // handles. With the ZIP action, an existing "/out" gives "/out/Resized Images.zip" in an
    // untranslated program.
    if (fs::is_directory(*dest, ec) || (fLine.Has("ForceDest") && !(oneFile && NamesRunTarget(*dest, action)))) {
      // The folder that was checked: a relative one is taken from the current folder. An
      // archive or a document takes its usual name inside it.
      const std::string folder = Absolute(*dest);
      SetDestination(TDestSwitch::dsFolder, oneFile ? CombinePath(folder, DefaultRunTargetName(action)) : folder);
      return true;
    }
    // An archive's or a document's own file name, in a folder that is there.
    if (oneFile && NamesRunTarget(*dest, action) &&
        (fs::is_directory(fs::path(Absolute(*dest)).parent_path(), ec) || fLine.Has("ForceDest"))) {
      SetDestination(TDestSwitch::dsFolder, Absolute(*dest));
      return true;
    }
    return Invalid("dest", *dest);
  }

  // True when path ends as the action's file does (".zip", ".pdf", any letter case).
  static bool NamesRunTarget(const std::string& path, E_Action action) {
    // A name that is only ".zip" has no extension by the rules of std::filesystem, so it does not
    // count as an archive name.
    const std::string extension = fs::path(path).extension().string();
    return SameTextAscii(extension, action == AC_Zip ? ".zip" : ".pdf");
  }

  void SetDestination(TDestSwitch choice, const std::string& folder) {
    if (fHost.SetDestination) fHost.SetDestination(choice, folder);
  }

  // Runs last, so the progress window's start is chosen only when the steps before it passed. A
  // bad "conflict" word is still found after these two calls.
  bool Progress() {
    if (fLine.Has("minimized") && fHost.ProgressMinimized) fHost.ProgressMinimized();
    if (fLine.Has("details") && fHost.ProgressDetails) fHost.ProgressDetails();
    return Word<E_OverwriteBehavior>("conflict", kConflictWords,
                                     [this](E_OverwriteBehavior v) { P().OverwriteBehavior = v; });
  }

  // Both are references, so the command line and the host must outlive this object;
  // ApplyOptionSwitches uses it only within its own call.
  const TCommandLine& fLine;
  const TSwitchHost& fHost;
  int32_t fWidth = 0, fHeight = 0;
  TSwitchOutcome fOutcome;
};

}  // namespace

std::string DefaultRunTargetName(E_Action Action) {
  return TranslateText(Action == AC_Zip ? "Resized Images.zip" : "Output.pdf");
}

// Gives the first non-empty word with the value, so row order in the tables matters: FM_Jpeg gives
// "jpg", not "jpeg", and FM_Original skips the empty row and gives "original".
const char* SwitchWord(std::string_view name, int32_t value) {
  for (const auto& [switchName, words] : kWordSwitches)
    if (switchName == name)
      for (const TWord& word : words)
        if (word.Value == value && *word.Text != '\0') return word.Text;
  return nullptr;
}

// A format without a case here offers nothing but PF_Auto.
bool FormatOffersPixelFormat(int32_t format, int32_t pixelFormat) {
  if (pixelFormat == PF_Auto) return true;
  std::vector<int32_t> offered;
  switch (format) {
    case FM_Bitmap:
      offered = {PF_32bit, PF_24bit, PF_8bit, PF_4bit, PF_1bit};
      break;
    case FM_Jpeg:
      offered = {PF_RGB, PF_YCbCr, PF_CMYK, PF_Grayscale};
      break;
    case FM_Png:
      offered = {PF_32bit, PF_24bit, PF_8bit};
      break;
    case FM_Tiff:
      offered = {PF_RGB, PF_CMYK, PF_CIELAB};
      break;
    default:
      break;
  }
  return std::find(offered.begin(), offered.end(), pixelFormat) != offered.end();
}

TLineSize LineSize(const TVorpexProfile& profile) {
  if (profile.ResUnit != RU_Inch && profile.ResUnit != RU_Centimeter)
    return {profile.Width, profile.Height, profile.ResUnit};
  // The stored hundredths are divided back first: 254 in centimetres is 2.54 cm, which is 96
  // pixels at 96 dpi.
  const TSize2 pixels = ConvertSizeUnit(profile.ResUnit, RU_Pixel, {profile.Width / 100.0, profile.Height / 100.0},
                                        GetOutputDpi(profile.ChangeDpi, profile.Dpi));
  // Clamped as a double before the cast, so a huge result becomes INT32_MAX instead of
  // overflowing, and a negative one becomes 0.
  const auto whole = [](double value) { return int32_t(std::clamp<double>(std::llround(value), 0, INT32_MAX)); };
  return {whole(pixels.Width), whole(pixels.Height), RU_Pixel};
}

void SetCommandLineDefaults(TVorpexProfile& profile, const TLineSize& size) {
  // Assigning through the base replaces only the fields of TProfileFields, so the watermark and
  // border are reset separately. The size and the window's defaults must follow, or this reset
  // would erase them.
  static_cast<TProfileFields&>(profile) = TProfileFields{};
  profile.WatermarkInfo() = TWatermarkInfo{};
  profile.BorderInfo() = TBorderInfo{};
  profile.Width = size.Width;
  profile.Height = size.Height;
  profile.ResUnit = size.Unit;
  profile.Scaler = FI_Linear;
  profile.AdjustPortrait = true;
  profile.FilenameMask = DefaultCopyMask();
}

TSwitchOutcome ApplyOptionSwitches(const TCommandLine& commandLine, const TSwitchHost& host) {
  return TSwitchApplier(commandLine, host).Apply();
}

}  // namespace app
