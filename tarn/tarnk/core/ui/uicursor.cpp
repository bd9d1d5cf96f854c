/*
 * Maps cursor ids to three arrays of handles, for the system, the kernel module and the program,
 * loading each cursor on first use. A failed load yields the arrow but leaves the slot empty, so a
 * later request tries again.
 */
#include "tarnk/core/ui/uicursor.h"

#include "platform/window/input.h"
#include "tarnk/core/startup/kernelstate.h"

namespace {

constexpr int kFirstSystem = 32512;
constexpr int kSystemSlots = 15;
constexpr int kKernelCursors = 56;
constexpr int kProgramCursors = 50;

HCURSOR g_system[kSystemSlots];
HCURSOR g_kernel[kKernelCursors];
HCURSOR g_program[kProgramCursors];

HCURSOR Arrow() { return LoadCursorW(nullptr, IDC_ARROW); }

// The system cursors 32512-32516 take slots 0-4, 32642-32651 slots 5-14.
int SystemSlot(int id) {
  if (id >= 32512 && id <= 32516) return id - 32512;
  if (id >= 32642 && id <= 32651) return id - 32637;
  return -1;
}

HCURSOR Kept(HCURSOR& slot, HINSTANCE module, int id) {
  if (!slot) slot = LoadCursorW(module, MAKEINTRESOURCEW(id));
  return slot ? slot : Arrow();
}

template <size_t N>
void DestroyAll(HCURSOR (&slots)[N]) {
  for (HCURSOR& c : slots) {
    if (c) DestroyCursor(c);
    c = nullptr;
  }
}

}  // namespace

extern "C" HCURSOR KvGetUICursor(int id) {
  if (id >= kFirstSystem) {
    int slot = SystemSlot(id);
    // Both change together, so that slot 0 always holds the arrow and not the unknown id.
    if (slot < 0) id = kFirstSystem, slot = 0;
    return Kept(g_system[slot], nullptr, id);
  }
  const tKVKERNELSTATE* state = KvKernel_State();
  if (id >= 1 && id <= kKernelCursors && state->module) return Kept(g_kernel[id - 1], state->module, id);
  // Slots count from firstCursorId, so it must not change once program cursors are kept.
  const int first = static_cast<int>(state->firstCursorId);
  if (id >= first && id < first + kProgramCursors && state->program)
    return Kept(g_program[id - first], state->program, id);
  return Arrow();
}

void KvUICursors_Free() {
  // The cursor on show may be one of those destroyed next, so the arrow replaces it first.
  SetCursor(Arrow());
  DestroyAll(g_kernel);
  DestroyAll(g_program);
}
