// The V4L2 video driver: frames packed top row first at the device's size,
// and the module's answers where no output node is there (CI has none: a
// v4l2loopback node is needed to see frames arrive).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "plugins/videodrivers/kvv4l2/v4l2frame.h"
#include "support/test_env.h"
#include "tarnk/imaging/dib.h"
#include "video/videodevices.h"

namespace {

BITMAPINFOHEADER V4l2TestHeader(LONG w, LONG h, WORD bits = 32, DWORD compression = BI_RGB) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = bits;
  b.biCompression = compression;
  return b;
}

// Two rows of two pixels: row 0 in memory holds 1 and 2, row 1 holds 3, 4.
TEST(V4l2Frame, RowsGoTopFirstAtTheDevicesSizeOnly) {
  const std::array<DWORD, 4> pixels{1, 2, 3, 4};
  struct Case {
    const char* name;
    BITMAPINFOHEADER header;
    LONG width, height;
    bool packed;
    std::array<DWORD, 4> out;
  };
  const Case cases[] = {
      {"bottom row first", V4l2TestHeader(2, 2), 2, 2, true, {3, 4, 1, 2}},
      {"top row first", V4l2TestHeader(2, -2), 2, 2, true, {1, 2, 3, 4}},
      {"alpha in the fourth byte", V4l2TestHeader(2, 2, 32, KVBI_ALPHA), 2, 2, true, {3, 4, 1, 2}},
      {"another size", V4l2TestHeader(2, 2), 4, 1, false, {}},
      {"24 bits", V4l2TestHeader(2, 2, 24), 2, 2, false, {}},
      {"bit fields", V4l2TestHeader(2, 2, 32, BI_BITFIELDS), 2, 2, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out;
    EXPECT_EQ(kvv4l2::PackFrame(&c.header, pixels.data(), c.width, c.height, &out), c.packed) << c.name;
    if (!c.packed) continue;
    ASSERT_EQ(out.size(), 16u) << c.name;
    std::array<DWORD, 4> got{};
    std::memcpy(got.data(), out.data(), 16);
    EXPECT_EQ(got, c.out) << c.name;
  }
  std::vector<BYTE> out;
  const BITMAPINFOHEADER h = V4l2TestHeader(2, 2);
  EXPECT_FALSE(kvv4l2::PackFrame(&h, nullptr, 2, 2, &out));
  EXPECT_FALSE(kvv4l2::PackFrame(nullptr, pixels.data(), 2, 2, &out));
}

// Out-of-range devices are refused, and a device whose node is missing
// reads as not connected and fails to open or take frames.
TEST(V4l2Driver, AMissingNodeIsNotConnectedAndTakesNoFrames) {
  const std::u16string path = Plat_LinuxToWinPath(tarn_test::BinDir() + "/Video Hardware Drivers/kvv4l2.dll");
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr);
  auto count = reinterpret_cast<KVVIDEODRIVER_GETDEVICECOUNT>(GetProcAddress(module, "KvVideoDriver_GetDeviceCount"));
  auto query = reinterpret_cast<KVVIDEODRIVER_QUERYDEVICEINFO>(GetProcAddress(module, "KvVideoDriver_QueryDeviceInfo"));
  auto create = reinterpret_cast<KVVIDEODRIVER_CREATEINSTANCE>(GetProcAddress(module, "KvVideoDriver_CreateInstance"));
  ASSERT_TRUE(count && query && create);
  const LONG devices = count();
  EXPECT_GE(devices, 0);
  BYTE area[16] = {};
  GUID guid{};
  DWORD flags = 0;
  WCHAR name[64];
  EXPECT_EQ(query(area, &guid, &flags, name, 64, devices), E_INVALIDARG);
  EXPECT_EQ(query(area, &guid, &flags, name, 64, -1), E_INVALIDARG);
  IKvVideoOutDevice* device = nullptr;
  const int beyond = 64;
  std::memcpy(area, &beyond, sizeof beyond);
  EXPECT_EQ(create(&device, area, 0), E_INVALIDARG);

  // /dev/video63 is no output node on a test machine.
  const int last = 63;
  std::memcpy(area, &last, sizeof last);
  ASSERT_EQ(create(&device, area, 0), S_OK);
  if (device->Probe() == S_OK) {
    device->Release();
    FreeLibrary(module);
    GTEST_SKIP() << "/dev/video63 is a video output node here";
  }
  const BITMAPINFOHEADER h = V4l2TestHeader(4, 4);
  const SIZE size{4, 4};
  EXPECT_EQ(device->SetFormat(&size, 25.0), S_OK) << "remembered for the next open";
  EXPECT_EQ(device->Open(&h), E_FAIL);
  const std::vector<DWORD> pixels(16, 0);
  EXPECT_EQ(device->SendFrame(&h, pixels.data(), FALSE, 0.0, FALSE), E_FAIL);
  EXPECT_EQ(device->Close(), S_OK);
  device->Release();
  FreeLibrary(module);
}

}  // namespace
