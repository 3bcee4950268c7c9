// Feeds arbitrary bytes to the language-file reader, as a language file and as an
// original file: the UTF-16 INI text, the literal form of its values and both tables.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/localiser/LocaliserTables.h"
#include "foundation/ini/UnicodeIniFile.h"

using namespace foundation;

namespace {

void CheckQuoting(const TStored_Strings& table) {
  for (int i = 0; i < table.Count(); ++i) {
    const std::string& locale = table.Item(i).locale();
    if (UnquoteText(QuoteText(locale)) != locale) std::abort();
    (void)table.Item(i).status();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TUnicodeIniFile ini;
  ini.LoadFromBytes(std::span<const uint8_t>(data, size));

  Tin_code_strings code(nullptr);
  Tin_comps_strings comps(nullptr);
  for (const char* text : {"Save", "Copy %s", "", "l1\r\nl2"}) code.direct_add(text).revision = 1;
  comps.direct_add("frmMain.btSave.Caption").revision = 1;
  code.Item(0).set_ValidationRequired(true);
  code.Load(ini, false);
  comps.Load(ini, false);
  code.update_locale(false);
  comps.update_locale(false);
  CheckQuoting(code);
  CheckQuoting(comps);

  code.Load_original(ini);
  comps.Load_original(ini);
  TUnicodeIniFile written;
  code.Save_original(written);
  comps.Save_original(written);
  TUnicodeIniFile reread;
  reread.LoadFromBytes(written.Bytes());
  Tin_code_strings code2(nullptr);
  code2.Load_original(reread);
  if (code2.Count() != code.Count()) std::abort();

  TUnicodeIniFile again;
  again.LoadFromBytes(ini.Bytes());
  if (again.SectionCount() != ini.SectionCount()) std::abort();
  return 0;
}
