// What the program's localiser translates in its windows: its property rules and the controls
// whose texts are given in code (the localiser leaves those alone).
#pragma once

namespace foundation {
class TLocaliser;
struct Tsaved_props;
}

namespace app {

// Caption, Text, HTMLText, Hint and HTMLHint (with ShowHint = 1), Items, Strings, Lines and
// Font (with ParentFont = 0); and the excluded controls, each as "window.control".
void SetProgramLocaliserRules(foundation::Tsaved_props& props);

// The program's localiser: its rules and stored tables, joined to the windows, which the main
// window's first activation initialises (the language chosen is loaded then).
void PrepareProgramLocaliser(foundation::TLocaliser& localiser);
// A program beside the main one (the device tagger) in the language the user chose there: the
// localiser prepared and initialised at once, and Qt's own texts in that language.
void LoadProgramLanguage(foundation::TLocaliser& localiser);

}  // namespace app
