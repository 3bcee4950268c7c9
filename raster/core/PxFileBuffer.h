// Temporary-file store of rasters too large for memory, with private row
// views, and the zero-filled memory-block routines of the raster and codecs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster/core/PxStream.h"

namespace raster {

// Whether a view is filled from the store when made (pxdRead) and written back
// when released (pxdWrite).
enum class TPxDataAccess : uint8_t { pxdNone = 0, pxdRead = 1, pxdWrite = 2, pxdReadWrite = 3 };
constexpr TPxDataAccess operator|(TPxDataAccess a, TPxDataAccess b) { return TPxDataAccess(uint8_t(a) | uint8_t(b)); }
constexpr bool HasAccess(TPxDataAccess set, TPxDataAccess flag) { return (uint8_t(set) & uint8_t(flag)) != 0; }

// A private, unnamed temporary file: created exclusively with mode 0600 (never
// through a link) and unlinked at once, so nothing is left behind on a crash.
class TPxTemporaryFileStream : public TPxWideFileStream {
 public:
  // Raises EInOutError "Unable to create <name>" carrying the system's error code.
  explicit TPxTemporaryFileStream(const std::string& fileName);

 private:
  static int Open(const std::string& fileName, int* err);
  int fErrno = 0;
};

class TPxFileBuffer {
 public:
  TPxFileBuffer() = default;
  ~TPxFileBuffer();
  TPxFileBuffer(const TPxFileBuffer&) = delete;
  TPxFileBuffer& operator=(const TPxFileBuffer&) = delete;

  // A new store of inSize bytes (the previous one released): a temporary file
  // named "<Descriptor>-XXXXXXXX.tmp" in the temporary folder with its space
  // reserved, or memory when useDisk is false. False when it cannot be had.
  bool AllocateFile(int64_t inSize, const std::string& descriptor, bool useDisk);
  void ReAllocateFile(int64_t newSize);
  bool IsAllocated() const { return fSimFile != nullptr; }
  // Releases every view (without writing back: the store goes with them).
  void DeAllocate();

  // A private copy of inSize bytes at inPos, zero-filled, read from the store
  // when access holds pxdRead.
  uint8_t* Map(int64_t inPos, int64_t inSize, TPxDataAccess dataAccess);
  // Releases a view, writing it back when its access holds pxdWrite; a write
  // failure raises (the view is released all the same).
  void UnMap(const void* ptr);
  void UnMapAll();
  void CopyTo(TPxFileBuffer& dest, int64_t inPos, int64_t inSize);
  void CopyTo(TPxStream& dest, int64_t inPos, int64_t inSize);

  const std::string& FileName() const { return fFileName; }
  size_t ViewCount() const { return fMapped.size(); }
  TPxStream* Store() { return fSimFile.get(); }

  static constexpr int64_t kCopyPiece = 1048576;

 private:
  struct TPxFileBufferView {
    int64_t position;
    int64_t size;
    std::unique_ptr<uint8_t[]> buffer;
    TPxDataAccess access;
  };
  void WriteBack(const TPxFileBufferView& view);

  std::unique_ptr<TPxStream> fSimFile;
  std::string fFileName;
  std::vector<TPxFileBufferView> fMapped;
};

// Memory blocks. Every block is zero-filled; sizes <= 0 or beyond the address
// space answer nullptr.
void* PxGlobalAlloc(int64_t bytes);
void PxGlobalFree(void*& address);
// Tagged block: tag 0 from the general heap below 1 MiB, tag 1 from the large
// block allocator from 1 MiB up (and when the heap fails); from 2 MiB up it maps
// whole pages on a 2 MiB boundary so the kernel can back them with huge pages. Those
// go back to the pool of PxBlockPool.h when freed and serve later requests, cleared. With
// clear false a pooled block keeps what its last user left: for a caller that writes every
// byte before anything reads it.
void* PxBlockAlloc(int64_t bytes, bool clear = true);
void PxBlockFree(void*& address);
int PxBlockTag(const void* address);
void TryGetMem(void*& address, int64_t bytes);
void FreeMem(void*& address);

constexpr int64_t kPxBlockHeapLimit = 1048576;

}  // namespace raster
