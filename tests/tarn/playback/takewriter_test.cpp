// The take writer: WAVE and Wave64 headers at the size limit, pad bytes,
// channel selections, a failed disk write and empty takes, with the files
// judged by soxi and sndfile-info as well as by their bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/faultinject.h"
#include "playback/takewriter.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "support/test_env.h"

namespace {

std::string TakeShell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}
std::string TakeSoxi(const std::string& flag, const std::string& path) {
  std::string out = TakeShell("soxi " + flag + " '" + path + "' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}
bool TakeHaveTools() { return !TakeShell("command -v soxi sndfile-info").empty(); }

uint64_t TakeLe(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

class TakeWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_kvPrefs;
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Rate(44100, 16);
  }
  void TearDown() override {
    Record_Close();
    Plat_ResetFileFaults();
    Engine_ClearRecordWriteError();
    Project_Destroy(project_, 0);
    g_kvPrefs = saved_;
  }
  void Rate(DWORD rate, DWORD bits) {
    project_->audioConfig.props.sampleRate = rate;
    project_->audioConfig.props.bitsPerSample = bits;
  }
  HRESULT Open(const std::string& name, DWORD selection) {
    return Record_Open(project_, dir_.winPath(name).c_str(), 0, selection);
  }
  // Hands in `bytes` bytes in blocks of `block`; every byte is its index's low byte.
  void Feed(size_t bytes, size_t block = 1000) {
    std::vector<BYTE> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
    for (size_t at = 0; at < bytes; at += block) {
      const DWORD n = static_cast<DWORD>(bytes - at < block ? bytes - at : block);
      ASSERT_EQ(Record_Write(project_, 0, 0, data.data() + at, n, 0), S_OK);
    }
  }
  // The outside tools agree with the header: type, channels and length.
  void ExpectToolsRead(const std::string& path, const char* type, int channels, uint64_t frames) {
    if (!TakeHaveTools()) return;
    EXPECT_EQ(TakeSoxi("-t", path), type) << path;
    const std::string soxi = TakeShell("soxi '" + path + "' 2>&1");
    EXPECT_NE(soxi.find("Channels       : " + std::to_string(channels)), std::string::npos) << soxi;
    EXPECT_NE(soxi.find(" = " + std::to_string(frames) + " samples"), std::string::npos) << soxi;
    const std::string info = TakeShell("sndfile-info '" + path + "' 2>&1");
    EXPECT_NE(info.find("Frames      : " + std::to_string(frames)), std::string::npos) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
  }

  tKVPREFS saved_{};
  tKVPROJECT* project_ = nullptr;
  tarn_test::TempDir dir_;
};

TEST_F(TakeWriter, SizeLimitChoosesWaveOrWave64) {
  struct Case {
    size_t bytes;
    const char* type;
  } cases[] = {{3996, "wav"}, {4000, "w64"}, {60000, "w64"}};  // the last one fills a whole buffer
  g_kvPrefs.bytesBeforeWritingRIFF64 = 4000;
  for (const Case& c : cases) {
    // sox picks the reader by the name's extension.
    const std::string name = "t" + std::to_string(c.bytes) + "." + c.type;
    ASSERT_EQ(Open(name, kTakeBoth), S_OK);
    Feed(c.bytes);
    EXPECT_EQ(Record_Stop(project_, 0, 0, 0, 0, 0, 0), static_cast<LONGLONG>(c.bytes / 4));
    ASSERT_EQ(Record_Close(), S_OK);
    const std::string bytes = tarn_test::ReadFile(dir_.file(name));
    ASSERT_EQ(bytes.size(), 512 + c.bytes) << c.bytes;
    if (std::string(c.type) == "wav") {
      EXPECT_EQ(bytes.substr(0, 4), "RIFF");
      EXPECT_EQ(TakeLe(bytes, 4, 4), c.bytes + 504);
      EXPECT_EQ(bytes.substr(504, 4), "data");
    } else {
      EXPECT_EQ(bytes.substr(0, 4), "riff");
      EXPECT_EQ(TakeLe(bytes, 16, 8), c.bytes + 512);
      EXPECT_EQ(TakeLe(bytes, 504, 8), c.bytes + 24);
    }
    // The data behind the header is what was handed in.
    for (size_t i = 0; i < c.bytes; i += 997) ASSERT_EQ(static_cast<BYTE>(bytes[512 + i]), static_cast<BYTE>(i * 7 + 1));
    ExpectToolsRead(dir_.file(name), c.type, 2, c.bytes / 4);
  }
}

TEST_F(TakeWriter, HeadersPadOddLengthsAndCountThePadInTheRiffSize) {
  const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  struct Case {
    LONGLONG data, limit;
    DWORD pad;
    uint64_t riff;
  } cases[] = {
      {1999999999, 2000000000, 1, 1999999999ull + 505},
      {2000000000, 2000000000, 0, 2000000000ull + 512},
      {1000003, 1000, 5, 1000520},
      {1000000, 2000000000, 0, 1000504},
  };
  for (const Case& c : cases) {
    BYTE h[kTakeHeaderBytes];
    DWORD pad = 99;
    Record_BuildHeader(h, &f, c.data, c.limit, &pad);
    const std::string s(reinterpret_cast<char*>(h), sizeof h);
    EXPECT_EQ(pad, c.pad) << c.data;
    if (c.data < c.limit) {
      EXPECT_EQ(TakeLe(s, 4, 4), c.riff);
      EXPECT_EQ(TakeLe(s, 16, 4), 18u);                // fmt size
      EXPECT_EQ(s.substr(38, 4), "JUNK");
      EXPECT_EQ(TakeLe(s, 42, 4), 476u - 18u);         // fills the room to byte 504
      EXPECT_EQ(TakeLe(s, 508, 4), static_cast<uint64_t>(c.data) & 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(TakeLe(s, 16, 8), c.riff);
      EXPECT_EQ(TakeLe(s, 56, 8), 48u);                 // fmt chunk
      EXPECT_EQ(s.substr(88, 4), "junk");
      EXPECT_EQ(TakeLe(s, 104, 8), 400u);               // 448 - 48
      EXPECT_EQ(s.substr(488, 4), "data");
    }
  }
}

TEST_F(TakeWriter, OddTakesOnDiskCarryTheirPadByte) {
  Rate(8000, 8);  // 8-bit: one byte per mono frame makes odd lengths possible
  struct Case {
    LONGLONG limit;
    size_t stereoBytes;
    size_t pad;
    const char* type;
  } cases[] = {{1000000, 14, 1, "wav"}, {4, 26, 3, "w64"}};
  for (const Case& c : cases) {
    g_kvPrefs.bytesBeforeWritingRIFF64 = c.limit;
    const std::string name = std::string("odd.") + c.type;
    ASSERT_EQ(Open(name, kTakeLeft), S_OK);
    Feed(c.stereoBytes, 5);
    ASSERT_EQ(Record_Close(), S_OK);
    const std::string bytes = tarn_test::ReadFile(dir_.file(name));
    const size_t data = c.stereoBytes / 2;
    ASSERT_EQ(bytes.size(), 512 + data + c.pad) << c.type;
    for (size_t i = 0; i < c.pad; ++i) EXPECT_EQ(bytes[512 + data + i], 0);
    // libsndfile counts a Wave64 data chunk's alignment bytes as samples.
    ExpectToolsRead(dir_.file(name), c.type, 1, std::string(c.type) == "w64" ? data + c.pad : data);
  }
}

TEST_F(TakeWriter, SelectionsKeepLeftRightOrTheMonoMix) {
  // 16-bit stereo frames with left = i and right = 1000 + 2i, across more
  // than one buffer so full and partial flushes both convert.
  const int frames = 30000;
  std::vector<int16_t> in(frames * 2);
  for (int i = 0; i < frames; ++i) {
    in[2 * i] = static_cast<int16_t>(i % 5000);
    in[2 * i + 1] = static_cast<int16_t>(1000 + 2 * (i % 5000));
  }
  struct Case {
    DWORD selection;
    int (*expect)(int);
  } cases[] = {
      {kTakeLeft, [](int i) { return i % 5000; }},
      {kTakeRight, [](int i) { return 1000 + 2 * (i % 5000); }},
      {kTakeMonoMix, [](int i) { return 1000 + 3 * (i % 5000); }},
  };
  for (const Case& c : cases) {
    const std::string name = "sel" + std::to_string(c.selection) + ".wav";
    ASSERT_EQ(Open(name, c.selection), S_OK);
    for (int at = 0; at < frames; at += 441) {
      const int n = frames - at < 441 ? frames - at : 441;
      ASSERT_EQ(Record_Write(project_, 0, 0, in.data() + 2 * at, n * 4, 0), S_OK);
    }
    ASSERT_EQ(Record_Close(), S_OK);
    const std::string bytes = tarn_test::ReadFile(dir_.file(name));
    ASSERT_EQ(bytes.size(), 512u + frames * 2) << c.selection;
    EXPECT_EQ(TakeLe(bytes, 22, 2), 1u);   // channels
    EXPECT_EQ(TakeLe(bytes, 32, 2), 2u);   // block align
    for (int i = 0; i < frames; i += 7)
      ASSERT_EQ(static_cast<int16_t>(TakeLe(bytes, 512 + 2 * i, 2)), c.expect(i)) << c.selection << " frame " << i;
    ExpectToolsRead(dir_.file(name), "wav", 1, frames);
  }
}

TEST_F(TakeWriter, FailedWriteLeavesAHeaderThatMatchesTheFile) {
  ASSERT_EQ(Open("fail.wav", kTakeBoth), S_OK);
  const DWORD buffer = Record_Writer()->bufferSize;
  ASSERT_EQ(buffer, 49152u);  // 44.1 kHz 16-bit stereo with the default duration
  Plat_FailNthFileOp(PlatFileFault::Write, 2);  // the second buffer's write
  std::vector<BYTE> block(buffer, 0x11);
  EXPECT_EQ(Record_Write(project_, 0, 0, block.data(), buffer, 0), S_OK);
  EXPECT_EQ(Record_Write(project_, 0, 0, block.data(), buffer, 0), KVERR_FILEWRITE);
  EXPECT_TRUE(Engine_GetRecordWriteError());
  EXPECT_EQ(Record_Write(project_, 0, 0, block.data(), 1000, 0), S_OK);
  // Everything handed in counts toward the length reported to the user.
  EXPECT_EQ(Record_Stop(project_, 0, 0, 0, 0, 0, 0), static_cast<LONGLONG>((2 * buffer + 1000) / 4));
  ASSERT_EQ(Record_Close(), S_OK);
  const std::string bytes = tarn_test::ReadFile(dir_.file("fail.wav"));
  // The first buffer and the zero-padded last one reached the disk; the header
  // describes exactly the bytes behind it.
  const uint64_t data = TakeLe(bytes, 508, 4);
  EXPECT_EQ(bytes.size(), 512 + data);
  EXPECT_EQ(data, 2u * buffer);
  EXPECT_EQ(TakeLe(bytes, 4, 4), data + 504);
  ExpectToolsRead(dir_.file("fail.wav"), "wav", 2, data / 4);
}

TEST_F(TakeWriter, EmptyTakesLeaveNoFileAndBadOpensAreRefused) {
  ASSERT_EQ(Open("empty.wav", kTakeBoth), S_OK);
  EXPECT_EQ(Record_GetTime(), 0);
  EXPECT_EQ(Record_Stop(project_, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(Record_Close(), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir_.file("empty.wav")).empty());
  EXPECT_EQ(Record_Close(), KVS_NOTHINGDONE);
  // Writes without a take do nothing.
  const BYTE b[4] = {};
  EXPECT_EQ(Record_Write(project_, 0, 0, b, 4, 0), S_OK);

  EXPECT_EQ(Open("x.wav", 4), E_INVALIDARG);
  Rate(44100, 0);
  EXPECT_EQ(Open("x.wav", kTakeBoth), E_INVALIDARG);
  Rate(44100, 16);
  EXPECT_EQ(Record_Open(project_, u"Q:\\no\\such\\folder\\x.wav", 0, kTakeBoth), KVERR_FILEOPEN);
  EXPECT_EQ(Record_Close(), KVS_NOTHINGDONE);
}

TEST_F(TakeWriter, TimeCountsFramesHandedIn) {
  Rate(48000, 24);
  ASSERT_EQ(Open("time.wav", kTakeBoth), S_OK);
  Feed(6 * 48000);  // one second of 24-bit stereo
  EXPECT_EQ(Record_GetTime(), 10000000);
  Feed(6 * 16);  // a third of a millisecond more
  EXPECT_EQ(Record_GetTime(), 10003333);
  ASSERT_EQ(Record_Close(), S_OK);
  ExpectToolsRead(dir_.file("time.wav"), "wav", 2, 48016);
}

}  // namespace
