// The disc-at-once burn dialog: it only collects the recorder, the speed,
// the burn mode and the options; OK closes it and the burn runs under the
// progress window.
#include <cstdlib>

#include "cddrvs/kvcdx/burnprogress.h"
#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/daodlg.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/recorderpickers.h"
#include "platform/cd/cdrecorder.h"
#include "platform/shell/help.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// The three mode buttons must keep consecutive ids, 1024 to 1026, since the burn mode is computed
// as the distance from kDaoBurn.
constexpr int kDaoDrive = 226, kDaoSpeed = 227, kDaoEjectNow = 219, kDaoUnderrun = 1006, kDaoBurn = 1024,
              kDaoTestOnly = 1026, kDaoImage = 1027, kDaoErase = 220, kDaoEject = 221, kDaoCdText = 228,
              kDaoStatus = 225;
constexpr UINT_PTR kDaoTimer = 111;
constexpr UINT kDaoDeviceArrival = 0x8000, kDaoDeviceRemoved = 0x8004;

// Allocated in WM_INITDIALOG and freed in WM_DESTROY. The record belongs to the caller; the
// recorder handle belongs to the dialog and is null when no drive could be opened.
struct DaoDlgState {
  _kvdaoxburntag* record;
  DWORD refreshMs;
  HKVCD recorder;
  UINT_PTR timer;
};

// Null for messages that arrive before WM_INITDIALOG or after WM_DESTROY, which is why the
// handlers test it.
DaoDlgState* DaoDlgOf(HWND dialog) { return reinterpret_cast<DaoDlgState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }
BOOL DaoChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void DaoCheck(HWND dialog, int id, BOOL on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

// The disc's state in words, and whether a disc is in the drive.
BOOL DaoDlg_QueryDisc(HKVCD recorder, LPWSTR out, int size) {
  if (!recorder) {
    CdxString(315, out, size);
    return FALSE;
  }
  HCURSOR previous = SetCursor(KvGetUICursor(32514));
  // Zeroed first, so if the query fills nothing in, the flags read as no disc present.
  _mediainfo media{};
  tCDR_ERRORDATA error{};
  cdr_GetMediaInfo(recorder, &media);
  cdr_GetErrorState(recorder, &error);
  SetCursor(previous);
  const BOOL rewritable = (media.flags & KVCDMEDIA_REWRITABLE) != 0;
  // The order of the tests matters: each one relies on those before it. Only a disc that is
  // present and not empty is asked whether it is closed, and the rewritable flag picks the wording
  // for empty and closed discs.
  UINT id;
  if (!(media.flags & KVCDMEDIA_PRESENT))
    id = error.lastResult == 123 ? 322 : 321;
  else if (!(media.flags & KVCDMEDIA_NOTEMPTY))
    id = rewritable ? 319 : 320;
  else if (!(media.flags & KVCDMEDIA_CLOSED))
    id = 318;
  else
    id = rewritable ? 316 : 317;
  CdxString(id, out, size);
  return (media.flags & KVCDMEDIA_PRESENT) != 0;
}

void DaoDlg_UpdateStatus(HWND dialog, DaoDlgState* s) {
  WCHAR text[96];
  const BOOL present = DaoDlg_QueryDisc(s->recorder, text, 96);
  SetDlgItemTextW(dialog, kDaoStatus, text);
  // Any disc enables OK, even a closed one. Whether the burn can use it is settled later by
  // DaoRun_WaitForDisc, which asks the user for another.
  EnableWindow(GetDlgItem(dialog, IDOK), s->recorder && present);
}

void DaoDlg_CapabilityStates(HWND dialog, DaoDlgState* s) {
  cdrcaps_tag caps{};
  caps.size = KVCDCAPS_SIZE;
  // Without a recorder, or when its capabilities cannot be read, the underrun box is disabled.
  // Disabling leaves its check mark alone; Dao_ResolveOptions drops the option later if the drive
  // lacks it.
  const BOOL read = s->recorder && SUCCEEDED(cdr_GetDeviceCaps(s->recorder, &caps));
  EnableWindow(GetDlgItem(dialog, kDaoUnderrun), read && (caps.writeFeatures & KVCDWRITE_UNDERRUNPROOF));
  EnableWindow(GetDlgItem(dialog, kDaoEjectNow), s->recorder != nullptr);
}

void DaoDlg_FillSpeeds(HWND dialog, DaoDlgState* s, DWORD speed) {
  WCHAR max[16];
  CdxString(323, max, 16);
  SpeedList_Fill(dialog, kDaoSpeed, s->recorder, speed, max);
}

// The old handle is closed before the new one is opened, so the dialog holds one drive at most.
// Speeds, capabilities and status all depend on the handle and must be refreshed afterwards.
void DaoDlg_OpenChosenDrive(HWND dialog, DaoDlgState* s) {
  if (s->recorder) cdr_Close(s->recorder);
  s->recorder = RecorderList_OpenSelected(dialog, kDaoDrive, s->record->recorders, &s->record->recorder);
}

void DaoDlg_Init(HWND dialog, DaoDlgState* s) {
  _kvdaoxburntag* r = s->record;
  // The mode is the offset from the first button, so mode 1 checks button 1025. A mode beyond the
  // last known one shows as test only.
  const int radio = r->burnMode <= KVDAOX_MODE_TEST ? kDaoBurn + static_cast<int>(r->burnMode) : kDaoTestOnly;
  CheckRadioButton(dialog, kDaoBurn, kDaoTestOnly, radio);
  DaoCheck(dialog, kDaoErase, r->options & KVDAOX_OPT_ERASE);
  DaoCheck(dialog, kDaoEject, r->options & KVDAOX_OPT_EJECT);
  DaoCheck(dialog, kDaoUnderrun, r->options & KVDAOX_OPT_UNDERRUN);
  // The box means that an image is used while the option bit means that none is, so the sense is
  // reversed here and again in DaoDlg_Ok.
  DaoCheck(dialog, kDaoImage, !(r->options & KVDAOX_OPT_NOIMAGE));
  if (r->daoFlags & KVDAOX_FLAG_CDTEXT) {
    DaoCheck(dialog, kDaoCdText, r->options & KVDAOX_OPT_CDTEXT);
  } else {
    // The hidden box is also unchecked, so DaoDlg_Ok clears the CD-TEXT option for a record that
    // does not offer it.
    DaoCheck(dialog, kDaoCdText, FALSE);
    ShowWindow(GetDlgItem(dialog, kDaoCdText), SW_HIDE);
  }
  WCHAR none[32];
  CdxString(324, none, 32);
  // The list must be filled before a drive can be opened from it, and the drive must be open
  // before the three calls that follow read from it.
  RecorderList_Fill(dialog, kDaoDrive, r->recorders, &r->recorder, KVCDDEV_CAN_AUDIODAO, none);
  DaoDlg_OpenChosenDrive(dialog, s);
  DaoDlg_FillSpeeds(dialog, s, r->writeSpeed);
  DaoDlg_CapabilityStates(dialog, s);
  DaoDlg_UpdateStatus(dialog, s);
  s->timer = SetTimer(dialog, kDaoTimer, s->refreshMs, nullptr);
  // Comes after the box was set from the options, so it has the last word. With no path the box
  // stays off, OK then sets the no-image bit, and the run reads the record's own source. An image
  // that already exists gets different wording, as the run will reuse it.
  if (!r->imagePath || !r->imagePath[0]) {
    DaoCheck(dialog, kDaoImage, FALSE);
    EnableWindow(GetDlgItem(dialog, kDaoImage), FALSE);
  } else if (KvDoesFileExist(r->imagePath)) {
    WCHAR text[96];
    CdxString(326, text, 96);
    SetDlgItemTextW(dialog, kDaoImage, text);
  }
}

void DaoDlg_Ok(HWND dialog, DaoDlgState* s) {
  _kvdaoxburntag* r = s->record;
  r->writeSpeed = SpeedList_Selected(dialog, kDaoSpeed);
  // Clears just the bits this dialog has boxes for and sets them again from the boxes; other bits
  // pass through as the caller gave them.
  DWORD options = r->options &
                  ~(KVDAOX_OPT_ERASE | KVDAOX_OPT_EJECT | KVDAOX_OPT_UNDERRUN | KVDAOX_OPT_NOIMAGE | KVDAOX_OPT_CDTEXT);
  if (DaoChecked(dialog, kDaoErase)) options |= KVDAOX_OPT_ERASE;
  if (DaoChecked(dialog, kDaoEject)) options |= KVDAOX_OPT_EJECT;
  if (DaoChecked(dialog, kDaoUnderrun)) options |= KVDAOX_OPT_UNDERRUN;
  if (!DaoChecked(dialog, kDaoImage)) options |= KVDAOX_OPT_NOIMAGE;
  if (DaoChecked(dialog, kDaoCdText)) options |= KVDAOX_OPT_CDTEXT;
  r->options = options;
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK DaoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DaoDlgState* s = DaoDlgOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      s = static_cast<DaoDlgState*>(calloc(1, sizeof(DaoDlgState)));
      if (!s) {
        // The later WM_DESTROY finds no state and has nothing to release.
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      s->record = reinterpret_cast<_kvdaoxburntag*>(lParam);
      // The timer looks at the disc again every 8 seconds, so a disc changed by hand shows up
      // without a click.
      s->refreshMs = 8000;
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
      DaoDlg_Init(dialog, s);
      return 1;
    case WM_TIMER:
      if (s && wParam == kDaoTimer) DaoDlg_UpdateStatus(dialog, s);
      return 1;
    case WM_DEVICECHANGE:
      if (s && (wParam == kDaoDeviceArrival || wParam == kDaoDeviceRemoved)) {
        DaoDlg_UpdateStatus(dialog, s);
        DaoDlg_FillSpeeds(dialog, s, s->record->writeSpeed);
      }
      return 1;
    case WM_COMMAND: {
      if (!s) return 0;
      const int id = LOWORD(wParam), note = HIWORD(wParam);
      if (id == IDOK) {
        DaoDlg_Ok(dialog, s);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      } else if (id == kDaoDrive && note == CBN_SELCHANGE) {
        // Read before the list is refilled for the new drive, so the user's speed is offered as
        // the choice there too.
        const DWORD speed = SpeedList_Selected(dialog, kDaoSpeed);
        DaoDlg_OpenChosenDrive(dialog, s);
        DaoDlg_FillSpeeds(dialog, s, speed);
        DaoDlg_CapabilityStates(dialog, s);
        DaoDlg_UpdateStatus(dialog, s);
      } else if (id >= kDaoBurn && id <= kDaoTestOnly) {
        // Written to the record at the click and not at OK, so the chosen mode stays in the record
        // even if the dialog is cancelled.
        s->record->burnMode =
            static_cast<DWORD>(KvDlgWhichRadioButton(dialog, kDaoBurn, kDaoTestOnly, kDaoBurn) - kDaoBurn);
      } else if (id == kDaoErase) {
        DaoDlg_UpdateStatus(dialog, s);
      } else if (id == kDaoEjectNow) {
        if (s->recorder) cdr_Eject(s->recorder, 1);
        // Asks the drive at once rather than waiting for the timer, so OK is disabled as soon as
        // the drive reports no disc.
        DaoDlg_UpdateStatus(dialog, s);
      }
      return 1;
    }
    case WM_HELP: {
      // Pairs of control id and help topic, ended by the zero pair. A new control needs its own
      // pair here.
      static constexpr tKVHELPMAP kDaoHelp[] = {
          {1, 5080},    {2, 5090},    {202, 1040},  {226, 1040},  {203, 1050}, {227, 1050}, {219, 1030}, {1006, 5030},
          {1024, 5040}, {1025, 5040}, {1026, 5040}, {1027, 5050}, {220, 5060}, {221, 5070}, {228, 5100}, {0, 0}};
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, 0, info->iCtrlId, kDaoHelp, nullptr);
      return 1;
    }
    case WM_DESTROY:
      if (s) {
        if (s->timer) KillTimer(dialog, kDaoTimer);
        // Closes the dialog's handle before the dialog box call returns, so it is gone by the time
        // Dao_Run opens the drive for the burn.
        if (s->recorder) cdr_Close(s->recorder);
        // Messages such as WM_NCDESTROY still follow this one; with the pointer cleared they find
        // null and not freed memory.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        free(s);
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// A null record, a failed check, a cancelled dialog and a missing progress window all return 0, as
// does a burn that ended well, so 0 does not prove that a disc was written. Other values are the
// result of Dao_Run.
extern "C" LONG KvDAOX_Dialog(HWND owner, _kvdaoxburntag* record) {
  if (!record) return 0;
  CdxDialogScope scope;
  // Markers that break the Red Book never reach the dialog; the check told the user.
  if (Dao_CheckRecord(owner, record) != S_OK) return 0;
  // The template comes from the language module when one is loaded, else from this module's own
  // resources.
  const INT_PTR ended = KvCdx_Lang() ? KvDialogBoxParam(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_DAOBURN), owner,
                                                        DaoDlgProc, reinterpret_cast<LPARAM>(record))
                                     : DialogBoxParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_DAOBURN), owner,
                                                       DaoDlgProc, reinterpret_cast<LPARAM>(record));
  // Catches the failure values of the dialog call, 0 and -1, as well as Cancel.
  if (ended != IDOK) return 0;
  DaoProgress progress;
  if (!DaoProgress_Create(&progress, owner)) return 0;
  const HRESULT hr = Dao_Run(record, &progress);
  DaoProgress_Destroy(&progress);
  return hr;
}
