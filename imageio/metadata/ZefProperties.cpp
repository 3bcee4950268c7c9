// The published properties of the per-file metadata record as one table of
// names, kinds and text accessors, built from member pointers.
#include "imageio/metadata/ZefProperties.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <limits>
#include <optional>

namespace imageio {

namespace {

// The members of TMetaDataType by name, in TMetaDataKind order.
constexpr std::string_view kKindNames[] = {"mtSystem", "mtImage", "mtZef",         "mtExif",
                                           "mtIPTC",   "mtXMP",   "mtOrientation", "mtICC"};
// SetText and ParseSet turn an index of kKindNames straight into a TMetaDataKind, so a new kind
// needs its name at the same position. The check compares the count, not the order, and relies on
// mtICC being the last kind.
static_assert(std::size(kKindNames) == size_t(mtICC) + 1);

// Cuts spaces alone; a tab or line break stays in the text and makes the number, Boolean and set
// parsers refuse it.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // For blank text first is npos, and substr would throw on it as a start position.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Reads a number that must fill the whole text apart from outer spaces: " 42 " gives 42, while
// "42px", "4 2" and an empty text give nothing. A value outside the range of T gives nothing too,
// as does "-5" for an unsigned T.
template <class T>
std::optional<T> ParseWhole(std::string_view text) {
  text = Trimmed(text);
  // from_chars does not accept a leading plus sign, so it is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars also reads "inf" and "nan" as doubles; they are refused here so that no property can
// be set to them.
std::optional<double> ParseFinite(std::string_view text) {
  const std::optional<double> v = ParseWhole<double>(text);
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// Without a precision, to_chars writes the shortest digits that read back to the same double,
// whatever the locale. That takes at most 24 characters, so the buffer is large enough.
std::string FloatText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::optional<bool> ParseBoolean(std::string_view text) {
  text = Trimmed(text);
  auto same = [](std::string_view a, std::string_view b) {
    // tolower is undefined for negative values, hence the casts to uint8_t. equal also compares
    // the lengths, so "Tru" is no match.
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
  };
  if (same(text, "True")) return true;
  if (same(text, "False")) return false;
  return std::nullopt;
}

std::string SetText(const TMetaDataType& set) {
  std::string text = "[";
  for (size_t i = 0; i < std::size(kKindNames); ++i) {
    if (!set.Contains(TMetaDataKind(i))) continue;
    // A size above 1 means that a name already follows the bracket; the commas thus stand between
    // names, and an empty set stays "[]".
    if (text.size() > 1) text += ',';
    text += kKindNames[i];
  }
  return text + "]";
}

// Reads the form SetText writes, with spaces allowed around the names. Unlike property names, the
// kind names must match in case. One unknown name refuses the whole text, so a partly filled set
// is not returned.
std::optional<TMetaDataType> ParseSet(std::string_view text) {
  text = Trimmed(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  TMetaDataType set;
  if (Trimmed(text).empty()) return set;
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    // The last name has no comma after it; npos as the length then takes the rest of the text.
    const std::string_view name = Trimmed(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
    const auto* found = std::ranges::find(kKindNames, name);
    if (found == std::end(kKindNames)) return std::nullopt;
    set.Include(TMetaDataKind(found - std::begin(kKindNames)));
    if (comma == std::string_view::npos) return set;
    // After a trailing comma this equals the text's size, which substr still permits; the name is
    // then empty and the lookup fails, so "[mtSystem,]" is refused.
    at = comma + 1;
  }
}

// Each property's accessors from where its value lives: the record itself, one
// of its sub-records, or a getter and setter pair.
template <auto Part, auto Field, class TRecord>
auto& Slot(TRecord& r) {
  // The constness of r carries through to the result, so one function serves both the reader and
  // the writer of a property.
  return Part(r).*Field;
}

// bool is tested first because to_string would write it as 1 or 0.
template <class T>
std::string TextOf(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return v ? "True" : "False";
  else if constexpr (std::is_same_v<T, std::string>) return v;
  else if constexpr (std::is_floating_point_v<T>) return FloatText(double(v));
  else return std::to_string(v);
}

// Assigns target only once the text has parsed, so a false result leaves the old value in place.
// Strings are taken as they stand, outer spaces included, and cannot fail.
template <class T>
bool Store(T& target, std::string_view text) {
  if constexpr (std::is_same_v<T, bool>) {
    const auto v = ParseBoolean(text);
    if (v) target = *v;
    return v.has_value();
  } else if constexpr (std::is_same_v<T, std::string>) {
    target = std::string(text);
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    const auto v = ParseFinite(text);
    // Converting a double beyond the range of float is undefined, so it is refused first: "1e39"
    // fails for DpiX, a float, but is stored in FocalLength, a double.
    if (!v || std::fabs(*v) > double(std::numeric_limits<T>::max())) return false;
    target = T(*v);
    return true;
  } else {
    const auto v = ParseWhole<T>(text);
    if (v) target = *v;
    return v.has_value();
  }
}

// TDateTime is only another name for double, so the type cannot reveal a date; the table row has
// to say so through the flag, which therefore comes before the type tests.
template <class T>
constexpr TZefPropertyKind KindOf(bool date = false) {
  if (date) return zpDate;
  if constexpr (std::is_same_v<T, bool>) return zpBoolean;
  else if constexpr (std::is_same_v<T, std::string>) return zpText;
  else if constexpr (std::is_floating_point_v<T>) return zpFloat;
  else return zpInteger;
}

// A field of a sub-record (SystemData, ImageData, ExifData).
template <auto Part, auto Field>
constexpr TZefProperty Member(std::string_view name, bool date = false) {
  using T = std::remove_cvref_t<decltype(Slot<Part, Field>(std::declval<TZefMetaData&>()))>;
  // Part and Field are template arguments, so the lambdas capture nothing and convert to the plain
  // function pointers of TZefProperty.
  return {name, KindOf<T>(date), [](const TZefMetaData& r) { return TextOf(Slot<Part, Field>(r)); },
          [](TZefMetaData& r, std::string_view text) { return Store(Slot<Part, Field>(r), text); }};
}

// A value behind a getter and a setter.
template <class T, auto Get, auto Put>
constexpr TZefProperty Accessed(std::string_view name) {
  // Writes through the record's own setter, so that its side effects take place, such as TExifData
  // marking the GPS data as modified.
  return {name, KindOf<T>(), [](const TZefMetaData& r) { return TextOf(T(Get(r))); },
          [](TZefMetaData& r, std::string_view text) {
            T v{};
            // The setter is not called when the text does not parse as T.
            if (!Store(v, text)) return false;
            Put(r, v);
            return true;
          }};
}

using R = TZefMetaData;
using S = TSystemData;
using I = TImageData;
using E = TExifSummary;
// These take const and writable records alike. The auto& result matters: it avoids a copy, which
// TExifData does not allow and which would lose what Store writes.
constexpr auto kSys = [](auto& r) -> auto& { return r.SystemData(); };
constexpr auto kImg = [](auto& r) -> auto& { return r.ImageData(); };
constexpr auto kExif = [](auto& r) -> auto& { return r.ExifData(); };

// Field points to a member of TExifSummary; it applies to the record's TExifData because that
// derives from it.
template <auto Field>
constexpr TZefProperty Exif(std::string_view name, bool date = false) {
  return Member<kExif, Field>(name, date);
}

// The row order is the persisted order, so moving a row changes it for each user of the table.
// ExifData.Rating, ExifData.MsRating and Interest are written separately here, without the joint
// update of SetRating.
const TZefProperty kProperties[] = {
    Member<kSys, &S::DateCreated>("SystemData.DateCreated", true),
    Member<kSys, &S::DateAccessed>("SystemData.DateAccessed", true),
    Member<kSys, &S::DateModified>("SystemData.DateModified", true),
    Member<kSys, &S::Size>("SystemData.Size"),
    Member<kImg, &I::Width>("ImageData.Width"),
    Member<kImg, &I::Height>("ImageData.Height"),
    Exif<&E::ImageWidth>("ExifData.ImageWidth"),
    Exif<&E::ImageHeight>("ExifData.ImageHeight"),
    Exif<&E::Description>("ExifData.Description"),
    Exif<&E::Date>("ExifData.Date", true),
    Exif<&E::DateOriginal>("ExifData.DateOriginal", true),
    Exif<&E::DateDigitized>("ExifData.DateDigitized", true),
    Exif<&E::CameraModel>("ExifData.CameraModel"),
    Exif<&E::Software>("ExifData.Software"),
    Exif<&E::Artist>("ExifData.Artist"),
    Exif<&E::Copyright>("ExifData.Copyright"),
    Exif<&E::Aperture>("ExifData.Aperture"),
    Exif<&E::FNumber>("ExifData.FNumber"),
    Exif<&E::ExposureTime>("ExifData.ExposureTime"),
    Exif<&E::ExposureProgram>("ExifData.ExposureProgram"),
    Exif<&E::Flash>("ExifData.Flash"),
    Exif<&E::IsoSpeed>("ExifData.IsoSpeed"),
    Exif<&E::ShutterSpeed>("ExifData.ShutterSpeed"),
    Exif<&E::FocalLength>("ExifData.FocalLength"),
    Exif<&E::SubjectDistanceRange>("ExifData.SubjectDistanceRange"),
    Exif<&E::SubjectDistance>("ExifData.SubjectDistance"),
    Exif<&E::SceneCapture>("ExifData.SceneCapture"),
    Exif<&E::Sharpness>("ExifData.Sharpness"),
    Exif<&E::Saturation>("ExifData.Saturation"),
    Exif<&E::WhiteBalance>("ExifData.WhiteBalance"),
    Exif<&E::Orientation>("ExifData.Orientation"),
    Exif<&E::OrgOrientation>("ExifData.OrgOrientation"),
    Exif<&E::ColorSpace>("ExifData.ColorSpace"),
    Exif<&E::Rating>("ExifData.Rating"),
    Exif<&E::MsRating>("ExifData.MsRating"),
    Exif<&E::DpiX>("ExifData.DpiX"),
    Exif<&E::DpiY>("ExifData.DpiY"),
    Exif<&E::LensName>("ExifData.LensName"),
    Accessed<std::string, [](const R& r) { return r.ExifData().GpsLatitudeRef(); },
             [](R& r, const std::string& v) { r.ExifData().SetGpsLatitudeRef(v); }>("ExifData.GpsLatitudeRef"),
    Accessed<std::string, [](const R& r) { return r.ExifData().GpsLongitudeRef(); },
             [](R& r, const std::string& v) { r.ExifData().SetGpsLongitudeRef(v); }>("ExifData.GpsLongitudeRef"),
    Accessed<std::string, [](const R& r) { return r.ExifData().GpsLatitudeStr(); },
             [](R& r, const std::string& v) { r.ExifData().SetGpsLatitudeStr(v); }>("ExifData.GpsLatitudeStr"),
    Accessed<std::string, [](const R& r) { return r.ExifData().GpsLongitudeStr(); },
             [](R& r, const std::string& v) { r.ExifData().SetGpsLongitudeStr(v); }>("ExifData.GpsLongitudeStr"),
    {"MetaDataType", zpSet, [](const R& r) { return SetText(r.MetaDataType()); },
     [](R& r, std::string_view text) {
       // The new set replaces the old one as a whole; kinds the text does not name are dropped.
       const auto set = ParseSet(text);
       if (set) r.MetaDataType() = *set;
       return set.has_value();
     }},
    Accessed<int32_t, [](const R& r) { return r.Interest(); }, [](R& r, int32_t v) { r.SetInterest(v); }>("Interest"),
    Accessed<bool, [](const R& r) { return r.HasEXIF(); }, [](R& r, bool v) { r.SetHasEXIF(v); }>("HasEXIF"),
    Accessed<uint32_t, [](const R& r) { return r.Orientation(); }, [](R& r, uint32_t v) { r.SetOrientation(v); }>(
        "Orientation"),
};

}  // namespace

// The span refers to a static table, so it and the pointers from FindZefProperty stay valid while
// the program runs.
std::span<const TZefProperty> ZefPublishedProperties() { return kProperties; }

// Compares the full name, sub-record included: "systemdata.size" is found, "Size" is not. Callers
// must expect a null result.
const TZefProperty* FindZefProperty(std::string_view Name) {
  for (const TZefProperty& p : kProperties)
    if (std::ranges::equal(p.Name, Name, [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
      return &p;
  return nullptr;
}

}  // namespace imageio
