/*
 * Collects window moves in a heap batch whose pointer serves as the HDWP, then passes them to
 * SetWindowPos one by one. Callers must go on with the handle each add returns, since a failed add
 * has already freed the batch. EndDeferWindowPos frees it whatever the outcome, so a handle can be
 * applied once.
 */
#include "platform/window/deferpos.h"

#include <new>
#include <vector>

#include "platform/lasterror.h"

namespace {

struct DeferredMove {
  HWND hwnd;
  HWND insertAfter;
  int x, y, cx, cy;
  UINT flags;
};

struct DeferBatch {
  std::vector<DeferredMove> moves;
};

DeferBatch* BatchOf(HDWP h) { return reinterpret_cast<DeferBatch*>(h); }

}  // namespace

HDWP BeginDeferWindowPos(int count) {
  // The count only reserves room; zero is accepted and more moves may follow.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DeferBatch* batch = new (std::nothrow) DeferBatch;
  if (!batch) return nullptr;
  try {
    batch->moves.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    delete batch;
    return nullptr;
  }
  return reinterpret_cast<HDWP>(batch);
}

HDWP DeferWindowPos(HDWP h, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  DeferBatch* batch = BatchOf(h);
  if (!batch) return nullptr;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    delete batch;
    return nullptr;
  }
  try {
    batch->moves.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
  } catch (const std::bad_alloc&) {
    delete batch;
    return nullptr;
  }
  return h;
}

BOOL EndDeferWindowPos(HDWP h) {
  DeferBatch* batch = BatchOf(h);
  if (!batch) return FALSE;
  BOOL ok = TRUE;
  // A window destroyed since its move was added is skipped without counting as a failure.
  for (const DeferredMove& m : batch->moves)
    if (IsWindow(m.hwnd) && !SetWindowPos(m.hwnd, m.insertAfter, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
  delete batch;
  return ok;
}
