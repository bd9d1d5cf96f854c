// The envelope curve control's popup menus and their commands.
#include <algorithm>

#include "platform/window.h"
#include "platform/window/menu.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langmenus.h"
#include "tarnk/core/text/format.h"

namespace {

// Builds the popup menu for a point or for the line between points, and carries out the chosen
// command. Static tables give the items in order; EnvCtl_BuildMenu then adapts labels, the check
// mark and grayed items to the curve and the selection. EnvCtl_ApplyCommand handles commands on
// the whole curve or selection itself and passes value and shape changes to EnvApply, one point at
// a time. Its result says whether the control must be redrawn. Menu labels and command handling
// both depend on the same selection state, so a change to one needs the other checked.
struct EnvMenuItem {
  UINT id;
  UINT string;
  const char16_t* english;
};

// The point menu's head and tail; the line menu's head. The curve shapes and
// the whole-envelope commands that both menus share stand between.
constexpr EnvMenuItem kEnvPointHead[] = {
    {KVECC_SETMAX, 48450, u"Set to Max"},
    {KVECC_SETDEFAULT, 48451, u"Set to Def"},
    {KVECC_SETMIN, 48452, u"Set to Min"},
    {0, 0, nullptr},
    {KVECC_SETTO, 48453, u"Set To..."},
    {0, 0, nullptr},
    {KVECC_DELETE, 48454, u"Delete"},
    {0, 0, nullptr},
};

// The labels for flipping and selecting are starting texts; EnvCtl_BuildMenu replaces one of the
// two according to the selection.
constexpr EnvMenuItem kEnvShared[] = {
    {KVECC_LINEAR, 48455, u"Linear Fade"},
    {KVECC_FAST, 48456, u"Fast Fade"},
    {KVECC_SLOW, 48457, u"Slow Fade"},
    {KVECC_SMOOTH, 48458, u"Smooth Fade"},
    {KVECC_SHARP, 48459, u"Sharp Fade"},
    {KVECC_HOLD, 48460, u"Hold"},
    {0, 0, nullptr},
    {KVECC_FLIP, 48540, u"Flip Selected Points"},
    {KVECC_SELECTALL, 48462, u"Select All"},
    {KVECC_RESETALL, 48463, u"Reset All"},
};

// Starts with a separator because the shared block does not end with one.
constexpr EnvMenuItem kEnvPointTail[] = {
    {0, 0, nullptr},
    {KVECC_PROPERTIES, 48464, u"Properties"},
};

constexpr EnvMenuItem kEnvLineHead[] = {
    {KVECC_ADDPOINT, 48465, u"Add Point"},
    {0, 0, nullptr},
};

// The kernel's text of a string id, or the English one.
LPCWSTR EnvText(UINT id, const char16_t* english) {
  // A missing string and an empty one both fall back to the English text.
  LPCWSTR text = KvGetString(KVLANG_KERNEL, id);
  return text && *text ? text : english;
}

// The template takes the table's length from its type, so no count has to be kept in step. A row
// with id 0 becomes a separator.
template <size_t N>
void EnvAppend(HMENU menu, const EnvMenuItem (&items)[N]) {
  for (const EnvMenuItem& item : items) {
    if (!item.id)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu, MF_STRING, item.id, EnvText(item.string, item.english));
  }
}

// Turns a stored curve kind into its menu command. An unknown kind gives 0, and the menu then
// shows no check mark.
UINT EnvKindCommand(LONG kind) {
  switch (kind) {
    case ENVCURVE_HOLD: return KVECC_HOLD;
    case ENVCURVE_LINEAR: return KVECC_LINEAR;
    case ENVCURVE_FAST: return KVECC_FAST;
    case ENVCURVE_SLOW: return KVECC_SLOW;
    case ENVCURVE_SMOOTH: return KVECC_SMOOTH;
    case ENVCURVE_SHARP: return KVECC_SHARP;
    default: return 0;
  }
}

// Rewrites the item's label but keeps its id, so the command stays the same. With the English
// texts, "Set to $s" and "Max" make "Set to Max".
void EnvSetToText(HMENU menu, UINT id, UINT nameId, const char16_t* name) {
  WCHAR text[80];
  KvPrintF(text, 80, EnvText(48542, u"Set to $s"), EnvText(nameId, name));
  ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING, id, text);
}

// One point's change by a command; true when something changed.
bool EnvApply(tKVENVCURVEVIEW* v, tKVENVCURVE* c, LONG i, UINT command) {
  if (i < 0 || i >= EnvCurve_Count(c)) return false;
  tKVENVCURVEPT& p = EnvCurve_Points(c)[i];
  float value = p.value;
  LONG kind = p.curve;
  switch (command) {
    case KVECC_SETMAX: value = c->maximum; break;
    case KVECC_SETDEFAULT: value = c->defaultValue; break;
    case KVECC_SETMIN: value = c->minimum; break;
    case KVECC_LINEAR: kind = ENVCURVE_LINEAR; break;
    case KVECC_FAST: kind = ENVCURVE_FAST; break;
    case KVECC_SLOW: kind = ENVCURVE_SLOW; break;
    case KVECC_SMOOTH: kind = ENVCURVE_SMOOTH; break;
    case KVECC_SHARP: kind = ENVCURVE_SHARP; break;
    case KVECC_HOLD: kind = ENVCURVE_HOLD; break;
    // Mirrors the value inside the range. With 0 to 1, 0.25 becomes 1 - (0.25 - 0) = 0.75; a value
    // exactly in the middle stays and counts as unchanged.
    case KVECC_FLIP: value = c->maximum - (p.value - c->minimum); break;
    default: (void)v; return false;
  }
  // Compared before the point is written, as afterwards old and new would be equal.
  bool changed = value != p.value || kind != p.curve;
  p.value = value;
  p.curve = kind;
  return changed;
}

}  // namespace

// The caller owns the returned menu and must destroy it. The point must be a valid index even for
// the line menu, where it names the segment, because the curve kind is read from it.
HMENU EnvCtl_BuildMenu(tKVENVCURVEVIEW* v, tKVENVCURVE* c, LONG point, bool onPoint) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  if (onPoint) {
    EnvAppend(menu, kEnvPointHead);
    EnvAppend(menu, kEnvShared);
    EnvAppend(menu, kEnvPointTail);
  } else {
    EnvAppend(menu, kEnvLineHead);
    EnvAppend(menu, kEnvShared);
  }
  if (onPoint) {
    // The first point stays, so its delete item is grayed; the double click in the window code
    // keeps the same rule.
    if (point == 0) EnableMenuItem(menu, KVECC_DELETE, MF_BYCOMMAND | MF_GRAYED);
    // When the maximum is also the default, both items would do the same, so only the default one
    // stays. The minimum is treated likewise below.
    if (c->maximum == c->defaultValue)
      DeleteMenu(menu, KVECC_SETMAX, MF_BYCOMMAND);
    else
      EnvSetToText(menu, KVECC_SETMAX, 48467, u"Max");
    if (c->minimum == c->defaultValue)
      DeleteMenu(menu, KVECC_SETMIN, MF_BYCOMMAND);
    else
      EnvSetToText(menu, KVECC_SETMIN, 48466, u"Min");
    EnvSetToText(menu, KVECC_SETDEFAULT, 48468, u"Default");
    // Matches the double click on a point, which also sets the default value.
    SetMenuDefaultItem(menu, KVECC_SETDEFAULT, FALSE);
  }
  if (UINT check = EnvKindCommand(EnvCurve_Points(c)[point].curve))
    CheckMenuRadioItem(menu, KVECC_LINEAR, KVECC_HOLD, check, MF_BYCOMMAND);
  const UINT properties[] = {KVECC_PROPERTIES, 0};
  KvCullMenu(menu, properties, 1, TRUE);
  // With a selection, the select command clears it, so its label says so. Without one, flipping
  // covers the whole curve, and that label changes instead.
  if (v->selFirst >= 0 && v->selCount)
    ModifyMenuW(menu, KVECC_SELECTALL, MF_BYCOMMAND | MF_STRING, KVECC_SELECTALL, EnvText(48469, u"Select None"));
  else
    ModifyMenuW(menu, KVECC_FLIP, MF_BYCOMMAND | MF_STRING, KVECC_FLIP, EnvText(48541, u"Flip All Points"));
  return menu;
}

bool EnvCtl_ApplyCommand(tKVENVCURVEVIEW* v, tKVENVCURVE* c, LONG point, UINT command, POINT mouse) {
  const LONG n = EnvCurve_Count(c);
  const bool hasSel = v->selFirst >= 0 && v->selCount > 0;
  const LONG first = hasSel ? v->selFirst : 0;
  // One past the last selected index, cut to the number of points. With first 2, count 5 and 4
  // points it is 4, so points 2 and 3 are covered.
  const LONG last = hasSel ? std::min<LONG>(n, v->selFirst + static_cast<LONG>(v->selCount)) : 0;
  bool changed = false;
  switch (command) {
    case KVECC_FLIP: {
      LONG from = hasSel ? first : 0, to = hasSel ? last : n;
      for (LONG i = from; i < to; ++i) changed |= EnvApply(v, c, i, command);
      return changed;
    }
    case KVECC_ADDPOINT:
      return EnvCtl_AddOnCurve(v, c, mouse) >= 0;
    case KVECC_DELETE:
      // Deleting a selected point takes the whole selection with it; any other point goes alone.
      if (EnvCtl_IsSelected(v, c, v->current, point))
        EnvCtl_DeleteSelection(v, c);
      else
        EnvCtl_DeletePoint(v, c, point);
      return true;
    case KVECC_SELECTALL:
      if (hasSel) {
        // A count of 0 is enough to mean no selection, since the tests look at both fields.
        v->selCount = 0;
      } else {
        v->selFirst = 0;
        v->selCount = static_cast<DWORD>(n);
      }
      return true;
    case KVECC_RESETALL:
      // Cleared first, because the old indices mean nothing after the reset.
      v->selFirst = -1;
      v->selCount = 0;
      EnvCtl_ResetCurve(c);
      return true;
    case KVECC_SETTO: return EnvCtl_InPlaceEdit(v, c, point, mouse);
    default:
      // A value or shape command spreads over the selection only if the clicked point belongs to
      // it. With points 2 to 4 selected, a command on 3 changes all three, while one on 6 changes
      // just 6.
      if (hasSel && point >= first && point < last) {
        for (LONG i = first; i < last; ++i) changed |= EnvApply(v, c, i, command);
        return changed;
      }
      return EnvApply(v, c, point, command);
  }
}
