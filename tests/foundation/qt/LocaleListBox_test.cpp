/*
 * Checks the list box that shows a localiser's language files and lets the user pick one.
 * Selection runs both ways: a change in the localiser moves the current row, and choosing a row
 * asks the localiser to switch, which its changing handler may refuse. The fixture writes two real
 * language files and a flag picture, lists them and selects German. The tests then look at row
 * order, layout, custom drawing and the localiser's destruction.
 */
#include "foundation/qt/LocaleListBox.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <set>
#include <memory>

#include "tests/foundation/localiser/LanguageFileWriter.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/foundation/qt/QtTestApp.h"

namespace {

using namespace foundation;
using testsupport::ScratchDir;
using testsupport::ScratchXdg;
using testsupport::TLanguageFileContents;

// Holds a localiser with French and German listed and German selected. The localiser sits behind a
// pointer so that a test can destroy it while a list box still refers to it.
class LocaleListBoxTest : public ::testing::Test {
 protected:
  LocaleListBoxTest() {
    testsupport::QtTestApp();
    loc->folder_origin = SP_ABSOLUTE;
    loc->folder_name = lang;
    loc->revision = 60;
    // Leaves the choice of language to the explicit Select below instead of the machine's locale.
    loc->set_auto_load(false);
    loc->in_code.direct_add("Save");
    TLanguageFileContents german;
    german.Translator = "Hans";
    german.InCode = {{"Save", "Speichern", 60}};
    TLanguageFileContents french;
    french.LangCode = 1036;
    french.LocName = "Français";
    french.InCode = {{"Save", "Enregistrer", 60}};
    EXPECT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", german));
    EXPECT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_French.ini", french));
    QImage flag(30, 20, QImage::Format_RGB32);
    flag.fill(Qt::red);
    EXPECT_TRUE(flag.save(QString::fromStdString(lang + "/flag_Germany.png")));
    // The language files must be on disk by now, because this call lists what the folder holds.
    loc->Initialise({});
    German().set_flag_file("flag_Germany.png");
    loc->locale_files.Select("VPX_German.ini");
  }

  // French is item 0 although it was written second, so these positions do not follow the order of
  // writing.
  TLocale_file& German() { return loc->locale_files.Item(1); }
  TLocale_file& French() { return loc->locale_files.Item(0); }

  ScratchXdg xdg;
  ScratchDir dir;
  // Declared after dir, whose path it is built from.
  std::string lang = dir.File("Lang");
  std::unique_ptr<TLocaliser> loc = std::make_unique<TLocaliser>();
};

TEST_F(LocaleListBoxTest, ListsTheFilesAndFollowsTheSelection) {
  TLocaleListBox box;
  box.set_localiser(loc.get());
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.item(0)->text(), "Français");
  EXPECT_EQ(box.item(1)->text(), "Deutsch - Hans");
  EXPECT_EQ(box.FileOfRow(box.currentRow()), &German());
  loc->set_selected(&French());
  EXPECT_EQ(box.currentRow(), 0);
  // A second list box shows the same files and selection.
  TLocaleListBox second;
  second.set_localiser(loc.get());
  EXPECT_EQ(second.count(), 2);
  EXPECT_EQ(second.currentRow(), 0);
  second.set_localiser(nullptr);
  EXPECT_EQ(second.count(), 0);
}

TEST_F(LocaleListBoxTest, ChoosingALineSwitchesTheLanguageUnlessRefused) {
  TLocaleListBox box;
  box.set_localiser(loc.get());
  box.setCurrentRow(box.RowOfFile(&French()));
  EXPECT_EQ(loc->selected(), &French());
  EXPECT_EQ(TranslateText("Save"), "Enregistrer");
  // From here on every switch is refused, so choosing German must leave the localiser alone and
  // put the box back on the French row.
  loc->OnLocaleFileChanging = [](TLocaliser&, TLocale_file*, TLocale_file*, bool& allowed) { allowed = false; };
  box.setCurrentRow(box.RowOfFile(&German()));
  EXPECT_EQ(loc->selected(), &French());
  EXPECT_EQ(box.currentRow(), box.RowOfFile(&French()));
  EXPECT_EQ(TranslateText("Save"), "Enregistrer");
}

TEST_F(LocaleListBoxTest, LinesPlaceTheFlagAndTheTextByTheMargins) {
  TLocaleListBox box;
  box.set_localiser(loc.get());
  const int height = box.LineHeight();
  // At 96 dpi a line is 32 + 1 = 33 pixels high, which limits the flag margin to (33 - 12) / 2 =
  // 10.
  EXPECT_EQ(height, box.logicalDpiY() * 32 / 96 + 1);
  box.set_flag_margin(100);
  EXPECT_EQ(box.flag_margin(), (height - 12) / 2);
  box.set_flag_margin(-3);
  EXPECT_EQ(box.flag_margin(), 0);
  box.set_flag_margin(2);
  const QRect line(10, 40, 300, height);
  const auto plain = box.LayoutLine(line, false);
  EXPECT_TRUE(plain.Flag.isNull());
  EXPECT_EQ(plain.Text.left(), 10 + 2 + 6);
  EXPECT_EQ(plain.Text.right(), line.right() - 6);
  const auto flagged = box.LayoutLine(line, true);
  const int flagHeight = height - 4;
  // With a height of 33 and a margin of 2, the flag is 29 high and 29 + 14 = 43 wide. It starts at
  // x = 14, so the text begins at 14 + 43 + 6 = 63, against 18 on a line without a flag.
  EXPECT_EQ(flagged.Flag, QRect(10 + 2 + 2, 42, flagHeight + flagHeight / 2, flagHeight));
  EXPECT_EQ(flagged.Text.left(), 10 + 2 + 2 + flagged.Flag.width() + 6);

  EXPECT_FALSE(box.FlagOf(&German()).isNull());
  EXPECT_TRUE(box.FlagOf(&French()).isNull());
  // No such picture was written, so naming one must still count as having no flag.
  French().set_flag_file("flag_France.txt");
  EXPECT_TRUE(box.FlagOf(&French()).isNull());
  box.resize(320, 3 * height);
  EXPECT_FALSE(box.grab().isNull());  // draws both kinds of line
}

TEST_F(LocaleListBoxTest, ASortedListOrdersByTextAndAClickStillChoosesThatLinesFile) {
  TLocaleListBox box;
  box.set_localiser(loc.get());
  // Sorting by text puts "Deutsch - Hans" above "Français", the reverse of the localiser's order,
  // so a row number no longer equals a file index.
  box.set_Sorted(true);
  EXPECT_TRUE(box.Sorted());
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.item(0)->text(), "Deutsch - Hans");
  EXPECT_EQ(box.item(1)->text(), "Français");
  EXPECT_EQ(loc->selected(), &German());  // sorting chose nothing
  EXPECT_EQ(box.FileOfRow(box.currentRow()), &German());
  box.resize(320, 4 * box.LineHeight());
  box.show();
  // The window has to be on screen before its item rectangles and the simulated click can be
  // relied on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // The French line is first among the localiser's files but second on the screen.
  const QRect french = box.visualItemRect(box.item(1));
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, french.center());
  EXPECT_EQ(loc->selected(), &French());
  EXPECT_EQ(box.FileOfRow(box.currentRow()), &French());
}

TEST_F(LocaleListBoxTest, AnOwnDrawingHandlerDrawsEveryLineInsteadOfTheList) {
  TLocaleListBox box;
  box.set_localiser(loc.get());
  std::set<int> drawn;
  box.OnDrawItem = [&](QPainter& painter, int row, const QRect& line, bool selected) {
    drawn.insert(row);
    painter.fillRect(line, selected ? Qt::green : Qt::blue);
  };
  // Tall enough for both lines, so that each is drawn and can be sampled.
  box.resize(320, 4 * box.LineHeight());
  const QImage shot = box.grab().toImage();
  EXPECT_EQ(drawn, (std::set<int>{0, 1}));
  const QRect french = box.visualItemRect(box.item(box.RowOfFile(&French())));
  const QRect german = box.visualItemRect(box.item(box.RowOfFile(&German())));
  // Item rectangles are relative to the viewport, while the picture covers the whole box with its
  // frame; the offset converts between the two.
  const QPoint offset = box.viewport()->mapTo(&box, QPoint(0, 0));
  // No flag and no text of the list's own: the handler's colour fills the whole line.
  for (int x = french.left() + 1; x < french.right(); x += 7)
    EXPECT_EQ(shot.pixelColor(offset + QPoint(x, french.center().y())), QColor(Qt::blue)) << x;
  // German is the selected file, so its line must arrive at the handler with selected set.
  EXPECT_EQ(shot.pixelColor(offset + QPoint(german.left() + 5, german.center().y())), QColor(Qt::green));
}

TEST_F(LocaleListBoxTest, TheListForgetsALocaliserThatGoesAway) {
  TLocaleListBox box;
  box.set_localiser(loc.get());
  // The box outlives the localiser here, so it must drop both the pointer and the rows that stood
  // for its files.
  loc.reset();
  EXPECT_EQ(box.localiser(), nullptr);
  EXPECT_EQ(box.count(), 0);
}

}  // namespace
