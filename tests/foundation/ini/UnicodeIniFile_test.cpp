/*
 * Checks reading and writing of UTF-16 ini files, with byte arrays for the parser and scratch
 * folders for the file operations. Utf16Bytes makes the file image and Parse loads it into a fresh
 * object. The remaining tests go through SaveToFile and LoadFromFile, including a save that is cut
 * off partway, where the old file must survive.
 */
#include "foundation/ini/UnicodeIniFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/strings/Utf16.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace foundation;
using testsupport::ScratchDir;

// Turns UTF-8 test text into little-endian UTF-16; the mark FF FE is U+FEFF in that byte order.
std::vector<uint8_t> Utf16Bytes(const std::string& text, bool bom) {
  std::vector<uint8_t> bytes = Utf16ToLEBytes(Utf8ToUtf16(text));
  if (bom) bytes.insert(bytes.begin(), {0xFF, 0xFE});
  return bytes;
}

TUnicodeIniFile Parse(const std::vector<uint8_t>& bytes) {
  TUnicodeIniFile ini;
  ini.LoadFromBytes(bytes);
  return ini;
}

TEST(UnicodeIniFile, ReadsWithOrWithoutByteOrderMark) {
  // Uses CRLF, LF and a lone CR as line ends. Blanks around a name and its value are dropped,
  // quotes are kept, and the first '=' divides the line, so locale='a=b' gives 'a=b'.
  const std::string text =
      "; comment\r\n[Locale]\r\nIdent = Zef Unicode localisation file \r\n"
      "loc_name=Deutsch\n\n[0000_INCODE]\roriginal='Save'\r\nlocale='a=b'\r\n";
  for (bool bom : {true, false}) {
    TUnicodeIniFile ini = Parse(Utf16Bytes(text, bom));
    EXPECT_EQ(ini.SectionCount(), 2u);
    EXPECT_EQ(ini.ReadString("LOCALE", "ident", ""), "Zef Unicode localisation file");
    EXPECT_EQ(ini.ReadString("locale", "LOC_NAME", ""), "Deutsch");
    EXPECT_EQ(ini.ReadString("0000_incode", "original", ""), "'Save'");
    EXPECT_EQ(ini.ReadString("0000_INCODE", "locale", ""), "'a=b'");
    EXPECT_FALSE(ini.ReadValue("Locale", "missing").has_value());
  }
}

TEST(UnicodeIniFile, DamagedBytesAreReadAsFarAsTheyMakeSense) {
  // A lone surrogate, NULs inside a value, an odd last byte, a line outside any
  // section, a repeated section and a repeated key (the first is read).
  std::vector<uint8_t> bytes = Utf16Bytes("stray=1\r\n[A]\r\nk=x", true);
  bytes.insert(bytes.end(), {0x00, 0xD8});  // U+D800 alone
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the string; converted from a plain literal, the text would
  // end at "y".
  const std::vector<uint8_t> tail = Utf16Bytes("y\0z\r\nk=second\r\n[a]\r\nk=third\r\n[B]\r\nn=1"s, false);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  bytes.push_back(0x41);  // odd byte count
  TUnicodeIniFile ini = Parse(bytes);
  // The lone surrogate becomes U+FFFD, three bytes in UTF-8, and the NUL stays, so the length is 1
  // + 3 + 1 + 1 + 1 = 7. The later k lines in [A] and [a] do not replace it.
  EXPECT_EQ(ini.ReadString("A", "k", ""), std::string("x\xEF\xBF\xBDy\0z", 7));
  EXPECT_EQ(ini.ReadInteger("B", "n", 0), 1);
  // [a] is the same section as [A], so just A and B are counted.
  EXPECT_EQ(ini.SectionCount(), 2u);
  EXPECT_FALSE(ini.ReadValue("", "stray").has_value());
  EXPECT_EQ(ini.ReadInteger("A", "k", 7), 7);  // not a number: the default
  EXPECT_TRUE(Parse({}).SectionCount() == 0);
  // Half a byte order mark is no character at all and gives an empty file, not an error.
  EXPECT_TRUE(Parse({0xFF}).SectionCount() == 0);
}

TEST(UnicodeIniFile, WritesUtf16WithMarkAndReadsItBack) {
  ScratchDir dir;
  const std::string path = dir.File("sub/VPX_Test.ini");
  TUnicodeIniFile ini;
  ini.WriteString("Locale", "loc_name", "Ελληνικά 😀");
  ini.WriteInteger("Global", "Tin_code_string_count", 3);
  ini.WriteBool("Global", "flag", true);
  // Written as it stands, this value would open a section of its own when the file is read back.
  ini.WriteString("Locale", "evil", "line\r\n[Injected]\r\nx=1");
  ASSERT_TRUE(ini.SaveToFile(path));
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  TUnicodeIniFile again;
  ASSERT_TRUE(again.LoadFromFile(path));
  EXPECT_EQ(again.ReadString("locale", "loc_name", ""), "Ελληνικά 😀");
  EXPECT_EQ(again.ReadInteger("Global", "Tin_code_string_count", 0), 3);
  EXPECT_TRUE(again.ReadBool("Global", "flag", false));
  EXPECT_FALSE(again.SectionExists("Injected"));  // a value never leaves its line
  // Checks that the save leaves no temporary file next to the target.
  EXPECT_EQ(testsupport::FilesStartingWith(dir.File("sub"), "VPX_Test.ini.tmp").size(), 0u);
}

TEST(UnicodeIniFile, RefusesFilesThatAreTooLargeOrMissing) {
  ScratchDir dir;
  std::string error;
  TUnicodeIniFile ini;
  EXPECT_FALSE(ini.LoadFromFile(dir.File("missing.ini"), &error));
  EXPECT_FALSE(error.empty());
  const std::string big = dir.File("big.ini");
  testsupport::WriteFileBytes(big, {0xFF, 0xFE});
  // Growing the file this way fills it with zeros. Two bytes over the limit is one whole UTF-16
  // unit, so the size alone is the cause of the refusal.
  std::filesystem::resize_file(big, TUnicodeIniFile::kMaxFileSize + 2);
  EXPECT_FALSE(ini.LoadFromFile(big, &error));
  EXPECT_EQ(error, "The file is too large");
  // A target that cannot be replaced: false, and nothing is left behind.
  std::filesystem::create_directories(dir.File("taken.ini"));
  // The target is a folder, which a file cannot replace.
  EXPECT_FALSE(ini.SaveToFile(dir.File("taken.ini")));
  EXPECT_EQ(testsupport::FilesStartingWith(dir.Path().string(), "taken.ini.tmp").size(), 0u);
}

TEST(UnicodeIniFile, ATranslationWhoseWriteBreaksOffKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.File("VPX_German.ini");
  TUnicodeIniFile ini;
  ini.WriteString("Locale", "loc_name", "Deutsch");
  ASSERT_TRUE(ini.SaveToFile(path));
  const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);
  // The child gets its own copy of ini and its own size limit, so the parent can still read and
  // compare files normally.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit cuts the new file short, as a full disk or a crash would.
    ::signal(SIGXFSZ, SIG_IGN);
    // The old file's length is the limit. The 2000 characters added below take 4000 bytes in
    // UTF-16, so the new file cannot fit.
    const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ini.WriteString("Tin_code_string_1", "locale", std::string(2000, 'x'));
    ::_exit(ini.SaveToFile(path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save answers false";
  EXPECT_EQ(testsupport::ReadFileBytes(path), before);
  // The dot at the end of the prefix leaves out the ini file itself. Unlike the registry hive,
  // this file has no lock file beside it, so the count is 0.
  EXPECT_EQ(testsupport::FilesStartingWith(dir.Path().string(), "VPX_German.ini.").size(), 0u);
}

}  // namespace
