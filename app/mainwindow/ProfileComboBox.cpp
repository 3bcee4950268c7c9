// The profile drop-down's items, its footer button and the list's size when it opens.
#include "app/mainwindow/ProfileComboBox.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include "app/mainwindow/ProfileNaming.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"

namespace app {
namespace {

constexpr int kHeaderRole = Qt::UserRole + 2;
constexpr int kProfileIndexRole = Qt::UserRole + 3;
const QColor kHeaderText(96, 96, 96);
const QColor kHeaderBack(240, 242, 245);
constexpr double kHeaderPointSize = 8;
constexpr int kListExtra = 5;  // below the last item
constexpr int kPitchExtra = 1;

}  // namespace

TProfileComboBox::TProfileComboBox(QWidget* parent) : QComboBox(parent) {
  // A plain item delegate: the items' own fonts and colours are drawn as they are.
  setItemDelegate(new QStyledItemDelegate(this));
  fFooter = new QPushButton(QString::fromStdString(foundation::TranslateText("Custom Profile")));
  fFooter->setObjectName("btCustomProfile");
  fFooter->setFlat(true);
  connect(fFooter, &QPushButton::clicked, this, [this] {
    hidePopup();
    if (OnFooter) OnFooter();
  });
  // The footer sits in the list's pop-up, below the list.
  auto* box = qobject_cast<QBoxLayout*>(view()->parentWidget() ? view()->parentWidget()->layout() : nullptr);
  if (box) {
    box->addWidget(fFooter);
  } else {
    fFooter->setParent(this);
    fFooter->hide();
  }
}

void TProfileComboBox::AddHeader(const QString& caption, int itemHeight) {
  auto* model = qobject_cast<QStandardItemModel*>(this->model());
  auto* item = new QStandardItem(caption);
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSizeF(kHeaderPointSize);
  item->setFont(bold);
  item->setForeground(kHeaderText);
  item->setBackground(kHeaderBack);
  item->setFlags(Qt::ItemIsEnabled);  // shown, never selected
  item->setData(true, kHeaderRole);
  item->setSizeHint(QSize(0, itemHeight));
  item->setToolTip(caption);
  model->appendRow(item);
}

void TProfileComboBox::AddItem(const QString& caption, int profileIndex, int itemHeight) {
  addItem(caption);
  setItemData(count() - 1, profileIndex, kProfileIndexRole);
  setItemData(count() - 1, QSize(0, itemHeight), Qt::SizeHintRole);
}

bool TProfileComboBox::IsHeader(int index) const { return itemData(index, kHeaderRole).isValid(); }

int TProfileComboBox::FindProfileItem(const QString& caption) const {
  for (int i = 0; i < count(); ++i)
    if (!IsHeader(i) && itemText(i) == caption) return i;
  return -1;
}

void TProfileComboBox::showPopup() {
  // Everything in the list takes the window's font size; headers keep their own.
  view()->setFont(font());
  fFooter->setFont(font());
  fFooter->setVisible(true);
  view()->setTextElideMode(Qt::ElideRight);
  QComboBox::showPopup();
  QWidget* popup = view()->parentWidget();
  if (!popup || count() == 0) return;
  // Rows differ in height (headers, items): the list shows them all when there is room. The
  // pop-up's own parts (its frame and margins, the list's frame, the footer) come on top.
  int rows = 0;
  for (int row = 0; row < count(); ++row) rows += view()->sizeHintForRow(row) + foundation::ScaleForDpi(kPitchExtra);
  const int pitch = (rows + count() - 1) / count();
  const int chrome = std::max(0, popup->height() - view()->viewport()->height());
  const int extra = foundation::ScaleForDpi(kListExtra);
  const int space = SpaceBelow ? SpaceBelow() - chrome : rows + extra;
  const TProfileListSize size = ProfileListSize(pitch, count(), space, extra);
  const int width = std::max(1, this->width() - 2);
  popup->setMinimumSize(width, size.MinHeight + chrome);
  popup->setGeometry(QRect(mapToGlobal(QPoint(1, height())), QSize(width, size.Height + chrome)));
  // Rows the list still cannot show (the style's own margins) while there is room: taller.
  const int hidden = view()->verticalScrollBar()->maximum();
  if (hidden > 0 && size.Height < space) {
    const int more = view()->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? hidden * pitch : hidden;
    popup->resize(width, std::min(size.Height + more, space) + chrome);
  }
  view()->scrollToTop();
  if (currentIndex() >= 0) view()->scrollTo(model()->index(currentIndex(), modelColumn()));
}

void TProfileComboBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Down && !(event->modifiers() & ~Qt::KeypadModifier)) {
    showPopup();
    return;
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace app
