// The TIFF imaging-annotation block (tag 32932) a parameter record carries from
// a TIFF load to a TIFF save, kept as the bytes the file held.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace imageio {

class TPxImagingAnnot {
 public:
  TPxImagingAnnot() = default;
  TPxImagingAnnot(const TPxImagingAnnot&) = delete;
  TPxImagingAnnot& operator=(const TPxImagingAnnot&) = delete;

  // Replaces the block with a copy of the bytes; false (block emptied) for a
  // negative length or a block beyond the decode limits.
  bool LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength);
  // The block to write; empty when there is none.
  std::vector<uint8_t> SaveToStandardBuffer() const { return fData; }
  std::span<const uint8_t> Data() const { return fData; }
  void Clear() { fData.clear(); }
  void Assign(const TPxImagingAnnot& Source) { fData = Source.fData; }

 private:
  std::vector<uint8_t> fData;
};

}  // namespace imageio
