// The envelope curve control's popup menus and their commands.
#include <algorithm>

#include "platform/window.h"
#include "platform/window/menu.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langmenus.h"
#include "tarnk/core/text/format.h"

namespace {

struct EnvMenuItem {
  UINT id;
  UINT string;
  const char16_t* english;
};

constexpr EnvMenuItem kEnvPointMenu[] = {
    {1637, 48450, u"Set to Max"},  {1638, 48451, u"Set to Def"},   {1639, 48452, u"Set to Min"},
    {0, 0, nullptr},               {1640, 48453, u"Set To..."},    {0, 0, nullptr},
    {1642, 48454, u"Delete"},      {0, 0, nullptr},                {1643, 48455, u"Linear Fade"},
    {1644, 48456, u"Fast Fade"},   {1645, 48457, u"Slow Fade"},    {1646, 48458, u"Smooth Fade"},
    {1647, 48459, u"Sharp Fade"},  {1648, 48460, u"Hold"},         {0, 0, nullptr},
    {1649, 48540, u"Flip Selected Points"}, {1650, 48462, u"Select All"}, {1651, 48463, u"Reset All"},
    {0, 0, nullptr},               {1652, 48464, u"Properties"},
};

constexpr EnvMenuItem kEnvLineMenu[] = {
    {1641, 48465, u"Add Point"},   {0, 0, nullptr},                {1643, 48455, u"Linear Fade"},
    {1644, 48456, u"Fast Fade"},   {1645, 48457, u"Slow Fade"},    {1646, 48458, u"Smooth Fade"},
    {1647, 48459, u"Sharp Fade"},  {1648, 48460, u"Hold"},         {0, 0, nullptr},
    {1649, 48540, u"Flip Selected Points"}, {1650, 48462, u"Select All"}, {1651, 48463, u"Reset All"},
};

// The kernel's text of a string id, or the English one.
LPCWSTR EnvText(UINT id, const char16_t* english) {
  LPCWSTR text = KvGetString(KVLANG_KERNEL, id);
  return text && *text ? text : english;
}

UINT EnvKindCommand(LONG kind) {
  switch (kind) {
    case ENVCURVE_HOLD: return 1648;
    case ENVCURVE_LINEAR: return 1643;
    case ENVCURVE_FAST: return 1644;
    case ENVCURVE_SLOW: return 1645;
    case ENVCURVE_SMOOTH: return 1646;
    case ENVCURVE_SHARP: return 1647;
    default: return 0;
  }
}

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
    case 1637: value = c->maximum; break;
    case 1638: value = c->defaultValue; break;
    case 1639: value = c->minimum; break;
    case 1643: kind = ENVCURVE_LINEAR; break;
    case 1644: kind = ENVCURVE_FAST; break;
    case 1645: kind = ENVCURVE_SLOW; break;
    case 1646: kind = ENVCURVE_SMOOTH; break;
    case 1647: kind = ENVCURVE_SHARP; break;
    case 1648: kind = ENVCURVE_HOLD; break;
    case 1649: value = c->maximum - (p.value - c->minimum); break;
    default: (void)v; return false;
  }
  bool changed = value != p.value || kind != p.curve;
  p.value = value;
  p.curve = kind;
  return changed;
}

}  // namespace

HMENU EnvCtl_BuildMenu(tKVENVCURVEVIEW* v, tKVENVCURVE* c, LONG point, bool onPoint) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const EnvMenuItem* items = onPoint ? kEnvPointMenu : kEnvLineMenu;
  const size_t count = onPoint ? std::size(kEnvPointMenu) : std::size(kEnvLineMenu);
  for (size_t k = 0; k < count; ++k) {
    if (!items[k].id)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu, MF_STRING, items[k].id, EnvText(items[k].string, items[k].english));
  }
  if (onPoint) {
    if (point == 0) EnableMenuItem(menu, 1642, MF_BYCOMMAND | MF_GRAYED);
    if (c->maximum == c->defaultValue)
      DeleteMenu(menu, 1637, MF_BYCOMMAND);
    else
      EnvSetToText(menu, 1637, 48467, u"Max");
    if (c->minimum == c->defaultValue)
      DeleteMenu(menu, 1639, MF_BYCOMMAND);
    else
      EnvSetToText(menu, 1639, 48466, u"Min");
    EnvSetToText(menu, 1638, 48468, u"Default");
    SetMenuDefaultItem(menu, 1638, FALSE);
  }
  if (UINT check = EnvKindCommand(EnvCurve_Points(c)[point].curve))
    CheckMenuRadioItem(menu, 1643, 1648, check, MF_BYCOMMAND);
  const UINT properties[] = {1652, 0};
  KvCullMenu(menu, properties, 1, TRUE);
  if (v->selFirst >= 0 && v->selCount)
    ModifyMenuW(menu, 1650, MF_BYCOMMAND | MF_STRING, 1650, EnvText(48469, u"Select None"));
  else
    ModifyMenuW(menu, 1649, MF_BYCOMMAND | MF_STRING, 1649, EnvText(48541, u"Flip All Points"));
  return menu;
}

bool EnvCtl_ApplyCommand(tKVENVCURVEVIEW* v, tKVENVCURVE* c, LONG point, UINT command, POINT mouse) {
  const LONG n = EnvCurve_Count(c);
  const bool hasSel = v->selFirst >= 0 && v->selCount > 0;
  const LONG first = hasSel ? v->selFirst : 0;
  const LONG last = hasSel ? std::min<LONG>(n, v->selFirst + static_cast<LONG>(v->selCount)) : 0;
  bool changed = false;
  switch (command) {
    case 1649: {
      LONG from = hasSel ? first : 0, to = hasSel ? last : n;
      for (LONG i = from; i < to; ++i) changed |= EnvApply(v, c, i, command);
      return changed;
    }
    case 1641:
      return EnvCtl_AddOnCurve(v, c, mouse) >= 0;
    case 1642:
      if (EnvCtl_IsSelected(v, c, v->current, point))
        EnvCtl_DeleteSelection(v, c);
      else
        EnvCtl_DeletePoint(v, c, point);
      return true;
    case 1650:
      if (hasSel) {
        v->selCount = 0;
      } else {
        v->selFirst = 0;
        v->selCount = static_cast<DWORD>(n);
      }
      return true;
    case 1651:
      v->selFirst = -1;
      v->selCount = 0;
      EnvCtl_ResetCurve(c);
      return true;
    case 1640: return EnvCtl_InPlaceEdit(v, c, point, mouse);
    default:
      if (hasSel && point >= first && point < last) {
        for (LONG i = first; i < last; ++i) changed |= EnvApply(v, c, i, command);
        return changed;
      }
      return EnvApply(v, c, point, command);
  }
}
