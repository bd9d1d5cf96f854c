// The Envelope tool's context menu: over an audio track the track's
// envelope menu (insert or remove envelopes, automation, shown kinds and
// the point clipboard), elsewhere the header area's menu.
#include "res/commandids.h"
#include "shell/commands.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "tracks/track.h"
#include "trackview/clipboard.h"
#include "trackview/envtool_clip.h"
#include "trackview/timebars.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_menus.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kEtmMenu = 126;
constexpr int kEtmAudioTrack = 2;
constexpr UINT kEtmHeaderMenu = 125;
constexpr int kEtmHeaderPopup = 1;

// The track the menu is for: under the mouse, else the focus track.
tKVTRACK* EtmTrack(tKVTRACKVIEW* view) {
  if (view->menuByMouse) return view->hit.track;
  return view->focusTrack >= 0 ? TrackView_GetRowTrack(view, view->focusTrack) : nullptr;
}

}  // namespace

UINT EnvelopeTool_ContextMenu(tKVTRACKVIEW* view) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!view || !s.loadPopupAt || !s.showPopup) return 0;
  tKVTRACK* track = EtmTrack(view);
  const bool audio = track && track->streamKind == KVSTREAM_AUDIO && !track->midi;
  HMENU menu = audio ? s.loadPopupAt(kEtmMenu, kEtmAudioTrack) : s.loadPopupAt(kEtmHeaderMenu, kEtmHeaderPopup);
  if (!menu) return 0;
  if (audio) {
    if (HMENU envelopes = TrackHeader_FindPopup(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME))
      TrackHeader_InitEnvelopeMenu(view, track, envelopes, TRUE);
    TrackHeader_AttachAutomationMenu(menu, &track->envelopes);
    const bool points = EnvelopeTool_CanCopy(view) != FALSE;
    for (UINT id : {KVCMD_EDIT_CUT, KVCMD_EDIT_COPY, KVCMD_EDIT_DELETE})
      EnableMenuItem(menu, id, MF_BYCOMMAND | (points ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, KVCMD_EDIT_PASTE, MF_BYCOMMAND | (TrackView_CanPaste(view, nullptr) ? MF_ENABLED : MF_GRAYED));
    if (HMENU shown = TrackHeader_FindPopup(menu, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME))
      Frame_PrepareEnvelopeMenu(nullptr, shown, view->project);
  }
  const UINT chosen = s.showPopup(view, menu, view->menuPoint);
  if (!chosen) return 0;
  const bool envelopeChoice =
      (chosen >= KVCMD_FX_AUTOMATION_ENVELOPE_FIRST && chosen <= KVCMD_FX_AUTOMATION_ENVELOPE_LAST) ||
      chosen == KVCMD_FX_AUTOMATION_SHOW_ALL || chosen == KVCMD_FX_AUTOMATION_HIDE_ALL || chosen == KVCMD_FX_AUTOMATION;
  if (envelopeChoice) {
    TrackView_OnCommand(view, KVTV_PANE_EVENTS, chosen, 0, TrackList_GetSingleSelectedTrack(view, nullptr), -1);
  } else if (chosen == KVCMD_INSERT_ENVELOPE_TRACK_VOLUME || chosen == KVCMD_INSERT_ENVELOPE_TRACK_PAN) {
    // The track the menu opened on (with its selection when it is selected).
    TrackView_OnCommand(view, KVTV_PANE_EVENTS, chosen, 0, track, -1);
  } else if (view->window) {
    SendMessageW(view->window, WM_COMMAND, chosen, 0);
  }
  return chosen;
}
