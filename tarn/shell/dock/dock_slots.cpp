/*
 * Translates between fixed dock slots and their View menu commands through one table. The index in
 * the table is the slot number, so the order of its entries must not change.
 */
#include "res/commandids.h"
#include "shell/dock/dock.h"

namespace {
// The View menu command of each fixed slot, slot 0 first.
constexpr UINT kSlotCommands[KVDOCK_FIXED_SLOTS] = {KVCMD_VIEW_FOCUS_TO_TRACK_VIEW, KVCMD_VIEW_EXPLORER, KVCMD_VIEW_CHOPPER, KVCMD_VIEW_MIXER, KVCMD_VIEW_VIDEO, KVCMD_VIEW_MEDIA_LIBRARY, KVCMD_VIEW_TRACK_PROPERTIES,
                                                    KVCMD_VIEW_SURROUND_PANNER, KVCMD_VIEW_SOFT_SYNTH_PROPERTIES, KVCMD_VIEW_AUDIO_PLUG_IN, KVCMD_VIEW_PLUG_IN_EXPLORER, KVCMD_VIEW_GROOVE_POOL, KVCMD_MENU_TIME_DISPLAY};
}  // namespace

UINT Dock_SlotCommand(int slot) {
  return slot >= 0 && slot < KVDOCK_FIXED_SLOTS ? kSlotCommands[slot] : 0;
}

// The search starts at 1, so slot 0's command gives -1 like an unknown one.
int Dock_SlotOfCommand(UINT command) {
  for (int slot = 1; slot < KVDOCK_FIXED_SLOTS; ++slot)
    if (kSlotCommands[slot] == command) return slot;
  return -1;
}
