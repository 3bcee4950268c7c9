// The options page inside the main window, in a scratch user's environment: profiles through
// the real controls and back, the unit, rotation, format and PDF rules as shown, the action
// and destination rules, the mask field's keys and tags, the resolution check with its focus,
// the change mark and the first-run hints.
#include "app/options/OptionsPage.h"
#include "app/run/ProgressForm.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QMenu>
#include <optional>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "dialogs/AddBorder.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/qt/Prompter.h"
#include "platform/Registry.h"
#include "app/options/DestinationMenu.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MainWindowTest.h"
#include "tests/app/OptionsTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/FieldKeys.h"

namespace {

using namespace app;
using foundation::TVorpexProfile;
namespace fs = std::filesystem;

// Drives the options page of a real main window and compares the controls, the profile they store
// into and the main window's edited profile. The fixture writes two profiles, builds the window
// and shows it with "Web"; its tests then change a control or the edited profile and look at the
// result. ProfileToComponents puts a profile into the controls, and Stored reads them back into a
// fresh one. A test that writes straight to the edited profile has to call ProfileToComponents
// before the controls show it. Prompts are collected without a person answering, so a refusal is
// recognised by its text.
constexpr const char* kProfiles =
    "[Web]\r\nWidth=1000\r\nHeight=500\r\nUserDefined=1\r\nDestination=/tmp/out\r\n\r\n"
    "[Print]\r\nWidth=3000\r\nHeight=2000\r\nUserDefined=1\r\n\r\n";

class OptionsPage : public apptest::TMainWindowTest<> {
 protected:
  // The profiles are written before the window is made, so that "Web" and "Print" are there when
  // it looks for them. A fatal failure in here keeps the test body from running, which is why the
  // tests use fPage without checking it again.
  void SetUp() override {
    WriteProfiles(kProfiles);
    MakeMainWindow();
    ASSERT_NO_FATAL_FAILURE(ShowWithProfile("Web"));
    fPage = fMain->OptionsPage();
    ASSERT_NE(fPage, nullptr);
    // Counts beeps, so a test can tell how many characters a field refused.
    fPage->Beep = [this] { ++fBeeps; };
  }
  // The main window may have been handed a raw pointer to the progress window, so it is destroyed
  // first. The base class tears down last, when neither window is left.
  void TearDown() override {
    fMain.reset();
    fProgress.reset();
    TMainWindowTest::TearDown();
  }

  // Finds a control by object name and type together; a right name with the wrong type is also a
  // miss. A miss fails the test but still returns null, so a caller that goes on to use the
  // pointer needs its own ASSERT.
  template <class W>
  W* Control(const char* name) {
    W* w = fPage->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QComboBox* Box(const char* name) { return Control<QComboBox>(name); }
  QCheckBox* Check(const char* name) { return Control<QCheckBox>(name); }
  QDoubleSpinBox* Number(const char* name) { return Control<QDoubleSpinBox>(name); }
  // Chooses the list's item of that caption as a user would.
  void Choose(const char* list, const QString& caption) {
    QComboBox* box = Box(list);
    // ASSERT leaves this helper but not the calling test, which carries on with the old choice
    // after a missing caption.
    const int index = box->findText(caption);
    ASSERT_GE(index, 0) << caption.toStdString();
    box->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by hand
    // to reach handlers connected to that signal.
    emit box->activated(index);
  }
  // Starts from a default profile, so a field that the controls fail to write back keeps its
  // default and shows up as a difference.
  TVorpexProfile Stored() {
    TVorpexProfile profile;
    fPage->ComponentsToProfile(profile);
    return profile;
  }
  // Returns an empty string when nothing was asked, so a search for the expected text then fails
  // instead of reading past the list.
  std::string LastPrompt() const {
    return fPrompts.empty() ? "" : foundation::PromptText(fPrompts.back()).toStdString();
  }

  std::unique_ptr<TfrmProgress> fProgress;  // made by the tests that press Process
  // Borrowed from fMain, so it must not be used once TearDown has let the window go.
  TOptionsPage* fPage = nullptr;
  int fBeeps = 0;
};

// Shows a profile, stores it into another and compares the two. The controls are not reset between
// the profiles, so a value left over from the one before would also be caught.
TEST_F(OptionsPage, EveryEdgeProfileComesBackUnchangedThroughTheControls) {
  for (const optionstest::TEdgeProfile& edge : optionstest::EdgeProfiles()) {
    TVorpexProfile shown;
    edge.Edit(shown);
    fPage->ProfileToComponents(shown);
    const TVorpexProfile stored = Stored();
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // fields that differ.
    EXPECT_EQ(optionstest::Differences(shown, stored), std::vector<std::string>{}) << edge.Name;
  }
}

TEST_F(OptionsPage, AJpeg2000ProfileKeepsItsFormatWhenSaved) {
  // Set in the profile and not chosen in the list, because the list offers this format only for a
  // profile that already has it, as the check on "Print" below shows.
  fMain->EditedProfile()->Format = foundation::FM_Jpeg2000;
  fPage->ProfileToComponents(*fMain->EditedProfile());
  EXPECT_EQ(Box("cbFormat")->currentText(), "JPEG 2000 (.jp2)");
  ASSERT_TRUE(fMain->SaveProfile());
  // Reads the saved file with a separate document, so the check sees what was written and not what
  // the window still holds in memory.
  foundation::TIniDocument file(true);
  ASSERT_TRUE(file.LoadFromFile(ProfilesPath()));
  EXPECT_EQ(file.ReadString("Web", "Format").value_or(""), "FM_Jpeg2000");
  // Another profile's list has no such item.
  ASSERT_TRUE(fMain->SelectProfile("Print"));
  EXPECT_EQ(Box("cbFormat")->findText("JPEG 2000 (.jp2)"), -1);
}

// Goes from pixels to inches and back, then to percent, where the shown size is replaced and not
// converted.
TEST_F(OptionsPage, UnitSwitchesConvertTheShownSize) {
  EXPECT_EQ(Number("seWidth")->value(), 1000);
  Choose("cbResUnit", "inches");
  // The numbers fit 96 pixels to the inch: 1000 / 96 = 10.4167, shown as 10.42, and 500 / 96 =
  // 5.208, shown as 5.21.
  EXPECT_EQ(Number("seWidth")->text(), "10.42");
  EXPECT_EQ(Number("seHeight")->text(), "5.21");
  Choose("cbResUnit", "pixels");
  // The way back has to land on the whole pixel. Even from the rounded text it would: 10.42 * 96 =
  // 1000.32 and 5.21 * 96 = 500.16.
  EXPECT_EQ(Number("seWidth")->value(), 1000);
  EXPECT_EQ(Number("seHeight")->value(), 500);
  Number("seWidth")->setValue(1920);
  // Both sides become 100 whatever the pixels were, so neither 1920 nor 500 may carry over as a
  // percentage.
  Choose("cbResUnit", "percent");
  EXPECT_EQ(Number("seWidth")->value(), 100);
  EXPECT_EQ(Number("seHeight")->value(), 100);
}

TEST_F(OptionsPage, RotationFormatAndPdfPageShowAndStoreAsChosen) {
  TVorpexProfile& p = *fMain->EditedProfile();
  // Each row holds the profile's angle, the caption expected in the list and the number expected
  // in the angle field. The last row shows that 200 appears as 180 in both places.
  for (const auto& [angle, kind, edit] :
       {std::tuple{90.0, "90° counter-clockwise", 90.0}, {-90.0, "90° clockwise", -90.0}, {45.0, "Custom angle", 45.0}, {200.0, "180°", 180.0}}) {
    p.RotateAngle = angle;
    fPage->ProfileToComponents(p);
    EXPECT_TRUE(Check("ckRotate")->isChecked()) << angle;
    EXPECT_EQ(Box("cbRotateKind")->currentText().toStdString(), kind) << angle;
    EXPECT_EQ(Number("sedRotateAngle")->value(), edit) << angle;
    // isHidden reads the widget's own flag, so the result does not depend on which page or tab is
    // in front, as isVisible would.
    EXPECT_EQ(!Number("sedRotateAngle")->isHidden(), std::string(kind) == "Custom angle") << angle;
  }
  Choose("cbFormat", "PDF (.pdf)");
  EXPECT_EQ(Stored().Format, foundation::FM_Pdf);
  Choose("cbAction", "Create PDF");
  QTabWidget* tabs = fPage->Tabs();
  // The PDF tab is present only while the action is Create PDF; the last line of the test checks
  // that it goes again.
  EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(fPage->findChild<QWidget*>("tsPdf"))));
  Choose("cbPdfPageSize", "Letter");
  EXPECT_EQ(Number("sePdfPageWidth")->text(), "8.50");
  EXPECT_EQ(Number("sePdfPageHeight")->text(), "11.00");
  // The field shows inches while the profile stores points, 72 to the inch: 8.5 * 72 = 612 and 11
  // * 72 = 792.
  EXPECT_EQ(Stored().PdfPageWidth, 612);
  EXPECT_EQ(Stored().PdfPageHeight, 792);
  Number("sePdfPageWidth")->setValue(8);  // an edited size is a custom one
  EXPECT_EQ(Box("cbPdfPageSize")->currentText(), "Custom");
  // 8 inches * 72 = 576 points, so the typed width is stored and not the one of the preset chosen
  // before.
  EXPECT_EQ(Stored().PdfPageWidth, 576);
  Choose("cbAction", "Create Copies");
  EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(fPage->findChild<QWidget*>("tsPdf"))));
}

TEST_F(OptionsPage, TheSharingActionShowsItsInformationAndKeepsThePreviousAction) {
  // A starting value that the page would not pass tells a callback that never ran from one that
  // ran with an empty link.
  QString shownLink = "none";
  fPage->ShowSharingInformation = [&](const QString& link) { shownLink = link; };
  // Gives the page a known action to fall back to when sharing is chosen next.
  Choose("cbAction", "Move");
  Choose("cbAction", "Share on Facebook");
  EXPECT_EQ(shownLink, "");  // no download page in this build: no link
  // Sharing never becomes the page's action: the stored action and the caption in the list both
  // return to Move.
  EXPECT_EQ(fPage->Action(), foundation::AC_Move);
  EXPECT_EQ(Box("cbAction")->currentText(), "Move");
}

TEST_F(OptionsPage, TheWildcardSidePassesOnlyWithFitAndRefusalsFocusTheField) {
  fMain->show();
  // Keyboard focus exists only in an active window, so the hasFocus checks below would fail
  // without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  Number("seWidth")->setValue(1920);
  // Zero stands for the empty side. With 1920 by 0 in Fit mode the size is accepted without a
  // prompt.
  Number("seHeight")->setValue(0);
  EXPECT_TRUE(fPage->ValidateResolution());
  EXPECT_TRUE(fPrompts.empty());
  Choose("cbMode", "Crop");
  // Leaves the options page on purpose, so the check after the refusal proves that validation
  // brings the page back and does not merely find it open.
  fMain->ShowPage(pgImages);
  EXPECT_FALSE(fPage->ValidateResolution());
  EXPECT_NE(LastPrompt().find("Wildcard (one field empty) can only be used in combination with \"Fit\"."),
            std::string::npos)
      << LastPrompt();
  EXPECT_EQ(fMain->Page(), pgOptions);
  // Focus goes to the empty side, the one that needs a value once the mode is no longer Fit.
  EXPECT_TRUE(Number("seHeight")->hasFocus());

  // A refused Process shows the page with the field to correct focused.
  fProgress = std::make_unique<TfrmProgress>();
  fMain->SetProgressWindow(fProgress.get());
  Choose("cbMode", "Fit");
  // The height is still 0 from above, so now both sides are empty and Fit has no side to work
  // from. The message differs from the one for a single empty side, and focus goes to the width.
  Number("seWidth")->setValue(0);
  fMain->ShowPage(pgImages);
  const std::string picture = fXdg.Dir().File("a.jpg");
  // The contents are no picture; that does no harm because the refusal has to come before the file
  // is decoded.
  std::ofstream(picture, std::ios::binary) << "not decoded here";
  fMain->AddPaths({picture});
  ASSERT_EQ(fMain->ImageFiles().size(), 1u);
  fMain->btOKClick();
  // Still null after the click, so Process stopped at its checks.
  EXPECT_EQ(fMain->PicVorpex(), nullptr);
  EXPECT_NE(LastPrompt().find("Please enter a valid resolution."), std::string::npos) << LastPrompt();
  EXPECT_EQ(fMain->Page(), pgOptions);
  EXPECT_TRUE(Number("seWidth")->hasFocus());
  fMain->hide();
}

// Keys as a keyboard gives them: to the focused widget after a click on the field (the box,
// not its line), and an input method's committed text.
TEST_F(OptionsPage, TheMaskRefusesFileNameCharactersAndTakesBackslashes) {
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  fMain->ShowPage(pgOptions);
  QComboBox* box = fPage->MaskBox();
  QLineEdit* mask = box->lineEdit();
  box->setCurrentText("%F");
  // Returns the widget that has the focus after the click. The keys go there and not straight to
  // the line, so they pass through the same widgets as real typing.
  QWidget* keyboard = qttest::ClickIntoField(box);
  ASSERT_EQ(keyboard, box);  // the box is its line's focus proxy
  QTest::keyClick(keyboard, Qt::Key_End);
  // One accepted letter followed by eight refused characters, which makes eight beeps and leaves
  // only the x behind "%F".
  QTest::keyClicks(keyboard, "x\"*/:<>?|");
  EXPECT_EQ(mask->text(), "%Fx");
  EXPECT_EQ(fBeeps, 8);
  EXPECT_TRUE(fPage->Balloon().isVisible());
  EXPECT_NE(fPage->Balloon().Text().toStdString().find("may not contain"), std::string::npos);
  EXPECT_FALSE(fPage->Balloon().IconShown());  // a bare hint: no header, icon or close button
  const QRect field(box->mapToGlobal(QPoint(0, 0)), box->size());
  // The rectangle is one pixel taller than the field because contains excludes a point just below
  // the bottom edge, and the balloon may start there.
  EXPECT_TRUE(field.adjusted(0, 0, 0, 1).contains(fPage->Balloon().pos())) << "at the field";
  QTest::keyClicks(keyboard, "\\y");
  EXPECT_EQ(mask->text(), "%Fx\\y");
  // The count stays at 8, since a backslash is accepted without a beep.
  EXPECT_EQ(fBeeps, 8);
  // Typing makes the mask the user's own, so it no longer counts as an automatic one.
  EXPECT_FALSE(fPage->MaskAutomatic());
  // Text an input method commits loses the refused characters only.
  fPage->Balloon().Cancel();
  QInputMethodEvent commit;
  commit.setCommitString("a:b\\");
  QApplication::sendEvent(keyboard, &commit);
  EXPECT_EQ(mask->text(), "%Fx\\yab\\");
  // One refused colon in the committed text adds one beep, 8 + 1 = 9, while "a", "b" and the
  // backslash arrive.
  EXPECT_EQ(fBeeps, 9);
  EXPECT_TRUE(fPage->Balloon().isVisible());
  fMain->hide();
}

TEST_F(OptionsPage, PlainCopiesBesideTheOriginalsGetTheDefaultCopyMask) {
  fMain->EditedProfile()->Destination = "<original>";
  fMain->EditedProfile()->FilenameMask = "%F";
  fPage->ProfileToComponents(*fMain->EditedProfile());
  // Passing through Move makes the next choice a real change of action, whichever action the
  // profile started with.
  Choose("cbAction", "Move");
  Choose("cbAction", "Create Copies");
  // Beside the originals a plain "%F" would give a copy the name of its original, so the mask is
  // changed to one that differs.
  EXPECT_EQ(fPage->MaskBox()->currentText(), "%F (Copy)");
  EXPECT_TRUE(fPage->MaskAutomatic());
  Choose("cbAction", "Resize Original");
  // Resize Original puts "%F" back and locks the field, as the result takes the original's place.
  EXPECT_EQ(fPage->MaskBox()->currentText(), "%F");
  EXPECT_FALSE(fPage->MaskBox()->isEnabled());
  EXPECT_FALSE(fMain->DestinationEdit()->isEnabled());
  EXPECT_EQ(fMain->DestinationEdit()->text(), "<Same Folder as Original>");
  // The counter tag goes to the end of the mask once the field is enabled again.
  Choose("cbAction", "Create Copies");
  fPage->AskCounterStart = [](int& start) {
    start = 7;
    return true;
  };
  fPage->MaskBox()->setCurrentText("%F_");
  // The start value from AskCounterStart takes the place of the x, so "%N=x" arrives as "%N=7"
  // behind the "%F_" already there. The callback returns true to accept the value.
  fPage->InsertMaskTag("%N=x");
  EXPECT_EQ(fPage->MaskBox()->currentText(), "%F_%N=7");
}

TEST_F(OptionsPage, EnteringAnEmptySizeFieldClearsThatFieldOnly) {
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  fMain->ShowPage(pgOptions);
  Number("seWidth")->setValue(1920);
  // Zero is the value that means empty, so its text is what has to vanish when the field is
  // entered.
  Number("seHeight")->setValue(0);
  Number("seHeight")->setFocus();
  // Lets work queued by the focus change run before the texts are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(Number("seHeight")->findChild<QLineEdit*>()->text(), "");
  // The neighbouring field must keep its text, as only the entered one is cleared.
  EXPECT_EQ(Number("seWidth")->findChild<QLineEdit*>()->text(), "1920");
  fMain->hide();
}

TEST_F(OptionsPage, EffectsRulesHoldTogether) {
  Check("ckSepia")->setChecked(true);
  // Sepia and grayscale exclude each other, and the one ticked last wins. Both directions are
  // tried.
  Check("ckGrayscale")->setChecked(true);
  EXPECT_FALSE(Check("ckSepia")->isChecked());
  Check("ckSepia")->setChecked(true);
  EXPECT_FALSE(Check("ckGrayscale")->isChecked());
  EXPECT_FALSE(Check("ckAdjustBrightnessContrastSaturation")->isChecked());
  // The spin box is disabled while its box is unticked, but a value set by code still arrives, and
  // a value other than 0 ticks the box.
  Control<QSpinBox>("seBrightness")->setValue(20);
  EXPECT_TRUE(Check("ckAdjustBrightnessContrastSaturation")->isChecked());
  EXPECT_EQ(Stored().Brightness, 20);
  Check("ckAdjustBrightnessContrastSaturation")->setChecked(false);
  // Unticking resets the value to 0, so no hidden brightness stays behind to be stored.
  EXPECT_EQ(Control<QSpinBox>("seBrightness")->value(), 0);
  // Keep quality turns grayed with a target size and back with a quality.
  Control<QRadioButton>("ckSize")->click();
  // The partial state shows that the option does not apply with a target size; going back to a
  // quality has to end in a full tick and not in the grayed state.
  EXPECT_EQ(Check("ckKeepQuality")->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(Check("ckKeepQuality")->isEnabled());
  Control<QRadioButton>("ckQuality")->click();
  EXPECT_EQ(Check("ckKeepQuality")->checkState(), Qt::Checked);
}

// Each check box clicked where it shows, on its own tab, changes its own profile field and no
// other: a box bound to another box's field fails here even when both round trips pass.
TEST_F(OptionsPage, EachCheckBoxClickedChangesExactlyItsOwnProfileField) {
  // Control is the object name of the box, and Field is the name that Differences puts before the
  // colon of its entry.
  struct Case {
    const char* Control;
    const char* Field;
  };
  // The two flip boxes name the same field, as both directions are stored in FlipImage.
  const Case cases[] = {
      {"ckInvertColors", "InvertColors"},   {"ckGrayscale", "Grayscale"},   {"ckSepia", "Sepia"},
      {"ckAddBorder", "AddBorder"},         {"ckAutoEnhance", "AutoEnhance"}, {"ckWatermark", "UseWatermark"},
      {"ckAdjustPortrait", "AdjustPortrait"}, {"ckCopyExif", "CopyExif"},   {"ckCopyXMP", "CopyXmp"},
      {"ckCopyIPTC", "CopyIptc"},           {"ckCopyICC", "CopyIcc"},       {"ckKeepFileDate", "KeepFileDate"},
      {"ckFixGamma", "FixGamma"},           {"ckFlipHorizontal", "FlipImage"}, {"ckFlipVertical", "FlipImage"},
  };
  fMain->ShowPage(pgOptions);
  for (const Case& c : cases) {
    // Shows the edited profile again before the snapshot is taken. Sepia comes right after
    // Grayscale, and with Grayscale still ticked its click would change two fields instead of one.
    fPage->ProfileToComponents(*fMain->EditedProfile());
    const TVorpexProfile before = Stored();
    QCheckBox* box = Check(c.Control);
    ASSERT_NE(box, nullptr);
    // The tab that holds the box comes to the front first, as a person's click on it would.
    for (int tab = 0; tab < fPage->Tabs()->count(); ++tab)
      if (fPage->Tabs()->widget(tab)->isAncestorOf(box)) fPage->Tabs()->setCurrentIndex(tab);
    ASSERT_TRUE(box->isVisible() && box->isEnabled()) << c.Control;
    const bool was = box->isChecked();
    // A check box toggles on a click over its indicator, at the left of its rectangle.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    // Separates a click that missed the indicator from one that reached the box but changed the
    // wrong field.
    ASSERT_NE(box->isChecked(), was) << c.Control;
    const std::vector<std::string> changed = optionstest::Differences(before, Stored());
    ASSERT_EQ(changed.size(), 1u) << c.Control << ": " << testing::PrintToString(changed);
    // An entry starts with the field's name and a colon, so the part before the colon is compared
    // with the expected name.
    EXPECT_EQ(changed[0].substr(0, changed[0].find(':')), c.Field) << c.Control;
  }
}

TEST_F(OptionsPage, ZipBesideTheOriginalsNamesARelativeArchive) {
  fMain->EditedProfile()->Destination = "<original>";
  fPage->ProfileToComponents(*fMain->EditedProfile());
  // A tag of 1 marks the same-folder choice; it falls to 0 once the field holds a path of its own.
  EXPECT_EQ(fMain->DestinationTag(), 1);
  Choose("cbAction", "Compress (ZIP)");
  // An archive needs a file name, so the same-folder choice turns into a name relative to the
  // originals.
  EXPECT_EQ(fMain->DestinationEdit()->text(), "./Resized Images.zip");
  EXPECT_EQ(fMain->DestinationTag(), 0);
  EXPECT_FALSE(fPage->SpecialDestinationsEnabled());
  // The edited profile follows the field.
  EXPECT_EQ(fMain->EditedProfile()->Destination, "./Resized Images.zip");
}

// The item chosen with the keys, as a person steps through the list: Home, then Down.
void KeyItem(QComboBox& box, const QString& caption) {
  const int index = box.findText(caption);
  ASSERT_GE(index, 0) << caption.toStdString();
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(&box, Qt::Key_Down);
  // Catches a list whose items the Down key skips, where counting steps would end on another item.
  ASSERT_EQ(box.currentText(), caption);
}

// "Resize Original" writes beside the originals: the field and its Browse button are off. A
// ZIP or PDF is one file: "<Same Folder as Original>" and "<Desktop>" are off in the menu.
TEST_F(OptionsPage, TheDestinationsChoicesFollowTheAction) {
  QComboBox* action = Box("cbAction");
  ASSERT_NE(action, nullptr);
  auto* browse = fMain->findChild<QPushButton*>("btBrowse");
  ASSERT_NE(browse, nullptr);
  QMenu* menu = fMain->DestinationMenu()->Menu();
  // Builds one digit for each of the two special menu items, found by their data 1 and 2, in menu
  // order. "11" means that both are enabled, "00" that neither is.
  const auto special = [&] {
    std::string enabled;
    for (QAction* item : menu->actions())
      if (item->data().toInt() == 1 || item->data().toInt() == 2) enabled += item->isEnabled() ? "1" : "0";
    return enabled;
  };
  // Field is the expected state of the edit and the Browse button together; Special is the text
  // that special() should return.
  struct TCase {
    const char* Action;
    bool Field;
    const char* Special;
  };
  // The order matters: Move after the ZIP shows that the menu items come back, and Resize Original
  // at the end shows that the field is switched off again and not just at the start.
  for (const TCase& c : {TCase{"Resize Original", false, "11"}, TCase{"Create Copies", true, "11"},
                         TCase{"Compress (ZIP)", true, "00"}, TCase{"Move", true, "11"},
                         TCase{"Create PDF", true, "00"}, TCase{"Resize Original", false, "11"}}) {
    SCOPED_TRACE(c.Action);
    ASSERT_NO_FATAL_FAILURE(KeyItem(*action, c.Action));
    EXPECT_EQ(fMain->DestinationEdit()->isEnabled(), c.Field);
    EXPECT_EQ(browse->isEnabled(), c.Field);
    EXPECT_EQ(special(), c.Special);
  }
}

// The Browse button's folder picker: the plain folder dialog unless the value NewFolderDlg
// says 0, then the picker with its title above the tree.
TEST_F(OptionsPage, TheBrowseButtonOpensThePickerTheSettingChooses) {
  auto* browse = fMain->findChild<QPushButton*>("btBrowse");
  ASSERT_NE(browse, nullptr);
  ASSERT_TRUE(browse->isEnabled());
  for (const std::optional<int32_t> setting : {std::optional<int32_t>{}, std::optional<int32_t>{1},
                                               std::optional<int32_t>{0}}) {
    SCOPED_TRACE(setting ? std::to_string(*setting) : "absent");
    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(foundation::kSettingsKey, true));
    // The first round needs the value to be absent, so a value that is already there is deleted.
    if (setting)
      registry.WriteInteger("NewFolderDlg", *setting);
    else if (registry.ValueExists("NewFolderDlg"))
      registry.DeleteValue("NewFolderDlg");
    std::string seen;
    // The answerer runs while the dialog is open, which is the moment to see which one it is. The
    // plain dialog is itself a QFileDialog, while the picker is another dialog that holds one
    // named "Folders".
    foundation::TPrompter::Instance().SetAnswerer([&](const foundation::TPrompt&) {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == fMain.get() || !qobject_cast<QDialog*>(window)) continue;
        if (qobject_cast<QFileDialog*>(window))
          seen = "folder dialog";
        else if (window->findChild<QFileDialog*>("Folders"))
          seen = "picker";
      }
      return foundation::TPromptAnswer{};
    });
    QTest::mouseClick(browse, Qt::LeftButton, {}, browse->rect().center());
    // An empty optional is not equal to 0, so the absent value counts as the plain dialog, like 1.
    EXPECT_EQ(seen, setting == 0 ? "picker" : "folder dialog");
  }
  // The answerer set above refers to variables of the loop that no longer exist, so it has to be
  // replaced before anything else prompts.
  RecordPrompts();
}

TEST_F(OptionsPage, ADestinationWrittenFromOutsideSurvivesTheProfileShownAgain) {
  fMain->DestinationEdit()->setText("/tmp/elsewhere");
  fPage->ProfileToComponents(*fMain->EditedProfile());
  // The "Web" profile was written with /tmp/out; showing the edited profile again must not bring
  // that folder back.
  EXPECT_EQ(fMain->DestinationEdit()->text(), "/tmp/elsewhere");
  EXPECT_EQ(fMain->CurrentProfile()->Destination, "/tmp/elsewhere");
}

TEST_F(OptionsPage, ChangesMarkOnlySaveableProfilesAndAnotherProfileDropsThem) {
  EXPECT_FALSE(fMain->SettingsModified());
  EXPECT_FALSE(fMain->SaveProfileButton()->isEnabled());
  Check("ckInvertColors")->setChecked(true);
  EXPECT_TRUE(fMain->SettingsModified());
  EXPECT_TRUE(fMain->SaveProfileButton()->isEnabled());
  // Going to another profile and back loads "Web" afresh, so the tick that was never saved is gone
  // along with the change mark.
  ASSERT_TRUE(fMain->SelectProfile("Print"));
  ASSERT_TRUE(fMain->SelectProfile("Web"));
  EXPECT_FALSE(Check("ckInvertColors")->isChecked());
  EXPECT_FALSE(fMain->SettingsModified());
  // A special profile enables Save but is never marked changed.
  ASSERT_TRUE(fMain->SelectProfile("<Original Resolution>"));
  Check("ckInvertColors")->setChecked(true);
  EXPECT_TRUE(fMain->SaveProfileButton()->isEnabled());
  EXPECT_FALSE(fMain->SettingsModified());
}

// "Border..." pressed, a side typed and OK pressed in the dialog: the border reaches the edited
// profile and the profile counts as changed (Save enabled).
TEST_F(OptionsPage, ABorderEditedInItsDialogMarksTheProfileChanged) {
  fMain->EditedProfile()->AddBorder = true;
  fPage->ProfileToComponents(*fMain->EditedProfile());
  fMain->ShowPage(pgOptions);
  auto* button = Control<QPushButton>("btBorder");
  ASSERT_NE(button, nullptr);
  for (int tab = 0; tab < fPage->Tabs()->count(); ++tab)
    if (fPage->Tabs()->widget(tab)->isAncestorOf(button)) fPage->Tabs()->setCurrentIndex(tab);
  ASSERT_TRUE(button->isVisible() && button->isEnabled());
  // Makes sure that writing AddBorder into the profile left no mark, so the mark at the end can
  // come only from the dialog.
  ASSERT_FALSE(fMain->SaveProfileButton()->isEnabled());
  bool edited = false;
  // The first function opens the dialog; the second works in it while it is up and closes it with
  // OK.
  WithRealDialog([&] { QTest::mouseClick(button, Qt::LeftButton); },
                 [&] {
                   auto* dialog = dynamic_cast<dialogs::TfrmAddBorder*>(QApplication::activeModalWidget());
                   // Returning early leaves edited false, so the ASSERT after the dialog reports
                   // the failure.
                   if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return;
                   QLineEdit* top = dialog->TopEdit();
                   QTest::mouseClick(top, Qt::LeftButton);
                   top->selectAll();
                   QTest::keyClicks(top, "25");
                   // Read before OK is pressed, while the dialog and its field are sure to exist.
                   edited = top->text() == "25";
                   QTest::mouseClick(dialog->findChild<QPushButton*>("btOK"), Qt::LeftButton);
                 });
  ASSERT_TRUE(edited);
  EXPECT_EQ(fMain->EditedProfile()->BorderInfo().Top, 25);
  EXPECT_TRUE(fMain->SaveProfileButton()->isEnabled());
  EXPECT_TRUE(fMain->SettingsModified());
}

// The brightness and contrast bars and edits take input only while their box is ticked.
TEST_F(OptionsPage, TheBrightnessAndContrastBarsFollowTheirBox) {
  fMain->ShowPage(pgOptions);
  QCheckBox* box = Check("ckAdjustBrightnessContrastSaturation");
  auto* bar = Control<QSlider>("tbBrightness");
  ASSERT_TRUE(box && bar);
  for (int tab = 0; tab < fPage->Tabs()->count(); ++tab)
    if (fPage->Tabs()->widget(tab)->isAncestorOf(box)) fPage->Tabs()->setCurrentIndex(tab);
  ASSERT_FALSE(box->isChecked());
  // Asks for plain QWidget because the names cover both sliders and spin boxes.
  for (const char* name : {"tbBrightness", "seBrightness", "tbContrast", "seContrast"})
    EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  for (const char* name : {"tbBrightness", "seBrightness", "tbContrast", "seContrast"})
    EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_PageUp);
  // The test asks just for more than 0, so it does not depend on how far a page step moves the
  // bar.
  EXPECT_GT(Stored().Brightness, 0);
  // Unticking has to drop the raised value from the stored profile as well as disable the bar.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_EQ(Stored().Brightness, 0);
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(OptionsPage, TypingASizeDetachesThePageFromASpecialProfile) {
  ASSERT_TRUE(fMain->SelectProfile("<Original Resolution>"));
  Choose("cbResUnit", "pixels");
  QDoubleSpinBox* width = Number("seWidth");
  // A size typed while a special profile is shown empties the profile box and stays in the field,
  // and the special profile keeps its width of 100.
  width->setValue(640);
  EXPECT_EQ(fMain->ProfileBox()->currentText(), "");
  EXPECT_EQ(width->value(), 640);
  // The special profile itself keeps its size.
  EXPECT_EQ(fMain->Profiles().GetProfileByName("<Original Resolution>")->Width, 100);
}

TEST_F(OptionsPage, NextAsksForFilesFirstAndHoldsProcessBackAMoment) {
  fMain->ShowPage(pgImages);
  std::vector<std::string> picked;
  // Captures picked by reference, so filling it later changes what the second click receives.
  fMain->PickFiles = [&](const QString&) { return picked; };
  fMain->NextButton()->click();
  EXPECT_EQ(fMain->Page(), pgImages);  // no files chosen
  picked = {fXdg.Dir().File("b.jpg")};
  std::ofstream(picked.front(), std::ios::binary) << "not decoded here";
  fMain->NextButton()->click();
  EXPECT_EQ(fMain->ImageFiles().size(), 1u);
  EXPECT_EQ(fMain->Page(), pgOptions);
  EXPECT_FALSE(fMain->ProcessButton()->isEnabled());
  // The button comes back by itself. The 2000 milliseconds are the longest the test waits, not the
  // length of the delay.
  EXPECT_TRUE(QTest::qWaitFor([this] { return fMain->ProcessButton()->isEnabled(); }, 2000));
}

TEST_F(OptionsPage, BalloonHintsShowOnlyOnTheFirstRun) {
  QWidget* addFiles = fMain->findChild<QWidget*>("btAddFiles");
  ASSERT_NE(addFiles, nullptr);
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain.get()));
  // The first activation of this fresh user already pointed at "Files...".
  EXPECT_EQ(fPage->Balloon().Text(), "Click here to add files");
  fPage->Balloon().Cancel();
  // With FirstRun off, neither the hint for adding files nor the one for the next step may appear.
  fMain->Settings().FirstRun = false;
  fPage->ShowStartHints(addFiles);
  fPage->ShowStartHints(fMain->NextButton());
  EXPECT_FALSE(fPage->Balloon().isVisible());
  fMain->Settings().FirstRun = true;
  fPage->ShowStartHints(addFiles);
  EXPECT_TRUE(fPage->Balloon().isVisible());
  EXPECT_EQ(fPage->Balloon().Text(), "Click here to add files");
  fMain->ShowPage(pgOptions);  // a page change closes it
  EXPECT_FALSE(fPage->Balloon().isVisible());
  fMain->hide();
}

}  // namespace

// The PNG optimiser and the mail client are looked for as the window starts: a missing one
// disables its option, the optimiser's with a note beside it.
TEST(OptionsPageTools, AMissingOptimiserOrMailClientDisablesItsOption) {
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "on PATH" : "missing");
    testsupport::ScratchXdg xdg;
    const std::string bin = xdg.Dir().File("bin");
    // The folder becomes the whole PATH below, so programs installed on the machine cannot make
    // the "missing" round pass or fail.
    fs::create_directories(bin);
    if (present) {
      // Empty scripts are enough, as the tools are only looked for; the execute permission makes
      // them count as programs.
      for (const char* tool : {"optipng", "xdg-email"})
        apptest::WriteText(bin + "/" + tool, "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
    }
    // Has to be in place before the window is made, because the search happens while it starts. It
    // is undone at the end of the round.
    testsupport::ScopedEnv path("PATH", bin);
    foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
    TfrmMain main(TCommandLine(std::vector<std::string>{}));
    main.Settings().TutorialPrompt = false;
    main.show();
    // The controls are read only after the start work has finished; before that their state may
    // not be settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.AppEventsDone(); }, 10000));
    auto* optiPng = main.findChild<QCheckBox*>("ckOptiPng");
    auto* note = main.findChild<QLabel*>("lbOptiPngNote");
    auto* mail = main.findChild<QCheckBox*>("ckSendByEmail");
    ASSERT_TRUE(optiPng && note && mail);
    EXPECT_EQ(optiPng->isEnabled(), present);
    EXPECT_EQ(mail->isEnabled(), present);
    // isVisibleTo asks whether the note would show within its parent, so the tab holding it need
    // not be in front.
    EXPECT_EQ(note->isVisibleTo(note->parentWidget()), !present);
    if (!present) {
      EXPECT_TRUE(note->text().contains("optipng not found")) << note->text().toStdString();
    }
    main.close();
    // The prompter is shared by the whole process, so the answerer is removed before the next
    // round or test.
    foundation::TPrompter::Instance().SetAnswerer({});
  }
}
