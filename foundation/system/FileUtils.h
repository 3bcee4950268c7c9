// File helpers of the text-and-file utilities: unique names from a mask, file dates,
// opening a file with its associated program, version texts of program files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace foundation {

// A date-time as days since 1899-12-30 with the time of day as the fraction (local time).
using TDateTime = double;

// The first run of N "*" in the file name becomes an N-digit counter, zero-padded; the
// first free name is claimed by creating it empty (exclusively, so two tasks never get
// the same name) and the name becomes that full path. A name without a folder lies in
// the current folder. False, with the name emptied, when every number is taken or the
// folder cannot be written; an empty name gives false.
bool MakeUniqueFileNameFromMask(std::string& name);

// The file's last-write time as a local date-time in the two-second form of file
// dates (seconds truncated to even); 0 when the file does not exist.
TDateTime GetFileDateTime(const std::string& fileName);

// Opens the file with its associated program through xdg-open; false for an empty
// name or when xdg-open is missing or reports failure.
bool ShellOpenFile(const std::string& fileName);

// The program's own version resource, compiled into it: the entries of its string table
// ("CompanyName", "FileVersion", ...), in the language and code page of its one translation.
struct TVersionString {
  std::string_view Name, Value;
};
std::span<const TVersionString> ProgramVersionStrings();
// English (United States) in the low word, the Unicode code page 1200 in the high word.
inline constexpr uint32_t kProgramVersionTranslation = 0x04B00409;

// The version of the program file (empty name) as compiled into it; other files carry
// no version resource on Linux and give an empty text.
std::string GetFileVersionString(std::string_view fileName);

// A module of the process: the program or a shared library, named by any address inside
// it (a function or object of the module); nullptr stands for the program.
using TModuleHandle = const void*;

// The running program's file; with a module, the file the module was loaded from (empty
// when the address lies in no loaded file).
std::string GetModuleFileNameLong(TModuleHandle module = nullptr);
// The version text of the module's file: the program's compiled-in version, empty for a
// library (no version resource on Linux).
std::string GetModuleVersionString(TModuleHandle module = nullptr);

}  // namespace foundation
