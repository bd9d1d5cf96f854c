// A media file opened the way the desktop opens it (a bare path on the
// command line) becomes new tracks of the new project; the program renders
// them. sox makes the sources and judges the renders.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

struct OpenMediaRun {
  int code = -1;
  std::string output;
};

OpenMediaRun OpenMedia_Run(const std::string& arguments) {
  OpenMediaRun run;
  const std::string command =
      "TARN_SOUND_BACKEND=virtual '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW " + arguments + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) run.output += buffer;
  const int status = pclose(p);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string OpenMedia_Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

double OpenMedia_Seconds(const std::string& path) {
  return std::strtod(OpenMedia_Output("soxi -D '" + path + "'").c_str(), nullptr);
}

double OpenMedia_Rms(const std::string& path) {
  const std::string stat = OpenMedia_Output("sox '" + path + "' -n stat");
  const size_t at = stat.find("RMS     amplitude:");
  return at == std::string::npos ? -1 : std::strtod(stat.c_str() + at + 18, nullptr);
}

// A one-track MIDI file: one note held for four beats at 120 BPM (2 s).
void OpenMedia_WriteMidi(const std::string& path) {
  const unsigned char bytes[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,  // format 0, one track, 480 ticks a beat
      'M', 'T', 'r', 'k', 0, 0, 0, 20,                           //
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                  // 500000 us a beat
      0x00, 0x90, 0x3C, 0x64,                                    // note on
      0x8F, 0x00, 0x80, 0x3C, 0x40,                              // 1920 ticks later, note off
      0x00, 0xFF, 0x2F, 0x00,                                    // end of track
  };
  tarn_test::WriteFile(path, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

TEST(ShellOpenMedia, AudioFilesOfEveryFormatRenderAsTheirOwnTrack) {
  if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string drums = tarn_test::BuildDir() + "/demo/drums.wav";
  ASSERT_TRUE(std::filesystem::exists(drums)) << "the build writes the demonstration loop";
  tarn_test::TempDir dir;
  // A folder with a space, as a desktop's file names have.
  std::filesystem::create_directories(dir.file("My Sounds"));
  struct Case {
    std::string name;
    std::string make;  // sox's arguments after the output's name, or empty for a copy of the demo loop
  } cases[] = {
      {"drums copy.wav", ""},
      {"tone mono 48k.wav", "-r 48000 -c 1 -b 16 -n"},
      {"tone stereo.aiff", "-r 44100 -c 2 -b 16 -n"},
      {"tone stereo 48k.w64", "-r 48000 -c 2 -b 24 -n"},
  };
  for (const Case& c : cases) {
    const std::string source = dir.file("My Sounds/" + c.name);
    if (c.make.empty()) {
      std::filesystem::copy_file(drums, source);
    } else {
      // Two seconds: four beats at the new project's tempo.
      const std::string made = OpenMedia_Output("sox " + c.make + " '" + source + "' synth 2 sine 330 vol 0.5");
      ASSERT_TRUE(std::filesystem::exists(source)) << made;
    }
    const std::string out = dir.file(c.name + ".render.wav");
    OpenMediaRun run = OpenMedia_Run("'" + source + "' -RENDERAS:'" + out + "'");
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.output;
    EXPECT_NEAR(OpenMedia_Seconds(out), OpenMedia_Seconds(source), 0.02) << c.name;
    EXPECT_GT(OpenMedia_Rms(out), 0.05) << c.name;
  }
}

TEST(ShellOpenMedia, AMidiFileBecomesATrackAndAFileOfNoKnownFormatFails) {
  if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  tarn_test::TempDir dir;
  const std::string midi = dir.file("song.mid");
  OpenMedia_WriteMidi(midi);
  // Without a soft synth a MIDI track makes no sound to render: the project
  // saved from it names the file as its track's media.
  const std::string saved = dir.file("song.trn");
  OpenMediaRun run = OpenMedia_Run("'" + midi + "' -SAVEAS:'" + saved + "'");
  ASSERT_EQ(run.code, 0) << run.output;
  const std::string bytes = tarn_test::ReadFile(saved);
  std::string name16;
  for (char c : std::string("song.mid")) name16 += std::string{c, '\0'};
  EXPECT_NE(bytes.find(name16), std::string::npos) << "the saved project's media";

  const std::string junk = dir.file("notes.txt");
  tarn_test::WriteFile(junk, "not a sound");
  run = OpenMedia_Run("'" + junk + "' -RENDERAS:'" + dir.file("junk.wav") + "'");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("notes.txt"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("junk.wav")));
}

}  // namespace
