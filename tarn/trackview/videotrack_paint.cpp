// The video strip's drawing: the face-coloured strip, the video's span in
// white with a row of thumbnails (or "(Media Offline)"), and the event's
// outline.
#include <algorithm>
#include <cmath>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/tempomap.h"
#include "trackview/eventarea.h"
#include "trackview/videotrack.h"

namespace {

constexpr int kVpFont = 110;
constexpr int kVpInset = 3;
constexpr int kVpGap = 2;
constexpr int kVpMinStrip = 9;
constexpr int kVpTinyWidth = 9, kVpTinyHeight = 7;
constexpr COLORREF kVpTinyBox = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kVpOfflineText = RGB(0x60, 0x60, 0x60);
constexpr WCHAR kVpOffline[] = u"(Media Offline)";

// Callers pass spans already cut to the strip, which may come out empty or reversed; the first
// test drops those.
void VpFill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  if (r <= l || b <= t) return;
  const RECT rect{l, t, r, b};
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void VpOffline(HDC dc, const RECT& strip, int x0, int x1) {
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kVpFont));
  SIZE size{};
  GetTextExtentPoint32W(dc, kVpOffline, lstrlenW(kVpOffline), &size);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kVpOfflineText);
  // Centred, but at least 4 pixels in from the start: for a span of 100 to 140 and text 90 wide,
  // the centred 75 becomes 104 and the clip cuts off the rest.
  const int x = std::max(x0 + 4, (x0 + x1) / 2 - size.cx / 2);
  RECT clip{std::max<int>(x0, strip.left), strip.top, std::min<int>(x1, strip.right), strip.bottom};
  ExtTextOutW(dc, x, (strip.top + strip.bottom - size.cy) / 2, ETO_CLIPPED, &clip, kVpOffline, lstrlenW(kVpOffline),
              nullptr);
  SelectObject(dc, old);
}

// The frame a thumbnail covering [from, to) ticks shows: the cursor's when
// it falls inside, else the one at its own time.
int64_t VpFrameFor(tKVTRACKVIEW* view, const tKVVTVIDEO& v, LONGLONG from, LONGLONG to, LONGLONG at) {
  tKVPROJECT* p = view->project;
  LONGLONG ticks = at;
  // During playback the play position takes the place of the cursor.
  const LONGLONG shown = (view->state & KVTVS_PLAYING) ? view->playPosition : view->cursor;
  if (shown >= from && shown < to) ticks = shown;
  return VideoTrack_FrameAtTime(p, &v, v.rate, TempoMapTicksToTime(&p->tempoMap, ticks));
}

// The x of a media frame on the timeline.
int VpFrameX(tKVTRACKVIEW* view, const tKVVTVIDEO& v, int64_t frame) {
  const LONGLONG time = v.startTime - v.offset + std::llround(static_cast<double>(frame) * 1e7 / v.rate);
  return VideoTrack_TicksToX(TempoMapTimeToTicks(&view->project->tempoMap, time), view);
}

// A dark mark at each frame when frames lie at least 3 pixels apart: one
// pixel, two, or a pixel under a 3-pixel bar as they spread out.
void VpFrameTicks(tKVTRACKVIEW* view, HDC dc, const RECT& body, const tKVVTVIDEO& v, int x0, int x1) {
  if (v.rate <= 0 || v.frameCount <= 0) return;
  // Measured over 1000 frames because x is a whole pixel: 4500 pixels give 4.5 per frame, which
  // two neighbouring frames couldn't show.
  const double spacing = VpFrameX(view, v, v.firstFrame + 1000) - VpFrameX(view, v, v.firstFrame);
  const double perFrame = spacing / 1000.0;
  if (perFrame < 3.0) return;
  // Below 5 pixels per frame this is 0, from 5 it is 1, and from 10 it is 2.
  const int k = std::clamp(static_cast<int>(perFrame * 0.2), 0, 2);
  const int left = std::max<int>(x0, body.left), right = std::min<int>(x1, body.right);
  const LONGLONG firstTime = TempoMapTicksToTime(&view->project->tempoMap, TrackView_TimeAtX(view, left));
  int64_t frame = std::max<int64_t>(v.firstFrame,
                                    static_cast<int64_t>((firstTime - v.startTime + v.offset) * 1e-7 * v.rate) - 1);
  const int y = body.bottom - 2;
  for (; frame < v.frameCount; ++frame) {
    const int x = VpFrameX(view, v, frame);
    // x grows with the frame, so the first mark past the right side ends the loop.
    if (x >= right) break;
    if (x < left) continue;
    VpFill(dc, x, y, x + 1, y + 1, kVpTinyBox);
    if (k == 1) VpFill(dc, x, y - 1, x + 1, y, kVpTinyBox);
    if (k == 2) VpFill(dc, std::max(left, x - 1), y - 1, std::min(right, x + 2), y, kVpTinyBox);
  }
}

// The small triangle under a thumbnail at the frame it shows.
void VpFrameMark(tKVTRACKVIEW* view, HDC dc, const RECT& body, const tKVVTVIDEO& v, int64_t frame) {
  const int x = VpFrameX(view, v, frame);
  for (int row = 0; row < 3; ++row) {
    // Rows are 5, 3 and 1 pixels wide from the bottom up, so the point is at the top.
    const int half = 2 - row;
    VpFill(dc, x - half, body.bottom - 2 - row, x + half + 1, body.bottom - 1 - row, kVpTinyBox);
  }
}

void VpThumbnails(tKVTRACKVIEW* view, HDC dc, const RECT& strip, const tKVVTVIDEO& v, LONGLONG startTicks,
                  LONGLONG endTicks, int x0, int x1) {
  const int th = (strip.bottom - strip.top) - 2 * kVpInset;
  if (th <= 0 || v.width <= 0 || v.height <= 0) return;
  // Width follows from the strip's height, the frame's shape and the aspect factor: 54 high for
  // 1920 by 1080 at 1.0 gives 96.
  const int tw = std::max(1, static_cast<int>(std::lround(th * v.width * v.aspect / v.height)));
  VideoTrack_PrepareCache(view, tw, th);
  const int span = x1 - x0;
  const int step = tw + kVpGap;
  // A span of 500 with thumbnails 96 wide gives 496 / 98, so 5. At least one is placed, even where
  // it has to be clipped.
  const int n = std::max(1, (span - 4) / step);
  tKVVIDEOSTRIP* s = view->videoStrip;
  const int kind = s ? s->dragKind : 0;
  if (s) s->missingThumbs = 0;
  const RECT spanClip{std::max<int>(x0, strip.left), strip.top, std::min<int>(x1, strip.right), strip.bottom};
  for (int k = 0; k < n; ++k) {
    int left;
    if (n == 1) {
      // With one thumbnail the drag kind picks its place: at the start for 1, at the end for 2,
      // otherwise in the middle.
      left = kind == 1 ? x0 + kVpInset : kind == 2 ? x1 - kVpGap - tw : (x0 + x1 - tw) / 2;
    } else {
      // Spreads the spare pixels between the thumbnails. In the example they start 100 apart, from
      // x0 + 2 to x0 + 402, and the last one ends 2 pixels before x1.
      left = x0 + kVpGap + static_cast<int>(static_cast<LONGLONG>(k) * (span - 2 * kVpGap - tw) / (n - 1));
    }
    if (left + tw < strip.left) continue;
    // Thumbnails outside the strip are passed over before any frame is requested, so scrolled-off
    // parts cost no rendering.
    if (left > strip.right) break;
    const RECT target{left, strip.top + kVpInset, left + tw, strip.top + kVpInset + th};
    const LONGLONG from = TrackView_TimeAtX(view, left), to = TrackView_TimeAtX(view, left + tw);
    LONGLONG at = from;
    // A lone thumbnail shows the time at the edge being dragged, not the time under its own
    // pixels. endTicks itself is already outside the video, hence the - 1.
    if (n == 1) at = kind == 1 ? startTicks : kind == 2 ? endTicks - 1 : (startTicks + endTicks) / 2;
    if (tw < kVpTinyWidth && th < kVpTinyHeight) {
      VpFill(dc, std::max<int>(target.left, spanClip.left), target.top, std::min<int>(target.right, spanClip.right),
             target.bottom, kVpTinyBox);
      continue;
    }
    // The range is stretched to contain at, which for a lone thumbnail can lie beyond its pixels;
    // the cursor's frame then wins over that whole range.
    const int64_t frame = VpFrameFor(view, v, std::min(from, at), std::max(to, at + 1), at);
    if (frame < 0) continue;
    if (!VideoTrack_DrawFrame(view, dc, frame, target, spanClip)) {
      // Requested even when a nearby frame was drawn; the finished frame leads to a repaint
      // through VideoTrack_OnFrameReady.
      VideoTrack_WantFrame(view, frame);
      if (s) ++s->missingThumbs;
    }
    VpFrameMark(view, dc, strip, v, frame);
  }
  // Wants are handed over together once the loop has added the last one.
  VideoTrack_CommitWants(view);
}

void VpOutline(HDC dc, int x0, int x1, const RECT& strip) {
  const COLORREF colour = TrackView_ResolveColour(g_kvPrefs.eventOutlineColor);
  VpFill(dc, std::max<int>(x0, strip.left), strip.top, std::min<int>(x1, strip.right), strip.top + 1, colour);
  // One row higher than the strip's last, which holds the shadow line.
  VpFill(dc, std::max<int>(x0, strip.left), strip.bottom - 2, std::min<int>(x1, strip.right), strip.bottom - 1, colour);
  // A side is drawn only when that end is in view; otherwise the cut at the strip's border would
  // look like the video's edge.
  if (x0 >= strip.left) VpFill(dc, x0, strip.top, x0 + 1, strip.bottom - 1, colour);
  if (x1 <= strip.right) VpFill(dc, x1 - 1, strip.top, x1, strip.bottom - 1, colour);
}

}  // namespace

void VideoTrack_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT*) {
  if (pane->height <= 0 || pane->width <= 0) return;
  const RECT strip{pane->rect.left, pane->rect.top, pane->rect.left + pane->width, pane->rect.top + pane->height};
  // The background comes before the tests below, so a strip with no video or too little height is
  // still painted over.
  VpFill(dc, strip.left, strip.top, strip.right, strip.bottom - 1, GetSysColor(COLOR_BTNFACE));
  VpFill(dc, strip.left, strip.bottom - 1, strip.right, strip.bottom, GetSysColor(COLOR_BTNSHADOW));
  tKVVTVIDEO v{};
  if (!VideoTrack_GetVideo(view->project, &v) || view->visibleLength <= 0 || pane->height < kVpMinStrip) return;
  const LONGLONG startTicks = v.startTicks;
  const LONGLONG endTicks = TempoMapTimeToTicks(&view->project->tempoMap, v.startTime + v.length);
  // At least one pixel wide, so a very short video stays visible when zoomed out.
  const int x0 = VideoTrack_TicksToX(startTicks, view), x1 = std::max(x0 + 1, VideoTrack_TicksToX(endTicks, view));
  const RECT body{strip.left, strip.top, strip.right, strip.bottom - 1};
  VpFill(dc, std::max<int>(x0, body.left), body.top, std::min<int>(x1, body.right), body.bottom, RGB(255, 255, 255));
  if (!v.online || v.rate <= 0)
    VpOffline(dc, body, x0, x1);
  else {
    VpFrameTicks(view, dc, body, v, x0, x1);
    VpThumbnails(view, dc, body, v, startTicks, endTicks, x0, x1);
  }
  // Drawn last, so the thumbnails and frame marks don't cover it.
  VpOutline(dc, x0, x1, strip);
}
