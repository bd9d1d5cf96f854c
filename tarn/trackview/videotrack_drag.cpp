// The video strip's mouse: a press becomes a move, a trim of either end, a
// window move or a content shift once it leaves the drag distance, each one
// undo step; a click places the cursor; the right button opens the menu.
#include <algorithm>

#include "host/services.h"
#include "platform/window.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tracks/tempomap.h"
#include "trackview/timebars.h"
#include "trackview/videotrack.h"

namespace {

// A press goes from 0 to kVdPending, then to an operation's state or to kVdIgnore when VdBegin
// refuses, and back to 0 on release or cancel; view->dragMode mirrors it. kVdIgnore lies between
// the operation values, so a range test such as >= kVdMove must exclude it by name.
enum : int { kVdPending = 1, kVdMove = 4, kVdShift = 5, kVdTrimStart = 6, kVdTrimEnd = 7, kVdIgnore = 19,
             kVdTrimStartAlt = 25, kVdTrimEndAlt = 26, kVdWindowMove = 27 };
constexpr DWORD kVdUndoMove = 58, kVdUndoSize = 60, kVdUndoOffset = 71;
constexpr DWORD kVdAreas = 0x8010;
constexpr DWORD kVdUpdateVideo = 0x1000;
constexpr DWORD kVdDirtyPlace = 0x40 | 0x20000, kVdDirtyOffset = 0x4 | 0x20000, kVdDirtyMoved = 0x1;

// Drag deltas are ticks, while length, offset and mediaLength are time. A length has no fixed size
// in ticks once the tempo changes, so code converts end positions, not lengths.
LONGLONG VdTicks(tKVPROJECT* p, LONGLONG time) { return TempoMapTimeToTicks(&p->tempoMap, time); }
LONGLONG VdTime(tKVPROJECT* p, LONGLONG ticks) { return TempoMapTicksToTime(&p->tempoMap, ticks); }

bool VdShift() { return GetKeyState(VK_SHIFT) < 0; }

// Shift is read on each call, so pressing or letting go of it during a drag counts from the next
// delta that is applied.
LONGLONG VdSnap(tKVTRACKVIEW* view, LONGLONG ticks) {
  return VdShift() ? ticks : TrackView_SnapTimeBasic(view, ticks);
}

// The table is indexed by the operation, so its order must follow the kVt values. VdBegin gets
// here only after VideoTrack_DragRange has accepted op.
int VdStateOf(int op) {
  static constexpr int kStates[] = {kVdMove, kVdWindowMove, kVdShift, kVdTrimStart, kVdTrimStartAlt, kVdTrimEnd,
                                    kVdTrimEndAlt};
  return kStates[op];
}

// The operation of a press on a code with the keys held; -1 none.
int VdOperation(DWORD local, bool alt, bool ctrl, bool online) {
  switch (local) {
    case KVVT_HIT_START & 0xFFFF: return alt ? kVtTrimStartAlt : kVtTrimStart;
    case KVVT_HIT_END & 0xFFFF: return alt ? kVtTrimEndAlt : kVtTrimEnd;
    case KVVT_HIT_BODY & 0xFFFF:
      if (!alt) return kVtMove;
      if (ctrl) return kVtWindowMove;
      return online ? kVtContentShift : -1;
    default: return -1;
  }
}

DWORD VdUndoType(int op) {
  if (op == kVtMove || op == kVtWindowMove) return kVdUndoMove;
  if (op == kVtContentShift) return kVdUndoOffset;
  return kVdUndoSize;
}

// Tells VpThumbnails which end's picture the drag changes when just one thumbnail fits: 1 the
// first frame, 2 the last. A kVtTrimEndAlt moves the end but shifts the offset too, so the last
// frame stays and the first changes, hence 1.
int VdDragKind(int op) {
  switch (op) {
    case kVtWindowMove:
    case kVtContentShift:
    case kVtTrimStart:
    case kVtTrimEndAlt: return 1;
    case kVtTrimStartAlt:
    case kVtTrimEnd: return 2;
    default: return 0;
  }
}

void VdPlaceCursor(tKVTRACKVIEW* view, LONGLONG ticks) {
  TrackView_SetCursorAndSelection(view, std::max<LONGLONG>(0, ticks), 0, KVTVSEL_SEEK);
}

// Callers clear s->dragState first: ReleaseCapture sends WM_CAPTURECHANGED before it returns, and
// a cancel arriving then must find the strip idle.
void VdRelease(tKVTRACKVIEW* view) {
  if (view->window && GetCapture() == view->window) ReleaseCapture();
  view->dragMode = 0;
  TrackView_Invalidate(view, kVdAreas);
}

// Starts the operation; FALSE when it cannot (the press then places the cursor).
BOOL VdBegin(tKVTRACKVIEW* view, tKVVIDEOSTRIP* s, int op) {
  tKVPROJECT* p = view->project;
  tKVVTVIDEO v{};
  if (!p || op < 0 || !VideoTrack_GetVideo(p, &v)) return FALSE;
  Undo_Begin(p, VdUndoType(op), nullptr);
  Undo_RecordPreview(p, kUndoKindPreviewEnvelopes);
  // Each later delta is applied to this snapshot, not to the current placement, so rounding and
  // snapping don't add up over a drag.
  s->saved = v;
  const LONGLONG S = v.startTicks, E = VdTicks(p, v.startTime + v.length);
  const BOOL haveMedia = v.rate > 0 && v.online;
  // m0 and m1 are where the whole media would lie on the timeline. With a start of 10 s, an offset
  // of 2 s and 30 s of media they stand for 8 s and 38 s.
  const LONGLONG m0 = VdTicks(p, v.startTime - v.offset);
  const LONGLONG m1 = VdTicks(p, v.startTime - v.offset + v.mediaLength);
  if (!VideoTrack_DragRange(op, S, E, haveMedia, m0, m1, &s->minDelta, &s->maxDelta)) {
    // The undo step is already open here, so the refusal has to close it; it passes 1 where a
    // finished drag passes 0.
    Undo_End(p, 1);
    return FALSE;
  }
  s->op = op;
  s->lastDelta = 0;
  s->dragKind = VdDragKind(op);
  s->dragState = VdStateOf(op);
  view->dragMode = s->dragState;
  return TRUE;
}

void VdDragTo(tKVTRACKVIEW* view, tKVVIDEOSTRIP* s, int x) {
  const RECT& area = TrackView_EventRect(view);
  x = std::clamp<int>(x, area.left, area.right);
  // The delta is measured from the press, so the grabbed point stays under the pointer. Pressed at
  // tick 1000 with the pointer at 1300 and a range of -200 to 250, it is 250.
  const LONGLONG delta = std::clamp(VideoTrack_XToTicks(x, view) - s->pressTime, s->minDelta, s->maxDelta);
  // Since lastDelta starts at 0, a drag that never leaves 0 changes nothing and never marks the
  // undo step as changed.
  if (delta == s->lastDelta) return;
  s->lastDelta = delta;
  VideoTrack_ApplyDelta(view, delta);
  Undo_MarkChanged(view->project);
  TrackView_Invalidate(view, kVdAreas);
  Host_PostAppUpdate(kVdUpdateVideo);
}

// Release and cancel both end here and keep the placement of the last delta. The pending and
// ignore states have no undo step open, so they skip Undo_End.
void VdEnd(tKVTRACKVIEW* view, tKVVIDEOSTRIP* s) {
  tKVPROJECT* p = view->project;
  if (s->dragState != kVdPending && s->dragState != kVdIgnore && s->dragState != 0 && p) {
    Undo_End(p, 0);
    if (s->dragState == kVdMove) Project_SetDirty(p, kVdDirtyMoved);
  }
  s->dragKind = 0;
  s->dragState = 0;
  VdRelease(view);
}

// The strip's menu at a screen point.
void VdContextMenu(tKVTRACKVIEW* view, POINT p) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, KVCMD_VIEW_VIDEO_TRACK, u"&Hide Video Track");
  AppendMenuW(menu, MF_STRING, KVCMD_VIDEO_TRACK_REMOVE, u"&Remove Video");
  const UINT chosen =
      static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, view->window, nullptr));
  // The menu can go before the command runs, because TPM_RETURNCMD has already handed back the
  // chosen id, or 0 when the menu was dismissed.
  DestroyMenu(menu);
  if (chosen) VideoTrack_OnCommand(view, chosen);
}

}  // namespace

// Gives the allowed deltas in ticks for an event from S to E over media from m0 to m1. The
// examples below use S 1000, E 3000, m0 500 and m1 6000.
BOOL VideoTrack_DragRange(int op, LONGLONG S, LONGLONG E, BOOL haveMedia, LONGLONG m0, LONGLONG m1, LONGLONG* minDelta,
                          LONGLONG* maxDelta) {
  constexpr LONGLONG kOpen = LLONG_MAX / 4;
  LONGLONG lo = -kOpen, hi = kOpen;
  switch (op) {
    case kVtMove: lo = -S; break;
    case kVtWindowMove:
      // The window slides over media that stands still, so both edges must stay inside it: -500 to
      // 2999 in the example.
      lo = haveMedia ? std::max(-S, m0 - S) : -S;
      if (haveMedia) hi = m1 - E - 1;
      break;
    case kVtContentShift:
      if (haveMedia) {
        // Here the media slides under a fixed window and must go on covering it: -2999 to 500.
        lo = E - m1 + 1;
        hi = S - m0;
      }
      break;
    case kVtTrimStart:
      lo = haveMedia ? std::max(-S, m0 - S) : -S;
      // With media this limit is the media's end, which can lie past E; VideoTrack_ApplyDelta then
      // holds the start at E - 1.
      hi = haveMedia ? m1 - S - 1 : E - S - 1;
      break;
    case kVtTrimStartAlt:
      // The offset stays, so the media travels with the start and its end must remain past E:
      // -1000 to 1999.
      lo = haveMedia ? std::max(-S, E - m1 + 1) : -S;
      hi = E - S - 1;
      break;
    case kVtTrimEnd:
      lo = 1 - (E - S);
      if (haveMedia) hi = m1 - E - 1;
      break;
    case kVtTrimEndAlt:
      lo = 1 - (E - S);
      // Growing the end takes the same amount off the offset, which runs out when m0 reaches S, at
      // 500.
      if (haveMedia) hi = S - m0;
      break;
    default: return FALSE;
  }
  if (op != kVtMove) {
    // An event already outside its media could give a range without 0, and the first motion would
    // make it jump. Widening prevents that and keeps lo <= hi, as std::clamp needs.
    lo = std::min<LONGLONG>(lo, 0);
    hi = std::max<LONGLONG>(hi, 0);
    if (lo == 0 && hi == 0) return FALSE;
  }
  *minDelta = lo;
  *maxDelta = hi;
  return TRUE;
}

void VideoTrack_ApplyDelta(tKVTRACKVIEW* view, LONGLONG delta) {
  tKVVIDEOSTRIP* s = VideoTrack_State(view);
  tKVPROJECT* p = view->project;
  if (!s || !p) return;
  const tKVVTVIDEO& v = s->saved;
  const LONGLONG S = v.startTicks, E = VdTicks(p, v.startTime + v.length);
  LONGLONG start = S, end = E, offset = v.offset;
  DWORD dirty = kVdDirtyPlace;
  switch (s->op) {
    case kVtMove:
      start = std::max<LONGLONG>(0, VdSnap(view, S + delta));
      // -1 makes the code below reuse v.length in time, so a move across a tempo change keeps the
      // duration though its ticks differ.
      end = -1;  // the length stays
      break;
    case kVtWindowMove:
      start = std::max<LONGLONG>(0, VdSnap(view, S + delta));
      end = -1;
      // The offset follows the start, which holds the media still. Moving the start from 10 s to
      // 13 s turns an offset of 2 s into 5 s, and the media still begins at 8 s.
      offset = std::max<LONGLONG>(0, v.offset + (VdTime(p, start) - v.startTime));
      dirty |= kVdDirtyOffset;
      break;
    case kVtContentShift:
      // Dragging right brings in earlier media: 1 s to the right turns an offset of 2 s into 1 s.
      // The event stays put, so dirty is replaced and not added to.
      offset = std::max<LONGLONG>(0, v.offset - (VdTime(p, S + delta) - v.startTime));
      dirty = kVdDirtyOffset;
      break;
    case kVtTrimStart:
    case kVtTrimStartAlt:
      start = std::clamp<LONGLONG>(VdSnap(view, S + delta), 0, E);
      if (start >= E) start = E - 1;  // never shorter than one tick
      if (s->op == kVtTrimStart) {
        offset = std::max<LONGLONG>(0, v.offset + (VdTime(p, start) - v.startTime));
        dirty |= kVdDirtyOffset;
      }
      break;
    case kVtTrimEnd:
    case kVtTrimEndAlt: {
      LONGLONG target = E + delta;
      const LONGLONG mediaEnd = VdTicks(p, v.startTime - v.offset + v.mediaLength);
      const LONGLONG snapTicks = TrackView_PixelsToTicks(view, static_cast<LONGLONG>(g_kvPrefs.snapWidthInPixels));
      if (s->op == kVtTrimEnd && v.mediaLength > 0 && target > mediaEnd && target - mediaEnd <= 2 * snapTicks)
        target = mediaEnd;
      else
        target = VdSnap(view, target);
      end = std::max(target, S + 1);
      if (s->op == kVtTrimEndAlt) {
        // Taking the growth off the offset keeps the same last frame at the moving end.
        offset = std::max<LONGLONG>(0, v.offset - (VdTime(p, end) - VdTime(p, E)));
        dirty |= kVdDirtyOffset;
      }
      break;
    }
    default: return;
  }
  {
    ProjectLock lock(p, ProjectLock::kWrite);
    tKVPROJECTVIDEOSOURCE& src = p->videoSource;
    const LONGLONG startTime = VdTime(p, start);
    src.startTicks = start;
    src.startTime = startTime;
    src.lengthTime = end < 0 ? v.length : std::max<LONGLONG>(1, VdTime(p, end) - startTime);
    // A span of one tick gets exactly that tick's time, measured at the new start.
    if (end >= 0 && end - start <= 1) src.lengthTime = std::max<LONGLONG>(1, VdTime(p, start + 1) - startTime);
    src.mediaOffset = offset;
  }
  Project_SetDirty(p, dirty);
}

LRESULT VideoTrack_Input(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM keys, LPARAM lParam) {
  tKVVIDEOSTRIP* s = VideoTrack_State(view);
  if (!s) return 0;
  // The casts to short keep the sign: under capture the pointer can be left of or above the
  // window.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if ((keys & MK_RBUTTON) || s->dragState != 0) return 0;
      s->dragState = kVdPending;
      view->dragMode = kVdPending;
      view->mouseDown = POINT{x, y};
      s->pressTime = VideoTrack_XToTicks(x, view);
      if (view->window) SetCapture(view->window);
      return 0;
    case WM_MOUSEMOVE:
      if (s->dragState == kVdPending) {
        // Both axes use the same threshold, doubled while the right button is down. A distance
        // equal to it still counts as a click.
        const int slack = view->dragThresholdX * ((keys & MK_RBUTTON) ? 2 : 1);
        if (std::abs(x - view->mouseDown.x) <= slack && std::abs(y - view->mouseDown.y) <= slack) return 0;
        tKVVTVIDEO v{};
        const bool online = VideoTrack_GetVideo(view->project, &v) && v.online;
        // The keys are read when the drag starts, not at the press, and the operation then stays
        // fixed until release.
        const int op = VdOperation(view->hotCode & 0xFFFF, GetKeyState(VK_MENU) < 0, GetKeyState(VK_CONTROL) < 0, online);
        if (!VdBegin(view, s, op)) {
          VdPlaceCursor(view, TrackView_SnapTime(view, nullptr, s->pressTime));
          s->dragState = kVdIgnore;
          view->dragMode = kVdIgnore;
          return 0;
        }
      }
      if (s->dragState != kVdPending && s->dragState != kVdIgnore && s->dragState != 0) VdDragTo(view, s, x);
      return 0;
    case WM_LBUTTONUP:
      if (s->dragState == kVdPending) {
        tKVVTVIDEO v{};
        const DWORD local = view->hotCode & 0xFFFF;
        LONGLONG target = TrackView_SnapTime(view, nullptr, s->pressTime);
        if (VideoTrack_GetVideo(view->project, &v)) {
          // A click on an edge puts the cursor exactly on that edge rather than on the snapped
          // press position.
          if (local == (KVVT_HIT_START & 0xFFFF)) target = v.startTicks;
          if (local == (KVVT_HIT_END & 0xFFFF)) target = VdTicks(view->project, v.startTime + v.length);
        }
        VdPlaceCursor(view, target);
        s->dragState = 0;
        VdRelease(view);
        return 0;
      }
      if (s->dragState != 0) VdEnd(view, s);
      return 0;
    case KVTV_INPUT_CANCEL:
      if (s->dragState != 0) VdEnd(view, s);
      return 0;
    case WM_RBUTTONUP:
      // The view's context menu at the point, which comes back here as the menu input.
      if (!(keys & MK_LBUTTON) && s->dragState == 0) TrackView_ShowContextMenu(view, x, y, view->hotCode, TRUE);
      return 0;
    case KVTV_INPUT_CONTEXTMENU:
      // The menu's remove command frees the strip's state, so s must not be used after this call.
      if (s->dragState == 0) VdContextMenu(view, POINT{x, y});
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      // The pointer may be still, but the view has scrolled beneath it, so the same x gives a new
      // tick and the drag goes on.
      if (s->dragState >= kVdMove && s->dragState != kVdIgnore) VdDragTo(view, s, view->lastHitPoint.x);
      return 0;
    default: return 0;
  }
}
