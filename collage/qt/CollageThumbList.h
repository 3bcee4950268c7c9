// The collage window's thumbnail column: one thumbnail under another, reordered by dragging
// with a 2-pixel insertion line; drags from elsewhere (files) are left to the window.
#pragma once

#include <QListWidget>
#include <functional>

namespace collage {

class TCollageThumbList : public QListWidget {
 public:
  explicit TCollageThumbList(QWidget* parent = nullptr);

  // Called when a dragged thumbnail is dropped: the row it came from and the insertion
  // point (0 = before the first, count() = after the last).
  std::function<void(int from, int insertAt)> OnMove;

  // The insertion point for a position of the viewport, and the line drawn for it.
  int InsertionPoint(const QPoint& pos) const;
  QRect InsertionLine(int insertAt) const;
  int ShownInsertionPoint() const { return fInsertAt; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool OwnDrag(const QDropEvent* event) const;
  void ShowInsertionPoint(int insertAt);

  int fInsertAt = -1;
};

// The row an image lands on when moved from `from` to the insertion point `insertAt`.
int MovedRow(int from, int insertAt);

}  // namespace collage
