// The time display's docked window "Time" (slot 12): its placement under
// metric 3000, painting and layout from the shared state, the context menu
// (menu 131) and its commands, and the colour dialog with the custom colours
// kept under metric 3001.
#include <algorithm>

#include "platform/window/choosecolor.h"
#include "platform/window/menu.h"
#include "platform/window/sysmessages.h"
#include "res/commandids.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "shell/timedisplay.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timedisplay_pane.h"

namespace {

constexpr int kTdSlot = 12;
constexpr UINT kTdCaption = 1383;
constexpr UINT kTdMenu = 131;
constexpr DWORD kTdHelpTopic = 38500;
constexpr int kTdFormatSubmenu = 3;
constexpr int kTdLabelFont = 110;

// The one shared readout. It exists whether or not the Time window does, and the refresh and the
// track list's time box use it too. Its font is the Time window's alone, as the box keeps its own.
tKVTIMEDISPLAY g_tdState;
tKVTIMEPREFS g_tdPrefs;

// The dock is looked up in the frame's slot each time rather than kept, so it cannot outlive the
// window. Null means there is no frame or no Time window.
tKVDOCKWND* TdDock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[kTdSlot] : nullptr;
}

void TdRelayout(tKVDOCKWND* dock) {
  if (!dock || !dock->container) return;
  RECT client;
  GetClientRect(dock->container, &client);
  TimeDisplay_Relayout(&g_tdState, client, g_tdPrefs);
  // No background erase is asked for, since painting fills the whole client area with opaque text
  // rectangles.
  InvalidateRect(dock->container, nullptr, FALSE);
}

void TdSavePlacement(tKVDOCKWND* dock) {
  if (!dock || !App_State().root) return;
  tKVDOCKSLOTPLACEMENT saved{};
  // Only the docking state and the toolbar flag are stored, the same bits that TdCreate takes
  // back.
  saved.state = dock->state & (KVDOCK_STATE_MASK | KVDOCK_TOOLBAR);
  saved.dockPosition = dock->dockPosition;
  saved.groupSlot = dock->groupSlot;
  // GetWindowPlacement fails unless the length is set first.
  saved.placement.length = sizeof(WINDOWPLACEMENT);
  if (dock->container) GetWindowPlacement(dock->container, &saved.placement);
  Dock_SavePlacement(App_State().root, KVTIME_PLACEMENT_METRIC, saved);
}

LRESULT TdProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_CREATE: return 0;
    // TdDestroy frees the font as well. Whichever comes second finds a null pointer and does
    // nothing.
    case WM_DESTROY: TimeDisplay_FreeGdi(&g_tdState); return 0;
    // The digits' size and origin follow from the client rectangle, so each new size needs a new
    // font.
    case WM_SIZE: TdRelayout(dock); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dock->container, &ps);
      RECT client;
      GetClientRect(dock->container, &client);
      TimeDisplay_Paint(&g_tdState, g_tdPrefs, dc, client);
      EndPaint(dock->container, &ps);
      return 0;
    }
    // Reports the background as erased. TimeDisplay_Paint covers it anyway, and erasing first
    // would make the digits flicker at every refresh.
    case WM_ERASEBKGND: return 1;
    case WM_HELP: KvHelp_ContextHelp(1, dock->container, kTdHelpTopic, 0, nullptr); return 1;
    case WM_CONTEXTMENU: {
      // The coordinates are read as signed values, which are negative on a monitor left of or
      // above the primary one. The pair -1, -1 means the menu was asked for from the keyboard.
      POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (at.x == -1 && at.y == -1) {
        // From the keyboard: just inside the window's top-left corner.
        at = POINT{2, 2};
        ClientToScreen(dock->container, &at);
      }
      TimeDisplay_ShowMenu(dock, at);
      return 0;
    }
    default: return DefWindowProcW(dock->container, msg, w, l);
  }
}

HRESULT TdCreate(void*, tKVDOCKWND* dock, WINDOWPLACEMENT* placement, LPARAM) {
  // This overwrites the font handle without deleting it, so an earlier window must have freed its
  // font by now, as WM_DESTROY and TdDestroy do.
  g_tdState = tKVTIMEDISPLAY{};
  TimeDisplay_SetKind(&g_tdState, g_tdPrefs.kind, g_tdPrefs);
  // The texts are still empty here. Laid out for a length of 0, the digits would each be half the
  // window wide until the first refresh.
  g_tdState.layoutLength = TimeDisplay_MinDigits(&g_tdPrefs);
  tKVDOCKSLOTPLACEMENT saved{};
  // When nothing is stored, the caller's placement and the dock's state stay as they are, and
  // creation still succeeds.
  if (placement && App_State().root &&
      Dock_LoadPlacement(App_State().root, KVTIME_PLACEMENT_METRIC, &saved) == S_OK) {
    *placement = saved.placement;
    // Where it was: floating or docked, as it was left.
    const DWORD keep = KVDOCK_STATE_MASK | KVDOCK_TOOLBAR;
    // The kept bits are replaced by the stored ones and the dock's other bits are left alone. The
    // torn state is never brought back.
    dock->state = (dock->state & ~keep) | (saved.state & keep & ~static_cast<DWORD>(KVDOCK_STATE_TORN));
    dock->dockPosition = saved.dockPosition;
    dock->groupSlot = saved.groupSlot;
  }
  return S_OK;
}

void TdDestroy(tKVDOCKWND*) { TimeDisplay_FreeGdi(&g_tdState); }

// Told before its container closes: where it was is kept for next time.
void TdTearOff(tKVDOCKWND* dock, int tearOff, int phase) {
  if (dock && !tearOff && phase == 1) TdSavePlacement(dock);
}

// The entries are positional and have to follow the order of tKVDOCKOPS; null marks a hook this
// window does not supply.
const tKVDOCKOPS kTdOps = {TdProc, nullptr, TdCreate, TdDestroy, nullptr, nullptr, TdTearOff, nullptr, nullptr};

// Reads and keeps the colour dialog's 16 custom colours.
void TdCustomColours(COLORREF colours[16], bool save) {
  HKVMETRIC root = App_State().root;
  if (!root) return;
  BYTE bytes[64] = {};
  if (save) {
    // Each colour is stored as four bytes, lowest first: 0x00C08040 becomes 40 80 C0 00. The
    // reading loop below has to keep the same order.
    for (int i = 0; i < 16; ++i)
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<BYTE>(colours[i] >> (8 * b));
    KvSetMetricBinary(root, KVTIME_CUSTOM_COLOURS_METRIC, bytes, sizeof bytes);
    return;
  }
  DWORD got = 0;
  // Only a complete set of 64 bytes is accepted. Otherwise the caller's array stays as it was,
  // which is why TdChooseColour fills it with white first.
  if (FAILED(KvGetMetricBinaryEx(root, KVTIME_CUSTOM_COLOURS_METRIC, bytes, sizeof bytes, &got)) || got != 64) return;
  for (int i = 0; i < 16; ++i)
    colours[i] = static_cast<COLORREF>(bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                                       (static_cast<DWORD>(bytes[i * 4 + 3]) << 24));
}

void TdChooseColour(DWORD* preference, HWND owner) {
  COLORREF custom[16];
  std::fill(custom, custom + 16, RGB(255, 255, 255));
  TdCustomColours(custom, false);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  // The dialog needs a real colour, so a system colour index is resolved first. Once the user
  // confirms, the preference holds a plain colour and no longer follows the system's.
  cc.rgbResult = TimeDisplay_Colour(*preference);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  // A cancelled dialog changes nothing.
  if (!ChooseColorW(&cc)) return;
  *preference = cc.rgbResult & 0xFFFFFF;
  // Reached only after the dialog was confirmed, so custom colours mixed in a cancelled one are
  // not kept.
  TdCustomColours(custom, true);
}

}  // namespace

tKVTIMEDISPLAY* TimeDisplay_State() { return &g_tdState; }
tKVTIMEPREFS* TimeDisplay_Prefs() { return &g_tdPrefs; }

int TimeDisplay_Show(BOOL close, BOOL allocateOnly) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  tKVDOCKWND* dock = frame->slots[kTdSlot];
  // Both flags together have to be tested before `allocateOnly` alone, which creates nothing and
  // just reports success.
  if (close && allocateOnly) {
    if (dock) Dock_DestroyWindow(dock);
    return 1;
  }
  if (allocateOnly) return 1;
  // `close` matters only while the window exists. Without one, the call goes on to create it, so a
  // caller that passes `close` gets a toggle.
  if (dock) {
    if (close) Dock_DestroyWindow(dock);
    else Dock_Activate(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  // The window starts as a floating one with an empty placement, which TdCreate replaces when an
  // earlier placement was saved.
  dock = Dock_CreateWindow(KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR_ALLOWED, frame, &kTdOps, App_String(kTdCaption),
                           &placement, kTdSlot, 0, 32, 0);
  if (!dock) return 0;
  // Gives the digits a font even if no WM_SIZE has laid them out yet.
  TdRelayout(dock);
  return 1;
}

void TimeDisplay_SavePlacement() { TdSavePlacement(TdDock()); }

// Windows other than the Time window get 0, so callers may pass any handle.
int TimeDisplayWnd_GetTopOffset(HWND window) {
  tKVDOCKWND* dock = TdDock();
  return dock && dock->container == window ? TimeDisplay_LabelHeight() : 0;
}

int TimeDisplay_LabelHeight() {
  if (!g_tdState.label[0]) return 0;
  const SIZE* cell = KvGetUIFontSize(kTdLabelFont);
  return (cell ? static_cast<int>(cell->cy) : 0) + 1;
}

tKVDOCKWND* TimeDisplay_TearOff(const RECT* screen, BOOL startDrag) {
  if (!TdDock()) TimeDisplay_Show(FALSE, FALSE);
  tKVDOCKWND* dock = TdDock();
  if (!dock || !screen) return dock;
  if ((dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_FLOATING)
    Dock_ChangeState(dock, KVDOCK_STATE_FLOATING, dock->dockPosition, dock->groupSlot, FALSE);
  // The container is checked only after the change of state, and everything below needs it.
  if (!dock->container) return dock;
  SetWindowPos(dock->container, nullptr, screen->left, screen->top, screen->right - screen->left,
               screen->bottom - screen->top, SWP_NOZORDER);
  ShowWindow(dock->container, SW_SHOWNORMAL);
  if (startDrag) {
    // The press that tore it off goes on as a move of the new window's caption.
    POINT at{};
    GetCursorPos(&at);
    // Posted rather than sent: moving a window by its caption runs a message loop of its own, and
    // the caller would not get the dock back until the drag ended.
    PostMessageW(dock->container, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  }
  return dock;
}

HWND TimeDisplayWnd_CursorField(RECT* field) {
  tKVDOCKWND* dock = TdDock();
  // `field` is written only when a window is returned, so callers must check the result before
  // using it.
  if (!dock || !dock->container || !IsWindowVisible(dock->container)) return nullptr;
  GetClientRect(dock->container, field);
  field->top += TimeDisplayWnd_GetTopOffset(dock->container);
  return dock->container;
}


void TimeDisplay_UpdateTexts() {
  tKVDOCKWND* dock = TdDock();
  // The length is worked out again because the minimum digit count may have changed since the
  // texts were last set.
  g_tdState.layoutLength = std::max(g_tdState.mainLength, TimeDisplay_MinDigits(&g_tdPrefs));
  TdRelayout(dock);
}

void TimeDisplay_ShowMenu(tKVDOCKWND* dock, POINT screen) {
  HMENU popup = UI_LoadPopupMenu(kTdMenu, 0);
  if (!popup) return;
  // The submenu is found by its position, so the order of items in menu 131 must match
  // kTdFormatSubmenu.
  HMENU formats = GetSubMenu(popup, kTdFormatSubmenu);
  if (formats) DeleteMenu(formats, KVCMD_VIEW_RULER_FORMAT_MEASURES_AND_BEATS, MF_BYCOMMAND);
  // The kinds 0 to 3 map onto consecutive command ids, and TimeDisplay_OnCommand relies on the
  // same order. The mark follows the kind on show, which can be the forced incoming time code
  // rather than the preference.
  CheckMenuRadioItem(popup, KVCMD_MENU_TIME_AT_CURSOR, KVCMD_MENU_MIDI_CLOCK_OUT, KVCMD_MENU_TIME_AT_CURSOR + static_cast<UINT>(std::clamp(g_tdState.kind, 0, 3)), MF_BYCOMMAND);
  // The time format affects only the cursor's time, so its submenu is greyed for the time codes
  // and the clock.
  EnableMenuItem(popup, kTdFormatSubmenu, MF_BYPOSITION | (g_tdState.kind == KVTIME_CURSOR ? MF_ENABLED : MF_GRAYED));
  if (formats)
    CheckMenuRadioItem(formats, KVCMD_VIEW_RULER_FORMAT_SAMPLES, KVCMD_VIEW_RULER_FORMAT_LAST, KVCMD_VIEW_RULER_FORMAT_SAMPLES + static_cast<UINT>(std::clamp(g_tdPrefs.timeFormat, 0, 18)),
                       MF_BYCOMMAND);
  Sync_UpdateMenu(popup, KVCMD_SYNC_GENERATE_MTC, KVCMD_SYNC_GENERATE_MIDI, KVCMD_SYNC_LISTEN_TO_MTC);
  tKVLIST* const tables[3] = {Keys_Table(KVKEYS_EDIT), Keys_Table(KVKEYS_TRACKVIEW), Keys_Table(KVKEYS_GLOBAL)};
  Keys_AppendKeyNamesToMenu(popup, tables, 3, TRUE);
  HWND owner = dock && dock->container ? dock->container : App_State().frameWindow;
  const UINT chosen = UI_TrackPopupMenu(owner, popup, &screen, TPM_LEFTALIGN | TPM_TOPALIGN);
  // Zero means the menu was closed without a choice.
  if (chosen) TimeDisplay_OnCommand(dock, chosen);
}

void TimeDisplay_OnCommand(tKVDOCKWND* dock, UINT command) {
  HWND frame = App_State().frameWindow;
  HWND owner = dock && dock->container ? dock->container : frame;
  if (command >= KVCMD_MENU_TIME_AT_CURSOR && command <= KVCMD_MENU_MIDI_CLOCK_OUT) {
    // The preference is set along with the state, or the next refresh would switch the display
    // back. The digits of the old kind stay until that refresh brings new texts.
    g_tdPrefs.kind = static_cast<int>(command - KVCMD_MENU_TIME_AT_CURSOR);
    TimeDisplay_SetKind(&g_tdState, g_tdPrefs.kind, g_tdPrefs);
    TimeDisplay_UpdateTexts();
  } else if ((command >= KVCMD_VIEW_RULER_FORMAT_SAMPLES && command <= KVCMD_VIEW_RULER_FORMAT_LAST) || command == KVCMD_SYNC_LISTEN_TO_MTC || command == KVCMD_SYNC_GENERATE_MTC || command == KVCMD_SYNC_GENERATE_MIDI) {
    // Time formats and synchronisation are the frame's.
    if (frame) SendMessageW(frame, WM_COMMAND, command, 0);
  } else if (command == KVCMD_EDIT_SELECTION_START_TICKS || command == KVCMD_EDIT_SELECTION_START_TIME) {
    // The cursor's edit fields belong to the track view.
    tKVFRAME* context = Frame_Context();
    TimeDisplay_BeginEdit(context ? context->trackView : nullptr,
                          command == KVCMD_EDIT_SELECTION_START_TICKS ? KVTDEDIT_WINDOW_BEATS : KVTDEDIT_WINDOW_TIME);
  } else if (command == KVCMD_MENU_RESET_TEXT_COLOR) {
    g_tdPrefs.textColour = KVTIME_SYSCOLOR | COLOR_BTNTEXT;
  } else if (command == KVCMD_MENU_RESET_BACKGROUND_COLOR) {
    g_tdPrefs.backColour = KVTIME_SYSCOLOR | COLOR_BTNFACE;
  } else if (command == KVCMD_MENU_CHANGE_TEXT_COLOR) {
    TdChooseColour(&g_tdPrefs.textColour, owner);
  } else if (command == KVCMD_MENU_CHANGE_BACKGROUND_COLOR) {
    TdChooseColour(&g_tdPrefs.backColour, owner);
  }
  // The dock is looked up again instead of using the argument, which may be null or may have been
  // closed by the command. This repaint is also what makes a new colour visible, as colours need
  // no new layout.
  if (tKVDOCKWND* shown = TdDock(); shown && shown->container) InvalidateRect(shown->container, nullptr, FALSE);
}
