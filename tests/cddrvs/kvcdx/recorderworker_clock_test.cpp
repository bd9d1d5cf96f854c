// The recorder worker on a manual clock: buffer sizing, short reads, a
// stalled recorder, test writes, each injected failure and an abort from
// another thread. Waits end on explicit hand-offs or on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/clock.h"
#include "platform/threads/sync.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The manual clock in force for one test.
class ClockTestScope {
 public:
  ClockTestScope() { previous_ = Plat_SetClock(&clock_); }
  ~ClockTestScope() { Plat_SetClock(previous_); }
  PlatManualClock& clock() { return clock_; }

 private:
  PlatManualClock clock_;
  PlatClock* previous_ = nullptr;
};

// Moves the manual clock while it lives, `stepMs` at a time, so the worker's
// timed waits (a disc that never comes, a recorder that never answers) run out.
class ClockTestPump {
 public:
  ClockTestPump(PlatManualClock& clock, int64_t stepMs)
      : thread_([this, &clock, stepMs] {
          while (!stop_) {
            clock.AdvanceMs(stepMs);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        }) {}
  ~ClockTestPump() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A read routine that counts what it is asked for; from call `shortFrom`
// on it delivers half of it.
struct ClockTestSource {
  std::vector<DWORD> asks;
  size_t shortFrom = SIZE_MAX;
  static DWORD Read(void* context, void* buffer, DWORD bytes) {
    auto* self = static_cast<ClockTestSource*>(context);
    self->asks.push_back(bytes);
    memset(buffer, 0x5A, bytes);
    return self->asks.size() > self->shortFrom ? bytes / 2 : bytes;
  }
};

// One track of `sectors` as the only track of a TOC.
struct ClockTestToc {
  _toc toc{};
  ClockTestToc(DWORD sectors, DWORD kind) {
    cdrtoc_AllocTrackList(&toc, 1);
    toc.tracks[0].number = 1;
    toc.tracks[0].kind = kind;
    toc.tracks[0].pregapStart = 0;
    toc.tracks[0].start = kind == KVCDTRACK_AUDIO ? 150 : 0;
    toc.tracks[0].sectors = sectors;
    toc.leadOut = toc.tracks[0].start + sectors;
  }
  ~ClockTestToc() { cdrtoc_FreeTrackList(&toc); }
};

tKVCDIMAGEDRIVE ClockTestDrive(DWORD failures = 0) {
  tKVCDIMAGEDRIVE drive{};
  drive.failures = failures;
  drive.driveLetter = -1;
  return drive;
}

tCDBURNREQUEST ClockTestRequest(HKVCD recorder, _toc* toc, DWORD mode, ClockTestSource* source) {
  tCDBURNREQUEST request{};
  request.mode = mode;
  request.recorder = recorder;
  request.toc = toc;
  request.read = ClockTestSource::Read;
  request.readContext = source;
  return request;
}

tCDBURNSTATUS ClockTestFinish(CdRecorderWorker* worker) { return cdx_test::PollUntilFinished(worker); }

// Starts and runs one request to its end.
tCDBURNSTATUS ClockTestBurn(const tCDBURNREQUEST& request, HRESULT* started = nullptr) {
  CdRecorderWorker* worker = nullptr;
  EXPECT_EQ(KvCdx_CreateRecorderWorker(&worker), S_OK);
  HRESULT hr = worker->Start(&request);
  if (started) *started = hr;
  tCDBURNSTATUS status{};
  if (SUCCEEDED(hr) && SUCCEEDED(worker->Run())) status = ClockTestFinish(worker);
  worker->Release();
  return status;
}

}  // namespace

TEST(RecorderWorkerClockThreads, BuffersHold26AudioOr32DvdFramesOfA64KBPort) {
  ClockTestScope scope;
  struct Case {
    DWORD mode, kind, sectors, perBuffer, bytesPerFrame;
  } cases[] = {{KVCDX_MODE_AUDIO, KVCDTRACK_AUDIO, 60, 26, 2352}, {KVCDX_MODE_DATA, KVCDTRACK_MODE1, 60, 26, 2048},
               {KVCDX_MODE_DVD, KVCDTRACK_MODE1, 70, 32, 2048}};
  for (const Case& c : cases) {
    cdx_test::ImageRecorder recorder(ClockTestDrive());  // discards, 64 KB port
    ClockTestToc toc(c.sectors, c.kind);
    ClockTestSource source;
    tCDBURNREQUEST request = ClockTestRequest(recorder.get(), &toc.toc, c.mode, &source);
    request.imageSectors = c.sectors;
    tCDBURNSTATUS status = ClockTestBurn(request);
    EXPECT_EQ(status.result, S_OK) << c.mode;
    DWORD total = toc.toc.leadOut;  // the stream starts at sector 0
    ASSERT_EQ(source.asks.size(), (total + c.perBuffer - 1) / c.perBuffer) << c.mode;
    EXPECT_EQ(source.asks[0], c.perBuffer * c.bytesPerFrame) << c.mode;
    EXPECT_EQ(source.asks.back(), (total - (source.asks.size() - 1) * c.perBuffer) * c.bytesPerFrame) << c.mode;
    EXPECT_EQ(recorder.Stats().sectorsWritten, total) << c.mode;
    // The clock never moved: no rate, and no division by a zero time.
    EXPECT_EQ(status.readSpeed, 0u);
    EXPECT_EQ(status.writeRate, 0u);
  }
}

TEST(RecorderWorkerClockThreads, ShortReadEndsTheWriteAfterTheLastGoodBuffer) {
  ClockTestScope scope;
  cdx_test::ImageRecorder recorder(ClockTestDrive());
  ClockTestToc toc(200, KVCDTRACK_AUDIO);
  ClockTestSource source;
  source.shortFrom = 2;
  tCDBURNSTATUS status = ClockTestBurn(ClockTestRequest(recorder.get(), &toc.toc, KVCDX_MODE_AUDIO, &source));
  EXPECT_EQ(status.result, KVERR_FILEREAD);
  EXPECT_EQ(recorder.Stats().sectorsWritten, 2u * 26);
  EXPECT_EQ(recorder.Stats().closes, 1u);  // the track is still closed
}

TEST(RecorderWorkerClockThreads, RequestAndDiscFailuresGiveTheirCodes) {
  ClockTestScope scope;
  struct Case {
    const char* name;
    DWORD failures;
    DWORD mode;
    DWORD mediaKind;
    DWORD tracks;
    HRESULT started, result;
  } cases[] = {
      {"TOC without tracks", 0, KVCDX_MODE_AUDIO, 0, 0, KVCD_E_NOTRACKS, S_OK},
      {"DVD for audio", 0, KVCDX_MODE_AUDIO, KVCDKIND_DVDR, 1, KVCD_E_DVDMEDIUM, S_OK},
      {"DVD for Video CD", 0, KVCDX_MODE_VCD, KVCDKIND_DVDR, 1, KVCD_E_DVDMEDIUM, S_OK},
      {"no space for data", KVCDIMAGE_FAIL_NOSPACE, KVCDX_MODE_DATA, 0, 1, KVCD_E_NOSPACE, S_OK},
      {"no space for audio", KVCDIMAGE_FAIL_NOSPACE, KVCDX_MODE_AUDIO, 0, 1, S_OK, KVCD_E_NOSPACE},
      {"closed disc", KVCDIMAGE_FAIL_CLOSED, KVCDX_MODE_AUDIO, 0, 1, S_OK, KVCD_E_DISCCLOSED},
      {"write error", KVCDIMAGE_FAIL_WRITEAT, KVCDX_MODE_AUDIO, 0, 1, S_OK, KVCD_E_WRITEFAILED},
  };
  for (const Case& c : cases) {
    tKVCDIMAGEDRIVE drive = ClockTestDrive(c.failures);
    drive.mediaKind = c.mediaKind;
    drive.failSector = 100;
    cdx_test::ImageRecorder recorder(drive);
    ClockTestToc toc(120, c.mode == KVCDX_MODE_AUDIO ? KVCDTRACK_AUDIO : KVCDTRACK_MODE1);
    if (c.tracks == 0) cdrtoc_FreeTrackList(&toc.toc);
    ClockTestSource source;
    tCDBURNREQUEST request = ClockTestRequest(recorder.get(), &toc.toc, c.mode, &source);
    request.imageSectors = 120;
    HRESULT started = E_FAIL;
    tCDBURNSTATUS status = ClockTestBurn(request, &started);
    EXPECT_EQ(started, c.started) << c.name;
    if (SUCCEEDED(started)) {
      EXPECT_EQ(status.result, c.result) << c.name;
    }
    if (c.failures == KVCDIMAGE_FAIL_WRITEAT) {
      EXPECT_EQ(recorder.Stats().sectorsWritten, 3u * 26) << c.name;  // the fourth buffer crosses it
    }
  }
}

TEST(RecorderWorkerClockThreads, DiscReadinessFollowsTheLoadTime) {
  ClockTestScope scope;
  struct Case {
    const char* name;
    DWORD failures, readyAfterMs;
    HRESULT result;
  } cases[] = {{"no disc", KVCDIMAGE_FAIL_NODISC, 0, KVCD_E_NOTREADY},
               {"ready within the load time", 0, 50, S_OK},
               {"becoming ready too late", 0, 400, KVCD_E_NOTREADY}};
  for (const Case& c : cases) {
    tKVCDIMAGEDRIVE drive = ClockTestDrive(c.failures);
    drive.loadMs = 200;
    drive.readyAfterMs = c.readyAfterMs;
    cdx_test::ImageRecorder recorder(drive);
    ClockTestToc toc(30, KVCDTRACK_AUDIO);
    ClockTestSource source;
    // Small steps: the disc's deadlines lie far inside the status poll's 20 s.
    ClockTestPump pump(scope.clock(), 1);
    tCDBURNSTATUS status = ClockTestBurn(ClockTestRequest(recorder.get(), &toc.toc, KVCDX_MODE_AUDIO, &source));
    EXPECT_EQ(status.result, c.result) << c.name;
  }
}

TEST(RecorderWorkerClockThreads, AStallOf20SecondsAbortsWithATimeout) {
  ClockTestScope scope;
  tKVCDIMAGEDRIVE drive = ClockTestDrive(KVCDIMAGE_FAIL_STALL);  // until released
  cdx_test::ImageRecorder recorder(drive);
  ClockTestToc toc(30, KVCDTRACK_AUDIO);
  ClockTestSource source;
  tCDBURNREQUEST request = ClockTestRequest(recorder.get(), &toc.toc, KVCDX_MODE_AUDIO, &source);
  CdRecorderWorker* worker = cdx_test::StartedWorker(request);
  ASSERT_NE(worker, nullptr);
  tCDBURNSTATUS status{};
  {
    // The poll sees neither an end nor a new phase for 20 s, then the abort
    // waits its 240 s for the stalled recorder.
    ClockTestPump pump(scope.clock(), 500);
    ASSERT_EQ(worker->GetStatus(&status), S_OK);
  }
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_FINISHED));
  EXPECT_EQ(status.result, KVERR_READTIMEOUT);
  // Once the recorder answers, the aborted worker ends without writing.
  KvCdImage_EndStall(recorder.index());
  EXPECT_EQ(ClockTestFinish(worker).result, KVERR_CANCELLED);
  EXPECT_EQ(recorder.Stats().sectorsWritten, 0u);
  worker->Release();
}

TEST(RecorderWorkerClockThreads, AbortFromAnotherThreadEndsTheWaitForADisc) {
  ClockTestScope scope;
  tKVCDIMAGEDRIVE drive = ClockTestDrive(KVCDIMAGE_FAIL_NODISC);
  cdx_test::ImageRecorder recorder(drive);
  ClockTestToc toc(30, KVCDTRACK_AUDIO);
  ClockTestSource source;
  tCDBURNREQUEST request = ClockTestRequest(recorder.get(), &toc.toc, KVCDX_MODE_AUDIO, &source);
  CdRecorderWorker* worker = cdx_test::StartedWorker(request);
  ASSERT_NE(worker, nullptr);
  HRESULT aborted = E_FAIL;
  std::thread other([&] { aborted = worker->Abort(); });  // the clock never moves
  other.join();
  EXPECT_EQ(aborted, S_OK);
  tCDBURNSTATUS status{};
  worker->GetStatus(&status);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_FINISHED));
  EXPECT_EQ(status.result, KVERR_CANCELLED);
  worker->Release();
}

TEST(RecorderWorkerClockThreads, TrackByTrackClosesTheSessionExceptInATestWrite) {
  ClockTestScope scope;
  tarn_test::TempDir dir;
  for (bool test : {true, false}) {
    tKVCDIMAGEDRIVE drive = ClockTestDrive();
    std::u16string folder = dir.winPath();
    memcpy(drive.folder, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
    cdx_test::ImageRecorder recorder(drive);
    ClockTestToc toc(40, KVCDTRACK_MODE1);
    ClockTestSource source;
    tCDBURNREQUEST request = ClockTestRequest(recorder.get(), &toc.toc, KVCDX_MODE_DATA, &source);
    request.flags = KVCDX_REQ_TRACKATONCE | (test ? KVCDX_REQ_TEST : 0);
    request.imageSectors = 40;
    tCDBURNSTATUS status = ClockTestBurn(request);
    EXPECT_EQ(status.result, S_OK) << test;
    EXPECT_EQ(recorder.Stats().sectorsWritten, 40u) << test;
    EXPECT_EQ(recorder.Stats().sessionsClosed, test ? 0u : 1u);
    // A test write leaves nothing on the disc.
    EXPECT_EQ(tarn_test::ReadFile(dir.file("image.cue")).empty(), test);
  }
}
