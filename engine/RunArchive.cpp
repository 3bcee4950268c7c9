// The run's archive over libzip: entries from copied buffers, Unix and DOS attributes,
// written at close into the temporary file, which then takes a name where no file is.
#include "engine/RunArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "engine/OutputFile.h"
#include "engine/PathParts.h"
#include "imageio/metadata/TextEncoding.h"

namespace engine {

namespace {

// A regular file (Unix attributes) with the DOS archive attribute; its permission bits are
// 0644 at most.
constexpr zip_uint32_t kEntryType = 0100000u;
constexpr zip_uint32_t kEntryMostBits = 0644u;
constexpr zip_uint32_t kDosArchive = 0x20u;

std::string ZipError(zip* archive) { return archive ? zip_strerror(archive) : "no archive"; }

// "dir/a (n).jpg" for "dir/a.jpg".
std::string NumberedName(const std::string& name, int number) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  const size_t cut = dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1
                         ? name.size()
                         : dot;
  return name.substr(0, cut) + " (" + std::to_string(number) + ")" + name.substr(cut);
}

}  // namespace

TRunArchive::TRunArchive(std::string Destination) : fDestination(std::move(Destination)) {
  try {
    platform::TReservedTempFile reserved = ReserveTempFile(fDestination);
    fTemp = std::move(reserved.Path);
    fTempLock = std::move(reserved.Lock);
  } catch (const EOutputFileError& e) {
    throw std::runtime_error(e.what());
  }
  int error = 0;
  fZip = zip_open(fTemp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!fZip) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    const std::string text = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    ::unlink(fTemp.c_str());
    throw std::runtime_error(text);
  }
}

TRunArchive::~TRunArchive() {
  if (fZip) zip_discard(fZip);
  if (!fTemp.empty()) ::unlink(fTemp.c_str());
  RemoveSpool();
}

void TRunArchive::RemoveSpool() {
  if (fSpoolFd >= 0) ::close(std::exchange(fSpoolFd, -1));
  if (fSpoolFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(fSpoolFolder, ec);
  fSpoolFolder.clear();
}

std::string TRunArchive::Spool(std::span<const uint8_t> bytes) {
  const std::string name = std::to_string(fSpooled);
  try {
    if (fSpoolFolder.empty()) fSpoolFd = platform::MakeTempFolder(fTemp, fSpoolFolder);
    platform::WriteNewFileAt(fSpoolFd, name, fSpoolFolder + "/" + name, bytes);
  } catch (const EOutputFileError& e) {
    // The entries' folder is the archive's own business: the message names the archive.
    throw std::runtime_error(Failed(e.code().value()));
  }
  ++fSpooled;
  // The archive library reads the entries back through the folder that was made, never
  // through a name that could since lead elsewhere.
  const std::string held = "/proc/self/fd/" + std::to_string(fSpoolFd);
  struct stat info{};
  return (::stat(held.c_str(), &info) == 0 ? held : fSpoolFolder) + "/" + name;
}

std::string TRunArchive::UniqueName(const std::string& name) const {
  if (!fNames.contains(name)) return name;
  for (int number = 2;; ++number) {
    std::string candidate = NumberedName(name, number);
    if (!fNames.contains(candidate)) return candidate;
  }
}

std::string TRunArchive::Failed(int Code) {
  std::string text = "Cannot write \"" + fDestination + "\": " + std::strerror(Code);
  if (fFirstFailure.empty()) fFirstFailure = text;
  return text;
}

std::string TRunArchive::Add(std::string_view Name, std::span<const uint8_t> Bytes, std::time_t Date,
                             unsigned ReadWriteBits) {
  if (!fZip) throw std::runtime_error("the archive is closed");
  std::string name = SafeEntryName(Name);
  if (name.empty()) throw std::runtime_error("empty entry name");
  name = UniqueName(name);
  const std::string spooled = Spool(Bytes);
  zip_source_t* source = zip_source_file(fZip, spooled.c_str(), 0, zip_int64_t(Bytes.size()));
  if (!source) throw std::runtime_error(ZipError(fZip));
  // A name that is not UTF-8 (a file system's bytes) goes in as those bytes, without the
  // archive's UTF-8 flag.
  const zip_flags_t encoding = imageio::IsValidUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
  const zip_int64_t index = zip_file_add(fZip, name.c_str(), source, encoding);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error(ZipError(fZip));
  }
  fNames.insert(name);
  fReadWriteBits &= ReadWriteBits & 0666;
  const zip_uint32_t attributes = ((kEntryType | (kEntryMostBits & ReadWriteBits)) << 16) | kDosArchive;
  if (zip_file_set_mtime(fZip, zip_uint64_t(index), Date, 0) != 0 ||
      zip_file_set_external_attributes(fZip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, attributes) != 0)
    throw std::runtime_error(ZipError(fZip));
  return name;
}

void TRunArchive::Close() {
  if (!fZip) throw std::runtime_error("the archive is closed");
  zip* archive = fZip;
  fZip = nullptr;
  // The archive library writes a file of its own beside the temporary file, with that file's
  // permission bits, the owner's alone, and puts it in its place.
  if (zip_close(archive) != 0) {
    const std::string reason = ZipError(archive);
    zip_discard(archive);
    RemoveSpool();
    throw std::runtime_error(reason);
  }
  RemoveSpool();
  // libzip leaves no file for an archive without entries: then what kept them out is the
  // archive's failure (a full disk), not the missing file.
  struct stat info{};
  if (::stat(fTemp.c_str(), &info) != 0) {
    const int code = errno;
    throw std::runtime_error(!fFirstFailure.empty() ? fFirstFailure : Failed(code));
  }
  // Written whole, it is for whom every source is.
  if (!platform::SetNewFileMode(fTemp, fReadWriteBits)) throw std::runtime_error(Failed(errno));
}

void TRunArchive::Commit(const std::string& Path) {
  if (fZip || fTemp.empty()) throw std::runtime_error("the archive is not written");
  platform::RenameIntoPlace(fTemp, Path, false);
  fTemp.clear();
  fTempLock.Unlock();
}

}  // namespace engine
