// The beep in force, guarded for callers on worker threads.
#include "platform/Beep.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& BeepLock() {
  static std::mutex lock;
  return lock;
}

std::function<void()>& Beep() {
  static std::function<void()> beep;
  return beep;
}

}  // namespace

void MessageBeep() {
  std::function<void()> beep;
  {
    const std::lock_guard<std::mutex> guard(BeepLock());
    beep = Beep();
  }
  if (beep) beep();
}

void SetMessageBeep(std::function<void()> beep) {
  const std::lock_guard<std::mutex> guard(BeepLock());
  Beep() = std::move(beep);
}

}  // namespace platform
