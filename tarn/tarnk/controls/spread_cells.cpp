// Controls inside the Spread's cells: a spinner or trackbar per row of a
// control column (windowless instances hosted by the grid), push buttons,
// and the scroll procedures that write a moved control's value back into
// its cell as text.
#include <cstring>

#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/controls/trackbar_internal.h"

namespace {

// Hosts windowless faders, spinners and trackbars in the grid's cells, one instance per row of a
// control column, and turns their movement back into cell text. Spread_GrowCellControls makes room
// for the column records; Spread_UpdateCellControls then fills them from the column descriptors
// and the current row count, and does nothing while there is no array. When a control moves, its
// scroll procedure receives an id holding column and row, settles the new value and hands it to
// Spread_SetCellFromControl, which stores the text.
constexpr UINT kSpreadCtlSetMin = 0x060E;
constexpr UINT kSpreadCtlSetMax = 0x060F;
constexpr UINT kSpreadCtlSetDefault = 0x0611;
constexpr UINT kSpreadCtlSetAnchor = 0x061F;
// The grid paints its trackbars itself.
constexpr DWORD kSpreadTrackbarNoRedraw = 0x4000;
constexpr UINT kSpreadValueTextMax = 260;

SpreadCellControlArray* SpreadCtlArray(const tKVSPREAD* sp) {
  return static_cast<SpreadCellControlArray*>(sp->cellControls);
}

// Null means a plain text column, a column past the end, or a grid without a column array.
const tKVSPREADCONTROL* SpreadCtlDescriptor(const tKVSPREAD* sp, UINT column) {
  if (column >= sp->columnCount || !sp->columns) return nullptr;
  return static_cast<const tKVSPREADCONTROL*>(sp->columns[column].control);
}

// The loops run to the row count stored when the instances were built, not to the grid's current
// one: if 10 rows were built and the grid now has 4, all 10 are still released. One count serves
// the three arrays because a descriptor has a single kind. Pointers and count are cleared, so a
// second call does nothing.
void SpreadCtlFreeInstances(SpreadCellControls* rec) {
  if (rec->faders) {
    auto* faders = static_cast<tKVFADER*>(rec->faders);
    for (UINT r = 0; r < rec->rows; ++r) FaderInst_Deinit(&faders[r]);
    LocalFree(rec->faders);
    rec->faders = nullptr;
  }
  if (rec->spinners) {
    for (UINT r = 0; r < rec->rows; ++r) SpinnerInst_Deinit(&rec->spinners[r]);
    LocalFree(rec->spinners);
    rec->spinners = nullptr;
  }
  if (rec->trackbars) {
    // A game controller may still be bound to one of them.
    for (UINT r = 0; r < rec->rows; ++r) Trackbar_Unbind(&rec->trackbars[r]);
    LocalFree(rec->trackbars);
    rec->trackbars = nullptr;
  }
  rec->rows = 0;
}

// Column in the high word, row in the low word: column 2, row 5 gives 0x20005. The scroll
// procedures unpack it with HIWORD and LOWORD, so both sides must change together.
UINT SpreadCtlId(UINT column, UINT row) { return (column << 16) | (row & 0xFFFF); }

// Adds 20 to a positive text width, so 40 becomes 60; zero and negative widths pass through
// unchanged.
int SpreadCtlTextWidth(INT width) { return width >= 1 ? width + 20 : width; }

// Expects a record whose instances are already freed, since the array pointers are overwritten.
// The row count is recorded only after the allocation succeeds, so a failed allocation or an empty
// grid leaves it at 0 and later loops have nothing to visit. Instances start with an empty
// rectangle.
void SpreadCtlBuild(tKVSPREAD* sp, UINT column, SpreadCellControls* rec, const tKVSPREADCONTROL* d) {
  const UINT rows = sp->rowCount;
  const RECT empty{};
  switch (d->kind) {
    case KVSPCTL_FADER: {
      const tKVSPREADFADERDESC& f = d->fader;
      if (rows) {
        auto* faders = static_cast<tKVFADER*>(LocalAlloc(LPTR, sizeof(tKVFADER) * rows));
        rec->faders = faders;
        if (faders) {
          rec->rows = rows;
          for (UINT r = 0; r < rows; ++r) {
            // The fader's context is 32 bits: the grid is found from its host window.
            FaderInst_Init(&faders[r], f.style, &empty, sp->hwnd, SpreadCtlId(column, r), Spread_CellValueProc, 0);
            FaderInst_Message(&faders[r], kSpreadCtlSetMin, 0, f.minimum);
            FaderInst_Message(&faders[r], kSpreadCtlSetMax, 0, f.maximum);
            FaderInst_Message(&faders[r], kSpreadCtlSetDefault, 0, f.defaultValue);
          }
        }
      }
      rec->toText = f.toText;
      rec->width = SpreadCtlTextWidth(f.textWidth);
      break;
    }
    case KVSPCTL_SPINNER: {
      const tKVSPREADSPINNERDESC& s = d->spinner;
      if (rows) {
        rec->spinners = static_cast<tKVSPINNER*>(LocalAlloc(LPTR, sizeof(tKVSPINNER) * rows));
        if (rec->spinners) {
          rec->rows = rows;
          for (UINT r = 0; r < rows; ++r) {
            // The grid's own address travels as the context, so the record must stay at that
            // address as long as its instances exist.
            SpinnerInst_Init(&rec->spinners[r], s.style, &empty, sp->hwnd, SpreadCtlId(column, r), Spread_CellSpinnerProc,
                             reinterpret_cast<LPARAM>(sp));
            SpinnerInst_Message(&rec->spinners[r], kSpreadCtlSetMin, 0, s.minimum);
            SpinnerInst_Message(&rec->spinners[r], kSpreadCtlSetMax, 0, s.maximum);
          }
        }
      }
      rec->toText = s.toText;
      rec->width = s.width;
      rec->lineStep = s.lineStep;
      rec->pageStep = s.pageStep;
      break;
    }
    case KVSPCTL_BUTTON:
      // A button column has no per-row instances: the descriptor is copied into the record and the
      // row count stays 0.
      rec->toText = nullptr;
      rec->width = rec->lineStep = rec->pageStep = 0;
      rec->button = d->button;
      break;
    case KVSPCTL_TRACKBAR: {
      const tKVSPREADTRACKBARDESC& t = d->trackbar;
      if (rows) {
        rec->trackbars = static_cast<tKVTRACKBAR*>(LocalAlloc(LPTR, sizeof(tKVTRACKBAR) * rows));
        if (rec->trackbars) {
          rec->rows = rows;
          for (UINT r = 0; r < rows; ++r) {
            tKVTRACKBAR* tb = &rec->trackbars[r];
            TrackbarInst_Init(tb, t.style | kSpreadTrackbarNoRedraw, &empty, sp->hwnd, SpreadCtlId(column, r),
                              Spread_CellTrackbarProc, reinterpret_cast<LPARAM>(sp));
            TrackbarInst_Message(tb, kSpreadCtlSetMin, 0, t.minimum);
            TrackbarInst_Message(tb, kSpreadCtlSetMax, 0, t.maximum);
            TrackbarInst_Message(tb, kSpreadCtlSetDefault, 0, t.defaultValue);
            TrackbarInst_Message(tb, kSpreadCtlSetAnchor, t.anchor, 0);
          }
        }
      }
      rec->toText = t.toText;
      rec->width = SpreadCtlTextWidth(t.textWidth);
      break;
    }
    default: break;  // other kinds are text columns
  }
}

}  // namespace

// The result points into the array, which Spread_GrowCellControls may move, so it must not be kept
// across a call to that function.
SpreadCellControls* Spread_CellControlsOf(const tKVSPREAD* sp, UINT column) {
  SpreadCellControlArray* a = SpreadCtlArray(sp);
  return a && column < a->count ? &a->records[column] : nullptr;
}

// The array only grows; asking for fewer records than it has succeeds without a change. On failure
// the old array stays in place and valid.
BOOL Spread_GrowCellControls(tKVSPREAD* sp, UINT count) {
  SpreadCellControlArray* a = SpreadCtlArray(sp);
  const UINT had = a ? a->count : 0;
  if (count <= had) return TRUE;
  const SIZE_T bytes = offsetof(SpreadCellControlArray, records) + sizeof(SpreadCellControls) * count;
  void* grown = a ? LocalReAlloc(a, bytes, LMEM_MOVEABLE | LMEM_ZEROINIT) : LocalAlloc(LPTR, bytes);
  if (!grown) return FALSE;
  a = static_cast<SpreadCellControlArray*>(grown);
  // New records must start as zeros, because the free routine takes a non-null pointer for a live
  // array. Growing from 4 to 6 clears records 4 and 5 and leaves 0 to 3 with their instances.
  std::memset(&a->records[had], 0, sizeof(SpreadCellControls) * (count - had));
  a->count = count;
  sp->cellControls = a;
  return TRUE;
}

void Spread_UpdateCellControls(tKVSPREAD* sp) {
  SpreadCellControlArray* a = SpreadCtlArray(sp);
  if (!a) return;
  // Every record is rebuilt: a column that stopped being a control column
  // keeps no instances.
  for (UINT c = 0; c < a->count; ++c) SpreadCtlFreeInstances(&a->records[c]);
  // Bounded by both counts, as the array can be longer than the present column set or not yet
  // grown to it.
  for (UINT c = 0; c < sp->columnCount && c < a->count; ++c) {
    if (const tKVSPREADCONTROL* d = SpreadCtlDescriptor(sp, c)) SpreadCtlBuild(sp, c, &a->records[c], d);
  }
}

// With keepArray the emptied records remain, ready for Spread_UpdateCellControls to fill again;
// without it the array goes too, and lookups return null until it is grown anew.
void Spread_FreeCellControls(tKVSPREAD* sp, BOOL keepArray) {
  SpreadCellControlArray* a = SpreadCtlArray(sp);
  if (!a) return;
  for (UINT c = 0; c < a->count; ++c) SpreadCtlFreeInstances(&a->records[c]);
  if (!keepArray) {
    LocalFree(a);
    sp->cellControls = nullptr;
  }
}

// Without a converter the cell is set to an empty string. The text lives on the stack, so the
// pointer is good only until this function returns.
void Spread_SetCellFromControl(tKVSPREAD* sp, UINT id, int value) {
  const UINT row = LOWORD(id), column = HIWORD(id);
  const SpreadCellControls* rec = Spread_CellControlsOf(sp, column);
  WCHAR text[kSpreadValueTextMax];
  text[0] = 0;
  if (rec && rec->toText) {
    rec->toText(&sp->source, row, value, text, kSpreadValueTextMax);
    // Ends the string even if the owner's converter filled all 260 units.
    text[kSpreadValueTextMax - 1] = 0;
  }
  Spread_SetCellValue(sp, row, column, reinterpret_cast<LPARAM>(text), 3);
}

int CALLBACK Spread_CellValueProc(void* instance, UINT id, UINT, int, INT* positions, UINT) {
  tKVSPREAD* sp = instance ? Spread_Record(static_cast<tKVFADER*>(instance)->hwnd) : nullptr;
  if (!sp || !positions) return 0;
  Spread_SetCellFromControl(sp, id, positions[0]);
  return 0;
}

int CALLBACK Spread_CellSpinnerProc(void* instance, UINT id, LPARAM context, int code, int value) {
  auto* sp = reinterpret_cast<tKVSPREAD*>(context);
  // A thumb-track code already carries the new value. Other codes go through the spinner's default
  // procedure with the column's line and page steps, or steps of 1 when the column has no record.
  if (code != SB_THUMBTRACK) {
    const SpreadCellControls* rec = Spread_CellControlsOf(sp, HIWORD(id));
    value = SpinnerInst_DefScrollProc(static_cast<tKVSPINNER*>(instance), code, value, rec ? rec->lineStep : 1,
                                      rec ? rec->pageStep : 1);
  }
  Spread_SetCellFromControl(sp, id, value);
  return 0;
}

int CALLBACK Spread_CellTrackbarProc(void* instance, UINT id, LPARAM context, int code, int value) {
  auto* sp = reinterpret_cast<tKVSPREAD*>(context);
  if (code == SB_ENDSCROLL || code == SB_ENDSCROLL + 1) return 0;  // release and the end of a run
  // Both thumb codes carry the final value; the rest are worked out with fixed steps of 1 and 10,
  // as a trackbar descriptor has no step fields.
  if (code != SB_THUMBPOSITION && code != SB_THUMBTRACK)
    value = TrackbarInst_DefScrollProc(static_cast<tKVTRACKBAR*>(instance), code, value, 1, 10);
  Spread_SetCellFromControl(sp, id, value);
  return 0;
}
