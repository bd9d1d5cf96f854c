#include "mixer/mixerhelp.h"

BOOL MixerHelp_ContextPopup(HWND window, const HELPINFO* request, std::initializer_list<HWND> toolbars,
                            const tKVHELPMAP* map, DWORD defaultContext) {
  if (!request) return FALSE;
  HELPINFO info = *request;
  // A toolbar is one control to the system: the button is found by the point.
  for (HWND toolbar : toolbars) {
    if (!toolbar) continue;
    const int id = GetDlgCtrlID(toolbar);
    if (info.hItemHandle == toolbar || (id != 0 && info.iCtrlId == id)) {
      KvHelp_HitTestToolbar(toolbar, &info);
      break;
    }
  }
  const DWORD control = static_cast<DWORD>(info.iCtrlId);
  const tKVHELPMAP own[] = {{control, control}, {0, 0}};
  return KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, window, defaultContext, info.iCtrlId, map ? map : own, nullptr);
}
