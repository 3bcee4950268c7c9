// The program's command line: switches ("-name", a value after the first "="; a leading "/"
// starts an absolute path here) and paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class TCommandLine {
 public:
  TCommandLine() = default;
  // The parameters without the program's own name.
  explicit TCommandLine(std::vector<std::string> params) : fParams(std::move(params)) {}

  const std::vector<std::string>& Params() const { return fParams; }
  int Count() const { return int(fParams.size()); }

  static bool IsSwitch(std::string_view param);
  // The first occurrence's value: the text after the first "=", trimmed; a switch written
  // without "=" has the whole parameter as its value. Names compare without letter case.
  std::optional<std::string> Switch(std::string_view name) const;
  bool Has(std::string_view name) const { return Switch(name).has_value(); }
  // True when the switch's first occurrence is written without "=" ("-subfolders").
  bool Bare(std::string_view name) const;
  // "1" or "true" in any case; anything else, a switch without "=" included, is off.
  static bool BoolValue(std::string_view value);

  // The parameters that are not switches, in order.
  std::vector<std::string> Paths() const;

  // The switch's value; written without "=", the parameter after it (none when it is last).
  std::optional<std::string> ValueOrNext(std::string_view name) const;

 private:
  // The parameter of the switch's first occurrence; null when it is not given.
  const std::string* FirstOccurrence(std::string_view name) const;

  std::vector<std::string> fParams;
};

// How the program was launched, for statistics and crash reports: "QuickProfile-" and the
// name (or "QuickProfile") after a quick-profile verb, "ShellExt" after the shell's list
// file, "DropTarget" when the first parameter is "-embedding", "normal" without parameters,
// "CommandLine" otherwise.
std::string LaunchType(const TCommandLine& commandLine, bool shellExt, bool quickProfile,
                       const std::string& quickProfileName);

}  // namespace app
