// What the preview window asks of the main window: the listed files and their selection, the
// edited profile, the settings, the collage picture and the watermark editor while it shows.
#pragma once

#include <string>
#include <vector>

namespace foundation {
class TVorpexProfile;
class TVorpexSettings;
struct TWatermarkInfo;
}  // namespace foundation
namespace raster {
class TPxBitmap;
}

namespace dialogs {

class IPreviewLink {
 public:
  virtual ~IPreviewLink() = default;
  // The full paths of the listed files, in the list's order.
  virtual std::vector<std::string> ImageFiles() const = 0;
  virtual int FileCount() const = 0;
  // The selected items, in the list's order.
  virtual std::vector<int> SelectedRows() const = 0;
  // Clears the selection and selects the item, without telling the preview window.
  virtual void SelectOnly(int index) = 0;
  // The edited profile as the option controls show it (none: defaults).
  virtual const foundation::TVorpexProfile* CurrentProfile() = 0;
  virtual foundation::TVorpexSettings& Settings() = 0;
  // The collage made before a collage preview (none when there is none).
  virtual raster::TPxBitmap* CollageBmp() const = 0;
  // While the watermark editor shows: its settings into info, true. Else false.
  virtual bool EditedWatermark(foundation::TWatermarkInfo& info) const = 0;
  // The watermark editor's "Preview" button follows the window's opening and closing.
  virtual void SetWatermarkPreviewDown(bool down) = 0;
};

}  // namespace dialogs
