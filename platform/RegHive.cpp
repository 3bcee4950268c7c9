// The hive text: a .reg-like file of "[key]" sections and "name"=value lines,
// read tolerantly (bad lines are skipped) and written so that it reads back the same.
#include <algorithm>
#include <charconv>

#include "platform/Registry.h"
#include "platform/TextLines.h"

namespace platform {
namespace {

// Starts with ';', so Parse skips the line as a comment when the text is read back.
constexpr std::string_view kHeader = "; Tarnowell registry\n";
constexpr char kHex[] = "0123456789abcdef";

// Folds ASCII letters only and ignores the locale. Bytes of UTF-8 sequences pass unchanged, so
// accented letters that differ in case stay different names.
char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The result has as many bytes as the input. SubKeyNames relies on this when it uses a length
// taken from a folded path to cut the unfolded one.
std::string Fold(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldChar);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldChar(x) == FoldChar(y);
         });
}

// The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be negative
// and count as control characters.
bool IsControl(char c) { return uint8_t(c) < 0x20 || c == 0x7f; }

// The path with empty components dropped; empty when a component holds a control character.
std::string NormalisePath(std::string_view path) {
  std::string result;
  size_t pos = 0;
  // A path that ends in a separator brings pos to path.size(), where substr still gives an empty
  // part that is dropped. "\A\\B\" becomes "A\B".
  while (pos <= path.size()) {
    size_t sep = path.find('\\', pos);
    if (sep == std::string_view::npos) sep = path.size();
    std::string_view part = path.substr(pos, sep - pos);
    pos = sep + 1;
    if (part.empty()) continue;
    // A line break inside a key name would split its "[key]" line, and Text writes key names
    // without escapes, so the whole path is refused.
    if (std::any_of(part.begin(), part.end(), IsControl)) return {};
    if (!result.empty()) result += '\\';
    result += part;
  }
  return result;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldChar(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Reads a quoted text at the start of `text` (which begins with '"'); advances past
// the closing quote. Nullopt for a bad escape or a missing quote.
std::optional<std::string> ReadQuoted(std::string_view& text) {
  std::string out;
  // Skips the opening quote unseen; callers check that it is there.
  size_t i = 1;
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= text.size()) return std::nullopt;
    char e = text[i++];
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Exactly two digits belong to the escape, so "\x1fa" is the byte 0x1f followed by the
        // letter a.
        if (i + 2 > text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return std::nullopt;
        out += char(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  if (i >= text.size()) return std::nullopt;
  // Reached on success only; after a nullopt the caller's view still stands at the opening quote.
  text.remove_prefix(i + 1);
  return out;
}

// The counterpart of ReadQuoted: each escape written here is one it understands. With line breaks
// escaped, a value always stays on one line.
void WriteQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(c)) {
          out += "\\x";
          out += kHex[uint8_t(c) >> 4];
          out += kHex[uint8_t(c) & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// 1 to maxDigits hexadecimal digits and nothing else; nullopt otherwise (also on overflow).
std::optional<uint64_t> ParseHexNumber(std::string_view text, size_t maxDigits) {
  // The digit cap keeps the number in range: callers pass 2, 8 or 16 for one, four or eight bytes.
  // Leading zeros count as digits too.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is no digit, so the end has to be compared as
  // well: "1g" and "0x1" would otherwise read as 1 and 0.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Blank text gives an empty list rather than a failure, so an empty binary value, written as
// "hex:", reads back. "1, 2,ff" gives 1, 2 and 255; "1,,2" fails on its empty item.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  text = TrimBlanks(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = TrimBlanks(text.substr(0, comma));
    auto byte = ParseHexNumber(item, 2);
    if (!byte) return std::nullopt;
    bytes.push_back(uint8_t(*byte));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // Without this check "1," would leave an empty text, end the loop and pass as one byte.
    if (TrimBlanks(text).empty()) return std::nullopt;  // a trailing comma
  }
  return bytes;
}

// The type prefixes are matched in lower case only, and no blank may follow "dword:" or "qword:",
// since ParseHexNumber takes nothing but digits.
std::optional<TRegValue> ParseData(std::string_view data) {
  data = TrimBlanks(data);
  if (!data.empty() && data[0] == '"') {
    auto text = ReadQuoted(data);
    // ReadQuoted has moved data past the closing quote, so whatever is left must be blank; "a"b is
    // refused.
    if (!text || !TrimBlanks(data).empty()) return std::nullopt;
    return TRegValue::String(*text);
  }
  if (data.substr(0, 6) == "dword:") {
    auto n = ParseHexNumber(data.substr(6), 8);
    if (!n) return std::nullopt;
    // Goes through uint32_t so that the upper half of the range becomes negative: ffffffff reads
    // as -1, matching what WriteData writes for it.
    return TRegValue::Integer(int32_t(uint32_t(*n)));
  }
  if (data.substr(0, 6) == "qword:") {
    auto n = ParseHexNumber(data.substr(6), 16);
    if (!n) return std::nullopt;
    return TRegValue::Int64(int64_t(*n));
  }
  if (data.substr(0, 4) == "hex:") {
    auto bytes = ParseHexBytes(data.substr(4));
    if (!bytes) return std::nullopt;
    return TRegValue::Binary(*bytes);
  }
  return std::nullopt;  // an unknown type reads as absent
}

std::string HexDigits(uint64_t value, int digits) {
  std::string out(size_t(digits), '0');
  // Fills from the right, four bits at a time, and leaves the zeros on the left: 10 with 8 digits
  // gives "0000000a". Bits above the requested digits are dropped.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[size_t(i)] = kHex[value & 15];
  return out;
}

void WriteData(std::string& out, const TRegValue& value) {
  switch (value.Type) {
    case rdString: WriteQuoted(out, value.Text); break;
    // Number is 64 bits wide and sign-extended; the cast keeps the low 32 bits, so -1 is written
    // as ffffffff.
    case rdInteger: out += "dword:" + HexDigits(uint32_t(value.Number), 8); break;
    case rdInt64: out += "qword:" + HexDigits(uint64_t(value.Number), 16); break;
    case rdBinary:
      out += "hex:";
      for (size_t i = 0; i < value.Bytes.size(); ++i) {
        if (i) out += ',';
        out += HexDigits(value.Bytes[i], 2);
      }
      break;
  }
}

// A "name"=data or @=data line into key; false when the line is malformed.
bool ParseValueLine(std::string_view line, TRegKeyData& key) {
  std::string name;
  // '@' stands for the value with the empty name, which Text writes back as '@'.
  if (line[0] == '@') {
    line.remove_prefix(1);
  } else {
    auto quoted = ReadQuoted(line);
    if (!quoted) return false;
    name = std::move(*quoted);
  }
  line = TrimBlanks(line);
  if (line.empty() || line[0] != '=') return false;
  auto value = ParseData(line.substr(1));
  if (!value) return false;
  // A name repeated within a key ends up with its last value, in the place and spelling of its
  // first line.
  TRegHive::SetValue(key, name, std::move(*value));
  return true;
}

}  // namespace

// Like the three makers below, fills only the field its type uses. The others keep their defaults,
// so the defaulted comparison sees equal values as equal.
TRegValue TRegValue::String(std::string_view text) {
  TRegValue v;
  v.Type = rdString;
  v.Text = std::string(text);
  return v;
}

TRegValue TRegValue::Integer(int32_t number) {
  TRegValue v;
  v.Type = rdInteger;
  v.Number = number;
  return v;
}

TRegValue TRegValue::Int64(int64_t number) {
  TRegValue v;
  v.Type = rdInt64;
  v.Number = number;
  return v;
}

TRegValue TRegValue::Binary(std::span<const uint8_t> bytes) {
  TRegValue v;
  v.Type = rdBinary;
  v.Bytes.assign(bytes.begin(), bytes.end());
  return v;
}

TRegHive TRegHive::Parse(std::string_view text) {
  TRegHive hive;
  TRegKeyData* current = nullptr;
  std::string_view line;
  while (NextLine(text, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    // Comments are not kept in the hive, so the next write of the file drops them.
    if (line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string_view header = TrimBlanks(line);
      // The test of the last character also guards the length: a lone "[" fails it, and size() - 2
      // is never computed for one character.
      std::string path = header.back() == ']' ? NormalisePath(header.substr(1, header.size() - 2)) : std::string();
      // A bad header clears current, so the lines below it are dropped instead of landing in the
      // previous key. The pointer stays good while keys are added, because std::map does not move
      // its elements. A section that appears twice is merged into one key.
      current = path.empty() ? nullptr : &hive.CreateKey(path);
      continue;
    }
    if ((line[0] == '"' || line[0] == '@') && current) ParseValueLine(line, *current);
  }
  return hive;
}

// Keys come out in the order of their folded paths and values in the order they were added, so
// equal hives give equal text.
std::string TRegHive::Text() const {
  std::string out(kHeader);
  for (const auto& [folded, key] : fKeys) {
    out += "\n[" + key.Name + "]\n";
    for (const auto& [name, value] : key.Values) {
      if (name.empty())
        out += '@';
      else
        WriteQuoted(out, name);
      out += '=';
      WriteData(out, value);
      out += '\n';
    }
  }
  return out;
}

// Finds only keys that have an entry of their own. For a parent that exists merely through its
// sub-keys it gives nullptr, while KeyExists says true.
const TRegKeyData* TRegHive::FindKey(std::string_view path) const {
  auto it = fKeys.find(Fold(NormalisePath(path)));
  return it == fKeys.end() ? nullptr : &it->second;
}

TRegKeyData* TRegHive::FindKey(std::string_view path) {
  auto it = fKeys.find(Fold(NormalisePath(path)));
  return it == fKeys.end() ? nullptr : &it->second;
}

TRegKeyData& TRegHive::CreateKey(std::string_view path) {
  std::string name = NormalisePath(path);
  if (name.empty()) throw ERegistryException("invalid registry key name");
  auto [it, added] = fKeys.try_emplace(Fold(name));
  // Only a new key takes the spelling of the path; creating "SOFT" after "Soft" returns the
  // existing key, still named "Soft".
  if (added) it->second.Name = std::move(name);
  return it->second;
}

bool TRegHive::KeyExists(std::string_view path) const {
  std::string folded = Fold(NormalisePath(path));
  if (folded.empty()) return false;
  if (fKeys.contains(folded)) return true;
  // The separator in the prefix keeps siblings apart: "ab\" does not match the key "abc". Keys
  // sharing a prefix are neighbours in the map, so the first one from lower_bound settles it.
  std::string prefix = folded + '\\';
  auto it = fKeys.lower_bound(prefix);
  return it != fKeys.end() && it->first.starts_with(prefix);
}

bool TRegHive::DeleteKey(std::string_view path) {
  std::string folded = Fold(NormalisePath(path));
  if (folded.empty()) return false;
  bool removed = fKeys.erase(folded) > 0;
  std::string prefix = folded + '\\';
  // Searches anew instead of going on from the erased key, as the sub-keys need not follow it
  // directly: "a b" sorts between "a" and "a\c", a blank being less than a backslash.
  for (auto it = fKeys.lower_bound(prefix); it != fKeys.end() && it->first.starts_with(prefix);) {
    it = fKeys.erase(it);
    removed = true;
  }
  return removed;
}

std::vector<std::string> TRegHive::SubKeyNames(std::string_view path) const {
  std::string folded = Fold(NormalisePath(path));
  // An empty path means the root of the hive: the empty prefix matches every key, and the first
  // components are listed.
  std::string prefix = folded.empty() ? folded : folded + '\\';
  std::vector<std::string> names;
  for (auto it = fKeys.lower_bound(prefix); it != fKeys.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->second.Name).substr(prefix.size());
    std::string_view child = rest.substr(0, rest.find('\\'));
    if (child.empty()) continue;
    // Several keys can share a child: "A\B" and "A\B\C" both give "B" under "A". The repeats need
    // not be adjacent, so all the names gathered so far are compared.
    bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, child); });
    if (!known) names.emplace_back(child);
  }
  return names;
}

// The pointer leads into the key's own vector and holds only until its values are changed.
const TRegValue* TRegHive::FindValue(const TRegKeyData& key, std::string_view name) {
  for (const auto& [n, value] : key.Values)
    if (SameName(n, name)) return &value;
  return nullptr;
}

// An existing value keeps its position and the spelling of its name; only the data, type included,
// is replaced.
void TRegHive::SetValue(TRegKeyData& key, std::string_view name, TRegValue value) {
  for (auto& [n, v] : key.Values) {
    if (SameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  key.Values.emplace_back(std::string(name), std::move(value));
}

bool TRegHive::DeleteValue(TRegKeyData& key, std::string_view name) {
  auto it = std::find_if(key.Values.begin(), key.Values.end(), [&](const auto& entry) { return SameName(entry.first, name); });
  if (it == key.Values.end()) return false;
  key.Values.erase(it);
  return true;
}

}  // namespace platform
