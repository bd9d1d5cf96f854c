// Rate and direction handed to the hardware output ports, the recording
// inputs' levels and gains by device id, the change mark and the output
// ports' latency.
#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

// A recording input's device id is its place in the driver's order.
bool RateIsDevice(IKVMixerIn* in, DWORD device) {
  return in && static_cast<DWORD>(in->GetPortNumber()) == device;
}

}  // namespace

HRESULT CKvHardwarePort::SetPortLatency(int64_t frames) {
  const LONG n = static_cast<LONG>(static_cast<uint32_t>(frames));
  PlatCriticalSectionLock hold(&rateLock_);
  const LONG l = outputLatency_;
  const int64_t k = silenceCountdown_;
  if (deviceCued_ && k <= l) {
    if (n < l && l - n >= k)
      silenceCountdown_ = 0;
    else
      silenceCountdown_ = k - l + n;
  }
  outputLatency_ = n;
  return S_OK;
}

// The first recording input of the device id answers with the caller's
// pointers; S_FALSE when none has it.
IKvWaveInput* Mixer::RecordDevice(DWORD device, bool* found) {
  for (IKVMixerIn* in : recordInputs_)
    if (RateIsDevice(in, device)) {
      *found = true;
      return MixerPortInput(in);
    }
  *found = false;
  return nullptr;
}

HRESULT Mixer::GetOutputDevicePeak(DWORD device, float* peaks, int* clip) {
  bool found = false;
  IKvWaveInput* input = RecordDevice(device, &found);
  if (!found) return S_FALSE;
  if (clip) clip[0] = clip[1] = 0;
  return input ? input->GetPeaks(peaks) : E_UNEXPECTED;
}

HRESULT Mixer::EnableRecordInput(DWORD device, BOOL on) {
  for (const PlatComPtr<CKvRecordInput>& r : road_.RecordInputs())
    if (r->GetDeviceId() == static_cast<LONG>(device)) return r->EnableRecord(on);
  return S_FALSE;
}

HRESULT Mixer::GetOutputDeviceRange(DWORD device, LONG* minimum, LONG* maximum) {
  bool found = false;
  IKvWaveInput* input = RecordDevice(device, &found);
  if (!found) return S_FALSE;
  return input ? input->ReservedU(minimum, maximum) : E_UNEXPECTED;
}

HRESULT Mixer::SetOutputDeviceGain(DWORD device, LONG* gain) {
  if (!gain) return E_POINTER;
  bool found = false;
  IKvWaveInput* input = RecordDevice(device, &found);
  if (!found) return S_FALSE;
  return input ? input->ReservedW(gain) : E_UNEXPECTED;
}

HRESULT Mixer::GetOutputDeviceGain(DWORD device, LONG* gain) {
  bool found = false;
  IKvWaveInput* input = RecordDevice(device, &found);
  if (!found) return S_FALSE;
  return input ? input->ReservedV(gain) : E_UNEXPECTED;
}

HRESULT Mixer::SetPlaybackRate(double rate, DWORD value) {
  DWORD prepared = 0;
  for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
    if (p->Flags() & kPortPrepared) ++prepared;
  KvRenderContext& c = road_.Context();
  PlatCriticalSectionLock hold(&c.lock);
  // While playing, the rate is taken only with the set of ports it started with.
  if (!(c.transportState.load() & kMixerTransportPlaying)) {
    ratePortCount_ = 0;
    rateValue_ = rate;
  } else if (ratePortCount_ == 0) {
    ratePortCount_ = prepared;
    rateValue_ = rate;
  } else if (ratePortCount_ == prepared) {
    rateValue_ = rate;
  }
  HRESULT hr = S_OK;
  for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
    if (p->Flags() & kPortPrepared) hr = p->SetRate(rate, value);
  return hr;
}

HRESULT Mixer::GetPlaybackRate(double* out) {
  if (!out) return E_POINTER;
  *out = 1.0;
  CKvHardwarePort* master = road_.ClockMaster();
  if (!master) return S_FALSE;
  return master->GetSignedRate(out);
}

HRESULT Mixer::SetReverse(DWORD value) {
  reverse_ = (value & 1) != 0;
  for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
    if (p->Flags() & kPortPrepared) p->SetReverse(reverse_ ? -1 : 0);
  return S_OK;
}

HRESULT Mixer::GetReverse(DWORD* out) {
  if (!out) return E_POINTER;
  *out = reverse_ ? static_cast<DWORD>(-1) : 0;
  return S_OK;
}

HRESULT Mixer::TakeChangeMark() { return changeMark_.exchange(0) != 0 ? 1 : 0; }

}  // namespace kvengine
