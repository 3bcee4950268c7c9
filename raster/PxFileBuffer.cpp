// Temporary-file store with row views, and the memory-block routines.
#include "raster/PxFileBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/SystemInfo.h"
#include "raster/PxBits.h"

namespace raster {

// ---- TPxTemporaryFileStream ------------------------------------------------

int TPxTemporaryFileStream::Open(const std::string& fileName, int* err) {
  // O_EXCL makes the call fail with EEXIST when the name is taken, which AllocateFile uses to try
  // again. Mode 0600 keeps the file private to the user.
  int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  *err = fd < 0 ? errno : 0;
  // The name is removed at once while the descriptor keeps the storage alive, so the space is
  // given back when the descriptor closes, even after a crash.
  if (fd >= 0) ::unlink(fileName.c_str());
  return fd;
}

TPxTemporaryFileStream::TPxTemporaryFileStream(const std::string& fileName)
    : TPxWideFileStream(Open(fileName, &fErrno)) {
  if (fHandle < 0) throw EInOutError("Unable to create " + fileName, fErrno);
}

// ---- TPxFileBuffer ---------------------------------------------------------

TPxFileBuffer::~TPxFileBuffer() { DeAllocate(); }

// Builds the new store in a local pointer and hands it to fSimFile only when it is complete. The
// old store and its views are gone from the first line on, whatever the result.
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
        // Only a taken name is worth another attempt, and after 65 tries that error is passed on
        // too.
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

void TPxFileBuffer::ReAllocateFile(int64_t newSize) {
  if (fSimFile) fSimFile->SetSize(newSize);
}

// Open views are dropped without being written back, and the destructor comes through here as
// well. Changes that must reach the store need UnMap or UnMapAll first.
void TPxFileBuffer::DeAllocate() {
  fMapped.clear();
  fSimFile.reset();
}

uint8_t* TPxFileBuffer::Map(int64_t inPos, int64_t inSize, TPxDataAccess dataAccess) {
  if (inPos < 0 || inSize < 0) throw EPxStreamError("TPxFileBuffer: view out of range");
  // The buffer starts zeroed, so bytes that the read does not fill, or a view without read access,
  // show zeros. At least one byte is allocated, so an empty view also has an address of its own by
  // which UnMap can find it.
  TPxFileBufferView view{inPos, inSize, std::unique_ptr<uint8_t[]>(new uint8_t[size_t(std::max<int64_t>(inSize, 1))]()),
                         dataAccess};
  if (fSimFile && HasAccess(dataAccess, TPxDataAccess::pxdRead)) {
    fSimFile->SetPosition(inPos);
    fSimFile->Read(view.buffer.get(), inSize);
  }
  // Moving a view moves only its pointer, so addresses handed out earlier stay valid when the
  // vector grows.
  fMapped.push_back(std::move(view));
  return fMapped.back().buffer.get();
}

void TPxFileBuffer::WriteBack(const TPxFileBufferView& view) {
  if (fSimFile && HasAccess(view.access, TPxDataAccess::pxdWrite)) {
    fSimFile->SetPosition(view.position);
    fSimFile->WriteBuffer(view.buffer.get(), view.size);
  }
}

void TPxFileBuffer::UnMap(const void* ptr) {
  auto it = std::find_if(fMapped.begin(), fMapped.end(), [ptr](const auto& v) { return v.buffer.get() == ptr; });
  if (it == fMapped.end()) throw EPxStreamError("TPxFileBuffer: address is not a view");
  TPxFileBufferView view = std::move(*it);
  // The view leaves the list before it is written, so a failing write still releases it and the
  // exception reaches the caller.
  fMapped.erase(it);
  WriteBack(view);
}

// Writes back every view even when one fails, then rethrows the first error. The order is newest
// to oldest, so where writable views overlap, the one mapped first is written last and its bytes
// remain.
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

void TPxFileBuffer::CopyTo(TPxFileBuffer& dest, int64_t inPos, int64_t inSize) {
  if (!fSimFile || !dest.fSimFile) return;
  // Pending views of the destination go out first; written later, they would overwrite the copied
  // bytes. The position is set afterwards because those writes move it. The copy lands at the same
  // offset it has in the source.
  dest.UnMapAll();
  dest.fSimFile->SetPosition(inPos);
  CopyTo(*dest.fSimFile, inPos, inSize);
}

void TPxFileBuffer::CopyTo(TPxStream& dest, int64_t inPos, int64_t inSize) {
  if (!fSimFile) return;
  // Changes still held in views must reach the store before it is read, and writing them moves the
  // position, so it is set only after this.
  UnMapAll();
  fSimFile->SetPosition(inPos);
  // The piece is no larger than the request and at most kCopyPiece. The lower bound of 1 keeps the
  // size valid for a zero or negative request, which then copies nothing.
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
// Half the range leaves room to add the header and round up to huge pages without overflow.
constexpr int64_t kMaxBlock = INT64_MAX / 2;
constexpr size_t kHugePage = size_t(2) << 20;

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

// A block of 2 MiB and more comes straight from the kernel, aligned to 2 MiB and marked for
// transparent huge pages: a full-size raster then faults in a few dozen huge pages instead of
// tens of thousands of small ones. Fresh anonymous pages are zero, so nothing is cleared here.
// Answers the base and the mapped length, or nullptr.
void* MapLargeBlock(size_t bytes, size_t& mapped) {
  // Takes one huge page more than needed, then returns the ends outside the aligned part. For 3
  // MiB, length is 4 MiB and 6 MiB are mapped; if that starts 1 MiB past a boundary, 1 MiB is cut
  // off at the front and 1 MiB at the back.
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
#ifdef TW_ASAN_MAPPED_BLOCKS
  // Keep overruns into the rounding slack visible to the address checker.
  __asan_poison_memory_region(static_cast<uint8_t*>(base) + bytes, length - bytes);
#endif
  return base;
}

void UnmapLargeBlock(void* base, size_t mapped) {
#ifdef TW_ASAN_MAPPED_BLOCKS
  // The poisoned slack is released first, so that its marks cannot outlast the mapping and hit
  // whatever is placed at these addresses next.
  __asan_unpoison_memory_region(base, mapped);
#endif
  ::munmap(base, mapped);
}
}  // namespace

void* PxGlobalAlloc(int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxBlock) return nullptr;
  return std::calloc(1, size_t(bytes));
}

void PxGlobalFree(void*& address) {
  std::free(address);
  address = nullptr;
}

// Tries up to three sources: the heap below kPxBlockHeapLimit (tag 0), a mapping of its own from 2
// MiB including the header, and last PxGlobalAlloc (both tag 1). Each delivers zeroed memory. The
// result points 16 bytes past the base, so it must be released with PxBlockFree and not with free.
void* PxBlockAlloc(int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxBlock - int64_t(kHeader)) return nullptr;
  uint8_t tag = 1;
  void* base = nullptr;
  if (bytes < kPxBlockHeapLimit) {
    TryGetMem(base, bytes + int64_t(kHeader));
    tag = 0;
  }
  size_t mapped = 0;
  if (!base && bytes + int64_t(kHeader) >= int64_t(kHugePage)) {
    base = MapLargeBlock(size_t(bytes) + kHeader, mapped);
    tag = 1;
  }
  if (!base) {
    base = PxGlobalAlloc(bytes + int64_t(kHeader));
    tag = 1;
  }
  if (!base) return nullptr;
  // The length is stored for every block and stays 0 unless the block was mapped; PxBlockFree
  // tells the two kinds of tag 1 apart by it.
  std::memcpy(base, &mapped, sizeof mapped);
  auto* p = static_cast<uint8_t*>(base) + kHeader;
  p[-1] = tag;
  return p;
}

int PxBlockTag(const void* address) { return address ? static_cast<const uint8_t*>(address)[-1] : -1; }

// Steps back to the header and frees by the tag and the stored length. The length is copied out
// first, because the header disappears with the block. Null is accepted, and the caller's pointer
// is cleared at the end.
void PxBlockFree(void*& address) {
  if (!address) return;
  void* base = static_cast<uint8_t*>(address) - kHeader;
  size_t mapped = 0;
  if (PxBlockTag(address) == 1) std::memcpy(&mapped, base, sizeof mapped);
  if (mapped > 0)
    UnmapLargeBlock(base, mapped);
  else if (PxBlockTag(address) == 1)
    PxGlobalFree(base);
  else
    FreeMem(base);
  address = nullptr;
}

void TryGetMem(void*& address, int64_t bytes) {
  // A size that is not positive or is too large gives nullptr, just like a failed allocation, so
  // callers need to test only the address.
  address = bytes > 0 && bytes <= kMaxBlock ? std::calloc(1, size_t(bytes)) : nullptr;
}

void FreeMem(void*& address) {
  std::free(address);
  address = nullptr;
}

}  // namespace raster
