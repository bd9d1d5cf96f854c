// The device export's command and dialog, and the job's last step on the GUI
// thread, which tells the user how the export failed.
#include <cstring>

#include "host/services.h"
#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/shell/help.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "playback/playctl.h"
#include "project/project.h"
#include "project/render_request.h"
#include "shell/strings.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/summary.h"
#include "video/tethra.h"
#include "video/tethra_device.h"

namespace {

constexpr DWORD kTethraJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH | KVJOB_HAS_PATH;
constexpr UINT kTethraJobString = 3769;       // "Initializing Tethra Components"
constexpr DWORD kTethraJobContext = 6;
// The error box's sentence for a failure without a box of its own:
// "An error occurred while exporting to Tethra."
constexpr DWORD kTethraErrorContext = 49;
constexpr DWORD kTethraCenterFlags = 32769;
constexpr DWORD kTethraSummaryTitle = 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24;

// The failures with a box of their own: caption and text.
struct TethraFailureBox {
  HRESULT code;
  UINT caption;
  UINT text;
};
constexpr TethraFailureBox kTethraFailureBoxes[] = {
    {KVERR_TETHRAWRITEPROTECTED, 3762, 3761},  // "Tethra Initialization Failure": write-protected
    {KVERR_TETHRAFULL, 3764, 3763},            // "Tethra File Transfer Failure": the medium is full
    {KVERR_TETHRACOMMUNICATION, 3762, 3765},   // the device or its software could not be reached
    {KVERR_TETHRACONVERT, 3767, 3766},         // "Tethra File Conversion Failure"
};

void TethraExport_TellFailure(HRESULT code) {
  if (SUCCEEDED(code) || code == KVERR_CANCELLED) return;
  HWND owner = Host_FrameWindow();
  for (const TethraFailureBox& box : kTethraFailureBoxes) {
    if (box.code != code) continue;
    KvMessageBox(owner, App_String(box.text), App_String(box.caption), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The others (no medium, busy, too many tracks, no LP2 rate, a failed
  // transfer) are told with the error table's message: none passes unseen.
  KvErrorHandler_MsgBox(owner, MB_ICONEXCLAMATION, kTethraErrorContext, code, nullptr, FALSE);
}

tKVTETHRAMETA* TethraDlg_Meta(HWND dialog) {
  return reinterpret_cast<tKVTETHRAMETA*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void TethraDlg_Init(HWND dialog, tKVTETHRAMETA* meta) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(meta));
  KvWndCenter(dialog, GetParent(dialog), nullptr, kTethraCenterFlags);
  tKVPROJECT* project = Host_CurrentProject();
  LPCWSTR title = project ? KvSummary_GetItemText(Project_GetSummaryInfo(project), kTethraSummaryTitle) : nullptr;
  if (title) lstrcpynW(meta->title, title, KVTETHRA_CHARS);
  SetDlgItemTextW(dialog, KVTETHRA_NAME, meta->title);
}

INT_PTR TethraExport_RunDialog(HWND owner, tKVTETHRAMETA* meta) {
  const LPARAM param = reinterpret_cast<LPARAM>(meta);
  if (HKVLANG lang = Host_Language())
    return KvDialogBoxParam(lang, MAKEINTRESOURCEW(KVTETHRA_DIALOG), owner, TethraExportDlg_Proc, param);
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KVTETHRA_DIALOG), owner, TethraExportDlg_Proc,
                         param);
}

}  // namespace

INT_PTR CALLBACK TethraExportDlg_Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTETHRAMETA* meta = TethraDlg_Meta(dialog);
  switch (msg) {
    case WM_INITDIALOG: TethraDlg_Init(dialog, reinterpret_cast<tKVTETHRAMETA*>(lParam)); return TRUE;
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(0, dialog, 0, info->iCtrlId, nullptr, nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      if (!meta) return FALSE;
      switch (LOWORD(wParam)) {
        case KVTETHRA_NAME:
          if (HIWORD(wParam) == EN_KILLFOCUS) GetDlgItemTextW(dialog, KVTETHRA_NAME, meta->title, KVTETHRA_CHARS);
          return TRUE;
        case IDOK:
          // The name as it stands when Export is pressed (Enter leaves no focus behind).
          GetDlgItemTextW(dialog, KVTETHRA_NAME, meta->title, KVTETHRA_CHARS);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

HRESULT TethraExport_JobRun(tKVJOB* job, int phase) {
  if (!job) return E_INVALIDARG;
  if (phase == 0) return TethraExport_RunOnThread(job);
  if ((job->flags & KVJOB_CANCELLED) || job->result == KVERR_CANCELLED) return KVERR_CANCELLED;
  TethraExport_TellFailure(job->result);
  return S_OK;
}

HRESULT Tethra_ExportCommand(HWND owner) {
  // A transport that would not stop has been told of already.
  if (const int stopped = PlayCtl_StopAll(0)) return stopped < 0 ? E_FAIL : S_FALSE;
  tKVTETHRAMETA meta{};
  if (TethraExport_RunDialog(owner, &meta) != IDOK) return E_FAIL;
  auto* r = reinterpret_cast<tKVTETHRAJOB*>(Job_Alloc(sizeof(tKVTETHRAJOB)));
  if (!r) return E_OUTOFMEMORY;
  // A job the manager drops unrun was cancelled: nothing reached the device.
  HRESULT result = KVERR_CANCELLED;
  r->job.run = TethraExport_JobRun;
  r->job.flags = kTethraJobFlags;
  r->job.stringId = kTethraJobString;
  r->job.errorContextId = kTethraJobContext;
  r->job.notify = RenderJob_Hooks().notify;
  r->meta = meta;
  r->result = &result;
  r->project = Host_CurrentProject();
  const HRESULT submitted = Job_Submit(&r->job);
  if (FAILED(submitted)) {
    Job_Free(&r->job);
    return submitted;
  }
  Job_WaitAll();
  return result;
}
