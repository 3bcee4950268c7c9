// Output names and folders: the renaming mask with its tags, numbering and dates, the output
// folder with mirrored sub-folders, and the common root of all sources.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/profiles/ProfileEnums.h"

namespace engine {

class TPicVorpex;
class TImageItem;
struct TRunState;

// Before the loop (owner thread, not in preview): Run.OriginalRoot from the worker's
// OriginalRoot (first character "X") or from the folders of every source.
void PrepareOriginalRoot(TPicVorpex& Worker, TRunState& Run);
// Before the loop (owner thread): Run.NeedExif from the mask, Run.NumberMask,
// NumberFormat, NumberStartValue, DateMask and DateFormat.
void PrepareOutputNames(TPicVorpex& Worker, TRunState& Run);

// Narrows the common root by one source folder.
void UpdateOriginalRoot(std::string& Root, const std::string& Folder);

// One step of building a name: its label in log lines (" (m1)") and what it does to the name.
struct TNamingGroup {
  std::string_view Label;
  std::string (*Step)(std::string Name, const TImageItem& Item);
};
// The name's groups in order: the mask with the source's extension, group 1 (source,
// numbering, clock, profile, mode and Exif text tags), group 2 (the formatted Exif date),
// group 3 ("%x-date"); and the folder's group.
extern const TNamingGroup kNamingGroups[4];
extern const TNamingGroup kFolderGroup;

using TNamingFailed = std::function<void(std::string_view Label, const std::string& Message)>;
// Runs the groups on Name in turn; a group that raises is reported to Failed and the name
// goes on to the next group as that group found it.
std::string ApplyNamingGroups(std::string Name, const TImageItem& Item, std::span<const TNamingGroup> Groups,
                              const TNamingFailed& Failed);

// Builds Item.OutputFilename and makes its folder (not in preview). A group that raises
// is logged ("Error processing \"%s\" (m1): %s") and counted as an error, and naming goes
// on, so the file may still be written. Every name component is cut to the file system's
// limit. False, and the file is dropped, when the name leads outside its folder (logged and
// counted once), when no folder could be found (counted by its group) or when the folder
// could not be made (logged, not counted).
bool BuildOutputName(TPicVorpex& Worker, TImageItem& Item);

// Where a collage goes: the destination the user gave, a relative one taken below the first
// source's folder, with the extension the output format gives it (the mask does not apply);
// "as original" keeps the destination's extension unless it names a format the collage is not
// written in.
std::string CollageOutputPath(const std::string& Destination, const std::string& FirstSource,
                              foundation::E_PicFormat Format);

}  // namespace engine
