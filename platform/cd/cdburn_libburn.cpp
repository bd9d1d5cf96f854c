// Writing through libburn: the tracks of one write, each fed from a pipe
// that the write requests fill, so libburn pulls at its own pace while the
// recorder worker pushes. Used for real recorders and for "stdio:" targets.
#include <fcntl.h>
#include <libburn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/cd/cdburn_internal.h"
#include "platform/cd/cdtoc.h"

// libburn declares its C interface inside namespace burn for C++ callers.
using namespace burn;

// Carries one disc write from the caller's buffers to libburn's writer thread. CdBurn_Begin grabs
// a target and passes it to CdBurn_BeginOn, which builds disc, session, tracks and options around
// a pipe and starts the write; a caller that already holds a drive uses CdBurn_BeginOn directly.
// CdBurn_Write then pushes bytes in track order, and CdBurn_End closes the pipe, waits for the
// thread and frees everything. A session must reach CdBurn_End exactly once, since that call
// deletes it.
struct CdBurnSession {
  CdBurnDrive* owned = nullptr;  // grabbed for this write (stdio: targets)
  burn_drive* drive = nullptr;
  burn_disc* disc = nullptr;
  burn_session* session = nullptr;
  std::vector<burn_track*> tracks;
  std::vector<burn_source*> sources;
  burn_write_opts* opts = nullptr;
  int pipeWrite = -1;
};

namespace {

// Copes with a half-built session, so any failure while building can end here. libburn counts
// references, so freeing a track or session drops only the hold taken at creation. The owned drive
// goes last, after the options made for it.
void BurnFree(CdBurnSession* s) {
  if (s->pipeWrite >= 0) close(s->pipeWrite);
  if (s->opts) burn_write_opts_free(s->opts);
  for (burn_source* src : s->sources) burn_source_free(src);
  for (burn_track* t : s->tracks) burn_track_free(t);
  if (s->session) burn_session_free(s->session);
  if (s->disc) burn_disc_free(s->disc);
  if (s->owned) CdBurn_Release(s->owned);
  delete s;
}

// The target file starts empty, so libburn sees a blank medium.
bool BurnPrepareStdio(const std::string& target) {
  const std::string prefix = "stdio:";
  // A target such as "stdio:/tmp/a.img" has its file created or cut to length 0; any other target
  // is a real drive and passes untouched.
  if (target.compare(0, prefix.size(), prefix) != 0) return true;
  int fd = open(target.c_str() + prefix.size(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Turns control characters into spaces and anything above U+00FF into '?': a tab becomes ' ',
// U+00E9 stays 0xE9, U+20AC becomes '?'. The result holds at most KVCDTEXT_CHARS bytes including
// the closing 0, which counts in the length given to libburn.
std::vector<unsigned char> BurnLatin1(const WCHAR* text) {
  std::vector<unsigned char> out;
  for (size_t i = 0; text[i] && i < KVCDTEXT_CHARS - 1; ++i)
    out.push_back(text[i] < 0x20 ? ' ' : text[i] < 0x100 ? static_cast<unsigned char>(text[i]) : '?');
  out.push_back(0);
  return out;
}

void BurnSetText(const tKVCDTEXT* text, burn_session* session, burn_track* track, size_t entry) {
  // Entry 0 describes the disc and entries 1 to trackCount the tracks, so an entry equal to
  // trackCount is still valid. The size check refuses a block of another layout, as the text
  // arrives through an untyped pointer.
  if (!text || text->size != sizeof(tKVCDTEXT) || entry > text->trackCount) return;
  std::vector<unsigned char> title = BurnLatin1(text->entries[entry].title);
  std::vector<unsigned char> performer = BurnLatin1(text->entries[entry].performer);
  if (!track) {
    burn_session_set_cdtext(session, 0, KVCDTEXT_TITLE, nullptr, title.data(), static_cast<int>(title.size()), 0);
    burn_session_set_cdtext(session, 0, KVCDTEXT_PERFORMER, nullptr, performer.data(),
                            static_cast<int>(performer.size()), 0);
    return;
  }
  burn_track_set_cdtext(track, 0, KVCDTEXT_TITLE, nullptr, title.data(), static_cast<int>(title.size()), 0);
  burn_track_set_cdtext(track, 0, KVCDTEXT_PERFORMER, nullptr, performer.data(), static_cast<int>(performer.size()), 0);
}

// One libburn track per track of the write, all reading the same pipe in turn.
bool BurnAddTracks(CdBurnSession* s, const tKVCDOPENREQ* open, int pipeRead) {
  std::vector<const _track*> tracks;
  if (open->toc) {
    for (DWORD i = 0; i < cdrtoc_GetTrackCount(open->toc); ++i) tracks.push_back(&open->toc->tracks[i]);
  } else if (open->track) {
    tracks.push_back(open->track);
  }
  const auto* text = static_cast<const tKVCDTEXT*>(open->extra);
  bool audio = open->writeType == KVCDWRITE_AUDIO;
  if (audio) BurnSetText(text, s->session, nullptr, 0);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const _track* t = tracks[i];
    // A table gives each track its own length; a lone track takes its length from the request.
    DWORD sectors = open->toc ? t->sectors : open->frames;
    off_t bytes = static_cast<off_t>(sectors) * (audio ? kCdAudioSectorBytes : kCdDataSectorBytes);
    // A libburn source closes its descriptor when freed, so each needs its own. The copies share
    // one pipe, and the byte limit on each source makes it stop where the next track's data
    // begins.
    int fd = dup(pipeRead);
    burn_source* src = fd >= 0 ? burn_fd_source_new(fd, -1, bytes) : nullptr;
    burn_track* track = burn_track_create();
    if (!src || !track) {
      // Once a source exists it owns the descriptor, so only one of the two is released. Tracks
      // finished in earlier rounds are left to BurnFree.
      if (src) burn_source_free(src);
      else if (fd >= 0) close(fd);
      if (track) burn_track_free(track);
      return false;
    }
    // Recorded before anything else is set up, so that BurnFree finds both.
    s->sources.push_back(src);
    s->tracks.push_back(track);
    int mode = audio ? BURN_AUDIO | ((t->control & KVCDCTRL_PREEMPHASIS) ? BURN_PREEMPHASIS : 0) |
                           ((t->control & KVCDCTRL_COPYPERMITTED) ? BURN_COPY : 0)
                     : BURN_MODE1;
    // The two zeros mean no offset and no tail; the 1 has libburn fill a short last sector with
    // zeros.
    burn_track_define_data(track, 0, 0, 1, mode);
    burn_track_set_source(track, src);
    if (audio && (t->flags & KVCDTRACKF_ISRC)) {
      char isrc[13];
      // The table's code is 12 characters without a terminator, and libburn expects a C string.
      memcpy(isrc, t->isrc, 12);
      isrc[12] = 0;
      burn_track_set_isrc_string(track, isrc, 0);
    }
    // A lone track uses text entry 1, since i is 0 there.
    if (audio) BurnSetText(text, s->session, track, open->toc ? t->number : i + 1);
    burn_session_add_track(s->session, track, BURN_POS_END);
  }
  return !tracks.empty();
}

}  // namespace

CdBurnSession* CdBurn_BeginOn(CdBurnDrive* held, const tKVCDOPENREQ* open, bool testWrite, DWORD speedKBs,
                              HRESULT* result) {
  *result = KVCD_E_NOTREADY;
  if (!held || !open) return nullptr;
  if (open->writeType == KVCDWRITE_MODE2) {
    *result = KVCD_E_NOTSUPPORTED;
    return nullptr;
  }
  auto* s = new (std::nothrow) CdBurnSession;
  if (!s) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  s->drive = CdBurn_DriveOf(held);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    BurnFree(s);
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  // Stored at once so that BurnFree closes it on every later failure; the read end stays this
  // function's own until the tracks have their copies.
  s->pipeWrite = fds[1];
  s->disc = burn_disc_create();
  s->session = burn_session_create();
  s->opts = burn_write_opts_new(s->drive);
  bool built = s->disc && s->session && s->opts && BurnAddTracks(s, open, fds[0]);
  close(fds[0]);  // each track holds its own copy
  if (!built) {
    BurnFree(s);
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  burn_disc_add_session(s->disc, s->session, BURN_POS_END);
  burn_write_opts_set_perform_opc(s->opts, 0);
  burn_write_opts_set_simulate(s->opts, testWrite ? 1 : 0);
  burn_write_opts_set_underrun_proof(s->opts, 1);
  if (open->toc && open->toc->catalogFlag) {
    unsigned char catalog[13];
    memcpy(catalog, open->toc->catalog, 13);
    burn_write_opts_set_mediacatalog(s->opts, catalog);
    burn_write_opts_set_has_mediacatalog(s->opts, 1);
  }
  char reasons[BURN_REASONS_LEN];
  // Audio with a full table is written session at once, as every track length is known in advance.
  // Otherwise libburn picks a type by looking at the disc, so the session must already be
  // attached.
  if (open->writeType == KVCDWRITE_AUDIO && open->toc) {
    burn_write_opts_set_write_type(s->opts, BURN_WRITE_SAO, BURN_BLOCK_SAO);
  } else if (burn_write_opts_auto_write_type(s->opts, s->disc, reasons, 0) == BURN_WRITE_NONE) {
    BurnFree(s);
    *result = KVCD_E_NOTSUPPORTED;
    return nullptr;
  }
  // Speed 0 leaves the drive's current setting alone.
  if (speedKBs) burn_drive_set_speed(s->drive, 0, static_cast<int>(speedKBs));
  // Returns at once; libburn's thread then waits for the bytes CdBurn_Write puts into the pipe.
  burn_disc_write(s->opts, s->disc);
  *result = S_OK;
  return s;
}

CdBurnSession* CdBurn_Begin(const std::string& target, const tKVCDOPENREQ* open, bool testWrite, DWORD speedKBs,
                            HRESULT* result) {
  *result = KVCD_E_NOTREADY;
  // Must come before the grab, which is when libburn examines the medium.
  if (!BurnPrepareStdio(target)) {
    *result = KVCD_E_WRITEFAILED;
    return nullptr;
  }
  CdBurnDrive* held = CdBurn_Grab(target);
  if (!held) return nullptr;
  CdBurnSession* s = CdBurn_BeginOn(held, open, testWrite, speedKBs, result);
  if (!s) {
    // A failed CdBurn_BeginOn never takes over the drive, so it is released here; `owned` is set
    // only after success.
    CdBurn_Release(held);
    return nullptr;
  }
  s->owned = held;
  return s;
}

HRESULT CdBurn_Write(CdBurnSession* s, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // Blocks while the pipe is full, which holds the caller to the recorder's pace. A write may
    // take only part of the data, so the loop goes on from where it stopped.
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
  // Closing the write end gives the last track its end of input; without it the thread could wait
  // for more bytes and the wait below would not finish.
  close(s->pipeWrite);
  s->pipeWrite = -1;
  CdBurn_WaitIdle(s->drive);
  // After a failure the caller already knows of, the result is S_OK and libburn's verdict is not
  // asked. It has to be read before BurnFree, which may release the drive.
  HRESULT hr = failed || burn_drive_wrote_well(s->drive) ? S_OK : KVCD_E_WRITEFAILED;
  BurnFree(s);
  return hr;
}
