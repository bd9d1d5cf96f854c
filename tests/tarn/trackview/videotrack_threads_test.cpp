// The video strip's frame cache with its worker thread, over a project video
// the test lends frame by frame: the worker renders a frame of one view's
// cache and posts its completion while that view closes, then another view
// opens and asks for a frame. Hand-offs are explicit (the worker waits in
// the read until told to go on); nothing sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/window.h"
#include "platform/window/wnd.h"
#include "project/project.h"
#include "tarnk/media/fileio/mediaread.h"
#include "trackview/trackview.h"
#include "trackview/videotrack.h"
#include "video/videocache.h"

namespace {

constexpr DWORD kVtfWaitMs = 20000;  // a bound on a hand-off that never comes, not a pause

// The project's video stream: a 4 x 4 frame for any number; a read can be
// held until the test lets it go on.
class VtfReader final : public PlatComObject<IKvReadVideoStream> {
 public:
  VtfReader() {
    header_.biSize = sizeof header_;
    header_.biWidth = header_.biHeight = 4;
    header_.biPlanes = 1;
    header_.biBitCount = 32;
    header_.biCompression = BI_RGB;
    for (DWORD& p : pixels_) p = 0x00336699;
  }
  ~VtfReader() override {
    CloseHandle(entered);
    CloseHandle(proceed);
  }
  // The next read signals `entered` and waits for `proceed`.
  std::atomic<bool> holdNext{false};
  HANDLE entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE proceed = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    *level = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* length) override {
    *length = 40'000'000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameSource(IUnknown** source) override {
    *source = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFrameRate(double* rate) override {
    *rate = 25.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* count) override {
    *count = 100;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER*, DWORD, DWORD*, BYTE*, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG, void** pixels, LONG* stride, BITMAPINFOHEADER** header, DWORD,
                                      LONGLONG*, DWORD, void*) override {
    if (holdNext.exchange(false)) {
      SetEvent(entered);
      if (WaitForSingleObject(proceed, kVtfWaitMs) != WAIT_OBJECT_0) return E_FAIL;
    }
    *pixels = pixels_;
    *stride = 16;
    *header = &header_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved18(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDecodeScale(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDirectFormat(DWORD*, DWORD*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* rate) override {
    *rate = 25.0;
    return S_OK;
  }

 private:
  BITMAPINFOHEADER header_{};
  DWORD pixels_[16];
};

// A view's window: the completions it receives, handed to its view as the
// track view's window hands them.
std::map<HWND, std::vector<LPARAM>> g_vtfReceived;

LRESULT CALLBACK VtfWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && LOWORD(wParam) == KVCMD_VIDEO_FRAME_READY) {
    g_vtfReceived[window].push_back(lParam);
    if (auto* view = reinterpret_cast<tKVTRACKVIEW*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      VideoTrack_OnFrameReady(view, lParam);
    return 0;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

class VideoTrackFramesThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VideoCache_Start(), S_OK);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    reader_ = new VtfReader();
    reader_->AddRef();  // one for the project, one for the test
    project_->videoInterface = static_cast<IKvReadVideoStream*>(reader_);
    WNDCLASSW wc{};
    wc.lpfnWndProc = VtfWindowProc;
    wc.lpszClassName = u"VideoTrackFramesThreadsView";
    RegisterClassW(&wc);
    g_vtfReceived.clear();
  }
  void TearDown() override {
    for (tKVTRACKVIEW* v : {&a_, &b_}) {
      VideoTrack_Free(v);
      if (v->window) DestroyWindow(v->window);
    }
    if (project_) Project_Destroy(project_, 0);
    VideoCache_Stop();
    if (reader_) reader_->Release();
    g_vtfReceived.clear();
  }
  void Open(tKVTRACKVIEW* view) {
    TrackView_InitData(view, nullptr);
    view->project = project_;
    view->window = CreateWindowExW(0, u"VideoTrackFramesThreadsView", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
    SetWindowLongPtrW(view->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    VideoTrack_PrepareCache(view, 16, 12);
  }
  void Want(tKVTRACKVIEW* view, int64_t frame) {
    VideoTrack_WantFrame(view, frame);
    VideoTrack_CommitWants(view);
  }
  // Dispatches what is posted; with `until`, waits (bounded) for a
  // completion to that window first.
  void Deliver(HWND until = nullptr) {
    MSG m;
    bool arrived = until == nullptr;
    for (;;) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        arrived |= m.hwnd == until && m.message == WM_COMMAND && LOWORD(m.wParam) == KVCMD_VIDEO_FRAME_READY;
        DispatchMessageW(&m);
      }
      if (arrived || MsgWaitForMultipleObjects(0, nullptr, FALSE, kVtfWaitMs, QS_POSTMESSAGE) != WAIT_OBJECT_0) return;
    }
  }

  tKVPROJECT* project_ = nullptr;
  VtfReader* reader_ = nullptr;
  tKVTRACKVIEW a_{}, b_{};
};

TEST_F(VideoTrackFramesThreads, AClosedViewGetsNoCompletionAndTheViewOpenedAfterGetsItsOwn) {
  Open(&a_);
  const LPARAM tokenA = VideoTrack_Token(&a_);
  ASSERT_NE(tokenA, 0);
  reader_->holdNext = true;
  Want(&a_, 0);
  ASSERT_EQ(WaitForSingleObject(reader_->entered, kVtfWaitMs), WAIT_OBJECT_0) << "the worker reads A's frame";
  // A closes while the worker finishes its frame and posts the completion:
  // once the strip is freed its token names nothing.
  SetEvent(reader_->proceed);
  VideoTrack_Free(&a_);
  EXPECT_FALSE(VideoTrack_PostCompletion(tokenA));

  Open(&b_);
  const LPARAM tokenB = VideoTrack_Token(&b_);
  ASSERT_NE(tokenB, 0);
  EXPECT_NE(tokenB, tokenA);
  // Whatever the worker posted for A before it closed reaches no view.
  a_.aux = b_.aux = 0;
  Deliver();
  EXPECT_FALSE(a_.aux & KVTVA_REPAINT);
  EXPECT_FALSE(b_.aux & KVTVA_REPAINT);
  for (LPARAM token : g_vtfReceived[a_.window]) EXPECT_EQ(token, tokenA);
  EXPECT_TRUE(g_vtfReceived[b_.window].empty());

  // B's own frame: its completion, with its token, repaints B alone.
  Want(&b_, 1);
  Deliver(b_.window);
  EXPECT_EQ(g_vtfReceived[b_.window], (std::vector<LPARAM>{tokenB}));
  EXPECT_TRUE(b_.aux & KVTVA_REPAINT);
  EXPECT_FALSE(a_.aux & KVTVA_REPAINT);
}

}  // namespace
