// The "Export Loops" command: the render description of the project, the
// dialog that picks the folder and the writer, and the export job.
#include "host/job.h"
#include "host/services.h"
#include "media/loopexport.h"
#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "project/projcurrent.h"
#include "project/render.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

constexpr UINT kLoopExportTempFolderText = 1054;  // "You cannot save to the temporary directory. ..."

KVLOOPEXPORTDLG g_loopExportDialog = nullptr;

}  // namespace

void Loops_SetExportDialog(KVLOOPEXPORTDLG dialog) { g_loopExportDialog = dialog; }

HRESULT Loops_Export(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  if (!g_loopExportDialog) return E_UNEXPECTED;
  if (Host_StopAll(0) != 0) return E_FAIL;
  tKVRENDERDESC desc{};
  HRESULT hr = Render_GetProjectFormat(project, &desc);
  if (FAILED(hr)) return hr;
  if (hr == KVRENDER_S_NOTHING) return KVRENDER_E_NOTHING;
  desc.streams = KVRENDER_STREAM_AUDIO;
  const HWND frame = Host_FrameWindow();
  hr = S_OK;
  bool confirmed = g_loopExportDialog(frame, &desc) == 0 && desc.renderer;
  if (confirmed && Path_IsInTempFolder(desc.outputPath)) {
    Host_MessageBox(frame, Host_String(kLoopExportTempFolderText), nullptr, MB_OK | MB_ICONEXCLAMATION);
    confirmed = false;
  } else if (confirmed) {
    PlatComPtr<IKvRenderHooks> hooks;
    if (SUCCEEDED(desc.renderer->QueryInterface(IID_IKvRenderHooks, hooks.putVoid())) && hooks)
      hr = hooks->BeforeRender(frame, desc.outputPath);
  }
  Host_RefreshAll();
  if (confirmed && hr == S_OK) {
    const WAVEFORMATEX format = Render_WriterFormat(&desc);
    hr = Loops_QueueExportJob(project, desc.renderer, &format, desc.outputPath);
    if (hr == S_OK) Job_WaitAll();
  }
  Render_ReleaseSettings(&desc);
  // A cancelled overwrite question ends the command without a word.
  return hr == KVERR_CANCELLED ? S_OK : hr;
}
