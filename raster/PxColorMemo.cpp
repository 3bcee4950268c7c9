#include "raster/PxColorMemo.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/IsolatedRun.h"

namespace raster {

namespace {

constexpr size_t kKeptMemos = 2;
constexpr uint32_t kSlabEntries = 1u << 16;  // one red value: every green and blue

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

void TPxColorMemo::Forget() {
  const std::lock_guard lock(gMemosLock);
  KeptMemos().clear();
}

bool TPxColorMemo::EnsureSlab(uint32_t red, const TConvert& convert) {
  if (fSlabReady[red].load(std::memory_order_acquire)) return true;
  std::call_once(fSlabFilled[red], [&] {
    std::vector<uint8_t> inputs(size_t(kSlabEntries) * 3);
    for (uint32_t i = 0; i < kSlabEntries; ++i) {
      inputs[size_t(i) * 3] = uint8_t(red);
      inputs[size_t(i) * 3 + 1] = uint8_t(i >> 8);
      inputs[size_t(i) * 3 + 2] = uint8_t(i);
    }
    uint8_t* slab = fTable.get() + size_t(red) * kSlabEntries * 3;
    if (convert(inputs.data(), slab, kSlabEntries))
      fSlabReady[red].store(true, std::memory_order_release);
    else
      fBroken.store(true, std::memory_order_relaxed);
  });
  return fSlabReady[red].load(std::memory_order_acquire);
}

bool TPxColorMemo::ConvertRow(const uint8_t* input, int inRed, int inBlue, uint8_t* output, int outRed, int outBlue,
                              uint32_t width, const TConvert& convert) {
  if (width == 0 || fBroken.load(std::memory_order_relaxed) || platform::InIsolatedChild()) return false;
  // Until the conversion has seen as many pixels as the table holds, filling
  // the table would cost more than it saves.
  if (fPixels.fetch_add(width, std::memory_order_relaxed) + width < kEntries) return false;
  std::call_once(fTableMade, [&] {
    try {
      fTable = std::make_unique_for_overwrite<uint8_t[]>(kEntries * 3);
    } catch (const std::bad_alloc&) {
      fBroken.store(true, std::memory_order_relaxed);
    }
  });
  if (!fTable) return false;

  bool needed[256] = {};
  for (uint32_t x = 0; x < width; ++x) needed[input[size_t(x) * 3 + size_t(inRed)]] = true;
  for (uint32_t red = 0; red < 256; ++red)
    if (needed[red] && !EnsureSlab(red, convert)) return false;

  const uint8_t* table = fTable.get();
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* in = input + size_t(x) * 3;
    const size_t at = (size_t(in[inRed]) << 16 | size_t(in[1]) << 8 | in[inBlue]) * 3;
    uint8_t* out = output + size_t(x) * 3;  // may be the input pixel itself: it was read whole
    out[outRed] = table[at];
    out[1] = table[at + 1];
    out[outBlue] = table[at + 2];
  }
  return true;
}

}  // namespace raster
