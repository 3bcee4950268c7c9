// The main window's profile rules without windows: the name of a profile's copy and the
// size of the profile drop-down's list.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

// "%s - %s" of the shown name and the word for a copy, every "<" and ">" removed; while
// taken(name) holds, the base name followed by " (2)", " (3)", ... ("%s (%d)").
std::string ProfileCopyName(std::string_view shownName, std::string_view copyWord,
                            const std::function<bool(const std::string&)>& taken);

struct TProfileListSize {
  int Height = 0;     // the list's height
  int MinHeight = 0;  // the pitch times the items, counting at most six
};
// The list's height: the space below the drop-down, or pitch x count + extra when that is
// smaller, never below its minimum height.
TProfileListSize ProfileListSize(int pitch, int count, int spaceBelow, int extra);

}  // namespace app
