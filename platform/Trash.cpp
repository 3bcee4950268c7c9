// The home trash for files on its own file system; a file on another mount goes to the trash at
// the top of that mount when one is safe to use ("$topdir/.Trash/$uid" under a sticky shared
// folder, else "$topdir/.Trash-$uid"), and otherwise is copied into the home trash. Every
// folder on the way is opened without following links and checked on the opened descriptor,
// so a link or a folder that someone else planted is never written into.
#include "platform/Trash.h"

#include "platform/PercentEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/OutputFile.h"
#include "platform/UserFolders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// Why a file that could go into the trash stays: it cannot leave its own folder.
constexpr std::string_view kNotRemovable = "the file cannot be removed from its folder: ";

bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// An open descriptor, closed with the object.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fFd(fd) {}
  ~TFd() {
    if (fFd >= 0) ::close(fFd);
  }
  TFd(TFd&& other) noexcept : fFd(std::exchange(other.fFd, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      if (fFd >= 0) ::close(fFd);
      fFd = std::exchange(other.fFd, -1);
    }
    return *this;
  }
  int Get() const { return fFd; }
  explicit operator bool() const { return fFd >= 0; }

 private:
  int fFd = -1;
};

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

// The folder name inside parent, opened without following a link; with create it is made
// (0700) when missing. Not a folder, a link or missing (without create): no descriptor.
TFd OpenFolderAt(int parent, const char* name, bool create) {
  if (create && ::mkdirat(parent, name, kPrivateFolder) != 0 && errno != EEXIST) return TFd();
  return TFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A trash folder of this user: a real folder owned by the user that nobody else may write in.
bool OwnPrivateFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

// The shared "$topdir/.Trash": a real folder with the sticky bit, so that nobody can remove or
// replace another user's folder inside it.
bool StickySharedFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// The user's trash at the top of a mount, checked; no descriptor when there is none to use.
TFd OpenTopTrash(const fs::path& top) {
  const TFd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!topFd) return TFd();
  const std::string uid = std::to_string(::getuid());
  if (const TFd shared = OpenFolderAt(topFd.Get(), ".Trash", false); shared && StickySharedFolder(shared.Get())) {
    TFd own = OpenFolderAt(shared.Get(), uid.c_str(), true);
    if (own && OwnPrivateFolder(own.Get())) return own;
  }
  TFd own = OpenFolderAt(topFd.Get(), (".Trash-" + uid).c_str(), true);
  return own && OwnPrivateFolder(own.Get()) ? std::move(own) : TFd();
}

// The home trash, made when missing. It lies in the user's own data folder, so it is taken as
// it is; its two folders are still opened without following links.
TFd OpenHomeTrash() {
  std::error_code ec;
  const fs::path home = HomeTrashFolder();
  if (home.has_parent_path()) fs::create_directories(home.parent_path(), ec);
  if (::mkdir(home.c_str(), kPrivateFolder) != 0 && errno != EEXIST) return TFd();
  return TFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

struct TTrashFolders {
  fs::path Path;  // for messages
  TFd Files, Info;
};

bool OpenTrashFolders(TFd trash, const fs::path& path, TTrashFolders& folders) {
  if (!trash) return false;
  folders.Path = path;
  folders.Files = OpenFolderAt(trash.Get(), "files", true);
  folders.Info = OpenFolderAt(trash.Get(), "info", true);
  return folders.Files && folders.Info;
}

bool ExistsAt(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Reserves a free name by creating its record exclusively; the name and the record's name.
bool ReserveRecord(const TTrashFolders& trash, const fs::path& original, std::string& name, std::string& info) {
  const std::string stem = original.filename().string();
  for (int n = 1; n < 10000; ++n) {
    // The record's name adds its suffix to the file's: a long name is shortened to leave room.
    name = FitNameLength(n == 1 ? stem : stem + " " + std::to_string(n), kMaxNameBytes - kInfoSuffix.size());
    info = name + std::string(kInfoSuffix);
    if (ExistsAt(trash.Files.Get(), name)) continue;
    const TFd fd(::openat(trash.Info.Get(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return false;
    }
    const std::string text = "[Trash Info]\nPath=" + TrashInfoPathEncode(original.string()) +
                             "\nDeletionDate=" + LocalDeletionDate() + "\n";
    if (WriteFully(fd.Get(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()})) return true;
    ::unlinkat(trash.Info.Get(), info.c_str(), 0);
    return false;
  }
  return false;
}

// A copy of the file (or link) under name in the trash's files, synced, with the original's
// permission bits and modification time; false, with nothing left behind, on any failure.
bool CopyInto(const fs::path& original, int files, const std::string& name) {
  struct stat st {};
  if (::lstat(original.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::string target(size_t(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(original.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) return false;
    target.resize(size_t(n));
    return ::symlinkat(target.c_str(), files, name.c_str()) == 0;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EXDEV;  // a folder or a special file is not copied
    return false;
  }
  const TFd in(::open(original.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return false;
  const TFd out(::openat(files, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return false;
  bool ok = true;
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteFully(out.Get(), {buffer, size_t(n)})) {
      ok = false;
      break;
    }
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::fchmod(out.Get(), st.st_mode & 07777) == 0 && ::futimens(out.Get(), times) == 0 && ::fsync(out.Get()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlinkat(files, name.c_str(), 0);
    errno = saved;
  }
  return ok;
}

// Moves (or with copy, copies and then deletes) the original into the trash. A rename that
// meets another mount reports EXDEV in crossed, with nothing changed.
bool MoveInto(const TTrashFolders& trash, const fs::path& original, bool copy, bool* crossed, std::string* error) {
  std::string name, info;
  if (!ReserveRecord(trash, original, name, info))
    return SetError(error, "no trash record could be written in " + trash.Path.string());
  if (!copy) {
    if (::renameat(AT_FDCWD, original.c_str(), trash.Files.Get(), name.c_str()) == 0) return true;
  } else if (CopyInto(original, trash.Files.Get(), name)) {
    if (::unlink(original.c_str()) == 0) return true;
    const int reason = errno;
    ::unlinkat(trash.Files.Get(), name.c_str(), 0);  // the original stays: so does nothing else
    ::unlinkat(trash.Info.Get(), info.c_str(), 0);
    return SetError(error, std::string(kNotRemovable) + std::strerror(reason));
  }
  const int reason = errno;
  ::unlinkat(trash.Info.Get(), info.c_str(), 0);
  if (crossed) *crossed = reason == EXDEV;
  return SetError(error, (copy ? "copying into the trash failed: " : "") + std::string(std::strerror(reason)));
}

// Whether the entry can be removed from its folder (a folder on a read-only file system, or
// one the user may not write in, keeps it): errno tells why not.
bool Removable(const fs::path& original) {
  return ::faccessat(AT_FDCWD, original.parent_path().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SameDevice(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace

std::string HomeTrashFolder() { return XdgDataHome() + "/Trash"; }

std::string TrashInfoPathEncode(std::string_view path) { return PercentEncode(path, "-._~/"); }

bool MoveToTrash(const std::string& path, std::string* error) {
  std::error_code ec;
  const fs::path original = fs::absolute(path, ec).lexically_normal();
  struct stat st {};
  if (ec || ::lstat(original.c_str(), &st) != 0) return SetError(error, "the file does not exist");
  const fs::path home = HomeTrashFolder();
  TTrashFolders homeTrash;
  const bool homeReady = OpenTrashFolders(OpenHomeTrash(), home, homeTrash);
  std::string reason;
  bool crossed = false;
  // The home trash's file system, also when the trash itself cannot be made: its nearest folder.
  fs::path homeSide = home;
  while (homeSide.has_parent_path() && homeSide != homeSide.parent_path() && !fs::exists(homeSide, ec))
    homeSide = homeSide.parent_path();
  if (SameDevice(homeSide, original.parent_path())) {
    // A file beside the home trash goes there or nowhere: never into another trash of its mount.
    if (!homeReady) return SetError(error, "the trash folder " + home.string() + " cannot be made");
    if (MoveInto(homeTrash, original, false, &crossed, &reason)) return true;
    if (!crossed) return SetError(error, reason);
  } else if (const fs::path top = MountTop(original.parent_path()); !top.empty()) {
    TTrashFolders topTrash;
    if (OpenTrashFolders(OpenTopTrash(top), top, topTrash)) {
      if (MoveInto(topTrash, original, false, &crossed, &reason)) return true;
      if (!crossed) return SetError(error, reason);
    }
  }
  // No trash on the file's own file system (or none that is safe): a copy into the home trash.
  if (!homeReady) return SetError(error, "the trash folder " + home.string() + " cannot be made");
  if (S_ISDIR(st.st_mode))
    return SetError(error, "the folder lies on another file system than the trash and has no trash of its own there");
  // A file that cannot leave its folder is not copied for nothing.
  if (!Removable(original)) return SetError(error, std::string(kNotRemovable) + std::strerror(errno));
  if (MoveInto(homeTrash, original, true, nullptr, &reason)) return true;
  return SetError(error, reason);
}

}  // namespace platform
