// The home trash first; a file on another device goes to "$topdir/.Trash-$uid" of that mount.
// A move between two mounts of one file system copies the file into the trash.
#include "platform/Trash.h"

#include "platform/PercentEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/OutputFile.h"
#include "platform/UserFolders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string LocalDeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The mount's top folder: the highest parent on the same device.
fs::path MountTop(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  fs::path top = folder;
  while (top.has_parent_path() && top.parent_path() != top) {
    struct stat parent {};
    if (::stat(top.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev) break;
    top = top.parent_path();
  }
  return top;
}

bool SameDevice(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Reserves a free name by creating its record exclusively; the record's path and the name.
bool ReserveRecord(const fs::path& trash, const fs::path& original, std::string& name, fs::path& info) {
  const std::string stem = original.filename().string();
  for (int n = 1; n < 10000; ++n) {
    // The record's name adds its suffix to the file's: a long name is shortened to leave room.
    name = FitNameLength(n == 1 ? stem : stem + " " + std::to_string(n), kMaxNameBytes - kInfoSuffix.size());
    info = trash / "info" / (name + std::string(kInfoSuffix));
    if (fs::exists(trash / "files" / name)) continue;
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const std::string text = "[Trash Info]\nPath=" + TrashInfoPathEncode(original.string()) +
                             "\nDeletionDate=" + LocalDeletionDate() + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (written) return true;
    ::unlink(info.c_str());
    return false;
  }
  return false;
}

bool MoveInto(const fs::path& trash, const fs::path& original, std::string* error) {
  std::error_code ec;
  fs::create_directories(trash / "files", ec);
  fs::create_directories(trash / "info", ec);
  std::string name;
  fs::path info;
  if (!ReserveRecord(trash, original, name, info)) return SetError(error, "no trash record could be written");
  // Across mounts (a bind mount of the same file system too) the file is copied and synced
  // into the trash before it leaves its folder.
  try {
    MoveToNewName(original.string(), (trash / "files" / name).string());
    return true;
  } catch (const EOutputFileError& e) {
    ::unlink(info.c_str());
    return SetError(error, std::strerror(e.code().value()));
  }
}

}  // namespace

std::string HomeTrashFolder() { return XdgDataHome() + "/Trash"; }

std::string TrashInfoPathEncode(std::string_view path) { return PercentEncode(path, "-._~/"); }

bool MoveToTrash(const std::string& path, std::string* error) {
  std::error_code ec;
  const fs::path original = fs::absolute(path, ec).lexically_normal();
  if (ec || !fs::exists(fs::symlink_status(original, ec))) return SetError(error, "the file does not exist");
  const fs::path home = HomeTrashFolder();
  fs::create_directories(home, ec);
  if (SameDevice(home, original.parent_path())) return MoveInto(home, original, error);
  const fs::path top = MountTop(original.parent_path());
  if (top.empty()) return SetError(error, "the file's mount cannot be found");
  return MoveInto(top / (".Trash-" + std::to_string(::getuid())), original, error);
}

}  // namespace platform
