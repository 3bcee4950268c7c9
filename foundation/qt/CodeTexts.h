// Texts a window gives its controls in code (captions, hints, list entries, tab titles): the
// English wording stays with the control, so that a change of language gives them again in
// the new one.
#pragma once

#include <QString>

class QComboBox;
class QObject;
class QTabWidget;
class QWidget;

namespace foundation {

// The object's property (text, toolTip, title, suffix...) takes the English text's translation,
// put into the pattern's "%1" ("%1" alone: the translation as it is).
void SetCodeText(QObject* object, const char* property, const char* english, const QString& pattern = "%1");
// A list entry or a tab title given in code; accelerator marks ("&") are dropped from entries.
void SetCodeItemText(QComboBox* box, int index, const char* english);
void SetCodeTabText(QTabWidget* tabs, int index, const char* english);
// Gives the texts of the widget and its children set above again in the current language. A
// text changed since by someone else (the language file's own entry for the control) stays,
// unless the current language translates the English wording.
void RetranslateCodeTexts(QWidget* root);

}  // namespace foundation
