// Output names and folders: the mask's tags in their fixed order, the numbering and Exif
// date tags, the output folder with mirrored sub-folders below the common root, and the
// rule that an expanded name never leaves its output folder. A naming group that raises
// is logged and counted and the others still apply; a name leaving its folder drops the file.
#include "engine/OutputNames.h"

#include <climits>
#include <span>
#include <filesystem>
#include <stdexcept>

#include "engine/DateTimeFormat.h"
#include "engine/Encoding.h"
#include "engine/ImageItem.h"
#include "engine/MaskTags.h"
#include "engine/PathParts.h"
#include "engine/PicVorpex.h"
#include "engine/RunLog.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Mask tags whose values come from the Exif block.
constexpr std::string_view kExifMaskTags[] = {"%x-artist", "%x-camera", "%x-copyright",
                                              "%x-date",   "%x-description", "%x-software"};

// Exif text tags of group 1 after the artist, in their order.
struct TExifTextTag {
  std::string_view Tag;
  uint16_t Number;
};
constexpr TExifTextTag kExifTextTags[] = {{"%x-camera", platform::etModel},
                                          {"%x-copyright", platform::etCopyright},
                                          {"%x-description", platform::etImageDescription},
                                          {"%x-software", platform::etSoftware}};

// Clock tags of group 1, in their order: each reads the clock when it is replaced.
struct TClockTag {
  std::string_view Tag;
  std::string_view Format;
};
constexpr TClockTag kClockTags[] = {{"%d", "dd"}, {"%m", "mm"}, {"%yyyy", "yyyy"}, {"%yy", "yy"}};

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// The name joined to the folder failed: the file cannot be written.
struct ENamingFailed : std::runtime_error {
  ENamingFailed(std::string_view group, const std::string& message) : std::runtime_error(message), Group(group) {}
  std::string_view Group;
};

std::optional<TDateTimeParts> ExifOriginalDate(const TImageItem& item) {
  const auto date = item.Exif.TagDateTime(platform::etDateTimeOriginal);
  if (!date) return std::nullopt;
  const TDateTimeParts parts{date->Year, date->Month, date->Day, date->Hour, date->Minute, date->Second, 0};
  if (!IsValidDateTime(parts)) return std::nullopt;
  return parts;
}

std::string GroupOne(std::string name, const TImageItem& item) {
  const TRunState& run = item.Run();
  name = ReplaceMaskTag(name, "%f", item.SourceBaseName);
  name = ReplaceMaskTag(name, "%e", item.SourceExtension);
  name = ReplaceMaskTag(name, "%dir", LastComponent(item.SourceFolder));
  if (!run.NumberMask.empty()) name = ReplaceMaskTag(name, run.NumberMask, SafeFormat(run.NumberFormat, item.FileNum));
  for (const TClockTag& clock : kClockTags) name = ReplaceMaskTag(name, clock.Tag, FormatDateTime(clock.Format, LocalNow()));
  name = ReplaceMaskTag(name, "%p", item.Profile().DisplayName());
  name = ReplaceMaskTag(name, "%rm", run.ModeStr);
  name = ReplaceMaskTag(name, "%x-artist", item.Exif.Author(), kMissingValue);
  for (const TExifTextTag& exif : kExifTextTags)
    name = ReplaceMaskTag(name, exif.Tag, item.Exif.TagText(exif.Number), kMissingValue);
  return name;
}

std::string GroupTwo(std::string name, const TImageItem& item) {
  const TRunState& run = item.Run();
  if (run.DateMask.empty()) return name;
  const auto date = ExifOriginalDate(item);
  return ReplaceMaskTag(name, run.DateMask, date ? FormatDateTime(run.DateFormat, *date) : std::string(), kMissingValue);
}

std::string GroupThree(std::string name, const TImageItem& item) {
  const auto date = ExifOriginalDate(item);
  return ReplaceMaskTag(name, "%x-date", date ? FormatDateTime(kDefaultDateTimeFormat, *date) : std::string(),
                        kMissingValue);
}

// The mask with the source's extension (the output format sets the final one).
std::string MaskWithExtension(std::string, const TImageItem& item) {
  std::string mask = item.Profile().FilenameMask;
  for (char& c : mask)
    if (c == '\\') c = '/';
  return mask + "." + item.SourceExtension;
}

// The output folder, with the source's place below the common root when mirroring.
std::string FolderOf(std::string, const TImageItem& item) {
  const TRunSettings& settings = item.Settings();
  const E_Action action = item.Profile().Action;
  const std::string source = NormalFolder(item.SourceFolder);
  if (settings.SamePath || item.Preview() || action == AC_Zip || action == AC_Pdf || action == AC_Collage)
    return source;
  std::string folder = NormalFolder(CombinePath(source, settings.OutputPath));
  if (!settings.RecreateFolderStruct || settings.Action == AC_Original) return folder;
  const auto below = RelativeBelow(source, item.Run().OriginalRoot);
  if (below && !below->empty()) folder = NormalFolder(folder + "/" + *below);
  return folder;
}

// The name joined to the folder; it must name something strictly inside the folder.
std::string JoinInside(const std::string& folder, const std::string& name) {
  const std::string path = NormalFolder(folder + "/" + name);
  const auto below = RelativeBelow(path, folder);
  if (!below || below->empty() || name.empty() || name.back() == '/')
    throw ENamingFailed(" (mask)",
                        SafeFormat("The name \"%s\" leads outside the output folder \"%s\"", name, folder));
  return path;
}

}  // namespace

const TNamingGroup kNamingGroups[] = {
    {" (mask)", MaskWithExtension}, {" (m1)", GroupOne}, {" (m2)", GroupTwo}, {" (m3)", GroupThree}};
const TNamingGroup kFolderGroup = {" (dir)", FolderOf};

std::string ApplyNamingGroups(std::string Name, const TImageItem& Item, std::span<const TNamingGroup> Groups,
                              const TNamingFailed& Failed) {
  for (const TNamingGroup& group : Groups) {
    try {
      Name = group.Step(Name, Item);
    } catch (const std::exception& e) {
      Failed(group.Label, e.what());
    }
  }
  return Name;
}

void PrepareOriginalRoot(TPicVorpex& Worker, TRunState& Run) {
  if (!Worker.OriginalRoot.empty()) {
    Run.OriginalRoot = NormalFolder(Worker.OriginalRoot);
    return;
  }
  Run.OriginalRoot.clear();
  for (const std::string& file : Run.Settings.Files) UpdateOriginalRoot(Run.OriginalRoot, ParentFolder(file));
}

void UpdateOriginalRoot(std::string& Root, const std::string& Folder) {
  const std::string folder = NormalFolder(Folder);
  if (Root.empty()) {
    Root = folder;
    return;
  }
  while (!IsSameOrBelow(folder, Root)) {
    const std::string parent = ParentFolder(Root);
    if (parent == Root) return;
    Root = parent;
  }
}

void PrepareOutputNames(TPicVorpex&, TRunState& Run) {
  const std::string& mask = Run.ProfileCopy->FilenameMask;
  const std::string lowered = Lowered(mask);
  for (const std::string_view tag : kExifMaskTags)
    if (lowered.find(tag) != std::string::npos) Run.NeedExif = true;

  Run.NumberMask.clear();
  Run.NumberFormat.clear();
  Run.NumberStartValue = 0;
  if (const auto number = FindNumberTag(mask)) {
    Run.NumberMask = number->Mask;
    Run.NumberFormat = "%." + std::to_string(number->Digits) + "d";
    // File numbers are start + index in 32 bits: a start that cannot hold every file's
    // number counts as no number.
    const int64_t last = int64_t(number->StartValue) + int64_t(Run.Settings.Files.size());
    Run.NumberStartValue = last > INT32_MAX ? 1 : number->StartValue;
  }
  Run.DateMask.clear();
  Run.DateFormat.clear();
  if (const auto date = FindDateTag(mask)) {
    Run.DateMask = date->Mask;
    Run.DateFormat = date->Format;
  }
}

std::string CollageOutputPath(const std::string& Destination, const std::string& FirstSource, E_PicFormat Format) {
  fs::path path(ExpandPathRelativeTo(Destination, FirstSource.empty() ? std::string() : ParentFolder(FirstSource)));
  // "As original", the collage takes the format its name's extension names (JPEG for none).
  const E_PicFormat written = Format == FM_Original ? OriginalOutputFormat(CollageSrcFormat(Destination)) : Format;
  if (Format != FM_Original || !ExtensionFits(path.extension().string(), written))
    if (const std::string_view extension = OutputFormatExtension(written); !extension.empty())
      path.replace_extension(extension);
  return path.string();
}

bool BuildOutputName(TPicVorpex& Worker, TImageItem& Item) {
  if (Item.Settings().Action == AC_Original) {
    Item.OutputFilename = Item.Filename;
    return true;
  }
  if (Item.IsCollage) {
    const std::vector<std::string>& files = Item.Settings().Files;
    const std::string path =
        CollageOutputPath(Item.Profile().Destination, files.empty() ? std::string() : files.front(), Item.Profile().Format);
    const std::string folder = ParentFolder(path);
    std::error_code ec;
    if (!Item.Preview() && !folder.empty() && (fs::create_directories(folder, ec), !fs::is_directory(folder, ec))) {
      Worker.LogFmt(Item, LK_ERROR, TT("Output path \"%s\" could not be created."), folder);
      return false;
    }
    Item.OutputFilename = path;
    return true;
  }
  // A group that raises is logged and counted; naming goes on without it, so the file
  // may still be written. Only a name that leaves its folder (or no folder) drops the file.
  const TNamingFailed failed = [&](std::string_view group, const std::string& message) {
    LogProcessingError(Worker, Item, group, Item.Filename, message);
  };
  const std::string name = FitNameComponents(ApplyNamingGroups({}, Item, kNamingGroups, failed));
  const std::string folder = ApplyNamingGroups({}, Item, std::span(&kFolderGroup, 1), failed);
  if (folder.empty()) return false;  // no folder to write into: counted by its group
  std::string path;
  try {
    path = JoinInside(folder, name);
  } catch (const ENamingFailed& e) {
    failed(e.Group, e.what());
    return false;
  }
  if (!Item.Preview()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
      Worker.LogFmt(Item, LK_ERROR, TT("Output path \"%s\" could not be created."), folder);
      return false;
    }
  }
  Item.OutputFilename = path;
  return true;
}

}  // namespace engine
