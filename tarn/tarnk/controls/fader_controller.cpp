// A game controller driving faders: while a mapped button is held one axis
// sets the value, and a force-feedback spring holds the stick at the
// position that matches the fader. The binding state is shared by all
// faders of the process (only one follows the controller at a time) and
// kept apart from the pan's.
#include <algorithm>

#include "tarnk/controls/controller.h"
#include "tarnk/controls/fader_internal.h"

namespace {

// One set of binding state serves the whole process. entry is a copy of the mapping, taken when a
// button message arrives, so axis messages can use it without another lookup. wasActive trails
// active by one FaderCtlApply call, which is how the start and end of a gesture are noticed. Zero
// spring scales mean no usable mapping has been seen yet, and the spring stays off.
struct FaderCtlBinding {
  tKVCONTROLLERSTATE* record = nullptr;
  tKVCONTROLLERMAP entry{};
  UINT button = 0;
  bool active = false;
  bool wasActive = false;
  bool toNeutral = false;
  INT springScaleH = 0, springScaleV = 0;
};
FaderCtlBinding g_faderCtl;

LRESULT FaderCtlPassOn(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam) {
  return KvCtl_PassOn(Fd_Receiver(f), f->hwnd, f->id, msg, wParam, lParam);
}

int FaderCtlAxisIndex(const tKVFADER* f, const tKVCONTROLLERMAP& e) { return Fd_Vertical(f) ? e.vAxis : e.hAxis; }

// Scales the reading about the axis centre, clamps it to 0-65535 and maps that span onto the
// fader: 0 gives the minimum, 65535 the top. With a range of 0 to 100, a reading of 32767 gives
// 32767 * 100 / 65535 = 49, rounded down.
int FaderCtlValueFromAxis(const tKVFADER* f) {
  const tKVCONTROLLERMAP& e = g_faderCtl.entry;
  const bool vertical = Fd_Vertical(f);
  const long long raw = KvCtl_Axis(g_faderCtl.record, FaderCtlAxisIndex(f, e));
  const long long scale = vertical ? e.vScale : e.hScale, offset = vertical ? e.vOffset : e.hOffset;
  const long long a =
      std::clamp<long long>((raw - KVCTL_AXISCENTRE) * scale / 10000 + offset + KVCTL_AXISCENTRE, 0, 65535);
  // With toNeutral set, full deflection ends at the neutral value. It goes through Fd_Linear
  // because the interpolation runs before the taper step below.
  const long long top = g_faderCtl.toNeutral ? Fd_Linear(f, f->neutral) : f->maximum;
  int v = static_cast<int>(f->minimum + a * (top - f->minimum) / 65535);
  // The maximum skips the taper conversion, so full deflection lands on it exactly.
  if ((f->style & KVFS_TAPER) && v != f->maximum)
    v = KvValue_Untapered(false, f->taperOffset, f->taperSpan, f->minimum, f->maximum, v);
  return v;
}

// Writes one value to every channel in the mask, then moves the thumbs, repaints and reports, so a
// receiver sees the new positions. A fader on axis 0 or 1 also claims the record here, which
// Fd_ControllerSpring requires.
LRESULT FaderCtlApply(tKVFADER* f, int value, int strength) {
  if ((f->state & KVFST_CONTROLLERAXIS) && g_faderCtl.record) g_faderCtl.record->bound = f;
  const int v = Fd_Clamp(f, value);
  for (UINT c = 0; c < f->channelCount; ++c)
    if (f->channelMask >> c & 1) f->positions[c] = v;
  Fd_PlaceThumbsWith(f, strength);
  Fd_Invalidate(f, true);
  const bool active = g_faderCtl.active;
  // A press reports begin then track, held movement reports track, and a release reports position
  // then end. wasActive must change only after these tests.
  if (active && !g_faderCtl.wasActive) Fd_Report(f, KVSB_BEGIN);
  Fd_Report(f, active ? SB_THUMBTRACK : SB_THUMBPOSITION);
  if (!active && g_faderCtl.wasActive) Fd_Report(f, SB_ENDSCROLL);
  g_faderCtl.wasActive = active;
  return 1;
}

void FaderCtlMarkAxis(tKVFADER* f) {
  const int axis = FaderCtlAxisIndex(f, g_faderCtl.entry);
  if (axis == 0 || axis == 1)
    f->state |= KVFST_CONTROLLERAXIS;
  else
    f->state &= ~static_cast<DWORD>(KVFST_CONTROLLERAXIS);
}

// Dereferences the record unchecked, relying on Fd_Controller to have turned a null one away. Bit
// 0x80 of lParam distinguishes press from release.
LRESULT FaderCtlButton(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam) {
  const tKVCONTROLLERSTATE* rec = g_faderCtl.record;
  const tKVCONTROLLERMAP* e = rec->bindingCount > 1 ? KvCtl_Entry(rec, static_cast<UINT>(wParam), KVCTL_FADERBASE)
                                                    : nullptr;
  if (!e) return FaderCtlPassOn(f, msg, wParam, lParam);
  if (e->kind == KVCTLK_RESET) return FaderCtlApply(f, f->neutral, KVCTL_STRENGTH_RECENTRE);
  if (e->kind != KVCTLK_AXIS && e->kind != KVCTLK_AXISTONEUTRAL) return FaderCtlPassOn(f, msg, wParam, lParam);
  g_faderCtl.entry = *e;
  g_faderCtl.button = static_cast<UINT>(wParam);
  g_faderCtl.active = (lParam & 0x80) != 0;
  FaderCtlMarkAxis(f);
  // A release leaves before toNeutral and the spring scales are touched, and gives the first
  // channel's position to all masked channels.
  if (!g_faderCtl.active) return FaderCtlApply(f, f->positions[0], KVCTL_STRENGTH_NORMAL);
  g_faderCtl.toNeutral = e->kind == KVCTLK_AXISTONEUTRAL;
  // The scales are kept only from a mapping with horizontal on axis 0 and vertical on axis 1,
  // matching the order of the conditions array in Fd_ControllerSpring.
  if (e->hAxis == 0 && e->vAxis == 1) {
    g_faderCtl.springScaleH = e->hScale;
    g_faderCtl.springScaleV = e->vScale;
  }
  return FaderCtlApply(f, FaderCtlValueFromAxis(f), KVCTL_STRENGTH_STEERED);
}

LRESULT FaderCtlAxis(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_faderCtl.active) return FaderCtlPassOn(f, msg, wParam, lParam);
  // Checked before the axis index, so a release that sent no button message is noticed on the next
  // movement of any axis.
  if (!KvCtl_ButtonHeld(g_faderCtl.record, g_faderCtl.button)) {
    g_faderCtl.active = false;
    return FaderCtlApply(f, f->positions[0], KVCTL_STRENGTH_NORMAL);
  }
  if (static_cast<int>(wParam) != FaderCtlAxisIndex(f, g_faderCtl.entry)) return FaderCtlPassOn(f, msg, wParam, lParam);
  return FaderCtlApply(f, FaderCtlValueFromAxis(f), KVCTL_STRENGTH_STEERED);
}

}  // namespace

LRESULT Fd_Controller(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == KVCTLM_RECORD) {
    g_faderCtl.record = reinterpret_cast<tKVCONTROLLERSTATE*>(lParam);
    return FaderCtlPassOn(f, msg, wParam, lParam);
  }
  if (!g_faderCtl.record) return FaderCtlPassOn(f, msg, wParam, lParam);
  switch (msg) {
    case KVCTLM_AXIS: return FaderCtlAxis(f, msg, wParam, lParam);
    case KVCTLM_BUTTON: return FaderCtlButton(f, msg, wParam, lParam);
    case KVCTLM_RECENTRE: return FaderCtlApply(f, f->positions[0], KVCTL_STRENGTH_RECENTRE);
    default: return FaderCtlPassOn(f, msg, wParam, lParam);
  }
}

// Turns the first channel's position into a spring centre from -10000 to 10000, then divides by
// the axis scale to undo the scaling in FaderCtlValueFromAxis. For a range of 0 to 100, position
// 75 gives 5000, and a scale of 5000 makes that 10000. Only the fader bound to the record may move
// the spring.
void Fd_ControllerSpring(tKVFADER* f, int strength) {
  tKVCONTROLLERSTATE* rec = g_faderCtl.record;
  if (!rec || !rec->effect || rec->bound != f || !(f->state & KVFST_CONTROLLERAXIS)) return;
  // Both scales must be nonzero, since one of them is the divisor below.
  if (!g_faderCtl.springScaleH || !g_faderCtl.springScaleV) return;
  const bool vertical = Fd_Vertical(f);
  long long p = Fd_Linear(f, f->positions[0]);
  const long long range = static_cast<long long>(f->maximum) - f->minimum;
  if (range != 0) p = (p - f->minimum) * 20000 / range - 10000;
  const long long scale = vertical ? g_faderCtl.springScaleV : g_faderCtl.springScaleH;
  DICONDITION conditions[2] = {};
  conditions[vertical ? 1 : 0] = KvCtl_Condition(static_cast<LONG>(p * 10000 / scale), static_cast<DWORD>(strength));
  KvCtl_SetSpring(rec->effect, conditions);
}

// Moves the spring to the newly focused fader. The axis flag is needed, so a fader that has not
// yet had a suitable button message leaves the binding alone.
void Fd_ControllerFocus(tKVFADER* f) {
  tKVCONTROLLERSTATE* rec = g_faderCtl.record;
  if (!rec || !(f->state & KVFST_CONTROLLERAXIS) || rec->bound == f) return;
  rec->bound = f;
  Fd_ControllerSpring(f, KVCTL_STRENGTH_RECENTRE);
}

// Clears the record's pointer to this fader, so the record does not go on referring to it once it
// is gone. Another fader's binding is untouched.
void Fd_ControllerForget(tKVFADER* f) {
  if (g_faderCtl.record && g_faderCtl.record->bound == f) g_faderCtl.record->bound = nullptr;
}
