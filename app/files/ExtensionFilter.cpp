// The extension registry: groups and entries, the wildcard test of file names and the
// dialog filter strings, and the program's own registration table.
#include "app/files/ExtensionFilter.h"

#include <algorithm>
#include <cctype>

#include "foundation/ini/UnicodeIniFile.h"

namespace app {
namespace {

using foundation::SameTextAscii;

// The cast matters: tolower is undefined for negative values, which bytes above 127 have where
// char is signed.
char Lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// A strict ordering for the sorts below. It gives jp2, jpe, jpeg, jpg: digits before letters, and
// a prefix before the longer text.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// The extension as a pattern: "?" any one character, "*" the rest at once.
bool ExtensionMatches(std::string_view text, std::string_view pattern) {
  // The pattern "jp?" matches "JPG" but neither "jp" nor "jpeg", since "?" needs exactly one
  // character; "tif*" matches both "tif" and "tiff".
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= text.size()) return false;
    if (pattern[i] != '?' && Lower(pattern[i]) != Lower(text[i])) return false;
  }
  // The pattern is used up, so the text must be as well; otherwise "jpg" would match "jpgx".
  return i == text.size();
}

// The text after the last "." of the name's last part; none without a ".".
bool ExtensionOf(const std::string& fileName, std::string_view& extension) {
  // The search runs backwards and stops at the first slash, so a dot in a folder name does not
  // count: "a.b/c" has no extension, "x.tar.gz" has "gz", and "x." has an empty one. The view
  // points into fileName and is valid only as long as that string.
  for (size_t i = fileName.size(); i-- > 0;) {
    if (fileName[i] == '/') return false;
    if (fileName[i] == '.') {
      extension = std::string_view(fileName).substr(i + 1);
      return true;
    }
  }
  return false;
}

// An empty set on either side means no restriction: an entry without types takes part in each
// selection, and a selection without types takes each entry.
bool TakesPart(const TExtensionEntry& entry, const TExtensionTypes& extTypes) {
  return extTypes.none() || entry.ExtensionTypes.none() || (entry.ExtensionTypes & extTypes).any();
}

struct TGroupRow {
  const char* Group;
  std::vector<std::pair<const char*, const char*>> Entries;
};

// The order of rows and entries is the order of registration, which is also the order of an
// unsorted filter and the order in which GetExtensionTypes searches.
const std::vector<TGroupRow>& BeforeCameraRaw() {
  static const std::vector<TGroupRow> rows = {
      {"Bitmap", {{"bmp", "BMP (Windows Bitmap)"}, {"dib", "DIB (Device Independent Bitmap)"}}},
      {"JPEG",
       {{"jpg", "JPG (JPEG)"}, {"jpe", "JPE (JPEG)"}, {"jpeg", "JPEG (JPEG)"}, {"jfif", "JFIF (JPEG)"},
        {"jps", "JPS (JPEG Stereo)"}}},
      {"JPEG 2000", {{"jp2", "JP2 (JPEG 2000)"}}},
      {"Graphics Interchange Format", {{"gif", "GIF (Graphics Interchange Format)"}}},
      {"Portable Network Graphics", {{"png", "PNG (Portable Network Graphics)"}}},
      {"Tagged Image File Format", {{"tif", "TIF (Tagged Image File Format)"}, {"tiff", "TIFF (Tagged Image File Format)"}}},
      {"Icon", {{"ico", "ICO (Icon)"}}},
      {"DICOM",
       {{"dcm", "DCM (Digital Imaging and Communications in Medicine)"},
        {"dicom", "DICOM (Digital Imaging and Communications in Medicine)"}}},
      {"PhotoCD", {{"pcd", "PCD (PhotoCD)"}}},
      {"Photoshop", {{"psd", "PSD (Photoshop)"}}},
      {"Truevision Targa", {{"tga", "TGA (Truevision Targa)"}}},
      {"ZSoft PCX", {{"pcx", "PCX (ZSoft)"}}},
      {"Silicon Graphics Image", {{"sgi", "SGI (Silicon Graphics Image)"}, {"rgb", "RGB (Silicon Graphics Image)"}}},
      {"Windows Metafile", {{"emf", "EMF (Enhanced Metafile)"}, {"wmf", "WMF (Windows Metafile)"}}},
      {"Portable PixMap", {{"ppm", "PPM (Portable Pixmap)"}}},
  };
  return rows;
}

// Kept apart from the other rows because its group's caption comes from the setup and the whole
// list is left out when camera raw is not present.
const std::vector<std::pair<const char*, const char*>>& CameraRawEntries() {
  static const std::vector<std::pair<const char*, const char*>> entries = {
      {"3fr", "3FR (Hasselblad)"}, {"arw", "ARW (Sony)"},      {"crw", "CRW (Canon)"},    {"cr2", "CR2 (Canon)"},
      {"dcr", "DCR (Kodak)"},      {"dng", "DNG (Adobe)"},     {"erf", "ERF (Epson)"},    {"kdc", "KDC (Kodak)"},
      {"mef", "MEF (Mamiya)"},     {"mrw", "MRW (Minolta)"},   {"mos", "MOS (Aptus)"},    {"nef", "NEF (Nikon)"},
      {"nrw", "NRW (Nikon)"},      {"orf", "ORF (Olympus)"},   {"pef", "PEF (Pentax)"},   {"raf", "RAF (Fuji)"},
      {"raw", "RAW (Misc.)"},      {"rw2", "RW2 (Panasonic)"}, {"sr2", "SR2 (Sony)"},     {"srf", "SRF (Sony)"},
      {"x3f", "X3F (Sigma)"},
      // Formats LibRaw reads that came after the list above.
      {"cr3", "CR3 (Canon)"},      {"srw", "SRW (Samsung)"},   {"iiq", "IIQ (Phase One)"}, {"rwl", "RWL (Leica)"},
      {"fff", "FFF (Hasselblad)"}};
  return entries;
}

}  // namespace

// Entries hold plain pointers to their groups, so both lists are emptied together. Group and entry
// pointers handed out earlier are invalid afterwards; the caption strings stay.
void TExtensionFilter::Clear() {
  FExtensiongroup.clear();
  FExtensionList.clear();
}

// A group is looked up by its opaque key first and by its description second, and is created only
// when both fail. A group that is found takes over both new values, so registering a known
// description with a null key removes the key it had. The returned pointer stays valid while other
// groups are added, because each group is allocated on its own.
TExtensiongroup* TExtensionFilter::RegisterExtensiongroup(const std::string& description, const void* opaque) {
  TExtensiongroup* group = opaque ? FindExtensiongroup(opaque) : nullptr;
  if (!group) group = FindExtensiongroup(description);
  if (!group) group = FExtensiongroup.emplace_back(std::make_unique<TExtensiongroup>()).get();
  group->Description = description;
  group->Opaque = opaque;
  return group;
}

TExtensiongroup* TExtensionFilter::FindExtensiongroup(const void* opaque) const {
  // Null stands for "no key"; without this test it would find the first group registered without
  // one.
  if (!opaque) return nullptr;
  for (const auto& group : FExtensiongroup)
    if (group->Opaque == opaque) return group.get();
  return nullptr;
}

TExtensiongroup* TExtensionFilter::FindExtensiongroup(const std::string& description) const {
  for (const auto& group : FExtensiongroup)
    if (SameTextAscii(group->Description, description)) return group.get();
  return nullptr;
}

// Each pass removes one group, so the loop ends when no group with this key is left.
void TExtensionFilter::UnregisterExtensiongroup(const void* opaque) {
  if (!opaque) return;
  while (const TExtensiongroup* group = FindExtensiongroup(opaque)) UnregisterExtensiongroup(group);
}

void TExtensionFilter::UnregisterExtensiongroup(const std::string& description) {
  while (const TExtensiongroup* group = FindExtensiongroup(description)) UnregisterExtensiongroup(group);
}

// The extensions of a removed group stay registered, but without a group.
void TExtensionFilter::UnregisterExtensiongroup(const TExtensiongroup* group) {
  if (!group) return;
  // The entries must let go before the erase below destroys the group, or they would point to
  // freed memory.
  for (const auto& entry : FExtensionList)
    if (entry->Extensiongroup == group) entry->Extensiongroup = nullptr;
  std::erase_if(FExtensiongroup, [&](const auto& g) { return g.get() == group; });
}

// Adds an entry or, with replaceExisting, overwrites the one of the same name in place, so that it
// keeps its position in the list. An empty extension is ignored. The group is not owned by the
// entry and must be registered in this filter, because Count and the later detaching depend on it.
void TExtensionFilter::RegisterExtension(const std::string& extension, const std::string& description,
                                         const TExtensionTypes& extTypes, TExtensiongroup* group,
                                         bool replaceExisting) {
  if (extension.empty()) return;
  // The search is const, but the entry it finds belongs to this object, which is not.
  auto* entry = const_cast<TExtensionEntry*>(FindExtensionEntry(extension));
  if (entry && !replaceExisting) return;
  if (!entry) entry = FExtensionList.emplace_back(std::make_unique<TExtensionEntry>()).get();
  // The old group gives up its count before the new one gains it, so replacing an entry within the
  // same group leaves Count unchanged: 5, then 4, then 5 again.
  if (entry->Extensiongroup) --entry->Extensiongroup->Count;
  entry->Extension = extension;
  entry->Description = description;
  entry->ExtensionTypes = extTypes;
  entry->Extensiongroup = group;
  if (group) ++group->Count;
}

void TExtensionFilter::UnregisterExtension(const std::string& extension) {
  const TExtensionEntry* entry = FindExtensionEntry(extension);
  if (!entry) return;
  // The count must be lowered while the entry still exists to name its group.
  if (entry->Extensiongroup) --entry->Extensiongroup->Count;
  std::erase_if(FExtensionList, [&](const auto& e) { return e.get() == entry; });
}

// Compares the registered text itself, ignoring ASCII case; wildcards are not applied here, so an
// entry "jp?" is found by "jp?" and not by "jpg".
const TExtensionEntry* TExtensionFilter::FindExtensionEntry(const std::string& extension) const {
  for (const auto& entry : FExtensionList)
    if (SameTextAscii(entry->Extension, extension)) return entry.get();
  return nullptr;
}

// One enabled entry that passes the group test, the type test and the pattern is enough. A null
// groupOpaque and an empty extTypes each switch their test off. A name without an extension never
// matches, not even an entry "*".
bool TExtensionFilter::Matches(const std::string& fileName, const TExtensionTypes& extTypes,
                               const void* groupOpaque) const {
  std::string_view extension;
  if (!ExtensionOf(fileName, extension)) return false;
  return std::any_of(FExtensionList.begin(), FExtensionList.end(), [&](const auto& entry) {
    if (!entry->Enabled) return false;
    if (groupOpaque && (!entry->Extensiongroup || entry->Extensiongroup->Opaque != groupOpaque)) return false;
    // Here an entry without types fails as soon as types are asked for, unlike in TakesPart.
    if (extTypes.any() && (entry->ExtensionTypes & extTypes).none()) return false;
    return ExtensionMatches(extension, entry->Extension);
  });
}

// The first enabled match in registration order decides when patterns overlap. An empty result can
// mean that nothing matched or that the matching entry has no types; callers cannot tell these
// apart.
TExtensionTypes TExtensionFilter::GetExtensionTypes(const std::string& fileName) const {
  std::string_view extension;
  if (!ExtensionOf(fileName, extension)) return {};
  for (const auto& entry : FExtensionList)
    if (entry->Enabled && ExtensionMatches(extension, entry->Extension)) return entry->ExtensionTypes;
  return {};
}

// Builds the rows behind both filter forms. With foCompactByGroup each group becomes one row with
// its extensions, otherwise each entry gets its own row. The sorting comes last and works on the
// finished rows.
TExtensionFilter::TItems TExtensionFilter::BuildItems(const TExtensionTypes& extTypes, TFilterSortType sortType,
                                                      TFilterOptions options, const void* groupOpaque) const {
  TItems result;
  if (options & foCompactByGroup) {
    for (const auto& group : FExtensiongroup) {
      if (groupOpaque && group->Opaque != groupOpaque) continue;
      TItem item{group->Description, {}};
      for (const auto& entry : FExtensionList)
        if (entry->Extensiongroup == group.get() && TakesPart(*entry, extTypes)) item.Extensions.push_back(entry->Extension);
      // A group left without extensions by the type selection gets no row.
      if (!item.Extensions.empty()) result.Items.push_back(std::move(item));
    }
    // Entries without a group follow as rows of their own, but not when one particular group is
    // asked for.
    if (!groupOpaque)
      for (const auto& entry : FExtensionList)
        if (!entry->Extensiongroup && TakesPart(*entry, extTypes))
          result.Items.push_back({entry->Description, {entry->Extension}});
  } else {
    for (const auto& entry : FExtensionList) {
      if (!TakesPart(*entry, extTypes)) continue;
      // The caption falls back from the entry's description to its group's and then to the
      // extension itself, as in "xyz files".
      std::string caption = entry->Description;
      if (caption.empty() && entry->Extensiongroup) caption = entry->Extensiongroup->Description;
      if (caption.empty()) caption = entry->Extension + " files";
      result.Items.push_back({caption, {entry->Extension}});
    }
  }
  const bool sortExtensions = sortType == fstBoth || sortType == fstExtension;
  // Removing duplicates depends on the sort, since unique drops only neighbours. Without sorting
  // by extension, both the order and any duplicates stay.
  const auto tidy = [&](std::vector<std::string>& extensions) {
    if (!sortExtensions) return;
    std::stable_sort(extensions.begin(), extensions.end(), LessNoCase);
    extensions.erase(std::unique(extensions.begin(), extensions.end(),
                                 [](const std::string& a, const std::string& b) { return SameTextAscii(a, b); }),
                     extensions.end());
  };
  if (options & foIncludeAll) {
    // Gathered before the rows are sorted by caption, so an unsorted list of all extensions keeps
    // the order of registration or grouping.
    for (const TItem& item : result.Items) result.All.insert(result.All.end(), item.Extensions.begin(), item.Extensions.end());
    tidy(result.All);
    result.HasAll = !result.All.empty();
  }
  for (TItem& item : result.Items) tidy(item.Extensions);
  // The sort is stable, so rows with equal captions keep their earlier order.
  if (sortType == fstBoth || sortType == fstDescription)
    std::stable_sort(result.Items.begin(), result.Items.end(),
                     [](const TItem& a, const TItem& b) { return LessNoCase(a.Caption, b.Caption); });
  return result;
}

// "jpg" and "png" give "*.jpg; *.png"; an empty list gives an empty mask. QtNameFilter splits at
// the same semicolon and trims the space.
std::string ExtensionMask(const std::vector<std::string>& extensions) {
  std::string mask;
  for (const std::string& extension : extensions) mask += (mask.empty() ? "*." : "; *.") + extension;
  return mask;
}

// Joins captions and masks with bars, for example "JPEG|*.jpg; *.jpe|Icon|*.ico".
std::string TExtensionFilter::BuildExtFilter(const TExtensionTypes& extTypes, TFilterSortType sortType,
                                             TFilterOptions options, const void* groupOpaque) const {
  std::vector<TFileTypeItem> items;
  BuildExtFilterforVistaDlg(extTypes, sortType, options, groupOpaque, items);
  std::string filter;
  for (const TFileTypeItem& item : items) filter += item.DisplayName + "|" + item.Mask + "|";
  // Each row ends with a bar, so the last one is removed; pop_back on an empty string would be
  // undefined.
  if (!filter.empty()) filter.pop_back();
  return filter;
}

// Replaces the contents of fileTypes. The row for all known extensions comes first, the built rows
// follow, and the row for any file is last, whatever the sorting.
void TExtensionFilter::BuildExtFilterforVistaDlg(const TExtensionTypes& extTypes, TFilterSortType sortType,
                                                 TFilterOptions options, const void* groupOpaque,
                                                 std::vector<TFileTypeItem>& fileTypes) const {
  fileTypes.clear();
  const TItems built = BuildItems(extTypes, sortType, options, groupOpaque);
  const auto caption = [&](const std::string& text, const std::string& mask) {
    return options & foIncludeExtension ? text + " (" + mask + ")" : text;
  };
  // This row keeps its plain caption even with foIncludeExtension, which would otherwise append
  // the mask of all extensions together.
  if (built.HasAll) fileTypes.push_back({FAllFilesString, ExtensionMask(built.All)});
  for (const TItem& item : built.Items) {
    const std::string mask = ExtensionMask(item.Extensions);
    fileTypes.push_back({caption(item.Caption, mask), mask});
  }
  if (options & foIncludeAnyFiles) fileTypes.push_back({caption(FAnyFilesString, "*.*"), "*.*"});
}

// Turns "*.jpg; *.png" into "*.jpg *.png *.JPG *.PNG" inside the parentheses, so that names in
// capitals are found where matching is case-sensitive. Mixed case such as "Jpg" gets no pattern.
std::string QtNameFilter(const TFileTypeItem& item) {
  std::vector<std::string> patterns, upper;
  size_t start = 0;
  while (start <= item.Mask.size()) {
    size_t end = item.Mask.find(';', start);
    if (end == std::string::npos) end = item.Mask.size();
    std::string pattern = item.Mask.substr(start, end - start);
    // For a piece of nothing but spaces find_first_not_of returns npos, and the erase empties the
    // piece, which is then skipped.
    pattern.erase(0, pattern.find_first_not_of(' '));
    pattern.erase(pattern.find_last_not_of(' ') + 1);
    if (!pattern.empty()) {
      std::string up = pattern;
      for (char& c : up) c = Upper(c);
      // A pattern without lower-case letters, such as "*.*", would only be repeated, so it gets no
      // second form.
      if (up != pattern) upper.push_back(std::move(up));
      patterns.push_back(std::move(pattern));
    }
    // After the last piece this lies past the end of the mask, which ends the loop.
    start = end + 1;
  }
  std::string filter = item.DisplayName + " (";
  const char* separator = "";
  for (const auto* list : {&patterns, &upper})
    for (const std::string& pattern : *list) {
      filter += separator + pattern;
      separator = " ";
    }
  return filter + ")";
}

// Rebuilds the whole registry, so extensions registered by others before the call are lost.
// Entries are registered without types, and GetExtensionTypes therefore returns an empty set for
// them.
void RegisterProgramExtensions(TExtensionFilter& filter, const TProgramExtensionsSetup& setup) {
  filter.Clear();
  filter.FAllFilesString = setup.AllFilesCaption;
  const auto addRows = [&](TExtensiongroup* group, const std::vector<std::pair<const char*, const char*>>& entries) {
    for (const auto& [extension, description] : entries) filter.RegisterExtension(extension, description, {}, group);
  };
  for (const TGroupRow& row : BeforeCameraRaw()) addRows(filter.RegisterExtensiongroup(row.Group), row.Entries);
  if (setup.CameraRawPresent) addRows(filter.RegisterExtensiongroup(setup.CameraRawCaption), CameraRawEntries());
  filter.RegisterExtension("webp", "WebP", {}, filter.RegisterExtensiongroup("WebP"));
  // These entries have no description, so a row of their own shows the group's caption.
  TExtensiongroup* system = filter.RegisterExtensiongroup("WIC Codec");
  const std::string& list = setup.SystemDecoderExtensions;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string extension = list.substr(start, end - start);
    // Dots and spaces are dropped, so ".abc, .def" registers "abc" and "def". An empty piece
    // between two commas is passed on and ignored by RegisterExtension.
    std::erase(extension, '.');
    std::erase(extension, ' ');
    filter.RegisterExtension(extension, "", {}, system);
    start = end + 1;
  }
}

}  // namespace app
