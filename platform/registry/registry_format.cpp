// Text form of a registry tree; the format is described at the top of
// registry_store.cpp.
#include <cstdio>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"

namespace {

constexpr const char* kMagic = "TARN-REGISTRY";
constexpr int kVersion = 1;

// Table-driven CRC-32 over reflected bits, one look-up a byte; the text 123456789 gives cbf43926.
// The static initialiser fills the table once, on the first call, even when threads race to it.
uint32_t Crc32(const char* p, size_t n) {
  static uint32_t table[256];
  static bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ static_cast<unsigned char>(p[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Quoted text: printable characters as UTF-8; quote, backslash, controls and
// lone surrogates escaped, so any sequence of code units survives.
void AppendQuoted(std::string& out, std::u16string_view s) {
  out += '"';
  std::u16string plain;
  auto flush = [&] {
    out += Plat_ToUtf8(plain);
    plain.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    bool pair = IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]);
    if (pair) {
      plain += c;
      plain += s[++i];
      continue;
    }
    if (c == u'"' || c == u'\\') {
      flush();
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == 0) {
      flush();
      out += "\\0";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || IsHighSurrogate(c) || IsLowSurrogate(c)) {
      flush();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      plain += c;
    }
  }
  flush();
  out += '"';
}

void AppendHex(std::string& out, const BYTE* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
}

// Picks the most readable form that still gives back the exact bytes; data whose size does not
// suit its type, such as a 3-byte REG_DWORD, falls through to hex.
void AppendValue(std::string& out, const RegValueRec& v) {
  out += "value ";
  AppendQuoted(out, v.name);
  out += ' ';
  out += std::to_string(v.type);
  out += ' ';
  const size_t n = v.data.size();
  if ((v.type == REG_DWORD && n == 4) || (v.type == REG_QWORD && n == 8)) {
    uint64_t x = 0;
    // The first byte is the lowest: 2a 01 00 00 becomes 12a and is written dword:0000012a.
    for (size_t i = 0; i < n; ++i) x |= static_cast<uint64_t>(v.data[i]) << (8 * i);
    char buf[24];
    std::snprintf(buf, sizeof buf, n == 4 ? "dword:%08llx" : "qword:%016llx", static_cast<unsigned long long>(x));
    out += buf;
  } else if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ || v.type == REG_LINK) &&
             n % 2 == 0) {
    std::u16string text(n / 2, u'\0');
    // Units are held low byte first, so 41 00 00 00 reads as A and a terminator and is written
    // str:"A\0".
    for (size_t i = 0; i < n / 2; ++i) text[i] = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
    out += "str:";
    AppendQuoted(out, text);
  } else {
    out += "hex:";
    AppendHex(out, v.data.data(), n);
  }
  out += '\n';
}

// Values must come before the sub-keys: the parser gives a value line to the key line last read,
// so a value written after a sub-key would move to that sub-key. The recursion goes one level per
// depth.
void AppendKey(std::string& out, const RegKeyNode& k, int depth) {
  out += "key " + std::to_string(k.id) + ' ' + std::to_string(depth) + ' ' + std::to_string(k.lastWrite) + ' ';
  AppendQuoted(out, k.name);
  out += '\n';
  for (const auto& v : k.values) AppendValue(out, v);
  for (const auto& s : k.subkeys) AppendKey(out, *s, depth + 1);
}

// A cursor over one line.
struct LineReader {
  // What is still unread. It views the caller's text, which must outlive the reader; the methods
  // consume from its front.
  std::string_view rest;

  void SkipSpace() {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  // Different text is left unread, so the caller can try another word. A match must end at a space
  // or the end of the line, except that a word ending in a colon may be followed directly by its
  // data, as in dword:0000012a.
  bool Word(std::string_view w) {
    SkipSpace();
    if (rest.substr(0, w.size()) != w) return false;
    rest.remove_prefix(w.size());
    return rest.empty() || rest.front() == ' ' || w.back() == ':';
  }
  // Reads up to the first character that is not a digit of the base; hex digits count only in
  // lower case. No digits at all, or a number too large, gives false and leaves *v alone.
  bool Unsigned(uint64_t* v, int base = 10) {
    SkipSpace();
    if (rest.empty()) return false;
    uint64_t x = 0;
    size_t i = 0;
    for (; i < rest.size(); ++i) {
      char c = rest[i];
      int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) break;
      // Checked before multiplying, as unsigned overflow would wrap silently: with x at
      // 1844674407370955161 in base 10, a next digit of 5 still fits and a 6 does not.
      if (x > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
      x = x * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (i == 0) return false;
    rest.remove_prefix(i);
    *v = x;
    return true;
  }
  bool Signed(int64_t* v) {
    SkipSpace();
    bool neg = !rest.empty() && rest.front() == '-';
    if (neg) rest.remove_prefix(1);
    uint64_t x;
    if (!Unsigned(&x) || x > static_cast<uint64_t>(INT64_MAX)) return false;
    *v = neg ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
    return true;
  }
  // Undoes AppendQuoted. Fails on an unknown escape, a cut-off escape or a missing closing quote,
  // and *s may then hold part of the text.
  bool Quoted(std::u16string* s) {
    SkipSpace();
    if (rest.empty() || rest.front() != '"') return false;
    rest.remove_prefix(1);
    s->clear();
    // The bytes of one UTF-8 character must be converted together, so they gather here until an
    // escape or the closing quote.
    std::string plain;
    auto flush = [&] {
      *s += Plat_FromUtf8(plain);
      plain.clear();
    };
    while (!rest.empty()) {
      char c = rest.front();
      rest.remove_prefix(1);
      if (c == '"') {
        flush();
        return true;
      }
      if (c != '\\') {
        plain += c;
        continue;
      }
      if (rest.empty()) return false;
      char e = rest.front();
      rest.remove_prefix(1);
      flush();
      if (e == '"' || e == '\\') {
        *s += static_cast<char16_t>(e);
      } else if (e == '0') {
        *s += u'\0';
      } else if (e == 'u' && rest.size() >= 4) {
        unsigned x = 0;
        for (int i = 0; i < 4; ++i) {
          char h = rest[static_cast<size_t>(i)];
          int d = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
          if (d < 0) return false;
          x = x * 16 + static_cast<unsigned>(d);
        }
        rest.remove_prefix(4);
        *s += static_cast<char16_t>(x);
      } else {
        return false;
      }
    }
    return false;
  }
  bool End() {
    SkipSpace();
    return rest.empty();
  }
};

bool ParseValueData(LineReader& r, DWORD type, std::vector<BYTE>* data) {
  data->clear();
  uint64_t x;
  if (r.Word("dword:") || r.Word("qword:")) {
    // The prefix told the width; the type must agree with it.
    size_t width = type == REG_DWORD ? 4 : type == REG_QWORD ? 8 : 0;
    if (width == 0 || !r.Unsigned(&x, 16)) return false;
    if (width == 4 && x > 0xFFFFFFFFu) return false;
    for (size_t i = 0; i < width; ++i) data->push_back(static_cast<BYTE>(x >> (8 * i)));
    return true;
  }
  if (r.Word("str:")) {
    std::u16string text;
    if (!r.Quoted(&text)) return false;
    for (char16_t c : text) {
      data->push_back(static_cast<BYTE>(c & 0xFF));
      data->push_back(static_cast<BYTE>(c >> 8));
    }
    return true;
  }
  if (r.Word("hex:")) {
    std::string_view h = r.rest;
    size_t n = 0;
    while (n < h.size() && h[n] != ' ') ++n;
    if (n % 2) return false;
    for (size_t i = 0; i < n; i += 2) {
      auto nib = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
      int hi = nib(h[i]), lo = nib(h[i + 1]);
      if (hi < 0 || lo < 0) return false;
      data->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    r.rest.remove_prefix(n);
    return true;
  }
  return false;
}

// Gives the keys new ids from 1 in file order, without recursion. Only a
// damaged or hostile file comes near the end of the id range; a handle opened
// on an old id then reports its key deleted, as after another program's change.
void RenumberKeys(RegTree* tree) {
  // Depth first, with the root's id left as it is. If the root holds A and C, and A holds B, then
  // A, B and C get 1, 2 and 3 and nextId becomes 4.
  uint64_t next = 1;
  std::vector<RegKeyNode*> pending{&tree->root};
  while (!pending.empty()) {
    RegKeyNode* k = pending.back();
    pending.pop_back();
    if (k != &tree->root) k->id = next++;
    for (auto it = k->subkeys.rbegin(); it != k->subkeys.rend(); ++it) pending.push_back(it->get());
  }
  tree->nextId = next;
}

bool Fail(std::string* reason, const std::string& why, size_t line) {
  *reason = why + (line ? " at line " + std::to_string(line) : std::string());
  return false;
}

}  // namespace

RegKeyNode* RegKeyNode::FindSubKey(const std::u16string& n) const {
  for (const auto& s : subkeys)
    if (Plat_CompareNoCase(s->name.c_str(), n.c_str()) == 0) return s.get();
  return nullptr;
}

int RegKeyNode::FindValue(const std::u16string& n) const {
  for (size_t i = 0; i < values.size(); ++i)
    if (Plat_CompareNoCase(values[i].name.c_str(), n.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

std::string Reg_FormatTree(const RegTree& tree) {
  std::string out = std::string(kMagic) + ' ' + std::to_string(kVersion) + '\n';
  out += "generation " + std::to_string(tree.generation) + '\n';
  out += "next-id " + std::to_string(tree.nextId) + '\n';
  AppendKey(out, tree.root, 0);
  char buf[24];
  // The sum covers everything up to and including the newline before this line, the same range
  // Reg_ParseTree checks.
  std::snprintf(buf, sizeof buf, "end %08x\n", Crc32(out.data(), out.size()));
  return out + buf;
}

// Looks only at the second line and checks neither the magic nor the checksum, so the first 128
// bytes that Stale reads are enough.
bool Reg_ParseGeneration(const std::string& head, uint64_t* generation) {
  size_t nl = head.find('\n');
  if (nl == std::string::npos) return false;
  LineReader r{std::string_view(head).substr(nl + 1)};
  return r.Word("generation") && r.Unsigned(generation);
}

// Checks the closing line and the checksum first, then reads the records line by line. *tree is
// reset only after the checksum passes, and a later failure leaves it partly filled, so Load
// parses into a scratch tree.
bool Reg_ParseTree(const std::string& text, RegTree* tree, std::string* reason) {
  // The checksum line closes the file; anything cut short loses it.
  if (text.size() < 14 || text.back() != '\n') return Fail(reason, "the file is cut short", 0);
  size_t endLine = text.rfind('\n', text.size() - 2);
  if (endLine == std::string::npos) return Fail(reason, "the file is cut short", 0);
  // Leaves out the final newline: with 114 bytes and endLine at 100, the view is the 12 characters
  // from 101 to 112.
  LineReader endReader{std::string_view(text).substr(endLine + 1, text.size() - endLine - 2)};
  uint64_t crc;
  if (!endReader.Word("end") || !endReader.Unsigned(&crc, 16) || !endReader.End())
    return Fail(reason, "the file is cut short", 0);
  if (crc != Crc32(text.data(), endLine + 1)) return Fail(reason, "the checksum does not match", 0);

  *tree = RegTree();
  std::vector<RegKeyNode*> stack;  // open keys by depth
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos <= endLine) {
    size_t nl = text.find('\n', pos);
    LineReader r{std::string_view(text).substr(pos, nl - pos)};
    pos = nl + 1;
    ++lineNo;
    uint64_t u;
    if (lineNo == 1) {
      if (!r.Word(kMagic) || !r.Unsigned(&u) || !r.End()) return Fail(reason, "not a registry store file", 0);
      if (u != kVersion) return Fail(reason, "unsupported format version " + std::to_string(u), 0);
    } else if (lineNo == 2) {
      if (!r.Word("generation") || !r.Unsigned(&tree->generation) || !r.End())
        return Fail(reason, "bad generation line", lineNo);
    } else if (lineNo == 3) {
      if (!r.Word("next-id") || !r.Unsigned(&tree->nextId) || !r.End()) return Fail(reason, "bad next-id line", lineNo);
    } else if (r.Word("key")) {
      uint64_t id, depth;
      int64_t lastWrite;
      std::u16string name;
      if (!r.Unsigned(&id) || !r.Unsigned(&depth) || !r.Signed(&lastWrite) || !r.Quoted(&name) || !r.End())
        return Fail(reason, "bad key line", lineNo);
      // The first key must be the root and no later one may be. With depths 0, 1 and 2 open, the
      // next key may be at 1 to 3; 4 would skip a parent.
      if (stack.empty() ? depth != 0 : depth < 1 || depth > stack.size())
        return Fail(reason, "key out of place", lineNo);
      if (depth > kRegMaxDepth) return Fail(reason, "keys nested too deep", lineNo);
      // An id at or above next-id would be handed out again to a new key, and two keys would then
      // share it.
      if (id >= tree->nextId && depth != 0) return Fail(reason, "key id out of range", lineNo);
      RegKeyNode* node;
      if (depth == 0) {
        node = &tree->root;
      } else {
        // Closes the deeper keys and leaves the parent last: depth 1 keeps just the root. Nodes
        // are held by unique_ptr, so the pointers in stack stay valid as subkeys grows.
        stack.resize(depth);
        stack.back()->subkeys.push_back(std::make_unique<RegKeyNode>());
        node = stack.back()->subkeys.back().get();
      }
      node->id = id;
      node->lastWrite = lastWrite;
      node->name = std::move(name);
      stack.push_back(node);
    } else if (r.Word("value")) {
      RegValueRec v;
      uint64_t type;
      if (stack.empty() || !r.Quoted(&v.name) || !r.Unsigned(&type) || type > 0xFFFFFFFFu ||
          !ParseValueData(r, static_cast<DWORD>(type), &v.data) || !r.End())
        return Fail(reason, "bad value line", lineNo);
      v.type = static_cast<DWORD>(type);
      stack.back()->values.push_back(std::move(v));
    } else {
      return Fail(reason, "unknown line", lineNo);
    }
  }
  if (stack.empty()) return Fail(reason, "no root key", 0);
  if (tree->nextId > kRegMaxKeyId) RenumberKeys(tree);
  return true;
}
