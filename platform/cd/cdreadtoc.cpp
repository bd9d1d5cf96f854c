// Reading a table of contents with libcdio, from a disc or from an image's
// CUE sheet: tracks, lead-out, ISRC, catalogue and CD-TEXT.
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/cd/cdlayer_internal.h"
#include "platform/cd/cdtoc.h"

namespace {

// Opens a disc or a CUE sheet through libcdio and fills a _toc from it in passes. The first pass
// takes each track's start, pause and control bits; the lead-out follows, and only then the sector
// counts, which need the next track's pause or the lead-out. ISRC, catalogue and CD-TEXT are read
// only when the flags ask for them. Once the open succeeds, each way out destroys the CdIo_t, so
// texts are copied out before that.
void ReadTocText(const char* src, WCHAR* out) {
  size_t i = 0;
  for (; src && src[i] && i < KVCDTEXT_CHARS - 1; ++i) out[i] = static_cast<unsigned char>(src[i]);
  out[i] = 0;
}

// Entry 0 takes the disc's own text and entry n the text of track first + n - 1: with first 3,
// entry 1 is track 3. Null means no CD-TEXT or no memory, and the caller does not fail on it.
tKVCDTEXT* ReadTocCdText(CdIo_t* cdio, DWORD first, DWORD count) {
  cdtext_t* text = cdio_get_cdtext(cdio);
  if (!text) return nullptr;
  auto* out = static_cast<tKVCDTEXT*>(calloc(1, sizeof(tKVCDTEXT)));
  if (!out) return nullptr;
  out->size = sizeof(tKVCDTEXT);
  out->trackCount = count;
  for (DWORD n = 0; n <= count; ++n) {
    track_t track = static_cast<track_t>(n == 0 ? 0 : first + n - 1);
    ReadTocText(cdtext_get_const(text, CDTEXT_FIELD_TITLE, track), out->entries[n].title);
    ReadTocText(cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, track), out->entries[n].performer);
  }
  return out;
}

// Errors come back as results; the messages are only printed.
void CdReadTocLog(cdio_log_level_t level, const char message[]) {
  if (level >= CDIO_LOG_WARN) fprintf(stderr, "libcdio: %s\n", message);
}

}  // namespace

void CdLayer_QuietCdio() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(CdReadTocLog); });
}

HRESULT CdReadToc_FromPath(const std::string& path, bool image, _toc* toc, DWORD flags) {
  // The old track list goes before the memset wipes the pointer to it, so the caller must pass a
  // zeroed or previously filled table.
  cdrtoc_FreeTrackList(toc);
  memset(toc, 0, sizeof *toc);
  CdLayer_QuietCdio();
  CdIo_t* cdio = image ? cdio_open_cue(path.c_str()) : cdio_open(path.c_str(), DRIVER_DEVICE);
  if (!cdio) return KVCD_E_NOTREADY;
  track_t first = cdio_get_first_track_num(cdio);
  track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || count > kCdMaxTracks) {
    cdio_destroy(cdio);
    return KVCD_E_NOTRACKS;
  }
  HRESULT hr = cdrtoc_AllocTrackList(toc, count);
  if (FAILED(hr)) {
    cdio_destroy(cdio);
    return hr;
  }
  for (DWORD i = 0; i < count; ++i) {
    track_t n = static_cast<track_t>(first + i);
    _track* t = &toc->tracks[i];
    t->number = n;
    track_format_t format = cdio_get_track_format(cdio, n);
    t->kind = format == TRACK_FORMAT_AUDIO ? KVCDTRACK_AUDIO
              : format == TRACK_FORMAT_XA  ? KVCDTRACK_MODE2
                                           : KVCDTRACK_MODE1;
    t->start = static_cast<DWORD>(cdio_get_track_lba(cdio, n));
    lba_t pregap = cdio_get_track_pregap_lba(cdio, n);
    // A pause is taken only if it begins before the track. Otherwise track one's pause runs from
    // 0, giving 150 sectors for a start of 150, and a later track gets an empty pause.
    t->pregapStart = pregap != CDIO_INVALID_LBA && pregap < static_cast<lba_t>(t->start) ? static_cast<DWORD>(pregap)
                                                                                      : (i == 0 ? 0 : t->start);
    t->control = (t->kind != KVCDTRACK_AUDIO ? KVCDCTRL_DATA : 0) |
                 (cdio_get_track_copy_permit(cdio, n) == CDIO_TRACK_FLAG_TRUE ? KVCDCTRL_COPYPERMITTED : 0) |
                 (cdio_get_track_preemphasis(cdio, n) == CDIO_TRACK_FLAG_TRUE ? KVCDCTRL_PREEMPHASIS : 0);
    if (flags & KVCDREAD_ISRC) {
      char* isrc = cdio_get_track_isrc(cdio, n);
      if (isrc && strlen(isrc) == 12) {
        memcpy(t->isrc, isrc, 13);
        t->flags |= KVCDTRACKF_ISRC;
      }
      cdio_free(isrc);
    }
  }
  toc->leadOut = static_cast<DWORD>(cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK));
  for (DWORD i = 0; i < count; ++i) {
    // A track ends where the next one's pause begins: start 150 and next pause 10000 give 9850
    // sectors. The test keeps the unsigned difference from wrapping.
    DWORD end = i + 1 < count ? toc->tracks[i + 1].pregapStart : toc->leadOut;
    toc->tracks[i].sectors = end > toc->tracks[i].start ? end - toc->tracks[i].start : 0;
  }
  toc->firstTrack = first;
  toc->lastTrack = static_cast<DWORD>(first + count - 1);
  toc->sessions = 1;
  toc->readFlags = flags;
  if (flags & KVCDREAD_CATALOG) {
    char* mcn = cdio_get_mcn(cdio);
    if (mcn && strlen(mcn) == 13) {
      memcpy(toc->catalog, mcn, 14);
      toc->catalogFlag = 1;
    }
    cdio_free(mcn);
  }
  if (flags & KVCDREAD_CDTEXT) toc->cdText = ReadTocCdText(cdio, first, count);
  toc->discId = kvcddb_DiscID(toc);
  cdio_destroy(cdio);
  return S_OK;
}
