// The device-tagging window over fake removable media: a medium chosen and tagged through the
// window's fields becomes a frame the destination menu finds, a tagged medium shows its
// settings again, and without media nothing can be confirmed.
#include "app/options/TagDevice.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "app/options/DigitalFrames.h"
#include "app/start/LocaliserRules.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/localiser/Localiser.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;

class SharedMedia : public IRemovableMedia {
 public:
  explicit SharedMedia(std::vector<TRemovableMount>& mounts) : fMounts(mounts) {}
  std::vector<TRemovableMount> RemovableMounts() override { return fMounts; }

 private:
  std::vector<TRemovableMount>& fMounts;
};

void Type(QSpinBox* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

TEST(TagDevice, AMediumTaggedThroughTheWindowIsFoundAsAFrameAndShowsItsSettingsAgain) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directories(dir.File("usb"));
  std::filesystem::create_directories(dir.File("card"));
  std::vector<TRemovableMount> mounts{{dir.File("usb"), "USB", 1000, "vfat"}, {dir.File("card"), "CARD", 2000, "exfat"}};
  TfrmTagDevice window(std::make_unique<SharedMedia>(mounts));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(window.MediaBox()->count(), 2);
  EXPECT_EQ(window.MediaBox()->itemText(1), QString::fromStdString("CARD (" + dir.File("card") + ")"));
  window.MediaBox()->setCurrentIndex(1);
  Type(window.WidthEdit(), "1024");
  Type(window.HeightEdit(), "600");
  window.PreferenceBox()->setCurrentIndex(rpCrop);
  window.FolderEdit()->selectAll();
  QTest::keyClicks(window.FolderEdit(), "Photos");
  QTest::mouseClick(window.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Accepted);

  SharedMedia media(mounts);
  const std::vector<TDigitalFrame> frames = DiscoverDigitalFrames(media);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].MountPoint, dir.File("card"));
  TDigitalFrameData data;
  ASSERT_TRUE(data.LoadFromFile(frames[0].SettingsFile()));
  EXPECT_EQ(data.Width, 1024);
  EXPECT_EQ(data.Height, 600);
  EXPECT_EQ(data.ResizePreference, rpCrop);
  EXPECT_EQ(data.GetOutputPath(), dir.File("card") + "/Photos/");

  // Opened again: the tagged medium shows what it holds.
  TfrmTagDevice again(std::make_unique<SharedMedia>(mounts));
  again.MediaBox()->setCurrentIndex(1);
  EXPECT_EQ(again.WidthEdit()->value(), 1024);
  EXPECT_EQ(again.PreferenceBox()->currentIndex(), int(rpCrop));
  EXPECT_EQ(again.FolderEdit()->text(), "Photos");
  // The medium taken away: nothing to confirm until Refresh finds one again.
  mounts.clear();
  again.Refresh();
  EXPECT_EQ(again.MediaBox()->count(), 0);
  EXPECT_FALSE(again.OkButton()->isEnabled());
  EXPECT_TRUE(again.findChild<QLabel*>("lbNoMedia")->isVisibleTo(&again));
}

// The tagger is a program of its own: it shows the language the user chose in the main program
// (German here, Japanese with its own script), its lists and Qt's standard texts included.
TEST(TagDevice, TheProgramShowsTheLanguageChosenInTheMainProgram) {
  struct TCase {
    const char* File;
    const char* Title;
    const char* FitToScreen;
    const char* Cancel;
  };
  for (const TCase& c : {TCase{"VPX_German.ini", "Gerät kennzeichnen", "An Bildschirm anpassen", "Abbrechen"},
                         TCase{"VPX_Japanese.ini", "デバイスにタグを付ける", "画面に合わせる", "キャンセル"}}) {
    SCOPED_TRACE(c.File);
    testsupport::ScratchXdg user;
    foundation::WriteRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "locale_file", c.File);
    foundation::TLocaliser localiser;
    localiser.folder_origin = foundation::SP_ABSOLUTE;
    localiser.folder_name = TW_LANG_DIR;
    LoadProgramLanguage(localiser);
    TfrmTagDevice window(nullptr);
    EXPECT_EQ(window.windowTitle().toStdString(), c.Title);
    EXPECT_EQ(window.PreferenceBox()->itemText(rpFitToScreen).toStdString(), c.FitToScreen);
    EXPECT_EQ(window.findChild<QPushButton*>("btCancel")->text().toStdString(), c.Cancel);
  }
}

}  // namespace
