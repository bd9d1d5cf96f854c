// The settings, meters and inputs every port of the mixing graph shares.
#include <cstring>

#include "platform/com/unknown.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/graphports.h"

namespace kvengine {

namespace {

// Boolean setters compare with the bit read as 0 or -1; an equal value
// changes nothing, any other stores bit 0.
bool GraphPortBoolDiffers(DWORD flags, DWORD bit, BOOL value) {
  // The comparison is with the whole value, not its low bit: -1 against a set bit and 0 against a
  // clear bit count as equal, while 1 against a set bit counts as a change, so a caller passing 1
  // twice gets the full enable step twice.
  const LONG current = (flags & bit) ? -1 : 0;
  return static_cast<LONG>(value) != current;
}

// Which channel gains a speaker mask addresses on a bus, in the bus's
// channel order (FL, FR, BL, BR, C, LFE, ...). Count 0 for masks outside the table.
int GraphPortGainSlots(DWORD mask, int slots[2]) {
  // The slots follow the bus's channel order, not the mask's bit order: 0x4 lands in slot 4 and
  // 0x10 in slot 2.
  switch (mask) {
    case 0x1: slots[0] = 0; return 1;
    case 0x2: slots[0] = 1; return 1;
    case 0x3: slots[0] = 0; slots[1] = 1; return 2;
    case 0x4: slots[0] = 4; return 1;
    case 0x8: slots[0] = 5; return 1;
    case 0xC: slots[0] = 4; slots[1] = 5; return 2;
    case 0x10: slots[0] = 2; return 1;
    case 0x20: slots[0] = 3; return 1;
    case 0x30: slots[0] = 2; slots[1] = 3; return 2;
    case 0x80: slots[0] = 6; return 1;
    case 0xC0: slots[0] = 4; slots[1] = 6; return 2;
    // slots stays unwritten here, so callers must test for a count of 0 before they read it.
    default: return 0;
  }
}

}  // namespace

// Until the program sets it, the record places a port in the middle, on
// every speaker but the LFE: an empty speaker word would silence whatever
// the port is panned into.
CKvMixerPort::CKvMixerPort(KvRenderContext* context, EBUSTYPE type)
    : context_(context), type_(type), panValues_{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, panWord_(0xFFFFFFF7u) {
  // channelGains_ has no initializer in the class, so unity gain is set here before a mix can read
  // it.
  for (double& g : channelGains_) g = 1.0;
}

CKvMixerPort::~CKvMixerPort() = default;

HRESULT CKvMixerPort::GetOutDeviceName(LPWSTR buffer, DWORD length) {
  PlatComPtr<IKvWaveOutput> device;
  const HRESULT hr = GetOutDevice(device.put());
  if (FAILED(hr)) return hr;
  // GetOutDevice may succeed and still hand back no device; that becomes E_FAIL.
  return device ? device->GetName(buffer, length) : E_FAIL;
}

HRESULT CKvMixerPort::GetName(LPWSTR buffer, DWORD length) {
  // Without room for even one character nothing is written, and the call still succeeds.
  if (!buffer || length < 1) return S_OK;
  KvStrCopyN(buffer, name_, static_cast<int>(length < 260 ? length : 260));
  return S_OK;
}

HRESULT CKvMixerPort::SetName(LPCWSTR text) {
  if (!text) return E_POINTER;
  KvStrCopyN(name_, text, 259);
  return S_OK;
}

HRESULT CKvMixerPort::SetReverse(BOOL value) {
  // Only bit 0 counts, so 1 and -1 both set the request and an even value such as 2 clears it.
  if (value & 1)
    SetFlags(kPortReverseRequested);
  else
    ClearFlags(kPortReverseRequested);
  return S_OK;
}

// Reports the direction last asked for, not kPortReverseActive, as -1 or 0.
HRESULT CKvMixerPort::GetReverse(LONG* out) {
  if (!out) return E_POINTER;
  *out = (Flags() & kPortReverseRequested) ? -1 : 0;
  return S_OK;
}

HRESULT CKvMixerPort::SetMute(BOOL value) {
  // The flag feeds Audible(), which also needs a solo-muted count of zero.
  if (value & 1)
    SetFlags(kPortMute);
  else
    ClearFlags(kPortMute);
  return S_OK;
}

HRESULT CKvMixerPort::SetChannelGains(const double* values, DWORD mask) {
  if (!values) return E_POINTER;
  // A hardware port ignores the mask and takes one gain per connected channel, capped at the 16
  // that channelGains_ holds. With a channel count of 0 nothing is copied and the answer is still
  // S_OK.
  if (type_ == KVBUS_HARDWARE) {
    const DWORD n = connection_.nChannels < 16 ? connection_.nChannels : 16;
    for (DWORD i = 0; i < n; ++i) channelGains_[i] = values[i];
    return S_OK;
  }
  int slots[2];
  const int n = GraphPortGainSlots(mask, slots);
  if (n == 0) return S_FALSE;
  // values is packed in slot order: for mask 0x30, values[0] goes to gain 2 and values[1] to gain
  // 3.
  for (int i = 0; i < n; ++i) channelGains_[slots[i]] = values[i];
  return S_OK;
}

HRESULT CKvMixerPort::GetChannelGains(double* values, DWORD mask) {
  if (!values) return E_POINTER;
  if (type_ == KVBUS_HARDWARE) {
    const DWORD n = connection_.nChannels < 16 ? connection_.nChannels : 16;
    for (DWORD i = 0; i < n; ++i) values[i] = channelGains_[i];
    return S_OK;
  }
  int slots[2];
  const int n = GraphPortGainSlots(mask, slots);
  // An unknown mask leaves the caller's array untouched, so S_FALSE must be checked before the
  // values are used.
  if (n == 0) return S_FALSE;
  for (int i = 0; i < n; ++i) values[i] = channelGains_[slots[i]];
  return S_OK;
}

HRESULT CKvMixerPort::SetPanRecord(float v0, float v1, float v2, float v3, float v4, DWORD word, DWORD mode) {
  const float v[5] = {v0, v1, v2, v3, v4};
  for (int i = 0; i < 5; ++i) panValues_[i].store(v[i], std::memory_order_relaxed);
  panWord_.store(word, std::memory_order_relaxed);
  panMode_.store(mode, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CKvMixerPort::GetPanRecord(float* v0, float* v1, float* v2, float* v3, float* v4, DWORD* word,
                                   DWORD* mode) {
  float* out[5] = {v0, v1, v2, v3, v4};
  // Any output pointer may be null; that field is skipped.
  for (int i = 0; i < 5; ++i)
    if (out[i]) *out[i] = panValues_[i].load(std::memory_order_relaxed);
  if (word) *word = panWord_.load(std::memory_order_relaxed);
  if (mode) *mode = panMode_.load(std::memory_order_relaxed);
  return S_OK;
}

void CKvMixerPort::PanValues(double out[5]) const {
  for (int i = 0; i < 5; ++i) out[i] = static_cast<double>(panValues_[i].load(std::memory_order_relaxed));
}

HRESULT CKvMixerPort::SetMonoMeters(BOOL value) {
  // ReadPeaks looks at this flag on each query, so a change takes effect at the next reading
  // without resetting a ring.
  if (value & 1)
    SetFlags(kPortMonoMeters);
  else
    ClearFlags(kPortMonoMeters);
  return S_OK;
}

HRESULT CKvMixerPort::SetOption(DWORD id, const void* value) {
  if (!value) return E_POINTER;
  // The value is read before the id is examined, so every id, even 96 or an unsupported one, needs
  // a pointer to a readable DWORD.
  const DWORD v = *static_cast<const DWORD*>(value);
  switch (id) {
    // A chunk of 0 is raised to 1; the next capture picks up the new size.
    case 97: meterChunk_ = v ? v : 1; return S_OK;
    case 64: maxEffects_ = v; return S_OK;
    case 96: return S_OK;
    case 4096: option4096_ = v; return S_OK;
    default: return E_NOTIMPL;
  }
}

HRESULT CKvMixerPort::SetProperty(DWORD id, const void* value) {
  // The id is tested before the pointer, the reverse of SetOption: an unsupported id with a null
  // value gives E_NOTIMPL.
  if (id != 64) return E_NOTIMPL;
  if (!value) return E_POINTER;
  maxEffects_ = *static_cast<const DWORD*>(value);
  return S_OK;
}

HRESULT CKvMixerPort::SetEndTime(int64_t time) {
  endTime_ = time;
  // The frame is worked out with the sample rate connection_ holds at this moment, so the format
  // should be set first.
  endFrame_ = KvTimeToFrames(time, connection_.nSamplesPerSec);
  return S_OK;
}

HRESULT CKvMixerPort::GetEndTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = endTime_;
  return S_OK;
}

HRESULT CKvMixerPort::EnableOutputMeter(BOOL value, DWORD mask) {
  if (!GraphPortBoolDiffers(Flags(), kPortOutputMeter, value)) return S_FALSE;
  if (value & 1) {
    SetFlags(kPortOutputMeter);
    // The flag covers all pairs, but only the ring of the pair named by mask is reset, so that old
    // peaks are not read back as new. AllocRings may have left that ring unallocated, hence the
    // test.
    const DWORD pair = SpeakerPairIndex(mask);
    if (pair < 7 && outputRings_[pair].Allocated()) outputRings_[pair].Reset();
  } else {
    ClearFlags(kPortOutputMeter);
  }
  return S_OK;
}

HRESULT CKvMixerPort::EnableInputMeter(BOOL value) {
  if (!GraphPortBoolDiffers(Flags(), kPortInputMeter, value)) return S_FALSE;
  if (value & 1) {
    SetFlags(kPortInputMeter);
    if (inputRing_.Allocated()) inputRing_.Reset();
  } else {
    ClearFlags(kPortInputMeter);
  }
  return S_OK;
}

HRESULT CKvMixerPort::ReadPeaks(int64_t position, bool byTick, float* peaks, LONG* clips, DWORD mask) {
  if (!peaks || !clips) return E_POINTER;
  // An unconnected port is treated as stereo. The arrays must hold one entry per channel, up to
  // 16, and are zeroed first so that every S_FALSE below leaves silence in them.
  const DWORD channels = connection_.nChannels ? connection_.nChannels : 2;
  for (DWORD i = 0; i < channels && i < 16; ++i) {
    peaks[i] = 0.0f;
    clips[i] = 0;
  }
  if (!(Flags() & kPortPrepared) || !(Flags() & kPortOutputMeter)) return S_FALSE;
  const DWORD pair = SpeakerPairIndex(mask);
  if (pair >= 7) return S_FALSE;
  KvPeakQuery q;
  q.position = position;
  q.byTick = byTick;
  q.reverse = (Flags() & kPortReverseRequested) != 0;
  // The gains handed over start at the pair's first channel: pair 2 points at channelGains_[4]. A
  // pair marked raw is read with no gains.
  q.gains = rawPeaks_[pair].load(std::memory_order_relaxed) ? nullptr : &channelGains_[2 * pair < 15 ? 2 * pair : 0];
  q.mono = (Flags() & kPortMonoMeters) != 0;
  float two[2];
  LONG twoClips[2];
  const HRESULT hr = outputRings_[pair].Read(q, two, twoClips);
  peaks[0] = two[0];
  clips[0] = twoClips[0];
  // A mono caller may own only one element, so the second is written only when there are more
  // channels; entries past the second keep their zeros.
  if (channels > 1) {
    peaks[1] = two[1];
    clips[1] = twoClips[1];
  }
  return hr;
}

// Time is converted to frames here, while GetPeaks passes its tick through unconverted; byTick
// tells the ring which kind of position it gets.
HRESULT CKvMixerPort::GetPeaksAt(int64_t time, float* peaks, LONG* clips, DWORD mask) {
  return ReadPeaks(KvTimeToFrames(time, connection_.nSamplesPerSec), false, peaks, clips, mask);
}

HRESULT CKvMixerPort::GetPeaks(int64_t tick, float* peaks, LONG* clips, DWORD mask) {
  return ReadPeaks(tick, true, peaks, clips, mask);
}

HRESULT CKvMixerPort::GetLoopRecord(_tag_looppoint* out) {
  if (!out || !context_) return S_FALSE;
  *out = context_->TransportLoop();
  // Cleared in the caller's copy only; the context's loop is untouched.
  out->reserved1 = 0;
  return S_OK;
}

HRESULT CKvMixerPort::Hold(BOOL value) {
  if (value) {
    holdCount_.fetch_add(1, std::memory_order_acq_rel);
  } else {
    // Releases stop at zero, where a plain subtraction would wrap to 0xFFFFFFFF. A failed exchange
    // reloads v, so the test for zero is repeated against the current count.
    DWORD v = holdCount_.load(std::memory_order_acquire);
    while (v > 0 && !holdCount_.compare_exchange_weak(v, v - 1, std::memory_order_acq_rel)) {
    }
  }
  return S_OK;
}

HRESULT CKvMixerPort::AddInputPort(CKvMixerPort* source, const WAVEFORMATEX& format, DWORD mask, bool selective) {
  // The list holds a bare pointer and takes no reference, so the source must be removed before it
  // is destroyed. Duplicates are accepted, and a full list of 64 gives E_OUTOFMEMORY.
  const HRESULT hr = inputs_.Append(mask, source);
  if (FAILED(hr)) return hr;
  // A port already prepared keeps its connection, and format and selective go unused.
  if (!(Flags() & kPortPrepared)) return Connect(format, selective);
  return S_OK;
}

HRESULT CKvMixerPort::RemoveInputPort(CKvMixerPort* source) {
  // Drops one link per call, so a source added twice needs two removals; an unknown source still
  // gives S_OK.
  inputs_.RemoveFirst([](const KvPortLink& l, const void* p) { return l.port == p; }, source);
  return S_OK;
}

void CKvMixerPort::SeekTo(int64_t position) {
  for (DWORD p = 0; p < 7; ++p) pairPositions_[p] = pairOutputPositions_[p] = position;
  // The call is virtual and recurses up the inputs, so the graph must have no cycle; a port
  // reached by two paths is moved twice.
  for (DWORD i = 0; i < inputs_.Count(); ++i) inputs_[i].port->SeekTo(position);
}

void CKvMixerPort::ClearLastPeaks() {
  for (KvPeakRing& r : outputRings_) r.ClearLastPeaks();
}

HRESULT CKvMixerPort::AllocRings(bool everyPair) {
  for (DWORD p = 0; p < 7; ++p) {
    // Without everyPair only pair 0 gets an output ring. The input ring is allocated either way.
    if (!everyPair && p > 0) break;
    const HRESULT hr = outputRings_[p].Alloc(meterCapacity_);
    if (FAILED(hr)) return hr;
  }
  return inputRing_.Alloc(meterCapacity_);
}

void CKvMixerPort::FreeRings() {
  for (KvPeakRing& r : outputRings_) r.Free();
  inputRing_.Free();
}

void CKvMixerPort::CapturePair(DWORD pair, const void* buffer, int64_t endPosition, int64_t frames, double rate,
                               bool reverse, bool restart, bool silent, int64_t tick, double framesPerTick) {
  if (!(Flags() & kPortOutputMeter) || pair >= 7) return;
  KvPeakCapture c;
  c.format = &connection_;
  // With one or two channels every pair reads from channel 0; with six, pair 2 starts at channel
  // 4.
  c.firstChannel = connection_.nChannels > 2 ? 2 * pair : 0;
  c.endPosition = endPosition;
  c.tickPosition = tick;
  c.framesPerTick = framesPerTick;
  c.buffer = buffer;
  c.frames = frames;
  c.rate = rate;
  c.reverse = reverse;
  c.restart = restart;
  c.silent = silent;
  c.chunk = meterChunk_;
  outputRings_[pair].Capture(c);
}

void CKvMixerPort::CaptureInput(const void* buffer, int64_t endPosition, int64_t frames, bool restart,
                                bool silent) {
  if (!(Flags() & kPortInputMeter)) return;
  // Tick, rate, direction and first channel keep the defaults of KvPeakCapture, as input metering
  // supplies none of them.
  KvPeakCapture c;
  c.format = &connection_;
  c.endPosition = endPosition;
  c.buffer = buffer;
  c.frames = frames;
  c.restart = restart;
  c.silent = silent;
  c.chunk = meterChunk_;
  inputRing_.Capture(c);
}

HRESULT CKvMixerPort::ProcessBlock(void* destination, EBUSTYPE callerType, int64_t position, DWORD frames, DWORD flags,
                                   DWORD pairMask, double rate, DWORD_PTR word0, DWORD_PTR word1, DWORD_PTR word2,
                                   _tag_looppoint* loop, const KvBlockInfo* info) {
  // Packing the arguments into one record lets each kind of port override only ProcessBlockCall,
  // whichever way the block was requested.
  KvBlockCall call;
  call.destination = destination;
  call.callerType = callerType;
  call.position = position;
  call.frames = frames;
  call.flags = flags;
  call.pairMask = pairMask;
  call.rate = rate;
  call.words[0] = word0;
  call.words[1] = word1;
  call.words[2] = word2;
  call.loop = loop;
  call.info = info;
  return ProcessBlockCall(call);
}

}  // namespace kvengine
