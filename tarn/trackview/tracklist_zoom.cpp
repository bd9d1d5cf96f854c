// The track list's answers to the view's zoom requests: the height zoom
// level (the first visible row's height above a minimized row's) and the
// waveforms' amplitude zoom.
#include <algorithm>

#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist.h"

namespace {

constexpr int kTlZoomAmplitudeMax = 24;

bool TlZoom_AllMinimized(const tKVTRACKVIEW* view) {
  const tKVTRACKNODE* root = TrackView_TreeRoot(view);
  const int count = root && root->rows ? static_cast<int>(root->rows->count) : 0;
  for (int r = 0; r < count; ++r) {
    const tKVTRACKNODE* node = TrackView_GetRow(view, r);
    if (node && node->track && !TrackNode_HasCollapsedAncestor(node) && !TrackNode_IsMinimized(node)) return false;
  }
  return true;
}

// Level 0 minimizes every row, the preset gives the default height, any
// other level moves every height by the levels' difference.
void TlZoom_Apply(tKVTRACKVIEW* view, int oldLevel, int newLevel) {
  view->vZoomLevel = newLevel;
  if (newLevel == 0) {
    if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->flags &= ~KVTL_ALLMINIMIZED;
    TrackList_ToggleMinimizeAll(view, TRUE);
  } else if (newLevel == view->vZoomPreset) {
    TrackList_ChangeAllHeights(view, 0, FALSE);
  } else {
    TrackList_ChangeAllHeights(view, newLevel - oldLevel, TRUE);
  }
}

}  // namespace

int TrackList_Zoom(tKVTRACKVIEW* view, int timeDelta, int heightDelta) {
  int changed = timeDelta != 0 && TrackView_ZoomTime(view, timeDelta) ? 1 : 0;
  if (heightDelta == 0) return changed;
  const int current = view->vZoomLevel;
  const int most = std::max(0, view->vZoomMax);
  int from = current, level;
  if (heightDelta == KVTV_ZOOM_WHOLE)
    level = 0;
  else if (heightDelta == KVTV_ZOOM_ONETICK)
    level = most;
  else if (heightDelta == KVTV_ZOOM_PRESET)
    level = view->vZoomPreset;
  else
    level = static_cast<int>(std::clamp<long long>(static_cast<long long>(current) - heightDelta, 0, most));
  // The first row is minimized but others are not: zooming out further
  // steps every row one pixel down rather than doing nothing.
  if (level == 0 && current == 0 && !TlZoom_AllMinimized(view)) {
    from = 2;
    level = 1;
  }
  if (level == from) return changed;
  TlZoom_Apply(view, from, level);
  return 1;
}

void TrackList_SetHeightZoomLevel(tKVTRACKVIEW* view, int level) {
  level = std::clamp(level, 0, std::max(0, view->vZoomMax));
  if (level != view->vZoomLevel) TlZoom_Apply(view, view->vZoomLevel, level);
}

void TrackList_AmplitudeZoom(tKVTRACKVIEW* view, int delta) {
  if (delta == 0) return;
  int level;
  if (delta == KVTV_ZOOM_WHOLE || delta == KVTV_ZOOM_PRESET)
    level = 0;
  else if (delta == KVTV_ZOOM_ONETICK)
    level = kTlZoomAmplitudeMax;
  else
    level = static_cast<int>(std::clamp<long long>(static_cast<long long>(view->ampZoomLevel) - delta, 0, kTlZoomAmplitudeMax));
  if (level == view->ampZoomLevel) return;
  view->ampZoomLevel = level;
  TrackView_Invalidate(view, KVTVI_PANE10);
}

void TrackList_ZoomToRows(tKVTRACKVIEW* view, int first, int last) {
  const tKVTRACKNODE* root = TrackView_TreeRoot(view);
  const int count = root && root->rows ? static_cast<int>(root->rows->count) : 0;
  if (first > last) std::swap(first, last);
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  if (first > last) return;
  // The page shares out evenly; the rows then start at the top of the area.
  const int page = std::max(1, TrackList_PageHeight(view));
  const int height = page / (last - first + 1);
  for (int r = first; r <= last; ++r) TrackList_SetRowHeight(view, r, height, FALSE);
  TrackList_VerticalScroll(view, TrackList_RowTopByIndex(view, first, nullptr), std::max(1, view->vExtent), 0);
}
