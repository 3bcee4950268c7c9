// Writing outputs under the saving lock: a file (overwrite rules, backups, optimiser, date,
// written beside its name and renamed into place), an entry of the run's ZIP archive, and
// the opening and closing of that archive and of the run's PDF document.
#include "engine/WriteOutput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Encoding.h"
#include "engine/EngineStepMissing.h"
#include "engine/ImageItem.h"
#include "engine/OutputFile.h"
#include "engine/PathParts.h"
#include "engine/PicVorpex.h"
#include "engine/RunArchive.h"
#include "engine/RunDocument.h"
#include "engine/WriteOutputSteps.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "platform/ExtendedAttributes.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxRasterThreads.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kErrorSaving = TT("Error saving \"%s\"");

// A ZIP run writes no file under the output name: its lines name the entry and the archive.
struct TOutputTexts {
  std::string_view ErrorSaving;
  std::string_view Saved;
  std::string_view ResizedAndSaved;
};
constexpr TOutputTexts kFileTexts = {kErrorSaving, TT("Saved as \"%s\""),
                                     TT("Resizing %s from %dx%d to %dx%d. Saved as \"%s\"")};
constexpr TOutputTexts kEntryTexts = {TT("Error saving \"%s\" in \"%s\""), TT("Saved as \"%s\" in \"%s\""),
                                      TT("Resizing %s from %dx%d to %dx%d. Saved as \"%s\" in \"%s\"")};

// Where an output went: a file, or an entry of the run's archive.
struct TOutputPlace {
  std::string Name;     // the file's path, or the entry's name
  std::string Archive;  // the archive's path; empty for a file
  const TOutputTexts& Texts() const { return Archive.empty() ? kFileTexts : kEntryTexts; }
};

// "Error saving "path"" (translated), with the reason after a colon when there is one.
void LogSaveError(TPicVorpex& w, const TRunState& run, int64_t taskId, const TOutputPlace& place,
                  const TLogText& reason) {
  std::vector<TFormatArg> args = {TFormatArg(place.Name)};
  if (!place.Archive.empty()) args.emplace_back(place.Archive);
  const TLogText line = FormatLogText(TranslatedLogText(place.Texts().ErrorSaving), std::span<const TFormatArg>(args));
  w.Log(run, LK_ERROR, reason.English.empty() ? line : line + ": " + reason, taskId);
}
void LogSaveError(TPicVorpex& w, const TRunState& run, int64_t taskId, const std::string& path,
                  const TLogText& reason) {
  LogSaveError(w, run, taskId, TOutputPlace{path, {}}, reason);
}
void LogSaveError(TPicVorpex& w, const TImageItem& item, const std::string& path, const TLogText& reason) {
  LogSaveError(w, item.Run(), item.TaskID, path, reason);
}

std::string SystemReason(int code) { return code == 0 ? std::string() : std::strerror(code); }

std::time_t ToTimeT(fs::file_time_type date) {
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(date));
}

bool HasSourceDate(const TImageItem& item) { return item.OriginalDate != fs::file_time_type{}; }

// The item's saved line for the output Name: the long form in multithreaded runs, whatever
// their number of tasks (a PDF run has one).
THeldSavedLine SavedLineOf(const TImageItem& item, std::string name) {
  THeldSavedLine line;
  line.TaskID = item.TaskID;
  line.Name = std::move(name);
  if (!item.Settings().Multithread || !item.Io) return line;
  const auto& params = item.Io->Params();
  line.Source = SafeFormat("\"%s\" [%s]", item.Filename, SourceFormatName(item));
  line.Width = params.Width();
  line.Height = params.Height();
  line.OutWidth = item.BmpOutput ? item.BmpOutput->Width() : 0;
  line.OutHeight = item.BmpOutput ? item.BmpOutput->Height() : 0;
  return line;
}

// "Saved as" the line's file, or its entry in Archive.
void LogSavedLine(TPicVorpex& w, const TRunState& run, const THeldSavedLine& line, const std::string& archive) {
  if (w.FLogMsgThresholdReached) return;
  const TOutputTexts& texts = TOutputPlace{line.Name, archive}.Texts();
  const bool resized = !line.Source.empty();
  std::vector<TFormatArg> args;  // they view the line's texts, which outlive them
  if (resized)
    args = {TFormatArg(line.Source), TFormatArg(line.Width), TFormatArg(line.Height), TFormatArg(line.OutWidth),
            TFormatArg(line.OutHeight)};
  args.emplace_back(line.Name);
  if (!archive.empty()) args.emplace_back(archive);
  w.LogFmtArgs(run, LK_INFO, resized ? texts.ResizedAndSaved : texts.Saved, line.TaskID, args);
}

// An entry's saved line waits (under FCsZipper) for the archive to take its name; no more
// lines wait than the log can still take.
void HoldSavedLine(TPicVorpex& w, TRunState& run, THeldSavedLine line) {
  if (w.FLogMsgThresholdReached) return;
  if (w.FMaxLogEntries > 0 && run.HeldLines.size() >= size_t(w.FMaxLogEntries.load())) return;
  run.HeldLines.push_back(std::move(line));
}

// The archive entry's name: below the common root when folders are mirrored, else the file name.
std::string EntryName(const TImageItem& item) {
  if (item.Settings().RecreateFolderStruct) {
    const auto below = RelativeBelow(item.OutputFilename, item.Run().OriginalRoot);
    if (below && !below->empty()) return *below;
  }
  return LastComponent(item.OutputFilename);
}

// The item's output in the run's archive, under the name it asks for (the archive may make
// it safe or unique when it is added).
TOutputPlace ArchivePlace(const TImageItem& item) {
  const std::shared_ptr<TRunArchive> archive = item.Run().Zipper;
  return {EntryName(item), archive ? archive->Destination() : item.Profile().Destination};
}

// The item's output as its lines name it: its file, or its entry of the run's archive.
TOutputPlace OutputPlace(const TImageItem& item) {
  return item.Profile().Action == AC_Zip ? ArchivePlace(item) : TOutputPlace{item.OutputFilename, {}};
}

TSaveResult SaveToArchive(TPicVorpex& w, TImageItem& item, raster::TPxMemoryStream& stream) {
  const int64_t size = stream.Size();
  const std::time_t date =
      item.Profile().KeepFileDate && HasSourceDate(item) ? ToTimeT(item.OriginalDate) : std::time(nullptr);
  TOutputPlace place = ArchivePlace(item);
  try {
    OptimizeStream(w, stream, item);
    std::lock_guard lock(w.FCsZipper);
    // A cancelled run adds nothing more, and what it did not add is not counted.
    if (item.Cancelled()) return {.Dropped = true};
    if (!item.Run().Zipper) throw std::runtime_error("the archive is not open");
    place.Name = item.Run().Zipper->Add(place.Name, stream.Bytes(), date, platform::ReadWriteBitsOf(item.Filename));
    HoldSavedLine(w, item.Run(), SavedLineOf(item, place.Name));
  } catch (const std::exception& e) {
    w.LogFmt(item, LK_ERROR, TT("Error adding to ZIP: %s"), e.what());
    LogSaveError(w, item.Run(), item.TaskID, place, {});
    return {};
  }
  w.AddWrittenSpace(item, size);
  return {.Success = true};
}

// Lists a written output whether or not the run was cancelled since: it is on disk.
void ListOutput(TPicVorpex& w, const std::string& path) {
  std::lock_guard lock(w.FCsFilesOut);
  w.FilesOut.push_back(path);
}

int64_t SizeOnDisk(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

TSaveResult SaveToFile(TPicVorpex& w, TImageItem& item, raster::TPxMemoryStream& stream) {
  std::string path = item.OutputFilename;
  const TOverwriteDecision decision = OverwriteCheck(w, path, item);
  if (decision == TOverwriteDecision::Declined) return {.Skipped = true};
  if (decision == TOverwriteDecision::Cancelled) return {.Dropped = true};
  if (decision == TOverwriteDecision::BackupFailed) {
    LogSaveError(w, item, path, TranslatedLogText(TT("no backup could be made; the existing file is kept")));
    return {};
  }
  item.OutputFilename = path;
  w.SetOutFn(path);

  const std::string folder = ParentFolder(path);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) w.LogFmt(item, LK_ERROR, TT("Unable to create directory \"%s\""), folder);
  RemoveLeftoversOnce(w, item.Run(), folder);

  // The optimiser works on a private copy; when it cannot be started the unoptimised
  // output is still written, and the file fails.
  const bool optimised = OptimizeStreamChecked(w, stream, item);
  DebugTrace("Stream.SaveToFile " + path);
  try {
    TOutputFile out(path);
    out.Write(stream.Bytes());
    out.Close();
    // An output is readable by no one who could not read its source (a collage: each picture).
    unsigned readWriteBits = platform::ReadWriteBitsOf(item.Filename);
    if (item.IsCollage)
      for (const std::string& picture : item.Settings().Files) readWriteBits &= platform::ReadWriteBitsOf(picture);
    out.NarrowModeToBits(readWriteBits);
    // The replacement tells a later run which backup holds its original.
    if (decision == TOverwriteDecision::Replace)
      if (const std::string mark = OriginalBackupMark(item.OriginalBackup, stream.Bytes()); !mark.empty())
        platform::SetExtendedAttribute(out.TempPath(), std::string(kOriginalBackupAttribute), mark);
    if (item.Profile().KeepFileDate && HasSourceDate(item)) out.SetModificationTime(item.OriginalDate);
    // A file that cannot go to the trash stays, and the output is not written.
    if (decision == TOverwriteDecision::TrashFirst && !TrashReplacedFile(w, item.Run(), item.TaskID, path)) return {};
    out.Commit(decision == TOverwriteDecision::Replace);
  } catch (const EOutputFileError& e) {
    LogSaveError(w, item, path, UntranslatedLogText(SystemReason(e.code().value())));
    return {};
  }
  ListOutput(w, path);
  if (!optimised) {
    LogSaveError(w, item, path, {});
    return {.Written = true};
  }
  LogSavedLine(w, item.Run(), SavedLineOf(item, path), "");
  w.AddWrittenSpace(item, SizeOnDisk(path));
  return {.Success = true, .Written = true};
}

// PDF action: the output bitmap as the image of the run document's open page, unless the
// frame loop placed the file's pages. A page whose image fails stays blank and fails its file.
TSaveResult SaveToDocument(TPicVorpex& w, TImageItem& item) {
  const std::shared_ptr<TRunDocument> document = item.Run().Pdf;
  if (!document) {
    LogSaveError(w, item, item.OutputFilename, {});
    return {};
  }
  if (item.PdfPagesPlaced) return {.Success = true};
  try {
    document->NarrowModeTo(item.Filename);
    AddPdfPage(document->Document, *item.BmpOutput, item);
  } catch (const std::exception& e) {
    LogSaveError(w, item, document->Destination, UntranslatedLogText(e.what()));
    return {};
  }
  // The document's own size counts once it is written (CloseRunTarget).
  w.AddWrittenSpace(item, 0);
  return {.Success = true};
}

// A run target that could not be written leaves the list of outputs, and every file it
// held counts as failed.
// Every output of an archive or document run went into it: when it is not written, nothing of
// the run was, and "Space saved" has nothing to compare.
void ForgetWrittenSpace(TRunState& run) {
  run.SpaceBefore = 0;
  run.SpaceAfter = 0;
}

void DropRunTarget(TPicVorpex& w, TRunState& run, const std::string& prefix, const std::string& destination,
                   const std::string& reason) {
  run.ErrorCount += run.ProcessCount.exchange(0);
  ForgetWrittenSpace(run);
  w.LogFmt(run, LK_ERROR, prefix + TranslatedLogText(kErrorSaving) + ": %s", destination, reason);
  std::lock_guard lock(w.FCsFilesOut);
  std::erase(w.FilesOut, destination);
}

bool Taken(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// The lines of a run's archive or of its document.
struct TTargetTexts {
  const char* Prefix;   // of its errors
  const char* Skipped;  // a file of its name is kept, and it is dropped
  const char* Renamed;  // it took a free name
  const char* KeptAs;   // it took a free name, and the run fails
};
constexpr TTargetTexts kArchiveTexts = {
    "ZIP: ", TT("\"%s\" already exists; the run's archive is not written."),
    TT("\"%s\" already exists; the run's archive is saved as \"%s\"."),
    TT("\"%s\" was not replaced; the run's archive is kept as \"%s\".")};
constexpr TTargetTexts kDocumentTexts = {
    "PDF: ", TT("\"%s\" already exists; the run's document is not written."),
    TT("\"%s\" already exists; the run's document is saved as \"%s\"."),
    TT("\"%s\" was not replaced; the run's document is kept as \"%s\".")};

// Where the run's finished archive or document went.
struct TPlacement {
  std::string Path;     // the name it took; empty when it took none
  bool Failed = false;  // it could not take its destination's name and the run fails
};

// The run's finished archive or document, complete beside its destination, takes a name
// through Commit, which never replaces a file (EEXIST when the name is taken). The file the
// user agreed to replace (ConfirmedReplace) goes to the trash first. A file found at the
// name otherwise (made while the run went on) goes by the run's overwrite rule or the user's
// answer: overwrite sends it to the trash, rename takes a free name, skip keeps it and drops
// the new file. A cancelled question, or a file that cannot go to the trash, fails the run and
// keeps the new file under a free name, so neither file is lost.
TPlacement PlaceRunTarget(TPicVorpex& w, TRunState& run, const TTargetTexts& texts, const std::string& destination,
                          const std::function<void(const std::string&)>& commit) {
  std::string path = destination;
  bool agreed = destination == run.Settings.ConfirmedReplace;
  bool failed = false;
  // Each attempt finds the name free, or deals with the file there first; a file that takes
  // the name between the look and the commit is dealt with by the next one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (Taken(path) && !failed) {
      const std::string freeName = FreeOutputName(w, path);
      TOverwriteDecision decision = TOverwriteDecision::TrashFirst;
      if (!agreed)
        decision = DecideByRule(w, run, 0, path, [&] { return w.AskOverwriteHere(path, LastComponent(freeName)); });
      if ((decision == TOverwriteDecision::Replace || decision == TOverwriteDecision::TrashFirst) &&
          !TrashReplacedFile(w, run, 0, path))
        decision = TOverwriteDecision::Cancelled;
      if (decision == TOverwriteDecision::Declined) {
        // Its pictures are in no file: they failed.
        w.LogFmt(run, LK_ERROR, texts.Skipped, path);
        return {};
      }
      if (decision == TOverwriteDecision::Cancelled) {
        failed = true;
        w.LogFmt(run, LK_ERROR, texts.Prefix + TranslatedLogText(texts.KeptAs), path, freeName);
      } else if (decision == TOverwriteDecision::WriteNew) {
        w.LogFmt(run, LK_WARNING, texts.Renamed, path, freeName);
      }
      if (decision != TOverwriteDecision::Replace && decision != TOverwriteDecision::TrashFirst) path = freeName;
    } else if (Taken(path)) {
      path = FreeOutputName(w, path);
    }
    agreed = false;
    try {
      commit(path);
      return {path, failed};
    } catch (const EOutputFileError& e) {
      if (e.code().value() != EEXIST) throw;
    }
  }
  throw EOutputFileError(EEXIST, "Cannot create \"" + path + "\"");
}

// The run's target, in the list of outputs under the name it took, or out of it.
void ListRunTarget(TPicVorpex& w, const std::string& destination, const std::string& placed) {
  std::lock_guard lock(w.FCsFilesOut);
  const auto listed = std::ranges::find(w.FilesOut, destination);
  if (listed == w.FilesOut.end()) return;
  if (placed.empty())
    w.FilesOut.erase(listed);
  else
    *listed = placed;
}

// Puts the finished target in place and counts its files as the outcome says: processed when
// it took a name; failed when the run fails, or when a file of its name is kept instead and
// the pictures are in no file. The name it took; empty when it took none.
std::string PlaceAndCount(TPicVorpex& w, TRunState& run, const TTargetTexts& texts, const std::string& destination,
                          const std::function<void(const std::string&)>& commit) {
  TPlacement placed;
  try {
    placed = PlaceRunTarget(w, run, texts, destination, commit);
  } catch (const std::exception& e) {
    DropRunTarget(w, run, texts.Prefix, destination, e.what());
    return {};
  }
  ListRunTarget(w, destination, placed.Path);
  if (placed.Failed || placed.Path.empty()) run.ErrorCount += run.ProcessCount.exchange(0);
  if (placed.Path.empty()) ForgetWrittenSpace(run);
  return placed.Path;
}

}  // namespace

bool TrashReplacedFile(TPicVorpex& Worker, TRunState& Run, int64_t TaskID, const std::string& Path) {
  if (!Taken(Path)) return true;
  Worker.Log(Run, LK_INFO, TT("Destination file exists, recycling"), TaskID);
  std::string error;
  if (Worker.Host().MoveToTrash(Path, error)) return true;
  const TLogText why = FormatLogText(TranslatedLogText(TT("Unable to recycle \"%s\"")), Path);
  LogSaveError(Worker, Run, TaskID, Path, error.empty() ? why : why + ": " + error);
  return false;
}

void RemoveLeftoversOnce(TPicVorpex& Worker, TRunState& Run, const std::string& Folder) {
  {
    std::lock_guard lock(Run.LeftoversLock);
    if (!Run.LeftoversChecked.insert(Folder).second) return;
  }
  const int removed = platform::RemoveLeftoverTempFiles(Folder, Run.Started);
  if (removed > 0)
    Worker.LogFmt(Run, LK_INFO, TT("Removed %d temporary files that an interrupted run left in \"%s\"."), removed, Folder);
}

void LogOutputError(TPicVorpex& Worker, const TImageItem& Item, const std::string& Reason) {
  LogSaveError(Worker, Item.Run(), Item.TaskID, OutputPlace(Item), UntranslatedLogText(Reason));
}

TSaveResult SaveImage(TPicVorpex& Worker, TImageItem& Item) {
  DebugTrace("TPicVorpex.SaveImage - \"" + Item.OutputFilename + "\" Begin");
  TSaveResult result;
  {
    // Waiting for the lock and saving, this task leaves its core to the encoder.
    const TSavingScope saving(Item.Run().Computing);
    std::lock_guard save(Worker.FCsSave);
    const E_Action action = Item.Profile().Action;
    if (action == AC_Pdf) {
      result = SaveToDocument(Worker, Item);
      DebugTrace("TPicVorpex.SaveImage End");
      return result;
    }
    raster::TPxMemoryStream own;
    raster::TPxMemoryStream& stream = Item.MultiStream ? *Item.MultiStream : own;
    bool encoded = true;
    // The encoder stops at the cancel of the run: nothing more of the file is kept, and that is
    // no error of the file. The picture refused at the quality question (which cancels the run
    // too) fails as before; the pictures that waited for it are cut short.
    const auto cutShort = [&] { return Item.Cancelled() && !Item.QualityRefused; };
    if (!Item.MultiStream) {
      try {
        const int32_t cores = raster::GetLogicalProcessorCount();
        const raster::TEncodeThreadsScope threads(std::clamp(cores - Item.Run().Computing.Count(), 1, cores));
        encoded = BmpToStream(Worker, *Item.BmpOutput, GetOutputFormat(Worker, Item), Item, own);
      } catch (const EEngineStepMissing&) {
        throw;
      } catch (const std::exception& e) {
        if (cutShort()) return {.Dropped = true};
        LogOutputError(Worker, Item, e.what());
        return result;
      }
    }
    if (cutShort()) return {.Dropped = true};
    if (!encoded || stream.Size() == 0) {
      LogOutputError(Worker, Item, "");
      return result;
    }
    result = action == AC_Zip ? SaveToArchive(Worker, Item, stream) : SaveToFile(Worker, Item, stream);
  }
  DebugTrace("TPicVorpex.SaveImage End");
  return result;
}

std::string OpenRunTarget(TPicVorpex& Worker, TRunState& Run) {
  // A relative destination is taken below the first source's folder; the process's
  // current folder is never changed.
  const std::string base = Run.Settings.Files.empty() ? std::string() : ParentFolder(Run.Settings.Files.front());
  const std::string destination = ExpandPathRelativeTo(Run.ProfileCopy->Destination, base);
  // A folder the destination names that is not there yet is made, as for any output.
  std::error_code ec;
  fs::create_directories(ParentFolder(destination), ec);
  if (ec)
    throw ELogTextError(FormatLogText(TranslatedLogText(TT("Unable to create directory \"%s\"")), ParentFolder(destination)) +
                        ": " + ec.message());
  RemoveLeftoversOnce(Worker, Run, ParentFolder(destination));
  if (Run.ProfileCopy->Action == AC_Pdf) {
    // Written at the end, through a temporary file that takes its name only when it is
    // complete (CloseRunTarget).
    auto document = std::make_shared<TRunDocument>();
    document->Destination = destination;
    SetPdfDefaults(*Run.ProfileCopy, document->Document);
    document->Document.SetTitle(ExtractFileBaseName(destination));
    document->Document.BeginDoc();
    Run.Pdf = std::move(document);
    return destination;
  }
  try {
    Run.Zipper = std::make_shared<TRunArchive>(destination);
  } catch (const std::exception& e) {
    throw ELogTextError(FormatLogText(TranslatedLogText(kErrorSaving), destination) + ": " + e.what());
  }
  return destination;
}

void CloseRunTarget(TPicVorpex& Worker, TRunState& Run) {
  // The archive or document of a run cancelled before every file was handled holds part of
  // them only: it is never written under its name (an older file of that name stays), and
  // what was gathered is removed.
  const int64_t handled = int64_t(Run.ProcessCount) + Run.ErrorCount + Run.SkipCount;
  if (Run.Cancel && handled < int64_t(Run.Settings.Files.size()) && (Run.Pdf || Run.Zipper)) {
    const std::string destination = Run.Pdf ? Run.Pdf->Destination : Run.Zipper->Destination();
    Run.Pdf.reset();
    Run.Zipper.reset();
    Worker.LogFmt(Run, LK_INFO, TT("The run was cancelled: \"%s\" was not written."), destination);
    std::lock_guard lock(Worker.FCsFilesOut);
    std::erase(Worker.FilesOut, destination);
    return;
  }
  if (Run.Pdf) {
    const std::shared_ptr<TRunDocument> document = std::move(Run.Pdf);
    std::unique_ptr<TOutputFile> file;
    try {
      file = std::make_unique<TOutputFile>(document->Destination);
      document->Document.EndDocInto(*file);
    } catch (const std::exception& e) {
      DropRunTarget(Worker, Run, kDocumentTexts.Prefix, document->Destination, e.what());
      return;
    }
    PlaceAndCount(Worker, Run, kDocumentTexts, document->Destination, [&](const std::string& path) {
      file->Retarget(path);
      file->Commit(false);
      // The pages were counted as they were placed; the document's size is their share of it.
      Run.SpaceAfter += SizeOnDisk(path);
    });
  }
  if (!Run.Zipper) return;
  const std::shared_ptr<TRunArchive> archive = std::move(Run.Zipper);
  try {
    archive->Close();
  } catch (const std::exception& e) {
    DropRunTarget(Worker, Run, kArchiveTexts.Prefix, archive->Destination(), e.what());
    return;
  }
  const std::string placed = PlaceAndCount(Worker, Run, kArchiveTexts, archive->Destination(),
                                           [&](const std::string& path) { archive->Commit(path); });
  // The pictures' lines name the archive that holds them; none when it was not written.
  const std::vector<THeldSavedLine> lines = std::exchange(Run.HeldLines, {});
  if (!placed.empty())
    for (const THeldSavedLine& line : lines) LogSavedLine(Worker, Run, line, placed);
}

void NewRunDocumentPage(TPicVorpex& Worker, TRunState& Run) {
  if (!Run.Pdf) return;
  std::lock_guard save(Worker.FCsSave);
  Run.Pdf->Document.AddPage();
}

void AddRunDocumentPage(TPicVorpex& Worker, TImageItem& Item, bool NewPage) {
  const std::shared_ptr<TRunDocument> document = Item.Run().Pdf;
  if (!document) return;
  std::lock_guard save(Worker.FCsSave);
  // The source counts once, with the first of its pages.
  if (!std::exchange(Item.PdfPagesPlaced, true)) Worker.AddWrittenSpace(Item, 0);
  document->NarrowModeTo(Item.Filename);
  if (NewPage) document->Document.AddPage();
  AddPdfPage(document->Document, *Item.BmpOutput, Item);
}

}  // namespace engine
