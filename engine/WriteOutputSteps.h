// The steps of writing one output that the save calls in turn: the overwrite decision with
// its backups, and the PNG optimiser run on a private copy of the encoded stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "raster/core/PxStream.h"

namespace engine {

class TPicVorpex;
class TImageItem;
struct TRunState;

// The name of the folder that takes the backups, inside the folder of the replaced file.
inline constexpr std::string_view kBackupFolderName = "Tarnowell_Backups";
// What a backup's name adds to the replaced file's name.
inline constexpr std::string_view kBackupSuffix = ".bak";
// The attribute an output that replaced a backed-up file carries: "sha256:" + the digest of
// the backup's bytes (the original) + ":" + the digest of the output's own bytes. A later run
// replaces the file without a new backup only while both still match: a picture copied over
// the output, or another file put in the backup's place, keeps its attribute but not its bytes.
inline constexpr std::string_view kOriginalBackupAttribute = "user.tarnowell.original-backup";

enum class TOverwriteDecision {
  WriteNew,      // no file holds the name: write it without ever replacing one
  Replace,       // replace the file of that name (backed up first when asked)
  Declined,      // skip: nothing is written and the file counts as done
  Cancelled,     // the run was cancelled: nothing is written and the file is not counted
  BackupFailed,  // a backup was asked for and could not be made: the file fails, the old file stays
  TrashFirst,    // the file the user agreed to replace (ConfirmedReplace) goes to the trash once the
                 // output is written, just before the output takes its name (TrashReplacedFile)
};

// The run's rule for an output whose name Path is taken, or under the rule to ask, the answer
// Ask gets from the user (its line logged; an answer for every later conflict becomes the
// run's rule): Replace, Declined, WriteNew (for the free name) or Cancelled (the user
// cancelled). Nothing is carried out here.
TOverwriteDecision DecideByRule(TPicVorpex& Worker, TRunState& Run, int64_t TaskID, const std::string& Path,
                                const std::function<int()>& Ask);

// The first numbered name beside Path ("a (2).jpg") that neither a file nor an output of the
// run holds.
std::string FreeOutputName(TPicVorpex& Worker, const std::string& Path);

// The file the user agreed to have replaced at Path goes to the trash now that its
// replacement is ready to take its name: true when no file is left there; otherwise the
// reason is logged as the error of saving Path and the file stays.
bool TrashReplacedFile(TPicVorpex& Worker, TRunState& Run, int64_t TaskID, const std::string& Path);

// Decides whether and where the output is written, under FCsOverwrite (asking the user on the
// owner thread when the rule is to ask). Path may be changed to a numbered free name. A name
// that this run already wrote is always a conflict and gets a free name, whatever the rule.
TOverwriteDecision OverwriteCheck(TPicVorpex& Worker, std::string& Path, TImageItem& Item);

// When backups are on and a file exists at Path: a copy of it (a hard link where the file
// system allows) named like it plus ".bak" in "Tarnowell_Backups" beside it; an existing
// backup is never replaced: when it already holds this file, or the original that an earlier
// run replaced by this file (the file's kOriginalBackupAttribute, checked against the bytes of
// both), the file may be replaced (with a warning in the second case); otherwise no backup can
// be made. The folder is opened without following a symbolic link, and one of those (or
// another user's folder) is refused. Item.OriginalBackup takes the digest of the backup's
// bytes, the original the output's mark names (OriginalBackupMark). The backup folder
// is listed in FilesBak. True when no backup was needed or one holds the file's original;
// false after logging the warning. Call under FCsOverwrite.
bool BackupExisting(TPicVorpex& Worker, const std::string& Path, TImageItem& Item);

// The value of kOriginalBackupAttribute for an output of the bytes Output that replaced the
// file whose original has the digest OriginalDigest; empty when there is none to give.
std::string OriginalBackupMark(const std::string& OriginalDigest, std::span<const uint8_t> Output);

// Once per folder and run, before the run writes into it: removes the temporary files that
// an earlier run which ended early left there (logged when there were any).
void RemoveLeftoversOnce(TPicVorpex& Worker, TRunState& Run, const std::string& Folder);

// True when the profile asks for the PNG optimiser, the optimiser is there and the output
// is PNG.
bool WantsOptimizer(TPicVorpex& Worker, const TImageItem& Item);
// The optimiser on the stream through a file in a private temporary folder; the stream
// holds the optimised bytes afterwards. False when the optimiser could not be started or
// its file could not be made (the stream is then as it was).
bool OptimizeStreamChecked(TPicVorpex& Worker, raster::TPxMemoryStream& Stream, TImageItem& Item);
// The optimiser on a file, waited for: whether it could be started (true when not wanted).
bool RunOptiPng(TPicVorpex& Worker, const std::string& Path, TImageItem& Item);

}  // namespace engine
