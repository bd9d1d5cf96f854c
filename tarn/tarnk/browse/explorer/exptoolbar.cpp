// The explorer's toolbar (pane 1): the command buttons at the right end of
// the top band. The program supplies the images (notification 32) and the
// tool tips; the set of buttons follows the control style, and Delete, New
// Folder and Add to My Favorites follow the selection.
#include "tarnk/browse/explorer/expwindow_internal.h"
#include "tarnk/core/ui/toolbar.h"
#include "tarnk/core/ui/uifont.h"

namespace tarnexp {

namespace {

// Builds the explorer's toolbar and keeps it in step with the window. Creation picks a button
// table from the control style and the storage's answers, offers it to the parent by notification
// together with a request for images, and then makes the window from what comes back. The table,
// the images and the measured size stay in the explorer object, so the window can be destroyed and
// made again without asking the parent. Layout relies on that measured size, and the update step
// sets button states from the focused pane's selection.
constexpr UINT kExpNfyToolbarImages = 32, kExpNfyViewsMenu = 14;
// The program's Get Media from the Web command, which the toolbar only passes on.
constexpr UINT kExpCmdWeb = 40047;
constexpr DWORD kExpItemUndeletable = 0x80000, kExpItemReadOnly = 0x40000;
// The CCS flags stop the control from placing and sizing itself against its parent;
// Exp_ToolbarLayout decides both.
constexpr DWORD kExpToolbarStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                                   CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NOMOVEY;

TBBUTTON Button(int command, int image, BYTE style = BTNS_BUTTON) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = command;
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = style;
  return b;
}

TBBUTTON Separator() {
  TBBUTTON b{};
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = BTNS_SEP;
  return b;
}

// The reply counts only when the storage returns S_OK and bit 0 is set. The same test decides
// whether the toolbar is visible.
bool Exp_CanBrowsePaths(tKVEXPLORER* e) {
  _EXPMSG caps{};
  caps.message = EXPMSG_QUERYCAPS;
  return Exp_Send(e, caps) == S_OK && (caps.value & 1);
}

std::vector<TBBUTTON> Exp_ButtonSet(tKVEXPLORER* e) {
  // The second argument is an index into the image lists the program supplies, so those lists must
  // keep this order: Views is 8 and the web command 9, although web stands before Views in the
  // bar.
  const TBBUTTON up = Button(KVEXPCMD_UP, 0), refresh = Button(KVEXPCMD_REFRESH, 1),
                 newFolder = Button(KVEXPCMD_NEWFOLDER, 2), del = Button(KVEXPCMD_DELETE, 3),
                 favourite = Button(KVEXPCMD_ADDFAVORITES, 4), start = Button(KVEXPCMD_STARTPREVIEW, 5),
                 stop = Button(KVEXPCMD_STOPPREVIEW, 6), autoPreview = Button(KVEXPCMD_AUTOPREVIEW, 7, BTNS_CHECK),
                 web = Button(kExpCmdWeb, 9), views = Button(KVEXPCMD_VIEWS, 8, BTNS_WHOLEDROPDOWN), sep = Separator();
  if (!(e->style & (KVEXPS_REGIONS | KVEXPS_REGIONSNOTREE))) {
    _EXPMSG set{};
    set.message = EXPMSG_QUERYTOOLBARSET;
    // Add to My Favorites needs both answers here. The value starts at 0, so a storage that
    // returns S_OK without writing to it also gets the button.
    if (Exp_CanBrowsePaths(e) && Exp_Send(e, set) == S_OK && set.value == 0)
      return {up, refresh, sep, newFolder, del, favourite, sep, views};
    return {up, refresh, sep, newFolder, del, sep, views};
  }
  // The order of these tests matters: a style with both bits takes this set.
  if (e->style & KVEXPS_NOWEB)
    return {up, refresh, sep, newFolder, del, favourite, sep, start, stop, autoPreview, sep, views};
  if (e->style & KVEXPS_NOFILEOPS) return {up, refresh, sep, favourite, sep, start, stop, autoPreview, sep, views};
  return {up, refresh, sep, newFolder, del, favourite, sep, start, stop, autoPreview, sep, web, sep, views};
}

// Makes the toolbar window with the remembered buttons and images.
void Exp_ToolbarMake(tKVEXPLORER* e, bool visible) {
  e->toolbar = KvCreateToolbarEmpty(nullptr, e->window, kExpToolbarStyle | (visible ? WS_VISIBLE : 0u), 1);
  if (!e->toolbar) return;
  SendMessageW(e->toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  // With TTS_ALWAYSTIP the tips also appear while the owner window is inactive.
  if (HWND tips = reinterpret_cast<HWND>(SendMessageW(e->toolbar, TB_GETTOOLTIPS, 0, 0)))
    SetWindowLongPtrW(tips, GWL_STYLE, GetWindowLongPtrW(tips, GWL_STYLE) | TTS_ALWAYSTIP);
  SendMessageW(e->toolbar, TB_ADDBUTTONSW, e->toolbarButtons.size(), reinterpret_cast<LPARAM>(e->toolbarButtons.data()));
  SendMessageW(e->toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(e->toolbarImages[0]));
  SendMessageW(e->toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(e->toolbarImages[1]));
  SendMessageW(e->toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(e->toolbarImages[2]));
  // Buttons and images must be in place before this, because the size read next depends on them.
  SendMessageW(e->toolbar, TB_AUTOSIZE, 0, 0);
  KvGetToolbarSize(e->toolbar, &e->toolbarSize);
}

// The images belong to the program: the toolbar lets go of them before it goes.
void Exp_ToolbarDetach(tKVEXPLORER* e) {
  SendMessageW(e->toolbar, TB_SETIMAGELIST, 0, 0);
  SendMessageW(e->toolbar, TB_SETHOTIMAGELIST, 0, 0);
  SendMessageW(e->toolbar, TB_SETDISABLEDIMAGELIST, 0, 0);
}

// Sets one button's state by command. A command that is not in the current set gives -1 and is
// skipped, so callers need not know which set is in use.
void Exp_SetButtonState(tKVEXPLORER* e, int command, bool enabled) {
  LRESULT state = SendMessageW(e->toolbar, TB_GETSTATE, static_cast<WPARAM>(command), 0);
  if (state < 0) return;
  // Both bits are cleared so that exactly one is set afterwards, while others such as the checked
  // bit survive: 0x05 (checked, enabled) becomes 0x11 when disabled.
  state &= ~(TBSTATE_ENABLED | TBSTATE_INDETERMINATE);
  state |= enabled ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE;
  SendMessageW(e->toolbar, TB_SETSTATE, static_cast<WPARAM>(command), MAKELPARAM(state, 0));
}

struct ExpToolbarTests {
  bool del = false, favourite = false, newFolder = false;
};

// Flags are only ever raised, so over a multiple selection one item that passes is enough to
// enable a button.
void Exp_TestItem(tKVEXPLORER* e, const tKVEXPITEM* item, ExpToolbarTests* t) {
  if (!(item->attributes & kExpItemUndeletable)) t->del = true;
  _EXPMSG m{};
  m.message = EXPMSG_CANEXPANDKIND;
  // The value field carries the kind record in and the answer out.
  m.value = reinterpret_cast<DWORD_PTR>(item->kindData);
  m.index = static_cast<INT_PTR>(item->attributes);
  if (Exp_Send(e, m) == S_OK && m.value) t->favourite = true;
}

}  // namespace

// Safe to call repeatedly: once the window exists, only the Auto Preview check and the visibility
// are refreshed, and the parent is not asked again.
void Exp_ToolbarCreate(tKVEXPLORER* e) {
  const bool visible = Exp_CanBrowsePaths(e);
  if (e->toolbar) {
    SendMessageW(e->toolbar, TB_CHECKBUTTON, KVEXPCMD_AUTOPREVIEW,
                 (e->settings.flags & KVEXPF_AUTOPREVIEW) ? TRUE : FALSE);
    ShowWindow(e->toolbar, visible ? SW_SHOWNA : SW_HIDE);
    return;
  }
  e->toolbarButtons = Exp_ButtonSet(e);
  tKVEXPNOTIFY n{};
  n.code = kExpNfyToolbarImages;
  n.storage = e->storage.get();
  // The button table and its count; the parent may hand back others.
  n.pointer = e->toolbarButtons.data();
  n.x = static_cast<LONG>(e->toolbarButtons.size());
  Exp_Notify(e, n);
  // A replacement table is copied at once, so the parent's array need not outlive the
  // notification. A changed count is ignored if the pointer is still ours.
  if (n.pointer != e->toolbarButtons.data() && n.pointer && n.x > 0) {
    const auto* given = static_cast<const TBBUTTON*>(n.pointer);
    e->toolbarButtons.assign(given, given + n.x);
  }
  for (int i = 0; i < 3; ++i) e->toolbarImages[i] = n.images[i];
  Exp_ToolbarMake(e, visible);
  if (e->toolbar)
    SendMessageW(e->toolbar, TB_CHECKBUTTON, KVEXPCMD_AUTOPREVIEW,
                 (e->settings.flags & KVEXPF_AUTOPREVIEW) ? TRUE : FALSE);
}

void Exp_ToolbarRebuild(tKVEXPLORER* e) {
  if (!e->toolbar) return;
  // The buttons as they stand, states included.
  const int count = static_cast<int>(SendMessageW(e->toolbar, TB_BUTTONCOUNT, 0, 0));
  // A failed count must not turn into a huge unsigned size.
  std::vector<TBBUTTON> buttons(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) SendMessageW(e->toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&buttons[i]));
  // Exp_ToolbarMake adds its buttons from this field, so the live states have to be saved before
  // the window goes.
  e->toolbarButtons = buttons;
  Exp_ToolbarDetach(e);
  const RECT at = e->toolbarRect;
  DestroyWindow(e->toolbar);
  e->toolbar = nullptr;
  Exp_ToolbarMake(e, true);
  if (e->toolbar) MoveWindow(e->toolbar, at.left, 0, e->toolbarSize.cx, e->bandHeight, TRUE);
}

void Exp_ToolbarDestroy(tKVEXPLORER* e) {
  if (!e->toolbar) return;
  Exp_ToolbarDetach(e);
  DestroyWindow(e->toolbar);
  e->toolbar = nullptr;
}

void Exp_ToolbarLayout(tKVEXPLORER* e, int width) {
  if (!e->toolbar) return;
  const SIZE* unit = KvGetUIFontSize(0);
  const int least = 25 * (unit ? unit->cx : 8);
  // Right-aligned, but never left of 25 font units. With a unit of 6 and a toolbar 300 wide, a
  // width of 800 gives x = 500, while 400 gives 150 rather than 100.
  const int x = std::max(width - static_cast<int>(e->toolbarSize.cx), least);
  // Centred in the band less its margin: band 40, margin 4 and height 26 give y = 5.
  const int y = (e->bandHeight - e->bandMargin - static_cast<int>(e->toolbarSize.cy)) / 2;
  e->toolbarRect = RECT{x, y, x + e->toolbarSize.cx, y + e->toolbarSize.cy};
  MoveWindow(e->toolbar, x, y > 0 ? y : 0, e->toolbarSize.cx, e->toolbarSize.cy, TRUE);
}

// With the focus in neither pane, or no folder selected in the tree, the tests stay false and the
// buttons are greyed.
void ExplorerWnd_UpdateToolbar(tKVEXPLORER* e) {
  if (!e->toolbar) return;
  ExpToolbarTests t;
  const HWND focus = GetFocus();
  HTREEITEM folder = Exp_Next(e->tree, TVGN_CARET, nullptr);
  if (focus == e->list && folder) {
    tKVLIST* items = Exp_NodeList(e->tree, e->listNode);
    // Starting from -1 finds the first selected row; each later search begins after the row just
    // handled.
    for (int row = -1; (row = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                            LVNI_SELECTED))) >= 0;) {
      LVITEMW it{};
      it.mask = LVIF_PARAM;
      it.iItem = row;
      SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      const auto* item = reinterpret_cast<const tKVEXPITEM*>(it.lParam);
      // A row whose record the folder does not hold changes nothing.
      if (!item || Exp_IndexOf(items, item) < 0) return;
      Exp_TestItem(e, item, &t);
    }
    // New Folder depends on the open folder itself, not on the selected rows.
    const tKVEXPITEM* here = Exp_NodeItem(e, folder);
    t.newFolder = here && !(here->attributes & kExpItemReadOnly);
  } else if (focus == e->tree && folder) {
    if (const tKVEXPITEM* item = Exp_NodeItem(e, folder)) {
      Exp_TestItem(e, item, &t);
      t.newFolder = !(item->attributes & kExpItemReadOnly);
    }
  }
  if (!(e->style & KVEXPS_NOFILEOPS)) {
    Exp_SetButtonState(e, KVEXPCMD_DELETE, t.del);
    Exp_SetButtonState(e, KVEXPCMD_NEWFOLDER, t.newFolder);
  }
  Exp_SetButtonState(e, KVEXPCMD_ADDFAVORITES, t.favourite);
}

LRESULT Exp_OnToolbarNotify(tKVEXPLORER* e, NMHDR* nm) {
  if (nm->code != TBN_DROPDOWN) return 0;
  const auto* tb = reinterpret_cast<const NMTOOLBARW*>(nm);
  if (tb->iItem != static_cast<int>(KVEXPCMD_VIEWS)) return 0;
  RECT r{};
  SendMessageW(e->toolbar, TB_GETITEMRECT, SendMessageW(e->toolbar, TB_COMMANDTOINDEX, KVEXPCMD_VIEWS, 0),
               reinterpret_cast<LPARAM>(&r));
  // Passing two points converts the whole rectangle to screen coordinates, which popup menus use.
  MapWindowPoints(e->toolbar, nullptr, reinterpret_cast<POINT*>(&r), 2);
  TPMPARAMS keep{};
  keep.cbSize = sizeof keep;
  // Lets a menu that does not fit below the button open elsewhere without covering it.
  keep.rcExclude = r;
  tKVEXPNOTIFY n{};
  n.code = kExpNfyViewsMenu;
  n.x = r.left;
  n.y = r.bottom;
  // This points to a local, so the parent may use it only during the notification.
  n.pointer = &keep;
  Exp_Notify(e, n);
  return 0;
}

}  // namespace tarnexp
