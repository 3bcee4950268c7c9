// The border dialog and the profile-name prompt offscreen in a scratch user's environment:
// per cent sides stored and shown again, units switched without converting, "Symmetrical",
// the colour box; the prompt's OK for blank names, its refusals and the overwrite question.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "dialogs/AddBorder.h"
#include "dialogs/MainWindowLink.h"
#include "dialogs/ProfileName.h"
#include "dialogs/TagPickers.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/QtTestEnvironment.h"

namespace {

using namespace dialogs;

// Runs the border dialog, the profile-name prompt and two tag pickers against real Qt widgets, in
// two ways. In this fixture the shared prompter gets an answerer that records each prompt and
// replies with fAnswer, so nothing waits for a person and a test can inspect what would have been
// asked. The second fixture sets no answerer: it really shows a dialog and clicks its buttons
// while Execute is waiting. Both change the one prompter instance, so both put it back in
// TearDown.
class DialogWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds a pointer to this fixture, which is why TearDown has to take it out again.
    // It reads fAnswer at the moment of each prompt, so a test can change its reply between two
    // clicks.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return foundation::TPromptAnswer{fAnswer, false};
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  int fAnswer = foundation::IDNO;
};

TEST_F(DialogWindows, APerCentBorderIsStoredInHundredthsAndShownAgain) {
  TfrmAddBorder dialog;
  foundation::TBorderInfo border;
  // The sides go in as left, top, right, bottom, and the colour has red in its lowest byte:
  // 0x0000FF is shown as Red below.
  border.SetBorder(foundation::RU_Percent, 150, 1000, 5, 0, 0x0000FF);
  dialog.Prepare(border);
  EXPECT_EQ(dialog.UnitBox()->currentText(), "%");
  EXPECT_EQ(dialog.LeftEdit()->text(), "1.5");
  EXPECT_EQ(dialog.TopEdit()->text(), "10");
  EXPECT_EQ(dialog.RightEdit()->text(), "0.05");
  EXPECT_EQ(dialog.ColorBox()->currentText(), "Red");
  // Reading the dialog straight back gives an equal border, so filling the edits and parsing them
  // again loses nothing, not even the 5 hundredths shown as 0.05.
  EXPECT_EQ(dialog.Border(), border);
  EXPECT_EQ(dialog.TopEdit()->toolTip(), "Enter a value between 0 and 2000");

  // Typed in: 1.5 % is stored as 150.
  dialog.BottomEdit()->clear();
  // Key clicks pass through the edit's typing rules, which setText on the edit would not prove.
  QTest::keyClicks(dialog.BottomEdit(), "1.5");
  EXPECT_EQ(dialog.BottomEdit()->text(), "1.5");
  EXPECT_EQ(dialog.Border().Bottom, 150);

  // The answered Execute stores nothing on cancel and the whole border on OK.
  fAnswer = foundation::IDCANCEL;
  foundation::TBorderInfo kept = border;
  // The answerer replies in place of the person, so Execute returns at once. The border differs
  // from the dialog's contents by now, because the bottom was typed over, and still has to stay as
  // it was.
  EXPECT_FALSE(dialog.Execute(&kept));
  EXPECT_EQ(kept, border);
  EXPECT_FALSE(dialog.Execute(nullptr));
}

TEST_F(DialogWindows, SwitchingUnitsKeepsTheNumbersAndChangesTheTypingRules) {
  TfrmAddBorder dialog;
  foundation::TBorderInfo border;
  border.SetBorder(foundation::RU_Pixel, 10, 20, 30, 40, 0);
  dialog.Prepare(border);
  EXPECT_EQ(dialog.ColorBox()->currentText(), "Automatic");
  EXPECT_EQ(dialog.LeftEdit()->maxLength(), 4);
  QTest::keyClicks(dialog.LeftEdit(), ".-x");  // refused in pixels
  EXPECT_EQ(dialog.LeftEdit()->text(), "10");
  // The unit enum doubles as the row number in the unit box, so the order of the rows and of the
  // enum have to agree.
  dialog.UnitBox()->setCurrentIndex(buPercent);
  EXPECT_EQ(dialog.LeftEdit()->text(), "10");
  EXPECT_EQ(dialog.LeftEdit()->maxLength(), 7);
  const foundation::TBorderInfo percent = dialog.Border();
  EXPECT_EQ(percent.ResUnit, foundation::RU_Percent);
  // The text 10 stays and is read again under the new unit, so it is stored as 10 times 100.
  EXPECT_EQ(percent.Left, 1000);  // 10 px became 10 %
  EXPECT_EQ(percent.Top, 2000);
  EXPECT_EQ(percent.Bottom, 4000);
}

TEST_F(DialogWindows, SymmetricalSetsAllFourSidesFromTheEditThatChanged) {
  TfrmAddBorder dialog;
  foundation::TBorderInfo border;
  // Four different values make it visible which side is the source: only the top holds 7.
  border.SetBorder(foundation::RU_Pixel, 1, 7, 3, 4, 0);
  dialog.Prepare(border);
  dialog.SymmetricalBox()->click();  // all four take the top's value
  for (int side = 0; side < 4; ++side) EXPECT_EQ(dialog.Edit(side)->text(), "7") << side;
  // Qt's setText emits textChanged but not textEdited, so copying tied to textEdited alone would
  // miss this change.
  dialog.LeftEdit()->setText("25");
  for (int side = 0; side < 4; ++side) EXPECT_EQ(dialog.Edit(side)->text(), "25") << side;
  const foundation::TBorderInfo result = dialog.Border();
  // A set drops duplicates, so one element of 25 means that the four stored sides are equal.
  EXPECT_EQ(std::set({result.Left, result.Top, result.Right, result.Bottom}), std::set<int32_t>{25});

  dialog.SymmetricalBox()->click();  // off: the sides go their own ways again
  dialog.RightEdit()->setText("9");
  EXPECT_EQ(dialog.LeftEdit()->text(), "25");
}

TEST_F(DialogWindows, TheColourBoxKeepsAColourOfItsOwnBeforeOther) {
  TfrmAddBorder dialog;
  foundation::TBorderInfo border;
  border.Color = 0x123456;
  dialog.Prepare(border);
  QComboBox& box = *dialog.ColorBox();
  EXPECT_EQ(box.itemText(0), "Automatic");
  EXPECT_EQ(box.itemText(box.count() - 1), "Other...");
  // A colour missing from the named rows gets a row of its own, second from the end, so that
  // Other... stays last.
  EXPECT_EQ(box.currentIndex(), box.count() - 2);
  EXPECT_EQ(dialog.SelectedColor(), 0x123456);
  // "Other..." answered without a person leaves the colour as it was.
  fAnswer = foundation::IDCANCEL;
  // Qt sends activated for a choice made by the user and not for setCurrentIndex, so the test
  // emits it by hand to imitate picking the last row.
  emit box.activated(box.count() - 1);
  EXPECT_EQ(dialog.SelectedColor(), 0x123456);
  dialog.SelectColor(0xFFFFFF);
  EXPECT_EQ(box.currentText(), "White");
}

// The main window as the prompt sees it.
class TMainLink : public IMainWindowLink {
 public:
  // Web is the one name already taken; any other name passes without the overwrite question.
  bool ProfileExists(const std::string& name) const override { return name == "Web"; }
  QString CancelCaption() const override { return "Abbrechen"; }
  QFont CancelFont() const override {
    QFont font;
    // Italic serves as a mark by which the test can tell that the button took its font from this
    // link.
    font.setItalic(true);
    return font;
  }
};

TEST_F(DialogWindows, TheNamePromptEnablesOkOnlyForANameThatIsNotBlank) {
  TMainLink main;
  TfrmProfileName prompt(&main);
  prompt.Prepare("Save profile", "");
  EXPECT_EQ(prompt.windowTitle(), "Save profile");
  EXPECT_FALSE(prompt.OkButton()->isEnabled());
  QTest::keyClicks(prompt.NameEdit(), "   ");
  EXPECT_FALSE(prompt.OkButton()->isEnabled());
  // The edit now holds three blanks and an x; leading blanks do not count against a name.
  QTest::keyClicks(prompt.NameEdit(), "x");
  EXPECT_TRUE(prompt.OkButton()->isEnabled());
  // Preparing the same prompt again replaces the old text, works out the OK button afresh and
  // selects the name, so that typing replaces it.
  prompt.Prepare("Rename profile", "Print");
  EXPECT_TRUE(prompt.OkButton()->isEnabled());
  EXPECT_EQ(prompt.NameEdit()->selectedText(), "Print");

  prompt.show();
  EXPECT_EQ(prompt.CancelButton()->text(), "Abbrechen");
  EXPECT_TRUE(prompt.CancelButton()->font().italic());
  prompt.OkButton()->click();
  EXPECT_FALSE(prompt.isVisible());
  EXPECT_EQ(prompt.result(), QDialog::Accepted);
  EXPECT_TRUE(fPrompts.empty());
}

TEST_F(DialogWindows, TheNamePromptRefusesNamesStartingWithAngleOrPoint) {
  TMainLink main;
  TfrmProfileName prompt(&main);
  struct Case {
    const char* Name;
    const char* Refusal;  // null: accepted
  };
  for (const Case& c : {Case{"<x", "Profile name cannot start with \"<\"."},
                        Case{".x", "Profile name cannot start with \".\"."},
                        Case{"<.x", "Profile name cannot start with \"<\"."}, Case{" <x", nullptr},
                        Case{"x.", nullptr}}) {
    // The recorded prompts pile up across the cases, and the size check below expects exactly one
    // from this case.
    fPrompts.clear();
    prompt.Prepare("New profile", c.Name);
    prompt.show();
    prompt.OkButton()->click();
    if (c.Refusal) {
      ASSERT_EQ(fPrompts.size(), 1u) << c.Name;
      EXPECT_EQ(fPrompts[0].Content, c.Refusal);
      EXPECT_EQ(fPrompts[0].Caption, "Tarnowell");
      // The mask keeps the icon bits of the message box flags, so the button bits cannot disturb
      // the comparison.
      EXPECT_EQ(fPrompts[0].Flags & 0xF0, unsigned(foundation::MB_ICONWARNING));
      EXPECT_TRUE(prompt.isVisible()) << c.Name;
      EXPECT_EQ(prompt.NameEdit()->selectedText().toStdString(), c.Name);
    } else {
      EXPECT_TRUE(fPrompts.empty()) << c.Name;
      EXPECT_FALSE(prompt.isVisible()) << c.Name;
    }
    // A refused name leaves the prompt open, so it is hidden here before the next case prepares
    // and shows it again.
    prompt.hide();
  }
}

TEST_F(DialogWindows, NoToTheOverwriteQuestionKeepsThePromptOpenWithTheNameSelected) {
  TMainLink main;
  TfrmProfileName prompt(&main);
  prompt.Prepare("New profile", "Web");
  prompt.show();
  fAnswer = foundation::IDNO;
  prompt.OkButton()->click();
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Content, "A profile with this name already exists. Do you want to overwrite it?");
  // The low four bits of the flags hold the set of buttons, here Yes and No.
  EXPECT_EQ(fPrompts[0].Flags & 0xF, unsigned(foundation::MB_YESNO));
  EXPECT_TRUE(prompt.isVisible());
  EXPECT_EQ(prompt.NameEdit()->selectedText(), "Web");
  // Offscreen the window may never become active, and then no widget reports focus; the focus is
  // demanded only where it can exist.
  EXPECT_TRUE(prompt.NameEdit()->hasFocus() || !prompt.isActiveWindow());

  fAnswer = foundation::IDYES;
  prompt.OkButton()->click();
  EXPECT_FALSE(prompt.isVisible());
  EXPECT_EQ(prompt.result(), QDialog::Accepted);

  // Cancel closes whatever the name.
  prompt.Prepare("New profile", "<x");
  prompt.show();
  fPrompts.clear();
  // The name <x would be refused on OK. An empty prompt list afterwards shows that Cancel does not
  // run the name checks at all.
  prompt.CancelButton()->click();
  EXPECT_FALSE(prompt.isVisible());
  EXPECT_EQ(prompt.result(), QDialog::Rejected);
  EXPECT_TRUE(fPrompts.empty());
}

TEST_F(DialogWindows, TheNamePromptWithoutAPersonIsCancelAndHandsBackTheName) {
  // With no main window link the prompt still works. Execute reports itself to the answerer as a
  // prompt of kind Dialog, which stands for the whole window rather than for a message box.
  TfrmProfileName prompt(nullptr);
  fAnswer = foundation::IDCANCEL;
  std::string name = "Web";
  EXPECT_FALSE(prompt.Execute("Save profile", name));
  EXPECT_EQ(name, "Web");
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Kind, foundation::TPrompt::TKind::Dialog);
  fAnswer = foundation::IDOK;
  EXPECT_TRUE(prompt.Execute("Save profile", name));
}

// The dialog really shown: act() types into it and presses one of its buttons by name, as a
// person would, while its Execute waits; that Execute's answer comes back.
class DialogButtons : public ::testing::Test {
 protected:
  void SetUp() override { foundation::TPrompter::Instance().SetWindowsDrivenByTest(true); }
  void TearDown() override { foundation::TPrompter::Instance().SetWindowsDrivenByTest(false); }

  // Runs a modal dialog from inside its own waiting loop. The timer has to be set before execute
  // is called, because execute does not return until the dialog is closed; with a delay of 0 it
  // fires as soon as that loop handles events. The button is found by its object name, so renaming
  // a button breaks these tests.
  static bool Run(QDialog& dialog, const char* button, const std::function<void()>& act,
                  const std::function<bool()>& execute) {
    QTimer::singleShot(0, &dialog, [&dialog, button, act] {
      act();
      QPushButton* pressed = dialog.findChild<QPushButton*>(button);
      ASSERT_NE(pressed, nullptr) << button;
      QTest::mouseClick(pressed, Qt::LeftButton);
    });
    return execute();
  }
  static void Type(QLineEdit* edit, const char* text) {
    // Selecting first makes the typed keys replace the old text instead of being added to it: 4
    // becomes 25, not 425.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  testsupport::ScratchXdg fXdg;
};

TEST_F(DialogButtons, TheBorderDialogStoresWhatWasTypedOnOkAndKeepsTheBorderOnCancel) {
  foundation::TBorderInfo border;
  border.SetBorder(foundation::RU_Pixel, 1, 2, 3, 4, 0x0000FF);
  const foundation::TBorderInfo before = border;
  TfrmAddBorder dialog;
  const auto typeBottom = [&dialog] { Type(dialog.BottomEdit(), "25"); };
  // Cancel comes before OK because both runs share one border. After an OK it would already hold
  // 25, and an unchanged border would prove nothing.
  EXPECT_FALSE(Run(dialog, "btCancel", typeBottom, [&] { return dialog.Execute(&border); }));
  EXPECT_EQ(border, before);
  EXPECT_TRUE(Run(dialog, "btOK", typeBottom, [&] { return dialog.Execute(&border); }));
  foundation::TBorderInfo expected = before;
  expected.SetBorder(foundation::RU_Pixel, 1, 2, 3, 25, 0x0000FF);
  EXPECT_EQ(border, expected);
}

TEST_F(DialogButtons, TheDatePickerHandsBackTheChosenFormatOnlyOnOk) {
  TfrmInsertDateTime dialog;
  std::string format = "kept";
  const auto chooseCustom = [&dialog] {
    dialog.CustomButton()->click();
    dialog.FormatBox()->setCurrentIndex(dialog.FormatBox()->count() - 1);
  };
  EXPECT_FALSE(Run(dialog, "btCancel", chooseCustom, [&] { return dialog.Execute(format); }));
  EXPECT_EQ(format, "kept");
  std::string chosen;
  // The expected format is read while the dialog is still open, just before OK is clicked, so the
  // test does not depend on which format stands in the last row.
  EXPECT_TRUE(Run(dialog, "btOK", [&] { chooseCustom(); chosen = dialog.ChosenFormat(); },
                  [&] { return dialog.Execute(format); }));
  // Without this check the comparison below would also succeed for two empty strings.
  EXPECT_FALSE(chosen.empty());
  EXPECT_EQ(format, chosen);
}

TEST_F(DialogButtons, TheSequencePickerAnswersItsParameterOnOkAndFalseOnCancel) {
  TfrmInsertSeqNum dialog;
  const auto setNumbers = [&dialog] {
    dialog.StartEdit()->setValue(7);
    dialog.IncrementEdit()->setValue(2);
    dialog.DigitsEdit()->setValue(3);
  };
  std::string format;
  EXPECT_FALSE(Run(dialog, "btCancel", setNumbers, [&] { return dialog.Execute(format); }));
  EXPECT_TRUE(Run(dialog, "btOK", setNumbers, [&] { return dialog.Execute(format); }));
  // The start value 7 is padded to three digits, and the increment 2 follows the comma without
  // padding.
  EXPECT_EQ(format, "007,2");
}

}  // namespace
