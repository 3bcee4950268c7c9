// Selection and transparency masks: 1-bit or 8-bit planes stored bottom row
// first, with the bounding rectangle of their set pixels and a "fully set" flag.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace raster {

class TPxBitmap;

class TPxMask {
 public:
  static constexpr int32_t kEmptyX1 = std::numeric_limits<int32_t>::max();

  // An empty mask: no bits, empty rectangle, Full false.
  TPxMask() = default;
  TPxMask(const TPxMask&) = delete;
  TPxMask& operator=(const TPxMask&) = delete;

  // Frees the old bits and allocates zero-filled rows (bitsperpixel 1 or 8);
  // empties the rectangle and clears Full. A size of 0 (or a negative one) or
  // another depth leaves the mask without bits. Raises std::bad_alloc when the
  // rows cannot be had.
  void AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel);
  // Frees the bits; width, height, bits per pixel and row length become 0.
  void FreeBits();

  // Row y (0 = top); the rows are stored bottom-up. nullptr outside the mask.
  uint8_t* GetScanline(int32_t y);
  const uint8_t* GetScanline(int32_t y) const;

  // Coordinates outside the mask are ignored. A non-zero Alpha extends the
  // rectangle; an 8-bit mask stores the low byte of Alpha.
  void SetPixel(int32_t x, int32_t y, int32_t Alpha);
  // 0 outside; the masked bit (128, 64, ... 1) of a 1-bit mask; the byte of an 8-bit mask.
  int32_t GetPixel(int32_t x, int32_t y) const;
  bool IsPointInside(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }
  // Every byte of every row := low byte of Alpha; the rectangle does not change.
  void Fill(int32_t Alpha);
  // Fill(0) and an empty rectangle.
  void Empty();
  bool IsEmpty() const { return fX1 == kEmptyX1; }
  // Recomputes the rectangle from the set pixels.
  void SyncRect();
  // Recomputes Full: every pixel set (255 for an 8-bit mask).
  void SyncFull();
  // Copies size, depth, bits, rectangle and Full; nothing for nullptr.
  void Assign(const TPxMask* Source);

  // Copies the pixels of Source into Dest where the mask is set, over the
  // mask's rectangle (see the implementation for the exact rules).
  // srconlymask: Source holds just the rectangle; dstonlymask: Dest does.
  void CopyPxBitmap(TPxBitmap& Dest, TPxBitmap& Source, bool dstonlymask, bool srconlymask,
                    bool UseAlphaChannel);
  // The alpha-plane part of CopyPxBitmap.
  void CopyPxBitmapAlpha(TPxBitmap& Dest, TPxBitmap& Source, bool dstonlymask, bool srconlymask);

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitsPerPixel() const { return fBitsperpixel; }
  int32_t Rowlen() const { return fRowlen; }
  const uint8_t* Bits() const { return fBits.empty() ? nullptr : fBits.data(); }
  uint8_t* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
  int32_t X1() const { return fX1; }
  int32_t Y1() const { return fY1; }
  int32_t X2() const { return fX2; }
  int32_t Y2() const { return fY2; }
  void SetX1(int32_t v) { fX1 = v; }
  void SetY1(int32_t v) { fY1 = v; }
  void SetX2(int32_t v) { fX2 = v; }
  void SetY2(int32_t v) { fY2 = v; }
  bool Full() const { return fFull; }
  void SetFull(bool v) { fFull = v; }

 private:
  struct TCopyArea;
  void EmptyRect();
  void ExtendRect(int32_t x, int32_t y);
  bool CopyAreaFor(const TPxBitmap& Dest, const TPxBitmap& Source, bool dstonlymask, bool srconlymask,
                   TCopyArea& area) const;
  bool RowFull(const uint8_t* row) const;
  void CopyRow(uint8_t* to, const uint8_t* from, int32_t y, const TCopyArea& area, int bytes) const;

  int32_t fWidth = 0, fHeight = 0;
  int32_t fBitsperpixel = 0;
  int32_t fRowlen = 0;
  std::vector<uint8_t> fBits;
  int32_t fX1 = kEmptyX1, fY1 = kEmptyX1, fX2 = 0, fY2 = 0;
  bool fFull = false;
};

}  // namespace raster
