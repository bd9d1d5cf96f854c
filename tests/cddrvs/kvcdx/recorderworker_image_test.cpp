// The recorder worker writing to image drives on the real clock, the images
// judged by libcdio's cd-info, cuetools, cdrdao, bchunk and libburn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "platform/cd/cddae.h"
#include "platform/cd/cdpq.h"
#include "platform/cd/cdtoc.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"

namespace {

// At 75 sectors a second the tracks last 5 s and 4 s. The lengths differ so that swapped tracks
// would show, and the literal times and sector numbers expected from the tools below depend on
// them.
constexpr DWORD kImgTestTrack1 = 5 * 75;  // sectors
constexpr DWORD kImgTestTrack2 = 4 * 75;

// The size counts characters including the terminator and must be at least 1; longer text is cut
// to size - 1.
void ImgTestName(WCHAR* out, size_t size, const std::u16string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// Audio that differs in every sector, so a shifted track shows.
std::string ImgTestAudio(DWORD sectors, unsigned seed) {
  // A linear congruential generator fills the bytes, so a seed gives the same audio on every run
  // and the two tracks differ. Each byte comes from bits 16 to 23, because the lowest bits of such
  // a generator repeat after a short period.
  std::string bytes(static_cast<size_t>(sectors) * 2352, '\0');
  unsigned state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

// A worker whose last polled status is not the finished phase counts as E_FAIL, so a result field
// still at zero is not taken for success.
HRESULT ImgTestRunToEnd(CdRecorderWorker* worker) {
  tCDBURNSTATUS status = cdx_test::PollUntilFinished(worker);
  return status.phase == KVCDX_PHASE_FINISHED ? status.result : E_FAIL;
}

}  // namespace

TEST(RecorderWorkerImage, TwoAudioTracksGiveImagesTheOutsideToolsAgreeOn) {
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  ImgTestName(drive.folder, 260, dir.winPath());
  ImgTestName(drive.imageName, 64, u"disc");
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  ASSERT_NE(recorder.get(), nullptr);

  // Two PQ tracks as the program lays them out, numbered from 2.
  tKVLIST* pq = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&pq, sizeof(void*), 0, 0, KVLIST_OWNSITEMS, 0, 0, 0), S_OK);
  // A sector holds 588 stereo frames of 4 bytes, so the tracks are 220,500 and 176,400 frames
  // long.
  const INT64 frames1 = static_cast<INT64>(kImgTestTrack1) * 588, frames2 = static_cast<INT64>(kImgTestTrack2) * 588;
  for (int i = 0; i < 2; ++i) {
    // Stream positions: track 1 after the 2 s pregap.
    LONG at = KvPQList_AutoAdjustForAdd(pq, u"Some Name", i ? 88200 + frames1 : 88200, i ? frames2 : frames1, 0);
    tKVPQITEM* item = nullptr;
    // The list stores pointers, so this copies the pointer out, and the assignments below change
    // the listed item itself.
    memcpy(&item, static_cast<BYTE*>(pq->items) + at * pq->itemSize, sizeof item);
    item->kind = KVPQ_TRACK;
    // The items get numbers 2 and 3, yet the sheets must list tracks 1 and 2; the checks on the
    // tools' output rely on that.
    item->number = static_cast<DWORD>(i + 2);
  }
  _toc toc{};
  ASSERT_EQ(KvPQList_ItemListToTOC(&toc, pq), S_OK);
  KvList_Destroy(pq);
  // Fourteen bytes are the 13 digits and the terminator.
  memcpy(toc.catalog, "0123456789012", 14);
  toc.catalogFlag = 1;

  tKVCDTEXT text{};
  text.size = sizeof text;
  // The count covers the tracks alone: entry 0 describes the disc, and entries 1 and 2 the tracks.
  text.trackCount = 2;
  ImgTestName(text.entries[0].title, KVCDTEXT_CHARS, u"Loop Album");
  ImgTestName(text.entries[0].performer, KVCDTEXT_CHARS, u"The Band");
  ImgTestName(text.entries[1].title, KVCDTEXT_CHARS, u"First Song");
  ImgTestName(text.entries[2].title, KVCDTEXT_CHARS, u"Second Song");

  // A disc-at-once stream starts with track 1's 2 s pregap.
  std::string track1 = ImgTestAudio(kImgTestTrack1, 1), track2 = ImgTestAudio(kImgTestTrack2, 2);
  cdx_test::MemorySource source;
  // The stream is 150 + 375 + 300 = 825 sectors, matching the TOC, whose first track starts after
  // 88,200 frames or 150 sectors.
  std::string stream = std::string(150 * 2352, '\0') + track1 + track2;
  source.bytes.assign(stream.begin(), stream.end());

  // The request only points at the TOC, the source and the text, so all three stay alive until the
  // worker has finished and been released.
  tCDBURNREQUEST request{};
  request.flags = KVCDX_REQ_EXTRA | KVCDX_REQ_UNDERRUN | KVCDX_REQ_WAITFIRST;
  request.mode = KVCDX_MODE_AUDIO;
  request.recorder = recorder.get();
  request.toc = &toc;
  request.read = cdx_test::MemorySource::Read;
  request.readContext = &source;
  request.extra = &text;
  CdRecorderWorker* worker = cdx_test::StartedWorker(request);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(ImgTestRunToEnd(worker), S_OK);
  worker->Release();
  cdrtoc_FreeTrackList(&toc);

  const std::string cue = dir.file("disc.cue");
  // libcdio reads the CUE sheet and the TOC file alike: tracks from 1, track
  // 1 after the pregap, the catalogue and the CD-TEXT.
  // The TOC file names its BIN relative to the folder it is read from.
  for (const char* sheet : {"--cue-file disc.cue", "--toc-file disc.toc"}) {
    std::string info = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info " + sheet);
    // The time includes the 150-sector offset and the sector number does not: track 2 is at sector
    // 375, or 5 s, shown as 00:07:00, and the lead-out at 675 is shown as 00:11:00.
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: 00:07:00  000375 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:11:00  000675 leadout"), std::string::npos) << info;
    EXPECT_NE(info.find("Media Catalog Number (MCN): 0123456789012"), std::string::npos) << info;
    EXPECT_NE(info.find("CD-TEXT for Disc:\n\tTITLE: Loop Album\n\tPERFORMER: The Band"), std::string::npos) << info;
    EXPECT_NE(info.find("CD-TEXT for Track  2:\n\tTITLE: Second Song"), std::string::npos) << info;
  }

  // Two tracks have one break between them, at track 1's length of 5 s; the pregap is not counted.
  EXPECT_EQ(cdx_test::Run("cuebreakpoints '" + cue + "'"), "0:05.00\n");
  EXPECT_EQ(cdx_test::Run("cueprint -d '%T|%P\\n' -t '%n %t\\n' '" + cue + "'"),
            "Loop Album|The Band\n1 First Song\n2 Second Song\n");

  // cdrdao counts from the program area's start, 150 sectors after cd-info.
  std::string shown = cdx_test::Run("cd '" + dir.path() + "' && cdrdao show-toc disc.toc");
  EXPECT_NE(shown.find("CATALOG NUMBER: 0123456789012"), std::string::npos) << shown;
  EXPECT_NE(shown.find("TRACK  1  Mode AUDIO:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("START  00:05:00(   375)\n          END    00:09:00(   675)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("TRACK  3"), std::string::npos) << shown;

  // bchunk splits the BIN back into the source's tracks.
  cdx_test::Run("cd '" + dir.path() + "' && bchunk disc.bin disc.cue part");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes of audio.
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("part01.cdr")) == track1);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("part02.cdr")) == track2);

  // The image opens as a disc again.
  _toc back{};
  ASSERT_EQ(cdr_ReadTOC(recorder.get(), &back, KVCDREAD_CDTEXT | KVCDREAD_CATALOG, nullptr, nullptr), S_OK);
  EXPECT_EQ(cdrtoc_GetTrackCount(&back), 2u);
  EXPECT_EQ(back.tracks[1].start, 150u + kImgTestTrack1);
  EXPECT_STREQ(back.catalog, "0123456789012");
  WCHAR title[KVCDTEXT_CHARS];
  ASSERT_EQ(cdtext_GetItemText(back.cdText, 1, KVCDTEXT_TITLE, title, KVCDTEXT_CHARS), S_OK);
  EXPECT_EQ(std::u16string(title), u"First Song");
  // Kept before the TOC is freed, because the extraction below starts from it. The value is 525,
  // counted with the 150 sectors of pregap.
  DWORD track2Start = back.tracks[1].start;
  cdrtoc_FreeTrackList(&back);

  // Its second track extracts as it went in, plainly and through paranoia.
  tKVLIST* recorders = nullptr;
  cdr_AutoFindDevices(&recorders, 2);
  ASSERT_NE(recorders, nullptr);
  for (DWORD level : {0u, 3u}) {
    _kvdaexitem item{};
    item.level = level;
    // These three values identify the image drive among the found recorders, so the list has to
    // outlive both passes.
    item.address0 = recorder.index();
    item.address1 = 0x100;
    item.address2 = 0x494D4744;
    item.start = track2Start;
    item.sectors = kImgTestTrack2;
    IKVCDDAE* dae = nullptr;
    ASSERT_EQ(KvDAE_GetIKVCDDAE(&dae), S_OK);
    ASSERT_EQ(dae->Prepare(&item, recorders, nullptr), S_OK);
    ASSERT_EQ(dae->Start(), S_OK);
    EXPECT_EQ(dae->GetLength(), static_cast<INT64>(kImgTestTrack2) * 588);
    std::string extracted;
    // Room for 24,576 frames of 4 bytes. The track's 176,400 frames need at least eight reads, so
    // joins between blocks are tested too. A read that fails ends the loop early, and the
    // comparison with track 2 then fails.
    std::string block(24576 * 4, '\0');
    DWORD got = 0;
    while (dae->Read(block.data(), 24576, &got) == S_OK && got > 0) extracted.append(block.data(), got * 4);
    dae->Stop();
    dae->Release();
    EXPECT_TRUE(extracted == track2) << "level " << level << ", " << extracted.size() << " bytes";
  }
  cdr_KillAutoFindDevices(recorders);
}

TEST(RecorderWorkerImage, DataSectorsToALibburnStdioTargetGiveAnEqualFile) {
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  ImgTestName(drive.stdioTarget, 260, dir.winPath("data.iso"));
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  ASSERT_NE(recorder.get(), nullptr);

  const DWORD sectors = 300;
  // The start stays 0 from the initialisation and the lead-out equals the sector count: this data
  // stream has no pregap in front, unlike the audio one.
  _toc toc{};
  ASSERT_EQ(cdrtoc_AllocTrackList(&toc, 1), S_OK);
  toc.tracks[0].number = 1;
  toc.tracks[0].kind = KVCDTRACK_MODE1;
  toc.tracks[0].sectors = sectors;
  toc.leadOut = sectors;
  // The generator works in 2,352-byte sectors. 614,400 / 2,352 rounds down to 261, so one more is
  // made and the 616,224 bytes are cut to exactly 300 sectors of 2,048.
  std::string data = ImgTestAudio(sectors * 2048 / 2352 + 1, 3).substr(0, sectors * 2048);
  cdx_test::MemorySource source;
  source.bytes.assign(data.begin(), data.end());

  tCDBURNREQUEST request{};
  request.mode = KVCDX_MODE_DATA;
  request.recorder = recorder.get();
  request.toc = &toc;
  // Has to agree with the track length in the TOC.
  request.imageSectors = sectors;
  request.read = cdx_test::MemorySource::Read;
  request.readContext = &source;
  CdRecorderWorker* worker = cdx_test::StartedWorker(request);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(ImgTestRunToEnd(worker), S_OK);
  worker->Release();
  cdrtoc_FreeTrackList(&toc);
  std::string written = tarn_test::ReadFile(dir.file("data.iso"));
  // Checked apart from the content, so a padded or truncated file shows up as a difference in
  // size.
  EXPECT_EQ(written.size(), data.size());
  EXPECT_TRUE(written == data);
}
