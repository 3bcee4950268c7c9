// The bloc tree: parsing a text into runs and tag scopes, measuring through the font layer,
// blank cleaning and navigation; the line break and the style tags; the tag factory.
#include "text/SrtBloc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "text/TagNumbers.h"

namespace stt {

namespace {

// The letters (either case) and a final ">" from position k on, all within m.
bool MatchLetters(std::u32string_view text, size_t k, size_t m, std::u32string_view letters) {
  for (size_t j = 0; j < letters.size(); ++j)
    if (k + j > m || k + j >= text.size() || LowerAscii(text[k + j]) != letters[j]) return false;
  // With m the text's last index, "<br>" at 0 gives k = 1 and m = 3, so close is 3 and still
  // within m; the "<br" of a text that ends there fails.
  const size_t close = k + letters.size();
  return close <= m && close < text.size() && text[close] == U'>';
}

struct TStyleTagDef {
  E_BlocKind Kind;
  std::u32string_view Letters;
  int32_t Bit;
  bool On;
};

// The "!" of a negated form is part of its letters, so it is matched and counted in Size like any
// letter.
constexpr std::array<TStyleTagDef, 8> kStyleTags = {{
    {E_BlocKind::B, U"b", fsBold, true},
    {E_BlocKind::I, U"i", fsItalic, true},
    {E_BlocKind::U, U"u", fsUnderline, true},
    {E_BlocKind::S, U"s", fsStrikeOut, true},
    {E_BlocKind::NB, U"!b", fsBold, false},
    {E_BlocKind::NI, U"!i", fsItalic, false},
    {E_BlocKind::NU, U"!u", fsUnderline, false},
    {E_BlocKind::NS, U"!s", fsStrikeOut, false},
}};

const TStyleTagDef& StyleTagDef(E_BlocKind kind) {
  for (const TStyleTagDef& def : kStyleTags)
    if (def.Kind == kind) return def;
  // Keeps the returned reference valid for a kind without a row; such a kind gets the bold row.
  return kStyleTags[0];
}

void TrimRightBlanks(std::u32string& text) {
  while (!text.empty() && text.back() == U' ') text.pop_back();
}

void TrimLeftBlanks(std::u32string& text) {
  size_t n = 0;
  while (n < text.size() && text[n] == U' ') ++n;
  text.erase(0, n);
}

// A bloc comes before its children and they follow in list order, so the runs come out in reading
// order.
void CollectPreOrder(TSrtBloc& bloc, std::vector<TSrtBloc*>& out) {
  out.push_back(&bloc);
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) CollectPreOrder(bloc.Blocs()[i], out);
}

}  // namespace

// ---- the list ----

TSrtBloc& TStrBlocList::Add(std::unique_ptr<TSrtBloc> bloc) {
  fItems.push_back(std::move(bloc));
  return *fItems.back();
}

TSrtBloc& TStrBlocList::Insert(int32_t index, std::unique_ptr<TSrtBloc> bloc) {
  // A negative index inserts at the front and one past the end appends: in a list of three, -1
  // becomes 0 and 9 becomes 3.
  const size_t at = std::min(size_t(std::max(index, 0)), fItems.size());
  return **fItems.insert(fItems.begin() + std::ptrdiff_t(at), std::move(bloc));
}

void TStrBlocList::TakeAll(TStrBlocList& from) {
  if (fItems.empty()) fItems.swap(from.fItems);
  else std::move(from.fItems.begin(), from.fItems.end(), std::back_inserter(fItems));
  // Moving the items one by one leaves null pointers behind in the other list; they must go, since
  // the list's methods dereference every item.
  from.fItems.clear();
}

std::unique_ptr<TSrtBloc> TStrBlocList::Extract(int32_t index) {
  if (index < 0 || size_t(index) >= fItems.size()) return nullptr;
  std::unique_ptr<TSrtBloc> bloc = std::move(fItems[size_t(index)]);
  fItems.erase(fItems.begin() + index);
  return bloc;
}

// Each bloc parses with a factory of its own, and the text parse() returns after a closing tag is
// dropped here.
void TStrBlocList::Parse() {
  for (auto& bloc : fItems) bloc->parse();
}

// ---- the bloc ----

TSrtBloc::~TSrtBloc() {
  // The descendants are freed one by one from a list rather than by nested destructors, so a
  // tree costs no stack to free however deep it is.
  TStrBlocList pending;
  pending.TakeAll(FBlocList);
  while (!pending.Empty()) {
    // Taking from the back shifts no other items. The bloc's children move to the pending list
    // before it is destroyed at the end of the pass, so its own destructor finds nothing to
    // descend into.
    std::unique_ptr<TSrtBloc> bloc = pending.Extract(pending.Count() - 1);
    pending.TakeAll(bloc->FBlocList);
  }
}

// Counts line breaks, not lines: only the override in the line break tag adds one, so a tree
// without breaks gives 0.
int32_t TSrtBloc::GetLineCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < FBlocList.Count(); ++i) count += FBlocList[i].GetLineCount();
  return count;
}

// The calls on the children are virtual: a font tag that sets a colour answers false for its whole
// subtree, so text under it does not count.
bool TSrtBloc::HasColoredText() const {
  if (!FText.empty()) return true;
  for (int32_t i = 0; i < FBlocList.Count(); ++i)
    if (FBlocList[i].HasColoredText()) return true;
  return false;
}

std::u32string TSrtBloc::parse() {
  TSrtTagFactory factory;
  // A copy, because ParseScope cuts its runs from a view of this text while it clears or reassigns
  // FText.
  const std::u32string text = FText;
  const size_t after = ParseScope(text, 0, factory, 0);
  return text.substr(std::min(after, text.size()));
}

// In "a<b>c</b>d" the root adds the run "a" and a B bloc whose scope starts at 4. That scope adds
// "c", meets "</b>" at 5 and returns 9, and the root goes on from there and adds "d".
size_t TSrtBloc::ParseScope(std::u32string_view text, size_t from, TSrtTagFactory& factory, int32_t depth) {
  FBlocList.Clear();
  size_t rest = from;
  bool split = false;
  while (rest < text.size()) {
    // At the depth limit no tag is looked for, so the scope takes the whole rest of the text as
    // its own, closing tags included, and the scopes around it end with it.
    const auto [p, tag] =
        depth < kMaxTagDepth ? FindTag(text, factory, rest) : std::pair<size_t, TSrtTag*>(0, nullptr);
    if (!tag) {
      // Without a tag the scope's text is its own, or, after something was split off, its last run.
      if (split) FBlocList.Add(std::make_unique<TSrtBloc>(std::u32string(text.substr(rest))));
      else FText = text.substr(rest);
      return text.size();
    }
    if (p > rest) FBlocList.Add(std::make_unique<TSrtBloc>(std::u32string(text.substr(rest, p - rest))));
    // Whatever follows, this bloc's text now lives in its children (a scope closed right at
    // its start keeps no text either).
    FText.clear();
    split = true;
    // Size is read before going deeper: tag points at a shared prototype, which the next
    // recognition overwrites.
    const size_t after = std::min(text.size(), p + tag->Size());
    // A break has no scope, so reading goes on in this one. The closing form is not told apart:
    // "</br>" breaks the line too.
    if (tag->Kind() == E_BlocKind::BR) {
      FBlocList.Add(tag->Clone());
      rest = after;
      continue;
    }
    // Only a closing form of this scope's own kind ends it; any other tag becomes a nested bloc.
    if (tag->EndTag() && tag->Kind() == Kind()) return after;
    rest = FBlocList.Add(tag->Clone()).ParseScope(text, after, factory, depth + 1);
  }
  return text.size();
}

void TSrtBloc::ComputeSize(TDrawContext context) {
  // Gets the context before this bloc's tag is applied, as ComputeOwnSize works on a copy and
  // applies the tag itself. The children then need the context with the tag applied once.
  ComputeOwnSize(context);
  context.line = -1;
  Transform(context);
  for (int32_t i = 0; i < FBlocList.Count(); ++i) FBlocList[i].ComputeSize(context);
}

void TSrtBloc::ComputeOwnSize(TDrawContext context) {
  // The font before this bloc's own tag: a plain run inside "<i>" sees an italic one here, while
  // text held by the "<i>" bloc itself does not, unless a tag further out is italic.
  const TFont enclosing = context.Font;
  context.line = -1;
  Transform(context);
  // A blank stands in for empty text, so the bloc still gets the height and drop of its font while
  // taking no width.
  if (FText.empty()) {
    MeasureRun({U" ", 0, 1}, context, TFont());
    FWidth = 0;
  } else {
    MeasureRun(ShapingSpan(context, 0, FText.size()), context, enclosing);
  }
}

void TSrtBloc::MeasureRun(const platform::TTextSpan& text, const TDrawContext& context, const TFont& enclosing) {
  // Percentages become factors: an extent 40 wide at ScaleX 150 gives a width of 60.
  const double scaleX = context.ScaleX / 100.0, scaleY = context.ScaleY / 100.0;
  if (context.Bitmap32Mode) {
    // Letter spacing enters the width in this path only; the GDI+ measuring below is not given it.
    const platform::TTextExtent extent = platform::GdiTextExtent(ToFontDesc(context.Font, context.RightToLeft), text, context.Spacing);
    FWidth = RoundHalfEven(double(extent.cx) * scaleX);
    FfullHeight = RoundHalfEven(double(extent.cy) * scaleY);
    // A line is as high as the glyph cell, as in the GDI+ path: the em height alone would leave
    // accents over capitals and marks above and below the letters outside the block.
    FHeight = FfullHeight;
    const platform::TFontDesc font = ToFontDesc(context.Font, context.RightToLeft);
    // How much higher the text's cell reaches than the font's own: ascents of 20 and 16 at ScaleY
    // 150 give a drop of 6.
    FDrop = RoundHalfEven(double(platform::GdiTextCell(font, text).Ascent - platform::GdiTextMetrics(font).Ascent) * scaleY);
    return;
  }
  const platform::TGdipFont font = ToGdipFont(context.Font, context.RightToLeft);
  const platform::TSizeF measured = platform::GdipMeasureString(font, text);
  FWidth = RoundHalfEven(measured.Width * scaleX);
  FfullHeight = RoundHalfEven(measured.Height * scaleY);
  // The font's line height, or the text's where a face standing in for characters reaches further.
  FHeight = std::max(RoundHalfEven(platform::GdipFontHeight(font) * scaleY), FfullHeight);
  FDrop = RoundHalfEven(platform::GdipTextRise(font, text) * scaleY);
  // A run inside an italic run leans into the next one: it gets a third of a blank more room.
  if (enclosing.Style & fsItalic)
    FWidth += RoundHalfEven(platform::GdipMeasureString(font, U" ").Width / 3.0 * scaleX);
}

TShapingFont ShapingFont(const TDrawContext& context) {
  // The values fill the fields in declaration order; several neighbours are plain integers, so a
  // swapped pair would still compile and join or part the wrong runs.
  return {context.Bitmap32Mode, context.Font.Name, context.Font.Height(), context.Font.Style & (fsBold | fsItalic),
          context.Font.PixelsPerInch, context.Spacing, context.ScaleX, context.ScaleY};
}

platform::TTextSpan TSrtBloc::ShapingSpan(const TDrawContext& own, size_t start, size_t end) const {
  // The end is held to the text first and the start to the end, so end - start cannot wrap: [7, 9)
  // of a five-letter run becomes the empty [5, 5).
  end = std::min(end, FText.size());
  start = std::min(start, end);
  if (own.Spans)
    if (const auto found = own.Spans->find(this); found != own.Spans->end()) {
      // Offsets in the run move by where it starts in the longer text: for the run "ll" in
      // "hello", Start is 2 and the stretch [1, 2) becomes [3, 4).
      const TRunSpan& span = found->second;
      // Only while the run is what it was when the spans were taken, in the same font.
      if (span.Length == FText.size() && span.Text.compare(span.Start, span.Length, FText) == 0 &&
          span.Font == ShapingFont(own))
        return {span.Text, span.Start + start, span.Start + end};
    }
  return {std::u32string_view(FText).substr(start, end - start), 0, end - start};
}

// Leaves out the extra room MeasureRun gives a run inside an italic one, so the whole text's
// stretch can be narrower than width() in the GDI+ path.
int64_t TSrtBloc::StretchWidth(size_t start, size_t end, const TDrawContext& own) const {
  const platform::TTextSpan text = ShapingSpan(own, start, end);
  const double scaleX = own.ScaleX / 100.0;
  if (own.Bitmap32Mode)
    return RoundHalfEven(double(platform::GdiTextExtent(ToFontDesc(own.Font, own.RightToLeft), text, own.Spacing).cx) * scaleX);
  return RoundHalfEven(platform::GdipMeasureString(ToGdipFont(own.Font, own.RightToLeft), text).Width * scaleX);
}

std::vector<TSrtBloc*> TSrtBloc::PreOrder() {
  std::vector<TSrtBloc*> order;
  CollectPreOrder(*this, order);
  return order;
}

void TSrtBloc::CleanBlankCharacters(TSrtBloc& root) {
  const std::vector<TSrtBloc*> order = root.PreOrder();
  TrimRightBlanks(order.back()->FText);
  for (size_t at = 0; at < order.size(); ++at) {
    if (order[at]->Kind() != E_BlocKind::BR) continue;
    // Goes back over tags and empty runs until a run keeps some text. In "x <b> </b><br>  y" the
    // blank inside "<b>" is emptied first, then "x " becomes "x"; the loop below turns "  y" into
    // "y".
    for (size_t j = at; j-- > 0;) {
      TrimRightBlanks(order[j]->FText);
      if (!order[j]->FText.empty()) break;
    }
    for (size_t j = at + 1; j < order.size(); ++j) {
      TrimLeftBlanks(order[j]->FText);
      if (!order[j]->FText.empty()) break;
    }
  }
}

TSrtBloc* TSrtBloc::Last() {
  // The last child of the last child and so on is the last bloc in pre-order, found without
  // building the list; a bloc without children is its own last.
  TSrtBloc* bloc = this;
  while (!bloc->FBlocList.Empty()) bloc = &bloc->FBlocList.Back();
  return bloc;
}

TSrtBloc* TSrtBloc::Prev(const TSrtBloc* bloc) {
  const std::vector<TSrtBloc*> order = PreOrder();
  const auto found = std::find(order.begin(), order.end(), bloc);
  // The root has no predecessor, and a bloc outside this subtree gives nullptr as well. Each call
  // lists the whole subtree anew, so stepping through a large tree this way is costly.
  return found == order.end() || found == order.begin() ? nullptr : *(found - 1);
}

TSrtBloc* TSrtBloc::Next(const TSrtBloc* bloc) {
  const std::vector<TSrtBloc*> order = PreOrder();
  const auto found = std::find(order.begin(), order.end(), bloc);
  return found == order.end() || found + 1 == order.end() ? nullptr : *(found + 1);
}

// ---- tags ----

bool TSrtTag::parse(std::u32string_view text, size_t i, size_t m) {
  if (i >= text.size() || text[i] != U'<') return false;
  // Written even when the name then fails to match, so EndTag() means something only after a
  // successful parse and until the next one.
  FEndTag = i + 1 < m && text[i + 1] == U'/';
  return MatchTag(text, FEndTag ? i + 2 : i + 1, m);
}

void TSrtBRTag::Transform(TDrawContext& context) const {
  // While measuring, line is -1 and a break must not move the position.
  if (context.line < 0) return;
  ++context.line;
  if (size_t(context.line) < context.lines.size()) {
    context.X = context.lines[size_t(context.line)].X;
    context.Y = context.lines[size_t(context.line)].Y;
  }
}

bool TSrtBRTag::MatchTag(std::u32string_view text, size_t k, size_t m) { return MatchLetters(text, k, m, U"br"); }

TSrtStyleTag::TSrtStyleTag(E_BlocKind kind) : fKind(kind) {}

void TSrtStyleTag::Transform(TDrawContext& context) const {
  const TStyleTagDef& def = StyleTagDef(fKind);
  context.Font.Style = def.On ? (context.Font.Style | def.Bit) : (context.Font.Style & ~def.Bit);
}

bool TSrtStyleTag::MatchTag(std::u32string_view text, size_t k, size_t m) {
  return MatchLetters(text, k, m, StyleTagDef(fKind).Letters);
}

// The brackets add two and a closing slash one more: "<!b>" is 4 long, "</!b>" 5.
size_t TSrtStyleTag::Size() const { return StyleTagDef(fKind).Letters.size() + (FEndTag ? 3 : 2); }

// ---- recognition ----

TSrtTagFactory::TSrtTagFactory() {
  Check(std::make_unique<TSrtBRTag>());
  for (E_BlocKind kind : {E_BlocKind::I, E_BlocKind::B, E_BlocKind::U, E_BlocKind::S})
    Check(std::make_unique<TSrtStyleTag>(kind));
  Check(std::make_unique<TSrtFontTag>());
  for (E_BlocKind kind : {E_BlocKind::NI, E_BlocKind::NB, E_BlocKind::NU, E_BlocKind::NS})
    Check(std::make_unique<TSrtStyleTag>(kind));
  Check(std::make_unique<TSsaTag>());
}

// The answer is the prototype itself, holding what it just read; clone it or read its size before
// the next call.
TSrtTag* TSrtTagFactory::parse(std::u32string_view text, size_t i, size_t m) {
  for (const auto& prototype : list)
    if (prototype->parse(text, i, m)) return prototype.get();
  return nullptr;
}

std::pair<size_t, TSrtTag*> FindTag(std::u32string_view text, TSrtTagFactory& factory, size_t from) {
  // Also keeps size() - 1 from wrapping for an empty text.
  if (text.size() < 2) return {std::u32string_view::npos, nullptr};
  const size_t m = text.size() - 1;
  for (size_t p = from; p < m; ++p) {
    // Spares asking every prototype at each character, as tags open with one of these two; a tag
    // class with another opening character must be added here.
    if (text[p] != U'<' && text[p] != U'{') continue;
    if (TSrtTag* tag = factory.parse(text, p, m)) return {p, tag};
  }
  return {std::u32string_view::npos, nullptr};
}

size_t TForwardSearch::Next(std::u32string_view text, size_t from) {
  // After a search from 3 that found 20, one from 10 answers 20 at once and one from 21 looks
  // again. A failed search stores npos, the largest value, so every later start in that text is
  // answered too. The text is known by address and size only, so its characters must not change
  // between searches.
  if (text.data() == fData && text.size() == fSize && from >= fFrom && from <= fFound) return fFound;
  fData = text.data();
  fSize = text.size();
  fFrom = from;
  fFound = std::u32string_view::npos;
  for (size_t at = from; at < text.size(); ++at)
    if (fTest(text, at)) return fFound = at;
  return fFound;
}

}  // namespace stt
