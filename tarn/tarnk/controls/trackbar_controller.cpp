// A game controller driving trackbars: axis bindings that move the value
// and a spring force kept centred on it.
#include <algorithm>

#include "platform/window.h"
#include "tarnk/controls/trackbar_controller.h"
#include "tarnk/controls/trackbar_internal.h"

namespace {

// Turns game controller messages into trackbar values and sets the centre of a force effect to
// match. Tb_Controller stores the controller record and routes later messages: SelectBinding
// starts or ends a drive, and AxisChanged follows the axis while the button is held. Both set the
// value through Apply, and what they do not handle goes to the notify window through PassOn. The
// state is shared by all trackbars, and the record's bound pointer names the one that may update
// the force.
constexpr int kAxisCount = 12;
constexpr int kButtonCount = 32;

// One controller for the process; every trackbar lives on the GUI thread.
struct ControllerState {
  tKVTBCONTROLLER* record = nullptr;
  int bindingIndex = -1;
  tKVTBBINDING binding{};
  bool active = false;
  bool wasActive = false;
  bool toDefault = false;
  int forceScaleX = 0, forceScaleY = 0;
};
ControllerState g_controller;

// Returns 0 whatever the receiver answers, so a result of 1 from Tb_Controller means the message
// was handled here.
LRESULT PassOn(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTBCONTROLLERNOTIFY note{};
  note.hdr.hwndFrom = tb->hwnd;
  note.hdr.idFrom = tb->id;
  note.hdr.code = static_cast<UINT>(KVTBN_CONTROLLER);
  note.msg = msg;
  note.wParam = wParam;
  note.lParam = lParam;
  SendMessageW(Tb_NotifyWindow(tb), WM_NOTIFY, tb->id, reinterpret_cast<LPARAM>(&note));
  return 0;
}

int BoundAxis(const tKVTRACKBAR* tb) { return Tb_Vertical(tb) ? g_controller.binding.vAxis : g_controller.binding.hAxis; }

int ValueFromAxis(const tKVTRACKBAR* tb) {
  const tKVTBBINDING& b = g_controller.binding;
  const bool vertical = Tb_Vertical(tb);
  const int axis = BoundAxis(tb);
  // The joystick state read as twelve 32-bit values; an index past them
  // reads the centre.
  long long raw = 32768;
  if (axis >= 0 && axis < kAxisCount) raw = reinterpret_cast<const LONG*>(&g_controller.record->state)[axis];
  const long long scale = vertical ? b.vScale : b.hScale, offset = vertical ? b.vOffset : b.hOffset;
  // Scale is in ten-thousandths around the centre 32768. A raw 49152 with scale 5000 and offset 0
  // gives 16384 / 2 + 32768 = 40960, which on an untapered range of 0 to 100 becomes 62.
  const long long a = std::clamp<long long>((raw - 32768) * scale / 10000 + offset + 32768, 0, 65535);
  // For a binding to the default, the whole axis travel covers only minimum to default. The
  // default is tapered first because the result is untapered below.
  const long long top = g_controller.toDefault ? Tb_Tapered(tb, tb->defaultValue) : tb->maximum;
  int v = static_cast<int>(tb->minimum + a * (top - tb->minimum) / 65535);
  if ((tb->style & KVTBS_TAPER) && v != tb->maximum) v = Tb_Untapered(tb, v);
  return v;
}

void Apply(tKVTRACKBAR* tb, int value, int saturation) {
  // Bound before the position is set, since Tb_UpdateForce ignores a trackbar that is not the
  // bound one.
  if ((tb->flags & KVTBF_FORCE) && g_controller.record) g_controller.record->bound = tb;
  Tb_SetPosition(tb, value, true, saturation);
  const int v = tb->position;
  const bool active = g_controller.active;
  // A drive reports KVSB_BEGIN once, then SB_THUMBTRACK per change, and ends with SB_THUMBPOSITION
  // followed by SB_ENDSCROLL. A change outside a drive reports SB_THUMBPOSITION alone.
  if (active && !g_controller.wasActive) Tb_Report(tb, KVSB_BEGIN, v);
  Tb_Report(tb, active ? SB_THUMBTRACK : SB_THUMBPOSITION, v);
  if (!active && g_controller.wasActive) Tb_Report(tb, SB_ENDSCROLL, v);
  g_controller.wasActive = active;
}

LRESULT SelectBinding(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam) {
  const tKVTBCONTROLLER* rec = g_controller.record;
  if (rec->bindingCount <= 0 || !rec->bindings || wParam >= static_cast<WPARAM>(rec->bindingCount))
    return PassOn(tb, msg, wParam, lParam);
  const tKVTBBINDING& b = rec->bindings[wParam];
  if (b.kind == KVTBB_RESET) {
    Apply(tb, tb->defaultValue, KVTB_SAT_RECENTRE);
    return 1;
  }
  if (b.kind != KVTBB_AXIS && b.kind != KVTBB_AXISTODEFAULT) return PassOn(tb, msg, wParam, lParam);
  g_controller.bindingIndex = static_cast<int>(wParam);
  g_controller.binding = b;
  // The 0x80 bit marks a press. Without it the current position is applied unchanged, which closes
  // a running drive.
  g_controller.active = (lParam & 0x80) != 0;
  const int axis = BoundAxis(tb);
  // The effect has conditions for two axes only, so a binding to another axis gets no force.
  if (axis == 0 || axis == 1)
    tb->flags |= KVTBF_FORCE;
  else
    tb->flags &= ~KVTBF_FORCE;
  if (!g_controller.active) {
    Apply(tb, tb->position, KVTB_SAT_NORMAL);
    return 1;
  }
  g_controller.toDefault = b.kind == KVTBB_AXISTODEFAULT;
  // Other axis pairs keep the earlier scales. These start at 0, which keeps Tb_UpdateForce from
  // acting until such a binding is used.
  if (b.hAxis == 0 && b.vAxis == 1) {
    g_controller.forceScaleX = b.hScale;
    g_controller.forceScaleY = b.vScale;
  }
  Apply(tb, ValueFromAxis(tb), KVTB_SAT_DRIVEN);
  return 1;
}

LRESULT AxisChanged(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_controller.active) return PassOn(tb, msg, wParam, lParam);
  const int button = g_controller.bindingIndex;
  // The binding index doubles as the button number. If that button is found up, the drive ends
  // here even without a release message.
  const bool held = button >= 0 && button < kButtonCount && (g_controller.record->state.rgbButtons[button] & 0x80);
  if (!held) {
    g_controller.active = false;
    Apply(tb, tb->position, KVTB_SAT_NORMAL);
    return 1;
  }
  if (static_cast<int>(wParam) == BoundAxis(tb)) {
    Apply(tb, ValueFromAxis(tb), KVTB_SAT_DRIVEN);
    return 1;
  }
  return PassOn(tb, msg, wParam, lParam);
}

}  // namespace

LRESULT Tb_Controller(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == KVTBM_CTL_RECORD) {
    // A null lParam detaches the controller, after which other messages are just passed on.
    g_controller.record = reinterpret_cast<tKVTBCONTROLLER*>(lParam);
    return PassOn(tb, msg, wParam, lParam);
  }
  if (!g_controller.record) return PassOn(tb, msg, wParam, lParam);
  switch (msg) {
    case KVTBM_CTL_AXIS: return AxisChanged(tb, msg, wParam, lParam);
    case KVTBM_CTL_BINDING: return SelectBinding(tb, msg, wParam, lParam);
    case KVTBM_CTL_RECENTRE:
      Apply(tb, tb->position, KVTB_SAT_RECENTRE);
      return 1;
    default: return PassOn(tb, msg, wParam, lParam);
  }
}

void Tb_UpdateForce(tKVTRACKBAR* tb, int saturation) {
  tKVTBCONTROLLER* rec = g_controller.record;
  if (!rec || !rec->effect || rec->bound != tb || !(tb->flags & KVTBF_FORCE)) return;
  const int scale = Tb_Vertical(tb) ? g_controller.forceScaleY : g_controller.forceScaleX;
  // Tested before the division by scale below.
  if (!g_controller.forceScaleX || !g_controller.forceScaleY) return;
  long long n = Tb_Tapered(tb, tb->position);
  const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
  // Maps the range to -10000 to 10000: 75 on an untapered 0 to 100 gives 5000. With a scale of
  // 5000 the offset below then becomes 10000.
  if (range != 0) n = (n - tb->minimum) * 20000 / range - 10000;
  DICONDITION conditions[2] = {};
  // The other axis keeps its zeroed condition and so gets no force.
  DICONDITION& c = conditions[Tb_Vertical(tb) ? 1 : 0];
  c.lOffset = static_cast<LONG>(n * 10000 / scale);
  c.lPositiveCoefficient = c.lNegativeCoefficient = 10000;
  c.dwPositiveSaturation = c.dwNegativeSaturation = static_cast<DWORD>(saturation);
  DIEFFECT effect{};
  effect.dwSize = sizeof effect;
  effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  effect.cbTypeSpecificParams = sizeof conditions;
  effect.lpvTypeSpecificParams = conditions;
  // Sends only the conditions and does not restart a playing effect.
  rec->effect->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART);
}

void Tb_TakeForce(tKVTRACKBAR* tb) {
  tKVTBCONTROLLER* rec = g_controller.record;
  // A trackbar that already holds the force returns here, so recentring happens only when the
  // holder changes.
  if (!rec || rec->bound == tb || !(tb->flags & KVTBF_FORCE)) return;
  rec->bound = tb;
  Tb_SetPosition(tb, tb->position, false, KVTB_SAT_RECENTRE);
}

// Call this before the trackbar's memory goes away, as the record keeps a plain pointer to it.
// Another trackbar's binding is left alone.
void Trackbar_Unbind(tKVTRACKBAR* tb) {
  if (g_controller.record && g_controller.record->bound == tb) g_controller.record->bound = nullptr;
}
