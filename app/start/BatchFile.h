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
  // Whether the line names the profile shown: a special profile, or a stored one by its
  // drop-down text; otherwise the size is written and the run starts from the defaults.
  bool DesktopProfile = false, OriginalProfile = false, ProfileSelected = true;
  std::string ProfileText;
  // The destination: the same folder as the original, the desktop, or the text.
  bool SameAsOriginal = false, Desktop = false;
  std::string Destination;
};

// The text in single quotes for a POSIX shell: nothing inside is expanded; a single quote
// inside becomes '\''.
std::string ShellQuote(std::string_view text);

// The exported command line and what of the options shown it cannot carry.
struct TBatchCommand {
  std::string Text;  // its parts joined by single blanks and ended by one
  // The captions (translated) of the options that its run would not have as shown, in the
  // order of the profile's fields; empty when the line reproduces the options.
  std::vector<std::string> Uncarried;
};

// The command line equivalent to the options shown, as far as switches carry them. start is
// what the line's run has before its option switches: the profile its "-profile" names as it
// is stored, or the command line's defaults when no profile is named. The line is read back
// by the program's own switch rules onto start, and every option that then differs from
// shown is named.
TBatchCommand BuildCommandLine(const foundation::TVorpexProfile& shown, const foundation::TVorpexProfile& start,
                               const TBatchCommandInputs& inputs);

// Writes the script (mode 0755) and, in its folder, the list file with one name a line;
// each replaces its file in one step. A name holding a line break cannot be a line of the
// list: it is left out and put into leftOut. False with the reason when a write failed.
bool WriteBatchFiles(const std::string& batchFile, const std::string& commandLine,
                     const std::vector<std::string>& files, std::string& error,
                     std::vector<std::string>* leftOut = nullptr);

}  // namespace app
