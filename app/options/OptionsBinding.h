// The options page without windows: the one table that binds every option control to its
// profile field both ways, and the rules of the page (units, formats, rotation, PDF pages,
// actions, the renaming mask, the resolution check) that the window only applies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/profiles/ProfileEnums.h"

namespace foundation {
class TVorpexProfile;
}

namespace app {

// A control's value: a check box's state, a list's choice (its item's value), a number edit's
// value or a text field's text.
using TControlValue = std::variant<bool, int32_t, double, std::string>;

// The option controls' values by control name.
class TControlValues {
 public:
  void Set(std::string_view control, TControlValue value) { fValues[std::string(control)] = std::move(value); }
  bool Has(std::string_view control) const { return fValues.find(control) != fValues.end(); }
  // The value as that kind; false, 0 or empty when the control has none of that kind.
  bool Bool(std::string_view control) const;
  int32_t Int(std::string_view control) const;
  double Number(std::string_view control) const;
  std::string Text(std::string_view control) const;
  const std::map<std::string, TControlValue, std::less<>>& All() const { return fValues; }
  friend bool operator==(const TControlValues&, const TControlValues&) = default;

 private:
  std::map<std::string, TControlValue, std::less<>> fValues;
};

// One row of the binding table: the control (or the first of a group of controls), and the
// converter each way; a missing converter does nothing that way.
struct TOptionBinding {
  const char* Control;
  void (*ToControls)(const char* control, const foundation::TVorpexProfile&, TControlValues&);
  void (*ToProfile)(const char* control, const TControlValues&, foundation::TVorpexProfile&);
};
// The rows in the order the profile is copied into the controls.
std::span<const TOptionBinding> OptionBindings();
void ProfileToValues(const foundation::TVorpexProfile& profile, TControlValues& values);
void ValuesToProfile(const TControlValues& values, foundation::TVorpexProfile& profile);

// ---- the lists' items: an untranslated caption and the value the item stands for
struct TListItem {
  std::string Caption;  // translated when the list is filled (depth captions come translated)
  int32_t Value = 0;
};
std::vector<TListItem> UnitItems();
std::vector<TListItem> ModeItems();
// What each resize mode does, in the order of ModeItems: one or two sentences (English, to be
// translated one by one; the second may be null).
struct TModeNote {
  const char* First;
  const char* Second;
};
std::span<const TModeNote> ModeNotes();
std::vector<TListItem> ScalerItems();
// The format list; a format the list has no item for (JPEG 2000) gets an extra item so
// that showing and storing the profile keeps it.
std::vector<TListItem> FormatItems(foundation::E_PicFormat shown = foundation::FM_Original);
std::string FormatCaption(foundation::E_PicFormat format);
// "Automatic" first, then the depths the format offers (captions translated).
std::vector<TListItem> BitDepthItems(foundation::E_PicFormat format);
std::vector<TListItem> RotateKindItems();
std::vector<TListItem> PolicyItems();
std::vector<TListItem> OverwriteItems();
std::vector<TListItem> PdfPageItems();
std::vector<TListItem> PdfUnitItems();
std::vector<TListItem> OptiPngLevelItems();  // captions translated
std::vector<TListItem> ActionItems();
// The action's caption in the action list.
std::string ActionCaption(foundation::E_Action action);

// ---- format rules
bool CompressionEnabled(foundation::E_PicFormat format);
bool DpiEnabled(foundation::E_PicFormat format);

// ---- unit rules
struct TUnitLimits {
  int Decimals = 0;
  double Maximum = 9999;
};
TUnitLimits UnitLimits(foundation::E_ResUnit unit);
struct TSize2 {
  double Width = 0, Height = 0;
  friend bool operator==(const TSize2&, const TSize2&) = default;
};
// The size shown after the unit changed from oldUnit (size remembered when the list opened).
TSize2 ConvertSizeUnit(foundation::E_ResUnit oldUnit, foundation::E_ResUnit newUnit, TSize2 size, double dpi);
// The dpi that sizes in inches and centimetres are converted at.
int32_t GetOutputDpi(bool changeDpi, double dpi);

// ---- PDF page rules
struct TPdfPreset {
  const char* Caption;
  int32_t Width, Height;  // points
};
std::span<const TPdfPreset> PdfPresets();  // "Automatic" .. "A3"; "Custom" follows them
// The preset of a page of that size in points, else kPdfCustom.
int PdfPresetIndex(int32_t width, int32_t height);
inline constexpr int kPdfCustom = 5;
inline constexpr int kPdfInches = 0;
// The edits' size of a page size in points in the unit (0 inches, 1 centimetres).
double PointsToPageUnit(int32_t points, int unit);
int32_t PageUnitToPoints(double value, int unit);

// ---- rotation
enum TRotateKind { rkNone = -1, rkClockwise, rkCounterClockwise, rk180, rkCustom };
double RotateKindAngle(TRotateKind kind);

// ---- action rules
// The destination's extension is ".zip" / ".pdf" (any case).
bool IsZipDestination(const std::string& destination);
bool IsPdfDestination(const std::string& destination);
struct TActionRules {
  bool ChooseSameFolder = false;           // "<Same Folder as Original>" goes into the destination
  std::optional<std::string> Destination;  // a relative name for the destination
  bool DestinationEnabled = true;
  bool SpecialDestinationsEnabled = true;  // "<Same Folder as Original>" and "<Desktop>"
  bool PdfTabVisible = false;
  bool MaskEnabled = true;
};
// What choosing action does with the destination; sameFolder: that entry is chosen.
// collageName is the default collage file name.
TActionRules ActionRules(foundation::E_Action action, bool sameFolder, const std::string& destination,
                         const std::string& collageName);

// ---- renaming mask
// The eight characters a file name may not hold (the backslash names a sub-folder).
inline constexpr std::string_view kRefusedMaskChars = "\"*/:<>?|";
bool IsRefusedMaskChar(char32_t ch);
// The refused characters' message: the translated sentence, a line break, 15 blanks and
// the characters in display order.
std::string RefusedCharsMessage();
// "%F (" + the translated "Copy" + ")".
std::string DefaultCopyMask();
// The mask the default-copy rule gives, or nothing when it leaves the field. automatic is
// the field's mark and is updated.
struct TMaskRuleInput {
  foundation::E_Action Action = foundation::AC_Copies;
  std::string Mask;
  bool MaskSwitch = false;  // the command line named a mask
  bool SameFolder = false;
  foundation::E_PicFormat Format = foundation::FM_Original;
};
std::optional<std::string> DefaultMaskRule(const TMaskRuleInput& input, bool& automatic);
// The counter tag with its start, and the date tag with an optional format (made file-name
// safe, with "am/pm" kept).
std::string CounterTag(int start);
std::string DateTag(const std::string& format);

// ---- resolution check
enum class TResolutionField { rfNone, rfWidth, rfHeight };
struct TResolutionCheck {
  bool Ok = true;
  std::string Message;  // translated
  TResolutionField Focus = TResolutionField::rfNone;
};
// A field's text is valid when not empty and not "0"; one side at "0" passes with "Fit".
TResolutionCheck CheckResolution(const std::string& widthText, const std::string& heightText,
                                 foundation::E_ResizeMode mode);

}  // namespace app
