// The overwrite decision: the run's rule or the user's answer for a name that is taken, free
// numbered names, and backups made as links or copies before anything is replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/ImageItem.h"
#include "engine/OutputFile.h"
#include "engine/PathParts.h"
#include "engine/PicVorpex.h"
#include "engine/WriteOutputSteps.h"
#include "foundation/DebugTrace.h"
#include "foundation/Localiser.h"
#include "foundation/ProductUtils.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// A name is taken by any directory entry, a dangling link included.
bool PathTaken(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

bool WrittenByRun(TPicVorpex& w, const std::string& path) {
  std::lock_guard lock(w.FCsFilesOut);
  return std::ranges::find(w.FilesOut, path) != w.FilesOut.end();
}

// The first numbered name that neither a file nor an output of this run holds.
std::string FreeName(TPicVorpex& w, const std::string& path) {
  std::string name = NextFreeNumberedFileName(path);
  while (WrittenByRun(w, name)) name = NextFreeNumberedFileName(name);
  return name;
}

// A hard link where the file system has them, else a copy; raises EOutputFileError.
void MakeBackup(const std::string& path, const std::string& backup) {
  if (::link(path.c_str(), backup.c_str()) == 0) return;
  const int code = errno;
  if (code == EEXIST) throw EOutputFileError(code, "Backup exists");
  CopyToNewFile(path, backup);
}

void ListBackupFolder(TPicVorpex& w, const std::string& folder) {
  if (std::ranges::find(w.FilesBak, folder) == w.FilesBak.end()) w.FilesBak.push_back(folder);
}

// Logs the answer's line; how the answer decides.
struct TAnswerRule {
  int Answer;
  const char* Line;
  TOverwriteDecision Decision;  // Replace means "overwrite", WriteNew "rename"
  bool ForAll;
};
constexpr TAnswerRule kAnswers[] = {
    {100, "\"%s\" already exists, user selected to overwrite the file.", TOverwriteDecision::Replace, false},
    {101, "\"%s\" already exists, user selected to skip the file.", TOverwriteDecision::Declined, false},
    {102, "\"%s\" already exists, user selected to rename the new file.", TOverwriteDecision::WriteNew, false},
    {110, "\"%s\" already exists, user selected to overwrite the file and all following.",
     TOverwriteDecision::Replace, true},
    {111, "\"%s\" already exists, user selected to skip the file and all following.", TOverwriteDecision::Declined,
     true},
    {112, "\"%s\" already exists, user selected to rename the new file and all following.",
     TOverwriteDecision::WriteNew, true},
};

E_OverwriteBehavior RuleOf(TOverwriteDecision decision) {
  switch (decision) {
    case TOverwriteDecision::Replace: return OW_Overwrite;
    case TOverwriteDecision::Declined: return OW_Skip;
    default: return OW_Rename;
  }
}

// Carries out a decision for a taken name: overwrite backs up first, rename takes the free name.
TOverwriteDecision Apply(TPicVorpex& w, TOverwriteDecision decision, std::string& path, const std::string& freeName,
                         TImageItem& item) {
  if (decision == TOverwriteDecision::Replace)
    return BackupExisting(w, path, item) ? TOverwriteDecision::Replace : TOverwriteDecision::BackupFailed;
  if (decision == TOverwriteDecision::WriteNew) path = freeName;
  return decision;
}

TOverwriteDecision AskUser(TPicVorpex& w, std::string& path, const std::string& freeName, TImageItem& item) {
  if (item.Cancelled()) return TOverwriteDecision::Cancelled;
  const int answer = w.AskOverwriteQuestion(path, LastComponent(freeName));
  if (answer == 2) {
    w.Log(item, LK_INFO, "Operation cancelled by user");
    w.CancelRun(item);
    return TOverwriteDecision::Cancelled;
  }
  const auto rule = std::ranges::find(kAnswers, answer, &TAnswerRule::Answer);
  if (rule == std::end(kAnswers)) return TOverwriteDecision::Declined;
  w.LogFmt(item, LK_INFO, rule->Line, path);
  if (rule->ForAll) item.Run().OverwriteBehavior = RuleOf(rule->Decision);
  return Apply(w, rule->Decision, path, freeName, item);
}

bool IsOwnSource(const std::string& path, const TImageItem& item) {
  std::error_code ec;
  return !item.Filename.empty() && fs::equivalent(path, item.Filename, ec) && !ec;
}

// True when path is one of the run's sources other than the item's own.
bool IsAnotherSource(const std::string& path, TImageItem& item) {
  TRunState& run = item.Run();
  std::call_once(run.SourceIdsOnce, [&run] {
    for (const std::string& file : run.Settings.Files)
      if (const auto id = TFileIdentity::Of(file)) run.SourceIds.emplace(id->Device, id->Inode);
  });
  const auto id = TFileIdentity::Of(path);
  return id && run.SourceIds.contains({id->Device, id->Inode}) && !IsOwnSource(path, item);
}

// The output takes the next free name, since the file holding its name must stay.
TOverwriteDecision KeepOtherFile(TPicVorpex& w, std::string& path, TImageItem& item) {
  const std::string freeName = FreeName(w, path);
  w.LogFmt(item, LK_WARNING, "\"%s\" already exists and is not the file being processed; the output is saved as \"%s\".",
           path, freeName);
  path = freeName;
  return TOverwriteDecision::WriteNew;
}

TOverwriteDecision Decide(TPicVorpex& w, std::string& path, TImageItem& item) {
  if (item.Cancelled()) return TOverwriteDecision::Cancelled;
  // An output of this run is never replaced by another one: it gets a free name.
  if (WrittenByRun(w, path)) {
    path = FreeName(w, path);
    return TOverwriteDecision::WriteNew;
  }
  const E_Action action = item.Settings().Action;
  // Resizing originals replaces the source alone: a new extension that names another file
  // never replaces that file. Moving never replaces another source of the run either, which
  // the run still reads or has read.
  if (action == AC_Original) {
    if (!PathTaken(path)) return TOverwriteDecision::WriteNew;
    if (!IsOwnSource(path, item)) return KeepOtherFile(w, path, item);
    return BackupExisting(w, path, item) ? TOverwriteDecision::Replace : TOverwriteDecision::BackupFailed;
  }
  if (!PathTaken(path)) return TOverwriteDecision::WriteNew;
  if (action == AC_Move && IsAnotherSource(path, item)) return KeepOtherFile(w, path, item);
  const std::string freeName = FreeName(w, path);
  if (item.Cancelled()) return TOverwriteDecision::Cancelled;
  DebugTrace("Check OverwriteBehavior");
  switch (item.Run().OverwriteBehavior.load()) {
    case OW_Overwrite: return Apply(w, TOverwriteDecision::Replace, path, freeName, item);
    case OW_Skip: return TOverwriteDecision::Declined;
    case OW_Rename: return Apply(w, TOverwriteDecision::WriteNew, path, freeName, item);
    case OW_Prompt: return AskUser(w, path, freeName, item);
  }
  throw std::runtime_error("Invalid OverwriteBehavior value");
}

}  // namespace

TOverwriteDecision OverwriteCheck(TPicVorpex& Worker, std::string& Path, TImageItem& Item) {
  DebugTrace("TPicVorpex.OverwriteCheck(\"" + Path + "\") Begin");
  if (Item.Cancelled()) return TOverwriteDecision::Cancelled;
  TOverwriteDecision decision;
  {
    std::lock_guard lock(Worker.FCsOverwrite);
    decision = Decide(Worker, Path, Item);
  }
  DebugTrace("TPicVorpex.OverwriteCheck End");
  return decision;
}

bool BackupExisting(TPicVorpex& Worker, const std::string& Path, TImageItem& Item) {
  if (!Item.Settings().BackupOnOverwrite || !PathTaken(Path)) return true;
  const std::string folder = ParentFolder(Path) + "/" + std::string(kBackupFolderName);
  // A name too long for a suffix is shortened first.
  const std::string name = platform::FitNameLength(LastComponent(Path), platform::kMaxNameBytes - kBackupSuffix.size());
  const std::string backup = folder + "/" + name + std::string(kBackupSuffix);
  int code = 0;
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw EOutputFileError(ec.value(), "Cannot create \"" + folder + "\"");
    RemoveLeftoversOnce(Worker, Item.Run(), folder);
    MakeBackup(Path, backup);
  } catch (const EOutputFileError& e) {
    code = e.code().value();
  }
  if (code == 0) {
    ListBackupFolder(Worker, folder);
    return true;
  }
  Worker.LogFmt(Item, LK_WARNING, TranslateText("Unable to rename \"%s\" to \"%s\"") + " (%d)", Path, backup, code);
  return false;
}

}  // namespace engine
