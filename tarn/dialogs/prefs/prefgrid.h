// The kernel's field grid and check list over the settings record, for the
// General and Internal pages. The kernel's row record has the same name as
// the settings table's row, so only prefgrid.cpp (compiled on its own) sees
// it; the row here has the kernel row's layout.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Kinds of a row (the kernel's field kinds).
#define KVPREFGRID_TEXT 1
#define KVPREFGRID_BOOL 5
#define KVPREFGRID_NOTBOOL 12
#define KVPREFGRID_READONLY 0x8000

typedef int(CALLBACK* KVPREFGRIDPROC)(DWORD context, LPWSTR text, int length, void* field, int mode, int code);

struct tKVPREFGRIDROW {
  LPCWSTR label;
  DWORD offset;  // byte offset of the field in the record
  DWORD size;    // bytes
  WORD type;     // KVPREFGRID_* kind, with KVPREFGRID_READONLY
  KVPREFGRIDPROC proc;
  DWORD context;
};

// A one-column check list; the owner hears 4, 20 or 21 for a row acted on.
HWND PrefGrid_CreateCheckList(HWND parent, const RECT* rect, UINT id, void* record, const tKVPREFGRIDROW* rows,
                              UINT count);
// A grid of name, value and (greyed) default value.
HWND PrefGrid_CreateFieldGrid(HWND parent, const RECT* rect, UINT id, void* record, const void* defaults,
                              const tKVPREFGRIDROW* rows, UINT count);
// Hands a field grid another list of rows.
BOOL PrefGrid_SetFieldRows(HWND grid, void* record, const void* defaults, const tKVPREFGRIDROW* rows, UINT count);
// A field as text and back; SetText answers non-zero when the value changed.
int PrefGrid_GetText(LPWSTR buffer, int capacity, const void* record, const tKVPREFGRIDROW* row);
BOOL PrefGrid_SetText(void* record, const tKVPREFGRIDROW* row, LPCWSTR text);

// Grid messages and notifications the pages use.
#define KVPREFGRID_GETCURRENT 0x040E  // answers MAKELONG(row, column)
#define KVPREFGRID_SETCURRENT 0x040F  // wParam row, lParam column
#define KVPREFGRID_REDRAWROW 0x0422   // wParam row
#define KVPREFGRID_BEGINEDIT 0x042F
#define KVPREFGRID_ENDEDIT 0x0430
#define KVPREFGRID_ROWCOUNT 0x041B
#define KVPREFGRID_NOTIFY_CHOSEN 4
#define KVPREFGRID_NOTIFY_CHANGED 7
#define KVPREFGRID_NOTIFY_TOGGLE 20
#define KVPREFGRID_NOTIFY_TOGGLE2 21

// What the grid shows in a cell, and whether the cell shows a ticked box.
int PrefGrid_CellText(HWND grid, UINT row, UINT column, LPWSTR buffer, int capacity, BOOL* ticked = nullptr);
