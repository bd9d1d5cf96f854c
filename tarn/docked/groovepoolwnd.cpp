// The Groove Pool's docked window: the list of the project's grooves, the
// default groove for new tracks, the toolbar and its commands, the splitter
// above the Groove Editor strip, and the renaming of a groove.
#include <algorithm>
#include <string>

#include "docked/groovepool.h"
#include "host/services.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/edit.h"
#include "platform/window/listview.h"
#include "platform/window/sysmessages.h"
#include "project/groovepool.h"
#include "project/groovepool_edits.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr UINT kGpTitle = 3736;           // "Groove Pool"
constexpr UINT kGpDefaultLabel = 61143;   // "Default groove for new tracks:"
constexpr UINT kGpNone = 61144;           // "(None)"
constexpr UINT kGpRenameClash = 3754;
constexpr UINT kGpDefaultSizeMsg = 1565;
constexpr int kGpSplitterBand = 5;
constexpr int kGpUiFont = 100;
// Marks "no groove" in selectedId and in list lookups. The default groove box does not use it: its
// "(None)" entry carries item data 0, and that 0 is what defaultGrooveId receives.
constexpr DWORD kGpNoGroove = static_cast<DWORD>(-1);

struct GpButton {
  int command;
  LPCWSTR text;
};
// Command 0 makes a separator. The table has eight rows, and WM_CREATE repeats that count as a
// literal 8 for its button array, its fill loop and the wrapper call, so a row added here means
// changing all three.
const GpButton kGpButtons[] = {
    {KVGROOVEPOOL_CMD_NEW, u"New"},       {KVGROOVEPOOL_CMD_DUPLICATE, u"Duplicate"}, {0, nullptr},
    {KVGROOVEPOOL_CMD_IMPORT, u"Import"}, {KVGROOVEPOOL_CMD_EXPORT, u"Export"},       {0, nullptr},
    {KVGROOVEPOOL_CMD_DELETE, u"Delete"}, {KVGROOVEPOOL_CMD_REMOVE_UNUSED, u"Remove Unused"},
};

tKVDOCKWND* Gp_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVGROOVEPOOL_DOCKSLOT] : nullptr;
}

// The record lives in the dock window's private storage, whose size GroovePool_Show passes as
// sizeof(tKVGROOVEPALETTE). Null when the pool has no dock window, so callers outside the dock's
// own callbacks must check.
tKVGROOVEPALETTE* Gp_Record(tKVDOCKWND* dock) {
  return dock ? static_cast<tKVGROOVEPALETTE*>(Dock_Private(dock)) : nullptr;
}

tKVPROJECT* Gp_Project() { return Project_GetCurrent(); }

// List items and selectedId hold ids, not pointers, so each use looks the groove up again. A
// groove that has left the pool comes back as null instead of a stale pointer.
tKVGROOVEREC* Gp_GrooveById(DWORD id) {
  tKVPROJECT* project = Gp_Project();
  tKVGROOVEREC* groove = nullptr;
  if (!project || id == kGpNoGroove || FAILED(GroovePool_FindById(&project->groovePool, id, &groove))) return nullptr;
  return groove;
}

int Gp_ItemCount(HWND list) { return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0; }

DWORD Gp_ItemId(HWND list, int item) {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return kGpNoGroove;
  return static_cast<DWORD>(it.lParam);
}

// Changes only the bits named in mask. The list view reports each real change with LVN_ITEMCHANGED
// before this returns, so outside a rebuild a call that selects an item also runs Gp_OnListNotify
// and moves the editor.
void Gp_SetItemState(HWND list, int item, UINT state, UINT mask) {
  LVITEMW it{};
  it.state = state;
  it.stateMask = mask;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

int Gp_FindItem(HWND list, DWORD id) {
  for (int i = 0; i < Gp_ItemCount(list); ++i)
    if (Gp_ItemId(list, i) == id) return i;
  return -1;
}

// The grooves of the selected items, in list order.
tKVLIST* Gp_Selection(HWND list) {
  // Null means the list could not be made; an empty selection gives a valid list with count 0. The
  // caller destroys the list.
  tKVLIST* grooves = nullptr;
  if (FAILED(KvList_CreateExZ(&grooves, sizeof(void*), 4, 4, 0, 0, 0, 0))) return nullptr;
  // LVM_GETNEXTITEM searches after the index it is given, so -1 starts at item 0 and each hit
  // continues from itself until the answer is -1.
  for (int i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); i >= 0;
       i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED)))
    if (tKVGROOVEREC* g = Gp_GrooveById(Gp_ItemId(list, i))) KvList_InsertPtr(grooves, -1, g);
  return grooves;
}

void Gp_UpdateToolbar(tKVGROOVEPALETTE* self) {
  if (!self->toolbarInner) return;
  // Delete and Duplicate work on any number of grooves, Export on exactly one: with three selected
  // the first two are enabled and Export is off.
  const int selected = self->list ? static_cast<int>(SendMessageW(self->list, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
  ViewCtl_SetButtonState(self->toolbarInner, KVGROOVEPOOL_CMD_DELETE, selected > 0 ? TBSTATE_ENABLED : 0);
  ViewCtl_SetButtonState(self->toolbarInner, KVGROOVEPOOL_CMD_DUPLICATE, selected > 0 ? TBSTATE_ENABLED : 0);
  ViewCtl_SetButtonState(self->toolbarInner, KVGROOVEPOOL_CMD_EXPORT, selected == 1 ? TBSTATE_ENABLED : 0);
}

// One item per groove of the pool, in the pool's (name) order; the
// selected groove stays selected.
void Gp_Rebuild(tKVGROOVEPALETTE* self) {
  if (!self->list) return;
  // Emptying, filling and reselecting raise LVN_ITEMCHANGED. While this is set Gp_OnListNotify
  // drops those, so the editor is not switched halfway and selectedId still names the groove to
  // reselect below.
  self->rebuilding = TRUE;
  SendMessageW(self->list, LVM_DELETEALLITEMS, 0, 0);
  if (tKVPROJECT* project = Gp_Project()) {
    for (LONG i = 0; i < project->groovePool.count; ++i) {
      tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&project->groovePool, i);
      if (!entry || !entry->groove) continue;
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      // The pool index is only a wish: an index past the end appends. If pool entry 1 is skipped,
      // entry 2 asks for place 2 and lands as item 1, so the order holds but item numbers and pool
      // indexes can differ. Find items by id, not by index.
      it.iItem = static_cast<int>(i);
      it.pszText = entry->groove->name;
      it.lParam = static_cast<LPARAM>(entry->groove->id);
      SendMessageW(self->list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
  }
  // A groove no longer in the pool clears selectedId, after which GroovePool_GetSelectedGroove
  // answers null.
  if (self->selectedId != kGpNoGroove) {
    const int item = Gp_FindItem(self->list, self->selectedId);
    if (item >= 0) Gp_SetItemState(self->list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    else self->selectedId = kGpNoGroove;
  }
  self->rebuilding = FALSE;
  Gp_UpdateToolbar(self);
}

void Gp_FillDefaultBox(tKVGROOVEPALETTE* self) {
  HWND box = self->defaultBox;
  if (!box) return;
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kGpNone)));
  SendMessageW(box, CB_SETITEMDATA, 0, 0);
  tKVPROJECT* project = Gp_Project();
  // Item 0, "(None)", stays chosen when the project's default id matches no groove in the pool.
  int chosen = 0;
  for (LONG i = 0; project && i < project->groovePool.count; ++i) {
    tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&project->groovePool, i);
    if (!entry || !entry->groove) continue;
    // The id goes on the index the box returns, not on i + 1, because skipped pool entries would
    // put the two out of step.
    const LRESULT item = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry->groove->name));
    SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(entry->groove->id));
    if (entry->groove->id == project->defaultGrooveId) chosen = static_cast<int>(item);
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so refilling the box never reaches Gp_OnDefaultChange and
  // adds no undo step.
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void Gp_OnDefaultChange(tKVGROOVEPALETTE* self) {
  tKVPROJECT* project = Gp_Project();
  const LRESULT sel = SendMessageW(self->defaultBox, CB_GETCURSEL, 0, 0);
  if (!project || sel < 0) return;
  const DWORD id = static_cast<DWORD>(SendMessageW(self->defaultBox, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  // Picking the entry that is already the default ends here, before the lock and the undo step.
  if (id == project->defaultGrooveId) return;
  ProjectLock lock(project, ProjectLock::kWrite);
  Undo_Begin(project, KVGROOVEPOOL_UNDO_DEFAULT, u"UpdateDefaultTrackGroove");
  // Recorded while defaultGrooveId still holds the old id; keep this ahead of the assignment.
  Undo_RecordProject(project, kUndoKindProjectHeader, 1);
  project->defaultGrooveId = id;
  Undo_MarkChanged(project);
  Undo_End(project, 0);
}

// Clears every item, then selects the one with this id. The closing GrooveEditor_SetGroove is
// needed because deselecting only updates the toolbar, and an id with no list item raises no
// selecting notification at all.
void Gp_SelectOnly(tKVGROOVEPALETTE* self, DWORD id) {
  const int item = Gp_FindItem(self->list, id);
  for (int i = 0; i < Gp_ItemCount(self->list); ++i) Gp_SetItemState(self->list, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (item >= 0) Gp_SetItemState(self->list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  GrooveEditor_SetGroove(self->content, id);
}

// Places everything from the top down: the header row with toolbar, label and default box, then
// the list, the splitter band and the editor strip. It runs on each resize and splitter move, and
// it is where self->splitter is derived from editorHeight, so change editorHeight and call this
// rather than setting splitter.
void Gp_Layout(tKVDOCKWND* dock, tKVGROOVEPALETTE* self) {
  if (!self->content || !dock) return;
  RECT client{};
  GetClientRect(self->content, &client);
  const int width = client.right, height = client.bottom;
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, KVDOCK_HEADER_SMALL | KVDOCK_HEADER_NOICON, width, self->toolbarInner);
  SIZE bar = self->toolbarInner ? Toolbar_IdealClientSize(self->toolbarInner) : SIZE{};
  if (self->toolbar)
    MoveWindow(self->toolbar, 0, header.bar.top, bar.cx, header.bar.bottom - header.bar.top, TRUE);
  const int y = header.bar.bottom;
  const SIZE* unit = KvGetUIFontSize(kGpUiFont);
  const int digit = unit ? unit->cx : 7;
  int labelRight = width - 2;
  if (self->defaultBox) {
    // The box takes 25 digit widths at the right edge if the toolbar leaves room. With a digit of
    // 7 and a width of 480 it starts at 305 and is 173 wide, and the label must end at 303. With a
    // toolbar 320 wide it is hidden and the label may reach 478.
    if (bar.cx < width - 25 * digit) {
      const int boxWidth = 25 * digit - 2;
      const int count = std::max<int>(1, static_cast<int>(SendMessageW(self->defaultBox, CB_GETCOUNT, 0, 0)));
      // A drop-down box's window height includes its opened list, hence a row height per entry
      // plus 40: ten entries of 21 give 250. The closed part does not grow with it.
      MoveWindow(self->defaultBox, width - 25 * digit, header.bar.top + 1, boxWidth, count * self->itemHeight + 40,
                 TRUE);
      ShowWindow(self->defaultBox, SW_SHOWNA);
      labelRight = width - 25 * digit - 2;
    } else {
      ShowWindow(self->defaultBox, SW_HIDE);
    }
  }
  if (self->label) {
    WCHAR text[128] = {};
    GetWindowTextW(self->label, text, 128);
    HDC dc = GetDC(self->label);
    // A fresh DC carries the system font, so the label's own font is selected before measuring;
    // otherwise the width would not fit the drawn text.
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kGpUiFont));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    SelectObject(dc, old);
    ReleaseDC(self->label, dc);
    const int left = labelRight - (size.cx + 8);
    if (bar.cx < left) {
      MoveWindow(self->label, left, header.bar.top + 4, size.cx + 8, header.bar.bottom - header.bar.top - 4, TRUE);
      ShowWindow(self->label, SW_SHOWNA);
    } else {
      ShowWindow(self->label, SW_HIDE);
    }
  }
  // The list gives way first. With height 400, editorHeight 150 and a header ending at 30, the
  // list ends at 248. With height 100 the sum is -52, so it is held at 30 and the list gets zero
  // height, never a negative one.
  const int listBottom = std::max(y, height - self->editorHeight - 2);
  if (self->list) MoveWindow(self->list, 0, y, width, listBottom - y, TRUE);
  self->splitter = listBottom;
  const bool inset = (dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_GROUP;
  // The strip starts 9 pixels below the splitter's top: the 5 pixel band and a gap of 4. Outside
  // the group dock state it is also inset 4 pixels on both sides, so its width shrinks by 8.
  GrooveEditor_Layout(nullptr, &self->editor, inset ? 4 : 0, self->splitter + 9, width - (inset ? 8 : 0),
                      height - self->splitter - 9);
  // The splitter edges are painted by this window at self->splitter, so moving the children alone
  // would leave the old band on screen.
  InvalidateRect(self->content, nullptr, TRUE);
}

// Handles toolbar commands, child control notifications and the list's Delete key in one switch,
// as control ids and command ids share the WM_COMMAND low word. The notification code matters only
// for the default box and the length edit.
void Gp_RunCommand(tKVGROOVEPALETTE* self, UINT command, UINT code) {
  tKVPROJECT* project = Gp_Project();
  switch (command) {
    case KVGROOVEPOOL_ID_DEFAULT:
      if (code == CBN_SELCHANGE) Gp_OnDefaultChange(self);
      return;
    case KVGROOVEEDITOR_ID_LENGTH:
      if (code == EN_KILLFOCUS) {
        // What is typed counts when the box is left.
        WCHAR text[64] = {};
        GetWindowTextW(self->editor.lengthEdit, text, 64);
        GrooveEditor_SetLengthBeats(GrooveEditor_ClampBeats(KvTextToLongToken(text, nullptr)));
      }
      return;
    case KVGROOVEPOOL_CMD_NEW: {
      tKVGROOVEREC* made = nullptr;
      if (project && SUCCEEDED(GroovePool_NewGroove(project, &made)) && made) {
        // The order matters: the rebuild gives the new groove its item, selecting it points the
        // editor there, and the list needs the focus before LVM_EDITLABELW can open the name edit.
        Gp_Rebuild(self);
        Gp_SelectOnly(self, made->id);
        const int item = Gp_FindItem(self->list, made->id);
        SetFocus(self->list);
        if (item >= 0) SendMessageW(self->list, LVM_EDITLABELW, static_cast<WPARAM>(item), 0);
      }
      return;
    }
    case KVGROOVEPOOL_CMD_DUPLICATE:
    case KVGROOVEPOOL_CMD_DELETE: {
      tKVLIST* grooves = Gp_Selection(self->list);
      if (!grooves) return;
      // Starts as a failure so that a missing project or an empty selection skips the rebuild
      // below.
      HRESULT hr = E_FAIL;
      if (project && grooves->count > 0)
        hr = command == KVGROOVEPOOL_CMD_DUPLICATE ? GroovePool_DuplicateGrooves(project, grooves)
                                                   : GroovePool_DeleteGrooves(project, grooves);
      KvList_Destroy(grooves);
      if (SUCCEEDED(hr)) Gp_Rebuild(self);
      return;
    }
    case KVGROOVEPOOL_CMD_RENAME: {
      // Renaming follows the focused item, not the selection; with several selected, just the
      // focused one opens for editing.
      const int item = static_cast<int>(SendMessageW(self->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
      SetFocus(self->list);
      if (item >= 0) SendMessageW(self->list, LVM_EDITLABELW, static_cast<WPARAM>(item), 0);
      return;
    }
    case KVGROOVEPOOL_CMD_IMPORT:
      // Compared with S_OK because a cancelled dialog returns S_FALSE, which SUCCEEDED would
      // accept.
      if (GroovePoolWnd_ImportDialog(self->content) == S_OK) Gp_Rebuild(self);
      return;
    case KVGROOVEPOOL_CMD_EXPORT: GroovePoolWnd_ExportSelected(self->content); return;
    case KVGROOVEPOOL_CMD_REMOVE_UNUSED:
      if (project && SUCCEEDED(Project_DeleteUnusedGrooves(project))) Gp_Rebuild(self);
      return;
    default: return;
  }
}

LRESULT Gp_OnListNotify(tKVGROOVEPALETTE* self, NMHDR* header) {
  switch (header->code) {
    case LVN_ITEMCHANGED: {
      auto* change = reinterpret_cast<NMLISTVIEW*>(header);
      if (self->rebuilding || !(change->uChanged & LVIF_STATE)) return 0;
      // Only a flip of the selected bit counts. Old state focused (1) and new state focused and
      // selected (3) differ by 2, which is LVIS_SELECTED; going from 2 to 3 differs by 1, a focus
      // change, and is passed over.
      if ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) {
        if (change->uNewState & LVIS_SELECTED) GrooveEditor_SetGroove(self->content, static_cast<DWORD>(change->lParam));
        Gp_UpdateToolbar(self);
      }
      return 0;
    }
    case LVN_ENDLABELEDITW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
      // A cancelled edit arrives with null text. Returning FALSE makes the list view keep the old
      // label, and TRUE below makes it take the typed one.
      if (!info->item.pszText || !info->item.pszText[0]) return FALSE;
      tKVGROOVEREC* groove = Gp_GrooveById(Gp_ItemId(self->list, info->item.iItem));
      tKVGROOVEREC* renamed = nullptr;
      if (!groove || GroovePool_RenameGroove(Gp_Project(), groove, info->item.pszText, &renamed) != 0) return FALSE;
      // Renaming replaces the groove with a new record, so both the editor and the item's lParam
      // must move to the new id; the old one would no longer be found in the pool.
      if (renamed) GrooveEditor_SetGroove(self->content, renamed->id);
      // The item keeps its place until the next rebuild; its groove is the new one.
      LVITEMW it{};
      it.mask = LVIF_PARAM;
      it.iItem = info->item.iItem;
      it.lParam = renamed ? static_cast<LPARAM>(renamed->id) : 0;
      SendMessageW(self->list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      return TRUE;
    }
    case LVN_KEYDOWN:
      if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) Gp_RunCommand(self, KVGROOVEPOOL_CMD_DELETE, 0);
      return 0;
    default: return 0;
  }
}

// The record arrives as the create parameter and is kept in GWLP_USERDATA. It is null before
// WM_CREATE and again after WM_DESTROY, which is why the later cases test self.
LRESULT CALLBACK Gp_ContentProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<tKVGROOVEPALETTE*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      self = static_cast<tKVGROOVEPALETTE*>(create->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->content = window;
      // Must be set before Gp_Rebuild runs below, since that tries to reselect whatever id is
      // stored here.
      self->selectedId = kGpNoGroove;
      TBBUTTON buttons[8] = {};
      for (int i = 0; i < 8; ++i) {
        buttons[i].iBitmap = I_IMAGENONE;
        buttons[i].idCommand = kGpButtons[i].command;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = kGpButtons[i].command ? BTNS_AUTOSIZE | BTNS_SHOWTEXT : BTNS_SEP;
      }
      self->toolbar = Toolbar_CreateWrapper(window, KVGROOVEPOOL_ID_TOOLBAR, buttons, 8, nullptr);
      self->toolbarInner = self->toolbar ? Toolbar_WrapperToolbar(self->toolbar) : nullptr;
      for (const GpButton& b : kGpButtons)
        if (b.command && self->toolbarInner) ViewCtl_SetButtonText(self->toolbarInner, b.command, b.text);
      HINSTANCE instance = Host_Instance();
      self->label = CreateWindowExW(0, u"Static", App_String(kGpDefaultLabel), WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                    window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVGROOVEPOOL_ID_LABEL)),
                                    instance, nullptr);
      self->defaultBox = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                         0, 0, 10, 100, window,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVGROOVEPOOL_ID_DEFAULT)),
                                         instance, nullptr);
      for (HWND c : {self->label, self->defaultBox})
        if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kGpUiFont)), 0);
      // The window rectangle of a drop-down box covers its closed part only. That height, at least
      // 16 and taken after the font is set, serves Gp_Layout as the height of one row.
      RECT closed{};
      if (self->defaultBox) GetWindowRect(self->defaultBox, &closed);
      self->itemHeight = std::max<int>(closed.bottom - closed.top, 16);
      Gp_FillDefaultBox(self);
      self->list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_LIST | LVS_EDITLABELS | LVS_SHOWSELALWAYS |
                                       LVS_SHAREIMAGELISTS,
                                   0, 0, 10, 10, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVGROOVEPOOL_ID_LIST)), instance, nullptr);
      if (self->list) SendMessageW(self->list, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kGpUiFont)), 0);
      Gp_Rebuild(self);
      self->editorHeight = KVGROOVEPOOL_EDITOR_HEIGHT;
      GrooveEditor_CreateControls(window, &self->editor);
      GrooveEditor_Refresh(&self->editor);
      return 0;
    }
    case WM_SIZE:
      if (self) Gp_Layout(self->dock, self);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client{};
      GetClientRect(window, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      if (self) {
        RECT band{0, self->splitter, client.right, self->splitter + kGpSplitterBand};
        DrawEdge(dc, &band, BDR_RAISEDINNER, BF_TOP | BF_BOTTOM);
      }
      EndPaint(window, &ps);
      return 0;
    }
    // WM_PAINT fills the whole client area itself, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
      if (self && HIWORD(l) >= self->splitter && static_cast<int>(HIWORD(l)) < self->splitter + kGpSplitterBand) {
        // Capture keeps the moves and the button release coming here when the pointer leaves the
        // window during the drag.
        self->mouseMode = 3;
        SetCapture(window);
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      if (self && static_cast<int>(HIWORD(l)) >= self->splitter &&
          static_cast<int>(HIWORD(l)) < self->splitter + kGpSplitterBand) {
        self->editorHeight = KVGROOVEPOOL_EDITOR_HEIGHT;
        Gp_Layout(self->dock, self);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (self && self->mouseMode == 3) {
        RECT client{};
        GetClientRect(window, &client);
        // The signed cast matters because captured moves can lie above the window. In a client 400
        // high, y 300 gives 100 and y -20 gives 420; read unsigned, -20 would be 65516 and the
        // strip would collapse to the minimum of 5.
        self->editorHeight = std::max<int>(client.bottom - static_cast<short>(HIWORD(l)), kGpSplitterBand);
        Gp_Layout(self->dock, self);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
      if (self && self->mouseMode == 3) {
        self->mouseMode = 0;
        if (GetCapture() == window) ReleaseCapture();
      }
      return 0;
    case WM_COMMAND:
      if (self) Gp_RunCommand(self, LOWORD(w), HIWORD(w));
      return 0;
    case WM_VSCROLL:
      GrooveEditor_OnSpin(LOWORD(w), reinterpret_cast<HWND>(l));
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(l);
      if (self && header && header->idFrom == KVGROOVEPOOL_ID_LIST) return Gp_OnListNotify(self, header);
      return 0;
    }
    case WM_DESTROY:
      if (self) {
        GrooveEditor_Destroy(&self->editor);
        if (self->toolbar) ViewCtl_DestroyToolbar(self->toolbar);
        // The record belongs to the dock and can outlive this window. Clearing the handles makes
        // later sizes, focus changes and GroovePool_OnUpdate calls see that there is nothing to
        // act on.
        self->toolbar = self->toolbarInner = nullptr;
        self->content = self->list = self->label = self->defaultBox = nullptr;
      }
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    default: return DefWindowProcW(window, msg, w, l);
  }
}

// Serves the dock's container window, which holds one child, the content window. Creation hands
// that child the record, sizes and commands are passed down to it, and menu and idle messages go
// up to the frame window.
LRESULT Gp_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVGROOVEPALETTE* self = Gp_Record(dock);
  switch (msg) {
    case WM_CREATE: {
      RECT client{};
      GetClientRect(window, &client);
      const HWND content = CreateWindowExW(WS_EX_CONTROLPARENT, KVGROOVEPOOL_CLASS, u"",
                                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right, client.bottom,
                                           window, nullptr, Host_Instance(), self);
      return content ? 0 : -1;
    }
    case WM_SIZE:
      if (self->content) MoveWindow(self->content, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (self->list) SetFocus(self->list);
      return 0;
    case WM_MENUSELECT:
    case WM_ENTERIDLE: return SendMessageW(Host_FrameWindow(), msg, w, l);
    case WM_COMMAND:
      if (self->content) return SendMessageW(self->content, msg, w, l);
      return 0;
    case kGpDefaultSizeMsg: {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof placement;
      Dock_SetDefaultSize(dock, &placement);
      return 0;
    }
    default: return DefWindowProcW(window, msg, w, l);
  }
}

// When the dock gives the view another container, the content window is moved over and fitted to
// it rather than rebuilt, so the list, selection and editor keep their state.
void Gp_OnContainerChanged(tKVDOCKWND* dock, HWND container) {
  tKVGROOVEPALETTE* self = Gp_Record(dock);
  if (!self || !self->content || !container) return;
  SetParent(self->content, container);
  RECT client{};
  GetClientRect(container, &client);
  MoveWindow(self->content, 0, 0, client.right, client.bottom, TRUE);
}

HRESULT Gp_CreateOp(void*, tKVDOCKWND* dock, WINDOWPLACEMENT*, LPARAM) {
  // The content window sees only the record, so it needs this link to hand the dock to Gp_Layout,
  // which does nothing without it.
  Gp_Record(dock)->dock = dock;
  return S_OK;
}

void Gp_DestroyOp(tKVDOCKWND* dock) {
  // The slot is cleared only while it still names this dock, so a different window registered
  // there is left alone.
  if (tKVFRAME* frame = Frame_Context())
    if (frame->slots[KVGROOVEPOOL_DOCKSLOT] == dock) frame->slots[KVGROOVEPOOL_DOCKSLOT] = nullptr;
}

// Closing: the content window and its children go with the container.
void Gp_OnShowHide(tKVDOCKWND* dock, int tearOff, int phase) {
  // Acts only when this is not a tear-off and phase is nonzero; on a tear-off the content window
  // must survive.
  if (!dock || tearOff || !phase) return;
  tKVGROOVEPALETTE* self = Gp_Record(dock);
  if (self->content && IsWindow(self->content)) DestroyWindow(self->content);
}

const tKVDOCKOPS kGpOps = {Gp_WndProc,            Gp_OnContainerChanged, Gp_CreateOp, Gp_DestroyOp, nullptr,
                           GroovePool_OnDragDrop, Gp_OnShowHide,         nullptr,     nullptr};

}  // namespace

tKVGROOVEPALETTE* GroovePool_Record() { return Gp_Record(Gp_Dock()); }

BOOL GroovePool_RegisterClass() {
  WNDCLASSEXW wc{};
  // Makes repeated calls harmless: GroovePool_Show calls this each time it creates the window, and
  // registering an existing class again would fail.
  if (GetClassInfoExW(Host_Instance(), KVGROOVEPOOL_CLASS, &wc)) return TRUE;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  // Without CS_DBLCLKS the window gets no WM_LBUTTONDBLCLK, and double-clicking the splitter would
  // not restore the default editor height.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = Gp_ContentProc;
  wc.hInstance = Host_Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = KVGROOVEPOOL_CLASS;
  return RegisterClassExW(&wc) != 0;
}

void GroovePool_UnregisterClass() { UnregisterClassW(KVGROOVEPOOL_CLASS, Host_Instance()); }

// With a window open, close destroys it and otherwise it is activated; with none open, one is
// created whatever close says. Returns 0 without a frame or when creation fails, else 1. A
// grooveId other than (DWORD)-1 is then shown in the editor and made the sole selection.
int GroovePool_Show(void* owner, BOOL close, DWORD grooveId) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  int result = 1;
  if (tKVDOCKWND* dock = Gp_Dock()) {
    if (close) {
      Dock_DestroyWindow(dock);
      return 1;
    }
    Dock_Activate(dock);
  } else {
    GroovePool_RegisterClass();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{80, 80, 480, 480};
    result = Dock_CreateWindow(KVDOCK_STATE_DOCKED, owner ? owner : frame, &kGpOps, App_String(kGpTitle), &placement,
                               KVGROOVEPOOL_DOCKSLOT, 0, sizeof(tKVGROOVEPALETTE), 0)
                 ? 1
                 : 0;
  }
  if (tKVGROOVEPALETTE* self = GroovePool_Record(); self && grooveId != kGpNoGroove) {
    GrooveEditor_SetGroove(self->content, grooveId);
    Gp_SelectOnly(self, grooveId);
  }
  return result;
}

// Looked up afresh on each call. Null when the pool is closed, nothing is selected or the groove
// has left the project, so callers must handle null and should not keep the pointer across edits.
tKVGROOVEREC* GroovePool_GetSelectedGroove() {
  tKVGROOVEPALETTE* self = GroovePool_Record();
  return self ? Gp_GrooveById(self->selectedId) : nullptr;
}

void GroovePool_OnUpdate(HWND, DWORD flags, DWORD flags2) {
  tKVGROOVEPALETTE* self = GroovePool_Record();
  if (!self || !self->content) return;
  // This bit refreshes everything, list first: the rebuild drops a selectedId whose groove is
  // gone, and the check after it relies on that. The other two bits refresh the editor strip
  // alone.
  if (flags & 0x10000) {
    Gp_Rebuild(self);
    InvalidateRect(self->list, nullptr, TRUE);
    if (self->selectedId != kGpNoGroove) Gp_SelectOnly(self, self->selectedId);
    Gp_FillDefaultBox(self);
    GrooveEditor_Refresh(&self->editor);
  } else if ((flags & 0x4000) || (flags2 & 0x20000000)) {
    GrooveEditor_Refresh(&self->editor);
  }
}

// Renames by replacement: a copy under the new name joins the pool, regions and the default groove
// move to it, and the old groove is released. The caller's groove pointer must not be used after a
// 0 return; *out has the successor. Every refusal or failure returns 1 with *out null, an
// unchanged name included.
int GroovePool_RenameGroove(tKVPROJECT* project, tKVGROOVEREC* groove, LPCWSTR name, tKVGROOVEREC** out) {
  if (out) *out = nullptr;
  if (!project || !groove || !name || !name[0] || lstrcmpW(name, groove->name) == 0) return 1;
  tKVGROOVEPOOL* pool = &project->groovePool;
  // Names are compared without regard to case: a case-only change is refused too.
  if (GroovePool_Lookup(pool, name)) {
    // Shown before the lock is taken and the undo step opened, so a refused name holds up nothing
    // and leaves no step.
    KvMsgBoxId(Host_Language(), nullptr, MB_OK | MB_ICONERROR, kGpRenameClash, groove->name);
    return 1;
  }
  ProjectLock lock(project, ProjectLock::kWrite);
  Undo_Begin(project, KVGROOVEPOOL_UNDO_RENAME, nullptr);
  tKVGROOVEREC* copy = nullptr;
  HRESULT hr = Groove_Duplicate(groove, name, &copy);
  if (SUCCEEDED(hr)) {
    hr = GroovePool_Insert(pool, copy);
    // Until the pool accepts the copy it belongs to this function, so a failed insert has to free
    // it here.
    if (FAILED(hr)) Groove_Free(copy);
  }
  if (SUCCEEDED(hr)) {
    GroovePool_AddRefByGroove(pool, copy);
    Undo_RecordGroove(project, kUndoKindGrooveAdded, copy);
    // Has to come before the release below, while the old groove's id can still be read.
    Project_RetargetGrooveRegions(project, groove->id, copy, FALSE);
    // The default groove for new tracks follows the rename.
    if (project->defaultGrooveId == groove->id) {
      Undo_RecordProject(project, kUndoKindProjectHeader, 1);
      project->defaultGrooveId = copy->id;
    }
    Undo_RecordGroove(project, kUndoKindGrooveRemoved, groove);
    GroovePool_ReleaseByGroove(pool, groove, FALSE, nullptr);
    Undo_MarkChanged(project);
  }
  // Reached on failure as well, so that each Undo_Begin is closed; only the successful path has
  // marked the project changed.
  Undo_End(project, 0);
  if (FAILED(hr)) return 1;
  if (out) *out = copy;
  return 0;
}
