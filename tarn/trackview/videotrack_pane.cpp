// The video strip's frame: the video as the strip reads it, the strip's
// height and place, what lies under a point, its cursor and help, the
// mapping of its event area, and its two commands.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/window.h"
#include "prefs/prefs.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "project/videoslots.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "trackview/videotrack.h"
#include "video/videocomp.h"

namespace {

constexpr int kVtFont = 110;
constexpr int kVtEdgeZone = 2;
constexpr int kVtNarrow = 7;
constexpr DWORD kVtAreas = 0x8010;
constexpr DWORD kVtDraggingBit = 0x100000;
constexpr DWORD kVtHelpId = 38150;
constexpr size_t kVtAspectAt = 24;
constexpr double kVtTicksPerSecond = 1e7;
// The view cursors of the strip's edges and body (with Alt).
constexpr DWORD kVtCursorStart = 100, kVtCursorStartAlt = 119, kVtCursorEnd = 101, kVtCursorEndAlt = 118;
constexpr DWORD kVtCursorContent = 122, kVtCursorWindow = 123, kVtArrow = 0x7F00;

int VtFontHeight() {
  const SIZE* s = KvGetUIFontSize(kVtFont);
  return s ? s->cy : 13;
}

bool VtAlt() { return GetKeyState(VK_MENU) < 0; }
bool VtCtrl() { return GetKeyState(VK_CONTROL) < 0; }

// Takes the strip's height off the top of r and leaves the rest for what is laid out next. A
// height preference that is too small is raised in the preferences themselves, not just for this
// layout.
void VtLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* r) {
  const int least = VtFontHeight() + 10;
  if (g_kvPrefs.videoRulerHeight < least) g_kvPrefs.videoRulerHeight = least;
  int h = g_kvPrefs.videoRulerHeight;
  const int available = r->bottom - r->top;
  if (available < h + 1) {
    // Short of room, the strip leaves 6 pixels free or vanishes. With a least height of 23, 30
    // available pixels give 24, while 28 would give 22 and so 0.
    h = available - 6;
    if (h < least) h = 0;
  }
  if (!g_kvPrefs.videoRulerVisible || !view->project || !Project_GetVideo(view->project, nullptr)) h = 0;
  pane->rect = RECT{r->left, r->top, r->left + std::max<int>(1, r->right - r->left), r->top + h};
  pane->width = std::max<int>(1, r->right - r->left);
  pane->height = h;
  r->top += h;
}

// Follows the same choice as VdOperation in the drag code, so the pointer shows what a press would
// start; the two must change together.
DWORD VtCursor(tKVTRACKVIEW* view, tKVTVPANE*, DWORD hitCode) {
  const bool alt = VtAlt();
  switch (hitCode & 0xFFFFF) {
    case KVVT_HIT_START: return alt ? kVtCursorStartAlt : kVtCursorStart;
    case KVVT_HIT_END: return alt ? kVtCursorEndAlt : kVtCursorEnd;
    case KVVT_HIT_BODY: {
      if (!alt) return kVtArrow;
      if (VtCtrl()) return kVtCursorWindow;
      tKVVTVIDEO v{};
      return VideoTrack_GetVideo(view->project, &v) && v.online ? kVtCursorContent : kVtArrow;
    }
    default: return kVtArrow;
  }
}

// Nothing is made on creation, as VideoTrack_State builds the strip's state on first need; only
// the destroy call has work to do.
int VtCreate(tKVTRACKVIEW* view, tKVTVPANE*, int destroy) {
  if (destroy) VideoTrack_Free(view);
  return 1;
}

void VtHelp(tKVTRACKVIEW* view, tKVTVPANE*, int, int) {
  KvHelp_ContextHelp(KVHELP_HTMLHELP, view->window, kVtHelpId, 8, nullptr);
}

}  // namespace

// TRUE means the project has a video, even an offline one, which comes with online FALSE and with
// rate, mediaLength and picture size 0. On FALSE, out is left untouched.
BOOL VideoTrack_GetVideo(tKVPROJECT* p, tKVVTVIDEO* out) {
  tKVPROJECTVIDEOSOURCE source{};
  if (!p || !Project_GetVideo(p, &source)) return FALSE;
  *out = tKVVTVIDEO{};
  out->startTicks = source.startTicks;
  out->startTime = source.startTime;
  out->length = source.lengthTime;
  out->offset = std::max<LONGLONG>(0, source.mediaOffset);
  out->aspect = 1.0;
  tKVVIDEOCOMPSOURCE comp{};
  if (VideoComp_GetSource(p, &comp) && comp.rate > 0) {
    out->rate = comp.rate;
    out->firstFrame = comp.firstFrame;
    out->frameCount = comp.frameCount;
  }
  const auto* stream = static_cast<const tKVMEDIASTREAM*>(p->videoStream);
  const bool offline = !p->videoMedia || (p->videoMedia->flags & KVMEDIA_OFFLINE) || !stream ||
                       (stream->flags & KVMEDIASTREAMF_UNAVAILABLE);
  out->online = offline ? FALSE : TRUE;
  if (offline) {
    // Undoes the rate the composition may have set above, so a positive rate implies media that is
    // online.
    out->rate = 0;
    return TRUE;
  }
  out->mediaLength = stream->length;
  if (stream->formatBytes >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, stream->format, sizeof h);
    out->width = h.biWidth;
    out->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  }
  double aspect = 0;
  std::memcpy(&aspect, stream->video.info + kVtAspectAt, sizeof aspect);
  // Values outside the range, and a NaN, which fails both comparisons, leave the 1.0 set earlier.
  if (aspect > 0.01 && aspect < 100) out->aspect = aspect;
  return TRUE;
}

// Creates the state on first use and returns null if memory runs out, so callers have to test it.
// Code that only wants to look reads view->videoStrip directly.
tKVVIDEOSTRIP* VideoTrack_State(tKVTRACKVIEW* view) {
  if (!view->videoStrip) {
    view->videoStrip = new (std::nothrow) tKVVIDEOSTRIP{};
    if (view->videoStrip) view->videoStrip->restoreHeight = g_kvPrefs.defaultTrackHeight;
  }
  return view->videoStrip;
}

int VideoTrack_MinHeight() { return VtFontHeight() + 13; }

void VideoTrack_SetHeight(tKVTRACKVIEW* view, int height, BOOL dragging) {
  if (dragging)
    view->state |= kVtDraggingBit;
  else
    view->state &= ~kVtDraggingBit;
  const tKVTVPANE* pane = view->panes[KVTV_PANE_VIDEO];
  const RECT& rows = TrackView_EventRect(view);
  // Leaves room below the strip for one track of default height.
  const int maximum = rows.bottom - pane->rect.top - static_cast<int>(g_kvPrefs.defaultTrackHeight);
  const int minimum = VideoTrack_MinHeight();
  // The minimum is applied last and so wins when a small window puts the maximum below it;
  // std::clamp doesn't allow such bounds.
  height = std::max(minimum, std::min(height, maximum));
  const bool changed = height != g_kvPrefs.videoRulerHeight;
  g_kvPrefs.videoRulerHeight = height;
  if (changed) {
    TrackView_Relayout(view);
  } else if (!dragging) {
    // The end of a drag repaints even at an unchanged height, because the dragging bit in
    // view->state has just been cleared.
    TrackView_Invalidate(view, kVtAreas);
  }
  if (!dragging) {
    // Only the final height is remembered, and only if it lies strictly between the limits. At
    // either limit the default track height is stored, so restoring leads away from it.
    if (tKVVIDEOSTRIP* s = VideoTrack_State(view))
      s->restoreHeight = height > minimum && height < maximum ? height : static_cast<int>(g_kvPrefs.defaultTrackHeight);
  }
}

// Must work out its limits as VideoTrack_SetHeight does, or the two flags would disagree with
// where a drag stops. Each out pointer may be null.
void VideoTrack_GetHeightInfo(tKVTRACKVIEW* view, BOOL* atMinimum, BOOL* atMaximum, int* minimum, int* restore,
                              int* maximum) {
  const tKVTVPANE* pane = view->panes[KVTV_PANE_VIDEO];
  const RECT& rows = TrackView_EventRect(view);
  const int most = rows.bottom - pane->rect.top - static_cast<int>(g_kvPrefs.defaultTrackHeight);
  const int least = VideoTrack_MinHeight();
  const tKVVIDEOSTRIP* s = VideoTrack_State(view);
  if (atMinimum) *atMinimum = pane->height <= least;
  if (atMaximum) *atMaximum = pane->height >= most;
  if (minimum) *minimum = least;
  if (restore) *restore = s ? s->restoreHeight : static_cast<int>(g_kvPrefs.defaultTrackHeight);
  if (maximum) *maximum = most;
}

void TrackView_InvalidateVideoTrack(tKVTRACKVIEW* view) {
  if (!view || (view->state & KVTVS_PLAYING)) return;
  TrackView_Invalidate(view, kVtAreas);
}

LONGLONG VideoTrack_XToTicks(int x, const tKVTRACKVIEW* view) { return TrackView_TimeAtX(view, x); }

int VideoTrack_TicksToX(LONGLONG ticks, const tKVTRACKVIEW* view) {
  if (view->visibleLength <= 0) return -1;
  const RECT& area = TrackView_EventRect(view);
  // The product is taken in long double because ticks times width could overflow 64 bits. With
  // 4000 ticks visible from 1000 over 800 pixels, tick 3000 falls 400 pixels from the left.
  const long double x = area.left + std::llround(static_cast<long double>(ticks - view->visibleStart) * view->mapWidth /
                                                  view->visibleLength);
  // Clamped before the cast, since converting a value out of int's range is undefined.
  return static_cast<int>(std::clamp<long double>(x, KVTV_X_MIN, KVTV_X_MAX));
}

// Returns -1 outside the video, whose end is exclusive. For a start of 10 s, an offset of 2 s and
// 25 frames a second, 11 s is 3 s into the media and so frame 75.
int64_t VideoTrack_FrameAtTime(tKVPROJECT*, const tKVVTVIDEO* v, double rate, LONGLONG time) {
  if (!v || rate <= 0 || v->frameCount <= 0) return -1;
  if (time < v->startTime || time >= v->startTime + v->length) return -1;
  LONGLONG media = time - v->startTime + v->offset;
  if (v->mediaLength > 0) media = std::min(media, v->mediaLength - 1);
  // The small addition keeps floor from dropping a frame when the product lands just under a whole
  // number.
  const int64_t frame = static_cast<int64_t>(std::floor(static_cast<double>(media) / kVtTicksPerSecond * rate + 0.00001));
  // The inner max keeps the upper bound from falling below firstFrame, which std::clamp requires.
  return std::clamp<int64_t>(frame, v->firstFrame, std::max(v->firstFrame, v->frameCount - 1));
}

DWORD VideoTrack_HitTest(tKVTRACKVIEW* view, tKVTVPANE*, int x, int) {
  tKVVTVIDEO v{};
  if (!VideoTrack_GetVideo(view->project, &v)) return KVVT_HIT_EMPTY & 0xFFFF;
  const LONGLONG endTicks = TempoMapTimeToTicks(&view->project->tempoMap, v.startTime + v.length);
  const int h = VideoTrack_TicksToX(v.startTicks, view), l = VideoTrack_TicksToX(endTicks, view);
  // A video narrower than the edge zones still has both edges and a body.
  const int m = l - h <= kVtNarrow ? (l - h) / 3 : kVtEdgeZone;
  // The zones reach 2 pixels outside the video, and the start is tested first, so it wins where
  // they meet. At 6 pixels wide m is 2: the start runs to h + 2, the body is h + 3 and the end
  // begins at h + 4.
  if (x >= h - kVtEdgeZone && x <= h + m) return KVVT_HIT_START & 0xFFFF;
  if (x >= l - m && x <= l + kVtEdgeZone) return KVVT_HIT_END & 0xFFFF;
  if (x >= h && x <= l) return KVVT_HIT_BODY & 0xFFFF;
  return KVVT_HIT_EMPTY & 0xFFFF;
}

int VideoTrack_OnCommand(tKVTRACKVIEW* view, UINT command) {
  if (command == KVCMD_VIDEO_TRACK_REMOVE) {
    tKVPROJECT* p = view->project;
    if (!p || !Project_GetVideo(p, nullptr)) return 0;
    Undo_Begin(p, KVVT_UNDO_REMOVE, nullptr);
    Undo_RecordPreview(p, kUndoKindPreviewMarkers);
    Project_SetVideoSource(p, nullptr, 0, nullptr, nullptr, nullptr, FALSE);
    Undo_MarkChanged(p);
    Undo_End(p, 0);
    // Drops the strip with its thumbnail cache once the source is gone; the relayout after it
    // finds no video and gives the pane height 0.
    VideoTrack_Free(view);
    TrackView_Relayout(view);
    TrackView_InvalidateAll(view, 0);
    return 1;
  }
  if (command == KVCMD_VIEW_VIDEO_TRACK) {
    // The switch is a global preference that VtLayout reads, so it takes effect in the relayout
    // that follows.
    g_kvPrefs.videoRulerVisible = g_kvPrefs.videoRulerVisible ? FALSE : TRUE;
    TrackView_Refresh(view);
    TrackView_Relayout(view);
    TrackView_InvalidateAll(view, 0);
    return 1;
  }
  return 0;
}

// Filled by position, so the order must match the members of tKVTVPANEOPS.
const tKVTVPANEOPS g_kvTvVideoPane = {VtCreate,  VtLayout, VideoTrack_HitTest, VideoTrack_Input, VideoTrack_Paint,
                                      VtCursor, nullptr,  nullptr,            VtHelp};
