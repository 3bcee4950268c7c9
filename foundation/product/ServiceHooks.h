// The few services of later parts that the foundation calls: the usage-statistics
// category and the translation of texts, each waiting behind a hook until its part exists.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Stores the category that every later usage-statistics event carries; until it is
// set the category is "Category". Safe on any thread.
void SetStatsCategory(std::string_view category);
std::string StatsCategory();

// The localiser installs its translation here; until then texts stay as they are.
using TTranslateTextHook = std::string (*)(std::string_view text);
void SetTranslateTextHook(TTranslateTextHook hook);
std::string TranslateViaHook(std::string_view text);

}  // namespace foundation
