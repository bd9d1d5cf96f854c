#include <algorithm>

#include "platform/unicode.h"
#include "shell/keys.h"
#include "shell/toolbar.h"

namespace {

// The shared image list's index, the command, state, style; separator first.
const TBBUTTON kToolbarMaster[KVTB_MASTER_COUNT] = {
    {0, 0, 0, BTNS_SEP, {}, 0, 0},
    {0, 40128, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {1, 40101, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {2, 40103, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {3, 40104, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {122, 40105, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {7, 40112, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {11, 40200, TBSTATE_ENABLED, 0x18, {}, 0, 0},
    {12, 40201, TBSTATE_ENABLED, 0x18, {}, 0, 0},
    {14, 40203, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {15, 40204, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {16, 40205, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {17, 40207, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {30, 40216, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {29, 40503, TBSTATE_ENABLED, 0x1A, {}, 0, 0},
    {41, 40504, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {129, 40220, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {130, 40221, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {131, 40222, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {33, 40223, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {34, 40224, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {32, 40225, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {43, 40301, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {44, 40303, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {45, 40302, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {46, 40305, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {47, 40304, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {48, 40307, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {49, 40306, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {42, 40308, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {40, 40310, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {38, 40314, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {51, 41450, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {52, 41451, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {82, 40540, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {80, 40541, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {81, 40543, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {86, 40901, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {24, 40215, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {151, 40129, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {56, 40131, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {157, 50703, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {126, 51115, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {119, 50704, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {135, 40141, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {136, 40142, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {137, 40143, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {140, 42950, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {139, 42949, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {141, 42951, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {142, 42952, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {54, 51026, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {149, 51040, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {148, 51021, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {138, 51041, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {162, 40227, TBSTATE_ENABLED, 0x1E, {}, 0, 0},
    {96, 51111, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {152, 40919, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {155, 50679, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {39, 51150, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {163, 40228, TBSTATE_ENABLED, 0x16, {}, 0, 0},
    {132, 50429, TBSTATE_ENABLED, 0x12, {}, 0, 0},
    {165, 51113, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {166, 51112, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {164, 51158, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {85, 40599, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {114, 42912, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {133, 50880, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {108, 41412, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {2, 50740, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {3, 50746, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {17, 40598, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {7, 51019, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {7, 42936, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {85, 42913, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {112, 50447, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {15, 999, TBSTATE_ENABLED, 0x10, {}, 0, 0},
    {17, 41216, TBSTATE_ENABLED, 0x10, {}, 0, 0},};

// The numbered toolbars' default items as commands, 0 for a separator.
const int kToolbarMain[] = {40128, 40101, 40103, 40129, 0,     40203, 40204, 40205, 0,     40200, 40201, 0,     40503,
                            51111, 0,     40220, 40224, 40221, 40222, 40225, 0,     40131, 0,     50679, 0,     40901};
const int kToolbarTransport[] = {40310, 0, 40314, 0, 40308, 40301, 40303, 40302, 0, 40305, 40306};
const int kToolbar103[] = {40314, 0, 40308, 40301, 40303, 40302};
const int kToolbar104[] = {40314, 0, 40308, 40301, 40303, 40302, 0, 40305, 40306};
const int kToolbar105[] = {40314, 0, 40308, 40301, 51158, 40303, 40302, 0, 40305, 40306};
const int kToolbar106[] = {40301, 40302};
const int kToolbar107[] = {40301, 40302, 0, 42950, 42949};

struct ToolbarDefaults {
  const int* commands;
  int count;
};
const ToolbarDefaults kToolbarDefaults[] = {
    {kToolbarMain, 26},   {kToolbarTransport, 11}, {kToolbar103, 6}, {kToolbar104, 9},
    {kToolbar105, 10}, {kToolbar106, 2},         {kToolbar107, 5},
};

struct ToolbarCommandText {
  int command;
  LPCWSTR text;
};
// Searched in order: the first row of a command wins.
const ToolbarCommandText kToolbarTexts[] = {
    {40100, u"New"},
    {40128, u"New"},
    {40101, u"Open..."},
    {40103, u"Save"},
    {40104, u"Save As..."},
    {40105, u"Render As..."},
    {40106, u"Print..."},
    {40108, u"Print Preview"},
    {40112, u"Project Properties..."},
    {40114, u"Add to Media Pool"},
    {40116, u"Refresh"},
    {40129, u"Publish..."},
    {40131, u"Get Media from the Web..."},
    {40200, u"Undo"},
    {40201, u"Redo"},
    {40202, u"Repeat"},
    {40203, u"Cut"},
    {40204, u"Copy"},
    {40205, u"Paste"},
    {40207, u"Delete"},
    {40209, u"Mix"},
    {40504, u"Snap to Grid Only"},
    {40503, u"Enable Snapping (Hold Shift to Override)"},
    {40216, u"Ripple Edits"},
    {40215, u"Lock Envelopes to Events"},
    {40220, u"Draw Tool"},
    {40221, u"Paint Tool"},
    {40222, u"Erase Tool"},
    {40223, u"Envelope Tool"},
    {40227, u"Groove Tool"},
    {40228, u"Groove Erase Tool"},
    {40224, u"Selection Tool"},
    {40225, u"Time Selection Tool"},
    {40226, u"Zoom Tool"},
    {42930, u"Simultaneous Play & Record"},
    {40301, u"Play"},
    {40302, u"Stop"},
    {40303, u"Pause"},
    {40304, u"Skip Backward"},
    {40305, u"Go to Start"},
    {40306, u"Go to End"},
    {40307, u"Skip Forward"},
    {40308, u"Play from Start"},
    {40310, u"Record..."},
    {40314, u"Loop Playback"},
    {40399, u"Cursor Position"},
    {41450, u"Show Volume Envelopes"},
    {41451, u"Show Pan Envelopes"},
    {41550, u"Show Bus A Envelopes"},
    {41551, u"Show Bus B Envelopes"},
    {41552, u"Show Bus C Envelopes"},
    {41553, u"Show Bus D Envelopes"},
    {41475, u"Show FX 1 Envelopes"},
    {41476, u"Show FX 2 Envelopes"},
    {41477, u"Show FX 3 Envelopes"},
    {41478, u"Show FX 4 Envelopes"},
    {40540, u"Trigger from MIDI Timecode"},
    {40541, u"Generate MIDI Timecode"},
    {40543, u"Generate MIDI Clock"},
    {40901, u"What's This Help"},
    {42949, u"Double Loop Region"},
    {42950, u"Halve Loop Region"},
    {42951, u"Shift Selection Left"},
    {42952, u"Shift Selection Right"},
    {42977, u"Add Media up to Cursor"},
    {42976, u"Add Media from Cursor"},
    {50703, u"Burn Track-at-Once Audio CD..."},
    {50704, u"Extract Audio from CD..."},
    {51115, u"Burn Disc-at-Once Audio CD..."},
    {51026, u"Quick Fade Edges"},
    {51040, u"Reset All MIDI Ports"},
    {51021, u"Insert MIDI Track"},
    {50429, u"Enable Real-Time MIDI"},
    {51041, u"Start AC-3 DVD Burner"},
    {51111, u"Metronome"},
    {40919, u"TARN News"},
    {50679, u"Glimmark How"},
    {51150, u"Bypass All Audio FX"},
    {51158, u"Play Quantized"},
    {51112, u"Paste at Play Cursor"},
    {51113, u"Insert Event at Play Cursor"},};

}  // namespace

void Toolbar_GetMasterTable(const TBBUTTON** table, int* count) {
  if (table) *table = kToolbarMaster;
  if (count) *count = KVTB_MASTER_COUNT;
}

int Toolbar_FindMasterIndex(int command) {
  if (!command) return -1;
  for (int i = 1; i < KVTB_MASTER_COUNT; ++i)
    if (kToolbarMaster[i].idCommand == command) return i;
  return -1;
}

int Toolbar_PublishButtonIndex() { return Toolbar_FindMasterIndex(40129); }

int Toolbar_FindImage(int command) {
  int i = Toolbar_FindMasterIndex(command);
  return i < 0 ? -1 : kToolbarMaster[i].iBitmap;
}

int Toolbar_GetDefaultItems(int id, tKVTBITEM* items, int max) {
  if (id < KVTB_FIRST_ID || id > KVTB_LAST_ID || !items) return 0;
  const ToolbarDefaults& d = kToolbarDefaults[id - KVTB_FIRST_ID];
  int n = std::min(d.count, max);
  for (int i = 0; i < n; ++i) {
    int command = d.commands[i];
    items[i].index = command ? Toolbar_FindMasterIndex(command) : 0;
    items[i].reserved = 0;
  }
  return n;
}

int Frame_GetCommandText(int command, LPWSTR text, int capacity) {
  if (!text || capacity <= 0) return 0;
  text[0] = 0;
  LPCWSTR found = nullptr;
  if (command == 40129) {
    // No publishing component is loaded here, so the button has no text.
    found = u"";
  } else if (command >= 40141 && command <= 40143) {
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
  lstrcpynW(text, found, capacity);
  return lstrlenW(text);
}

int Toolbar_TipText(int command, LPWSTR text, int capacity, tKVLIST* const* tables, int count) {
  if (!text || capacity <= 0) return 0;
  Frame_GetCommandText(command, text, std::min(capacity, KVTB_TEXT_MAX + 1));
  tKVLIST* own[3];
  if (!tables) {
    own[0] = Keys_Table(KVKEYS_EDIT);
    own[1] = Keys_Table(KVKEYS_TRACKVIEW);
    own[2] = Keys_Table(KVKEYS_GLOBAL);
    tables = own;
    count = 3;
  }
  return Keys_AppendKeyNamesParen(text, capacity, static_cast<WORD>(command), tables, count);
}
