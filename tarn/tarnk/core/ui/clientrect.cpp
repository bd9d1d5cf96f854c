/*
 * Adds scroll bar sizes to the right and bottom of the client rectangle, going by the window's
 * style bits alone.
 */
#include "tarnk/core/ui/clientrect.h"

#include "platform/window.h"

extern "C" BOOL KvGetRealClientRect(HWND window, LPRECT rect) {
  if (!rect || !GetClientRect(window, rect)) return FALSE;
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  if (style & WS_VSCROLL) rect->right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) rect->bottom += GetSystemMetrics(SM_CYHSCROLL);
  return TRUE;
}
