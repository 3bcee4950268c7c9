// The raster container: storage policy, row addressing, allocation, copying
// and hand-over of whole images, and the alpha plane's life.
#include "raster/core/PxBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/SystemInfo.h"
#include "raster/core/PxCanvas.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"

namespace raster {
namespace {

// A negative value means no limit; the test hook sets a limit to make larger allocations fail.
std::atomic<int64_t> gLargestBlock{-1};

bool BlockAllowed(int64_t bytes) {
  const int64_t limit = gLargestBlock.load(std::memory_order_relaxed);
  return limit < 0 || bytes <= limit;
}

int64_t TotalMemory() {
  // The system is asked once, at the first call, and the answer is kept.
  static const int64_t total = platform::TotalPhysicalMemory();
  return total;
}

constexpr int64_t kFragmentMinBytes = 10485760;
// Alignment uses up to 63 of these bytes, so at least 65 remain after the last row.
constexpr int64_t kAlignSpare = 128;
constexpr uintptr_t kAlign = 64;

}  // namespace

namespace test_hooks {
void SetLargestMemoryBlock(int64_t bytes) { gLargestBlock = bytes; }
}  // namespace test_hooks

const char* PxPixelFormatName(TPxPixelFormat f) {
  static const char* const names[kPxPixelFormatCount] = {"pxnull", "px1g",   "px8p",    "px8g",     "px16g",  "px24RGB",
                                                         "px32f",  "pxCMYK", "px48RGB", "pxCIELab", "px32RGB"};
  // The unsigned cast turns negative values into large ones, so one comparison covers both ends.
  return unsigned(f) < unsigned(kPxPixelFormatCount) ? names[int(f)] : "?";
}

int64_t PxComputeMinFileSize() {
  // -1 means that no default was set. The limit is then the physical memory divided by 1.3, about
  // 6.15 GiB for 8 GiB, or 32 MiB when the memory size is 0.
  if (PxDefaultMinFileSize != -1) return PxDefaultMinFileSize;
  const int64_t total = TotalMemory();
  return total == 0 ? 33554432 : int64_t(double(total) / 1.3);
}

// ---- construction ----------------------------------------------------------

TPxBitmap::TPxBitmap() : fmemmap(std::make_unique<TPxFileBuffer>()), fMinFileSize(PxComputeMinFileSize()) {}

TPxBitmap::TPxBitmap(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) : TPxBitmap() {
  // The result is not passed on: after a failed allocation the raster simply has no storage and
  // size 0.
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
}

TPxBitmap::TPxBitmap(TPxBitmap& image) : TPxBitmap() { Assign(image); }

std::unique_ptr<TPxBitmap> TPxBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TPxLocation ImageLocation) {
  auto plane = std::make_unique<TPxBitmap>();
  plane->fIsAlpha = true;
  // An alpha plane never lives in a window-system bitmap, so it goes to memory instead.
  plane->fLocation = ImageLocation == pxTBitmap ? pxMemory : ImageLocation;
  if (plane->Allocate(ImageWidth, ImageHeight, px8g)) {
    // A new plane is opaque throughout, and fFull records that. If the allocation fails the plane
    // is still returned, but empty.
    plane->FillBytes(255);
    plane->fFull = true;
  }
  return plane;
}

TPxBitmap::~TPxBitmap() { FreeImage(true); }

// ---- geometry and row addressing -------------------------------------------

void TPxBitmap::ComputeGeometry() {
  fBitCount = PxBitCount(fPixelFormat);
  fChannelCount = PxChannelCount(fPixelFormat);
  const int64_t rowLen = CalcRowLength(fWidth, fBitCount, fBitAlignment);
  // A row length beyond 32 bits is stored as 0, which AllocateImage refuses.
  fRowLen = rowLen <= INT32_MAX ? int32_t(rowLen) : 0;
}

uint8_t* TPxBitmap::RowAddress(int32_t row, bool keepView) {
  switch (fLocation) {
    case pxMemory:
      // Each fragment holds whole rows in ascending order: with 25 rows per fragment, row 60 is
      // row 10 of fragment 2.
      if (fFragmentsCount > 0) {
        auto* fragment = static_cast<uint8_t*>(fFragments[size_t(row / fRowsPerFragment)]);
        return fragment + int64_t(row % fRowsPerFragment) * fRowLen;
      }
      // A single block stores row 0 last, as bottom-up bitmaps do. With 4 rows, row 0 starts at 3
      // * fRowLen.
      return fMemory ? fMemory + int64_t(fRowLen) * (fHeight - 1 - row) : nullptr;
    case pxFile: {
      if (!fmemmap->IsAllocated()) return nullptr;
      // A kept view belongs to the caller, who has to unmap it; GetRow records it for FreeRow.
      if (keepView) return fmemmap->Map(int64_t(row) * fRowLen, fRowLen, fAccess);
      // There is one working view, so for a file-backed raster a pointer from GetScanline ends
      // with the next GetScanline call.
      ReleaseScanline();
      fWorkingMap = fmemmap->Map(int64_t(row) * fRowLen, fRowLen, fAccess);
      return fWorkingMap;
    }
    case pxTBitmap:
      return size_t(row) < fBitmapScanlines.size() ? fBitmapScanlines[size_t(row)] : nullptr;
  }
  return nullptr;
}

uint8_t* TPxBitmap::GetScanline(int32_t Row) {
  if (IsEmpty() || Row < 0 || Row >= fHeight) return nullptr;
  // Callers always count from the top of the picture. With the top-left origin the number is
  // mirrored, which puts row 0 at the start of a single memory block.
  if (fOrigin == pxboTOPLEFT) Row = fHeight - 1 - Row;
  return RowAddress(Row, false);
}

void TPxBitmap::ReleaseScanline() {
  if (!fWorkingMap) return;
  uint8_t* view = fWorkingMap;
  fWorkingMap = nullptr;
  fmemmap->UnMap(view);
}

uint8_t* TPxBitmap::GetRow(int32_t Row) {
  if (IsEmpty() || Row < 0 || Row >= fHeight) return nullptr;
  // Row is a storage row here: unlike GetScanline, this method does not apply fOrigin, and
  // SetOrigin depends on that. Outside file storage there is no view to keep track of.
  if (fLocation != pxFile) return RowAddress(Row, true);
  ReleaseScanline();
  uint8_t* view = RowAddress(Row, true);
  if (view) {
    // The two lists run in parallel, entry for entry. They allow several rows to stay mapped at
    // once, each until its FreeRow.
    fScanlinesToUnMapPtr.push_back(view);
    fScanlinesToUnMapRow.push_back(Row);
  }
  return view;
}

void TPxBitmap::FreeRow(int32_t Row) {
  if (fLocation != pxFile) return;
  // The first entry for the row is taken, so a row fetched twice needs two FreeRow calls.
  auto it = std::find(fScanlinesToUnMapRow.begin(), fScanlinesToUnMapRow.end(), Row);
  if (it == fScanlinesToUnMapRow.end()) return;
  const auto index = it - fScanlinesToUnMapRow.begin();
  uint8_t* view = fScanlinesToUnMapPtr[size_t(index)];
  fScanlinesToUnMapRow.erase(it);
  fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + index);
  fmemmap->UnMap(view);
}

void TPxBitmap::ReleaseViews() {
  // The pointers are only forgotten here, with no UnMap call; the callers go on to deal with the
  // whole file buffer.
  fWorkingMap = nullptr;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
}

void TPxBitmap::RebuildScanlineTable() {
  fBitmapScanlines.clear();
  if (!fBitmap) return;
  fBitmapScanlines.reserve(size_t(std::max(fBitmap->Height(), 0)));
  // Row addresses are cached, so this table has to be rebuilt whenever the bitmap gets a new size
  // or new storage.
  for (int32_t y = 0; y < fBitmap->Height(); ++y) fBitmapScanlines.push_back(fBitmap->ScanLine(y));
}

// ---- palette ---------------------------------------------------------------

bool TPxBitmap::AllocatePalette(int32_t n) {
  // The old palette goes first, so a refused length or a failed allocation leaves the raster with
  // none.
  FreePalette();
  if (n <= 0 || n > 256) return false;
  try {
    fRGBPalette = std::make_unique<TRGB[]>(size_t(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  fRGBPaletteLen = n;
  return true;
}

void TPxBitmap::FreePalette() {
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
}

TRGB TPxBitmap::GetPaletteEntry(int32_t index) const {
  if (index < 0 || index >= fRGBPaletteLen) return {};
  return fRGBPalette[size_t(index)];
}

void TPxBitmap::SetPaletteEntry(int32_t index, TRGB colour) {
  if (index < 0 || index >= fRGBPaletteLen) return;
  fRGBPalette[size_t(index)] = colour;
  // The window-system bitmap has a colour table of its own, which must show the same entry; it
  // grows when index lies beyond its end.
  if (fLocation == pxTBitmap && fBitmap) {
    auto& table = fBitmap->ColorTable();
    if (size_t(index) >= table.size()) table.resize(size_t(index) + 1);
    table[size_t(index)] = {colour.b, colour.g, colour.r, 0};
  }
}

void TPxBitmap::CopyPaletteTo(TPxBaseBitmap& DestBase) {
  auto* dest = dynamic_cast<TPxBitmap*>(&DestBase);
  if (!dest || dest == this) return;
  // The target loses its palette even when this raster has none to give. fPaletteUsed is then back
  // at 256.
  dest->FreePalette();
  dest->fPaletteUsed = 256;
  if (fRGBPaletteLen <= 0 || !dest->AllocatePalette(fRGBPaletteLen)) return;
  std::copy_n(fRGBPalette.get(), fRGBPaletteLen, dest->fRGBPalette.get());
  dest->fPaletteUsed = fPaletteUsed;
  if (dest->fLocation == pxTBitmap && dest->fBitmap) {
    auto& table = dest->fBitmap->ColorTable();
    table.resize(size_t(fRGBPaletteLen));
    for (int32_t i = 0; i < fRGBPaletteLen; ++i) table[size_t(i)] = {fRGBPalette[i].b, fRGBPalette[i].g, fRGBPalette[i].r, 0};
  }
}

// ---- storage ---------------------------------------------------------------

void TPxBitmap::FreeMemoryStorage() {
  // The block goes back through the allocator recorded with it, since fMemoryAllocator may have
  // been changed in the meantime. Memory supplied by a caller is not freed.
  if (fRealMemory && !fEncapsulatedFromMemory) {
    switch (fRealMemoryAllocator) {
      case pxmaVCL: FreeMem(fRealMemory); break;
      case pxmaSystem: PxGlobalFree(fRealMemory); break;
      case pxmaAuto: PxBlockFree(fRealMemory); break;
    }
  }
  fRealMemory = nullptr;
  fMemory = nullptr;
  for (void*& fragment : fFragments) PxGlobalFree(fragment);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

void TPxBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  FreePalette();
  // Views point into the file buffer, so they are dropped before it is released.
  ReleaseViews();
  fmemmap->DeAllocate();
  FreeMemoryStorage();
  // With an encapsulated bitmap just the pointer to it is dropped below; the object remains its
  // owner's.
  if (!fEncapsulatedFromTBitmap) fOwnedBitmap.reset();
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  // This comes after fBitmap is cleared, so the canvas loses its target together with the bitmap.
  BindCanvas();
  fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
  fFull = false;
  // The flags are cleared last, because the release steps above read them. fPixelFormat and
  // fLocation survive for the next allocation.
  fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
}

bool TPxBitmap::AllocateAlignedMemory(int64_t size) {
  const int64_t bytes = size + kAlignSpare;
  if (!BlockAllowed(bytes)) return false;
  void* block = nullptr;
  switch (fMemoryAllocator) {
    case pxmaVCL: TryGetMem(block, bytes); break;
    case pxmaSystem: block = PxGlobalAlloc(bytes); break;
    // During AllocateForOverwrite the second argument is false, and ClearAroundPixels afterwards
    // clears the bytes that no pixel covers.
    case pxmaAuto: block = PxBlockAlloc(bytes, !fOverwriteNext); break;
  }
  if (!block) return false;
  fRealMemory = block;
  fRealMemoryAllocator = fMemoryAllocator;
  const auto address = reinterpret_cast<uintptr_t>(block);
  // Moves up to the next multiple of 64: a remainder of 16 adds 48. The outer modulo makes the
  // step 0 for an address that is already aligned.
  fMemory = static_cast<uint8_t*>(block) + ((kAlign - address % kAlign) % kAlign);
  return true;
}

bool TPxBitmap::AllocateFragments() {
  if (!PxUseFragments) return false;
  // Starts with four fragments and doubles their number after each failure, so that smaller blocks
  // may still fit into divided memory.
  for (int64_t n = 4;;) {
    // Rounded up so that every row has a place: 101 rows in 4 fragments give 26 each, and the last
    // fragment uses 23.
    const int64_t rowsPerFragment = (fHeight + n - 1) / n;
    const int64_t fragmentBytes = rowsPerFragment * fRowLen;
    // The minimum size ends the search from the second round on; the first try with four fragments
    // is made for small rasters too.
    if (fragmentBytes < kFragmentMinBytes && n > 4) return false;
    fFragments.assign(size_t(n), nullptr);
    bool complete = true;
    for (void*& fragment : fFragments) {
      fragment = BlockAllowed(fragmentBytes) ? PxGlobalAlloc(fragmentBytes) : nullptr;
      if (!fragment) {
        complete = false;
        break;
      }
    }
    if (complete) {
      fFragmentsCount = int32_t(n);
      fRowsPerFragment = int32_t(rowsPerFragment);
      return true;
    }
    // An incomplete set is given back before the next try, or it would take the memory that try
    // needs.
    for (void*& fragment : fFragments) PxGlobalFree(fragment);
    fFragments.clear();
    n *= 2;
    if (n >= fHeight) return false;
  }
}

bool TPxBitmap::AllocateTBitmap(int64_t size) {
  const int64_t total = TotalMemory();
  if (total > 0 && size > total) return false;
  TPixelFormat format;
  switch (fPixelFormat) {
    case px1g: format = TPixelFormat::pf1bit; break;
    case px8p:
    case px8g: format = TPixelFormat::pf8bit; break;
    case px16g:
      format = TPixelFormat::pf8bit;
      // 16-bit grey is reduced to 8 bits here, so the geometry is worked out again. A caller must
      // read the format after Allocate instead of assuming the one it asked for.
      fPixelFormat = px8g;
      ComputeGeometry();
      break;
    case px24RGB: format = TPixelFormat::pf24bit; break;
    case px32RGB: format = TPixelFormat::pf32bit; break;
    default: return false;
  }
  try {
    // An encapsulated bitmap is reused and resized in place; otherwise the raster makes or keeps
    // its own.
    if (!fEncapsulatedFromTBitmap) {
      if (!fOwnedBitmap) fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    // The format changes while the bitmap is a single pixel, so no large old image has to be
    // converted.
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(format);
    fBitmap->SetSize(fWidth, fHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto& table = fBitmap->ColorTable();
  table.clear();
  if (fPixelFormat == px8g) {
    // An 8-bit bitmap shows its pixels through the colour table, so grey needs the ramp in which
    // entry i is grey i.
    for (int i = 0; i < 256; ++i) table.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
  } else if (fPixelFormat == px8p) {
    table.resize(256);
  }
  RebuildScanlineTable();
  BindCanvas();
  return true;
}

bool TPxBitmap::AllocateImage() {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == pxnull) return false;
  if (!PxWithinDecodeLimits(fWidth, fHeight)) return false;
  if (fPixelFormat == px8p && !AllocatePalette(256)) return false;
  ComputeGeometry();
  if (fRowLen <= 0) return false;
  const int64_t size = Size();
  // The size overrides the requested location: below fMinFileSize a file raster goes to memory,
  // above it a memory raster goes to a file, and at exactly that size both stay. With a limit of
  // 33554432, a file raster of 3000000 bytes is held in memory. Window-system bitmaps are exempt.
  if (fLocation == pxFile && size < fMinFileSize)
    fLocation = pxMemory;
  else if (fLocation == pxMemory && size > fMinFileSize)
    fLocation = pxFile;

  // Storage is tried in order: file, one aligned block, fragments, and finally a file again if
  // PxFileFallback permits it.
  if (fLocation == pxFile && !fmemmap->AllocateFile(size, "IMG", true)) fLocation = pxMemory;
  if (fLocation == pxMemory && !AllocateAlignedMemory(size) && !AllocateFragments()) {
    if (!PxFileFallback || !fmemmap->AllocateFile(size, "IMG", true)) return false;
    fLocation = pxFile;
  }
  if (fLocation == pxTBitmap && !AllocateTBitmap(size)) return false;
  fFull = false;
  return true;
}

bool TPxBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  // The same size and format keep the present storage with its pixels, palette and alpha plane.
  // Callers that need new storage set fFullReallocate first.
  if (!fFullReallocate && !IsEmpty() && ImageWidth == fWidth && ImageHeight == fHeight &&
      ImagePixelFormat == fPixelFormat)
    return true;
  // An encapsulated bitmap must stay attached, so only the alpha plane and palette are dropped,
  // and AllocateTBitmap resizes it.
  if (fEncapsulatedFromTBitmap && fLocation == pxTBitmap) {
    fAlphaChannel.reset();
    FreePalette();
  } else {
    FreeImage(true);
  }
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  const bool ok = AllocateImage();
  if (!ok) {
    const TPxPixelFormat recorded = fPixelFormat;
    // A failure partway may leave a palette or some storage behind; this removes it, and the
    // raster ends up with size 0.
    FreeImage(true);
    fPixelFormat = recorded;
  }
  // The request for new storage holds for one call, whether or not it succeeded.
  fFullReallocate = false;
  return ok;
}

bool TPxBitmap::AllocateForOverwrite(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  // The flag covers this one allocation. The caller must write every pixel, as only the bytes
  // around them are cleared.
  fOverwriteNext = true;
  const bool ok = Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
  fOverwriteNext = false;
  if (ok && fRealMemory && fRealMemoryAllocator == pxmaAuto) ClearAroundPixels();
  return ok;
}

// Everything of the block but the pixels: the bytes before the aligned rows, each row's
// padding and the spare bytes after the last row.
void TPxBitmap::ClearAroundPixels() {
  auto* block = static_cast<uint8_t*>(fRealMemory);
  // The bytes of a row that hold pixels, rounded up: 10 pixels of 1 bit use 2 bytes, which leaves
  // 2 of padding in a 4-byte row.
  const int64_t size = Size(), used = (int64_t(fWidth) * fBitCount + 7) / 8;
  std::memset(block, 0, size_t(fMemory - block));
  std::memset(fMemory + size, 0, size_t(block + size + kAlignSpare - (fMemory + size)));
  if (used < fRowLen)
    for (int32_t y = 0; y < fHeight; ++y) std::memset(fMemory + int64_t(y) * fRowLen + used, 0, size_t(fRowLen - used));
}

// ---- copying and hand-over -------------------------------------------------

void TPxBitmap::FillBytes(uint8_t value) {
  if (IsEmpty()) return;
  // A contiguous block is filled in one go, padding included; other storage is filled row by row.
  if (Memory()) {
    std::memset(fMemory, value, size_t(Size()));
    return;
  }
  TPxAccessScope writeOnly(*this, TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < fHeight; ++y) std::memset(GetScanline(y), value, size_t(fRowLen));
  ReleaseScanline();
}

void TPxBitmap::CopyRowsFrom(TPxBitmap& source, int32_t rows) {
  // Rows of equal width are copied whole. Otherwise only the pixels both rows
  // hold: whatever a writer left in the padding or in the bits beyond the width
  // never becomes a pixel of a wider raster.
  const int64_t bits = fWidth == source.fWidth ? int64_t(std::min(fRowLen, source.fRowLen)) * 8
                                               : int64_t(std::min(fWidth, source.fWidth)) * fBitCount;
  // Whole bytes are copied first, then the remaining bits under a mask. 13 pixels of 1 bit give
  // whole = 1 and 5 bits over, so lastMask is 0xFF << 3 = 0xF8. Both rasters must have the same
  // pixel format, and rows must not exceed either height.
  const size_t whole = size_t(bits / 8);
  const auto lastMask = uint8_t(0xFF << (8 - bits % 8));
  {
    TPxAccessScope readOnly(source, TPxDataAccess::pxdRead);
    TPxAccessScope writeOnly(*this, TPxDataAccess::pxdWrite);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* from = source.GetScanline(y);
      uint8_t* to = GetScanline(y);
      std::memcpy(to, from, whole);
      if (bits % 8 != 0) to[whole] = uint8_t(from[whole] & lastMask);
    }
    // Both working views are released while the access hints are still in force.
    ReleaseScanline();
    source.ReleaseScanline();
  }
}

void TPxBitmap::Assign(TPxBaseBitmap& SourceBase) {
  auto* source = dynamic_cast<TPxBitmap*>(&SourceBase);
  if (source == this) return;
  if (!source) {
    // Any other raster kind: size, format, rows and palette through the common interface.
    fFullReallocate = true;
    if (!Allocate(SourceBase.Width(), SourceBase.Height(), SourceBase.PixelFormat())) return;
    const size_t bytes = size_t(std::min(fRowLen, SourceBase.RowLen()));
    TPxAccessScope writeOnly(*this, TPxDataAccess::pxdWrite);
    for (int32_t y = 0; y < fHeight; ++y) std::memcpy(GetScanline(y), SourceBase.GetScanline(y), bytes);
    ReleaseScanline();
    if (SourceBase.PaletteLength() > 0 && AllocatePalette(SourceBase.PaletteLength()))
      for (int32_t i = 0; i < fRGBPaletteLen; ++i) fRGBPalette[size_t(i)] = SourceBase.GetPaletteEntry(i);
    return;
  }
  // A raster held in a window-system bitmap ignores an empty source and keeps its picture.
  if (fLocation == pxTBitmap && source->IsEmpty()) return;
  fFullReallocate = true;
  // The alignment is taken over before Allocate, which computes the row length from it. Equal row
  // lengths are what permits the direct file copy below.
  fBitAlignment = source->fBitAlignment;
  if (Allocate(source->fWidth, source->fHeight, source->fPixelFormat)) {
    if (fLocation == pxFile && source->fLocation == pxFile && fRowLen == source->fRowLen) {
      ReleaseViews();
      // Neither raster may go on using a mapped row while the file contents are copied as a whole.
      source->ReleaseViews();
      source->fmemmap->CopyTo(*fmemmap, 0, Size());
    } else {
      CopyRowsFrom(*source, fHeight);
    }
    fFull = source->fFull;
  }
  // An alpha plane has no alpha plane of its own, which also ends the recursion through
  // plane->Assign.
  if (!fIsAlpha) {
    if (source->fAlphaChannel) {
      auto plane = std::make_unique<TPxBitmap>();
      plane->fIsAlpha = true;
      // fLocation is read after Allocate, so the plane starts from the place where the pixels
      // really ended up.
      plane->fLocation = fLocation == pxTBitmap ? pxMemory : fLocation;
      plane->Assign(*source->fAlphaChannel);
      fAlphaChannel = std::move(plane);
    } else {
      fAlphaChannel.reset();
    }
  }
  // The palette has to follow Allocate, which frees the previous one.
  source->CopyPaletteTo(*this);
  fDefaultDitherMethod = source->fDefaultDitherMethod;
}

void TPxBitmap::AssignImage(TPxBitmap& Source) {
  if (&Source == this || Source.IsEmpty()) return;
  fFullReallocate = true;
  // Allocate frees the alpha plane along with the image, so the plane is set aside and put back
  // afterwards, also when the allocation fails.
  std::unique_ptr<TPxBitmap> ownAlpha = std::move(fAlphaChannel);
  if (Allocate(Source.fWidth, Source.fHeight, Source.fPixelFormat)) CopyRowsFrom(Source, fHeight);
  fAlphaChannel = std::move(ownAlpha);
  fFull = false;
  Source.CopyPaletteTo(*this);
}

void TPxBitmap::SwitchTo(TPxBitmap& Target) {
  if (&Target == this) return;
  // The target's previous contents are released first, since its pointers are overwritten below.
  Target.FreeImage(true);
  Target.fWidth = fWidth;
  Target.fHeight = fHeight;
  Target.fBitCount = fBitCount;
  Target.fChannelCount = fChannelCount;
  Target.fRowLen = fRowLen;
  Target.fPixelFormat = fPixelFormat;
  Target.fRGBPalette = std::move(fRGBPalette);
  Target.fRGBPaletteLen = fRGBPaletteLen;
  Target.fAlphaChannel = std::move(fAlphaChannel);
  Target.fIsAlpha = fIsAlpha;
  Target.fMemory = fMemory;
  Target.fRealMemory = fRealMemory;
  Target.fRealMemoryAllocator = fRealMemoryAllocator;
  // Moving the owner leaves the bitmap object at its address, so the plain pointer copied next
  // stays valid.
  Target.fOwnedBitmap = std::move(fOwnedBitmap);
  Target.fBitmap = fBitmap;
  Target.fBitmapScanlines = std::move(fBitmapScanlines);
  Target.fLocation = fLocation;
  Target.fFull = fFull;
  Target.fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
  Target.fEncapsulatedFromMemory = fEncapsulatedFromMemory;
  Target.fFragments = std::move(fFragments);
  Target.fFragmentsCount = fFragmentsCount;
  Target.fRowsPerFragment = fRowsPerFragment;
  Target.fOrigin = fOrigin;
  Target.fDefaultDitherMethod = fDefaultDitherMethod;
  Target.fBitAlignment = fBitAlignment;
  Target.fMemoryAllocator = fMemoryAllocator;
  // Mapped views move together with the file buffer they belong to.
  Target.fWorkingMap = fWorkingMap;
  Target.fScanlinesToUnMapPtr = std::move(fScanlinesToUnMapPtr);
  Target.fScanlinesToUnMapRow = std::move(fScanlinesToUnMapRow);
  std::swap(Target.fmemmap, fmemmap);
  Target.BindCanvas();

  // After the swap this raster holds the target's old buffer, which a new one replaces; fmemmap is
  // therefore never null.
  fmemmap = std::make_unique<TPxFileBuffer>();
  fWorkingMap = nullptr;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  fRGBPaletteLen = 0;
  // The raw pointers must be cleared, or both rasters would free the same storage. fLocation,
  // fBitAlignment and fMinFileSize stay, so a following Allocate works under the same settings.
  fMemory = nullptr;
  fRealMemory = nullptr;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  fFragments.clear();
  fFragmentsCount = fRowsPerFragment = 0;
  fWidth = fHeight = fBitCount = fChannelCount = fRowLen = 0;
  fPixelFormat = pxnull;
  fFull = false;
  fFullReallocate = true;
  fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
  fOrigin = pxboBOTTOMLEFT;
  BindCanvas();
}

void TPxBitmap::MoveAsideAndReallocate(TPxBitmap& aside, int32_t width, int32_t height) {
  // Format and height are read first, because SwitchTo resets them to pxnull and 0.
  const TPxPixelFormat format = fPixelFormat;
  const int32_t oldHeight = fHeight;
  SwitchTo(aside);
  // SwitchTo also resets the origin; without this line a top-left raster would change its row
  // order.
  fOrigin = aside.fOrigin;
  if (Allocate(width, height, format)) {
    // A taller raster gets just the old rows, a lower one loses those at the bottom.
    CopyRowsFrom(aside, std::min(height, oldHeight));
    aside.CopyPaletteTo(*this);
  }
  // The plane waited in aside, out of reach of Allocate, and returns even if the allocation
  // failed.
  fAlphaChannel = std::move(aside.fAlphaChannel);
  fFull = false;
}

void TPxBitmap::SetWidth(int32_t NewWidth) { ChangeSize(NewWidth, fHeight, fHeight); }

void TPxBitmap::SetHeight(int32_t NewHeight) { ChangeSize(fWidth, NewHeight, fWidth); }

// One side changes; the other side's current length decides whether there is
// storage to re-lay or only the new length to record.
void TPxBitmap::ChangeSize(int32_t NewWidth, int32_t NewHeight, int32_t OtherSide) {
  if (NewWidth == fWidth && NewHeight == fHeight) return;
  // The alpha plane is resized along with the picture so that both keep the same dimensions.
  if (fAlphaChannel) fAlphaChannel->ChangeSize(NewWidth, NewHeight, OtherSide);
  if (fLocation == pxTBitmap && fBitmap) {
    fBitmap->SetSize(NewWidth, NewHeight);
    // The size is read back from the bitmap, which has the last word on it.
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    ComputeGeometry();
    RebuildScanlineTable();
    return;
  }
  // With no format or no other side there is nothing to lay out yet. On a new raster, width 100
  // and height 50 are merely noted, and SetPixelFormat(px8g) then allocates 100 x 50.
  if (fPixelFormat == pxnull || OtherSide <= 0) {
    fWidth = NewWidth;
    fHeight = NewHeight;
    return;
  }
  TPxBitmap aside;
  MoveAsideAndReallocate(aside, NewWidth, NewHeight);
}

void TPxBitmap::SetBitAlignment(int32_t NewAlignment) {
  if (NewAlignment == fBitAlignment || (NewAlignment != 8 && NewAlignment != 16 && NewAlignment != 32)) return;
  fFullReallocate = true;
  if (IsEmpty()) {
    fBitAlignment = NewAlignment;
    return;
  }
  // Rows are laid out again for memory storage alone; a file or window-system bitmap with pixels
  // keeps its alignment.
  if (fLocation != pxMemory) return;
  TPxBitmap aside;
  const bool full = fFull;
  const TPxPixelFormat format = fPixelFormat;
  const int32_t width = fWidth, height = fHeight;
  SwitchTo(aside);
  fOrigin = aside.fOrigin;
  fBitAlignment = NewAlignment;
  if (Allocate(width, height, format)) {
    CopyRowsFrom(aside, height);
    aside.CopyPaletteTo(*this);
    fFull = full;
  }
  fAlphaChannel = std::move(aside.fAlphaChannel);
}

void TPxBitmap::SetLocation(TPxLocation NewLocation) {
  if (NewLocation == fLocation) return;
  fFullReallocate = true;
  if (IsEmpty()) {
    fLocation = NewLocation;
    return;
  }
  const TPxLocation oldLocation = fLocation;
  const bool full = fFull;
  const TPxPixelFormat format = fPixelFormat;
  const int32_t width = fWidth, height = fHeight;
  TPxBitmap aside;
  SwitchTo(aside);
  fOrigin = aside.fOrigin;
  fLocation = NewLocation;
  // The size rule in AllocateImage can send the raster back to where it was. In that case, or on
  // failure, the untouched original is handed back without copying a pixel.
  if (!Allocate(width, height, format) || fLocation == oldLocation) {
    aside.SwitchTo(*this);
    return;
  }
  CopyRowsFrom(aside, height);
  aside.CopyPaletteTo(*this);
  fIsAlpha = aside.fIsAlpha;
  fAlphaChannel = std::move(aside.fAlphaChannel);
  fFull = full;
}

void TPxBitmap::SetOrigin(TPxBitmapOrigin NewOrigin) {
  if (NewOrigin == fOrigin) return;
  // The rows are mirrored in storage and the origin changes with them, so GetScanline still
  // returns the same picture. With 4 rows, 0 and 3 change places, then 1 and 2; the middle row of
  // an odd height stays.
  for (int32_t top = 0, bottom = fHeight - 1; top < bottom && !IsEmpty(); ++top, --bottom) {
    // Two rows are needed at once, which GetScanline cannot offer for a file, as it keeps one
    // view.
    uint8_t* a = GetRow(top);
    uint8_t* b = GetRow(bottom);
    std::swap_ranges(a, a + fRowLen, b);
    FreeRow(top);
    FreeRow(bottom);
  }
  fOrigin = NewOrigin;
}

TPxBitmap* TPxBitmap::AlphaChannel() {
  if (fIsAlpha) return nullptr;
  // The plane is made on first request and starts opaque. An alpha plane itself returns nullptr.
  if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
  return fAlphaChannel.get();
}

void TPxBitmap::SetAlphaChannel(std::unique_ptr<TPxBitmap> plane) {
  if (fIsAlpha) return;
  if (plane) {
    // The raster takes ownership and marks the plane as alpha; a plane nested in it is dropped, as
    // planes do not nest.
    plane->fIsAlpha = true;
    plane->fAlphaChannel.reset();
  }
  fAlphaChannel = std::move(plane);
}

void TPxBitmap::SetPixelFormat(TPxPixelFormat NewFormat) {
  if (NewFormat == fPixelFormat) return;
  if (IsEmpty()) {
    fPixelFormat = NewFormat;
    fFullReallocate = true;
    // A size recorded earlier by SetWidth and SetHeight gets its storage now that the format is
    // known.
    if (fWidth > 0 && fHeight > 0) Allocate(fWidth, fHeight, NewFormat);
    return;
  }
  ConvertPixelFormat(*this, NewFormat);
}

// ---- window-system bitmap storage ------------------------------------------

TBitmap& TPxBitmap::VclBitmap() {
  SetLocation(pxTBitmap);
  // If the move to a window-system bitmap failed, an object is still supplied, so that the
  // returned reference is valid.
  if (!fBitmap) {
    if (!fOwnedBitmap) fOwnedBitmap = std::make_unique<TBitmap>();
    fBitmap = fOwnedBitmap.get();
  }
  AdjustCanvasOrientation();
  return *fBitmap;
}

TCanvas* TPxBitmap::Canvas() {
  VclBitmap();
  // No canvas is returned when the pixels are not in the bitmap, since drawing would not reach
  // them.
  return fLocation == pxTBitmap ? fCanvas.get() : nullptr;
}

void TPxBitmap::BindCanvas() {
  if (fCanvas) fCanvas->SetTarget(fLocation == pxTBitmap ? fBitmap : nullptr);
}

void TPxBitmap::AdjustCanvasOrientation() {
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>();
  BindCanvas();
  // Top-left storage is upside down for the bitmap, so drawing is mirrored by y' = fHeight - 1 -
  // y: with 100 rows, 0 becomes 99.
  if (fOrigin == pxboTOPLEFT) fCanvas->SetWorldTransform({1, 0, 0, -1, 0, double(fHeight) - 1});
  else if (fCanvas->AdvancedMode()) fCanvas->ResetWorldTransform();
}

void TPxBitmap::SetCanvasCurrentAlpha(int32_t v) {
  fCanvasCurrentAlpha = v;
  if (fPixelFormat != px8g) SetPixelFormat(px8g);
  TCanvas* canvas = Canvas();
  if (!canvas) return;
  // Only the drawing level is limited to 0..255; fCanvasCurrentAlpha keeps the value as given.
  const uint8_t level = uint8_t(std::clamp(v, 0, 255));
  canvas->PenColor = canvas->BrushColor = TRGB{level, level, level};
}

void TPxBitmap::UpdateFromTBitmap() {
  if (!fBitmap) return;
  TPxPixelFormat format = px24RGB;
  switch (fBitmap->PixelFormat()) {
    case TPixelFormat::pf1bit: format = px1g; break;
    case TPixelFormat::pf8bit: {
      const auto& table = fBitmap->ColorTable();
      // An 8-bit bitmap counts as grey when entry i is grey i throughout its table; an empty table
      // passes too. An alpha plane is grey whatever its table holds.
      bool greyRamp = true;
      for (size_t i = 0; i < table.size() && greyRamp; ++i)
        greyRamp = table[i].rgbBlue == i && table[i].rgbGreen == i && table[i].rgbRed == i;
      format = fIsAlpha || greyRamp ? px8g : px8p;
      break;
    }
    case TPixelFormat::pf32bit: format = px32RGB; break;
    default: break;
  }
  if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight || format != fPixelFormat) {
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fPixelFormat = format;
    ComputeGeometry();
    // The plane must match the new size; this allocation does not carry its old contents over.
    if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight))
      fAlphaChannel->Allocate(fWidth, fHeight, px8g);
    RebuildScanlineTable();
  }
  // The bitmap can get new storage without changing size, which shows in the address of its first
  // row.
  if (fBitmapScanlines.empty() || fBitmapScanlines.front() != fBitmap->ScanLine(0)) RebuildScanlineTable();
  if (fPixelFormat == px8p) {
    const auto& table = fBitmap->ColorTable();
    if (AllocatePalette(int32_t(std::min<size_t>(table.size(), 256))))
      for (int32_t i = 0; i < fRGBPaletteLen; ++i)
        fRGBPalette[size_t(i)] = {table[size_t(i)].rgbBlue, table[size_t(i)].rgbGreen, table[size_t(i)].rgbRed};
  }
}

void TPxBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {
  if (DoFreeImage) FreeImage(true);
  if (!obj) return;
  TPxPixelFormat format = fPixelFormat;
  switch (obj->PixelFormat()) {
    case TPixelFormat::pf1bit: format = px1g; break;
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: format = px8p; break;
    case TPixelFormat::pf24bit: format = px24RGB; break;
    case TPixelFormat::pf32bit: format = px32RGB; break;
    default: format = px24RGB; break;
  }
  // The same object with unchanged size and format is already in place, so nothing is rebuilt.
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight && format == fPixelFormat) return;
  if (!DoFreeImage) {
    // Without DoFreeImage the storage alone is replaced; the palette and the alpha plane stay.
    ReleaseViews();
    fmemmap->DeAllocate();
    FreeMemoryStorage();
  }
  // An owned bitmap is dropped unless it is obj itself, which must survive.
  if (fOwnedBitmap.get() != obj) fOwnedBitmap.reset();
  fWidth = obj->Width();
  fHeight = obj->Height();
  const auto pf = obj->PixelFormat();
  // For 4 and 8 bits the raster keeps the format it had, since the depth alone does not tell px8p
  // from px8g.
  if (pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf24bit || pf == TPixelFormat::pf32bit) fPixelFormat = format;
  ComputeGeometry();
  fLocation = pxTBitmap;
  fEncapsulatedFromTBitmap = true;
  fBitmap = obj;
  RebuildScanlineTable();
  BindCanvas();
}

void TPxBitmap::EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TPxPixelFormat bmpPixelFormat,
                                  bool DoFreeImage, TPxBitmapOrigin Origin) {
  if (DoFreeImage) FreeImage(true);
  if (!mem) return;
  if (!DoFreeImage) {
    ReleaseViews();
    fmemmap->DeAllocate();
    // The raster's own block is freed before fEncapsulatedFromMemory is set, as that flag would
    // prevent it.
    FreeMemoryStorage();
    if (!fEncapsulatedFromTBitmap) fOwnedBitmap.reset();
    fBitmap = nullptr;
    fBitmapScanlines.clear();
    fEncapsulatedFromTBitmap = false;
  }
  fWidth = std::max(bmpWidth, 0);
  fHeight = std::max(bmpHeight, 0);
  fPixelFormat = bmpPixelFormat;
  ComputeGeometry();
  fLocation = pxMemory;
  // Marks the memory as the caller's: it is used in place, must outlive its use here and is never
  // freed by this raster.
  fEncapsulatedFromMemory = true;
  fMemory = static_cast<uint8_t*>(mem);
  fRealMemory = mem;
  fOrigin = Origin;
  BindCanvas();
  if (fPixelFormat == px8p && fRGBPaletteLen == 0) AllocatePalette(256);
}

void TPxBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TPxPixelFormat SrcPixelFormat, TPxBitmapOrigin SrcOrigin, int32_t SrcRowLen) {
  if (!SrcBuffer || SrcRowLen <= 0) return;
  TPxBitmap source;
  source.EncapsulateMemory(const_cast<void*>(SrcBuffer), SrcWidth, SrcHeight, SrcPixelFormat, false, SrcOrigin);
  // The computed row length is replaced by that of the buffer, so sources with other padding are
  // read correctly. This must follow EncapsulateMemory, which sets fRowLen.
  source.fRowLen = SrcRowLen;
  if (!Allocate(SrcWidth, SrcHeight, SrcPixelFormat)) return;
  // The cast above is harmless to the buffer, as source is only read here and its destructor
  // leaves SrcBuffer alone.
  CopyRowsFrom(source, fHeight);
  fFull = false;
}

}  // namespace raster
