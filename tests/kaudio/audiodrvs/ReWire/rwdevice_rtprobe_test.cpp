// The program side's thread serves batches without allocating and without
// waiting on anything but the link's own events.
#include <gtest/gtest.h>

#include "kaudio/audiodrvs/ReWire/rwaudiodevice.h"
#include "platform/threads/rtprobe.h"
#include "support/rt_alloc_probe.h"
#include "tests/kaudio/audiodrvs/ReWire/rwfake_engine.h"

namespace {

LONG CALLBACK RwRtProbe_Port(IKvWaveOutput*, DWORD code, DWORD_PTR, DWORD_PTR, void* buffer, LONG want, LONG,
                             DWORD_PTR) {
  if (code == KVWO_OPENED) return 1;
  if ((code & ~KVWO_FIRSTOFCYCLE) != KVWO_RENDER) return 0;
  auto* out = static_cast<float*>(buffer);
  for (LONG i = 0; i < 2 * want; ++i) out[i] = 0.5f;
  return want;
}

HRESULT CALLBACK RwRtProbe_Notify(IUnknown*, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) { return 0; }

class RwDeviceRtProbe : public RwFakeDeviceSide {};

TEST_F(RwDeviceRtProbe, BatchesAllocateNothingAndWaitOnNothing) {
  MakeBlock(bytes_, kRwPlChannels);
  auto* device = new RwAudioDevice(2, 2, true, 0);
  device->SetPanelApi(RwPl_Api());
  ASSERT_EQ(device->Acquire(), S_OK);
  ASSERT_EQ(device->Open(nullptr, &RwRtProbe_Notify, 0), S_OK);
  IKvEnumWaveOutputs* walk = nullptr;
  ASSERT_EQ(device->EnumOutputs(&walk), S_OK);
  IKvWaveOutput* port = nullptr;
  walk->Next(1, &port, nullptr);
  walk->Release();
  WAVEFORMATEX format{};
  int64_t time = 100000;
  ASSERT_EQ(port->Open(&format, nullptr, 0, 0, &time, &RwRtProbe_Port, 0), S_OK);
  ASSERT_EQ(port->Start(0), S_OK);
  ASSERT_EQ(device->Prepare(), S_OK);
  ASSERT_EQ(device->Cue(0, 0), S_OK);
  ASSERT_EQ(device->Start(0, 0), S_OK);
  ASSERT_TRUE(Batch(1, frames_));  // the first batch may set things up
  Plat_RtProbeReset();
  for (uint32_t sequence = 2; sequence < 22; ++sequence) ASSERT_TRUE(Batch(sequence, frames_));
  PlatRtProbeCounts counts = Plat_RtProbeTotals();
  // A batch's reply goes out before its span closes: the last of the 20 may
  // still be closing when the test reads the totals.
  EXPECT_GE(counts.spans, 19u);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
  port->Close();
  port->Release();
  device->Close();
  device->Unacquire();
  device->Release();
}

}  // namespace
