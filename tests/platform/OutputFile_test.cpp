// Output files beyond their plain writing: names shortened to fit a folder entry, moves
// between two mounts of one file system, and the leftovers of runs that ended early, removed
// only where they are ours and nobody uses them any more.
#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/Utf8.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ValidUtf8(const std::string& text) {
  const std::u32string chars = ToUtf32(text);
  return std::none_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

// Every entry below a folder (links not followed), by relative path, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFileNames, LongNamesAreShortenedKeepingTheirExtensionAndStayApart) {
  EXPECT_EQ(FitNameLength("a.jpg"), "a.jpg");
  const std::string exact = std::string(251, 'x') + ".jpg";
  EXPECT_EQ(FitNameLength(exact), exact);
  EXPECT_NE(FitNameLength(exact, 245), exact);

  const std::string longA = std::string(300, 'p') + "A.jpg", longB = std::string(300, 'p') + "B.jpg";
  for (const std::string& name : {longA, longB}) {
    const std::string fitted = FitNameLength(name);
    EXPECT_EQ(fitted.size(), kMaxNameBytes) << fitted;
    EXPECT_TRUE(fitted.ends_with(".jpg")) << fitted;
    EXPECT_TRUE(fitted.starts_with("ppp")) << fitted;
  }
  EXPECT_NE(FitNameLength(longA), FitNameLength(longB));

  // Two-byte characters are never cut in half; a very long "extension" is not kept whole.
  const std::string accents = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "\xC3\xA9";
    return text + ".png";
  }();
  const std::string fitted = FitNameLength(accents, 100);
  EXPECT_LE(fitted.size(), 100u);
  EXPECT_TRUE(ValidUtf8(fitted)) << fitted;
  EXPECT_TRUE(fitted.ends_with(".png"));
  EXPECT_LE(FitNameLength("a." + std::string(300, 'e')).size(), kMaxNameBytes);
}

TEST(OutputFileMoves, AMoveBetweenTwoMountsOfOneFileSystemCopiesThenRemoves) {
  testsupport::ScratchDir dir;
  fs::create_directories(dir.Path() / "pics");
  fs::create_directories(dir.Path() / "kept");
  const testsupport::BindMount bind(dir.Path() / "pics", dir.Path() / "bind");
  if (!bind.Mounted()) TW_SKIP_MISSING(bind.Refusal());
  const std::string source = dir.File("bind/a.jpg"), target = dir.File("kept/a.jpg");
  testsupport::WriteFileBytes(source, {1, 2, 3, 4});
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto date = fs::last_write_time(source) - 100h;
  fs::last_write_time(source, date);
  // The plain rename really is refused between the two mounts.
  ASSERT_NE(::rename(source.c_str(), target.c_str()), 0);
  ASSERT_EQ(errno, EXDEV);

  MoveToNewName(source, target);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(testsupport::ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(target), date);

  // A link goes as a link; a name that is taken is never replaced and the source stays.
  fs::create_symlink("elsewhere.jpg", dir.File("bind/link.jpg"));
  MoveToNewName(dir.File("bind/link.jpg"), dir.File("kept/link.jpg"));
  EXPECT_EQ(fs::read_symlink(dir.File("kept/link.jpg")), "elsewhere.jpg");
  EXPECT_FALSE(fs::is_symlink(dir.File("bind/link.jpg")));
  testsupport::WriteFileBytes(source, {9});
  EXPECT_THROW(MoveToNewName(source, target), EOutputFileError);
  EXPECT_EQ(testsupport::ReadFileBytes(source), std::vector<uint8_t>{9});
  EXPECT_EQ(testsupport::ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Names(dir.File("kept")), (std::vector<std::string>{"a.jpg", "link.jpg"}));
}

TEST(OutputFileLeftovers, OnlyIdleTemporaryFilesTheProgramMadeAreRemoved) {
  testsupport::ScratchDir dir;
  const auto later = std::chrono::system_clock::now() + 1min;
  const auto write = [&](const std::string& name) { testsupport::WriteFileBytes(dir.File(name), {1}); };
  // Left by runs that ended early, made as the program makes them (their locks went with
  // them): a temporary output, and an archive's temporary file with its spool folder and the
  // archive library's file beside it.
  std::string output, zipTemp, spool;
  {
    output = ReserveTempFile(dir.File("a.jpg")).Path;
    const TReservedTempFile zip = ReserveTempFile(dir.File("r.zip"));
    zipTemp = zip.Path;
    const int folder = MakeTempFolder(zipTemp, spool);
    for (const char* entry : {"0", "1"}) WriteNewFileAt(folder, entry, spool + "/" + entry, std::vector<uint8_t>{1});
    ::close(folder);
  }
  write(fs::path(zipTemp).filename().string() + ".b0Ys4L");
  // The user's own files that only look alike, by name, owner and age: a temporary output, a
  // spool folder beside a temporary name, a library file beside a name that is gone.
  const std::vector<std::string> lookAlikes = {".u.jpg.0123456789.tmp", ".report.pdf.00aa11bb22.tmp",
                                               ".notes.abcdef0123.tmp", ".notes.abcdef0123.tmp.abc123/0",
                                               ".v.zip.abcdef0123.tmp.b0Ys4L"};
  fs::create_directories(dir.File(".notes.abcdef0123.tmp.abc123"));
  for (const std::string& name : lookAlikes) write(name);
  // In use: an output being written, and an archive whose library file sits beside it.
  TOutputFile live(dir.File("b.jpg"));
  const TReservedTempFile archive = ReserveTempFile(dir.File("s.zip"));
  write(fs::path(archive.Path).filename().string() + ".Zz9aB1");
  // Not ours: other names, a spool folder holding something else, a link, another owner.
  const std::vector<std::string> foreign = {
      "a.jpg",  "x.tmp", "a.jpg.0123456789.tmp", ".a.jpg.012345678.tmp", ".a.jpg.0123456789A.tmp",
      ".a.jpg.012345678g.tmp", ".a.jpg.0123456789.tmp.bak", ".a.jpg.0123456789.tmp.Q7xk2", "..0123456789.tmp"};
  for (const std::string& name : foreign) write(name);
  fs::create_directories(dir.File(".n.zip.0000000000.tmp.Abcdef"));
  write(".n.zip.0000000000.tmp.Abcdef/notes.txt");
  fs::create_symlink(dir.File("a.jpg"), dir.File(".l.jpg.1111111111.tmp"));
  write(".o.jpg.2222222222.tmp");
  ASSERT_EQ(::chown(dir.File(".o.jpg.2222222222.tmp").c_str(), 54321, 54321), 0);
  std::vector<std::string> kept = foreign;
  for (const char* name : {".n.zip.0000000000.tmp.Abcdef", ".n.zip.0000000000.tmp.Abcdef/notes.txt",
                           ".l.jpg.1111111111.tmp", ".o.jpg.2222222222.tmp", ".notes.abcdef0123.tmp.abc123"})
    kept.emplace_back(name);
  kept.insert(kept.end(), lookAlikes.begin(), lookAlikes.end());
  const std::string liveName = fs::path(live.TempPath()).filename().string();
  const std::string archiveName = fs::path(archive.Path).filename().string();
  for (const std::string& name : {liveName, archiveName, archiveName + ".Zz9aB1"}) kept.push_back(name);
  std::sort(kept.begin(), kept.end());

  // Nothing that changed after the run began counts as left over.
  EXPECT_EQ(RemoveLeftoverTempFiles(dir.Path().string(), std::chrono::system_clock::now() - 1h), 0);
  EXPECT_TRUE(fs::exists(output));

  EXPECT_EQ(RemoveLeftoverTempFiles(dir.Path().string(), later), 4);
  EXPECT_EQ(Names(dir.Path()), kept);
}

// The folders written into beside the user's files are never followed through a symbolic
// link, nor taken from another user; the program's own is opened (made when missing).
TEST(OutputFileFolders, AnOwnFolderIsNeverALinkNorAnotherUsers) {
  testsupport::ScratchDir dir;
  fs::create_directories(dir.File("elsewhere"));
  fs::create_directory_symlink(dir.File("elsewhere"), dir.File("linked"));
  try {
    ::close(OpenOwnFolder(dir.File("linked")));
    ADD_FAILURE() << "a link was followed";
  } catch (const EOutputFileError& e) {
    EXPECT_EQ(e.code().value(), ELOOP);
    EXPECT_NE(std::string(e.what()).find("is a symbolic link"), std::string::npos) << e.what();
  }
  const int made = OpenOwnFolder(dir.File("made"));
  EXPECT_GE(made, 0);
  ::close(made);
  EXPECT_TRUE(fs::is_directory(dir.File("made")));
  if (::geteuid() != 0) return;  // only the superuser can give a folder away
  ASSERT_EQ(::chown(dir.File("made").c_str(), 4242, 4242), 0);
  EXPECT_THROW(::close(OpenOwnFolder(dir.File("made"))), EOutputFileError);
}

unsigned ModeOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 07777u;
}

// Sets the process's file creation mask for a scope.
class TScopedUmask {
 public:
  explicit TScopedUmask(mode_t mask) : fOld(::umask(mask)) {}
  ~TScopedUmask() { ::umask(fOld); }
  TScopedUmask(const TScopedUmask&) = delete;
  TScopedUmask& operator=(const TScopedUmask&) = delete;

 private:
  mode_t fOld;
};

// Records every temporary file and folder with its mode at the moment it was made.
class TTempWatch {
 public:
  TTempWatch() {
    SetTempFileHookForTests([this](const std::string& path) { fMade.emplace_back(path, ModeOf(path)); });
  }
  ~TTempWatch() { SetTempFileHookForTests({}); }
  TTempWatch(const TTempWatch&) = delete;
  TTempWatch& operator=(const TTempWatch&) = delete;
  const std::vector<std::pair<std::string, unsigned>>& Made() const { return fMade; }

 private:
  std::vector<std::pair<std::string, unsigned>> fMade;
};

// A temporary file holds what may be a private picture before its mode is known: it is its
// owner's alone from the moment it is made. Only the finished file gets its mode, a new file's
// (the creation mask's) narrowed to its source, or the mode of the file it copies.
TEST(OutputFileModes, TemporariesAreTheOwnersAloneFromTheirCreationAndTheFileGetsItsModeLast) {
  testsupport::ScratchDir dir;
  const TTempWatch watch;
  struct TCase {
    mode_t Mask;
    unsigned Source, Output;
  };
  constexpr TCase kCases[] = {{022, 0644, 0644}, {022, 0600, 0600}, {002, 0664, 0664},
                              {002, 0640, 0640}, {077, 0644, 0600}, {027, 0666, 0640}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::oct << "mask " << c.Mask << ", source " << c.Source);
    const TScopedUmask mask(c.Mask);
    const std::string source = dir.File("source.jpg"), target = dir.File("out.png");
    testsupport::WriteFileBytes(source, {1});
    ASSERT_EQ(::chmod(source.c_str(), c.Source), 0);
    fs::remove(target);
    {
      TOutputFile out(target);
      EXPECT_EQ(ModeOf(out.TempPath()), 0600u);
      out.Write(std::vector<uint8_t>{3});
      out.Close();
      out.NarrowModeTo(source);
      EXPECT_EQ(ModeOf(out.TempPath()) & 077, 0u);
      out.Commit(false);
    }
    EXPECT_EQ(ModeOf(target), c.Output);
  }

  // A copy takes its source's mode; the archive's temporary file, its spool folder and the
  // spool's files are the owner's alone.
  const TScopedUmask mask(022);
  const std::string shared = dir.File("shared.jpg");
  testsupport::WriteFileBytes(shared, {4, 5});
  ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
  CopyToNewFile(shared, dir.File("copy.jpg"));
  EXPECT_EQ(ModeOf(dir.File("copy.jpg")), 0640u);
  const TReservedTempFile zip = ReserveTempFile(dir.File("r.zip"));
  std::string spool;
  const int folder = MakeTempFolder(zip.Path, spool);
  WriteNewFileAt(folder, "0", spool + "/0", std::vector<uint8_t>{1});
  ::close(folder);
  EXPECT_EQ(ModeOf(zip.Path), 0600u);
  EXPECT_EQ(ModeOf(spool), 0700u);
  EXPECT_EQ(ModeOf(spool + "/0"), 0600u);

  // Every one of them was as private when it was made.
  EXPECT_EQ(watch.Made().size(), std::size(kCases) + 4);
  for (const auto& [path, mode] : watch.Made()) EXPECT_EQ(mode & 077, 0u) << path << " " << std::oct << mode;
}

// An output is never more open than the file it was made from, also where it replaces a file.
TEST(OutputFileModes, AnOutputIsNoMoreOpenThanItsSource) {
  testsupport::ScratchDir dir;
  const std::string source = dir.File("private.jpg");
  testsupport::WriteFileBytes(source, {1});
  ::chmod(source.c_str(), 0600);
  const std::string replaced = dir.File("shared.png");
  testsupport::WriteFileBytes(replaced, {2});
  ::chmod(replaced.c_str(), 0664);
  const auto mode = [](const std::string& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  };
  for (const bool replace : {false, true}) {
    const std::string target = replace ? replaced : dir.File("new.png");
    TOutputFile out(target);
    out.Write(std::vector<uint8_t>{3});
    out.Close();
    out.NarrowModeTo(source);
    out.Commit(replace);
    EXPECT_EQ(mode(target), 0600u) << target;
  }
}

// A read-only source gives a read-only output, but the temporary file stays writable for its
// owner until then: the marks set on it before the commit need that (without it they fail for
// anyone but root), and the commit takes its own mark off.
TEST(OutputFileModes, AReadOnlySourceLeavesTheTemporaryWritableUntilTheCommit) {
  testsupport::ScratchDir dir;
  const TScopedUmask mask(022);
  const std::string source = dir.File("readonly.jpg"), target = dir.File("out.png");
  testsupport::WriteFileBytes(source, {1});
  ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
  TOutputFile out(target);
  out.Write(std::vector<uint8_t>{3});
  out.Close();
  out.NarrowModeTo(source);
  EXPECT_EQ(ModeOf(out.TempPath()), 0600u);
  out.Commit(false);
  EXPECT_EQ(ModeOf(target), 0444u);
  char value[64];
  EXPECT_LT(::getxattr(target.c_str(), "user.tarnowell.temporary", value, sizeof value), 0);
}

}  // namespace
