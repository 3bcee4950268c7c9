// The developer's debug trace: with DebugInfo on, each line goes to stderr at once and
// into the trace list, which is rewritten to "Tarnowell_Debug.log" after every line.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace foundation {

// Off unless the registry's DebugInfo asks for the trace (LoadDebugInfoFlag).
extern std::atomic<bool> DebugInfo;

// The trace list and its lock exist between these two (the module's start-up and shutdown).
void StartDebugTrace();
void StopDebugTrace();

// Does nothing when DebugInfo is off. Safe on any thread.
void DebugTrace(std::string_view text);
// Writes every trace line to the trace file (replacing it) when DebugInfo is on.
void SaveDebugTrace();
// LogPath + "Tarnowell_Debug.log", or the file in "Pemberlake" of the application-data folder.
std::string DebugTraceFileName();

// Sets DebugInfo from the registry: the machine-wide value first, then the user's value
// with the machine-wide result as its default; a value of the wrong type is ignored.
bool LoadDebugInfoFlag();

}  // namespace foundation
