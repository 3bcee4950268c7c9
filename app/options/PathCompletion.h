// Path completion on this platform: a completer over the file system for each enabled edit
// box (folders only, or files and folders), and the test for an open suggestion list.
#pragma once

namespace app {

// The object name of every suggestion list (the pop-up of a path completer).
inline constexpr const char* kAutoSuggestDropdown = "Auto-Suggest Dropdown";

// Binds the engine's completion functions to this implementation (once, at start-up).
void InstallPathCompletion();

}  // namespace app
