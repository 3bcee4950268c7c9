// The worker's finish handler is the owner's: it reads the window only through OnPreviewFinished
// and frees a worker left behind by a closed window from a posted step, after the finish.
#include "dialogs/PreviewWorker.h"

#include <exception>

namespace dialogs {

TPreviewWorker::TPreviewWorker(engine::TRunHost& Host) : fHost(Host) {}

TPreviewWorker::~TPreviewWorker() {
  *fAlive = false;
  fWorker.reset();
}

void TPreviewWorker::Start(TPreviewRequest Request) {
  fFreeWhenDone = false;
  if (fWorker) {
    try {
      fWorker->Cancel();
      try {
        fWorker->Reset();
      } catch (const std::exception&) {
      }
    } catch (const std::exception&) {
    }
  } else {
    fWorker = std::make_unique<engine::TPicVorpex>(fHost);
  }
  engine::TPicVorpex& worker = *fWorker;
  worker.Files = std::move(Request.Files);
  if (Request.Profile) fProfile.Assign(Request.Profile);
  worker.Profile = &fProfile;
  worker.PreviewOnly = true;
  worker.PreviewIndex = Request.Index;
  worker.PreviewBgColor = Request.BgColor;
  worker.GlobalUseWIC = Request.UseWic;
  worker.UseGdiPTextRenderer = Request.GdiPTextRenderer;
  worker.OnFinished = [this](engine::TPicVorpex& sender) { Finished(sender); };
  worker.ReplacementColor = Request.ReplacementColor;
  if (fProfile.Action == foundation::AC_Collage && Request.CollageBmp) worker.SetCollageBmp(std::move(Request.CollageBmp));
  fWorking = true;
  ++fStarted;
  try {
    worker.Resume();
  } catch (...) {
    fWorking = false;
    throw;
  }
}

void TPreviewWorker::WindowGone() {
  OnPreviewFinished = nullptr;
  if (!fWorker || !fWorking) return;
  try {
    fWorker->Cancel();
  } catch (const std::exception&) {
  }
  fFreeWhenDone = true;
}

void TPreviewWorker::Finished(engine::TPicVorpex& Sender) {
  if (!Sender.FinishedRunIsLatest()) {
    ++fReplacedEnded;
    return;
  }
  fWorking = false;
  if (OnPreviewFinished) OnPreviewFinished(Sender);
  if (!fFreeWhenDone) return;
  // Not here: the worker is still inside its own finish.
  fHost.PostToOwner([this, alive = fAlive] {
    if (*alive && fFreeWhenDone && !fWorking) {
      fFreeWhenDone = false;
      fWorker.reset();
    }
  });
}

}  // namespace dialogs
