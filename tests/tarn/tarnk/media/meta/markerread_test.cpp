// Markers and regions read from WAV files: the cue points of a file made by
// another program (a Python script), what the kernel's own writer stores,
// and damaged chunks, which never lead a read outside their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/media/meta/markerread.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/waveheader.h"
#include "support/test_env.h"
#include "tests/tarn/tarnk/media/meta/meta_test_util.h"

namespace {

using namespace mediatest;

struct ReadMarker {
  int64_t time = 0;
  int64_t length = 0;
  uint32_t region = 0;
  std::u16string name;
};

// The records of an older-layout markers stream's bytes.
std::vector<ReadMarker> Records(const std::string& b) {
  std::vector<ReadMarker> out;
  if (b.size() < 12) return out;
  size_t at = 12;
  for (uint32_t i = 0; i < GetLe32(b, 8); ++i) {
    ReadMarker m;
    m.time = static_cast<int64_t>(GetLe64(b, at + 4));
    m.length = static_cast<int64_t>(GetLe64(b, at + 12));
    m.region = GetLe32(b, at + 20);
    const uint32_t bytes = GetLe32(b, at + 24);
    at += 28;
    for (uint32_t k = 0; k + 1 < bytes; k += 2) {
      const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(b.at(at + k)) | (static_cast<uint8_t>(b.at(at + k + 1)) << 8));
      if (!c) break;
      m.name += c;
    }
    at += bytes;
    out.push_back(m);
  }
  return out;
}

std::string StreamBytes(IStream* s) {
  std::string out;
  char block[4096];
  ULONG got = 0;
  while (SUCCEEDED(s->Read(block, sizeof block, &got)) && got) out.append(block, got);
  return out;
}

std::vector<ReadMarker> MarkersOf(const Scratch& s, HRESULT* result = nullptr) {
  IStream* stream = nullptr;
  const HRESULT hr = KvFMMeta_ReadMarkers(s.win().c_str(), &stream);
  if (result) *result = hr;
  if (!stream) return {};
  const std::string bytes = StreamBytes(stream);
  stream->Release();
  return Records(bytes);
}

std::vector<ReadMarker> FromChunks(const std::string& cue, const std::string& adtl, DWORD rate = 44100) {
  std::vector<BYTE> out;
  KvFMMeta_MarkersFromChunks(reinterpret_cast<const BYTE*>(cue.data()), cue.size(),
                             reinterpret_cast<const BYTE*>(adtl.data()), adtl.size(), rate, &out);
  return Records(std::string(out.begin(), out.end()));
}

std::string CuePoints(const std::vector<std::pair<uint32_t, uint32_t>>& points, uint32_t claimed = 0) {
  std::string s;
  Le32(s, claimed ? claimed : static_cast<uint32_t>(points.size()));
  for (const auto& [id, frame] : points) {
    Le32(s, id);
    Le32(s, frame);
    s += "data";
    Le32(s, 0);
    Le32(s, 0);
    Le32(s, frame);
  }
  return s;
}

std::string Label(uint32_t id, const std::string& text) {
  std::string s;
  Le32(s, id);
  return Chunk("labl", s + text + std::string(1, '\0'));
}

std::string Ltxt(uint32_t id, uint32_t frames) {
  std::string s;
  Le32(s, id);
  Le32(s, frames);
  s += "rgn ";
  Le64(s, 0);
  return Chunk("ltxt", s);
}

TEST(MarkerRead, CuePointsOfAFileMadeElsewhereBecomeMarkersAndRegions) {
  if (!HaveTool("python3") || !HaveTool("soxi")) GTEST_SKIP() << "python3 or sox is not installed";
  Scratch s;
  s.name = "regions.wav";
  ASSERT_EQ(Shell(tarn_test::PythonCommand() + " " + Quote(tarn_test::DataDir() + "/media/make_region_wav.py") + " " +
                  Quote(s.path()) + " 2>&1"),
            "");
  // The file is a sound WAV file to sox: its tone is 2 s long.
  EXPECT_EQ(Shell("soxi -s " + Quote(s.path()) + " 2>/dev/null"), "88200\n");
  HRESULT hr = E_FAIL;
  const std::vector<ReadMarker> m = MarkersOf(s, &hr);
  EXPECT_EQ(hr, S_OK);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].name, u"intro");
  EXPECT_EQ(m[0].time, 0);
  EXPECT_EQ(m[0].region, 1u);
  EXPECT_EQ(m[0].length, 5000000);  // 22050 frames
  EXPECT_EQ(m[1].name, u"drop");  // a note is no name
  EXPECT_EQ(m[1].time, 10000000);
  EXPECT_EQ(m[1].region, 0u);
  EXPECT_EQ(m[1].length, 0);
  EXPECT_EQ(m[2].name, u"");
  EXPECT_EQ(m[2].time, 15000000);
  EXPECT_EQ(m[2].region, 1u);
  EXPECT_EQ(m[2].length, 2500000);
}

TEST(MarkerRead, WhatTheKernelWritesReadsBack) {
  Scratch s;
  s.name = "w.wav";
  const WAVEFORMATEX f = Pcm(2, 48000, 16);
  ASSERT_EQ(KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  FakeMeta* meta = new FakeMeta;
  std::string old;
  Le32(old, 0);
  Le32(old, 0);
  Le32(old, 2);
  auto record = [&](int64_t time, int64_t length, uint32_t region, const std::u16string& name) {
    Le32(old, 0);
    Le64(old, static_cast<uint64_t>(time));
    Le64(old, static_cast<uint64_t>(length));
    Le32(old, region);
    Le32(old, static_cast<uint32_t>((name.size() + 1) * 2));
    for (char16_t c : name) Le16(old, c);
    Le16(old, 0);
  };
  record(10000000, 5000000, 1, u"Verse \u00e9");  // a name of the ANSI code page
  record(20000000, 0, 0, u"");
  meta->oldMarkers = old;
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 0, 48000, meta, KVFIO_META_MARKERS, 0), S_OK);
  meta->Release();
  const std::vector<ReadMarker> m = MarkersOf(s);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].time, 10000000);
  EXPECT_EQ(m[0].length, 5000000);
  EXPECT_EQ(m[0].region, 1u);
  EXPECT_EQ(m[0].name, u"Verse \u00e9");
  EXPECT_EQ(m[1].time, 20000000);
  EXPECT_EQ(m[1].region, 0u);
  EXPECT_EQ(m[1].name, u"");
}

// Markers past what 32 bits hold go into "kv01" in a WAV file and into the
// markers chunk of a Wave64 file: both read back with their whole positions.
TEST(MarkerRead, WholePositionsReadBackFromKv01AndWave64) {
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, (1ll << 32) + 44100, -1, u"far"));
  markers.Add(MarkerItem(2, 44100, 22050, u"near"));
  for (bool w64 : {false, true}) {
    SCOPED_TRACE(w64 ? "Wave64" : "WAV");
    Scratch s;
    s.name = w64 ? "w.w64" : "w.wav";
    const WAVEFORMATEX f = Pcm(1, 44100, 16);
    ASSERT_EQ(w64 ? KvInitializeWav64(s.win().c_str(), &f, CREATE_ALWAYS) : KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS),
              0);
    FakeMeta* meta = new FakeMeta;
    meta->lists = {&markers};
    ASSERT_EQ(w64 ? KvFMMeta64_openAndWriteMetaStream(s.win().c_str(), 0, 44100, meta, KVFIO_META_MARKERS, 0)
                  : KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 0, 44100, meta, KVFIO_META_MARKERS, 0),
              S_OK);
    meta->Release();
    const std::vector<ReadMarker> m = MarkersOf(s);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].name, u"far");
    EXPECT_EQ(m[0].time, KvSamplesToNanoTime((1ll << 32) + 44100, 44100));
    EXPECT_EQ(m[0].region, 0u);
    EXPECT_EQ(m[1].name, u"near");
    EXPECT_EQ(m[1].time, 10000000);
    EXPECT_EQ(m[1].region, 1u);
    EXPECT_EQ(m[1].length, 5000000);
  }
}

TEST(MarkerRead, FilesWithoutCuePointsOrNotWaveGiveNone) {
  Scratch s;
  HRESULT hr = S_OK;
  s.put(Riff("WAVE", Chunk("data", "abcd")));
  EXPECT_TRUE(MarkersOf(s, &hr).empty());
  EXPECT_EQ(hr, S_FALSE);
  s.put(Riff("AIFF", Chunk("cue ", CuePoints({{1, 0}}))));
  EXPECT_TRUE(MarkersOf(s, &hr).empty());
  EXPECT_EQ(hr, KVERR_UNSUPPORTEDFORMAT);
  s.name = "missing.wav";
  EXPECT_TRUE(MarkersOf(s, &hr).empty());
  EXPECT_EQ(hr, KVERR_NOTFOUND);
  EXPECT_EQ(KvFMMeta_ReadMarkers(u"x.wav", nullptr), E_POINTER);
}

TEST(MarkerRead, DamagedChunksAreReadOnlyAsFarAsTheyGo) {
  // A file cut inside its cue points: the whole ones are read.
  Scratch s;
  std::string fmt;
  Le16(fmt, 1);
  Le16(fmt, 1);
  Le32(fmt, 44100);
  Le32(fmt, 88200);
  Le16(fmt, 2);
  Le16(fmt, 16);
  std::string file = Riff("WAVE", Chunk("fmt ", fmt) + Chunk("data", "abcd") + Chunk("cue ", CuePoints({{1, 44100}, {2, 88200}})));
  s.put(file.substr(0, file.size() - 10));
  std::vector<ReadMarker> m = MarkersOf(s);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].time, 10000000);

  // More points claimed than the chunk holds.
  EXPECT_EQ(FromChunks(CuePoints({{1, 0}}, 1000), "").size(), 1u);
  // Without a rate no time can be had.
  EXPECT_TRUE(FromChunks(CuePoints({{1, 0}}), "", 0).empty());
  // A label claiming more than there is: its text ends with the bytes.
  std::string cut;
  Le32(cut, 1);
  cut = "labl" + std::string("\xFF\xFF\xFF\x7F", 4) + cut + "abc";
  m = FromChunks(CuePoints({{1, 0}}), cut);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].name, u"abc");
  // A region text too short for its length is no region; the first label counts.
  std::string shortText;
  Le32(shortText, 1);
  m = FromChunks(CuePoints({{1, 0}}), Chunk("ltxt", shortText) + Label(1, "first") + Label(1, "second"));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].region, 0u);
  EXPECT_EQ(m[0].name, u"first");
  // A very long name is cut; a label for no cue point changes nothing.
  m = FromChunks(CuePoints({{7, 0}}), Label(7, std::string(5000, 'x')) + Label(8, "none") + Ltxt(7, 44100));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].name.size(), KVMARKERREAD_MAXNAME);
  EXPECT_EQ(m[0].length, 10000000);
  // Nothing at all, or a cue chunk too short for its count.
  EXPECT_TRUE(FromChunks("", "").empty());
  EXPECT_TRUE(FromChunks("ab", "").empty());

  // Entries: more claimed than there are; a name claiming more than follows.
  std::string entries;
  Le32(entries, 5);
  auto entry = [&](int64_t frame, int64_t length, uint32_t nameBytes, const std::u16string& name) {
    Le32(entries, 1);
    Le32(entries, 0);
    Le64(entries, static_cast<uint64_t>(frame));
    Le64(entries, static_cast<uint64_t>(length));
    Le32(entries, nameBytes);
    Le32(entries, 0);
    for (char16_t c : name) Le16(entries, c);
  };
  entry(44100, -1, 4, std::u16string(u"a\0", 2));
  entry(88200, 0, 1000, u"cut");
  std::vector<BYTE> out;
  KvFMMeta_MarkersFromEntries(reinterpret_cast<const BYTE*>(entries.data()), entries.size(), 44100, &out);
  m = Records(std::string(out.begin(), out.end()));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, u"a");
  EXPECT_EQ(m[0].region, 0u);
  EXPECT_EQ(m[1].name, u"cut");
  EXPECT_EQ(m[1].region, 1u);
  EXPECT_EQ(m[1].time, 20000000);
}

}  // namespace
