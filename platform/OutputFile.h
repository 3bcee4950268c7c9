// Writing one output file without ever leaving a half-written file under its name: the
// bytes go to a fresh temporary file beside the target (created exclusively), are synced,
// and the finished file is renamed into place (replacing, or only where no file is).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform {

// A failed file operation: the system's error code and what was being done.
class EOutputFileError : public std::system_error {
 public:
  EOutputFileError(int code, const std::string& what) : std::system_error(code, std::generic_category(), what) {}
};

// Holds the lock that marks one of our temporary files as in use, so that no later run takes
// it for a leftover; released on destruction.
class TTempLock {
 public:
  TTempLock() = default;
  // Takes over a descriptor of the file, which must hold the file's lock.
  explicit TTempLock(int Fd) : fFd(Fd) {}
  ~TTempLock() { Unlock(); }
  TTempLock(TTempLock&& Other) noexcept : fFd(std::exchange(Other.fFd, -1)) {}
  TTempLock& operator=(TTempLock&& Other) noexcept;
  TTempLock(const TTempLock&) = delete;
  TTempLock& operator=(const TTempLock&) = delete;
  void Unlock();

 private:
  int fFd = -1;
};

class TOutputFile {
 public:
  // Creates the temporary file in the target's folder (which must exist), readable and
  // writable by its owner alone until Commit gives it its mode. Raises EOutputFileError.
  explicit TOutputFile(std::string Target);
  // Removes the temporary file unless it was committed.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& Target() const { return fTarget; }
  const std::string& TempPath() const { return fTemp; }

  // Writes every byte (short writes and interruptions continued). Raises EOutputFileError.
  void Write(std::span<const uint8_t> Bytes);
  // Flushes the data to the disk and closes the file. Raises EOutputFileError. Programs
  // may change the closed file at TempPath() before Commit.
  void Close();
  // The modification time of the closed file (its access time stays). Raises.
  void SetModificationTime(std::filesystem::file_time_type Time);
  // Gives the file the permission bits of the file at Path (nothing when there is none),
  // never wider than NarrowModeTo allowed. Raises EOutputFileError.
  void CopyModeFrom(const std::string& Path);
  // Narrows the read and write bits the file gets at Commit to those of the file at Path, so
  // that an output made from a private file is private too, also when it replaces a file
  // (nothing when there is no such file).
  void NarrowModeTo(const std::string& Path);
  // The same with the read and write bits given (of several sources: what all of them allow).
  void NarrowModeToBits(unsigned Bits);
  // Puts the closed file under the target name. Replace: an existing file of that name is
  // replaced in one step and its permission bits are kept. Otherwise an existing file of that
  // name is never touched and the commit raises with EEXIST. A file whose mode was not given
  // (by CopyModeFrom or the replaced file) gets a new file's (0666 less the process's file
  // creation mask), never wider than NarrowModeTo allows. Raises EOutputFileError.
  void Commit(bool Replace);
  // Another name in the same folder for Commit to put the file under (a free name when its
  // own was taken meanwhile). Raises EOutputFileError for a name in another folder.
  void Retarget(std::string Target);

 private:
  std::string fTarget, fTemp;
  int fFd = -1;
  TTempLock fLock;  // held from creation until the file is committed or removed
  bool fCommitted = false;
  unsigned fReadWriteBits = 0666;  // the widest read and write bits the file may get (NarrowModeTo)
  bool fModeGiven = false;         // CopyModeFrom gave the file its mode
};

// Puts the finished file From under the name To (in the same folder) in one step. Replace: a
// file of that name is replaced. Otherwise a file of that name is never touched and the call
// raises with EEXIST. Raises EOutputFileError; From is then still there.
void RenameIntoPlace(const std::string& From, const std::string& To, bool Replace);

// The read and write bits a new file gets: 0666 less the process's file creation mask (0600
// when the mask cannot be read).
unsigned NewFileReadWriteBits();

// Gives the file at Path, made private, the read and write bits of a new file, none beyond
// ReadWriteBits; its other bits stay. False (errno set) when the file is missing or stays
// more open than that; a file system that refuses to make it wider leaves it as it is.
bool SetNewFileMode(const std::string& Path, unsigned ReadWriteBits);

// The read and write bits (0666 at most) of the file at Path; 0666 when there is none.
unsigned ReadWriteBitsOf(const std::string& Path);

// Writes every byte to the descriptor, short writes and interruptions continued; false (errno
// set) on failure.
bool WriteFully(int Fd, std::span<const uint8_t> Bytes);

// Writes bytes into a new file that must not exist yet (O_EXCL), readable and writable by its
// owner alone (a working copy), synced; a file left half-written by a failure is removed.
// Raises EOutputFileError.
void WriteNewFile(const std::string& Path, std::span<const uint8_t> Bytes);

// The longest name a folder entry may have, in bytes.
inline constexpr size_t kMaxNameBytes = 255;

// A file name of at most Limit bytes: Name itself when it fits; otherwise its stem cut at a
// character boundary, "~" and eight hex digits of a hash of the whole name, then its
// extension, so that long names that begin alike stay apart.
std::string FitNameLength(std::string_view Name, size_t Limit = kMaxNameBytes);

// Copies the file at Source into a new file at Target that must not exist yet (never
// replacing one), through a temporary file beside Target that is synced and renamed, with
// Source's permission bits and modification time. Raises EOutputFileError.
void CopyToNewFile(const std::string& Source, const std::string& Target);

// Renames From to To where no file holds To. Across mounts (EXDEV, also between two mounts
// of one file system) the file is copied, synced and renamed into place, and only then is
// From removed; a symbolic link is made again with the same target. Raises EOutputFileError;
// From is then still there.
void MoveToNewName(const std::string& From, const std::string& To);

// An empty hidden file beside a target, created exclusively; the caller owns the file and
// keeps Lock while the file is in use.
struct TReservedTempFile {
  std::string Path;
  TTempLock Lock;
};
// Raises EOutputFileError.
TReservedTempFile ReserveTempFile(const std::string& Target);

// A private folder named Beside + "." + six letters or digits (a companion of our temporary
// file Beside), made afresh, opened without following a symbolic link and marked as ours;
// Folder takes its path. The descriptor (the caller closes it). Raises EOutputFileError.
int MakeTempFolder(const std::string& Beside, std::string& Folder);

// The folder Folder (made when missing; its parent must exist), opened without following a
// symbolic link at its own name. A symbolic link there, anything but a folder, or a folder of
// another user is refused: EOutputFileError with a message saying so, nothing written there.
// The descriptor (the caller closes it).
int OpenOwnFolder(const std::string& Folder);

// Writes bytes into a new file Name inside the folder open at FolderFd (O_EXCL, its owner's
// alone, synced); a file left half-written by a failure is removed. Path names the file in
// messages. Raises EOutputFileError.
void WriteNewFileAt(int FolderFd, const std::string& Name, const std::string& Path, std::span<const uint8_t> Bytes);

// Removes what runs that ended early left of our temporary files in Folder (not below it):
// hidden files named "." + up to 100 bytes of a name + "." + 10 hex digits + ".tmp" and,
// beside such a name with "." and six letters or digits added, the archive's spool folders
// (holding numbered files only) and the archive library's files. Only entries this program
// marked as its own (an extended attribute holding the entry's name; the library's files sit
// beside a marked file), owned by this user, last changed before Before, and not locked by a
// process still using them (nor beside a name that is) are removed; nothing else is ever
// touched, whatever its name. The number removed.
int RemoveLeftoverTempFiles(const std::string& Folder, std::chrono::system_clock::time_point Before);

// Tests only: Hook is called with the path of every temporary file and folder right after it
// was made (on the thread that made it); an empty function switches it off.
void SetTempFileHookForTests(std::function<void(const std::string& Path)> Hook);

// Tests only: every write of output files fails with ENOSPC once this many bytes were
// written in total since the call (a full disk); a negative count switches it off.
void SetOutputWriteLimitForTests(int64_t Bytes);

}  // namespace platform
