// The main window as the preview window sees it, for the window's tests and its screenshot: a
// list of files with a selection, an edited profile and settings of their own.
#pragma once

#include <string>
#include <vector>

#include "dialogs/PreviewLink.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/profiles/VorpexSettings.h"

namespace previewtest {

class TFakeMain : public dialogs::IPreviewLink {
 public:
  // The settings are stored in the INI file (portable mode).
  explicit TFakeMain(const std::string& ini) : settings(true, ini) {}
  std::vector<std::string> ImageFiles() const override { return files; }
  int FileCount() const override { return int(files.size()); }
  std::vector<int> SelectedRows() const override { return selected; }
  void SelectOnly(int index) override { selected = {index}; }
  const foundation::TVorpexProfile* CurrentProfile() override { return &profile; }
  foundation::TVorpexSettings& Settings() override { return settings; }
  raster::TPxBitmap* CollageBmp() const override { return nullptr; }
  bool EditedWatermark(foundation::TWatermarkInfo&) const override { return false; }
  void SetWatermarkPreviewDown(bool down) override { previewDown = down; }

  std::vector<std::string> files;
  std::vector<int> selected;
  foundation::TVorpexProfile profile;
  foundation::TVorpexSettings settings;
  bool previewDown = false;
};

}  // namespace previewtest
