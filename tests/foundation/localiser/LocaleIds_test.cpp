/*
 * Checks how locale names and numeric identifiers lead to table entries, and how the user's locale
 * is picked from the environment. ScopedEnv sets the variables for each case.
 */
#include "foundation/localiser/LocaleIds.h"

#include <gtest/gtest.h>

#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace foundation;
using testsupport::ScopedEnv;

TEST(LocaleIds, NamesAndIdentifiersFindTheirEntries) {
  // The character set and the modifier are cut off before the search. An unknown country falls
  // back to the language, so de_XX gives 1031, but a name without a language, such as _DE, finds
  // nothing.
  struct {
    const char* name;
    uint32_t lcid;  // 0: not found
  } cases[] = {
      {"de_DE", 1031},        {"de_DE.UTF-8@euro", 1031}, {"de_AT.ISO-8859-1", 3079}, {"fr_FR@euro", 1036},
      {"pt_BR", 1046},        {"de", 1031},               {"de_XX", 1031},            {"xx_YY", 0},
      {"C", 0},               {"", 0},                    {".UTF-8", 0},              {"_DE", 0},
  };
  for (const auto& c : cases) {
    const TLocaleInfo* info = LocaleInfoByName(c.name);
    EXPECT_EQ(info ? info->LCID : 0u, c.lcid) << "'" << c.name << "'";
  }
  const TLocaleInfo* german = LocaleInfoByLCID(1031);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->Name, "de_DE");
  EXPECT_EQ(german->EnglishLanguage, "German");
  EXPECT_EQ(german->AnsiCodePage, 1252u);
  EXPECT_EQ(LocaleInfoByLCID(0), nullptr);
  EXPECT_EQ(LocaleInfoByLCID(0xFFFFFFFF), nullptr);
}

TEST(LocaleIds, TheUsersLocaleIsTheFirstVariableThatIsSet) {
  // The order is LC_ALL, LC_MESSAGES, LANG, and an empty variable counts as not set. With none
  // set, or with an unknown name, the answer is 1033, US English.
  struct {
    const char *all, *messages, *lang;
    uint32_t lcid;
  } cases[] = {
      {"", "fr_FR.UTF-8", "de_DE.UTF-8", 1036},
      {"de_CH.UTF-8", "fr_FR.UTF-8", "", 2055},
      {"", "", "pt_BR.UTF-8", 1046},
      {"", "", "", 1033},
      {"", "C.UTF-8", "de_DE.UTF-8", 1033},  // set but unknown: not passed on to the next
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each row sets its own three values.
    ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
    EXPECT_EQ(UserDefaultLCID(), c.lcid) << c.all << "|" << c.messages << "|" << c.lang;
  }
  ScopedEnv all("LC_ALL", "ru_RU.UTF-8");
  const TLocaleInfo* russian = LocaleInfoByLCID(1049);
  ASSERT_NE(russian, nullptr);
  // An entry whose code page is 0 has none of its own, and 1252 is then used.
  EXPECT_EQ(SystemAnsiCodePage(), russian->AnsiCodePage ? russian->AnsiCodePage : 1252u);
}

}  // namespace
