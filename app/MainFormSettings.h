// The main window's side of the settings dialog and of a language change: the dialog's host
// over the main window, the dialog's opening, and what later windows plug in.
#pragma once

#include <functional>
#include <memory>

#include "dialogs/SettingsHost.h"

namespace app {

class TfrmMain;

// What the shell integration plugs in; each does nothing until it is set.
struct TSettingsHooks {
  std::function<void()> QuickProfilesToRegistry;  // the quick profiles registered with the shell
  std::function<void()> ShellTextsChanged;        // the shell entries' texts in the new language
  std::function<void()> OptionsTextsChanged;      // the options page's texts given in code
};
void SetSettingsHooks(TSettingsHooks hooks);
const TSettingsHooks& SettingsHooks();

// The settings dialog's host over the main window.
std::unique_ptr<dialogs::ISettingsHost> MakeSettingsHost(TfrmMain& main);

// Opens the settings dialog on the page; after OK the quick-access marks go back into the
// profiles (saved when one changed).
void ShowSettingsDialog(TfrmMain& main, int page);

}  // namespace app
