/*
 * Shows the Windows open and save dialogs for a caller's path buffer. The three exported dialog
 * functions end in FileDlg_Run, which works on its own copy of the path and writes back only after
 * a successful choice. Options the dialog has no field for, such as the help context and whether
 * file types show, travel in a record on that function's stack, which the hook procedure picks up
 * when the dialog starts. KvInitOpenFileNameRecord stands apart, preparing a record for callers
 * that run the dialog themselves.
 */
#include "tarnk/browse/filedlg.h"

#include <cstring>

#include "platform/modules/module.h"
#include "platform/shell/help.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "platform/window/wnd.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

HINSTANCE FileDlg_KernelInstance() {
  // Looks the module up by the address of a function inside it, so the handle is right whether
  // this code sits in a DLL or in the program.
  return reinterpret_cast<HINSTANCE>(Plat_ModuleFromAddress(reinterpret_cast<const void*>(&KvSelectFileDlgEx)));
}

size_t FileDlg_Length(LPCWSTR text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// The shared body of the three exports.
HRESULT FileDlg_Run(bool save, HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                    DWORD* filterIndex, DWORD helpContextId, LPCWSTR helpFile, int showFileTypes, DWORD flags) {
  // Capacity counts characters, terminator included.
  if (!file || capacity < 1 || capacity > KVFILEDLG_WORKCHARS) return E_INVALIDARG;
  WCHAR work[KVFILEDLG_WORKCHARS] = {};
  // A result equal to capacity means no terminator was found inside the caller's buffer, and the
  // test below refuses it.
  const size_t length = FileDlg_Length(file, static_cast<size_t>(capacity));
  // The initial text must fit the working copy with its terminator.
  if (length >= KVFILEDLG_WORKCHARS || length >= static_cast<size_t>(capacity)) return E_INVALIDARG;
  std::memcpy(work, file, length * sizeof(WCHAR));

  // The hook keeps a pointer to this record. That holds because the dialog is modal: it is gone
  // before this function returns.
  tKVFILEDLGHOOKDATA data{};
  data.helpContextId = helpContextId;
  data.helpFile = helpFile;
  data.showFileTypes = showFileTypes;

  WCHAR folder[KVFILEDLG_WORKCHARS] = {};
  KvGetPathNameFromFilePath(work, folder, KVFILEDLG_WORKCHARS);
  // Finds where the file name starts, after the last backslash or colon. For "D:\Loops\kick.wav"
  // this is 9, so the dialog gets "kick.wav" as its name and the folder separately. With neither
  // character it stays 0.
  size_t nameAt = 0;
  for (size_t i = 0; i < length; ++i)
    if (work[i] == u'\\' || work[i] == u':') nameAt = i + 1;

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;  // the full form, with the reserved words and extended flags
  ofn.hwndOwner = owner;
  ofn.hInstance = FileDlg_KernelInstance();
  ofn.lpstrFilter = filter;
  // Filter indexes count from 1, so a caller without an index gets the first filter.
  ofn.nFilterIndex = filterIndex ? *filterIndex : 1;
  ofn.lpstrFile = work + nameAt;
  // The dialog writes its result where the name began: never tell it of
  // more room than the working copy has left there.
  const size_t room = KVFILEDLG_WORKCHARS - nameAt;
  ofn.nMaxFile = static_cast<DWORD>(static_cast<size_t>(capacity) < room ? static_cast<size_t>(capacity) : room);
  // An open without a folder passes null and leaves the starting folder to Windows; a save passes
  // the folder text even when it is empty.
  ofn.lpstrInitialDir = (save || folder[0]) ? folder : nullptr;
  ofn.lpstrTitle = title;
  ofn.Flags = flags;
  ofn.lCustData = reinterpret_cast<LPARAM>(&data);
  ofn.lpfnHook = KvFileDlg_HookProc;

  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  // Cancelling and a dialog error both end here as E_FAIL, with the caller's path and filter index
  // unchanged.
  if (!chosen) return E_FAIL;
  const size_t produced = FileDlg_Length(ofn.lpstrFile, ofn.nMaxFile);
  // Tested before either output is touched, so a result that leaves no room for the terminator
  // changes nothing.
  if (produced >= static_cast<size_t>(capacity)) return E_FAIL;
  if (filterIndex) *filterIndex = ofn.nFilterIndex;
  std::memcpy(file, ofn.lpstrFile, produced * sizeof(WCHAR));
  file[produced] = 0;
  return S_OK;
}

}  // namespace

extern "C" HRESULT KvSelectFileDlgEx(HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                                     DWORD* filterIndex, tKVMETRIC*, DWORD helpContextId, LPCWSTR helpFile, DWORD,
                                     int showFileTypes, DWORD flags) {
  // The metric handle and the unnamed DWORD are not used. The flags go through as given, and
  // Windows calls the hook only if they contain OFN_ENABLEHOOK; without it the help values and
  // showFileTypes have no effect.
  return FileDlg_Run(false, owner, title, file, capacity, filter, filterIndex, helpContextId, helpFile,
                     showFileTypes, flags);
}

extern "C" HRESULT KvSelectFileDlg(HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                                   DWORD* filterIndex, tKVMETRIC* metric, DWORD helpContextId, LPCWSTR helpFile,
                                   DWORD reserved, int showFileTypes) {
  return KvSelectFileDlgEx(owner, title, file, capacity, filter, filterIndex, metric, helpContextId, helpFile,
                           reserved, showFileTypes, KVFILEDLG_OPENFLAGS);
}

extern "C" HRESULT KvGetFileNameForWriteDlg(HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                                            DWORD* filterIndex, tKVMETRIC*, DWORD helpContextId, LPCWSTR helpFile,
                                            DWORD, int showFileTypes) {
  return FileDlg_Run(true, owner, title, file, capacity, filter, filterIndex, helpContextId, helpFile,
                     showFileTypes, KVFILEDLG_SAVEFLAGS);
}

extern "C" void KvInitOpenFileNameRecord(OPENFILENAMEW* record, LPWSTR buffer, DWORD capacity) {
  // The record is wiped whole, so callers must set owner, filter and title afterwards. The buffer
  // is only pointed to and has to outlive the dialog.
  if (!record) return;
  *record = OPENFILENAMEW{};
  record->lStructSize = sizeof(OPENFILENAMEW);
  record->hInstance = FileDlg_KernelInstance();
  record->lpstrFile = buffer;
  record->nMaxFile = capacity;
  record->nFilterIndex = 1;
  record->Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
}

extern "C" UINT_PTR CALLBACK KvFileDlg_HookProc(HWND hook, UINT msg, WPARAM, LPARAM l) {
  // Null until WM_INITDIALOG stores the pointer, so the later cases test it before use.
  auto* data = reinterpret_cast<tKVFILEDLGHOOKDATA*>(GetWindowLongPtrW(hook, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(l);
      // For an Explorer-style hook lParam is the OPENFILENAMEW itself, whose lCustData is the
      // record FileDlg_Run filled in.
      data = ofn ? reinterpret_cast<tKVFILEDLGHOOKDATA*>(ofn->lCustData) : nullptr;
      SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
      if (data && !data->showFileTypes) {
        // The hook window is a child of the real dialog, which owns the file type label (stc2) and
        // its box (cmb1).
        const HWND dialog = GetParent(hook);
        ShowWindow(GetDlgItem(dialog, stc2), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, cmb1), SW_HIDE);
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(l);
      if (!nm) return 0;
      // Sent once the dialog has finished arranging its controls, so centring works with the final
      // size.
      if (nm->code == CDN_INITDONE) {
        KvWndCenter(GetParent(hook), nullptr, nullptr, KVWNDCENTER_PARENT | KVWNDCENTER_UPPER_THIRD);
      } else if (nm->code == CDN_HELP) {
        KvHelp_ContextHelp(KVHELP_WINHELP, hook, data ? data->helpContextId : 0, HELP_CONTEXT,
                           data ? data->helpFile : nullptr);
        return 1;
      }
      return 0;
    }
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(l);
      // A nonzero answer keeps the dialog from handling the message itself; 0 lets it go on for
      // this one control.
      return (info && info->iCtrlId == 9) ? 0 : 1;
    }
    case WM_DESTROY:
      // Tells WinHelp that this window is done with it, whether or not help was opened.
      KvHelp_ContextHelp(KVHELP_WINHELP, hook, 0, HELP_QUIT, data ? data->helpFile : nullptr);
      return 0;
    default:
      return 0;
  }
}
