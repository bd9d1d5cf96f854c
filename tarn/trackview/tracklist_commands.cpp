// The track list's command handler: the header buttons' commands (Mute,
// Solo, the effects button) and the way the frame's effect chain command
// reaches the one selected track. Commands not handled here answer 1.
#include "trackview/tracklist_commands.h"

#include <algorithm>

#include "mixer/fxautochooser.h"
#include "mixer/fxenvelopes.h"
#include "mixer/surroundpanner.h"
#include "project/buses.h"
#include "platform/window/input.h"
#include "dialogs/prefs_program.h"
#include "dialogs/prefsheet.h"
#include "mixer/busmenus.h"
#include "project/fxsources.h"
#include "project/groovefromtrack.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/project_tree_edits.h"
#include "tracks/keytext.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "trackview/tracklist.h"
#include "trackview/midiheader.h"
#include "trackview/tracklist_menus.h"
#include "trackview/tracklist_tempo.h"
#include "trackview/trackview.h"
#include "trackview/trackview_commands.h"
#include "res/commandids.h"
#include "platform/msgbox.h"
#include "platform/window/menu.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tracks/envelope.h"

namespace {

// The automation selector's item of an effect envelope is its id past this base.
constexpr UINT kTlcActiveEnvelopeBase = KVCMD_FX_AUTOMATION_ENVELOPE_FIRST - KVENV_FIRSTPARAM;

// Handed to Project_SetDirty once the effects button has opened the chain window.
constexpr DWORD kTlcFxOpenedDirty = 0x2000000;
// A second value for renaming: the switch treats it exactly like KVCMD_RENAME.
constexpr UINT kTlcRenameButton = 70;
// Send envelope ids from their menu commands: FX bus sends from their first
// id on, bus A's send is envelope 4.
constexpr UINT kTlcFxEnvelopeBase = KVCMD_TRACK_COMMANDS_FIRST - KVENV_FIRSTFXBUS;
// Subtracting this base turns a command into its envelope id: the first command of the range gives
// 4, the next one 5, and so on.
constexpr UINT kTlcBusEnvelopeBase = KVCMD_TRACK_COMMANDS2_FIRST - 4;
// Set in a header's flags only while its output menu is on screen.
constexpr DWORD kTlcOutputMenuOpen = 0x80;
constexpr DWORD kTlcErrorOperation = 8;

// GetKeyState has the held state in its high bit; the low bit is the toggle state, so a plain
// non-zero test would give wrong answers.
bool Tlc_ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// Turns an HRESULT into the handler's answer. Every success code, S_FALSE included, becomes 0; a
// failure is shown to the user here and returned as a negative number, which keeps it apart from
// the 1 that means "not handled". Callers should not report it a second time.
int Tlc_Result(tKVTRACKVIEW* view, HRESULT hr) {
  if (SUCCEEDED(hr)) return 0;
  KvErrorHandler_MsgBox(view ? view->window : nullptr, MB_ICONEXCLAMATION, kTlcErrorOperation, hr, nullptr, 0);
  return static_cast<int>(hr);
}

// The output menu at the output button's bottom-left; the choice comes back as a command.
int Tlc_OutputMenu(tKVTRACKVIEW* view, tKVTRACK* track, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  // Needs a laid-out header, since the menu is placed by its output rectangle. A call with row -1
  // therefore answers 1 and opens nothing.
  if (!state || row < 0 || row >= static_cast<int>(state->headers.size()) || !state->headers[row]) return 1;
  tKVTRACKHEADER* header = state->headers[static_cast<size_t>(row)].get();
  HMENU menu = CreatePopupMenu();
  if (!menu) return static_cast<int>(E_OUTOFMEMORY);
  if (track->midi)
    MidiPortMenu_Fill(menu, MidiTrack_CurrentPort(track));
  else
    TrackHeader_BuildOutputMenu(menu, track->project, track->mixer.outputBus);
  POINT p{header->output.left, header->output.bottom};
  if (view->window) ClientToScreen(view->window, &p);
  header->flags |= kTlcOutputMenuOpen;
  // TPM_RETURNCMD makes the call run the menu's own message loop and return the chosen id instead
  // of sending it to the window. The flag set before it and cleared after it thus spans the whole
  // time the menu is up. A dismissed menu returns 0.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, p.x, p.y, 0, view->window, nullptr));
  header->flags &= ~kTlcOutputMenuOpen;
  DestroyMenu(menu);
  if (!chosen) return 0;
  // The choice goes back through the same dispatcher as any other command, so a MIDI track's own
  // handler is offered it first and the id ranges are tried after that.
  return TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, chosen, 0, track, row);
}

// Works from a row or, when row is negative, from the track's own tree node. A folder row has a
// node but no track, so track may be null as long as row is valid. The header is looked up by the
// node's rowIndex and not by row, which serves both cases.
int Tlc_Rename(tKVTRACKVIEW* view, tKVTRACK* track, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  tKVTRACKNODE* node = row >= 0 ? TrackView_GetRow(view, row) : (track ? track->treeNode : nullptr);
  if (!state || !node) return 1;
  const LONG index = node->rowIndex;
  if (index < 0 || index >= static_cast<LONG>(state->headers.size()) || !state->headers[index]) return 1;
  TrackHeader_Rename(view->window, view->project, node, &state->headers[index]->name);
  TrackView_Invalidate(view, KVTVI_TRACKLIST);
  return 0;
}

bool Tlc_CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Mute or Solo of a row; a track outside the project's tree (none yet)
// toggles alone.
void Tlc_Toggle(tKVPROJECT* project, tKVTRACK* track, DWORD flag) {
  const BOOL exclusive = Tlc_CtrlHeld() ? TRUE : FALSE;
  if (!track->treeNode) {
    // The last argument limits the change to this one flag: a clear flag is passed as (flag, flag)
    // and gets set, a set one as (0, flag) and gets cleared.
    Track_SetFlags(track, (track->flags & flag) ? 0 : flag, flag);
    return;
  }
  // Any flag other than KVTRACKF_MUTE is treated as solo, so callers may pass only those two.
  if (flag == KVTRACKF_MUTE) Project_ToggleNodeMute(project, track->treeNode, exclusive);
  else Project_ToggleNodeSolo(project, track->treeNode, exclusive);
}

}  // namespace

// Only S_OK from the chooser causes a redraw. Other success codes are folded into S_OK without
// one, so the caller can tell failure from success but not whether anything was applied.
HRESULT TrackHeader_ChooseAutomation(tKVTRACKVIEW* view, tKVTRACK* track) {
  if (!track) return E_INVALIDARG;
  const HRESULT hr = FxAutomationChooser_RunForTrack(view ? view->window : nullptr, track, &track->envelopes, 0);
  // The choice changes which envelopes the rows show.
  if (hr == S_OK && view) TrackView_Invalidate(view, KVTVI_ALL);
  return FAILED(hr) ? hr : S_OK;
}

// Dispatches in a fixed order: a MIDI track's own handler, the switch over single commands, then
// the id ranges. The first that claims the command ends the search. The answer is 0 when handled,
// 1 when not, or a failure HRESULT that has already been shown. Most commands need a track and
// answer 1 without one; the pane and flags arguments are not used.
int TrackView_OnCommand(tKVTRACKVIEW* view, int, UINT command, DWORD, tKVTRACK* track, int row) {
  tKVPROJECT* project = track ? track->project : (view ? view->project : nullptr);
  // A MIDI track's ports are its own stage.
  if (track && track->midi && MidiTrack_OnCommand(project, view, row, command, track) == 0) return 0;
  // Tested before the switch because it needs neither a track nor a project.
  if (command == KVCMD_MIDI_PORT_PREFERENCES) {
    Prefs_ShowProgram(view ? view->window : nullptr, KVPREFPAGE_MIDI);
    return 0;
  }
  switch (command) {
    case KVTLH_MUTE:
    case KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE:
      if (!track || !project) return 1;
      // Ctrl: this row alone muted (or every row unmuted when it was muted).
      Tlc_Toggle(project, track, KVTRACKF_MUTE);
      return 0;
    case KVTLH_SOLO:
    case KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO:
      if (!track || !project) return 1;
      Tlc_Toggle(project, track, KVTRACKF_SOLO);
      return 0;
    case kTlcRenameButton:
    case KVCMD_RENAME: return view ? Tlc_Rename(view, track, row) : 1;
    case KVTLH_OUTPUT:
      if (!track || !project || !view) return 1;
      return Tlc_OutputMenu(view, track, row);
    case KVCMD_EDIT_DELETE:
    case KVCMD_TRACK_DELETE: {
      if (!track || !project) return 1;
      // Read before the deletion, because afterwards the remaining rows are numbered anew.
      const int focus = view ? view->focusTrack : -1;
      const HRESULT hr = Project_DeleteTracks(project, track);
      if (FAILED(hr)) return Tlc_Result(view, hr);
      if (view) {
        const int rows = static_cast<int>(TrackView_GetTrackCount(view));
        // Keeps the focus at the same position, limited to the rows that are left. With the focus
        // on row 4 and three rows remaining it becomes row 2; a focus of -1 becomes row 0.
        if (rows > 0) TrackList_SetFocusTrack(view, std::min(std::max(focus, 0), rows - 1), 0, TRUE);
        else view->focusTrack = -1;
        TrackView_Invalidate(view, KVTVI_ALL);
      }
      return 0;
    }
    case KVCMD_EDIT_PITCH_SHIFT_UP:
    case KVCMD_EDIT_PITCH_SHIFT_DOWN: {
      if (!track || !project) return 1;
      const bool shift = Tlc_ShiftHeld(), ctrl = Tlc_CtrlHeld();
      if (shift && ctrl) return Tlc_Result(view, TrackHeader_SetPitch(view, track, 0.0f, FALSE));
      // One semitone normally, four with Shift, twelve with Ctrl; the down command negates the
      // step, so Ctrl and down give -12. TRUE adds the step to the present pitch, while the calls
      // with FALSE set the pitch outright. Shift and Ctrl together were taken above as a reset to
      // 0.
      float step = ctrl ? 12.0f : shift ? 4.0f : 1.0f;
      if (command == KVCMD_EDIT_PITCH_SHIFT_DOWN) step = -step;
      return Tlc_Result(view, TrackHeader_SetPitch(view, track, step, TRUE));
    }
    case KVCMD_TRACK_DUPLICATE:
      if (!track || !project || !track->treeNode) return 1;
      return Tlc_Result(view, Project_DuplicateSelectedTracks(project, track->treeNode));
    case KVCMD_EDIT_PITCH_RESET:
      if (!track || !project) return 1;
      return Tlc_Result(view, TrackHeader_SetPitch(view, track, 0.0f, FALSE));
    case KVCMD_TRACK_PROPERTIES:
      // The Track Properties window shows the track the menu was opened on.
      if (!track || !view) return 1;
      // The track is only checked for being there; the frame gets the bare command.
      TrackView_FrameCommand(view, KVCMD_VIEW_TRACK_PROPERTIES);
      return 0;
    case KVCMD_TRACK_REMOVE_GROOVE:
      // The track's groove regions go (with the selection rule) as one step.
      if (!track || !project) return 1;
      return Tlc_Result(view, Project_EraseGrooveRegions(project, track));
    case KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL:
      // The loop's feel becomes a groove named after the track; other tracks have none.
      if (!track || !project || track->type != KVTRACKTYPE_LOOP) return 1;
      return Tlc_Result(view, Track_AddQuantizeGrooveToPool(project, track));
    case KVTLH_PAN:
      // A double click the header's pan control did not use opens the panner.
      if (!track || !project || static_cast<DWORD>(Project_GetMixerType(project)) != KVMIXER_SURROUND) return 1;
      return Tlc_Result(view, SurroundPanner_OpenForTrack(track, view ? view->window : nullptr, nullptr));
    case KVTLH_EFFECTS:
      if (!track || !project) return 1;
      FxChain_OpenForTrack(view, track, 0, 0, 0, 0);
      Project_SetDirty(project, kTlcFxOpenedDirty);
      return 0;
    default: break;
  }
  if (command >= KVBUSFX_BYPASSALL && command <= KVBUSFX_CHOOSER) {
    if (!track) return 1;
    // A negative answer is a failure HRESULT and goes through Tlc_Result to be shown; 0 and 1
    // already have this handler's meaning and pass unchanged.
    const int answer = TrackHeader_RunFxCommand(view, track, command);
    return answer < 0 ? Tlc_Result(view, static_cast<HRESULT>(answer)) : answer;
  }
  // The automation selector: the shown effect envelope, or all, or none.
  if ((command >= KVCMD_FX_AUTOMATION_ENVELOPE_FIRST && command <= KVCMD_FX_AUTOMATION_ENVELOPE_LAST) ||
      command == KVCMD_FX_AUTOMATION_SHOW_ALL || command == KVCMD_FX_AUTOMATION_HIDE_ALL) {
    if (!track) return 1;
    // The two fixed commands map to special ids. Any other command is an offset from the range's
    // start, so its first item gives KVENV_FIRSTPARAM and the fourth KVENV_FIRSTPARAM + 3.
    const LONG id = command == KVCMD_FX_AUTOMATION_SHOW_ALL   ? KVFXENV_ALL
                    : command == KVCMD_FX_AUTOMATION_HIDE_ALL ? KVFXENV_NONE
                                                              : static_cast<LONG>(command - kTlcActiveEnvelopeBase);
    EnvelopeSet_SetActive(&track->envelopes, id);
    if (view) TrackView_Invalidate(view, KVTVI_ALL);
    return 0;
  }
  if (command == KVCMD_FX_AUTOMATION) {
    if (!track) return 1;
    return Tlc_Result(view, TrackHeader_ChooseAutomation(view, track));
  }
  if (command == KVCMD_INSERT_ENVELOPE_TRACK_VOLUME || command == KVCMD_INSERT_ENVELOPE_TRACK_PAN) {
    if (!track) return 1;
    return Tlc_Result(view,
                      TrackHeader_ToggleEnvelope(view, track, command == KVCMD_INSERT_ENVELOPE_TRACK_VOLUME ? 0u : 1u));
  }
  // Send envelopes: audio tracks only.
  const bool audio = track && track->streamKind == KVSTREAM_AUDIO && !track->midi;
  // For a track that is not audio this range is not claimed: the command runs on through the tests
  // below instead of failing here.
  if (command >= KVCMD_TRACK_COMMANDS_FIRST && command <= KVCMD_TRACK_COMMANDS_LAST && audio)
    return Tlc_Result(view, TrackHeader_ToggleEnvelope(view, track, command - kTlcFxEnvelopeBase));
  if (command >= KVCMD_TRACK_COMMANDS2_FIRST && command <= KVCMD_TRACK_COMMANDS2_LAST && audio)
    return Tlc_Result(view, TrackHeader_ToggleEnvelope(view, track, command - kTlcBusEnvelopeBase));
  if (command >= KVTLC_COLOURFIRST && command <= KVTLC_COLOURLAST) {
    if (!track) return 1;
    return Tlc_Result(view, TrackHeader_SetColor(view, track, static_cast<int>(command - KVTLC_COLOURFIRST)));
  }
  if (command >= KVTLC_PITCHFIRST && command <= KVTLC_PITCHLAST) {
    if (!track) return 1;
    // Both values become signed before the subtraction. Items below KVTLC_PITCHZERO stand for
    // negative pitches, and unsigned arithmetic would wrap: three below must give -3.0.
    const float semitones = static_cast<float>(static_cast<int>(command) - static_cast<int>(KVTLC_PITCHZERO));
    return Tlc_Result(view, TrackHeader_SetPitch(view, track, semitones, FALSE));
  }
  if (command >= KVTLC_OUTPUTFIRST && command <= KVTLC_OUTPUTLAST) {
    if (!track) return 1;
    return Tlc_Result(view, TrackHeader_SetOutput(view, track, static_cast<LONG>(command - KVTLC_OUTPUTFIRST)));
  }
  // The strip's key and time-signature menus and the track's original tempo.
  if (command == KVCMD_TRACK_USE_ORIGINAL_TEMPO || (command >= KVTEMPO_CMD_KEYNONE && command <= KVTEMPO_CMD_KEYLAST) ||
      (command >= KVTIMESIG_FIRSTMENUID && command < KVTIMESIG_FIRSTMENUID + KVTIMESIG_MENUCOUNT) ||
      command == KVTIMESIG_OTHERMENUID)
    return view ? TrackList_TempoCommand(view, command, track) : 1;
  return 1;
}

// Reports a failure itself before returning it, so the caller must not show it again.
HRESULT TrackList_InsertFolder(tKVTRACKVIEW* view) {
  if (!view || !view->project) return E_INVALIDARG;
  tKVTRACKNODE* made = nullptr;
  const HRESULT hr = Project_MakeFolderTrack(view->project, TrackView_GetRow(view, view->focusTrack), &made);
  if (FAILED(hr)) {
    Tlc_Result(view, hr);
    return hr;
  }
  // The new folder has no row until the layout has run, so this comes before the search by node
  // below.
  TrackView_LayoutRows(view);
  const LONG rows = TrackView_GetTrackCount(view);
  for (LONG r = 0; r < rows; ++r)
    if (TrackView_GetRow(view, r) == made) TrackList_SetFocusTrack(view, static_cast<int>(r), 0, TRUE);
  TrackView_Invalidate(view, KVTVI_ALL);
  return hr;
}

// Any flag but 1 does nothing. Row -1 is enough because the effects command works from the track
// alone.
void TrackView_SendTrackCommand(tKVTRACKVIEW* view, tKVTRACK* track, int flag) {
  if (flag == 1) TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, KVTLH_EFFECTS, 0, track, -1);
}

void TrackList_ShowFxForSingleSelection(tKVTRACKVIEW* view) {
  BOOL more = FALSE;
  tKVTRACK* track = view ? TrackList_GetSingleSelectedTrack(view, &more) : nullptr;
  // Opens nothing unless exactly one track comes back, it carries the selected flag itself, and it
  // has effects.
  if (!track || more || !(track->flags & KVTRACKF_SELECTED) || !Track_HasFx(track)) return;
  TrackView_SendTrackCommand(view, track, 1);
}

// Lets through only the codes of header buttons, the name and the pan control; everything else
// answers 1 before a row is looked at. A folder's row yields a null track, which the track
// commands behind it turn down with 1.
LRESULT TrackView_OwnerCommand(tKVTRACKVIEW* view, UINT id, LPARAM row) {
  // The header's buttons send their code with the row.
  if ((id < KVTLH_MUTE || id > KVTLH_EFFECTS) && id != KVTLH_NAME && id != KVTLH_PAN) return 1;
  if (row < 0) return 1;
  tKVTRACK* track = TrackView_GetRowTrack(view, static_cast<LONG>(row));
  return TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, track, static_cast<int>(row));
}
