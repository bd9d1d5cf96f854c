// The time display pane's mouse input: a button held down (Skip repeats
// after the keyboard delay at the keyboard rate, a release outside it sends
// nothing), a field double-clicked into its editor, and the fields' menu.
#include <cstdlib>

#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

namespace {

// Menu item n edits field n.
constexpr UINT kTdInputMenuBase = KVCMD_EDIT_SELECTION_START_TICKS - 1;
constexpr UINT kTdInputEditCursor = 1439, kTdInputEditEnd = 1446, kTdInputEditLength = 1447, kTdInputEditStart = 1445;
constexpr int kTdInputMenuChars = 128;

// A hit code carries the pane's id above the local part, as TimeDisplay_HitTest joins them with an
// OR; the mask leaves the number that is compared with the KVTD_HIT values.
DWORD TdInput_Local(DWORD code) { return code & 0xFFFF; }

// Button i has the local code 128 + i, so with 11 buttons 128 gives button[0] and 139 gives null.
// Codes 0 (nothing hit), 1 to 3 (fields) and 127 (inert) also give null, which lets callers pass
// any code unchecked.
tKVTDBUTTON* TdInput_Button(tKVTDSTATE* s, DWORD local) {
  if (local < KVTD_HIT_BUTTON || local >= KVTD_HIT_BUTTON + s->count) return nullptr;
  return &s->button[local - KVTD_HIT_BUTTON];
}

void TdInput_Send(tKVTRACKVIEW* view, UINT command, UINT code) {
  const tKVTDSERVICES& services = TimeDisplayPane_Services();
  if (services.command) services.command(view, command, code);
}

// The starting values of delay and speed stand if the system calls fail: delay 1 waits 1000 ms,
// and speed 31 gives a period of 66 ms.
void TdInput_StartRepeat(tKVTRACKVIEW* view, tKVTDSTATE* s) {
  UINT delay = 1, speed = 31, first = 0, period = 0;
  SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0);
  SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
  TimeDisplay_RepeatTimes(delay, speed, &first, &period);
  s->repeating = FALSE;
  // Only the first delay is set here; TdInput_Timer sets the same timer id again with the period
  // once that first tick arrives.
  if (view->window) SetTimer(view->window, KVTD_REPEAT_TIMER, first, nullptr);
}

void TdInput_StopRepeat(tKVTRACKVIEW* view, tKVTDSTATE* s) {
  if (view->window) KillTimer(view->window, KVTD_REPEAT_TIMER);
  s->repeating = FALSE;
}

// Ownership is tested first so that a capture held by another window is not taken away from it.
void TdInput_Release(tKVTRACKVIEW* view) {
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

void TdInput_Invalidate(tKVTRACKVIEW* view, const RECT& r) {
  if (view->window) InvalidateRect(view->window, &r, FALSE);
}

// Relies on view->hotCode and s->hot describing the spot under the mouse; the hit test fills
// s->hot, and x and y serve only as the origin for the drag threshold.
void TdInput_Press(tKVTRACKVIEW* view, tKVTDSTATE* s, UINT message, int x, int y) {
  s->press = POINT{x, y};
  s->doubleClick = message == WM_LBUTTONDBLCLK;
  const DWORD local = TdInput_Local(view->hotCode);
  tKVTDBUTTON* b = TdInput_Button(s, local);
  if (b) {
    s->drag = kKvTdButtonPressed;
    // The whole local code is kept, not the index, so that 0 can mean that no button is down.
    s->pressed = static_cast<int>(local);
    TdInput_Invalidate(view, s->hot);
    if (b->style & KVTD_STYLE_REPEAT) TdInput_StartRepeat(view, s);
    TdInput_Send(view, b->command, KVTD_CODE_PRESSED);
  } else {
    // This state also covers an inert button and empty pane area; TdInput_Up checks the code again
    // before it opens an editor.
    s->drag = kKvTdFieldPressed;
  }
  // With the capture, moves and the release still arrive when the mouse leaves the window.
  // TdInput_Timer also needs it, and sends no repeats without it.
  if (view->window) SetCapture(view->window);
}

void TdInput_Move(tKVTRACKVIEW* view, tKVTDSTATE* s, int x, int y) {
  if (s->drag == kKvTdFieldPressed) {
    // Past the system's drag distance the press stops counting as a click, so a double-click that
    // turns into a drag opens no editor. Nothing here leads back to kKvTdFieldPressed.
    if (std::abs(x - s->press.x) > GetSystemMetrics(SM_CXDRAG) || std::abs(y - s->press.y) > GetSystemMetrics(SM_CYDRAG))
      s->drag = kKvTdFieldDragged;
    return;
  }
  if (s->drag != kKvTdButtonPressed) return;
  const DWORD local = TdInput_Local(view->hotCode);
  const POINT p{x, y};
  // Off the rectangle this is 0, for which TdInput_Button finds no button, so both the repeats and
  // the click are held back. The drag state stays as it is, and the press can resume when the
  // mouse returns.
  const int now = PtInRect(&s->hot, p) && TdInput_Button(s, local) ? static_cast<int>(local) : 0;
  if (now == s->pressed) return;
  // Back over the held button it is pressed again; outside it the release sends nothing.
  s->pressed = now ? now : 0;
  TdInput_Invalidate(view, s->hot);
}

void TdInput_Up(tKVTRACKVIEW* view, tKVTDSTATE* s) {
  // The capture goes first, so the editor or the command below starts without this window holding
  // the mouse.
  TdInput_Release(view);
  // The editor opens on the release of the second click. Local code 2, the end field, becomes
  // KVCMD_EDIT_SELECTION_START_TICKS + 1.
  if (s->drag == kKvTdFieldPressed && s->doubleClick) {
    const DWORD local = TdInput_Local(view->hotCode);
    if (local >= KVTD_HIT_START && local <= KVTD_HIT_LENGTH)
      TimeDisplay_OnCommand(view, 0, KVCMD_EDIT_SELECTION_START_TICKS + local - KVTD_HIT_START);
  } else if (s->drag == kKvTdButtonPressed) {
    // The timer is stopped before the click is sent, so no repeat follows it.
    TdInput_StopRepeat(view, s);
    if (tKVTDBUTTON* b = TdInput_Button(s, static_cast<DWORD>(s->pressed))) {
      // Cleared before the repaint so the button is drawn raised again; b still points to the
      // button whose command goes out.
      s->pressed = 0;
      TdInput_Invalidate(view, s->hot);
      TdInput_Send(view, b->command, KVTD_CODE_CLICK);
    }
  }
  s->pressed = 0;
  s->drag = kKvTdIdle;
}

void TdInput_Timer(tKVTRACKVIEW* view, tKVTDSTATE* s) {
  // A tick outside a captured button press is ignored, such as one already queued when the button
  // was let go.
  if (s->drag != kKvTdButtonPressed || !view->window || GetCapture() != view->window) return;
  tKVTDBUTTON* b = TdInput_Button(s, static_cast<DWORD>(s->pressed));
  if (!s->repeating) {
    // After the keyboard delay the timer runs at the keyboard rate.
    UINT delay = 1, speed = 31, first = 0, period = 0;
    SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0);
    SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
    TimeDisplay_RepeatTimes(delay, speed, &first, &period);
    SetTimer(view->window, KVTD_REPEAT_TIMER, period, nullptr);
    s->repeating = TRUE;
  }
  // The first tick sends a repeat too. While the mouse is off the button b is null, but the timer
  // keeps running, so repeats go on as soon as it comes back.
  if (b && (b->style & KVTD_STYLE_REPEAT)) TdInput_Send(view, b->command, KVTD_CODE_REPEAT);
}

void TdInput_Menu(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam) {
  const DWORD local = TdInput_Local(view->menuHitCode);
  if (!view->menuByMouse || local < KVTD_HIT_START || local > KVTD_HIT_LENGTH) return;
  const tKVTDSERVICES& services = TimeDisplayPane_Services();
  // The start field shows the cursor when nothing is selected, so its item is named after what the
  // user sees; the command is the same in both cases.
  UINT id = local == KVTD_HIT_START ? (view->selection ? kTdInputEditStart : kTdInputEditCursor)
            : local == KVTD_HIT_END ? kTdInputEditEnd
                                    : kTdInputEditLength;
  LPCWSTR fallback = id == kTdInputEditCursor  ? u"Edit &Cursor Position"
                     : id == kTdInputEditStart ? u"&Edit Selection Start"
                     : id == kTdInputEditEnd   ? u"&Edit Selection End"
                                               : u"&Edit Selection Length";
  LPCWSTR text = services.string ? services.string(id) : nullptr;
  const UINT command = kTdInputMenuBase + local;
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  AppendMenuW(popup, MF_STRING, command, text && *text ? text : fallback);
  SetMenuDefaultItem(popup, command, FALSE);
  const tKVRULERSERVICES& ruler = Ruler_Services();
  // The casts through short keep the sign: on a monitor left of the primary one, a low word of
  // 0xFFF6 is x = -10, not 65526.
  const POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  UINT chosen = 0;
  if (ruler.showPopup) {
    chosen = ruler.showPopup(view, popup, screen);
  } else {
    // TPM_RETURNCMD hands back the chosen id, or 0 when the menu is dismissed, and TPM_NONOTIFY
    // keeps the owner from being sent the command as well.
    chosen = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0,
                                              reinterpret_cast<HWND>(wParam), nullptr));
    DestroyMenu(popup);
  }
  if (chosen) TimeDisplay_OnCommand(view, 0, chosen);
}

}  // namespace

LRESULT TimeDisplay_Input(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM wParam, LPARAM lParam) {
  tKVTDSTATE* s = view->timeDisplay;
  if (!s) return 0;
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  const bool captured = view->window && GetCapture() == view->window;
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A second press during a hold is ignored, so the state of the first one is not overwritten.
      if (s->drag == kKvTdIdle) TdInput_Press(view, s, code, x, y);
      return 0;
    case WM_MOUSEMOVE: TdInput_Move(view, s, x, y); return 0;
    case WM_TIMER: TdInput_Timer(view, s); return 0;
    case WM_LBUTTONUP: TdInput_Up(view, s); return 0;
    case WM_RBUTTONDOWN:
      if (s->drag == kKvTdIdle && !(wParam & MK_LBUTTON) && view->window) SetCapture(view->window);
      return 0;
    case WM_RBUTTONUP:
      // With the left button still down the capture belongs to its drag and must survive the right
      // button's release.
      if (wParam & MK_LBUTTON) return 0;
      // The menu opens only if the window still has the capture taken on the right press, so a
      // release whose press began elsewhere does nothing.
      if (captured) {
        ReleaseCapture();
        TrackView_ShowContextMenu(view, x, y, view->hotCode, TRUE);
      }
      return 0;
    case KVTV_INPUT_CONTEXTMENU: TdInput_Menu(view, wParam, lParam); return 0;
    case KVTV_INPUT_CANCEL:
      // A cancelled press sends no click. The state is reset before the capture is released, so a
      // message raised by the release finds the pane idle.
      s->drag = kKvTdIdle;
      s->pressed = 0;
      TdInput_StopRepeat(view, s);
      TdInput_Release(view);
      if (view->window) {
        InvalidateRect(view->window, nullptr, FALSE);
        UpdateWindow(view->window);
      }
      return 0;
    default: return 0;
  }
}
