// A further output pair of an instrument: MIDI and most questions go to the
// parent; audio comes from the blocks the parent pushes into its queue.
#include <cmath>
#include <cstring>

#include "platform/com/stream.h"
#include "softsynths/common/synthdescribe.h"
#include "softsynths/vstsynths/vstidevice.h"

namespace kvvsti {
namespace {

// Presents a further output pair of an instrument as a device of its own while the parent does the
// work. Notes and most queries go on to the parent; opening, starting and streaming just set flags
// here. Render first takes what is queued and, when that runs short, has the parent render more,
// with Push bringing the pair's samples into the queue. PrepareAudio must come before Render, or
// the pair stays silent. Preparing, freeing, resetting and rendering hold the parent's lock, as
// they share the queue.
constexpr DWORD kVstiOutRecordVersion = 5;
constexpr DWORD kVstiOutRecordSize = 16;

}  // namespace

CKvVstiOutput::CKvVstiOutput(CKvVstiDevice* parent, DWORD position, const DWORD* portSettings)
    : parent_(parent), position_(position) {
  if (portSettings) std::memcpy(portSettings_, portSettings, sizeof portSettings_);
}

HRESULT CKvVstiOutput::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The output answers for itself on these two, so it stays a separate device; anything else is
  // looked up on the parent.
  if (iid == IID_IUnknown || iid == IID_IKvSoftSynthDevice) {
    *out = static_cast<IKvSoftSynthDevice*>(this);
    AddRef();
    return S_OK;
  }
  return parent_ ? parent_->QueryInterface(iid, out) : E_NOINTERFACE;
}

HRESULT CKvVstiOutput::GetPortSettings(DWORD* settings) {
  if (!parent_) return E_UNEXPECTED;
  return parent_->GetPortSettings(settings);
}

HRESULT CKvVstiOutput::GetName(LPWSTR buffer, DWORD length) {
  // CopyName takes a LONG: without the limit a length such as 0xFFFFFFFF would turn negative.
  kvsynth::CopyName(name_.c_str(), buffer, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length));
  return S_OK;
}

DWORD CKvVstiOutput::GetSynthName(LPWSTR buffer, LONG length) { return parent_ ? parent_->GetSynthName(buffer, length) : 0; }

HRESULT CKvVstiOutput::GetKind(DWORD* kind) { return parent_ ? parent_->GetKind(kind) : E_UNEXPECTED; }

HRESULT CKvVstiOutput::Open(DWORD, int64_t, KVMIDIOUTCALLBACK, DWORD_PTR, DWORD) {
  flags_ |= kOpen;
  return S_OK;
}

HRESULT CKvVstiOutput::Close() {
  flags_ &= ~kOpen;
  return S_OK;
}

HRESULT CKvVstiOutput::Start(int64_t) {
  flags_ = (flags_ & ~kCued) | kPlaying;
  return S_OK;
}

HRESULT CKvVstiOutput::Stop() {
  flags_ &= ~kPlaying;
  return S_OK;
}

HRESULT CKvVstiOutput::StartAt(int64_t) {
  flags_ |= kCued;
  return S_OK;
}

HRESULT CKvVstiOutput::BeginStream() {
  flags_ |= kLive;
  return S_OK;
}

HRESULT CKvVstiOutput::EndStream() {
  flags_ &= ~kLive;
  return S_OK;
}

HRESULT CKvVstiOutput::SendLongMessage(const BYTE* data, DWORD length) {
  // Without a parent the message is dropped and still counts as sent; the two methods below do the
  // same.
  return parent_ ? parent_->SendLongMessage(data, length) : S_OK;
}

HRESULT CKvVstiOutput::SendShortMessage(DWORD message, DWORD timed) {
  return parent_ ? parent_->SendShortMessage(message, timed) : S_OK;
}

HRESULT CKvVstiOutput::PlayNote(DWORD message, int64_t duration) {
  return parent_ ? parent_->PlayNote(message, duration) : S_OK;
}

HRESULT CKvVstiOutput::SetSink(IUnknown* sink) { return parent_ ? parent_->SetSink(sink) : S_OK; }

HRESULT CKvVstiOutput::GetSink(IKvMIDIInput** out) {
  if (parent_) return parent_->GetSink(out);
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CKvVstiOutput::PrepareAudio(const WAVEFORMATEX* format, DWORD) {
  if (!format) return E_POINTER;
  if (!format->nSamplesPerSec || !format->nBlockAlign) return E_INVALIDARG;
  if (!parent_) return E_UNEXPECTED;
  PlatCriticalSectionLock hold(&parent_->lock_);
  mixFormat_ = *format;
  // The copy holds the plain structure without the extra bytes that may follow it, so their count
  // is set to 0.
  mixFormat_.cbSize = 0;
  // frameSize counts units of 100 ns: 100000 is 10 ms, which at 44100 Hz gives 441 frames. A
  // result below 1 is raised to 1.
  int64_t frames = static_cast<int64_t>(
      std::nearbyint(static_cast<double>(parent_->Settings().frameSize) / 1e7 * format->nSamplesPerSec));
  if (frames < 1) frames = 1;
  queue_.Prepare(static_cast<DWORD>(frames));
  flags_ |= kPrepared;
  return S_OK;
}

HRESULT CKvVstiOutput::UnprepareAudio() {
  if (parent_) parent_->Lock();
  // Flag and queue change under the lock, so a Render in progress ends first, and the next one
  // finds the flag down and gives silence.
  flags_ &= ~kPrepared;
  queue_.Free();
  if (parent_) parent_->Unlock();
  return S_OK;
}

HRESULT CKvVstiOutput::StopAudio() {
  if (parent_) parent_->Lock();
  queue_.Reset();
  if (parent_) parent_->Unlock();
  return S_OK;
}

void CKvVstiOutput::Push(DWORD frames) {
  const int32_t outputs = parent_->Outputs();
  const float* left = parent_->OutputBuffer(static_cast<int32_t>(pin_));
  if (!left) return;
  // A mono pair, or one whose left pin is the last output, feeds one buffer to both sides: with 3
  // outputs and pin 2 there is no pin 3 to read.
  const bool single = Mono() || static_cast<int32_t>(pin_) + 1 >= outputs;
  const float* right = single ? left : parent_->OutputBuffer(static_cast<int32_t>(pin_) + 1);
  queue_.Push(left, right, frames);
}

LONG CKvVstiOutput::Render(void* destination, int64_t position, DWORD frames, const void* transport) {
  if (!destination) return KVSYNTH_RENDER_FAILED;
  PlatCriticalSectionLock hold(parent_ ? &parent_->lock_ : nullptr);
  // In each of these cases the buffer is still filled, so the caller does not play what was in it
  // before.
  if (!parent_ || Gone() || queue_.Overflowed() || (parent_->Flags() & kVstiFaulted) || !(flags_ & kPrepared)) {
    VstiSilence(mixFormat_, destination, 0, frames);
    return KVSYNTH_RENDER_SILENT;
  }
  // Mono puts the same signal on both sides, so it is lowered by about 3 dB; 0.707 is close to one
  // over the square root of 2.
  const float gain = Mono() ? 0.707f : 1.0f;
  DWORD got = queue_.Take(mixFormat_, destination, 0, frames, gain);
  if (got < frames) {
    parent_->TakeTransport(transport);
    // Rendering goes on where the queue ran out. For 512 frames with 128 queued, the first step is
    // at position + 128 for 384 frames; if Take then gives 256, the next is at position + 384 for
    // 128.
    int64_t at = position + got;
    while (got < frames) {
      if (parent_->RenderStep(at, frames - got) != S_OK) break;
      const DWORD n = queue_.Take(mixFormat_, destination, got, frames - got, gain);
      // An empty Take has to end the loop, which would otherwise repeat without progress. Both
      // breaks leave the loop and not the method, so DropTransport still runs.
      if (!n) break;
      got += n;
      at += n;
    }
    parent_->DropTransport();
  }
  // What was taken is answered, so the bus plays it; only a pair that gave
  // nothing is silent.
  if (!got) {
    VstiSilence(mixFormat_, destination, 0, frames);
    return KVSYNTH_RENDER_SILENT;
  }
  if (got < frames) VstiSilence(mixFormat_, destination, got, frames - got);
  return static_cast<LONG>(got);
}

HRESULT CKvVstiOutput::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  const DWORD head[2] = {kVstiOutRecordVersion, kVstiOutRecordSize};
  // Version, size of the rest and 16 bytes of port settings make 24. They go out in a single
  // Write, so one comparison finds a short one.
  unsigned char bytes[24];
  for (int i = 0; i < 2; ++i) std::memcpy(bytes + 4 * i, &head[i], 4);
  std::memcpy(bytes + 8, portSettings_, 16);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
  if (FAILED(hr)) return hr;
  return written == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CKvVstiOutput::LoadState(IStream* stream) {
  if (!stream) return E_POINTER;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER start{};
  stream->Seek(zero, STREAM_SEEK_CUR, &start);
  // Puts the stream back where the record began and passes the result on, so the caller can read
  // on from there.
  auto back = [&](HRESULT hr) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    stream->Seek(to, STREAM_SEEK_SET, nullptr);
    return hr;
  };
  DWORD version = 0, size = 0;
  ULONG got = 0;
  if (FAILED(stream->Read(&version, 4, &got)) || got != 4) return back(STG_E_READFAULT);
  // Another version is not an error: the stream is rewound and the settings stay as they are.
  if (version != 4 && version != 5) return back(S_OK);
  if (FAILED(stream->Read(&size, 4, &got)) || got != 4) return back(STG_E_READFAULT);
  if (version == 5) {
    // Read into a local first, so a failed read leaves portSettings_ unchanged.
    DWORD settings[4];
    if (FAILED(stream->Read(settings, 16, &got)) || got != 16) return back(STG_E_READFAULT);
    std::memcpy(portSettings_, settings, sizeof settings);
  }
  return S_OK;
}

HRESULT CKvVstiOutput::GetDeviceInfo(tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  if (!parent_) return E_UNEXPECTED;
  const HRESULT hr = parent_->GetDeviceInfo(info);
  if (FAILED(hr)) return hr;
  // The parent has described itself in info; from here the fields that differ for this output are
  // written over, with the parent's current port settings as the owner.
  parent_->GetPortSettings(portSettings_);
  info->inactive = 1;
  info->extraOutputs = 0;
  info->isExtraOutput = 1;
  info->outputNumber = position_;
  // The copy below fills owner byte for byte, so the build stops if the two sizes ever differ.
  static_assert(sizeof info->owner == sizeof portSettings_);
  std::memcpy(&info->owner, portSettings_, sizeof portSettings_);
  return hr;
}

HRESULT CKvVstiOutput::GetOutputDevice(DWORD, IKvSoftSynthDevice** out) {
  if (out) *out = nullptr;
  // An output has no outputs of its own: the empty answer ends the walk.
  return S_FALSE;
}

}  // namespace kvvsti
