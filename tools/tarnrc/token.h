// Tokens of resource scripts, and the error every stage reports through.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnrc {

struct Pos {
  std::shared_ptr<const std::string> file;
  int line = 0;
  std::string Where() const { return (file ? *file : std::string("<command line>")) + ":" + std::to_string(line); }
};

// A script error: reported as "file:line: error: message" and ends the run.
struct CompileError : std::runtime_error {
  Pos pos;
  CompileError(const Pos& p, const std::string& msg) : std::runtime_error(msg), pos(p) {}
};

enum class Tok { End, Number, String, Ident, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;       // identifier or punctuation; the source spelling for numbers
  uint32_t value = 0;     // numbers
  bool isLong = false;    // number with an L suffix (a DWORD in RCDATA and VALUE lists)
  bool wide = false;      // L"..."
  std::string bytes;      // string literal as bytes (UTF-8 text, escapes as single bytes)
  std::u16string text16;  // string literal as UTF-16
  Pos pos;

  bool Is(const char* p) const { return (kind == Tok::Punct || kind == Tok::Ident) && text == p; }
};

// Splits one logical line into tokens. `inComment` carries an open /* */
// comment from line to line.
void LexLine(const std::string& line, const Pos& pos, bool* inComment, std::vector<Token>* out);

// Identifier names are matched without regard to case where the script
// language does (keywords, style names); this upper-cases ASCII.
std::string Upper(std::string s);

}  // namespace tarnrc
