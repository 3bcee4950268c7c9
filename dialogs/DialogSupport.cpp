// What the dialogs share: modal dialogs through the prompter, colours and the colour dialog.
#include "dialogs/DialogSupport.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "foundation/localiser/Localiser.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace dialogs {

using foundation::TColor;

bool ExecAnswered(QDialog& dialog, const QString& caption, const QString& instruction, const QString& content) {
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = caption;
  describe.Instruction = instruction;
  describe.Content = content;
  return foundation::TPrompter::Instance().ExecDialogAccepted(dialog, describe);
}

namespace {

// Beside the title: the window icon, the minimise, maximise and close buttons and the
// frame's padding, generously.
constexpr int kTitleBarExtra = 140;

// A line of no height across the dialog whose width follows the dialog's title.
class TTitleWidth : public QWidget {
 public:
  explicit TTitleWidth(QDialog& dialog) : QWidget(&dialog), fDialog(dialog) {
    setObjectName("wdTitleWidth");
    setFixedHeight(0);
    Update();
    dialog.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &fDialog && (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show))
      Update();
    return QWidget::eventFilter(watched, event);
  }

 private:
  void Update() { setMinimumWidth(TitleBarWidth(fDialog.windowTitle(), fDialog.font())); }
  QDialog& fDialog;
};

}  // namespace

int TitleBarWidth(const QString& title, const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(ShownWindowTitle(title)) + kTitleBarExtra;
}

QString ShownWindowTitle(const QString& title) {
  // The window system shows the program's name after the title.
  const QString name = QGuiApplication::applicationDisplayName();
  if (name.isEmpty() || title.endsWith(name)) return title;
  return title.isEmpty() ? name : title + QString::fromUtf8(" \u2014 ") + name;
}

QString TitleNamingProgramOnce(const QString& caption) {
  const QString lead = QGuiApplication::applicationDisplayName() + " - ";
  if (QGuiApplication::applicationDisplayName().isEmpty() || !caption.startsWith(lead) || caption.size() == lead.size())
    return caption;
  return caption.mid(lead.size());
}

void KeepTitleWhole(QDialog& dialog) {
  auto* layout = qobject_cast<QBoxLayout*>(dialog.layout());
  if (!layout || dialog.findChild<QWidget*>("wdTitleWidth", Qt::FindDirectChildrenOnly)) return;
  layout->addWidget(new TTitleWidth(dialog));
}

QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }
TColor FromQColor(const QColor& color) { return TColor(color.red() | (color.green() << 8) | (color.blue() << 16)); }

QIcon ColorSwatch(TColor color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ToQColor(color));
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

std::span<const std::pair<const char*, TColor>> StandardColors() {
  using foundation::TT;  // the names are translated where they are shown
  static constexpr std::pair<const char*, TColor> kColors[] = {
      {TT("Black"), 0x000000},  {TT("Maroon"), 0x000080},  {TT("Green"), 0x008000}, {TT("Olive"), 0x008080},
      {TT("Navy"), 0x800000},   {TT("Purple"), 0x800080},  {TT("Teal"), 0x808000},  {TT("Gray"), 0x808080},
      {TT("Silver"), 0xC0C0C0}, {TT("Red"), 0x0000FF},     {TT("Lime"), 0x00FF00},  {TT("Yellow"), 0x00FFFF},
      {TT("Blue"), 0xFF0000},   {TT("Fuchsia"), 0xFF00FF}, {TT("Aqua"), 0xFFFF00},  {TT("White"), 0xFFFFFF},
  };
  return kColors;
}

int SelectColorInBox(QComboBox& box, TColor color) {
  int index = -1;
  for (int i = 0; i < box.count() && index < 0; ++i)
    if (box.itemData(i, kColorBoxColorRole).isValid() && TColor(box.itemData(i, kColorBoxColorRole).toInt()) == color)
      index = i;
  if (index < 0) {
    for (int i = 0; i < box.count(); ++i)
      if (box.itemData(i, kColorBoxCustomRole).isValid()) index = i;
    if (index < 0) {
      index = std::max(box.count() - 1, 0);
      box.insertItem(index, QString());
      box.setItemData(index, true, kColorBoxCustomRole);
    }
    box.setItemIcon(index, ColorSwatch(color));
    box.setItemText(index, ToQColor(color).name().toUpper());
    box.setItemData(index, color, kColorBoxColorRole);
  }
  box.setCurrentIndex(index);
  return index;
}

bool ChooseColor(QWidget* owner, TColor& color) {
  QColorDialog dialog(ToQColor(color), owner);
  if (!ExecAnswered(dialog, dialog.windowTitle())) return false;
  color = FromQColor(dialog.result() == QDialog::Accepted ? dialog.selectedColor() : dialog.currentColor());
  return true;
}

}  // namespace dialogs
