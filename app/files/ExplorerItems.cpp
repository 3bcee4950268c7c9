// The file list's items: adding through the folder walk, the sort order, the thumbnail
// rules and the names of the freedesktop thumbnail cache.
#include "app/files/ExplorerItems.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/files/FolderWalk.h"
#include "foundation/system/SystemUtils.h"
#include "platform/PercentEncoding.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kAtLeastAsAsked = 1024;
constexpr int32_t kNormalCacheSize = 128;

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares byte by byte, so digits are not read as numbers: "img10" comes before "img2" because
// "1" is less than "2". When one name is the start of the other, the shorter comes first.
int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(int64_t(a.size()) - int64_t(b.size()));
}

std::string LowerExtension(const std::string& fileName) {
  std::string ext = fs::path(fileName).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// Merely calling this creates the record, after which HasMetaData answers true; ask HasMetaData
// first when only looking.
imageio::TZefMetaData& TMyExplorerItem::MetaData() {
  if (!FMetaData) FMetaData = std::make_unique<imageio::TZefMetaData>();
  return *FMetaData;
}

TItemPtr MakeExplorerItem(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder becomes a folder item, and a dangling link
  // gives no item.
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  auto item = std::make_shared<TMyExplorerItem>();
  std::error_code ec;
  item->Path = fs::absolute(path, ec).lexically_normal().string();
  // A trailing slash would leave the name empty: "/a/b/" becomes "/a/b", named "b". The root "/"
  // keeps its slash.
  if (item->Path.size() > 1 && item->Path.back() == '/') item->Path.pop_back();
  item->Name = fs::path(item->Path).filename().string();
  item->IsFolder = S_ISDIR(st.st_mode);
  item->Size = item->IsFolder ? 0 : int64_t(st.st_size);
  item->Modified = int64_t(st.st_mtim.tv_sec);
  return item;
}

// ---- adding ------------------------------------------------------------------------------------

bool TExplorerItemList::Allowed(const std::string& path) {
  bool allow = true;
  if (OnEnumFolder) OnEnumFolder(path, allow);
  return allow;
}

// Items are only built here, and neither fItems nor the insertion counter changes until Append. A
// path that does not exist gives an empty result. The filter sees files, never the folder being
// walked, and is asked before the file is read.
std::vector<TItemPtr> TExplorerItemList::CollectCustomPIDL(const std::string& path, bool recursive) {
  std::vector<TItemPtr> items;
  const auto add = [&](const std::string& file) {
    if (!Allowed(file)) return;
    if (TItemPtr item = MakeExplorerItem(file)) items.push_back(std::move(item));
  };
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    if (fs::exists(path, ec)) add(path);
    return items;
  }
  WalkFolder(path, {.Recursive = recursive, .ShowHidden = ShowHidden}, add);
  return items;
}

// The results are joined in the order of the paths without comparing them, so a file reached
// through two of the paths gives two items.
std::vector<TItemPtr> TExplorerItemList::CollectCustomShellIDList(const std::vector<std::string>& paths,
                                                                  bool recursive) {
  std::vector<TItemPtr> items;
  for (const std::string& path : paths) {
    std::vector<TItemPtr> more = CollectCustomPIDL(path, recursive);
    items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return items;
}

// Items must not be null. They go to the end and the list is not sorted again, so a caller that
// wants the sort order calls SortItems afterwards. Clear leaves fNextIndex alone, so indexes keep
// growing over the life of the list.
void TExplorerItemList::Append(std::vector<TItemPtr> items) {
  for (TItemPtr& item : items) {
    item->Index = fNextIndex++;
    fItems.push_back(std::move(item));
  }
}

int TExplorerItemList::GetFileCount() const {
  return int(std::count_if(fItems.begin(), fItems.end(), [](const TItemPtr& i) { return !i->IsFolder; }));
}

int TExplorerItemList::GetFolderCount() const { return int(fItems.size()) - GetFileCount(); }

// ---- order -------------------------------------------------------------------------------------

void TExplorerItemList::SetSortType(TMySortType type) {
  fSort.SortType = type;
  SortItems();
}

void TExplorerItemList::SetSortDirection(TEasySortDirection direction) {
  fSort.SortDirection = direction;
  SortItems();
}

void TExplorerItemList::SortItems() {
  std::stable_sort(fItems.begin(), fItems.end(),
                   [this](const TItemPtr& a, const TItemPtr& b) { return CompareItems(*a, *b) < 0; });
}

const std::string& TExplorerItemList::TypeNameOf(TMyExplorerItem& item) {
  // The name is kept in the item, since a sort by type compares the same item many times. An empty
  // answer is not remembered and is asked for again.
  if (item.TypeName.empty() && TypeNamer) item.TypeName = TypeNamer(item.Path);
  return item.TypeName;
}

int TExplorerItemList::CompareItems(TMyExplorerItem& a, TMyExplorerItem& b) {
  if (OnItemCompare) {
    bool doDefault = true;
    int result = 0;
    OnItemCompare(a, b, doDefault, result);
    // A final result from the handler is used as it is; the sort direction does not reverse it.
    if (!doDefault) return result;
  }
  int result = 0;
  if (fSort.SortType == stCustom) {
    // The custom order is the insertion order and mixes folders with files.
    result = Sign(a.Index - b.Index);
  } else if (a.IsFolder != b.IsFolder) {
    // Returning here bypasses the reversal below, so folders stay ahead of files in descending
    // order too.
    return a.IsFolder ? -1 : 1;
  } else {
    switch (fSort.SortType) {
      case stName: result = CompareNoCase(a.Name, b.Name); break;
      case stSize: result = Sign(a.Size - b.Size); break;
      case stType: result = CompareNoCase(TypeNameOf(a), TypeNameOf(b)); break;
      case stDate: result = Sign(a.Modified - b.Modified); break;
      default: break;  // rating and resolution need metadata, which this list never loads
    }
    if (result == 0 && fSort.SortType != stName) result = CompareNoCase(a.Name, b.Name);
    // Names that differ only in case, or equal names from different folders, are settled by the
    // path, so only items with the same path compare equal.
    if (result == 0) result = a.Path.compare(b.Path) < 0 ? -1 : a.Path == b.Path ? 0 : 1;
  }
  // The reversal covers the tie-breaks as well: with sizes descending, files of equal size run
  // from Z to A.
  return fSort.SortDirection == esdDescending ? -result : result;
}

// ---- thumbnail rules ---------------------------------------------------------------------------

TThumbRoute ThumbRouteFor(bool isFolder, TMyThumbSource source, bool large, TMyThumbSource& next) {
  next = source;
  if (isFolder) {
    next = tsExtract;
    return trFull;
  }
  if (source == tsNone && !large) {
    next = tsFastExtract;
    return trFast;
  }
  if (source == tsNone || source == tsFastExtract || source == tsExtract) {
    next = tsExtract;
    return trFull;
  }
  return trNone;
}

// A miss on the fast route keeps tsFastExtract, so the next request goes the full way. A miss on
// the full route ends in tsCannotExtract, for which ThumbRouteFor asks nothing more of a file.
TMyThumbSource ThumbSourceAfter(TThumbRoute route, TMyThumbSource next, bool gotThumb) {
  return route == trFull && !gotThumb ? tsCannotExtract : next;
}

TThumbSize ScaledThumbSize(TThumbSize bitmap, int32_t x, int32_t y) {
  if (bitmap.Width <= 0 || bitmap.Height <= 0 || (bitmap.Width <= x && bitmap.Height <= y)) return bitmap;
  // With x and y at 100, a 400 x 200 bitmap gets the factor 100 / 200 = 0.5 and becomes 200 x 100;
  // the longer side may exceed the box. y only decides whether to scale.
  const double factor = double(x) / std::min(bitmap.Width, bitmap.Height);
  return {std::max(1, int32_t(bitmap.Width * factor + 0.5)), std::max(1, int32_t(bitmap.Height * factor + 0.5))};
}

TThumbSize RecordedImageSize(TThumbSize bitmap, int32_t x) {
  if (bitmap.Width < x && bitmap.Height < x) return {bitmap.Width, bitmap.Width};
  return {kAtLeastAsAsked, kAtLeastAsAsked};
}

bool NeedsExifTurn(const std::string& fileName, TThumbSize thumb) {
  const std::string ext = LowerExtension(fileName);
  return (ext == ".jpg" || ext == ".jpeg") && thumb.Width > thumb.Height;
}

// The mirrored orientations 2, 4, 5 and 7 fall under the default and are not turned.
int ExifQuarterTurns(int32_t orientation) {
  switch (orientation) {
    case 3: return 2;
    case 6: return 1;
    case 8: return 3;
    default: return 0;
  }
}

// The drawn size must leave room in the cell both ways, and the recorded image must be larger than
// what is drawn. A 128 x 96 drawing in a 256 x 256 cell qualifies when 1024 x 1024 is recorded.
// Once LargeThumb is set, the item asks no more.
bool WantsLargeThumb(const TMyExplorerItem& item, TThumbSize drawn, TThumbSize cell) {
  if (item.LargeThumb || !item.Thumb) return false;
  return drawn.Width < cell.Width && drawn.Height < cell.Height && drawn.Width < item.Thumb->ImageWidth &&
         drawn.Height < item.Thumb->ImageHeight;
}

// ---- the freedesktop thumbnail cache -----------------------------------------------------------

std::string FileUri(const std::string& path) {
  // The characters GLib keeps in the path of a file URI, so the names match other programs'.
  return "file://" + platform::PercentEncode(path, "-_.!~*'()/:@&=+$,");
}

// The path must be absolute and spelled as other programs spell it, because the hash covers the
// whole URI and one different byte gives another file name.
std::string ThumbnailCacheFile(const std::string& cacheHome, const std::string& path, bool large) {
  std::string md5 = foundation::MD5HexOfText(FileUri(path));
  // The cache's file names use lower-case hex digits, and file names here are case-sensitive.
  for (char& c : md5) c = char(std::tolower(static_cast<unsigned char>(c)));
  return cacheHome + "/thumbnails/" + (large ? "large/" : "normal/") + md5 + ".png";
}

std::string ThumbnailCacheHome() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, as the base directory specification demands.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache";
}

bool UsesLargeCache(int32_t wanted) { return wanted > kNormalCacheSize; }

}  // namespace app
