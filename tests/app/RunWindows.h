// The program's two windows made in the test process for runs over JPEGs the test makes, with
// a profile of the scratch user's profiles file chosen as the command line chooses it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/MainForm.h"
#include "app/run/ProgressForm.h"
#include "engine/PicVorpex.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/ImageLibraries.h"
#include "tests/foundation/ScopedEnv.h"

namespace apptest {

class TRunWindows {
 public:
  TRunWindows() {
    // Every time: a program started in this process before (its entry) shut them down at its end.
    enginetest::StartImageLibraries();
    std::filesystem::create_directories(Xdg.AppDataFolder());
  }
  ~TRunWindows() { Close(); }

  std::string P(const std::string& name) const { return Xdg.Dir().File(name); }
  // JPEGs of the size in in/, one made and copied to the other names.
  std::vector<std::string> MakeJpegs(const std::vector<std::string>& names, const std::string& size = "120x80") {
    namespace fs = std::filesystem;
    fs::create_directories(P("in"));
    const std::string first = P("in/" + names.front());
    EXPECT_TRUE(imtest::Convert("-size " + size + " plasma:fractal -quality 92 " + enginetest::Quote(first)));
    std::vector<std::string> files{first};
    for (size_t i = 1; i < names.size(); ++i) {
      fs::copy_file(first, P("in/" + names[i]), fs::copy_options::overwrite_existing);
      files.push_back(P("in/" + names[i]));
    }
    return files;
  }
  // Count JPEGs named p0.jpg, p1.jpg...: a run long enough to be stopped on the way.
  std::vector<std::string> MakeManyJpegs(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    return MakeJpegs(names, "1600x1200");
  }
  // JPEGs of at most 64 x 64 pixels into out/ (made here: Process asks before it makes a
  // missing destination), unless edit says otherwise.
  bool AddProfile(const std::string& name, const enginetest::TProfileEdit& edit = {}) {
    std::filesystem::create_directories(P("out"));
    return enginetest::WriteProfile(Xdg.AppDataFolder() + "/vorpex5_profiles.ini", name, P("out"), "%F",
                                    [&](foundation::TVorpexProfile& p) {
                                      p.Width = 64;
                                      p.Height = 64;
                                      if (edit) edit(p);
                                    });
  }
  void Start(const std::string& profile) {
    Main = std::make_unique<app::TfrmMain>(app::TCommandLine({"-profile=" + profile}));
    Progress = std::make_unique<app::TfrmProgress>();
    Main->SetProgressWindow(Progress.get());
    Main->Settings().TutorialPrompt = false;
    Main->AppEventsActivate();
  }
  // Lists the files and presses Process; false when no worker started.
  bool Process(const std::vector<std::string>& files) {
    Main->AddPaths(files);
    Main->btOKClick();
    return Main->PicVorpex() != nullptr;
  }
  bool WaitForEnd() {
    return SpinUntil([&] { return Main->PicVorpex() == nullptr; }, std::chrono::seconds(120));
  }
  // The main window goes first: it frees the worker before its run host.
  void Close() {
    Main.reset();
    Progress.reset();
  }

  testsupport::ScratchXdg Xdg;
  std::unique_ptr<app::TfrmMain> Main;
  std::unique_ptr<app::TfrmProgress> Progress;
};

}  // namespace apptest
