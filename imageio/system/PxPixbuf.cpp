// gdk-pixbuf behind the decoder object: a progressive loader fed in chunks, its size checked
// in "size-prepared", an animation played frame by frame, every error a failed decode. XPM
// images go to the library as their strings: its XPM loader fed in chunks keeps them in a
// temporary file, which a decoder run apart may not make.
#include "imageio/system/PxPixbuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"

#ifdef TW_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace imageio {

namespace {
// The child's answer, when it does not read back whole.
constexpr const char* kUnreadableAnswer = "the system decoder gave an answer that cannot be read";
constexpr const char* kBeyondLimits = "the image is larger than the decode limits";

// Skips the comment that starts at At; false when none starts there.
bool SkipComment(std::string_view Text, size_t& At) {
  if (Text.compare(At, 2, "/*") != 0) return false;
  const size_t end = Text.find("*/", At + 2);
  At = end == std::string_view::npos ? Text.size() : end + 2;
  return true;
}

// The next decimal number of Text from At (spaces before it skipped); -1 when there is none.
int64_t NextNumber(std::string_view Text, size_t& At) {
  while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t')) ++At;
  int64_t value = -1;
  for (int digits = 0; At < Text.size() && Text[At] >= '0' && Text[At] <= '9'; ++At, ++digits) {
    if (digits == 12) return -1;
    value = (value < 0 ? 0 : value * 10) + (Text[At] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::vector<std::string_view>> PxXpmStrings(std::span<const uint8_t> Data) {
  const std::string_view text(reinterpret_cast<const char*>(Data.data()), Data.size());
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text.compare(start, 9, "/* XPM */") != 0) return std::nullopt;
  std::vector<std::string_view> strings;
  size_t at = start + 9;
  while (at < text.size() && text[at] != '{')
    if (!SkipComment(text, at)) ++at;
  while (at < text.size() && text[at] != '}') {
    if (SkipComment(text, at)) continue;
    if (text[at] == '"') {
      const size_t end = text.find('"', at + 1);
      if (end == std::string_view::npos) break;
      strings.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
    ++at;
  }
  return strings;
}

std::string PxXpmSizeRefusal(const std::vector<std::string_view>& Strings) {
  if (Strings.empty()) return {};
  size_t at = 0;
  const int64_t width = NextNumber(Strings[0], at), height = NextNumber(Strings[0], at);
  const int64_t colours = NextNumber(Strings[0], at), chars = NextNumber(Strings[0], at);
  if (width <= 0 || height <= 0) return {};
  if (!raster::PxWithinDecodeLimits(width, height)) return kBeyondLimits;
  if (colours < 0 || chars <= 0 || chars > 31) return {};
  int64_t held = 0;
  for (size_t i = size_t(std::min<int64_t>(colours, int64_t(Strings.size()) - 1)) + 1; i < Strings.size(); ++i)
    held += int64_t(Strings[i].size());
  if (held < width * height * chars) return "the XPM image holds fewer pixels than it declares";
  return {};
}


#ifdef TW_HAVE_GDK_PIXBUF

namespace {

constexpr size_t kFeedChunk = 65536;
constexpr const char* kDecoderName = "system";
constexpr const char* kXpmFormat = "xpm";

// The loader, one reference held.
struct TUnrefLoader {
  void operator()(GdkPixbufLoader* Loader) const { g_object_unref(Loader); }
};
using TLoaderPtr = std::unique_ptr<GdkPixbufLoader, TUnrefLoader>;

// What the callbacks learnt while the loader ran: whether the size was refused, and which rows
// of the picture the loader reported as decoded.
struct TLoadState {
  bool TooLarge = false;
  std::vector<bool> RowsDecoded;
};

// Runs before the loader allocates: a size beyond the decode limits asks for a
// 0 x 0 image, which tells the loader not to allocate, and ends the feeding.
void OnSizePrepared(GdkPixbufLoader* Loader, gint Width, gint Height, gpointer Data) {
  auto* state = static_cast<TLoadState*>(Data);
  if (raster::PxWithinDecodeLimits(Width, Height)) return;
  state->TooLarge = true;
  gdk_pixbuf_loader_set_size(Loader, 0, 0);
}

std::string LoaderFormatName(GdkPixbufLoader* Loader) {
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(Loader);
  if (format == nullptr) return {};
  gchar* name = gdk_pixbuf_format_get_name(format);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

// The loader reports each area of the picture it has decoded.
void OnAreaUpdated(GdkPixbufLoader* Loader, gint, gint Y, gint, gint Height, gpointer Data) {
  auto* state = static_cast<TLoadState*>(Data);
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(Loader);
  if (picture == nullptr) return;
  const int64_t rows = std::max<int64_t>(gdk_pixbuf_get_height(picture), 0);
  if (state->RowsDecoded.size() != size_t(rows)) state->RowsDecoded.assign(size_t(rows), false);
  const int64_t first = std::clamp<int64_t>(Y, 0, rows), last = std::clamp<int64_t>(int64_t(Y) + Height, 0, rows);
  std::fill(state->RowsDecoded.begin() + first, state->RowsDecoded.begin() + last, true);
}

// A still picture some of whose rows the loader never decoded (its data ended early) is not
// taken: the reason says how far it came, and our own reader of the format, where there is one,
// keeps the rows it has with its warning or refuses a file of none.
std::string MissingRowsReason(GdkPixbufLoader* Loader, const TLoadState& State) {
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(Loader);
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(Loader);
  if (picture == nullptr || (animation != nullptr && !gdk_pixbuf_animation_is_static_image(animation))) return {};
  const int64_t height = gdk_pixbuf_get_height(picture);
  const int64_t decoded = State.RowsDecoded.size() == size_t(height) ? std::ranges::count(State.RowsDecoded, true) : 0;
  if (decoded == height) return {};
  std::string format = LoaderFormatName(Loader);
  std::ranges::transform(format, format.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  if (format.empty()) format = "image";
  if (decoded == 0) return NoFirstRowText(format);
  return "the " + format + " data ends early: the system decoder read " + std::to_string(decoded) + " of its " +
         std::to_string(height) + " rows";
}

std::string TakeMessage(GError* Error, const char* Fallback) {
  std::string text = Error != nullptr && Error->message != nullptr ? Error->message : Fallback;
  if (Error != nullptr) g_error_free(Error);
  return text;
}

// Keeps the first warning gdk-pixbuf gives on this thread while it lives (its XPM reader tells
// only there why it failed); warnings at other times go on to GLib's default handler.
class TPixbufWarnings {
 public:
  TPixbufWarnings() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_handler("GdkPixbuf", G_LOG_LEVEL_WARNING, &Handle, nullptr); });
    tKept = &fFirst;
  }
  ~TPixbufWarnings() { tKept = nullptr; }
  TPixbufWarnings(const TPixbufWarnings&) = delete;
  TPixbufWarnings& operator=(const TPixbufWarnings&) = delete;
  const std::string& First() const { return fFirst; }

 private:
  static void Handle(const gchar* Domain, GLogLevelFlags Level, const gchar* Message, gpointer) {
    if (tKept == nullptr) return g_log_default_handler(Domain, Level, Message, nullptr);
    if (tKept->empty() && Message != nullptr) *tKept = Message;
  }
  static thread_local std::string* tKept;
  std::string fFirst;
};

thread_local std::string* TPixbufWarnings::tKept = nullptr;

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

// Runs the loader over the bytes; false with Error set when it failed or found nothing.
bool RunLoader(std::span<const uint8_t> Data, std::string& Error, GdkPixbufLoader* Loader) {
  TLoadState state;
  g_signal_connect(Loader, "size-prepared", G_CALLBACK(OnSizePrepared), &state);
  g_signal_connect(Loader, "area-updated", G_CALLBACK(OnAreaUpdated), &state);
  bool closed = false;
  bool ok = Feed(Loader, Data, state, Error, closed);
  if (!closed) {
    GError* error = nullptr;
    const bool closedWell = gdk_pixbuf_loader_close(Loader, &error);
    if (ok && !closedWell && !state.TooLarge) Error = TakeMessage(error, "the image data is incomplete");
    else if (error != nullptr) g_error_free(error);
    ok = ok && closedWell;
  }
  if (state.TooLarge) {
    ok = false;
    Error = kBeyondLimits;
  }
  if (ok && gdk_pixbuf_loader_get_pixbuf(Loader) == nullptr) {
    ok = false;
    Error = "no installed decoder recognises the data";
  }
  if (ok) Error = MissingRowsReason(Loader, state);
  return ok && Error.empty();
}

// The layouts the raster copy understands: 8-bit RGB with or without alpha.
bool UsableLayout(GdkPixbuf* Pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(Pixbuf);
  return gdk_pixbuf_get_colorspace(Pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(Pixbuf) == 8 &&
         (channels == 3 || channels == 4) && gdk_pixbuf_get_has_alpha(Pixbuf) == (channels == 4) &&
         int64_t(gdk_pixbuf_get_rowstride(Pixbuf)) >= int64_t(gdk_pixbuf_get_width(Pixbuf)) * channels;
}

// Copies the picture as the next frame; Total counts the pixels of the frames held.
bool TakeFrame(GdkPixbuf* Pixbuf, int32_t DelayMs, int64_t& Total, std::vector<TPxPixbufFrame>& Frames,
               std::string& Error) {
  if (Pixbuf == nullptr || !UsableLayout(Pixbuf)) {
    Error = "the decoder delivered a pixel layout that cannot be used";
    return false;
  }
  TPxPixbufFrame frame;
  frame.Width = gdk_pixbuf_get_width(Pixbuf);
  frame.Height = gdk_pixbuf_get_height(Pixbuf);
  frame.Channels = gdk_pixbuf_get_n_channels(Pixbuf);
  frame.DelayMs = DelayMs;
  if (!PxPixbufFrameFits(frame.Width, frame.Height, frame.Channels, Total)) {
    Error = kBeyondLimits;
    return false;
  }
  const size_t rowBytes = size_t(frame.Width) * size_t(frame.Channels);
  try {
    frame.Pixels.resize(rowBytes * size_t(frame.Height));
  } catch (const std::bad_alloc&) {
    Error = kBeyondLimits;
    return false;
  }
  const uint8_t* pixels = gdk_pixbuf_read_pixels(Pixbuf);
  const size_t stride = size_t(gdk_pixbuf_get_rowstride(Pixbuf));
  for (int32_t y = 0; y < frame.Height; ++y)
    std::memcpy(frame.Pixels.data() + rowBytes * size_t(y), pixels + stride * size_t(y), rowBytes);
  Total += int64_t(frame.Width) * frame.Height;
  Frames.push_back(std::move(frame));
  return true;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// Plays the animation from its start, one frame after another, each for its delay: every
// frame is composed by the loader only after the count of frames and the pixels of all
// frames together were checked. The walk ends at the loader's last frame, at a frame shown
// for good, or where time no longer changes the picture.
bool WalkAnimation(GdkPixbufAnimation* Animation, std::vector<TPxPixbufFrame>& Frames, std::string& Error) {
  const int64_t width = gdk_pixbuf_animation_get_width(Animation);
  const int64_t height = gdk_pixbuf_animation_get_height(Animation);
  GTimeVal at{0, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(Animation, &at);
  int64_t total = 0;
  bool ok = true;
  for (;;) {
    if (!raster::PxFrameCountWithinLimits(int64_t(Frames.size()) + 1)) {
      Error = "the image has more frames than the decode limits allow";
      ok = false;
      break;
    }
    if (!PxPixbufFrameFits(width, height, 4, total)) {
      Error = kBeyondLimits;
      ok = false;
      break;
    }
    const int32_t delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    if (!TakeFrame(gdk_pixbuf_animation_iter_get_pixbuf(iter), delay, total, Frames, Error)) {
      ok = false;
      break;
    }
    if (delay < 0 || gdk_pixbuf_animation_iter_on_currently_loading_frame(iter)) break;
    const int64_t usec = int64_t(at.tv_usec) + int64_t(delay) * 1000;
    at.tv_sec += glong(usec / G_USEC_PER_SEC);
    at.tv_usec = glong(usec % G_USEC_PER_SEC);
    if (!gdk_pixbuf_animation_iter_advance(iter, &at)) break;
  }
  g_object_unref(iter);
  return ok;
}

G_GNUC_END_IGNORE_DEPRECATIONS

// Every option the loader attached to its picture, sorted by name.
std::vector<std::pair<std::string, std::string>> PixbufOptions(GdkPixbuf* Pixbuf) {
  std::vector<std::pair<std::string, std::string>> list;
  GHashTable* table = gdk_pixbuf_get_options(Pixbuf);
  GHashTableIter it;
  gpointer key = nullptr, value = nullptr;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &key, &value))
    list.emplace_back(static_cast<const char*>(key), value != nullptr ? static_cast<const char*>(value) : "");
  g_hash_table_destroy(table);
  std::sort(list.begin(), list.end());
  return list;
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
    std::string error;
    RunLoader(probe, error, TLoaderPtr(gdk_pixbuf_loader_new()).get());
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
    // A child that failed (a crash, a time-out) is this decoder's answer alone, given in Error:
    // a reader tried after it keeps its own reason for the file.
    Error = TakeDecodeFailure();
    if (Error.empty()) Error = e.what();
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

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::DecodeApart(std::span<const uint8_t> Data, std::string& Error) {
  platform::TIsolationLimits limits;
  limits.ReadableFolders = MimeFolders();
  const platform::TIsolatedResult result = RunDecoderApart(kDecoderName, [Data](platform::TIsolatedOutput& Out) {
    std::string error;
    const std::unique_ptr<TPxPixbufImage> image = DecodeHere(Data, error);
    TPxAnswerWriter w(Out);
    w.Put(uint8_t(image != nullptr));
    if (image == nullptr) return w.PutText(error), w.Flush();
    return image->WriteAnswer(w);
  }, nullptr, limits);
  return ReadAnswer(result.Output(), Error);
}

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::DecodeHere(std::span<const uint8_t> Data, std::string& Error) {
  if (const std::optional<std::vector<std::string_view>> xpm = PxXpmStrings(Data)) return DecodeXpm(*xpm, Error);
  const TLoaderPtr loader(gdk_pixbuf_loader_new());
  if (!RunLoader(Data, Error, loader.get())) return nullptr;
  std::unique_ptr<TPxPixbufImage> image(new TPxPixbufImage());
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
  image->fFormatName = LoaderFormatName(loader.get());
  image->fOptions = PixbufOptions(picture);
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader.get());
  int64_t total = 0;
  const bool ok = animation != nullptr && !gdk_pixbuf_animation_is_static_image(animation)
                      ? WalkAnimation(animation, image->fFrames, Error)
                      : TakeFrame(picture, -1, total, image->fFrames, Error);
  if (!ok) return nullptr;
  return image;
}

// The library's XPM reader allocates the picture before it reads a row: the declared size is
// checked first, against the limits and against the characters the rows hold.
std::unique_ptr<TPxPixbufImage> TPxPixbufImage::DecodeXpm(const std::vector<std::string_view>& Strings,
                                                          std::string& Error) {
  Error = PxXpmSizeRefusal(Strings);
  if (!Error.empty()) return nullptr;
  const std::vector<std::string> owned(Strings.begin(), Strings.end());
  std::vector<const char*> lines;
  for (const std::string& line : owned) lines.push_back(line.c_str());
  lines.push_back(nullptr);  // the reader stops at the end of the array instead of reading past it
  GdkPixbuf* picture = nullptr;
  {
    TPixbufWarnings warnings;
    picture = gdk_pixbuf_new_from_xpm_data(lines.data());
    if (picture == nullptr) Error = warnings.First().empty() ? "the XPM image data is broken" : warnings.First();
  }
  if (picture == nullptr) return nullptr;
  std::unique_ptr<TPxPixbufImage> image(new TPxPixbufImage());
  image->fFormatName = kXpmFormat;
  image->fOptions = PixbufOptions(picture);
  int64_t total = 0;
  const bool ok = TakeFrame(picture, -1, total, image->fFrames, Error);
  g_object_unref(picture);
  if (!ok) return nullptr;
  return image;
}

#else  // without gdk-pixbuf: no installed decoders

bool PxPixbufAvailable() { return false; }

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::Decode(std::span<const uint8_t>, std::string& Error) {
  Error = "no installed image decoders";
  return nullptr;
}

#endif

std::string TPxPixbufImage::Option(const std::string& Name) const {
  for (const auto& [key, value] : fOptions)
    if (key == Name) return value;
  return {};
}

bool PxPixbufFrameFits(int64_t Width, int64_t Height, int64_t Channels, int64_t Total) {
  if ((Channels != 3 && Channels != 4) || !raster::PxWithinDecodeLimits(Width, Height) || Total < 0) return false;
  return Width * Height <= raster::PxDecodeLimits().MaxPixels - Total;
}

// After the flag set: the format's name, the options, the frame count, then each frame's
// size, channels, delay and rows.
bool TPxPixbufImage::WriteAnswer(TPxAnswerWriter& Writer) const {
  Writer.PutText(fFormatName);
  Writer.Put(uint32_t(fOptions.size()));
  for (const auto& [key, value] : fOptions) Writer.PutText(key), Writer.PutText(value);
  Writer.Put(uint32_t(fFrames.size()));
  for (const TPxPixbufFrame& frame : fFrames) {
    Writer.Put(frame.Width), Writer.Put(frame.Height), Writer.Put(frame.Channels), Writer.Put(frame.DelayMs);
    if (!Writer.PutBlock(frame.Pixels.data(), frame.Pixels.size())) return false;
  }
  return Writer.Flush();
}

std::unique_ptr<TPxPixbufImage> TPxPixbufImage::ReadAnswer(std::span<const uint8_t> Answer, std::string& Error) {
  TPxAnswerReader r(Answer);
  if (r.Get<uint8_t>() == 0) {
    Error = r.GetText<std::string>();
    if (!r.Ok() || Error.empty()) Error = kUnreadableAnswer;
    return nullptr;
  }
  std::unique_ptr<TPxPixbufImage> image(new TPxPixbufImage());
  image->fFormatName = r.GetText<std::string>();
  const uint32_t options = r.Get<uint32_t>();
  for (uint32_t i = 0; i < options && r.Ok(); ++i) {
    std::string key = r.GetText<std::string>();
    image->fOptions.emplace_back(std::move(key), r.GetText<std::string>());
  }
  const uint32_t count = r.Get<uint32_t>();
  bool ok = r.Ok() && raster::PxFrameCountWithinLimits(count);
  int64_t total = 0;
  for (uint32_t i = 0; i < count && ok; ++i) {
    TPxPixbufFrame frame;
    frame.Width = r.Get<int32_t>(), frame.Height = r.Get<int32_t>(), frame.Channels = r.Get<int32_t>();
    frame.DelayMs = r.Get<int32_t>();
    ok = r.Ok() && PxPixbufFrameFits(frame.Width, frame.Height, frame.Channels, total);
    const size_t bytes = ok ? size_t(frame.Width) * size_t(frame.Height) * size_t(frame.Channels) : 0;
    const uint8_t* rows = ok ? r.Take(bytes) : nullptr;
    ok = rows != nullptr;
    if (ok) {
      frame.Pixels.assign(rows, rows + bytes);
      total += int64_t(frame.Width) * frame.Height;
      image->fFrames.push_back(std::move(frame));
    }
  }
  if (!ok || !r.AtEnd()) {
    Error = kUnreadableAnswer;
    return nullptr;
  }
  return image;
}

}  // namespace imageio
