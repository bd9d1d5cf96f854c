// The keyframe lane's drawing of one keyframe, making room for the lane in
// track and bus rows, and completing the keyframe envelopes of every track
// and bus when a project becomes surround.
#include <algorithm>

#include "mixer/mixstate.h"
#include "mixer/surroundkeys.h"
#include "platform/gdi.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

// Draws a keyframe handle and makes rows tall enough to hold the lane. For a project that became
// surround, it walks the tracks and then the buses, and where keyframe envelopes hold points it
// raises the row and then completes the envelopes. Rows are raised but never lowered, and only
// while the lane is shown; completing the envelopes does not depend on that. Each track has a
// height of its own, while bus rows share one.
constexpr LONG kSkLaneRowKeeps = 24;

COLORREF SkLane_TypeColour(LONG type) {
  switch (type) {
    case kKeyframeLinear: return g_kvPrefs.keyframeLinearColor;
    case kKeyframeHold: return g_kvPrefs.keyframeHoldColor;
    // Fast keyframes take the slow colour and slow ones the fast colour.
    case kKeyframeFast: return g_kvPrefs.keyframeSlowColor;
    case kKeyframeSlow: return g_kvPrefs.keyframeFastColor;
    case kKeyframeSmooth: return g_kvPrefs.keyframeSmoothColor;
    default: return GetSysColor(COLOR_BTNFACE);
  }
}

// LineTo leaves out its end point, so the pixel at (x1, y1) is not drawn.
void SkLane_Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Whether any of the keyframe envelopes (x, y, smoothness) holds points.
bool SkLane_HasKeyPoints(tKVENVELOPESET* set) {
  if (!set) return false;
  for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE})
    if (const tKVENVELOPE* e = EnvEdit_FindEnvelope(set, id))
      if (e->points && e->points->count > 0) return true;
  return false;
}

// With a font height of 15 the small handle is 9, so a row needs 33 pixels.
LONG SkLane_RowNeeds() { return KeyframeLane_HandleSize(FALSE) + kSkLaneRowKeeps; }

}  // namespace

void KeyframeLane_DrawHandle(HDC dc, int x, int y, int width, int height, LONG type, BOOL selected, BOOL current,
                             BOOL ghost) {
  // The halves are whole numbers, so widths 8 and 9 both reach from x - 4 to x + 4.
  const POINT diamond[4] = {{x - width / 2, y}, {x, y - height / 2}, {x + width / 2, y}, {x, y + height / 2}};
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(ghost ? COLOR_BTNFACE : COLOR_3DDKSHADOW));
  HBRUSH brush = ghost ? nullptr : CreateSolidBrush(SkLane_TypeColour(type));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // A ghost has no brush of its own; the null brush leaves its inside unpainted.
  HGDIOBJ oldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
  Polygon(dc, diamond, 4);
  if (!ghost) {
    if (current) {
      SelectObject(dc, GetStockObject(BLACK_PEN));
      SkLane_Line(dc, x - width / 2, y + 2, x, y + height / 2 + 2);
      SkLane_Line(dc, x + width / 2, y + 2, x - 1, y + height / 2 + 3);
    }
    if (selected) {
      // The white diamond sits three pixels inside each corner, which leaves the type's colour
      // visible as a border.
      const POINT inner[4] = {{x - width / 2 + 3, y}, {x, y - height / 2 + 3}, {x + width / 2 - 3, y}, {x, y + height / 2 - 3}};
      SelectObject(dc, GetStockObject(WHITE_PEN));
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
      Polygon(dc, inner, 4);
    }
    if (current) {
      SelectObject(dc, GetStockObject(BLACK_PEN));
      SkLane_Line(dc, x + width / 2 - 1, y + 2, x - 1, y + height / 2 + 2);
    }
  }
  // The original pen and brush go back before the created ones are deleted, as GDI objects must
  // not be deleted while selected. The stock objects used above need no deletion.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  if (brush) DeleteObject(brush);
}

void Track_FitKeyframeLane(tKVTRACK* track) {
  if (!track || !EnvelopeHost_IsLaneVisible(nullptr)) return;
  const LONG needs = SkLane_RowNeeds();
  // Compares the height in effect: the tree node's if the track has one, else the minimum for a
  // minimized track, else the track's own.
  const LONG height = track->treeNode ? TrackNode_RowHeight(track->treeNode, 0)
                      : (track->flags & KVTRACKF_MINIMIZED) ? KVTRACKNODE_MINHEIGHT
                                                           : static_cast<LONG>(track->height);
  if (height >= needs) return;
  TrackList_SetTrackRowHeight(TrackView_Main(), track, needs);
}

void Bus_FitKeyframeLane() {
  if (!EnvelopeHost_IsLaneVisible(nullptr)) return;
  const LONG needs = SkLane_RowNeeds();
  if (g_kvPrefs.busTrackRulerHeight >= needs) return;
  // The height is shared, so a call for a later bus finds it large enough and returns above. It is
  // kept even when there is no view to lay out.
  g_kvPrefs.busTrackRulerHeight = needs;
  if (tKVTRACKVIEW* view = TrackView_Main()) TrackView_Relayout(view);
}

void Project_CompleteSurroundKeys(tKVPROJECT* project) {
  if (!project) return;
  if (tKVTRACKVIEW* view = TrackView_Main()) TrackList_LeavePanMode(view);
  tKVLIST* tracks = Project_GetTrackList(project);
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[i];
    // Points in one of the three envelopes are enough to raise the row, but SurroundKeys_Complete
    // does nothing without a pan envelope.
    if (!SkLane_HasKeyPoints(&track->envelopes)) continue;
    Track_FitKeyframeLane(track);
    SurroundKeys_Complete(project, &track->envelopes, track->mixer.mix[1]);
  }
  for (LONG i = 0; i < Project_GetBusListCount(project); ++i) {
    IKVMixerIn* bus = Project_GetBus(project, i);
    if (!bus) continue;
    const DWORD type = bus->GetBusType();
    if (type == KVBUS_MAIN || type == KVBUS_PREVIEW) continue;
    tKVENVELOPESET* set = BusRow_GetEnvelopeSet(bus);
    if (!SkLane_HasKeyPoints(set)) continue;
    Bus_FitKeyframeLane();
    SurroundPanState state{};
    Bus_GetSurroundPanState(bus, &state);
    // The bus's present y matters only if its front/back envelope has to be created.
    SurroundKeys_Complete(project, set, state.y);
  }
}
