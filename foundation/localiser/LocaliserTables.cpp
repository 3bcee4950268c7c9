// Entries, index and tables of the localiser, the literal form of texts and the
// checks that decide whether a translation may be shown.
#include "foundation/localiser/LocaliserTables.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "foundation/localiser/Lookup3.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/strings/Utf16.h"

namespace foundation {
namespace {

// Mixed into the initial state of the proof key, so keys of other programs do not fit.
constexpr uint32_t kProtectedKeySeed = 0x54574C43;  // "TWLC"

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Takes either case and answers -1 for a non-digit; ParseHexKey and ReadCharCode rely on that -1
// to stop.
int HexValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Up to eight hexadecimal digits; anything else counts as 0.
uint32_t ParseHexKey(std::string_view key) {
  // Eight digits fill the 32 bits exactly, so the shifts below cannot push a digit out.
  if (key.empty() || key.size() > 8) return 0;
  uint32_t value = 0;
  for (char c : key) {
    const int digit = HexValue(char16_t(uint8_t(c)));
    if (digit < 0) return 0;
    // Each digit moves the earlier ones up four bits: "2A" gives 2, then 2 * 16 + 10 = 42.
    value = value << 4 | uint32_t(digit);
  }
  return value;
}

// The code after "#": "$" and up to four hexadecimal digits, or up to five decimal
// digits. -1 for a decimal code above 65535, which ends the text.
int32_t ReadCharCode(std::u16string_view text, size_t& i) {
  // The digit limits keep the sum far from overflow, and a further digit is left for the caller:
  // "#123456" yields 12345, and the "6" outside quotes then ends the text in UnquoteText. Without
  // digits the code is 0.
  int32_t code = 0;
  if (i < text.size() && text[i] == u'$') {
    ++i;
    for (int n = 0; n < 4 && i < text.size() && HexValue(text[i]) >= 0; ++n, ++i) code = code * 16 + HexValue(text[i]);
    return code;
  }
  for (int n = 0; n < 5 && i < text.size() && IsDigit(text[i]); ++n, ++i) code = code * 10 + (text[i] - u'0');
  return code > 0xFFFF ? -1 : code;
}

}  // namespace

// Builds the one-line literal that UnquoteText reads back: control characters leave the quotes as
// decimal codes and a quote is doubled, so a, line feed, b becomes 'a'#10'b'. An empty text gives
// two quotes.
std::string QuoteText(std::string_view text) {
  std::string out = "'";
  bool inside = true;
  for (char c : text) {
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative and pass for control characters.
    if (uint8_t(c) < 32) {
      out += inside ? "'#" : "#";
      out += std::to_string(uint8_t(c));
      inside = false;
    } else if (c == '\'') {
      // After a code the first quote reopens the literal and the other two stand for the
      // character.
      out += inside ? "''" : "'''";
      inside = true;
    } else {
      if (!inside) out += '\'';
      inside = true;
      out += c;
    }
  }
  return out + "'";
}

// Reads quoted pieces and "#" codes in one pass, with inside telling whether the position is
// between quotes. It works on UTF-16 because a code names one 16-bit unit. A malformed part ends
// the reading and what was read so far is kept: 'ab' x gives ab.
std::string UnquoteText(std::string_view text) {
  const std::u16string in = Utf8ToUtf16(text);
  std::u16string out;
  bool inside = false;
  for (size_t i = 0; i < in.size();) {
    const char16_t c = in[i];
    if (c < 32) break;
    // Between quotes these three are plain text; outside, blanks and "+" merely join the pieces
    // and are dropped, while "#" starts a code in the next branch.
    if (c == u' ' || c == u'+' || (c == u'#' && inside)) {
      if (inside) out += c;
      ++i;
    } else if (c == u'#') {
      ++i;
      const int32_t code = ReadCharCode(in, i);
      if (code < 0) break;
      if (code != 0) out += char16_t(code);
    } else if (c == u'\'') {
      // A doubled quote counts as a character only inside a literal; outside, the first quote
      // opens it, so '''' reads as one quote.
      if (inside && i + 1 < in.size() && in[i + 1] == u'\'') {
        out += c;
        i += 2;
      } else {
        inside = !inside;
        ++i;
      }
    } else {
      if (!inside) break;
      out += c;
      ++i;
    }
  }
  // Nothing read: the text stands as written, up to a control character, which
  // would end it anyway.
  if (out.empty() && !text.empty() && text != "''")
    out = in.substr(0, std::find_if(in.begin(), in.end(), [](char16_t c) { return c < 32; }) - in.begin());
  return Utf16ToUtf8(out);
}

// Collects the letter that follows each "%", in upper case, skipping digits and dots between them:
// "%5.2f of %s" gives "FS". Literal text adds nothing, so texts can be compared by the order and
// kind of their arguments.
std::string FormatSignature(std::string_view text) {
  constexpr size_t kMaxLetters = 255;
  std::string signature;
  bool afterPercent = false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c == '%') {
      // Toggling makes "%%" cancel itself, so the letter after an escaped percent sign is not
      // taken for a specifier.
      afterPercent = !afterPercent;
    } else if (c == '.' || (c >= '0' && c <= '9')) {
      continue;
    } else {
      if (letter && afterPercent && signature.size() < kMaxLetters)
        signature += char(c >= 'a' ? c - 'a' + 'A' : c);
      // Another character ends the specifier, so "100% sure" adds no letter for the "s" after the
      // blank.
      afterPercent = false;
    }
  }
  return signature;
}

bool SameFormatSignature(std::string_view a, std::string_view b) {
  // An empty text matches only another empty one. Its signature equals that of a plain text, so
  // without this test an empty translation of "Open" would count as fitting.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return FormatSignature(a) == FormatSignature(b);
}

// Covers the translation and its revision, so changing either one makes an existing key stop
// fitting. The text is hashed as little-endian UTF-16, which keeps the value the same whatever the
// byte order of the machine.
uint32_t TranslationCheckValue(std::string_view locale, int locale_rev) {
  const std::vector<uint8_t> bytes = Utf16ToLEBytes(Utf8ToUtf16(locale));
  return hashlittle(bytes, uint32_t(locale_rev) ^ kProtectedKeySeed);
}

// ---- entries ----

void TStored_string::Changed() {
  // An entry outside a table, such as one taken by Extract, has no owner and changes without
  // marking anything modified.
  if (fOwner && fOwner->Owner()) fOwner->Owner()->SetModified();
}

void TStored_string::Rekey(std::string_view oldKey) {
  if (fOwner) fOwner->Reindex(*this, oldKey);
}

// Plain assignment without reindexing, enough where the English text is not the key of the entry;
// Tin_code_string has its own version because there it is.
void TStored_string::set_original(std::string_view text) { fOriginal = std::string(text); }

void TStored_string::set_locale(std::string_view text) { Change(fLocale, std::string(text)); }
void TStored_string::set_locale_rev(int rev) { Change(fLocaleRev, rev); }
void TStored_string::set_key(std::string_view key) { Change(fKey, std::string(key)); }
void TStored_string::set_ValidationRequired(bool value) { Change(fValidationRequired, value); }

// The order of the tests decides which state is reported, and only the last one can give
// STS_UP_TO_DATE. With revision 213, a translation made at 210 needs an update, one at 214 needs a
// check, and one at 213 goes on to the key and then to the format specifiers.
TStored_string_status TStored_string::status() const {
  if (obsolete) return STS_OBSOLETE;
  if (fLocaleRev == 0) return STS_NEW_STRING;
  if (fLocaleRev < revision) return STS_NEED_UPDATE;
  if (fLocaleRev > revision) return STS_CHECK_UPDATE;
  if (!KeyValid()) return STS_NEED_KEY;
  return SameFormatSignature(fLocale, fOriginal) ? STS_UP_TO_DATE : STS_INVALID;
}

bool TStored_string::KeyValid() const {
  if (!fValidationRequired) return true;
  if (fKey.empty()) return false;
  // Comparing numbers instead of text makes letter case and leading zeros irrelevant: "2a" equals
  // "0000002A".
  return ParseHexKey(fKey) == TranslationCheckValue(fLocale, fLocaleRev);
}

std::string TStored_string::BuildKey() const {
  // Eight digits and the terminating zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", unsigned(TranslationCheckValue(fLocale, fLocaleRev)));
  return text;
}

// Only decides whether the translation may be shown; the derived classes act on the answer. With
// force, none of the checks in status() is made, the key included.
bool TStored_string::update_locale(bool force) { return force || status() == STS_UP_TO_DATE; }

bool TStored_string::update_original(std::string_view text) {
  if (text == fOriginal) return false;
  set_original(text);
  // Taking the current revision is what makes an older translation stale: one made at 210 becomes
  // STS_NEED_UPDATE once the entry moves to 213. If both numbers are equal, the status does not
  // show that the English text changed.
  if (fOwner && fOwner->Owner()) revision = fOwner->Owner()->CurrentRevision();
  return true;
}

void TStored_string::AssignTo(TStored_string& dest) const {
  // Copies only into in-code entries; for another kind of destination nothing happens and the
  // caller is not told.
  if (!dynamic_cast<Tin_code_string*>(&dest)) return;
  dest.comment = comment;
  dest.revision = revision;
  dest.set_original(fOriginal);
  dest.set_locale(fLocale);
  dest.set_locale_rev(fLocaleRev);
  dest.obsolete = obsolete;
  dest.set_ValidationRequired(fValidationRequired);
  dest.set_key(fKey);
}

// Writes the part shared by both kinds of entry. Without the translation the fields are still
// written, but empty and with revision 0, which status() reports as a new string.
void TStored_string::SaveTranslation(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const {
  if (obsolete) ini.WriteInteger(section, "obsolete", 1);
  ini.WriteString(section, "locale", QuoteText(withTranslation ? fLocale : std::string()));
  ini.WriteInteger(section, "locale_rev", withTranslation ? fLocaleRev : 0);
  if (fValidationRequired) ini.WriteString(section, "key", withTranslation ? fKey : std::string());
}

// Missing values fall back to defaults, so an entry without a stored revision gets 0 in place of
// the one direct_add gave it.
void TStored_string::LoadFlags(const TUnicodeIniFile& ini, const std::string& section) {
  comment = UnquoteText(ini.ReadString(section, "comment", ""));
  revision = ini.ReadInteger(section, "revision", 0);
  obsolete = ini.ReadBool(section, "obsolete", false);
  set_ValidationRequired(ini.ReadBool(section, "protected", false));
}

void Tin_code_string::set_original(std::string_view text) {
  if (text == fOriginal) return;
  const std::string old = std::move(fOriginal);
  fOriginal = std::string(text);
  // Must come after the assignment: Reindex removes the entry under the old text, then asks the
  // entry itself for its new key.
  Rekey(old);
}

bool Tin_code_string::update_locale(bool force) {
  // The decision is kept in the entry as well as returned, so it can be consulted later without
  // repeating the checks.
  fOkToApply = TStored_string::update_locale(force);
  return fOkToApply;
}

void Tin_code_string::AssignTo(TStored_string& dest) const {
  TStored_string::AssignTo(dest);
  if (auto* code = dynamic_cast<Tin_code_string*>(&dest)) code->tag = tag;
}

void Tin_code_string::Save(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const {
  ini.WriteString(section, "original", QuoteText(fOriginal));
  ini.WriteInteger(section, "revision", revision);
  if (!tag.empty()) ini.WriteString(section, "tag", QuoteText(tag));
  if (!comment.empty()) ini.WriteString(section, "comment", QuoteText(comment));
  SaveTranslation(ini, section, withTranslation);
}

// Writes all fields, even empty ones, and no translation, whereas Save leaves out an empty tag or
// comment.
void Tin_code_string::SaveOriginal(TUnicodeIniFile& ini, const std::string& section) const {
  ini.WriteString(section, "original", QuoteText(fOriginal));
  ini.WriteString(section, "tag", QuoteText(tag));
  ini.WriteString(section, "comment", QuoteText(comment));
  ini.WriteInteger(section, "revision", revision);
  ini.WriteBool(section, "obsolete", obsolete);
  ini.WriteBool(section, "protected", ValidationRequired());
}

// The English text is not read here: it is the key, which Load_original has already passed to
// direct_add.
void Tin_code_string::LoadOriginal(const TUnicodeIniFile& ini, const std::string& section) {
  tag = UnquoteText(ini.ReadString(section, "tag", ""));
  LoadFlags(ini, section);
}

std::string Tin_comp_string::ControlKey() const {
  if (fName.empty()) return {};
  std::string key = fName + "." + fPropName;
  if (fPropIndex >= 0) key += "." + std::to_string(fPropIndex);
  return key;
}

// Splits the key from its right end, the reverse of ControlKey: "frmMain.lvList.Columns.2" becomes
// name "frmMain.lvList", property "Columns" and index 2, while "frmSettings.ckFoo.Caption" has no
// number and gets index -1. A key without a dot becomes the name alone.
void Tin_comp_string::SetStringForSorting(std::string_view key) {
  const std::string old = ControlKey();
  if (key == old) return;
  auto splitLast = [](std::string_view text, std::string_view& head, std::string_view& tail) {
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return false;
    head = text.substr(0, dot);
    tail = text.substr(dot + 1);
    return true;
  };
  std::string_view head, tail;
  fName = std::string(key);
  fPropName.clear();
  fPropIndex = -1;
  if (splitLast(key, head, tail)) {
    // Nine digits at most always fit an int, so std::stoi below cannot throw; a longer number is
    // taken as a property name.
    const bool number = !tail.empty() && tail.size() <= 9 &&
                        tail.find_first_not_of("0123456789") == std::string_view::npos;
    if (number) {
      fPropIndex = std::stoi(std::string(tail));
      fName = std::string(head);
      // Reusing head as input and output works because splitLast receives its own copy of the
      // view.
      if (splitLast(head, head, tail)) {
        fName = std::string(head);
        fPropName = std::string(tail);
      }
    } else {
      fName = std::string(head);
      fPropName = std::string(tail);
    }
  }
  Rekey(old);
}

void Tin_comp_string::set_name(std::string_view name) {
  // The old key has to be built before the field changes, or Rekey could not find the entry in the
  // index. The two setters below follow the same order.
  const std::string old = ControlKey();
  fName = std::string(name);
  Rekey(old);
}

void Tin_comp_string::set_prop_name(std::string_view name) {
  const std::string old = ControlKey();
  fPropName = std::string(name);
  Rekey(old);
}

void Tin_comp_string::set_prop_index(int index) {
  const std::string old = ControlKey();
  fPropIndex = index;
  Rekey(old);
}

// Writes to the linked component and answers true only if a translation was written, so entries
// without a link are not counted by the table.
bool Tin_comp_string::update_locale(bool force) {
  const bool show = TStored_string::update_locale(force);
  if (!fSource) return false;
  if (show) {
    // Even a failed write may have set some pieces of a text of several, so the English
    // text is written back as for a successful one.
    fShowsLocale = true;
    return fSource->ApplyText(*this, locale());
  }
  // Only a text that a translation replaced is written back, so a component that never showed one
  // is left alone. The owner may supply its own wording for the English text; without an owner the
  // plain English is used.
  if (fShowsLocale) {
    const IStoredStringsOwner* owner = Owner() ? Owner()->Owner() : nullptr;
    fSource->ApplyText(*this, owner ? owner->WordingTranslation(fOriginal) : fOriginal);
    fShowsLocale = false;
  }
  return false;
}

// Puts the English text back on the component but keeps the stored translation, so a later
// update_locale can show it again.
void Tin_comp_string::restore_original() {
  if (!fSource) return;
  fSource->ApplyText(*this, fOriginal);
  fShowsLocale = false;
}

void Tin_comp_string::Save(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const {
  ini.WriteString(section, "control", ControlKey());
  ini.WriteString(section, "original", QuoteText(fOriginal));
  ini.WriteInteger(section, "revision", revision);
  if (!comment.empty()) ini.WriteString(section, "comment", QuoteText(comment));
  SaveTranslation(ini, section, withTranslation);
}

void Tin_comp_string::SaveOriginal(TUnicodeIniFile& ini, const std::string& section) const {
  ini.WriteString(section, "control", ControlKey());
  ini.WriteString(section, "original", QuoteText(fOriginal));
  ini.WriteString(section, "comment", QuoteText(comment));
  ini.WriteInteger(section, "revision", revision);
  ini.WriteBool(section, "obsolete", obsolete);
  ini.WriteBool(section, "protected", ValidationRequired());
}

void Tin_comp_string::LoadOriginal(const TUnicodeIniFile& ini, const std::string& section) {
  // Here the key is the control path, so the English text has to be read separately.
  set_original(UnquoteText(ini.ReadString(section, "original", "")));
  LoadFlags(ini, section);
}

// ---- index ----

uint32_t TStored_StringHash::HashOf(std::string_view key) {
  uint32_t hash = 0;
  // The rotation makes the order of characters count: "ab" gives 486 and "ba" 489, where a plain
  // XOR would give the same value for both.
  for (char16_t unit : Utf8ToUtf16(key)) hash = std::rotl(hash, 2) ^ unit;
  return hash;
}

void TStored_StringHash::Add(std::string_view key, TStored_string* value) {
  // Equal keys are not rejected: the newest goes to the front and is the one ValueOf finds, until
  // its removal uncovers the older. The index holds plain pointers; the table owns the entries.
  Buckets[HashOf(key) % kBucketCount].push_front({std::string(key), value});
}

TStored_string* TStored_StringHash::ValueOf(std::string_view key) const {
  for (const TStored_stringHashItem& item : Buckets[HashOf(key) % kBucketCount])
    if (item.Key == key) return item.Value;
  return nullptr;
}

void TStored_StringHash::Remove(std::string_view key, const TStored_string* value) {
  auto& chain = Buckets[HashOf(key) % kBucketCount];
  // A singly linked chain can only erase after a given position, so before trails one step behind.
  // Matching the value as well as the key spares another entry with an equal key.
  for (auto before = chain.before_begin(), it = chain.begin(); it != chain.end(); before = it++)
    if (it->Value == value && it->Key == key) {
      chain.erase_after(before);
      return;
    }
}

void TStored_StringHash::Clear() {
  for (auto& chain : Buckets) chain.clear();
}

// ---- tables ----

TStored_Strings::~TStored_Strings() = default;

// The entry must already carry its new key, while oldKey must be the one it was indexed under.
void TStored_Strings::Reindex(TStored_string& entry, std::string_view oldKey) {
  fHash.Remove(oldKey, &entry);
  fHash.Add(entry.StringForSorting(), &entry);
}

// The index finds the entry, but its position needs a scan, so this costs time in proportion to
// the table. When the key is absent, index is left untouched.
bool TStored_Strings::Find(std::string_view key, int& index) const {
  const TStored_string* entry = Find(key);
  for (size_t i = 0; entry && i < fItems.size(); ++i)
    if (fItems[i].get() == entry) {
      index = int(i);
      return true;
    }
  return false;
}

// Scans in table order and returns the first match, as several component entries can share one
// English text.
TStored_string* TStored_Strings::Find_original(std::string_view text) const {
  for (const auto& entry : fItems)
    if (entry->original() == text) return entry.get();
  return nullptr;
}

TStored_string& TStored_Strings::Find_or_add(std::string_view key, bool* found) {
  TStored_string* entry = Find(key);
  if (found) *found = entry != nullptr;
  return entry ? *entry : direct_add(key);
}

// Adds without looking for the key, so duplicates are possible; Find_or_add is the way to avoid
// them.
TStored_string& TStored_Strings::direct_add(std::string_view key) {
  fItems.push_back(MyItemClass());
  TStored_string& entry = *fItems.back();
  if (fOwner) entry.revision = fOwner->CurrentRevision();
  // Indexed under its initial key first, because SetStringForSorting only moves an entry whose key
  // really changes; one added with an unchanged key would otherwise be missing from the index.
  fHash.Add(entry.StringForSorting(), &entry);
  entry.SetStringForSorting(key);
  if (fOwner) fOwner->DoStoredStringNotify(entry, ssAdded);
  return entry;
}

std::unique_ptr<TStored_string> TStored_Strings::Extract(int index) {
  TStored_string& entry = Item(index);
  // Told while the entry is still in the table and index, so the listener sees it complete.
  if (fOwner) fOwner->DoStoredStringNotify(entry, ssExtracting);
  fHash.Remove(entry.StringForSorting(), &entry);
  std::unique_ptr<TStored_string> taken = std::move(fItems[size_t(index)]);
  fItems.erase(fItems.begin() + index);
  // Cuts the entry off from this table: the caller owns it now, and later key changes must not put
  // it back into the index.
  taken->fOwner = nullptr;
  return taken;
}

void TStored_Strings::Delete(int index) {
  TStored_string& entry = Item(index);
  if (fOwner) fOwner->DoStoredStringNotify(entry, ssDeleting);
  // Has to precede the erase, which destroys the entry and would leave the index with a dangling
  // pointer.
  fHash.Remove(entry.StringForSorting(), &entry);
  fItems.erase(fItems.begin() + index);
}

void TStored_Strings::Clear() {
  while (!fItems.empty()) Delete(Count() - 1);
  fHash.Clear();
}

void TStored_Strings::Set_obsolete(bool flag) {
  for (auto& entry : fItems) entry->obsolete = flag;
}

int TStored_Strings::remove_obsolete() {
  int removed = 0;
  // Going backwards, a deletion shifts only entries that were already examined.
  for (int i = Count() - 1; i >= 0; --i)
    if (Item(i).obsolete) {
      Delete(i);
      ++removed;
    }
  return removed;
}

// Drops translations but keeps the proof keys, unlike clear_localisation. Revision 0 turns the
// entries that are not obsolete back into new strings.
void TStored_Strings::restore_original() {
  for (auto& entry : fItems) {
    entry->set_locale("");
    entry->set_locale_rev(0);
  }
}

void TStored_Strings::clear_localisation() {
  for (auto& entry : fItems) {
    entry->set_locale("");
    entry->set_locale_rev(0);
    entry->set_key("");
  }
}

int TStored_Strings::update_locale(bool force) {
  nb_valid_locales = 0;
  for (auto& entry : fItems) nb_valid_locales += entry->update_locale(force) ? 1 : 0;
  return nb_valid_locales;
}

std::string TStored_Strings::SectionName(int index) const {
  char digits[16];
  // Four hexadecimal digits at least, so entry 26 starts with "001A"; above 65535 the number
  // simply grows longer.
  std::snprintf(digits, sizeof digits, "%04X", unsigned(index));
  return digits + std::string(SectionSuffix());
}

int TStored_Strings::ClaimedCount(const TUnicodeIniFile& ini) const {
  const int32_t claimed = ini.ReadInteger("Global", std::string(ItemClassName()) + "_count", 0);
  // The count comes from the file, so it is held between 0 and the number of sections present: -5
  // becomes 0, and 1000000 in a file of 300 sections becomes 300. This bounds the loading loops.
  return int(std::clamp<int64_t>(claimed, 0, int64_t(ini.SectionCount())));
}

void TStored_Strings::Save(TUnicodeIniFile& ini, bool withTranslation) const {
  ini.WriteInteger("Global", std::string(ItemClassName()) + "_count", Count());
  for (int i = 0; i < Count(); ++i) Item(i).Save(ini, SectionName(i), withTranslation);
}

void TStored_Strings::Save_original(TUnicodeIniFile& ini) const {
  ini.WriteInteger("Global", std::string(ItemClassName()) + "_count", Count());
  for (int i = 0; i < Count(); ++i) Item(i).SaveOriginal(ini, SectionName(i));
}

void TStored_Strings::Load(const TUnicodeIniFile& ini, bool /*edit*/) {
  // Clearing first leaves entries the file does not mention untranslated, instead of keeping the
  // previous language.
  clear_localisation();
  const int count = ClaimedCount(ini);
  for (int i = 0; i < count; ++i) {
    const std::string section = SectionName(i);
    // Sections are matched by key, not by number, so the file may list entries in another order.
    // Unknown keys are skipped: a language file never adds entries.
    TStored_string* entry = Find(LoadKey(ini, section));
    if (!entry) continue;
    entry->set_locale(UnquoteText(ini.ReadString(section, "locale", "")));
    entry->set_locale_rev(ini.ReadInteger(section, "locale_rev", 0));
    // Whether a key is needed is decided by the entry in the table, not by the language file.
    if (entry->ValidationRequired()) entry->set_key(ini.ReadString(section, "key", ""));
  }
}

void TStored_Strings::Load_original(const TUnicodeIniFile& ini) {
  // Replaces the whole table, so pointers to its former entries and their links to components are
  // gone afterwards.
  Clear();
  const int count = ClaimedCount(ini);
  for (int i = 0; i < count; ++i) {
    const std::string section = SectionName(i);
    const std::string key = LoadKey(ini, section);
    if (key.empty()) continue;
    direct_add(key).LoadOriginal(ini, section);
  }
}

std::string Tin_code_strings::LoadKey(const TUnicodeIniFile& ini, const std::string& section) const {
  return UnquoteText(ini.ReadString(section, "original", ""));
}

std::string Tin_comps_strings::LoadKey(const TUnicodeIniFile& ini, const std::string& section) const {
  // The control path is saved without quoting, so it is read as it stands.
  return ini.ReadString(section, "control", "");
}

void Tin_comps_strings::restore_original() {
  for (int i = 0; i < Count(); ++i) Item(i).restore_original();
}

bool Tin_comps_strings::find_component(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextAscii(Item(i).name(), name)) return true;
  return false;
}

// Call before the component is freed, since update_locale and restore_original write through the
// link. The entries stay with their translations; only the link goes. A null argument would match,
// and count, the entries that have no link.
int Tin_comps_strings::Remove_component_ref(const TLocalisedComponent* component) {
  int unlinked = 0;
  for (int i = 0; i < Count(); ++i)
    if (Item(i).source() == component) {
      Item(i).set_source(nullptr);
      ++unlinked;
    }
  return unlinked;
}

}  // namespace foundation
