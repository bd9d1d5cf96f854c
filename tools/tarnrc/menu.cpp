// MENU and MENUEX: the menu templates LoadMenuIndirect reads.
#include "tools/tarnrc/compiler.h"

namespace tarnrc {

namespace {

// One parsed entry of either template. The whole tree is read before anything is written, because
// the writers must know which item is the last of its list.
struct Item {
  bool popup = false;
  std::u16string text;
  uint32_t id = 0, type = 0, state = 0, helpId = 0;
  uint16_t flags = 0;  // MENU: MF_* option flags
  std::vector<Item> kids;
};

// MENU item options and their MF_* flags.
const std::pair<const char*, uint16_t> kOptions[] = {{"CHECKED", 0x0008},  {"GRAYED", 0x0001},
                                                     {"INACTIVE", 0x0002}, {"HELP", 0x4000},
                                                     {"MENUBARBREAK", 0x0020}, {"MENUBREAK", 0x0040}};
constexpr uint16_t kMfPopup = 0x0010;
// The template stores no item counts; this bit on the last item of a list tells the reader that
// the list ends there.
constexpr uint16_t kMfEnd = 0x0080;
constexpr uint32_t kMftSeparator = 0x0800;

// Depth first: a popup has no id word, and its children follow its text at once, without padding.
// A single popup holding items 100 and 101 gives flags 0x0090 and its text, then 0x0000, 100,
// text, then 0x0080, 101, text.
void WriteMenu(Bytes* b, const std::vector<Item>& items) {
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    uint16_t flags = it.flags | (it.popup ? kMfPopup : 0) | (k + 1 == items.size() ? kMfEnd : 0);
    b->U16(flags);
    if (!it.popup) b->U16(it.id);
    b->Str(it.text);
    if (it.popup) WriteMenu(b, it.kids);
  }
}

// Unlike MENU, each item starts on a DWORD and stores type and state before the id, although
// scripts give the id first. The flag word has its own bits: a popup that is also last gets 0x81.
// Only popups carry a help id, which needs padding again after the text.
void WriteMenuEx(Bytes* b, const std::vector<Item>& items) {
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    b->Align(4);
    b->U32(it.type);
    b->U32(it.state);
    b->U32(it.id);
    b->U16((it.popup ? 0x01 : 0) | (k + 1 == items.size() ? 0x80 : 0));
    b->Str(it.text);
    if (it.popup) {
      b->Align(4);
      b->U32(it.helpId);
      WriteMenuEx(b, it.kids);
    }
  }
}

}  // namespace

void Compiler::Menu(const ResId& name, bool ex, const Pos& pos) {
  SkipMemoryOptions();
  uint16_t lang = lang_;
  while (CommonOption(&lang)) {
  }
  // MENUEX fields may be left out between commas: "MENUITEM "x", , MFT_STRING".
  auto optional = [&](uint32_t* field, const char* what, bool style) {
    // False means no comma, so the && chains below stop at the first field left out. For ", ,
    // 0x800" the first call leaves the id at 0, the second reads type 0x800, and the third finds
    // no comma.
    if (!Accept(",")) return false;
    if (!Peek().Is(",") && AtNumber()) *field = style ? Style(0) : Number(what);
    return true;
  };
  // A std::function, because the lambda calls itself for each popup; the depth limit bounds that
  // recursion.
  std::function<std::vector<Item>(int)> items = [&](int depth) {
    if (depth > 32) Fail("menus nested too deeply");
    ExpectBegin("to open the menu's items");
    std::vector<Item> list;
    while (!AcceptEnd()) {
      Item it;
      if (AcceptWord("POPUP")) {
        it.popup = true;
        it.text = String("the popup's text");
        if (ex) {
          optional(&it.id, "an id", false) && optional(&it.type, "a type", true) &&
              optional(&it.state, "a state", true) && optional(&it.helpId, "a help id", false);
        }
      } else if (AcceptWord("MENUITEM")) {
        if (AcceptWord("SEPARATOR")) {
          // MENU: an item with no flags, id or text; MENUEX: MFT_SEPARATOR.
          if (ex) it.type = kMftSeparator;
        } else {
          it.text = String("the item's text");
          if (ex) {
            optional(&it.id, "an id", false) && optional(&it.type, "a type", true) &&
                optional(&it.state, "a state", true);
          } else {
            Expect(",", "after the item's text");
            it.id = Number("a command id");
            // MENU stores the id in a 16-bit word; MENUEX has a full DWORD and needs no such
            // check.
            if (it.id > 0xFFFF) Fail(pos, "menu command id above 65535");
          }
        }
      } else {
        Fail("expected MENUITEM or POPUP");
      }
      if (!ex) {
        // Options, separated by commas or spaces.
        for (;;) {
          bool comma = Accept(",");
          bool found = false;
          // One pass may take several words, in table order; the loop ends with a pass that takes
          // none. "GRAYED, CHECKED" needs two passes and gives 0x0009.
          for (const auto& [word, flag] : kOptions)
            if (AcceptWord(word)) {
              it.flags |= flag;
              found = true;
            }
          if (!found) {
            if (comma) Fail("expected a menu option");
            break;
          }
        }
      }
      // Popup options stand between the text and the opening of the block, so the children are
      // read only after them.
      if (it.popup) it.kids = items(depth + 1);
      list.push_back(std::move(it));
    }
    return list;
  };
  std::vector<Item> top = items(0);

  Bytes b;
  if (ex) {
    b.U16(1);  // wVersion
    // The offset counts from the end of this word, so 4 steps over the help id.
    b.U16(4);  // wOffset: items follow the help id
    b.U32(0);  // dwHelpId
    WriteMenuEx(&b, top);
  } else {
    b.U16(0);
    b.U16(0);
    WriteMenu(&b, top);
  }
  Add(ResId::Num(kRtMenu), name, lang, std::move(b.data()), pos);
}

}  // namespace tarnrc
