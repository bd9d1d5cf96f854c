// What a mixer's recording inputs ask of it while they line recorded blocks
// up with playback: the buffer latency, the output driver's clock offset,
// the output device's position and the mixer lock.
#pragma once

#include "tarnk/engine/recordinput.h"
#include "tarnk/kvapi.h"

namespace kvengine {

class KvPlayRoad;

class KVAPI KvRoadRecordHost final : public KvRecordHost {
 public:
  explicit KvRoadRecordHost(KvPlayRoad* road) : road_(road) {}
  HRESULT Latency(int64_t* time, DWORD* buffers) override;
  LONG ClockOffset() override;
  int64_t OutputPositionBytes() override;
  DWORD OutputBlockAlign() override;
  bool HasAudioDevice() override;
  LPCRITICAL_SECTION MixerLock() override;

 private:
  KvPlayRoad* road_;
};

}  // namespace kvengine
