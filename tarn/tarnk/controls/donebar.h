// The kernel's progress bar, window class "KvKrn_DoneBar_Class": a passive
// sunken bar that prints its caption (the window text, a percentage, or
// both) in colours that change where the fill passes under it. Mouse
// messages pass through it to the window below.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVDONEBAR_CLASS u"KvKrn_DoneBar_Class"

// Style: the percentage follows the window text.
#define KVDBS_PERCENT 0x8000

// Messages.
#define KVDBM_GETPOS 0x060A
#define KVDBM_GETMAX 0x060B
#define KVDBM_SETPOS 0x060C  // wParam redraw, lParam position (negative: 0)
#define KVDBM_SETMAX 0x060D  // wParam redraw, lParam maximum (below 2: 1)

// Instance record, in the window's user data.
struct tKVDONEBAR {
  HWND hwnd;
  DWORD themed;
  HFONT font;
  DWORD fontOwned;
  DWORD showPercent;
  DWORD unused;
  LONG maximum;
  LONG position;
};

extern "C" {
KVAPI BOOL DoneBarInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL DoneBarTerminate(HINSTANCE module, LPCWSTR className);
}

// The caption as painted: the text, then the percentage when the text is
// empty or the style asks for it.
int DoneBar_Caption(HWND hwnd, const tKVDONEBAR* rec, LPWSTR out, int capacity);

// Moves the bar and sets its text to "N %" of `range` (0 counts as 1), as
// progress windows show their bars.
void DoneBar_ShowProgress(HWND bar, LONG position, LONG range);
