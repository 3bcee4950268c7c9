// The GIF test suite that ships with gdk-pixbuf's installed tests (Debian package
// gdk-pixbuf-tests): each file's .conf names the screen size and the pictures a
// viewer shows, as RGBA files; a file with no pictures is one a reader refuses.
// Every file is read picture by picture as the batch engine reads an animation
// and compared with those pictures (two fully transparent pixels equal whatever
// their colour).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/codecs/gif/GifTestSupport.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace giftest;

const fs::path kSuite = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite";

// Sections of a .conf file: name -> key -> value.
using TConf = std::map<std::string, std::map<std::string, std::string>>;

TConf ReadConf(const fs::path& path) {
  TConf conf;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    conf[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return conf;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream s(list);
  for (std::string item; std::getline(s, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Why Pictures, a file's pictures, are not the suite's frames of Conf.
std::string Mismatch(const TConf& conf, const std::vector<std::string>& frames, int width, int height,
                     const std::vector<TPicture>& pictures) {
  if (frames.empty()) return pictures.empty() ? "" : "read, the suite refuses it";
  if (pictures.size() != frames.size())
    return std::to_string(pictures.size()) + " pictures instead of " + std::to_string(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    const TPicture& picture = pictures[k];
    const std::string at = "picture " + std::to_string(k) + ": ";
    if (picture.Width != width || picture.Height != height)
      return at + std::to_string(picture.Width) + "x" + std::to_string(picture.Height) + " instead of " +
             std::to_string(width) + "x" + std::to_string(height);
    const std::vector<uint8_t> expected = ReadBytes(kSuite / conf.at(frames[k]).at("pixels"));
    const int different = DifferentPixels(picture.RGBA, expected);
    if (different != 0) return at + std::to_string(different) + " pixels differ";
  }
  return "";
}

// Why the file of Conf does not read as the suite expects; empty when it does.
std::string Mismatch(const fs::path& gif, const TConf& conf) {
  const auto& config = conf.at("config");
  const int width = std::stoi(config.at("width")), height = std::stoi(config.at("height"));
  const std::vector<std::string> frames = Split(config.at("frames"));
  const struct {
    const char* how;
    bool palette, givesBack;
  } roads[] = {{"as a palette picture, ", true, false},
               {"as a palette picture given back, ", true, true},
               {"in true colour, ", false, false}};
  for (const auto& road : roads) {
    const std::string why =
        Mismatch(conf, frames, width, height, EnginePictures(gif.string(), road.palette, road.givesBack));
    if (!why.empty()) return road.how + why;
  }
  return "";
}

class GIFSuite : public imageio::testing::ImageIOModuleTest {};

// Files the suite reads otherwise than we do, on purpose.
const std::map<std::string, std::string> kKnownDifferences = {
    {"images-overlap", "two pictures drawn with no delay, each over the whole screen: an animation of two frames, "
                       "as the suite's files read as animations show them"},
    {"plain-text", "the picture after a plain text extension is read, the text left out"},
    {"invalid-colors", "indices past the colour table are black"},
};

TEST_F(GIFSuite, EveryFileReadsAsTheSuiteExpects) {
  if (!fs::is_directory(kSuite)) TW_SKIP_MISSING("the GIF test suite of gdk-pixbuf-tests is missing");
  int files = 0, matching = 0;
  for (const auto& entry : fs::directory_iterator(kSuite)) {
    if (entry.path().extension() != ".conf") continue;
    ++files;
    const TConf conf = ReadConf(entry.path());
    const std::string name = entry.path().stem().string();
    const std::string why = Mismatch(kSuite / conf.at("config").at("input"), conf);
    if (why.empty()) ++matching;
    if (kKnownDifferences.count(name) == 0) {
      EXPECT_EQ(why, "") << name;
    }
  }
  std::cout << matching << " of " << files << " files of the GIF test suite read as it expects\n";
  EXPECT_GE(files, 80);
}

// The GIF files gdk-pixbuf's tests expect a reader to refuse (beside the suite's own): damaged
// screens and data, frames past the limits, codes past the table. We refuse them too.
TEST_F(GIFSuite, TheFilesGdkPixbufRefusesAreRefused) {
  const fs::path failing = kSuite.parent_path() / "fail";
  if (!fs::is_directory(failing)) TW_SKIP_MISSING("the failing images of gdk-pixbuf-tests are missing");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(failing)) {
    if (entry.path().extension() != ".gif") continue;
    ++files;
    EXPECT_TRUE(EnginePictures(entry.path().string()).empty()) << entry.path().filename();
  }
  EXPECT_GE(files, 9);
}

}  // namespace
