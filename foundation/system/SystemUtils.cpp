// Thread count, scaling, power, OpenSSL's MD5 and SHA-256, zlib's CRC-32 and the decoder list.
#include "foundation/system/SystemUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <span>
#include <vector>

#include "foundation/system/OsVersion.h"
#include "foundation/product/ProductModule.h"
#include "foundation/strings/SafeFormat.h"
#include "platform/Power.h"
#include "platform/SystemInfo.h"

namespace foundation {
namespace {

// Supplies thread counts, pixel scaling, power actions, checksums and a list of image extensions.
// File checksums share one block reader that feeds either an OpenSSL digest or zlib's running CRC,
// so a large file is never held in memory whole. The power flags start as false and are filled by
// LoadPowerCapabilities, which must run before SuspendSystem can do anything. The block sizes
// affect only the reading, not the checksums.
constexpr size_t kCrcBlock = 65521;
constexpr size_t kDigestBlock = 65536;

std::atomic<bool> gSuspendAllowed{false};
std::atomic<bool> gHibernateAllowed{false};

struct TDigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using TDigest = std::unique_ptr<EVP_MD_CTX, TDigestDeleter>;

// Returns null when either the allocation or the initialisation fails, so callers need a single
// test. The smart pointer frees the context on every return path.
TDigest NewDigest(const EVP_MD* kind) {
  TDigest ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), kind, nullptr) != 1) ctx.reset();
  return ctx;
}

TDigest NewMd5() { return NewDigest(EVP_md5()); }

// Finalises the context, so it can be called once per digest. Each byte becomes two digits, high
// half first: 0xAF gives "AF".
std::string FinishHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Reads the regular file open at fd from its current position to its end in blocks of the
// given size, handing each to consume; the descriptor stays open.
template <class TConsume>
bool ReadDescriptorInBlocks(int fd, size_t blockSize, TConsume consume) {
  struct stat info{};
  // Tests the open descriptor rather than a path, so the file checked is the file read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::vector<unsigned char> block(blockSize);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    // A read interrupted by a signal is repeated instead of being reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the end of the file and success; a negative count is a read error. Short
    // reads are fine, since consume gets the actual count.
    if (n <= 0) return n == 0;
    if (!consume(block.data(), size_t(n))) return false;
  }
}

// Reads the whole file in blocks of the given size, handing each to consume.
template <class TConsume>
bool ReadFileInBlocks(const std::string& fileName, size_t blockSize, TConsume consume) {
  // O_NONBLOCK and the regular-file test: a FIFO or device never hangs the reader.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = ReadDescriptorInBlocks(fd, blockSize, consume);
  ::close(fd);
  return ok;
}

// Compares only the first five characters, so "IMAGE/png" matches. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF.
bool StartsWithImage(std::string_view mime) {
  if (mime.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (char(std::tolower(static_cast<unsigned char>(mime[i]))) != "image"[i]) return false;
  return true;
}

}  // namespace

int GetThreadCount(bool automatic) { return ThreadCountFor(platform::LogicalProcessorCount(), automatic); }

// 12 processors give 8 threads when automatic and 12 otherwise; a count of 0 gives 1.
int ThreadCountFor(int processors, bool automatic) { return std::clamp(processors, 1, automatic ? 8 : 60); }

int32_t ScaleForDpiAt(int32_t size, int pixelsPerInch) {
  if (size <= 0 || pixelsPerInch <= 0) return size;
  // The product is formed in 64 bits because two large 32-bit factors would overflow.
  const int64_t product = int64_t(size) * pixelsPerInch;
  // Adding half the divisor rounds to nearest: 15 at 144 is 2160, plus 48 is 2208, and dividing by
  // 96 gives 23 for the exact 22.5.
  const int64_t scaled = (product + 48) / 96;  // both positive: halves round up
  if (scaled > INT32_MAX) return size;
  return int32_t(scaled);
}

void LoadPowerCapabilities() {
  platform::IPowerActions& power = platform::PowerActions();
  gSuspendAllowed = power.SuspendAllowed();
  gHibernateAllowed = power.HibernateAllowed();
}

void SuspendSystem(bool hibernate) {
  if (!IsWinNT) return;
  // Each action is gated by its own flag, so a system may allow suspending but not hibernating.
  if (hibernate ? !gHibernateAllowed : !gSuspendAllowed) return;
  platform::PowerActions().Suspend(hibernate);
}

bool ShutdownSystem(int timeoutSeconds, bool force, bool reboot) {
  if (!IsWinNT) return false;
  return platform::PowerActions().Shutdown(timeoutSeconds, force, reboot);
}

// An empty text still has a digest of 32 digits, so an empty result means failure.
std::string MD5HexOfText(std::string_view text) {
  TDigest ctx = NewMd5();
  if (!ctx || EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1) return {};
  return FinishHex(ctx.get());
}

std::string MD5HexOfFile(const std::string& fileName) {
  TDigest ctx = NewMd5();
  if (!ctx) return {};
  bool read = ReadFileInBlocks(fileName, kDigestBlock, [&](const unsigned char* data, size_t size) {
    return EVP_DigestUpdate(ctx.get(), data, size) == 1;
  });
  // A read that fails midway discards the partial digest rather than returning a checksum of half
  // the file.
  return read ? FinishHex(ctx.get()) : std::string();
}

std::string SHA256HexOfBytes(std::span<const uint8_t> bytes) {
  TDigest ctx = NewDigest(EVP_sha256());
  if (!ctx || EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return {};
  return FinishHex(ctx.get());
}

std::string SHA256HexOfFileAt(int folderFd, const std::string& name) {
  TDigest ctx = NewDigest(EVP_sha256());
  if (!ctx) return {};
  // Opens relative to folderFd and refuses a link at name, which ReadFileInBlocks does not do;
  // hence only the descriptor reader is shared.
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {};
  const bool read = ReadDescriptorInBlocks(fd, kDigestBlock, [&](const unsigned char* data, size_t size) {
    return EVP_DigestUpdate(ctx.get(), data, size) == 1;
  });
  ::close(fd);
  return read ? FinishHex(ctx.get()) : std::string();
}

bool FileCRC32(const std::string& fileName, uint32_t& checksum) {
  // Called with a null buffer, crc32 returns its starting value; each block then continues from
  // the previous result. An empty file therefore succeeds with 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  bool read = ReadFileInBlocks(fileName, kCrcBlock, [&](const unsigned char* data, size_t size) {
    crc = crc32(crc, data, uInt(size));
    return true;
  });
  // The caller's checksum is written only after a complete read.
  if (read) checksum = uint32_t(crc);
  return read;
}

std::string DecoderExtensionsOf(const std::vector<platform::TPixbufFormat>& formats) {
  std::string result;
  for (const platform::TPixbufFormat& format : formats) {
    if (!StartsWithImage(format.MimeTypes)) continue;
    std::string_view extensions = format.Extensions;
    size_t begin = extensions.find_first_not_of(" \t");
    // A format with blank extensions is skipped, so the joined list gets no empty entry.
    if (begin == std::string_view::npos) continue;
    // Trims only the outer blanks; commas inside one format's list stay, so ".jpg,.jpeg" is added
    // as a unit.
    extensions = extensions.substr(begin, extensions.find_last_not_of(" \t") - begin + 1);
    if (!result.empty()) result += ',';
    result += extensions;
  }
  return result;
}

// HD Photo's decoder is built in (the JPEG XR library), not one of the system's loaders.
constexpr const char* kHDPhotoExtensions = ".wdp,.hdp,.jxr";

std::string GetWicDecoderExtensions() {
  const std::string system = DecoderExtensionsOf(platform::PixbufDecoderFormats());
  // Without system decoders the built-in list stands alone, with no leading comma.
  return system.empty() ? kHDPhotoExtensions : system + "," + kHDPhotoExtensions;
}

std::string GetWindowsKernelVersionText() {
  int major = 0, minor = 0, build = 0;
  // Release "6.1.0-18-amd64" gives "6.1 (Build 0)". If the release cannot be parsed,
  // KernelVersionText keeps and returns its earlier value.
  if (GetKernelFileVersion(major, minor, build))
    KernelVersionText = SafeFormat("%d.%d (Build %d)", major, minor, build);
  return KernelVersionText;
}

}  // namespace foundation
