// The kernel's static control, window class "KvKrn_Static_Class": a packed
// DIB, a GDI bitmap or the window text, with a clickable link look, end
// ellipsis, a dithered disabled look for bitmaps and aspect-keeping fits.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVSTATIC_CLASS u"KvKrn_Static_Class"

// Styles (low 16 bits). The low nibble is the text kind.
#define KVSS_KINDMASK 0x000F
#define KVSS_CENTER 1
#define KVSS_RIGHT 2
#define KVSS_LEFTNOWORDWRAP 12
#define KVSS_FRAMEFIRST 4  // kinds 4 to 9 draw a frame
#define KVSS_FRAMELAST 9
#define KVSS_LINK 0x0010
#define KVSS_ZOOMDIB 0x0020
#define KVSS_HITTEST 0x0040
#define KVSS_NOPREFIX 0x0080
#define KVSS_SINGLELINE 0x0F00  // any of these bits
#define KVSS_ENDELLIPSIS 0x1000
#define KVSS_KEEPCOLORS 0x2000
#define KVSS_SHRINKTOFIT 0x4000
#define KVSS_STRETCH 0x8000

// Messages.
#define KVSTM_LOADBITMAP 0x060A    // wParam module or 0, lParam resource name
#define KVSTM_SETBITMAP 0x060B     // lParam bitmap (the control owns it) or 0
#define KVSTM_SETDIB 0x060C        // lParam packed DIB (copied)
#define KVSTM_SETTEXTCOLOR 0x060D  // wParam use flag, lParam COLORREF

// WM_NOTIFY code of a click on a link.
#define KVSTN_CLICKED (-105)

extern "C" {
// Makes the disabled-bitmap brush and registers the class; 1 when the class
// was registered.
KVAPI BOOL StaticInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL StaticTerminate(HINSTANCE module, LPCWSTR className);
}
