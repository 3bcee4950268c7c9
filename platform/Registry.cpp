// Hive files on disk and the key handle over them: reads take the file as it is,
// writes serialise through flock on a lock file beside the hive and replace it by rename.
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/UserFolders.h"

namespace platform {
namespace {

// A file descriptor closed on scope exit.
class TFd {
 public:
  // A negative descriptor means nothing is owned, so the result of a failed open can be passed in
  // directly.
  explicit TFd(int fd = -1) : fFd(fd) {}
  ~TFd() {
    if (fFd >= 0) ::close(fFd);
  }
  // A copy would close the same descriptor twice, the second time perhaps one that has since been
  // reused.
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fFd; }
  // Hands the descriptor over; the destructor then closes nothing. ReplaceHiveFile uses it to
  // close by hand and see the result.
  int Release() { return std::exchange(fFd, -1); }

 private:
  int fFd;
};

// An unknown base folder gives an empty string, which RegistryHiveFile passes on and ModifyHive
// turns into an exception.
std::string HiveFolder(TRegRoot root) {
  std::string base = root == HKEY_CURRENT_USER ? XdgConfigHome() : XdgFirstConfigDir();
  return base.empty() ? std::string() : base + "/Pemberlake/registry";
}

// Reads errno, so it has to be called right after the failed system call, before another call can
// change it.
[[noreturn]] void RaiseSystemError(const std::string& what, const std::string& path) {
  throw ERegistryException(what + " \"" + path + "\": " + std::strerror(errno));
}

// Missing is kept apart from the failures because ModifyHive may start an empty hive only when
// there is no file. Doing so after a failed read would replace existing contents with almost
// nothing.
enum class TReadOutcome { Missing, Read, TooLarge, Failed };

// The whole file, when it is a regular file of at most the size cap.
TReadOutcome ReadHiveText(const std::string& path, std::string& text) {
  // O_NONBLOCK: a FIFO put in the hive's place must not hang the program on open.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) return errno == ENOENT ? TReadOutcome::Missing : TReadOutcome::Failed;
  struct stat info{};
  // Checks the descriptor already open rather than the path, so the file examined is the file that
  // is read.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return TReadOutcome::Failed;
  if (info.st_size > kMaxRegistryFileSize) return TReadOutcome::TooLarge;
  text.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    // A signal that interrupts the read is no failure; the loop tries again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TReadOutcome::Failed;
    if (n == 0) break;
    if (int64_t(text.size()) + n > kMaxRegistryFileSize) return TReadOutcome::TooLarge;  // grew meanwhile
    text.append(buffer, size_t(n));
  }
  return TReadOutcome::Read;
}

void WriteAll(int fd, std::string_view text, const std::string& path) {
  // write may accept only part of the text, so the rest is offered again until none is left. A
  // result of 0 counts as an error, which keeps the loop from running forever.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseSystemError("cannot write the registry file", path);
    text.remove_prefix(size_t(n));
  }
}

// Replaces the hive file by the text through a temporary file in the same folder.
void ReplaceHiveFile(const std::string& path, const std::string& text) {
  // Being in the hive's folder puts the temporary file on the same file system, which rename
  // needs. mkostemp replaces the X's within temp, so the later uses of temp name the real file.
  std::string temp = path + ".XXXXXX";
  TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) RaiseSystemError("cannot create a temporary registry file", temp);
  try {
    ::fchmod(fd.Get(), S_IRUSR | S_IWUSR);
    WriteAll(fd.Get(), text, temp);
    // Flushes the data before the rename, so that after a crash the hive's name does not lead to a
    // file whose contents never reached the disk.
    if (::fsync(fd.Get()) != 0) RaiseSystemError("cannot write the registry file", temp);
    // Closed before the rename because close can still report a write error. Release comes first,
    // or the destructor would close the number a second time.
    if (::close(fd.Release()) != 0) RaiseSystemError("cannot write the registry file", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) RaiseSystemError("cannot replace the registry file", path);
  } catch (...) {
    ::unlink(temp.c_str());
    // Until the rename succeeds the old hive is untouched, so a failure costs only the temporary
    // file, and the caller gets the original exception.
    throw;
  }
}

// Holds an exclusive flock on the hive's lock file while it lives.
class THiveLock {
 public:
  explicit THiveLock(const std::string& hivePath) {
    // The lock needs a file of its own: the hive is replaced by rename, and a lock on the old file
    // would not hold back a process that opens the new one. The lock file is left in place
    // afterwards.
    std::string path = hivePath + ".lock";
    fFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fFd < 0) RaiseSystemError("cannot open the registry lock", path);
    // Waits as long as another holder has the lock; only an interruption by a signal is retried.
    while (::flock(fFd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fFd);
        RaiseSystemError("cannot lock the registry", path);
      }
    }
  }
  ~THiveLock() { ::close(fFd); }  // closing releases the lock
  THiveLock(const THiveLock&) = delete;
  THiveLock& operator=(const THiveLock&) = delete;

 private:
  int fFd;
};

// Locks the user's hive, applies change to its current contents and writes it back.
// change answers whether it changed anything; an unchanged hive is not rewritten.
void ModifyHive(TRegRoot root, const std::function<bool(TRegHive&)>& change) {
  if (root != HKEY_CURRENT_USER) throw ERegistryException("the machine registry is read-only");
  std::string folder = HiveFolder(root);
  if (folder.empty()) throw ERegistryException("no folder for the registry: the home folder is unknown");
  std::error_code ec;
  // The error is not looked at here; if the folder is still missing, opening the lock file inside
  // it raises.
  std::filesystem::create_directories(folder, ec);
  std::string path = RegistryHiveFile(root);
  // Taken before the read and held until the function returns, so no other writer using this lock
  // can slip in between reading and replacing.
  THiveLock lock(path);
  std::string text;
  TReadOutcome outcome = ReadHiveText(path, text);
  if (outcome == TReadOutcome::TooLarge) throw ERegistryException("the registry file is too large: " + path);
  if (outcome == TReadOutcome::Failed) RaiseSystemError("cannot read the registry file", path);
  TRegHive hive = outcome == TReadOutcome::Read ? TRegHive::Parse(text) : TRegHive();
  if (change(hive)) ReplaceHiveFile(path, hive.Text());
}

}  // namespace

std::string RegistryHiveFile(TRegRoot root) {
  std::string folder = HiveFolder(root);
  if (folder.empty()) return {};
  return folder + (root == HKEY_CURRENT_USER ? "/user.reg" : "/machine.reg");
}

// Takes no lock: a rename swaps the whole file, so a reader gets either the old contents or the
// new.
TRegHive ReadRegistryHive(TRegRoot root) {
  std::string path = RegistryHiveFile(root);
  std::string text;
  if (path.empty() || ReadHiveText(path, text) != TReadOutcome::Read) return {};
  return TRegHive::Parse(text);
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  // Comes first so that a failed or throwing open leaves the handle closed, not on the previous
  // key.
  CloseKey();
  if (fRoot != HKEY_CURRENT_USER) return false;
  if (canCreate) {
    ModifyHive(fRoot, [&](TRegHive& hive) {
      // Asks FindKey and not KeyExists, so a key that existed only as a parent gets a section of
      // its own. When it already has one, the answer is false and the file is not rewritten.
      bool exists = hive.FindKey(key) != nullptr;
      hive.CreateKey(key);
      return !exists;
    });
  } else if (!ReadRegistryHive(fRoot).KeyExists(key)) {
    return false;
  }
  // Kept as the caller wrote it; the hive's methods normalise and fold it on each use.
  fPath = std::string(key);
  fOpen = fWritable = true;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  CloseKey();
  // Works for both hives. An empty path is never found, so the root itself cannot be opened.
  if (!ReadRegistryHive(fRoot).KeyExists(key)) return false;
  fPath = std::string(key);
  fOpen = true;
  return true;
}

void TRegistry::CloseKey() {
  fPath.clear();
  fOpen = fWritable = false;
}

bool TRegistry::KeyExists(std::string_view key) const { return ReadRegistryHive(fRoot).KeyExists(key); }

// Parses the file again on each call, so changes by other processes show at once. If the key has
// been deleted since it was opened, or is only an implicit parent, the answer is nullopt.
std::optional<TRegValue> TRegistry::GetValue(std::string_view name) const {
  if (!fOpen) return std::nullopt;
  TRegHive hive = ReadRegistryHive(fRoot);
  const TRegKeyData* key = hive.FindKey(fPath);
  const TRegValue* value = key ? TRegHive::FindValue(*key, name) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

bool TRegistry::ValueExists(std::string_view name) const { return GetValue(name).has_value(); }

// In the order of the file; the '@' value appears as an empty string.
std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!fOpen) return names;
  TRegHive hive = ReadRegistryHive(fRoot);
  if (const TRegKeyData* key = hive.FindKey(fPath))
    for (const auto& entry : key->Values) names.push_back(entry.first);
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  if (!fOpen) return {};
  return ReadRegistryHive(fRoot).SubKeyNames(fPath);
}

TRegValue TRegistry::RequireValue(std::string_view name, TRegDataType type) const {
  std::optional<TRegValue> value = GetValue(name);
  if (!value) throw ERegistryException("registry value \"" + std::string(name) + "\" does not exist");
  // No conversion between types: ReadInteger on an rdInt64 value raises even when the number would
  // fit.
  if (value->Type != type) throw ERegistryException("invalid data type for \"" + std::string(name) + "\"");
  return std::move(*value);
}

int32_t TRegistry::ReadInteger(std::string_view name) const { return int32_t(RequireValue(name, rdInteger).Number); }
int64_t TRegistry::ReadInt64(std::string_view name) const { return RequireValue(name, rdInt64).Number; }
std::string TRegistry::ReadString(std::string_view name) const { return RequireValue(name, rdString).Text; }
std::vector<uint8_t> TRegistry::ReadBinaryData(std::string_view name) const {
  return RequireValue(name, rdBinary).Bytes;
}

void TRegistry::RequireWritable() const {
  if (!fOpen || !fWritable) throw ERegistryException("no registry key is open for writing");
}

void TRegistry::WriteValue(std::string_view name, const TRegValue& value) {
  RequireWritable();
  ModifyHive(fRoot, [&](TRegHive& hive) {
    // CreateKey rather than FindKey, so a key deleted since it was opened comes back with the
    // write. The file is replaced even when the value is the same as before.
    TRegHive::SetValue(hive.CreateKey(fPath), name, value);
    return true;
  });
}

void TRegistry::WriteValues(std::span<const std::pair<std::string, TRegValue>> values) {
  RequireWritable();
  ModifyHive(fRoot, [&](TRegHive& hive) {
    TRegKeyData& key = hive.CreateKey(fPath);
    // When a name occurs twice in values, the later entry wins.
    for (const auto& [name, value] : values) TRegHive::SetValue(key, name, value);
    return true;
  });
}

bool TRegistry::DeleteValue(std::string_view name) {
  RequireWritable();
  bool deleted = false;
  ModifyHive(fRoot, [&](TRegHive& hive) {
    TRegKeyData* key = hive.FindKey(fPath);
    // A key that is gone counts as nothing deleted, and the file then stays as it is.
    deleted = key && TRegHive::DeleteValue(*key, name);
    return deleted;
  });
  return deleted;
}

// Needs no open key and takes the path from the root, not from the current key. A handle open on
// the deleted key stays open, and its next WriteValue creates the key again.
bool TRegistry::DeleteKey(std::string_view key) {
  if (fRoot != HKEY_CURRENT_USER) return false;
  bool deleted = false;
  ModifyHive(fRoot, [&](TRegHive& hive) {
    deleted = hive.DeleteKey(key);
    return deleted;
  });
  return deleted;
}

}  // namespace platform
