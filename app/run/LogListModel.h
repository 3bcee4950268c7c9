// The progress window's log list: every line of the application log as a row (time and
// text), sorted on either column, coloured by kind; fed line by line on the main thread.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <vector>

#include "foundation/log/LogRecord.h"

namespace app {

// The row background of a kind: hints, warnings and errors have their own; invalid otherwise.
QColor LogKindColor(foundation::TLog_Kind kind);
// The time column's text: the short date and the time with seconds.
QString LogTimeText(foundation::TLogClock::time_point when);

class TLogListModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void Add(const foundation::TLogRecord& record);
  void Clear();
  const foundation::TLogRecord& Record(int row) const { return fRecords[fOrder[size_t(row)]]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  bool Before(size_t a, size_t b) const;

  std::vector<foundation::TLogRecord> fRecords;  // in the order added
  std::vector<size_t> fOrder;                    // rows: indexes into fRecords
  int fSortColumn = 0;
  Qt::SortOrder fSortOrder = Qt::DescendingOrder;
};

}  // namespace app
