/*
 * Hosts the toolbars numbered 101 to 107 in dock windows, from showing them to saving where they
 * were. Toolbar_Show creates the dock window with the callback table; WM_CREATE then loads the
 * items and builds the wrapper and control, and later notifications drive tips, customising and
 * drop-down menus. A table of shown windows, filled after creation and cleared on destruction, is
 * what the band layout walks. Toolbar 101 is also kept in the frame's toolbar field, through which
 * the main-toolbar functions find it.
 */
#include <algorithm>

#include "platform/window/menu.h"
#include "project/appupdate.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/help/help.h"
#include "video/publish_host.h"

namespace {

// Creation flags for a toolbar without a usable saved placement; a saved one gets flags built from
// its stored state instead.
constexpr DWORD kToolbarDockKind = 19;
constexpr UINT kToolbarCaption = 1313;
constexpr DWORD kToolbarHelpTopic = 1010;

// The docked toolbar's private record.
struct ToolbarDockRecord {
  int id;
  HWND wrapper;
  HWND toolbar;
  HWND tip;
  tKVTBSKIP skip;
  // TRUE between TBN_BEGINADJUST and TBN_ENDADJUST, so that changes made in the customise dialog
  // are not saved one at a time.
  BOOL adjusting;
  int count;
  tKVTBITEM items[KVTB_MAX_ITEMS];
};

// The shown numbered toolbars (they have no fixed slot of the frame).
tKVDOCKWND*& ToolbarDockShown(int id) {
  // Returned by reference, so callers set and clear the slot through the call. The id is not
  // checked here and must be 101 to 107: 101 is slot 0, 107 is slot 6.
  static tKVDOCKWND* shown[KVTB_LAST_ID - KVTB_FIRST_ID + 1] = {};
  return shown[id - KVTB_FIRST_ID];
}

ToolbarDockRecord* ToolbarDockOf(tKVDOCKWND* dock) { return static_cast<ToolbarDockRecord*>(Dock_Private(dock)); }

HWND ToolbarDockFrame(tKVDOCKWND* dock) { return dock->frame ? dock->frame->frameWindow : nullptr; }

// The items the control shows now: separators as 0, buttons as their index.
void ToolbarDockReadControl(ToolbarDockRecord* r) {
  int n = static_cast<int>(SendMessageW(r->toolbar, TB_BUTTONCOUNT, 0, 0));
  r->count = 0;
  for (int i = 0; i < n && r->count < KVTB_MAX_ITEMS; ++i) {
    TBBUTTON b{};
    if (!SendMessageW(r->toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b))) continue;
    // Index 0 of the master table is the separator, so a separator needs no lookup. A command
    // without a master entry gives -1 and is left out of the list.
    int index = (b.fsStyle & BTNS_SEP) ? 0 : Toolbar_FindMasterIndex(b.idCommand);
    if (index < 0) continue;
    r->items[r->count++] = tKVTBITEM{index, 0};
  }
}

// Replaces the control's buttons with r->items. The new buttons come straight from the master
// table, so texts set on the old ones are gone and ToolbarDockSetTexts has to follow.
void ToolbarDockSetButtons(ToolbarDockRecord* r) {
  while (SendMessageW(r->toolbar, TB_BUTTONCOUNT, 0, 0) > 0) SendMessageW(r->toolbar, TB_DELETEBUTTON, 0, 0);
  const TBBUTTON* master = nullptr;
  Toolbar_GetMasterTable(&master, nullptr);
  for (int i = 0; i < r->count; ++i)
    SendMessageW(r->toolbar, TB_INSERTBUTTONW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&master[r->items[i].index]));
}

void ToolbarDockSetTexts(ToolbarDockRecord* r) {
  if (r->id != KVTB_FIRST_ID) return;
  ViewCtl_SetButtonText(r->toolbar, KVCMD_MENU_GET_MEDIA_FROM_THE_WEB, u"Get Media");
  ViewCtl_SetButtonText(r->toolbar, KVCMD_MENU_SHOW_ME_HOW, u"Glimmark How");
  ViewCtl_SetButtonText(r->toolbar, KVCMD_MENU_TARN_NEWS, u"TARN News");
  // Forced, because the button may have just been rebuilt from the master table.
  Toolbar_UpdateGrooveText(r->toolbar, TRUE);
}

// After a change of buttons or texts: a docked toolbar takes its new width
// in the frame's band, a floating one is sized to fit.
void ToolbarDockFit(tKVDOCKWND* dock) {
  ToolbarDockRecord* r = ToolbarDockOf(dock);
  if (!r->toolbar || !dock->container) return;
  if ((dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_FLOATING) {
    SIZE client = Toolbar_IdealClientSize(r->toolbar);
    RECT w{0, 0, client.cx, client.cy};
    // AdjustWindowRectEx grows the client rectangle outwards, so left and top can become negative;
    // the window size is therefore right minus left and bottom minus top.
    AdjustWindowRectEx(&w, static_cast<DWORD>(GetWindowLongW(dock->container, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(dock->container, GWL_EXSTYLE)));
    SetWindowPos(dock->container, nullptr, 0, 0, w.right - w.left, w.bottom - w.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (dock->frame && dock->frame->frameWindow) {
    Frame_OnSize(dock->frame, SIZE_RESTORED);
  }
}

void ToolbarDockRemember(tKVDOCKWND* dock) {
  if (dock->id == KVTB_FIRST_ID && dock->frame) dock->frame->toolbar = dock;
}

LRESULT ToolbarDockCreate(tKVDOCKWND* dock) {
  ToolbarDockRecord* r = ToolbarDockOf(dock);
  r->id = dock->id;
  r->count = Toolbar_GetItems(nullptr, r->id, r->items, KVTB_MAX_ITEMS);
  const TBBUTTON* master = nullptr;
  Toolbar_GetMasterTable(&master, nullptr);
  TBBUTTON buttons[KVTB_MAX_ITEMS];
  // A stored list had its indexes checked against the master count when it was decoded, so they
  // are used here directly.
  for (int i = 0; i < r->count; ++i) buttons[i] = master[r->items[i].index];
  r->wrapper = Toolbar_CreateWrapper(dock->container, static_cast<UINT>(r->id), buttons, r->count, &r->tip);
  // -1 is the answer to WM_CREATE that makes the window's creation fail.
  if (!r->wrapper) return -1;
  r->toolbar = Toolbar_WrapperToolbar(r->wrapper);
  ToolbarDockSetTexts(r);
  ToolbarDockRemember(dock);
  // The publishing component's picture on the Publish button.
  if (r->id == KVTB_FIRST_ID) PublishHost_UpdateToolbarImages(PublishHost_Get(), r->toolbar);
  return 0;
}

// The menu of a drop-down button, shown under it.
void ToolbarDockDropDown(tKVDOCKWND* dock, const NMTOOLBARW* tb) {
  ToolbarDockRecord* r = ToolbarDockOf(dock);
  RECT button = tb->rcButton;
  // rcButton is in the toolbar's client coordinates, while the menu needs a screen point. The two
  // points are the rectangle's corners.
  MapWindowPoints(r->toolbar, nullptr, reinterpret_cast<POINT*>(&button), 2);
  Toolbar_DropDownMenu(ToolbarDockFrame(dock), tb->iItem, POINT{button.left, button.bottom});
  ToolbarDockFit(dock);
}

LRESULT ToolbarDockNotify(tKVDOCKWND* dock, NMHDR* nm) {
  ToolbarDockRecord* r = ToolbarDockOf(dock);
  if (!nm) return 0;
  // Tested before the toolbar check below, since this comes from the tool-tip window and its
  // hwndFrom is not the toolbar. The buffer is static because the tip control reads lpszText after
  // this function returns; the next tip overwrites it.
  if (nm->code == TTN_GETDISPINFOW) {
    // The longest tip: a command text and its key names.
    static WCHAR tipText[KVKEYS_VALUE_MAX];
    auto* di = reinterpret_cast<NMTTDISPINFOW*>(nm);
    Toolbar_TipText(static_cast<int>(nm->idFrom), tipText, KVKEYS_VALUE_MAX, nullptr, 0);
    di->lpszText = tipText;
    return 0;
  }
  if (!ViewCtl_IsToolbarOf(dock, nm->hwndFrom)) return 0;
  auto* tb = reinterpret_cast<NMTOOLBARW*>(nm);
  const int code = static_cast<int>(nm->code);
  // A custom-draw notification has no iItem, so the remembered Skip button takes its place and the
  // control is asked whether that button is still pressed.
  const BOOL pressed = code == NM_CUSTOMDRAW && r->skip.command &&
                       (SendMessageW(r->toolbar, TB_GETSTATE, static_cast<WPARAM>(r->skip.command), 0) & TBSTATE_PRESSED);
  // Copied first, because Toolbar_SkipNotify gets the record by pointer and may change the command
  // that the message below still needs.
  const int skipCommand = r->skip.command;
  if (int send = Toolbar_SkipNotify(&r->skip, code, code == NM_CUSTOMDRAW ? skipCommand : tb->iItem, pressed)) {
    SendMessageW(ToolbarDockFrame(dock), WM_COMMAND, MAKEWPARAM(code == NM_CUSTOMDRAW ? skipCommand : tb->iItem, send),
                 reinterpret_cast<LPARAM>(r->toolbar));
    return 0;
  }
  switch (nm->code) {
    case TBN_GETBUTTONINFOW: {
      // The control asks for index 0, 1, 2 and so on until FALSE ends the list. Master entry 0,
      // the separator, is passed over: iItem 0 answers entry 1, and iItem 63 answers entry 64, the
      // last one offered.
      if (tb->iItem < 0 || tb->iItem >= KVTB_MASTER_COUNT - 1 || tb->iItem > 63) return FALSE;
      const TBBUTTON* master = nullptr;
      Toolbar_GetMasterTable(&master, nullptr);
      tb->tbButton = master[tb->iItem + 1];
      if (tb->pszText && tb->cchText > 0) Frame_GetCommandText(tb->tbButton.idCommand, tb->pszText, tb->cchText);
      return TRUE;
    }
    case TBN_QUERYINSERT:
    case TBN_QUERYDELETE: return TRUE;
    case TBN_BEGINADJUST:
      ToolbarDockReadControl(r);
      Toolbar_SaveItems(r->id, r->items, r->count);
      r->adjusting = TRUE;
      return 0;
    case TBN_TOOLBARCHANGE:
      ToolbarDockReadControl(r);
      ToolbarDockSetTexts(r);
      ToolbarDockFit(dock);
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      // Outside the dialog no TBN_ENDADJUST follows to save the result, so it is saved here.
      if (!r->adjusting) Toolbar_SaveItems(r->id, r->items, r->count);
      return 0;
    case TBN_ENDADJUST:
      ToolbarDockReadControl(r);
      ToolbarDockFit(dock);
      Toolbar_SaveItems(r->id, r->items, r->count);
      r->adjusting = FALSE;
      return 0;
    case TBN_RESET:
      // The record is filled first, because saving and rebuilding both read it.
      r->count = Toolbar_GetDefaultItems(r->id, r->items, KVTB_MAX_ITEMS);
      Toolbar_SaveItems(r->id, r->items, r->count);  // the defaults delete the stored value
      ToolbarDockSetButtons(r);
      ToolbarDockSetTexts(r);
      ToolbarDockFit(dock);
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      return 0;
    case TBN_CUSTHELP:
      KvHelp_ContextHelp(1, ToolbarDockFrame(dock), kToolbarHelpTopic, 0, nullptr);
      return 0;
    case TBN_DROPDOWN:
      ToolbarDockDropDown(dock, tb);
      return 0;
    default: return 0;
  }
}

LRESULT ToolbarDockProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  ToolbarDockRecord* r = ToolbarDockOf(dock);
  switch (msg) {
    case WM_CREATE: return ToolbarDockCreate(dock);
    case WM_SIZE:
      // Toolbar_IdealClientSize allows for this offset by adding 5 to the width and 2 to the
      // height.
      if (r->wrapper) MoveWindow(r->wrapper, 3, 1, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_NOTIFY: return ToolbarDockNotify(dock, reinterpret_cast<NMHDR*>(l));
    case WM_GETMINMAXINFO:
      // Windows can send this message before WM_CREATE, when there is no toolbar yet to measure.
      if (r->toolbar && (dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_FLOATING) {
        // Room for every button in one row, plus the container's frame.
        SIZE client = Toolbar_IdealClientSize(r->toolbar);
        RECT w{0, 0, client.cx, client.cy};
        AdjustWindowRectEx(&w, static_cast<DWORD>(GetWindowLongW(dock->container, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dock->container, GWL_EXSTYLE)));
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{w.right - w.left, w.bottom - w.top};
      }
      return 0;
    case WM_COMMAND:
      // A command with the toolbar's own id stops here; others go on to the frame, whose answer is
      // returned.
      if (LOWORD(w) != r->id && ToolbarDockFrame(dock)) return SendMessageW(ToolbarDockFrame(dock), WM_COMMAND, w, l);
      return 0;
    default:
      // Mouse messages reach the container as message 1031 with their parameters unchanged; the
      // original message number is not passed on.
      if (msg >= WM_MOUSEFIRST && msg <= 525) return SendMessageW(dock->container, 1031, w, l);
      return DefWindowProcW(dock->container, msg, w, l);
  }
}

// Moves the existing wrapper to the new container, so the control keeps its buttons and states
// instead of being built again. The wrap style follows the dock state: on when floating, off when
// docked, where the band is a single row.
void ToolbarDockRecreated(tKVDOCKWND* dock, HWND container) {
  ToolbarDockRecord* r = ToolbarDockOf(dock);
  if (!r->wrapper) return;
  SetParent(r->wrapper, container);
  DWORD style = static_cast<DWORD>(GetWindowLongW(r->toolbar, GWL_STYLE));
  bool floating = (dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_FLOATING;
  style = floating ? (style | TBSTYLE_WRAPABLE) : (style & ~static_cast<DWORD>(TBSTYLE_WRAPABLE));
  SetWindowLongW(r->toolbar, GWL_STYLE, static_cast<LONG>(style));
  ToolbarDockRemember(dock);
}

HRESULT ToolbarDockFillPlacement(void*, tKVDOCKWND*, WINDOWPLACEMENT* placement, LPARAM) {
  // A placement kept from the last showing stays.
  if (placement && IsRectEmpty(&placement->rcNormalPosition)) {
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = SW_SHOWNORMAL;
    placement->rcNormalPosition = RECT{0, 2, 500, 60};
  }
  return S_OK;
}

void ToolbarDockNoHover(tKVDOCKWND*, int) {}

void ToolbarDockDestroy(tKVDOCKWND* dock) {
  if (dock->id < KVTB_FIRST_ID || dock->id > KVTB_LAST_ID) return;
  // The slot and the frame's field are cleared when they still name this window. This comes before
  // the Frame_OnSize below, so that a band layout no longer counts the closing toolbar.
  if (ToolbarDockShown(dock->id) == dock) ToolbarDockShown(dock->id) = nullptr;
  if (dock->frame && dock->frame->toolbar == dock) dock->frame->toolbar = nullptr;
  // Where it was, for the next time it is shown.
  tKVDOCKSLOTPLACEMENT saved{};
  // Toolbar_Show reads these state bits to choose between floating and docked.
  saved.state = dock->state & (KVDOCK_STATE_MASK | KVDOCK_TOOLBAR);
  saved.dockPosition = dock->dockPosition;
  saved.groupSlot = dock->groupSlot;
  saved.dockedWidth = dock->dockedWidth;
  saved.dockedHeight = dock->dockedHeight;
  saved.placement.length = sizeof(WINDOWPLACEMENT);
  saved.placement.showCmd = SW_SHOWNORMAL;
  saved.placement.rcNormalPosition =
      RECT{dock->floatLeft, dock->floatTop, dock->floatLeft + dock->floatWidth, dock->floatTop + dock->floatHeight};
  if (App_State().root) Dock_SavePlacement(App_State().root, KVTB_PLACEMENT_METRIC(dock->id), saved);
  // Closed from its own caption strip: the band closes up (not while the
  // frame itself is going).
  tKVFRAME* frame = dock->frame;
  if (frame && frame->frameWindow && IsWindow(frame->frameWindow) && frame->trackViewWindow &&
      IsWindow(frame->trackViewWindow))
    Frame_OnSize(frame, SIZE_RESTORED);
}

const tKVDOCKOPS kToolbarDockOps = {ToolbarDockProc, ToolbarDockRecreated, ToolbarDockFillPlacement, ToolbarDockDestroy,
                                    ToolbarDockNoHover, nullptr, nullptr, nullptr, nullptr};

}  // namespace

BOOL ViewCtl_IsToolbarOf(tKVDOCKWND* dock, HWND window) {
  const ToolbarDockRecord* r = dock ? ToolbarDockOf(dock) : nullptr;
  // Without the test of window, a null window would match a dock whose toolbar has not been
  // created yet.
  return r && window && r->toolbar == window;
}

int Toolbar_Show(int index) {
  tKVFRAME* frame = Frame_Context();
  int id = index + KVTB_FIRST_ID;
  // Index 0 is toolbar 101 and index 6 is toolbar 107; an index outside that range or a missing
  // frame answers 0.
  if (!frame || id < KVTB_FIRST_ID || id > KVTB_LAST_ID) return 0;
  if (tKVDOCKWND* shown = ToolbarDockShown(id)) {
    Dock_DestroyWindow(shown);
    if (frame->frameWindow) Frame_OnSize(frame, SIZE_RESTORED);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{0, 3, 500, 60};
  DWORD flags = kToolbarDockKind;
  tKVDOCKSLOTPLACEMENT saved{};
  // A saved length that differs from the structure's size makes the record unusable, and the
  // defaults above stay in force.
  if (App_State().root && Dock_LoadPlacement(App_State().root, KVTB_PLACEMENT_METRIC(id), &saved) == S_OK &&
      saved.placement.length == sizeof(WINDOWPLACEMENT)) {
    // Only floating or docked in the band; always a toolbar.
    DWORD index = saved.state & KVDOCK_STATE_MASK;
    flags = KVDOCK_TOOLBAR | (index == KVDOCK_STATE_FLOATING ? KVDOCK_STATE_FLOATING : KVDOCK_STATE_GROUP);
    placement = saved.placement;
  }
  tKVDOCKWND* dock = Dock_CreateWindow(flags, frame, &kToolbarDockOps, App_String(kToolbarCaption), &placement, id, 0,
                                       sizeof(ToolbarDockRecord), 0);
  if (!dock) return 0;
  // Entered once creation has succeeded and before the frame is laid out, because the band layout
  // finds toolbars through this slot.
  ToolbarDockShown(id) = dock;
  if (frame->frameWindow) Frame_OnSize(frame, SIZE_RESTORED);
  return 1;
}

tKVDOCKWND* Toolbar_FindShown(int id) {
  return id >= KVTB_FIRST_ID && id <= KVTB_LAST_ID ? ToolbarDockShown(id) : nullptr;
}

// Places the toolbars from left to right in id order without wrapping; the tallest one sets the
// height. Two toolbars 26 and 30 pixels high with their insets give 2 + 30 + 2 = 34. With place
// FALSE nothing moves and the height is just measured.
int Toolbar_LayoutBand(tKVFRAME* frame, BOOL place) {
  if (!frame) return 0;
  int x = 0, height = 0;
  for (int id = KVTB_FIRST_ID; id <= KVTB_LAST_ID; ++id) {
    tKVDOCKWND* dock = ToolbarDockShown(id);
    if (!dock || !dock->container || (dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_FLOATING) continue;
    ToolbarDockRecord* r = ToolbarDockOf(dock);
    if (!r->toolbar) continue;
    SIZE client = Toolbar_IdealClientSize(r->toolbar);
    const RECT& in = dock->insets;
    int w = client.cx + in.left + in.right, h = client.cy + in.top + in.bottom;
    if (place)
      SetWindowPos(dock->container, nullptr, x, KVTB_BAND_TOP, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    x += w;
    height = std::max(height, h);
  }
  return height ? KVTB_BAND_TOP + height + 2 : 0;
}

HWND Toolbar_MainToolbar() {
  tKVFRAME* frame = Frame_Context();
  auto* dock = frame ? static_cast<tKVDOCKWND*>(frame->toolbar) : nullptr;
  return dock ? ToolbarDockOf(dock)->toolbar : nullptr;
}

HRESULT Toolbar_GetMainButtonRect(tKVFRAME* frame, int command, RECT* rect) {
  auto* dock = frame ? static_cast<tKVDOCKWND*>(frame->toolbar) : nullptr;
  // A main toolbar that is not shown is passed on as null, which leaves the answer to
  // Toolbar_GetButtonRect.
  return Toolbar_GetButtonRect(dock ? ToolbarDockOf(dock)->toolbar : nullptr, command, rect);
}

void Toolbar_FitMain() {
  tKVFRAME* frame = Frame_Context();
  if (auto* dock = frame ? static_cast<tKVDOCKWND*>(frame->toolbar) : nullptr) ToolbarDockFit(dock);
}
