// The raster every part of the program works on: size, pixel format, row
// length, optional palette and alpha plane, stored in memory (one aligned
// block or fragments), in a temporary file, or in a window-system-style bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "raster/core/PxBits.h"
#include "raster/core/PxFileBuffer.h"
#include "raster/core/PxVclBitmap.h"

namespace raster {

enum class TPxPixelFormat : uint8_t { pxnull, px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB };
using enum TPxPixelFormat;
constexpr int kPxPixelFormatCount = 11;

enum class TPxLocation : uint8_t { pxMemory, pxFile, pxTBitmap };
using enum TPxLocation;
enum class TPxBitmapOrigin : uint8_t { pxboBOTTOMLEFT, pxboTOPLEFT };
using enum TPxBitmapOrigin;
enum class TPxMemoryAllocator : uint8_t { pxmaVCL, pxmaSystem, pxmaAuto };
using enum TPxMemoryAllocator;
enum class TPxDitherMethod : uint8_t { pxOrdered, pxThreshold };
using enum TPxDitherMethod;

// One 24-bit colour: blue, green, red. The px24RGB pixel and the palette entry.
struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

constexpr int PxBitCount(TPxPixelFormat f) {
  constexpr int bits[kPxPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  return bits[int(f)];
}
constexpr int PxChannelCount(TPxPixelFormat f) {
  constexpr int channels[kPxPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  return channels[int(f)];
}
const char* PxPixelFormatName(TPxPixelFormat f);

// Module settings, written once at start-up and only read afterwards.
inline int64_t PxDefaultMinFileSize = -1;  // -1: from the physical memory
inline bool PxUseFragments = true;
inline bool PxFileFallback = true;

// MinFileSize for a new raster: the physical memory / 1.3 (32 MiB when unknown).
int64_t PxComputeMinFileSize();

class TCanvas;

class TPxBaseBitmap {
 public:
  virtual ~TPxBaseBitmap() = default;
  TPxBaseBitmap() = default;
  TPxBaseBitmap(const TPxBaseBitmap&) = delete;
  TPxBaseBitmap& operator=(const TPxBaseBitmap&) = delete;

  // Address of row Row (0 = top row of the picture).
  virtual uint8_t* GetScanline(int32_t Row) = 0;
  virtual int32_t BitCount() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Width() const = 0;
  virtual TPxPixelFormat PixelFormat() const = 0;
  virtual int32_t RowLen() const = 0;
  virtual TRGB* PaletteBuffer() = 0;
  virtual TRGB GetPaletteEntry(int32_t index) const = 0;
  virtual void SetPaletteEntry(int32_t index, TRGB colour) = 0;
  virtual int32_t PaletteLength() const = 0;
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) = 0;
  virtual void Assign(TPxBaseBitmap& Source) = 0;
  virtual void CopyPaletteTo(TPxBaseBitmap& Dest) = 0;

  TPxDataAccess Access() const { return fAccess; }
  void SetAccess(TPxDataAccess a) { fAccess = a; }

 protected:
  TPxDataAccess fAccess = TPxDataAccess::pxdReadWrite;
};

class TPxBitmap : public TPxBaseBitmap {
 public:
  TPxBitmap();
  TPxBitmap(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat);
  explicit TPxBitmap(TPxBitmap& image);  // a full copy (Assign)
  static std::unique_ptr<TPxBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                         TPxLocation ImageLocation);
  ~TPxBitmap() override;

  // ---- TPxBaseBitmap
  uint8_t* GetScanline(int32_t Row) override;
  int32_t BitCount() const override { return fBitCount; }
  int32_t Height() const override { return fHeight; }
  int32_t Width() const override { return fWidth; }
  TPxPixelFormat PixelFormat() const override { return fPixelFormat; }
  int32_t RowLen() const override { return fRowLen; }
  TRGB* PaletteBuffer() override { return fRGBPalette.get(); }
  TRGB GetPaletteEntry(int32_t index) const override;
  void SetPaletteEntry(int32_t index, TRGB colour) override;
  int32_t PaletteLength() const override { return fRGBPaletteLen; }
  // New size and format with every pixel zero; false (and an empty raster)
  // when no storage can be had or the size lies outside the decode limits.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // The same for a caller that writes every pixel of every row before anything reads them:
  // a large block kept from an earlier picture is not cleared first (its pixels are
  // whatever that picture left); the bytes after the pixels of each row and around the rows
  // are cleared all the same.
  bool AllocateForOverwrite(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat);
  void Assign(TPxBaseBitmap& Source) override;
  void CopyPaletteTo(TPxBaseBitmap& Dest) override;

  // ---- whole-image operations
  void FreeImage(bool freeAlpha);
  bool IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }
  void AssignImage(TPxBitmap& Source);
  void SwitchTo(TPxBitmap& Target);
  void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
  void EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TPxPixelFormat bmpPixelFormat,
                         bool DoFreeImage, TPxBitmapOrigin Origin);
  void CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight, TPxPixelFormat SrcPixelFormat,
                      TPxBitmapOrigin SrcOrigin, int32_t SrcRowLen);
  // A row (addressed as for pxboBOTTOMLEFT) valid until FreeRow, also with file storage.
  uint8_t* GetRow(int32_t Row);
  void FreeRow(int32_t Row);
  // Writes back and releases the row view GetScanline handed out (file storage).
  void ReleaseScanline();
  // Re-reads size and format after a caller changed the bitmap of VclBitmap().
  void UpdateFromTBitmap();
  // Makes the bitmap's drawing surface address the raster's rows: upside down (a world transform)
  // for pxboTOPLEFT, whose rows the bitmap holds bottom row first.
  void AdjustCanvasOrientation();
  // Bytes of pixel data: RowLen x Height.
  int64_t Size() const { return int64_t(fRowLen) * fHeight; }
  // The start of the pixel block with one-block memory storage (the address of
  // the bottom stored row), else nullptr.
  uint8_t* Memory() const { return fLocation == pxMemory && fFragmentsCount == 0 ? fMemory : nullptr; }

  // ---- properties
  void SetWidth(int32_t NewWidth);
  void SetHeight(int32_t NewHeight);
  // On an empty raster records the format; otherwise converts the pixels.
  void SetPixelFormat(TPxPixelFormat NewFormat);
  int32_t ChannelCount() const { return fChannelCount; }
  TPxLocation Location() const { return fLocation; }
  void SetLocation(TPxLocation NewLocation);
  TPxBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TPxBitmapOrigin NewOrigin);
  int32_t BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int32_t NewAlignment);
  TPxMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPxMemoryAllocator a) { fMemoryAllocator = a; }
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t v) { fMinFileSize = v; }
  // The alpha plane (px8g, 255 = opaque), created full on first use; nullptr
  // when this raster is itself an alpha plane.
  TPxBitmap* AlphaChannel();
  void SetAlphaChannel(std::unique_ptr<TPxBitmap> plane);
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  void RemoveAlphaPlane() { fAlphaChannel.reset(); }
  bool IsAlpha() const { return fIsAlpha; }
  bool Full() const { return fFull; }
  void SetFull(bool v) { fFull = v; }
  // Moves the pixels into the window-system-style bitmap and gives it (Location may stay as it
  // was when the pixel format has no bitmap form).
  TBitmap& VclBitmap();
  // The same, giving the bitmap's drawing surface with its orientation adjusted; nullptr when
  // the raster cannot live in a bitmap. Valid until the raster's storage changes.
  TCanvas* Canvas();
  // The bitmap's row addresses, its top row first (empty unless the raster lives in a bitmap).
  std::span<uint8_t* const> TBitmapScanlines() const { return fBitmapScanlines; }
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  TPxDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPxDitherMethod m) { fDefaultDitherMethod = m; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double v) { fBlackValue = v; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double v) { fWhiteValue = v; }
  int32_t Contrast() const { return fContrast; }
  void SetContrast(int32_t v) { fContrast = v; }
  const int32_t* ChannelOffset() const { return fChannelOffset; }
  void SetChannelOffset(int channel, int32_t v) { if (channel >= 0 && channel < 4) fChannelOffset[channel] = v; }
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool v) { fEnableChannelOffset = v; }
  int32_t PaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int32_t v) { fPaletteUsed = v; }
  void* UndoInfo() const { return fUndoInfo; }
  void SetUndoInfo(void* v) { fUndoInfo = v; }
  int32_t CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  // Switches the raster to an 8-bit grey bitmap and makes that grey level (held to 0..255) the
  // pen and brush colour of its canvas.
  void SetCanvasCurrentAlpha(int32_t v);
  int32_t FragmentsCount() const { return fFragmentsCount; }
  TPxFileBuffer& FileBuffer() { return *fmemmap; }

  // Sets every byte of every row (padding included) to value.
  void FillBytes(uint8_t value);
  // Gives the raster a palette of n zeroed entries (n <= 256); false when it cannot be had.
  bool AllocatePalette(int32_t n);
  void FreePalette();

 private:
  bool AllocateImage();
  bool AllocateAlignedMemory(int64_t size);
  void ClearAroundPixels();
  bool AllocateFragments();
  bool AllocateTBitmap(int64_t size);
  void FreeMemoryStorage();
  void ComputeGeometry();
  void RebuildScanlineTable();
  // Points the canvas at the bitmap the pixels live in (at none when they live elsewhere).
  void BindCanvas();
  void CopyRowsFrom(TPxBitmap& source, int32_t rows);
  void MoveAsideAndReallocate(TPxBitmap& aside, int32_t width, int32_t height);
  void ChangeSize(int32_t NewWidth, int32_t NewHeight, int32_t OtherSide);
  void ReleaseViews();
  uint8_t* RowAddress(int32_t storedRow, bool keepView);

  std::unique_ptr<TPxFileBuffer> fmemmap;
  uint8_t* fWorkingMap = nullptr;
  std::unique_ptr<TRGB[]> fRGBPalette;
  int32_t fRGBPaletteLen = 0;
  std::unique_ptr<TPxBitmap> fAlphaChannel;
  uint8_t* fMemory = nullptr;
  void* fRealMemory = nullptr;
  TPxMemoryAllocator fRealMemoryAllocator = pxmaAuto;
  std::unique_ptr<TBitmap> fOwnedBitmap;
  TBitmap* fBitmap = nullptr;
  std::vector<uint8_t*> fBitmapScanlines;
  std::vector<uint8_t*> fScanlinesToUnMapPtr;
  std::vector<int32_t> fScanlinesToUnMapRow;
  TPxBitmapOrigin fOrigin = pxboBOTTOMLEFT;
  int32_t fWidth = 0, fHeight = 0, fBitCount = 0, fChannelCount = 0, fRowLen = 0;
  TPxPixelFormat fPixelFormat = pxnull;
  bool fIsAlpha = false;
  TPxLocation fLocation = pxFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false, fEncapsulatedFromMemory = false;
  int64_t fMinFileSize;
  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  int32_t fPaletteUsed = 256;
  double fBlackValue = 0, fWhiteValue = 0;
  int32_t fChannelOffset[4] = {0, 0, 0, 0};
  bool fEnableChannelOffset = false;
  int32_t fContrast = 0;
  int32_t fBitAlignment = 32;
  TPxMemoryAllocator fMemoryAllocator = pxmaAuto;
  bool fFullReallocate = true;
  bool fOverwriteNext = false;  // AllocateForOverwrite's block may keep an earlier picture
  void* fUndoInfo = nullptr;
  int32_t fCanvasCurrentAlpha = -1;
  std::unique_ptr<TCanvas> fCanvas;
  int32_t fFragmentsCount = 0;
  int32_t fRowsPerFragment = 0;
  std::vector<void*> fFragments;
};

// Converts the pixels of a non-empty raster to another format (pixel-format
// conversion module).
void ConvertPixelFormat(TPxBitmap& bitmap, TPxPixelFormat NewFormat);

namespace test_hooks {
// Pretends that no memory block larger than bytes can be had (-1: no limit),
// so the fragment and file fallbacks can be exercised.
void SetLargestMemoryBlock(int64_t bytes);
}  // namespace test_hooks

}  // namespace raster
