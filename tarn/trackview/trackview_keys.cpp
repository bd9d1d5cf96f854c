// The track view's own keys: the panes see each key first, then the
// transport keys (Enter, Esc, Space) run through the query slots, and while
// no drag runs a fixed table moves the cursor, zooms and turns editing keys
// into the standard edit messages of the view's window.
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kTvKeyDown = WM_KEYDOWN;
constexpr UINT kTvKeyUp = WM_KEYUP;
constexpr WPARAM kTvKeyA = 'A', kTvKeyC = 'C', kTvKeyV = 'V', kTvKeyX = 'X', kTvKeyY = 'Y', kTvKeyZ = 'Z';
constexpr WPARAM kTvKeyNumpad5 = 101, kTvKeyF10 = 121;
// Private edit messages the owner runs: paste as a new take, select all.
constexpr UINT kTvKeyPasteSpecial = 0x7F07;
constexpr UINT kTvKeySelectAll = 0x7F09;

bool TvKeys_Held(int vk) { return GetKeyState(vk) < 0; }
bool TvKeys_IsModifier(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }

LRESULT TvKeys_Send(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam = 0) {
  return view->window ? SendMessageW(view->window, msg, wParam, lParam) : 0;
}

// Modifiers change the tools' cursors: the hot pane's cursor is shown again
// while the mouse is over the view and nothing is being dragged.
void TvKeys_RefreshCursor(tKVTRACKVIEW* view) {
  if (view->dragMode != 0 || (view->autoFlags & KVTVAS_MIDDLE) || !view->window) return;
  const DWORD pos = GetMessagePos();
  POINT p{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  ScreenToClient(view->window, &p);
  const RECT client{0, 0, view->clientWidth, view->clientHeight};
  if (PtInRect(&client, p)) TrackView_ShowHotCursor(view);
}

// The focus pane's hook, then the event area's when the focus is elsewhere.
LRESULT TvKeys_OfferToPanes(tKVTRACKVIEW* view, UINT code, WPARAM key, LPARAM data) {
  tKVTVPANE* focus = view->panes[view->focusPane & 0xF];
  if (focus && focus->ops && focus->ops->hook) {
    if (LRESULT r = focus->ops->hook(view, focus, code, key, data)) return r;
  }
  if (view->focusPane == KVTV_PANE_EVENTS) return 0;
  tKVTVPANE* events = view->panes[KVTV_PANE_EVENTS];
  return events && events->ops && events->ops->hook ? events->ops->hook(view, events, code, key, data) : 0;
}

// Enter stops where playback stood or plays; Esc stops; Space toggles.
void TvKeys_Transport(tKVTRACKVIEW* view, WPARAM key, LPARAM data) {
  const tKVTVQUERYOPS* q = view->queries;
  if (!q) return;
  switch (key) {
    case VK_RETURN:
      // A held Enter must not start playback over and over.
      if (data & (1L << 30)) return;
      if (q->stop && q->stop(view, 1)) return;
      if (q->play) q->play(view, 0);
      return;
    case VK_ESCAPE:
      // With the mouse held, Esc only cancelled the pane's operation.
      if (GetCapture() != view->window && q->stop) q->stop(view, 0);
      return;
    case VK_SPACE:
      if (q->stop && q->stop(view, 0)) return;
      if (q->play) q->play(view, TvKeys_Held(VK_SHIFT) ? 1 : 0);
      return;
    default:
      return;
  }
}

void TvKeys_Table(tKVTRACKVIEW* view, WPARAM key) {
  const bool shift = TvKeys_Held(VK_SHIFT), ctrl = TvKeys_Held(VK_CONTROL), alt = TvKeys_Held(VK_MENU);
  switch (key) {
    case VK_BACK:
      if (alt) TvKeys_Send(view, WM_UNDO, 0);
      else TrackView_PreviousSelection(view);
      return;
    case VK_PRIOR:
    case VK_NEXT:
      TrackView_MoveCursorBy(view, key == VK_PRIOR ? -100 : 100, shift, TRUE);
      return;
    case VK_END:
    case VK_HOME:
      TrackView_GoToEdge(view, key == VK_HOME ? -1 : 1, shift, ctrl);
      return;
    case VK_LEFT:
    case VK_RIGHT:
      // Stepping by video frames is not offered: Alt leaves the cursor alone.
      if (!alt) TrackView_MoveCursorByPixels(view, key == VK_LEFT ? -1 : 1, shift, FALSE);
      return;
    case VK_UP:
    case VK_DOWN:
      TrackView_ZoomStep(view, key == VK_UP, shift, ctrl, alt);
      return;
    case VK_INSERT:
      if (shift) TvKeys_Send(view, WM_PASTE, 0);
      else if (ctrl) TvKeys_Send(view, WM_COPY, 0);
      return;
    case VK_DELETE:
      if (shift) TvKeys_Send(view, WM_CUT, 0);
      else if (!ctrl) TvKeys_Send(view, WM_CLEAR, 0);
      return;
    case kTvKeyA:
      if (ctrl) TvKeys_Send(view, kTvKeySelectAll, shift ? 1 : 0);
      return;
    case kTvKeyC:
      if (shift) return;
      if (ctrl) TvKeys_Send(view, WM_COPY, 0);
      else TrackView_CenterOnCursor(view);
      return;
    case VK_DECIMAL:
    case VK_OEM_PERIOD:
    case VK_OEM_5:
      TrackView_CenterOnCursor(view);
      return;
    case kTvKeyV:
      if (ctrl) TvKeys_Send(view, shift ? kTvKeyPasteSpecial : WM_PASTE, 0);
      return;
    case kTvKeyX:
      if (ctrl && !shift) TvKeys_Send(view, WM_CUT, 0);
      return;
    case kTvKeyY:
      if (ctrl) TvKeys_Send(view, WM_UNDO, 1);
      return;
    case kTvKeyZ:
      if (ctrl) TvKeys_Send(view, WM_UNDO, shift ? 1 : 0);
      return;
    case kTvKeyNumpad5:
    case VK_OEM_COMMA:
      TrackView_SwapSelectionEnds(view);
      return;
    case kTvKeyF10:
      if (shift) TvKeys_Send(view, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->window), MAKELPARAM(-1, -1));
      return;
    case VK_APPS:
      TvKeys_Send(view, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->window), MAKELPARAM(-1, -1));
      return;
    default:
      return;
  }
}

}  // namespace

void TrackView_OnKey(tKVTRACKVIEW* view, UINT code, WPARAM key, LPARAM data) {
  if (!view) return;
  if (code == kTvKeyDown && (view->autoFlags & KVTVAS_MIDDLE) && key != VK_SHIFT) TrackView_StopAutoScroll(view);
  if (TvKeys_IsModifier(key)) TvKeys_RefreshCursor(view);
  if (code == kTvKeyDown && key == VK_ESCAPE) {
    tKVTVPANE* hot = view->panes[(view->hotCode >> 16) & 0xF];
    if (hot && hot->ops && hot->ops->input) hot->ops->input(view, hot, KVTV_INPUT_CANCEL, key, data);
  }
  if (TvKeys_OfferToPanes(view, code, key, data)) return;
  if (code == kTvKeyDown) TvKeys_Transport(view, key, data);
  if (view->dragMode != 0) return;
  if (code == kTvKeyUp) {
    if ((key == VK_LEFT || key == VK_RIGHT) && !TvKeys_Held(VK_CONTROL) && (view->state & KVTVS_ARROWKEY)) {
      view->state &= ~KVTVS_ARROWKEY;
      if (view->queries && view->queries->arrowKeyUp) view->queries->arrowKeyUp(view);
    }
    return;
  }
  if (code == kTvKeyDown) TvKeys_Table(view, key);
}
