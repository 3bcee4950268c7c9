// The watermark of a run: the logo image decoded once before the loop and blended onto every
// output frame at one of nine places, or a text with tags laid out and drawn by the styled-text
// renderer into a bitmap as large as the text, turned by its angle and blended the same way.
#include "engine/Watermark.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "text/SubtitleMap32.h"
#include "engine/ImageItem.h"
#include "engine/PicVorpex.h"
#include "engine/RunState.h"
#include "engine/WatermarkTags.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/profiles/Colors.h"
#include "foundation/log/DebugTrace.h"
#include "raster/edit/PxBlend.h"
#include "raster/edit/PxEdit.h"
#include "raster/rotate/PxRotate.h"

namespace engine {

using namespace foundation;

namespace {

int32_t Absolute(int32_t v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }

std::atomic<bool> gFailDrawingForTests{false};

void FailWhenAskedForTests() {
  if (gFailDrawingForTests.load()) throw std::runtime_error("injected failure");
}

// The top-left corner of a w x h watermark on a W x H output at one of the nine places, with
// (cx, cy) the centred corner.
struct TCorner {
  int64_t X, Y;
};
TCorner PlaceCorner(E_WmPosition Position, int64_t ox, int64_t oy, int64_t W, int64_t H, int64_t w, int64_t h,
                    int64_t cx, int64_t cy) {
  const int64_t left = ox, right = W - w - ox, top = oy, bottom = H - h - oy;
  const TCorner at[] = {{left, top}, {cx, top},    {right, top}, {left, bottom}, {cx, bottom},
                        {right, bottom}, {cx, cy}, {left, cy},   {right, cy}};
  const TCorner& a = at[std::clamp<int>(Position, 0, 8)];
  return {std::clamp<int64_t>(a.X, INT32_MIN / 2, INT32_MAX / 2), std::clamp<int64_t>(a.Y, INT32_MIN / 2, INT32_MAX / 2)};
}

// Rounds to the nearest integer, halves to even, held to 0..INT32_MAX.
int32_t RoundSide(double v) {
  if (!(v > 0)) return 0;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(std::nearbyint(v));
}

bool DrawWatermarkImage(TPicVorpex& Worker, const TWatermarkInfo& Info, TImageItem& Item) {
  TRunState& run = Item.Run();
  raster::TPxBitmap* mark = run.BmpWatermark.get();
  if (!mark || mark->IsEmpty()) return false;
  // Outside a preview the drawing of watermarks is one at a time.
  std::optional<std::unique_lock<TEngineLock>> lock;
  if (!run.Settings.PreviewOnly) lock.emplace(Worker.FCsWatermark);
  try {
    FailWhenAskedForTests();
    raster::TPxBitmap& output = *Item.BmpOutput;
    const TWatermarkPlacement place = PlaceWatermarkImage(Info, output.Width(), output.Height(), mark->Width(),
                                                          mark->Height());
    if (place.Width < 1 || place.Height < 1) return true;
    if (output.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(output, raster::px24RGB);
    raster::MergeWithAlpha(output, *mark, place.X, place.Y, place.Width, place.Height, std::clamp(Info.Alpha, 0, 255),
                           place.Filter, raster::pxlNormal);
  } catch (const std::exception& e) {
    Worker.LogExceptionMsg(e, TT("Unable to draw watermark image"), Item);
    return false;
  }
  return true;
}


// ---- text

// The renderer's frame is at most this many pixels on a side.
constexpr int64_t kMaxTextFrame = 65535;
// Shrinking a text to fit goes point by point for this many steps.
constexpr int32_t kPointByPointSteps = 32;

// The source file's creation and last-write times, local, as far as the file system tells them.
void SourceFileTimes(const std::string& path, TWatermarkTagValues& v) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return;
  const auto local = [](int64_t seconds) -> std::optional<TDateTimeParts> {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    return TDateTimeParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
  };
  if (sx.stx_mask & STATX_BTIME) v.Created = local(sx.stx_btime.tv_sec);
  if (sx.stx_mask & STATX_MTIME) v.Modified = local(sx.stx_mtime.tv_sec);
}

// The watermark text with the item's tags expanded.
std::string HandleTags(TPicVorpex& Worker, const std::string& Text, const TImageItem& Item) {
  TWatermarkTagValues v;
  v.SourcePath = Item.Filename;
  v.OutputPath = Item.OutputFilename;
  SourceFileTimes(Item.Filename, v);
  v.ImageCount = int64_t(Item.Settings().Files.size());
  v.FileNum = Item.FileNum;
  v.Exif = &Item.Exif;
  v.Iptc = &Item.Iptc;
  v.Warn = [&](std::string_view warning) { Worker.Log(Item, LK_WARNING, warning); };
  return ExpandWatermarkTags(Text, v);
}

// The lines of the text (split at "<br>" in any case) joined with "<BR>"; a blank that begins a
// line, and one that ends a line longer than one character, becomes a no-break space.
std::string KeepEdgeBlanks(const std::string& text) {
  static constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  const auto isBreak = [&](size_t at) {
    if (text.size() - at < 4 || text[at] != '<' || text[at + 3] != '>') return false;
    return (text[at + 1] | 0x20) == 'b' && (text[at + 2] | 0x20) == 'r';
  };
  std::string out;
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    const bool end = i >= text.size();
    if (!end && !isBreak(i)) continue;
    std::string line = text.substr(start, i - start);
    const bool longer = line.size() > 1;
    if (longer && line.back() == ' ') line.replace(line.size() - 1, 1, kNoBreakSpace);
    if (!line.empty() && line.front() == ' ') line.replace(0, 1, kNoBreakSpace);
    out += line;
    if (end) break;
    out += "<BR>";
    i += 3;
    start = i + 1;
  }
  return out;
}

// Where the text sits in its own bitmap: in the position's column, at the top (its vertical place
// on the output comes from the position). Centred in a bitmap as tall as its lines, the 32-bit
// path would cut the descenders off, since it centres the taller glyph cells.
stt::E_Subtitle_Align TextAlign(E_WmPosition Position) {
  static constexpr stt::E_Subtitle_Align kAlign[] = {
      stt::STTA_TOPLEFT, stt::STTA_TOPCENTER, stt::STTA_TOPRIGHT, stt::STTA_TOPLEFT,  stt::STTA_TOPCENTER,
      stt::STTA_TOPRIGHT, stt::STTA_TOPCENTER, stt::STTA_TOPLEFT, stt::STTA_TOPRIGHT};
  return kAlign[std::clamp<int>(Position, 0, 8)];
}

uint16_t FrameSide(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, kMaxTextFrame)); }

// The renderer's render frame becomes w x h.
void SetRenderFrame(stt::TSubtitleMap32& Map, int64_t w, int64_t h) {
  stt::TTypeSettingEntry style;
  Map.TypeSettingEntry().AssignTo(style);
  style.SetRenderResX(FrameSide(w));
  style.SetRenderResY(FrameSide(h));
  Map.SetTypeSettingEntry(style);
}

// The style of a text watermark on an output of W x H.
void FillTextStyle(const TWatermarkInfo& Info, const stt::TFont& Font, bool Gdip, int64_t W, int64_t H,
                   stt::TTypeSettingEntry& Style) {
  Style.SetRenderResX(FrameSide(W));
  Style.SetRenderResY(FrameSide(H));
  Style.SetAlign(TextAlign(Info.Position));
  Style.SetFont(Font);
  Style.SetLeftMargin(0);
  Style.SetRightMargin(0);
  Style.SetVertMargin(0);
  Style.SetBackGroundColor(0);
  const double size = double(Font.Size());
  if (Info.Shadow) {
    Style.SetShadowColor(stt::Color32(Info.ShadowColor));
    Style.SetShadowOffset(uint16_t(std::clamp(std::ceil(size / 42.0), 1.0, double(UINT16_MAX))));
  } else if (Info.Background == clNone) {
    Style.SetShadowColor(0);
  } else {
    Style.SetOpaqueBox(true);
    Style.SetShadowColor(stt::Color32(Info.Background));
  }
  if (Info.Glow) {
    Style.SetOutlineColor(stt::Color32(Info.GlowColor));
    Style.SetOutlineSize(uint16_t(std::clamp(std::ceil(size / 14.0), 1.0, double(UINT16_MAX))));
  } else {
    Style.SetOutlineColor(0);
    Style.SetOutlineSize(0);
  }
  Style.SetAntiAlias(4);
  Style.SetBitmap32Renderer(!Gdip);
  Style.SetWrapStyle(Info.WordWrap ? stt::WS_EOL_WORDWRAP : stt::WS_NO_WORDWRAP);
}

// Lays the text out and renders it into Bitmap (as large as the text, never larger than the
// output); an empty Bitmap when nothing is to be drawn.
void RenderWatermarkText(TPicVorpex& Worker, const TWatermarkInfo& Info, const TImageItem& Item, int64_t W, int64_t H,
                         stt::TBitmap32& Bitmap) {
  const std::string text = KeepEdgeBlanks(HandleTags(Worker, Info.Text, Item));
  stt::TFont font;
  font.Name = Info.Font.Name;
  font.Color = Info.Font.Color;
  font.Style = Info.Font.Style;
  font.PixelsPerInch = Info.Font.PixelsPerInch;
  font.SetSize(Info.Font.Size);
  stt::TTypeSettingEntry style;
  FillTextStyle(Info, font, Item.Settings().UseGdiPTextRenderer, W, H, style);

  stt::TSubtitleMap32 map(&style);
  map.Bitmap().DrawMode = stt::TDrawMode::dmBlend;
  map.Bitmap().MasterAlpha = uint8_t(std::clamp(Info.Alpha, 0, 255));
  map.CleanBlankChars = false;
  map.SetText(text);
  const int64_t maxW = std::min(W, kMaxTextFrame), maxH = std::min(H, kMaxTextFrame);
  int32_t tw = 0, th = 0;
  int64_t w = maxW, h = maxH;
  if (map.GetTextSize(tw, th)) {
    w = std::min<int64_t>(int64_t(tw) + 5, maxW);
    h = std::min<int64_t>(th, maxH);
  } else {
    Worker.Log(Item, LK_WARNING, TT("Unable to determine watermark text size"));
  }
  SetRenderFrame(map, w, h);
  if (Info.ReduceFont) {
    // The renderer measures at this size (its frame the output's size).
    const auto useSize = [&](int32_t size) {
      font.SetSize(size);
      style.SetFont(font);
      map.SetTypeSettingEntry(style);
    };
    // Shrinks point by point until the text fits, each frame as large as the text of the size
    // before; size 1 is the smallest. A text far too large (a size of thousands of points)
    // first has the largest size that fits sought by halving, then takes the last steps.
    int32_t steps = 0;
    while (font.Size() > 1 && map.GetTextSize(tw, th) && (tw > W || th > H)) {
      if (++steps == kPointByPointSteps) {
        int32_t lo = 1, hi = font.Size() - 1;
        while (lo < hi) {
          const int32_t mid = lo + (hi - lo + 1) / 2;
          useSize(mid);
          int32_t mw = 0, mh = 0;
          if (!map.GetTextSize(mw, mh) || (mw <= W && mh <= H)) lo = mid;
          else hi = mid - 1;
        }
        useSize(std::min(font.Size(), lo + 2));
        continue;
      }
      useSize(font.Size() - 1);
      w = std::min<int64_t>(int64_t(tw) + 5, maxW);
      h = std::min<int64_t>(th, maxH);
      SetRenderFrame(map, w, h);
    }
  }
  Bitmap.SetSize(0, 0);
  if (w < 1 || h < 1) return;
  Bitmap.SetSize(int32_t(w), int32_t(h));
  map.Render32(true);
  map.Bitmap().DrawTo(Bitmap, 0, 0);
}

bool DrawWatermarkText(TPicVorpex& Worker, const TWatermarkInfo& Info, TImageItem& Item) {
  if (Info.Text.empty()) return true;
  raster::TPxBitmap& output = *Item.BmpOutput;
  const int64_t W = output.Width(), H = output.Height();
  stt::TBitmap32 bitmap;
  try {
    FailWhenAskedForTests();
    RenderWatermarkText(Worker, Info, Item, W, H, bitmap);
  } catch (const std::exception& e) {
    Worker.LogExceptionMsg(e, TT("Unable to render watermark text"), Item);
    return false;
  }
  if (bitmap.Empty()) return true;
  // The text is laid out and drawn beside other tasks (the font layer guards what they share);
  // outside a preview the merging of watermarks is one at a time.
  std::optional<std::unique_lock<TEngineLock>> lock;
  if (!Item.Preview()) lock.emplace(Worker.FCsWatermark);
  try {
    raster::TPxBitmap mark;
    CopyBitmap32ToPxBitmap(bitmap, mark);
    // An angle that is no number turns nothing.
    const double angle = std::isfinite(Info.Angle) ? std::fmod(double(Info.Angle), 360.0) : 0.0;
    if (angle != 0) {
      const bool quarter = angle == 90.0 || angle == -90.0;
      raster::Rotate(mark, angle, !quarter, quarter ? raster::pxrFast : raster::pxrBilinear, 0);
    }
    const int64_t w = mark.Width(), h = mark.Height();
    const TCorner at = PlaceCorner(Info.Position, Info.OffsetX, Info.OffsetY, W, H, w, h, (W - w) / 2, (H - h) / 2);
    if (output.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(output, raster::px24RGB);
    raster::MergeWithAlpha(output, mark, int32_t(at.X), int32_t(at.Y), -1, -1, 255, raster::rfNone, raster::pxlNormal);
  } catch (const std::exception& e) {
    Worker.LogExceptionMsg(e, TT("Unable to merge watermark text"), Item);
    return false;
  }
  return true;
}

}  // namespace

void CopyBitmap32ToPxBitmap(const stt::TBitmap32& Source, raster::TPxBitmap& Target) {
  if (!Target.Allocate(Source.Width(), Source.Height(), raster::px24RGB))
    throw std::runtime_error("no storage for a bitmap of " + std::to_string(Source.Width()) + " x " +
                             std::to_string(Source.Height()) + " pixels");
  raster::TPxBitmap& alpha = *Target.AlphaChannel();
  bool full = true;
  for (int32_t y = 0; y < Source.Height(); ++y) {
    const uint32_t* src = Source.ScanLine(y);
    uint8_t* rgb = Target.GetScanline(y);
    uint8_t* a = alpha.GetScanline(y);
    for (int64_t x = 0; x < Source.Width(); ++x) {
      const uint32_t p = src[x];
      rgb[3 * x] = uint8_t(p);
      rgb[3 * x + 1] = uint8_t(p >> 8);
      rgb[3 * x + 2] = uint8_t(p >> 16);
      a[x] = uint8_t(p >> 24);
      full = full && a[x] == 255;
    }
  }
  Target.ReleaseScanline();
  alpha.ReleaseScanline();
  alpha.SetFull(full);
}

void SetWatermarkFailureForTests(bool Fail) { gFailDrawingForTests.store(Fail); }

TWatermarkPlacement PlaceWatermarkImage(const TWatermarkInfo& Info, int32_t OutWidth, int32_t OutHeight,
                                        int32_t MarkWidth, int32_t MarkHeight) {
  TWatermarkPlacement p;
  const double scale = Info.ResizeScale / 100.0;
  switch (Info.ScaleMode) {
    case WR_Stretch:
      p.Width = RoundSide(scale * OutWidth);
      p.Height = RoundSide(scale * OutHeight);
      p.Filter = raster::rfLinear;
      break;
    case WR_Proportional: {
      const double factor = scale * std::min(OutWidth, OutHeight) / std::max(1, std::min(MarkWidth, MarkHeight));
      p.Width = RoundSide(factor * MarkWidth);
      p.Height = RoundSide(factor * MarkHeight);
      p.Filter = raster::rfLinear;
      break;
    }
    case WR_None:
    default:
      p.Width = MarkWidth;
      p.Height = MarkHeight;
      p.Filter = raster::rfNone;
      break;
  }
  const int64_t W = OutWidth, H = OutHeight, w = p.Width, h = p.Height;
  const int64_t cx = int64_t(std::nearbyint(W / 2.0 - w / 2.0)), cy = int64_t(std::nearbyint(H / 2.0 - h / 2.0));
  const TCorner c = PlaceCorner(Info.Position, Absolute(Info.OffsetX), Absolute(Info.OffsetY), W, H, w, h, cx, cy);
  p.X = int32_t(c.X);
  p.Y = int32_t(c.Y);
  return p;
}

void MakeImageOffsetsNonNegative(TWatermarkInfo& Info) {
  Info.OffsetX = Absolute(Info.OffsetX);
  Info.OffsetY = Absolute(Info.OffsetY);
}

void PrepareWatermark(TPicVorpex& Worker, TRunState& Run) {
  Run.BmpWatermark.reset();
  Run.WatermarkValid = false;
  TVorpexProfile& profile = *Run.ProfileCopy;
  if (!profile.UseWatermark) return;
  TWatermarkInfo& info = profile.WatermarkInfo();
  if (info.Mode == WM_Text) {
    std::string lower = info.Text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // IPTC values come with the Exif block's loading, and the IPTC block is then read as well.
    const bool iptc = lower.find("%iptc.") != std::string::npos;
    if (iptc || lower.find("%exif.") != std::string::npos) Run.NeedExif = true;
    if (iptc) Run.NeedIptc = true;
    return;
  }
  // The offsets of an image are distances from the edges: made non-negative once, for every
  // task, and the caller's profile keeps them.
  if (info.OffsetX < 0 || info.OffsetY < 0) {
    MakeImageOffsetsNonNegative(info);
    Worker.PostToCallerProfile(Run, [x = info.OffsetX, y = info.OffsetY](TVorpexProfile& caller) {
      caller.WatermarkInfo().OffsetX = x;
      caller.WatermarkInfo().OffsetY = y;
    });
  }
  std::error_code ec;
  if (info.ImageFile.empty() || !std::filesystem::exists(info.ImageFile, ec)) return;
  auto bitmap = std::make_unique<raster::TPxBitmap>();
  bool ok = false;
  try {
    ok = Worker.LoadFromFile(info.ImageFile, *bitmap, 0, 0, 0, false) && bitmap->Width() >= 1 &&
         bitmap->Height() >= 1;
    if (ok && bitmap->PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(*bitmap, raster::px24RGB);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    Worker.LogFmt(Run, LK_WARNING, TT("Watermark image \"%s\" is invalid."), info.ImageFile);
    return;
  }
  Run.BmpWatermark = std::move(bitmap);
  Run.WatermarkValid = true;
}

bool HandleWatermark(TPicVorpex& Worker, TImageItem& Item) {
  const TVorpexProfile& profile = Item.Profile();
  if (!profile.UseWatermark) return true;
  const TWatermarkInfo& info = profile.WatermarkInfo();
  if (info.Mode == WM_Text) return DrawWatermarkText(Worker, info, Item);
  if (!Item.Run().WatermarkValid || info.ImageFile.empty()) return true;
  return DrawWatermarkImage(Worker, info, Item);
}

}  // namespace engine
