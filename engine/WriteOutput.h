// Writing outputs: one output file under the overwrite rules (backups, the PNG optimiser,
// file dates), an entry of the run's ZIP archive or pages of its PDF document.
#pragma once

#include <string>

#include "raster/core/PxStream.h"

namespace engine {

class TPicVorpex;
class TImageItem;
struct TRunState;

struct TSaveResult {
  bool Success = false;  // the file counts as processed
  bool Written = false;  // an output file was written and is in place under Item.OutputFilename
  bool Dropped = false;  // the run was cancelled before anything was kept: counted neither way
  bool Skipped = false;  // an existing output was kept (the overwrite rule or answer): counted as skipped
};

// Encodes (unless Item.MultiStream holds the finished output) and writes one file's output,
// entirely under FCsSave. Deleting the source is the caller's, and only after Written.
TSaveResult SaveImage(TPicVorpex& Worker, TImageItem& Item);

// "Error saving" for the item's output, the reason after a colon when there is one: it names
// the output file, or for a ZIP run the entry and its archive.
void LogOutputError(TPicVorpex& Worker, const TImageItem& Item, const std::string& Reason);

// Before the loop (owner thread): opens the run's archive (ZIP action) or begins its
// document (PDF action) into Run.Zipper or Run.Pdf; the destination path. Raises with the
// message for the user when that fails.
std::string OpenRunTarget(TPicVorpex& Worker, TRunState& Run);
// After the loop (owner thread): closes the archive or ends the document that OpenRunTarget
// made (nothing when none was made) and puts it under its name without replacing a file
// there unless the user agreed to it (ConfirmedReplace) or the overwrite rule says so (the
// file then goes to the trash); logs failures and moves the counters for a target that
// cannot be written or whose name stays another file's.
void CloseRunTarget(TPicVorpex& Worker, TRunState& Run);

// PDF action: a new page of the run's document before each file after the first.
void NewRunDocumentPage(TPicVorpex& Worker, TRunState& Run);
// PDF action, multi-frame sources: Item.BmpOutput (alpha flattened) as a page of the run's
// document, on a new page for every frame after the first.
void AddRunDocumentPage(TPicVorpex& Worker, TImageItem& Item, bool NewPage);

// The PNG optimiser on an encoded stream (nothing unless the profile asks for it and the
// optimiser is there).
void OptimizeStream(TPicVorpex& Worker, raster::TPxMemoryStream& Stream, TImageItem& Item);

}  // namespace engine
