// The file preview heard on the output device: the engine started for real
// on a virtual wave output and the manual clock, a short sox-made file
// loaded into the preview player and played; what the device plays holds
// the file's tone, not silence.
#include "tests/tarn/dialogs/engine_device_fixture.h"

namespace {

using PreviewPlayerDevice = tarn_test::EngineDeviceTest;

TEST_F(PreviewPlayerDevice, AHalfSecondOneShotIsHeardOnTheOutput) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string path = dir_.file("shot.wav");
  const std::string command = "sox -D -n -r 44100 -c 2 -b 16 '" + path + "' synth 0.5 sine 440 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(PreviewPlayer_Load(dir_.winPath("shot.wav").c_str()), S_OK);
  PreviewPlayer_PlayDefault();
  ASSERT_TRUE(PlayCtl_IsPreviewing());
  // sox's sine peaks near 23100: the preview bus carries it to the output,
  // where a bus never connected to the graph left the output silent.
  EXPECT_GT(RunUntilPeak(400, 8000), 8000) << sound_->Captured(0).size() << " bytes played";
}

}  // namespace
