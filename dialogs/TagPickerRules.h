// What the date and sequence-number pickers offer and write: the date formats (also in their
// file-name-safe form), the sequence tag's parameter and the samples both dialogs show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DateTimeFormat.h"

namespace dialogs {

// The date picker's formats in its order; fileSafe: each passed through the file-name cleaning,
// with the first "am_pm" turned back into "am/pm".
std::vector<std::string> DateFormats(bool fileSafe);
// The moment formatted by the format as a run writes it; empty when the format cannot be used.
std::string DateSample(const std::string& format, const engine::TDateTimeParts& moment);

// The sequence digits the picker allows.
inline constexpr int kMinSeqDigits = 1, kMaxSeqDigits = 16;
// The start written with at least `digits` digits, "," and the increment ("007,2").
std::string SeqNumParameter(int64_t start, int64_t increment, int digits);
// The sequence's first three values, zero-padded, then "...": "001, 002, 003, ...".
std::string SeqNumSample(int64_t start, int64_t increment, int digits);

}  // namespace dialogs
