// The track list's command handler: the header buttons' commands (Mute,
// Solo, the effects button) and the way the frame's effect chain command
// reaches the one selected track. Commands not handled here answer 1.
#include "trackview/tracklist_commands.h"

#include "platform/window/input.h"
#include "project/fxsources.h"
#include "project/project.h"
#include "project/project_tree_edits.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kTlcMuteMenu = 41153;
constexpr UINT kTlcSoloMenu = 41155;
constexpr DWORD kTlcFxOpenedDirty = 0x2000000;

bool Tlc_CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Mute or Solo of a row; a track outside the project's tree (none yet)
// toggles alone.
void Tlc_Toggle(tKVPROJECT* project, tKVTRACK* track, DWORD flag) {
  const BOOL exclusive = Tlc_CtrlHeld() ? TRUE : FALSE;
  if (!track->treeNode) {
    Track_SetFlags(track, (track->flags & flag) ? 0 : flag, flag);
    return;
  }
  if (flag == KVTRACKF_MUTE) Project_ToggleNodeMute(project, track->treeNode, exclusive);
  else Project_ToggleNodeSolo(project, track->treeNode, exclusive);
}

}  // namespace

int TrackView_OnCommand(tKVTRACKVIEW* view, int, UINT command, DWORD, tKVTRACK* track, int) {
  tKVPROJECT* project = track ? track->project : (view ? view->project : nullptr);
  switch (command) {
    case KVTLH_MUTE:
    case kTlcMuteMenu:
      if (!track || !project) return 1;
      // Ctrl: this row alone muted (or every row unmuted when it was muted).
      Tlc_Toggle(project, track, KVTRACKF_MUTE);
      return 0;
    case KVTLH_SOLO:
    case kTlcSoloMenu:
      if (!track || !project) return 1;
      Tlc_Toggle(project, track, KVTRACKF_SOLO);
      return 0;
    case KVTLH_EFFECTS:
      if (!track || !project) return 1;
      FxChain_OpenForTrack(view, track, 0, 0, 0, 0);
      Project_SetDirty(project, kTlcFxOpenedDirty);
      return 0;
    default: return 1;
  }
}

void TrackView_SendTrackCommand(tKVTRACKVIEW* view, tKVTRACK* track, int flag) {
  if (flag == 1) TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, KVTLH_EFFECTS, 0, track, -1);
}

void TrackList_ShowFxForSingleSelection(tKVTRACKVIEW* view) {
  BOOL more = FALSE;
  tKVTRACK* track = view ? TrackList_GetSingleSelectedTrack(view, &more) : nullptr;
  if (!track || more || !(track->flags & KVTRACKF_SELECTED) || !Track_HasFx(track)) return;
  TrackView_SendTrackCommand(view, track, 1);
}

LRESULT TrackView_OwnerCommand(tKVTRACKVIEW* view, UINT id, LPARAM row) {
  // The header's buttons send their code with the row.
  if (id < KVTLH_MUTE || id > KVTLH_EFFECTS || row < 0) return 1;
  tKVTRACK* track = TrackView_GetRowTrack(view, static_cast<LONG>(row));
  return TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, track, static_cast<int>(row));
}
