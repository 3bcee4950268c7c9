// The cells of the collage window's picture lists (thumbnails and templates): the picture centred
// in a square of the list's icon size at the top of its cell and its name whole under the square.
#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace collage {

class TPictureNameDelegate final : public QStyledItemDelegate {
 public:
  static constexpr int kPadding = 4, kGap = 4;

  // Names are wrapped in textWidth, or in the picture's width where that is wider.
  TPictureNameDelegate(QListView* view, int textWidth);

  // The cell for a picture square and the names in the font: as high as the square and the name
  // that takes the most lines.
  QSize Cell(const QFont& font, QSize square, const QStringList& names) const;

  // The view's grid size where it has one (every cell alike), else the cell for the item's name.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int fTextWidth;
};

}  // namespace collage
