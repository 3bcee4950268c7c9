// Marked-up text as a tree of text blocs: plain runs, HTML-like tags and SSA override blocks,
// the tag recognition of one parse, measuring, blank cleaning and pre-order navigation.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/SttBase.h"

namespace stt {

// Tags nested deeper than this stay literal text (a hostile text cannot exhaust the stack).
inline constexpr int32_t kMaxTagDepth = 200;
// Horizontal and vertical scales are held to 0..kMaxScalePercent.
inline constexpr int32_t kMaxScalePercent = 10000;

struct TLine {
  int64_t X = 0, Y = 0;
  int64_t Width = 0, Height = 0;
  int64_t FullHeight = 0;
  // How far below Y the runs' fonts' own cells start: room for faces standing in for characters
  // of a font that reach above its cell. The runs of a line keep one baseline.
  int64_t Drop = 0;
};

// Maps a tag's colour to the colour given to the font.
using TOnGetColorEvent = std::function<foundation::TColor(TColor32)>;

class TBitmap32;
class TSrtBloc;

// $AARRGGBB, opaque, for a window colour (system colours resolved); a window colour for a
// $AARRGGBB (alpha dropped).
TColor32 Color32(foundation::TColor color);
foundation::TColor ToGdiColor(TColor32 color);

// A run's glyph coverage as drawn once in a render, kept for the layers that draw the same run
// with the same pen again: the inked box in frame coordinates, one byte a pixel.
struct TRunCoverage {
  int64_t Left = 0, Top = 0;
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Levels;
};
// By run (and piece) and pen width (0 for filled glyphs).
struct TRunCoverageKey {
  const TSrtBloc* Run;
  size_t Start;  // of the piece drawn
  double PenWidth;
  auto operator<=>(const TRunCoverageKey&) const = default;
};
using TRunCoverageCache = std::map<TRunCoverageKey, TRunCoverage>;

// A stretch of a run's text drawn at its own place, in its own direction.
struct TRunPiece {
  size_t Start = 0, End = 0;
  int64_t X = 0;
  bool RightToLeft = false;
};
// Where a run of a line that mixes directions is drawn: whole at X in its direction, or, when
// the line's order takes it apart, in pieces.
struct TRunPlace {
  int64_t X = 0;
  bool RightToLeft = false;
  std::vector<TRunPiece> Pieces;
};

// What a run is shaped with: runs that agree in it shape a word that goes on across their edge
// as one text (a tag that changes only colours, decorations or the turn keeps the word's letters
// joined).
struct TShapingFont {
  bool Bitmap32Mode = false;
  std::string Name;
  int32_t Height = 0, Style = 0, PixelsPerInch = 0;  // Style: bold and italic
  uint8_t Spacing = 0;
  int32_t ScaleX = 100, ScaleY = 100;
  bool operator==(const TShapingFont&) const = default;
};

// A run's text within the letters of the word it goes on from and into in the runs around it of
// the same shaping font: the run is Text[Start, Start + Length).
struct TRunSpan {
  std::u32string Text;
  size_t Start = 0, Length = 0;
  TShapingFont Font;
};
using TRunSpans = std::unordered_map<const TSrtBloc*, TRunSpan>;

// Passed down the tree by measuring, wrapping and drawing.
struct TDrawContext {
  bool Bitmap32Mode = false;  // GDI path when true, GDI+ path when false
  TBitmap32* FrameBuffer = nullptr;  // drawing only: measuring needs no surface
  TRunCoverageCache* Coverage = nullptr;  // when set, runs not turned or scaled are drawn once
  TFont Font;
  int64_t X = 0, Y = 0;
  std::vector<TLine> lines;
  int32_t linescount = 0;
  int32_t line = -1;  // -1: no lines are being placed
  TOnGetColorEvent OnGetColor;
  std::bitset<256> SplitCharset;
  uint8_t Spacing = 0;
  double Rotation = 0;
  int64_t RotationX = 0, RotationY = 0;
  int32_t ScaleX = 100, ScaleY = 100;
  int32_t AntiAlias = 0;
  bool RightToLeft = false;  // the direction a run is drawn in when VisualX does not place it
  // Where runs of lines that mix directions are drawn, when not after the run before.
  std::shared_ptr<const std::unordered_map<const TSrtBloc*, TRunPlace>> VisualX;
  // The runs shaped within a word that goes on across their edges (ShapingSpans).
  std::shared_ptr<const TRunSpans> Spans;
};

TShapingFont ShapingFont(const TDrawContext& context);

// What a bloc is; a closing form ends the scope of the same kind.
enum class E_BlocKind { Plain, BR, B, I, U, S, NB, NI, NU, NS, Font, Ssa };

class TSrtBloc;
class TSrtTag;
class TSrtTagFactory;

// The first position at or after a start where a test passes, for searches that move forward
// through one text: a search that starts between the last one's start and its answer has the
// same answer, so a text is looked at about once however many tags look ahead in it.
class TForwardSearch {
 public:
  using TTest = bool (*)(std::u32string_view text, size_t at);
  explicit TForwardSearch(TTest test) : fTest(test) {}
  // npos when no position passes.
  size_t Next(std::u32string_view text, size_t from);

 private:
  TTest fTest;
  const char32_t* fData = nullptr;
  size_t fSize = 0, fFrom = 0, fFound = std::u32string_view::npos;
};

class TStrBlocList {
 public:
  int32_t Count() const { return int32_t(fItems.size()); }
  TSrtBloc& operator[](int32_t index) const { return *fItems.at(size_t(index)); }
  TSrtBloc& Add(std::unique_ptr<TSrtBloc> bloc);
  TSrtBloc& Insert(int32_t index, std::unique_ptr<TSrtBloc> bloc);
  // Appends every bloc of another list, which is left empty.
  void TakeAll(TStrBlocList& from);
  // Removes a bloc without destroying it.
  std::unique_ptr<TSrtBloc> Extract(int32_t index);
  void Clear() { fItems.clear(); }
  // Parses every bloc of the list.
  void Parse();
  bool Empty() const { return fItems.empty(); }
  TSrtBloc& Back() const { return *fItems.back(); }

 private:
  std::vector<std::unique_ptr<TSrtBloc>> fItems;
};

class TSrtBloc {
 public:
  TSrtBloc() = default;
  explicit TSrtBloc(std::u32string text) : FText(std::move(text)) {}
  virtual ~TSrtBloc();
  TSrtBloc(const TSrtBloc&) = delete;
  TSrtBloc& operator=(const TSrtBloc&) = delete;

  virtual E_BlocKind Kind() const { return E_BlocKind::Plain; }
  const std::u32string& Text() const { return FText; }
  void SetText(std::u32string text) { FText = std::move(text); }
  int32_t LineCount() const { return GetLineCount(); }
  int64_t width() const { return FWidth; }
  int64_t height() const { return FHeight; }
  int64_t fullheight() const { return FfullHeight; }
  // How far the faces the text is drawn in reach above its font's own cell (heights include it).
  int64_t drop() const { return FDrop; }
  TStrBlocList& Blocs() { return FBlocList; }
  const TStrBlocList& Blocs() const { return FBlocList; }

  TColor32 FCombineColor = 0;

  virtual int32_t GetLineCount() const;
  virtual bool HasColoredText() const;
  // Measures the bloc and its children with a copy of the context.
  virtual void ComputeSize(TDrawContext context);
  // Measures the bloc alone (its children keep their sizes).
  void ComputeOwnSize(TDrawContext context);
  // The width a stretch [start, end) of the bloc's text takes with the bloc's own measuring
  // context (the context its parent measures with, transformed by the bloc's tag).
  int64_t StretchWidth(size_t start, size_t end, const TDrawContext& own) const;
  // The stretch [start, end) of the bloc's text as the font layer shapes it: within the word it
  // goes on from and into, when the context's spans hold the bloc as it is now, else alone.
  platform::TTextSpan ShapingSpan(const TDrawContext& own, size_t start, size_t end) const;
  // Applies the bloc's tag to the context (nothing for a plain run).
  virtual void Transform(TDrawContext&) const {}
  // Claims style colours for the level map (index: the next free slot); returns the number of
  // colours claimed in the subtree.
  virtual int32_t ParseColors(TTypeSettingEntry& style, int32_t& index);
  // Draws the bloc and its children into the context's frame buffer as levels: the low byte of
  // each covered pixel becomes the blue component of the run's font colour.
  void Draw(TDrawContext& context);
  // Draws the bloc and its children into the context's frame buffer in true colour: each run's
  // coverage paints the font's colour, alpha the larger of the target's and the coverage. An
  // outline pass (Outline) strokes the glyphs OutlineSize points wide in the GDI+ path.
  void Draw32(TDrawContext& context, bool Outline, int32_t OutlineSize);

  // Parses the bloc's text into children with tag recognition of its own; returns the text
  // after the closing tag that ended this bloc (empty when none did).
  std::u32string parse();

  // Removes spaces at the end of the text and around line breaks.
  static void CleanBlankCharacters(TSrtBloc& root);
  // Pre-order navigation within this subtree.
  TSrtBloc* Last();
  TSrtBloc* Prev(const TSrtBloc* bloc);
  TSrtBloc* Next(const TSrtBloc* bloc);

 protected:
  int64_t FWidth = 0, FHeight = 0, FfullHeight = 0, FDrop = 0;
  std::u32string FText;
  TStrBlocList FBlocList;

 private:
  void MeasureRun(const platform::TTextSpan& text, const TDrawContext& context, const TFont& enclosing);
  // Draws the run's text with drawPiece(context, start, end): whole after the run before, or at
  // its places in a line whose runs are reordered.
  template <typename TDrawPiece>
  void DrawPlaced(TDrawContext& context, TDrawPiece drawPiece) const;
  void DrawRunLevels(TDrawContext& context, size_t start, size_t end) const;
  void DrawRun32(TDrawContext& context, size_t start, size_t end, bool Outline, int32_t OutlineSize) const;
  std::vector<TSrtBloc*> PreOrder();
  // Parses text from position from on as this bloc's scope, in one pass over the text: each
  // scope's children are cut from the one text, never from a copy of the rest. Returns the
  // position after the closing tag that ended the scope (the text's end when none did).
  size_t ParseScope(std::u32string_view text, size_t from, TSrtTagFactory& factory, int32_t depth);
};

// A tag bloc: recognised in a text by a prototype of its class, then cloned into the tree.
class TSrtTag : public TSrtBloc {
 public:
  using TSrtBloc::parse;
  bool EndTag() const { return FEndTag; }
  // Does the tag's name stand at position k (the text's last index is m)?
  virtual bool MatchTag(std::u32string_view text, size_t k, size_t m) = 0;
  // A new bloc of this class with the recognised attributes, not a closing form.
  virtual std::unique_ptr<TSrtTag> Clone() const = 0;
  // Recognises the tag whose opening character stands at i.
  virtual bool parse(std::u32string_view text, size_t i, size_t m);
  // The length of the recognised tag's text.
  virtual size_t Size() const = 0;

 protected:
  bool FEndTag = false;
};

// The line break "<br>".
class TSrtBRTag : public TSrtTag {
 public:
  // Inserted by line breaking or wrapping: the line after it goes on the same paragraph.
  bool Wrapped = false;

  E_BlocKind Kind() const override { return E_BlocKind::BR; }
  int32_t GetLineCount() const override { return TSrtBloc::GetLineCount() + 1; }
  void Transform(TDrawContext& context) const override;
  bool MatchTag(std::u32string_view text, size_t k, size_t m) override;
  std::unique_ptr<TSrtTag> Clone() const override { return std::make_unique<TSrtBRTag>(); }
  size_t Size() const override { return FEndTag ? 5 : 4; }
};

// "<b>", "<i>", "<u>", "<s>" and the negated forms with "!": one style bit on or off.
class TSrtStyleTag : public TSrtTag {
 public:
  explicit TSrtStyleTag(E_BlocKind kind);
  E_BlocKind Kind() const override { return fKind; }
  void Transform(TDrawContext& context) const override;
  bool MatchTag(std::u32string_view text, size_t k, size_t m) override;
  std::unique_ptr<TSrtTag> Clone() const override { return std::make_unique<TSrtStyleTag>(fKind); }
  size_t Size() const override;

 private:
  E_BlocKind fKind;
};

// "<font size=... face=... color=...>".
class TSrtFontTag : public TSrtTag {
 public:
  TSrtFontTag();
  E_BlocKind Kind() const override { return E_BlocKind::Font; }
  bool HasColoredText() const override { return !FFont_Color_Defined && TSrtTag::HasColoredText(); }
  int32_t ParseColors(TTypeSettingEntry& style, int32_t& index) override;
  void Transform(TDrawContext& context) const override;
  bool MatchTag(std::u32string_view text, size_t k, size_t m) override;
  std::unique_ptr<TSrtTag> Clone() const override;
  bool parse(std::u32string_view text, size_t i, size_t m) override;
  size_t Size() const override { return FEndTag ? 7 : FSize; }

  size_t FSize = 0;
  bool FFontSize = false;
  int32_t FFontSizeValue = 0;
  bool FFontFace = false;
  std::string FFontFaceValue;
  bool FFont_Color_Defined = false;
  TColor32 FFontColorValue = 0;  // $AARRGGBB

 private:
  // What reading a tag's attributes does: whether a colour fails, the attributes met and the
  // last value each set.
  struct TAttributeRead {
    bool Fails = false;
    bool Size = false, Face = false, Colour = false;
    std::optional<int32_t> SizeValue;
    std::optional<std::string> FaceValue;
    std::optional<TColor32> ColourValue;
  };
  struct TAttributeSpan {
    size_t Start = 0, Length = 0;
  };
  // The attribute pattern's first match from a start up to a tag's end: the same for every start
  // up to that match (the pattern looks neither behind nor at the start).
  class TAttributeMatch {
   public:
    std::optional<TAttributeSpan> Find(std::u32string_view text, size_t from, size_t end);

   private:
    const char32_t* fData = nullptr;
    size_t fSize = 0, fEnd = 0, fFrom = 0;
    std::optional<TAttributeSpan> fFound;
  };
  // Which attributes of a text and where reading goes on after the first.
  struct TReadKey {
    const char32_t* Data;
    size_t Size, End, First, Next;
    bool operator==(const TReadKey&) const = default;
  };

  // Whether the tag pattern's first match in the tag from k to the ">" at end names a font.
  bool NamesFont(std::u32string_view text, size_t k, size_t end);
  // The last line feed from k up to end (npos: none).
  size_t LastLineFeed(std::u32string_view text, size_t k, size_t end);
  // One attribute's reading; one reading, then another.
  static TAttributeRead ReadAttribute(std::u32string_view match);
  static TAttributeRead Then(const TAttributeRead& first, const TAttributeRead& rest);
  // Reading from next on to the tag's end.
  TAttributeRead ReadFrom(std::u32string_view text, size_t next, size_t end);

  // Where the next ">" stands, the next "<" and letter, the first double quote from where the
  // attributes start and the one after it.
  TForwardSearch fClosing, fLetterTag, fQuote, fQuoteAfter;
  TAttributeMatch fFirstAttribute, fNextAttribute;
  std::optional<std::pair<TReadKey, TAttributeRead>> fLastRead;
  // Reading from each place on, within the tag that ends at End.
  struct TReads {
    const char32_t* Data = nullptr;
    size_t Size = 0, End = 0;
    std::unordered_map<size_t, TAttributeRead> From;
  } fReads;
  // The last line feed before the ">" at End, looked for from From on (npos: none).
  struct TLineFeed {
    const char32_t* Data = nullptr;
    size_t Size = 0, End = 0, From = 0, At = std::u32string_view::npos;
  } fLineFeed;
};

// The codes of an SSA override block, each a presence flag and a value.
struct TSsaCodes {
  bool Align = false;
  int32_t AlignValue = 0;  // the SSA legacy alignment code
  bool Bold = false, BoldValue = false;
  bool Italic = false, ItalicValue = false;
  bool PosX = false;
  int32_t PosXValue = 0;
  bool PosY = false;
  int32_t PosYValue = 0;
  bool Rotation = false;
  int32_t RotationValue = 0;
  bool ScaleX = false;
  int32_t ScaleXValue = 100;
  bool ScaleY = false;
  int32_t ScaleYValue = 100;
  bool Spacing = false;
  int32_t SpacingValue = 0;
  bool Strikeout = false, StrikeoutValue = false;
  bool Underline = false, UnderlineValue = false;
  bool FontName = false;
  std::string FontNameValue;
  bool FontSize = false;
  int32_t FontSizeValue = 0;
};

// "{...}" with SSA override codes.
class TSsaTag : public TSrtTag, public TSsaCodes {
 public:
  TSsaTag();
  E_BlocKind Kind() const override { return E_BlocKind::Ssa; }
  void Transform(TDrawContext& context) const override;
  bool MatchTag(std::u32string_view text, size_t k, size_t m) override;
  std::unique_ptr<TSrtTag> Clone() const override;
  bool parse(std::u32string_view text, size_t i, size_t m) override;
  size_t Size() const override { return FSize; }

  size_t FSize = 0;

 private:
  void ReadCode(std::u32string_view code, bool& stop);
  // Where the next "}" stands.
  TForwardSearch fClosing;
};

// The placement an SSA legacy alignment code stands for (nothing for an unknown code).
std::optional<E_Subtitle_Align> SsaLegacyAlign(int32_t code);

// One prototype per tag class, asked in registration order. Each parse has its own factory:
// recognition writes the prototypes, and they remember what they found ahead in the one text.
class TSrtTagFactory {
 public:
  TSrtTagFactory();
  void Check(std::unique_ptr<TSrtTag> tag) { list.push_back(std::move(tag)); }
  // The first prototype that recognises a tag at position i, else nullptr.
  TSrtTag* parse(std::u32string_view text, size_t i, size_t m);

  std::vector<std::unique_ptr<TSrtTag>> list;
};

// The first tag in a text at or after position from (up to the last but one) and its
// prototype, else npos.
std::pair<size_t, TSrtTag*> FindTag(std::u32string_view text, TSrtTagFactory& factory, size_t from = 0);

}  // namespace stt
