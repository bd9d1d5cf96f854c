// The three pages of the tempo-mapping wizard that show the media: the
// downbeat (a view whose cursor is the downbeat), the measure (a view whose
// selection is one measure) and the inspection of every measure (a view
// with the measure marker bar, stepped through by a trackbar and a box).
#include <algorithm>

#include "dialogs/meterloom/meterloom.h"
#include "dialogs/meterloom/meterloom_pages.h"
#include "host/services.h"
#include "platform/win32.h"
#include "platform/window/edit.h"
#include "platform/window/propsheet.h"
#include "playback/previewctl.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/text/messagebox.h"
#include "tracks/beatdetect.h"
#include "tracks/media.h"
#include "trackview/trackview.h"

namespace {

// Passed to Meterloom_GiveUp, which shows the text and then ends the sheet, so this message closes
// the run instead of only warning.
constexpr UINT kMsNoPeaksString = 2128;
// The downbeat view shows two seconds from one before the downbeat.
constexpr LONGLONG kMsBefore = 10000000, kMsShown = 20000000;
constexpr int kMsMeasureChars = 32;
// A guard against the no-peaks message showing twice.
BOOL g_msNoPeaksShown = FALSE;

// During a run the pointer is non-null even before a page has set its view up, because the views
// are members of the run. Callers that read view state therefore also test panes[0]. The kind is
// used as an index without a check.
tKVTRACKVIEW* MsView(const tKVMETERLOOM* rec, int kind) { return rec ? rec->views[kind] : nullptr; }

// Only the first audio stream counts, and offline media count as having no peaks. The record
// itself must not be null.
BOOL MsHasPeaks(const tKVMETERLOOM* rec) {
  tKVMEDIA* media = rec->media;
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return FALSE;
  const tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  return s && s->audio.peaks != nullptr;
}

// The measure as the view's selection, scrolled to and zoomed on.
void MsShowMeasure(tKVTRACKVIEW* view, const tKVMETERLOOM* rec) {
  if (!view || rec->measureLength <= 0) return;
  // Times are in 100 ns units. With a downbeat of 5000000 (0.5 s), a measure of 20000000 (2 s) and
  // currentMeasure 2, the selection starts at 45000000 (4.5 s) and is 2 s long.
  TrackView_SetSelection(view, rec->downbeat + rec->currentMeasure * rec->measureLength, rec->measureLength);
  TrackView_EnsureCursorVisible(view, FALSE);
  TrackView_ZoomToRange(view, FALSE);
  TrackView_Invalidate(view, KVTVI_ALL);
}

// Run before a page is left by Back or Next, and on Next before the cursor or selection is read.
// The player is stopped even when there is no step view.
void MsStopPreview(const tKVMETERLOOM* rec) {
  if (tKVTRACKVIEW* view = Meterloom_GetStepView(rec)) BeatView_StopPreview(view, 0);
  PlayCtl_StopPreview(1);
}

// The metronome box of the measure and inspection pages.
void MsMetronome(HWND page, tKVMETERLOOM* rec) {
  // The state goes into the record first, because BeatView_ApplyMetronome is handed only the view
  // and not the new setting.
  rec->metronome = IsDlgButtonChecked(page, KVMLID_METRONOME) == BST_CHECKED;
  BeatView_ApplyMetronome(Meterloom_GetStepView(rec));
}

// --- The downbeat page ---

void MsDownbeatReset(tKVMETERLOOM* rec) {
  tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_DOWNBEAT);
  rec->downbeat = rec->savedDownbeat;
  if (!view) return;
  TrackView_SetCursorAndSelection(view, rec->downbeat, 0, KVTVSEL_SEEK | KVTVSEL_NOHISTORY);
  TrackView_Invalidate(view, KVTVI_ALL);
}

}  // namespace

// The view takes over the placeholder's rectangle and control id. The downbeat page stops its
// set-up on null; the other two ignore the result and later test panes[0] before they update the
// view.
HWND MeterloomPage_MakeView(HWND page, tKVMETERLOOM* rec, int kind) {
  tKVTRACKVIEW* view = MsView(rec, kind);
  HWND placeholder = GetDlgItem(page, KVMLID_VIEW);
  if (!view || !placeholder) return nullptr;
  RECT r{};
  GetWindowRect(placeholder, &r);
  // The rectangle is converted as two corner points from screen to page coordinates, which a child
  // window's position needs. With the page's client origin at (100,80), a placeholder at
  // (110,120)-(410,220) becomes (10,40)-(310,140), so 300 by 100.
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  // The rectangle has to be read before this. From here on a failure leaves the page with no
  // control of this id.
  DestroyWindow(placeholder);
  if (Chopper_Setup(view, rec->media, kind, rec, FALSE) < 0) return nullptr;
  // The view travels as the creation parameter and must outlive the window. It does: the sheet is
  // destroyed before MlFreeRun deletes the run that holds the views.
  HWND window = CreateWindowExW(WS_EX_CLIENTEDGE, u"Corvane_TrackView", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.left,
                                r.top, r.right - r.left, r.bottom - r.top, page,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVMLID_VIEW)), Host_Instance(), view);
  if (kind > KVBEATVIEW_DOWNBEAT) rec->viewWindows[kind] = window;
  if (window) TrackView_Relayout(view);
  return window;
}

// The view is built once, in WM_INITDIALOG, while PSN_SETACTIVE comes at each showing. Coming back
// to the page thus keeps the cursor where the user left it, and only Next carries it into the
// record.
INT_PTR CALLBACK MeterloomPage_DownbeatProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = 0;
  if (MeterloomPage_Common(page, msg, wParam, lParam, &answer)) return answer;
  tKVMETERLOOM* rec = MeterloomPage_Record(page);
  if (!rec) return FALSE;
  switch (msg) {
    case WM_INITDIALOG: {
      MeterloomPage_SetStep(page, 1);
      g_msNoPeaksShown = FALSE;
      // Replaces the value Meterloom_RunForTrack put there; without detected beats the downbeat is
      // the media's start. The analysis holds a pointer to this field, so it sees each change at
      // once.
      rec->downbeat = rec->analysis && rec->analysis->beats ? Meter_InitialDownbeat(rec->analysis) : 0;
      if (!MeterloomPage_MakeView(page, rec, KVBEATVIEW_DOWNBEAT)) return TRUE;
      tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_DOWNBEAT);
      // A downbeat at 30000000 shows 20000000 to 40000000, with the cursor in the middle. One at
      // 4000000 would start at -6000000, so the range starts at 0 and the cursor stands left of
      // the middle.
      TrackView_SetVisibleRange(view, std::max<LONGLONG>(0, rec->downbeat - kMsBefore), kMsShown, KVTVR_PROGRAMMATIC);
      TrackView_SetCursorAndSelection(view, rec->downbeat, 0, KVTVSEL_NOHISTORY);
      return TRUE;
    }
    case WM_COMMAND:
      // The number of KVMLID_RESET is also that of KVMLID_NEXT, which the inspection page uses for
      // its own button.
      if (LOWORD(wParam) == KVMLID_RESET && HIWORD(wParam) == BN_CLICKED) MsDownbeatReset(rec);
      return TRUE;
    default: break;
  }
  switch (MeterloomPage_Notification(msg, lParam)) {
    case PSN_SETACTIVE:
      if (!MsHasPeaks(rec) && !g_msNoPeaksShown) {
        // Set before the call, because the message box opens inside it and another activation
        // meanwhile would open a second one.
        g_msNoPeaksShown = TRUE;
        Meterloom_GiveUp(kMsNoPeaksString);
        return MeterloomPage_Answer(page, 0);
      }
      rec->step = KVMETERLOOM_STEP_DOWNBEAT;
      // A run without the question starts on the second page, so there is nothing to go back to.
      MeterloomPage_SetButtons(page, PSWIZB_NEXT | (rec->startWithoutQuestion ? 0u : PSWIZB_BACK));
      return MeterloomPage_Answer(page, 0);
    case PSN_WIZBACK:
      MsStopPreview(rec);
      return MeterloomPage_Answer(page, KVMLPAGE_QUESTION);
    case PSN_WIZNEXT: {
      MsStopPreview(rec);
      if (tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_DOWNBEAT); view && view->panes[0])
        rec->downbeat = std::clamp<LONGLONG>(view->cursor, 0, rec->mediaLength);
      LONG start = 0, count = 0;
      // The order matters: the downbeat is already stored, the stream is bound, and the range is
      // found before detection starts on it. Only S_OK leads to the beats page; any other outcome,
      // other success codes included, goes straight to the measure.
      if (rec->analysis && SUCCEEDED(BeatDetect_BindStream(rec->analysis)) &&
          Meter_NextDetectRange(rec->analysis, &start, &count) &&
          BeatDetect_StartDetect(rec->analysis, start, count) == S_OK)
        return MeterloomPage_Answer(page, KVMLPAGE_BEATS);
      return MeterloomPage_Answer(page, KVMLPAGE_MEASURE);
    }
    default: return FALSE;
  }
}

INT_PTR CALLBACK MeterloomPage_MeasureProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = 0;
  if (MeterloomPage_Common(page, msg, wParam, lParam, &answer)) return answer;
  tKVMETERLOOM* rec = MeterloomPage_Record(page);
  if (!rec) return FALSE;
  tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_MEASURE);
  switch (msg) {
    case WM_INITDIALOG:
      MeterloomPage_SetStep(page, 2);
      MeterloomPage_MakeView(page, rec, KVBEATVIEW_MEASURE);
      rec->currentMeasure = 0;
      MsShowMeasure(view, rec);
      CheckDlgButton(page, KVMLID_METRONOME, BST_CHECKED);
      rec->metronome = TRUE;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == KVMLID_METRONOME && HIWORD(wParam) == BN_CLICKED) MsMetronome(page, rec);
      return TRUE;
    default: break;
  }
  switch (MeterloomPage_Notification(msg, lParam)) {
    // Estimated anew at each showing, as the downbeat may have moved. In the fallback, media of
    // 100000000 with the downbeat at 90000000 cut a measure of 20000000 to 10000000; a downbeat at
    // the end leaves 0, and Next then stays on the page.
    case PSN_SETACTIVE:
      // Without an estimate the measure at most reaches the media's end.
      if (!rec->analysis || Meter_EstimateMeasure(rec->analysis) != S_OK)
        rec->measureLength = std::min(rec->measureLength, std::max<LONGLONG>(0, rec->mediaLength - rec->downbeat));
      rec->step = KVMETERLOOM_STEP_MEASURE;
      // Next stores the selection's start as the downbeat, so the selection shown must be measure
      // 0; a later one would shift the downbeat by whole measures.
      rec->currentMeasure = 0;
      if (view && view->panes[0]) {
        view->meterTempo = Meterloom_TempoOf(rec->measureLength);
        view->gridOrigin = rec->downbeat;
        Meterloom_ShowTempo(view, FALSE);
        MsShowMeasure(view, rec);
      }
      CheckDlgButton(page, KVMLID_METRONOME, rec->metronome ? BST_CHECKED : BST_UNCHECKED);
      MeterloomPage_SetButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
      return MeterloomPage_Answer(page, 0);
    case PSN_WIZBACK:
      MsStopPreview(rec);
      return MeterloomPage_Answer(page, KVMLPAGE_DOWNBEAT);
    case PSN_WIZNEXT: {
      MsStopPreview(rec);
      if (view && view->panes[0]) {
        LONGLONG start = 0, length = 0;
        TrackView_GetTimeSelection(view, &start, &length);
        // A selection may run backwards: start 50000000 with length -20000000 becomes start
        // 30000000, length 20000000. The start must move first, while the length is still
        // negative.
        if (length < 0) start += length, length = -length;
        // The measure holds to its limits; no selection keeps the measure.
        if (length > 0) {
          rec->downbeat = std::max<LONGLONG>(0, start);
          rec->measureLength = Meterloom_ClampMeasure(length);
        }
      }
      // A page without a measure has nothing to extrapolate: it stays.
      if (rec->measureLength <= 0) return MeterloomPage_Answer(page, -1);
      // Started only after the downbeat and length are stored, since the analysis refers to both
      // through pointers into the record.
      if (rec->analysis) BeatDetect_StartExtrapolate(rec->analysis);
      return MeterloomPage_Answer(page, KVMLPAGE_EXTRAPOLATE);
    }
    default: return FALSE;
  }
}

namespace {

// The inspection page's measure box applied: TRUE when something changed.
BOOL MsApplyMeasureBox(HWND page, tKVMETERLOOM* rec) {
  tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_MEASURES);
  BOOL ok = FALSE;
  // Read as signed, so a negative number is clamped to the first measure below instead of being
  // refused as no number.
  const int typed = static_cast<int>(GetDlgItemInt(page, KVMETERLOOM_ID_MEASUREBOX, &ok, TRUE));
  if (!ok) {
    SetDlgItemInt(page, KVMETERLOOM_ID_MEASUREBOX, static_cast<UINT>(rec->currentMeasure + 1), TRUE);
    return TRUE;
  }
  // The box counts from 1, the record from 0. With lastMeasure 63, typing 500 gives target 63 and
  // the box then shows 64. The inner max keeps the upper bound from falling below the lower one,
  // which std::clamp does not allow.
  const LONG target = std::clamp<LONG>(typed - 1, 0, std::max<LONG>(rec->lastMeasure, 0));
  // Comparing the target alone is not enough: 500 typed while on measure 63 gives the same target,
  // yet the box's text still has to be corrected.
  if (target == rec->currentMeasure && typed == rec->currentMeasure + 1) return FALSE;
  // currentMeasure is not assigned here. The lines below read it back, so without a view that was
  // set up the box and trackbar return to the old measure.
  if (view && view->panes[0]) Meterloom_SetMeasure(view, target, TRUE);
  SetDlgItemInt(page, KVMETERLOOM_ID_MEASUREBOX, static_cast<UINT>(rec->currentMeasure + 1), TRUE);
  SendMessageW(GetDlgItem(page, KVMETERLOOM_ID_TRACKBAR), KVVM_SETPOS, TRUE, rec->currentMeasure);
  Meterloom_ShowCurrentMeasure(rec);
  return TRUE;
}

// The trackbar's position as the current measure.
void MsFollowTrackbar(HWND page, tKVMETERLOOM* rec, LONG position) {
  tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_MEASURES);
  const LONG next = std::clamp<LONG>(position, 0, std::max<LONG>(rec->lastMeasure, 0));
  if (next == rec->currentMeasure) return;
  if (view && view->panes[0]) Meterloom_SetMeasure(view, next, FALSE);
  // Assigned here directly, so the trackbar and buttons work even when no view was set up.
  rec->currentMeasure = next;
  SetDlgItemInt(page, KVMETERLOOM_ID_MEASUREBOX, static_cast<UINT>(next + 1), TRUE);
  Meterloom_ShowCurrentMeasure(rec);
}

}  // namespace

INT_PTR CALLBACK MeterloomPage_InspectProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = 0;
  if (MeterloomPage_Common(page, msg, wParam, lParam, &answer)) return answer;
  tKVMETERLOOM* rec = MeterloomPage_Record(page);
  if (!rec) return FALSE;
  tKVTRACKVIEW* view = MsView(rec, KVBEATVIEW_MEASURES);
  HWND bar = GetDlgItem(page, KVMETERLOOM_ID_TRACKBAR);
  switch (msg) {
    case WM_INITDIALOG:
      MeterloomPage_SetStep(page, 3);
      MeterloomPage_MakeView(page, rec, KVBEATVIEW_MEASURES);
      CheckDlgButton(page, KVMLID_METRONOME, rec->metronome ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == KVMLID_PREVIOUS || LOWORD(wParam) == KVMLID_NEXT)) {
        const LONG step = LOWORD(wParam) == KVMLID_PREVIOUS ? -1 : 1;
        const LONG at = static_cast<LONG>(SendMessageW(bar, KVVM_GETPOS, 0, 0));
        SendMessageW(bar, KVVM_SETPOS, TRUE, at + step);
        // The position is read back from the bar and clamped again. Previous on the first measure
        // asks for -1, ends at 0 and changes nothing.
        MsFollowTrackbar(page, rec, static_cast<LONG>(SendMessageW(bar, KVVM_GETPOS, 0, 0)));
      } else if (LOWORD(wParam) == KVMLID_METRONOME && HIWORD(wParam) == BN_CLICKED) {
        MsMetronome(page, rec);
      } else if (LOWORD(wParam) == KVMETERLOOM_ID_MEASUREBOX && HIWORD(wParam) == EN_KILLFOCUS) {
        MsApplyMeasureBox(page, rec);
      }
      return TRUE;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lParam) != bar) return FALSE;
      MsFollowTrackbar(page, rec, Trackbar_DefScrollProc(msg, wParam, bar, 1, 8));
      return TRUE;
    default: break;
  }
  switch (MeterloomPage_Notification(msg, lParam)) {
    case PSN_SETACTIVE:
      MeterloomPage_SetButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
      rec->currentMeasure = 0;
      rec->step = KVMETERLOOM_STEP_INSPECT;
      SetDlgItemInt(page, KVMETERLOOM_ID_MEASUREBOX, 1, TRUE);
      // Computed at each showing, because the measure may have changed on an earlier page. It must
      // precede the bar's maximum and any clamping of a typed or scrolled measure.
      rec->lastMeasure = Meterloom_LastMeasureOf(rec);
      SendMessageW(bar, KVVM_SETMIN, FALSE, 0);
      SendMessageW(bar, KVVM_SETMAX, FALSE, rec->lastMeasure);
      SendMessageW(bar, KVVM_SETDEFAULT, FALSE, 0);
      SendMessageW(bar, KVVM_SETPOS, TRUE, 0);
      // The trackbar keeps its arrow buttons.
      if (const LONG style = GetWindowLongW(bar, GWL_STYLE); style & KVTBS_NOARROWS)
        SetWindowLongW(bar, GWL_STYLE, style & ~KVTBS_NOARROWS);
      // Its range came after its first paint.
      if (bar) InvalidateRect(bar, nullptr, TRUE);
      if (view && view->panes[0]) {
        view->meterTempo = Meterloom_TempoOf(rec->measureLength);
        view->gridOrigin = rec->downbeat;
        MsShowMeasure(view, rec);
        Meterloom_ShowTempo(view, FALSE);
      }
      return MeterloomPage_Answer(page, 0);
    case PSN_WIZBACK:
      MsStopPreview(rec);
      return MeterloomPage_Answer(page, KVMLPAGE_MEASURE);
    case PSN_WIZNEXT: {
      MsStopPreview(rec);
      // Enter in the measure box applies it first; a change keeps the page.
      HWND box = GetDlgItem(page, KVMETERLOOM_ID_MEASUREBOX);
      // Enter presses the wizard's Next while the box keeps the focus, so EN_KILLFOCUS has not
      // come yet. If the number changes nothing, the wizard moves on, so a second Enter leaves the
      // page.
      if (box && GetFocus() == box && GetKeyState(VK_RETURN) < 0 && MsApplyMeasureBox(page, rec)) {
        SendMessageW(box, EM_SETSEL, 0, -1);
        return MeterloomPage_Answer(page, -1);
      }
      return MeterloomPage_Answer(page, KVMLPAGE_FINISH);
    }
    default: return FALSE;
  }
}
