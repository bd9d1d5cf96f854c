// Composition records of a project's video: a testsrc clip opened through
// the FFmpeg plug-in and set as the project's video, composed by the frame
// supply with the records built here; placement, rates and fields from the
// media's format block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/stream.h"
#include "prefs/crc.h"
#include "project/payloads.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "project/videoslots.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tests/tarn/video/video_fixture.h"
#include "video/framesupply.h"
#include "video/videocomp.h"

namespace {

constexpr int kVcompTestW = 64, kVcompTestH = 48;

class VideoCompTest : public tarn_test::MediaReaderTest {
 protected:
  // One clip for the suite: 2 s of testsrc at 25 fps.
  static void SetUpTestSuite() {
    MediaReaderTest::SetUpTestSuite();
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    clipDir_ = new tarn_test::TempDir();
    const std::string clip = clipDir_->file("clip.avi");
    if (std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg4 -q:v 3 '" + clip +
                     "' 2>/dev/null")
                        .c_str()) != 0) {
      delete clipDir_;
      clipDir_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete clipDir_;
    clipDir_ = nullptr;
    MediaReaderTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (clipDir_ == nullptr) GTEST_SKIP() << "ffmpeg is not installed";
    ProjPrefs_Reset();
    VideoLayer_Install(1);
    VideoFrames_SetSliceBuilder(VideoComp_SliceBuilder());
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    tKVMEDIA* media = nullptr;
    ASSERT_EQ(MediaPool_OpenMedia(&project_->mediaMap, clipDir_->winPath("clip.avi").c_str(), &media, 0), S_OK);
    stream_ = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, 0);
    ASSERT_NE(stream_, nullptr);
    BOOL yes = TRUE;
    ASSERT_EQ(Project_SetVideoSource(project_, media, 0, stream_, nullptr, &yes, FALSE), 0);
    MediaPool_ReleaseMedia(&project_->mediaMap, media);
    ASSERT_EQ(VideoSlot_Rebuild(project_, nullptr, 0), S_OK);
  }
  void TearDown() override {
    if (project_ != nullptr) Project_Destroy(project_, 0);
    VideoFrames_SetSliceBuilder(nullptr);
    VideoSlot_SetLayer(nullptr);
    ProjPrefs_Reset();
  }
  void SetInfo(size_t at, const void* value, size_t n) { std::memcpy(stream_->video.info + at, value, n); }
  // Builds the record of output frame `index`, runs `check` on its one
  // layer and frees it.
  template <class Check>
  void Build(const tKVVIDEOCOMPOUTPUT& out, int64_t index, BOOL half, Check check) {
    tKVVIDEOSLICE r{};
    ASSERT_EQ(VideoComp_Build(&r, project_, &out, index, TRUE, half), S_OK);
    ASSERT_EQ(r.layerCount, 1);
    EXPECT_EQ(r.frame, index);
    EXPECT_FLOAT_EQ(r.layers[0].opacity, 1.0f);
    EXPECT_EQ(r.layers[0].destination.right, out.width * KVSUBPIXEL_ONE);
    check(r);
    VideoComp_Free(&r);
    EXPECT_EQ(r.layers, nullptr);
  }
  tKVVIDEOCOMPOUTPUT Output(double rate, int fieldMode = 0, int fieldOrder = 0) const {
    tKVVIDEOCOMPOUTPUT o{};
    o.width = kVcompTestW;
    o.height = kVcompTestH;
    o.rate = rate;
    o.pixelAspect = 1.0;
    o.fieldMode = fieldMode;
    o.fieldOrder = fieldOrder;
    return o;
  }
  static inline tarn_test::TempDir* clipDir_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  tKVMEDIASTREAM* stream_ = nullptr;
};

std::string VcompTestRows(const void* pixels, LONG stride) {
  std::string rows;
  for (int y = 0; y < kVcompTestH; ++y)
    rows.append(static_cast<const char*>(pixels) + ptrdiff_t(y) * stride, size_t(kVcompTestW) * 4);
  return rows;
}

// The project's frame 25 (1.0 s) composed through the frame supply is the
// clip's own frame 25, not its neighbours.
TEST_F(VideoCompTest, SupplyComposesTheClipFrameAtTheCursorTime) {
  BITMAPINFOHEADER* header = nullptr;
  void* pixels = nullptr;
  LONG stride = 0;
  tKVFRAMEBUF* record = nullptr;
  ASSERT_EQ(Engine_RenderFromCookedSlices(project_, 25, 0, &header, &pixels, &stride, &record, nullptr, 0, nullptr),
            S_OK);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, kVcompTestW);
  const std::string composed = VcompTestRows(pixels, stride);
  VideoFrames_ReleaseFor(project_, 0, record);

  IKvReadVideoStream* reader = static_cast<IKvReadVideoStream*>(project_->videoInterface);
  ASSERT_NE(reader, nullptr);
  for (int n : {24, 25, 26}) {
    void* p = nullptr;
    LONG s = 0;
    BITMAPINFOHEADER* h = nullptr;
    ASSERT_EQ(reader->ReadFrame(n, &p, &s, &h, 0, nullptr, 0, nullptr), S_OK);
    const std::string source = VcompTestRows(p, s);
    reader->ReleaseFrame(p);
    EXPECT_EQ(source == composed, n == 25) << "source frame " << n;
  }
}

TEST_F(VideoCompTest, OutsideTheVideoTheLayerHasNoSource) {
  project_->videoSource.startTime = 10000000;  // the video starts at 1 s
  for (int64_t index : {0, 24, 75}) {          // before its start, and at its end (1 s + 2 s)
    Build(Output(25.0), index, FALSE, [&](const tKVVIDEOSLICE& r) { EXPECT_EQ(r.layers[0].countA, 0) << index; });
  }
  Build(Output(25.0), 50, FALSE, [](const tKVVIDEOSLICE& r) {
    ASSERT_EQ(r.layers[0].countA, 1);
    EXPECT_EQ(r.layers[0].eventsA[0].frame, 25);
    EXPECT_EQ(r.layers[0].eventsA[0].videoTime, 10000000);
  });
}

TEST_F(VideoCompTest, RatesSnapAndConvertOnlyInTheBlendingFieldModes) {
  struct Case {
    double mediaRate, outputRate;
    int fieldMode;
    double expectRate;
    bool convert;
  } cases[] = {
      {25.004, 25.0, 3, 25.0, false},    // snapped to the output rate
      {24.996, 25.0, 3, 25.0, false},    // from below too
      {25.006, 25.0, 3, 25.006, true},   // past the snap: its own rate, converted
      {25.0, 30.0, 3, 25.0, true},       // converted in a field mode above 2
      {25.0, 30.0, 2, 25.0, false},      // not in the others
      {1000.0, 30.0, 3, 1000.0, false},  // a still is never converted
      {25.0, 24.0, 3, 25.0, false},      // outputs below 25 fps are not converted
  };
  for (const Case& c : cases) {
    SetInfo(16, &c.mediaRate, sizeof c.mediaRate);
    Build(Output(c.outputRate, c.fieldMode), 3, FALSE, [&](const tKVVIDEOSLICE& r) {
      ASSERT_EQ(r.layers[0].countA, 1);
      const tKVVIDEOEVENTSLICE& e = r.layers[0].eventsA[0];
      EXPECT_DOUBLE_EQ(e.rate, c.expectRate) << c.mediaRate << " in " << c.outputRate;
      EXPECT_EQ((e.flags & KVEVENT_RATE_CONVERT) != 0, c.convert) << c.mediaRate << " in " << c.outputRate;
    });
  }
}

// With the half-frame flag an interlaced source at the output rate keeps the
// frame of the frame's own time and stores the half-frame difference; a
// progressive one takes the later time's frame and never marks its layer.
TEST_F(VideoCompTest, HalfFrameSamplingFollowsTheFieldOrder) {
  const double rate = 25.0;
  SetInfo(16, &rate, sizeof rate);
  struct Case {
    int32_t order;
    int64_t frame, offset;
    int marked;
  } cases[] = {{1, 10, 200000, 1}, {0, 10, 0, 0}};
  for (const Case& c : cases) {
    SetInfo(12, &c.order, sizeof c.order);
    // Half a frame after output frame 10 at 25 fps is still source frame 10.
    Build(Output(25.0, 0, 2), 10, TRUE, [&](const tKVVIDEOSLICE& r) {
      const tKVVIDEOEVENTSLICE& e = r.layers[0].eventsA[0];
      EXPECT_EQ(e.frame, c.frame) << c.order;
      EXPECT_EQ(e.timeOffset, c.offset) << c.order;
      EXPECT_EQ(r.flaggedLayers, c.marked) << c.order;
    });
  }
}

// Solid frames with the clip's picture format.
class VcompFormatStream final : public videotest::SolidStream {
 public:
  VcompFormatStream() : SolidStream(kVcompTestW, kVcompTestH, 25.0, 50) {}
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER* format, DWORD size, DWORD* needed, BYTE*, DWORD,
                                      DWORD*) override {
    if (needed) *needed = sizeof(BITMAPINFOHEADER);
    if (format == nullptr || size < sizeof(BITMAPINFOHEADER)) return format ? E_OUTOFMEMORY : S_OK;
    KvVideo_InitBitmapInfo(format, KVPT_RGB32, kVcompTestW, kVcompTestH, nullptr, 0, nullptr);
    return S_OK;
  }
};

// Each preparation hands the media's stream the factor 1 / n; a reduced
// decode the stream accepts merges an interlaced source's fields, so its
// slot becomes progressive. The clip's 48 rows into 12 ask for a quarter.
TEST_F(VideoCompTest, TheStreamIsAskedForAReducedDecodeThatMakesAnAcceptedSourceProgressive) {
  const int32_t upperFirst = 1;
  SetInfo(12, &upperFirst, sizeof upperFirst);
  auto* fake = new VcompFormatStream();
  IUnknown* real = stream_->video.read;
  stream_->video.read = static_cast<IKvReadVideoStream*>(fake);
  struct Case {
    LONG outputHeight;
    HRESULT answer;
    DWORD n;
    int32_t order;
  } cases[] = {
      {kVcompTestH, S_OK, 1, 1},  // whole size: nothing reduced, the fields kept
      {12, S_OK, 4, 0},           // a quarter, accepted: progressive
      {12, E_NOTIMPL, 4, 1},      // declined: the fields kept
  };
  for (const Case& c : cases) {
    fake->scaleAnswer = c.answer;
    tKVVIDEOCOMPOUTPUT o = Output(25.0);
    o.height = c.outputHeight;
    Build(o, 3, FALSE, [&](const tKVVIDEOSLICE& r) {
      ASSERT_EQ(r.layers[0].countA, 1);
      EXPECT_EQ(fake->scaleNumerator, 1u);
      EXPECT_EQ(fake->scaleDenominator, c.n) << c.outputHeight;
      EXPECT_EQ(r.layers[0].eventsA[0].fieldOrder, c.order) << c.outputHeight << " answered " << c.answer;
    });
  }
  stream_->video.read = real;
  fake->Release();
}

// Offline media, and a stream whose format gives no usable frame rate, show
// nothing: empty rectangles, no stream kept, no conversion asked for, even in
// a blending field mode where a rate far from the output's would ask for one.
TEST_F(VideoCompTest, OfflineMediaAndAnUntimedStreamGiveAnEmptySource) {
  double real = 0;
  std::memcpy(&real, stream_->video.info + 16, sizeof real);
  const struct Case {
    const char* what;
    bool offline;
    double rate;
  } cases[] = {{"offline", true, 25.0},
               {"rate 0", false, 0.0},
               {"negative rate", false, -25.0},
               {"rate NaN", false, std::nan("")},
               {"rate inf", false, HUGE_VAL}};
  for (const Case& c : cases) {
    if (c.offline) project_->videoMedia->flags |= KVMEDIA_OFFLINE;
    SetInfo(16, &c.rate, sizeof c.rate);
    Build(Output(30.0, 3), 5, FALSE, [&](const tKVVIDEOSLICE& r) {
      ASSERT_EQ(r.layers[0].countA, 1);
      const tKVVIDEOEVENTSLICE& e = r.layers[0].eventsA[0];
      EXPECT_EQ(e.reader, nullptr) << c.what;
      EXPECT_EQ(e.crop.right, 0) << c.what;
      EXPECT_EQ(e.destination.right - e.destination.left, 0) << c.what;
      EXPECT_EQ(e.destination.bottom - e.destination.top, 0) << c.what;
      EXPECT_EQ(e.flags & KVEVENT_RATE_CONVERT, 0u) << c.what;
      EXPECT_EQ(e.frame, 0) << c.what;
    });
    project_->videoMedia->flags &= ~KVMEDIA_OFFLINE;
  }
  SetInfo(16, &real, sizeof real);
  // The stream composes again once its rate is back.
  Build(Output(25.0), 5, FALSE, [](const tKVVIDEOSLICE& r) {
    EXPECT_NE(r.layers[0].eventsA[0].reader, nullptr);
    EXPECT_EQ(r.layers[0].eventsA[0].frame, 5);
  });
}

// The identity checksum names the stream, so two builds of one stream agree
// and a slot's checksum does not follow where its reader happens to live.
TEST_F(VideoCompTest, TheChecksumNamesTheStreamNotItsAddress) {
  DWORD first = 0, second = 0;
  Build(Output(25.0), 5, FALSE, [&](const tKVVIDEOSLICE& r) { first = r.layers[0].eventsA[0].checksum; });
  Build(Output(25.0), 6, FALSE, [&](const tKVVIDEOSLICE& r) { second = r.layers[0].eventsA[0].checksum; });
  EXPECT_EQ(first, second);
  const DWORD id[2] = {project_->videoMedia->id, DWORD(stream_->index)};
  EXPECT_EQ(first, Crc_Update(0, id, sizeof id));
}

// A project file's video payload read back gives the new project the video
// through its source: the slot takes the clip's format and frames compose.
TEST_F(VideoCompTest, ProjectFileVideoReachesTheSlotAndComposes) {
  project_->videoSource.mediaOffset = 4000000;  // the video shows media time 0.4 s at its start
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(ProjectVideo_Persist(project_, s), S_OK);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  tKVPROJECT* loaded = Project_Create();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(ProjectVideo_Create(s, loaded, TRUE), S_OK);
  s->Release();
  EXPECT_NE(loaded->videoInterface, nullptr);
  EXPECT_EQ(loaded->videoSource.mediaOffset, 4000000);
  SIZE size{};
  EXPECT_DOUBLE_EQ(Project_GetVideoSlotFormat(loaded, 0, nullptr, nullptr, &size), 25.0);
  EXPECT_EQ(size.cx, kVcompTestW);
  EXPECT_EQ(size.cy, kVcompTestH);
  ASSERT_EQ(VideoSlot_Rebuild(loaded, nullptr, 0), S_OK);
  tKVFRAMEBUF* record = nullptr;
  void* pixels = nullptr;
  LONG stride = 0;
  ASSERT_EQ(Engine_RenderFromCookedSlices(loaded, 0, 0, nullptr, &pixels, &stride, &record, nullptr, 0, nullptr),
            S_OK);
  const std::string composed = VcompTestRows(pixels, stride);
  VideoFrames_ReleaseFor(loaded, 0, record);
  // Output frame 0 shows source frame 10 (0.4 s at 25 fps).
  auto* reader = static_cast<IKvReadVideoStream*>(loaded->videoInterface);
  void* p = nullptr;
  LONG step = 0;
  BITMAPINFOHEADER* h = nullptr;
  ASSERT_EQ(reader->ReadFrame(10, &p, &step, &h, 0, nullptr, 0, nullptr), S_OK);
  EXPECT_TRUE(VcompTestRows(p, step) == composed);
  reader->ReleaseFrame(p);
  Project_Destroy(loaded, 0);
}

TEST(VideoCompGeometry, FitSameRectAndBlendCount) {
  // 4:3 square pixels in a 16:9 frame: full height, equal side margins.
  const RECT source{0, 0, 640 * KVSUBPIXEL_ONE, 480 * KVSUBPIXEL_ONE};
  RECT fitted{}, copy{};
  VideoComp_FitRect(&fitted, &source, &copy, SIZE{640, 480}, SIZE{1920, 1080}, 1.0, 1.0);
  EXPECT_EQ(fitted.left, 240 * KVSUBPIXEL_ONE);
  EXPECT_EQ(fitted.right, 1680 * KVSUBPIXEL_ONE);
  EXPECT_EQ(fitted.top, 0);
  EXPECT_EQ(fitted.bottom, 1080 * KVSUBPIXEL_ONE);
  EXPECT_TRUE(VideoComp_SameRect(&fitted, &copy));
  // 16:9 in 4:3: full width, letterboxed.
  const RECT wide{0, 0, 1920 * KVSUBPIXEL_ONE, 1080 * KVSUBPIXEL_ONE};
  VideoComp_FitRect(&fitted, &wide, nullptr, SIZE{1920, 1080}, SIZE{640, 480}, 1.0, 1.0);
  EXPECT_EQ(fitted.left, 0);
  EXPECT_EQ(fitted.top, 60 * KVSUBPIXEL_ONE);
  EXPECT_EQ(fitted.bottom, 420 * KVSUBPIXEL_ONE);

  RECT near = source, far = source;
  near.left += 3;
  far.bottom -= 4;
  EXPECT_TRUE(VideoComp_SameRect(&source, &near));
  EXPECT_FALSE(VideoComp_SameRect(&source, &far));

  struct Case {
    BOOL sampling;
    int samples, fieldMode, expect;
  } cases[] = {{FALSE, 6, 1, 1}, {TRUE, 3, 0, 3}, {TRUE, 3, 1, 6}, {TRUE, 6, 1, 8}, {TRUE, 0, 0, 1}};
  for (const Case& c : cases) {
    tKVVIDEOCOMPOUTPUT o{};
    o.sampling = c.sampling;
    o.samples = c.samples;
    o.fieldMode = c.fieldMode;
    EXPECT_EQ(VideoComp_BlendCount(&o), c.expect) << c.samples << "/" << c.fieldMode;
  }
}

// The n of the reduced decode 1 / n: the blend count, raised to the media's
// rows per output row in the whole-frame field modes, at most 8.
TEST(VideoCompGeometry, DecodeDivisorTable) {
  struct Case {
    BOOL sampling;
    int samples, fieldMode;
    LONG outputHeight, mediaHeight;
    int expect;
  } cases[] = {
      {FALSE, 0, 0, 480, 480, 1},   // same size
      {FALSE, 0, 0, 120, 480, 4},   // a quarter of the rows
      {FALSE, 0, 2, 160, 480, 3},   // field mode 2 still takes whole frames
      {FALSE, 0, 0, 130, 480, 3},   // the whole ratio, cut down
      {FALSE, 0, 0, 120, 2160, 8},  // at most 8
      {FALSE, 0, 3, 120, 480, 1},   // fields: the blend count alone
      {TRUE, 3, 1, 480, 480, 6},    // the blend count when it is larger
      {TRUE, 2, 0, 120, 480, 4},
      {FALSE, 0, 0, 120, 0, 1},     // a media without a height
  };
  for (const Case& c : cases) {
    tKVVIDEOCOMPOUTPUT o{};
    o.sampling = c.sampling;
    o.samples = c.samples;
    o.fieldMode = c.fieldMode;
    o.height = c.outputHeight;
    EXPECT_EQ(VideoComp_DecodeDivisor(&o, c.mediaHeight), c.expect)
        << c.mediaHeight << " rows into " << c.outputHeight << ", field mode " << c.fieldMode;
  }
}

}  // namespace
