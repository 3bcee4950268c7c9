// Writing one output file without ever leaving a half-written file under its name: the
// bytes go to a fresh temporary file beside the target (created exclusively), are synced,
// and the finished file is renamed into place (replacing, or only where no file is).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace platform {

// A failed file operation: the system's error code and what was being done.
class EOutputFileError : public std::system_error {
 public:
  EOutputFileError(int code, const std::string& what) : std::system_error(code, std::generic_category(), what) {}
};

class TOutputFile {
 public:
  // Creates the temporary file in the target's folder (which must exist). Raises
  // EOutputFileError.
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
  // Gives the file the permission bits of the file at Path (nothing when there is none).
  // Raises EOutputFileError.
  void CopyModeFrom(const std::string& Path);
  // Puts the closed file under the target name. Replace: an existing file of that name is
  // replaced in one step and its permission bits are kept. Otherwise an existing file of that name is never touched and
  // the commit raises with EEXIST. Raises EOutputFileError.
  void Commit(bool Replace);

 private:
  std::string fTarget, fTemp;
  int fFd = -1;
  bool fCommitted = false;
};

// Writes every byte to the descriptor, short writes and interruptions continued; false (errno
// set) on failure.
bool WriteFully(int Fd, std::span<const uint8_t> Bytes);

// Writes bytes into a new file that must not exist yet (O_EXCL), synced; a file left
// half-written by a failure is removed. Raises EOutputFileError.
void WriteNewFile(const std::string& Path, std::span<const uint8_t> Bytes);

// Creates an empty hidden file beside the target, exclusively, and returns its path; the
// caller owns it. Raises EOutputFileError.
std::string ReserveTempFile(const std::string& Target);

// Tests only: every write of output files fails with ENOSPC once this many bytes were
// written in total since the call (a full disk); a negative count switches it off.
void SetOutputWriteLimitForTests(int64_t Bytes);

}  // namespace platform
