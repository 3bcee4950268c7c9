// The help topics of the main window's controls without Qt: which topic a control belongs
// to, and the page composed for it from what the controls show (captions, hints, items).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/HelpPage.h"

namespace app {

// What the composer knows of a control.
struct THelpSubject {
  // The control's name first, then its containers' names up to the window (a button of the
  // profile bar belongs to the profile topic through its bar).
  std::vector<std::string> Lineage;
  std::string Caption;  // its text or title, when it has one
  std::string Hint;
  std::vector<std::string> Items;  // a drop-down box's entries
  bool IsDropDown = false;
  const std::string& Name() const;
};

// Another control of the main window by name; empty when there is none.
using THelpLookup = std::function<THelpSubject(std::string_view name)>;

enum class E_HelpTopic {
  htProfile, htSize, htMode, htFilter, htPolicy, htFormat, htQuality, htMask, htAction, htDestination,
  htPortrait, htMetadata, htConflict, htGeneric, htNone
};

// The first topic whose controls hold a name of the lineage (without regard to case);
// htGeneric for a control with a caption and a hint, else htNone.
E_HelpTopic HelpTopicOf(const THelpSubject& control);

// The control a help icon stands for ("imHelpWidth" -> "seWidth"); empty for other names.
std::string HelpIconTarget(std::string_view iconName);

// Composes the control's page into page; true when the page offers the automatic-display
// link. fileCount: the listed files (the numbering tag's range).
bool ComposeControlHelp(const THelpSubject& control, const THelpLookup& lookup, int fileCount,
                        dialogs::THelpHtml& page);

// The link targets of the mask topic that insert their tag (every other target names a control).
bool IsMaskTagLink(std::string_view target);

}  // namespace app
