// The border dialog's rules without windows: what its four edits show for a stored border
// side, the stored value of an edit's text, the edits' length and typing rules per unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dialogs {

// The edits' range, in the unit the edit shows (pixels or per cent).
inline constexpr int32_t kBorderMin = 0;
inline constexpr int32_t kBorderMax = 2000;

// The unit drop-down's items: 0 pixels (whole numbers), 1 per cent (decimals; stored in
// hundredths of a per cent).
enum TBorderUnit : int { buPixels = 0, buPercent = 1 };

// The longest text an edit takes: 4 characters for pixels, 7 for per cent.
int BorderEditMaxLength(TBorderUnit unit);
// The text of a stored side: pixels as they are, per cent as the value / 100 with no
// trailing zeros ("1.5" for 150, "10" for 1000).
std::string BorderEditText(TBorderUnit unit, int32_t stored);
// The stored value of an edit's text: rounded pixels, or per cent x 100 rounded; the value
// is held to the edits' range first; an empty or unreadable text is 0.
int32_t BorderStoredValue(TBorderUnit unit, std::string_view text);
// Whether the edit takes this text while typing: digits only, and for per cent one decimal
// point; never longer than the unit's length.
bool BorderEditAccepts(TBorderUnit unit, std::string_view text);
// What "Symmetrical" puts into all four edits for an edit's text: the text read as a whole
// number (its rounded value when it is not one); "" for an empty or unreadable text.
std::string BorderSymmetricText(std::string_view text);

}  // namespace dialogs
