// The recorder worker's throughput: 20 MB of audio (8,500 sectors) through
// its reader and writer threads to an image drive that discards, counted as
// a multiple of 52x CD speed. Anchor: libburn writing the same bytes as a
// data track to the pseudo-drive "stdio:/dev/null".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"

#ifdef TARN_BENCH_LIBBURN
#include <fcntl.h>
#include <libburn.h>
#include <unistd.h>

#include <thread>
#endif

namespace {

// Times whole recording passes and turns bytes over seconds into multiples of 52x. One generated
// buffer serves both sides: a callback hands it to the worker in pieces, and a pipe feeds it to
// libburn when that is built in. The drive, the recorder handle and the track list are set up once
// and reused, while a blank goes in before each pass.
constexpr DWORD kCdBenchSectors = 8500;
// 75 sectors a second of 2,352 bytes is 1x audio speed, so this comes to 9,172,800.
constexpr double kCdBench52x = 52.0 * 75 * 2352;  // bytes a second

struct CdBenchSource {
  const std::vector<unsigned char>* bytes;
  size_t at;
  // Hands out the next piece and moves the cursor, cutting the last one short. The buffer holds
  // 19,992,000 bytes: after 305 requests of 65,536 there are 3,520 left, so the next returns 3,520
  // and later ones 0.
  static DWORD Read(void* context, void* buffer, DWORD count) {
    auto* self = static_cast<CdBenchSource*>(context);
    size_t left = self->bytes->size() - self->at;
    size_t n = count < left ? count : left;
    memcpy(buffer, self->bytes->data() + self->at, n);
    self->at += n;
    return static_cast<DWORD>(n);
  }
};

bool CdBenchWorkerOnce(HKVCD recorder, _toc* toc, const std::vector<unsigned char>& bytes) {
  CdBenchSource source{&bytes, 0};
  CdRecorderWorker* worker = nullptr;
  if (FAILED(KvCdx_CreateRecorderWorker(&worker))) return false;
  tCDBURNREQUEST request{};
  request.mode = KVCDX_MODE_AUDIO;
  request.recorder = recorder;
  request.toc = toc;
  request.read = CdBenchSource::Read;
  request.readContext = &source;
  tCDBURNSTATUS status{};
  if (SUCCEEDED(worker->Start(&request)) && SUCCEEDED(worker->Run())) {
    // Polls without sleeping, so no sleep step is added to the measured time. The source lives on
    // this stack frame, so the wait also keeps it alive while the worker reads from it.
    do worker->GetStatus(&status);
    while (status.phase != KVCDX_PHASE_FINISHED);
  }
  worker->Release();
  return status.result == S_OK;
}

#ifdef TARN_BENCH_LIBBURN
bool CdBenchLibburnOnce(const std::vector<unsigned char>& bytes) {
  using namespace burn;
  burn_drive_info* info = nullptr;
  if (burn_drive_scan_and_grab(&info, const_cast<char*>("stdio:/dev/null"), 1) != 1) return false;
  burn_drive* drive = info[0].drive;
  int fds[2];
  if (pipe(fds) != 0) return false;
  burn_source* src = burn_fd_source_new(fds[0], -1, static_cast<off_t>(bytes.size()));
  burn_disc* disc = burn_disc_create();
  burn_session* session = burn_session_create();
  burn_track* track = burn_track_create();
  burn_disc_add_session(disc, session, BURN_POS_END);
  burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
  burn_track_set_source(track, src);
  burn_session_add_track(session, track, BURN_POS_END);
  burn_write_opts* opts = burn_write_opts_new(drive);
  char reasons[BURN_REASONS_LEN];
  burn_write_opts_auto_write_type(opts, disc, reasons, 0);
  burn_disc_write(opts, disc);
  // A pipe holds far less than 20 MB, so the bytes must go in while libburn drains the other end;
  // a write may take only part, hence the cursor.
  std::thread feeder([&] {
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  // burn_disc_write returns while the burn goes on, so once the last byte is in the pipe the drive
  // must still fall idle before its result is asked for and the objects are freed.
  feeder.join();
  while (burn_drive_get_status(drive, nullptr) != BURN_DRIVE_IDLE) usleep(1000);
  bool ok = burn_drive_wrote_well(drive);
  burn_write_opts_free(opts);
  burn_source_free(src);
  burn_track_free(track);
  burn_session_free(session);
  burn_disc_free(disc);
  burn_drive_release(drive, 0);
  burn_drive_info_free(info);
  return ok;
}
#endif

void BM_RecorderWorkerToDiscardingImageDrive(benchmark::State& state) {
  tKVCDIMAGEDRIVE drive{};
  drive.driveLetter = -1;
  int index = KvCdImage_AddDrive(&drive);
  tCDR_DEVICEID id{};
  id.address[0] = index;
  id.address[1] = 0x100;
  id.address[2] = 0x494D4744;
  HKVCD recorder = nullptr;
  cdr_Open(&id, &recorder);
  _toc toc{};
  cdrtoc_AllocTrackList(&toc, 1);
  toc.tracks[0] = _track{};
  toc.tracks[0].number = 1;
  toc.tracks[0].kind = KVCDTRACK_AUDIO;
  toc.tracks[0].start = 150;
  // 150 + 8,350 = 8,500, so the track ends exactly at the lead-out; change these together.
  toc.tracks[0].sectors = kCdBenchSectors - 150;
  toc.leadOut = kCdBenchSectors;
  std::vector<unsigned char> bytes(static_cast<size_t>(kCdBenchSectors) * 2352);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);
#ifdef TARN_BENCH_LIBBURN
  burn::burn_initialize();
  burn::burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("FATAL"), const_cast<char*>(""));
#endif

  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  bool ok = true, hasAnchor = false;
  for (auto _ : state) {
    KvCdImage_InsertBlank(index);  // the last write closed the disc
    auto t0 = Clock::now();
    ok = CdBenchWorkerOnce(recorder, &toc, bytes) && ok;
    auto t1 = Clock::now();
#ifdef TARN_BENCH_LIBBURN
    hasAnchor = CdBenchLibburnOnce(bytes);
#endif
    auto t2 = Clock::now();
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double total = double(state.iterations()) * double(bytes.size());
  // Ten passes are 199,920,000 bytes; done in one second that gives about 21.8.
  state.counters["x52CD"] = total / oursSec / kCdBench52x;
  if (hasAnchor && anchorSec > 0) {
    state.counters["anchor_x52CD"] = total / anchorSec / kCdBench52x;
    state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  }
  if (!ok) state.SkipWithError("the worker failed");
  cdrtoc_FreeTrackList(&toc);
  cdr_Close(recorder);
  KvCdImage_RemoveAll();
}
// No manual time here: the benchmark's own time column spans the whole loop body, blank and anchor
// included, so compare the counters instead.
BENCHMARK(BM_RecorderWorkerToDiscardingImageDrive)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
