// Creation, interfaces and the stream binding of a MIDI track's object.
#include "midi4/miditrack.h"

#include <cmath>
#include <cstring>
#include <new>

#include "midi4/midihostlink.h"
#include "midi4/midisink.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/media.h"

namespace {

// Asked of a track object to reach the object behind an interface; never answered to others.
constexpr IID kIidTrackObject = {0x5B0E7D22, 0x3A64, 0x4F0B, {0x9E, 0x12, 0x7C, 0x44, 0xA1, 0x0D, 0x6E, 0x33}};

constexpr DWORD kTrackOptionFlag = 1u << 17;
constexpr BYTE kInitialVolume = 100;
constexpr BYTE kInitialPan = 64;
constexpr double kDefaultTempo = 120.0;
constexpr BYTE kMetaTempo = 0x51;

// Copies at most length - 1 characters and then terminates, so a longer text is cut: "Piano" into
// a buffer of 4 gives "Pia". A null source gives an empty string, while a null buffer or a length
// below 1 writes nothing.
void CopyText(LPWSTR to, LONG length, LPCWSTR from) {
  if (!to || length <= 0) return;
  LONG i = 0;
  for (; from && from[i] && i < length - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace

// The object is constructed with a count of 0 and the smart pointer takes the first reference,
// which Detach hands to the caller. When Init fails, the pointer's release destroys the half-made
// track and the caller's pointer stays null.
HRESULT MidiTrackCreate(IKVMidiTrack** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<CKvMidiTrack> t(new (std::nothrow) CKvMidiTrack);
  if (!t) return E_OUTOFMEMORY;
  const HRESULT hr = t->Init(true);
  if (FAILED(hr)) return hr;
  *out = t.Detach();
  return S_OK;
}

CKvMidiTrack::CKvMidiTrack() : PlatComObject(0) { InitializeCriticalSection(&lock_); }

CKvMidiTrack::~CKvMidiTrack() {
  ReleasePluginHost();
  FreePlugins();
  stream_.Reset();
  delete[] blob_;
  // Sinks still held by readers outlive the track: they read on from their own clones.
  for (CKvMidiStreamSink* sink : sinks_) sink->DetachTrack();
  DeleteCriticalSection(&lock_);
}

// A foreign object does not know the private id, so its query fails and the result is null instead
// of a wrong cast.
CKvMidiTrack* CKvMidiTrack::From(IUnknown* object) {
  if (!object) return nullptr;
  void* p = nullptr;
  if (FAILED(object->QueryInterface(kIidTrackObject, &p))) return nullptr;
  return static_cast<CKvMidiTrack*>(p);  // not referenced: the caller holds the object
}

HRESULT CKvMidiTrack::Init(bool addDefaultPlugins) {
  for (int c = 0; c < 16; ++c) {
    lastVolume_[c] = kInitialVolume;
    lastPan_[c] = kInitialPan;
  }
  sinksEnabled_ = 1;
  ResetChannelSettings();
  streamChannels_ = 0;
  KV_RETURN_IF_FAILED(CreatePluginHost());
  // The host has to exist by now. The outcome of adding the defaults is not checked, so a track is
  // made even without them.
  if (addDefaultPlugins) AddDefaultPlugins();
  return S_OK;
}

HRESULT CKvMidiTrack::QueryOther(REFIID iid, void** out) {
  // The address stored is that of the CKvMidiTrack itself, the exact type From casts the void
  // pointer back to. An interface pointer stored here could differ from it.
  if (iid == kIidTrackObject) {
    *out = this;  // not referenced: the caller holds the track
    return S_OK;
  }
  if (iid == IID_IKvMidiPluginApp) {
    *out = static_cast<IKVMidiTrack*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IKvMidiPluginHostSide && host_) return MidiHost_QueryInterface(host_, iid, out);
  // The output's soft synth is answered by that object, when it exists.
  return E_NOINTERFACE;
}

HRESULT CKvMidiTrack::LevelNotImplemented(LONG level, void* out) {
  if (!out) return E_POINTER;
  return level >= 1 && level <= 3 ? E_NOTIMPL : E_FAIL;
}

HRESULT CKvMidiTrack::Reserved12(DWORD_PTR* out) {
  if (out) *out = 0;
  return S_FALSE;
}

HRESULT CKvMidiTrack::GetTrackName(LPWSTR buffer, LONG length) {
  if (!buffer) return E_POINTER;
  CopyText(buffer, length, track_ ? track_->name : nullptr);
  return S_OK;
}

// Unlike GetTrackName, which succeeds with an empty text, this fails when there is no track record
// or the record has no name.
HRESULT CKvMidiTrack::GetTrackTitle(LPWSTR buffer, LONG length) {
  if (!track_ || !track_->name) return E_FAIL;
  return GetTrackName(buffer, length);
}

// The stream calls this with the track as context. It gives 0 for an event that the channel bits
// or the source set match and 1 for the rest. The settings are read afresh on each call, so a
// change to them needs no new SetCallback.
LONG STDMETHODCALLTYPE CKvMidiTrack::FilterEvent(void* context, const tKVMIDIEVENT* event, DWORD* more) {
  if (!event) {
    if (more) *more = 0;
    return 1;
  }
  const auto* t = static_cast<const CKvMidiTrack*>(context);
  DWORD filterWord;
  std::memcpy(&filterWord, t->settings_, 4);
  const BYTE status = MidiEvent_Status(*event);
  // Bits 16 to 31 stand for channels 0 to 15: status 0x93 is channel 3 and tests bit 19. Long
  // events and statuses from 0xF0 up have no channel and go straight to the source test.
  if (!MidiEvent_IsLong(*event) && status >= 0x80 && status < 0xF0 && (filterWord >> (16 + (status & 0x0F)) & 1))
    return 0;
  tKVMIDIFILTER sources{};
  std::memcpy(sources.sources, t->settings_ + 8, sizeof(sources.sources));
  std::memcpy(&sources.sourcesInUse, t->settings_ + 40, 4);
  if (sources.sourcesInUse && MidiFilter_HasSource(sources, event->source)) return 0;
  return 1;
}

HRESULT CKvMidiTrack::SetStream(IKVMidiStream* stream, BOOL resetSettings) {
  if (stream) {
    PlatComPtr<IKVMidiStream> made;
    // The clone comes before any change, so a failure here leaves the track with its old stream
    // and settings.
    KV_RETURN_IF_FAILED(stream->Clone(made.put()));
    IKVMidiStream* working = made.get();
    // The old stream stays alive until its listeners heard of the new one.
    PlatComPtr<IKVMidiStream> old = std::exchange(stream_, std::move(made));
    loopOn_ = 1;
    if (working->IsLoopOff()) {
      const LONGLONG keep = -1;
      working->SetLoop(TRUE, &keep, &keep);
    }
    CKvMidiStream* s = CKvMidiStream::From(working);
    streamChannels_ = s ? s->GetChannelMask() : 0;
    working->SetCallback(FilterEvent, this);
    // The reset comes before the announcement, so a listener reading the settings there finds the
    // new ones. A key of 127 means none.
    if (resetSettings) {
      key_ = 127;
      ResetChannelSettings();
      SetVolumeTrim(0.0f, -1);
    }
    AnnounceStream(old.get(), working);
  } else if (stream_) {
    PlatComPtr<IKVMidiStream> old = std::exchange(stream_, nullptr);
    AnnounceStream(old.get(), nullptr);
  }
  if (playing_) pending_ = 1;
  {
    // Sinks join and leave the list as readers come and go, so the walk holds the lock. It also
    // runs when the stream was removed.
    PlatCriticalSectionLock hold(&lock_);
    for (CKvMidiStreamSink* sink : sinks_) sink->Refresh();
  }
  return S_OK;
}

// Without a stream the result is S_FALSE with a null pointer, which SUCCEEDED accepts, so callers
// must check the pointer too.
HRESULT CKvMidiTrack::GetStream(IKVMidiStream** out, BOOL clone) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!stream_) return S_FALSE;
  if (clone) return stream_->Clone(out);
  return stream_->QueryInterface(IID_IKvReadMidiStream, reinterpret_cast<void**>(out));
}

HRESULT CKvMidiTrack::SetTrack(tKVTRACK* track) {
  track_ = track;
  if (track) OnTrackOption((track->flags & kTrackOptionFlag) ? TRUE : FALSE);
  return S_OK;
}

HRESULT CKvMidiTrack::GetTrackEvent(tKVEVENT** event) {
  if (!event) return E_POINTER;
  *event = nullptr;
  if (!track_ || !track_->events || track_->events->count == 0) return S_FALSE;
  *event = static_cast<tKVEVENT**>(track_->events->items)[0];
  return S_OK;
}

BOOL CKvMidiTrack::IsShown() { return track_ && track_->media && (track_->media->flags & kKvMidiMediaHidden) ? FALSE : TRUE; }

HRESULT CKvMidiTrack::SetOutputMask(DWORD bits, BOOL on, const GUID* value) {
  if (on) {
    outputMask_ |= bits;
    if ((bits & KVMIDIOUTMASK_MOVED) && value) outputValue_ = *value;
  } else {
    outputMask_ &= ~bits;
    if (bits & KVMIDIOUTMASK_MOVED) outputValue_ = GUID{};
  }
  // Stays set until the last bit goes: clearing bit 1 from a mask of 5 leaves 4, still pending.
  pending_ = outputMask_ != 0;
  return S_OK;
}

HRESULT CKvMidiTrack::GetOutputMask(DWORD* mask, GUID* value) {
  if (mask) *mask = outputMask_;
  if (value) *value = outputValue_;
  // The result follows the pending flag, not the mask: after SetLoop it is S_OK even with a mask
  // of 0.
  return pending_ ? S_OK : S_FALSE;
}

HRESULT CKvMidiTrack::SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) {
  if (sinksEnabled_) {
    PlatCriticalSectionLock hold(&lock_);
    for (CKvMidiStreamSink* sink : sinks_) sink->SetLoop(on, start, length);
  }
  if (stream_) stream_->SetLoop(on, start, length);
  pending_ = 1;
  return S_OK;
}

HRESULT CKvMidiTrack::CallStreamCallback() {
  CKvMidiStream* s = CKvMidiStream::From(stream_.get());
  return s ? s->CallCallback() : S_FALSE;
}

HRESULT CKvMidiTrack::GetFilter(tKVMIDIFILTER* filter) {
  if (!filter) return E_POINTER;
  *filter = tKVMIDIFILTER{};
  CKvMidiStream* s = CKvMidiStream::From(stream_.get());
  if (!s) return S_FALSE;
  s->GetFilter(filter);
  return S_OK;
}

HRESULT CKvMidiTrack::SetFilter(const tKVMIDIFILTER* filter) {
  if (!filter) return E_POINTER;
  if (sinksEnabled_) {
    PlatCriticalSectionLock hold(&lock_);
    for (CKvMidiStreamSink* sink : sinks_) sink->SetFilter(filter);
  }
  CKvMidiStream* s = CKvMidiStream::From(stream_.get());
  // S_FALSE here means only that no stream took the filter; the sinks may already have it.
  if (!s) return S_FALSE;
  s->SetFilter(*filter);
  return S_OK;
}

HRESULT CKvMidiTrack::GetOutputPort(LPWSTR name, LONG length, LONG* kind) {
  CopyText(name, length, outputName_);
  if (kind) *kind = outputKind_;
  return outputKind_ == KVMIDIOUT_NONE && portIndex_ < 0 ? static_cast<HRESULT>(-1) : S_OK;
}

// The port index and identifier stay, so GetOutputPort still succeeds afterwards if the index is
// not negative.
HRESULT CKvMidiTrack::ClearOutputName() {
  outputName_[0] = 0;
  outputKind_ = KVMIDIOUT_NONE;
  return S_OK;
}

LONGLONG CKvMidiTrack::GetLoopStart() {
  LONGLONG start = 0;
  if (stream_) stream_->GetLoop(&start, nullptr);
  return start;
}

// Looks for the first tempo meta event in block 0 only; later tempo changes do not count. Without
// a stream, block or such event the answer is 120.
double CKvMidiTrack::GetTempo() {
  CKvMidiStream* s = CKvMidiStream::From(stream_.get());
  tKVMIDIBLOCK* b = nullptr;
  if (!s || s->GetBlock(0, &b) != S_OK) return kDefaultTempo;
  for (LONG i = 0; i < b->events->count; ++i) {
    const tKVMIDIEVENT* e = MidiBlock_Event(b, i);
    const BYTE* d = MidiEvent_Bytes(*e);
    if (MidiEvent_LongKind(*e) != 0xFF || MidiEvent_LongLength(*e) < 5 || d[1] != kMetaTempo) continue;
    // The three bytes after the type are microseconds per quarter, high byte first: 07 A1 20 is
    // 500,000, which gives 120.
    const DWORD microseconds = static_cast<DWORD>(d[2]) << 16 | static_cast<DWORD>(d[3]) << 8 | d[4];
    if (microseconds == 0) return kDefaultTempo;  // no tempo can be made of it
    // Rounding to three decimals undoes the loss of whole microseconds: 666,667 gives 89.99996,
    // which becomes 90.
    return std::round(60000000.0 / microseconds * 1000.0) / 1000.0;
  }
  return kDefaultTempo;
}

HRESULT CKvMidiTrack::SetWord1(DWORD value) {
  word1_ = value;
  return S_OK;
}

HRESULT CKvMidiTrack::SetWord2(DWORD value) {
  word2_ = value;
  return S_OK;
}

BOOL CKvMidiTrack::HasData() { return stream_ ? TRUE : FALSE; }

HRESULT CKvMidiTrack::SetMediaData(tKVMEDIA* media) {
  if (!media) return E_INVALIDARG;
  tKVMEDIASTREAM* ms = Media_FindStreamN(media, KVSTREAM_MIDI, 0);
  // Only a stream of ours has the reading table the track works with.
  CKvMidiStream* data = ms ? CKvMidiStream::From(ms->object) : nullptr;
  if (!data) return S_FALSE;  // the media's MIDI is not read yet
  // SetStream clones the data, so the track does not work on the media's own stream object, and
  // the channel settings start afresh.
  return SetStream(data, TRUE);
}

// Reading and applying are separate steps; a failed read returns before anything is applied.
HRESULT CKvMidiTrack::LoadRecord(IStream* stream) {
  if (!stream) return E_POINTER;
  KV_RETURN_IF_FAILED(LoadBlob(stream));
  return ApplyBlob();
}
