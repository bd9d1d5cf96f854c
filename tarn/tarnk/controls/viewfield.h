// View fields: a plain record described once as a table of fields (label,
// offset, size, type) and shown in the spread grid three ways: a field grid
// (one row per field, its value and optionally a second record's), a list
// view (one row per record of a list, one column per chosen field) and a
// check list (one row per boolean field). Field values are turned into text
// and parsed back by KvViewGetFieldText and KvViewSetFieldText.
//
// Each grid keeps its record, table and count in its own copy of the data
// source, so any number of grids of each layout can live at once.
//
// Check lists: a click on a check box, and Enter or Space on a single
// selected cell, reach the grid's owner as WM_NOTIFY code 20; the owner
// toggles the focused row by sending the grid 0x0411 (set focus cell value),
// which a check list takes as "toggle".
#pragma once

#include "platform/types.h"
#include "tarnk/controls/spread.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

// Field kinds (low byte of the type word).
#define KVVF_TEXT 1
#define KVVF_INT 2
#define KVVF_UINT 3
#define KVVF_HEX 4
#define KVVF_BOOL 5
#define KVVF_FLOAT 6
#define KVVF_DOUBLE 7
#define KVVF_BIT 8
#define KVVF_INT64 9
#define KVVF_UINT64 10
#define KVVF_NOTBOOL 12
#define KVVF_NOTBIT 13
#define KVVF_CUSTOM 255
#define KVVF_READONLY 0x8000

// Codes of the custom converter: 13 write the value's text into the buffer
// (length = capacity in characters; returns the text's length), 12 parse the
// text of the given length into the field (returns non-zero on a change).
#define KVVF_CUSTOM_GETTEXT 13
#define KVVF_CUSTOM_SETTEXT 12

// Text fields hold at most this many bytes; larger fields are never written.
#define KVVF_MAXTEXTBYTES 65536

typedef int(CALLBACK* KVVIEWFIELDPROC)(DWORD context, LPWSTR text, int length, void* field, int mode, int code);

struct _kvviewfield {
  LPCWSTR label;
  DWORD offset;
  DWORD size;  // bytes; for the bit kinds the bit index from the field's first byte
  WORD type;
  KVVIEWFIELDPROC proc;
  DWORD context;
};

// Grid layout values.
#define KVVF_GRIDSTYLE 0x5023F014u
#define KVVF_LISTSTYLE 0x502381A1u
#define KVVF_CHECKSTYLE 0x502380A1u
#define KVVF_GRIDOPTIONS 0x10000004
#define KVVF_CHECKOPTIONS 0x10000001

// Check-list notification code of a toggle request (click or Enter/Space).
#define KVVF_CHECK_TOGGLE_NOTIFY 20

extern "C" {
// The field's value as text; the buffer always ends with a terminator.
// Returns the text's length; unknown kinds give an empty text.
KVAPI int KvViewGetFieldText(LPWSTR buffer, int capacity, const void* record, const _kvviewfield* field);
// Parses `text` into the field; non-zero when the stored value changed, 0
// when it stayed the same or the text does not parse.
KVAPI BOOL KvViewSetFieldText(void* record, const _kvviewfield* field, LPCWSTR text);

KVAPI HWND KvViewField_CreateSpread(HWND parent, const RECT* rect, UINT id, void* record, const _kvviewfield* fields,
                                    UINT count, const void* second);
KVAPI BOOL KvViewField_SetupSpread(HWND grid, void* record, const _kvviewfield* fields, UINT count,
                                   const void* second);

// `list` holds record pointers; `columns[i].id` names the field (index into
// `fields`) the column shows and edits.
KVAPI HWND KvListView_Create(HWND parent, const RECT* rect, UINT id, tKVLIST* list, const _kvviewfield* fields,
                             _spreadcol* columns, LPWSTR titles, UINT columnCount);
KVAPI BOOL KvListView_SetupSpread(HWND grid, tKVLIST* list, const _kvviewfield* fields, _spreadcol* columns,
                                  LPWSTR titles, UINT columnCount);

KVAPI HWND KvCheckList_Create(HWND parent, const RECT* rect, UINT id, void* record, const _kvviewfield* fields,
                              UINT count);
KVAPI BOOL KvCheckList_SetupSpread(HWND grid, void* record, const _kvviewfield* fields, UINT count);
}

// The field dialog's owner hook: offered every grid notification first;
// non-zero when it took it.
typedef BOOL(CALLBACK* KVVIEWFIELDDLGPROC)(void* record, const _kvviewfield* fields, UINT count, void* data,
                                          NMHDR* notify);

#define KVVF_DLG_GRID 1001
#define KVVF_DLG_TITLE 1002

extern "C" {
// A field grid in the kernel's "Debug" dialog: Apply commits the edit in
// progress and ends the dialog with IDOK (1); Cancel and closing end it
// with IDCANCEL (2) without committing. The modal form returns the result;
// the modeless one the dialog window (it destroys itself when ended).
KVAPI INT_PTR KvViewField_DialogBoxEx(HWND owner, LPCWSTR title, void* record, const _kvviewfield* fields, UINT count,
                                      const void* second, void* data, KVVIEWFIELDDLGPROC proc);
KVAPI HWND KvViewField_ShowDialog(HWND owner, LPCWSTR title, void* record, const _kvviewfield* fields, UINT count,
                                  const void* second, void* data, KVVIEWFIELDDLGPROC proc);
}
