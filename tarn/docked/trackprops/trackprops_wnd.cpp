// The Track Properties docked window: which track it shows, its modes,
// header toolbar, layout, painting, the posted updates and the media
// commands of its toolbar.
#include <algorithm>
#include <iterator>

#include "dialogs/opendlg.h"
#include "dialogs/trackmedia.h"
#include "docked/groovepool.h"
#include "docked/trackprops/trackprops.h"
#include "host/services.h"
#include "mixer/fxpagehost.h"
#include "mixer/midichain.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "project/groovefromtrack.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/toolbar.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist.h"

namespace {

// These two strings and the table below are shared: the title is both the dock window's caption
// and the first part of the header that TpCaptionWidth measures and TpPaint draws.
constexpr LPCWSTR kTpTitle = u"Track Properties";
constexpr UINT kTpUiFont = 100;
constexpr DWORD kTpCreateFlags = 0x10001;
// Error-box operations of the media commands.
constexpr DWORD_PTR kTpOpReplace = 22, kTpOpSave = 23;

// The labels and tooltips of the toolbar's commands.
struct TpButtonText {
  int command;
  // Null for a button that carries an image only; TpSetLabels skips those entries, so their names
  // appear just in the tooltip.
  LPCWSTR label;
  LPCWSTR tip;
};
constexpr TpButtonText kTpButtonTexts[] = {
    {KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, u"Edit...", u"Edit Source Project..."},
    {KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL, nullptr, u"Add to Groove Pool"},
    {KVCMD_TRACK_PROPERTIES_SAVE, nullptr, u"Save File"},
    {KVCMD_TRACK_PROPERTIES_MIDI_EDITORS, u"MIDI Editors...", u"VIZ MIDI Editor Plug-In Chooser..."},
    {KVCMD_TRACK_PROPERTIES_RELOAD, u"Reload...", u"Reload File..."},
    {KVCMD_TRACK_PROPERTIES_SAVE_AS, nullptr, u"Save File As..."},
    {KVCMD_TRACK_PROPERTIES_REPLACE, u"Replace...", u"Replace with New File..."},
    {50770, nullptr, u"Enable Real-Time MIDI"},
};

// Null for an id that is not in the table, which the tooltip handler in the window procedure
// relies on to leave the request unanswered.
const TpButtonText* TpTextOf(int command) {
  for (const TpButtonText& t : kTpButtonTexts)
    if (t.command == command) return &t;
  return nullptr;
}

// No caption is given here. TpSetLabels adds it later by command id, since the text depends on the
// room beside the caption.
TBBUTTON TpButton(int image, int command) {
  return TBBUTTON{image, command, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0};
}
TBBUTTON TpSeparator() { return TBBUTTON{0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0}; }

tKVDOCKWND* TpDock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVTRACKPROPS_DOCKSLOT] : nullptr;
}

// Passes a null dock through as a null record, so TpOf(TpDock()) needs no check in between.
tKVTRACKPROPS* TpOf(tKVDOCKWND* dock) { return dock ? static_cast<tKVTRACKPROPS*>(Dock_Private(dock)) : nullptr; }

tKVTRACKVIEW* TpMainView() { return TrackView_Main(); }

// The flag starts FALSE, so without a main view the caller gets a null track and FALSE, not a
// stale value. Callers that don't need the flag may pass null.
tKVTRACK* TpSelected(BOOL* several) {
  BOOL more = FALSE;
  tKVTRACK* track = TpMainView() ? TrackList_GetSingleSelectedTrack(TpMainView(), &more) : nullptr;
  if (several) *several = more;
  return track;
}

// Decided by the stream kind alone. A track that is neither audio nor MIDI gets the same mode as
// no track, so a non-null track does not imply that there are pages.
int TpModeFor(const tKVTRACK* track) {
  if (!track) return KVTRACKPROPS_MODE_NONE;
  if (track->streamKind == KVSTREAM_AUDIO) return KVTRACKPROPS_MODE_AUDIO;
  if (track->streamKind == KVSTREAM_MIDI) return KVTRACKPROPS_MODE_MIDI;
  return KVTRACKPROPS_MODE_NONE;
}

// Whether the window's toolbar offers a command in its mode.
bool TpModeHas(int mode, int command) {
  // Must agree with the button sets in TpCreateToolbar. Mode NONE counts like audio here because
  // the toolbar is built from the same branch for both.
  if (command == KVCMD_TRACK_PROPERTIES_MIDI_EDITORS) return mode == KVTRACKPROPS_MODE_MIDI;
  if (command == KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT || command == KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL)
    return mode != KVTRACKPROPS_MODE_MIDI;
  return true;
}

// Each call sets every label of the mode afresh, so a level can be chosen directly without passing
// through the others. Levels 5 and 4 show all labels, 3 drops "Edit...", 2 also "Reload...", 1
// also "Replace...", and 0 leaves none. At level 2, for example, an audio toolbar keeps only
// "Replace...".
void TpSetLabels(tKVTRACKPROPS* self, int level) {
  if (!self->toolbar) return;
  for (const TpButtonText& t : kTpButtonTexts) {
    if (!t.label || !TpModeHas(self->mode, t.command)) continue;
    bool shown = true;
    if (t.command == KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT) shown = level >= 4;
    if (t.command == KVCMD_TRACK_PROPERTIES_RELOAD) shown = level >= 3;
    if (t.command == KVCMD_TRACK_PROPERTIES_REPLACE) shown = level >= 2;
    if (t.command == KVCMD_TRACK_PROPERTIES_MIDI_EDITORS) shown = level >= 1;
    ViewCtl_SetButtonText(self->toolbar, t.command, shown ? t.label : nullptr);
  }
}

void TpUpdateToolbarStates(tKVTRACKPROPS* self) {
  if (!self->toolbar) return;
  // The shown track decides, not the selection; the two can differ until
  // TrackProps_SyncToSelection has run.
  tKVTRACK* track = TrackProps_GetTrack();
  const bool groove = track && track->type == KVTRACKTYPE_LOOP;
  // A linked source project is only offered where the project link resolves.
  if (self->mode != KVTRACKPROPS_MODE_MIDI) {
    ViewCtl_SetButtonState(self->toolbar, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, 0);
    // Adding to the Groove Pool is enabled for loop tracks only; state 0 leaves TBSTATE_ENABLED
    // out and so disables the button.
    ViewCtl_SetButtonState(self->toolbar, KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL, groove ? TBSTATE_ENABLED : 0);
  }
}

// The old toolbar is destroyed and not altered, because its buttons depend on the mode and its
// window on the parent. Both handles are cleared before the new one is made, so a failed creation
// leaves null, which the other methods check for.
void TpCreateToolbar(tKVTRACKPROPS* self, HWND parent) {
  if (self->toolbarWrapper) DestroyWindow(self->toolbarWrapper);
  self->toolbarWrapper = self->toolbar = nullptr;
  // Both branches add five entries and the two save buttons follow, so seven of the eight places
  // are used. A further button in either branch fills the array; one more needs a larger one.
  TBBUTTON buttons[8];
  int n = 0;
  if (self->mode == KVTRACKPROPS_MODE_MIDI) {
    buttons[n++] = TpButton(147, KVCMD_TRACK_PROPERTIES_MIDI_EDITORS);
    buttons[n++] = TpSeparator();
    buttons[n++] = TpButton(127, KVCMD_TRACK_PROPERTIES_RELOAD);
    buttons[n++] = TpButton(1, KVCMD_TRACK_PROPERTIES_REPLACE);
    buttons[n++] = TpSeparator();
  } else {
    buttons[n++] = TpButton(127, KVCMD_TRACK_PROPERTIES_RELOAD);
    buttons[n++] = TpButton(1, KVCMD_TRACK_PROPERTIES_REPLACE);
    buttons[n++] = TpButton(128, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT);
    buttons[n++] = TpButton(159, KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL);
    buttons[n++] = TpSeparator();
  }
  buttons[n++] = TpButton(2, KVCMD_TRACK_PROPERTIES_SAVE);
  buttons[n++] = TpButton(3, KVCMD_TRACK_PROPERTIES_SAVE_AS);
  self->toolbarWrapper = Toolbar_CreateWrapper(parent, KVTRACKPROPS_ID_TOOLBAR, buttons, n, nullptr);
  self->toolbar = self->toolbarWrapper ? Toolbar_WrapperToolbar(self->toolbarWrapper) : nullptr;
  // Starts with all labels; TrackProps_Layout takes them away again if the caption needs the room.
  TpSetLabels(self, 5);
  // TpButton creates each button enabled, so the states have to be set again after every rebuild.
  TpUpdateToolbarStates(self);
}

// Measures with the same font and the same title and name that TpPaint uses. If they differed,
// TrackProps_Layout would drop labels too early or too late.
int TpCaptionWidth(HWND window, LPCWSTR name) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kTpUiFont));
  const int width = Dock_HeaderTextWidth(dc, kTpTitle, name);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return width;
}

LPCWSTR TpTrackName() {
  tKVTRACK* track = TrackProps_GetTrack();
  return track ? Track_GetName(track) : nullptr;
}

// The header is laid out with the same arguments as at the end of TrackProps_Layout, so the
// painted bar matches the place where the toolbar and tabs were put. Without a shown track the
// toolbar is left out and the message takes the area below the header.
void TpPaint(tKVDOCKWND* dock, tKVTRACKPROPS* self) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dock->container, &ps);
  RECT client{};
  GetClientRect(dock->container, &client);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kTpUiFont));
  const bool shown = TrackProps_GetTrack() != nullptr;
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, 0, client.right, shown ? self->toolbar : nullptr);
  // This area must be filled in full in both cases: WM_ERASEBKGND is answered without erasing, so
  // old pixels would otherwise stay.
  RECT below{client.left, header.bar.bottom, client.right, client.bottom};
  if (shown) {
    FillRect(dc, &below, GetSysColorBrush(COLOR_BTNFACE));
  } else {
    FillRect(dc, &below, GetSysColorBrush(COLOR_BTNFACE));
    Dock_PaintCenteredMessage(dc, &below, self->severalSelected ? u"Multiple Tracks Selected" : u"No Track Selected");
  }
  Dock_PaintHeader(dock, dc, 0, client.right, shown ? self->toolbar : nullptr, nullptr, kTpTitle, TpTrackName());
  SelectObject(dc, old);
  EndPaint(dock->container, &ps);
}

// MIDI mode: the pages of the track's MIDI plug-ins are the tabs.
void TpCloseMidiPages(tKVTRACKPROPS* self) {
  // Only the tab items go. The tab control itself lives as long as the window and is used again by
  // the next mode.
  FxPageHost_Detach(self);
  if (self->tabs) SendMessageW(self->tabs, TCM_DELETEALLITEMS, 0, 0);
}

// TrackProps_SyncToSelection calls this whenever a MIDI track is selected, also when the mode was
// MIDI before, so it runs again on a window that has already been attached. If attaching fails, no
// pages are shown for the track.
void TpShowMidiPages(tKVTRACKPROPS* self, tKVTRACK* track) {
  if (FAILED(FxPageHost_Attach(self))) return;
  FxPageHost_ShowFor(track);
  FxPageHost_ActivateCurrent(self);
}

// Changes the mode and the toolbar, not the pages. Callers must close the old mode's pages first,
// because TrackProps_ClosePages reads the mode to know which kind to close. The toolbar test lets
// a call with an unchanged mode still build a toolbar that is missing.
void TpSetMode(tKVTRACKPROPS* self, int mode) {
  if (self->mode == mode && self->toolbarWrapper) return;
  self->mode = mode;
  TpCreateToolbar(self, self->dock->container);
}

// Switches between a partial and the largest size. With a 1920 by 1080 desktop and an 8 by 16 font
// the area is 1840 by 952. Audio then gets 1226 by 613, and a second request, finding the client
// already 1226 wide, gives 1840 by 920. MIDI goes from 1472 by 634 to 1840 by 952.
void TpDefaultSize(tKVDOCKWND* dock, tKVTRACKPROPS* self) {
  RECT desk{};
  GetClientRect(GetDesktopWindow(), &desk);
  const SIZE* unit = KvGetUIFontSize(kTpUiFont);
  const int cw = unit ? unit->cx : 8, ch = unit ? unit->cy : 16;
  // The margins are counted in font units and could exceed a very small desktop, so both sides are
  // kept at 1 or more.
  const int aw = std::max(1, static_cast<int>(desk.right - desk.left) - 10 * cw);
  const int ah = std::max(1, static_cast<int>(desk.bottom - desk.top) - 8 * ch);
  RECT client{};
  GetClientRect(dock->container, &client);
  int w, h;
  if (self->mode == KVTRACKPROPS_MODE_MIDI) {
    w = aw * 4 / 5;
    h = ah * 2 / 3;
    // Only the width is compared: a window that already has the partial width is taken to be at
    // the partial size, whatever its height.
    if (client.right == w) w = aw, h = ah;
  } else {
    w = aw * 2 / 3;
    h = std::min(ah, w / 2);
    if (client.right == w) w = aw, h = std::min(ah, aw / 2);
  }
  Dock_SetClientSize(dock, w, h);
}

// The counterpart of TrackProps_OnCreateRecord, which reads the same metric back. Only the state
// bits that are restored there are stored. Must run while the container still exists, or the saved
// rectangle stays empty.
void TpSavePlacement(tKVDOCKWND* dock) {
  if (!dock || !Host_Root()) return;
  tKVDOCKSLOTPLACEMENT saved{};
  saved.state = dock->state & (KVDOCK_STATE_MASK | KVDOCK_TOOLBAR);
  saved.dockPosition = dock->dockPosition;
  saved.groupSlot = dock->groupSlot;
  // GetWindowPlacement needs the length set beforehand.
  saved.placement.length = sizeof(WINDOWPLACEMENT);
  if (dock->container) GetWindowPlacement(dock->container, &saved.placement);
  Dock_SavePlacement(Host_Root(), KVTRACKPROPS_PLACEMENT_METRIC, saved);
}

// Runs inside window creation. The order matters: the record has to be reset and given its dock
// before any TrackProps_ function can reach it, and the mode must be known before the toolbar and
// pages are built. TrackProps_SyncToSelection then finds the audio pages present and only
// refreshes them, or attaches the MIDI pages.
LRESULT TpOnCreate(tKVDOCKWND* dock, HWND window) {
  tKVTRACKPROPS* self = TpOf(dock);
  *self = tKVTRACKPROPS{};
  // From here on TrackProps_Record returns this record; before this line it returns null and the
  // calls below would do nothing.
  self->dock = dock;
  // Zero would mean the first row of the track tree, so "no track" has to be written explicitly
  // after the reset.
  self->nodeIndex = -1;
  self->nodeId = static_cast<DWORD>(-1);
  self->tabs = CreateWindowExW(WS_EX_CONTROLPARENT, WC_TABCONTROLW, u"",
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, window, nullptr,
                               Host_Instance(), nullptr);
  // Returning -1 from WM_CREATE makes the window's creation fail.
  if (!self->tabs) return -1;
  SendMessageW(self->tabs, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kTpUiFont)), 0);
  BOOL several = FALSE;
  tKVTRACK* track = TpSelected(&several);
  self->mode = TpModeFor(track);
  TpCreateToolbar(self, window);
  TrackProps_RememberTrack(track);
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_CreateAudioPages(window);
  TrackProps_SyncToSelection();
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_ShowTrack(TrackProps_GetTrack());
  RECT client{};
  GetClientRect(window, &client);
  // An almost empty client area is what the fallback rectangle in TrackProps_OnCreateRecord leads
  // to. The message is posted, not sent, so that the resize happens after creation has finished. A
  // window in a group is left at the size it has.
  if ((dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_GROUP && (client.right < 20 || client.bottom < 20))
    PostMessageW(window, KVTRACKPROPS_MSG_DEFAULTSIZE, 0, 0);
  return 0;
}

// Called from both TrackProps_OnClosing and WM_DESTROY. Whichever comes first does the work and
// clears self->dock; the second call returns at once.
void TpOnDestroy(tKVDOCKWND* dock) {
  tKVTRACKPROPS* self = TpOf(dock);
  if (!self->dock) return;
  const HWND hook = App_ModalHookWindow();
  // The navigation hook may point at the tab control or at a window inside it. It is released
  // before these windows go, so no handle to a destroyed window stays behind. A hook set by
  // another window is left alone.
  if (hook && (hook == self->tabs || IsChild(self->tabs, hook))) App_SetModalHookWindow(nullptr);
  if (self->toolbarWrapper) DestroyWindow(self->toolbarWrapper);
  self->toolbarWrapper = self->toolbar = nullptr;
  // Needs the mode and self->dock still in place: without them TrackProps_ClosePages would not
  // know what to close or would return early.
  TrackProps_ClosePages();
  self->mode = KVTRACKPROPS_MODE_NONE;
  TpSavePlacement(dock);
  // Ends the record's life for the rest of the program: TrackProps_Record gives null from now on,
  // although the dock may still exist.
  self->dock = nullptr;
}

// In MIDI mode the plug-in page host switches the page. In audio mode the old page is replaced by
// a new one, so the view state is saved before the build and put back after the layout.
void TpTabChanged(tKVTRACKPROPS* self) {
  if (self->mode == KVTRACKPROPS_MODE_MIDI) FxPageHost_OnTabChange(self);
  if (self->mode != KVTRACKPROPS_MODE_AUDIO) return;
  tKVTRACK* track = TrackProps_GetTrack();
  if (track) TrackProps_SaveViewState(track);
  TrackProps_BuildPage(self->dock->container);
  TrackProps_LayoutPage(self->dock->container);
  if (track) TrackProps_RestoreViewState(track);
  // A repaint that was put off is done now that the new page is in place, and the flag is cleared
  // so that it happens once.
  if (self->repaintPending) {
    self->repaintPending = FALSE;
    InvalidateRect(self->dock->container, nullptr, FALSE);
  }
}

void TpBox(HWND owner, LPCWSTR text, UINT flags) { Host_MessageBox(owner, text, Host_DisplayName(), flags); }

// Refuses offline media and audio whose peaks are still being built, each with its own message.
// What follows depends on the mode: audio media are refreshed after a save, MIDI saving only
// reports errors.
void TpSave(tKVTRACKPROPS* self, BOOL saveAs) {
  tKVTRACK* track = TrackProps_GetTrack();
  tKVMEDIA* media = TrackProps_GetMedia();
  if (!track || !media) return;
  if (media->flags & KVMEDIA_OFFLINE) {
    TpBox(self->tabs, u"The file is offline and cannot be saved.", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // One media file can hold both kinds of stream, so the track's own kind picks the one to
  // examine.
  tKVMEDIASTREAM* stream = Media_FindStream(media, track->streamKind == KVSTREAM_MIDI ? KVMEDIASTREAM_MIDI
                                                                                      : KVMEDIASTREAM_AUDIO);
  if (stream && stream->kind == KVMEDIASTREAM_AUDIO && stream->audio.peakJob) {
    TpBox(Host_FrameWindow(),
          u"Cannot save the file while peaks are being built. \n\nTry again when the waveform appears.",
          MB_OK | MB_ICONWARNING);
    return;
  }
  HWND focus = GetFocus();
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) {
    // Takes the focus away from the page's control while saving. It is given back below only if
    // that control still exists, since the refresh in between can replace the page.
    SetFocus(self->tabs);
    const HRESULT hr = Track_SaveMedia(track, saveAs);
    // Only S_OK refreshes the window. Another success code, such as S_FALSE, neither refreshes nor
    // shows an error.
    if (hr == S_OK) {
      TrackProps_Refresh();
      TrackProps_RefreshPage();
    } else if (FAILED(hr)) {
      Host_ErrorBox(Host_FrameWindow(), MB_ICONWARNING, kTpOpSave, hr, nullptr, TRUE);
    }
    if (focus && IsWindow(focus)) SetFocus(focus);
  } else if (self->mode == KVTRACKPROPS_MODE_MIDI) {
    const HRESULT hr = Track_SaveMidi(Host_FrameWindow(), track, saveAs);
    // Tested before the general failure so that this case gets its own text and not the standard
    // error box.
    if (hr == KVERR_RMIDUNSUPPORTED)
      TpBox(Host_FrameWindow(), u"Saving an RMID is not supported in this Version of TARN.",
            MB_OK | MB_ICONWARNING);
    else if (FAILED(hr))
      Host_ErrorBox(Host_FrameWindow(), MB_ICONWARNING, kTpOpSave, hr, nullptr, TRUE);
  }
}

// Offline media are simply tried again, without a question. Otherwise the user must confirm first,
// because unsaved changes are lost.
void TpReload(tKVTRACKPROPS* self) {
  tKVTRACK* track = TrackProps_GetTrack();
  tKVMEDIA* media = TrackProps_GetMedia();
  if (self->mode == KVTRACKPROPS_MODE_NONE || !track || !media) return;
  if (media->flags & KVMEDIA_OFFLINE) {
    if (FAILED(Track_RefreshMedia(track)))
      TpBox(self->tabs, u"The file is offline and cannot be reloaded.", MB_OK | MB_ICONINFORMATION);
    TrackProps_Refresh();
    TrackProps_RefreshPage();
    return;
  }
  // No is the default button, so pressing Enter by habit does not discard changes.
  if (Host_MessageBox(self->tabs,
                      u"Reloading will cancel all unsaved changes you have made to this file.\n\nAre you sure you "
                      u"want to reload this file?",
                      Host_DisplayName(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return;
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_SelectGeneralTab(self->dock->container);
  Track_RefreshMedia(track);
  // The selection and mode are brought up to date first; TrackProps_RefreshPage then loads the
  // audio page for that track and does nothing in other modes.
  TrackProps_Refresh();
  TrackProps_RefreshPage();
}

// Unlike saving and reloading, this needs a track but no media, so a track without a media record
// can still be given a file.
void TpReplace(tKVTRACKPROPS* self) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (self->mode == KVTRACKPROPS_MODE_NONE || !track) return;
  WCHAR path[MAX_PATH] = {};
  // Leaving the dialog without a choice ends here, before any page is closed or the track is
  // touched.
  if (!ReplaceTrackMediaDlg(track, self->tabs, path)) return;
  // The plug-in pages are closed before the track's media change beneath them. After a successful
  // replacement TrackProps_Refresh attaches them again by way of TpShowMidiPages.
  if (self->mode == KVTRACKPROPS_MODE_MIDI) TpCloseMidiPages(self);
  const HRESULT hr = Track_ReplaceMediaWithFile(track, path);
  if (hr == S_OK) {
    TrackProps_Refresh();
    TrackProps_RefreshPage();
  } else if (hr == KVERR_UNSUPPORTEDMEDIATYPE) {
    TpBox(self->tabs,
          u"The selected file does not contain a compatible media stream for the track. Please select a different "
          u"file.",
          MB_OK | MB_ICONWARNING);
  } else if (FAILED(hr)) {
    Host_ErrorBox(self->tabs, MB_ICONWARNING, kTpOpReplace, hr, nullptr, TRUE);
  }
}

// The loop's feel into the Groove Pool, which then shows the groove.
void TpAddToGroovePool() {
  tKVGROOVEREC* groove = nullptr;
  // Both the result and the pointer are checked, because the groove's id is read right after.
  if (Track_AddQuantizeGrooveToPool(Host_CurrentProject(), TrackProps_GetTrack(), &groove) == 0 && groove)
    GroovePool_Show(nullptr, FALSE, groove->id);
}

// Gets the low word of WM_COMMAND's parameter. Ids without a case are ignored, and each handler
// checks for itself whether there is a track to work on.
void TpCommand(tKVTRACKPROPS* self, UINT command) {
  switch (command) {
    case KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL: TpAddToGroovePool(); return;
    case KVCMD_TRACK_PROPERTIES_SAVE:
    case KVCMD_TRACK_PROPERTIES_SAVE_AS: TpSave(self, command != KVCMD_TRACK_PROPERTIES_SAVE); return;
    case KVCMD_TRACK_PROPERTIES_RELOAD: TpReload(self); return;
    case KVCMD_TRACK_PROPERTIES_REPLACE: TpReplace(self); return;
    case KVCMD_TRACK_PROPERTIES_MIDI_EDITORS:
      if (self->mode == KVTRACKPROPS_MODE_MIDI)
        Track_EditMidiPlugInChain(Host_FrameWindow(), TrackProps_GetTrack(), KVMIDICHAIN_EDITOR);
      return;
    default: return;
  }
}

// A case that returns has dealt with the message; one that breaks still goes on to DefWindowProcW,
// as WM_MOUSEACTIVATE must for the default activation answer.
LRESULT TrackProps_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVTRACKPROPS* self = TpOf(dock);
  switch (msg) {
    case WM_CREATE: return TpOnCreate(dock, window);
    case WM_DESTROY: TpOnDestroy(dock); return 0;
    case WM_SIZE:
      TrackProps_Layout();
      return 0;
    case WM_PAINT: TpPaint(dock, self); return 0;
    // Claims the background is erased, which avoids flicker; TpPaint fills the area below the
    // header itself.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
      // The container has nothing to type into, so the focus is handed on to the tabs.
      if (self->tabs) SetFocus(self->tabs);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w) != WA_INACTIVE) TrackProps_HookNavigation();
      else App_SetModalHookWindow(nullptr);
      return 0;
    case WM_MOUSEACTIVATE:
      // A docked window gets no activation: a click into it hooks the
      // pages' dialog navigation instead.
      TrackProps_HookNavigation();
      break;
    case WM_GETDLGCODE: {
      const MSG* m = reinterpret_cast<const MSG*>(l);
      // Claims Escape for this window, so that dialog navigation does not take the key as a
      // cancel. The parameter is null when the query is not about a particular message.
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE) return DLGC_WANTMESSAGE;
      break;
    }
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(l);
      if (!nm) return 0;
      if (nm->hwndFrom == self->tabs && nm->code == TCN_SELCHANGE) {
        TpTabChanged(self);
        return 0;
      }
      if (nm->code == TTN_GETDISPINFOW) {
        auto* di = reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(nm));
        // Static because the tooltip reads the text after this handler has returned. All buttons
        // share it, and each request overwrites the one before.
        static WCHAR tip[160];
        if (const TpButtonText* t = TpTextOf(static_cast<int>(nm->idFrom))) {
          lstrcpynW(tip, t->tip, static_cast<int>(std::size(tip)));
          Keys_AppendKeyNamesParen(tip, static_cast<int>(std::size(tip)), static_cast<WORD>(nm->idFrom), dock->keys,
                                   dock->keys ? 1 : 0);
          di->lpszText = tip;
        }
        return 0;
      }
      return 0;
    }
    case WM_COMMAND: TpCommand(self, LOWORD(w)); return 0;
    case WM_MENUSELECT: return SendMessageW(Host_FrameWindow(), msg, w, l);
    case KVTRACKPROPS_MSG_DEFAULTSIZE: TpDefaultSize(dock, self); return 0;
    case KVTRACKPROPS_MSG_CHANGETYPE: TrackProps_ChangeType(window, static_cast<DWORD>(w)); return 0;
    default: break;
  }
  return DefWindowProcW(window, msg, w, l);
}

// The tab control and audio pages move to the new container, while the toolbar is built anew
// there. The layout comes last because the new toolbar has neither its final place nor its
// shortened labels yet.
void TrackProps_OnReparent(tKVDOCKWND* dock, HWND container) {
  tKVTRACKPROPS* self = TpOf(dock);
  if (!container) return;
  if (self->tabs) SetParent(self->tabs, container);
  TpCreateToolbar(self, container);
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_ReparentPages(container);
  TrackProps_Layout();
}

HRESULT TrackProps_OnCreateRecord(void*, tKVDOCKWND* dock, WINDOWPLACEMENT* placement, LPARAM) {
  dock->state |= KVDOCK_KEYS_OWN;
  tKVDOCKSLOTPLACEMENT saved{};
  if (placement && Host_Root() &&
      Dock_LoadPlacement(Host_Root(), KVTRACKPROPS_PLACEMENT_METRIC, &saved) == S_OK) {
    *placement = saved.placement;
    const DWORD keep = KVDOCK_STATE_MASK | KVDOCK_TOOLBAR;
    // Replaces just the kept bits and leaves the dock's other state alone. The torn state is
    // masked out of the saved value, so it is not restored.
    dock->state = (dock->state & ~keep) | (saved.state & keep & ~static_cast<DWORD>(KVDOCK_STATE_TORN));
    dock->dockPosition = saved.dockPosition;
    dock->groupSlot = saved.groupSlot;
  } else if (placement) {
    // An empty rectangle: the default size follows (message 1565).
    placement->rcNormalPosition = RECT{50, 50, 50, 50};
  }
  return S_OK;
}

// Serves the waveform view of the audio pages only, and returns 0 when there is none. Bit 30 of a
// key message's parameter tells that the key was already down: a first press passes 2, the repeats
// of a held key pass 3.
LRESULT TrackProps_KeyCommand(tKVDOCKWND*, UINT command, DWORD, LPARAM extra) {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  if (!pages || !pages->view.window) return 0;
  // A repeated key steps the skip commands by none.
  return TrackProps_OnViewCommand(&pages->view, command, (extra >> 30) & 1 ? 3 : 2);
}

// Keys reach the MIDI plug-in page shown first.
BOOL TrackProps_KeyFilter(tKVDOCKWND* dock, MSG* message) {
  tKVTRACKPROPS* self = TpOf(dock);
  return self && self->mode == KVTRACKPROPS_MODE_MIDI && FxPageHost_TranslateAccelerator(self, message) ? TRUE : FALSE;
}

// The dock closes its container without a WM_DESTROY reaching the view:
// what closing undoes is done as the close begins.
void TrackProps_OnClosing(tKVDOCKWND* dock, int tearOff, int phase) {
  // Tearing the window off keeps its contents, so nothing is undone then. Otherwise only phase 1
  // counts.
  if (dock && !tearOff && phase == 1) TpOnDestroy(dock);
}

// The entries are matched by position to the members of tKVDOCKOPS; a null stands for a callback
// this window doesn't provide.
const tKVDOCKOPS kTpOps = {TrackProps_WndProc, TrackProps_OnReparent, TrackProps_OnCreateRecord, nullptr, nullptr,
                           nullptr,            TrackProps_OnClosing,  TrackProps_KeyCommand,     TrackProps_KeyFilter};

}  // namespace

tKVTRACKPROPS* TrackProps_Record() {
  // Null from the start of the close on.
  tKVTRACKPROPS* self = TpOf(TpDock());
  // Also null until TpOnCreate has filled in the dock. Most functions below start with this check,
  // so they can be called at any time, whether or not the window is open.
  return self && self->dock ? self : nullptr;
}

void TrackProps_HookNavigation() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self || !self->tabs) return;
  // The page is the dialog that moves the focus among its controls.
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  // Without an audio page the tab control takes the role.
  App_SetModalHookWindow(pages && pages->page ? pages->page : self->tabs);
}

// Goes by the dock slot and not by TrackProps_Record, so it can still return the container while
// the window is closing.
HWND TrackProps_Window() {
  tKVDOCKWND* dock = TpDock();
  return dock ? dock->container : nullptr;
}

// Returns 1 if a window was there or has been made, and 0 if there is no frame or creation failed.
// The close flag only matters for an open window, so repeated calls with it set open and close in
// turn.
int TrackProps_Show(void*, BOOL close) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  if (tKVDOCKWND* dock = TpDock()) {
    if (close) Dock_DestroyWindow(dock);
    else Dock_Activate(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{140, 120, 740, 410};
  tKVDOCKWND* dock = Dock_CreateWindow(kTpCreateFlags, nullptr, &kTpOps, kTpTitle, &placement,
                                       KVTRACKPROPS_DOCKSLOT, 0, sizeof(tKVTRACKPROPS), 0);
  if (!dock) return 0;
  Dock_Activate(dock);
  return 1;
}

// The shown track is remembered as a row number and a node id, not as a pointer, so a deleted
// track can't be reached through it. Both must match: if row 3 was remembered with id 17 and a row
// is inserted above, row 3 now holds another id and the result is null. TrackProps_OnUpdate then
// takes up the selection again.
tKVTRACK* TrackProps_GetTrack() {
  tKVTRACKPROPS* self = TrackProps_Record();
  tKVPROJECT* project = Host_CurrentProject();
  if (!self || !project || !project->treeRoot || self->nodeIndex < 0) return nullptr;
  tKVLIST* rows = project->treeRoot->rows;
  if (!rows || self->nodeIndex >= rows->count) return nullptr;
  auto* node = static_cast<tKVTRACKNODE**>(rows->items)[self->nodeIndex];
  if (!node || node->id != self->nodeId) return nullptr;
  return node->track;
}

tKVMEDIA* TrackProps_GetMedia() {
  tKVTRACK* track = TrackProps_GetTrack();
  return track ? track->media : nullptr;
}

// Clears the old identity first, so a null track, or one without a tree node, leaves "no track"
// and not the previous one. Must be called again when rows move, as TrackProps_SyncToSelection
// does.
void TrackProps_RememberTrack(tKVTRACK* track) {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self) return;
  self->nodeIndex = -1;
  self->nodeId = static_cast<DWORD>(-1);
  if (track && track->treeNode) {
    self->nodeIndex = track->treeNode->rowIndex;
    self->nodeId = track->treeNode->id;
  }
}

BOOL TrackProps_ShowsMidiMedia(const tKVMEDIA* media) {
  tKVTRACK* track = TrackProps_GetTrack();
  return media && track && track->media == media && track->streamKind == KVSTREAM_MIDI;
}

// Closes what the current mode has open and ends in mode NONE, so a second call finds nothing to
// do. The toolbar is left as it is.
void TrackProps_ClosePages() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self) return;
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_DestroyAudioPages(self->dock->container);
  if (self->mode == KVTRACKPROPS_MODE_MIDI) TpCloseMidiPages(self);
  self->mode = KVTRACKPROPS_MODE_NONE;
}

// The central step that makes the window follow the selection. It remembers the track first, since
// the page code asks TrackProps_GetTrack, then closes the pages of the mode being left, switches
// the mode and builds or refreshes the new pages. With no track, or several, it ends without
// pages.
void TrackProps_SyncToSelection() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self) return;
  self->severalSelected = FALSE;
  // The flag is kept in the record because TpPaint chooses its message by it.
  tKVTRACK* track = TpSelected(&self->severalSelected);
  TrackProps_RememberTrack(track);
  const int mode = TpModeFor(track);
  HWND window = self->dock->container;
  if (!track) {
    TrackProps_ClosePages();
    TpSetMode(self, KVTRACKPROPS_MODE_NONE);
    return;
  }
  if (mode == KVTRACKPROPS_MODE_AUDIO) {
    if (self->mode == KVTRACKPROPS_MODE_MIDI) TpCloseMidiPages(self);
    // The pages are tested as well as the mode, so audio mode without pages builds them instead of
    // refreshing nothing.
    if (self->mode != KVTRACKPROPS_MODE_AUDIO || !TrackProps_Audio()) {
      TpSetMode(self, KVTRACKPROPS_MODE_AUDIO);
      TrackProps_CreateAudioPages(window);
      TrackProps_ShowTrack(track);
      TrackProps_Layout();
    } else {
      TrackProps_RefreshPages(window);
    }
    // The buttons follow the shown track (the toolbar may predate it).
    TpUpdateToolbarStates(self);
    return;
  }
  if (mode == KVTRACKPROPS_MODE_MIDI) {
    if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_DestroyAudioPages(window);
    if (self->mode != KVTRACKPROPS_MODE_MIDI) {
      TpSetMode(self, KVTRACKPROPS_MODE_MIDI);
      TrackProps_Layout();
    }
    // Runs even if the mode has not changed, because another MIDI track has other plug-ins and so
    // other pages.
    TpShowMidiPages(self, track);
    return;
  }
  TrackProps_ClosePages();
  TpSetMode(self, KVTRACKPROPS_MODE_NONE);
}

// Works from the selection and not from the remembered track, and reloads only an audio page for
// an audio track.
void TrackProps_RefreshPage() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self) return;
  BOOL several = FALSE;
  tKVTRACK* track = TpSelected(&several);
  if (self->mode == KVTRACKPROPS_MODE_AUDIO && track && track->streamKind == KVSTREAM_AUDIO)
    TrackProps_ShowTrack(track);
}

void TrackProps_Refresh() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self) return;
  TrackProps_SyncToSelection();
  TrackProps_Layout();
  InvalidateRect(self->dock->container, nullptr, FALSE);
}

// Places the toolbar, the tabs and the current page in that order, as each gets what the one
// before leaves. Without a shown track the toolbar and tabs are hidden, and the whole width goes
// to the header.
void TrackProps_Layout() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self || !self->dock->container) return;
  tKVDOCKWND* dock = self->dock;
  HWND window = dock->container;
  RECT client{};
  GetClientRect(window, &client);
  tKVTRACK* track = TrackProps_GetTrack();
  if (track && self->toolbarWrapper) {
    // Labels go, one by one, while the caption does not fit beside them.
    ShowWindow(self->toolbarWrapper, SW_HIDE);
    const int needed = TpCaptionWidth(window, Track_GetName(track));
    // Begins at full labels each time, so labels come back when the window grows. The loop ends at
    // level 0 even if the caption still doesn't fit, and the header is measured again after each
    // step because a shorter label narrows the toolbar.
    int level = 5;
    TpSetLabels(self, level);
    tKVDOCKHEADER header = Dock_HeaderLayout(dock, 0, client.right, self->toolbar);
    while (level > 0 && header.text.right - header.text.left < needed) {
      TpSetLabels(self, --level);
      header = Dock_HeaderLayout(dock, 0, client.right, self->toolbar);
    }
  }
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, 0, client.right, track ? self->toolbar : nullptr);
  if (self->toolbarWrapper) {
    const RECT& r = header.toolbar;
    SetWindowPos(self->toolbarWrapper, nullptr, r.left, r.top, std::max<LONG>(r.right - r.left, 0),
                 std::max<LONG>(r.bottom - r.top, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE | (track ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
  if (self->tabs) {
    LONG bottom = client.bottom;
    if ((dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_GROUP || (dock->state & KVDOCK_DRAGGING_TO_TARGET))
      bottom -= 4;
    // In a very low window the header may reach below the client area; this keeps the tabs' height
    // at zero instead of negative.
    bottom = std::max(bottom, header.bar.bottom);
    SetWindowPos(self->tabs, nullptr, 0, header.bar.bottom, client.right, bottom - header.bar.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE | (track ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
  if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_LayoutPage(window);
  if (self->mode == KVTRACKPROPS_MODE_MIDI) FxPageHost_MovePage(self);
  InvalidateRect(window, nullptr, FALSE);
}

// Reacts to two sets of change bits. A vanished track or a changed selection leads to a full
// refresh and ends the call. If the same track stays, the tests below run one after another, so
// several bits can each have their effect.
void TrackProps_OnUpdate(DWORD viewWord, DWORD changeWord) {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self) return;
  if (self->mode == KVTRACKPROPS_MODE_MIDI) FxPageHost_Refresh();
  HWND window = self->dock->container;
  if (viewWord & 0x100000) TrackProps_ClosePages();
  tKVTRACK* shown = TrackProps_GetTrack();
  BOOL several = FALSE;
  tKVTRACK* selected = TpSelected(&several);
  if (!shown) {
    TrackProps_Refresh();
    return;
  }
  // Must come before any rebuilding below, which discards the page and with it the cursor,
  // selection and zoom.
  TrackProps_SaveViewState(shown);
  if (selected != shown) {
    // Another track: its pages, then its own cursor, selection and zoom.
    TrackProps_Refresh();
    // The refresh may just have changed the mode, so it is read again here; the state restored is
    // that of the newly selected track.
    if (selected && self->mode == KVTRACKPROPS_MODE_AUDIO) {
      TrackProps_ShowTrack(selected);
      TrackProps_Layout();
      TrackProps_RestoreViewState(selected);
    }
    InvalidateRect(window, nullptr, FALSE);
    return;
  }
  if ((viewWord & 0x20) || (changeWord & 0x800200)) {
    TrackProps_RefreshPage();
    TrackProps_Refresh();
  }
  if ((viewWord & 2) && self->mode == KVTRACKPROPS_MODE_AUDIO) {
    if (tKVTRACKPROPSAUDIO* pages = TrackProps_Audio()) TrackView_Relayout(&pages->view);
  }
  if ((changeWord & 0x80) && self->mode == KVTRACKPROPS_MODE_AUDIO) {
    if (tKVTRACKPROPSAUDIO* pages = TrackProps_Audio()) TrackView_Relayout(&pages->view);
  }
  if ((changeWord & 0x8000000) && self->mode == KVTRACKPROPS_MODE_AUDIO) {
    TrackProps_RefreshPage();
    TrackProps_Refresh();
    // The refresh rebuilt the view, so the state saved above is put back.
    TrackProps_RestoreViewState(shown);
  }
  if ((viewWord & 0x4100) || (changeWord & 0x4000000)) {
    if (self->mode == KVTRACKPROPS_MODE_AUDIO) TrackProps_RefreshPages(window);
    TrackProps_Refresh();
  }
  if ((viewWord & 0x200) && shown->media && Media_FindStream(shown->media, KVMEDIASTREAM_AUDIO))
    TrackProps_Refresh();
  if ((changeWord & 0x200000) && shown->type == KVTRACKTYPE_ONESHOT) TrackProps_Refresh();
  if (viewWord & (0x8000 | 4)) TpUpdateToolbarStates(self);
}

// The toolbar is sent its colours as values, so they have to be read and sent anew whenever the
// system colours change.
void TrackProps_OnSkinChange(void*) {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self || !self->toolbar) return;
  SendMessageW(self->toolbar, 1078, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNHIGHLIGHT)));
  SendMessageW(self->toolbar, 1076, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNSHADOW)));
  SendMessageW(self->toolbar, 1072, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
}
