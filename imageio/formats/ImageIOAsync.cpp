// The image I/O object's attachments besides a raster (a wrapped window-system bitmap, an image
// viewer) and its asynchronous mode: one worker thread per call, a list of them under a lock,
// pausing at progress reports, and the viewer's notifications carried to the viewer's thread.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxImageViewer.h"
#include "platform/CrashHandler.h"

namespace imageio {

struct TImageIO::TAsyncState {
  struct TWorker {
    std::thread::id Id;
    bool PauseAsked = false;  // SuspendThreads found it running; a later worker starts free
    bool Paused = false;
  };
  mutable std::mutex Lock;
  std::condition_variable Changed;  // a worker started, paused, resumed or ended; a request
  std::vector<std::shared_ptr<TWorker>> Workers;

  std::shared_ptr<TWorker> Current() const {
    const auto self = std::this_thread::get_id();
    for (const auto& w : Workers)
      if (w->Id == self) return w;
    return nullptr;
  }
};

std::shared_ptr<TImageIO::TAsyncState> TImageIO::MakeAsyncState() { return std::make_shared<TAsyncState>(); }

// ---- attachments -------------------------------------------------------------------------

void TImageIO::StopListening() {
  if (fViewer != nullptr) fViewer->RemoveBitmapListener(this);
}

void TImageIO::SetAttachedPxBitmap(raster::TPxBitmap* Bitmap) {
  // Nullptr keeps a viewer attached, and so its going away must still reach the object.
  if (Bitmap == nullptr && fViewer != nullptr) return;
  StopListening();
  if (Bitmap == fBitmap && fAttachedBitmap == nullptr && fViewer == nullptr) return;
  fAttachedBitmap = nullptr;
  fOwnBitmap.reset();
  fBitmap = Bitmap;
  if (Bitmap != nullptr) fViewer = nullptr;
}

void TImageIO::SetAttachedBitmap(raster::TBitmap* Bitmap) {
  if (Bitmap == nullptr && fViewer != nullptr) return;
  StopListening();
  fAttachedBitmap = Bitmap;
  auto wrapper = std::make_unique<raster::TPxBitmap>();
  if (Bitmap != nullptr) {
    wrapper->EncapsulateTBitmap(Bitmap, false);
    fViewer = nullptr;
  }
  fOwnBitmap = std::move(wrapper);
  fBitmap = fOwnBitmap.get();
}

void TImageIO::SetAttachedViewer(IPxImageViewer* Viewer) {
  StopListening();
  fAttachedBitmap = nullptr;
  fViewer = Viewer;
  if (Viewer == nullptr) {
    fOwnBitmap = std::make_unique<raster::TPxBitmap>();
    fBitmap = fOwnBitmap.get();
    return;
  }
  fOwnBitmap.reset();
  fBitmap = Viewer->ViewerBitmap();
  Background = Viewer->ViewerBackground();
  Viewer->AddBitmapListener(this, [this](bool GoingAway) { ViewerBitmapChanged(GoingAway); });
}

void TImageIO::ViewerBitmapChanged(bool GoingAway) {
  if (fViewer == nullptr) return;
  if (GoingAway) {
    fViewer = nullptr;
    fOwnBitmap = std::make_unique<raster::TPxBitmap>();
    fBitmap = fOwnBitmap.get();
    return;
  }
  fBitmap = fViewer->ViewerBitmap();
  int32_t dpiX = 0, dpiY = 0;
  fViewer->ViewerResolution(dpiX, dpiY);
  fParams->SetDpiX(dpiX);
  fParams->SetDpiY(dpiY);
}

void TImageIO::Update() {
  if (fAttachedBitmap != nullptr && fBitmap != nullptr) fBitmap->RemoveAlphaPlane();
  if (fViewer == nullptr) return;
  IPxImageViewer* viewer = fViewer;
  const bool background = ChangeBackground && viewer->IsSingleImage();
  const raster::TColor colour = Background;
  const auto show = [viewer, background, colour] {
    if (background) viewer->SetViewerBackground(colour);
    viewer->Repaint();
    viewer->ImageChanged();
  };
  if (!InAsyncThread()) return show();
  if (viewer->HasParent()) viewer->Post([alive = fAlive, show] {
    if (*alive) show();
  });
}

void TImageIO::SetViewerDPI(int32_t DpiX, int32_t DpiY) {
  if (fViewer == nullptr || !fViewer->IsSingleImage()) return;
  IPxImageViewer* viewer = fViewer;
  ToViewerThread([viewer, DpiX, DpiY] { viewer->SetViewerResolution(DpiX, DpiY); });
}

bool TImageIO::GiveViewerLayers(std::vector<codecs::TPxLayer>& Layers, bool Replace) {
  if (fViewer == nullptr || !fViewer->IsSingleImage()) return false;
  IPxImageViewer* viewer = fViewer;
  auto given = std::make_shared<std::vector<codecs::TPxLayer>>(std::move(Layers));
  Layers.clear();
  ToViewerThread([viewer, given, Replace] { viewer->TakeLayers(std::move(*given), Replace); });
  return true;
}

void TImageIO::ToViewerThread(std::function<void()> Call) {
  if (fViewer != nullptr && fViewer->HasParent() && InAsyncThread()) {
    fViewer->Post([alive = fAlive, Call = std::move(Call)] {
      if (*alive) Call();
    });
    return;
  }
  Call();
}

// ---- workers -------------------------------------------------------------------------------

bool TImageIO::HandOff(std::function<void()> Call) {
  const bool ownsPixels = fOwnBitmap != nullptr && fAttachedBitmap == nullptr;
  if (!AsyncMode || ownsPixels || InAsyncThread()) return false;
  const std::shared_ptr<TAsyncState> state = fAsync;
  auto worker = std::make_shared<TAsyncState::TWorker>();
  std::unique_lock lock(state->Lock);
  state->Workers.push_back(worker);
  // The worker is on the list before the call returns, so WaitThreads waits for it; it learns
  // its id before it runs the call, so the call runs here and hands nothing off again. When
  // no thread can be started it leaves the list again and the call runs on the caller's thread.
  std::thread thread;
  try {
    thread = std::thread([this, state, worker, Call = std::move(Call)] {
    platform::KeepThreadCrashStack();
    {
      const std::lock_guard started(state->Lock);
      worker->Id = std::this_thread::get_id();
    }
    try {
      Call();
    } catch (...) {
      SetAborting(true);
    }
    const std::lock_guard ended(state->Lock);
    std::erase(state->Workers, worker);
    state->Changed.notify_all();
    });
  } catch (const std::system_error&) {
    std::erase(state->Workers, worker);
    state->Changed.notify_all();
    return false;
  }
  thread.detach();
  return true;
}

void TImageIO::WaitThreads(bool Aborts) {
  std::unique_lock lock(fAsync->Lock);
  for (;;) {
    if (Aborts) {
      SetAborting(true);
      fAsync->Changed.notify_all();  // paused workers see the request to stop
    }
    if (fAsync->Workers.empty()) return;
    fAsync->Changed.wait(lock);
  }
}

void TImageIO::SuspendThreads() {
  std::unique_lock lock(fAsync->Lock);
  for (const auto& w : fAsync->Workers) w->PauseAsked = true;
  // Workers started while this waits are not asked; those asked pause or end.
  fAsync->Changed.wait(lock, [this] {
    return std::all_of(fAsync->Workers.begin(), fAsync->Workers.end(),
                       [](const auto& w) { return w->Paused || !w->PauseAsked; });
  });
}

void TImageIO::ResumeThreads() {
  const std::lock_guard lock(fAsync->Lock);
  for (const auto& w : fAsync->Workers) w->PauseAsked = false;
  fAsync->Changed.notify_all();
}

int32_t TImageIO::AsyncRunning() const {
  const std::lock_guard lock(fAsync->Lock);
  return int32_t(fAsync->Workers.size());
}

bool TImageIO::InAsyncThread() const {
  const std::lock_guard lock(fAsync->Lock);
  return fAsync->Current() != nullptr;
}

void TImageIO::PauseIfSuspended() {
  std::unique_lock lock(fAsync->Lock);
  const std::shared_ptr<TAsyncState::TWorker> self = fAsync->Current();
  if (self == nullptr) return;
  while (self->PauseAsked && !Aborting()) {
    self->Paused = true;
    fAsync->Changed.notify_all();
    fAsync->Changed.wait(lock);
  }
  self->Paused = false;
}

}  // namespace imageio
