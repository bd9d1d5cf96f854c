// A game controller driving pans: a held pan button lets two axes steer the
// puck, a centring button centres it, the hat jumps to the eight edge
// positions, and a force-feedback spring holds the stick at the puck. The
// binding state is shared by all pans of the process and kept apart from
// the fader's: the pan's entries start at button + 64.
#include <cmath>

#include "platform/threads/timeapi.h"
#include "platform/window.h"
#include "platform/window/input.h"
#include "tarnk/controls/controller.h"
#include "tarnk/controls/pan_internal.h"
#include "tarnk/controls/valuecontrol.h"

namespace {

// Turns controller messages into puck positions. Pn_Controller stores the controller record and
// hands axis, button and hat messages to a handler; the handler sets the position and a
// saturation, and PanCtlFinish limits the puck, recomputes the levels and reports.
// Pn_ControllerSpring then maps the puck back to stick units. They share g_panCtl, so a record
// message has to come first: until then the other messages are passed on.
constexpr INT kPanCtlMinimumMappings = 3;
constexpr LPARAM kPanCtlHatCentred = 36000;
constexpr DWORD kPanCtlHatRestoreMs = 250;
constexpr double kPanCtlAxisSpan = 32767.0;

// wasHeld lags held by one PanCtlFinish call, and the difference between them yields the begin and
// end reports. entry is a copy, so axis messages need no new lookup.
struct PanCtlBinding {
  tKVCONTROLLERSTATE* record = nullptr;
  INT springScaleH = 0, springScaleV = 0;
  DWORD saturation = KVCTL_STRENGTH_NORMAL;
  bool held = false;
  bool wasHeld = false;
  UINT button = 0;
  tKVCONTROLLERMAP entry{};
  DWORD hatTime = 0;
  bool hatTimed = false;
  bool hatStraight = false, hatDiagonal = false;
  double hatDiagonalX = 0, hatDiagonalY = 0;
};
PanCtlBinding g_panCtl;

LRESULT PanCtlPassOn(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND to = p->notifyOwner ? p->notifyOwner : (p->hwnd ? GetParent(p->hwnd) : nullptr);
  return KvCtl_PassOn(to, p->hwnd, p->id, msg, wParam, lParam);
}

// Scale counts in ten-thousandths: at scale 10000 and offset 0 a deflection of 32767 gives 1.0, at
// 20000 about half of that does. The result can pass 1 or -1; limiting it is left to the later
// steps.
double PanCtlAxisPosition(int axis, int scale, int offset) {
  const long long product = (static_cast<long long>(KvCtl_Axis(g_panCtl.record, axis)) - KVCTL_AXISCENTRE) * scale;
  return (static_cast<double>(product) * 0.0001 + offset) / kPanCtlAxisSpan;
}

// The puck from the held button's two axes; the saturation holds the stick
// firmly only when a constraint moved the puck away from it.
void PanCtlReadAxes(tKVPAN* p) {
  const tKVCONTROLLERMAP& e = g_panCtl.entry;
  p->x = PanCtlAxisPosition(e.hAxis, e.hScale, e.hOffset);
  p->y = PanCtlAxisPosition(e.vAxis, e.vScale, e.vOffset);
  const double x = p->x, y = p->y;
  Pn_Constrain(p);
  g_panCtl.saturation = (x != p->x || y != p->y) ? KVCTL_STRENGTH_NORMAL : KVCTL_STRENGTH_STEERED;
}

LRESULT PanCtlFinish(tKVPAN* p) {
  // Set before the levels are computed, because Pn_ControllerSpring ignores a pan that is not the
  // bound one.
  g_panCtl.record->bound = p;
  if (p->style & KVPS_CIRCLE) {
    const double r = std::sqrt(p->x * p->x + p->y * p->y);
    if (r > 1.0) p->x /= r, p->y /= r;
  } else {
    p->x = Pn_Clamp(p->x);
    p->y = Pn_Clamp(p->y);
  }
  UINT before[KVPAN_SPEAKERS];
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) before[i] = p->levels[i];
  Pn_ComputeLevels(p);  // the spring follows with the saturation set above
  Pn_Invalidate(p);
  bool changed = false;
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) changed = changed || before[i] != p->levels[i];
  const bool held = g_panCtl.held;
  // A press reports its begin before the first track, and a release reports a changed position
  // before the end.
  if (held && !g_panCtl.wasHeld) Pn_Report(p, KVSB_BEGIN, 0);
  if (changed) Pn_Report(p, held ? SB_THUMBTRACK : SB_THUMBPOSITION, 0);
  if (!held && g_panCtl.wasHeld) Pn_Report(p, SB_ENDSCROLL, 0);
  g_panCtl.wasHeld = held;
  return 1;
}

LRESULT PanCtlAxis(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_panCtl.held) return PanCtlPassOn(p, msg, wParam, lParam);
  // The button is polled on each axis message during a hold, even for an unmapped axis, so a hold
  // whose release message did not arrive still ends here.
  if (!KvCtl_ButtonHeld(g_panCtl.record, g_panCtl.button)) {
    g_panCtl.held = false;
    g_panCtl.saturation = KVCTL_STRENGTH_NORMAL;
    return PanCtlFinish(p);
  }
  const int axis = static_cast<int>(wParam);
  if (axis != g_panCtl.entry.hAxis && axis != g_panCtl.entry.vAxis) return PanCtlPassOn(p, msg, wParam, lParam);
  PanCtlReadAxes(p);
  return PanCtlFinish(p);
}

LRESULT PanCtlButton(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam) {
  const tKVCONTROLLERSTATE* rec = g_panCtl.record;
  const tKVCONTROLLERMAP* e =
      rec->bindingCount >= kPanCtlMinimumMappings ? KvCtl_Entry(rec, static_cast<UINT>(wParam), KVCTL_PANBASE) : nullptr;
  if (!e || (e->kind != KVCTLK_PANBUTTON && e->kind != KVCTLK_PANCENTRE)) return PanCtlPassOn(p, msg, wParam, lParam);
  if (e->kind == KVCTLK_PANCENTRE) {
    p->x = p->y = 0;
    g_panCtl.saturation = KVCTL_STRENGTH_RECENTRE;
    return PanCtlFinish(p);
  }
  g_panCtl.entry = *e;
  g_panCtl.button = static_cast<UINT>(wParam);
  g_panCtl.held = (lParam & 0x80) != 0;
  if (!g_panCtl.held) {
    g_panCtl.saturation = KVCTL_STRENGTH_NORMAL;
    return PanCtlFinish(p);
  }
  // Saved before the axes are read, since Pn_Constrain measures the axis locks and the Alt and
  // Shift rules from the start position.
  p->startX = p->x;
  p->startY = p->y;
  p->startMode = p->mode;
  // The spring scales come from a mapping of axes 0 and 1 in that order; another mapping leaves
  // the earlier scales in place.
  if (e->hAxis == 0 && e->vAxis == 1) {
    g_panCtl.springScaleH = e->hScale;
    g_panCtl.springScaleV = e->vScale;
  }
  PanCtlReadAxes(p);
  return PanCtlFinish(p);
}

// The hat's eight directions, clockwise from up.
constexpr double kPanCtlHatX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr double kPanCtlHatY[8] = {1, 1, 0, -1, -1, -1, 0, 1};

LRESULT PanCtlHat(tKVPAN* p, LPARAM angle) {
  const DWORD now = GetTickCount();
  if (!g_panCtl.hatTimed) {
    g_panCtl.hatTime = now;
    g_panCtl.hatTimed = true;
  }
  // Example: up-right, then up, then centred 100 ms later restores up-right; after 250 ms or more,
  // up stays. The unsigned subtraction survives a wrap of the tick count.
  if (angle < 0 || angle > kPanCtlHatCentred) {
    // Letting go of a diagonal passes through a straight direction; a quick
    // one is taken as the diagonal the user meant.
    if (g_panCtl.hatDiagonal && g_panCtl.hatStraight && now - g_panCtl.hatTime < kPanCtlHatRestoreMs) {
      p->x = g_panCtl.hatDiagonalX;
      p->y = g_panCtl.hatDiagonalY;
    }
    g_panCtl.hatDiagonal = g_panCtl.hatStraight = false;
    g_panCtl.saturation = KVCTL_STRENGTH_RECENTRE;
    return PanCtlFinish(p);
  }
  // Adding half a sector rounds to the nearest 45 degrees: 4500 gives 6750 / 4500 = 1, up-right,
  // and 34000 gives 8, which the remainder turns into 0, up.
  const int d = static_cast<int>((angle + 2250) / 4500) % 8;
  double x = kPanCtlHatX[d], y = kPanCtlHatY[d];
  // Ctrl puts a diagonal on the unit circle, so (1, 1) becomes about (0.707, 0.707); straight
  // directions already have length 1.
  if (GetKeyState(VK_CONTROL) & 0x8000) {
    const double r = std::sqrt(x * x + y * y);
    x /= r, y /= r;
  }
  p->x = x;
  p->y = y;
  if (d % 2) {
    g_panCtl.hatDiagonal = true;
    g_panCtl.hatDiagonalX = x;
    g_panCtl.hatDiagonalY = y;
  } else {
    g_panCtl.hatStraight = true;
    g_panCtl.hatTime = now;
  }
  g_panCtl.saturation = KVCTL_STRENGTH_STEERED;
  return PanCtlFinish(p);
}

}  // namespace

LRESULT Pn_Controller(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == KVCTLM_RECORD) {
    g_panCtl.record = reinterpret_cast<tKVCONTROLLERSTATE*>(lParam);
    return PanCtlPassOn(p, msg, wParam, lParam);
  }
  if (!g_panCtl.record) return PanCtlPassOn(p, msg, wParam, lParam);
  switch (msg) {
    case KVCTLM_AXIS: return PanCtlAxis(p, msg, wParam, lParam);
    case KVCTLM_HAT: return PanCtlHat(p, lParam);
    case KVCTLM_BUTTON: return PanCtlButton(p, msg, wParam, lParam);
    case KVCTLM_RECENTRE:
      g_panCtl.saturation = KVCTL_STRENGTH_RECENTRE;
      return PanCtlFinish(p);
    default: return PanCtlPassOn(p, msg, wParam, lParam);
  }
}

// Inverse of the axis scaling without the offset: a puck at 0.5 gives 5000 at scale 10000 and 2500
// at 20000. Zero scales are turned away first because they are divisors.
void Pn_ControllerSpring(tKVPAN* p) {
  tKVCONTROLLERSTATE* rec = g_panCtl.record;
  if (!rec || !rec->effect || rec->bound != p || !g_panCtl.springScaleH || !g_panCtl.springScaleV) return;
  const DICONDITION conditions[2] = {
      KvCtl_Condition(static_cast<LONG>(std::floor(p->x * 100000000.0 / g_panCtl.springScaleH + 0.5)),
                      g_panCtl.saturation),
      KvCtl_Condition(static_cast<LONG>(std::floor(p->y * 100000000.0 / g_panCtl.springScaleV + 0.5)),
                      g_panCtl.saturation)};
  KvCtl_SetSpring(rec->effect, conditions);
}

// Without this the shared record would keep a pointer to a pan that has gone; another pan's
// binding is left alone.
void Pn_ControllerForget(tKVPAN* p) {
  if (g_panCtl.record && g_panCtl.record->bound == p) g_panCtl.record->bound = nullptr;
}
