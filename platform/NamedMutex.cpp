// Named mutexes as flock'ed files in the user's runtime folder.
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

constexpr size_t kMaxNameLength = 200;

std::string RuntimeFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (dir && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = dir;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  return TempFolder();
}

uint32_t Fnv1a(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

std::string TNamedMutex::LockFileFor(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == '/' || c == '\0') c = '_';
  if (file.size() > kMaxNameLength) {
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08x_", unsigned(Fnv1a(name)));
    file = sum + file.substr(file.size() - kMaxNameLength);
  }
  return RuntimeFolder() + file + ".mutex";
}

TNamedMutex::TOutcome TNamedMutex::Create(std::string_view name) {
  Release();
  const std::string path = LockFileFor(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return TOutcome::Failed;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fFd = fd;
    return TOutcome::Created;
  }
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return held ? TOutcome::AlreadyExists : TOutcome::Failed;
}

void TNamedMutex::Release() {
  if (fFd < 0) return;
  ::close(fFd);  // closing releases the lock; the file stays for the next holder
  fFd = -1;
}

}  // namespace platform
