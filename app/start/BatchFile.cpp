// Export of the options as a command line: every value single-quoted, so that a mask's "%"
// and "$", blanks and quotes in names reach the program as they were typed.
#include "app/start/BatchFile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "app/options/OptionsBinding.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/profiles/VorpexProfile.h"
#include "platform/OutputFile.h"

namespace app {
namespace {

using namespace foundation;
namespace fs = std::filesystem;

constexpr const char* kFilterWords[] = {"fastlinear", "linear", "lanczos", "cubic"};
constexpr const char* kFormatWords[] = {"original", "bmp", "jpg", "gif", "png", "tif"};  // the first six formats
constexpr const char* kActionWords[] = {"copy", "original", "move", "zip", "pdf"};       // the first five actions

class TLine {
 public:
  void Word(std::string_view word) {
    fText += word;
    fText += ' ';
  }
  void Switch(std::string_view name, std::string_view value) {
    Word("-" + std::string(name) + "=" + ShellQuote(value));
  }
  void Flag(std::string_view name, bool on) { Switch(name, on ? "1" : "0"); }
  std::string Text() && { return std::move(fText); }

 private:
  std::string fText;
};

// The size as the command line takes it (whole numbers in pixels or percent): inches and
// centimetres (held in hundredths) become pixels at the output resolution, as the options
// page converts them.
struct TLineSize {
  int64_t Width, Height;
  E_ResUnit Unit;
};
TLineSize LineSize(const TVorpexProfile& profile) {
  if (profile.ResUnit != RU_Inch && profile.ResUnit != RU_Centimeter)
    return {profile.Width, profile.Height, profile.ResUnit};
  const TSize2 pixels = ConvertSizeUnit(profile.ResUnit, RU_Pixel, {profile.Width / 100.0, profile.Height / 100.0},
                                        GetOutputDpi(profile.ChangeDpi, profile.Dpi));
  return {std::llround(pixels.Width), std::llround(pixels.Height), RU_Pixel};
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

std::string BuildCommandLine(const TVorpexProfile& profile, const TBatchCommandInputs& inputs) {
  TLine line;
  line.Word(ShellQuote(inputs.Program));
  if (!inputs.ListFile.empty()) line.Switch("fl", inputs.ListFile);
  if (inputs.DesktopProfile)
    line.Switch("profile", "desktop");
  else if (inputs.OriginalProfile)
    line.Switch("profile", "original");
  else
    line.Switch("profile", inputs.ProfileText);
  if (!inputs.ProfileSelected) {
    const TLineSize size = LineSize(profile);
    line.Switch("w", std::to_string(size.Width));
    line.Switch("h", std::to_string(size.Height));
    // Pixels are named too: an empty profile value selects a special profile measured in percent.
    line.Switch("unit", size.Unit == RU_Percent ? "percent" : "pixel");
  }
  if (size_t(profile.Scaler) < std::size(kFilterWords)) line.Switch("filter", kFilterWords[profile.Scaler]);
  if (size_t(profile.Format) < std::size(kFormatWords)) {
    line.Switch("format", kFormatWords[profile.Format]);
    // The switch makes its quality the one used, so it is named only when the profile uses it.
    if (profile.Format == FM_Jpeg && profile.QualityType == QT_Quality && !profile.KeepQuality)
      line.Switch("quality", std::to_string(profile.Quality));
  }
  line.Flag("AdjustPortrait", profile.AdjustPortrait);
  line.Flag("Exif", profile.CopyExif);
  line.Flag("XMP", profile.CopyXmp);
  line.Flag("IPTC", profile.CopyIptc);
  line.Flag("ICC", profile.CopyIcc);
  const TWatermarkInfo& wm = profile.WatermarkInfo();
  // Only an image watermark can be named on the command line.
  if (profile.UseWatermark && wm.Mode == WM_Image) {
    line.Switch("WmFile", wm.ImageFile);
    line.Switch("WmAlpha", std::to_string(ByteToPercent(wm.Alpha)));
    line.Switch("WmPosition", std::to_string(int(wm.Position)));
    if (wm.Position != WP_Center) {
      line.Switch("WmSpaceX", std::to_string(wm.OffsetX));
      line.Switch("WmSpaceY", std::to_string(wm.OffsetY));
    }
  }
  line.Switch("Mask", profile.FilenameMask);
  if (size_t(profile.Action) < std::size(kActionWords)) line.Switch("action", kActionWords[profile.Action]);
  if (profile.Action != AC_Original) {
    if (inputs.SameAsOriginal)
      line.Switch("dest", "same");
    else if (inputs.Desktop)
      line.Switch("dest", "desktop");
    else
      line.Switch("dest", inputs.Destination);
  }
  line.Word("-run");
  return std::move(line).Text();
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
