// The language coverage asked of fontconfig's font list.
#include "platform/FontCoverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace platform {

// Asks fontconfig to list the fonts whose pattern includes the language and reports whether any
// came back; an empty tag, failed setup or failed allocation gives the same false as no coverage.
bool FontsCoverLanguage(const std::string& language) {
  if (language.empty() || !FcInit()) return false;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcLangSet, decltype(&FcLangSetDestroy)> languages(FcLangSetCreate(), FcLangSetDestroy);
  if (!pattern || !languages) return false;
  FcLangSetAdd(languages.get(), reinterpret_cast<const FcChar8*>(language.c_str()));
  FcPatternAddLangSet(pattern.get(), FC_LANG, languages.get());
  // Only the number of entries matters, so the family is the one property requested.
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                       FcObjectSetDestroy);
  FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects.get());
  // Read nfont before the set that holds it is destroyed.
  const bool covered = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  return covered;
}

}  // namespace platform
