#include "res/commandids.h"
#include "shell/toolbar.h"

namespace {
constexpr int kSkipHeld = 2;
constexpr int kSkipReleased = 3;
}  // namespace

// The frame skips while it hears "held" and stops at "released"; custom
// drawing repeats the held state for as long as the button shows pressed.
int Toolbar_SkipNotify(tKVTBSKIP* skip, int code, int command, BOOL pressed) {
  if (!skip) return 0;
  switch (code) {
    case static_cast<int>(TBN_BEGINDRAG):
      if (command == KVCMD_TRANSPORT_REWIND || command == KVCMD_TRANSPORT_FASTFORWARD) {
        skip->command = command;
        return kSkipHeld;
      }
      skip->command = 0;
      return 0;
    case static_cast<int>(TBN_ENDDRAG):
      if (skip->command && command == skip->command) {
        skip->command = 0;
        return kSkipReleased;
      }
      skip->command = 0;
      return 0;
    case NM_CUSTOMDRAW:
      if (!skip->command) return 0;
      if (pressed) return kSkipHeld;
      // Released once: the end of the drag that follows has nothing to add.
      skip->command = 0;
      return kSkipReleased;
    default:
      skip->command = 0;
      return 0;
  }
}
