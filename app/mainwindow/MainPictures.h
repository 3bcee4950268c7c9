// The program's own pictures, compiled in from pictures.qrc: the left menu's items, the file
// toolbar's buttons in the 16- or 24-pixel set, and the product's and maker's logos.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace app {

// From 140 dpi on the larger pictures are used (the menu's 32-pixel, the toolbar's 24-pixel).
inline constexpr int kLargePicturesDpi = 140;
bool LargePicturesAt(int pixelsPerInch);
// For the primary screen, through the screen scaling.
bool LargePictures();

// The toolbar picture size: 16, or 24 with large pictures.
int ImageListSize();
// A left-menu item's picture ("images", "options", "preview", "settings", "info").
QIcon MenuPicture(const QString& name);
int MenuPictureSize();
// A file-toolbar picture ("clear", "sort", "view") in the image list's size.
QIcon ToolbarPicture(const QString& name);
// "TNWLOGO" or "PMBKLOGO"; a null pixmap when missing.
QPixmap LogoPicture(const QString& name);

}  // namespace app
