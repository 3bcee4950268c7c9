// UTF-8 text converted to Windows-1252 and Latin-1: characters the page has,
// characters it lacks, bytes that are not UTF-8, and an unknown page.
#include "platform/CodePages.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf8ToCodePage;

TEST(CodePages, Utf8ToCodePageKeepsWhatThePageHasAndMarksTheRest) {
  struct TCase {
    const char* Utf8;
    int32_t Page;
    std::string Expected;
  };
  const TCase cases[] = {
      {"Caf\xc3\xa9 \xe2\x82\xac", 1252, "Caf\xe9 \x80"},      // e acute and the euro sign
      {"Caf\xc3\xa9 \xe2\x82\xac", 28591, "Caf\xe9 ?"},        // Latin-1 has no euro sign
      {"\xe6\x97\xa5\xe6\x9c\xac", 1252, "??"},                // two characters, not six bytes
      {"a\xff" "b\xc3", 1252, "a?b?"},                          // bytes that are not UTF-8
      {"plain", 1252, "plain"},
      {"x\xc3\xa9", 99999, "x?"},                               // an unknown page keeps ASCII only
      {"", 28591, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Utf8ToCodePage(c.Utf8, c.Page), c.Expected) << c.Utf8 << " " << c.Page;
}

}  // namespace
