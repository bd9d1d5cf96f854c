// The program's answers to the time bars (see timebars_frame.h).
#include "shell/timebars_frame.h"

#include <algorithm>

#include "platform/modules/resource.h"
#include "platform/window/menu.h"
#include "playback/enginehost.h"
#include "project/appupdate.h"
#include "shell/app.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/frame.h"
#include "shell/inplaceedit.h"
#include "shell/keys.h"
#include "shell/timedisplay.h"
#include "shell/trackview_frame.h"
#include "tarnk/core/ui/uifont.h"
#include "host/services.h"
#include "platform/gdi/imagelist.h"
#include "shell/toolbar.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kTimeBarsFrameRulerMenu = 120;
constexpr UINT kTimeBarsFrameTimeAtCursorText = 1309;
constexpr int kTimeBarsFrameTextChars = 64;

BOOL TimeBarsFrame_TimeRulerShown() { return Frame_Modes().showTimeRuler; }

// The mixer's output rate (at least 1); 44,100 while no mixer answers.
DWORD TimeBarsFrame_MixerRate() {
  WAVEFORMATEX format = {};
  if (Engine_GetMixerFormat(&format) != S_OK) return 44'100;
  return std::max<DWORD>(1, format.nSamplesPerSec);
}

// The command goes through the frame's own handler, as a menu choice would, with no control window
// and a notification code of 0. It is dropped while no frame exists.
void TimeBarsFrame_Command(UINT id) {
  if (tKVFRAME* frame = App_State().frame) Frame_OnCommand(frame, id, nullptr, 0);
}

// None of the three arguments is passed on. The update says only that something about time
// changed, so whoever handles it has to look up the new format itself.
void TimeBarsFrame_FormatChanged(tKVTRACKVIEW*, const _kvposfmt*, BOOL) { App_PostAppUpdate(KVAPPUPDATE_TIME); }

// `checked` is a command id, not an index, and has to lie in the ruler format range for the radio
// mark to appear. The result is what UI_TrackPopupMenu returns, or 0 when the menu cannot be
// loaded.
UINT TimeBarsFrame_Popup(tKVTRACKVIEW* view, UINT checked, BOOL withTimeAtCursor, POINT screen) {
  HMENU popup = UI_LoadPopupMenu(kTimeBarsFrameRulerMenu, 0);
  if (!popup) return 0;
  CheckMenuRadioItem(popup, KVCMD_VIEW_RULER_FORMAT_SAMPLES, KVCMD_VIEW_RULER_FORMAT_LAST, checked, MF_BYCOMMAND);
  if (withTimeAtCursor) {
    WCHAR text[kTimeBarsFrameTextChars];
    // LoadStringW returns 0 when the string is missing. The text is then emptied, so that
    // AppendMenuW does not read an uninitialised buffer.
    if (LoadStringW(App_State().instance, kTimeBarsFrameTimeAtCursorText, text, kTimeBarsFrameTextChars) <= 0)
      text[0] = 0;
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, KVCMD_OPTIONS_SET_TIME_AT_CURSOR, text);
  }
  // Key names are added last, so that the item appended above is in the menu by then.
  tKVLIST* const tables[2] = {Keys_Table(KVKEYS_GLOBAL), Keys_Table(KVKEYS_EDIT)};
  Keys_AppendKeyNamesToMenu(popup, tables, 2, TRUE);
  return UI_TrackPopupMenu(view->window, popup, &screen, TPM_LEFTALIGN | TPM_TOPALIGN);
}

// Any result of the in-place edit other than 1 becomes 0, so callers can test the return value as
// a plain yes or no.
int TimeBarsFrame_EditIn(HWND window, const RECT* rect, int fontId, LPWSTR text, int capacity) {
  return UI_InPlaceEdit(window, 0, rect, KvGetUIFont(fontId), text, capacity) == 1;
}

int TimeBarsFrame_Edit(tKVTRACKVIEW* view, const RECT* rect, int fontId, LPWSTR text, int capacity) {
  return TimeBarsFrame_EditIn(view->window, rect, fontId, text, capacity);
}

HMENU TimeBarsFrame_Load(UINT id, int position) { return UI_LoadPopupMenu(id, position); }

// The second half of what TimeBarsFrame_Popup does in one go. With loading split off into
// TimeBarsFrame_Load, the caller can alter the menu in between, and the key names are still added
// after those changes.
UINT TimeBarsFrame_Show(tKVTRACKVIEW* view, HMENU popup, POINT screen) {
  tKVLIST* const tables[2] = {Keys_Table(KVKEYS_GLOBAL), Keys_Table(KVKEYS_EDIT)};
  Keys_AppendKeyNamesToMenu(popup, tables, 2, TRUE);
  return UI_TrackPopupMenu(view->window, popup, &screen, TPM_LEFTALIGN | TPM_TOPALIGN);
}

const tKVRULERSERVICES kTimeBarsFrameRuler = {
    TimeBarsFrame_TimeRulerShown, TimeBarsFrame_MixerRate, TimeBarsFrame_Command, TimeBarsFrame_FormatChanged,
    TimeBarsFrame_Popup,          TimeBarsFrame_Edit,          TrackView_FrameGridSetting,
    TimeBarsFrame_Load,           TimeBarsFrame_Show,          TimeBarsFrame_EditIn,
    TimeDisplayWnd_CursorField,
};

// The time display pane's toolbar: the user's buttons for it, else its defaults.
int TimeBarsFrame_Buttons(int toolbarId, tKVTDBUTTON* out, int max) {
  tKVTBCOMPACT list[KVTD_MAXBUTTONS];
  // The smaller of the two limits is passed, because the entries have to fit both the local list
  // and the caller's array.
  const int n = Toolbar_FillCompactList(toolbarId, list, std::min(max, KVTD_MAXBUTTONS));
  for (int i = 0; i < n; ++i) {
    // Command 0 marks a separator, whatever style the list gives it. Other entries keep their own
    // style.
    const bool separator = list[i].command == 0;
    out[i] = tKVTDBUTTON{{}, static_cast<SHORT>(list[i].image), 0, static_cast<DWORD>(list[i].command),
                         list[i].state, static_cast<BYTE>(separator ? KVTD_STYLE_SEPARATOR : list[i].style)};
  }
  return n;
}

void TimeBarsFrame_Images(HIMAGELIST* normal, HIMAGELIST* hot, HIMAGELIST* disabled, int* width, int* height) {
  Toolbar_GetImageLists(normal, hot, disabled);
  // Without a normal image list the width and height are left untouched, so the caller has to set
  // them beforehand.
  if (*normal) ImageList_GetIconSize(*normal, width, height);
}

int TimeBarsFrame_Tip(UINT command, LPWSTR text, int capacity) {
  return Toolbar_TipText(static_cast<int>(command), text, capacity, nullptr, 0);
}

// Unlike TimeBarsFrame_Command, this hands on the notification code, so the frame can tell apart
// different events of the same button.
void TimeBarsFrame_PaneCommand(tKVTRACKVIEW*, UINT id, UINT code) {
  if (tKVFRAME* frame = App_State().frame) Frame_OnCommand(frame, id, nullptr, code);
}

BOOL TimeBarsFrame_ReWireDevice() { return App_HasMode(APPMODE_REWIRE_DEVICE); }

LPCWSTR TimeBarsFrame_String(UINT id) { return Host_String(id); }

const tKVTDSERVICES kTimeBarsFrameDisplay = {
    TimeBarsFrame_Buttons,   TimeBarsFrame_Images,       TimeBarsFrame_Tip,    TimeBarsFrame_PaneCommand,
    Engine_HasRecordInputs,  TimeBarsFrame_ReWireDevice, TimeBarsFrame_String,
};

}  // namespace

// Both tables are registered by address. They are constants at namespace scope, so the pointers
// stay valid as long as the program runs.
void TimeBars_InstallFrameServices() {
  Ruler_SetServices(&kTimeBarsFrameRuler);
  TimeDisplayPane_SetServices(&kTimeBarsFrameDisplay);
}
