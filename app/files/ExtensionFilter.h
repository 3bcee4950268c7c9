// The file extensions the program takes as input, grouped under format descriptions: the
// test whether a file name is one of them and the filter strings of the open-file dialogs.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <vector>

namespace app {

// The kinds of use an extension is registered for (numbers 0..255).
using TExtensionTypes = std::bitset<256>;

enum class TFilterSortType { fstNone, fstBoth, fstDescription, fstExtension };
using enum TFilterSortType;
enum TFilterOption : unsigned { foIncludeAll = 1, foIncludeAnyFiles = 2, foCompactByGroup = 4, foIncludeExtension = 8 };
using TFilterOptions = unsigned;

struct TExtensiongroup {
  std::string Description;
  int Count = 0;                 // entries that point to the group
  const void* Opaque = nullptr;  // the caller's tag
};

struct TExtensionEntry {
  std::string Extension;  // without the dot, as registered
  std::string Description;
  TExtensionTypes ExtensionTypes;
  TExtensiongroup* Extensiongroup = nullptr;
  bool Included = true;
  bool Enabled = true;  // only enabled entries match
};

// One item of the new-style file dialog: its name and its mask ("*.a; *.b").
struct TFileTypeItem {
  std::string DisplayName;
  std::string Mask;
  bool operator==(const TFileTypeItem&) const = default;
};

class TExtensionFilter {
 public:
  std::string FAllFilesString = "All supported files";
  std::string FAnyFilesString = "Any files";

  // Empties both lists (groups first).
  void Clear();

  // The group found by tag (when given), else by description (letter case aside), else a
  // new one; it takes the given description and tag in every case.
  TExtensiongroup* RegisterExtensiongroup(const std::string& description, const void* opaque = nullptr);
  TExtensiongroup* FindExtensiongroup(const void* opaque) const;
  TExtensiongroup* FindExtensiongroup(const std::string& description) const;
  // Remove every matching group; their entries stay, without a group.
  void UnregisterExtensiongroup(const void* opaque);
  void UnregisterExtensiongroup(const std::string& description);
  void UnregisterExtensiongroup(const TExtensiongroup* group);

  // An empty extension is ignored; an extension that exists (letter case aside) changes
  // only with replaceExisting.
  void RegisterExtension(const std::string& extension, const std::string& description,
                         const TExtensionTypes& extTypes = {}, TExtensiongroup* group = nullptr,
                         bool replaceExisting = false);
  void UnregisterExtension(const std::string& extension);
  // The entry of exactly this extension, letter case aside; none otherwise.
  const TExtensionEntry* FindExtensionEntry(const std::string& extension) const;

  // Wildcard tests of the text after the name's last "." against the enabled entries ("?"
  // one character, "*" the rest); a tag limits them to its groups' entries, non-empty
  // types to entries sharing one of them.
  bool Matches(const std::string& fileName) const { return Matches(fileName, {}, nullptr); }
  bool Matches(const std::string& fileName, const void* groupOpaque) const { return Matches(fileName, {}, groupOpaque); }
  bool Matches(const std::string& fileName, const TExtensionTypes& extTypes, const void* groupOpaque) const;
  // The types of the first matching enabled entry.
  TExtensionTypes GetExtensionTypes(const std::string& fileName) const;

  // The classic filter string: "caption|mask|caption|mask".
  std::string BuildExtFilter(const TExtensionTypes& extTypes, TFilterSortType sortType, TFilterOptions options,
                             const void* groupOpaque = nullptr) const;
  // The same items for the new-style dialog (the list is cleared first).
  void BuildExtFilterforVistaDlg(const TExtensionTypes& extTypes, TFilterSortType sortType, TFilterOptions options,
                                 const void* groupOpaque, std::vector<TFileTypeItem>& fileTypes) const;
  void BuildExtFilterInStringList(const TExtensionTypes&, TFilterSortType, TFilterOptions, const void*,
                                  std::vector<std::string>&) const {}

  const std::vector<std::unique_ptr<TExtensiongroup>>& Groups() const { return FExtensiongroup; }
  const std::vector<std::unique_ptr<TExtensionEntry>>& Entries() const { return FExtensionList; }

 private:
  struct TItem {
    std::string Caption;
    std::vector<std::string> Extensions;
  };
  // The all-supported extensions, the items and whether the all-item comes first.
  struct TItems {
    bool HasAll = false;
    std::vector<std::string> All;
    std::vector<TItem> Items;
  };
  TItems BuildItems(const TExtensionTypes& extTypes, TFilterSortType sortType, TFilterOptions options,
                    const void* groupOpaque) const;

  std::vector<std::unique_ptr<TExtensiongroup>> FExtensiongroup;
  std::vector<std::unique_ptr<TExtensionEntry>> FExtensionList;
};

// "*.a; *.b" of the extensions.
std::string ExtensionMask(const std::vector<std::string>& extensions);

// A Qt name filter of a dialog item: "Caption (*.a *.b *.A *.B)"; Linux dialogs compare
// names with letter case, so each pattern comes once more in upper case.
std::string QtNameFilter(const TFileTypeItem& item);

// The texts and findings the program's registration needs.
struct TProgramExtensionsSetup {
  std::string AllFilesCaption;     // the translated "All supported image files"
  std::string CameraRawCaption;    // the translated "Camera raw image files"
  bool CameraRawPresent = false;   // raw files can be decoded (built-in decoder or plug-in)
  std::string SystemDecoderExtensions;  // ".png,.jpg,..." of the system's decoders
};
// Clears the filter and registers the program's groups and extensions.
void RegisterProgramExtensions(TExtensionFilter& filter, const TProgramExtensionsSetup& setup);
// The open dialog's items: the all-supported item, then one per group by caption.
constexpr TFilterOptions kOpenDialogOptions = foIncludeAll | foCompactByGroup | foIncludeExtension;

}  // namespace app
