// Dragging the chopper's selection out of the Chopper: the piece travels as
// one "Chopper Selection" entry of an open list, and the view it is dropped
// on makes it an event of the chopper's track, as Copy and Paste would, or
// over the track list a new track playing the piece written to a file.
#include "docked/chopper.h"
#include "platform/window.h"
#include "platform/window/input.h"
#include "project/project.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/core/containers/list.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/trackdrop.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kChopDragName = 1965;  // "Chopper Selection"

// The drag's list, alive from the start of a drag-out to its end.
tKVLIST* g_chopDragList = nullptr;

LONG ChopDrag_TrackIndex(const tKVTRACK* track) {
  const tKVPROJECT* p = track ? track->project : nullptr;
  for (LONG i = 0; p && p->tracks && i < p->tracks->count; ++i)
    if (static_cast<tKVTRACK**>(p->tracks->items)[i] == track) return i;
  return -1;
}

void ChopDrag_Free() {
  if (g_chopDragList) OpenList_Destroy(g_chopDragList);
  g_chopDragList = nullptr;
}

POINT ChopDrag_Screen(const tKVTRACKVIEW* view, int x, int y) {
  POINT at{x, y};
  if (view->window) ClientToScreen(view->window, &at);
  return at;
}

// The keyboard back to the chopper's view once the piece became a new track.
void ChopDrag_FocusChopper() {
  const tKVCHOPPERWND* self = Chopper_Record();
  if (self && self->view && self->view->window && IsWindow(self->view->window)) SetFocus(self->view->window);
}

}  // namespace

tKVLIST* ChopView_MakeDragList(const tKVCHOPINSERT& in) {
  LONGLONG ticks = 0, start = 0, length = 0, offset = 0;
  if (!ChopView_RangeOf(in.chop, in.track, FALSE, &ticks, &start, &length, &offset) || ticks <= 0) return nullptr;
  const LONG index = ChopDrag_TrackIndex(in.track);
  if (index < 0) return nullptr;
  // A one-shot track's piece travels with its length as time, as its
  // clipboard entry does.
  const LONGLONG carried = Track_KeepsTimeLengths(in.track) ? length : ticks;
  tKVLIST* list = nullptr;
  if (FAILED(OpenList_AddEx(&list, App_StringOr(kChopDragName, u"Chopper Selection"), static_cast<DWORD>(index),
                            offset, carried, 0, 0, KVOPEN_KIND_CHOPPER, 0, FALSE))) {
    if (list) OpenList_Destroy(list);
    return nullptr;
  }
  return list;
}

BOOL ChopView_BeginDragOut(tKVTRACKVIEW*) {
  ChopDrag_Free();
  g_chopDragList = ChopView_MakeDragList(ChopView_CurrentInsert());
  if (!g_chopDragList) return FALSE;
  // Dropped where a new track goes, the piece becomes a file of its own.
  TrackView_SetChopperWriter(Chopper_WriteSelectionToFile);
  TrackView_SetChopperFocus(ChopDrag_FocusChopper);
  // The main view stops drawing the chopper's marks while the piece travels.
  Project_SetViewFlagAndRefresh(FALSE);
  return TRUE;
}

void ChopView_DragOutTo(tKVTRACKVIEW* view, int x, int y) {
  tKVFRAME* frame = Frame_Context();
  if (!g_chopDragList || !frame) return;
  Frame_DragOver(frame, g_chopDragList, ChopDrag_Screen(view, x, y));
}

void ChopView_EndDragOut(tKVTRACKVIEW* view, BOOL cancel, int x, int y) {
  tKVFRAME* frame = Frame_Context();
  if (g_chopDragList && frame) {
    if (cancel)
      Frame_DragLeave(frame);
    else
      Frame_DropOnView(frame, g_chopDragList, ChopDrag_Screen(view, x, y), FALSE);
  }
  ChopDrag_Free();
  Project_SetViewFlagAndRefresh(TRUE);
  Chopper_UpdateMainMarks();
}
