// The module-level values of the product helpers and the module's start-up and
// shutdown steps, which run once before any window exists and after the last one.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Set by StartProductModule and only read afterwards.
extern bool PortableMode;                 // the program file's name holds "portable"
extern std::string LogPath;               // custom folder of the logs and the trace; empty: the default
extern std::string WicDecoderExtensions;  // ".png,.jpg,..." of the installed decoders
extern std::string KernelVersionText;     // "6.1 (Build 0)"

// A 64-bit program on Linux: never a 32-bit process on a 64-bit system, never Wine.
bool IsWow64();
bool IsRunningUnderWine();

// Whether the program file's own name (not its folder) contains "portable", in any case.
bool IsPortableProgramFile(std::string_view programFile);

// Start-up: portable mode, the operating-system texts, the power capabilities, the
// debug trace list, LogPath, the decoder extensions and the statistics category. Never fails.
void StartProductModule();
// Shutdown: writes the debug trace unless the first argument is "-unregserver" or
// "/unregserver" (any case), frees the trace and clears the module's texts.
void StopProductModule(std::string_view firstArgument);

}  // namespace foundation
