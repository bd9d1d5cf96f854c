/*
 * Drives one input device through open, cue, start, stop and close, and turns the blocks it sends
 * into data messages for a client callback. Each block arrives in OnInputDeviceEvent, which takes
 * the host's mixer lock and passes it to DeliverRecordedBlock; there it is aligned with playback,
 * shortened by the input latency and stamped with the running record position. State bits make
 * repeated step calls harmless and decide whether a block is used at all. StartRecord must run
 * before blocks count, and with a non-negative time it also restarts the alignment, which is
 * measured once, on the first block after it.
 */
#include "tarnk/engine/recordinput.h"

#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/looparith.h"

namespace kvengine {

namespace {
constexpr WORD kTagFE00 = 0xFE00;
constexpr int kAlignReads = 5;
}  // namespace

// The device reference taken here is given back in the destructor; the host is only borrowed and
// must outlive the input. Until SetFormat is called the format is 16-bit stereo at 44100 Hz, so 4
// bytes a frame and 176400 a second.
CKvRecordInput::CKvRecordInput(KvRecordHost* host, IKvWaveInput* device) : host_(host), device_(device) {
  if (device_) device_->AddRef();
  format_.wFormatTag = 1;
  format_.nChannels = 2;
  format_.nSamplesPerSec = 44100;
  format_.nAvgBytesPerSec = 176400;
  format_.nBlockAlign = 4;
  format_.wBitsPerSample = 16;
  clientFormat_ = format_;
  loop_.startTime = loop_.lengthTime = -1;
}

CKvRecordInput::~CKvRecordInput() { PlatComClear(device_); }

int64_t CKvRecordInput::FramesOf(int64_t time) const { return KvTimeToFrames(time, format_.nSamplesPerSec); }

LONG CKvRecordInput::Tell(DWORD message, DWORD_PTR a3, DWORD_PTR a4, DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7,
                          DWORD_PTR a8) {
  return callback_ ? callback_(this, message, context_, a3, a4, a5, a6, a7, a8) : 0;
}

HRESULT CKvRecordInput::GetFormat(WAVEFORMATEX* out) const {
  if (!out) return E_POINTER;
  *out = format_;
  if (out->wFormatTag == kTagFE00) out->wFormatTag = 1;
  return S_OK;
}

HRESULT CKvRecordInput::SetFormat(const WAVEFORMATEX* format) {
  if (!format) return E_POINTER;
  // 18 bytes is the whole WAVEFORMATEX; extension bytes that may follow it in the caller's memory
  // are not kept.
  std::memcpy(&format_, format, 18);
  return S_OK;
}

HRESULT CKvRecordInput::EnableRecord(BOOL on) {
  // Only bit 0 of the argument counts, so 1 enables and 2 disables.
  if (((State() & kRecEnabled) != 0) == ((on & 1) != 0)) return S_OK;
  if (on & 1)
    state_.fetch_or(kRecEnabled);
  else
    state_.fetch_and(~kRecEnabled);
  return S_OK;
}

HRESULT CKvRecordInput::SetMonitorFormat(const WAVEFORMATEX* format, KvRecordClientCallback callback, void* context) {
  if (format) std::memcpy(&clientFormat_, format, 18);
  callback_ = callback;
  context_ = context;
  state_.fetch_or(kRecConnected);
  return S_OK;
}

HRESULT CKvRecordInput::ClearMonitorFormat() {
  state_.fetch_and(~kRecConnected);
  callback_ = nullptr;
  context_ = nullptr;
  return S_OK;
}

HRESULT CKvRecordInput::BeginPlay() {
  if (!device_) return E_UNEXPECTED;
  if (!(State() & kRecEnabled)) return S_FALSE;
  if (State() & kRecInPlay) return S_OK;
  state_.fetch_and(~kRecArmed);
  state_.fetch_or(kRecInPlay);
  Tell(kRecMsgInPlay);
  return S_OK;
}

HRESULT CKvRecordInput::EndPlay() {
  // An input that was only armed also ends here and sends the message, since either bit is enough.
  if (!(State() & (kRecInPlay | kRecArmed))) return S_OK;
  state_.fetch_and(~(kRecInPlay | kRecArmed));
  Tell(kRecMsgPlayEnded);
  return S_OK;
}

HRESULT CKvRecordInput::PrepareStep() {
  if (!device_) return E_UNEXPECTED;
  if (State() & kRecDeviceOpen) return S_OK;
  int64_t bufferTime = 0;
  DWORD buffers = 0;
  if (host_) KV_RETURN_IF_FAILED(host_->Latency(&bufferTime, &buffers));
  // The device gets a copy, so a failed open leaves format_ as it was.
  WAVEFORMATEX format = format_;
  const HRESULT hr = device_->Open(&format, bufferTime, reinterpret_cast<void*>(&CKvRecordInput::OnInputDeviceEvent),
                                   reinterpret_cast<DWORD_PTR>(this));
  if (FAILED(hr)) return hr;
  format_ = format;  // the device may have adjusted it
  state_.fetch_or(kRecDeviceOpen);
  return S_OK;
}

HRESULT CKvRecordInput::CueStep() {
  if (State() & kRecCued) return S_OK;
  const HRESULT hr = device_->StopRecording();
  if (SUCCEEDED(hr)) state_.fetch_or(kRecCued);
  return hr;
}

HRESULT CKvRecordInput::StartStep() {
  if (State() & kRecRunning) return S_OK;
  // Starting without a cue performs the cue first. Both bits are then cleared whatever Start
  // returns, so a start that did not give S_OK is cued again on the next try.
  if (!(State() & kRecCued)) KV_RETURN_IF_FAILED(device_->StopRecording());
  const HRESULT hr = device_->Start();
  state_.fetch_and(~(kRecCued | kRecRunning));
  if (hr == S_OK) state_.fetch_or(kRecRunning);
  return hr;
}

HRESULT CKvRecordInput::StopStep() {
  if (device_) device_->Reset();
  state_.fetch_and(~(kRecCued | kRecRunning));
  return S_OK;
}

HRESULT CKvRecordInput::UnprepareStep() {
  if (device_ && (State() & kRecDeviceOpen)) device_->Close();
  state_.fetch_and(~kRecDeviceOpen);
  return S_OK;
}

LONG CKvRecordInput::OnInputDeviceEvent(IKvWaveInput*, DWORD code, DWORD_PTR input, DWORD, const void* data,
                                        LONG frames) {
  auto* self = reinterpret_cast<CKvRecordInput*>(input);
  // Codes 0 and 1 are answered before the input pointer is looked at; only 960 carries a block.
  if (code == 0 || code == 1) return 1;
  if (code != 960 || !self || !self->host_) return 0;
  PlatCriticalSectionLock hold(self->host_->MixerLock());
  return self->DeliverRecordedBlock(static_cast<const BYTE*>(data), frames);
}

HRESULT CKvRecordInput::Arm() {
  // S_FALSE means the input has just become armed, S_OK that it already was. Disarm answers
  // S_FALSE when there was nothing to disarm.
  if (State() & kRecArmed) return S_OK;
  state_.fetch_or(kRecArmed);
  return S_FALSE;
}

HRESULT CKvRecordInput::Disarm() {
  if (!(State() & kRecArmed)) return S_FALSE;
  state_.fetch_and(~kRecArmed);
  return S_OK;
}

HRESULT CKvRecordInput::CueRecord(int64_t time) {
  if (time >= 0) {
    recordPosition_ = FramesOf(time);
    deviceAnchor_ = 0;
  }
  return S_OK;
}

// A negative time resumes: position and alignment carry on, and only the latency is dropped
// afresh. The starting message goes out before any state changes, the started one after the
// recording bit is set.
HRESULT CKvRecordInput::StartRecord(int64_t time) {
  Tell(kRecMsgStarting);
  if (time >= 0) {
    recordPosition_ = recordAnchor_ = FramesOf(time);
    deviceAnchor_ = 0;
    alignmentDone_ = alignmentComputed_ = false;
    remainingSkip_ = 0;
    offsetFrames_ = static_cast<int32_t>(FramesOf(property145_));
  }
  state_.fetch_or(kRecRecording);
  latencyLeft_ = latency_;
  deviceAnchor_ = 0;
  Tell(kRecMsgStarted);
  return S_OK;
}

HRESULT CKvRecordInput::StopRecord() {
  state_.fetch_and(~kRecRecording);
  Tell(kRecMsgStopped);
  return S_OK;
}

HRESULT CKvRecordInput::SetRecordLoop(const _tag_looppoint* L) {
  if (!L) return E_POINTER;
  // A time of -1 keeps the earlier value, but the frame counts are recomputed on each call with
  // the current sample rate.
  if (L->startTime != -1) loop_.startTime = L->startTime;
  loop_.startFrames = FramesOf(loop_.startTime);
  if (L->lengthTime != -1) loop_.lengthTime = L->lengthTime;
  loop_.lengthFrames = FramesOf(loop_.lengthTime);
  loop_.maxPasses = L->maxPasses;
  loop_.looping = L->looping;
  loop_.reserved1 = 0;
  return S_OK;
}

HRESULT CKvRecordInput::SetInputLatency(int64_t p) {
  if (!(State() & kRecRecording)) {
    latency_ = p;
    return S_OK;
  }
  // During recording, the part still to be dropped moves by the same amount as the latency, not
  // below zero. With latency 1000 and 300 left, a new latency of 1200 leaves 500, while 600 leaves
  // 0.
  if (latencyLeft_ <= latency_) {
    const int64_t move = p - latency_;
    latencyLeft_ = (move < 0 && -move >= latencyLeft_) ? 0 : latencyLeft_ + move;
  }
  latency_ = p;
  return S_OK;
}

// Returns how many frames to skip from this block of n, or a negative count of silent frames to
// put before it. Later calls only work off what the first one left over.
int64_t CKvRecordInput::ComputeAlignmentSkip(int64_t n) {
  if (alignmentComputed_) {
    const int64_t k = remainingSkip_ < n ? remainingSkip_ : n;
    remainingSkip_ -= k;
    return k;
  }
  int64_t bufferTime = 0;
  DWORD buffers = 0;
  if (host_) host_->Latency(&bufferTime, &buffers);
  // Length of one buffer: 250 ms at 44100 Hz in 16 buffers is 11025 / 16 = 689 frames.
  const int64_t bufferFrames = FramesOf(bufferTime) / (buffers ? buffers : 1);
  int64_t offset = 0;
  const LONG driverOffset = host_ && host_->HasAudioDevice() ? host_->ClockOffset() : -1;
  if (driverOffset >= 0) {
    offset = driverOffset;
  } else if (host_ && device_) {
    // Ten differences, half with each position read first, summed in 64
    // bits; the output's position comes in bytes and is taken in frames.
    const DWORD align = host_->OutputBlockAlign() ? host_->OutputBlockAlign() : 1;
    int64_t sum = 0;
    // Swapping the read order cancels the time that passes between the two reads. If that is g
    // frames and the true difference d, five readings give d + g and five d - g, so the mean is d.
    for (int i = 0; i < 2 * kAlignReads; ++i) {
      int64_t in = 0, out = 0;
      if (i < kAlignReads) {
        out = host_->OutputPositionBytes() / align;
        device_->GetPositionFrames(&in);
      } else {
        device_->GetPositionFrames(&in);
        out = host_->OutputPositionBytes() / align;
      }
      sum += in - out;
    }
    offset = sum / (2 * kAlignReads);
    if (!host_->HasAudioDevice()) offset += bufferFrames;
  }
  if (property144_ == 0) offset += offsetFrames_;
  alignmentComputed_ = true;
  // An offset of 700 with blocks of 441 skips 441 now and keeps 259 for the next block. A negative
  // offset is returned whole and leaves nothing over.
  const int64_t k = offset < n ? offset : n;
  remainingSkip_ = offset - k;
  return k;
}

LONG CKvRecordInput::DeliverRecordedBlock(const BYTE* data, int64_t n) {
  if (!(State() & kRecRecording) || !data) return 2;
  const DWORD align = format_.nBlockAlign ? format_.nBlockAlign : 1;
  BYTE* padded = nullptr;
  if (!alignmentDone_) {
    const int64_t k = ComputeAlignmentSkip(n);
    if (k >= 0) {
      data += static_cast<size_t>(k) * align;
      n -= k;
      alignmentDone_ = remainingSkip_ == 0;
    } else {
      const int64_t m = -k;
      // Silence and block must be contiguous, so both are copied to a new buffer; the 15 spare
      // bytes let its start be rounded up to a 16-byte boundary. An offset of -300 turns 441
      // frames into 741. If the allocation fails, the block goes on without padding.
      padded = new (std::nothrow) BYTE[static_cast<size_t>(m + n) * align + 15];
      if (padded) {
        BYTE* at = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(padded) + 15) & ~uintptr_t{15});
        KvAudio_FillSilence(&format_, at, static_cast<DWORD>(m));
        std::memcpy(at + static_cast<size_t>(m) * align, data, static_cast<size_t>(n) * align);
        data = at;
        n += m;
      }
      alignmentDone_ = true;
    }
  }
  // Latency comes off after alignment and may span blocks: 1000 frames take two blocks of 441 and
  // 118 of the third, whose other 323 are delivered.
  if (latencyLeft_ > 0) {
    if (n <= latencyLeft_) {
      latencyLeft_ -= n;
      n = 0;
    } else {
      data += static_cast<size_t>(latencyLeft_) * align;
      n -= latencyLeft_;
      latencyLeft_ = 0;
    }
  }
  if (n != 0) {
    const auto pos = static_cast<uint64_t>(recordPosition_);
    const auto count = static_cast<uint64_t>(n);
    // Position and count travel as low and high 32-bit halves, because DWORD_PTR holds only 32
    // bits on 32-bit builds.
    Tell(kRecMsgData, reinterpret_cast<DWORD_PTR>(data), 0, static_cast<DWORD>(pos), static_cast<DWORD>(pos >> 32),
         static_cast<DWORD>(count), static_cast<DWORD>(count >> 32));
  }
  // Dropped frames do not advance the position, while added silence does, so the first delivered
  // frame carries the start position. The padded buffer is freed next, so a client must copy the
  // data before its callback returns.
  recordPosition_ += n;
  delete[] padded;
  return 2;
}

HRESULT CKvRecordInput::GetRecordPositionFrames(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!device_) return E_UNEXPECTED;
  int64_t p = 0;
  device_->GetPositionFrames(&p);
  int64_t v = recordAnchor_ - deviceAnchor_ + p;
  // After a wrap the anchors are moved so that the same sum continues from the wrapped position.
  // With p 1700, v wrapped to 1200 and a loop start of 1000, deviceAnchor_ becomes 1500; at p 1710
  // the result is 1210.
  if (KVMixer_AdjustforLoop(loop_, recordAnchor_, v, 0) == S_OK) {
    if (v >= loop_.startFrames) {
      deviceAnchor_ = p - v + loop_.startFrames;
      recordAnchor_ = loop_.startFrames;
    } else {
      deviceAnchor_ = p - v;
      recordAnchor_ = 0;
    }
  }
  if (v > endFrames_) v = endFrames_;
  if (v < recordAnchor_) v = recordAnchor_;
  *out = v;
  // S_FALSE is still a success code, so GetRecordPositionTime converts the frames and passes it
  // on.
  return S_FALSE;
}

HRESULT CKvRecordInput::GetRecordPositionTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!device_) return E_UNEXPECTED;
  int64_t f = 0;
  const HRESULT hr = GetRecordPositionFrames(&f);
  if (FAILED(hr)) return hr;
  *out = KvSamplesToNanoTime(f, format_.nSamplesPerSec);
  return hr;
}

LONG KvRecordRelayCallback(CKvRecordInput* input, DWORD message, void* relay, DWORD_PTR a3, DWORD_PTR a4,
                           DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR) {
  auto* r = static_cast<KvRecordRelay*>(relay);
  if (!r || !r->recordData) return -1;
  if (message == 54) return 0;
  // The format lives on this stack frame, so the program may use the pointer only during the call.
  // The device id is inserted after a3, and the last argument is not forwarded.
  WAVEFORMATEX format{};
  input->GetFormat(&format);
  return r->recordData(r->mixer, message, r->context, &format, a3, input->GetDeviceId(), a4, a5, a6, a7);
}

}  // namespace kvengine
