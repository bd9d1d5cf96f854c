// External video devices through the test driver: drivers that refuse or
// half fail, names, the current device, hot-plugging, frames sent, and a
// device refusing a format closed and reopened with the next frame.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "support/test_env.h"
#include "tests/fixtures/videodriver/videodriver_api.h"
#include "video/videodevices.h"

namespace {

// The path ends in a slash because SetUp appends the DLL's name straight to it.
std::u16string DevTestFolder() {
  return Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/Video Hardware Drivers/");
}

class VideoDevicesTest : public ::testing::Test {
 protected:
  // The driver DLL is loaded by the test as well, so the test can reach the state block inside it.
  // The tests rely on the device list loading that same module from the same folder, which makes
  // the switches set here the ones the driver reads.
  void SetUp() override {
    module = LoadLibraryW((DevTestFolder() + u"videodriver.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto get = reinterpret_cast<TESTVIDEODRIVER_STATE>(GetProcAddress(module, "TestVideoDriver_State"));
    ASSERT_NE(get, nullptr);
    // The pointer leads into the DLL's own data, so it is good only until TearDown frees the
    // module.
    state = get();
    *state = tTESTVIDEODRIVERSTATE{};
    // A cleared state would mean an unplugged device, so each test starts with it plugged in.
    state->connected = 1;
  }
  void TearDown() override {
    // The device list goes first, while the driver's code is still loaded.
    VideoDevices_Destroy();
    if (module != nullptr) FreeLibrary(module);
  }
  HMODULE module = nullptr;
  tTESTVIDEODRIVERSTATE* state = nullptr;
};

TEST_F(VideoDevicesTest, DriversThatRefuseOrHalfFail) {
  state->refuseMetric = 1;
  ASSERT_EQ(VideoDevices_InitFrom(nullptr, nullptr, DevTestFolder().c_str()), S_OK);
  EXPECT_EQ(VideoDevices_GetCount(), 0);
  // The first list has to be torn down so that the next init asks the driver again under the
  // changed switches.
  VideoDevices_Destroy();
  state->refuseMetric = 0;
  state->failSecondDevice = 1;
  ASSERT_EQ(VideoDevices_InitFrom(nullptr, nullptr, DevTestFolder().c_str()), S_OK);
  EXPECT_EQ(VideoDevices_GetCount(), 1);
  // The connected bit is masked out, which leaves the comparison to the two bits that come from
  // the driver.
  EXPECT_EQ(VideoDevice_GetFlags(0) & ~LONG(KVVIDEODEV_CONNECTED), LONG(KVVIDEODEV_HOTPLUG | KVVIDEODEV_RECOMPRESS))
      << "only the driver's two bits are kept";
  // Ten characters hold nine and the terminator, so the name is cut to "Test Moni" and the
  // returned 9 leaves the terminator out.
  WCHAR name[10];
  EXPECT_EQ(VideoDevice_GetName(0, name, 10), 9);
  EXPECT_EQ(std::u16string(name), u"Test Moni");
  EXPECT_EQ(VideoDevice_GetName(5, name, 10), -1);
}

TEST_F(VideoDevicesTest, HotPlugFramesAndRefusedFormats) {
  ASSERT_EQ(VideoDevices_InitFrom(nullptr, u"7e1d0a01-2b3c-4d5e-8f90-a1b2c3d4e5f6", DevTestFolder().c_str()), S_OK);
  ASSERT_EQ(VideoDevices_GetCount(), 2);
  EXPECT_EQ(VideoDevices_GetCurrentIndex(), 0);

  // Unplugged: a refresh finds it gone.
  state->connected = 0;
  VideoDrivers_RefreshAll();
  BOOL missing = FALSE;
  // A missing device gives no entry and sets the flag, so there is nothing to unlock here.
  EXPECT_EQ(VideoDevices_LockCurrent(&missing), nullptr);
  EXPECT_TRUE(missing);
  // Plugged in again (the frame's device-change notice refreshes the list).
  state->connected = 1;
  // Three DWORDs make the 12 bytes given as the size; 5 is DBT_DEVTYP_DEVICEINTERFACE.
  const DWORD arrival[3] = {12, 5, 0};  // size, device interface type
  // 0x8000 is DBT_DEVICEARRIVAL. The call only tells whether the notice matters; the refresh that
  // follows is a call of its own.
  ASSERT_TRUE(VideoDevices_IsDeviceChange(0x8000, arrival));
  VideoDrivers_RefreshAll();
  tVIDEODEVICEENTRY* e = VideoDevices_LockCurrent(&missing);
  ASSERT_NE(e, nullptr);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = h.biHeight = 2;
  h.biBitCount = 32;
  h.biPlanes = 1;
  // Two by two pixels at 32 bits give rows of 2 * 4 = 8 bytes, the 8 passed with the frame. The
  // first pixel alone is non-zero, and the driver reports it back in lastPixel.
  const DWORD pixels[4] = {0x11223344, 0, 0, 0};
  EXPECT_EQ(VideoDevice_SendFrame(e, &h, 0.0, TRUE, pixels, 8, FALSE), S_OK);
  EXPECT_EQ(state->opens, 1);
  EXPECT_EQ(state->frames, 1);
  EXPECT_EQ(state->lastPixel, 0x11223344u);
  EXPECT_EQ(state->lastNative, 1);
  VideoDevices_Unlock(e);

  // A refused format closes the device; the next frame opens it again.
  state->refuseFormat = 1;
  const SIZE size{64, 48};
  // The entry was unlocked before this call and is locked afresh after it, so no lock is held
  // while the format is set.
  EXPECT_EQ(VideoDevices_SetFormat(&size, 25.0), E_FAIL);
  EXPECT_EQ(state->closes, 1);
  // The driver noted the width although it refused, which proves that the format reached it.
  EXPECT_EQ(state->formatWidth, 64);
  e = VideoDevices_LockCurrent(nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(VideoDevice_SendFrame(e, &h, 0.0, FALSE, pixels, 8, FALSE), S_OK);
  EXPECT_EQ(state->opens, 2);
  EXPECT_EQ(state->frames, 2);
  DWORD latency = 0, word = 0;
  EXPECT_EQ(VideoDevice_QueryValue(e, &latency, &word), S_OK);
  EXPECT_EQ(latency, 3u);
  VideoDevices_Unlock(e);

  // A failing open marks the device failed until it is resumed.
  VideoDevices_CloseCurrent();
  state->refuseOpen = 1;
  e = VideoDevices_LockCurrent(nullptr);
  // A refused open comes back as 1, which is not a negative HRESULT, so the failure has to be read
  // from the entry's mark.
  EXPECT_EQ(VideoDevice_SendFrame(e, &h, 0.0, FALSE, pixels, 8, FALSE), 1);
  EXPECT_TRUE(VideoDevice_HasFailed(e));
  VideoDevices_Unlock(e);
  // refuseOpen is still set, so it is the suspend and resume that clears the mark and not an open
  // that worked.
  VideoDevices_SetSuspended(1);
  VideoDevices_SetSuspended(0);
  e = VideoDevices_LockCurrent(nullptr);
  EXPECT_FALSE(VideoDevice_HasFailed(e));
  VideoDevices_Unlock(e);
}

TEST_F(VideoDevicesTest, DeviceChangeNotices) {
  struct Case {
    WPARAM event;
    DWORD type;
    BOOL expected;
  };
  // Arrival (0x8000) and completed removal (0x8004) count, and only for a device interface. Type 2
  // is a volume, and 0x0007 is the general notice that device nodes changed.
  for (const Case& c : {Case{0x8000, 5, TRUE}, Case{0x8004, 5, TRUE}, Case{0x8000, 2, FALSE}, Case{0x0007, 5, FALSE}}) {
    const DWORD header[3] = {12, c.type, 0};
    EXPECT_EQ(VideoDevices_IsDeviceChange(c.event, header), c.expected) << c.event << " " << c.type;
  }
  EXPECT_FALSE(VideoDevices_IsDeviceChange(0x8000, nullptr));
}

}  // namespace
