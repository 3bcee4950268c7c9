// The watermark editor's window: the image and text pages, the common placement controls,
// the markup buttons over the memo, the tag menu with its pickers and the markup help.
#include "dialogs/Watermark.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <map>

#include "dialogs/DialogSupport.h"
#include "dialogs/RasterView.h"
#include "dialogs/TagPickers.h"
#include "engine/AutoComplete.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOParams.h"

namespace dialogs {

using foundation::TColor;
using namespace foundation;

namespace {

using foundation::TT;

// Edits one watermark: Execute has Prepare copy the caller's TWatermarkInfo into the controls,
// runs the dialog, and on OK has GetWmInfo copy them back. Changes made in the controls end in
// WatermarkChanged, which notes them and refreshes the preview through the Links callbacks;
// fFilling and FInitialized keep it quiet while Prepare fills. The markup buttons take a Memo
// snapshot, have a new text computed from it and put it back with ApplyMemo. OK passes through
// done and CheckClose, which can refuse it. Links members may be unset, so they are tested before
// use.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// The memo's text is handled as UTF-16 because QTextCursor counts positions in UTF-16 units, so
// offsets into the string and into the document agree.
QString Q16(const std::u16string& text) { return QString::fromStdU16String(text); }
QString T(const char* text) { return Q(foundation::TranslateText(text)); }


// The time the mouse must stay over the memo before the markup help opens by itself; PopupTimer
// uses it.
constexpr int kPreviewDelayMs = 800;
constexpr int kHelpHideMs = 5000;
constexpr int kSpacingMax = 9999;
constexpr int kColorRole = kColorBoxColorRole;
// Set on the last item of the background list, so that BackgroundChosen can tell a request for the
// colour dialog from a colour.
constexpr int kMoreRole = Qt::UserRole + 1;

// The position buttons in their grid order, with their captions.
struct TPositionCell {
  E_WmPosition Position;
  // Serves twice: translated it is the button's hint, and in English with its spaces removed it
  // ends the object name, so "Top Left" gives sbTopLeft.
  const char* Caption;
  int Row, Column;
};
constexpr TPositionCell kPositions[] = {
    {WP_TopLeft, TT("Top Left"), 0, 0},
    {WP_TopCenter, TT("Top Center"), 0, 1},
    {WP_TopRight, TT("Top Right"), 0, 2},
    {WP_CenterLeft, TT("Center Left"), 1, 0},
    {WP_Center, TT("Center"), 1, 1},
    {WP_CenterRight, TT("Center Right"), 1, 2},
    {WP_BottomLeft, TT("Bottom Left"), 2, 0},
    {WP_BottomCenter, TT("Bottom Center"), 2, 1},
    {WP_BottomRight, TT("Bottom Right"), 2, 2},
};

// Whether the position's column or row is the centre one (its spacing then has no meaning).
bool CentreColumn(E_WmPosition p) { return p == WP_TopCenter || p == WP_Center || p == WP_BottomCenter; }
bool CentreRow(E_WmPosition p) { return p == WP_CenterLeft || p == WP_Center || p == WP_CenterRight; }

// A position button's image: a block of one fifth of its size at its place.
QIcon PositionIcon(int row, int column) {
  constexpr int kSide = 20, kBlock = kSide / 5, kMargin = 2;
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.drawRect(0, 0, kSide - 1, kSide - 1);
  // The way the block can travel: 20 - 4 - 4 = 12, so columns 0, 1 and 2 start at x = 2, 8 and 14,
  // and the last block ends 2 short of the edge.
  const int span = kSide - 2 * kMargin - kBlock;
  painter.fillRect(kMargin + column * span / 2, kMargin + row * span / 2, kBlock, kBlock, Qt::black);
  return QIcon(pixmap);
}

// Paints the area white, then the grey squares over it where column plus row is odd, counted from
// the area's own corner, so the top left square is white wherever the area lies. Squares that
// overrun the right or bottom edge are clipped.
void DrawChessboard(QPainter& painter, const QRect& area) {
  constexpr int kSquare = 8;
  painter.fillRect(area, Qt::white);
  for (int y = area.top(); y <= area.bottom(); y += kSquare)
    for (int x = area.left(); x <= area.right(); x += kSquare)
      if (((x - area.left()) / kSquare + (y - area.top()) / kSquare) % 2)
        painter.fillRect(QRect(x, y, kSquare, kSquare).intersected(area), QColor(0xC8, 0xC8, 0xC8));
}

// Either branch covers the whole pixmap, whose pixels start undefined. The chessboard at 16 by 16
// comes out as two by two squares of 8.
QIcon BackgroundIcon(TPreviewBackground background) {
  QPixmap pixmap(16, 16);
  QPainter painter(&pixmap);
  if (background == TPreviewBackground::Chessboard) DrawChessboard(painter, pixmap.rect());
  else painter.fillRect(pixmap.rect(), background == TPreviewBackground::Black ? Qt::black : Qt::white);
  painter.setPen(Qt::darkGray);
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

// A letter over a bar of the colour across the image's foot (its lowest sixth).
QIcon TextColorIcon(TColor color, const QFont& font) {
  constexpr int kSide = 24;
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont bold = font;
  bold.setBold(true);
  bold.setPixelSize(15);
  painter.setFont(bold);
  painter.setPen(Qt::black);
  // 24 / 6 gives a bar of 4 rows; the letter is centred in the 20 above it.
  const int bar = int(std::lround(kSide / 6.0));
  painter.drawText(QRect(0, 0, kSide, kSide - bar), Qt::AlignCenter, "A");
  painter.fillRect(0, kSide - bar, kSide, bar, ToQColor(color));
  return QIcon(pixmap);
}

// The markup help's text: the heading, then each example's source and its rendering.
QString MarkupHelpText() {
  // Source is the markup a user types in the memo and Rendered the rich text that makes a Qt label
  // show its effect; size 14, for instance, becomes 14pt.
  struct TExample {
    const char* Source;
    const char* Rendered;
  };
  static constexpr TExample kExamples[] = {
      {"<font face=\"Times New Roman\" size=\"14\">abcdef</font>",
       "<span style=\"font-family:'Times New Roman'; font-size:14pt\">abcdef</span>"},
      {"<b>abcdef</b>", "<b>abcdef</b>"},
      {"<i>abcdef</i>", "<i>abcdef</i>"},
      {"<u>abcdef</u>", "<u>abcdef</u>"},
      {"<font color=\"#FF0000\">abcdef</font>", "<span style=\"color:#FF0000\">abcdef</span>"},
  };
  QString text = "<b><u>" + T("Text can be formatted like this:") + "</u></b><br><br>";
  for (const TExample& example : kExamples)
    text += QString(example.Source).toHtmlEscaped() + "<br>" + T("Result:") + " " + example.Rendered + "<br><br>";
  // Drops the two line breaks after the last example, 4 characters each.
  text.chop(8);
  return text;
}

}  // namespace

// ---- the spacing edits --------------------------------------------------------------------------

// A spin edit of 0 to 9999 whose text may hold anything typed (at most four characters); the
// editor refuses a text that is not a number when OK is pressed.
class TSpacingEdit : public QSpinBox {
 public:
  explicit TSpacingEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(0, kSpacingMax);
    lineEdit()->setMaxLength(4);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  }
  QLineEdit* Edit() const { return lineEdit(); }

 protected:
  // Accepts letters too, so that a wrong text stays visible for CheckClose to report; the stock
  // check would refuse the keystroke without a word.
  QValidator::State validate(QString& input, int&) const override {
    return input.size() <= 4 ? QValidator::Acceptable : QValidator::Invalid;
  }
  // A text that is not a number leaves the value as it was, so 12a after 12 still gives 12, while
  // -5 is brought up to 0.
  int valueFromText(const QString& text) const override {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? std::clamp(v, 0, kSpacingMax) : value();
  }
};

// ---- the image preview --------------------------------------------------------------------------

TWatermarkImageView::TWatermarkImageView(QWidget* parent) : QWidget(parent) { setMinimumSize(160, 120); }

void TWatermarkImageView::SetImage(const QImage& image) {
  fImage = image;
  update();
}

void TWatermarkImageView::SetBackground(TPreviewBackground background) {
  fBackground = background;
  update();
}

// The background is painted first so that it shows through the image's transparent parts.
void TWatermarkImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (fBackground == TPreviewBackground::Chessboard) DrawChessboard(painter, rect());
  else painter.fillRect(rect(), fBackground == TPreviewBackground::Black ? Qt::black : Qt::white);
  if (fImage.isNull()) return;
  QSize size = fImage.size();
  // Shrinks an image that is too large and leaves a smaller one at its own size: in a 160 by 120
  // view, 640 by 480 becomes 160 by 120, while 100 by 50 is centred at 30, 35.
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, fImage);
}

// A null image stands for each kind of failure: limits exceeded, loading aborted, no pixels, or an
// exception. Nothing is thrown, which lets the caller restore its wait cursor without a guard.
QImage LoadWatermarkPreviewImage(const std::string& fileName) {
  try {
    // Looks at the header before decoding, so that a file past the limits is turned away before
    // its pixels are loaded.
    if (!imageio::FileHeaderWithinDecodeLimits(fileName)) return {};
    imageio::TImageIO io;
    io.Params().SetImageIndex(0);
    io.LoadFromFile(fileName);
    if (io.Aborting() || !io.PxBitmap() || io.PxBitmap()->Width() < 1) return {};
    // The image's own transparency, as the run blends it.
    return RasterToImageWithAlpha(*io.PxBitmap());
  } catch (...) {
    return {};
  }
}

// ---- the window ---------------------------------------------------------------------------------

TfrmWatermark::TfrmWatermark(QWidget* parent) : QDialog(parent) {
  foundation::DebugTrace("TfrmWatermark.FormCreate Begin");
  setObjectName("frmWatermark");
  setWindowTitle(T("Watermark"));
  pcMode = new QTabWidget(this);
  pcMode->setObjectName("pcMode");
  auto* tsImage = new QWidget;
  tsImage->setObjectName("tsImage");
  auto* tsText = new QWidget;
  tsText->setObjectName("tsText");
  BuildImagePage(tsImage);
  BuildTextPage(tsText);
  pcMode->addTab(tsImage, T("Image"));
  pcMode->addTab(tsText, T("Text"));
  // Connected after the tabs are added, since the first addTab already changes the current page
  // and would run PageChanged while the window is being built.
  connect(pcMode, &QTabWidget::currentChanged, this, [this] { PageChanged(); });

  btPreview = new QToolButton(this);
  btPreview->setObjectName("btPreview");
  btPreview->setText(T("Preview"));
  btPreview->setCheckable(true);
  btPreview->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(btPreview, &QToolButton::clicked, this, [this] {
    const bool shown = Links.PreviewShowing && Links.PreviewShowing();
    bool ok = Links.TogglePreview && Links.TogglePreview();
    if (!ok) ActiveMonitorMessageBox(T("Error: frmPreview not assigned"), kProductName, MB_OK | MB_ICONERROR);
    // The click has already flipped the checkable button, so its state is set again from what the
    // preview really does: up when the toggle failed, else as PreviewShowing says, or down when
    // that callback is not set.
    SetPreviewDown(ok ? (Links.PreviewShowing ? Links.PreviewShowing() : !shown) : false);
  });
  btOK = new QPushButton(T("OK"), this);
  btOK->setObjectName("btOK");
  btOK->setDefault(true);
  btCancel = new QPushButton(T("Cancel"), this);
  btCancel->setObjectName("btCancel");
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btPreview);
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcMode);
  layout->addWidget(BuildCommonControls());
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed-size dialog

  // The markup help: an HTML pop-up near the mouse.
  fHelp = new QLabel(this, Qt::ToolTip);
  fHelp->setObjectName("lbMarkupHelp");
  fHelp->setTextFormat(Qt::RichText);
  fHelp->setMargin(6);
  fHelp->setFrameStyle(QFrame::Box);
  fHelp->setAutoFillBackground(true);
  // Started when the mouse enters the memo and stopped when it leaves, so passing over it quickly
  // opens no help.
  PopupTimer = new QTimer(this);
  PopupTimer->setSingleShot(true);
  PopupTimer->setInterval(kPreviewDelayMs);
  connect(PopupTimer, &QTimer::timeout, this, [this] { ShowMarkupHelp(QCursor::pos()); });
  fHelpHideTimer = new QTimer(this);
  fHelpHideTimer->setSingleShot(true);
  fHelpHideTimer->setInterval(kHelpHideMs);
  connect(fHelpHideTimer, &QTimer::timeout, this, [this] { HideMarkupHelp(); });
  foundation::DebugTrace("TfrmWatermark.FormCreate End");
}

TfrmWatermark::~TfrmWatermark() {
  foundation::DebugTrace("TfrmWatermark.FormDestroy Begin");
  // The base class hides a window still shown; a box that loses the focus then reports what was
  // typed in it. Nothing of that may call into this part, gone by then.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  foundation::DebugTrace("TfrmWatermark.FormDestroy End");
}

void TfrmWatermark::BuildImagePage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  edFilename = new QLineEdit(page);
  edFilename->setObjectName("edFilename");
  edFilename->setMinimumWidth(320);
  engine::SHAutoComplete(edFilename, engine::SHACF_FILESYSTEM | engine::SHACF_FILESYS_ONLY);
  btSelect = new QPushButton(T("Select..."), page);
  btSelect->setObjectName("btSelect");
  auto* fileLabel = new QLabel(T("File:"), page);
  fileLabel->setBuddy(edFilename);
  grid->addWidget(fileLabel, 0, 0);
  grid->addWidget(edFilename, 0, 1, 1, 3);
  grid->addWidget(btSelect, 0, 4);
  cbResize = new QComboBox(page);
  cbResize->setObjectName("cbResize");
  // The order is that of the E_WmResize values: Prepare and GetWmInfo use the item index as the
  // ScaleMode.
  cbResize->addItems({T("None"), T("Stretch"), T("Proportional")});
  seScale = new QSpinBox(page);
  seScale->setObjectName("seScale");
  seScale->setRange(1, 100);
  seScale->setSuffix("%");
  auto* resizeLabel = new QLabel(T("Resize:"), page);
  resizeLabel->setBuddy(cbResize);
  auto* scaleLabel = new QLabel(T("Scale:"), page);
  scaleLabel->setBuddy(seScale);
  grid->addWidget(resizeLabel, 1, 0);
  grid->addWidget(cbResize, 1, 1);
  grid->addWidget(scaleLabel, 1, 2, Qt::AlignRight);
  grid->addWidget(seScale, 1, 3);
  imPreview = new TWatermarkImageView(page);
  imPreview->setObjectName("imPreview");
  grid->addWidget(imPreview, 2, 0, 1, 4);
  auto* backgrounds = new QVBoxLayout;
  const std::pair<TPreviewBackground, const char*> kBackgrounds[] = {
      {TPreviewBackground::Chessboard, "btChessboard"},
      {TPreviewBackground::Black, "btBlack"},
      {TPreviewBackground::White, "btWhite"}};
  auto* group = new QButtonGroup(page);
  for (const auto& [kind, name] : kBackgrounds) {
    const TPreviewBackground background = kind;  // a plain variable: lambdas capture it on every compiler
    auto* button = new QToolButton(page);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setChecked(background == TPreviewBackground::Chessboard);
    button->setIcon(BackgroundIcon(background));
    group->addButton(button);
    backgrounds->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, background] { SetPreviewBackground(background); });
  }
  backgrounds->addStretch(1);
  grid->addLayout(backgrounds, 2, 4);

  // Runs for typed and for chosen names alike, so a path is tried at each keystroke. When the file
  // cannot be decoded, LoadWatermarkImage clears the edit, which enters this handler again with an
  // empty name before the outer call goes on.
  connect(edFilename, &QLineEdit::textChanged, this, [this] {
    LoadWatermarkImage();
    WatermarkChanged();
  });
  connect(btSelect, &QPushButton::clicked, this, [this] { SelectImageFile(); });
  connect(cbResize, &QComboBox::currentIndexChanged, this, [this](int index) {
    seScale->setEnabled(index != WR_None);
    WatermarkChanged();
  });
  connect(seScale, &QSpinBox::valueChanged, this, [this] { WatermarkChanged(); });
}

void TfrmWatermark::BuildTextPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* bar = new QHBoxLayout;
  QFont boxFont = font();
  boxFont.setPointSizeF(boxFont.pointSizeF() + 1);
  cbFont = new QFontComboBox(page);
  cbFont->setObjectName("cbFont");
  cbFont->setFontFilters(QFontComboBox::ScalableFonts);
  cbFont->setFont(boxFont);
  cbFont->setMaximumWidth(220);
  cbFont->setCurrentFont(QFont("DejaVu Sans Condensed"));
  cbFontSize = new QComboBox(page);
  cbFontSize->setObjectName("cbFontSize");
  cbFontSize->setEditable(true);
  cbFontSize->setInsertPolicy(QComboBox::NoInsert);
  cbFontSize->setFont(boxFont);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
    cbFontSize->addItem(QString::number(size));
  // Digits only, and nothing at all while the user retypes; sizes missing from the list, such as
  // 13, may be typed.
  cbFontSize->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), cbFontSize));
  cbFontSize->setMinimumContentsLength(3);
  bar->addWidget(cbFont);
  bar->addWidget(cbFontSize);
  bar->addSpacing(foundation::ScaleForDpi(5));
  const std::pair<const char*, const char*> kStyles[] = {{"btBold", TT("Bold")}, {"btItalic", TT("Italic")}, {"btUnderline", TT("Underline")}};
  // The order bold, italic, underline is shared with the tag arrays in StyleClicked and
  // UpdateFormatButtons, which index by the same number.
  for (size_t i = 0; i < 3; ++i) {
    auto* button = new QToolButton(page);
    button->setObjectName(kStyles[i].first);
    button->setToolTip(T(kStyles[i].second));
    button->setText(QString(kStyles[i].second).left(1));
    button->setCheckable(true);
    QFont look = button->font();
    look.setBold(i == 0);
    look.setItalic(i == 1);
    look.setUnderline(i == 2);
    button->setFont(look);
    button->setFixedSize(28, 28);
    fStyleButtons[i] = button;
    bar->addWidget(button);
    // clicked, unlike toggled, stays silent on setChecked, so UpdateFormatButtons can set the
    // buttons without changing the text.
    connect(button, &QToolButton::clicked, this, [this, i] { StyleClicked(int(i)); });
  }
  btTextColor = new QToolButton(page);
  btTextColor->setObjectName("btTextColor");
  btTextColor->setToolTip(T("Text Color"));
  btTextColor->setIconSize(QSize(24, 24));
  btTextColor->setFixedSize(28, 28);
  bar->addWidget(btTextColor);
  connect(btTextColor, &QToolButton::clicked, this, [this] { TextColorClicked(); });
  btInsertTag = new QToolButton(page);
  btInsertTag->setObjectName("btInsertTag");
  btInsertTag->setText(T("Insert Tag"));
  btInsertTag->setPopupMode(QToolButton::InstantPopup);
  btInsertTag->setMenu(new QMenu(btInsertTag));
  FillTagMenu();
  // Room for the menu arrow beside the caption.
  btInsertTag->setMinimumWidth(btInsertTag->sizeHint().width() + btInsertTag->fontMetrics().height());
  bar->addWidget(btInsertTag);
  bar->addStretch(1);
  layout->addLayout(bar);

  memText = new QPlainTextEdit(page);
  memText->setObjectName("memText");
  memText->setMinimumSize(440, 110);
  memText->setMaximumHeight(150);
  // Both are watched because keys go to the edit itself while the mouse events go to its viewport.
  memText->installEventFilter(this);
  memText->viewport()->installEventFilter(this);
  layout->addWidget(memText);
  connect(memText, &QPlainTextEdit::textChanged, this, [this] { WatermarkChanged(); });
  connect(memText, &QPlainTextEdit::cursorPositionChanged, this, [this] { UpdateFormatButtons(); });

  auto* options = new QGridLayout;
  btShadow = new QToolButton(page);
  btShadow->setObjectName("btShadow");
  btShadow->setText(T("Text shadow"));
  btShadow->setCheckable(true);
  btGlow = new QToolButton(page);
  btGlow->setObjectName("btGlow");
  btGlow->setText(T("Text outline"));
  btGlow->setCheckable(true);
  // Bound to clicked so that Prepare can check the buttons without ShadowOrGlowToggled opening the
  // colour dialog.
  connect(btShadow, &QToolButton::clicked, this, [this](bool on) { ShadowOrGlowToggled(false, on); });
  connect(btGlow, &QToolButton::clicked, this, [this](bool on) { ShadowOrGlowToggled(true, on); });
  clBackground = new QComboBox(page);
  clBackground->setObjectName("clBackground");
  // The first and last items have no text yet; Prepare names them in the language in use. This one
  // carries clNone, the transparent background.
  clBackground->addItem(QString(), clNone);
  for (const auto& [name, color] : StandardColors()) clBackground->addItem(ColorSwatch(color), T(name), color);
  clBackground->addItem(QString(), QVariant());
  clBackground->setItemData(clBackground->count() - 1, true, kMoreRole);
  // activated reports the user's choice and not a setCurrentIndex from code, so SelectBackground
  // does not come back here.
  connect(clBackground, &QComboBox::activated, this, [this](int index) { BackgroundChosen(index); });
  auto* backgroundLabel = new QLabel(T("Background:"), page);
  backgroundLabel->setBuddy(clBackground);
  ckReduceFont = new QCheckBox(T("Reduce font size to fit"), page);
  ckReduceFont->setObjectName("ckReduceFont");
  ckWordWrap = new QCheckBox(T("Word wrap"), page);
  ckWordWrap->setObjectName("ckWordWrap");
  connect(ckReduceFont, &QCheckBox::toggled, this, [this] { WatermarkChanged(); });
  connect(ckWordWrap, &QCheckBox::toggled, this, [this] { WatermarkChanged(); });
  options->addWidget(btShadow, 0, 0);
  options->addWidget(btGlow, 0, 1);
  options->addWidget(backgroundLabel, 0, 2, Qt::AlignRight);
  options->addWidget(clBackground, 0, 3);
  options->addWidget(ckReduceFont, 1, 0, 1, 2);
  options->addWidget(ckWordWrap, 1, 2, 1, 2);
  layout->addLayout(options);

  connect(cbFont, &QFontComboBox::activated, this, [this] { FontChosen(); });
  // Enter in the font boxes takes what was typed there; it never closes the editor. The boxes,
  // not their lines, take the keys.
  cbFont->installEventFilter(this);
  cbFontSize->installEventFilter(this);
  // Fires at each keystroke and also when code sets the text, which is why FontSizeChanged tests
  // fFilling.
  connect(cbFontSize, &QComboBox::currentTextChanged, this, [this] { FontSizeChanged(); });
  // Comes after the text change of the same choice, so the memo ends up with the focus that
  // FontSizeChanged gave to the box.
  connect(cbFontSize, &QComboBox::activated, this, [this] { memText->setFocus(); });
}

QWidget* TfrmWatermark::BuildCommonControls() {
  auto* panel = new QWidget(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);

  auto* position = new QGroupBox(T("Position"), panel);
  auto* positionGrid = new QGridLayout(position);
  fPositions = new QButtonGroup(this);
  for (const TPositionCell& cell : kPositions) {
    auto* button = new QToolButton(position);
    button->setObjectName(QString("sb") + QString(cell.Caption).remove(' '));
    button->setCheckable(true);
    button->setAutoRaise(false);
    // The caption becomes the hint; the image shows the place.
    button->setToolTip(T(cell.Caption));
    button->setIcon(PositionIcon(cell.Row, cell.Column));
    button->setIconSize(QSize(20, 20));
    // The position is the button's id: Prepare finds the button by it and GetWmInfo turns the
    // checked id back into a position.
    fPositions->addButton(button, cell.Position);
    positionGrid->addWidget(button, cell.Row, cell.Column);
  }
  // Answers a click from the user; Prepare checks a button by code and so does not run
  // PositionChosen, which would set spacings to 0.
  connect(fPositions, &QButtonGroup::idClicked, this, [this](int id) { PositionChosen(E_WmPosition(id)); });
  row->addWidget(position);

  auto* spacing = new QGroupBox(T("Spacing"), panel);
  auto* spacingGrid = new QGridLayout(spacing);
  seSpaceX = new TSpacingEdit(spacing);
  seSpaceX->setObjectName("seSpaceX");
  seSpaceX->setToolTip(T("Specify horizontal spacing from border"));
  seSpaceY = new TSpacingEdit(spacing);
  seSpaceY->setObjectName("seSpaceY");
  seSpaceY->setToolTip(T("Specify vertical spacing from border"));
  auto* xLabel = new QLabel(T("Horizontal:"), spacing);
  xLabel->setBuddy(seSpaceX);
  auto* yLabel = new QLabel(T("Vertical:"), spacing);
  yLabel->setBuddy(seSpaceY);
  spacingGrid->addWidget(xLabel, 0, 0);
  spacingGrid->addWidget(seSpaceX, 0, 1);
  spacingGrid->addWidget(yLabel, 1, 0);
  spacingGrid->addWidget(seSpaceY, 1, 1);
  // Listens to the text, not the value, so that a text which is no number counts as a change as
  // well.
  for (TSpacingEdit* edit : {seSpaceX, seSpaceY})
    connect(edit->Edit(), &QLineEdit::textChanged, this, [this] { WatermarkChanged(); });
  row->addWidget(spacing);

  auto* right = new QVBoxLayout;
  auto* opacity = new QGroupBox(T("Opacity"), panel);
  auto* opacityRow = new QHBoxLayout(opacity);
  tbOpacity = new QSlider(Qt::Horizontal, opacity);
  tbOpacity->setObjectName("tbOpacity");
  tbOpacity->setRange(0, 100);
  tbOpacity->setPageStep(10);
  tbOpacity->setTickPosition(QSlider::TicksBelow);
  tbOpacity->setTickInterval(10);
  seOpacity = new QSpinBox(opacity);
  seOpacity->setObjectName("seOpacity");
  seOpacity->setRange(0, 100);
  seOpacity->setSuffix("%");
  opacityRow->addWidget(tbOpacity);
  opacityRow->addWidget(seOpacity);
  // Slider and box set each other; setting an equal value emits nothing, which ends the exchange.
  // Only the slider calls WatermarkChanged, so moving either of them reports once.
  connect(tbOpacity, &QSlider::valueChanged, this, [this](int value) {
    seOpacity->setValue(value);
    WatermarkChanged();
  });
  connect(seOpacity, &QSpinBox::valueChanged, this, [this](int value) { tbOpacity->setValue(value); });
  right->addWidget(opacity);
  auto* rotation = new QGroupBox(T("Rotation"), panel);
  auto* rotationRow = new QHBoxLayout(rotation);
  seAngle = new QDoubleSpinBox(rotation);
  seAngle->setObjectName("seAngle");
  seAngle->setRange(0, 359.9);
  seAngle->setDecimals(1);
  seAngle->setSuffix(QString::fromUtf8("\u00B0"));
  rotationRow->addWidget(seAngle);
  rotationRow->addStretch(1);
  connect(seAngle, &QDoubleSpinBox::valueChanged, this, [this] { WatermarkChanged(); });
  right->addWidget(rotation);
  row->addLayout(right, 1);
  return panel;
}

// ---- filling and reading ------------------------------------------------------------------------

QAbstractButton* TfrmWatermark::PositionButton(E_WmPosition position) const { return fPositions->button(position); }
QLineEdit* TfrmWatermark::SpacingEdit(bool vertical) const { return (vertical ? seSpaceY : seSpaceX)->Edit(); }
QSpinBox* TfrmWatermark::SpacingBox(bool vertical) const { return vertical ? seSpaceY : seSpaceX; }

void TfrmWatermark::Prepare(const TWatermarkInfo& info) {
  // The setters below raise the same signals as a user's edits; this flag makes WatermarkChanged
  // and FontSizeChanged ignore them until the last control is filled.
  fFilling = true;
  FInitialized = false;
  foundation::RelocaliseForm(this);
  clBackground->setItemText(0, T("Transparent"));
  clBackground->setItemText(clBackground->count() - 1, T("More Colors..."));
  cbFontSize->setToolTip(T("Font Size"));
  pcMode->setTabText(0, T("Image"));
  pcMode->setTabText(1, T("Text"));
  pcMode->setCurrentIndex(info.Mode == WM_Image ? 0 : 1);
  edFilename->setText(Q(info.ImageFile));
  // setText signals only a text that differs, so the call here is what loads the image when the
  // name is the same as before.
  LoadWatermarkImage();
  cbResize->setCurrentIndex(std::clamp<int>(info.ScaleMode, WR_None, WR_Proportional));
  // Set here as well, because the index signal stays away when the index does not change.
  seScale->setEnabled(cbResize->currentIndex() != WR_None);
  seScale->setValue(info.ResizeScale);
  memText->setPlainText(Q16(WatermarkTextToMemo(info.Text)));
  // FMyFont, not the font boxes, is what GetWmInfo returns: a box may also have been used to
  // change one tag of the text.
  FMyFont = info.Font;
  cbFont->setCurrentFont(QFont(Q(FMyFont.Name)));
  cbFontSize->setCurrentText(QString::number(FMyFont.Size));
  SelectBackground(info.Background);
  ckReduceFont->setChecked(info.ReduceFont);
  ckWordWrap->setChecked(info.WordWrap);
  const int percent = ByteToPercent(info.Alpha);
  tbOpacity->setValue(percent);
  seOpacity->setValue(percent);
  seSpaceX->setValue(std::clamp(info.OffsetX, 0, kSpacingMax));
  seSpaceY->setValue(std::clamp(info.OffsetY, 0, kSpacingMax));
  // The lines are written as well, in case one still holds text that is not a number.
  seSpaceX->Edit()->setText(QString::number(seSpaceX->value()));
  seSpaceY->Edit()->setText(QString::number(seSpaceY->value()));
  // A position with no button leaves the buttons as they are.
  if (QAbstractButton* button = fPositions->button(info.Position)) {
    button->setChecked(true);
    // false keeps the stored spacing, even for a centred position where its edit is disabled.
    ApplyPositionRules(info.Position, false);
  }
  btShadow->setChecked(info.Shadow);
  FShadowColor = info.ShadowColor;
  btGlow->setChecked(info.Glow);
  FGlowColor = info.GlowColor;
  seAngle->setValue(double(info.Angle));
  UpdateFormatButtons();
  // Forgets changes of an earlier run, so that Execute refreshes the preview after Cancel only for
  // changes made in this one.
  FSettingsChanged = false;
  fFilling = false;
  FInitialized = true;
}

void TfrmWatermark::GetWmInfo(TWatermarkInfo& info) const {
  info.Mode = pcMode->currentIndex() == 0 ? WM_Image : WM_Text;
  info.ImageFile = edFilename->text().toStdString();
  info.ScaleMode = E_WmResize(std::clamp(cbResize->currentIndex(), 0, int(WR_Proportional)));
  info.ResizeScale = seScale->value();
  info.Text = MemoToWatermarkText(memText->toPlainText().toStdU16String());
  info.Font = FMyFont;
  info.Background = SelectedBackground();
  info.ReduceFont = ckReduceFont->isChecked();
  info.WordWrap = ckWordWrap->isChecked();
  info.Alpha = PercentToByte(tbOpacity->value());
  info.OffsetX = seSpaceX->value();
  info.OffsetY = seSpaceY->value();
  // checkedId is -1 while no button is down; the caller's position then stays.
  if (fPositions->checkedId() >= 0) info.Position = E_WmPosition(fPositions->checkedId());
  info.Shadow = btShadow->isChecked();
  info.ShadowColor = FShadowColor;
  info.Glow = btGlow->isChecked();
  info.GlowColor = FGlowColor;
  info.Angle = float(seAngle->value());
}

// True after an accepted OK, and only then is info written; a null info is refused before anything
// is shown.
bool TfrmWatermark::Execute(TWatermarkInfo* info) {
  if (!info) return false;
  Prepare(*info);
  // A scripted OK passes the same checks as the button.
  const bool ok = ExecAnswered(*this, windowTitle()) && (result() == QDialog::Accepted || CheckClose());
  if (ok) GetWmInfo(*info);
  // A cancelled editor returns the preview to the profile's own watermark.
  if (!ok && FSettingsChanged && Links.PreviewShowing && Links.PreviewShowing() && Links.UpdatePreview)
    Links.UpdatePreview();
  return ok;
}

// The common end of user edits. FSettingsChanged is set even with no preview showing, as the
// preview may be opened later and then has to be reset by Execute on Cancel.
void TfrmWatermark::WatermarkChanged() {
  if (fFilling || !FInitialized) return;
  FSettingsChanged = true;
  if (Links.PreviewShowing && Links.PreviewShowing() && Links.UpdatePreview) Links.UpdatePreview();
}

// setChecked does not emit clicked, so the button can follow the preview without toggling it.
void TfrmWatermark::SetPreviewDown(bool down) { btPreview->setChecked(down); }

// ---- closing ------------------------------------------------------------------------------------

bool TfrmWatermark::CheckClose() {
  // Checks the page in front only; the other page may be incomplete. On the image page an empty
  // file name passes, a name that is no regular file does not.
  if (pcMode->currentIndex() == 0) {
    const QString file = edFilename->text();
    std::error_code ec;
    if (!file.isEmpty() && !std::filesystem::is_regular_file(file.toStdString(), ec)) {
      ActiveMonitorMessageBox(T("The specified image file does not exist."), QString(), MB_OK | MB_ICONWARNING);
      edFilename->setFocus();
      return false;
    }
  } else if (memText->toPlainText().isEmpty()) {
    ActiveMonitorMessageBox(T("Please enter the watermark text."), QString(), MB_OK | MB_ICONWARNING);
    memText->setFocus();
    return false;
  }
  // Tests the characters because value() would hide the mistake: 12a leaves the previous number
  // there. An empty text has no wrong character and passes; a minus sign is refused.
  for (TSpacingEdit* edit : {seSpaceX, seSpaceY}) {
    const QString text = edit->Edit()->text();
    bool digits = true;
    for (QChar c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) continue;
    ActiveMonitorMessageBox(Q(FormatTranslated("Please enter a valid spacing (%f-%f).", double(edit->minimum()),
                                               double(edit->maximum()))),
                            QString(), MB_OK | MB_ICONWARNING);
    edit->setFocus();
    return false;
  }
  return true;
}

void TfrmWatermark::done(int result) {
  // An open completion list is closed first; the dialog stays.
  if (engine::HideAutoSuggestDropdown(true)) return;
  // Cancel skips the checks, so a wrong entry does not hold the dialog open.
  if (result == QDialog::Accepted && !CheckClose()) return;
  // Also stops both timers, so that no help pops up after the dialog is gone.
  HideMarkupHelp();
  QDialog::done(result);
}

void TfrmWatermark::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  foundation::RelocaliseForm(this);
  if (pcMode->currentIndex() == 0) edFilename->setFocus();
  else memText->setFocus();
  // A request made before the dialog is shown; it is dropped once met, so showing the dialog again
  // does not repeat it.
  if (PreviewOn) {
    if (Links.ShowPreviewNoReload) Links.ShowPreviewNoReload();
    PreviewOn = false;
  }
}

void TfrmWatermark::PageChanged() {
  if (pcMode->currentIndex() == 0) edFilename->setFocus();
  else memText->setFocus();
  // The page decides the Mode, so turning it is a change, unless both pages are still empty.
  if (!edFilename->text().isEmpty() || !memText->toPlainText().isEmpty()) WatermarkChanged();
}

// ---- image --------------------------------------------------------------------------------------

void TfrmWatermark::LoadWatermarkImage() {
  // Emptied first, so a name that matches no file does not leave the previous picture standing.
  imPreview->SetImage({});
  const std::string file = edFilename->text().toStdString();
  std::error_code ec;
  // No message here, as a path still being typed may name no file until it is complete.
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QImage image = LoadWatermarkPreviewImage(file);
  QApplication::restoreOverrideCursor();
  if (!image.isNull()) {
    imPreview->SetImage(image);
    return;
  }
  ActiveMonitorMessageBox(Q(FormatTranslated("Watermark image \"%s\" is invalid.", file)), kProductName,
                          MB_OK | MB_ICONWARNING);
  // Raises textChanged, whose handler calls this method again; the empty name ends that call at
  // the early return.
  edFilename->clear();
  edFilename->setFocus();
}

void TfrmWatermark::SelectImageFile() {
  QString folder = Links.LastPath ? Q(Links.LastPath()) : QString();
  const QString title = T("Select...").remove("...");
  QFileDialog dialog(this, title, folder);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (Links.ImageFilters) dialog.setNameFilters(Links.ImageFilters());
  // A scripted OK takes the file the script selected.
  if (!ExecAnswered(dialog, kProductName, title) || dialog.selectedFiles().isEmpty() || dialog.selectedFiles().front().isEmpty()) return;
  const QString file = dialog.selectedFiles().front();
  if (Links.SetLastPath) Links.SetLastPath(QFileInfo(file).absolutePath().toStdString());
  edFilename->setText(file);
}

void TfrmWatermark::SetPreviewBackground(TPreviewBackground background) {
  imPreview->SetBackground(background);
  // Indexed by the enum's value, so the names must stand in the order of TPreviewBackground.
  const char* names[] = {"btChessboard", "btBlack", "btWhite"};
  if (auto* button = findChild<QToolButton*>(names[int(background)])) button->setChecked(true);
}

// ---- position -----------------------------------------------------------------------------------

void TfrmWatermark::ApplyPositionRules(E_WmPosition position, bool setValues) {
  // A centred column ignores the horizontal spacing, a centred row the vertical one: Top Center
  // disables seSpaceX, Center both.
  seSpaceX->setEnabled(!CentreColumn(position));
  seSpaceY->setEnabled(!CentreRow(position));
  // Prepare stops here and keeps the stored numbers; a click goes on and sets the disabled ones to
  // 0.
  if (!setValues) return;
  if (CentreColumn(position)) seSpaceX->setValue(0);
  if (CentreRow(position)) seSpaceY->setValue(0);
  seSpaceX->Edit()->setText(QString::number(seSpaceX->value()));
  seSpaceY->Edit()->setText(QString::number(seSpaceY->value()));
}

void TfrmWatermark::PositionChosen(E_WmPosition position) {
  ApplyPositionRules(position, true);
  WatermarkChanged();
}

// ---- colours ------------------------------------------------------------------------------------

void TfrmWatermark::ShadowOrGlowToggled(bool glow, bool on) {
  // Switching off keeps the colour, which the dialog then offers at the next switching on.
  if (on) {
    TColor color = glow ? FGlowColor : FShadowColor;
    // On Cancel the button, already down from the click, is released and no change is reported.
    if (!ChooseColor(this, color)) {
      (glow ? btGlow : btShadow)->setChecked(false);
      return;
    }
    (glow ? FGlowColor : FShadowColor) = color;
  }
  WatermarkChanged();
}

// The index is remembered so that BackgroundChosen can return to it from the More Colors item.
void TfrmWatermark::SelectBackground(TColor color) { fLastBackgroundIndex = SelectColorInBox(*clBackground, color); }

TColor TfrmWatermark::SelectedBackground() const {
  const QVariant color = clBackground->currentData(kColorRole);
  return color.isValid() ? TColor(color.toInt()) : clNone;
}

void TfrmWatermark::BackgroundChosen(int index) {
  if (!clBackground->itemData(index, kMoreRole).isValid()) {
    fLastBackgroundIndex = index;
    WatermarkChanged();
    return;
  }
  // The last item is current by now, and it has no colour. Going back first lets the next line
  // read the former colour and leaves that one selected if the dialog is cancelled.
  clBackground->setCurrentIndex(fLastBackgroundIndex);
  TColor color = SelectedBackground() == clNone ? TColor(0xFFFFFF) : SelectedBackground();
  if (!ChooseColor(this, color)) return;
  SelectBackground(color);
  WatermarkChanged();
}

// ---- markup -------------------------------------------------------------------------------------

TMemoState TfrmWatermark::Memo() const {
  // toPlainText turns each paragraph break into one line feed, so cursor positions are valid
  // offsets into Text. selectionStart is the lower end whichever way the user selected.
  const QTextCursor cursor = memText->textCursor();
  TMemoState memo;
  memo.Text = memText->toPlainText().toStdU16String();
  memo.SelStart = size_t(cursor.selectionStart());
  memo.SelLength = size_t(cursor.selectionEnd() - cursor.selectionStart());
  return memo;
}

void TfrmWatermark::SetMemo(const TMemoState& memo) {
  // setPlainText discards the undo history, so it is left out when the text already matches, as it
  // does after ApplyMemo.
  if (memText->toPlainText().toStdU16String() != memo.Text) memText->setPlainText(Q16(memo.Text));
  QTextCursor cursor = memText->textCursor();
  const int size = int(memo.Text.size());
  // Positions past the end are cut to it, since the text may have become shorter.
  cursor.setPosition(std::min(int(memo.SelStart), size));
  cursor.setPosition(std::min(int(memo.SelStart + memo.SelLength), size), QTextCursor::KeepAnchor);
  memText->setTextCursor(cursor);
}

// Applies a markup change as one edit (so it can be undone) and keeps the selection.
void TfrmWatermark::ApplyMemo(const TMemoState& memo) {
  QTextCursor cursor = memText->textCursor();
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  // Replaces the selected document and raises textChanged, so callers need no WatermarkChanged for
  // the text itself.
  cursor.insertText(Q16(memo.Text));
  cursor.endEditBlock();
  SetMemo(memo);
  UpdateFormatButtons();
  memText->setFocus();
}

void TfrmWatermark::StyleClicked(int style) {
  static constexpr std::u16string_view kOpen[] = {u"<b>", u"<i>", u"<u>"};
  static constexpr std::u16string_view kClose[] = {u"</b>", u"</i>", u"</u>"};
  const TMemoState memo = Memo();
  // The place where the selection starts decides: inside the tag pair the pair is removed,
  // elsewhere the selection is wrapped.
  if (IsInsideTag(memo.Text, memo.SelStart, kOpen[style], kClose[style]))
    ApplyMemo(RemoveTags(memo, kOpen[style], kClose[style]));
  else
    ApplyMemo(WrapSelection(memo, kOpen[style], kClose[style]));
}

void TfrmWatermark::FontChosen() {
  const TMemoState memo = Memo();
  const std::u16string name = cbFont->currentFont().family().toStdU16String();
  // Inside a font tag that tag alone gets the new face. Elsewhere a selection is wrapped, and
  // FMyFont changes as well, with or without a selection.
  if (IsInsideTag(memo.Text, memo.SelStart, kFontOpen, kFontClose)) {
    ApplyMemo(SetTagAttribute(memo, u"face", name));
  } else {
    if (memo.SelLength > 0) ApplyMemo(WrapSelection(memo, u"<font face=\"" + name + u"\">", kFontClose));
    FMyFont.Name = cbFont->currentFont().family().toStdString();
    WatermarkChanged();
  }
  memText->setFocus();
}

void TfrmWatermark::FontSizeChanged() {
  const QString text = cbFontSize->currentText();
  // Prepare also sets this text, and acting on it would alter the memo; an empty box is a number
  // still being typed.
  if (fFilling || text.isEmpty()) return;
  const TMemoState memo = Memo();
  if (IsInsideTag(memo.Text, memo.SelStart, kFontOpen, kFontClose)) {
    ApplyMemo(SetTagAttribute(memo, u"size", text.toStdU16String()));
  } else {
    if (memo.SelLength > 0) ApplyMemo(WrapSelection(memo, u"<font size=\"" + text.toStdU16String() + u"\">", kFontClose));
    bool ok = false;
    const int size = text.toInt(&ok);
    // The validator lets digits through without a limit, so a number too large for int fails here
    // and the size stays.
    if (ok) FMyFont.Size = size;
    WatermarkChanged();
  }
  // Typing goes on in the size box.
  cbFontSize->setFocus();
}

void TfrmWatermark::TextColorClicked() {
  const TMemoState memo = Memo();
  const bool inside = IsInsideTag(memo.Text, memo.SelStart, kFontOpen, kFontClose);
  // The colour dialog opens on the colour in force at the selection's start: the tag's if it has a
  // readable one, else FMyFont's.
  TColor color = FMyFont.Color;
  if (inside) {
    const std::u16string value = GetTagAttribute(memo.Text, memo.SelStart, u"color");
    const TColor tagColor = HtmlToColor(QString::fromStdU16String(value).toStdString());
    if (tagColor >= 0) color = tagColor;
  }
  if (!ChooseColor(this, color)) return;
  // Needed when only FMyFont.Color changes, as UpdateFormatButtons does not run then.
  SetSwatch(color);
  const std::u16string text = Q(ColorToHtml(color)).toStdU16String();
  // Three cases: within a font tag its colour is set; without a selection FMyFont takes the
  // colour; a selection alone is wrapped, and FMyFont, unlike in FontChosen, stays as it was.
  if (inside) {
    ApplyMemo(SetTagAttribute(memo, u"color", text));
  } else if (memo.SelLength == 0) {
    FMyFont.Color = color;
    WatermarkChanged();
  } else {
    ApplyMemo(WrapSelection(memo, u"<font color=\"" + text + u"\">", kFontClose));
  }
  memText->setFocus();
}

void TfrmWatermark::SetSwatch(TColor color) { btTextColor->setIcon(TextColorIcon(color, font())); }

// Shows the state at the caret or the selection's start, the same place StyleClicked and
// TextColorClicked judge by, so a pressed style button means that a click will remove the tag.
void TfrmWatermark::UpdateFormatButtons() {
  static constexpr std::u16string_view kOpen[] = {u"<b>", u"<i>", u"<u>"};
  static constexpr std::u16string_view kClose[] = {u"</b>", u"</i>", u"</u>"};
  const TMemoState memo = Memo();
  for (size_t i = 0; i < 3; ++i) fStyleButtons[i]->setChecked(IsInsideTag(memo.Text, memo.SelStart, kOpen[i], kClose[i]));
  TColor color = FMyFont.Color;
  if (IsInsideTag(memo.Text, memo.SelStart, kFontOpen, kFontClose)) {
    const TColor tagColor =
        HtmlToColor(QString::fromStdU16String(GetTagAttribute(memo.Text, memo.SelStart, u"color")).toStdString());
    if (tagColor >= 0) color = tagColor;
  }
  SetSwatch(color);
}

// ---- tags ---------------------------------------------------------------------------------------

void TfrmWatermark::FillTagMenu() {
  QMenu* root = btInsertTag->menu();
  // Sub-menus by their full path, so that items naming the same path share one.
  std::map<std::string, QMenu*> menus;
  const auto menuOf = [&](const std::string& path) {
    QMenu* menu = root;
    std::string sofar;
    size_t from = 0;
    // Walks the path part by part and makes the missing menus: A/B looks up /A under the root,
    // then /A/B under that. An empty path runs no step and gives the root itself.
    while (from < path.size()) {
      const size_t slash = path.find('/', from);
      const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      sofar += "/" + part;
      // operator[] adds a null entry for a new path; the reference lets the next line fill that
      // entry in.
      QMenu*& sub = menus[sofar];
      if (!sub) sub = menu->addMenu(T(part.c_str()));
      menu = sub;
      from = slash == std::string::npos ? path.size() : slash + 1;
    }
    return menu;
  };
  for (const TWatermarkTagItem& item : WatermarkTagItems()) {
    // The main menu's own items stand below the sub-menus, after a line.
    if (*item.Menu == 0 && !root->actions().isEmpty() && root->actions().back()->menu()) root->addSeparator();
    QAction* action = menuOf(item.Menu)->addAction(T(item.Caption));
    // item is captured by reference, so the list that WatermarkTagItems gives must outlive the
    // menu.
    connect(action, &QAction::triggered, this, [this, &item] { InsertTag(item); });
  }
}

// Leaving a picker by Cancel returns before the memo is touched.
void TfrmWatermark::InsertTag(const TWatermarkTagItem& item) {
  std::string tag;
  switch (item.Picker) {
    case TTagPicker::None:
      tag = item.Tag;
      break;
    case TTagPicker::Date: {
      std::string format;
      if (!PickDateFormat(this, format)) return;
      tag = TagWithParameter(item.Tag, format);
      break;
    }
    case TTagPicker::SeqNum: {
      std::string parameter;
      if (!PickSeqNumParameter(this, parameter)) return;
      tag = TagWithParameter(item.Tag, parameter);
      break;
    }
    case TTagPicker::EnvVar: {
      const QString caption = T(item.Caption);
      QInputDialog dialog(this);
      dialog.setObjectName("dlgEnvVar");
      dialog.setWindowTitle(caption);
      dialog.setLabelText(caption + ":");
      dialog.setInputMode(QInputDialog::TextInput);
      dialog.setOkButtonText(btOK->text());
      dialog.setCancelButtonText(btCancel->text());
      // OK with no name asks again (a script that gives none is not asked again).
      while (tag.empty()) {
        if (!ExecAnswered(dialog, caption, {}, caption + ":")) return;
        tag = EnvVarTag(dialog.textValue().toStdString());
        if (tag.empty() && dialog.result() != QDialog::Accepted) return;
      }
      break;
    }
  }
  QTextCursor cursor = memText->textCursor();
  // Replaces a selection if there is one, and raises textChanged, which reports the change.
  cursor.insertText(Q(tag));
  memText->setTextCursor(cursor);
  memText->setFocus();
}

// ---- markup help --------------------------------------------------------------------------------

void TfrmWatermark::ShowMarkupHelp(const QPoint& at) {
  fHelp->setText(MarkupHelpText());
  fHelp->adjustSize();
  fHelp->move(at + QPoint(8, 8));
  fHelp->show();
  // Starting a running timer begins its time again, so pressing F1 once more keeps the help up
  // longer.
  fHelpHideTimer->start();
}

void TfrmWatermark::HideMarkupHelp() {
  // Cancels a showing still waiting as well, for a mouse that left the memo before the 800 ms were
  // over.
  PopupTimer->stop();
  fHelpHideTimer->stop();
  fHelp->hide();
}

bool TfrmWatermark::eventFilter(QObject* watched, QEvent* event) {
  // Enter typed in a font box comes to the box, which would hand it to its line and then let it
  // go on to the dialog's default button. Here the line takes it (a font name that matches
  // chooses the font) and it goes no further.
  if ((watched == cbFont || watched == cbFontSize) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      static_cast<QComboBox*>(watched)->lineEdit()->event(event);
      event->accept();  // the line leaves it to the parents
      if (watched == cbFontSize) memText->setFocus();
      return true;
    }
  }
  if (watched == memText || watched == memText->viewport()) {
    switch (event->type()) {
      case QEvent::Enter:
        PopupTimer->start();
        break;
      case QEvent::Leave:
        HideMarkupHelp();
        break;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
          ShowMarkupHelp(QCursor::pos());
          return true;
        }
        break;
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
        UpdateFormatButtons();
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace dialogs
