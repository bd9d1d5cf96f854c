// The subcode reader over an image drive: a disc burned with ISRC, catalogue
// and CD-TEXT reads back as cd-info sees it, and the caller's buffer is
// written only by a finished read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/kvcdxsubcode.h"
#include "platform/cd/cdtoc.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"

namespace {

void SubcodeTestCopy(WCHAR* out, size_t size, const std::u16string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

tKVCDIMAGEDRIVE SubcodeTestDrive(const tarn_test::TempDir& dir) {
  tKVCDIMAGEDRIVE drive{};
  SubcodeTestCopy(drive.folder, 260, dir.winPath());
  SubcodeTestCopy(drive.imageName, 64, u"disc");
  drive.driveLetter = -1;
  return drive;
}

HRESULT SubcodeTestPoll(IUnknown* object, HRESULT (*status)(IUnknown*, tCDBURNSTATUS*)) {
  // Bounded by time, not by polls: a loaded machine polls many times over.
  tCDBURNSTATUS s{};
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(status(object, &s), S_OK);
    if (s.phase == KVCDX_PHASE_FINISHED) return s.result;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "never finished";
  return E_FAIL;
}

HRESULT SubcodeTestBurnStatus(IUnknown* o, tCDBURNSTATUS* s) { return static_cast<IKvCDBurnAudioDAO*>(o)->GetStatus(s); }
HRESULT SubcodeTestReadStatus(IUnknown* o, tCDBURNSTATUS* s) {
  return static_cast<IKvCDReadAudioSubcode*>(o)->GetStatus(s);
}

// Two 4 s tracks after the 2 s pregap; track 2 has an ISRC, the disc a
// catalogue and CD-TEXT titles.
void SubcodeTestBurn(HKVCD recorder) {
  const size_t pause = 88200, frames = 4 * 44100;
  burn_test::Source source(std::string(pause * 4, '\0') + burn_test::Audio(frames, 1) + burn_test::Audio(frames, 2));
  tCDMARKERCD cd1{KVCDMARK_TRACK, {}}, cd2{KVCDMARK_TRACK | KVCDMARK_COPYPERMITTED, {}};
  SubcodeTestCopy(cd2.isrc, 16, u"DEABC2600012");
  tCDTRACKRECORD m1{}, m2{};
  m1.start = 20000000, m1.length = 40000000, m1.cd = &cd1;
  m2.start = 60000000, m2.length = 40000000, m2.cd = &cd2;
  tKVLIST* markers = nullptr;
  KvList_CreateExZ(&markers, sizeof(void*), 0, 0, 0, 0, 0, 0);
  KvList_InsertPtr(markers, -1, &m1);
  KvList_InsertPtr(markers, -1, &m2);
  tKVCDTEXT text{};
  text.size = sizeof text;
  text.trackCount = 2;
  SubcodeTestCopy(text.entries[0].title, KVCDTEXT_CHARS, u"Subcodes");
  SubcodeTestCopy(text.entries[1].title, KVCDTEXT_CHARS, u"First");
  SubcodeTestCopy(text.entries[2].title, KVCDTEXT_CHARS, u"Second");
  tCDDISCCATALOG catalog{};
  SubcodeTestCopy(catalog.number, 14, u"4006381333931");
  catalog.firstTrack = 1;

  IKvCDBurnAudioDAO* dao = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnAudioDAO(&dao), S_OK);
  tKVCDBURNPARAMS params{recorder, 65535, KVCDX_REQ_EXTRA | KVCDX_REQ_UNDERRUN, &text};
  ASSERT_EQ(dao->Initialize(&params), S_OK);
  ASSERT_EQ(dao->SetMarkers(nullptr, markers, 1), S_OK);
  ASSERT_EQ(dao->AddSource(&source), S_OK);
  ASSERT_EQ(dao->SetCatalog(&catalog), S_OK);
  ASSERT_EQ(source.Open(), S_OK);
  ASSERT_EQ(dao->Start(), S_OK);
  EXPECT_EQ(SubcodeTestPoll(dao, SubcodeTestBurnStatus), S_OK);
  dao->Release();
  KvList_Destroy(markers);
}

std::string SubcodeTestText(const WCHAR* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

struct SubcodeTestTocFree {
  void operator()(_toc* toc) const {
    cdrtoc_FreeTrackList(toc);
    delete toc;
  }
};
using SubcodeTestToc = std::unique_ptr<_toc, SubcodeTestTocFree>;

SubcodeTestToc SubcodeTestNewToc(unsigned char fill) {
  SubcodeTestToc toc(new _toc);
  memset(toc.get(), fill, sizeof(_toc));
  toc->tracks = nullptr;  // the caller's own bytes, but nothing to free
  toc->trackCount = 0;
  toc->cdText = nullptr;
  return toc;
}

}  // namespace

TEST(SubcodeObject, ReadsTheBurnedDiscAsCdInfoDoes) {
  tarn_test::TempDir dir;
  cdx_test::ImageRecorder recorder(SubcodeTestDrive(dir));
  ASSERT_NE(recorder.get(), nullptr);
  SubcodeTestBurn(recorder.get());

  IKvCDReadAudioSubcode* reader = nullptr;
  ASSERT_EQ(KvCDGetIKvCDReadAudioSubcode(&reader), S_OK);
  void* unknown = nullptr;
  ASSERT_EQ(reader->QueryInterface(IID_IUnknown, &unknown), S_OK);
  static_cast<IUnknown*>(unknown)->Release();
  tCDBURNSTATUS status{};
  status.phase = 99;
  ASSERT_EQ(reader->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_IDLE));

  SubcodeTestToc toc = SubcodeTestNewToc(0);
  ASSERT_EQ(reader->Initialize(recorder.get(), 0, 0), S_OK);
  EXPECT_EQ(reader->Abort(), S_OK);  // a flag only: the read still runs
  ASSERT_EQ(reader->Start(toc.get()), S_OK);
  EXPECT_EQ(SubcodeTestPoll(reader, SubcodeTestReadStatus), S_OK);
  ASSERT_EQ(reader->GetStatus(&status), S_OK);  // the end stays published
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_FINISHED));
  reader->Release();

  ASSERT_EQ(cdrtoc_GetTrackCount(toc.get()), 2u);
  EXPECT_EQ(toc->firstTrack, 1u);
  EXPECT_EQ(toc->lastTrack, 2u);
  EXPECT_STREQ(toc->catalog, "4006381333931");
  EXPECT_FALSE(toc->tracks[0].flags & KVCDTRACKF_ISRC);
  ASSERT_TRUE(toc->tracks[1].flags & KVCDTRACKF_ISRC);
  EXPECT_STREQ(toc->tracks[1].isrc, "DEABC2600012");
  ASSERT_NE(toc->cdText, nullptr);
  EXPECT_EQ(SubcodeTestText(toc->cdText->entries[0].title), "Subcodes");
  EXPECT_EQ(SubcodeTestText(toc->cdText->entries[2].title), "Second");

  // cd-info on the same image: each track's line, the lead-out, the
  // catalogue and the titles. Our sectors count from 00:00:00, cd-info's
  // LSN from track 1's start.
  std::string info = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file disc.cue");
  for (DWORD i = 0; i <= 2; ++i) {
    const DWORD lba = i < 2 ? toc->tracks[i].start : toc->leadOut;
    WCHAR msf[16] = {};
    cdr_FormatLBA(lba, msf, 16);
    char line[64];
    snprintf(line, sizeof line, "%3u: %s  %06u %s", i < 2 ? toc->tracks[i].number : 170u, SubcodeTestText(msf).c_str(),
             lba - 150, i < 2 ? "audio" : "leadout");
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }
  EXPECT_EQ(toc->tracks[1].start, 150u + 300u);  // right after track 1's 4 s
  EXPECT_NE(info.find("Media Catalog Number (MCN): " + std::string(toc->catalog)), std::string::npos) << info;
  EXPECT_NE(info.find("CD-TEXT for Track  2:\n\tTITLE: Second"), std::string::npos) << info;
  // cd-info shows no ISRC; cdrdao reads the image's own table.
  std::string shown = cdx_test::Run("cd '" + dir.path() + "' && cdrdao show-toc disc.toc");
  EXPECT_NE(shown.find("ISRC DE ABC 26 00012"), std::string::npos) << shown;
}

// The buffer is the caller's until a read ends; a failed read hands back a
// cleared table; Release waits for the thread, so it writes nothing later.
TEST(SubcodeObject, BufferIsWrittenOnlyByAFinishedRead) {
  tarn_test::TempDir dir;
  cdx_test::ImageRecorder recorder(SubcodeTestDrive(dir));  // no disc image yet
  ASSERT_NE(recorder.get(), nullptr);

  IKvCDReadAudioSubcode* reader = nullptr;
  ASSERT_EQ(KvCDGetIKvCDReadAudioSubcode(&reader), S_OK);
  SubcodeTestToc toc = SubcodeTestNewToc(0xA5);
  EXPECT_EQ(reader->Start(toc.get()), E_FAIL);  // not configured: nothing runs
  tCDBURNSTATUS status{};
  ASSERT_EQ(reader->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_IDLE));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(toc.get())[100], 0xA5);
  ASSERT_EQ(reader->Initialize(recorder.get(), 0, 0), S_OK);
  EXPECT_EQ(reader->Start(nullptr), E_POINTER);
  EXPECT_EQ(reader->GetStatus(nullptr), E_POINTER);

  ASSERT_EQ(reader->Start(toc.get()), S_OK);
  EXPECT_EQ(SubcodeTestPoll(reader, SubcodeTestReadStatus), KVCD_E_NOTREADY);
  const _toc cleared{};
  EXPECT_EQ(memcmp(toc.get(), &cleared, sizeof cleared), 0);

  // A read left running when the last reference goes still ends first.
  SubcodeTestBurn(recorder.get());
  SubcodeTestToc second = SubcodeTestNewToc(0);
  ASSERT_EQ(reader->Start(second.get()), S_OK);
  reader->Release();
  EXPECT_EQ(cdrtoc_GetTrackCount(second.get()), 2u);
}
