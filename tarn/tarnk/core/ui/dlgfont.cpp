/*
 * Under an ANSI code page other than 1252, walks the dialog's child windows and sends each the
 * font; windows nested deeper are not reached.
 */
#include "tarnk/core/ui/dlgfont.h"

#include "platform/unicode.h"
#include "platform/window.h"
#include "tarnk/core/ui/uifont.h"

extern "C" BOOL KvDlgInitFont(HWND dialog, HFONT font) {
  if (GetACP() == CP_1252) return FALSE;
  if (!font) font = KvGetUIFont(KVDLGFONT_DEFAULT_ID);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return TRUE;
}
