// Mouse routing to the panes and the edit-tool switch. During a capture the
// hot code stays as the button-down left it, so the pane that took the press
// keeps the mouse.
#include "host/services.h"
#include "platform/window/commctrl.h"
#include "tarnk/skins/kvwheel.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvInputNoTool = 9;
constexpr int kTvInputSelectionTool = 4;
// The order the tool cycle walks (the Zoom tool is not in it).
constexpr int kTvInputCycle[] = {0, 4, 1, 2, 3, 5, 7, 8};
constexpr DWORD kTvInputUpdateTools = 0x4;

// Bits 16 to 19 of the hot code pick the pane, so the answer is only as fresh as hotCode.
tKVTVPANE* TvInput_HotPane(tKVTRACKVIEW* view) { return view->panes[(view->hotCode >> 16) & 0xF]; }

bool TvInput_ButtonDown(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
}

// The focus moves to the pane the clicked pane names, or to the event area.
void TvInput_FocusOnPress(tKVTRACKVIEW* view) {
  tKVTVPANE* pane = TvInput_HotPane(view);
  if (pane->flags & KVTVP_ASKFOCUS) {
    if (!pane->ops || !pane->ops->hook) return;
    // The hook answers with a pane index; one outside 0 to KVTV_PANES - 1 leaves the focus where
    // it is.
    const LRESULT index = pane->ops->hook(view, pane, KVTV_HOOK_FOCUS, 0, 0);
    if (index >= 0 && index < KVTV_PANES) TrackView_SetFocusPane(view, static_cast<int>(index));
    return;
  }
  TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
}

}  // namespace

LRESULT TrackView_RouteMouse(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The casts keep the sign: during a capture the mouse can be left of or above the window, where
  // coordinates are negative.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  // The wheel is offered to the window under the pointer, then to the hot pane, and last to the
  // view's own handler for three of the panes. During a drag it skips all this and reaches the hot
  // pane below as a plain message.
  if (msg == WM_MOUSEWHEEL && view->dragMode == 0) {
    // Another window of the program under the pointer takes the wheel itself.
    if (view->window && KvWheel_PassToHover(view->window, wParam, lParam)) return KVTV_WHEEL_CONSUMED;
    tKVTVPANE* pane = TvInput_HotPane(view);
    if (pane->ops && pane->ops->input &&
        pane->ops->input(view, pane, KVTV_INPUT_WHEEL, wParam, lParam) == KVTV_WHEEL_CONSUMED)
      return KVTV_WHEEL_CONSUMED;
    const DWORD index = (view->hotCode >> 16) & 0xF;
    if (index == KVTV_PANE_EVENTS || index == KVTV_PANE_VIDEO || index == KVTV_PANE_BUSES) {
      TrackView_OnWheel(view, wParam, lParam);
      return KVTV_WHEEL_CONSUMED;
    }
    return 0;
  }
  if (TvInput_ButtonDown(msg)) {
    // With KVTVA_REPAINT set the hit is tested afresh first, because both the focus and the press
    // go to the pane in the hot code.
    if ((view->aux & KVTVA_REPAINT) && view->dragMode == 0) TrackView_HitTest(view, x, y);
    if (view->state & KVTVS_TIPSHOWN) {
      view->state &= ~KVTVS_TIPWANTED;
      TrackView_RemoveTrackingTip(view);
    }
    TvInput_FocusOnPress(view);
  }
  if (msg == WM_MOUSEMOVE && view->feedbackId != 0 && view->dragMode == 0 && view->window) {
    // Feedback of another pane goes when the mouse moves on.
    if (TrackView_CodeAt(view, x, y) != view->hotCode) TrackView_DrawDragFeedback(view, nullptr, 0, nullptr, nullptr);
  }
  if ((view->state & KVTVS_TIPSHOWN) && view->tooltip) {
    MSG relay{view->window, msg, wParam, lParam, 0, {x, y}};
    SendMessageW(view->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  LRESULT result = 0;
  tKVTVPANE* pane = TvInput_HotPane(view);
  if (pane->ops && pane->ops->input) result = pane->ops->input(view, pane, msg, wParam, lParam);
  if ((view->aux & KVTVA_REPAINT) && view->dragMode == 0 && view->window) {
    if (HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW)) SetCursor(arrow);
  }
  return result;
}

int TrackView_SetEditTool(tKVTRACKVIEW* view, int index) {
  if (index < 0 || index >= kTvInputNoTool || !view->tools[index]) return 0;
  tKVTVPANE* events = view->panes[KVTV_PANE_EVENTS];
  const int previous = view->tool;
  const bool previousKept = previous == 3 || previous == 5;
  if (index != previous) {
    // The old table hears of the switch with 1 while view->tool still names the old tool, the new
    // table with 2 once both are in place.
    if (events->ops && events->ops->toolSwitch) events->ops->toolSwitch(view, events, 1, index);
    view->tool = index;
    events->ops = view->tools[index];
    if (events->ops && events->ops->toolSwitch) events->ops->toolSwitch(view, events, 2, index);
    if (!view->window || GetCapture() != view->window) TrackView_RefreshHit(view);
  }
  view->lastToolHit = -1;
  if (view == TrackView_Main()) {
    tKVTVPANE* display = view->panes[KVTV_PANE_TIMEDISPLAY];
    if (TrackView_KeepsTimeSelection(view)) {
      // The loop region becomes the time selection unless the selection tool is chosen or the tool
      // before was 3 or 5.
      if (!previousKept && view->loopLength != 0 && index != kTvInputSelectionTool)
        TrackView_SetCursorAndSelection(view, view->loopStart, view->loopLength, 0);
      display->flags &= ~0x7u;
    } else {
      // A tool that keeps no time selection drops one left by the tool before it.
      if (view->selection != 0) {
        view->selection = 0;
        TrackView_Invalidate(view, KVTVI_ALL);
      }
      display->flags |= 0x7u;
    }
    TrackView_Invalidate(view, KVTVI_TIMEDISPLAY);
  }
  return 1;
}

int TrackView_CycleEditTool(tKVTRACKVIEW* view, BOOL forward) {
  constexpr int count = static_cast<int>(sizeof kTvInputCycle / sizeof kTvInputCycle[0]);
  // A current tool outside the cycle counts as position 0, so going forward from it tries tool 4
  // first.
  int at = 0;
  for (int i = 0; i < count; ++i)
    if (kTvInputCycle[i] == view->tool) at = i;
  for (int step = 1; step < count; ++step) {
    // The second remainder brings a negative index back into range: one step back from 0 gives -1,
    // then 7, which is tool 8. A tool that TrackView_SetEditTool refuses is passed over.
    const int next = kTvInputCycle[((at + (forward ? step : -step)) % count + count) % count];
    if (TrackView_SetEditTool(view, next)) {
      Host_PostAppUpdate(kTvInputUpdateTools);
      return 1;
    }
  }
  return 0;
}
