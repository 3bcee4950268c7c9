// Lock ranks are checked against the locks the calling thread already holds.
#include "engine/EngineLock.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace engine {

namespace {

thread_local std::vector<const TEngineLock*> tHeld;

// Why taking a lock of this rank now breaks the order, or nullptr.
const TEngineLock* Conflict(TLockRank rank) {
  for (const TEngineLock* held : tHeld) {
    if (rank == TLockRank::MsgThreshold) return nullptr;
    if (held->Rank() == TLockRank::MsgThreshold) return held;
    if (rank == TLockRank::Leaf || held->Rank() == TLockRank::Leaf) return held;
    if (int(held->Rank()) >= int(rank)) return held;
  }
  return nullptr;
}

}  // namespace

void TEngineLock::lock() {
  if (const TEngineLock* held = Conflict(fRank))
    throw ELockOrderError(std::string("engine lock ") + fName + " taken while holding " + held->Name());
  fMutex.lock();
  tHeld.push_back(this);
}

void TEngineLock::unlock() {
  const auto it = std::find(tHeld.rbegin(), tHeld.rend(), this);
  if (it != tHeld.rend()) tHeld.erase(std::next(it).base());
  fMutex.unlock();
}

std::promise<int> TAnswerEvent::Prepare() {
  std::promise<int> promise;
  std::lock_guard lock(fLock);
  fFuture = promise.get_future();
  return promise;
}

int TAnswerEvent::Wait(int fallback, const std::atomic<bool>& abandon) {
  std::future<int> future;
  {
    std::lock_guard lock(fLock);
    future = std::move(fFuture);
  }
  if (!future.valid()) return fallback;
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (abandon.load()) return fallback;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return fallback;  // the owner thread dropped the question unanswered
  }
}

}  // namespace engine
