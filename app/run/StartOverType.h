// How the main window returns from a finished run: with an empty list, the same list, or the
// outputs of the run.
#pragma once

namespace app {

enum class E_StartOverType { soMoreImages, soSameImages, soTargetImages };
using enum E_StartOverType;

}  // namespace app
