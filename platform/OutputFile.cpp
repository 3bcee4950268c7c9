// Temporary file beside the target, exclusive creation, fsync, rename (or rename without
// replacing), then the folder synced so the new name survives a crash.
#include "platform/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

namespace platform {

namespace {

constexpr int kTempNameTries = 100;
constexpr size_t kSuffixDigits = 10;
constexpr std::string_view kTempExtension = ".tmp";
constexpr size_t kCopyChunk = 1 << 20;
// Part of the target's name kept in the temporary name (names are at most 255 bytes).
constexpr size_t kTempNameStem = 100;

// The attribute that marks a temporary file or folder as made by this program: its value is
// the entry's own name, which a copy or a renamed file no longer matches.
constexpr const char* kTempMarker = "user.tarnowell.temporary";

std::atomic<int64_t> gWriteLimit{-1};
std::atomic<int64_t> gWritten{0};

// A temporary file holds the bytes of an output before they may be seen: it is its owner's
// alone from its creation, whatever its finished file will be.
constexpr mode_t kTempFileMode = 0600;

std::mutex gTempHookLock;
std::function<void(const std::string&)> gTempHook;

// Tells the tests' hook (when there is one) that a temporary file or folder was just made.
void TempMade(const std::string& path) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(gTempHookLock);
    hook = gTempHook;
  }
  if (hook) hook(path);
}

// The folder of a path ("." for a bare name) and its last component.
std::string ParentFolder(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).lexically_normal().parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}
std::string LastComponent(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().filename().string();
}

[[noreturn]] void Fail(const std::string& what) { throw EOutputFileError(errno, what); }

// How much of count the test limit lets through (count when there is no limit).
size_t AllowedByTestLimit(size_t count) {
  const int64_t limit = gWriteLimit.load();
  if (limit < 0) return count;
  const int64_t before = gWritten.fetch_add(int64_t(count));
  const int64_t left = limit - before;
  return left <= 0 ? 0 : size_t(std::min<int64_t>(left, int64_t(count)));
}

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& path) {
  while (!bytes.empty()) {
    const size_t allowed = AllowedByTestLimit(bytes.size());
    if (allowed == 0) {
      errno = ENOSPC;
      Fail("Cannot write \"" + path + "\"");
    }
    const ssize_t n = ::write(fd, bytes.data(), allowed);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      Fail("Cannot write \"" + path + "\"");
    }
    bytes = bytes.subspan(size_t(n));
  }
}

}  // namespace

bool WriteFully(int Fd, std::span<const uint8_t> Bytes) {
  while (!Bytes.empty()) {
    const ssize_t n = ::write(Fd, Bytes.data(), Bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    Bytes = Bytes.subspan(size_t(n));
  }
  return true;
}

namespace {

std::string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kSuffixDigits, '0');
  uint64_t value = generator();
  for (char& c : text) {
    c = kHex[value & 15];
    value >>= 4;
  }
  return text;
}

void SyncFolder(const std::string& path) {
  const int fd = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Marks the entry open at fd as one of our temporary ones (a file system without user
// attributes keeps no mark: its leftovers are then never taken for ours).
void MarkTemporary(int fd, const std::string& path) {
  const std::string name = LastComponent(path);
  ::fsetxattr(fd, kTempMarker, name.data(), name.size(), 0);
}

// True when the entry open at fd carries our mark for that name.
bool MarkedTemporary(int fd, std::string_view name) {
  char value[256];
  const ssize_t n = ::fgetxattr(fd, kTempMarker, value, sizeof value);
  return n >= 0 && std::string_view(value, size_t(n)) == name;
}

// Creates a fresh hidden file beside the target, exclusively, locked and marked; its descriptor.
int OpenTempBeside(const std::string& target, std::string& temp) {
  const std::string folder = ParentFolder(target);
  const std::string stem = LastComponent(target).substr(0, kTempNameStem);
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    temp = (folder == "/" ? "" : folder) + "/." + stem + "." + RandomSuffix() + std::string(kTempExtension);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTempFileMode);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else can hold it
      MarkTemporary(fd, temp);
      TempMade(temp);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  Fail("Cannot create a file in \"" + folder + "\"");
}

// ---- leftovers of runs that ended early

bool IsLowerHex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
bool IsAsciiAlnum(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// "." + stem (1 to kTempNameStem bytes) + "." + kSuffixDigits hex digits + ".tmp".
bool IsTempName(std::string_view name) {
  constexpr size_t kFixed = 1 + 1 + kSuffixDigits + kTempExtension.size();
  if (name.size() < kFixed + 1 || name.size() > kFixed + kTempNameStem) return false;
  if (name[0] != '.' || !name.ends_with(kTempExtension)) return false;
  const size_t digits = name.size() - kTempExtension.size() - kSuffixDigits;
  return name[digits - 1] == '.' && IsLowerHex(name.substr(digits, kSuffixDigits));
}

// The temporary name that a spool folder or an archive library file sits beside (its name
// plus "." and six letters or digits); empty for any other name.
std::string_view CompanionOf(std::string_view name) {
  constexpr size_t kAdded = 1 + 6;
  if (name.size() <= kAdded || name[name.size() - kAdded] != '.' || !IsAsciiAlnum(name.substr(name.size() - 6)))
    return {};
  const std::string_view base = name.substr(0, name.size() - kAdded);
  return IsTempName(base) ? base : std::string_view();
}

std::chrono::system_clock::time_point ChangeTime(const struct stat& info) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(info.st_ctim.tv_sec) +
                                                                        nanoseconds(info.st_ctim.tv_nsec)));
}

bool OursAndOld(const struct stat& info, std::chrono::system_clock::time_point before) {
  return info.st_uid == ::geteuid() && ChangeTime(info) < before;
}

// A descriptor of the regular file holding its lock, or -1 when it is in use, gone or not a
// plain file.
int LockIdle(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the temporary file of that name is ours (marked) and no process uses it any more.
bool OursAndIdle(int folder, const std::string& name) {
  const int fd = LockIdle(folder, name);
  if (fd < 0) return false;
  const bool marked = MarkedTemporary(fd, name);
  ::close(fd);
  return marked;
}

// Removes a leftover temporary file while holding its lock; with Marked only when it carries
// our mark. True when it went.
bool RemoveIdle(int folder, const std::string& name, std::chrono::system_clock::time_point before, bool marked) {
  const int fd = LockIdle(folder, name);
  if (fd < 0) return false;
  struct stat held{}, now{};
  const bool same = ::fstat(fd, &held) == 0 && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    held.st_dev == now.st_dev && held.st_ino == now.st_ino;
  const bool removed =
      same && OursAndOld(held, before) && (!marked || MarkedTemporary(fd, name)) && ::unlinkat(folder, name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}
bool RemoveIdleFile(int folder, const std::string& name, std::chrono::system_clock::time_point before) {
  return RemoveIdle(folder, name, before, true);
}
// The archive library's file beside a temporary file that OursAndIdle found.
bool RemoveIdleCompanion(int folder, const std::string& name, std::chrono::system_clock::time_point before) {
  return RemoveIdle(folder, name, before, false);
}

// Removes a spool folder of ours (marked) that holds numbered plain files of ours and nothing else.
bool RemoveSpoolFolder(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (!MarkedTemporary(fd, name)) {
    ::close(fd);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> entries;
  bool plain = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    struct stat info{};
    plain = plain && !entryName.empty() && std::ranges::all_of(entryName, [](char c) { return c >= '0' && c <= '9'; }) &&
            ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid();
    entries.emplace_back(entryName);
  }
  if (plain)
    for (const std::string& entry : entries) plain = plain && ::unlinkat(fd, entry.c_str(), 0) == 0;
  ::closedir(dir);
  return plain && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

TTempLock& TTempLock::operator=(TTempLock&& Other) noexcept {
  if (this != &Other) {
    Unlock();
    fFd = std::exchange(Other.fFd, -1);
  }
  return *this;
}

void TTempLock::Unlock() {
  if (fFd >= 0) ::close(std::exchange(fFd, -1));
}

TOutputFile::TOutputFile(std::string Target) : fTarget(std::move(Target)) {
  fFd = OpenTempBeside(fTarget, fTemp);
  fLock = TTempLock(::fcntl(fFd, F_DUPFD_CLOEXEC, 0));  // shares the lock; outlives Close
}

TOutputFile::~TOutputFile() {
  if (fFd >= 0) ::close(fFd);
  if (!fCommitted) ::unlink(fTemp.c_str());
}

void TOutputFile::Write(std::span<const uint8_t> Bytes) { WriteAll(fFd, Bytes, fTarget); }

void TOutputFile::Close() {
  if (fFd < 0) return;
  const int fd = fFd;
  fFd = -1;
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    Fail("Cannot write \"" + fTarget + "\"");
  }
  if (::close(fd) != 0) Fail("Cannot write \"" + fTarget + "\"");
}

void TOutputFile::SetModificationTime(std::filesystem::file_time_type Time) {
  using namespace std::chrono;
  const auto since = std::chrono::file_clock::to_sys(Time).time_since_epoch();
  const auto whole = floor<seconds>(since);
  timespec times[2] = {{0, UTIME_OMIT}, {}};
  times[1].tv_sec = time_t(whole.count());
  times[1].tv_nsec = long(duration_cast<nanoseconds>(since - whole).count());
  if (::utimensat(AT_FDCWD, fTemp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) Fail("Cannot date \"" + fTarget + "\"");
}

void TOutputFile::CopyModeFrom(const std::string& Path) {
  struct stat info{};
  if (::stat(Path.c_str(), &info) != 0) return;
  const unsigned mode = info.st_mode & 07777 & ~(0666 & ~fReadWriteBits);
  if (::chmod(fTemp.c_str(), mode) != 0) Fail("Cannot set the permissions of \"" + fTarget + "\"");
  fModeGiven = true;
}

void TOutputFile::NarrowModeTo(const std::string& Path) { NarrowModeToBits(ReadWriteBitsOf(Path)); }

// The temporary file is its owner's alone until Commit gives it its mode, and stays writable
// for the owner meanwhile: the marks a run sets on it (extended attributes) need that.
void TOutputFile::NarrowModeToBits(unsigned Bits) { fReadWriteBits = fReadWriteBits & Bits & 0666; }

void TOutputFile::Commit(bool Replace) {
  Close();
  ::removexattr(fTemp.c_str(), kTempMarker);  // the finished file is the user's
  // The replacement is readable by whom the replaced file was, no more; any other file gets
  // the mode of a new file, now that its bytes are in.
  if (Replace) CopyModeFrom(fTarget);
  if (!fModeGiven && !SetNewFileMode(fTemp, fReadWriteBits)) Fail("Cannot set the permissions of \"" + fTarget + "\"");
  RenameIntoPlace(fTemp, fTarget, Replace);
  fCommitted = true;
  fLock.Unlock();
}

void TOutputFile::Retarget(std::string Target) {
  if (ParentFolder(Target) != ParentFolder(fTarget)) {
    errno = EXDEV;
    Fail("Cannot write \"" + Target + "\"");
  }
  fTarget = std::move(Target);
}

void RenameIntoPlace(const std::string& From, const std::string& To, bool Replace) {
  if (Replace) {
    if (::rename(From.c_str(), To.c_str()) != 0) Fail("Cannot replace \"" + To + "\"");
  } else if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the no-replace rename: a new link never replaces either.
    if (errno != EINVAL && errno != ENOSYS) Fail("Cannot create \"" + To + "\"");
    if (::link(From.c_str(), To.c_str()) != 0) Fail("Cannot create \"" + To + "\"");
    ::unlink(From.c_str());
  }
  SyncFolder(To);
}

unsigned NewFileReadWriteBits() {
  // The kernel's account of the process: umask() would read the mask only by changing it, for
  // a moment in which other threads could create files with the wrong mode.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6) return 0666u & ~unsigned(mask);
  }
  return kTempFileMode;  // unknown: no wider than the temporary file
}

bool SetNewFileMode(const std::string& Path, unsigned ReadWriteBits) {
  struct stat own{};
  if (::stat(Path.c_str(), &own) != 0) return false;
  const unsigned current = own.st_mode & 07777;
  const unsigned wanted = (current & ~0666u) | (NewFileReadWriteBits() & ReadWriteBits & 0666u);
  if (wanted == current || ::chmod(Path.c_str(), wanted) == 0) return true;
  // A file system that keeps modes of its own may refuse: a file that stays more private than
  // asked does no harm, one that stays more open does.
  return (current & 0666u & ~wanted) == 0;
}

void SetTempFileHookForTests(std::function<void(const std::string& Path)> Hook) {
  std::lock_guard lock(gTempHookLock);
  gTempHook = std::move(Hook);
}

unsigned ReadWriteBitsOf(const std::string& Path) {
  struct stat info{};
  return ::stat(Path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0666) : 0666u;
}

std::string FitNameLength(std::string_view Name, size_t Limit) {
  if (Name.size() <= Limit) return std::string(Name);
  constexpr size_t kMaxExtension = 16;
  const size_t dot = Name.rfind('.');
  const std::string_view extension =
      dot != std::string_view::npos && dot > 0 && Name.size() - dot <= kMaxExtension ? Name.substr(dot) : "";
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : Name) hash = (hash ^ uint8_t(c)) * 16777619u;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string mark = "~";
  for (int shift = 28; shift >= 0; shift -= 4) mark += kHex[(hash >> shift) & 15];
  const size_t room = Limit > mark.size() + extension.size() ? Limit - mark.size() - extension.size() : 0;
  size_t cut = std::min(room, Name.size() - extension.size());
  while (cut > 0 && (uint8_t(Name[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 character
  return std::string(Name.substr(0, cut)) + mark + std::string(extension);
}

void CopyToNewFile(const std::string& Source, const std::string& Target) {
  const int fd = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("Cannot read \"" + Source + "\"");
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  TOutputFile out(Target);
  std::vector<uint8_t> buffer(kCopyChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Cannot read \"" + Source + "\"");
    if (n == 0) break;
    out.Write(std::span<const uint8_t>(buffer.data(), size_t(n)));
  }
  out.Close();
  out.CopyModeFrom(Source);
  std::error_code ec;
  const auto date = std::filesystem::last_write_time(Source, ec);
  if (!ec) out.SetModificationTime(date);
  out.Commit(false);
}

void MoveToNewName(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS) {
    // File systems without the no-replace rename: a new link never replaces either.
    if (::link(From.c_str(), To.c_str()) == 0) {
      ::unlink(From.c_str());
      return;
    }
  }
  if (errno != EXDEV) Fail("Cannot move \"" + From + "\"");
  struct stat info{};
  if (::lstat(From.c_str(), &info) != 0) Fail("Cannot move \"" + From + "\"");
  if (S_ISLNK(info.st_mode)) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(From, ec);
    if (ec || ::symlink(target.c_str(), To.c_str()) != 0) {
      if (ec) errno = ec.value();
      Fail("Cannot move \"" + From + "\"");
    }
    SyncFolder(To);
  } else if (S_ISREG(info.st_mode)) {
    CopyToNewFile(From, To);
  } else {
    errno = EXDEV;
    Fail("Cannot move \"" + From + "\"");
  }
  if (::unlink(From.c_str()) != 0) {
    const int code = errno;
    ::unlink(To.c_str());
    errno = code;
    Fail("Cannot remove \"" + From + "\"");
  }
  SyncFolder(From);
}

void WriteNewFileAt(int FolderFd, const std::string& Name, const std::string& Path, std::span<const uint8_t> Bytes) {
  const int fd = ::openat(FolderFd, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTempFileMode);
  if (fd < 0) Fail("Cannot create \"" + Path + "\"");
  TempMade(Path);
  try {
    WriteAll(fd, Bytes, Path);
    if (::fsync(fd) != 0) Fail("Cannot write \"" + Path + "\"");
  } catch (...) {
    ::close(fd);
    ::unlinkat(FolderFd, Name.c_str(), 0);
    throw;
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlinkat(FolderFd, Name.c_str(), 0);
    errno = code;
    Fail("Cannot write \"" + Path + "\"");
  }
}

void WriteNewFile(const std::string& Path, std::span<const uint8_t> Bytes) {
  WriteNewFileAt(AT_FDCWD, Path, Path, Bytes);
}

int MakeTempFolder(const std::string& Beside, std::string& Folder) {
  std::string pattern = Beside + ".XXXXXX";
  if (!::mkdtemp(pattern.data())) Fail("Cannot create a folder beside \"" + Beside + "\"");
  const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info{};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    if (fd >= 0) ::close(fd);
    errno = ELOOP;
    Fail("\"" + pattern + "\" was replaced while it was made");
  }
  MarkTemporary(fd, pattern);
  TempMade(pattern);
  Folder = std::move(pattern);
  return fd;
}

int OpenOwnFolder(const std::string& Folder) {
  const std::string parentPath = ParentFolder(Folder);
  const std::string name = LastComponent(Folder);
  const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) Fail("Cannot open \"" + parentPath + "\"");
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    const int code = errno;
    ::close(parent);
    errno = code;
    Fail("Cannot create \"" + Folder + "\"");
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int code = errno;
  struct stat info{};
  const bool link = fd < 0 && ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  ::close(parent);
  if (link) {
    errno = ELOOP;
    Fail("\"" + Folder + "\" is a symbolic link; nothing is written there");
  }
  if (fd < 0) {
    errno = code;
    Fail("Cannot open \"" + Folder + "\"");
  }
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    Fail("\"" + Folder + "\" belongs to another user; nothing is written there");
  }
  return fd;
}

TReservedTempFile ReserveTempFile(const std::string& Target) {
  TReservedTempFile reserved;
  reserved.Lock = TTempLock(OpenTempBeside(Target, reserved.Path));
  return reserved;
}

int RemoveLeftoverTempFiles(const std::string& Folder, std::chrono::system_clock::time_point Before) {
  const int folder = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  std::vector<std::string> temps, companions;
  if (DIR* dir = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (IsTempName(name))
        temps.emplace_back(name);
      else if (!CompanionOf(name).empty())
        companions.emplace_back(name);
    }
    ::closedir(dir);
  }
  int removed = 0;
  // Spool folders and library files first, while the name they sit beside tells whether a
  // run still uses them.
  for (const std::string& name : companions) {
    struct stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !OursAndOld(info, Before)) continue;
    // Only beside a temporary file of ours that no run uses any more: the archive library's
    // files carry no mark of their own, the spool folders carry one as well.
    if (!OursAndIdle(folder, std::string(CompanionOf(name)))) continue;
    if (S_ISDIR(info.st_mode) ? RemoveSpoolFolder(folder, name) : RemoveIdleCompanion(folder, name, Before)) ++removed;
  }
  for (const std::string& name : temps)
    if (RemoveIdleFile(folder, name, Before)) ++removed;
  ::close(folder);
  return removed;
}

void SetOutputWriteLimitForTests(int64_t Bytes) {
  gWritten = 0;
  gWriteLimit = Bytes;
}

}  // namespace platform
