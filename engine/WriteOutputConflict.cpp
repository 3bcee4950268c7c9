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
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/system/SystemUtils.h"
#include "platform/ExtendedAttributes.h"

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

// Room a numbered name needs beyond the name it numbers: " (" + a 32-bit number + ")".
constexpr size_t kNumberRoom = 13;

// The first numbered name that neither a file nor an output of this run holds; a name too
// long for the number is shortened first, so that the free name fits the file system.
std::string FreeName(TPicVorpex& w, const std::string& path) {
  std::string base = path;
  if (LastComponent(path).size() + kNumberRoom > platform::kMaxNameBytes)
    base = ParentFolder(path) + "/" +
           platform::FitNameLength(LastComponent(path), platform::kMaxNameBytes - kNumberRoom);
  std::string name = NextFreeNumberedFileName(base);
  while (WrittenByRun(w, name)) name = NextFreeNumberedFileName(name);
  return name;
}

// A hard link where the file system has them, else a copy, named Name in the folder open at
// Folder; raises EOutputFileError (EEXIST when the name is taken).
void MakeBackup(const std::string& path, int folder, const std::string& name, const std::string& backup) {
  if (::linkat(AT_FDCWD, path.c_str(), folder, name.c_str(), 0) == 0) return;
  const int code = errno;
  if (code == EEXIST) throw EOutputFileError(code, "Backup exists");
  struct stat info{};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) throw EOutputFileError(EEXIST, "Backup exists");
  // The copy goes through the folder that was opened, never through a name that could lead elsewhere.
  const std::string held = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  CopyToNewFile(path, ::stat(("/proc/self/fd/" + std::to_string(folder)).c_str(), &info) == 0 ? held : backup);
}

// The mark an output that replaced a backed-up file carries: the digests of its original
// (the backup's bytes) and of its own bytes.
constexpr std::string_view kMarkKind = "sha256";

std::string OriginalMark(const std::string& original, const std::string& output) {
  return std::string(kMarkKind) + ":" + original + ":" + output;
}

// True when the file at Path is still the output its mark describes and the backup Name in
// the folder open at Folder still holds that output's original: Original takes its digest.
// A mark without digests (written by older versions) proves nothing.
bool HoldsOriginalOf(int folder, const std::string& name, const std::string& path, std::string& original) {
  std::string mark;
  if (!platform::GetExtendedAttribute(path, std::string(kOriginalBackupAttribute), mark)) return false;
  const std::string prefix = std::string(kMarkKind) + ":";
  if (!mark.starts_with(prefix)) return false;
  const std::string_view digests = std::string_view(mark).substr(prefix.size());
  const size_t colon = digests.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string wantOriginal(digests.substr(0, colon)), wantOutput(digests.substr(colon + 1));
  if (wantOriginal.empty() || wantOutput.empty()) return false;
  if (SHA256HexOfFileAt(AT_FDCWD, path) != wantOutput || SHA256HexOfFileAt(folder, name) != wantOriginal) return false;
  original = wantOriginal;
  return true;
}

// "device:inode" of the entry Name in the folder open at Folder; empty when there is none.
std::string IdentityAt(int folder, const std::string& name) {
  struct stat info{};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return {};
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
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
    {100, TT("\"%s\" already exists, user selected to overwrite the file."), TOverwriteDecision::Replace, false},
    {101, TT("\"%s\" already exists, user selected to skip the file."), TOverwriteDecision::Declined, false},
    {102, TT("\"%s\" already exists, user selected to rename the new file."), TOverwriteDecision::WriteNew, false},
    {110, TT("\"%s\" already exists, user selected to overwrite the file and all following."),
     TOverwriteDecision::Replace, true},
    {111, TT("\"%s\" already exists, user selected to skip the file and all following."), TOverwriteDecision::Declined,
     true},
    {112, TT("\"%s\" already exists, user selected to rename the new file and all following."),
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
  if (decision == TOverwriteDecision::Cancelled) w.CancelRun(item);
  if (decision == TOverwriteDecision::Replace)
    return BackupExisting(w, path, item) ? TOverwriteDecision::Replace : TOverwriteDecision::BackupFailed;
  if (decision == TOverwriteDecision::WriteNew) path = freeName;
  return decision;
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
  w.LogFmt(item, LK_WARNING, TT("\"%s\" already exists and is not the file being processed; the output is saved as \"%s\"."),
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
  if (path == item.Settings().ConfirmedReplace) return TOverwriteDecision::TrashFirst;
  if (action == AC_Move && IsAnotherSource(path, item)) return KeepOtherFile(w, path, item);
  // A copy never takes its own source's place, whatever the rule: only resizing the
  // originals (or moving) replaces the source.
  if (action != AC_Move && IsOwnSource(path, item)) {
    const std::string freeName = FreeName(w, path);
    w.LogFmt(item, LK_WARNING, TT("The output would replace its own source \"%s\"; it is saved as \"%s\"."), path,
             freeName);
    path = freeName;
    return TOverwriteDecision::WriteNew;
  }
  const std::string freeName = FreeName(w, path);
  if (item.Cancelled()) return TOverwriteDecision::Cancelled;
  const TOverwriteDecision decision = DecideByRule(
      w, item.Run(), item.TaskID, path, [&] { return w.AskOverwriteQuestion(path, LastComponent(freeName)); });
  return Apply(w, decision, path, freeName, item);
}

}  // namespace

std::string FreeOutputName(TPicVorpex& Worker, const std::string& Path) { return FreeName(Worker, Path); }

TOverwriteDecision DecideByRule(TPicVorpex& Worker, TRunState& Run, int64_t TaskID, const std::string& Path,
                                const std::function<int()>& Ask) {
  DebugTrace("Check OverwriteBehavior");
  switch (Run.OverwriteBehavior.load()) {
    case OW_Overwrite: return TOverwriteDecision::Replace;
    case OW_Skip: return TOverwriteDecision::Declined;
    case OW_Rename: return TOverwriteDecision::WriteNew;
    case OW_Prompt: break;
    default: throw std::runtime_error("Invalid OverwriteBehavior value");
  }
  const int answer = Ask();
  if (answer == kOverwriteCancelled) {
    Worker.Log(Run, LK_INFO, TT("Operation cancelled by user"), TaskID);
    return TOverwriteDecision::Cancelled;
  }
  const auto rule = std::ranges::find(kAnswers, answer, &TAnswerRule::Answer);
  if (rule == std::end(kAnswers)) return TOverwriteDecision::Declined;
  const TFormatArg args[] = {TFormatArg(Path)};
  Worker.LogFmtArgs(Run, LK_INFO, rule->Line, TaskID, args);
  if (rule->ForAll) Run.OverwriteBehavior = RuleOf(rule->Decision);
  return rule->Decision;
}

std::string OriginalBackupMark(const std::string& OriginalDigest, std::span<const uint8_t> Output) {
  if (OriginalDigest.empty()) return {};
  const std::string output = SHA256HexOfBytes(Output);
  return output.empty() ? std::string() : OriginalMark(OriginalDigest, output);
}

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
  Item.OriginalBackup.clear();
  if (!Item.Settings().BackupOnOverwrite || !PathTaken(Path)) return true;
  const std::string folder = ParentFolder(Path) + "/" + std::string(kBackupFolderName);
  // A name too long for a suffix is shortened first.
  const std::string name = platform::FitNameLength(LastComponent(Path), platform::kMaxNameBytes - kBackupSuffix.size()) +
                           std::string(kBackupSuffix);
  const std::string backup = folder + "/" + name;
  int code = 0;
  std::string reason;
  int folderFd = -1;
  try {
    folderFd = platform::OpenOwnFolder(folder);
    RemoveLeftoversOnce(Worker, Item.Run(), folder);
    MakeBackup(Path, folderFd, name, backup);
  } catch (const EOutputFileError& e) {
    code = e.code().value();
    if (folderFd < 0) reason = e.what();
  }
  if (code == EEXIST) {
    // An existing backup is never replaced. It may already hold this file (a link made by a
    // run that ended before replacing it), or the original that an earlier run of ours
    // replaced by the file that is there now: then the original stays safe and the file may
    // be replaced. Otherwise the file is another original, and is kept.
    const std::string existing = IdentityAt(folderFd, name);
    const auto current = TFileIdentity::Of(Path);
    const bool same = current && existing == std::to_string(current->Device) + ":" + std::to_string(current->Inode);
    std::string original;
    if (same) {
      original = SHA256HexOfFileAt(folderFd, name);
    } else if (!existing.empty() && HoldsOriginalOf(folderFd, name, Path, original)) {
      Worker.LogFmt(Item, LK_WARNING,
                    TT("\"%s\" already holds the original of \"%s\"; it is kept, and the file is replaced without a new backup."),
                    backup, Path);
    }
    if (!original.empty()) {
      Item.OriginalBackup = original;
      code = 0;
    }
  } else if (code == 0) {
    Item.OriginalBackup = SHA256HexOfFileAt(folderFd, name);
  }
  if (folderFd >= 0) ::close(folderFd);
  if (code == 0) {
    ListBackupFolder(Worker, folder);
    return true;
  }
  if (!reason.empty())
    Worker.LogFmt(Item, LK_WARNING, "%s", reason);
  else
    Worker.LogFmt(Item, LK_WARNING, TranslatedLogText(TT("Unable to rename \"%s\" to \"%s\"")) + " (%d)", Path, backup,
                  code);
  return false;
}

}  // namespace engine
