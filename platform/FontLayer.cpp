// Text drawing over FreeType, fontconfig, HarfBuzz and ICU. One lock guards the FreeType
// library, the face, match and shaping caches; glyphs are rasterised span by span straight into
// the clipped target.
#include "platform/FontLayer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace platform {

namespace {

// FreeType span positions are 16-bit: wide targets are rasterised in tiles of this width.
constexpr int64_t kTileWidth = 16384;
// The shear of synthetic oblique (about 12 degrees), 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;

// One glyph of a shaped run, positions in 26.6 pixels (y up).
struct TShapedGlyph {
  uint32_t Face = 0;  // index into the run's faces
  uint32_t Id = 0;
  uint32_t Cluster = 0;  // the first character of the glyph's cluster
  uint32_t ClusterChars = 0;  // on the last glyph of a cluster: its number of characters
  int32_t Advance = 0, OffsetX = 0, OffsetY = 0;
};

// A text shaped in one font: its faces (the chosen one first, then fallbacks) and its glyphs
// in visual order; the glyphs by cluster (in visual order within one), those of the clusters
// that begin at character c being ByCluster[ClusterStart[c] .. ClusterStart[c + 1]).
struct TShapedRun {
  std::vector<TFontMatch> Faces;
  std::vector<TShapedGlyph> Glyphs;
  std::vector<uint32_t> ClusterStart, ByCluster;
};

// Recently shaped runs: a text is measured, wrapped and drawn in the same fonts.
constexpr size_t kShapeCacheRuns = 256;
constexpr size_t kShapeCacheGlyphs = size_t(1) << 22;

struct THbFontFree {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};

struct TLayer {
  std::mutex Lock;
  FT_Library Library = nullptr;
  std::map<std::pair<std::string, int32_t>, FT_Face> Faces;
  std::map<std::tuple<std::string, bool, bool>, TFontMatch> Matches;
  // Each face's sizes by em (26.6), made once and switched between (sizing a face anew runs its
  // hinting program again), the size each face came with, and the em each face is at.
  std::map<std::pair<FT_Face, FT_F26Dot6>, FT_Size> Sizes;
  std::map<FT_Face, FT_Size> OwnSizes;
  std::map<FT_Face, FT_F26Dot6> FaceEm;
  // HarfBuzz's fonts over each face at each em, per load flags: each keeps the glyph advances
  // it loaded at its size.
  std::map<std::tuple<FT_Face, FT_F26Dot6, FT_Int32>, std::unique_ptr<hb_font_t, THbFontFree>> HbFonts;
  // Fallback faces per family and style, and the characters no installed face covers.
  std::map<std::tuple<std::string, bool, bool>, std::vector<TFontMatch>> Fallbacks;
  std::set<std::tuple<std::string, bool, bool, char32_t>> Uncovered;
  // Shaped runs by key, the most recent first.
  std::list<std::pair<std::string, std::shared_ptr<const TShapedRun>>> Shaped;
  std::unordered_map<std::string, decltype(Shaped)::iterator> ShapedIndex;
  size_t ShapedGlyphs = 0;
  // Stroked borders by the outline's shape and the pen (see PaintStroked).
  struct TBorder {
    bool Drawn = false;
    std::vector<FT_Vector> Points;
    std::vector<std::remove_pointer_t<decltype(FT_Outline::tags)>> Tags;
    std::vector<std::remove_pointer_t<decltype(FT_Outline::contours)>> Contours;
    int Flags = 0;
  };
  std::unordered_map<std::string, TBorder> Borders;
  size_t BorderPoints = 0;
  ~TLayer() {
    HbFonts.clear();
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

// fontconfig's best file for a family, bold and italic, one that covers a character when one
// is given; nothing when no file matches.
std::optional<TFontMatch> QueryFontconfig(std::string_view family, bool bold, bool italic,
                                          std::optional<char32_t> covering) {
  TPattern pattern(FcPatternCreate());
  if (!pattern) throw std::bad_alloc();
  if (covering) {
    FcCharSet* charset = FcCharSetCreate();
    if (!charset) throw std::bad_alloc();
    FcCharSetAddChar(charset, FcChar32(*covering));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, charset);
    FcCharSetDestroy(charset);
  }
  const std::string name(family);
  if (!name.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TPattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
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
  return found;
}

TFontMatch MatchFontLocked(TLayer& layer, std::string_view family, bool bold, bool italic) {
  auto key = std::make_tuple(std::string(family), bold, italic);
  if (auto found = layer.Matches.find(key); found != layer.Matches.end()) return found->second;
  const std::optional<TFontMatch> found = QueryFontconfig(family, bold, italic, std::nullopt);
  if (!found) throw std::runtime_error("No font is installed");
  layer.Matches.emplace(std::move(key), *found);
  return *found;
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
  layer.OwnSizes.emplace(face, face->size);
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
  FT_F26Dot6 Em26 = 64;
  bool Bold = false, Oblique = false;
  FT_Pos Strength = 0;  // 26.6 widening of synthetic bold
  double Scale() const { return EmPixels / Units.Em; }
};

// Sizes kept at most, over all faces; past them every kept size goes but the ones the faces are
// at (faces sized for the text in hand rely on them).
constexpr size_t kMaxSizes = 256;

void ForgetSizes(TLayer& layer) {
  layer.HbFonts.clear();
  for (auto kept = layer.Sizes.begin(); kept != layer.Sizes.end();) {
    if (kept->first.first->size == kept->second) {
      ++kept;
      continue;
    }
    FT_Done_Size(kept->second);
    kept = layer.Sizes.erase(kept);
  }
}

// Puts a face at an em: a size made for it before, or a new one.
void ActivateSize(TLayer& layer, FT_Face face, FT_F26Dot6 em26) {
  if (const auto active = layer.FaceEm.find(face); active != layer.FaceEm.end() && active->second == em26) return;
  layer.FaceEm.erase(face);
  const auto key = std::make_pair(face, em26);
  if (const auto found = layer.Sizes.find(key); found != layer.Sizes.end()) {
    if (FT_Activate_Size(found->second) != 0) throw std::runtime_error("The font cannot be sized");
  } else {
    if (layer.Sizes.size() >= kMaxSizes) ForgetSizes(layer);
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0 || !size) throw std::runtime_error("The font cannot be sized");
    if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(face, 0, em26, 72, 72) != 0) {
      FT_Activate_Size(layer.OwnSizes.at(face));
      FT_Done_Size(size);
      throw std::runtime_error("The font cannot be sized");
    }
    layer.Sizes.emplace(key, size);
  }
  layer.FaceEm[face] = em26;
}

TSizedFace SizeMatchedFace(TLayer& layer, const TFontMatch& match, double emPixels) {
  TSizedFace sized;
  sized.Face = OpenFaceLocked(layer, match);
  sized.Units = FaceUnits(sized.Face);
  // Neither the em nor the cell or line it makes may pass the largest pixel height.
  const double tallest = std::max(sized.Units.LineSpacing, sized.Units.CellAscent + sized.Units.CellDescent);
  const double largestEm = std::min(double(kMaxFontPixels), kMaxFontPixels * sized.Units.Em / tallest);
  sized.EmPixels = std::clamp(std::isfinite(emPixels) ? emPixels : 0.0, double(kMinFontPixels), largestEm);
  sized.Em26 = std::max<FT_F26Dot6>(64, std::llround(sized.EmPixels * 64));
  ActivateSize(layer, sized.Face, sized.Em26);
  sized.Bold = match.SyntheticBold;
  sized.Oblique = match.SyntheticItalic;
  if (sized.Bold) sized.Strength = std::max<FT_Pos>(32, sized.Em26 / 24);
  return sized;
}

TSizedFace SizeFace(TLayer& layer, std::string_view family, int32_t style, double emPixels) {
  return SizeMatchedFace(layer, MatchFontLocked(layer, family, style & fsBold, style & fsItalic), emPixels);
}

// The em height of a GDI font height (negative: character height; positive: cell height).
double GdiEmPixels(TLayer& layer, const TFontDesc& font) {
  if (font.Height < 0) return double(std::min<int64_t>(-int64_t(font.Height), kMaxFontPixels));
  if (font.Height == 0) return 16;
  const TFontMatch match = MatchFontLocked(layer, font.Family, font.Style & fsBold, font.Style & fsItalic);
  const TFaceUnits units = FaceUnits(OpenFaceLocked(layer, match));
  const double cell = std::min<int64_t>(font.Height, kMaxFontPixels);
  return cell * units.Em / (units.CellAscent + units.CellDescent);
}

// Loads one glyph's outline with the synthetic styles applied; false when it has none.
bool LoadGlyph(const TSizedFace& sized, FT_UInt index, FT_Int32 flags) {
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

// Whole pixels from 26.6, halves up.
int64_t WholePixels(int64_t value26) { return (value26 + 32) >> 6; }

// A glyph's advance: whole pixels (GDI) or exact (GDI+); synthetic bold widens spacing glyphs.
int64_t GdiGlyphAdvance(const TSizedFace& sized, const TShapedGlyph& glyph) {
  int64_t advance = WholePixels(glyph.Advance);
  if (sized.Bold && glyph.Advance != 0) advance += std::max<int64_t>(1, WholePixels(sized.Strength));
  return advance;
}

double GdipGlyphAdvance(const TSizedFace& sized, const TShapedGlyph& glyph) {
  return glyph.Advance / 64.0 + (glyph.Advance != 0 ? double(sized.Strength) / 64.0 : 0.0);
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
FT_Fixed StrokeRadius(double penWidth) {
  return std::max<FT_Fixed>(1, std::llround(std::min(penWidth, double(kMaxFontPixels)) * 32));
}

std::unique_ptr<TOwnedOutline> StrokeOutline(TLayer& layer, const FT_Outline& outline, double penWidth) {
  FT_Stroker raw = nullptr;
  if (FT_Stroker_New(layer.Library, &raw) != 0) throw std::bad_alloc();
  std::unique_ptr<FT_StrokerRec_, TStrokerFree> stroker(raw);
  FT_Stroker_Set(raw, StrokeRadius(penWidth), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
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

// Strokes an outline in target coordinates. The stroker gives the same border, moved along, for
// an outline moved by whole 26.6 units as long as every point of it stays at positive
// coordinates: such an outline is stroked once with its box's corner at (64, 64) and the border
// kept for the next glyph of the same shape and pen (a glyph recurs all through a long text).
void PaintStroked(TLayer& layer, FT_Outline& outline, const TArgbTarget& target, double penWidth, bool mono) {
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  if (box.xMin <= 0 || box.yMin <= 0) {
    if (auto border = StrokeOutline(layer, outline, penWidth)) RenderOutline(layer, border->Get(), target, false, mono);
    return;
  }
  std::string key;
  const auto append = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
  append(StrokeRadius(penWidth));
  append(outline.flags);
  append(outline.n_points);
  append(outline.n_contours);
  for (int32_t i = 0; i < outline.n_points; ++i) {
    append(outline.points[i].x - box.xMin);
    append(outline.points[i].y - box.yMin);
  }
  key.append(reinterpret_cast<const char*>(outline.tags), size_t(std::max<int32_t>(outline.n_points, 0)));
  for (int32_t i = 0; i < outline.n_contours; ++i) append(outline.contours[i]);
  const FT_Pos shiftX = box.xMin - 64, shiftY = box.yMin - 64;
  auto found = layer.Borders.find(key);
  if (found == layer.Borders.end()) {
    if (layer.BorderPoints > (size_t(1) << 20)) {
      layer.Borders.clear();
      layer.BorderPoints = 0;
    }
    TLayer::TBorder kept;
    FT_Outline_Translate(&outline, -shiftX, -shiftY);
    const auto border = StrokeOutline(layer, outline, penWidth);
    FT_Outline_Translate(&outline, shiftX, shiftY);
    if (border) {
      const FT_Outline& o = border->Get();
      kept.Drawn = true;
      kept.Points.assign(o.points, o.points + o.n_points);
      kept.Tags.assign(o.tags, o.tags + o.n_points);
      kept.Contours.assign(o.contours, o.contours + o.n_contours);
      kept.Flags = o.flags;
    }
    layer.BorderPoints += kept.Points.size() + 1;
    found = layer.Borders.emplace(std::move(key), std::move(kept)).first;
  }
  const TLayer::TBorder& kept = found->second;
  if (!kept.Drawn) return;
  std::vector<FT_Vector> points = kept.Points;
  for (FT_Vector& point : points) point.x += shiftX, point.y += shiftY;
  auto tags = kept.Tags;
  auto contours = kept.Contours;
  FT_Outline moved{};
  moved.n_points = decltype(moved.n_points)(points.size());
  moved.n_contours = decltype(moved.n_contours)(contours.size());
  moved.points = points.data();
  moved.tags = tags.data();
  moved.contours = contours.data();
  moved.flags = kept.Flags;
  RenderOutline(layer, moved, target, false, mono);
}

// Fills or strokes an outline in target coordinates.
void PaintOutline(TLayer& layer, FT_Outline& outline, const TArgbTarget& target, double penWidth, bool mono) {
  if (penWidth <= 0) return RenderOutline(layer, outline, target, true, mono);
  PaintStroked(layer, outline, target, penWidth, mono);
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

double GdipEmPixels(const TGdipFont& font);

TSizedFace GdipFace(TLayer& layer, const TGdipFont& font) {
  return SizeFace(layer, font.Family, font.Style, GdipEmPixels(font));
}

// ---- shaping

using TFamilyKey = std::tuple<std::string, bool, bool>;

// New fontconfig questions one shaping may ask for characters the chosen face lacks: a text of
// many distinct uncovered characters cannot make shaping slow.
constexpr int32_t kMaxFallbackQueries = 64;
// Characters known to have no face, at most this many remembered.
constexpr size_t kMaxUncoveredKept = 65536;

bool Covers(FT_Face face, char32_t c) { return FT_Get_Char_Index(face, FT_ULong(c)) != 0; }

// Characters that stay in the face of the one before: marks, joiners, variation selectors.
bool FollowsPrevious(char32_t c) {
  const int8_t category = u_charType(UChar32(c));
  return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK ||
         c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Characters worth a fallback face: assigned, visible ones.
bool WantsFallback(char32_t c) {
  if (c > 0x10FFFF) return false;
  const int8_t category = u_charType(UChar32(c));
  return category != U_UNASSIGNED && category != U_CONTROL_CHAR && category != U_SURROGATE &&
         category != U_PRIVATE_USE_CHAR && category != U_FORMAT_CHAR && category != U_SPACE_SEPARATOR &&
         category != U_LINE_SEPARATOR && category != U_PARAGRAPH_SEPARATOR;
}

// A face fontconfig offers for a character in a family's style, when one covers it.
std::optional<TFontMatch> FallbackFor(TLayer& layer, const TFamilyKey& key, char32_t c, int32_t& queries) {
  std::vector<TFontMatch>& known = layer.Fallbacks[key];
  for (const TFontMatch& match : known)
    if (Covers(OpenFaceLocked(layer, match), c)) return match;
  const auto uncovered = std::tuple_cat(key, std::make_tuple(c));
  if (layer.Uncovered.count(uncovered) || queries >= kMaxFallbackQueries) return std::nullopt;
  ++queries;
  const auto& [family, bold, italic] = key;
  if (const std::optional<TFontMatch> match = QueryFontconfig(family, bold, italic, c)) {
    try {
      if (Covers(OpenFaceLocked(layer, *match), c)) {
        known.push_back(*match);
        return match;
      }
    } catch (const std::runtime_error&) {
      // A face that cannot be opened is no fallback.
    }
  }
  if (layer.Uncovered.size() >= kMaxUncoveredKept) layer.Uncovered.clear();
  layer.Uncovered.insert(uncovered);
  return std::nullopt;
}

// Made while the face is at the sized face's em, which it is whenever the font is used.
hb_font_t* HbFont(TLayer& layer, const TSizedFace& sized, FT_Int32 flags) {
  auto& font = layer.HbFonts[{sized.Face, sized.Em26, flags}];
  if (!font) {
    font.reset(hb_ft_font_create_referenced(sized.Face));
    hb_ft_font_set_load_flags(font.get(), flags | FT_LOAD_NO_BITMAP);
  }
  return font.get();
}

struct TDirectionRun {
  size_t Start = 0, End = 0;
  bool RightToLeft = false;
};

struct TBidiFree {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

bool HasRightToLeft(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) {
    if (c < 0x0590 || c > 0x10FFFF) return false;
    const UCharDirection d = u_charDirection(UChar32(c));
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_EMBEDDING ||
           d == U_RIGHT_TO_LEFT_OVERRIDE || d == U_RIGHT_TO_LEFT_ISOLATE;
  });
}

// The text's runs of one direction in visual order, by the bidirectional algorithm with the
// paragraph direction given.
std::vector<TDirectionRun> VisualRuns(std::u32string_view text, bool rightToLeft) {
  const std::vector<TDirectionRun> whole{{0, text.size(), rightToLeft}};
  if (text.empty() || (!rightToLeft && !HasRightToLeft(text))) return whole;
  std::u16string units;
  std::vector<size_t> toText;  // per UTF-16 unit (and one past the end): the character it belongs to
  units.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    const char32_t v = valid ? c : 0xFFFD;
    if (v >= 0x10000) {
      units.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
      toText.insert(toText.end(), 2, i);
    } else {
      units.push_back(char16_t(v));
      toText.push_back(i);
    }
  }
  toText.push_back(text.size());
  if (units.size() > size_t(INT32_MAX)) return whole;
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, TBidiFree> bidi(ubidi_openSized(int32_t(units.size()), 0, &error));
  if (!bidi || U_FAILURE(error)) return whole;
  ubidi_setPara(bidi.get(), units.data(), int32_t(units.size()), rightToLeft ? 1 : 0, nullptr, &error);
  const int32_t count = U_SUCCESS(error) ? ubidi_countRuns(bidi.get(), &error) : 0;
  if (U_FAILURE(error) || count <= 0) return whole;
  std::vector<TDirectionRun> runs;
  runs.reserve(size_t(count));
  for (int32_t k = 0; k < count; ++k) {
    int32_t start = 0, length = 0;
    const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), k, &start, &length);
    if (start < 0 || length <= 0 || size_t(start) + size_t(length) > units.size()) continue;
    runs.push_back({toText[size_t(start)], toText[size_t(start + length)], direction == UBIDI_RTL});
  }
  return runs;
}

// The script each character is shaped in: common and inherited characters take the script
// around them.
std::vector<UScriptCode> Scripts(std::u32string_view text) {
  std::vector<UScriptCode> scripts(text.size(), USCRIPT_COMMON);
  UScriptCode current = USCRIPT_COMMON;
  size_t firstReal = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = text[i] <= 0x10FFFF ? uscript_getScript(UChar32(text[i]), &error) : USCRIPT_COMMON;
    if (U_SUCCESS(error) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN) {
      current = script;
      firstReal = std::min(firstReal, i);
    }
    scripts[i] = current;
  }
  if (firstReal < text.size()) std::fill(scripts.begin(), scripts.begin() + ptrdiff_t(firstReal), scripts[firstReal]);
  return scripts;
}

struct THbBufferFree {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// Shapes characters [start, end) of the text, all in one face, script and direction, and
// appends the glyphs in visual order.
void ShapeSegment(TLayer& layer, const TSizedFace& sized, uint32_t face, FT_Int32 flags, std::u32string_view text,
                  size_t start, size_t end, UScriptCode script, bool rightToLeft, hb_buffer_t* buffer,
                  std::vector<TShapedGlyph>& glyphs) {
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), unsigned(start),
                      int(end - start));
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const char* name = uscript_getShortName(script);
  hb_buffer_set_script(buffer, name ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(HbFont(layer, sized, flags), buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  // The clusters in character order give each cluster's number of characters.
  std::vector<uint32_t> clusters;
  clusters.reserve(count);
  for (unsigned g = 0; g < count; ++g) clusters.push_back(std::clamp<uint32_t>(infos[g].cluster, uint32_t(start), uint32_t(end - 1)));
  std::vector<uint32_t> sorted = clusters;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const size_t first = glyphs.size();
  for (unsigned g = 0; g < count; ++g) {
    TShapedGlyph glyph;
    glyph.Face = face;
    glyph.Id = infos[g].codepoint;
    glyph.Cluster = clusters[g];
    glyph.Advance = std::max<int32_t>(0, positions[g].x_advance);  // a text never measures less than its start
    glyph.OffsetX = positions[g].x_offset;
    glyph.OffsetY = positions[g].y_offset;
    glyphs.push_back(glyph);
  }
  // The last glyph of each cluster carries its characters; the first cluster also those before it.
  for (size_t g = first; g < glyphs.size(); ++g) {
    if (g + 1 < glyphs.size() && glyphs[g + 1].Cluster == glyphs[g].Cluster) continue;
    const auto at = std::upper_bound(sorted.begin(), sorted.end(), glyphs[g].Cluster);
    const uint32_t next = at == sorted.end() ? uint32_t(end) : *at;
    const uint32_t from = glyphs[g].Cluster == sorted.front() ? uint32_t(start) : glyphs[g].Cluster;
    glyphs[g].ClusterChars = next - from;
  }
}

// Fills the run's glyph index by cluster (a counting sort, stable in visual order).
void IndexClusters(TShapedRun& run, size_t characters) {
  run.ClusterStart.assign(characters + 1, 0);
  for (const TShapedGlyph& glyph : run.Glyphs) ++run.ClusterStart[glyph.Cluster + 1];
  for (size_t c = 0; c < characters; ++c) run.ClusterStart[c + 1] += run.ClusterStart[c];
  std::vector<uint32_t> next(run.ClusterStart.begin(), run.ClusterStart.end() - 1);
  run.ByCluster.resize(run.Glyphs.size());
  for (size_t g = 0; g < run.Glyphs.size(); ++g) run.ByCluster[next[run.Glyphs[g].Cluster]++] = uint32_t(g);
}

std::string ShapeKey(std::string_view family, int32_t style, double emPixels, FT_Int32 flags, bool rightToLeft,
                     std::u32string_view text) {
  std::string key(family);
  key.push_back('\0');
  const auto add = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
  add(style), add(emPixels), add(flags), add(rightToLeft);
  key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t));
  return key;
}

// The text shaped in a font, from the cache when it was shaped lately.
std::shared_ptr<const TShapedRun> ShapeLocked(TLayer& layer, std::string_view family, int32_t style, double emPixels,
                                              FT_Int32 flags, bool rightToLeft, std::u32string_view text) {
  if (text.size() > size_t(INT32_MAX / 2)) throw std::length_error("The text is too long to draw");
  std::string key = ShapeKey(family, style, emPixels, flags, rightToLeft, text);
  if (auto found = layer.ShapedIndex.find(key); found != layer.ShapedIndex.end()) {
    layer.Shaped.splice(layer.Shaped.begin(), layer.Shaped, found->second);
    return found->second->second;
  }
  auto run = std::make_shared<TShapedRun>();
  const TFamilyKey familyKey{std::string(family), (style & fsBold) != 0, (style & fsItalic) != 0};
  run->Faces.push_back(MatchFontLocked(layer, family, style & fsBold, style & fsItalic));
  std::vector<TSizedFace> faces{SizeMatchedFace(layer, run->Faces[0], emPixels)};
  // The face of each character: the chosen one, else the first fallback that covers it.
  std::vector<uint32_t> faceOf(text.size(), 0);
  int32_t queries = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (i > 0 && FollowsPrevious(c)) {
      faceOf[i] = faceOf[i - 1];
      continue;
    }
    if (Covers(faces[0].Face, c) || !WantsFallback(c)) continue;
    const auto match = FallbackFor(layer, familyKey, c, queries);
    if (!match) continue;
    const auto same = [&](const TFontMatch& m) { return m.File == match->File && m.Index == match->Index; };
    size_t index = size_t(std::find_if(run->Faces.begin(), run->Faces.end(), same) - run->Faces.begin());
    if (index == run->Faces.size()) {
      run->Faces.push_back(*match);
      faces.push_back(SizeMatchedFace(layer, *match, emPixels));
    }
    faceOf[i] = uint32_t(index);
  }
  const std::vector<UScriptCode> scripts = Scripts(text);
  std::unique_ptr<hb_buffer_t, THbBufferFree> buffer(hb_buffer_create());
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();
  run->Glyphs.reserve(text.size());
  for (const TDirectionRun& direction : VisualRuns(text, rightToLeft)) {
    // Segments of one face and script, in character order; a right-to-left run shows them reversed.
    std::vector<std::pair<size_t, size_t>> segments;
    for (size_t i = direction.Start; i < direction.End;) {
      size_t j = i + 1;
      while (j < direction.End && faceOf[j] == faceOf[i] && scripts[j] == scripts[i]) ++j;
      segments.emplace_back(i, j);
      i = j;
    }
    if (direction.RightToLeft) std::reverse(segments.begin(), segments.end());
    for (const auto& [start, end] : segments)
      ShapeSegment(layer, faces[faceOf[start]], faceOf[start], flags, text, start, end, scripts[start],
                   direction.RightToLeft, buffer.get(), run->Glyphs);
  }
  IndexClusters(*run, text.size());
  // Remembered, within the cache's bounds.
  layer.Shaped.emplace_front(key, run);
  layer.ShapedIndex.emplace(std::move(key), layer.Shaped.begin());
  layer.ShapedGlyphs += run->Glyphs.size();
  while (layer.Shaped.size() > 1 && (layer.Shaped.size() > kShapeCacheRuns || layer.ShapedGlyphs > kShapeCacheGlyphs)) {
    layer.ShapedGlyphs -= layer.Shaped.back().second->Glyphs.size();
    layer.ShapedIndex.erase(layer.Shaped.back().first);
    layer.Shaped.pop_back();
  }
  return run;
}

// The run's faces set to the em size.
std::vector<TSizedFace> SizeRunFaces(TLayer& layer, const TShapedRun& run, double emPixels) {
  std::vector<TSizedFace> faces;
  faces.reserve(run.Faces.size());
  for (const TFontMatch& match : run.Faces) faces.push_back(SizeMatchedFace(layer, match, emPixels));
  return faces;
}

// A shaped text with its sized faces, and the glyphs of one stretch of it: in visual order, and
// the faces they are drawn in (the chosen face always counts).
struct TShapedText {
  std::shared_ptr<const TShapedRun> Run;
  std::vector<TSizedFace> Faces;
  std::vector<const TShapedGlyph*> Glyphs;
  std::vector<uint8_t> UsedFaces;
};

TTextSpan WholeText(std::u32string_view text) { return {text, 0, text.size()}; }

// Shapes the span's whole text and picks the glyphs of the clusters that begin in the stretch.
TShapedText ShapeSpan(TLayer& layer, std::string_view family, int32_t style, double em, FT_Int32 flags,
                      bool rightToLeft, const TTextSpan& span) {
  TShapedText shaped;
  shaped.Run = ShapeLocked(layer, family, style, em, flags, rightToLeft, span.Text);
  shaped.Faces = SizeRunFaces(layer, *shaped.Run, em);
  const TShapedRun& run = *shaped.Run;
  const size_t end = std::min(span.End, span.Text.size()), start = std::min(span.Start, end);
  shaped.UsedFaces.assign(run.Faces.size(), 0);
  shaped.UsedFaces[0] = 1;
  if (start == 0 && end == span.Text.size()) {
    shaped.Glyphs.reserve(run.Glyphs.size());
    for (const TShapedGlyph& glyph : run.Glyphs) shaped.Glyphs.push_back(&glyph);
  } else {
    std::vector<uint32_t> picked(run.ByCluster.begin() + run.ClusterStart[start],
                                 run.ByCluster.begin() + run.ClusterStart[end]);
    std::sort(picked.begin(), picked.end());
    shaped.Glyphs.reserve(picked.size());
    for (uint32_t g : picked) shaped.Glyphs.push_back(&run.Glyphs[g]);
  }
  for (const TShapedGlyph* glyph : shaped.Glyphs) shaped.UsedFaces[glyph->Face] = 1;
  return shaped;
}

TShapedText ShapeGdi(TLayer& layer, const TFontDesc& font, const TTextSpan& span) {
  return ShapeSpan(layer, font.Family, font.Style, GdiEmPixels(layer, font), kGdiLoad, font.RightToLeft, span);
}

TShapedText ShapeGdi(TLayer& layer, const TFontDesc& font, std::u32string_view text) {
  return ShapeGdi(layer, font, WholeText(text));
}

double GdipEmPixels(const TGdipFont& font) {
  return std::isfinite(font.EmPoints) ? font.EmPoints * kGdipDpi / 72.0 : double(kMinFontPixels);
}

TShapedText ShapeGdip(TLayer& layer, const TGdipFont& font, const TTextSpan& span) {
  return ShapeSpan(layer, font.Family, font.Style, GdipEmPixels(font), kGdipLoad, font.RightToLeft, span);
}

TShapedText ShapeGdip(TLayer& layer, const TGdipFont& font, std::u32string_view text) {
  return ShapeGdip(layer, font, WholeText(text));
}

// The cell of a shaped text: the largest ascent and descent of the faces it is drawn in (a face
// that stands in for characters the chosen one lacks may reach higher or lower).
TTextMetrics RunCell(const TShapedText& shaped) {
  TTextMetrics cell;
  for (size_t f = 0; f < shaped.Faces.size(); ++f) {
    if (!shaped.UsedFaces[f]) continue;
    const TTextMetrics metrics = CellMetrics(shaped.Faces[f]);
    cell.Ascent = std::max(cell.Ascent, metrics.Ascent);
    cell.Descent = std::max(cell.Descent, metrics.Descent);
  }
  cell.Height = cell.Ascent + cell.Descent;
  return cell;
}

// The GDI+-like line of a shaped text: from its top to the baseline, and its whole height (the
// chosen face's line spacing, or more where a stand-in face reaches further).
struct TGdipLine {
  double Ascent = 0, Height = 0;
};

TGdipLine GdipRunLine(const TShapedText& shaped) {
  const TSizedFace& primary = shaped.Faces[0];
  double ascent = 0, descent = 0;
  for (size_t f = 0; f < shaped.Faces.size(); ++f) {
    if (!shaped.UsedFaces[f]) continue;
    const TSizedFace& face = shaped.Faces[f];
    ascent = std::max(ascent, face.Units.CellAscent * face.Scale());
    descent = std::max(descent, face.Units.CellDescent * face.Scale());
  }
  const double belowPrimary = (primary.Units.LineSpacing - primary.Units.CellAscent) * primary.Scale();
  return {ascent, ascent + std::max(descent, belowPrimary)};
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
  // Families may now name other files, and characters find other fallbacks.
  layer.Matches.clear();
  layer.Fallbacks.clear();
  layer.Uncovered.clear();
  layer.Shaped.clear();
  layer.ShapedIndex.clear();
  layer.ShapedGlyphs = 0;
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

// The span's stretch, held to its text.
size_t SpanLength(const TTextSpan& span) {
  const size_t end = std::min(span.End, span.Text.size());
  return end - std::min(span.Start, end);
}

std::vector<int64_t> GdiCharAdvances(const TFontDesc& font, std::u32string_view text, int32_t charExtra) {
  return GdiCharAdvances(font, WholeText(text), charExtra);
}

std::vector<int64_t> GdiCharAdvances(const TFontDesc& font, const TTextSpan& span, int32_t charExtra) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdi(layer, font, span);
  std::vector<int64_t> advances(SpanLength(span), charExtra);
  const size_t start = std::min(span.Start, span.Text.size());
  for (const TShapedGlyph* glyph : shaped.Glyphs)
    advances[glyph->Cluster - start] += GdiGlyphAdvance(shaped.Faces[glyph->Face], *glyph);
  return advances;
}

TTextMetrics GdiTextCell(const TFontDesc& font, std::u32string_view text) { return GdiTextCell(font, WholeText(text)); }

TTextMetrics GdiTextCell(const TFontDesc& font, const TTextSpan& span) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  return RunCell(ShapeGdi(layer, font, span));
}

TTextExtent GdiTextExtent(const TFontDesc& font, std::u32string_view text, int32_t charExtra) {
  return GdiTextExtent(font, WholeText(text), charExtra);
}

TTextExtent GdiTextExtent(const TFontDesc& font, const TTextSpan& span, int32_t charExtra) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdi(layer, font, span);
  TTextExtent extent;
  extent.cy = RunCell(shaped).Height;
  extent.cx = int64_t(charExtra) * int64_t(SpanLength(span));
  for (const TShapedGlyph* glyph : shaped.Glyphs) extent.cx += GdiGlyphAdvance(shaped.Faces[glyph->Face], *glyph);
  return extent;
}

void GdiTextOut(const TArgbTarget& target, const TFontDesc& font, int64_t x, int64_t y, std::u32string_view text,
                int32_t charExtra, int32_t quality) {
  GdiTextOut(target, font, x, y, WholeText(text), charExtra, quality);
}

void GdiTextOut(const TArgbTarget& target, const TFontDesc& font, int64_t x, int64_t y, const TTextSpan& span,
                int32_t charExtra, int32_t quality) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdi(layer, font, span);
  const bool mono = quality == kNonAntialiasedQuality;
  const int64_t baseline = y + CellMetrics(shaped.Faces[0]).Ascent;
  int64_t pen = x;
  for (const TShapedGlyph* shapedGlyph : shaped.Glyphs) {
    const TShapedGlyph& glyph = *shapedGlyph;
    const TSizedFace& sized = shaped.Faces[glyph.Face];
    if (LoadGlyph(sized, glyph.Id, kGdiLoad) && sized.Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
      PaintGlyph(layer, sized.Face->glyph->outline, double(pen + WholePixels(glyph.OffsetX)),
                 double(baseline - WholePixels(glyph.OffsetY)), target, 0, mono);
    pen += GdiGlyphAdvance(sized, glyph) + int64_t(charExtra) * glyph.ClusterChars;
  }
  PaintDecorations(layer, shaped.Faces[0], font.Style, double(x), double(pen), double(baseline), target, 0, mono,
                   true);
}

void GdiTextOutTurned(const TArgbTarget& target, const TFontDesc& font, double x, double y, std::u32string_view text,
                      std::span<const double> advances, double angle, int32_t quality) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return;
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdi(layer, font, text);
  const bool mono = quality == kNonAntialiasedQuality;
  const double c = std::cos(angle), s = std::sin(angle);
  // Font units run y up, where a turn counter-clockwise stays one on the screen.
  const FT_Matrix turn{FT_Fixed(std::lround(c * 65536)), FT_Fixed(std::lround(-s * 65536)),
                       FT_Fixed(std::lround(s * 65536)), FT_Fixed(std::lround(c * 65536))};
  // Where each character starts along the baseline: the given advances, else the shaped ones.
  std::vector<double> own(text.size(), 0.0);
  for (const TShapedGlyph& glyph : shaped.Run->Glyphs)
    own[glyph.Cluster] += GdipGlyphAdvance(shaped.Faces[glyph.Face], glyph);
  std::vector<double> startOf(text.size() + 1, 0.0);
  for (size_t i = 0; i < text.size(); ++i) {
    const double advance = i < advances.size() ? advances[i] : own[i];
    startOf[i + 1] = startOf[i] + (std::isfinite(advance) ? advance : 0.0);
  }
  size_t cluster = SIZE_MAX;
  double inCluster = 0;
  for (const TShapedGlyph& glyph : shaped.Run->Glyphs) {
    if (glyph.Cluster != cluster) {
      cluster = glyph.Cluster;
      inCluster = 0;
    }
    const TSizedFace& sized = shaped.Faces[glyph.Face];
    if (LoadGlyph(sized, glyph.Id, kGdipLoad) && sized.Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Transform(&sized.Face->glyph->outline, &turn);
      const double along = startOf[glyph.Cluster] + inCluster + glyph.OffsetX / 64.0, up = glyph.OffsetY / 64.0;
      PaintGlyph(layer, sized.Face->glyph->outline, x + along * c - up * s, y - along * s - up * c, target, 0, mono);
    }
    inCluster += GdipGlyphAdvance(sized, glyph);
  }
}

std::vector<double> GdipCharAdvances(const TGdipFont& font, std::u32string_view text) {
  return GdipCharAdvances(font, WholeText(text));
}

std::vector<double> GdipCharAdvances(const TGdipFont& font, const TTextSpan& span) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdip(layer, font, span);
  std::vector<double> advances(SpanLength(span), 0.0);
  const size_t start = std::min(span.Start, span.Text.size());
  for (const TShapedGlyph* glyph : shaped.Glyphs)
    advances[glyph->Cluster - start] += GdipGlyphAdvance(shaped.Faces[glyph->Face], *glyph);
  return advances;
}

size_t GdipGlyphCount(const TGdipFont& font, std::u32string_view text) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  return ShapeGdip(layer, font, text).Run->Glyphs.size();
}

double GdipTextRise(const TGdipFont& font, std::u32string_view text) { return GdipTextRise(font, WholeText(text)); }

double GdipTextRise(const TGdipFont& font, const TTextSpan& span) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdip(layer, font, span);
  const TSizedFace& primary = shaped.Faces[0];
  return GdipRunLine(shaped).Ascent - primary.Units.CellAscent * primary.Scale();
}

TSizeF GdipMeasureString(const TGdipFont& font, std::u32string_view text) {
  return GdipMeasureString(font, WholeText(text));
}

TSizeF GdipMeasureString(const TGdipFont& font, const TTextSpan& span) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdip(layer, font, span);
  TSizeF size;
  for (const TShapedGlyph* glyph : shaped.Glyphs) size.Width += GdipGlyphAdvance(shaped.Faces[glyph->Face], *glyph);
  size.Height = GdipRunLine(shaped).Height;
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
  GdipDrawStringPath(target, font, x, y, WholeText(text), penWidth);
}

void GdipDrawStringPath(const TArgbTarget& target, const TGdipFont& font, double x, double y, const TTextSpan& span,
                        double penWidth) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TShapedText shaped = ShapeGdip(layer, font, span);
  const TSizedFace& primary = shaped.Faces[0];
  const double baseline = y + primary.Units.CellAscent * primary.Scale();
  double pen = x;
  for (const TShapedGlyph* shapedGlyph : shaped.Glyphs) {
    const TShapedGlyph& glyph = *shapedGlyph;
    const TSizedFace& sized = shaped.Faces[glyph.Face];
    if (LoadGlyph(sized, glyph.Id, kGdipLoad) && sized.Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
      PaintGlyph(layer, sized.Face->glyph->outline, pen + glyph.OffsetX / 64.0, baseline - glyph.OffsetY / 64.0,
                 target, penWidth, false);
    pen += GdipGlyphAdvance(sized, glyph);
  }
  PaintDecorations(layer, primary, font.Style, x, pen, baseline, target, penWidth, false, false);
}

// ---- glyphs by number ----------------------------------------------------------------------

namespace {

// The whole-pixel advance of glyph number id of the sized face (0 when it has none).
int64_t GlyphNumberAdvance(const TSizedFace& sized, uint32_t id) {
  if (FT_Load_Glyph(sized.Face, id, kGdiLoad | FT_LOAD_NO_BITMAP) != 0) return 0;
  TShapedGlyph glyph;
  glyph.Advance = int32_t(sized.Face->glyph->advance.x);
  return GdiGlyphAdvance(sized, glyph);
}

}  // namespace

std::vector<int64_t> GdiGlyphAdvances(const TFontDesc& font, std::span<const uint32_t> glyphs) {
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdiFace(layer, font);
  std::vector<int64_t> advances;
  advances.reserve(glyphs.size());
  for (uint32_t id : glyphs) advances.push_back(GlyphNumberAdvance(sized, id));
  return advances;
}

void GdiGlyphOut(const TArgbTarget& target, const TFontDesc& font, double x, double y,
                 std::span<const uint32_t> glyphs, std::span<const double> advances, double angle, int32_t quality) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return;
  TLayer& layer = ReadyLayer();
  std::lock_guard lock(layer.Lock);
  const TSizedFace sized = GdiFace(layer, font);
  const bool mono = quality == kNonAntialiasedQuality;
  const double c = std::cos(angle), s = std::sin(angle);
  const FT_Matrix turn{FT_Fixed(std::lround(c * 65536)), FT_Fixed(std::lround(-s * 65536)),
                       FT_Fixed(std::lround(s * 65536)), FT_Fixed(std::lround(c * 65536))};
  const bool turned = angle != 0;
  double along = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const double own = i < advances.size() ? 0.0 : double(GlyphNumberAdvance(sized, glyphs[i]));
    // A number the face does not have loads nothing and only moves the pen on.
    if (LoadGlyph(sized, glyphs[i], turned ? kGdipLoad : kGdiLoad) &&
        sized.Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (turned) FT_Outline_Transform(&sized.Face->glyph->outline, &turn);
      const double px = turned ? x + along * c : std::round(x + along), py = turned ? y - along * s : std::round(y);
      PaintGlyph(layer, sized.Face->glyph->outline, px, py, target, 0, mono);
    }
    along += i < advances.size() && std::isfinite(advances[i]) ? advances[i] : own;
  }
}

}  // namespace platform
