// What a game-controller service hands the value controls (fader, pan,
// trackbar) with messages 0x7F0A-0x7F0E: its record of the controller and
// the mapping of its buttons to controls. The record belongs to the sender
// and crosses module boundaries; the controls read it while a message is
// handled and write only its current target.
#pragma once

#include "platform/window/commctrl.h"
#include "tarnk/controls/dinputeffect.h"

#define KVCTLM_RECORD 0x7F0A    // lParam the controller record, or null to detach
#define KVCTLM_AXIS 0x7F0B      // wParam the axis index that moved
#define KVCTLM_HAT 0x7F0C       // lParam the hat angle in hundredths of a degree (pan)
#define KVCTLM_BUTTON 0x7F0D    // wParam button number, lParam bit 7 pressed
#define KVCTLM_RECENTRE 0x7F0E

// WM_NOTIFY code of a controller message the control leaves to its owner.
#define KVCTLN_NOTUSED (-108)

// Buttons of the device state; a mapping entry is found at button + base.
#define KVCTL_BUTTONS 32
#define KVCTL_FADERBASE 32
#define KVCTL_PANBASE 64
// Axis values run 0..65535 around this centre.
#define KVCTL_AXISCENTRE 32768
#define KVCTL_AXES 8

// Spring strengths (saturations).
#define KVCTL_STRENGTH_NORMAL 10000
#define KVCTL_STRENGTH_RECENTRE 5000
#define KVCTL_STRENGTH_STEERED 0

// Mapping kinds of the fader (and trackbar).
#define KVCTLK_AXIS 1
#define KVCTLK_AXISTONEUTRAL 2
#define KVCTLK_RESET 3
// Mapping kinds of the pan.
#define KVCTLK_PANBUTTON 1
#define KVCTLK_PANCENTRE 2

// One mapping entry (32 bytes).
struct tKVCONTROLLERMAP {
  INT kind;
  INT hAxis;    // axis index used by horizontal controls (and the pan's x)
  INT hScale;   // 10000 = 1.0
  INT hOffset;  // in axis units
  INT vAxis;
  INT vScale;
  INT vOffset;
  INT reserved;
};
static_assert(sizeof(tKVCONTROLLERMAP) == 32);

struct tKVCONTROLLERSTATE {
  DWORD reserved1[2];
  IDirectInputEffect* effect;  // the device's spring (condition) effect, or null
  void* bound;                 // the control the spring follows; written by the controls
  DWORD reserved2;
  DIJOYSTATE state;
  INT bindingCount;
  const tKVCONTROLLERMAP* bindings;
};

// A message a control did not use, passed to its owner as WM_NOTIFY -108.
struct tKVCTRLMSGNOTIFY {
  NMHDR hdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Sends the -108 notification from (from, id) to `to`; always 0.
LRESULT KvCtl_PassOn(HWND to, HWND from, UINT id, UINT msg, WPARAM wParam, LPARAM lParam);
// The mapping entry at `index`, or null: used only when the index lies
// inside the table and the button is a real one.
const tKVCONTROLLERMAP* KvCtl_Entry(const tKVCONTROLLERSTATE* rec, UINT button, UINT base);
// The value of an axis (0..7), the centre for any other index.
LONG KvCtl_Axis(const tKVCONTROLLERSTATE* rec, int axis);
bool KvCtl_ButtonHeld(const tKVCONTROLLERSTATE* rec, UINT button);
// Sets the spring's two condition records (x, then y) on the effect.
void KvCtl_SetSpring(IDirectInputEffect* effect, const DICONDITION conditions[2]);
// A condition record of a spring centred at `offset` with the saturation.
DICONDITION KvCtl_Condition(LONG offset, DWORD saturation);
