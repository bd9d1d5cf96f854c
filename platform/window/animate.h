// The animation control ("SysAnimate32"): plays a clip (animate_clip.h)
// from a module's "AVI" resource or a file, frame by frame on a timer.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

#define ANIMATE_CLASSW u"SysAnimate32"

#define ACS_CENTER 0x0001       // the frame centred in the window, which keeps its size
#define ACS_TRANSPARENT 0x0002  // the first pixel's colour shows the parent's background
#define ACS_AUTOPLAY 0x0004     // plays for ever once opened
#define ACS_TIMER 0x0008

// lParam: a resource name or id (in the module of wParam, else the
// control's) or a file name; NULL closes the clip. FALSE when it cannot be read.
#define ACM_OPENW (WM_USER + 103)
// wParam: times to play (-1 for ever); lParam: MAKELONG(first, last frame),
// last 0xFFFF for the clip's end. A single frame is only shown.
#define ACM_PLAY (WM_USER + 101)
#define ACM_STOP (WM_USER + 102)
#define ACM_ISPLAYING (WM_USER + 104)

// WM_COMMAND notices to the parent.
#define ACN_START 1
#define ACN_STOP 2
