// The ZIP archive of a run (libzip): written under a temporary name beside its
// destination and given its name only when it was closed whole, so a file of that name
// survives a failed or abandoned run. Entries wait in a private folder beside it
// until then, so a large run does not hold its outputs in memory.
#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/OutputFile.h"

struct zip;

namespace engine {

class TRunArchive {
 public:
  // Creates the archive's temporary file in the destination's folder (which must exist).
  // Raises std::runtime_error with the reason.
  explicit TRunArchive(std::string Destination);
  // An archive that was not closed is discarded with its temporary file.
  ~TRunArchive();
  TRunArchive(const TRunArchive&) = delete;
  TRunArchive& operator=(const TRunArchive&) = delete;

  const std::string& Destination() const { return fDestination; }
  const std::string& TempPath() const { return fTemp; }
  int32_t EntryCount() const { return int32_t(fNames.size()); }

  // Adds a copy of the bytes (kept in a file until the archive is written) as an entry with
  // the name (flagged UTF-8 when it is; other bytes are stored as they are), the date and
  // the archive attribute. The name is made safe (SafeEntryName: "/" only, never absolute, no "..");
  // a name the archive already holds gets " (2)", " (3)", ... before its extension.
  // ReadWriteBits are those of the entry's source: the entry is readable and writable by no
  // one more (0644 at most), and neither is the archive, whose bits are what all its
  // sources allow. Returns the name used. Raises std::runtime_error.
  std::string Add(std::string_view Name, std::span<const uint8_t> Bytes, std::time_t Date,
                  unsigned ReadWriteBits = 0666);

  // Writes the archive whole into its temporary file. Raises std::runtime_error; the
  // temporary file is then gone.
  void Close();
  // Puts the closed archive under Path (the destination or another name in its folder) where
  // no file holds that name; a file there is never touched. Raises EOutputFileError (EEXIST
  // when the name is taken); the archive then stays at its temporary name.
  void Commit(const std::string& Path);

 private:
  std::string UniqueName(const std::string& name) const;

  std::string Spool(std::span<const uint8_t> bytes);
  // "Cannot write "<destination>": <the system's message>", kept when it is the first failure.
  std::string Failed(int Code);
  void RemoveSpool();

  std::string fDestination, fTemp;
  platform::TTempLock fTempLock;  // marks fTemp and its spool as in use until the archive is written
  std::string fSpoolFolder;  // the entries' bytes until the archive is written
  int fSpoolFd = -1;         // that folder, held open
  int64_t fSpooled = 0;
  zip* fZip = nullptr;
  std::set<std::string> fNames;
  unsigned fReadWriteBits = 0666;  // what every entry's source allows
  std::string fFirstFailure;  // why an entry could not be kept, for an archive left without entries
};

}  // namespace engine
