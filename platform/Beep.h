// The system's default beep (the sound of a plain message box), for code without windows:
// the window side puts the desktop's beep in place at start-up, tests a counter.
#pragma once

#include <functional>

namespace platform {

// Sounds the beep in force; any thread. Silent until one is put in place.
void MessageBeep();
// Puts the beep in place (an empty function: silent). It may be called from any thread.
void SetMessageBeep(std::function<void()> beep);

}  // namespace platform
