// The preview render object: its one interface, the frame of a time, device
// latency, playback statistics, and a burst of seeks leaving one frame to
// show while the "VideoRender" thread is busy.
#include <gtest/gtest.h>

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

}  // namespace
