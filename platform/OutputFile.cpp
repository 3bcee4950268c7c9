// Temporary file beside the target, exclusive creation, fsync, rename (or rename without
// replacing), then the folder synced so the new name survives a crash.
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>

namespace platform {

namespace {

constexpr int kTempNameTries = 100;
// Part of the target's name kept in the temporary name (names are at most 255 bytes).
constexpr size_t kTempNameStem = 100;

std::atomic<int64_t> gWriteLimit{-1};
std::atomic<int64_t> gWritten{0};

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
  std::string text(10, '0');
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

// Creates a fresh hidden file beside the target, exclusively; its descriptor.
int OpenTempBeside(const std::string& target, std::string& temp) {
  const std::string folder = ParentFolder(target);
  const std::string stem = LastComponent(target).substr(0, kTempNameStem);
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    temp = (folder == "/" ? "" : folder) + "/." + stem + "." + RandomSuffix() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  Fail("Cannot create a file in \"" + folder + "\"");
}

}  // namespace

TOutputFile::TOutputFile(std::string Target) : fTarget(std::move(Target)) { fFd = OpenTempBeside(fTarget, fTemp); }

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
  if (::chmod(fTemp.c_str(), info.st_mode & 07777) != 0) Fail("Cannot set the permissions of \"" + fTarget + "\"");
}

void TOutputFile::Commit(bool Replace) {
  Close();
  if (Replace) {
    // The replacement is readable by whom the replaced file was, no more.
    CopyModeFrom(fTarget);
    if (::rename(fTemp.c_str(), fTarget.c_str()) != 0) Fail("Cannot replace \"" + fTarget + "\"");
  } else if (::renameat2(AT_FDCWD, fTemp.c_str(), AT_FDCWD, fTarget.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the no-replace rename: a new link never replaces either.
    if (errno != EINVAL && errno != ENOSYS) Fail("Cannot create \"" + fTarget + "\"");
    if (::link(fTemp.c_str(), fTarget.c_str()) != 0) Fail("Cannot create \"" + fTarget + "\"");
    ::unlink(fTemp.c_str());
  }
  fCommitted = true;
  SyncFolder(fTarget);
}

void WriteNewFile(const std::string& Path, std::span<const uint8_t> Bytes) {
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) Fail("Cannot create \"" + Path + "\"");
  try {
    WriteAll(fd, Bytes, Path);
    if (::fsync(fd) != 0) Fail("Cannot write \"" + Path + "\"");
  } catch (...) {
    ::close(fd);
    ::unlink(Path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(Path.c_str());
    errno = code;
    Fail("Cannot write \"" + Path + "\"");
  }
}

std::string ReserveTempFile(const std::string& Target) {
  std::string temp;
  ::close(OpenTempBeside(Target, temp));
  return temp;
}

void SetOutputWriteLimitForTests(int64_t Bytes) {
  gWritten = 0;
  gWriteLimit = Bytes;
}

}  // namespace platform
