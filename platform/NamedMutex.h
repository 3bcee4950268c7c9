// A mutex between processes, known by its name: an exclusive flock on a file named
// after it in $XDG_RUNTIME_DIR (else the temporary folder), held while the object lives.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class TNamedMutex {
 public:
  enum class TOutcome { Created, AlreadyExists, Failed };

  TNamedMutex() = default;
  ~TNamedMutex() { Release(); }
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Takes the mutex when no other holder has it. AlreadyExists: another process (or
  // another object of this one) holds it; nothing is kept. Failed: no lock file.
  TOutcome Create(std::string_view name);
  bool Held() const { return fFd >= 0; }
  void Release();

  // The lock file of a name: each "/" becomes "_"; a very long name keeps its tail
  // and a checksum of the whole, so it stays a valid file name.
  static std::string LockFileFor(std::string_view name);

 private:
  int fFd = -1;
};

}  // namespace platform
