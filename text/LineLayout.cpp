// Line layout: text preparation by wrap style, breaking by character count, wrapping to the
// frame's pixel width and the placement of the lines in the render frame.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "text/LineBreaks.h"
#include "text/SubtitleMap.h"
#include "foundation/strings/TextUtils.h"
#include "platform/Utf8.h"

namespace stt {

namespace {

void WalkPreOrder(TSrtBloc& bloc, const std::function<void(TSrtBloc&)>& visit) {
  visit(bloc);
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) WalkPreOrder(bloc.Blocs()[i], visit);
}

std::unique_ptr<TSrtBRTag> WrappedBreak() {
  auto lineBreak = std::make_unique<TSrtBRTag>();
  lineBreak->Wrapped = true;
  return lineBreak;
}

// Heads cut repeatedly off a piece by one of the character-count cuts, a line ending where the
// pixel wrapping may end one (the Unicode opportunities and the split set), and after a split
// character at the piece's end. `taken` gets the characters of the piece each line takes: its
// head with the blanks the cut trimmed after it (a head cut inside a word has a "-" the text
// does not).
template <typename TCut>
void CutPiece(const std::u32string& piece, const std::bitset<256>& splitCharset, std::vector<std::u32string>& lines,
              std::vector<size_t>& taken, TCut cut) {
  // The leading spaces of a line are dropped from the text: no line takes them.
  size_t begin = std::min(piece.find_first_not_of(U' '), piece.size()), end = piece.size();
  if (begin == end) {
    lines.emplace_back();
    taken.push_back(0);
    return;
  }
  const std::vector<uint8_t> opportunities = LineBreakOpportunities(piece, splitCharset);
  const foundation::TCanEndAt canEndAt = [&](size_t e) {
    return opportunities[e] != 0 || (piece[e - 1] < 256 && splitCharset.test(size_t(piece[e - 1])));
  };
  while (begin < end) {
    const size_t from = begin;
    lines.push_back(cut(piece, begin, end, canEndAt));
    // The last line takes the rest, blanks at the end included.
    taken.push_back(begin < end ? begin - from : piece.size() - from);
  }
}

}  // namespace

int32_t PlaceMadeLines(TSrtBloc& bloc, TStrBlocList& made) {
  const int32_t count = made.Count();
  made.TakeAll(bloc.Blocs());
  bloc.Blocs().TakeAll(made);
  return count;
}

std::bitset<256> DefaultSplitCharset() {
  std::bitset<256> set;
  for (unsigned char c : std::string_view("\t ,-.:;")) set.set(c);
  return set;
}

std::string PrepareTaggedText(const std::vector<std::string>& lines, E_Wrap_Style style) {
  // A bottom-wider text is prepared as a top-wider one: its escapes become blanks.
  const bool hardBreaks = style == WS_EOL_WORDWRAP || style == WS_NO_WORDWRAP;
  const bool softBreaks = style == WS_NO_WORDWRAP;
  std::string joined;
  for (size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) joined += "<BR>";
    const std::string& line = lines[n];
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'N' || line[i + 1] == 'n')) {
        joined += (line[i + 1] == 'N' ? hardBreaks : softBreaks) ? "<BR>" : " ";
        ++i;
      } else {
        joined += line[i];
      }
    }
  }
  return joined;
}

std::vector<std::u32string> CollectLines(TSrtBloc& root) {
  std::vector<std::u32string> lines(1);
  WalkPreOrder(root, [&lines](TSrtBloc& bloc) {
    if (bloc.Kind() == E_BlocKind::BR) lines.emplace_back();
    else lines.back() += bloc.Text();
  });
  return lines;
}

std::vector<std::u32string> SplitEscapes(std::u32string_view line, E_Wrap_Style style) {
  std::vector<std::u32string> pieces;
  if (line.empty()) return {std::u32string()};
  std::u32string piece;
  for (size_t i = 0; i < line.size(); ++i) {
    const char32_t next = i + 1 < line.size() ? line[i + 1] : 0;
    if (line[i] != U'\\' || (next != U'N' && next != U'n' && next != U'\\')) {
      piece += line[i];
      continue;
    }
    ++i;
    if (next == U'\\') piece += U'\\';
    else if ((style == WS_EOL_WORDWRAP && next == U'N') || style == WS_NO_WORDWRAP) pieces.push_back(std::move(piece)), piece.clear();
    else piece += U' ';
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::vector<std::u32string> BreakLines(const std::vector<std::u32string>& collected, E_Wrap_Style style,
                                       int32_t lineBreak, const std::bitset<256>& splitCharset,
                                       std::vector<size_t>* taken) {
  const int32_t l = std::max(lineBreak, 1);
  int32_t width = l;  // top-wider: each line at most about as long as the one before
  std::vector<std::u32string> lines;
  std::vector<size_t> lengths;
  for (const std::u32string& line : collected) {
    for (const std::u32string& piece : SplitEscapes(line, style)) {
      const int32_t n = int32_t(std::min<size_t>(piece.size(), INT32_MAX));
      using foundation::TCanEndAt;
      switch (style) {
        case WS_SMART_EVEN:
          if (n <= l) {
            lines.push_back(piece), lengths.push_back(piece.size());
            break;
          }
          CutPiece(piece, splitCharset, lines, lengths,
                   [&](std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt) {
                     return foundation::CutNearPos(chars, begin, end, canEndAt, n / (n / l + 1) + 1, l);
                   });
          break;
        case WS_TOP_WIDER:
          CutPiece(piece, splitCharset, lines, lengths,
                   [&](std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt) {
                     std::u32string head =
                         foundation::CutBeforePos(chars, begin, end, canEndAt, std::max(3 * l / 4, 1), width);
                     width = std::max(int32_t(std::min<size_t>(head.size(), INT32_MAX)), l / 3);
                     return head;
                   });
          break;
        case WS_EOL_WORDWRAP:
          CutPiece(piece, splitCharset, lines, lengths,
                   [&](std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt) {
                     return foundation::CutBeforePos(chars, begin, end, canEndAt, std::max(l / 2, 1), l);
                   });
          break;
        default:
          lines.push_back(piece), lengths.push_back(piece.size());
          break;
      }
    }
  }
  if (taken) *taken = std::move(lengths);
  return lines;
}

namespace {

// Breaks a bloc's text by the line lengths, k the current line and p the position in it: the bloc
// keeps its part of the line, the further lines go before its children. Returns how many
// children that made.
int32_t BreakText(TSrtBloc& bloc, const std::vector<size_t>& lengths, size_t& k, int64_t& p) {
  const std::u32string text = bloc.Text();
  TStrBlocList made;
  TSrtBloc* current = &bloc;
  size_t at = 0;
  for (;;) {
    if (p == 1) at = std::min(text.find_first_not_of(U' ', at), text.size());
    const int64_t length = int64_t(text.size() - at);
    const int64_t lk = k < lengths.size() ? int64_t(std::min<size_t>(lengths[k], INT64_MAX / 2)) : -1;
    if (lk >= 0 && lk < p - 1) {
      // The line ended before this text: the break comes after it.
      current->SetText(text.substr(at));
      made.Add(WrappedBreak());
      ++k, p = 1;
      break;
    }
    if (lk < 0 || length <= lk - (p - 1)) {
      current->SetText(text.substr(at));
      p += length;
      break;
    }
    // The line ends where its characters do: after a break character, or after the blanks
    // that follow a blank it was cut at.
    const size_t keep = size_t(lk - (p - 1));
    current->SetText(text.substr(at, keep));
    made.Add(WrappedBreak());
    current = &made.Add(std::make_unique<TSrtBloc>());
    at += keep;
    ++k, p = 1;
  }
  return PlaceMadeLines(bloc, made);
}

}  // namespace

void ApplyLineBreaks(TSrtBloc& root, const std::vector<size_t>& lengths) {
  size_t k = 0;
  int64_t p = 1;
  const std::function<void(TSrtBloc&)> walk = [&](TSrtBloc& bloc) {
    int32_t first = 0;  // the children a split made are done
    if (bloc.Kind() == E_BlocKind::BR) ++k, p = 1;
    else first = BreakText(bloc, lengths, k, p);
    for (int32_t i = first; i < bloc.Blocs().Count(); ++i) walk(bloc.Blocs()[i]);
  };
  walk(root);
}

namespace {

// The last place at or before each position of a paragraph (the text between two line breaks
// of the tree) where a line may end, 0 when there is none. The paragraph is looked at as one
// text: the edge between two runs inside a word is no such place.
std::vector<size_t> LastBreaks(std::u32string_view paragraph, const std::bitset<256>& splitCharset) {
  const std::vector<uint8_t> breaks = LineBreakOpportunities(paragraph, splitCharset);
  std::vector<size_t> last(paragraph.size() + 1, 0);
  for (size_t e = 1; e <= paragraph.size(); ++e) last[e] = breaks[e] ? e : last[e - 1];
  return last;
}

// The width of the first e characters of a run's text, for each e, with its own measuring
// context. A long run is measured once however many lines it makes.
std::vector<int64_t> PrefixWidths(const TSrtBloc& run, const TDrawContext& own) {
  const double scaleX = own.ScaleX / 100.0;
  const platform::TTextSpan text = run.ShapingSpan(own, 0, run.Text().size());
  std::vector<int64_t> prefix(run.Text().size() + 1, 0);
  if (own.Bitmap32Mode) {
    const std::vector<int64_t> advances =
        platform::GdiCharAdvances(ToFontDesc(own.Font, own.RightToLeft), text, own.Spacing);
    int64_t sum = 0;
    for (size_t i = 0; i < advances.size(); ++i) prefix[i + 1] = RoundHalfEven(double(sum += advances[i]) * scaleX);
  } else {
    const std::vector<double> advances = platform::GdipCharAdvances(ToGdipFont(own.Font, own.RightToLeft), text);
    double sum = 0;
    for (size_t i = 0; i < advances.size(); ++i) prefix[i + 1] = RoundHalfEven((sum += advances[i]) * scaleX);
  }
  return prefix;
}

bool HasInk(std::u32string_view text) { return text.find_first_not_of(U' ') != std::u32string_view::npos; }

// Where the word the current line ends in began: just after the last place on the line where
// the line may end.
struct TWordStart {
  TSrtBloc* Run = nullptr;  // the run holding the characters before it
  size_t At = 0;  // in that run's text (its length: the word begins with a later run)
  size_t Pos = 0;  // in the paragraph
  int64_t Room = 0;  // the room left on the line where the word began
  bool InkedBefore = false;  // the line held a character other than a blank before the word
};

// Wrapping walks the runs of the tree in order and decides where lines end; the tree is split
// there afterwards, so that a word of several runs can still go whole to the next line when a
// later run of it does not fit.
struct TWrapState {
  TWrapState(int64_t a, int64_t& r, bool narrowing, const std::bitset<256>& splitCharset)
      : A(a), R(r), Narrowing(narrowing), SplitCharset(splitCharset), LineStart(r) {}

  int64_t A = 0;
  int64_t& R;  // the room left on the current line
  bool Narrowing = false;
  const std::bitset<256>& SplitCharset;
  int64_t LineStart = 0;  // the width the current line had to fill
  std::vector<std::u32string> Paragraphs;
  size_t Paragraph = 0;
  std::vector<size_t> LastBreak;  // of the current paragraph
  size_t Pos = 0;  // where the run being wrapped begins in the paragraph
  size_t LineBegin = 0;  // where the current line begins in the paragraph
  bool Inked = false;  // the current line holds a character other than a blank
  bool InkedInWord = false;  // the current word holds one
  std::optional<TWordStart> Word;  // none when the line began in the current word
  TSrtBloc* LastRun = nullptr;  // the last run of the paragraph placed
  std::unordered_map<const TSrtBloc*, std::vector<size_t>> Cuts;  // where lines end in each run's text
};

void StartLine(TWrapState& state, size_t begin) {
  // Narrowing: the next line may use only the width this line used, but never less than a third
  // of the whole width (narrower lines would take the text apart letter by letter).
  state.R = state.Narrowing ? std::max(state.LineStart - state.R, state.A / 3) : state.A;
  state.LineStart = state.R;
  state.LineBegin = begin;
  state.Inked = state.InkedInWord = false;
  state.Word.reset();
}

void StartParagraph(TWrapState& state) {
  state.LastBreak = LastBreaks(state.Paragraph < state.Paragraphs.size() ? state.Paragraphs[state.Paragraph] : U"",
                               state.SplitCharset);
  state.Pos = 0;
  state.LastRun = nullptr;
}

size_t LastBreakAt(const TWrapState& state, size_t pos) {
  return pos < state.LastBreak.size() ? state.LastBreak[pos] : 0;
}

// Ends the current line after the first `at` characters of a run's text (`pos` in the
// paragraph), `width` more of it taken. A line that would end where it began is refused: a cut
// that makes no progress would be made again and again.
bool Break(TWrapState& state, TSrtBloc& run, size_t at, size_t pos, int64_t width) {
  if (pos <= state.LineBegin) return false;
  state.R -= width;
  state.Cuts[&run].push_back(at);
  StartLine(state, pos);
  return true;
}

// Ends the current line where the word that does not fit began; its part so far (the tail of
// the run it began in and the runs since) goes to the next line.
bool BreakBeforeWord(TWrapState& state) {
  const TWordStart word = *state.Word;
  const int64_t head = word.Room - state.R;
  const bool inked = state.InkedInWord;
  const int64_t room = state.R;
  state.R = word.Room;
  if (!Break(state, *word.Run, word.At, word.Pos, 0)) {
    state.R = room;
    state.Word.reset();
    return false;
  }
  state.R -= head;
  state.Inked = inked;
  return true;
}

// Decides where the lines that a run of text goes on to end. A line ends at the last place
// within reach where it may end; blanks that do not fit hang past the line's end. A word with
// no such place in reach goes whole to the next line when the line held something before it
// began; only a word wider than a whole line is cut, after its longest fitting prefix (at least
// one character).
void WrapRun(TSrtBloc& run, TWrapState& state, const TDrawContext& own) {
  const std::u32string& text = run.Text();
  const size_t n = text.size(), start = state.Pos;
  std::vector<int64_t> prefix;  // measured when the run does not fit whole
  std::vector<uint8_t> boundaries;  // where characters begin, when a word is cut
  const auto width = [&](size_t a, size_t b) { return a == 0 && b == n ? run.width() : prefix[b] - prefix[a]; };
  size_t base = 0;  // where the run's part on the current line begins
  for (;;) {
    if (prefix.empty()) {
      if (run.width() <= state.R) break;
      prefix = PrefixWidths(run, own);
    }
    if (width(base, n) <= state.R) break;
    // The longest prefix that fits, by a binary search over the prefix widths, and the blanks
    // after it.
    size_t lo = base, hi = n;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo + 1) / 2;
      if (state.R < width(base, mid)) hi = mid - 1;
      else lo = mid;
    }
    const size_t fitting = lo;
    size_t reach = fitting;
    while (reach < n && text[reach] == U' ') ++reach;
    if (reach == n) break;
    size_t cut = 0;
    if (const size_t last = LastBreakAt(state, start + reach); last > start + base) {
      cut = last - start;
    } else if (state.Word && state.Word->InkedBefore) {
      BreakBeforeWord(state);
      continue;
    } else if (fitting == base && base == 0 && state.Inked && state.LastRun) {
      // Nothing of the run fits after the part of a word wider than the line: the line ends
      // with the run before.
      if (Break(state, *state.LastRun, state.LastRun->Text().size(), start, 0)) continue;
      break;
    } else {
      size_t e = std::max(fitting, base + 1);
      if (boundaries.empty()) boundaries = CharacterBoundaries(text);
      size_t back = e;
      while (back > base + 1 && !boundaries[back]) --back;
      if (boundaries[back]) e = back;
      else while (e < n && !boundaries[e]) ++e;
      while (e < n && text[e] == U' ') ++e;
      if (e == n) break;
      cut = e;
    }
    if (!Break(state, run, cut, start + cut, width(base, cut))) break;
    base = cut;
  }
  const std::u32string_view piece = std::u32string_view(text).substr(base);
  state.R -= width(base, n);
  // The word the line ends in.
  if (const size_t last = LastBreakAt(state, start + n); last > start + base && last > state.LineBegin) {
    const size_t at = last - start;
    const int64_t tail = at == n ? 0 : !prefix.empty() ? prefix[n] - prefix[at] : run.StretchWidth(at, n, own);
    state.Word = TWordStart{&run, at, last, state.R + tail, state.Inked || HasInk(piece.substr(0, at - base))};
    state.InkedInWord = HasInk(piece.substr(at - base));
  } else {
    state.InkedInWord = state.InkedInWord || HasInk(piece);
  }
  state.Inked = state.Inked || HasInk(piece);
  state.LastRun = &run;
  state.Pos += n;
}

void Wrap(TSrtBloc& bloc, TWrapState& state, const TDrawContext& context) {
  TDrawContext own = context;
  bloc.Transform(own);
  if (bloc.Kind() == E_BlocKind::BR) {
    StartLine(state, 0);
    ++state.Paragraph;
    StartParagraph(state);
  } else if (!bloc.Text().empty()) {
    WrapRun(bloc, state, own);
  }
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) Wrap(bloc.Blocs()[i], state, own);
}

// Splits a run where its lines end: the run keeps the first, the further lines (measured with
// the run's own context) go before its children. Returns how many children that made.
int32_t SplitRun(TSrtBloc& run, const std::vector<size_t>& cuts, const TDrawContext& context,
                 const TDrawContext& own) {
  const std::u32string text = run.Text();
  TStrBlocList made;
  TSrtBloc* current = &run;
  size_t from = 0;
  for (size_t cut : cuts) {
    current->SetText(text.substr(from, cut - from));
    current->ComputeOwnSize(current == &run ? context : own);
    made.Add(WrappedBreak()).ComputeOwnSize(own);
    from = cut;
    // A line that ends with the run's text: the next begins with what follows the run.
    if (cut >= text.size()) return PlaceMadeLines(run, made);
    current = &made.Add(std::make_unique<TSrtBloc>());
  }
  current->SetText(text.substr(from));
  current->ComputeOwnSize(current == &run ? context : own);
  return PlaceMadeLines(run, made);
}

void SplitRuns(TSrtBloc& bloc, const TDrawContext& context,
               const std::unordered_map<const TSrtBloc*, std::vector<size_t>>& cuts) {
  TDrawContext own = context;
  bloc.Transform(own);
  int32_t first = 0;  // the children a split made are done
  if (const auto found = cuts.find(&bloc); found != cuts.end()) first = SplitRun(bloc, found->second, context, own);
  for (int32_t i = first; i < bloc.Blocs().Count(); ++i) SplitRuns(bloc.Blocs()[i], own, cuts);
}

}  // namespace

void WrapBloc(TSrtBloc& bloc, int64_t a, int64_t& r, bool narrowing, const TDrawContext& context,
              const std::bitset<256>& splitCharset) {
  TWrapState state(a, r, narrowing, splitCharset);
  state.Paragraphs = CollectLines(bloc);
  StartParagraph(state);
  Wrap(bloc, state, context);
  if (!state.Cuts.empty()) SplitRuns(bloc, context, state.Cuts);
}

namespace {

// Each text bloc's own measuring context: its parent's, transformed by its tag.
void CollectMeasuring(const TSrtBloc& bloc, TDrawContext context,
                      std::unordered_map<const TSrtBloc*, TDrawContext>& measuring) {
  context.line = -1;
  bloc.Transform(context);
  if (!bloc.Text().empty()) {
    TDrawContext& own = measuring[&bloc];
    own = context;
    own.lines.clear();
  }
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) CollectMeasuring(bloc.Blocs()[i], context, measuring);
}

// Where the runs of lines that mix directions go: each paragraph (the lines between breaks of
// the text itself) is ordered by the bidirectional algorithm as a whole, then each of its lines
// on its own; a run the order keeps in one piece moves as it is, a run it takes apart is drawn in
// pieces, each measured alone (from the context the tree was measured with). Null when no line
// needs reordering.
std::shared_ptr<const std::unordered_map<const TSrtBloc*, TRunPlace>> PlaceVisually(
    const TSrtBloc& root, const std::vector<std::vector<const TSrtBloc*>>& runs, const std::vector<bool>& wrapped,
    const std::vector<TLine>& lines, const TDrawContext& context) {
  auto places = std::make_shared<std::unordered_map<const TSrtBloc*, TRunPlace>>();
  std::unordered_map<const TSrtBloc*, TDrawContext> measuring;
  for (size_t first = 0; first < lines.size();) {
    size_t end = first + 1;
    while (end < lines.size() && wrapped[end]) ++end;
    std::vector<std::vector<std::u32string_view>> texts(end - first);
    for (size_t k = first; k < end; ++k)
      for (const TSrtBloc* run : runs[k]) texts[k - first].push_back(run->Text());
    const std::vector<std::vector<TVisualPiece>> ordered = ParagraphVisualPieces(texts);
    for (size_t k = first; k < end; ++k) {
      const std::vector<TVisualPiece>& pieces = ordered[k - first];
      if (pieces.empty()) continue;
      std::vector<size_t> count(runs[k].size(), 0);
      for (const TVisualPiece& piece : pieces) ++count[piece.Run];
      int64_t x = lines[k].X;
      for (const TVisualPiece& piece : pieces) {
        const TSrtBloc* run = runs[k][piece.Run];
        TRunPlace& place = (*places)[run];
        if (count[piece.Run] == 1) {
          place.X = x;
          place.RightToLeft = piece.RightToLeft;
          x += run->width();
          continue;
        }
        if (measuring.empty()) CollectMeasuring(root, context, measuring);
        TDrawContext own = measuring.at(run);
        own.RightToLeft = piece.RightToLeft;
        place.Pieces.push_back({piece.Start, piece.End, x, piece.RightToLeft});
        x += run->StretchWidth(piece.Start, piece.End, own);
      }
    }
    first = end;
  }
  if (places->empty()) return nullptr;
  return places;
}

}  // namespace

bool PrepareLines(TSrtBloc& root, const TTypeSettingEntry& style, int64_t frameWidth, int64_t frameHeight,
                  const TDrawContext& measuring, TDrawContext& context, TRectRecord& rect, TRect& finalRect,
                  bool clip) {
  // 1. The line table.
  std::vector<TLine> lines(size_t(root.LineCount()) + 1);
  std::vector<std::vector<const TSrtBloc*>> runs(lines.size());  // the text runs of each line
  std::vector<bool> wrapped(lines.size(), false);  // the line goes on the paragraph of the one before
  size_t current = 0;
  WalkPreOrder(root, [&](TSrtBloc& bloc) {
    if (bloc.Kind() == E_BlocKind::BR) {
      current = std::min(current + 1, lines.size() - 1);
      wrapped[current] = static_cast<const TSrtBRTag&>(bloc).Wrapped;
    }
    if (!bloc.Text().empty()) runs[current].push_back(&bloc);
    TLine& line = lines[current];
    line.Width += bloc.width();
    // The parts of the blocs below the fonts' own cell tops for now; the drop goes on top after.
    line.Drop = std::max(line.Drop, bloc.drop());
    line.Height = std::max(line.Height, bloc.height() - bloc.drop());
    line.FullHeight = std::max(line.FullHeight, bloc.fullheight() - bloc.drop());
  });
  for (TLine& line : lines) line.Height += line.Drop, line.FullHeight += line.Drop;
  if (lines.empty()) return false;
  // 2. The block's size.
  const int64_t n = int64_t(lines.size()), os = style.OutlineSize(), spacing = style.LineSpacing();
  int64_t w = 0, h = (n - 1) * spacing;
  for (const TLine& line : lines) w = std::max(w, line.Width), h += line.Height;
  if (os != 0) w += 2 * os, h += 2 * os;
  // 3. Alignment and position, from an override block at the start.
  E_Subtitle_Align align = style.Align();
  bool hasX = false, hasY = false;
  int64_t x = 0, y = 0;
  if (!root.Blocs().Empty() && root.Blocs()[0].Kind() == E_BlocKind::Ssa) {
    const auto& ssa = static_cast<const TSsaTag&>(root.Blocs()[0]);
    if (ssa.Align) align = SsaLegacyAlign(ssa.AlignValue).value_or(STTA_BOTTOM_CENTER);
    hasX = ssa.PosX, x = ssa.PosXValue;
    hasY = ssa.PosY, y = ssa.PosYValue;
  }
  const int32_t column = align % 3, row = align / 3;
  // 4. Horizontal.
  const int64_t lm = style.LeftMargin(), rm = style.RightMargin(), vm = style.VertMargin();
  int64_t left = 0;
  if (column == 0) left = (hasX ? x : lm) + os;
  else if (column == 1) left = hasX ? x - w / 2 : (frameWidth - rm - lm - w) / 2 + lm;
  else left = (hasX ? x - w : frameWidth - w - rm) - os;
  for (TLine& line : lines)
    line.X = column == 0 ? left : column == 1 ? left + (w - line.Width) / 2 : left + w - line.Width;
  // 5. Vertical.
  const TLine& last = lines.back();
  const int64_t d = last.Height - last.FullHeight;
  int64_t top = 0;
  if (row == 0) top = hasY ? d + y - h : frameHeight - h + os - (last.FullHeight - last.Height) - vm;
  else if (row == 1) top = hasY ? d + y - h / 2 : (frameHeight - h) / 2;
  else top = hasY ? d + y : os + d + vm;
  int64_t running = top;
  for (TLine& line : lines) {
    line.Y = running;
    running += line.Height + spacing;
  }
  // 6, 7 and 8. The block and the area the drawing covers.
  rect = {left, top, w, h};
  finalRect.Left = column == 0 ? left - os : column == 1 ? left : left + os;
  finalRect.Top = top - os;
  finalRect.Right = finalRect.Left + w;
  finalRect.Bottom = finalRect.Top + h + (last.FullHeight - last.Height);
  if (const int64_t s = style.ShadowOffset(); s != 0) {
    const int32_t shadowColumn = style.ShadowAlign() % 3, shadowRow = style.ShadowAlign() / 3;
    if (shadowRow == 0) finalRect.Bottom += s;
    if (shadowRow == 2) finalRect.Top -= s;
    if (shadowColumn == 0) finalRect.Left -= s;
    if (shadowColumn == 2) finalRect.Right += s;
  }
  if (clip) {
    finalRect.Left = std::clamp<int64_t>(finalRect.Left, 0, frameWidth);
    finalRect.Right = std::clamp<int64_t>(finalRect.Right, 0, frameWidth);
    finalRect.Top = std::clamp<int64_t>(finalRect.Top, 0, frameHeight);
    finalRect.Bottom = std::clamp<int64_t>(finalRect.Bottom, 0, frameHeight);
  }
  // The runs of lines that mix directions, placed in their visual order.
  context.VisualX = PlaceVisually(root, runs, wrapped, lines, measuring);
  // 9. The context for drawing.
  context.lines = lines;
  context.linescount = int32_t(lines.size());
  context.line = 0;
  context.X = lines[0].X;
  context.Y = lines[0].Y;
  context.Spacing = style.CharSpacing();
  context.Rotation = style.Angle() / 10.0;
  context.ScaleX = context.ScaleY = 100;
  context.RotationX = column == 0 ? left : column == 1 ? left + w / 2 : left + w;
  context.RotationY = row == 0 ? running : row == 1 ? running - h / 2 : running - h;
  return true;
}

}  // namespace stt
