// The product helpers used throughout: file-name sanitising, numbered names for
// conflicting files, the writable-folder test, path helpers, numbers and sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// The product's name as captions and messages show it.
inline constexpr const char* kProductName = "Tarnowell";

// Each "\", "/", ":", "*", "?", '"' and "|" becomes "_"; "<" and ">" are removed.
std::string SanitizeFileName(std::string_view text);
// The file name without folder and without its extension (from the last ".").
std::string ExtractFileBaseName(std::string_view fileName);
// The file's size; 0 when it cannot be found.
int64_t GetFileSizeByName(const std::string& fileName);
// The program file's folder with a trailing "/".
std::string GetExeFolder();

// The first numbered variant of the name that no file holds in its folder:
// "photo.jpg" gives "photo (2).jpg", "photo (2).jpg" gives "photo (3).jpg",
// "photo(5).jpg" gives "photo(6).jpg".
std::string NextFreeNumberedFileName(std::string_view fileName);

// True when the user's value "Hidden" of Explorer's advanced settings is 1; false
// otherwise and on any error.
bool ExplorerShowsHiddenFiles();
// The user's application-data and documents folders; empty when unknown.
std::string GetAppDataFolder();
std::string GetMyDocumentsFolder();

// Whether a file can be created in the folder, or in its nearest existing parent when
// it does not exist yet. The test file has a fresh name of its own and is opened
// exclusively without following links, so no file of the user's is ever touched.
// error gets the system's error number of a refusal (0 when none was reported).
bool IsFolderWritable(std::string_view folder, int* error = nullptr);

// The path made absolute against the base folder, by joining and normalising the texts
// ("." and ".." resolved); the process's current folder is never changed.
std::string ExpandPathRelativeTo(std::string_view path, std::string_view baseFolder);
// The text with each %NAME% replaced by the environment variable's value; a reference
// to an unset variable stays as written.
std::string ExpandEnvVars(std::string_view text);
// The folder for temporary files with a trailing "/".
std::string GetTempFolder();
// The file name joined to the folder and normalised; an absolute file name stands alone.
std::string CombinePath(std::string_view folder, std::string_view fileName);
// The desktop file of the program associated with the document (xdg-mime); empty when
// there is none or the document does not exist.
std::string FindExecutableFor(const std::string& document, std::string_view workFolder);
// The maker's web-site address (empty when the build has none), through the translation
// hook so that a language file can point to a localised site.
std::string GetHomepageUrl();
// A built-in address through the translation hook; an empty one stays empty.
std::string TranslatedAddress(const std::string& address);

// round(percent * 255 / 100), halves to even, not clamped.
int32_t PercentToByte(int32_t percent);
// The value clamped to 0..255, then round(value * 100 / 255), halves to even.
int32_t ByteToPercent(int32_t value);

// A 32-bit integer text: an optional sign and decimal digits, or hexadecimal digits
// after "$"; false for anything else, including numbers out of range.
bool TryParseInteger(std::string_view text, int32_t& value);
bool IsIntegerText(std::string_view text);

// "0.5 KB", "2 KB", "1,500 KB": the count in kilobytes in the locale's number format,
// one decimal below 1024 bytes (negative counts included), none from 1024 up.
std::string FormatKBSize(int64_t count);

}  // namespace foundation
