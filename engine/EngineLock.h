// The engine's critical sections with their nesting order checked on every lock, and the
// automatic-reset answer events through which a task waits for a question asked on the owner thread.
#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

namespace engine {

// Nesting order: saving is outermost; inside it the quality question, the overwrite decision,
// the archive and the output list, in that order (each optional). The leaf locks are taken
// outside saving and hold no other engine lock. The log cap's lock may be taken under any.
enum class TLockRank : int { Save = 1, Quality = 2, Overwrite = 3, Zipper = 4, FilesOut = 5, Leaf = 20, MsgThreshold = 30 };

// Raised by a lock taken against the nesting order (a deadlock waiting to happen); the
// lock is then not taken.
class ELockOrderError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A non-recursive mutex of one rank (usable with std::lock_guard and std::unique_lock).
class TEngineLock {
 public:
  TEngineLock(const char* name, TLockRank rank) : fName(name), fRank(rank) {}
  TEngineLock(const TEngineLock&) = delete;
  TEngineLock& operator=(const TEngineLock&) = delete;

  void lock();
  void unlock();
  const char* Name() const { return fName; }
  TLockRank Rank() const { return fRank; }

 private:
  const char* fName;
  TLockRank fRank;
  std::mutex fMutex;
};

// An automatic-reset event carrying an answer: the asking task prepares it, hands the promise
// to the owner thread and waits; each Prepare starts a fresh question.
class TAnswerEvent {
 public:
  std::promise<int> Prepare();
  // Waits without time limit for the answer. Gives fallback when the promise was dropped
  // unanswered or abandon turns true (the worker is going away).
  int Wait(int fallback, const std::atomic<bool>& abandon);

 private:
  std::mutex fLock;
  std::future<int> fFuture;
};

}  // namespace engine
