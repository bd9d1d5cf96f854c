/*
 * Cuts one source line at a time into tokens for names, numbers, strings and punctuation, dropping
 * blanks and comments. LexLine picks the kind from the first character and leaves strings and
 * numbers to helpers, which fill the token and return the index just after it. The only state
 * carried between lines is the caller's flag for an open block comment. String contents are kept
 * in two forms side by side, as bytes and as UTF-16. Malformed input throws CompileError at the
 * position given for the line.
 */
#include <cctype>

#include "tools/tarnrc/token.h"

namespace tarnrc {

std::string Upper(std::string s) {
  // The cast matters because toupper is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Code points above 0xFFFF become a surrogate pair: for U+1F600 the remainder is 0xF600, giving
// D83D DE00.
void Append16(std::u16string* s, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    s->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    s->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    s->push_back(static_cast<char16_t>(cp));
  }
}

// Decodes one UTF-8 sequence at line[i]; advances i. Throws on bad input.
uint32_t DecodeUtf8(const std::string& line, size_t* i, const Pos& pos) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(line[k]); };
  unsigned char c = byte(*i);
  // The top bits of the first byte give the number of bytes that follow: 0xE2 starts with 1110, so
  // two. A stray continuation byte such as 0x80 matches no pattern and is refused.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0) throw CompileError(pos, "invalid UTF-8 in string");
  uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) {
    // The length test must come first, so that a sequence cut off by the end of the line is not
    // read past it.
    if (*i + k >= line.size() || (byte(*i + k) & 0xC0) != 0x80) throw CompileError(pos, "invalid UTF-8 in string");
    cp = (cp << 6) | (byte(*i + k) & 0x3F);
  }
  // The smallest code point that needs each length. C0 80 would decode to 0, below 0x80, and is
  // refused as overlong.
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
    throw CompileError(pos, "invalid UTF-8 in string");
  *i += extra + 1;
  return cp;
}

// Adds the contents to both bytes and text16 and returns the index after the closing quote.
size_t LexString(const std::string& line, size_t i, bool wide, const Pos& pos, Token* t) {
  // i is at the opening quote.
  ++i;
  for (;;) {
    if (i >= line.size()) throw CompileError(pos, "string not closed on its line");
    char c = line[i];
    if (c == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {  // "" stands for one quote
        t->bytes.push_back('"');
        t->text16.push_back(u'"');
        i += 2;
        continue;
      }
      return i + 1;
    }
    if (c == '\\') {
      if (i + 1 >= line.size()) throw CompileError(pos, "string not closed on its line");
      char e = line[i + 1];
      i += 2;
      uint32_t v;
      switch (e) {
        case 'n': v = '\n'; break;
        case 't': v = '\t'; break;
        case 'r': v = '\r'; break;
        case 'a': v = '\a'; break;
        case 'b': v = '\b'; break;
        case 'f': v = '\f'; break;
        case 'v': v = '\v'; break;
        case '"': v = '"'; break;
        case '\'': v = '\''; break;
        case '\\': v = '\\'; break;
        case '?': v = '?'; break;
        case 'x':
        case 'X': {
          // The limit decides where the escape ends: \x41B is 0x41 followed by 'B' in a narrow
          // string, but the single unit 0x041B in a wide one.
          size_t maxDigits = wide ? 4 : 2;
          v = 0;
          size_t n = 0;
          while (n < maxDigits && i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(line[i]))
                                                   ? line[i] - '0'
                                                   : std::toupper(static_cast<unsigned char>(line[i])) - 'A' + 10);
            ++i;
            ++n;
          }
          if (n == 0) throw CompileError(pos, "\\x escape without hex digits");
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            v = static_cast<uint32_t>(e - '0');
            size_t maxDigits = wide ? 6 : 3;
            for (size_t n = 1; n < maxDigits && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++n, ++i)
              v = v * 8 + static_cast<uint32_t>(line[i] - '0');
            // The digit limit alone is not enough: \400 has three digits but is 256, too large for
            // a narrow string.
            if (v > (wide ? 0xFFFFu : 0xFFu)) throw CompileError(pos, "octal escape out of range");
            break;
          }
          throw CompileError(pos, std::string("unknown escape \\") + e + " in string");
      }
      // bytes keeps only the low half of a wide escape, so 0x041B is stored there as 1B and whole
      // in text16.
      t->bytes.push_back(static_cast<char>(v & 0xFF));
      t->text16.push_back(static_cast<char16_t>(v));
      continue;
    }
    size_t start = i;
    uint32_t cp = DecodeUtf8(line, &i, pos);
    // Copies the source's UTF-8 unchanged, so é adds two bytes here but one unit to text16.
    t->bytes.append(line, start, i - start);
    Append16(&t->text16, cp);
  }
}

size_t LexNumber(const std::string& line, size_t i, const Pos& pos, Token* t) {
  size_t start = i;
  uint64_t v = 0;
  int base = 10;
  if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (line[i] == '0') {
    // The leading 0 is not skipped but read as the first digit, so a plain 0 works and 010 is 8.
    base = 8;
  }
  size_t digits = 0;
  for (; i < line.size(); ++i) {
    int d;
    char c = line[i];
    if (std::isdigit(static_cast<unsigned char>(c))) d = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    else break;
    // In octal, 8 and 9 reach this test and fail, so 09 is an error and not 0 followed by 9.
    if (d >= base) throw CompileError(pos, "bad digit in number " + line.substr(start, i - start + 1));
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checked after each digit, so v never grows enough to overflow its 64 bits.
    if (v > 0xFFFFFFFFull) throw CompileError(pos, "number too large");
    ++digits;
  }
  if (base == 16 && digits == 0) throw CompileError(pos, "hex number without digits");
  while (i < line.size() && (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) {
    if (line[i] == 'L' || line[i] == 'l') t->isLong = true;
    ++i;
  }
  // Refuses input like 12ab, which would otherwise split into a number and a name.
  if (i < line.size() && IsIdentChar(line[i])) throw CompileError(pos, "bad number " + line.substr(start, i - start + 1));
  t->kind = Tok::Number;
  t->value = static_cast<uint32_t>(v);
  t->text = line.substr(start, i - start);
  return i;
}

}  // namespace

// Appends to *out without clearing it. *inComment must be kept from one line to the next, since a
// block comment may span several.
void LexLine(const std::string& line, const Pos& pos, bool* inComment, std::vector<Token>* out) {
  size_t i = 0;
  while (i < line.size()) {
    if (*inComment) {
      size_t end = line.find("*/", i);
      if (end == std::string::npos) return;
      *inComment = false;
      i = end + 2;
      continue;
    }
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') return;
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      *inComment = true;
      i += 2;
      continue;
    }
    Token t;
    t.pos = pos;
    // Must come before the identifier case, which would take the L as a name. An L without a quote
    // right after it is still an ordinary identifier.
    if ((c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"') {
      t.kind = Tok::String;
      t.wide = true;
      i = LexString(line, i + 1, true, pos, &t);
    } else if (c == '"') {
      t.kind = Tok::String;
      i = LexString(line, i, false, pos, &t);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      i = LexNumber(line, i, pos, &t);
    } else if (IsIdentStart(c)) {
      size_t s = i;
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      t.kind = Tok::Ident;
      t.text = line.substr(s, i - s);
    } else {
      static const char* kTwo[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
      t.kind = Tok::Punct;
      t.text = std::string(1, c);
      // A pair replaces the single character, so "<<" is one token. At the end of the line compare
      // sees only one character and matches no pair.
      for (const char* two : kTwo)
        if (line.compare(i, 2, two) == 0) t.text = two;
      if (std::string("{}(),|&^+-*/%~!<>=").find(c) == std::string::npos)
        throw CompileError(pos, std::string("unexpected character '") + c + "'");
      i += t.text.size();
    }
    out->push_back(std::move(t));
  }
}

}  // namespace tarnrc
