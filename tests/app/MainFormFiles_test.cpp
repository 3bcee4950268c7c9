// The main window's roads into the file list in the scratch user's environment: drops with
// their description, the sub-folder question, the original root, the command line, the
// hand-over and list files through the extension test; the natural and size orders; Delete
// and Clear.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QKeyEvent>
#include <QMenu>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/MainForm.h"
#include "app/ZefExplorerListview.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace app;

// Feeds files to a real main window by drag, folder, command line, hand-over, list file and
// picker, then compares the window's own list with what was fed. The tests create the files in the
// scratch folder of fXdg, start a window, act on it and read the names back in list order.
// Questions the window asks go to fRecorder, which answers cancel until a test assigns fAnswer and
// keeps each question in fPrompts, so a test can also prove that nothing was asked.
class MainFormFiles : public ::testing::Test {
 protected:
  // A window past its first activation (before it nothing may be added).
  std::unique_ptr<TfrmMain> Start(std::vector<std::string> params = {}) {
    auto main = std::make_unique<TfrmMain>(TCommandLine(std::move(params)));
    main->AppEventsActivate();
    return main;
  }
  std::string P(const std::string& name) const { return fXdg.Dir().File(name); }
  // Creates the parent folders first, so a name such as "one/sub/x.jpg" works. The content is a
  // single letter, not an image, so these tests can only pass if files are accepted by name.
  std::string Make(const std::string& name) {
    fs::create_directories(fs::path(P(name)).parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(P(name)) << "x";
    return P(name);
  }
  static std::vector<std::string> Names(const TfrmMain& main) {
    std::vector<std::string> names;
    for (const std::string& path : main.ImageFiles()) names.push_back(fs::path(path).filename().string());
    return names;
  }
  // A drag of the paths entering the list and, when drop, let go over it.
  static bool Drag(TfrmMain& main, const std::vector<std::string>& paths, bool drop) {
    // The events keep only a pointer to this data. sendEvent returns after the handling is done,
    // so a local object lives long enough for both events.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    QWidget* viewport = main.FileList()->CurrentView()->viewport();
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // The source offers copy, move and link, and the list must choose copy. The result tells only
    // about the enter event.
    const bool accepted = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    // The drop is sent even when the enter event was refused, so a refused drag with drop set also
    // tests that the drop itself adds nothing.
    if (drop) {
      QDropEvent event(QPointF(30, 30), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
    return accepted;
  }

  testsupport::ScratchXdg fXdg;
  apptest::TPromptRecorder fRecorder{{foundation::kPromptCancel, false}};
  // Both references point into fRecorder and must stay declared after it, since members are
  // initialised in the order of declaration.
  std::vector<foundation::TPrompt>& fPrompts = fRecorder.Prompts;
  foundation::TPromptAnswer& fAnswer = fRecorder.Answer;
};

TEST_F(MainFormFiles, ADropOfThreeFilesShowsAddFilesAndAddsThem) {
  auto main = Start();
  const std::vector<std::string> files = {Make("c.jpg"), Make("a.PNG"), Make("b.tif")};
  EXPECT_TRUE(Drag(*main, files, false));
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "Add files");
  // Two paths, but only c.jpg is supported, so the text is the singular one: it follows the
  // supported files, not the paths dragged.
  EXPECT_TRUE(Drag(*main, {files[0], Make("readme.txt")}, false));
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "Add file");
  Drag(*main, files, true);
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "");
  EXPECT_EQ(main->ImageFiles(), files);  // no sort: the drop's order
  EXPECT_EQ(main->FileCountBubble(), 3);
  EXPECT_TRUE(fPrompts.empty());
  // Dropped again, nothing comes twice; a single folder dropped sets the original root.
  Make("trip/d.gif");
  // files[1] is already listed and trip brings one new image, so 3 becomes 4. A folder dropped
  // together with a file gives no original root.
  Drag(*main, {files[1], P("trip")}, true);
  EXPECT_EQ(main->ImageFiles().size(), 4u);
  EXPECT_EQ(main->OriginalRoot(), "");
  Make("trip2/e.gif");
  Drag(*main, {P("trip2")}, true);
  EXPECT_EQ(main->OriginalRoot(), fXdg.Dir().Path().string());
}

TEST_F(MainFormFiles, ADragOfAnUnsupportedFileShowsNothingAndCannotBeDropped) {
  auto main = Start();
  const std::string text = Make("notes.txt"), bare = Make("README");
  EXPECT_FALSE(Drag(*main, {text, bare}, false));
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "");
  // The drop goes out although the enter event is refused; the list must still be empty
  // afterwards.
  EXPECT_FALSE(Drag(*main, {text}, true));
  EXPECT_TRUE(main->ImageFiles().empty());
  EXPECT_TRUE(fPrompts.empty());
}

TEST_F(MainFormFiles, AFolderWithOnlyASubfolderOfImagesAsksOnce) {
  auto main = Start();
  Make("one/sub/x.jpg");
  Make("two/sub/y.jpg");
  Make("three/sub/z.jpg");
  Make("four/sub/w.jpg");

  main->AddFolder(P("one"));  // cancelled: nothing added
  EXPECT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Instruction, "No supported files found in selected folder");
  EXPECT_EQ(fPrompts[0].Verification, "Do not ask again");
  EXPECT_TRUE(main->ImageFiles().empty());
  // The root is set although the question was cancelled and nothing was added.
  EXPECT_EQ(main->OriginalRoot(), fXdg.Dir().Path().string());  // the one folder's parent

  // Assigning through the reference changes what the recorder answers from the next question on.
  // The second value is the state of the verification box.
  fAnswer = {100, false};  // "Include subfolders", this add only
  main->AddFolder(P("two"));
  EXPECT_EQ(fPrompts.size(), 2u);
  EXPECT_EQ(Names(*main), std::vector<std::string>{"y.jpg"});
  EXPECT_FALSE(main->Settings().IncludeSubfolders);
  EXPECT_FALSE(main->IncludeSubfolders());
  EXPECT_EQ(main->OriginalRoot(), "");  // a second folder

  fAnswer = {100, true};  // and "Do not ask again"
  main->AddFolder(P("three"));
  EXPECT_EQ(fPrompts.size(), 3u);
  EXPECT_TRUE(main->Settings().IncludeSubfolders);
  // The setting stored by the previous answer makes this add recursive: w.jpg arrives while the
  // question count stays at 3.
  main->AddFolder(P("four"));
  EXPECT_EQ(fPrompts.size(), 3u);  // recursive from now on: no question
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"y.jpg", "z.jpg", "w.jpg"}));
}

TEST_F(MainFormFiles, TheCommandLineHandOverAndListFilesPassTheExtensionTest) {
  Make("other/o.gif");
  Make("other/n.txt");
  Make("dir/a.jpg");
  Make("dir/b.png");
  Make("dir/c.txt");
  Make("dir/sub/d.png");
  Make("dir/sub/e.txt");
  auto main = Start({P("other"), P("dir/*.jpg"), "-subfolders"});  // bare, as the README writes it
  // n.txt fails the extension test and b.png does not match the mask. d.png comes from dir/sub
  // although the mask says jpg, so the mask does not narrow what the subfolder gives.
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"o.gif", "a.jpg", "d.png"}));
  EXPECT_EQ(main->FileCountBubble(), 3);

  main->ClearButton()->click();
  // The answer is 2016 for the refused text file and for the accepted image alike, so it does not
  // tell whether something was added.
  EXPECT_EQ(main->WMCopyData(P("dir/c.txt")), 2016);
  EXPECT_EQ(main->WMCopyData(P("dir/b.png")), 2016);
  EXPECT_EQ(Names(*main), std::vector<std::string>{"b.png"});

  // The two names differ only in the case of the first letter, and only "Images.fl" may turn
  // ShellExt on.
  for (const auto& [name, shellExt] : {std::pair{"Images.fl", true}, std::pair{"images.fl", false}}) {
    main->ClearButton()->click();
    // Four lines, one of them blank and one a text file, must give exactly two images in the order
    // of the list.
    std::ofstream(P(name)) << P("dir/a.jpg") << "\n\n" << P("dir/c.txt") << "\n" << P("dir/sub/d.png") << "\n";
    main->LoadFileListFile(P(name));
    EXPECT_EQ(main->ShellExt(), shellExt) << name;
    EXPECT_EQ(Names(*main), (std::vector<std::string>{"a.jpg", "d.png"})) << name;
  }
  EXPECT_THROW(main->LoadFileListFile(P("missing.fl")), std::runtime_error);
}

TEST_F(MainFormFiles, NamesSortNaturallySizesByValueAndNoSortKeepsTheDropOrder) {
  auto main = Start();
  const std::vector<std::string> names = {Make("img10.jpg"), Make("img1.jpg"), Make("img2.jpg")};
  main->SetSort(0);
  Drag(*main, names, true);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"img10.jpg", "img1.jpg", "img2.jpg"}));
  main->SetSort(1);  // Name
  // Digits compare as numbers, so 2 comes before 10. Compared character by character, img10 would
  // come before img2.
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"img1.jpg", "img2.jpg", "img10.jpg"}));
  EXPECT_EQ(main->SortDirIndex(), 0);
  main->SetSortDir(1);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"img10.jpg", "img2.jpg", "img1.jpg"}));
  main->SetSort(0);  // the items stay where they are; later ones come last
  Make("a2.jpg");
  Drag(*main, {P("a2.jpg")}, true);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"img10.jpg", "img2.jpg", "img1.jpg", "a2.jpg"}));

  main->ClearButton()->click();
  const std::string big = Make("big.tif"), small = Make("small.jpg");
  // 5 shifted by 30 is 5368709120, which cut to 32 bits is 1073741824, exactly the size given to
  // small.jpg. A 32-bit comparison would see two equal sizes. The cast keeps the shift itself from
  // overflowing an int.
  fs::resize_file(big, int64_t(5) << 30);  // sparse: no disk space taken
  fs::resize_file(small, int64_t(1) << 30);
  Drag(*main, {big, small}, true);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"big.tif", "small.jpg"}));
  main->SetSort(3);  // Size, ascending
  // Set explicitly because the name part above left the direction at 1, descending.
  main->SetSortDir(0);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"small.jpg", "big.tif"}));
  // "a2" comes before "A10" whatever the case.
  main->ClearButton()->click();
  Drag(*main, {Make("A10.png"), Make("a2.png")}, true);
  main->SetSort(1);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"a2.png", "A10.png"}));
}

TEST_F(MainFormFiles, DeleteRemovesTheSelectedItemsButNeverTheFilesAndClearForgetsTheExtensions) {
  auto main = Start();
  const std::vector<std::string> files = {Make("a.jpg"), Make("b.JPG"), Make("c.png")};
  main->AddPathList(files);
  // b.JPG adds no entry of its own: extensions are kept in lower case and once each.
  EXPECT_EQ(main->FileExts(), (std::vector<std::string>{"jpg", "png"}));
  QAbstractItemView* view = main->FileList()->CurrentView();
  main->FileList()->SelectionModel()->select(main->FileList()->Model()->index(1, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The list's menu offers the selection's items only while something is selected.
  const auto menuTexts = [&] {
    emit view->customContextMenuRequested(QPoint(5, 5));
    QStringList texts;
    // Menus are found by object name and deleted after reading, so the next call sees only its
    // own. The loop walks a separate list of pointers, which the deletion does not change.
    for (QMenu* menu : main->findChildren<QMenu*>("puFiles")) {
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
      menu->close();
      delete menu;
    }
    return texts.join(",").toStdString();
  };
  EXPECT_EQ(menuTexts(), "Preview,Properties,Remove,Select All,Add,View,Sort by");
  EXPECT_TRUE(main->findChild<QPushButton*>("btRemoveFiles")->isEnabled());
  // The key is sent straight to the view, so the test does not depend on the window having the
  // focus.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"a.jpg", "c.png"}));
  for (const std::string& file : files) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(main->FileCountBubble(), 2);
  EXPECT_EQ(menuTexts(), "Select All,Add,View,Sort by");
  main->ClearButton()->click();
  EXPECT_TRUE(main->ImageFiles().empty());
  EXPECT_TRUE(main->FileExts().empty());
}

TEST_F(MainFormFiles, NothingIsAddedBeforeTheFirstActivationAndTheDialogFilterIsBuilt) {
  TfrmMain main{TCommandLine(std::vector<std::string>{})};
  main.AddPath(Make("a.jpg"));
  EXPECT_TRUE(main.ImageFiles().empty());
  // rfind with start position 0 can match only at the beginning, so this tests the prefix and
  // leaves the rest of the filter open.
  EXPECT_EQ(main.OpenDialogFilter().rfind("All supported image files|*.bmp; ", 0), 0u);
  // The dialogs without a person answer cancel; a test's pickers feed them.
  EXPECT_FALSE(main.AddFilesDialog());
  main.AppEventsActivate();
  // The picker also returns a text file, to show that picked files pass the extension test too.
  main.PickFiles = [&](const QString&) { return std::vector<std::string>{P("a.jpg"), Make("b.txt")}; };
  EXPECT_TRUE(main.AddFilesDialog());
  EXPECT_EQ(Names(main), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(main.Settings().LastPath, fXdg.Dir().Path().string());
  main.PickFolder = [&] { return fs::path(Make("pics/p.gif")).parent_path().string(); };
  main.AddFolderDialog();
  EXPECT_EQ(Names(main), (std::vector<std::string>{"a.jpg", "p.gif"}));
}

}  // namespace
