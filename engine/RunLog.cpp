// The settings block of the run log is not built yet: runs start without it.
#include "engine/RunLog.h"

namespace engine {

void LogRunSettings(TPicVorpex&, TRunState&) {}

}  // namespace engine
