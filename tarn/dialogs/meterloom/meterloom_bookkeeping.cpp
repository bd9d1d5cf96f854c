// The bookkeeping of a Meterloomed media's downbeat and measure length:
// whichever view or page changes one, the last measure, the measure being
// inspected, the tempo shown and the view's selection follow. Outside the
// wizard a committed change goes into the track at once, as one undo step.
#include <algorithm>
#include <cmath>

#include "dialogs/meterloom/meterloom.h"
#include "docked/trackprops/trackprops_step.h"
#include "platform/win32.h"
#include "project/project.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/text/format.h"
#include "tracks/track.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

namespace {

// The flags a placed selection carries: with an update it seeks and the
// loop follows; without one it only fills the view.
constexpr DWORD kMlSelectUpdate = KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS;
constexpr DWORD kMlSelectQuiet = KVTVSEL_LOOPFOLLOWS | KVTVSEL_NOHISTORY;
constexpr int kMlTempoChars = 32;

HWND MlParent(const tKVTRACKVIEW* view) { return view && view->window ? GetParent(view->window) : nullptr; }

// The trackbar's range (and, when the measure moved, its position) and the
// measure box on the page holding the view.
void MlShowMeasureControls(const tKVTRACKVIEW* view, const tKVMETERLOOM* rec, BOOL moved) {
  HWND page = MlParent(view);
  HWND bar = page ? GetDlgItem(page, KVMETERLOOM_ID_TRACKBAR) : nullptr;
  if (!bar) return;
  SendMessageW(bar, KVVM_SETMIN, FALSE, 0);
  SendMessageW(bar, KVVM_SETMAX, TRUE, rec->lastMeasure);
  if (!moved) return;
  SendMessageW(bar, KVVM_SETPOS, TRUE, rec->currentMeasure);
  SetDlgItemInt(page, KVMETERLOOM_ID_MEASUREBOX, static_cast<UINT>(rec->currentMeasure + 1), TRUE);
}

// The current measure as the selection, leftward when the selection was.
void MlSelectCurrent(tKVTRACKVIEW* view, const tKVMETERLOOM* rec, DWORD flags) {
  const LONGLONG m = rec->measureLength;
  if (view->selection <= 0)
    TrackView_SetCursorAndSelection(view, rec->downbeat + (rec->currentMeasure + 1LL) * m, -m, flags);
  else
    TrackView_SetCursorAndSelection(view, rec->downbeat + rec->currentMeasure * m, m, flags);
}

void MlMarkChanged(tKVTRACKVIEW* view, tKVTRACK* track) {
  if (track && track->project) Project_SetDirty(track->project, KVDIRTY_TRACKPITCH);
  if (view->window) UpdateWindow(view->window);
}

// The last measure after a change of the downbeat or length; the current
// one lowered to it. TRUE when the current one moved.
BOOL MlRecountMeasures(tKVMETERLOOM* rec) {
  rec->lastMeasure = Meterloom_LastMeasureOf(rec);
  if (rec->currentMeasure <= rec->lastMeasure) return FALSE;
  rec->currentMeasure = rec->lastMeasure;
  return TRUE;
}

// Places the current measure with the view's preview updates held back
// unless asked for.
void MlPlace(tKVTRACKVIEW* view, tKVMETERLOOM* rec, BOOL update) {
  MlRecountMeasures(rec);
  const DWORD saved = view->state & KVTVS_SELDRAG;
  if (update) view->state &= ~KVTVS_SELDRAG;
  else view->state |= KVTVS_SELDRAG;
  MlSelectCurrent(view, rec, update ? kMlSelectUpdate : kMlSelectQuiet);
  view->state = (view->state & ~KVTVS_SELDRAG) | saved;
}

}  // namespace

tKVMETERLOOM* Meterloom_Record(const tKVTRACKVIEW* view) { return view ? view->meterloom : nullptr; }

void Meterloom_UpdateMeasure(tKVTRACKVIEW* view, BOOL commit) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->step == KVMETERLOOM_STEP_DOWNBEAT) return;
  const BOOL moved = MlRecountMeasures(rec);
  if (rec->downbeat != view->drawnDownbeat || commit) {
    view->drawnDownbeat = rec->downbeat;
    TrackView_Invalidate(view, KVTVI_RULERS);
    tKVTRACK* track = rec->track;
    const bool stored = track && (track->loop.info.flags & KVLOOPINFO_OFFSET) &&
                        Track_GetLoopLength100ns(track) == rec->downbeat / 10 * 10;
    if (!Meterloom_IsActive() && commit && track && !stored) {
      // The downbeat moves the track's events: the step keeps them too.
      TrackPropsStep step(track, KVTRACKPROPS_UNDO_DOWNBEAT, false, {kUndoKindTrackLoop, kUndoKindTrackEvents});
      Track_SetLoopBeats(track, rec->downbeat, TRUE);
      step.End();
      if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_InvalidateAll(main, 1);
      MlMarkChanged(view, track);
    }
  }
  if (rec->step >= KVMETERLOOM_STEP_INSPECT) MlShowMeasureControls(view, rec, moved);
}

int Meterloom_SetMeasure(tKVTRACKVIEW* view, LONG index, BOOL zoom) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->step != KVMETERLOOM_STEP_INSPECT || rec->measureLength <= 0) return 0;
  const LONG next = std::clamp<LONG>(index, 0, std::max<LONG>(rec->lastMeasure, 0));
  if (next == rec->currentMeasure) return 0;
  rec->currentMeasure = next;
  MlShowMeasureControls(view, rec, TRUE);
  TrackView_SetSelection(view, rec->downbeat + next * rec->measureLength, rec->measureLength);
  if (zoom) TrackView_CenterSelection(view);
  return 1;
}

double Meterloom_ShowTempo(tKVTRACKVIEW* view, BOOL commit) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->step == KVMETERLOOM_STEP_DOWNBEAT) return 0.0;
  const double tempo = Meterloom_TempoOf(rec->measureLength);
  if (HWND page = MlParent(view)) {
    WCHAR text[kMlTempoChars] = u"?????";
    if (rec->measureLength != 0) KvPrintF(text, kMlTempoChars, u"%.3f", tempo);
    SetDlgItemTextW(page, KVMETERLOOM_ID_TEMPO, text);
  }
  view->meterTempo = tempo;
  TrackView_Invalidate(view, KVTVI_MARKERBARS | KVTVI_RULERS);
  // A length of 0 is no tempo: nothing is stored.
  if (!Meterloom_IsActive() && commit && rec->track && rec->measureLength != 0 &&
      Track_GetLoopTempo(rec->track) != static_cast<float>(tempo)) {
    TrackPropsStep step(rec->track, KVTRACKPROPS_UNDO_TEMPO, false, {kUndoKindTrackLoop});
    Track_SetLoopTempo(rec->track, static_cast<float>(tempo));
    step.End();
    MlMarkChanged(view, rec->track);
  }
  return tempo;
}

void Meterloom_ShowCurrentMeasure(tKVMETERLOOM* rec) {
  tKVTRACKVIEW* view = rec ? rec->views[KVMETERLOOM_STEP_INSPECT] : nullptr;
  if (!view || rec->measureLength <= 0) return;
  TrackView_SetCursorAndSelection(view, rec->downbeat + rec->currentMeasure * rec->measureLength, rec->measureLength,
                                  kMlSelectUpdate);
  TrackView_CenterSelection(view);
}

void Meterloom_SetTempo(tKVTRACKVIEW* view, double bpm, BOOL update) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || !view->mediaLoaded || !(bpm > 0.0)) return;
  rec->measureLength = Meterloom_ClampMeasure(std::llround(KVMETERLOOM_TEMPO_UNITS / bpm));
  MlPlace(view, rec, update);
}

void Meterloom_SetDownbeat(tKVTRACKVIEW* view, LONGLONG downbeat, BOOL update) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || !view->mediaLoaded) return;
  rec->downbeat = std::max<LONGLONG>(0, downbeat);
  if (rec->measureLength <= 0) return;
  MlPlace(view, rec, update);
}

tKVTRACKVIEW* Meterloom_GetStepView(const tKVMETERLOOM* rec) {
  if (!rec || rec->step < 0 || rec->step > KVMETERLOOM_STEP_INSPECT) return nullptr;
  return rec->views[rec->step];
}

LONGLONG TrackView_GetPlayOrCursorPos(const tKVTRACKVIEW* view) {
  if (!view) return 0;
  const tKVTVSERVICES& s = TrackView_Services();
  const BOOL follows = s.followPlayback ? s.followPlayback() : TRUE;
  if ((view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED) && follows) return view->playPosition;
  return view->cursor;
}
