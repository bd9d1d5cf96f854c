#include "dialogs/renderas.h"

#include "dialogs/renderdlg.h"
#include "project/project.h"
#include "project/render.h"
#include "tarnk/core/errors/kvresult.h"
#include "platform/unicode.h"
#include "video/publish_wizard.h"

HRESULT RenderAs_Command(HWND owner, tKVPROJECT* project) {
  if (!project) return S_OK;
  tKVRENDERDESC desc{};
  lstrcpynW(desc.outputPath, Project_GetFilePath(project), 260);
  HRESULT hr = Render_GetProjectFormat(project, &desc);
  if (FAILED(hr)) return hr;
  if (hr == KVRENDER_S_NOTHING) return KVRENDER_E_NOTHING;
  desc.streams = desc.content & (KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO);
  desc.includeMarkers = 1;
  BOOL separate = FALSE;
  if (RenderDlg_Run(owner, project, &desc, &separate) != 0) {
    Render_ReleaseSettings(&desc);
    return S_OK;
  }
  if (separate) {
    hr = Render_TracksSeparately(project, &desc);
    Render_ReleaseSettings(&desc);
    return hr;
  }
  // A whole mix rendered to the end is what Publish offers next; the job
  // says when it has written the file.
  PublishWizard_ExpectRender(desc.outputPath);
  hr = Render_RenderMix(project, &desc);
  if (FAILED(hr)) PublishWizard_ExpectRender(nullptr);
  return hr;
}
