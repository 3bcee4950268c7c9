// The main window's roads into the file list in the scratch user's environment: drops with
// their description, the sub-folder question, the original root, the command line, the
// hand-over and list files through the extension test; the natural and size orders; Delete
// and Clear.
#include <gtest/gtest.h>

#include <QDir>

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "app/options/OptionsPage.h"
#include "app/files/ZefExplorerListview.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"
#include "imageio/system/PxCameraRaw.h"

namespace {

namespace fs = std::filesystem;
using namespace app;

class MainFormFiles : public ::testing::Test {
 protected:
  // A window past its first activation (before it nothing may be added).
  std::unique_ptr<TfrmMain> Start(std::vector<std::string> params = {}) {
    auto main = std::make_unique<TfrmMain>(TCommandLine(std::move(params)));
    main->AppEventsActivate();
    return main;
  }
  std::string P(const std::string& name) const { return fXdg.Dir().File(name); }
  std::string Make(const std::string& name) {
    fs::create_directories(fs::path(P(name)).parent_path());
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
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    QWidget* viewport = main.FileList()->CurrentView()->viewport();
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    const bool accepted = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    if (drop) {
      QDropEvent event(QPointF(30, 30), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
    return accepted;
  }

  testsupport::ScratchXdg fXdg;
  apptest::TPromptRecorder fRecorder{{foundation::kPromptCancel, false}};
  std::vector<foundation::TPrompt>& fPrompts = fRecorder.Prompts;
  foundation::TPromptAnswer& fAnswer = fRecorder.Answer;
};

TEST_F(MainFormFiles, ADropOfThreeFilesShowsAddFilesAndAddsThem) {
  auto main = Start();
  const std::vector<std::string> files = {Make("c.jpg"), Make("a.PNG"), Make("b.tif")};
  EXPECT_TRUE(Drag(*main, files, false));
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "Add files");
  EXPECT_TRUE(Drag(*main, {files[0], Make("readme.txt")}, false));
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "Add file");
  Drag(*main, files, true);
  EXPECT_EQ(main->FileList()->DropDescriptionShown(), "");
  EXPECT_EQ(main->ImageFiles(), files);  // no sort: the drop's order
  EXPECT_EQ(main->FileCountBubble(), 3);
  EXPECT_TRUE(fPrompts.empty());
  // Dropped again, nothing comes twice; a single folder dropped sets the original root.
  Make("trip/d.gif");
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
  EXPECT_EQ(main->OriginalRoot(), fXdg.Dir().Path().string());  // the one folder's parent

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
  main->AddFolder(P("four"));
  EXPECT_EQ(fPrompts.size(), 3u);  // recursive from now on: no question
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"y.jpg", "z.jpg", "w.jpg"}));
}

// A folder whose pictures are all listed already found pictures: it neither claims that it holds
// none nor offers its subfolders, through the "Folder..." button and through a drop alike.
TEST_F(MainFormFiles, AFolderWhosePicturesAreListedAlreadyAsksNothing) {
  auto main = Start();
  Make("trip/a.jpg");
  Make("trip/b.png");
  Make("trip/notes.txt");
  Make("trip/sub/c.jpg");
  auto* folderButton = main->findChild<QPushButton*>("btAddFolder");
  ASSERT_NE(folderButton, nullptr);
  main->PickFolder = [&] { return P("trip"); };
  for (int click = 0; click < 2; ++click) {
    SCOPED_TRACE(click);
    QTest::mouseClick(folderButton, Qt::LeftButton, {}, folderButton->rect().center());
    EXPECT_EQ(Names(*main), (std::vector<std::string>{"a.jpg", "b.png"}));
    EXPECT_TRUE(fPrompts.empty()) << fPrompts.front().Instruction.toStdString();
  }
  Drag(*main, {P("trip")}, true);
  EXPECT_EQ(main->ImageFiles().size(), 2u);
  EXPECT_TRUE(fPrompts.empty());
  // A folder with no picture of its own still asks.
  Drag(*main, {P("trip/sub")}, true);
  EXPECT_EQ(main->ImageFiles().size(), 3u);
  Make("empty/sub/d.jpg");
  Drag(*main, {P("empty")}, true);
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Instruction, "No supported files found in selected folder");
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
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"o.gif", "a.jpg", "d.png"}));
  EXPECT_EQ(main->FileCountBubble(), 3);

  main->ClearButton()->click();
  EXPECT_EQ(main->WMCopyData(P("dir/c.txt")), 2016);
  EXPECT_EQ(main->WMCopyData(P("dir/b.png")), 2016);
  EXPECT_EQ(Names(*main), std::vector<std::string>{"b.png"});

  for (const auto& [name, shellExt] : {std::pair{"Images.fl", true}, std::pair{"images.fl", false}}) {
    main->ClearButton()->click();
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
  fs::resize_file(big, int64_t(5) << 30);  // sparse: no disk space taken
  fs::resize_file(small, int64_t(1) << 30);
  Drag(*main, {big, small}, true);
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"big.tif", "small.jpg"}));
  main->SetSort(3);  // Size, ascending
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
  EXPECT_EQ(main->FileExts(), (std::vector<std::string>{"jpg", "png"}));
  QAbstractItemView* view = main->FileList()->CurrentView();
  main->FileList()->SelectionModel()->select(main->FileList()->Model()->index(1, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The list's menu offers the selection's items only while something is selected.
  const auto menuTexts = [&] {
    emit view->customContextMenuRequested(QPoint(5, 5));
    QStringList texts;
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

// What an empty list looks like and offers is the same after Clear, after "Process more
// images" and at a fresh start: the left menu's Preview disabled, the caption's grey and larger
// font, and Remove disabled; a selected item enables Remove, which the emptying takes away.
TEST_F(MainFormFiles, AnEmptiedListLooksAndActsAsAFreshOne) {
  auto main = Start();
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QListWidgetItem* preview = main->Menu()->item(2);
  auto* remove = main->findChild<QPushButton*>("btRemoveFiles");
  ASSERT_TRUE(preview && remove);
  QAbstractItemView* view = main->FileList()->CurrentView();
  struct TLook {
    bool PreviewEnabled, RemoveEnabled;
    int PointSize;
    QColor Text;
  };
  const auto look = [&] {
    return TLook{bool(preview->flags() & Qt::ItemIsEnabled), remove->isEnabled(), view->font().pointSize(),
                 view->palette().color(QPalette::Text)};
  };
  const TLook fresh = look();
  EXPECT_FALSE(fresh.PreviewEnabled);
  EXPECT_FALSE(fresh.RemoveEnabled);
  const auto fillAndSelect = [&] {
    main->AddPathList({Make("a.jpg"), Make("b.jpg")});
    const QRect first = view->visualRect(main->FileList()->Model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    const TLook filled = look();
    EXPECT_TRUE(filled.PreviewEnabled);
    EXPECT_TRUE(filled.RemoveEnabled);
    EXPECT_NE(filled.Text, fresh.Text);
  };
  const std::pair<const char*, std::function<void()>> emptyings[] = {
      {"Clear", [&] { QTest::mouseClick(main->ClearButton(), Qt::LeftButton); }},
      {"Process more images", [&] { main->StartOver(E_StartOverType::soMoreImages); }},
  };
  for (const auto& [name, empty] : emptyings) {
    SCOPED_TRACE(name);
    fillAndSelect();
    empty();
    ASSERT_TRUE(main->ImageFiles().empty());
    const TLook emptied = look();
    EXPECT_EQ(emptied.PreviewEnabled, fresh.PreviewEnabled);
    EXPECT_EQ(emptied.RemoveEnabled, fresh.RemoveEnabled);
    EXPECT_EQ(emptied.PointSize, fresh.PointSize);
    EXPECT_EQ(emptied.Text, fresh.Text);
  }
}

// The list's menu as a right click at the point opens it: the texts of its items, and the menu.
QMenu* OpenListMenu(QAbstractItemView& view, QPoint at, QStringList& texts) {
  QWidget* viewport = view.viewport();
  QTest::mouseClick(viewport, Qt::RightButton, {}, at);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
  QMenu* menu = nullptr;
  (void)QTest::qWaitFor([&] {
    for (QMenu* shown : view.window()->findChildren<QMenu*>("puFiles"))
      if (shown->isVisible()) menu = shown;
    return menu != nullptr;
  });
  texts.clear();
  if (menu)
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) texts << action->text();
  return menu;
}

// The share of the row's first cell that the view paints in (a shade of) the highlight colour.
double HighlightShare(QAbstractItemView& view, int row) {
  const QImage shot = view.viewport()->grab().toImage();
  const QRect cell = view.visualRect(view.model()->index(row, 0)).intersected(shot.rect());
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 && std::abs(qBlue(a) - qBlue(b)) < 48;
  };
  const QRgb active = view.palette().color(QPalette::Active, QPalette::Highlight).rgb();
  const QRgb inactive = view.palette().color(QPalette::Inactive, QPalette::Highlight).rgb();
  int painted = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QRgb pixel = shot.pixel(x, y);
      painted += near(pixel, active) || near(pixel, inactive) ? 1 : 0;
    }
  return cell.isEmpty() ? 0.0 : double(painted) / (double(cell.width()) * cell.height());
}

TEST_F(MainFormFiles, InEveryViewAClickSelectsAndDeleteCtrlAAndTheMenuActOnTheSelection) {
  auto main = Start();
  const std::vector<std::string> files = {Make("a.jpg"), Make("b.jpg"), Make("c.jpg"), Make("d.jpg")};
  QPushButton* remove = main->findChild<QPushButton*>("btRemoveFiles");
  ASSERT_NE(remove, nullptr);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  for (int tag = 0; tag < kListViewCount; ++tag) {
    SCOPED_TRACE(ListViewInfo(tag).Caption);
    main->SetView(tag);
    main->ClearFiles();
    main->AddPathList(files);
    QAbstractItemView* view = main->FileList()->CurrentView();
    ASSERT_TRUE(view->isVisible());
    const auto at = [&](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
    EXPECT_FALSE(remove->isEnabled());

    // A click selects the item, a click with Ctrl adds another.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(1));
    EXPECT_EQ(main->FileList()->SelectedRows(), std::vector<int>{1});
    EXPECT_TRUE(remove->isEnabled());
    // The selected item is drawn highlighted, the others are not.
    EXPECT_GT(HighlightShare(*view, 1), 0.4);
    EXPECT_LT(HighlightShare(*view, 0), 0.05);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at(3));
    EXPECT_EQ(main->FileList()->SelectedRows(), (std::vector<int>{1, 3}));

    // A right click on another item selects it and its menu offers Preview, Properties and
    // Remove; Remove, clicked in the menu, takes it out of the list.
    QStringList texts;
    QMenu* menu = OpenListMenu(*view, at(2), texts);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(main->FileList()->SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(texts.join(",").toStdString(), "Preview,Properties,Remove,Select All,Add,View,Sort by");
    QAction* removeItem = menu->actions().at(texts.indexOf("Remove"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(removeItem).center());
    EXPECT_EQ(Names(*main), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg"}));
    EXPECT_FALSE(remove->isEnabled());

    // Delete removes the clicked item; Ctrl+A selects every item, which Delete then removes.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(0));
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(Names(*main), (std::vector<std::string>{"b.jpg", "d.jpg"}));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(main->FileList()->SelectedRows(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(remove->isEnabled());
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(main->ImageFiles().empty());
    for (const std::string& file : files) EXPECT_TRUE(fs::exists(file)) << file;
    // With nothing selected the menu keeps only what concerns the whole list.
    main->AddPathList({files[0]});
    menu = OpenListMenu(*view, QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5), texts);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts.join(",").toStdString(), "Select All,Add,View,Sort by");
    menu->close();
  }
}

TEST_F(MainFormFiles, TheEmptyListShowsItsCaptionAndTheFirstRunHintsLeadToFilesAndOptions) {
  // A fresh home: no Pictures or Documents folder, the first run.
  std::vector<QString> startFolders;
  std::vector<std::string> picked;
  const auto start = [&] {
    auto main = Start();
    main->PickFiles = [&](const QString& folder) {
      startFolders.push_back(folder);
      return picked;
    };
    main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    return main;
  };
  auto main = start();
  TBalloonHint& balloon = main->OptionsPage()->Balloon();
  EXPECT_TRUE(balloon.isVisible());
  EXPECT_EQ(balloon.Text(), "Click here to add files");
  EXPECT_TRUE(balloon.IconShown());
  // The hint goes with its button when the window moves (the preview may move it aside).
  auto* addFiles = main->findChild<QPushButton*>("btAddFiles");
  ASSERT_NE(addFiles, nullptr);
  const QPoint at = balloon.pos();
  const QPoint button = addFiles->mapToGlobal(QPoint());
  main->move(main->pos() + QPoint(120, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return addFiles->mapToGlobal(QPoint()) == button + QPoint(120, 10); }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return balloon.pos() == at + QPoint(120, 10); }, 2000))
      << balloon.pos().x() << "," << balloon.pos().y() << " from " << at.x() << "," << at.y();

  // The caption stands over the empty list in every view and goes with the first item.
  TZefExplorerListview& list = *main->FileList();
  EXPECT_EQ(list.EmptyCaption(), "Drag images here or click Next ...");
  const auto captionDrawn = [&] {
    QWidget* viewport = list.CurrentView()->viewport();
    const QImage with = viewport->grab().toImage();
    const QString caption = list.EmptyCaption();
    list.SetEmptyCaption({});
    const QImage without = viewport->grab().toImage();
    list.SetEmptyCaption(caption);
    return with != without;
  };
  for (int tag = 0; tag < kListViewCount; ++tag) {
    main->SetView(tag);
    EXPECT_TRUE(captionDrawn()) << tag;
  }

  // Files... opens in the user's folder, never the working folder; once files came the hint
  // points at "Next >".
  main->ShowPage(pgImages);
  picked = {Make("in/a.jpg")};
  EXPECT_TRUE(main->AddFilesDialog());
  EXPECT_FALSE(captionDrawn());
  ASSERT_EQ(startFolders.size(), 1u);
  EXPECT_EQ(startFolders.back(), QDir::homePath());
  EXPECT_TRUE(balloon.isVisible());
  EXPECT_EQ(balloon.Text(), "Click here to select your options");
  main->ClearFiles();
  EXPECT_TRUE(captionDrawn());
  balloon.Cancel();
  // A cancelled dialog shows nothing.
  picked.clear();
  EXPECT_FALSE(main->AddFilesDialog());
  EXPECT_FALSE(balloon.isVisible());
  main->close();
  main.reset();

  // Later starts open the dialog in the last folder (else Pictures, where there is one) and
  // show no hints.
  fs::create_directories(P("home/Pictures"));
  auto later = start();
  EXPECT_FALSE(later->OptionsPage()->Balloon().isVisible());
  picked = {Make("in/b.jpg")};
  EXPECT_TRUE(later->AddFilesDialog());
  EXPECT_EQ(startFolders.back().toStdString(), P("in"));
  EXPECT_FALSE(later->OptionsPage()->Balloon().isVisible());
  later->Settings().LastPath = P("gone");
  EXPECT_TRUE(later->AddFilesDialog());
  EXPECT_EQ(startFolders.back().toStdString(), P("home/Pictures"));
}

TEST_F(MainFormFiles, TheAddFilesDialogShowsWholeColumnsAtItsOwnSize) {
  for (int i = 1; i <= 3; ++i) Make("photos/holiday_at_the_seaside_with_friends_000" + std::to_string(i) + ".jpg");
  auto main = Start();
  main->Settings().LastPath = P("photos");
  bool checked = false;
  foundation::TPrompter::Instance().SetAnswerer([&](const foundation::TPrompt& prompt) {
    if (prompt.Kind != foundation::TPrompt::TKind::Dialog) return foundation::TPromptAnswer{};
    auto* dialog = main->findChild<QFileDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return foundation::TPromptAnswer{};
    dialog->show();
    auto* details = dialog->findChild<QTreeView*>("treeView");
    EXPECT_NE(details, nullptr);
    if (!details) return foundation::TPromptAnswer{};
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), P("photos"));
    QHeaderView* header = details->header();
    // Each shown column as wide as its widest text once the folder is read.
    const auto whole = [&] {
      if (details->model()->rowCount(details->rootIndex()) != 3) return false;
      for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column) &&
            header->sectionSize(column) < static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column))
          return false;
      return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(whole, 10000));
    int shown = 0;
    for (int column = 0; column < header->count(); ++column) shown += header->isSectionHidden(column) ? 0 : 1;
    EXPECT_GE(shown, 4);  // name, size, type and date
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
      EXPECT_EQ(name->text(), "");
    }
    checked = true;
    dialog->reject();
    return foundation::TPromptAnswer{-1, false};
  });
  EXPECT_FALSE(main->AddFilesDialog());
  EXPECT_TRUE(checked);
}

TEST_F(MainFormFiles, NothingIsAddedBeforeTheFirstActivationAndTheDialogFilterIsBuilt) {
  TfrmMain main{TCommandLine(std::vector<std::string>{})};
  main.AddPath(Make("a.jpg"));
  EXPECT_TRUE(main.ImageFiles().empty());
  // Sorted, the raw extensions of the program's own decoder first when it was built in.
  const char* start = imageio::CameraRawAvailable() ? "All supported image files|*.3fr; *.arw; *.bmp; "
                                                     : "All supported image files|*.bmp; ";
  EXPECT_EQ(main.OpenDialogFilter().rfind(start, 0), 0u) << main.OpenDialogFilter().substr(0, 80);
  // The dialogs without a person answer cancel; a test's pickers feed them.
  EXPECT_FALSE(main.AddFilesDialog());
  main.AppEventsActivate();
  main.PickFiles = [&](const QString&) { return std::vector<std::string>{P("a.jpg"), Make("b.txt")}; };
  EXPECT_TRUE(main.AddFilesDialog());
  EXPECT_EQ(Names(main), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(main.Settings().LastPath, fXdg.Dir().Path().string());
  main.PickFolder = [&] { return fs::path(Make("pics/p.gif")).parent_path().string(); };
  main.AddFolderDialog();
  EXPECT_EQ(Names(main), (std::vector<std::string>{"a.jpg", "p.gif"}));
}

// Without a raw plug-in beside the program, the program's own raw decoder lets camera raw files
// through every road: the dialog's filter, a drop and a folder.
TEST_F(MainFormFiles, CameraRawFilesComeInThroughTheProgramsOwnDecoder) {
  if (!imageio::CameraRawAvailable()) TW_SKIP_MISSING("built without LibRaw");
  auto main = Start();
  for (const char* pattern : {"*.cr2", "*.cr3", "*.nef", "*.arw", "*.orf", "*.rw2", "*.dng", "*.raf", "*.srw", "*.x3f"})
    EXPECT_NE(main->OpenDialogFilter().find(pattern), std::string::npos) << pattern;
  EXPECT_NE(main->OpenDialogFilter().find("Camera raw image files ("), std::string::npos);
  const std::vector<std::string> dropped = {Make("drop/a.CR2"), Make("drop/b.cr3")};
  Drag(*main, dropped, true);
  EXPECT_EQ(main->ImageFiles(), dropped);
  Make("raw/c.NEF");
  Make("raw/d.arw");
  Make("raw/notes.txt");
  main->PickFolder = [&] { return P("raw"); };
  main->AddFolderDialog();
  EXPECT_EQ(Names(*main), (std::vector<std::string>{"a.CR2", "b.cr3", "c.NEF", "d.arw"}));
}

}  // namespace
