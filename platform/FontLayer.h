// Text drawing for the styled-text renderer over FreeType and fontconfig: font matching,
// a GDI-like call pair (extent, TextOut) and a GDI+-like one (measured string, text outline).
// Every call works on shaped runs: the text is ordered by the bidirectional algorithm in the
// font's paragraph direction, split into runs of one script and one face (fontconfig supplies
// a face for characters the chosen one lacks) and shaped with HarfBuzz, so measuring and
// drawing place the same glyphs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Pixel heights are held to this range, whatever a text asks for.
inline constexpr int32_t kMinFontPixels = 1;
inline constexpr int32_t kMaxFontPixels = 8192;
// The GDI+-like calls work at a fixed resolution, the same offscreen and on a desktop.
inline constexpr double kGdipDpi = 96.0;

// Font style bits, the same in both call families.
enum : int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A GDI font: Height < 0 is the character (em) height in pixels, Height > 0 the cell height
// (ascent + descent), 0 a default of 16 pixels.
struct TFontDesc {
  std::string Family;
  int32_t Height = -16;
  int32_t Style = 0;
  bool RightToLeft = false;  // the paragraph direction the text is ordered in
};

// A GDI+ font: family, em size in points at kGdipDpi, style bits.
struct TGdipFont {
  std::string Family;
  double EmPoints = 12.0;
  int32_t Style = 0;
  bool RightToLeft = false;  // the paragraph direction the text is ordered in
};

// The file fontconfig picks for a family, bold and italic, and whether the face found lacks
// the weight or slant asked for (drawn then with synthetic bold or oblique).
struct TFontMatch {
  std::string File;
  int32_t Index = 0;
  bool SyntheticBold = false;
  bool SyntheticItalic = false;
};

// A stretch [Start, End) of a longer text, shaped within it: the characters around the stretch
// join, form ligatures and kern with it as they do in the whole text, and only the glyphs of the
// clusters that begin inside the stretch are measured and drawn (a ligature across its edge
// belongs to the stretch that holds its first character).
struct TTextSpan {
  std::u32string_view Text;
  size_t Start = 0, End = 0;
};

struct TTextExtent {
  int64_t cx = 0;
  int64_t cy = 0;
};

struct TTextMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;  // Ascent + Descent
};

struct TSizeF {
  double Width = 0;
  double Height = 0;
};

// A 32-bit pixel buffer drawn into (rows of Stride pixels, $AARRGGBB). Text is drawn white:
// each colour channel takes the larger of its value and the coverage; alpha is left alone.
struct TArgbTarget {
  uint32_t* Pixels = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Stride = 0;
};

// GDI font qualities the renderer chooses between (any other value draws antialiased).
enum : int32_t { kDraftQuality = 1, kProofQuality = 2, kNonAntialiasedQuality = 3, kAntialiasedQuality = 4 };

// Loads fontconfig's font list once per process (later calls return at once).
void InitPrivateFonts();
// Adds an application font file; true when fontconfig accepted it.
bool AddPrivateFontFile(const std::string& path);
// The face for a family (a missing family gets fontconfig's nearest match). Throws
// std::runtime_error when the system has no usable font at all.
TFontMatch MatchFont(std::string_view family, bool bold, bool italic);

// GDI-like: whole-pixel hinted glyph advances, charExtra pixels after each character; cy is the
// height of the text's cell (GdiTextCell).
TTextExtent GdiTextExtent(const TFontDesc& font, std::u32string_view text, int32_t charExtra);
TTextExtent GdiTextExtent(const TFontDesc& font, const TTextSpan& span, int32_t charExtra);
// The font's own cell.
TTextMetrics GdiTextMetrics(const TFontDesc& font);
// The cell of a text: the largest ascent and descent of the faces it is drawn in (a face
// standing in for characters the font lacks may reach further than the font's own cell).
TTextMetrics GdiTextCell(const TFontDesc& font, std::u32string_view text);
TTextMetrics GdiTextCell(const TFontDesc& font, const TTextSpan& span);
// The advance of each character (charExtra included): a cluster's glyphs count at its first
// character, the others get charExtra alone; prefix widths are their sums.
std::vector<int64_t> GdiCharAdvances(const TFontDesc& font, std::u32string_view text, int32_t charExtra);
std::vector<int64_t> GdiCharAdvances(const TFontDesc& font, const TTextSpan& span, int32_t charExtra);
// Draws white glyphs with the top-left corner of the font's own cell at (x, y), clipped to the
// target.
void GdiTextOut(const TArgbTarget& target, const TFontDesc& font, int64_t x, int64_t y, std::u32string_view text,
                int32_t charExtra, int32_t quality);
void GdiTextOut(const TArgbTarget& target, const TFontDesc& font, int64_t x, int64_t y, const TTextSpan& span,
                int32_t charExtra, int32_t quality);

// Draws white glyphs turned by angle (radians, counter-clockwise on the screen) about the
// start of their baseline at (x, y); each character goes on by its advance (pixels along the
// baseline, the font's own where advances has none), glyphs unhinted, without decorations.
void GdiTextOutTurned(const TArgbTarget& target, const TFontDesc& font, double x, double y, std::u32string_view text,
                      std::span<const double> advances, double angle, int32_t quality);

// GDI+-like: unhinted advances, no padding; the height of one line (the font's line spacing, or
// more where a face standing in for characters reaches further). Character advances as above.
TSizeF GdipMeasureString(const TGdipFont& font, std::u32string_view text);
TSizeF GdipMeasureString(const TGdipFont& font, const TTextSpan& span);
double GdipFontHeight(const TGdipFont& font);
// How far the faces a text is drawn in reach above the font's own ascent (0 when none does).
double GdipTextRise(const TGdipFont& font, std::u32string_view text);
double GdipTextRise(const TGdipFont& font, const TTextSpan& span);
std::vector<double> GdipCharAdvances(const TGdipFont& font, std::u32string_view text);
std::vector<double> GdipCharAdvances(const TGdipFont& font, const TTextSpan& span);
// The text as an outline with the top-left corner of the font's own line at (x, y), anti-aliased:
// filled with the even-odd rule, or (penWidth > 0) stroked with round joins.
void GdipDrawStringPath(const TArgbTarget& target, const TGdipFont& font, double x, double y, std::u32string_view text,
                        double penWidth);
void GdipDrawStringPath(const TArgbTarget& target, const TGdipFont& font, double x, double y, const TTextSpan& span,
                        double penWidth);

// Glyphs given by their numbers in the font's own face (as a writer that shaped the text
// itself hands them over): their whole-pixel advances, and white glyphs turned by angle
// about the start of their baseline at (x, y), each going on by its advance (the font's own
// where advances has none).
std::vector<int64_t> GdiGlyphAdvances(const TFontDesc& font, std::span<const uint32_t> glyphs);
void GdiGlyphOut(const TArgbTarget& target, const TFontDesc& font, double x, double y,
                 std::span<const uint32_t> glyphs, std::span<const double> advances, double angle, int32_t quality);

// The number of glyphs the shaped text has (tests and diagnostics).
size_t GdipGlyphCount(const TGdipFont& font, std::u32string_view text);

}  // namespace platform
