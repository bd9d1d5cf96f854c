// The placement control "KvKrn_Placement_Class": points on a field that the
// user selects, drags, nudges with the keys, adds by double-clicking empty
// space and resets from a context menu. Every change reaches the owner as a
// WM_NOTIFY carrying the item before and after it.
//
// placement_record.cpp: creation, the item list and the messages.
// placement_paint.cpp: geometry, edge arrows, items and labels.
// placement_input.cpp: mouse, keys, focus, blink, menu and the class.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

#define KVPLACEMENT_CLASS u"KvKrn_Placement_Class"

// Item kinds.
#define KVPK_CIRCLE 0
#define KVPK_CROSSHAIR 1
#define KVPK_SQUARE 2
#define KVPK_DOTTED 3
#define KVPK_HIDDEN 4

// Label positions.
#define KVPL_NONE 0
#define KVPL_ABOVE 1
#define KVPL_BELOW 2
#define KVPL_LEFT 3
#define KVPL_RIGHT 4

#define KVPM_GETCOUNT 0x0802
#define KVPM_ADDITEM 0x0803
#define KVPM_SETITEM 0x0804
#define KVPM_GETITEM 0x0805
#define KVPM_GETSELECTED 0x0806
#define KVPM_DELETEITEM 0x080B
#define KVPM_SETMAXCOUNT 0x080D
#define KVPM_SETMINCOUNT 0x080E
#define KVPM_REDRAW 0x080F
#define KVPM_SETCOUNT 0x0810
#define KVPM_SELECT 0x0811
#define KVPM_SETXSTEPS 0x0812
#define KVPM_SETYSTEPS 0x0813
#define KVPM_GETCURSORS 0x0814
#define KVPM_SETCURSORS 0x0815
#define KVPM_GETFLAGS 0x081E
#define KVPM_SETFLAGS 0x081F
// To the owner with flags bit 0: wParam -> tKVPLACEBKGND.
#define KVPM_PAINTBACKGROUND 0x0820

// Flags.
#define KVPF_OWNERBACKGROUND 0x1
#define KVPF_OWNERMENU 0x2

// Notification codes.
#define KVPN_ADDED 2101
#define KVPN_PICKED 2102
#define KVPN_RESET 2103
#define KVPN_MOVED 2104
#define KVPN_RIGHTCLICK 2107

#define KVPLACEMENT_MAXITEMS 1000
#define KVPLACEMENT_RESETCMD 2151
#define KVPLACEMENT_BLINKTIMER 2060

struct tKVPLACEITEM {
  double x;  // fraction of the width, 0 left
  double y;  // fraction of the height, 0 top
  UINT kind;
  UINT selectable;
  INT ownerValue;    // the owner's; not used by the control
  float ownerScale;  // the owner's; not used by the control
  float red, green, blue;
  WCHAR label[130];
  UINT labelPosition;
  COLORREF textColour;
  COLORREF outlineColour;
  float size;
  RECT extent;  // relative to the point; used when not empty
  UINT clamp;
  UINT edgeArrow;
};

struct tKVPLACEBKGND {
  HWND hwnd;
  RECT rect;
  HDC dc;
};

struct tKVPLACEMENT {
  NMHDR hdr;
  INT index;
  tKVPLACEITEM before;
  tKVPLACEITEM after;
  HWND hwnd;
  DWORD style;
  HWND owner;
  RECT client;
  POINT dragOffset;
  UINT dragging;
  INT selected;
  INT maxCount;
  INT minCount;
  tKVLIST* items;
  tKVPLACEITEM dragStart;
  INT margin;
  UINT blink;
  DWORD flags;
  double xSteps[2];  // fine, with Ctrl
  double ySteps[2];
  UINT cursors[3];  // dragging, over an item, elsewhere
};

extern "C" {
KVAPI BOOL PlacementInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL PlacementTerminate(HINSTANCE instance, LPCWSTR className);
}
