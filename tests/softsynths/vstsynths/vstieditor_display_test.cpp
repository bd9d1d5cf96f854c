// Debian's Nekobi opens its own editor in the instrument page's site on a
// real X display (Xvfb in CI), as an X11 window inside the site's native
// window, and takes it away when the page closes. Skipped without a display,
// without xwininfo or without the instrument.
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/proppage.h"
#include "platform/window.h"
#include "platform/window/backend.h"
#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;

// What a command printed (its exit status in `status`).
std::string VstiEdRun(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// The X windows directly inside `window` (none when it is gone).
std::vector<unsigned long> VstiEdChildren(uintptr_t window) {
  int status = 0;
  const std::string tree = VstiEdRun("xwininfo -children -id " + std::to_string(window), &status);
  std::vector<unsigned long> ids;
  if (status != 0) return ids;
  // The list follows the line "N child(ren):", one window a line.
  std::istringstream lines(tree);
  std::string line;
  bool listed = false;
  while (std::getline(lines, line)) {
    const size_t hex = line.find("0x");
    if (listed && hex != std::string::npos) ids.push_back(std::stoul(line.substr(hex), nullptr, 16));
    if (line.find("child") != std::string::npos && line.find(':') != std::string::npos) listed = true;
  }
  return ids;
}

// The editor draws with OpenGL: Mesa's driver keeps a few blocks it made
// and is unloaded when the editor's display closes. Kept mapped to the end,
// it is named by the leak checker (and passed over there), not an unknown
// module.
void VstiEdKeepGlDriver() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t at = line.find('/');
    if (at == std::string::npos || line.find("_dri.so") == std::string::npos) continue;
    dlopen(line.substr(at).c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
}

bool VstiEdExists(unsigned long window) {
  int status = 0;
  VstiEdRun("xwininfo -id " + std::to_string(window), &status);
  return status == 0;
}

// Runs the page's messages (its idle timer too) until `until` holds, for at
// most `ms` of real time.
template <class F>
bool VstiEdPumpUntil(int ms, F until) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (until()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return until();
}

TEST(VstiEditorSdlThreads, NekobiEditorOpensInTheSiteAndGoesOnClose) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  const std::string path = "/usr/lib/vst/Nekobi-vst.so";
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  if (std::system("command -v xwininfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "xwininfo is not installed";
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));

  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* device = vsti_test::LoadDevice(path, &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  IUnknown* object = static_cast<IKvSoftSynthDevice*>(device);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND parent = CreateWindowExW(0, u"STATIC", u"Nekobi", WS_POPUP | WS_VISIBLE, 0, 0, 900, 600, nullptr, nullptr,
                                nullptr, nullptr);
  const RECT rect{0, 0, 900, 600};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  HWND site = GetDlgItem(pane, 1238);
  ASSERT_NE(site, nullptr);

  // The site has its native window; the editor's window appears inside it,
  // and the site takes the editor's size.
  const uintptr_t native = Plat_GetNativeWindow(site);
  ASSERT_NE(native, 0u);
  EXPECT_EQ(Plat_GetNativeWindow(site), native);
  EXPECT_TRUE(VstiEdPumpUntil(10000, [&] { return !VstiEdChildren(native).empty(); }));
  VstiEdKeepGlDriver();
  const std::vector<unsigned long> editor = VstiEdChildren(native);
  ASSERT_FALSE(editor.empty());
  VstEditorRect* bounds = nullptr;
  device->VstiDispatch(kVstEffEditGetRect, 0, 0, &bounds, 0.0f);
  ASSERT_NE(bounds, nullptr);
  RECT client{};
  GetClientRect(site, &client);
  EXPECT_EQ(client.right, bounds->right - bounds->left);
  EXPECT_EQ(client.bottom, bounds->bottom - bounds->top);

  // Closing the page closes the editor: its window and the site's go.
  ASSERT_EQ(page->Deactivate(), S_OK);
  EXPECT_FALSE(VstiEdExists(editor.front()));
  EXPECT_TRUE(VstiEdPumpUntil(10000, [&] { return !VstiEdExists(native); }));

  page->SetObjects(0, nullptr);
  page = nullptr;
  DestroyWindow(parent);
  device->Release();
  Plat_ShutdownWindowBackend();
}

}  // namespace
