// White space of the runs and the words shaped across run edges.
#include "text/RunText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "text/SubtitleMap.h"

namespace stt {

namespace {

bool LineEnd(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool DrawsNothing(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Settles one run's text; the lines after a line end go before its children, each after a line
// break. Returns how many children that made.
int32_t SettleRun(TSrtBloc& bloc, bool& afterReturn) {
  const std::u32string& text = bloc.Text();
  if (std::none_of(text.begin(), text.end(), [](char32_t c) { return DrawsNothing(c) || LineEnd(c); })) {
    afterReturn = afterReturn && text.empty();
    return 0;
  }
  std::vector<std::u32string> lines(1);
  for (const char32_t c : text) {
    const bool joined = c == U'\n' && afterReturn;
    afterReturn = c == U'\r';
    if (joined) continue;
    if (LineEnd(c)) lines.emplace_back();
    else if (c == U'\t') lines.back() += U' ';
    else if (!DrawsNothing(c)) lines.back() += c;
  }
  bloc.SetText(std::move(lines.front()));
  if (lines.size() == 1) return 0;
  TStrBlocList made;
  for (size_t k = 1; k < lines.size(); ++k) {
    made.Add(std::make_unique<TSrtBRTag>());
    if (!lines[k].empty()) made.Add(std::make_unique<TSrtBloc>(std::move(lines[k])));
  }
  return PlaceMadeLines(bloc, made);
}

void Settle(TSrtBloc& bloc, bool& afterReturn) {
  const int32_t first = bloc.Kind() == E_BlocKind::BR ? (afterReturn = false, 0) : SettleRun(bloc, afterReturn);
  for (int32_t i = first; i < bloc.Blocs().Count(); ++i) Settle(bloc.Blocs()[i], afterReturn);
}

// Letters, marks and the joiners: what a word that a tag cuts goes on with.
bool WordChar(char32_t c) {
  if (c == 0x200C || c == 0x200D) return true;
  return c <= 0x10FFFF && (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

struct TSpanRun {
  const TSrtBloc* Bloc = nullptr;
  TShapingFont Font;
};

// The runs of each line with their shaping fonts, from each bloc's measuring context.
void CollectRuns(const TSrtBloc& bloc, TDrawContext context, std::vector<std::vector<TSpanRun>>& lines) {
  context.line = -1;
  bloc.Transform(context);
  if (bloc.Kind() == E_BlocKind::BR) lines.emplace_back();
  if (!bloc.Text().empty()) lines.back().push_back({&bloc, ShapingFont(context)});
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) CollectRuns(bloc.Blocs()[i], context, lines);
}

// The letters of the word run i goes on from in the runs before it (step -1), or into in the
// runs after it (step +1), nearest first, at most kSpanContext.
std::u32string WordAround(const std::vector<TSpanRun>& runs, size_t i, int step) {
  std::u32string letters;
  const std::u32string& own = runs[i].Bloc->Text();
  if (!WordChar(step < 0 ? own.front() : own.back())) return letters;
  for (size_t j = i + size_t(step); j < runs.size() && runs[j].Font == runs[i].Font; j += size_t(step)) {
    const std::u32string& text = runs[j].Bloc->Text();
    for (size_t k = 0; k < text.size(); ++k) {
      const char32_t c = step < 0 ? text[text.size() - 1 - k] : text[k];
      if (!WordChar(c) || letters.size() == kSpanContext) return letters;
      letters += c;
    }
  }
  return letters;
}

}  // namespace

void SettleWhiteSpace(TSrtBloc& root) {
  bool afterReturn = false;
  Settle(root, afterReturn);
}

std::shared_ptr<const TRunSpans> ShapingSpans(const TSrtBloc& root, const TDrawContext& context) {
  std::vector<std::vector<TSpanRun>> lines(1);
  TDrawContext measuring = context;
  measuring.Spans = nullptr;
  CollectRuns(root, measuring, lines);
  auto spans = std::make_shared<TRunSpans>();
  for (const std::vector<TSpanRun>& runs : lines)
    for (size_t i = 0; i < runs.size(); ++i) {
      std::u32string before = WordAround(runs, i, -1);
      const std::u32string after = WordAround(runs, i, +1);
      if (before.empty() && after.empty()) continue;
      std::reverse(before.begin(), before.end());
      const std::u32string& text = runs[i].Bloc->Text();
      (*spans)[runs[i].Bloc] = TRunSpan{before + text + after, before.size(), text.size(), runs[i].Font};
    }
  if (spans->empty()) return nullptr;
  return spans;
}

}  // namespace stt
