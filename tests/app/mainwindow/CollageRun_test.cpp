// A collage run from the main window, offscreen in a scratch user's environment: the collage
// window opens over the listed pictures, Apply hands its raster to the run, which writes it as
// the profile's JPEG, counts every picture and names the file it wrote; cancelling the window
// starts nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "collage/qt/CollageMain.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/RunWindows.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

class CollageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is needed");
    // The collage window is run here, by the test's hand; every other question is answered OK.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      if (prompt.Kind == foundation::TPrompt::TKind::Dialog)
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* window = dynamic_cast<collage::TfrmCollageMain*>(widget)) {
            QTimer::singleShot(0, window, [this, window] { fDrive(*window); });
            window->exec();
            ++fWindowsRun;
            return foundation::TPromptAnswer{-1, false};
          }
      fPrompts.push_back(prompt.Content.toStdString());
      return foundation::TPromptAnswer{fAnswer, false};
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  // Four black 4:3 pictures and a JPEG profile whose collage is named collage.jpg (edit may
  // change them; a second profile needs a name of its own); the main window on that profile.
  std::vector<std::string> Prepare(const enginetest::TProfileEdit& edit = {}, const std::string& name = "Collage") {
    std::filesystem::create_directories(fRun.P("in"));
    std::vector<std::string> files;
    for (const char* picture : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
      files.push_back(fRun.P(std::string("in/") + picture));
      EXPECT_TRUE(imtest::Convert("-size 400x300 xc:black '" + files.back() + "'"));
    }
    EXPECT_TRUE(fRun.AddProfile(name, [this, &edit](foundation::TVorpexProfile& p) {
      p.Action = foundation::AC_Collage;
      p.Destination = fRun.P("out/collage.jpg");
      if (edit) edit(p);
    }));
    fRun.Start(name);
    return files;
  }

  // The files added and Process clicked, every question answered Yes, and the collage window
  // saving a collage 400 pixels wide; the run waited for.
  void ProcessSavingAt400(const std::vector<std::string>& files) {
    fPrompts.clear();
    fAnswer = foundation::IDYES;
    fDrive = [](collage::TfrmCollageMain& w) {
      w.seSize->setValue(400);
      QTest::mouseClick(w.btSave, Qt::LeftButton);
    };
    fRun.Main->AddPaths(files);
    QTest::mouseClick(fRun.Main->ProcessButton(), Qt::LeftButton);
    ASSERT_NE(fRun.Main->PicVorpex(), nullptr);
    ASSERT_TRUE(fRun.WaitForEnd());
  }

  apptest::TRunWindows fRun;
  std::function<void(collage::TfrmCollageMain&)> fDrive;
  std::vector<std::string> fPrompts;
  int fWindowsRun = 0;
  int fAnswer = foundation::IDOK;  // to every other question
};

// The lengths of the runs of dark pixels down column x of an RGBA decode.
std::vector<int> DarkRunsDownColumn(const std::vector<uint8_t>& rgba, int width, int height, int x) {
  std::vector<int> runs;
  int length = 0;
  for (int y = 0; y < height; ++y) {
    const bool dark = rgba[(size_t(y) * size_t(width) + size_t(x)) * 4] < 128;
    if (dark) ++length;
    if (!dark && length > 0) runs.push_back(std::exchange(length, 0));
  }
  if (length > 0) runs.push_back(length);
  return runs;
}

TEST_F(CollageRun, FourPicturesInTwoRowsAreWrittenAsOneJpegOfTheirCollage) {
  const std::vector<std::string> files = Prepare();
  fDrive = [](collage::TfrmCollageMain& w) {
    EXPECT_EQ(w.btSave->text(), "Apply");
    EXPECT_EQ(w.ImageCount(), 4);
    EXPECT_EQ(w.windowTitle(), "Collage - 4 images");
    for (int i = 0; i < int(w.Templates().size()); ++i)
      if (std::string(w.Templates()[size_t(i)].Template->Label) == "2 Rows") w.SelectTemplate(i);
    EXPECT_EQ(w.seBorder->value(), 4);
    EXPECT_EQ(w.seMargins->value(), 4);
    w.seSize->setValue(2000);
    w.btSave->click();
  };
  ASSERT_TRUE(fRun.Process(files));
  EXPECT_EQ(fWindowsRun, 1);
  ASSERT_TRUE(fRun.WaitForEnd());
  EXPECT_TRUE(fRun.Progress->StatusText().startsWith("4 images processed in "))
      << fRun.Progress->StatusText().toStdString();

  // The collage goes where the destination says, and the summary and the log say so.
  const std::string out = fRun.P("out/collage.jpg");
  ASSERT_TRUE(std::filesystem::exists(out));
  const std::string saved = "Collage saved as \"" + out + "\".";
  EXPECT_TRUE(fRun.Progress->StatusText().contains(QString::fromStdString("\n" + saved)))
      << fRun.Progress->StatusText().toStdString();
  bool logged = false;
  for (const foundation::TLogRecord& record : fRun.Progress->Log().LogEvents())
    logged = logged || record.Unlocalised == saved;
  EXPECT_TRUE(logged);
  const std::vector<uint8_t> size = imtest::CommandOutput("/usr/bin/identify -format '%m %w %h' '" + out + "'");
  EXPECT_EQ(std::string(size.begin(), size.end()), "JPEG 2000 1504");
  // Each row Round(1988 / 2.667) = 746 high (745.5 rounded to even), with 4 white between.
  const std::vector<uint8_t> rgba = imtest::DecodeRGBA(out);
  ASSERT_EQ(rgba.size(), size_t(2000) * 1504 * 4);
  for (int x : {500, 1500}) EXPECT_EQ(DarkRunsDownColumn(rgba, 2000, 1504, x), (std::vector<int>{746, 746})) << x;
  EXPECT_TRUE(fPrompts.empty());
  EXPECT_EQ(enginetest::NamesBelow(fRun.P("in")), "a.jpg,b.jpg,c.jpg,d.jpg");
}

// An existing destination file, overwritten on Yes: it goes to the trash and the collage takes
// its place; the mask names nothing and nothing lands beside the pictures.
TEST_F(CollageRun, AnExistingDestinationIsReplacedByTheCollageItself) {
  const std::vector<std::string> files = Prepare([](foundation::TVorpexProfile& p) { p.FilenameMask = "coll (Copy)"; });
  const std::string out = fRun.P("out/collage.jpg");
  std::ofstream(out) << "the older collage";
  fAnswer = foundation::IDYES;
  fDrive = [](collage::TfrmCollageMain& w) {
    w.seSize->setValue(800);
    w.btSave->click();
  };
  fRun.Main->AddPaths(files);
  QTest::mouseClick(fRun.Main->ProcessButton(), Qt::LeftButton);
  ASSERT_NE(fRun.Main->PicVorpex(), nullptr);
  ASSERT_TRUE(fRun.WaitForEnd());
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_NE(fPrompts[0].find("The destination file does already exist."), std::string::npos) << fPrompts[0];
  const std::vector<uint8_t> kind = imtest::CommandOutput("/usr/bin/identify -format '%m %w' '" + out + "'");
  EXPECT_EQ(std::string(kind.begin(), kind.end()), "JPEG 800");
  EXPECT_EQ(enginetest::NamesBelow(fRun.P("out")), "collage.jpg");
  EXPECT_EQ(enginetest::NamesBelow(fRun.P("in")), "a.jpg,b.jpg,c.jpg,d.jpg");
  EXPECT_EQ(testsupport::ReadFileBytes(fRun.P("data/Trash/files/collage.jpg")).size(),
            std::string("the older collage").size());
  EXPECT_TRUE(fRun.Progress->StatusText().startsWith("4 images processed in "))
      << fRun.Progress->StatusText().toStdString();
}

// Yes to replacing the destination only agrees to the collage taking its place: a collage
// window closed without Apply leaves the file where it was, out of the trash.
TEST_F(CollageRun, AnExistingDestinationStaysWhenTheCollageWindowIsClosedWithoutApply) {
  const std::vector<std::string> files = Prepare();
  const std::string out = fRun.P("out/collage.jpg");
  std::ofstream(out) << "the older collage";
  fAnswer = foundation::IDYES;
  fDrive = [](collage::TfrmCollageMain& w) { QTest::keyClick(&w, Qt::Key_Escape); };
  fRun.Main->AddPaths(files);
  QTest::mouseClick(fRun.Main->ProcessButton(), Qt::LeftButton);
  EXPECT_EQ(fRun.Main->PicVorpex(), nullptr);
  EXPECT_EQ(fWindowsRun, 1);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_NE(fPrompts[0].find("The destination file does already exist."), std::string::npos) << fPrompts[0];
  EXPECT_EQ(testsupport::ReadFileBytes(out).size(), std::string("the older collage").size());
  EXPECT_EQ(enginetest::NamesBelow(fRun.P("out")), "collage.jpg");
  EXPECT_FALSE(std::filesystem::exists(fRun.P("data/Trash/files/collage.jpg")));
  EXPECT_TRUE(fRun.Main->ProfileBox()->isEnabled());
}

// The destination is the file the collage's format names: "collage.jpg" typed with PNG output
// asks about "collage.png" by its name and replaces it alone, and "collage.jpg" stays as it was.
TEST_F(CollageRun, TheQuestionAndTheTrashConcernTheFileOfTheOutputFormat) {
  for (const bool pngExists : {false, true}) {
    SCOPED_TRACE(pngExists ? "collage.png exists" : "collage.png does not exist");
    const std::string folder = pngExists ? "out/both/" : "out/jpg/";
    fRun.Close();
    const std::vector<std::string> files = Prepare(
        [&](foundation::TVorpexProfile& p) {
          p.Format = foundation::FM_Png;
          p.Destination = fRun.P(folder + "collage.jpg");
        },
        pngExists ? "Both" : "Jpeg only");
    const std::string jpg = fRun.P(folder + "collage.jpg"), png = fRun.P(folder + "collage.png");
    std::filesystem::create_directories(fRun.P(folder));
    std::ofstream(jpg) << "a photo named like the collage";
    if (pngExists) std::ofstream(png) << "the older collage";
    ASSERT_NO_FATAL_FAILURE(ProcessSavingAt400(files));
    ASSERT_EQ(fPrompts.size(), pngExists ? 1u : 0u);
    // The question names the file it is about, not the one typed.
    if (pngExists) {
      EXPECT_NE(fPrompts[0].find("Do you want to overwrite it?\n\n" + png), std::string::npos) << fPrompts[0];
      EXPECT_EQ(fPrompts[0].find(jpg), std::string::npos) << fPrompts[0];
    }
    EXPECT_EQ(testsupport::ReadFileBytes(jpg).size(), std::string("a photo named like the collage").size());
    const std::vector<uint8_t> kind = imtest::CommandOutput("/usr/bin/identify -format '%m %w' '" + png + "'");
    EXPECT_EQ(std::string(kind.begin(), kind.end()), "PNG 400");
    EXPECT_EQ(enginetest::NamesBelow(fRun.P(folder)), "collage.jpg,collage.png");
    EXPECT_EQ(enginetest::NamesBelow(fRun.P("data/Trash/files")), pngExists ? "collage.png" : "");
  }
}

// Through the window with the format "as Original": the collage is written in the format its
// destination names, or as JPEG beside a destination that names no format a collage is written
// in; the question about an existing file and the saved line name the file written, and the
// summary says where the collage went.
TEST_F(CollageRun, AnOriginalFormatCollageIsWrittenInTheFormatItsDestinationNames) {
  const struct {
    const char* Typed;
    const char* Written;
    const char* Kind;
  } cases[] = {{"collage.png", "collage.png", "PNG 400"}, {"collage.ico", "collage.jpg", "JPEG 400"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    const std::string folder = "out/original" + std::to_string(n) + "/";
    fRun.Close();
    const std::vector<std::string> files = Prepare(
        [&](foundation::TVorpexProfile& p) {
          p.Format = foundation::FM_Original;
          p.Destination = fRun.P(folder + c.Typed);
        },
        "Original " + std::to_string(n++));
    const std::string written = fRun.P(folder + c.Written);
    std::filesystem::create_directories(fRun.P(folder));
    std::ofstream(written) << "the older collage";
    ASSERT_NO_FATAL_FAILURE(ProcessSavingAt400(files));
    ASSERT_EQ(fPrompts.size(), 1u);
    EXPECT_NE(fPrompts[0].find("Do you want to overwrite it?\n\n" + written), std::string::npos) << fPrompts[0];
    const std::vector<uint8_t> kind = imtest::CommandOutput("/usr/bin/identify -format '%m %w' '" + written + "'");
    EXPECT_EQ(std::string(kind.begin(), kind.end()), c.Kind);
    EXPECT_EQ(enginetest::NamesBelow(fRun.P(folder)), c.Written);
    EXPECT_TRUE(fRun.Progress->StatusText().contains(QString::fromStdString("Collage saved as \"" + written + "\".")))
        << fRun.Progress->StatusText().toStdString();
  }
}

TEST_F(CollageRun, CancellingTheCollageWindowStartsNothingAndLeavesTheProfilesUsable) {
  const std::vector<std::string> files = Prepare();
  fDrive = [](collage::TfrmCollageMain& w) { w.reject(); };
  EXPECT_FALSE(fRun.Process(files));
  EXPECT_EQ(fWindowsRun, 1);
  EXPECT_TRUE(fRun.Main->ProfileBox()->isEnabled());
  EXPECT_EQ(fRun.Main->CollageBmp(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(fRun.P("in/collage.jpg")));
}

TEST_F(CollageRun, ACollageIntoAnExistingFolderIsRefusedAndTheFolderKeepsItsFiles) {
  const std::vector<std::string> files = Prepare();
  const std::string folder = fRun.P("out/collage.jpg");
  std::filesystem::create_directories(folder + "/holiday");
  std::ofstream(folder + "/holiday/beach.jpg") << "the user's photo";
  fDrive = [](collage::TfrmCollageMain& w) { w.btSave->click(); };
  fRun.Main->AddPaths(files);
  QTest::mouseClick(fRun.Main->ProcessButton(), Qt::LeftButton);
  EXPECT_EQ(fRun.Main->PicVorpex(), nullptr);
  EXPECT_EQ(fWindowsRun, 0);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_NE(fPrompts[0].find("is a folder."), std::string::npos) << fPrompts[0];
  EXPECT_EQ(testsupport::ReadFileBytes(folder + "/holiday/beach.jpg").size(), std::string("the user's photo").size());
  EXPECT_FALSE(std::filesystem::exists(fRun.P("data/Trash")));
  EXPECT_FALSE(std::filesystem::exists(fRun.P("in/collage.jpg")));
  EXPECT_TRUE(fRun.Main->ProfileBox()->isEnabled());
}

// A folder named without the extension the collage's format adds is refused as well: the
// collage is never written beside it under another name.
TEST_F(CollageRun, AFolderNamedWithoutTheCollagesExtensionIsRefused) {
  const std::vector<std::string> files =
      Prepare([this](foundation::TVorpexProfile& p) { p.Destination = fRun.P("out/coll"); });
  std::filesystem::create_directories(fRun.P("out/coll"));
  fDrive = [](collage::TfrmCollageMain& w) { QTest::mouseClick(w.btSave, Qt::LeftButton); };
  fRun.Main->AddPaths(files);
  QTest::mouseClick(fRun.Main->ProcessButton(), Qt::LeftButton);
  EXPECT_EQ(fRun.Main->PicVorpex(), nullptr);
  EXPECT_EQ(fWindowsRun, 0);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_NE(fPrompts[0].find("\"" + fRun.P("out/coll") + "\" is a folder."), std::string::npos) << fPrompts[0];
  EXPECT_FALSE(std::filesystem::exists(fRun.P("out/coll.jpg")));
  EXPECT_EQ(enginetest::NamesBelow(fRun.P("out")), "");
  EXPECT_TRUE(fRun.Main->ProfileBox()->isEnabled());
}

}  // namespace
