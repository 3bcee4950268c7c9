// The file list control of the main window: the images a run will process, shown as icons,
// thumbnails or a detailed list, with thumbnails made on request threads.
#pragma once

#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/ExplorerItems.h"
#include "app/files/ThumbnailRequest.h"

class QAbstractItemModel;
class QAbstractItemView;
class QItemSelectionModel;
class QLabel;
class QMimeData;
class QListView;
class QModelIndex;
class QStackedLayout;
class QTreeView;

namespace app {

class TExplorerItemModel;
class TExplorerItemDelegate;

// The views the main window offers, by the tag it persists as the setting View.
enum TListViewTag { lvtIcons = 0, lvtSmallThumbnails = 1, lvtLargeThumbnails = 2, lvtList = 3, lvtListPreview = 4 };
constexpr int kListViewCount = 5;

// How a view shows an item and its cell size at 96 dpi (0 x 0: the view's own).
struct TListViewInfo {
  const char* Caption;
  bool Details;    // the detailed list (columns) rather than cells
  bool Thumbnail;  // items show their thumbnails
  int CellWidth, CellHeight;
};
const TListViewInfo& ListViewInfo(int tag);

class TZefExplorerListview : public QWidget {
 public:
  static constexpr QRgb kThumbFrameColor = 0xFFCCCCCC;
  static constexpr int kInactiveBlend = 198;
  // The thumbs manager's largest thumbnail at 96 dpi.
  static constexpr int kMaxThumbWidth = 111, kMaxThumbHeight = 103;

  explicit TZefExplorerListview(QWidget* parent = nullptr);
  ~TZefExplorerListview() override;

  // ---- items
  TExplorerItemList& Items() { return fItems; }
  const TExplorerItemList& Items() const { return fItems; }
  TMySortManager& Sort() { return fItems.Sort(); }
  TMetaDataManager& MetaDataManager() { return fMetaDataManager; }
  bool BackgroundDrop = false;
  // One flag for every list of the process; the list itself does not read it.
  static inline bool UseZefLoaders = false;

  void AddCustomPIDL(const std::string& path, bool recursive);
  void AddCustomShellIDList(const std::vector<std::string>& paths, bool recursive);
  int GetFileCount() const { return fItems.GetFileCount(); }
  int GetFolderCount() const { return fItems.GetFolderCount(); }
  // The full paths in list order.
  std::vector<std::string> FileNames() const;
  bool Contains(const std::string& path) const;
  void Clear();
  // Moves the selected items' files to the Trash and takes them out of the list (the shift
  // state of the keyboard changes nothing).
  void SelectedFilesDelete(Qt::KeyboardModifiers shiftKeyState = {});
  // Takes the selected items out of the list; their files stay.
  void RemoveSelectedItems();
  void SetSortType(TMySortType type);
  void SetSortDirection(TEasySortDirection direction);
  void Rebuild();
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();
  // Called after each add (the end of an enumeration) and each EndUpdate that ends the last.
  std::function<void()> OnEndUpdate;

  // ---- views
  void SetView(int tag);
  int View() const { return fView; }
  QAbstractItemView* CurrentView() const;
  QListView* CellView() const { return fListView; }
  QTreeView* DetailsView() const { return fTreeView; }
  QItemSelectionModel* SelectionModel() const;
  QAbstractItemModel* Model() const;
  // The rows of the selected items, ascending.
  std::vector<int> SelectedRows() const;
  // A view's cell, scaled for the screen.
  QSize CellSize(int tag) const;
  // The text shown over the empty list, in the views' font and text colour.
  void SetEmptyCaption(const QString& caption);
  const QString& EmptyCaption() const { return fEmptyCaption; }

  // ---- thumbnails
  // Our own route for thumbnails the cache does not hold (default: DecodeThumbnail).
  void SetThumbDecoder(TThumbDecoder decoder) { fDecoder = std::move(decoder); }
  // Asked on the main thread for each request: whether the system's decoders may serve it.
  std::function<bool()> SystemDecodersAllowed;
  // After a result reached the item on the main thread: whether it brought a thumbnail.
  std::function<void(const TItemPtr& item, bool gotThumb)> OnThumbnailDone;
  QThreadPool& RequestThreads() { return fPool; }
  // The part of a cell (or of a preview row's first column) that shows the thumbnail.
  QRect ThumbRect(const QRect& cell) const;
  // Queues a request for the item unless one is pending or the thumbnails were stopped.
  void RequestThumb(const TItemPtr& item, bool large, QSize wanted);
  // Ends the thumbnail work for good, as the program ends: the queued requests are dropped,
  // those at work stop (a decoder in a child ends at once) and no request starts any more.
  void StopThumbnails();
  bool Updating() const { return fUpdateCount > 0; }

  // ---- drags from other programs (file URLs) and keys
  // The text shown over the list while a drag with these paths is over it; empty refuses it.
  std::function<QString(const std::vector<std::string>& paths)> OnDragDescription;
  std::function<void(const std::vector<std::string>& paths)> OnDropPaths;
  std::function<void()> OnDeleteKey;
  // The drop description on show; empty when none.
  QString DropDescriptionShown() const;
  // The local files a drag carries, in its order.
  static std::vector<std::string> DraggedPaths(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowDropDescription(const QString& text, QPoint at);
  void ThumbDone(const TMyThumbnailThreadRequest& request);
  int RowOf(const TMyExplorerItem* item) const;
  bool InVisiblePart(int row) const;
  void Append(std::vector<TItemPtr> items);
  void ApplyView();

  TExplorerItemList fItems;
  TMetaDataManager fMetaDataManager;
  TExplorerItemModel* fModel = nullptr;
  TExplorerItemDelegate* fDelegate = nullptr;
  QStackedLayout* fStack = nullptr;
  QListView* fListView = nullptr;
  QTreeView* fTreeView = nullptr;
  int fView = lvtLargeThumbnails;
  int fUpdateCount = 0;
  TThumbDecoder fDecoder = DecodeThumbnail;
  QThreadPool fPool;
  // Set when the thumbnails stop: the requests' decoders at work in children end at once.
  std::shared_ptr<std::atomic<bool>> fStopping = std::make_shared<std::atomic<bool>>(false);
  QLabel* fDropLabel = nullptr;
  QString fEmptyCaption;
};

}  // namespace app
