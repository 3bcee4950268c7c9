// Export of the options as a command line: every value single-quoted, so that a mask's "%"
// and "$", blanks and quotes in names reach the program as they were typed.
#include "app/start/BatchFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "app/options/OptionsBinding.h"
#include "app/start/CommandLine.h"
#include "app/start/CommandLineSwitches.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/profiles/VorpexProfile.h"
#include "platform/OutputFile.h"

namespace app {
namespace {

using namespace foundation;
namespace fs = std::filesystem;

constexpr int32_t kMinDpiSwitch = 2, kMaxDpiSwitch = 1000;  // the values "dpi" takes with "Change DPI" ticked
// The on/off switches in the order they are written.
using TFlagField = bool TProfileFields::*;
constexpr std::pair<const char*, TFlagField> kMetadataFlags[] = {{"AdjustPortrait", &TProfileFields::AdjustPortrait},
                                                                  {"Exif", &TProfileFields::CopyExif},
                                                                  {"XMP", &TProfileFields::CopyXmp},
                                                                  {"IPTC", &TProfileFields::CopyIptc},
                                                                  {"ICC", &TProfileFields::CopyIcc}};
constexpr std::pair<const char*, TFlagField> kEffectFlags[] = {{"invert", &TProfileFields::InvertColors},
                                                                {"grayscale", &TProfileFields::Grayscale},
                                                                {"sepia", &TProfileFields::Sepia},
                                                                {"autoenhance", &TProfileFields::AutoEnhance}};

// The two flips, each a bit of the profile's flip and a check box of its own.
constexpr std::pair<E_FlipImage, const char*> kFlipCaptions[] = {{Flip_Horizontal, TT("Flip image horizontally")},
                                                                 {Flip_Vertical, TT("Flip image vertically")}};

// The parameters of the line, as the program receives them.
class TLine {
 public:
  void Switch(std::string_view name, std::string_view value) {
    fParams.push_back("-" + std::string(name) + "=" + std::string(value));
  }
  // The switch's word for the value; nothing when it has none.
  void Word(std::string_view name, int32_t value) {
    if (const char* word = SwitchWord(name, value)) Switch(name, word);
  }
  void Flag(std::string_view name, bool on) { Switch(name, on ? "1" : "0"); }
  void Number(std::string_view name, int64_t value) { Switch(name, std::to_string(value)); }
  void Bare(std::string_view name) { fParams.push_back("-" + std::string(name)); }
  const std::vector<std::string>& Params() const { return fParams; }
  std::string Text(const std::string& program) const {
    std::string text = ShellQuote(program) + " ";
    for (const std::string& param : fParams) {
      const size_t equals = param.find('=');
      text += equals == std::string::npos ? param : param.substr(0, equals + 1) + ShellQuote(param.substr(equals + 1));
      text += ' ';
    }
    return text;
  }

 private:
  std::vector<std::string> fParams;
};

// The shortest text that reads back as the same angle.
std::string AngleText(double angle) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), angle);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

// The profile as a run uses it: the size as the command line takes it, and the settings of
// an option that is off at their defaults (they do nothing then).
TVorpexProfile AsRunUsesIt(const TVorpexProfile& profile) {
  TVorpexProfile used;
  used.Assign(&profile);
  const TLineSize size = LineSize(profile);
  used.Width = size.Width;
  used.Height = size.Height;
  used.ResUnit = size.Unit;
  const TProfileFields defaults;
  if (!used.ChangeDpi) used.Dpi = defaults.Dpi;
  if (!used.UseWatermark) used.WatermarkInfo() = TWatermarkInfo{};
  if (!used.AddBorder) used.BorderInfo() = TBorderInfo{};
  if (!used.OptiPng) used.OptiPngLevel = defaults.OptiPngLevel;
  if (used.Action != AC_Pdf) {
    used.PdfPageWidth = defaults.PdfPageWidth;
    used.PdfPageHeight = defaults.PdfPageHeight;
  }
  return used;
}

// The flip the line names: the switch adds one flip to those the run starts with, and none
// and both have no word, so both are carried only when the profile named has one of them.
int32_t FlipToWrite(E_FlipImage shown, E_FlipImage start) {
  const bool startHasOne = start == Flip_Horizontal || start == Flip_Vertical;
  return shown == Flip_Both && startHasOne ? Flip_Both ^ start : shown;
}

// The options page's caption of a profile field; null for the fields that are not options of
// a run (its name in lists, its version), for the destination, which "-dest" carries, and for
// the flips, each of which has its own check box.
const char* OptionCaption(std::string_view field) {
  static constexpr std::pair<std::string_view, const char*> kCaptions[] = {
      {"Width", TT("Size:")},
      {"Height", TT("Size:")},
      {"ResUnit", TT("Size:")},
      {"Scaler", TT("Resampling:")},
      {"Format", TT("Format:")},
      {"PixelFormat", TT("Bit depth:")},
      {"Quality", TT("Compression:")},
      {"QualityType", TT("Compression:")},
      {"KeepQuality", TT("Compression:")},
      {"AdjustPortrait", TT("Adjust resolution for portrait")},
      {"CopyExif", TT("Keep metadata:")},
      {"CopyXmp", TT("Keep metadata:")},
      {"CopyIptc", TT("Keep metadata:")},
      {"CopyIcc", TT("Keep metadata:")},
      {"FilenameMask", TT("Filename Mask:")},
      {"InvertColors", TT("Invert colors")},
      {"Grayscale", TT("Convert to grayscale")},
      {"Sepia", TT("Sepia effect")},
      {"AutoEnhance", TT("Auto enhance")},
      {"Mode", TT("Mode:")},
      {"Policy", TT("Policy:")},
      {"PadColor", TT("Background:")},
      {"KeepFileDate", TT("Keep original file date")},
      {"ChangeDpi", TT("Change DPI")},
      {"Dpi", TT("Change DPI")},
      {"SendByEmail", TT("Send by email")},
      {"PdfPageWidth", TT("Page size:")},
      {"PdfPageHeight", TT("Page size:")},
      {"Action", TT("Action:")},
      {"OverwriteBehavior", TT("If file exists:")},
      {"Upload", TT("Action:")},
      {"OptiPng", "OptiPNG"},
      {"OptiPngLevel", "OptiPNG"},
      {"ReduceBeforeCrop", TT("Reduce before crop (based on short side)")},
      {"RotateAngle", TT("Rotate image")},
      {"Brightness", TT("Adjust brightness/contrast")},
      {"Contrast", TT("Adjust brightness/contrast")},
      {"FixGamma", TT("Improve gamma when resizing")},
  };
  if (field == "UseWatermark" || field.starts_with("Watermark")) return TT("Integrate watermark");
  if (field == "AddBorder" || field.starts_with("Border")) return TT("Add border (canvas size)");
  for (const auto& [name, caption] : kCaptions)
    if (name == field) return caption;
  return nullptr;
}

// The captions of the options that the line's run, starting from start, would not have as
// shown has them.
std::vector<std::string> UncarriedOptions(const TVorpexProfile& shown, const TVorpexProfile& start,
                                          std::vector<std::string> params) {
  TVorpexProfile read;
  read.Assign(&start);
  TSwitchHost host;
  host.HasOriginalProfile = host.HasDesktopProfile = true;
  host.SelectProfile = [](const std::string&) { return true; };  // start is that profile
  host.Profile = [&read]() -> TVorpexProfile& { return read; };
  host.IsFile = [](const std::string&) { return true; };  // a watermark missing now is the window's to report
  // A destination folder that is not there yet stops nothing here: the script's run may
  // find it, and the destination is not among the options compared.
  params.push_back("-ForceDest");
  const TSwitchOutcome outcome = ApplyOptionSwitches(TCommandLine(std::move(params)), host);
  std::vector<std::string> captions;
  const auto name = [&](const char* caption) {
    std::string text = TranslateText(caption);
    std::erase(text, ':');
    if (std::find(captions.begin(), captions.end(), text) == captions.end()) captions.push_back(text);
  };
  if (!outcome.Applied()) captions.push_back("-" + outcome.Name);  // a value the line wrote is refused
  const TVorpexProfile wanted = AsRunUsesIt(shown), got = AsRunUsesIt(read);
  for (const TProfileProperty& property : ProfileProperties()) {
    if (property.Name == "FlipImage") {
      for (const auto& [flip, caption] : kFlipCaptions)
        if ((wanted.FlipImage & flip) != (got.FlipImage & flip)) name(caption);
      continue;
    }
    const char* caption = OptionCaption(property.Name);
    if (caption != nullptr &&
        PropertyToText(property.Shape, property.Get(wanted)) != PropertyToText(property.Shape, property.Get(got)))
      name(caption);
  }
  return captions;
}

void WriteFile(const std::string& path, std::string_view text) {
  platform::TOutputFile file(path);
  file.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  file.Close();
  file.Commit(true);
}

}  // namespace

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

TBatchCommand BuildCommandLine(const TVorpexProfile& shown, const TVorpexProfile& start,
                               const TBatchCommandInputs& inputs) {
  TLine line;
  if (!inputs.ListFile.empty()) line.Switch("fl", inputs.ListFile);
  // The size: without a profile always; with one only when it differs from the stored one,
  // in the unit of the profile's fields (the switch's value is whole).
  const TLineSize size = LineSize(shown);
  if (inputs.DesktopProfile) {
    line.Switch("profile", "desktop");
  } else if (inputs.OriginalProfile) {
    line.Switch("profile", "original");
  } else if (inputs.ProfileSelected) {
    line.Switch("profile", inputs.ProfileText);
    const bool hundredths = start.ResUnit == RU_Inch || start.ResUnit == RU_Centimeter;
    if (shown.ResUnit == start.ResUnit && (shown.Width != start.Width || shown.Height != start.Height)) {
      line.Number("w", hundredths ? std::lround(shown.Width / 100.0) : shown.Width);
      line.Number("h", hundredths ? std::lround(shown.Height / 100.0) : shown.Height);
    }
  } else {
    line.Number("w", size.Width);
    line.Number("h", size.Height);
    line.Switch("unit", size.Unit == RU_Percent ? "percent" : "pixel");
  }
  line.Word("mode", shown.Mode);
  line.Word("filter", shown.Scaler);
  line.Word("format", shown.Format);
  line.Word("bitdepth", shown.PixelFormat);
  // The switch makes its quality the one used, so it is named only when the profile uses it.
  if (shown.QualityType == QT_Quality && !shown.KeepQuality && shown.Quality >= 1 && shown.Quality <= 100)
    line.Number("quality", shown.Quality);
  for (const auto& [name, field] : kMetadataFlags) line.Flag(name, shown.*field);
  const TWatermarkInfo& wm = shown.WatermarkInfo();
  // Only an image watermark can be named on the command line.
  if (shown.UseWatermark && wm.Mode == WM_Image) {
    line.Switch("WmFile", wm.ImageFile);
    line.Number("WmAlpha", ByteToPercent(wm.Alpha));
    if (wm.Position >= WP_TopLeft && wm.Position <= WP_Center) line.Number("WmPosition", wm.Position);
    if (wm.Position != WP_Center && wm.OffsetX >= 0 && wm.OffsetY >= 0) {
      line.Number("WmSpaceX", wm.OffsetX);
      line.Number("WmSpaceY", wm.OffsetY);
    }
  }
  line.Switch("Mask", shown.FilenameMask);
  line.Flag("filedate", shown.KeepFileDate);
  if (shown.ChangeDpi && shown.Dpi >= kMinDpiSwitch && shown.Dpi <= kMaxDpiSwitch)
    line.Number("dpi", shown.Dpi);
  else if (!shown.ChangeDpi && start.ChangeDpi)
    line.Number("dpi", 0);  // "Change DPI" cleared
  for (const auto& [name, field] : kEffectFlags) line.Flag(name, shown.*field);
  line.Number("brightness", shown.Brightness);
  line.Number("contrast", shown.Contrast);
  line.Word("policy", shown.Policy);
  line.Switch("rotate", AngleText(shown.RotateAngle));
  line.Word("flip", FlipToWrite(shown.FlipImage, start.FlipImage));
  line.Word("action", shown.Action);
  if (shown.Action != AC_Original) {
    if (inputs.SameAsOriginal)
      line.Switch("dest", "same");
    else if (inputs.Desktop)
      line.Switch("dest", "desktop");
    else
      line.Switch("dest", inputs.Destination);
  }
  line.Word("conflict", shown.OverwriteBehavior);
  line.Bare("run");
  return {line.Text(inputs.Program), UncarriedOptions(shown, start, line.Params())};
}

bool WriteBatchFiles(const std::string& batchFile, const std::string& commandLine,
                     const std::vector<std::string>& files, std::string& error, std::vector<std::string>* leftOut) {
  std::string list;
  for (const std::string& file : files) {
    if (file.find('\n') == std::string::npos)
      list += file + "\n";
    else if (leftOut != nullptr)
      leftOut->push_back(file);
  }
  const std::string listFile = (fs::path(batchFile).parent_path() / kBatchListName).string();
  try {
    WriteFile(batchFile, "#!/bin/sh\n" + commandLine + "\n");
    std::error_code ec;
    fs::permissions(batchFile, fs::perms(0755), fs::perm_options::replace, ec);
    if (ec) throw platform::EOutputFileError(ec.value(), "chmod " + batchFile);
    WriteFile(listFile, list);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace app
