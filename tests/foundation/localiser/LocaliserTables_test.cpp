/*
 * Covers the localiser's string tables from the bottom up: the hash, the quoted literal form, the
 * format signatures, then single entries and whole tables. A translation is applied only if its
 * status is up to date, which depends on its revision, its format specifiers and, for protected
 * texts, its key. The last tests load and save tables through a TUnicodeIniFile in memory, using
 * QuoteText for the texts. The Owner class supplies the current revision and records what the
 * tables report to it.
 */
#include "foundation/localiser/LocaliserTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/localiser/Lookup3.h"
#include "foundation/ini/UnicodeIniFile.h"

namespace {

using namespace foundation;

// Hashes the bytes of the text without a terminator; initval is the starting value, so one text
// can give different hashes.
uint32_t HashOfText(std::string_view text, uint32_t initval) {
  return hashlittle(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), initval);
}

TEST(Lookup3, MatchesThePublishedTestValues) {
  EXPECT_EQ(HashOfText("", 0), 0xdeadbeefu);
  // With no bytes to mix, the result is 0xdeadbeef plus the length 0 plus the starting value:
  // 0xdeadbeef twice is 0x1bd5b7dde, cut to 32 bits bd5b7dde.
  EXPECT_EQ(HashOfText("", 0xdeadbeef), 0xbd5b7ddeu);
  EXPECT_EQ(HashOfText("Four score and seven years ago", 0), 0x17770551u);
  EXPECT_EQ(HashOfText("Four score and seven years ago", 1), 0xcd628161u);
}

TEST(QuoteText, WritesTheLiteralFormAndReadsItBack) {
  // Quotes are doubled, and control characters are written as decimal codes outside the quotes. A
  // literal opens with a quote even if a code comes first: a tab followed by 'x' becomes '' then
  // #9 then '''x'''.
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"Save", "'Save'"},
      {"it's", "'it''s'"},
      {"l1\r\nl2", "'l1'#13#10'l2'"},
      {"ends\r\n", "'ends'#13#10'"},
      {"", "''"},
      {"\t'x'", "''#9'''x'''"},
      {"a\x01'b", "'a'#1'''b'"},
      {"Grüße, 100 %", "'Grüße, 100 %'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteText(c.text), c.quoted) << c.text;
    EXPECT_EQ(UnquoteText(c.quoted), c.text) << c.quoted;
  }
}

TEST(UnquoteText, ReadsCodesPiecesAndPlainWords) {
  // Codes may be decimal or, after $, hexadecimal in either case. The codes 55357 and 56832 are
  // D83D and DE00, two halves that must be joined into U+1F600 rather than converted one by one.
  const struct {
    std::string literal, text;
  } cases[] = {
      {"#65#66", "AB"},
      {"#$41", "A"},
      {"#$4a#$4A", "JJ"},
      {"'a' + 'b'", "ab"},
      {"Save", "Save"},             // no literal: the text as written
      {"'two words'", "two words"},
      {"'a'x'b'", "a"},             // text outside quotes ends it
      {"'a'\x01'b'", "a"},          // a control character ends it
      {"#55357#56832", "\xF0\x9F\x98\x80"},  // a surrogate pair by codes
  };
  for (const auto& c : cases) EXPECT_EQ(UnquoteText(c.literal), c.text) << c.literal;
}

TEST(UnquoteText, HostileCodesNeverGiveBrokenText) {
  EXPECT_EQ(UnquoteText("'ab'#70000'cd'"), "ab");             // above 0xFFFF: the text ends
  EXPECT_EQ(UnquoteText("'a'#0'b'"), "ab");                   // #0 is dropped
  // A half pair becomes U+FFFD, so the result remains valid UTF-8. The expected literal is split
  // because "b" would be read as a hex digit.
  EXPECT_EQ(UnquoteText("'a'#55357'b'"), "a\xEF\xBF\xBD" "b");  // lone high surrogate
  EXPECT_EQ(UnquoteText("#56832"), "\xEF\xBF\xBD");            // lone low surrogate
  // 65536 is the first value past the 16-bit range, so this pins the exact boundary.
  EXPECT_EQ(UnquoteText("'x'#65536'y'"), "x");
  EXPECT_EQ(UnquoteText("#"), "#");                           // nothing read: the input as written
  // The length 10 takes in the NUL and the four letters after it, which have to be cut off.
  EXPECT_EQ(UnquoteText(std::string("Plain\0word", 10)), "Plain");  // ... up to a control character
}

TEST(FormatSignature, CollectsTheLettersOfSpecifiers) {
  // A specifier counts if its letter follows the % directly or after a width and precision in
  // digits. Flags, argument indexes and * make it count for nothing, as do %% and a % before a
  // blank.
  const struct {
    std::string text, signature;
  } cases[] = {
      {"%d", "D"}, {"%5.2f", "F"}, {"%s", "S"}, {"%-10s", ""}, {"%0:s", ""}, {"%.*f", ""},
      {"100%% done", ""}, {"50 % off", ""}, {"%s of %d in %u", "SDU"}, {"no specifier", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSignature(c.text), c.signature) << c.text;
  EXPECT_TRUE(SameFormatSignature("Copy %s", "Kopiere %s"));
  EXPECT_FALSE(SameFormatSignature("Copy %s", "Kopiere %d"));
  EXPECT_TRUE(SameFormatSignature("100%% done", "fertig"));
  // Both signatures are empty here, yet an empty translation does not match a text that has
  // content. Two empty texts do match.
  EXPECT_FALSE(SameFormatSignature("Save", ""));
  EXPECT_TRUE(SameFormatSignature("", ""));
}

// Stands in for the object that owns the tables. Its revision 60 is stamped on entries as they are
// added, and Actions keeps the notifications in order.
class Owner : public IStoredStringsOwner {
 public:
  int CurrentRevision() const override { return Revision; }
  void SetModified() override { Modified = true; }
  void DoStoredStringNotify(TStored_string&, TStoredStringAction action) override { Actions.push_back(action); }
  int Revision = 60;
  bool Modified = false;
  std::vector<TStoredStringAction> Actions;
};

TEST(StoredString, StatusFollowsRevisionsSignaturesAndKeys) {
  Owner owner;
  Tin_code_strings table(&owner);
  TStored_string& e = table.direct_add("Copy %s");
  EXPECT_EQ(e.revision, 60);
  // Revision 0 means new, a lower one than the entry's 60 needs an update and a higher one needs a
  // check. A lost or changed specifier makes the translation invalid even at the right revision,
  // and obsolete outranks an otherwise good entry.
  struct Case {
    std::string locale;
    int locale_rev;
    bool obsolete;
    TStored_string_status status;
  } cases[] = {
      {"Kopiere %s", 0, false, STS_NEW_STRING},
      {"Kopiere %s", 59, false, STS_NEED_UPDATE},
      {"Kopiere %s", 61, false, STS_CHECK_UPDATE},
      {"Kopiere %s", 60, false, STS_UP_TO_DATE},
      {"Kopiere", 60, false, STS_INVALID},
      {"Kopiere %d", 60, false, STS_INVALID},
      {"", 60, false, STS_INVALID},
      {"Kopiere %s", 60, true, STS_OBSOLETE},
  };
  // The same entry serves for all rows, so every field a row depends on is set again each time.
  for (const Case& c : cases) {
    e.set_locale(c.locale);
    e.set_locale_rev(c.locale_rev);
    e.obsolete = c.obsolete;
    EXPECT_EQ(e.status(), c.status) << c.locale << " " << c.locale_rev;
    // Only an up-to-date translation is taken into use; with any other status the call answers
    // false.
    EXPECT_EQ(e.update_locale(false), c.status == STS_UP_TO_DATE);
  }
  EXPECT_TRUE(owner.Modified);
}

TEST(StoredString, ProtectedTranslationsNeedTheirKey) {
  Tin_code_strings table(nullptr);
  TStored_string& e = table.direct_add("https://www.example.com/");
  e.set_ValidationRequired(true);
  e.set_locale("https://www.example.de/");
  // Sets both revisions to 5, so the status below depends on the key alone.
  e.set_locale_rev(e.revision = 5);
  EXPECT_EQ(e.status(), STS_NEED_KEY);  // no key
  const std::string key = e.BuildKey();
  // Eight upper-case hex digits, the width of a 32-bit value.
  ASSERT_EQ(key.size(), 8u);
  EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  e.set_key(key);
  EXPECT_EQ(e.status(), STS_UP_TO_DATE);
  // The key belongs to the text it was built from, so changing the translation makes the old key
  // invalid.
  e.set_locale("https://www.evil.example/");  // hand-edited text, old key
  EXPECT_EQ(e.status(), STS_NEED_KEY);
  e.set_key("not hex");
  EXPECT_EQ(e.status(), STS_NEED_KEY);
  // With protection off the key is not looked at, and even the malformed one does no harm.
  e.set_ValidationRequired(false);
  EXPECT_EQ(e.status(), STS_UP_TO_DATE);
}

TEST(StoredStrings, TheEntryAddedLastShadowsOlderOnes) {
  Owner owner;
  Tin_code_strings table(&owner);
  // This reference and the next are used after more entries have been added, so the table must not
  // move its entries in memory as it grows.
  TStored_string& older = table.direct_add("Save");
  TStored_string& newer = table.direct_add("Save");
  // Find gives the newest entry with the text, Find_original the oldest.
  EXPECT_EQ(table.Find("Save"), &newer);
  EXPECT_EQ(table.Find_original("Save"), &older);
  int index = -1;
  EXPECT_TRUE(table.Find("Save", index));
  EXPECT_EQ(index, 1);
  // Removing the newer entry brings the older one back into view, so the index must hold both.
  table.Delete(1);
  EXPECT_EQ(table.Find("Save"), &older);
  EXPECT_EQ(owner.Actions, (std::vector{ssAdded, ssAdded, ssDeleting}));
  // Renaming the English text moves the entry in the index.
  older.set_original("Save all");
  EXPECT_EQ(table.Find("Save"), nullptr);
  EXPECT_EQ(table.Find("Save all"), &older);
  // Preset to the opposite of the expected answer, so a call that forgets to set it is caught.
  bool found = true;
  TStored_string& added = table.Find_or_add("Open", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(&table.Find_or_add("Open", &found), &added);
  EXPECT_TRUE(found);
}

TEST(StoredStrings, ThousandsOfEntriesShareTheBucketsAndAreAllFound) {
  Tin_code_strings table(nullptr);
  for (int i = 0; i < 3000; ++i) table.direct_add("text " + std::to_string(i));
  // Item(i) is the entry added as number i, so this checks that the right entry is found and not
  // just some entry.
  for (int i = 0; i < 3000; i += 7) ASSERT_EQ(table.Find("text " + std::to_string(i)), &table.Item(i));
  EXPECT_EQ(table.Find("text 3000"), nullptr);
  EXPECT_EQ(table.Find("TEXT 1"), nullptr);  // case matters
  // The hash shifts before it mixes in the next letter, so order matters: 'a' is 97, times 4 is
  // 388, and XOR with 98 gives 486.
  EXPECT_EQ(TStored_StringHash::HashOf("ab"), (uint32_t('a') << 2) ^ 'b');
}

TEST(StoredStrings, ControlKeysSplitIntoNamePropertyAndIndex) {
  Tin_comps_strings table(nullptr);
  // A number at the end is the index, the last word before it the property, and everything before
  // that the name. A key without an index gets -1, and a single word is all name.
  const struct {
    std::string key, name, prop;
    int index;
  } cases[] = {
      {"frmMain.cbAction.Items.2", "frmMain.cbAction", "Items", 2},
      {"frmSettings.ckRecreateFolderStruct.Caption", "frmSettings.ckRecreateFolderStruct", "Caption", -1},
      {"frmMain.Caption", "frmMain", "Caption", -1},
      {"frmMain", "frmMain", "", -1},
  };
  for (const auto& c : cases) {
    Tin_comp_string& e = static_cast<Tin_comp_string&>(table.direct_add(c.key));
    EXPECT_EQ(e.name(), c.name) << c.key;
    EXPECT_EQ(e.prop_name(), c.prop) << c.key;
    EXPECT_EQ(e.prop_index(), c.index) << c.key;
  }
  EXPECT_EQ(table.Find("frmMain.cbAction.Items.2"), &table.Item(0));
  // Changing a part of the key changes the key itself, so the entry must move in the index: found
  // under .3 and no longer under .2.
  table.Item(0).set_prop_index(3);
  EXPECT_EQ(table.Find("frmMain.cbAction.Items.3"), &table.Item(0));
  EXPECT_EQ(table.Find("frmMain.cbAction.Items.2"), nullptr);
  // The component search ignores case, unlike the search for English texts.
  EXPECT_TRUE(table.find_component("FRMMAIN.cbaction"));
}

// A language file in memory: sections numbered in the order given.
TUnicodeIniFile LanguageFile(const std::vector<std::pair<std::string, std::string>>& inCode, int claimedCount) {
  TUnicodeIniFile ini;
  ini.WriteString("Locale", "Ident", "Zef Unicode localisation file");
  // The count is passed in separately, so a test can claim more sections than are there.
  ini.WriteInteger("Global", "Tin_code_string_count", claimedCount);
  for (size_t i = 0; i < inCode.size(); ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "%04zX_INCODE", i);
    ini.WriteString(section, "original", QuoteText(inCode[i].first));
    ini.WriteString(section, "locale", QuoteText(inCode[i].second));
    // Equal to the Owner's revision, so that the loaded translations count as up to date.
    ini.WriteInteger(section, "locale_rev", 60);
  }
  return ini;
}

TEST(StoredStrings, LoadingALanguageFileFindsEntriesByTheirEnglishText) {
  Owner owner;
  Tin_code_strings table(&owner);
  table.direct_add("Save");
  table.direct_add("Open");
  // Carries a translation that the file does not mention, to show that loading clears what was
  // there before.
  TStored_string& stale = table.direct_add("Close");
  stale.set_locale("old translation");
  stale.set_locale_rev(60);
  // The count claims far more sections than the file holds; the last match wins;
  // an unknown English text is skipped.
  TUnicodeIniFile ini = LanguageFile({{"Save", "Sichern"}, {"Gone", "Weg"}, {"Save", "Speichern"}}, 2147483647);
  // Has to stop where the sections end; looping up to the claimed 2147483647 would take far too
  // long.
  table.Load(ini, false);
  EXPECT_EQ(table.Find("Save")->locale(), "Speichern");
  EXPECT_EQ(table.Find("Open")->locale(), "");
  EXPECT_EQ(stale.locale(), "");  // every translation is emptied first
  EXPECT_EQ(stale.locale_rev(), 0);
  // Only Save counts: Open and Close have no translation after the load.
  EXPECT_EQ(table.update_locale(false), 1);
  EXPECT_EQ(table.nb_valid_locales, 1);
  EXPECT_TRUE(static_cast<Tin_code_string*>(table.Find("Save"))->OkToApply());
}

TEST(StoredStrings, TheOriginalFormReadsBackIntoEqualTables) {
  Owner owner;
  Tin_code_strings code(&owner);
  Tin_comps_strings comps(&owner);
  Tin_code_string& a = static_cast<Tin_code_string&>(code.direct_add("Line 1\r\nLine 2 'quoted'"));
  a.tag = "log";
  a.comment = "shown in the log";
  code.direct_add("https://www.pemberlake.com/").set_ValidationRequired(true);
  // An obsolete entry is still saved, and its flag must come back with it.
  code.Item(1).obsolete = true;
  Tin_comp_string& c = static_cast<Tin_comp_string&>(comps.direct_add("frmMain.cbAction.Items.2"));
  // A component entry is found by its control key, so its English text is separate and has to be
  // set by itself.
  c.set_original("Convert");
  // Differs from the Owner's 60, so reading 42 back proves that the revision came from the file.
  c.revision = 42;
  TUnicodeIniFile ini;
  code.Save_original(ini);
  comps.Save_original(ini);
  TUnicodeIniFile reread;
  reread.LoadFromBytes(ini.Bytes());
  EXPECT_EQ(reread.ReadString("0000_INCODE", "tag", ""), "'log'");
  Tin_code_strings code2(&owner);
  Tin_comps_strings comps2(&owner);
  // Load_original replaces the table's content instead of adding to it, which the count of 2 below
  // confirms.
  code2.direct_add("will be replaced");
  code2.Load_original(reread);
  comps2.Load_original(reread);
  ASSERT_EQ(code2.Count(), 2);
  EXPECT_EQ(code2.Item(0).original(), a.original());
  EXPECT_EQ(code2.Item(0).tag, "log");
  EXPECT_EQ(code2.Item(0).comment, "shown in the log");
  EXPECT_EQ(code2.Item(0).revision, 60);
  EXPECT_TRUE(code2.Item(1).ValidationRequired());
  EXPECT_TRUE(code2.Item(1).obsolete);
  ASSERT_EQ(comps2.Count(), 1);
  EXPECT_EQ(comps2.Item(0).ControlKey(), "frmMain.cbAction.Items.2");
  EXPECT_EQ(comps2.Item(0).original(), "Convert");
  EXPECT_EQ(comps2.Item(0).revision, 42);
  // The result is the number of entries removed, and they leave the index as well as the list.
  EXPECT_EQ(code2.remove_obsolete(), 1);
  EXPECT_EQ(code2.Find("https://www.pemberlake.com/"), nullptr);
}

}  // namespace
