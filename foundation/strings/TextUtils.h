// Text helpers used across the program: named parameters, cutting long texts into
// lines for the text renderer, byte sizes for the user, file-name and folder texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// The unit names of byte sizes, initially "bytes", "KB", "MB", "GB", "TB"; the main
// window replaces them by their translations whenever a language is applied.
std::array<std::string, 5> ByteSizeUnits();
void SetByteSizeUnits(const std::array<std::string, 5>& units);

// "{file,count}Loaded {file} ({count} images)" with "a.jpg", "3" gives
// "Loaded a.jpg (3 images)"; a template without a header comes back unchanged.
std::string FormatNamedParams(std::string_view templ, const std::vector<std::string>& args);

// From pos, the text between the next opening character and the closing one (or the
// end); pos ends after the closing character. No opening character: empty, pos at the end.
std::string ExtractBetweenChars(std::string_view text, size_t& pos, char opening, char closing);

// The folder with a trailing "/" (an empty folder stays empty).
std::string AddTrailingBackslash(std::string_view folder);

// The text inserted before the extension of the file-name part ("log.txt" and "_PID12"
// give "log_PID12.txt"); appended when the name has no extension.
std::string InsertBeforeExtension(std::string_view fileName, std::string_view text);

// Characters that may end a line when a text is cut.
using TBreakChars = std::string_view;

// Cutting a text into lines by character count. The text left to cut is chars[begin, end);
// canEndAt(e) tells whether a line may end before chars[e] (begin < e <= end). A cut returns
// the head, blanks trimmed, with "-" when it had to cut inside a word; begin and end then
// enclose the rest with its blanks trimmed. At least one character is always cut from a
// non-empty rest.
using TCanEndAt = std::function<bool(size_t)>;
// Cuts at the opportunity nearest to character position+1 of the rest (1-based), looking
// alternately back and forward up to limit+1; without one the head is the first `position`
// characters and "-".
std::u32string CutNearPos(std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt,
                          int position, int limit);
// Cuts at the last opportunity not after character `width`, looking back to 2*minPos - width;
// without one at (minPos + width) / 2 with "-".
std::u32string CutBeforePos(std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt,
                            int minPos, int width);

// The same on a UTF-8 text, which keeps the rest, a line ending after each break character.
std::string SplitTextNearPos(std::string& text, TBreakChars breaks, int position, int limit);
std::string SplitTextBeforePos(std::string& text, TBreakChars breaks, int minPos, int width);

// "512 bytes", "1.50 MB", "1023 KB": the count in the largest unit below 1024, whole
// from 1000 on; negative counts (space gained) keep their sign.
std::string FormatByteSize(int64_t count);

// "0.5 MB" below one megabyte (two significant digits), else whole megabytes.
std::string FormatMegaBytes(int64_t count);

}  // namespace foundation
