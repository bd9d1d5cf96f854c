/*
 * Turns the token list of a script into binary resources in a single pass, with i_ as the cursor
 * that the parsing steps share. Parse repeats Statement, which picks a handler by the type word;
 * the handler reads its tokens through the small access and value helpers and passes finished
 * bytes to Add. String tables are the exception: they collect in strings_ and become resources
 * only in Finish, which therefore has to run after Parse. The language set by a LANGUAGE statement
 * stays in lang_ for the statements that follow. A fault throws CompileError and ends the run.
 */
#include "tools/tarnrc/compiler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/tarnrc/expr.h"

namespace tarnrc {

namespace fs = std::filesystem;

namespace {

// Raises ASCII letters only and leaves other characters alone. Add compares names exactly, so this
// is what makes "main" and MAIN the same resource.
std::u16string Upper16(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII text only.
std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Words that may stand before a resource's data; they are accepted and have no effect on the
// output.
const char* const kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                      "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

}  // namespace

// Token access ---------------------------------------------------------------

const Token& Compiler::Peek(size_t ahead) const {
  // Looking past the end gives this empty token instead of an invalid index, so callers can test
  // kind or text without a bounds check. It is static because a reference to it is returned.
  static const Token kEnd;
  return i_ + ahead < t_.size() ? t_[i_ + ahead] : kEnd;
}

Token Compiler::Next() {
  if (AtEnd()) Fail("unexpected end of script");
  return t_[i_++];
}

// The token's text is raised before comparing, so word must be given in capitals. A quoted "BEGIN"
// is a string and does not match.
bool Compiler::PeekWord(const char* word, size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == Tok::Ident && Upper(t.text) == word;
}

bool Compiler::AcceptWord(const char* word) {
  if (!PeekWord(word)) return false;
  ++i_;
  return true;
}

bool Compiler::Accept(const char* punct) {
  if (Peek().kind != Tok::Punct || Peek().text != punct) return false;
  ++i_;
  return true;
}

void Compiler::Expect(const char* punct, const char* what) {
  if (!Accept(punct)) Fail(std::string("expected '") + punct + "' " + what);
}

// BEGIN and '{' are interchangeable, and AcceptEnd takes either closing form whichever one opened
// the block.
void Compiler::ExpectBegin(const char* what) {
  if (!Accept("{") && !AcceptWord("BEGIN")) Fail(std::string("expected BEGIN or '{' ") + what);
}

bool Compiler::AcceptEnd() {
  // Ends the loops that read until AcceptEnd succeeds; without it a script that stops inside a
  // block would get a less fitting message from the loop body.
  if (AtEnd()) Fail("missing END or '}'");
  return Accept("}") || AcceptWord("END");
}

void Compiler::Fail(const std::string& msg) const {
  // With no current token left, the last one gives the position. An empty script has none, so the
  // position is blank.
  if (AtEnd()) Fail(t_.empty() ? Pos{} : t_.back().pos, msg + " (at end of script)");
  const Token& t = Peek();
  std::string found = t.kind == Tok::String ? "a string" : "'" + t.text + "'";
  Fail(t.pos, msg + ", found " + found);
}

void Compiler::Fail(const Pos& pos, const std::string& msg) const { throw CompileError(pos, msg); }

// Values -----------------------------------------------------------------------

bool Compiler::AtNumber() const {
  // Decides without moving the cursor whether an expression can start here. An identifier counts
  // only if it is a built-in name, which is how NameOrId tells a number from a textual name.
  const Token& t = Peek();
  uint32_t v;
  if (t.kind == Tok::Number) return true;
  if (t.kind == Tok::Punct) return t.text == "-" || t.text == "~" || t.text == "(" || t.text == "+" || t.text == "!";
  return t.kind == Tok::Ident && LookupBuiltin(t.text, &v);
}

namespace {
// Adapts the 32-bit lookup to the callback EvalExpr takes. The value widens without a sign, so
// 0x80000000 stays positive, and v is left alone when the name is unknown.
bool Builtin(const Token& n, int64_t* v) {
  uint32_t b;
  if (!LookupBuiltin(n.text, &b)) return false;
  *v = b;
  return true;
}
}  // namespace

void Compiler::ExpectNumber(const char* what) const {
  if (AtNumber()) return;
  // An identifier here is most often a misspelt or undefined constant, so the message names it.
  if (Peek().kind == Tok::Ident)
    Fail(Peek().pos, "unknown name '" + Peek().text + "' where " + what + " was expected");
  Fail(std::string("expected ") + what);
}

uint32_t Compiler::Number(const char* what) {
  ExpectNumber(what);
  // EvalExpr moves i_ past the expression. The result is cut to 32 bits, so -1 becomes 0xFFFFFFFF.
  return static_cast<uint32_t>(EvalExpr(t_, &i_, false, Builtin));
}

int16_t Compiler::Coord(const char* what) {
  const Token& at = Peek();
  // Number returns an unsigned value; going through int32_t restores the sign. -5 arrives as
  // 0xFFFFFFFB and becomes -5 again, while 40000 stays as it is and fails the range check.
  int64_t v = static_cast<int32_t>(Number(what));
  if (v < -32768 || v > 32767) Fail(at.pos, std::string(what) + " out of range");
  return static_cast<int16_t>(v);
}

// A list of flags joined by '|', where "NOT x" clears x from what came before
// (starting from the statement's default style).
uint32_t Compiler::Style(uint32_t base) {
  // With a base of 0x50020000, "NOT 0x20000 | 1" first gives 0x50000000 and then 0x50000001. Order
  // matters: a later flag can set again what NOT cleared.
  uint32_t style = base;
  do {
    bool clear = AcceptWord("NOT");
    ExpectNumber("a style");
    // The loop, not the expression, has to take each '|', because a NOT may follow it.
    uint32_t v = static_cast<uint32_t>(EvalExpr(t_, &i_, false, Builtin, 4));
    style = clear ? style & ~v : style | v;
  } while (Accept("|"));
  return style;
}

std::u16string Compiler::String(const char* what) {
  if (Peek().kind != Tok::String) Fail(std::string("expected ") + what + " in quotes");
  std::u16string s = Next().text16;
  while (Peek().kind == Tok::String) s += Next().text16;  // adjacent strings join
  return s;
}

ResId Compiler::NameOrId(const char* what) {
  // Numbers are tried first, so a built-in constant used as a name becomes its value and not a
  // string.
  if (AtNumber()) {
    const Token& at = Peek();
    uint32_t v = Number(what);
    if (v > 0xFFFF) Fail(at.pos, std::string(what) + " above 65535");
    return ResId::Num(v);
  }
  const Token& t = Peek();
  if (t.kind != Tok::Ident && t.kind != Tok::String) Fail(std::string("expected ") + what);
  ResId r;
  r.isString = true;
  // Quoted and bare names end up in the same form, so both refer to one resource.
  r.str = Upper16(t.kind == Tok::String ? t.text16 : Ascii16(t.text));
  if (r.str.empty()) Fail(t.pos, std::string("empty ") + what);
  ++i_;
  return r;
}

std::string Compiler::FilePath(const char* what) {
  if (Peek().kind != Tok::String && Peek().kind != Tok::Ident) Fail(std::string("expected ") + what);
  const Token& t = Next();
  std::string name = t.kind == Tok::String ? t.bytes : t.text;
  // Scripts written for Windows may use backslashes.
  std::replace(name.begin(), name.end(), '\\', '/');
  std::vector<std::string> tries;
  if (fs::path(name).is_absolute()) tries.push_back(name);
  else {
    // A relative name is looked up first beside the file that mentions it, which may be an
    // included one, and then in the include directories in their given order. The first regular
    // file wins.
    tries.push_back((fs::path(*t.pos.file).parent_path() / name).string());
    for (const std::string& d : includeDirs_) tries.push_back((fs::path(d) / name).string());
  }
  for (const std::string& p : tries)
    if (fs::is_regular_file(p)) return fs::path(p).lexically_normal().string();
  Fail(t.pos, "cannot find file \"" + name + "\"");
}

std::vector<uint8_t> Compiler::ReadDataFile(const Token& at, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) Fail(at.pos, "cannot read " + path);
  // Recorded once the file has opened, so DataFiles lists no path that could not be read.
  dataFiles_.insert(path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Compiler::SkipMemoryOptions() {
  // Passes repeat until one finds nothing, since the words may come in any order. For "DISCARDABLE
  // PRELOAD" the first pass takes DISCARDABLE, the second PRELOAD, and the third ends the loop.
  for (bool again = true; again;) {
    again = false;
    for (const char* o : kMemoryOptions)
      if (AcceptWord(o)) again = true;
  }
}

uint16_t Compiler::Language() {
  uint32_t primary = Number("a primary language");
  Expect(",", "between language and sublanguage");
  uint32_t sub = Number("a sublanguage");
  // The limits are the field widths: 10 bits for the primary language and 6 for the sublanguage.
  // Language 9 with sublanguage 1 gives 0x409, the value lang_ starts with.
  if (primary > 0x3FF || sub > 0x3F) Fail(t_[i_ - 1].pos, "language out of range");
  return static_cast<uint16_t>((sub << 10) | primary);
}

// Reads one option and returns false without moving when there is none, so callers loop on it. The
// numbers after CHARACTERISTICS and VERSION are parsed and dropped.
bool Compiler::CommonOption(uint16_t* lang) {
  if (AcceptWord("LANGUAGE")) {
    *lang = Language();
    return true;
  }
  if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) {
    Number("a number");
    return true;
  }
  return false;
}

void Compiler::DataNumber(Bytes* b) {
  size_t start = i_;
  uint32_t v = Number("a number or string");
  bool isLong = false;
  // One L suffix anywhere in the expression makes the whole value a DWORD: 1 + 2L writes 03 00 00
  // 00. Without a suffix only the low 16 bits are kept, so 70000 writes 70 11.
  for (size_t k = start; k < i_; ++k) isLong = isLong || t_[k].isLong;
  if (isLong) b->U32(v);
  else b->U16(v);
}

// Raw data: numbers are WORDs (DWORDs with an L suffix), "strings" their
// bytes and L"strings" their UTF-16 units, neither terminated.
std::vector<uint8_t> Compiler::DataBlock() {
  ExpectBegin("to open the data");
  Bytes b;
  while (!AcceptEnd()) {
    if (Peek().kind == Tok::String) {
      Token s = Next();
      if (s.wide)
        for (char16_t c : s.text16) b.U16(c);
      else
        b.Raw(s.bytes.data(), s.bytes.size());
    } else {
      DataNumber(&b);
    }
    // Commas between items are optional. Nothing is padded, so "abc", 1 gives 61 62 63 01 00 with
    // the number at an odd offset.
    Accept(",");
  }
  return std::move(b.data());
}

// Statements -----------------------------------------------------------------

void Compiler::Parse() {
  while (!AtEnd()) Statement();
}

// Takes ownership of the finished bytes. Type, name and language together form the key, so one
// name may exist in several languages. pos is the place where the statement began and is what a
// later duplicate's message points to.
void Compiler::Add(const ResId& type, const ResId& name, uint16_t lang, std::vector<uint8_t> data, const Pos& pos) {
  for (const Resource& r : res_)
    if (r.type == type && r.name == name && r.lang == lang)
      Fail(pos, "duplicate resource (first defined at " + r.pos.Where() + ")");
  if (data.size() > 0x7FFFFFF0u) Fail(pos, "resource too large");
  res_.push_back(Resource{type, name, lang, std::move(data), pos});
}

void Compiler::Statement() {
  if (AcceptWord("LANGUAGE")) {
    // Changes the default for later statements; resources already added keep theirs.
    lang_ = Language();
    return;
  }
  if (AcceptWord("STRINGTABLE")) return StringTable();
  // Looks one token ahead, where the type word stands, before the name is read. Otherwise these
  // words would pass as custom types further down and be written as raw data.
  for (const char* unsupported : {"TEXTINCLUDE", "DLGINIT", "TOOLBAR", "FONT", "FONTDIR"})
    if (PeekWord(unsupported, 1)) Fail(Peek(1).pos, std::string("resource type ") + unsupported + " is not supported");
  Pos pos = Peek().pos;
  ResId name = NameOrId("a resource name or id");
  if (AtEnd()) Fail("expected a resource type");
  if (AcceptWord("DIALOG")) return Dialog(name, false, pos);
  if (AcceptWord("DIALOGEX")) return Dialog(name, true, pos);
  if (AcceptWord("MENU")) return Menu(name, false, pos);
  if (AcceptWord("MENUEX")) return Menu(name, true, pos);
  if (AcceptWord("ACCELERATORS")) return Accelerators(name, pos);
  if (AcceptWord("VERSIONINFO")) return VersionInfo(name, pos);
  if (AcceptWord("BITMAP")) return Bitmap(name, pos);
  if (AcceptWord("ICON")) return IconOrCursor(name, false, pos);
  if (AcceptWord("CURSOR")) return IconOrCursor(name, true, pos);
  static const std::pair<const char*, uint16_t> kNumbered[] = {
      {"RCDATA", kRtRcData}, {"HTML", kRtHtml}, {"MANIFEST", kRtManifest}, {"MESSAGETABLE", kRtMessageTable},
      {"ANICURSOR", kRtAniCursor}, {"ANIICON", kRtAniIcon}};
  // Words not matched here fall through to NameOrId, so a built-in constant such as RT_HTML
  // arrives there as a number.
  for (const auto& [word, rt] : kNumbered)
    if (AcceptWord(word)) return RawData(ResId::Num(rt), name, pos);
  // Any other type: a number, or a name such as WAVE.
  ResId type = NameOrId("a resource type");
  if (!type.isString && type.num == 0) Fail(pos, "resource type 0 is not allowed");
  RawData(type, name, pos);
}

void Compiler::StringTable() {
  SkipMemoryOptions();
  uint16_t lang = lang_;
  while (CommonOption(&lang)) {
  }
  ExpectBegin("after STRINGTABLE");
  while (!AcceptEnd()) {
    Pos pos = Peek().pos;
    uint32_t id = Number("a string id");
    if (id > 0xFFFF) Fail(pos, "string id above 65535");
    Accept(",");
    std::u16string text = String("the string's text");
    // The length has to fit the 16-bit prefix that Finish writes.
    if (text.size() > 0xFFFF) Fail(pos, "string longer than 65535 characters");
    // Strings are stored in blocks of 16, numbered from 1: id 100 goes to block 100 / 16 + 1 = 7,
    // slot 4. Several tables of one language may fill the same block; only a slot used twice is an
    // error.
    auto& block = strings_[{lang, static_cast<uint16_t>(id / 16 + 1)}];
    auto& slot = block[id % 16];
    if (slot) Fail(pos, "string id " + std::to_string(id) + " defined twice (first at " + slot->pos.Where() + ")");
    slot = StringEntry{std::move(text), pos};
  }
}

void Compiler::RawData(const ResId& type, const ResId& name, const Pos& pos) {
  SkipMemoryOptions();
  uint16_t lang = lang_;
  while (CommonOption(&lang)) {
  }
  // A string or a bare word is a file name; BEGIN or '{' opens inline data instead.
  if (Peek().kind == Tok::String || (Peek().kind == Tok::Ident && !PeekWord("BEGIN"))) {
    // Copied before FilePath moves on, so that a read error still points at the file name.
    Token at = Peek();
    return Add(type, name, lang, ReadDataFile(at, FilePath("a file name")), pos);
  }
  Add(type, name, lang, DataBlock(), pos);
}

// A BITMAP resource is the .bmp file without its 14-byte file header.
void Compiler::Bitmap(const ResId& name, const Pos& pos) {
  SkipMemoryOptions();
  Token at = Peek();
  std::vector<uint8_t> file = ReadDataFile(at, FilePath("a bitmap file name"));
  // The smallest bitmap accepted is the 14-byte file header plus a 12-byte core header, 26 bytes.
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') Fail(at.pos, "not a .bmp file");
  Add(ResId::Num(kRtBitmap), name, lang_, std::vector<uint8_t>(file.begin() + 14, file.end()), pos);
}

// Icon and cursor files hold several images; Windows keeps each image as its
// own RT_ICON / RT_CURSOR resource and a group resource that lists them.
void Compiler::IconOrCursor(const ResId& name, bool cursor, const Pos& pos) {
  SkipMemoryOptions();
  Token at = Peek();
  std::vector<uint8_t> f = ReadDataFile(at, FilePath(cursor ? "a cursor file name" : "an icon file name"));
  // Neither reader checks bounds, so the size tests below must come before the reads they cover.
  auto u16 = [&](size_t o) { return static_cast<uint32_t>(f[o] | (f[o + 1] << 8)); };
  auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
  const char* bad = cursor ? "not a .cur file" : "not an .ico file";
  if (f.size() < 6 || u16(0) != 0 || u16(2) != (cursor ? 2u : 1u) || u16(4) == 0) Fail(at.pos, bad);
  uint32_t count = u16(4);
  // The directory has 16 bytes per image after a 6-byte header: three images need at least 54
  // bytes.
  if (f.size() < 6 + 16 * size_t{count}) Fail(at.pos, bad);
  Bytes group;
  group.U16(0);
  group.U16(cursor ? 2 : 1);
  group.U16(count);
  for (uint32_t k = 0; k < count; ++k) {
    size_t e = 6 + 16 * size_t{k};
    uint32_t size = u32(e + 8), offset = u32(e + 12);
    // The offset is tested first so that the subtraction cannot wrap; adding two 32-bit values
    // from the file could.
    if (offset > f.size() || size > f.size() - offset || size < 16) Fail(at.pos, std::string(bad) + " (image out of file)");
    std::vector<uint8_t> image(f.begin() + offset, f.begin() + offset + size);
    // Planes and bit count from the image's BITMAPINFOHEADER where it has one.
    bool dib = size >= 40 && u32(offset) == 40;
    // An image without that header, such as a PNG, is listed with 1 plane and 32 bits.
    uint32_t planes = dib ? u16(offset + 12) : 1;
    uint32_t bits = dib ? u16(offset + 14) : 32;
    // One counter serves icons and cursors across the whole script, so groups do not reuse each
    // other's image ids.
    uint16_t id = nextImageId_++;
    if (cursor) {
      Bytes img;
      // A cursor file keeps the hot spot where an icon file has planes and bit count. It moves in
      // front of the image data, which is why the group lists size + 4.
      img.U16(u16(e + 4));  // hot spot
      img.U16(u16(e + 6));
      img.Append(image);
      // A size byte of 0 stands for 256. A 32 by 32 cursor is listed as 32 by 64.
      uint32_t w = f[e] ? f[e] : 256, h = f[e + 1] ? f[e + 1] : 256;
      group.U16(w);
      group.U16(h * 2);  // cursor groups give the height of image and mask together
      group.U16(planes);
      group.U16(bits);
      group.U32(size + 4);
      group.U16(id);
      Add(ResId::Num(kRtCursor), ResId::Num(id), lang_, std::move(img.data()), pos);
    } else {
      // Icon groups keep one-byte sizes, so a 0 for 256 is copied unchanged.
      group.U8(f[e]);
      group.U8(f[e + 1]);
      group.U8(f[e + 2]);
      group.U8(f[e + 3]);
      group.U16(u16(e + 4) ? u16(e + 4) : planes);
      group.U16(u16(e + 6) ? u16(e + 6) : bits);
      group.U32(size);
      group.U16(id);
      Add(ResId::Num(kRtIcon), ResId::Num(id), lang_, std::move(image), pos);
    }
  }
  Add(ResId::Num(cursor ? kRtGroupCursor : kRtGroupIcon), name, lang_, std::move(group.data()), pos);
}

std::vector<Resource> Compiler::Finish() {
  // String tables: blocks of 16 length-prefixed UTF-16 strings.
  for (auto& [key, block] : strings_) {
    Bytes b;
    Pos pos;
    for (const auto& s : block) {
      // All 16 slots are written, an empty one as a zero length, because a string is found by
      // counting from the start of its block.
      b.U16(s ? s->text.size() : 0);
      if (s) {
        for (char16_t c : s->text) b.U16(c);
        // The block takes the position of its first string, for the message if a raw resource
        // already has the same type, block number and language.
        if (!pos.file) pos = s->pos;
      }
    }
    Add(ResId::Num(kRtString), ResId::Num(key.second), key.first, std::move(b.data()), pos);
  }
  strings_.clear();
  // Moves the resources out, so the result is meant to be taken once.
  std::vector<Resource> out = std::move(res_);
  // The order does not depend on the script's: numbers come before names, and since Add refuses
  // duplicates no two entries compare equal.
  std::sort(out.begin(), out.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.lang < b.lang;
  });
  return out;
}

}  // namespace tarnrc
