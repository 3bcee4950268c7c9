// Reads gdk-pixbuf's loader list through dlopen, so that a system without the
// library simply has no installed decoders.
#include "platform/PixbufFormats.h"

#include <dlfcn.h>

namespace platform {
namespace {

// The few GLib and gdk-pixbuf shapes used here.
struct GSList {
  void* data;
  GSList* next;
};
using GetFormatsFn = GSList* (*)();
using FormatStringsFn = char** (*)(void*);
using FormatFlagFn = int (*)(void*);
using FreeListFn = void (*)(GSList*);
using FreeStringsFn = void (*)(char**);

struct TPixbufApi {
  GetFormatsFn GetFormats = nullptr;
  FormatStringsFn MimeTypes = nullptr;
  FormatStringsFn Extensions = nullptr;
  FormatFlagFn IsDisabled = nullptr;
  FreeListFn FreeList = nullptr;
  FreeStringsFn FreeStrings = nullptr;
  bool Complete() const { return GetFormats && MimeTypes && Extensions && IsDisabled && FreeList && FreeStrings; }
};

template <class Fn>
Fn Bind(void* library, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(library, name));
}

// Loaded once and kept for the process's lifetime.
const TPixbufApi& PixbufApi() {
  static const TPixbufApi api = [] {
    TPixbufApi a;
    void* library = ::dlopen("libgdk_pixbuf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return a;
    a.GetFormats = Bind<GetFormatsFn>(library, "gdk_pixbuf_get_formats");
    a.MimeTypes = Bind<FormatStringsFn>(library, "gdk_pixbuf_format_get_mime_types");
    a.Extensions = Bind<FormatStringsFn>(library, "gdk_pixbuf_format_get_extensions");
    a.IsDisabled = Bind<FormatFlagFn>(library, "gdk_pixbuf_format_is_disabled");
    a.FreeList = Bind<FreeListFn>(library, "g_slist_free");
    a.FreeStrings = Bind<FreeStringsFn>(library, "g_strfreev");
    return a;
  }();
  return api;
}

// The strings joined by commas, each after the prefix; the array is freed.
std::string JoinAndFree(const TPixbufApi& api, char** strings, const char* prefix) {
  std::string joined;
  for (char** s = strings; s && *s; ++s) {
    if (!joined.empty()) joined += ',';
    joined += prefix;
    joined += *s;
  }
  if (strings) api.FreeStrings(strings);
  return joined;
}

}  // namespace

std::vector<TPixbufFormat> PixbufDecoderFormats() {
  std::vector<TPixbufFormat> formats;
  const TPixbufApi& api = PixbufApi();
  if (!api.Complete()) return formats;
  GSList* list = api.GetFormats();
  for (GSList* item = list; item; item = item->next) {
    if (api.IsDisabled(item->data)) continue;
    formats.push_back({JoinAndFree(api, api.MimeTypes(item->data), ""),
                       JoinAndFree(api, api.Extensions(item->data), ".")});
  }
  api.FreeList(list);
  return formats;
}

}  // namespace platform
