// A media file's own markers written into its metadata, with the media's
// readers closed while the file changes.
#include "project/mediamarkers.h"

#include "platform/msgbox.h"
#include "project/metasource.h"
#include "host/services.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/media/meta/metafiles.h"
#include "tracks/media_open.h"

namespace {

constexpr DWORD_PTR kSaveMarkersOperation = 23;

}  // namespace

HRESULT Media_SaveMarkers(tKVMEDIA* media, tKVLIST* markers) {
  if (!media || !markers) return E_INVALIDARG;
  tKVMEDIASTREAM* audio = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  const auto* format = audio ? reinterpret_cast<const WAVEFORMATEX*>(audio->format) : nullptr;
  // Marker positions become frames of the audio: without its rate they
  // have no place in the file.
  HRESULT hr = format && format->nSamplesPerSec ? S_OK : E_UNEXPECTED;
  CKvMetaSource* source = nullptr;
  if (SUCCEEDED(hr)) hr = MetaSource_Create(&source);
  if (SUCCEEDED(hr)) hr = MetaSource_Init(source, markers, nullptr, nullptr, 0, 0, FALSE);
  if (SUCCEEDED(hr)) hr = Media_Close(media, FALSE);
  if (SUCCEEDED(hr)) {
    // Only the marker kind is rewritten: the file's other metadata stays.
    hr = KvFMMeta_UpdateMetaStreamEx(media->path, 0, format->nSamplesPerSec, MetaSource_Meta(source),
                                     KVFIO_META_MARKERS);
    const HRESULT reopened = Media_Reopen(media);
    if (SUCCEEDED(hr)) hr = reopened;
  }
  if (source) MetaSource_Release(source);
  if (FAILED(hr)) Host_ErrorBox(Host_FrameWindow(), MB_ICONSTOP, kSaveMarkersOperation, hr, nullptr, FALSE);
  return hr;
}
