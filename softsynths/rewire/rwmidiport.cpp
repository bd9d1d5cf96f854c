// One event channel of a ReWire device as a MIDI output port (see
// rwmidiport.h).
#include "softsynths/rewire/rwmidiport.h"

#include <cstring>

#include "platform/com/stream.h"
#include "softsynths/rewire/rwbinding.h"
#include "softsynths/rewire/rwdevice.h"
#include "softsynths/rewire/rwportnames.h"

namespace {

// Carries MIDI from the program to one bus and channel of a device along two paths. Live messages
// are checked against the port's flags and passed to the device with the port's position; block
// MIDI is fetched in PackBlock, where the host's callback fills the device's event buffer. The
// flags, the assigned address and the running time are shared by both sides and change under
// lock_. Channel, note and key range queries go through the mixer, with the last good channel
// answer kept for when the port is off-line.
constexpr DWORD kRwMidiPortStateVersion = 2;
constexpr DWORD kRwMidiPortStateLength = 4;
constexpr DWORD kRwMidiPortFirstSystem = 0xF0;

}  // namespace

KvReWireMidiPort::KvReWireMidiPort(KvRwDevice* device, uint32_t position) : device_(device), position_(position) {
  // Released in the destructor and not in Detach, so device_ stays valid for a port the host still
  // holds.
  device_->AddRef();
  name_ = RwPort_InitialName(device_->Name(), position_);
  const std::string number = std::to_string(position_ + 1);
  // Position 0 gives a name ending in "MIDI Port 1". Assign changes name_ only, so this text stays
  // as first built.
  displayName_ = name_ + u" MIDI Port " + std::u16string(number.begin(), number.end());
  // On-line only once the refresh assigns it a channel.
  flags_ &= ~kRwPortOnline;
}

KvReWireMidiPort::~KvReWireMidiPort() {
  if (device_) device_->Release();
}

void KvReWireMidiPort::Detach() {
  PlatCriticalSectionLock hold(&lock_);
  flags_ = (flags_ & ~kRwPortOnline) | kRwPortOffline;
}

void KvReWireMidiPort::Assign(const std::u16string& name, uint16_t bus, uint16_t channel, bool online) {
  PlatCriticalSectionLock hold(&lock_);
  name_ = name;
  bus_ = bus;
  channel_ = channel;
  // Sets one of the two flags and clears the other, so a port is never on-line and off-line at
  // once.
  flags_ = online ? (flags_ & ~kRwPortOffline) | kRwPortOnline : (flags_ & ~kRwPortOnline) | kRwPortOffline;
}

std::u16string KvReWireMidiPort::PortName() const {
  // The const_cast is there because taking the lock changes it, even in a const method. The name
  // is returned as a copy, so a later Assign cannot touch it.
  PlatCriticalSectionLock hold(const_cast<CRITICAL_SECTION*>(&lock_));
  return name_;
}

HRESULT KvReWireMidiPort::Describe(kvsynth::KvSynthDescription* out) {
  out->kind = KVSYNTH_KIND_REWIRE;
  // These point into the port's own strings, so the caller holds lock_ until it has finished with
  // the description, as GetDeviceInfo does.
  out->texts[1] = name_.c_str();
  out->texts[2] = displayName_.c_str();
  out->id1 = 0;
  out->id2 = -1;
  return S_OK;
}

HRESULT KvReWireMidiPort::GetDeviceInfo(tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  PlatCriticalSectionLock hold(&lock_);
  kvsynth::KvSynthDescription d;
  Describe(&d);
  const HRESULT hr = kvsynth::FillDeviceInfo(S_OK, d, info);
  if (FAILED(hr)) return hr;
  // Words 40 and 44 say the port takes MIDI and is an output; 48 whether
  // the host has it open.
  info->reserved3[0] = 1;
  info->reserved3[1] = 1;
  info->reserved3[2] = IsOpen() ? static_cast<DWORD>(-1) : 0;
  info->reserved3[3] = 0;
  info->reserved3[4] = 0;
  return hr;
}

HRESULT KvReWireMidiPort::Start(int64_t) {
  PlatCriticalSectionLock hold(&lock_);
  // Takes over from StartAt: one flag replaces the other and running_ is kept, so block times
  // carry on from the position set there.
  flags_ = (flags_ | kRwPortStarted) & ~kRwPortStartedAt;
  return S_OK;
}

HRESULT KvReWireMidiPort::Stop() {
  PlatCriticalSectionLock hold(&lock_);
  flags_ &= ~kRwPortStarted;
  return S_OK;
}

HRESULT KvReWireMidiPort::StartAt(int64_t position) {
  PlatCriticalSectionLock hold(&lock_);
  running_ = position;
  // This flag is enough for PackBlock to run, but not for Live, which wants started or streaming.
  flags_ |= kRwPortStartedAt;
  return S_OK;
}

HRESULT KvReWireMidiPort::BeginStream() {
  PlatCriticalSectionLock hold(&lock_);
  // Only the first call rewinds; a repeated one while streaming leaves the running time alone.
  if (!(flags_ & kRwPortStreaming)) running_ = 0;
  flags_ |= kRwPortStreaming;
  return S_OK;
}

HRESULT KvReWireMidiPort::EndStream() {
  PlatCriticalSectionLock hold(&lock_);
  if (flags_ & kRwPortStreaming) running_ = 0;
  flags_ &= ~kRwPortStreaming;
  return S_OK;
}

bool KvReWireMidiPort::Live() const {
  // Reads several flags together, so callers hold lock_.
  return IsOpen() && (flags_ & kRwPortOnline) && (flags_ & (kRwPortStarted | kRwPortStreaming));
}

HRESULT KvReWireMidiPort::SendShortMessage(DWORD message, DWORD) {
  bool live;
  {
    PlatCriticalSectionLock hold(&lock_);
    // Status bytes from 0xF0 up are system messages, which belong to no channel.
    live = Live() && (message & 0xFF) < kRwMidiPortFirstSystem;
  }
  // Dropped silently when the port cannot play it.
  if (live) KvRwDevice_SendShortMessage(device_, position_, message);
  return S_OK;
}

HRESULT KvReWireMidiPort::PlayNote(DWORD message, int64_t duration) {
  bool live;
  {
    PlatCriticalSectionLock hold(&lock_);
    live = Live();
  }
  // A port that is not live answers success, as SendShortMessage does; otherwise the device's own
  // result is returned.
  if (!live) return S_OK;
  return KvRwDevice_SendNote(device_, position_, message, duration);
}

HRESULT KvReWireMidiPort::PackBlock(int64_t duration, KvReWireEventBuffer* buffer, const void* extra) {
  PlatCriticalSectionLock hold(&lock_);
  KVMIDIOUTCALLBACK callback = PortCallback();
  if (!IsOpen() || !callback || !(flags_ & (kRwPortStartedAt | kRwPortStarted))) return S_OK;
  // Address and start time must be in the buffer before the callback, since each event is stamped
  // and placed as it is packed.
  buffer->SetChannel(bus_, channel_);
  buffer->SetStartTime(running_);
  const HRESULT hr = callback(this, KVSYNTH_MSG_FILL, PortContext(), static_cast<IKvMIDIEventBuffer*>(buffer),
                              duration, reinterpret_cast<DWORD_PTR>(extra));
  // Moves on even when the callback fails, so the port keeps step with the drive: blocks of 100000
  // starting from 0 begin at 0, 100000 and 200000.
  running_ += duration;
  return hr;
}

HRESULT KvReWireMidiPort::Reserved3(DWORD launch, DWORD timeoutMs) {
  return KvRwDevice_SetPanelApp(device_, launch != 0, static_cast<LONG>(timeoutMs));
}

HRESULT KvReWireMidiPort::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  const DWORD words[2] = {kRwMidiPortStateVersion, kRwMidiPortStateLength};
  ULONG written = 0;
  const HRESULT hr = stream->Write(words, sizeof words, &written);
  if (FAILED(hr)) return hr;
  // A short write can come with a success code, so the byte count is checked too.
  return written == sizeof words ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT KvReWireMidiPort::LoadState(IStream* stream) {
  if (!stream) return E_POINTER;
  LARGE_INTEGER none{};
  ULARGE_INTEGER start{};
  HRESULT hr = stream->Seek(none, STREAM_SEEK_CUR, &start);
  if (FAILED(hr)) return hr;
  DWORD version = 0;
  ULONG read = 0;
  hr = stream->Read(&version, sizeof version, &read);
  if (FAILED(hr)) return hr;
  // The length is read to move past it and its value is not used, which leaves the stream 8 bytes
  // further on.
  if (read == sizeof version && version == kRwMidiPortStateVersion) {
    DWORD length = 0;
    hr = stream->Read(&length, sizeof length, &read);
    return FAILED(hr) ? hr : S_OK;
  }
  // Not ours: the stream goes back where it was.
  LARGE_INTEGER back{};
  // The seek is absolute, to the position noted before the read, so it also undoes a partial read.
  back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
  return stream->Seek(back, STREAM_SEEK_SET, nullptr);
}

HRESULT KvReWireMidiPort_GetChannelInfo(KvReWireMidiPort* port, RwChannelInfoBlock* out) {
  *out = RwChannelInfoBlock{};
  out->size = sizeof *out;
  // Valid channels are 0 to 15; kRwNoChannel is 16.
  if (port->bus_ == kRwNoBus || port->channel_ >= kRwNoChannel) return S_FALSE;
  if (port->flags_ & kRwPortOffline) {
    // size doubles as the mark that something was kept: it is 0 until an on-line query has
    // succeeded.
    if (port->kept_.size == 0) return S_FALSE;
    *out = port->kept_;
    return S_OK;
  }
  const RwChannelRef ref{port->bus_, port->channel_};
  const int32_t code = ReWireMixer_GetEventChannelInfo(port->device_ ? port->device_->Handle() : nullptr, &ref, out);
  if (code == RW_OK) port->kept_ = *out;
  return ReWireError_ToHResult(code);
}

HRESULT KvReWireMidiPort_GetNoteInfo(KvReWireMidiPort* port, RwNoteInfoBlock* out, uint32_t note) {
  *out = RwNoteInfoBlock{};
  out->size = sizeof *out;
  if (port->bus_ == kRwNoBus || port->channel_ >= kRwNoChannel || (port->flags_ & kRwPortOffline)) return S_FALSE;
  const RwChannelRef ref{port->bus_, port->channel_};
  RwDeviceHandle handle = port->device_ ? port->device_->Handle() : nullptr;
  return ReWireError_ToHResult(ReWireMixer_GetNoteInfo(handle, &ref, note, out));
}

void KvReWireMidiPort_GetKeyRange(KvReWireMidiPort* port, uint32_t* low, uint32_t* high) {
  *low = *high = 0;
  RwChannelInfoBlock info;
  // Compared with S_OK because S_FALSE also counts as success but brings no channel data; the
  // range then stays 0 to 0.
  if (KvReWireMidiPort_GetChannelInfo(port, &info) == S_OK) RwPort_KeyRange(info, low, high);
}
