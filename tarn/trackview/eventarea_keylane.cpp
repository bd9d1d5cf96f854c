// The keyframe lane of a track row: the strip above the envelope lane in
// which a surround-panned track's pan keyframes lie. The rows get the lane's
// height from the track's keyframe host; the shared hit test finds the
// keyframe under the mouse there, with its cursor and its type as the tip.
#include <cstdlib>

#include "mixer/surroundkeys.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/keyhost_track.h"
#include "trackview/trackview.h"

namespace {

// The length given for view->tipText, terminator included, so that buffer must hold at least this
// many characters.
constexpr int kKeyHitTipChars = 256;
constexpr DWORD kKeyHitCursorPoint = 4;
constexpr DWORD kKeyHitCursorArrow = 32512;
constexpr DWORD kKeyHitCursorAdd = 5;

LPCWSTR KeyHit_TypeName(LONG type) {
  switch (type) {
    case kKeyframeLinear: return u"Linear Fade";
    case kKeyframeHold: return u"Hold Fade";
    case kKeyframeFast: return u"Fast Fade";
    case kKeyframeSlow: return u"Slow Fade";
    case kKeyframeSmooth: return u"Smooth Fade";
    case kKeyframeSharp: return u"Sharp Fade";
    default: return u"";
  }
}

}  // namespace

LONG TrackView_TrackKeyframeLaneHeight(tKVTRACK* track, LONG rowPixels) {
  if (!track) return 0;
  TrackKeyHost host(track);
  return EnvelopeHost_GetLaneHeight(&host, rowPixels);
}

// Looks only at x, so the caller must have placed y in the lane. It returns 0 when the host shows
// no lane. The stored index is reset first, so a miss cannot leave an old keyframe to be edited.
int TrackView_KeyframeHitTest(tKVTRACKVIEW* view, SurroundKeyHost* host, int x) {
  view->hit.keyframeIndex = -1;
  if (!EnvelopeHost_IsShown(host)) return 0;
  const LONGLONG t = TrackView_TimeAtX(view, x);
  // Half a handle to each side, turned into ticks so that the reach on screen stays the same at
  // any zoom: at 20 ticks a pixel, a 10 pixel handle reaches 100 ticks.
  const LONGLONG tolerance = TrackView_PixelsToTicks(view, KeyframeLane_HandleSize(FALSE) / 2);
  // The keyframes in time order up to the first beyond the tolerance; the
  // nearest within it is the one under edit, an exact hit at once.
  LONG best = -1;
  // Starting one above the tolerance lets a keyframe exactly at the limit count: with 100, a
  // distance of 100 is below 101 and is taken.
  LONGLONG bestDistance = tolerance + 1;
  for (LONG i = 0, n = EnvelopeHost_GetKeyframeCount(host); i < n; ++i) {
    LONGLONG tick = 0;
    if (!EnvelopeHost_GetKeyframe(host, i, nullptr, &tick, nullptr, nullptr, nullptr)) break;
    if (tick > t + tolerance) break;
    const LONGLONG distance = std::llabs(tick - t);
    // The strict comparison keeps the earlier of two equally near keyframes: with the mouse at
    // 1000, one at 900 wins over one at 1100.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  if (best < 0) return KVTVKEYHIT_LANE;
  view->hit.keyframeIndex = best;
  return KVTVKEYHIT_KEYFRAME;
}

DWORD TrackView_KeyframeCursor(tKVTRACKVIEW*, SurroundKeyHost* host, int kind) {
  if (kind == KVTVKEYHIT_KEYFRAME) return kKeyHitCursorPoint;
  // Shift in an expanded host adds a keyframe on a press.
  if (kind == KVTVKEYHIT_LANE && host && host->Expanded() && (GetKeyState(VK_SHIFT) & 0x8000))
    return kKeyHitCursorAdd;
  return kKeyHitCursorArrow;
}

// Describes the keyframe of the last hit test, so that test must run first. The text is emptied
// before the lookup, so a failed one leaves no old tip behind.
BOOL TrackView_KeyframeTooltip(tKVTRACKVIEW* view, SurroundKeyHost* host, LPWSTR text, int chars) {
  if (!text || chars <= 0) return FALSE;
  text[0] = 0;
  LONG type = 0;
  if (view->hit.keyframeIndex < 0 ||
      !EnvelopeHost_GetKeyframe(host, view->hit.keyframeIndex, &type, nullptr, nullptr, nullptr, nullptr))
    return FALSE;
  lstrcpynW(text, KeyHit_TypeName(type), chars);
  return text[0] != 0;
}

// Needs view->hit.track set for the row beforehand; without it there is no hit.
DWORD EventArea_KeyframeHit(tKVTRACKVIEW* view, int row, int x, int y) {
  if (row < 0 || row >= static_cast<int>(view->rows.size()) || !view->hit.track) return 0;
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  // A row whose two tops coincide has no keyframe lane. The strip leaves out its lower edge: with
  // tops at 40 and 52, y from 40 to 51 hits and 52 belongs to the envelope lane.
  if (r.keyframeTop >= r.envelopeTop || y < r.keyframeTop || y >= r.envelopeTop) return 0;
  TrackKeyHost host(view->hit.track);
  const int kind = TrackView_KeyframeHitTest(view, &host, x);
  if (kind == 0) return 0;
  if (TrackView_KeyframeTooltip(view, &host, view->tipText, kKeyHitTipChars))
    view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
  // The kind travels in the low byte, where EventArea_KeyframeCursor reads it back with the 0xFF
  // mask.
  return KVTVHIT_KEYFRAME | static_cast<DWORD>(kind);
}

DWORD EventArea_KeyframeCursor(tKVTRACKVIEW* view, DWORD hitCode) {
  if (!view->hit.track) return kKeyHitCursorArrow;
  TrackKeyHost host(view->hit.track);
  return TrackView_KeyframeCursor(view, &host, static_cast<int>(hitCode & 0xFFu));
}

// Leaves the loop early on the right, which relies on the keyframes being in time order.
void TrackView_PaintKeyframeHandles(tKVTRACKVIEW* view, SurroundKeyHost* host, HDC dc, int y, const RECT* clip) {
  if (!EnvelopeHost_IsShown(host)) return;
  const LONG size = KeyframeLane_HandleSize(FALSE);
  const LONG current = EnvelopeHost_GetCurrent(host);
  for (LONG k = 0, n = EnvelopeHost_GetKeyframeCount(host); k < n; ++k) {
    LONG type = 0;
    LONGLONG tick = 0;
    BOOL selected = FALSE;
    if (!EnvelopeHost_GetKeyframe(host, k, &type, &tick, &selected, nullptr, nullptr)) break;
    const int x = TrackView_XAtTime(view, tick);
    // A keyframe left of the clip is only skipped, as later ones may be visible; the first one
    // beyond the right edge ends the loop. The margin is a full handle size on each side, so a
    // handle partly inside is still drawn.
    if (x + size < clip->left) continue;
    if (x - size >= clip->right) break;
    KeyframeLane_DrawHandle(dc, x, y, size, size, type, selected, k == current, FALSE);
  }
}

void TrackView_PaintKeyframeLanes(tKVTRACKVIEW* view, HDC dc, const RECT* clip) {
  for (size_t i = 0; i < view->rows.size(); ++i) {
    const tKVTVROW& r = view->rows[i];
    // Skips rows without a keyframe lane and those whose lane lies wholly above or below the clip,
    // before a host is built for them.
    if (r.keyframeTop >= r.envelopeTop || r.envelopeTop <= clip->top || r.keyframeTop >= clip->bottom) continue;
    tKVTRACK* track = TrackView_GetRowTrack(view, static_cast<int>(i));
    if (!track) continue;
    TrackKeyHost host(track);
    // Handles are placed at the middle of the strip: tops at 40 and 52 give 46.
    TrackView_PaintKeyframeHandles(view, &host, dc, (r.keyframeTop + r.envelopeTop) / 2, clip);
  }
}
