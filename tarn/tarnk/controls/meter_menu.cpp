// The meter's right-click menu (display range, labels, holds, clip reset)
// and the help texts the owner shows while an item is highlighted.
#include "platform/win32.h"
#include "tarnk/controls/meter_internal.h"
#include "tarnk/core/language/langmenus.h"

namespace {

// One language for the menus of all meters in the process, not a setting of a single meter.
HKVLANG g_mtMenuLang = KVLANG_KERNEL;

constexpr UINT kMtFirstRange = 40001;
constexpr UINT kMtWholeRange = 40009;
constexpr UINT kMtLabels = 40010;
constexpr UINT kMtResetClip = 40011;
constexpr UINT kMtHoldPeaks = 40012;
constexpr UINT kMtHoldValleys = 40013;
// Amplitude ratios, matched by position to the ids from kMtFirstRange on: id 40004 is 1024, about
// 60 dB. A new entry needs the next id and both loop bounds of 8 changed.
constexpr INT kMtRanges[8] = {4, 16, 128, 1024, 8192, 32768, 1048576, 8388608};
constexpr UINT kMtMenuFlags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY;

void MtRedraw(tKVMETER* m) { Mt_Invalidate(m, false, true); }

// The scale is drawn into the cached images, so a new range has to drop them; an unchanged range
// keeps them and skips the redraw.
void MtSetDisplay(tKVMETER* m, INT range) {
  if (range == m->displayRange) return;
  m->displayRange = range;
  Mt_DeleteImages(m);
  MtRedraw(m);
}

void MtNotifyRange(tKVMETER* m) {
  NMHDR n{};
  n.hwndFrom = m->hwnd;
  n.idFrom = m->id;
  n.code = static_cast<UINT>(KVMN_RANGE);
  SendMessageW(GetParent(m->hwnd), WM_NOTIFY, m->id, reinterpret_cast<LPARAM>(&n));
}

// Rebuild is needed for a bit that is drawn into the cached images, such as the scale. Hold marks
// are laid over the bar at each paint and need just a redraw.
void MtToggle(tKVMETER* m, DWORD bit, bool rebuild) {
  m->style ^= bit;
  if (rebuild) Mt_DeleteImages(m);
  MtRedraw(m);
}

}  // namespace

void Mt_SetMenuLanguage(HKVLANG lang) { g_mtMenuLang = lang; }

void Mt_PrepareMenu(const tKVMETER* m, HMENU menu) {
  if (!(m->style & KVMS_CLIPBOX)) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      if (GetMenuItemID(menu, i) != kMtResetClip) continue;
      DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
      // After the deletion the following item has moved up to position i, so the same index now
      // finds the separator that would be left behind.
      if (i < GetMenuItemCount(menu) && (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR))
        DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
      break;
    }
  }
  // Ranges deeper than the full scale cannot be shown; the one the full
  // scale reaches exactly stands for the whole range.
  UINT marked = 0;
  for (UINT k = 0; k < 8; ++k) {
    UINT id = kMtFirstRange + k;
    // With a full scale of 32768 the entry 16 gives 2048 and is marked if it is the current range,
    // 32768 gives 1 and stands for the whole range, and 1048576 gives 0 and is removed.
    INT quotient = m->fullScale / kMtRanges[k];
    if (quotient < 1) {
      DeleteMenu(menu, id, MF_BYCOMMAND);
    } else if (quotient == 1 ? (m->displayRange == 0 || m->displayRange == m->fullScale)
                             : m->displayRange == kMtRanges[k]) {
      marked = id;
    }
  }
  if (marked) CheckMenuRadioItem(menu, kMtFirstRange, kMtWholeRange, marked, MF_BYCOMMAND);
  CheckMenuItem(menu, kMtLabels, MF_BYCOMMAND | ((m->style & KVMS_SCALE) ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, kMtHoldPeaks, MF_BYCOMMAND | ((m->style & KVMS_HOLDPEAKS) ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, kMtHoldValleys, MF_BYCOMMAND | ((m->style & KVMS_HOLDVALLEYS) ? MF_CHECKED : MF_UNCHECKED));
}

void Mt_MenuCommand(tKVMETER* m, UINT command) {
  if (command >= kMtFirstRange && command < kMtFirstRange + 8) {
    INT range = kMtRanges[command - kMtFirstRange];
    // A range that reaches the full scale is stored as 0, the form that means the whole range.
    MtSetDisplay(m, range >= m->fullScale ? 0 : range);
    MtNotifyRange(m);
    return;
  }
  switch (command) {
    case 0: return;
    case kMtWholeRange: MtSetDisplay(m, 0); return;
    case kMtLabels: MtToggle(m, KVMS_SCALE, true); return;
    case kMtHoldPeaks: MtToggle(m, KVMS_HOLDPEAKS, false); return;
    case kMtHoldValleys: MtToggle(m, KVMS_HOLDVALLEYS, false); return;
    case kMtResetClip:
      // Falls back to the present level rather than to zero, so a channel that is still too loud
      // goes on reporting it.
      for (tKVMETERCHANNEL& c : m->channels) c.clipValue = c.level;
      MtRedraw(m);
      return;
    // An id unknown here belongs to the receiver, which gets it as an ordinary menu command.
    default: SendMessageW(Mt_Receiver(m), WM_COMMAND, command, 0); return;
  }
}

// The menu is loaded anew each time, because Mt_PrepareMenu deletes items from it for the meter at
// hand. The popup is part of the bar and is destroyed with it.
void Mt_OpenMenu(tKVMETER* m, POINT screen) {
  HMENU bar = KvLoadMenu(g_mtMenuLang, MAKEINTRESOURCEW(162));
  if (!bar) return;
  HMENU popup = GetSubMenu(bar, 0);
  if (popup) {
    Mt_PrepareMenu(m, popup);
    UINT command = static_cast<UINT>(TrackPopupMenu(popup, kMtMenuFlags, screen.x, screen.y, 0, m->hwnd, nullptr));
    Mt_MenuCommand(m, command);
  }
  DestroyMenu(bar);
}

void Mt_MenuHelp(tKVMETER* m, WPARAM wParam, LPARAM lParam) {
  WCHAR text[256];
  tKVMETERMENUHELP help{};
  help.hdr.hwndFrom = m->hwnd;
  help.hdr.idFrom = m->id;
  help.hdr.code = static_cast<UINT>(KVMN_MENUHELP);
  help.menu = reinterpret_cast<HMENU>(lParam);
  help.item = LOWORD(wParam);
  help.flags = HIWORD(wParam);
  text[0] = 0;
  // WM_MENUSELECT reports a closed menu with a null handle and flags of 0xFFFF. That has to be
  // told apart first, since those flags also contain the bits tested next.
  bool closing = !help.menu && help.flags == 0xFFFF;
  // For an item that opens a pop-up the low word is a position and not an id, so looking up a
  // string with it would give a wrong text.
  if (!closing && !(help.flags & (MF_POPUP | MF_DISABLED | MF_SYSMENU)) && help.item != 0)
    if (KvLoadString(g_mtMenuLang, help.item, text, 256) <= 0) text[0] = 0;
  help.text = text;
  SendMessageW(Mt_Receiver(m), WM_NOTIFY, m->id, reinterpret_cast<LPARAM>(&help));
}
