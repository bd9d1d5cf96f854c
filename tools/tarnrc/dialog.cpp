// DIALOG and DIALOGEX: DLGTEMPLATE / DLGTEMPLATEEX with their items.
#include <cstring>

#include "tools/tarnrc/compiler.h"
#include "tools/tarnrc/expr.h"

namespace tarnrc {

namespace {

constexpr uint32_t kWsChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE
// Dialog ORs the style constants into the styles it builds, so each must keep its Win32 bit value.
constexpr uint32_t kWsTabStop = 0x00010000;
constexpr uint32_t kWsGroup = 0x00020000;
constexpr uint32_t kWsBorder = 0x00800000;
// This bit decides whether the template has font fields. Dialog sets it for a FONT statement and
// tests it again when writing.
constexpr uint32_t kDsSetFont = 0x40;
// A dialog without STYLE: WS_POPUP | WS_BORDER | WS_SYSMENU.
constexpr uint32_t kDefaultDialogStyle = 0x80880000;
constexpr uint32_t kWsCaption = 0x00C00000;

// The predefined window classes and their atoms.
const std::pair<const char*, uint16_t> kClassAtoms[] = {{"BUTTON", 0x80},    {"EDIT", 0x81},     {"STATIC", 0x82},
                                                        {"LISTBOX", 0x83},   {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};

// A sz_Or_Ord field: nothing, an ordinal, or a string.
struct SzOrOrd {
  // kind selects which of the two values below counts. The other may hold leftovers, since Write
  // never looks at it.
  enum { kNone, kOrd, kStr } kind = kNone;
  uint16_t ord = 0;
  std::u16string str;

  // An ordinal is marked by a leading 0xFFFF word, so class atom 0x80 is written as FFFF 0080. An
  // absent field still takes one zero word, because the fields after it are found by position.
  void Write(Bytes* b) const {
    if (kind == kOrd) {
      b->U16(0xFFFF);
      b->U16(ord);
    } else if (kind == kStr) {
      b->Str(str);
    } else {
      b->U16(0);
    }
  }
};

// Matches the predefined classes without regard to ASCII case: "Button" becomes BUTTON and yields
// ordinal 0x80. A non-ASCII character turns into '?', which no table name contains, so such a name
// cannot match by accident. Any other name is kept as a string in its original spelling.
SzOrOrd ClassFromName(const std::u16string& name) {
  SzOrOrd c;
  std::string upper;
  for (char16_t ch : name) upper.push_back(ch < 0x80 ? static_cast<char>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch) : '?');
  for (const auto& [n, atom] : kClassAtoms)
    if (upper == n) {
      c.kind = SzOrOrd::kOrd;
      c.ord = atom;
      return c;
    }
  c.kind = SzOrOrd::kStr;
  c.str = name;
  return c;
}

struct Control {
  uint32_t helpId = 0, exStyle = 0, style = 0, id = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  SzOrOrd cls, text;
  // Creation data from the block after a DIALOGEX control. It stays empty in a plain DIALOG, so
  // its length is then written as zero.
  std::vector<uint8_t> extra;
};

// Control statements with their class and documented default style.
struct ControlKind {
  const char* word;
  uint16_t atom;
  uint32_t style;
  // kNoText means the statement starts directly with its id. kIcon reads a text, but lets the
  // width and height be left out.
  enum { kText, kNoText, kIcon } form;
};
const ControlKind kControls[] = {
    {"LTEXT", 0x82, 0x0 | kWsGroup, ControlKind::kText},            // SS_LEFT
    {"RTEXT", 0x82, 0x2 | kWsGroup, ControlKind::kText},            // SS_RIGHT
    {"CTEXT", 0x82, 0x1 | kWsGroup, ControlKind::kText},            // SS_CENTER
    {"PUSHBUTTON", 0x80, 0x0 | kWsTabStop, ControlKind::kText},     // BS_PUSHBUTTON
    {"DEFPUSHBUTTON", 0x80, 0x1 | kWsTabStop, ControlKind::kText},  // BS_DEFPUSHBUTTON
    {"PUSHBOX", 0x80, 0xA | kWsTabStop, ControlKind::kText},        // BS_PUSHBOX
    {"CHECKBOX", 0x80, 0x2 | kWsTabStop, ControlKind::kText},       // BS_CHECKBOX
    {"AUTOCHECKBOX", 0x80, 0x3 | kWsTabStop, ControlKind::kText},   // BS_AUTOCHECKBOX
    {"STATE3", 0x80, 0x5 | kWsTabStop, ControlKind::kText},         // BS_3STATE
    {"AUTO3STATE", 0x80, 0x6 | kWsTabStop, ControlKind::kText},     // BS_AUTO3STATE
    {"RADIOBUTTON", 0x80, 0x4 | kWsTabStop, ControlKind::kText},    // BS_RADIOBUTTON
    {"AUTORADIOBUTTON", 0x80, 0x9 | kWsTabStop, ControlKind::kText},  // BS_AUTORADIOBUTTON
    {"GROUPBOX", 0x80, 0x7, ControlKind::kText},                    // BS_GROUPBOX
    {"EDITTEXT", 0x81, 0x0 | kWsBorder | kWsTabStop, ControlKind::kNoText},  // ES_LEFT
    {"COMBOBOX", 0x85, 0x1 | kWsTabStop, ControlKind::kNoText},              // CBS_SIMPLE
    {"LISTBOX", 0x83, 0x1 | kWsBorder, ControlKind::kNoText},                // LBS_NOTIFY
    {"SCROLLBAR", 0x84, 0x0, ControlKind::kNoText},                          // SBS_HORZ
    {"ICON", 0x82, 0x3, ControlKind::kIcon},                                 // SS_ICON
};

}  // namespace

// Parses the whole statement before writing anything, because the template's header needs the
// final style bits and the number of controls, which are known only at the end. The header's
// options come in any order, then the controls, then the bytes are built in one pass and handed to
// Add.
void Compiler::Dialog(const ResId& name, bool ex, const Pos& pos) {
  SkipMemoryOptions();
  int16_t x = Coord("x");
  Expect(",", "after x");
  int16_t y = Coord("y");
  Expect(",", "after y");
  int16_t cx = Coord("width");
  Expect(",", "after width");
  int16_t cy = Coord("height");
  uint32_t helpId = 0;
  if (ex && Accept(",")) helpId = Number("a help id");

  // The options below may change this local value through its address. Add receives whatever it
  // holds at the end.
  uint16_t lang = lang_;
  uint32_t style = kDefaultDialogStyle, exStyle = 0;
  bool hasCaption = false, hasFont = false;
  std::u16string caption, face;
  uint16_t points = 0, weight = 0;
  uint8_t italic = 0, charset = 1;  // DEFAULT_CHARSET
  SzOrOrd menu, cls;
  // Each pass takes one option, and the first token that starts none of them ends the loop. When
  // an option is repeated, the later value replaces the earlier one.
  for (;;) {
    if (CommonOption(&lang)) continue;
    if (AcceptWord("STYLE")) {
      style = Style(0);
    } else if (AcceptWord("EXSTYLE")) {
      exStyle = Style(0);
    } else if (AcceptWord("CAPTION")) {
      caption = String("the caption");
      hasCaption = true;
    } else if (AcceptWord("FONT")) {
      points = static_cast<uint16_t>(Number("a point size"));
      Expect(",", "after the point size");
      face = String("the font's typeface");
      hasFont = true;
      // Weight, italic flag and character set can only be left out from the right, as each is
      // looked for only after the one before it. Those left out keep the defaults set above.
      if (ex && Accept(",")) {
        weight = static_cast<uint16_t>(Number("a font weight"));
        if (Accept(",")) {
          italic = static_cast<uint8_t>(Number("the italic flag"));
          if (Accept(",")) charset = static_cast<uint8_t>(Number("a character set"));
        }
      }
    } else if (AcceptWord("MENU")) {
      ResId m = NameOrId("a menu name");
      menu.kind = m.isString ? SzOrOrd::kStr : SzOrOrd::kOrd;
      menu.ord = m.num;
      menu.str = m.str;
    } else if (AcceptWord("CLASS")) {
      if (Peek().kind == Tok::String) {
        cls.kind = SzOrOrd::kStr;
        cls.str = String("a class name");
      } else {
        cls.kind = SzOrOrd::kOrd;
        cls.ord = static_cast<uint16_t>(Number("a class name or atom"));
      }
    } else {
      break;
    }
  }
  // These bits are added after the loop because STYLE assigns the whole value and would wipe them
  // if it came after CAPTION or FONT. With CAPTION, FONT and STYLE WS_POPUP in any order the
  // result is 0x80C00040.
  if (hasCaption) style |= kWsCaption;
  if (hasFont) style |= kDsSetFont;

  ExpectBegin("to open the dialog's controls");
  std::vector<Control> controls;
  while (!AcceptEnd()) {
    Control c;
    // Kept for the checks at the end of the loop body, when the parser has already moved past this
    // control.
    Pos at = Peek().pos;
    // Stays null for the generic CONTROL form, so every later use of kind must first rule that
    // form out.
    const ControlKind* kind = nullptr;
    bool generic = AcceptWord("CONTROL");
    if (!generic) {
      for (const ControlKind& k : kControls)
        if (AcceptWord(k.word)) kind = &k;
      if (!kind) Fail("expected a control statement");
    }
    // Reads the text in one of three forms, chosen by the next token. A name counts as a string
    // only if it does not start a number, so a name with a numeric value ends up as an ordinal.
    auto text = [&] {
      SzOrOrd t;
      if (Peek().kind == Tok::String) {
        t.kind = SzOrOrd::kStr;
        t.str = String("the control's text");
      } else if (Peek().kind == Tok::Ident && !AtNumber()) {
        t.kind = SzOrOrd::kStr;  // a resource named by an undefined name, as a string
        const std::string& n = Next().text;
        // Raises ASCII letters only, so appicon is stored as APPICON.
        for (char ch : n) t.str.push_back(static_cast<char16_t>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch));
      } else {
        t.kind = SzOrOrd::kOrd;  // a resource id, as icons and bitmaps name theirs
        t.ord = static_cast<uint16_t>(Number("the control's text"));
      }
      return t;
    };
    if (generic || kind->form != ControlKind::kNoText) {
      c.text = text();
      Expect(",", "after the control's text");
    }
    c.id = Number("a control id");
    Expect(",", "after the control id");
    c.style = kWsChildVisible;
    if (generic) {
      if (Peek().kind == Tok::String) {
        c.cls = ClassFromName(String("a class name"));
      } else if (Peek().kind == Tok::Ident && !AtNumber()) {
        Token t = Next();
        c.cls = ClassFromName(std::u16string(t.text.begin(), t.text.end()));
      } else {
        c.cls.kind = SzOrOrd::kOrd;
        c.cls.ord = static_cast<uint16_t>(Number("a class"));
      }
      Expect(",", "after the class");
      // The visible-child bits go in as the argument and the result is taken as it is, with
      // nothing ORed in afterwards.
      c.style = Style(kWsChildVisible);
      Expect(",", "after the style");
    } else {
      c.cls.kind = SzOrOrd::kOrd;
      c.cls.ord = kind->atom;
      // For EDITTEXT this gives 0x50000000 | 0x00800000 | 0x00010000 = 0x50810000.
      c.style |= kind->style;
    }
    c.x = Coord("x");
    Expect(",", "after x");
    c.y = Coord("y");
    bool icon = kind && kind->form == ControlKind::kIcon;
    // For an icon, Accept itself consumes the comma before the width. For other controls the test
    // stops at !icon, so the comma is still there for Expect. An icon without a size keeps 0 by 0.
    if (!icon || Accept(",")) {
      if (!icon) Expect(",", "after y");
      c.cx = Coord("width");
      Expect(",", "after width");
      c.cy = Coord("height");
    }
    // The optional fields differ by form. CONTROL has already read its style, so its extended
    // style comes first and then the help id. The keyword forms take style, extended style and
    // help id.
    if (Accept(",")) {
      if (generic) {
        c.exStyle = Style(0);
      } else if (kind->atom == 0x85) {
        // A combo box's kind (simple, drop-down, drop-down list) is chosen,
        // not added to: CBS_DROPDOWN over the default CBS_SIMPLE would read
        // as CBS_DROPDOWNLIST.
        c.style = Style(c.style & ~0x3u);
        // If the script chose no kind, the default comes back. WS_VSCROLL alone gives 0x50210000
        // and then 0x50210001, while CBS_DROPDOWN gives 0x50010002 and is left alone.
        if (!(c.style & 0x3u)) c.style |= kind->style & 0x3u;
      } else {
        c.style = Style(c.style);
      }
      if (Accept(",")) {
        if (generic) {
          if (!ex) Fail("a help id needs DIALOGEX");
          c.helpId = Number("a help id");
        } else {
          c.exStyle = Style(0);
          if (Accept(",")) {
            if (!ex) Fail("a help id needs DIALOGEX");
            c.helpId = Number("a help id");
          }
        }
      }
    }
    if (ex && (PeekWord("BEGIN") || Peek().Is("{"))) c.extra = DataBlock();
    // A plain DIALOG stores ids in 16 bits. 0xFFFFFFFF is let through because it is the value of
    // IDC_STATIC (-1), whose low half 0xFFFF is the usual static id.
    if (!ex && c.id > 0xFFFF && c.id != 0xFFFFFFFF) Fail(at, "control id above 65535 in a DIALOG");
    // The count field has 16 bits. The test runs before the push, so 65535 controls fit and one
    // more fails.
    if (controls.size() == 0xFFFF) Fail(at, "too many controls");
    controls.push_back(std::move(c));
  }

  Bytes b;
  // The two formats differ in order as well as in size: the extended one puts the extended style
  // before the style, the plain one after it. The items below follow the same rule.
  if (ex) {
    b.U16(1);  // dlgVer
    b.U16(0xFFFF);
    b.U32(helpId);
    b.U32(exStyle);
    b.U32(style);
  } else {
    b.U32(style);
    b.U32(exStyle);
  }
  b.U16(controls.size());
  // The cast keeps the bit pattern of a negative coordinate, so -1 is written as 0xFFFF.
  b.U16(static_cast<uint16_t>(x));
  b.U16(static_cast<uint16_t>(y));
  b.U16(static_cast<uint16_t>(cx));
  b.U16(static_cast<uint16_t>(cy));
  menu.Write(&b);
  cls.Write(&b);
  b.Str(caption);
  // Tests the bit and not hasFont, because whoever reads the template expects these fields
  // whenever the bit is set, even if it came from STYLE.
  if (style & kDsSetFont) {
    b.U16(points);
    if (ex) {
      b.U16(weight);
      b.U8(italic);
      b.U8(charset);
    }
    b.Str(face);
  }
  for (const Control& c : controls) {
    // Items must start on a 4-byte boundary, and the strings or data before them can end anywhere.
    // Padding in front of each item leaves none after the last.
    b.Align(4);
    if (ex) {
      b.U32(c.helpId);
      b.U32(c.exStyle);
      b.U32(c.style);
    } else {
      b.U32(c.style);
      b.U32(c.exStyle);
    }
    b.U16(static_cast<uint16_t>(c.x));
    b.U16(static_cast<uint16_t>(c.y));
    b.U16(static_cast<uint16_t>(c.cx));
    b.U16(static_cast<uint16_t>(c.cy));
    if (ex) b.U32(c.id);
    else b.U16(c.id);
    c.cls.Write(&b);
    if (c.text.kind == SzOrOrd::kNone) b.U16(0);
    else c.text.Write(&b);
    b.U16(c.extra.size());
    b.Append(c.extra);
  }
  Add(ResId::Num(kRtDialog), name, lang, std::move(b.data()), pos);
}

}  // namespace tarnrc
