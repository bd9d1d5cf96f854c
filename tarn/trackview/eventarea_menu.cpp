// The event area's context menu: the popup for what lies under the mouse
// (or, from the keyboard, for the selection or the focus track), prepared
// for the selection and run through the view's command executor with the
// place it was opened on.
#include "platform/window/menu.h"
#include "trackview/clipboard.h"
#include "trackview/clipitem.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/trackview_commands.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "res/commandids.h"

namespace {

constexpr UINT kEvMenuResource = 125;
constexpr int kEvMenuHeader = 1;
constexpr int kEvMenuEvent = 2;
constexpr int kEvMenuTrack = 3;
// Outline drags (plain, right-button, copying) end with the menu.
constexpr DWORD kEvMenuDragBits = 0x800000u | 0x1000000u | 0x2000000u;

int EvMenu_RowOfTrack(const tKVTRACKVIEW* view, const tKVTRACK* track) {
  const LONG n = TrackView_GetTrackCount(view);
  for (LONG i = 0; i < n; ++i)
    if (TrackView_GetRowTrack(view, i) == track) return static_cast<int>(i);
  return -1;
}

// From the keyboard the menu is for the first selected event, else for the
// focus track's row; the hit record is rewritten to say so.
int EvMenu_KeyboardTarget(tKVTRACKVIEW* view) {
  if (TrackView_GetTrackCount(view) <= 0) return kEvMenuHeader;
  view->hit = tKVTVHITINFO{};
  view->hit.rowIndex = -1;
  view->hit.eventIndex = -1;
  view->hit.keyframeIndex = -1;
  if (!view->selectedEvents.empty()) {
    tKVEVENT* e = view->selectedEvents.front();
    view->hit.event = e;
    view->hit.track = e->track;
    view->hit.row = e->track ? e->track->treeNode : nullptr;
    view->hit.rowIndex = EvMenu_RowOfTrack(view, e->track);
    if (e->track && e->track->events)
      for (LONG i = 0; i < e->track->events->count; ++i)
        if (static_cast<tKVEVENT**>(e->track->events->items)[i] == e) view->hit.eventIndex = static_cast<int>(i);
    return kEvMenuEvent;
  }
  if (view->focusTrack < 0) return kEvMenuHeader;
  view->hit.rowIndex = view->focusTrack;
  view->hit.track = TrackView_GetRowTrack(view, view->focusTrack);
  view->hit.row = view->hit.track ? view->hit.track->treeNode : nullptr;
  return kEvMenuTrack;
}

}  // namespace

int TrackView_EventMenuPopup(tKVTRACKVIEW* view) {
  if (!view->menuByMouse) return EvMenu_KeyboardTarget(view);
  if (view->hit.event || view->hit.folderEventFound) return kEvMenuEvent;
  if (view->hit.track || view->hit.row) return kEvMenuTrack;
  return kEvMenuHeader;
}

UINT TrackView_EventContextMenu(tKVTRACKVIEW* view) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!view || !s.loadPopupAt || !s.showPopup) return 0;
  const int popup = TrackView_EventMenuPopup(view);
  HMENU menu = s.loadPopupAt(kEvMenuResource, popup);
  if (!menu) return 0;
  // The commands act where the menu was opened, whatever a later hit test says.
  const tKVTVHITINFO hit = view->hit;
  view->editEvent = hit.event;
  view->editTrack = hit.track;
  if (popup == kEvMenuHeader) {
    DWORD kind = 0;
    const BOOL tracks = TrackView_CanPaste(view, &kind) && kind == KVCLIP_TRACKS;
    EnableMenuItem(menu, KVCMD_EDIT_PASTE_TRACKS, MF_BYCOMMAND | (tracks ? MF_ENABLED : MF_GRAYED));
  } else {
    TrackView_InitEventMenu(view, hit.rowIndex, menu, popup);
  }
  const UINT chosen = s.showPopup(view, menu, view->menuPoint);
  view->state &= ~kEvMenuDragBits;
  if (chosen) {
    const tKVTVCMDCONTEXT context{0, hit.row, hit.track, hit.event};
    TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], chosen, &context);
  }
  return chosen;
}
