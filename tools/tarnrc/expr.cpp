/*
 * Evaluates integer expressions from a token list by precedence climbing, in signed 64-bit
 * arithmetic. EvalExpr wraps the tokens, the caller's index and a name callback in an Eval, whose
 * Binary and Unary call each other and move that one index forward. An expression ends at the
 * first token that cannot continue it, and that token is left for the caller. Errors are thrown as
 * CompileError with a token's position. The table of Win32 names stands apart: Eval does not
 * consult it, so names get their values only through the callback.
 */
#include "tools/tarnrc/expr.h"

#include <cstring>

namespace tarnrc {

namespace {

// A higher prec binds tighter, and operators of equal prec group from the left.
struct BinOp {
  const char* op;
  int prec;
  bool full;  // only on #if lines
};
// The levels follow C, so 1|2&3 is 1|(2&3) = 3. EvalExpr's minPrec refers to these numbers, so
// renumbering a level also changes where callers that pass one will stop. The order of rows is
// free, since Peek compares the whole token text.
const BinOp kOps[] = {
    {"||", 1, true}, {"&&", 2, true}, {"|", 3, false},  {"^", 4, false},  {"&", 5, false},  {"==", 6, true},
    {"!=", 6, true}, {"<", 7, true},  {">", 7, true},   {"<=", 7, true},  {">=", 7, true},  {"<<", 8, false},
    {">>", 8, false}, {"+", 9, false}, {"-", 9, false}, {"*", 10, false}, {"/", 10, false}, {"%", 10, false},
};

// Borrows everything but the flag by reference, so the tokens, the index and the callback must
// outlive it. EvalExpr creates one for a single call.
class Eval {
 public:
  Eval(const std::vector<Token>& t, size_t* i, bool full, const NameLookup& names)
      : t_(t), i_(*i), full_(full), names_(names) {}

  // Parses one operand, then folds in operators as long as they bind at least as tightly as
  // minPrec. In 2+3*4 the right side of '+' is read with minPrec 10, takes 3*4 = 12, and the sum
  // is 14.
  int64_t Binary(int minPrec) {
    int64_t lhs = Unary();
    for (;;) {
      const BinOp* op = Peek();
      // Returns without moving the index, so a comma, a closing parenthesis or a looser operator
      // is still there for whoever called.
      if (!op || op->prec < minPrec) return lhs;
      // Saved before the index moves on, so that a division by zero is reported at the operator.
      Pos at = t_[i_].pos;
      ++i_;
      // The +1 makes equal operators group from the left. In 10-4-3 the right side stops at the
      // second '-', so the loop computes 6 and then 3; without it the result would be 10-(4-3) =
      // 9.
      int64_t rhs = Binary(op->prec + 1);
      lhs = Apply(op->op, lhs, rhs, at);
    }
  }

 private:
  // Looks at the current token without consuming it. Outside full mode an operator such as "==" is
  // treated like any foreign token and ends the expression instead of raising an error here.
  const BinOp* Peek() const {
    if (i_ >= t_.size() || t_[i_].kind != Tok::Punct) return nullptr;
    for (const BinOp& op : kOps)
      if (t_[i_].text == op.op && (full_ || !op.full)) return &op;
    return nullptr;
  }

  // Past the end it returns the last token, so that an error still has a position to name. An
  // empty list gives a default token. Callers must therefore check the index themselves to learn
  // whether the token is really current.
  const Token& Cur() {
    if (i_ >= t_.size()) {
      static const Token kEnd;
      return t_.empty() ? kEnd : t_.back();
    }
    return t_[i_];
  }

  // Reads one operand with its prefix operators. Each prefix applies to the next Unary and not to
  // a whole Binary, so -2+5 is 3 and not -7.
  int64_t Unary() {
    const Token& tok = Cur();
    // Without this test, Cur's fallback would let the last token be read a second time as an
    // operand.
    if (i_ >= t_.size()) throw CompileError(tok.pos, "expected a number at end of line");
    if (tok.kind == Tok::Punct) {
      ++i_;
      if (tok.text == "-") return -Unary();
      if (tok.text == "+") return Unary();
      // Works on all 64 bits: ~0 is -1, which becomes 0xFFFFFFFF when narrowed to 32 bits.
      if (tok.text == "~") return ~Unary();
      if (tok.text == "!") return !Unary();
      if (tok.text == "(") {
        // Parentheses start again at the lowest level, so a '|' inside them is evaluated even when
        // the outer call was told to stop at '|'.
        int64_t v = Binary(1);
        // Reports the opening parenthesis, since the closing one may be missing because the line
        // has ended.
        if (i_ >= t_.size() || !t_[i_].Is(")")) throw CompileError(tok.pos, "missing ')' in expression");
        ++i_;
        return v;
      }
      throw CompileError(tok.pos, "expected a number, found '" + tok.text + "'");
    }
    if (tok.kind == Tok::Number) {
      ++i_;
      return tok.value;
    }
    if (tok.kind == Tok::Ident) {
      int64_t v;
      // The callback alone decides what an unknown name means. If it returns false, evaluation
      // fails, so a caller that wants undefined names to count as 0 must supply that value itself.
      if (names_(tok, &v)) {
        ++i_;
        return v;
      }
      throw CompileError(tok.pos, "unknown name '" + tok.text + "'");
    }
    throw CompileError(tok.pos, "expected a number, found a string");
  }

  // Compares operators by text, so every row of kOps needs a case here. Comparisons and logical
  // operators yield 1 or 0. Whatever matches nothing is treated as '%' by the last line.
  static int64_t Apply(const char* op, int64_t a, int64_t b, const Pos& at) {
    std::string o(op);
    if (o == "||") return a || b;
    if (o == "&&") return a && b;
    if (o == "|") return a | b;
    if (o == "^") return a ^ b;
    if (o == "&") return a & b;
    if (o == "==") return a == b;
    if (o == "!=") return a != b;
    if (o == "<") return a < b;
    if (o == ">") return a > b;
    if (o == "<=") return a <= b;
    if (o == ">=") return a >= b;
    // Shift counts outside 0 to 32 give 0, which also avoids the undefined behaviour of a negative
    // or oversized count. The left shift goes through an unsigned type for the sake of negative
    // values. 1<<32 is 4294967296 here, and its low 32 bits are 0.
    if (o == "<<") return (b < 0 || b > 32) ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << b);
    if (o == ">>") return (b < 0 || b > 32) ? 0 : a >> b;
    if (o == "+") return a + b;
    if (o == "-") return a - b;
    if (o == "*") return a * b;
    // Only '/' and '%' get this far, so one test covers both.
    if (b == 0) throw CompileError(at, "division by zero");
    if (o == "/") return a / b;
    return a % b;
  }

  const std::vector<Token>& t_;
  // A reference to the caller's index. Nested calls share it, and the caller sees where the
  // expression ended.
  size_t& i_;
  bool full_;
  const NameLookup& names_;
};

struct Named {
  const char* name;
  // Unsigned 32 bits, so that values with the top bit set, such as WS_POPUP or IDC_STATIC, stay
  // positive when widened to 64 bits.
  uint32_t value;
};

// Values as Win32 defines them.
const Named kBuiltins[] = {
    // Window styles
    {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
    {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
    {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},
    {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000}, {"WS_SIZEBOX", 0x00040000},
    {"WS_OVERLAPPEDWINDOW", 0x00CF0000}, {"WS_POPUPWINDOW", 0x80880000}, {"WS_CHILDWINDOW", 0x40000000},
    {"WS_TILED", 0x00000000}, {"WS_ICONIC", 0x20000000}, {"WS_TILEDWINDOW", 0x00CF0000},
    // Extended window styles
    {"WS_EX_DLGMODALFRAME", 0x00000001}, {"WS_EX_NOPARENTNOTIFY", 0x00000004}, {"WS_EX_TOPMOST", 0x00000008},
    {"WS_EX_ACCEPTFILES", 0x00000010}, {"WS_EX_TRANSPARENT", 0x00000020}, {"WS_EX_MDICHILD", 0x00000040},
    {"WS_EX_TOOLWINDOW", 0x00000080}, {"WS_EX_WINDOWEDGE", 0x00000100}, {"WS_EX_CLIENTEDGE", 0x00000200},
    {"WS_EX_CONTEXTHELP", 0x00000400}, {"WS_EX_RIGHT", 0x00001000}, {"WS_EX_LEFT", 0x00000000},
    {"WS_EX_RTLREADING", 0x00002000}, {"WS_EX_LTRREADING", 0x00000000}, {"WS_EX_LEFTSCROLLBAR", 0x00004000},
    {"WS_EX_RIGHTSCROLLBAR", 0x00000000}, {"WS_EX_CONTROLPARENT", 0x00010000}, {"WS_EX_STATICEDGE", 0x00020000},
    {"WS_EX_APPWINDOW", 0x00040000}, {"WS_EX_OVERLAPPEDWINDOW", 0x00000300}, {"WS_EX_PALETTEWINDOW", 0x00000188},
    {"WS_EX_LAYERED", 0x00080000}, {"WS_EX_NOINHERITLAYOUT", 0x00100000}, {"WS_EX_LAYOUTRTL", 0x00400000},
    {"WS_EX_COMPOSITED", 0x02000000}, {"WS_EX_NOACTIVATE", 0x08000000},
    // Dialog styles
    {"DS_ABSALIGN", 0x01}, {"DS_SYSMODAL", 0x02}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40},
    {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_3DLOOK", 0x0004},
    {"DS_FIXEDSYS", 0x0008}, {"DS_NOFAILCREATE", 0x0010}, {"DS_CONTROL", 0x0400}, {"DS_CENTER", 0x0800},
    {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x0048},
    // Edit styles
    {"ES_LEFT", 0x0000}, {"ES_CENTER", 0x0001}, {"ES_RIGHT", 0x0002}, {"ES_MULTILINE", 0x0004},
    {"ES_UPPERCASE", 0x0008}, {"ES_LOWERCASE", 0x0010}, {"ES_PASSWORD", 0x0020}, {"ES_AUTOVSCROLL", 0x0040},
    {"ES_AUTOHSCROLL", 0x0080}, {"ES_NOHIDESEL", 0x0100}, {"ES_OEMCONVERT", 0x0400}, {"ES_READONLY", 0x0800},
    {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
    // Button styles
    {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
    {"BS_USERBUTTON", 0x8}, {"BS_AUTORADIOBUTTON", 0x9}, {"BS_PUSHBOX", 0xA}, {"BS_OWNERDRAW", 0xB},
    {"BS_TYPEMASK", 0xF}, {"BS_LEFTTEXT", 0x20}, {"BS_RIGHTBUTTON", 0x20}, {"BS_TEXT", 0x0}, {"BS_ICON", 0x40},
    {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400},
    {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000},
    {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
    // Static styles
    {"SS_LEFT", 0x00}, {"SS_CENTER", 0x01}, {"SS_RIGHT", 0x02}, {"SS_ICON", 0x03}, {"SS_BLACKRECT", 0x04},
    {"SS_GRAYRECT", 0x05}, {"SS_WHITERECT", 0x06}, {"SS_BLACKFRAME", 0x07}, {"SS_GRAYFRAME", 0x08},
    {"SS_WHITEFRAME", 0x09}, {"SS_USERITEM", 0x0A}, {"SS_SIMPLE", 0x0B}, {"SS_LEFTNOWORDWRAP", 0x0C},
    {"SS_OWNERDRAW", 0x0D}, {"SS_BITMAP", 0x0E}, {"SS_ENHMETAFILE", 0x0F}, {"SS_ETCHEDHORZ", 0x10},
    {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12}, {"SS_TYPEMASK", 0x1F}, {"SS_REALSIZECONTROL", 0x40},
    {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_RIGHTJUST", 0x400},
    {"SS_REALSIZEIMAGE", 0x800}, {"SS_SUNKEN", 0x1000}, {"SS_EDITCONTROL", 0x2000}, {"SS_ENDELLIPSIS", 0x4000},
    {"SS_PATHELLIPSIS", 0x8000}, {"SS_WORDELLIPSIS", 0xC000},
    // Combo box styles
    {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
    {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80}, {"CBS_SORT", 0x100},
    {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
    {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000},
    // List box styles
    {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
    {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
    {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
    {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
    {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000}, {"LBS_COMBOBOX", 0x8000}, {"LBS_STANDARD", 0xA00003},
    // Scroll bar styles
    {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1}, {"SBS_TOPALIGN", 0x2}, {"SBS_LEFTALIGN", 0x2},
    {"SBS_BOTTOMALIGN", 0x4}, {"SBS_RIGHTALIGN", 0x4}, {"SBS_SIZEBOX", 0x8}, {"SBS_SIZEGRIP", 0x10},
    // Menu item types and states (MENUEX)
    {"MFT_STRING", 0x0}, {"MFT_BITMAP", 0x4}, {"MFT_MENUBARBREAK", 0x20}, {"MFT_MENUBREAK", 0x40},
    {"MFT_OWNERDRAW", 0x100}, {"MFT_RADIOCHECK", 0x200}, {"MFT_SEPARATOR", 0x800}, {"MFT_RIGHTORDER", 0x2000},
    {"MFT_RIGHTJUSTIFY", 0x4000}, {"MFS_ENABLED", 0x0}, {"MFS_GRAYED", 0x3}, {"MFS_DISABLED", 0x3},
    {"MFS_CHECKED", 0x8}, {"MFS_UNCHECKED", 0x0}, {"MFS_HILITE", 0x80}, {"MFS_UNHILITE", 0x0},
    {"MFS_DEFAULT", 0x1000},
    // Virtual keys (ACCELERATORS)
    {"VK_BACK", 0x8}, {"VK_TAB", 0x9}, {"VK_CLEAR", 0xC}, {"VK_RETURN", 0xD}, {"VK_SHIFT", 0x10},
    {"VK_CONTROL", 0x11}, {"VK_MENU", 0x12}, {"VK_PAUSE", 0x13}, {"VK_CAPITAL", 0x14}, {"VK_ESCAPE", 0x1B},
    {"VK_SPACE", 0x20}, {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23}, {"VK_HOME", 0x24},
    {"VK_LEFT", 0x25}, {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28}, {"VK_INSERT", 0x2D},
    {"VK_DELETE", 0x2E}, {"VK_HELP", 0x2F}, {"VK_NUMPAD0", 0x60}, {"VK_NUMPAD1", 0x61}, {"VK_NUMPAD2", 0x62},
    {"VK_NUMPAD3", 0x63}, {"VK_NUMPAD4", 0x64}, {"VK_NUMPAD5", 0x65}, {"VK_NUMPAD6", 0x66}, {"VK_NUMPAD7", 0x67},
    {"VK_NUMPAD8", 0x68}, {"VK_NUMPAD9", 0x69}, {"VK_MULTIPLY", 0x6A}, {"VK_ADD", 0x6B}, {"VK_SEPARATOR", 0x6C},
    {"VK_SUBTRACT", 0x6D}, {"VK_DECIMAL", 0x6E}, {"VK_DIVIDE", 0x6F}, {"VK_F1", 0x70}, {"VK_F2", 0x71},
    {"VK_F3", 0x72}, {"VK_F4", 0x73}, {"VK_F5", 0x74}, {"VK_F6", 0x75}, {"VK_F7", 0x76}, {"VK_F8", 0x77},
    {"VK_F9", 0x78}, {"VK_F10", 0x79}, {"VK_F11", 0x7A}, {"VK_F12", 0x7B}, {"VK_F13", 0x7C}, {"VK_F14", 0x7D},
    {"VK_F15", 0x7E}, {"VK_F16", 0x7F}, {"VK_F17", 0x80}, {"VK_F18", 0x81}, {"VK_F19", 0x82}, {"VK_F20", 0x83},
    {"VK_F21", 0x84}, {"VK_F22", 0x85}, {"VK_F23", 0x86}, {"VK_F24", 0x87}, {"VK_OEM_1", 0xBA},
    {"VK_OEM_PLUS", 0xBB}, {"VK_OEM_COMMA", 0xBC}, {"VK_OEM_MINUS", 0xBD}, {"VK_OEM_PERIOD", 0xBE},
    {"VK_OEM_2", 0xBF}, {"VK_OEM_3", 0xC0}, {"VK_OEM_4", 0xDB}, {"VK_OEM_5", 0xDC}, {"VK_OEM_6", 0xDD},
    {"VK_OEM_7", 0xDE},
    // Version information
    {"VS_VERSION_INFO", 1}, {"VS_FF_DEBUG", 0x1}, {"VS_FF_PRERELEASE", 0x2}, {"VS_FF_PATCHED", 0x4},
    {"VS_FF_PRIVATEBUILD", 0x8}, {"VS_FF_INFOINFERRED", 0x10}, {"VS_FF_SPECIALBUILD", 0x20},
    {"VS_FFI_FILEFLAGSMASK", 0x3F}, {"VOS_UNKNOWN", 0}, {"VOS_DOS", 0x10000}, {"VOS_NT", 0x40000},
    {"VOS__WINDOWS32", 0x4}, {"VOS_NT_WINDOWS32", 0x40004}, {"VOS_DOS_WINDOWS32", 0x10004},
    {"VFT_UNKNOWN", 0}, {"VFT_APP", 1}, {"VFT_DLL", 2}, {"VFT_DRV", 3}, {"VFT_FONT", 4}, {"VFT_VXD", 5},
    {"VFT_STATIC_LIB", 7}, {"VFT2_UNKNOWN", 0},
    // Languages most scripts name
    {"LANG_NEUTRAL", 0x00}, {"LANG_ENGLISH", 0x09}, {"LANG_GERMAN", 0x07}, {"LANG_FRENCH", 0x0C},
    {"LANG_SPANISH", 0x0A}, {"LANG_ITALIAN", 0x10}, {"LANG_JAPANESE", 0x11}, {"LANG_DUTCH", 0x13},
    {"LANG_PORTUGUESE", 0x16}, {"LANG_SWEDISH", 0x1D}, {"LANG_CHINESE", 0x04}, {"LANG_KOREAN", 0x12},
    {"LANG_RUSSIAN", 0x19}, {"LANG_POLISH", 0x15}, {"LANG_DANISH", 0x06}, {"LANG_NORWEGIAN", 0x14},
    {"LANG_FINNISH", 0x0B}, {"SUBLANG_NEUTRAL", 0x00}, {"SUBLANG_DEFAULT", 0x01}, {"SUBLANG_SYS_DEFAULT", 0x02},
    {"SUBLANG_ENGLISH_US", 0x01}, {"SUBLANG_ENGLISH_UK", 0x02}, {"SUBLANG_GERMAN", 0x01}, {"SUBLANG_FRENCH", 0x01},
    {"SUBLANG_SPANISH", 0x01}, {"SUBLANG_ITALIAN", 0x01}, {"SUBLANG_DUTCH", 0x01},
    {"SUBLANG_PORTUGUESE_BRAZILIAN", 0x01}, {"SUBLANG_PORTUGUESE", 0x02},
    // Resource types, for statements that name a type by number
    {"RT_CURSOR", 1}, {"RT_BITMAP", 2}, {"RT_ICON", 3}, {"RT_MENU", 4}, {"RT_DIALOG", 5}, {"RT_STRING", 6},
    {"RT_FONTDIR", 7}, {"RT_FONT", 8}, {"RT_ACCELERATOR", 9}, {"RT_RCDATA", 10}, {"RT_MESSAGETABLE", 11},
    {"RT_GROUP_CURSOR", 12}, {"RT_GROUP_ICON", 14}, {"RT_VERSION", 16}, {"RT_DLGINCLUDE", 17},
    {"RT_PLUGPLAY", 19}, {"RT_VXD", 20}, {"RT_ANICURSOR", 21}, {"RT_ANIICON", 22}, {"RT_HTML", 23},
    {"RT_MANIFEST", 24},
    // Other ids scripts commonly name
    {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7},
    {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", 0xFFFFFFFF},
};

}  // namespace

// Does not check that all tokens were used, so a caller that expects nothing more must compare *i
// with the size. With minPrec 4, the tokens 1 | 2 return 1 and leave *i at the '|'. When it
// throws, *i may already have moved.
int64_t EvalExpr(const std::vector<Token>& toks, size_t* i, bool full, const NameLookup& names, int minPrec) {
  Eval e(toks, i, full, names);
  return e.Binary(minPrec);
}

// Scans the table in order and compares case-sensitively: WS_CHILD gives 0x40000000, ws_child is
// not found. Several names may share a value, which does no harm, as the search goes only from
// name to value.
bool LookupBuiltin(const std::string& name, uint32_t* value) {
  for (const Named& n : kBuiltins)
    if (name == n.name) {
      *value = n.value;
      return true;
    }
  // *value is left untouched here, so callers must look at the result before using it.
  return false;
}

}  // namespace tarnrc
