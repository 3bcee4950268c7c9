// Build step and check of the language files that ship beside the program:
//
//   tw_language_files english OUT.ini
//     writes the English language file from the program's in-code texts, every text its
//     own translation: the file translators start from, and the choice of English.
//   tw_language_files convert SOURCE.ini OUT.ini
//     turns a language file kept in UTF-8 in the sources into the UTF-16 file the program reads.
//   tw_language_files check FOLDER
//     every VPX_*.ini of the folder (the English one included) must be a valid language file
//     that translates every in-code text of the program, with the same placeholders in the
//     same order, up to date for the current tables, a protected text (one with links) with
//     the key of its translation; prints each fault, exits 1 on any.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/localiser/LocaleFile.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/strings/Utf16.h"

namespace {

namespace fs = std::filesystem;
using foundation::TLocaliser;

constexpr const char* kUsage =
    "usage: tw_language_files english OUT.ini | convert SOURCE.ini OUT.ini | check FOLDER\n";

// A localiser over one folder with the program's English tables.
std::unique_ptr<TLocaliser> MakeLocaliser(const std::string& folder) {
  auto localiser = std::make_unique<TLocaliser>();
  localiser->folder_origin = foundation::SP_ABSOLUTE;
  localiser->folder_name = folder;
  localiser->reg_key.clear();  // never reads or writes the registry
  localiser->LoadStoredTables();
  return localiser;
}

int WriteEnglish(const fs::path& out) {
  std::unique_ptr<TLocaliser> localiser = MakeLocaliser(out.parent_path().string());
  for (int i = 0; i < localiser->in_code.Count(); ++i) {
    foundation::Tin_code_string& entry = localiser->in_code.Item(i);
    entry.set_locale(entry.original());
    entry.set_locale_rev(localiser->revision);
    if (entry.ValidationRequired()) entry.set_key(entry.BuildKey());
  }
  foundation::TLocale_file file(localiser.get());
  file.set_file_name(out.filename().string());
  file.set_LCID(1033);
  file.set_code_page(1252);
  file.set_localised_language_name("English");
  file.set_english_language_name("English");
  file.set_comment("The English texts of the program, written from its sources for translators.");
  if (!file.Save()) {
    std::cerr << "tw_language_files: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

// UTF-8 (with or without its byte-order mark) to UTF-16 little-endian with one.
int Convert(const fs::path& source, const fs::path& out) {
  std::ifstream in(source, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "tw_language_files: cannot read " << source << "\n";
    return 1;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  foundation::TUnicodeIniFile ini;
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  const std::vector<uint8_t> body = foundation::Utf16ToLEBytes(foundation::Utf8ToUtf16(text));
  bytes.insert(bytes.end(), body.begin(), body.end());
  ini.LoadFromBytes(bytes);
  if (ini.ReadString("Locale", "Ident", "") != foundation::kLocaleFileIdent) {
    std::cerr << "tw_language_files: " << source << " is not a language file\n";
    return 1;
  }
  if (!ini.SaveToFile(out.string())) {
    std::cerr << "tw_language_files: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

// The placeholders of a text in order: printf and Delphi forms ("%s", "%5.2f", "%0:s"),
// Qt's numbered ones ("%1") and the renaming-mask tags ("%F"); "%%" is none.
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(%%|%(?:\d+:)?[-.\d*]*[A-Za-z]|%\d+)");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it)
    if (it->str() != "%%") found.push_back(it->str());
  return found;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : " ") + part;
  return joined.empty() ? "none" : joined;
}

// The faults of one file; none means it is complete.
std::vector<std::string> CheckFile(const fs::path& path) {
  std::vector<std::string> faults;
  std::unique_ptr<TLocaliser> localiser = MakeLocaliser(path.parent_path().string());
  foundation::TLocale_file file(localiser.get());
  if (!file.Load(path.string())) return {"not a valid language file (Ident or version)"};
  if (file.LCID() == 0) faults.push_back("no lang_code");
  if (file.localised_language_name().empty()) faults.push_back("no loc_name");

  // The translations as the file gives them, by English text.
  foundation::TUnicodeIniFile ini;
  std::string error;
  if (!ini.LoadFromFile(path.string(), &error)) return {"unreadable: " + error};
  struct TGiven {
    std::string Locale;
    int LocaleRev;
  };
  std::map<std::string, TGiven> given;
  const int count = ini.ReadInteger("Global", "Tin_code_string_count", 0);
  for (int i = 0; i < count; ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "%04X_INCODE", unsigned(i));
    if (!ini.SectionExists(section)) {
      faults.push_back(std::string("section ") + section + " missing");
      continue;
    }
    given[foundation::UnquoteText(ini.ReadString(section, "original", ""))] = {
        foundation::UnquoteText(ini.ReadString(section, "locale", "")), ini.ReadInteger(section, "locale_rev", 0)};
  }

  for (std::string_view english : foundation::StoredEnglishTexts()) {
    const std::string text(english);
    auto it = given.find(text);
    if (it == given.end()) {
      faults.push_back("untranslated: \"" + text + "\"");
      continue;
    }
    if (it->second.Locale.empty()) {
      faults.push_back("empty translation of \"" + text + "\"");
      continue;
    }
    if (it->second.LocaleRev != localiser->revision)
      faults.push_back("translation of \"" + text + "\" made for revision " + std::to_string(it->second.LocaleRev));
    const std::vector<std::string> want = Placeholders(text), have = Placeholders(it->second.Locale);
    if (want != have || !foundation::SameFormatSignature(text, it->second.Locale))
      faults.push_back("placeholders of \"" + text + "\": " + Joined(want) + ", translation has " + Joined(have));
  }

  // Loaded as the program loads it, every text must be shown translated.
  if (!localiser->apply_translation_file(file)) {
    faults.push_back("the program does not apply it");
  } else {
    for (int i = 0; i < localiser->in_code.Count(); ++i) {
      const foundation::Tin_code_string& entry = localiser->in_code.Item(i);
      if (entry.OkToApply() || !given.contains(entry.original())) continue;
      faults.push_back(entry.status() == foundation::STS_NEED_KEY
                           ? "protected text without the key of its translation: \"" + entry.original() + "\""
                           : "not applied: \"" + entry.original() + "\"");
    }
  }
  return faults;
}

int Check(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("VPX_") && name.ends_with(".ini") && name != "VPX_original.ini") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "no language files in " << folder << "\n";
    return 1;
  }
  int failed = 0;
  for (const fs::path& path : files) {
    const std::vector<std::string> faults = CheckFile(path);
    std::cout << path.filename().string() << ": " << (faults.empty() ? "complete" : "FAULTY") << "\n";
    for (const std::string& fault : faults) std::cout << "  " << fault << "\n";
    failed += faults.empty() ? 0 : 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "english") return WriteEnglish(fs::absolute(args[1]));
  if (args.size() == 3 && args[0] == "convert") return Convert(args[1], args[2]);
  if (args.size() == 2 && args[0] == "check") return Check(fs::absolute(args[1]));
  std::cerr << kUsage;
  return 2;
}
