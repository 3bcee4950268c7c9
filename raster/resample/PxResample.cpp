// The resampler's entry points: the target size rules of ResampleTo, the
// in-place Resample, and the dispatch by pixel format and filter, with the
// alpha plane resized beside the image.
#include "raster/resample/PxResample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/convert/PxConvert.h"
#include "raster/resample/PxResampleKernel.h"
#include "raster/resample/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

namespace {

// Indexed by the filter's ordinal in both lookups, so the order must match TResampleFilter
// exactly. A new filter needs its name at the same position, or saved names would select another
// method.
constexpr const char* kFilterNames[kResampleFilterCount] = {
    "rfNone",   "rfTriangle",   "rfHermite",  "rfBell",     "rfBSpline",  "rfLanczos3",  "rfMitchell",
    "rfNearest", "rfLinear",    "rfFastLinear", "rfBilinear", "rfBicubic", "rfProjectBW", "rfProjectWB"};

bool IsProjection(TResampleFilter f) { return f == rfProjectBW || f == rfProjectWB; }
int32_t ProjectionMode(TResampleFilter f) { return f == rfProjectWB ? 1 : 0; }

// Brings a computed side into 1..INT32_MAX, so a division that rounds down to 0 still leaves one
// pixel.
int32_t SaturatedSide(int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, INT32_MAX)); }


// The colours of a palette raster's 256 indices as B, G, R (black past its palette).
std::vector<uint8_t> PaletteTable(const TPxBaseBitmap& Source) {
  // Always 256 entries, even for a shorter palette, so an 8-bit index cannot read past the table.
  std::vector<uint8_t> table(3 * 256, 0);
  for (int32_t i = 0; i < std::min(Source.PaletteLength(), 256); ++i) {
    const TRGB c = Source.GetPaletteEntry(i);
    table[size_t(3 * i)] = c.b;
    table[size_t(3 * i + 1)] = c.g;
    table[size_t(3 * i + 2)] = c.r;
  }
  return table;
}

// Source converted into a new px24RGB raster of the same size.
bool CopyAs24Bit(TPxBitmap& Source, TPxBitmap& copy) {
  if (!copy.Allocate(Source.Width(), Source.Height(), px24RGB)) return false;
  CopyAndConvertFormat(copy, Source);
  return true;
}

// Chooses the method for a source already in 24 bits. ResampleEx has dealt with rfBilinear and
// rfBicubic before, so they have no branch here.
void Resample24Bit(TPxBaseBitmap& Source, TPxBaseBitmap& Target, TResampleFilter Filter,
                   const TResampleProgress& OnProgress) {
  if (Filter == rfFastLinear) {
    ResampleFastLinear(Source, Target, OnProgress);
  } else if (IsProjection(Filter)) {
    ResampleProjection(Source, Target, ProjectionMode(Filter), OnProgress);
  } else if (IsKernelFilter(Filter)) {
    KernelResample(Source, Target, TKernelSource::Rgb24, ResampleFilters(Filter), OnProgress);
  } else if (auto* src = dynamic_cast<TPxBitmap*>(&Source); src && Filter == rfNone) {
    if (auto* dst = dynamic_cast<TPxBitmap*>(&Target)) PxBmpStretchEx(*src, *dst, OnProgress);
  }
}

// Source's alpha plane resized into Target's beside the image.
void ResampleAlphaPlane(TPxBitmap& Source, TPxBitmap& Target, TResampleFilter Filter) {
  // Asked before AlphaChannel is called on either raster, so a source without an alpha plane
  // leaves the target's alone.
  if (!Source.HasAlphaChannel() || Target.IsEmpty()) return;
  TPxBitmap* from = Source.AlphaChannel();
  TPxBitmap* to = Target.AlphaChannel();
  if (!from || !to) return;
  // The plane follows the image's filter only as far as ResampleGray8 has it: with bilinear,
  // bicubic and the projections it is resized by the fast linear method and stays grey.
  if (Filter == rfNone) PxBmpStretchEx(*from, *to);
  else ResampleGray8(*from, *to, Filter);
  to->SetFull(from->Full());
}

}  // namespace

// Relies on the enum's order: rfTriangle to rfLinear are contiguous, rfNearest among them, and are
// the entries of ResampleFilters that hold kernels.
bool IsKernelFilter(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

const char* ResampleFilterName(TResampleFilter filter) {
  return size_t(filter) < size_t(kResampleFilterCount) ? kFilterNames[size_t(filter)] : "";
}

// An unknown or null name returns false and leaves filter as the caller set it.
bool ResampleFilterFromName(const char* name, TResampleFilter& filter) {
  for (int i = 0; i < kResampleFilterCount; ++i)
    if (name && std::strcmp(name, kFilterNames[i]) == 0) {
      filter = TResampleFilter(i);
      return true;
    }
  return false;
}

bool ResampleTargetSize(int32_t srcWidth, int32_t srcHeight, int32_t TargetWidth, int32_t TargetHeight,
                        int32_t& width, int32_t& height) {
  if (srcWidth <= 0 || srcHeight <= 0 || (TargetWidth < 0 && TargetHeight < 0)) return false;
  // With a 400 x 200 source, -1 x 300 gives 400 * 300 / 200 = 600 columns. The absolute value is
  // taken in 64 bits because that of INT32_MIN does not fit in 32; SaturatedSide then limits it.
  int64_t w = TargetWidth == -1  ? int64_t(srcWidth) * TargetHeight / srcHeight
              : TargetWidth == 0 ? srcWidth
                                 : std::llabs(int64_t(TargetWidth));
  width = SaturatedSide(w);
  // Uses the final width, so the width has to be settled first. A 1000 x 10 source at 50 x -1
  // gives 10 * 50 / 1000 = 0, raised to 1 row.
  int64_t h = TargetHeight == -1  ? int64_t(srcHeight) * width / srcWidth
              : TargetHeight == 0 ? srcHeight
                                  : std::llabs(int64_t(TargetHeight));
  height = SaturatedSide(h);
  return true;
}

bool ResampleTo(TPxBitmap& Source, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                TResampleFilter FilterType, const TResampleProgress& OnProgress) {
  // Freeing the target below would destroy the source if both are one raster, so that case goes
  // through the temporary in Resample.
  if (&Source == &Target) return Resample(Source, TargetWidth, TargetHeight, FilterType, OnProgress);
  int32_t width = 0, height = 0;
  if (Source.IsEmpty() || !ResampleTargetSize(Source.Width(), Source.Height(), TargetWidth, TargetHeight, width, height))
    return false;
  // Freed only after the size is accepted; a rejected request leaves Target as it was.
  Target.FreeImage(true);
  if (!Target.Allocate(width, height, Source.PixelFormat())) return false;
  ResampleBitmap(Source, Target, FilterType, OnProgress);
  return true;
}

bool Resample(TPxBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
              const TResampleProgress& OnProgress) {
  if (Bitmap.IsEmpty() || (NewWidth == Bitmap.Width() && NewHeight == Bitmap.Height())) return false;
  // A separate raster keeps ResampleTo from routing back here, and Bitmap stays unchanged if the
  // resampling fails.
  TPxBitmap resized;
  if (!ResampleTo(Bitmap, resized, NewWidth, NewHeight, FilterType, OnProgress)) return false;
  Bitmap.Assign(resized);
  return true;
}

void ResampleBitmap(TPxBitmap& Source, TPxBitmap& Target, TResampleFilter Filter,
                    const TResampleProgress& OnProgress) {
  // Equal sizes are copied, not filtered, so the pixel format stays too: a px1g or px8p source is
  // not turned into px24RGB.
  if (Source.Width() == Target.Width() && Source.Height() == Target.Height()) {
    Target.Assign(Source);
    return;
  }
  if (Filter == rfNone) {
    if (!ReallocateAs(Target, Source.PixelFormat())) return;
    PxBmpStretchEx(Source, Target, OnProgress);
  } else if (Source.PixelFormat() == px1g) {
    // Filtering black and white pixels yields grey levels, which px1g cannot hold; only the
    // projections decide each pixel as black or white again.
    if (!ReallocateAs(Target, IsProjection(Filter) ? px1g : px24RGB)) return;
    Resample1BitEx(Source, Target, Filter);
  } else {
    ResampleEx(Source, Target, Filter, OnProgress);
  }
  // Runs after the branches above have settled the target's final format; a failed reallocation
  // returns before it.
  ResampleAlphaPlane(Source, Target, Filter);
}

bool ResampleToThroughTable(TPxBitmap& Source, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                            TResampleFilter FilterType, std::span<const uint8_t> ColourTable,
                            const TResampleProgress& OnProgress) {
  int32_t width = 0, height = 0;
  // The table must have exactly 256 entries because any byte value may index it. Nothing is
  // touched until all these checks pass.
  if (&Source == &Target || Source.IsEmpty() || Source.PixelFormat() != px24RGB || !IsKernelFilter(FilterType) ||
      ColourTable.size() != 256u ||
      !ResampleTargetSize(Source.Width(), Source.Height(), TargetWidth, TargetHeight, width, height))
    return false;
  Target.FreeImage(true);
  // Mirrors the plain copy ResampleBitmap makes at equal size: no kernel runs, so the table is
  // applied to the copy's colour bytes directly.
  if (width == Source.Width() && height == Source.Height()) {
    Target.Assign(Source);
    if (Target.IsEmpty()) return false;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = Target.GetScanline(y);
      for (size_t i = 0; i < size_t(width) * 3; ++i) row[i] = ColourTable[row[i]];
    }
    return true;
  }
  if (!Target.Allocate(width, height, px24RGB)) return false;
  // The lookup comes before the weighting, and the order matters. With a table sending values
  // below 128 to 0 and the rest to 255, equal parts of 100 and 200 give about 127; averaging first
  // would give 150 and then 255.
  KernelResample(Source, Target, TKernelSource::Mapped, ResampleFilters(FilterType), OnProgress, ColourTable);
  ResampleAlphaPlane(Source, Target, FilterType);
  return true;
}

void ResampleEx(TPxBaseBitmap& Source, TPxBitmap& Target, TResampleFilter Filter,
                const TResampleProgress& OnProgress) {
  // A 1 x 1 source goes the normal way: every method replicates its pixel.
  if (Source.Width() <= 0 || Source.Height() <= 0 || Target.IsEmpty()) return;
  const TPxPixelFormat format = Source.PixelFormat();
  // The area walk handles only these four formats. Any other one continues below as rfTriangle, so
  // a palette raster then takes the kernel path.
  if (Filter == rfBilinear || Filter == rfBicubic) {
    const int32_t mode = Filter == rfBicubic ? 1 : 0;
    if (format == px24RGB || format == px8g) {
      if (ReallocateAs(Target, format)) ResampleBilinearBicubic24(Source, Target, mode, OnProgress);
      return;
    }
    if (format == px48RGB || format == px16g) {
      if (ReallocateAs(Target, format)) ResampleBilinearBicubic48(Source, Target, mode, OnProgress);
      return;
    }
    Filter = rfTriangle;
  }
  if (format == px8g) {
    if (ReallocateAs(Target, px8g)) ResampleGray8(Source, Target, Filter);
    return;
  }
  if (format == px24RGB) {
    // The projections turn the target into px1g themselves, so preparing it as px24RGB would be
    // wasted.
    if (IsProjection(Filter) || ReallocateAs(Target, px24RGB)) Resample24Bit(Source, Target, Filter, OnProgress);
    return;
  }
  if (format == px8p && IsKernelFilter(Filter)) {
    // The indices are looked up as the kernel reads them: no true-colour copy of the source.
    if (ReallocateAs(Target, px24RGB))
      KernelResample(Source, Target, TKernelSource::Indexed, ResampleFilters(Filter), OnProgress, PaletteTable(Source));
    return;
  }
  // The remaining formats, and palettes with a non-kernel filter, go through a 24-bit copy. A
  // px48RGB source with rfLanczos3 therefore ends as px24RGB.
  auto* source = dynamic_cast<TPxBitmap*>(&Source);
  TPxBitmap copy;
  if (!source || !CopyAs24Bit(*source, copy)) return;
  if (IsProjection(Filter) || ReallocateAs(Target, px24RGB)) Resample24Bit(copy, Target, Filter, OnProgress);
}

bool ResampleToWithTransparentIndex(TPxBitmap& Source, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                                    TResampleFilter FilterType, int32_t TransparentIndex,
                                    const TResampleProgress& OnProgress) {
  const bool indexed = Source.PixelFormat() == px8p && TransparentIndex >= 0 && TransparentIndex < 256;
  const bool sameSize = TargetWidth == Source.Width() && TargetHeight == Source.Height();
  // Without a kernel pass there is no step that could derive the alpha from the index, so Source
  // itself gets the alpha plane first and is changed by this call.
  if (!indexed || !IsKernelFilter(FilterType) || sameSize) {
    if (indexed) TransparentIndexToAlpha(Source, TransparentIndex);
    return ResampleTo(Source, Target, TargetWidth, TargetHeight, FilterType, OnProgress);
  }
  if (!ResampleTo(Source, Target, TargetWidth, TargetHeight, FilterType, OnProgress) || Target.IsEmpty()) return false;
  TPxBitmap* alpha = Target.AlphaChannel();
  if (alpha == nullptr || alpha->IsEmpty()) return false;
  // The transparent index maps to 0 and the others to 255. Resampling this with the colours' own
  // filter gives in-between values along edges, about 128 where both weigh equally.
  std::vector<uint8_t> table(256, 255);
  table[size_t(TransparentIndex)] = 0;
  KernelResample(Source, *alpha, TKernelSource::Indexed, ResampleFilters(FilterType), {}, table);
  // Set without checking whether the index occurs in Source.
  alpha->SetFull(false);
  return true;
}

void ResampleGray8(TPxBaseBitmap& Source, TPxBaseBitmap& Target, TResampleFilter Filter) {
  if (Source.PixelFormat() != px8g || Target.PixelFormat() != px8g) return;
  // The second test also catches bilinear, bicubic and both projections, which leaves rfNone for
  // the nearest stretch.
  if (IsKernelFilter(Filter)) KernelResample(Source, Target, TKernelSource::Gray8, ResampleFilters(Filter), {});
  else if (Filter >= rfFastLinear) ResampleFastLinearGray8(Source, Target);
  else if (auto* src = dynamic_cast<TPxBitmap*>(&Source))
    if (auto* dst = dynamic_cast<TPxBitmap*>(&Target)) PxBmpStretchEx(*src, *dst);
}

void Resample1BitEx(TPxBitmap& Source, TPxBitmap& Target, TResampleFilter Filter) {
  if (Source.PixelFormat() != px1g || Source.IsEmpty()) return;
  // Must leave before the reallocation below, since a projection's target is px1g and not px24RGB.
  if (IsProjection(Filter)) {
    ResampleProjection1Bit(Source, Target, ProjectionMode(Filter));
    return;
  }
  if (!ReallocateAs(Target, px24RGB)) return;
  // One-bit sources have no area walk, so bilinear and bicubic share the fast linear method.
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic) ResampleFastLinear1Bit(Source, Target);
  else if (IsKernelFilter(Filter)) KernelResample(Source, Target, TKernelSource::Bits1, ResampleFilters(Filter), {});
}

}  // namespace raster
