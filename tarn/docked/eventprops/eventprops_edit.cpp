// What the Event Properties window shows of an event, and its edits as undo
// steps. A spinner held down on one event makes one step however many
// positions it passes; anything else (a typed value, another event, another
// kind of edit, a step taken in between) begins a step of its own.
#include <algorithm>
#include <climits>
#include <cmath>

#include "docked/eventprops/eventprops.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

namespace {

// Turns an event's fields into the numbers the dialog shows, and edited numbers back into event
// changes recorded for undo. A setter checks that the event can be edited, converts the value,
// opens an EpStep, applies the change, marks the track if something changed and ends the step.
// EventProps_BeginHold and EventProps_EndHold bracket a run of spinner steps; the shared g_epHold
// remembers the step the first of them made, so that later ones add none of their own.
constexpr DWORD kEpDefaultRate = 44100;
// Limits in each row's own units: 24 semitones for MIDI and 24,000 thousandths for audio, so both
// reach two octaves either way.
constexpr LONG kEpMidiPitch = 24, kEpAudioPitch = 24000;
constexpr DWORD kEpValueBits = KVDIRTY_TRACKCONTENTS | KVDIRTY_EVENTCONTENT;
constexpr DWORD kEpFlagBits = KVDIRTY_TRACKCONTENTS | KVDIRTY_REPAINT;

// The spinner hold and the step its first change began.
struct EpHold {
  bool held = false;
  bool stepMade = false;
  const tKVPROJECT* project = nullptr;
  const tKVEVENT* event = nullptr;
  // Kept beside the pointer because a freed event's address can be used again for another one.
  LONGLONG eventId = 0;
  DWORD type = 0;
  // The journal's count just after the recorded step ended; a different count later means the
  // journal has moved on.
  DWORD stepCount = 0;
};
EpHold g_epHold;

bool EpIsMidi(const tKVTRACK* track) { return track && track->streamKind == KVSTREAM_MIDI; }

// NaN fails v == v and becomes 0. The clamp comes before the cast because converting an
// out-of-range double to LONG is undefined: 3e9 gives 2147483647.
LONG EpClampLong(double v) {
  if (!(v == v)) return 0;
  return static_cast<LONG>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

DWORD EpStepCount(tKVPROJECT* project) {
  tKVUNDOJOURNAL* journal = Project_GetUndoManager(project);
  return journal ? UndoFile_GetStepCount(&journal->undo) : 0;
}

// The remembered hold must match in project, event and undo type. The journal is asked as well,
// since an undo or another edit during the hold leaves a different current step or count.
bool EpJoins(tKVPROJECT* project, const tKVEVENT* event, DWORD type) {
  const EpHold& h = g_epHold;
  if (!h.held || !h.stepMade || h.project != project || h.event != event || h.eventId != event->id || h.type != type)
    return false;
  DWORD current = 0;
  if (FAILED(Undo_GetCurrentStep(project, &current)) || current != type) return false;
  return h.stepCount == EpStepCount(project);
}

// One edit: begun (or joined) before the change, ended after it; a change
// that changed nothing leaves no step.
class EpStep {
 public:
  // Needs an event that passed EpEditable, as track and project are dereferenced. A joined edit
  // leaves begun_ false: the earlier step already recorded the event before its first change, so
  // moving pitch 0, 1, 2, 3 in one hold undoes straight back to 0. A new step must record the
  // event before the setter touches it.
  EpStep(tKVEVENT* event, DWORD type) : event_(event), project_(event->track->project), type_(type) {
    if (EpJoins(project_, event, type)) return;
    begun_ = SUCCEEDED(Undo_Begin(project_, type, nullptr));
    if (begun_) Undo_RecordEvent(project_, event, kUndoKindEvent, 0);
  }
  void End(bool changed) {
    // Covers joined edits and the destructor's call after a setter has already ended the step.
    if (!begun_) return;
    if (changed) Undo_MarkChanged(project_);
    Undo_End(project_, 0);
    begun_ = false;
    if (changed && g_epHold.held) {
      g_epHold.stepMade = true;
      g_epHold.project = project_;
      g_epHold.event = event_;
      g_epHold.eventId = event_->id;
      g_epHold.type = type_;
      // Counted after Undo_End, so that the finished step is included when EpJoins compares.
      g_epHold.stepCount = EpStepCount(project_);
    }
  }
  ~EpStep() { End(false); }

 private:
  tKVEVENT* event_;
  tKVPROJECT* project_;
  DWORD type_;
  bool begun_ = false;
};

bool EpEditable(const tKVEVENT* event) {
  return event && event->track && event->track->project && !Undo_PageRefreshGuard();
}

}  // namespace

DWORD EventProps_SampleRate(const tKVTRACK* track) {
  tKVMEDIASTREAM* s = track && track->media ? Media_FindStream(track->media, KVMEDIASTREAM_AUDIO) : nullptr;
  if (!s) return kEpDefaultRate;
  // The audio format is preferred, then the stream's general one. A zero rate also becomes 44,100,
  // because EventProps_SetStartOffset divides by the result.
  const WAVEFORMATEX* f = s->audio.format ? s->audio.format : reinterpret_cast<const WAVEFORMATEX*>(s->format);
  return f->nSamplesPerSec ? f->nSamplesPerSec : kEpDefaultRate;
}

// A null event or one without a track yields all zeros, which EpReinit relies on when nothing is
// selected.
void EventProps_ReadValues(const tKVEVENT* event, tKVEVENTPROPSVALUES* v) {
  *v = tKVEVENTPROPSVALUES{};
  const tKVTRACK* track = event ? event->track : nullptr;
  if (!track) return;
  v->midi = EpIsMidi(track);
  if (v->midi) {
    v->offset = EpClampLong(static_cast<double>(event->mediaOffset));
    v->offsetMax = EpClampLong(static_cast<double>(Track_GetLengthTicks(track)));
    v->pitch = EpClampLong(std::round(event->pitch));
    v->pitchMin = -kEpMidiPitch;
    v->pitchMax = kEpMidiPitch;
  } else {
    const double rate = EventProps_SampleRate(track);
    // Media time counts 100 ns units, so 1e-7 makes seconds and the rate makes samples: 5,000,000
    // at 44,100 Hz is 0.5 s, or 22,050 samples.
    v->offset = EpClampLong(std::round(static_cast<double>(Event_GetSourceOffset(event)) * 1e-7 * rate));
    v->offsetMax = EpClampLong(std::round(static_cast<double>(track->mediaLength) * 1e-7 * rate));
    v->pitch = EpClampLong(std::round(event->pitch * 1000.0));
    v->pitchMin = -kEpAudioPitch;
    v->pitchMax = kEpAudioPitch;
  }
  v->offsetMax = std::max<LONG>(v->offsetMax, 0);
  // Rate 1 is 0 and rate 1.5 is 0.5 * 100 * 1000 = 50,000; rates 0.25 and 4 give the two limits,
  // -75,000 and 300,000.
  v->speed = EpClampLong(std::round((static_cast<double>(event->rate) - 1.0) * 100.0 * 1000.0));
  v->quickFade = (event->flags & KVEVENTF_NOEDGEFADES) == 0;
  v->reverse = (event->flags & KVEVENTF_REVERSED) != 0;
  v->speedShown = track->type == KVTRACKTYPE_ONESHOT && !v->midi;
  v->pitchEnabled = !(track->type == KVTRACKTYPE_METERLOOMED && !(track->flags & KVTRACKF_KEEPPITCH));
  v->offsetEnabled = track->media && !(track->media->flags & KVMEDIA_OFFLINE);
  v->reverseAllowed = g_kvPrefs.allowEventReverse && !v->midi;
}

void EventProps_BeginHold() {
  // Resetting here would forget the recorded step and give each spinner step an undo step of its
  // own.
  if (g_epHold.held) return;
  g_epHold = EpHold{};
  g_epHold.held = true;
}

void EventProps_EndHold() { g_epHold = EpHold{}; }

HRESULT EventProps_SetSpeed(tKVEVENT* event, LONG value) {
  if (!EpEditable(event)) return E_INVALIDARG;
  value = std::clamp<LONG>(value, KVEVENTPROPS_SPEED_MIN, KVEVENTPROPS_SPEED_MAX);
  const float before = event->rate;
  EpStep step(event, KVEVENTPROPS_UNDO_PITCH);
  Event_SetRate(event, static_cast<float>(value * 0.001 * 0.01 + 1.0));
  // Reading the rate back also catches a request that rounds to the float already stored.
  const bool changed = event->rate != before;
  if (changed) Track_MarkChanged(event->track, kEpValueBits);
  step.End(changed);
  return changed ? S_OK : S_FALSE;
}

HRESULT EventProps_SetPitch(tKVEVENT* event, LONG value) {
  if (!EpEditable(event)) return E_INVALIDARG;
  const bool midi = EpIsMidi(event->track);
  // 1,500 becomes 1.5 semitones for audio, while a MIDI value of 3 is used as it stands.
  const float semitones = midi ? static_cast<float>(value) : static_cast<float>(value * 0.001);
  const float before = event->pitch;
  EpStep step(event, KVEVENTPROPS_UNDO_PITCH);
  Event_SetPitch(event, semitones);
  const bool changed = event->pitch != before;
  if (changed) Track_MarkChanged(event->track, kEpValueBits);
  step.End(changed);
  return changed ? S_OK : S_FALSE;
}

HRESULT EventProps_SetStartOffset(tKVEVENT* event, LONG value) {
  if (!EpEditable(event)) return E_INVALIDARG;
  tKVEVENTPROPSVALUES shown;
  EventProps_ReadValues(event, &shown);
  if (!shown.offsetEnabled) return S_FALSE;
  value = std::clamp<LONG>(value, 0, shown.offsetMax);
  tKVTRACK* track = event->track;
  const LONGLONG before = event->mediaOffset;
  EpStep step(event, KVEVENTPROPS_UNDO_OFFSET);
  if (shown.midi) {
    Event_SetMidiOffset(event, value);
  } else {
    ProjectLock lock(track->project, ProjectLock::kWrite);
    const double rate = EventProps_SampleRate(track);
    // Reverses the conversion in EventProps_ReadValues: 22,050 / 44,100 * 1e7 = 5,000,000.
    Event_SetSourceOffset(event, static_cast<LONGLONG>(std::llround(value / rate * 1e7)));
  }
  const bool changed = event->mediaOffset != before;
  if (changed) Track_MarkChanged(track, kEpValueBits);
  step.End(changed);
  return changed ? S_OK : S_FALSE;
}

HRESULT EventProps_SetQuickFade(tKVEVENT* event, BOOL on) {
  if (!EpEditable(event)) return E_INVALIDARG;
  const DWORD value = on ? 0u : KVEVENTF_NOEDGEFADES;
  // The flag means "no fades", so on wants the bit clear. An equal state returns before any step
  // is begun.
  if ((event->flags & KVEVENTF_NOEDGEFADES) == value) return S_FALSE;
  EpStep step(event, KVEVENTPROPS_UNDO_FLAGS);
  {
    ProjectLock lock(event->track->project, ProjectLock::kWrite);
    Event_SetFlags(event, value, KVEVENTF_NOEDGEFADES);
  }
  Track_MarkChanged(event->track, kEpFlagBits);
  step.End(true);
  return S_OK;
}

HRESULT EventProps_SetReverse(tKVEVENT* event, BOOL on) {
  if (!EpEditable(event)) return E_INVALIDARG;
  if (!g_kvPrefs.allowEventReverse || EpIsMidi(event->track)) return S_FALSE;
  // Event_ToggleReverse is given no target state, so an event already in the wanted one must be
  // ruled out first.
  if (((event->flags & KVEVENTF_REVERSED) != 0) == (on != FALSE)) return S_FALSE;
  EpStep step(event, KVEVENTPROPS_UNDO_FLAGS);
  {
    ProjectLock lock(event->track->project, ProjectLock::kWrite);
    Event_ToggleReverse(event);
  }
  Track_MarkChanged(event->track, kEpFlagBits);
  step.End(true);
  return S_OK;
}
