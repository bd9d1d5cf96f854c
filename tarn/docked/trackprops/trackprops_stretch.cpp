// The Stretch page of a loop track in the Track Properties window: its root
// note, its length in beats and the parameters of the beat-slice analysis.
// The same procedure serves a Meterloomed track's page (trackprops_mlstretch.cpp).
// Each edit is an undo step (runs of one kind to one track coalesce, except
// root notes and redetection) and re-runs the loop's analysis.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "docked/trackprops/trackprops.h"
#include "docked/trackprops/trackprops_step.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/loops/analysis.h"
#include "tracks/keytext.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kTpsProjectTrackChanged = 0x20000;
constexpr DWORD kTpsProjectTypeChanged = 0x4000000;
constexpr LONGLONG kTpsUnitsPerMinute = 600000000;
// For these two scroll codes TrackProps_OnSpinner starts from the text in the edit instead of the
// stored value.
constexpr WORD kTpsScrollEnd = 8;
constexpr WORD kTpsScrollThumb = 9;
// Recompute flags of the analysis for each edit.
constexpr DWORD kTpsRecomputeBeats = 5;
// One flag for each parameter, handed to the analysis after that parameter has been stored.
constexpr DWORD kTpsRecomputeMethod = 2, kTpsRecomputeSensitivity = 16, kTpsRecomputeTightness = 8,
                kTpsRecomputeSpacing = 4;
// A zero-based index into kTpsDivisions, so it has to change if entries move.
constexpr int kTpsDefaultDivision = 4;  // 16th notes

// The order matters: a method is stored as its index here plus one, so the first entry is method 1
// and the last is 4.
constexpr LPCWSTR kTpsMethods[] = {u"Looping segments", u"Nonlooping segments", u"Pitch shift segments",
                                   u"Fixed segments"};
// The index is stored as it is for tightness and spacing. The clamps to 0 and 11 in this file
// depend on there being twelve entries.
constexpr LPCWSTR kTpsDivisions[] = {u"Whole notes",         u"Half notes",          u"Quarter notes",
                                     u"8th notes",           u"16th notes",          u"32nd notes",
                                     u"64th notes",          u"Quarter note triplets", u"8th note triplets",
                                     u"16th note triplets",  u"32nd note triplets",  u"64th note triplets"};

void TpsMarkChanged(tKVTRACK* track) {
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(track->project, kTpsProjectTrackChanged);
}

void TpsInvalidate(tKVTRACKPROPSAUDIO* pages) {
  if (pages) TrackView_Invalidate(&pages->view, KVTVI_ALL);
}

// Callers hold the project's write lock and have already stored the new values in the loop.
void TpsRunAnalysis(tKVTRACK* track, DWORD flags) { autoreg_CreateFadeSegments2(&track->loop, flags, nullptr, nullptr); }

void TpsAddItems(HWND list, const LPCWSTR* texts, size_t count) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < count; ++i) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
}

void TpsShowNumber(HWND page, int id, LONG value) { TrackProps_ShowValue(page, id, u"%d", value); }

// The fraction is dropped, so 7.9 gives 7, and text that is no number gives 0.
// TrackProps_TypedValue limits the value to two thousand million either way, which keeps the cast
// within a LONG.
LONG TpsTypedNumber(HWND page, int id) { return static_cast<LONG>(TrackProps_TypedValue(page, id)); }

// The result is -1 while nothing is selected, so callers test it before using it as an index.
int TpsSelection(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }

// The page of a Meterloomed track: the one with the tempo.
bool TpsIsMeterloomPage(HWND page) { return GetDlgItem(page, KVTPS_TEMPO) != nullptr; }

void TpsOnInit(HWND page) {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  if (pages) pages->page = page;
  HWND roots = GetDlgItem(page, KVTPS_ROOT);
  SendMessageW(roots, CB_RESETCONTENT, 0, 0);
  SendMessageW(roots, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Don't transpose"));
  // Keys 48 to 59 follow the first entry, so list index i stands for key 47 + i.
  // TrackProps_SetRootNote and TrackProps_FillStretchPage rely on this offset.
  for (DWORD key = 48; key <= 59; ++key) {
    WCHAR name[32] = {};
    KeyToText(name, static_cast<int>(std::size(name)), key);
    SendMessageW(roots, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  SendMessageW(roots, CB_SETCURSEL, 0, 0);
  // A Meterloomed track's page is finished here; the method, division and beat controls set up
  // below belong to the loop page.
  if (TpsIsMeterloomPage(page)) {
    SendDlgItemMessageW(page, KVTPS_TEMPOSPIN, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, KVTPS_TEMPO)),
                        0);
    SendDlgItemMessageW(page, KVTPS_DOWNBEATSPIN, KVSPM_SETBUDDY,
                        reinterpret_cast<WPARAM>(GetDlgItem(page, KVTPS_DOWNBEAT)), 0);
    TrackProps_FillStretchPage(page);
    return;
  }
  TpsAddItems(GetDlgItem(page, KVTPS_METHOD), kTpsMethods, std::size(kTpsMethods));
  SendDlgItemMessageW(page, KVTPS_METHOD, CB_SETCURSEL, 0, 0);
  for (int id : {KVTPS_TIGHTNESS, KVTPS_SPACING}) {
    TpsAddItems(GetDlgItem(page, id), kTpsDivisions, std::size(kTpsDivisions));
    // These defaults stay visible for offline media, because the fill below then disables the
    // controls without setting their values.
    SendDlgItemMessageW(page, id, CB_SETCURSEL, kTpsDefaultDivision, 0);
  }
  SendDlgItemMessageW(page, KVTPS_BEATSSPIN, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, KVTPS_BEATS)), 0);
  SendDlgItemMessageW(page, KVTPS_SENSSPIN, KVSPM_SETBUDDY,
                      reinterpret_cast<WPARAM>(GetDlgItem(page, KVTPS_SENSITIVITY)), 0);
  TrackProps_FillStretchPage(page);
}

void TpsOnCommand(HWND page, UINT id, UINT code) {
  // This comes before the track check, so navigation is hooked even when no track is shown.
  if (code == EN_SETFOCUS || code == CBN_SETFOCUS) TrackProps_HookNavigation();
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track) return;
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  // The root note is handled the same way on both pages; every other control of a Meterloomed page
  // goes to its own handler.
  if (TpsIsMeterloomPage(page) && id != KVTPS_ROOT) {
    TrackProps_OnMeterloomCommand(page, pages, track, id, code);
    return;
  }
  const tKVSTRETCHINFO2& s2 = track->loop.stretch2;
  switch (id) {
    case KVTPS_ROOT:
      if (code == CBN_SELCHANGE && TpsSelection(page, id) >= 0)
        TrackProps_SetRootNote(pages, track, TpsSelection(page, id));
      return;
    case KVTPS_BEATS:
      // The number is applied when the focus leaves the edit, so half-typed values never reach the
      // analysis.
      if (code == EN_KILLFOCUS) {
        const LONG typed = TpsTypedNumber(page, id);
        TrackProps_SetBeats(pages, track, typed);
        TpsShowNumber(page, id, typed);
      }
      return;
    case KVTPS_METHOD:
      // Picking the current method again must stop here: TrackProps_SetStretchParam does not
      // compare values and would record an edit and run the analysis anyway. The same holds for
      // the two lists below.
      if (code == CBN_SELCHANGE && TpsSelection(page, id) >= 0 && TpsSelection(page, id) + 1 != s2.method)
        TrackProps_SetStretchParam(pages, track, KVTPS_KIND_METHOD, TpsSelection(page, id) + 1);
      return;
    case KVTPS_TIGHTNESS:
      if (code == CBN_SELCHANGE && TpsSelection(page, id) >= 0 && TpsSelection(page, id) != s2.tightness)
        TrackProps_SetStretchParam(pages, track, KVTPS_KIND_TIGHTNESS, TpsSelection(page, id));
      return;
    case KVTPS_SPACING:
      if (code == CBN_SELCHANGE && TpsSelection(page, id) >= 0 && TpsSelection(page, id) != s2.spacing)
        TrackProps_SetStretchParam(pages, track, KVTPS_KIND_SPACING, TpsSelection(page, id));
      return;
    case KVTPS_REDETECT:
      if (code == BN_CLICKED) TrackProps_RedetectBeats(pages, track);
      return;
    default: return;
  }
}

}  // namespace

// The bounds are the beat counts at 40 and 300 beats a minute, with one beat of slack each way. A
// 30 s loop is half a minute, so it gets 20 - 1 = 19 to 150 + 1 = 151. The lower bound is never
// less than 1.
void TrackProps_BeatsRange(LONGLONG mediaLength, LONG* lower, LONG* upper) {
  const double minutes = static_cast<double>(mediaLength) / kTpsUnitsPerMinute;
  *lower = std::max<LONG>(1, static_cast<LONG>(std::trunc(minutes * 40 - 1)));
  *upper = static_cast<LONG>(std::trunc(minutes * 300 + 1));
}

// Index 0 means no transposing and 1 to 12 are the keys in the page's list. S_FALSE reports that
// nothing was changed, either because the page is being refreshed or because the note is already
// set.
HRESULT TrackProps_SetRootNote(tKVTRACKPROPSAUDIO*, tKVTRACK* track, int index) {
  if (!track || !track->project || index < 0 || index > 12) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  tKVLOOPINFO& info = track->loop.info;
  const bool set = (info.flags & KVLOOPINFO_ROOTSET) != 0;
  const DWORD note = 47 + static_cast<DWORD>(index);
  // For index 0 only the flag counts, as rootNote may still hold an earlier key. For a key, both
  // the flag and the low byte must match.
  if (index == 0 ? !set : (set && (info.rootNote & 0xFFu) == note)) return S_FALSE;
  // The step is opened before the loop is touched, so that it records the old state. Passing false
  // keeps each root note a step of its own.
  TrackPropsStep step(track, KVTRACKPROPS_UNDO_ROOT, false, {kUndoKindTrackLoop});
  {
    ProjectLock hold(track->project, ProjectLock::kWrite);
    if (index == 0) {
      info.flags &= ~KVLOOPINFO_ROOTSET;
    } else {
      info.flags |= KVLOOPINFO_ROOTSET;
      // Only the low byte holds the key; the upper bits of rootNote are kept.
      info.rootNote = (info.rootNote & ~0xFFu) | note;
    }
    loop_SetNewID(&track->loop);
  }
  // The step is closed after the block above has released the write lock. The other edits keep the
  // same order.
  step.End();
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_InvalidateAll(main, 0);
  TpsMarkChanged(track);
  return S_OK;
}

// A count outside the range is pulled to its nearest bound, not refused: 10 beats for a 30 s loop
// become 19.
HRESULT TrackProps_SetBeats(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, LONG beats) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard() || track->type != KVTRACKTYPE_LOOP) return S_FALSE;
  LONG lower = 1, upper = 1;
  TrackProps_BeatsRange(track->mediaLength, &lower, &upper);
  // std::clamp needs an upper bound no smaller than the lower one, which the std::max guarantees.
  beats = std::clamp(beats, lower, std::max(lower, upper));
  // The comparison follows the clamp, so an out-of-range entry that ends up at the current count
  // makes no undo step.
  if (static_cast<LONG>(track->loop.info.beats) == beats) return S_FALSE;
  // Successive beat edits to one track may join a single step, so running the spinner does not
  // fill the undo list.
  TrackPropsStep step(track, KVTRACKPROPS_UNDO_BEATS, true, {kUndoKindTrackStretchPoints, kUndoKindTrackLoop});
  {
    ProjectLock hold(track->project, ProjectLock::kWrite);
    track->loop.info.beats = static_cast<DWORD>(beats);
    TpsRunAnalysis(track, kTpsRecomputeBeats);
  }
  step.End();
  Project_SetDirty(track->project, kTpsProjectTypeChanged);
  // The tempo is asked for again after the edit, so the page's view does not keep the one from
  // before it.
  if (pages) pages->view.posFormat.tempo = Track_GetNativeTempo(track);
  TpsInvalidate(pages);
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_InvalidateAll(main, 0);
  TpsMarkChanged(track);
  return S_OK;
}

// The value is stored even if it equals the current one, so callers compare first. Out-of-range
// values are clamped.
HRESULT TrackProps_SetStretchParam(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, int kind, LONG value) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  tKVSTRETCHINFO2& s2 = track->loop.stretch2;
  DWORD recompute = 0;
  switch (kind) {
    case KVTPS_KIND_METHOD: recompute = kTpsRecomputeMethod; break;
    case KVTPS_KIND_SENSITIVITY: recompute = kTpsRecomputeSensitivity; break;
    case KVTPS_KIND_TIGHTNESS: recompute = kTpsRecomputeTightness; break;
    case KVTPS_KIND_SPACING: recompute = kTpsRecomputeSpacing; break;
    // An unknown kind is turned away here, before an undo step is opened.
    default: return E_INVALIDARG;
  }
  // The kind also serves as the undo type, so a run of sensitivity edits joins one step while a
  // change of spacing starts another.
  TrackPropsStep step(track, static_cast<DWORD>(kind), true,
               kind == KVTPS_KIND_METHOD ? std::initializer_list<DWORD>{kUndoKindTrackStretch}
                                         : std::initializer_list<DWORD>{kUndoKindTrackStretchPoints,
                                                                        kUndoKindTrackStretch});
  {
    ProjectLock hold(track->project, ProjectLock::kWrite);
    switch (kind) {
      case KVTPS_KIND_METHOD: s2.method = std::clamp<LONG>(value, 1, 4); break;
      case KVTPS_KIND_SENSITIVITY: s2.sensitivity = static_cast<DWORD>(std::clamp<LONG>(value, 0, 100)); break;
      case KVTPS_KIND_TIGHTNESS: s2.tightness = std::clamp<LONG>(value, 0, 11); break;
      // Only spacing can arrive here, since the first switch has rejected unknown kinds.
      default: s2.spacing = std::clamp<LONG>(value, 0, 11); break;
    }
    TpsRunAnalysis(track, recompute);
  }
  step.End();
  TpsInvalidate(pages);
  TpsMarkChanged(track);
  return S_OK;
}

// Redetection is always its own undo step, and it records the stretch marks as well as the
// settings and points.
HRESULT TrackProps_RedetectBeats(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  TrackPropsStep step(track, KVTRACKPROPS_UNDO_REDETECT, false,
               {kUndoKindTrackStretch, kUndoKindTrackStretchPoints, kUndoKindTrackStretchMarks});
  {
    // The wait cursor goes up before the lock is taken, so it also covers the time spent waiting
    // for the lock.
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ProjectLock hold(track->project, ProjectLock::kWrite);
    TpsRunAnalysis(track, KVAUTOREG_REDETECT);
    SetCursor(old);
  }
  step.End();
  TpsInvalidate(pages);
  TpsMarkChanged(track);
  return S_OK;
}

// Runs the analysis on the shown track without opening an undo step, unlike the edits above.
void TrackProps_SetFadeCurves(BOOL rebuild) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || !track->project) return;
  {
    ProjectLock hold(track->project, ProjectLock::kWrite);
    TpsRunAnalysis(track, rebuild ? KVAUTOREG_REBUILD : 0);
  }
  TpsMarkChanged(track);
}

// Shows the track's stored values and then clears the refresh guard. While that guard is set the
// setters return S_FALSE and spinner messages are ignored.
void TrackProps_FillStretchPage(HWND page) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!page || !track) return;
  const tKVLOOPINFO& info = track->loop.info;
  // Any octave is folded onto the twelve listed keys: 48 and 60 both give entry 1, and 59 gives
  // entry 12. Entry 0 is shown when no root is set.
  SendDlgItemMessageW(page, KVTPS_ROOT, CB_SETCURSEL,
                      (info.flags & KVLOOPINFO_ROOTSET) ? (info.rootNote & 0xFFu) % 12 + 1 : 0, 0);
  if (TpsIsMeterloomPage(page)) {
    // The page is recognised by its tempo control, not by the track, so the track's type is
    // checked before its Meterloom values are read.
    if (track->type == KVTRACKTYPE_METERLOOMED) TrackProps_FillMeterloomPage(page, track);
    Undo_PageRefreshGuard() = FALSE;
    return;
  }
  // Without usable media the controls are only disabled, and their previous contents stay.
  const bool offline = !track->media || (track->media->flags & KVMEDIA_OFFLINE);
  static const int kControls[] = {KVTPS_ROOT,    KVTPS_BEATS,       KVTPS_BEATSSPIN, KVTPS_METHOD,  KVTPS_SPACING,
                                  KVTPS_TIGHTNESS, KVTPS_SENSITIVITY, KVTPS_SENSSPIN, KVTPS_REDETECT};
  KvDlgEnableControls(page, kControls, static_cast<int>(std::size(kControls)), !offline);
  if (!offline) {
    LONG lower = 1, upper = 1;
    TrackProps_BeatsRange(track->mediaLength, &lower, &upper);
    const LONG beats = static_cast<LONG>(info.beats);
    HWND spin = GetDlgItem(page, KVTPS_BEATSSPIN);
    // The spinner's range is widened to take in the stored count. A 30 s loop stored with 200
    // beats gets a maximum of 200 instead of 151, so its position still fits.
    SendMessageW(spin, KVVM_SETMIN, FALSE, std::min(beats, lower));
    SendMessageW(spin, KVVM_SETMAX, FALSE, std::max(beats, upper));
    SendMessageW(spin, KVVM_SETPOS, FALSE, beats);
    TpsShowNumber(page, KVTPS_BEATS, beats);
    const tKVSTRETCHINFO2& s2 = track->loop.stretch2;
    // Stored values are clamped for display only, so that each selects an existing entry; the loop
    // itself is not changed.
    SendDlgItemMessageW(page, KVTPS_METHOD, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(s2.method, 1, 4) - 1), 0);
    SendDlgItemMessageW(page, KVTPS_TIGHTNESS, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(s2.tightness, 0, 11)), 0);
    SendDlgItemMessageW(page, KVTPS_SPACING, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(s2.spacing, 0, 11)), 0);
    HWND sens = GetDlgItem(page, KVTPS_SENSSPIN);
    SendMessageW(sens, KVVM_SETMIN, FALSE, 0);
    SendMessageW(sens, KVVM_SETMAX, FALSE, 100);
    SendMessageW(sens, KVVM_SETPOS, FALSE, static_cast<LONG>(s2.sensitivity));
    TpsShowNumber(page, KVTPS_SENSITIVITY, static_cast<LONG>(s2.sensitivity));
  }
  Undo_PageRefreshGuard() = FALSE;
}

void TrackProps_OnSpinner(HWND page, tKVTRACKPROPSAUDIO* pages, UINT msg, WPARAM wParam, HWND spinner) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || Undo_PageRefreshGuard()) return;
  // The Meterloom handler is asked first, and a nonzero result means it has dealt with the
  // message.
  if (TrackProps_OnMeterloomSpinner(page, pages, track, msg, wParam, spinner)) return;
  const int id = GetDlgCtrlID(spinner);
  const WORD code = LOWORD(wParam);
  const bool typed = code == kTpsScrollEnd || code == kTpsScrollThumb;
  if (id == KVTPS_BEATSSPIN) {
    LONG lower = 1, upper = 1;
    TrackProps_BeatsRange(track->mediaLength, &lower, &upper);
    LONG value = static_cast<LONG>(track->loop.info.beats);
    // The typed number is limited before the spinner works from it, so a step begins inside the
    // loop's range.
    if (typed) value = std::clamp(TpsTypedNumber(page, KVTPS_BEATS), lower, std::max(lower, upper));
    value = Spinner_DefScrollProc(msg, wParam, spinner, 1, 4, value);
    // The setter runs only on a real change, since scroll messages can arrive without one.
    if (value != static_cast<LONG>(track->loop.info.beats)) TrackProps_SetBeats(pages, track, value);
    // The stored count is shown, not the requested one, so the edit displays what the setter
    // accepted after clamping or refusing.
    TpsShowNumber(page, KVTPS_BEATS, static_cast<LONG>(track->loop.info.beats));
  } else if (id == KVTPS_SENSSPIN) {
    LONG value = static_cast<LONG>(track->loop.stretch2.sensitivity);
    if (typed) value = std::clamp<LONG>(TpsTypedNumber(page, KVTPS_SENSITIVITY), 0, 100);
    value = Spinner_DefScrollProc(msg, wParam, spinner, 1, 10, value);
    // This comparison is needed because TrackProps_SetStretchParam has none of its own.
    if (value != static_cast<LONG>(track->loop.stretch2.sensitivity))
      TrackProps_SetStretchParam(pages, track, KVTPS_KIND_SENSITIVITY, value);
    TpsShowNumber(page, KVTPS_SENSITIVITY, static_cast<LONG>(track->loop.stretch2.sensitivity));
  }
}

INT_PTR CALLBACK TrackProps_StretchPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: TpsOnInit(page); return TRUE;
    case WM_COMMAND: TpsOnCommand(page, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
      // For a scroll message sent by a control, lParam is that control's window, from which the
      // handler finds out which spinner moved.
      TrackProps_OnSpinner(page, TrackProps_Audio(), msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    default: return FALSE;
  }
}
