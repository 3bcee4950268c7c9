// Switch parsing by the rules of the program's command line, and the paths it names.
#include "app/start/CommandLine.h"

#include <algorithm>
#include <filesystem>

#include "foundation/ini/UnicodeIniFile.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Answers questions about the parameter list by searching it anew on each call. A parameter
// starting with a dash is a switch and any other is a path; names match without regard to ASCII
// case, and the first match decides. Switch, Bare and ValueOrNext build on that one search, while
// LaunchType sorts a start into a named kind.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool TCommandLine::IsSwitch(std::string_view param) { return !param.empty() && param[0] == '-'; }

const std::string* TCommandLine::FirstOccurrence(std::string_view name) const {
  for (const std::string& param : fParams) {
    if (!IsSwitch(param)) continue;
    const std::string_view text = param;
    const size_t eq = text.find('=');
    // A switch starts with a dash, so eq is at least 1 and the length cannot wrap: "-w=100" has eq
    // 2 and gives "w".
    const std::string_view switchName = eq == std::string_view::npos ? text.substr(1) : text.substr(1, eq - 1);
    if (foundation::SameTextAscii(Trimmed(switchName), name)) return &param;
  }
  return nullptr;
}

// A bare switch yields the whole parameter, so "-run" gives "-run", whereas "-w= 100" gives "100"
// and "-w=" an empty string.
std::optional<std::string> TCommandLine::Switch(std::string_view name) const {
  const std::string* param = FirstOccurrence(name);
  if (!param) return std::nullopt;
  const size_t eq = param->find('=');
  return eq == std::string::npos ? *param : Trimmed(std::string_view(*param).substr(eq + 1));
}

bool TCommandLine::Bare(std::string_view name) const {
  const std::string* param = FirstOccurrence(name);
  return param && param->find('=') == std::string::npos;
}

bool TCommandLine::BoolValue(std::string_view value) { return value == "1" || foundation::SameTextAscii(value, "true"); }

std::vector<std::string> TCommandLine::Paths() const {
  std::vector<std::string> paths;
  for (const std::string& param : fParams)
    if (!IsSwitch(param)) paths.push_back(param);
  return paths;
}

// Accepts "-fl=a.txt" as well as "-fl a.txt": a value equal to the switch itself marks the bare
// form, and the parameter after it is returned. A bare switch at the end has no value.
std::optional<std::string> TCommandLine::ValueOrNext(std::string_view name) const {
  auto value = Switch(name);
  if (!value || !foundation::SameTextAscii(*value, "-" + std::string(name))) return value;
  for (size_t i = 0; i + 1 < fParams.size(); ++i)
    if (fParams[i] == *value) return fParams[i + 1];
  return std::nullopt;
}

std::string LaunchType(const TCommandLine& commandLine, bool shellExt, bool quickProfile,
                       const std::string& quickProfileName) {
  // The order matters: a quick profile wins over the shell extension, and both win over whatever
  // the parameters say.
  if (quickProfile) return quickProfileName.empty() ? "QuickProfile" : "QuickProfile-" + quickProfileName;
  if (shellExt) return "ShellExt";
  if (commandLine.Count() == 0) return "normal";
  const std::string& first = commandLine.Params()[0];
  if (foundation::SameTextAscii(first, "-embedding") || foundation::SameTextAscii(first, "/embedding"))
    return "DropTarget";
  return "CommandLine";
}

}  // namespace app
