// The PNG optimiser: "optipng" beside the program or on PATH, started with an argument
// vector (never through a shell) on a file in a private temporary folder, and waited for.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/ImageItem.h"
#include "engine/OutputFile.h"
#include "engine/PicVorpex.h"
#include "engine/WriteOutputSteps.h"
#include "foundation/product/ProductUtils.h"
#include "platform/UserFolders.h"
#include "platform/Spawn.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOptiPng = "optipng";

std::string OptimizerProgram() {
  const std::string beside = platform::ProgramFolder() + kOptiPng;
  return ::access(beside.c_str(), X_OK) == 0 ? beside : std::string(kOptiPng);
}

// A folder only this process uses, removed with what is in it.
class TPrivateFolder {
 public:
  TPrivateFolder() {
    std::string pattern = GetTempFolder() + "TNWXXXXXX";
    if (::mkdtemp(pattern.data())) fPath = pattern;
  }
  ~TPrivateFolder() {
    std::error_code ec;
    if (!fPath.empty()) fs::remove_all(fPath, ec);
  }
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

bool WantsOptimizer(TPicVorpex& Worker, const TImageItem& Item) {
  const TVorpexProfile& profile = Item.Profile();
  if (!profile.OptiPng || !Worker.OptiPngPresent()) return false;
  return profile.Format == FM_Png || (profile.Format == FM_Original && Item.SrcFormat == sfPNG);
}

bool RunOptiPng(TPicVorpex& Worker, const std::string& Path, TImageItem& Item) {
  if (!WantsOptimizer(Worker, Item)) return true;
  const std::vector<std::string> argv = {OptimizerProgram(), "-o" + std::to_string(Item.Profile().OptiPngLevel), Path};
  // OptiPNG reports every trial on its standard error: that reaches the console only when it failed.
  const platform::TSpawnResult result = platform::RunProgram(argv, INT_MAX, true, true);
  if (result.Started && !(result.Exited && result.ExitCode == 0) && !result.Output.empty()) {
    std::fwrite(result.Output.data(), 1, result.Output.size(), stderr);
    if (result.Output.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  return result.Started;
}

bool OptimizeStreamChecked(TPicVorpex& Worker, raster::TPxMemoryStream& Stream, TImageItem& Item) {
  if (!WantsOptimizer(Worker, Item)) return true;
  TPrivateFolder folder;
  if (folder.Path().empty()) return false;
  const std::string file = folder.Path() + "/TNW.png";
  try {
    WriteNewFile(file, Stream.Bytes());
  } catch (const EOutputFileError&) {
    return false;
  }
  if (!RunOptiPng(Worker, file, Item)) return false;
  std::vector<uint8_t> optimised;
  if (!ReadWhole(file, optimised) || optimised.empty()) return true;
  Stream.Bytes() = std::move(optimised);
  Stream.SetPosition(0);
  return true;
}

void OptimizeStream(TPicVorpex& Worker, raster::TPxMemoryStream& Stream, TImageItem& Item) {
  OptimizeStreamChecked(Worker, Stream, Item);
}

}  // namespace engine
