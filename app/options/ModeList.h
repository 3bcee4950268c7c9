// The resize-mode list of the options page: each mode with its picture and, in the opened list,
// what it does under its name (the same words are the item's tooltip).
#pragma once

class QComboBox;

namespace app {

// Gives the list's four items (Fit, Stretch, Center, Crop) their pictures and notes in the
// language chosen, and the opened list the room to show the notes; the selection stays.
// Called once the items exist and again after a change of language.
void DecorateModeList(QComboBox& box);

}  // namespace app
