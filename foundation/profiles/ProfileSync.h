// Where the profiles file lives, and merging one profiles file into another
// (import, export and the stock profiles shipped beside the program).
#pragma once

#include <functional>
#include <string>

namespace foundation {

class TVorpexSettings;

// "profiles.ini" beside the program in portable mode; otherwise
// "<appData or documents>/Pemberlake/vorpex5_profiles.ini", first copied from
// "vorpex4_profiles.ini" in that folder when only the old file exists.
std::string ProfilesFilePath(bool portable, const std::string& programFolder, const std::string& appDataFolder,
                             const std::string& documentsFolder);

struct TSyncServices {
  std::function<void(const std::string&)> LogInfo;
  // Asked once when sections exist in both files and prompting is on: true overwrites them all.
  std::function<bool()> AskOverwrite;
};

// Merges the sections of sourceFile into destFile. Answers -1 when the
// destination was created by copying or a write failed, else the number of
// sections added. With stock, a destination section the user never saved or
// deleted is replaced by the source's.
int SyncProfiles(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt, bool stock,
                 const TSyncServices& services);

// The start-up merge of the stock profiles: outside portable mode and with
// SyncStockProfiles on, when the user's file is missing or the stock file's
// digest differs from SyncStockChecksum. Answers whether a merge ran.
bool MergeStockProfiles(TVorpexSettings& settings, bool portable, const std::string& stockFile,
                        const std::string& userFile, const std::function<std::string(const std::string&)>& md5OfFile,
                        const TSyncServices& services);

}  // namespace foundation
