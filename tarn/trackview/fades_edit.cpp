// Fade handles on event bodies: the hit test of the fade-in, fade-out and
// gain handles, their cursors, the drag that changes a fade or the gain as
// one undo step (cancel rolls it back), the value tip's text, and the curve
// menu with its commands.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "mixer/mixstate.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/format.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"
#include "trackview/timebars.h"
#include "res/commandids.h"

namespace {

// Lets the user drag fade and gain handles and pick fade curves, with undo around each change. The
// hit code left by TrackView_SetFadeHit is read at the next button press. From there
// g_fadesEditDrag carries the gesture through FadesEdit_Press, FadesEdit_Move and FadesEdit_End,
// and each move recomputes the fades from the values saved at the press. A right click runs a
// separate short path: press, release, popup menu, TrackView_ApplyFadeCommand. Handle codes 1, 2
// and 4 belong to the fade-in, 3, 5 and 9 to the fade-out, and 8 is the gain line.
constexpr DWORD kFadesEditUndo = 73;
constexpr int kFadesEditTolerancePixels = 5;
// A bit in the view's state telling whether the latest press on a handle was a double click; a
// single left or right press clears it.
constexpr DWORD kFadesEditDoubleClick = 0x20000u;
constexpr int kFadesEditPressed = 1;
constexpr int kFadesEditDragging = 4;
constexpr int kFadesEditRightPressed = 12;
// Curve kinds in the order the crossfade pair commands count them; TrackView_FadeCommandKinds
// indexes this table, so reordering it changes what those commands mean.
constexpr LONG kFadesEditKinds[5] = {1, 2, -2, 4, -4};

// One drag at a time in the whole program.
struct FadesEditDrag {
  int phase;  // 0 idle, else kFadesEdit*
  // Set once a move has opened the undo step, and tells FadesEdit_End whether there is a step to
  // close.
  bool undoOpen;
  DWORD code;
  tKVEVENT* event;
  // The fades as they were at the press. Moves work from this copy and not from the event's
  // current values, so rounding does not build up.
  tKVFADE start;
  // Highest gain the dragged event may reach before the loudest selected peer would pass 1.0.
  float gainLimit;
  // Ticks relative to the event's start: the handle's position at the press, and how far it may
  // move to either side of it.
  LONGLONG minOffset, maxOffset, startPos;
  POINT press;
  // Distance from the pointer to the handle at the press, added to later mouse positions.
  int dx, dy;
  // The event's rectangle at the press, used for the whole drag to convert between pixels and
  // values.
  RECT body;
  // Each selected peer's gain at the press, for a gain drag that scales them.
  std::vector<std::pair<tKVEVENT*, float>> peers;
};
FadesEditDrag g_fadesEditDrag{};
// Code of the handle last found under the pointer. It is kept apart from the drag's own code, so a
// new hit result during a drag does not change what is being dragged.
DWORD g_fadesEditHit = 0;

bool FadesEdit_InSide(DWORD code) { return code == 1 || code == 2 || code == 4; }
bool FadesEdit_OutSide(DWORD code) { return code == 3 || code == 5 || code == 9; }

LONGLONG FadesEdit_Length(const tKVEVENT* e) { return Event_GetLength(e); }

// The events a gain drag of a selected event scales: every selected event on
// a track of the same stream kind.
template <typename Fn>
void FadesEdit_ForSelectedPeers(tKVTRACKVIEW* view, const tKVEVENT* dragged, Fn fn) {
  if (!view->project || !dragged->track) return;
  const DWORD kind = dragged->track->streamKind;
  // Walks rows, so tracks without a row in this view contribute no events. The dragged event is
  // passed to fn as well when it is selected and its track has a row.
  for (size_t r = 0; r < view->rows.size(); ++r) {
    tKVTRACK* t = TrackView_GetRowTrack(view, static_cast<int>(r));
    if (!t || t->streamKind != kind || !t->events) continue;
    auto** items = static_cast<tKVEVENT**>(t->events->items);
    for (LONG i = 0; i < t->events->count; ++i)
      if (items[i]->flags & KVEVENTF_SELECTED) fn(items[i]);
  }
}

}  // namespace

// Gives the event's rectangle: vertical extent from its row's event band, horizontal extent from
// its time range. Returns FALSE when the track has no row here or the row has no event band;
// callers then treat the event as having no handles.
BOOL TrackView_EventBody(const tKVTRACKVIEW* view, const tKVEVENT* event, RECT* out) {
  *out = RECT{};
  for (size_t r = 0; r < view->rows.size(); ++r) {
    if (TrackView_GetRowTrack(view, static_cast<int>(r)) != event->track) continue;
    if (!TrackView_RowEventBand(view, static_cast<int>(r), out)) return FALSE;
    int left = 0, right = 0;
    TrackView_EventXRange(view, event, &left, &right);
    out->left = left;
    out->right = right;
    return TRUE;
  }
  return FALSE;
}

// Converts an x position to ticks from the event's start. With a body from 100 to 300 and a length
// of 1000, x = 150 gives 50 * 1000 / 200 = 250. The result is not limited to the event; an empty
// body gives 0.
LONGLONG Fades_XToOffset(const RECT* body, LONGLONG length, int x) {
  const LONG w = body->right - body->left;
  if (w <= 0) return 0;
  return static_cast<LONGLONG>(static_cast<double>(x - body->left) * static_cast<double>(length) / w + 0.5);
}

// The inverse of Fades_XToOffset: offset 250 in the same body gives 150. A zero length returns the
// left edge and avoids the division.
int Fades_OffsetToX(const RECT* body, LONGLONG length, LONGLONG offset) {
  if (length <= 0) return body->left;
  const double x = body->left + static_cast<double>(body->right - body->left) / static_cast<double>(length) *
                                    static_cast<double>(offset);
  // Far offsets at high zoom could exceed what an int holds, so the value is limited while it is
  // still a double.
  return static_cast<int>(std::clamp(x, body->left - 32768.0, body->left + 32767.0));
}

// The inverse of TrackView_GainToY, leaving the same two pixels free at the bottom. With top 0 and
// bottom 102, y = 0 gives 1.0, y = 50 gives 0.5 and y = 100 gives 0. Positions beyond the body are
// clamped.
float Fades_YToGain(const RECT* body, int y) {
  if (body->top == body->bottom) return 0.0f;
  const double g = static_cast<double>(body->bottom - y - 2) / (body->bottom - body->top - 2);
  return static_cast<float>(std::clamp(g, 0.0, 1.0));
}

// The pixel tolerance expressed in ticks at the current zoom: 1000 ticks over 200 pixels give 25
// ticks for 5 pixels.
LONGLONG Fades_Tolerance(const RECT* body, LONGLONG length) {
  const LONG w = body->right - body->left;
  if (w <= 0) return 0;
  return static_cast<LONGLONG>(std::floor(static_cast<double>(length) / w * kFadesEditTolerancePixels + 0.5));
}

// Returns the code of the handle under the pointer, or 0. The horizontal test uses tick and not x,
// and the fade-in is tried before the fade-out, so it wins where the two overlap. The last block
// makes the gain line itself a handle.
DWORD TrackView_HitFadeHandle(tKVTRACKVIEW* view, tKVEVENT* event, tKVEVENT* current, int x, int y, LONGLONG tick) {
  (void)x;
  RECT b{};
  if (!event || !TrackView_EventBody(view, event, &b)) return 0;
  const LONGLONG length = FadesEdit_Length(event);
  const LONGLONG v = Fades_Tolerance(&b, length);
  const LONGLONG off = tick - event->start;
  const tKVFADE& f = event->fade;
  const int gy = TrackView_GainToY(b.top, b.bottom, f.gain);
  const bool nearGain = y >= gy - 5 && y <= gy + 5;
  // Without a fade the handle sits in the body's top corner, reachable from two pixels above the
  // edge to six below it.
  const bool atTop = y >= b.top - 2 && y <= b.top + 6;
  // The fade-in's handle at its end, or the top-left corner without one.
  if (off <= std::max<LONGLONG>(f.fadeIn, 0) + v) {
    if (f.fadeIn <= 0) {
      if (std::llabs(off) <= v && atTop) return 4;
    } else if (event == current && std::llabs(off - f.fadeIn) <= v) {
      // At a fade's end the height decides: close to the gain level gives the combined code,
      // elsewhere the plain fade code.
      return nearGain ? 4 : 1;
    }
  }
  // An event that is not the current one offers just its top-left corner, for starting a fade-in.
  if (event != current) return 0;
  if (f.fadeOut > 0) {
    if (std::llabs(off - (length - f.fadeOut)) <= v) return nearGain ? 5 : 3;
  } else if (std::llabs(off - length) <= v && atTop) {
    return 5;
  }
  if (g_kvPrefs.showXFadeMode >= 2 && b.bottom - b.top > g_kvPrefs.minTrackHeightForEnvelopes && nearGain &&
      y >= b.top - 2) {
    // Covers fades shorter than the tolerance, where the pointer is at the event's edge but too
    // far from the fade's end. With v = 25, fadeIn = 10 and off = -20, the earlier test sees a
    // distance of 30 and fails, while the edge is 20 away and matches.
    if (f.fadeIn > 0 && f.fadeIn <= v && std::llabs(off) <= v) return 4;
    if (f.fadeOut < 0) return 8;
    if (f.fadeOut > 0 && f.fadeOut <= v && std::llabs(off - length) <= v) return 5;
    return 8;
  }
  return 0;
}

DWORD TrackView_FadeCursor(DWORD code) {
  switch (code) {
    case 1:
    case 2:
    case 4: return 102;
    case 3:
    case 5:
    case 9: return 103;
    case 6:
    case 7:
    case 8: return 6;
    default: return 0x7F00;
  }
}

void TrackView_SetFadeHit(DWORD code) { g_fadesEditHit = code; }
DWORD TrackView_GetFadeHit() { return g_fadesEditHit; }

// Also TRUE while a right press waits for its release, since that uses the phase as well.
BOOL TrackView_FadeDragActive() { return g_fadesEditDrag.phase != 0 ? TRUE : FALSE; }

namespace {

// Returns the drag to idle and gives up the mouse capture if this window holds it. It does not
// close an undo step; FadesEdit_End does that before calling here.
void FadesEdit_Release(tKVTRACKVIEW* view) {
  if (view->window && GetCapture() == view->window) ReleaseCapture();
  g_fadesEditDrag.phase = 0;
  g_fadesEditDrag.event = nullptr;
  view->dragMode = 0;
}

// Records the state a drag needs and captures the mouse, but changes no event and opens no undo
// step, so a plain click leaves no trace in the undo list. Without an event, a valid code or a
// visible body nothing starts.
void FadesEdit_Press(tKVTRACKVIEW* view, UINT msg, DWORD code, int x, int y) {
  tKVEVENT* e = view->hit.event;
  FadesEditDrag& d = g_fadesEditDrag;
  if (!e || code == 0 || code > 9 || !TrackView_EventBody(view, e, &d.body)) return;
  if (msg == WM_LBUTTONDBLCLK)
    view->state |= kFadesEditDoubleClick;
  else
    view->state &= ~kFadesEditDoubleClick;
  const LONGLONG length = FadesEdit_Length(e);
  d.code = code;
  d.event = e;
  d.start = e->fade;
  d.gainLimit = 1.0f;
  d.press = POINT{x, y};
  d.undoOpen = false;
  d.startPos = 0;
  d.minOffset = d.maxOffset = 0;
  d.peers.clear();
  if (FadesEdit_InSide(code)) {
    d.startPos = e->fade.fadeIn;
    // These limits keep the fade-in between 0 and the event's length: with length 1000 and fadeIn
    // 200 the handle may move from -200 to +800.
    d.minOffset = -e->fade.fadeIn;
    d.maxOffset = length - e->fade.fadeIn;
  } else if (FadesEdit_OutSide(code)) {
    // The fade-out is measured from the end, so its sign is reversed: with length 1000 and fadeOut
    // 300 the handle starts at 700 and may move from -700 to +300, and moving right shortens the
    // fade.
    d.startPos = length - e->fade.fadeOut;
    d.minOffset = e->fade.fadeOut - length;
    d.maxOffset = e->fade.fadeOut;
  } else if (code == 8 && (e->flags & KVEVENTF_SELECTED)) {
    float largest = 0.0f;
    FadesEdit_ForSelectedPeers(view, e, [&](tKVEVENT* p) {
      d.peers.emplace_back(p, p->fade.gain);
      largest = std::max(largest, p->fade.gain);
    });
    // With the dragged gain at 0.5 and the loudest peer at 0.8 the limit is 0.625. The factor is
    // then at most 0.625 / 0.5 = 1.25, which brings the peer to exactly 1.0. The proportions
    // therefore survive a drag to the top.
    d.gainLimit = largest > 0.0f ? std::min(1.0f, e->fade.gain / largest) : 1.0f;
  }
  // Zero must lie inside the range, whatever the stored fades are, because std::clamp in
  // FadesEdit_Move needs its lower bound not to exceed the upper one.
  d.minOffset = std::min<LONGLONG>(d.minOffset, 0);
  d.maxOffset = std::max<LONGLONG>(d.maxOffset, 0);
  // The handle keeps its place under the pointer instead of jumping to it.
  d.dx = (code == 8 ? x : Fades_OffsetToX(&d.body, length, d.startPos)) - x;
  d.dy = TrackView_GainToY(d.body.top, d.body.bottom, e->fade.gain) - y;
  if (code != 8 && code != 4 && code != 5) d.dy = 0;
  d.phase = kFadesEditPressed;
  view->dragMode = kFadesEditPressed;
  view->lastHitPoint = POINT{x, y};
  TrackView_ArmFadeTip(view, e, code);
  if (view->window) SetCapture(view->window);
}

void FadesEdit_Move(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  FadesEditDrag& d = g_fadesEditDrag;
  tKVEVENT* e = d.event;
  if (!e) return;
  if (d.phase == kFadesEditPressed) {
    // A wobble of one pixel in either direction still counts as a click.
    if (std::abs(x - d.press.x) <= 1 && std::abs(y - d.press.y) <= 1) return;
    if (view->project) {
      // Opened once, on the first real move, and the events are recorded before anything below
      // modifies them, so that a cancel can restore them.
      Undo_Begin(view->project, kFadesEditUndo, u"Event Fades");
      d.undoOpen = true;
      if (d.code == 8 && (e->flags & KVEVENTF_SELECTED))
        FadesEdit_ForSelectedPeers(view, e,
                                   [&](tKVEVENT* p) { Undo_RecordEvent(view->project, p, kUndoKindEvent, 0); });
      else
        Undo_RecordEvent(view->project, e, kUndoKindEvent, 0);
    }
    d.phase = kFadesEditDragging;
    view->dragMode = kFadesEditDragging;
  }
  const int px = std::clamp(x + d.dx, static_cast<int>(d.body.left), static_cast<int>(d.body.right + 1));
  const int py = std::clamp(y + d.dy, static_cast<int>(d.body.top), static_cast<int>(d.body.bottom + 1));
  const LONGLONG length = FadesEdit_Length(e);
  // Starts again from the fades at the press, with the one dragged value replaced below.
  tKVFADE f = d.start;
  if (d.code == 8) {
    f.gain = std::min(Fades_YToGain(&d.body, py), d.gainLimit);
    if (e->flags & KVEVENTF_SELECTED) {
      // The others follow in proportion to their own gains at the press.
      const float factor = d.start.gain > 0.0f ? f.gain / d.start.gain : 1.0f;
      for (const auto& [p, gain] : d.peers) {
        // The dragged event is left out because the call after this branch sets its fades.
        if (p == e) continue;
        tKVFADE pf = p->fade;
        pf.gain = std::clamp(gain * factor, 0.0f, 1.0f);
        Event_SetFades(p, &pf);
      }
    }
  } else {
    LONGLONG pos = Fades_XToOffset(&d.body, length, px);
    // Snapping works on absolute time, hence the event's start is added and taken off again.
    // Holding Shift turns it off. The clamp comes afterwards because a snapped position may lie
    // outside the allowed range.
    if (!(keys & MK_SHIFT)) pos = TrackView_SnapEventTime(view, e, e->start + pos) - e->start;
    const LONGLONG delta = std::clamp(pos - d.startPos, d.minOffset, d.maxOffset);
    if (FadesEdit_InSide(d.code)) {
      f.fadeIn = d.start.fadeIn + delta;
      // The two fades may not overlap, so the other one gives way. With length 1000, fadeIn
      // dragged to 800 cuts a fadeOut of 300 to 200; dragging back to 600 restores 300, since f
      // began from the saved fades.
      f.fadeOut = std::min(f.fadeOut, length - f.fadeIn);
    } else {
      f.fadeOut = d.start.fadeOut - delta;
      f.fadeIn = std::min(f.fadeIn, length - f.fadeOut);
    }
  }
  Event_SetFades(e, &f);
  if (view->project) Undo_MarkChanged(view->project);
  if (view->window) TrackView_Invalidate(view, 0);
  view->lastHitPoint = POINT{x, y};  // where the tip follows the mouse
  TrackView_ShowFadeTip(view);
}

// Closes the gesture for both a normal release and a cancel; with rollBack the undo step is
// reverted instead of kept. The tip is hidden before the drag state is reset.
void FadesEdit_End(tKVTRACKVIEW* view, BOOL rollBack) {
  g_fadesEditDrag.peers.clear();
  if (g_fadesEditDrag.undoOpen && view->project) Undo_End(view->project, rollBack);
  g_fadesEditDrag.undoOpen = false;
  TrackView_HideFadeTip(view);
  FadesEdit_Release(view);
  if (view->window) TrackView_Invalidate(view, 0);
}

}  // namespace

LRESULT TrackView_FadeMouse(tKVTRACKVIEW* view, UINT msg, WPARAM keys, LPARAM point) {
  // The casts to short keep the sign: with the mouse captured, coordinates left of or above the
  // window are negative.
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  FadesEditDrag& d = g_fadesEditDrag;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A left press is ignored while the right button is down or another gesture is running, so
      // two gestures cannot share the drag state.
      if (!(keys & MK_RBUTTON) && d.phase == 0) FadesEdit_Press(view, msg, g_fadesEditHit, x, y);
      break;
    case WM_MOUSEMOVE:
      if (d.phase == kFadesEditPressed || d.phase == kFadesEditDragging) FadesEdit_Move(view, keys, x, y);
      break;
    case WM_LBUTTONUP:
      if (d.phase == kFadesEditPressed || d.phase == kFadesEditDragging) FadesEdit_End(view, FALSE);
      break;
    case KVTV_INPUT_CANCEL:
      if (d.phase != 0) FadesEdit_End(view, TRUE);
      break;
    case WM_RBUTTONDOWN:
      if (!(keys & MK_LBUTTON) && d.phase == 0 && view->hit.event) {
        view->state &= ~kFadesEditDoubleClick;
        d.event = view->hit.event;
        d.code = g_fadesEditHit;
        // A phase of its own, so mouse moves and a left release do not treat the right press as a
        // drag.
        d.phase = kFadesEditRightPressed;
        if (view->window) SetCapture(view->window);
      }
      break;
    case WM_RBUTTONUP:
      if (!(keys & MK_LBUTTON) && d.phase == kFadesEditRightPressed) {
        // Copied first, because FadesEdit_Release clears the event. The release in turn comes
        // before the menu, whose message loop then runs with the drag idle and the mouse free.
        tKVEVENT* e = d.event;
        const DWORD code = d.code;
        FadesEdit_Release(view);
        RECT b{};
        if (e && TrackView_EventBody(view, e, &b)) {
          BOOL out = FALSE;
          HMENU menu = TrackView_FadeMenu(view, e, Fades_XToOffset(&b, FadesEdit_Length(e), x), code, &out);
          if (menu) {
            POINT p{x, y};
            if (view->window) ClientToScreen(view->window, &p);
            // TPM_RETURNCMD makes the call return the chosen id instead of sending a command
            // message; 0 means the menu was dismissed.
            const UINT cmd = static_cast<UINT>(
                TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, p.x, p.y, 0, view->window, nullptr));
            DestroyMenu(menu);
            if (cmd) TrackView_ApplyFadeCommand(e, cmd, code);
          }
        }
      }
      break;
    default: break;
  }
  return 0;
}

int TrackView_FadeTipText(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, const tKVEVENT* event, DWORD code) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  if (!event || (view->tool != 0 && view->tool != 5)) return 0;
  LPCWSTR head = nullptr;
  // Stays -1 for the gain line, which has no time to show.
  LONGLONG time = -1;
  switch (code) {
    case 1:
    case 2: head = u"Fade offset", time = event->fade.fadeIn; break;
    case 3:
    case 9: head = u"Fade offset", time = event->fade.fadeOut; break;
    case 4: head = u"Gain at", time = event->fade.fadeIn; break;
    case 5: head = u"Gain at", time = event->fade.fadeOut; break;
    case 8: head = u"Gain"; break;
    default: return 0;
  }
  WCHAR timeText[64] = {};
  if (time >= 0) TrackView_TicksToText(view, timeText, time, -1, 0);
  WCHAR gainText[64] = {};
  if (code == 4 || code == 5 || code == 8) {
    const LONG tenths = Gain_ToDbTenths(event->fade.gain, -600);
    // The conversion gets -600 as its floor, so a result at the floor is shown as minus infinity.
    if (tenths < -599)
      KvPrintF(gainText, 64, u" is -Inf. dB");
    else
      KvPrintF(gainText, 64, u" is $.1z dB", tenths);
  }
  // The gain text brings its own leading space, so the format adds one just before the time.
  // Without a time, the empty timeText leaves the heading directly followed by the gain.
  return KvPrintF(buffer, capacity, time >= 0 ? u"%s %s%s" : u"%s%s%s", head, timeText, gainText);
}

// Returns 1 for the fade-in's area, 2 for the fade-out's and 0 between them. With length 1000,
// tolerance 25, fadeIn 200 and fadeOut 300, ticks 0 to 225 give 1 and 675 to 1000 give 2. The
// fade-in wins an overlap.
int TrackView_FadeMenuSide(const tKVTRACKVIEW* view, const tKVEVENT* event, LONGLONG tickInEvent) {
  RECT b{};
  if (!TrackView_EventBody(view, event, &b)) return 0;
  const LONGLONG length = FadesEdit_Length(event);
  const LONGLONG v = Fades_Tolerance(&b, length);
  if (tickInEvent >= 0 && tickInEvent <= event->fade.fadeIn + v) return 1;
  if (tickInEvent >= length - event->fade.fadeOut - v && tickInEvent <= length) return 2;
  return 0;
}

// Builds the curve menu for the side under the pointer, or returns null when there is none. The
// caller owns the menu and must destroy it; out tells whether it is for the fade-out.
HMENU TrackView_FadeMenu(tKVTRACKVIEW* view, const tKVEVENT* event, LONGLONG tickInEvent, DWORD code, BOOL* out) {
  (void)code;
  if (out) *out = FALSE;
  const int side = TrackView_FadeMenuSide(view, event, tickInEvent);
  if (side == 0) return nullptr;
  struct Item {
    UINT command;
    LPCWSTR text;
  };
  static const Item kIn[5] = {{KVCMD_EDIT_FADE_IN_FAST, u"Fast"},     {KVCMD_EDIT_FADE_IN_LINEAR, u"Linear"},
                              {KVCMD_EDIT_FADE_IN_SLOW, u"Slow"},     {KVCMD_EDIT_FADE_IN_SMOOTH, u"Smooth"},
                              {KVCMD_EDIT_FADE_IN_SHARP, u"Sharp"}};
  // Slow and Fast change places compared with the fade-in's list, so the entries cannot be matched
  // between the two tables by index.
  static const Item kOut[5] = {{KVCMD_EDIT_FADE_OUT_SLOW, u"Slow"},   {KVCMD_EDIT_FADE_OUT_LINEAR, u"Linear"},
                               {KVCMD_EDIT_FADE_OUT_FAST, u"Fast"},   {KVCMD_EDIT_FADE_OUT_SMOOTH, u"Smooth"},
                               {KVCMD_EDIT_FADE_OUT_SHARP, u"Sharp"}};
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  for (const Item& item : side == 1 ? kIn : kOut) AppendMenuW(menu, MF_STRING, item.command, item.text);
  if (out) *out = side == 2 ? TRUE : FALSE;
  return menu;
}

// Writes just one of the two kinds and leaves the other as the caller passed it, so the caller
// should fill both with the current curves first. Returns FALSE for a command that is not a curve
// command.
BOOL TrackView_FadeCommandKinds(UINT command, DWORD code, LONG* inKind, LONG* outKind) {
  struct Single {
    UINT command;
    bool out;
    LONG kind;
  };
  static const Single kSingles[] = {
      {KVCMD_EDIT_FADE_IN_LINEAR, false, 1},  {KVCMD_EDIT_FADE_IN_FAST, false, 2},    {KVCMD_EDIT_FADE_IN_SLOW, false, -2},
      {KVCMD_EDIT_FADE_OUT_LINEAR, true, 1},  {KVCMD_EDIT_FADE_OUT_FAST, true, 2},    {KVCMD_EDIT_FADE_OUT_SLOW, true, -2},
      {KVCMD_EDIT_FADE_IN_SMOOTH, false, 4},  {KVCMD_EDIT_FADE_IN_SHARP, false, -4},  {KVCMD_EDIT_FADE_OUT_SMOOTH, true, 4},
      {KVCMD_EDIT_FADE_OUT_SHARP, true, -4}};
  for (const Single& s : kSingles)
    if (s.command == command) {
      (s.out ? *outKind : *inKind) = s.kind;
      return TRUE;
    }
  if (command >= KVCMD_EDIT_CROSSFADE_TYPE_FIRST && command <= KVCMD_EDIT_CROSSFADE_TYPE_LAST) {
    // The pair number counts the fade-in kind in steps of five and the fade-out kind within them:
    // i = 7 means in index 1, kind 2, and out index 2, kind -2.
    const UINT i = command - KVCMD_EDIT_CROSSFADE_TYPE_FIRST;
    // A pair command sets the side the handle names.
    if (code == 3 || code == 5 || code == 7 || code == 9)
      *outKind = kFadesEditKinds[i % 5];
    else
      *inKind = kFadesEditKinds[i / 5];
    return TRUE;
  }
  return FALSE;
}

int TrackView_ApplyFadeCommand(tKVEVENT* event, UINT command, DWORD code) {
  if (!event) return 0;
  tKVFADE f = event->fade;
  // f already holds the event's curves, so the side the command does not touch is written back
  // unchanged.
  if (!TrackView_FadeCommandKinds(command, code, &f.inCurve, &f.outCurve)) return 0;
  tKVPROJECT* project = event->track ? event->track->project : nullptr;
  if (project) {
    Undo_Begin(project, kFadesEditUndo, u"Fade Type");
    // The event has to be recorded before Event_SetFadeCurves alters it. An event without a
    // project is changed without undo.
    Undo_RecordEvent(project, event, kUndoKindEvent, 0);
  }
  // A nonzero result means the curves were already set this way; the undo step is then closed
  // without being marked as changed, and the function returns 0.
  const int unchanged = Event_SetFadeCurves(event, &f);
  if (project) {
    if (!unchanged) Undo_MarkChanged(project);
    Undo_End(project, FALSE);
  }
  return unchanged ? 0 : 1;
}
