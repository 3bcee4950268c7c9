// The target size of each frame and the resizing step of the frame loop: units, modes,
// policies, gamma-correct resampling, the throttle for very large outputs, parked preview inputs.
#include "engine/TargetSize.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/ImageItem.h"
#include "engine/PicVorpex.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "imageio/formats/ImageIOGif.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/ImageProc.h"
#include "raster/colour/PxColorOps.h"
#include "raster/edit/PxEdit.h"
#include "raster/core/PxLimits.h"
#include "raster/resample/PxResample.h"

namespace engine {

using namespace foundation;

namespace {

// Boxes above this many pixels are logged as very large.
constexpr int64_t kLargeBoxArea = 99'980'001;
// Sides above this many pixels turn the throttle on (multi-task runs).
constexpr int32_t kHugeOutputSide = 5000;
constexpr auto kThrottleStep = std::chrono::milliseconds(200);
// Preview sources wider or higher than this are parked on disk.
constexpr int32_t kParkSide = 4000;
constexpr double kLinearGamma = 0.454545;
constexpr double kDisplayGamma = 2.2;

// Halves to even; values beyond the 32-bit range saturate (they are refused later).
int32_t RoundSize(double value) {
  if (!(value == value)) return 0;
  const double r = std::nearbyint(value);
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

// The resolution for inch and centimetre sizes.
double UnitResolution(const TImageItem& item) {
  const TVorpexProfile& profile = item.Profile();
  return profile.ChangeDpi ? double(profile.Dpi) : double(item.DpiX);
}

// The header's size; a header that gave none takes the decoded frame's.
std::pair<int32_t, int32_t> HeaderSize(const TImageItem& item, bool original) {
  const imageio::TImageParams& params = item.Io->Params();
  int32_t w = original ? params.OriginalWidth() : params.Width();
  int32_t h = original ? params.OriginalHeight() : params.Height();
  if (original && (w <= 0 || h <= 0)) w = params.Width(), h = params.Height();
  if ((w <= 0 || h <= 0) && !item.BmpInput->IsEmpty()) w = item.BmpInput->Width(), h = item.BmpInput->Height();
  return {w, h};
}

// A profile length in pixels: Width (horizontal) or Height of the profile in its unit.
int32_t ProfileLength(const TImageItem& item, int32_t value, bool horizontal) {
  const TVorpexProfile& profile = item.Profile();
  switch (profile.ResUnit) {
    case RU_Pixel: return value;
    case RU_Percent: {
      const auto [ow, oh] = HeaderSize(item, true);
      return RoundSize(double(horizontal ? ow : oh) * value / 100.0);
    }
    case RU_Inch: return RoundSize(value / 100.0 * UnitResolution(item));
    case RU_Centimeter: return RoundSize(value / 100.0 / 2.54 * UnitResolution(item));
  }
  return value;
}

// The decode limits also bound every output: a larger target would only end in an
// allocation failure (or the system's out-of-memory killer) much later.
void CheckTarget(TPicVorpex& worker, TImageItem& item) {
  const int64_t w = item.TargetWidth, h = item.TargetHeight;
  const bool decoded = !item.BmpInput->IsEmpty();
  const char* why = nullptr;
  if (w >= 1 && h >= 1) {
    if (!raster::PxWithinDecodeLimits(w, h)) why = TT("Output size %dx%d of \"%s\" exceeds the limits of this program");
  } else if (decoded) {
    why = TT("Output size %dx%d of \"%s\" is empty");
  }
  if (!why) return;
  TLogText text = FormatLogText(TranslatedLogText(why), w, h, item.Filename);
  worker.Log(item, LK_ERROR, text);
  throw ELogTextError(std::move(text));
}

// A colour as the fill value of a raster of another pixel format.
double FillValueFor(const raster::TPxBitmap& bitmap, TColor colour) {
  switch (bitmap.PixelFormat()) {
    case raster::px8g:
    case raster::px8p:
    case raster::px1g: {
      const uint32_t rgb = ((uint32_t(colour) & 0xFF) << 16) | (uint32_t(colour) & 0xFF00) | ((uint32_t(colour) >> 16) & 0xFF);
      return double(raster::RGBToGrayLevel(rgb));
    }
    case raster::px16g: {
      const uint32_t rgb = ((uint32_t(colour) & 0xFF) << 16) | (uint32_t(colour) & 0xFF00) | ((uint32_t(colour) >> 16) & 0xFF);
      return double(raster::RGBToGrayLevel(rgb) * 257);
    }
    default: return double(uint32_t(colour) & 0xFFFFFF);
  }
}

void Gamma(raster::TPxBitmap& bitmap, double gamma) {
  raster::TImageProc proc(&bitmap);
  raster::GammaCorrect(proc, gamma, raster::PxAllChannels);
}

// The index standing for the transparent pixels of the decoded GIF picture, -1 when none.
int32_t InputTransparentIndex(const TImageItem& item) {
  return item.GifFrames != nullptr && item.BmpInput->PixelFormat() == raster::px8p
             ? item.GifFrames->PictureTransparentIndex
             : -1;
}

// Resamples source into target at width x height, in linear light when the profile asks.
void ResampleInto(TImageItem& item, raster::TPxBitmap& source, raster::TPxBitmap& target, int32_t width,
                  int32_t height) {
  if (!raster::PxWithinDecodeLimits(width, height))
    throw std::runtime_error(SafeFormat("Output size %dx%d exceeds the limits of this program", width, height));
  const bool gamma = item.Profile().FixGamma;
  const raster::TResampleFilter filter = item.Run().ResampleFilter;
  bool done = false;
  // Where the picture is only read, the gamma correction reads a true-colour source through its
  // table as the kernel filters resample it, and source stays as it is.
  if (gamma && ReadsTrueColourOnly(item) && source.PixelFormat() == raster::px24RGB) {
    const std::array<uint8_t, 256> linear = raster::BuildGammaLUT8(kLinearGamma);
    done = raster::ResampleToThroughTable(source, target, width, height, filter, linear);
  } else {
    if (gamma) Gamma(source, kLinearGamma);
    const int32_t transparent = &source == item.BmpInput.get() ? InputTransparentIndex(item) : -1;
    done = raster::ResampleToWithTransparentIndex(source, target, width, height, filter, transparent);
  }
  if (!done) throw std::runtime_error(SafeFormat("Not enough memory for %dx%d pixels", width, height));
  if (gamma) Gamma(target, kDisplayGamma);
}

// A blank raster of the given size and format filled with a colour, opaque.
void AllocateFilled(raster::TPxBitmap& bitmap, int32_t width, int32_t height, raster::TPxPixelFormat format,
                    TColor colour) {
  bitmap.FreeImage(true);
  if (!raster::PxWithinDecodeLimits(width, height) || !bitmap.Allocate(width, height, format))
    throw std::runtime_error(SafeFormat("Not enough memory for %dx%d pixels", width, height));
  raster::Fill(bitmap, FillValueFor(bitmap, colour));
}

// The rectangle of target's size centred on source, cut out; whatever of it lies outside the
// source stays PadColor (transparent where the source has an alpha plane).
void CutCentre(TImageItem& item, raster::TPxBitmap& source, raster::TPxBitmap& target) {
  const int32_t tw = item.TargetWidth, th = item.TargetHeight;
  const int32_t left = (source.Width() - tw) / 2, top = (source.Height() - th) / 2;
  AllocateFilled(target, tw, th, source.PixelFormat(), item.Profile().PadColor);
  const int32_t sx = std::max(left, 0), sy = std::max(top, 0);
  const int32_t dx = std::max(-left, 0), dy = std::max(-top, 0);
  const int32_t w = std::min(source.Width() - sx, tw - dx), h = std::min(source.Height() - sy, th - dy);
  if (w < 1 || h < 1) return;
  raster::CopyRectTo(source, target, sx, sy, dx, dy, w, h);
  if (source.HasAlphaChannel()) {
    raster::TPxBitmap* alpha = target.AlphaChannel();
    raster::Fill(*alpha, 0);
    raster::CopyRectTo(*source.AlphaChannel(), *alpha, sx, sy, dx, dy, w, h);
    alpha->SetFull(false);
  }
}

// The huge-output throttle: once any output of a multi-task run was larger than 5000 pixels
// on a side, every resize of that run holds the run's resize lock, so no two overlap.
class TResizeThrottle {
 public:
  TResizeThrottle(TPicVorpex& worker, TImageItem& item) : fRun(item.Run()) {
    DebugTrace("before resize");
    const TRunSettings& settings = item.Settings();
    if (!settings.Multithread || settings.Threads <= 1) return;
    {
      std::lock_guard lock(worker.FCsSizeCheck);
      if (!fRun.HugeOutput && (item.TargetWidth > kHugeOutputSide || item.TargetHeight > kHugeOutputSide)) {
        fRun.HugeOutput = true;
        worker.Log(item, LK_HINT, TT("Very large output, resizing throttled"));
      }
    }
    if (!fRun.HugeOutput) return;
    while (!fRun.ResizeLock.try_lock_for(kThrottleStep))
      if (item.Cancelled()) throw std::runtime_error("Cancelled");
    fHeld = true;
    fRun.WaitForResizing = true;
  }
  ~TResizeThrottle() {
    if (fHeld) {
      fRun.WaitForResizing = false;
      fRun.ResizeLock.unlock();
    }
    DebugTrace("after resize");
  }
  TResizeThrottle(const TResizeThrottle&) = delete;
  TResizeThrottle& operator=(const TResizeThrottle&) = delete;

 private:
  TRunState& fRun;
  bool fHeld = false;
};

// ---- parking a preview source

// Writes a px24RGB raster as a bottom-up 24-bit BMP to an open descriptor.
bool WriteBmp24(int fd, raster::TPxBitmap& bitmap) {
  const int64_t w = bitmap.Width(), h = bitmap.Height();
  const int64_t row = (w * 3 + 3) / 4 * 4;
  const int64_t size = 54 + row * h;
  if (size > int64_t(std::numeric_limits<int32_t>::max())) return false;
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&header](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
  };
  put32(2, uint32_t(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  header[26] = 1;
  header[28] = 24;
  put32(34, uint32_t(row * h));
  if (::write(fd, header, sizeof header) != ssize_t(sizeof header)) return false;
  std::vector<uint8_t> line(size_t(row), 0);
  for (int64_t y = h - 1; y >= 0; --y) {
    std::memcpy(line.data(), bitmap.GetScanline(int32_t(y)), size_t(w * 3));
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) return false;
  }
  return true;
}

// Reads back what WriteBmp24 wrote for a raster of the size remembered.
bool ReadBmp24(const std::string& path, int32_t width, int32_t height, raster::TPxBitmap& bitmap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const int64_t row = (int64_t(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> line(static_cast<size_t>(row));
  bool ok = ::lseek(fd, 54, SEEK_SET) == 54 && bitmap.Allocate(width, height, raster::px24RGB);
  for (int64_t y = height - 1; ok && y >= 0; --y) {
    ok = ::read(fd, line.data(), line.size()) == ssize_t(line.size());
    if (ok) std::memcpy(bitmap.GetScanline(int32_t(y)), line.data(), size_t(width) * 3);
  }
  ::close(fd);
  if (!ok) bitmap.FreeImage(true);
  return ok;
}

// A parked source: its file is removed when the item lets go of it.
struct TParkedInput {
  std::string Path;
  int32_t Width = 0, Height = 0;
  ~TParkedInput() {
    if (!Path.empty()) ::unlink(Path.c_str());
  }
};

// Claims a free "TNW_TMPnnn.BMP" in the temporary folder: created here, never an existing
// file or a link someone placed there. -1 when all thousand names are taken.
int ClaimParkingFile(std::string& path) {
  std::string folder = GetTempFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (int n = 0; n <= 999; ++n) {
    path = folder + SafeFormat("TNW_TMP%.3d.BMP", n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != ELOOP) break;
  }
  path.clear();
  return -1;
}

}  // namespace

void FitTargetSize(TPicVorpex& Worker, TImageItem& Item, int32_t BoxWidth, int32_t BoxHeight, bool KeepAspect) {
  const imageio::TImageParams& params = Item.Io->Params();
  const auto [hw, hh] = HeaderSize(Item, false);
  if (hw <= 0 || hh <= 0) return;
  int32_t bw = BoxWidth, bh = BoxHeight;
  const TVorpexProfile& profile = Item.Profile();
  if (profile.AdjustPortrait && hw < hh) std::swap(bw, bh);
  if (KeepAspect || profile.Mode == RM_Fit) {
    double f = double(bh) / hh;
    if (bw < 1 || bh < 1) {
      if (bh < bw) f = double(bw) / hw;
    } else {
      f = std::min(double(bh) / hh, double(bw) / hw);
    }
    Item.TargetWidth = RoundSize(hw * f);
    Item.TargetHeight = RoundSize(hh * f);
  } else {
    Item.TargetWidth = bw;
    Item.TargetHeight = bh;
  }
  const int32_t orientation = params.EXIF_Orientation();
  if (Item.BmpInput->IsEmpty() && orientation >= 5 && orientation <= 8) std::swap(Item.TargetWidth, Item.TargetHeight);
  if (int64_t(BoxWidth) * BoxHeight > kLargeBoxArea)
    Worker.LogFmt(Item, LK_WARNING, TT("Very large output resolution (%dx%d)"), BoxWidth, BoxHeight);
}

void ComputeTargetSize(TPicVorpex& Worker, TImageItem& Item) {
  Item.TargetWidth = Item.TargetHeight = 0;
  const TVorpexProfile& profile = Item.Profile();
  if (profile.ResUnit == RU_Percent) {
    Item.TargetWidth = ProfileLength(Item, profile.Width, true);
    Item.TargetHeight = ProfileLength(Item, profile.Height, false);
  } else {
    FitTargetSize(Worker, Item, ProfileLength(Item, profile.Width, true), ProfileLength(Item, profile.Height, false),
                  false);
  }
  const auto [ow, oh] = HeaderSize(Item, true);
  if (profile.Policy == RP_OnlyEnlarge && (Item.TargetWidth < ow || Item.TargetHeight < oh)) {
    Item.TargetWidth = ow;
    Item.TargetHeight = oh;
  } else if (profile.Policy == RP_OnlyReduce && (ow < Item.TargetWidth || oh < Item.TargetHeight)) {
    Item.TargetWidth = ow;
    Item.TargetHeight = oh;
  }
  CheckTarget(Worker, Item);
}

bool ReadsTrueColourOnly(const TImageItem& Item) {
  return !Item.Preview() && (!Item.Profile().FixGamma || raster::IsKernelFilter(Item.Run().ResampleFilter));
}

bool KeepsPalette(const TImageItem& Item) {
  const TVorpexProfile& profile = Item.Profile();
  if (Item.Preview() || profile.FixGamma || profile.Mode == RM_Crop || profile.Mode == RM_Center ||
      !raster::IsKernelFilter(Item.Run().ResampleFilter))
    return false;
  const auto [w, h] = HeaderSize(Item, false);
  return Item.TargetWidth != w || Item.TargetHeight != h;
}

void ResizeFrame(TPicVorpex& Worker, TImageItem& Item) {
  raster::TPxBitmap& output = *Item.BmpOutput;
  const int32_t tw = Item.TargetWidth, th = Item.TargetHeight;
  if (tw < 1 || th < 1 || !raster::PxWithinDecodeLimits(tw, th))
    throw std::runtime_error(SafeFormat("Output size %dx%d cannot be made", tw, th));
  output.FreeImage(true);
  TResizeThrottle throttle(Worker, Item);
  raster::TPxBitmap* input = Item.BmpInput.get();
  if (input->PixelFormat() == raster::px8p &&
      !(KeepsPalette(Item) && (input->Width() != tw || input->Height() != th))) {
    // Every other road takes the picture in true colour, as other sources come.
    raster::TransparentIndexToAlpha(*input, InputTransparentIndex(Item));
    if (Item.GifFrames != nullptr) Item.GifFrames->PictureTransparentIndex = -1;
    raster::ConvertPixelFormat(*input, raster::px24RGB);
    if (input->PixelFormat() != raster::px24RGB)
      throw std::runtime_error(SafeFormat("Not enough memory for %dx%d pixels", input->Width(), input->Height()));
  }
  const bool reduce = tw < input->Width() || th < input->Height();
  const TVorpexProfile& profile = Item.Profile();
  const int32_t pw = ProfileLength(Item, profile.Width, true), ph = ProfileLength(Item, profile.Height, false);

  // A fitted size from a box (keeping the aspect), without disturbing the frame's target.
  auto fitted = [&](int32_t bw, int32_t bh) {
    FitTargetSize(Worker, Item, bw, bh, true);
    const std::pair<int32_t, int32_t> size{Item.TargetWidth, Item.TargetHeight};
    Item.TargetWidth = tw;
    Item.TargetHeight = th;
    return size;
  };

  switch (profile.Mode) {
    case RM_Crop: {
      if (profile.ReduceBeforeCrop && reduce) {
        const bool wide = input->Width() > input->Height();
        const auto [rw, rh] = wide ? fitted(0, ph) : fitted(pw, 0);
        if (rw >= 1 && rh >= 1) {
          // A preview keeps the reduced picture as its source; a run's picture stays as it was
          // decoded (a GIF's screen goes back to its loader).
          auto reduced = std::make_unique<raster::TPxBitmap>();
          ResampleInto(Item, *input, *reduced, rw, rh);
          if (!Item.Preview()) {
            CutCentre(Item, *reduced, output);
            break;
          }
          Item.BmpInput = std::move(reduced);
          input = Item.BmpInput.get();
        }
      }
      CutCentre(Item, *input, output);
      break;
    }
    case RM_Center: {
      if (reduce) {
        const auto [fw, fh] = fitted(pw, ph);
        if (fw < 1 || fh < 1) throw std::runtime_error(SafeFormat("Output size %dx%d cannot be made", fw, fh));
        ResampleInto(Item, *input, output, fw, fh);
      } else {
        output.Assign(*input);
      }
      DebugTrace("padding");
      if (output.Width() != tw || output.Height() != th) {
        if (!raster::Resize(output, tw, th, FillValueFor(output, profile.PadColor), 255, raster::pxhCenter,
                            raster::pxvCenter))
          throw std::runtime_error(SafeFormat("Not enough memory for %dx%d pixels", tw, th));
      }
      break;
    }
    case RM_Fit:
    case RM_Stretch:
    case RM_SeamCarving:
    default:
      if (input->Width() == tw && input->Height() == th)
        output.Assign(*input);
      else
        ResampleInto(Item, *input, output, tw, th);
      break;
  }
  if (output.IsEmpty()) throw std::runtime_error("Resizing gave no picture");
}

void ParkPreviewInput(TPicVorpex&, TImageItem& Item) {
  raster::TPxBitmap& input = *Item.BmpInput;
  if (input.IsEmpty() || (input.Width() <= kParkSide && input.Height() <= kParkSide)) return;
  auto parked = std::make_shared<TParkedInput>();
  const int fd = ClaimParkingFile(parked->Path);
  if (fd >= 0) {
    bool ok = true;
    try {
      if (input.HasAlphaChannel()) raster::RemoveAlphaChannel(input, true, Item.Settings().PreviewBgColor);
      if (input.PixelFormat() != raster::px24RGB) input.SetPixelFormat(raster::px24RGB);
      ok = input.PixelFormat() == raster::px24RGB && WriteBmp24(fd, input);
    } catch (...) {
      ok = false;
    }
    ::close(fd);
    parked->Width = input.Width();
    parked->Height = input.Height();
    if (ok) Item.ParkedInput = parked;
  }
  input.FreeImage(true);
}

void RestoreParkedInput(TPicVorpex&, TImageItem& Item) {
  if (!Item.ParkedInput) return;
  const auto parked = std::static_pointer_cast<TParkedInput>(Item.ParkedInput);
  Item.ParkedInput.reset();
  ReadBmp24(parked->Path, parked->Width, parked->Height, *Item.BmpInput);
}

}  // namespace engine
