// Named mutexes as flock'ed files in the user's private runtime folder.
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/SystemInfo.h"

namespace platform {
namespace {

// With the nine-byte checksum prefix and ".mutex", the longest lock file name is 215 bytes, under
// the usual limit of 255.
constexpr size_t kMaxNameLength = 200;

uint32_t Fnv1a(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Empty when the folder is a real folder of this user that nobody else may enter; else why not.
std::string PrivacyProblem(const std::string& folder) {
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and the next test could never see
  // one.
  if (::lstat(folder.c_str(), &st) != 0) return folder + " cannot be read";
  if (S_ISLNK(st.st_mode)) return folder + " is a link";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (st.st_uid != ::getuid()) return folder + " belongs to another user";
  // Masks the group and other bits: 0700 passes, 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) return folder + " is open to other users";
  return {};
}

}  // namespace

std::string PrivateRuntimeFolder(std::string* problem) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && dir[0] == '/' && PrivacyProblem(dir).empty()) return WithSlash(dir);
  const std::string own = TempFolder() + "tarnowell-" + std::to_string(::getuid());
  // A folder left by an earlier run is accepted here, because the check below judges it like a new
  // one.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    if (problem) *problem = own + " cannot be made";
    return {};
  }
  const std::string why = PrivacyProblem(own);
  if (why.empty()) return WithSlash(own);
  if (problem) *problem = why;
  return {};
}

std::string TNamedMutex::LockFileFor(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == '/' || c == '\0') c = '_';
  if (file.size() > kMaxNameLength) {
    char sum[16];
    // Hashes the name as given, before the replacement of "/", so the cut-off front still counts.
    std::snprintf(sum, sizeof sum, "%08x_", unsigned(Fnv1a(name)));
    file = sum + file.substr(file.size() - kMaxNameLength);
  }
  const std::string folder = PrivateRuntimeFolder();
  return folder.empty() ? std::string() : folder + file + ".mutex";
}

TNamedMutex::TOutcome TNamedMutex::Create(std::string_view name) {
  // A flock belongs to the open file, so taking the same name again would otherwise collide with
  // this object's own lock.
  Release();
  const std::string path = LockFileFor(name);
  if (path.empty()) return TOutcome::Failed;
  // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
  // lock on after Release.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return TOutcome::Failed;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fFd = fd;
    return TOutcome::Created;
  }
  // Read before close, which may overwrite errno.
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return held ? TOutcome::AlreadyExists : TOutcome::Failed;
}

void TNamedMutex::Release() {
  if (fFd < 0) return;
  ::close(fFd);  // closing releases the lock; the file stays for the next holder
  // Makes Held false and keeps a second Release from closing a reused descriptor number.
  fFd = -1;
}

}  // namespace platform
