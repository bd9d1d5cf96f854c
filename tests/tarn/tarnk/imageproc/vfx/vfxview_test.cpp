// A filter's property page, the video kit's one-slider page: created from
// the plug-in's page list, given the host's site and the transform,
// activated in the parent at its own size, shown and hidden by moves. Its
// pixels land in that rectangle of the parent and nowhere else (on the
// headless screen, and on a real X display when there is one); moving its
// slider by messages changes the plug-in, and the filter stream written
// afterwards holds the new state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/modules/module.h"
#include "platform/registry/registry_store.h"
#include "platform/threads/wait.h"
#include "platform/win32.h"
#include "platform/window/backend.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"
#include "tarnk/imageproc/vfx/vfxobjectmap.h"
#include "tarnk/imageproc/vfx/vfxregistry.h"
#include "tests/fixtures/vfxkit/vfxkit_api.h"
#include "tests/tarn/tarnk/imageproc/vfx/vfxkit_register.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

constexpr int kVfxViewLeft = 100, kVfxViewTop = 100;  // the parent on the screen
constexpr int kVfxViewWidth = 400, kVfxViewHeight = 200;
const std::string kVfxViewWhite = "255,255,255";
const std::string kVfxViewPage = "32,64,128";  // VFXKIT_PAGE_RGB

// "r,g,b" of a pixel of a PNG, as ImageMagick reads it.
std::string VfxViewPixel(const std::string& png, int x, int y) {
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  return imagingtest::RunCapture("convert '" + png + "' -format '%[fx:int(255*" + at + ".r+0.5)],%[fx:int(255*" +
                                 at + ".g+0.5)],%[fx:int(255*" + at + ".b+0.5)]' info: 2>/dev/null");
}

// The least of all channels once the page's rectangle is painted white:
// 1 when nothing outside the page was drawn on.
double VfxViewOutsideMinimum(const std::string& png, int left, int top) {
  const std::string crop = std::to_string(kVfxViewWidth) + "x" + std::to_string(kVfxViewHeight) + "+" +
                           std::to_string(left) + "+" + std::to_string(top);
  const std::string page = "0,0 " + std::to_string(VFXKIT_PAGE_WIDTH - 1) + "," +
                           std::to_string(VFXKIT_PAGE_HEIGHT - 1);
  const std::string report = imagingtest::RunCapture("convert '" + png + "' -crop " + crop +
                                                     " +repage -fill white -draw 'rectangle " + page +
                                                     "' -format '%[fx:minima]' info: 2>/dev/null");
  return std::atof(report.c_str());
}

LRESULT CALLBACK VfxViewParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class VfxViewPage {
 public:
  // Registered: the plug-in and its page in the test registry; otherwise
  // the caller finds them some other way (a private folder).
  explicit VfxViewPage(bool registered = true) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
    if (registered) {
      EXPECT_TRUE(vfxtest::RegisterKitClass(CLSID_VfxKitParams, u"Params"));
      EXPECT_TRUE(vfxtest::RegisterKitClass(CLSID_VfxKitPage, u"Page", vfxtest::KitModule(), false));
    }
    kit_ = LoadLibraryW(Plat_LinuxToWinPath(vfxtest::KitModule()).c_str());
    EXPECT_NE(kit_, nullptr);
  }
  ~VfxViewPage() {
    KvVideoFilterCache_UnInit(&record);
    KvVideoPlugin_SetToNonSharedMode(nullptr, nullptr, FALSE, nullptr, 0, 0);
    if (parent) DestroyWindow(parent);
    if (kit_) FreeLibrary(kit_);
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }
  HWND MakeParent() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = VfxViewParentProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"VfxViewParent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"VfxViewParent", u"Page", WS_POPUP | WS_VISIBLE, kVfxViewLeft, kVfxViewTop,
                             kVfxViewWidth, kVfxViewHeight, nullptr, nullptr, nullptr, nullptr);
    return parent;
  }
  std::string Calls() {
    auto calls = reinterpret_cast<VFXKIT_PAGECALLSPROC>(GetProcAddress(kit_, VFXKIT_PAGECALLS));
    if (!calls) return {};
    std::string text(size_t(calls(nullptr, 0)) + 1, '\0');
    text.resize(size_t(calls(text.data(), int(text.size()))));
    return text;
  }
  // The page's slider: the page is the parent's child, the slider its own.
  HWND Slider() const {
    HWND page = GetWindow(parent, GW_CHILD);
    return page ? GetWindow(page, GW_CHILD) : nullptr;
  }
  // The plug-in's state as the filter stream holds it (after the 52-byte header).
  float PersistedState() {
    PlatComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    EXPECT_EQ(record.Persist(s.get(), 0), S_OK);
    BYTE bytes[56] = {};
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    s->Read(bytes, sizeof bytes, &got);
    EXPECT_EQ(got, 56u);
    float state = -1;
    std::memcpy(&state, bytes + KVVFX_FILTER_HEADER, 4);
    return state;
  }
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  tKVVIDEOFILTERCACHE record{};
  HWND parent = nullptr;

 private:
  tarn_test::TempDir registry_;
  HMODULE kit_ = nullptr;
};

TEST(VfxView, ThePageIsShownInItsRectangleAndItsSliderChangesThePlugin) {
  VfxViewPage t;
  ASSERT_NE(t.MakeParent(), nullptr);
  ASSERT_EQ(KvVideoFilterCache_Init(&t.record, &CLSID_VfxKitParams, 2, nullptr, 0, 0), S_OK);
  ASSERT_EQ(KvVideoFilterCache_InitView(&t.record, 0, t.parent, 0), S_OK);
  ASSERT_NE(t.record.view.page, nullptr);
  EXPECT_EQ(t.record.view.pageCount, 1u);
  EXPECT_EQ(t.record.view.info.size.cx, VFXKIT_PAGE_WIDTH);
  ASSERT_NE(t.Slider(), nullptr);
  EXPECT_FALSE(IsWindowVisible(GetWindow(t.parent, GW_CHILD)));  // made hidden

  ASSERT_EQ(KvVfxView_ShowPropPage(&t.record.view), S_OK);
  EXPECT_EQ(t.record.view.shown, 1u);
  const std::string want = "site 1024\nobjects 1\ninfo " + std::to_string(sizeof(PROPPAGEINFO)) +
                           "\nactivate 0,0,160,48\nmove 0,0,160,48\nshow 1\n";
  EXPECT_EQ(t.Calls(), want);

  // Its pixels in the rectangle, none outside; the slider at the plug-in's 0.25.
  tarn_test::TempDir shots;
  VfxViewPage::Pump();
  UpdateWindow(t.parent);
  ASSERT_TRUE(Plat_SaveWindowPng(t.parent, shots.winPath("shown.png").c_str()));
  const std::string shown = shots.file("shown.png");
  for (POINT corner : {POINT{0, 0}, POINT{159, 0}, POINT{0, 47}, POINT{159, 47}}) {
    EXPECT_EQ(VfxViewPixel(shown, int(corner.x), int(corner.y)), kVfxViewPage) << corner.x << "," << corner.y;
  }
  EXPECT_EQ(VfxViewPixel(shown, 160, 10), kVfxViewWhite);
  EXPECT_EQ(VfxViewPixel(shown, 10, 48), kVfxViewWhite);
  EXPECT_EQ(VfxViewOutsideMinimum(shown, 0, 0), 1.0);
  EXPECT_EQ(SendMessageW(t.Slider(), TBM_GETPOS, 0, 0), 25);

  // Two pages along by keys: the plug-in now holds 0.65, and so does its stream.
  SendMessageW(t.Slider(), WM_KEYDOWN, VK_NEXT, 0);
  SendMessageW(t.Slider(), WM_KEYDOWN, VK_NEXT, 0);
  SendMessageW(t.Slider(), WM_KEYUP, VK_NEXT, 0);
  EXPECT_EQ(SendMessageW(t.Slider(), TBM_GETPOS, 0, 0), 65);
  EXPECT_EQ(t.PersistedState(), 0.65f);

  ASSERT_EQ(KvVfxView_HidePropPage(&t.record.view), S_OK);
  EXPECT_EQ(t.record.view.shown, 1u);  // hiding only moves the page away
  VfxViewPage::Pump();
  UpdateWindow(t.parent);
  ASSERT_TRUE(Plat_SaveWindowPng(t.parent, shots.winPath("hidden.png").c_str()));
  EXPECT_EQ(VfxViewPixel(shots.file("hidden.png"), 10, 10), kVfxViewWhite);

  KvVideoFilterCache_UnInit(&t.record);  // takes the view down as well
  const std::string calls = t.Calls();
  EXPECT_NE(calls.find("move 0,0,0,0\ndeactivate\nobjects 0\n"), std::string::npos) << calls;
  EXPECT_EQ(GetWindow(t.parent, GW_CHILD), nullptr);
}

// In non-shared mode the plug-in and its page both come from the private
// folder's DLL: neither class is registered.
TEST(VfxView, InNonSharedModeThePageComesFromThePrivateFolder) {
  VfxViewPage t(false);
  tarn_test::TempDir files;
  std::filesystem::create_directories(files.file("private"));
  std::filesystem::copy_file(vfxtest::KitModule(), files.file("private/vfxkit.dll"));
  HKVMETRIC caller = nullptr;
  ASSERT_EQ(KvMetric_Open(&caller, u"VfxViewTest", 1, u"Video"), S_OK);
  ASSERT_EQ(KvVideoPlugin_SetToNonSharedMode(Plat_LinuxToWinPath(files.file("private")).c_str(), caller, TRUE,
                                             nullptr, 0, 0),
            S_OK);
  ASSERT_NE(t.MakeParent(), nullptr);
  ASSERT_EQ(KvVideoFilterCache_Init(&t.record, &CLSID_VfxKitParams, 2, nullptr, 0, 0), S_OK);
  ASSERT_EQ(KvVideoFilterCache_InitView(&t.record, 0, t.parent, 0), S_OK);
  ASSERT_NE(t.record.view.page, nullptr);
  ASSERT_EQ(KvVfxView_ShowPropPage(&t.record.view), S_OK);
  SendMessageW(t.Slider(), WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(t.PersistedState(), 0.0f);
  KvVideoFilterCache_UnInit(&t.record);
  KvVideoPlugin_SetToNonSharedMode(nullptr, nullptr, FALSE, nullptr, 0, 0);
  KvMetric_Close(caller);
}

// The same page on a real X display (Xvfb in CI): the screen shows it in its
// rectangle of the parent and nothing of it outside.
TEST(VfxViewDisplay, ThePageIsOnTheScreenInItsRectangle) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
  {
    VfxViewPage t;
    ASSERT_NE(t.MakeParent(), nullptr);
    ASSERT_EQ(KvVideoFilterCache_Init(&t.record, &CLSID_VfxKitParams, 2, nullptr, 0, 0), S_OK);
    ASSERT_EQ(KvVideoFilterCache_InitView(&t.record, 0, t.parent, 0), S_OK);
    ASSERT_EQ(KvVfxView_ShowPropPage(&t.record.view), S_OK);
    SendMessageW(t.Slider(), WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(t.PersistedState(), 1.0f);

    // The desktop window takes a moment to appear and present: bounded tries.
    tarn_test::TempDir shots;
    const std::string shot = shots.file("screen.png");
    // Another program's window may pass over ours for a moment: a shot
    // counts once the page's corner shows and nothing lies outside it.
    std::string corner;
    double outside = 0;
    for (int i = 0; i < 20 && (corner != kVfxViewPage || outside != 1.0); ++i) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        VfxViewPage::Pump();
      }
      ASSERT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
      corner = VfxViewPixel(shot, kVfxViewLeft + VFXKIT_PAGE_WIDTH - 1, kVfxViewTop + VFXKIT_PAGE_HEIGHT - 1);
      outside = VfxViewOutsideMinimum(shot, kVfxViewLeft, kVfxViewTop);
    }
    EXPECT_EQ(corner, kVfxViewPage);
    EXPECT_EQ(outside, 1.0);
    EXPECT_EQ(VfxViewPixel(shot, kVfxViewLeft, kVfxViewTop), kVfxViewPage);
    EXPECT_EQ(VfxViewPixel(shot, kVfxViewLeft + VFXKIT_PAGE_WIDTH, kVfxViewTop + 10), kVfxViewWhite);
  }
  Plat_ShutdownWindowBackend();
}

}  // namespace
