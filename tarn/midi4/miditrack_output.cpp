// A MIDI track's output side: the port it plays through, its sinks, and
// what happens to each event on its way out (key following, transposition,
// trims, block mutes and channels, the reset sequence at stop).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "midi4/midioutput.h"
#include "midi4/midisink.h"
#include "midi4/miditrack.h"
#include "midi4/miditrack_settings.h"
#include "playback/midiports.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/tempomap.h"

using namespace miditrack;

namespace {

// Shapes a track's events for output and keeps the choice of port they go to. ApplyKeyAndTranspose
// moves note numbers, and ProcessOutputEvent decides whether an event goes out, applies the track
// trims and remembers the untrimmed volume and pan that SendVolumePan later combines with the
// track and channel trims. SelectPort, RenumberPort and SetOutputPort change the output and, when
// it really differs, pass through AnnounceOutputChange to NotifySinks. The list of sinks is shared
// and is used under lock_.
constexpr LONG kNoKey = 127;
constexpr DWORD kTrackNoteOnsHeld = 0x20000;
constexpr DWORD kNameUnits = 260;

BYTE Clamp7(LONG v) { return static_cast<BYTE>(std::clamp<LONG>(v, 0, 127)); }
// A trim read from a project file may be anything; outside -1..1 (or not a
// number) it is taken at the nearest end of the range (0 for not a number).
LONG Scaled(float trim) {
  // Not-a-number is the one value unequal to itself; it has to be caught before the cast, since
  // converting it to an integer is undefined.
  if (!(trim == trim)) return 0;
  // Truncation goes toward zero, so 0.5 gives 63 and -0.5 gives -63.
  return static_cast<LONG>(std::trunc(127.0 * std::clamp(trim, -1.0f, 1.0f)));
}

float FloatAt(const BYTE* settings, size_t at) {
  float v;
  std::memcpy(&v, settings + at, 4);
  return v;
}

// The key difference as pitch classes, folded into -6..+5.
LONG KeyShift(LONG projectKey, LONG trackKey) {
  // Adding 24 keeps the sum positive whatever the signs of the remainders. Project key 0 with
  // track key 5 gives 19 % 12 = 7, which folds to -5; a difference of 6 becomes -6.
  LONG d = ((projectKey % 12) - (trackKey % 12) + 24) % 12;
  return d > 5 ? d - 12 : d;
}

}  // namespace

LONG CKvMidiTrack::ProjectKeyAt(LONGLONG projectTick) {
  tKVPROJECT* project = Project_GetCurrent();
  KvTarn_TempoMap* map = project ? Project_GetTempoMap(project) : nullptr;
  if (!map) return kNoKey;
  const DWORD key = TempoMapGetKeyAt(map, projectTick);
  // The comparison is unsigned, so a key of 127 or more, however large, becomes kNoKey.
  return key < static_cast<DWORD>(kNoKey) ? static_cast<LONG>(key) : kNoKey;
}

void CKvMidiTrack::ApplyKeyAndTranspose(tKVMIDIEVENT* event, LONG projectKey) {
  if (!event || MidiEvent_IsLong(*event)) return;
  const BYTE status = MidiEvent_Status(*event);
  if ((status & 0xF0) != 0x90 && (status & 0xF0) != 0xA0) return;
  const LONG c = status & 0x0F;
  if (transpose_[c] == 0 && key_ == kNoKey) return;
  LONG shift = transpose_[c];
  // Key following needs a key on both sides and leaves the drum channel alone; the channel's
  // transpose applies even when this part is skipped.
  if (key_ != kNoKey && c != kDrumChannel && projectKey >= 0 && projectKey < kNoKey) shift += KeyShift(projectKey, key_);
  // A note pushed past the end of the range stays at the end: 125 shifted by 5 becomes 127 and
  // does not wrap.
  const BYTE note = Clamp7(static_cast<LONG>(event->message >> 8 & 0x7F) + shift);
  event->message = (event->message & ~0xFF00u) | static_cast<DWORD>(note) << 8;
}

// Rewrites the event in place and returns S_OK when it may go out, S_FALSE when it is withheld.
// Long messages pass unchanged once the track's disabled flag has been checked.
HRESULT CKvMidiTrack::ProcessOutputEvent(tKVMIDIEVENT* event, BOOL force) {
  if (!event) return E_POINTER;
  const DWORD trackFlags = track_ ? track_->flags : 0;
  if (trackFlags & kKvTrackMidiDisabled) return S_FALSE;
  if (MidiEvent_IsLong(*event)) return S_OK;
  const BYTE status = MidiEvent_Status(*event);
  const bool noteOn = (status & 0xF0) == 0x90;
  // force gets a note-on past the hold flag, but not past the disabled check above or the muted
  // block below.
  if (noteOn && (trackFlags & kTrackNoteOnsHeld) && !force) return S_FALSE;
  tKVMIDIBLOCK* block = nullptr;
  if (CKvMidiStream* s = CKvMidiStream::From(stream_.get())) {
    if (s->GetBlock(static_cast<LONG>(event->block), &block) != S_OK) block = nullptr;
  }
  // Only note-ons stop at a muted block; note-offs and controllers go on, so a note already
  // sounding can still end.
  if (noteOn && block && (block->flags & KVMIDIBLOCK_MUTEDINEFFECT)) return S_FALSE;

  DWORD channel = status & 0x0F;
  const BYTE data1 = static_cast<BYTE>(event->message >> 8 & 0x7F);
  BYTE data2 = static_cast<BYTE>(event->message >> 16 & 0x7F);
  if ((status & 0xF0) == 0xB0 && data1 == 7) {
    // The value is kept before trimming because SendVolumePan adds the trims itself and would
    // otherwise count the track's twice. With a track trim of -0.25, volume 100 is remembered as
    // 100 and goes out as 100 - 31 = 69.
    lastVolume_[channel] = data2;
    data2 = Clamp7(data2 + Scaled(FloatAt(settings_, kTrackVolumeTrim)));
  } else if ((status & 0xF0) == 0xB0 && data1 == 10) {
    lastPan_[channel] = data2;
    data2 = Clamp7(data2 + Scaled(FloatAt(settings_, kTrackPanTrim)));
  }
  // A block channel of -1 leaves the event on its own channel. Messages from 0xF0 up have no
  // channel bits, so their status must stay whole.
  if (block && block->channel != -1 && status < 0xF0) channel = static_cast<DWORD>(block->channel) & 0x0F;
  const DWORD kind = status < 0xF0 ? (status & 0xF0u) | channel : status;
  event->message = kind | static_cast<DWORD>(data1) << 8 | static_cast<DWORD>(data2) << 16;
  return S_OK;
}

HRESULT CKvMidiTrack::SendVolumePan(IUnknown* output, LONGLONG time) {
  LONG flag;
  std::memcpy(&flag, settings_ + kSendVolumePan, 4);
  // SetTrim raises this flag and the end of this method lowers it, so the volumes and pans go out
  // once and later calls return here until it is raised again.
  if (!flag) return KVS_NOTHINGTOPLAY;
  if (!output) return E_POINTER;
  const LONG trackVolume = Scaled(FloatAt(settings_, kTrackVolumeTrim));
  const LONG trackPan = Scaled(FloatAt(settings_, kTrackPanTrim));
  HRESULT hr = S_OK;
  for (DWORD c = 0; c < 16; ++c) {
    // The three parts are summed before the one clamp so that opposite trims cancel: 120 + 12 - 12
    // stays 120, where clamping midway would give 127 - 12 = 115.
    const BYTE volume = Clamp7(trackVolume + lastVolume_[c] + Scaled(FloatAt(settings_, kChannelVolumeTrims + 4 * c)));
    hr = MidiOutput_SendShort(output, time, (0xB0u | c) | 7u << 8 | static_cast<DWORD>(volume) << 16);
    const BYTE pan = Clamp7(Scaled(FloatAt(settings_, kChannelPanTrims + 4 * c)) + lastPan_[c] + trackPan);
    hr = MidiOutput_SendShort(output, time, (0xB0u | c) | 10u << 8 | static_cast<DWORD>(pan) << 16);
  }
  const LONG off = 0;
  std::memcpy(settings_ + kSendVolumePan, &off, 4);
  return hr;
}

HRESULT CKvMidiTrack::StartPlay() {
  for (DWORD& c : playCounters_) c = 0;
  playing_ = 1;
  return S_OK;
}

// Puts back every pitch bend and held controller that went out; without an
// output there is nothing to reset and the record is dropped.
HRESULT CKvMidiTrack::StopPlay() {
  playing_ = 0;
  IUnknown* output = FindOutput();
  tKVMIDIEVENT e;
  while (reset_.Next(&e) == S_OK)
    if (output) MidiOutput_SendShort(output, 0, e.message);
  return S_OK;
}

IUnknown* CKvMidiTrack::FindOutput() const {
  // The identifier is tried first because it still finds the port after its number has changed;
  // the number serves when there is no identifier or it finds nothing.
  if (outputId_ != GUID{})
    if (IKvSynthPort* port = Engine_FindMidiOut(outputId_)) return port;
  return portIndex_ >= 0 ? Engine_GetMidiOut(portIndex_) : nullptr;
}

namespace {

// The identifier, kind and name a port shows to a track.
void DescribePort(IKvSynthPort* port, GUID* id, LONG* kind, LPWSTR name) {
  *kind = static_cast<LONG>(Engine_MidiPortKind(port, nullptr));
  Engine_GetMidiOutName(port, name, kNameUnits);
  *id = GUID{};
  PlatComPtr<IKvPortGuid> g;
  if (SUCCEEDED(port->QueryInterface(IID_IKvPortGuid, g.putVoid())) && g) {
    g->GetGuid(id);
    g = nullptr;
  } else {
    port->GetDeviceId(id);
  }
}

}  // namespace

HRESULT CKvMidiTrack::LookupPort(LONG index) {
  // The fields are emptied first, so a number with no port behind it leaves no identifier, no name
  // and kind KVMIDIOUT_NONE, while portIndex_ still keeps the number.
  outputId_ = GUID{};
  outputName_[0] = 0;
  outputKind_ = KVMIDIOUT_NONE;
  portIndex_ = index < 0 ? -1 : index;
  if (IKvSynthPort* port = Engine_GetMidiOut(index)) DescribePort(port, &outputId_, &outputKind_, outputName_);
  return S_OK;
}

LONG CKvMidiTrack::PortIndexByName(LPCWSTR name) const {
  WCHAR shown[kNameUnits];
  for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i) {
    IKvSynthPort* port = Engine_GetMidiOut(i);
    if (!port) continue;
    shown[0] = 0;
    Engine_GetMidiOutName(port, shown, kNameUnits);
    DWORD c = 0;
    while (c < kNameUnits - 1 && shown[c] && shown[c] == name[c]) ++c;
    // The scan stops at the first difference or at the end of the shown name, so equal characters
    // here mean that both names ended together. "Piano" against "Piano 2" stops at 5 with a
    // terminator against a space and is no match.
    if (shown[c] == name[c]) return i;
  }
  return 0;  // the first port stands in for one that is gone
}

HRESULT CKvMidiTrack::SelectPort(LONG index) {
  // An unknown number is refused before anything changes; a negative one is let through and clears
  // the output.
  if (index >= 0 && !Engine_GetMidiOut(index)) return S_FALSE;
  // LookupPort overwrites both fields, so the old values must be copied before the call.
  const GUID before = outputId_;
  const LONG beforeIndex = portIndex_;
  LookupPort(index);
  // A port with an identifier is the same port under any number; one
  // without is known by its number alone.
  const bool same = (before != GUID{} || outputId_ != GUID{}) ? outputId_ == before : portIndex_ == beforeIndex;
  if (same) return S_OK;
  previousOutputId_ = before;
  if (stream_) RaiseSettingNotice(KVMIDINOTICE_PORT, 1);
  AnnounceOutputChange();
  return S_OK;
}

HRESULT CKvMidiTrack::RenumberPort(LONG index) {
  if (index < 0) index = -1;
  if (index == portIndex_) return S_FALSE;
  portIndex_ = index;
  // A port with an identifier is still the same port under its new number, so only one known by
  // number alone has to be announced.
  if (outputId_ == GUID{}) {
    previousOutputId_ = GUID{};
    AnnounceOutputChange();
  }
  return S_OK;
}

void CKvMidiTrack::RefreshOutputName() {
  IKvSynthPort* port = outputId_ != GUID{} ? Engine_FindMidiOut(outputId_) : nullptr;
  if (!port) return;
  // The identifier goes to a scratch variable so that refreshing the name and kind can never alter
  // outputId_. When the port is not found, the old name and kind stay.
  GUID id{};
  DescribePort(port, &id, &outputKind_, outputName_);
}

HRESULT CKvMidiTrack::SetOutputPort(const GUID* id) {
  if (!id) return E_POINTER;
  if (*id == outputId_) {
    RefreshOutputName();
    if (previousOutputId_ != *id) AnnounceOutputChange();
    return S_OK;
  }
  // The old identifier must be saved before it is overwritten, as AnnounceOutputChange hands it to
  // the player.
  previousOutputId_ = outputId_;
  outputId_ = *id;
  if (stream_) RaiseSettingNotice(KVMIDINOTICE_PORT, 1);
  RefreshOutputName();
  AnnounceOutputChange();
  return S_OK;
}

// While playing the player learns where the track played before; the
// sinks start over either way.
void CKvMidiTrack::AnnounceOutputChange() {
  if (playing_) SetOutputMask(KVMIDIOUTMASK_MOVED, TRUE, &previousOutputId_);
  NotifySinks(playing_, FALSE);
}

HRESULT CKvMidiTrack::NotifySinks(BOOL playing, BOOL reset) {
  // The lock keeps AddSink and RemoveSink from changing the list during the walk. While playing,
  // the sinks are not touched here and only the mask bit is raised; otherwise they are refreshed
  // at once and the bit is cleared.
  PlatCriticalSectionLock hold(&lock_);
  if (playing) {
    SetOutputMask(KVMIDIOUTMASK_SINKS, TRUE, nullptr);
  } else {
    for (CKvMidiStreamSink* sink : sinks_) {
      sink->Refresh();
      sink->PrepareChase(0, reset);
    }
    SetOutputMask(KVMIDIOUTMASK_SINKS, FALSE, nullptr);
  }
  return S_OK;
}

HRESULT CKvMidiTrack::CreateSink(IUnknown** sink) {
  if (!sink) return E_POINTER;
  *sink = nullptr;
  IKVMidiStreamSink* made = nullptr;
  KV_RETURN_IF_FAILED(CKvMidiStreamSink::Create(this, &made));
  *sink = made;
  return S_OK;
}

HRESULT CKvMidiTrack::AddSink(CKvMidiStreamSink* sink) {
  PlatCriticalSectionLock hold(&lock_);
  try {
    sinks_.push_back(sink);
  } catch (const std::bad_alloc&) {
    // The exception is turned into a result code here so that it does not leave a method that
    // reports by HRESULT.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CKvMidiTrack::RemoveSink(CKvMidiStreamSink* sink) {
  PlatCriticalSectionLock hold(&lock_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void CKvMidiTrack::GetStreamCallback(IKVMidiStream::FilterProc* proc, void** context) {
  *proc = nullptr;
  *context = nullptr;
  if (CKvMidiStream* s = CKvMidiStream::From(stream_.get())) s->GetCallback(proc, context);
}
