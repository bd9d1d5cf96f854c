// The event area's rows: one per node of the track tree in pre-order
// (folders entered), laid out from the vertical mapping, found from a y,
// and the place where a dropped track goes.
#include <algorithm>

#include "project/project.h"
#include "project/project_maintenance.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/trackview.h"

namespace {

LONG TvRows_Count(const tKVTRACKNODE* root) { return root && root->rows ? root->rows->count : 0; }

tKVTRACKNODE* TvRows_Node(const tKVTRACKNODE* root, LONG i) {
  if (i < 0 || i >= TvRows_Count(root)) return nullptr;
  return static_cast<tKVTRACKNODE**>(root->rows->items)[i];
}

int TvRows_ClampY(LONGLONG y) { return static_cast<int>(std::clamp<LONGLONG>(y, KVTV_X_MIN, KVTV_X_MAX)); }

void TvRows_Lanes(tKVTRACKVIEW* view, tKVTRACK* track, int pixels, int* envelope, int* keyframe) {
  *envelope = 0;
  *keyframe = 0;
  const tKVTVSERVICES& s = TrackView_Services();
  if (s.rowLaneHeights) s.rowLaneHeights(view, track, pixels, envelope, keyframe);
  *envelope = std::max(0, *envelope);
  *keyframe = std::max(0, *keyframe);
}

// The row's lanes sit at its bottom: the envelope lane lowest, the
// keyframe lane above it; the header part ends a pixel above both.
void TvRows_PlaceLanes(tKVTRACKVIEW* view, tKVTRACK* track, tKVTVROW* row) {
  const int bottom = row->full.bottom;
  int envelope = 0, keyframe = 0;
  TvRows_Lanes(view, track, bottom - row->full.top, &envelope, &keyframe);
  const int e = envelope ? bottom - envelope + 1 : bottom;
  const int k = keyframe ? e - keyframe + 1 : e;
  row->envelopeTop = e;
  row->keyframeTop = k;
  row->header.bottom = std::min(e, k) - 1;
  row->full.bottom = std::max(e, bottom);
}

}  // namespace

tKVTRACKNODE* TrackView_TreeRoot(const tKVTRACKVIEW* view) {
  return view && view->project ? Project_GetTrackTree(view->project) : nullptr;
}

void TrackView_LayoutRows(tKVTRACKVIEW* view) {
  const tKVTRACKNODE* root = TrackView_TreeRoot(view);
  const LONG count = TvRows_Count(root);
  const RECT& area = TrackView_EventRect(view);
  const LONG uniform = (view->state & KVTVS_FIXEDROWS) ? view->uniformRowHeight : 0;
  view->rows.assign(static_cast<size_t>(count), tKVTVROW{});
  view->tallestAudioRow = 0;
  int top = area.top;
  LONGLONG offset = view->vStart;
  for (LONG i = 0; i < count; ++i) {
    tKVTRACKNODE* node = TvRows_Node(root, i);
    tKVTVROW& row = view->rows[static_cast<size_t>(i)];
    row.start = view->visibleStart;
    row.length = view->visibleLength;
    row.header = RECT{area.left, top, area.right, top};
    row.full = row.header;
    row.envelopeTop = row.keyframeTop = top;
    if (i < view->firstRow) continue;
    offset += TrackNode_RowHeight(node, uniform);
    int bottom = view->vExtent == 0 ? -1 : TrackView_YAtRowPos(view, static_cast<int>(std::min<LONGLONG>(offset, 0x7FFFFFFF)));
    // The first row never reaches more than a pixel past the area.
    if (i == view->firstRow) bottom = std::min<int>(bottom, area.bottom + 1);
    bottom = TvRows_ClampY(std::max(bottom, top));
    row.header.bottom = row.full.bottom = bottom;
    row.envelopeTop = row.keyframeTop = bottom;
    if (node && node->track) {
      TvRows_PlaceLanes(view, node->track, &row);
      if (node->track->streamKind == KVSTREAM_AUDIO)
        view->tallestAudioRow = std::max<int>(view->tallestAudioRow, row.full.bottom - row.full.top);
    }
    top = row.full.bottom;
  }
}

int TrackView_RowAtY(const tKVTRACKVIEW* view, int y) {
  const LONG count = static_cast<LONG>(view->rows.size());
  if (count == 0) return KVTV_ROW_NONE;
  const RECT& area = TrackView_EventRect(view);
  if (y < area.top) return KVTV_ROW_ABOVE;
  if (y >= area.bottom) return KVTV_ROW_BELOW;
  if (view->state & KVTVS_FIXEDROWS) return view->firstRow;
  // Rows stack downwards, so their bottoms never decrease: the first row
  // ending below y is the only one that can hold it.
  const auto it = std::partition_point(view->rows.begin(), view->rows.end(),
                                       [y](const tKVTVROW& row) { return row.full.bottom <= y; });
  if (it == view->rows.end() || it->full.top >= area.bottom || y < it->full.top) return KVTV_ROW_NONE;
  return static_cast<int>(it - view->rows.begin());
}

int TrackView_RowAtYExtended(const tKVTRACKVIEW* view, int y) {
  const int row = TrackView_RowAtY(view, y);
  if (row == KVTV_ROW_ABOVE) return view->firstRow > 0 ? view->firstRow - 1 : -1;
  if (row == KVTV_ROW_BELOW) {
    const int last = TrackView_RowAtY(view, TrackView_EventRect(view).bottom - 1);
    if (last < 0 || last + 1 >= static_cast<int>(view->rows.size())) return KVTV_ROW_NONE;
    return last + 1;
  }
  return row;
}

int TrackList_DropTarget(const tKVTRACKVIEW* view, int y, tKVTRACKNODE** parent) {
  tKVTRACKNODE* root = TrackView_TreeRoot(view);
  const int row = TrackView_RowAtYExtended(view, y);
  tKVTRACKNODE* node = TvRows_Node(root, row);
  int index = 0;
  tKVTRACKNODE* into = root;
  if (row == -1) {
    index = 0;
  } else if (!node || row >= static_cast<int>(view->rows.size())) {
    index = static_cast<int>(TvRows_Count(root));
  } else {
    const RECT& r = view->rows[static_cast<size_t>(row)].full;
    const int c = r.top, d = r.bottom;
    const int threeQuarters = c + (d - c) / 2 + (d - c) / 4;
    tKVTRACKNODE* next = TvRows_Node(root, row + 1);
    if (!TrackNode_IsFolder(node)) {
      into = node->parent;
      if (y >= threeQuarters) into = next ? next->parent : root;
    } else {
      into = node;
      if (y >= threeQuarters) {
        if (!next) into = root;
        else if (TrackNode_IsFolder(next)) into = next->parent;
      }
    }
    index = y >= c + (d - c) / 2 ? row + 1 : row;
    // Nothing goes inside a collapsed folder's hidden rows.
    if (into && into != root && TrackNode_IsCollapsed(into) && into->rowIndex >= index) index = into->rowIndex + 1;
  }
  if (parent) *parent = into;
  return index;
}
