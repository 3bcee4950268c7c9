// The natural order of names as people expect it: runs of digits compare by their value,
// letters without regard to case ("img2" before "img10", "a2" before "A10").
#pragma once

#include <string>

namespace app {

// Negative when a comes first, 0 when the two rank equal, positive otherwise. Punctuation
// and other symbols rank before digits, digits before letters; texts equal by these rules
// compare without case and without symbols, then 0.
int LogicalCompare(const std::string& a, const std::string& b);

}  // namespace app
