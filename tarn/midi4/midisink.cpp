// The stream sink of a MIDI track: its own clone of the track's stream
// read through the sink's filter, its transpose, chase and reset sequence.
#include "midi4/midisink.h"

#include <algorithm>
#include <new>

#include "midi4/miditrack.h"
#include "midi4/miditrack_settings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

// Asked of a sink to reach the object behind the interface; never answered to others.
constexpr IID kIidSinkObject = {0x0D4B8E61, 0x2F37, 0x4C95, {0xB1, 0x6A, 0x58, 0x93, 0xE2, 0x0C, 0x7D, 0x14}};

}  // namespace

// The sink clones the track's stream before it is listed with the track, so the track never lists
// one whose clone failed.
HRESULT CKvMidiStreamSink::Create(CKvMidiTrack* track, IKVMidiStreamSink** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!track) return E_INVALIDARG;
  auto sink = PlatComPtr<CKvMidiStreamSink>::Adopt(new (std::nothrow) CKvMidiStreamSink(track));
  if (!sink) return E_OUTOFMEMORY;
  HRESULT hr = sink->Refresh();
  if (SUCCEEDED(hr)) hr = track->AddSink(sink.get());
  if (FAILED(hr)) {
    // The local pointer releases the sink on return, and OnLastRelease would otherwise ask the
    // track to remove a sink it does not have.
    sink->track_ = nullptr;  // never listed
    return hr;
  }
  *out = sink.Detach();
  return S_OK;
}

// Asks for the private interface id, which QueryOther answers with the object itself and no added
// reference. Any other kind of object refuses it, giving null.
CKvMidiStreamSink* CKvMidiStreamSink::From(IUnknown* object) {
  if (!object) return nullptr;
  void* p = nullptr;
  if (FAILED(object->QueryInterface(kIidSinkObject, &p))) return nullptr;
  return static_cast<CKvMidiStreamSink*>(p);  // not referenced: the caller holds the object
}

CKvMidiStreamSink::~CKvMidiStreamSink() {
  MidiChase_Free(&chase_);
  DropClone();
}

HRESULT CKvMidiStreamSink::QueryOther(REFIID iid, void** out) {
  if (iid != kIidSinkObject) return E_NOINTERFACE;
  *out = this;  // not referenced: the caller holds the sink
  return S_OK;
}

void CKvMidiStreamSink::OnLastRelease() {
  if (track_) track_->RemoveSink(this);
  delete this;
}

void CKvMidiStreamSink::DropClone() {
  if (!clone_) return;
  // GetStream hands this clone out, so it may outlive the sink; the callback must go first or the
  // clone would call AcceptEvent with a dead context.
  clone_->SetCallback(nullptr, nullptr);
  clone_ = nullptr;
  trackCallback_ = nullptr;
  trackContext_ = nullptr;
}

// Starts over from the track's present stream. The filter goes back to its default, so one set
// earlier must be set again, while the transpose values stay.
HRESULT CKvMidiStreamSink::Refresh() {
  MidiChase_Free(&chase_);
  DropClone();
  filter_ = tKVMIDIFILTER{};
  if (!track_) return S_OK;
  IKVMidiStream* clone = nullptr;
  const HRESULT hr = track_->GetStream(&clone, TRUE);
  if (FAILED(hr)) return hr;
  if (!clone) return S_OK;  // the track has no data yet: the sink reads nothing
  clone_ = PlatComPtr<IKVMidiStream>::Adopt(clone);
  // The track's own acceptance (its channel filter and source set) is asked after the sink's.
  track_->GetStreamCallback(&trackCallback_, &trackContext_);
  clone_->SetCallback(AcceptEvent, this);
  return S_OK;
}

// The sink's filter can refuse an event without the track being asked. A null event skips the
// filter and goes to the track's callback; without one, *more becomes 0.
LONG STDMETHODCALLTYPE CKvMidiStreamSink::AcceptEvent(void* context, const tKVMIDIEVENT* event, DWORD* more) {
  const auto* self = static_cast<const CKvMidiStreamSink*>(context);
  if (event && !MidiFilter_Accepts(self->filter_, *event)) return 0;
  if (self->trackCallback_) return self->trackCallback_(self->trackContext_, event, more);
  if (!event && more) *more = 0;
  return 1;
}

void CKvMidiStreamSink::SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) {
  if (clone_) clone_->SetLoop(on, start, length);
}

// Without clone the caller gets the very stream this sink reads, so seeking or reading it moves
// the sink as well.
HRESULT CKvMidiStreamSink::GetStream(IKVMidiStream** out, BOOL clone) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!clone_) return S_FALSE;
  if (clone) return clone_->Clone(out);
  return clone_->QueryInterface(IID_IKvReadMidiStream, reinterpret_cast<void**>(out));
}

HRESULT CKvMidiStreamSink::Seek(LONGLONG position) {
  return clone_ ? clone_->Seek(position, KVMIDISINK_READMASK) : S_FALSE;
}

HRESULT CKvMidiStreamSink::ReadEvent(const tKVMIDIEVENT** event, LONGLONG* delta) {
  if (event) *event = nullptr;
  if (!clone_) return S_FALSE;
  return clone_->ReadEvent(event, delta, TRUE, KVMIDISINK_READMASK);
}

// Adds the 64-bit offset from the stream to the event's own 32-bit time: time 960 with delta 3840
// gives 4800. -1 stands for no event.
LONGLONG CKvMidiStreamSink::GetNextEventTime() {
  if (!clone_) return -1;
  const tKVMIDIEVENT* e = nullptr;
  LONGLONG delta = 0;
  if (clone_->ReadEvent(&e, &delta, FALSE, KVMIDISINK_READMASK) != S_OK || !e) return -1;
  return static_cast<LONGLONG>(e->time) + delta;
}

// A channel of 16 or more sets all channels but the drum channel. A negative or drum channel
// changes nothing, yet still succeeds.
HRESULT CKvMidiStreamSink::SetTranspose(LONG channel, LONG semitones) {
  if (channel < 0 || channel == miditrack::kDrumChannel) return S_OK;
  for (LONG c = 0; c < 16; ++c)
    if ((channel >= 16 || c == channel) && c != miditrack::kDrumChannel) transpose_[c] = semitones;
  return S_OK;
}

// A negative channel reads channel 0's value; 16 and above read 0.
LONG CKvMidiStreamSink::GetTranspose(LONG channel) {
  if (channel < 0) return transpose_[0];
  return channel < 16 ? transpose_[channel] : 0;
}

HRESULT CKvMidiStreamSink::GetFilter(tKVMIDIFILTER* filter) {
  if (!filter) return E_POINTER;
  *filter = filter_;
  return S_OK;
}

HRESULT CKvMidiStreamSink::SetFilter(const tKVMIDIFILTER* filter) {
  if (!filter) return E_POINTER;
  filter_ = *filter;
  return S_OK;
}

HRESULT CKvMidiStreamSink::ResetChaseRead() {
  MidiChase_ResetRead(&chase_);
  return S_OK;
}

// Without a clone, chase state left from before is freed, so it cannot be read afterwards.
HRESULT CKvMidiStreamSink::PrepareChase(LONGLONG position, BOOL reset) {
  if (!clone_) {
    MidiChase_Free(&chase_);
    return S_FALSE;
  }
  return MidiChase_Prepare(&chase_, clone_.get(), position, reset);
}

HRESULT CKvMidiStreamSink::ReadChaseEvent(const tKVMIDIEVENT** event, LONGLONG* delta) {
  return MidiChase_Read(&chase_, event, delta);
}

// Changes the event in place, then notes it for the reset sequence, so call it once per event: a
// second call would transpose again.
void CKvMidiStreamSink::PrepareOutgoing(tKVMIDIEVENT* event) {
  if (!event) return;
  if (!MidiEvent_IsLong(*event)) {
    const BYTE status = MidiEvent_Status(*event);
    const LONG t = transpose_[status & 0x0F];
    if (t && ((status & 0xF0) == 0x90 || (status & 0xF0) == 0xA0)) {
      // Clamped to the MIDI note range: with +12, note 60 becomes 72 and note 120 stops at 127.
      const LONG note = std::clamp<LONG>(static_cast<LONG>(event->message >> 8 & 0x7F) + t, 0, 127);
      event->message = (event->message & ~0xFF00u) | static_cast<DWORD>(note) << 8;
    }
  }
  reset_.Record(*event);
}

// A sink of another class leaves the event as it was.
void MidiStreamSink_PrepareOutgoing(IKVMidiStreamSink* sink, tKVMIDIEVENT* event) {
  if (CKvMidiStreamSink* s = CKvMidiStreamSink::From(sink)) s->PrepareOutgoing(event);
}
