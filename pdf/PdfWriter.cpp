// Object forms by kind (dictionaries and streams end their lines with LF, everything else
// with CR LF), the array line break at 100 counted characters, renumbering through the
// link table, 20-byte cross-reference lines.
#include "pdf/PdfWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pdf {

namespace {

// Turns a list of document objects into PDF bytes: free functions render the single values as
// text, and TPdfLayoutWriter joins them into a file. Its Write first gives the kept objects
// consecutive final numbers, then writes them in list order while noting where each begins, and
// ends with the cross-reference table and the trailer. Text collects in fBuffer while fPosition
// already counts it, so layout text has to go through Put for the offsets to hold. Links keep
// their provisional numbers and are translated through fLinkTable as they are written.
constexpr int64_t kMaxTableOffset = 9'999'999'999;  // ten digits
// Width of a link table row: generations 0 to 9 are translated, others are not entered.
constexpr int kGenerations = 10;
constexpr size_t kArrayBreak = 100;

std::string IntegerText(int64_t value) {
  char buffer[24];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The integer part of a float in decimal, whatever its size.
std::string WholeFloatText(float whole) {
  // The largest finite float has 39 digits, so 64 characters hold it with its sign.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(whole), std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

}  // namespace

// ---- value texts -------------------------------------------------------------------

std::string NumberText(float Value) {
  if (!std::isfinite(Value) || Value == 0.0f) return "0";
  const float whole = std::trunc(Value);
  if (Value == whole) return WholeFloatText(whole);
  // The fraction is scaled by ten until it is integral, counting digits: 0.0625 goes 0.625, 6.25,
  // 62.5, 625, so digits is 4. The loop ends because a float of 2^23 or more has no fractional
  // part.
  float c = (Value - whole) * 10.0f;
  size_t digits = 1;
  while (c != std::nearbyint(c)) {
    c = c * 10.0f;
    ++digits;
  }
  std::string fraction = WholeFloatText(std::fabs(std::nearbyint(c)));
  // Scaling loses the zeros after the point, so they are put back: 625 with 4 digits becomes
  // "0625".
  if (fraction.size() < digits) fraction.insert(0, digits - fraction.size(), '0');
  // For -0.5 the integer part is zero and written as "0", so the sign is added here; for -1.5
  // WholeFloatText already yields "-1".
  const std::string sign = Value < 0 && whole == 0.0f ? "-" : "";
  return sign + (whole == 0.0f ? std::string("0") : WholeFloatText(whole)) + "." + fraction;
}

std::string NumberText(const TPdfNumericObject& Number) {
  return Number.IsWhole ? IntegerText(Number.Whole) : NumberText(Number.Value);
}

std::string EscapedStringText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: out += c;
    }
  }
  return out;
}

std::string NameText(std::string_view Name) {
  // The cast to unsigned keeps bytes from 0x80 up, which would be negative where char is signed
  // and so be trimmed as control characters.
  const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!Name.empty() && trimmed(Name.front())) Name.remove_prefix(1);
  while (!Name.empty() && trimmed(Name.back())) Name.remove_suffix(1);
  std::string out;
  for (const char c : Name) out += c == ' ' ? std::string("#20") : std::string(1, c);
  return out;
}

std::string DateText(const std::tm& Time) {
  const auto two = [](int v) {
    std::string s = IntegerText(v);
    return s.size() < 2 ? "0" + s : s;
  };
  // tm counts years from 1900 and months from 0, hence the + 1900 here and the + 1 on the month
  // below.
  std::string year = IntegerText(int64_t(Time.tm_year) + 1900);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return "D:" + year + two(Time.tm_mon + 1) + two(Time.tm_mday) + two(Time.tm_hour) + two(Time.tm_min) +
         two(Time.tm_sec);
}

std::string ContentNumberText(double Value) {
  if (!std::isfinite(Value)) return "0";
  const double hundredths = std::round(Value * 100.0);
  // Values this large are written as whole floats, which keeps the cast to int64_t below within
  // its range.
  if (std::fabs(hundredths) > 9.0e17) return WholeFloatText(float(Value));
  const auto scaled = int64_t(hundredths);
  // Tested after rounding, so -0.004 gives "0" and not "-0".
  if (scaled == 0) return "0";
  const int64_t magnitude = scaled < 0 ? -scaled : scaled;
  std::string text = (scaled < 0 ? "-" : "") + IntegerText(magnitude / 100);
  // The hundredths lose a trailing zero but keep a leading one: 150 gives "1.5", 105 gives "1.05",
  // 100 just "1".
  const int64_t cents = magnitude % 100;
  if (cents != 0) {
    text += '.';
    text += char('0' + cents / 10);
    if (cents % 10 != 0) text += char('0' + cents % 10);
  }
  return text;
}

std::string ColorText(int32_t Color) {
  // Zero and negative colours come out as black. 0x0080FF has red 255, green 128 and blue 0 and
  // gives "1 0.5 0".
  const uint32_t value = Color <= 0 ? 0u : uint32_t(Color);
  return ContentNumberText(double(value & 0xFF) / 255.0) + " " + ContentNumberText(double((value >> 8) & 0xFF) / 255.0) +
         " " + ContentNumberText(double((value >> 16) & 0xFF) / 255.0);
}

// ---- the layout --------------------------------------------------------------------

namespace {

class TPdfLayoutWriter {
 public:
  // Counting starts at the destination's current position, so the offsets are positions in Dest
  // even when something precedes the document.
  TPdfLayoutWriter(raster::TPxStream& dest, std::vector<TPdfObjectPtr>& objects)
      : fDest(dest), fObjects(objects), fPosition(dest.Position()) {}

  void Write(const TPdfObject& root, const TPdfObject& info);

 private:
  // fPosition advances when text is buffered, not when it reaches fDest, so it is right at any
  // moment; the buffer is emptied once it holds 64 KiB.
  void Put(std::string_view text) {
    fBuffer.append(text);
    fPosition += int64_t(text.size());
    if (fBuffer.size() >= (size_t(1) << 16)) Flush();
  }
  void Flush() {
    fDest.WriteBuffer(fBuffer.data(), int64_t(fBuffer.size()));
    fBuffer.clear();
  }
  void Renumber();
  std::string Reference(const TPdfObjectNumber& provisional) const;
  size_t PutNested(const TPdfObject& object);
  size_t PutArray(const TPdfArrayObject& array);
  size_t PutDictionary(const TPdfDictionaryObject& dictionary);
  void PutStream(TPdfStreamObject& stream);
  void PutTopLevel(TPdfObject& object);
  void PutTable();
  int64_t TableOffset(int64_t position) const;

  raster::TPxStream& fDest;
  std::vector<TPdfObjectPtr>& fObjects;
  std::string fBuffer;
  int64_t fPosition;
  std::vector<std::array<int32_t, kGenerations>> fLinkTable;  // provisional number - 1 -> final numbers
  // Start offsets in final-number order: entry 0 belongs to object 1.
  std::vector<int64_t> fOffsets;
};

// Has to finish before the first object is written, because a link may point to an object later in
// the list. With provisional numbers 3, 5 (deleted) and 7, the objects become 1 and 2, and a link
// to 7 is written "2 0 R".
void TPdfLayoutWriter::Renumber() {
  fLinkTable.assign(fObjects.size(), {});
  int32_t next = 0;
  for (TPdfObjectPtr& object : fObjects) {
    if (object->IsDeleted) continue;
    const TPdfObjectNumber old = object->ID;
    if (old.ObjectNumber >= 1) {
      // Provisional numbers may exceed the object count, so the table grows on demand; new rows
      // are zero, which means no final number.
      if (size_t(old.ObjectNumber) > fLinkTable.size()) fLinkTable.resize(size_t(old.ObjectNumber));
      if (old.GenerationNumber >= 0 && old.GenerationNumber < kGenerations)
        fLinkTable[size_t(old.ObjectNumber) - 1][size_t(old.GenerationNumber)] = next + 1;
    }
    object->ID = {++next, 0};
  }
}

std::string TPdfLayoutWriter::Reference(const TPdfObjectNumber& provisional) const {
  if (provisional.ObjectNumber == 0) return "0 0 R";
  int32_t number = provisional.ObjectNumber;
  if (number >= 1 && size_t(number) <= fLinkTable.size() && provisional.GenerationNumber >= 0 &&
      provisional.GenerationNumber < kGenerations) {
    const int32_t final = fLinkTable[size_t(number) - 1][size_t(provisional.GenerationNumber)];
    if (final != 0) number = final;
  }
  // The generation is 0 because Renumber gives each kept object generation 0.
  return IntegerText(number) + " 0 R";
}

// Writes the nested form; answers the length the array line breaks count for it.
size_t TPdfLayoutWriter::PutNested(const TPdfObject& object) {
  std::string text;
  switch (object.ObjectType()) {
    case otArray: return PutArray(static_cast<const TPdfArrayObject&>(object));
    case otDictionary: return PutDictionary(static_cast<const TPdfDictionaryObject&>(object));
    // The cast is needed because PutStream updates the Length entry. A stream counts as 0 towards
    // an array's line break.
    case otStream: PutStream(const_cast<TPdfStreamObject&>(static_cast<const TPdfStreamObject&>(object))); return 0;
    case otNumeric: text = NumberText(static_cast<const TPdfNumericObject&>(object)); break;
    case otString: {
      const auto& string = static_cast<const TPdfStringObject&>(object);
      text = string.IsHexadecimal ? "<" + string.Value + ">" : "(" + EscapedStringText(string.Value) + ")";
      break;
    }
    case otName: text = "/" + NameText(static_cast<const TPdfNameObject&>(object).Value); break;
    case otBoolean: text = static_cast<const TPdfBooleanObject&>(object).Value ? "true" : "false"; break;
    case otNull: text = "null"; break;
    case otLink: text = Reference(static_cast<const TPdfLink&>(object).Value); break;
  }
  Put(text);
  return text.size();
}

size_t TPdfLayoutWriter::PutArray(const TPdfArrayObject& array) {
  Put("[ ");
  // running adds up item texts since the last break, without the blanks between them; counted is
  // the length reported to an enclosing array.
  size_t counted = 2, running = 0;
  for (size_t i = 0; i < array.Items.size(); ++i) {
    // The break goes before the next item once the limit is reached: with items of 30 characters,
    // running is 120 after the fourth and the fifth starts a new line.
    if (running >= kArrayBreak) {
      Put("\r\n");
      counted += 2;
      running = 0;
    }
    const TPdfObject& item = *array.Items[i];
    if (item.IsDeleted) continue;
    const size_t length = PutNested(item);
    running += length;
    counted += length;
    if (i + 1 < array.Items.size()) Put(" ");
  }
  Put(" ]");
  return counted;
}

size_t TPdfLayoutWriter::PutDictionary(const TPdfDictionaryObject& dictionary) {
  Put("<< ");
  size_t counted = 4;
  for (const TPdfDictionaryItem& entry : dictionary.Items) {
    if (entry.Value->IsDeleted) continue;
    Put("/");
    Put(entry.Key);
    Put(" ");
    const size_t length = PutNested(*entry.Value);
    const TPdfObjectType type = entry.Value->ObjectType();
    // A string ends in its own delimiter and a nested dictionary already ends in a blank, so
    // neither gets another.
    if (type != otString && type != otDictionary) Put(" ");
    // The slash, the blank after the key and one blank after the value are counted for every type:
    // Type with /Page adds 4 + 2 + 5 + 1 = 12.
    counted += entry.Key.size() + 2 + length + 1;
  }
  Put(">> ");
  return counted;
}

void TPdfLayoutWriter::PutStream(TPdfStreamObject& stream) {
  TPdfDictionaryObject& dictionary = stream.Dictionary();
  // Length must exist and hold the data size before the dictionary is written, since the output is
  // not revisited.
  if (dictionary.FindValue("Length") < 0) dictionary.AddWholeValue("Length", 0);
  stream.SetLength(stream.DataSize());
  PutDictionary(dictionary);
  Put("\nstream\n");
  // The data goes straight to fDest, so the buffered dictionary has to be there first.
  Flush();
  stream.WriteData(fDest);
  // The data bypasses Put and is counted by hand; the later offsets rely on WriteData writing
  // exactly DataSize() bytes.
  fPosition += stream.DataSize();
  Put("\nendstream\n");
}

void TPdfLayoutWriter::PutTopLevel(TPdfObject& object) {
  const std::string header = IntegerText(object.ID.ObjectNumber) + " " + IntegerText(object.ID.GenerationNumber) + " obj";
  switch (object.ObjectType()) {
    case otDictionary: {
      Put(header + "\n<< \n");
      // Each entry on a line of its own, as in the nested form.
      for (const TPdfDictionaryItem& entry : static_cast<TPdfDictionaryObject&>(object).Items) {
        if (entry.Value->IsDeleted) continue;
        Put("/");
        Put(entry.Key);
        Put(" ");
        PutNested(*entry.Value);
        const TPdfObjectType type = entry.Value->ObjectType();
        Put(type != otString && type != otDictionary ? " \n" : "\n");
      }
      Put(">> \nendobj\n");
      break;
    }
    case otStream:
      Put(header + "\n");
      PutStream(static_cast<TPdfStreamObject&>(object));
      Put("endobj\n");
      break;
    default:
      Put(header + "\r\n");
      PutNested(object);
      Put("\r\nendobj\r\n");
  }
}

// Each offset passes through here before it is stored, so PutTable can pad to ten digits without
// the subtraction wrapping.
int64_t TPdfLayoutWriter::TableOffset(int64_t position) const {
  if (position < 0 || position > kMaxTableOffset)
    throw EPdfError("The document is too large for its cross-reference table");
  return position;
}

void TPdfLayoutWriter::PutTable() {
  // One more than the objects written, for the free entry 0 that opens the table.
  const std::string count = IntegerText(int64_t(fOffsets.size()) + 1);
  Put("xref\r\n0 " + count + "\r\n0000000000 65535 f\r\n");
  for (const int64_t offset : fOffsets) {
    std::string digits = IntegerText(offset);
    // Ten digits, blank, five digits, blank, letter and CR LF make 20 bytes: offset 17 gives
    // "0000000017 00000 n".
    Put(std::string(10 - digits.size(), '0') + digits + " 00000 n\r\n");
  }
  Put("trailer\r\n<<\r\n/Size " + count + "\r\n");
}

void TPdfLayoutWriter::Write(const TPdfObject& root, const TPdfObject& info) {
  Put("%PDF-1.5\n%vPlC\n");
  Renumber();
  for (TPdfObjectPtr& object : fObjects) {
    if (object->IsDeleted) continue;
    // Must precede PutTopLevel, which moves fPosition on. In an empty destination the first object
    // starts at 15, after the two header lines.
    fOffsets.push_back(TableOffset(fPosition));
    PutTopLevel(*object);
  }
  // Taken before PutTable, since startxref has to give the place where the table begins.
  const int64_t table = TableOffset(fPosition);
  PutTable();
  // Reads the ID directly: Renumber has already stored the final number there, and Reference would
  // translate it a second time.
  const auto reference = [](const TPdfObject& o) {
    return IntegerText(o.ID.ObjectNumber) + " " + IntegerText(o.ID.GenerationNumber) + " R";
  };
  Put("/Root " + reference(root) + "\r\n/Info " + reference(info) + "\r\n>>\r\nstartxref\r\n" + IntegerText(table) +
      "\r\n%%EOF\r\n");
  Flush();
}

}  // namespace

// The objects change in the process: their IDs become the final numbers and streams get their
// Length set.
void WritePdfDocument(raster::TPxStream& Dest, std::vector<TPdfObjectPtr>& IndirectObjects, const TPdfObject& Root,
                      const TPdfObject& Info) {
  TPdfLayoutWriter(Dest, IndirectObjects).Write(Root, Info);
}

}  // namespace pdf
