// The option switches of the command line, applied in their fixed order to the edited profile
// and the few main-window choices they reach; the first bad value stops the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/start/CommandLine.h"
#include "foundation/profiles/ProfileEnums.h"

namespace foundation {
class TVorpexProfile;
}

namespace app {

// The name a run's archive or document takes inside a destination folder: "Resized
// Images.zip" for the ZIP action, "Output.pdf" for the PDF action (translated).
std::string DefaultRunTargetName(foundation::E_Action Action);

// What the "dest" switch chose.
enum class TDestSwitch { dsSameAsOriginal, dsDesktop, dsFolder };

// What the switches reach outside the edited profile; the main window fills it.
struct TSwitchHost {
  // "run": the option controls back to their defaults.
  std::function<void()> SetDefaultOptions;
  // Whether the two special profiles exist.
  bool HasOriginalProfile = false, HasDesktopProfile = false;
  // Selects and shows the profile of that display name; false when there is none.
  std::function<bool(const std::string& displayName)> SelectProfile;
  // "w" or "h" without "profile": a new unnamed profile becomes the edited one.
  std::function<void()> NewUnnamedProfile;
  // The edited profile (after the calls above it may be another one).
  std::function<foundation::TVorpexProfile&()> Profile;
  // "dest": the choice, and for a folder its text (for the ZIP and PDF actions the archive's
  // or the document's full path).
  std::function<void(TDestSwitch choice, const std::string& folder)> SetDestination;
  // "minimized" and "details": how the progress window starts.
  std::function<void()> ProgressMinimized, ProgressDetails;
  // Whether the watermark file is there; null: the file system is asked.
  std::function<bool(const std::string& file)> IsFile;
};

struct TSwitchOutcome {
  enum class TKind { skApplied, skInvalid, skWatermarkMissing };
  TKind Kind = TKind::skApplied;
  std::string Name;             // the invalid switch's name
  std::string Value;            // its value; for a missing watermark the file
  bool OptionsChanged = false;  // a switch besides "run" and "profile" changed an option
  bool Applied() const { return Kind == TKind::skApplied; }
};

// The display names of the two special profiles.
inline constexpr const char* kOriginalProfileName = "<Original Resolution>";
inline constexpr const char* kDesktopProfileName = "<Desktop Resolution>";

// Applies the switches of the table in its order; stops at the first bad value.
TSwitchOutcome ApplyOptionSwitches(const TCommandLine& commandLine, const TSwitchHost& host);

// The word a switch that takes words ("mode", "filter", "format", "bitdepth", "policy",
// "flip", "action", "conflict") is given for the option's value; null when it has none.
const char* SwitchWord(std::string_view name, int32_t value);

// Whether the format's bit-depth list offers the pixel format ("Automatic" always).
bool FormatOffersPixelFormat(int32_t format, int32_t pixelFormat);

// The size as the command line takes it (whole numbers in pixels or percent): inches and
// centimetres (held in hundredths) become pixels at the output resolution, as the options
// page converts them.
struct TLineSize {
  int32_t Width = 0, Height = 0;
  foundation::E_ResUnit Unit = foundation::RU_Pixel;
};
TLineSize LineSize(const foundation::TVorpexProfile& profile);

// What a run of the command line starts from before its switches: every option of the
// record at its default, the size given, then the window's own defaults (the Linear filter,
// the format of the original, quality 90, "Adjust resolution for portrait", Exif and XMP
// kept, the copy mask, Create Copies).
void SetCommandLineDefaults(foundation::TVorpexProfile& profile, const TLineSize& size);

}  // namespace app
