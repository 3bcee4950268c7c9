// Path completion of edit boxes: the program's windows enable it per box and close an open
// suggestion list before they act. The window layer binds the implementation at start-up.
#pragma once

#include <functional>

namespace engine {

// What a box completes (the shell's auto-complete flags).
enum : unsigned {
  SHACF_DEFAULT = 0x0,
  SHACF_FILESYSTEM = 0x1,    // files and folders
  SHACF_FILESYS_ONLY = 0x10,
  SHACF_FILESYS_DIRS = 0x20  // folders only
};

// Enables completion for the edit box (the window layer's edit control); 0, also when no
// implementation is bound (that is written to the debug trace).
int SHAutoComplete(void* edit, unsigned flags);
// Whether a visible suggestion list of the calling thread exists; with hide, it is hidden.
bool HideAutoSuggestDropdown(bool hide);

struct TAutoCompleteBinding {
  std::function<int(void* edit, unsigned flags)> AutoComplete;
  std::function<bool(bool hide)> HideDropdown;
};
// Binds (or with empty functions unbinds) the implementation; main thread, at start-up.
void BindAutoComplete(TAutoCompleteBinding binding);

}  // namespace engine
