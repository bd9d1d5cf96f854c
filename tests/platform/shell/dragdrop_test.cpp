// Drag and drop: a drag started from a list view reaches a registered
// target with its data object; files dropped from the desktop reach the
// registered target as CF_HDROP or an accepting window as WM_DROPFILES,
// also through the SDL2 backend's own event queue under a real display.
#include "platform/shell/dragdrop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/win32.h"
#include "platform/window.h"
#include "platform/window/clipboard.h"
#include "platform/window/listview.h"
#include "support/test_env.h"
#include "tests/platform/window/win_support.h"

using namespace win_test;

namespace {

// A drop target that records what reached it and accepts copies.
class RecordingTarget final : public PlatComObject<IDropTarget> {
 public:
  std::vector<std::string> calls;
  std::vector<std::u16string> files;
  std::string privateBytes;
  DWORD accept = DROPEFFECT_COPY;
  POINTL dropAt{};

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    calls.push_back("enter");
    *effect &= accept;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (calls.empty() || calls.back() != "over") calls.push_back("over");
    *effect &= accept;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
    calls.push_back("drop");
    dropAt = pt;
    FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&hdrop, &medium))) {
      auto drop = reinterpret_cast<HDROP>(medium.hGlobal);
      const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        WCHAR name[MAX_PATH] = {};
        DragQueryFileW(drop, i, name, MAX_PATH);
        files.push_back(name);
      }
      ReleaseStgMedium(&medium);
    }
    FORMATETC own{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"TARN Test Items")), nullptr, DVASPECT_CONTENT, -1,
                  TYMED_HGLOBAL};
    if (SUCCEEDED(data->GetData(&own, &medium))) {
      const char* p = static_cast<const char*>(GlobalLock(medium.hGlobal));
      privateBytes.assign(p, GlobalSize(medium.hGlobal));
      GlobalUnlock(medium.hGlobal);
      ReleaseStgMedium(&medium);
    }
    *effect &= accept;
    return S_OK;
  }
};

// A source that drops when the left button is let go and gives up on Escape.
class ButtonSource final : public PlatComObject<IDropSource> {
 public:
  std::vector<DWORD> feedback;
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    feedback.push_back(effect);
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
};

struct DragRun {
  HRESULT result = E_FAIL;
  DWORD effect = 0;
  bool started = false;
};
DragRun g_run;

IDataObject* MakeData(const std::vector<std::u16string>& files, const std::string& own) {
  IDataObject* data = nullptr;
  EXPECT_EQ(Plat_CreateDataObject(&data), S_OK);
  FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = reinterpret_cast<HGLOBAL>(Plat_CreateDropBlock(files, POINT{}));
  EXPECT_EQ(data->SetData(&hdrop, &medium, TRUE), S_OK);
  FORMATETC mine{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"TARN Test Items")), nullptr, DVASPECT_CONTENT, -1,
                 TYMED_HGLOBAL};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, own.size());
  std::memcpy(GlobalLock(block), own.data(), own.size());
  GlobalUnlock(block);
  medium.hGlobal = block;
  EXPECT_EQ(data->SetData(&mine, &medium, FALSE), S_OK);  // copied: the block stays ours
  GlobalFree(block);
  return data;
}

// The list's parent starts the drag on LVN_BEGINDRAG, as the program's windows do.
bool StartDragOnBeginDrag(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
  if (m != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != LVN_BEGINDRAG) return false;
  g_run.started = true;
  IDataObject* data = MakeData({u"Z:\\loops\\kick.wav", u"Z:\\loops\\snare.wav"}, "item 3");
  auto* source = new ButtonSource;
  g_run.result = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &g_run.effect);
  source->Release();
  data->Release();
  *r = 0;
  return true;
}

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override { g_run = {}; }
  void TearDown() override { Reset(); }
};

TEST_F(DragDrop, ADragFromAListViewDeliversTheDataObjectToTheRegisteredTarget) {
  SetHandler(StartDragOnBeginDrag);
  HWND top = MakeTop(0, 0, 600, 300, WS_POPUP | WS_VISIBLE);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 250, 300, top,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  col.cx = 200;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.pszText = const_cast<LPWSTR>(u"Kick");
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  HWND other = MakeChild(top, 300, 0, 300, 300, 6);
  HWND bin = MakeChild(other, 50, 50, 200, 200, 7);  // the target is an ancestor of the window under the drop
  auto* target = new RecordingTarget;
  EXPECT_EQ(RegisterDragDrop(other, target), S_OK);
  EXPECT_EQ(RegisterDragDrop(other, target), DRAGDROP_E_ALREADYREGISTERED);
  Pump();
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The whole gesture is queued; the drag loop takes its moves and the release off the queue.
  Plat_InjectMouseMove(r.left + 5, r.top + 5);
  Plat_InjectMouseButton(0, true);
  Plat_InjectMouseMove(r.left + 40, r.top + 5);   // starts the drag
  Plat_InjectMouseMove(320, 100);                  // over the target's own window
  Plat_InjectMouseMove(400, 120);                  // over its child
  Plat_InjectMouseButton(0, false);
  Pump();
  ASSERT_TRUE(g_run.started);
  EXPECT_EQ(g_run.result, DRAGDROP_S_DROP);
  EXPECT_EQ(g_run.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(target->calls, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(target->files, (std::vector<std::u16string>{u"Z:\\loops\\kick.wav", u"Z:\\loops\\snare.wav"}));
  EXPECT_EQ(target->privateBytes, "item 3");
  EXPECT_EQ(target->dropAt.x, 400);
  EXPECT_EQ(GetCapture(), nullptr);
  (void)bin;

  // Escape cancels: the target hears it leave and nothing is dropped.
  target->calls.clear();
  g_run = {};
  Plat_InjectMouseMove(r.left + 20, r.top + 5);  // not where the last press was: no double-click
  Plat_InjectMouseButton(0, true);
  Plat_InjectMouseMove(r.left + 60, r.top + 5);
  Plat_InjectMouseMove(400, 120);
  Plat_InjectKey(VK_ESCAPE, true);
  Plat_InjectKey(VK_ESCAPE, false);
  Plat_InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(g_run.result, DRAGDROP_S_CANCEL);
  EXPECT_EQ(g_run.effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(target->calls, (std::vector<std::string>{"enter", "over", "leave"}));

  EXPECT_EQ(RevokeDragDrop(other), S_OK);
  EXPECT_EQ(RevokeDragDrop(other), DRAGDROP_E_NOTREGISTERED);
  target->Release();
}

std::vector<std::u16string> g_dropped;
POINT g_dropPoint{};
bool TakeDropFiles(HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
  if (m != WM_DROPFILES) return false;
  auto drop = reinterpret_cast<HDROP>(w);
  for (UINT i = 0; i < DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
    WCHAR name[MAX_PATH] = {};
    DragQueryFileW(drop, i, name, MAX_PATH);
    g_dropped.push_back(name);
  }
  DragQueryPoint(drop, &g_dropPoint);
  DragFinish(drop);
  *r = 0;
  return true;
}

TEST_F(DragDrop, DesktopDropsReachTheTargetOrAnAcceptingWindow) {
  g_dropped.clear();
  SetHandler(TakeDropFiles);
  HWND top = MakeTop(100, 100, 400, 300, WS_POPUP | WS_VISIBLE);
  HWND left = MakeChild(top, 0, 0, 200, 300, 1);
  HWND right = MakeChild(top, 200, 0, 200, 300, 2);
  // Nobody takes files yet.
  EXPECT_FALSE(Plat_DeliverDesktopDrop(top, {u"Z:\\tmp\\a.wav"}, POINT{150, 150}));
  DragAcceptFiles(top, TRUE);
  EXPECT_TRUE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  // Over a child that does not accept: its accepting ancestor gets WM_DROPFILES at its own coordinates.
  EXPECT_TRUE(Plat_DeliverDesktopDrop(top, {u"Z:\\tmp\\a.wav", u"Z:\\tmp\\b.wav"}, POINT{150, 150}));
  Pump();
  EXPECT_EQ(g_dropped, (std::vector<std::u16string>{u"Z:\\tmp\\a.wav", u"Z:\\tmp\\b.wav"}));
  EXPECT_EQ(g_dropPoint.x, 50);
  EXPECT_EQ(g_dropPoint.y, 50);
  // A registered target comes first, with CF_HDROP in its data object.
  auto* target = new RecordingTarget;
  ASSERT_EQ(RegisterDragDrop(right, target), S_OK);
  g_dropped.clear();
  EXPECT_TRUE(Plat_DeliverDesktopDrop(top, {u"Z:\\tmp\\c.mid"}, POINT{350, 150}));
  Pump();
  EXPECT_TRUE(g_dropped.empty());
  EXPECT_EQ(target->calls, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(target->files, std::vector<std::u16string>{u"Z:\\tmp\\c.mid"});
  EXPECT_EQ(target->dropAt.x, 350);
  // A target that refuses every effect hears it leave.
  target->calls.clear();
  target->accept = DROPEFFECT_NONE;
  EXPECT_TRUE(Plat_DeliverDesktopDrop(top, {u"Z:\\tmp\\d.mid"}, POINT{350, 150}));
  Pump();
  EXPECT_EQ(target->calls, (std::vector<std::string>{"enter", "leave"}));
  RevokeDragDrop(right);
  target->Release();
  (void)left;
}

// Runs messages for up to `ms` of real time, or until `until`.
template <class F>
void PumpFor(int ms, F until) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !until()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
}

// The SDL2 backend under a real display: a drop event in SDL's own queue
// (as the desktop's file manager makes one) reaches the registered target.
// The pane fills the window: the drop lands where the desktop's pointer is,
// and the real pointer (which other tests on the display may move) can only
// report positions inside the window. Routing to the pane under the pointer
// is shown on the headless screen above.
TEST(DragDropSdlThreads, ADropEventOfTheBackendReachesTheRegisteredTarget) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
  HWND top = MakeTop(120, 120, 300, 200, WS_POPUP | WS_VISIBLE);
  HWND pane = MakeChild(top, 0, 0, 300, 200, 3);
  UpdateWindow(top);
  auto* target = new RecordingTarget;
  ASSERT_EQ(RegisterDragDrop(pane, target), S_OK);
  Plat_InjectMouseMove(120 + 150, 120 + 80);  // the desktop's pointer over the pane
  Pump();
  bool pushed = false;
  for (int i = 0; i < 40 && !pushed; ++i) {  // until the backend shows the window
    PumpFor(100, [] { return false; });
    pushed = Plat_WindowBackend()->InjectDesktopDropForTests(top, "/tmp/dropped loop.wav");
  }
  ASSERT_TRUE(pushed);
  PumpFor(20000, [&] { return !target->files.empty(); });
  EXPECT_EQ(target->files, std::vector<std::u16string>{u"Z:\\tmp\\dropped loop.wav"});
  RevokeDragDrop(pane);
  target->Release();
  Reset();
  Plat_SelectWindowBackend("headless");
}

}  // namespace
