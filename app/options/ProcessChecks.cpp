// The Process checks in their order: memory, list, sizes, compression, PDF page, destination,
// folder structure, mask, watermark, the destructive action, the profile, the destination's
// storing, the write test and the history. Messages go through the prompter.
#include "app/options/ProcessChecks.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/options/OptionsBinding.h"
#include "dialogs/Settings.h"
#include "engine/OutputNames.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "platform/SystemInfo.h"
#include "platform/UserFolders.h"

namespace app {

namespace fs = std::filesystem;
using foundation::TranslateText;
using TField = TProcessField;
using TPage = TProcessPage;

namespace {

using foundation::kProductName;
// The characters a file name may not hold.
constexpr std::string_view kInvalidFileNameChars = "\"*/:<>?\\|";
// The answers of the PDF page question.
constexpr int kPageAsResolution = 100, kPageAutomatic = 101, kPageContinue = 102;
// This id equals kYes and kPageAsResolution. The overlap does no harm because each answer is
// compared only with the ids of the dialog that asked for it.
constexpr int kContinueAnyway = 100;
constexpr int kYes = 100;
// Divides a centimetre size to give inches, which the dpi then turns into pixels.
constexpr double kCmPerInch = 2.54;
// Shown sizes are equal to this many decimals.
constexpr double kShownSizeTolerance = 0.005;

// Qt reads the bytes as UTF-8, so messages and paths put into them have to be UTF-8 too.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A warning box captioned with the product name.
void Warn(const std::string& text) {
  foundation::ActiveMonitorMessageBox(Q(text), kProductName, foundation::MB_ICONWARNING);
}

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char above 127 could become.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A bare name such as "a.jpg" has no parent and gives an empty string.
std::string FolderOf(const std::string& file) { return fs::path(file).parent_path().string(); }

// Returns what follows the last slash: "/out/a.zip" gives "a.zip", text without a slash comes back
// whole, and "/out/" gives an empty name, which CheckDestinationFile refuses.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is in the set as well, so this is meant for a single name or character; a whole path
// with folders in it would always be reported.
bool HasInvalidFileNameChar(std::string_view text) {
  return text.find_first_of(kInvalidFileNameChars) != std::string_view::npos;
}

// The error_code overload keeps a failing lookup from throwing; such a path, like an empty one,
// simply counts as no folder.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// One run of the checks: the refusal's page and focus are kept in the result.
class TChecks {
 public:
  // Everything is held by reference, so the four arguments must outlive the object. Answers to the
  // questions change the caller's options and settings directly.
  TChecks(TProcessOptions& options, foundation::TVorpexSettings& settings, const TProcessInputs& inputs,
          const TProcessServices& services)
      : o(options), s(settings), in(inputs), sv(services) {}

  // Meant to be called once per object: the result r is filled in along the way and never reset.
  TProcessCheck Run();

 private:
  // Shows the page (before the message that follows).
  void Show(TPage page) {
    // The page is recorded even when no ShowPage function is bound, so the caller can still read
    // from the result where the check stopped.
    r.Page = page;
    if (sv.ShowPage) sv.ShowPage(page);
  }
  // A refusal: the field to correct gets the focus.
  TProcessCheck Stop(TField focus) {
    // Updates the member r and also returns a copy. The bool checks ignore the copy and rely on
    // the member, which Run returns after they fail.
    r.Go = false;
    r.Focus = focus;
    return r;
  }
  // The page comes first so that the user sees the field in question behind the message box, which
  // blocks until it is closed.
  TProcessCheck Refuse(TPage page, const std::string& text, TField focus) {
    Show(page);
    Warn(text);
    return Stop(focus);
  }
  bool SameFolder() const { return o.Choice == TDestinationChoice::dcSameAsOriginal; }
  bool Desktop() const { return o.Choice == TDestinationChoice::dcDesktop; }
  bool DigitalFrame() const { return o.Choice == TDestinationChoice::dcDigitalFrame; }
  bool CheckPdfPage();
  bool CheckDestinationFile(const std::string& firstFile);
  bool CheckDestinationFolder();
  std::string WriteRefusal(int error) const;

  TProcessOptions& o;
  foundation::TVorpexSettings& s;
  const TProcessInputs& in;
  const TProcessServices& sv;
  // Gathers page, focus, folders and confirmations during the run. A refusal returns it with
  // whatever was set before, such as OptionsChanged.
  TProcessCheck r;
};

// The page must match the resolution unless the preset is Automatic; false stops.
bool TChecks::CheckPdfPage() {
  // Only PDF output with a fixed page size can clash with the resolution; preset 0 gives each page
  // the size of its image.
  if (o.Action != foundation::AC_Pdf || o.PdfPagePreset == 0) return true;
  // The comparison relies on resolution units being numbered two above the page units, so page
  // unit 1 pairs with resolution unit 3. Sizes match when they differ by less than 0.005: 21.0 and
  // 21.004 agree, 21.0 and 21.01 do not. A resolution in another unit never matches, even with
  // equal numbers.
  const bool matches = o.PdfPageUnit + 2 == int32_t(o.ResUnit) &&
                       std::fabs(o.Width - o.PdfPageWidth) < kShownSizeTolerance &&
                       std::fabs(o.Height - o.PdfPageHeight) < kShownSizeTolerance;
  if (matches) return true;
  Show(TPage::ppPdfTab);
  if (sv.Beep) sv.Beep();
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
  prompt.Caption = Q(TranslateText("Warning"));
  prompt.Flags = foundation::MB_ICONWARNING;
  prompt.Instruction = Q(TranslateText("Resolution and PDF page size don't match"));
  prompt.Content = Q(TranslateText("Your images might not fit on a page. What do you want to do?"));
  prompt.CommandLinks = true;
  prompt.Buttons = {
      {Q(TranslateText("Set page size as resolution")), Q(TranslateText("Images will be resized to fit the page")),
       kPageAsResolution},
      {Q(TranslateText("Set page size to automatic")),
       Q(TranslateText("Pages will have individual size depending on image")), kPageAutomatic},
      {Q(TranslateText("Continue anyway")), Q(TranslateText("Images might be smaller or larger than a page")),
       kPageContinue},
      {Q(TranslateTaskDialogButtons(3)), {}, foundation::kPromptCancel}};
  const int answer = foundation::TPrompter::Instance().TaskDialog(prompt).Id;
  // The only answer that lets the run go on with the mismatch; the others all end in a refusal.
  if (answer == kPageContinue) return true;
  // The page keeps its size and the resolution takes over its unit and numbers. The size is
  // written after ApplyResUnitChange, so that whatever the unit change does to the fields cannot
  // replace the page's values.
  if (answer == kPageAsResolution) {
    o.ResUnit = foundation::E_ResUnit(o.PdfPageUnit + 2);
    if (sv.ApplyResUnitChange) sv.ApplyResUnitChange();
    o.Width = o.PdfPageWidth;
    o.Height = o.PdfPageHeight;
    r.OptionsChanged = true;
  } else if (answer == kPageAutomatic) {
    // The zero sizes go with preset 0; OptionsToProfile later writes them to the profile as the
    // automatic page.
    o.PdfPagePreset = 0;
    o.PdfPageWidth = o.PdfPageHeight = 0;
    r.OptionsChanged = true;
  }
  // Reached after both corrections and after a cancel. The run stops even when the mismatch has
  // been put right, so the user sees the changed fields and has to start again; OptionsChanged
  // tells a correction from a cancel.
  r.Focus = TField::pfPdfPage;
  return false;
}

// A ZIP, PDF or collage destination: a valid file name; an existing file is overwritten only
// when the user says so to the question that names it, and goes to the trash only when the
// run's archive, document or collage is written in its place (a run cancelled, or a collage
// window left without one, leaves it where it is).
bool TChecks::CheckDestinationFile(const std::string& firstFile) {
  // Only the last part of the path is tested, since the slashes before it are in the invalid set.
  const std::string name = FileNamePart(o.Destination);
  if (name.empty() || HasInvalidFileNameChar(name)) {
    Refuse(TPage::ppOptions, TranslateText("Please enter a valid destination filename."), TField::pfDestination);
    return false;
  }
  // The very file the run writes, which alone may be replaced.
  const bool collage = o.Action == foundation::AC_Collage;
  // A relative name is taken from the folder of the first file. For a collage the written path can
  // differ from the typed one, so both are kept: both are tested for being a folder, but only the
  // written one for being overwritten.
  const std::string typed = foundation::ExpandPathRelativeTo(o.Destination, FolderOf(firstFile));
  const std::string full = collage ? engine::CollageOutputPath(o.Destination, firstFile, o.Format) : typed;
  std::error_code ec;
  // A name that stands for a folder is never overwritten: the folder and what it holds stay.
  // Nor is a collage written beside a folder it names without its extension.
  for (const std::string& named : {typed, full})
    if (fs::is_directory(named, ec)) {
      Refuse(TPage::ppOptions,
             foundation::SafeFormat(TranslateText("\"%s\" is a folder."), {named}) + " " +
                 TranslateText("Please enter a valid destination filename."),
             TField::pfDestination);
      return false;
    }
  // symlink_status looks at the link itself, so a link whose target is gone still counts as an
  // existing file and brings up the question.
  if (!fs::exists(fs::symlink_status(full, ec))) return true;
  Show(TPage::ppOptions);
  // The file meant, named: it may not be the one typed (a collage takes its format's extension).
  const int answer = foundation::ActiveMonitorMessageBox(
      Q(TranslateText("The destination file does already exist. Do you want to overwrite it?") + "\n\n" + full),
      kProductName, foundation::MB_YESNO | foundation::MB_ICONWARNING);
  // Closing the box or any answer other than Yes counts as a refusal and leaves ConfirmedReplace
  // empty.
  if (answer != foundation::IDYES) {
    Stop(TField::pfDestination);
    return false;
  }
  // Set only after an explicit Yes, and to the full path that the question showed. An empty value
  // therefore means that no replacement was agreed to.
  r.ConfirmedReplace = full;
  return true;
}

// Any other destination: a folder that exists, or is created when the user says so.
bool TChecks::CheckDestinationFolder() {
  // These cases need no folder to be created: originals are changed in place, the first file's
  // folder and the desktop are not typed by the user, and ForceDest skips the question. With
  // ForceDest a missing folder is not created here, and the write test in Run still follows.
  if (o.Action == foundation::AC_Original || SameFolder() || Desktop() || IsFolder(r.Resolved) || in.ForceDest)
    return true;
  // Must come before the question, as there would be no path to create.
  if (o.Destination.empty()) {
    Refuse(TPage::ppOptions, TranslateText("The destination is invalid."), TField::pfDestination);
    return false;
  }
  Show(TPage::ppOptions);
  const int answer = foundation::ActiveMonitorMessageBox(
      Q(TranslateText("The specified folder does not exist. Do you want to create it?")), kProductName,
      foundation::MB_YESNO | foundation::MB_ICONQUESTION);
  if (answer != foundation::IDYES) {
    Stop(TField::pfDestination);
    return false;
  }
  std::error_code ec;
  // Creates missing parent folders too. Its return value is no use as a test, being false when
  // nothing new had to be made, so the error code and a fresh look at the folder decide.
  fs::create_directories(r.Resolved, ec);
  if (!ec && IsFolder(r.Resolved)) return true;
  std::string text = foundation::SafeFormat(TranslateText("Unable to create directory \"%s\""), {r.Resolved});
  // Without a system error, when the path is still no folder afterwards, the message ends after
  // the name.
  if (ec) text += ": " + ec.message();
  foundation::ActiveMonitorMessageBox(Q(text), kProductName, foundation::MB_ICONERROR);
  Stop(TField::pfDestination);
  return false;
}

// Names the folder as the user knows it. A non-zero error number adds the system's own text for
// it; zero means no reason is known, so general advice is given instead.
std::string TChecks::WriteRefusal(int error) const {
  std::string folder = "\"" + r.OutputFolder + "\"";
  if (SameFolder()) folder += " (" + r.Resolved + ")";
  const std::string sentence = foundation::SafeFormat(TranslateText("Unable to write in %s."), {folder});
  if (error != 0) return sentence + " " + std::strerror(error);
  return sentence + TranslateText("Please check write permissions or choose a different destination folder.");
}

// The order matters: later steps use what earlier ones made sure of, such as a list that is not
// empty, and nothing is stored until the questions are answered. Each return before the last one
// leaves Go false.
TProcessCheck TChecks::Run() {
  // The machine.
  const int64_t freeSpace = sv.FreeAddressSpace ? sv.FreeAddressSpace() : platform::FreeAddressSpace();
  // The limit is 200 MiB (200 * 1024 * 1024 bytes); exactly that much still passes.
  if (freeSpace < kMinimumFreeAddressSpace) {
    Warn(TranslateText("The system is running low on memory. Please close unneeded applications in order to continue."));
    return Stop(TField::pfNone);
  }
  // The list and the sizes.
  if (in.Files.empty())
    return Refuse(TPage::ppImages, TranslateText("Please add images to be processed."), TField::pfFileList);
  // Stop rather than Refuse, because the function has already shown its own message and a second
  // box would repeat it.
  if (sv.ValidateResolution && !sv.ValidateResolution()) return Stop(TField::pfWidth);
  if (sv.CheckDestinationMenu) sv.CheckDestinationMenu();
  // Hidden compression fields are not checked, so a leftover value in them cannot block a format
  // that does not use it. Both ranges include their ends: quality 1 and 100 pass, 0 and 101 do
  // not.
  if (o.CompressionVisible) {
    if (o.QualityType == foundation::QT_Quality && (o.Quality < 1 || o.Quality > 100))
      return Refuse(TPage::ppOptions, TranslateText("Please enter a quality value between 1 and 100."),
                    TField::pfQuality);
    if (o.QualityType == foundation::QT_Size && (o.TargetSize < o.SizeMinimum || o.TargetSize > o.SizeMaximum))
      return Refuse(TPage::ppOptions,
                    foundation::SafeFormat(TranslateText("Please enter a size between %d and %d KB."),
                                           {o.SizeMinimum, o.SizeMaximum}),
                    TField::pfSize);
  }
  // CheckPdfPage has already chosen the focus; passing it back through Stop keeps it.
  if (!CheckPdfPage()) return Stop(r.Focus);

  // The output folder (D) and the destination resolved against the first file (R).
  const std::string firstFile = in.FirstGroupFirstItem.empty() ? in.Files.front() : in.FirstGroupFirstItem;
  // Files.front() above is valid only because an empty list was refused earlier.
  const std::string firstFolder = FolderOf(firstFile);
  if (DigitalFrame()) {
    TField focus = TField::pfDestination;
    // A bound function that returns false has shown its own message and may have changed the
    // focus, so only the missing function brings a message here.
    if (!sv.DigitalFrameOutput || !sv.DigitalFrameOutput(r.OutputFolder, focus)) {
      if (!sv.DigitalFrameOutput)
        Refuse(TPage::ppOptions, foundation::SafeFormat(TranslateText("Unable to load config file \"%s\"."),
                                                        {o.Destination}), focus);
      return Stop(focus);
    }
    r.Resolved = r.OutputFolder;
  } else if (SameFolder()) {
    // One folder stands for the whole run, that of the first file, even when the list holds files
    // from several folders.
    r.OutputFolder = r.Resolved = firstFolder;
  } else if (Desktop()) {
    r.OutputFolder = r.Resolved =
        sv.DesktopFolder ? sv.DesktopFolder() : platform::SpecialFolder(platform::sfDesktop);
  } else {
    // Keeps the text as typed, for messages and the run, while Resolved becomes the path that is
    // tested and created.
    r.OutputFolder = o.Destination;
    // An empty destination resolves to nothing (it is refused below, never the source folder);
    // one that begins with an invalid character (an absolute path here) stays as it is.
    const bool keep = o.Destination.empty() ||
                      (o.Destination.front() != '\\' && HasInvalidFileNameChar(o.Destination.substr(0, 1)));
    // With a first file "/pics/a.jpg", "/out" begins with a slash, which is in the invalid set,
    // and stays as it is, while "out" is combined with "/pics". A leading backslash is invalid too
    // but is still sent to CombinePath.
    r.Resolved = keep ? o.Destination : foundation::CombinePath(FolderOf(in.Files.front()), o.Destination);
  }

  // The destination.
  if (!DigitalFrame()) {
    // These actions gather all images in a single file, so the destination names a file and not a
    // folder.
    const bool oneFile = o.Action == foundation::AC_Zip || o.Action == foundation::AC_Pdf ||
                         o.Action == foundation::AC_Collage;
    // Exactly one of the two checks runs. Each has set the focus in r before returning false, so r
    // is returned as it stands.
    if (oneFile ? !CheckDestinationFile(firstFile) : !CheckDestinationFolder()) return r;
  }
  // A path counts as absolute when expanding it against an empty base leaves it unchanged. ZIP
  // destinations and changes to the originals are exempt.
  if (s.RecreateFolderStruct && o.Action != foundation::AC_Original &&
      foundation::ExpandPathRelativeTo(o.Destination, "") != o.Destination && !IsZipDestination(o.Destination)) {
    // The message quotes the caption from the settings window's own translation, so the user can
    // find the option by name; the built-in caption serves when there is none.
    std::string caption = foundation::TranslateComponentText("frmSettings.ckRecreateFolderStruct.Caption");
    if (caption.empty()) caption = TranslateText(dialogs::kRecreateFolderStructCaption);
    return Refuse(TPage::ppOptions,
                  foundation::SafeFormat(TranslateText("Setting \"%s\" is enabled. To avoid unexpected results, you "
                                                       "must specify an absolute path as destination."),
                                         {caption}),
                  TField::pfDestination);
  }

  // The renaming mask.
  if (o.MaskEnabled) {
    if (o.Mask.empty())
      return Refuse(TPage::ppOptions, TranslateText("Specify a valid mask for the output filename."), TField::pfMask);
    // A mask without a varying tag gives every output the same name: "holiday" is fine for one
    // image but clashes for two.
    if (IsStaticMask(o.Mask) && in.Files.size() > 1) {
      Show(TPage::ppOptions);
      foundation::TPrompt prompt;
      prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
      prompt.Caption = Q(TranslateText("Warning"));
      prompt.Flags = foundation::MB_ICONWARNING;
      std::string label = TranslateText(o.MaskLabel);
      // The field label doubles as the heading, where its colon would look out of place: "Filename
      // Mask:" becomes "Filename Mask".
      std::erase(label, ':');
      prompt.Instruction = Q(label);
      prompt.Content =
          Q(TranslateText("You are processing more than one image. Your filename mask must not be static."));
      prompt.Buttons = {{Q(TranslateText("Continue anyway")), {}, kContinueAnyway},
                        {Q(TranslateTaskDialogButtons(3)), {}, foundation::kPromptCancel}};
      if (foundation::TPrompter::Instance().TaskDialog(prompt).Id != kContinueAnyway) return Stop(TField::pfMask);
    }
  }
  // The watermark picture.
  std::error_code ec;
  // Links are followed, and a missing file, a folder or a failed lookup all count as not found. A
  // text watermark needs no file and is not tested.
  if (o.Watermark && o.WatermarkImage && !fs::is_regular_file(o.WatermarkFile, ec))
    return Refuse(TPage::ppOptions, TranslateText("Watermark file not found. Please specify a valid image file."),
                  TField::pfWatermark);
  // Changing the originals without backups.
  if (o.Action == foundation::AC_Original && !s.BackupOnOverwrite && s.ResizeOriginalWarning) {
    const std::string action = TranslateText(ActionCaption(o.Action));
    foundation::TPrompt prompt;
    prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
    prompt.Caption = Q(action);
    prompt.Flags = foundation::MB_ICONWARNING;
    prompt.Content = Q(foundation::SafeFormat(TranslateText("The current action (%s) will permanently modify all "
                                                            "selected image files. There is no way to undo this "
                                                            "operation."),
                                              {action}) +
                       "\n\n" + TranslateText("Are you sure you want to continue?"));
    prompt.Buttons = {{Q(TranslateTaskDialogButtons(1)), {}, kYes}, {Q(TranslateTaskDialogButtons(2)), {}, kYes + 1}};
    prompt.Verification = Q(TranslateText("Do not ask again"));
    const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
    // Closing the dialog counts as No, since only kYes goes on.
    if (answer.Id != kYes) return Stop(TField::pfNone);
    // The tick counts only together with Yes; ticking it and answering No leaves the warning on
    // for the next time.
    if (answer.Verified) s.ResizeOriginalWarning = false;
  }
  // The last question that can stop the run, placed before anything about the destination is
  // stored.
  if (sv.AskSaveProfile && !sv.AskSaveProfile()) return Stop(TField::pfNone);

  // From here on the choices are stored.
  if (!in.StartImmediately) DestinationToSettings(o, s);
  int error = 0;
  // The choices stored just above stay stored even when this test refuses; the recent lists are
  // touched only after it passes.
  if (!foundation::IsFolderWritable(r.Resolved, &error))
    return Refuse(TPage::ppOptions, WriteRefusal(error), TField::pfDestination);
  RememberRecentChoices(o, s);
  r.Go = true;
  return r;
}

// Puts the text first in the four recent entries; the last one is dropped.
void ShiftRecent(std::string* recent[4], const std::string& text) {
  // Runs from the end so that each entry is copied before it is overwritten: A, B, C, D with X
  // becomes X, A, B, C. Running upwards would fill the list with A. The text must not refer to one
  // of the entries, which change before it is used.
  for (int i = 3; i > 0; --i) *recent[i] = *recent[i - 1];
  *recent[0] = text;
}

}  // namespace

// A new object for each call, so no page, focus or confirmation from an earlier attempt carries
// over.
TProcessCheck CheckProcess(TProcessOptions& options, foundation::TVorpexSettings& settings,
                           const TProcessInputs& inputs, const TProcessServices& services) {
  return TChecks(options, settings, inputs, services).Run();
}

// The two fixed choices are stored as the markers "*" and "Desktop" in place of a path. Other
// choices store the typed text, and an empty text leaves the previous folder in place.
void DestinationToSettings(const TProcessOptions& options, foundation::TVorpexSettings& settings) {
  settings.Action = int32_t(options.Action);
  if (options.Choice == TDestinationChoice::dcSameAsOriginal)
    settings.Folder = "*";
  else if (options.Choice == TDestinationChoice::dcDesktop)
    settings.Folder = "Desktop";
  else if (!options.Destination.empty())
    settings.Folder = options.Destination;
  // With the default profile in use, the stored profile name is kept as it was.
  if (!settings.UseDefaultProfile) settings.ProfileStr = options.ProfileText;
  settings.PdfPageSizeUnit = options.PdfPageUnit;
}

void RememberRecentChoices(const TProcessOptions& options, foundation::TVorpexSettings& settings) {
  // Text already in the list is left where it is and not moved to the front, so the order shows
  // when entries were first added, not when they were last used.
  const auto remember = [](std::string* recent[4], const std::string& text) {
    if (std::none_of(recent, recent + 4, [&](const std::string* entry) { return *entry == text; }))
      ShiftRecent(recent, text);
  };
  if (options.Choice == TDestinationChoice::dcFolder) {
    std::string* destinations[4] = {&settings.RecentDestination1, &settings.RecentDestination2,
                                    &settings.RecentDestination3, &settings.RecentDestination4};
    remember(destinations, options.Destination);
  }
  // Masks are compared with the items of the drop-down, not with the four stored entries, and the
  // comparison is case-sensitive.
  if (std::find(options.MaskItems.begin(), options.MaskItems.end(), options.Mask) == options.MaskItems.end()) {
    std::string* masks[4] = {&settings.RecentMask1, &settings.RecentMask2, &settings.RecentMask3,
                             &settings.RecentMask4};
    ShiftRecent(masks, options.Mask);
  }
  std::string* profiles[4] = {&settings.RecentProfile1, &settings.RecentProfile2, &settings.RecentProfile3,
                              &settings.RecentProfile4};
  remember(profiles, options.ProfileText);
}

bool IsStaticMask(const std::string& mask) {
  // The tags must stay in lower case, because they are searched for in the lowered mask.
  static constexpr std::string_view kTags[] = {"%f", "%n", "%x-date"};
  const std::string lower = Lower(mask);
  // A plain substring search: "IMG_%N" contains "%n" and is not static, "holiday" is. Text that
  // merely begins like a tag, such as "%name", also counts as varying.
  return std::none_of(std::begin(kTags), std::end(kTags),
                      [&](std::string_view tag) { return lower.find(tag) != std::string::npos; });
}

std::string TranslateTaskDialogButtons(int index) {
  switch (index) {
    case 0: return TranslateText("OK");
    case 1: return TranslateText("Yes");
    case 2: return TranslateText("No");
    case 3: return TranslateText("Cancel");
    case 4: return "Retry";
    case 5: return "Close";
    // An unknown index gives an empty caption.
    default: return {};
  }
}

std::string DefaultOutputFileName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own struct, unlike localtime, whose shared buffer another thread could
  // overwrite.
  localtime_r(&now, &local);
  char stamp[32];
  // The stamp takes 16 characters plus the terminator. Its finest part is the minute, so two calls
  // within the same minute give the same name; colons are avoided because file names may not hold
  // them.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M", &local);
  return TranslateText("Collage") + "_" + stamp + ".jpg";
}

std::pair<int64_t, int64_t> TargetPixels(const foundation::TVorpexProfile& p) {
  // The profile's own dpi counts only when the profile changes the dpi.
  const double dpi = p.ChangeDpi ? p.Dpi : 100;
  // At 300 dpi, 800 stored as inches is 8.00 inches and gives 2400 pixels; 1000 stored as
  // centimetres is 10.00 cm, about 3.937 inches, and gives 1181.
  const auto convert = [&](int32_t value) -> int64_t {
    switch (p.ResUnit) {
      case foundation::RU_Pixel: return value;
      case foundation::RU_Inch: return std::llround(value / 100.0 * dpi);
      case foundation::RU_Centimeter: return std::llround(value / 100.0 / kCmPerInch * dpi);
      default: return 0;
    }
  };
  return {convert(p.Width), convert(p.Height)};
}

bool IsVeryLargeOutput(const foundation::TVorpexProfile& profile) {
  const auto [width, height] = TargetPixels(profile);
  // One long side is enough, and exactly 5000 is not yet large. A percentage size comes out as 0
  // by 0 and so is never reported, however big the source images are.
  return width > kLargeOutputSide || height > kLargeOutputSide;
}

namespace {

// Tells which units the profile stores as whole hundredths. Reading and writing both rely on it,
// so they have to agree.
bool InHundredths(foundation::E_ResUnit unit) {
  return unit == foundation::RU_Inch || unit == foundation::RU_Centimeter;
}

}  // namespace

// Fields the profile does not hold, such as the destination, its choice and the mask items, keep
// their defaults and are left for the caller to fill.
TProcessOptions OptionsFromProfile(const foundation::TVorpexProfile& profile, int32_t pdfPageUnit) {
  using namespace foundation;
  TProcessOptions o;
  o.Action = profile.Action;
  o.Format = profile.Format;
  o.CompressionVisible = profile.Format == FM_Original || profile.Format == FM_Jpeg || profile.Format == FM_Pdf ||
                         profile.Format == FM_WebP;
  o.QualityType = profile.QualityType;
  // The profile keeps one number for both meanings; QualityType says whether it is a quality or a
  // size in KB.
  o.Quality = o.TargetSize = profile.Quality;
  o.ResUnit = profile.ResUnit;
  // 2100 stored as centimetres is shown as 21.0, while 2100 pixels stay 2100.
  const double scale = InHundredths(profile.ResUnit) ? 100.0 : 1.0;
  o.Width = profile.Width / scale;
  o.Height = profile.Height / scale;
  // Any value other than 1 falls back to inches. This must be set before the two page sizes below,
  // which are converted from points into this unit.
  o.PdfPageUnit = pdfPageUnit == 1 ? 1 : 0;
  o.PdfPagePreset = PdfPresetIndex(profile.PdfPageWidth, profile.PdfPageHeight);
  o.PdfPageWidth = PointsToPageUnit(profile.PdfPageWidth, o.PdfPageUnit);
  o.PdfPageHeight = PointsToPageUnit(profile.PdfPageHeight, o.PdfPageUnit);
  // The mask does not apply when the originals are changed or when a PDF or collage takes its name
  // from the destination.
  o.MaskEnabled = profile.Action != AC_Original && profile.Action != AC_Pdf && profile.Action != AC_Collage;
  o.Mask = profile.FilenameMask;
  o.Watermark = profile.UseWatermark;
  o.WatermarkImage = profile.WatermarkInfo().Mode == WM_Image;
  o.WatermarkFile = profile.WatermarkInfo().ImageFile;
  return o;
}

// Writes back only what the questions can change; the other profile fields stay untouched.
void OptionsToProfile(const TProcessOptions& options, foundation::TVorpexProfile& profile) {
  profile.ResUnit = options.ResUnit;
  const double scale = InHundredths(options.ResUnit) ? 100.0 : 1.0;
  // Rounds instead of cutting off, because 1.15 * 100 comes out just below 115 in floating point
  // and would be stored as 114.
  profile.Width = int32_t(std::lround(options.Width * scale));
  profile.Height = int32_t(std::lround(options.Height * scale));
  // Only the switch to automatic is written. With any other preset the profile keeps its exact
  // size in points, free of rounding from a conversion there and back.
  if (options.PdfPagePreset == 0) profile.PdfPageWidth = profile.PdfPageHeight = 0;
}

}  // namespace app
