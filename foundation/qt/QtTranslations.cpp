// Qt's translation catalogue of the program's language, kept installed in the application.
#include "foundation/qt/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "foundation/localiser/LocaleIds.h"

namespace foundation {
namespace {

// The application does not take ownership of an installed translator, so it is kept here for as
// long as it is in use.
std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

bool UseQtTranslations(uint32_t lcid) {
  // The old catalogue goes before anything can fail, so each early return below leaves Qt's
  // built-in English texts.
  if (std::unique_ptr<QTranslator>& old = Installed()) {
    QCoreApplication::removeTranslator(old.get());
    old.reset();
  }
  const TLocaleInfo* info = LocaleInfoByLCID(lcid);
  if (!info || info->Name.starts_with("en")) return false;
  const QLocale locale(QString::fromUtf8(info->Name.data(), qsizetype(info->Name.size())));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  // "qtbase_pt_BR.qm", else "qtbase_pt.qm".
  if (!translator->load(locale, "qtbase", "_", folder)) return false;
  // The application keeps the bare pointer. Moving the unique_ptr afterwards changes the owner but
  // not the object's address.
  QCoreApplication::installTranslator(translator.get());
  Installed() = std::move(translator);
  return true;
}

}  // namespace foundation
