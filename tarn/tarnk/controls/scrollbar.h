// The scroll-bar shell, class "KvKrn_ScrollBar_Class": keeps a position
// within a maximum like the progress bar but draws only black, and lets
// mouse clicks through to its parent.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVSCROLLBAR_CLASS u"KvKrn_ScrollBar_Class"

#define KVSBM_GETPOS 0x060A
#define KVSBM_GETMAX 0x060B
#define KVSBM_SETPOS 0x060C  // wParam non-zero: redraw at once
#define KVSBM_SETMAX 0x060D

struct tKVSCROLLBARSHELL {
  HWND hwnd;
  HFONT font;  // not owned
  DWORD styleFlag;
  DWORD unused;
  INT maximum;
  INT position;
};

extern "C" {
KVAPI BOOL ScrollBarInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL ScrollBarTerminate(HINSTANCE instance, LPCWSTR className);
}
