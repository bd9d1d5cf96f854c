// Closing and reopening a media record: the previewed stream keeps it open,
// peaks let go of their file while closed and take it again at an
// unchanged reopen, a changed file drops them.
#include <string>
#include <utility>
#include <vector>

#include "playback/enginehost.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/peaks/peak.h"
#include "tests/tarn/tracks/media_fixture.h"

namespace {

using tarn_test::MediaReaderTest;

// Records what the media record tells its peak object.
class MediaClosePeak final : public IKvAudioPeak {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IKvAudioPeak) return E_NOINTERFACE;
    *out = static_cast<IKvAudioPeak*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  HRESULT IsValid() override { return 1; }
  HRESULT GetPeakFileName(LPWSTR name, int size) override {
    if (size > 0) name[0] = 0;
    return S_OK;
  }
  HRESULT Build(DWORD, CKvAudioPeakProgress*) override { return E_NOTIMPL; }
  HRESULT UpdateRange(const void*, LONGLONG, LONG, KVSAMPLETYPE) override { return E_NOTIMPL; }
  HRESULT SetLength(LONGLONG) override { return E_NOTIMPL; }
  HRESULT Prepare(DWORD) override { return E_NOTIMPL; }
  HRESULT GetSource(CKvAudioPeakStreamReader**) override { return E_NOTIMPL; }
  HRESULT GetHeader(void*, DWORD) override { return E_NOTIMPL; }
  HRESULT SetKeepOpen(BOOL keep, BOOL openNow) override {
    calls.emplace_back(keep, openNow);
    return S_OK;
  }
  HRESULT GetInfo(KVSAMPLETYPE*, LONG*, KVSAMPLETYPE*, LONG*, KVSAMPLETYPE*) override { return E_NOTIMPL; }
  HRESULT GetPeaks16(LONGLONG, LONGLONG, void*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetPeaks(LONGLONG, LONGLONG, KVSAMPLETYPE, void*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetPeaksStep(LONGLONG, LONGLONG, KVSAMPLETYPE, void*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT ReadSamples(LONGLONG, KVSAMPLETYPE, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT Flush() override { return S_OK; }
  std::vector<std::pair<BOOL, BOOL>> calls;
  ULONG refs = 1;
};

class MediaCloseTest : public MediaReaderTest {
 protected:
  void TearDown() override { Engine_Context()->previewStream = nullptr; }
};

TEST_F(MediaCloseTest, PreviewAndPeaksAroundCloseAndReopen) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(Sox("p.wav", "-r 8000 -c 1 -b 16").c_str(), &media), S_OK);
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  auto* peak = new MediaClosePeak;  // the test's own reference
  peak->AddRef();                    // the stream's
  s->audio.peaks = static_cast<IKvAudioPeak*>(peak);
  s->audio.peaksInMemory = 1;

  // The stream being previewed keeps the media open.
  Engine_Context()->previewStream = s;
  EXPECT_EQ(Media_Close(media, FALSE), KVERR_BUSY);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  EXPECT_TRUE(peak->calls.empty());
  Engine_Context()->previewStream = nullptr;

  ASSERT_EQ(Media_Close(media, FALSE), S_OK);
  EXPECT_EQ(peak->calls, (std::vector<std::pair<BOOL, BOOL>>{{FALSE, FALSE}}));
  // Unchanged: the in-memory peaks stay and take their file again.
  ASSERT_EQ(Media_Reopen(media), S_OK);
  EXPECT_EQ(s->audio.peaks, static_cast<IUnknown*>(static_cast<IKvAudioPeak*>(peak)));
  EXPECT_EQ(peak->calls.back(), (std::pair<BOOL, BOOL>{FALSE, TRUE}));
  // Changed: the peaks are dropped.
  media->fileTime.dwLowDateTime ^= 1;
  ASSERT_EQ(Media_Reopen(media), S_OK);
  EXPECT_EQ(s->audio.peaks, nullptr);
  Media_Destroy(media);
  EXPECT_EQ(peak->Release(), 0u);
}

}  // namespace
