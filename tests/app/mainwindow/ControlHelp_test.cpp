// The help topics of the main window's controls: which controls lead to which topic, the help
// icons, and the pages composed from the controls' captions, hints and entries.
#include "app/mainwindow/ControlHelp.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace app;

// Builds the description of a control as the tests need it. The lineage starts with the control's
// own name, followed by the names of its containers from the inside out; an empty string is a
// control without a name.
THelpSubject Subject(std::vector<std::string> lineage, std::string caption = {}, std::string hint = {},
                     std::vector<std::string> items = {}) {
  THelpSubject subject;
  subject.Lineage = std::move(lineage);
  subject.Caption = std::move(caption);
  subject.Hint = std::move(hint);
  subject.Items = std::move(items);
  // Read from the moved-to member, since items has been moved from by now. A subject is thus a
  // drop-down exactly when it has entries.
  subject.IsDropDown = !subject.Items.empty();
  return subject;
}

// The controls a page may look up, by name.
class ControlHelp : public ::testing::Test {
 protected:
  // Composes the help page for a control against the controls in fControls and returns its HTML.
  // The composer's result, whether the page offers automatic display, goes to askAuto unless that
  // is null; files is the number of listed files the page may mention.
  std::string Compose(const THelpSubject& control, bool* askAuto = nullptr, int files = 0) {
    dialogs::THelpHtml page;
    const bool ask = ComposeControlHelp(
        control,
        [this](std::string_view name) {
          // The map's default ordering cannot search by string_view, so the name is copied into a
          // string.
          const auto it = fControls.find(std::string(name));
          // An unknown name yields an empty subject instead of a failure, so a test registers just
          // the controls whose texts it checks.
          return it == fControls.end() ? THelpSubject{} : it->second;
        },
        files, page);
    if (askAuto) *askAuto = ask;
    return page.Html();
  }
  // Each test gets its own fixture, so this starts empty and must be filled before Compose is
  // called.
  std::map<std::string, THelpSubject> fControls;
};

TEST_F(ControlHelp, ControlsAndTheirContainersLeadToTheirTopicsInTableOrder) {
  // A topic may come from the control itself or from a container: the unnamed control in pnlMode
  // gets htMode, and the inner edit of cbPolicy gets htPolicy. SEWIDTH shows that case does not
  // matter.
  const std::pair<std::vector<std::string>, E_HelpTopic> cases[] = {
      {{"cddProfile"}, E_HelpTopic::htProfile},
      {{"btSaveProfile", "", "ContainerAdvanced"}, E_HelpTopic::htProfile},
      {{"SEWIDTH"}, E_HelpTopic::htSize},
      {{"btAutoHeight"}, E_HelpTopic::htSize},
      {{"", "pnlMode"}, E_HelpTopic::htMode},
      {{"clPadColor"}, E_HelpTopic::htMode},
      {{"imHelpScaler"}, E_HelpTopic::htFilter},
      {{"qt_spinbox_lineedit", "cbPolicy"}, E_HelpTopic::htPolicy},
      {{"cbFormat"}, E_HelpTopic::htFormat},
      {{"sedSize"}, E_HelpTopic::htQuality},
      {{"cbFilenameMask"}, E_HelpTopic::htMask},
      {{"cbAction"}, E_HelpTopic::htAction},
      {{"btBrowse"}, E_HelpTopic::htDestination},
      {{"ckAdjustPortrait"}, E_HelpTopic::htPortrait},
      {{"ckCopyICC", "gbMetadata"}, E_HelpTopic::htMetadata},
      {{"cbOverwriteBehavior"}, E_HelpTopic::htConflict},
  };
  for (const auto& [lineage, topic] : cases) EXPECT_EQ(HelpTopicOf(Subject(lineage)), topic) << lineage.front();
  // A name outside the table gets the generic topic only with both a caption and a hint; the next
  // two checks each leave one of them out and expect htNone.
  EXPECT_EQ(HelpTopicOf(Subject({"ckSepia"}, "Sepia", "Sepia tone")), E_HelpTopic::htGeneric);
  EXPECT_EQ(HelpTopicOf(Subject({"ckSepia"}, "Sepia")), E_HelpTopic::htNone);
  EXPECT_EQ(HelpTopicOf(Subject({"cbRotateKind"}, "", "Rotation")), E_HelpTopic::htNone);
}

TEST_F(ControlHelp, EachHelpIconStandsForItsControl) {
  // The prefix of the target varies (se, gb, cb), so it cannot be derived from the icon's name by
  // one fixed replacement. A name that is no help icon gives an empty target.
  EXPECT_EQ(HelpIconTarget("imHelpWidth"), "seWidth");
  EXPECT_EQ(HelpIconTarget("imHelpMetadata"), "gbMetadata");
  EXPECT_EQ(HelpIconTarget("imHelpOverwriteBehavior"), "cbOverwriteBehavior");
  EXPECT_EQ(HelpIconTarget("seWidth"), "");
}

TEST_F(ControlHelp, AControlWithoutHintHasNoHelpAndAGenericOneShowsItsEntries) {
  EXPECT_EQ(Compose(Subject({"btWhatever"}, "Whatever")),
            "<span class=\"title\">No help available</span><hr><br>"
            "<i>There is no specific help available for this topic.</i><br>");
  // The title drops the caption's trailing colon, "Rotate:" becoming "Rotate", and the entries
  // follow the hint as a list.
  EXPECT_EQ(Compose(Subject({"cbRotate"}, "Rotate:", "Turn the image", {"90", "180"})),
            "<span class=\"title\">Rotate</span><hr><br><i>Turn the image</i><br><ul><br><li>90</li><br>"
            "<li>180</li><br></ul><br>");
}

TEST_F(ControlHelp, OnlyModePolicyAndMaskOfferAutomaticDisplay) {
  for (const char* name : {"cbMode", "cbPolicy", "cbFilenameMask"}) {
    // Starts as the opposite of the expected answer, so the check cannot pass on the initial
    // value.
    bool ask = false;
    Compose(Subject({name}), &ask);
    EXPECT_TRUE(ask) << name;
  }
  for (const char* name : {"cddProfile", "seWidth", "cbScaler", "cbFormat", "ckQuality", "cbAction", "edDestination",
                           "ckAdjustPortrait", "gbMetadata", "cbOverwriteBehavior"}) {
    bool ask = true;
    // With caption and hint set, even a name that matched no specific topic would get the generic
    // page, not the one for missing help.
    Compose(Subject({name}, "X", "Y"), &ask);
    EXPECT_FALSE(ask) << name;
  }
}

TEST_F(ControlHelp, TheMaskPageLinksEveryTagAndCountsTheListedFiles) {
  // The 12 files passed here come back as the upper end of the range "1-12" in the %N row.
  const std::string page = Compose(Subject({"cbFilenameMask"}), nullptr, 12);
  EXPECT_NE(page.find("<span class=\"title\">Filename Mask</span>"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"header\"><td>Tag:</td><td>will be replaced by:</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<td><a href=\"%N=x\">%N=x</a></td><td>Start counting from x, where x is a number</td>"),
            std::string::npos);
  EXPECT_NE(page.find("Consecutive number (1-12)<br>Number of N's determines number of digits:<br>"),
            std::string::npos);
  for (const char* tag : {"%F", "%E", "%DIR", "%P", "%W", "%H", "%N", "%N=x", "%D", "%M", "%YY", "%YYYY", "%X-Artist",
                          "%X-Camera", "%X-Copyright", "%X-Date", "%X-Description", "%X-Software"}) {
    EXPECT_NE(page.find(std::string("<a href=\"") + tag + "\">"), std::string::npos) << tag;
    // Every tag the page links must also be recognised as a tag, as pages also carry links to
    // controls, such as "cbmode" on the size page.
    EXPECT_TRUE(IsMaskTagLink(tag)) << tag;
  }
  EXPECT_FALSE(IsMaskTagLink("cbmode"));
}

TEST_F(ControlHelp, PagesTakeNamesHintsAndEntriesFromTheControls) {
  // The entries supply the row names: the second one, "Enlarge only", must stand beside the
  // explanation for enlarging.
  fControls["cbPolicy"] = Subject({"cbPolicy"}, "", "When to resize", {"Always", "Enlarge only", "Reduce only"});
  const std::string policy = Compose(fControls["cbPolicy"]);
  EXPECT_NE(policy.find("<i>When to resize</i>"), std::string::npos) << policy;
  EXPECT_NE(policy.find(
                "<tr><td><b>Enlarge only</b></td><td>Only resize if smaller than the specified resolution.</td></tr>"),
            std::string::npos)
      << policy;

  // Without the box the rows keep their own names.
  const std::string mode = Compose(Subject({"imHelpMode"}));
  EXPECT_NE(mode.find("<td><b>Crop</b></td>"), std::string::npos) << mode;

  fControls["cbFormat"] = Subject({"cbFormat"}, "", "", {"as Original", "JPEG", "GIF", "WebP"});
  // The help icon itself is not registered; the page finds the entries by looking up cbFormat.
  const std::string format = Compose(Subject({"imHelpFormat"}));
  EXPECT_NE(format.find("Save each image in its original format (BMP, JPG, GIF, PNG, TIFF, PSD, PCX, TGA, WEBP). All "
                        "other formats will be saved as JPG.<sup>1</sup>"),
            std::string::npos)
      << format;
  EXPECT_NE(format.find("Save each image as JPEG<sup>1,2</sup>"), std::string::npos) << format;
  // The closing cell tag right after GIF proves that this row has no footnote mark, unlike JPEG
  // and WebP.
  EXPECT_NE(format.find("Save each image as GIF</td>"), std::string::npos) << format;
  EXPECT_NE(format.find("Save each image as WebP<sup>1</sup>"), std::string::npos) << format;

  fControls["cbResUnit"] = Subject({"cbResUnit"}, "", "", {"Pixels", "Percent"});
  fControls["btAutoWidth"] = Subject({"btAutoWidth"}, "", "Calculate automatically");
  // Height is asked for, yet the page is the one shared with width, and its unit list and button
  // text come from other controls.
  const std::string size = Compose(Subject({"seHeight"}));
  EXPECT_NE(size.find("<span class=\"title\">Width / Height</span>"), std::string::npos) << size;
  EXPECT_NE(size.find("<li>Percent</li>"), std::string::npos) << size;
  EXPECT_NE(size.find("<b>Calculate automatically</b>"), std::string::npos) << size;
  EXPECT_NE(
      size.find("If <b><a href=\"cbmode\">Mode</a></b> is set to <b>Fit</b>, clicking on <img src=\"autowidth\">"),
      std::string::npos)
      << size;

  fControls["ckCopyExif"] = Subject({"ckCopyExif"}, "EXIF", "Camera data");
  // Opened from ckCopyXMP, which is not registered, the page still describes EXIF, because its
  // sections come from the lookup and not from the control asked about.
  const std::string metadata = Compose(Subject({"ckCopyXMP"}));
  EXPECT_NE(metadata.find("<span class=\"title\">Copy metadata (JPEG)</span>"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("<b>EXIF</b><br>Camera data"), std::string::npos) << metadata;
}

TEST_F(ControlHelp, TheDestinationPageTeachesTheDotSlashPrefix) {
  // No control is registered here, so the text checked below belongs to the page itself.
  const std::string page = Compose(Subject({"edDestination"}));
  EXPECT_NE(page.find("use the prefix <b>./</b> (dot, slash)"), std::string::npos) << page;
  EXPECT_NE(page.find("<div class=\"box\">./Output</div><div class=\"box\">./Resized Images.zip</div>"),
            std::string::npos)
      << page;
}

}  // namespace
