// Every name stands at the same height under its picture whatever the picture's shape: the square
// is the list's icon size, not the picture's. A name is wrapped between words where it can and
// within a word where it must (a camera's file name has no spaces), and never cut short.
#include "collage/qt/PictureNameDelegate.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace collage {

namespace {

// Lays the name out in centred lines of the width; gives its height.
int LayOutName(QTextLayout& layout, int width) {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return int(std::ceil(height));
}

}  // namespace

TPictureNameDelegate::TPictureNameDelegate(QListView* view, int textWidth)
    : QStyledItemDelegate(view), fTextWidth(textWidth) {}

QSize TPictureNameDelegate::Cell(const QFont& font, QSize square, const QStringList& names) const {
  const int textWidth = std::max(square.width(), fTextWidth);
  int textHeight = QFontMetrics(font).lineSpacing();
  for (const QString& name : names) {
    QTextLayout layout(name, font);
    textHeight = std::max(textHeight, LayOutName(layout, textWidth));
  }
  return {textWidth + 2 * kPadding, square.height() + kGap + textHeight + 2 * kPadding};
}

QSize TPictureNameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const QListView*>(option.widget);
  if (view && view->gridSize().isValid()) return view->gridSize();
  return Cell(option.font, option.decorationSize, {index.data(Qt::DisplayRole).toString()});
}

void TPictureNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The view's icon size; the item's own options give its picture's shape instead.
  const QSize side = option.decorationSize;
  QStyleOptionViewItem cell(option);
  initStyleOption(&cell, index);
  const QString name = cell.text;
  const QIcon picture = cell.icon;
  cell.text.clear();
  cell.icon = QIcon();
  cell.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
  const QWidget* widget = cell.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

  const QRect inner = cell.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const QRect square(inner.left() + (inner.width() - side.width()) / 2, inner.top(), side.width(), side.height());
  picture.paint(painter, square, Qt::AlignCenter);
  QTextLayout layout(name, cell.font);
  LayOutName(layout, inner.width());
  const QPointF at(inner.left(), square.bottom() + 1 + kGap);
  // A chosen item's name stands on the selection's colour.
  const bool chosen = cell.state & QStyle::State_Selected;
  const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (cell.state & QStyle::State_Active) ? QPalette::Active
                                                                           : QPalette::Inactive;
  painter->save();
  if (chosen && layout.lineCount() > 0) {
    QRectF lines;
    for (int i = 0; i < layout.lineCount(); ++i) lines |= layout.lineAt(i).naturalTextRect();
    painter->fillRect(lines.translated(at).adjusted(-kGap / 2, 0, kGap / 2, 0),
                      cell.palette.brush(group, QPalette::Highlight));
  }
  painter->setPen(cell.palette.color(group, chosen ? QPalette::HighlightedText : QPalette::Text));
  layout.draw(painter, at);
  painter->restore();
}

}  // namespace collage
