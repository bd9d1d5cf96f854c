// The marker bars' range commands (the loop region or the selection set to
// the project or to the view, zoom to the loop, the loop as the selection)
// and the marker keys 1-10 that move the cursor or the selection to a
// numbered marker or region.
#include <algorithm>

#include "project/project.h"
#include "tracks/marker.h"
#include "trackview/markerbar.h"
#include "trackview/markerripple.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

// An empty project's range: two 4/4 measures.
constexpr LONGLONG kLoopCmdEmptyLength = 8 * KVTEMPO_TICKSPERQUARTER;
constexpr DWORD kLoopCmdCtrlCursor = 0x100;
constexpr DWORD kLoopCmdShiftCursor = 16;

LONGLONG LoopCmd_ProjectEnd(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
}

// Views whose loop follows the selection set the selection instead.
bool LoopCmd_SetsSelection(const tKVTRACKVIEW* view) {
  return view->loopFollowsSelection == 2 || (view->loopFollowsSelection == 1 && view->selection != 0);
}

void LoopCmd_Remember(tKVTRACKVIEW* view) {
  view->savedLoopStart = view->loopStart;
  view->savedLoopLength = view->loopLength;
}

void LoopCmd_Apply(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length) {
  if (LoopCmd_SetsSelection(view)) TrackView_SetCursorAndSelection(view, start, length, KVTVSEL_SEEK);
  else TrackView_SetLoopRegion(view, start, length, FALSE);
}

}  // namespace

int TrackView_LoopRangeCommand(tKVTRACKVIEW* view, UINT command, BOOL doubleClick) {
  const LONGLONG end = LoopCmd_ProjectEnd(view);
  LONGLONG start = 0, length = end;
  if (command == KVCMD_LOOP_TO_VIEW) {
    // The view widened by half of what the event pane shows beyond the mapped width.
    const RECT& pane = TrackView_EventRect(view);
    const int extra = std::max(0, static_cast<int>(pane.right - pane.left) - view->mapWidth);
    const LONGLONG widen = TrackView_PixelsToTicks(view, extra / 2);
    if (view->visibleStart != 0) {
      start = view->visibleStart + widen;
      length = view->visibleLength;
    } else {
      length = view->visibleLength + widen;
    }
    start = std::clamp<LONGLONG>(start, 0, std::max<LONGLONG>(0, end));
    length = std::clamp<LONGLONG>(length, 0, std::max<LONGLONG>(0, end - start));
  }
  if (end <= 0) {
    start = 0;
    length = kLoopCmdEmptyLength;
  }
  // At least one grid step.
  length = std::max(length, Snap_ToGrid(view, 1, 1));
  if (start == view->loopStart && length == view->loopLength) {
    if (command != KVCMD_LOOP_TO_VIEW) {
      TrackView_PreviousSelection(view);
      return 1;
    }
    if (doubleClick) {
      start = view->savedLoopStart;
      length = view->savedLoopLength;
    } else {
      LoopCmd_Remember(view);
    }
  } else {
    LoopCmd_Remember(view);
  }
  LoopCmd_Apply(view, start, length);
  return 1;
}

void TrackView_MarkerKey(tKVTRACKVIEW* view, int pane, int number, BOOL shift, BOOL ctrl) {
  const _kvtarnmarker* m = TrackView_FindMarkerByNumber(view, pane, static_cast<DWORD>(number));
  if (!m) return;
  const LONGLONG start = Marker_GetTicks(m, view->project);
  const bool region = (m->flags & KVMARKER_REGION) != 0;
  if (!shift) {
    if (region) TrackView_SetSelectionRange(view, start, m->length);
    else TrackView_SetCursor(view, start, KVTVSEL_SEEK | (ctrl ? kLoopCmdCtrlCursor : 0));
  } else if (!region) {
    const DWORD flags = kLoopCmdShiftCursor | (ctrl ? kLoopCmdCtrlCursor : 0);
    TrackView_SetCursorAndSelection(view, start, 0, flags);
  } else {
    // The selection's far end stays; the cursor goes to whichever end of
    // the region extends the selection.
    const LONGLONG cursor = view->cursor, far = view->cursor + view->selection;
    const LONGLONG regionEnd = start + m->length;
    const bool inside = cursor > start && cursor < regionEnd;
    const bool nearerEnd = regionEnd - cursor < cursor - start;
    const bool toEnd = cursor == start || regionEnd < cursor ||
                       (inside && (view->selection < 0 || (view->selection == 0 && nearerEnd)));
    const LONGLONG at = toEnd ? regionEnd : start;
    TrackView_SetCursorAndSelection(view, at, far - at, KVTVSEL_SEEK);
  }
  TrackView_EnsureCursorVisible(view, FALSE);
}
