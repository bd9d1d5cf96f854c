// The soft-synth device base: port side and block loop.
#include "softsynths/common/synthdevice.h"

#include <cstring>

#include "platform/com/stream.h"

namespace kvsynth {
namespace {

constexpr DWORD kSoftSynthPortKind = 3;
constexpr int64_t kUnitsPerSecond = 10'000'000;

// The note-off PlayNote owes: same channel and key, velocity from the
// message's top byte.
DWORD NoteOffFor(DWORD message) {
  // For example 0x40643C91, a note-on on channel nibble 1 with key 0x3C and top byte 0x40, gives
  // 0x403C81. The note-on velocity 0x64 is not carried over.
  return 0x80u | (message & 0x0Fu) | (message & 0x7F00u) | (((message >> 24) & 0x7Fu) << 16);
}

}  // namespace

CKvSoftSynthDeviceBase::CKvSoftSynthDeviceBase() { InitializeCriticalSection(&lock_); }

CKvSoftSynthDeviceBase::~CKvSoftSynthDeviceBase() {
  if (events_) events_->Release();
  if (sink_) {
    // The sink holds this device as a listener, so it must be told to drop it before the object
    // goes away.
    sink_->RemoveListener(this);
    sink_->Release();
  }
  DeleteCriticalSection(&lock_);
}

HRESULT CKvSoftSynthDeviceBase::GetPortSettings(DWORD* settings) {
  if (!settings) return E_POINTER;
  PlatCriticalSectionLock hold(&lock_);
  std::memcpy(settings, settings_, sizeof settings_);
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::SetPortSettings(const DWORD* settings) {
  if (!settings) return E_POINTER;
  PlatCriticalSectionLock hold(&lock_);
  std::memcpy(settings_, settings, sizeof settings_);
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::GetName(LPWSTR buffer, DWORD length) {
  KvSynthDescription d;
  Describe(&d);
  // The clamp keeps a length above the LONG range from turning negative, which CopyName would take
  // as no buffer. If the description supplies no name, the buffer gets an empty string.
  CopyName(d.texts[1], buffer, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length));
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::GetKind(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = kSoftSynthPortKind;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::Notify(DWORD message) {
  // With no callback the notice counts as accepted, so a port can be opened without one.
  return callback_ ? callback_(this, message, context_, nullptr, 0, 0) : S_OK;
}

HRESULT CKvSoftSynthDeviceBase::Open(DWORD, int64_t, KVMIDIOUTCALLBACK callback, DWORD_PTR context, DWORD) {
  PlatCriticalSectionLock hold(&lock_);
  callback_ = callback;
  context_ = context;
  // Opening an open port only swaps the callback and context: no second notice is sent, and the
  // buffer and sequencing state stay.
  if (open_) return S_OK;
  if (!events_) events_ = CreateEventBuffer();
  const HRESULT hr = Notify(KVMIDI_NOTICE_OPEN);
  if (FAILED(hr)) {
    // A port that refuses the open leaves the device closed.
    if (events_) events_->Release();
    events_ = nullptr;
    callback_ = nullptr;
    context_ = 0;
    return hr;
  }
  open_ = true;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::Close() {
  PlatCriticalSectionLock hold(&lock_);
  if (!open_) return KVERR_NOTENABLED;
  // This must come before callback_ is cleared, or the host would not hear of the close. The
  // result is ignored: a close cannot be refused.
  Notify(KVMIDI_NOTICE_CLOSE);
  open_ = false;
  sequencing_ = false;
  if (events_) events_->Release();
  events_ = nullptr;
  callback_ = nullptr;
  context_ = 0;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::Start(int64_t) { return S_OK; }

HRESULT CKvSoftSynthDeviceBase::Stop() {
  PlatCriticalSectionLock hold(&lock_);
  sequencing_ = false;
  return S_OK;
}

// Sets where the next block starts and empties the buffer, so events packed for the earlier
// position are not rendered at the new one. clock_ is left alone, so note-offs owed by PlayNote
// keep their due times across a jump.
HRESULT CKvSoftSynthDeviceBase::StartAt(int64_t position) {
  PlatCriticalSectionLock hold(&lock_);
  sequencing_ = true;
  streamTime_ = position;
  if (events_) events_->Advance(0);
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::SendLongMessage(const BYTE* data, DWORD length) {
  if (!data && length) return E_POINTER;
  PlatCriticalSectionLock hold(&lock_);
  return PlayLong(data, length);
}

HRESULT CKvSoftSynthDeviceBase::SendShortMessage(DWORD message, DWORD) {
  PlatCriticalSectionLock hold(&lock_);
  return PlayShort(message);
}

HRESULT CKvSoftSynthDeviceBase::PlayNote(DWORD message, int64_t duration) {
  PlatCriticalSectionLock hold(&lock_);
  const HRESULT hr = PlayShort(message);
  // A message that failed to play, or one without a positive duration, gets no note-off from here.
  if (FAILED(hr) || duration <= 0) return hr;
  // The note-off is due after the duration of rendered audio; with every
  // slot taken it goes at once rather than never.
  for (PendingNoteOff& p : noteOffs_) {
    // A zero message marks a free slot. NoteOffFor always sets 0x80, so a stored note-off can't
    // look free.
    if (p.message) continue;
    p = {clock_ + duration, NoteOffFor(message)};
    return hr;
  }
  return PlayShort(NoteOffFor(message));
}

// Called with the lock held, with the end of the coming block as until. Due messages go out in
// slot order, not by due time, and each slot is freed for PlayNote.
void CKvSoftSynthDeviceBase::PlayDueNoteOffs(int64_t until) {
  for (PendingNoteOff& p : noteOffs_) {
    if (!p.message || p.due > until) continue;
    PlayShort(p.message);
    p = {};
  }
}

HRESULT CKvSoftSynthDeviceBase::SetSink(IUnknown* sink) {
  IKvMIDIInput* input = nullptr;
  // The new sink is checked before the old one is touched, so a refused object leaves the present
  // connection in place. A null sink passes and simply disconnects.
  if (sink && (FAILED(sink->QueryInterface(IID_IKvMIDIInput, reinterpret_cast<void**>(&input))) || !input))
    return E_NOINTERFACE;
  if (sink_) {
    sink_->RemoveListener(this);
    sink_->Release();
  }
  // The reference from QueryInterface is kept as the device's own and released on the next SetSink
  // or in the destructor.
  sink_ = input;
  if (sink_) sink_->AddListener(this);
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::GetSink(IKvMIDIInput** out) {
  if (!out) return E_POINTER;
  *out = sink_;
  if (!sink_) return E_NOINTERFACE;
  // The caller gets a reference of its own and must release it.
  sink_->AddRef();
  return S_OK;
}

// The flag is stored even without a sink but reads as off until one is connected.
HRESULT CKvSoftSynthDeviceBase::GetOptionA() { return optionA_ && sink_ ? S_OK : S_FALSE; }

HRESULT CKvSoftSynthDeviceBase::SetOptionA(BOOL value) {
  optionA_ = value != FALSE;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::GetOptionB() { return optionB_ ? S_OK : S_FALSE; }

HRESULT CKvSoftSynthDeviceBase::SetOptionB(BOOL value) {
  optionB_ = value != FALSE;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::GetOptionC() { return optionC_ && sink_ ? S_OK : S_FALSE; }

HRESULT CKvSoftSynthDeviceBase::SetOptionC(BOOL value) {
  optionC_ = value != FALSE;
  if (!sink_) return S_FALSE;
  // On mutes the sink: it stops telling this port its MIDI.
  if (optionC_)
    sink_->RemoveListener(this);
  else
    sink_->AddListener(this);
  return S_OK;
}

DWORD CKvSoftSynthDeviceBase::GetSynthName(LPWSTR buffer, LONG length) {
  KvSynthDescription d;
  Describe(&d);
  CopyName(d.texts[1], buffer, length);
  return 0;
}

HRESULT CKvSoftSynthDeviceBase::PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) {
  if (!format) return E_POINTER;
  // Render divides by the sample rate and takes a zero maxFrames_ as not prepared, so neither may
  // be zero here.
  if (!maxFrames || !format->nSamplesPerSec || !format->nBlockAlign) return E_INVALIDARG;
  PlatCriticalSectionLock hold(&lock_);
  format_ = *format;
  // Only the fixed part of the format is copied, so the copy must not claim extra bytes behind it.
  format_.cbSize = 0;
  maxFrames_ = maxFrames;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::UnprepareAudio() {
  PlatCriticalSectionLock hold(&lock_);
  // This alone makes Render fail until the next PrepareAudio.
  maxFrames_ = 0;
  return S_OK;
}

HRESULT CKvSoftSynthDeviceBase::StopAudio() {
  PlatCriticalSectionLock hold(&lock_);
  // The owed note-offs are dropped because AllNotesOff ends their notes; left in place they could
  // cut off a later note on the same key.
  for (PendingNoteOff& p : noteOffs_) p = {};
  AllNotesOff();
  return S_OK;
}

// The order within a block is fixed: owed note-offs, then the engine's fill callback, then
// RenderBlock, then emptying the buffer. The lock is held throughout, so live messages from other
// threads fall between blocks.
LONG CKvSoftSynthDeviceBase::Render(void* destination, int64_t, DWORD frames, const void* transport) {
  PlatCriticalSectionLock hold(&lock_);
  if (!destination || !maxFrames_) return KVSYNTH_RENDER_FAILED;
  if (frames > maxFrames_) frames = maxFrames_;
  const int64_t start = streamTime_;
  // 480 frames at 48000 Hz give 100,000 units, or 10 ms. The cast comes first because 480 times
  // 10,000,000 already overflows 32 bits. The division rounds down.
  const int64_t duration = static_cast<int64_t>(frames) * kUnitsPerSecond / format_.nSamplesPerSec;
  // Note-offs due anywhere up to the end of this block are played before it is rendered, so they
  // can come early by up to one block.
  PlayDueNoteOffs(clock_ + duration);
  clock_ += duration;
  IKvMIDIEventBuffer* events = nullptr;
  // When this does not hold, the block is still rendered with null events, so live notes sound,
  // and streamTime_ stands still.
  if (open_ && sequencing_ && events_ && callback_) {
    // The engine packs exactly this block's MIDI before its audio is made.
    events_->SetStartTime(start);
    const HRESULT hr = callback_(this, KVSYNTH_MSG_FILL, context_, events_, duration,
                                 reinterpret_cast<DWORD_PTR>(transport));
    if (FAILED(hr)) {
      // Drops whatever was packed before the failure. streamTime_ has not moved, so the next block
      // asks for the same start again, though clock_ has already advanced.
      events_->Advance(0);
      return KVSYNTH_RENDER_FAILED;
    }
    events = events_;
    streamTime_ += duration;
  }
  const LONG got = RenderBlock(destination, frames, events, start);
  // The buffer is emptied even when RenderBlock failed, so this block's events can't leak into the
  // next.
  if (events) events->Advance(duration);
  return got;
}

HRESULT CKvSoftSynthDeviceBase::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  DWORD settings[4];
  // Works on a copy, so the device lock is not held during the stream write.
  GetPortSettings(settings);
  ULONG written = 0;
  const HRESULT hr = stream->Write(settings, sizeof settings, &written);
  if (FAILED(hr)) return hr;
  // A stream may report success for a partial write, so the count is checked too.
  return written == sizeof settings ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CKvSoftSynthDeviceBase::LoadState(IStream* stream) {
  if (!stream) return E_POINTER;
  DWORD settings[4];
  ULONG read = 0;
  const HRESULT hr = stream->Read(settings, sizeof settings, &read);
  if (FAILED(hr)) return hr;
  // The settings are applied only after all four values have arrived; a short read leaves the old
  // ones.
  if (read != sizeof settings) return STG_E_READFAULT;
  return SetPortSettings(settings);
}

HRESULT CKvSoftSynthDeviceBase::GetDeviceInfo(tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  KvSynthDescription d;
  // d goes by reference, so FillDeviceInfo sees what Describe wrote whichever argument is
  // evaluated first.
  return FillDeviceInfo(Describe(&d), d, info);
}

HRESULT CKvSoftSynthDeviceBase::GetOutputDevice(DWORD, IKvSoftSynthDevice** out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

}  // namespace kvsynth
