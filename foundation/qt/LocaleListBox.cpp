// The language chooser: lines bound to the localiser's files, owner-drawn with flags.
#include "foundation/qt/LocaleListBox.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStyledItemDelegate>

namespace foundation {
namespace {

// Shows the localiser's files as list lines, with the file's address kept in the line's user data.
// Notifications from the localiser add, remove and select lines while fSyncing is set, so that the
// row change they cause is not taken for the user's choice. A real choice goes through
// UserChoseRow to the localiser, whose selection the list then takes over. The delegate draws a
// line from LayoutLine and FlagOf, which keeps a loaded picture until the file's flag generation
// changes.
constexpr int kRowShift = 2;  // the text and flag start this far inside the line
constexpr int kFlagAllocationLimitMB = 16;

// Draws a line: the flag stretched into its box, then the display text on one line.
class TLocaleLineDelegate : public QStyledItemDelegate {
 public:
  explicit TLocaleLineDelegate(TLocaleListBox* box) : QStyledItemDelegate(box), fBox(box) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), fBox->LineHeight());
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    if (fBox->OnDrawItem) {
      // The assigned function may leave another pen, font or clip on the shared painter; restoring
      // it keeps those from the lines drawn next.
      painter->save();
      fBox->OnDrawItem(*painter, index.row(), option.rect, selected);
      painter->restore();
      return;
    }
    painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    const QPixmap flag = fBox->FlagOf(fBox->FileOfRow(index.row()));
    TLocaleListBox::TLineLayout layout = fBox->LayoutLine(option.rect, !flag.isNull());
    if (!flag.isNull()) painter->drawPixmap(layout.Flag, flag);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const Qt::Alignment align = (fBox->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    painter->drawText(layout.Text, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                      index.data(Qt::DisplayRole).toString());
  }

 private:
  TLocaleListBox* fBox;
};

bool IsPictureExtension(const QString& suffix) {
  return suffix == "bmp" || suffix == "jpg" || suffix == "png" || suffix == "gif";
}

}  // namespace

TLocaleListBox::TLocaleListBox(QWidget* parent) : QListWidget(parent) {
  // At 96 pixels per inch this gives 33 pixels, at 120 it gives 41.
  fLineHeight = logicalDpiY() * 32 / 96 + 1;
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setItemDelegate(new TLocaleLineDelegate(this));
  connect(this, &QListWidget::currentRowChanged, this, [this](int) { UserChoseRow(); });
}

TLocaleListBox::~TLocaleListBox() {
  // Raised before leaving the localiser, so that IsDestroying already answers true while the list
  // is being unregistered.
  fDestroying = true;
  set_localiser(nullptr);
}

void TLocaleListBox::set_localiser(TLocaliser* localiser) {
  if (localiser == fLocaliser) return;
  if (fLocaliser) fLocaliser->UnregisterLanguageChoice(this);
  fLocaliser = localiser;
  if (fLocaliser) fLocaliser->RegisterLanguageChoice(this);
}

void TLocaleListBox::set_Sorted(bool sorted) {
  // The former value is put back afterwards instead of false, so that a call made inside another
  // guarded step does not end that guard early.
  const bool wasSyncing = std::exchange(fSyncing, true);
  setSortingEnabled(sorted);
  if (sorted) sortItems();
  fSyncing = wasSyncing;
}

void TLocaleListBox::set_flag_margin(int pixels) {
  // With a line of 33 pixels the margin stops at 10, which leaves the flag 13 pixels of height.
  fFlagMargin = std::clamp(pixels, 0, std::max(0, (fLineHeight - 12) / 2));
  viewport()->update();
}

TLocale_file* TLocaleListBox::FileOfRow(int row) const {
  const QListWidgetItem* line = item(row);
  return line ? reinterpret_cast<TLocale_file*>(line->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

int TLocaleListBox::RowOfFile(const TLocale_file* file) const {
  for (int row = 0; file && row < count(); ++row)
    if (FileOfRow(row) == file) return row;
  return -1;
}

void TLocaleListBox::AddLocale(TLocale_file* file) {
  if (!file || RowOfFile(file) >= 0) return;
  auto* line = new QListWidgetItem(QString::fromStdString(file->Display_string()));
  line->setData(Qt::UserRole, QVariant::fromValue(quintptr(file)));
  const bool wasSyncing = std::exchange(fSyncing, true);
  addItem(line);
  fSyncing = wasSyncing;
}

void TLocaleListBox::RemoveLocale(TLocale_file* file) {
  const int row = RowOfFile(file);
  // Dropped even when the file has no line: the map is keyed by address, and a later file at the
  // same address could otherwise be given this picture.
  fFlags.erase(file);
  if (row < 0) return;
  const bool wasSyncing = std::exchange(fSyncing, true);
  delete takeItem(row);
  fSyncing = wasSyncing;
}

void TLocaleListBox::SelectFile(const TLocale_file* file) {
  const bool wasSyncing = std::exchange(fSyncing, true);
  // A null or unlisted file gives row -1, which leaves no line current.
  setCurrentRow(RowOfFile(file));
  fSyncing = wasSyncing;
}

void TLocaleListBox::locale_notif(TLocaliser&, Tlocalenotification what, TLocale_file* file) {
  switch (what) {
    case lnAddLocale: AddLocale(file); break;
    case lnRemoveLocale: RemoveLocale(file); break;
    case lnLocaleChange: SelectFile(file); break;
  }
}

void TLocaleListBox::LocaliserFreed(TLocaliser&) {
  // Cleared here so that the destructor's set_localiser(nullptr) finds nothing to leave and does
  // not call the freed localiser.
  fLocaliser = nullptr;
  fFlags.clear();
  const bool wasSyncing = std::exchange(fSyncing, true);
  clear();  // the lines pointed to the localiser's files
  fSyncing = wasSyncing;
}

// The user picked a line: it becomes the localiser's language, unless the change is
// refused, and the list shows the localiser's selection again.
void TLocaleListBox::UserChoseRow() {
  if (fSyncing || fInClick || !fLocaliser) return;
  fInClick = true;
  const int row = currentRow();
  if (row >= 0 && row < fLocaliser->locale_files.Count()) fLocaliser->set_selected(FileOfRow(row));
  // Both the localiser and the current row are read again, since set_selected may have led to
  // notifications that changed them.
  if (fLocaliser && FileOfRow(currentRow()) != fLocaliser->selected()) SelectFile(fLocaliser->selected());
  fInClick = false;
}

TLocaleListBox::TLineLayout TLocaleListBox::LayoutLine(const QRect& line, bool hasFlag) const {
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  QRect rest = line.adjusted(rightToLeft ? 0 : kRowShift, 0, rightToLeft ? -kRowShift : 0, 0);
  TLineLayout layout;
  if (hasFlag) {
    const int height = rest.height() - 2 * fFlagMargin;
    // The flag is half as wide again as it is high. A line of 33 pixels starting at 0, read left
    // to right with the default margins, has a flag of 43 by 29 at x = 4, and its text starts at x
    // = 53.
    const int width = height + height / 2;
    layout.Flag = QRect(rest.left() + fFlagMargin, rest.top() + fFlagMargin, width, height);
    rest.setLeft(rest.left() + fFlagMargin + width);
  }
  layout.Text = rest.adjusted(fTextMargin, 0, -fTextMargin, 0);
  return layout;
}

QPixmap TLocaleListBox::FlagOf(const TLocale_file* file) {
  if (!file) return {};
  auto held = fFlags.find(file);
  if (held != fFlags.end() && held->second.Generation == file->flag_generation()) return held->second.Picture;
  const QString path = QString::fromStdString(file->FQflag_file());
  const QFileInfo info(path);
  if (!info.isFile() || !IsPictureExtension(info.suffix().toLower())) return {};
  QImageReader reader(path);
  reader.setAllocationLimit(kFlagAllocationLimitMB);
  const QPixmap picture = QPixmap::fromImage(reader.read());  // empty when it fails, and kept so
  fFlags[file] = {file->flag_generation(), picture};
  return picture;
}

}  // namespace foundation
