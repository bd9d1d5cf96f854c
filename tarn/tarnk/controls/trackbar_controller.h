// What a game-controller component hands the trackbar with messages
// 0x7F0A-0x7F0E: its record of the controller and the bindings of axes and
// buttons to trackbars.
#pragma once

#include "platform/window/commctrl.h"
#include "tarnk/controls/dinputeffect.h"

#define KVTBM_CTL_RECORD 0x7F0A  // lParam the controller record
#define KVTBM_CTL_AXIS 0x7F0B    // wParam the axis that changed
#define KVTBM_CTL_OTHER 0x7F0C
#define KVTBM_CTL_BINDING 0x7F0D  // wParam binding index, lParam bit 7 button pressed
#define KVTBM_CTL_RECENTRE 0x7F0E

// WM_NOTIFY code of a controller message the trackbar leaves to its owner.
#define KVTBN_CONTROLLER (-108)

// Binding kinds.
#define KVTBB_AXIS 1
#define KVTBB_AXISTODEFAULT 2
#define KVTBB_RESET 3

struct tKVTBBINDING {
  INT kind;
  INT hAxis;    // axis index (0..11 of the joystick state) of a horizontal trackbar
  INT hScale;   // gain in 1/10000
  INT hOffset;  // added to the scaled axis value
  INT vAxis;
  INT vScale;
  INT vOffset;
  INT reserved;
};

struct tKVTBCONTROLLER {
  DWORD reserved1[2];
  IDirectInputEffect* effect;  // spring effect, or null
  void* bound;                 // the trackbar the force follows; written by the trackbar
  DWORD reserved2;
  DIJOYSTATE state;
  INT bindingCount;
  const tKVTBBINDING* bindings;
};

// The record of a message passed on.
struct tKVTBCONTROLLERNOTIFY {
  NMHDR hdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
