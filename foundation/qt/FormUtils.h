// The foundation's window helpers: re-translating a window, screen scaling of pixel
// sizes, text shortened to a width, and focusing a control on a tabbed page.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QPainter;
class QWidget;

namespace foundation {

// The localiser's re-translation of a window (links its texts, re-applies the language).
using TRelocaliseHook = std::function<void(QWidget*)>;
void SetRelocaliseComponentHook(TRelocaliseHook hook);
// The main window's refresh of its file count; set while the main window exists.
using TUpdateFileCountHook = std::function<void()>;
void SetUpdateFileCountHook(TUpdateFileCountHook hook);

// Re-translates the window, then asks the main window (when it exists) to refresh its file count.
// The first call also sets up FitDropDownListsToTheirItems.
void RelocaliseForm(QWidget* form);

// From the next turn of the event loop on, every drop-down list of the program opens as wide as
// its widest item as the list draws it (beside a check column and the item's picture), kept on
// its screen. Windows call it as they are made; the first call sets it up for the application.
void FitDropDownListsToTheirItems();

// Every layout under the widget measured again, those of pages not shown included (a control
// that changes its text on a hidden page does not tell the layouts above it), and the widget's
// own layout brought up to date.
void MeasureLayoutsAgain(QWidget& widget);

// The size scaled from 96 pixels per inch to the primary screen's resolution.
int32_t ScaleForDpi(int32_t size);

// The text shortened with an ellipsis to fit width - 1 pixels (the rectangle from
// (1, 1) to (width, height)) in the font, or the painter's font when none is given:
// in the middle of a path when asked, else at the end.
QString EllipsizeText(const QString& text, int width, int height, unsigned flags, bool pathEllipsis,
                      const QFont* font = nullptr, QPainter* canvas = nullptr);
QString EllipsizeTextOnCanvas(const QString& text, int width, QPainter* canvas, unsigned flags, bool pathEllipsis,
                              const QFont* font = nullptr);
// The width in pixels of the text in the font.
int GetTextWidth(const QFont& font, const QString& text);

// When the control is enabled and not hidden: makes the pages that hold it current,
// then focuses it.
void FocusControlOnPage(QWidget* control);

// ---- placing windows: rectangles here are frames (a window with its title bar and borders)

// The rectangle moved inside the work area where it stands out (its top left kept inside when
// it is larger).
QRect KeptInside(const QRect& frame, const QRect& work);
// A frame of that size centred over the anchor, kept inside the work area.
QRect CentredOver(const QSize& frame, const QRect& anchor, const QRect& work);
// A frame beside the anchor, gap pixels apart, tops aligned: right of it, else left of it, at
// its width or narrowed down to minWidth to fit the work area; where neither side has room, on
// the side with more room, kept inside the work area.
QRect PlacedBeside(const QSize& frame, int minWidth, const QRect& anchor, const QRect& work, int gap);
// The anchor, moved where it must be, and a frame beside it as PlacedBeside gives it. Where
// neither side has room for minWidth but the work area holds both, the anchor moves towards
// the side with more room, as far as gives the frame its width (or the room there is), so that
// the two do not overlap; otherwise it stays.
struct TSideBySide {
  QRect Anchor;
  QRect Frame;
};
TSideBySide PlacedBesideMovingAnchor(const QSize& frame, int minWidth, const QRect& anchor, const QRect& work, int gap);
// The window's frame size; before it was first shown (no frame yet) its size with the frame
// margins of the reference window, when that one shows.
QSize FrameSize(const QWidget& window, const QWidget* reference = nullptr);
// Moves and sizes the window so that its frame takes the rectangle (frame margins as above).
void SetFrameGeometry(QWidget& window, const QRect& frame, const QWidget* reference = nullptr);
// The work area of the screen the widget is on (the primary screen's without one).
QRect WorkAreaOf(const QWidget* widget);

// Where a file or folder dialog without a folder of its own starts: the user's pictures
// folder when it exists, else the home folder (never the program's working folder).
QString UserStartFolder();

}  // namespace foundation
