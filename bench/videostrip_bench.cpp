// The track view's video strip repainted with 200 thumbnails showing: a
// 2 s testsrc clip (64 x 48, 25 fps) as the project's video, stretched
// over an 11,408-pixel strip of the default 48-pixel height, so the strip
// lays out exactly 200 thumbnails of 55 x 41. The thumbnails come from the
// strip's own frame cache, read by its worker from the clip through the
// FFmpeg plug-in and all cached before timing (the clip's 50 frames fit
// the cache), so each repaint draws every thumbnail from the cache as a
// settled view does. The anchor is the floor of any paint of that area: one
// FillRect of the strip, timed in the same run. speed_vs_anchor below 1 is
// how many floors one repaint costs; thumbnails counts the cache lookups of
// one repaint (one a thumbnail).
#include <benchmark/benchmark.h>

#include "anchor_timing.h"
#include "bench_canvas.h"
#include "platform/gdi.h"
#include "prefs/prefs.h"
#include "trackview/trackview.h"
#include "trackview/videotrack.h"
#include "video/videocache.h"
#include "video_clip_project.h"
#include "tarnk/engine/tempoticks.h"

namespace {

constexpr int kVsbThumbs = 200;
// 200 steps of a 55-pixel thumbnail and its 2-pixel gap, and the strip's margins.
constexpr int kVsbWidth = kVsbThumbs * 57 + 8;
constexpr int kVsbHeight = 200;
constexpr int kVsbStripHeight = 48;

// The event area takes what the strip leaves.
void VsbEventsLayout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* r) {
  pane->rect = *r;
  pane->width = r->right - r->left;
  pane->height = r->bottom - r->top;
}
const tKVTVPANEOPS kVsbEvents = {nullptr, VsbEventsLayout, nullptr, nullptr, nullptr,
                                 nullptr, nullptr,         nullptr, nullptr};

// Has the cache's worker read every frame of the clip, waiting for each;
// then a repaint finds each thumbnail's own frame.
bool VsbFillCache(tKVTRACKVIEW* view, tKVTVPANE* strip, HDC dc, const RECT& clip) {
  tKVVTVIDEO v{};
  if (!VideoTrack_GetVideo(view->project, &v) || v.frameCount <= 0) return false;
  for (int round = 0; round < 5; ++round) {
    strip->ops->paint(view, strip, dc, &clip);
    const tKVVIDEOSTRIP* s = view->videoStrip;
    if (!s || !s->cache) return false;
    if (s->missingThumbs == 0) return true;
    for (int64_t f = v.firstFrame; f < v.frameCount; ++f) {
      tKVVIDEOCACHEREQ r{};
      r.frame = f;
      r.search = KVCACHE_EXACT;
      r.kind = 1;  // kept, like the strip's own wants
      tKVVIDEOCACHEBUF* b = nullptr;
      if (VideoCache_Lookup(s->cache, &r, &b, TRUE) == S_OK && b) VideoCache_ReleaseBuffer(s->cache, b);
    }
  }
  return false;
}

void BM_VideoStripRepaint200Thumbnails(benchmark::State& state) {
  tarnbench::VideoClipProject clip("size=64x48:rate=25", 2);
  if (clip.error()) {
    state.SkipWithError(clip.error());
    return;
  }
  if (VideoCache_Start() != S_OK) {
    state.SkipWithError("the frame cache's worker does not start");
    return;
  }
  g_kvPrefs.videoRulerVisible = TRUE;
  g_kvPrefs.videoRulerHeight = kVsbStripHeight;
  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  view.project = clip.project();
  view.panes[KVTV_PANE_VIDEO]->ops = &g_kvTvVideoPane;
  view.panes[KVTV_PANE_EVENTS]->ops = &kVsbEvents;
  view.widthReserve = 0;
  view.projectEnd = 8 * KVTEMPO_TICKSPERQUARTER;
  TrackView_Layout(&view, SIZE_RESTORED, kVsbWidth, kVsbHeight);
  // The 2 s clip is four quarters at 120 BPM: the whole event area.
  TrackView_SetVisibleRange(&view, 0, 4 * KVTEMPO_TICKSPERQUARTER, KVTVR_PROGRAMMATIC);
  tKVTVPANE* strip = view.panes[KVTV_PANE_VIDEO];
  tarnbench::Canvas canvas(kVsbWidth, kVsbHeight);
  const RECT clipRect{0, 0, kVsbWidth, kVsbHeight};
  const RECT area{strip->rect.left, strip->rect.top, strip->rect.left + strip->width, strip->rect.top + strip->height};
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  if (strip->height != kVsbStripHeight) {
    state.SkipWithError("the strip is not laid out at its height");
  } else if (!VsbFillCache(&view, strip, canvas.dc, clipRect)) {
    state.SkipWithError("the thumbnails never all arrived");
  } else {
    const LONG before = VideoCache_GetStats(view.videoStrip->cache).lookups;
    strip->ops->paint(&view, strip, canvas.dc, &clipRect);
    const LONG thumbs = VideoCache_GetStats(view.videoStrip->cache).lookups - before;
    tarnbench::Measure(
        state, double(strip->width) * strip->height,
        [&] { strip->ops->paint(&view, strip, canvas.dc, &clipRect); }, [&] { FillRect(canvas.dc, &area, face); },
        true);
    state.counters["thumbnails"] = thumbs;
    if (view.videoStrip->missingThumbs != 0) state.SkipWithError("a repaint drew a thumbnail without its own frame");
  }
  VideoTrack_Free(&view);
  VideoCache_Stop();
}
BENCHMARK(BM_VideoStripRepaint200Thumbnails)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
