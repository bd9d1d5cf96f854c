#include "tarnk/engine/recordhost.h"

#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playroad.h"

namespace kvengine {

HRESULT KvRoadRecordHost::Latency(int64_t* time, DWORD* buffers) {
  IKVMixer* mixer = road_->Context().mixer;
  HRESULT hr = S_OK;
  if (mixer) {
    hr = mixer->GetLatency(time, buffers);
  } else {
    *time = road_->Context().latencyTime;
    *buffers = road_->Context().latencyBuffers;
  }
  // A driver that keeps no buffer time (the classic wave list) would open
  // the input with none, which the device refuses: the input buffers as the
  // hardware output ports do, 250 ms in 16 buffers.
  if (SUCCEEDED(hr) && *time <= 0) {
    *time = 2500000;
    *buffers = 16;
  }
  return hr;
}

LONG KvRoadRecordHost::ClockOffset() { return road_->Device() ? road_->Device()->GetClockOffset() : -1; }

int64_t KvRoadRecordHost::OutputPositionBytes() {
  CKvHardwarePort* master = road_->ClockMaster();
  if (!master) return 0;
  PlatComPtr<IKvWaveOutput> output;
  if (FAILED(master->GetOutDevice(output.put())) || !output) return 0;
  int64_t frames = 0;
  if (FAILED(output->GetPositionFrames(&frames))) return 0;
  return frames * OutputBlockAlign();
}

DWORD KvRoadRecordHost::OutputBlockAlign() {
  const DWORD align = road_->Context().deviceFormat.nBlockAlign;
  return align ? align : 4;
}

bool KvRoadRecordHost::HasAudioDevice() { return road_->Device() != nullptr; }

LPCRITICAL_SECTION KvRoadRecordHost::MixerLock() { return &road_->Context().lock; }

}  // namespace kvengine
