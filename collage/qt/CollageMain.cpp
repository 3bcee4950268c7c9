// The collage window's form and behaviour. The layout, fitting and painting are the collage
// library's; this file holds the controls, the two parallel lists and the refresh timing.
#include "collage/qt/CollageMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>

#include "collage/CollageFiles.h"
#include "collage/qt/CollageThumbList.h"
#include "collage/qt/PictureNameDelegate.h"
#include "dialogs/RasterView.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "raster/resample/PxResample.h"

namespace collage {

namespace {

using foundation::TT;

// A 0 for columns or rows is worked out from the image count by DerivedGrid, so "2 Rows" lays 7
// pictures out in 4 columns. The order matters: where two templates come out alike
// RebuildTemplates keeps the earlier one, and the first one offered is the default choice.
constexpr TCollageTemplate kTemplates[] = {
    {TT("1 Row"), 0, 1, false, false, 1, 0},        {TT("2 Rows"), 0, 2, false, false, 2, 0},
    {TT("2 Rows alt."), 0, 2, false, true, 0, 3},   {TT("3 Rows"), 0, 3, false, false, 3, 0},
    {TT("1 Column"), 1, 0, true, false, 1, 0},      {TT("2 Columns"), 2, 0, true, false, 2, 0},
    {TT("2 Columns alt."), 2, 0, true, true, 0, 3}, {TT("3 Columns"), 3, 0, true, false, 3, 0},
    {TT("Square"), 0, 0, false, false, 11, 0}};

constexpr int kThumbSide = 96, kTemplateSide = 48, kPreviewSide = 1000, kTemplateImages = 15;
// Each new change restarts this wait, so a quick series of changes ends in one refresh a second
// after the last of them.
constexpr int kRefreshDelayMs = 1000;
// The crop code is kept in the list item itself, so it travels with the item when the picture is
// moved and needs no list of its own.
constexpr int kCropRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }
// The window's texts in the language chosen (the English wording when it has none).
QString T(const char* english) { return Q(foundation::TranslateText(english)); }

// Runs a modal dialog through the prompter (not shown without a person); true when accepted.
bool RunDialog(QDialog& dialog, const QString& caption, const QString& instruction) {
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = caption;
  describe.Instruction = instruction;
  return foundation::TPrompter::Instance().ExecDialogAccepted(dialog, describe);
}

// An ExactImages above 0 overrides the minimum: with 3 the template appears for three pictures and
// for no other count. Otherwise any count from MinImages up will do.
bool Offered(const TCollageTemplate& t, int n) { return t.ExactImages > 0 ? n == t.ExactImages : n >= t.MinImages; }

// Restores the cursor however a render ends.
struct TBusyCursor {
  // Qt stacks override cursors, so nested busy cursors are fine as long as each set has one
  // restore. A copy would restore twice, which is why copying is deleted.
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

QSpinBox* SpinEdit(int min, int max, int value) {
  auto* spin = new QSpinBox;
  // The range has to come first: a new spin box goes up to 99, and a value such as the size 2000
  // would be cut to that.
  spin->setRange(min, max);
  spin->setValue(value);
  return spin;
}

}  // namespace

std::span<const TCollageTemplate> CollageTemplates() { return kTemplates; }

// ---- the form ------------------------------------------------------------------------------

TfrmCollageMain::TfrmCollageMain(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCollageMain");
  // The controls have to exist before UpdateImageList below, which reads and sets them.
  BuildForm();
  RefreshTimer.setInterval(kRefreshDelayMs);
  connect(&RefreshTimer, &QTimer::timeout, this, [this] { FireRefreshTimer(); });
  UpdateImageList();
  cbDirection->setCurrentIndex(0);
  PageControl1->setCurrentIndex(0);
  setAcceptDrops(true);
  // Set last. While it is false, RebuildTemplates leaves the template list empty and
  // UpdateImageList neither picks a template nor starts the timer, so setting up the form renders
  // nothing.
  FInitialized = true;
}

TfrmCollageMain::~TfrmCollageMain() = default;

// Builds all controls first and connects them at the end, so the starting values set here trigger
// no refresh. The names given to the controls are their Qt object names, by which they can be
// looked up.
void TfrmCollageMain::BuildForm() {
  setMinimumSize(791, 460);
  resize(900, 560);
  const auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(T(caption), this);
    b->setObjectName(name);
    return b;
  };
  btAdd = button("btAdd", TT("Add"));
  btRemove = button("btRemove", TT("Remove"));
  btClear = button("btClear", TT("Clear"));
  btShuffle = button("btShuffle", TT("Shuffle"));
  btRefresh = button("btRefresh", TT("Refresh"));
  btSave = button("btSave", TT("Save"));
  btRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  btSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  btRefresh->setEnabled(false);
  btSave->setEnabled(false);

  pxThumbs = new TCollageThumbList(this);
  pxThumbs->setObjectName("pxThumbs");
  pxThumbs->setIconSize(QSize(kThumbSide, kThumbSide));
  // Each file name whole under its thumbnail, every name at the same height.
  pxThumbs->setItemDelegate(new TPictureNameDelegate(pxThumbs, kThumbSide + 8));
  // Makes the list send customContextMenuRequested, which is connected below to show the menu.
  pxThumbs->setContextMenuPolicy(Qt::CustomContextMenu);
  pxThumbs->setMinimumWidth(2 * kThumbSide);

  pxTemplates = new QListWidget(this);
  pxTemplates->setObjectName("pxTemplates");
  pxTemplates->setViewMode(QListView::IconMode);
  pxTemplates->setFlow(QListView::LeftToRight);
  pxTemplates->setWrapping(false);
  pxTemplates->setMovement(QListView::Static);
  pxTemplates->setIconSize(QSize(kTemplateSide, kTemplateSide));
  // Each template's name whole under its picture, every name at the same height; all cells alike.
  auto* templateCells =
      new TPictureNameDelegate(pxTemplates, QFontMetrics(pxTemplates->font()).horizontalAdvance(T("2 Columns")));
  pxTemplates->setItemDelegate(templateCells);
  QStringList names;
  for (const TCollageTemplate& t : kTemplates) names << T(t.Label);
  // The cell is measured over the names of all templates and not just those on offer, so its size
  // stays the same as the list is rebuilt for another image count.
  pxTemplates->setGridSize(templateCells->Cell(pxTemplates->font(), pxTemplates->iconSize(), names));
  pxTemplates->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The chosen template wears a 2-pixel frame; neither its picture nor its name is tinted.
  pxTemplates->setStyleSheet(
      "QListWidget { background: white; selection-background-color: white; selection-color: palette(text); }"
      "QListWidget::item:selected { background: white; border: 2px solid palette(highlight); }");
  // One row of cells plus room for the horizontal scroll bar, so that the bar does not cover the
  // names when the templates are wider than the window.
  pxTemplates->setFixedHeight(pxTemplates->gridSize().height() + pxTemplates->horizontalScrollBar()->sizeHint().height() +
                              6);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(pxTemplates, T("Templates"));
  QWidget* custom = BuildCustomPage();
  PageControl1->addTab(custom, T("Custom"));
  PageControl1->addTab(BuildLineSizePage(), "LineSize");
  // The page is hidden but must still be built, since RenderCollage reads ckFixedHeight from it.
  PageControl1->setTabVisible(2, false);
  // As high as its shown pages need; the preview takes the rest.
  PageControl1->setMaximumHeight(PageControl1->tabBar()->sizeHint().height() +
                                 std::max(pxTemplates->maximumHeight(), custom->sizeHint().height()) + 8);

  // The size serves as both sides of the frame. The range is left open at the top; a size that
  // cannot be made is refused at rendering and reported by CollageAtSize.
  seSize = SpinEdit(1, INT_MAX, 2000);
  seSize->setObjectName("seSize");
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(new QLabel(T("Size:"), this));
  sizeRow->addWidget(seSize);
  sizeRow->addStretch(1);
  sizeRow->addWidget(btRefresh);
  sizeRow->addWidget(btSave);

  pxPreview = new dialogs::TRasterView(this);
  pxPreview->setObjectName("pxPreview");
  pxPreview->setMinimumSize(300, 200);
  // Lets eventFilter see the preview's resizes. lbStatus lies on the preview as a child outside
  // any layout, so it has to be placed by hand each time.
  pxPreview->installEventFilter(this);
  lbStatus = new QLabel(pxPreview);
  lbStatus->setObjectName("lbStatus");
  lbStatus->setAlignment(Qt::AlignCenter);
  lbStatus->hide();

  auto* buttons = new QGridLayout;
  buttons->addWidget(btAdd, 0, 0);
  buttons->addWidget(btRemove, 0, 1);
  buttons->addWidget(btClear, 1, 0);
  buttons->addWidget(btShuffle, 1, 1);
  auto* left = new QVBoxLayout;
  left->addLayout(buttons);
  left->addWidget(pxThumbs, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(PageControl1);
  right->addLayout(sizeRow);
  right->addWidget(pxPreview, 1);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left);
  main->addLayout(right, 1);

  connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(btClear, &QPushButton::clicked, this, [this] { ClearImages(); });
  connect(btShuffle, &QPushButton::clicked, this, [this] { Shuffle(); });
  connect(btRefresh, &QPushButton::clicked, this, [this] { Preview(); });
  connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
  // A template is chosen by the keyboard as by the mouse; a click on the template already
  // shown applies it again only when the grid was changed by hand since.
  connect(pxTemplates, &QListWidget::currentRowChanged, this, [this](int row) {
    // Clearing the list reports row -1, and code that rebuilds the list or restores the selection
    // sets fQuietTemplates; neither may apply a template.
    if (!fQuietTemplates && row >= 0) ApplyTemplate(row);
  });
  connect(pxTemplates, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = pxTemplates->row(item);
    // A click on another template sends the row change first, which applies it. TemplateShown is
    // then true here, so the collage is rendered once and not twice.
    if (!TemplateShown(row)) ApplyTemplate(row);
  });
  pxThumbs->OnMove = [this](int from, int insertAt) { MoveImage(from, insertAt); };
  connect(pxThumbs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu is built for the current row, so the picture under the mouse is made current first.
    // A click beside the pictures leaves the current row as it was.
    if (QListWidgetItem* item = pxThumbs->itemAt(at)) pxThumbs->setCurrentItem(item);
    BuildPopupMenu()->popup(pxThumbs->viewport()->mapToGlobal(at));
  });
  // These spin boxes only mark the options as changed; the rendering waits for the timer. Code
  // that sets them and renders by itself has to block their signals.
  for (QSpinBox* spin : {seBorder, seMargins, seColumns, seRows})
    connect(spin, &QSpinBox::valueChanged, this, [this] { ScheduleRefresh(false); });
}

QWidget* TfrmCollageMain::BuildCustomPage() {
  auto* page = new QWidget(this);
  page->setObjectName("tsCustom");
  cbDirection = new QComboBox(page);
  cbDirection->setObjectName("cbDirection");
  cbDirection->addItems({T("Horizontal"), T("Vertical")});
  // A 0 in columns or rows means that the number follows from the image count.
  seColumns = SpinEdit(0, 10, 0);
  seRows = SpinEdit(0, 10, 0);
  seBorder = SpinEdit(0, 20, 4);
  seMargins = SpinEdit(0, 20, 4);
  ckMakeFirstFull = new QCheckBox(T("Make first full size"), page);
  auto* grid = new QGridLayout(page);
  // Each call fills two grid columns, the caption and then its control, so the pairs start at 0, 2
  // and 4 and the free space goes to column 6.
  const auto labelled = [&](const char* caption, QWidget* control, int row, int column) {
    grid->addWidget(new QLabel(T(caption), page), row, column);
    grid->addWidget(control, row, column + 1);
  };
  labelled(TT("Direction:"), cbDirection, 0, 0);
  labelled(TT("Columns:"), seColumns, 0, 2);
  labelled(TT("Rows:"), seRows, 0, 4);
  grid->addWidget(ckMakeFirstFull, 1, 0, 1, 2);
  labelled(TT("Border:"), seBorder, 1, 2);
  labelled(TT("Margins:"), seMargins, 1, 4);
  grid->setColumnStretch(6, 1);
  return page;
}

QWidget* TfrmCollageMain::BuildLineSizePage() {
  auto* page = new QWidget(this);
  page->setObjectName("tsLineSize");
  seRowHeight = SpinEdit(0, 1000, 100);
  seMaxRowHeight = SpinEdit(0, 1000, 200);
  ckPercent = new QCheckBox("%", page);
  ckPercent->setChecked(true);
  ckFixedHeight = new QCheckBox("Fixed", page);
  auto* grid = new QGridLayout(page);
  grid->addWidget(new QLabel("Row Height:", page), 0, 0);
  grid->addWidget(seRowHeight, 0, 1);
  grid->addWidget(ckFixedHeight, 0, 2);
  grid->addWidget(new QLabel("Max Row Height:", page), 1, 0);
  grid->addWidget(seMaxRowHeight, 1, 1);
  grid->addWidget(ckPercent, 1, 2);
  return page;
}

bool TfrmCollageMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pxPreview && event->type() == QEvent::Resize) CentreStatus();
  // The event is only watched; passing it on lets the preview handle its own resize.
  return QDialog::eventFilter(watched, event);
}

// The label spans the preview's width at the height its text needs: in a preview 400 high a hint
// of 16 puts it at y = 192. As the height depends on the text, this is called after the text is
// set.
void TfrmCollageMain::CentreStatus() {
  const int height = lbStatus->sizeHint().height();
  lbStatus->setGeometry(0, pxPreview->height() / 2 - height / 2, pxPreview->width(), height);
}

std::string TfrmCollageMain::CrowdedText() {
  return foundation::TranslateText(
      "The pictures of a line do not fit into the collage's size with these margins and borders.");
}

void TfrmCollageMain::ShowMessage(const std::string& text) {
  foundation::ActiveMonitorMessageBox(Q(text), windowTitle(), foundation::MB_ICONINFORMATION);
}

// ---- images in and out ---------------------------------------------------------------------

bool TfrmCollageMain::Execute(const std::vector<std::string>* Files, std::unique_ptr<raster::TPxBitmap>* TargetBitmap) {
  // Set before the list is updated, as the window title depends on it. It also makes btSaveClick
  // hand the collage over to the caller instead of asking for a file name.
  FIntegrated = true;
  // The pointer is only borrowed: the caller's unique_ptr has to outlive the dialog, and
  // btSaveClick stores the collage in it.
  FTargetBmpPointer = TargetBitmap;
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  UpdateImageList();
  if (Files) {
    TBusyCursor busy;
    // A file that cannot be loaded is passed over. The list is updated once after the loop, not
    // for each file, because that update renders the template pictures.
    for (const std::string& file : *Files) AddImageFile(file);
  }
  // With pictures loaded this also selects the first template and renders the preview, so the
  // window opens with a collage in it.
  UpdateImageList();
  // Made only when "Apply" delivered a picture.
  return RunDialog(*this, windowTitle(), Q(foundation::TranslateText("Lay the pictures out as one collage"))) &&
         FTargetBmpPointer && *FTargetBmpPointer;
}

bool TfrmCollageMain::AddImageFile(const std::string& FileName) {
  std::unique_ptr<raster::TPxBitmap> bitmap = LoadCollageImage(FileName);
  if (!bitmap) return false;
  AddImage(std::move(bitmap), QFileInfo(Q(FileName)).fileName());
  return true;
}

void TfrmCollageMain::AddImage(std::unique_ptr<raster::TPxBitmap> Bitmap, const QString& Caption) {
  // Keeps null and empty bitmaps out of fContainer. The early return comes before either list is
  // touched, so both stay the same length.
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const int side = pxThumbs->iconSize().width();
  const bool wide = Bitmap->Width() > Bitmap->Height();
  raster::TPxBitmap thumb;
  QImage image;
  // Only the longer side is given, so a 4000 x 3000 picture is asked for 96 wide and a 3000 x 4000
  // one for 96 high. If the resampling fails the icon stays blank, but the picture is still added.
  if (raster::ResampleTo(*Bitmap, thumb, wide ? side : -1, wide ? -1 : side, raster::rfFastLinear))
    image = dialogs::RasterToImage(thumb);
  auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)), Caption);
  item->setData(kCropRole, 0);
  // Row i of pxThumbs and fContainer[i] are the same picture, so both lists grow together here.
  // The bitmap is moved away, hence the thumbnail is made before this line.
  fContainer.push_back(std::move(Bitmap));
  pxThumbs->addItem(item);
}

void TfrmCollageMain::AddFiles(const std::vector<std::string>& files) {
  {
    // The block gives the cursor back once the files are loaded; the rendering that follows sets
    // its own.
    TBusyCursor busy;
    for (const std::string& file : files) AddImageFile(file);
  }
  UpdateImageList();
  // UpdateImageList renders the preview only when it selects a template anew. This makes sure that
  // the added pictures appear in the other case too.
  ScheduleRefresh(true);
}

void TfrmCollageMain::btAddClick() {
  QFileDialog dialog(this, T("Add images"), foundation::UserStartFolder());
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({"JPEG (*.jpg)", "Bitmap (*.bmp)", "TIFF (*.tif)"});
  if (!RunDialog(dialog, windowTitle(), dialog.windowTitle())) return;
  std::vector<std::string> files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  AddFiles(files);
}

void TfrmCollageMain::dragEnterEvent(QDragEnterEvent* event) {
  // Any dragged address is accepted here; dropEvent then picks out the local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmCollageMain::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  AddFiles(files);
}

// ---- lists and templates -------------------------------------------------------------------

void TfrmCollageMain::UpdateImageList() {
  const int n = ImageCount();
  const std::string title = FIntegrated ? foundation::TranslateText("Collage") : foundation::kProductName;
  if (n == 0) {
    setWindowTitle(Q(title));
    lbStatus->setText(Q(foundation::TranslateText("Please add some images")));
    lbStatus->show();
    CentreStatus();
  } else {
    setWindowTitle(Q(foundation::FormatTranslated("%s - %d images", title, n)));
  }
  for (QPushButton* b : {btRemove, btClear, btShuffle, btRefresh}) b->setEnabled(n > 0);

  // Both are read before RebuildTemplates empties the list, to tell below whether the old
  // selection can be kept.
  const int selected = pxTemplates->currentRow();
  const int templateCount = pxTemplates->count();
  RebuildTemplates();
  if (n > 0 && FInitialized && pxTemplates->count() > 0) {
    // With the same number of pictures or of templates the old row is selected again without
    // rendering. Otherwise the offer has changed, and the first template is selected and applied.
    if (n == FLastImgCount || pxTemplates->count() == templateCount) {
      const TQuiet quiet(fQuietTemplates);
      if (selected >= 0 && selected < pxTemplates->count()) pxTemplates->setCurrentRow(selected);
    } else {
      SelectTemplate(0);
    }
  }
  // Stored after the comparison above, which needs the count of the previous update.
  FLastImgCount = n;
  if (n == 0 || !FInitialized) btSave->setEnabled(false);
  // Covers the case that pictures are there but no preview has been made yet. A template applied
  // above has already set FPreviewGenerated, so it is not rendered a second time.
  if (n > 0 && !FPreviewGenerated && pxTemplates->count() > 0) SelectTemplate(0);
  if (FInitialized) RefreshTimer.start();
}

void TfrmCollageMain::RebuildTemplates() {
  // Held for the whole rebuild, because clearing the list changes the current row and would
  // otherwise reach ApplyTemplate.
  const TQuiet quiet(fQuietTemplates);
  fTemplates.clear();
  pxTemplates->clear();
  const int n = ImageCount();
  if (!FInitialized || n == 0) return;
  // While this is set, RenderCollage takes at most kTemplateImages pictures and paints grey boxes.
  // It has to be reset before the method ends, or the real preview would come out grey; the loop
  // therefore has no early return.
  FDummy = true;
  for (const TCollageTemplate& t : kTemplates) {
    if (!Offered(t, n)) continue;
    raster::TPxBitmap thumb;
    if (!RenderCollage(thumb, kTemplateSide, kTemplateSide, t.Columns, t.Rows, 1, 1, t.Vertical ? cdVertical : cdHorizontal,
                       true, raster::rfNone, t.FirstFull))
      continue;
    // Read straight after the render, since the next successful one overwrites the shape.
    const TCollageShape shape = LastShape();
    // Templates that come to the same shape and the same first picture setting would look alike.
    // For one picture DerivedGrid turns both "1 Row" and "1 Column" into 1 x 1; if the layout
    // reports the same shape for both, just the first is listed.
    const bool known = std::any_of(fTemplates.begin(), fTemplates.end(), [&](const TTemplateRec& r) {
      return r.Shape == shape && r.Template->FirstFull == t.FirstFull;
    });
    if (known) continue;
    // Filled in step with pxTemplates, so a row of the list is also an index here. The pointer
    // leads into the constant table and stays valid.
    fTemplates.push_back({&t, shape});
    const QPixmap picture = QPixmap::fromImage(dialogs::RasterToImage(thumb));
    QIcon icon(picture);
    icon.addPixmap(picture, QIcon::Selected);
    auto* item = new QListWidgetItem(icon, T(t.Label));
    item->setToolTip(T(t.Label));
    pxTemplates->addItem(item);
  }
  FDummy = false;
}

void TfrmCollageMain::SelectTemplate(int index) {
  if (index < 0 || index >= pxTemplates->count()) return;
  {
    // The row is set quietly and the template applied by hand, so it is rendered exactly once,
    // even when the row was already the current one and Qt would send no signal.
    const TQuiet quiet(fQuietTemplates);
    pxTemplates->setCurrentRow(index);
  }
  ApplyTemplate(index);
}

bool TfrmCollageMain::TemplateShown(int index) const {
  if (!FPreviewGenerated || index < 0 || index >= int(fTemplates.size())) return false;
  const TCollageTemplate& t = *fTemplates[size_t(index)].Template;
  // Only what a template sets is compared; border and margins are the user's own and do not count
  // as a change of the grid.
  return seColumns->value() == t.Columns && seRows->value() == t.Rows &&
         cbDirection->currentIndex() == (t.Vertical ? 1 : 0) && ckMakeFirstFull->isChecked() == t.FirstFull;
}

void TfrmCollageMain::SetLayout(int32_t Columns, int32_t Rows, TCollageDirection Direction) {
  // With signals on, each new value would schedule another refresh on top of the Preview call
  // below. ckMakeFirstFull is not touched, unlike in ApplyTemplate.
  for (QWidget* w : std::initializer_list<QWidget*>{seColumns, seRows, cbDirection}) w->blockSignals(true);
  seColumns->setValue(Columns);
  seRows->setValue(Rows);
  cbDirection->setCurrentIndex(Direction == cdVertical ? 1 : 0);
  for (QWidget* w : std::initializer_list<QWidget*>{seColumns, seRows, cbDirection}) w->blockSignals(false);
  Preview();
}

void TfrmCollageMain::btLayout1HClick() { SetLayout(0, 1, cdHorizontal); }
void TfrmCollageMain::btLayout2HClick() { SetLayout(0, 2, cdHorizontal); }
void TfrmCollageMain::btLayout3HClick() { SetLayout(0, 3, cdHorizontal); }
void TfrmCollageMain::btLayout1VClick() { SetLayout(1, 0, cdVertical); }
void TfrmCollageMain::btLayout2VClick() { SetLayout(2, 0, cdVertical); }
void TfrmCollageMain::btLayout3VClick() { SetLayout(3, 0, cdVertical); }

void TfrmCollageMain::ApplyTemplate(int index) {
  if (index < 0 || index >= int(fTemplates.size())) return;
  const TCollageTemplate& t = *fTemplates[size_t(index)].Template;
  // Blocked so that setting the controls schedules no refresh; the one rendering is the Preview
  // call below, which reads the values back from these controls.
  for (QWidget* w : std::initializer_list<QWidget*>{seColumns, seRows, cbDirection, ckMakeFirstFull}) w->blockSignals(true);
  seColumns->setValue(t.Columns);
  seRows->setValue(t.Rows);
  cbDirection->setCurrentIndex(t.Vertical ? 1 : 0);
  ckMakeFirstFull->setChecked(t.FirstFull);
  for (QWidget* w : std::initializer_list<QWidget*>{seColumns, seRows, cbDirection, ckMakeFirstFull}) w->blockSignals(false);
  Preview();
  pxTemplates->scrollToItem(pxTemplates->item(index));
}

// ---- rendering -----------------------------------------------------------------------------

void TfrmCollageMain::ScheduleRefresh(bool layoutChanged) {
  (layoutChanged ? FLayoutChanged : FOptionsChanged) = true;
  // Starting a running timer begins its interval anew, which is what gathers several changes into
  // one refresh.
  RefreshTimer.start();
}

void TfrmCollageMain::FireRefreshTimer() {
  RefreshTimer.stop();
  // Copied first, because UpdateImageList may select a template and so run Preview, which clears
  // both flags.
  const bool layoutChanged = FLayoutChanged, optionsChanged = FOptionsChanged;
  if (layoutChanged) UpdateImageList();
  if (layoutChanged || optionsChanged) Preview();
}

void TfrmCollageMain::SetEditButtons(bool enabled) {
  for (QPushButton* b : {btAdd, btRemove, btClear, btShuffle}) b->setEnabled(enabled);
}

void TfrmCollageMain::Preview() {
  if (ImageCount() == 0) return;
  const QSize client = pxPreview->size();
  // The frame is at least 1000 on one side: a preview area of 800 x 600 is rendered in a 1000 x
  // 1000 frame, one of 1200 x 700 in its own size.
  const bool large = client.width() > kPreviewSide || client.height() > kPreviewSide;
  btRefresh->setEnabled(false);
  const bool made =
      RenderCollage(fPreviewBmp, large ? client.width() : kPreviewSide, large ? client.height() : kPreviewSide,
                    seColumns->value(), seRows->value(), seMargins->value(), seBorder->value(),
                    cbDirection->currentIndex() == 1 ? cdVertical : cdHorizontal, true, raster::rfBicubic,
                    ckMakeFirstFull->isChecked());
  // The view is given the address of the member, so fPreviewBmp must not be freed without clearing
  // the view, as RemoveSelected and ClearImages do.
  pxPreview->SetBitmap(&fPreviewBmp);
  FProcessed = FPreviewGenerated = true;
  // This rendering took in all settings, so a timer still running finds nothing left to do.
  FLayoutChanged = FOptionsChanged = false;
  lbStatus->hide();
  if (!made && fCrowded) {
    // Said over the empty preview rather than in a box at every change of a setting.
    lbStatus->setText(Q(CrowdedText()));
    lbStatus->show();
    CentreStatus();
  }
  btRefresh->setEnabled(true);
}

bool TfrmCollageMain::RenderCollage(raster::TPxBitmap& Bitmap, int32_t FrameWidth, int32_t FrameHeight,
                                    int32_t Columns, int32_t Rows, int32_t Margins, int32_t Border,
                                    TCollageDirection Direction, bool Fit, raster::TResampleFilter Filter,
                                    bool FirstFull) {
  int n = ImageCount();
  // Template pictures need no more than 15 boxes, which keeps them quick to make for a long list.
  if (FDummy) n = std::min(n, kTemplateImages);
  if (n == 0) {
    btAdd->setFocus();
    ShowMessage(foundation::TranslateText("Please add some images"));
    return false;
  }
  // A frame without the given side takes the preview's.
  if (Direction == cdHorizontal && FrameWidth <= 0) FrameWidth = pxPreview->width();
  if (Direction == cdVertical && FrameHeight <= 0) FrameHeight = pxPreview->height();
  std::vector<TCollagePicture> pictures;
  // The entries hold plain pointers into fContainer and row i supplies the crop code for bitmap i,
  // so neither list may change until the rendering is over.
  for (int i = 0; i < n; ++i) pictures.push_back({fContainer[size_t(i)].get(), CropCodeOf(i)});
  TCollageRenderParams params;
  params.Columns = Columns;
  params.Rows = Rows;
  params.Margins = Margins;
  params.Border = Border;
  params.Direction = Direction;
  params.Fit = Fit;
  params.Filter = Filter;
  params.FirstFull = FirstFull;
  params.FixedSize = ckFixedHeight->isChecked();
  params.Dummy = FDummy;
  TBusyCursor busy;
  SetEditButtons(false);
  TCollageShape shape;
  bool done = false;
  TCollageRefusal refusal = TCollageRefusal::None;
  try {
    // The qualified name is needed: inside the class the plain one finds this method and not the
    // library's function.
    done = collage::RenderCollage(Bitmap, FrameWidth, FrameHeight, pictures, params, shape, &refusal);
  } catch (const std::exception&) {
    Bitmap.FreeImage(true);  // a raster that could not be read or written is no collage
  }
  // Written by every rendering, including the template pictures, so a caller has to read it right
  // after its own call.
  fCrowded = refusal == TCollageRefusal::Crowded;
  // The shape is filled in only on success; after a failure the last good one is kept.
  if (done) {
    FLastCols = shape.Columns;
    FLastRows = shape.Rows;
    btSave->setEnabled(true);
  }
  SetEditButtons(true);
  const bool any = ImageCount() > 0;
  // SetEditButtons has just enabled all four buttons, but these three make sense only with
  // pictures in the list.
  for (QPushButton* b : {btRemove, btClear, btShuffle}) b->setEnabled(any);
  return done;
}

// ---- save and apply ------------------------------------------------------------------------

bool TfrmCollageMain::CollageAtSize(int32_t size, raster::TPxBitmap& target) {
  if (size == fPreviewBmp.Width()) {
    target.Assign(fPreviewBmp);
    return !target.IsEmpty();
  }
  // The size is the frame for both sides and the fit keeps the collage within it: at 2000 a
  // horizontal layout that comes out 1500 high gives a raster of 2000 x 1500.
  if (RenderCollage(target, size, size, seColumns->value(), seRows->value(), seMargins->value(), seBorder->value(),
                    cbDirection->currentIndex() == 1 ? cdVertical : cdHorizontal, true, raster::rfBicubic,
                    ckMakeFirstFull->isChecked()))
    return true;
  ShowMessage(fCrowded ? CrowdedText()
                       : foundation::FormatTranslated("A collage of %d x %d pixels cannot be made.", size, size));
  return false;
}

void TfrmCollageMain::btSaveClick() {
  if (!FProcessed) return ShowMessage(foundation::TranslateText("Nothing to save"));
  const int32_t size = seSize->value();
  if (FIntegrated) {
    auto collage = std::make_unique<raster::TPxBitmap>();
    // The collage is built in a local pointer first, so after a failure the caller's pointer is
    // untouched and the dialog stays open.
    if (!CollageAtSize(size, *collage)) return;  // the window stays as it was
    if (FTargetBmpPointer) *FTargetBmpPointer = std::move(collage);
    accept();
    return;
  }
  const std::string proposed =
      foundation::TranslateText("Collage") +
      foundation::SafeFormat("_%s.jpg", QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss").toStdString());
  const std::string fileName = ChooseSaveFile(proposed);
  // An empty name means that the dialog was cancelled.
  if (fileName.empty()) return;
  btRefresh->setEnabled(false);
  btSave->setEnabled(false);
  raster::TPxBitmap collage;
  if (CollageAtSize(size, collage)) {
    try {
      SaveCollageJpeg(collage, fileName);
    } catch (const std::exception& e) {
      ShowMessage(e.what());
    }
  }
  btRefresh->setEnabled(true);
  btSave->setEnabled(true);
}

std::string TfrmCollageMain::ChooseSaveFile(const std::string& proposed) {
  // A handler set here replaces the dialog altogether, and its answer is used as it is.
  if (AskSaveFileName) return AskSaveFileName(proposed);
  // A bare file name is placed in the user's start folder; an absolute path is kept.
  const QString start = QFileInfo(Q(proposed)).isAbsolute() ? Q(proposed)
                                                             : QDir(foundation::UserStartFolder()).filePath(Q(proposed));
  QFileDialog dialog(this, T("Save collage"), start, "JPEG (*.jpg)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("jpg");
  if (!RunDialog(dialog, windowTitle(), dialog.windowTitle()) || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// ---- editing the list ----------------------------------------------------------------------

void TfrmCollageMain::RemoveSelected() {
  const int row = pxThumbs->currentRow();
  if (row < 0 || row >= ImageCount()) return;
  // takeItem hands the item over to the caller, so it has to be deleted here. The same row then
  // goes from fContainer to keep the two lists in step.
  delete pxThumbs->takeItem(row);
  fContainer.erase(fContainer.begin() + row);
  // With the last picture gone Preview returns before it draws anything, so the old collage has to
  // be removed from the view here.
  if (fContainer.empty()) {
    fPreviewBmp.FreeImage(true);
    pxPreview->Clear();
  }
  UpdateImageList();
  ScheduleRefresh(true);
}

void TfrmCollageMain::ClearImages() {
  pxThumbs->clear();
  fContainer.clear();
  fPreviewBmp.FreeImage(true);
  pxPreview->Clear();
  // Shows the request to add images and empties the template list. No rendering is scheduled, as
  // there is nothing left to render.
  UpdateImageList();
}

void TfrmCollageMain::Shuffle() {
  if (ImageCount() < 2) return;
  // Not random: the last picture moves to the front, so A B C D becomes D A B C, and four presses
  // restore the order.
  MoveImage(ImageCount() - 1, 0);
}

void TfrmCollageMain::MoveImage(int from, int insertAt) {
  // MovedRow turns the place of insertion into the row the picture will have at the end, which is
  // what taking it out and inserting it again needs.
  const int to = MovedRow(from, insertAt);
  if (from < 0 || from >= ImageCount() || to < 0 || to >= ImageCount()) return;
  if (from != to) {
    QListWidgetItem* item = pxThumbs->takeItem(from);
    pxThumbs->insertItem(to, item);
    // Moved out before the erase, which would otherwise destroy the bitmap. Taking out and
    // inserting shifts the pictures between, just as the list widget does with its items.
    auto bitmap = std::move(fContainer[size_t(from)]);
    fContainer.erase(fContainer.begin() + from);
    fContainer.insert(fContainer.begin() + to, std::move(bitmap));
  }
  pxThumbs->setCurrentRow(to);
  ScheduleRefresh(true);
}

void TfrmCollageMain::MoveSelected(int delta) {
  const int row = pxThumbs->currentRow(), to = row + delta;
  if (row < 0 || to < 0 || to >= ImageCount()) return;
  QListWidgetItem* item = pxThumbs->takeItem(row);
  pxThumbs->insertItem(to, item);
  // A swap matches the item's move only between neighbours, so delta has to be 1 or -1, as the
  // menu passes it. A longer step would shift the items between but not their bitmaps; MoveImage
  // handles that.
  std::swap(fContainer[size_t(row)], fContainer[size_t(to)]);
  pxThumbs->setCurrentRow(to);  // the preview keeps the old order until the next refresh
}

int TfrmCollageMain::CropCodeOf(int row) const {
  const QListWidgetItem* item = pxThumbs->item(row);
  return item ? item->data(kCropRole).toInt() : 0;
}

void TfrmCollageMain::SetCropCode(int row, int code) {
  QListWidgetItem* item = pxThumbs->item(row);
  // An unknown row or code changes nothing, and choosing the code already set causes no new
  // rendering.
  if (!item || code < 0 || code >= kCropCodeCount || CropCodeOf(row) == code) return;
  item->setData(kCropRole, code);
  ScheduleRefresh(true);
}

QMenu* TfrmCollageMain::BuildPopupMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("PopupMenu1");
  // The menu is shown with popup, which returns at once, so it has to delete itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const int row = pxThumbs->currentRow();
  // Without a current picture the menu stays empty, since all its entries act on one.
  if (row < 0 || row >= ImageCount()) return menu;
  QAction* up = menu->addAction(T("Move Up"), this, [this] { MoveSelected(-1); });
  up->setEnabled(row > 0);
  QAction* down = menu->addAction(T("Move Down"), this, [this] { MoveSelected(1); });
  down->setEnabled(row < ImageCount() - 1);
  QMenu* crop = menu->addMenu(T("Crop"));
  crop->menuAction()->setCheckable(true);
  crop->menuAction()->setChecked(CropCodeOf(row) != 0);
  auto* group = new QActionGroup(crop);
  // Codes not offered are added as well and then hidden, so the loop treats every code alike, and
  // the group lets one entry at a time be checked.
  for (int code = 0; code < kCropCodeCount; ++code) {
    const QString caption = code == 0 ? T("None") : QString(CropCode(code).Caption);  // ratios read alike
    QAction* item = crop->addAction(caption, this, [this, row, code] { SetCropCode(row, code); });
    item->setCheckable(true);
    item->setChecked(code == CropCodeOf(row));
    item->setVisible(CropCode(code).Shown);
    group->addAction(item);
  }
  menu->addAction(T("Remove"), this, [this] { RemoveSelected(); });
  return menu;
}

}  // namespace collage
