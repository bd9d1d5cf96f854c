// The envelope editor's point commands (its two context menus): clipboard
// messages to the focus window, curve kinds, values set to the range's
// ends or the default, delete, add, select all or none, reset and flip.
#include <initializer_list>

#include "platform/window/input.h"
#include "platform/window/message.h"
#include "res/commandids.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"

namespace {

LONG EcCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
tKVENVPOINT* EcPoints(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }

// Returns 1 only for a real change, and EnvEdit_OnCommand passes that on as its own result.
// EcSetCurve works the same way.
int EcSetValue(tKVENVELOPE* e, LONG index, float value) {
  tKVENVPOINT& p = EcPoints(e)[index];
  if (p.value == value) return 0;
  p.value = value;
  return 1;
}

int EcSetCurve(tKVENVELOPE* e, LONG index, LONG curve) {
  tKVENVPOINT& p = EcPoints(e)[index];
  if (p.curve == curve) return 0;
  p.curve = curve;
  return 1;
}

bool EcIn(UINT command, std::initializer_list<UINT> set) {
  for (UINT c : set)
    if (c == command) return true;
  return false;
}

}  // namespace

// Tries the clipboard, curve and value commands in turn before the switch. Moving the selection or
// sending a clipboard message returns 0, as does a command that needs a point when none is given.
int EnvEdit_OnCommand(tKVENVELOPESET* set, UINT command, tKVENVELOPE* envelope, LONG point, LONG x, LONG y, int) {
  if (!set || !envelope) return 0;
  // The clipboard commands go to whichever window holds the keys.
  static constexpr struct {
    UINT command, message;
  } kEcClipboard[] = {{KVCMD_EDIT_CUT, WM_CUT},
                      {KVCMD_EDIT_COPY, WM_COPY},
                      {KVCMD_EDIT_PASTE, WM_PASTE},
                      {KVCMD_EDIT_DELETE, WM_CLEAR}};
  for (const auto& c : kEcClipboard)
    if (command == c.command) {
      // GetFocus gives null when no window of this thread has the focus, and then nothing is sent.
      if (HWND focus = GetFocus()) SendMessageW(focus, c.message, 0, 0);
      return 0;
    }
  // Guards the indexing below: EcSetValue and EcSetCurve don't check their index.
  const bool onPoint = point >= 0 && point < EcCount(envelope);
  static constexpr struct {
    UINT command;
    LONG curve;
  } kEcCurves[] = {{KVCMD_ENVELOPE_HOLD, KVENVCURVE_HOLD},          {KVCMD_ENVELOPE_LINEAR_FADE, KVENVCURVE_LINEAR},
                   {KVCMD_ENVELOPE_FAST_FADE, KVENVCURVE_FAST},     {KVCMD_ENVELOPE_SLOW_FADE, KVENVCURVE_SLOW},
                   {KVCMD_ENVELOPE_SMOOTH_FADE, KVENVCURVE_SMOOTH}, {KVCMD_ENVELOPE_SHARP_FADE, KVENVCURVE_SHARP}};
  for (const auto& c : kEcCurves)
    if (command == c.command) return onPoint ? EcSetCurve(envelope, point, c.curve) : 0;
  // More ids than the menu's three set the same three values.
  if (EcIn(command, {KVCMD_ENVELOPE_POINT_SET_MAXIMUM, 41206, 41207, 41211, 41213, 41221}))
    return onPoint ? EcSetValue(envelope, point, envelope->max) : 0;
  if (EcIn(command, {KVCMD_ENVELOPE_POINT_SET_DEFAULT, 41208}))
    return onPoint ? EcSetValue(envelope, point, envelope->def) : 0;
  if (EcIn(command, {KVCMD_ENVELOPE_POINT_SET_MINIMUM, 41209, 41210, 41212, 41215, 41223}))
    return onPoint ? EcSetValue(envelope, point, envelope->min) : 0;
  switch (command) {
    case KVCMD_ENVELOPE_POINT_DELETE:
      if (!onPoint) return 0;
      // A selected point stands for the whole selection; an unselected one goes alone.
      // Envelope_DeletePoint refuses the anchor and returns 0.
      if (EnvEdit_IsPointSelected(set, envelope, point)) return EnvEdit_DeleteSelectedPoints(envelope, set);
      return Envelope_DeletePoint(set, envelope, point);
    case KVCMD_ENVELOPE_POINT_ADD: {
      LONGLONG tick = 0;
      float value = 0;
      // Only the tick is used. The new point gets the value the curve has there, not the one at
      // the mouse's height.
      EnvEdit_XYToPoint(set, envelope, x, y, &tick, &value);
      // A point already at that tick, or a tick before the first point, adds nothing and gives 0.
      return Envelope_InsertPointOnCurve(set, envelope, tick) >= 0 ? 1 : 0;
    }
    case KVCMD_ENVELOPE_SELECT_ALL: {
      // Works as a toggle: any selection is cleared, and only an empty one becomes all points.
      // With 5 points the range goes from none to first 0, count 5, and back.
      const bool any = set->selectionCount > 0;
      set->selectionFirst = any ? -1 : 0;
      set->selectionCount = any ? 0 : EcCount(envelope);
      return 0;
    }
    case KVCMD_ENVELOPE_RESET_ALL:
      // Cleared before the test below, so the selection goes even when the envelope is already at
      // its default and the result is 0.
      set->selectionFirst = -1;
      set->selectionCount = 0;
      if (EcCount(envelope) == 1 && EcPoints(envelope)[0].value == envelope->def) return 0;
      Envelope_Reset(envelope);
      return 1;
    // Flips only the given point, and gives 0 without one or when its value lies in the middle of
    // the range.
    case KVCMD_ENVELOPE_FLIP_ALL_POINTS: return onPoint ? Envelope_FlipPoint(envelope, point) : 0;
    default: return 0;
  }
}
