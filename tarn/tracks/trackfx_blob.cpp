// The entry blob: the current form (form 0, size, flags, class id, name,
// state size, state) and the older form (byte count, flags, class id, a
// 260-character name, one word, state), read with every length bounded by
// the blob, and the project file's frame around it.
#include <cstring>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/memory.h"
#include "project/payload_io.h"
#include "tracks/track.h"
#include "host/services.h"
#include "tarnk/fxhost/fxguid.h"
#include "tracks/trackfx_guard.h"
#include "tracks/trackfx_internal.h"

namespace {

constexpr UINT kFxUnregisteredString = 1482;
// What follows the byte count in the older form when the state is empty: flags 4, class id 16,
// name 520 and one word 4, so 544 bytes. The count word itself is not included.
constexpr DWORD kFxOldFixedBytes = 4 + 16 + KVFXBLOB_OLDNAMECHARS * 2 + 4;

LPCWSTR FxBlob_UnregisteredName() {
  // A null or empty string falls back to the literal, so FxBlob_Write has a name to measure for an
  // unlisted class.
  LPCWSTR text = Host_String(kFxUnregisteredString);
  return text && *text ? text : u"(Unregistered)";
}

// Reads little-endian fields from a byte range, never past its end.
struct FxBlobReader {
  const BYTE* at;
  DWORD left;
  // A read that does not fit returns false and moves neither at nor left; the two change together,
  // so left stays the number of bytes readable from at.
  bool U32(DWORD* v) {
    if (left < 4) return false;
    *v = Payload_Get32(at, 0);
    at += 4;
    left -= 4;
    return true;
  }
  bool Guid(CLSID* g) {
    if (left < 16) return false;
    g->Data1 = Payload_Get32(at, 0);
    // Data2 sits in the low half of the second word and Data3 in the high half, matching
    // FxBlob_PutGuid: 0x1234 and 0x5678 are stored as 0x56781234.
    const DWORD w = Payload_Get32(at, 4);
    g->Data2 = static_cast<WORD>(w);
    g->Data3 = static_cast<WORD>(w >> 16);
    std::memcpy(g->Data4, at + 8, 8);
    at += 16;
    left -= 16;
    return true;
  }
  bool Skip(DWORD n) {
    if (left < n) return false;
    at += n;
    left -= n;
    return true;
  }
};

void FxBlob_PutGuid(BYTE* b, REFCLSID g) {
  Payload_Put32(b, 0, g.Data1);
  Payload_Put32(b, 4, static_cast<DWORD>(g.Data2) | (static_cast<DWORD>(g.Data3) << 16));
  std::memcpy(b + 8, g.Data4, 8);
}

// Copies at most capacity - 1 characters of a stored little-endian name.
void FxBlob_CopyName(const BYTE* stored, DWORD chars, LPWSTR out, DWORD capacity) {
  // With no buffer nothing is written, not even a terminator; callers that do not want the name
  // pass null or 0.
  if (!out || !capacity) return;
  DWORD i = 0;
  // One character is kept back for the terminator: a capacity of 4 turns "Reverb" into "Rev". The
  // caller has to make sure that chars characters really are stored, as no blob bound is known
  // here.
  for (; i < chars && i + 1 < capacity; ++i) {
    const WCHAR c = static_cast<WCHAR>(stored[2 * i] | (stored[2 * i + 1] << 8));
    // The older form passes its full 260 characters, so a stored zero is what ends a shorter name.
    if (!c) break;
    out[i] = c;
  }
  out[i] = 0;
}

HRESULT FxBlob_CreatePersist(REFCLSID clsid, IPersistStream** out) {
  TrackFx_ResetFpuIfAsked();
  return TrackFx_CreateInstance(clsid, IID_IPersistStream, reinterpret_cast<void**>(out));
}

// The class, else the first of its stored variants that can be created.
HRESULT FxBlob_CreateMapped(CLSID* clsid, IPersistStream** out) {
  // Tries the stored class, its normalized form, the two maps and last the VST mapping. On success
  // clsid holds the class that was really created, which the caller then looks up and stores in
  // the entry.
  HRESULT hr = FxBlob_CreatePersist(*clsid, out);
  if (SUCCEEDED(hr)) return hr;
  const CLSID before = *clsid;
  KvGraph_NormalizeFxGUID(clsid);
  hr = FxBlob_CreatePersist(*clsid, out);
  if (SUCCEEDED(hr)) return hr;
  *clsid = before;
  // Each map starts from the stored class id, not from what the map before it made of it.
  for (KVFXGUIDMAP map : {&KvGraph_MapFxGUID_OriginalToBrenvikVideo, &KvGraph_MapFxGUID_BrenvikVideoToOriginal}) {
    const CLSID kept = *clsid;
    if (SUCCEEDED(map(clsid))) {
      hr = FxBlob_CreatePersist(*clsid, out);
      if (SUCCEEDED(hr)) return hr;
    }
    *clsid = kept;
  }
  const CLSID kept = *clsid;
  const HRESULT mapped = KvGraph_MapFxGUID_FindVstMapping(clsid);
  // Without a VST mapping the caller gets the mapping's error, not that of the creations that
  // failed before.
  if (FAILED(mapped)) return mapped;
  hr = FxBlob_CreatePersist(*clsid, out);
  if (FAILED(hr)) *clsid = kept;
  return hr;
}

// Stores the created object as the plug-in interface (list node flag 4) or,
// when allowed, as a filter.
HRESULT FxBlob_Store(tKVFXENTRY* entry, IPersistStream* persist, REFCLSID clsid, bool filterAllowed) {
  // Must be asked for the class that was created, since mapping may have changed the stored one.
  // QueryInterface gives the entry a reference of its own, so the object outlives the caller's
  // persist pointer.
  const tKVPLUGIN_LIST_NODE* node = TrackFx_FindPlugIn(clsid);
  if (node && (node->flags & KVPLUGIN_TRACK))
    return persist->QueryInterface(IID_IKvTrackPlugIn, reinterpret_cast<void**>(&entry->plugIn));
  // Reached for the older form, which loads only classes listed as track plug-ins.
  if (!filterAllowed) return E_NOINTERFACE;
  return persist->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&entry->filter));
}

// The plug-in's state goes to the plug-in as it was saved: its format is
// the plug-in's own, so it is not checked here. The stream holds only the
// state's bytes, so a reader cannot run past them.
HRESULT FxBlob_LoadState(IPersistStream* persist, const BYTE* state, DWORD bytes) {
  PlatComPtr<IStream> stream;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
  // An empty state skips the write, but the plug-in's Load still runs, on an empty stream.
  HRESULT hr = bytes ? stream->Write(state, bytes, nullptr) : S_OK;
  LARGE_INTEGER zero{};
  // Writing left the position at the end, and Load reads from the current position.
  if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) {
    HRESULT loaded = E_FAIL;
    if (!TrackFx_Guarded("Load", [&] { loaded = persist->Load(stream.get()); })) loaded = E_FAIL;
    // A refusal or fault in Load becomes KVS_PRESETSNOTLOADED, while trouble with the stream
    // itself keeps its own error code.
    hr = FAILED(loaded) ? KVS_PRESETSNOTLOADED : S_OK;
  }
  return hr;
}

HRESULT FxBlob_LoadInto(tKVFXENTRY* entry, CLSID clsid, const BYTE* state, DWORD stateBytes, BOOL reuseObject,
                        bool oldForm) {
  PlatComPtr<IPersistStream> persist;
  // A reused object takes only the state from the blob; the entry keeps its own flags and class
  // id.
  if (reuseObject) {
    // Entries held as filters save their state too (see FxEntry_GetPersist).
    IUnknown* object = entry->plugIn ? static_cast<IUnknown*>(entry->plugIn) : entry->filter;
    if (!object) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(object->QueryInterface(IID_IPersistStream, persist.putVoid()));
  } else {
    KV_RETURN_IF_FAILED(FxBlob_CreateMapped(&clsid, persist.put()));
    const HRESULT stored = FxBlob_Store(entry, persist.get(), clsid, !oldForm);
    if (FAILED(stored)) {
      return stored;
    }
    // The mapped class replaces the stored one, so the next save writes the class that could be
    // created here.
    entry->clsid = clsid;
  }
  const HRESULT hr = FxBlob_LoadState(persist.get(), state, stateBytes);
  return hr;
}

void FxBlob_Clear(tKVFXENTRY* entry) {
  // The objects go first, because the assignment below wipes the pointers to them. It also resets
  // the position, tempo and faulted mark of the old object.
  FxEntry_ReleaseObjects(entry);
  *entry = tKVFXENTRY{};
}

}  // namespace

// Offsets: form 0, size 4, flags 8, class id 12, name length 28, name 32, then state size and
// state. A name of 4 characters with 100 state bytes gives a total of 146: the size word is 138,
// the state size lies at 42 and the state at 46.
HRESULT FxBlob_Write(IPersistStream* persist, DWORD flags, REFCLSID clsid, HGLOBAL* blob, DWORD* size) {
  *blob = nullptr;
  *size = 0;
  // The plug-in writes its state into a stream of its own first, so the
  // size word says what it wrote, not the estimate GetSizeMax gives.
  PlatComPtr<IStream> state;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, state.put()));
  ULARGE_INTEGER max{};
  HRESULT saved = E_FAIL;
  if (!TrackFx_Guarded("GetSizeMax", [&] {
        persist->GetSizeMax(&max);
        saved = persist->Save(state.get(), TRUE);
      }))
    saved = E_FAIL;
  ULARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  // Moving by zero from the current position yields the number of bytes that Save wrote.
  if (SUCCEEDED(saved)) saved = state->Seek(zero, STREAM_SEEK_CUR, &end);
  // The bound keeps the cast to DWORD below from losing bits.
  if (FAILED(saved) || end.QuadPart > 0x7FFFFFF0ull) {
    return FAILED(saved) ? saved : E_OUTOFMEMORY;
  }
  const DWORD stateBytes = static_cast<DWORD>(end.QuadPart);
  const tKVPLUGIN_LIST_NODE* node = TrackFx_FindPlugIn(clsid);
  LPCWSTR name = node ? node->name : FxBlob_UnregisteredName();
  DWORD nameLength = 0;
  while (nameLength < KVPLUGIN_NAME_CHARS && name[nameLength]) ++nameLength;
  const DWORD total = KVFXBLOB_HEADERBYTES + 4 + 16 + 4 + (nameLength + 1) * 2 + 4 + stateBytes;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, total);
  BYTE* b = memory ? static_cast<BYTE*>(GlobalLock(memory)) : nullptr;
  if (!b) {
    if (memory) GlobalFree(memory);
    return E_OUTOFMEMORY;
  }
  Payload_Put32(b, 0, 0);
  Payload_Put32(b, 4, total - KVFXBLOB_HEADERBYTES);
  // The transient mark belongs to the running playback, so it is cleared here as well as on load.
  Payload_Put32(b, 8, flags & ~KVFXF_TRANSIENT);
  FxBlob_PutGuid(b + 12, clsid);
  Payload_Put32(b, 28, nameLength);
  DWORD at = 32;
  // Runs one past the last character to write the terminator, which the length at offset 28 does
  // not count.
  for (DWORD i = 0; i <= nameLength; ++i, at += 2) {
    const WCHAR c = i < nameLength ? name[i] : 0;
    b[at] = static_cast<BYTE>(c);
    b[at + 1] = static_cast<BYTE>(c >> 8);
  }
  Payload_Put32(b, at, stateBytes);
  at += 4;
  HRESULT hr = state->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (SUCCEEDED(hr) && stateBytes) hr = state->Read(b + at, stateBytes, &read);
  // A read can succeed and still deliver less; the block would then end in uninitialised bytes.
  if (SUCCEEDED(hr) && read != stateBytes) hr = KVERR_FILEREAD;
  state = nullptr;
  GlobalUnlock(memory);
  // The outputs are still null and 0 here, so a failing caller has nothing to free.
  if (FAILED(hr)) {
    GlobalFree(memory);
    return hr;
  }
  *blob = memory;
  *size = total;
  return S_OK;
}

HRESULT FxEntry_SaveToBlob(tKVFXENTRY* entry, HGLOBAL* blob, DWORD* size) {
  if (!entry || !blob || !size) return E_POINTER;
  PlatComPtr<IPersistStream> persist;
  // Fails with E_INVALIDARG for an entry without an object, before anything is allocated.
  KV_RETURN_IF_FAILED(FxEntry_GetPersist(entry, persist.put()));
  const HRESULT hr = FxBlob_Write(persist.get(), entry->flags, entry->clsid, blob, size);
  return hr;
}

HRESULT FxEntry_Load(tKVFXENTRY* entry, const BYTE* blob, LPWSTR nameBuffer, DWORD nameLength, DWORD size,
                     BOOL reuseObject) {
  if (!entry || !blob) return E_POINTER;
  FxBlobReader r{blob, size};
  DWORD form = 0;
  if (!r.U32(&form)) return KVERR_FILEREAD;
  DWORD flags = 0;
  CLSID clsid{};
  const BYTE* state = nullptr;
  DWORD stateBytes = 0;
  // The first word tells the forms apart: 0 marks the current one, anything else is the older
  // form's byte count.
  const bool oldForm = form != 0;
  if (oldForm) {
    // The byte count covers what follows it.
    if (form > r.left || form < kFxOldFixedBytes) return KVERR_FILEREAD;
    // From here the reader ends where the count says, so the rest after the fixed part is the
    // state: a count of 600 leaves 600 - 544 = 56 bytes.
    r.left = form;
    if (!r.U32(&flags) || !r.Guid(&clsid)) return KVERR_FILEREAD;
    // In bounds without a check of its own: at least 544 bytes were required and 20 are read,
    // which leaves 524 for the 520 of the name.
    FxBlob_CopyName(r.at, KVFXBLOB_OLDNAMECHARS, nameBuffer, nameLength);
    DWORD word = 0;
    if (!r.Skip(KVFXBLOB_OLDNAMECHARS * 2) || !r.U32(&word)) return KVERR_FILEREAD;
    state = r.at;
    stateBytes = r.left;
  } else {
    DWORD body = 0;
    if (!r.U32(&body) || body > r.left) return KVERR_FILEREAD;
    r.left = body;
    DWORD chars = 0;
    if (!r.U32(&flags) || !r.Guid(&clsid) || !r.U32(&chars)) return KVERR_FILEREAD;
    // Leaves room for the characters and their terminator, and keeps (chars + 1) * 2 from
    // wrapping. With 10 bytes left, 4 characters pass and 5 are refused.
    if (chars >= r.left / 2) return KVERR_FILEREAD;
    FxBlob_CopyName(r.at, chars, nameBuffer, nameLength);
    if (!r.Skip((chars + 1) * 2) || !r.U32(&stateBytes) || stateBytes > r.left) return KVERR_FILEREAD;
    state = r.at;
  }
  // Everything is parsed before the entry is touched, so a damaged blob leaves its old objects in
  // place, though the name buffer may already be filled.
  if (!reuseObject) {
    FxBlob_Clear(entry);
    entry->flags = flags & ~KVFXF_TRANSIENT;
    // Set before the creation, so an entry whose plug-in cannot be created still knows its class.
    entry->clsid = clsid;
  }
  const HRESULT hr = FxBlob_LoadInto(entry, clsid, state, stateBytes, reuseObject, oldForm);
  // The language is a courtesy to the new object: its result is dropped and cannot fail the load.
  if (SUCCEEDED(hr) && !reuseObject) FxEntry_SetLanguage(entry);
  return hr;
}

HRESULT FxEntry_Persist(tKVFXENTRY* entry, IStream* stream) {
  HGLOBAL blob = nullptr;
  DWORD size = 0;
  // The whole blob is made before the first byte goes out, so a plug-in that fails to save leaves
  // no frame in the stream.
  KV_RETURN_IF_FAILED(FxEntry_SaveToBlob(entry, &blob, &size));
  BYTE frame[8];
  Payload_Put32(frame, 0, KVFXBLOB_FRAMEWORD);
  Payload_Put32(frame, 4, size);
  HRESULT hr = Stream_WriteAll(stream, frame, sizeof(frame));
  if (SUCCEEDED(hr)) {
    const BYTE* b = static_cast<const BYTE*>(GlobalLock(blob));
    hr = b ? Stream_WriteAll(stream, b, size) : E_OUTOFMEMORY;
    GlobalUnlock(blob);
  }
  GlobalFree(blob);
  return hr;
}

HRESULT FxEntry_CreateFromStream(IStream* stream, tKVFXENTRY* entry, LPWSTR name, int nameChars) {
  BYTE frame[8];
  if (FAILED(Stream_ReadAll(stream, frame, sizeof(frame)))) return KVERR_FILEREAD;
  const DWORD size = Payload_Get32(frame, 4);
  // Compared with what the stream still holds before allocating, so a damaged size cannot ask for
  // a huge buffer.
  if (size > Stream_Remaining(stream)) return KVERR_FILEREAD;
  std::vector<BYTE> blob;
  try {
    blob.resize(size);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(Stream_ReadAll(stream, blob.data(), size))) return KVERR_FILEREAD;
  const HRESULT hr = FxEntry_Load(entry, blob.data(), name, nameChars > 0 ? static_cast<DWORD>(nameChars) : 0, size,
                                  FALSE);
  // Apart from lack of memory, every failure of the load is reported as a missing plug-in, a
  // malformed blob included.
  if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : KVERR_PLUGINSNOTINSTALLED;
  return hr;
}
