// The burn progress displays.
#include "cddrvs/kvcdx/burnprogress.h"

#include <cstdlib>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "platform/threads/mmtimer.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/winuser.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/text/format.h"

namespace {

// Bytes per second shown as 1.0x.
constexpr DWORD kBurnProgSingleRate = 176400;

// done × 100 / total, 0 for a total of 0, without overflow.
LONG BurnProgPercent(UINT64 done, UINT64 total) { return total ? static_cast<LONG>(done * 100 / total) : 0; }

// The status carries 64-bit counts as two 32-bit halves; the cast must come before the shift, or
// the high half would be lost.
UINT64 BurnProgFilled(const tCDBURNSTATUS* s) { return static_cast<UINT64>(s->filledHigh) << 32 | s->filledLow; }
UINT64 BurnProgBuffers(const tCDBURNSTATUS* s) { return static_cast<UINT64>(s->buffersHigh) << 32 | s->buffersLow; }

// Seconds left at the speed measured since the start; -1 while no speed
// can be measured (no time passed, or nothing done since).
INT64 BurnProgSecondsLeft(const tCDBURNSTATUS* s, DWORD startMs, INT64 startCount, DWORD nowMs) {
  // The 32-bit subtraction survives a wrap of the millisecond clock: from 0xFFFFFF00 to 0x100 is
  // 512 ms. The signed cast makes a clock that seems to run backwards negative, which gives no
  // estimate.
  const INT64 elapsed = static_cast<INT64>(static_cast<LONG>(nowMs - startMs));
  if (elapsed <= 0) return -1;
  // Units done per millisecond. With 2000 of 10000 done in 4000 ms from a count of 0, the speed is
  // 0.5, the 8000 left take 16000 ms, and the answer is 16.
  const double speed = static_cast<double>(static_cast<INT64>(s->done) - startCount) / static_cast<double>(elapsed);
  if (speed <= 0) return -1;
  const INT64 left = static_cast<INT64>(s->total) - static_cast<INT64>(s->done);
  return left > 0 ? static_cast<INT64>(static_cast<double>(left) / speed / 1000) : 0;
}

void BurnProgLoad(UINT id, LPWSTR out, int size) { CdxString(id, out, size); }

}  // namespace

// Tenths are cut off, not rounded: 264600 bytes per second gives 15, shown as 1.5x. The product is
// taken in 64 bits because ten times a large rate would overflow a DWORD.
DWORD CdxProgress_RateTenths(DWORD bytesPerSecond) {
  return static_cast<DWORD>(static_cast<UINT64>(bytesPerSecond) * 10 / kBurnProgSingleRate);
}

void TaoPanel_RateText(DWORD bytesPerSecond, LPWSTR out, int size) {
  const DWORD tenths = CdxProgress_RateTenths(bytesPerSecond);
  KvPrintF(out, size, u"%d.%dx", static_cast<int>(tenths / 10), static_cast<int>(tenths % 10));
}

void TaoPanel_PhaseText(DWORD phase, BOOL test, LPWSTR out, int size) {
  // Indexed by the phase value, so the order must follow the phases. A phase past the end leaves
  // the text empty, and writing in a test burn takes its own string before the table is read.
  static const UINT kIds[] = {378, 379, 380, 381, 382, 383, 384, 385, 413};
  if (size > 0) out[0] = 0;
  if (phase == KVCDX_PHASE_WRITING && test) return BurnProgLoad(409, out, size);
  if (phase < sizeof kIds / sizeof kIds[0]) BurnProgLoad(kIds[phase], out, size);
}

void TaoPanel_TimeLeftText(TaoProgressPanel* panel, const tCDBURNSTATUS* status, DWORD nowMs, LPWSTR out, int size) {
  // This text stands on the first call, which only records the starting point, and for as long as
  // no speed can be measured.
  BurnProgLoad(399, out, size);
  if (!panel->startMs) {
    // Zero means the clock has not started, so a tick count of 0 is stored as 1.
    panel->startMs = nowMs ? nowMs : 1;
    panel->startCount = status->done;
    return;
  }
  const INT64 seconds = BurnProgSecondsLeft(status, panel->startMs, panel->startCount, nowMs);
  if (seconds < 0) return;
  // 125 seconds gives 2 and 5, while 61 gives 1 and 0 and so uses the minute-only form.
  const int minutes = static_cast<int>(seconds / 60);
  int rest = static_cast<int>(seconds % 60);
  if (rest == 1) rest = 0;  // "1 Minute 1 Seconds" reads worse than "1 Minute"
  WCHAR format[64];
  // The comma keeps the load and the print in one statement, which the else chain needs. Each
  // string must take as many numbers as its branch passes: 120 s uses 400, 60 s 401, 45 s 404, 125
  // s 402 and 65 s 403.
  if (rest == 0 && minutes > 1) BurnProgLoad(400, format, 64), KvPrintF(out, size, format, minutes);
  else if (rest == 0 && minutes == 1) BurnProgLoad(401, format, 64), KvPrintF(out, size, format, minutes);
  else if (minutes == 0) BurnProgLoad(404, format, 64), KvPrintF(out, size, format, rest);
  else if (minutes > 1) BurnProgLoad(402, format, 64), KvPrintF(out, size, format, minutes, rest);
  else BurnProgLoad(403, format, 64), KvPrintF(out, size, format, minutes, rest);
}

TaoProgressPanel* TaoPanel_Setup(HWND dialog, BOOL test) {
  // Zeroed memory leaves startMs at 0, so timing begins with the first update. The caller gives
  // the panel back through TaoPanel_Free.
  auto* panel = static_cast<TaoProgressPanel*>(calloc(1, sizeof(TaoProgressPanel)));
  if (!panel) return nullptr;
  panel->doneBar = GetDlgItem(dialog, KVTAOX_DONEBAR);
  panel->bufferBar = GetDlgItem(dialog, KVTAOX_BUFFERBAR);
  panel->timeLeft = GetDlgItem(dialog, KVTAOX_TIMELEFT);
  panel->throughput = GetDlgItem(dialog, KVTAOX_THROUGHPUT);
  panel->closeButton = GetDlgItem(dialog, IDCANCEL);
  panel->test = test;
  // Both bars run to 100 because TaoPanel_Update sends them percentages.
  SendMessageW(panel->doneBar, KVDBM_SETMAX, 0, 100);
  SendMessageW(panel->bufferBar, KVDBM_SETMAX, 0, 100);
  WCHAR text[32];
  BurnProgLoad(398, text, 32);
  SetWindowTextW(panel->closeButton, text);
  return panel;
}

// TRUE means there is nothing more to show: the burn has finished, or the panel or status is
// missing. No control is touched then.
BOOL TaoPanel_Update(TaoProgressPanel* panel, const tCDBURNSTATUS* status) {
  if (!panel || !status || status->phase == KVCDX_PHASE_FINISHED) return TRUE;
  SendMessageW(panel->doneBar, KVDBM_SETPOS, 1, BurnProgPercent(status->done, status->total));
  const LONG buffer = BurnProgPercent(BurnProgFilled(status), BurnProgBuffers(status));
  SendMessageW(panel->bufferBar, KVDBM_SETPOS, 1, buffer);
  // One buffer serves every text below, so each must reach its control before the next is
  // formatted.
  WCHAR text[128];
  KvPrintF(text, 128, u"%d %%", static_cast<int>(buffer));
  SetWindowTextW(panel->bufferBar, text);
  TaoPanel_RateText(status->writeRate, text, 128);
  SetWindowTextW(panel->throughput, text);
  TaoPanel_TimeLeftText(panel, status, timeGetTime(), text, 128);
  SetWindowTextW(panel->timeLeft, text);
  TaoPanel_PhaseText(status->phase, panel->test, text, 128);
  SetWindowTextW(panel->doneBar, text);
  return FALSE;
}

void TaoPanel_Reset(TaoProgressPanel* panel) {
  if (!panel) return;
  SendMessageW(panel->doneBar, KVDBM_SETPOS, 1, 0);
  SendMessageW(panel->bufferBar, KVDBM_SETPOS, 1, 0);
  WCHAR text[64];
  BurnProgLoad(396, text, 64);
  SetWindowTextW(panel->doneBar, text);
  SetWindowTextW(panel->bufferBar, u"");
  BurnProgLoad(404, text, 64);
  WCHAR seconds[64];
  // String 404 is a format taking the seconds, here 0, as in TaoPanel_TimeLeftText.
  KvPrintF(seconds, 64, text, 0);
  SetWindowTextW(panel->timeLeft, seconds);
  BurnProgLoad(397, text, 64);
  SetWindowTextW(panel->closeButton, text);
}

// Frees the record only; its window handles belong to the dialog.
void TaoPanel_Free(TaoProgressPanel* panel) { free(panel); }

BOOL DaoProgress_Create(DaoProgress* progress, HWND owner) {
  *progress = DaoProgress{};
  // No phase equals -1, so the first status counts as a change of phase and starts the clock.
  progress->lastPhase = -1;
  WCHAR title[96];
  BurnProgLoad(338, title, 96);
  progress->window = ProgressDlg_Create(owner, title, 100, TRUE);
  if (!progress->window) return FALSE;
  // Cancelling a disc-at-once write most likely spoils the disc: asked first.
  ProgressDlg_SetCancelQuestion(progress->window, 325);
  ProgressDlg_SetRange(progress->window, 100);
  ProgressDlg_SetBufferRange(progress->window, 100);
  return TRUE;
}

// Answers whether `out` was written; on FALSE the caller leaves the shown time alone.
BOOL DaoProgress_TimeText(DaoProgress* progress, const tCDBURNSTATUS* status, DWORD nowMs, LPWSTR out, int size) {
  WCHAR suffix[32] = {};
  if (status->phase == KVCDX_PHASE_WRITING) {
    const DWORD tenths = CdxProgress_RateTenths(status->writeRate);
    KvPrintF(suffix, 32, u" (%d.%dx)", static_cast<int>(tenths / 10), static_cast<int>(tenths % 10));
  }
  // Each phase is timed from its own start, so the speed of one does not distort the estimate of
  // the next. lastPhase still holds the previous update's phase here.
  if (progress->lastPhase != static_cast<LONG>(status->phase)) {
    progress->startMs = nowMs;
    progress->startCount = status->done;
    KvPrintF(out, size, u"%02d:%02d%s", 0, 0, suffix);
    return TRUE;
  }
  // A drive that stands still keeps its last estimate.
  if (status->done == progress->lastCount) return FALSE;
  progress->lastCount = status->done;
  const INT64 seconds = BurnProgSecondsLeft(status, progress->startMs, progress->startCount, nowMs);
  if (seconds < 0) {
    BurnProgLoad(340, out, size);
    return TRUE;
  }
  // Minutes are not split into hours: 3700 seconds shows as 61:40.
  KvPrintF(out, size, u"%02d:%02d%s", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60), suffix);
  return TRUE;
}

BOOL DaoProgress_Update(DaoProgress* progress, const tCDBURNSTATUS* status, BOOL test) {
  HWND w = progress->window;
  ProgressDlg_ShowBuffer(w, status->phase == KVCDX_PHASE_WRITING);
  // The final texts are left to DaoProgress_Finish.
  if (status->phase == KVCDX_PHASE_FINISHED) {
    progress->lastPhase = KVCDX_PHASE_FINISHED;
    return TRUE;
  }
  ProgressDlg_SetPos(w, BurnProgPercent(status->done, status->total));
  ProgressDlg_SetBufferPos(w, BurnProgPercent(BurnProgFilled(status), BurnProgBuffers(status)));
  static const UINT kIds[] = {328, 329, 330, 331, 332, 333, 334, 335, 327, 336};
  static const UINT kTestIds[] = {328, 347, 348, 349};
  // A phase of 10 or more has no string and gives an empty title.
  UINT id = status->phase < 10 ? kIds[status->phase] : 0;
  // A test burn renames phases 1 to 3 only; the first entry of kTestIds just keeps the index equal
  // to the phase.
  if (test && status->phase >= 1 && status->phase <= 3) id = kTestIds[status->phase];
  // Checked last, so a requested cancel overrides the phase's title in test and real burns alike.
  if (ProgressDlg_GetCancel(w)) id = 337;
  WCHAR text[160] = {}, shown[160] = {};
  if (id) BurnProgLoad(id, text, 160);
  GetDlgItemTextW(w, KVCDXPROG_TITLE, shown, 160);
  // The title is set only when it differs from the one shown, ignoring case, so repeated updates
  // in one phase don't rewrite it.
  if (lstrcmpiW(text, shown) != 0) ProgressDlg_SetTitle(w, text);
  if (DaoProgress_TimeText(progress, status, timeGetTime(), text, 160)) ProgressDlg_SetTimeText(w, text);
  // Must follow DaoProgress_TimeText, which compares the new phase with the old one; set earlier,
  // a change of phase would go unnoticed.
  progress->lastPhase = static_cast<LONG>(status->phase);
  return FALSE;
}

void DaoProgress_Finish(DaoProgress* progress) {
  HWND w = progress->window;
  ProgressDlg_ShowBuffer(w, FALSE);
  ProgressDlg_SetPos(w, 100);
  ProgressDlg_SetBufferPos(w, 100);
  WCHAR text[64];
  BurnProgLoad(339, text, 64);
  ProgressDlg_SetTitle(w, text);
  const tCDBURNSTATUS zero{};
  // Forces the change-of-phase branch of DaoProgress_TimeText, which prints 00:00 whatever was
  // measured before. The finished phase is put back afterwards.
  progress->lastPhase = -1;
  DaoProgress_TimeText(progress, &zero, timeGetTime(), text, 64);
  ProgressDlg_SetTimeText(w, text);
  progress->lastPhase = KVCDX_PHASE_FINISHED;
}

void DaoProgress_Destroy(DaoProgress* progress) {
  ProgressDlg_Destroy(progress->window);
  progress->window = nullptr;
}
