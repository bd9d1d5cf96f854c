// The preview source over a reader-backed stream: silence before it begins,
// the media's frames at the preview position, the chain kept while the
// description holds and rebuilt when it changes, and a bounded wait for a
// block the reader has not loaded.
#include <cstdlib>
#include <vector>

#include "eventsource_fixture.h"
#include "platform/threads/sync.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/eventsource.h"
#include "playback/previewsource.h"
#include "project/projprefs.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop.h"
#include "tracks/media_open.h"

namespace {

using tarn_test::kReaderFrameBytes;
using tarn_test::ReaderByteOf;

class PreviewSource : public tarn_test::ReaderFixture {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    WriteAudio(kFrames);
    Bind(stream_, kFrames);
    Make();
    previous_ = Reader_Get();
    Reader_Set(reader);
    out_ = tarn_test::SourceFloatFormat();
  }
  void TearDown() override {
    Preview_End(nullptr, nullptr, nullptr, 0);
    if (stream_.fake.gate) {
      SetEvent(stream_.fake.gate);
      Reader_Flush(reader, FALSE);
      CloseHandle(stream_.fake.gate);
    }
    Reader_Set(previous_);
    ReaderFixture::TearDown();
    ProjPrefs_Reset();
  }
  LONG Render(LONGLONG position, LONG frames, std::vector<float>& out) {
    out.assign(static_cast<size_t>(frames) * 2, -7.0f);
    return Preview_Render(nullptr, nullptr, &stream_.stream, &out_, out.data(), 0, position, 0, 4, frames, nullptr,
                          1.0);
  }
  // The media's frames as floats, converted the way the mixer would.
  std::vector<float> Expected(LONGLONG from, LONG frames) {
    std::vector<BYTE> raw(static_cast<size_t>(frames) * kReaderFrameBytes);
    for (LONG f = 0; f < frames; ++f)
      for (int k = 0; k < kReaderFrameBytes; ++k) raw[f * kReaderFrameBytes + k] = ReaderByteOf(from + f, k);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    KvAudio_Copy(&out_, out.data(), reinterpret_cast<const WAVEFORMATEX*>(stream_.stream.format), raw.data(), frames,
                 1.0f);
    return out;
  }
  void Warm(LONGLONG frame) {
    HRESULT hr = S_OK;
    tKVREADBLOCK* b = Reader_Request(2, reader, &stream_.stream, 0, frame, 0, &hr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Block_WaitRead(b, 10000), S_OK);
    Block_Release(b);
  }

  static constexpr LONGLONG kFrames = 40000;
  tarn_test::FakeStream stream_;
  tKVREADER* previous_ = nullptr;
  WAVEFORMATEX out_{};
};

TEST_F(PreviewSource, SilenceBeforeItBegins) {
  std::vector<float> out;
  EXPECT_EQ(Render(0, 256, out), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // A stream that is not audio begins nothing to render.
  tKVMEDIASTREAM video{};
  video.kind = KVMEDIASTREAM_VIDEO;
  Preview_Begin(nullptr, &video, &out_, 0, 0, nullptr);
  EXPECT_EQ(Render(0, 256, out), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(PreviewSource, RendersTheMediaAndRebuildsOnlyWhenTheDescriptionChanges) {
  ASSERT_EQ(Preview_Begin(nullptr, &stream_.stream, &out_, 0, 0, nullptr), 0);
  Warm(1000);
  std::vector<float> out;
  ASSERT_EQ(Render(1000, 512, out), 512);
  EXPECT_EQ(out, Expected(1000, 512));
  EXPECT_EQ(Preview_GetBuildCount(), 1);
  ASSERT_EQ(Render(1512, 512, out), 512);
  EXPECT_EQ(out, Expected(1512, 512));
  EXPECT_EQ(Preview_GetBuildCount(), 1);  // same description: the chain is kept
  // One word of the description changes: rebuilt.
  ProjPrefs_SetDword(kPrefDefaultStretchMode, 7);
  ASSERT_EQ(Render(2024, 512, out), 512);
  EXPECT_EQ(Preview_GetBuildCount(), 2);
  tKVSOURCEDESC d;
  ASSERT_TRUE(Preview_GetDescription(&d));
  EXPECT_EQ(d.stretchMethod, 7);
  // Releasing the stream drops the description; the next block rebuilds.
  Preview_ReleaseStream(&stream_.stream);
  EXPECT_FALSE(Preview_GetDescription(&d));
  ASSERT_EQ(Render(2536, 512, out), 512);
  EXPECT_EQ(out, Expected(2536, 512));
  EXPECT_EQ(Preview_GetBuildCount(), 3);
  // Another stream's release leaves it alone.
  tarn_test::FakeStream other;
  Preview_ReleaseStream(&other.stream);
  EXPECT_TRUE(Preview_GetDescription(&d));
}

TEST_F(PreviewSource, SourceMessagesBeginRenderAndEndThePreview) {
  const tKVSOURCESERVICES saved = *Engine_GetSourceServices();
  PreviewSource_Install();
  // The play configuration's context, as the mixer hands it over.
  EngineContextRecord& context = *Engine_Context();
  context.previewStream = &stream_.stream;
  kvengine::_tmixercb record{};
  record.format = out_;
  record.rate = 1.0;
  record.position = 1000;
  std::vector<float> out(2 * 512, -7.0f);
  EXPECT_EQ(Engine_SourceMessage(&record, 15, &context, &out_, nullptr, 0, 0, 1.0, 1000, 0, 0, 0), 0);
  Warm(1000);
  EXPECT_EQ(Engine_SourceMessage(&record, 26, &context, &out_, out.data(), 0, 0, 1.0, 1000, 512, 0, 0), 512);
  EXPECT_EQ(out, Expected(1000, 512));
  // Message 26 for a stream that is not audio gives no data and leaves the preview alone.
  tKVMEDIASTREAM video{};
  video.kind = KVMEDIASTREAM_VIDEO;
  context.previewStream = &video;
  EXPECT_EQ(Engine_SourceMessage(&record, 26, &context, &out_, out.data(), 0, 0, 1.0, 1000, 512, 0, 0), -2);
  EXPECT_EQ(Preview_GetBuildCount(), 1);
  EXPECT_EQ(Engine_SourceMessage(&record, 13, &context, &out_, nullptr, 0, 0, 1.0, 0, 0, 0, 0), 0);
  tKVSOURCEDESC d;
  EXPECT_FALSE(Preview_GetDescription(&d));
  context.previewStream = nullptr;
  Engine_SetSourceServices(&saved);
}

// A loop file on its own, given its loop record, renders through the loop
// engine at the tempo (120 BPM without a project) rather than as plain
// media; a record taken away while it plays leaves plain media.
TEST_F(PreviewSource, ALoopFileOnItsOwnRendersThroughItsLoopRecord) {
  tKVMEDIASTREAM& s = stream_.stream;
  s.audio.loopInfoPresent = 1;
  s.audio.loopInfo = tKVLOOPINFO{0, 60, 0, 4, 4, 4, 100.0f};
  tKVLOOP loop{};
  ASSERT_EQ(loop_InitStretchParams(&loop), S_OK);
  ASSERT_EQ(loop_InitStretch2Params(&loop, 24576), S_OK);
  loop.info = s.audio.loopInfo;
  ASSERT_EQ(MediaStream_FillLoopSource(&s, s.audio.read, &loop, nullptr, nullptr), S_OK);
  ASSERT_EQ(loop_CreateFadeSegments2(&loop, nullptr, nullptr), S_OK);
  Preview_SetLoop(&s, &loop);
  ASSERT_EQ(Preview_Begin(nullptr, &s, &out_, 0, 0, nullptr), 0);
  std::vector<float> out;
  ASSERT_EQ(Render(0, 512, out), 512);
  tKVSOURCEDESC d;
  ASSERT_TRUE(Preview_GetDescription(&d));
  EXPECT_EQ(d.loop, &loop);
  EXPECT_EQ(d.stretchMethod, 3);
  EXPECT_EQ(d.stretchValue, 120.0);
  bool audible = false;
  for (float v : out) audible |= v != 0.0f;
  EXPECT_TRUE(audible);
  Preview_SetLoop(nullptr, nullptr);
  EXPECT_FALSE(Preview_GetDescription(&d));
  ASSERT_EQ(Render(512, 512, out), 512);
  ASSERT_TRUE(Preview_GetDescription(&d));
  EXPECT_EQ(d.loop, nullptr);
  Preview_End(nullptr, nullptr, nullptr, 0);
  loop_Free(&loop);
  std::free(s.audio.memory);
  s.audio.memory = nullptr;
}

TEST_F(PreviewSource, ABlockNotLoadedInOneBlockTimeRendersSilence) {
  // Reads go through the reader thread, which the gate holds.
  stream_.fake.direct = false;
  stream_.fake.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(Preview_Begin(nullptr, &stream_.stream, &out_, 0, 0, nullptr), 0);
  std::vector<float> out;
  EXPECT_EQ(Render(0, 441, out), 441);  // waits at most 10 ms
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

}  // namespace
