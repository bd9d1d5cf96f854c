// Tempo matching over the project's tempo map.
#include "trackview/tempomatch.h"

#include <algorithm>
#include <cmath>

#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/threads/clock.h"
#include "platform/window/paint.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/tracklist_items.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"

namespace {

// Changes the tempo in force before a tick position so that the position falls on a wanted time.
// Tempo_Match finds the governing tempo change, has Tempo_MatchValue work out the microseconds a
// quarter for the span from there, checks the BPM against the allowed range and writes the result
// back at that change's tick. Tempo_MatchAnimated calls it repeatedly with a growing blend, then
// once more for the full value.
constexpr DWORD kTempoMatchAppBits = 0x1002;
constexpr double kTempoMatchUsPerMinute = 60000000.0;

bool TempoMatch_Following(const tKVTRACKVIEW* view) {
  return view && (view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED);
}

// The last change with a tempo strictly before the tick; none: tick 0, time 0, the map's tempo.
void TempoMatch_Before(const KvTarn_TempoMap* map, LONGLONG position, LONGLONG* tick, LONGLONG* time, DWORD* tempo) {
  *tick = 0;
  *time = 0;
  *tempo = map->tempo;
  const LONG n = map->events ? map->events->count : 0;
  const auto* e = map->events ? static_cast<const KvTarn_TempoEvent*>(map->events->items) : nullptr;
  // Stopping at the first event at or after the position relies on the events being sorted by
  // tick.
  for (LONG i = 0; i < n && e[i].tick < position; ++i) {
    // An event without a tempo is passed over, so tick and time stay those of the last real tempo.
    if (!e[i].tempo) continue;
    *tick = e[i].tick;
    *time = e[i].time;
    *tempo = e[i].tempo;
  }
}

}  // namespace

DWORD Tempo_MatchValue(LONGLONG ticks, LONGLONG time) {
  if (ticks <= 0 || time <= 0) return 0;
  // Time is in 100 ns units, hence the 10: one quarter's ticks lasting 5,000,000 units give
  // 500,000 us, which is 120 BPM.
  const double us =
      std::round(static_cast<double>(time) * KVTEMPO_TICKSPERQUARTER / (10.0 * static_cast<double>(ticks)));
  // A value too large for a DWORD becomes 0, which Tempo_Match takes as no match.
  return us >= 4294967295.0 ? 0 : static_cast<DWORD>(us);
}

HRESULT Tempo_Match(tKVPROJECT* project, tKVTRACKVIEW* view, LONGLONG position, LONGLONG target, BOOL message,
                    BOOL undo, BOOL moveCursor, double blend, double* startBpm) {
  if (!project) return E_INVALIDARG;
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  LONGLONG tick0 = 0, time0 = 0;
  DWORD current = 0;
  TempoMatch_Before(map, position, &tick0, &time0, &current);
  DWORD u = Tempo_MatchValue(position - tick0, target - time0);
  // The BPM is kept to three decimals: 500,001 us is 119.99976 BPM and becomes 120.
  double bpm = u ? std::round(kTempoMatchUsPerMinute / u * 1000.0) / 1000.0 : 0.0;
  const double low = Tempo_RangeLow(), high = Tempo_RangeHigh();
  if (!u || bpm < low || bpm > high) {
    // A span of no length or one running backwards cannot be matched either.
    if (message || !u) {
      if (message)
        Host_MessageBox(view ? TrackView_GetWindow(view) : nullptr,
                        Host_String(KVTEMPOMATCH_STR_OUTOFRANGE) && *Host_String(KVTEMPOMATCH_STR_OUTOFRANGE)
                            ? Host_String(KVTEMPOMATCH_STR_OUTOFRANGE)
                            : u"The requested match would require a tempo outside of the allowed range.",
                        Host_DisplayName(), MB_OK | MB_ICONWARNING);
      return KVTEMPOMATCH_OUTOFRANGE;
    }
    // Reached only with message off and a nonzero u.
    bpm = std::clamp(bpm, low, high);
  }
  // The tempo is derived again from the rounded or clamped BPM, so 120 stores 500,000 us.
  u = static_cast<DWORD>(std::llround(kTempoMatchUsPerMinute / bpm));
  if (startBpm) {
    if (blend == 0.0) *startBpm = current ? kTempoMatchUsPerMinute / current : bpm;
    // The blend is linear in BPM, not in microseconds: halfway from 120 to 140 is 130 BPM, or
    // 461,538 us.
    u = static_cast<DWORD>(std::llround(kTempoMatchUsPerMinute / ((1.0 - blend) * *startBpm + blend * bpm)));
  }
  const HRESULT hr = Project_ChangeTempoEvent(project, tick0, u, 0, 0, undo);
  if (FAILED(hr)) return hr;
  Project_UpdateLength(project, FALSE);
  Host_PostAppUpdate(kTempoMatchAppBits);
  if (view) {
    const tKVTVSERVICES& s = TrackView_Services();
    if (s.refreshTempoControls) s.refreshTempoControls(view);
    if (moveCursor && !TempoMatch_Following(view)) TrackView_SetCursor(view, TempoMapTimeToTicks(map, target), 0);
    TrackView_InvalidateAll(view, 0);
  }
  return S_OK;
}

HRESULT Tempo_MatchAnimated(tKVPROJECT* project, tKVTRACKVIEW* view, LONGLONG position, LONGLONG target,
                            BOOL moveCursor) {
  bool animated = false;
  if (!TempoMatch_Following(view)) {
    double start = 0;
    const int64_t began = Plat_NowMs();
    int64_t last = -1;
    for (;;) {
      const int64_t now = Plat_NowMs();
      const int64_t elapsed = now - began;
      if (elapsed >= KVTEMPOMATCH_ANIMATION_MS) break;
      // A stopped test clock would never end the easing.
      if (now == last && !Plat_ClockIsReal()) break;
      last = now;
      // Only the first step records undo. An out-of-range match shows its message here and ends
      // the easing at once.
      const HRESULT hr = Tempo_Match(project, view, position, target, TRUE, !animated, FALSE,
                                     static_cast<double>(elapsed) / KVTEMPOMATCH_ANIMATION_MS, &start);
      if (FAILED(hr)) return hr;
      animated = true;
      // The loop handles no messages, so each step has to be painted directly.
      if (view && TrackView_GetWindow(view)) UpdateWindow(TrackView_GetWindow(view));
    }
  }
  // A null startBpm switches blending off, so this sets the full match; it records undo itself if
  // no eased step ran.
  const HRESULT hr = Tempo_Match(project, view, position, target, FALSE, !animated, moveCursor, 0, nullptr);
  if (SUCCEEDED(hr) && !TempoMatch_Following(view) && view) TrackView_SetCursor(view, position, 0);
  return hr;
}
