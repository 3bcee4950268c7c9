// The renderer base: tagged text, its own style, the bloc tree and the render frame; text
// preparation, line breaking, pixel wrapping and line placement; the level-map renderer.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/Bitmap32.h"
#include "text/SrtBloc.h"

namespace stt {

struct TRect {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// The text block's left, top, width W and height H.
struct TRectRecord {
  int64_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// Tab, space, ",", "-", ".", ":" and ";".
std::bitset<256> DefaultSplitCharset();

// ---- line layout ----

// Puts the lines a bloc's text was split into (each further line after a line break) before the
// bloc's children: however many lines a text makes, they stand side by side, one level below it.
// Returns how many blocs that made.
int32_t PlaceMadeLines(TSrtBloc& bloc, TStrBlocList& made);

// The tagged lines with their escapes rewritten by wrap style, joined with "<BR>".
std::string PrepareTaggedText(const std::vector<std::string>& lines, E_Wrap_Style style);
// The text of each line of a parsed tree (line-break blocs start new lines).
std::vector<std::u32string> CollectLines(TSrtBloc& root);
// A line cut into pieces at its escapes, by wrap style.
std::vector<std::u32string> SplitEscapes(std::u32string_view line, E_Wrap_Style style);
// The lines of the character-count breaking with at most about lineBreak characters each;
// `taken`, when given, gets the number of characters of the collected text each line takes.
std::vector<std::u32string> BreakLines(const std::vector<std::u32string>& collected, E_Wrap_Style style,
                                       int32_t lineBreak, const std::bitset<256>& splitCharset,
                                       std::vector<size_t>* taken = nullptr);
// Inserts line-break blocs into the tree where the broken lines end, each line taking the given
// number of characters (leading spaces of a line are removed from the tree first).
void ApplyLineBreaks(TSrtBloc& root, const std::vector<size_t>& lengths);
// Wraps a bloc to the available width a, with r the width left on the current line; in
// narrowing mode a line may use only the width the line before it used.
void WrapBloc(TSrtBloc& bloc, int64_t a, int64_t& r, bool narrowing, const TDrawContext& context,
              const std::bitset<256>& splitCharset);
// Places the measured lines in a frame: the line table, the text block and the final rectangle;
// false when there are no lines. `measuring` is the context the tree was measured with.
bool PrepareLines(TSrtBloc& root, const TTypeSettingEntry& style, int64_t frameWidth, int64_t frameHeight,
                  const TDrawContext& measuring, TDrawContext& context, TRectRecord& rect, TRect& finalRect,
                  bool clip);

// One pass of outline growth over a level map (width x height) within a rectangle: every
// non-zero shape widens by one pixel of level 2 into its eight (or four) neighbours.
void GrowOutline(std::vector<uint8_t>& map, std::vector<uint8_t>& work, int64_t width, int64_t height,
                 const TRect& rect, bool fullConnexity);
// The shadow: every non-zero pixel marks the pixel s away in the shadow's direction as level 3.
void GrowShadow(std::vector<uint8_t>& map, std::vector<uint8_t>& work, int64_t width, int64_t height,
                const TRect& rect, E_Subtitle_Align shadowAlign, int64_t s);

// ---- the renderers ----

// An FFmpeg-style subtitle rectangle: a bitmap of levels (data[0], rows of linesize[0] bytes)
// with its palette (data[1]); no text forms.
struct TAVSubtitleRect {
  int32_t x = 0, y = 0, w = 0, h = 0, nb_colors = 0;
  std::array<const uint8_t*, 4> data{};
  std::array<int32_t, 4> linesize{};
  int32_t subt_type = 0;
  const char* text = nullptr;
  const char* ass = nullptr;
};
using PAVSubtitleRect = TAVSubtitleRect*;

class TSubtitleMap {
 public:
  explicit TSubtitleMap(const TTypeSettingEntry* style);
  virtual ~TSubtitleMap() = default;
  TSubtitleMap(const TSubtitleMap&) = delete;
  TSubtitleMap& operator=(const TSubtitleMap&) = delete;

  const TTypeSettingEntry& TypeSettingEntry() const { return fStyle; }
  virtual void SetTypeSettingEntry(const TTypeSettingEntry& style);
  // The tagged text as one line (line breaks inside it are not split).
  void SetText(const std::string& text);
  // The tagged lines, each followed by a line break.
  std::string Text() const;
  const std::vector<std::string>& TaggedText() const { return fTaggedText; }
  void SetTaggedText(const std::vector<std::string>& lines);

  std::bitset<256> SplitCharset = DefaultSplitCharset();
  bool CleanBlankChars = true;

  // Only when marked for re-rendering: PrepareText, then draw.
  void Render(bool Clear_bitmap);
  // The steps before drawing: parse, measure, collect colours, wrap, clean blanks, measure again.
  void PrepareText();
  bool Updating() const { return fUpdate; }
  TSrtBloc& Block() { return *fBlock; }
  int32_t NumberOfColors() const { return fNumberOfColors; }
  int32_t FrameWidth() const { return fWidth; }
  int32_t FrameHeight() const { return fHeight; }
  const TRect& final_rect() const { return fFinalRect; }

  // The size of a text in the style's font, character spacing included.
  virtual platform::TTextExtent MeasureText(std::u32string_view text) const = 0;
  virtual void ParseText();
  virtual void ComputeSize() { ComputeBlocSize(*fBlock); }
  virtual void ComputeBlocSize(TSrtBloc&) {}
  virtual void ParseColors();
  virtual void Draw(bool Clear_bitmap) = 0;
  virtual void WrapLines() = 0;
  void CleanBlanks();

 protected:
  TTypeSettingEntry fStyle;
  std::unique_ptr<TSrtBloc> fBlock = std::make_unique<TSrtBloc>();
  int32_t fNumberOfColors = 1;
  std::vector<std::string> fTaggedText;
  bool fUpdate = true;
  int32_t fWidth = 0, fHeight = 0;
  TRect fFinalRect;
};

// Renders a text as a level map: 0 background, 1 text, 2 outline, 3 shadow.
class TSubtitleMap8 : public TSubtitleMap {
 public:
  explicit TSubtitleMap8(const TTypeSettingEntry* style);

  void SetTypeSettingEntry(const TTypeSettingEntry& style) override;
  // The GDI-like extent: width plus the spacing after each character, and the cell height.
  platform::TTextExtent MeasureText(std::u32string_view text) const override;
  void ComputeBlocSize(TSrtBloc& bloc) override;
  void Draw(bool Clear_bitmap) override;
  void WrapLines() override;
  virtual TColor32 GetBackgroundColor() const { return 0; }
  virtual foundation::TColor GetShadowColor() const { return 0x30000; }
  virtual foundation::TColor GetTextColor() const { return 0x10000; }
  virtual foundation::TColor GetOutlineColor() const { return 0x20000; }
  virtual bool PrepareLines(TDrawContext& context, TRectRecord& rect, bool clip);
  virtual void AfterDraw() {}

  // Runs the render steps without drawing; false when the text does not fit the frame less
  // its margins.
  bool Fit();
  const TAVSubtitleRect& SubtitleRect();
  TBitmap32& Bitmap() { return fFrameBuffer; }
  bool BitmapActive() const { return fBitmapActive; }
  bool MapBitmapToRect = false;

  // A tag colour's level, and the window colour that draws it (the level in the blue byte).
  int32_t ColorToLevel(TColor32 color) const;
  foundation::TColor LevelColor(TColor32 color) const { return foundation::TColor(ColorToLevel(color) * 0x10000); }
  // One pass of outline growth, and the shadow, over the level map.
  void BuildOutline();
  void BuildShadow();
  const std::vector<uint8_t>& LevelMap() const { return fBufferBits; }

 protected:
  // The measuring or drawing context of the style, with the shaping spans of the tree as it is.
  TDrawContext StyleContext() const;
  void EnsureDrawingBuffers();
  void CopyFrameToLevels();
  void CopyLevelsToFrame();

  TBitmap32 fFrameBuffer;
  bool fBitmapActive = false;
  bool fUseBufferBits = true;
  TAVSubtitleRect fSubtitleRect;
  std::array<uint32_t, 4> fSubtitleRectPalette{};
  std::vector<uint8_t> fBufferBits, fBufferBitsW;
};

}  // namespace stt
