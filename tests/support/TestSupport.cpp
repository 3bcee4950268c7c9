// Scratch folders and file helpers for tests.
#include "tests/support/TestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testsupport {

// Makes and removes scratch folders and temporary mounts, and finds and reads the files tests
// need. Both mount classes go through MountOrRefuse, which tries the mount as the process stands
// and, when privilege is lacking, moves the calling thread into its own mount namespace and tries
// again. That move lasts for the rest of the thread, so later mounts on it start there. A refused
// mount is kept as text instead of thrown, and the destructors unmount only what was mounted.
ScratchDir::ScratchDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("tw-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    // A name already taken gives false and leads to another try; other errors, such as a missing
    // parent, throw at once.
    if (std::filesystem::create_directory(candidate)) {
      // Private to the user, as the folders the program keeps its mutexes and sockets in must be.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      fPath = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The kernel judges the text when it is written, so the flush must come before the stream's
  // state is read.
  out.flush();
  return bool(out);
}

// Gives the calling thread a mount namespace of its own whose mounts stay private to it; in a
// user namespace of its own when a plain one is refused. Empty when done, else why not.
std::string EnterOwnMountNamespace() {
  // Runs once per thread, because unshare moves only the caller; a failure is remembered too and
  // not tried again.
  static thread_local std::string result = [] {
    // Read before unshare: inside a new user namespace without a map, both calls would give the
    // overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
      const std::string plain = ErrnoText("unshare(CLONE_NEWNS)");
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return plain + "; " + ErrnoText("unshare(CLONE_NEWUSER | CLONE_NEWNS), which needs a process of one thread");
      // Without privilege the kernel refuses gid_map until setgroups is denied, so this order
      // matters. For uid 1000 the map reads "1000 1000 1": one id, the same inside and out.
      if (!WriteProcFile("/proc/self/setgroups", "deny") ||
          !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return std::string("cannot map the user and group ids into a new user namespace");
    }
    // A new namespace inherits shared propagation, so without this step later mounts could spread
    // back to the system's own tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return ErrnoText("making the mounts of a new mount namespace private");
    return std::string();
  }();
  return result;
}

// Runs the mount; when it is refused for want of privilege, again in a namespace of its own.
bool MountOrRefuse(const std::function<int()>& doMount, std::string& refusal) {
  if (doMount() == 0) return true;
  // Saved first, since building the message may change errno.
  const int error = errno;
  refusal = ErrnoText("mount");
  if (error != EPERM && error != EACCES) return false;
  const std::string own = EnterOwnMountNamespace();
  if (!own.empty()) {
    refusal += "; " + own;
    return false;
  }
  if (doMount() == 0) return true;
  refusal += "; in a mount namespace of its own, " + ErrnoText("mount");
  return false;
}

}  // namespace

SmallTmpfs::SmallTmpfs(const std::filesystem::path& folder, const std::string& size, bool readOnly)
    : fFolder(folder) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + size;
  fMounted = MountOrRefuse(
      [&] { return ::mount("tnwtest", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()); },
      fRefusal);
}

SmallTmpfs::~SmallTmpfs() {
  // Detaching works even while a file in the folder is still open, where a plain unmount would
  // fail as busy.
  if (fMounted) ::umount2(fFolder.c_str(), MNT_DETACH);
}

BindMount::BindMount(const std::filesystem::path& source, const std::filesystem::path& folder) : fFolder(folder) {
  std::filesystem::create_directories(folder);
  fMounted = MountOrRefuse([&] { return ::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr); }, fRefusal);
}

BindMount::~BindMount() {
  if (fMounted) ::umount2(fFolder.c_str(), MNT_DETACH);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(fPath, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TestDataFile(const std::string& relative) {
  const char* data = std::getenv("TW_TEST_DATA");
  return std::string(data != nullptr ? data : "tests/data") + "/" + relative;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened yields the end iterator, hence an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

std::string ToolPath(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Two parents up: /b/tests/text/x becomes /b/tests, then /b/tests/tools/name.
  return (self.parent_path().parent_path() / "tools" / name).string();
}

bool InCI() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string value = ci;
  return !value.empty() && value != "0" && value != "false";
}

}  // namespace testsupport
