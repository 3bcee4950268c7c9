// Profiles-file location and the section merge between two profiles files.
#include "foundation/profiles/ProfileSync.h"

#include <filesystem>

#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/PersistedProperty.h"
#include "foundation/profiles/VorpexSettings.h"

namespace foundation {
namespace fs = std::filesystem;
namespace {

// Chooses the path of the profiles file and merges the sections of one profiles file into another.
// SyncProfiles and MergeStockProfiles both run Sync, which copies the source when there is no
// destination and otherwise loads both documents. Each section found in both is settled by erasing
// it on one side in memory or by leaving both; the source sections whose names the destination
// then lacks are appended to its text. The result goes to disk in a single ReplaceFileAtomically
// call.
void Log(const TSyncServices& services, const std::string& text) {
  if (services.LogInfo) services.LogInfo(text);
}

// A "UserDefined" entry decides alone when present, and an unreadable one counts as false. Only
// without it does a non-empty "Version" mark the section as the user's.
bool IsUserDefined(const TIniDocument& ini, const std::string& section) {
  if (auto user = ini.ReadString(section, "UserDefined")) {
    auto value = TextToProperty({TPropType::Boolean, {}, 0, 1}, *user);
    return value && std::get<bool>(*value);
  }
  auto version = ini.ReadString(section, "Version");
  return version && !version->empty();
}

}  // namespace

std::string ProfilesFilePath(bool portable, const std::string& programFolder, const std::string& appDataFolder,
                             const std::string& documentsFolder) {
  if (portable) return (fs::path(programFolder) / "profiles.ini").string();
  std::error_code ec;
  const fs::path base = !appDataFolder.empty() && fs::is_directory(appDataFolder, ec) ? appDataFolder : documentsFolder;
  const fs::path file = base / "Pemberlake" / "vorpex5_profiles.ini";
  const fs::path old = base / "Pemberlake" / "vorpex4_profiles.ini";
  // The error_code overloads report failure without throwing, so a failed copy still lets the new
  // path be returned.
  if (!fs::exists(file, ec) && fs::exists(old, ec)) fs::copy_file(old, file, ec);
  return file.string();
}

namespace {

enum class TSyncEnd { Copied, Merged, Failed };

// SyncProfiles with what happened told apart; Added counts the sections a merge added.
TSyncEnd Sync(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt, bool stock,
              const TSyncServices& services, int& Added) {
  Added = 0;
  std::error_code ec;
  if (!fs::exists(destFile, ec)) {
    // Copied through a temporary file: a copy that fails never leaves half a profiles file.
    std::string bytes;
    const bool copied = ReadFileCapped(sourceFile, TIniDocument::kMaxFileSize, bytes) == TFileRead::Read &&
                        ReplaceFileAtomically(destFile, bytes);
    Log(services, (copied ? "Profiles copied to \"" : "Unable to copy profiles to \"") + destFile + "\"");
    return copied ? TSyncEnd::Copied : TSyncEnd::Failed;
  }
  TIniDocument source(true), dest(true);
  if (!source.LoadFromFile(sourceFile) || !dest.LoadFromFile(destFile)) {
    Log(services, "Synchronizing user profiles to \"" + destFile + "\" failed");
    return TSyncEnd::Failed;
  }
  bool destChanged = false;
  std::optional<bool> overwriteAll;
  // The names are copied first because the loop below erases sections from source, which must not
  // happen while walking its own list.
  std::vector<std::string> names;
  for (const auto& section : source.Sections()) names.push_back(section.Name);
  for (const auto& name : names) {
    // With neither flag set, a section in both files is left alone here, and the append loop skips
    // it: the destination's version wins.
    if ((!stock && !overwritePrompt) || !dest.SectionExists(name)) continue;
    bool replace = false;
    if (stock) replace = !IsUserDefined(dest, name) && !dest.ValueExists(name, "Deleted");
    // Runs after the stock rule, so with both flags set the user's answer decides. The answer is
    // kept in overwriteAll, and without an AskOverwrite callback it is false.
    if (overwritePrompt) {
      if (!overwriteAll) overwriteAll = services.AskOverwrite ? services.AskOverwrite() : false;
      replace = *overwriteAll;
    }
    if (replace) {
      dest.EraseSection(name);
      destChanged = true;
    } else {
      source.EraseSection(name);
    }
  }
  // Taken after the erasures, so a replaced section is gone from this text and the source's
  // version is appended at the end.
  std::string text = dest.Text();
  int added = 0;
  for (const auto& section : source.Sections()) {
    if (dest.SectionExists(section.Name)) continue;
    text += "[" + section.Name + "]\r\n";
    for (const auto& entry : section.Entries) text += entry.Key + "=" + entry.Value + "\r\n";
    text += "\r\n";
    // Replaced sections count as well: two replaced and one new give 3.
    ++added;
  }
  if (!destChanged && added == 0) return TSyncEnd::Merged;
  if (!ReplaceFileAtomically(destFile, text)) {
    Log(services, "Synchronizing user profiles to \"" + destFile + "\" failed");
    return TSyncEnd::Failed;
  }
  Log(services, "User profiles synchronized");
  Added = added;
  return TSyncEnd::Merged;
}

}  // namespace

int SyncProfiles(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt, bool stock,
                 const TSyncServices& services) {
  int added = 0;
  return Sync(sourceFile, destFile, overwritePrompt, stock, services, added) == TSyncEnd::Merged ? added : -1;
}

bool MergeStockProfiles(TVorpexSettings& settings, bool portable, const std::string& stockFile,
                        const std::string& userFile, const std::function<std::string(const std::string&)>& md5OfFile,
                        const TSyncServices& services) {
  std::error_code ec;
  if (portable || !settings.SyncStockProfiles || !fs::exists(stockFile, ec)) return false;
  const std::string checksum = md5OfFile ? md5OfFile(stockFile) : std::string();
  if (fs::exists(userFile, ec) && checksum == settings.SyncStockChecksum) return false;
  // The digest is kept only when the stock profiles reached the user's file: a failed write is
  // tried again at the next start.
  int added = 0;
  // Sync is called directly because SyncProfiles answers -1 for a first copy as well as for a
  // failure, and a copy must store the digest too.
  if (Sync(stockFile, userFile, false, true, services, added) != TSyncEnd::Failed) settings.SyncStockChecksum = checksum;
  return true;
}

}  // namespace foundation
