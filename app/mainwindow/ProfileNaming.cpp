// The profile copy's name and the drop-down list's size.
#include "app/mainwindow/ProfileNaming.h"

#include <algorithm>
#include <cstdint>

#include "foundation/strings/SafeFormat.h"

namespace app {

// An empty taken function means no name counts as used, so the base name is returned unnumbered.
std::string ProfileCopyName(std::string_view shownName, std::string_view copyWord,
                            const std::function<bool(const std::string&)>& taken) {
  std::string base = foundation::SafeFormat("%s - %s", std::string(shownName), std::string(copyWord));
  std::erase_if(base, [](char c) { return c == '<' || c == '>'; });
  std::string name = base;
  // Each try starts again from base, so suffixes never pile up: with "A - Copy" and "A - Copy (2)"
  // taken, the result is "A - Copy (3)".
  for (int number = 2; taken && taken(name); ++number) name = foundation::SafeFormat("%s (%d)", base, number);
  return name;
}

TProfileListSize ProfileListSize(int pitch, int count, int spaceBelow, int extra) {
  TProfileListSize size;
  const int64_t full = int64_t(pitch) * std::max(count, 0) + extra;
  size.MinHeight = pitch * std::clamp(count, 0, 6);
  // Pitch 20, count 10 and extra 5 give a full height of 205 and a minimum of 120: with 150 below
  // the list is 150 high, with 90 it is 120.
  size.Height = int(std::max<int64_t>(std::min<int64_t>(spaceBelow, full), size.MinHeight));
  return size;
}

}  // namespace app
