// Clipboard items of the track view and the edit queries of the Edit menu.
// Items go to the clipboard stream field by field in little-endian order;
// the block addresses an item holds in memory are written as 0, since a
// reader rebuilds the blocks from the lengths.
#include "trackview/clipitem.h"

#include <cstring>

#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/project.h"
#include "project/project_queries.h"
#include "project/projlock.h"
#include "host/services.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/tracktree.h"
#include "trackview/trackview.h"

namespace {

constexpr int kClipEnvelopeTool = 3;
constexpr int kClipTimeTool = 5;
// The program's update bit: the event selection changed.
constexpr DWORD kClipUpdateEvents = 0x4;

bool ClipItem_WantsA(LONG kind) { return kind == KVCLIP_TRACKS || kind == KVCLIP_PAYLOADA; }
bool ClipItem_WantsB(LONG kind) { return kind == KVCLIP_TRACKS || kind == KVCLIP_PAYLOADB; }

HRESULT ClipItem_WriteA(const tKVCLIPITEM* item, IStream* stream) {
  if (item->lengthA == 0) return S_OK;
  if (!item->blockA || GlobalSize(item->blockA) < item->lengthA) return E_UNEXPECTED;
  const void* data = GlobalLock(item->blockA);
  if (!data) return E_OUTOFMEMORY;
  const HRESULT hr = Stream_WriteAll(stream, data, item->lengthA);
  GlobalUnlock(item->blockA);
  return hr;
}

HRESULT ClipItem_WriteB(const tKVCLIPITEM* item, IStream* stream) {
  if (item->lengthB == 0) return S_OK;
  if (!item->blockB) return E_UNEXPECTED;
  return Stream_WriteAll(stream, item->blockB, item->lengthB);
}

HRESULT ClipItem_WriteFixed(const tKVCLIPITEM* item, IStream* stream) {
  BYTE bytes[KVCLIPITEM_BYTES] = {};
  Payload_Put32(bytes, 0, static_cast<DWORD>(item->kind));
  Payload_Put32(bytes, 4, static_cast<DWORD>(item->key));
  Payload_Put32(bytes, 8, item->lengthA);
  // 12: payload A's block, 20: payload B's block, 24: the point set: 0.
  Payload_Put32(bytes, 16, item->lengthB);
  for (DWORD i = 0; i < KVCLIPITEM_WORDS; ++i) Payload_Put32(bytes, 28 + 4 * i, item->words[i]);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes, KVCLIPITEM_BYTES, &written);
  if (FAILED(hr)) return hr;
  return written == KVCLIPITEM_BYTES ? S_OK : KVCLIP_E_SHORTWRITE;
}

HRESULT ClipItem_WritePayloads(tKVCLIPITEM* item, IStream* stream) {
  switch (item->kind) {
    case KVCLIP_ENVPOINTS:
      return item->points ? EnvelopeSet_Persist(item->points, stream, TRUE) : E_UNEXPECTED;
    case KVCLIP_TRACKS: {
      const HRESULT hr = ClipItem_WriteB(item, stream);
      return FAILED(hr) ? hr : ClipItem_WriteA(item, stream);
    }
    case KVCLIP_PAYLOADA: return ClipItem_WriteA(item, stream);
    case KVCLIP_PAYLOADB: return ClipItem_WriteB(item, stream);
    default: return S_OK;
  }
}

bool ClipQuery_EnvelopePointsSelected(const tKVTRACKVIEW* view) {
  const tKVENVHOST& host = view->envHost;
  const tKVENVELOPESET* set = host.getSelectionSet ? host.getSelectionSet() : nullptr;
  return set && set->selectionFirst >= 0 && set->selectionCount > 0;
}

}  // namespace

BOOL TrackView_CanCopy(tKVTRACKVIEW* view, LONG* kind) {
  if (kind) *kind = 0;
  if (!view) return FALSE;
  const bool tracks = TrackView_GetTrackCount(view) > 0;
  if (!tracks && TrackView_GetBusCount(view) <= 0) return FALSE;
  LONG k = 0;
  BOOL can = FALSE;
  if (view->tool == kClipEnvelopeTool) {
    k = KVCLIP_ENVPOINTS;
    can = ClipQuery_EnvelopePointsSelected(view) ? TRUE : FALSE;
  } else if (view->focusPane != KVTV_PANE_EVENTS && view->focusPane != KVTV_PANE_BUSES) {
    k = KVCLIP_TRACKS;
    can = tracks ? TRUE : FALSE;
  } else {
    k = KVCLIP_EVENTS;
    can = (!view->selectedEvents.empty() || view->selection != 0) ? TRUE : FALSE;
  }
  if (kind) *kind = k;
  return can;
}

BOOL TrackView_CanTrim(tKVTRACKVIEW* view) {
  if (!view || TrackView_GetTrackCount(view) <= 0) return FALSE;
  return view->selection != 0 && view->tool == kClipTimeTool ? TRUE : FALSE;
}

int TrackView_GetSelectedEventCount(const tKVTRACKVIEW* view) {
  return view ? static_cast<int>(view->selectedEvents.size()) : 0;
}

BOOL TrackView_HasMultiEventSelection(const tKVTRACKVIEW* view) {
  return TrackView_GetSelectedEventCount(view) > 1 ? TRUE : FALSE;
}

void TrackView_SelectAllEvents(tKVTRACKVIEW* view) {
  if (!view) return;
  TrackView_CollectSelectedEvents(view);
  Host_PostAppUpdate(kClipUpdateEvents);
}

void TrackView_ClearEventSelection(tKVTRACKVIEW* view) {
  if (!view || view->selectedEvents.empty()) return;
  view->selectedEvents.clear();
  Host_PostAppUpdate(kClipUpdateEvents);
}

void ClipItem_Free(tKVCLIPITEM* item) {
  if (!item) return;
  if (item->kind == KVCLIP_ENVPOINTS && item->points) {
    EnvEdit_FreeEnvelopes(item->points);
    delete item->points;
    item->points = nullptr;
  }
  if (ClipItem_WantsB(item->kind)) {
    delete[] item->blockB;
    item->blockB = nullptr;
  }
  if (ClipItem_WantsA(item->kind) && item->blockA) {
    GlobalFree(item->blockA);
    item->blockA = nullptr;
  }
}

HRESULT ClipItem_Write(tKVCLIPITEM* item, IStream* stream) {
  if (!item || !stream) return E_POINTER;
  ULARGE_INTEGER start{};
  LARGE_INTEGER zero{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &start);
  if (FAILED(hr)) return hr;
  hr = ClipItem_WriteFixed(item, stream);
  if (SUCCEEDED(hr)) hr = ClipItem_WritePayloads(item, stream);
  if (FAILED(hr)) {
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
  }
  return hr;
}

int ClipItem_Compare(const tKVCLIPITEM* a, const tKVCLIPITEM* b) {
  const bool firstA = a->kind == KVCLIP_FIRST, firstB = b->kind == KVCLIP_FIRST;
  // Two '0' items compare by key like any others: the order stays strict.
  if (firstA != firstB) return firstA ? -1 : 1;
  if (a->key != b->key) return a->key < b->key ? -1 : 1;
  const bool trackA = a->kind == KVCLIP_TRACKS, trackB = b->kind == KVCLIP_TRACKS;
  if (trackA != trackB) return trackA ? 1 : -1;
  return 0;
}

HRESULT ClipItem_CreateTrack(tKVPROJECT* project, const tKVCLIPITEM* item, tKVTRACKNODE* parent, tKVTRACKNODE** out) {
  if (out) *out = nullptr;
  if (!project || !item) return E_POINTER;
  if (item->lengthA == 0 || !item->blockA || GlobalSize(item->blockA) < item->lengthA) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, item->lengthA);
  if (!copy) return E_OUTOFMEMORY;
  const void* from = GlobalLock(item->blockA);
  void* to = GlobalLock(copy);
  if (from && to) memcpy(to, from, item->lengthA);
  GlobalUnlock(copy);
  GlobalUnlock(item->blockA);
  if (!from || !to) {
    GlobalFree(copy);
    return E_OUTOFMEMORY;
  }
  IStream* stream = nullptr;
  HRESULT hr = Stream_CreateOnHGlobal(copy, TRUE, &stream);
  if (FAILED(hr)) {
    GlobalFree(copy);
    return hr;
  }
  tKVTRACKNODE* node = nullptr;
  hr = TrackNode_CreateFromStream(stream, project, nullptr, &node);
  Stream_Release(stream);
  if (SUCCEEDED(hr) && node) {
    tKVTRACKNODE* under = parent ? parent : project->treeRoot;
    hr = TrackNode_SetParent(node, under, -1, TRUE);
    if (FAILED(hr)) {
      TrackNode_Destroy(node);
      node = nullptr;
    }
  }
  if (out) *out = node;
  return hr;
}
