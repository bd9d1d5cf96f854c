// The erase dialog: a recorder, a speed and the erase mode, then a run that
// erases disc after disc with the progress window until the user stops.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/burnprogress.h"
#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/erasedlg.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/kvcdxburn.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "cddrvs/kvcdx/recorderpickers.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdui.h"
#include "platform/msgbox.h"
#include "platform/shell/help.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Runs a modal dialog that fills in the caller's record, then acts on that record once the dialog
// ends with OK. EraseDlgProc keeps its state behind DWLP_USER and closes its own recorder handle
// on WM_DESTROY, so EraseRun opens a fresh one from the record. For each disc the run goes through
// EraseRunDisc and then EraseRunEject. Both feed tCDBURNSTATUS values to EraseHolderUpdate and
// close with EraseHolderFinish, which leaves the shared EraseHolder ready for the next step.
constexpr int kEraseDrive = 235, kEraseSpeed = 236, kEraseEject = 237, kEraseQuick = 1036, kEraseFull = 1037,
              kEraseEstimate = 1041;
constexpr UINT kEraseDeviceArrival = 0x8000, kEraseDeviceRemoved = 0x8004;

// Allocated zeroed in WM_INITDIALOG and freed in WM_DESTROY. The record belongs to the caller; the
// recorder handle belongs to the dialog and is null when none could be opened.
struct EraseDlgState {
  _kverasextag* record;
  DWORD word;
  HKVCD recorder;
};

// The option bits being edited.
DWORD g_eraseOptions;

EraseDlgState* EraseDlgOf(HWND dialog) { return reinterpret_cast<EraseDlgState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

void EraseDlgText(UINT id, LPWSTR out, int size) { CdxString(id, out, size); }

// Refreshes what depends on the disc and the mode: OK is enabled only while a disc is present, and
// the estimate needs just an open recorder. String 353 stays in the field when no estimate can be
// had.
void EraseDlgStatus(HWND dialog, EraseDlgState* s) {
  _mediainfo media{};
  const BOOL present = s->recorder && SUCCEEDED(cdr_GetMediaInfo(s->recorder, &media)) && (media.flags & KVCDMEDIA_PRESENT);
  EnableWindow(GetDlgItem(dialog, IDOK), present);
  WCHAR text[64];
  EraseDlgText(353, text, 64);
  IKvCDErase* erase = nullptr;
  DWORD ms = 0;
  if (s->recorder && SUCCEEDED(KvCDGetIKvCDErase(&erase))) {
    const DWORD kind = (g_eraseOptions & KVERASEX_OPT_FULL) ? KVCDERASEKIND_FULL : KVCDERASEKIND_QUICK;
    // Initialize only stores its arguments and GetEstimate only queries, so showing a time never
    // starts an erase. 95000 ms is shown as 1:35.
    if (SUCCEEDED(erase->Initialize(s->recorder, s->record->writeSpeed, kind)) && SUCCEEDED(erase->GetEstimate(&ms)))
      KvPrintF(text, 64, u"%d:%02d", static_cast<int>(ms / 1000 / 60), static_cast<int>(ms / 1000 % 60));
    erase->Release();
  }
  SetDlgItemTextW(dialog, kEraseEstimate, text);
}

// Follows a change of the selected recorder. The old handle is closed before the new one is
// opened, and the speeds, the eject button and the status are then rebuilt from the new handle,
// which may be null.
void EraseDlgReopen(HWND dialog, EraseDlgState* s) {
  if (s->recorder) cdr_Close(s->recorder);
  s->recorder = RecorderList_OpenSelected(dialog, kEraseDrive, s->record->recorders, &s->record->recorder);
  WCHAR max[16];
  EraseDlgText(354, max, 16);
  SpeedList_Fill(dialog, kEraseSpeed, s->recorder, s->record->writeSpeed, max);
  EnableWindow(GetDlgItem(dialog, kEraseEject), s->recorder != nullptr);
  EraseDlgStatus(dialog, s);
}

INT_PTR CALLBACK EraseDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  EraseDlgState* s = EraseDlgOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      // Zeroed memory matters here: EraseDlgReopen closes any recorder that isn't null, and on the
      // first call there is none.
      s = static_cast<EraseDlgState*>(calloc(1, sizeof(EraseDlgState)));
      if (!s) {
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      s->record = reinterpret_cast<_kverasextag*>(lParam);
      // Stored before the controls are filled, because WM_COMMAND is ignored while DWLP_USER holds
      // no state.
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
      g_eraseOptions = s->record->options;
      CheckRadioButton(dialog, kEraseQuick, kEraseFull, (g_eraseOptions & KVERASEX_OPT_FULL) ? kEraseFull : kEraseQuick);
      WCHAR none[32];
      EraseDlgText(352, none, 32);
      // The recorders that can erase.
      RecorderList_Fill(dialog, kEraseDrive, s->record->recorders, &s->record->recorder, KVCDDEV_CAN_ERASE, none);
      // Must follow RecorderList_Fill, since it opens whatever the list has selected.
      EraseDlgReopen(dialog, s);
      return 1;
    }
    case WM_COMMAND: {
      if (!s) return 0;
      const int id = LOWORD(wParam);
      if (id == kEraseDrive && HIWORD(wParam) == CBN_SELCHANGE) {
        EraseDlgReopen(dialog, s);
      } else if (id == kEraseEject) {
        if (s->recorder) cdr_Eject(s->recorder, 1);
      } else if (id == kEraseQuick || id == kEraseFull) {
        // Replaces only the mode bit; the other option bits of the record pass through unchanged.
        g_eraseOptions = (g_eraseOptions & ~KVERASEX_OPT_FULL) |
                         (IsDlgButtonChecked(dialog, kEraseFull) == BST_CHECKED ? KVERASEX_OPT_FULL : 0u);
        EraseDlgStatus(dialog, s);
      } else if (id == IDOK) {
        // The speed and the options reach the record only here, so Cancel leaves both as they
        // were.
        s->record->writeSpeed = SpeedList_Selected(dialog, kEraseSpeed);
        s->record->options = g_eraseOptions;
        EndDialog(dialog, IDOK);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return 1;
    }
    case WM_DEVICECHANGE:
      // A disc put in or taken out changes whether OK may be pressed, so the status is read again.
      if (s && (wParam == kEraseDeviceArrival || wParam == kEraseDeviceRemoved)) EraseDlgStatus(dialog, s);
      return 1;
    case WM_HELP: {
      // Pairs of control id and help topic, ended by {0, 0}. The ids 235 to 237, 1036 and 1037
      // repeat the kErase constants and must change along with them.
      static constexpr tKVHELPMAP kEraseHelp[] = {{1, 6040},    {2, 6050},    {202, 1040},  {235, 1040},
                                                  {203, 1050},  {236, 1050},  {237, 1030},  {1036, 6030},
                                                  {1037, 6030}, {0, 0}};
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, 0, info->iCtrlId, kEraseHelp, nullptr);
      return 1;
    }
    case WM_DESTROY:
      if (s) {
        if (s->recorder) cdr_Close(s->recorder);
        free(s);
        // Cleared so that messages arriving after this one find no state instead of freed memory.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
      }
      return 0;
    default:
      return 0;
  }
}

// The run's progress holder over the progress window.
struct EraseHolder {
  HWND window;
  DWORD startMs;
  // The done count when the current phase began; the rate is measured from here, not from zero.
  INT64 startCount;
  // Starts at -1, which matches no phase, so the first update counts as a phase change and sets
  // the clock.
  LONG lastPhase;
};

// Estimates the time left from the average rate since the phase began. With 30000 of 90000 done
// after 30000 ms the rate is 1 per ms, 60000 are left, and the text is 01:00. A new phase, or one
// without progress yet, shows string 369.
void EraseHolderTime(EraseHolder* h, const tCDBURNSTATUS* status, BOOL phaseChanged) {
  WCHAR text[64];
  const DWORD now = static_cast<DWORD>(Plat_NowMs());
  if (phaseChanged) {
    h->startMs = now;
    h->startCount = status->done;
    EraseDlgText(369, text, 64);
  } else {
    // The signed difference of the 32-bit times stays right when the counter wraps. Under 1 ms
    // there is nothing to divide by, so the old text is kept.
    const INT64 elapsed = static_cast<INT64>(static_cast<LONG>(now - h->startMs));
    if (elapsed < 1) return;
    const double speed = static_cast<double>(static_cast<INT64>(status->done) - h->startCount) / static_cast<double>(elapsed);
    if (speed <= 0) {
      EraseDlgText(369, text, 64);
    } else {
      const INT64 left = static_cast<INT64>(status->total) - status->done;
      const INT64 seconds = left > 0 ? static_cast<INT64>(static_cast<double>(left) / speed / 1000) : 0;
      KvPrintF(text, 64, u"%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    }
  }
  ProgressDlg_SetTimeText(h->window, text);
}

// Shows one status in the progress window and answers TRUE once the phase is finished, which is
// the caller's signal to stop polling.
BOOL EraseHolderUpdate(EraseHolder* h, const tCDBURNSTATUS* status) {
  ProgressDlg_ShowBuffer(h->window, status->phase == KVCDX_PHASE_WRITING);
  if (status->phase == KVCDX_PHASE_FINISHED) {
    h->lastPhase = KVCDX_PHASE_FINISHED;
    return TRUE;
  }
  // Widened to 64 bits because done * 100 would overflow a DWORD above 42949672. A total of 0
  // shows as 0 percent.
  ProgressDlg_SetPos(h->window, status->total ? static_cast<LONG>(static_cast<UINT64>(status->done) * 100 / status->total) : 0);
  // Indexed by the phase number, so the order must follow the phase values; a phase of 10 or more
  // gives an empty title.
  static const UINT kErasePhaseIds[] = {356, 357, 358, 359, 360, 361, 362, 363, 355, 364};
  WCHAR text[96] = {}, shown[96] = {};
  if (ProgressDlg_GetCancel(h->window)) EraseDlgText(365, text, 96);
  else if (status->phase < 10) EraseDlgText(kErasePhaseIds[status->phase], text, 96);
  GetDlgItemTextW(h->window, KVCDXPROG_TITLE, shown, 96);
  // Set only when the text differs, as this runs on every poll.
  if (lstrcmpiW(text, shown) != 0) ProgressDlg_SetTitle(h->window, text);
  EraseHolderTime(h, status, h->lastPhase != static_cast<LONG>(status->phase));
  h->lastPhase = static_cast<LONG>(status->phase);
  return FALSE;
}

void EraseHolderFinish(EraseHolder* h) {
  ProgressDlg_ShowBuffer(h->window, FALSE);
  ProgressDlg_SetPos(h->window, 100);
  ProgressDlg_SetBufferPos(h->window, 100);
  WCHAR text[64];
  EraseDlgText(368, text, 64);
  ProgressDlg_SetTitle(h->window, text);
  // An empty status passed as a phase change puts the time text back to string 369 without
  // computing a rate.
  const tCDBURNSTATUS zero{};
  EraseHolderTime(h, &zero, TRUE);
  // Any later phase now differs from this one, so the next step restarts the clock.
  h->lastPhase = KVCDX_PHASE_FINISHED;
}

// Dispatches waiting messages; FALSE once a WM_QUIT came (it is put back).
BOOL EraseRunPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posted again so that the message loop further out also sees the quit.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return FALSE;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return TRUE;
}

int EraseRunAsk(HWND owner, UINT textId, UINT captionId, UINT flags) {
  WCHAR text[160], caption[64];
  EraseDlgText(textId, text, 160);
  EraseDlgText(captionId, caption, 64);
  return KvMessageBox(owner, text, caption, flags);
}

// Erases one disc and answers the result of the finished erase, or the error that kept it from
// starting.
HRESULT EraseRunDisc(EraseHolder* h, HKVCD recorder, const _kverasextag* record) {
  IKvCDErase* erase = nullptr;
  HRESULT hr = KvCDGetIKvCDErase(&erase);
  if (FAILED(hr)) return hr;
  // The option bit plus one has to equal the erase kind: no bit gives 1 for quick, so the numeric
  // values of both sets of constants matter here.
  hr = erase->Initialize(recorder, record->writeSpeed, (record->options & KVERASEX_OPT_FULL) + 1);
  if (SUCCEEDED(hr)) hr = erase->Start();
  while (SUCCEEDED(hr)) {
    MSG peek;
    // Waiting messages are handled before each poll, which keeps the window painted and its cancel
    // button working.
    if (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!EraseRunPump()) break;
      continue;
    }
    tCDBURNSTATUS status{};
    erase->GetStatus(&status);
    if (EraseHolderUpdate(h, &status)) {
      hr = status.result;
      break;
    }
    // The erase cannot be stopped; the request is passed on all the same.
    if (ProgressDlg_GetCancel(h->window)) erase->Abort();
  }
  EraseHolderFinish(h);
  erase->Release();
  return hr;
}

void EraseRunEject(EraseHolder* h, HKVCD recorder) {
  DWORD ejectMs = 0;
  KvCD_GetProcessTime(recorder, 0, &ejectMs);
  // At least 1000, so the division below is sound. With 4000 ms to wait, 1000 ms elapsed shows as
  // 25 percent.
  ejectMs = EraseDlg_EjectWaitMs(ejectMs);
  const INT64 start = Plat_NowMs();
  cdr_Eject(recorder, 1);
  for (;;) {
    // Sleeps up to 100 ms but wakes early for a message, so the disc is checked about ten times a
    // second or more.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    EraseRunPump();
    const INT64 elapsed = Plat_NowMs() - start;
    tCDBURNSTATUS status{};
    status.phase = KVCDX_PHASE_EJECTING;
    status.done = static_cast<DWORD>(elapsed * 100 / ejectMs);
    status.total = 100;
    EraseHolderUpdate(h, &status);
    _mediainfo media{};
    // A failed query doesn't count as gone; the loop then runs until the time is up.
    const BOOL gone = SUCCEEDED(cdr_GetMediaInfo(recorder, &media)) && !(media.flags & KVCDMEDIA_PRESENT);
    if (gone || elapsed >= ejectMs) break;
  }
  EraseHolderFinish(h);
}

HRESULT EraseRun(HWND owner, _kverasextag* record) {
  EraseHolder holder{};
  WCHAR title[64];
  EraseDlgText(366, title, 64);
  holder.window = ProgressDlg_Create(owner, title, 100, FALSE);
  holder.lastPhase = -1;
  if (holder.window) ProgressDlg_SetBufferRange(holder.window, 100);
  HKVCD recorder = nullptr;
  HRESULT hr = cdr_Open(&record->recorder, &recorder);
  for (BOOL again = TRUE; SUCCEEDED(hr) && again;) {
    ProgressDlg_SetAnimation(holder.window, KVCDX_AVI_ERASING);
    // Wait for an erasable disc.
    for (;;) {
      _mediainfo media{};
      hr = SUCCEEDED(cdr_GetMediaInfo(recorder, &media)) && (media.flags & KVCDMEDIA_PRESENT) ? S_OK : E_FAIL;
      if (SUCCEEDED(hr) && (media.flags & KVCDMEDIA_CLOSED) && !(media.flags & KVCDMEDIA_REWRITABLE))
        hr = KVCD_E_DISCCLOSED;
      if (SUCCEEDED(hr)) {
        const BOOL blank = (media.flags & (KVCDMEDIA_BLANKKNOWN | KVCDMEDIA_BLANK)) == (KVCDMEDIA_BLANKKNOWN | KVCDMEDIA_BLANK);
        // Answering No for a blank disc leaves hr at S_OK, so it is ejected unerased and the loop
        // goes on to ask about another.
        if (!blank || EraseRunAsk(holder.window, 376, 370, 36) == IDYES) hr = EraseRunDisc(&holder, recorder, record);
        break;
      }
      // No disc and a closed disc that isn't rewritable both end up here; OK checks the drive
      // again, anything else ends the run.
      if (EraseRunAsk(holder.window, 375, 370, 49) != IDOK) {
        hr = KVERR_CANCELLED;
        break;
      }
    }
    if (FAILED(hr)) break;
    EraseRunEject(&holder, recorder);
    again = EraseRunAsk(holder.window, 377, 371, 36) == IDYES;
  }
  // Comes before cdr_Close because the error box is given the recorder handle.
  if (FAILED(hr)) KvCDUI_CD_ShowErrorBox(owner, hr, recorder, u"Erase");
  if (recorder) cdr_Close(recorder);
  ProgressDlg_Destroy(holder.window);
  return hr;
}

}  // namespace

DWORD EraseDlg_EjectWaitMs(DWORD reportedMs) { return reportedMs <= 1000 ? 1000 : reportedMs; }

extern "C" LONG KvEraseX_Dialog(HWND owner, _kverasextag* record) {
  if (!record) return 0;
  CdxDialogScope scope;
  const INT_PTR ended = KvCdx_Lang() ? KvDialogBoxParam(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_ERASE), owner,
                                                        EraseDlgProc, reinterpret_cast<LPARAM>(record))
                                     : DialogBoxParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_ERASE), owner,
                                                       EraseDlgProc, reinterpret_cast<LPARAM>(record));
  // Answers 0 whatever happens; errors of the run are shown by EraseRun and not returned.
  if (ended == IDOK) EraseRun(owner, record);
  return 0;
}
