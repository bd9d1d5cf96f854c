// The kernel's tab control, window class "KvKrn_TabControl_Class": a
// one-row strip of text tabs joined by transition pieces, with optional
// check boxes, scroll buttons, reordering by dragging and an insertion mark.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVTABCONTROL_CLASS u"KvKrn_TabControl_Class"

// Window styles (low 16 bits).
#define KVTCS_BOTTOM 0x0001
#define KVTCS_FOCUSRECT 0x0020
#define KVTCS_FOCUSONCLICK 0x0040
#define KVTCS_FLAT 0x0080
#define KVTCS_NOBOLD 0x0100
#define KVTCS_DOUBLEBUFFER 0x0200

// Setup block flags.
#define KVTCF_REORDER 0x1
#define KVTCF_CHECKBOXES 0x2
#define KVTCF_TOOLTIPS 0x4

// Messages.
#define KVTCM_GETCURSEL 0x0601
#define KVTCM_SETCURSEL 0x0602
#define KVTCM_GETITEMTEXT 0x0603
#define KVTCM_SETITEMTEXT 0x0604
#define KVTCM_GETITEMDATA 0x0605
#define KVTCM_SETITEMDATA 0x0606
#define KVTCM_GETITEMS 0x0607
#define KVTCM_SETITEMS 0x0608
#define KVTCM_SETDEFERPAINT 0x0609
#define KVTCM_SETSTYLE 0x060A
#define KVTCM_HITTEST 0x060B
#define KVTCM_DROPINDEX 0x060C
#define KVTCM_SHOWINSERTMARK 0x060D
#define KVTCM_HIDEINSERTMARK 0x060E
#define KVTCM_SETREORDER 0x060F
#define KVTCM_ISDRAGGING 0x0610
#define KVTCM_SETUSERVALUE 0x0611
#define KVTCM_GETCOUNT 0x0612
#define KVTCM_GETITEMRECT 0x0613
#define KVTCM_GETSCROLLBUTTONSRECT 0x0614

// WM_NOTIFY codes; the header is followed by 32-bit values.
#define KVTCN_RCLICK 0x1000      // {tab index}
#define KVTCN_MOVED 0x1001       // {origin index, new index}
#define KVTCN_CHECKCLICK 0x1002  // {tab index, the tab's check value}

#define KVTAB_TEXTLEN 32

// One entry of the setup block: 72 bytes.
struct tKVTABENTRY {
  WCHAR text[KVTAB_TEXTLEN];  // zero-terminated
  DWORD data;
  DWORD check;  // 0 shows the box checked
};

// The setup block (creation parameter, KVTCM_SETITEMS, KVTCM_GETITEMS):
// cbSize, count and flags, then entries; it holds (cbSize - 8) / 72 of them.
struct tKVTABSETUP {
  DWORD cbSize;
  DWORD count;
  DWORD flags;
  tKVTABENTRY entries[1];
};

static_assert(sizeof(tKVTABENTRY) == 72);
static_assert(sizeof(tKVTABSETUP) == 84);

extern "C" {
// 1 when the class was registered.
KVAPI BOOL TabControlInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL TabControlTerminate(HINSTANCE module, LPCWSTR className);
// The transition pieces (look 0 classic, else flat), 11 cells of W x T in
// the top orientation; W and T go to `size` when given. Null on failure.
KVAPI HIMAGELIST TabControl_GenerateTransitions(int look, SIZE* size);
}
