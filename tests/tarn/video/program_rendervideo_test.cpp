// The program without a window renders the demonstration project with a
// testsrc clip added as its video to MP4 and AVI beside a WAV of the same
// mix: ffprobe finds one video and one audio stream in each, as many frames
// as the project's length at 25 fps and the project's duration; the AVI
// holds the WAV's samples exactly and the clip's pictures as ffmpeg decodes
// them, and the MP4's sound lines up with the WAV's (the cross-correlation
// peaks at lag 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

std::string ProgramRenderVideo_Run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char block[4096];
    while (size_t n = fread(block, 1, sizeof block, f)) out.append(block, n);
    pclose(f);
  }
  return out;
}

// The first audio stream as float frames, channels interleaved.
std::vector<float> ProgramRenderVideo_Sound(const std::string& path) {
  const std::string bytes = ProgramRenderVideo_Run("ffmpeg -v error -i '" + path +
                                                   "' -map 0:a:0 -f f32le -acodec pcm_f32le - 2>/dev/null");
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The lag in frames (within ±max) at which `b` best matches `a`, left
// channel, over the first `span` frames.
long ProgramRenderVideo_BestLag(const std::vector<float>& a, const std::vector<float>& b, long max, long span) {
  long best = 0;
  double top = -1e300;
  const long frames = std::min(span, static_cast<long>(std::min(a.size(), b.size()) / 2));
  for (long lag = -max; lag <= max; ++lag) {
    double sum = 0;
    for (long i = std::max(0L, -lag); i < frames && i + lag < frames; ++i) sum += double(a[2 * i]) * b[2 * (i + lag)];
    if (sum > top) top = sum, best = lag;
  }
  return best;
}

std::string ProgramRenderVideo_Probe(const std::string& file) {
  return ProgramRenderVideo_Run("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of "
                                "compact=p=0:nk=1 '" + file + "' 2>&1 | sed 's/^audio|.*/audio|/'");
}

double ProgramRenderVideo_Duration(const std::string& file) {
  return std::atof(
      ProgramRenderVideo_Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null")
          .c_str());
}

TEST(ProgramRenderVideo, RenderAsWritesPicturesAndSoundThatProbeAndLineUp) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1 && "
                  "command -v compare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg or ImageMagick is not installed";
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.path() + "' >/dev/null 2>&1").c_str()),
            0);
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 2.3 -ac 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string wav = dir.file("out.wav"), mp4 = dir.file("out.mp4"), avi = dir.file("out.avi");
  // The clip opened into the demo becomes its video and one more track.
  const std::string command = "TARN_SOUND_BACKEND=virtual HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" +
                              dir.file("registry") + "' timeout -s KILL 300 '" + tarn_test::BinDir() +
                              "/tarn50' -NOWINDOW '-OPEN:" + dir.file("demo.trn") + "' '-OPEN:" + clip +
                              "' '-RENDERAS:" + wav + "' '-RENDERAS:" + mp4 + "' '-RENDERAS:" + avi + "' 2>&1";
  const std::string said = ProgramRenderVideo_Run(command + "; echo exit=$?");
  ASSERT_NE(said.find("exit=0"), std::string::npos) << said;

  const double length = ProgramRenderVideo_Duration(wav);
  ASSERT_GT(length, 10.0) << "the demo's length";
  const long frames = std::lround(length * 25);
  EXPECT_EQ(ProgramRenderVideo_Probe(mp4), "video|" + std::to_string(frames) + "\naudio|\n");
  EXPECT_EQ(ProgramRenderVideo_Probe(avi), "video|" + std::to_string(frames) + "\naudio|\n");
  for (const std::string& file : {mp4, avi}) EXPECT_NEAR(ProgramRenderVideo_Duration(file), length, 0.04) << file;

  const std::vector<float> mix = ProgramRenderVideo_Sound(wav);
  ASSERT_FALSE(mix.empty());
  EXPECT_TRUE(ProgramRenderVideo_Sound(avi) == mix) << "the AVI's sound differs from the WAV render";
  const std::vector<float> coded = ProgramRenderVideo_Sound(mp4);
  ASSERT_GE(coded.size(), mix.size() - 4096);
  EXPECT_EQ(ProgramRenderVideo_BestLag(mix, coded, 300, 5 * 44100), 0);

  // The AVI's pictures are the clip's, frame for frame.
  for (int n : {0, 30, 57}) {
    const std::string ours = dir.file("ours" + std::to_string(n) + ".png");
    const std::string theirs = dir.file("theirs" + std::to_string(n) + ".png");
    const std::string select = " -vf 'select=eq(n\\," + std::to_string(n) + ")' -fps_mode passthrough -frames:v 1 ";
    std::system(("ffmpeg -v error -i '" + avi + "'" + select + "'" + ours + "' 2>/dev/null").c_str());
    std::system(("ffmpeg -v error -i '" + clip + "'" + select + "'" + theirs + "' 2>/dev/null").c_str());
    const std::string differing =
        ProgramRenderVideo_Run("compare -metric AE -fuzz 3% '" + ours + "' '" + theirs + "' null: 2>&1");
    EXPECT_EQ(differing, "0") << "frame " << n;
  }
}

}  // namespace
