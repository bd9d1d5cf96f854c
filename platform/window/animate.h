// The animation control ("SysAnimate32"). It keeps its place in a dialog and
// answers the ACM_ messages; this layer reads no AVI clips, so ACM_OPENW
// answers FALSE for any clip and the control stays empty (transparent with
// ACS_TRANSPARENT, else the dialog's face colour).
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

#define ANIMATE_CLASSW u"SysAnimate32"

#define ACS_CENTER 0x0001
#define ACS_TRANSPARENT 0x0002
#define ACS_AUTOPLAY 0x0004
#define ACS_TIMER 0x0008

#define ACM_OPENW (WM_USER + 103)  // lParam: a resource id or a file name; NULL closes
#define ACM_PLAY (WM_USER + 101)   // wParam: repeats (-1 for ever); lParam: MAKELONG(from, to)
#define ACM_STOP (WM_USER + 102)
#define ACM_ISPLAYING (WM_USER + 104)
