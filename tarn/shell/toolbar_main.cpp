// The main toolbar: its state refresh from the program's modes, the Groove
// button's text, the drop-down menus of Undo, Redo, Snap and Groove, the
// customise dialog and the image lists after a skin change.
#include <algorithm>

#include "platform/unicode.h"
#include "mixer/undobuttons.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/appupdate.h"
#include "project/groovepool_current.h"
#include "project/projcurrent.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "shell/undohistory.h"

namespace {

constexpr UINT kNoActiveGroove = 61137;
// Characters kept when a name is cut. The cut starts at 26 characters: a name of 25 is still shown
// whole, while one of 26 becomes 24 characters and three dots.
constexpr int kGrooveNameShown = 24;
constexpr UINT kSnapMenu = 136;
// Offset from KVCMD_EDIT_TOOL_DRAW of the tool that is picked after a groove is chosen.
constexpr int kGrooveTool = 7;

struct MainButtonState {
  int command;
  bool checked;
  bool enabled;
};

bool MainTrackViewFocused(tKVFRAME* frame) {
  HWND focus = GetFocus();
  return frame->trackViewWindow && focus && (focus == frame->trackViewWindow || IsChild(frame->trackViewWindow, focus));
}

// Where the views' share of the state comes from (tests put their own).
TOOLBARMAINSOURCE g_mainStateSource = MainToolbar_QueryViews;

// The editor number must be 0 to 2 and is not checked here. An empty name counts as no editor.
bool MainEditorNamed(int editor) {
  LPCWSTR names[3] = {g_kvPrefs.editor1Name, g_kvPrefs.editor2Name, g_kvPrefs.editor3Name};
  return names[editor][0] != 0;
}

bool MainTimeSelected() {
  const tKVCURRENTSELECTION* selection = Project_GetCurrentSelection();
  // The end must lie beyond the start, so a selection of zero length counts as none.
  return selection && selection->end > selection->start;
}

void MainApply(HWND toolbar, const MainButtonState& b) {
  LRESULT current = SendMessageW(toolbar, TB_GETSTATE, static_cast<WPARAM>(b.command), 0);
  // -1 means the toolbar has no such button, which is normal once the user has customised it.
  if (current == -1) return;
  // Other state bits, such as pressed or hidden, pass through unchanged.
  BYTE state = static_cast<BYTE>(current & ~(TBSTATE_CHECKED | TBSTATE_ENABLED));
  if (b.checked) state |= TBSTATE_CHECKED;
  if (b.enabled) state |= TBSTATE_ENABLED;
  if (state != static_cast<BYTE>(current)) ViewCtl_SetButtonState(toolbar, b.command, state);
}

}  // namespace

// Buttons measuring 300 by 22 give 305 by 24; 300 by 16 gives 305 by 21, the least height. A null
// toolbar counts as 0 by 0 and gives 5 by 21.
SIZE Toolbar_IdealClientSize(HWND toolbar) {
  SIZE buttons{0, 0};
  if (toolbar) SendMessageW(toolbar, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&buttons));
  // The wrapper sits 3 pixels in and 1 down in its window.
  return SIZE{5 + buttons.cx, std::max<LONG>(21, buttons.cy + 2)};
}

// The state is cleared first, so fields that a source leaves alone read as off or zero.
void Toolbar_QueryMainViews(tKVMAINTOOLSTATE* state) {
  *state = tKVMAINTOOLSTATE{};
  if (g_mainStateSource) g_mainStateSource(state);
}

// Collects the state from the frame, the modes and the views once, then applies it button by
// button. MainApply skips commands the toolbar lacks, so the lists here need not match the user's
// choice of buttons.
void Toolbar_UpdateMainStates(tKVFRAME* frame) {
  HWND toolbar = Toolbar_MainToolbar();
  if (!frame || !toolbar) return;
  Undo_UpdateToolbarButtons(toolbar, Project_GetCurrent());
  const tKVSHELLMODES& m = Frame_Modes();
  const bool focused = MainTrackViewFocused(frame);
  tKVMAINTOOLSTATE v{};
  Toolbar_QueryMainViews(&v);
  const bool timeSelected = MainTimeSelected();
  // Rows hold the command, whether it is checked and whether it is enabled. Snapping to the grid
  // only is greyed while snapping is off, and checked when the mask is exactly 1.
  const MainButtonState fixed[] = {
      {KVCMD_HELP_WHATS_THIS, frame->contextHelpMode != 0, true},
      {KVCMD_VIEW_ENVELOPE_TRACK_VOLUME, (v.envelopeWord & 0x1) != 0, true},
      {KVCMD_VIEW_ENVELOPE_TRACK_PAN, (v.envelopeWord & 0x2) != 0, true},
      {KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS, m.lockEnvelopes != FALSE, true},
      {KVCMD_OPTIONS_RIPPLE_EDITS, m.rippleEdits != FALSE, true},
      {KVCMD_TOOLBAR_SIMULTANEOUS_PLAY_RECORD, v.simultaneousRecord != FALSE, true},
      {KVCMD_TOOLBAR_QUICK_FADE_EDGES, v.quickFade != FALSE, true},
      {KVCMD_TRANSPORT_LOOP_PLAYBACK, v.loopPlayback != FALSE, true},
      {KVCMD_OPTIONS_SNAP_ENABLE, m.snapping != FALSE, true},
      {KVCMD_OPTIONS_SNAP_GRID_ONLY, m.snapping && m.snapMask == 1, m.snapping != FALSE},
      {KVCMD_OPTIONS_METRONOME, v.metronome != FALSE, true},
      {KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX, App_HasMode(APPMODE_FX_BYPASS), true},
      // Edit commands work on the track view's selection: only while it has the keys.
      {KVCMD_EDIT_CUT, false, focused && v.canCut},
      {KVCMD_EDIT_COPY, false, focused && v.canCut},
      {KVCMD_EDIT_DELETE, false, focused && v.canCut},
      {KVCMD_EDIT_PASTE, false, focused && v.canPaste},
      {KVCMD_EDIT_PASTE_AT_PLAY_CURSOR, false, focused && v.canPaste},
      {KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR, false, focused && v.canInsertAtPlay},
      {KVCMD_EDIT_CROP, false, focused && v.canCrop},
      {KVCMD_EDIT_SELECTION_DOUBLE, false, timeSelected},
      {KVCMD_EDIT_SELECTION_HALVE, false, timeSelected},
      {KVCMD_EDIT_SELECTION_SHIFT_LEFT, false, timeSelected},
      {KVCMD_EDIT_SELECTION_SHIFT_RIGHT, false, timeSelected},
      {KVCMD_SYNC_LISTEN_TO_MTC, v.sync.triggerChecked != FALSE, v.sync.triggerEnabled != FALSE},
      {KVCMD_SYNC_GENERATE_MTC, v.sync.timecodeChecked != FALSE, v.sync.timecodeEnabled != FALSE},
      {KVCMD_SYNC_GENERATE_MIDI, v.sync.clockChecked != FALSE, v.sync.clockEnabled != FALSE},
      {KVCMD_FILE_RENDER_AS, false, v.canRender != FALSE},
      {KVCMD_TOOLS_BURN_TRACK_AT_ONCE, false, v.canBurnTrackAtOnce != FALSE},
      {KVCMD_TOOLS_BURN_DISC_AT_ONCE, false, v.canBurnDiscAtOnce != FALSE},
      {KVCMD_TOOLS_RESET_ALL_MIDI_PORTS, false, v.midiOutOrSync != FALSE},
      {KVCMD_OPTIONS_ENABLE_REAL_TIME_MIDI, v.realTimeMidi != FALSE, v.realTimeMidiAvailable != FALSE},
  };
  for (const MainButtonState& b : fixed) MainApply(toolbar, b);
  // Relies on the nine tool commands having consecutive ids in the order of the editTool values.
  for (int tool = 0; tool <= 8; ++tool) MainApply(toolbar, MainButtonState{KVCMD_EDIT_TOOL_DRAW + tool, m.editTool == tool, true});
  // Bits 0x10 to 0x80 of the envelope word belong to the four buses, above the volume and pan
  // bits. With mixerType 1 and busPorts3 at 2, buses 0 and 1 are enabled while 2 and 3 are greyed.
  for (int bus = 0; bus < 4; ++bus)
    MainApply(toolbar, MainButtonState{KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES + bus, (v.envelopeWord & (0x10u << bus)) != 0,
                                       v.mixerType == 1 && v.busPorts3 > bus});
  for (int fx = 0; fx < 4; ++fx)
    MainApply(toolbar, MainButtonState{KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES + fx, (v.fxEnvelopeWord & (1u << fx)) != 0, fx < v.busPorts4});
  for (int editor = 0; editor < 3; ++editor)
    MainApply(toolbar, MainButtonState{KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2 + editor, false, MainEditorNamed(editor) && v.eventsSelected});
  // A new groove name can change the button's width, so the toolbar is fitted again.
  if (Toolbar_UpdateGrooveText(toolbar, FALSE)) Toolbar_FitMain();
}

TOOLBARMAINSOURCE Toolbar_SetMainStateSource(TOOLBARMAINSOURCE source) {
  TOOLBARMAINSOURCE old = g_mainStateSource;
  // Null puts the views back as the source, so the pointer is not left null.
  g_mainStateSource = source ? source : MainToolbar_QueryViews;
  return old;
}

BOOL Toolbar_UpdateGrooveText(HWND toolbar, BOOL force) {
  // A customised toolbar may lack the Groove button; its index is then negative and there is
  // nothing to update.
  if (!toolbar || SendMessageW(toolbar, TB_COMMANDTOINDEX, KVCMD_EDIT_TOOL_GROOVE, 0) < 0) return FALSE;
  WCHAR name[KVTB_TEXT_MAX] = {};
  int current = GroovePool_CurrentIndex();
  if (current >= 0 && GroovePool_Name(current, name, KVTB_TEXT_MAX) > 0) {
    // A long name shows its first 24 characters and an ellipsis.
    if (lstrlenW(name) > kGrooveNameShown + 1) lstrcpynW(name + kGrooveNameShown, u"...", 4);
  } else {
    lstrcpynW(name, App_String(kNoActiveGroove), KVTB_TEXT_MAX);
  }
  WCHAR shown[KVTB_TEXT_MAX] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = shown;
  info.cchText = KVTB_TEXT_MAX;
  // The control's own text is compared rather than a remembered copy, so a button rebuilt with
  // another text is noticed.
  SendMessageW(toolbar, TB_GETBUTTONINFOW, KVCMD_EDIT_TOOL_GROOVE, reinterpret_cast<LPARAM>(&info));
  if (!force && lstrcmpW(shown, name) == 0) return FALSE;
  ViewCtl_SetButtonText(toolbar, KVCMD_EDIT_TOOL_GROOVE, name);
  return TRUE;
}

void Toolbar_DropDownMenu(HWND frameWindow, int command, POINT screen) {
  if (!frameWindow) return;
  if (command == KVCMD_EDIT_UNDO || command == KVCMD_EDIT_REDO) {
    UndoHistory_DropDown(static_cast<UINT>(command), frameWindow);
    return;
  }
  HMENU menu = nullptr;
  HMENU popup = nullptr;
  if (command == KVCMD_OPTIONS_SNAP_ENABLE) {
    menu = LoadMenuW(App_State().instance, MAKEINTRESOURCEW(kSnapMenu));
    popup = menu ? GetSubMenu(menu, 0) : nullptr;
    if (popup) {
      tKVLIST* const tables[3] = {Keys_Table(KVKEYS_EDIT), Keys_Table(KVKEYS_TRACKVIEW), Keys_Table(KVKEYS_GLOBAL)};
      Keys_AppendKeyNamesToMenu(popup, tables, 3, TRUE);
      const tKVSHELLMODES& m = Frame_Modes();
      // The menu is loaded afresh for this showing, so its check marks have to be set from the
      // current modes.
      CheckMenuItem(popup, KVCMD_OPTIONS_SNAP_ENABLE, MF_BYCOMMAND | (m.snapping ? MF_CHECKED : MF_UNCHECKED));
      CheckMenuItem(popup, KVCMD_OPTIONS_SNAP_GRID_ONLY, MF_BYCOMMAND | (m.snapping && m.snapMask == 1 ? MF_CHECKED : MF_UNCHECKED));
    }
  } else if (command == KVCMD_EDIT_TOOL_GROOVE) {
    popup = CreatePopupMenu();
    const int count = GroovePool_Count(), current = GroovePool_CurrentIndex();
    for (int i = 0; popup && i < count; ++i) {
      WCHAR name[KVTB_TEXT_MAX] = {};
      GroovePool_Name(i, name, KVTB_TEXT_MAX);
      // Ids are the index plus 1, because TrackPopupMenu answers 0 when nothing is chosen. The
      // groove at index 2 gets id 3, and chosen - 1 below gives 2 again.
      AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(i + 1), name);
    }
    if (popup && current >= 0) CheckMenuRadioItem(popup, 1, static_cast<UINT>(count), static_cast<UINT>(current + 1), MF_BYCOMMAND);
    if (popup && count == 0) AppendMenuW(popup, MF_STRING | MF_GRAYED, 0, App_String(kNoActiveGroove));
  }
  // Also reached by commands without a menu here. A loaded menu that has no submenu still needs to
  // be freed.
  if (!popup) {
    if (menu) DestroyMenu(menu);
    return;
  }
  // TPM_RETURNCMD makes the call answer the chosen id instead of posting WM_COMMAND, so the choice
  // can be handled below.
  const int chosen = static_cast<int>(
      TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, screen.x, screen.y, 0, frameWindow, nullptr));
  if (command == KVCMD_OPTIONS_SNAP_ENABLE) {
    if (chosen > 0) SendMessageW(frameWindow, WM_COMMAND, static_cast<WPARAM>(chosen), 0);
    // The popup is a submenu of menu and is freed with it, so the parent is the one to destroy.
    DestroyMenu(menu);
    App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
    return;
  }
  DestroyMenu(popup);
  if (chosen > 0) {
    // Set before the tool command is sent, so that the command's handling already finds the new
    // groove.
    GroovePool_SetCurrent(chosen - 1);
    // Choosing a groove picks the tool that paints it.
    SendMessageW(frameWindow, WM_COMMAND, static_cast<WPARAM>(KVCMD_EDIT_TOOL_DRAW + kGrooveTool), 0);
    App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
  }
}

void Toolbar_RefreshImageLists() {
  HWND toolbar = Toolbar_MainToolbar();
  if (!toolbar) return;
  HIMAGELIST normal = nullptr, hot = nullptr, disabled = nullptr;
  Toolbar_GetImageLists(&normal, &hot, &disabled);
  SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled));
  SendMessageW(toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
  SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  // New images can change the size of the buttons.
  Toolbar_FitMain();
}

void Toolbar_CustomizeMain() {
  HWND toolbar = Toolbar_MainToolbar();
  if (!toolbar) return;
  // The dialog lists the buttons with their normal images, greyed or not.
  HIMAGELIST normal = nullptr;
  Toolbar_GetImageLists(&normal, nullptr, nullptr);
  // The message answers the previous list, which is kept to be put back after the dialog.
  LRESULT disabled = SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  SendMessageW(toolbar, TB_CUSTOMIZE, 0, 0);
  // TB_CUSTOMIZE returns when its dialog closes, and the toolbar may have been destroyed in the
  // meantime.
  if (IsWindow(toolbar)) {
    SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, disabled);
    InvalidateRect(toolbar, nullptr, TRUE);
  }
}
