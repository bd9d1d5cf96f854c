// The DLS device's render on one thread while another stops and starts
// live play, begins and ends a stream and sends notes: every block is
// whole and the device ends where both left it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/win32.h"
#include "softsynths/dlssynth/dlsdevice.h"
#include "softsynths/dlssynth/dlsdriver.h"
#include "support/test_env.h"
#include "tests/softsynths/dlssynth/sinedls.h"

namespace {

// Answers each fill request with one note-on, 60 at velocity 90 on channel 0, stamped with the
// buffer's own start time, so the render thread has events to play while the other thread changes
// the device's state. Other messages, or a null buffer, are accepted without doing anything.
HRESULT DlsThreadsCallback(IKvMIDIOutPort*, DWORD message, DWORD_PTR, void* buffer, int64_t, DWORD_PTR) {
  if (message != KVSYNTH_MSG_FILL || !buffer) return S_OK;
  int64_t start = 0;
  static_cast<IKvMIDIEventBuffer*>(buffer)->GetStartTime(&start);
  return static_cast<IKvMIDIEventBuffer*>(buffer)->PackShortMessage(start, 0x90 | 60 << 8 | 90 << 16, 0);
}

TEST(DlsDeviceThreads, StopEndStreamAndRenderAtOnce) {
  tarn_test::TempDir dir;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  ASSERT_TRUE(dls_test::WriteSineDls(dir.file("gm.dls"), {{0, 0, 100, "A440"}}));
  Plat_SetGMCollectionPath(dir.winPath("gm.dls").c_str());
  {
    // The COM pointers live in this inner scope so that they are released before CoUninitialize at
    // the end of the test.
    PlatComPtr<IKvSoftSynthDriver> driver;
    ASSERT_EQ(kvsynth::CreateDriverClass<kvdls::CKvDLSDriver>(driver.put()), S_OK);
    PlatComPtr<IKvSoftSynthClass> cls;
    driver->QueryInterface(IID_IKvSoftSynthClass, cls.putVoid());
    ASSERT_EQ(cls->Initialize(0, nullptr), S_OK);
    tKVSYNTHDEVICEINFO info{};
    PlatComPtr<IKvSoftSynthDevice> device;
    ASSERT_EQ(cls->OpenDevice(&info, device.putVoid()), S_OK);
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
    ASSERT_EQ(device->PrepareAudio(&format, 256), S_OK);
    ASSERT_EQ(device->Open(0, 0, &DlsThreadsCallback, 0, 0), S_OK);
    ASSERT_EQ(device->StartAt(0), S_OK);

    // The render thread just counts wrong answers; the expectation on the count is checked on the
    // main thread after the join.
    std::atomic<int> bad{0};
    std::thread render([&] {
      // 256 frames of two channels need 512 floats.
      std::vector<float> block(512);
      for (int i = 0; i < 200; ++i) {
        const LONG got = device->Render(block.data(), 0, 256, nullptr);
        // A block may be whole or reported silent. A short count such as 100, or an error, means a
        // state change tore the block.
        if (got != 256 && got != KVSYNTH_RENDER_SILENT) ++bad;
      }
    });
    // The order matters for the final check: each round leaves live play through Stop and the
    // stream through EndStream, so neither flag may survive the last round. Note 64 starts in live
    // play and gets its note-off inside the stream, which makes the note cross both changes.
    for (int i = 0; i < 50; ++i) {
      device->Start(0);
      device->SendShortMessage(0x90 | 64 << 8 | 80 << 16, 0);
      device->PlayNote(0x90 | 67 << 8 | 80 << 16, 1000);
      device->Stop();
      device->BeginStream();
      device->SendShortMessage(0x80 | 64 << 8, 0);
      device->EndStream();
      device->StopAudio();
    }
    // The thread uses the device and the locals by reference, so it has to finish before Close and
    // before the scope ends.
    render.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(static_cast<kvdls::CKvDLSDevice*>(device.get())->Flags() & (kvdls::kDlsLive | kvdls::kDlsStreaming), 0u);
    EXPECT_EQ(device->Close(), S_OK);
    device->UnprepareAudio();
  }
  Plat_SetGMCollectionPath(nullptr);
  Plat_RegistrySetFolder(nullptr);
  CoUninitialize();
}

}  // namespace
