// The settings block of the run log: what the user chose for the run, one line per setting,
// in a fixed order, each line written only where it applies to the run's format and action;
// and the error line of a file that failed a step.
#include "engine/RunLog.h"

#include <filesystem>
#include <string>

#include "engine/ImageItem.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/strings/SafeFormat.h"
#include "platform/SystemInfo.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Lines by enumeration value; an empty entry writes no line.
constexpr std::string_view kModeNames[] = {TT("Fit"), TT("Stretch"), TT("Center"), TT("Crop"), TT("Seam Carving")};
// Indexed by ResUnit. These go into the size lines as they are, without the TT mark that the other
// tables put on their texts.
constexpr std::string_view kUnitNames[] = {"px", "%", "in", "cm"};
// An entry's position is its enumerator's value, here and in the tables below. An enumerator
// inserted or moved needs the same change here, because nothing ties the table's length or order
// to the enumeration.
constexpr std::string_view kFilterLines[] = {TT("Filtering: Fast Linear"), TT("Filtering: Linear"),
                                             TT("Filtering: Lanczos"), TT("Filtering: Cubic")};
constexpr std::string_view kPolicyLines[] = {TT("Policy: Always"), TT("Policy: Only enlarge"),
                                             TT("Policy: Only reduce")};
// The blank at index 6 holds its place: without it PDF, at index 7, and the formats after it would
// each be logged under the name of the next one.
constexpr std::string_view kFormatLines[] = {TT("Format: As Original"), TT("Format: Bitmap"), TT("Format: JPEG"),
                                             TT("Format: GIF"),         TT("Format: PNG"),    TT("Format: TIFF"),
                                             "" /* JPEG 2000 */,        TT("Format: PDF"),    TT("Format: PSD"),
                                             TT("Format: PCX"),         TT("Format: Targa"),  TT("Format: WebP")};
constexpr std::string_view kColorLines[] = {TT("Colors: Automatic"), TT("Colors: 1-bit"),  TT("Colors: 4-bit"),
                                            TT("Colors: 8-bit"),     TT("Colors: 24-bit"), TT("Colors: 32-bit"),
                                            TT("Colors: RGB"),       TT("Colors: YCbCr"),  TT("Colors: CMYK"),
                                            TT("Colors: Grayscale"), "" /* CIELAB */};
constexpr std::string_view kConflictLines[] = {TT("On name conflict: Prompt"), TT("On name conflict: Overwrite"),
                                               TT("On name conflict: Skip"), TT("On name conflict: Rename")};
constexpr std::string_view kActionLines[] = {TT("Action: Create copies"), TT("Action: Resize original"),
                                             TT("Action: Move"),          TT("Action: Compress (ZIP)"),
                                             TT("Action: Create PDF"),    "" /* Facebook */,
                                             "" /* collage */};

// The table's length N is deduced from the array, so the bounds check follows when entries are
// added.
template <size_t N, class E>
std::string_view EntryOf(const std::string_view (&table)[N], E value) {
  // Widening to signed and then to unsigned turns a negative value into a huge one: -1 becomes
  // 2^64-1. The single comparison below thus rejects both ends, and a value such as 12 in a table
  // of 12 yields an empty view.
  const auto index = uint64_t(int64_t(value));
  return index < N ? table[index] : std::string_view();
}

// A blank entry and a value outside the table end the same way, with no line, so a damaged or
// newer setting cannot read past the array.
template <size_t N, class E>
void LogEntry(TPicVorpex& w, const TRunState& run, const std::string_view (&table)[N], E value) {
  if (const std::string_view line = EntryOf(table, value); !line.empty()) w.Log(run, LK_INFO, line);
}

bool IsOneOf(E_PicFormat format, std::initializer_list<E_PicFormat> formats) {
  for (const E_PicFormat f : formats)
    if (f == format) return true;
  return false;
}

// A line of a format whose one value is itself a program text (a mode name, "Auto").
TLogText WithTextValue(std::string_view format, std::string_view value) {
  // The value is looked up like the format, even when it is a number's text such as "4" from
  // LogThreads.
  return FormatLogTextWith(TranslatedLogText(format), TranslatedLogText(value));
}

// A setting's line behind its check mark ("[X] ", "[x] " or "[ ] "), the mark kept as it is.
template <class... TArgs>
TLogText Marked(std::string_view mark, std::string_view format, const TArgs&... args) {
  // The mark is joined after the lookup, so the key is the bare text: "[X] " and "Brightness: %d"
  // with 10 give "[X] Brightness: 10".
  return mark + FormatLogText(TranslatedLogText(format), args...);
}

// The common root of the sources as a folder: with its closing separator.
std::string RootText(const std::string& root) {
  // "/a" becomes "/a/", "/a/" stays as it is, and an empty root becomes "/".
  return !root.empty() && root.back() == '/' ? root : root + "/";
}

// requested is the user's choice, where 0 stands for Auto, while Settings.Threads is the number in
// use. With 8 processors, a request of 4 and 4 in use, the lines read "Available threads: 8, used:
// 4" and "[X] Multithread processing: 4".
void LogThreads(TPicVorpex& w, const TRunState& run, int32_t requested) {
  const TRunSettings& s = run.Settings;
  const int available = platform::LogicalProcessorCount();
  if (available == s.Threads)
    w.LogFmt(run, LK_INFO, TT("Available threads: %d"), available);
  else
    w.LogFmt(run, LK_INFO, TT("Available threads: %d, used: %d"), available, s.Threads);
  w.LogOption(run, TT("Show preview"), s.PreviewEnabled);
  w.LogOption(run, TT("Create backups of original files"), s.BackupOnOverwrite);
  if (s.Multithread)
    w.Log(run, LK_INFO, "[X] " + WithTextValue(TT("Multithread processing: %s"),
                                               requested == 0 ? TT("Auto") : std::to_string(requested)));
  else
    w.Log(run, LK_INFO, Marked("[ ] ", TT("Multithread processing")));
  if (s.RecreateFolderStruct) w.LogFmt(run, LK_INFO, TT("File Root: %s"), RootText(run.OriginalRoot));
}

void LogSize(TPicVorpex& w, const TRunState& run, const TVorpexProfile& p) {
  w.LogFmt(run, LK_INFO, TT("Profile: %s"), p.DisplayName());
  w.LogFmt(run, LK_INFO, TT("Width: %d (%s)"), p.Width, EntryOf(kUnitNames, p.ResUnit));
  w.LogFmt(run, LK_INFO, TT("Height: %d (%s)"), p.Height, EntryOf(kUnitNames, p.ResUnit));
  // ModeStr is filled by LogRunSettings before this call; for a mode outside the table it is empty
  // and the line ends after the colon.
  w.Log(run, LK_INFO, WithTextValue(TT("Mode: %s"), run.ModeStr));
  LogEntry(w, run, kFilterLines, p.Scaler);
  LogEntry(w, run, kPolicyLines, p.Policy);
}

void LogOutputFormat(TPicVorpex& w, const TRunState& run, const TVorpexProfile& p) {
  LogEntry(w, run, kFormatLines, p.Format);
  LogEntry(w, run, kColorLines, p.PixelFormat);
  if (IsOneOf(p.Format, {FM_Original, FM_Jpeg, FM_Pdf})) {
    // Quality holds one number with two meanings: 200 under QT_Size is logged as "Size: 200 KB",
    // while 85 under another type is "Quality: 85%". Keep Quality is written only beside a
    // percentage.
    if (p.QualityType == QT_Size) {
      w.LogFmt(run, LK_INFO, TT("Size: %d KB"), p.Quality);
    } else {
      w.LogFmt(run, LK_INFO, TT("Quality: %d%%"), p.Quality);
      w.LogOption(run, TT("Keep Quality"), p.KeepQuality);
    }
  }
  // This list is wider than the one for quality: bitmap and TIFF outputs get a resolution line but
  // no quality line.
  if (IsOneOf(p.Format, {FM_Original, FM_Bitmap, FM_Jpeg, FM_Tiff, FM_Pdf})) {
    if (p.ChangeDpi)
      w.Log(run, LK_INFO, Marked("[x] ", TT("Resolution: %d"), p.Dpi));
    else
      w.Log(run, LK_INFO, Marked("[ ] ", TT("Resolution: --")));
  }
  w.LogFmt(run, LK_INFO, TT("Filename Mask: %s"), p.FilenameMask);
}

void LogWatermark(TPicVorpex& w, const TRunState& run, const TVorpexProfile& p) {
  w.LogOption(run, TT("Watermark"), p.UseWatermark);
  if (!p.UseWatermark) return;
  const TWatermarkInfo& wm = p.WatermarkInfo();
  if (wm.Mode == WM_Text) return w.Log(run, LK_INFO, TT("Using watermark text"));
  // With an error code, exists does not throw: a path that cannot be examined gives false and is
  // logged as not found, and the settings block goes on.
  std::error_code ec;
  if (fs::exists(wm.ImageFile, ec))
    w.LogFmt(run, LK_INFO, TT("Using watermark file \"%s\""), wm.ImageFile);
  else
    w.LogFmt(run, LK_INFO, TT("Watermark file \"%s\" not found"), wm.ImageFile);
}

void LogEffects(TPicVorpex& w, const TRunState& run, const TVorpexProfile& p) {
  w.LogOption(run, TT("Invert colors"), p.InvertColors);
  w.LogOption(run, TT("Grayscale"), p.Grayscale);
  w.LogOption(run, TT("Sepia"), p.Sepia);
  if (p.AddBorder) {
    const TBorderInfo& b = p.BorderInfo();
    w.Log(run, LK_INFO, Marked("[X] ", TT("Add border: %d,%d,%d,%d"), b.Left, b.Top, b.Right, b.Bottom));
  } else {
    w.Log(run, LK_INFO, Marked("[ ] ", TT("Add border")));
  }
  w.LogOption(run, TT("Auto enhance"), p.AutoEnhance);
  // Zero means off for brightness, contrast and the angle, so the value is shown only when it
  // differs from zero.
  if (p.Brightness != 0)
    w.Log(run, LK_INFO, Marked("[X] ", TT("Brightness: %d"), p.Brightness));
  else
    w.Log(run, LK_INFO, Marked("[ ] ", TT("Brightness")));
  if (p.Contrast != 0)
    w.Log(run, LK_INFO, Marked("[X] ", TT("Contrast: %d"), p.Contrast));
  else
    w.Log(run, LK_INFO, Marked("[ ] ", TT("Contrast")));
  // The angle as the run uses it (clamped before this block) in its shortest decimal form.
  if (p.RotateAngle != 0)
    w.Log(run, LK_INFO, Marked("[x] ", TT("Rotate image %g°"), p.RotateAngle));
  else
    w.Log(run, LK_INFO, Marked("[ ] ", TT("Rotate image")));
  // Flip_Both sets both flags and so writes two lines; the unchecked line appears only when
  // neither direction applies.
  const bool horizontal = p.FlipImage == Flip_Horizontal || p.FlipImage == Flip_Both;
  const bool vertical = p.FlipImage == Flip_Vertical || p.FlipImage == Flip_Both;
  if (horizontal) w.Log(run, LK_INFO, Marked("[x] ", TT("Flip image horizontally")));
  if (vertical) w.Log(run, LK_INFO, Marked("[x] ", TT("Flip image vertically")));
  if (!horizontal && !vertical) w.Log(run, LK_INFO, Marked("[ ] ", TT("Flip image")));
  w.LogOption(run, TT("Adjust portrait"), p.AdjustPortrait);
  w.LogOption(run, TT("Keep file date"), p.KeepFileDate);
}

void LogOutput(TPicVorpex& w, const TRunState& run, const TVorpexProfile& p) {
  LogEntry(w, run, kConflictLines, p.OverwriteBehavior);
  w.LogOption(run, TT("Copy EXIF"), p.CopyExif);
  w.LogOption(run, TT("Copy XMP"), p.CopyXmp);
  w.LogOption(run, TT("Copy IPTC"), p.CopyIptc);
  w.LogOption(run, TT("Copy ICC"), p.CopyIcc);
  w.LogOption(run, TT("Send by email"), p.SendByEmail);
  w.LogOption(run, TT("Optimize PNG files with OptiPNG"), p.OptiPng);
  // Written at error level right below the option it concerns, but without the IncErrorCount call
  // that LogProcessingError makes.
  if (p.OptiPng && !w.OptiPngPresent()) w.Log(run, LK_ERROR, TT("OptiPNG not found, unable to optimize!"));
  LogEntry(w, run, kActionLines, p.Action);
  w.LogFmt(run, LK_INFO, TT("Destination: %s"), p.Destination);
}

}  // namespace

// The view points into a constant table, so it stays valid for the whole program. It is the
// untranslated name, and empty for a value outside the table.
std::string_view ResizeModeName(E_ResizeMode Mode) { return EntryOf(kModeNames, Mode); }

// Run.ProfileCopy must be set, and Settings.Threads and the rotation angle must already have their
// final values, since the block reports them as they stand. Run is not const because the mode's
// name is stored in it.
void LogRunSettings(TPicVorpex& Worker, TRunState& Run, int32_t RequestedThreads) {
  const TVorpexProfile& profile = *Run.ProfileCopy;
  // Must come before LogSize, which prints ModeStr.
  Run.ModeStr = std::string(ResizeModeName(profile.Mode));
  LogThreads(Worker, Run, RequestedThreads);
  LogSize(Worker, Run, profile);
  LogOutputFormat(Worker, Run, profile);
  LogWatermark(Worker, Run, profile);
  LogEffects(Worker, Run, profile);
  LogOutput(Worker, Run, profile);
  Worker.Log(Run, LK_INFO, TT("--- Processing ---"));
  Worker.LogFmt(Run, LK_INFO, TT("%d files"), int32_t(Run.Settings.Files.size()));
}

// Group becomes part of the format, so it must hold no percent sign of its own; Path and Message
// are arguments and may. With " (m1)" the English format is: Error processing "%s" (m1): %s.
void LogProcessingError(TPicVorpex& Worker, const TImageItem& Item, std::string_view Group, const std::string& Path,
                        std::string_view Message) {
  // The step's code (" (m1)" ...) is no program text: it names the step for a report.
  const TLogText format = TranslatedLogText(TT("Error processing \"%s\"")) + Group + ": %s";
  // The trace gets the English text whatever the language of the run log, so traces stay
  // comparable.
  DebugTrace(SafeFormat(format.English, Path, Message));
  Worker.LogFmt(Item, LK_ERROR, format, Path, Message);
  Worker.IncErrorCount(Item);
}

}  // namespace engine
