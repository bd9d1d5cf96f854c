// Track rows as a whole: which row has the keyboard focus and which rows
// are selected, keyboard moves, and row heights (one row, all rows, the
// height ladder of a page, minimize all).
#include <algorithm>
#include <vector>

#include "host/services.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_tree_edits.h"
#include "res/commandids.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"
#include "trackview/busheader.h"
#include "trackview/tracklist.h"

namespace {

// Moves the keyboard focus, marks rows as selected and sets their heights, with rows addressed by
// their index in the track tree. Selection is stored in the tracks and folder nodes, focus and
// anchor in the view. Keys and commands reach the focus through TrackList_SetFocusTrack, which
// also updates the selection, the caret and the scroll position. Height edits on a view's rows end
// in TlRows_HeightsChanged, and from there TrackList_VerticalScroll rebuilds the scroll range, the
// page and the first row. Maximize mode lays one uniform height over the rows and keeps their
// stored heights.
constexpr int kTlRowsMinHeight = 24;
constexpr int kTlRowsMaxHeight = 500;
// Height given to tracks that are explicitly restored; the plain toggle in
// TrackList_ToggleMinimizeAll leaves the stored heights alone.
constexpr int kTlRowsRestoreHeight = 48;
constexpr DWORD kTlRowsDirtyHeights = 0x2000000;
// The view's update bits: the focus moved, the selection changed.
constexpr DWORD kTlRowsUpdateFocus = 0x40;
constexpr DWORD kTlRowsUpdateSelection = 0x20;

tKVTRACKNODE* TlRows_Node(const tKVTRACKVIEW* view, int row) { return TrackView_GetRow(view, row); }

// Counts the tree's rows, not view->rows, which holds the last layout and can differ in length
// until the next one; code that indexes view->rows checks its size separately.
int TlRows_Count(const tKVTRACKVIEW* view) {
  const tKVTRACKNODE* root = TrackView_TreeRoot(view);
  return root && root->rows ? static_cast<int>(root->rows->count) : 0;
}

// A track row keeps the mark in its track's flags, a folder in its node's flags; a row that is
// neither never counts as selected.
bool TlRows_Selected(const tKVTRACKNODE* node) {
  if (!node) return false;
  if (node->track) return (node->track->flags & KVTRACKF_SELECTED) != 0;
  return TrackNode_IsFolder(node) && (node->flags & KVFOLDERF_SELECTED) != 0;
}

// Sets a row's selection; true when it changed.
bool TlRows_Select(tKVTRACKNODE* node, bool on) {
  // An unchanged row reports false, which lets callers skip the selection update when nothing
  // moved.
  if (!node || TlRows_Selected(node) == on) return false;
  if (node->track)
    node->track->flags = on ? node->track->flags | KVTRACKF_SELECTED : node->track->flags & ~KVTRACKF_SELECTED;
  else if (TrackNode_IsFolder(node))
    node->flags = on ? node->flags | KVFOLDERF_SELECTED : node->flags & ~KVFOLDERF_SELECTED;
  return true;
}

// The views that follow the track list's focus and selection (Track
// Properties, the mixer) hear of them through the program's update word.
void TlRows_Changed(tKVTRACKVIEW* view, DWORD updates) {
  if (updates) Host_PostAppUpdate(updates);
  TrackList_InvalidateRows(view);
  TrackView_Invalidate(view, KVTVI_ALL);
}

// Call this after the heights are written: the refresh adds them up again for the scroll range,
// and the rows are laid out from the result.
void TlRows_HeightsChanged(tKVTRACKVIEW* view) {
  if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->flags |= KVTL_RELAYOUT;
  if (view->project) Project_SetDirty(view->project, kTlRowsDirtyHeights);
  TrackList_RefreshScroll(view);
  TrackView_Invalidate(view, KVTVI_ALL);
}

// Folder rows and tracks hidden in a collapsed folder are passed over when all heights change.
bool TlRows_Resizable(const tKVTRACKNODE* node) {
  return node && node->track && !TrackNode_HasCollapsedAncestor(node);
}

// Heights of a page's ladder from the page down, largest first.
std::vector<int> TlRows_Ladder(int page) {
  // A page of 400 gives 400, 300, 200, 133, 100, 80, 66, 57, 50, 44, 30; a page of 79 gives 79,
  // 59, 40, 30.
  std::vector<int> steps;
  if (page <= 0) return steps;
  // Ends the fractions while they are still above 40 pixels: for a page of 400 the last divisor is
  // 9, giving 44.
  const int k = page / 40 - 1;
  steps.push_back(page);
  steps.push_back(3 * page / 4);
  for (int d = 2; d <= k; ++d) steps.push_back(page / d);
  int s = steps.back();
  // Below the fractions come round steps, multiples of 20 above 40 and of 10 from there down. From
  // 44 the first is (39 / 10) * 10 = 30; the next would be 20, at or below the minimum, so it ends
  // there.
  int t = s - 10 > 40 ? ((s - 10) / 20) * 20 : ((s - 5) / 10) * 10;
  while (t > kTlRowsMinHeight) {
    if (t < s) steps.push_back(t);
    s = t;
    t -= t > 40 ? 20 : 10;
  }
  std::sort(steps.begin(), steps.end(), std::greater<int>());
  // std::unique drops only neighbouring equals, so it has to follow the sort. The step functions
  // count on a strictly falling list.
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  return steps;
}

// Maximize mode: every row exactly one page high.
void TlRows_SetMaximize(tKVTRACKVIEW* view, bool on) {
  if (on) {
    view->state |= KVTVS_FIXEDROWS;
    // At least 1, because TrackNode_RowHeight takes a uniform height of 0 as the row's own height.
    view->uniformRowHeight = std::max(1, TrackList_PageHeight(view));
  } else {
    view->state &= ~KVTVS_FIXEDROWS;
    view->uniformRowHeight = 0;
  }
}

// Gives TrackNode_IsFolder the signature that the filter of TrackList_FocusNext and
// TrackList_FocusPrev expects.
BOOL TlRows_IsFolder(const tKVTRACKNODE* node) { return TrackNode_IsFolder(node) ? TRUE : FALSE; }

// The height as shown: one page in maximize mode, the row's own otherwise.
int TlRows_Height(const tKVTRACKVIEW* view, int row) {
  const LONG uniform = (view->state & KVTVS_FIXEDROWS) ? view->uniformRowHeight : 0;
  return static_cast<int>(TrackNode_RowHeight(TlRows_Node(view, row), uniform));
}

// Page Up moves by one more than the rows above the focus that fill at most
// a page; Page Down by the rows from the focus on that fit into a page.
int TlRows_PageRowsUp(const tKVTRACKVIEW* view) {
  const int page = TrackList_PageHeight(view);
  int n = 0, used = 0;
  // With a page of 200 and rows of 60, three rows fill 180 and the fourth would make 240, so the
  // move is 4 rows.
  for (int r = view->focusTrack - 1; r >= 0; --r) {
    used += TlRows_Height(view, r);
    if (used > page) break;
    ++n;
  }
  return n + 1;
}
// The focus row itself counts, so with a page of 200 and rows of 60 the move is 3 rows, to the
// first row that didn't fit. A row taller than the page still moves by 1, or the key would get
// stuck there.
int TlRows_PageRowsDown(const tKVTRACKVIEW* view) {
  const int page = TrackList_PageHeight(view);
  int n = 0, used = 0;
  for (int r = std::max(0, view->focusTrack); r < TlRows_Count(view); ++r) {
    used += TlRows_Height(view, r);
    if (used > page) break;
    ++n;
  }
  return std::max(1, n);
}

}  // namespace

BOOL TrackList_RowSelected(const tKVTRACKVIEW* view, int row) { return TlRows_Selected(TlRows_Node(view, row)); }

// Mode 0 selects the row alone, 1 the range from the anchor and nothing else, 3 adds that range to
// the selection, and 2 flips the one row. Any other mode leaves the selection alone if the row is
// already part of it, and otherwise selects the row alone.
void TrackList_SetFocusTrack(tKVTRACKVIEW* view, int index, int mode, BOOL scroll) {
  // The keyboard focus leaves the bus rows.
  if (view->busArea) view->busArea->busFocus = FALSE;
  const int count = TlRows_Count(view);
  if (count == 0) {
    view->focusTrack = -1;
    return;
  }
  // Callers may aim past either end; the nearest row is taken.
  index = std::clamp(index, 0, count - 1);
  bool changed = false;
  switch (mode) {
    case 0:
      // The |= makes each row's call run; a short-circuiting || would stop changing rows after the
      // first change.
      for (int r = 0; r < count; ++r) changed |= TlRows_Select(TlRows_Node(view, r), r == index);
      view->anchorRow = index;
      break;
    case 1:
    case 3: {
      // The anchor stays put while a range grows and shrinks: from anchor 2, extending to 5
      // selects 2 to 5, and going back to 3 leaves 2 to 3. An anchor that no longer names a row
      // gives way to the target.
      const int anchor = view->anchorRow >= 0 && view->anchorRow < count ? view->anchorRow : index;
      const int lo = std::min(anchor, index), hi = std::max(anchor, index);
      for (int r = 0; r < count; ++r) {
        if (r >= lo && r <= hi)
          changed |= TlRows_Select(TlRows_Node(view, r), true);
        else if (mode == 1)
          changed |= TlRows_Select(TlRows_Node(view, r), false);
      }
      break;
    }
    case 2: {
      tKVTRACKNODE* node = TlRows_Node(view, index);
      changed |= TlRows_Select(node, !TlRows_Selected(node));
      view->anchorRow = index;
      break;
    }
    default:
      if (!TlRows_Selected(TlRows_Node(view, index)))
        for (int r = 0; r < count; ++r) changed |= TlRows_Select(TlRows_Node(view, r), r == index);
      view->anchorRow = index;
      break;
  }
  // The caret's place is worked out from focusTrack, so it is hidden before the index changes and
  // shown again only afterwards.
  TrackView_HideCaret(view);
  view->focusTrack = index;
  if (tKVTRACK* track = TrackView_GetRowTrack(view, index))
    if (track->streamKind == KVSTREAM_MIDI) Track_RefreshSynthPort(track);
  // The focus update goes out on each call, the selection update only when some row really
  // changed.
  TlRows_Changed(view, kTlRowsUpdateFocus | (changed ? kTlRowsUpdateSelection : 0));
  TrackView_UpdateCaret(view);
  if (scroll) TrackList_ScrollRowIntoView(view, index, FALSE);
}

void TrackList_MoveFocus(tKVTRACKVIEW* view, int delta, BOOL extend) {
  const int count = TlRows_Count(view);
  if (count == 0) return;
  // -2 stands for a position just past the last row: with 10 rows, a step of -1 gives row 9.
  const int from = view->focusTrack == -2 ? count : view->focusTrack;
  TrackList_SetFocusTrack(view, std::clamp(from + delta, 0, count - 1), extend ? 1 : 0, TRUE);
}

// A row outside the list clears the whole selection. Focus and anchor stay as they are.
void TrackList_SelectOnly(tKVTRACKVIEW* view, int row) {
  const int count = TlRows_Count(view);
  bool changed = false;
  for (int r = 0; r < count; ++r) changed |= TlRows_Select(TlRows_Node(view, r), r == row);
  if (changed) TlRows_Changed(view, kTlRowsUpdateSelection);
}

void TrackList_SelectAll(tKVTRACKVIEW* view, BOOL select) {
  const int count = TlRows_Count(view);
  bool changed = false;
  for (int r = 0; r < count; ++r) changed |= TlRows_Select(TlRows_Node(view, r), select != FALSE);
  if (changed) TlRows_Changed(view, kTlRowsUpdateSelection);
}

// Folders count too but have no track, so *first takes the first selected row that has one: a
// folder followed by a track gives 2 and that track.
int TrackList_CountSelected(const tKVTRACKVIEW* view, tKVTRACK** first) {
  if (first) *first = nullptr;
  int n = 0;
  for (int r = 0; r < TlRows_Count(view); ++r) {
    tKVTRACKNODE* node = TlRows_Node(view, r);
    if (!TlRows_Selected(node)) continue;
    if (first && !*first) *first = node->track;
    ++n;
  }
  return n;
}

tKVTRACK* TrackList_GetSingleSelectedTrack(const tKVTRACKVIEW* view, BOOL* more) {
  tKVTRACK* first = nullptr;
  const int n = TrackList_CountSelected(view, &first);
  if (more) *more = n > 1;
  // A single selected folder gives null, since it has no track to return.
  return n == 1 && first && (first->flags & KVTRACKF_SELECTED) ? first : nullptr;
}

// Returns 1 when the key was used. An empty list uses none.
int TrackList_OnKey(tKVTRACKVIEW* view, UINT key, BOOL shift) {
  const int count = TlRows_Count(view);
  if (count == 0) return 0;
  switch (key) {
    case VK_UP: TrackList_FocusPrev(view, shift, nullptr); return 1;
    case VK_DOWN: TrackList_FocusNext(view, shift, nullptr); return 1;
    // The page keys ignore Shift here; extending by pages goes through the commands in
    // TrackList_OnKeyCommand.
    case VK_PRIOR: TrackList_MoveFocus(view, -TlRows_PageRowsUp(view), FALSE); return 1;
    case VK_NEXT: TrackList_MoveFocus(view, TlRows_PageRowsDown(view), FALSE); return 1;
    case VK_HOME: TrackList_SetFocusTrack(view, 0, shift ? 1 : 0, TRUE); return 1;
    case VK_END: TrackList_SetFocusTrack(view, count - 1, shift ? 1 : 0, TRUE); return 1;
    case VK_LEFT:
    case VK_RIGHT: {
      tKVTRACKNODE* node = TlRows_Node(view, view->focusTrack);
      if (!node) return 0;
      if (TrackNode_IsFolder(node)) {
        // An open folder closes on Left, a closed one opens on Right; past
        // that the focus goes on to the previous or next folder.
        const bool collapsed = TrackNode_IsCollapsed(node) != FALSE;
        // True for Left on an open folder and for Right on a closed one, the two cases where the
        // folder itself changes.
        if ((key == VK_LEFT) != collapsed) {
          TrackNode_SetCollapsed(node, key == VK_LEFT);
          // Opening or closing a folder changes which rows take up room, so it needs the same
          // refresh as a height change.
          TlRows_HeightsChanged(view);
        } else if (key == VK_LEFT) {
          TrackList_FocusPrev(view, FALSE, TlRows_IsFolder);
        } else {
          TrackList_FocusNext(view, FALSE, TlRows_IsFolder);
        }
        return 1;
      }
      // A track's Left and Right step its slider.
      tKVTRACKLISTSTATE* state = TrackList_State(view);
      const int row = view->focusTrack;
      // The headers may lag behind the tree, so the row's header is checked before its slider;
      // without one the key is reported as unused.
      if (!state || row >= static_cast<int>(state->headers.size()) || !state->headers[row] ||
          !state->headers[row]->hasSlider)
        return 0;
      // The slider's own procedure: audio and MIDI sliders edit their own values.
      tKVTRACKBAR* slider = &state->headers[row]->trackbar;
      slider->scrollProc(slider, static_cast<UINT>(row), reinterpret_cast<LPARAM>(view),
                         key == VK_LEFT ? SB_LINEUP : SB_LINEDOWN, 0);
      return 1;
    }
    default: return 0;
  }
}

int TrackList_PageHeight(const tKVTRACKVIEW* view) {
  const RECT& area = TrackView_EventRect(view);
  // vExtent is set by TrackList_VerticalScroll; until that has run the height of the event area
  // stands in.
  return view->vExtent > 0 ? view->vExtent : std::max<int>(0, area.bottom - area.top);
}

// Next larger step: on a page of 400 a height of 60 goes to 66. With nothing larger it returns the
// page, which TrackList_ChangeAllHeights turns into maximize mode.
int TrackList_HeightStepUp(int page, int height) {
  const std::vector<int> steps = TlRows_Ladder(page);
  int best = page;
  for (int s : steps)
    if (s > height) best = s;  // descending: the last one above is the smallest
  return best;
}

// The steps fall, so the first smaller one is the nearest: on a page of 400 a height of 60 goes to
// 57. Below the last step it returns 24, which callers treat as minimized.
int TrackList_HeightStepDown(int page, int height) {
  for (int s : TlRows_Ladder(page))
    if (s < height) return s;
  return kTlRowsMinHeight;
}

void TrackList_SetRowHeight(tKVTRACKVIEW* view, int row, int height, BOOL dragging) {
  tKVTRACKNODE* node = TlRows_Node(view, row);
  if (!node || !node->track) return;
  // 24 and less minimize the track; 25 is the smallest ordinary height.
  const bool minimize = height < kTlRowsMinHeight + 1;
  const int h = std::clamp(height, kTlRowsMinHeight, kTlRowsMaxHeight);
  const bool wasMinimized = TrackNode_IsMinimized(node) != FALSE;
  // Many moves of a drag end at the same height; leaving here spares them the refresh and the
  // dirty mark. The final call always goes through.
  if (dragging && static_cast<int>(node->track->height) == h && wasMinimized == minimize) return;
  if (minimize) {
    TrackNode_SetMinimized(node);
  } else {
    // A new height replaces the minimized state, so the flag must go, or the row would still count
    // as minimized.
    Track_SetFlags(node->track, 0, KVTRACKF_MINIMIZED);
    node->track->height = static_cast<DWORD>(h);
  }
  TlRows_HeightsChanged(view);
}

void TrackList_ChangeAllHeights(tKVTRACKVIEW* view, int delta, BOOL exact) {
  const int count = TlRows_Count(view);
  // The current height: the mean of the resizable rows shown.
  long long sum = 0;
  int shown = 0, firstHeight = 0;
  for (int r = 0; r < count; ++r) {
    tKVTRACKNODE* node = TlRows_Node(view, r);
    if (!TlRows_Resizable(node)) continue;
    // The 0 reads the stored height even in maximize mode, so stepping starts from the heights
    // hidden underneath.
    const int h = static_cast<int>(TrackNode_RowHeight(node, 0));
    if (!firstHeight) firstHeight = h;
    if (r < static_cast<int>(view->rows.size())) {
      const RECT& full = view->rows[static_cast<size_t>(r)].full;
      // Rows without a laid-out span don't weigh on the mean; if no row has one, the first
      // resizable row's height is used instead.
      if (full.bottom > full.top) {
        sum += h;
        ++shown;
      }
    }
  }
  // One shared value replaces individual heights: rows of 40 and 60 have a mean of 50, and one
  // exact step up sets both to 51.
  const int current = shown ? static_cast<int>(sum / shown) : firstHeight;
  const int page = TrackList_PageHeight(view);
  int target = 0;
  if (delta == 0)
    target = static_cast<int>(g_kvPrefs.defaultTrackHeight);
  else if (delta < 0)
    target = exact ? current + delta : TrackList_HeightStepDown(page, current);
  else
    target = exact ? current + delta : TrackList_HeightStepUp(page, current);
  // An empty page is excluded, because each target would reach it.
  if (delta > 0 && target >= page && page > 0) {
    // A page or more: every row one page high, the heights kept.
    TlRows_SetMaximize(view, true);
    TlRows_HeightsChanged(view);
    return;
  }
  // Switched off before the heights are written, since the uniform height would go on covering
  // them.
  TlRows_SetMaximize(view, false);
  for (int r = 0; r < count; ++r) {
    tKVTRACKNODE* node = TlRows_Node(view, r);
    if (!TlRows_Resizable(node)) continue;
    if (target <= kTlRowsMinHeight) {
      TrackNode_SetMinimized(node);
    } else {
      Track_SetFlags(node->track, 0, KVTRACKF_MINIMIZED);
      // The cap also applies to steps taken from a tall page's ladder, so a step of 600 is stored
      // as 500.
      node->track->height = static_cast<DWORD>(std::min(target, kTlRowsMaxHeight));
    }
  }
  TlRows_HeightsChanged(view);
}

// With toggle TRUE it flips between minimizing and restoring the tracks to their stored heights;
// with FALSE it restores each track and sets it to kTlRowsRestoreHeight.
void TrackList_ToggleMinimizeAll(tKVTRACKVIEW* view, BOOL toggle) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  const int count = TlRows_Count(view);
  bool minimize = false;
  // Maximized rows count as all minimized, so the toggle restores them.
  if (state && (view->state & KVTVS_FIXEDROWS)) state->flags |= KVTL_ALLMINIMIZED;
  // Must come after the test above, which still needs to see whether the rows were maximized.
  TlRows_SetMaximize(view, false);
  if (toggle && state) {
    // The bit tells how the rows stood at the last paint: set means the flip restores them, clear
    // means it minimizes all.
    state->flags ^= KVTL_ALLMINIMIZED;
    minimize = (state->flags & KVTL_ALLMINIMIZED) != 0;
  } else if (state) {
    state->flags &= ~KVTL_ALLMINIMIZED;
  }
  for (int r = 0; r < count; ++r) {
    tKVTRACKNODE* node = TlRows_Node(view, r);
    if (!node || !node->track) continue;
    if (minimize) {
      TrackNode_SetMinimized(node);
    } else {
      Track_SetFlags(node->track, 0, KVTRACKF_MINIMIZED);
      if (!toggle) node->track->height = kTlRowsRestoreHeight;
    }
  }
  TlRows_HeightsChanged(view);
}

// Comparing the nodes makes sure the track's row index belongs to this view's tree. For any other
// track the height is written directly, without refreshing a view.
void TrackList_SetTrackRowHeight(tKVTRACKVIEW* view, tKVTRACK* track, int height) {
  if (!track) return;
  const LONG row = track->treeNode ? track->treeNode->rowIndex : -1;
  if (view && row >= 0 && row < TlRows_Count(view) && TlRows_Node(view, row) == track->treeNode) {
    TrackList_SetRowHeight(view, static_cast<int>(row), height, FALSE);
    return;
  }
  // On this path 24 or less changes nothing; minimizing needs the row in the view.
  if (height > kTlRowsMinHeight) {
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = static_cast<DWORD>(std::min(height, kTlRowsMaxHeight));
  }
}

// offset goes in as a distance from the top of the list and comes back as the top of the row
// found. With heights 50, 0 and 70, an offset of 60 returns row 2, offset 50 and height 70. Past
// the end it returns the row count and the total height.
int TrackList_RowAtOffset(const tKVTRACKVIEW* view, int* offset, int* height) {
  const int count = TlRows_Count(view);
  const LONG uniform = (view->state & KVTVS_FIXEDROWS) ? view->uniformRowHeight : 0;
  int top = 0;
  for (int r = 0; r < count; ++r) {
    const int h = static_cast<int>(TrackNode_RowHeight(TlRows_Node(view, r), uniform));
    // Rows of height 0 take up no room and can't be the row at an offset.
    if (h > 0 && top + h > *offset) {
      *offset = top;
      if (height) *height = h;
      return r;
    }
    top += h;
  }
  *offset = top;
  if (height) *height = 0;
  return count;
}

// Works out the scroll fields anew from the row heights, so a call with an unchanged top is enough
// to bring the view up to date. Out-of-range tops and pages are brought into range, and the top
// always ends on a row's start.
void TrackList_VerticalScroll(tKVTRACKVIEW* view, int top, int page, DWORD) {
  const RECT& area = TrackView_EventRect(view);
  const int visible = std::max<int>(1, area.bottom - area.top);
  top = std::max(0, top);
  page = std::max(0, page);
  // The content: every row's height and a margin below the last one (room
  // left in a page, at least twice the tallest row, at most a page).
  const int count = TlRows_Count(view);
  const LONG uniform = (view->state & KVTVS_FIXEDROWS) ? view->uniformRowHeight : 0;
  int total = 0, tallest = 0;
  for (int r = 0; r < count; ++r) {
    const int h = static_cast<int>(TrackNode_RowHeight(TlRows_Node(view, r), uniform));
    total += h;
    tallest = std::max(tallest, h);
  }
  int content = kTlRowsMinHeight;
  // With 400 visible, rows of 300 in total and a tallest of 60, the margin is max(100, 120) = 120
  // and the content 420. A tallest row of 250 asks for 500 and is held to 400.
  if (count > 0) content = total + std::min(visible, std::max(std::max(0, visible - total), 2 * tallest));
  // The page is never smaller than the area shown while there are rows; without any the content is
  // 24, and the page shrinks to that.
  page = std::clamp(std::max(page, visible), 1, std::max(1, content));
  top = std::min(top, std::max(0, content - page));
  int height = 0;
  // Pulls top back to the start of the row it falls in, so the list never begins in the middle of
  // a row.
  const int first = TrackList_RowAtOffset(view, &top, &height);
  view->totalRowHeight = content;
  view->trackCount = count;
  // When top lies at the very end of the rows the search returns the count, which is no row; an
  // empty list gives 0.
  view->firstRow = std::min(first, std::max(0, count - 1));
  view->vStart = top;
  view->vExtent = page;
  view->unitsPerPixel = static_cast<double>(page) / std::max(1, view->mapHeight);
  // The zoom fields are measured from the minimized height, so a first row of 24 is level 0.
  view->vZoomLevel = height - kTlRowsMinHeight;
  view->vZoomMax = visible - kTlRowsMinHeight;
  view->vZoomPreset = static_cast<int>(g_kvPrefs.defaultTrackHeight) - kTlRowsMinHeight;
  view->backLayoutChanged = TRUE;
  // Rows are laid out only after vStart and vExtent are set, and the caret is placed after the
  // rows.
  TrackView_LayoutRows(view);
  if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->flags |= KVTL_RELAYOUT;
  TrackView_UpdateCaret(view);
  TrackView_Invalidate(view, 0x7800);
}

void TrackList_RefreshScroll(tKVTRACKVIEW* view) {
  const RECT& area = TrackView_EventRect(view);
  // Keeps the top but measures the page again, so this also serves after the window has been
  // resized.
  TrackList_VerticalScroll(view, view->vStart, std::max<int>(1, area.bottom - area.top), 0);
}

void TrackList_FocusNext(tKVTRACKVIEW* view, BOOL extend, BOOL (*filter)(const tKVTRACKNODE* node)) {
  const int count = TlRows_Count(view);
  // From -2 the loop has no rows left, and the last row takes the focus below; from -1 the search
  // begins at row 0.
  int r = view->focusTrack == -2 ? count : view->focusTrack;
  for (++r; r < count; ++r)
    if (!filter || filter(TlRows_Node(view, r))) {
      TrackList_SetFocusTrack(view, r, extend ? 1 : 0, TRUE);
      return;
    }
  // Unfiltered, the last row keeps (or takes) the focus.
  if (!filter && count > 0) TrackList_SetFocusTrack(view, count - 1, extend ? 1 : 0, TRUE);
}

void TrackList_FocusPrev(tKVTRACKVIEW* view, BOOL extend, BOOL (*filter)(const tKVTRACKNODE* node)) {
  const int count = TlRows_Count(view);
  int r = view->focusTrack == -2 ? count : std::min(view->focusTrack, count);
  // Without a focus row the search starts behind the last one, so Up enters the list from the
  // bottom.
  if (view->focusTrack < 0 && view->focusTrack != -2) r = count;
  for (--r; r >= 0; --r)
    if (!filter || filter(TlRows_Node(view, r))) {
      TrackList_SetFocusTrack(view, r, extend ? 1 : 0, TRUE);
      return;
    }
  // At the top an unfiltered move stays on row 0, while a filtered one that finds no match leaves
  // the focus where it was.
  if (!filter && count > 0) TrackList_SetFocusTrack(view, 0, extend ? 1 : 0, TRUE);
}

int TrackList_OnKeyCommand(tKVTRACKVIEW* view, UINT command) {
  // The low bit decides, so in the cursor commands below each extending id has to be odd and its
  // plain partner even.
  const BOOL extend = (command & 1) ? TRUE : FALSE;
  switch (command) {
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_UP:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_UP_EXTEND: TrackList_FocusPrev(view, extend, nullptr); return 1;
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN_EXTEND: TrackList_FocusNext(view, extend, nullptr); return 1;
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME_EXTEND: TrackList_SetFocusTrack(view, 0, extend ? 1 : 0, TRUE); return 1;
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_END:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_END_EXTEND:
      TrackList_SetFocusTrack(view, TlRows_Count(view) - 1, extend ? 1 : 0, TRUE);
      return 1;
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_UP:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_UP_EXTEND:
      TrackList_MoveFocus(view, -TlRows_PageRowsUp(view), extend);
      return 1;
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_DOWN:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_DOWN_EXTEND:
      TrackList_MoveFocus(view, TlRows_PageRowsDown(view), extend);
      return 1;
    // The volume commands reuse the arrow keys, so on a folder row they close and open it as those
    // keys do.
    case KVCMD_TRACK_VIEW_TRACK_VOLUME_DOWN: return TrackList_OnKey(view, VK_LEFT, FALSE);
    case KVCMD_TRACK_VIEW_TRACK_VOLUME_UP: return TrackList_OnKey(view, VK_RIGHT, FALSE);
    case KVCMD_TRACK_VIEW_ZOOM_MIN_TRACK_HEIGHT:
    case KVCMD_TRACK_VIEW_ZOOM_MAX_TRACK_HEIGHT:
      // Only the maximum command held with Shift restores fixed heights; otherwise both commands
      // act as the same toggle.
      if (command == KVCMD_TRACK_VIEW_ZOOM_MAX_TRACK_HEIGHT && GetKeyState(VK_SHIFT) < 0)
        TrackList_ToggleMinimizeAll(view, FALSE);
      else
        TrackList_ToggleMinimizeAll(view, TRUE);
      // The rows above have changed height, which may have pushed the focus row out of view.
      TrackList_ScrollRowIntoView(view, view->focusTrack, FALSE);
      return 1;
    // The nine ids must follow one another, since the key is computed from the distance to the
    // first: NUM3 gives VK_NUMPAD0 + 3.
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM1:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM2:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM3:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM4:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM5:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM6:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM7:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM8:
    case KVCMD_TRACK_VIEW_TRACK_PAN_NUM9:
      // The focus track's pan puck to a keypad position.
      TrackHeader_PanInput(view, view->focusTrack, WM_KEYDOWN,
                           VK_NUMPAD0 + 1 + (command - KVCMD_TRACK_VIEW_TRACK_PAN_NUM1), 0);
      return 1;
    case KVCMD_TRACK_VIEW_ZOOM_DEFAULT_TRACK_HEIGHT: TrackList_ChangeAllHeights(view, 0, FALSE); return 1;
    case KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT: TrackList_ChangeAllHeights(view, -1, FALSE); return 1;
    case KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT: TrackList_ChangeAllHeights(view, 1, FALSE); return 1;
    case KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT_BY1: TrackList_ChangeAllHeights(view, -1, TRUE); return 1;
    case KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT_BY1: TrackList_ChangeAllHeights(view, 1, TRUE); return 1;
    default: return 0;
  }
}

void TrackList_SelectAllWithEvents(tKVTRACKVIEW* view, BOOL select) {
  TrackList_SelectAll(view, select);
  for (int r = 0; r < TlRows_Count(view); ++r) {
    tKVTRACKNODE* node = TlRows_Node(view, r);
    if (node && node->track)
      Track_SelectEventsInRange(view, node->track, 0, 0x7FFFFFFFFFFFFFFFLL, select, nullptr, nullptr);
  }
  // Needed even when no row's mark changed, since the events' selection may have.
  TrackView_Invalidate(view, KVTVI_ALL);
}

// Reports off in maximize mode, although the flag from the last paint may still say that the rows
// underneath are minimized.
BOOL TrackList_IsMinimizeAllOn(const tKVTRACKVIEW* view) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  return state && (state->flags & KVTL_ALLMINIMIZED) && !(view->state & KVTVS_FIXEDROWS) ? TRUE : FALSE;
}

void TrackList_SetSelectedMinimized(tKVTRACKVIEW* view, BOOL minimized) {
  // Maximize mode ends for all rows, even when no track is selected; the uniform height would hide
  // the change otherwise.
  TlRows_SetMaximize(view, false);
  for (int r = 0; r < TlRows_Count(view); ++r) {
    tKVTRACKNODE* node = TlRows_Node(view, r);
    if (!node || !node->track || !TlRows_Selected(node)) continue;
    if (minimized) {
      TrackNode_SetMinimized(node);
    } else {
      Track_SetFlags(node->track, 0, KVTRACKF_MINIMIZED);
      node->track->height = kTlRowsRestoreHeight;
    }
  }
  TlRows_HeightsChanged(view);
}

// Adds up the shown heights above index. An index past the end gives the whole height of the rows
// with *height 0, a negative one gives 0 for both.
int TrackList_RowTopByIndex(const tKVTRACKVIEW* view, int index, int* height) {
  int top = 0;
  const int count = TlRows_Count(view);
  for (int r = 0; r < count && r < index; ++r) top += TlRows_Height(view, r);
  if (height) *height = index >= 0 && index < count ? TlRows_Height(view, index) : 0;
  return top;
}

// Relies on the node's rowIndex being current; a null node counts as the top of the list.
int TrackList_RowTop(const tKVTRACKVIEW* view, const tKVTRACKNODE* row) {
  if (!row) return 0;
  return TrackList_RowTopByIndex(view, static_cast<int>(row->rowIndex), nullptr);
}

void TrackList_ScrollRowIntoView(tKVTRACKVIEW* view, int index, BOOL onlyWhenIdle) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  // Scrolling in the middle of a drag would move the rows away under the pointer.
  if (onlyWhenIdle && state && state->dragState != 0) return;
  const int count = TlRows_Count(view);
  if (count == 0) return;
  // -1 asks for the last row, which is also what a view without a focus row passes in.
  if (index == -1) index = count - 1;
  if (index < 0 || index >= count) return;
  const int page = std::max(1, view->vExtent);
  if (view->state & KVTVS_FIXEDROWS) {
    // Rows are one page high in this mode, so row 3 on a page of 400 starts at 1200.
    if (view->vStart != index * page) TrackList_VerticalScroll(view, index * page, page, 0);
    return;
  }
  int height = 0;
  const int top = TrackList_RowTopByIndex(view, index, &height);
  // A row above the page, or one too tall to fit, is placed with its top at the top of the page.
  if (top < view->vStart || height > page) {
    TrackList_VerticalScroll(view, top, page, 0);
    return;
  }
  if (top + height <= view->vStart + page) return;
  // By whole rows from the first visible one until the row's bottom shows.
  int start = view->vStart;
  // Whole rows are needed because TrackList_VerticalScroll pulls a top inside a row back to its
  // start, which could hide the row's bottom again. With a page of 200, rows of 60 and a start of
  // 0, row 4 ends at 300 and the start moves to 60, then 120.
  for (int r = view->firstRow; r < index && top + height > start + page; ++r) start += TlRows_Height(view, r);
  TrackList_VerticalScroll(view, start, page, 0);
}

// Follows one moved row by its index and leaves focus or anchor on other rows alone; an empty list
// gives -1. Nothing is selected, redrawn or announced here.
void TrackList_FixFocusAfterMove(tKVTRACKVIEW* view, int oldIndex, int newIndex) {
  const int count = TlRows_Count(view);
  const int to = count > 0 ? std::clamp(newIndex, 0, count - 1) : -1;
  if (view->focusTrack == oldIndex) view->focusTrack = to;
  if (view->anchorRow == oldIndex) view->anchorRow = to;
}
