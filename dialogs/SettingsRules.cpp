// The settings dialog's rules without windows.
#include "dialogs/SettingsRules.h"

#include "foundation/ini/IniDocument.h"
#include "foundation/localiser/Localiser.h"

namespace dialogs {

// Settles small questions for the settings dialog without touching a widget: which thread item a
// stored number selects, what an import came to and how to say it, and whether a profiles file was
// copied.
int ThreadsItemIndex(int threads, int itemCount) { return threads > 0 && threads < itemCount ? threads : 0; }

TImportOutcome MergeOutcome(int added) {
  if (added < 0) return TImportOutcome::ioFailed;
  return added == 0 ? TImportOutcome::ioNothing : TImportOutcome::ioMerged;
}

const char* ImportMessage(TImportOutcome outcome) {
  switch (outcome) {
    case TImportOutcome::ioFailed: return foundation::TT("Importing failed.");
    case TImportOutcome::ioNothing: return foundation::TT("No profiles have been imported.");
    case TImportOutcome::ioReplaced: return foundation::TT("Profiles have been imported.");
    case TImportOutcome::ioMerged: return foundation::TT("%d profiles have been imported.");
  }
  return "";
}

// The source is read whole before the target is touched, so a failed or oversized read
// short-circuits the && and the target is left alone.
bool CopyProfilesFile(const std::string& source, const std::string& target) {
  std::string bytes;
  return foundation::ReadFileCapped(source, foundation::TIniDocument::kMaxFileSize, bytes) ==
             foundation::TFileRead::Read &&
         foundation::ReplaceFileAtomically(target, bytes);
}

}  // namespace dialogs
