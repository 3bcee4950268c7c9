// Rows keep the sort order as lines come in: a new line is put where the order wants it.
#include "app/run/LogListModel.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <chrono>

#include "foundation/localiser/Localiser.h"

namespace app {

namespace {
// Display and sorting both use this text, so the description column is ordered by what is seen,
// including lines that fall back to the unlocalised text.
QString LineText(const foundation::TLogRecord& record) {
  return QString::fromStdString(record.localised.empty() ? record.Unlocalised : record.localised);
}
}  // namespace

QColor LogKindColor(foundation::TLog_Kind kind) {
  switch (kind) {
    case foundation::LK_HINT: return QColor(204, 233, 255);
    case foundation::LK_WARNING: return QColor(255, 216, 0);
    case foundation::LK_ERROR: return QColor(255, 106, 0);
    default: return {};
  }
}

QString LogTimeText(foundation::TLogClock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  return QLocale().toString(local.date(), QLocale::ShortFormat) + " " + local.time().toString("HH:mm:ss");
}

// Equal texts or equal ticks are decided by Id, which follows the direction too: of two lines with
// ticks 5 and Ids 1 and 2, ascending puts 1 first, descending 2. Any column other than 1 sorts by
// Ticks, not by the time shown.
bool TLogListModel::Before(size_t a, size_t b) const {
  const foundation::TLogRecord& x = fRecords[a];
  const foundation::TLogRecord& y = fRecords[b];
  const bool ascending = fSortOrder == Qt::AscendingOrder;
  if (fSortColumn == 1) {
    const int compare = LineText(x).compare(LineText(y), Qt::CaseSensitive);
    if (compare != 0) return ascending ? compare < 0 : compare > 0;
  } else if (x.Ticks != y.Ticks) {
    return ascending ? x.Ticks < y.Ticks : x.Ticks > y.Ticks;
  }
  return ascending ? x.Id < y.Id : x.Id > y.Id;
}

void TLogListModel::Add(const foundation::TLogRecord& record) {
  // Stored before the search, because Before looks the new line up in fRecords by its index.
  fRecords.push_back(record);
  const size_t index = fRecords.size() - 1;
  // The binary search relies on fOrder already being sorted by Before. Under the initial
  // descending time order, a line with the highest ticks so far lands on row 0.
  const auto place = std::upper_bound(fOrder.begin(), fOrder.end(), index,
                                      [this](size_t a, size_t b) { return Before(a, b); });
  const int row = int(place - fOrder.begin());
  // Qt wants the row announced before the data changes, so the place is worked out first and
  // fOrder altered only between begin and end.
  beginInsertRows({}, row, row);
  fOrder.insert(place, index);
  endInsertRows();
}

// The sort column and direction survive, so lines added afterwards are placed as before.
void TLogListModel::Clear() {
  beginResetModel();
  fRecords.clear();
  fOrder.clear();
  endResetModel();
}

// A valid parent means a cell, and cells of a flat table have no children.
int TLogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(fOrder.size()); }

int TLogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TLogListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const foundation::TLogRecord& record = Record(index.row());
  if (role == Qt::DisplayRole) {
    return index.column() == 1 ? LineText(record) : LogTimeText(record.When);
  }
  if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
    const QColor background = LogKindColor(record.Kind);
    if (!background.isValid()) return {};
    // Black text goes only with a coloured row; the other rows return nothing for both roles and
    // keep the view's own colours.
    return role == Qt::BackgroundRole ? background : QColor(Qt::black);
  }
  return {};
}

QVariant TLogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromStdString(foundation::TranslateText(section == 0 ? foundation::TT("Time") : foundation::TT("Description")));
}

void TLogListModel::sort(int column, Qt::SortOrder order) {
  emit layoutAboutToBeChanged();
  // Set before sorting because Before reads both, and kept for the lines Add places later. Only
  // fOrder is rearranged; the records stay put, so its indexes remain valid.
  fSortColumn = column;
  fSortOrder = order;
  std::stable_sort(fOrder.begin(), fOrder.end(), [this](size_t a, size_t b) { return Before(a, b); });
  emit layoutChanged();
}

}  // namespace app
