#include "softsynths/common/synthhelp.h"

BOOL SynthPage_ContextHelp(HWND page, HWND toolbar, LPARAM lParam, const tKVHELPMAP* map) {
  const auto* given = reinterpret_cast<const HELPINFO*>(lParam);
  if (!given) return FALSE;
  HELPINFO info = *given;
  // A toolbar is one control to the system: its buttons are told apart by
  // where the cursor is.
  if (toolbar && info.hItemHandle == toolbar) KvHelp_HitTestToolbar(toolbar, &info);
  return KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, page, 0, info.iCtrlId, map, nullptr);
}
