// Transients kept on disk across runs: an entry reads back only for the key
// it was written for and only when intact; a loop of a file analysed in an
// earlier run (the run's own record forgotten) takes the stored transients
// without analysing and cuts the same segments; a rewritten or damaged
// entry's file is analysed again.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "tarnk/loops/analysis.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"
#include "tracks/media.h"
#include "tracks/media_analysis_store.h"
#include "tracks/media_transients.h"

namespace {

using looptest::TestLoop;

tKVANALYSISKEY AnStoreTest_Key() {
  tKVANALYSISKEY k{};
  k.path = u"C:\\loops\\kick.wav";
  k.fileSize = 705644;
  k.fileTime = 0x01DB0A0B0C0D0E0Full;
  k.contentHash = 0x1122334455667788ull;
  k.frames = 176400;
  k.rate = 44100;
  k.channels = 2;
  k.bits = 16;
  k.tag = 1;
  k.beats = 8;
  return k;
}

const std::vector<tKVTRANSIENT> kAnStoreTestTransients = {{0, 3.5f, 0}, {22050, 1.25f, 0}, {176399, 0.5f, 0}};

TEST(MediaAnalysisStoreTest, AnEntryReadsBackOnlyForItsOwnKeyAndOnlyWhenIntact) {
  const tKVANALYSISKEY key = AnStoreTest_Key();
  const std::vector<BYTE> bytes = MediaAnalysisStore_Format(key, kAnStoreTestTransients);
  ASSERT_EQ(bytes.size(), 64u + 2 * key.path.size() + 12 * kAnStoreTestTransients.size() + 8);
  EXPECT_EQ(std::memcmp(bytes.data(), "KVTR\x01\0\0\0", 8), 0);
  std::vector<tKVTRANSIENT> back;
  ASSERT_EQ(MediaAnalysisStore_Parse(bytes.data(), bytes.size(), key, &back), S_OK);
  ASSERT_EQ(back.size(), kAnStoreTestTransients.size());
  EXPECT_EQ(std::memcmp(back.data(), kAnStoreTestTransients.data(), back.size() * sizeof(tKVTRANSIENT)), 0);

  struct Case {
    const char* name;
    void (*change)(tKVANALYSISKEY&);
  } keys[] = {
      {"another path", [](tKVANALYSISKEY& k) { k.path = u"C:\\loops\\kick2.wav"; }},
      {"another size", [](tKVANALYSISKEY& k) { k.fileSize++; }},
      {"written again", [](tKVANALYSISKEY& k) { k.fileTime++; }},
      {"other samples", [](tKVANALYSISKEY& k) { k.contentHash ^= 1; }},
      {"other frames", [](tKVANALYSISKEY& k) { k.frames--; }},
      {"other rate", [](tKVANALYSISKEY& k) { k.rate = 48000; }},
      {"mono", [](tKVANALYSISKEY& k) { k.channels = 1; }},
      {"read as float", [](tKVANALYSISKEY& k) { k.bits = 32, k.tag = 3; }},
      {"other beats", [](tKVANALYSISKEY& k) { k.beats = 4; }},
  };
  for (const Case& c : keys) {
    SCOPED_TRACE(c.name);
    tKVANALYSISKEY other = key;
    c.change(other);
    back.clear();
    EXPECT_EQ(MediaAnalysisStore_Parse(bytes.data(), bytes.size(), other, &back), S_FALSE);
    EXPECT_TRUE(back.empty());
  }

  struct Damage {
    const char* name;
    size_t keep;  // bytes kept
    size_t flip;  // byte changed, or SIZE_MAX
  } damages[] = {
      {"empty", 0, SIZE_MAX},
      {"header only", 64, SIZE_MAX},
      {"last byte missing", bytes.size() - 1, SIZE_MAX},
      {"a transient changed", bytes.size(), bytes.size() - 12},
      {"the count changed", bytes.size(), 60},
      {"the version changed", bytes.size(), 4},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<BYTE> damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(d.keep));
    if (d.flip < damaged.size()) damaged[d.flip] ^= 0x40;
    EXPECT_EQ(MediaAnalysisStore_Parse(damaged.data(), damaged.size(), key, &back), S_FALSE);
  }

  // Positions outside the audio are damage even under a good checksum.
  const std::vector<BYTE> outside = MediaAnalysisStore_Format(key, {{key.frames, 1.0f, 0}});
  EXPECT_EQ(MediaAnalysisStore_Parse(outside.data(), outside.size(), key, &back), S_FALSE);
}

TEST(MediaAnalysisStoreTest, TheHashSeesTheLengthAndSamplesAtItsEnds) {
  std::vector<BYTE> audio(1 << 20);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<BYTE>(i * 7 + (i >> 9));
  const ULONGLONG h = MediaAnalysisStore_HashAudio(audio.data(), audio.size());
  EXPECT_NE(MediaAnalysisStore_HashAudio(audio.data(), audio.size() - 4), h);
  for (size_t at : {size_t{0}, size_t{255}, audio.size() - 256, audio.size() - 1}) {
    std::vector<BYTE> changed = audio;
    changed[at] ^= 1;
    EXPECT_NE(MediaAnalysisStore_HashAudio(changed.data(), changed.size()), h) << at;
  }
}

class MediaAnalysisStoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarn-anstore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    MediaAnalysisStore_SetFolder(Plat_LinuxToWinPath((dir_ / "store").string()).c_str());
    MediaTransients_Clear();
    media_ = dir_ / "clicks.wav";
    std::ofstream(media_) << "the media file's bytes";
    const std::u16string path = Plat_LinuxToWinPath(media_.string());
    std::memcpy(media.path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    pcm = looptest::ClickPcm16(8, 22050, 44100, 2);
  }
  void TearDown() override {
    MediaTransients_Clear();
    MediaAnalysisStore_SetFolder(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Load(TestLoop& loop) {
    loop.SetPcm16(pcm, 2, 44100);
    loop.SetBeats(8);
  }
  std::vector<std::filesystem::path> Entries() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "store")) out.push_back(e.path());
    return out;
  }
  static HRESULT Count(void* calls, float) {
    ++*static_cast<int*>(calls);
    return S_OK;
  }
  // Analyses `loop` as a new run would (the run's record forgotten); the
  // number of progress reports tells whether it analysed.
  int Analyse(tKVLOOP* loop) {
    MediaTransients_Clear();
    int calls = 0;
    EXPECT_EQ(MediaTransients_CreateFadeSegments(&media, loop, Count, &calls), S_OK);
    return calls;
  }

  std::filesystem::path dir_, media_;
  tKVMEDIA media{};
  std::vector<int16_t> pcm;
};

template <typename T>
std::vector<T> AnStoreTest_Items(const tKVLIST* list) {
  const auto* p = static_cast<const T*>(list->items);
  return std::vector<T>(p, p + list->count);
}

void AnStoreTest_ExpectSame(tKVLOOP* a, tKVLOOP* b) {
  const auto ta = AnStoreTest_Items<tKVTRANSIENT>(a->stretch2.transients);
  const auto tb = AnStoreTest_Items<tKVTRANSIENT>(b->stretch2.transients);
  ASSERT_EQ(ta.size(), tb.size());
  EXPECT_EQ(std::memcmp(ta.data(), tb.data(), ta.size() * sizeof(tKVTRANSIENT)), 0);
  const auto ma = AnStoreTest_Items<tKVSTRETCHMARKER>(a->stretch2.markers);
  const auto mb = AnStoreTest_Items<tKVSTRETCHMARKER>(b->stretch2.markers);
  ASSERT_EQ(ma.size(), mb.size());
  EXPECT_EQ(std::memcmp(ma.data(), mb.data(), ma.size() * sizeof(tKVSTRETCHMARKER)), 0);
  ASSERT_EQ(a->segments->count, b->segments->count);
}

TEST_F(MediaAnalysisStoreFilesTest, ALaterRunTakesTheStoredTransientsAndCutsTheSameSegments) {
  TestLoop plain, first, later;
  Load(plain);
  Load(first);
  Load(later);
  ASSERT_EQ(loop_CreateFadeSegments2(plain.get(), nullptr, nullptr), S_OK);
  ASSERT_GT(plain->stretch2.transients->count, 2);

  EXPECT_GT(Analyse(first.get()), 0);
  ASSERT_EQ(Entries().size(), 1u) << "one entry, no temporary file left";
  EXPECT_EQ(Entries()[0].extension(), ".kvt");
  EXPECT_EQ(Analyse(later.get()), 0) << "the stored transients are taken";
  AnStoreTest_ExpectSame(plain.get(), first.get());
  AnStoreTest_ExpectSame(plain.get(), later.get());
}

TEST_F(MediaAnalysisStoreFilesTest, ChangedAudioOrADamagedEntryIsAnalysedAgain) {
  {
    TestLoop first;
    Load(first);
    ASSERT_GT(Analyse(first.get()), 0);
  }
  // The same file time and size, other samples (a file rewritten within the
  // clock's resolution): the content hash tells them apart.
  std::vector<int16_t> quieter = pcm;
  for (int16_t& s : quieter) s = static_cast<int16_t>(s / 2);
  {
    TestLoop changed, plain;
    changed.SetPcm16(quieter, 2, 44100);
    changed.SetBeats(8);
    plain.SetPcm16(quieter, 2, 44100);
    plain.SetBeats(8);
    ASSERT_EQ(loop_CreateFadeSegments2(plain.get(), nullptr, nullptr), S_OK);
    EXPECT_GT(Analyse(changed.get()), 0);
    AnStoreTest_ExpectSame(plain.get(), changed.get());
  }
  // The entry now holds the quieter audio's transients; damage it.
  const std::filesystem::path entry = Entries().at(0);
  {
    std::fstream f(entry, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(70);
    f.put('\x7f');
  }
  TestLoop again, plain;
  again.SetPcm16(quieter, 2, 44100);
  again.SetBeats(8);
  plain.SetPcm16(quieter, 2, 44100);
  plain.SetBeats(8);
  ASSERT_EQ(loop_CreateFadeSegments2(plain.get(), nullptr, nullptr), S_OK);
  EXPECT_GT(Analyse(again.get()), 0);
  AnStoreTest_ExpectSame(plain.get(), again.get());
  // The analysis wrote a good entry again.
  TestLoop last;
  last.SetPcm16(quieter, 2, 44100);
  last.SetBeats(8);
  EXPECT_EQ(Analyse(last.get()), 0);
}

}  // namespace
