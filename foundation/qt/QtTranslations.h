// Qt's own texts (the file dialogs' labels, the message boxes' standard buttons) in the
// program's language: Qt's translation catalogue of that language, installed beside ours.
#pragma once

#include <cstdint>

namespace foundation {

// Installs Qt's catalogue ("qtbase_de.qm" and so on, from Qt's translations folder) for the
// language (a locale identifier); the one installed before goes. English, 0 and a language
// without a catalogue leave Qt's English texts; false then, true when one was installed.
bool UseQtTranslations(uint32_t lcid);

}  // namespace foundation
