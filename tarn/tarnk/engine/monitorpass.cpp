// The monitoring pass: while the transport is armed but neither plays nor
// previews, a hardware output port plays what its buses pass through live,
// with no positions, loops or rate.
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/portplaystate.h"

namespace kvengine {

LONG CKvHardwarePort::MonitorBlock(void* destination, LONG frames, const KvBlockInfo* info) {
  if (!destination || frames <= 0) return 0;
  KvAudio_FillSilence(&portFormat_, destination, static_cast<DWORD>(frames));
  // Without a staging area (not connected) there is nothing to monitor into.
  if (!staging_ || static_cast<DWORD>(frames) > stagingCapacity_) return 0;
  KvAudio_FillSilence(&connection_, staging_, static_cast<DWORD>(frames));
  const HRESULT hr = ProcessBlockBuffered(staging_, 0, static_cast<DWORD>(frames), 0, 3, 0, 0,
                                          reinterpret_cast<DWORD_PTR>(info), 0);
  // A failing input leaves the block silent, but the block is still played.
  if (hr != S_OK) return frames;
  if (!deviceCued_ || !(Flags() & kPortArmed)) return 0;
  KvAudio_Copy(&portFormat_, destination, &connection_, staging_, frames, outputGain_);
  if (stagingBlock_) blockUsed_ = (blockUsed_ + frames) % static_cast<LONG>(stagingBlock_);
  staged_ = staged_ > frames ? staged_ - frames : 0;
  return frames;
}

}  // namespace kvengine
