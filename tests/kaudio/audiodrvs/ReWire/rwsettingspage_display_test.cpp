// The driver's settings page on a real X display (Xvfb in CI), used with
// the mouse and keyboard through xdotool: its priority list drops down with
// the device's priority lit, numbers typed into the fields are checked when
// the pointer moves the focus on, and the values the page set are saved.
// Skipped without a display, xdotool or ImageMagick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwaudiodevice.h"
#include "kaudio/audiodrvs/ReWire/rwdeviceside.h"
#include "platform/com/proppage.h"
#include "platform/gdi/syscolor.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/backend.h"
#include "platform/window/combobox.h"
#include "support/test_env.h"
#include "tests/kaudio/audiodrvs/ReWire/rwfake_engine.h"

namespace {

// Runs the windows' messages for at most `ms` of real time, or until `until`.
template <class F>
bool RwPageDisplay_PumpUntil(int ms, F until) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (until()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  return until();
}

// xdotool with the windows' messages running meanwhile, so that what it
// does reaches them.
void RwPageDisplay_Xdo(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  RwPageDisplay_PumpUntil(150, [] { return false; });
}

std::u16string RwPageDisplay_Text(HWND field) {
  WCHAR text[64] = {};
  GetWindowTextW(field, text, 64);
  return text;
}

POINT RwPageDisplay_Centre(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string RwPageDisplay_At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// The screen's pixels down one column from (x, top), `count` rows, as
// 0xRRGGBB.
std::vector<uint32_t> RwPageDisplay_Column(int x, int top, int count) {
  tarn_test::TempDir dir;
  const std::string shot = dir.file("screen.png");
  std::vector<uint32_t> pixels;
  if (std::system(("import -window root '" + shot + "'").c_str()) != 0) return pixels;
  const std::string cmd = "convert '" + shot + "' -crop 1x" + std::to_string(count) + "+" + std::to_string(x) + "+" +
                          std::to_string(top) + " -depth 8 txt:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return pixels;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    unsigned r = 0, g = 0, b = 0;
    const char* at = std::strchr(line, '(');
    if (line[0] == '#' || !at || std::sscanf(at, "(%u,%u,%u", &r, &g, &b) != 3) continue;
    pixels.push_back(r << 16 | g << 8 | b);
  }
  pclose(p);
  return pixels;
}

// The first and last row of the column in `colour`; -1 and -1 without one.
std::pair<int, int> RwPageDisplay_Band(const std::vector<uint32_t>& column, uint32_t colour) {
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(column.size()); ++i) {
    if (column[i] != colour) continue;
    if (first < 0) first = i;
    last = i;
  }
  return {first, last};
}

TEST(RwSettingsPageDisplay, TheMouseAndKeysSetThePortsAndThePriorityShowsLit) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
  struct BackToHeadless {
    ~BackToHeadless() { Plat_SelectWindowBackend("headless"); }
  } back;

  // Priority -2 is "Lowest", the sixth row.
  auto* device = new RwAudioDevice(4, 2, true, -2);
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  IUnknown* object = static_cast<IKvMultiPortDevice*>(device);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND parent = CreateWindowExW(0, u"STATIC", u"ReWire Driver", WS_POPUP | WS_VISIBLE, 100, 100, 220, 220, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const RECT rect{0, 0, 204, 204};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  HWND stereo = GetDlgItem(pane, 1251);
  HWND mono = GetDlgItem(pane, 1255);
  HWND priority = GetDlgItem(pane, 1007);
  ASSERT_TRUE(stereo && mono && priority);
  UpdateWindow(parent);

  // The list drops down under the pointer; the lit row is the sixth. The
  // desktop window takes a moment to appear: until it does, clicks land on
  // the bare display and are tried again.
  const POINT combo = RwPageDisplay_Centre(priority);
  for (int i = 0; i < 30 && SendMessageW(priority, CB_GETDROPPEDSTATE, 0, 0) == 0; ++i) {
    RwPageDisplay_PumpUntil(300, [] { return false; });
    RwPageDisplay_Xdo("mousemove " + RwPageDisplay_At(combo) + " click 1");
  }
  ASSERT_NE(SendMessageW(priority, CB_GETDROPPEDSTATE, 0, 0), 0) << "the priority list did not drop down";
  RECT face{};
  GetWindowRect(priority, &face);
  const int rowHeight = static_cast<int>(SendMessageW(priority, CB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(rowHeight, 0);
  const uint32_t lit = GetSysColor(COLOR_HIGHLIGHT);
  const uint32_t litRgb = (lit & 0xFF) << 16 | (lit & 0xFF00) | (lit >> 16 & 0xFF);
  std::pair<int, int> band{-1, -1};
  for (int i = 0; i < 20 && band.first < 0; ++i) {
    RwPageDisplay_PumpUntil(200, [] { return false; });  // painted and presented
    band = RwPageDisplay_Band(RwPageDisplay_Column(face.left + 10, face.bottom, rowHeight * 7 + 4), litRgb);
  }
  ASSERT_GE(band.first, 0) << "no row of the dropped list is lit";
  const int litRow = ((band.first + band.second) / 2) / rowHeight;
  EXPECT_EQ(litRow, 5) << "lit from " << band.first << " to " << band.second << ", rows of " << rowHeight;
  RwPageDisplay_Xdo("key Escape");

  // 30 typed into the stereo field reads 26 once the pointer moves on to
  // the mono field; 5 typed there reads 6 once it moves back.
  struct Entry {
    HWND field;
    HWND next;
    const char* typed;
    const char16_t* shown;
  } entries[] = {{stereo, mono, "30", u"26"}, {mono, stereo, "5", u"6"}};
  for (const Entry& e : entries) {
    RwPageDisplay_Xdo("mousemove " + RwPageDisplay_At(RwPageDisplay_Centre(e.field)) + " click 1");
    ASSERT_TRUE(RwPageDisplay_PumpUntil(5000, [&] { return GetFocus() == e.field; })) << e.typed;
    RwPageDisplay_Xdo("key End BackSpace BackSpace BackSpace");
    RwPageDisplay_Xdo(std::string("type ") + e.typed);
    // The typed text is in the field before the pointer leaves it: a loaded
    // machine may hand the keys over later than the click.
    ASSERT_TRUE(RwPageDisplay_PumpUntil(5000, [&] { return Plat_ToUtf8(RwPageDisplay_Text(e.field)) == e.typed; }))
        << e.typed << " read " << Plat_ToUtf8(RwPageDisplay_Text(e.field));
    RwPageDisplay_Xdo("mousemove " + RwPageDisplay_At(RwPageDisplay_Centre(e.next)) + " click 1");
    EXPECT_TRUE(RwPageDisplay_PumpUntil(5000, [&] { return RwPageDisplay_Text(e.field) == e.shown; }))
        << e.typed << " read " << Plat_ToUtf8(RwPageDisplay_Text(e.field));
  }
  EXPECT_EQ(device->Settings().extraStereo, 52);
  EXPECT_EQ(device->Settings().extraMono, 6);

  // Saved and read back from the registry.
  const std::u16string key = std::u16string(RW_REGISTRY_KEY) + u"\\" + kRwDeviceName;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RwDeviceSide_WriteSettings(device->Settings().extraStereo, device->Settings().extraMono), ERROR_SUCCESS);
  DWORD value = 0, bytes = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"ExtraChannels", RRF_RT_REG_DWORD, nullptr, &value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 52u);
  int32_t savedStereo = 0, savedMono = 0;
  DWORD allow = 0;
  RwDeviceSide_ReadSettings(&savedStereo, &savedMono, &allow);
  EXPECT_EQ(savedStereo, 52);
  EXPECT_EQ(savedMono, 6);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());

  page->Deactivate();
  DestroyWindow(parent);
  page->SetObjects(0, nullptr);
  device->Release();
}

}  // namespace
