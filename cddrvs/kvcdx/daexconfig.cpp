// "Configure": how hard an extraction works against jitter, level 0 to 3.
#include <algorithm>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/daexpreview.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Runs a small modal dialog in which a trackbar picks a level from 0 to 3 while two text fields
// name and describe it. The caller's value is copied first, the dialog procedure edits that copy
// through a pointer kept in DWLP_USER, and the copy goes back only on OK. A scroll stores the new
// number and then redraws both texts from it.
constexpr int kConfigTrackbar = 3610, kConfigName = 3722, kConfigText = 3723;
constexpr DWORD kConfigMaxLevel = 3;

// String ids go in pairs from 286, name first and text second, so level 2 takes 290 and 291. The
// clamp keeps the ids within the four pairs.
void DaexConfig_Show(HWND dialog, LONG level) {
  const LONG shown = std::clamp<LONG>(level, 0, kConfigMaxLevel);
  WCHAR text[160];
  CdxString(286 + 2 * shown, text, 160);
  SetDlgItemTextW(dialog, kConfigName, text);
  CdxString(287 + 2 * shown, text, 160);
  SetDlgItemTextW(dialog, kConfigText, text);
}

INT_PTR CALLBACK DaexConfigProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* level = reinterpret_cast<DWORD*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      level = reinterpret_cast<DWORD*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      HWND trackbar = GetDlgItem(dialog, kConfigTrackbar);
      SendMessageW(trackbar, KVVM_SETRANGE, TRUE, MAKELPARAM(0, kConfigMaxLevel));
      SendMessageW(trackbar, KVVM_SETPOS, TRUE, static_cast<LPARAM>(std::min(*level, kConfigMaxLevel)));
      DaexConfig_Show(dialog, static_cast<LONG>(*level));
      return 1;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND trackbar = reinterpret_cast<HWND>(lParam);
      // lParam is null for a window's own scroll bars, and the level pointer is null until
      // WM_INITDIALOG has stored it.
      if (!level || !trackbar || GetDlgCtrlID(trackbar) != kConfigTrackbar) return 0;
      const int position = Trackbar_DefScrollProc(message, wParam, trackbar, 1, 1);
      *level = position < 0 ? 0 : std::min<DWORD>(static_cast<DWORD>(position), kConfigMaxLevel);
      DaexConfig_Show(dialog, static_cast<LONG>(*level));
      return 1;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam, so they are masked off before the compare.
      if ((wParam & 0xFFF0) == SC_SCREENSAVE) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return 1;
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

INT_PTR DaexConfig_Run(HWND owner, DWORD* level) {
  if (!level) return IDCANCEL;
  DWORD copy = *level;
  const INT_PTR ended =
      KvCdx_Lang() ? KvDialogBoxParam(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_DAEXCONFIG), owner, DaexConfigProc,
                                      reinterpret_cast<LPARAM>(&copy))
                   : DialogBoxParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_DAEXCONFIG), owner, DaexConfigProc,
                                     reinterpret_cast<LPARAM>(&copy));
  // Any ending but IDOK, a dialog that failed to open included, leaves the caller's level as it
  // was.
  if (ended == IDOK) *level = copy;
  return ended;
}
