// The in-code English texts of the program, generated at build time from its sources.
#include <string_view>

#include "foundation/localiser/Localiser.h"

namespace foundation {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kTexts[] = {
#include "foundation/EnglishTexts.inc"
    ""sv,  // the end (keeps the table non-empty)
};

}  // namespace

std::span<const std::string_view> StoredEnglishTexts() {
  return std::span<const std::string_view>(kTexts, std::size(kTexts) - 1);
}

}  // namespace foundation
