// Build step: gathers every English text of the program for the localiser's in-code
// table: the string literals passed to TranslateText, TranslateViaHook,
// FormatTranslated and TT, and to the windows' one-letter wrappers of TranslateText
// (T, Tr, Translated). Writes them, spelled as in the sources, one per line.
//
//   EnglishTextScan <output.inc> <source files...>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class TKind { Identifier, Literal, Punct };

struct TToken {
  TKind Kind;
  std::string Text;  // a literal keeps its spelling, quotes and escapes included
};

bool IsIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// The end of the quoted literal opened at `open` (the index after its closing quote).
size_t SkipQuoted(std::string_view text, size_t open) {
  const char quote = text[open];
  size_t i = open + 1;
  while (i < text.size() && text[i] != quote && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
  return std::min(i + 1, text.size());
}

// The end of the raw literal R"delim( ... )delim" whose quote is at `open`.
size_t SkipRaw(std::string_view text, size_t open) {
  const size_t paren = text.find('(', open);
  if (paren == std::string_view::npos) return text.size();
  const std::string closing = ")" + std::string(text.substr(open + 1, paren - open - 1)) + "\"";
  const size_t end = text.find(closing, paren);
  return end == std::string_view::npos ? text.size() : end + closing.size();
}

std::vector<TToken> Tokenise(std::string_view text) {
  std::vector<TToken> tokens;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (text.substr(i, 2) == "//") {
      i = std::min(text.find('\n', i), text.size());
    } else if (text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (IsIdentStart(c)) {
      size_t end = i;
      while (end < text.size() && IsIdentChar(text[end])) ++end;
      const std::string_view word = text.substr(i, end - i);
      const bool prefix = end < text.size() && text[end] == '"';
      if (prefix && (word == "R" || word == "u8R")) {
        const size_t close = SkipRaw(text, end);
        tokens.push_back({TKind::Literal, "R" + std::string(text.substr(end, close - end))});
        i = close;
      } else if (prefix && word == "u8") {
        const size_t close = SkipQuoted(text, end);
        tokens.push_back({TKind::Literal, std::string(text.substr(end, close - end))});
        i = close;
      } else {
        tokens.push_back({TKind::Identifier, std::string(word)});
        i = end;
      }
    } else if (std::isdigit(uint8_t(c))) {
      while (i < text.size() && (IsIdentChar(text[i]) || text[i] == '\'' || text[i] == '.')) ++i;
    } else if (c == '"') {
      const size_t close = SkipQuoted(text, i);
      tokens.push_back({TKind::Literal, std::string(text.substr(i, close - i))});
      i = close;
    } else if (c == '\'') {
      i = SkipQuoted(text, i);
    } else {
      if (!std::isspace(uint8_t(c))) tokens.push_back({TKind::Punct, std::string(1, c)});
      ++i;
    }
  }
  return tokens;
}

bool IsMarker(const std::string& name) {
  return name == "TranslateText" || name == "TranslateViaHook" || name == "FormatTranslated" || name == "TT" ||
         name == "T" || name == "Tr" || name == "Translated";
}

// marker ( literal literal... , or )
void CollectTexts(const std::vector<TToken>& tokens, std::vector<std::string>& texts, std::set<std::string>& seen) {
  for (size_t i = 0; i + 3 < tokens.size(); ++i) {
    if (tokens[i].Kind != TKind::Identifier || !IsMarker(tokens[i].Text) || tokens[i + 1].Text != "(") continue;
    std::string spelling;
    size_t k = i + 2;
    for (; k < tokens.size() && tokens[k].Kind == TKind::Literal; ++k) spelling += (spelling.empty() ? "" : " ") + tokens[k].Text;
    if (spelling.empty() || k >= tokens.size() || (tokens[k].Text != "," && tokens[k].Text != ")")) continue;
    if (seen.insert(spelling).second) texts.push_back(spelling);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: EnglishTextScan <output.inc> <source files...>\n";
    return 2;
  }
  std::vector<std::string> texts;
  std::set<std::string> seen;
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    if (!in) {
      std::cerr << "EnglishTextScan: cannot read " << argv[a] << "\n";
      return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    CollectTexts(Tokenise(buffer.str()), texts, seen);
  }
  std::string out = "// Generated from the program's sources by EnglishTextScan; do not edit.\n";
  for (const std::string& text : texts) out += text + "sv,\n";
  std::ifstream previous(argv[1], std::ios::binary);
  std::stringstream old;
  old << previous.rdbuf();
  if (previous && old.str() == out) return 0;  // unchanged: no rebuild of its users
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  return file.good() ? 0 : 1;
}
