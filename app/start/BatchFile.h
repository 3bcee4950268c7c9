// The command line equivalent to the options shown, as a POSIX shell script ("Go.sh") with
// the list of files ("Filelist.txt") beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foundation {
class TVorpexProfile;
}

namespace app {

inline constexpr const char* kBatchFileName = "Go.sh";
inline constexpr const char* kBatchListName = "Filelist.txt";

// What the exported line is made of besides the profile's options.
struct TBatchCommandInputs {
  std::string Program;   // the program's full path
  std::string ListFile;  // the list file's name; empty: none
  // The profile drop-down: which special profile is selected, its text, whether an item is.
  bool DesktopProfile = false, OriginalProfile = false, ProfileSelected = true;
  std::string ProfileText;
  // The destination: the same folder as the original, the desktop, or the text.
  bool SameAsOriginal = false, Desktop = false;
  std::string Destination;
};

// The text in single quotes for a POSIX shell: nothing inside is expanded; a single quote
// inside becomes '\''.
std::string ShellQuote(std::string_view text);

// The command line, its parts joined by single blanks and ended by one.
std::string BuildCommandLine(const foundation::TVorpexProfile& profile, const TBatchCommandInputs& inputs);

// Writes the script (mode 0755) and, in its folder, the list file with one name a line;
// each replaces its file in one step. A name holding a line break cannot be a line of the
// list: it is left out and put into leftOut. False with the reason when a write failed.
bool WriteBatchFiles(const std::string& batchFile, const std::string& commandLine,
                     const std::vector<std::string>& files, std::string& error,
                     std::vector<std::string>* leftOut = nullptr);

}  // namespace app
