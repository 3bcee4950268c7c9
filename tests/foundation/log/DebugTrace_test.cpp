/*
 * Checks when the debug trace is written, where the file goes and what its lines look like.
 * DebugTrace writes only while the global DebugInfo is on; LoadDebugInfoFlag sets it from the
 * registry, or a test sets it directly. The tests that trace start the product module first, and
 * the fixture stops it after each test.
 */
#include "foundation/log/DebugTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/product/ProductModule.h"
#include "foundation/ini/RegistryAccess.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace foundation;

// Binary mode keeps the CR LF line ends, which the tests look for. A file that is missing reads as
// an empty text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch registry and application-data folder, the trace off and LogPath empty.
class DebugTraceTest : public ::testing::Test {
 protected:
  // The flag is global, so leaving it on would make the next test start with tracing enabled.
  void TearDown() override {
    StopProductModule("");
    DebugInfo = false;
  }
  testsupport::ScratchXdg fXdg;
};

TEST_F(DebugTraceTest, OnItWritesEntryAndExitLinesToTheTraceFile) {
  WriteRegString(HKEY_CURRENT_USER, kRegistrySettingsKey, "Unrelated", "x");
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kRegistrySettingsKey, true));
  // Written as a number, because a text under this name does not count as the user's answer.
  reg.WriteInteger("DebugInfo", 1);
  StartProductModule();
  ASSERT_TRUE(LoadDebugInfoFlag());
  DebugTrace("* Tarnowell Entry *");
  DebugTrace("TfrmProgress.FormCreate Begin");
  DebugTrace("* Tarnowell Exit *");
  const std::string file = DebugTraceFileName();
  EXPECT_EQ(file, fXdg.Dir().File("data") + "/Pemberlake/Tarnowell_Debug.log");
  // Only the user may read it: it holds paths.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  StopProductModule("");
  // Read after the module has stopped, so the count of three also shows that the shutdown adds no
  // line of its own.
  std::string text = ReadAll(file);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find("\t* Tarnowell Entry *\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tTfrmProgress.FormCreate Begin\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\t* Tarnowell Exit *\r\n"));
  // The stamp takes the positions 0 to 18, which puts the first dash at 4, after the year, and the
  // tab at 19.
  EXPECT_EQ(text[4], '-');  // "yyyy-mm-dd hh:nn:ss" then a tab
  EXPECT_EQ(text[19], '\t');
}

TEST_F(DebugTraceTest, OffItWritesNothingNotEvenAtShutdown) {
  StartProductModule();
  EXPECT_FALSE(LoadDebugInfoFlag());
  DebugTrace("* Tarnowell Entry *");
  SaveDebugTrace();
  StopProductModule("");
  // Not even an empty file may appear, although SaveDebugTrace was called outright.
  EXPECT_TRUE(std::filesystem::is_empty(fXdg.Dir().File("data")));
}

// Goes through three states: only the machine value 1, then a user value 0 that overrides it, then
// a user value of the wrong type.
TEST_F(DebugTraceTest, TheMachineValueIsTheDefaultOfTheUsersValue) {
  const std::string machine = fXdg.MachineHiveFolder() + "/machine.reg";
  std::filesystem::create_directories(fXdg.MachineHiveFolder());
  // The stream is a temporary that closes at the end of the statement, so the hive is complete on
  // disk before it is read.
  std::ofstream(machine) << "[Software\\Pemberlake\\Tarnowell\\5.0]\n\"DebugInfo\"=dword:00000001\n";
  EXPECT_TRUE(LoadDebugInfoFlag());
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kRegistrySettingsKey, true));
  reg.WriteInteger("DebugInfo", 0);
  EXPECT_FALSE(LoadDebugInfoFlag());
  reg.WriteString("DebugInfo", "yes");  // the wrong type: the machine's answer stands
  EXPECT_TRUE(LoadDebugInfoFlag());
}

TEST_F(DebugTraceTest, LinesFromManyThreadsAllReachTheFileInLogPath) {
  StartProductModule();
  // A non-empty LogPath takes the place of the data folder. The test does not create the folder
  // itself.
  LogPath = fXdg.Dir().File("logs");
  DebugInfo = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) DebugTrace("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // All threads must be done before the file is read: 4 threads with 10 lines each make the 40
  // line ends, and a lost line would lower the count.
  for (auto& thread : threads) thread.join();
  std::string text = ReadAll(fXdg.Dir().File("logs") + "/Tarnowell_Debug.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40);
}

}  // namespace
