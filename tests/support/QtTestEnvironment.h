// The one offscreen application of a test program of windows, made before the first test
// and ended after the last while Qt's own globals still stand.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace qttest {

// Tests that press the real buttons say so to the prompter.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fApp = std::make_unique<QApplication>(fArgc, fArgv);
  }
  void TearDown() override { fApp.reset(); }

 private:
  int fArgc = 1;
  char fName[10] = "app_tests";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<QApplication> fApp;
};

// A test program that makes its own application (a screenshot program) defines
// TW_APPTEST_OWN_APPLICATION.
#ifndef TW_APPTEST_OWN_APPLICATION
inline ::testing::Environment* const gQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);
#endif

}  // namespace qttest
