// The multipurpose slider of the audio track headers: which mix value each
// mode edits (volume, pan, a send's level or pan), its range and texts, the
// audio kind of slider the shared drag runs (tracklist_slider.cpp; MIDI
// tracks are the MIDI header's), and the repairs after buses are removed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "midi4/miditrack.h"
#include "mixer/mixstate.h"
#include "playback/trackmix.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/project_queries.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tarnk/core/text/format.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/midiheader.h"
#include "trackview/tracklist.h"

namespace {

// With 26 bus sends, u'A' + index in TrackHeader_ModeName runs from A to Z and no further, so
// raising this count also needs another naming scheme.
constexpr int kTlMixBusSends = 26;
constexpr int kTlMixFxSends = 32;
// The static_assert at the end of the file ties this to the distance between the bus send and
// effect send blocks. Both counts above must stay within it, or a mode would match two ranges and
// the first would win.
constexpr int kTlMixModeSpan = 64;

// A mode's family and index: 0 volume, 1 pan, 2 bus send, 3 fx send, 4 bus
// send pan, 5 fx send pan; -1 none.
int TlMix_Family(int mode, int* index) {
  *index = 0;
  if (mode == KVTLM_VOLUME) return 0;
  if (mode == KVTLM_PAN) return 1;
  const struct {
    int base, count, family;
  } ranges[] = {{KVTLM_BUSSEND, kTlMixBusSends, 2},
                {KVTLM_FXSEND, kTlMixFxSends, 3},
                {KVTLM_BUSPAN, kTlMixBusSends, 4},
                {KVTLM_FXPAN, kTlMixFxSends, 5}};
  // Each range is half open: KVTLM_BUSSEND + 3 gives family 2 with index 3, while KVTLM_BUSSEND +
  // kTlMixBusSends is already past the block.
  for (const auto& r : ranges)
    if (mode >= r.base && mode < r.base + r.count) {
      *index = mode - r.base;
      return r.family;
    }
  return -1;
}

// The send record of audio bus i lies where the engine reads bus number
// i + 1; an effect bus send at its own index.
tKVBUSSLOT* TlMix_Send(tKVTRACK* track, int family, int index) {
  // Bus A (index 0) uses assigns[1], and assigns[0] is never returned. The mode range is sized
  // independently of the array, so an index beyond the last slot gives null and callers must test
  // for it.
  if (family == 2 || family == 4) return index + 1 < KVTRACK_AUDIOBUSES ? &track->mixer.assigns[index + 1] : nullptr;
  return index < KVTRACK_EFFECTBUSES ? &track->mixer.sends[index] : nullptr;
}

// Word 0 of a slot is the send's linear level and word 1 its pan. The bits are copied, not
// converted, because the words hold the float's representation; memcpy does this without breaking
// the aliasing rules.
float TlMix_Word(const tKVBUSSLOT* slot, int word) {
  float v;
  std::memcpy(&v, &slot->words[word], sizeof v);
  return v;
}
void TlMix_SetWord(tKVBUSSLOT* slot, int word, float v) { std::memcpy(&slot->words[word], &v, sizeof v); }

// The undo kind of an audio mode's changes; 0 for a mode audio tracks lack.
DWORD TlMix_UndoKind(int mode) {
  // The index is computed only because TlMix_Family writes through the pointer; the family's sign
  // alone decides whether the mode has an undo kind.
  int index = 0;
  return TlMix_Family(mode, &index) < 0 ? 0 : Undo_TypeForTrackControl(static_cast<DWORD>(mode));
}

bool TlMix_IsAudio(const tKVTRACK* track) { return track && track->streamKind == KVSTREAM_AUDIO; }

// Gives null for a missing list or an index out of range. The repair loops below call it with the
// project's write lock held, so the list is read under that lock.
tKVTRACK* TlMix_TrackAt(tKVPROJECT* project, LONG i) {
  tKVLIST* list = Project_GetTrackList(project);
  return list && i >= 0 && i < list->count ? static_cast<tKVTRACK**>(list->items)[i] : nullptr;
}

tKVTRACK* TlMix_RowTrack(const tKVTRACKVIEW* view, int row) { return TrackView_GetRowTrack(view, row); }

// Declared ahead because the kTlMixAudio table takes the addresses of these functions before their
// definitions.
int TlMix_GetAudio(tKVTRACK* track, int mode);
int TlMix_SetAudio(tKVTRACK* track, int mode, int value);
void TlMix_LoadAudio(tKVTRACKVIEW* view, int row);

BOOL TlMix_AudioMember(const tKVTRACK* track) { return TlMix_IsAudio(track) ? TRUE : FALSE; }
// A view without list state falls back to the volume mode, so the shared drag code gets a valid
// mode in that case too.
int TlMix_AudioMode(const tKVTRACKVIEW* view) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  return state ? state->sliderMode : KVTLM_VOLUME;
}

// TrackHeader_SliderProc hands this table to the shared drag code, which reaches the audio tracks'
// values through these callbacks. The entries are positional and must follow the field order of
// tKVSLIDERKIND.
const tKVSLIDERKIND kTlMixAudio = {TlMix_AudioMember, TlMix_AudioMode, TlMix_GetAudio, TlMix_SetAudio,
                                   TlMix_LoadAudio,   TlMix_UndoKind,  kUndoKindTrackMixer};

}  // namespace

void TrackHeader_DbText(LONG tenths, LPWSTR buffer, int capacity) {
  KvPrintF(buffer, capacity, u"%s", KvGetLabeledStringFixed(tenths, 1, KVTL_DBMIN, u" dB"));
}

void TrackHeader_PanText(double pan, LPWSTR buffer, int capacity) {
  // Truncated toward zero, so a hair off the centre still reads "Center".
  const int p = static_cast<int>(pan * 100.0);
  // The sign picks the side and the number is printed without it: -0.5 gives p = -50 and the text
  // "50 % L".
  if (p > 0)
    KvPrintF(buffer, capacity, u"%d %% R", p);
  else if (p < 0)
    KvPrintF(buffer, capacity, u"%d %% L", -p);
  else
    KvPrintF(buffer, capacity, u"Center");
}

// MIDI and audio tracks keep separate modes in the same list state, so changing one kind's mode
// leaves the rows of the other kind alone.
int TrackHeader_RowMode(const tKVTRACKVIEW* view, int row) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return KVTLM_VOLUME;
  return MidiHeader_IsMidiTrack(TlMix_RowTrack(view, row)) ? state->midiSliderMode : state->sliderMode;
}

// Levels answer TRUE; pans answer FALSE, and so does a mode that belongs to no family, so callers
// that branch on this treat an unknown mode as a pan.
BOOL TrackHeader_ModeIsDb(int mode) {
  int index = 0;
  const int family = TlMix_Family(mode, &index);
  return family == 0 || family == 2 || family == 3;
}

// For audio tracks the value is in tenths of a dB for levels and in hundredths for pans, the same
// units the slider's range uses.
int TrackHeader_GetSliderValue(tKVTRACK* track, int mode) {
  if (MidiHeader_IsMidiTrack(track)) return MidiHeader_GetSliderValue(track, mode);
  return TlMix_GetAudio(track, mode);
}

int TrackHeader_SetSliderValue(tKVTRACK* track, int mode, int value) {
  if (MidiHeader_IsMidiTrack(track)) return MidiHeader_SetSliderValue(track, mode, value);
  return TlMix_SetAudio(track, mode, value);
}

namespace {

int TlMix_GetAudio(tKVTRACK* track, int mode) {
  if (!TlMix_IsAudio(track)) return 0;
  int index = 0;
  const int family = TlMix_Family(mode, &index);
  switch (family) {
    case 0: return Gain_ToDbTenths(track->mixer.volume, KVTL_DBMIN);
    // Rounding matters because the stored float can lie just under the step: 0.29 is held as about
    // 0.28999999, which truncation would turn into 28 instead of 29.
    case 1: return static_cast<int>(std::lround(track->mixer.mix[0] * 100.0));
    case 2:
    case 3:
    case 4:
    case 5: {
      const tKVBUSSLOT* slot = TlMix_Send(track, family, index);
      if (!slot) return 0;
      if (family <= 3) return Gain_ToDbTenths(TlMix_Word(slot, 0), KVTL_DBMIN);
      return static_cast<int>(std::lround(TlMix_Word(slot, 1) * 100.0));
    }
    default: return 0;
  }
}

// Returns 1 only when the stored value really changed. A track that isn't audio, an unknown mode,
// a send without a slot and an equal value all return 0 and leave the project untouched.
int TlMix_SetAudio(tKVTRACK* track, int mode, int value) {
  if (!TlMix_IsAudio(track)) return 0;
  int index = 0;
  const int family = TlMix_Family(mode, &index);
  if (family < 0) return 0;
  const bool db = family == 0 || family == 2 || family == 3;
  // dB values reach one below the floor so that both -600 and -601 store silence.
  const int v = db ? std::clamp(value, KVTL_DBMIN - 1, KVTL_DBMAX) : std::clamp(value, -KVTL_PANMAX, KVTL_PANMAX);
  // Levels are stored as linear gain and pans as a fraction, so a pan value of 25 becomes 0.25.
  const float stored = db ? static_cast<float>(Gain_FromDbTenths(v, KVTL_DBMIN)) : static_cast<float>(v * 0.01);
  float* target = nullptr;
  tKVBUSSLOT* slot = nullptr;
  if (family == 0) {
    target = &track->mixer.volume;
  } else if (family == 1) {
    target = &track->mixer.mix[0];
  } else {
    // The slot is resolved before the lock is taken, so a send index without a slot leaves without
    // locking the project.
    slot = TlMix_Send(track, family, index);
    if (!slot) return 0;
  }
  // Held until the function returns, so the comparison, the store and the dirty marks happen as
  // one step under the write lock.
  ProjectLock hold(track->project, ProjectLock::kWrite);
  if (target) {
    // An exact comparison is enough because equal slider values convert to equal floats. Moving
    // between -600 and -601 also stops here, as both store silence, and so doesn't dirty the
    // project.
    if (*target == stored) return 0;
    *target = stored;
  } else {
    const int word = family <= 3 ? 0 : 1;
    if (TlMix_Word(slot, word) == stored) return 0;
    TlMix_SetWord(slot, word, stored);
  }
  // Reached only after a real change; the track and the project are both marked.
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(track->project, KVDIRTY_TRACKPROPS);
  return 1;
}

}  // namespace

void TrackHeader_ModeName(tKVTRACK* track, int mode, LPWSTR buffer, int capacity) {
  if (MidiHeader_IsMidiTrack(track)) {
    MidiHeader_ModeName(mode, buffer, capacity);
    return;
  }
  int index = 0;
  switch (TlMix_Family(mode, &index)) {
    case 0: KvPrintF(buffer, capacity, u"Vol:"); break;
    case 1: KvPrintF(buffer, capacity, u"Pan:"); break;
    // Buses are lettered and effect buses numbered from 1, so index 0 reads "Bus A:" here and "FX
    // 1:" below.
    case 2: KvPrintF(buffer, capacity, u"Bus %c:", static_cast<int>(u'A' + index)); break;
    case 3: KvPrintF(buffer, capacity, u"FX %d:", index + 1); break;
    case 4: KvPrintF(buffer, capacity, u"Bus %c Pan:", static_cast<int>(u'A' + index)); break;
    case 5: KvPrintF(buffer, capacity, u"FX %d Pan:", index + 1); break;
    default: KvPrintF(buffer, capacity, u""); break;
  }
}

void TrackHeader_ValueText(tKVTRACK* track, int mode, LPWSTR buffer, int capacity) {
  if (MidiHeader_IsMidiTrack(track)) {
    MidiHeader_ValueText(track, mode, buffer, capacity);
    return;
  }
  if (TrackHeader_ModeIsDb(mode)) {
    TrackHeader_DbText(track ? TrackHeader_GetSliderValue(track, mode) : KVTL_DBMIN + 1, buffer, capacity);
    return;
  }
  double pan = 0.0;
  int index = 0;
  const int family = TlMix_Family(mode, &index);
  if (track && family == 1) {
    // The pan texts read the stored fraction directly rather than the rounded slider value, since
    // TrackHeader_PanText does its own conversion.
    pan = track->mixer.mix[0];
  } else if (track && (family == 4 || family == 5)) {
    if (const tKVBUSSLOT* slot = TlMix_Send(track, family, index)) pan = TlMix_Word(slot, 1);
  }
  // The audio check comes last and discards whatever was read from a track of another kind; such a
  // track, or none, reads "Center".
  TrackHeader_PanText(TlMix_IsAudio(track) ? pan : 0.0, buffer, capacity);
}

void TrackHeader_ModeText(tKVTRACK* track, int mode, LPWSTR buffer, int capacity) {
  WCHAR name[32], value[32];
  TrackHeader_ModeName(track, mode, name, 32);
  TrackHeader_ValueText(track, mode, value, 32);
  KvPrintF(buffer, capacity, u"%s %s", name, value);
}

// Counts volume, pan for a stereo project only, and one level per bus, but not the send pans. A
// stereo project with 3 audio buses and 2 effect buses gives 1 + 1 + 3 + 2 = 7; without a project
// only volume counts.
int TrackList_CountSliderModes(tKVPROJECT* project) {
  if (!project) return 1;
  const int stereo = Project_GetChannelCount(project) == 2 ? 1 : 0;
  return 1 + stereo + std::min<int>(static_cast<int>(Project_GetAudioBusCount(project)), kTlMixBusSends) +
         std::min<int>(static_cast<int>(Project_GetFxBusCount(project)), kTlMixFxSends);
}

void TrackHeader_LoadSlider(tKVTRACKVIEW* view, int row) {
  if (MidiHeader_IsMidiTrack(TlMix_RowTrack(view, row)))
    MidiHeader_LoadSlider(view, row);
  else
    TlMix_LoadAudio(view, row);
}

namespace {

void TlMix_LoadAudio(tKVTRACKVIEW* view, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  // The state may lack a header for the row, either because the row is out of range or because its
  // entry is empty; nothing is loaded then.
  if (!state || row < 0 || row >= static_cast<int>(state->headers.size()) || !state->headers[row]) return;
  tKVTRACKHEADER* header = state->headers[row].get();
  tKVTRACK* track = TlMix_RowTrack(view, row);
  if (!header->hasSlider || !TlMix_IsAudio(track)) return;
  tKVTRACKBAR* tb = &header->trackbar;
  const int mode = state->sliderMode;
  // The range and default are set before the position, so the value arrives when the bounds
  // already fit the mode. The default of 0 means 0 dB for a level and the centre for a pan.
  if (TrackHeader_ModeIsDb(mode)) {
    TrackbarInst_Message(tb, KVVM_SETMIN, 0, KVTL_DBMIN);
    TrackbarInst_Message(tb, KVVM_SETMAX, 0, KVTL_DBMAX);
    TrackbarInst_Message(tb, KVVM_SETDEFAULT, 0, 0);
  } else {
    TrackbarInst_Message(tb, KVVM_SETMIN, 0, -KVTL_PANMAX);
    TrackbarInst_Message(tb, KVVM_SETMAX, 0, KVTL_PANMAX);
    TrackbarInst_Message(tb, KVVM_SETDEFAULT, 0, 0);
  }
  TrackbarInst_Message(tb, KVVM_SETPOS, TRUE, TlMix_GetAudio(track, mode));
}

}  // namespace

void TrackHeader_ReloadAllSliders(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  // Goes through the dispatching loader, so MIDI rows are reloaded from their own mode as well.
  for (int row = 0; row < static_cast<int>(state->headers.size()); ++row) TrackHeader_LoadSlider(view, row);
  TrackList_InvalidateRows(view);
}

void TrackList_SetSliderMode(tKVTRACKVIEW* view, int mode) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  int index = 0;
  // Rejects modes outside the audio families before anything is stored, so sliderMode can't be set
  // to an unknown value through here.
  if (!state || TlMix_Family(mode, &index) < 0) return;
  state->sliderMode = mode;
  TrackHeader_ReloadAllSliders(view);
}

void TrackList_LeavePanMode(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  // Only the track's own pan mode is left; the send pan modes stay as they are.
  if (state && state->sliderMode == KVTLM_PAN) TrackList_SetSliderMode(view, KVTLM_VOLUME);
}

int CALLBACK TrackHeader_SliderProc(void* instance, UINT id, LPARAM context, int code, int value) {
  return TrackHeader_ScrollSlider(&kTlMixAudio, instance, id, context, code, value);
}

void TrackList_RepairBusSendMode(tKVTRACKVIEW* view, int count) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  // The count passed in is one more than the audio buses left, unlike the effect bus version
  // below, which takes the number left. Both callers in this file account for that.
  const int buses = count - 1;  // audio buses left
  int index = 0;
  const int family = TlMix_Family(state->sliderMode, &index);
  if (family != 2 && family != 4) return;
  // A mode whose index still exists is kept, so the slider stays on the same letter.
  if (index < buses) return;
  const int base = family == 2 ? KVTLM_BUSSEND : KVTLM_BUSPAN;
  // Falls back to the last remaining bus within the same family: with 2 buses left, "Bus C Pan:"
  // (index 2) becomes "Bus B Pan:" (index 1). With none left it becomes volume.
  TrackList_SetSliderMode(view, buses > 0 ? base + buses - 1 : KVTLM_VOLUME);
}

// Here count is the number of effect buses left. With 2 left, a mode on FX 3 (index 2) moves to FX
// 2, and a send pan stays a send pan.
void TrackList_RepairFxSendMode(tKVTRACKVIEW* view, int count) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  int index = 0;
  const int family = TlMix_Family(state->sliderMode, &index);
  if ((family != 3 && family != 5) || index < count) return;
  TrackList_SetSliderMode(view, count > 0 ? (family == 3 ? KVTLM_FXSEND : KVTLM_FXPAN) + count - 1 : KVTLM_VOLUME);
}

namespace {

// Resets the whole slot to its defaults. Effect bus sends are cleared with the post-fader flag
// set, audio bus slots without it.
void TlMix_ClearSlot(tKVBUSSLOT* slot, bool post) {
  *slot = tKVBUSSLOT{};
  if (post) slot->flags |= KVSENDF_POSTFADER;
}

// Removes a send envelope and moves the ids of the later ones of its range
// down by one.
void TlMix_DropSendEnvelope(tKVTRACK* track, DWORD id, DWORD last) {
  tKVENVELOPESET* set = &track->envelopes;
  EnvEdit_RemoveEnvelope(set, id);
  // Runs upward, so each id moves into the place just freed: after id n is removed, n + 1 becomes
  // n, then n + 2 becomes n + 1. Running downward would give two envelopes the same id. The last
  // id is included.
  for (DWORD later = id + 1; later <= last; ++later)
    if (tKVENVELOPE* env = EnvEdit_FindEnvelope(set, later)) env->id = later - 1;
}

}  // namespace

void TrackList_RepairBusTracks(tKVPROJECT* project, int busIndex, BOOL recordUndo) {
  if (!project || busIndex < 0) return;
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    for (LONG i = 0; i < Project_GetTrackCount(project); ++i) {
      tKVTRACK* track = TlMix_TrackAt(project, i);
      if (!TlMix_IsAudio(track)) continue;
      // Recorded before the edits below, so the undo step holds the mixer and envelopes as they
      // were.
      if (recordUndo) Undo_RecordTrack(project, track, kUndoKindTrackMixerEnvelopes, 0);
      // Bus numbers are 1-based in a track's output; 0 is the main bus.
      const LONG number = busIndex + 1;
      // Removing busIndex 1 removes bus number 2: a track on 2 goes to the main bus, one on 3 now
      // says 2, and one on 0 or 1 keeps its number.
      if (track->mixer.outputBus == number)
        track->mixer.outputBus = 0;
      else if (track->mixer.outputBus > number)
        --track->mixer.outputBus;
      // Closes the gap by moving the later sends down one slot, which keeps slot n matched with
      // bus number n. The last slot would otherwise be left as a duplicate, so it is cleared.
      for (int slot = number; slot + 1 < KVTRACK_AUDIOBUSES; ++slot) track->mixer.assigns[slot] = track->mixer.assigns[slot + 1];
      TlMix_ClearSlot(&track->mixer.assigns[KVTRACK_AUDIOBUSES - 1], false);
      // Send envelope ids are offset by bus number just as the slots are, so they must shift by
      // the same amount to stay with their sends.
      TlMix_DropSendEnvelope(track, KVENV_MAINSEND + static_cast<DWORD>(number), KVENV_MAINSEND + KVTRACK_AUDIOBUSES - 1);
    }
  }
}

void TrackList_OnBusRemoved(tKVTRACKVIEW* view, int busIndex, int oldCount, BOOL recordUndo) {
  tKVPROJECT* project = view ? view->project : nullptr;
  if (!project || busIndex < 0) return;
  // The tracks come first, so that if the mode has to change, the slider reload it causes reads
  // the slots already moved. oldCount is the number before the removal; the mode repair subtracts
  // one itself.
  TrackList_RepairBusTracks(project, busIndex, recordUndo);
  TrackList_RepairBusSendMode(view, oldCount);
}

// Buses go from the end here, so nothing is renumbered. With newCount 2, slots 1 and 2 stay, slots
// from 3 up and their envelopes are cleared, and outputs of 3 or more go to the main bus. No undo
// is recorded by this function.
void TrackList_RepairBusCountTracks(tKVPROJECT* project, int newCount) {
  if (!project || newCount < 0) return;
  ProjectLock hold(project, ProjectLock::kWrite);
  // Bus numbers above the new count are gone; slot n holds bus number n.
  const LONG first = newCount + 1;
  for (LONG i = 0; i < Project_GetTrackCount(project); ++i) {
    tKVTRACK* track = TlMix_TrackAt(project, i);
    if (!TlMix_IsAudio(track)) continue;
    if (track->mixer.outputBus >= first) track->mixer.outputBus = 0;
    for (LONG slot = first; slot < KVTRACK_AUDIOBUSES; ++slot) {
      TlMix_ClearSlot(&track->mixer.assigns[slot], false);
      EnvEdit_RemoveEnvelope(&track->envelopes, KVENV_MAINSEND + static_cast<DWORD>(slot));
    }
  }
}

void TrackList_OnBusCountReduced(tKVTRACKVIEW* view, int newCount) {
  tKVPROJECT* project = view ? view->project : nullptr;
  if (!project || newCount < 0) return;
  TrackList_RepairBusCountTracks(project, newCount);
  // The added one cancels the subtraction inside the mode repair, which then sees newCount buses.
  TrackList_RepairBusSendMode(view, newCount + 1);
}

void TrackList_OnSynthRemoved(tKVPROJECT* project, LONG device, LONG replacement, BOOL recordUndo) {
  if (!project || device < 0) return;
  // Another output takes the tracks when there is one: the first, or the
  // second when the first is the one going.
  const LONG target = replacement > 0 ? (device == 0 ? 1 : 0) : -1;
  ProjectLock hold(project, ProjectLock::kWrite);
  for (LONG i = 0; i < Project_GetTrackCount(project); ++i) {
    tKVTRACK* track = TlMix_TrackAt(project, i);
    if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) continue;
    // Only tracks on the removed device are recorded and changed.
    if (MidiTrack_GetPortIndex(track->midi) != device) continue;
    if (recordUndo) Undo_RecordTrack(project, track, kUndoKindTrackMidiPort, 0);
    MidiTrack_SelectPort(track->midi, target);
  }
}

void TrackList_RepairFxBusTracks(tKVPROJECT* project, int index, int oldCount, BOOL recordUndo) {
  if (!project || index < 0) return;
  const int remaining = std::max(0, oldCount - 1);
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    for (LONG i = 0; i < Project_GetTrackCount(project); ++i) {
      tKVTRACK* track = TlMix_TrackAt(project, i);
      if (!TlMix_IsAudio(track)) continue;
      bool carries = false;
      // Checks the removed send and those after it up to the last old bus: with index 1 and
      // oldCount 3, remaining is 2 and slots 1 and 2 are examined. A track whose levels there are
      // all zero is skipped and gets no undo record.
      for (int s = index; s < KVTRACK_EFFECTBUSES && s <= remaining; ++s)
        if (TlMix_Word(&track->mixer.sends[s], 0) != 0.0f) carries = true;
      if (!carries) continue;
      // Recording outside an open step would throw the whole history away.
      if (recordUndo) Undo_RecordTrack(project, track, kUndoKindTrackMixerEnvelopes, 0);
      // The same closing of the gap as for audio buses, but effect sends are indexed from 0, so
      // the removed bus's own index is the first slot overwritten.
      for (int s = index; s + 1 < KVTRACK_EFFECTBUSES; ++s) track->mixer.sends[s] = track->mixer.sends[s + 1];
      TlMix_ClearSlot(&track->mixer.sends[KVTRACK_EFFECTBUSES - 1], true);
      TlMix_DropSendEnvelope(track, KVENV_FIRSTFXBUS + static_cast<DWORD>(index),
                             KVENV_FIRSTFXBUS + KVTRACK_EFFECTBUSES - 1);
    }
  }
}

void TrackList_OnFxBusRemoved(tKVTRACKVIEW* view, int index, int oldCount) {
  tKVPROJECT* project = view ? view->project : nullptr;
  if (!project || index < 0) return;
  // Undo is requested unconditionally, so the caller must already have an undo step open.
  TrackList_RepairFxBusTracks(project, index, oldCount, TRUE);
  TrackList_RepairFxSendMode(view, std::max(0, oldCount - 1));
}

// Keeps the mode span constant in one place.
static_assert(KVTLM_FXSEND - KVTLM_BUSSEND == kTlMixModeSpan, "slider mode blocks are 64 wide");
