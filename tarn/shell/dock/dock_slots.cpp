#include "shell/dock/dock.h"

namespace {
// The View menu command of each fixed slot, slot 0 first.
constexpr UINT kSlotCommands[KVDOCK_FIXED_SLOTS] = {40410, 40411, 40412, 40413, 40414, 40415, 40416,
                                                    40417, 40418, 40419, 40420, 40427, 40428};
}  // namespace

UINT Dock_SlotCommand(int slot) {
  return slot >= 0 && slot < KVDOCK_FIXED_SLOTS ? kSlotCommands[slot] : 0;
}

int Dock_SlotOfCommand(UINT command) {
  for (int slot = 1; slot < KVDOCK_FIXED_SLOTS; ++slot)
    if (kSlotCommands[slot] == command) return slot;
  return -1;
}
