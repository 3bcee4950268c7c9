// The screen's size from the X server: RandR's outputs and their CRTCs, else the root window.
#include "platform/ScreenSize.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace platform {
namespace {

// Replies are malloc'ed by xcb and freed by the caller.
template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;
// Deduces the reply type, so call sites need not name it. A null reply, which xcb gives for a
// failed request, is fine: the pointer is then empty and nothing is freed.
template <class T>
TReply<T> Reply(T* reply) {
  return TReply<T>(reply, &std::free);
}

using TConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Gives the size of the named output and counts in lit the outputs that show a picture. The caller
// needs that count when the name is not found.
std::optional<TScreenPixels> OutputPixels(xcb_connection_t* c, xcb_window_t root, const std::string& name,
                                          int& lit) {
  // The "current" request returns what the server already knows, without making it probe the
  // outputs again, which can be slow.
  const auto resources = Reply(xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!resources) return std::nullopt;
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  std::optional<TScreenPixels> found;
  for (int i = 0; i < count; ++i) {
    const auto output = Reply(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
    // An output without a CRTC shows nothing, even if a monitor is plugged in.
    if (!output || output->crtc == XCB_NONE) continue;
    // Counted before the name is compared, so that outputs with other names count too.
    ++lit;
    // The name in the reply has no terminating zero; its length comes separately.
    const std::string_view outputName(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                                      size_t(xcb_randr_get_output_info_name_length(output.get())));
    if (outputName != name) continue;
    const auto crtc = Reply(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, output->crtc, resources->config_timestamp), nullptr));
    if (crtc && crtc->width > 0 && crtc->height > 0) found = TScreenPixels{crtc->width, crtc->height};
  }
  return found;
}

}  // namespace

std::optional<TScreenPixels> XScreenPixels(const std::string& outputName) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  int screenNumber = 0;
  const TConnection connection(xcb_connect(display, &screenNumber), &xcb_disconnect);
  xcb_connection_t* c = connection.get();
  // xcb_connect reports failure through the connection's error state, not by a null pointer, and
  // such a connection still has to be disconnected.
  if (!c || xcb_connection_has_error(c)) return std::nullopt;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that DISPLAY names: for ":0.1" screenNumber is 1 and the iterator moves
  // once.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || !it.data) return std::nullopt;
  const xcb_screen_t& screen = *it.data;
  int lit = 0;
  const auto version =
      Reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
  // The request for current resources came with RandR 1.3. An older server, or one without the
  // extension, skips it and leaves lit at 0.
  if (version && (version->major_version > 1 || version->minor_version >= 3))
    if (auto pixels = OutputPixels(c, screen.root, outputName, lit)) return pixels;
  // One screen on the whole root window.
  if (lit <= 1) return TScreenPixels{screen.width_in_pixels, screen.height_in_pixels};
  return std::nullopt;
}

}  // namespace platform
