// The host record inside a saved chain: the plug-in's name, class id, state
// block and selected preset.
#include <algorithm>
#include <cstring>

#include "platform/com/comclasses.h"
#include "platform/fpu.h"
#include "tarnk/core/files/streams.h"
#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/fxguid.h"
#include "tarnk/fxhost/fxhostobj.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/streamio.h"

namespace {

// The most name bytes kept when a record is read; LoadRecord skips whatever a longer name has
// beyond them.
constexpr ULONG kRecordNameBytes = 256;
constexpr DWORD kLoadContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD kProtectedReadMode = 2;

// Stops one short of the array so a terminator still fits. RecordSize and SaveRecord both count
// with it, so their lengths agree.
ULONG NameChars(LPCWSTR name) {
  ULONG n = 0;
  while (n < KVHOST_NAME_CHARS - 1 && name[n]) ++n;
  return n;
}

}  // namespace

// Runs the plug-in's Save into a memory stream and takes the stream position afterwards as the
// length. With no persist_ it succeeds with a null stream and zero bytes, so callers must test the
// stream. The caller owns the stream returned.
HRESULT CKvFxHost::SaveState(IStream** memory, ULONG* bytes) {
  *memory = nullptr;
  *bytes = 0;
  if (!persist_) return S_OK;
  PlatComPtr<IStream> mem;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, mem.put());
  if (FAILED(hr)) return hr;
  hr = KvFx_GuardedPlugInCall("Save", [&] { return persist_->Save(mem.get(), TRUE); });
  ULONGLONG written = 0;
  if (SUCCEEDED(hr)) hr = KvFx_Tell(mem.get(), &written);
  if (FAILED(hr) || written > 0xFFFFFFFFull) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  *memory = mem.Detach();
  *bytes = static_cast<ULONG>(written);
  return S_OK;
}

// The fixed 30 bytes are name length 4, name terminator 2, class id 16, state length 4 and preset
// 4. A 4-character name with 100 bytes of state gives 30 + 8 + 100 = 138. A failed Save counts as
// no state, matching what SaveRecord writes then.
HRESULT CKvFxHost::RecordSize(ULONG* size) {
  PlatComPtr<IStream> mem;
  ULONG state = 0;
  // The real length of the state, as SaveRecord writes it.
  const HRESULT hr = SaveState(mem.put(), &state);
  mem = nullptr;
  if (FAILED(hr)) state = 0;
  *size = 30 + 2 * NameChars(info_.achName) + state;
  return S_OK;
}

// Field order is the format LoadRecord reads back: name length in bytes, name with terminator,
// class id, state length, state, preset.
HRESULT CKvFxHost::SaveRecord(IStream* stream) {
  const ULONG chars = NameChars(info_.achName);
  const DWORD nameBytes = (chars + 1) * 2;
  KV_RETURN_IF_FAILED(KvFx_WriteValue(stream, nameBytes));
  WCHAR name[KVHOST_NAME_CHARS] = {};
  std::memcpy(name, info_.achName, chars * sizeof(WCHAR));
  KV_RETURN_IF_FAILED(KvFx_WriteAll(stream, name, nameBytes));
  CLSID clsid{};
  PlugInClassId(&clsid);
  KV_RETURN_IF_FAILED(WriteClassStm(stream, clsid));

  // The state goes to memory first, so the block written is exactly what
  // the plug-in saved, with its real length.
  PlatComPtr<IStream> mem;
  ULONG state = 0;
  const HRESULT saved = SaveState(mem.put(), &state);
  // If the plug-in's Save failed, a zero length goes out and the record is still completed, so
  // whatever follows it in the stream can be found.
  HRESULT hr = KvFx_WriteValue(stream, static_cast<DWORD>(FAILED(saved) ? 0 : state));
  if (SUCCEEDED(hr) && mem && state) {
    hr = KvFx_SeekTo(mem.get(), 0);
    BYTE chunk[4096];
    for (ULONG left = state; SUCCEEDED(hr) && left;) {
      const ULONG n = std::min<ULONG>(left, sizeof(chunk));
      hr = KvFx_ReadExact(mem.get(), chunk, n);
      if (SUCCEEDED(hr)) hr = KvFx_WriteAll(stream, chunk, n);
      left -= n;
    }
  }
  mem = nullptr;
  if (SUCCEEDED(hr)) hr = KvFx_WriteValue(stream, static_cast<LONG>(currentPreset_));
  if (FAILED(hr)) return hr;
  // Reported only now, after the whole record is written; an error writing the stream itself takes
  // precedence above.
  return FAILED(saved) ? saved : S_OK;
}

HRESULT CKvFxHost::CreateForLoad(CLSID clsid, IPersistStream** out) {
  _fpreset();
  return KvFx_GuardedPlugInCall("CreateInstance", [&] {
    return kvplugin::CreatePlugInObject(clsid, kLoadContext, IID_IPersistStream, reinterpret_cast<void**>(out));
  });
}

// Reads one record and tries to end just past its preset even when the plug-in can't be created or
// loaded, so the next record stays readable. The name is stored before creation, so it is kept for
// a missing plug-in too.
HRESULT CKvFxHost::LoadRecord(IStream* stream) {
  DWORD nameBytes = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &nameBytes));
  WCHAR name[KVHOST_NAME_CHARS] = {};
  const ULONG kept = std::min<ULONG>(nameBytes, kRecordNameBytes);
  KV_RETURN_IF_FAILED(KvFx_ReadExact(stream, name, kept));
  if (nameBytes > kRecordNameBytes) KV_RETURN_IF_FAILED(KvFx_Skip(stream, nameBytes - kRecordNameBytes));
  name[KVHOST_NAME_CHARS - 1] = 0;
  std::memcpy(info_.achName, name, sizeof(name));

  CLSID clsid{};
  // An exception keeps its own code; other failures become a file read error.
  HRESULT hr = KvFx_GuardedPlugInCall("ReadClassStm", [&] { return ReadClassStm(stream, &clsid); });
  if (hr == KVERR_EXCEPTION) return hr;
  if (FAILED(hr)) return KVERR_FILEREAD;
  DWORD stateBytes = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &stateBytes));

  LONG preset = -1;
  PlatComPtr<IPersistStream> plugIn;
  HRESULT created = CreateForLoad(clsid, plugIn.put());
  // Chains written elsewhere may name the plug-in by another variant of its
  // class id: each is tried in turn before giving up.
  for (KVFXGUIDMAP variant : kKvFxGuidVariants) {
    // Tested at the top, so the first pass checks the original id. Each variant edits clsid in
    // place, so a later one starts from what the earlier ones left.
    if (created == S_OK && plugIn) break;
    plugIn = nullptr;
    if (variant(&clsid) != S_OK) continue;
    created = CreateForLoad(clsid, plugIn.put());
  }
  // The state is skipped and the preset still read, leaving the stream at the end of the record.
  if (created != S_OK || !plugIn) {
    plugIn = nullptr;
    KV_RETURN_IF_FAILED(KvFx_Skip(stream, stateBytes));
    KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &preset));
    currentPreset_ = preset;
    return KVERR_PLUGINSNOTINSTALLED;
  }

  // Both are needed to find the preset after Load. With start 1000 and 400 state bytes the stream
  // goes to 1400, or to 1200 if it ends there.
  ULONGLONG start = 0;
  ULONGLONG size = 0;
  hr = KvFx_Tell(stream, &start);
  if (SUCCEEDED(hr)) hr = KvFx_StreamSize(stream, &size);
  PlatComPtr<IKvProtectedStream> window;
  if (SUCCEEDED(hr)) hr = KvProtectedStream_CreateFromStream(stream, window.put());
  if (SUCCEEDED(hr)) {
    window->SetRegion(TRUE, FALSE, start, stateBytes);
    window->SetReadMode(kProtectedReadMode);
  }
  if (FAILED(hr)) {
    window = nullptr;
    plugIn = nullptr;
    KV_RETURN_IF_FAILED(KvFx_Skip(stream, stateBytes));
    KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &preset));
    currentPreset_ = preset;
    return hr;
  }
  if (graph_) graph_->NotifyGraph(KVHOST_CB_LOADBEGIN, nodeId_, nullptr, nullptr, 0, 0, 0);
  const HRESULT loaded = KvFx_GuardedPlugInCall("Load", [&] { return plugIn->Load(window.get()); });
  if (graph_) graph_->NotifyGraph(KVHOST_CB_LOADEND, nodeId_, nullptr, nullptr, 0, 0, 0);
  window = nullptr;
  // The next field lies just after the recorded block, however much the
  // plug-in read.
  KvFx_SeekTo(stream, std::min<ULONGLONG>(start + stateBytes, size));

  PlatComPtr<IBaseFilter> filter;
  hr = plugIn->QueryInterface(IID_IBaseFilter, filter.putVoid());
  plugIn = nullptr;
  if (SUCCEEDED(hr) && filter) {
    // An exception in Load keeps the plug-in out of the host. An ordinary Load failure still
    // installs it, with a code saying its presets were not loaded, unless SetPlugIn fails and its
    // error replaces that.
    hr = loaded == KVERR_EXCEPTION ? KVERR_EXCEPTION : (FAILED(loaded) ? KVS_PRESETSNOTLOADED : S_OK);
    if (hr != KVERR_EXCEPTION) {
      const HRESULT added = SetPlugIn(filter.get(), name);
      if (FAILED(added)) hr = added;
    }
    filter = nullptr;
  }
  // Read even if the plug-in was not installed. A failed read leaves -1 and is returned only when
  // nothing failed earlier.
  const HRESULT presetRead = KvFx_ReadValue(stream, &preset);
  currentPreset_ = SUCCEEDED(presetRead) ? preset : -1;
  if (SUCCEEDED(hr) && FAILED(presetRead)) return presetRead;
  return hr;
}
