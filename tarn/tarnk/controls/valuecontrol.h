// What the kernel's value controls (trackbar, spinner) share: the value
// messages and the scroll-procedure protocol through which they report what
// the user did.
#pragma once

#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/scrollbar.h"

// Value messages.
#define KVVM_GETPOS 0x060A
#define KVVM_GETMIN 0x060B
#define KVVM_GETMAX 0x060C
#define KVVM_SETRANGE 0x060D  // wParam redraw; lParam min (low word), max (high word), each signed
#define KVVM_SETMIN 0x060E    // wParam redraw; lParam minimum
#define KVVM_SETMAX 0x060F    // wParam redraw; lParam maximum
#define KVVM_SETPOS 0x0610    // wParam redraw; lParam position; answers the stored position
#define KVVM_SETDEFAULT 0x0611

// Scroll codes: SB_LINEUP (0) to SB_ENDSCROLL (8), and the start of an
// action.
#define KVSB_BEGIN 9

// WM_COMMAND notification codes (high word) of the value controls.
#define KVVN_SETFOCUS 1
#define KVVN_KILLFOCUS 2
#define KVVN_BUTTONDOWN 3
#define KVVN_BUTTONUP 4

// WM_NOTIFY code of a key the control does not use; the header is followed
// by the virtual key, the repeat count and the key flags.
#define KVVN_UNHANDLEDKEY (-102)

// The answer to WM_MOUSEWHEEL.
#define KVVM_WHEELHANDLED 105

// (instance, control id, context, code, value); the result is ignored.
typedef int(CALLBACK* KVSCROLLPROC)(void* instance, UINT id, LPARAM context, int code, int value);

struct tKVKEYNOTIFY {
  NMHDR hdr;
  UINT vk;
  INT repeat;
  UINT keyFlags;
};

// The scroll step of the default scroll procedures: the new position for a
// code. Page 0 means a tenth of the range; Ctrl held multiplies the page by
// ten. Up, Page Up and the upper or right arrow add on both orientations.
int KvValue_Scroll(int code, int position, int minimum, int maximum, int line, int page, bool vertical);
// Below the minimum gives the minimum, else above the maximum the maximum.
inline int KvValue_Clamp(int v, int minimum, int maximum) { return v < minimum ? minimum : v > maximum ? maximum : v; }
// The default value of a range: 0 for a range around 0 (the minimum when the
// maximum is 0), otherwise its middle.
inline int KvValue_DefaultOf(int minimum, int maximum) {
  if (minimum < 0 && maximum >= 0) return maximum != 0 ? 0 : minimum;
  return static_cast<int>((static_cast<long long>(minimum) + maximum) / 2);
}
