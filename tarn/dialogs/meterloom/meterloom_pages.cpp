// The tempo-mapping wizard's question, progress and finish pages, and what
// every page shares: the record kept as the page's user data, Cancel, the
// step label, the answer to Back and Next.
#include <cstring>

#include "dialogs/meterloom/meterloom.h"
#include "dialogs/meterloom/meterloom_pages.h"
#include "host/job.h"
#include "platform/win32.h"
#include "platform/window/propsheet.h"
#include "playback/previewctl.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "shell/strings.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tracks/beatdetect.h"
#include "tracks/media.h"
#include "tracks/track.h"

namespace {

// Runs the wizard's question, progress and finish pages as dialog procedures and supplies the
// helpers used by its other pages. Each procedure here passes a message to MeterloomPage_Common,
// which stores the record at set-up and handles Cancel, and then deals with what is left. User
// choices go into the shared record or the preferences, while a progress page waits for the job
// queue to go idle and then switches the sheet to the page paired with it. The g_mpDone flags make
// each showing of a progress page move on once, and MeterloomPages_ResetRun clears them all.
constexpr int kMpStepFont = 134;
constexpr UINT kMpStepString = 1000, kMpFinishedString = 1001;
constexpr DWORD kMpCentre = 32769;
// The first 12 seconds of audio are searched for the downbeat.
constexpr LONG kMpFirstSeconds = 12;
// While a progress page shows, a timer keeps messages coming so that it
// notices the job thread going idle.
constexpr UINT_PTR kMpPollTimer = 1;
constexpr UINT kMpPollMs = 100;

// The progress pages in order, the page each moves on to, and whether each
// has finished since it was last shown.
constexpr UINT kMpProgressPages[4] = {KVMLPAGE_PEAKS, KVMLPAGE_DETECT, KVMLPAGE_BEATS, KVMLPAGE_EXTRAPOLATE};
// Matched to kMpProgressPages by index, so both tables must keep the same order.
constexpr UINT kMpProgressNext[4] = {KVMLPAGE_DETECT, KVMLPAGE_DOWNBEAT, KVMLPAGE_MEASURE, KVMLPAGE_INSPECT};
// Static, so the flags outlive a run; a flag left set would stop its page from moving on.
BOOL g_mpDone[4] = {};

// Relies on the window id that MeterloomPage_Common stores at WM_INITDIALOG; a page whose id is
// not in the table gives -1.
int MpProgressIndex(HWND page) {
  const auto id = static_cast<UINT>(GetWindowLongPtrW(page, GWLP_ID));
  for (int i = 0; i < 4; ++i)
    if (kMpProgressPages[i] == id) return i;
  return -1;
}

HWND MpSheet(HWND page) { return GetParent(page); }

// --- The question page ---

void MpQuestionButtons(HWND page, const tKVMETERLOOM* rec) {
  // Declining makes this the last page, so Finish takes the place of Next.
  MeterloomPage_SetButtons(page, rec->declined ? PSWIZB_FINISH : PSWIZB_NEXT);
}

INT_PTR CALLBACK MpQuestionProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = 0;
  // Must come first: at WM_INITDIALOG it stores the record and returns FALSE, so the page's own
  // set-up below can already use it.
  if (MeterloomPage_Common(page, msg, wParam, lParam, &answer)) return answer;
  tKVMETERLOOM* rec = MeterloomPage_Record(page);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; there is no record yet,
  // and they are left to the default handling.
  if (!rec) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      KvWndCenter(MpSheet(page), GetWindow(MpSheet(page), GW_OWNER), nullptr, kMpCentre);
      CheckRadioButton(page, KVMLID_YES, KVMLID_NO, rec->declined ? KVMLID_NO : KVMLID_YES);
      CheckDlgButton(page, KVMLID_AUTOSTART, g_kvPrefs.autoMeterloomWizard ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (LOWORD(wParam) == KVMLID_YES || LOWORD(wParam) == KVMLID_NO) {
        rec->declined = IsDlgButtonChecked(page, KVMLID_NO) == BST_CHECKED;
        MpQuestionButtons(page, rec);
      } else if (LOWORD(wParam) == KVMLID_AUTOSTART) {
        // The preference changes at the click, so it holds even when the wizard is then cancelled.
        g_kvPrefs.autoMeterloomWizard = IsDlgButtonChecked(page, KVMLID_AUTOSTART) == BST_CHECKED;
      }
      return TRUE;
    default: break;
  }
  switch (MeterloomPage_Notification(msg, lParam)) {
    case PSN_SETACTIVE:
      MpQuestionButtons(page, rec);
      CheckDlgButton(page, KVMLID_AUTOSTART, g_kvPrefs.autoMeterloomWizard ? BST_CHECKED : BST_UNCHECKED);
      return MeterloomPage_Answer(page, 0);
    case PSN_WIZNEXT:
      PlayCtl_StopPreview(1);
      // The answer to Next is the id of the page to show, where 0 would mean the next one in the
      // sheet's order.
      return MeterloomPage_Answer(page, KVMLPAGE_PEAKS);
    case PSN_WIZFINISH:
      PlayCtl_StopPreview(1);
      Meterloom_SetSheet(nullptr);
      return MeterloomPage_Answer(page, 0);
    default: return FALSE;
  }
}

// --- The progress pages ---

// A page's work is over: the peaks page starts the search for the
// downbeat; every page moves on.
void MpProgressDone(HWND page, tKVMETERLOOM* rec, int index) {
  // Several end messages can be queued before the first is handled; only the first moves the
  // sheet, and none does after a cancel.
  if (g_mpDone[index] || rec->cancelled) return;
  // The search is started before the sheet moves on, because the detection page takes an idle
  // queue as its own work being finished. If binding fails or no range is left, no search starts
  // here and the page still moves on.
  if (kMpProgressPages[index] == KVMLPAGE_PEAKS && rec->analysis && SUCCEEDED(BeatDetect_BindStream(rec->analysis))) {
    LONG start = 0, count = 0;
    // The range returned only decides whether to search; the search itself covers samples 0 up to
    // 12 s, which is 576,000 at 48 kHz.
    if (Meter_NextDetectRange(rec->analysis, &start, &count))
      BeatDetect_StartDetect(rec->analysis, 0, kMpFirstSeconds * static_cast<LONG>(rec->analysis->format.nSamplesPerSec));
  }
  // Set before the page switch, since SendMessageW returns only after the sheet has handled it and
  // this page may get further messages meanwhile.
  g_mpDone[index] = TRUE;
  KillTimer(page, kMpPollTimer);
  SendMessageW(MpSheet(page), PSM_SETCURSELID, 0, kMpProgressNext[index]);
}

// Progress arrives as posted messages, but the end is also found by testing the job queue on every
// message, with the timer making sure that messages keep coming. The end is posted to the page
// rather than handled on the spot, so the current message is finished first. The progress message
// itself is exempt from the test.
INT_PTR CALLBACK MpProgressProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = 0;
  const int index = MpProgressIndex(page);
  // Cancel while a detection runs stops it and waits for the queue.
  if (MeterloomPage_Notification(msg, lParam) == PSN_QUERYCANCEL && index > 0) {
    // Done ahead of MeterloomPage_Common, so the queue has been waited for before the record is
    // marked cancelled and the sheet may close. The peaks page, index 0, does not take this path.
    Job_RequestCancel();
    Job_WaitAll();
  }
  if (MeterloomPage_Common(page, msg, wParam, lParam, &answer)) return answer;
  tKVMETERLOOM* rec = MeterloomPage_Record(page);
  if (!rec || index < 0) return FALSE;
  // The page is done as soon as the job thread is idle.
  if (!g_mpDone[index] && !Job_IsBusy() && msg != KVMETERLOOM_MSG_PROGRESS)
    PostMessageW(page, KVMETERLOOM_MSG_PROGRESS, 1, 100);
  switch (msg) {
    case WM_INITDIALOG: {
      HWND bar = GetDlgItem(page, KVMLID_PROGRESS);
      SendMessageW(bar, KVDBM_SETMAX, FALSE, 100);
      SendMessageW(bar, KVDBM_SETPOS, TRUE, 0);
      // Without the question page this is the first page shown, so the centring falls to it.
      if (index == 0 && rec->startWithoutQuestion)
        KvWndCenter(MpSheet(page), GetWindow(MpSheet(page), GW_OWNER), nullptr, kMpCentre);
      return TRUE;
    }
    // Nothing to do here: the idle test above the switch has already run for this message.
    case WM_TIMER: return TRUE;
    // Covers a page destroyed while still waiting, when MpProgressDone has not stopped the timer.
    case WM_DESTROY: KillTimer(page, kMpPollTimer); return FALSE;
    case KVMETERLOOM_MSG_PROGRESS:
      if (wParam == 0) SendMessageW(GetDlgItem(page, KVMLID_PROGRESS), KVDBM_SETPOS, TRUE, lParam);
      else MpProgressDone(page, rec, index);
      return TRUE;
    default: break;
  }
  switch (MeterloomPage_Notification(msg, lParam)) {
    case PSN_SETACTIVE:
      MeterloomPage_SetButtons(page, 0);
      // Cleared on each showing, so a page reached again after Back waits for its work and moves
      // on anew.
      g_mpDone[index] = FALSE;
      SetTimer(page, kMpPollTimer, kMpPollMs, nullptr);
      // Posted, not called, so that this activation completes before the sheet is told to change
      // pages again.
      if (!Job_IsBusy()) PostMessageW(page, KVMETERLOOM_MSG_PROGRESS, 1, 100);
      return MeterloomPage_Answer(page, 0);
    case PSN_WIZFINISH: g_mpDone[index] = FALSE; return MeterloomPage_Answer(page, 0);
    default: return FALSE;
  }
}

// --- The finish page ---

// Whether a file of this media can carry the tempo-mapping information:
// an online WAV file, whose chunk writer keeps the information.
BOOL MpCanSaveInformation(const tKVMEDIA* media) {
  if (!media || (media->flags & KVMEDIA_OFFLINE) || !Media_FindStreamN(const_cast<tKVMEDIA*>(media), KVMEDIASTREAM_AUDIO, 0))
    return FALSE;
  const int n = lstrlenW(media->path);
  // Keeps the pointer below from starting before the path's first character.
  if (n < 4) return FALSE;
  LPCWSTR ext = media->path + n - 4;
  // Setting bit 0x20 turns an ASCII capital into its small letter ('W' 0x57 becomes 'w' 0x77), so
  // ".WAV" passes as well.
  return ext[0] == u'.' && (ext[1] | 0x20) == u'w' && (ext[2] | 0x20) == u'a' && (ext[3] | 0x20) == u'v';
}

// Another track of the project is already Meterloomed.
BOOL MpOtherMeterloomed(const tKVMETERLOOM* rec) {
  // The run's own track is left out, and so are tracks that are still listed but flagged as
  // removed. The finish page uses the answer to leave the project tempo alone by default once
  // another track is mapped.
  tKVPROJECT* p = rec->track ? rec->track->project : nullptr;
  if (!p || !p->tracks) return FALSE;
  auto** items = static_cast<tKVTRACK**>(p->tracks->items);
  for (LONG i = 0; i < p->tracks->count; ++i)
    if (items[i] && items[i] != rec->track && items[i]->type == KVTRACKTYPE_METERLOOMED &&
        !(items[i]->flags & KVTRACKF_REMOVED))
      return TRUE;
  return FALSE;
}

INT_PTR CALLBACK MpFinishProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = 0;
  if (MeterloomPage_Common(page, msg, wParam, lParam, &answer)) return answer;
  tKVMETERLOOM* rec = MeterloomPage_Record(page);
  if (!rec) return FALSE;
  if (msg == WM_INITDIALOG) {
    MeterloomPage_SetStep(page, 0);
    CheckDlgButton(page, KVMLID_CHANGETEMPO, MpOtherMeterloomed(rec) ? BST_UNCHECKED : BST_CHECKED);
    const BOOL canSave = MpCanSaveInformation(rec->media);
    CheckDlgButton(page, KVMLID_SAVEINFO, canSave ? BST_CHECKED : BST_UNCHECKED);
    // Unchecked and disabled together, so Finish reads the choice as off for a file that cannot
    // carry the information.
    EnableWindow(GetDlgItem(page, KVMLID_SAVEINFO), canSave);
    CheckDlgButton(page, KVMLID_PRESERVEPITCH, g_kvPrefs.keepPitchForNewTracks ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  switch (MeterloomPage_Notification(msg, lParam)) {
    case PSN_SETACTIVE:
      MeterloomPage_SetButtons(page, PSWIZB_BACK | PSWIZB_FINISH);
      return MeterloomPage_Answer(page, 0);
    case PSN_WIZBACK:
      PlayCtl_StopPreview(1);
      return MeterloomPage_Answer(page, KVMLPAGE_INSPECT);
    case PSN_WIZFINISH:
      PlayCtl_StopPreview(1);
      // The boxes are read only here, while the page's controls still exist; until Finish the
      // record keeps its earlier choices.
      rec->changeProjectTempo = IsDlgButtonChecked(page, KVMLID_CHANGETEMPO) == BST_CHECKED;
      rec->saveInformation = IsDlgButtonChecked(page, KVMLID_SAVEINFO) == BST_CHECKED;
      rec->preservePitch = IsDlgButtonChecked(page, KVMLID_PRESERVEPITCH) == BST_CHECKED;
      Meterloom_SetSheet(nullptr);
      return MeterloomPage_Answer(page, 0);
    default: return FALSE;
  }
}

}  // namespace

// Every id without a case gets the progress procedure, so a new page of another kind needs its own
// case here.
DLGPROC MeterloomPages_ProcFor(UINT id) {
  switch (id) {
    case KVMLPAGE_QUESTION: return MpQuestionProc;
    case KVMLPAGE_DOWNBEAT: return MeterloomPage_DownbeatProc;
    case KVMLPAGE_MEASURE: return MeterloomPage_MeasureProc;
    case KVMLPAGE_INSPECT: return MeterloomPage_InspectProc;
    case KVMLPAGE_FINISH: return MpFinishProc;
    default: return MpProgressProc;
  }
}

void MeterloomPages_ResetRun() { std::memset(g_mpDone, 0, sizeof g_mpDone); }

// Null until MeterloomPage_Common has handled WM_INITDIALOG, so callers must test it.
tKVMETERLOOM* MeterloomPage_Record(HWND page) {
  return reinterpret_cast<tKVMETERLOOM*>(GetWindowLongPtrW(page, DWLP_USER));
}

// A dialog procedure hands a notification's result back through DWLP_MSGRESULT, and Windows reads
// it only when the procedure returns TRUE. Callers therefore return this function's value
// directly.
INT_PTR MeterloomPage_Answer(HWND page, LONG_PTR result) {
  SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
  return TRUE;
}

// A step of 0 or less shows the finished text instead of a number; a page without the label is
// left alone.
void MeterloomPage_SetStep(HWND page, int step) {
  HWND label = GetDlgItem(page, KVMLID_STEP);
  if (!label) return;
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kMpStepFont)), FALSE);
  WCHAR text[64];
  if (step > 0) KvPrintF(text, 64, App_StringOr(kMpStepString, u"Step $d"), step);
  else lstrcpynW(text, App_StringOr(kMpFinishedString, u"Finished!"), 64);
  SetWindowTextW(label, text);
}

void MeterloomPage_SetButtons(HWND page, DWORD buttons) {
  SendMessageW(MpSheet(page), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
}

// Gives 0 for anything but a notification, which matches none of the PSN_ codes, so callers can
// switch on the result for any message.
UINT MeterloomPage_Notification(UINT msg, LPARAM lParam) {
  if (msg != WM_NOTIFY || !lParam) return 0;
  return reinterpret_cast<const NMHDR*>(lParam)->code;
}

// Returns TRUE only for Cancel, and *answer is written only then; after any other message the
// caller carries on with its own handling.
BOOL MeterloomPage_Common(HWND page, UINT msg, WPARAM, LPARAM lParam, INT_PTR* answer) {
  if (msg == WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    // For a property sheet page, WM_INITDIALOG's lParam points to the page's PROPSHEETPAGEW, whose
    // own lParam carries the record.
    SetWindowLongPtrW(page, DWLP_USER, sheetPage ? sheetPage->lParam : 0);
    // The page's id is its template's: the progress pages tell themselves apart by it.
    if (sheetPage && IS_INTRESOURCE(sheetPage->pszTemplate))
      SetWindowLongPtrW(page, GWLP_ID, static_cast<LONG_PTR>(reinterpret_cast<UINT_PTR>(sheetPage->pszTemplate)));
    return FALSE;  // the page's own set-up follows
  }
  if (MeterloomPage_Notification(msg, lParam) != PSN_QUERYCANCEL) return FALSE;
  PlayCtl_StopPreview(1);
  // Besides telling the run's caller, this makes MpProgressDone ignore end messages still in the
  // queue.
  if (tKVMETERLOOM* rec = MeterloomPage_Record(page)) rec->cancelled = TRUE;
  Meterloom_SetSheet(nullptr);
  *answer = MeterloomPage_Answer(page, FALSE);
  // TRUE says the message was handled; the FALSE stored as its result is what lets the sheet
  // close.
  return TRUE;
}
