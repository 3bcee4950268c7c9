// Only drags that start in the list reorder it; the drop is reported, and the list is never
// changed by Qt's own move (the window moves the thumbnail and its raster together).
#include "collage/qt/CollageThumbList.h"

#include <QDragEnterEvent>
#include <QPainter>

namespace collage {

namespace {
// Turns a drag of one of the list's own thumbnails into two numbers, the row it came from and the
// gap it was dropped in, and hands them to OnMove. Drag enter and move events work out the gap
// from the pointer and keep it in fInsertAt, which paintEvent draws as a line. Leaving or dropping
// sets it back to -1, which means no line.
constexpr int kLineInset = 10, kLineThickness = 2;
}

// Taking the image out shifts the gaps after it up by one: from 0 to gap 3 lands on row 2, from 3
// to gap 1 lands on row 1. Gaps from and from + 1 both give from, so the image stays.
int MovedRow(int from, int insertAt) { return insertAt > from ? insertAt - 1 : insertAt; }

TCollageThumbList::TCollageThumbList(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setFlow(QListView::TopToBottom);
  setWrapping(false);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSpacing(4);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
}

bool TCollageThumbList::OwnDrag(const QDropEvent* event) const { return event->source() == this && count() > 1; }

// The upper half of a thumbnail means the gap before it, the lower half the gap after it.
int TCollageThumbList::InsertionPoint(const QPoint& pos) const {
  for (int row = 0; row < count(); ++row) {
    const QRect r = visualItemRect(item(row));
    if (pos.y() < r.center().y()) return row;
  }
  return count();
}

QRect TCollageThumbList::InsertionLine(int insertAt) const {
  if (count() == 0) return {};
  const bool after = insertAt >= count();
  const QRect r = visualItemRect(item(after ? count() - 1 : insertAt));
  const int y = (after ? r.bottom() + spacing() : r.top() - spacing()) - kLineThickness / 2 + 1;
  return {kLineInset, y, viewport()->width() - 2 * kLineInset, kLineThickness};
}

void TCollageThumbList::ShowInsertionPoint(int insertAt) {
  // Move events come in quick succession; only a change of gap is worth a repaint.
  if (insertAt == fInsertAt) return;
  fInsertAt = insertAt;
  viewport()->update();
}

void TCollageThumbList::dragEnterEvent(QDragEnterEvent* event) {
  if (!OwnDrag(event)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  ShowInsertionPoint(InsertionPoint(event->position().toPoint()));
}

void TCollageThumbList::dragMoveEvent(QDragMoveEvent* event) {
  if (!OwnDrag(event)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  ShowInsertionPoint(InsertionPoint(event->position().toPoint()));
}

void TCollageThumbList::dragLeaveEvent(QDragLeaveEvent*) { ShowInsertionPoint(-1); }

void TCollageThumbList::dropEvent(QDropEvent* event) {
  if (!OwnDrag(event)) return event->ignore();
  const int insertAt = InsertionPoint(event->position().toPoint());
  const int from = currentRow();
  // Cleared before OnMove, whose handler may change the rows that the line is placed by.
  ShowInsertionPoint(-1);
  // Accepted as a copy, so that the drag's source does not remove the item itself.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (from >= 0 && OnMove) OnMove(from, insertAt);
}

void TCollageThumbList::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  if (fInsertAt < 0) return;
  QPainter painter(viewport());
  painter.fillRect(InsertionLine(fInsertAt), palette().color(QPalette::Highlight));
}

}  // namespace collage
