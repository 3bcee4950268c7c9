// The bound completion functions, with the stand-ins used while none is bound.
#include "engine/AutoComplete.h"

#include "foundation/log/DebugTrace.h"

namespace engine {

namespace {
TAutoCompleteBinding& Binding() {
  static TAutoCompleteBinding binding;
  return binding;
}
}  // namespace

int SHAutoComplete(void* edit, unsigned flags) {
  if (Binding().AutoComplete) return Binding().AutoComplete(edit, flags);
  foundation::DebugTrace("Function \"SHAutoComplete\" could not be loaded.");
  return 0;
}

bool HideAutoSuggestDropdown(bool hide) { return Binding().HideDropdown && Binding().HideDropdown(hide); }

void BindAutoComplete(TAutoCompleteBinding binding) { Binding() = std::move(binding); }

}  // namespace engine
