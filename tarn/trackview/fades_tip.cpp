// The value tip of a fade or gain drag: armed at the press, painted below
// the mouse inside the event's row (above it when there is no room), shown
// and hidden through a window DC during the drag; and the bus lane height.
#include <algorithm>
#include <unordered_map>

#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/project.h"
#include "tracks/event.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"

namespace {

// Keeps the small value box shown while a fade or gain handle is dragged, and separately stores
// heights for bus lanes. The single g_fadeTip record is filled by TrackView_ArmFadeTip, drawn by
// TrackView_PaintFadeTip and cleared by TrackView_HideFadeTip. Painting remembers the box it
// covered, so that the next show or hide can invalidate that area.
constexpr int kTipBelow = 20;
constexpr int kTipBelowGain = 28;
constexpr int kTipChars = 160;
constexpr DWORD kTipLaneFlag = 0x100000u;
constexpr DWORD kTipLaneChange = 0x2000000u;

struct FadeTip {
  bool armed;
  const tKVEVENT* event;
  DWORD code;
  // Client area covered by the last painting; an empty box means there is nothing to erase.
  RECT box;
};
FadeTip g_fadeTip{};

// The row of the event's track, or false.
bool FadeTip_Row(const tKVTRACKVIEW* view, const tKVEVENT* event, RECT* out) {
  for (size_t r = 0; r < view->rows.size(); ++r) {
    if (TrackView_GetRowTrack(view, static_cast<LONG>(r)) != event->track) continue;
    const RECT& area = view->panes[KVTV_PANE_EVENTS]->rect;
    *out = RECT{area.left, view->rows[r].full.top, area.right, view->rows[r].full.bottom};
    return true;
  }
  return false;
}

// One map shared by the whole program and keyed by the attachment's address, so a lane height
// applies to every view showing that bus.
std::unordered_map<const tKVBUSATTACHMENT*, LONG>& FadeTip_LaneHeights() {
  static std::unordered_map<const tKVBUSATTACHMENT*, LONG> heights;
  return heights;
}

}  // namespace

// Records what to show without drawing anything; a null event leaves the tip disarmed.
void TrackView_ArmFadeTip(tKVTRACKVIEW* view, const tKVEVENT* event, DWORD code) {
  (void)view;
  g_fadeTip.armed = event != nullptr;
  g_fadeTip.event = event;
  g_fadeTip.code = code;
  g_fadeTip.box = RECT{};
}

BOOL TrackView_FadeTipArmed() { return g_fadeTip.armed ? TRUE : FALSE; }

void TrackView_PaintFadeTip(tKVTRACKVIEW* view, HDC dc) {
  if (!g_fadeTip.armed || !g_fadeTip.event) return;
  WCHAR text[kTipChars];
  const int n = TrackView_FadeTipText(view, text, kTipChars, g_fadeTip.event, g_fadeTip.code);
  RECT row{};
  if (n <= 0 || !FadeTip_Row(view, g_fadeTip.event, &row)) return;
  const int saved = SaveDC(dc);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextAlign(dc, TA_LEFT);
  SIZE size{};
  GetTextExtentPoint32W(dc, text, n, &size);
  const POINT mouse = view->lastHitPoint;
  int x = std::clamp<int>(mouse.x, row.left, row.right);
  // The mouse is held inside the row first, so the tip stays near the event when the drag leaves
  // it.
  int y = std::clamp<int>(mouse.y, row.top, row.bottom) + (g_fadeTip.code == 8 ? kTipBelowGain : kTipBelow);
  // Moves the tip left when it would cross the row's right edge, provided the row is wide enough
  // to hold it.
  if (x + size.cx + 3 > row.right && row.right - row.left > size.cx + 6) x = row.right - 3 - size.cx - 3;
  // The tip may hang up to 40 pixels below its row but not below the events pane.
  const int limit = std::min<int>(row.bottom + 40, view->panes[KVTV_PANE_EVENTS]->rect.bottom);
  // Flips above the mouse: with the mouse at 190, a text height of 13 and a limit of 210, y = 210
  // would end at 225, so y becomes 190 - 13 - 22 = 155, or the row's top if that is lower on the
  // screen.
  if (y + size.cy + 2 > limit) y = std::max<int>(row.top, std::clamp<int>(mouse.y, row.top, row.bottom) - size.cy - 22);
  RECT box{x - 3, y - 2, x + size.cx + 3, y + size.cy + 2};
  SetBkColor(dc, RGB(0, 0, 0));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  // Filling one pixel less on each side leaves the black rectangle visible as a border.
  RECT inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  SetBkColor(dc, GetSysColor(COLOR_INFOBK));
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  ExtTextOutW(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &inner, text, static_cast<UINT>(n), nullptr);
  RestoreDC(dc, saved);
  g_fadeTip.box = box;
}

void TrackView_ShowFadeTip(tKVTRACKVIEW* view) {
  if (!view->window || !g_fadeTip.armed) return;
  // The old box has to be invalidated before painting, which overwrites the record of where it
  // was.
  if (g_fadeTip.box.right > g_fadeTip.box.left) InvalidateRect(view->window, &g_fadeTip.box, FALSE);
  HDC dc = GetDC(view->window);
  if (!dc) return;
  const RECT& area = view->panes[KVTV_PANE_EVENTS]->rect;
  const int saved = SaveDC(dc);
  // The window DC covers the whole client area, so clipping keeps the tip out of the other panes.
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  TrackView_PaintFadeTip(view, dc);
  RestoreDC(dc, saved);
  ReleaseDC(view->window, dc);
}

void TrackView_HideFadeTip(tKVTRACKVIEW* view) {
  if (view && view->window && g_fadeTip.box.right > g_fadeTip.box.left)
    InvalidateRect(view->window, &g_fadeTip.box, FALSE);
  // Clearing the record also disarms the tip, so later paint calls draw nothing.
  g_fadeTip = FadeTip{};
}

void TrackView_SetBusLaneHeight(tKVTRACKVIEW* view, IKVMixerIn* bus, LONG defaultHeight, LONG height, BOOL flag) {
  // Taken before the flag changes, so the early return below can tell whether the flag was already
  // set.
  const DWORD before = view->state;
  if (flag) view->state |= kTipLaneFlag;
  else view->state &= ~kTipLaneFlag;
  // A negative height asks for the default, and the limits apply to either: a height of -1 with a
  // default of 10 gives 24, and 600 gives 500.
  const LONG h = std::clamp<LONG>(height < 0 ? defaultHeight : height, 24, 500);
  const tKVBUSATTACHMENT* node = bus ? Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) : nullptr;
  auto& heights = FadeTip_LaneHeights();
  const auto found = node ? heights.find(node) : heights.end();
  const bool same = node && found != heights.end() && found->second == h;
  // Skips the repaint and the dirty mark when neither the flag nor the height changes. Without an
  // envelope attachment nothing is stored, but the view is still repainted.
  if (flag && same && (before & kTipLaneFlag)) return;
  if (node) heights[node] = h;
  TrackView_Invalidate(view, KVTVI_ALL);
  if (view->project) Project_SetDirty(view->project, kTipLaneChange);
}

// Falls back to the caller's default, without limiting it, when the bus is null, has no envelope
// attachment or has no stored height.
LONG TrackView_GetBusLaneHeight(IKVMixerIn* bus, LONG defaultHeight) {
  const tKVBUSATTACHMENT* node = bus ? Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) : nullptr;
  const auto& heights = FadeTip_LaneHeights();
  const auto found = node ? heights.find(node) : heights.end();
  return found == heights.end() ? defaultHeight : found->second;
}
