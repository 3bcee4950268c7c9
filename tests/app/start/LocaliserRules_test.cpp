// The program localiser's rules: the default rules but the empty-list text, and the controls
// whose texts the program gives in code left alone, by window (a window named alone keeps only
// its own texts).
#include "app/start/LocaliserRules.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "foundation/localiser/SavedProps.h"
#include "foundation/qt/LocalisableProps.h"
#include "tests/app/AppTestSupport.h"

namespace {

const foundation::Tsaved_prop& Rule(const foundation::Tsaved_props& props, const char* name) {
  const auto found = std::find_if(props.Items.begin(), props.Items.end(),
                                  [name](const foundation::Tsaved_prop& rule) { return rule.name == name; });
  EXPECT_NE(found, props.Items.end()) << name;
  return *found;
}

TEST(LocaliserRules, TheTextsGivenInCodeAreLeftToTheProgram) {
  foundation::Tsaved_props props;
  app::SetProgramLocaliserRules(props);
  std::vector<std::string> names;
  for (const foundation::Tsaved_prop& rule : props.Items) names.push_back(rule.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Caption", "Text", "HTMLText", "Hint", "HTMLHint", "Items", "Strings",
                                             "Lines", "Font"}));

  QWidget main;
  main.setObjectName("frmMain");
  QComboBox format(&main), policy(&main);
  format.setObjectName("cbFormat");
  policy.setObjectName("cbPolicy");
  EXPECT_FALSE(foundation::AcceptRule(props, Rule(props, "Items"), &format));
  EXPECT_TRUE(foundation::AcceptRule(props, Rule(props, "Items"), &policy));
  // The progress window's own title is the program's; its other labels are translated.
  QWidget progress;
  progress.setObjectName("frmProgress");
  QLabel status(&progress), other(&progress);
  status.setObjectName("lbStatus");
  other.setObjectName("lbOther");
  EXPECT_FALSE(foundation::AcceptRule(props, Rule(props, "Caption"), &progress));
  EXPECT_FALSE(foundation::AcceptRule(props, Rule(props, "Caption"), &status));
  EXPECT_TRUE(foundation::AcceptRule(props, Rule(props, "Caption"), &other));
  // A window named with controls only keeps its own title translated.
  QWidget border;
  border.setObjectName("frmAddBorder");
  EXPECT_TRUE(foundation::AcceptRule(props, Rule(props, "Caption"), &border));
}

}  // namespace
