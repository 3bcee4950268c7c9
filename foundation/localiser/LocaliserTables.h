// The localiser's string tables: in-code texts found by their exact English wording
// and component texts found by their control key, with translations and their status.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class TUnicodeIniFile;
class TStored_string;
class TStored_Strings;
class Tin_comp_string;

// Persisted by ordinal: keep the order.
enum class TStored_string_status {
  STS_NEW_STRING,
  STS_INVALID,
  STS_NEED_UPDATE,
  STS_NEED_KEY,
  STS_CHECK_UPDATE,
  STS_UP_TO_DATE,
  STS_OBSOLETE
};
using enum TStored_string_status;

enum class TStoredStringAction { ssAdded, ssExtracting, ssDeleting };
using enum TStoredStringAction;

// What the tables ask of their owner, the localiser.
class IStoredStringsOwner {
 public:
  virtual int CurrentRevision() const = 0;
  virtual void SetModified() = 0;
  virtual void DoStoredStringNotify(TStored_string& entry, TStoredStringAction action) = 0;
  // What a window shows for an English text without a translation by control key: the
  // in-code translation of that wording (the English text itself without one).
  virtual std::string WordingTranslation(std::string_view english) const { return std::string(english); }

 protected:
  ~IStoredStringsOwner() = default;
};

// A live component (a window or control) that component entries write their texts into.
class TLocalisedComponent {
 public:
  virtual ~TLocalisedComponent() = default;
  // Writes the text into the entry's property of the component; false when it cannot.
  virtual bool ApplyText(const Tin_comp_string& entry, std::string_view text) = 0;
};

// Literal form of texts in the language files: 'Save', 'it''s', 'l1'#13#10'l2'.
std::string QuoteText(std::string_view text);
// Reads the literal form; #n and #$hex give one UTF-16 unit (decimal codes above
// 65535 end the text, #0 is dropped, surrogates without a partner read as U+FFFD).
// A text with no literal in it ("Save") comes back as written, up to its first
// control character.
std::string UnquoteText(std::string_view text);
// The letters of the format specifiers, upper-cased: "%5.2f of %s" gives "FS".
std::string FormatSignature(std::string_view text);
// Equal signatures; an empty text matches only another empty text.
bool SameFormatSignature(std::string_view a, std::string_view b);
// The proof key of a protected translation: lookup3 over its UTF-16LE bytes.
uint32_t TranslationCheckValue(std::string_view locale, int locale_rev);

// One table entry: the English text with its revision, and the translation read from
// the selected language file with the revision it was made for.
class TStored_string {
 public:
  explicit TStored_string(TStored_Strings* owner) : fOwner(owner) {}
  virtual ~TStored_string() = default;
  TStored_string(const TStored_string&) = delete;
  TStored_string& operator=(const TStored_string&) = delete;

  TStored_Strings* Owner() const { return fOwner; }

  const std::string& original() const { return fOriginal; }
  virtual void set_original(std::string_view text);
  const std::string& locale() const { return fLocale; }
  void set_locale(std::string_view text);
  int locale_rev() const { return fLocaleRev; }
  void set_locale_rev(int rev);
  const std::string& key() const { return fKey; }
  void set_key(std::string_view key);
  bool ValidationRequired() const { return fValidationRequired; }
  void set_ValidationRequired(bool value);

  // The entry's key in the table's index.
  virtual std::string StringForSorting() const = 0;
  virtual void SetStringForSorting(std::string_view key) = 0;

  TStored_string_status status() const;
  bool KeyValid() const;
  // The key for the present translation: eight upper-case hexadecimal digits.
  std::string BuildKey() const;
  // Whether the translation may be shown (always with force).
  virtual bool update_locale(bool force);
  // A changed English text takes the owner's current revision; true when it changed.
  bool update_original(std::string_view text);
  virtual void AssignTo(TStored_string& dest) const;

  // The entry's section of a language file, and of the translators' original file.
  virtual void Save(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const = 0;
  virtual void SaveOriginal(TUnicodeIniFile& ini, const std::string& section) const = 0;
  // Reads the English side of an original-file section (the entry is already keyed).
  virtual void LoadOriginal(const TUnicodeIniFile& ini, const std::string& section) = 0;

  int revision = 0;
  std::string comment;
  bool obsolete = false;

 protected:
  // Moves the entry in the owner's index from the old key to its present one.
  void Rekey(std::string_view oldKey);
  void Changed();
  // Sets the field; a different value marks the owner's localiser modified.
  template <class T>
  void Change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  void SaveTranslation(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const;
  void LoadFlags(const TUnicodeIniFile& ini, const std::string& section);

  std::string fOriginal;

 private:
  friend class TStored_Strings;
  TStored_Strings* fOwner;
  std::string fLocale, fKey;
  int fLocaleRev = 0;
  bool fValidationRequired = false;
};

// A text that code passes to TranslateText.
class Tin_code_string : public TStored_string {
 public:
  using TStored_string::TStored_string;
  void set_original(std::string_view text) override;
  std::string StringForSorting() const override { return fOriginal; }
  void SetStringForSorting(std::string_view key) override { set_original(key); }
  bool update_locale(bool force) override;
  void AssignTo(TStored_string& dest) const override;
  void Save(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const override;
  void SaveOriginal(TUnicodeIniFile& ini, const std::string& section) const override;
  void LoadOriginal(const TUnicodeIniFile& ini, const std::string& section) override;

  // Whether TranslateText may answer with the translation (set by update_locale).
  bool OkToApply() const { return fOkToApply; }

  std::string tag;

 private:
  bool fOkToApply = false;
};

// A text of a component property, keyed "window.control.property[.index]".
class Tin_comp_string : public TStored_string {
 public:
  using TStored_string::TStored_string;
  void set_original(std::string_view text) override { fOriginal = std::string(text); }
  std::string StringForSorting() const override { return ControlKey(); }
  // Splits the key: "frmMain.cbAction.Items.2" gives name "frmMain.cbAction",
  // prop_name "Items" and prop_index 2.
  void SetStringForSorting(std::string_view key) override;
  // Writes the translation into the linked component when it is up to date (or forced).
  // Otherwise the component keeps the text its window gave it by English wording; only a
  // component that shows this entry's translation of an earlier language is given its
  // English wording's translation (WordingTranslation) again.
  bool update_locale(bool force) override;
  void Save(TUnicodeIniFile& ini, const std::string& section, bool withTranslation) const override;
  void SaveOriginal(TUnicodeIniFile& ini, const std::string& section) const override;
  void LoadOriginal(const TUnicodeIniFile& ini, const std::string& section) override;

  std::string ControlKey() const;
  const std::string& name() const { return fName; }
  const std::string& prop_name() const { return fPropName; }
  int prop_index() const { return fPropIndex; }
  void set_name(std::string_view name);
  void set_prop_name(std::string_view name);
  void set_prop_index(int index);

  TLocalisedComponent* source() const { return fSource; }
  void set_source(TLocalisedComponent* component) {
    fSource = component;
    fShowsLocale = false;
  }
  // Writes the English text into the linked component.
  void restore_original();

 private:
  std::string fName, fPropName;
  int fPropIndex = -1;
  TLocalisedComponent* fSource = nullptr;
  bool fShowsLocale = false;  // the translation by key was written into the linked component
};

// The index of a table: 512 chained buckets; a key added later shadows an equal one.
class TStored_StringHash {
 public:
  static constexpr size_t kBucketCount = 512;
  // Over the key's UTF-16 units: rotate left by 2, exclusive-or the unit.
  static uint32_t HashOf(std::string_view key);

  void Add(std::string_view key, TStored_string* value);
  TStored_string* ValueOf(std::string_view key) const;
  // Unlinks the element of this entry under the key.
  void Remove(std::string_view key, const TStored_string* value);
  void Clear();

 private:
  struct TStored_stringHashItem {
    std::string Key;
    TStored_string* Value;
  };
  std::array<std::forward_list<TStored_stringHashItem>, kBucketCount> Buckets;
};

class TStored_Strings {
 public:
  explicit TStored_Strings(IStoredStringsOwner* owner) : fOwner(owner) {}
  virtual ~TStored_Strings();
  TStored_Strings(const TStored_Strings&) = delete;
  TStored_Strings& operator=(const TStored_Strings&) = delete;

  IStoredStringsOwner* Owner() const { return fOwner; }
  int Count() const { return int(fItems.size()); }
  TStored_string& Item(int index) const { return *fItems.at(size_t(index)); }

  TStored_string* Find(std::string_view key) const { return fHash.ValueOf(key); }
  bool Find(std::string_view key, int& index) const;
  // First entry, in table order, whose English text is the text (a scan).
  TStored_string* Find_original(std::string_view text) const;
  TStored_string& Find_or_add(std::string_view key, bool* found = nullptr);
  TStored_string& direct_add(std::string_view key);
  void Delete(int index);
  std::unique_ptr<TStored_string> Extract(int index);
  void Clear();

  void Set_obsolete(bool flag);
  int remove_obsolete();
  virtual void restore_original();
  void clear_localisation();
  int update_locale(bool force);
  int nb_valid_locales = 0;

  // Writes Global/<class>_count and one section per entry (a language file).
  void Save(TUnicodeIniFile& ini, bool withTranslation) const;
  // Reads the translations of a language file: every translation is emptied first,
  // then each section's translation goes to the entry it names. Counts the file
  // claims are bounded by the sections it holds.
  void Load(const TUnicodeIniFile& ini, bool edit);
  // Replaces the table by the entries of an original file.
  void Load_original(const TUnicodeIniFile& ini);
  void Save_original(TUnicodeIniFile& ini) const;

 protected:
  virtual std::unique_ptr<TStored_string> MyItemClass() = 0;
  virtual std::string_view ItemClassName() const = 0;
  virtual std::string_view SectionSuffix() const = 0;
  // The raw value of the section that finds its entry ("original" or "control").
  virtual std::string LoadKey(const TUnicodeIniFile& ini, const std::string& section) const = 0;

 private:
  friend class TStored_string;
  void Reindex(TStored_string& entry, std::string_view oldKey);
  std::string SectionName(int index) const;
  int ClaimedCount(const TUnicodeIniFile& ini) const;

  IStoredStringsOwner* fOwner;
  TStored_StringHash fHash;
  std::vector<std::unique_ptr<TStored_string>> fItems;
};

class Tin_code_strings : public TStored_Strings {
 public:
  using TStored_Strings::TStored_Strings;
  using TStored_Strings::Find;
  Tin_code_string* Find(std::string_view text) const {
    return static_cast<Tin_code_string*>(TStored_Strings::Find(text));
  }
  Tin_code_string& Item(int index) const { return static_cast<Tin_code_string&>(TStored_Strings::Item(index)); }

 protected:
  std::unique_ptr<TStored_string> MyItemClass() override { return std::make_unique<Tin_code_string>(this); }
  std::string_view ItemClassName() const override { return "Tin_code_string"; }
  std::string_view SectionSuffix() const override { return "_INCODE"; }
  std::string LoadKey(const TUnicodeIniFile& ini, const std::string& section) const override;
};

class Tin_comps_strings : public TStored_Strings {
 public:
  using TStored_Strings::TStored_Strings;
  using TStored_Strings::Find;
  Tin_comp_string* Find(std::string_view key) const {
    return static_cast<Tin_comp_string*>(TStored_Strings::Find(key));
  }
  Tin_comp_string& Item(int index) const { return static_cast<Tin_comp_string&>(TStored_Strings::Item(index)); }
  void restore_original() override;
  // Whether some entry's name is the name, ignoring case.
  bool find_component(std::string_view name) const;
  // Unlinks every entry from the component; the number unlinked.
  int Remove_component_ref(const TLocalisedComponent* component);

 protected:
  std::unique_ptr<TStored_string> MyItemClass() override { return std::make_unique<Tin_comp_string>(this); }
  std::string_view ItemClassName() const override { return "Tin_comp_string"; }
  std::string_view SectionSuffix() const override { return "_INCOMP"; }
  std::string LoadKey(const TUnicodeIniFile& ini, const std::string& section) const override;
};

}  // namespace foundation
