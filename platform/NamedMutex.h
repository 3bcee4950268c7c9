// A mutex between processes, known by its name: an exclusive flock on a file named
// after it in the user's private runtime folder, held while the object lives.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder of this user's mutexes and sockets, with a trailing "/": $XDG_RUNTIME_DIR when it
// is a real folder (not a link) of the user that only the user may enter (mode 0700), else
// "tarnowell-<uid>" in the temporary folder, made 0700 and checked the same way before use.
// Empty, with the reason in problem, when neither is private: another user made or opened it,
// and whatever lies in it may be theirs.
std::string PrivateRuntimeFolder(std::string* problem = nullptr);

class TNamedMutex {
 public:
  enum class TOutcome { Created, AlreadyExists, Failed };

  TNamedMutex() = default;
  ~TNamedMutex() { Release(); }
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Takes the mutex when no other holder has it. AlreadyExists: another process (or
  // another object of this one) holds it; nothing is kept. Failed: no lock file (also when
  // there is no private runtime folder).
  TOutcome Create(std::string_view name);
  bool Held() const { return fFd >= 0; }
  void Release();

  // The lock file of a name: each "/" becomes "_"; a very long name keeps its tail
  // and a checksum of the whole, so it stays a valid file name. Empty when there is no
  // private runtime folder.
  static std::string LockFileFor(std::string_view name);

 private:
  int fFd = -1;
};

}  // namespace platform
