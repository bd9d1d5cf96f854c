// The settings pages' rows handed to the kernel's grids as its own rows.
// Compiled on its own: see prefgrid.h.
#include "dialogs/prefs/prefgrid.h"

#include <cstddef>

#include "tarnk/controls/spread.h"
#include "tarnk/controls/viewfield.h"

// Passes the settings pages' rows straight to the kernel's grid and field-text calls, and reads
// back what a grid cell shows. The two row types are declared separately, so a row array is
// reinterpreted, not converted. These assertions stop the build when the size, a member's offset,
// a kind or the toggle notification drifts apart. The forwarding functions then only cast the rows
// and put the defaults last, where the kernel takes them.
static_assert(sizeof(tKVPREFGRIDROW) == sizeof(_kvviewfield));
static_assert(offsetof(tKVPREFGRIDROW, label) == offsetof(_kvviewfield, label));
static_assert(offsetof(tKVPREFGRIDROW, offset) == offsetof(_kvviewfield, offset));
static_assert(offsetof(tKVPREFGRIDROW, size) == offsetof(_kvviewfield, size));
static_assert(offsetof(tKVPREFGRIDROW, type) == offsetof(_kvviewfield, type));
static_assert(offsetof(tKVPREFGRIDROW, proc) == offsetof(_kvviewfield, proc));
static_assert(offsetof(tKVPREFGRIDROW, context) == offsetof(_kvviewfield, context));
static_assert(KVPREFGRID_BOOL == KVVF_BOOL && KVPREFGRID_NOTBOOL == KVVF_NOTBOOL && KVPREFGRID_TEXT == KVVF_TEXT);
static_assert(KVPREFGRID_READONLY == KVVF_READONLY);
static_assert(KVPREFGRID_NOTIFY_TOGGLE == KVVF_CHECK_TOGGLE_NOTIFY);

namespace {

// Nothing is copied, so the result lives only as long as the caller's rows. It serves a single row
// as well as an array.
const _kvviewfield* PrefGrid_Kernel(const tKVPREFGRIDROW* rows) { return reinterpret_cast<const _kvviewfield*>(rows); }

constexpr UINT kPrefGridGetSource = 0x0418;
constexpr DWORD kPrefGridCellChecked = 0x400;

}  // namespace

HWND PrefGrid_CreateCheckList(HWND parent, const RECT* rect, UINT id, void* record, const tKVPREFGRIDROW* rows,
                              UINT count) {
  return KvCheckList_Create(parent, rect, id, record, PrefGrid_Kernel(rows), count);
}

HWND PrefGrid_CreateFieldGrid(HWND parent, const RECT* rect, UINT id, void* record, const void* defaults,
                              const tKVPREFGRIDROW* rows, UINT count) {
  return KvViewField_CreateSpread(parent, rect, id, record, PrefGrid_Kernel(rows), count, defaults);
}

BOOL PrefGrid_SetFieldRows(HWND grid, void* record, const void* defaults, const tKVPREFGRIDROW* rows, UINT count) {
  return KvViewField_SetupSpread(grid, record, PrefGrid_Kernel(rows), count, defaults);
}

int PrefGrid_GetText(LPWSTR buffer, int capacity, const void* record, const tKVPREFGRIDROW* row) {
  return KvViewGetFieldText(buffer, capacity, record, PrefGrid_Kernel(row));
}

BOOL PrefGrid_SetText(void* record, const tKVPREFGRIDROW* row, LPCWSTR text) {
  return KvViewSetFieldText(record, PrefGrid_Kernel(row), text);
}

int PrefGrid_CellText(HWND grid, UINT row, UINT column, LPWSTR buffer, int capacity, BOOL* ticked) {
  if (ticked) *ticked = FALSE;
  if (capacity > 0) buffer[0] = 0;
  tKVSPREADSOURCE src{};
  // The grid fills src in answer to the message. A zero answer, a missing callback or a row past
  // the end leaves the empty text and clear tick set above. getRowCount is tested before it is
  // called, so the order of these tests matters.
  if (!grid || !SendMessageW(grid, kPrefGridGetSource, 0, reinterpret_cast<LPARAM>(&src)) || !src.getCell ||
      !src.getRowCount || row >= src.getRowCount(&src) || capacity <= 0)
    return 0;
  const tKVSPREADCELL* cell = src.getCell(&src, row, column, 0);
  if (!cell || !cell->text) return 0;
  int n = 0;
  // Copying stops at capacity - 1, at the cell's length or at a zero character, whichever comes
  // first, so the terminator fits: a capacity of 4 takes at most three characters.
  while (n < capacity - 1 && n < static_cast<int>(cell->length) && cell->text[n]) {
    buffer[n] = cell->text[n];
    ++n;
  }
  buffer[n] = 0;
  // The flag sits in the upper 16 bits of format, so 0x400 here is 0x04000000 in the whole value.
  // A cell without text has already returned as not ticked.
  if (ticked) *ticked = ((cell->format >> 16) & kPrefGridCellChecked) != 0;
  return n;
}
