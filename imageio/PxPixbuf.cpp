// gdk-pixbuf behind the decoder object: a progressive loader fed in chunks,
// its size checked in "size-prepared", every error turned into a failed decode.
#include "imageio/PxPixbuf.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "imageio/PxIsolatedDecode.h"
#include "raster/PxAbort.h"
#include "raster/PxLimits.h"

#ifdef TW_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace imageio {

#ifdef TW_HAVE_GDK_PIXBUF

namespace {

constexpr size_t kFeedChunk = 65536;
constexpr const char* kDecoderName = "system";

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

// Loads every loader module and the content-type data before a child is made, so that a
// child, which may open no file, finds them in memory.
constexpr uint8_t kOnePixelSvg[] = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";

void LoadLoaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f != nullptr; f = f->next) {
      gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
      if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name, nullptr)) {
        // A loader closed without data may lose its state (the SVG one does): it gets a
        // drawing of one pixel, which the others refuse.
        GError* error = nullptr;
        if (gdk_pixbuf_loader_write(loader, kOnePixelSvg, sizeof kOnePixelSvg - 1, &error))
          gdk_pixbuf_loader_close(loader, &error);
        if (error != nullptr) g_error_free(error);
        g_object_unref(loader);
      }
      g_free(name);
    }
    g_slist_free(formats);
    const uint8_t probe[16] = {};
    std::string error, format;
    if (GdkPixbuf* pixbuf = RunLoader(probe, error, format)) g_object_unref(pixbuf);
  });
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
  if (!platform::DecoderIsolation()) return DecodeHere(Data, Error);
  LoadLoaders();
  try {
    return DecodeApart(Data, Error);
  } catch (const raster::EAbort& e) {
    Error = e.what();
    return nullptr;
  }
}

namespace {

// The shared MIME database the loaders' content sniffing reads; GLib looks again whether it
// changed a few seconds after its first read, so a child may have to open it.
std::vector<std::string> MimeFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome != '\0') folders.push_back(std::string(dataHome) + "/mime");
  else if (home != nullptr && *home != '\0') folders.push_back(std::string(home) + "/.local/share/mime");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    if (end > at) folders.push_back(dirs.substr(at, end - at) + "/mime");
    at = end + 1;
  }
  return folders;
}

}  // namespace

// The answer: a flag, then the error, or the format's name, the size, the options and the rows.
std::unique_ptr<TPxPixbufImage> TPxPixbufImage::DecodeApart(std::span<const uint8_t> Data, std::string& Error) {
  platform::TIsolationLimits limits;
  limits.ReadableFolders = MimeFolders();
  const platform::TIsolatedResult result = RunDecoderApart(kDecoderName, [Data](platform::TIsolatedOutput& Out) {
    std::string error;
    const std::unique_ptr<TPxPixbufImage> image = DecodeHere(Data, error);
    TPxAnswerWriter w(Out);
    w.Put(uint8_t(image != nullptr));
    if (image == nullptr) return w.PutText(error), w.Flush();
    w.PutText(image->FormatName());
    w.Put(image->Width()), w.Put(image->Height()), w.Put(image->Channels());
    const auto options = image->Options();
    w.Put(uint32_t(options.size()));
    for (const auto& [key, value] : options) w.PutText(key), w.PutText(value);
    bool ok = true;
    for (int32_t y = 0; y < image->Height() && ok; ++y)
      ok = w.PutBlock(image->Row(y), size_t(image->Width()) * size_t(image->Channels()));
    return ok && w.Flush();
  }, nullptr, limits);
  TPxAnswerReader r(result.Output());
  if (r.Get<uint8_t>() == 0) {
    Error = r.GetText<std::string>();
    if (!r.Ok()) Error = "the system decoder gave an answer that cannot be read";
    return nullptr;
  }
  std::unique_ptr<TPxPixbufImage> image(new TPxPixbufImage());
  image->fFormatName = r.GetText<std::string>();
  image->fWidth = r.Get<int32_t>(), image->fHeight = r.Get<int32_t>(), image->fChannels = r.Get<int32_t>();
  const uint32_t count = r.Get<uint32_t>();
  for (uint32_t i = 0; i < count && i < TPxAnswerReader::kMaxText && r.Ok(); ++i) {
    std::string key = r.GetText<std::string>();
    image->fOwnOptions.emplace_back(std::move(key), r.GetText<std::string>());
  }
  const bool sized = (image->fChannels == 3 || image->fChannels == 4) &&
                     raster::PxWithinDecodeLimits(image->fWidth, image->fHeight);
  image->fRowStride = int64_t(image->fWidth) * image->fChannels;
  const uint8_t* rows = sized ? r.Take(size_t(image->fRowStride * image->fHeight)) : nullptr;
  if (rows == nullptr || !r.AtEnd()) {
    Error = "the system decoder gave an answer that cannot be read";
    return nullptr;
  }
  image->fOwnPixels.assign(rows, rows + image->fRowStride * image->fHeight);
  image->fPixels = image->fOwnPixels.data();
  return image;
}

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::DecodeHere(std::span<const uint8_t> Data, std::string& Error) {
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
  if (fPixbuf == nullptr) {
    for (const auto& [key, value] : fOwnOptions)
      if (key == Name) return value;
    return {};
  }
  const gchar* value = gdk_pixbuf_get_option(static_cast<GdkPixbuf*>(fPixbuf), Name.c_str());
  return value != nullptr ? value : "";
}

std::vector<std::pair<std::string, std::string>> TPxPixbufImage::Options() const {
  if (fPixbuf == nullptr) return fOwnOptions;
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
