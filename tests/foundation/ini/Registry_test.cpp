/*
 * Pins down a registry kept in text files, first as an in-memory TRegHive that parses and prints
 * its text, then through hive files on disk. The disk tests build a ScratchXdg first, because the
 * hive paths come from the XDG environment variables. Values go in through WriteRegString or a
 * TRegistry handle and come back through either route, which shows that both work on the same
 * file. The later tests fork processes and start threads against one hive to check that no value
 * is lost and that a failed write leaves the old content whole.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>
#include <string>

#include "foundation/ini/RegistryAccess.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace platform;
using foundation::ReadRegBool;
using foundation::ReadRegInteger;
using foundation::ReadRegString;
using foundation::WriteRegString;
using testsupport::ReadFileBytes;
using testsupport::ScratchXdg;
using testsupport::WriteFileBytes;

// The damaged, oversized and machine hive texts below spell this path out as a literal section
// header, so a change here must be made there too.
constexpr const char* kKey = "Software\\Pemberlake\\Tarnowell\\5.0";

// Makes the parent folders first, so a test can plant a hive before any registry write. The text
// is copied byte for byte, which lets it carry CRLF ends and bytes that are not UTF-8.
void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(RegHive, EveryValueTypeReadsBackFromTheText) {
  TRegHive hive;
  // The leading, doubled and trailing backslashes must vanish: the header checked below is plain
  // [Software\Pemberlake].
  TRegKeyData& key = hive.CreateKey("\\Software\\\\Pemberlake\\");
  TRegHive::SetValue(key, "", TRegValue::String("default"));
  // Mixes the quote, backslash, line breaks, tab, a bare control character and a two-byte UTF-8
  // letter, so escaping and unescaping have to mirror each other.
  TRegHive::SetValue(key, "Text", TRegValue::String("a \"q\" \\ \n\r\t\x01 \xC3\xA9"));
  TRegHive::SetValue(key, "Neg", TRegValue::Integer(-2));
  // The lowest 64-bit number has just its sign bit set, so a detour through 32 bits or a lost sign
  // would show.
  TRegHive::SetValue(key, "Wide", TRegValue::Int64(INT64_MIN));
  const uint8_t bytes[] = {0, 1, 255};
  TRegHive::SetValue(key, "Blob", TRegValue::Binary(bytes));
  TRegHive::SetValue(key, "Empty", TRegValue::Binary({}));
  std::string text = hive.Text();
  EXPECT_NE(text.find("[Software\\Pemberlake]"), std::string::npos);
  // A negative number is printed as 32-bit two's complement: -2 is 0x100000000 - 2 = fffffffe.
  EXPECT_NE(text.find("\"Neg\"=dword:fffffffe"), std::string::npos);
  EXPECT_NE(text.find("\"Blob\"=hex:00,01,ff"), std::string::npos);
  // The value with the empty name is the key's default value and is printed as @ instead of a
  // quoted name.
  EXPECT_NE(text.find("@=\"default\""), std::string::npos);
  // The whole-hive comparison also covers the values with no text check of their own: Text, Wide
  // and the empty Blob-like value Empty.
  EXPECT_EQ(TRegHive::Parse(text), hive);
}

TEST(RegHive, KeysAndValueNamesAreComparedWithoutCase) {
  TRegHive hive = TRegHive::Parse("[Software\\Pemberlake]\n\"DebugInfo\"=dword:1\n[software\\PEMBERLAKE\\Sub]\n");
  const TRegKeyData* key = hive.FindKey("SOFTWARE\\pemberlake");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(TRegHive::FindValue(*key, "debuginfo"), nullptr);
  EXPECT_EQ(TRegHive::FindValue(*key, "DEBUGINFO")->Number, 1);
  // No header names Software by itself; it exists because a deeper key does. "soft" is a mere
  // prefix of that name and must not match.
  EXPECT_TRUE(hive.KeyExists("software"));
  EXPECT_FALSE(hive.KeyExists("soft"));
  EXPECT_EQ(hive.SubKeyNames("Software\\Pemberlake"), std::vector<std::string>{"Sub"});
  // CreateKey on an existing key hands back that key whatever the case, and SetValue then
  // overwrites DebugInfo in place, so the count stays at 1.
  TRegKeyData& again = hive.CreateKey("SOFTWARE\\PEMBERLAKE");
  TRegHive::SetValue(again, "DEBUGINFO", TRegValue::Integer(0));
  EXPECT_EQ(again.Values.size(), 1u);
  EXPECT_EQ(again.Name, "Software\\Pemberlake");  // the first spelling stays
}

TEST(RegHive, SiblingsThatSortBetweenAKeyAndItsChildrenDoNotHideThem) {
  // In byte order '!' (0x21) comes before the backslash (0x5C), so "a!" sorts between "a" and
  // "a\b". A search for children that stops at the first non-child after "a" would miss "a\b".
  TRegHive hive = TRegHive::Parse("[a!]\n[a\\b]\n[a!\\c]\n");
  EXPECT_TRUE(hive.KeyExists("a"));
  // Deleting "A" takes its child with it, though "a" never had a header, and must leave "a!\c"
  // alone, which merely shares the first letter.
  EXPECT_TRUE(hive.DeleteKey("A"));
  EXPECT_FALSE(hive.KeyExists("a\\b"));
  EXPECT_TRUE(hive.KeyExists("a!\\c"));
}

TEST(RegHive, ADamagedFileLoadsWhatItCan) {
  // Each bad line must cost no more than itself. 1ffffffff needs 33 bits and 10000000000000000
  // needs 65, so both overflow their types, and the values before the first good header have no
  // key to belong to.
  const char* text =
      "\"orphan\"=\"before any key\"\n"
      "[Broken\n"
      "[Software\\A]\r\n"
      "\"big\"=dword:1ffffffff\r\n"      // overflows 32 bits: not a number
      "\"bigger\"=qword:10000000000000000\r\n"
      "\"multi\"=hex(7):41,00,00,00\r\n"  // an unknown type reads as absent
      "\"open\"=\"unterminated\r\n"
      "\"badhex\"=hex:0g,01\r\n"
      "\"badescape\"=\"\\q\"\r\n"
      "garbage line\r\n"
      "\"ok\"=dword:0000002a\r\n"
      "\"also\"=\"fine\"   \r\n"
      "[]\n"
      "\"lost\"=dword:1\n";
  TRegHive hive = TRegHive::Parse(text);
  const TRegKeyData* key = hive.FindKey("Software\\A");
  ASSERT_NE(key, nullptr);
  // Just "ok" and "also" survive. "[]" must end the current key without opening another: if it
  // were skipped as junk, "lost" would land in Software\A and make the count 3.
  ASSERT_EQ(key->Values.size(), 2u);
  EXPECT_EQ(TRegHive::FindValue(*key, "ok")->Number, 42);
  // The blanks after the closing quote are tolerated and are not part of the text.
  EXPECT_EQ(TRegHive::FindValue(*key, "also")->Text, "fine");
  // Neither the unclosed "[Broken" nor the empty "[]" may leave a key behind at the root.
  EXPECT_EQ(hive.SubKeyNames(""), std::vector<std::string>{"Software"});
}

TEST(Registry, TheUserHiveLivesUnderXdgConfigHomeAndTheMachineHiveUnderXdgConfigDirs) {
  ScratchXdg xdg;
  EXPECT_EQ(RegistryHiveFile(HKEY_CURRENT_USER), xdg.Dir().File("config") + "/Pemberlake/registry/user.reg");
  EXPECT_EQ(RegistryHiveFile(HKEY_LOCAL_MACHINE), xdg.MachineHiveFolder() + "/machine.reg");
  // A relative entry in XDG_CONFIG_DIRS does not count, so the path falls back to the standard
  // /etc/xdg.
  testsupport::ScopedEnv relative("XDG_CONFIG_DIRS", "relative/dir");
  EXPECT_EQ(RegistryHiveFile(HKEY_LOCAL_MACHINE), "/etc/xdg/Pemberlake/registry/machine.reg");
}

TEST(Registry, ReadsFallBackToTheDefaultAndAWrongTypeRaises) {
  ScratchXdg xdg;
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "LogPath", false, "none"), "none");
  WriteRegString(HKEY_CURRENT_USER, kKey, "LogPath", "/var/log/tw");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "LogPath", true, "none"), "/var/log/tw");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Missing", false, "none"), "none");
  // A missing key is treated like a missing value: the default 7 comes back and nothing is raised.
  EXPECT_EQ(ReadRegInteger(HKEY_CURRENT_USER, "Software\\Nothing", "x", false, 7), 7);
  // The default covers absence, not a mismatch: LogPath exists as a string, so reading it as a
  // number raises instead of giving 0.
  EXPECT_THROW(ReadRegInteger(HKEY_CURRENT_USER, kKey, "LogPath", false, 0), ERegistryException);
  // The lower-case name matters here. Were names compared with case, the value would count as
  // absent and the default would come back without an exception.
  EXPECT_THROW(ReadRegBool(HKEY_CURRENT_USER, kKey, "logpath", false, false), ERegistryException);
  foundation::DeleteRegValue(HKEY_CURRENT_USER, kKey, "LOGPATH");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "LogPath", false, "gone"), "gone");
}

TEST(Registry, TheMachineHiveIsReadButNeverWritten) {
  ScratchXdg xdg;
  WriteText(xdg.MachineHiveFolder() + "/machine.reg", "[Software\\Pemberlake\\Tarnowell\\5.0]\n\"DebugInfo\"=dword:1\n");
  EXPECT_TRUE(ReadRegBool(HKEY_LOCAL_MACHINE, kKey, "DebugInfo", true, false));
  TRegistry machine(HKEY_LOCAL_MACHINE);
  // The second argument asks for the key to be created if missing, and so for write access. It
  // fails here even though the key exists, while the read-only open below succeeds.
  EXPECT_FALSE(machine.OpenKey(kKey, true));
  EXPECT_THROW(WriteRegString(HKEY_LOCAL_MACHINE, kKey, "x", "y"), ERegistryException);
  EXPECT_TRUE(machine.OpenKeyReadOnly(kKey));
  // A successful read-only open does not grant writing; the refusal comes at the write itself.
  EXPECT_THROW(machine.WriteInteger("x", 1), ERegistryException);
}

TEST(Registry, TheKeyHandleReadsWritesListsAndDeletes) {
  ScratchXdg xdg;
  TRegistry reg;
  // The hive is still empty, so opening without the create flag fails and the same call with it
  // succeeds.
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("Threads", 4);
  // 2 to the power of 40 does not fit in 32 bits, so a narrowing on the way in or out would be
  // noticed.
  reg.WriteInt64("Size", int64_t(1) << 40);
  reg.WriteString("Name", "x");
  const uint8_t blob[] = {1, 2};
  reg.WriteBinaryData("Blob", blob);
  EXPECT_EQ(reg.ReadInteger("threads"), 4);
  EXPECT_EQ(reg.ReadInt64("Size"), int64_t(1) << 40);
  EXPECT_EQ(reg.ReadBinaryData("Blob"), std::vector<uint8_t>({1, 2}));
  EXPECT_THROW(reg.ReadString("Threads"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Absent"), ERegistryException);
  // Names are listed in the order they were first written, not sorted, and keep the spelling they
  // were written with.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>({"Threads", "Size", "Name", "Blob"}));
  EXPECT_TRUE(reg.DeleteValue("NAME"));
  // Deleting a value that is already gone answers false rather than raising, unlike reading one.
  EXPECT_FALSE(reg.DeleteValue("NAME"));
  // One handle moves from key to key: it opens the subkey to create it, then returns to the parent
  // to list it.
  ASSERT_TRUE(reg.OpenKey(std::string(kKey) + "\\Defaults", true));
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Defaults"});
  // The path counts from the root of the hive, not from the key that is open, and the whole
  // subtree goes with it.
  EXPECT_TRUE(reg.DeleteKey("Software\\Pemberlake"));
  EXPECT_FALSE(reg.KeyExists(kKey));
}

TEST(Registry, AValueWrittenByOneProcessIsReadByAnother) {
  ScratchXdg xdg;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit. Returning would run the destructor of xdg while the parent
  // still needs the folder, and would carry on with the remaining tests in a second process.
  if (child == 0) {
    int rc = 0;
    try {
      // The literal is split because the "a" after \xA7 would otherwise be read as another hex
      // digit of the escape.
      WriteRegString(HKEY_CURRENT_USER, kKey, "Language", "Fran\xC3\xA7" "ais");
      // A handle made without a root works on the user hive, as the parent's read through
      // HKEY_CURRENT_USER confirms.
      TRegistry reg;
      if (!reg.OpenKey(kKey, true)) rc = 2;
      reg.WriteInteger("Threads", -3);
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "language", false, ""), "Fran\xC3\xA7" "ais");
  EXPECT_EQ(ReadRegInteger(HKEY_CURRENT_USER, kKey, "Threads", false, 0), -3);
}

TEST(Registry, ProcessesWritingAtOnceLoseNoValue) {
  ScratchXdg xdg;
  constexpr int kWriters = 6, kValues = 25;
  std::vector<pid_t> children;
  // All writers are forked before the first wait, so that their writes overlap. Every value lives
  // in the same file: if two writers started from the same old content and both replaced it, one
  // value would be lost, so reading and replacing have to happen under one lock.
  for (int w = 0; w < kWriters; ++w) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int rc = 0;
      try {
        for (int v = 0; v < kValues; ++v)
          WriteRegString(HKEY_CURRENT_USER, kKey, "w" + std::to_string(w) + "v" + std::to_string(v), std::to_string(v));
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  // 6 writers with 25 values each make 150 distinct names; a smaller count means that one writer
  // overwrote another's work.
  EXPECT_EQ(reg.GetValueNames().size(), size_t(kWriters * kValues));
  for (int w = 0; w < kWriters; ++w)
    for (int v = 0; v < kValues; ++v)
      EXPECT_EQ(reg.ReadString("w" + std::to_string(w) + "v" + std::to_string(v)), std::to_string(v));
  // No temporary file is left behind, only the hive and its lock file.
  EXPECT_EQ(testsupport::FilesStartingWith(xdg.Dir().File("config") + "/Pemberlake/registry", "user.reg.").size(), 1u);
}

TEST(Registry, ADamagedHiveFileKeepsItsGoodValuesThroughAWrite) {
  ScratchXdg xdg;
  std::string file = RegistryHiveFile(HKEY_CURRENT_USER);
  // One good value sits among a line of invalid UTF-8 and a number that is not hexadecimal.
  WriteText(file, std::string("[Software\\Pemberlake\\Tarnowell\\5.0]\n\"Kept\"=\"yes\"\n\xff\xfe junk\n\"Bad\"=dword:zz\n"));
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Kept", false, ""), "yes");
  WriteRegString(HKEY_CURRENT_USER, kKey, "New", "1");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Kept", false, ""), "yes");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "New", false, ""), "1");
  // A write prints the parsed hive anew instead of appending to the old text, so lines that could
  // not be parsed disappear at the first write.
  EXPECT_EQ(ReadText(file).find("junk"), std::string::npos);
}

TEST(Registry, AnOversizedHiveFileIsNeitherReadNorReplaced) {
  ScratchXdg xdg;
  std::string file = RegistryHiveFile(HKEY_CURRENT_USER);
  std::string text = "[Software\\Pemberlake\\Tarnowell\\5.0]\n\"Kept\"=\"yes\"\n";
  // Padding to one byte over the limit keeps a valid value at the front, so the "absent" below is
  // due to the size and not to bad content.
  text.resize(size_t(kMaxRegistryFileSize) + 1, ';');
  WriteText(file, text);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Kept", false, "absent"), "absent");
  // A write has to raise here. Going on from the unread, seemingly empty hive would replace the
  // big file and lose its content.
  EXPECT_THROW(WriteRegString(HKEY_CURRENT_USER, kKey, "New", "1"), ERegistryException);
  EXPECT_EQ(std::filesystem::file_size(file), uintmax_t(kMaxRegistryFileSize) + 1);
}

TEST(Registry, SomethingOtherThanAFileInTheHivesPlaceReadsAsEmpty) {
  ScratchXdg xdg;
  std::string file = RegistryHiveFile(HKEY_CURRENT_USER);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // would block a plain open for reading
  // Returning at all is part of the check: opening a FIFO for reading normally waits for a writer,
  // and there is none.
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Kept", false, "absent"), "absent");
  EXPECT_THROW(WriteRegString(HKEY_CURRENT_USER, kKey, "New", "1"), ERegistryException);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // The second case puts a folder in the same place; a read again gives the default.
  std::filesystem::create_directory(file);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Kept", false, "absent"), "absent");
}

TEST(Registry, SeveralValuesAreWrittenInOneReplacement) {
  ScratchXdg xdg;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("Old", "kept");
  // "old" meets the existing "Old" without regard to case and replaces it, so the key ends with 3
  // values, not 4.
  const std::pair<std::string, TRegValue> values[] = {{"A", TRegValue::String("1")}, {"b", TRegValue::Integer(-2)},
                                                      {"old", TRegValue::String("replaced")}};
  reg.WriteValues(values);
  EXPECT_EQ(reg.ReadString("a"), "1");
  EXPECT_EQ(reg.ReadInteger("B"), -2);
  EXPECT_EQ(reg.ReadString("OLD"), "replaced");
  EXPECT_EQ(reg.GetValueNames().size(), 3u);
  TRegistry closed;
  // A handle that has not opened a key has nowhere to put the values and raises.
  EXPECT_THROW(closed.WriteValues(values), ERegistryException);
}

TEST(Registry, ThreadsWritingAndReadingAtOnceLoseNoValueAndSeeNoTornFile) {
  ScratchXdg xdg;
  // Written before the reader starts, so an empty or different answer in the loop can only mean
  // that the file was seen missing or half written.
  WriteRegString(HKEY_CURRENT_USER, kKey, "Fixed", "always");
  constexpr int kWriters = 4, kValues = 15;
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::thread reader([&] {
    while (!done) {
      if (ReadRegString(HKEY_CURRENT_USER, kKey, "Fixed", false, "") != "always") ++badReads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([w] {
      for (int v = 0; v < kValues; ++v)
        WriteRegString(HKEY_CURRENT_USER, kKey, "t" + std::to_string(w) + "v" + std::to_string(v), std::to_string(v));
    });
  for (auto& writer : writers) writer.join();
  // Set after the writers have been joined, so the reader keeps reading for as long as they write.
  done = true;
  reader.join();
  EXPECT_EQ(badReads.load(), 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  // 4 writers times 15 values, plus Fixed, make 61.
  EXPECT_EQ(reg.GetValueNames().size(), size_t(kWriters * kValues + 1));
}

TEST(Registry, AWriteThatBreaksOffLeavesTheOldHiveWhole) {
  ScratchXdg xdg;
  WriteRegString(HKEY_CURRENT_USER, kKey, "Kept", "yes");
  const std::string file = RegistryHiveFile(HKEY_CURRENT_USER);
  const std::string before = ReadText(file);
  // The limit set below would stay in force for the whole process, so the write is done in a child
  // that then exits.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit cuts the new hive short, as a full disk or a crash would.
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is the old hive's own length, and a hive that also holds 4096 more characters must
    // exceed it. With SIGXFSZ ignored the write fails with an error instead of killing the child.
    const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Starts as failure, so a write that wrongly succeeds is reported too.
    int rc = 1;
    try {
      WriteRegString(HKEY_CURRENT_USER, kKey, "Long", std::string(4096, 'x'));
    } catch (const ERegistryException&) {
      rc = 0;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write raises";
  // Equal bytes show that the old file was not touched until a complete new one was ready.
  EXPECT_EQ(ReadText(file), before);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, "Kept", false, ""), "yes");
  EXPECT_EQ(testsupport::FilesStartingWith(xdg.Dir().File("config") + "/Pemberlake/registry", "user.reg.").size(), 1u)
      << "only the lock file beside the hive";
}

}  // namespace
