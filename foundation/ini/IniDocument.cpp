// The in-memory INI document and the atomic file replacement.
#include "foundation/ini/IniDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace foundation {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

bool TIniDocument::Same(std::string_view a, std::string_view b) const {
  if (fCaseSensitive) return a == b;
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void TIniDocument::Parse(std::string_view text) {
  fSections.clear();
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  Section* current = nullptr;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      fSections.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
      current = &fSections.back();
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    current->Entries.push_back({std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1)))});
  }
}

std::string TIniDocument::Text() const {
  std::string out(kBom);
  for (const auto& section : fSections) {
    out += "[" + section.Name + "]\r\n";
    for (const auto& entry : section.Entries) out += entry.Key + "=" + entry.Value + "\r\n";
    out += "\r\n";
  }
  return out;
}

bool TIniDocument::LoadFromFile(const std::string& path) {
  std::string text;
  switch (ReadFileCapped(path, kMaxFileSize, text)) {
    case TFileRead::Missing: fSections.clear(); return true;
    case TFileRead::Read: Parse(text); return true;
    default: return false;
  }
}

bool TIniDocument::SaveToFile(const std::string& path) const { return ReplaceFileAtomically(path, Text()); }

const TIniDocument::Section* TIniDocument::Find(std::string_view section) const {
  for (const auto& s : fSections)
    if (Same(s.Name, section)) return &s;
  return nullptr;
}

TIniDocument::Section* TIniDocument::FindMutable(std::string_view section) {
  return const_cast<Section*>(Find(section));
}

bool TIniDocument::ValueExists(std::string_view section, std::string_view key) const {
  return ReadString(section, key).has_value();
}

std::optional<std::string> TIniDocument::ReadString(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (!s) return std::nullopt;
  for (const auto& entry : s->Entries)
    if (Same(entry.Key, key)) return entry.Value;
  return std::nullopt;
}

void TIniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = FindMutable(section);
  if (!s) {
    fSections.push_back({std::string(section), {}});
    s = &fSections.back();
  }
  for (auto& entry : s->Entries)
    if (Same(entry.Key, key)) {
      entry.Value = std::string(value);
      return;
    }
  s->Entries.push_back({std::string(key), std::string(value)});
}

void TIniDocument::EraseSection(std::string_view section) {
  std::erase_if(fSections, [&](const Section& s) { return section.empty() || Same(s.Name, section); });
}

TFileRead ReadFileCapped(const std::string& path, int64_t maxSize, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: a FIFO in the file's place must not hang the reader on open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? TFileRead::Missing : TFileRead::Failed;
  struct stat info{};
  TFileRead result = TFileRead::Read;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result = TFileRead::Failed;
  } else if (info.st_size > maxSize) {
    result = TFileRead::TooLarge;
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = TFileRead::Failed;  // a read that broke off is not a short file
        break;
      }
      if (n == 0) break;
      if (int64_t(bytes.size()) + n > maxSize) {  // grew while being read
        result = TFileRead::TooLarge;
        break;
      }
      bytes.append(buffer, size_t(n));
    }
  }
  ::close(fd);
  if (result != TFileRead::Read) bytes.clear();
  return result;
}

namespace {

void (*gSyncedHook)() = nullptr;

void Synced() {
  if (gSyncedHook) gSyncedHook();
}

// A temporary name beside path, drawn until one is free, for the file open at fd that has
// none; empty when no name could be given.
std::string NameTempFile(int fd, const std::string& path) {
  std::random_device rd;
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {  // another writer's temporary name: draw again
    std::string temp = path + ".tmp" + std::to_string(rd() % 1000000);
    if (::linkat(AT_FDCWD, held.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return temp;
    if (errno != EEXIST) return {};
  }
  return {};
}

// The bytes in a new file without a name in the folder, synced, then named beside path: a
// process that ends meanwhile leaves nothing. Empty when the file system has no such files
// (or the file could not be written).
std::string WriteUnnamed(const std::string& folder, const std::string& path, std::string_view bytes, unsigned mode,
                         bool& supported) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(mode));
  supported = fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL);
  if (fd < 0) return {};
  std::string temp;
  if (WriteAll(fd, bytes) && ::fsync(fd) == 0) {
    Synced();
    temp = NameTempFile(fd, path);
    // Without /proc the file cannot be named: the named way is left.
    supported = !temp.empty();
  }
  ::close(fd);
  return temp;
}

// The same through a named temporary file, where the file system has no unnamed ones.
std::string WriteNamed(const std::string& path, std::string_view bytes, unsigned mode) {
  std::random_device rd;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {  // another writer's temporary name: draw again
    temp = path + ".tmp" + std::to_string(rd() % 1000000);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0 && errno != EEXIST) return {};
  }
  if (fd < 0) return {};
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (ok) Synced();
  ok = ::close(fd) == 0 && ok;
  if (ok) return temp;
  ::unlink(temp.c_str());
  return {};
}

}  // namespace

void SetReplaceFileSyncedHookForTests(void (*hook)()) { gSyncedHook = hook; }

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  bool supported = true;
  std::string temp = WriteUnnamed(folder, path, bytes, mode, supported);
  if (temp.empty() && !supported) temp = WriteNamed(path, bytes, mode);
  if (temp.empty()) return false;
  if (::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace foundation
