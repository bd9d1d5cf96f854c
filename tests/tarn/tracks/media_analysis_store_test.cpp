// Transients kept on disk across runs: an entry reads back only for the key
// it was written for and only when intact; a loop of a file analysed in an
// earlier run (the run's own record forgotten) takes the stored transients
// without analysing and cuts the same segments; a rewritten or damaged
// entry's file is analysed again.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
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

// The numbers fit one file: 176400 stereo 16-bit frames are 705600 bytes, and 44 more for a header
// give the size. Four seconds with 8 beats is 120 BPM.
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
  const DWORD settings[KVANALYSIS_SETTINGS] = {0, 4, 3, 100, 24576, 0, 4};
  std::copy(settings, settings + KVANALYSIS_SETTINGS, k.settings);
  return k;
}

// The last transient sits on frame 176399, the last one inside the key's 176400. The negative
// shifts and the one disabled marker check that signs and the enabled flag survive storage.
tKVANALYSIS AnStoreTest_Analysis() {
  tKVANALYSIS a;
  a.transients = {{0, 3.5f, 0}, {22050, 1.25f, 0}, {176399, 0.5f, 0}};
  tKVSTRETCHMARKER m{};
  m.tick = 24576;
  m.tickShift = -3;
  m.weight = 1.0f;
  m.position = 22050;
  m.shift = -2;
  m.placed = 22050;
  m.enabled = 1;
  a.markers = {m};
  // The second marker is a copy of the first with only the position and the enabled flag changed.
  m.position = 44100;
  m.enabled = 0;
  a.markers.push_back(m);
  return a;
}

TEST(MediaAnalysisStoreTest, AnEntryReadsBackOnlyForItsOwnKeyAndOnlyWhenIntact) {
  const tKVANALYSISKEY key = AnStoreTest_Key();
  const tKVANALYSIS analysis = AnStoreTest_Analysis();
  const std::vector<BYTE> bytes = MediaAnalysisStore_Format(key, analysis);
  // A fixed part of 96 bytes, two per path character, 12 per transient, 64 per marker and 8 at the
  // end. The 17-character path makes that 96 + 34 + 36 + 128 + 8 = 302.
  ASSERT_EQ(bytes.size(), 96u + 2 * key.path.size() + 12 * 3 + 64 * 2 + 8);
  EXPECT_EQ(std::memcmp(bytes.data(), "KVTR\x01\0\0\0", 8), 0);
  tKVANALYSIS back;
  ASSERT_EQ(MediaAnalysisStore_Parse(bytes.data(), bytes.size(), key, &back), S_OK);
  ASSERT_EQ(back.transients.size(), analysis.transients.size());
  // A transient takes 12 bytes in the entry but more in memory, so this comparison also needs the
  // reserved field to come back as 0.
  EXPECT_EQ(std::memcmp(back.transients.data(), analysis.transients.data(), 3 * sizeof(tKVTRANSIENT)), 0);
  ASSERT_EQ(back.markers.size(), analysis.markers.size());
  EXPECT_EQ(std::memcmp(back.markers.data(), analysis.markers.data(), 2 * sizeof(tKVSTRETCHMARKER)), 0);

  // Each case changes one fact about the file or the loop, and any such difference must make the
  // entry a miss. A miss is S_FALSE, not an error, so the caller can go on and analyse.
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
      {"other sensitivity", [](tKVANALYSISKEY& k) { k.settings[3] = 50; }},
      {"other meter", [](tKVANALYSISKEY& k) { k.settings[6] = 8; }},
  };
  for (const Case& c : keys) {
    SCOPED_TRACE(c.name);
    tKVANALYSISKEY other = key;
    c.change(other);
    // Emptied before each try, so that transients left from the good parse can't be taken for a
    // result.
    back = {};
    EXPECT_EQ(MediaAnalysisStore_Parse(bytes.data(), bytes.size(), other, &back), S_FALSE);
    EXPECT_TRUE(back.transients.empty());
  }

  // The flip offsets count from the start of the entry. Size minus 20 is 12 bytes before the final
  // 8, so it falls inside the last marker.
  struct Damage {
    const char* name;
    size_t keep;  // bytes kept
    size_t flip;  // byte changed, or SIZE_MAX
  } damages[] = {
      {"empty", 0, SIZE_MAX},
      {"header only", 64, SIZE_MAX},
      {"last byte missing", bytes.size() - 1, SIZE_MAX},
      {"a marker changed", bytes.size(), bytes.size() - 20},
      {"the transient count changed", bytes.size(), 60},
      {"the marker count changed", bytes.size(), 64},
      {"the version changed", bytes.size(), 4},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<BYTE> damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(d.keep));
    // SIZE_MAX is beyond any entry, so those cases are only shortened. Flipping 0x40 turns a count
    // of 3 into 67, which asks for far more records than the entry holds.
    if (d.flip < damaged.size()) damaged[d.flip] ^= 0x40;
    EXPECT_EQ(MediaAnalysisStore_Parse(damaged.data(), damaged.size(), key, &back), S_FALSE);
  }

  // Positions outside the audio are damage even under a good checksum.
  tKVANALYSIS beyond = analysis;
  // Frames run from 0 to one less than the count, so a position equal to the count is the first
  // one outside. Formatting accepts it, which leaves the refusal to the parser's range check.
  beyond.transients.back().position = key.frames;
  const std::vector<BYTE> outside = MediaAnalysisStore_Format(key, beyond);
  EXPECT_EQ(MediaAnalysisStore_Parse(outside.data(), outside.size(), key, &back), S_FALSE);
  beyond = analysis;
  beyond.markers.back().position = -1;
  const std::vector<BYTE> before = MediaAnalysisStore_Format(key, beyond);
  EXPECT_EQ(MediaAnalysisStore_Parse(before.data(), before.size(), key, &back), S_FALSE);
}

TEST(MediaAnalysisStoreTest, TheHashSeesTheLengthAndBytesAtItsEndsAndReadsTheSameFromAFile) {
  std::vector<BYTE> bytes(1 << 20);
  // The shifted term changes the pattern every 512 bytes, so the blocks are not all alike.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + (i >> 9));
  const ULONGLONG h = MediaAnalysisStore_HashBytes(bytes.data(), bytes.size());
  EXPECT_NE(MediaAnalysisStore_HashBytes(bytes.data(), bytes.size() - 4), h);
  // These are the outer and inner edges of the first and last 256 bytes. A change of one bit at
  // any of them must show in the hash.
  for (size_t at : {size_t{0}, size_t{255}, bytes.size() - 256, bytes.size() - 1}) {
    std::vector<BYTE> changed = bytes;
    changed[at] ^= 1;
    EXPECT_NE(MediaAnalysisStore_HashBytes(changed.data(), changed.size()), h) << at;
  }
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tarn-anhash-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // The short sizes matter because 3 bytes are fewer than one 256-byte end, so the first and last
  // parts overlap. The file and memory versions must agree there too.
  for (size_t size : {bytes.size(), size_t{5000}, size_t{3}}) {
    SCOPED_TRACE(size);
    // The stream is a temporary that closes at the end of the statement, so all the bytes are in
    // the file before it is hashed.
    std::ofstream(dir / "f.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(size));
    ULONGLONG fromFile = 0;
    ASSERT_TRUE(MediaAnalysisStore_HashFile(Plat_LinuxToWinPath((dir / "f.bin").string()).c_str(), size, &fromFile));
    EXPECT_EQ(fromFile, MediaAnalysisStore_HashBytes(bytes.data(), size));
  }
  std::filesystem::remove_all(dir);
}

// Gives each test its own folder with a media file and a store, and a media record put together by
// hand. The store's folder and the run's record of transients are shared by the whole process, so
// both are set on the way in and reset on the way out.
class MediaAnalysisStoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarn-anstore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    MediaAnalysisStore_SetFolder(Plat_LinuxToWinPath((dir_ / "store").string()).c_str());
    // Transients remembered from an earlier test would otherwise answer in place of the store.
    MediaTransients_Clear();
    media_ = dir_ / "clicks.wav";
    pcm = looptest::ClickPcm16(8, 22050, 44100, 2);
    WriteMedia(pcm);
    const std::u16string path = Plat_LinuxToWinPath(media_.string());
    // The added 1 copies the terminating zero as well.
    std::memcpy(media.path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    // The stream record as an open of the file leaves it.
    ASSERT_EQ(KvList_CreateExZ(&media.streams, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    ASSERT_EQ(Media_AddStream(&media, KVMEDIASTREAM_AUDIO, &stream_), S_OK);
    // The format points into the stream's own buffer, so it lives as long as the stream and is not
    // freed separately.
    stream_->audio.format = reinterpret_cast<WAVEFORMATEX*>(stream_->format);
    *stream_->audio.format = {1, 2, 44100, 44100 * 4, 4, 16, 0};
    // The samples are interleaved stereo, so two of them make a frame.
    stream_->audio.frames = static_cast<LONGLONG>(pcm.size() / 2);
  }
  // The media file's bytes: here the samples alone stand for the file.
  void WriteMedia(const std::vector<int16_t>& samples) {
    std::ofstream(media_, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  void TearDown() override {
    // The media record was not made by Media_Create, so the stream and the list are released here
    // one by one.
    delete stream_;
    KvList_Destroy(media.streams);
    MediaTransients_Clear();
    // The store must stop using a folder that is about to be removed.
    MediaAnalysisStore_SetFolder(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Load(TestLoop& loop) {
    loop.SetPcm16(pcm, 2, 44100);
    loop.SetBeats(8);
  }
  // Iterating over a folder that does not exist throws, so this is called after an analysis has
  // had the chance to write an entry.
  std::vector<std::filesystem::path> Entries() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "store")) out.push_back(e.path());
    return out;
  }
  // A progress callback that counts its calls through the context pointer. Returning S_OK lets the
  // analysis continue.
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
  tKVMEDIASTREAM* stream_ = nullptr;
  std::vector<int16_t> pcm;
};

// The list keeps its items as an untyped block, so the caller must name the type that was stored
// in it.
template <typename T>
std::vector<T> AnStoreTest_Items(const tKVLIST* list) {
  const auto* p = static_cast<const T*>(list->items);
  return std::vector<T>(p, p + list->count);
}

// Transients and markers must match byte for byte, segments in number. The sizes are checked
// first, so memcmp does not run past the shorter list.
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
  // The reference is analysed directly, without the media or the store, so it shows what both of
  // the other paths have to arrive at.
  ASSERT_EQ(loop_CreateFadeSegments2(plain.get(), nullptr, nullptr), S_OK);
  // Makes sure that the comparisons below are not between empty lists.
  ASSERT_GT(plain->stretch2.transients->count, 2);

  EXPECT_GT(Analyse(first.get()), 0);
  ASSERT_EQ(Entries().size(), 1u) << "one entry, no temporary file left";
  EXPECT_EQ(Entries()[0].extension(), ".kvt");
  EXPECT_EQ(Analyse(later.get()), 0) << "the stored transients are taken";
  AnStoreTest_ExpectSame(plain.get(), first.get());
  AnStoreTest_ExpectSame(plain.get(), later.get());

  // An open takes the stored analysis before any audio is read; the
  // segments cut once the audio is there are the analysed loop's.
  TestLoop opened;
  // The loop has its beats but no samples yet. The lookup works from the media file, its stream
  // record and the loop's settings.
  opened.SetBeats(8);
  ASSERT_TRUE(MediaTransients_TakeStored(&media, opened.get()));
  // The stored result counts as a finished detection, so cutting the segments later does not start
  // another.
  EXPECT_FALSE(loop_NeedsTransientDetection(opened.get()));
  opened.SetPcm16(pcm, 2, 44100);
  ASSERT_EQ(loop_CreateFadeSegments2(opened.get(), nullptr, nullptr), S_OK);
  AnStoreTest_ExpectSame(plain.get(), opened.get());
  // A loop with other settings finds nothing.
  TestLoop other;
  // The beats are part of the key: the entry was written for 8, so 4 is a miss although the file
  // is the same.
  other.SetBeats(4);
  EXPECT_FALSE(MediaTransients_TakeStored(&media, other.get()));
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
  // Halving keeps the number of samples, and with it the file size, while changing their bytes.
  for (int16_t& s : quieter) s = static_cast<int16_t>(s / 2);
  const auto written = std::filesystem::last_write_time(media_);
  WriteMedia(quieter);
  // Puts the old time back after the rewrite, so that size and time both match the entry and only
  // the content differs.
  std::filesystem::last_write_time(media_, written);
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
    // Opening for both reading and writing keeps the existing bytes. One byte in the entry's fixed
    // 96-byte part is overwritten and the length stays the same, so the damage has to be found
    // from the content.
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
  // A damaged entry costs a new analysis but must not fail the call or change its result.
  EXPECT_GT(Analyse(again.get()), 0);
  AnStoreTest_ExpectSame(plain.get(), again.get());
  // The analysis wrote a good entry again.
  TestLoop last;
  last.SetPcm16(quieter, 2, 44100);
  last.SetBeats(8);
  // No progress reports means that the damaged entry was replaced by one that reads back.
  EXPECT_EQ(Analyse(last.get()), 0);
}

}  // namespace
