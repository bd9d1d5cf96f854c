// Clipboard records of the track view and the edit queries of the Edit menu.
// Records go to the clipboard stream field by field in little-endian order;
// the pointers a record holds in memory are written as 0, since a reader
// rebuilds the blocks from the sizes.
#include "trackview/clipitem.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/track.h"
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
// A path or groove name longer than this is no name of ours.
constexpr DWORD kClipNameBytesMax = 2u * 32768u;

// A kind numbered outside this range is refused by both ClipItem_Write and ClipItem_Read, so a new
// kind has to lie between the two ends.
bool ClipItem_KindKnown(DWORD kind) { return kind >= KVCLIP_EVENTS && kind <= KVCLIP_GROOVE; }

// Fills a record at fixed offsets that ClipItem_Decode mirrors; change both together or fields
// shift. The caller passes a zeroed buffer, because the gaps (bytes 20 to 23 and 108 to 199, for
// instance) are not touched here.
void ClipItem_Encode(const tKVCLIPITEM* item, BYTE* b) {
  Payload_Put32(b, 0, item->kind);
  Payload_Put32(b, 4, item->streamKind);
  Payload_Put32(b, 8, static_cast<DWORD>(item->trackNumber));
  Payload_Put32(b, 12, static_cast<DWORD>(item->trackId));
  Payload_Put32(b, 16, item->eventFlags);
  Payload_Put64(b, 24, static_cast<ULONGLONG>(item->start));
  Payload_Put64(b, 32, static_cast<ULONGLONG>(item->length));
  // Offset 40 has two meanings, chosen by the kind: a 32-bit block size for track and node
  // records, with bytes 44 to 47 left zero, or a 64-bit snap offset for the others.
  if (item->kind == KVCLIP_TRACKS || item->kind == KVCLIP_NODE) Payload_Put32(b, 40, item->blockSize);
  else Payload_Put64(b, 40, static_cast<ULONGLONG>(item->snapOffset));
  Payload_PutF64(b, 48, item->pitch);
  Payload_PutF64(b, 56, item->rate);
  Payload_PutF32(b, 64, item->fade.gain);
  Payload_Put32(b, 68, item->fade.flags);
  Payload_Put32(b, 72, static_cast<DWORD>(item->fade.inCurve));
  Payload_Put32(b, 76, static_cast<DWORD>(item->fade.outCurve));
  Payload_Put64(b, 80, static_cast<ULONGLONG>(item->fade.fadeIn));
  Payload_Put64(b, 88, static_cast<ULONGLONG>(item->fade.fadeOut));
  Payload_Put64(b, 96, static_cast<ULONGLONG>(item->mediaOffset));
  // For kinds without a name these four bytes stay zero, even if nameSize is set in memory.
  if (item->kind == KVCLIP_TRACKS || item->kind == KVCLIP_GROOVE) Payload_Put32(b, 104, item->nameSize);
  Payload_Put64(b, 200, static_cast<ULONGLONG>(item->storedLength));
  Payload_Put32(b, 208, item->busKind);
}

// Every pointer stays null: the record's blocks are read after it.
void ClipItem_Decode(const BYTE* b, tKVCLIPITEM* item) {
  *item = tKVCLIPITEM{};
  // The kind must be decoded first, since it decides how offsets 40 and 104 are read. It is not
  // checked here; ClipItem_Read refuses an unknown one afterwards.
  item->kind = Payload_Get32(b, 0);
  item->streamKind = Payload_Get32(b, 4);
  item->trackNumber = Payload_GetI32(b, 8);
  item->trackId = Payload_GetI32(b, 12);
  item->eventFlags = Payload_Get32(b, 16);
  item->start = Payload_GetI64(b, 24);
  item->length = Payload_GetI64(b, 32);
  if (item->kind == KVCLIP_TRACKS || item->kind == KVCLIP_NODE) item->blockSize = Payload_Get32(b, 40);
  else item->snapOffset = Payload_GetI64(b, 40);
  item->pitch = Payload_GetF64(b, 48);
  item->rate = Payload_GetF64(b, 56);
  item->fade.gain = Payload_GetF32(b, 64);
  item->fade.flags = Payload_Get32(b, 68);
  item->fade.inCurve = Payload_GetI32(b, 72);
  item->fade.outCurve = Payload_GetI32(b, 76);
  item->fade.fadeIn = Payload_GetI64(b, 80);
  item->fade.fadeOut = Payload_GetI64(b, 88);
  item->mediaOffset = Payload_GetI64(b, 96);
  if (item->kind == KVCLIP_TRACKS || item->kind == KVCLIP_GROOVE) item->nameSize = Payload_Get32(b, 104);
  item->storedLength = Payload_GetI64(b, 200);
  item->busKind = Payload_Get32(b, 208);
}

HRESULT ClipItem_WriteBlock(const tKVCLIPITEM* item, IStream* stream) {
  if (item->blockSize == 0) return S_OK;
  // GlobalSize may report more than was asked for, so a larger allocation is accepted and just
  // blockSize bytes are written. A smaller one would make the write run past the block.
  if (!item->block || GlobalSize(item->block) < item->blockSize) return E_UNEXPECTED;
  const void* data = GlobalLock(item->block);
  if (!data) return E_OUTOFMEMORY;
  const HRESULT hr = Stream_WriteAll(stream, data, item->blockSize);
  GlobalUnlock(item->block);
  return hr;
}

HRESULT ClipItem_WriteName(const tKVCLIPITEM* item, IStream* stream) {
  if (item->nameSize == 0) return S_OK;
  if (!item->name) return E_UNEXPECTED;
  // Field by field: each UTF-16 unit little-endian.
  const DWORD units = item->nameSize / 2;
  // nameSize counts bytes and includes the closing zero that ClipItem_ReadName insists on: "ab"
  // has size 6 and goes out as three units. A unit 0x0141 is written as 41 01.
  for (DWORD i = 0; i < units; ++i) {
    BYTE b[2] = {static_cast<BYTE>(item->name[i] & 0xFF), static_cast<BYTE>(item->name[i] >> 8)};
    KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, 2));
  }
  return S_OK;
}

// Writes what follows the fixed record. Nothing marks the boundary between name and block, so
// their order and sizes must match what ClipItem_Read expects. Kinds without such data succeed
// without writing.
HRESULT ClipItem_WriteBlocks(tKVCLIPITEM* item, IStream* stream) {
  switch (item->kind) {
    case KVCLIP_ENVPOINTS:
      return item->envelopes ? EnvelopeSet_Persist(item->envelopes, stream, TRUE) : E_UNEXPECTED;
    case KVCLIP_TRACKS: {
      const HRESULT hr = ClipItem_WriteName(item, stream);
      return FAILED(hr) ? hr : ClipItem_WriteBlock(item, stream);
    }
    case KVCLIP_NODE: return ClipItem_WriteBlock(item, stream);
    case KVCLIP_GROOVE: return ClipItem_WriteName(item, stream);
    default: return S_OK;
  }
}

// A name block of another program's making: an even size, within the bytes
// left, ending in a zero unit.
HRESULT ClipItem_ReadName(tKVCLIPITEM* item, IStream* stream) {
  const DWORD size = item->nameSize;
  if (size == 0) return S_OK;
  // The size comes from the stream, so it is checked before anything is allocated. The limit of
  // 65536 bytes allows 32768 units, closing zero included.
  if ((size & 1) || size > kClipNameBytesMax || size > Stream_Remaining(stream)) return KVERR_FILEREAD;
  std::vector<BYTE> bytes(size);
  // A read that ends early may still return a success code such as S_FALSE, so anything but S_OK
  // counts as a failure.
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, bytes.data(), size) == S_OK ? S_OK : KVERR_FILEREAD);
  // Allocated with calloc because ClipItem_Free releases the name with free.
  auto* name = static_cast<WCHAR*>(calloc(size / 2, sizeof(WCHAR)));
  if (!name) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < size / 2; ++i) name[i] = static_cast<WCHAR>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  // With a zero in the last unit, code that treats the name as a string stops inside the
  // allocation. An earlier zero is accepted and merely shortens the string.
  if (name[size / 2 - 1] != 0) {
    free(name);
    return KVERR_FILEREAD;
  }
  item->name = name;
  return S_OK;
}

HRESULT ClipItem_ReadBlock(tKVCLIPITEM* item, IStream* stream) {
  const DWORD size = item->blockSize;
  if (size == 0) return S_OK;
  if (size > Stream_Remaining(stream)) return KVERR_FILEREAD;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return E_OUTOFMEMORY;
  void* to = GlobalLock(block);
  const HRESULT hr = to ? Stream_ReadAll(stream, to, size) : E_OUTOFMEMORY;
  if (to) GlobalUnlock(block);
  // The item does not own the block yet, so it has to be freed here. Out of memory keeps its own
  // code; every other result, a short read with S_FALSE included, becomes KVERR_FILEREAD.
  if (hr != S_OK) {
    GlobalFree(block);
    return FAILED(hr) ? (hr == E_OUTOFMEMORY ? hr : KVERR_FILEREAD) : KVERR_FILEREAD;
  }
  item->block = block;
  return S_OK;
}

HRESULT ClipItem_ReadEnvelopes(tKVCLIPITEM* item, IStream* stream) {
  auto* set = new (std::nothrow) tKVENVELOPESET{};
  if (!set) return E_OUTOFMEMORY;
  // Nothing of the writer's memory survives into the set.
  set->selectionFirst = -1;
  set->activeEffectId = -2;
  // The set is attached before it is read, so when the read fails partway ClipItem_Read's call to
  // ClipItem_Free also releases the envelopes already loaded.
  item->envelopes = set;
  return EnvelopeSet_ReadInto(stream, TRUE, set, nullptr, nullptr);
}

// The selection is asked of the host through a callback; a missing callback or set counts as
// nothing selected.
bool ClipQuery_EnvelopePointsSelected(const tKVTRACKVIEW* view) {
  const tKVENVHOST& host = view->envHost;
  const tKVENVELOPESET* set = host.getSelectionSet ? host.getSelectionSet() : nullptr;
  return set && set->selectionFirst >= 0 && set->selectionCount > 0;
}

}  // namespace

// The envelope tool takes precedence over the focused pane, and any pane other than events or
// buses means tracks. Once the view has a track or bus, kind is reported even when the answer is
// FALSE, so callers must test the return value and not the kind.
BOOL TrackView_CanCopy(tKVTRACKVIEW* view, LONG* kind) {
  if (kind) *kind = 0;
  if (!view) return FALSE;
  const bool tracks = TrackView_GetTrackCount(view) > 0;
  // Buses alone are enough to go on, which is why the track case below tests for tracks again.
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
    // A nonzero selection suffices even when no event is selected.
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
  // Posted even if the collected selection equals the previous one, unlike
  // TrackView_ClearEventSelection, which stays silent when there was nothing to clear.
  Host_PostAppUpdate(kClipUpdateEvents);
}

void TrackView_ClearEventSelection(tKVTRACKVIEW* view) {
  if (!view || view->selectedEvents.empty()) return;
  view->selectedEvents.clear();
  Host_PostAppUpdate(kClipUpdateEvents);
}

// Releases what the item owns but not the item itself. Each pointer is nulled, so a second call
// does nothing; the sizes keep their values and no longer describe a block.
void ClipItem_Free(tKVCLIPITEM* item) {
  if (!item) return;
  if (item->envelopes) {
    // The contents go first, then the set that holds them.
    EnvEdit_FreeEnvelopes(item->envelopes);
    delete item->envelopes;
    item->envelopes = nullptr;
  }
  free(item->name);
  item->name = nullptr;
  if (item->block) GlobalFree(item->block);
  item->block = nullptr;
}

// Writes the fixed record and then its variable blocks as one unit: on failure the stream is put
// back where the record began.
HRESULT ClipItem_Write(tKVCLIPITEM* item, IStream* stream) {
  if (!item || !stream) return E_POINTER;
  if (!ClipItem_KindKnown(item->kind)) return E_FAIL;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(stream, &start));
  BYTE bytes[KVCLIPITEM_BYTES] = {};
  ClipItem_Encode(item, bytes);
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes, KVCLIPITEM_BYTES, &written);
  // A stream may report success and still take fewer bytes, which would leave a truncated record.
  if (SUCCEEDED(hr) && written != KVCLIPITEM_BYTES) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr)) hr = ClipItem_WriteBlocks(item, stream);
  if (FAILED(hr)) {
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start);
    // Seeking back does not shorten the stream; the partial bytes remain until the next write
    // covers them. The result of the seek is ignored so the first error is the one returned.
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
  }
  return hr;
}

// Resets the item without freeing it, so pass one that owns no blocks or they leak. On success the
// item owns what was read. On failure the blocks are freed, but unlike ClipItem_Write the stream
// position is not restored.
HRESULT ClipItem_Read(tKVPROJECT* project, tKVCLIPITEM* item, IStream* stream) {
  (void)project;
  if (!item || !stream) return E_POINTER;
  *item = tKVCLIPITEM{};
  BYTE bytes[KVCLIPITEM_BYTES];
  ULONG got = 0;
  const HRESULT read = stream->Read(bytes, KVCLIPITEM_BYTES, &got);
  if (FAILED(read) || got != KVCLIPITEM_BYTES) return KVERR_FILEREAD;
  ClipItem_Decode(bytes, item);
  if (!ClipItem_KindKnown(item->kind)) return KVERR_FILEREAD;
  HRESULT hr = S_OK;
  switch (item->kind) {
    case KVCLIP_ENVPOINTS: hr = ClipItem_ReadEnvelopes(item, stream); break;
    case KVCLIP_TRACKS:
      // The name precedes the block, as in ClipItem_WriteBlocks.
      hr = ClipItem_ReadName(item, stream);
      if (SUCCEEDED(hr)) hr = ClipItem_ReadBlock(item, stream);
      break;
    case KVCLIP_NODE: hr = ClipItem_ReadBlock(item, stream); break;
    case KVCLIP_GROOVE: hr = ClipItem_ReadName(item, stream); break;
    default: break;
  }
  if (FAILED(hr)) ClipItem_Free(item);
  return hr;
}

// Sort order: KVCLIP_FIRST records, then ascending track number, then the track record within its
// track. A KVCLIP_FIRST record with track number 9 thus precedes an event on track 0. Start times
// are not compared: two events on one track yield 0, so only a stable sort keeps their order.
int ClipItem_Compare(const tKVCLIPITEM* a, const tKVCLIPITEM* b) {
  const bool firstA = a->kind == KVCLIP_FIRST, firstB = b->kind == KVCLIP_FIRST;
  if (firstA != firstB) return firstA ? -1 : 1;
  if (a->trackNumber != b->trackNumber) return a->trackNumber < b->trackNumber ? -1 : 1;
  // A track record comes before the records that land on its track.
  const bool trackA = a->kind == KVCLIP_TRACKS, trackB = b->kind == KVCLIP_TRACKS;
  if (trackA != trackB) return trackA ? -1 : 1;
  return 0;
}

// Builds the track from a copy of the record's block, leaving the item intact so it can be used
// again for further copies.
HRESULT ClipItem_CreateTrack(tKVPROJECT* project, const tKVCLIPITEM* item, tKVTRACKNODE* parent, tKVTRACKNODE** out) {
  if (out) *out = nullptr;
  if (!project || !item) return E_POINTER;
  if (item->blockSize == 0 || !item->block || GlobalSize(item->block) < item->blockSize) return E_INVALIDARG;
  // Held until return, so creating the track and placing it in the tree happen under one write
  // lock.
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, item->blockSize);
  if (!copy) return E_OUTOFMEMORY;
  const void* from = GlobalLock(item->block);
  void* to = GlobalLock(copy);
  if (from && to) memcpy(to, from, item->blockSize);
  GlobalUnlock(copy);
  GlobalUnlock(item->block);
  if (!from || !to) {
    GlobalFree(copy);
    return E_OUTOFMEMORY;
  }
  IStream* stream = nullptr;
  // TRUE hands the copy to the stream, which frees it on release; only when creation fails does it
  // still have to be freed here.
  HRESULT hr = Stream_CreateOnHGlobal(copy, TRUE, &stream);
  if (FAILED(hr)) {
    GlobalFree(copy);
    return hr;
  }
  tKVTRACK* track = nullptr;
  hr = Track_CreateFromStream(stream, TRUE, project, &track, -1, FALSE, FALSE);
  Stream_Release(stream);
  // A success without a track passes through as success with out still null, so callers need to
  // check out as well.
  if (SUCCEEDED(hr) && track) {
    // Without a parent the node goes under the project's tree root.
    hr = Track_CreateTreeNode(track, parent ? parent : project->treeRoot, -1);
    // Takes the track out again, so the project is not left with a track that has no tree node.
    if (FAILED(hr)) Project_RemoveTrack(project, track, FALSE);
  }
  if (out && SUCCEEDED(hr) && track) *out = track->treeNode;
  return hr;
}
