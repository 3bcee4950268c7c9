// Digital photo frames: the frame settings file "digitalframe.ini" on a removable medium, the
// discovery of removable mounts that hold one, and the profile made for each frame found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class TVorpexProfile;
}

namespace app {

// The frame settings file at the root of a frame's medium.
inline constexpr const char* kDigitalFrameFile = "digitalframe.ini";
// A frame settings file is not read beyond this size.
inline constexpr int64_t kMaxDigitalFrameFileSize = 64 * 1024;
// The menu tag of the first frame; the tags of the frames follow it.
inline constexpr int kFirstFrameTag = 10;

enum EResizePreference { rpFitToScreen, rpCrop, rpStretch, rpRetarget };

// A frame's settings (section "DigitalFrameData").
class TDigitalFrameData {
 public:
  int Version = 1;
  int Width = 0, Height = 0;        // pixels of the frame's screen
  std::string DefaultOutputFolder;  // below the medium's root; "\" or "/" is the root itself
  EResizePreference ResizePreference = rpFitToScreen;

  // Reads the section over the current values; a missing, unreadable or oversized file and
  // values that do not parse leave the earlier values. False when nothing could be read.
  bool LoadFromFile(const std::string& fileName);
  // False when the file could not be written.
  bool SaveToFile(const std::string& fileName);
  // The folder of the file (the medium's mount point) joined with DefaultOutputFolder, always
  // at or below that folder: a folder that would lead elsewhere gives the root (logged).
  std::string GetOutputPath() const;
  // Width, Height, DefaultOutputFolder and ResizePreference (not Version).
  void Assign(const TDigitalFrameData& source);
  const std::string& FileName() const { return FFilename; }

 private:
  std::string FFilename;
};

// One mounted removable medium.
struct TRemovableMount {
  std::string MountPoint;
  std::string Label;  // the volume's name; the mount point's last component when it has none
  int64_t FreeBytes = 0;
  std::string FileSystem;  // as the mount table names it ("vfat", "exfat", ...)
};

// Where the removable media come from; tests replace it.
class IRemovableMedia {
 public:
  virtual ~IRemovableMedia() = default;
  virtual std::vector<TRemovableMount> RemovableMounts() = 0;
};

// One entry of a mount table ("/proc/self/mounts"): the device, the mount point and the file
// system, with the table's octal escapes ("\040") undone.
struct TMountEntry {
  std::string Device, MountPoint, FileSystem;
};
std::vector<TMountEntry> ParseMountTable(const std::string& text);

// Whether the block device ("/dev/sdb1") is removable by "<sysBlock>/<disk>/removable", where
// the disk is the device itself or the disk that holds the partition.
bool IsRemovableBlockDevice(const std::string& device, const std::string& sysBlock = "/sys/block");

// FAT file systems, which cannot hold files of 4 GB and more.
bool IsFatFileSystem(const std::string& fileSystem);

// A frame found on a removable medium.
struct TDigitalFrame {
  std::string DisplayName;  // "label (mount point)"
  std::string MountPoint;
  int64_t FreeBytes = 0;
  std::string SettingsFile() const { return MountPoint + "/" + kDigitalFrameFile; }
};

// The removable media whose root holds a frame settings file, in the order given.
std::vector<TDigitalFrame> DiscoverDigitalFrames(IRemovableMedia& media);

// The menu caption: the display name, two blanks and "[<free space> free]".
std::string DigitalFrameCaption(const TDigitalFrame& frame);
// The display name that a caption stands for: its text before "[", trimmed.
std::string DisplayNameOfCaption(const std::string& caption);
// The mount point a display name ends with in parentheses; empty when it has none.
std::string MountPointOfDisplayName(const std::string& displayName);
// The name of the profile made for a frame: "<" + display name + ">".
std::string DigitalFrameProfileName(const std::string& displayName);
// Whether the "target" switch's value names the frame: its mount point (with or without a
// trailing "/") or its label.
bool TargetNamesFrame(const std::string& target, const TDigitalFrame& frame);

// A profile for the frame: defaults, then the frame's size in pixels, JPEG, the mask "%F",
// the display name as destination and the mode of the frame's preference; not savable.
void MakeDigitalFrameProfile(foundation::TVorpexProfile& profile, const TDigitalFrameData& data,
                             const std::string& displayName, int tag);

}  // namespace app
