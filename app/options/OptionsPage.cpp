// The options page's window: its controls, how values reach them and come back, and the
// rules that run when the user changes one.
#include "app/options/OptionsPage.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "online/UsageStats.h"
#include "app/start/CommandLine.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/mainwindow/MainFormLink.h"
#include "app/mainwindow/MainPreview.h"
#include "app/options/BrowseFolder.h"
#include "app/options/ModeList.h"
#include "app/mainwindow/ProfileComboBox.h"
#include "dialogs/AddBorder.h"
#include "dialogs/DialogSupport.h"
#include "dialogs/TagPickers.h"
#include "dialogs/Watermark.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/MakerAddresses.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/CodeTexts.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace app {
namespace {

using foundation::TranslateText;
using foundation::TT;
using foundation::TVorpexProfile;

constexpr int kBalloonMs = 5000;
// UpdatePreview restarts a single-shot timer with this interval, so a run of quick changes, such
// as typing 1920 digit by digit, ends in one PreviewDue call 800 ms after the last change.
constexpr int kPreviewDelayMs = 800;
// The destination field carries a number beside its text. This value means the same-folder entry,
// and ActionRule writes 0 with an ordinary destination. SameFolderChosen compares this number, so
// the answer holds whatever language the field's text is in.
constexpr int kTagSameAsOriginal = 1;
constexpr const char* kSameAsOriginal = "<Same Folder as Original>";
constexpr const char* kRememberedSize = "rememberedSize";  // an auto-size button's memory
constexpr int kCounterMaximum = 1000;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(TranslateText(text)); }

// Signals are blocked because clearing and adding items would otherwise run the rules connected to
// the box. Filling an empty list leaves its first item selected, so a caller that wants to keep a
// selection has to save it before and set it again afterwards. With translate false no text is
// registered for a change of language, and changeEvent has to fill such a box again.
void Fill(QComboBox* box, const std::vector<TListItem>& items, bool translate = true) {
  const QSignalBlocker block(box);
  // A list filled again (another language, another format) widens to its longest item.
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->clear();
  for (const TListItem& item : items) {
    box->addItem(Q(item.Caption), item.Value);
    // The text is registered for the item just added, hence count() - 1; the index is right only
    // while items go in at the end.
    if (translate) foundation::SetCodeItemText(box, box->count() - 1, item.Caption.c_str());
  }
}

// The scaler list in the language chosen, its item kept; the items read with one blank before
// the bracket (the language files keep the texts as they were written, with two).
void FillScalers(QComboBox* box) {
  // The index is saved because Fill clears the box. On the first call, from BuildResizeTab, the
  // box is empty and the index is -1, so the scaler stays unselected until a value is written.
  const int index = box->currentIndex();
  std::vector<TListItem> items = ScalerItems();
  // simplified() turns a run of blanks into one and trims the ends. It has to come after the
  // translation, because the text with two blanks is the key that the language files know.
  for (TListItem& item : items) item.Caption = Q(TranslateText(item.Caption)).simplified().toStdString();
  // The captions are translated by now, so they go in without being registered; otherwise a
  // translated text would be used as the key at the next change of language.
  Fill(box, items, false);
  const QSignalBlocker block(box);
  box->setCurrentIndex(index);
}

// Values, WriteControl and ShowStartHints identify controls by object name, so the name given here
// is part of the page's contract: renaming a bound control also means changing kBoundControls and
// the name tests in RunRule. The widget is handed back with its own type so that the call can wrap
// the construction.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* box = Named(new QCheckBox(parent), name);
  foundation::SetCodeText(box, "text", caption);
  return box;
}

// A caption given in code (a label, a button's text): taken again on a change of language.
template <class W>
W* Captioned(W* widget, const char* caption) {
  foundation::SetCodeText(widget, "text", caption);
  return widget;
}

QLabel* Caption(QWidget* parent, const char* caption) { return Captioned(new QLabel(parent), caption); }

void Hint(QWidget* widget, const char* hint) { foundation::SetCodeText(widget, "toolTip", hint); }

// The first item is selected when the list is filled. Where rules compare the box's index with an
// enum, as they do for mode, unit and action, the items must stand in the order of that enum.
QComboBox* List(QWidget* parent, const char* name, const std::vector<TListItem>& items) {
  auto* box = Named(new QComboBox(parent), name);
  Fill(box, items);
  return box;
}

// With keyboard tracking on, valueChanged comes while the user is still typing. SizeChanged
// depends on this to keep the other side and the automatic buttons in step with the keystrokes.
QDoubleSpinBox* Number(QWidget* parent, const char* name, double low, double high, int decimals) {
  auto* edit = Named(new QDoubleSpinBox(parent), name);
  edit->setRange(low, high);
  edit->setDecimals(decimals);
  edit->setKeyboardTracking(true);
  return edit;
}

QSpinBox* Whole(QWidget* parent, const char* name, int low, int high, const QString& suffix = {}) {
  auto* edit = Named(new QSpinBox(parent), name);
  edit->setRange(low, high);
  edit->setSuffix(suffix);
  return edit;
}

// The control with its help icon beside it; fill: the control takes the row's spare width.
QHBoxLayout* WithHelpIcon(QWidget* control, const char* iconName, bool fill = true) {
  // The icon is made a child of the control's parent, so the control must have its parent before
  // this is called. The returned row has no owner until the caller adds it to a layout.
  auto* row = new QHBoxLayout;
  row->addWidget(control, fill ? 1 : 0);
  row->addWidget(NewHelpIcon(control->parentWidget(), iconName));
  if (!fill) row->addStretch(1);
  return row;
}

// The names of the controls the binding table reads, as the page finds them.
constexpr const char* kBoundControls[] = {"cbResUnit",
                                          "seWidth",
                                          "seHeight",
                                          "cbMode",
                                          "ckReduceBeforeCrop",
                                          "clPadColor",
                                          "cbScaler",
                                          "cbFormat",
                                          "cbBitDepth",
                                          "ckQuality",
                                          "ckSize",
                                          "sedQuality",
                                          "sedSize",
                                          "ckKeepQuality",
                                          "ckChangeDpi",
                                          "seDpi",
                                          "cbFilenameMask",
                                          "ckWatermark",
                                          "ckInvertColors",
                                          "ckGrayscale",
                                          "ckSepia",
                                          "ckAddBorder",
                                          "ckAutoEnhance",
                                          "ckAdjustBrightnessContrastSaturation",
                                          "seBrightness",
                                          "seContrast",
                                          "ckRotate",
                                          "cbRotateKind",
                                          "sedRotateAngle",
                                          "ckFlipHorizontal",
                                          "ckFlipVertical",
                                          "cbPolicy",
                                          "ckAdjustPortrait",
                                          "ckCopyExif",
                                          "ckCopyXMP",
                                          "ckCopyIPTC",
                                          "ckCopyICC",
                                          "ckKeepFileDate",
                                          "cbOverwriteBehavior",
                                          "ckSendByEmail",
                                          "cbPdfPageSizeUnit",
                                          "cbPdfPageSize",
                                          "sePdfPageWidth",
                                          "sePdfPageHeight",
                                          "ckFixGamma",
                                          "ckOptiPng",
                                          "cbOptiPngLevel",
                                          "cbAction"};

}  // namespace

// ---- the balloon

TBalloonHint::TBalloonHint(QWidget* owner) : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName("JvBalloonHint1");
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  setPalette(QToolTip::palette());
  fIcon = Named(new QLabel(this), "imBalloonIcon");
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
  fIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconSize, iconSize));
  fHeader = Named(new QLabel(this), "lbBalloonHeader");
  QFont bold = fHeader->font();
  bold.setBold(true);
  fHeader->setFont(bold);
  fText = Named(new QLabel(this), "lbBalloonText");
  fText->setTextFormat(Qt::PlainText);
  fClose = Named(new QToolButton(this), "btBalloonClose");
  fClose->setText("x");
  fClose->setAutoRaise(true);
  connect(fClose, &QToolButton::clicked, this, [this] { Cancel(); });
  auto* top = new QHBoxLayout;
  top->addWidget(fIcon, 0, Qt::AlignVCenter);
  top->addWidget(fHeader, 1);
  top->addWidget(fClose, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->addLayout(top);
  layout->addWidget(fText);
  fTimer.setSingleShot(true);
  connect(&fTimer, &QTimer::timeout, this, [this] { Cancel(); });
}

// Texts and visibility are set before adjustSize, since hidden parts take no room and the balloon
// is sized to what remains. An empty header hides the header label, as the balloon for refused
// characters does. The control must not be null, because it is used for the window and for the
// position. One balloon serves the whole page, so a new hint replaces the one on screen.
void TBalloonHint::ShowAt(QWidget* control, const QString& header, const QString& text, bool closeButton,
                          int milliseconds, bool informationIcon) {
  fIcon->setVisible(informationIcon);
  fHeader->setText(header);
  fHeader->setVisible(!header.isEmpty());
  fClose->setVisible(closeButton);
  fText->setText(text);
  adjustSize();
  fControl = control;
  // The filter sits on the control's top-level window, which is the one that receives move events.
  // It is moved over when a hint goes to a control in another window, so that the former window no
  // longer drives the balloon.
  if (fWindow != control->window()) {
    if (fWindow) fWindow->removeEventFilter(this);
    fWindow = control->window();
    fWindow->installEventFilter(this);
  }
  Place();
  show();
  raise();
  // Starting a running timer begins its time again, so a hint that replaces another one gets its
  // full time.
  fTimer.start(milliseconds);
}

// The balloon's top left corner goes to the middle of the control's lower edge. For a control 100
// wide and 30 high that is the local point (50, 30), turned into screen coordinates because the
// balloon is a window of its own.
void TBalloonHint::Place() { move(fControl->mapToGlobal(QPoint(fControl->width() / 2, fControl->height()))); }

// The balloon is placed in screen coordinates and would stay behind when the window is dragged, so
// it is placed again on each move while visible. The event is passed on, and the window still
// handles it itself.
bool TBalloonHint::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move && watched == fWindow && fControl && isVisible()) Place();
  return QFrame::eventFilter(watched, event);
}

// The close button, the timer, a page switch and a choice in the policy list all end here.
// Stopping the timer keeps an old timeout from closing a hint shown later.
void TBalloonHint::Cancel() {
  fTimer.stop();
  hide();
}

QString TBalloonHint::Text() const { return fText->text(); }

// isHidden tells whether the icon itself was switched off. isVisible would also be false whenever
// the balloon is not on screen.
bool TBalloonHint::IconShown() const { return !fIcon->isHidden(); }

// ---- the page

TOptionsPage::TOptionsPage(IMainFormLink& main, QWidget* parent) : QWidget(parent), fMain(main) {
  setObjectName("OptionsPage");
  // The beep and the two questions are replaceable function members, and these are their defaults.
  // InsertMaskTag and RefuseMaskChars call them through the member, so a replacement takes effect
  // at once.
  Beep = [] { QApplication::beep(); };
  AskCounterStart = [this](int& start) { return TInsertCounterDialog::Ask(this, start); };
  AskDateFormat = [this](std::string& format) { return dialogs::PickDateFormat(this, format, true); };
  foundation::SetProfileDefaultMask(DefaultCopyMask());
  fBalloon = new TBalloonHint(this);
  fPreviewTimer.setSingleShot(true);
  fPreviewTimer.setInterval(kPreviewDelayMs);
  // PreviewDue is looked up when the timer fires, so it may be set after the page is built; while
  // it is empty the timeout does nothing.
  connect(&fPreviewTimer, &QTimer::timeout, this, [this] {
    if (PreviewDue) PreviewDue();
  });

  cbAction = List(this, "cbAction", ActionItems());
  cbFilenameMask = Named(new QComboBox(this), "cbFilenameMask");
  cbFilenameMask->setEditable(true);
  cbFilenameMask->setInsertPolicy(QComboBox::NoInsert);
  const foundation::TVorpexSettings& s = fMain.Settings();
  // Empty slots are left out so that the drop-down has no blank lines.
  for (const std::string* mask : {&s.RecentMask1, &s.RecentMask2, &s.RecentMask3, &s.RecentMask4})
    if (!mask->empty()) cbFilenameMask->addItem(Q(*mask));
  auto* top = new QFormLayout;
  top->addRow(Named(Caption(this, TT("Action:")), "lbAction"), WithHelpIcon(cbAction, "imHelpAction"));
  top->addRow(Named(Caption(this, TT("Filename Mask:")), "lbFilenameMask"),
              WithHelpIcon(cbFilenameMask, "imHelpFilenameMask"));

  fTabs = Named(new QTabWidget(this), "pcOptions");
  // Items in a braced list are evaluated from left to right, so the tabs are built in the order
  // shown, and fPdfTab is set before it is used below. The Build methods create pages without a
  // parent; addTab takes them over, and from then on findChild on this page reaches their
  // controls.
  for (auto [page, title] : {std::pair{BuildResizeTab(), TT("Resize")}, {BuildFormatTab(), TT("Format")},
                             {BuildEffectsTab(), TT("Effects")}, {BuildAdvancedTab(), TT("Advanced")},
                             {fPdfTab = BuildPdfTab(), TT("PDF")}})
    foundation::SetCodeTabText(fTabs, fTabs->addTab(page, QString()), title);
  // The PDF tab stays hidden until ActionRule finds an action that asks for it.
  fTabs->setTabVisible(fTabs->indexOf(fPdfTab), false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(fTabs);
  // Connecting has to wait until the tabs are built and added, because Connect uses the member
  // pointers and also looks controls up by name.
  Connect();
  // Captions and file names are never markup.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  // The rules run once by hand because the first values were set before the signals were
  // connected. They bring limits, visible rows and enabled states in line with those values.
  ApplyUnitLimits();
  ModeRule();
  FormatRule();
  QualityRule(false);
  RotateRule();
  AdjustRule(false);
  WatermarkRule();
  PdfPresetRule();
}

QWidget* TOptionsPage::BuildResizeTab() {
  auto* tab = Named(new QWidget, "tsResize");
  cbResUnit = List(tab, "cbResUnit", UnitItems());
  // Zero is a real value for a side: it stands for the automatic size and is what AutoSizeRule
  // writes. The maximum and the decimals given here are replaced by ApplyUnitLimits for the unit
  // chosen.
  seWidth = Number(tab, "seWidth", 0, 9999, 0);
  seHeight = Number(tab, "seHeight", 0, 9999, 0);
  Hint(seWidth, TT("Width"));
  Hint(seHeight, TT("Height"));
  const auto autoButton = [tab](const char* name) {
    auto* button = Named(new QToolButton(tab), name);
    button->setCheckable(true);
    button->setText("A");
    Hint(button, TT("Calculate automatic"));
    return button;
  };
  btAutoWidth = autoButton("btAutoWidth");
  btAutoHeight = autoButton("btAutoHeight");
  lbUnit = Named(new QLabel(tab), "lbUnit");
  auto* size = new QHBoxLayout;
  size->addWidget(seWidth, 1);
  size->addWidget(btAutoWidth);
  size->addWidget(new QLabel("x", tab));
  size->addWidget(seHeight, 1);
  size->addWidget(btAutoHeight);
  size->addWidget(lbUnit);
  size->addWidget(NewHelpIcon(tab, "imHelpWidth"));
  cbMode = List(tab, "cbMode", ModeItems());
  DecorateModeList(*cbMode);
  ckKeepAspect = Check(tab, "ckKeepAspectRatio", TT("Keep aspect ratio"));
  ckReduceBeforeCrop = Check(tab, "ckReduceBeforeCrop", TT("Reduce before crop (based on short side)"));
  clPadColor = Named(new QComboBox(tab), "clPadColor");
  // Each standard colour is stored as the item's data, with the name set afterwards as a text that
  // follows the language. Values() reads the data and not the name.
  for (const auto& [name, color] : dialogs::StandardColors()) {
    clPadColor->addItem(dialogs::ColorSwatch(color), QString(), color);
    foundation::SetCodeItemText(clPadColor, clPadColor->count() - 1, name);
  }
  // The last entry carries no colour. PadColorChosen takes the missing data as the sign to open
  // the colour dialog, so the entry must stay without data.
  clPadColor->addItem(QString());
  foundation::SetCodeItemText(clPadColor, clPadColor->count() - 1, TT("&Other..."));
  cbPolicy = List(tab, "cbPolicy", PolicyItems());
  cbScaler = Named(new QComboBox(tab), "cbScaler");
  FillScalers(cbScaler);
  auto* form = new QFormLayout(tab);
  form->addRow(Caption(tab, TT("Unit:")), cbResUnit);
  form->addRow(Caption(tab, TT("Size:")), size);
  form->addRow(Caption(tab, TT("Mode:")), WithHelpIcon(cbMode, "imHelpMode"));
  form->addRow(QString(), ckKeepAspect);
  form->addRow(QString(), ckReduceBeforeCrop);
  form->addRow(Caption(tab, TT("Background:")), clPadColor);
  form->addRow(Caption(tab, TT("Policy:")), WithHelpIcon(cbPolicy, "imHelpPolicy"));
  form->addRow(Caption(tab, TT("Resampling:")), WithHelpIcon(cbScaler, "imHelpScaler"));
  return tab;
}

QWidget* TOptionsPage::BuildFormatTab() {
  auto* tab = Named(new QWidget, "tsFormat");
  cbFormat = List(tab, "cbFormat", FormatItems());
  Hint(cbFormat, TT("Output graphics format"));
  cbBitDepth = Named(new QComboBox(tab), "cbBitDepth");
  // The compression controls share one panel so that FormatRule can switch them off together for a
  // format without compression. Their common parent also makes the two radio buttons exclude each
  // other.
  fCompressionPanel = Named(new QWidget(tab), "pnCompression");
  ckQuality = Named(Captioned(new QRadioButton(fCompressionPanel), TT("Quality:")), "ckQuality");
  ckSize = Named(Captioned(new QRadioButton(fCompressionPanel), TT("Size:")), "ckSize");
  sedQuality = Whole(fCompressionPanel, "sedQuality", 1, 100, "%");
  sedQuality->setValue(90);
  sedSize = Whole(fCompressionPanel, "sedSize", 1, 9999);
  // The suffix follows the language through the pattern " %1": the text KB gives the suffix " KB".
  foundation::SetCodeText(sedSize, "suffix", TT("KB"), " %1");
  sedSize->setValue(100);
  ckKeepQuality = Check(fCompressionPanel, "ckKeepQuality", TT("Keep original quality"));
  auto* compression = new QGridLayout(fCompressionPanel);
  compression->setContentsMargins(0, 0, 0, 0);
  compression->addWidget(ckQuality, 0, 0);
  compression->addWidget(sedQuality, 0, 1);
  compression->addWidget(ckSize, 1, 0);
  compression->addWidget(sedSize, 1, 1);
  compression->addWidget(NewHelpIcon(fCompressionPanel, "imHelpQuality"), 0, 2);
  compression->addWidget(NewHelpIcon(fCompressionPanel, "imHelpSize"), 1, 2);
  compression->addWidget(ckKeepQuality, 2, 0, 1, 3);
  ckChangeDpi = Check(tab, "ckChangeDpi", TT("Change DPI"));
  Hint(ckChangeDpi, TT("Change DPI setting of images if supported (JPEG, TIFF)"));
  seDpi = Whole(tab, "seDpi", 1, 1000);
  Hint(seDpi, TT("Change DPI setting of images if supported (JPEG, TIFF)"));  // the hint of "Change DPI"
  seDpi->setValue(96);
  lbDpi = Named(Caption(tab, TT("DPI")), "lbDpi");
  auto* dpi = new QHBoxLayout;
  dpi->addWidget(ckChangeDpi);
  dpi->addWidget(seDpi);
  dpi->addWidget(lbDpi);
  dpi->addStretch(1);
  // The caption is put together from a translated pattern and a name, so it is not registered as a
  // code text. changeEvent builds it again on a change of language.
  ckOptiPng =
      Named(new QCheckBox(Q(foundation::FormatTranslated("Optimize PNG files using %s", "OptiPNG")), tab), "ckOptiPng");
  lbOptiPngLevel = Named(Caption(tab, TT("Level:")), "lbOptiPngLevel");
  cbOptiPngLevel = Named(new QComboBox(tab), "cbOptiPngLevel");
  // These captions are not registered for translation either, which is why changeEvent fills the
  // list again.
  Fill(cbOptiPngLevel, OptiPngLevelItems(), false);
  lbOptiPngNote = Named(new QLabel(tab), "lbOptiPngNote");
  lbOptiPngNote->setVisible(false);
  auto* optiPngRow = new QHBoxLayout;
  optiPngRow->addWidget(ckOptiPng);
  optiPngRow->addWidget(lbOptiPngNote);
  optiPngRow->addStretch(1);
  auto* optiPng = new QHBoxLayout;
  optiPng->addWidget(lbOptiPngLevel);
  optiPng->addWidget(cbOptiPngLevel);
  optiPng->addStretch(1);
  auto* form = new QFormLayout(tab);
  form->addRow(Caption(tab, TT("Format:")), WithHelpIcon(cbFormat, "imHelpFormat"));
  form->addRow(Caption(tab, TT("Bit depth:")), cbBitDepth);
  form->addRow(Caption(tab, TT("Compression:")), fCompressionPanel);
  form->addRow(QString(), dpi);
  form->addRow(QString(), optiPngRow);
  form->addRow(QString(), optiPng);
  return tab;
}

QWidget* TOptionsPage::BuildEffectsTab() {
  auto* tab = Named(new QWidget, "tsEffects");
  ckWatermark = Check(tab, "ckWatermark", TT("Integrate watermark"));
  btWatermark = Named(Captioned(new QPushButton(tab), TT("Watermark...")), "btWatermark");
  imWatermarkWarning = Named(new QLabel(tab), "imWatermarkWarning");
  imWatermarkWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  Hint(imWatermarkWarning, TT("Please review the watermark settings"));
  ckAddBorder = Check(tab, "ckAddBorder", TT("Add border (canvas size)"));
  btBorder = Named(Captioned(new QPushButton(tab), TT("Border...")), "btBorder");
  ckGrayscale = Check(tab, "ckGrayscale", TT("Convert to grayscale"));
  ckSepia = Check(tab, "ckSepia", TT("Sepia effect"));
  ckRotate = Check(tab, "ckRotate", TT("Rotate image"));
  cbRotateKind = List(tab, "cbRotateKind", RotateKindItems());
  // No kind is selected while the box is unticked. RotateRule picks clockwise at the first tick,
  // and RotateKindRule hides the angle while the kind is -1.
  cbRotateKind->setCurrentIndex(-1);
  sedRotateAngle = Number(tab, "sedRotateAngle", -180, 180, 0);
  sedRotateAngle->setSuffix("°");
  ckAdjust = Check(tab, "ckAdjustBrightnessContrastSaturation", TT("Adjust brightness/contrast"));
  // The panel groups both bars so that AdjustRule can switch them on and off with one call.
  fAdjustPanel = Named(new QWidget(tab), "pnAdjust");
  auto* adjust = new QGridLayout(fAdjustPanel);
  adjust->setContentsMargins(0, 0, 0, 0);
  // One row: the picture (here its caption), the bar, the edit and the reset button; the
  // caption and the edit take the bar's hint.
  const auto bar = [this, adjust](int row, const char* caption, const char* hint, const char* barName,
                                  const char* editName, const char* resetName, QSlider*& slider, QSpinBox*& edit,
                                  QToolButton*& reset) {
    QLabel* picture = Caption(fAdjustPanel, caption);
    slider = Named(new QSlider(Qt::Horizontal, fAdjustPanel), barName);
    slider->setRange(-100, 100);
    edit = Whole(fAdjustPanel, editName, -100, 100);
    for (QWidget* hinted : std::initializer_list<QWidget*>{slider, picture, edit}) Hint(hinted, hint);
    reset = Named(new QToolButton(fAdjustPanel), resetName);
    Captioned(reset, TT("Reset"));
    Hint(reset, TT("Reset"));
    // The reset button shows only for a value other than zero, and both bars start at zero.
    reset->setVisible(false);
    adjust->addWidget(picture, row, 0);
    adjust->addWidget(slider, row, 1);
    adjust->addWidget(edit, row, 2);
    adjust->addWidget(reset, row, 3);
  };
  bar(0, TT("Brightness:"), TT("Brightness"), "tbBrightness", "seBrightness", "btResetBrightness", tbBrightness,
      seBrightness, btResetBrightness);
  bar(1, TT("Contrast:"), TT("Contrast"), "tbContrast", "seContrast", "btResetContrast", tbContrast, seContrast,
      btResetContrast);
  adjust->setColumnStretch(1, 1);

  auto* grid = new QGridLayout(tab);
  // row moves on with the last widget of a line, so a new line has to put row++ in its last call
  // and plain row in the calls before it.
  int row = 0;
  auto* watermark = new QHBoxLayout;
  watermark->addWidget(ckWatermark);
  watermark->addWidget(imWatermarkWarning);
  watermark->addStretch(1);
  grid->addLayout(watermark, row, 0);
  grid->addWidget(btWatermark, row++, 1);
  grid->addWidget(ckAddBorder, row, 0);
  grid->addWidget(btBorder, row++, 1);
  grid->addWidget(Check(tab, "ckInvertColors", TT("Invert colors")), row, 0);
  grid->addWidget(ckGrayscale, row++, 1);
  grid->addWidget(ckSepia, row, 0);
  QCheckBox* autoEnhance = Check(tab, "ckAutoEnhance", TT("Auto enhance"));
  Hint(autoEnhance, TT("Apply auto enhancement filter on your images"));
  grid->addWidget(autoEnhance, row++, 1);
  grid->addWidget(ckRotate, row, 0);
  auto* rotate = new QHBoxLayout;
  rotate->addWidget(cbRotateKind, 1);
  rotate->addWidget(sedRotateAngle);
  grid->addLayout(rotate, row++, 1);
  grid->addWidget(Check(tab, "ckFlipHorizontal", TT("Flip image horizontally")), row, 0);
  grid->addWidget(Check(tab, "ckFlipVertical", TT("Flip image vertically")), row++, 1);
  grid->addWidget(ckAdjust, row++, 0, 1, 2);
  grid->addWidget(fAdjustPanel, row++, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  return tab;
}

QWidget* TOptionsPage::BuildAdvancedTab() {
  auto* tab = Named(new QWidget, "tsAdvanced");
  // Two by two: the row fits a narrow window.
  auto* metadata = new QGridLayout;
  // box / 2 is the row and box % 2 the column: the four boxes go to (0,0), (0,1), (1,0) and (1,1).
  // The help icon then takes column 2, and the empty column 3 takes the spare width.
  int box = 0;
  for (const auto& [name, caption] :
       {std::pair{"ckCopyExif", TT("EXIF")}, {"ckCopyXMP", TT("XMP")}, {"ckCopyIPTC", TT("IPTC")},
        {"ckCopyICC", TT("ICC profile")}}) {
    metadata->addWidget(Check(tab, name, caption), box / 2, box % 2);
    ++box;
  }
  metadata->addWidget(NewHelpIcon(tab, "imHelpMetadata"), 0, 2);
  metadata->setColumnStretch(3, 1);
  auto* form = new QFormLayout(tab);
  form->addRow(Caption(tab, TT("Keep metadata:")), metadata);
  form->addRow(QString(),
               WithHelpIcon(Check(tab, "ckAdjustPortrait", TT("Adjust resolution for portrait")), "imHelpAdjustPortrait",
                            false));
  form->addRow(QString(), Check(tab, "ckKeepFileDate", TT("Keep original file date")));
  form->addRow(QString(), Check(tab, "ckFixGamma", TT("Improve gamma when resizing")));
  form->addRow(QString(), Check(tab, "ckSendByEmail", TT("Send by email")));
  form->addRow(Caption(tab, TT("If file exists:")),
               WithHelpIcon(List(tab, "cbOverwriteBehavior", OverwriteItems()), "imHelpOverwriteBehavior"));
  return tab;
}

QWidget* TOptionsPage::BuildPdfTab() {
  auto* tab = Named(new QWidget, "tsPdf");
  cbPdfPageSize = List(tab, "cbPdfPageSize", PdfPageItems());
  sePdfPageWidth = Number(tab, "sePdfPageWidth", 1, 100, 2);
  sePdfPageHeight = Number(tab, "sePdfPageHeight", 1, 100, 2);
  cbPdfPageSizeUnit = List(tab, "cbPdfPageSizeUnit", PdfUnitItems());
  {
    const QSignalBlocker block(cbPdfPageSizeUnit);
    // The page unit comes from the program's settings and not from a profile. A stored value other
    // than 1 selects the first unit.
    cbPdfPageSizeUnit->setCurrentIndex(fMain.Settings().PdfPageSizeUnit == 1 ? 1 : 0);
  }
  auto* size = new QHBoxLayout;
  size->addWidget(sePdfPageWidth, 1);
  size->addWidget(new QLabel("x", tab));
  size->addWidget(sePdfPageHeight, 1);
  size->addWidget(cbPdfPageSizeUnit);
  auto* form = new QFormLayout(tab);
  form->addRow(Caption(tab, TT("Page size:")), cbPdfPageSize);
  form->addRow(QString(), size);
  return tab;
}

void TOptionsPage::Connect() {
  // This signal also comes when code changes the index, so SelectAction runs the action's rules
  // without calling them itself.
  connect(cbAction, &QComboBox::currentIndexChanged, this, [this] { ActionChanged(); });
  // The box takes the keyboard's keys and an input method's text (it is its line's focus proxy)
  // and hands them to its line directly: the refused characters are caught at the box.
  cbFilenameMask->installEventFilter(this);
  QLineEdit* mask = cbFilenameMask->lineEdit();
  // textEdited comes for the user's typing but not for setCurrentText. MaskRule can therefore
  // write a mask without clearing the flag that marks the mask as automatic.
  connect(mask, &QLineEdit::textEdited, this, [this] {
    fMaskAutomatic = false;
    SetModified();
  });
  // activated comes only for a choice made by the user, so a mask picked from the list counts as
  // the user's own, just like a typed one.
  connect(cbFilenameMask, &QComboBox::activated, this, [this] {
    fMaskAutomatic = false;
    SetModified();
  });
  connect(cbResUnit, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(); });
  // A spin box, too, takes the keys and the focus for its line.
  for (QDoubleSpinBox* edit : {seWidth, seHeight}) {
    edit->installEventFilter(this);
    connect(edit, &QDoubleSpinBox::valueChanged, this, [this, edit] { SizeChanged(edit); });
  }
  // clicked is used instead of toggled because UpdateAutoSizeButtons and AutoSizeRule set the
  // checked state from code. With toggled, those calls would start the rule again.
  connect(btAutoWidth, &QToolButton::clicked, this, [this] { AutoSizeRule(btAutoWidth, btAutoWidth); });
  connect(btAutoHeight, &QToolButton::clicked, this, [this] { AutoSizeRule(btAutoHeight, btAutoHeight); });
  connect(cbMode, &QComboBox::currentIndexChanged, this, [this] { ModeRule(); });
  // A tick selects Fit, and removing it selects Stretch. ModeRule then sets the tick from the
  // mode, so the mode list stays the one source of truth.
  connect(ckKeepAspect, &QCheckBox::clicked, this, [this](bool checked) {
    cbMode->setCurrentIndex(checked ? foundation::RM_Fit : foundation::RM_Stretch);
    ModeRule();
  });
  connect(clPadColor, &QComboBox::activated, this, [this](int index) { PadColorChosen(index); });
  connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { FormatRule(); });
  for (QRadioButton* button : {ckQuality, ckSize})
    connect(button, &QRadioButton::clicked, this, [this] { QualityRule(true); });
  connect(ckChangeDpi, &QCheckBox::toggled, this, [this] {
    seDpi->setEnabled(ckChangeDpi->isEnabled() && ckChangeDpi->isChecked());
    SetModified();
  });
  connect(ckOptiPng, &QCheckBox::toggled, this, [this](bool on) {
    lbOptiPngLevel->setEnabled(on);
    cbOptiPngLevel->setEnabled(on);
    SetModified();
  });
  // WatermarkRule updates the button and the warning first. The argument true tells SetModified to
  // leave the preview alone while the watermark has no usable text or image.
  connect(ckWatermark, &QCheckBox::toggled, this, [this] {
    WatermarkRule();
    SetModified(true);
  });
  connect(btWatermark, &QAbstractButton::clicked, this, [this] { EditWatermark(); });
  connect(ckAddBorder, &QCheckBox::toggled, this, [this](bool on) {
    btBorder->setEnabled(on);
    SetModified();
  });
  connect(btBorder, &QAbstractButton::clicked, this, [this] { EditBorder(); });
  // Sepia and grayscale exclude each other.
  connect(ckSepia, &QCheckBox::toggled, this, [this](bool on) {
    // Unticking the other box sends its toggled signal with false, which its own handler ignores,
    // so the two handlers do not chase each other.
    if (on) ckGrayscale->setChecked(false);
  });
  connect(ckGrayscale, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ckSepia->setChecked(false);
  });
  connect(ckAdjust, &QCheckBox::toggled, this, [this] {
    AdjustRule(true);
    SetModified();
  });
  // Bar and edit drive each other, and the circle ends because setValue sends no signal for an
  // unchanged value. Moving the bar to 30 sets the edit to 30, which sets the bar to 30 again, and
  // there it stops.
  const auto pair = [this](QSlider* slider, QSpinBox* edit, QToolButton* reset) {
    connect(slider, &QSlider::valueChanged, edit, &QSpinBox::setValue);
    connect(edit, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    connect(edit, &QSpinBox::valueChanged, this, [this, reset](int value) {
      reset->setVisible(value != 0);
      // A value other than zero ticks the box, so an adjustment does not stand in the edit while
      // its switch is off. Zero does not tick it, which lets AdjustRule clear both edits after an
      // untick without undoing that untick.
      if (value != 0 && !ckAdjust->isChecked()) ckAdjust->setChecked(true);
      SetModified();
    });
    connect(reset, &QToolButton::clicked, edit, [edit] { edit->setValue(0); });
  };
  pair(tbBrightness, seBrightness, btResetBrightness);
  pair(tbContrast, seContrast, btResetContrast);
  connect(ckRotate, &QCheckBox::toggled, this, [this] {
    RotateRule();
    SetModified();
  });
  connect(cbRotateKind, &QComboBox::currentIndexChanged, this, [this] {
    RotateKindRule();
    SetModified();
  });
  connect(cbPdfPageSize, &QComboBox::currentIndexChanged, this, [this] {
    PdfPresetRule();
    SetModified();
  });
  connect(cbPdfPageSizeUnit, &QComboBox::currentIndexChanged, this, [this] {
    PdfPresetRule();
    SetModified();
  });
  for (QDoubleSpinBox* edit : {sePdfPageWidth, sePdfPageHeight})
    connect(edit, &QDoubleSpinBox::valueChanged, this, [this] {
      // SetValues raises this flag while it loads a profile; a size that arrives then must not
      // turn the profile's preset into the custom entry.
      if (fSettingPdfSize) return;
      // A size typed by hand no longer matches a preset, so the list goes to the custom entry. Its
      // signal is blocked to keep PdfPresetRule from running for a change that came from the edits
      // themselves.
      const QSignalBlocker block(cbPdfPageSize);
      cbPdfPageSize->setCurrentIndex(kPdfCustom);
      SetModified();
    });
  // Every other control only marks the change.
  for (QCheckBox* box : findChildren<QCheckBox*>())
    if (box != ckWatermark && box != ckAdjust && box != ckRotate && box != ckAddBorder && box != ckChangeDpi &&
        box != ckOptiPng)
      connect(box, &QCheckBox::toggled, this, [this] { SetModified(); });
  // cbOverwriteBehavior has no member of its own and is found by name. The lists with rules of
  // their own are connected above and mark the change there.
  for (QComboBox* box : {cbScaler, cbPolicy, findChild<QComboBox*>("cbOverwriteBehavior"), cbBitDepth, cbOptiPngLevel})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
  for (QSpinBox* edit : {sedQuality, sedSize, seDpi})
    connect(edit, &QSpinBox::valueChanged, this, [this] { SetModified(); });
  connect(sedRotateAngle, &QDoubleSpinBox::valueChanged, this, [this] { SetModified(); });

  // The destination field belongs to the main window. The page listens to it because the
  // destination is part of the edited profile.
  QLineEdit* destination = fMain.DestinationEdit();
  // The edited profile's destination follows the field, whoever writes it.
  const auto follow = [this] {
    // While a profile is being shown the field passes through states that must not reach the
    // edited profile. ProfileToComponents copies the final destination once the values are in.
    if (fShowing) return;
    if (TVorpexProfile* profile = fMain.EditedProfile()) profile->Destination = FieldToDestination();
  };
  connect(destination, &QLineEdit::textChanged, this, follow);
  connect(destination, &QLineEdit::textEdited, this, follow);
  connect(destination, &QLineEdit::editingFinished, this, [this] { CheckDestinationMenu(); });
  // The lookup may find nothing, and then no page switch closes the balloon.
  if (auto* pages = fMain.Window().findChild<QStackedWidget*>("PageListClient"))
    connect(pages, &QStackedWidget::currentChanged, this, [this] { fBalloon->Cancel(); });
  connect(cbPolicy, &QComboBox::activated, this, [this] { fBalloon->Cancel(); });
}

// True while values are being written into the controls or while the main window is not yet
// initialized. In both cases changes come from code and must not mark the profile as modified or
// start a preview.
bool TOptionsPage::Quiet() const { return fShowing || !fMain.Initialized(); }

// ---- values in and out

TControlValues TOptionsPage::Values() const {
  // A list reports the value stored with its item and not its index, and a list without a
  // selection is left out of the result. A partly ticked box counts as unticked, so "Keep original
  // quality" reads as false while the size option holds it half ticked. A name with no matching
  // control is skipped, because the casts of a null pointer yield null.
  TControlValues values;
  for (const char* name : kBoundControls) {
    QWidget* w = findChild<QWidget*>(name);
    if (auto* check = qobject_cast<QCheckBox*>(w))
      values.Set(name, check->checkState() == Qt::Checked);
    else if (auto* radio = qobject_cast<QRadioButton*>(w))
      values.Set(name, radio->isChecked());
    else if (auto* box = qobject_cast<QComboBox*>(w); box && box->isEditable())
      values.Set(name, box->currentText().toStdString());
    else if (box && box->currentIndex() >= 0)
      values.Set(name, box->currentData(dialogs::kColorBoxColorRole).toInt());
    else if (auto* whole = qobject_cast<QSpinBox*>(w))
      values.Set(name, int32_t(whole->value()));
    else if (auto* number = qobject_cast<QDoubleSpinBox*>(w))
      values.Set(name, number->value());
  }
  // The destination field is not a child of the page, so the loop cannot find it and it is added
  // here.
  values.Set("edDestination", FieldToDestination());
  return values;
}

// The counterpart of Values(): it takes a name and a value and puts the value into the control
// without running any rule. SetValues calls RunRule after it. A name that matches no control is
// ignored, while a destination must come as a string, since std::get throws on another type.
void TOptionsPage::WriteControl(const std::string& name, const TControlValue& value) {
  if (name == "edDestination") return DestinationToField(std::get<std::string>(value));
  QWidget* w = findChild<QWidget*>(Q(name));
  if (!w) return;
  TControlValues one;
  one.Set(name, value);
  // With signals blocked the handlers in Connect do not run. Those are meant for the user's
  // changes and would convert sizes or overwrite angles that the profile has just supplied.
  const QSignalBlocker block(w);
  if (auto* check = qobject_cast<QAbstractButton*>(w)) {
    // A checked radio button in an exclusive group ignores setChecked(false), so the pair settles
    // over two writes. Going from quality to size, the false for ckQuality has no effect, and the
    // true for ckSize then clears ckQuality.
    check->setChecked(one.Bool(name));
  } else if (auto* box = qobject_cast<QComboBox*>(w)) {
    // An editable box takes text, the others look the value up in their item data. A bit depth
    // that the present format does not offer falls back to the first one, while in the other lists
    // an unknown value leaves nothing selected. For the pad colour the chosen index is kept, so
    // that a cancelled colour dialog can return to it.
    if (box->isEditable())
      box->setCurrentText(Q(one.Text(name)));
    else if (box == clPadColor)
      fLastPadColorIndex = dialogs::SelectColorInBox(*box, one.Int(name));
    else
      box->setCurrentIndex(box == cbBitDepth ? std::max(0, box->findData(one.Int(name)))
                                             : box->findData(one.Int(name)));
  } else if (auto* whole = qobject_cast<QSpinBox*>(w)) {
    // The spin box cuts a value to its range, so the limits for the unit must be in place before a
    // size is written.
    whole->setValue(one.Int(name));
  } else if (auto* number = qobject_cast<QDoubleSpinBox*>(w)) {
    number->setValue(one.Number(name));
  }
}

// Stands in for the signals that WriteControl blocks: it brings the dependent controls in line
// with one loaded value. Where the handler for a user's change would replace other values, a
// reduced form is used. A new bound control with dependents needs its branch here as well as its
// connection in Connect.
void TOptionsPage::RunRule(const std::string& name) {
  if (name == "cbResUnit")
    UnitChanged();
  else if (name == "seWidth" || name == "seHeight") {
    UpdateAutoSizeButtons();
    // The null sender means that no button was clicked: a loaded zero gets its hidden text, but
    // the other side is not touched and no remembered size comes back. isHidden is asked instead
    // of isVisible because the page may be filled while it is not on screen.
    if (!btAutoWidth->isHidden()) AutoSizeRule(name == "seWidth" ? btAutoWidth : btAutoHeight, nullptr);
  } else if (name == "cbMode")
    ModeRule();
  else if (name == "cbFormat")
    FormatRule();
  else if (name == "ckQuality" || name == "ckSize")
    QualityRule(false);
  else if (name == "ckChangeDpi")
    seDpi->setEnabled(ckChangeDpi->isEnabled() && ckChangeDpi->isChecked());
  else if (name == "ckWatermark")
    WatermarkRule();
  else if (name == "ckAddBorder")
    btBorder->setEnabled(ckAddBorder->isChecked());
  else if (name == "ckAdjustBrightnessContrastSaturation")
    AdjustRule(false);
  else if (name == "ckRotate" || name == "cbRotateKind" || name == "sedRotateAngle") {
    // RotateRule and RotateKindRule are not called here, because they would clear the kind or
    // replace the angle that the profile supplies. Only the enabled and visible states follow.
    cbRotateKind->setEnabled(ckRotate->isChecked());
    const bool custom = cbRotateKind->currentIndex() == rkCustom;
    sedRotateAngle->setVisible(custom);
    sedRotateAngle->setEnabled(custom);
  } else if (name == "cbPdfPageSize" || name == "cbPdfPageSizeUnit")
    PdfPresetRule();
  else if (name == "ckOptiPng") {
    lbOptiPngLevel->setEnabled(ckOptiPng->isChecked());
    cbOptiPngLevel->setEnabled(ckOptiPng->isChecked());
  } else if (name == "seBrightness" || name == "seContrast") {
    // The bars are not in the binding table, so they take their position from the edits. The edits
    // already hold the same value and send nothing back.
    tbBrightness->setValue(seBrightness->value());
    tbContrast->setValue(seContrast->value());
    btResetBrightness->setVisible(seBrightness->value() != 0);
    btResetContrast->setVisible(seContrast->value() != 0);
  } else if (name == "cbAction") {
    // The action is only noted here. ActionRule needs the destination too, so it runs for
    // edDestination, which SetValues writes last.
    fOldActionIndex = cbAction->currentIndex();
  } else if (name == "edDestination")
    ActionRule();
}

void TOptionsPage::SetValues(const TControlValues& values) {
  // The former flag is put back at the end instead of false, because ProfileToComponents has
  // already raised it and still relies on it after this call.
  const bool was = std::exchange(fShowing, true);
  // Keeps PdfPresetRule from replacing the page size of the profile with the size of the preset.
  fSettingPdfSize = true;
  // The table's order (the unit before the size, the format before its depth), the
  // destination and its action rules last.
  std::vector<std::string> order(std::begin(kBoundControls), std::end(kBoundControls));
  order.push_back("edDestination");
  for (const std::string& name : order) {
    const auto it = values.All().find(name);
    // A name without a value leaves its control as it is, so a partial set of values can be shown.
    if (it == values.All().end()) continue;
    WriteControl(name, it->second);
    // The rule runs before the next control is written, since later writes build on it: the unit
    // sets the limits for width and height, and the format fills the list in which the bit depth
    // is looked up.
    RunRule(name);
  }
  fSettingPdfSize = false;
  fShowing = was;
}

// Shows a profile on the page. The profile is turned into named values, SetValues writes them with
// the rules running quietly, and the destination the rules arrive at goes back to the profile if
// it is the one being edited.
void TOptionsPage::ProfileToComponents(const TVorpexProfile& profile) {
  Fill(cbFormat, FormatItems(profile.Format));
  TControlValues values;
  // The page unit stays as the user has it and travels with the values, so SetValues writes the
  // same unit back.
  values.Set("cbPdfPageSizeUnit", int32_t(cbPdfPageSizeUnit->currentIndex()));
  ProfileToValues(profile, values);
  const bool was = std::exchange(fShowing, true);
  if (profile.DigitalFrame) {
    // The frame's tag and text go into the field first, and the value is then read back from the
    // field. DestinationToField can then recognise the entry as already in place and leave its tag
    // alone.
    SetDestinationField(profile.DigitalFrameTag, Q(profile.Destination));
    values.Set("edDestination", FieldToDestination());
  }
  // The size of the page unit is taken as shown; the edits come with the values.
  fOldUnit = foundation::E_ResUnit(values.Int("cbResUnit"));
  // The mask now comes from the profile and no longer counts as automatic. This has to be settled
  // before SetValues, because ActionRule, and through it MaskRule, runs in there.
  fMaskAutomatic = false;
  SetValues(values);
  fShowing = was;
  // What the action rules wrote into the field stays the edited profile's destination.
  if (TVorpexProfile* edited = fMain.EditedProfile(); edited == &profile) edited->Destination = FieldToDestination();
}

// The destination menu is checked before Values() reads the field, so the profile gets the
// destination as it stands after that check.
void TOptionsPage::ComponentsToProfile(TVorpexProfile& profile) {
  CheckDestinationMenu();
  ValuesToProfile(Values(), profile);
}

// ---- size and unit

QString TOptionsPage::FieldText(const QDoubleSpinBox* edit) {
  // Tells an empty field from a zero, which value() alone cannot do: a cleared line keeps its last
  // value. Any spelling of zero comes back as "0", so a field showing 0.00 and one showing 0 are
  // treated alike, and an emptied field gives an empty string.
  const QString text = edit->cleanText().trimmed();
  if (text.isEmpty()) return {};
  return edit->value() == 0 ? QString("0") : text;
}

void TOptionsPage::ApplyUnitLimits() {
  const auto unit = foundation::E_ResUnit(std::max(0, cbResUnit->currentIndex()));
  const TUnitLimits limits = UnitLimits(unit);
  for (QDoubleSpinBox* edit : {seWidth, seHeight}) {
    // Fewer decimals round the value and a lower maximum cuts it. Blocking the signal keeps that
    // from being taken for a size typed by the user.
    const QSignalBlocker block(edit);
    edit->setDecimals(limits.Decimals);
    edit->setMaximum(limits.Maximum);
  }
  lbUnit->setText(cbResUnit->currentText());
}

void TOptionsPage::UnitChanged() {
  const auto unit = foundation::E_ResUnit(std::max(0, cbResUnit->currentIndex()));
  if (!fShowing) {
    // The old size is read and converted before the new limits apply, and written after them. With
    // the limits first, a width of 1500 going to a unit with a maximum of 100 would be cut to 100
    // before the conversion; written too early, the new size would be held to the old unit's
    // decimals and maximum.
    const TSize2 size = ConvertSizeUnit(fOldUnit, unit, {seWidth->value(), seHeight->value()}, double(GetOutputDpi()));
    ApplyUnitLimits();
    const QSignalBlocker w(seWidth), h(seHeight);
    seWidth->setValue(size.Width);
    seHeight->setValue(size.Height);
  } else {
    // The profile's own width and height are written next, so the size on screen is not converted.
    ApplyUnitLimits();
  }
  fOldUnit = unit;
  UpdateAutoSizeButtons();
  if (fShowing) return;
  // Both sides are handled in turn because their signals were blocked. In percent with Fit the
  // height takes the width; if the width is 0 it copies nothing, and the second call gives it the
  // height, so 0 and 50 become 50 and 50.
  SizeChanged(seWidth);
  SizeChanged(seHeight);
  SetModified();
}

void TOptionsPage::SizeChanged(QDoubleSpinBox* edit) {
  if (fShowing) return;
  QDoubleSpinBox* other = edit == seWidth ? seHeight : seWidth;
  // Typing a size detaches the page from a special profile.
  if (fMain.ProfileBox()->currentText().startsWith('<')) {
    fMain.ProfileBox()->setCurrentIndex(-1);
    const QSignalBlocker block(edit);
    edit->setValue(std::round(edit->value()));
  }
  // In percent with Fit both sides share one percentage, so the other side follows the edit. A
  // zero is not copied, and the blocked signal stops the two edits from calling each other.
  if (cbResUnit->currentIndex() == foundation::RU_Percent && cbMode->currentIndex() == foundation::RM_Fit &&
      FieldText(edit) != "0") {
    const QSignalBlocker block(other);
    other->setValue(edit->value());
  }
  UpdateAutoSizeButtons();
  SetModified();
}

// An automatic side makes sense only when the picture is fitted and the size is not a percentage.
// The buttons mirror the values, a side of 0 being automatic, and without the buttons the edits
// get their normal colours back so that a zero can be read.
void TOptionsPage::UpdateAutoSizeButtons() {
  const bool shown =
      cbMode->currentIndex() == foundation::RM_Fit && cbResUnit->currentIndex() != foundation::RU_Percent;
  for (auto [button, edit] : {std::pair{btAutoWidth, seWidth}, {btAutoHeight, seHeight}}) {
    button->setVisible(shown);
    const QSignalBlocker block(button);
    button->setChecked(edit->value() == 0);
    if (!shown) edit->setPalette(QPalette());
  }
}

// Handles a side becoming automatic or fixed again. The sender tells why: the button itself for a
// click, the edit when it loses the focus, null when a profile is loaded. Only a click takes the
// automatic state from the other side or brings a remembered size back.
void TOptionsPage::AutoSizeRule(QToolButton* button, QObject* sender) {
  QDoubleSpinBox* edit = button == btAutoWidth ? seWidth : seHeight;
  if (button->isChecked()) {
    // The size is remembered before it is replaced by 0, as 640 is kept in the form 64000. A value
    // that is already 0 is not stored, so running the rule twice does not lose the remembered
    // size.
    if (edit->value() > 0) edit->setProperty(kRememberedSize, int(std::lround(edit->value() * 100)));
    edit->setValue(0);
    QPalette hidden = edit->palette();
    // Painting the text in the background colour makes the field look empty while its value stays
    // 0.
    hidden.setColor(QPalette::Text, hidden.color(QPalette::Base));
    edit->setPalette(hidden);
    // Both sides must not be automatic after a click. The other button is released and its rule is
    // run as if it had been clicked, which brings back its size if one is remembered. That second
    // call takes the branch for a released button, so the recursion ends there.
    if (sender == button) {
      QToolButton* other = button == btAutoWidth ? btAutoHeight : btAutoWidth;
      other->setChecked(false);
      AutoSizeRule(other, other);
    }
    return;
  }
  const QVariant remembered = edit->property(kRememberedSize);
  // After a loss of focus or a profile load the value in the edit is the one that counts, and an
  // old size must not replace it. The memory is dropped in either case.
  if (remembered.isValid() && (sender == btAutoWidth || sender == btAutoHeight))
    edit->setValue(remembered.toInt() / 100.0);
  edit->setProperty(kRememberedSize, QVariant());
  edit->setPalette(QPalette());
}

// ---- mode, format, quality

void TOptionsPage::ModeRule() {
  // The controls that depend on the mode follow from here: the background is offered only for
  // Center, the reduce box only for Crop, and the aspect box in the modes other than Crop. Hiding
  // the row of the form takes its label along.
  const int mode = cbMode->currentIndex();
  // The cast relies on BuildResizeTab giving this tab a QFormLayout; another kind of layout there
  // would break it.
  auto* form = static_cast<QFormLayout*>(clPadColor->parentWidget()->layout());
  form->setRowVisible(clPadColor, mode == foundation::RM_Center);
  UpdateAutoSizeButtons();
  {
    const QSignalBlocker block(ckKeepAspect);
    ckKeepAspect->setChecked(mode == foundation::RM_Fit);
  }
  form->setRowVisible(ckKeepAspect, mode != foundation::RM_Crop);
  form->setRowVisible(ckReduceBeforeCrop, mode == foundation::RM_Crop);
  // When the user comes to percent with Fit, the height takes the width, as SizeChanged does while
  // typing. A profile being shown keeps its own two values.
  if (!fShowing && cbResUnit->currentIndex() == foundation::RU_Percent && mode == foundation::RM_Fit) {
    const QSignalBlocker block(seHeight);
    seHeight->setValue(seWidth->value());
  }
  SetModified();
}

void TOptionsPage::FillBitDepths() {
  const auto format = foundation::E_PicFormat(cbFormat->currentData().toInt());
  // The depth is kept by its value and not by its position, since another format may list its
  // depths differently. If the new format lacks it, the first entry is selected.
  const QVariant selected = cbBitDepth->currentData();
  {
    const QSignalBlocker block(cbBitDepth);
    cbBitDepth->clear();
    for (const TListItem& item : BitDepthItems(format)) cbBitDepth->addItem(Q(item.Caption), item.Value);
    cbBitDepth->setCurrentIndex(std::max(0, cbBitDepth->findData(selected)));
  }
  // A single depth leaves nothing to choose, so the list is greyed out.
  cbBitDepth->setEnabled(cbBitDepth->count() > 1);
}

void TOptionsPage::FormatRule() {
  const auto format = foundation::E_PicFormat(cbFormat->currentData().toInt());
  fCompressionPanel->setEnabled(CompressionEnabled(format));
  FillBitDepths();
  // One of the two compression choices must be set, because QualityRule enables the quality and
  // size edits from them.
  if (!ckQuality->isChecked() && !ckSize->isChecked()) ckQuality->setChecked(true);
  const bool dpi = DpiEnabled(format);
  ckChangeDpi->setEnabled(dpi);
  lbDpi->setEnabled(dpi);
  // The DPI value needs both a format that supports it and a tick in its box, the same condition
  // as in the handler of ckChangeDpi.
  seDpi->setEnabled(dpi && ckChangeDpi->isChecked());
  QualityRule(false);
  SetModified();
}

// "Keep original quality" applies to the quality option only. When the user switches to size, a
// tick turns into the half-ticked state, which Values() reads as false but which remembers the
// tick; switching back to quality makes it a full tick again. An unticked box stays unticked both
// ways. With clicked false, as in a profile load, the tick is not converted.
void TOptionsPage::QualityRule(bool clicked) {
  const bool quality = ckQuality->isChecked();
  sedQuality->setEnabled(quality);
  sedSize->setEnabled(ckSize->isChecked());
  // The box would report the changes made here as the user's own. SetModified is called once at
  // the end instead, and only for a real click.
  const QSignalBlocker block(ckKeepQuality);
  if (clicked && quality && ckKeepQuality->checkState() == Qt::PartiallyChecked)
    ckKeepQuality->setCheckState(Qt::Checked);
  if (clicked && !quality && ckKeepQuality->checkState() == Qt::Checked) {
    ckKeepQuality->setTristate(true);
    ckKeepQuality->setCheckState(Qt::PartiallyChecked);
  }
  ckKeepQuality->setTristate(!quality);
  ckKeepQuality->setEnabled(quality);
  if (clicked) SetModified();
}

// ---- effects

void TOptionsPage::RotateRule() {
  const bool on = ckRotate->isChecked();
  cbRotateKind->setEnabled(on);
  // The tick needs a kind to work with, so clockwise is chosen if none was selected. An existing
  // choice stays.
  if (on && cbRotateKind->currentIndex() < 0) cbRotateKind->setCurrentIndex(rkClockwise);
  if (!on) {
    const QSignalBlocker block(cbRotateKind);
    cbRotateKind->setCurrentIndex(-1);
  }
  // Called directly because the kind may be unchanged or its signal blocked, and the angle must
  // follow in those cases too.
  RotateKindRule();
}

void TOptionsPage::RotateKindRule() {
  const int kind = cbRotateKind->currentIndex();
  const bool custom = kind == rkCustom;
  if (!custom) {
    const QSignalBlocker block(sedRotateAngle);
    // A fixed kind writes its angle into the hidden edit, because Values() reads that edit whether
    // it is visible or not. The blocked signal leaves marking the change to the caller.
    sedRotateAngle->setValue(RotateKindAngle(TRotateKind(kind)));
  }
  sedRotateAngle->setVisible(custom);
  sedRotateAngle->setEnabled(custom);
}

void TOptionsPage::AdjustRule(bool scroll) {
  // The bars and their edits take input only while the box is ticked.
  fAdjustPanel->setEnabled(ckAdjust->isChecked());
  if (ckAdjust->isChecked()) {
    if (scroll)
      for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
          area->ensureWidgetVisible(fAdjustPanel);
          break;
        }
    return;
  }
  // Unticking the box discards both adjustments. The zeros reach the bars through their connection
  // with the edits.
  for (QSpinBox* edit : {seBrightness, seContrast}) edit->setValue(0);
  btResetBrightness->setVisible(false);
  btResetContrast->setVisible(false);
}

// Says whether the edited profile's watermark can be drawn at all: an image watermark needs a file
// that exists, another kind needs a text. It does not look at the tick box, which the callers test
// themselves. Without an edited profile the answer is false.
bool TOptionsPage::WatermarkUsable() const {
  const TVorpexProfile* profile = fMain.EditedProfile();
  if (!profile) return false;
  const foundation::TWatermarkInfo& wm = profile->WatermarkInfo();
  if (wm.Mode == foundation::WM_Image) {
    std::error_code ec;
    // The overload with an error code reports a failed lookup as a missing file instead of
    // throwing.
    return !wm.ImageFile.empty() && std::filesystem::exists(wm.ImageFile, ec);
  }
  return !wm.Text.empty();
}

void TOptionsPage::WatermarkRule() {
  btWatermark->setEnabled(ckWatermark->isChecked());
  // The warning shows when a watermark is switched on but has nothing to draw.
  imWatermarkWarning->setVisible(ckWatermark->isChecked() && !WatermarkUsable());
}

void TOptionsPage::EditWatermark() {
  TVorpexProfile* profile = fMain.EditedProfile();
  if (!profile) return;
  // The page's values go into the profile first, so the profile matches the controls while the
  // editor is open.
  ComponentsToProfile(*profile);
  dialogs::TfrmWatermark editor(this);
  // Modal to the main window only: the preview it opens stands apart and takes input meanwhile.
  editor.setWindowModality(Qt::WindowModal);
  editor.Links.ImageFilters = [this] { return fMain.OpenDialogNameFilters(); };
  editor.Links.LastPath = [this] { return fMain.Settings().LastPath; };
  editor.Links.SetLastPath = [this](const std::string& path) { fMain.Settings().LastPath = path; };
  // The preview window follows the editor's settings while both show.
  TMainPreview& preview = fMain.Preview();
  editor.Links.PreviewShowing = [&preview] { return preview.Showing(); };
  editor.Links.UpdatePreview = [this] { UpdatePreview(); };
  // The result tells the editor whether the toggle worked. Closing succeeds by itself, while
  // opening counts only if the preview is showing afterwards.
  editor.Links.TogglePreview = [&preview] {
    if (preview.Showing()) {
      preview.Close();
      return true;
    }
    preview.Show(false);
    return preview.Showing();
  };
  editor.Links.ShowPreviewNoReload = [&preview] { preview.Show(false, true); };
  // An open preview hides while the editor comes up, and shows again with it.
  if (preview.Showing()) {
    preview.Hide();
    editor.PreviewOn = true;
  }
  // The preview holds a pointer to an editor that lives on this stack frame. It is set just for
  // the run of Execute and has to be cleared before the method returns.
  preview.WatermarkEditor = &editor;
  const bool ok = editor.Execute(&profile->WatermarkInfo());
  preview.WatermarkEditor = nullptr;
  if (!ok) return;
  // The editor may have supplied a missing text or image, so the warning is worked out again
  // before SetModified decides about the preview.
  WatermarkRule();
  SetModified(true);
}

void TOptionsPage::EditBorder() {
  TVorpexProfile* profile = fMain.EditedProfile();
  if (!profile) return;
  dialogs::TfrmAddBorder dialog(this);
  dialog.SymmetricalBox()->setChecked(fBorderSymmetrical);
  const bool ok = dialog.Execute(&profile->BorderInfo());
  // The symmetrical setting belongs to the dialog and not to the profile, so it is kept for the
  // next opening even after a cancel.
  fBorderSymmetrical = dialog.SymmetricalBox()->isChecked();
  if (ok) SetModified();
}

void TOptionsPage::PadColorChosen(int index) {
  // An entry with a colour in its data is an ordinary choice. Its index is kept as the place to
  // return to when the colour dialog is opened later.
  if (clPadColor->itemData(index, dialogs::kColorBoxColorRole).isValid()) {
    fLastPadColorIndex = index;
    return SetModified();
  }
  // The last entry: a colour of the user's own, from the colour dialog.
  clPadColor->setCurrentIndex(fLastPadColorIndex);
  window()->raise();
  // The dialog starts from the colour chosen last. After a cancel the list already stands on that
  // entry again, and an accepted colour is selected by SelectColorInBox, whose index becomes the
  // new one to return to.
  foundation::TColor color = clPadColor->itemData(fLastPadColorIndex, dialogs::kColorBoxColorRole).toInt();
  if (dialogs::ChooseColor(this, color)) fLastPadColorIndex = dialogs::SelectColorInBox(*clPadColor, color);
  SetModified();
}

// ---- PDF page

void TOptionsPage::PdfPresetRule() {
  // Entry 0 needs no size, so the edits and the unit are disabled. The entries between it and
  // kPdfCustom fill the edits from a table in points, converted to the unit shown, and the custom
  // entry leaves the edits to the user.
  const int preset = cbPdfPageSize->currentIndex();
  if (!fSettingPdfSize && preset > 0 && preset < kPdfCustom) {
    const TPdfPreset& p = PdfPresets()[size_t(preset)];
    const int unit = cbPdfPageSizeUnit->currentIndex();
    // Without the block the handler of the edits would take the preset's own size for a typed one
    // and switch the list to the custom entry.
    const QSignalBlocker w(sePdfPageWidth), h(sePdfPageHeight);
    sePdfPageWidth->setValue(PointsToPageUnit(p.Width, unit));
    sePdfPageHeight->setValue(PointsToPageUnit(p.Height, unit));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{sePdfPageWidth, sePdfPageHeight, cbPdfPageSizeUnit})
    w->setEnabled(preset > 0);
}

// ---- action and destination

void TOptionsPage::SelectAction(foundation::E_Action action) { cbAction->setCurrentIndex(int(action)); }

// The index is used directly as the enum value, and a list without a selection counts as the first
// action.
foundation::E_Action TOptionsPage::Action() const {
  return foundation::E_Action(std::max(0, cbAction->currentIndex()));
}

void TOptionsPage::EnableActionList(bool enabled) { cbAction->setEnabled(enabled); }

// The note, with a warning sign before it, explains why the box is disabled; it is emptied and
// hidden once the tool is found.
void TOptionsPage::SetOptiPngAvailable(bool found, const std::string& note) {
  ckOptiPng->setEnabled(found);
  lbOptiPngNote->setText(found ? QString() : QString::fromUtf8("\u26A0 ") + Q(note));
  lbOptiPngNote->setVisible(!found);
}

void TOptionsPage::EnableSendByEmail(bool enabled) {
  if (auto* box = findChild<QCheckBox*>("ckSendByEmail")) box->setEnabled(enabled);
}

void TOptionsPage::ActionChanged() {
  // This entry only opens the sharing information. The list goes back to the former action with
  // its signal blocked, and since that action's rules still stand, ActionRule does not run.
  if (cbAction->currentIndex() == foundation::AC_Facebook) {
    ShowSharing();
    const QSignalBlocker block(cbAction);
    cbAction->setCurrentIndex(fOldActionIndex);
    return;
  }
  fOldActionIndex = cbAction->currentIndex();
  ActionRule();
}

void TOptionsPage::ActionRule() {
  // The rules are worked out from the action and the present destination, then applied. They may
  // replace the destination, and the menu check and the mask rule come after that because both
  // look at the resulting field.
  const TActionRules rules =
      ActionRules(Action(), SameFolderChosen(), fMain.DestinationEdit()->text().toStdString(), DefaultOutputFileName());
  if (rules.ChooseSameFolder) SetDestinationField(kTagSameAsOriginal, T(kSameAsOriginal));
  if (rules.Destination) SetDestinationField(0, Q(*rules.Destination));
  fMain.EnableDestination(rules.DestinationEnabled, rules.SpecialDestinationsEnabled);
  fSpecialDestinations = rules.SpecialDestinationsEnabled;
  CheckDestinationMenu();
  fTabs->setTabVisible(fTabs->indexOf(fPdfTab), rules.PdfTabVisible);
  // Until the main window is initialized the mask is left as it is.
  if (fMain.Initialized()) MaskRule();
  cbFilenameMask->setEnabled(rules.MaskEnabled);
  SetModified();
}

void TOptionsPage::MaskRule() {
  TMaskRuleInput input;
  input.Action = Action();
  input.Mask = cbFilenameMask->currentText().toStdString();
  input.MaskSwitch = fMain.CommandLine().Has("mask");
  input.SameFolder = SameFolderChosen();
  input.Format = foundation::E_PicFormat(cbFormat->currentData().toInt());
  // An empty result leaves the mask alone. The write sends no textEdited, so it is not taken for
  // the user's own mask.
  if (const auto mask = DefaultMaskRule(input, fMaskAutomatic)) cbFilenameMask->setCurrentText(Q(*mask));
}

void TOptionsPage::DefaultMaskChanged(const std::string& oldMask) {
  // A profile made in code (a special one) shows the default mask it was given; it follows too.
  const TVorpexProfile* edited = fMain.EditedProfile();
  if (!fMaskAutomatic && edited && !edited->CanSave && cbFilenameMask->currentText().toStdString() == oldMask)
    cbFilenameMask->setCurrentText(Q(DefaultCopyMask()));
  MaskRule();
}

bool TOptionsPage::SameFolderChosen() const { return fMain.DestinationTag() == kTagSameAsOriginal; }

void TOptionsPage::SetDestinationField(int tag, const QString& text) {
  // The tag goes in before the text, because setText sends textChanged and the handler reads the
  // destination from the field at once. In the other order it would meet the new text with the old
  // tag.
  fMain.SetDestinationTag(tag);
  fMain.DestinationEdit()->setText(text);
}

void TOptionsPage::DestinationToField(const std::string& stored) {
  // A frame's own entry stays while the profile names it.
  if (fMain.IsDigitalFrameDestination() && stored == fMain.DestinationEdit()->text().toStdString()) return;
  fMain.StoredDestinationToField(stored);
}

std::string TOptionsPage::FieldToDestination() const { return fMain.DestinationOfField(); }

void TOptionsPage::CheckDestinationMenu() {
  // The destination menu is made before the page and knows every entry, frames included.
  fMain.CheckDestinationMenu();
}

void TOptionsPage::ShowSharing() {
  common::TrackStatsEvent("ShareOnFacebook", "Selected", 0);
  common::FlushStatsEvents();
  const QString url = Q(foundation::DownloadUrl());
  // The address is escaped because it goes into rich text, and %1 is filled in both places. An
  // empty address gives no link, and the message then stands alone.
  const QString link = url.isEmpty() ? QString() : QString("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped());
  // A handler set from outside replaces the dialog and receives the finished link.
  if (ShowSharingInformation) return ShowSharingInformation(link);
  QDialog dialog(this);
  dialog.setObjectName("frmSharingInformation");
  dialog.setWindowTitle(T("Information"));
  auto* instruction = new QLabel(T("Share on Facebook"), &dialog);
  QFont bold = instruction->font();
  bold.setBold(true);
  instruction->setFont(bold);
  auto* content =
      new QLabel(T("We have an app for that. Download it here:") + (link.isEmpty() ? "" : "<br><br>" + link), &dialog);
  content->setTextFormat(Qt::RichText);
  connect(content, &QLabel::linkActivated, &dialog,
          [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(instruction);
  layout->addWidget(content);
  layout->addWidget(buttons);
  dialogs::ExecAnswered(dialog, T("Information"), T("Share on Facebook"),
                        T("We have an app for that. Download it here:"));
}

// ---- checks and marks

bool TOptionsPage::ValidateResolution() {
  // The texts are passed instead of the values so that the check can tell an empty field from a
  // zero.
  const TResolutionCheck check = CheckResolution(FieldText(seWidth).toStdString(), FieldText(seHeight).toStdString(),
                                                 foundation::E_ResizeMode(cbMode->currentIndex()));
  // The field at fault is remembered, because FocusField uses it when a later message concerns the
  // size.
  fResolutionFocus = check.Focus == TResolutionField::rfHeight ? seHeight : seWidth;
  if (check.Ok) return true;
  // The page is brought up before the message so that the user sees the field it speaks of. The
  // focus is set after the message box has closed, since the box takes the focus while it is open.
  fMain.ShowPage(pgOptions);
  foundation::TPrompter::Instance().MessageBox(Q(check.Message), foundation::kProductName, foundation::MB_ICONWARNING);
  foundation::FocusControlOnPage(fResolutionFocus);
  return false;
}

void TOptionsPage::FocusField(TProcessField field) {
  QWidget* control = nullptr;
  switch (field) {
    case TProcessField::pfQuality: control = sedQuality; break;
    case TProcessField::pfSize: control = sedSize; break;
    case TProcessField::pfWidth: control = fResolutionFocus ? fResolutionFocus : seWidth; break;
    case TProcessField::pfPdfPage: control = cbPdfPageSize; break;
    case TProcessField::pfMask: control = cbFilenameMask; break;
    case TProcessField::pfWatermark: control = ckWatermark; break;
    // The remaining fields have no control here, so neither the page nor the focus changes.
    default: return;
  }
  fMain.ShowPage(pgOptions);
  foundation::FocusControlOnPage(control);
}

// The common end of nearly every change on the page. While Quiet() holds it does nothing, so the
// rules may call it freely during a load. Otherwise it enables saving, marks the settings and
// schedules the preview, except after a watermark change that leaves nothing to draw.
void TOptionsPage::SetModified(bool fromWatermark) {
  if (Quiet()) return;
  fMain.SaveProfileButton()->setEnabled(true);
  fMain.SetSettingsModified();
  if (!fromWatermark || WatermarkUsable()) UpdatePreview();
}

void TOptionsPage::UpdatePreview() { fPreviewTimer.start(); }

// The qualifier is needed: inside the class the plain name would find this method and not the free
// function.
int TOptionsPage::GetOutputDpi() const { return app::GetOutputDpi(ckChangeDpi->isChecked(), seDpi->value()); }

void TOptionsPage::ShowStartHints(QWidget* control) {
  if (!control) return;
  if (control->objectName() == "btAddFiles")
    ShowBalloonHint(control, T("Click here to add files"));
  else if (control->objectName() == "btPageNext")
    ShowBalloonHint(control, T("Click here to select your options"));
}

void TOptionsPage::ShowBalloonHint(QWidget* control, const QString& text) {
  // Hints of this kind appear only during the first run.
  if (!fMain.Settings().FirstRun || !control) return;
  fBalloon->ShowAt(control, T("Hint"), text, true, kBalloonMs, true);
}

void TOptionsPage::InsertMaskTag(const std::string& link) {
  if (!cbFilenameMask->isEnabled()) return;
  std::string tag = link;
  // Two of the links stand for a question rather than a fixed tag. A cancelled question leaves the
  // mask as it was; other links are added as they are.
  if (link == "%N=x") {
    int start = 1;
    if (!AskCounterStart || !AskCounterStart(start)) return;
    tag = CounterTag(start);
  } else if (link == "%X-Date") {
    std::string format;
    if (!AskDateFormat || !AskDateFormat(format)) return;
    tag = DateTag(format);
  }
  // The tag goes to the end of the mask, wherever the cursor stood, and the cursor is placed
  // behind it. Writing from code sends no textEdited, so the automatic flag has to be cleared by
  // hand below.
  cbFilenameMask->setCurrentText(cbFilenameMask->currentText() + Q(tag));
  cbFilenameMask->setFocus();
  cbFilenameMask->lineEdit()->setCursorPosition(int(cbFilenameMask->currentText().size()));
  fMaskAutomatic = false;
  SetModified();
}

// ---- keys and focus

namespace {

// Drops the characters a file name may not hold; true when there were any.
bool DropRefusedMaskChars(QString& text) {
  const qsizetype before = text.size();
  // The text is changed in place, so the caller can go on with what is left, as the input method
  // branch does.
  text.removeIf([](QChar c) { return IsRefusedMaskChar(c.unicode()); });
  return text.size() != before;
}

}  // namespace

void TOptionsPage::RefuseMaskChars() {
  if (Beep) Beep();
  // This balloon has no header and no close button and is not tied to the first run; it goes away
  // by itself after five seconds.
  fBalloon->ShowAt(cbFilenameMask, {}, Q(RefusedCharsMessage()), false, kBalloonMs);
}

bool TOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbFilenameMask) {
    if (event->type() == QEvent::KeyPress) {
      QString text = static_cast<QKeyEvent*>(event)->text();
      // A key with a refused character is swallowed whole and does not reach the line. Keys
      // without text, such as the arrows, have nothing to drop and pass through.
      if (DropRefusedMaskChars(text)) {
        RefuseMaskChars();
        return true;
      }
    } else if (event->type() == QEvent::InputMethod) {
      auto* input = static_cast<QInputMethodEvent*>(event);
      QString text = input->commitString();
      // An input method can commit several characters at once, so only the refused ones are
      // removed and the event goes on with the rest, its replacement range unchanged.
      if (DropRefusedMaskChars(text)) {
        input->setCommitString(text, input->replacementStart(), input->replacementLength());
        RefuseMaskChars();
      }
    }
  }
  if (watched == seWidth && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Lets the user type a size in one go: in 800x600 the x moves to the height. The tab reason
    // makes the spin box select its content, so 600 replaces the old height.
    if (text == "x" || text == "X") {
      seHeight->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  QDoubleSpinBox* edit = watched == seWidth ? seWidth : watched == seHeight ? seHeight : nullptr;
  if (edit) {
    // A zero stands for an automatic size whose text may be hidden. On entering the field the line
    // is emptied and the normal colours return, so that typing starts clean and can be seen.
    if (event->type() == QEvent::FocusIn && edit->value() == 0) {
      if (auto* line = edit->findChild<QLineEdit*>()) line->clear();
      edit->setPalette(QPalette());
    } else if (event->type() == QEvent::FocusOut) {
      // On leaving, a side whose button is still checked goes back to a hidden 0. The edit is
      // passed as the sender, so no remembered size replaces what was typed.
      AutoSizeRule(edit == seWidth ? btAutoWidth : btAutoHeight, edit);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TOptionsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  foundation::SetProfileDefaultMask(DefaultCopyMask());
  // Every text given in code, in the new language; the selections stay.
  foundation::RetranslateCodeTexts(this);
  // The lists below were filled without registered texts, so they are made anew. The bit depth is
  // found again by its value, the scaler and the level by their index.
  FillBitDepths();
  FillScalers(cbScaler);
  DecorateModeList(*cbMode);
  const int level = cbOptiPngLevel->currentIndex();
  Fill(cbOptiPngLevel, OptiPngLevelItems(), false);
  {
    const QSignalBlocker block(cbOptiPngLevel);
    cbOptiPngLevel->setCurrentIndex(level);
  }
  ckOptiPng->setText(Q(foundation::FormatTranslated("Optimize PNG files using %s", "OptiPNG")));
  // The label copies the text of the unit list, so it has to follow the translation of that list.
  lbUnit->setText(cbResUnit->currentText());
}

// ---- dialogs of the page

TInsertCounterDialog::TInsertCounterDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmInsertCounter");
  // The dialog is made for one question and then dropped, so its texts are translated once and
  // need no registration for a change of language.
  setWindowTitle(T("Insert tag"));
  auto* instruction = Named(new QLabel(T("Insert counter"), this), "lbInstruction");
  QFont bold = instruction->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() + 2);
  instruction->setFont(bold);
  auto* label = Named(new QLabel(T("Start counting from:"), this), "lbContent");
  fStart = Whole(this, "seStart", 0, kCounterMaximum);
  fStart->setFixedWidth(foundation::ScaleForDpi(80));
  fStart->setValue(1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(T("OK"), QDialogButtonBox::AcceptRole)->setObjectName("btOK");
  buttons->addButton(T("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("btCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(fStart);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instruction);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

// start is the suggestion on the way in and the answer on the way out. A cancel leaves it
// unchanged, and a suggestion outside 0 to 1000 is cut to that range by the spin box.
bool TInsertCounterDialog::Ask(QWidget* parent, int& start) {
  TInsertCounterDialog dialog(parent);
  dialog.fStart->setValue(start);
  if (!dialogs::ExecAnswered(dialog, T("Insert tag"), T("Insert counter"), T("Start counting from:"))) return false;
  start = dialog.fStart->value();
  return true;
}

bool BrowseForFolder(QWidget* owner, const QString& title, std::string& folder) {
  bool newStyle = true;
  try {
    // A registry value chooses between the two folder dialogs. If it is missing, the default true
    // selects the Qt dialog.
    newStyle = foundation::ReadRegBool(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "NewFolderDlg", false,
                                       true);
  } catch (const std::exception&) {  // a value of another type: the default
  }
  if (!newStyle) {
    TBrowseFolder picker(owner);
    picker.Title = title.toStdString();
    picker.Path = folder;
    picker.Flags = {BF_NEWDIALOGSTYLE, BF_RETURNONLYFSDIRS, BF_STATUSTEXT};
    // In both branches folder is written only after a choice was made, so a cancel leaves the
    // caller's path as it was.
    if (!picker.Execute()) return false;
    folder = picker.Path;
    return true;
  }
  QFileDialog dialog(owner);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Without a folder to start from, the dialog opens in the user's start folder.
  dialog.setDirectory(folder.empty() ? foundation::UserStartFolder() : Q(folder));
  if (!dialogs::ExecAnswered(dialog, title) || dialog.selectedFiles().isEmpty()) return false;
  folder = dialog.selectedFiles().front().toStdString();
  return true;
}

}  // namespace app
