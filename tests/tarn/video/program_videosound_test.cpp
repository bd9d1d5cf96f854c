// The program without a window: a clip with sound opened from the command
// line and rendered to WAV carries the clip's sound from its first sample,
// as ffmpeg decodes it (the mixer's centre pan scales it by one factor).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tarn/shell/program_start.h"
#include "support/test_env.h"

namespace {

// The samples ffmpeg decodes from a file's first audio stream, as floats.
std::vector<float> ProgramVideoSound_Decode(const std::string& path) {
  std::string bytes;
  if (FILE* f = popen(("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f f32le -acodec pcm_f32le - 2>/dev/null").c_str(),
                      "r")) {
    char block[4096];
    while (size_t n = fread(block, 1, sizeof block, f)) bytes.append(block, n);
    pclose(f);
  }
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(ProgramVideoSound, ARenderedClipCarriesItsSound) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi"), out = dir.file("out.wav");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 2 -ac 2 -c:v mpeg4 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string command = "HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" + dir.file("registry") + "' '" +
                              tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + clip + "' '-RENDERAS:" + out +
                              "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<float> theirs = ProgramVideoSound_Decode(clip), ours = ProgramVideoSound_Decode(out);
  ASSERT_EQ(theirs.size(), size_t(2 * 88200));
  ASSERT_EQ(ours.size(), theirs.size()) << "the render's length differs from the clip's sound";
  double both = 0.0, own = 0.0;
  for (size_t i = 0; i < ours.size(); ++i) {
    both += double(ours[i]) * theirs[i];
    own += double(theirs[i]) * theirs[i];
  }
  const double scale = both / own;
  EXPECT_GT(scale, 0.5);
  EXPECT_LT(scale, 1.01);
  double worst = 0.0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - scale * theirs[i]));
  EXPECT_LT(worst, 1e-4) << "the render is not the clip's sound scaled (factor " << scale << ")";
}

}  // namespace
