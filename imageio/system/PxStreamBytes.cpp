// Whole-buffer reads within the decode limits.
#include "imageio/system/PxStreamBytes.h"

#include <exception>
#include <utility>

#include "raster/core/PxFileBuffer.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxReadCancel.h"

namespace imageio {

// Gathers the bytes from a stream's position to its end, as a vector or as a move-only block. Both
// ways refuse a negative or over-limit size first; the vector way turns standard exceptions into
// nullopt, while the block way lets them through. A block either views a memory stream's bytes or
// owns a copy that its destructor frees.
std::optional<std::vector<uint8_t>> ReadStreamRest(raster::TPxStream& Stream) {
  try {
    const int64_t size = Stream.Size() - Stream.Position();
    if (size < 0 || !raster::PxBlobWithinLimits(size)) return std::nullopt;
    std::vector<uint8_t> bytes;
    raster::PxReadStreamInto(Stream, bytes, size);
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TPxStreamRest::TPxStreamRest(TPxStreamRest&& Other) noexcept { *this = std::move(Other); }

TPxStreamRest& TPxStreamRest::operator=(TPxStreamRest&& Other) noexcept {
  if (this == &Other) return *this;
  // Frees the block held so far before taking over the other one.
  raster::PxBlockFree(fBlock);
  fBytes = std::exchange(Other.fBytes, {});
  fBlock = std::exchange(Other.fBlock, nullptr);
  return *this;
}

TPxStreamRest::~TPxStreamRest() { raster::PxBlockFree(fBlock); }

std::optional<TPxStreamRest> TPxStreamRest::Read(raster::TPxStream& Stream) {
  const int64_t position = Stream.Position();
  const int64_t size = Stream.Size() - position;
  if (size < 0 || !raster::PxBlobWithinLimits(size)) return std::nullopt;
  TPxStreamRest rest;
  if (const auto* memory = dynamic_cast<const raster::TPxMemStream*>(&Stream); memory && memory->Memory()) {
    // Borrowed memory, so the stream must outlive the result: position 10 of 100 bytes gives a
    // view of 90.
    rest.fBytes = {memory->Memory() + position, size_t(size)};
    Stream.SetPosition(position + size);
    return rest;
  }
  if (size == 0) return rest;
  rest.fBlock = raster::PxBlockAlloc(size);
  if (rest.fBlock == nullptr) return std::nullopt;
  // The block already belongs to rest, so an error here frees it.
  Stream.ReadBuffer(rest.fBlock, size);
  rest.fBytes = {static_cast<const uint8_t*>(rest.fBlock), size_t(size)};
  return rest;
}

}  // namespace imageio
