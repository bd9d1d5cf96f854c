/*
 * Holds the constant data behind the toolbars and the lookups that read it. The command id ties
 * the tables together: a master table gives each command its button and image, default layouts are
 * lists of command ids, and a third table gives commands their names. Toolbar_GetDefaultItems
 * turns a layout into row indexes of the master table, and the image lookup goes through the same
 * search. Tip text is made in two steps: Frame_GetCommandText writes the name, then the key tables
 * supply the shortcuts added behind it. The tables never change, so the lookups need no set-up and
 * no order of calls.
 */
#include <algorithm>

#include "platform/unicode.h"
#include "res/commandids.h"
#include "shell/keys.h"
#include "shell/toolbar.h"
#include "video/publish_host.h"

namespace {

// The shared image list's index, the command, state, style; separator first.
const TBBUTTON kToolbarMaster[KVTB_MASTER_COUNT] = {
    {0, 0, 0, BTNS_SEP, {}, 0, 0},
    {0, KVCMD_FILE_NEW_QUICK, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {1, KVCMD_FILE_OPEN, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {2, KVCMD_FILE_SAVE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {3, KVCMD_FILE_SAVE_AS, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {122, KVCMD_FILE_RENDER_AS, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {7, KVCMD_FILE_PROPERTIES, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {11, KVCMD_EDIT_UNDO, TBSTATE_ENABLED, 0x18, {}, 0, 0},
    {12, KVCMD_EDIT_REDO, TBSTATE_ENABLED, 0x18, {}, 0, 0},
    {14, KVCMD_EDIT_CUT, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {15, KVCMD_EDIT_COPY, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {16, KVCMD_EDIT_PASTE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {17, KVCMD_EDIT_DELETE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {30, KVCMD_OPTIONS_RIPPLE_EDITS, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {29, KVCMD_OPTIONS_SNAP_ENABLE, TBSTATE_ENABLED, 0x1A, {}, 0, 0},
    {41, KVCMD_OPTIONS_SNAP_GRID_ONLY, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {129, KVCMD_EDIT_TOOL_DRAW, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {130, KVCMD_EDIT_TOOL_PAINT, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {131, KVCMD_EDIT_TOOL_ERASE, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {33, KVCMD_EDIT_TOOL_ENVELOPE, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {34, KVCMD_EDIT_TOOL_SELECTION, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {32, KVCMD_EDIT_TOOL_TIME_SELECTION, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {43, KVCMD_TRANSPORT_PLAY, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {44, KVCMD_TRANSPORT_PAUSE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {45, KVCMD_TRANSPORT_STOP, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {46, KVCMD_TRANSPORT_STEP_BACK, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {47, KVCMD_TRANSPORT_REWIND, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {48, KVCMD_TRANSPORT_FASTFORWARD, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {49, KVCMD_TRANSPORT_STEP_FORWARD, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {42, KVCMD_TRANSPORT_PLAY_FROM_START, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {40, KVCMD_TRANSPORT_RECORD, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {38, KVCMD_TRANSPORT_LOOP_PLAYBACK, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {51, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {52, KVCMD_VIEW_ENVELOPE_TRACK_PAN, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {82, KVCMD_SYNC_LISTEN_TO_MTC, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {80, KVCMD_SYNC_GENERATE_MTC, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {81, KVCMD_SYNC_GENERATE_MIDI, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {86, KVCMD_HELP_WHATS_THIS, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {24, KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {151, KVCMD_FILE_PUBLISH, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {56, KVCMD_MENU_GET_MEDIA_FROM_THE_WEB, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {157, KVCMD_TOOLS_BURN_TRACK_AT_ONCE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {126, KVCMD_TOOLS_BURN_DISC_AT_ONCE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {119, KVCMD_FILE_EXTRACT_AUDIO_FROM_CD, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {135, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {136, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {137, KVCMD_EDIT_IN_EDITOR3, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {140, KVCMD_EDIT_SELECTION_HALVE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {139, KVCMD_EDIT_SELECTION_DOUBLE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {141, KVCMD_EDIT_SELECTION_SHIFT_LEFT, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {142, KVCMD_EDIT_SELECTION_SHIFT_RIGHT, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {54, KVCMD_TOOLBAR_QUICK_FADE_EDGES, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {149, KVCMD_TOOLS_RESET_ALL_MIDI_PORTS, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {148, KVCMD_INSERT_MIDI_TRACK, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {138, KVCMD_MENU_START_AC_3_DVD_BURNER, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {162, KVCMD_EDIT_TOOL_GROOVE, TBSTATE_ENABLED, 0x1E, {}, 0, 0},
    {96, KVCMD_OPTIONS_METRONOME, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {152, KVCMD_MENU_TARN_NEWS, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {155, KVCMD_MENU_SHOW_ME_HOW, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {39, KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {163, KVCMD_EDIT_TOOL_GROOVE_ERASE, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {132, KVCMD_OPTIONS_ENABLE_REAL_TIME_MIDI, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {165, KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {166, KVCMD_EDIT_PASTE_AT_PLAY_CURSOR, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {164, KVCMD_TRANSPORT_PLAY_QUANTIZED, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {85, KVCMD_INSERT_ASSIGNABLE_FX, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {114, KVCMD_INSERT_BUS, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {133, KVCMD_INSERT_SOFT_SYNTH, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {108, KVCMD_FX_CHAIN_REMOVE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {2, KVCMD_TRACK_PROPERTIES_SAVE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {3, KVCMD_TRACK_PROPERTIES_SAVE_AS, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {17, KVCMD_DELETE_SELECTED_BUSSES, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {7, KVCMD_BUS_SOFT_SYNTH_PROPERTIES, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {7, KVCMD_CONFIGURE, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {85, KVCMD_ADD_FX, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {112, KVCMD_VIDEO_EXTERNAL_MONITOR, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {15, 999, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {17, KVCMD_ENVELOPE_POINT_DELETE, TBSTATE_ENABLED, 0x10, {}, 0, 0},};

// The numbered toolbars' default items as commands, 0 for a separator.
const int kToolbarMain[] = {KVCMD_FILE_NEW_QUICK, KVCMD_FILE_OPEN, KVCMD_FILE_SAVE, KVCMD_FILE_PUBLISH, 0,     KVCMD_EDIT_CUT, KVCMD_EDIT_COPY, KVCMD_EDIT_PASTE, 0,     KVCMD_EDIT_UNDO, KVCMD_EDIT_REDO, 0,     KVCMD_OPTIONS_SNAP_ENABLE,
                            KVCMD_OPTIONS_METRONOME, 0,     KVCMD_EDIT_TOOL_DRAW, KVCMD_EDIT_TOOL_SELECTION, KVCMD_EDIT_TOOL_PAINT, KVCMD_EDIT_TOOL_ERASE, KVCMD_EDIT_TOOL_TIME_SELECTION, 0,     KVCMD_MENU_GET_MEDIA_FROM_THE_WEB, 0,     KVCMD_MENU_SHOW_ME_HOW, 0,     KVCMD_HELP_WHATS_THIS};
// Eleven entries: eight commands and three separators. The length is repeated by hand in
// kToolbarDefaults, so an entry added or removed here must be counted there too; the same holds
// for each list in this group.
const int kToolbarTransport[] = {KVCMD_TRANSPORT_RECORD, 0, KVCMD_TRANSPORT_LOOP_PLAYBACK, 0, KVCMD_TRANSPORT_PLAY_FROM_START, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PAUSE, KVCMD_TRANSPORT_STOP, 0, KVCMD_TRANSPORT_STEP_BACK, KVCMD_TRANSPORT_STEP_FORWARD};
const int kToolbar103[] = {KVCMD_TRANSPORT_LOOP_PLAYBACK, 0, KVCMD_TRANSPORT_PLAY_FROM_START, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PAUSE, KVCMD_TRANSPORT_STOP};
// The items of kToolbar103, then a separator and the two step buttons: 6 + 3 = 9.
const int kToolbar104[] = {KVCMD_TRANSPORT_LOOP_PLAYBACK, 0, KVCMD_TRANSPORT_PLAY_FROM_START, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PAUSE, KVCMD_TRANSPORT_STOP, 0, KVCMD_TRANSPORT_STEP_BACK, KVCMD_TRANSPORT_STEP_FORWARD};
// The items of kToolbar104 with quantized play put in after play: 9 + 1 = 10.
const int kToolbar105[] = {KVCMD_TRANSPORT_LOOP_PLAYBACK, 0, KVCMD_TRANSPORT_PLAY_FROM_START, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PLAY_QUANTIZED, KVCMD_TRANSPORT_PAUSE, KVCMD_TRANSPORT_STOP, 0, KVCMD_TRANSPORT_STEP_BACK, KVCMD_TRANSPORT_STEP_FORWARD};
const int kToolbar106[] = {KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_STOP};
// The pair of kToolbar106, a separator and the two selection commands: 2 + 1 + 2 = 5.
const int kToolbar107[] = {KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_STOP, 0, KVCMD_EDIT_SELECTION_HALVE, KVCMD_EDIT_SELECTION_DOUBLE};

// The lists differ in length and are reached through a plain pointer, which does not know its
// array's size, so the length has to travel beside it.
struct ToolbarDefaults {
  const int* commands;
  // Counts separators as well as buttons, since both take up an item.
  int count;
};
// Row i belongs to toolbar KVTB_FIRST_ID + i, so the order of the rows is the order of the ids,
// and each id up to KVTB_LAST_ID needs a row. The counts are typed in: one too high would read
// past its list, one too low would drop the last items.
const ToolbarDefaults kToolbarDefaults[] = {
    {kToolbarMain, 26},   {kToolbarTransport, 11}, {kToolbar103, 6}, {kToolbar104, 9},
    {kToolbar105, 10}, {kToolbar106, 2},         {kToolbar107, 5},
};

// Ties a command to the name shown for it. The text points at a string literal, so it stays valid
// for the whole run and is never freed.
struct ToolbarCommandText {
  int command;
  LPCWSTR text;
};
// Searched in order: the first row of a command wins.
const ToolbarCommandText kToolbarTexts[] = {
    {KVCMD_FILE_NEW, u"New"},
    {KVCMD_FILE_NEW_QUICK, u"New"},
    {KVCMD_FILE_OPEN, u"Open..."},
    {KVCMD_FILE_SAVE, u"Save"},
    {KVCMD_FILE_SAVE_AS, u"Save As..."},
    {KVCMD_FILE_RENDER_AS, u"Render As..."},
    {KVCMD_TOOLBAR_PRINT, u"Print..."},
    {KVCMD_TOOLBAR_PRINT_PREVIEW, u"Print Preview"},
    {KVCMD_FILE_PROPERTIES, u"Project Properties..."},
    {KVCMD_TOOLBAR_ADD_TO_MEDIA_POOL, u"Add to Media Pool"},
    {KVCMD_TOOLBAR_REFRESH, u"Refresh"},
    {KVCMD_FILE_PUBLISH, u"Publish..."},
    {KVCMD_MENU_GET_MEDIA_FROM_THE_WEB, u"Get Media from the Web..."},
    {KVCMD_EDIT_UNDO, u"Undo"},
    {KVCMD_EDIT_REDO, u"Redo"},
    {KVCMD_TOOLBAR_REPEAT, u"Repeat"},
    {KVCMD_EDIT_CUT, u"Cut"},
    {KVCMD_EDIT_COPY, u"Copy"},
    {KVCMD_EDIT_PASTE, u"Paste"},
    {KVCMD_EDIT_DELETE, u"Delete"},
    {KVCMD_TOOLBAR_MIX, u"Mix"},
    {KVCMD_OPTIONS_SNAP_GRID_ONLY, u"Snap to Grid Only"},
    {KVCMD_OPTIONS_SNAP_ENABLE, u"Enable Snapping (Hold Shift to Override)"},
    {KVCMD_OPTIONS_RIPPLE_EDITS, u"Ripple Edits"},
    {KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS, u"Lock Envelopes to Events"},
    {KVCMD_EDIT_TOOL_DRAW, u"Draw Tool"},
    {KVCMD_EDIT_TOOL_PAINT, u"Paint Tool"},
    {KVCMD_EDIT_TOOL_ERASE, u"Erase Tool"},
    {KVCMD_EDIT_TOOL_ENVELOPE, u"Envelope Tool"},
    {KVCMD_EDIT_TOOL_GROOVE, u"Groove Tool"},
    {KVCMD_EDIT_TOOL_GROOVE_ERASE, u"Groove Erase Tool"},
    {KVCMD_EDIT_TOOL_SELECTION, u"Selection Tool"},
    {KVCMD_EDIT_TOOL_TIME_SELECTION, u"Time Selection Tool"},
    {KVCMD_EDIT_TOOL_ZOOM, u"Zoom Tool"},
    {KVCMD_TOOLBAR_SIMULTANEOUS_PLAY_RECORD, u"Simultaneous Play & Record"},
    {KVCMD_TRANSPORT_PLAY, u"Play"},
    {KVCMD_TRANSPORT_STOP, u"Stop"},
    {KVCMD_TRANSPORT_PAUSE, u"Pause"},
    {KVCMD_TRANSPORT_REWIND, u"Skip Backward"},
    {KVCMD_TRANSPORT_STEP_BACK, u"Go to Start"},
    {KVCMD_TRANSPORT_STEP_FORWARD, u"Go to End"},
    {KVCMD_TRANSPORT_FASTFORWARD, u"Skip Forward"},
    {KVCMD_TRANSPORT_PLAY_FROM_START, u"Play from Start"},
    {KVCMD_TRANSPORT_RECORD, u"Record..."},
    {KVCMD_TRANSPORT_LOOP_PLAYBACK, u"Loop Playback"},
    {KVCMD_TOOLBAR_CURSOR_POSITION, u"Cursor Position"},
    {KVCMD_VIEW_ENVELOPE_TRACK_VOLUME, u"Show Volume Envelopes"},
    {KVCMD_VIEW_ENVELOPE_TRACK_PAN, u"Show Pan Envelopes"},
    {KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES, u"Show Bus A Envelopes"},
    {KVCMD_TOOLBAR_SHOW_BUS_B_ENVELOPES, u"Show Bus B Envelopes"},
    {KVCMD_TOOLBAR_SHOW_BUS_C_ENVELOPES, u"Show Bus C Envelopes"},
    {KVCMD_TOOLBAR_SHOW_BUS_D_ENVELOPES, u"Show Bus D Envelopes"},
    {KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES, u"Show FX 1 Envelopes"},
    {KVCMD_TOOLBAR_SHOW_FX_2_ENVELOPES, u"Show FX 2 Envelopes"},
    {KVCMD_TOOLBAR_SHOW_FX_3_ENVELOPES, u"Show FX 3 Envelopes"},
    {KVCMD_TOOLBAR_SHOW_FX_4_ENVELOPES, u"Show FX 4 Envelopes"},
    {KVCMD_SYNC_LISTEN_TO_MTC, u"Trigger from MIDI Timecode"},
    {KVCMD_SYNC_GENERATE_MTC, u"Generate MIDI Timecode"},
    {KVCMD_SYNC_GENERATE_MIDI, u"Generate MIDI Clock"},
    {KVCMD_HELP_WHATS_THIS, u"What's This Help"},
    {KVCMD_EDIT_SELECTION_DOUBLE, u"Double Loop Region"},
    {KVCMD_EDIT_SELECTION_HALVE, u"Halve Loop Region"},
    {KVCMD_EDIT_SELECTION_SHIFT_LEFT, u"Shift Selection Left"},
    {KVCMD_EDIT_SELECTION_SHIFT_RIGHT, u"Shift Selection Right"},
    {KVCMD_CHOPPER_INSERT_SELECTION_UP_TO_CURSOR, u"Add Media up to Cursor"},
    {KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR, u"Add Media from Cursor"},
    {KVCMD_TOOLS_BURN_TRACK_AT_ONCE, u"Burn Track-at-Once Audio CD..."},
    {KVCMD_FILE_EXTRACT_AUDIO_FROM_CD, u"Extract Audio from CD..."},
    {KVCMD_TOOLS_BURN_DISC_AT_ONCE, u"Burn Disc-at-Once Audio CD..."},
    {KVCMD_TOOLBAR_QUICK_FADE_EDGES, u"Quick Fade Edges"},
    {KVCMD_TOOLS_RESET_ALL_MIDI_PORTS, u"Reset All MIDI Ports"},
    {KVCMD_INSERT_MIDI_TRACK, u"Insert MIDI Track"},
    {KVCMD_OPTIONS_ENABLE_REAL_TIME_MIDI, u"Enable Real-Time MIDI"},
    {KVCMD_MENU_START_AC_3_DVD_BURNER, u"Start AC-3 DVD Burner"},
    {KVCMD_OPTIONS_METRONOME, u"Metronome"},
    {KVCMD_MENU_TARN_NEWS, u"TARN News"},
    {KVCMD_MENU_SHOW_ME_HOW, u"Glimmark How"},
    {KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX, u"Bypass All Audio FX"},
    {KVCMD_TRANSPORT_PLAY_QUANTIZED, u"Play Quantized"},
    {KVCMD_EDIT_PASTE_AT_PLAY_CURSOR, u"Paste at Play Cursor"},
    {KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR, u"Insert Event at Play Cursor"},};

}  // namespace

// Hands out the table itself, not a copy, so the caller must neither free nor change it. The count
// includes the separator in row 0. Either argument may be null when only the other value is
// wanted.
void Toolbar_GetMasterTable(const TBBUTTON** table, int* count) {
  if (table) *table = kToolbarMaster;
  if (count) *count = KVTB_MASTER_COUNT;
}

// Returns the row of a command in the master table, or -1 when it has none. The rows are tried in
// order and the first match wins. Callers must test for -1 before they use the result as an index.
int Toolbar_FindMasterIndex(int command) {
  // 0 is the separator's command, not a real one, so it is refused here rather than answered with
  // a row.
  if (!command) return -1;
  // Starts at 1 because row 0 is the separator.
  for (int i = 1; i < KVTB_MASTER_COUNT; ++i)
    if (kToolbarMaster[i].idCommand == command) return i;
  return -1;
}

// Searches on each call instead of keeping a fixed number, so the answer stays right when rows are
// moved. As the table stands, the publish button is in row 39.
int Toolbar_PublishButtonIndex() { return Toolbar_FindMasterIndex(KVCMD_FILE_PUBLISH); }

// Gives the position in the shared image list, which is not the row number: saving a file is row 3
// but image 2. Commands may share an image, as file save and track properties save both use 2, so
// an image cannot be turned back into a command. Unknown commands and 0 give -1.
int Toolbar_FindImage(int command) {
  int i = Toolbar_FindMasterIndex(command);
  return i < 0 ? -1 : kToolbarMaster[i].iBitmap;
}

// Writes the default layout of a numbered toolbar into the caller's array and returns how many
// items were written. An id outside the range or a null array gives 0 and writes nothing.
int Toolbar_GetDefaultItems(int id, tKVTBITEM* items, int max) {
  if (id < KVTB_FIRST_ID || id > KVTB_LAST_ID || !items) return 0;
  // The range test above is what keeps this subtraction inside the table: KVTB_FIRST_ID gives row
  // 0, KVTB_LAST_ID the last row used.
  const ToolbarDefaults& d = kToolbarDefaults[id - KVTB_FIRST_ID];
  // A short array cuts the layout without any sign of it. With max 5 the first toolbar gives New,
  // Open, Save, Publish and a separator out of its 26 items.
  int n = std::min(d.count, max);
  for (int i = 0; i < n; ++i) {
    int command = d.commands[i];
    // A separator is written as index 0, the separator row of the master table. It can't go
    // through the search, which answers -1 for command 0. A command added to a default list needs
    // a master row as well, or that -1 ends up in the item.
    items[i].index = command ? Toolbar_FindMasterIndex(command) : 0;
    items[i].reserved = 0;
  }
  return n;
}

// Writes the name of a command into the buffer and returns its length without the terminator. The
// capacity is in characters and includes the terminator. A missing or empty buffer and an unknown
// command both give 0.
int Frame_GetCommandText(int command, LPWSTR text, int capacity) {
  if (!text || capacity <= 0) return 0;
  // Emptied first so that an unknown command leaves an empty string and not the caller's old
  // contents. Toolbar_TipText depends on this, because it ignores the result and goes on with the
  // buffer.
  text[0] = 0;
  LPCWSTR found = nullptr;
  if (command == KVCMD_FILE_PUBLISH) {
    // The site the publishing component publishes to names the command.
    return PublishHost_CommandText(text, capacity);
  } else if (command >= KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2 && command <= KVCMD_EDIT_IN_EDITOR3) {
    // The external editors carry no names of their own here.
    found = u"Edit in Audio or MIDI Editor";
  } else {
    for (const ToolbarCommandText& row : kToolbarTexts) {
      if (row.command == command) {
        found = row.text;
        break;
      }
    }
  }
  if (!found) return 0;
  // Copies at most capacity - 1 characters and terminates the text even when it is cut. With
  // capacity 5, "Paste" becomes "Past".
  lstrcpynW(text, found, capacity);
  // Measured on the buffer and not on the table's text, so a cut name reports the length really
  // written: 4 in the case above.
  return lstrlenW(text);
}

// Builds a button's tip: the command's name first, then its shortcut keys from the given key
// tables. With null tables it uses three of its own choice, and the count passed in is ignored.
// The result is whatever the key step returns.
int Toolbar_TipText(int command, LPWSTR text, int capacity, tKVLIST* const* tables, int count) {
  if (!text || capacity <= 0) return 0;
  // The name gets at most KVTB_TEXT_MAX characters and the terminator, even in a larger buffer.
  // The smaller of the two sizes is used, so a small buffer is not overrun.
  Frame_GetCommandText(command, text, std::min(capacity, KVTB_TEXT_MAX + 1));
  // Lives only for this call, which is enough because the tables are used before the function
  // returns.
  tKVLIST* own[3];
  if (!tables) {
    own[0] = Keys_Table(KVKEYS_EDIT);
    own[1] = Keys_Table(KVKEYS_TRACKVIEW);
    own[2] = Keys_Table(KVKEYS_GLOBAL);
    // The pointer and the count must be replaced together; the caller's count says nothing about
    // this array.
    tables = own;
    count = 3;
  }
  // Gets the full capacity, not the capped one, because the keys go behind the name in the same
  // buffer. Only the low 16 bits of the command are passed on, so ids have to fit in a WORD.
  return Keys_AppendKeyNamesParen(text, capacity, static_cast<WORD>(command), tables, count);
}
