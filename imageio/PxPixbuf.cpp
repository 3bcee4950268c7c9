// gdk-pixbuf behind the decoder object: a progressive loader fed in chunks,
// its size checked in "size-prepared", every error turned into a failed decode.
#include "imageio/PxPixbuf.h"

#include <algorithm>
#include <mutex>

#include "raster/PxLimits.h"

#ifdef TW_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace imageio {

#ifdef TW_HAVE_GDK_PIXBUF

namespace {

constexpr size_t kFeedChunk = 65536;

// What the size callback learnt while the loader ran.
struct TLoadState {
  bool TooLarge = false;
};

// Runs before the loader allocates: a size beyond the decode limits asks for a
// 0 x 0 image, which tells the loader not to allocate, and ends the feeding.
void OnSizePrepared(GdkPixbufLoader* Loader, gint Width, gint Height, gpointer Data) {
  auto* state = static_cast<TLoadState*>(Data);
  if (raster::PxWithinDecodeLimits(Width, Height)) return;
  state->TooLarge = true;
  gdk_pixbuf_loader_set_size(Loader, 0, 0);
}

std::string TakeMessage(GError* Error, const char* Fallback) {
  std::string text = Error != nullptr && Error->message != nullptr ? Error->message : Fallback;
  if (Error != nullptr) g_error_free(Error);
  return text;
}

// Feeds the bytes; false with Error set when the loader refused them (it is
// then closed already) or the size callback stopped the load.
bool Feed(GdkPixbufLoader* Loader, std::span<const uint8_t> Data, const TLoadState& State, std::string& Error,
          bool& Closed) {
  for (size_t at = 0; at < Data.size() && !State.TooLarge; at += kFeedChunk) {
    const size_t n = std::min(kFeedChunk, Data.size() - at);
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(Loader, Data.data() + at, n, &error)) {
      Closed = true;
      Error = TakeMessage(error, "the image data was refused");
      return false;
    }
  }
  return true;
}

std::string LoaderFormatName(GdkPixbufLoader* Loader) {
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(Loader);
  if (format == nullptr) return {};
  gchar* name = gdk_pixbuf_format_get_name(format);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

// The loaded pixbuf with one reference of its own, or null with Error set.
GdkPixbuf* RunLoader(std::span<const uint8_t> Data, std::string& Error, std::string& FormatName) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  TLoadState state;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &state);
  bool closed = false;
  bool ok = Feed(loader, Data, state, Error, closed);
  if (!closed) {
    GError* error = nullptr;
    const bool closedWell = gdk_pixbuf_loader_close(loader, &error);
    if (ok && !closedWell && !state.TooLarge) Error = TakeMessage(error, "the image data is incomplete");
    else if (error != nullptr) g_error_free(error);
    ok = ok && closedWell;
  }
  if (state.TooLarge) {
    ok = false;
    Error = "the image is larger than the decode limits";
  }
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  if (ok && pixbuf == nullptr) Error = "no installed decoder recognises the data";
  FormatName = LoaderFormatName(loader);
  g_object_unref(loader);
  return pixbuf;
}

// The layouts the raster copy understands: 8-bit RGB with or without alpha.
bool UsableLayout(GdkPixbuf* Pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(Pixbuf);
  return gdk_pixbuf_get_colorspace(Pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(Pixbuf) == 8 &&
         (channels == 3 || channels == 4) && gdk_pixbuf_get_has_alpha(Pixbuf) == (channels == 4) &&
         raster::PxWithinDecodeLimits(gdk_pixbuf_get_width(Pixbuf), gdk_pixbuf_get_height(Pixbuf)) &&
         int64_t(gdk_pixbuf_get_rowstride(Pixbuf)) >= int64_t(gdk_pixbuf_get_width(Pixbuf)) * channels;
}

}  // namespace

bool PxPixbufAvailable() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    GSList* formats = gdk_pixbuf_get_formats();
    available = formats != nullptr;
    g_slist_free(formats);
  });
  return available;
}

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::Decode(std::span<const uint8_t> Data, std::string& Error) {
  if (!PxPixbufAvailable()) {
    Error = "no installed image decoders";
    return nullptr;
  }
  std::string formatName;
  GdkPixbuf* pixbuf = RunLoader(Data, Error, formatName);
  if (pixbuf == nullptr) return nullptr;
  std::unique_ptr<TPxPixbufImage> image(new TPxPixbufImage());
  image->fPixbuf = pixbuf;
  image->fFormatName = formatName;
  if (!UsableLayout(pixbuf)) {
    Error = "the decoder delivered a pixel layout that cannot be used";
    return nullptr;
  }
  image->fWidth = gdk_pixbuf_get_width(pixbuf);
  image->fHeight = gdk_pixbuf_get_height(pixbuf);
  image->fChannels = gdk_pixbuf_get_n_channels(pixbuf);
  image->fRowStride = gdk_pixbuf_get_rowstride(pixbuf);
  image->fPixels = gdk_pixbuf_read_pixels(pixbuf);
  return image;
}

TPxPixbufImage::~TPxPixbufImage() {
  if (fPixbuf != nullptr) g_object_unref(static_cast<GdkPixbuf*>(fPixbuf));
}

std::string TPxPixbufImage::Option(const std::string& Name) const {
  const gchar* value = gdk_pixbuf_get_option(static_cast<GdkPixbuf*>(fPixbuf), Name.c_str());
  return value != nullptr ? value : "";
}

std::vector<std::pair<std::string, std::string>> TPxPixbufImage::Options() const {
  std::vector<std::pair<std::string, std::string>> list;
  GHashTable* table = gdk_pixbuf_get_options(static_cast<GdkPixbuf*>(fPixbuf));
  GHashTableIter it;
  gpointer key = nullptr, value = nullptr;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &key, &value))
    list.emplace_back(static_cast<const char*>(key), value != nullptr ? static_cast<const char*>(value) : "");
  g_hash_table_destroy(table);
  std::sort(list.begin(), list.end());
  return list;
}

#else  // without gdk-pixbuf: no installed decoders

bool PxPixbufAvailable() { return false; }

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::Decode(std::span<const uint8_t>, std::string& Error) {
  Error = "no installed image decoders";
  return nullptr;
}

TPxPixbufImage::~TPxPixbufImage() = default;
std::string TPxPixbufImage::Option(const std::string&) const { return {}; }
std::vector<std::pair<std::string, std::string>> TPxPixbufImage::Options() const { return {}; }

#endif

const uint8_t* TPxPixbufImage::Row(int32_t Y) const { return fPixels + int64_t(Y) * fRowStride; }

}  // namespace imageio
