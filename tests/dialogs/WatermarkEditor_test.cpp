// The watermark editor and its two pickers offscreen in a scratch user's environment, with the
// prompter's answers scripted: the pickers' parameters, samples and closing rule; the editor's
// conversions, position rules, markup buttons, tag menu, image preview and closing refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dialogs/TagPickerRules.h"
#include "dialogs/TagPickers.h"
#include "dialogs/Watermark.h"
#include "engine/AutoComplete.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "imageio/formats/ImageIOModule.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/FieldKeys.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace dialogs;
using foundation::TWatermarkInfo;

// The open window of that class among the top-level ones (a picker the editor made).
template <class T>
T* OpenWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = dynamic_cast<T*>(w)) return window;
  return nullptr;
}

class WatermarkWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }
  void SetUp() override {
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      if (fScript) return foundation::TPromptAnswer{fScript(prompt), false};
      return foundation::TPromptAnswer{foundation::IDOK, false};
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  // The text of the last message box.
  QString LastMessage() const {
    for (auto it = fPrompts.rbegin(); it != fPrompts.rend(); ++it)
      if (it->Kind == foundation::TPrompt::TKind::MessageBox) return it->Instruction + it->Content;
    return {};
  }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  std::function<int(const foundation::TPrompt&)> fScript;
};

// ---- pickers

TEST_F(WatermarkWindows, TheSequencePickerWritesStartAndIncrementAndShowsASample) {
  struct TCase {
    int Start, Increment, Digits;
    const char* Parameter;
  };
  const TCase cases[] = {{7, 2, 3, "007,2"}, {12, 1, 1, "12,1"}, {3, -1, 2, "03,-1"}};
  for (const TCase& c : cases) {
    TfrmInsertSeqNum picker;
    picker.StartEdit()->setValue(c.Start);
    picker.IncrementEdit()->setValue(c.Increment);
    picker.DigitsEdit()->setValue(c.Digits);
    std::string parameter;
    EXPECT_TRUE(picker.Execute(parameter));
    EXPECT_EQ(parameter, c.Parameter);
  }
  TfrmInsertSeqNum picker;
  EXPECT_EQ(picker.DigitsEdit()->minimum(), 1);
  EXPECT_EQ(picker.DigitsEdit()->maximum(), 16);
  picker.StartEdit()->setValue(1);
  picker.DigitsEdit()->setValue(3);
  EXPECT_EQ(picker.Sample()->text(), "Sample:  001, 002, 003, ...");
  picker.IncrementEdit()->setValue(-2);
  EXPECT_EQ(picker.Sample()->text(), "Sample:  001, -001, -003, ...");
  // Cancel is false and still writes the parameter.
  fScript = [](const foundation::TPrompt&) { return foundation::IDCANCEL; };
  std::string parameter;
  EXPECT_FALSE(picker.Execute(parameter));
  EXPECT_EQ(parameter, "001,-2");
}

TEST_F(WatermarkWindows, AnIncrementOfZeroKeepsTheSequencePickerOpen) {
  TfrmInsertSeqNum picker;
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  picker.IncrementEdit()->setValue(0);
  EXPECT_TRUE(picker.Sample()->isHidden());
  EXPECT_FALSE(picker.OkButton()->isEnabled());
  QTest::mouseClick(picker.CancelButton(), Qt::LeftButton);
  QTest::keyClick(&picker, Qt::Key_Escape);
  picker.close();
  picker.accept();
  EXPECT_TRUE(picker.isVisible());
  picker.IncrementEdit()->setValue(1);
  EXPECT_FALSE(picker.Sample()->isHidden());
  EXPECT_TRUE(picker.OkButton()->isEnabled());
  QTest::mouseClick(picker.CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(picker.isVisible());
}

TEST_F(WatermarkWindows, TheDatePickerGivesACustomFormatOrEmptyForTheSystemDefault) {
  {
    TfrmInsertDateTime picker;
    picker.Prepare({2024, 3, 5, 13, 7, 9, 0});
    EXPECT_EQ(picker.DefaultSample()->text(), "Sample:  2024-03-05 13:07:09");
    EXPECT_EQ(picker.FormatBox()->currentText(), "yyyy-mm-dd hh:nn:ss");
    EXPECT_TRUE(picker.DefaultButton()->isChecked());
    EXPECT_FALSE(picker.FormatBox()->isEnabled());
    picker.CustomButton()->setChecked(true);
    EXPECT_TRUE(picker.FormatBox()->isEnabled());
    EXPECT_FALSE(picker.DefaultSample()->isEnabled());
    picker.FormatBox()->setEditText("dd.mm.yyyy 'at' hh");
    EXPECT_EQ(picker.CustomSample()->text(), "Sample:  05.03.2024 at 13");
    EXPECT_EQ(picker.FormatBox()->lineEdit()->maxLength(), 30);
  }
  // "System Default": true and an empty format.
  std::string format = "kept";
  EXPECT_TRUE(PickDateFormat(nullptr, format));
  EXPECT_EQ(format, "");
  // A custom format chosen in the shown picker.
  fScript = [](const foundation::TPrompt&) {
    auto* picker = OpenWindow<TfrmInsertDateTime>();
    if (!picker) return foundation::IDCANCEL;
    picker->CustomButton()->setChecked(true);
    picker->FormatBox()->setEditText("yyyy");
    return foundation::IDOK;
  };
  EXPECT_TRUE(PickDateFormat(nullptr, format));
  EXPECT_EQ(format, "yyyy");
  fScript = [](const foundation::TPrompt&) { return foundation::IDCANCEL; };
  EXPECT_FALSE(PickDateFormat(nullptr, format));
  EXPECT_EQ(format, "yyyy");
  // The renaming mask's form offers file-name-safe formats.
  TfrmInsertDateTime safe;
  safe.RemoveIllegalChars();
  std::vector<std::string> offered;
  for (int i = 0; i < safe.FormatBox()->count(); ++i) offered.push_back(safe.FormatBox()->itemText(i).toStdString());
  EXPECT_EQ(offered, DateFormats(true));
}

// ---- editor

TWatermarkInfo TextWatermark() {
  TWatermarkInfo info;
  info.Mode = foundation::WM_Text;
  info.Text = "first<br>second";
  info.Font.Name = "DejaVu Sans";
  info.Font.Size = 24;
  info.Alpha = 200;
  info.Position = foundation::WP_BottomRight;
  info.OffsetX = 12;
  info.OffsetY = 7;
  return info;
}

TEST_F(WatermarkWindows, TheEditorShowsAndStoresTheWatermark) {
  TfrmWatermark editor;
  TWatermarkInfo info = TextWatermark();
  info.Background = 0x0000FF;
  info.Angle = 12.5f;
  info.Shadow = true;
  info.ShadowColor = 0x123456;
  editor.Prepare(info);
  EXPECT_EQ(editor.ModeTabs()->currentIndex(), 1);
  EXPECT_EQ(editor.TextMemo()->toPlainText(), "first\nsecond");
  EXPECT_EQ(editor.OpacityEdit()->value(), 78);  // Alpha 200
  EXPECT_EQ(editor.OpacityBar()->value(), 78);
  EXPECT_TRUE(editor.PositionButton(foundation::WP_BottomRight)->isChecked());
  EXPECT_EQ(editor.BackgroundBox()->currentText(), "Red");
  EXPECT_EQ(editor.FontSizeBox()->currentText(), "24");
  EXPECT_FALSE(editor.SettingsChanged());
  // Unchanged controls give back the same watermark, apart from the rounding of the opacity.
  TWatermarkInfo back;
  editor.GetWmInfo(back);
  TWatermarkInfo expected = info;
  expected.Alpha = 199;
  EXPECT_EQ(back, expected);

  // Several lines are stored with "<br>"; 50 % is Alpha 128; "Transparent" is no colour.
  editor.TextMemo()->setPlainText("one\ntwo\nthree");
  editor.OpacityBar()->setValue(50);
  EXPECT_EQ(editor.OpacityEdit()->value(), 50);
  editor.BackgroundBox()->setCurrentIndex(0);
  EXPECT_EQ(editor.BackgroundBox()->currentText(), "Transparent");
  editor.GetWmInfo(back);
  EXPECT_EQ(back.Text, "one<br>two<br>three");
  EXPECT_EQ(back.Alpha, 128);
  EXPECT_EQ(back.Background, foundation::clNone);
  EXPECT_TRUE(editor.SettingsChanged());
  editor.OpacityEdit()->setValue(20);
  EXPECT_EQ(editor.OpacityBar()->value(), 20);

  // A background of the user's own shows as its colour text; "More Colors..." chooses another.
  info.Background = 0x123456;
  editor.Prepare(info);
  EXPECT_EQ(editor.BackgroundBox()->currentText(), "#563412");
  fScript = [](const foundation::TPrompt&) {
    OpenWindow<QColorDialog>()->setCurrentColor(QColor(1, 2, 3));
    return foundation::IDOK;
  };
  const int more = editor.BackgroundBox()->count() - 1;
  EXPECT_EQ(editor.BackgroundBox()->itemText(more), "More Colors...");
  editor.BackgroundBox()->setCurrentIndex(more);
  emit editor.BackgroundBox()->activated(more);
  editor.GetWmInfo(back);
  EXPECT_EQ(back.Background, 0x030201);
  EXPECT_EQ(editor.BackgroundBox()->currentText(), "#010203");
}

TEST_F(WatermarkWindows, ShadowAndOutlineAskForTheirColourWhenSwitchedOn) {
  for (const bool glow : {false, true}) {
    TfrmWatermark editor;
    editor.Prepare(TextWatermark());
    QToolButton* button = glow ? editor.GlowButton() : editor.ShadowButton();
    // Cancel switches the button off again and keeps the colour.
    fScript = [](const foundation::TPrompt&) { return foundation::IDCANCEL; };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    TWatermarkInfo back;
    editor.GetWmInfo(back);
    EXPECT_EQ(glow ? back.GlowColor : back.ShadowColor, glow ? TWatermarkInfo{}.GlowColor : TWatermarkInfo{}.ShadowColor);
    // OK stores the colour chosen; switching off keeps it.
    fScript = [](const foundation::TPrompt&) {
      OpenWindow<QColorDialog>()->setCurrentColor(QColor(0x10, 0x20, 0x30));
      return foundation::IDOK;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    editor.GetWmInfo(back);
    EXPECT_FALSE(glow ? back.Glow : back.Shadow);
    EXPECT_EQ(glow ? back.GlowColor : back.ShadowColor, 0x302010);
  }
}

TEST_F(WatermarkWindows, CentrePositionsClearAndDisableTheirSpacing) {
  struct TCase {
    foundation::E_WmPosition Position;
    int X, Y;
    bool XEnabled, YEnabled;
  };
  const TCase cases[] = {
      {foundation::WP_Center, 0, 0, false, false},      {foundation::WP_TopCenter, 0, 7, false, true},
      {foundation::WP_BottomCenter, 0, 7, false, true}, {foundation::WP_CenterLeft, 12, 0, true, false},
      {foundation::WP_CenterRight, 12, 0, true, false}, {foundation::WP_TopLeft, 12, 7, true, true},
  };
  for (const TCase& c : cases) {
    TfrmWatermark editor;
    editor.Prepare(TextWatermark());
    QTest::mouseClick(editor.PositionButton(c.Position), Qt::LeftButton);
    TWatermarkInfo back;
    editor.GetWmInfo(back);
    EXPECT_EQ(back.Position, c.Position);
    EXPECT_EQ(back.OffsetX, c.X) << c.Position;
    EXPECT_EQ(back.OffsetY, c.Y) << c.Position;
    EXPECT_EQ(editor.SpacingBox(false)->isEnabled(), c.XEnabled) << c.Position;
    EXPECT_EQ(editor.SpacingBox(true)->isEnabled(), c.YEnabled) << c.Position;
  }
}

TEST_F(WatermarkWindows, TheMarkupButtonsWorkOnTheMemo) {
  TfrmWatermark editor;
  editor.Prepare(TextWatermark());
  editor.SetMemo({u"hello world", 6, 5});
  // Bold wraps the selection, which stays selected; pressed again with the caret inside, it unwraps.
  QTest::mouseClick(editor.FormatButton(0), Qt::LeftButton);
  EXPECT_EQ(editor.Memo(), (TMemoState{u"hello <b>world</b>", 9, 5}));
  EXPECT_TRUE(editor.FormatButton(0)->isChecked());
  QTest::mouseClick(editor.FormatButton(0), Qt::LeftButton);
  EXPECT_EQ(editor.Memo(), (TMemoState{u"hello world", 6, 5}));
  EXPECT_FALSE(editor.FormatButton(0)->isChecked());

  // A size on a selection outside a font tag wraps it and becomes the base size too.
  editor.FontSizeBox()->setCurrentText("36");
  EXPECT_EQ(editor.Memo().Text, u"hello <font size=\"36\">world</font>");
  EXPECT_EQ(editor.BaseFont().Size, 36);
  // Inside the tag a further size changes the tag only.
  editor.FontSizeBox()->setCurrentText("48");
  EXPECT_EQ(editor.Memo().Text, u"hello <font size=\"48\">world</font>");
  EXPECT_EQ(editor.BaseFont().Size, 36);
  // Digits only (typed where a keyboard's keys go: the box).
  editor.FontSizeBox()->lineEdit()->selectAll();
  QTest::keyClicks(editor.FontSizeBox(), "1x2");
  EXPECT_EQ(editor.FontSizeBox()->currentText(), "12");

  // The text colour inside the tag sets its color attribute, from the colour dialog.
  fScript = [](const foundation::TPrompt&) {
    auto* dialog = OpenWindow<QColorDialog>();
    if (dialog) dialog->setCurrentColor(QColor(255, 0, 0));
    return foundation::IDOK;
  };
  editor.SetMemo({u"hello <font size=\"12\">world</font>", 22, 0});
  QTest::mouseClick(editor.TextColorButton(), Qt::LeftButton);
  EXPECT_EQ(editor.Memo().Text, u"hello <font color=\"#FF0000\" size=\"12\">world</font>");
  // Outside a tag without a selection it becomes the base colour.
  editor.SetMemo({u"plain", 2, 0});
  QTest::mouseClick(editor.TextColorButton(), Qt::LeftButton);
  EXPECT_EQ(editor.Memo().Text, u"plain");
  EXPECT_EQ(editor.BaseFont().Color, 0x0000FF);
}

TEST_F(WatermarkWindows, TheTagMenuInsertsTagsWithThePickersAnswers) {
  TfrmWatermark editor;
  editor.Prepare(TextWatermark());
  const auto item = [](const char* caption) {
    for (const TWatermarkTagItem& i : WatermarkTagItems())
      if (std::string(i.Caption) == caption) return i;
    return TWatermarkTagItem{};
  };
  struct TCase {
    const char* Caption;
    std::function<int(const foundation::TPrompt&)> Script;
    std::u16string_view Inserted;
  };
  const TCase cases[] = {
      {"Date Recorded",
       [](const foundation::TPrompt&) {
         auto* picker = OpenWindow<TfrmInsertDateTime>();
         picker->CustomButton()->setChecked(true);
         picker->FormatBox()->setEditText("yyyy-mm-dd");
         return foundation::IDOK;
       },
       u"%Exif.DateRec[yyyy-mm-dd]%"},
      {"Date Created", [](const foundation::TPrompt&) { return foundation::IDOK; }, u"%Iptc.DateCreated%"},
      {"Sequential Number",
       [](const foundation::TPrompt&) {
         auto* picker = OpenWindow<TfrmInsertSeqNum>();
         picker->StartEdit()->setValue(1);
         picker->DigitsEdit()->setValue(3);
         return foundation::IDOK;
       },
       u"%SeqNum[001,1]%"},
      {"Environment Variable",
       [](const foundation::TPrompt& prompt) {
         EXPECT_EQ(prompt.Caption, "Environment Variable");
         EXPECT_EQ(prompt.Content, "Environment Variable:");
         OpenWindow<QInputDialog>()->setTextValue("HOME%");
         return foundation::IDOK;
       },
       u"%EnvVar[HOME]%"},
      {"Creation Date", nullptr, u"%CreationDate%"},
      {"Keywords", nullptr, u"%Iptc.Keywords%"},
      {"Date Modified", [](const foundation::TPrompt&) { return foundation::IDCANCEL; }, u""},
      {"Sequential Number", [](const foundation::TPrompt&) { return foundation::IDCANCEL; }, u""},
      {"Environment Variable", [](const foundation::TPrompt&) { return foundation::IDCANCEL; }, u""},
  };
  for (const TCase& c : cases) {
    fPrompts.clear();
    fScript = c.Script;
    editor.SetMemo({u"ab", 1, 0});
    editor.InsertTag(item(c.Caption));
    EXPECT_EQ(editor.Memo().Text, u"a" + std::u16string(c.Inserted) + u"b") << c.Caption;
    // The plain items ask nothing.
    if (!c.Script) {
      EXPECT_TRUE(fPrompts.empty()) << c.Caption;
    }
  }
  // The menu holds every item.
  int actions = 0;
  std::function<void(QMenu*)> count = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->menu()) count(a->menu());
      else if (!a->isSeparator()) ++actions;
    }
  };
  count(editor.TagButton()->menu());
  EXPECT_EQ(size_t(actions), WatermarkTagItems().size());
}

TEST_F(WatermarkWindows, ClosingIsRefusedWithTheReason) {
  struct TCase {
    std::function<void(TfrmWatermark&)> Edit;
    const char* Message;
  };
  const std::string missing = fXdg.Dir().File("nowhere.png");
  const TCase cases[] = {
      {[&](TfrmWatermark& e) {
         e.ModeTabs()->setCurrentIndex(0);
         e.FileEdit()->setText(QString::fromStdString(missing));
       },
       "The specified image file does not exist."},
      {[](TfrmWatermark& e) { e.TextMemo()->clear(); }, "Please enter the watermark text."},
      {[](TfrmWatermark& e) {
         e.SpacingEdit(false)->clear();
         QTest::keyClicks(e.SpacingEdit(false), "12a");
       },
       "Please enter a valid spacing (0.00-9999.00)."},
      {[](TfrmWatermark& e) { e.SpacingEdit(true)->setText("-1"); }, "Please enter a valid spacing (0.00-9999.00)."},
  };
  for (const TCase& c : cases) {
    TfrmWatermark editor;
    editor.Prepare(TextWatermark());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    c.Edit(editor);
    fPrompts.clear();
    QTest::mouseClick(editor.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.isVisible()) << c.Message;
    EXPECT_EQ(LastMessage(), c.Message);
    // Cancel always closes.
    QTest::mouseClick(editor.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
  }
  // An open completion list is closed first, whichever button was pressed.
  {
    TfrmWatermark editor;
    editor.Prepare(TextWatermark());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    int open = 2;
    engine::BindAutoComplete({nullptr, [&](bool hide) {
                                const bool was = open > 0;
                                if (hide && was) --open;
                                return was;
                              }});
    fPrompts.clear();
    QTest::mouseClick(editor.OkButton(), Qt::LeftButton);
    QTest::mouseClick(editor.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(open, 0);
    QTest::mouseClick(editor.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(fPrompts.empty());
    engine::BindAutoComplete({});
  }
  // An empty spacing passes, and so does an empty file name on the image page.
  TfrmWatermark editor;
  TWatermarkInfo info = TextWatermark();
  info.Mode = foundation::WM_Image;
  editor.Prepare(info);
  editor.SpacingEdit(false)->clear();
  fPrompts.clear();
  TWatermarkInfo kept = info;
  EXPECT_TRUE(editor.Execute(&kept));
  EXPECT_EQ(LastMessage(), "");
}

TEST_F(WatermarkWindows, CancelLeavesTheWatermarkUnchangedAndOkStoresIt) {
  TfrmWatermark editor;
  const TWatermarkInfo original = TextWatermark();
  TWatermarkInfo info = original;
  int answer = foundation::IDCANCEL;
  fScript = [&](const foundation::TPrompt&) {
    if (auto* open = OpenWindow<TfrmWatermark>()) {
      open->TextMemo()->setPlainText("changed");
      open->OpacityBar()->setValue(10);
    }
    return answer;
  };
  editor.show();  // the script finds the editor among the windows
  EXPECT_FALSE(editor.Execute(&info));
  EXPECT_EQ(info, original);
  answer = foundation::IDOK;
  EXPECT_TRUE(editor.Execute(&info));
  EXPECT_EQ(info.Text, "changed");
  EXPECT_EQ(info.Alpha, foundation::PercentToByte(10));
  EXPECT_FALSE(editor.Execute(nullptr));
}

TEST_F(WatermarkWindows, EveryChangeRestartsThePreviewWhileItShows) {
  TfrmWatermark editor;
  bool showing = false;
  int updates = 0;
  editor.Links.PreviewShowing = [&] { return showing; };
  editor.Links.UpdatePreview = [&] { ++updates; };
  editor.Prepare(TextWatermark());
  EXPECT_EQ(updates, 0);  // filling is no change
  editor.TextMemo()->setPlainText("x");
  EXPECT_EQ(updates, 0);
  showing = true;
  editor.TextMemo()->setPlainText("y");
  editor.OpacityBar()->setValue(30);
  QTest::mouseClick(editor.PositionButton(foundation::WP_TopLeft), Qt::LeftButton);
  EXPECT_EQ(updates, 3);
  TWatermarkInfo info;
  editor.GetWmInfo(info);
  EXPECT_EQ(info.Text, "y");
  // A cancelled editor with changes returns the preview to the profile's own watermark.
  fScript = [](const foundation::TPrompt&) { return foundation::IDCANCEL; };
  TWatermarkInfo profile = TextWatermark();
  editor.Prepare(profile);
  editor.TextMemo()->setPlainText("z");
  updates = 0;
  // Execute fills the controls again; the script changes one before answering.
  fScript = [&](const foundation::TPrompt&) {
    editor.TextMemo()->setPlainText("zz");
    return foundation::IDCANCEL;
  };
  EXPECT_FALSE(editor.Execute(&profile));
  EXPECT_EQ(updates, 2);  // the change and the return
  // "Preview" with nobody to open the window says so.
  editor.Links = {};
  fPrompts.clear();
  QTest::mouseClick(editor.PreviewButton(), Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "Error: frmPreview not assigned");
  EXPECT_FALSE(editor.PreviewButton()->isChecked());
}

TEST_F(WatermarkWindows, TheImageFileIsPreviewedOrRejectedAtOnce) {
  const std::string logo = fXdg.Dir().File("logo.png");
  std::ofstream(logo) << "this is a text file, not an image\n";
  TfrmWatermark editor;
  TWatermarkInfo info;
  info.Mode = foundation::WM_Image;
  editor.Prepare(info);
  fPrompts.clear();
  editor.FileEdit()->setText(QString::fromStdString(logo));
  EXPECT_EQ(LastMessage(), QString::fromStdString("Watermark image \"" + logo + "\" is invalid."));
  EXPECT_EQ(fPrompts.back().Caption, foundation::kProductName);
  EXPECT_EQ(editor.FileEdit()->text(), "");
  EXPECT_TRUE(editor.ImagePreview().Image().isNull());

  // A real image (a 40 x 20 portable pixmap) shows in the preview.
  const std::string good = fXdg.Dir().File("mark.ppm");
  {
    std::ofstream out(good, std::ios::binary);
    out << "P6\n40 20\n255\n";
    for (int i = 0; i < 40 * 20; ++i) out << char(200) << char(30) << char(30);
  }
  fPrompts.clear();
  editor.FileEdit()->setText(QString::fromStdString(good));
  EXPECT_TRUE(fPrompts.empty());
  EXPECT_EQ(editor.ImagePreview().Image().size(), QSize(40, 20));
  EXPECT_EQ(editor.ImagePreview().Image().pixelColor(5, 5), QColor(200, 30, 30));
  editor.SetPreviewBackground(TPreviewBackground::Black);
  EXPECT_EQ(editor.ImagePreview().Background(), TPreviewBackground::Black);
  // A file beyond the decode limits is refused without being decoded.
  const std::string huge = fXdg.Dir().File("huge.ppm");
  std::ofstream(huge, std::ios::binary) << "P6\n100000 100000\n255\n";
  EXPECT_TRUE(LoadWatermarkPreviewImage(huge).isNull());
  // "Select..." offers the main window's filters in the last folder and stores the new one.
  std::string lastPath = fXdg.Dir().Path().string();
  editor.Links.ImageFilters = [] { return QStringList{"Images (*.ppm *.png)", "All files (*)"}; };
  editor.Links.LastPath = [&] { return lastPath; };
  editor.Links.SetLastPath = [&](const std::string& folder) { lastPath = folder; };
  editor.FileEdit()->clear();
  QStringList offered;
  QString folder;
  fScript = [&](const foundation::TPrompt&) {
    auto* dialog = OpenWindow<QFileDialog>();
    if (!dialog) return foundation::IDCANCEL;
    offered = dialog->nameFilters();
    folder = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(good));
    return foundation::IDOK;
  };
  QTest::mouseClick(editor.findChild<QPushButton*>("btSelect"), Qt::LeftButton);
  EXPECT_EQ(offered, (QStringList{"Images (*.ppm *.png)", "All files (*)"}));
  EXPECT_EQ(folder.toStdString(), fXdg.Dir().Path().string());
  EXPECT_EQ(editor.FileEdit()->text().toStdString(), good);
  EXPECT_EQ(lastPath, std::filesystem::path(good).parent_path().string());
  fScript = nullptr;
  // The scale follows the resize mode.
  editor.ResizeBox()->setCurrentIndex(foundation::WR_None);
  EXPECT_FALSE(editor.ScaleEdit()->isEnabled());
  editor.ResizeBox()->setCurrentIndex(foundation::WR_Proportional);
  EXPECT_TRUE(editor.ScaleEdit()->isEnabled());
}

// A PNG watermark with transparent corners, typed into the file field: the sample shows the
// chosen background through the corners (as the run blends it), the opaque middle as it is.
TEST_F(WatermarkWindows, TheImageSampleShowsThePicturesTransparency) {
  const std::string logo = fXdg.Dir().File("logo.png");
  {
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 5; y < 15; ++y)
      for (int x = 10; x < 30; ++x) picture.setPixel(x, y, qRgba(200, 30, 30, 255));
    ASSERT_TRUE(picture.save(QString::fromStdString(logo), "PNG"));
  }
  TfrmWatermark editor;
  TWatermarkInfo info;
  info.Mode = foundation::WM_Image;
  editor.Prepare(info);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.FileEdit()->setFocus();
  QTest::keyClicks(editor.FileEdit(), QString::fromStdString(logo));
  ASSERT_EQ(editor.ImagePreview().Image().size(), QSize(40, 20));
  for (const char* name : {"btWhite", "btBlack"}) {
    SCOPED_TRACE(name);
    auto* button = editor.findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    const QColor background = std::string(name) == "btWhite" ? QColor(Qt::white) : QColor(Qt::black);
    const QWidget& view = editor.ImagePreview();
    const QImage drawn = const_cast<QWidget&>(view).grab().toImage();
    const QPoint origin((view.width() - 40) / 2, (view.height() - 20) / 2);
    EXPECT_EQ(drawn.pixelColor(origin + QPoint(1, 1)), background);   // a transparent corner
    EXPECT_EQ(drawn.pixelColor(origin + QPoint(38, 18)), background);
    EXPECT_EQ(drawn.pixelColor(origin + QPoint(20, 10)), QColor(200, 30, 30));  // the opaque middle
  }
}

// Enter typed in the font name box chooses that font and leaves the editor open, the text
// field taking the next keys; Enter in the size box does the same with the size. The keys go
// where a keyboard's go: to the focused widget, the box and not its line.
TEST_F(WatermarkWindows, EnterInTheFontBoxesKeepsTheEditorOpen) {
  TfrmWatermark editor;
  editor.Prepare(TextWatermark());
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  const auto clickInto = [](QComboBox* box) {
    QWidget* keyboard = qttest::ClickIntoField(box);
    EXPECT_EQ(keyboard, box);
    box->lineEdit()->selectAll();
    return keyboard;
  };
  QWidget* keyboard = clickInto(editor.FontBox());
  QTest::keyClicks(keyboard, "DejaVu Sans Mono");
  QTest::keyClick(keyboard, Qt::Key_Return);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.result(), 0);
  EXPECT_EQ(editor.FontBox()->currentFont().family(), "DejaVu Sans Mono");
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.TextMemo()->hasFocus(); }));
  editor.TextMemo()->moveCursor(QTextCursor::End);
  QTest::keyClicks(QApplication::focusWidget(), "!");
  EXPECT_EQ(editor.TextMemo()->toPlainText(), "first\nsecond!");

  keyboard = clickInto(editor.FontSizeBox());
  QTest::keyClicks(keyboard, "30");
  QTest::keyClick(keyboard, Qt::Key_Enter);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.result(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.TextMemo()->hasFocus(); }));
  TWatermarkInfo back;
  editor.GetWmInfo(back);
  EXPECT_EQ(back.Font.Name, "DejaVu Sans Mono");
  EXPECT_EQ(back.Font.Size, 30);
  editor.hide();
}

// An editor its owner lets go while still shown (a quit ends its loop) with a font name typed in
// the box: the box reports the name as it loses the focus, which must not reach the editor.
TEST_F(WatermarkWindows, AnEditorLetGoWithAFontNameTypedGoesQuietly) {
  auto editor = std::make_unique<TfrmWatermark>();
  editor->Prepare(TextWatermark());
  editor->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
  QWidget* keyboard = qttest::ClickIntoField(editor->FontBox());
  ASSERT_NE(keyboard, nullptr);
  editor->FontBox()->lineEdit()->selectAll();
  QTest::keyClicks(keyboard, "DejaVu Sans Mono");
  editor.reset();  // the sanitizers of the test build see a call into the destroyed part
}

TEST_F(WatermarkWindows, TheMarkupHelpShowsTheExamplesAndHides) {
  TfrmWatermark editor;
  editor.Prepare(TextWatermark());
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.TextMemo()->setFocus();
  QTest::keyClick(editor.TextMemo(), Qt::Key_F1);
  ASSERT_TRUE(editor.MarkupHelp()->isVisible());
  const QString help = editor.MarkupHelp()->text();
  EXPECT_TRUE(help.startsWith("<b><u>Text can be formatted like this:</u></b><br><br>"));
  EXPECT_TRUE(help.contains("&lt;font color=&quot;#FF0000&quot;&gt;abcdef&lt;/font&gt;<br>Result:"));
  EXPECT_TRUE(help.contains("&lt;font face=&quot;Times New Roman&quot; size=&quot;14&quot;&gt;"));
  editor.HideMarkupHelp();
  EXPECT_FALSE(editor.MarkupHelp()->isVisible());
  editor.close();
}

}  // namespace
