// Output names and folders: the renaming mask with its tags, numbering and dates, the output
// folder with mirrored sub-folders, and the common root of all sources.
#pragma once

#include <string>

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

// Builds Item.OutputFilename and makes its folder (not in preview). A failure inside one
// naming group is logged and counted there and naming goes on. False when the folder
// could not be made: logged, and the file is dropped without being counted.
bool BuildOutputName(TPicVorpex& Worker, TImageItem& Item);

}  // namespace engine
