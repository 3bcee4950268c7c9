// The desktop entry and the quick-profile keys without windows: one action per quick profile,
// an entry the freedesktop validator accepts, a hostile profile name handed over as one
// argument by gio without reaching a shell, and the registry's verb and submenu keys.
#include "app/shell/ShellIntegration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "platform/Registry.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;
using apptest::ReadText;
using apptest::WriteText;

// The tool's path on PATH; empty when it is not there.
std::string Tool(const char* name) {
  // An unset PATH is treated as /usr/bin alone, because a null pointer must not reach the string
  // stream.
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin");
  // The first folder with an executable of that name wins. Empty entries are passed over;
  // otherwise they would turn into a search of the root folder.
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return {};
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// GoogleTest makes a new fixture object for each test, so each one has its own fXdg, and P names a
// path inside it.
class ShellIntegration : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return fXdg.Dir().File(name); }
  testsupport::ScratchXdg fXdg;
};

TEST_F(ShellIntegration, TwoQuickProfilesGiveTwoActionsInAValidEntry) {
  const std::string text = DesktopEntryText("/opt/tw/lib/tarnowell/tarnowell",
                                            {{"Web", "Web"}, {kOriginalResVerb, "<Original Resolution>"}},
                                            {"image/jpeg", "image/png"});
  EXPECT_NE(text.find("Exec=/opt/tw/lib/tarnowell/tarnowell -embedding %F\n"), std::string::npos);
  // inode/directory is added to the two types passed in, so that folders are accepted too.
  EXPECT_NE(text.find("MimeType=image/jpeg;image/png;inode/directory;\n"), std::string::npos);
  EXPECT_NE(text.find("Actions=quick-profile-1;quick-profile-2;\n"), std::string::npos);
  EXPECT_EQ(Count(text, "[Desktop Action "), 2);
  EXPECT_NE(text.find("Exec=/opt/tw/lib/tarnowell/tarnowell -embedding -verb=Web %F\n"), std::string::npos);
  // The characters #, < and > are reserved in an Exec line, so the whole argument stands in
  // quotes, while -verb=Web above needs none.
  EXPECT_NE(text.find("Exec=/opt/tw/lib/tarnowell/tarnowell -embedding \"-verb=#<OriginalRes>\" %F\n"),
            std::string::npos);
  EXPECT_NE(text.find("Name=<Original Resolution>\n"), std::string::npos);

  const std::string validator = Tool("desktop-file-validate");
  // The skip comes after the text checks, so those count even where the validator is not
  // installed.
  if (validator.empty()) TW_SKIP_MISSING("desktop-file-validate missing");
  const std::string entry = P("tarnowell.desktop");
  WriteText(entry, text);
  enginetest::TDriver validate({entry}, {}, validator);
  EXPECT_EQ(validate.Finish(), 0);
  // Warnings fail the test as well, even when the exit code is 0.
  EXPECT_EQ(validate.Output(), "");
}

TEST_F(ShellIntegration, AHostileProfileNameReachesTheProgramAsOneArgumentAndNoShell) {
  // Each part of the name can break something: the quote could end a quoted argument, the blanks
  // could split it, $(...) would run a command in a shell, and % starts a field code in an Exec
  // line.
  const std::string name = "a\"b $(touch pwned) 100%";
  // The program's own path, with a blank in it and on no PATH, is named by the entry.
  const std::string program = P("my bin/tarnowell");
  const std::string text = DesktopEntryText(program, {{name, name}}, {});
  EXPECT_NE(text.find("Name=" + name + "\n"), std::string::npos);
  // The action's command as the main command of a scratch entry, launched by gio; the
  // stand-in program writes its arguments one per line.
  const std::string exec = text.substr(text.find("Exec=", text.find("[Desktop Action")));
  const std::string line = exec.substr(0, exec.find('\n'));
  WriteText(P("launch.desktop"), "[Desktop Entry]\nType=Application\nName=Launch\n" + line + "\n");
  // The script writes to args.tmp and then renames it, so the waiting loop below cannot find
  // args.txt half written.
  WriteText(program,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + P("args.tmp") + "\"\nmv \"" + P("args.tmp") + "\" \"" +
                P("args.txt") + "\"\n",
            fs::perms::owner_all);
  WriteText(P("photo.jpg"), "x");

  const std::string gioTool = Tool("gio");
  if (gioTool.empty()) TW_SKIP_MISSING("gio missing");
  enginetest::TDriver gio({"launch", P("launch.desktop"), P("photo.jpg")}, {}, gioTool, P(""));
  EXPECT_EQ(gio.Finish(), 0) << gio.Output();
  // gio can return before the program it launched has written its arguments, so the file is waited
  // for, up to 20 seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(P("args.txt")) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Three lines mean three arguments: the blanks did not split the name, and the doubled percent
  // sign came back as one.
  EXPECT_EQ(ReadText(P("args.txt")), "-embedding\n-verb=" + name + "\n" + P("photo.jpg") + "\n");
  // Had a shell expanded the name, touch would have made this file in its working folder; two
  // likely folders are looked at.
  EXPECT_FALSE(fs::exists(P("pwned")));
  EXPECT_FALSE(fs::exists(P("my bin/pwned")));
}

TEST_F(ShellIntegration, ExecArgumentsAreQuotedOnlyWhenTheyNeedIt) {
  const struct {
    const char* Argument;
    const char* Expected;
  } cases[] = {
      {"-verb=Web", "-verb=Web"},
      {"-verb=50%", "-verb=50%%"},
      {"a b", "\"a b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"`x` $y \"z\"", "\"\\`x\\` \\$y \\\"z\\\"\""},
      {"", "\"\""},
  };
  // A percent sign is doubled without bringing quotes with it. A blank, backslash, backtick,
  // dollar or quote brings quotes, and all of these but the blank also get a backslash. An empty
  // argument becomes a pair of quotes, since otherwise it would vanish from the command line.
  for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.Argument), c.Expected) << c.Argument;
  // The line break turns into a backslash and an n, so a value cannot start a new line in the
  // entry.
  EXPECT_EQ(DesktopEntryString("a\\b\nc"), "a\\\\b\\nc");
}

// Each call makes the keys match the list it is given: names no longer listed go, listed ones
// stay, and the default sub-command survives even an empty list.
TEST_F(ShellIntegration, UntickingEveryProfileLeavesOnlyTheDefaultVerb) {
  WriteQuickProfileKeys({{"Web", "Web"}, {"Mail", "Mail"}});
  {
    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(std::string(kSubCommandsKey) + "\\" + kDefaultSubCommand, true));
    registry.WriteString("", "kept");
    ASSERT_TRUE(registry.OpenKeyReadOnly(std::string(kSubCommandsKey) + "\\Web\\command"));
    EXPECT_EQ(registry.ReadString("DelegateExecute"), kExecCmdClassId);
    ASSERT_TRUE(registry.OpenKeyReadOnly(std::string(kSubCommandsKey) + "\\Mail"));
    EXPECT_EQ(registry.ReadString(""), "Mail");
  }
  // Web is dropped here because it is no longer listed. The backslash separates levels in a key
  // path, so the profile a\b gets no key, and the listing below shows just the default and Mail.
  WriteQuickProfileKeys({{"Mail", "Mail"}, {"a\\b", "a\\b"}});
  platform::TRegistry registry;
  // Spelled out in lower case, the path must still reach the keys written through kSubCommandsKey.
  ASSERT_TRUE(registry.OpenKeyReadOnly("software\\classes\\tarnowellsubcommands\\shell"));
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{kDefaultSubCommand, "Mail"}));
  WriteQuickProfileKeys({});
  ASSERT_TRUE(registry.OpenKeyReadOnly(kSubCommandsKey));
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{kDefaultSubCommand});
}

TEST_F(ShellIntegration, TheSubmenuValuesFollowTheSetting) {
  const auto value = [](const char* key) {
    platform::TRegistry registry;
    if (!registry.OpenKeyReadOnly(key)) return std::string("<no key>");
    const auto found = registry.GetValue("ExtendedSubCommandsKey");
    return found ? found->Text : std::string("<none>");
  };
  SetShellSubmenu(true);
  EXPECT_EQ(value(kFileVerbKey), kSubCommandsName);
  EXPECT_EQ(value(kFolderVerbKey), kSubCommandsName);
  SetShellSubmenu(false);
  EXPECT_EQ(value(kFileVerbKey), "<none>");
  EXPECT_EQ(value(kFolderVerbKey), "<none>");
  SetShellSubmenu(true);
  EXPECT_EQ(value(kFileVerbKey), kSubCommandsName);
}

// The names are sorted before they are joined, each ending in CR LF, so b, a gives the same lines
// and the same hash as a, b. Leaving out a name changes the hash.
TEST_F(ShellIntegration, TheChecksumDoesNotDependOnTheOrder) {
  EXPECT_EQ(QuickProfileLines({"b", "a"}), "a\r\nb\r\n");
  EXPECT_EQ(QuickProfilesHash({"b", "a"}), QuickProfilesHash({"a", "b"}));
  EXPECT_NE(QuickProfilesHash({"a"}), QuickProfilesHash({"a", "b"}));
}

}  // namespace
