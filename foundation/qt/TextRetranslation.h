// A language switch while windows are open: every caption, title, hint and list item that
// shows one of the program's texts as a whole is given again in the new language. Texts that
// code composes (formatted counts, links around a text) are the windows' own affair.
#pragma once

#include <QHash>
#include <QString>
#include <string_view>

class QComboBox;
class QObject;
class QTabWidget;

namespace foundation {

// What each in-code text (of the current localiser's table, else of the program) reads as in
// the language shown now, mapped back to its English text. Taken before the language changes.
using TShownTexts = QHash<QString, QString>;
TShownTexts CaptureShownTexts();

// Walks every window of the application and replaces each text that equals a shown text
// (before the change) by the translation of its English text now. Edits, text boxes and
// editable drop-downs keep their contents. Answers the number of texts replaced.
int RetranslateShownTexts(const TShownTexts& before);

// Give a text in the language of now and remember its English text on the object, so that a
// change of language in place finds it even where two English texts read alike in the
// language shown ("Setting" and "Settings" are one word in Japanese). SetTranslated sets a
// text property ("text", "title", "windowTitle", "toolTip").
void SetTranslated(QObject* object, const char* property, std::string_view english);
void SetTranslatedTab(QTabWidget* tabs, int index, std::string_view english);
void SetTranslatedItem(QComboBox* box, int index, std::string_view english);

}  // namespace foundation
