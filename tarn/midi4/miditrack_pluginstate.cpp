// A MIDI track's plug-ins in its saved record: the sections of plug-in
// records (each with the plug-in's own state), the records read back until
// the track applies them, and the states kept for undo and restore.
#include <algorithm>
#include <cstring>
#include <new>

#include "midi4/midibytes.h"
#include "midi4/midihostlink.h"
#include "midi4/miditrack.h"
#include "platform/com/persist.h"
#include "tarnk/core/errors/kvresult.h"

using namespace midibytes;

namespace {

// Moves a track's plug-ins between its list and a stream, and keeps their state bytes on the side
// where no instance can take them. A section is a version, a byte count and an item count, then
// 1096-byte records, each followed by its plug-in's state. LoadPlugins just parses into
// loadedPlugins_; ApplyLoadedPlugins has to follow, to add the plug-ins to the track and load
// their states. A state that cannot be loaded goes to keptStates_, where SavePlugins finds it
// again, and SavePluginStates and RestorePluginStates use the same list, keyed by record address.
constexpr DWORD kPluginRecordBytes = 1096;
constexpr DWORD kPluginSectionVersion = 0;
// A plug-in section larger than this is taken as damage.
constexpr DWORD kPluginLargestSection = 64u << 20;
constexpr DWORD kPluginFlagBit0 = 0x01;
constexpr DWORD kPluginFlagBit1 = 0x02;
constexpr DWORD kPluginFlagBit4 = 0x10;
// The mask covers bits 0, 1, 4 and 8 of the type. Kind 2 needs 0 and 8 set with 1 and 4 clear,
// kind 3 the exact opposite, so no type matches both.
constexpr DWORD kPluginIdentityMask = 0x113;
constexpr DWORD kPluginIdentityKind2 = 0x101;
constexpr DWORD kPluginIdentityKind3 = 0x12;
constexpr DWORD kPluginLoadedKind = 3;

// Record offsets.
constexpr size_t kPlugAtClsid = 4;
constexpr size_t kPlugAtType = 20;
constexpr size_t kPlugAtType2 = 24;
// The name has 520 bytes before the path at 548, and the path 520 before the flags at 1068: room
// for 260 two-byte units each.
constexpr size_t kPlugAtName = 28;
constexpr size_t kPlugAtPath = 548;
constexpr size_t kPlugAtFlag0 = 1068;
constexpr size_t kPlugAtFlag1 = 1072;
constexpr size_t kPlugAtFlag4 = 1076;
constexpr size_t kPlugAtOrder = 1080;
// Eight bytes wide, so it ends the record at 1096. The four bytes at 1084 belong to no field and
// stay zero.
constexpr size_t kPlugAtStateLength = 1088;

// Flag bit 0 is decided first, so a record falls into one section at most. One without bit 0 whose
// type fits neither pattern is saved in none.
bool PluginStateSelected(const _zuvareginfo& r, DWORD kind) {
  if (r.clsid == GUID{}) return false;
  const bool bit0 = (r.flags & kPluginFlagBit0) != 0;
  switch (kind) {
    case 0:
      return bit0;
    case 2:
      return !bit0 && (r.type & kPluginIdentityMask) == kPluginIdentityKind2;
    case 3:
      return !bit0 && (r.type & kPluginIdentityMask) == kPluginIdentityKind3;
    default:
      return false;
  }
}

// Flag bits 0, 1 and 4 are stored, each widened to a DWORD of its own: flags 0x12 give 0, then all
// ones twice. Other flag bits and the kind do not survive a save.
void PluginStateToBytes(const _zuvareginfo& r, ULONGLONG stateLength, BYTE* b) {
  std::memset(b, 0, kPluginRecordBytes);
  Put32(b, 0, kPluginRecordBytes);
  GuidToBytes(r.clsid, b + kPlugAtClsid);
  Put32(b, kPlugAtType, r.type);
  Put32(b, kPlugAtType2, r.type2);
  for (int i = 0; i < KVZUVA_NAME_CHARS; ++i) {
    b[kPlugAtName + 2 * i] = static_cast<BYTE>(r.name[i]);
    b[kPlugAtName + 2 * i + 1] = static_cast<BYTE>(r.name[i] >> 8);
    b[kPlugAtPath + 2 * i] = static_cast<BYTE>(r.path[i]);
    b[kPlugAtPath + 2 * i + 1] = static_cast<BYTE>(r.path[i] >> 8);
  }
  Put32(b, kPlugAtFlag0, (r.flags & kPluginFlagBit0) ? 0xFFFFFFFFu : 0);
  Put32(b, kPlugAtFlag1, (r.flags & kPluginFlagBit1) ? 0xFFFFFFFFu : 0);
  Put32(b, kPlugAtFlag4, (r.flags & kPluginFlagBit4) ? 0xFFFFFFFFu : 0);
  Put32(b, kPlugAtOrder, static_cast<DWORD>(r.order));
  Put64(b, kPlugAtStateLength, stateLength);
}

// Any nonzero flag word counts as set. The size word and state length are left to the caller,
// which needs them to walk the section.
_zuvareginfo PluginStateFromBytes(const BYTE* b) {
  _zuvareginfo r;
  std::memset(&r, 0, sizeof r);
  r.clsid = GuidFromBytes(b + kPlugAtClsid);
  r.type = Get32(b, kPlugAtType);
  r.type2 = Get32(b, kPlugAtType2);
  for (int i = 0; i < KVZUVA_NAME_CHARS; ++i) {
    r.name[i] = static_cast<WCHAR>(b[kPlugAtName + 2 * i] | b[kPlugAtName + 2 * i + 1] << 8);
    r.path[i] = static_cast<WCHAR>(b[kPlugAtPath + 2 * i] | b[kPlugAtPath + 2 * i + 1] << 8);
  }
  // A stored name may fill its field without a terminator; reading it as a string would then run
  // on past the array.
  r.name[KVZUVA_NAME_CHARS - 1] = 0;
  r.path[KVZUVA_NAME_CHARS - 1] = 0;
  if (Get32(b, kPlugAtFlag0)) r.flags |= kPluginFlagBit0;
  if (Get32(b, kPlugAtFlag1)) r.flags |= kPluginFlagBit1;
  if (Get32(b, kPlugAtFlag4)) r.flags |= kPluginFlagBit4;
  r.kind = kPluginLoadedKind;
  r.order = static_cast<LONG>(Get32(b, kPlugAtOrder));
  return r;
}

// The whole of a memory stream, from its start.
HRESULT PluginStateBytesOf(IStream* s, std::vector<BYTE>* out) {
  // The current position is taken as the length, so the stream must still stand where the writer
  // stopped.
  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(Tell(s, &end));
  if (end > kPluginLargestSection) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(SeekTo(s, 0));
  return ReadPieces(s, static_cast<DWORD>(end), out);
}

}  // namespace

// The pointer leads into keptStates_ and goes stale once that vector grows or loses an entry. Null
// means nothing was kept, which differs from an empty state.
std::vector<BYTE>* CKvMidiTrack::KeptStateOf(const _zuvareginfo* record) {
  for (KeptPluginState& k : keptStates_)
    if (k.record == record) return &k.state;
  return nullptr;
}

void CKvMidiTrack::ForgetKeptState(const _zuvareginfo* record) {
  std::erase_if(keptStates_, [&](const KeptPluginState& k) { return k.record == record; });
}

// S_FALSE means there is no state to be had: no running instance, or one without IPersistStream.
// Callers compare with S_OK, because SUCCEEDED would let S_FALSE through.
HRESULT CKvMidiTrack::SaveInstanceState(const _zuvareginfo* record, std::vector<BYTE>* state) {
  PlatComPtr<IUnknown> instance;
  if (MidiHost_FindPlugIn(host_, const_cast<_zuvareginfo*>(record), instance.put()) != S_OK) return S_FALSE;
  PlatComPtr<IPersistStream> persist;
  if (FAILED(instance->QueryInterface(IID_IPersistStream, persist.putVoid())) || !persist) return S_FALSE;
  PlatComPtr<IStream> memory;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.put()));
  KV_RETURN_IF_FAILED(persist->Save(memory.get(), TRUE));
  return PluginStateBytesOf(memory.get(), state);
}

HRESULT CKvMidiTrack::LoadInstanceState(const _zuvareginfo* record, const std::vector<BYTE>& state) {
  PlatComPtr<IUnknown> instance;
  if (MidiHost_FindPlugIn(host_, const_cast<_zuvareginfo*>(record), instance.put()) != S_OK) return S_FALSE;
  PlatComPtr<IPersistStream> persist;
  if (FAILED(instance->QueryInterface(IID_IPersistStream, persist.putVoid())) || !persist) return S_FALSE;
  PlatComPtr<IStream> memory;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.put()));
  if (!state.empty()) KV_RETURN_IF_FAILED(WriteAll(memory.get(), state.data(), static_cast<DWORD>(state.size())));
  // Writing left the position at the end, where Load would find nothing to read.
  KV_RETURN_IF_FAILED(SeekTo(memory.get(), 0));
  return persist->Load(memory.get());
}

// The counts are written as zeros and patched once known, so the stream must be able to seek. One
// plug-in with 100 state bytes gives a body of 4 + 1096 + 100 = 1200 and *bytes = 1208.
HRESULT CKvMidiTrack::SavePlugins(IStream* stream, DWORD kind, DWORD* bytes) {
  if (!stream) return E_POINTER;
  if (kind != 0 && kind != 2 && kind != 3) return E_UNEXPECTED;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &start));
  KV_RETURN_IF_FAILED(WriteU32(stream, kPluginSectionVersion));
  KV_RETURN_IF_FAILED(WriteU32(stream, 0));  // byte count, patched below
  KV_RETURN_IF_FAILED(WriteU32(stream, 0));  // item count, patched below
  DWORD items = 0;
  std::vector<BYTE> state;
  BYTE record[kPluginRecordBytes];
  for (const _zuvareginfo* r : plugins_) {
    if (!PluginStateSelected(*r, kind)) continue;
    // The running plug-in's state; without an instance, the state kept with the record.
    state.clear();
    HRESULT hr = SaveInstanceState(r, &state);
    // A failing plug-in does not stop the save. The assignment below also discards whatever the
    // attempt left in the vector.
    if (hr != S_OK) {
      const std::vector<BYTE>* kept = KeptStateOf(r);
      state = kept ? *kept : std::vector<BYTE>{};
    }
    PluginStateToBytes(*r, state.size(), record);
    KV_RETURN_IF_FAILED(WriteAll(stream, record, sizeof record));
    if (!state.empty()) KV_RETURN_IF_FAILED(WriteAll(stream, state.data(), static_cast<DWORD>(state.size())));
    ++items;
  }
  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &end));
  // Leaves out the version and the byte count itself but includes the item count, which is why
  // LoadPlugins refuses a size below 4.
  const ULONGLONG body = end - start - 8;
  if (body > 0xFFFFFFFFull) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(SeekTo(stream, start + 4));
  KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(body)));
  KV_RETURN_IF_FAILED(WriteU32(stream, items));
  // Whatever the caller writes next must follow the section, not overwrite its first record.
  KV_RETURN_IF_FAILED(SeekTo(stream, end));
  if (bytes) *bytes = static_cast<DWORD>(body + 8);
  return S_OK;
}

HRESULT CKvMidiTrack::LoadPlugins(IStream* stream, DWORD kind) {
  if (!stream) return E_POINTER;
  if (kind != 0 && kind != 2 && kind != 3) return E_UNEXPECTED;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &start));
  DWORD version = 0, size = 0;
  std::vector<BYTE> body;
  // Errors are carried in hr instead of returned, so that each one reaches the seek back to the
  // section's start.
  HRESULT hr = ReadU32(stream, &version);
  if (SUCCEEDED(hr) && version != kPluginSectionVersion) hr = KVERR_UNSUPPORTEDVERSION;
  if (SUCCEEDED(hr)) hr = ReadU32(stream, &size);
  if (SUCCEEDED(hr) && (size < 4 || size > kPluginLargestSection)) hr = KVERR_FILECORRUPT;
  if (SUCCEEDED(hr)) hr = ReadPieces(stream, size, &body);
  // Every count, size and state length is held to the bytes the section has.
  std::vector<LoadedPlugin> read;
  if (SUCCEEDED(hr)) {
    BytesReader r{body.data(), body.size()};
    DWORD count = 0;
    r.U32(&count);
    // Dividing avoids an overflowing product. In a body of 1200 bytes, 1196 remain after the
    // count, which allows one record; a count of 2 is refused.
    if (count > r.left / kPluginRecordBytes) hr = KVERR_FILECORRUPT;
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
      BYTE record[kPluginRecordBytes];
      if (!r.Take(record, sizeof record) || Get32(record) != kPluginRecordBytes) {
        hr = KVERR_FILECORRUPT;
        break;
      }
      const ULONGLONG length = Get64(record, kPlugAtStateLength);
      // Take has already moved past the record, so left is what remains for the state and for
      // later records.
      if (length > r.left) {
        hr = KVERR_FILECORRUPT;
        break;
      }
      try {
        read.push_back(LoadedPlugin{PluginStateFromBytes(record), std::vector<BYTE>(r.p, r.p + length)});
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        break;
      }
      r.p += length;
      r.left -= static_cast<size_t>(length);
    }
  }
  if (FAILED(hr)) {
    SeekTo(stream, start);
    return hr;
  }
  try {
    for (LoadedPlugin& p : read) loadedPlugins_.push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Sections of different kinds add to one list, and sorting restores the order across them: 0 and
  // 2 from one section and 1 from the next become 0, 1, 2. Equal orders stay as read.
  std::stable_sort(loadedPlugins_.begin(), loadedPlugins_.end(),
                   [](const LoadedPlugin& a, const LoadedPlugin& b) { return a.info.order < b.info.order; });
  return S_OK;
}

// One plug-in's failure does not hold up the others; the last error is returned. The list is
// emptied either way.
HRESULT CKvMidiTrack::ApplyLoadedPlugins() {
  HRESULT result = S_OK;
  for (LoadedPlugin& loaded : loadedPlugins_) {
    // A plug-in the track already runs (one of the defaults of a new track)
    // is not added twice, but still gets the state saved with it.
    const _zuvareginfo* added = nullptr;
    for (const _zuvareginfo* r : plugins_)
      if (!added && *r == loaded.info) added = r;
    if (!added) {
      loaded.info.kind = kPluginLoadedKind;
      loaded.info.order = -1;
      const HRESULT hr = AddPlugin(&loaded.info);
      if (FAILED(hr)) {
        result = hr;
        continue;
      }
      // Relies on AddPlugin putting the new record last; otherwise the state would go to another
      // plug-in.
      added = plugins_.back();
    }
    if (loaded.state.empty()) continue;
    // A plug-in missing on this machine keeps its state for the next save.
    if (LoadInstanceState(added, loaded.state) != S_OK) {
      // Keeps one entry per record, since KeptStateOf returns the first it finds.
      ForgetKeptState(added);
      try {
        keptStates_.push_back(KeptPluginState{added, std::move(loaded.state)});
      } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
      }
    }
  }
  loadedPlugins_.clear();
  return result;
}

// Refreshes the kept states from the running instances. A plug-in that yields none keeps its
// earlier entry.
HRESULT CKvMidiTrack::SavePluginStates() {
  if (!host_) return S_FALSE;
  std::vector<BYTE> state;
  for (const _zuvareginfo* r : plugins_) {
    state.clear();
    if (SaveInstanceState(r, &state) != S_OK) continue;
    if (std::vector<BYTE>* kept = KeptStateOf(r)) {
      kept->swap(state);
      continue;
    }
    try {
      keptStates_.push_back(KeptPluginState{r, std::move(state)});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    state = std::vector<BYTE>{};
  }
  return S_OK;
}

// The entries stay in the list, so they can be restored again or written by SavePlugins.
HRESULT CKvMidiTrack::RestorePluginStates() {
  if (!host_) return S_FALSE;
  for (const KeptPluginState& k : keptStates_) LoadInstanceState(k.record, k.state);
  return S_OK;
}
