// Large block mapping and the process-wide pool of idle large blocks.
#include "raster/core/PxBlockPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/IsolatedRun.h"
#include "platform/SystemInfo.h"

#if defined(__SANITIZE_ADDRESS__)
#define TW_ASAN_MAPPED_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_ASAN_MAPPED_BLOCKS 1
#endif
#endif

#ifdef TW_ASAN_MAPPED_BLOCKS
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace raster {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr int64_t kMaxCap = int64_t(1) << 30;

struct TIdleBlock {
  void* Base;
  size_t Mapped;
};

std::mutex gPoolLock;
std::vector<TIdleBlock> gIdle;  // the longest idle first
int64_t gIdleBytes = 0;
std::atomic<int64_t> gCap{0};

int64_t DefaultCap() {
  static const int64_t cap = std::min(kMaxCap, platform::TotalPhysicalMemory() / 8);
  return cap;
}

// Only the asked bytes are addressable: overruns into the rounding slack, and any use of
// an idle block, stay visible to the address checker.
void MarkUsable([[maybe_unused]] void* base, [[maybe_unused]] size_t bytes, [[maybe_unused]] size_t mapped) {
#ifdef TW_ASAN_MAPPED_BLOCKS
  __asan_unpoison_memory_region(base, bytes);
  __asan_poison_memory_region(static_cast<uint8_t*>(base) + bytes, mapped - bytes);
#endif
}

// An idle block: any use of it is a fault the address checker reports.
void MarkIdle([[maybe_unused]] void* base, [[maybe_unused]] size_t mapped) {
#ifdef TW_ASAN_MAPPED_BLOCKS
  __asan_poison_memory_region(base, mapped);
#endif
}

void Unmap(void* base, size_t mapped) {
#ifdef TW_ASAN_MAPPED_BLOCKS
  __asan_unpoison_memory_region(base, mapped);
#endif
  ::munmap(base, mapped);
}

// A fresh mapping of whole huge pages on a 2 MiB boundary: a full-size raster then faults in
// a few dozen huge pages instead of tens of thousands of small ones.
void* MapFresh(size_t bytes, size_t& mapped) {
  const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t tail = aligned + length;
  if (start + length + kHugePage > tail) ::munmap(reinterpret_cast<void*>(tail), start + length + kHugePage - tail);
  void* base = reinterpret_cast<void*>(aligned);
  ::madvise(base, length, MADV_HUGEPAGE);  // only a hint: without huge pages the block still works
  mapped = length;
  return base;
}

// The smallest idle block of at least `bytes` and at most a quarter more (a small picture
// must not pin a big block); {nullptr, 0} when none fits.
TIdleBlock TakeIdle(size_t bytes) {
  const size_t most = bytes + bytes / 4 + kHugePage;
  std::lock_guard lock(gPoolLock);
  auto best = gIdle.end();
  for (auto it = gIdle.begin(); it != gIdle.end(); ++it)
    if (it->Mapped >= bytes && it->Mapped <= most && (best == gIdle.end() || it->Mapped < best->Mapped)) best = it;
  if (best == gIdle.end()) return {nullptr, 0};
  const TIdleBlock block = *best;
  gIdle.erase(best);
  gIdleBytes -= int64_t(block.Mapped);
  return block;
}

}  // namespace

int64_t PxBlockPoolCap() {
  const int64_t cap = gCap.load(std::memory_order_relaxed);
  return cap > 0 ? cap : DefaultCap();
}

void SetPxBlockPoolCap(int64_t bytes) { gCap.store(std::max<int64_t>(0, bytes), std::memory_order_relaxed); }

void* PxMapLargeBlock(size_t bytes, size_t& mapped, bool& fresh) {
  // A decoder's child takes its blocks from the file its parent reads the picture from; the
  // pool's blocks it inherited are the parent's (writing them would copy every page), and the
  // pool's lock may have been held by another of the parent's threads when the child was made.
  void* base = nullptr;
  fresh = false;
  if (platform::InIsolatedChild()) {
    base = platform::IsolatedChildBlock(bytes, mapped, fresh);
  } else {
    const TIdleBlock idle = TakeIdle(bytes);
    base = idle.Base;
    mapped = idle.Mapped;
  }
  if (!base) {
    base = MapFresh(bytes, mapped);
    fresh = true;
  }
  if (base) MarkUsable(base, bytes, mapped);
  return base;
}

void PxUnmapLargeBlock(void* base, size_t mapped) {
  if (!base) return;
  if (platform::InIsolatedChild()) {
    MarkIdle(base, mapped);
    if (!platform::IsolatedChildRelease(base)) Unmap(base, mapped);
    return;
  }
  const int64_t cap = PxBlockPoolCap();
  if (int64_t(mapped) > cap) {
    Unmap(base, mapped);
    return;
  }
  MarkIdle(base, mapped);
  std::vector<TIdleBlock> evicted;
  {
    std::lock_guard lock(gPoolLock);
    size_t drop = 0;
    while (gIdleBytes + int64_t(mapped) > cap && drop < gIdle.size()) gIdleBytes -= int64_t(gIdle[drop++].Mapped);
    evicted.assign(gIdle.begin(), gIdle.begin() + ptrdiff_t(drop));
    gIdle.erase(gIdle.begin(), gIdle.begin() + ptrdiff_t(drop));
    gIdle.push_back({base, mapped});
    gIdleBytes += int64_t(mapped);
  }
  // Outside the lock: unmapping waits for every core to drop its cached translations.
  for (const TIdleBlock& b : evicted) Unmap(b.Base, b.Mapped);
}

void PxBlockPoolTrim() {
  platform::TrimIsolatedBlocks();
  std::vector<TIdleBlock> idle;
  {
    std::lock_guard lock(gPoolLock);
    idle.swap(gIdle);
    gIdleBytes = 0;
  }
  for (const TIdleBlock& b : idle) Unmap(b.Base, b.Mapped);
}

int64_t PxBlockPoolIdleBytes() {
  std::lock_guard lock(gPoolLock);
  return gIdleBytes;
}

}  // namespace raster
