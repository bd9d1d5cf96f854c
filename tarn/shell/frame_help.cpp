// The frame's help messages: WM_HELP by command range and the status-bar
// text of the menu item under the mouse.
#include "platform/shell/help.h"
#include "platform/window/menu.h"
#include "shell/appstate.h"
#include "shell/statusbar.h"
#include "shell/commands.h"
#include "shell/frame.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "tarnk/core/help/help.h"
#include "res/commandids.h"

namespace {

// Answers help requests for the frame's commands. Frame_OnHelp looks the command id up in a table
// of inclusive ranges: a hit opens the topic of that range, a miss asks for pop-up help on the id
// itself. Frame_OnMenuSelect works apart from the table and shows the string whose id equals the
// menu command's id.
struct HelpRange {
  UINT first, last;
  DWORD topic;
};

// Searched from the top, and the first range that holds the id wins. Id 7100 lies in 7027 to 7282
// and gives topic 11200.
constexpr HelpRange kHelpRanges[] = {
    {KVCMD_FILE_RECENT_FIRST, KVCMD_FILE_RECENT_LAST, 1450},
    {KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES, KVCMD_TOOLBAR_SHOW_FX_ENVELOPES_LAST, 3150},
    {KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES, KVCMD_TOOLBAR_SHOW_BUS_ENVELOPES_LAST, 3200},
    {KVCMD_TRACK_COMMANDS_FIRST, KVCMD_TRACK_COMMANDS_LAST, 3801},
    {KVCMD_TRACK_COMMANDS2_FIRST, KVCMD_TRACK_COMMANDS2_LAST, 3802},
    {7027, 7282, 11200},
    {6768, 7023, 11400},
    {6512, 6767, 11450},
    {7539, 7602, 11550},
    {7603, 7666, 11600},
    {8300, 8499, 11950},
};

constexpr UINT kHelpContextCommand = 8;

}  // namespace

// Returns 0 for no match, so no range may use 0 as its topic.
DWORD Frame_HelpTopicOfCommand(UINT id) {
  for (const HelpRange& r : kHelpRanges)
    if (id >= r.first && id <= r.last) return r.topic;
  return 0;
}

LRESULT Frame_OnHelp(tKVFRAME* frame, const HELPINFO* info) {
  if (!info) return 0;
  const UINT id = static_cast<UINT>(info->iCtrlId);
  if (DWORD topic = Frame_HelpTopicOfCommand(id)) {
    KvHelp_ContextHelp(KVHELP_HTMLHELP, frame->frameWindow, topic, kHelpContextCommand, nullptr);
    return 1;
  }
  // Any other command: the pop-up help of the command id itself.
  const tKVHELPMAP map[] = {{id, id}, {0, 0}};
  KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, frame->frameWindow, 0, static_cast<int>(id), map, nullptr);
  return 1;
}

void Frame_OnMenuSelect(tKVFRAME* frame, UINT item, UINT flags, HMENU menu) {
  if (frame->busyCount > 0) return;
  if (flags == 0xFFFF && !menu) return;  // the menu closed
  LPCWSTR text = u"";
  // For a submenu the item is a position, not a command id, so looking it up would fetch an
  // unrelated string.
  if (!(flags & (MF_POPUP | MF_SEPARATOR))) text = App_String(item);
  StatusBar_SetHelpText(frame, text);
}
