// The MIDI track header's multipurpose slider: the modes all MIDI headers
// share (the track's or a channel's volume and pan through the MIDI object,
// in 127ths; its send levels in tenths of dB), their texts, the mode menu,
// and the slider's drag, which runs the audio headers' drag with MIDI
// values and records each MIDI track's MIDI object for undo.
#include <algorithm>
#include <cmath>

#include "mixer/mixstate.h"
#include "platform/window/menu.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tarnk/core/text/format.h"
#include "tracks/track.h"
#include "trackview/midiheader.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"

namespace {

// Backs the one slider in each MIDI track header with values from the track's MIDI object. A mode
// number is split into a family and an index, and the family picks the getter or setter, the
// slider's units and the text. The mode is kept once in the track list state, so changing it
// reloads the slider of every MIDI row. Menu choices go out as track view commands, while drags go
// through kMmKind to the shared header code, which calls back into the functions here.
constexpr int kMmScale = 127;
constexpr int kMmSends = 26;
constexpr int kMmFxSends = 32;
constexpr int kMmChannels = 16;
// Invalidation of the track list and the event area after a mode change.
constexpr DWORD kMmRepaint = 0x9000;
constexpr UINT kMmModeCommandsLast = 8283;  // the end of the mode menu's radio group

enum class MmFamily { None, Volume, Pan, Send, FxSend, ChanVol, ChanPan };

// Sets index to the send or channel within its range, or to 0 for the other families. Ranges are
// half-open: mode 325 gives FxSend with index 5, while 282 is one past the last send and gives
// None.
MmFamily Mm_Family(int mode, int* index) {
  *index = 0;
  if (mode == KVMIDIMODE_VOLUME) return MmFamily::Volume;
  if (mode == KVMIDIMODE_PAN) return MmFamily::Pan;
  const struct {
    int base, count;
    MmFamily family;
  } ranges[] = {{KVMIDIMODE_SEND, kMmSends, MmFamily::Send},
                {KVMIDIMODE_FXSEND, kMmFxSends, MmFamily::FxSend},
                {KVMIDIMODE_CHANVOL, kMmChannels, MmFamily::ChanVol},
                {KVMIDIMODE_CHANPAN, kMmChannels, MmFamily::ChanPan}};
  for (const auto& r : ranges)
    if (mode >= r.base && mode < r.base + r.count) {
      *index = mode - r.base;
      return r.family;
    }
  return MmFamily::None;
}

bool Mm_IsDb(MmFamily f) { return f == MmFamily::Send || f == MmFamily::FxSend; }
bool Mm_IsPan(MmFamily f) { return f == MmFamily::Pan || f == MmFamily::ChanPan; }

// The value as the MIDI object keeps it: a trim (channel -1 the track's) or
// a send's linear gain.
float Mm_Read(IKVMidiTrack* midi, MmFamily f, int index) {
  // Index is used by the send and channel families alone; the track's own volume and pan pass -1
  // as the channel.
  switch (f) {
    case MmFamily::Volume: return midi->GetVolumeTrim(-1);
    case MmFamily::Pan: return midi->GetPanTrim(-1);
    case MmFamily::Send: return midi->GetSendLevel(index);
    case MmFamily::FxSend: return midi->GetEffectSendLevel(index);
    case MmFamily::ChanVol: return midi->GetVolumeTrim(index);
    case MmFamily::ChanPan: return midi->GetPanTrim(index);
    default: return 0.0f;
  }
}

HRESULT Mm_Write(IKVMidiTrack* midi, MmFamily f, int index, float value) {
  switch (f) {
    case MmFamily::Volume: return midi->SetVolumeTrim(value, -1);
    case MmFamily::Pan: return midi->SetPanTrim(value, -1);
    case MmFamily::Send: return midi->SetSendLevel(value, index);
    case MmFamily::FxSend: return midi->SetEffectSendLevel(value, index);
    case MmFamily::ChanVol: return midi->SetVolumeTrim(value, index);
    case MmFamily::ChanPan: return midi->SetPanTrim(value, index);
    default: return E_INVALIDARG;
  }
}

// Gives null without a list state or for a row out of range. Look the header up again after
// anything that can rebuild the rows instead of keeping the pointer.
tKVTRACKHEADER* Mm_Header(const tKVTRACKVIEW* view, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || row < 0 || row >= static_cast<int>(state->headers.size())) return nullptr;
  return state->headers[static_cast<size_t>(row)].get();
}

// Send levels record like the audio sends; the MIDI object keeps them all.
DWORD Mm_UndoKind(int mode) {
  int index = 0;
  return Mm_Family(mode, &index) == MmFamily::None ? 0 : Undo_TypeForTrackControl(static_cast<DWORD>(mode));
}

// Stricter than MidiHeader_IsMidiTrack: the MIDI object must exist as well, so callers test this
// before they use track->midi.
BOOL Mm_Member(const tKVTRACK* track) { return MidiHeader_IsMidiTrack(track) && track->midi ? TRUE : FALSE; }

int Mm_Mode(const tKVTRACKVIEW* view) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  return state ? state->midiSliderMode : KVMIDIMODE_VOLUME;
}

// The entries are positional and must stay in the order of the struct's fields. The shared drag
// code reaches MIDI values through them.
const tKVSLIDERKIND kMmKind = {Mm_Member,     Mm_Mode,     MidiHeader_GetSliderValue, MidiHeader_SetSliderValue,
                               MidiHeader_LoadSlider, Mm_UndoKind, kUndoKindTrackMidiPort};

}  // namespace

BOOL MidiHeader_IsMidiTrack(const tKVTRACK* track) {
  return track && track->streamKind == KVSTREAM_MIDI ? TRUE : FALSE;
}

int MidiHeader_GetSliderValue(tKVTRACK* track, int mode) {
  int index = 0;
  const MmFamily f = Mm_Family(mode, &index);
  if (!Mm_Member(track) || f == MmFamily::None) return 0;
  const float v = Mm_Read(track->midi, f, index);
  if (Mm_IsDb(f)) return Gain_ToDbTenths(v, KVTL_DBMIN);
  // Rounds to the nearest step, with halves going up: a trim of 0.5 gives 64 and -0.5 gives -63.
  return static_cast<int>(std::floor(v * kMmScale + 0.5));
}

int MidiHeader_SetSliderValue(tKVTRACK* track, int mode, int value) {
  int index = 0;
  const MmFamily f = Mm_Family(mode, &index);
  if (!Mm_Member(track) || f == MmFamily::None) return 0;
  if (Mm_IsDb(f)) {
    // One below the floor, as for the audio sends, so both -600 and -601 store silence.
    const LONG tenths = std::clamp<LONG>(value, KVTL_DBMIN - 1, KVTL_DBMAX);
    const float gain = static_cast<float>(Gain_FromDbTenths(tenths, KVTL_DBMIN));
    ProjectLock hold(track->project, ProjectLock::kWrite);
    // Sends have no comparison with the old level, so the setter's result decides: a success code
    // other than S_OK also counts as no change.
    if (Mm_Write(track->midi, f, index, gain) != S_OK) return 0;
  } else {
    const float stored = static_cast<float>(std::clamp(value, -kMmScale, kMmScale)) / kMmScale;
    // An exact comparison works because the same step gives the same float each time. A trim of
    // 0.5 shows as 64 but differs from 64/127, so setting 64 still writes. Returning here also
    // avoids taking the write lock for nothing.
    if (Mm_Read(track->midi, f, index) == stored) return 0;
    ProjectLock hold(track->project, ProjectLock::kWrite);
    if (FAILED(Mm_Write(track->midi, f, index, stored))) return 0;
  }
  // Reached only after a successful write, so a refused or unchanged value leaves the project's
  // dirty state alone.
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(track->project, KVDIRTY_TRACKPROPS);
  return 1;
}

void MidiHeader_ModeName(int mode, LPWSTR buffer, int capacity) {
  int index = 0;
  switch (Mm_Family(mode, &index)) {
    case MmFamily::ChanVol: KvPrintF(buffer, capacity, u"Chan %d Vol", index + 1); break;
    case MmFamily::ChanPan: KvPrintF(buffer, capacity, u"Chan %d Pan", index + 1); break;
    case MmFamily::None: KvPrintF(buffer, capacity, u""); break;
    default: TrackHeader_ModeName(nullptr, mode, buffer, capacity); break;  // named as the audio modes
  }
}

void MidiHeader_ValueText(tKVTRACK* track, int mode, LPWSTR buffer, int capacity) {
  int index = 0;
  const MmFamily f = Mm_Family(mode, &index);
  if (Mm_IsDb(f)) {
    // MidiHeader_GetSliderValue returns 0 for a track without a MIDI object, which would read as 0
    // dB here, so a value near the floor is passed instead.
    TrackHeader_DbText(Mm_Member(track) ? MidiHeader_GetSliderValue(track, mode) : KVTL_DBMIN + 1, buffer, capacity);
  } else if (Mm_IsPan(f)) {
    // Pan text takes the raw trim, not the slider's 127ths.
    TrackHeader_PanText(Mm_Member(track) ? Mm_Read(track->midi, f, index) : 0.0, buffer, capacity);
  } else {
    KvPrintF(buffer, capacity, u"%d", MidiHeader_GetSliderValue(track, mode));
  }
}

int MidiHeader_CountModes(tKVPROJECT* project) {
  // The count doubles as the end of the menu's loop, which relies on volume being mode 0 and pan
  // mode 1.
  return project && Project_GetChannelCount(project) == 2 ? 2 : 1;
}

void MidiHeader_SetSliderMode(tKVTRACKVIEW* view, tKVTRACK*, int mode) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  int index = 0;
  if (!state || Mm_Family(mode, &index) == MmFamily::None || state->midiSliderMode == mode) return;
  // Stored before the loop because MidiHeader_LoadSlider reads the mode back from the state. Rows
  // that are not MIDI tracks are skipped there.
  state->midiSliderMode = mode;
  for (int row = 0; row < static_cast<int>(state->headers.size()); ++row) MidiHeader_LoadSlider(view, row);
  TrackView_Invalidate(view, kMmRepaint);
}

void MidiHeader_LoadSlider(tKVTRACKVIEW* view, int row) {
  tKVTRACKHEADER* header = Mm_Header(view, row);
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  if (!header || !header->hasSlider || !MidiHeader_IsMidiTrack(track)) return;
  const int mode = Mm_Mode(view);
  int index = 0;
  const MmFamily f = Mm_Family(mode, &index);
  tKVTRACKBAR* tb = &header->trackbar;
  // Cleared first, so that a slider leaving a pan mode loses its bipolar look; the pan modes turn
  // it on again below.
  TrackbarInst_Message(tb, KVTBM_BARATDEFAULT, FALSE, 0);
  TrackbarInst_Message(tb, KVVM_SETMIN, 0, Mm_IsDb(f) ? KVTL_DBMIN : -kMmScale);
  TrackbarInst_Message(tb, KVVM_SETMAX, 0, Mm_IsDb(f) ? KVTL_DBMAX : kMmScale);
  TrackbarInst_Message(tb, KVVM_SETDEFAULT, 0, 0);
  if (Mm_IsPan(f)) TrackbarInst_Message(tb, KVTBM_BARATDEFAULT, FALSE, 1);
  // The position comes last, once the new mode's range is in place. The units differ between
  // modes, so a position from the old mode would mean something else.
  TrackbarInst_Message(tb, KVVM_SETPOS, TRUE, MidiHeader_GetSliderValue(track, mode));
}

HMENU MidiHeader_BuildModeMenu(tKVTRACKVIEW* view, tKVTRACK* track) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  // Pan only where there is a stereo pan to set.
  const int modes = MidiHeader_CountModes(view->project);
  for (int mode = KVMIDIMODE_VOLUME; mode < modes; ++mode) {
    WCHAR text[64];
    TrackHeader_ModeText(track, mode, text, 64);
    AppendMenuW(menu, MF_STRING, KVMIDIMODE_CMD_FIRST + static_cast<UINT>(mode), text);
  }
  // The shared mode may be a send or a channel, which has no item in this menu; no item then
  // carries the mark.
  CheckMenuRadioItem(menu, KVMIDIMODE_CMD_FIRST, kMmModeCommandsLast,
                     KVMIDIMODE_CMD_FIRST + static_cast<UINT>(Mm_Mode(view)), MF_BYCOMMAND);
  return menu;
}

void MidiHeader_ShowModeMenu(tKVTRACKVIEW* view, int row) {
  tKVTRACKHEADER* header = Mm_Header(view, row);
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  // The flag keeps a second menu from opening on a row whose menu is still up.
  if (!header || !MidiHeader_IsMidiTrack(track) || (header->flags & KVTLHF_MODEMENU)) return;
  HMENU menu = MidiHeader_BuildModeMenu(view, track);
  if (!menu) return;
  header->flags |= KVTLHF_MODEMENU;
  // A copy, because the header may be gone by the time the box is redrawn after the menu closes.
  const RECT box = header->modeBox;
  TrackList_RedrawRect(view, &box, FALSE);
  POINT at{box.left, box.bottom};
  if (view->window) ClientToScreen(view->window, &at);
  const UINT chosen =
      static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, view->window, nullptr));
  DestroyMenu(menu);
  // The rows may have been laid out anew while the menu was up.
  if (tKVTRACKHEADER* after = Mm_Header(view, row)) after->flags &= ~KVTLHF_MODEMENU;
  TrackList_RedrawRect(view, &box, FALSE);
  // TPM_RETURNCMD makes the menu return the chosen id instead of posting it, and 0 when it is
  // dismissed. The command runs after the menu is destroyed and the flag cleared.
  if (chosen) TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, chosen, 0, track, row);
}

int CALLBACK MidiHeader_OnSliderScroll(void* instance, UINT id, LPARAM context, int code, int value) {
  return TrackHeader_ScrollSlider(&kMmKind, instance, id, context, code, value);
}
