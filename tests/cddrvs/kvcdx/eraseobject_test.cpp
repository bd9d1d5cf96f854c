// The erase object and the free-space queries over image drives, on the
// manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/threads/clock.h"
#include "support/test_env.h"

namespace {

// Installs a manual clock for as long as the object lives and puts the previous one back
// afterwards. Declare it before the objects that are timed by it, so they are destroyed while it
// is still installed.
class EraseObjClock {
 public:
  EraseObjClock() { previous_ = Plat_SetClock(&clock_); }
  ~EraseObjClock() { Plat_SetClock(previous_); }
  PlatManualClock clock_;

 private:
  PlatClock* previous_ = nullptr;
};

}  // namespace

// Follows one erase object from unconfigured to idle again. Time moves by AdvanceMs, so the
// progress figures can be compared exactly.
TEST(EraseObject, StatusRunsIdleErasingFinishedIdleAndTheImageIsBlank) {
  EraseObjClock time;
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath();
  memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
  memcpy(drive.imageName, u"rw", 6);
  drive.mediaKind = KVCDKIND_CDRW;
  drive.eraseMs = 5000;
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  ASSERT_NE(recorder.get(), nullptr);
  std::ofstream(dir.file("rw.cue")) << "FILE \"rw.bin\" BINARY\n";
  // One raw sector, so that the size of 0 at the end shows a change.
  std::ofstream(dir.file("rw.bin")) << std::string(2352, '\1');

  IKvCDErase* erase = nullptr;
  ASSERT_EQ(KvCDGetIKvCDErase(&erase), S_OK);
  DWORD ms = 0;
  // Before Initialize both calls give E_FAIL, even with a valid pointer. Once configured, a null
  // pointer gives E_INVALIDARG instead.
  EXPECT_EQ(erase->Start(), E_FAIL);           // not configured
  EXPECT_EQ(erase->GetEstimate(&ms), E_FAIL);
  ASSERT_EQ(erase->Initialize(recorder.get(), 65535, KVCDERASEKIND_QUICK), S_OK);
  EXPECT_EQ(erase->GetEstimate(nullptr), E_INVALIDARG);
  DWORD quick = 0, full = 0;
  ASSERT_EQ(erase->GetEstimate(&quick), S_OK);
  // A second object on the same recorder, asked for its estimate but not started, so the first
  // one's state is left alone.
  IKvCDErase* fullErase = nullptr;
  ASSERT_EQ(KvCDGetIKvCDErase(&fullErase), S_OK);
  fullErase->Initialize(recorder.get(), 65535, KVCDERASEKIND_FULL);
  ASSERT_EQ(fullErase->GetEstimate(&full), S_OK);
  fullErase->Release();
  EXPECT_LT(quick, full);
  EXPECT_EQ(erase->Abort(), E_NOTIMPL);

  tCDBURNSTATUS status{};
  ASSERT_EQ(erase->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_IDLE));
  ASSERT_EQ(erase->Start(), S_OK);
  // 1500 of the drive's 5000 ms have passed, so the erase is still running. done counts the
  // elapsed milliseconds and total repeats the estimate given earlier.
  time.clock_.AdvanceMs(1500);
  ASSERT_EQ(erase->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_ERASING));
  EXPECT_EQ(status.done, 1500u);
  EXPECT_EQ(status.total, quick);
  // 1500 + 3500 reaches eraseMs exactly, and that is enough to finish.
  time.clock_.AdvanceMs(3500);
  ASSERT_EQ(erase->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_FINISHED));
  EXPECT_EQ(status.result, S_OK);
  // Finished is reported once and the next query is back to idle, so a caller has to take the
  // result from the query that shows it.
  ASSERT_EQ(erase->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_IDLE));
  erase->Release();

  _mediainfo media{};
  ASSERT_EQ(cdr_GetMediaInfo(recorder.get(), &media), S_OK);
  EXPECT_TRUE(media.flags & KVCDMEDIA_BLANK);
  // The image left is a blank disc's: an empty BIN and a sheet without tracks.
  EXPECT_EQ(std::filesystem::file_size(dir.file("rw.bin")), 0u);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("rw.cue")).find("TRACK"), std::string::npos);
}

TEST(FreeSpace, DataAndAudioFreeSpaceByDisc) {
  // For a blank CD-R of 359849 sectors, data kind 0 loses 662 (359187) and kind 1 loses 1200
  // (358649). Audio loses nothing: 79:57:74 is (79 * 60 + 57) * 75 + 74 = 359849. With 600 sectors
  // left both data figures stop at 0 instead of wrapping below it, while audio still has 8
  // seconds. The DVD-R figures come back whole.
  struct Case {
    const char* name;
    DWORD kind, failures, free;
    DWORD data0, data1;  // 0xFFFFFFFF: not written
    BYTE minutes, seconds, frames;
  } cases[] = {
      {"blank CD-R", KVCDKIND_CDR, 0, 359849, 359187, 358649, 79, 57, 74},
      {"no disc", KVCDKIND_CDR, KVCDIMAGE_FAIL_NODISC, 359849, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0},
      {"closed CD-R", KVCDKIND_CDR, KVCDIMAGE_FAIL_CLOSED, 359849, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0},
      {"DVD-R", KVCDKIND_DVDR, 0, 300000, 300000, 300000, 66, 40, 0},
      {"nearly full CD-R", KVCDKIND_CDR, 0, 600, 0, 0, 0, 8, 0},
  };
  for (const Case& c : cases) {
    tKVCDIMAGEDRIVE drive{};
    drive.mediaKind = c.kind;
    drive.failures = c.failures;
    drive.freeSectors = c.free;
    drive.driveLetter = -1;
    cdx_test::ImageRecorder recorder(drive);
    ASSERT_NE(recorder.get(), nullptr) << c.name;
    // Preset to a value no case has as free space, so an output left unwritten can be told from a
    // written 0.
    DWORD data0 = 0xFFFFFFFF, data1 = 0xFFFFFFFF;
    // The result is S_OK even without a usable disc, where the output stays untouched. A caller
    // that needs to notice this must preset its variable.
    EXPECT_EQ(KvCDGetFreeSpaceData(recorder.get(), &data0, 0), S_OK);
    EXPECT_EQ(KvCDGetFreeSpaceData(recorder.get(), &data1, 1), S_OK);
    EXPECT_EQ(data0, c.data0) << c.name;
    EXPECT_EQ(data1, c.data1) << c.name;
    // Starts as ones, so the zeros expected without a usable disc must have been written. Audio
    // differs here from the data query, which leaves its output alone.
    _cdrmsf msf{1, 1, 1, 1};
    EXPECT_EQ(KvCDGetFreeSpaceAudio(recorder.get(), &msf), S_OK);
    EXPECT_EQ(msf.minute, c.minutes) << c.name;
    EXPECT_EQ(msf.second, c.seconds) << c.name;
    EXPECT_EQ(msf.frame, c.frames) << c.name;
  }
}
