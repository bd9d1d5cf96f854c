// The envelope editor's line and point menus: the items greyed, relabelled
// and checked for the hit, the command run on the clicked point or on each
// selected point, all inside one undo step that is kept only when
// something changed.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "tarnk/core/text/format.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"
#include "tracks/envelope_menu.h"
#include "tracks/envelope_text.h"
#include "res/commandids.h"

namespace {

// Only the pointer is kept, so the table must outlive its use here. It is null until set, and each
// entry is checked before it is called.
const tKVENVMENUSERVICES* g_envMenuServices = nullptr;

// The point commands from Delete to Set To come once per menu.
constexpr UINT kEmnOncePerMenuFirst = KVCMD_ENVELOPE_POINT_DELETE, kEmnOncePerMenuLast = KVCMD_ENVELOPE_POINT_SET_TO;
// Pairs each fade command with its curve, so the menu can check the current curve's item and
// remove all fades from an envelope that only jumps.
constexpr struct {
  UINT command;
  LONG curve;
} kEmnCurves[] = {{KVCMD_ENVELOPE_HOLD, KVENVCURVE_HOLD},          {KVCMD_ENVELOPE_LINEAR_FADE, KVENVCURVE_LINEAR},
                  {KVCMD_ENVELOPE_FAST_FADE, KVENVCURVE_FAST},     {KVCMD_ENVELOPE_SLOW_FADE, KVENVCURVE_SLOW},
                  {KVCMD_ENVELOPE_SMOOTH_FADE, KVENVCURVE_SMOOTH}, {KVCMD_ENVELOPE_SHARP_FADE, KVENVCURVE_SHARP}};
constexpr int kEmnLabelChars = 64;

LONG EmnCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
tKVENVPOINT* EmnPoints(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }
bool EmnIsParam(const tKVENVELOPE* e) { return e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM; }
// A switch or a list of choices that only jumps has no fades to choose.
bool EmnJumpsOnly(const tKVENVELOPE* e) {
  return EmnIsParam(e) && (e->paramType == 2 || e->paramType == 3) && (e->paramCaps & 1u);
}
// A negative first index or a count of zero means no selection.
bool EmnHasSelection(const tKVENVELOPESET* set) { return set->selectionFirst >= 0 && set->selectionCount > 0; }

void EmnEnable(HMENU menu, UINT command, bool on) {
  EnableMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The command is passed again as the new item's id, so later calls by command still find the item.
void EmnRelabel(HMENU menu, UINT command, LPCWSTR text) {
  ModifyMenuW(menu, command, MF_BYCOMMAND | MF_STRING, command, text);
}

// "Set to <label>", or gone when the value is the default's.
void EmnRangeItem(HMENU menu, UINT command, float value, float def, LPCWSTR label) {
  // The default's own item is exempt, since it is called with value equal to def and would
  // otherwise delete itself. With min 0 and def 0, the minimum item goes because the default item
  // already sets that value.
  if (command != KVCMD_ENVELOPE_POINT_SET_DEFAULT && value == def) {
    DeleteMenu(menu, command, MF_BYCOMMAND);
    return;
  }
  // Without a label the item keeps the text it was loaded with.
  if (!label[0]) return;
  // The extra 16 characters hold the prefix: 7 for "Set to ", up to 63 of label and the terminator
  // make 71 of 80.
  WCHAR text[kEmnLabelChars + 16];
  KvPrintF(text, kEmnLabelChars + 16, u"Set to %s", label);
  EmnRelabel(menu, command, text);
}

bool EmnSelected(const tKVENVELOPESET* set, LONG point) {
  return EmnHasSelection(set) && point >= set->selectionFirst && point < set->selectionFirst + set->selectionCount;
}

// Flip: the selection, else the points in the host's time selection, else all.
int EmnFlip(tKVENVELOPESET* set, tKVENVELOPE* e) {
  int changed = 0;
  if (EmnHasSelection(set)) {
    // The end is limited to the point count, in case the selection reaches past the list.
    const LONG end = std::min(EmnCount(e), set->selectionFirst + set->selectionCount);
    for (LONG i = set->selectionFirst; i < end; ++i) changed |= Envelope_FlipPoint(e, i);
    return changed;
  }
  LONGLONG start = 0, length = 0;
  const tKVENVMENUSERVICES* s = g_envMenuServices;
  if (s && s->timeSelection && s->timeSelection(&start, &length) && length != 0) {
    // The length may be negative: start 100 with length -40 gives 60 to 100. Both ends are
    // included.
    const LONGLONG from = std::min(start, start + length), to = std::max(start, start + length);
    for (LONG i = 0; i < EmnCount(e); ++i) {
      // Point positions are relative to the set's origin while the time selection is in host
      // ticks, so the origin is added before comparing.
      const LONGLONG t = EmnPoints(e)[i].position + set->origin;
      if (t >= from && t <= to) changed |= Envelope_FlipPoint(e, i);
    }
    // A time selection that covers no point changes nothing; it does not fall through to flipping
    // all.
    return changed;
  }
  if (EmnCount(e) == 0) return 0;
  Envelope_FlipAll(e);
  return 1;
}

int EmnEditValue(tKVENVELOPESET* set, tKVENVELOPE* e, LONG point) {
  const tKVENVMENUSERVICES* s = g_envMenuServices;
  tKVENVHOST* host = static_cast<tKVENVHOST*>(set->host);
  if (!s || !s->editValue || !host || point < 0 || point >= EmnCount(e)) return 0;
  float value = EmnPoints(e)[point].value;
  if (!s->editValue(host->window, e, point, EnvEdit_PointToXY(set, e, point, TRUE), &value)) return 0;
  // Clamped before the comparison, so typing 5 on a point already at a maximum of 1 counts as no
  // change and leaves no undo step.
  value = std::clamp(value, e->min, e->max);
  if (EmnPoints(e)[point].value == value) return 0;
  EmnPoints(e)[point].value = value;
  return 1;
}

}  // namespace

void EnvEdit_SetMenuServices(const tKVENVMENUSERVICES* services) { g_envMenuServices = services; }
const tKVENVMENUSERVICES* EnvEdit_MenuServices() { return g_envMenuServices; }

// Works on a freshly loaded popup, since items are deleted and relabelled for this one hit. The
// first point, index 0, can be neither deleted nor cut.
void EnvEdit_PrepareMenu(tKVENVELOPESET* set, tKVENVELOPE* e, HMENU menu, int popup, LONG point, LONGLONG tick) {
  if (!set || !e || !menu) return;
  const tKVENVMENUSERVICES* s = g_envMenuServices;
  const bool canCopy = s && s->canCopy && s->canCopy();
  const bool canPaste = s && s->canPaste && s->canPaste();
  if (popup == KVENVMENU_POINT) {
    EmnEnable(menu, KVCMD_ENVELOPE_POINT_DELETE, point != 0);
    EmnEnable(menu, KVCMD_EDIT_CUT, canCopy && point != 0);
    EmnEnable(menu, KVCMD_EDIT_COPY, canCopy);
    EmnEnable(menu, KVCMD_EDIT_PASTE, canPaste);
    WCHAR minText[kEmnLabelChars] = {}, maxText[kEmnLabelChars] = {}, defText[kEmnLabelChars] = {};
    Envelope_GetRangeLabels(e, minText, maxText, defText, kEmnLabelChars);
    EmnRangeItem(menu, KVCMD_ENVELOPE_POINT_SET_MAXIMUM, e->max, e->def, maxText);
    EmnRangeItem(menu, KVCMD_ENVELOPE_POINT_SET_MINIMUM, e->min, e->def, minText);
    EmnRangeItem(menu, KVCMD_ENVELOPE_POINT_SET_DEFAULT, e->def, e->def, defText);
    SetMenuDefaultItem(menu, KVCMD_ENVELOPE_POINT_SET_DEFAULT, FALSE);
  } else {
    EmnEnable(menu, KVCMD_EDIT_CUT, canCopy);
    EmnEnable(menu, KVCMD_EDIT_COPY, canCopy);
    EmnEnable(menu, KVCMD_EDIT_DELETE, canCopy);
    EmnEnable(menu, KVCMD_EDIT_PASTE, canPaste);
    if (Envelope_HasPointAt(e, tick)) EmnEnable(menu, KVCMD_ENVELOPE_POINT_ADD, false);
    else SetMenuDefaultItem(menu, KVCMD_ENVELOPE_POINT_ADD, FALSE);
  }
  // For a line, point is the segment's first point, whose curve shapes the segment. An index
  // outside the list shows the linear fade as checked.
  const LONG curve = point >= 0 && point < EmnCount(e) ? EmnPoints(e)[point].curve : KVENVCURVE_LINEAR;
  for (const auto& c : kEmnCurves)
    CheckMenuItem(menu, c.command, MF_BYCOMMAND | (c.curve == curve ? MF_CHECKED : MF_UNCHECKED));
  if (!EmnIsParam(e)) DeleteMenu(menu, KVCMD_ENVELOPE_PROPERTIES, MF_BYCOMMAND);
  if (EmnJumpsOnly(e)) {
    for (const auto& c : kEmnCurves) DeleteMenu(menu, c.command, MF_BYCOMMAND);
    DeleteMenu(menu, KVCMD_ENVELOPE_POINT_SET_TO, MF_BYCOMMAND);
  }
  const bool selection = EmnHasSelection(set);
  if (selection) EmnRelabel(menu, KVCMD_ENVELOPE_SELECT_ALL, u"Select None");
  LONGLONG start = 0, length = 0;
  // Uses the same test as EmnFlip, so the label tells what the command will act on.
  const bool timeSelection = s && s->timeSelection && s->timeSelection(&start, &length) && length != 0;
  if (selection || timeSelection) EmnRelabel(menu, KVCMD_ENVELOPE_FLIP_ALL_POINTS, u"Fl&ip Selected Points");
}

// The result decides whether EnvEdit_RightPress keeps the undo step, so it must be nonzero for a
// real edit. Command 0 means the popup was dismissed.
int EnvEdit_RunMenuCommand(tKVENVELOPESET* set, tKVENVELOPE* e, UINT command, LONG point, LONG x, LONG y) {
  if (!set || !e || command == 0) return 0;
  if (command == KVCMD_ENVELOPE_FLIP_ALL_POINTS) return EmnFlip(set, e);
  if (command == KVCMD_ENVELOPE_POINT_SET_TO) return EmnEditValue(set, e, point);
  if (command == KVCMD_ENVELOPE_PROPERTIES) {
    // Only an envelope bound to an effect has one to show.
    const tKVENVMENUSERVICES* s = g_envMenuServices;
    if (EmnIsParam(e) && e->fxIndex >= 0 && s && s->showEffect) {
      // A point of -1 becomes 0. With no points the upper bound is also 0, and the count check
      // below keeps the empty list from being read.
      const LONG at = std::clamp<LONG>(point, 0, std::max<LONG>(EmnCount(e) - 1, 0));
      s->showEffect(set, e, set->origin + (EmnCount(e) > 0 ? EmnPoints(e)[at].position : 0));
    }
    // Showing the effect edits nothing, so it reports no change.
    return 0;
  }
  const bool once = command >= kEmnOncePerMenuFirst && command <= kEmnOncePerMenuLast;
  // A click outside the selection acts on the clicked point alone, leaving the selected ones
  // untouched.
  if (once || !EmnSelected(set, point)) return EnvEdit_OnCommand(set, command, e, point, x, y, 0);
  // Every selected point in order; a command that shrinks the selection
  // ends the walk early.
  int changed = 0;
  // The selection and the count are tested anew on each pass because the command may alter both.
  // With first 2 and count 3 the walk covers points 2, 3 and 4.
  for (LONG i = set->selectionFirst; EmnSelected(set, i) && i < EmnCount(e); ++i)
    changed |= EnvEdit_OnCommand(set, command, e, i, x, y, 0);
  return changed;
}

int EnvEdit_RightPress(tKVENVELOPESET* set, int x, int y, WPARAM keys) {
  tKVENVHOST* host = set ? static_cast<tKVENVHOST*>(set->host) : nullptr;
  if (!host || IsRectEmpty(&set->rect)) return 0;
  // A right press while the left button drags does nothing.
  if (keys & MK_LBUTTON) return 1;
  LONG point = -1;
  POINT offset{};
  const int hit = EnvEdit_HitTestEx(set, x, y, -1, &point, &offset);
  // Must follow the hit test, which sets the current envelope that is fetched here.
  tKVENVELOPE* e = EnvEdit_GetCurrentEnvelope(set);
  if (!e || hit == KVENVHIT_NONE) return 0;
  EnvEdit_SetActive(set, set->currentIndex);
  const tKVENVMENUSERVICES* s = g_envMenuServices;
  // The press is taken even without a menu; by now the envelope under the mouse is already the
  // active one.
  if (!s || !s->loadPopup || !s->showPopup) return 1;
  // A selected segment counts as a line; a selected point as a point.
  const POINT at = point >= 0 ? EnvEdit_PointToXY(set, e, point, TRUE) : POINT{x, y};
  // The hit test reports both selected points and selected segments as KVENVHIT_SELECTED. A
  // segment that is not vertical is hit only from 5 pixels right of its first point, so a distance
  // of up to 4 means the point itself.
  const bool onPoint = hit == KVENVHIT_POINT || (hit == KVENVHIT_SELECTED && std::abs(at.x - x) <= 4);
  const int popup = onPoint ? KVENVMENU_POINT : KVENVMENU_LINE;
  HMENU menu = s->loadPopup(popup);
  if (!menu) return 1;
  LONGLONG tick = 0;
  float value = 0;
  EnvEdit_XYToPoint(set, e, x, y, &tick, &value);
  EnvEdit_PrepareMenu(set, e, menu, popup, point, tick);
  // The undo step is opened and recorded before the command runs, so that it holds the state from
  // before the edit. Each path below must close it, as changed or as unchanged.
  EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND);
  EnvEdit_RecordUndo(set);
  POINT screen{x, y};
  // Only the popup needs screen coordinates; the command still gets the client x and y.
  if (host->window) ClientToScreen(host->window, &screen);
  // The popup is destroyed by this call, so menu must not be used after it.
  const UINT command = s->showPopup(host->window, menu, screen);
  if (EnvEdit_RunMenuCommand(set, e, command, point, x, y)) {
    EnvEdit_AfterEdit(set, e, 1);
    EnvEdit_EndChanged(set);
  } else {
    EnvEdit_EndUnchanged(set);
  }
  // Redrawn even when nothing was edited, since the press may have made another envelope active.
  if (host->window) InvalidateRect(host->window, &set->rect, FALSE);
  return 1;
}
