// Test helper: a localiser over the language files of a scratch folder, joined to the windows
// the way the program joins its own (the main window's first activation initialises it).
// Also: clicking a language in a list as a person does.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <memory>
#include <string>

#include "app/start/LocaliserRules.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/LocalisableProps.h"

namespace apptest {

// The language files that ship beside the program, English's first.
inline constexpr const char* kShippedLanguageFiles[] = {
    "VPX_English.ini", "VPX_German.ini", "VPX_French.ini", "VPX_Spanish.ini",
    "VPX_Italian.ini", "VPX_Polish.ini", "VPX_Brazilian_Portuguese.ini", "VPX_Japanese.ini"};

// Clicks the list's item of that text, scrolled into view, as a person does.
inline void ClickListItem(QListWidget& list, const char* text) {
  const QList<QListWidgetItem*> found = list.findItems(QString::fromUtf8(text), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text;
  list.scrollToItem(found[0]);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found[0]).center());
}

// Make it before the main window (which joins the current localiser); the first one made
// becomes the current localiser, so free an old one first.
inline std::unique_ptr<foundation::TLocaliser> MakeLocaliser(const std::string& languageFolder) {
  auto localiser = std::make_unique<foundation::TLocaliser>();
  localiser->folder_origin = foundation::SP_ABSOLUTE;
  localiser->folder_name = languageFolder;
  app::PrepareProgramLocaliser(*localiser);  // as the program's
  return localiser;
}

}  // namespace apptest
