// Digital photo frames: the settings file read with a size cap and confined output folders,
// removable mounts from the mount table and /sys/block, and the frames' profiles.
#include "app/options/DigitalFrames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "foundation/ini/IniDocument.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/log/CustomLog.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Loads and saves a photo frame's settings, finds the removable mounts that carry such a file, and
// fills a profile for a frame. Loading or saving also records the file's path, and GetOutputPath
// later takes the medium's root from it, so one of the two must come first. Discovery builds a
// display name of the form "label (mount point)", which then serves as menu caption, profile name
// and destination. The helpers after it take that text apart again, so its punctuation is a format
// they share.
constexpr const char* kSection = "DigitalFrameData";
// Indexed by EResizePreference when saving and cast back from the index when loading, so the order
// must match the enum's.
constexpr std::array<const char*, 4> kPreferenceNames{"rpFitToScreen", "rpCrop", "rpStretch", "rpRetarget"};
// A frame's screen is never larger than this on either side.
constexpr int kMaxFrameSide = 65535;

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A whole decimal number within 0..limit; the value stays when the text is anything else.
void ReadNumber(const foundation::TIniDocument& ini, const char* key, int limit, int& value) {
  const auto text = ini.ReadString(kSection, key);
  if (!text) return;
  const std::string trimmed = Trim(*text);
  int number = 0;
  // from_chars stops at the first character that is not a digit, so "800px" parses as 800 but ends
  // early and is refused. It accepts a minus sign, hence the lower bound, and reports an overflow
  // as an error.
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  if (error == std::errc() && end == trimmed.data() + trimmed.size() && !trimmed.empty() && number >= 0 &&
      number <= limit)
    value = number;
}

// "\040" and the other three-digit octal escapes of a mount table field.
std::string UnescapeMountField(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
      // Each digit carries three bits: "\040" gives 0, 32 and 0, a blank.
      out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      // Together with the loop's own step this passes all four characters, so a backslash decoded
      // from "\134" does not start another escape.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// A flag that cannot be read counts as not set.
bool ReadsOne(const fs::path& file) {
  std::string bytes;
  return foundation::ReadFileCapped(file.string(), 16, bytes) == foundation::TFileRead::Read && !bytes.empty() &&
         bytes.front() == '1';
}

}  // namespace

bool TDigitalFrameData::LoadFromFile(const std::string& fileName) {
  // Kept before reading, so GetOutputPath knows the medium's root even when the load fails.
  FFilename = fileName;
  std::string bytes;
  if (foundation::ReadFileCapped(fileName, kMaxDigitalFrameFileSize, bytes) != foundation::TFileRead::Read)
    return false;
  foundation::TIniDocument ini(false);
  ini.Parse(bytes);
  ReadNumber(ini, "Version", kMaxFrameSide, Version);
  ReadNumber(ini, "Width", kMaxFrameSide, Width);
  ReadNumber(ini, "Height", kMaxFrameSide, Height);
  if (const auto folder = ini.ReadString(kSection, "DefaultOutputFolder")) DefaultOutputFolder = Trim(*folder);
  if (const auto preference = ini.ReadString(kSection, "ResizePreference")) {
    const std::string name = Trim(*preference);
    // An unknown name matches nothing and leaves the earlier preference.
    for (size_t i = 0; i < kPreferenceNames.size(); ++i)
      if (foundation::SameTextAscii(name, kPreferenceNames[i])) ResizePreference = EResizePreference(i);
  }
  return true;
}

bool TDigitalFrameData::SaveToFile(const std::string& fileName) {
  FFilename = fileName;
  foundation::TIniDocument ini(false);
  ini.WriteString(kSection, "Version", std::to_string(Version));
  ini.WriteString(kSection, "Width", std::to_string(Width));
  ini.WriteString(kSection, "Height", std::to_string(Height));
  ini.WriteString(kSection, "DefaultOutputFolder", DefaultOutputFolder);
  ini.WriteString(kSection, "ResizePreference", kPreferenceNames[size_t(ResizePreference)]);
  return ini.SaveToFile(fileName);
}

// Works on the path's text alone: for "/media/f/digitalframe.ini" and "\Photos\New" the root is
// "/media/f" and the joined path "/media/f/Photos/New".
std::string TDigitalFrameData::GetOutputPath() const {
  const fs::path root = fs::path(FFilename).parent_path().lexically_normal();
  std::string folder = DefaultOutputFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // Leading slashes must go, because joining a path with an absolute one discards the left side
  // and the root would be lost.
  const size_t start = folder.find_first_not_of('/');
  folder = start == std::string::npos ? std::string() : folder.substr(start);
  const std::string rootText = foundation::AddTrailingBackslash(root.string());
  if (folder.empty()) return rootText;
  // Normalising folds ".." before the comparison: "../g" under "/media/f" becomes "/media/g" and
  // fails it.
  const fs::path joined = (root / folder).lexically_normal();
  // Below the root when the root's components begin the joined path's.
  const auto rootEnd = std::mismatch(root.begin(), root.end(), joined.begin(), joined.end()).first;
  // Whole components are compared, so "/media/f2" does not pass as below "/media/f". A root
  // written with a trailing slash ends in an empty component, which the joined path need not have.
  const bool below = rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
  if (!below) {
    foundation::AddLog(foundation::LK_WARNING,
                       foundation::SafeFormat("Frame output folder \"%s\" leads outside the medium; using its root",
                                              {DefaultOutputFolder}));
    return rootText;
  }
  return foundation::AddTrailingBackslash(joined.string());
}

// The file name stays as well, so the target's GetOutputPath still resolves against its own
// medium.
void TDigitalFrameData::Assign(const TDigitalFrameData& source) {
  Width = source.Width;
  Height = source.Height;
  DefaultOutputFolder = source.DefaultOutputFolder;
  ResizePreference = source.ResizePreference;
}

std::vector<TMountEntry> ParseMountTable(const std::string& text) {
  std::vector<TMountEntry> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, fileSystem;
    if (!(fields >> device >> mountPoint >> fileSystem)) continue;
    // Unescaping comes after the split at blanks; done earlier, a mount point such as
    // "/media/MY\040CARD" would fall into two fields.
    entries.push_back({UnescapeMountField(device), UnescapeMountField(mountPoint), UnescapeMountField(fileSystem)});
  }
  return entries;
}

bool IsRemovableBlockDevice(const std::string& device, const std::string& sysBlock) {
  std::error_code ec;
  // Entries without a device node, such as "proc" or "tmpfs", end here.
  if (device.rfind("/dev/", 0) != 0) return false;
  // Follows symbolic links, since the block folder lists kernel names such as "sdb" and not
  // aliases.
  fs::path real = fs::weakly_canonical(device, ec);
  if (ec) real = device;
  const std::string name = real.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  const fs::path blocks(sysBlock);
  // A whole disk has its own flag: "sdb" is answered by "sdb/removable". A partition "sdb1" has
  // none and is looked up as the folder "sdb/sdb1", whose disk then answers.
  if (fs::exists(blocks / name / "removable", ec)) return ReadsOne(blocks / name / "removable");
  // A partition: the disk that has a folder of the partition's name.
  for (const auto& disk : fs::directory_iterator(blocks, ec))
    if (fs::exists(disk.path() / name, ec)) return ReadsOne(disk.path() / "removable");
  return false;
}

bool IsFatFileSystem(const std::string& fileSystem) {
  return foundation::SameTextAscii(fileSystem, "vfat") || foundation::SameTextAscii(fileSystem, "msdos") ||
         foundation::SameTextAscii(fileSystem, "exfat") || foundation::SameTextAscii(fileSystem, "fat");
}

std::vector<TDigitalFrame> DiscoverDigitalFrames(IRemovableMedia& media) {
  std::vector<TDigitalFrame> frames;
  for (const TRemovableMount& mount : media.RemovableMounts()) {
    TDigitalFrame frame;
    frame.MountPoint = mount.MountPoint;
    std::error_code ec;
    // With the error code, a medium that cannot be queried is skipped instead of throwing.
    if (!fs::is_regular_file(frame.SettingsFile(), ec)) continue;
    const std::string label = mount.Label.empty() ? fs::path(mount.MountPoint).filename().string() : mount.Label;
    // MountPointOfDisplayName and TargetNamesFrame search for this " (" and ")", so change all
    // three together.
    frame.DisplayName = label + " (" + mount.MountPoint + ")";
    frame.FreeBytes = mount.FreeBytes;
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string DigitalFrameCaption(const TDigitalFrame& frame) {
  return frame.DisplayName + "  [" +
         foundation::SafeFormat(foundation::TranslateText("%s free"), {foundation::FormatByteSize(frame.FreeBytes)}) +
         "]";
}

// Without a bracket, find gives npos and the whole caption is kept.
std::string DisplayNameOfCaption(const std::string& caption) { return Trim(caption.substr(0, caption.find('['))); }

std::string MountPointOfDisplayName(const std::string& displayName) {
  const std::string name = Trim(displayName);
  if (name.empty() || name.back() != ')') return {};
  // The last " (" is taken, so a label may hold parentheses itself, as in "CARD (old) (/media/c)".
  const size_t open = name.rfind(" (");
  if (open == std::string::npos) return {};
  // The 3 covers " (" and ")": "FRAME (/media/f)" has 16 characters and open is 5, which leaves 8
  // for "/media/f".
  return name.substr(open + 2, name.size() - open - 3);
}

std::string DigitalFrameProfileName(const std::string& displayName) { return "<" + displayName + ">"; }

bool TargetNamesFrame(const std::string& target, const TDigitalFrame& frame) {
  if (target.empty()) return false;
  std::string path = target;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == frame.MountPoint) return true;
  const size_t open = frame.DisplayName.rfind(" (");
  // The label is compared with the target as given, case included; only the mount point comparison
  // drops trailing slashes.
  return open != std::string::npos && frame.DisplayName.substr(0, open) == target;
}

// Fields not set here keep what the profile came in with, and so does Mode under rpRetarget.
void MakeDigitalFrameProfile(foundation::TVorpexProfile& profile, const TDigitalFrameData& data,
                             const std::string& displayName, int tag) {
  profile.SetDisplayName(DigitalFrameProfileName(displayName));
  profile.ResUnit = foundation::RU_Pixel;
  profile.Width = data.Width;
  profile.Height = data.Height;
  profile.Format = foundation::FM_Jpeg;
  profile.FilenameMask = "%F";
  // This is the display name and not a folder; MountPointOfDisplayName can get the mount point
  // back from it.
  profile.Destination = displayName;
  switch (data.ResizePreference) {
    case rpFitToScreen: profile.Mode = foundation::RM_Fit; break;
    case rpCrop: profile.Mode = foundation::RM_Crop; break;
    case rpStretch: profile.Mode = foundation::RM_Stretch; break;
    case rpRetarget: break;
  }
  profile.CanSave = false;
  profile.DigitalFrame = true;
  profile.DigitalFrameTag = tag;
}

}  // namespace app
