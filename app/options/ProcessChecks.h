// The checks and questions of the Process button before a run starts, over what the option
// controls show, the settings and the file list; the window only binds them to its controls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/options/OptionsBinding.h"
#include "foundation/profiles/ProfileEnums.h"
#include "foundation/profiles/VorpexSettings.h"

namespace foundation {
class TVorpexProfile;
}

namespace app {

// The destination choice of the destination field (its menu entry's tag).
enum class TDestinationChoice { dcFolder, dcSameAsOriginal, dcDesktop, dcDigitalFrame };

// What the option controls show when Process is pressed.
struct TProcessOptions {
  foundation::E_Action Action = foundation::AC_Copies;
  foundation::E_PicFormat Format = foundation::FM_Original;
  // Compression: visible for the formats that use it; quality or target size (KB).
  bool CompressionVisible = true;
  foundation::E_QualityType QualityType = foundation::QT_Quality;
  int32_t Quality = 90, TargetSize = 0;
  int32_t SizeMinimum = 1, SizeMaximum = 9999;
  // The size fields as shown: the resolution unit and the width and height in that unit.
  foundation::E_ResUnit ResUnit = foundation::RU_Pixel;
  double Width = 0, Height = 0;
  // The PDF page: its preset (0 Automatic), the unit (0 inches, 1 centimetres) and the size.
  int32_t PdfPagePreset = 0, PdfPageUnit = 0;
  double PdfPageWidth = 0, PdfPageHeight = 0;
  // The renaming mask field, its label and its drop-down's items.
  bool MaskEnabled = true;
  std::string Mask, MaskLabel = "Filename Mask:";
  std::vector<std::string> MaskItems;
  // The watermark: on, in image mode, its picture file.
  bool Watermark = false, WatermarkImage = true;
  std::string WatermarkFile;
  // The destination field's text and choice, and the profile drop-down's text.
  std::string Destination;
  TDestinationChoice Choice = TDestinationChoice::dcFolder;
  std::string ProfileText;
};

// The control a refusal puts the focus on.
enum class TProcessField { pfNone, pfFileList, pfQuality, pfSize, pfWidth, pfPdfPage, pfDestination, pfMask, pfWatermark };
// The page a check showed.
enum class TProcessPage { ppNone, ppImages, ppOptions, ppPdfTab };

// What the checks need around them; empty functions pass, or use the system's.
struct TProcessServices {
  // Free address space in bytes (default: the process's).
  std::function<int64_t()> FreeAddressSpace;
  // Validates the size fields, showing its own message; false stops.
  std::function<bool()> ValidateResolution;
  // Brings the destination menu in line with the field.
  std::function<void()> CheckDestinationMenu;
  // The unit change of the size fields after the resolution unit changed.
  std::function<void()> ApplyResUnitChange;
  // A digital-frame destination: loads the frame's settings and gives its output folder;
  // false refuses (after its own message).
  std::function<bool(std::string& outputFolder, TProcessField& focus)> DigitalFrameOutput;
  // The unsaved profile offered for saving; false stops.
  std::function<bool()> AskSaveProfile;
  // Shows the page before a message.
  std::function<void(TProcessPage)> ShowPage;
  std::function<void()> Beep;
  // The user's desktop folder (default: the platform's).
  std::function<std::string()> DesktopFolder;
};

// The list and the start.
struct TProcessInputs {
  std::vector<std::string> Files;
  std::string FirstGroupFirstItem;  // the first item of the list's first group
  bool StartImmediately = false;    // started by a switch or verb that runs at once
  bool ForceDest = false;           // the command line's "ForceDest"
};

struct TProcessCheck {
  bool Go = false;
  TProcessPage Page = TProcessPage::ppNone;
  TProcessField Focus = TProcessField::pfNone;
  bool OptionsChanged = false;  // a question changed the options (the window shows them)
  std::string OutputFolder;     // the output folder of the run (D)
  std::string Resolved;         // the destination resolved against the first file (R)
  // The existing destination file of a ZIP, PDF or collage run that the user agreed to
  // replace: the run sends it to the trash when it puts its output in its place.
  std::string ConfirmedReplace;
};

// Free address space below this refuses a run.
inline constexpr int64_t kMinimumFreeAddressSpace = 209715200;

// The checks and questions in their order, up to recording the history; the settings change
// only from the destination's storing on (and by a ticked "Do not ask again").
TProcessCheck CheckProcess(TProcessOptions& options, foundation::TVorpexSettings& settings,
                           const TProcessInputs& inputs, const TProcessServices& services);

// Stores the destination choice, the action, the profile and the page unit in the settings.
void DestinationToSettings(const TProcessOptions& options, foundation::TVorpexSettings& settings);
// The recent destinations, masks and profiles after a run was let go.
void RememberRecentChoices(const TProcessOptions& options, foundation::TVorpexSettings& settings);

// The mask holds none of "%F", "%N", "%X-Date" (any case).
bool IsStaticMask(const std::string& mask);
// A task dialog's standard captions: 0 OK, 1 Yes, 2 No, 3 Cancel, 4 Retry, 5 Close.
std::string TranslateTaskDialogButtons(int index);
// "Collage_yyyy-mm-dd_hh-nn.jpg" (the word translated) for the local time.
std::string DefaultOutputFileName();

// The profile's target size in pixels: stored pixels; inches and centimetres (hundredths) at
// the profile's dpi when it changes it, else 100; percent gives 0 by 0.
std::pair<int64_t, int64_t> TargetPixels(const foundation::TVorpexProfile& profile);
// Outputs wider or higher than this run single-threaded.
inline constexpr int64_t kLargeOutputSide = 5000;
bool IsVeryLargeOutput(const foundation::TVorpexProfile& profile);

// The option fields as the profile holds them (until the options page writes its controls).
TProcessOptions OptionsFromProfile(const foundation::TVorpexProfile& profile, int32_t pdfPageUnit);
// Writes what a question changed (resolution unit and size, page preset) into the profile.
void OptionsToProfile(const TProcessOptions& options, foundation::TVorpexProfile& profile);

}  // namespace app
