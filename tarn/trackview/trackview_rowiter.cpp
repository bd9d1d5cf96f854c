// Read-only walks over the view's project: its tracks in list order, the
// rows under the track tree's root, and the buses after the first entry
// of the bus list.
#include "project/buses.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "tracks/tracktree.h"
#include "trackview/trackview.h"

namespace {

// The rows in the order the view shows them: every node of the tree, a
// folder's contents after it (the root's own children alone would leave
// out what folders hold and give a folder's rows the wrong nodes).
tKVLIST* TvRowIter_Children(const tKVTRACKVIEW* view) {
  const tKVTRACKNODE* root = TrackView_TreeRoot(view);
  return root ? root->rows : nullptr;
}

}  // namespace

BOOL TrackIter_Next(tKVTRACKITER* it) {
  if (!it || !it->view || !it->view->project) return FALSE;
  const LONG count = Project_GetTrackCount(it->view->project);
  if (it->index + 1 >= count) {
    it->index = count;
    return FALSE;
  }
  ++it->index;
  return TRUE;
}

tKVTRACK* TrackIter_Get(const tKVTRACKITER* it) {
  if (!it || !it->view || !it->view->project) return nullptr;
  tKVLIST* tracks = Project_GetTrackList(it->view->project);
  if (!tracks || it->index < 0 || it->index >= tracks->count) return nullptr;
  return static_cast<tKVTRACK**>(tracks->items)[it->index];
}

LONG TrackView_GetTrackCount(const tKVTRACKVIEW* view) {
  tKVLIST* children = TvRowIter_Children(view);
  return children ? children->count : 0;
}

tKVTRACKNODE* TrackView_GetRow(const tKVTRACKVIEW* view, LONG index) {
  tKVLIST* children = TvRowIter_Children(view);
  if (!children || index < 0 || index >= children->count) return nullptr;
  return static_cast<tKVTRACKNODE**>(children->items)[index];
}

tKVTRACK* TrackView_GetRowTrack(const tKVTRACKVIEW* view, LONG index) {
  tKVTRACKNODE* row = TrackView_GetRow(view, index);
  return row && !TrackNode_IsFolder(row) ? row->track : nullptr;
}

tKVTRACKNODE* TrackView_FindRowByIndex(const tKVTRACKVIEW* view, LONG rowNumber) {
  tKVTRACKNODE* root = TrackView_TreeRoot(view);
  if (!root) return nullptr;
  TrackTreeIter* it = TrackTreeIter_Init(root, KVTREEITER_DESCEND);
  if (!it) return nullptr;
  tKVTRACKNODE* found = nullptr;
  while (!found && TrackTreeIter_Next(it)) {
    tKVTRACKNODE* node = TrackTreeIter_Current(it);
    if (node && node->rowIndex + 1 == rowNumber) found = node;
  }
  TrackTreeIter_Delete(it);
  return found;
}

LONG TrackView_GetBusCount(const tKVTRACKVIEW* view) {
  if (!view || !view->project) return 0;
  const LONG count = Project_GetBusListCount(view->project);
  return count > 1 ? count - 1 : 0;
}

IKVMixerIn* TrackView_GetBus(const tKVTRACKVIEW* view, LONG index) {
  if (index < 0 || index >= TrackView_GetBusCount(view)) return nullptr;
  return Project_GetBus(view->project, index + 1);
}

LONG TrackView_GetBusIndex(IKVMixerIn* bus) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project || !bus) return 0;
  const LONG count = Project_GetBusListCount(project);
  for (LONG i = 1; i < count; ++i)
    if (Project_GetBus(project, i) == bus) return i - 1;
  return 0;
}
