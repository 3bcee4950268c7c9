// File names, folders, paths and number texts of the product helpers.
#include "foundation/product/ProductUtils.h"

#include "foundation/product/MakerAddresses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "foundation/profiles/PersistedProperty.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/product/ServiceHooks.h"
#include "foundation/system/FolderPaths.h"
#include "foundation/strings/TextUtils.h"
#include "platform/UserFolders.h"
#include "platform/Spawn.h"
#include "platform/SystemInfo.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

// Turns file names, paths, numbers and sizes into the forms the product needs, mostly by plain
// text work. A few helpers ask the system: the writable test creates and removes a real file, the
// numbered name is checked on disk candidate by candidate, and the document lookup runs xdg-mime
// twice, feeding the type it finds into the second query. Integers are read through
// ParseIntegerText, and addresses pass through the translation hook. Apart from a random generator
// for each thread nothing is kept between calls, so the functions need no order.
constexpr std::string_view kTestFileText = "+++TEST+++";
constexpr int kMimeQueryWaitMs = 5000;

// Division truncates towards zero and the remainder takes the numerator's sign, so the first test
// moves positive results up and the second moves negative ones down. An exact half moves only an
// odd quotient: 12750 / 100 gives 127, remainder 50, hence 128, while 7650 / 100 stays 76. The
// denominator must be positive.
int64_t RoundDivHalfEven(int64_t numerator, int64_t denominator) {
  int64_t q = numerator / denominator, r = numerator % denominator;
  if (2 * r > denominator || (2 * r == denominator && (q & 1))) ++q;
  if (-2 * r > denominator || (-2 * r == denominator && (q & 1))) --q;
  return q;
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as taken.
bool PathTaken(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string TestFileName(const std::string& folder) {
  // One generator for each thread, seeded once, needs no lock. The 16 hexadecimal digits and the
  // terminator fill the 17 bytes of suffix exactly.
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return folder + "/WRITETST_" + suffix + ".TMP";
}

// Creates a fresh test file in the folder, writes to it and removes it.
bool CanCreateFileIn(const std::string& folder, int* error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = TestFileName(folder);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name clash is worth another try with a new random name; any other error is the answer
    // for this folder and is handed back at once.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (error) *error = errno;
      return false;
    }
    // Creating a file can succeed where storing data does not, for example on a full disk, and
    // some file systems report that only on close, so both results count. A failure here leaves
    // *error as it was.
    bool written = ::write(fd, kTestFileText.data(), kTestFileText.size()) == ssize_t(kTestFileText.size());
    bool closed = ::close(fd) == 0;
    ::unlink(name.c_str());
    return written && closed;
  }
  return false;
}

std::string FirstLine(const std::string& text) {
  // Without a line break end is npos, and substr then returns the whole text.
  size_t end = text.find_first_of("\r\n");
  return text.substr(0, end);
}

}  // namespace

std::string SanitizeFileName(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '<' || c == '>') continue;
    result += std::string_view("\\/:*?\"|").find(c) != std::string_view::npos ? '_' : c;
  }
  return result;
}

std::string ExtractFileBaseName(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  // Without a dot the whole name stays. "archive.tar.gz" gives "archive.tar", and ".profile" gives
  // an empty base.
  return std::string(name.substr(0, name.rfind('.')));
}

int64_t GetFileSizeByName(const std::string& fileName) {
  struct stat info{};
  return ::stat(fileName.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

std::string GetExeFolder() { return platform::ProgramFolder(); }

std::string NextFreeNumberedFileName(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(fileName.substr(0, slash + 1));
  std::string name(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  std::string base = ExtractFileBaseName(name);
  // The base is a prefix of the name, so the rest is the extension with its dot, or nothing.
  std::string extension = name.substr(base.size());
  std::string stem;
  int64_t counter = 0;
  size_t open = base.rfind('('), close = base.rfind(')');
  // At least one character must stand between the parentheses, so "photo ()" is treated as a name
  // without a number.
  if (open != std::string::npos && close != std::string::npos && close > open + 1) {
    int32_t number = -1;
    if (!TryParseInteger(std::string_view(base).substr(open + 1, close - open - 1), number)) number = -1;
    if (number >= 0) {
      // The stem keeps whatever stood before the parenthesis, so "photo (2)" leads to "photo (3)"
      // with its blank and "photo(5)" to "photo(6)" without one.
      stem = base.substr(0, open);
      // The sum is made in 64 bits because 2147483647 is a valid number here and adding 1 would
      // overflow 32 bits.
      counter = int64_t(number) + 1;
    }
  }
  // The stem is empty when no number was found, and also when the name begins with the
  // parenthesis: "(3).jpg" becomes "(3) (4).jpg".
  if (stem.empty()) stem = base + " ";
  // The original counts as the first, so numbering starts at 2; "photo (0).jpg" also goes on with
  // "photo (2).jpg".
  if (counter < 2) counter = 2;
  std::string candidate;
  do {
    candidate = stem + "(" + std::to_string(counter++) + ")" + extension;
  } while (PathTaken(folder + candidate));
  return folder + candidate;
}

bool ExplorerShowsHiddenFiles() {
  try {
    return ReadRegInteger(HKEY_CURRENT_USER, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                          "Hidden", false, 0) == 1;
  } catch (const ERegistryException&) {
    return false;
  }
}

std::string GetAppDataFolder() { return GetShellFolderPath(CSIDL_APPDATA); }
std::string GetMyDocumentsFolder() { return GetShellFolderPath(CSIDL_PERSONAL); }

bool IsFolderWritable(std::string_view folder, int* error) {
  if (error) *error = 0;
  std::error_code ec;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  if (dir.has_relative_path() && !dir.has_filename()) dir = dir.parent_path();  // no trailing "/"
  // Climbs to the nearest existing folder: for "/home/x/new/sub" with only "/home/x" present, the
  // test runs in "/home/x". The root is its own parent and a relative path runs out as empty;
  // either ends the climb with false.
  while (!fs::is_directory(dir, ec)) {
    fs::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) return false;
    dir = parent;
  }
  return CanCreateFileIn(dir.string(), error);
}

std::string ExpandPathRelativeTo(std::string_view path, std::string_view baseFolder) {
  if (path.empty()) return {};
  fs::path p{std::string(path)};
  if (p.is_absolute()) return p.lexically_normal().string();
  fs::path base{std::string(baseFolder)};
  if (!base.is_absolute()) {
    std::error_code ec;
    // A relative base is itself taken from the current folder, so the result can be absolute
    // either way.
    base = fs::current_path(ec) / base;
  }
  // Normalising works on the text alone, so the path need not exist and links are not resolved:
  // "../b" against "/data/a" gives "/data/b".
  return (base / p).lexically_normal().string();
}

std::string ExpandEnvVars(std::string_view text) {
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    // When no "%" opens a reference, close becomes npos too, so the one test below covers a
    // missing opening and a missing closing sign.
    size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    result.append(text.substr(pos, open - pos));
    std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    // The fallback copies the reference with both its signs, which also leaves "%%" as it stands.
    // An inserted value is not searched for further references.
    result.append(value ? std::string_view(value) : text.substr(open, close - open + 1));
    pos = close + 1;
  }
  return result;
}

std::string GetTempFolder() { return platform::TempFolder(); }

std::string CombinePath(std::string_view folder, std::string_view fileName) {
  if (fileName.empty()) return std::string(folder);
  fs::path file{std::string(fileName)};
  if (folder.empty() || file.is_absolute()) return file.lexically_normal().string();
  return (fs::path(std::string(folder)) / file).lexically_normal().string();
}

std::string FindExecutableFor(const std::string& document, std::string_view /*workFolder*/) {
  std::error_code ec;
  if (document.empty() || !fs::exists(document, ec)) return {};
  // An absolute path starts with "/", so a document named "-x" cannot be taken for an option of
  // xdg-mime.
  std::string path = fs::absolute(document, ec).string();
  platform::TSpawnResult type = platform::RunProgram({"xdg-mime", "query", "filetype", path}, kMimeQueryWaitMs, true);
  std::string mime = FirstLine(type.Output);
  // The second query needs a type, so an empty first line ends the lookup even when the exit code
  // is 0.
  if (!type.Exited || type.ExitCode != 0 || mime.empty()) return {};
  platform::TSpawnResult app = platform::RunProgram({"xdg-mime", "query", "default", mime}, kMimeQueryWaitMs, true);
  if (!app.Exited || app.ExitCode != 0) return {};
  return FirstLine(app.Output);
}

std::string TranslatedAddress(const std::string& address) {
  return address.empty() ? std::string() : TranslateViaHook(address);
}

std::string GetHomepageUrl() { return TranslatedAddress(HomepageUrl()); }

// The product is made in 64 bits, because a large percent times 255 would overflow 32 bits.
int32_t PercentToByte(int32_t percent) { return int32_t(RoundDivHalfEven(int64_t(percent) * 255, 100)); }

int32_t ByteToPercent(int32_t value) {
  // 128 gives 12800 / 255 = 50, remainder 50, which rounds to 50; PercentToByte(50) is 128, so
  // this pair converts back unchanged.
  return int32_t(RoundDivHalfEven(int64_t(std::clamp(value, 0, 255)) * 100, 255));
}

bool TryParseInteger(std::string_view text, int32_t& value) {
  // The one integer form of every store, without the blanks a stored value may carry.
  if (text.empty() || uint8_t(text.front()) <= ' ' || uint8_t(text.back()) <= ' ') return false;
  // No limits are passed, so the defaults declared with ParseIntegerText apply; the cast below
  // keeps the number only if they lie within 32 bits.
  const std::optional<int64_t> number = ParseIntegerText(text);
  if (!number) return false;
  // Written on success only: after false the caller's value is what it was before.
  value = int32_t(*number);
  return true;
}

bool IsIntegerText(std::string_view text) {
  int32_t value = 0;
  return TryParseInteger(text, value);
}

std::string FormatKBSize(int64_t count) {
  const std::string unit = ByteSizeUnits()[1];
  const double kilobytes = double(count) / 1024;
  // The choice looks at the byte count before the division, so 1023 still gets one decimal and
  // 1024 gets none.
  return SafeFormat(count < 1024 ? "%.1n %s" : "%.0n %s", kilobytes, unit);
}

}  // namespace foundation
