// Localisable texts of windows and their controls through Qt's property system:
// component paths, the rule checks, reading a value as text and writing a translation.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "foundation/localiser/Localiser.h"

class QObject;

namespace foundation {

// The window's name, "." and the control's name ("frmMain.btOK"); a window alone is
// its name. The window is the nearest ancestor window that is not a pop-up menu.
QString ComponentPath(const QObject* component);

// Whether the rule applies to the component: a named component outside the excluded
// lists, with the rule's condition property (when it has one) at the rule's value and
// a property the rule's kind accepts. Rule names are the program's property names:
//   Caption   windowTitle of a window, else title, else text (labels, buttons, actions)
//   Text      text of a line edit          EmptyText  placeholderText
//   Hint      toolTip                      Lines      lines of a plain-text editor
//   Items     items of a combo box or list Font       font, when the control has its own
//   Columns   the columns of a tree or table view, each with Caption (its header text) and Width
// Any other rule name is looked up as a Qt property of that name; one holding a QObject holds
// an object with published properties, a header view being a collection of its sections.
bool AcceptRule(const Tsaved_props& props, const Tsaved_prop& rule, const QObject* component);

// The property's value as one text; a font reads "Name=Sans|Size=9|Style=fsBold".
std::optional<QString> OriginalValue(const QObject* component, std::string_view propName);
// The lines of a list property (Items, Lines), or of a property holding an object with
// published properties: one "name=value" line per property; nothing for other properties.
std::optional<QStringList> OriginalList(const QObject* component, std::string_view propName);
// 0 when the component lacks the property, the number of lines when OriginalList gives
// them, else 1.
int OriginalCount(const QObject* component, std::string_view propName);

// Writes the text into the entry's property of the component (a whole list for a
// list entry without index, else its line). Texts are always shown as plain text.
bool ApplyText(QObject* component, const Tin_comp_string& entry, const QString& text);

// Links the component entries of the component and of every control it owns (not
// other windows) to them. With create, a value without entry gets one; with update,
// a changed English text becomes the entry's new original. Answers the entries linked.
int parse_components(TLocaliser& localiser, QObject* component, bool create, bool update);

// Links the texts of a window and of the controls it owns to the component table by their
// control keys. A text the table has no entry for gets one when it is one of the program's
// in-code texts as the current language shows it, with that text's English wording as its
// original: so a language file can translate any such control by its key, and the window's
// wording stays the fallback. Other texts (file names, counts, "###") get none. Answers the
// entries linked.
int LinkWindowTexts(TLocaliser& localiser, QObject* window);

// Links a window created after start (LinkWindowTexts) and shows it in the current language.
void RelocaliseComponent(QObject* component);

// Wires the localiser to the windows: the initialisation links every window (LinkWindowTexts)
// and runs once,
// by InitialiseLocaliserWindows or, with onApplicationActivation, the first time the
// application becomes active; RelocaliseForm uses RelocaliseComponent.
void InstallLocaliserWindows(TLocaliser& localiser, bool onApplicationActivation = true);
// Runs the installed initialisation now, unless it ran already (the main window's first
// activation calls it).
void InitialiseLocaliserWindows();

}  // namespace foundation
