// The file list's items and their order, without windows: the item record with its
// thumbnail state, the sort manager, the adding of files and folders, and the thumbnail rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/metadata/ZefMetaData.h"

namespace app {

enum class TMyThumbSource : uint8_t { tsNone, tsThumbsDb, tsFastExtract, tsExtract, tsCannotExtract, tsZef };
using enum TMyThumbSource;
enum class TMyMetaDataState : uint8_t { msNotLoaded, msLoading, msLoaded };
using enum TMyMetaDataState;
enum class TMySortType : uint8_t { stCustom, stName, stType, stDate, stRating, stSize, stResolution };
using enum TMySortType;
enum class TEasySortDirection : uint8_t { esdAscending, esdDescending };
using enum TEasySortDirection;

// A thumbnail: 32-bit pixels (0xAARRGGBB, rows top down), the file it shows and the image
// size it stands for (1024 x 1024: at least as large as asked).
struct TMyThumbInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
  std::string FileName;
  int64_t FileTime = 0;  // the file's last-write time, seconds since 1970
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

struct TMyExplorerItem {
  std::string Path;      // absolute
  std::string Name;      // the last part of the path
  bool IsFolder = false;
  int64_t Size = 0;
  int64_t Modified = 0;  // seconds since 1970
  int64_t Index = 0;     // insertion order
  std::string TypeName;  // filled on first need by the list's type namer

  // Written by a request thread, read by the main thread.
  std::atomic<TMyThumbSource> ThumbSource{tsNone};
  // Main thread only from here on.
  TMyThumbSource LoadedThumbSource = tsNone;
  bool ThumbExtracting = false;
  bool LargeThumb = false;  // the thumbnail came from a large request
  int32_t Duplicates = 0;
  TMyMetaDataState MetaDataState = msNotLoaded;
  std::shared_ptr<const TMyThumbInfo> Thumb;

  imageio::TZefMetaData& MetaData();  // made on first need
  bool HasMetaData() const { return FMetaData != nullptr; }

 private:
  std::unique_ptr<imageio::TZefMetaData> FMetaData;
};
using TItemPtr = std::shared_ptr<TMyExplorerItem>;

// An item for an existing path with its size and date; none when it cannot be read.
TItemPtr MakeExplorerItem(const std::string& path);

class TMySortManager {
 public:
  TMySortType SortType = stName;
  TEasySortDirection SortDirection = esdAscending;
};

// The metadata switches of the list; this program leaves them all off.
struct TMetaDataManager {
  bool Enabled = false;
  bool AutoLoad = false;
  bool AutoSave = false;
  bool LoadAllAtOnce = false;
  std::string StorageFilename = "Metadata.meta";
  std::string StorageRepositoryFolder;
};

// The list's items in display order.
class TExplorerItemList {
 public:
  // The enumeration filter: whether a file may enter the list (allowChild preset to true).
  std::function<void(const std::string& path, bool& allowChild)> OnEnumFolder;
  // A comparison of the window's own; it clears doDefault to make its result final.
  std::function<void(const TMyExplorerItem& a, const TMyExplorerItem& b, bool& doDefault, int& result)> OnItemCompare;
  // The type name of a file (the shell's "Type" column).
  std::function<std::string(const std::string& path)> TypeNamer;
  bool ShowHidden = true;

  // The items one path adds: a file (a ZIP file included) when the filter allows it, a
  // folder's files (its subfolders' too with recursive), each file once. Nothing is added yet.
  std::vector<TItemPtr> CollectCustomPIDL(const std::string& path, bool recursive);
  std::vector<TItemPtr> CollectCustomShellIDList(const std::vector<std::string>& paths, bool recursive);
  // Appends items in their order (insertion order continues).
  void Append(std::vector<TItemPtr> items);
  void AddCustomPIDL(const std::string& path, bool recursive) { Append(CollectCustomPIDL(path, recursive)); }
  void AddCustomShellIDList(const std::vector<std::string>& paths, bool recursive) {
    Append(CollectCustomShellIDList(paths, recursive));
  }
  void Clear() { fItems.clear(); }
  void Remove(size_t index) { fItems.erase(fItems.begin() + std::ptrdiff_t(index)); }

  size_t Count() const { return fItems.size(); }
  const TItemPtr& operator[](size_t i) const { return fItems[i]; }
  const std::vector<TItemPtr>& Items() const { return fItems; }
  int GetFileCount() const;
  int GetFolderCount() const;

  TMySortManager& Sort() { return fSort; }
  // The sort key and direction; each re-sorts every item at once.
  void SetSortType(TMySortType type);
  void SetSortDirection(TEasySortDirection direction);
  // Orders the items by the sort manager (stable).
  void SortItems();
  // Negative when a comes before b.
  int CompareItems(TMyExplorerItem& a, TMyExplorerItem& b);
  const std::string& TypeNameOf(TMyExplorerItem& item);

 private:
  bool Allowed(const std::string& path);

  std::vector<TItemPtr> fItems;
  TMySortManager fSort;
  int64_t fNextIndex = 0;
};

// ---- thumbnail rules ------------------------------------------------------------------------

// What a request asks for: nothing, only a thumbnail that is cached, or one made if need be.
enum class TThumbRoute : uint8_t { trNone, trFast, trFull };
using enum TThumbRoute;

// The route of a request for an item whose last request was served by source; large requests
// always take the full route. The source the item moves to comes with it.
TThumbRoute ThumbRouteFor(bool isFolder, TMyThumbSource source, bool large, TMyThumbSource& next);
// The source after the request: a full route that found nothing cannot extract.
TMyThumbSource ThumbSourceAfter(TThumbRoute route, TMyThumbSource next, bool gotThumb);

struct TThumbSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TThumbSize&) const = default;
};
// A bitmap wider than x or higher than y is scaled so that its shorter side becomes x.
TThumbSize ScaledThumbSize(TThumbSize bitmap, int32_t x, int32_t y);
// The image size a thumbnail stands for: its width both ways when it is smaller than x both
// ways, else 1024 x 1024.
TThumbSize RecordedImageSize(TThumbSize bitmap, int32_t x);
// A landscape thumbnail of a ".jpg" or ".jpeg" file is turned by its Exif orientation.
bool NeedsExifTurn(const std::string& fileName, TThumbSize thumb);
// The quarter turns clockwise (0..3) that an Exif orientation asks for: 3 two, 6 one, 8 three.
int ExifQuarterTurns(int32_t orientation);
// Whether a painted item asks for a larger thumbnail.
bool WantsLargeThumb(const TMyExplorerItem& item, TThumbSize drawn, TThumbSize cell);

// ---- the freedesktop thumbnail cache --------------------------------------------------------

// "file://" and the path with the bytes outside the URI path set as %XX.
std::string FileUri(const std::string& path);
// The cache file of a path: <cacheHome>/thumbnails/<normal|large>/<md5 of the URI>.png.
std::string ThumbnailCacheFile(const std::string& cacheHome, const std::string& path, bool large);
// The cache folder: $XDG_CACHE_HOME, else $HOME/.cache.
std::string ThumbnailCacheHome();
// The cache's size class: normal up to 128 pixels, large above.
bool UsesLargeCache(int32_t wanted);

}  // namespace app
