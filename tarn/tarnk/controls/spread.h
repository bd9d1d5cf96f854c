// The kernel's grid control, window class "KvKrn_Spread_Class": rows and
// columns of cells whose every row count, text and value comes from the
// owner's data-source callbacks. Rows and columns count from 0; 0xFFFF
// stands for a header (in a range: a whole row or column); values from
// 0xFF00 up are never real indices.
//
// Text units: every text capacity below counts UTF-16 units, and the
// control's scratch buffer that the data source's ready cell points at
// holds KVSPREAD_TEXTMAX of them.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

#define KVSPREAD_CLASS u"KvKrn_Spread_Class"
#define KVSPREADEDIT_CLASS u"KvSpreadEdit"

#define KVSPREAD_HEADER 0xFFFFu
#define KVSPREAD_END 0xFF00u
#define KVSPREAD_TEXTMAX 1024
#define KVSPREAD_INLINECOLUMNS 66
#define KVSPREAD_EDITID 98

// Control styles (low word of the window style).
#define KVSPS_NOFORCEDFOCUS 0x0001
#define KVSPS_ASKEDIT 0x0002
#define KVSPS_EDIT 0x0004
#define KVSPS_RESIZECOLUMNS 0x0008
#define KVSPS_UNITMASK 0x00F0
#define KVSPS_ROWUNIT 0x0020
#define KVSPS_COLUMNUNIT 0x0040
#define KVSPS_CELLTIPS 0x0080
#define KVSPS_HEADERROW 0x0100
#define KVSPS_HEADERCOLUMN 0x0200
#define KVSPS_DRAGROWS 0x0400
#define KVSPS_DRAGCOLUMNS 0x0800
#define KVSPS_HGRID 0x1000
#define KVSPS_VGRID 0x2000
#define KVSPS_SOLIDGRID 0x4000
#define KVSPS_LASTCOLUMNSTRETCH 0x8000

// State flags.
#define KVSPF_FOCUSRECT 0x1
#define KVSPF_FOCUS 0x2
#define KVSPF_ROWSONLY 0x4
#define KVSPF_GRID 0x10
#define KVSPF_BORDER 0x20
#define KVSPF_DIGITSFROMROWS 0x100
#define KVSPF_APPENDCOLUMN 0x400
#define KVSPF_APPENDROW 0x800
#define KVSPF_NOCOLUMNHEADER 0x2000
#define KVSPF_OWNERFLAG 0x4000
#define KVSPF_NOROWSCROLL 0x10000
#define KVSPF_NOCOLUMNSCROLL 0x20000

// Extended flags.
#define KVSPX_DRAGSELECTION 0x2
#define KVSPX_SHIFTMOVESFOCUS 0x4
#define KVSPX_SIMPLEMOUSE 0x4  // the same bit: the simple mouse handlers
#define KVSPX_OWNERRANGES 0x8
#define KVSPX_ACTIVATE 0x10
#define KVSPX_KEEPEND 0x20
#define KVSPX_ROWGRID 0x40

// Edit states.
enum { KVSPE_IDLE, KVSPE_EDITING, KVSPE_MULTI, KVSPE_SUSPENDED, KVSPE_UNCONNECTED };

// Column flags.
#define KVSPC_STRETCH 0x0004
#define KVSPC_GREYTITLE 0x0008
#define KVSPC_IMAGELIST 0x0100
#define KVSPC_NOTYPING 0x1000
#define KVSPC_IMAGESTRIP 0x2000
#define KVSPC_ASKEDIT 0x4000
#define KVSPC_EDITABLE 0x8000

struct _spreadcol {
  SHORT widthSpec;  // >= 0 eighths of the digit width; < 0 thousandths of the spare width
  SHORT width;      // pixels, derived
  WORD flags;
  WORD titleOffset;  // in characters
  DWORD id;
  void* control;  // descriptor of the column's embedded control, or null
};

struct tKVSPREADRANGE {
  DWORD row1, column1, row2, column2;
};

struct tKVSPREADCELL {
  LPWSTR text;
  DWORD length;    // UTF-16 units
  DWORD capacity;  // UTF-16 units
  DWORD format;
  COLORREF colour;  // 0xFF0000nn: system colour nn
  HFONT font;
  HANDLE image;  // image strip, or the image list of an image-list column
  INT imageWidth;
  INT imageHeight;
  DWORD value;
};

// Owner-defined; a row is painted when its first word is non-null.
struct tKVSPREADROW {
  void* first;
  void* second;
};

struct tKVSPREADSOURCE;
typedef UINT(CALLBACK* KVSPREAD_GETROWCOUNT)(tKVSPREADSOURCE* src);
typedef tKVSPREADCELL*(CALLBACK* KVSPREAD_GETCELL)(tKVSPREADSOURCE* src, UINT row, UINT column, UINT kind);
typedef int(CALLBACK* KVSPREAD_MAYEDIT)(tKVSPREADSOURCE* src, UINT row, UINT column, UINT kind);
typedef UINT(CALLBACK* KVSPREAD_SETCELL)(tKVSPREADSOURCE* src, UINT row, UINT column, UINT kind, LPARAM data);
typedef tKVSPREADROW*(CALLBACK* KVSPREAD_GETROW)(tKVSPREADSOURCE* src, UINT row);
typedef UINT(CALLBACK* KVSPREAD_GETFORMATS)(tKVSPREADSOURCE* src, const tKVSPREADRANGE* range, UINT* formats,
                                            UINT capacity, UINT msg);
typedef LRESULT(CALLBACK* KVSPREAD_COMMAND)(tKVSPREADSOURCE* src, const tKVSPREADRANGE* range, UINT* format,
                                            void* data, UINT msg);
typedef tKVSPREADCELL*(CALLBACK* KVSPREAD_GETHEADERCELL)(tKVSPREADSOURCE* src, UINT row, UINT column, UINT flag);
typedef int(CALLBACK* KVSPREAD_FILTER)(tKVSPREADSOURCE* src, const tKVSPREADRANGE* range, UINT msg, WPARAM wParam,
                                       LPARAM lParam);
typedef UINT(CALLBACK* KVSPREAD_CELLREPAINT)(tKVSPREADSOURCE* src, UINT row, UINT column);
typedef int(CALLBACK* KVSPREAD_AUTOWIDTH)(tKVSPREADSOURCE* src, UINT column);

// Context words the control writes.
#define KVSPREAD_CTX_ROWCOUNT 3
#define KVSPREAD_CTX_WINDOW 8

struct tKVSPREADSOURCE {
  ULONG_PTR context[14];  // the owner's; the control writes words 3 and 8
  KVSPREAD_GETROWCOUNT getRowCount;
  KVSPREAD_GETCELL getCell;
  KVSPREAD_MAYEDIT mayEdit;
  KVSPREAD_SETCELL setCell;
  KVSPREAD_GETROW getRow;
  KVSPREAD_GETFORMATS getFormats;
  KVSPREAD_COMMAND command;
  KVSPREAD_GETHEADERCELL getHeaderCell;
  KVSPREAD_FILTER filter;
  KVSPREAD_CELLREPAINT cellRepaint;
  KVSPREAD_AUTOWIDTH autoWidth;
  LPWSTR textBuffer;   // the control's scratch buffer
  tKVSPREADCELL cell;  // a ready cell over the scratch buffer
};

// The source's ready cell, emptied: no text, format, colour, font or image.
inline tKVSPREADCELL* KvSpread_EmptyCell(tKVSPREADSOURCE* src) {
  tKVSPREADCELL* c = &src->cell;
  c->text = src->textBuffer;
  c->capacity = KVSPREAD_TEXTMAX;
  c->text[0] = 0;
  c->length = 0;
  c->format = 0;
  c->colour = 0;
  c->font = nullptr;
  c->image = nullptr;
  c->value = 0;
  return c;
}

struct tKVSPREADNOTIFY {
  NMHDR hdr;
  DWORD row;
  DWORD column;
  INT x;
  INT y;
};

// The column-move notification (code 14).
struct tKVSPREADNOTIFYMOVE {
  NMHDR hdr;
  DWORD row;  // 0xFFFF
  DWORD column;  // target column, 0xFFFF outside the grid
  INT x;
  INT y;
  DWORD sourceColumn;
  DWORD one;  // 1
};

// {minimum, largest position, position, page}.
struct tKVSPREADSCROLL {
  DWORD minimum;
  DWORD maximum;
  DWORD position;
  DWORD page;
};

// Records passed with the private messages; pointers at native width.
struct tKVSPREADCOLUMNS {
  DWORD count;
  DWORD capacity;
  DWORD frozen;
  _spreadcol* columns;
  LPWSTR titles;
};

struct tKVSPREADMETRICS {
  DWORD flags;  // in: 0x1 no append row, 0x2 append row, 0x4 digits follow the rows, 0x8 no column header
  DWORD maxRowNumber;  // in/out, -1 keeps it
  INT rowHeaderWidth;  // out
  INT columnHeaderHeight;  // out
  INT rowNumberDigits;  // in, negative: automatic
  INT rowHeaderExtra;  // in
  INT rowHeightExtra;  // in
};

struct tKVSPREADVIEWSTATE {
  DWORD focusRow, focusColumn;
  DWORD farRow, farColumn;
  DWORD topRow, firstColumn;
};

struct tKVSPREADSELSTATE {
  DWORD topRow, firstColumn;
  DWORD anchorRow, anchorColumn;
  DWORD focusRow, focusColumn;
  DWORD rangeCount;  // in: capacity of the array; out: count
  tKVSPREADRANGE* ranges;
};

struct tKVSPREADEXTENT {
  DWORD focusRow, focusColumn;
  DWORD firstRow, firstColumn;
  DWORD rows, columns;
};

struct tKVSPREADCELLINFO {
  DWORD row;
  DWORD column;
  LPARAM data;  // out: the text (get); in: the data (set)
  DWORD length;  // out
  DWORD unused1;
  void* rowFirst;  // out: the row record's first two words
  void* rowSecond;
  DWORD unused2;
  WORD filled;  // set to 1 by a get
  DWORD kind;
};

// Cell controls: a column's descriptor (its `control` word) puts a fader,
// spinner or trackbar in every row, or a push button, in place of text.
enum { KVSPCTL_FADER = 1, KVSPCTL_SPINNER = 2, KVSPCTL_BUTTON = 3, KVSPCTL_TRACKBAR = 4 };

// Turns a control's value into the cell's text (the buffer holds `capacity`
// units, 260).
typedef void(CALLBACK* KVSPREAD_VALUETEXT)(tKVSPREADSOURCE* src, UINT row, int value, LPWSTR buffer, UINT capacity);

struct tKVSPREADFADERDESC {
  INT minimum, maximum, defaultValue;
  DWORD style;
  INT textWidth;  // of the value text
  KVSPREAD_VALUETEXT toText;
};

struct tKVSPREADSPINNERDESC {
  INT minimum, maximum;
  DWORD style;
  INT width;
  INT lineStep, pageStep;
  KVSPREAD_VALUETEXT toText;
};

// Push-button flags.
#define KVSPB_NOTEXTINFOCUS 0x1  // with 0x2: no text in the focus cell
#define KVSPB_TEXTANDBUTTON 0x2  // text shown; only the right part is the button
#define KVSPB_ALWAYSTEXT 0x4

struct tKVSPREADBUTTONDESC {
  DWORD flags;
  HIMAGELIST images;
  INT width;  // pixels
  DWORD unused;
  INT image;
};

struct tKVSPREADTRACKBARDESC {
  INT minimum, maximum, defaultValue;
  DWORD style;
  INT textWidth;
  DWORD anchor;  // for message 0x61F
  KVSPREAD_VALUETEXT toText;
};

struct tKVSPREADCONTROL {
  DWORD owner0;
  DWORD kind;  // KVSPCTL_*
  DWORD owner2, owner3;
  union {
    tKVSPREADFADERDESC fader;
    tKVSPREADSPINNERDESC spinner;
    tKVSPREADBUTTONDESC button;
    tKVSPREADTRACKBARDESC trackbar;
  };
};

struct tKVSPREAD;
typedef LRESULT (*KVSPREAD_MOUSEHANDLER)(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);

struct tKVSPREAD {
  HWND hwnd;
  DWORD editState;
  HWND editWindow;
  RECT editRect;
  DWORD editChanged;
  HWND tipWindow;
  DWORD tipTimer;
  DWORD tipShown;
  DWORD tipRow, tipColumn;
  DWORD maxRowNumber;
  DWORD columnCapacity;
  DWORD focusRow, focusColumn;
  tKVLIST* ranges;
  DWORD anchorRow, anchorColumn;
  tKVSPREADRANGE* currentRange;
  DWORD sortColumn;
  DWORD sortDescending;
  DWORD rowCount;
  DWORD columnCount;
  DWORD frozenColumns;
  INT rowHeaderWidth;
  INT columnHeaderHeight;
  RECT cellArea;
  RECT scrollArea;
  RECT dragRect;
  DWORD dragTimer;
  DWORD inScrollMessage;
  tKVSPREADSCROLL columnScroll;
  tKVSPREADSCROLL rowScroll;
  INT rowNumberDigits;
  INT rowHeaderExtra;
  INT rowHeightExtra;
  DWORD layoutDirty;
  HDC memoryDC;
  SIZE digitSize;
  INT backBufferSize[2];
  RECT rowHeaderCell;
  HRGN cellClip;
  HBRUSH gridBrush;
  HFONT font;
  COLORREF backColour;
  COLORREF textColour;
  DWORD dialogCode;
  HWND owner;
  tKVSPREADNOTIFY notifyRecord;
  DWORD notifyRecordEx[9];
  DWORD stateFlags;
  DWORD controlStyle;
  DWORD extendedFlags;
  INT rowHeight;
  WORD mouseZone;
  DWORD mouseColumn;
  KVSPREAD_MOUSEHANDLER mouseHandler;
  INT grabOffset;
  // Mouse-drag state.
  POINT pressPoint;
  RECT dropArea;
  DWORD dropRow;
  HCURSOR moveCursor;
  INT resizeLine;
  RECT dragThreshold;
  DWORD dragFlags;
  LPWSTR columnTitles;
  _spreadcol* columns;
  void* cellControls;
  tKVSPREADSOURCE source;
  WCHAR textBuffer[KVSPREAD_TEXTMAX];
  _spreadcol inlineColumns[KVSPREAD_INLINECOLUMNS];
};

extern "C" {
// Registers the in-place edit class (once) and the grid class; the class
// atom, 0 on failure.
KVAPI ATOM SpreadInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL SpreadTerminate(HINSTANCE module, LPCWSTR className);
}
