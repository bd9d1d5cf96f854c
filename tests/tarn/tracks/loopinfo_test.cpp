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

// Runs the command through popen and gathers what it prints on standard output until end of file.
// Standard error is not captured, so callers add 2>&1 when they want it. The exit status is
// dropped, and an empty string stands both for a pipe that would not open and for a command that
// printed nothing.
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

// The shell's own `command -v` exits with 0 when it finds the tool. The checks that use outside
// programs sit behind this, so a machine without them still runs the rest of the test.
bool LoopInfoTestHave(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The record starts zeroed, so whatever is not set here is 0. Several tests compare whole records
// with memcmp and depend on that.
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
  // Writes the low byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00 00.
  auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string fmt = "fmt ";
  le32(fmt, 16);
  // Format tag 1, one channel, 44100 Hz, 88200 bytes per second, 2 bytes per frame, 16 bits. The
  // casts are needed because 0xAC and 0x88 do not fit a signed char, and braces refuse the
  // narrowing.
  const char pcm[16] = {1, 0, 1, 0, 0x44, (char)0xAC, 0, 0, (char)0x88, 0x58, 1, 0, 2, 0, 16, 0};
  fmt.append(pcm, 16);
  std::string data = "data";
  // Two bytes per frame keep the data length even, so no pad byte is needed before the extra
  // chunks. Those must come complete, with their own id and size.
  le32(data, frames * 2);
  data.append(frames * 2, '\0');
  std::string body = "WAVE" + fmt + data + extra;
  std::string file = "RIFF";
  // The RIFF size counts from "WAVE" onwards and leaves out the first 8 bytes. For 100 frames it
  // is 4 + 24 + 8 + 200 = 236 in a file of 244 bytes.
  le32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

TEST(LoopInfo, TrackTypeRule) {
  // Bit 0x01 makes a one-shot even with 0x04 set. Otherwise 0x04 makes a stretch track, with or
  // without beats, while 0x08 alone gives a one-shot. With no flags the beats decide: 8 is a loop,
  // 0 a one-shot.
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
  // The count starts at the meter's numerator and doubles while the tempo it implies is too slow.
  // Ten seconds in 3 goes 3, 6, 12, 24: 12 beats would be 72 BPM and is still doubled, 24 gives
  // 144. No length, a rate of zero or less, or a zero numerator gives 0 beats.
  struct Case { LONGLONG frames; LONG rate; WORD num; DWORD beats; } cases[] = {
      {88200, 44100, 4, 4},    // 2 s: 120 BPM
      {176400, 44100, 4, 8},   // 4 s: 4 beats would be 60 BPM
      {44100 * 10, 44100, 3, 24},
      {0, 44100, 4, 0},       {88200, 0, 4, 0}, {88200, -1, 4, 0}, {88200, 44100, 0, 0},
  };
  for (const Case& c : cases) {
    const tKVLOOPINFO i = LoopInfoOf(0, 0, 120.0f, c.num);
    EXPECT_EQ(LoopInfo_DefaultBeats(&i, c.frames, c.rate), c.beats) << c.frames << "/" << c.rate;
  }
  // A huge length at a tiny rate stops doubling instead of wrapping to 0.
  const tKVLOOPINFO i = LoopInfoOf(0, 0);
  // From 4, thirty doublings reach 2 to the 32nd, which a DWORD holds as 0, and 0 is the answer
  // for input that has no beats.
  EXPECT_GT(LoopInfo_DefaultBeats(&i, 0x7FFFFFFFFFFFFFFFll, 1), 0u);
}

TEST(LoopInfo, Normalize) {
  // A tempo of 0, 400 or NaN becomes 120, and an unusable tempo also drops the 0x04 flag but keeps
  // the beats. A usable one with 0x04 gains 0x10 and loses its beats. With no beats and no 0x10,
  // the record becomes a one-shot whose beats come from the length, 8 for four seconds, or from
  // the numerator when the length is unusable. Zero meters become 4/4 first, as a zero numerator
  // would give no beats.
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
  // The cases are not const because the record is normalized in place.
  for (Case& c : cases) {
    LoopInfo_Normalize(&c.in, c.frames, c.rate, c.oneShot);
    EXPECT_EQ(c.in.flags, c.flags);
    EXPECT_EQ(c.in.beats, c.beats);
    // NaN is unequal to everything, itself included, so a NaN left in the tempo fails here too.
    EXPECT_EQ(c.in.tempo, c.tempo);
    EXPECT_EQ(c.in.meterNumerator, c.num);
    EXPECT_EQ(c.in.meterDenominator, c.den);
  }
}

TEST(LoopInfo, RecordBytes) {
  const tKVLOOPINFO i = LoopInfoOf(0x1C, 0, 120.0f, 4, 4);
  BYTE b[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(&i, b);
  // The flags lead, and the last four bytes are 120.0f, which is 0x42F00000 with its low byte
  // first.
  const BYTE want[KVLOOPINFO_BYTES] = {0x1C, 0, 0, 0, 0x3C, 0, 0, 0x80, 0, 0, 0, 0,
                                       0,    0, 0, 0, 4,    0, 4, 0,    0, 0, 0xF0, 0x42};
  EXPECT_EQ(std::memcmp(b, want, sizeof(want)), 0);
  tKVLOOPINFO back{};
  LoopInfo_FromBytes(b, &back);
  // Both records began zeroed, so comparing all their bytes also shows that reading sets nothing
  // the original did not have.
  EXPECT_EQ(std::memcmp(&back, &i, sizeof(i)), 0);
}

TEST(LoopChunk, WrittenChunkReadsBackAndOutsideToolsAcceptTheFile) {
  tarn_test::TempDir dir;
  const std::string path = dir.file("loop.wav");
  if (LoopInfoTestHave("sox")) {
    // Half a second at 44100 Hz is 22050 samples per channel, the count soxi has to report at the
    // end. The fallback file has the same length.
    LoopInfoTestShell("sox -n -r 44100 -c 2 -b 24 " + path + " synth 0.5 sine 440 2>&1");
  } else {
    ASSERT_TRUE(tarn_test::WriteFile(path, LoopInfoTestWav(22050)));
  }
  const std::string before = tarn_test::ReadFile(path);
  ASSERT_FALSE(before.empty());
  tKVLOOPINFO got{};
  // S_FALSE means a readable WAV file without a loop chunk, which is different from a failure.
  EXPECT_EQ(LoopChunk_Read(dir.winPath("loop.wav").c_str(), &got), S_FALSE);

  // Written twice: the second replaces the first rather than adding one.
  tKVLOOPINFO info = LoopInfoOf(0x02, 8, 96.5f, 6, 8);
  ASSERT_EQ(LoopChunk_Write(dir.winPath("loop.wav").c_str(), &info), S_OK);
  // The changed beat count tells the two writes apart when the chunk is read back.
  info.beats = 16;
  ASSERT_EQ(LoopChunk_Write(dir.winPath("loop.wav").c_str(), &info), S_OK);
  const std::string after = tarn_test::ReadFile(path);
  // One chunk is an 8-byte header and a 24-byte record, so the file grows by 32 bytes. A second
  // chunk would make it 64.
  EXPECT_EQ(after.size(), before.size() + 8 + KVLOOPINFO_BYTES);
  EXPECT_EQ(after.compare(0, 4, "RIFF"), 0);
  // The BYTE casts stop bytes of 0x80 and above from being sign-extended over the others. The top
  // byte is widened to unsigned first, so that shifting it by 24 does not reach the sign bit of an
  // int.
  const uint32_t riffSize = static_cast<BYTE>(after[4]) | static_cast<BYTE>(after[5]) << 8 |
                            static_cast<BYTE>(after[6]) << 16 | static_cast<uint32_t>(static_cast<BYTE>(after[7])) << 24;
  EXPECT_EQ(riffSize, after.size() - 8);
  EXPECT_EQ(LoopChunk_Read(dir.winPath("loop.wav").c_str(), &got), S_OK);
  EXPECT_EQ(std::memcmp(&got, &info, sizeof(info)), 0);
  // After a finished save no content may be left under this name beside the file.
  EXPECT_TRUE(tarn_test::ReadFile(path + ".tarnsave").empty());

  if (LoopInfoTestHave("sndfile-info")) {
    const std::string report = LoopInfoTestShell("sndfile-info " + path + " 2>&1");
    // The chunk is foreign to this tool, but it has to list it with its size and go on. "rror"
    // matches both "Error" and "error".
    EXPECT_NE(report.find("tarn : 24"), std::string::npos) << report;
    EXPECT_EQ(report.find("rror"), std::string::npos) << report;
  }
  if (LoopInfoTestHave("sox")) {
    // The count stays that of the original audio, so the added chunk was not taken for samples.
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
  // Success alone does not show that anything was saved. The S_FALSE from the read below, after
  // the null output has been refused, proves the file is still without a chunk.
  EXPECT_EQ(Media_SaveLoopInfo(media, &info), S_OK);  // no audio stream: nothing written
  EXPECT_EQ(LoopChunk_Read(dir.winPath("m.wav").c_str(), nullptr), E_INVALIDARG);
  tKVLOOPINFO got{};
  EXPECT_EQ(LoopChunk_Read(dir.winPath("m.wav").c_str(), &got), S_FALSE);
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
  // With an audio stream the same call both writes the chunk and marks the stream as having loop
  // information.
  EXPECT_EQ(Media_SaveLoopInfo(media, &info), S_OK);
  EXPECT_EQ(s->audio.loopInfoPresent, 1u);
  EXPECT_EQ(LoopChunk_Read(dir.winPath("m.wav").c_str(), &got), S_OK);
  EXPECT_EQ(got.beats, 4u);
  Media_Destroy(media);
}

TEST(LoopChunk, DamagedAndForeignFiles) {
  tarn_test::TempDir dir;
  std::string shortChunk = "tarn";
  // The chunk is well formed but holds 12 bytes where a record needs 24. The explicit length of 4
  // is needed because the literal contains zero bytes, which would otherwise end it early.
  shortChunk += std::string("\x0C\0\0\0", 4) + std::string(12, '\x01');
  // Files that are not RIFF WAVE give KVERR_FILEOPEN, broken WAVE files KVERR_FILEREAD. The short
  // chunk can't be read but can be written, since a write replaces it whole. The cut at 30 bytes
  // falls inside the format chunk, 10 bytes into its 16, so there is no sound structure to add to.
  struct Case { const char* name; std::string bytes; HRESULT read, write; } cases[] = {
      {"short.wav", LoopInfoTestWav(10, shortChunk), KVERR_FILEREAD, S_OK},
      {"text.wav", "not a riff file at all", KVERR_FILEOPEN, KVERR_FILEOPEN},
      {"avi.wav", std::string("RIFF\x04\0\0\0AVI ", 12), KVERR_FILEOPEN, KVERR_FILEOPEN},
      {"cut.wav", LoopInfoTestWav(10).substr(0, 30), KVERR_FILEREAD, KVERR_FILEREAD},
  };
  tKVLOOPINFO got{};
  const tKVLOOPINFO info = LoopInfoOf(0, 4);
  for (const Case& c : cases) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(c.name), c.bytes));
    EXPECT_EQ(LoopChunk_Read(dir.winPath(c.name).c_str(), &got), c.read) << c.name;
    EXPECT_EQ(LoopChunk_Write(dir.winPath(c.name).c_str(), &info), c.write) << c.name;
    // A refused write must leave the file byte for byte as it was.
    if (FAILED(c.write)) {
      EXPECT_EQ(tarn_test::ReadFile(dir.file(c.name)), c.bytes) << c.name;
    }
  }
  EXPECT_EQ(LoopChunk_Read(dir.winPath("absent.wav").c_str(), &got), KVERR_NOTFOUND);
}

// Random byte flips and cuts over a file with a loop chunk: reads never
// fault, and a write that reports success can always be read back.
TEST(LoopChunk, SeededMutations) {
  tarn_test::TempDir dir;
  BYTE body[KVLOOPINFO_BYTES];
  const tKVLOOPINFO info = LoopInfoOf(0x1C, 0, 100.0f);
  LoopInfo_ToBytes(&info, body);
  std::string chunk = std::string("tarn\x18\0\0\0", 8) + std::string(reinterpret_cast<char*>(body), sizeof(body));
  // Sixteen frames make a file of 108 bytes, so a few random changes often land in headers and
  // sizes rather than in silence.
  const std::string seed = LoopInfoTestWav(16, chunk);
  // A fixed start value makes each round the same on every run, so a failing round can be
  // repeated.
  uint32_t state = 0x2545F491u;
  for (int round = 0; round < 120; ++round) {
    std::string m = seed;
    const int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      // The low bits of such a generator repeat after a short cycle, so the position is taken from
      // bit 8 up and the new value from the top byte.
      state = state * 1664525u + 1013904223u;
      m[(state >> 8) % m.size()] = static_cast<char>(state >> 24);
    }
    // Every seventh round also cuts the file, to anything from 0 bytes to one less than its full
    // size.
    if (round % 7 == 0) m.resize((state >> 4) % m.size());
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("x.wav"), m));
    tKVLOOPINFO got{};
    const HRESULT hr = LoopChunk_Read(dir.winPath("x.wav").c_str(), &got);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == KVERR_FILEREAD || hr == KVERR_FILEOPEN) << hr;
    const HRESULT wr = LoopChunk_Write(dir.winPath("x.wav").c_str(), &info);
    if (SUCCEEDED(wr)) {
      EXPECT_EQ(LoopChunk_Read(dir.winPath("x.wav").c_str(), &got), S_OK) << round;
    }
  }
}

// A GUID-tagged list: list header, then per record a 28-byte header and the
// payload words.
struct TaggedTestList {
  std::string bytes;
  std::string guid;
  // Builds the 28-byte list header: a zero word, the count, the 16-byte GUID and another zero
  // word. The count is only what the list announces, so the caller must add that many records. The
  // GUID is kept because each record repeats it.
  explicit TaggedTestList(const BYTE (&g)[16], DWORD count) : guid(reinterpret_cast<const char*>(g), 16) {
    Word(0);
    Word(count);
    bytes += guid;
    Word(0);
  }
  void Word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  // The leading 28 is the size of the record's own header: size, version, GUID and payload length.
  // Three words make a 12-byte payload and a record of 40 bytes.
  void Record(std::initializer_list<uint32_t> words, DWORD version = 100) {
    Word(28);
    Word(version);
    bytes += guid;
    Word(static_cast<uint32_t>(words.size() * 4));
    for (uint32_t w : words) Word(w);
  }
  HRESULT Read(tKVSTRETCHINFO2* info, DWORD* present) const {
    return LoopInfo_ReadTaggedList(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), info, present);
  }
};

// The GUID tells the reader which part of tKVSTRETCHINFO2 the records fill: the header fields, the
// markers or the transients.
constexpr BYTE kTestHeaderGuid[16] = {0x47, 0x43, 0x57, 0x62, 0xA7, 0x69, 0x3A, 0x47,
                                      0xA8, 0x9E, 0xD5, 0xB0, 0xFA, 0x7C, 0x9F, 0x7E};
constexpr BYTE kTestMarkerGuid[16] = {0x52, 0xA1, 0xA0, 0xB2, 0x5E, 0x05, 0x75, 0x44,
                                      0x86, 0xF1, 0x5D, 0x78, 0xAF, 0x15, 0xA0, 0x56};
constexpr BYTE kTestTransientGuid[16] = {0x75, 0x4B, 0xE3, 0x3A, 0x5E, 0xF5, 0xEC, 0x44,
                                         0xA2, 0xF0, 0xF4, 0xEB, 0x3C, 0x53, 0xAF, 0x7D};

TEST(LoopTaggedLists, RecordsGoToTheirPlaces) {
  tKVSTRETCHINFO2 info{};
  DWORD present = 0;
  TaggedTestList header(kTestHeaderGuid, 1);
  // The first word becomes the method and the fifth the ticks per quarter.
  header.Record({1, 2, 3, 4, 24576});
  ASSERT_EQ(header.Read(&info, &present), S_OK);
  EXPECT_EQ(present, 1u);
  EXPECT_EQ(info.method, 1);
  EXPECT_EQ(info.ticksPerQuarter, 24576u);

  TaggedTestList markers(kTestMarkerGuid, 2);
  markers.Record({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
  markers.Record({30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  // The present flag is optional. The same info goes through all three reads and gathers their
  // lists, so it is freed once, at the end.
  ASSERT_EQ(markers.Read(&info, nullptr), S_OK);
  ASSERT_NE(info.markers, nullptr);
  ASSERT_EQ(info.markers->count, 2);
  DWORD e[16];
  std::memcpy(e, info.markers->items, 64);
  // A marker has 13 words in the list but 16 in memory. The first four stay in place, the last
  // one, 22, moves up to the fifth place, and 14 to 21 follow after a zero word. What the list
  // does not supply must be zero.
  const DWORD want[16] = {10, 11, 12, 13, 22, 0, 14, 15, 16, 17, 18, 19, 20, 21, 0, 0};
  EXPECT_EQ(std::memcmp(e, want, 64), 0);

  TaggedTestList transients(kTestTransientGuid, 1);
  transients.Record({5, 6, 7});
  ASSERT_EQ(transients.Read(&info, nullptr), S_OK);
  ASSERT_EQ(info.transients->count, 1);
  const tKVTRANSIENT* t = static_cast<const tKVTRANSIENT*>(info.transients->items);
  // The first two words join into one 64-bit position, low word first. The reserved field is not
  // in the 12-byte payload, so the reader has to clear it.
  EXPECT_EQ(t->position, (LONGLONG(6) << 32) | 5);
  EXPECT_EQ(t->reserved, 0u);
  loop_FreeStretchInfo2(&info);
}

TEST(LoopTaggedLists, DamagedListsKeepWhatWasRead) {
  struct Case { const char* what; std::string bytes; LONG kept; HRESULT hr; };
  // Damages the second of two records. It starts at byte 68, after the 28-byte list header and a
  // 40-byte first record, and its GUID lies 8 bytes further on, past the size and version.
  auto make = [](int damage) {
    TaggedTestList l(kTestTransientGuid, 2);
    l.Record({1, 2, 3});
    l.Record({4, 5, 6}, damage == 1 ? 99 : 100);
    if (damage == 2) l.bytes[28 + 40 + 8] ^= 1;  // second record's GUID
    if (damage == 3) l.bytes.resize(l.bytes.size() - 1);
    if (damage == 4) l.bytes[28 + 40] = 27;       // second header's size
    return l.bytes;
  };
  const Case cases[] = {
      {"whole", make(0), 2, S_OK},          {"version", make(1), 1, KVERR_FILEREAD},
      {"guid", make(2), 1, KVERR_FILEREAD}, {"short payload", make(3), 1, KVERR_FILEREAD},
      {"header size", make(4), 1, KVERR_FILEREAD},
      {"short list header", std::string(20, '\0'), 0, KVERR_FILEREAD},
  };
  for (const Case& c : cases) {
    tKVSTRETCHINFO2 info{};
    EXPECT_EQ(LoopInfo_ReadTaggedList(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size(), &info, nullptr),
              c.hr) << c.what;
    // Records read before the damage stay in the list. When nothing was read there may be no list
    // at all, which counts as 0.
    EXPECT_EQ(info.transients ? info.transients->count : 0, c.kept) << c.what;
    // Needed after a failed read as well, because the records kept are still allocated.
    loop_FreeStretchInfo2(&info);
  }
  // A payload smaller than the record is damage, not a read past it.
  TaggedTestList small(kTestHeaderGuid, 1);
  // Eight bytes of payload, where the header record above has five words. The present flag must
  // stay 0.
  small.Record({1, 2});
  tKVSTRETCHINFO2 info{};
  DWORD present = 0;
  EXPECT_EQ(small.Read(&info, &present), KVERR_FILEREAD);
  EXPECT_EQ(present, 0u);
}

TEST(LoopTaggedLists, SeededMutations) {
  TaggedTestList l(kTestMarkerGuid, 3);
  for (uint32_t r = 0; r < 3; ++r) l.Record({r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  uint32_t state = 0x9E3779B9u;
  for (int round = 0; round < 2000; ++round) {
    std::string m = l.bytes;
    for (int k = 0; k < 1 + round % 3; ++k) {
      state = state * 1664525u + 1013904223u;
      m[(state >> 8) % m.size()] = static_cast<char>(state >> 24);
    }
    // The added 1 lets the cut also leave the list at full length.
    if (round % 5 == 0) m.resize((state >> 4) % (m.size() + 1));
    tKVSTRETCHINFO2 info{};
    const HRESULT hr = LoopInfo_ReadTaggedList(reinterpret_cast<const BYTE*>(m.data()), m.size(), &info, nullptr);
    EXPECT_TRUE(hr == S_OK || hr == KVERR_FILEREAD) << hr;
    if (info.markers) {
      // A changed count word can announce far more, but the bytes hold at most three records.
      EXPECT_LE(info.markers->count, 3);
    }
    loop_FreeStretchInfo2(&info);
  }
}

TEST(LoopRecord, BuiltForEachTrackType) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("l.wav"), LoopInfoTestWav(4)));
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(dir.winPath("l.wav").c_str(), &media), S_OK);
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
  WAVEFORMATEX format{};
  format.nSamplesPerSec = 44100;
  // The stream borrows a local variable here, so the pointer is taken back before the media is
  // destroyed.
  s->audio.format = &format;
  // In these cases the file's own record survives only where its type matches the type asked for.
  // Otherwise the beats come from the length and the tempo is 120: a mapped file used as a
  // one-shot gets 4 beats for two seconds, not the file's 0 beats at 100.
  struct Case {
    const char* what;
    LONGLONG frames;
    DWORD present, fileFlags;
    DWORD type, flags, beats;
    float tempo;
  } cases[] = {
      {"2 s loop", 88200, 0, 0, KVTRACKTYPE_LOOP, 0, 4, 120.0f},
      {"4 s loop", 176400, 0, 0, KVTRACKTYPE_LOOP, 0, 8, 120.0f},
      {"mapped file as one-shot", 88200, 1, 0x1C, KVTRACKTYPE_ONESHOT, 0x01, 4, 120.0f},
      {"mapped file as mapped", 88200, 1, 0x1C, KVTRACKTYPE_STRETCH, 0x1C, 0, 100.0f},
      {"one-shot file as mapped", 88200, 1, 0x01, KVTRACKTYPE_STRETCH, 0x1C, 4, 120.0f},
      {"file loop kept", 88200, 1, 0x02, KVTRACKTYPE_LOOP, 0x02, 16, 100.0f},
  };
  // One record serves all the cases, so each build must replace what the last one left. It is
  // freed once, after the loop.
  tKVLOOP loop{};
  for (const Case& c : cases) {
    s->audio.frames = c.frames;
    s->audio.loopInfoPresent = c.present;
    // Gives the file's record values that can't be mistaken for derived ones: 100 BPM and 16
    // beats, or 0 beats for a stretch file.
    s->audio.loopInfo = LoopInfoOf(c.fileFlags, c.fileFlags & KVLOOPINFO_STRETCH ? 0 : 16, 100.0f);
    ASSERT_EQ(Track_BuildLoopRecord(s, c.type, &loop), S_OK) << c.what;
    EXPECT_EQ(loop.info.flags, c.flags) << c.what;
    EXPECT_EQ(loop.info.beats, c.beats) << c.what;
    EXPECT_EQ(loop.info.tempo, c.tempo) << c.what;
    EXPECT_EQ(loop.info.rootNote, KVLOOPINFO_DEFAULTROOT) << c.what;
    if (c.type == KVTRACKTYPE_LOOP) {
      EXPECT_EQ(loop.stretch2.ticksPerQuarter, 24576u) << c.what;
    }
  }
  loop_Free(&loop);
  s->audio.format = nullptr;
  Media_Destroy(media);
}

}  // namespace
