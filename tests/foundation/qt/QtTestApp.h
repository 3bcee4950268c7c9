// Test helper: the one offscreen QApplication of a Qt test program, made before the first
// test (and ended after the last, while Qt's globals still stand), or on first use.
#pragma once

#include <QApplication>
#include <cstdlib>

#include "tests/support/QtTestEnvironment.h"

namespace testsupport {

inline QApplication& QtTestApp() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "foundation_qt_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

}  // namespace testsupport
