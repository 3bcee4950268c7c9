// What the dialogs share: their own modal dialogs shown through the prompter, window colours
// as Qt colours and swatches, the standard colour entries, and the colour dialog.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <span>
#include <utility>

#include "foundation/profiles/VorpexProfile.h"

class QComboBox;
class QDialog;
class QWidget;

namespace dialogs {

// Shows the dialog modally through the prompter (described by caption, instruction and
// content); true when a person accepted it or a script answered OK.
bool ExecAnswered(QDialog& dialog, const QString& caption, const QString& instruction = {},
                  const QString& content = {});

// Keeps a fixed-size dialog (its top layout a box layout) at least as wide as its title needs
// in a title bar, with the window icon and the frame's buttons, whenever the title changes.
void KeepTitleWhole(QDialog& dialog);
// The width a title bar needs for the title in the font.
int TitleBarWidth(const QString& title, const QFont& font);
// The title as the window system shows it: the program's display name follows it unless the
// title already ends with it.
QString ShownWindowTitle(const QString& title);
// What to give a window as its title so that the title bar names the program once: a caption
// that begins with the display name and " - " loses that beginning (the name follows anyway).
QString TitleNamingProgramOnce(const QString& caption);

// A window colour ($00BBGGRR) as a Qt colour and back.
QColor ToQColor(foundation::TColor color);
foundation::TColor FromQColor(const QColor& color);
// A small framed swatch of the colour for a colour box's entry.
QIcon ColorSwatch(foundation::TColor color);
// The colour boxes' standard entries: name and colour.
std::span<const std::pair<const char*, foundation::TColor>> StandardColors();

// A colour box's entries carry their colour in this role; the one entry of a colour of the
// user's own is marked with the other.
inline constexpr int kColorBoxColorRole = Qt::UserRole;
inline constexpr int kColorBoxCustomRole = Qt::UserRole + 3;
// Makes the box's entry of the colour current: a listed one, else the one entry of the user's
// own colour just before the box's last entry (made when missing). Returns its index.
int SelectColorInBox(QComboBox& box, foundation::TColor color);

// The colour dialog owned by owner, preset to color; true with the chosen colour (a script's
// OK takes the colour it set).
bool ChooseColor(QWidget* owner, foundation::TColor& color);

}  // namespace dialogs
