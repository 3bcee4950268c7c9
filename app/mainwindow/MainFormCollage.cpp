// The main window's collage step: the collage window over the listed files, whose picture the
// main window keeps until a run's worker takes it over.
#include <QPushButton>
#include <exception>

#include "app/mainwindow/MainForm.h"
#include "collage/qt/CollageMain.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"
#include "raster/core/PxBitmap.h"

namespace app {

void TfrmMain::SetCollageBmp(std::unique_ptr<raster::TPxBitmap> bitmap) { fCollageBmp = std::move(bitmap); }

bool TfrmMain::RunCollage() {
  fCollageBmp.reset();
  btOk->setEnabled(false);
  btPageBack->setEnabled(false);
  bool made = false;
  try {
    collage::TfrmCollageMain window(this);
    foundation::RelocaliseForm(&window);
    window.btSave->setText(QString::fromStdString(foundation::TranslateText("Apply")));
    const std::vector<std::string> files = ImageFiles();
    made = window.Execute(&files, &fCollageBmp);
  } catch (const std::exception&) {
    made = false;
  }
  btOk->setEnabled(true);
  btPageBack->setEnabled(true);
  return made;
}

}  // namespace app
