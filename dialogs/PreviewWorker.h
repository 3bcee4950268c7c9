// The one preview worker of the process and its owner, which outlives the preview window: it
// restarts the worker for each image, tells the window only of the latest run's end, and frees
// the worker after (never inside) its finish when the window went away during a run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/PicVorpex.h"
#include "foundation/profiles/VorpexProfile.h"

namespace dialogs {

// What one preview run is given.
struct TPreviewRequest {
  std::vector<std::string> Files;
  const foundation::TVorpexProfile* Profile = nullptr;  // copied into the owner's profile
  int Index = 0;
  foundation::TColor BgColor = 0;
  bool UseWic = false;
  bool GdiPTextRenderer = false;
  foundation::TColor ReplacementColor = 0x00FFFFFF;
  std::unique_ptr<raster::TPxBitmap> CollageBmp;  // a copy of the collage, for collage profiles
};

class TPreviewWorker {
 public:
  // The host posts to the owner (main) thread and must outlive this object.
  explicit TPreviewWorker(engine::TRunHost& Host);
  // Frees the worker: it cancels and waits for what still runs.
  ~TPreviewWorker();
  TPreviewWorker(const TPreviewWorker&) = delete;
  TPreviewWorker& operator=(const TPreviewWorker&) = delete;

  // The latest run's end, on the owner thread, while a window listens. A replaced run's end
  // is never passed on.
  std::function<void(engine::TPicVorpex& Worker)> OnPreviewFinished;

  // Cancels and resets the worker (an exception of Reset ignored; Reset skipped when Cancel
  // raises) or creates it, then starts the preview of the request's index.
  void Start(TPreviewRequest Request);
  // The listening window goes away: nobody is told any more; a run under way is cancelled
  // and the worker freed once that run has ended.
  void WindowGone();
  // A run was started and its end has not come yet.
  bool Working() const { return fWorking; }
  // How many runs ended after a newer one had replaced them (their ends are not passed on).
  int ReplacedRunsEnded() const { return fReplacedEnded; }
  int RunsStarted() const { return fStarted; }
  engine::TPicVorpex* Worker() const { return fWorker.get(); }

 private:
  void Finished(engine::TPicVorpex& Sender);

  engine::TRunHost& fHost;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
  std::unique_ptr<engine::TPicVorpex> fWorker;
  foundation::TVorpexProfile fProfile;
  bool fWorking = false;
  bool fFreeWhenDone = false;
  int fReplacedEnded = 0;
  int fStarted = 0;
};

}  // namespace dialogs
