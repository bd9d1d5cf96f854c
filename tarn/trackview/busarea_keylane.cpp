// The keyframe lane of a bus row: the strip at the row's bottom in which a
// surround-panned bus's pan keyframes lie, as on track rows. Its hits, tip,
// cursor and handles go through the bus's keyframe host.
#include "trackview/busheader.h"
#include "trackview/eventarea.h"
#include "trackview/keyhost_bus.h"
#include "trackview/trackview.h"

namespace {

constexpr int kBkTipChars = 256;

IKVMixerIn* BusKeys_Bus(tKVTRACKVIEW* view, int index) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || index < 0 || index >= static_cast<int>(area->buses.size())) return nullptr;
  return area->buses[static_cast<size_t>(index)];
}

}  // namespace

BOOL TrackView_GetBusKeyframeLane(tKVTRACKVIEW* view, int index, RECT* out) {
  RECT row{};
  IKVMixerIn* bus = BusKeys_Bus(view, index);
  if (!bus || !TrackView_GetBusRowRect(view, index, &row)) return FALSE;
  BusKeyHost host(bus);
  // The row's bottom line stays free, as under the envelope lane.
  const LONG height = EnvelopeHost_GetLaneHeight(&host, row.bottom - row.top - 1);
  if (height <= 0) return FALSE;
  if (out) *out = RECT{row.left, row.bottom - 1 - height, row.right, row.bottom - 1};
  return TRUE;
}

DWORD BusArea_KeyframeHit(tKVTRACKVIEW* view, int index, int x, int y) {
  RECT lane{};
  if (!TrackView_GetBusKeyframeLane(view, index, &lane) || y < lane.top || y >= lane.bottom) return 0;
  BusKeyHost host(BusKeys_Bus(view, index));
  const int kind = TrackView_KeyframeHitTest(view, &host, x);
  if (kind == 0) return 0;
  if (TrackView_KeyframeTooltip(view, &host, view->tipText, kBkTipChars))
    view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
  return KVBA_HIT_KEYFRAME | static_cast<DWORD>(kind);
}

DWORD BusArea_KeyframeCursor(tKVTRACKVIEW* view, IKVMixerIn* bus, DWORD hitCode) {
  BusKeyHost host(bus);
  return TrackView_KeyframeCursor(view, bus ? &host : nullptr, static_cast<int>(hitCode & 0xFFu));
}

void BusArea_PaintKeyframeLanes(tKVTRACKVIEW* view, HDC dc, const RECT* clip) {
  tKVBUSAREA* area = BusArea_State(view);
  const int count = area ? static_cast<int>(area->buses.size()) : 0;
  for (int i = 0; i < count; ++i) {
    RECT lane{};
    if (!TrackView_GetBusKeyframeLane(view, i, &lane) || lane.bottom <= clip->top || lane.top >= clip->bottom)
      continue;
    BusKeyHost host(area->buses[static_cast<size_t>(i)]);
    TrackView_PaintKeyframeHandles(view, &host, dc, (lane.top + lane.bottom) / 2, clip);
  }
}
