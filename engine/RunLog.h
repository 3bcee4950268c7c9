// The block of settings lines a run writes before its loop starts.
#pragma once

namespace engine {

class TPicVorpex;
struct TRunState;

// Owner thread, not in preview: every settings line after "Available threads" and before
// "--- Processing ---"; also sets Run.ModeStr.
void LogRunSettings(TPicVorpex& Worker, TRunState& Run);

}  // namespace engine
