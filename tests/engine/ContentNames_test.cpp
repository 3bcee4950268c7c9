// Pictures of one kind named as another, written "as original" through every way a run
// writes them (copies, in place, moved, into an archive, into a document): each output's name
// tells the format it holds, the log names the content's format, a content without metadata
// leaves no metadata warning, and the run ends without warnings. Names that already tell
// the format written stay as they are, letter case and all.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

// A kind of content: how ImageMagick writes it, the extension its outputs "as original"
// get, what identify calls them, and how the run's log names the source.
struct TKind {
  const char* Name;
  const char* Coder;
  const char* Written;
  const char* Identified;
  const char* Logged;
};

constexpr TKind kKinds[] = {
    {"bmp", "bmp3", ".bmp", "BMP", "BMP"},  {"png", "png", ".png", "PNG", "PNG"},
    {"gif", "gif", ".gif", "GIF", "GIF"},   {"pcx", "pcx", ".pcx", "PCX", "PCX"},
    {"tga", "tga", ".tga", "TGA", "TGA"},   {"tif", "tiff", ".tif", "TIFF", "TIFF"},
    {"psd", "psd", ".psd", "PSD", "PSD"},   {"webp", "webp", ".webp", "WEBP", "WebP"},
    {"ppm", "ppm", ".jpg", "JPEG", "PXM"},  {"pgm", "pgm", ".jpg", "JPEG", "PXM"},
    {"pbm", "pbm", ".jpg", "JPEG", "PXM"},  {"ico", "ico", ".jpg", "JPEG", "ICO"},
    {"jpg", "jpeg", ".jpg", "JPEG", "JPG"},
};

// The names every kind is given, where they name another kind than its own.
constexpr const char* kNames[] = {".jpg", ".png", ".gif", ".bmp", ".tif", ".tga", ".pcx", ".psd", ".webp", ".ppm", ".ico"};

// One source: its file name, its kind and the name of its output.
struct TSource {
  std::string Name;
  const TKind* Kind;
  std::string Output;
};

const TKind& KindNamed(const std::string& name) {
  for (const TKind& kind : kKinds)
    if (kind.Name == name) return kind;
  return kKinds[0];
}

// Whether a name's extension is the kind's own (a PNM kind's own is any of .ppm, .pgm, .pbm).
bool OwnName(const TKind& kind, const std::string& extension) {
  const std::string own = std::string(".") + kind.Name;
  if (own == ".ppm" || own == ".pgm" || own == ".pbm") return extension == ".ppm";
  return extension == own;
}

std::vector<TSource> Sources() {
  std::vector<TSource> sources;
  for (const TKind& kind : kKinds)
    for (const std::string extension : kNames)
      if (!OwnName(kind, extension)) {
        const std::string base = std::string(kind.Name) + "-as-" + extension.substr(1);
        sources.push_back({base + extension, &kind, base + kind.Written});
      }
  // Names that tell the format written stay, whatever their spelling.
  const std::pair<const char*, const char*> kept[] = {
      {"JPEG.JPG", "jpg"}, {"long.jpeg", "jpg"}, {"stereo.jps", "jpg"}, {"jfif.jfif", "jpg"},
      {"Tiff.TIF", "tif"}, {"long.tiff", "tif"}, {"Targa.TGA", "tga"}, {"dib.dib", "bmp"}};
  for (const auto& [name, kind] : kept) sources.push_back({name, &KindNamed(kind), name});
  return sources;
}

class ContentNames : public TDriverTest {
 protected:
  void SetUp() override {
    TDriverTest::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists("/usr/bin/unzip")) TW_SKIP_MISSING("unzip missing");
    if (!fs::exists("/usr/bin/pdfinfo")) TW_SKIP_MISSING("poppler-utils missing");
    AddProfile("Original", [](foundation::TVorpexProfile& p) {
      p.Format = foundation::FM_Original;
      p.CopyExif = p.CopyXmp = p.CopyIptc = p.CopyIcc = true;
    });
  }

  // Writes every source into in/ afresh (and empties out/ and the trash).
  void MakeSources() {
    for (const char* folder : {"in", "out", "data", "unzipped"}) fs::remove_all(dir.Path() / folder);
    fs::create_directories(In());
    fs::create_directories(Out());
    const std::string picture = dir.File("picture.png");
    ASSERT_TRUE(imtest::Convert("-size 24x16 gradient:orange-purple " + Quote(picture)));
    for (const TKind& kind : kKinds) {
      const std::string made = dir.File(std::string("made.") + kind.Name);
      const std::string options = std::string(kind.Name) == "pbm" ? " -threshold 50% " : " ";
      ASSERT_TRUE(imtest::Convert(Quote(picture) + options + kind.Coder + ":" + Quote(made))) << kind.Name;
    }
    for (const TSource& s : fSources) fs::copy_file(dir.File(std::string("made.") + s.Kind->Name), dir.File("in/" + s.Name));
  }

  // The sources are listed one by one: a folder would give only the names the file list takes.
  TDriverRun Run(const std::string& action, const std::string& dest, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--profiles", Profiles(), "--profile", "Original", "--action", action,
                                     "--threads", "3", "--dest", dest};
    args.insert(args.end(), more.begin(), more.end());
    for (const TSource& s : fSources) args.push_back(dir.File("in/" + s.Name));
    return RunDriver(args, {"XDG_DATA_HOME=" + dir.File("data")});
  }

  // What identify calls a file's format.
  static std::string Identified(const std::string& path) {
    return CommandText("/usr/bin/identify -format '%m' " + Quote(path) + " 2>/dev/null");
  }
  // The same for every file of a folder at once, by file name (a file of several frames or
  // layers by its first).
  static std::map<std::string, std::string> IdentifiedIn(const std::string& folder) {
    std::map<std::string, std::string> kinds;
    const std::string text = CommandText("cd " + Quote(folder) + " && /usr/bin/identify -format '%f|%m\\n' * 2>/dev/null");
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (const size_t bar = line.rfind('|'); bar != std::string::npos) kinds.emplace(line.substr(0, bar), line.substr(bar + 1));
      at = end + 1;
    }
    return kinds;
  }

  // The run's counters and log, then each output in folder (named by the source's output
  // name) against its content; the sources that failed are counted in fFailing.
  void Check(const std::string& action, const TDriverRun& r, const std::string& folder) {
    EXPECT_EQ(r.ExitCode, 0) << action << "\n" << r.Output;
    EXPECT_EQ(r.Counter("processed"), int64_t(fSources.size())) << action;
    EXPECT_FALSE(r.Has("Loading of metadata failed")) << action << "\n" << r.Output;
    const auto kinds = folder.empty() ? std::map<std::string, std::string>() : IdentifiedIn(folder);
    for (const TSource& s : fSources) {
      const std::string logged = "\"" + dir.File("in/" + s.Name) + "\" [" + s.Kind->Logged + "]";
      const auto found = kinds.find(s.Output);
      const std::string written = found == kinds.end() ? "" : found->second;
      const bool named = action == "Pdf" || r.Has(logged);  // a document run names no file
      // identify calls a BMP of the version 3 header "BMP3".
      const bool right = folder.empty() || written.starts_with(s.Kind->Identified);
      EXPECT_TRUE(named) << action << ": the log does not name " << s.Name << " as " << logged
                         << (fFailing.empty() ? "\n" + r.Output : "");
      EXPECT_TRUE(right) << action << ": " << s.Output << " holds \"" << written << "\", not " << s.Kind->Identified;
      if (!named || !right) fFailing.insert(action + " " + s.Name);
    }
  }

  std::set<std::string> Outputs() const {
    std::set<std::string> names;
    for (const TSource& s : fSources) names.insert(s.Output);
    return names;
  }
  static std::set<std::string> Listed(const std::string& folder) {
    const std::vector<std::string> paths = PathsBelow(folder);
    return {paths.begin(), paths.end()};
  }

  std::vector<TSource> fSources = Sources();
  std::set<std::string> fFailing;
};

TEST_F(ContentNames, EveryOutputIsNamedByTheFormatItHoldsOnEveryRoad) {
  MakeSources();
  TDriverRun r = Run("Copies", Out());
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_EQ(Listed(Out()), Outputs());
  Check("Copies", r, Out());

  MakeSources();
  r = Run("Move", Out());
  EXPECT_EQ(Listed(Out()), Outputs());
  EXPECT_TRUE(Listed(In()).empty());
  Check("Move", r, Out());

  // In place: each output where its source was; a source whose name changed goes to the trash.
  MakeSources();
  r = Run("Original", "<original>");
  EXPECT_EQ(Listed(In()), Outputs()) << r.Output;
  std::set<std::string> trashed;
  for (const TSource& s : fSources)
    if (s.Output != s.Name) trashed.insert(s.Name);
  EXPECT_EQ(Listed(dir.File("data/Trash/files")), trashed);
  Check("Original", r, In());

  // The archive's entries, and what they hold once taken out.
  MakeSources();
  r = Run("Zip", dir.File("out/pictures.zip"));
  const std::string list = CommandText("/usr/bin/unzip -Z1 " + Quote(dir.File("out/pictures.zip")));
  std::set<std::string> entries;
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find('\n', at), list.size());
    entries.insert(list.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(entries, Outputs());
  CommandText("/usr/bin/unzip -q -o " + Quote(dir.File("out/pictures.zip")) + " -d " + Quote(dir.File("unzipped")));
  Check("Zip", r, dir.File("unzipped"));

  // One document of a page per source.
  MakeSources();
  r = Run("Pdf", dir.File("out/pictures.pdf"));
  const std::string info = CommandText("/usr/bin/pdfinfo " + Quote(dir.File("out/pictures.pdf")));
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoul(info.substr(pages + 6)), fSources.size()) << info;
  Check("Pdf", r, "");

  std::cout << "[ content ] " << fFailing.size() << " of " << fSources.size() * 5 << " cases failed\n";
}

// Replacing an original whose name changes: the output takes the name its format gives, and
// a file already holding that name is kept (the output takes a free name, or with backups
// the same rules as any new name); the source goes to the trash, nothing is lost.
TEST_F(ContentNames, AnOriginalRenamedByItsFormatTakesAFreeNameBesideAnotherFile) {
  fSources = {{"a.jpg", &KindNamed("bmp"), "a (2).bmp"}};
  MakeSources();
  ASSERT_TRUE(imtest::Convert("-size 8x8 xc:red " + Quote(dir.File("in/a.bmp"))));
  const auto other = testsupport::ReadFileBytes(dir.File("in/a.bmp"));
  const auto source = testsupport::ReadFileBytes(dir.File("in/a.jpg"));
  const TDriverRun r = Run("Original", "<original>", {"--backup"});
  if (const std::string missing = r.MissingStep(); !missing.empty()) TW_SKIP_MISSING(missing);
  EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
  EXPECT_EQ(Listed(In()), (std::set<std::string>{"a (2).bmp", "a.bmp"})) << r.Output;
  EXPECT_TRUE(r.Has("the output is saved as \"" + dir.File("in/a (2).bmp") + "\"")) << r.Output;
  EXPECT_TRUE(Identified(dir.File("in/a (2).bmp")).starts_with("BMP"));
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/a.bmp")), other);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("data/Trash/files/a.jpg")), source);
}

// A collage "as original" is written in the format its destination's extension names (JPEG
// where it names none or one the collage is not written in), under a name that says so; its
// saved line names that format and the size the collage was made in.
TEST(CollageContent, TheDestinationsExtensionNamesTheFormatWritten) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  StartImageLibraries();
  testsupport::ScratchDir dir;
  fs::create_directories(dir.File("pictures"));
  const std::string first = MakeTwoColourJpeg(dir, "pictures/a.jpg", 40, 20);
  const struct {
    const char* Destination;
    const char* Written;  // below the first picture's folder
    const char* Identified;
    const char* Logged;
  } cases[] = {
      {"collage.png", "collage.png", "PNG", "PNG"},   {"collage.bmp", "collage.bmp", "BMP3", "BMP"},
      {"collage.gif", "collage.gif", "GIF", "GIF"},   {"collage.tif", "collage.tif", "TIFF", "TIFF"},
      {"collage.tga", "collage.tga", "TGA", "TGA"},   {"collage.pcx", "collage.pcx", "PCX", "PCX"},
      {"collage.psd", "collage.psd", "PSD", "PSD"},   {"collage.webp", "collage.webp", "WEBP", "WebP"},
      {"collage.jp2", "collage.jp2", "JP2", "JP2"},   {"collage.j2k", "collage.jp2", "JP2", "JP2"},
      {"Collage.JPG", "Collage.JPG", "JPEG", "JPG"},  {"collage.jpeg", "collage.jpeg", "JPEG", "JPG"},
      {"collage.pdf", "collage.jpg", "JPEG", "JPG"},  {"collage.ico", "collage.jpg", "JPEG", "JPG"},
      {"collage", "collage", "JPEG", "JPG"},          {"collage.dat", "collage.dat", "JPEG", "JPG"},
  };
  int failing = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Destination);
    TWorkerRig rig;
    rig.profile.Action = foundation::AC_Collage;
    rig.profile.Format = foundation::FM_Original;
    rig.profile.Destination = c.Destination;
    rig.worker->Action = foundation::AC_Collage;
    rig.worker->Files = {first};
    rig.worker->Multithread = true;
    auto collage = std::make_unique<raster::TPxBitmap>();
    ASSERT_TRUE(collage->Allocate(30, 20, raster::px24RGB));
    collage->FillBytes(200);
    rig.worker->SetCollageBmp(std::move(collage));
    rig.worker->Resume();
    ASSERT_TRUE(rig.WaitFinished());
    const std::string written = dir.File(std::string("pictures/") + c.Written);
    const std::string identified =
        CommandText("/usr/bin/identify -format '%m %wx%h' " + Quote(written) + " 2>/dev/null");
    const std::string line = "Resizing \"" + rig.profile.Destination + "\" [" + c.Logged + "] from 30x20 to 30x20. Saved as \"" + written + "\"";
    std::string log;
    for (const auto& [kind, text] : rig.host.LogLines()) log += text + "\n";
    EXPECT_EQ(identified, std::string(c.Identified) + " 30x20") << log;
    EXPECT_TRUE(rig.Logged(line)) << line << "\n" << log;
    EXPECT_EQ(rig.worker->ErrorCount(), 0) << log;
    failing += identified != std::string(c.Identified) + " 30x20" || !rig.Logged(line);
    fs::remove(written);
  }
  std::cout << "[ collage ] " << failing << " of " << std::size(cases) << " cases failed\n";
}

}  // namespace
