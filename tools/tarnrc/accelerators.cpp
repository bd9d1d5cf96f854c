// ACCELERATORS: accelerator tables in the resource form LoadAccelerators
// reads, one 8-byte entry per key (flags, key, command id, padding), the
// last entry flagged.
#include "tools/tarnrc/compiler.h"

namespace tarnrc {

namespace {

// These bits go into the resource as they are, so their values are fixed by the Win32 format. The
// table stores no entry count; kLast is what marks its end.
constexpr uint16_t kVirtKey = 0x01;
constexpr uint16_t kNoInvert = 0x02;
constexpr uint16_t kShift = 0x04;
constexpr uint16_t kControl = 0x08;
constexpr uint16_t kAlt = 0x10;
constexpr uint16_t kLast = 0x80;

struct Entry {
  uint16_t flags = 0;
  uint16_t key = 0;
  uint16_t id = 0;
};

}  // namespace

void Compiler::Accelerators(const ResId& name, const Pos& pos) {
  SkipMemoryOptions();
  // A LANGUAGE option changes this copy only, so the script's current language still holds for the
  // next statement.
  uint16_t lang = lang_;
  while (CommonOption(&lang)) {
  }
  ExpectBegin("to open the accelerator table");
  std::vector<Entry> entries;
  while (!AcceptEnd()) {
    // Kept because some faults show only after the options are read, when the next token may be on
    // a later line.
    Pos at = Peek().pos;
    Entry e;
    // The key: "c" (a character), "^c" (Ctrl with a letter) or a number.
    bool text = Peek().kind == Tok::String;
    std::u16string chars;
    uint32_t key = 0;
    if (text) {
      chars = String("the key");
      if (chars.size() == 2 && chars[0] == u'^') {
        char16_t c = chars[1];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c < u'@' || c > u'_') Fail(at, "'^' takes a letter");
        // "^c" is raised to 'C' (0x43) and gives 3. The accepted range '@' to '_' gives 0 to 31.
        key = c - u'@';
      } else if (chars.size() == 1) {
        key = chars[0];
      } else {
        Fail(at, "an accelerator key is one character (or '^' and a letter)");
      }
    } else {
      key = Number("a key (a character in quotes, or a key code)");
    }
    Expect(",", "after the key");
    uint32_t id = Number("a command id");
    if (id > 0xFFFF) Fail(at, "command id above 65535");
    // Options, separated by commas or spaces.
    bool ascii = false;
    // Options may come in any order and repeat. A comma must be followed by an option, so a
    // trailing comma is an error.
    for (;;) {
      bool comma = Accept(",");
      if (AcceptWord("VIRTKEY")) e.flags |= kVirtKey;
      else if (AcceptWord("ASCII")) ascii = true;
      else if (AcceptWord("NOINVERT")) e.flags |= kNoInvert;
      else if (AcceptWord("SHIFT")) e.flags |= kShift;
      else if (AcceptWord("CONTROL")) e.flags |= kControl;
      else if (AcceptWord("ALT")) e.flags |= kAlt;
      else if (comma) Fail("expected ASCII, VIRTKEY, NOINVERT, SHIFT, CONTROL or ALT");
      else break;
    }
    if (ascii && (e.flags & kVirtKey)) Fail(at, "an accelerator is either ASCII or VIRTKEY");
    // Checked after the loop, since VIRTKEY may follow SHIFT. ALT is allowed without it.
    if (!(e.flags & kVirtKey) && (e.flags & (kShift | kControl)))
      Fail(at, "SHIFT and CONTROL need VIRTKEY");
    // Virtual keys of letters are their capitals.
    if ((e.flags & kVirtKey) && text && key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    // A numeric key can have 32 bits, so it is tested before the cast cuts it.
    if (key > 0xFFFF) Fail(at, "key code above 65535");
    e.key = static_cast<uint16_t>(key);
    e.id = static_cast<uint16_t>(id);
    entries.push_back(e);
  }
  if (entries.empty()) Fail(pos, "an accelerator table needs at least one entry");
  Bytes b;
  for (size_t k = 0; k < entries.size(); ++k) {
    // A table with only "a", 5, VIRTKEY becomes the words 0x81, 0x41, 5, 0.
    b.U16(entries[k].flags | (k + 1 == entries.size() ? kLast : 0));
    b.U16(entries[k].key);
    b.U16(entries[k].id);
    b.U16(0);
  }
  Add(ResId::Num(kRtAccelerator), name, lang, std::move(b.data()), pos);
}

}  // namespace tarnrc
