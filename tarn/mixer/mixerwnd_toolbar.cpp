// The mixer header's toolbar: project audio properties, downmix and dim,
// and the three insert commands, whose texts drop one by one while the
// header is too narrow for them.
#include <algorithm>

#include "mixer/mixerwnd_internal.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/ui/toolbar.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Keeps the mixer header's toolbar in a wrapper window, with both handles and the current text
// level stored in MwView. One table supplies the buttons, their texts and their tips.
// Mw_MakeToolbar builds the toolbar or Mw_ReparentToolbar moves it; Mw_LayoutToolbar then measures
// it, drops texts until it fits and places it at the header's right end.
constexpr UINT kMtId = 42914;
constexpr int kMtFont = 100;
constexpr LONG kMtPad = 4;

struct MtButton {
  UINT command;
  int image;
  UINT tip;
  UINT text;       // 0: no text
  int textLevel;   // the lowest text level that shows it
};
// Mw_MakeToolbar picks entries by index, so their order fixes the separators. Levels 4 and 3 show
// all three texts, level 2 drops the 2850 text, level 1 leaves only 2851, and level 0 shows none.
constexpr MtButton kMtButtons[] = {
    {KVCMD_CONFIGURE, 7, 1176, 0, 99},
    {KVCMD_DOWNMIX, 76, 61122, 0, 99},
    {KVCMD_DIM, 97, 61123, 0, 99},
    {KVCMD_ADD_FX, 85, 1547, 2850, 3},
    {KVCMD_INSERT_BUS, 114, 1546, 2848, 2},
    {KVCMD_INSERT_SOFT_SYNTH, 133, 1548, 2851, 1},
};
constexpr int kMtTopLevel = 4;

LONG Mt_TextWidth(HWND window, LPCWSTR text) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  // A fresh DC holds the system font, so the UI font must be selected before measuring; the old
  // one goes back before release.
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMtFont));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

void Mt_SetLevel(MwView* v, int level) {
  for (const MtButton& b : kMtButtons)
    if (b.text) ViewCtl_SetButtonText(v->toolbar, static_cast<int>(b.command), level >= b.textLevel ? App_String(b.text) : u"");
  v->toolbarLevel = level;
}

SIZE Mt_Size(MwView* v) {
  SIZE size{};
  if (v->toolbar) KvGetToolbarSize(v->toolbar, &size);
  return size;
}

}  // namespace

void Mw_MakeToolbar(MwView* v, HWND parent) {
  if (!v || !parent || v->toolbarWrapper) return;
  // Six buttons and two separators fill all eight slots, so another entry needs a larger array.
  TBBUTTON buttons[8] = {};
  int n = 0;
  auto add = [&](const MtButton& b) {
    const BYTE style = static_cast<BYTE>(BTNS_AUTOSIZE | (b.text ? BTNS_SHOWTEXT : 0));
    buttons[n++] = TBBUTTON{b.image, static_cast<int>(b.command), TBSTATE_ENABLED, style, {}, 0, 0};
  };
  auto separator = [&] { buttons[n++] = TBBUTTON{0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0}; };
  add(kMtButtons[0]);
  separator();
  add(kMtButtons[1]);
  add(kMtButtons[2]);
  separator();
  for (int i = 3; i < 6; ++i) add(kMtButtons[i]);
  v->toolbarWrapper = Toolbar_CreateWrapper(parent, kMtId, buttons, n, nullptr);
  v->toolbar = Toolbar_WrapperToolbar(v->toolbarWrapper);
  Mt_SetLevel(v, kMtTopLevel);
  Mw_UpdateToolbar(v);
}

void Mw_ReparentToolbar(MwView* v, HWND parent) {
  if (!v || !parent) return;
  // The old container may have taken the toolbar down with it.
  if (v->toolbarWrapper && IsWindow(v->toolbarWrapper)) {
    SetParent(v->toolbarWrapper, parent);
    return;
  }
  // Both handles are cleared first, because Mw_MakeToolbar returns early while a wrapper is set.
  v->toolbarWrapper = v->toolbar = nullptr;
  Mw_MakeToolbar(v, parent);
}

void Mw_UpdateToolbar(MwView* v) {
  if (!v || !v->toolbar) return;
  // The engine offers no mono output to switch: downmix stays hidden.
  ViewCtl_SetButtonState(v->toolbar, KVCMD_DOWNMIX, TBSTATE_HIDDEN);
  const bool dim = ProjPrefs_GetDword(kPrefDimMixerOutput) != 0;
  ViewCtl_SetButtonState(v->toolbar, KVCMD_DIM, static_cast<BYTE>(TBSTATE_ENABLED | (dim ? TBSTATE_CHECKED : 0)));
}

LONG Mw_LayoutToolbar(MwView* v, const RECT& header) {
  if (!v || !v->toolbarWrapper) return header.right;
  HWND window = v->ew.window;
  // Room for the caption and the short sample format beside the buttons.
  const LONG text = Mt_TextWidth(window, App_String(1202)) + Mt_TextWidth(window, v->formatShort) + 4 * kMtPad;
  int level = kMtTopLevel;
  // Each layout restarts with every text shown, since the loop only lowers the level; this brings
  // texts back when the header widens. With a 400 wide header and 150 of text, a 300 wide toolbar
  // drops a level, while 240 fits (390). Level 0 ends the loop even if it is still too wide.
  Mt_SetLevel(v, level);
  while (level > 0 && Mt_Size(v).cx + text > header.right - header.left) Mt_SetLevel(v, --level);
  const SIZE size = Mt_Size(v);
  // A toolbar wider than the header starts at the header's left edge and is cut to its width.
  const LONG left = std::max<LONG>(header.left, header.right - size.cx);
  const LONG top = header.top + std::max<LONG>((header.bottom - header.top - size.cy) / 2, 0);
  MoveWindow(v->toolbarWrapper, left, top, header.right - left, std::min<LONG>(size.cy, header.bottom - header.top), TRUE);
  ShowWindow(v->toolbarWrapper, SW_SHOWNA);
  Mw_UpdateToolbar(v);
  return left;
}

BOOL Mw_ToolbarTip(UINT command, LPWSTR out, int length) {
  for (const MtButton& b : kMtButtons)
    if (b.command == command) {
      // Copies at most length - 1 characters and a terminator, so long tips are truncated.
      lstrcpynW(out, App_String(b.tip), length);
      return TRUE;
    }
  return FALSE;
}

LONG Mw_ToolbarHeight(MwView* v) { return v && v->toolbar ? Mt_Size(v).cy + 2 : 0; }
