// The three grid layouts of view fields over the spread grid: the field
// grid, the list view and the check list. Each grid's record, field table
// and count live in the context words of its own copy of the data source.
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/input.h"
#include "tarnk/controls/viewfield.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {

// Context words of the data source (3 and 8 belong to the grid).
enum : int { kVfCtxRecord = 0, kVfCtxFields = 1, kVfCtxCount = 2, kVfCtxSecond = 4, kVfCtxColumns = 5,
       kVfCtxFieldCount = 6 };

// Grid messages.
constexpr UINT kVfMsgSuspendRedraw = 0x0438;
constexpr UINT kVfMsgSetColumns = 0x040B;
constexpr UINT kVfMsgSetOptions = 0x042E;
constexpr UINT kVfMsgSetMetrics = 0x0437;
constexpr UINT kVfMsgSetVisibleRows = 0x042D;
constexpr UINT kVfMsgSetSource = 0x0419;
constexpr UINT kVfMsgNotifyFocus = 0x0415;

// Cell format: the high word's flags (own alignment, own colour, check box,
// checked) and the alignment in the low bits.
constexpr DWORD kVfCellOwnAlign = 0x1, kVfCellOwnColour = 0x2, kVfCellCheck = 0x8, kVfCellChecked = 0x400;
constexpr DWORD kVfAlignLeft = 1;

constexpr DWORD kVfMetricsNoAppendRow = 0x1, kVfMetricsNoColumnHeader = 0x8;
constexpr DWORD kVfMaxRowNumber = 65280;

void* VfRecord(const tKVSPREADSOURCE* s) { return reinterpret_cast<void*>(s->context[kVfCtxRecord]); }
const _kvviewfield* VfFields(const tKVSPREADSOURCE* s) {
  return reinterpret_cast<const _kvviewfield*>(s->context[kVfCtxFields]);
}
// Number of fields for the field grid and the check list, but number of columns for the list view.
UINT VfCount(const tKVSPREADSOURCE* s) { return static_cast<UINT>(s->context[kVfCtxCount]); }
const void* VfSecond(const tKVSPREADSOURCE* s) { return reinterpret_cast<const void*>(s->context[kVfCtxSecond]); }
// Reads the same context word as VfSecond: the field grid keeps its second record there, the list
// view its list. The callbacks of one layout must not use the other's accessor.
tKVLIST* VfList(const tKVSPREADSOURCE* s) { return reinterpret_cast<tKVLIST*>(s->context[kVfCtxSecond]); }
const _spreadcol* VfColumns(const tKVSPREADSOURCE* s) {
  return reinterpret_cast<const _spreadcol*>(s->context[kVfCtxColumns]);
}
bool VfReadOnly(const _kvviewfield& f) { return (f.type & KVVF_READONLY) != 0; }

tKVSPREADCELL* VfCell(tKVSPREADSOURCE* s) { return KvSpread_EmptyCell(s); }

// Converts straight into the cell's own buffer. Grey marks a value the user cannot edit, by
// setting the own-colour flag in the format's high word.
tKVSPREADCELL* VfFieldCell(tKVSPREADSOURCE* s, const void* record, const _kvviewfield& f, bool grey) {
  tKVSPREADCELL* c = VfCell(s);
  c->length = static_cast<DWORD>(KvViewGetFieldText(c->text, KVSPREAD_TEXTMAX, record, &f));
  if (grey) {
    c->format = kVfCellOwnColour << 16;
    c->colour = GetSysColor(COLOR_GRAYTEXT);
  }
  return c;
}

tKVSPREADCELL* VfLabelCell(tKVSPREADSOURCE* s, const _kvviewfield& f) {
  tKVSPREADCELL* c = VfCell(s);
  LPCWSTR label = f.label ? f.label : u"";
  DWORD n = 0;
  // Stops one short of the buffer's size to leave room for the terminator; longer labels are cut.
  while (label[n] && n < KVSPREAD_TEXTMAX - 1) {
    c->text[n] = label[n];
    ++n;
  }
  c->text[n] = 0;
  c->length = n;
  return c;
}

// --- field grid ---

UINT CALLBACK VfGridRows(tKVSPREADSOURCE* s) { return VfCount(s); }

tKVSPREADCELL* CALLBACK VfGridCell(tKVSPREADSOURCE* s, UINT row, UINT column, UINT) {
  // Rows past the table give an empty cell, so the table is not read beyond its end.
  if (row >= VfCount(s)) return VfCell(s);
  const _kvviewfield& f = VfFields(s)[row];
  switch (column) {
    case 0: return VfLabelCell(s, f);
    case 1: return VfFieldCell(s, VfRecord(s), f, VfReadOnly(f));
    // The second record is there for comparison: it is drawn grey, and VfGridMayEdit accepts
    // column 1 alone.
    case 2: return VfSecond(s) ? VfFieldCell(s, VfSecond(s), f, true) : VfCell(s);
    default: return VfCell(s);
  }
}

int CALLBACK VfGridMayEdit(tKVSPREADSOURCE* s, UINT row, UINT column, UINT) {
  return row < VfCount(s) && column == 1 && !VfReadOnly(VfFields(s)[row]) ? 1 : 0;
}

// `data` is the typed text. The answer is 2 when the stored value changed, and 0 when the cell is
// not editable, the text does not parse or the value stays the same.
UINT CALLBACK VfGridSetCell(tKVSPREADSOURCE* s, UINT row, UINT column, UINT, LPARAM data) {
  if (!data || VfGridMayEdit(s, row, column, 0) != 1) return 0;
  return KvViewSetFieldText(VfRecord(s), &VfFields(s)[row], reinterpret_cast<LPCWSTR>(data)) ? 2 : 0;
}

// --- list view ---

UINT CALLBACK VfListRows(tKVSPREADSOURCE* s) {
  const tKVLIST* list = VfList(s);
  // A missing list, or a count of zero or less, shows as no rows.
  return list && list->count > 0 ? static_cast<UINT>(list->count) : 0;
}

// The list is looked up again on each call, so records added or removed later show up without a
// new set-up. The row is checked against the current count before the pointer array is read.
void* VfListRecord(tKVSPREADSOURCE* s, UINT row) {
  if (row >= VfListRows(s)) return nullptr;
  return static_cast<void**>(VfList(s)->items)[row];
}

// The field a column shows and edits: the one its column record names.
const _kvviewfield* VfListField(tKVSPREADSOURCE* s, UINT column) {
  // Two bounds are needed: the column against the column count here, then the field index it names
  // against the separate field count.
  if (column >= VfCount(s)) return nullptr;
  const DWORD index = VfColumns(s)[column].id;
  const UINT fieldCount = static_cast<UINT>(s->context[kVfCtxFieldCount]);
  return index < fieldCount ? &VfFields(s)[index] : nullptr;
}

tKVSPREADCELL* CALLBACK VfListCell(tKVSPREADSOURCE* s, UINT row, UINT column, UINT) {
  const void* record = VfListRecord(s, row);
  const _kvviewfield* f = VfListField(s, column);
  // A null entry in the list, like an index out of range, gives an empty cell.
  if (!record || !f) return VfCell(s);
  return VfFieldCell(s, record, *f, false);
}

int CALLBACK VfListMayEdit(tKVSPREADSOURCE* s, UINT row, UINT column, UINT) {
  const _kvviewfield* f = VfListField(s, column);
  // A cell is editable when its row has a record, its column names a known field and that field is
  // not read-only. VfListSetCell relies on this check before it uses both pointers.
  return VfListRecord(s, row) && f && !VfReadOnly(*f) ? 1 : 0;
}

UINT CALLBACK VfListSetCell(tKVSPREADSOURCE* s, UINT row, UINT column, UINT, LPARAM data) {
  if (!data || VfListMayEdit(s, row, column, 0) != 1) return 0;
  return KvViewSetFieldText(VfListRecord(s, row), VfListField(s, column), reinterpret_cast<LPCWSTR>(data)) ? 2 : 0;
}

// --- check list ---

bool VfChecked(tKVSPREADSOURCE* s, UINT row) {
  // Reads the state through the text converter, so the check list need not know how a field stores
  // it. A text beginning with T counts as checked, any other, an empty one included, as unchecked.
  WCHAR text[8];
  KvViewGetFieldText(text, 8, VfRecord(s), &VfFields(s)[row]);
  return text[0] == u'T';
}

tKVSPREADCELL* CALLBACK VfCheckCell(tKVSPREADSOURCE* s, UINT row, UINT column, UINT) {
  if (row >= VfCount(s) || column != 0) return VfCell(s);
  tKVSPREADCELL* c = VfLabelCell(s, VfFields(s)[row]);
  // Flags go into the high word, alignment into the low bits: a checked row has 0x1 + 0x8 + 0x400
  // = 0x409, which gives the format 0x04090001.
  DWORD flags = kVfCellOwnAlign | kVfCellCheck;
  if (VfChecked(s, row)) flags |= kVfCellChecked;
  c->format = (flags << 16) | kVfAlignLeft;
  return c;
}

int CALLBACK VfCheckMayEdit(tKVSPREADSOURCE* s, UINT row, UINT column, UINT) {
  return row < VfCount(s) && column == 0 && !VfReadOnly(VfFields(s)[row]) ? 1 : 0;
}

// Any write toggles the row.
UINT CALLBACK VfCheckSetCell(tKVSPREADSOURCE* s, UINT row, UINT column, UINT, LPARAM) {
  // Read-only rows are refused here as well, so a toggle sent by the owner cannot change them.
  if (VfCheckMayEdit(s, row, column, 0) != 1) return 0;
  const bool was = VfChecked(s, row);
  // Writes the opposite as text, the form VfChecked reads back; the fields are therefore expected
  // to be of a boolean kind.
  return KvViewSetFieldText(VfRecord(s), &VfFields(s)[row], was ? u"FALSE" : u"TRUE") ? 2 : 0;
}

int CALLBACK VfCheckFilter(tKVSPREADSOURCE* s, const tKVSPREADRANGE* range, UINT msg, WPARAM wParam, LPARAM) {
  const bool toggleKey = msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_SPACE);
  // With several cells selected the key does nothing, as it would be unclear which row to toggle.
  const bool single = range && range->row1 == range->row2 && range->column1 == range->column2;
  if (toggleKey && single) {
    auto grid = reinterpret_cast<HWND>(s->context[KVSPREAD_CTX_WINDOW]);
    // Nothing is toggled here: the grid notifies its owner, and the change arrives through
    // VfCheckSetCell when the owner asks for it.
    SendMessageW(grid, kVfMsgNotifyFocus, KVVF_CHECK_TOGGLE_NOTIFY, 0);
  }
  // Nothing is typed into a check list.
  return 1;
}

// --- set-up ---

struct VfColumnSet {
  _spreadcol columns[3];
  // The titles stand one after another, each ended by a zero, and the columns refer to them by
  // character offset: "Field Name" and its zero take 11, so Value starts at 11 and Default at 11 +
  // 6 = 17. Changing a title means changing the offsets after it.
  WCHAR titles[40];
};

// Field Name, Value and Default; the grid writes the derived widths.
VfColumnSet g_vfGridColumns = {
    {{160, 0, kVfAlignLeft, 0, 0, nullptr}, {128, 0, kVfAlignLeft, 11, 1, nullptr}, {128, 0, kVfAlignLeft, 17, 2, nullptr}},
    u"Field Name\0Value\0Default"};
VfColumnSet g_vfCheckColumns = {{{-1000, 0, kVfAlignLeft | KVSPC_NOTYPING, 0, 0, nullptr}}, u""};

HWND VfCreateGrid(HWND parent, const RECT* rect, UINT id, DWORD style) {
  if (!rect) return nullptr;
  // With visual styles active the grid gets the thin static edge, otherwise the sunken client
  // edge.
  const DWORD exStyle = XPTheme_IsActive() ? (WS_EX_STATICEDGE | WS_EX_NOPARENTNOTIFY)
                                           : (WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY);
  // The window is created under the parent's module instance, or null without a parent.
  auto module = parent ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)) : nullptr;
  return CreateWindowExW(exStyle, KVSPREAD_CLASS, u"", style, rect->left, rect->top, rect->right - rect->left,
                         rect->bottom - rect->top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), module,
                         nullptr);
}

// Common set-up of the three layouts. `columns`, the metrics and the callers' source are locals
// that end with the call, which works because the grid keeps its own copy of the source.
void VfInstall(HWND grid, tKVSPREADSOURCE* src, tKVSPREADCOLUMNS columns, LPARAM options, DWORD metricsFlags,
               bool visibleRows) {
  // Redraw stays off until the font is set, so the grid is not drawn half configured.
  SendMessageW(grid, kVfMsgSuspendRedraw, 1, 0);
  SendMessageW(grid, kVfMsgSetColumns, 0, reinterpret_cast<LPARAM>(&columns));
  SendMessageW(grid, kVfMsgSetOptions, 0, options);
  tKVSPREADMETRICS m{metricsFlags, kVfMaxRowNumber, -1, -1, 0, 0, 0};
  // The same structure goes out with either message; `visibleRows` chooses which, true for the
  // list view and the check list.
  SendMessageW(grid, visibleRows ? kVfMsgSetVisibleRows : kVfMsgSetMetrics, 0, reinterpret_cast<LPARAM>(&m));
  SendMessageW(grid, kVfMsgSetSource, 0, reinterpret_cast<LPARAM>(src));
  SendMessageW(grid, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(100)), 0);
  SendMessageW(grid, kVfMsgSuspendRedraw, 0, 0);
}

}  // namespace

// Gives the grid its callbacks and the pointers they work on. The record, the field table and the
// second record are not copied, so they must live as long as the grid uses them.
extern "C" BOOL KvViewField_SetupSpread(HWND grid, void* record, const _kvviewfield* fields, UINT count,
                                        const void* second) {
  tKVSPREADSOURCE src{};
  src.context[kVfCtxRecord] = reinterpret_cast<ULONG_PTR>(record);
  src.context[kVfCtxFields] = reinterpret_cast<ULONG_PTR>(fields);
  // A null table counts as zero fields, so the callbacks' row checks keep them from reading it.
  src.context[kVfCtxCount] = fields ? count : 0;
  src.context[kVfCtxSecond] = reinterpret_cast<ULONG_PTR>(second);
  src.getRowCount = VfGridRows;
  src.getCell = VfGridCell;
  src.mayEdit = VfGridMayEdit;
  src.setCell = VfGridSetCell;
  // Of the three columns defined, two are shown unless a second record is given to fill Default.
  const tKVSPREADCOLUMNS columns{second ? 3u : 2u, 3u, 0u, g_vfGridColumns.columns, g_vfGridColumns.titles};
  VfInstall(grid, &src, columns, KVVF_GRIDOPTIONS, kVfMetricsNoAppendRow, false);
  return TRUE;
}

extern "C" HWND KvViewField_CreateSpread(HWND parent, const RECT* rect, UINT id, void* record,
                                         const _kvviewfield* fields, UINT count, const void* second) {
  HWND grid = VfCreateGrid(parent, rect, id, KVVF_GRIDSTYLE);
  if (grid) KvViewField_SetupSpread(grid, record, fields, count, second);
  return grid;
}

extern "C" BOOL KvListView_SetupSpread(HWND grid, tKVLIST* list, const _kvviewfield* fields, _spreadcol* columns,
                                       LPWSTR titles, UINT columnCount) {
  // Without columns nothing can be looked up, so the count drops to 0 and the loop below does not
  // run.
  if (!columns) columnCount = 0;
  // The field table's length is not given: a column names a field by index
  // and the caller vouches for it, so the bound is the largest index named.
  UINT fieldCount = 0;
  // Column ids 0, 4 and 2 give a field count of 5, so VfListField accepts the indexes 0 to 4.
  for (UINT c = 0; c < columnCount; ++c)
    if (columns[c].id + 1 > fieldCount) fieldCount = columns[c].id + 1;
  tKVSPREADSOURCE src{};
  src.context[kVfCtxFields] = reinterpret_cast<ULONG_PTR>(fields);
  // Holds the column count, not the field count, which has its own context word; a null field
  // table makes it 0 and every cell empty.
  src.context[kVfCtxCount] = fields ? columnCount : 0;
  src.context[kVfCtxFieldCount] = fieldCount;
  src.context[kVfCtxSecond] = reinterpret_cast<ULONG_PTR>(list);
  // The caller's array is kept by address and read for each cell, so it must outlive the grid, as
  // must the list and the field table.
  src.context[kVfCtxColumns] = reinterpret_cast<ULONG_PTR>(columns);
  src.getRowCount = VfListRows;
  src.getCell = VfListCell;
  src.mayEdit = VfListMayEdit;
  src.setCell = VfListSetCell;
  const tKVSPREADCOLUMNS set{columnCount, columnCount, 0u, columns, titles};
  VfInstall(grid, &src, set, KVVF_GRIDOPTIONS, kVfMetricsNoAppendRow, true);
  return TRUE;
}

extern "C" HWND KvListView_Create(HWND parent, const RECT* rect, UINT id, tKVLIST* list, const _kvviewfield* fields,
                                  _spreadcol* columns, LPWSTR titles, UINT columnCount) {
  HWND grid = VfCreateGrid(parent, rect, id, KVVF_LISTSTYLE);
  if (grid) KvListView_SetupSpread(grid, list, fields, columns, titles, columnCount);
  return grid;
}

// Reuses the field grid's row count, one row per field, but supplies its own cell, edit and key
// callbacks. No second record is stored, so that context word stays zero.
extern "C" BOOL KvCheckList_SetupSpread(HWND grid, void* record, const _kvviewfield* fields, UINT count) {
  tKVSPREADSOURCE src{};
  src.context[kVfCtxRecord] = reinterpret_cast<ULONG_PTR>(record);
  src.context[kVfCtxFields] = reinterpret_cast<ULONG_PTR>(fields);
  src.context[kVfCtxCount] = fields ? count : 0;
  src.getRowCount = VfGridRows;
  src.getCell = VfCheckCell;
  src.mayEdit = VfCheckMayEdit;
  src.setCell = VfCheckSetCell;
  // The field grid and the list view set no filter; here it catches the toggle keys and stops
  // typing.
  src.filter = VfCheckFilter;
  const tKVSPREADCOLUMNS set{1u, 1u, 0u, g_vfCheckColumns.columns, g_vfCheckColumns.titles};
  // Also turns the column header off, since the single column holds the labels with their check
  // boxes.
  VfInstall(grid, &src, set, KVVF_CHECKOPTIONS, kVfMetricsNoAppendRow | kVfMetricsNoColumnHeader, true);
  return TRUE;
}

// Null comes back when the rectangle is missing or the window cannot be created; set-up is then
// skipped.
extern "C" HWND KvCheckList_Create(HWND parent, const RECT* rect, UINT id, void* record, const _kvviewfield* fields,
                                   UINT count) {
  HWND grid = VfCreateGrid(parent, rect, id, KVVF_CHECKSTYLE);
  if (grid) KvCheckList_SetupSpread(grid, record, fields, count);
  return grid;
}
