// Preparation of the main menu's popups before they open.
#include "platform/window/menu.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/toolbar.h"
#include "project/undo/undocmd.h"

namespace {

struct PopupId {
  UINT firstCommand;
  int index;
};

constexpr PopupId kPopups[] = {
    {40100, kPopupFile},     {40200, kPopupEdit},           {40430, kPopupView},         {41304, kPopupInsert},
    {42900, kPopupTools},    {40216, kPopupOptions},        {40900, kPopupHelp},         {41450, kPopupShowEnvelopes},
    {41650, kPopupInsertEnvelopes}, {40503, kPopupSnapping}, {40515, kPopupGridSpacing}, {50748, kPopupTimeRuler},
    {40220, kPopupEditingTool}, {40919, kPopupHelpWeb},     {40541, kPopupTimecode},     {50662, kPopupSkinColours},
    {40400, kPopupZoom},
};

// The first real command of a popup (separators and submenus skipped).
UINT FirstCommand(HMENU popup) {
  int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    UINT id = GetMenuItemID(popup, i);
    if (id != 0 && id != 0xFFFFFFFFu) return id;
  }
  return 0;
}

void Check(HMENU popup, UINT id, bool on) { CheckMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }

// An item whose command nothing runs in this build is greyed: a click on it
// would otherwise be lost without a word.
void GreyUnavailable(tKVFRAME* frame, HMENU popup) {
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    if (!GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.hSubMenu || (info.fType & MFT_SEPARATOR) || !info.wID) continue;
    if (!Frame_IsCommandAvailable(frame, info.wID))
      EnableMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_GRAYED);
  }
}

}  // namespace

int Frame_IdentifyPopup(HMENU popup) {
  UINT first = FirstCommand(popup);
  for (const PopupId& p : kPopups)
    if (p.firstCommand == first) return p.index;
  return kPopupNone;
}

void Frame_OnInitMenuPopup(tKVFRAME* frame, HMENU popup) {
  const tKVSHELLMODES& m = Frame_Modes();
  GreyUnavailable(frame, popup);
  switch (Frame_IdentifyPopup(popup)) {
    case kPopupEdit:
      UndoCmd_UpdateMenu(popup);
      break;
    case kPopupView:
      Check(popup, 40426, frame->statusBarHeight != 0);
      Check(popup, 40430, Toolbar_FindShown(KVTB_FIRST_ID) != nullptr);
      for (int slot = 1; slot < KVFRAME_SLOTS; ++slot) Check(popup, Dock_SlotCommand(slot), frame->slots[slot] != nullptr);
      Check(popup, 50827, m.showVideoTrack);
      Check(popup, 50877, m.showBusTracks);
      Check(popup, 51151, m.fullSizeGrooveStrips);
      break;
    case kPopupOptions:
      Check(popup, 40215, m.lockEnvelopes);
      Check(popup, 40216, m.rippleEdits);
      Check(popup, 51150, App_HasMode(APPMODE_FX_BYPASS));
      break;
    case kPopupHelp:
      Check(popup, 42937, App_HasMode(APPMODE_FORCE_ALLOC_FAIL));
      break;
    case kPopupTimeRuler:
      Check(popup, 50748, m.showTimeRuler);
      break;
    case kPopupEditingTool:
      CheckMenuRadioItem(popup, 40220, 40228, 40220 + m.editTool, MF_BYCOMMAND);
      break;
    case kPopupSkinColours:
      CheckMenuRadioItem(popup, 50662, 50665, 50662 + m.skinColour, MF_BYCOMMAND);
      break;
    default:
      break;
  }
}
