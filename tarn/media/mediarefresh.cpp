// Rebuild Audio Peaks asks every media of the project to read its streams
// again: a file changed on disk is opened anew, and peaks that could not be
// built before get another try.
#include "media/mediarefresh.h"

#include "tracks/media.h"
#include "tracks/media_open.h"

HRESULT Media_RefreshStreams(tKVMEDIA* media) {
  if (!media) return E_INVALIDARG;
  if (media->flags & KVMEDIA_OFFLINE) return S_FALSE;
  const HRESULT hr = Media_Reopen(media);
  for (DWORD n = 0;; ++n) {
    tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, n);
    if (!s) break;
    // Without peaks or a builder, a failure noted earlier no longer holds.
    if (!s->audio.peakJob && !s->audio.peaks) s->audio.peaksFailed = 0;
  }
  return hr;
}
