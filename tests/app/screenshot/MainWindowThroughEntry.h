// The main window brought up the way the program brings it up, through its entry without
// parameters, for a screenshot test to drive.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "app/start/Entry.h"
#include "app/mainwindow/MainForm.h"
#include "foundation/qt/Prompter.h"

namespace screenshot {

// check gets the shown window before the message loop; the window is closed after it, also
// when check stopped at a failed assertion. Every prompt meanwhile is answered with its
// default. The entry must end with exit code 0.
inline void CheckMainWindowThroughEntry(const std::function<void(app::TfrmMain&)>& check) {
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  app::TEntryServices services = app::DefaultEntryServices();
  bool reached = false;
  services.OnMainWindow = [&](app::TfrmMain& main) {
    reached = true;
    check(main);
    main.close();
  };
  EXPECT_EQ(app::TarnowellMain({}, services), 0);
  EXPECT_TRUE(reached) << "the entry never showed the main window";
  foundation::TPrompter::Instance().SetAnswerer({});
}

}  // namespace screenshot
