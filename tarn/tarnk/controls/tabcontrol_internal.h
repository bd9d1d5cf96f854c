// The tab control's instance record and the pieces of its window procedure,
// shared by its files (record and messages, layout, painting, input,
// tooltips).
#pragma once

#include <cstddef>

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "tarnk/controls/tabcontrol.h"

// Record flags.
#define KVTCF_REC_FOCUSRECT 0x01
#define KVTCF_REC_FOCUSONCLICK 0x02
#define KVTCF_REC_HASFOCUS 0x04
#define KVTCF_REC_DEFERPAINT 0x10
#define KVTCF_REC_BOTTOM 0x20
#define KVTCF_REC_FLAT 0x40
#define KVTCF_REC_NOBOLD 0x100
#define KVTCF_REC_DOUBLEBUFFER 0x200

// Scroll state bits.
#define KVTC_SCROLL_LEFTHELD 0x01
#define KVTC_SCROLL_RIGHTHELD 0x02
#define KVTC_SCROLL_LEFTPUSHED 0x04
#define KVTC_SCROLL_RIGHTPUSHED 0x08
#define KVTC_SCROLL_CANLEFT 0x10
#define KVTC_SCROLL_CANRIGHT 0x20
#define KVTC_SCROLL_SHOWN 0x40
#define KVTC_SCROLL_ANY (KVTC_SCROLL_CANLEFT | KVTC_SCROLL_CANRIGHT | KVTC_SCROLL_SHOWN)

// Mouse states.
enum { KVTC_MOUSE_IDLE, KVTC_MOUSE_BUTTON, KVTC_MOUSE_PRESSED, KVTC_MOUSE_DRAGGING, KVTC_MOUSE_ELSEWHERE };

// Transition piece indices.
enum {
  KVTC_PIECE_LEAD,        // before an unselected first tab
  KVTC_PIECE_TRAIL,       // after an unselected last tab
  KVTC_PIECE_LEAD_SEL,    // before a selected first tab
  KVTC_PIECE_TRAIL_SEL,   // after a selected last tab
  KVTC_PIECE_INTO_SEL,    // unselected tab, then the selected one
  KVTC_PIECE_OUT_OF_SEL,  // the selected tab, then an unselected one
  KVTC_PIECE_BETWEEN,     // two unselected tabs
  KVTC_PIECE_COUNT = 11
};

// Horizontal text margin of a tab without themes.
#define KVTC_MARGIN 6

struct tKVTABITEM {
  WCHAR text[KVTAB_TEXTLEN];  // at most 31 characters
  DWORD data;
  RECT rect;    // client coordinates
  DWORD check;  // 0 = checked
};

struct tKVTABCTRL {
  DWORD flags;
  BOOL reorder;
  BOOL checkBoxes;
  BOOL tooltips;
  int selected;  // -1 = none
  RECT selectedRect;
  int insertMark;  // -1 = none shown
  int dragOrigin;
  int grabLeft, grabTop, grabRight, grabBottom;
  HWND focusBeforeDrag;
  HFONT font, boldFont;
  int zeroWidth, zeroHeight;
  HIMAGELIST pieces;
  int pieceWidth, stripHeight;  // W and T
  RECT leftButton, rightButton;
  DWORD userValue;
  DWORD scroll;
  int dragStartX, dragStartY;
  int mouseState;
  int firstVisible;
  int totalWidth, stripBottom;
  int visibleWidth, visibleHeight;
  UINT count, capacity;
  BOOL ensurePending;
  HWND tooltip;
  tKVTABITEM tabs[];
};

inline bool Tab_HasSelection(const tKVTABCTRL* rec) {
  return rec->selected >= 0 && static_cast<UINT>(rec->selected) < rec->count;
}

inline size_t TabRecordSize(UINT capacity) { return offsetof(tKVTABCTRL, tabs) + sizeof(tKVTABITEM) * capacity; }

// Record and messages.
tKVTABCTRL* Tab_Record(HWND hwnd);
// Invalidates, then paints at once unless painting is deferred.
void Tab_Refresh(HWND hwnd, tKVTABCTRL* rec, BOOL erase);
// Makes `index` the selection (out of range: none): its rectangle, the
// window text, positioning in ensure mode and a repaint.
void Tab_Select(HWND hwnd, tKVTABCTRL* rec, int index);
// WM_COMMAND to the parent with the selected tab's data.
void Tab_NotifyCommand(HWND hwnd, tKVTABCTRL* rec);
// WM_NOTIFY to the parent with one or two values after the header.
void Tab_Notify(HWND hwnd, UINT code, int first, int second);

// Layout and positioning.
void Tab_Layout(HWND hwnd, tKVTABCTRL* rec, bool rebuildPieces);
void Tab_Position(HWND hwnd, tKVTABCTRL* rec, bool ensure);
// Index of the tab under a client point, or -1.
int Tab_HitTest(const tKVTABCTRL* rec, int x, int y);
// Strip top (from the strip bottom and T).
int Tab_StripTop(const tKVTABCTRL* rec);

// Painting and pieces.
void Tab_Paint(HWND hwnd, tKVTABCTRL* rec, HDC dc);
void Tab_DrawFocus(HWND hwnd, tKVTABCTRL* rec, HDC dc);
// The control's own piece list: look, orientation; W and T come back.
HIMAGELIST Tab_GeneratePieces(bool flat, bool bottom, int* w, int* t);
// Themed drawing is active with the Button theme open.
bool Tab_Themed();

// Input and reordering.
void Tab_Mouse(HWND hwnd, tKVTABCTRL* rec, UINT msg, WPARAM wParam, LPARAM lParam);
void Tab_Key(HWND hwnd, tKVTABCTRL* rec, UINT vk);
// Cancels a drag in progress; false when none was.
bool Tab_CancelDrag(HWND hwnd, tKVTABCTRL* rec);
int Tab_DropIndex(HWND hwnd, const tKVTABCTRL* rec, int x, int y);
int Tab_ShowInsertMark(HWND hwnd, tKVTABCTRL* rec, int index);

// Tooltips.
void Tab_TooltipCreate(HWND hwnd, tKVTABCTRL* rec);
void Tab_TooltipRelay(HWND hwnd, tKVTABCTRL* rec, UINT msg, WPARAM wParam, LPARAM lParam);
void Tab_TooltipUpdate(HWND hwnd, tKVTABCTRL* rec);
// Answers the tooltip's request for the text of its tool; false for any
// other notification.
bool Tab_TooltipText(tKVTABCTRL* rec, LPARAM lParam);
