// Picks the picture set for the screen's resolution and loads the compiled-in pictures.
#include "app/mainwindow/MainPictures.h"

#include "foundation/qt/FormUtils.h"

// The resources sit in the program's static library: registered on first use (outside any
// namespace, as the registration function is global).
static void InitPictures() {
  static const bool done = [] {
    Q_INIT_RESOURCE(pictures);
    return true;
  }();
  (void)done;
}

namespace app {

namespace {
constexpr int kBaseDpi = 96;

QIcon Picture(const QString& name, int size) {
  InitPictures();
  return QIcon(QStringLiteral(":/pictures/%1_%2").arg(name).arg(size));
}
}  // namespace

bool LargePicturesAt(int pixelsPerInch) { return pixelsPerInch >= kLargePicturesDpi; }

bool LargePictures() { return LargePicturesAt(foundation::ScaleForDpi(kBaseDpi)); }

int ImageListSize() { return LargePictures() ? 24 : 16; }

int MenuPictureSize() { return LargePictures() ? 32 : 24; }

QIcon MenuPicture(const QString& name) { return Picture(name, MenuPictureSize()); }

QIcon ToolbarPicture(const QString& name) { return Picture(name, ImageListSize()); }

QPixmap LogoPicture(const QString& name) {
  InitPictures();
  return QPixmap(":/pictures/" + name);
}

}  // namespace app
