// The runs' texts as the font layer gets them: white space and control characters as what they
// are, and the words that go on across the edge between runs of one shaping font.
#pragma once

#include <memory>

#include "text/SrtBloc.h"

namespace stt {

// Gives the white space and control characters of every run of a parsed tree what they are: a
// line end (line feed, carriage return alone or before a line feed, vertical tab, form feed,
// next line, line and paragraph separators) breaks the line as "<br>" does, a tab is a blank, and
// the other control characters, which draw nothing, are dropped.
void SettleWhiteSpace(TSrtBloc& root);

// For each run of a tree whose first or last letter goes on a word in the runs before or after it
// on its line, of the same shaping font: its text within up to kSpanContext letters of that word
// on either side. `context` is the context the root is measured with.
inline constexpr size_t kSpanContext = 32;
std::shared_ptr<const TRunSpans> ShapingSpans(const TSrtBloc& root, const TDrawContext& context);

}  // namespace stt
