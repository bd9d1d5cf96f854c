// The instrument device driven from two threads at once, as the engine's
// audio thread renders while the user-interface thread stops, plays live
// notes and ends the live stream.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;

TEST(VstiDeviceThreads, StopEndStreamAndRenderAtOnce) {
  vsti_test::FakeControls fake("six");
  ASSERT_NE(fake.handle, nullptr);
  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* device = vsti_test::LoadDevice(vsti_test::FakePath("six"), &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  vsti_test::FakeEngine engine;
  // Each message packs status, note and velocity from the low byte up: 0x7F4590 is note-on 0x90,
  // note 0x45, velocity 0x7F, and 0x004580 is its note-off.
  engine.messages = {{0, 0x7F4590}, {20000, 0x004580}};
  ASSERT_EQ(device->Open(0, 0, &vsti_test::FakeEngine::Callback, reinterpret_cast<DWORD_PTR>(&engine), 0), S_OK);
  const WAVEFORMATEX f = vsti_test::FloatStereo();
  ASSERT_EQ(device->PrepareAudio(&f, 512), S_OK);
  IKvSoftSynthDevice* pair = nullptr;
  ASSERT_EQ(device->GetOutputDevice(0, &pair), S_OK);
  ASSERT_EQ(pair->PrepareAudio(&f, 512), S_OK);
  device->StartAt(0);
  device->Start(0);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    // Room for 128 stereo frames. Both outputs render the same position before it moves on, 200
    // blocks in all, up to frame 25600.
    std::vector<float> out(2 * 128);
    int64_t position = 0;
    for (int i = 0; i < 200; ++i, position += 128) {
      device->Render(out.data(), position, 128, nullptr);
      pair->Render(out.data(), position, 128, nullptr);
    }
    done = true;
  });
  for (int i = 0; i < 40; ++i) {
    device->BeginStream();
    device->SendShortMessage(0x7F3C90, 0);
    device->PlayNote(0x7F4090, 10000);
    // Stopping on odd passes only lets EndStream and StopAudio meet both a stopped and a running
    // device.
    if (i % 2) device->Stop();
    device->EndStream();
    device->StopAudio();
    // Started again so that the next pass has something to stop.
    device->StartAt(0);
    device->Start(0);
  }
  // The audio thread uses both raw pointers, so it must end before either is released.
  audio.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(device->Flags() & kVstiFaulted);
  pair->Release();
  device->Close();
  device->Release();
}

}  // namespace
