// The resize-mode list's pictures and notes, and the drawing of its opened list.
#include "app/options/ModeList.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QAbstractItemView>
#include <algorithm>

#include "app/options/OptionsBinding.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"

namespace app {
namespace {

constexpr int kPictureWidth = 24;
constexpr int kPictureHeight = 16;
constexpr int kListWidth = 380;  // the opened list, wide enough for two or three lines of notes
constexpr int kMargin = 4;

// The target frame (grey) and, in blue, where a landscape picture lands in it by the mode.
QIcon ModePicture(int mode) {
  QPixmap pixmap(kPictureWidth, kPictureHeight);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  const QRect frame(2, 2, 20, 12);
  const QColor image(70, 120, 200);
  switch (mode) {
    case 0: painter.fillRect(QRect(5, 2, 14, 12), image); break;     // fitted: bars left and right
    case 1: painter.fillRect(frame, image); break;                   // stretched over the frame
    case 2:                                                          // centred on the background
      painter.fillRect(frame, QColor(230, 230, 230));
      painter.fillRect(QRect(8, 5, 8, 6), image);
      break;
    default:                                                         // cropped: what sticks out is lost
      painter.fillRect(QRect(0, 0, 24, 16), image.lighter(160));
      painter.fillRect(frame, image);
      break;
  }
  painter.setPen(QColor(90, 90, 90));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

// An item of the opened list: the picture, the name in bold and the notes wrapped below it.
class TModeItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text.clear();
    item.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);  // the background
    const QRect area = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, QRect(area.topLeft(), PictureSize()));
    const QRect text = area.adjusted(PictureSize().width() + kMargin, 0, 0, 0);
    painter->save();
    painter->setPen(option.palette.color((option.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
    painter->setFont(option.font);
    painter->drawText(text.adjusted(0, QFontMetrics(bold).height(), 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(Qt::ToolTipRole).toString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int width = foundation::ScaleForDpi(kListWidth);
    const int textWidth = width - PictureSize().width() - 3 * kMargin;
    const QFontMetrics metrics(option.font);
    const QRect notes = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap,
                                             index.data(Qt::ToolTipRole).toString());
    return {width, metrics.height() + notes.height() + 2 * kMargin + 2};
  }

 private:
  static QSize PictureSize() { return {foundation::ScaleForDpi(kPictureWidth), foundation::ScaleForDpi(kPictureHeight)}; }
};

}  // namespace

void DecorateModeList(QComboBox& box) {
  if (!dynamic_cast<TModeItemDelegate*>(box.itemDelegate())) {
    box.setItemDelegate(new TModeItemDelegate(&box));
    box.setIconSize({kPictureWidth, kPictureHeight});
  }
  const auto notes = ModeNotes();
  for (int i = 0; i < box.count() && i < int(notes.size()); ++i) {
    std::string text = foundation::TranslateText(notes[size_t(i)].First);
    if (notes[size_t(i)].Second) text += " " + foundation::TranslateText(notes[size_t(i)].Second);
    box.setItemData(i, QString::fromStdString(text), Qt::ToolTipRole);
    box.setItemIcon(i, ModePicture(i));
  }
  box.view()->setMinimumWidth(foundation::ScaleForDpi(kListWidth));
}

}  // namespace app
