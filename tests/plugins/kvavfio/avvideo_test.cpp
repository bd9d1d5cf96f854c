// Video files through FFmpeg, judged by the ffmpeg and ffprobe programs:
// frame N lent by the reader equals what `ffmpeg -vf select` extracts (MP4
// with B-frames read out of order, AVI), damaged bytes are refused, and a
// stream written with the lossless template has the frames and duration it
// was given, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/fileio/kvavfio/avvideo.h"
#include "support/test_env.h"

namespace {

constexpr int kAvTestW = 64, kAvTestH = 48;

std::string AvTestRun(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Rows of frame n as ffmpeg decodes them, top row first, BGRA.
std::string AvTestFfmpegFrame(const std::string& clip, int n) {
  return AvTestRun("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) +
                   ")' -fps_mode passthrough -frames:v 1 -pix_fmt bgra -f rawvideo - 2>/dev/null");
}

// The lent frame's rows turned top row first.
std::string AvTestTopDown(const void* pixels, LONG stride, int width, int height) {
  std::string out;
  for (int y = height - 1; y >= 0; --y) {
    out.append(static_cast<const char*>(pixels) + ptrdiff_t(y) * stride, size_t(width) * 4);
  }
  return out;
}

int AvTestMaxDiff(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(BYTE(a[i])) - int(BYTE(b[i]))));
  return worst;
}

struct AvClip {
  const char* name;
  const char* options;
};

TEST(AvVideoReader, FrameNEqualsFfmpegSelect) {
  tarn_test::TempDir dir;
  const AvClip clips[] = {
      {"clip.mp4", "-c:v libx264 -preset ultrafast -g 12 -bf 2 -pix_fmt yuv420p"},
      {"clip.avi", "-c:v mpeg4 -g 12 -q:v 3"},
  };
  for (const AvClip& c : clips) {
    const std::string clip = dir.file(c.name);
    AvTestRun("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 " + std::string(c.options) + " '" +
              clip + "' 2>&1");
    IKvReadVideoStream* stream = nullptr;
    ASSERT_EQ(kvavfio::OpenVideoFile(clip.c_str(), &stream), S_OK) << c.name;
    LONGLONG count = 0;
    double rate = 0;
    stream->GetFrameCount(&count);
    stream->GetFrameRate(&rate);
    EXPECT_EQ(count, 50) << c.name;
    EXPECT_DOUBLE_EQ(rate, 25.0) << c.name;
    // Out of order on purpose: backwards across key frames and forwards.
    for (int n : {37, 3, 26, 49}) {
      void* pixels = nullptr;
      LONG stride = 0;
      BITMAPINFOHEADER* header = nullptr;
      ASSERT_EQ(stream->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, 0, nullptr), S_OK) << c.name << " " << n;
      EXPECT_EQ(header->biWidth, kAvTestW);
      const std::string ours = AvTestTopDown(pixels, stride, kAvTestW, kAvTestH);
      stream->ReleaseFrame(pixels);
      EXPECT_LE(AvTestMaxDiff(ours, AvTestFfmpegFrame(clip, n)), 2) << c.name << " frame " << n;
    }
    void* pixels = nullptr;
    LONG stride = 0;
    BITMAPINFOHEADER* header = nullptr;
    EXPECT_EQ(stream->ReadFrame(50, &pixels, &stride, &header, 0, nullptr, 0, nullptr), S_FALSE);
    // Decoded pictures at their whole size only: the stream serves every
    // user at once, and it has no coded frames to hand a device.
    EXPECT_EQ(stream->SetDecodeScale(1, 1), S_OK);
    EXPECT_EQ(stream->SetDecodeScale(1, 4), E_NOTIMPL);
    DWORD format = 1, variant = 1;
    EXPECT_EQ(stream->GetDirectFormat(&format, &variant), S_FALSE);
    EXPECT_EQ(format, 0u);
    BITMAPINFOHEADER h{};
    ASSERT_EQ(stream->GetFormat(&h, sizeof h, nullptr, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(h.biWidth, kAvTestW) << "the declined factor left the frame size";
    stream->Release();
  }
}

TEST(AvVideoReader, DamagedBytesAreRefused) {
  const std::string junk(2048, '\x5a');
  IKvReadVideoStream* stream = nullptr;
  EXPECT_NE(kvavfio::OpenVideoMemory(reinterpret_cast<const BYTE*>(junk.data()), junk.size(), &stream), S_OK);
  EXPECT_EQ(stream, nullptr);
}

TEST(AvVideoWriter, LosslessTemplateKeepsFramesAndDuration) {
  tarn_test::TempDir dir;
  const std::string clip = dir.file("src.avi"), out = dir.file("out.mkv");
  AvTestRun("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg4 -q:v 3 '" + clip + "' 2>&1");
  IKvReadVideoStream* source = nullptr;
  ASSERT_EQ(kvavfio::OpenVideoFile(clip.c_str(), &source), S_OK);
  ASSERT_EQ(kvavfio::WriteVideoFile(out.c_str(), source, kvavfio::VideoWriteSettings{}), S_OK);
  const std::string probe = AvTestRun("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames,codec_name -show_entries format=duration -of "
                                      "default=nw=1 '" + out + "'");
  EXPECT_NE(probe.find("nb_read_frames=25"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=ffv1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration=1.0"), std::string::npos) << probe;
  EXPECT_FALSE(tarn_test::ReadFile(out + ".partial").size()) << "the partial file is renamed";
  // The written frames are the source's exactly.
  for (int n : {0, 12}) {
    void* pixels = nullptr;
    LONG stride = 0;
    BITMAPINFOHEADER* header = nullptr;
    ASSERT_EQ(source->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, 0, nullptr), S_OK);
    const std::string ours = AvTestTopDown(pixels, stride, kAvTestW, kAvTestH);
    source->ReleaseFrame(pixels);
    EXPECT_EQ(AvTestMaxDiff(ours, AvTestFfmpegFrame(out, n)), 0) << "frame " << n;
  }
  source->Release();
}

}  // namespace
