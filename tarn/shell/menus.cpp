// Preparation of the main menu's popups before they open.
#include <algorithm>

#include "platform/window/menu.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/toolbar.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/text/format.h"
#include "project/undo/undocmd.h"
#include "shell/standins/neighbours.h"
#include "shell/trackview_frame.h"
#include "tracks/envelope.h"
#include "tracks/envelope_shown.h"
#include "trackview/tracklist.h"

namespace {

// Brings a main menu popup up to date just before it opens. Frame_OnInitMenuPopup first enables or
// greys the popup's command items by what the frame can run now, then recognises the popup by its
// first command and sets the marks that belong to it. Check marks and radio marks come from the
// shell modes, the frame and the views; the envelope popup also has its bus and effects items
// rebuilt. The availability pass has to come first, because it can enable items that the Edit
// menu's own preparation then greys by selection and focus.
struct PopupId {
  UINT firstCommand;
  int index;
};

// A popup is known by the command that stands first in it, so moving another command to the top of
// a menu needs a change here too. Entries without a case in Frame_OnInitMenuPopup, such as the
// File popup, get the availability pass alone.
constexpr PopupId kPopups[] = {
    {KVCMD_FILE_NEW, kPopupFile},     {KVCMD_EDIT_UNDO, kPopupEdit},           {KVCMD_VIEW_TOOLBAR, kPopupView},         {KVCMD_INSERT_MARKER, kPopupInsert},
    {KVCMD_TOOLS_RENDER_TO_NEW_TRACK, kPopupTools},    {KVCMD_OPTIONS_RIPPLE_EDITS, kPopupOptions},        {KVCMD_HELP_CONTENTS, kPopupHelp},         {KVCMD_VIEW_ENVELOPE_TRACK_VOLUME, kPopupShowEnvelopes},
    {KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, kPopupInsertEnvelopes}, {KVCMD_OPTIONS_SNAP_ENABLE, kPopupSnapping}, {KVCMD_OPTIONS_GRID_SPACING_RULER_MARKS, kPopupGridSpacing}, {KVCMD_VIEW_SHOW_TIME_RULER, kPopupTimeRuler},
    {KVCMD_EDIT_TOOL_DRAW, kPopupEditingTool}, {KVCMD_MENU_TARN_NEWS, kPopupHelpWeb},     {KVCMD_SYNC_GENERATE_MTC, kPopupTimecode},     {KVCMD_SKIN_COLOUR_FIRST, kPopupSkinColours},
    {KVCMD_VIEW_ZOOM_NORMAL, kPopupZoom},
};

// The first real command of a popup (separators and submenus skipped).
UINT FirstCommand(HMENU popup) {
  // For a bad menu handle the count is -1, so the loop does not run and the result is 0.
  int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    // GetMenuItemID gives -1 for an item that opens a submenu, which is the 0xFFFFFFFF tested
    // below.
    UINT id = GetMenuItemID(popup, i);
    if (id != 0 && id != 0xFFFFFFFFu) return id;
  }
  return 0;
}

// The envelope kind of the first bus send.
constexpr DWORD kMenusFirstBusSendKind = 4;

// An id that is not in the popup changes nothing, so callers need not test for the item first.
void Check(HMENU popup, UINT id, bool on) { CheckMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }

// An item whose command nothing runs in this build, or cannot run now, is
// greyed: a click on it would otherwise be lost without a word. One that can
// run again (CD markers added, a busy spell over) is enabled again, also for
// its shortcut keys.
void EnableByAvailability(tKVFRAME* frame, HMENU popup) {
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    if (!GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.hSubMenu || (info.fType & MFT_SEPARATOR) || !info.wID) continue;
    // Set by position, so exactly the item just read is changed; a search by command would also go
    // into submenus.
    EnableMenuItem(popup, static_cast<UINT>(i),
                   MF_BYPOSITION | (Frame_IsCommandAvailable(frame, info.wID) ? MF_ENABLED : MF_GRAYED));
  }
}

}  // namespace

// Works only while the keyboard focus is in the track view or a child of it. With the focus
// elsewhere the items keep the state the availability pass gave them, since the track view's
// selection then says nothing about the focused window.
void Frame_PrepareEditMenu(tKVFRAME* frame, HMENU popup, tKVPROJECT* project) {
  if (!frame || !popup || !frame->trackViewWindow) return;
  const HWND focus = GetFocus();
  if (!focus || (focus != frame->trackViewWindow && !IsChild(frame->trackViewWindow, focus))) return;
  // Zeroed first, so a field the query does not fill counts as not allowed.
  tKVMAINTOOLSTATE v{};
  Toolbar_QueryMainViews(&v);
  // Cut, Copy and Delete share one condition, Split and Join another; Select All asks only for a
  // project.
  const struct {
    UINT id;
    BOOL allowed;
  } items[] = {
      {KVCMD_EDIT_CUT, v.canCut},          {KVCMD_EDIT_COPY, v.canCut},
      {KVCMD_EDIT_DELETE, v.canCut},       {KVCMD_EDIT_PASTE, v.canPaste},
      {KVCMD_EDIT_PASTE_AT_PLAY_CURSOR, v.canPaste}, {KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR, v.canInsertAtPlay},
      {KVCMD_EDIT_CROP, v.canCrop},        {KVCMD_EDIT_SPLIT, v.eventsSelected},
      {KVCMD_EDIT_JOIN, v.eventsSelected}, {KVCMD_EDIT_SELECT_ALL, project != nullptr},
  };
  // Only greys: an item nothing runs in this build stays grey.
  for (const auto& item : items)
    if (!item.allowed) EnableMenuItem(popup, item.id, MF_BYCOMMAND | MF_GRAYED);
}

void Frame_PrepareEnvelopeMenu(tKVFRAME*, HMENU popup, tKVPROJECT* project) {
  if (!popup) return;
  // Surround projects pan by keyframes.
  const bool surround = project && Project_GetChannelCount(project) > 2;
  // ModifyMenuW replaces the item's state along with its text, so the check marks are set after
  // it. A project with 6 channels gets the keyframes text, one with 2 gets the plain one.
  ModifyMenuW(popup, KVCMD_VIEW_ENVELOPE_TRACK_PAN, MF_BYCOMMAND | MF_STRING, KVCMD_VIEW_ENVELOPE_TRACK_PAN,
              surround ? u"Surround &Pan Keyframes" : u"&Pan");
  Check(popup, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME, Envelope_IsShown(KVENV_VOLUME, nullptr) != FALSE);
  Check(popup, KVCMD_VIEW_ENVELOPE_TRACK_PAN, Envelope_IsShown(KVENV_PAN, nullptr) != FALSE);
  // The bus and effects items follow the project's buses: those of an
  // earlier opening go, then one per audio bus and per assignable effects bus.
  for (UINT id = KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES; id <= KVCMD_TOOLBAR_SHOW_BUS_ENVELOPES_LAST; ++id)
    DeleteMenu(popup, id, MF_BYCOMMAND);
  for (UINT id = KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES; id <= KVCMD_TOOLBAR_SHOW_FX_ENVELOPES_LAST; ++id)
    DeleteMenu(popup, id, MF_BYCOMMAND);
  // Tested after the deletions, so without a project no bus items of an earlier one remain.
  if (!project) return;
  WCHAR text[32];
  // Capped at the size of the id range, both ends included. Further buses get no item, as their
  // ids would run into other commands.
  const UINT buses = std::min<UINT>(static_cast<UINT>(Project_GetAudioBusCount(project)),
                                    KVCMD_TOOLBAR_SHOW_BUS_ENVELOPES_LAST - KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES + 1);
  for (UINT i = 0; i < buses; ++i) {
    KvPrintF(text, 32, u"Bus %c", static_cast<int>(u'A' + i));
    // Bus index 2 is shown as "Bus C" and asks for envelope kind 4 + 2 = 6.
    const bool shown = Envelope_IsShown(kMenusFirstBusSendKind + i, nullptr) != FALSE;
    AppendMenuW(popup, MF_STRING | (shown ? MF_CHECKED : 0u), KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES + i, text);
  }
  const UINT fx = std::min<UINT>(static_cast<UINT>(Project_GetFxBusCount(project)),
                                 KVCMD_TOOLBAR_SHOW_FX_ENVELOPES_LAST - KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES + 1);
  for (UINT i = 0; i < fx; ++i) {
    // The index counts from 0 and the text from 1: index 0 is "FX 1".
    KvPrintF(text, 32, u"FX %d", static_cast<int>(i + 1));
    const bool shown = Envelope_IsShown(KVENV_FIRSTFXBUS + i, nullptr) != FALSE;
    AppendMenuW(popup, MF_STRING | (shown ? MF_CHECKED : 0u), KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES + i, text);
  }
}

// Gives kPopupNone when the first command is not in the table, which leads to the default case.
int Frame_IdentifyPopup(HMENU popup) {
  UINT first = FirstCommand(popup);
  for (const PopupId& p : kPopups)
    if (p.firstCommand == first) return p.index;
  return kPopupNone;
}

// The frame must not be null, as the View case reads its fields untested.
void Frame_OnInitMenuPopup(tKVFRAME* frame, HMENU popup) {
  const tKVSHELLMODES& m = Frame_Modes();
  EnableByAvailability(frame, popup);
  switch (Frame_IdentifyPopup(popup)) {
    case kPopupEdit:
      UndoCmd_UpdateMenu(popup);
      Frame_PrepareEditMenu(frame, popup, Project_GetCurrent());
      break;
    case kPopupView:
      Check(popup, KVCMD_VIEW_STATUS_BAR, frame->statusBarHeight != 0);
      Check(popup, KVCMD_VIEW_TOOLBAR, Toolbar_FindShown(KVTB_FIRST_ID) != nullptr);
      // Starts at 1, so slot 0 gets no mark; for the others a window in the slot means checked.
      for (int slot = 1; slot < KVFRAME_SLOTS; ++slot) Check(popup, Dock_SlotCommand(slot), frame->slots[slot] != nullptr);
      Check(popup, KVCMD_VIEW_VIDEO_TRACK, m.showVideoTrack);
      Check(popup, KVCMD_VIEW_BUS_TRACKS, m.showBusTracks);
      // Without a track view the item is simply unchecked.
      Check(popup, KVCMD_VIEW_MINIMIZE_ALL_TRACKS, frame->trackView && TrackList_IsMinimizeAllOn(frame->trackView));
      Check(popup, KVCMD_VIEW_SHOW_GROOVE_STRIPS, m.fullSizeGrooveStrips);
      break;
    case kPopupOptions:
      Check(popup, KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS, m.lockEnvelopes);
      Check(popup, KVCMD_OPTIONS_RIPPLE_EDITS, m.rippleEdits);
      Check(popup, KVCMD_TRANSPORT_LOOP_PLAYBACK, TrackView_FrameCommandChecked(frame, KVCMD_TRANSPORT_LOOP_PLAYBACK));
      Check(popup, KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX, App_HasMode(APPMODE_FX_BYPASS));
      break;
    case kPopupShowEnvelopes:
      Frame_PrepareEnvelopeMenu(frame, popup, Project_GetCurrent());
      break;
    case kPopupHelp:
      Check(popup, KVCMD_MENU_FORCE_ALLOCATION_FAILURES, App_HasMode(APPMODE_FORCE_ALLOC_FAIL));
      break;
    case kPopupTimeRuler:
      Check(popup, KVCMD_VIEW_SHOW_TIME_RULER, m.showTimeRuler);
      break;
    case kPopupEditingTool:
      // Marks one item and clears the rest of the range, so the tool commands must stay
      // consecutive and in the order of editTool: 0 marks Draw, 1 the command after it.
      CheckMenuRadioItem(popup, KVCMD_EDIT_TOOL_DRAW, KVCMD_EDIT_TOOL_GROOVE_ERASE, KVCMD_EDIT_TOOL_DRAW + m.editTool, MF_BYCOMMAND);
      break;
    case kPopupSkinColours:
      CheckMenuRadioItem(popup, KVCMD_SKIN_COLOUR_FIRST, KVCMD_SKIN_COLOUR_LAST, KVCMD_SKIN_COLOUR_FIRST + m.skinColour, MF_BYCOMMAND);
      break;
    default:
      break;
  }
}
