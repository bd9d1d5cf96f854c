// Loop information checks, the track type rule, and the "tarn" chunk written
// into WAV files: bytes, what outside tools make of the file, and damaged
// input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/test_env.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"

namespace {

std::string LoopInfoTestShell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool LoopInfoTestHave(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

tKVLOOPINFO LoopInfoOf(DWORD flags, DWORD beats, float tempo = 120.0f, WORD num = 4, WORD den = 4) {
  tKVLOOPINFO i{};
  i.flags = flags;
  i.rootNote = KVLOOPINFO_DEFAULTROOT;
  i.beats = beats;
  i.meterNumerator = num;
  i.meterDenominator = den;
  i.tempo = tempo;
  return i;
}

// A RIFF WAVE file of 16-bit mono silence, `frames` long, with extra chunks.
std::string LoopInfoTestWav(DWORD frames, const std::string& extra = std::string()) {
  auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string fmt = "fmt ";
  le32(fmt, 16);
  const char pcm[16] = {1, 0, 1, 0, 0x44, (char)0xAC, 0, 0, (char)0x88, 0x58, 1, 0, 2, 0, 16, 0};
  fmt.append(pcm, 16);
  std::string data = "data";
  le32(data, frames * 2);
  data.append(frames * 2, '\0');
  std::string body = "WAVE" + fmt + data + extra;
  std::string file = "RIFF";
  le32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

TEST(LoopInfo, TrackTypeRule) {
  struct Case { DWORD flags, beats, type; } cases[] = {
      {0x08, 8, KVTRACKTYPE_ONESHOT}, {0x0C, 8, KVTRACKTYPE_STRETCH}, {0x00, 8, KVTRACKTYPE_LOOP},
      {0x00, 0, KVTRACKTYPE_ONESHOT}, {0x01, 8, KVTRACKTYPE_ONESHOT}, {0x05, 8, KVTRACKTYPE_ONESHOT},
      {0x04, 0, KVTRACKTYPE_STRETCH},
  };
  for (const Case& c : cases) {
    const tKVLOOPINFO i = LoopInfoOf(c.flags, c.beats);
    EXPECT_EQ(LoopInfo_TrackType(&i), c.type) << "flags " << c.flags << " beats " << c.beats;
  }
}

TEST(LoopInfo, BeatsFromLength) {
  struct Case { LONGLONG frames; LONG rate; WORD num; DWORD beats; } cases[] = {
      {88200, 44100, 4, 4},    // 2 s: 120 BPM
      {176400, 44100, 4, 8},   // 4 s: 4 beats would be 60 BPM
      {44100 * 10, 44100, 3, 24},
      {0, 44100, 4, 0},       {88200, 0, 4, 0}, {88200, -1, 4, 0}, {88200, 44100, 0, 0},
  };
  for (const Case& c : cases) {
    const tKVLOOPINFO i = LoopInfoOf(0, 0, 120.0f, c.num);
    EXPECT_EQ(LoopInfo_BeatsFromLength(&i, c.frames, c.rate), c.beats) << c.frames << "/" << c.rate;
  }
  // A huge length at a tiny rate stops doubling instead of wrapping to 0.
  const tKVLOOPINFO i = LoopInfoOf(0, 0);
  EXPECT_GT(LoopInfo_BeatsFromLength(&i, 0x7FFFFFFFFFFFFFFFll, 1), 0u);
}

TEST(LoopInfo, Normalize) {
  struct Case {
    tKVLOOPINFO in;
    LONGLONG frames;
    LONG rate;
    BOOL oneShot;
    DWORD flags, beats;
    float tempo;
    WORD num, den;
  } cases[] = {
      {LoopInfoOf(0, 8, 0.0f), 0, 0, 0, 0, 8, 120.0f, 4, 4},
      {LoopInfoOf(0x04, 8, 400.0f), 0, 0, 0, 0, 8, 120.0f, 4, 4},
      {LoopInfoOf(0x04, 8, 400.0f), 0, 0, 1, 0x01, 8, 120.0f, 4, 4},
      {LoopInfoOf(0x04, 8, 100.0f), 0, 0, 0, 0x14, 0, 100.0f, 4, 4},
      {LoopInfoOf(0x0C, 0, 100.0f), 0, 0, 0, 0x1C, 0, 100.0f, 4, 4},
      {LoopInfoOf(0x00, 0, 120.0f, 0, 0), 176400, 44100, 0, 0x01, 8, 120.0f, 4, 4},
      {LoopInfoOf(0x00, 0, 120.0f, 3, 8), -1, -1, 0, 0x01, 3, 120.0f, 3, 8},
      {LoopInfoOf(0x10, 0, 120.0f), 88200, 44100, 0, 0x10, 0, 120.0f, 4, 4},
      {LoopInfoOf(0x00, 4, std::numeric_limits<float>::quiet_NaN()), 0, 0, 0, 0, 4, 120.0f, 4, 4},
  };
  for (Case& c : cases) {
    LoopInfo_Normalize(&c.in, c.frames, c.rate, c.oneShot);
    EXPECT_EQ(c.in.flags, c.flags);
    EXPECT_EQ(c.in.beats, c.beats);
    EXPECT_EQ(c.in.tempo, c.tempo);
    EXPECT_EQ(c.in.meterNumerator, c.num);
    EXPECT_EQ(c.in.meterDenominator, c.den);
  }
}

TEST(LoopInfo, RecordBytes) {
  const tKVLOOPINFO i = LoopInfoOf(0x1C, 0, 120.0f, 4, 4);
  BYTE b[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(&i, b);
  const BYTE want[KVLOOPINFO_BYTES] = {0x1C, 0, 0, 0, 0x3C, 0, 0, 0x80, 0, 0, 0, 0,
                                       0,    0, 0, 0, 4,    0, 4, 0,    0, 0, 0xF0, 0x42};
  EXPECT_EQ(std::memcmp(b, want, sizeof(want)), 0);
  tKVLOOPINFO back{};
  LoopInfo_FromBytes(b, &back);
  EXPECT_EQ(std::memcmp(&back, &i, sizeof(i)), 0);
}

TEST(LoopChunk, WrittenChunkReadsBackAndOutsideToolsAcceptTheFile) {
  tarn_test::TempDir dir;
  const std::string path = dir.file("loop.wav");
  if (LoopInfoTestHave("sox")) {
    LoopInfoTestShell("sox -n -r 44100 -c 2 -b 24 " + path + " synth 0.5 sine 440 2>&1");
  } else {
    ASSERT_TRUE(tarn_test::WriteFile(path, LoopInfoTestWav(22050)));
  }
  const std::string before = tarn_test::ReadFile(path);
  ASSERT_FALSE(before.empty());
  tKVLOOPINFO got{};
  EXPECT_EQ(LoopChunk_Read(dir.winPath("loop.wav").c_str(), &got), S_FALSE);

  // Written twice: the second replaces the first rather than adding one.
  tKVLOOPINFO info = LoopInfoOf(0x02, 8, 96.5f, 6, 8);
  ASSERT_EQ(LoopChunk_Write(dir.winPath("loop.wav").c_str(), &info), S_OK);
  info.beats = 16;
  ASSERT_EQ(LoopChunk_Write(dir.winPath("loop.wav").c_str(), &info), S_OK);
  const std::string after = tarn_test::ReadFile(path);
  EXPECT_EQ(after.size(), before.size() + 8 + KVLOOPINFO_BYTES);
  EXPECT_EQ(after.compare(0, 4, "RIFF"), 0);
  const uint32_t riffSize = static_cast<BYTE>(after[4]) | static_cast<BYTE>(after[5]) << 8 |
                            static_cast<BYTE>(after[6]) << 16 | static_cast<uint32_t>(static_cast<BYTE>(after[7])) << 24;
  EXPECT_EQ(riffSize, after.size() - 8);
  EXPECT_EQ(LoopChunk_Read(dir.winPath("loop.wav").c_str(), &got), S_OK);
  EXPECT_EQ(std::memcmp(&got, &info, sizeof(info)), 0);
  EXPECT_TRUE(tarn_test::ReadFile(path + ".tarnsave").empty());

  if (LoopInfoTestHave("sndfile-info")) {
    const std::string report = LoopInfoTestShell("sndfile-info " + path + " 2>&1");
    EXPECT_NE(report.find("tarn : 24"), std::string::npos) << report;
    EXPECT_EQ(report.find("rror"), std::string::npos) << report;
  }
  if (LoopInfoTestHave("sox")) {
    const std::string samples = LoopInfoTestShell("soxi -s " + path + " 2>&1");
    EXPECT_EQ(samples, "22050\n");
  }
}

TEST(LoopChunk, SaveLoopInfoKeepsTheRecordAndNeedsAnAudioStream) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("m.wav"), LoopInfoTestWav(100)));
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(dir.winPath("m.wav").c_str(), &media), S_OK);
  const tKVLOOPINFO info = LoopInfoOf(0, 4);
  EXPECT_EQ(Media_SaveLoopInfo(media, &info), S_OK);  // no audio stream: nothing written
  EXPECT_EQ(LoopChunk_Read(dir.winPath("m.wav").c_str(), nullptr), E_INVALIDARG);
  tKVLOOPINFO got{};
  EXPECT_EQ(LoopChunk_Read(dir.winPath("m.wav").c_str(), &got), S_FALSE);
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
  EXPECT_EQ(Media_SaveLoopInfo(media, &info), S_OK);
  EXPECT_EQ(s->audio.loopInfoPresent, 1u);
  EXPECT_EQ(LoopChunk_Read(dir.winPath("m.wav").c_str(), &got), S_OK);
  EXPECT_EQ(got.beats, 4u);
  Media_Destroy(media);
}

TEST(LoopChunk, DamagedAndForeignFiles) {
  tarn_test::TempDir dir;
  std::string shortChunk = "tarn";
  shortChunk += std::string("\x0C\0\0\0", 4) + std::string(12, '\x01');
  struct Case { const char* name; std::string bytes; HRESULT read, write; } cases[] = {
      {"short.wav", LoopInfoTestWav(10, shortChunk), KVMEDIA_DAMAGED, S_OK},
      {"text.wav", "not a riff file at all", KVMEDIA_CANNOTOPEN, KVMEDIA_CANNOTOPEN},
      {"avi.wav", std::string("RIFF\x04\0\0\0AVI ", 12), KVMEDIA_CANNOTOPEN, KVMEDIA_CANNOTOPEN},
      {"cut.wav", LoopInfoTestWav(10).substr(0, 30), KVMEDIA_DAMAGED, KVMEDIA_DAMAGED},
  };
  tKVLOOPINFO got{};
  const tKVLOOPINFO info = LoopInfoOf(0, 4);
  for (const Case& c : cases) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(c.name), c.bytes));
    EXPECT_EQ(LoopChunk_Read(dir.winPath(c.name).c_str(), &got), c.read) << c.name;
    EXPECT_EQ(LoopChunk_Write(dir.winPath(c.name).c_str(), &info), c.write) << c.name;
    if (FAILED(c.write)) {
      EXPECT_EQ(tarn_test::ReadFile(dir.file(c.name)), c.bytes) << c.name;
    }
  }
  EXPECT_EQ(LoopChunk_Read(dir.winPath("absent.wav").c_str(), &got), KVMEDIA_NOTFOUND);
}

// Random byte flips and cuts over a file with a loop chunk: reads never
// fault, and a write that reports success can always be read back.
TEST(LoopChunk, SeededMutations) {
  tarn_test::TempDir dir;
  BYTE body[KVLOOPINFO_BYTES];
  const tKVLOOPINFO info = LoopInfoOf(0x1C, 0, 100.0f);
  LoopInfo_ToBytes(&info, body);
  std::string chunk = std::string("tarn\x18\0\0\0", 8) + std::string(reinterpret_cast<char*>(body), sizeof(body));
  const std::string seed = LoopInfoTestWav(16, chunk);
  uint32_t state = 0x2545F491u;
  for (int round = 0; round < 120; ++round) {
    std::string m = seed;
    const int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      state = state * 1664525u + 1013904223u;
      m[(state >> 8) % m.size()] = static_cast<char>(state >> 24);
    }
    if (round % 7 == 0) m.resize((state >> 4) % m.size());
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("x.wav"), m));
    tKVLOOPINFO got{};
    const HRESULT hr = LoopChunk_Read(dir.winPath("x.wav").c_str(), &got);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == KVMEDIA_DAMAGED || hr == KVMEDIA_CANNOTOPEN) << hr;
    const HRESULT wr = LoopChunk_Write(dir.winPath("x.wav").c_str(), &info);
    if (SUCCEEDED(wr)) {
      EXPECT_EQ(LoopChunk_Read(dir.winPath("x.wav").c_str(), &got), S_OK) << round;
    }
  }
}

}  // namespace
