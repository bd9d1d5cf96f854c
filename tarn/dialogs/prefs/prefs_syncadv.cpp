// The advanced sync sheet: MTC input (free-wheel, slack, delay, quarter-
// frame offset), MTC output (full-frame messages) and MIDI clock output
// (Start or Continue, Song Position Pointer), each page only for a kind
// that has a port. The pages edit the main sheet's working copy and apply
// it at once on OK.
#include <cmath>
#include <cstring>

#include "dialogs/prefs/prefs_sync.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "platform/window/propsheet.h"
#include "prefs/prefids.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/core/ui/dlgfont.h"

namespace {

// Runs a property sheet of up to three pages that edit the sync fields of the preferences.
// SyncAdvanced_Show puts the shared tKVPREFSHEET in each page record, and a page procedure ties it
// to its window at WM_INITDIALOG before it handles other messages. An edit is clamped, stored in
// the working copy and marked as a change, then a Show function redraws the controls from that
// copy. PSN_APPLY hands the copy to Prefs_Apply, and PSN_RESET overwrites it with the live values.
// Times are kept in 100 ns units, so one millisecond is 10000 and one second is 10000000.
constexpr LONGLONG kSyncUnitsPerMs = 10000;
constexpr LONGLONG kSyncSecond = 10000000;
// The same 20 second limit appears as 20 in SyncIn_CommitOne and as 200000000 in SyncIn_OnSpin, so
// the three have to change together.
constexpr LONG kSyncPlayTimeMaxMs = 20000;
constexpr LONG kSyncSlackMaxMs = 1000;
// The limit holds on both sides of zero, for typed values and for the spinner.
constexpr LONG kSyncOffsetMax = 16;
constexpr int kSyncTextChars = 32;
// These are the MIDI status bytes 0xFA and 0xFB, and mclkOutputStartMsg stores the byte itself
// instead of a flag.
constexpr DWORD kSyncClockStart = 250, kSyncClockContinue = 251;
constexpr UINT kSyncSheetCaption = 1023;
constexpr UINT kSyncMtcInTitle = 1323, kSyncMtcOutTitle = 1324, kSyncClockTitle = 1322;

tKVPREFSHEET* SyncAdv_Sheet(HWND page) { return PrefsPage_Sheet(page); }

BOOL SyncAdv_IsDevice() { return SyncPage_IsReWireDevice(); }

// fDirty is what lets SyncAdv_ApplyNow and SyncAdv_Reset act, so a store that bypasses this
// function would be neither applied nor taken back. PSM_CHANGED tells the sheet that the page has
// something to apply.
void SyncAdv_Changed(HWND page, tKVPREFSHEET* sheet) {
  sheet->fDirty = TRUE;
  sheet->fSyncChanged = TRUE;
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

// The common start of an advanced page: the block, the dialog font only.
tKVPREFSHEET* SyncAdv_Init(HWND page, LPARAM lParam) {
  // At WM_INITDIALOG a property page gets its PROPSHEETPAGE in lParam, and the lParam inside that
  // record is the block SyncAdvanced_Show put there.
  const auto* sp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  auto* sheet = reinterpret_cast<tKVPREFSHEET*>(sp->lParam);
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  KvDlgInitFont(page, nullptr);
  return sheet;
}

// Cancel gives the working copy the live values by copy: nothing of the
// apply's fan-out (skin, restart questions) runs for a Cancel.
void SyncAdv_Reset(tKVPREFSHEET* sheet) {
  // The pages share one block, so the first page told of the cancel restores everything and clears
  // the flag, and the others return here.
  if (!sheet->fDirty) return;
  memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
  Prefs_Validate(sheet->pPrefs);
  sheet->fDirty = FALSE;
}

// One call writes the fields of all the pages, since they share the working copy. A later page's
// PSN_APPLY writes again only if its own commit has set fDirty once more.
void SyncAdv_ApplyNow(tKVPREFSHEET* sheet) {
  if (!sheet->fDirty) return;
  Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
  sheet->fApplied = TRUE;
  sheet->fDirty = FALSE;
}

// Sheet notifications common to the three pages; `commit` stores typed values.
LRESULT SyncAdv_Notify(HWND page, tKVPREFSHEET* sheet, const NMHDR* hdr, void (*commit)(HWND, tKVPREFSHEET*)) {
  switch (hdr->code) {
    // FALSE lets the page lose the activation.
    case PSN_KILLACTIVE: return FALSE;
    case PSN_RESET: SyncAdv_Reset(sheet); return 0;
    case PSN_APPLY:
      // The commit has to come first: it may be what sets fDirty, and without that flag
      // SyncAdv_ApplyNow does nothing.
      if (commit) commit(page, sheet);
      SyncAdv_ApplyNow(sheet);
      return PSNRET_NOERROR;
    default: return 0;
  }
}

// *ok is true only if the parser moved past the start of the text, so an empty box is not mistaken
// for a typed zero.
double SyncAdv_Typed(HWND page, UINT id, bool* ok) {
  WCHAR text[kSyncTextChars] = {};
  GetDlgItemTextW(page, static_cast<int>(id), text, kSyncTextChars);
  LPCWSTR end = text;
  const double v = KvTextToDoubleToken(text, &end, TRUE);
  *ok = end && end != text;
  return v;
}

// The division drops what is below a millisecond: 1333333 units become 133.
void SyncAdv_ShowMs(HWND page, UINT id, LONGLONG time) {
  WCHAR text[kSyncTextChars];
  KvPrintF(text, kSyncTextChars, u"%.3z", static_cast<LONG>(time / kSyncUnitsPerMs));
  SetDlgItemTextW(page, static_cast<int>(id), text);
}

// The limits go out before the position, so the position meets the range of the current frame
// format.
void SyncAdv_Spin(HWND page, UINT id, LONG low, LONG high, LONG position) {
  HWND spin = GetDlgItem(page, static_cast<int>(id));
  SendMessageW(spin, KVVM_SETMIN, FALSE, low);
  SendMessageW(spin, KVVM_SETMAX, FALSE, high);
  SendMessageW(spin, KVVM_SETPOS, TRUE, position);
}

// The result is cut to whole milliseconds: at 30 frames a second four frames last 133.33 ms and
// give 133.
LONG SyncAdv_FourFramesMs(DWORD format) {
  return static_cast<LONG>(Sync_FramesTime(format, 4) / kSyncUnitsPerMs);
}

// --- MTC input ---

void SyncIn_Show(HWND page, tKVPREFSHEET* sheet) {
  const tKVPREFS* p = sheet->pPrefs;
  // Writing to the controls sends notifications back to the page, and WM_COMMAND ignores them
  // while this flag is set. The old value is restored at the end, so a caller that had already set
  // the flag keeps it.
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  const bool named = p->mtcInputDeviceName[0] != 0;
  // The time and slack fields need both a device and the check box, while delay and offset need
  // the device only.
  const bool freewheel = named && p->mtcInputFreeWheel;
  CheckDlgButton(page, IDC_SYNCIN_FREEWHEEL, p->mtcInputFreeWheel ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(page, IDC_SYNCIN_FREEWHEEL), named && !SyncAdv_IsDevice());
  for (UINT id : {IDC_SYNCIN_PLAYTIME, IDC_SYNCIN_PLAYTIME_SPIN, IDC_SYNCIN_SLACK, IDC_SYNCIN_SLACK_SPIN, 1115, 1116})
    EnableWindow(GetDlgItem(page, static_cast<int>(id)), freewheel);
  for (UINT id : {IDC_SYNCIN_DELAY, IDC_SYNCIN_DELAY_SPIN, IDC_SYNCIN_OFFSET, IDC_SYNCIN_OFFSET_SPIN, 1160, 1161})
    EnableWindow(GetDlgItem(page, static_cast<int>(id)), named);
  const DWORD f = p->mtcInputSMPTEFormat;
  SyncAdv_Spin(page, IDC_SYNCIN_PLAYTIME_SPIN, 0, kSyncPlayTimeMaxMs,
               static_cast<LONG>(p->mtcInputFreeWheelTime / kSyncUnitsPerMs));
  SyncAdv_ShowMs(page, IDC_SYNCIN_PLAYTIME, p->mtcInputFreeWheelTime);
  SyncAdv_Spin(page, IDC_SYNCIN_SLACK_SPIN, SyncAdv_FourFramesMs(f), kSyncSlackMaxMs,
               static_cast<LONG>(p->mtcInputFreeWheelSlack / kSyncUnitsPerMs));
  SyncAdv_ShowMs(page, IDC_SYNCIN_SLACK, p->mtcInputFreeWheelSlack);
  // This spinner counts frames although its box shows time. The range is one to five seconds,
  // which is 25 to 125 at 25 frames a second.
  SyncAdv_Spin(page, IDC_SYNCIN_DELAY_SPIN, Sync_TimeFrames(f, kSyncSecond), Sync_TimeFrames(f, 5 * kSyncSecond),
               Sync_TimeFrames(f, p->mtcInputFrameOffSet));
  SyncAdv_ShowMs(page, IDC_SYNCIN_DELAY, p->mtcInputFrameOffSet);
  SyncAdv_Spin(page, IDC_SYNCIN_OFFSET_SPIN, -kSyncOffsetMax, kSyncOffsetMax, p->mtcInputQuarterFrameAdjust);
  // TRUE makes the text signed, so the cast to UINT still shows -3 as -3.
  SetDlgItemInt(page, IDC_SYNCIN_OFFSET, static_cast<UINT>(p->mtcInputQuarterFrameAdjust), TRUE);
  sheet->fInitializing = was;
}

// An equal value is not a change, so leaving an untouched box does not make the sheet dirty. T is
// deduced from the field and from the value, so both must have exactly the same type.
template <class T>
void SyncIn_Store(HWND page, tKVPREFSHEET* sheet, T& field, T value) {
  if (field == value) return;
  field = value;
  SyncAdv_Changed(page, sheet);
}

// Text that holds no number leaves the stored value alone, and an id that is none of the four
// boxes changes nothing.
void SyncIn_CommitOne(HWND page, tKVPREFSHEET* sheet, UINT id) {
  tKVPREFS* p = sheet->pPrefs;
  bool ok = false;
  const double typed = SyncAdv_Typed(page, id, &ok);
  if (!ok) return;
  const DWORD f = p->mtcInputSMPTEFormat;
  switch (id) {
    case IDC_SYNCIN_PLAYTIME: {
      // The clamp works in seconds and the rounding in milliseconds: 2.5 gives 2500 ms and is
      // stored as 25000000, while 30 is stored as 20 seconds.
      const double seconds = typed < 0 ? 0 : typed > 20 ? 20 : typed;
      const LONGLONG ms = std::llround(seconds * 1000.0);
      SyncIn_Store(page, sheet, p->mtcInputFreeWheelTime, ms * kSyncUnitsPerMs);
      break;
    }
    case IDC_SYNCIN_SLACK: SyncIn_Store(page, sheet, p->mtcInputFreeWheelSlack, Sync_TypedSlack(f, typed)); break;
    case IDC_SYNCIN_DELAY: SyncIn_Store(page, sheet, p->mtcInputFrameOffSet, Sync_TypedDelay(f, typed)); break;
    case IDC_SYNCIN_OFFSET: {
      // The clamp comes before the cast, so a huge number cannot overflow LONG. The cast drops the
      // fraction towards zero: -2.7 gives -2.
      const LONG v = typed < -kSyncOffsetMax ? -kSyncOffsetMax : typed > kSyncOffsetMax ? kSyncOffsetMax
                                                                                        : static_cast<LONG>(typed);
      SyncIn_Store(page, sheet, p->mtcInputQuarterFrameAdjust, v);
      break;
    }
    default: return;
  }
  // Redrawing puts the value really stored into the box, so a typed 30 seconds turns into 20.
  SyncIn_Show(page, sheet);
}

void SyncIn_CommitAll(HWND page, tKVPREFSHEET* sheet) {
  // Without an input device the boxes are disabled and their text is not read.
  if (!sheet->pPrefs->mtcInputDeviceName[0]) return;
  for (UINT id : {IDC_SYNCIN_PLAYTIME, IDC_SYNCIN_SLACK, IDC_SYNCIN_DELAY, IDC_SYNCIN_OFFSET})
    SyncIn_CommitOne(page, sheet, id);
}

// Each case gives Spinner_DefScrollProc the stored value in the spinner's own unit (milliseconds,
// frames or quarter frames) and converts the result back before storing it.
void SyncIn_OnSpin(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND spinner) {
  tKVPREFS* p = sheet->pPrefs;
  const DWORD f = p->mtcInputSMPTEFormat;
  switch (GetDlgCtrlID(spinner)) {
    case IDC_SYNCIN_PLAYTIME_SPIN: {
      const LONG ms = Spinner_DefScrollProc(msg, wParam, spinner, 1, 100,
                                            static_cast<int>(p->mtcInputFreeWheelTime / kSyncUnitsPerMs));
      const LONGLONG v = static_cast<LONGLONG>(ms) * kSyncUnitsPerMs;
      SyncIn_Store(page, sheet, p->mtcInputFreeWheelTime, v < 0 ? 0 : v > 200000000 ? 200000000 : v);
      break;
    }
    case IDC_SYNCIN_SLACK_SPIN: {
      // The steps follow the frame format: at 25 frames a second they are 160 and 320 ms.
      const LONG four = SyncAdv_FourFramesMs(f);
      const LONG ms = Spinner_DefScrollProc(msg, wParam, spinner, four, 2 * four,
                                            static_cast<int>(p->mtcInputFreeWheelSlack / kSyncUnitsPerMs));
      SyncIn_Store(page, sheet, p->mtcInputFreeWheelSlack, static_cast<LONGLONG>(ms) * kSyncUnitsPerMs);
      break;
    }
    case IDC_SYNCIN_DELAY_SPIN: {
      const LONG frames = Spinner_DefScrollProc(msg, wParam, spinner, 1, 4, Sync_TimeFrames(f, p->mtcInputFrameOffSet));
      SyncIn_Store(page, sheet, p->mtcInputFrameOffSet, Sync_FramesTime(f, frames));
      break;
    }
    case IDC_SYNCIN_OFFSET_SPIN: {
      const LONG v = Spinner_DefScrollProc(msg, wParam, spinner, 1, 4, p->mtcInputQuarterFrameAdjust);
      SyncIn_Store(page, sheet, p->mtcInputQuarterFrameAdjust,
                   v < -kSyncOffsetMax ? -kSyncOffsetMax : v > kSyncOffsetMax ? kSyncOffsetMax : v);
      break;
    }
    default: return;
  }
  SyncIn_Show(page, sheet);
}

// --- MTC output and MIDI clock ---

void SyncOut_Show(HWND page, const tKVPREFS* p) {
  const bool named = p->mtcOutputDeviceName[0] != 0;
  // CheckDlgButton does not clear the other buttons of a group, so all three are cleared first.
  // With no device they stay clear and disabled.
  for (UINT id : {IDC_SYNCOUT_NEVER, IDC_SYNCOUT_STARTSTOP, IDC_SYNCOUT_ALWAYS}) {
    EnableWindow(GetDlgItem(page, static_cast<int>(id)), named);
    CheckDlgButton(page, static_cast<int>(id), BST_UNCHECKED);
  }
  if (!named) return;
  // Two flags give four combinations for three buttons. Always open without full-frame messages
  // has no button, so `on` is 0 and nothing is checked.
  const UINT on = !p->mtcOutputSendFFMsgs ? (p->mtcOutputAlwaysOpen ? 0u : IDC_SYNCOUT_NEVER)
                  : p->mtcOutputAlwaysOpen ? IDC_SYNCOUT_ALWAYS
                                           : IDC_SYNCOUT_STARTSTOP;
  if (on) CheckDlgButton(page, static_cast<int>(on), BST_CHECKED);
}

void SyncClock_Show(HWND page, const tKVPREFS* p) {
  const bool named = p->mclkOutputDeviceName[0] != 0;
  for (UINT id : {IDC_SYNCCLK_START, IDC_SYNCCLK_NEVER, IDC_SYNCCLK_STARTSTOP}) {
    EnableWindow(GetDlgItem(page, static_cast<int>(id)), named);
    CheckDlgButton(page, static_cast<int>(id), BST_UNCHECKED);
  }
  if (!named) return;
  if (p->mclkOutputStartMsg == kSyncClockStart) CheckDlgButton(page, IDC_SYNCCLK_START, BST_CHECKED);
  // The two Song Position Pointer buttons both need mclkOutputSendSPP to be off. When it is on,
  // neither is checked, and the stored value stays until the user clicks one.
  if (!p->mclkOutputStartSPP && !p->mclkOutputSendSPP) CheckDlgButton(page, IDC_SYNCCLK_NEVER, BST_CHECKED);
  else if (p->mclkOutputStartSPP && !p->mclkOutputSendSPP) CheckDlgButton(page, IDC_SYNCCLK_STARTSTOP, BST_CHECKED);
}

// Both fields are written before the change is reported, so one click counts as one change and no
// half-updated pair is seen. The value types must match the field types exactly.
template <class A, class B>
void SyncAdv_StorePair(HWND page, tKVPREFSHEET* sheet, A& a, A va, B& b, B vb) {
  if (a == va && b == vb) return;
  a = va;
  b = vb;
  SyncAdv_Changed(page, sheet);
}

}  // namespace

// The result is in 100 ns units: four frames at 25 frames a second give 1600000. A negative count
// is taken as 0.
LONGLONG Sync_FramesTime(DWORD format, LONG frames) {
  _smpteval v{};
  v.kind = static_cast<LONG>(format);
  KVSMPTE_FrameCountToSMPTE(&v, static_cast<DWORD>(frames < 0 ? 0 : frames));
  return KVSMPTE_SMPTEToNanos(&v);
}

// The inverse of Sync_FramesTime, with times below zero taken as zero.
LONG Sync_TimeFrames(DWORD format, LONGLONG time) {
  _smpteval v{};
  v.kind = static_cast<LONG>(format);
  KVSMPTE_NanoToSMPTE(time < 0 ? 0 : time, &v);
  return static_cast<LONG>(KVSMPTE_SMPTEToFrameCount(&v));
}

LONGLONG Sync_TypedSlack(DWORD format, double seconds) {
  // The slack is held between four frames and one second, then rounded to whole milliseconds. At
  // 25 frames a second a typed 0.05 becomes 160 ms, and a typed 3 becomes one second.
  const double least = static_cast<double>(Sync_FramesTime(format, 4));
  double t = seconds * static_cast<double>(kSyncSecond);
  t = t < least ? least : t > static_cast<double>(kSyncSecond) ? static_cast<double>(kSyncSecond) : t;
  return std::llround(t / kSyncUnitsPerMs) * kSyncUnitsPerMs;
}

LONGLONG Sync_TypedDelay(DWORD format, double seconds) {
  const double x = seconds < 1 ? 1 : seconds > 5 ? 5 : seconds;
  // The extra millisecond makes up for a box that shows only three decimals. At 30 frames a second
  // 31 frames last 1.0333 s; typed as 1.033 that is 30.99 frames, and with the millisecond added
  // 31.02.
  LONGLONG t = static_cast<LONGLONG>(x * static_cast<double>(kSyncSecond)) + 10000;
  // The added millisecond can pass the upper limit, so a typed 5 has to be brought back from
  // 50010000 to 50000000.
  t = t < kSyncSecond ? kSyncSecond : t > 5 * kSyncSecond ? 5 * kSyncSecond : t;
  return Sync_FramesTime(format, Sync_TimeFrames(format, t));
}

INT_PTR CALLBACK SyncMtcInPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    tKVPREFSHEET* sheet = SyncAdv_Init(page, lParam);
    const UINT pairs[][2] = {{IDC_SYNCIN_PLAYTIME_SPIN, IDC_SYNCIN_PLAYTIME},
                             {IDC_SYNCIN_SLACK_SPIN, IDC_SYNCIN_SLACK},
                             {IDC_SYNCIN_DELAY_SPIN, IDC_SYNCIN_DELAY},
                             {IDC_SYNCIN_OFFSET_SPIN, IDC_SYNCIN_OFFSET}};
    for (const auto& pair : pairs)
      SendDlgItemMessageW(page, static_cast<int>(pair[0]), KVSPM_SETBUDDY,
                          reinterpret_cast<WPARAM>(GetDlgItem(page, static_cast<int>(pair[1]))), 9);
    SyncIn_Show(page, sheet);
    return TRUE;
  }
  tKVPREFSHEET* sheet = SyncAdv_Sheet(page);
  // A dialog gets messages before WM_INITDIALOG, when no block is attached yet.
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam), code = HIWORD(wParam);
      if (sheet->fInitializing) return TRUE;
      if (id == IDC_SYNCIN_FREEWHEEL && code == BN_CLICKED) {
        // The flag is stored first, because SyncIn_Show reads it to enable or disable the fields
        // that depend on it.
        sheet->pPrefs->mtcInputFreeWheel = IsDlgButtonChecked(page, IDC_SYNCIN_FREEWHEEL) == BST_CHECKED;
        SyncAdv_Changed(page, sheet);
        SyncIn_Show(page, sheet);
      } else if (code == EN_KILLFOCUS) {
        SyncIn_CommitOne(page, sheet, id);
      }
      return TRUE;
    }
    case WM_VSCROLL:
      SyncIn_OnSpin(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure's return value only says that the message was handled. The sheet reads
      // the real answer from DWLP_MSGRESULT, which counts only when TRUE is returned.
      SetWindowLongPtrW(page, DWLP_MSGRESULT,
                        SyncAdv_Notify(page, sheet, reinterpret_cast<const NMHDR*>(lParam), SyncIn_CommitAll));
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK SyncMtcOutPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SyncOut_Show(page, SyncAdv_Init(page, lParam)->pPrefs);
    return TRUE;
  }
  tKVPREFSHEET* sheet = SyncAdv_Sheet(page);
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED) return TRUE;
      tKVPREFS* p = sheet->pPrefs;
      switch (LOWORD(wParam)) {
        case IDC_SYNCOUT_NEVER: SyncAdv_StorePair(page, sheet, p->mtcOutputSendFFMsgs, FALSE, p->mtcOutputAlwaysOpen, FALSE); break;
        case IDC_SYNCOUT_STARTSTOP: SyncAdv_StorePair(page, sheet, p->mtcOutputSendFFMsgs, TRUE, p->mtcOutputAlwaysOpen, FALSE); break;
        case IDC_SYNCOUT_ALWAYS: SyncAdv_StorePair(page, sheet, p->mtcOutputSendFFMsgs, TRUE, p->mtcOutputAlwaysOpen, TRUE); break;
        default: return TRUE;
      }
      SyncOut_Show(page, p);
      return TRUE;
    }
    case WM_NOTIFY:
      // No commit is needed here, since each button stores its value when clicked.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, SyncAdv_Notify(page, sheet, reinterpret_cast<const NMHDR*>(lParam), nullptr));
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK SyncClockPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SyncClock_Show(page, SyncAdv_Init(page, lParam)->pPrefs);
    return TRUE;
  }
  tKVPREFSHEET* sheet = SyncAdv_Sheet(page);
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED) return TRUE;
      tKVPREFS* p = sheet->pPrefs;
      switch (LOWORD(wParam)) {
        case IDC_SYNCCLK_START: {
          // Clearing the box does not mean "no message": it selects Continue.
          const DWORD want = IsDlgButtonChecked(page, IDC_SYNCCLK_START) == BST_CHECKED ? kSyncClockStart : kSyncClockContinue;
          if (want != p->mclkOutputStartMsg) {
            p->mclkOutputStartMsg = want;
            SyncAdv_Changed(page, sheet);
          }
          break;
        }
        // Either button also turns mclkOutputSendSPP off. LONG{0} gives the value the field's own
        // type, which the template needs.
        case IDC_SYNCCLK_NEVER: SyncAdv_StorePair(page, sheet, p->mclkOutputStartSPP, LONG{0}, p->mclkOutputSendSPP, FALSE); break;
        case IDC_SYNCCLK_STARTSTOP: SyncAdv_StorePair(page, sheet, p->mclkOutputStartSPP, LONG{1}, p->mclkOutputSendSPP, FALSE); break;
        default: return TRUE;
      }
      SyncClock_Show(page, p);
      return TRUE;
    }
    case WM_NOTIFY:
      SetWindowLongPtrW(page, DWLP_MSGRESULT, SyncAdv_Notify(page, sheet, reinterpret_cast<const NMHDR*>(lParam), nullptr));
      return TRUE;
    default: return FALSE;
  }
}

// Returns 0 without opening anything when no kind has a port, and 1 once the sheet has run,
// whether it was confirmed or cancelled.
int SyncAdvanced_Show(HWND owner, DWORD flags, tKVPREFSHEET* sheet) {
  struct Page {
    bool shown;
    UINT dialog, title;
    DLGPROC proc;
  };
  const tKVPREFS* p = sheet->pPrefs;
  const Page pages[] = {
      {p->mtcInputDeviceName[0] != 0, IDD_SYNC_MTC_IN, kSyncMtcInTitle, SyncMtcInPage_DlgProc},
      {p->mtcOutputDeviceName[0] != 0, IDD_SYNC_MTC_OUT, kSyncMtcOutTitle, SyncMtcOutPage_DlgProc},
      {p->mclkOutputDeviceName[0] != 0, IDD_SYNC_CLOCK_OUT, kSyncClockTitle, SyncClockPage_DlgProc},
  };
  // The records and the header hold only pointers to these texts, so the buffers have to stay
  // valid for as long as the sheet is open.
  static WCHAR titles[3][KVPREFS_TITLECHARS];
  static WCHAR caption[KVPREFS_TITLECHARS];
  lstrcpynW(caption, App_String(kSyncSheetCaption), KVPREFS_TITLECHARS);
  PROPSHEETPAGEW records[KVSYNC_MAXPAGES]{};
  UINT count = 0;
  for (int i = 0; i < 3; ++i) {
    if (!pages[i].shown) continue;
    lstrcpynW(titles[i], App_String(pages[i].title), KVPREFS_TITLECHARS);
    // Records are packed while titles keep their fixed slots: with only MTC input and clock
    // output, records 0 and 1 use titles 0 and 2.
    PROPSHEETPAGEW& r = records[count++];
    r.dwSize = sizeof r;
    r.dwFlags = PSP_USETITLE;
    r.hInstance = GetModuleHandleW(nullptr);
    r.pszTemplate = MAKEINTRESOURCEW(pages[i].dialog);
    r.pszTitle = titles[i];
    r.pfnDlgProc = pages[i].proc;
    r.lParam = reinterpret_cast<LPARAM>(sheet);
  }
  if (!count) return 0;
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  // PSH_PROPSHEETPAGE says that ppsp points to an array of records, not to page handles.
  h.dwFlags = PSH_PROPSHEETPAGE | flags;
  h.hwndParent = owner;
  h.hInstance = GetModuleHandleW(nullptr);
  h.pszCaption = caption;
  h.nPages = count;
  h.ppsp = records;
  SyncPage_RunSheet(&h);
  return 1;
}
