// The tempo, key and time signature of the track list's strip: each change
// is set at the view's edit position as one undo step, inside a live tempo
// edit so that a running transport carries on at the new tempo.
#include "trackview/tracklist_tempo.h"

#include <algorithm>
#include <cmath>

#include "playback/suspend.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/timedlgs.h"
#include "trackview/trackview.h"

namespace {

// These limits bound the original tempo taken from a track. The lower one is also the starting
// value for both ends of the project's range in TrackList_GetTempoRange.
constexpr double kTtLowestBpm = 40.0, kTtHighestBpm = 300.0;
constexpr DWORD kTtUpdateKey = 2;

tKVPROJECT* TtProject(const tKVTRACKVIEW* view) { return view ? view->project : nullptr; }

// Microseconds per beat, rounded to a whole number: 120 BPM gives 500000, 130 BPM gives 461538.
// The value must be above zero because it is the divisor.
DWORD TtMicroseconds(double bpm) { return static_cast<DWORD>(std::llround(60000000.0 / bpm)); }

// Tempo at the edit position, inside a live edit that the running
// transport follows.
HRESULT TtSetTempo(tKVTRACKVIEW* view, double bpm) {
  tKVPROJECT* project = TtProject(view);
  const LONGLONG at = TrackView_GetEditPos(view);
  // The map change has to sit between the begin and apply calls, and both use the position read
  // once above. The steps after it run even when the change fails; the caller still gets its
  // result.
  PlayCtl_BeginLiveTempoEdit(project, at);
  const HRESULT hr = Project_ChangeTempoEvent(project, at, TtMicroseconds(bpm), 0, 0, TRUE);
  PlayCtl_ApplyLiveTempoEdit(project);
  Tempo_RecomputeRange(project);
  // The new event can move the project's lowest or highest tempo, so the range is derived again.
  TrackList_SetTempoRange(view);
  if (view->window) TrackView_Invalidate(view, KVTVI_ALL);
  return hr;
}

// Callers pass 0 for whichever of key and signature their command does not concern. The tempo
// argument is 0 too, so no live tempo edit is opened here.
HRESULT TtSetKeyOrSignature(tKVTRACKVIEW* view, DWORD key, DWORD signature) {
  tKVPROJECT* project = TtProject(view);
  const HRESULT hr = Project_ChangeTempoEvent(project, TrackView_GetEditPos(view), 0, key, signature, TRUE);
  Project_SetDirty(project, kTtUpdateKey);
  if (view->window) TrackView_Invalidate(view, KVTVI_ALL);
  return hr;
}

}  // namespace

void TrackList_GetTempoRange(const tKVTRACKVIEW* view, tKVTEMPORANGE* range) {
  LONG projectLow = static_cast<LONG>(kTtLowestBpm), projectHigh = static_cast<LONG>(kTtLowestBpm);
  tKVPROJECT* project = TtProject(view);
  if (project) TempoMapGetBpmRange(&project->tempoMap, &projectLow, &projectHigh);
  range->lowest = std::min(g_kvPrefs.tempoRangeLow, projectLow);
  range->highest = std::max(g_kvPrefs.tempoRangeHigh, projectHigh);
  // Only a project range that comes back inverted can lead here. Typed tempos are clamped to this
  // range, and std::clamp needs its low bound not to exceed its high one.
  if (range->highest < range->lowest) range->highest = range->lowest;
  const double wanted = g_kvPrefs.defaultTempo;
  range->defaultBpm = wanted >= range->lowest && wanted <= range->highest
                          ? wanted
                          : static_cast<double>(range->lowest + (range->highest - range->lowest) / 2);
}

void TrackList_SetTempoRange(tKVTRACKVIEW* view) {
  tKVTEMPORANGE range{};
  TrackList_GetTempoRange(view, &range);
  Tempo_SetSliderRange(range.lowest, range.highest);
}

int TrackList_FormatTempo(tKVTRACKVIEW* view, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  tKVPROJECT* project = TtProject(view);
  const double bpm = project ? Project_GetBpmAt(project, TrackView_GetEditPos(view)) : 0.0;
  return KvPrintF(buffer, size, u"%.3f", bpm);
}

HRESULT TrackList_SetTypedTempo(tKVTRACKVIEW* view, LPCWSTR text) {
  tKVPROJECT* project = TtProject(view);
  if (!project || !text || TempoMapIsFixedTempo()) return E_INVALIDARG;
  LPCWSTR end = text;
  const double typed = KvTextToDoubleToken(text, &end, FALSE);
  // The self-comparison fails only for NaN, which the clamp below would let through. A negative
  // number passes and ends up at the lowest tempo.
  if (end == text || !(typed == typed) || typed == 0.0) return S_FALSE;
  tKVTEMPORANGE range{};
  TrackList_GetTempoRange(view, &range);
  const double bpm = std::clamp(typed, static_cast<double>(range.lowest), static_cast<double>(range.highest));
  const double before = Project_GetBpmAt(project, TrackView_GetEditPos(view));
  // Compared in thousandths, the precision TrackList_FormatTempo shows: 120.0004 against 120 is
  // 120000 on both sides, so confirming the displayed text unchanged adds no undo step.
  if (std::llround(bpm * 1000.0) == std::llround(before * 1000.0)) return S_FALSE;
  TrackList_SetTempoRange(view);
  return TtSetTempo(view, bpm);
}

double TrackList_OriginalTempo(const tKVTRACK* track) {
  if (!track || track->type == KVTRACKTYPE_ONESHOT) return 0.0;
  // The clamp yields at least 40, so a result of 0 can only mean that there is no tempo to use.
  return std::clamp(Track_GetNativeTempo(track), kTtLowestBpm, kTtHighestBpm);
}

int TrackList_TempoCommand(tKVTRACKVIEW* view, UINT command, tKVTRACK* track) {
  if (!TtProject(view)) return 1;
  if (command == KVTEMPO_CMD_KEYNONE) return FAILED(TtSetKeyOrSignature(view, 127, 0)) ? 1 : 0;
  // Subtracting the base turns 41806..41817 into key values 48..59; 127 above stands for no key.
  if (command >= KVTEMPO_CMD_KEYFIRST && command <= KVTEMPO_CMD_KEYLAST)
    return FAILED(TtSetKeyOrSignature(view, command - KVTEMPO_KEYMENUBASE, 0)) ? 1 : 0;
  if (command >= KVTIMESIG_FIRSTMENUID && command < KVTIMESIG_FIRSTMENUID + KVTIMESIG_MENUCOUNT)
    return FAILED(TtSetKeyOrSignature(view, 0, TimeSigFromMenuId(command))) ? 1 : 0;
  if (command == KVTIMESIG_OTHERMENUID) {
    tKVPROJECT* project = TtProject(view);
    const DWORD current = TempoMapGetTimeSigAt(&project->tempoMap, TrackView_GetEditPos(view), nullptr);
    DWORD chosen = 0;
    // Leaving the dialog without a choice counts as handled, so it returns 0 and changes nothing.
    if (TimeSigDlg_Run(view->window, current, &chosen) != S_OK || !chosen) return 0;
    return FAILED(TtSetKeyOrSignature(view, 0, chosen)) ? 1 : 0;
  }
  if (command == KVCMD_TRACK_USE_ORIGINAL_TEMPO) {
    if (TempoMapIsFixedTempo()) return 0;
    const double bpm = TrackList_OriginalTempo(track);
    if (bpm <= 0.0) return 1;
    TrackList_SetTempoRange(view);
    return FAILED(TtSetTempo(view, bpm)) ? 1 : 0;
  }
  return 1;
}
