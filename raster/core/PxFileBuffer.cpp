// Temporary-file store with row views, and the memory-block routines.
#include "raster/core/PxFileBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/SystemInfo.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxBlockPool.h"

namespace raster {

// ---- TPxTemporaryFileStream ------------------------------------------------

int TPxTemporaryFileStream::Open(const std::string& fileName, int* err) {
  int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  *err = fd < 0 ? errno : 0;
  // The open descriptor keeps the data reachable once the name is gone, and the system frees the
  // space when that descriptor is closed.
  if (fd >= 0) ::unlink(fileName.c_str());
  return fd;
}

TPxTemporaryFileStream::TPxTemporaryFileStream(const std::string& fileName)
    : TPxWideFileStream(Open(fileName, &fErrno)) {
  if (fHandle < 0) throw EInOutError("Unable to create " + fileName, fErrno);
}

// ---- TPxFileBuffer ---------------------------------------------------------

TPxFileBuffer::~TPxFileBuffer() { DeAllocate(); }

// The old store and its views go first, so even a refused negative size leaves the buffer
// unallocated. The new store is built in a local and moved into fSimFile last, which means a
// failure part way leaves fSimFile null.
bool TPxFileBuffer::AllocateFile(int64_t inSize, const std::string& descriptor, bool useDisk) {
  DeAllocate();
  if (inSize < 0) return false;
  try {
    if (!useDisk) {
      auto mem = std::make_unique<TPxMemoryStream>();
      mem->SetSize(inSize);
      fSimFile = std::move(mem);
      fFileName.clear();
      return true;
    }
    const std::string folder = platform::TempFolder();
    std::unique_ptr<TPxTemporaryFileStream> file;
    for (int attempt = 0; !file; ++attempt) {
      fFileName = UniqueTempFileName(descriptor, folder);
      try {
        file = std::make_unique<TPxTemporaryFileStream>(fFileName);
      } catch (const EInOutError& e) {
        if (e.ErrorCode() != EEXIST || attempt >= 64) throw;
      }
    }
    // Reserve the blocks now, so a full disk shows here and not as a lost row.
    if (inSize > 0 && posix_fallocate(file->Handle(), 0, inSize) != 0) return false;
    file->SetSize(inSize);
    fSimFile = std::move(file);
    return true;
  } catch (const EPxStreamError&) {
    fSimFile.reset();
    return false;
  } catch (const std::bad_alloc&) {
    fSimFile.reset();
    return false;
  } catch (const std::length_error&) {
    fSimFile.reset();
    return false;
  }
}

// Resizes the store alone. Views already handed out are copies that keep their old position and
// size, and a writable one is still written there on release.
void TPxFileBuffer::ReAllocateFile(int64_t newSize) {
  if (fSimFile) fSimFile->SetSize(newSize);
}

// Pending changes in pxdWrite views are lost here and pointers from Map become invalid; call
// UnMapAll first to keep the changes.
void TPxFileBuffer::DeAllocate() {
  fMapped.clear();
  fSimFile.reset();
}

// The buffer belongs to a unique_ptr, so the returned pointer stays valid while fMapped grows. Two
// views of one range do not see each other's changes. With no store the caller still gets a zeroed
// buffer, which is dropped on release.
uint8_t* TPxFileBuffer::Map(int64_t inPos, int64_t inSize, TPxDataAccess dataAccess) {
  if (inPos < 0 || inSize < 0) throw EPxStreamError("TPxFileBuffer: view out of range");
  // At least one byte is allocated so that a view of size 0 has an address of its own for UnMap to
  // find. Bytes that the read below does not fill stay zero.
  TPxFileBufferView view{inPos, inSize, std::unique_ptr<uint8_t[]>(new uint8_t[size_t(std::max<int64_t>(inSize, 1))]()),
                         dataAccess};
  if (fSimFile && HasAccess(dataAccess, TPxDataAccess::pxdRead)) {
    fSimFile->SetPosition(inPos);
    fSimFile->Read(view.buffer.get(), inSize);
  }
  fMapped.push_back(std::move(view));
  return fMapped.back().buffer.get();
}

void TPxFileBuffer::WriteBack(const TPxFileBufferView& view) {
  if (fSimFile && HasAccess(view.access, TPxDataAccess::pxdWrite)) {
    fSimFile->SetPosition(view.position);
    fSimFile->WriteBuffer(view.buffer.get(), view.size);
  }
}

// Looks for the exact address Map returned; a pointer into the middle of a view raises.
void TPxFileBuffer::UnMap(const void* ptr) {
  auto it = std::find_if(fMapped.begin(), fMapped.end(), [ptr](const auto& v) { return v.buffer.get() == ptr; });
  if (it == fMapped.end()) throw EPxStreamError("TPxFileBuffer: address is not a view");
  // Taking the view off the list before writing means an exception from WriteBack cannot leave it
  // registered.
  TPxFileBufferView view = std::move(*it);
  fMapped.erase(it);
  WriteBack(view);
}

// Writes the newest view first, so where writable views overlap the bytes of the oldest one
// remain. A failed write does not stop the others; the first exception is raised again once the
// loop ends.
void TPxFileBuffer::UnMapAll() {
  std::vector<TPxFileBufferView> views = std::move(fMapped);
  fMapped.clear();
  std::exception_ptr first;
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    try {
      WriteBack(*it);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Copies to the same offset in dest. Its views are flushed beforehand, since a later release would
// otherwise write old bytes over the copied range.
void TPxFileBuffer::CopyTo(TPxFileBuffer& dest, int64_t inPos, int64_t inSize) {
  if (!fSimFile || !dest.fSimFile) return;
  dest.UnMapAll();
  dest.fSimFile->SetPosition(inPos);
  CopyTo(*dest.fSimFile, inPos, inSize);
}

// Flushes this buffer's views so the copy includes their edits, which also invalidates pointers
// from Map. Output starts at the current position of dest. 2.5 MiB goes as two pieces of 1048576
// bytes and one of 524288.
void TPxFileBuffer::CopyTo(TPxStream& dest, int64_t inPos, int64_t inSize) {
  if (!fSimFile) return;
  UnMapAll();
  fSimFile->SetPosition(inPos);
  std::vector<uint8_t> piece(size_t(std::clamp<int64_t>(inSize, 1, kCopyPiece)));
  for (int64_t left = inSize; left > 0;) {
    int64_t n = std::min(left, kCopyPiece);
    fSimFile->ReadBuffer(piece.data(), n);
    dest.WriteBuffer(piece.data(), n);
    left -= n;
  }
}

// ---- Memory blocks ---------------------------------------------------------

namespace {
// The header keeps the caller's bytes 16-byte aligned. Its last byte is the tag; a large block
// keeps the length of its mapping in the first eight bytes (0 when it came from the C heap).
constexpr size_t kHeader = 16;
constexpr int64_t kMaxBlock = INT64_MAX / 2;
constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* PxGlobalAlloc(int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxBlock) return nullptr;
  return std::calloc(1, size_t(bytes));
}

void PxGlobalFree(void*& address) {
  std::free(address);
  address = nullptr;
}

void* PxBlockAlloc(int64_t bytes, bool clear) {
  // Subtracting the header from the limit, not adding it to bytes, keeps the test itself from
  // overflowing.
  if (bytes <= 0 || bytes > kMaxBlock - int64_t(kHeader)) return nullptr;
  uint8_t tag = 1;
  void* base = nullptr;
  if (bytes < kPxBlockHeapLimit) {
    TryGetMem(base, bytes + int64_t(kHeader));
    tag = 0;
  }
  size_t mapped = 0;
  // The header counts towards the page size: a request of 2097136 bytes plus 16 reaches 2 MiB and
  // is mapped.
  if (!base && bytes + int64_t(kHeader) >= int64_t(kHugePage)) {
    bool fresh = true;
    base = PxMapLargeBlock(size_t(bytes) + kHeader, mapped, fresh);
    // A pooled block holds an earlier picture: clearing it in place costs a fraction of
    // what faulting in fresh zero pages costs while other tasks fault in theirs.
    if (base && !fresh && clear) std::memset(base, 0, size_t(bytes) + kHeader);
    tag = 1;
  }
  // Last resort for a failed heap or mapping, and the normal route between the two limits. mapped
  // has to be 0 here, or PxBlockFree would unmap memory that came from calloc.
  if (!base) {
    base = PxGlobalAlloc(bytes + int64_t(kHeader));
    tag = 1;
  }
  if (!base) return nullptr;
  // The length fills bytes 0 to 7 and the tag byte 15, so neither overwrites the other.
  std::memcpy(base, &mapped, sizeof mapped);
  auto* p = static_cast<uint8_t*>(base) + kHeader;
  p[-1] = tag;
  return p;
}

int PxBlockTag(const void* address) { return address ? static_cast<const uint8_t*>(address)[-1] : -1; }

// The tag and length in the header choose the matching release routine, so address must come from
// PxBlockAlloc. It is set to null, which makes a second call on the same variable harmless.
void PxBlockFree(void*& address) {
  if (!address) return;
  void* base = static_cast<uint8_t*>(address) - kHeader;
  size_t mapped = 0;
  if (PxBlockTag(address) == 1) std::memcpy(&mapped, base, sizeof mapped);
  if (mapped > 0)
    PxUnmapLargeBlock(base, mapped);
  else if (PxBlockTag(address) == 1)
    PxGlobalFree(base);
  else
    FreeMem(base);
  address = nullptr;
}

void TryGetMem(void*& address, int64_t bytes) {
  address = bytes > 0 && bytes <= kMaxBlock ? std::calloc(1, size_t(bytes)) : nullptr;
}

void FreeMem(void*& address) {
  std::free(address);
  address = nullptr;
}

}  // namespace raster
