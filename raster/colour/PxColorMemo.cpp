#include "raster/colour/PxColorMemo.h"

#include <algorithm>
#include <cstring>

#include "platform/IsolatedRun.h"
#include "raster/core/PxBlockPool.h"

namespace raster {

namespace {

constexpr size_t kKeptMemos = 2;
constexpr uint32_t kSlabEntries = uint32_t(TPxColorMemo::kEntries / TPxColorMemo::kSlabs);
// A slab holds one red value and the greens whose top four bits are the same.
constexpr uint32_t SlabOf(uint32_t red, uint32_t green) { return red << 4 | green >> 4; }

std::mutex gMemosLock;
std::vector<std::shared_ptr<TPxColorMemo>>& KeptMemos() {
  static std::vector<std::shared_ptr<TPxColorMemo>> memos;
  return memos;
}

}  // namespace

std::shared_ptr<TPxColorMemo> TPxColorMemo::For(std::span<const uint8_t> source, std::span<const uint8_t> destination) {
  // A decoder's child never takes a lock another thread of its parent may
  // have held when it was made.
  if (platform::InIsolatedChild() || source.empty() || destination.empty()) return nullptr;
  std::vector<uint8_t> key(8 + source.size() + destination.size());
  const uint64_t sourceBytes = source.size();
  std::memcpy(key.data(), &sourceBytes, 8);
  std::copy(source.begin(), source.end(), key.begin() + 8);
  std::copy(destination.begin(), destination.end(), key.begin() + 8 + ptrdiff_t(source.size()));

  const std::lock_guard lock(gMemosLock);
  auto& memos = KeptMemos();
  const auto found = std::find_if(memos.begin(), memos.end(), [&](const auto& m) { return m->fKey == key; });
  if (found != memos.end()) {
    // The newest use goes last, so the memo dropped first is the one used longest ago.
    std::rotate(found, found + 1, memos.end());
    return memos.back();
  }
  if (memos.size() >= kKeptMemos) memos.erase(memos.begin());
  memos.push_back(std::make_shared<TPxColorMemo>(std::move(key)));
  return memos.back();
}

TPxColorMemo::~TPxColorMemo() {
  if (fTable) PxUnmapLargeBlock(fTable, fMapped);
}

void TPxColorMemo::Forget() {
  const std::lock_guard lock(gMemosLock);
  KeptMemos().clear();
}

bool TPxColorMemo::FillSlab(uint32_t slab, const TConvert& convert) {
  uint8_t state = kSlabEmpty;
  if (!fSlabState[slab].compare_exchange_strong(state, kSlabFilling, std::memory_order_acquire))
    return state == kSlabReady;
  uint8_t inputs[kSlabEntries * 3];
  const uint32_t first = slab * kSlabEntries;
  for (uint32_t i = 0; i < kSlabEntries; ++i) {
    const uint32_t rgb = first + i;
    inputs[i * 3] = uint8_t(rgb >> 16);
    inputs[i * 3 + 1] = uint8_t(rgb >> 8);
    inputs[i * 3 + 2] = uint8_t(rgb);
  }
  bool converted = false;
  try {
    converted = convert(inputs, fTable + size_t(first) * 3, kSlabEntries);
  } catch (...) {
    fSlabState[slab].store(kSlabEmpty, std::memory_order_relaxed);
    throw;
  }
  if (!converted) {
    // The slab stays claimed: nobody reads the table of a conversion that refused.
    fBroken.store(true, std::memory_order_relaxed);
    return false;
  }
  fSlabState[slab].store(kSlabReady, std::memory_order_release);
  return true;
}

bool TPxColorMemo::ConvertRow(const uint8_t* input, int inRed, int inBlue, uint8_t* output, int outRed, int outBlue,
                              uint32_t width, const TConvert& convert) {
  if (width == 0 || fBroken.load(std::memory_order_relaxed) || platform::InIsolatedChild()) return false;
  // Until the conversion has seen enough pixels, filling the table would cost more than it saves.
  if (fPixels.fetch_add(width, std::memory_order_relaxed) + width < kPixelsBeforeTable) return false;
  std::call_once(fTableMade, [&] {
    bool fresh = false;
    fTable = static_cast<uint8_t*>(PxMapLargeBlock(size_t(kEntries) * 3, fMapped, fresh));
    if (!fTable) fBroken.store(true, std::memory_order_relaxed);
  });
  if (!fTable) return false;

  const uint8_t* const table = fTable;
  const auto entryOf = [&](const uint8_t* in) {
    return table + (size_t(in[inRed]) << 16 | size_t(in[1]) << 8 | in[inBlue]) * 3;
  };
  // The entries lie far apart in a table much larger than the caches: each is asked for a
  // few pixels ahead of its use.
  constexpr uint32_t kAhead = 16;
  for (uint32_t x = 0; x < std::min(width, kAhead); ++x) __builtin_prefetch(entryOf(input + size_t(x) * 3));
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* in = input + size_t(x) * 3;
    if (x + kAhead < width) __builtin_prefetch(entryOf(in + size_t(kAhead) * 3));
    uint8_t* out = output + size_t(x) * 3;  // may be the input pixel itself: it is read whole first
    uint8_t rgb[3] = {in[inRed], in[1], in[inBlue]};
    const uint32_t slab = SlabOf(rgb[0], rgb[1]);
    if (fSlabState[slab].load(std::memory_order_acquire) == kSlabReady || FillSlab(slab, convert)) {
      const uint8_t* entry = entryOf(in);
      rgb[0] = entry[0], rgb[1] = entry[1], rgb[2] = entry[2];
    } else if (fBroken.load(std::memory_order_relaxed) || !convert(rgb, rgb, 1)) {
      // The conversion refused. It refuses every colour, so no slab is ready and this is the
      // row's first pixel: nothing has been written yet.
      return false;
    }
    // Otherwise another thread is filling the slab, and the pixel was converted on its own, to
    // the same answer.
    out[outRed] = rgb[0];
    out[1] = rgb[1];
    out[outBlue] = rgb[2];
  }
  return true;
}

}  // namespace raster
