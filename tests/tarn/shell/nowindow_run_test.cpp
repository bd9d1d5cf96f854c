// The program run without a window: everything it has to say goes to
// standard error, and its exit code tells a script whether it worked. (The
// refusal to render over the project is shown in-process by the render
// command's tests: each start of the program costs seconds under ASan, so
// one run serves several checks.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

struct NoWindowRun {
  int code = -1;
  std::string output;
};

// `seconds`, when given, bounds the run (a run that would wait for ever is
// ended and fails with 124).
NoWindowRun NoWindow_Run(const std::string& arguments, int seconds = 0) {
  NoWindowRun run;
  const std::string bound = seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : "";
  const std::string command =
      "TARN_SOUND_BACKEND=virtual " + bound + "'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW " + arguments + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) run.output += buffer;
  const int status = pclose(p);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// What a shell command prints.
std::string NoWindow_Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

bool NoWindow_HaveTools() {
  return std::system("command -v soxi >/dev/null 2>&1 && command -v sndfile-info >/dev/null 2>&1") == 0;
}

// The bytes of a WAV file's "data" chunk.
std::string NoWindow_Samples(const std::string& path) {
  const std::string bytes = tarn_test::ReadFile(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

// The program's own demonstration project, written into `dir`.
bool NoWindow_WriteDemo(const tarn_test::TempDir& dir) {
  const std::string command = "'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.path() + "' 2>&1";
  return std::system(command.c_str()) == 0;
}

// The README's main job on the demonstration project the build wrote: the
// render has the project's format and length and holds sound, carries the
// link to its project, and the link reopens the project to the same mix.
// The second run goes on to a copy of the demo whose one-shot is missing:
// that media stays offline and is named, the rest renders, and the run
// fails. (Each start of the program costs seconds under ASan.)
TEST(ShellNoWindowRun, TheDemoRendersItsLinkReopensTheSameMixAndMissingMediaFail) {
  if (!NoWindow_HaveTools()) GTEST_SKIP() << "sox and sndfile-info are not installed";
  const std::string project = tarn_test::BuildDir() + "/demo/demo.trn";
  ASSERT_TRUE(std::filesystem::exists(project)) << "the build writes the demonstration project";
  tarn_test::TempDir dir;
  const std::string y = dir.file("y.wav");
  NoWindowRun run = NoWindow_Run("-OPEN:'" + project + "' -RENDERAS:'" + y + "'");
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(NoWindow_Output("soxi -t '" + y + "'"), "wav\n");
  EXPECT_EQ(NoWindow_Output("soxi -c '" + y + "'"), "2\n");
  EXPECT_EQ(NoWindow_Output("soxi -r '" + y + "'"), "44100\n");
  EXPECT_EQ(NoWindow_Output("soxi -b '" + y + "'"), "16\n");
  // 20 bars: 8 at 120 BPM (16 s), then 12 at 140 (20.571 s).
  const double seconds = std::strtod(NoWindow_Output("soxi -D '" + y + "'").c_str(), nullptr);
  EXPECT_NEAR(seconds, 16.0 + 12 * 4 * 60.0 / 140.0, 1e-3);
  const std::string stat = NoWindow_Output("sox '" + y + "' -n stat");
  const size_t rms = stat.find("RMS     amplitude:");
  ASSERT_NE(rms, std::string::npos) << stat;
  EXPECT_GT(std::strtod(stat.c_str() + rms + 18, nullptr), 0.02) << stat;
  const std::string info = NoWindow_Output("sndfile-info '" + y + "'");
  for (const char* chunk : {"splv", "splp", "spcl", "spcc"}) EXPECT_NE(info.find(chunk), std::string::npos) << info;

  tarn_test::TempDir broken;
  ASSERT_TRUE(NoWindow_WriteDemo(broken));
  ASSERT_TRUE(std::filesystem::remove(broken.file("bell.wav")));
  const std::string z = dir.file("z.wav");
  const std::string w = broken.file("w.wav");
  run = NoWindow_Run("-OPENPROJ:'" + y + "' -RENDERAS:'" + z + "' -OPEN:'" + broken.file("demo.trn") +
                     "' -RENDERAS:'" + w + "'");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("bell.wav"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(w)) << "the rest of the broken copy renders";
  const std::string first = NoWindow_Samples(y);
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == NoWindow_Samples(z)) << "the linked project renders the same samples";
}

// A window-less open reads no loop audio when the loops' analysis came with
// the project (saved after a first open) or from the analysis store (a
// second open of the same loops): the render reads it, and every render
// has the samples of the first, analysed one. (Each start of the program
// costs seconds under ASan: the second run opens both.)
TEST(ShellNoWindowRun, LoopsWhoseAnalysisIsKnownRenderTheSameMix) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(NoWindow_WriteDemo(dir));
  const std::string analysed = dir.file("analysed.trn");
  NoWindowRun run = NoWindow_Run("-OPEN:'" + dir.file("demo.trn") + "' -SAVEAS:'" + analysed + "' -RENDERAS:'" +
                                 dir.file("first.wav") + "'");
  ASSERT_EQ(run.code, 0) << run.output;
  run = NoWindow_Run("-OPEN:'" + analysed + "' -RENDERAS:'" + dir.file("saved.wav") + "' -OPEN:'" +
                     dir.file("demo.trn") + "' -RENDERAS:'" + dir.file("stored.wav") + "'");
  ASSERT_EQ(run.code, 0) << run.output;
  const std::string first = NoWindow_Samples(dir.file("first.wav"));
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == NoWindow_Samples(dir.file("saved.wav"))) << "analysis from the project";
  EXPECT_TRUE(first == NoWindow_Samples(dir.file("stored.wav"))) << "analysis from the store";
}

// Writes `value` over the bytes at `offset` past the first object whose
// payload starts with the size and tag given (little-endian), in `path`.
bool NoWindow_PatchObject(const std::string& path, uint32_t size, int32_t tag, size_t offset, const void* value,
                          size_t bytes) {
  std::string file = tarn_test::ReadFile(path);
  char head[8];
  std::memcpy(head, &size, 4);
  std::memcpy(head + 4, &tag, 4);
  const size_t at = file.find(std::string(head, 8));
  if (at == std::string::npos || at + offset + bytes > file.size()) return false;
  std::memcpy(file.data() + at + offset, value, bytes);
  return tarn_test::WriteFile(path, file);
}

// Damaged copies of the demonstration project: a value that is not a number
// where the mix computes with it, or a pipe where a file is expected, fails
// the run at once with exit code 2 and the file named, and writes no render.
TEST(ShellNoWindowRun, DamagedValuesAndPipesFailNamedWithoutARender) {
  const double nanD = std::nan("");
  const float nanF = std::nanf("");
  struct Case {
    const char* what;
    uint32_t size;
    int32_t tag;
    size_t offset;
    const void* value;
    size_t bytes;
  };
  const Case cases[] = {
      {"an event's pitch", 72, -100, 40, &nanD, 8},
      {"a track's volume", 972, -97, 12, &nanF, 4},
  };
  for (const Case& c : cases) {
    tarn_test::TempDir dir;
    ASSERT_TRUE(NoWindow_WriteDemo(dir));
    ASSERT_TRUE(NoWindow_PatchObject(dir.file("demo.trn"), c.size, c.tag, c.offset, c.value, c.bytes)) << c.what;
    NoWindowRun run =
        NoWindow_Run("-OPEN:'" + dir.file("demo.trn") + "' -RENDERAS:'" + dir.file("out.wav") + "'", 60);
    EXPECT_EQ(run.code, 2) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find("demo.trn"), std::string::npos) << c.what << "\n" << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav"))) << c.what;
  }

  // A FIFO named as the project: refused at once, never waited on.
  tarn_test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.trn").c_str(), 0666), 0);
  NoWindowRun run = NoWindow_Run("-OPEN:'" + dir.file("pipe.trn") + "' -RENDERAS:'" + dir.file("out.wav") + "'", 60);
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("pipe.trn"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

// A 16-bit stereo PCM or 32-bit float stereo WAV file of `frames` frames at
// `rate`, every sample `sample` (a float's bits for float files).
std::string NoWindow_Wave(bool isFloat, uint32_t rate, uint32_t frames, uint32_t sample) {
  const uint16_t bits = isFloat ? 32 : 16, align = static_cast<uint16_t>(2 * bits / 8);
  const uint32_t data = frames * align;
  std::string w = "RIFF";
  auto u32 = [&w](uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&w](uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + data);
  w += "WAVEfmt ";
  u32(16);
  u16(isFloat ? 3 : 1);
  u16(2);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  w += "data";
  u32(data);
  for (uint32_t i = 0; i < 2 * frames; ++i) w.append(reinterpret_cast<const char*>(&sample), bits / 8);
  return w;
}

// The demonstration project's one-shot ("bell.wav", 0.4 s of 16-bit stereo
// at 44.1 kHz) replaced by damaged media: the run names the file or its
// track with the reason, ends with exit code 2, and still renders the other
// tracks exactly as they render beside a silent one-shot.
TEST(ShellNoWindowRun, DamagedMediaIsNamedAndTheOtherTracksRenderUnchanged) {
  constexpr uint32_t kBellFrames = 17640;
  uint32_t nanBits = 0x7FC00000u;
  struct Case {
    const char* what;
    std::string bytes;    // the file put in place of the one-shot
    bool fifo;            // a pipe instead
    const char* reason;   // what standard error says
  };
  const Case cases[] = {
      {"samples that are not numbers", NoWindow_Wave(true, 44100, kBellFrames, nanBits), false,
       "Track \"Bell\": samples that are not numbers were silenced."},
      {"a rate of 4,294,967,295 Hz", NoWindow_Wave(false, 4294967295u, kBellFrames, 0x1000), false,
       "bell.wav: Stream 0 cannot be opened because the format was either unknown or corrupt."},
      {"a pipe", "", true, "bell.wav: An error occurred opening the media file."},
  };
  tarn_test::TempDir reference;
  ASSERT_TRUE(NoWindow_WriteDemo(reference));
  std::filesystem::remove(reference.file("bell.kvk"));
  ASSERT_TRUE(tarn_test::WriteFile(reference.file("bell.wav"), NoWindow_Wave(false, 44100, kBellFrames, 0)));
  NoWindowRun run =
      NoWindow_Run("-OPEN:'" + reference.file("demo.trn") + "' -RENDERAS:'" + reference.file("out.wav") + "'", 120);
  ASSERT_EQ(run.code, 0) << run.output;
  const std::string silentBell = NoWindow_Samples(reference.file("out.wav"));
  ASSERT_FALSE(silentBell.empty());

  for (const Case& c : cases) {
    tarn_test::TempDir dir;
    ASSERT_TRUE(NoWindow_WriteDemo(dir));
    std::filesystem::remove(dir.file("bell.kvk"));
    ASSERT_TRUE(std::filesystem::remove(dir.file("bell.wav")));
    if (c.fifo) ASSERT_EQ(mkfifo(dir.file("bell.wav").c_str(), 0666), 0);
    else ASSERT_TRUE(tarn_test::WriteFile(dir.file("bell.wav"), c.bytes));
    run = NoWindow_Run("-OPEN:'" + dir.file("demo.trn") + "' -RENDERAS:'" + dir.file("out.wav") + "'", 120);
    EXPECT_EQ(run.code, 2) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.what << "\n" << run.output;
    EXPECT_TRUE(NoWindow_Samples(dir.file("out.wav")) == silentBell) << c.what << ": the other tracks change";
  }
}

TEST(ShellNoWindowRun, ABadSwitchIsNamedAndFails) {
  NoWindowRun run = NoWindow_Run("-BOGUS");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("-BOGUS"), std::string::npos) << run.output;
}

TEST(ShellNoWindowRun, AMissingProjectIsNamedAndFails) {
  tarn_test::TempDir dir;
  NoWindowRun run = NoWindow_Run("-OPEN:'" + dir.file("gone.trn") + "' -RENDERAS:'" + dir.file("out.wav") + "'");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("gone.trn"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

// A half-second file opened from the command line renders whole: what the
// render holds is, sample for sample, what sox reads from the file (a
// short one-shot once rendered as silence).
TEST(ShellNoWindowRun, AHalfSecondFileRendersAsSoxReadsIt) {
  if (!NoWindow_HaveTools()) GTEST_SKIP() << "sox and sndfile-info are not installed";
  tarn_test::TempDir dir;
  const std::string x = dir.file("x.wav");
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + x + "' synth 0.5 sine 440 2>/dev/null").c_str()), 0);
  const NoWindowRun run = NoWindow_Run("-OPEN:'" + x + "' -RENDERAS:'" + dir.file("y.wav") + "'", 120);
  ASSERT_EQ(run.code, 0) << run.output;
  ASSERT_EQ(std::system(("sox '" + x + "' -t s16 '" + dir.file("x.raw") + "'").c_str()), 0);
  const std::string soxRead = tarn_test::ReadFile(dir.file("x.raw"));
  ASSERT_EQ(soxRead.size(), 22050u * 4);
  const std::string rendered = NoWindow_Samples(dir.file("y.wav"));
  EXPECT_EQ(rendered.size(), soxRead.size());
  EXPECT_TRUE(rendered == soxRead) << "the render differs from the file";
}

}  // namespace
