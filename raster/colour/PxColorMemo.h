// A memo of one 8-bit RGB colour conversion for every one of its 2^24 inputs,
// shared by every load in the process that converts between the same two
// profiles (a batch of camera pictures all carry the same profile). A table
// of that size is only worth filling once many pixels have gone through the
// conversion, so a memo counts pixels first and makes its table when the
// count passes a quarter of the table's size; the table is then filled in
// slabs of 4,096 entries (one red value and sixteen green ones), on first
// need, by whichever thread needs them, so a picture's colours fill only the
// part of the table they fall in. A thread never waits for a slab another
// thread is filling: it converts that pixel itself. Each entry is what the
// conversion itself answers for that input, so a row converted through the
// table is the same bytes as the row converted pixel by pixel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace raster {

class TPxColorMemo {
 public:
  // Converts count pixels given as red, green, blue bytes into the same
  // layout; false when the conversion cannot be done.
  using TConvert = std::function<bool(const uint8_t* rgb, uint8_t* out, uint32_t count)>;

  static constexpr uint64_t kEntries = uint64_t(1) << 24;
  // Pixels converted before a table is made.
  static constexpr uint64_t kPixelsBeforeTable = kEntries / 4;
  static constexpr uint32_t kSlabs = 4096;

  // The memo of the conversion between two profiles, each named by its bytes
  // (the caller marks a built-in profile by a text of its own); nullptr when
  // the memo cannot be made. At most a few tables are kept: a memo that is
  // dropped while a load still holds it lives on until that load lets go.
  static std::shared_ptr<TPxColorMemo> For(std::span<const uint8_t> source, std::span<const uint8_t> destination);

  // Converts a row of width pixels through the table when it is ready or due
  // (inRed/inBlue, outRed/outBlue: where red and blue lie in a 3-byte pixel of
  // each row, 0 and 2 for RGB, 2 and 0 for BGR); input and output may be the
  // same row. False, with the row untouched, when the table is not yet worth
  // making: the caller converts the row itself. A failed fill (the conversion
  // refused) leaves the memo refusing for good.
  bool ConvertRow(const uint8_t* input, int inRed, int inBlue, uint8_t* output, int outRed, int outBlue,
                  uint32_t width, const TConvert& convert);

  // Drops every kept table (when a run ends; loads still holding one keep it until they let go).
  static void Forget();

  // Made by For; key names both profiles.
  explicit TPxColorMemo(std::vector<uint8_t> key) : fKey(std::move(key)) {}
  ~TPxColorMemo();
  TPxColorMemo(const TPxColorMemo&) = delete;
  TPxColorMemo& operator=(const TPxColorMemo&) = delete;

 private:
  // Fills an empty slab; false when another thread has it or the conversion refused.
  bool FillSlab(uint32_t slab, const TConvert& convert);

  std::vector<uint8_t> fKey;
  std::atomic<uint64_t> fPixels{0};
  std::atomic<bool> fBroken{false};
  std::once_flag fTableMade;
  uint8_t* fTable = nullptr;  // 3 bytes (RGB) per input, in a large block of fMapped bytes
  size_t fMapped = 0;
  enum : uint8_t { kSlabEmpty, kSlabFilling, kSlabReady };
  std::array<std::atomic<uint8_t>, kSlabs> fSlabState{};
};

}  // namespace raster
