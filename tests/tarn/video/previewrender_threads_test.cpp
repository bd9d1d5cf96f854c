// The preview render object: its one interface, the frame of a time, device
// latency, playback statistics, a burst of seeks leaving one frame to show
// while the "VideoRender" thread is busy, and playing that follows the
// output's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/tarn/video/video_fixture.h"
#include "video/previewrender.h"

namespace {

using videotest::SolidStream;

// Its first read waits until the test opens the gate.
class PreviewGateStream final : public SolidStream {
 public:
  PreviewGateStream() : SolidStream(8, 6, 25.0, 100) {}
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG frame, void** pixels, LONG* stride, BITMAPINFOHEADER** header,
                                      DWORD reserved, LONGLONG* read, DWORD flags, void* target) override {
    {
      std::unique_lock<std::mutex> hold(lock_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return open_; });
    }
    return SolidStream::ReadFrame(frame, pixels, stride, header, reserved, read, flags, target);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

TEST(PreviewRender, FrameOfTimeLatencyAndStats) {
  EXPECT_EQ(VideoPreview_FrameOfTime(10000000, 25.0), 25);
  EXPECT_EQ(VideoPreview_FrameOfTime(9999900, 25.0), 24);
  EXPECT_EQ(VideoPreview_LatencyFrames(3, 24.0), 2);
  EXPECT_EQ(VideoPreview_LatencyFrames(3, 30.0), 3);
  struct Case {
    int64_t interval;  // 100 ns
    bool playing;
    double measured;
  };
  for (const Case& c : {Case{500000, true, 20.0}, Case{401000, true, 25.0}, Case{500000, false, 25.0}}) {
    int64_t ring[32];
    for (int64_t& i : ring) i = c.interval;
    double stats[3];
    VideoPreview_Stats(25.0, ring, 40, c.playing, stats);
    EXPECT_DOUBLE_EQ(stats[0], 25.0);
    EXPECT_NEAR(stats[1], c.measured, 1e-9) << c.interval;
  }
}

TEST(PreviewRender, AnswersOnlyItsOwnInterface) {
  IKvAXVideoPreview* preview = nullptr;
  ASSERT_EQ(KvAXFunc_GetVideoPreviewClass2(&preview), S_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(preview->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(preview->QueryInterface(IID_IKvAXVideoPreview, &out), S_OK);
  EXPECT_EQ(preview->ShowFrame(0), E_FAIL) << "not opened";
  static_cast<IKvAXVideoPreview*>(out)->Release();
  EXPECT_EQ(preview->Release(), 0u);
}

TEST(PreviewRenderThreads, SeeksWhileBusyLeaveOneFrameToShow) {
  IKvAXVideoPreview* preview = nullptr;
  ASSERT_EQ(KvAXFunc_GetVideoPreviewClass2(&preview), S_OK);
  tKVVIDEOPARAMS init{};
  init.frameRate = 25.0;
  ASSERT_EQ(preview->Attach(nullptr, &init), S_OK);
  const RECT rect{0, 0, 8, 6};
  preview->SetRect(&rect, 0);
  auto* media = new PreviewGateStream();
  ASSERT_EQ(preview->SetMediaSource(media), S_OK);
  ASSERT_EQ(preview->ShowFrame(0), S_OK);
  media->WaitEntered();
  for (int64_t t : {4000000, 8000000, 12000000}) ASSERT_EQ(preview->ShowFrame(t), S_OK);
  media->Open();
  preview->Stop();  // returns once the thread has taken the stop after the show
  ASSERT_EQ(media->reads.size(), 2u);
  EXPECT_EQ(media->reads[1], 30) << "the last seek is the one shown";
  EXPECT_EQ(media->returned, media->lent);
  preview->SetMediaSource(nullptr);
  preview->Release();
  media->Release();
}

// A clock the test moves by hand.
class PreviewManualClock final : public PlatComObject<IKvClock> {
 public:
  std::atomic<int64_t> now{0};
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* time) override {
    *time = now.load();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) override {
    *ms = DWORD(now.load() / 10000);
    return S_OK;
  }
};

// Tells the test each frame read.
class PreviewWatchedStream final : public SolidStream {
 public:
  PreviewWatchedStream() : SolidStream(8, 6, 25.0, 100) {}
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG frame, void** pixels, LONG* stride, BITMAPINFOHEADER** header,
                                      DWORD reserved, LONGLONG* read, DWORD flags, void* target) override {
    const HRESULT hr = SolidStream::ReadFrame(frame, pixels, stride, header, reserved, read, flags, target);
    std::lock_guard<std::mutex> hold(lock_);
    last_ = frame;
    changed_.notify_all();
    return hr;
  }
  // Whether frame `n` is read within ten seconds.
  bool WaitFor(LONGLONG n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return last_ == n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  LONGLONG last_ = -1;
};

// Playing, the renderer shows the frame of its output's clock and follows
// the clock when it moves on: 1.0 s is frame 25 at 25 fps, 2.0 s frame 50.
TEST(PreviewRenderThreads, PlayFollowsTheOutputClock) {
  IKvAXVideoPreview* preview = nullptr;
  ASSERT_EQ(KvAXFunc_GetVideoPreviewClass2(&preview), S_OK);
  tKVVIDEOPARAMS init{};
  init.frameRate = 25.0;
  ASSERT_EQ(preview->Attach(nullptr, &init), S_OK);
  const RECT rect{0, 0, 8, 6};
  preview->SetRect(&rect, 0);
  auto* clock = new PreviewManualClock();
  auto* media = new PreviewWatchedStream();
  ASSERT_EQ(preview->SetMediaSource(media), S_OK);
  preview->SetOption(reinterpret_cast<DWORD_PTR>(static_cast<IKvClock*>(clock)));
  clock->now = 10000000;
  ASSERT_EQ(preview->Run2(), S_OK);
  EXPECT_TRUE(media->WaitFor(25)) << "playing at 1.0 s did not show frame 25";
  clock->now = 20000000;
  EXPECT_TRUE(media->WaitFor(50)) << "the clock at 2.0 s did not move the picture to frame 50";
  preview->Stop2();
  EXPECT_EQ(media->returned, media->lent);
  preview->SetMediaSource(nullptr);
  preview->SetOption(0);
  preview->Release();
  media->Release();
  clock->Release();
}

}  // namespace
