// The main window's side of the preview window: the worker's owner, which outlives the window,
// the window made on first use, and what the window asks of the file list and the profile.
#pragma once

#include <QPointer>
#include <memory>

#include "dialogs/Preview.h"
#include "dialogs/PreviewLink.h"
#include "dialogs/PreviewRunHost.h"
#include "dialogs/PreviewWorker.h"

namespace dialogs {
class TfrmWatermark;
}

namespace app {

class TfrmMain;

class TMainPreview : public dialogs::IPreviewLink {
 public:
  explicit TMainPreview(TfrmMain& main);
  // Frees the window and then the worker (which cancels and waits for what still runs).
  ~TMainPreview() override;

  // The window, made when there is none; null (after "Error: frmPreview not assigned") when it
  // cannot be made.
  dialogs::TfrmPreview* Window();
  dialogs::TfrmPreview* Existing() const { return fWindow.data(); }
  bool Showing() const { return fWindow && fWindow->isVisible(); }
  // Shows the window (keeping what it shows when noReload), or closes it when toggle is set
  // and it shows.
  void Show(bool toggle, bool noReload = false);
  void Close();
  // Hides the window, keeping what it shows.
  void Hide();
  // The list's selection changed.
  void SelectionChanged();
  // The options changed and the delay ran out.
  void Reload();
  dialogs::TPreviewWorker& Worker() { return fWorker; }

  // The watermark editor while it is open (its settings replace the profile's watermark).
  dialogs::TfrmWatermark* WatermarkEditor = nullptr;

  // ---- IPreviewLink
  std::vector<std::string> ImageFiles() const override;
  int FileCount() const override;
  std::vector<int> SelectedRows() const override;
  void SelectOnly(int index) override;
  const foundation::TVorpexProfile* CurrentProfile() override;
  foundation::TVorpexSettings& Settings() override;
  raster::TPxBitmap* CollageBmp() const override;
  bool EditedWatermark(foundation::TWatermarkInfo& info) const override;
  void SetWatermarkPreviewDown(bool down) override;

 private:
  TfrmMain& fMain;
  dialogs::TPreviewRunHost fHost;
  dialogs::TPreviewWorker fWorker{fHost};
  QPointer<dialogs::TfrmPreview> fWindow;
  bool fSelecting = false;
};

}  // namespace app
