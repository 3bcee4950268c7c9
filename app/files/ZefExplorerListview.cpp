// The file list control: an item model over the list's items, one cell view and one detailed
// view that share model and selection, a painter of thumbnails, and the request threads.
#include "app/files/ZefExplorerListview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <unordered_set>

#include "foundation/localiser/Localiser.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/qt/FormUtils.h"
#include "platform/CrashHandler.h"
#include "platform/IsolatedRun.h"
#include "platform/Trash.h"
#include "raster/core/PxReadCancel.h"

namespace app {
namespace {

using foundation::ScaleForDpi;
using foundation::TranslateText;

// A view's tag is its index here, so the order of the rows has to match the lvt tags. After the
// title come Details, Thumbnail and the cell's width and height before DPI scaling; CellSize
// scales them when asked.
constexpr TListViewInfo kViews[kListViewCount] = {
    {"Icons", false, false, 94, 94},
    {"Small thumbnails", false, true, 70, 88},
    {"Large thumbnails", false, true, 115, 133},
    {"List", true, false, 250, 19},
    {"List with preview", true, true, 94, 75},
};
// These values index kColumnTitles and kColumnWidths and are the model's sections. The name has to
// stay column 0: ApplyView starts its loop at 1 to pass over it, and rows are addressed elsewhere
// by index(row, 0).
enum TColumn { colName, colSize, colType, colDate, kColumnCount };
constexpr const char* kColumnTitles[kColumnCount] = {foundation::TT("Name"), foundation::TT("Size"), foundation::TT("Type"),
                                                     foundation::TT("Date modified")};
constexpr int kColumnWidths[kColumnCount] = {250, 70, 100, 140};
// The name column of the preview list: the thumbnail cell and room for the name.
constexpr int kPreviewNameWidth = 156;
constexpr int kCellMargin = 4;
constexpr int kIconSide = 32;
// Upper bound for the pool: a machine with 16 threads still gets 4, one with 2 gets 2.
constexpr int kMaxRequestThreads = 4;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString DateText(int64_t seconds) {
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
}

}  // namespace

// A tag outside the table falls back to the large thumbnails, so the reference returned is valid
// for whatever number the caller passes, such as one read from settings.
const TListViewInfo& ListViewInfo(int tag) { return kViews[tag >= 0 && tag < kListViewCount ? tag : lvtLargeThumbnails]; }

// ---- the item model ------------------------------------------------------------------------------

class TExplorerItemModel : public QAbstractTableModel {
 public:
  TExplorerItemModel(TExplorerItemList& items, QObject* parent) : QAbstractTableModel(parent), fItems(items) {
    // The list of items asks back for type names through this hook, which runs on the model's MIME
    // database; it captures the model, so it must not be called once the model is gone.
    fItems.TypeNamer = [this](const std::string& path) { return MimeOf(path).comment().toStdString(); };
  }

  // The table is flat: a valid parent is an item, and items have no children. Without this check
  // the tree view would see the whole list again below each row.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(fItems.Count()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return Q(TranslateText(kColumnTitles[section]));
    if (role == Qt::TextAlignmentRole && section == colSize) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }

  QVariant data(const QModelIndex& index, int role) const override {
    // Guards against an index left over from a longer list; ItemAt makes no such check and needs a
    // row below Count().
    if (!index.isValid() || size_t(index.row()) >= fItems.Count()) return {};
    TMyExplorerItem& item = *fItems[size_t(index.row())];
    switch (role) {
      case Qt::DisplayRole: return Text(item, index.column());
      case Qt::DecorationRole: return index.column() == colName ? QVariant(IconOf(item)) : QVariant();
      case Qt::ToolTipRole: return ToolTip(item);
      case Qt::TextAlignmentRole:
        return index.column() == colSize ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
      default: return {};
    }
  }

  const TItemPtr& ItemAt(int row) const { return fItems[size_t(row)]; }

  QIcon IconOf(const TMyExplorerItem& item) const {
    const QMimeType mime = MimeOf(item.Path);
    // Icons are kept per MIME type, because painting asks for them constantly and a theme lookup
    // is slow. On a miss the type's own theme icon is tried, then its generic one, then the
    // style's folder or file icon.
    auto found = fIcons.find(mime.name());
    if (found != fIcons.end()) return *found;
    const QIcon fallback = QApplication::style()->standardIcon(item.IsFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    const QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
    return *fIcons.insert(mime.name(), icon);
  }

  // Rows, columns and persistent indexes after the items were re-ordered.
  template <class TChange>
  void Reorder(const TChange& change) {
    // Selection and current item are persistent indexes, which name rows and not items. So the
    // items behind them are noted by address, the change runs, and each index is pointed at its
    // item's new row: an index on row 2 whose item moves to the front becomes row 0, same column.
    // The change may re-order the items but must not destroy them, since the addresses are plain
    // pointers.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<const TMyExplorerItem*> held;
    for (const QModelIndex& index : before) held.push_back(fItems[size_t(index.row())].get());
    change();
    QModelIndexList after;
    for (size_t i = 0; i < held.size(); ++i) {
      int row = 0;
      while (size_t(row) < fItems.Count() && fItems[size_t(row)].get() != held[i]) ++row;
      // An item that was not found leaves row at Count(), for which index() gives an invalid
      // index, and the persistent index is dropped.
      after.push_back(index(row, before[int(i)].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
  }

  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endResetModel;

 private:
  QMimeType MimeOf(const std::string& path) const {
    // Matching by extension does not open the file, so painting a row or sorting by type causes no
    // read of its contents.
    return fMimes.mimeTypeForFile(Q(path), QMimeDatabase::MatchExtension);
  }

  QVariant Text(TMyExplorerItem& item, int column) const {
    switch (column) {
      case colName: return Q(item.Name);
      case colSize: return item.IsFolder ? QString() : Q(foundation::FormatByteSize(item.Size));
      case colType: return Q(fItems.TypeNameOf(item));
      case colDate: return DateText(item.Modified);
      default: return {};
    }
  }

  QString ToolTip(TMyExplorerItem& item) const {
    QString tip = Q(item.Name);
    tip += "\n" + Q(TranslateText("Type")) + ": " + Q(fItems.TypeNameOf(item));
    if (!item.IsFolder) tip += "\n" + Q(TranslateText("Size")) + ": " + Q(foundation::FormatByteSize(item.Size));
    tip += "\n" + Q(TranslateText("Date modified")) + ": " + DateText(item.Modified);
    return tip;
  }

  TExplorerItemList& fItems;
  QMimeDatabase fMimes;
  mutable QHash<QString, QIcon> fIcons;
};

// ---- painting ------------------------------------------------------------------------------------

class TExplorerItemDelegate : public QStyledItemDelegate {
 public:
  explicit TExplorerItemDelegate(TZefExplorerListview& list) : QStyledItemDelegate(&list), fList(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TListViewInfo& view = ListViewInfo(fList.View());
    const QSize cell = fList.CellSize(fList.View());
    // In the cell views an item is exactly one grid cell, whatever its name; the details views
    // keep the style's size, and the preview list raises just the height, to make room for the
    // picture.
    if (!view.Details) return cell;
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (view.Thumbnail) size.setHeight(cell.height());
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TListViewInfo& view = ListViewInfo(fList.View());
    const bool thumbCell = view.Thumbnail && index.column() == colName;
    // The details views leave their text columns to the standard painting; the name column of the
    // preview list and the cells of the icon views are drawn by PaintCell.
    if (!thumbCell && view.Details) {
      QStyledItemDelegate::paint(painter, option, index);
    } else {
      PaintCell(painter, option, index, view);
    }
    // A disabled list is washed out by laying the window colour, half transparent, over the
    // finished cell, which dims thumbnails as well as text.
    if (!(option.state & QStyle::State_Enabled)) {
      QColor blend = option.palette.color(QPalette::Window);
      blend.setAlpha(kInactiveBlend);
      painter->fillRect(option.rect, blend);
    }
  }

 private:
  static constexpr int kInactiveBlend = TZefExplorerListview::kInactiveBlend;

  void PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const TListViewInfo& view) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A selected item is highlighted over its whole cell (picture and caption), not only where
    // the style would place a text of its own.
    opt.showDecorationSelected = true;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    // The cast holds because both views are given the TExplorerItemModel itself; with a proxy
    // model in between it would read a wrong object.
    const auto* model = static_cast<const TExplorerItemModel*>(index.model());
    const TItemPtr& item = model->ItemAt(index.row());

    const QRect cell = option.rect;
    QRect image = view.Thumbnail ? fList.ThumbRect(cell)
                                 : QRect(cell.left(), cell.top() + kCellMargin, cell.width(), ScaleForDpi(kIconSide));
    if (view.Thumbnail && item->Thumb) {
      DrawThumb(*painter, item, image);
    } else {
      // The icon is limited by the smallest of the area's width, its height and 32 scaled pixels,
      // so it stays inside the cell and is centred there.
      const int side = std::min({image.width(), image.height(), ScaleForDpi(kIconSide)});
      model->IconOf(*item).paint(painter, QRect(image.center() - QPoint(side / 2, side / 2), QSize(side, side)));
      const bool cannot = item->ThumbSource.load() == tsCannotExtract;
      // Painting is what starts the thumbnail work, so items that are never scrolled into view
      // cost nothing. An item is passed over while a request for it is running, after extraction
      // was found impossible, and during an update, when EndUpdate's repaint brings it back here.
      if (view.Thumbnail && !item->ThumbExtracting && !cannot && !fList.Updating())
        fList.RequestThumb(item, false, image.size());
    }
    // The caption takes what the picture leaves: the space to its right in the details views, the
    // space below it in the others.
    QRect text = cell.adjusted(kCellMargin, 0, -kCellMargin, 0);
    if (view.Details)
      text.setLeft(image.right() + kCellMargin);
    else
      text.setTop(image.bottom() + 2);
    const QPalette::ColorRole role = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    painter->setPen(opt.palette.color(group, role));
    const QString name = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text.width());
    painter->drawText(text, (view.Details ? Qt::AlignVCenter | Qt::AlignLeft : Qt::AlignTop | Qt::AlignHCenter), name);
  }

  // The thumbnail fitted into the rectangle, centred, with its frame; a larger one is asked for
  // when it is smaller than the rectangle and than the picture.
  void DrawThumb(QPainter& painter, const TItemPtr& itemPtr, const QRect& rect) const {
    const TMyExplorerItem& item = *itemPtr;
    const TMyThumbInfo& thumb = *item.Thumb;
    // The image only wraps the pixel buffer and copies nothing, so it must not outlive the item's
    // Thumb. That holds here, as ThumbDone replaces Thumb on the same thread that paints.
    const QImage pixels(reinterpret_cast<const uchar*>(thumb.Pixels.data()), thumb.Width, thumb.Height,
                        thumb.Width * 4, QImage::Format_ARGB32);
    QSize drawn(thumb.Width, thumb.Height);
    // A file's thumbnail is shrunk to fit but not enlarged, while a folder's is scaled both ways.
    // A 200x100 picture in a 107x100 area is drawn 107x53; a 50x40 one keeps its size.
    if (item.IsFolder || drawn.width() > rect.width() || drawn.height() > rect.height())
      drawn.scale(rect.size(), Qt::KeepAspectRatio);
    const QRect target(rect.center() - QPoint(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, pixels);
    if (!item.IsFolder) {
      painter.setPen(QColor::fromRgb(TZefExplorerListview::kThumbFrameColor));
      painter.setBrush(Qt::NoBrush);
      // drawRect draws its right and bottom lines one pixel past the rectangle's last pixel, so
      // only left and top are moved out. For a picture on pixels 10 to 19 the frame falls on 9 and
      // 20 and covers none of it.
      painter.drawRect(target.adjusted(-1, -1, 0, 0));
    }
    painter.restore();
    // The small thumbnail stays on screen while the larger one is made. The size really drawn is
    // compared, not the stored one, and the same conditions as for a first request keep repaints
    // from queueing it again.
    if (WantsLargeThumb(item, {drawn.width(), drawn.height()}, {rect.width(), rect.height()}) && !item.ThumbExtracting &&
        item.ThumbSource.load() != tsCannotExtract && !fList.Updating())
      fList.RequestThumb(itemPtr, true, rect.size());
  }

  TZefExplorerListview& fList;
};

// ---- the views -----------------------------------------------------------------------------------

// A view of the list that shows the list's caption over its empty background.
template <class TView>
class TCaptionedView : public TView {
 public:
  explicit TCaptionedView(TZefExplorerListview& list) : TView(&list), fList(list) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The base view paints first and the caption goes on top; the other way round the view's
    // background would cover it. The painter opens on the viewport, because that is the surface a
    // scrolling view draws on.
    TView::paintEvent(event);
    const QString& caption = fList.EmptyCaption();
    if (caption.isEmpty() || !this->model() || this->model()->rowCount(this->rootIndex()) > 0) return;
    QPainter painter(this->viewport());
    painter.setFont(this->font());
    painter.setPen(this->palette().color(QPalette::Text));
    const int margin = ScaleForDpi(kCaptionMargin);
    painter.drawText(this->viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, caption);
  }

 private:
  static constexpr int kCaptionMargin = 12;
  TZefExplorerListview& fList;
};

// ---- the control ---------------------------------------------------------------------------------

TZefExplorerListview::TZefExplorerListview(QWidget* parent) : QWidget(parent) {
  fPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxRequestThreads));
  fModel = new TExplorerItemModel(fItems, this);
  fDelegate = new TExplorerItemDelegate(*this);

  fListView = new TCaptionedView<QListView>(*this);
  fListView->setObjectName("lvFilesCells");
  fListView->setViewMode(QListView::IconMode);
  fListView->setMovement(QListView::Static);
  fListView->setResizeMode(QListView::Adjust);
  fListView->setWrapping(true);
  // Lets the view measure one item instead of the whole list. It relies on sizeHint giving the
  // same cell for every item of a view; the uniform row heights of the tree rest on the same rule.
  fListView->setUniformItemSizes(true);
  fListView->setSpacing(0);
  fListView->setWordWrap(false);

  fTreeView = new TCaptionedView<QTreeView>(*this);
  fTreeView->setObjectName("lvFilesDetails");
  fTreeView->setRootIsDecorated(false);
  fTreeView->setItemsExpandable(false);
  fTreeView->setUniformRowHeights(true);
  fTreeView->setAllColumnsShowFocus(true);

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(fListView), static_cast<QAbstractItemView*>(fTreeView)}) {
    view->setModel(fModel);
    view->setItemDelegate(fDelegate);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // An item is a whole row of the model: a click on a cell selects every column of it.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
  }
  // One selection model for both views keeps the selection when the user changes the view. This
  // has to come after the loop, since setModel gives a view a new selection model of its own.
  fTreeView->setSelectionModel(fListView->selectionModel());
  for (int column = 0; column < kColumnCount; ++column)
    fTreeView->header()->resizeSection(column, ScaleForDpi(kColumnWidths[column]));

  fStack = new QStackedLayout(this);
  fStack->setContentsMargins(0, 0, 0, 0);
  fStack->addWidget(fListView);
  fStack->addWidget(fTreeView);
  // The filter sits on the view and on its viewport because drags arrive at the viewport while
  // keys go to the view that has the focus. eventFilter then serves both views in one place.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(fListView), static_cast<QAbstractItemView*>(fTreeView)}) {
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
  }
  // The drop description: a small label that follows the cursor over the list.
  fDropLabel = new QLabel(this);
  fDropLabel->setObjectName("lbDropDescription");
  fDropLabel->setTextFormat(Qt::PlainText);
  fDropLabel->setAutoFillBackground(true);
  fDropLabel->setBackgroundRole(QPalette::Highlight);
  fDropLabel->setForegroundRole(QPalette::HighlightedText);
  fDropLabel->setMargin(ScaleForDpi(4));
  fDropLabel->setFrameShape(QFrame::Box);
  // The label lies above the views near the cursor, so the mouse has to reach the view through it.
  fDropLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  fDropLabel->hide();
  ApplyView();
}

TZefExplorerListview::~TZefExplorerListview() {
  // Running requests hold a plain pointer to this control, so they must be finished before its
  // members go. Raising the stop flag first keeps the wait short; results already queued for the
  // control are discarded by Qt with it.
  StopThumbnails();
  fPool.waitForDone();
}

void TZefExplorerListview::StopThumbnails() {
  // Takes out the requests that have not started; the flag below is for those already running, and
  // RequestThumb starts nothing new once it is set.
  fPool.clear();
  // A decoder at work for a request is ended, not waited for.
  fStopping->store(true);
}

QAbstractItemModel* TZefExplorerListview::Model() const { return fModel; }

void TZefExplorerListview::SetEmptyCaption(const QString& caption) {
  fEmptyCaption = caption;
  CurrentView()->viewport()->update();
}

QSize TZefExplorerListview::CellSize(int tag) const {
  const TListViewInfo& view = ListViewInfo(tag);
  return {ScaleForDpi(view.CellWidth), ScaleForDpi(view.CellHeight)};
}

QRect TZefExplorerListview::ThumbRect(const QRect& cell) const {
  const TListViewInfo& view = ListViewInfo(fView);
  const QSize size = CellSize(fView);
  // The area is measured from the view's cell size and not from the rectangle passed in, because
  // the name column of the preview list is wider than its picture. Unscaled, 94x75 gives a 90x71
  // area, the rest of the column being left for the name.
  if (view.Details) return QRect(cell.left() + 2, cell.top() + 2, size.width() - 4, size.height() - 4);
  // One line of caption is kept free below the picture. With a font 16 pixels high, a large cell
  // of 115x133 leaves 107 by 133 - 8 - 18 = 107.
  const int textHeight = fontMetrics().height() + 2;
  return QRect(cell.left() + kCellMargin, cell.top() + kCellMargin, size.width() - 2 * kCellMargin,
               size.height() - 2 * kCellMargin - textHeight);
}

// ---- items ---------------------------------------------------------------------------------------

void TZefExplorerListview::Append(std::vector<TItemPtr> items) {
  // An empty batch must not reach beginInsertRows, whose last row would then lie before its first.
  // Adding 3 items to 5 announces rows 5 to 7.
  if (!items.empty()) {
    const int first = int(fItems.Count());
    fModel->beginInsertRows({}, first, first + int(items.size()) - 1);
    fItems.Append(std::move(items));
    fModel->endInsertRows();
  }
  // Called for an empty batch too, so the caller learns that the add is over. Inside an update the
  // call is left to EndUpdate, and several adds are reported once.
  if (OnEndUpdate && fUpdateCount == 0) OnEndUpdate();
}

void TZefExplorerListview::AddCustomPIDL(const std::string& path, bool recursive) {
  Append(fItems.CollectCustomPIDL(path, recursive));
}

void TZefExplorerListview::AddCustomShellIDList(const std::vector<std::string>& paths, bool recursive) {
  // The cursor and the update count come back also when the add raises.
  struct TScope {
    TZefExplorerListview& List;
    explicit TScope(TZefExplorerListview& list) : List(list) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      List.BeginUpdate();
    }
    ~TScope() {
      // The cursor is restored before EndUpdate, as that may run the OnEndUpdate handler, which
      // should not work under the wait cursor.
      QApplication::restoreOverrideCursor();
      try {
        List.EndUpdate();
      } catch (...) {  // a handler's error must not end the program while another unwinds
      }
    }
  } scope(*this);
  Append(fItems.CollectCustomShellIDList(paths, recursive));
}

std::vector<std::string> TZefExplorerListview::FileNames() const {
  std::vector<std::string> names;
  names.reserve(fItems.Count());
  for (const TItemPtr& item : fItems.Items()) names.push_back(item->Path);
  return names;
}

bool TZefExplorerListview::Contains(const std::string& path) const {
  // Compares the path text exactly, so two spellings of the same file count as different; the
  // search walks the whole list.
  return std::any_of(fItems.Items().begin(), fItems.Items().end(), [&](const TItemPtr& i) { return i->Path == path; });
}

void TZefExplorerListview::Clear() {
  // A request still at work keeps its item alive through its own pointer; when it finishes,
  // ThumbDone finds no row for it and touches no view.
  fModel->beginResetModel();
  fItems.Clear();
  fModel->endResetModel();
}

void TZefExplorerListview::SelectedFilesDelete(Qt::KeyboardModifiers) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<int> rows = SelectedRows();
  // Goes from the last row to the first, so a removal does not shift the rows still to come: with
  // rows 1 and 3 selected, 3 goes first and 1 still names the right item. A file that could not be
  // moved to the trash keeps its row.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (!platform::MoveToTrash(fItems[size_t(*row)]->Path)) continue;
    fModel->beginRemoveRows({}, *row, *row);
    fItems.Remove(size_t(*row));
    fModel->endRemoveRows();
  }
  QApplication::restoreOverrideCursor();
}

void TZefExplorerListview::RemoveSelectedItems() {
  // Only the list entries go; the files on disk are not touched. The rows are taken from the end
  // for the same reason as in SelectedFilesDelete.
  const std::vector<int> rows = SelectedRows();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    fModel->beginRemoveRows({}, *row, *row);
    fItems.Remove(size_t(*row));
    fModel->endRemoveRows();
  }
}

void TZefExplorerListview::SetSortType(TMySortType type) {
  // Sorting goes through Reorder so that the selection stays on the same items and not on the same
  // row numbers.
  fModel->Reorder([&] { fItems.SetSortType(type); });
}

void TZefExplorerListview::SetSortDirection(TEasySortDirection direction) {
  fModel->Reorder([&] { fItems.SetSortDirection(direction); });
}

void TZefExplorerListview::Rebuild() {
  // The reset makes the views read everything anew and clears the selection. It runs inside an
  // update, so a rebuild nested in a larger one reports nothing until the outer update ends.
  BeginUpdate();
  fModel->beginResetModel();
  fModel->endResetModel();
  EndUpdate();
}

void TZefExplorerListview::EndUpdate() {
  // Updates nest, and just the outermost end acts; an end without a begin is ignored instead of
  // driving the count below zero. The repaint matters because cells painted during the update
  // asked for no thumbnails.
  if (fUpdateCount > 0 && --fUpdateCount == 0) {
    CurrentView()->viewport()->update();
    if (OnEndUpdate) OnEndUpdate();
  }
}

// ---- drags and keys ------------------------------------------------------------------------------

std::vector<std::string> TZefExplorerListview::DraggedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

QString TZefExplorerListview::DropDescriptionShown() const {
  // isHidden tells the label's own state, so the answer is right even while the window around it
  // is not on screen, where isVisible would say no.
  return fDropLabel->isHidden() ? QString() : fDropLabel->text();
}

void TZefExplorerListview::ShowDropDescription(const QString& text, QPoint at) {
  if (text.isEmpty()) return fDropLabel->hide();
  fDropLabel->setText(text);
  fDropLabel->adjustSize();
  const QPoint offset(ScaleForDpi(16), ScaleForDpi(20));
  // The label stays inside the control: with a control 300 wide, a label 100 wide and the cursor
  // at 250, the unscaled 266 becomes 200. The inner max keeps the upper bound from going negative
  // when the label is larger than the control, as clamp needs ordered bounds.
  const QPoint place(std::clamp(at.x() + offset.x(), 0, std::max(0, width() - fDropLabel->width())),
                     std::clamp(at.y() + offset.y(), 0, std::max(0, height() - fDropLabel->height())));
  fDropLabel->move(place);
  fDropLabel->show();
  fDropLabel->raise();
}

bool TZefExplorerListview::eventFilter(QObject* watched, QEvent* event) {
  // Positions arrive in the coordinates of the watched widget, a view or its viewport, while the
  // label is placed in those of the control.
  const auto here = [&](QPointF local) {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget ? widget->mapTo(this, local.toPoint()) : local.toPoint();
  };
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // A drag-enter event is a kind of drag-move event in Qt, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      const QString text = OnDragDescription ? OnDragDescription(DraggedPaths(drag->mimeData())) : QString();
      ShowDropDescription(text, here(drag->position()));
      // The description decides: an empty text, or no handler, refuses the drag and hides the
      // label. Returning true afterwards keeps the view's own drag handling from overruling the
      // answer.
      if (text.isEmpty()) {
        drag->ignore();
      } else {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::DragLeave:
      fDropLabel->hide();
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // A visible label means that the last drag move was accepted, so this has to be read before
      // the label is hidden.
      const bool accepted = !fDropLabel->isHidden();
      fDropLabel->hide();
      const std::vector<std::string> paths = DraggedPaths(drop->mimeData());
      if (!accepted || paths.empty() || !OnDropPaths) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      OnDropPaths(paths);
      return true;
    }
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && OnDeleteKey) {
        OnDeleteKey();
        return true;  // not passed on
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- views ---------------------------------------------------------------------------------------

void TZefExplorerListview::SetView(int tag) {
  // Applies the same fallback as ListViewInfo, so fView itself holds a valid tag and can be
  // compared with the lvt values directly.
  fView = tag >= 0 && tag < kListViewCount ? tag : lvtLargeThumbnails;
  ApplyView();
}

QAbstractItemView* TZefExplorerListview::CurrentView() const {
  if (ListViewInfo(fView).Details) return fTreeView;
  return fListView;
}

QItemSelectionModel* TZefExplorerListview::SelectionModel() const { return fListView->selectionModel(); }

std::vector<int> TZefExplorerListview::SelectedRows() const {
  std::vector<int> rows;
  // selectedRows reports rows whose columns are all selected, which the SelectRows behaviour of
  // the views ensures. The ascending order is what the removing methods rely on when they walk the
  // result backwards.
  for (const QModelIndex& index : SelectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TZefExplorerListview::ApplyView() {
  const TListViewInfo& view = ListViewInfo(fView);
  const QSize cell = CellSize(fView);
  if (view.Details) {
    for (int column = 1; column < kColumnCount; ++column) fTreeView->setColumnHidden(column, false);
    const int iconSide = view.Thumbnail ? cell.height() - 4 : fontMetrics().height();
    fTreeView->setIconSize(QSize(iconSide, iconSide));
    // Unscaled, the preview list gets 94 + 156 = 250 for its name column, the same width as the
    // plain list.
    fTreeView->header()->resizeSection(colName, view.Thumbnail ? cell.width() + ScaleForDpi(kPreviewNameWidth)
                                                               : ScaleForDpi(kViews[lvtList].CellWidth));
    // The layout is done anew because the row height changes between the plain and the preview
    // list, though both use the same tree view.
    fTreeView->doItemsLayout();
  } else {
    fListView->setGridSize(cell);
    fListView->setIconSize(QSize(ScaleForDpi(kIconSide), ScaleForDpi(kIconSide)));
    fListView->doItemsLayout();
  }
  QAbstractItemView* current = CurrentView();
  if (fStack->currentWidget() != current) {
    // Has to be asked before the switch, since the old page loses the focus when it is hidden. The
    // focus then moves on to the new view, and the proxy sends later focus for the control there
    // too.
    const bool focused = fStack->currentWidget() && fStack->currentWidget()->hasFocus();
    fStack->setCurrentWidget(current);
    setFocusProxy(current);
    if (focused) current->setFocus();
  }
  current->viewport()->update();
}

// ---- thumbnails ----------------------------------------------------------------------------------

void TZefExplorerListview::RequestThumb(const TItemPtr& item, bool large, QSize wanted) {
  // The flag allows one request per item at a time; it is set here and cleared in ThumbDone, both
  // on the control's thread.
  if (item->ThumbExtracting || fStopping->load()) return;
  item->ThumbExtracting = true;
  auto request = std::make_shared<TMyThumbnailThreadRequest>();
  request->Item = item;
  request->X = std::max(1, wanted.width());
  request->Y = std::max(1, wanted.height());
  // Palette, cache folder, decoder and permission are read here and stored in the request, so the
  // worker does not have to ask the widget for them. Without a SystemDecodersAllowed handler the
  // system's decoders stay off.
  request->Background = palette().color(QPalette::Base).rgba();
  request->Large = large;
  request->CacheHome = ThumbnailCacheHome();
  request->Decoder = fDecoder;
  request->SystemDecoders = SystemDecodersAllowed && SystemDecodersAllowed();
  // The job shares ownership of the request and of the stop flag, so both outlive the queue. The
  // path is copied for the crash record, which names the file in work should a decoder bring the
  // program down.
  fPool.start(QRunnable::create([this, request, path = item->Path, stopping = fStopping] {
                platform::KeepThreadCrashStack();
                const platform::TCrashFileInWork inWork(path);
                const platform::TIsolatedCancelScope stop([stopping] { return stopping->load(); });
                // Our own readers at work on a large picture stop too: the list never waits for them.
                const raster::TPxReadCancelScope stopReading(stopping.get());
                request->HandleRequest();
                // The result goes back through the event loop, because items and views may be
                // changed only on the control's thread. HandleRequest's return value is not
                // needed: a failure shows as an empty Result.
                QMetaObject::invokeMethod(this, [this, request] { ThumbDone(*request); }, Qt::QueuedConnection);
              }),
              TMyThumbnailThreadRequest::kPriority);
}

int TZefExplorerListview::RowOf(const TMyExplorerItem* item) const {
  const auto& items = fItems.Items();
  const auto found = std::find_if(items.begin(), items.end(), [&](const TItemPtr& p) { return p.get() == item; });
  // The answer is -1 when the item was removed while its request ran, which ThumbDone has to
  // expect.
  return found == items.end() ? -1 : int(found - items.begin());
}

bool TZefExplorerListview::InVisiblePart(int row) const {
  QAbstractItemView* view = CurrentView();
  const QRect rect = view->visualRect(fModel->index(row, 0));
  return rect.isValid() && rect.intersects(view->viewport()->rect());
}

void TZefExplorerListview::ThumbDone(const TMyThumbnailThreadRequest& request) {
  const TItemPtr& item = request.Item;
  // Cleared first and for removed items too; otherwise RequestThumb would turn down the follow-up
  // request below.
  item->ThumbExtracting = false;
  const int row = RowOf(item.get());
  // A request without a result leaves the earlier thumbnail in place, so a failed larger one does
  // not take the small one away.
  if (request.Result) {
    item->Thumb = request.Result;
    item->LargeThumb = request.Large;
    item->LoadedThumbSource = item->ThumbSource.load();
    if (row >= 0) CurrentView()->update(fModel->index(row, 0));
  }
  // The quick pass found nothing, so a visible item is asked for again with the large request,
  // which may decode the file itself. Rows out of sight are left alone to keep the threads free
  // for what the user sees.
  if (row >= 0 && !item->Thumb && item->ThumbSource.load() == tsFastExtract && InVisiblePart(row)) {
    const QSize icon = ThumbRect(CurrentView()->visualRect(fModel->index(row, 0))).size();
    // Asks for at least the scaled maximum thumbnail size, even from a smaller cell, so the result
    // can also serve the views with larger pictures.
    RequestThumb(item, true, icon.expandedTo(QSize(ScaleForDpi(kMaxThumbWidth), ScaleForDpi(kMaxThumbHeight))));
  }
  if (OnThumbnailDone) OnThumbnailDone(item, request.Result != nullptr);
}

}  // namespace app
