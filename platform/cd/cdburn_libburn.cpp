// Writing through libburn: one data track fed from a pipe that the write
// requests fill, so libburn pulls at its own pace while the recorder worker
// pushes. Used for "stdio:" targets of image drives.
#include <fcntl.h>
#include <libburn.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "platform/cd/cdlayer_internal.h"

// libburn declares its C interface inside namespace burn for C++ callers.
using namespace burn;

struct CdBurnSession {
  burn_drive_info* info = nullptr;
  burn_drive* drive = nullptr;
  burn_disc* disc = nullptr;
  burn_session* session = nullptr;
  burn_track* track = nullptr;
  burn_source* source = nullptr;
  burn_write_opts* opts = nullptr;
  int pipeWrite = -1;
};

namespace {

bool BurnStart() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = burn_initialize() == 1;
    if (started) burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("FATAL"),
                                          const_cast<char*>("libburn: "));
  });
  return started;
}

void BurnFree(CdBurnSession* s) {
  if (s->pipeWrite >= 0) close(s->pipeWrite);
  if (s->opts) burn_write_opts_free(s->opts);
  if (s->source) burn_source_free(s->source);
  if (s->track) burn_track_free(s->track);
  if (s->session) burn_session_free(s->session);
  if (s->disc) burn_disc_free(s->disc);
  if (s->drive) burn_drive_release(s->drive, 0);
  if (s->info) burn_drive_info_free(s->info);
  delete s;
}

// The target file starts empty, so libburn sees a blank medium.
bool BurnPrepareStdio(const std::string& target) {
  const std::string prefix = "stdio:";
  if (target.compare(0, prefix.size(), prefix) != 0) return true;
  int fd = open(target.c_str() + prefix.size(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

CdBurnSession* CdBurn_Begin(const std::string& target, const tKVCDOPENREQ* open, bool testWrite, DWORD,
                            HRESULT* result) {
  *result = KVCD_E_NOTREADY;
  if (!BurnStart() || !open) return nullptr;
  if (!BurnPrepareStdio(target)) {
    *result = KVCD_E_WRITEFAILED;
    return nullptr;
  }
  auto* s = new (std::nothrow) CdBurnSession;
  if (!s) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  if (burn_drive_scan_and_grab(&s->info, const_cast<char*>(target.c_str()), 1) != 1 || !s->info) {
    s->info = nullptr;
    BurnFree(s);
    return nullptr;
  }
  s->drive = s->info[0].drive;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    BurnFree(s);
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  s->pipeWrite = fds[1];
  off_t bytes = static_cast<off_t>(open->frames) * kCdDataSectorBytes;
  s->source = burn_fd_source_new(fds[0], -1, bytes);
  s->disc = burn_disc_create();
  s->session = burn_session_create();
  s->track = burn_track_create();
  s->opts = burn_write_opts_new(s->drive);
  if (!s->source || !s->disc || !s->session || !s->track || !s->opts) {
    close(fds[0]);
    BurnFree(s);
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  burn_disc_add_session(s->disc, s->session, BURN_POS_END);
  burn_track_define_data(s->track, 0, 0, 1, BURN_MODE1);
  burn_track_set_source(s->track, s->source);
  burn_session_add_track(s->session, s->track, BURN_POS_END);
  burn_write_opts_set_perform_opc(s->opts, 0);
  burn_write_opts_set_simulate(s->opts, testWrite ? 1 : 0);
  burn_write_opts_set_underrun_proof(s->opts, 1);
  char reasons[BURN_REASONS_LEN];
  if (burn_write_opts_auto_write_type(s->opts, s->disc, reasons, 0) == BURN_WRITE_NONE) {
    BurnFree(s);
    *result = KVCD_E_NOTSUPPORTED;
    return nullptr;
  }
  burn_disc_write(s->opts, s->disc);
  *result = S_OK;
  return s;
}

HRESULT CdBurn_Write(CdBurnSession* s, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = write(s->pipeWrite, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return KVCD_E_WRITEFAILED;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return S_OK;
}

HRESULT CdBurn_End(CdBurnSession* s, bool failed) {
  if (failed) burn_drive_cancel(s->drive);
  close(s->pipeWrite);
  s->pipeWrite = -1;
  // libburn's own writer thread; its status is the only way to learn its end.
  while (burn_drive_get_status(s->drive, nullptr) != BURN_DRIVE_IDLE) usleep(2000);
  HRESULT hr = failed || burn_drive_wrote_well(s->drive) ? S_OK : KVCD_E_WRITEFAILED;
  BurnFree(s);
  return hr;
}
