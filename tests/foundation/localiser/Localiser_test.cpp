/*
 * Runs a TLocaliser against language files written to a scratch folder and checks which texts come
 * back. Initialise, load_translation_file or locale_files.Select picks a file, its entries are
 * matched with the English tables in in_code and in_comps, and the free functions TranslateText,
 * TranslateViaHook and TranslateComponentText then answer from the localiser that
 * TLocaliser::Current() names. The scratch registry holds the stored choice that Initialise reads
 * at start-up. A test therefore writes its files and sets its handlers before the Initialise call
 * that is to see them.
 */
#include "foundation/localiser/Localiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <set>
#include <thread>

#include "foundation/ini/RegistryAccess.h"
#include "foundation/product/ServiceHooks.h"
#include "platform/Registry.h"
#include "tests/foundation/localiser/LanguageFileWriter.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace foundation;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::ScratchXdg;
using testsupport::TLanguageFileContents;
using testsupport::WriteLanguageFile;

// Shared by the localiser and the entries of both sample files, so an entry counts as up to date
// unless its row says otherwise; "Close" with 61 is one too high.
constexpr int kRevision = 60;

// Mixes usable entries with ones that must be ignored, one reason to a row. LangCode and LocName
// keep the defaults of the struct, which the tests see as 1031 and "Deutsch".
TLanguageFileContents GermanFile() {
  TLanguageFileContents file;
  file.Translator = "Hans";
  file.Email = "hans@example.com";
  file.InCode = {
      {"Save", "Speichern", kRevision},
      {"Open file", "Datei öffnen", kRevision},  // the English text has since changed
      {"Close", "Schließen", kRevision + 1},     // made for a revision that is not there
      {"Copy %s", "Kopiere %d", kRevision},      // specifiers that do not match
      {"Exit", "Beenden", kRevision},
      {"Two\r\nlines", "Zwei\r\nZeilen", kRevision},
  };
  // The English text is "Save" here too, but the translation differs from "Speichern", so a test
  // can tell which of the two tables answered.
  file.InComps = {{"frmMain.btSave.Caption", "Sichern", kRevision}};
  return file;
}

// Translates just "Save" and "Exit", the two texts that the test with worker threads compares in
// all three languages.
TLanguageFileContents FrenchFile() {
  TLanguageFileContents file;
  file.LangCode = 1036;
  file.LocName = "Français";
  file.InCode = {{"Save", "Enregistrer", kRevision}, {"Exit", "Quitter", kRevision}};
  return file;
}

// Gives each test a localiser with six English texts and one component text, but no language file:
// lang is only a path until a test writes into it.
class LocaliserTest : public ::testing::Test {
 protected:
  LocaliserTest() {
    // With SP_ABSOLUTE the folder name is taken as a full path, so the files are looked for in
    // lang itself and not relative to some program folder.
    loc.folder_origin = SP_ABSOLUTE;
    loc.folder_name = lang;
    loc.revision = kRevision;
    // The order fixes the positions 0 to 5, which become section names such as 0005_INCODE in the
    // original file. "Open files" differs by one letter from the entry in GermanFile, which is
    // what makes that entry stale.
    for (const char* text : {"Save", "Open files", "Close", "Copy %s", "Exit", "Two\r\nlines"})
      loc.in_code.direct_add(text);
    loc.in_comps.direct_add("frmMain.btSave.Caption").set_original("Save");
  }

  std::string StoredChoice() const {
    return ReadRegString(HKEY_CURRENT_USER, loc.reg_key, "locale_file", false, "<none>");
  }

  // Members are built from top to bottom and destroyed in reverse, so the registry folders and the
  // locale are redirected before loc exists and stay so until it is gone. lang needs dir for the
  // same reason.
  ScratchXdg xdg;
  ScopedEnv locale{"LC_ALL", "de_DE.UTF-8"};
  ScratchDir dir;
  std::string lang = dir.File("Lang");
  TLocaliser loc;
};

// Follows the whole start-up path: Initialise lists the folder, picks the file for the user's
// locale, loads it and stores the choice.
TEST_F(LocaliserTest, AGermanFileTranslatesOnlyUpToDateTexts) {
  ASSERT_EQ(TLocaliser::Current(), &loc);
  EXPECT_EQ(TranslateText("Save"), "Save");  // nothing loaded yet
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", GermanFile()));
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_French.ini", FrenchFile()));
  loc.Initialise({"tarnowell"});  // no stored choice: the user's locale, 1031
  ASSERT_NE(loc.selected(), nullptr);
  EXPECT_EQ(loc.selected()->file_name(), "VPX_German.ini");
  EXPECT_EQ(loc.selected_LCID(), 1031u);
  // The last row of cases shows that the lookup is exact: another case or a trailing blank makes a
  // different text, and a text that is not found comes back unchanged. Entries that were rejected
  // behave the same way and show their English.
  const struct {
    std::string english, shown;
  } cases[] = {
      {"Save", "Speichern"},   {"Open files", "Open files"}, {"Close", "Close"},
      {"Copy %s", "Copy %s"},  {"Exit", "Beenden"},          {"Two\r\nlines", "Zwei\r\nZeilen"},
      {"save", "save"},        {"Save ", "Save "},           {"Not in the table", "Not in the table"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateText(c.english), c.shown) << c.english;
  EXPECT_EQ(TranslateViaHook("Exit"), "Beenden");  // what the log and the other parts call
  EXPECT_EQ(loc.localise("Exit"), "Beenden");
  EXPECT_EQ(TranslateComponentText("frmMain.btSave.Caption"), "Sichern");
  // An unknown component name gives an empty text, not the name, because a name would be no use on
  // screen.
  EXPECT_EQ(TranslateComponentText("frmMain.btOther.Caption"), "");
  // The choice made from the locale is stored like one made by the user, so the next start finds
  // it by name.
  EXPECT_EQ(StoredChoice(), "VPX_German.ini");
  EXPECT_FALSE(loc.Modified());
}

TEST_F(LocaliserTest, WithoutAMatchingFileTheStartUpChoiceFails) {
  std::vector<std::pair<std::string, std::string>> failures;
  // Set before Initialise, because the failure is reported during that call.
  loc.OnAutoLoadFailed = [&](TLocaliser&, const std::string& name, const std::string& message) {
    failures.emplace_back(name, message);
  };
  loc.Initialise({});
  ASSERT_EQ(failures.size(), 1u);
  // Nothing was stored and no file matched the locale, so there is no file name to report.
  EXPECT_EQ(failures[0].first, "");
  EXPECT_EQ(TranslateText("Save"), "Save");

  // A stored choice that no longer exists does not fall back to the user's locale;
  // one that cannot be read reports why.
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", GermanFile()));
  // The two bytes are the UTF-16 little-endian byte order mark. resize_file then pads the file
  // with zeros to 9 * 1,048,576 = 9,437,184 bytes, so the size is reached without writing real
  // content.
  testsupport::WriteFileBytes(lang + "/VPX_Huge.ini", {0xFF, 0xFE});
  std::filesystem::resize_file(lang + "/VPX_Huge.ini", 9 << 20);
  // The huge file comes last on purpose: failures is cleared on each pass, and the message checked
  // after the loop is the one left by the final pass.
  for (const char* stored : {"VPX_Gone.ini", "VPX_Huge.ini"}) {
    WriteRegString(HKEY_CURRENT_USER, loc.reg_key, "locale_file", stored);
    failures.clear();
    // Initialise can be called again on the same localiser. The list is rebuilt and not extended,
    // so the count stays 1 on both passes.
    loc.Initialise({});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, stored);
    EXPECT_EQ(loc.selected(), nullptr);
    EXPECT_EQ(loc.locale_files.Count(), 1);  // the huge file is not listed
  }
  EXPECT_EQ(failures[0].second, "The file is too large");
  EXPECT_EQ(TranslateText("Save"), "Save");
}

// Both the user's stored choice and the locale point to German, so French can only come from the
// machine-wide value.
TEST_F(LocaliserTest, TheMachineWideChoiceIsReadBeforeTheUsers) {
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", GermanFile()));
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_French.ini", FrenchFile()));
  WriteRegString(HKEY_CURRENT_USER, loc.reg_key, "locale_file", "VPX_German.ini");
  platform::TRegHive machine;
  // The hive is put together in memory and written out as text to the file that stands for
  // HKEY_LOCAL_MACHINE. This must happen before Initialise, which reads the choice.
  platform::TRegHive::SetValue(machine.CreateKey(loc.reg_key), "locale_file",
                               platform::TRegValue::String("vpx_FRENCH.ini"));
  const std::string hive = platform::RegistryHiveFile(HKEY_LOCAL_MACHINE);
  const std::string text = machine.Text();
  std::filesystem::create_directories(std::filesystem::path(hive).parent_path());
  testsupport::WriteFileBytes(hive, std::vector<uint8_t>(text.begin(), text.end()));
  loc.Initialise({});
  ASSERT_NE(loc.selected(), nullptr);
  EXPECT_EQ(loc.selected()->file_name(), "VPX_French.ini");  // names match without regard to case
  EXPECT_EQ(TranslateText("Save"), "Enregistrer");
}

TEST_F(LocaliserTest, ChangingTheSelectionAppliesItOnceAndCanBeRefused) {
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", GermanFile()));
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_French.ini", FrenchFile()));
  // With auto_load off, Initialise lists the files but selects none, so the first event comes from
  // the Select call below. It is switched on again because a selection is only stored while it is
  // on.
  loc.set_auto_load(false);
  loc.Initialise({});
  loc.set_auto_load(true);
  ASSERT_EQ(loc.locale_files.Count(), 2);
  std::string events;
  bool allow = true;
  // Runs before the switch and can veto it through allowed; OnLocaleFileChanged follows only a
  // switch that took place. Both add to one string, so a single comparison checks their order as
  // well.
  loc.OnLocaleFileChanging = [&](TLocaliser&, TLocale_file*, TLocale_file* file, bool& allowed) {
    events += "changing:" + file->file_name() + " ";
    allowed = allow;
  };
  loc.OnLocaleFileChanged = [&](TLocaliser&, TLocale_file* file) { events += "changed:" + file->file_name() + " "; };
  ASSERT_TRUE(loc.locale_files.Select("vpx_german.INI"));
  EXPECT_EQ(events, "changing:VPX_German.ini changed:VPX_German.ini ");
  EXPECT_EQ(StoredChoice(), "VPX_German.ini");
  // Removing the stored value makes a needless second write visible: if selecting the same file
  // did anything, the value would be back.
  DeleteRegValue(HKEY_CURRENT_USER, loc.reg_key, "locale_file");
  events.clear();
  loc.set_selected(loc.selected());  // already selected: nothing happens
  EXPECT_EQ(events, "");
  EXPECT_EQ(StoredChoice(), "<none>");
  allow = false;
  // Select tells whether a file matched, not whether the selection changed. After a refusal the
  // result is true, yet the German file and its texts stay in place.
  EXPECT_TRUE(loc.locale_files.Select(1036u));  // matched, though refused
  EXPECT_EQ(loc.selected()->file_name(), "VPX_German.ini");
  EXPECT_EQ(TranslateText("Save"), "Speichern");
  // No listed file has this language code, so this is the case where Select returns false.
  EXPECT_FALSE(loc.locale_files.Select(1049u));
}

// The switch makes Initialise save the English tables as a template for translators, in the
// language folder and under the file prefix.
TEST_F(LocaliserTest, TheCoSwitchWritesTheOriginalFileForTranslators) {
  loc.set_auto_load(false);
  // Set before the file is written, so that the comment can be found again in section 0000_INCODE.
  loc.in_code.Item(0).comment = "toolbar";
  std::string saved;
  loc.OnFileSaved = [&](TLocaliser&, const std::string& name) { saved = name; };
  // Only the form with one dash counts. A slash, no dash or two dashes leave the folder without an
  // original file, and OnFileSaved is not called.
  for (const char* arg : {"/CO", "co", "--co"}) loc.Initialise({"tarnowell", arg});
  EXPECT_EQ(saved, "");
  EXPECT_FALSE(std::filesystem::exists(lang + "/VPX_original.ini"));
  loc.Initialise({"tarnowell", "-co"});
  EXPECT_EQ(saved, lang + "/VPX_original.ini");
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(saved);
  ASSERT_GE(bytes.size(), 20u);
  // Checks the encoding byte by byte: the mark FF FE, then "[" as 5B 00, which is UTF-16 with the
  // low byte first.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes[2], '[');
  EXPECT_EQ(bytes[3], 0);
  TUnicodeIniFile ini;
  ini.LoadFromBytes(bytes);
  EXPECT_EQ(ini.ReadInteger("Original", "revision", 0), kRevision);
  EXPECT_EQ(ini.ReadString("Original", "folder_origin", ""), "SP_ABSOLUTE");
  EXPECT_EQ(ini.ReadString("Original", "file_prefix", ""), "VPX_");
  EXPECT_NE(ini.ReadString("Original", "exe_rev", "").find(" (5.0.0)"), std::string::npos);
  // The date is written in US English form whatever the locale, here German, so that a file made
  // on one machine can be read on another.
  TDateTime date = 0;
  EXPECT_TRUE(TryTextToDateTimeEnUS(ini.ReadString("Original", "save_date", ""), date));
  EXPECT_EQ(ini.ReadInteger("Global", "Tin_code_string_count", 0), 6);
  // A section name is the four-digit position plus the name of the table. Texts are stored quoted,
  // with control characters outside the quotes as decimal codes: CR LF between two words becomes
  // #13#10.
  EXPECT_EQ(ini.ReadString("0000_INCODE", "original", ""), "'Save'");
  EXPECT_EQ(ini.ReadString("0000_INCODE", "comment", ""), "'toolbar'");
  EXPECT_EQ(ini.ReadString("0005_INCODE", "original", ""), "'Two'#13#10'lines'");
  EXPECT_EQ(ini.ReadString("0000_INCOMP", "control", ""), "frmMain.btSave.Caption");
  EXPECT_FALSE(ini.ReadValue("0000_INCODE", "locale").has_value());  // no translations
  // The original file is not a language file and is not listed.
  EXPECT_EQ(loc.locale_files.Count(), 0);
  EXPECT_EQ(loc.original_file_name, saved);
}

// Takes an original file through a round trip, first with single values spoilt, then intact. A
// refused file must leave all settings as they were, while an accepted one replaces settings and
// tables together.
TEST_F(LocaliserTest, AnOriginalFileReplacesTheTablesButCannotLeaveItsFolder) {
  loc.set_auto_load(false);
  // Makes the table seven entries long, one more than the fixture sets up, so the count at the end
  // must come from the file.
  loc.in_code.direct_add("Extra text");
  const std::string written = loc.save_original(dir.File("VPX_original.ini"));
  ASSERT_FALSE(written.empty());
  TUnicodeIniFile good;
  ASSERT_TRUE(good.LoadFromFile(written));
  // These three values differ from the fixture's. Every spoilt copy made from good carries
  // revision 70 too, so a revision still at 60 shows that nothing was taken from it before the
  // refusal.
  good.WriteString("Original", "folder_origin", "SP_EXELOCATION");
  good.WriteString("Original", "folder_name", "Languages");
  good.WriteInteger("Original", "revision", 70);
  // A folder name has to be a single plain name: a slash, a backslash or ".." in it is enough to
  // refuse the whole file.
  for (const char* bad : {"../../etc", "a/b", "a\\b", ".."}) {
    TUnicodeIniFile hostile = good;
    hostile.WriteString("Original", "folder_name", bad);
    ASSERT_TRUE(hostile.SaveToFile(dir.File("bad_original.ini")));
    loc.load_original(dir.File("bad_original.ini"));
    EXPECT_EQ(loc.folder_name, lang) << bad;
    EXPECT_EQ(loc.revision, kRevision) << bad;
  }
  TUnicodeIniFile prefix = good;
  // The prefix becomes part of a file name, so it may not hold a path either.
  prefix.WriteString("Original", "file_prefix", "../VPX_");
  ASSERT_TRUE(prefix.SaveToFile(dir.File("bad_original.ini")));
  loc.load_original(dir.File("bad_original.ini"));
  EXPECT_EQ(loc.file_prefix, "VPX_");

  // Emptied so that texts found afterwards can only have been read from the file.
  loc.in_code.Clear();
  ASSERT_TRUE(good.SaveToFile(dir.File("good_original.ini")));
  loc.load_original(dir.File("good_original.ini"));
  EXPECT_EQ(loc.revision, 70);
  EXPECT_EQ(loc.folder_name, "Languages");
  EXPECT_EQ(loc.folder_origin, SP_EXELOCATION);
  ASSERT_EQ(loc.in_code.Count(), 7);
  EXPECT_NE(loc.in_code.Find("Extra text"), nullptr);
  // A text keeps the revision it was stored with. The 70 above belongs to the file as a whole and
  // does not make older texts newer.
  EXPECT_EQ(loc.in_code.Find("Save")->revision, kRevision);
  EXPECT_EQ(loc.in_comps.Find("frmMain.btSave.Caption")->original(), "Save");
}

// Each French file breaks one rule: the identification line, the version number, or the VPX_
// prefix of the file name. The German one only lacks its date, which is no reason to leave it out.
TEST_F(LocaliserTest, LanguageFilesAreListedOnlyWhenTheyAreValid) {
  TLanguageFileContents german = GermanFile();
  german.Date.clear();
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", german));
  TLanguageFileContents ident = FrenchFile();
  ident.Ident = "Zef Unicode localisation filE";
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_Ident.ini", ident));
  TLanguageFileContents version = FrenchFile();
  version.Version = 0;
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_Version.ini", version));
  ASSERT_TRUE(WriteLanguageFile(lang + "/Other_French.ini", FrenchFile()));
  loc.set_auto_load(false);
  loc.Initialise({});
  ASSERT_EQ(loc.locale_files.Count(), 1);
  const TLocale_file& file = loc.locale_files.Item(0);
  EXPECT_EQ(file.LCID(), 1031u);
  EXPECT_EQ(file.Display_string(), "Deutsch - Hans (hans@example.com)");
  // Without a date in the file, the time stamp of the file itself is used.
  EXPECT_EQ(file.translation_date(), GetFileDateTime(lang + "/VPX_German.ini"));
  EXPECT_EQ(file.FQfile_name(), lang + "/VPX_German.ini");

  // A TLocale_file can load a file with no owner, which lets the date and the flag be checked
  // apart from the list.
  TLocale_file dated(nullptr);
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_Dated.ini", GermanFile()));
  ASSERT_TRUE(dated.Load(lang + "/VPX_Dated.ini"));
  EXPECT_EQ(DateTimeToTextEnUS(dated.translation_date()), "3/14/2024 9:05:07 PM");
  // Only the last part of the name is kept, and it is joined to the folder of the language file,
  // so a flag cannot be taken from elsewhere.
  dated.set_flag_file("../../etc/flag_Germany.png");
  EXPECT_EQ(dated.FQflag_file(), lang + "/flag_Germany.png");
}

// build_translation_file only fills an object from what is known about the locale;
// Generate_translation_file also writes it to the language folder and returns the path, or so the
// first checks and the reload show.
TEST_F(LocaliserTest, ANewLanguageFileTakesTheLocaleDefaultsAndReadsBack) {
  loc.set_auto_load(false);
  std::unique_ptr<TLocale_file> file = loc.build_translation_file(1031);
  EXPECT_EQ(file->file_name(), "VPX_Germany.ini");
  EXPECT_EQ(file->english_language_name(), "German (Germany)");
  EXPECT_EQ(file->localised_language_name(), "Deutsch (Deutschland)");
  EXPECT_EQ(file->flag_file(), "flag_Germany.png");
  EXPECT_EQ(file->code_page(), 1252);
  EXPECT_EQ(file->translator_name(), "Pemberlake Team");
  // rfind with position 0 can match only at the start, so this tests the beginning of the comment
  // and leaves the varying rest open.
  EXPECT_EQ(file->comment().rfind("EMPTY localisation file generated on ", 0), 0u);
  const std::string path = loc.Generate_translation_file(1031);
  EXPECT_EQ(path, lang + "/VPX_Germany.ini");
  TLocale_file again(nullptr);
  ASSERT_TRUE(again.Load(path));
  EXPECT_EQ(again.LCID(), 1031u);
  EXPECT_EQ(again.comment(), file->comment());
  // A TDateTime counts days from 30 December 1899, so 40000 lies in July 2009. A date that was not
  // written or not read back would be far below it.
  EXPECT_GT(again.translation_date(), 40000.0);
  // A file that cannot be replaced is reported and nothing is left behind.
  std::filesystem::create_directories(lang + "/VPX_Blocked.ini");
  // A folder already has this name, so the finished file cannot take its place and Save has to
  // return false.
  file->set_file_name("VPX_Blocked.ini");
  EXPECT_FALSE(file->Save());
  // The dot at the end of the prefix skips the blocking folder itself and finds only names that go
  // on after it, such as those of temporary files.
  EXPECT_EQ(testsupport::FilesStartingWith(lang, "VPX_Blocked.ini.").size(), 0u);
}

// Argument numbers in a pattern count from zero. With "a.jpg" as the only argument, %1:s asks for
// a second one, and "Exit" is given none at all for %0:d. The raw pattern is returned instead of
// an error reaching the caller.
TEST_F(LocaliserTest, ATranslatedPatternThatDoesNotFitItsArgumentsIsShownAsWritten) {
  TLanguageFileContents file = GermanFile();
  file.InCode = {{"Copy %s", "Kopiere %s nach %1:s", kRevision}, {"Exit", "Beenden %0:d", kRevision}};
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", file));
  loc.Initialise({});
  ASSERT_EQ(TranslateText("Copy %s"), "Kopiere %s nach %1:s");  // passes the signature check
  EXPECT_EQ(FormatTranslated("Copy %s", "a.jpg"), "Kopiere %s nach %1:s");
  EXPECT_EQ(FormatTranslated("Exit"), "Beenden %0:d");
}

// A worker may see the text of any language, but it must be a whole one. Any mixture or
// half-replaced text falls outside the sets below and is counted as wrong.
TEST_F(LocaliserTest, WorkersTranslateWholeTextsWhileTheLanguageChanges) {
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", GermanFile()));
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_French.ini", FrenchFile()));
  loc.Initialise({});
  // Must come after Initialise, which with auto_load off would select no file.
  loc.set_auto_load(false);  // no registry write per switch
  const std::set<std::string> save = {"Save", "Speichern", "Enregistrer"};
  const std::set<std::string> exit = {"Exit", "Beenden", "Quitter"};
  constexpr int kWorkers = 6;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, calls{0}, running{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t)
    workers.emplace_back([&] {
      // Counted once per thread, so that the main thread can wait until all six have started.
      ++running;
      while (!stop.load()) {
        // The two calls are checked separately, since the language may change between them and one
        // can be German while the other is already French.
        if (!save.contains(TranslateText("Save")) || !exit.contains(TranslateViaHook("Exit"))) ++wrong;
        ++calls;
      }
    });
  // Every worker translates before the switching starts, and they keep translating
  // while it goes on: at least 200 switches and 20 translations per worker during them.
  while (running.load() < kWorkers) std::this_thread::yield();
  const int before = calls.load();
  // Goes on until both conditions are met: 200 passes, and 20 * 6 = 120 further calls counted over
  // all workers together. On a slow machine the second one keeps the switching alive.
  for (int i = 0; i < 200 || calls.load() - before < 20 * kWorkers; ++i) {
    // Odd passes take German and even ones French, so each pass is a real change. Every tenth pass
    // also puts the English texts back, which is why the sets include them.
    loc.locale_files.Select(i % 2 ? 1031u : 1036u);
    if (i % 10 == 0) loc.restore_original();
  }
  // Selected before the workers are told to stop, which gives the last check a known language
  // whatever pass the loop ended on.
  loc.locale_files.Select(1031u);
  // Has to be set before the joins, because the workers leave their loop only when they see it.
  stop = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(TranslateText("Save"), "Speichern");
}

// Writes each notification as a word into Log, so one string comparison checks the kind, the file
// and the order. A null file is logged as "none". The localiser is handed a plain pointer, so a
// chooser has to be unregistered before it goes out of scope unless the localiser is gone first.
class FakeChooser : public ILanguageChoice {
 public:
  void locale_notif(TLocaliser&, Tlocalenotification what, TLocale_file* file) override {
    Log += what == lnAddLocale ? "add:" : what == lnRemoveLocale ? "remove:" : "select:";
    Log += (file ? file->file_name() : std::string("none")) + " ";
  }
  void ClearLocales() override { Log += "clear "; }
  void LocaliserFreed(TLocaliser&) override { Log += "freed "; }
  bool IsDestroying() const override { return false; }
  std::string Log;
};

TEST_F(LocaliserTest, LanguageChoosersFollowTheFilesAndTheSelection) {
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_German.ini", GermanFile()));
  ASSERT_TRUE(WriteLanguageFile(lang + "/VPX_French.ini", FrenchFile()));
  FakeChooser first, second;
  loc.RegisterLanguageChoice(&first);
  loc.Initialise({});
  // Registering reports the present selection at once, here none. Initialise then adds the files,
  // French before German, and reports the selection last, when the chooser already knows the file.
  EXPECT_EQ(first.Log, "select:none add:VPX_French.ini add:VPX_German.ini select:VPX_German.ini ");
  loc.RegisterLanguageChoice(&second);
  loc.RegisterLanguageChoice(&second);  // once only
  // A chooser that registers late is brought up to date with the whole list and the selection. The
  // second registration adds nothing, or the list would appear twice.
  EXPECT_EQ(second.Log, "add:VPX_French.ini add:VPX_German.ini select:VPX_German.ini ");
  loc.UnregisterLanguageChoice(&second);
  EXPECT_EQ(second.Log.substr(second.Log.size() - 6), "clear ");
  first.Log.clear();
  // French is at 0 and German at 1. Removing the selected file leaves no selection, but the
  // chooser hears only of the removal.
  loc.locale_files.Delete(1);  // the selected one
  EXPECT_EQ(first.Log, "remove:VPX_German.ini ");
  EXPECT_EQ(loc.selected(), nullptr);
  {
    // The first localiser stays the current one while it lives. When other is destroyed at the end
    // of the block it tells its choosers; the log was cleared just before, so nothing but that
    // message is left.
    TLocaliser other;  // not the current one
    EXPECT_EQ(TLocaliser::Current(), &loc);
    other.RegisterLanguageChoice(&second);
    second.Log.clear();
  }
  EXPECT_EQ(second.Log, "freed ");
  // first is a local variable while loc belongs to the fixture and lives longer, so the pointer
  // must be withdrawn here.
  loc.UnregisterLanguageChoice(&first);
}

// A stored English text that contains a link needs a key with its translation. The key is built
// from the translated text and its revision, so changing either one makes it useless.
TEST_F(LocaliserTest, TextsWithLinksAreShownOnlyWithTheKeyOfTheirTranslation) {
  loc.LoadStoredTables();
  std::string linked;
  int protectedCount = 0;
  // Goes through the whole table to check that the need for a key and the tag follow from "href="
  // alone, and remembers the first such text for the cases below.
  for (int i = 0; i < loc.in_code.Count(); ++i) {
    const Tin_code_string& entry = loc.in_code.Item(i);
    EXPECT_EQ(entry.ValidationRequired(), entry.original().find("href=") != std::string::npos) << entry.original();
    EXPECT_EQ(entry.tag, entry.ValidationRequired() ? "TsLinks" : "") << entry.original();
    if (entry.ValidationRequired() && linked.empty()) linked = entry.original();
    protectedCount += entry.ValidationRequired() ? 1 : 0;
  }
  ASSERT_FALSE(linked.empty());
  EXPECT_LT(protectedCount, 10);  // the few texts with links, not the table
  EXPECT_FALSE(loc.Modified());

  const std::string translated = "Klicken Sie <a href=\"elsewhere\">hier</a>";
  // Serves only to work out a key: the text and the revision have to be set before BuildKey is
  // called.
  Tin_code_string probe(nullptr);
  probe.set_locale(translated);
  probe.set_locale_rev(kStoredTablesRevision);
  const std::string key = probe.BuildKey();
  std::string lowerKey = key;
  // The cast matters because tolower is undefined for negative values, which a plain char can
  // have.
  for (char& c : lowerKey) c = char(std::tolower(uint8_t(c)));
  Tin_code_string otherRevision(nullptr);
  otherRevision.set_locale(translated);
  otherRevision.set_locale_rev(kStoredTablesRevision + 1);
  const struct {
    std::string key;
    bool shown;
  } cases[] = {
      {key, true},
      {lowerKey, true},  // hexadecimal in either case
      {"", false},       // no key: STS_NEED_KEY
      {"00000000", false},
      {"not hex", false},
      {otherRevision.BuildKey(), false},  // made for another revision
  };
  for (const auto& c : cases) {
    // Each pass rewrites the same file with another key and loads it anew. The entry for "Save"
    // has no key and must be translated every time, which shows that a refused entry does not
    // spoil the rest of the file.
    TLanguageFileContents file;
    file.InCode = {{linked, translated, kStoredTablesRevision, c.key}, {"Save", "Speichern", kStoredTablesRevision}};
    const std::string path = dir.File("VPX_Signed.ini");
    ASSERT_TRUE(WriteLanguageFile(path, file));
    ASSERT_TRUE(loc.load_translation_file(path)) << c.key;
    EXPECT_EQ(TranslateText(linked), c.shown ? translated : linked) << c.key;
    // The status gives the reason for showing English: the entry is current but lacks a valid key,
    // which is kept apart from being out of date.
    EXPECT_EQ(loc.in_code.Find(linked)->status(), c.shown ? STS_UP_TO_DATE : STS_NEED_KEY) << c.key;
    EXPECT_EQ(TranslateText("Save"), "Speichern") << c.key;  // unprotected texts need no key
  }
}

TEST(StoredEnglishTexts, HoldEveryTranslatedLiteralOfTheSourcesOnce) {
  const auto texts = StoredEnglishTexts();
  // A set drops duplicates, so equal sizes mean that no text is stored twice.
  const std::set<std::string_view> unique(texts.begin(), texts.end());
  EXPECT_EQ(unique.size(), texts.size());
  EXPECT_TRUE(unique.contains("Invalid parameter or value:"));  // the main window's
  TLocaliser loc;
  loc.LoadStoredTables();
  // LoadStoredTables on a new localiser must yield one entry per text, none merged or skipped.
  EXPECT_EQ(loc.in_code.Count(), int(texts.size()));
  EXPECT_EQ(loc.in_code.Item(0).revision, kStoredTablesRevision);
}

}  // namespace
