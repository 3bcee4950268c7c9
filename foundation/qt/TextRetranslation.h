// A language switch while windows are open: every caption, title, hint and list item that
// shows one of the program's texts as a whole is given again in the new language. Texts that
// code composes (formatted counts, links around a text) are the windows' own affair.
#pragma once

#include <QHash>
#include <QString>

namespace foundation {

// What each in-code text (of the current localiser's table, else of the program) reads as in
// the language shown now, mapped back to its English text. Taken before the language changes.
using TShownTexts = QHash<QString, QString>;
TShownTexts CaptureShownTexts();

// Walks every window of the application and replaces each text that equals a shown text
// (before the change) by the translation of its English text now. Edits, text boxes and
// editable drop-downs keep their contents. Answers the number of texts replaced.
int RetranslateShownTexts(const TShownTexts& before);

}  // namespace foundation
