// The Stretch page of a Meterloomed track in the Track Properties window:
// its original tempo and where its first downbeat lies, each an undo step
// (a run of one kind to one track is one step) that the beat-mapping view
// beside the page follows, and the button that runs the Meterloom wizard
// for the track again.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "dialogs/meterloom/meterloom.h"
#include "docked/trackprops/trackprops.h"
#include "docked/trackprops/trackprops_step.h"
#include "host/services.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kTpmProjectTypeChanged = 0x4000000;
// In BPM, unlike the highest tempo below.
constexpr double kTpmLowestTempo = 40.0;
constexpr LONG kTpmHighestTempo = 300000;  // thousandths of BPM
// The measure a Meterloomed track without a tempo is shown with (100 ns).
constexpr LONGLONG kTpmDefaultMeasure = 20000000;
// With these two spinner codes the value is read from the edit field first. Only the end code also
// passes TRUE as the view flag.
constexpr WORD kTpmScrollEnd = 8;
constexpr WORD kTpmScrollThumb = 9;

// A track with no media at all counts as offline too.
bool TpmOffline(const tKVTRACK* track) { return !track->media || (track->media->flags & KVMEDIA_OFFLINE); }

const WAVEFORMATEX* TpmFormat(const tKVTRACK* track) {
  tKVMEDIASTREAM* stream = track->media ? Media_FindStream(track->media, KVMEDIASTREAM_AUDIO) : nullptr;
  return stream ? reinterpret_cast<const WAVEFORMATEX*>(stream->format) : nullptr;
}

// 0 when there is no audio stream, so a caller that divides by the rate has to test it first.
DWORD TpmRate(const tKVTRACK* track) {
  const WAVEFORMATEX* format = TpmFormat(track);
  return format ? format->nSamplesPerSec : 0;
}

// The length kept on the track comes first, then that of the audio stream; 0 if there is neither.
LONGLONG TpmMediaLength(const tKVTRACK* track) {
  if (track->mediaLength > 0) return track->mediaLength;
  tKVMEDIASTREAM* stream = track->media ? Media_FindStream(track->media, KVMEDIASTREAM_AUDIO) : nullptr;
  return stream ? stream->length : 0;
}

LONG TpmStoredTempo(const tKVTRACK* track) {
  // The added half rounds to the nearest thousandth. A float of 120.1 lies just below that value
  // and would otherwise be cut to 120099, making an unchanged tempo look changed.
  return static_cast<LONG>(static_cast<double>(Track_GetLoopTempo(track)) * 1000.0 + 0.5);
}

// The downbeat as stored (100 ns); -1 when the track has none yet.
LONGLONG TpmStoredDownbeat(const tKVTRACK* track) {
  if (!(track->loop.info.flags & KVLOOPINFO_OFFSET)) return -1;
  // The field is ten times coarser than 100 ns: a stored 500000 stands for 5000000, half a second.
  return static_cast<LONGLONG>(track->loop.info.beats) * 10;
}

// The lowest tempo depends on the downbeat, and TpmDownbeatMax in turn depends on the tempo, so a
// change to either can move the other's limit.
void TpmRange(const tKVTRACK* track, LONG* lower, LONG* upper) {
  TrackProps_MeterloomTempoRange(TpmMediaLength(track), Track_GetDownbeatOffset(track), lower, upper);
}

LONG TpmDownbeatMax(const tKVTRACK* track) {
  return TrackProps_MeterloomDownbeatMax(TpmMediaLength(track), TpmStoredTempo(track), TpmRate(track));
}

LONG TpmSamplesOf(const tKVTRACK* track, LONGLONG offset) {
  const DWORD rate = TpmRate(track);
  // From 100 ns to samples: 5000000 at 48000 Hz is 24000. Without an audio format the rate is 0
  // and so is the result.
  return static_cast<LONG>(std::llround(static_cast<double>(offset) * 1e-7 * rate));
}

void TpmInvalidate(tKVTRACKPROPSAUDIO* pages) {
  if (pages) TrackView_Invalidate(&pages->view, KVTVI_ALL);
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_InvalidateAll(main, 0);
}

void TpmSetRange(HWND page, int id, LONG lower, LONG upper) {
  HWND spin = GetDlgItem(page, id);
  SendMessageW(spin, KVVM_SETMIN, FALSE, lower);
  SendMessageW(spin, KVVM_SETMAX, FALSE, upper);
}

// Hands back the control's reply, which the page fill shows in place of the value it sent.
LONG TpmSetPos(HWND page, int id, LONG value) {
  return static_cast<LONG>(SendDlgItemMessageW(page, id, KVVM_SETPOS, FALSE, value));
}

// The wizard again for the shown track; the page and its view then show what it found.
void TpmRunWizard(HWND page, tKVTRACK* track) {
  Meterloom_RunForTrack(Host_FrameWindow(), track, FALSE);
  // The wizard may end with another track shown, and then this page must not be filled from the
  // old one.
  if (TrackProps_GetTrack() != track) return;
  if (HWND window = TrackProps_Window()) TrackProps_ConfigureView(window, track);
  TrackProps_FillStretchPage(page);
}

}  // namespace

// A slower tempo has a longer measure, so the lower limit is the tempo whose measure just fills
// the media after the downbeat, though not under 40 BPM. It is rounded to thousandths, 52.3456 BPM
// giving 52346, and capped at the upper limit so that lower never exceeds upper, as std::clamp
// requires.
void TrackProps_MeterloomTempoRange(LONGLONG mediaLength, LONGLONG downbeat, LONG* lower, LONG* upper) {
  // Media that ends at or before its downbeat has no measure to fit: 40 BPM.
  double lowest = kTpmLowestTempo;
  if (mediaLength > downbeat)
    lowest = std::max(kTpmLowestTempo, KVMETERLOOM_TEMPO_UNITS / static_cast<double>(mediaLength - downbeat));
  *upper = kTpmHighestTempo;
  *lower = static_cast<LONG>(std::min<double>(std::llround(lowest * 1000.0), kTpmHighestTempo));
}

// The latest downbeat, in samples, that leaves one whole measure before the media ends. With no
// tempo, 10 seconds at 48000 Hz less the default 2 second measure gives 384000.
LONG TrackProps_MeterloomDownbeatMax(LONGLONG mediaLength, LONG tempoThousandths, DWORD sampleRate) {
  const LONGLONG measure = tempoThousandths > 0
                               ? static_cast<LONGLONG>(KVMETERLOOM_TEMPO_UNITS * 1000.0 / tempoThousandths)
                               : kTpmDefaultMeasure;
  const double samples = static_cast<double>(mediaLength - measure) * 1e-7 * sampleRate;
  // Media shorter than a measure allows only a downbeat at 0, and very long media is held to what
  // a LONG can carry.
  return samples <= 0 ? 0 : static_cast<LONG>(std::min(std::llround(samples), 0x7FFFFFFFLL));
}

// Stores a tempo, limited to what fits the track, and brings the view along. S_OK means the track
// changed, S_FALSE that it did not. Without pages only the track and the main view are served.
HRESULT TrackProps_SetOriginalTempo(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, LONG thousandths, BOOL viewFlag) {
  if (!track || !track->project) return E_INVALIDARG;
  // While the guard is on, filling the page again must not write back to the track or open a new
  // undo step.
  if (Undo_PageRefreshGuard()) return S_FALSE;
  LONG lower = 0, upper = 0;
  TpmRange(track, &lower, &upper);
  const LONG value = std::clamp(thousandths, lower, upper);
  const double bpm = value * 0.001;
  HRESULT hr = S_FALSE;
  // Compared in thousandths, the unit of the page, so leaving the field without a change records
  // no undo step and does not mark the project changed.
  if (TpmStoredTempo(track) != value) {
    // The step is opened before the tempo is written and ended after it, so that it spans the
    // change.
    TrackPropsStep step(track, KVTRACKPROPS_UNDO_TEMPO, true, {kUndoKindTrackLoop});
    Track_SetLoopTempo(track, static_cast<float>(bpm));
    step.End();
    Project_SetDirty(track->project, kTpmProjectTypeChanged);
    if (pages) {
      pages->view.posFormat.tempo = bpm;
      pages->view.meterTempo = bpm;
    }
    TpmInvalidate(pages);
    hr = S_OK;
  }
  // The view follows even an unchanged tempo: a typed value puts its measure back.
  if (pages) Meterloom_SetTempo(&pages->view, bpm, viewFlag);
  return hr;
}

// The counterpart of TrackProps_SetOriginalTempo for the downbeat, with the same results. It takes
// samples and stores time.
HRESULT TrackProps_SetDownbeat(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, LONG samples, BOOL viewFlag) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  samples = std::max<LONG>(samples, 0);
  // Offline media gives no dependable length to measure against, so only the lower limit of 0
  // applies then.
  if (!TpmOffline(track)) samples = std::min(samples, TpmDownbeatMax(track));
  const DWORD rate = TpmRate(track);
  // At 48000 Hz, 1000 samples become 208333 units of 100 ns. With no rate the offset is 0.
  const LONGLONG offset = rate ? static_cast<LONGLONG>(samples / static_cast<double>(rate) * 10000000.0 + 0.5) : 0;
  HRESULT hr = S_FALSE;
  // The offset is cut to the stored precision first, or 208333 would never equal the 208330 read
  // back and each call would record a step. A track with no downbeat yet reads as -1, so even 0 is
  // stored for it.
  if (TpmStoredDownbeat(track) != offset / 10 * 10) {
    // Moving the downbeat moves the track's events with it: the step keeps
    // them too, so that undo puts both back together.
    TrackPropsStep step(track, KVTRACKPROPS_UNDO_DOWNBEAT, true, {kUndoKindTrackLoop, kUndoKindTrackEvents});
    Track_SetLoopBeats(track, offset, TRUE);
    step.End();
    Project_SetDirty(track->project, kTpmProjectTypeChanged);
    if (pages) pages->view.gridOrigin = pages->view.drawnDownbeat = offset;
    TpmInvalidate(pages);
    hr = S_OK;
  }
  if (pages) Meterloom_SetDownbeat(&pages->view, offset, viewFlag);
  return hr;
}

// Fills the page from the track, and writes to the track where a stored value does not fit. Tempo
// must be settled before downbeat, because the downbeat's limit is worked out from the stored
// tempo.
void TrackProps_FillMeterloomPage(HWND page, tKVTRACK* track) {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  const bool offline = TpmOffline(track);
  static const int kControls[] = {KVTPS_ROOT,     KVTPS_TEMPO,        KVTPS_TEMPOSPIN,
                                  KVTPS_DOWNBEAT, KVTPS_DOWNBEATSPIN, KVTPS_WIZARD};
  KvDlgEnableControls(page, kControls, static_cast<int>(std::size(kControls)), !offline);
  // A Meterloomed track follows the project's key only while it keeps its pitch.
  EnableWindow(GetDlgItem(page, KVTPS_ROOT), !offline && (track->flags & KVTRACKF_KEEPPITCH));

  LONG lower = 0, upper = 0;
  TpmRange(track, &lower, &upper);
  TpmSetRange(page, KVTPS_TEMPOSPIN, lower, upper);
  const double stored = static_cast<double>(Track_GetLoopTempo(track)) * 1000.0;
  if (stored < lower || stored > upper) {
    // No usable tempo stored: the project's, at least the lowest that fits.
    const double project = Project_GetTempoBPMAt(Project_GetTempoMap(track->project), 0) * 1000.0;
    // A project at 50 BPM on a track whose lowest is 60 gives 60000.
    const LONG shown = std::clamp(static_cast<LONG>(std::llround(project)), lower, upper);
    TrackProps_SetOriginalTempo(pages, track, shown, TRUE);
  } else if (pages) {
    // A usable tempo goes to the view only; the track is not touched and no undo step arises.
    Meterloom_SetTempo(&pages->view, Track_GetLoopTempo(track), FALSE);
  }
  // Read from the track again, since the branch above may have replaced it.
  const LONG tempo = TpmSetPos(page, KVTPS_TEMPOSPIN, TpmStoredTempo(track));
  TrackProps_ShowValue(page, KVTPS_TEMPO, u"%.3z", tempo);

  LONG downbeat = TpmSamplesOf(track, Track_GetDownbeatOffset(track));
  if (offline) {
    // With no limit to work out, the spinner accepts whatever downbeat the track holds.
    TpmSetRange(page, KVTPS_DOWNBEATSPIN, 0, 0x7FFFFFFF);
  } else {
    const LONG most = TpmDownbeatMax(track);
    TpmSetRange(page, KVTPS_DOWNBEATSPIN, 0, most);
    // A downbeat that no longer fits goes back to 0 and not to the nearest limit.
    if (downbeat < 0 || downbeat > most) {
      TrackProps_SetDownbeat(pages, track, 0, TRUE);
      downbeat = 0;
    } else if (pages) {
      Meterloom_SetDownbeat(&pages->view, Track_GetDownbeatOffset(track), FALSE);
    }
  }
  downbeat = TpmSetPos(page, KVTPS_DOWNBEATSPIN, downbeat);
  TrackProps_ShowValue(page, KVTPS_DOWNBEAT, u"%d", downbeat);
}

void TrackProps_OnMeterloomCommand(HWND page, tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, UINT id, UINT code) {
  // The typed tempo is taken when the field loses the focus, not at each keystroke, so half-typed
  // numbers are never stored.
  if (id == KVTPS_TEMPO && code == EN_KILLFOCUS) {
    LONG lower = 0, upper = 0;
    TpmRange(track, &lower, &upper);
    const double typed = TrackProps_TypedValue(page, KVTPS_TEMPO) * 1000.0;
    // Limited while still a double, because a huge typed number would not fit a LONG. Typing 500
    // gives 500000, which becomes 300000, and that value is put back in both spinner and field.
    const LONG value = static_cast<LONG>(std::llround(std::clamp(typed, static_cast<double>(lower), static_cast<double>(upper))));
    TrackProps_SetOriginalTempo(pages, track, value, TRUE);
    TpmSetPos(page, KVTPS_TEMPOSPIN, value);
    TrackProps_ShowValue(page, KVTPS_TEMPO, u"%.3z", value);
  } else if (id == KVTPS_WIZARD && code == BN_CLICKED) {
    TpmRunWizard(page, track);
  }
}

// Handles both spinners alike: start from the typed text or the stored value, let the default
// procedure step it, then store and show the result. A spinner with another id returns FALSE.
BOOL TrackProps_OnMeterloomSpinner(HWND page, tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, UINT msg, WPARAM wParam,
                                   HWND spinner) {
  const int id = GetDlgCtrlID(spinner);
  const WORD code = LOWORD(wParam);
  const bool typed = code == kTpmScrollEnd || code == kTpmScrollThumb;
  if (id == KVTPS_TEMPOSPIN) {
    LONG lower = 0, upper = 0;
    TpmRange(track, &lower, &upper);
    LONG value = TpmStoredTempo(track);
    if (typed)
      value = static_cast<LONG>(std::clamp(TrackProps_TypedValue(page, KVTPS_TEMPO) * 1000.0 + 0.5,
                                           static_cast<double>(lower), static_cast<double>(upper)));
    value = Spinner_DefScrollProc(msg, wParam, spinner, 1, 1000, value);
    // The view flag is set only when the scroll ends; the steps before it store their value with
    // the flag off.
    TrackProps_SetOriginalTempo(pages, track, value, code == kTpmScrollEnd);
    TrackProps_ShowValue(page, KVTPS_TEMPO, u"%.3z", value);
    return TRUE;
  }
  if (id == KVTPS_DOWNBEATSPIN) {
    // The stored time is turned back into samples, the unit in which the spinner steps and the
    // setter takes its value.
    LONG value = TpmSamplesOf(track, Track_GetDownbeatOffset(track));
    if (typed)
      value = std::clamp<LONG>(static_cast<LONG>(TrackProps_TypedValue(page, KVTPS_DOWNBEAT)), 0,
                               TpmOffline(track) ? 0x7FFFFFFF : TpmDownbeatMax(track));
    value = Spinner_DefScrollProc(msg, wParam, spinner, 1, 100, value);
    TrackProps_SetDownbeat(pages, track, value, code == kTpmScrollEnd);
    TrackProps_ShowValue(page, KVTPS_DOWNBEAT, u"%d", value);
    return TRUE;
  }
  return FALSE;
}
