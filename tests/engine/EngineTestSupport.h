// Shared pieces of the engine tests: images made with ImageMagick and exiftool, a run state
// for calling the file road's steps directly, and a worker driven through the command-line host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/CommandLineRunHost.h"
#include "engine/PicVorpex.h"
#include "tests/engine/ImageLibraries.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace enginetest {

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

inline bool HaveTools() {
  return imtest::HaveImageMagick() && std::filesystem::exists("/usr/bin/exiftool");
}

inline bool ExifTool(const std::string& args) {
  return std::system(("/usr/bin/exiftool -q -q -overwrite_original " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command printed, without its closing line breaks.
inline std::string CommandText(const std::string& command) {
  const auto out = imtest::CommandOutput(command);
  std::string text(out.begin(), out.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Puts four 16 x 16 GIFs side by side on a 32 x 32 screen (gifsicle) as the frames
// of one file (left to right, top to bottom; none over another, no delay); what it printed.
inline std::string MergeGifTiles(const std::string (&Tiles)[4], const std::string& Out) {
  return CommandText("gifsicle --merge --logical-screen 32x32 --position 0,0 " + Quote(Tiles[0]) +
                     " --position 16,0 " + Quote(Tiles[1]) + " --position 0,16 " + Quote(Tiles[2]) +
                     " --position 16,16 " + Quote(Tiles[3]) + " > " + Quote(Out));
}

inline std::string ExifToolValue(const std::string& tag, const std::string& path) {
  return CommandText("/usr/bin/exiftool -s3 -n -" + tag + " " + Quote(path) + " 2>/dev/null");
}

// A JPEG whose left half is red and right half blue.
inline std::string MakeTwoColourJpeg(const testsupport::ScratchDir& dir, const std::string& name, int width,
                                     int height) {
  const std::string path = dir.File(name);
  const std::string half = std::to_string(width / 2) + "x" + std::to_string(height);
  EXPECT_TRUE(imtest::Convert("-size " + half + " xc:red -size " + half + " xc:blue +append -quality 95 " + Quote(path)));
  return path;
}

// A run of the given profile, set up as Execute would for a single-task run outside preview.
inline std::shared_ptr<engine::TRunState> MakeRun(const std::vector<std::string>& files) {
  auto run = std::make_shared<engine::TRunState>(1);
  run->ProfileCopy = std::make_unique<foundation::TVorpexProfile>();
  run->Settings.Profile = run->ProfileCopy.get();
  run->Settings.Files = files;
  return run;
}

// A worker with its command-line host; Run() starts it and waits for OnFinished.
struct TWorkerRig {
  engine::TCommandLineRunHost host;
  foundation::TVorpexProfile profile;
  std::unique_ptr<engine::TPicVorpex> worker = std::make_unique<engine::TPicVorpex>(host);
  int finished = 0;

  explicit TWorkerRig(engine::TRunAnswers answers = {}) : host(answers) {
    worker->Profile = &profile;
    worker->OnFinished = [this](engine::TPicVorpex&) { ++finished; };
  }
  bool WaitFinished(int count = 1, std::chrono::milliseconds timeout = testsupport::kHangLimit) {
    return host.RunUntil([&] { return finished >= count; }, timeout);
  }
  bool Logged(const std::string& part) const {
    for (const auto& [kind, text] : host.LogLines())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace enginetest
