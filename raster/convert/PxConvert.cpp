// Pixel-format conversion of whole rasters: the PixelFormat setter and
// CopyAndConvertFormat, driven by the table of row rules.
#include "raster/convert/PxConvert.h"

#include <algorithm>
#include <array>

#include "raster/core/PxAccessScope.h"
#include "raster/convert/PxConvertRows.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/convert/PxThreshold.h"

namespace raster {
namespace {

void ConvertPixels(TPxBitmap& Self, TPxBitmap& Source);

// Runs a row rule over every row, each source row fetched before the target
// row, so file-backed rasters need one row view each.
void RunRows(TPxBitmap& Self, TPxBitmap& Source, TPxRowConverter rows, TPxRowContext& context) {
  TPxAccessScope readOnly(Source, TPxDataAccess::pxdRead);
  TPxAccessScope writeOnly(Self, TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < Self.Height(); ++y) {
    const uint8_t* src = Source.GetScanline(y);
    uint8_t* dst = Self.GetScanline(y);
    context.Row = y;
    rows(src, dst, context);
  }
  Source.ReleaseScanline();
  Self.ReleaseScanline();
}

void SetPalette(TPxBitmap& Self, int32_t first, const TRGB* colours, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Self.SetPaletteEntry(first + i, colours[i]);
}

// px24RGB to px8p: the quantizer's palette (entries it did not write are black)
// and the index of every pixel.
void Quantize(TPxBitmap& Self, TPxBitmap& Source, TPxRowConverter rows, TPxRowContext& context) {
  std::array<TRGB, 256> palette{};
  TPxQuantizer quantizer(Source, palette, Self.PaletteUsed());
  SetPalette(Self, 0, palette.data(), 256);
  TPxColorIndexCache cache(quantizer);
  context.Quantizer = &cache;
  RunRows(Self, Source, rows, context);
}

void ConvertByRows(TPxBitmap& Self, TPxBitmap& Source, TPxRowConverter rows) {
  TPxRowContext context;
  context.Prepare(Source, Self);
  if (Self.PixelFormat() == px8p) {
    if (Source.PixelFormat() == px24RGB) return Quantize(Self, Source, rows, context);
    if (Source.PixelFormat() == px1g) {
      const TRGB blackAndWhite[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      SetPalette(Self, 0, blackAndWhite, 2);
    } else {
      std::array<TRGB, 256> ramp;
      for (int i = 0; i < 256; ++i) ramp[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
      SetPalette(Self, 0, ramp.data(), 256);
    }
  }
  RunRows(Self, Source, rows, context);
}

void ConvertVia24(TPxBitmap& Self, TPxBitmap& Source) {
  Source.SetPixelFormat(px24RGB);
  if (Source.PixelFormat() == px24RGB) ConvertPixels(Self, Source);
}

void ReduceToBW(TPxBitmap& Self, TPxBitmap& Source, TPxRowConverter ordered) {
  if (Self.DefaultDitherMethod() == pxOrdered) return ConvertByRows(Self, Source, ordered);
  if (Source.PixelFormat() == px48RGB) return ConvertVia24(Self, Source);
  ThresholdToBW(Source, Self, -1);
}

void ConvertPixels(TPxBitmap& Self, TPxBitmap& Source) {
  const TPxConversionRule& rule = PxConversionRule(Source.PixelFormat(), Self.PixelFormat());
  switch (rule.Kind) {
    case TPxRuleKind::None:
    case TPxRuleKind::Same: return;
    case TPxRuleKind::Via24: return ConvertVia24(Self, Source);
    case TPxRuleKind::ToBW: return ReduceToBW(Self, Source, rule.Rows);
    case TPxRuleKind::Rows: return ConvertByRows(Self, Source, rule.Rows);
  }
}

// A raster kept in a window-system bitmap converts only 1 bit to 24 bits and
// 24 bits to 1 bit or 8-bit grey, through a memory copy; for any other
// format the bitmap keeps its own, so the rows never disagree with it.
void ConvertBitmapStorage(TPxBitmap& bitmap, TPxPixelFormat NewFormat) {
  const TPxPixelFormat from = bitmap.PixelFormat();
  const bool converts = (from == px1g && NewFormat == px24RGB) ||
                        (from == px24RGB && (NewFormat == px1g || NewFormat == px8g));
  if (!converts) return;
  TPxBitmap work;
  work.SetLocation(pxMemory);
  work.SetDefaultDitherMethod(bitmap.DefaultDitherMethod());
  work.AssignImage(bitmap);
  work.SetPixelFormat(NewFormat);
  if (work.PixelFormat() == NewFormat) bitmap.AssignImage(work);
}

}  // namespace

void CopyAndConvertFormat(TPxBitmap& Self, TPxBitmap& Source) {
  if (&Self == &Source || Self.Location() == pxTBitmap) return;
  if (Self.Width() != Source.Width() || Self.Height() != Source.Height()) return;
  if (Source.PixelFormat() == pxnull || Source.IsEmpty() || Self.IsEmpty()) return;
  ConvertPixels(Self, Source);
  if (Source.HasAlphaChannel() && !Self.IsAlpha()) Self.AlphaChannel()->Assign(*Source.AlphaChannel());
}

void ConvertPixelFormat(TPxBitmap& bitmap, TPxPixelFormat NewFormat) {
  if (NewFormat == bitmap.PixelFormat()) return;
  if (bitmap.IsEmpty()) return bitmap.SetPixelFormat(NewFormat);  // records the format only
  if (bitmap.Location() == pxTBitmap) return ConvertBitmapStorage(bitmap, NewFormat);
  TPxBitmap source;
  bitmap.SwitchTo(source);
  if (!bitmap.Allocate(source.Width(), source.Height(), NewFormat)) {
    // No storage for the new format: the image stays as it was (pxnull empties it).
    if (NewFormat != pxnull) source.SwitchTo(bitmap);
    return;
  }
  CopyAndConvertFormat(bitmap, source);
}

void TransparentIndexToAlpha(TPxBitmap& Bitmap, int32_t TransparentIndex) {
  if (Bitmap.PixelFormat() != px8p || Bitmap.IsEmpty() || TransparentIndex < 0 || TransparentIndex > 255) return;
  TPxBitmap* alpha = Bitmap.AlphaChannel();
  if (alpha == nullptr || alpha->IsEmpty()) return;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    uint8_t* a = alpha->GetScanline(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x) a[x] = row[x] == TransparentIndex ? 0 : 255;
  }
  alpha->SetFull(false);
}

}  // namespace raster
