// What the image I/O object asks of an image viewer it is attached to: the raster the viewer
// shows, its background and resolution, its repaint, and the way to reach the viewer's own
// thread from a worker. A window implements it; the object's logic stays free of the window
// system.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "raster/core/ImageProc.h"
#include "imageio/formats/PxLayer.h"
#include "raster/core/PxBitmap.h"

namespace imageio {

class IPxImageViewer {
 public:
  virtual ~IPxImageViewer() = default;
  // The raster the viewer shows; loads write into it.
  virtual raster::TPxBitmap* ViewerBitmap() = 0;
  virtual raster::TColor ViewerBackground() const = 0;
  virtual void SetViewerBackground(raster::TColor Colour) = 0;
  // A viewer of one image (not a thumbnail list): it takes a resolution and a background.
  virtual bool IsSingleImage() const = 0;
  virtual void ViewerResolution(int32_t& DpiX, int32_t& DpiY) const = 0;
  virtual void SetViewerResolution(int32_t DpiX, int32_t DpiY) = 0;
  // Whether the viewer sits in a window that can take calls from other threads.
  virtual bool HasParent() const = 0;
  // Runs Call on the viewer's thread later, in the order posted (any thread may post).
  virtual void Post(std::function<void()> Call) = 0;
  // Paints again now, and: the image it shows was changed (viewer's thread only).
  virtual void Repaint() = 0;
  virtual void ImageChanged() = 0;
  // Listeners of the viewer's raster: called with false after the viewer changed or replaced
  // its raster, with true when the viewer goes away. Key identifies the listener.
  virtual void AddBitmapListener(const void* Key, std::function<void(bool GoingAway)> Listener) = 0;
  virtual void RemoveBitmapListener(const void* Key) = 0;
  // The layers of a layered document loaded with PSD_LoadLayers (viewer's thread); Replace
  // drops the viewer's own layers first. A viewer without layers keeps none of them.
  virtual void TakeLayers(std::vector<codecs::TPxLayer> /*Layers*/, bool /*Replace*/) {}
};

}  // namespace imageio
