// Text drawing over FreeType and fontconfig. One lock guards the FreeType library, the face
// cache and the match cache; glyphs are rasterised span by span straight into the clipped target.
#include "platform/FontLayer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace platform {

namespace {

// FreeType span positions are 16-bit: wide targets are rasterised in tiles of this width.
constexpr int64_t kTileWidth = 16384;
// The shear of synthetic oblique (about 12 degrees), 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;

struct TLayer {
  std::mutex Lock;
  FT_Library Library = nullptr;
  std::map<std::pair<std::string, int32_t>, FT_Face> Faces;
  std::map<std::tuple<std::string, bool, bool>, TFontMatch> Matches;
  ~TLayer() {
    for (auto& entry : Faces) FT_Done_Face(entry.second);
    if (Library) FT_Done_FreeType(Library);
  }
};

TLayer& Layer() {
  static TLayer layer;
  return layer;
}

std::once_flag gInitOnce;

struct TPatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternFree>;

TFontMatch MatchFontLocked(TLayer& layer, std::string_view family, bool bold, bool italic) {
  auto key = std::make_tuple(std::string(family), bold, italic);
  if (auto found = layer.Matches.find(key); found != layer.Matches.end()) return found->second;
  TPattern pattern(FcPatternCreate());
  if (!pattern) throw std::bad_alloc();
  const std::string name(family);
  if (!name.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TPattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
    throw std::runtime_error("No font is installed");
  TFontMatch found;
  found.File = reinterpret_cast<const char*>(file);
  int value = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &value) == FcResultMatch) found.Index = value;
  FcBool embolden = FcFalse;
  FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
  if (FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &value) != FcResultMatch) value = FC_WEIGHT_REGULAR;
  found.SyntheticBold = bold && (embolden || value < FC_WEIGHT_DEMIBOLD);
  if (FcPatternGetInteger(match.get(), FC_SLANT, 0, &value) != FcResultMatch) value = FC_SLANT_ROMAN;
  found.SyntheticItalic = italic && value == FC_SLANT_ROMAN;
  layer.Matches.emplace(std::move(key), found);
  return found;
}

FT_Face OpenFaceLocked(TLayer& layer, const TFontMatch& match) {
  auto key = std::make_pair(match.File, match.Index);
  if (auto found = layer.Faces.find(key); found != layer.Faces.end()) return found->second;
  if (!layer.Library) throw std::runtime_error("The font library is not available");
  FT_Face face = nullptr;
  if (FT_New_Face(layer.Library, match.File.c_str(), match.Index, &face) != 0 || !face)
    throw std::runtime_error("The font file " + match.File + " cannot be opened");
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    throw std::runtime_error("The font file " + match.File + " holds no outlines");
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  layer.Faces.emplace(std::move(key), face);
  return face;
}

// Design metrics in font units.
struct TFaceUnits {
  double Em = 1;
  double CellAscent = 0, CellDescent = 0;  // the Windows ascent and descent
  double LineSpacing = 0;
  double UnderlinePos = 0, UnderlineSize = 0;  // below the baseline when negative
  double StrikePos = 0, StrikeSize = 0;
};

TFaceUnits FaceUnits(FT_Face face) {
  TFaceUnits units;
  units.Em = face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    units.CellAscent = os2->usWinAscent;
    units.CellDescent = os2->usWinDescent;
  } else {
    units.CellAscent = face->ascender;
    units.CellDescent = -face->descender;
  }
  if (units.CellAscent + units.CellDescent <= 0) {
    units.CellAscent = units.Em * 0.8;
    units.CellDescent = units.Em * 0.2;
  }
  units.LineSpacing = std::max<double>(face->height, units.CellAscent + units.CellDescent);
  units.UnderlinePos = face->underline_position;
  units.UnderlineSize = face->underline_thickness > 0 ? face->underline_thickness : units.Em / 14;
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    units.StrikePos = os2->yStrikeoutPosition;
    units.StrikeSize = os2->yStrikeoutSize;
  } else {
    units.StrikePos = units.CellAscent / 3;
    units.StrikeSize = units.UnderlineSize;
  }
  return units;
}

// A face set to an em size, with its synthetic styles.
struct TSizedFace {
  FT_Face Face = nullptr;
  TFaceUnits Units;
  double EmPixels = 1;
  bool Bold = false, Oblique = false;
  FT_Pos Strength = 0;  // 26.6 widening of synthetic bold
  double Scale() const { return EmPixels / Units.Em; }
};

TSizedFace SizeFace(TLayer& layer, std::string_view family, int32_t style, double emPixels) {
  const TFontMatch match = MatchFontLocked(layer, family, style & fsBold, style & fsItalic);
  TSizedFace sized;
  sized.Face = OpenFaceLocked(layer, match);
  sized.Units = FaceUnits(sized.Face);
  // Neither the em nor the cell or line it makes may pass the largest pixel height.
  const double tallest = std::max(sized.Units.LineSpacing, sized.Units.CellAscent + sized.Units.CellDescent);
  const double largestEm = std::min(double(kMaxFontPixels), kMaxFontPixels * sized.Units.Em / tallest);
  sized.EmPixels = std::clamp(std::isfinite(emPixels) ? emPixels : 0.0, double(kMinFontPixels), largestEm);
  const FT_F26Dot6 em26 = std::max<FT_F26Dot6>(64, std::llround(sized.EmPixels * 64));
  if (FT_Set_Char_Size(sized.Face, 0, em26, 72, 72) != 0) throw std::runtime_error("The font cannot be sized");
  sized.Bold = match.SyntheticBold;
  sized.Oblique = match.SyntheticItalic;
  if (sized.Bold) sized.Strength = std::max<FT_Pos>(32, em26 / 24);
  return sized;
}

// The em height of a GDI font height (negative: character height; positive: cell height).
double GdiEmPixels(TLayer& layer, const TFontDesc& font) {
  if (font.Height < 0) return double(std::min<int64_t>(-int64_t(font.Height), kMaxFontPixels));
  if (font.Height == 0) return 16;
  const TSizedFace probe = SizeFace(layer, font.Family, font.Style, 16);
  const double cell = std::min<int64_t>(font.Height, kMaxFontPixels);
  return cell * probe.Units.Em / (probe.Units.CellAscent + probe.Units.CellDescent);
}

// Loads one glyph's outline with the synthetic styles applied; false when it has none.
bool LoadGlyph(const TSizedFace& sized, char32_t c, FT_Int32 flags) {
  const FT_UInt index = FT_Get_Char_Index(sized.Face, c);
  if (FT_Load_Glyph(sized.Face, index, flags | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = sized.Face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  if (sized.Bold) FT_Outline_Embolden(&slot->outline, sized.Strength);
  if (sized.Oblique) {
    FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  return true;
}

int64_t GdiAdvance(const TSizedFace& sized) {
  int64_t advance = (int64_t(sized.Face->glyph->advance.x) + 32) >> 6;
  if (sized.Bold) advance += std::max<int64_t>(1, (sized.Strength + 32) >> 6);
  return advance;
}

double GdipAdvance(const TSizedFace& sized) {
  return double(sized.Face->glyph->linearHoriAdvance) / 65536.0 + double(sized.Strength) / 64.0;
}

TTextMetrics CellMetrics(const TSizedFace& sized) {
  TTextMetrics metrics;
  metrics.Ascent = int32_t(std::lround(sized.Units.CellAscent * sized.Scale()));
  metrics.Descent = int32_t(std::lround(sized.Units.CellDescent * sized.Scale()));
  metrics.Height = metrics.Ascent + metrics.Descent;
  return metrics;
}

// Span sink: white coverage into the target; mono keeps only full coverage.
struct TSpanSink {
  const TArgbTarget* Target = nullptr;
  int64_t X0 = 0;
  bool Mono = false;
};

void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto& sink = *static_cast<const TSpanSink*>(user);
  const TArgbTarget& target = *sink.Target;
  if (y < 0 || y >= target.Height) return;
  uint32_t* row = target.Pixels + int64_t(y) * target.Stride;
  for (int s = 0; s < count; ++s) {
    uint32_t level = spans[s].coverage;
    if (sink.Mono) {
      if (level < 128) continue;
      level = 255;
    }
    const int64_t begin = std::max<int64_t>(0, sink.X0 + spans[s].x);
    const int64_t end = std::min<int64_t>(target.Width, sink.X0 + spans[s].x + spans[s].len);
    for (int64_t x = begin; x < end; ++x) {
      uint32_t pixel = row[x];
      for (int shift = 0; shift < 24; shift += 8)
        if (((pixel >> shift) & 0xFF) < level) pixel = (pixel & ~(0xFFu << shift)) | (level << shift);
      row[x] = pixel;
    }
  }
}

// Renders an outline given in target coordinates (26.6, y down) into the target, tile by tile.
void RenderOutline(TLayer& layer, FT_Outline& outline, const TArgbTarget& target, bool evenOdd, bool mono) {
  if (!target.Pixels || target.Width <= 0 || target.Height <= 0 || outline.n_points == 0) return;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const int64_t x0 = std::max<int64_t>(0, box.xMin >> 6), x1 = std::min<int64_t>(target.Width, (box.xMax + 63) >> 6);
  const int64_t y0 = std::max<int64_t>(0, box.yMin >> 6), y1 = std::min<int64_t>(target.Height, (box.yMax + 63) >> 6);
  if (x0 >= x1 || y0 >= y1) return;
  if (evenOdd) outline.flags |= FT_OUTLINE_EVEN_ODD_FILL;
  else outline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;
  TSpanSink sink{&target, 0, mono};
  int64_t shifted = 0;
  for (int64_t tile = x0 - x0 % kTileWidth; tile < x1; tile += kTileWidth) {
    FT_Outline_Translate(&outline, -(tile - shifted) * 64, 0);
    shifted = tile;
    sink.X0 = tile;
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = WriteSpans;
    params.user = &sink;
    params.clip_box = {FT_Pos(std::max<int64_t>(x0, tile) - tile), FT_Pos(y0),
                       FT_Pos(std::min<int64_t>(x1, tile + kTileWidth) - tile), FT_Pos(y1)};
    FT_Outline_Render(layer.Library, &outline, &params);
  }
  FT_Outline_Translate(&outline, shifted * 64, 0);
}

// An outline of our own (a stroked border or a rectangle), freed with the library.
class TOwnedOutline {
 public:
  TOwnedOutline(FT_Library library, FT_UInt points, FT_Int contours) : fLibrary(library) {
    if (FT_Outline_New(library, points, contours, &fOutline) != 0) throw std::bad_alloc();
  }
  ~TOwnedOutline() { FT_Outline_Done(fLibrary, &fOutline); }
  TOwnedOutline(const TOwnedOutline&) = delete;
  TOwnedOutline& operator=(const TOwnedOutline&) = delete;
  FT_Outline& Get() { return fOutline; }

 private:
  FT_Library fLibrary;
  FT_Outline fOutline{};
};

struct TStrokerFree {
  void operator()(FT_Stroker stroker) const { FT_Stroker_Done(stroker); }
};

// The border of an outline stroked with a pen of the given width (pixels) and round joins.
std::unique_ptr<TOwnedOutline> StrokeOutline(TLayer& layer, const FT_Outline& outline, double penWidth) {
  FT_Stroker raw = nullptr;
  if (FT_Stroker_New(layer.Library, &raw) != 0) throw std::bad_alloc();
  std::unique_ptr<FT_StrokerRec_, TStrokerFree> stroker(raw);
  const FT_Fixed radius = std::max<FT_Fixed>(1, std::llround(std::min(penWidth, double(kMaxFontPixels)) * 32));
  FT_Stroker_Set(raw, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  FT_Outline source = outline;
  if (FT_Stroker_ParseOutline(raw, &source, false) != 0) return nullptr;
  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetCounts(raw, &points, &contours) != 0 || points == 0 || points > 32767 || contours > 32767)
    return nullptr;
  auto border = std::make_unique<TOwnedOutline>(layer.Library, points, FT_Int(contours));
  border->Get().n_points = 0;
  border->Get().n_contours = 0;
  FT_Stroker_Export(raw, &border->Get());
  return border;
}

// Fills or strokes an outline in target coordinates.
void PaintOutline(TLayer& layer, FT_Outline& outline, const TArgbTarget& target, double penWidth, bool mono) {
  if (penWidth <= 0) return RenderOutline(layer, outline, target, true, mono);
  if (auto border = StrokeOutline(layer, outline, penWidth)) RenderOutline(layer, border->Get(), target, false, mono);
}

// A glyph outline (font units in 26.6, y up) placed with its origin at (x, baseline) in target
// coordinates; glyphs that cannot reach the target (with the pen's reach) are skipped.
void PaintGlyph(TLayer& layer, FT_Outline& outline, double x, double baseline, const TArgbTarget& target,
                double penWidth, bool mono) {
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const double reach = penWidth + 2;
  if (x + box.xMax / 64.0 + reach < 0 || x + box.xMin / 64.0 - reach > target.Width ||
      baseline - box.yMin / 64.0 + reach < 0 || baseline - box.yMax / 64.0 - reach > target.Height)
    return;
  FT_Matrix flip{0x10000, 0, 0, -0x10000};
  FT_Outline_Transform(&outline, &flip);
  FT_Outline_Translate(&outline, FT_Pos(std::llround(x * 64)), FT_Pos(std::llround(baseline * 64)));
  PaintOutline(layer, outline, target, penWidth, mono);
}

// A bar (underline or strike-out) from x0 to x1 between top and bottom, clipped near the target.
void PaintBar(TLayer& layer, double x0, double x1, double top, double bottom, const TArgbTarget& target,
              double penWidth, bool mono) {
  const double margin = penWidth + 2;
  x0 = std::max(x0, -margin);
  x1 = std::min(x1, target.Width + margin);
  top = std::max(top, -margin);
  bottom = std::min(bottom, target.Height + margin);
  if (x0 >= x1 || top >= bottom) return;
  TOwnedOutline bar(layer.Library, 4, 1);
  const FT_Pos l = std::llround(x0 * 64), r = std::llround(x1 * 64), t = std::llround(top * 64),
               b = std::llround(bottom * 64);
  FT_Outline& outline = bar.Get();
  outline.points[0] = {l, t};
  outline.points[1] = {r, t};
  outline.points[2] = {r, b};
  outline.points[3] = {l, b};
  for (int i = 0; i < 4; ++i) outline.tags[i] = FT_CURVE_TAG_ON;
  outline.contours[0] = 3;
  PaintOutline(layer, outline, target, penWidth, mono);
}

// The underline and strike-out bars of a run from x0 to x1 on a baseline.
void PaintDecorations(TLayer& layer, const TSizedFace& sized, int32_t style, double x0, double x1, double baseline,
                      const TArgbTarget& target, double penWidth, bool mono, bool wholePixels) {
  const auto bar = [&](double position, double size) {
    double top = baseline - position * sized.Scale(), height = std::max(1.0, size * sized.Scale());
    if (wholePixels) {
      top = std::round(top);
      height = std::round(height);
    }
    PaintBar(layer, x0, x1, top, top + height, target, penWidth, mono);
  };
  if (style & fsUnderline) bar(sized.Units.UnderlinePos + sized.Units.UnderlineSize / 2, sized.Units.UnderlineSize);
  if (style & fsStrikeOut) bar(sized.Units.StrikePos, sized.Units.StrikeSize);
}

constexpr FT_Int32 kGdiLoad = FT_LOAD_TARGET_NORMAL;
constexpr FT_Int32 kGdipLoad = FT_LOAD_NO_HINTING;

TSizedFace GdiFace(TLayer& layer, const TFontDesc& font) {
  return SizeFace(layer, font.Family, font.Style, GdiEmPixels(layer, font));
}

TSizedFace GdipFace(TLayer& layer, const TGdipFont& font) {
  const double em = std::isfinite(font.EmPoints) ? font.EmPoints * kGdipDpi / 72.0 : double(kMinFontPixels);
  return SizeFace(layer, font.Family, font.Style, em);
}

TLayer& ReadyLayer() {
  InitPrivateFonts();
  return Layer();
}

}  // namespace

void InitPrivateFonts() {
  std::call_once(gInitOnce, [] {
    FcInit();
    TLayer& layer = Layer();
    // fontconfig's configuration goes at exit, before the face cache (made earlier) is freed.
    std::atexit(FcFini);
    std::lock_guard lock(layer.Lock);
    if (FT_Init_FreeType(&layer.Library) != 0) layer.Library = nullptr;
  });
}

bool AddPrivateFontFile(const std::string& path) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  FcConfig* config = FcConfigGetCurrent();
  if (!config || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
  layer.Matches.clear();
  return true;
}

TFontMatch MatchFont(std::string_view family, bool bold, bool italic) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  return MatchFontLocked(layer, family, bold, italic);
}

TTextMetrics GdiTextMetrics(const TFontDesc& font) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  return CellMetrics(GdiFace(layer, font));
}

std::vector<int64_t> GdiCharAdvances(const TFontDesc& font, std::u32string_view text, int32_t charExtra) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdiFace(layer, font);
  std::vector<int64_t> advances;
  advances.reserve(text.size());
  for (char32_t c : text) advances.push_back((LoadGlyph(sized, c, kGdiLoad) ? GdiAdvance(sized) : 0) + charExtra);
  return advances;
}

TTextExtent GdiTextExtent(const TFontDesc& font, std::u32string_view text, int32_t charExtra) {
  TTextExtent extent;
  extent.cy = GdiTextMetrics(font).Height;
  for (int64_t advance : GdiCharAdvances(font, text, charExtra)) extent.cx += advance;
  return extent;
}

void GdiTextOut(const TArgbTarget& target, const TFontDesc& font, int64_t x, int64_t y, std::u32string_view text,
                int32_t charExtra, int32_t quality) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdiFace(layer, font);
  const bool mono = quality == kNonAntialiasedQuality;
  const int64_t baseline = y + CellMetrics(sized).Ascent;
  int64_t pen = x;
  for (char32_t c : text) {
    if (LoadGlyph(sized, c, kGdiLoad)) {
      FT_GlyphSlot slot = sized.Face->glyph;
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
        PaintGlyph(layer, slot->outline, double(pen), double(baseline), target, 0, mono);
      pen += GdiAdvance(sized);
    }
    pen += charExtra;
  }
  PaintDecorations(layer, sized, font.Style, double(x), double(pen), double(baseline), target, 0, mono, true);
}

void GdiTextOutTurned(const TArgbTarget& target, const TFontDesc& font, double x, double y, std::u32string_view text,
                      std::span<const double> advances, double angle, int32_t quality) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return;
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdiFace(layer, font);
  const bool mono = quality == kNonAntialiasedQuality;
  const double c = std::cos(angle), s = std::sin(angle);
  // Font units run y up, where a turn counter-clockwise stays one on the screen.
  const FT_Matrix turn{FT_Fixed(std::lround(c * 65536)), FT_Fixed(std::lround(-s * 65536)),
                       FT_Fixed(std::lround(s * 65536)), FT_Fixed(std::lround(c * 65536))};
  double pen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool loaded = LoadGlyph(sized, text[i], kGdipLoad);
    FT_GlyphSlot slot = sized.Face->glyph;
    if (loaded && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Transform(&slot->outline, &turn);
      PaintGlyph(layer, slot->outline, x + pen * c, y - pen * s, target, 0, mono);
    }
    const double advance = i < advances.size() ? advances[i] : (loaded ? GdipAdvance(sized) : 0.0);
    pen += std::isfinite(advance) ? advance : 0.0;
  }
}

std::vector<double> GdipCharAdvances(const TGdipFont& font, std::u32string_view text) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdipFace(layer, font);
  std::vector<double> advances;
  advances.reserve(text.size());
  for (char32_t c : text) advances.push_back(LoadGlyph(sized, c, kGdipLoad) ? GdipAdvance(sized) : 0.0);
  return advances;
}

TSizeF GdipMeasureString(const TGdipFont& font, std::u32string_view text) {
  TSizeF size;
  for (double advance : GdipCharAdvances(font, text)) size.Width += advance;
  size.Height = GdipFontHeight(font);
  return size;
}

double GdipFontHeight(const TGdipFont& font) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdipFace(layer, font);
  return sized.Units.LineSpacing * sized.Scale();
}

void GdipDrawStringPath(const TArgbTarget& target, const TGdipFont& font, double x, double y, std::u32string_view text,
                        double penWidth) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdipFace(layer, font);
  const double baseline = y + sized.Units.CellAscent * sized.Scale();
  double pen = x;
  for (char32_t c : text) {
    if (!LoadGlyph(sized, c, kGdipLoad)) continue;
    FT_GlyphSlot slot = sized.Face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) PaintGlyph(layer, slot->outline, pen, baseline, target, penWidth, false);
    pen += GdipAdvance(sized);
  }
  PaintDecorations(layer, sized, font.Style, x, pen, baseline, target, penWidth, false, false);
}

}  // namespace platform
