// The audio burn objects: the marker mapping, track sizes and renumbering,
// and whole burns to image drives judged by cd-info, cuetools, cdrdao and
// bchunk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/cdx_test_support.h"
#include "platform/cd/cdpq.h"
#include "platform/cd/cdtoc.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"

namespace {

// Checks how the audio burn objects turn marker lists and audio sources into discs. The first two
// tests call the mapping, size and renumbering routines directly and compare numbers. The other
// two burn to an image drive in a temporary folder, poll until the worker has finished, and let
// command line tools read the image back, so positions and audio are judged from outside the
// library. A burn object is initialized, given its sources, started, and released before the
// sources' reference counts are checked.
void BurnObjCopy(WCHAR* out, size_t size, const std::u16string& text) {
  // Cuts the text to size - 1 characters so the terminator fits; size must be at least 1, since 0
  // would wrap around.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// A marker list as the program hands it over (pointers to its records).
struct BurnObjMarkers {
  // Created without KVLIST_OWNSITEMS, because the records pointed to are locals of the test.
  BurnObjMarkers() { KvList_CreateExZ(&list, sizeof(void*), 0, 0, 0, 0, 0, 0); }
  ~BurnObjMarkers() { KvList_Destroy(list); }
  void Add(tCDTRACKRECORD* r) { KvList_InsertPtr(list, -1, r); }
  tKVLIST* list = nullptr;
};

struct BurnObjPq {
  BurnObjPq() { KvList_CreateExZ(&list, sizeof(void*), 0, 0, KVLIST_OWNSITEMS, 0, 0, 0); }
  ~BurnObjPq() { KvList_Destroy(list); }
  tKVPQITEM* At(LONG i) const {
    tKVPQITEM* item = nullptr;
    // The slots hold pointers, itemSize bytes apart. The index is not checked, so the caller makes
    // sure of the count first.
    memcpy(&item, static_cast<BYTE*>(list->items) + i * list->itemSize, sizeof item);
    return item;
  }
  tKVLIST* list = nullptr;
};

template <class Burn>
HRESULT BurnObjPoll(Burn* burn) {
  tCDBURNSTATUS status = cdx_test::PollUntilFinished(burn);
  // A poll that ran out of time returns a status in some other phase; that becomes E_FAIL,
  // whatever result it carries.
  return status.phase == KVCDX_PHASE_FINISHED ? status.result : E_FAIL;
}

tKVCDIMAGEDRIVE BurnObjDrive(const tarn_test::TempDir& dir) {
  tKVCDIMAGEDRIVE drive{};
  BurnObjCopy(drive.folder, 260, dir.winPath());
  BurnObjCopy(drive.imageName, 64, u"disc");
  drive.driveLetter = -1;
  return drive;
}

}  // namespace

// Numbers run on over tracks in a row and begin again at 2 after a record without CD data: a and b
// give 2 and 3, c becomes an index item numbered 0, and d is 2 again.
TEST(BurnObjects, MarkersMapToPqItemsNumberedFromTwo) {
  tCDMARKERCD track{KVCDMARK_TRACK | KVCDMARK_COPYPERMITTED, {}};
  BurnObjCopy(track.isrc, 16, u"USABC123456789");  // 14 characters: 12 kept
  tCDMARKERCD plainTrack{KVCDMARK_TRACK | KVCDMARK_PREEMPHASIS, {}};
  tCDTRACKRECORD a{}, b{}, c{}, d{};
  // Marker times are in units of 100 ns, the mapped starts in frames at 44100 a second: b at
  // 1800000000 is 180 s, and 180 * 44100 = 7938000.
  a.start = 0, a.length = 1800000000, a.cd = &track;
  b.start = 1800000000, b.length = 100000000, b.cd = &plainTrack;
  c.start = 1900000000, c.length = 100000000;  // no CD record: numbering starts again
  d.start = 2000000000, d.length = 100000000, d.cd = &plainTrack;
  BurnObjMarkers markers;
  for (tCDTRACKRECORD* r : {&a, &b, &c, &d}) markers.Add(r);
  markers.Add(nullptr);  // skipped
  BurnObjPq pq;
  ASSERT_EQ(CKvAudioXDAO_MapMarkerToPQ(markers.list, pq.list), S_OK);
  // Has to end the test on a wrong count, as the loop below would read past the items.
  ASSERT_EQ(pq.list->count, 4);
  struct {
    INT64 start;
    DWORD kind, number, flags;
  } want[] = {{0, KVPQ_TRACK, 2, KVPQF_COPYPERMITTED | KVPQF_ISRC},
              {7938000, KVPQ_TRACK, 3, KVPQF_PREEMPHASIS},
              {8379000, KVPQ_INDEX, 0, 0},
              {8820000, KVPQ_TRACK, 2, KVPQF_PREEMPHASIS}};
  for (LONG i = 0; i < 4; ++i) {
    EXPECT_EQ(pq.At(i)->start, want[i].start) << i;
    EXPECT_EQ(pq.At(i)->kind, want[i].kind) << i;
    EXPECT_EQ(pq.At(i)->number, want[i].number) << i;
    EXPECT_EQ(pq.At(i)->flags, want[i].flags) << i;
  }
  EXPECT_STREQ(pq.At(0)->isrc, "USABC1234567");
}

TEST(BurnObjects, TrackSizesRenumberingAndObjectsWithoutAWorker) {
  IKvCDBurnAudioTAO* tao = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnAudioTAO(&tao), S_OK);
  // Sizes round up to whole sectors of 588 frames, with 300 sectors the least for a track that is
  // not empty: 1000 frames fill 2 sectors but count as 300, 1000000 / 588 = 1700.7 gives 1701, and
  // one frame past 400 full sectors gives 401.
  struct {
    size_t frames;
    DWORD sectors;
  } sizes[] = {{0, 0}, {1, 300}, {1000, 300}, {1000000, 1701}, {588 * 400, 400}, {588 * 400 + 1, 401}};
  for (const auto& s : sizes) {
    burn_test::Source source(std::string(s.frames * 4, '\0'));
    EXPECT_EQ(tao->TrackFrames(&source), s.sectors) << s.frames;
  }
  tCDBURNSTATUS status;
  // Filled with ones so that phase 0 can only come from GetStatus, which has to answer before
  // Initialize too.
  memset(&status, 0xFF, sizeof status);
  EXPECT_EQ(tao->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, 0u);
  EXPECT_EQ(tao->Abort(), S_OK);
  IKvCDBurnAudioDAO* viaQuery = nullptr;
  EXPECT_EQ(tao->QueryInterface(IID_IKvCDBurnAudioDAO, reinterpret_cast<void**>(&viaQuery)), E_NOINTERFACE);
  tao->Release();

  IKvCDBurnAudioDAO* dao = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnAudioDAO(&dao), S_OK);
  EXPECT_EQ(dao->RenumberTracks(nullptr, 1), E_POINTER);
  _toc toc{};
  EXPECT_EQ(dao->RenumberTracks(&toc, 1), E_INVALIDARG);
  ASSERT_EQ(cdrtoc_AllocTrackList(&toc, 2), S_OK);
  toc.tracks[0].number = 1;
  toc.tracks[1].number = 2;
  // The argument is not the new first number: 4 turns 1 and 2 into 5 and 6.
  EXPECT_EQ(dao->RenumberTracks(&toc, 4), S_OK);
  EXPECT_EQ(toc.tracks[0].number, 5u);
  EXPECT_EQ(toc.tracks[1].number, 6u);
  cdrtoc_FreeTrackList(&toc);
  dao->Release();
}

// A disc that opens with its 2 s pregap, tracks at 2 s and 182 s, an ISRC,
// a catalogue and CD-TEXT.
TEST(BurnObjects, DiscAtOnceBurnGivesTheDiscTheMarkersDescribe) {
  tarn_test::TempDir dir;
  // Declared after the folder, so the drive is closed and removed before the folder object is
  // destroyed.
  cdx_test::ImageRecorder recorder(BurnObjDrive(dir));
  ASSERT_NE(recorder.get(), nullptr);

  // 2 s of silence, then 180 s and 5 s of audio: 150, 13500 and 375 sectors of 588 frames. The
  // markers below sit at the same points, 2 s and 182 s.
  const size_t pause = 88200, frames1 = 180 * 44100, frames2 = 5 * 44100;
  const std::string track1 = burn_test::Audio(frames1, 1), track2 = burn_test::Audio(frames2, 2);
  burn_test::Source source(std::string(pause * 4, '\0') + track1 + track2);

  tCDMARKERCD cd1{KVCDMARK_TRACK, {}}, cd2{KVCDMARK_TRACK, {}};
  BurnObjCopy(cd1.isrc, 16, u"GBXYZ987654321");
  tCDTRACKRECORD m1{}, m2{};
  m1.start = 20000000, m1.length = 1800000000, m1.cd = &cd1;
  m2.start = 1820000000, m2.length = 50000000, m2.cd = &cd2;
  BurnObjMarkers markers;
  markers.Add(&m1);
  markers.Add(&m2);

  tKVCDTEXT text{};
  text.size = sizeof text;
  text.trackCount = 2;
  // Entry 0 is for the disc, entry n for track n.
  BurnObjCopy(text.entries[0].title, KVCDTEXT_CHARS, u"Loop Album");
  BurnObjCopy(text.entries[1].title, KVCDTEXT_CHARS, u"Long Song");
  BurnObjCopy(text.entries[2].title, KVCDTEXT_CHARS, u"Short Song");

  IKvCDBurnAudioDAO* dao = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnAudioDAO(&dao), S_OK);
  tKVCDBURNPARAMS params{recorder.get(), 65535, KVCDX_REQ_EXTRA | KVCDX_REQ_UNDERRUN | 0x1234u, &text};
  ASSERT_EQ(dao->Initialize(&params), S_OK);
  ASSERT_EQ(dao->SetMarkers(nullptr, markers.list, 1), S_OK);
  ASSERT_EQ(dao->AddSource(&source), S_OK);
  tCDDISCCATALOG catalog{};
  BurnObjCopy(catalog.number, 14, u"4006381333931");
  catalog.firstTrack = 1;
  ASSERT_EQ(dao->SetCatalog(&catalog), S_OK);
  ASSERT_EQ(source.Open(), S_OK);
  ASSERT_EQ(dao->Start(), S_OK);
  EXPECT_EQ(BurnObjPoll(dao), S_OK);
  dao->Release();
  EXPECT_EQ(source.refs.load(), 1u);  // the object let its reference go

  const std::string cue = dir.file("disc.cue");
  std::string info = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file disc.cue");
  // The time counts the 150 sectors of the pregap, the sector number does not: track 2 is at 13500
  // + 150 = 13650 sectors, which at 75 a second is 182 s, or 03:02:00.
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  2: 03:02:00  013500 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("Media Catalog Number (MCN): 4006381333931"), std::string::npos) << info;
  EXPECT_NE(info.find("CD-TEXT for Track  1:\n\tTITLE: Long Song"), std::string::npos) << info;
  EXPECT_EQ(cdx_test::Run("cuebreakpoints '" + cue + "'"), "3:00.00\n");
  std::string shown = cdx_test::Run("cd '" + dir.path() + "' && cdrdao show-toc disc.toc");
  EXPECT_NE(shown.find("CATALOG NUMBER: 4006381333931"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ISRC GB XYZ 98 76543"), std::string::npos) << shown;  // the first 12 characters
  EXPECT_NE(shown.find("START  03:00:00( 13500)"), std::string::npos) << shown;
  cdx_test::Run("cd '" + dir.path() + "' && bchunk disc.bin disc.cue part");
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would try to print megabytes of audio on a mismatch.
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("part01.cdr")) == track1);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("part02.cdr")) == track2);
}

// Three sources in one Burn are written one after another, each track ended
// before the next starts; a test write leaves the image as it was.
TEST(BurnObjects, TrackAtOnceBurnsThreeTracksThenClosesTheDisc) {
  tarn_test::TempDir dir;
  cdx_test::ImageRecorder recorder(BurnObjDrive(dir));
  ASSERT_NE(recorder.get(), nullptr);
  // Whole sectors, and no track below the 300 that TrackFrames gives as the least, so what is read
  // back can equal the audio byte for byte.
  const std::string audio[3] = {burn_test::Audio(588 * 320, 7), burn_test::Audio(588 * 300, 8),
                                burn_test::Audio(588 * 310, 9)};
  // Source holds an atomic and cannot be copied or moved; the elements are built in place from
  // these expressions.
  burn_test::Source sources[3] = {burn_test::Source(audio[0]), burn_test::Source(audio[1]),
                                  burn_test::Source(audio[2])};

  IKvCDBurnAudioTAO* test = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnAudioTAO(&test), S_OK);
  tKVCDBURNPARAMS testParams{recorder.get(), 65535, KVCDX_REQ_TEST, nullptr};
  ASSERT_EQ(test->Initialize(&testParams), S_OK);
  // This source is burned again below. It starts over only on Open, which this test never calls
  // itself, so comparing part01 also shows that the burn object opens its sources.
  ASSERT_EQ(test->AddTrack(&sources[0]), S_OK);
  ASSERT_EQ(test->Burn(), S_OK);
  EXPECT_EQ(BurnObjPoll(test), S_OK);
  test->Release();
  EXPECT_FALSE(std::filesystem::exists(dir.file("disc.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("disc.cue")));

  IKvCDBurnAudioTAO* tao = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnAudioTAO(&tao), S_OK);
  tKVCDBURNPARAMS params{recorder.get(), 65535, 0, nullptr};
  ASSERT_EQ(tao->Initialize(&params), S_OK);
  for (burn_test::Source& s : sources) ASSERT_EQ(tao->AddTrack(&s), S_OK);
  ASSERT_EQ(tao->Burn(), S_OK);
  EXPECT_EQ(BurnObjPoll(tao), S_OK);
  // Burning the tracks leaves the session open; closing it is a job of its own, asked for once the
  // tracks are finished and polled separately.
  ASSERT_EQ(tao->CloseSession(), S_OK);
  EXPECT_EQ(BurnObjPoll(tao), S_OK);
  tao->Release();
  for (burn_test::Source& s : sources) EXPECT_EQ(s.refs.load(), 1u);
  EXPECT_EQ(recorder.Stats().opens, 4u);  // the test write and three tracks
  EXPECT_EQ(recorder.Stats().sessionsClosed, 1u);

  std::string info = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file disc.cue");
  // Each track after a 2 s pregap: 320 + 150, then 300 + 150 sectors on.
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  // 470 + 150 = 620 sectors, which is 8 s and 20 sectors.
  EXPECT_NE(info.find("  2: 00:08:20  000470 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  3: 00:14:20  000920 audio"), std::string::npos) << info;
  // Closing the session must not add a track.
  EXPECT_EQ(info.find("  4: "), std::string::npos) << info;
  std::string shown = cdx_test::Run("cd '" + dir.path() + "' && cdrdao show-toc disc.toc");
  EXPECT_NE(shown.find("START  00:06:20(   470)"), std::string::npos) << shown;
  cdx_test::Run("cd '" + dir.path() + "' && bchunk disc.bin disc.cue part");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(tarn_test::ReadFile(dir.file("part0" + std::to_string(i + 1) + ".cdr")) == audio[i]) << i;
}
