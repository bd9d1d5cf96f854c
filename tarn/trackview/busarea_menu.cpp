// The bus rows' context menu: for the bus under the mouse (or, from the
// keyboard, the focused bus row) the "Bus Track" menu with the bus's
// envelope items; without a bus the header area's menu. The choice goes to
// the bus's commands first, then to the view as a command.
#include "res/commandids.h"
#include "shell/commands.h"
#include <algorithm>

#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "tracks/envelope.h"
#include "trackview/busheader.h"
#include "trackview/clipboard.h"
#include "trackview/envtool_clip.h"
#include "trackview/timebars.h"
#include "trackview/tracklist_menus.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kBamBusMenu = 126;
constexpr int kBamBusPopup = 8;
constexpr UINT kBamHeaderMenu = 125;
constexpr int kBamHeaderPopup = 1;
constexpr int kBamKeyboardInset = 10, kBamKeyboardBelowTop = 2, kBamKeyboardLeft = 16;

void BamPrepare(tKVTRACKVIEW* view, IKVMixerIn* bus, HMENU menu) {
  if (HMENU envelopes = TrackHeader_FindPopup(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME))
    TrackHeader_InitBusEnvelopeMenu(view, bus, envelopes);
  if (tKVBUSENVHOLDER* holder = BusEnvHolder_Get(bus)) TrackHeader_AttachAutomationMenu(menu, &holder->envelopes);
  else EnableMenuItem(menu, KVCMD_FX_AUTOMATION_ENVELOPES, MF_BYCOMMAND | MF_GRAYED);
  const bool points = EnvelopeTool_CanCopy(view) != FALSE;
  for (UINT id : {KVCMD_EDIT_CUT, KVCMD_EDIT_COPY, KVCMD_EDIT_DELETE})
    EnableMenuItem(menu, id, MF_BYCOMMAND | (points ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, KVCMD_EDIT_PASTE, MF_BYCOMMAND | (TrackView_CanPaste(view, nullptr) ? MF_ENABLED : MF_GRAYED));
  if (HMENU shown = TrackHeader_FindPopup(menu, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME))
    Frame_PrepareEnvelopeMenu(nullptr, shown, view->project);
}

}  // namespace

UINT TrackView_BusContextMenu(tKVTRACKVIEW* view, BOOL byMouse, POINT screen) {
  tKVBUSAREA* area = BusArea_State(view);
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!area || !s.loadPopupAt || !s.showPopup) return 0;
  const int index = byMouse ? area->hotBus : area->focusedBus;
  IKVMixerIn* bus = index >= 0 && index < static_cast<int>(area->buses.size()) ? area->buses[static_cast<size_t>(index)] : nullptr;
  if (!byMouse) {
    // From the keyboard: at the cursor, just inside the row.
    RECT row{};
    const RECT& events = TrackView_EventRect(view);
    const RECT& pane = view->panes[KVTV_PANE_BUSES]->rect;
    const int top = bus && TrackView_GetBusRowRect(view, index, &row) ? row.top + kBamKeyboardBelowTop : pane.top + kBamKeyboardInset;
    POINT p{std::clamp(TrackView_XAtTime(view, view->cursor), static_cast<int>(events.left + kBamKeyboardLeft),
                       static_cast<int>(events.right)),
            top};
    if (view->window) ClientToScreen(view->window, &p);
    screen = p;
  }
  HMENU menu = bus ? s.loadPopupAt(kBamBusMenu, kBamBusPopup) : s.loadPopupAt(kBamHeaderMenu, kBamHeaderPopup);
  if (!menu) return 0;
  if (bus) BamPrepare(view, bus, menu);
  const UINT chosen = s.showPopup(view, menu, screen);
  if (!chosen) return 0;
  if (TrackView_BusCommand(view, view->panes[KVTV_PANE_BUSES], chosen, 1, bus) == 1 && view->window)
    SendMessageW(view->window, WM_COMMAND, chosen, 0);
  return chosen;
}
