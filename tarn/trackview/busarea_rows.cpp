// The bus area's rows as a whole: which bus has the focus, the heights of
// all rows (minimize all, resize all, the height zoom level), and the
// area's own vertical scrolling, always to the top of a row.
#include <algorithm>
#include <cmath>
#include <new>

#include "host/services.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "trackview/busheader.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

namespace {

constexpr DWORD kBrFocusUpdate = 0x40;
constexpr DWORD kBrLayoutChanged = 0x2000000;
// Used when all rows are restored, and as the reference height when there are no buses.
constexpr int kBrRestoreHeight = 48;
constexpr int kBrEndPad = 24;
constexpr int kBrAreaBand = 21;
constexpr int kBrMaxContent = 0x70000000;

int BrCount(tKVBUSAREA* area) { return static_cast<int>(area->buses.size()); }

// Gives null for an index out of range as well as for a bus without a holder, so callers need one
// check.
tKVBUSENVHOLDER* BrHeader(tKVBUSAREA* area, int index) {
  if (index < 0 || index >= BrCount(area)) return nullptr;
  return BusEnvHolder_Get(area->buses[static_cast<size_t>(index)]);
}

// The command is posted, not sent, so it is handled after the current change has finished.
void BrChanged(tKVTRACKVIEW* view) {
  TrackView_Invalidate(view, KVTVI_ALL);
  if (view->project) Project_SetDirty(view->project, kBrLayoutChanged);
  if (view->window) PostMessageW(view->window, WM_COMMAND, KVCMD_BUS_AREA_SHOW_FOCUSED, 0);
}

// The reference height of "all rows": the average of the visible rows.
int BrReference(tKVTRACKVIEW* view, tKVBUSAREA* area) {
  // Partly visible rows count with their full height. With rows of 40, 60 and 80, a scroll offset
  // of 50 and 70 visible pixels, the last two overlap the view and the reference is 70. If none
  // overlaps, the first row's height serves.
  int sum = 0, n = 0, top = 0;
  for (int i = 0; i < BrCount(area); ++i) {
    const int h = BusArea_RowHeight(view, i);
    if (top + h > area->scrollOffset && top < area->scrollOffset + area->visibleHeight) {
      sum += h;
      ++n;
    }
    top += h;
  }
  if (n > 0) return sum / n;
  return BrCount(area) > 0 ? BusArea_RowHeight(view, 0) : kBrRestoreHeight;
}

}  // namespace

// Creates the state on first use. It returns null for a null view or when the allocation fails,
// which is why callers check it.
tKVBUSAREA* BusArea_State(tKVTRACKVIEW* view) {
  if (!view) return nullptr;
  if (!view->busArea) {
    view->busArea = new (std::nothrow) tKVBUSAREA{};
    if (view->busArea) {
      // Zero is a valid bus index, so -1 has to mean none.
      view->busArea->hotBus = -1;
      view->busArea->pressBus = -1;
      view->busArea->maxLevel = 16;
      view->busArea->presetLevel = 4;
    }
  }
  return view->busArea;
}

void BusArea_Free(tKVTRACKVIEW* view) {
  if (!view) return;
  delete view->busArea;
  // A later BusArea_State call then builds fresh state instead of using the freed one.
  view->busArea = nullptr;
}

void TrackView_FocusBus(tKVTRACKVIEW* view, int index) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  // Without buses the index becomes 0, so code using focusedBus must still check it against the
  // count.
  index = std::clamp(index, 0, std::max(0, BrCount(area) - 1));
  // The same index still goes on when the buses don't have the focus yet.
  if (index == area->focusedBus && area->busFocus) return;
  const bool caret = (view->state & KVTVS_CARET) != 0;
  // The caret is hidden while the old focus is in place and updated after the new one is set.
  if (caret) TrackView_HideCaret(view);
  area->focusedBus = index;
  area->busFocus = TRUE;
  Host_PostAppUpdate(kBrFocusUpdate);
  TrackView_Invalidate(view, KVTVI_TRACKLIST | KVTVI_BUSES);
  if (caret) TrackView_UpdateCaret(view);
}

void TrackView_MoveBusFocus(tKVTRACKVIEW* view, int delta) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  const int index = std::max(0, area->focusedBus + delta);
  TrackView_FocusBus(view, index);
  // Uses the index that TrackView_FocusBus limited to the last bus. At the last row a further step
  // down changes no focus but still scrolls that row into view.
  BusArea_ScrollIntoView(view, area->focusedBus, FALSE);
}

void TrackView_SetBusRowHeight(tKVTRACKVIEW* view, int index, int height) {
  tKVBUSAREA* area = BusArea_State(view);
  tKVBUSENVHOLDER* header = area ? BrHeader(area, index) : nullptr;
  if (!header) return;
  // Stores the limited height and nothing more: no repaint, no dirty mark, and a minimized row
  // stays minimized.
  header->rowHeight = std::clamp(height, KVBUSROW_MIN, KVBUSROW_MAX);
}

BOOL TrackView_AreAllBusesMinimized(tKVTRACKVIEW* view) {
  tKVBUSAREA* area = BusArea_State(view);
  return area && area->allMinimized ? TRUE : FALSE;
}

// With toggle, flips the minimized state of all rows and leaves their stored heights alone.
// Without it, opens all rows at the fixed restore height, discarding individual heights.
void TrackView_MinimizeAllBuses(tKVTRACKVIEW* view, BOOL toggle) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  if (toggle) {
    // Coming from maximize mode the result is minimized, whatever the flag was before.
    area->allMinimized = !area->allMinimized || area->maximizeMode ? TRUE : FALSE;
    for (int i = 0; i < BrCount(area); ++i)
      if (tKVBUSENVHOLDER* h = BrHeader(area, i)) h->minimized = area->allMinimized ? 1 : 0;
  } else {
    for (int i = 0; i < BrCount(area); ++i)
      if (tKVBUSENVHOLDER* h = BrHeader(area, i)) {
        h->minimized = 0;
        h->rowHeight = kBrRestoreHeight;
      }
    area->allMinimized = FALSE;
  }
  area->maximizeMode = FALSE;
  BrChanged(view);
}

// A delta of 0 applies the default track height. Otherwise the average visible height is the base:
// exact adds delta in pixels, so 48 and 3 give 51, while without exact just the sign of delta
// counts and picks the next step up or down.
void TrackView_ResizeAllBuses(tKVTRACKVIEW* view, int delta, BOOL exact) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || BrCount(area) == 0) return;
  const int reference = BrReference(view, area);
  const int visible = std::max(1, area->visibleHeight);
  int height = static_cast<int>(g_kvPrefs.defaultTrackHeight);
  if (delta != 0) {
    if (exact) height = reference + delta;
    else height = delta > 0 ? TrackList_HeightStepUp(visible, reference) : TrackList_HeightStepDown(visible, reference);
  }
  if (delta < 0 && height <= KVBUSROW_MINIMIZED) {
    for (int i = 0; i < BrCount(area); ++i)
      if (tKVBUSENVHOLDER* h = BrHeader(area, i)) h->minimized = 1;
    area->maximizeMode = FALSE;
  } else if (delta > 0 && height >= visible) {
    // Stored row heights stay as they are, ready for when maximize mode ends.
    area->maximizeMode = TRUE;
  } else {
    area->maximizeMode = FALSE;
    const int firstVisible = area->firstVisible;
    for (int i = 0; i < BrCount(area); ++i) {
      tKVBUSENVHOLDER* h = BrHeader(area, i);
      if (!h) continue;
      h->minimized = 0;
      h->rowHeight = std::clamp(height, KVBUSROW_MIN, KVBUSROW_MAX);
      // Growing past the visible height was handled above, so this is reached when the default or
      // a reduced height fills the view. Rows up to the first visible one take the height, then
      // maximize mode takes over and later rows keep theirs.
      if (height >= visible && i >= firstVisible) {
        area->maximizeMode = TRUE;
        break;
      }
    }
  }
  BrChanged(view);
}

void TrackView_SetBusHeightLevel(tKVTRACKVIEW* view, int level) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  const int old = area->level;
  area->level = std::clamp(level, 0, area->maxLevel);
  // With levelOnly the level is stored and shown, but no row height changes.
  if (area->levelOnly) {
    TrackView_Invalidate(view, KVTVI_BUSES | KVTVI_TRACKLIST);
    return;
  }
  // Level 0 toggles, so setting it again while it is already 0 opens the rows. Other levels change
  // heights by the difference in pixels: going from 5 to 7 adds 2.
  if (area->level == 0) TrackView_MinimizeAllBuses(view, TRUE);
  else if (area->level == area->presetLevel) TrackView_ResizeAllBuses(view, 0, FALSE);
  else if (area->level != old) TrackView_ResizeAllBuses(view, area->level - old, TRUE);
}

// Returns 1 if the time zoom or the height level changed. Special values pick a level directly;
// otherwise a positive levelDelta lowers the level, limited to 0 through maxLevel.
int TrackView_ZoomBusHeight(tKVTRACKVIEW* view, int timeDelta, int levelDelta) {
  tKVBUSAREA* area = BusArea_State(view);
  int answer = 0;
  if (timeDelta != 0) answer = TrackView_ZoomTime(view, timeDelta) ? 1 : 0;
  if (!area || levelDelta == 0) return answer;
  int level = 0;
  if (levelDelta == KVTV_ZOOM_WHOLE) level = 0;
  else if (levelDelta == KVTV_ZOOM_ONETICK) level = area->maxLevel;
  else if (levelDelta == KVTV_ZOOM_PRESET) level = area->presetLevel;
  else level = std::clamp(area->level - levelDelta, 0, area->maxLevel);
  // At level 0 with open rows, the equality check below would end the call. Pretending the old
  // level was 2 and asking for 1 gets past it, and the difference of -1 shrinks the rows by a
  // pixel unless levelOnly is set.
  if (level == 0 && area->level == 0 && !area->allMinimized) {
    area->level = 2;
    level = 1;
  }
  if (level == area->level) return answer;
  TrackView_SetBusHeightLevel(view, level);
  TrackView_Invalidate(view, KVTVI_BUSES | KVTVI_TRACKLIST);
  return 1;
}

// Adds space below the last row so that it can scroll up. Before a visible height is known, the
// base height stands in.
int BusArea_ContentHeight(tKVTRACKVIEW* view) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return 0;
  int total = 0, tallest = 0;
  for (int i = 0; i < BrCount(area); ++i) {
    const int h = BusArea_RowHeight(view, i);
    total += h;
    tallest = std::max(tallest, h);
  }
  const int V = area->visibleHeight > 0 ? area->visibleHeight : area->heightBase;
  const int H = area->heightBase;
  int pad = kBrEndPad;
  if (total > 0 && H > 0) {
    // The divisor is at least 1. With a base of 400, a visible height of 200 and rows totalling
    // 60, the factor is 2 and the pad (400 - 120) / 2 = 140, so the content just fills the view.
    const double k = static_cast<double>(H) / std::max(V, 1);
    if (H > k * total) pad = static_cast<int>((H - std::floor(k * total)) / k);
  }
  // The pad grows to twice the tallest row but not beyond the visible height: three rows of 100 in
  // a view of 200 get a pad of 200, 500 in all.
  pad = std::min(std::max(pad, 2 * tallest), std::max(V, 0));
  return total + pad;
}

void BusArea_SetContentHeight(tKVTRACKVIEW* view, int height) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  height = std::clamp(height, 0, kBrMaxContent);
  if (height == area->contentHeight) return;
  // Tells whether the old content filled the view. If so, the scroll offset is pulled back where
  // needed: shrinking to 300 with 200 visible turns offset 250 into 100. If not, visible height
  // and offset start afresh.
  const bool reached = area->visibleHeight > 0 && area->contentHeight >= area->visibleHeight;
  if (reached) {
    if (height < area->visibleHeight + area->scrollOffset) area->scrollOffset = std::max(0, height - area->visibleHeight);
  } else {
    area->visibleHeight = area->heightBase * static_cast<int>(g_kvPrefs.defaultTrackHeight) / 512;
    area->scrollOffset = 0;
  }
  area->contentHeight = height;
}

// Limits the offset, snaps it to a row and records the first visible row. With flag 4 the new
// visible height is stored and the content measured before limiting; without it the stored content
// height sets the limit and is measured afterwards.
void BusArea_SetScroll(tKVTRACKVIEW* view, int offset, int visible, DWORD flags) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  offset = std::max(0, offset);
  visible = std::max(0, visible);
  if (flags & 4) {
    area->visibleHeight = visible;
    area->contentHeight = BusArea_ContentHeight(view);
  }
  const int C = area->contentHeight;
  if (C <= 0) {
    area->scrollOffset = 0;
    area->visibleHeight = 0;
  } else {
    const tKVTVPANE* pane = view->panes[KVTV_PANE_BUSES];
    const int areaHeight = std::max<int>(0, pane->rect.bottom - pane->rect.top - 6);
    // A request smaller than the pane's row space is raised to that space; a larger one is limited
    // to the content.
    area->visibleHeight = visible >= areaHeight ? std::min(C, visible) : areaHeight;
    offset = std::max(0, std::min(offset, C - area->visibleHeight));
    // Snapped to the top of the row that holds it.
    int top = 0, first = 0;
    // With rows of 40, 60 and 80, offset 70 falls in the second row and becomes 40. An offset past
    // the last row ends at the rows' total height, and the last row is recorded as first visible.
    for (int i = 0; i < BrCount(area); ++i) {
      const int h = BusArea_RowHeight(view, i);
      if (offset < top + h) break;
      top += h;
      first = i + 1;
    }
    area->scrollOffset = first < BrCount(area) ? top : std::min(offset, top);
    area->firstVisible = std::min(first, std::max(0, BrCount(area) - 1));
    area->firstVisibleHeight = BusArea_RowHeight(view, area->firstVisible);
  }
  if (!(flags & 4)) area->contentHeight = BusArea_ContentHeight(view);
  TrackView_Invalidate(view, KVTVI_BUSES | KVTVI_TRACKLIST);
}

// Returns 0 if the limited offset equals the current one. A 1 means the scroll was passed on;
// snapping can still land on the row that was already at the top.
int BusArea_ScrollBy(tKVTRACKVIEW* view, int delta) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return 0;
  int total = 0;
  for (int i = 0; i < BrCount(area); ++i) total += BusArea_RowHeight(view, i);
  int offset = area->scrollOffset + delta;
  if (delta < 0 && offset < 0) offset = 0;
  offset = std::min(offset, total);
  if (offset == area->scrollOffset) return 0;
  BusArea_SetScroll(view, offset, area->visibleHeight, 0);
  return 1;
}

void BusArea_ScrollIntoView(tKVTRACKVIEW* view, int index, BOOL onlyWhenIdle) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || BrCount(area) == 0) return;
  if (onlyWhenIdle && area->dragState != 0) return;
  // Any index out of range, negative ones included, means the last row.
  if (index < 0 || index >= BrCount(area)) index = BrCount(area) - 1;
  if (area->maximizeMode) {
    // In this mode a row is taken to be as tall as the view, so index 2 with 200 visible pixels
    // scrolls to 400.
    if (area->firstVisible != index) BusArea_SetScroll(view, index * area->visibleHeight, area->visibleHeight, 0);
    return;
  }
  int S = 0;
  for (int i = 0; i < index; ++i) S += BusArea_RowHeight(view, i);
  const int r = BusArea_RowHeight(view, index);
  // A row above the view, or one too tall to fit, is aligned by its top.
  if (S < area->scrollOffset || r >= area->visibleHeight) {
    BusArea_SetScroll(view, S, area->visibleHeight, 0);
    return;
  }
  if (S + r <= area->scrollOffset + area->visibleHeight) return;
  // Down by whole rows from the first visible one until the row fits.
  int offset = area->scrollOffset;
  // With rows of 40, 60 and 80, offset 0 and 150 visible pixels, the third row ends at 180;
  // skipping the first moves the view's end to 190, and it fits. Stopping at index keeps the
  // wanted row from scrolling out at the top.
  for (int i = area->firstVisible; i < index && S + r > offset + area->visibleHeight; ++i)
    offset += BusArea_RowHeight(view, i);
  BusArea_SetScroll(view, offset, area->visibleHeight, 0);
}

int BusArea_HeightFromZoom(tKVTRACKVIEW* view, int zoom) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || zoom == 0) return 0;
  const int base = area->heightBase;
  // The product is formed in 64 bits so that it can't overflow. With a base of 400, zoom 1024
  // gives 200 - 21 = 179, while zoom 256 gives 779, which the limit below cuts to 379.
  const int h = static_cast<int>(static_cast<long long>(base) * 512 / zoom) - kBrAreaBand;
  return std::clamp(h, 0, std::max(0, base - kBrAreaBand));
}
