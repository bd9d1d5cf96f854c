// Loop information read through a media's reader: the track type a file
// suggests, write-back through the file's own writer, the information text,
// stretch and marker records, and binding tracks to media.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media_open.h"
#include "platform/com/unknown.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

using tarn_test::MediaReaderTest;

// Sample files are generated with sox while the tests run, then opened, rewritten and read back
// through the media layer; those tests are skipped when sox is absent. The record tests need no
// file: they assemble little-endian bytes in memory and hand them straight to the parsers.
// LoopMediaTest resets the project preferences around each test, and TrackMediaTest adds a project
// whose media pool counts the uses of each opened file.
void LoopMediaPut32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

class LoopMediaTest : public MediaReaderTest {
 protected:
  // Preferences outlive a single test, and one test here raises a length limit, so they are reset
  // on both sides.
  void SetUp() override { ProjPrefs_Reset(); }
  void TearDown() override { ProjPrefs_Reset(); }
  // A sox file of a length, with a "tarn" chunk when flags are given.
  std::u16string File(const std::string& name, const std::string& seconds, int flags = -1, DWORD beats = 0) {
    const std::u16string path = Sox(name, "-r 8000 -c 1 -b 16", "synth " + seconds + " sine 440");
    // -1 means no chunk at all, which differs from 0: a chunk with no flags set still counts as
    // loop information.
    if (flags >= 0) {
      tKVLOOPINFO info{};
      LoopInfo_InitDefaults(&info);
      info.flags = static_cast<DWORD>(flags);
      info.beats = beats;
      // ASSERT_EQ returns without a value and cannot be used in a function that returns a string,
      // so a failed write is reported here and the test goes on.
      EXPECT_EQ(LoopChunk_Write(path.c_str(), &info), S_OK);
    }
    return path;
  }
};

TEST_F(LoopMediaTest, TypeFromLoopInformationOrLength) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // Rows with flags of 0 or more take their type from the chunk, where 8 beats make a loop and no
  // beats a one-shot. Rows with -1 have only their length to go by: 0.4 seconds suggests a
  // one-shot, 2 a loop and 30 a stretch track.
  struct Case {
    const char* seconds;
    int flags;
    DWORD beats;
    DWORD type;
    BOOL fromLength;
  } cases[] = {
      {"2", 0x08, 0, KVTRACKTYPE_ONESHOT, FALSE},  // disk-based, no stretch
      {"2", 0x0C, 0, KVTRACKTYPE_STRETCH, FALSE},  {"2", 0, 8, KVTRACKTYPE_LOOP, FALSE},
      {"2", 0, 0, KVTRACKTYPE_ONESHOT, FALSE},     {"0.4", -1, 0, KVTRACKTYPE_ONESHOT, TRUE},
      {"2", -1, 0, KVTRACKTYPE_LOOP, TRUE},        {"30", -1, 0, KVTRACKTYPE_STRETCH, TRUE},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "t" + std::to_string(n++) + ".wav";
    tKVMEDIA* media = nullptr;
    ASSERT_EQ(Media_Create(File(name, c.seconds, c.flags, c.beats).c_str(), &media), S_OK) << name;
    // -1 is neither TRUE nor FALSE, so a call that never sets the result fails the comparison
    // below.
    BOOL fromLength = -1;
    EXPECT_EQ(Media_GetLoopType(media, &fromLength), c.type) << name;
    EXPECT_EQ(fromLength, c.fromLength) << name;
    Media_Destroy(media);
  }
  // The limits are preferences.
  ProjPrefs_SetDword(kPrefOneShotLengthLimit, 3000);
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(File("limit.wav", "2").c_str(), &media), S_OK);
  // The same two seconds that counted as a loop in the table now fall under the raised limit.
  EXPECT_EQ(Media_GuessTypeFromLength(media), KVTRACKTYPE_ONESHOT);
  Media_Destroy(media);
  // No audio and no MIDI stream: a one-shot; no audio: no loop information.
  ASSERT_EQ(Media_Create(nullptr, &media), S_OK);
  EXPECT_EQ(Media_GetLoopType(media, nullptr), KVTRACKTYPE_ONESHOT);
  EXPECT_EQ(Media_LoadLoopInfo(media), E_FAIL);
  Media_Destroy(media);
}

TEST_F(LoopMediaTest, SaveThroughTheFilesWriterReadsBackAndShowsInSndfile) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(File("save.wav", "2").c_str(), &media), S_OK);
  EXPECT_EQ(media->writable, 1u);
  // The file's own writer, and its path, for the rewrite.
  {
    // The inner block ends this writer's lifetime before the save below rewrites the file.
    PlatComPtr<IKvRenderWriter> writer;
    WCHAR path[KVMEDIA_PATHCHARS] = {};
    ASSERT_EQ(Media_GetFileWriter(media, writer.put(), path, KVMEDIA_PATHCHARS), S_OK);
    EXPECT_TRUE(writer);
    EXPECT_EQ(std::u16string(path), std::u16string(media->path));
    // Starting from a non-null value shows that the failing call clears the pointer itself, so a
    // caller never sees a stale one.
    IKvRenderWriter* none = reinterpret_cast<IKvRenderWriter*>(1);
    EXPECT_EQ(Media_GetFileWriter(media, &none, path, 0), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
  }
  tKVLOOPINFO info{};
  LoopInfo_InitDefaults(&info);
  info.flags = KVLOOPINFO_ROOTSET;
  // The low byte 0x45 is 69, which the information text further down shows as A4.
  info.rootNote = 0x80000045;  // A
  info.beats = 4;
  // Consistent with the file: 4 beats in 2 seconds are 120 per minute.
  info.tempo = 120.0f;
  ASSERT_EQ(Media_SaveLoopInfo(media, &info), S_OK);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);  // reopened
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_TRUE(s && s->audio.loopInfoPresent);
  // Both records are compared in their serialized form, so padding or other in-memory differences
  // in the structs do not matter.
  BYTE a[KVLOOPINFO_BYTES], b[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(&info, a);
  LoopInfo_ToBytes(&s->audio.loopInfo, b);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(Media_GetLoopType(media, nullptr), KVTRACKTYPE_LOOP);
  // An outside reader confirms that the chunk is really in the file, but only where that tool is
  // installed.
  if (std::system("command -v sndfile-info >/dev/null 2>&1") == 0) {
    FILE* p = popen(("sndfile-info '" + dir_.file("save.wav") + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    EXPECT_NE(out.find("tarn"), std::string::npos) << out;
  }
  WCHAR text[512];
  ASSERT_EQ(Media_GetInfoText(media, text, 512), S_OK);
  const std::u16string line(text);
  EXPECT_EQ(line.find(u"Audio: Loop"), 0u) << std::string(line.begin(), line.end());
  EXPECT_NE(line.find(u"4 beats at 120.0 BPM"), std::u16string::npos);
  EXPECT_NE(line.find(u"Root note: A4"), std::u16string::npos);
  EXPECT_NE(line.find(u"8000 Hz"), std::u16string::npos);
  // A text that does not fit leaves the buffer empty rather than cut.
  WCHAR small[10];
  // The call still succeeds when the text does not fit, so callers have to look at the buffer and
  // not just at the result.
  ASSERT_EQ(Media_GetInfoText(media, small, 10), S_OK);
  EXPECT_EQ(small[0], 0);
  Media_Destroy(media);
  // Wave64 and AIFF files carry the same record in a chunk of their own.
  for (const char* name : {"save.w64", "save.aiff"}) {
    ASSERT_EQ(Media_Create(Sox(name, "-r 8000 -c 1 -b 16", "synth 2 sine 440").c_str(), &media), S_OK) << name;
    EXPECT_EQ(media->writable, 1u);
    EXPECT_EQ(Media_GetLoopType(media, nullptr), KVTRACKTYPE_LOOP);  // from its length
    // Only the flags change; root note, beats and tempo carry over from the WAV case above.
    info.flags = KVLOOPINFO_STRETCH | KVLOOPINFO_DISKBASED | KVLOOPINFO_BEATSASSTORED;
    ASSERT_EQ(Media_SaveLoopInfo(media, &info), S_OK) << name;
    BOOL fromLength = TRUE;
    // The length alone gave a loop a moment ago, so the stretch type can only come from the saved
    // record.
    EXPECT_EQ(Media_GetLoopType(media, &fromLength), KVTRACKTYPE_STRETCH) << name;
    EXPECT_FALSE(fromLength);
    // Written twice: one chunk, and the samples untouched.
    ASSERT_EQ(Media_SaveLoopInfo(media, &info), S_OK) << name;
    tKVMEDIASTREAM* saved = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
    // 2 seconds at 8000 Hz are 16000 frames; a save that damaged or shifted the audio data would
    // be likely to change this count.
    EXPECT_EQ(saved->audio.frames, 16000) << name;
    Media_Destroy(media);
    if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
      FILE* p = popen(("soxi -s '" + dir_.file(name) + "' 2>&1").c_str(), "r");
      char buf[64] = {};
      // One byte is held back, so the zero-filled buffer stays terminated.
      fread(buf, 1, sizeof buf - 1, p);
      pclose(p);
      EXPECT_EQ(std::string(buf), "16000\n") << name;
    }
  }
}

TEST(LoopMediaRecords, StretchRecordsFillBeatsAndMarkers) {
  std::vector<BYTE> b;
  LoopMediaPut32(b, 0);
  LoopMediaPut32(b, 0);
  // The header is three words, 12 bytes, with the record count last. Two records of 32 bytes
  // follow, then only 4 bytes of the third.
  LoopMediaPut32(b, 3);  // three records, the last one cut short
  // A first word of 2 sends the record to the beats, while the 5 below goes to the markers.
  // 0x3F000000 is the bit pattern of 0.5f.
  const DWORD beat[8] = {2, 0, 4410, 0, 0, 0, 0x3F000000, 0};
  // The position spans two words, low one first: 100 and 1 give 100 + 2^32.
  const DWORD marker[8] = {5, 0, 100, 1, 90, 0, 0, 0};
  for (DWORD w : beat) LoopMediaPut32(b, w);
  for (DWORD w : marker) LoopMediaPut32(b, w);
  LoopMediaPut32(b, 2);
  tKVSTRETCHINFO info{};
  // The incomplete third record is dropped without an error, and the two whole ones are kept.
  ASSERT_EQ(LoopInfo_ReadStretchRecords(b.data(), b.size(), &info), S_OK);
  ASSERT_TRUE(info.beats && info.markers);
  ASSERT_EQ(info.beats->count, 1);
  const auto* first = static_cast<const tKVLEGACYBEAT*>(info.beats->items);
  EXPECT_EQ(first->position, 4410);
  EXPECT_FLOAT_EQ(first->strength, 0.5f);
  ASSERT_EQ(info.markers->count, 1);
  const auto* m = static_cast<const tKVLEGACYMARKER*>(info.markers->items);
  EXPECT_EQ(m->position, 100 + (1ll << 32));
  EXPECT_EQ(m->placed, 90);
  EXPECT_EQ(m->kind, 5u);
  EXPECT_EQ(m->type, 2u);
  loop_FreeStretchInfo(&info);
  // 8 bytes do not even hold the 12-byte header, and that is an error, unlike a record cut short.
  EXPECT_EQ(LoopInfo_ReadStretchRecords(b.data(), 8, &info), KVERR_FILEREAD);
}

TEST(LoopMediaRecords, MarkerRecordsKeepTextsAndNumbers) {
  // {u32, i64 time, i64 length, u32 region flag, u32 name bytes}, UTF-16 name.
  auto record = [](std::vector<BYTE>& b, LONGLONG position, LONGLONG length, DWORD region, const std::u16string& text,
                   DWORD claimed) {
    LoopMediaPut32(b, 0);
    LoopMediaPut32(b, static_cast<DWORD>(position));
    LoopMediaPut32(b, static_cast<DWORD>(position >> 32));
    LoopMediaPut32(b, static_cast<DWORD>(length));
    LoopMediaPut32(b, static_cast<DWORD>(length >> 32));
    LoopMediaPut32(b, region);
    // The name's size in bytes is passed separately from the text, so a test can claim a size that
    // differs from what follows.
    LoopMediaPut32(b, claimed);
    for (char16_t c : text) {
      b.push_back(static_cast<BYTE>(c));
      b.push_back(static_cast<BYTE>(c >> 8));
    }
  };
  std::vector<BYTE> b;
  LoopMediaPut32(b, 0);
  LoopMediaPut32(b, 0);
  LoopMediaPut32(b, 3);
  // A length of -1 on a plain marker is expected to come out as 0.
  record(b, 0, -1, 0, u"start", 10);
  record(b, 10000000, 5000000, 1, u"verse", 10);
  // The explicit count of 5 keeps the embedded terminator and the "x" after it, so all 10 claimed
  // bytes are present although the name ends after "end".
  record(b, 20000000, 0x100000000LL, 2, std::u16string(u"end\0x", 5), 10);  // stops at the terminator
  tKVLIST* list = nullptr;
  ASSERT_EQ(MarkerList_Create(&list), S_OK);
  // TRUE keeps all three records. The FALSE call below skips the plain marker and adds two, which
  // makes five.
  ASSERT_EQ(MediaMarkers_Parse(b.data(), b.size(), list, TRUE), S_OK);
  ASSERT_EQ(list->count, 3);
  ASSERT_EQ(MediaMarkers_Parse(b.data(), b.size(), list, FALSE), S_OK);  // appends the kept ones
  ASSERT_EQ(list->count, 5);
  // The item array is fetched anew on each call, because appending to the list may move it.
  auto at = [&](LONG i) { return static_cast<_kvtarnmarker**>(list->items)[i]; };
  EXPECT_EQ(std::u16string(at(0)->name), u"start");
  EXPECT_EQ(at(0)->length, 0);  // a marker, not a region
  EXPECT_EQ(at(0)->flags & KVMARKER_REGION, 0u);
  EXPECT_EQ(std::u16string(at(1)->name), u"verse");
  EXPECT_EQ(at(1)->position, 10000000);
  EXPECT_EQ(at(1)->length, 5000000);
  EXPECT_EQ(at(1)->number, 2u);
  EXPECT_EQ(at(1)->flags & KVMARKER_REGION, KVMARKER_REGION);
  EXPECT_EQ(std::u16string(at(2)->name), u"end");
  EXPECT_EQ(at(2)->length, 0x100000000LL);  // 64-bit lengths stay whole
  // Index 3 is the first entry of the second parse: "verse" keeps number 2 although "start" was
  // skipped before it.
  EXPECT_EQ(at(3)->number, 2u);  // numbers count skipped records too
  // A text longer than what follows is damage.
  std::vector<BYTE> cut(b.begin(), b.end() - 2);
  // Emptying the list first makes the count below reflect this parse alone.
  MarkerList_Clear(list);
  // Without its last 2 bytes the third name has 8 of its claimed 10, so parsing fails there, after
  // two whole records.
  EXPECT_EQ(MediaMarkers_Parse(cut.data(), cut.size(), list, TRUE), KVERR_FILEREAD);
  EXPECT_EQ(list->count, 2);  // what was read before stays
  MarkerList_Destroy(list);
}

class TrackMediaTest : public LoopMediaTest {
 protected:
  // The base class goes first, so the project is created under default preferences.
  void SetUp() override {
    LoopMediaTest::SetUp();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
  }
  void TearDown() override {
    Project_Destroy(project, 0);
    LoopMediaTest::TearDown();
  }
  tKVPROJECT* project = nullptr;
};

TEST_F(TrackMediaTest, SetMediaCountsUsesAndBuildsTheLoop) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIA* a = nullptr;
  tKVMEDIA* b = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(&project->mediaMap, File("a.wav", "4", 0, 8).c_str(), &a, 0), S_OK);
  ASSERT_EQ(MediaPool_OpenMedia(&project->mediaMap, File("b.wav", "2").c_str(), &b, 0), S_OK);
  // The loop information is loaded before the track is bound, so the 8 beats from the chunk can
  // reach the track's loop below.
  Media_LoadLoopInfo(a);
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Track_Create(project, &t, KVSTREAM_AUDIO), S_OK);
  ASSERT_EQ(Track_SetMedia(t, a, KVTRACKTYPE_LOOP, FALSE, FALSE), S_OK);
  // One use comes from opening the file and one from the track.
  EXPECT_EQ(MediaPool_GetUseCount(&project->mediaMap, a), 2);
  // Lengths are in units of 100 nanoseconds, so 4 seconds are 40000000.
  EXPECT_EQ(t->mediaLength, 40000000);
  EXPECT_EQ(t->loop.info.beats, 8u);
  EXPECT_EQ(t->type, KVTRACKTYPE_LOOP);
  // Another media: one use moves over; a one-shot record is built.
  ASSERT_EQ(Track_SetMedia(t, b, KVTRACKTYPE_ONESHOT, TRUE, FALSE), S_OK);
  // Rebinding gives back the track's use of a, from 2 to 1, and takes one on b, from 1 to 2.
  EXPECT_EQ(MediaPool_GetUseCount(&project->mediaMap, a), 1);
  EXPECT_EQ(MediaPool_GetUseCount(&project->mediaMap, b), 2);
  EXPECT_EQ(t->loop.info.flags & KVLOOP_ONESHOT, KVLOOP_ONESHOT);
  EXPECT_EQ(t->mediaLength, 20000000);
  Track_Destroy(project, t);  // lets go of b
  // These calls return the uses taken by opening the files, and they have to run while the project
  // that owns the pool still exists; TearDown destroys it.
  MediaPool_ReleaseMedia(&project->mediaMap, a);
  MediaPool_ReleaseMedia(&project->mediaMap, b);
}

}  // namespace
