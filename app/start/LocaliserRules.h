// What the program's localiser translates in its windows: its property rules and the controls
// whose texts are given in code (the localiser leaves those alone).
#pragma once

namespace foundation {
struct Tsaved_props;
}

namespace app {

// Caption, Text, HTMLText, Hint and HTMLHint (with ShowHint = 1), Items, Strings, Lines and
// Font (with ParentFont = 0); and the excluded controls, each as "window.control".
void SetProgramLocaliserRules(foundation::Tsaved_props& props);

}  // namespace app
