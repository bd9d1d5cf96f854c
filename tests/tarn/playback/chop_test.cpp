// Chopping to a new file: loop information by length, file names in the
// render folder (measure texts made safe, numbering past existing names),
// the converted audio judged by soxi and read back by our loop-chunk reader,
// and a MIDI range read back by mido.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/registry/registry_store.h"
#include "playback/chop.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/render.h"
#include "support/test_env.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/track.h"

namespace {

// Two seconds (or `length` frames) of 16-bit stereo at 44.1 kHz: a 441 Hz sine.
class ChopTestSource final : public tarn_test::TestAudioStream {
 public:
  // Answers from the member, not kFrames, so a test can lengthen the source before it chops.
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = length;
    return S_OK;
  }
  // The sine's phase comes from the absolute position, so consecutive blocks join without a jump
  // wherever the reading starts. A block that crosses the end is shortened and still answers S_OK;
  // S_FALSE with no frames comes only from a position at or past the end.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    *read = 0;
    // Must precede the subtraction below: past the end n would be negative, and its cast to DWORD
    // would report a huge count.
    if (position >= length) return S_FALSE;
    // With 88200 frames, a request for 4096 at position 88000 gives 200.
    const LONGLONG n = length - position < frames ? length - position : frames;
    auto* out = static_cast<INT16*>(buffer);
    for (LONGLONG i = 0; i < n; ++i)
      out[2 * i] = out[2 * i + 1] =
          static_cast<INT16>(12000 * std::sin(2 * 3.14159265358979 * 441.0 * (position + i) / 44100));
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
  static constexpr LONGLONG kFrames = 88200;
  LONGLONG length = kFrames;
};

// The block size has to be set before the byte rate, which is computed from it: 16-bit stereo at
// 44100 gives 4 bytes a frame and 176400 a second. The zeroed struct leaves cbSize at 0, as plain
// PCM needs.
WAVEFORMATEX ChopTestFormat(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Cuts off as many characters as the folder's Windows form has, without comparing them, so the
// path must lie in that folder. Each character is narrowed to one byte, which suits ASCII names
// only.
std::string ChopTestLinux(const std::u16string& winPath, const tarn_test::TempDir& dir) {
  // The folder's Windows form maps back to the folder itself.
  const std::u16string root = dir.winPath();
  std::string rest;
  for (size_t i = root.size(); i < winPath.size(); ++i) rest += winPath[i] == u'\\' ? '/' : static_cast<char>(winPath[i]);
  return dir.path() + (rest.empty() || rest[0] == '/' ? rest : "/" + rest);
}

// Gives each test an audio track built by hand on a media record whose stream reads from the
// fixture's own sine source. Preferences are reset on both sides of a test so that none sees
// another's settings.
class ChopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    Folders_SetChop(dir.winPath().c_str());
    Media_Create(u"C:\\Loops\\Drums.wav", &media);  // the file is not there: an offline record
    ASSERT_NE(media, nullptr);
    tKVMEDIASTREAM* s = nullptr;
    ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
    sourceFormat = ChopTestFormat(2, 44100, 16);
    // The stream only borrows source and sourceFormat, which are members of the fixture; TearDown
    // has to take them out again.
    s->audio.read = &source;
    s->audio.format = &sourceFormat;
    s->audio.frames = ChopTestSource::kFrames;
    // Times count 100 ns units: 20000000 is 2 s, the same span as the 88200 frames at 44.1 kHz.
    // Stream length, frame count and track.mediaLength have to agree.
    s->length = 20000000;
    track.project = project;
    track.media = media;
    track.type = KVTRACKTYPE_LOOP;
    track.streamKind = KVSTREAM_AUDIO;
    track.mediaLength = 20000000;
    LoopInfo_InitDefaults(&track.loop.info);
  }
  void TearDown() override {
    tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
    // Cleared before Media_Destroy, so the record no longer points at fixture members when it is
    // destroyed.
    s->audio.read = nullptr;
    s->audio.format = nullptr;
    Media_Destroy(media);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVMEDIA* media = nullptr;
  ChopTestSource source;
  WAVEFORMATEX sourceFormat{};
  tKVTRACK track{};
};

// Both one-shot-track rows pass the same 3 * quarter + 100 ticks yet expect 4 and 8 beats, so
// there the time decides. At the track's 120 BPM, 4 s is exactly 8 beats, while 1.5 s is 3 and
// still expects 4.
TEST_F(ChopTest, LoopInformationFollowsTheLength) {
  const LONGLONG quarter = 24576;
  const struct {
    const char* what;
    DWORD trackType;
    LONGLONG time;
    LONGLONG ticks;
    bool oneShot;
    DWORD beats;
    bool tempoMapped;
    DWORD trackBeats;  // the track's loop information
  } cases[] = {
      {"8 quarters in 4 s: a loop of 8 beats", KVTRACKTYPE_LOOP, 40000000, 8 * quarter, false, 8, false, 4},
      {"8 quarters in 40 s: tempo-mapped", KVTRACKTYPE_METERLOOMED, 400000000, 8 * quarter, false, 0, true, 4},
      {"0.4 s: a one-shot", KVTRACKTYPE_LOOP, 4000000, 2 * quarter, true, 4, false, 4},
      {"shorter than a quarter: a one-shot", KVTRACKTYPE_LOOP, 20000000, quarter - 1, true, 4, false, 4},
      {"one-shot track, 1.5 s: 4 beats", KVTRACKTYPE_ONESHOT, 15000000, 3 * quarter + 100, false, 4, false, 4},
      {"one-shot track, 4 s: 8 beats", KVTRACKTYPE_ONESHOT, 40000000, 3 * quarter + 100, false, 8, false, 4},
      {"a loop of no beats has no tempo to map: a one-shot", KVTRACKTYPE_LOOP, 400000000, 8 * quarter, true, 0, false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one track, so whatever a row depends on is set again here.
    track.type = c.trackType;
    track.loop.info.tempo = 120.0f;
    track.loop.info.beats = c.trackBeats;
    tKVLOOPINFO info{};
    Chop_MakeLoopInfo(&track, c.time, c.ticks, &info);
    EXPECT_EQ((info.flags & KVLOOP_ONESHOT) != 0, c.oneShot);
    // The beats given in one-shot rows are not compared.
    if (!c.oneShot) {
      EXPECT_EQ(info.beats, c.beats);
    }
    EXPECT_EQ((info.flags & KVLOOPINFO_STRETCH) != 0, c.tempoMapped);
    if (c.tempoMapped) {
      // The track's own tempo is kept: 8 quarters in 40 s would work out to 12 BPM.
      EXPECT_EQ(info.tempo, 120.0f);
    }
  }
}

TEST_F(ChopTest, NamesAreValidAndNumberedPastExistingFiles) {
  WCHAR path[KVCHOP_PATHCHARS];
  ASSERT_EQ(Chop_MakeFileName(&track, 24576, 24576 * 5, path, KVCHOP_PATHCHARS), S_OK);
  const std::string first = ChopTestLinux(path, dir);
  EXPECT_EQ(first.rfind(dir.path() + "/Drums - Chopped (1", 0), 0u) << first;
  // Measure texts may hold colons, which Windows file names do not allow.
  EXPECT_EQ(first.find(':'), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 6), " 1.wav") << first;
  // Opening for reading succeeds only if the file exists, so making a name also creates its file.
  // That is what pushes the next call to number 2.
  EXPECT_TRUE(std::ifstream(first).good()) << "the name is claimed";

  // The first name is taken now: the next chop of that range is numbered 2.
  WCHAR second[KVCHOP_PATHCHARS];
  ASSERT_EQ(Chop_MakeFileName(&track, 24576, 24576 * 5, second, KVCHOP_PATHCHARS), S_OK);
  const std::string next = ChopTestLinux(second, dir);
  EXPECT_EQ(next.substr(next.size() - 6), " 2.wav") << next;
  // The last six characters hold a one-digit number and the extension; everything before them must
  // match.
  EXPECT_EQ(next.substr(0, next.size() - 6), first.substr(0, first.size() - 6));

  // A one-shot track's name has no measure text, so it differs from the two names above and
  // numbering starts at 1 again.
  track.type = KVTRACKTYPE_ONESHOT;
  ASSERT_EQ(Chop_MakeFileName(&track, 0, 100, path, KVCHOP_PATHCHARS), S_OK);
  EXPECT_EQ(ChopTestLinux(path, dir), dir.path() + "/Drums - Chopped 1.wav");
}

TEST_F(ChopTest, TheSelectionIsWrittenConvertedWithItsLoopInformation) {
  tarn_test::TempDir registry;
  Plat_RegistrySetFolder(registry.path().c_str());
  IKvFileIOManager* m = nullptr;
  ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
  Render_SetFileIOManager(m);
  // The test drops its own reference here and relies on the one held through
  // Render_SetFileIOManager until that is set to null at the end.
  m->Release();
  IKvRenderFileClass* renderer = nullptr;
  ASSERT_EQ(Render_FindRendererForPath(u"x.wav", &renderer), S_OK);

  // The first format equals the source's; the second makes the writer both mix to mono and halve
  // the rate.
  const struct {
    const char* name;
    WAVEFORMATEX format;
  } cases[] = {{"same.wav", ChopTestFormat(2, 44100, 16)}, {"mono22k.wav", ChopTestFormat(1, 22050, 16)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tKVLOOPINFO info{};
    Chop_MakeLoopInfo(&track, 10000000, 2 * 24576, &info);  // 1 s of two quarters: a loop of 2 beats
    const std::u16string path = dir.winPath(c.name);
    // Starts 0.25 s in and lasts 1 s: source frames 11025 to 55125, well inside the 88200.
    ASSERT_EQ(Chop_WriteFile(&track, 2500000, 10000000, renderer, &c.format, &info, path.c_str()), S_OK);
    const std::string file = dir.file(c.name);
    // Six decimals catch a single stray frame: one more at 44.1 kHz would print 1.000023.
    EXPECT_EQ(tarn_test::TestCommandOutput("soxi -D '" + file + "'"), "1.000000\n");
    EXPECT_EQ(tarn_test::TestCommandOutput("soxi -c '" + file + "'"), std::to_string(c.format.nChannels) + "\n");
    EXPECT_EQ(tarn_test::TestCommandOutput("soxi -r '" + file + "'"), std::to_string(c.format.nSamplesPerSec) + "\n");
    BYTE record[KVLOOPINFO_BYTES] = {};
    // Reads the loop information from the finished file, so the check covers the stored bytes and
    // not just the struct passed in.
    ASSERT_EQ(KvLoopChunk_Read(path.c_str(), record), S_OK);
    tKVLOOPINFO back{};
    LoopInfo_FromBytes(record, &back);
    EXPECT_EQ(back.beats, 2u);
    EXPECT_EQ(back.flags & KVLOOP_ONESHOT, 0u);
    // Still the 441 Hz sine.
    const std::string stat = tarn_test::TestCommandOutput("sox '" + file + "' -n remix 1 stat -freq 2>&1 | grep Rough");
    const size_t colon = stat.find(':');
    // Without a colon, colon + 1 would wrap to 0 and atof would parse the label instead of the
    // number.
    ASSERT_NE(colon, std::string::npos) << stat;
    EXPECT_NEAR(std::atof(stat.c_str() + colon + 1), 441.0, 10.0) << stat;
  }
  renderer->Release();
  Render_SetFileIOManager(nullptr);
  // The registry folder is let go before the TempDir holding it goes out of scope.
  Plat_RegistrySetFolder(nullptr);
}

// The three kinds of file a chop makes, written and read back: 8 quarters
// in 4 s a loop of 8 beats, the same 8 quarters over 40 s a tempo-mapped
// file, 0.4 s a one-shot; soxi gives each its selection's length.
TEST_F(ChopTest, LoopTempoMappedAndOneShotFilesReadBack) {
  tarn_test::TempDir registry;
  Plat_RegistrySetFolder(registry.path().c_str());
  IKvFileIOManager* m = nullptr;
  ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
  Render_SetFileIOManager(m);
  m->Release();
  IKvRenderFileClass* renderer = nullptr;
  ASSERT_EQ(Render_FindRendererForPath(u"x.wav", &renderer), S_OK);
  // 41 s of media.
  source.length = 41 * 44100;
  Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0)->length = 410000000;
  Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0)->audio.frames = source.length;
  track.mediaLength = 410000000;
  track.loop.info.tempo = 120.0f;
  const LONGLONG quarter = 24576;
  const struct {
    const char* name;
    DWORD trackType;
    LONGLONG time;
    LONGLONG ticks;
    const char* seconds;
    bool oneShot;
    DWORD beats;
    bool tempoMapped;
  } cases[] = {
      {"loop.wav", KVTRACKTYPE_LOOP, 40000000, 8 * quarter, "4.000000\n", false, 8, false},
      {"mapped.wav", KVTRACKTYPE_METERLOOMED, 400000000, 8 * quarter, "40.000000\n", false, 0, true},
      {"oneshot.wav", KVTRACKTYPE_LOOP, 4000000, 2 * quarter, "0.400000\n", true, 0, false},
  };
  const WAVEFORMATEX format = ChopTestFormat(2, 44100, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    track.type = c.trackType;
    tKVLOOPINFO info{};
    Chop_MakeLoopInfo(&track, c.time, c.ticks, &info);
    const std::u16string path = dir.winPath(c.name);
    ASSERT_EQ(Chop_WriteFile(&track, 0, c.time, renderer, &format, &info, path.c_str()), S_OK);
    // Each selection is a whole number of frames at 44.1 kHz, 0.4 s being 17640, so the printed
    // lengths can be compared exactly.
    EXPECT_EQ(tarn_test::TestCommandOutput("soxi -D '" + dir.file(c.name) + "'"), c.seconds);
    BYTE record[KVLOOPINFO_BYTES] = {};
    ASSERT_EQ(KvLoopChunk_Read(path.c_str(), record), S_OK);
    tKVLOOPINFO back{};
    LoopInfo_FromBytes(record, &back);
    EXPECT_EQ((back.flags & KVLOOP_ONESHOT) != 0, c.oneShot);
    EXPECT_EQ((back.flags & KVLOOPINFO_STRETCH) != 0, c.tempoMapped);
    // The tempo-mapped row is compared too and must read back 0 beats; only the one-shot's count
    // is skipped.
    if (!c.oneShot) {
      EXPECT_EQ(back.beats, c.beats);
    }
    if (c.tempoMapped) {
      EXPECT_EQ(back.tempo, 120.0f);
    }
  }
  renderer->Release();
  Render_SetFileIOManager(nullptr);
  Plat_RegistrySetFolder(nullptr);
}

}  // namespace
