// Helpers the fader, pan and trackbar share for game-controller messages.
#include "tarnk/controls/controller.h"

#include "platform/window.h"

// Wraps unused controller messages in a WM_NOTIFY for the owner, looks up button mappings, reads
// axes and buttons, and sets the centring spring. The helpers keep no state and work on the record
// or effect the caller passes in.
LRESULT KvCtl_PassOn(HWND to, HWND from, UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVCTRLMSGNOTIFY note{};
  note.hdr.hwndFrom = from;
  note.hdr.idFrom = id;
  note.hdr.code = static_cast<UINT>(KVCTLN_NOTUSED);
  note.msg = msg;
  note.wParam = wParam;
  note.lParam = lParam;
  if (to) SendMessageW(to, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&note));
  return 0;
}

const tKVCONTROLLERMAP* KvCtl_Entry(const tKVCONTROLLERSTATE* rec, UINT button, UINT base) {
  // The count is checked for being positive before the cast below, where a negative one would turn
  // into a huge unsigned limit. Button 3 with base 32 gives index 35 and so needs at least 36
  // entries.
  if (!rec || !rec->bindings || button >= KVCTL_BUTTONS || rec->bindingCount <= 0) return nullptr;
  const UINT index = button + base;
  if (index >= static_cast<UINT>(rec->bindingCount)) return nullptr;
  return &rec->bindings[index];
}

// Reads rec without a null test, so the caller must have a record.
LONG KvCtl_Axis(const tKVCONTROLLERSTATE* rec, int axis) {
  const DIJOYSTATE& s = rec->state;
  switch (axis) {
    case 0: return s.lX;
    case 1: return s.lY;
    case 2: return s.lZ;
    case 3: return s.lRx;
    case 4: return s.lRy;
    case 5: return s.lRz;
    case 6: return s.rglSlider[0];
    case 7: return s.rglSlider[1];
    default: return KVCTL_AXISCENTRE;
  }
}

bool KvCtl_ButtonHeld(const tKVCONTROLLERSTATE* rec, UINT button) {
  return rec && button < KVCTL_BUTTONS && (rec->state.rgbButtons[button] & 0x80) != 0;
}

DICONDITION KvCtl_Condition(LONG offset, DWORD saturation) {
  DICONDITION c{};
  c.lOffset = offset;
  // Equal values on both sides make the spring pull alike in either direction.
  c.lPositiveCoefficient = c.lNegativeCoefficient = 10000;
  c.dwPositiveSaturation = c.dwNegativeSaturation = saturation;
  return c;
}

void KvCtl_SetSpring(IDirectInputEffect* effect, const DICONDITION conditions[2]) {
  if (!effect) return;
  // A local array makes sizeof cover both records; the parameter is only a pointer.
  DICONDITION params[2] = {conditions[0], conditions[1]};
  DIEFFECT e{};
  e.dwSize = sizeof e;
  e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  e.cbTypeSpecificParams = sizeof params;
  e.lpvTypeSpecificParams = params;
  // The device's answer changes nothing here: the spring is a courtesy.
  (void)effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART);
}
