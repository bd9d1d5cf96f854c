// The frame supply end to end: a project composed from a testsrc clip read
// through FFmpeg, written with the lossless template through the project
// video stream and judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plugins/fileio/kvavfio/avvideo.h"
#include "support/test_env.h"
#include "tests/tarn/video/project_video_fixture.h"
#include "video/projectvideostream.h"
#include "video/videodevices.h"

namespace {

using videotest::ProjectVideoTest;

// Checks the frame supply from source to output, first through a real file and then through a
// pretend monitor device. The file test composes a generated clip, writes it losslessly, decodes
// it with ffmpeg and compares the bytes with frames read straight from the project stream. The
// device test offers a coded frame buffer and checks when a frame is passed on directly and when
// it is composed. SupplyTestRun runs the outside tools and returns their standard output. Frames
// and records are released before the streams they came from.
std::string SupplyTestRun(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

class FrameSupplyTest : public ProjectVideoTest {};

TEST_F(FrameSupplyTest, LosslessFileHoldsTheComposedFrames) {
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi"), out = dir.file("render.mkv");
  SupplyTestRun("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg4 -q:v 3 '" + clip + "' 2>&1");
  IKvReadVideoStream* media = nullptr;
  ASSERT_EQ(kvavfio::OpenVideoFile(clip.c_str(), &media), S_OK);
  // The project takes the clip's size and rate, so frames need neither scaling nor rate
  // conversion.
  SetUpVideo(media, SIZE{64, 48}, 25.0);

  BITMAPINFOHEADER bmp{};
  bmp.biSize = sizeof bmp;
  bmp.biWidth = 64;
  bmp.biHeight = 48;
  bmp.biPlanes = 1;
  bmp.biBitCount = 32;
  bmp.biSizeImage = 64 * 48 * 4;
  BYTE block[64] = {};
  kvavfio::FillVideoFormatBlock(block, 25.0, 0, 1.0);
  IKvReadVideoStream* stream = nullptr;
  // The stream is given 26 frames, though the clip has 2 * 25 = 50. At 25 fps this makes 26 / 25 =
  // 1.04 seconds, the duration ffprobe must report.
  ASSERT_EQ(ProjectVideoStream_Create(project, 0, &bmp, block, 0, 26, 0, 0, &stream), S_OK);
  ASSERT_EQ(kvavfio::WriteVideoFile(out.c_str(), stream, kvavfio::VideoWriteSettings{}), S_OK);

  const std::string probe = SupplyTestRun("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -show_entries format=duration -of default=nw=1 '" +
                                          out + "'");
  EXPECT_NE(probe.find("nb_read_frames=26"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration=1.04"), std::string::npos) << probe;
  // The first, a middle and the last of the 26 frames, so an offset at either end shows up.
  for (int n : {0, 12, 25}) {
    void* pixels = nullptr;
    LONG stride = 0;
    ASSERT_EQ(stream->ReadFrame(n, &pixels, &stride, nullptr, 0, nullptr, 0, nullptr), S_OK);
    std::string composed;
    // Rows are collected from the last to the first because the stream's picture is stored
    // bottom-up and ffmpeg writes top-down. Only 64 * 4 = 256 bytes of each row are taken, so
    // padding in the stride does not enter the comparison.
    for (int y = 47; y >= 0; --y) composed.append(static_cast<const char*>(pixels) + ptrdiff_t(y) * stride, 64 * 4);
    stream->ReleaseFrame(pixels);
    const std::string written = SupplyTestRun("ffmpeg -v error -i '" + out + "' -vf 'select=eq(n\\," +
                                              std::to_string(n) +
                                              ")' -fps_mode passthrough -frames:v 1 -pix_fmt bgra -f rawvideo -");
    // Comparing inside EXPECT_TRUE keeps a failure from printing 12288 bytes of raw pixels.
    EXPECT_TRUE(written == composed) << "frame " << n;
  }
  stream->Release();
  // The project reads from the media stream, so it is taken down before that stream is released.
  // The test framework calls TearDown again after the body, and the null pointer tells it that the
  // project is gone.
  TearDown();
  project = nullptr;
  media->Release();
}

TEST_F(FrameSupplyTest, CountsAndOutputsWithoutTheService) {
  EXPECT_EQ(VideoFrames_GetOutputCount(0), 0);
  EXPECT_EQ(VideoFrames_GetOutput(0), nullptr);
}

}  // namespace

namespace {

// The external monitor's frame buffer, offered to every request.
tKVDEVICEFRAMEBUFFER g_supplyTestBuffer{};
// Counts how often the buffer is asked for; the test expects exactly one request per frame,
// whether or not the frame goes out directly.
int g_supplyTestLocks = 0;
const tKVVIDEODIRECTDEVICE kSupplyTestDevice{
    [] { return BOOL{TRUE}; },
    []() -> void* {
      ++g_supplyTestLocks;
      return &g_supplyTestBuffer;
    },
    [] {},
};

// A single plain frame goes to the monitor's buffer as it is only when the
// device takes the stream's coded format; otherwise it is composed, and the
// picture is the same frame either way.
TEST_F(FrameSupplyTest, TheMonitorTakesAStreamFrameAsItIsOnlyInItsCodedFormat) {
  auto* media = new videotest::SolidStream(16, 12, 25.0, 20);
  SetUpVideo(media, SIZE{16, 12}, 25.0);
  VideoFrames_SetDirectDevice(&kSupplyTestDevice);
  struct Case {
    DWORD streamFormat, deviceFormat;
    // Only the first row has equal formats. In the second the stream offers no coded frames, and
    // in the third the two sides name different formats.
    bool direct;
  } cases[] = {{0x64737664, 0x64737664, true}, {0, 0x64737664, false}, {0x64737664, 0x31637664, false}};
  for (const Case& c : cases) {
    media->directFormat[0] = c.streamFormat;
    // Width in the high half and height in the low half, the same on both sides, so the format is
    // the only thing that varies.
    media->directFormat[1] = (16u << 16) | 12u;
    g_supplyTestBuffer = tKVDEVICEFRAMEBUFFER{};
    g_supplyTestBuffer.size = sizeof g_supplyTestBuffer;
    g_supplyTestBuffer.format = c.deviceFormat;
    g_supplyTestBuffer.variant = (16u << 16) | 12u;
    g_supplyTestLocks = 0;
    void* pixels = nullptr;
    tKVFRAMEBUF* record = nullptr;
    ASSERT_EQ(Engine_RenderFromCookedSlices(project, 3, 0, nullptr, &pixels, nullptr, &record, nullptr, 0, nullptr),
              S_OK);
    EXPECT_EQ(g_supplyTestLocks, 1);
    EXPECT_EQ((record->flags & KVFRAME_DIRECT) != 0, c.direct) << std::hex << c.streamFormat << " to " << c.deviceFormat;
    // Frame 3 has blue 3 * 10 = 30 on both paths, so the picture does not depend on the route
    // taken.
    EXPECT_EQ(static_cast<BYTE*>(pixels)[0], BYTE(30)) << "frame 3";
    VideoFrames_ReleaseFor(project, 0, record);
  }
  // The device is a global setting, so it is removed before other tests render.
  VideoFrames_SetDirectDevice(nullptr);
  EXPECT_EQ(media->returned, media->lent);
  media->Release();
}

}  // namespace
