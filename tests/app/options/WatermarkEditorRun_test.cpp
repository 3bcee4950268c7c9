// A text watermark made in the watermark editor, saved in a profile and run by the built
// program: the output differs from the run without it only where the chosen position puts it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "dialogs/Watermark.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class WatermarkEditorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    fs::create_directories(fXdg.AppDataFolder());
  }
  std::string P(const std::string& name) const { return fXdg.Dir().File(name); }
  // A profile of 240 x 160 PNG outputs into the folder, with the watermark when one is given.
  void AddProfile(const std::string& name, const std::string& out, const foundation::TWatermarkInfo* mark) {
    fs::create_directories(out);
    ASSERT_TRUE(enginetest::WriteProfile(fXdg.AppDataFolder() + "/vorpex5_profiles.ini", name, out, "%F",
                                         [&](foundation::TVorpexProfile& p) {
                                           p.Width = 240;
                                           p.Height = 160;
                                           p.Format = foundation::FM_Png;
                                           p.UseWatermark = mark != nullptr;
                                           if (mark) p.WatermarkInfo() = *mark;
                                         }));
  }
  int Run(const std::string& profile) {
    enginetest::TDriver driver({P("in"), "-profile=" + profile, "-run", "-autoclose"}, {"QT_QPA_PLATFORM=offscreen"},
                               apptest::ProgramPath(), {});
    const int code = driver.Finish();
    EXPECT_EQ(code, 0) << driver.Output();
    return code;
  }
  testsupport::ScratchXdg fXdg;
};

TEST_F(WatermarkEditorRun, TheEditorsTextLandsOnlyWhereItsPositionSays) {
  fs::create_directories(P("in"));
  ASSERT_TRUE(imtest::Convert("-size 240x160 gradient:#406080-#80a0c0 " + enginetest::Quote(P("in") + "/photo.png")));

  // The watermark as a user makes it: the text typed over two lines, its first word made bold,
  // a size, the bottom-right corner with some spacing, full opacity.
  foundation::TWatermarkInfo mark;
  mark.Mode = foundation::WM_Text;
  mark.Text = "x";
  mark.Font.Name = "DejaVu Sans";
  mark.Font.Color = 0x00FFFFFF;
  {
    dialogs::TfrmWatermark editor;
    editor.Prepare(mark);
    editor.TextMemo()->setPlainText("Tarn\nwell");
    editor.SetMemo({u"Tarn\nwell", 0, 4});
    QTest::mouseClick(editor.FormatButton(0), Qt::LeftButton);
    editor.SetMemo({editor.Memo().Text, 0, 0});
    editor.FontSizeBox()->setCurrentText("20");
    QTest::mouseClick(editor.PositionButton(foundation::WP_BottomRight), Qt::LeftButton);
    editor.SpacingBox(false)->setValue(6);
    editor.SpacingBox(true)->setValue(6);
    editor.OpacityEdit()->setValue(100);
    editor.GetWmInfo(mark);
  }
  ASSERT_EQ(mark.Text, "<b>Tarn</b><br>well");
  ASSERT_EQ(mark.Font.Size, 20);
  ASSERT_EQ(mark.Position, foundation::WP_BottomRight);

  AddProfile("Plain", P("plain"), nullptr);
  AddProfile("Marked", P("marked"), &mark);
  ASSERT_EQ(Run("Plain"), 0);
  ASSERT_EQ(Run("Marked"), 0);
  const QImage plain(QString::fromStdString(P("plain") + "/photo.png"));
  const QImage marked(QString::fromStdString(P("marked") + "/photo.png"));
  ASSERT_EQ(plain.size(), QSize(240, 160));
  ASSERT_EQ(marked.size(), plain.size());
  // The box of the pixels that differ.
  int x0 = plain.width(), y0 = plain.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (plain.pixel(x, y) != marked.pixel(x, y))
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  ASSERT_GE(x1, 0) << "the watermark changed nothing";
  // The bottom-right corner, 6 pixels in from the edges, two lines of a 20-point text.
  EXPECT_GT(x0, plain.width() / 2) << x0 << "," << y0 << " - " << x1 << "," << y1;
  EXPECT_GT(y0, plain.height() / 2) << x0 << "," << y0 << " - " << x1 << "," << y1;
  EXPECT_LE(x1, plain.width() - 6);
  EXPECT_LE(y1, plain.height() - 6);
  EXPECT_GE(x1, plain.width() - 20);
  EXPECT_GE(y1, plain.height() - 20);
  // ImageMagick's compare sees the same: the whole outputs differ, the band above the box and
  // the band left of it do not.
  const auto same = [&](const std::string& region) {
    const std::string a = enginetest::Quote(P("plain") + "/photo.png" + region);
    const std::string b = enginetest::Quote(P("marked") + "/photo.png" + region);
    return std::system(("compare -metric AE " + a + " " + b + " null: 2>/dev/null").c_str()) == 0;
  };
  EXPECT_FALSE(same(""));
  EXPECT_TRUE(same("[240x" + std::to_string(y0) + "+0+0]"));
  EXPECT_TRUE(same("[" + std::to_string(x0) + "x160+0+0]"));
}

}  // namespace
