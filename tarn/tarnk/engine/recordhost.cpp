#include "tarnk/engine/recordhost.h"

#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playroad.h"

namespace kvengine {

HRESULT KvRoadRecordHost::Latency(int64_t* time, DWORD* buffers) {
  IKVMixer* mixer = road_->Context().mixer;
  if (mixer) return mixer->GetLatency(time, buffers);
  *time = road_->Context().latencyTime;
  *buffers = road_->Context().latencyBuffers;
  return S_OK;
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
