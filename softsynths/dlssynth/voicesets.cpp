// The voice-set manager and the merged collection.
#include "softsynths/dlssynth/voicesets.h"

#include <new>

#include "platform/com/comclasses.h"
#include "tarnk/browse/filedlg.h"

namespace kvdls {

namespace {

bool VoiceSetsEmptyGuid(const GUID& g) { return g == GUID{}; }

// Stops at the first difference or shared terminator. The bound of 260 is the length of a voice
// set's name and path fields, so a field filled to its last character cannot carry the loop past
// its end; 260 equal characters count as equal.
bool VoiceSetsTextEqual(const WCHAR* a, const WCHAR* b) {
  for (int i = 0; i < 260; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// The capacity includes the terminator, so 64 lets at most 63 characters through and cuts the
// rest. A null source gives an empty string.
void VoiceSetsCopyText(WCHAR* to, const WCHAR* from, int capacity) {
  int i = 0;
  for (; from && from[i] && i < capacity - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

// The loader's not-found family is one answer to callers.
HRESULT VoiceSetsMapLoad(HRESULT hr) {
  const auto u = static_cast<uint32_t>(hr);
  // Both ends of the range belong to it: 0x88781180 and 0x88781186 become
  // DMUS_E_LOADER_FAILEDOPEN, while 0x88781187 and success codes pass through unchanged. The
  // compare is unsigned because these codes are negative as HRESULTs.
  return u >= 0x88781180u && u <= 0x88781186u ? DMUS_E_LOADER_FAILEDOPEN : hr;
}

}  // namespace

// The GUID alone is enough for Load: with no path in the record, it goes straight to the lookup by
// GUID.
tKVVOICESETINFO GmVoiceSet() {
  tKVVOICESETINFO info{};
  info.size = sizeof info;
  info.guid = GUID_DefaultGMCollection;
  return info;
}

bool SameVoiceSet(const tKVVOICESETINFO& a, const tKVVOICESETINFO& b) {
  return a.guid == b.guid && VoiceSetsTextEqual(a.name, b.name) && VoiceSetsTextEqual(a.path, b.path);
}

// The size words let callers hold a shorter record. A destination of 100 bytes takes the first 100
// bytes of a longer source, and its tail beyond them stays as it was.
void CopyVoiceSet(tKVVOICESETINFO* to, const tKVVOICESETINFO& from) {
  const DWORD keep = to->size;
  DWORD n = keep < from.size ? keep : from.size;
  // A size word larger than the real record must not make the copy read past `from`.
  if (n > sizeof from) n = sizeof from;
  std::memcpy(to, &from, n);
  // The copy has just overwritten the size word with the source's, so the destination's own is put
  // back.
  to->size = keep;
}

// --- merged collection ---

CKvDLSMergedCollection::CKvDLSMergedCollection(IDirectMusicCollection* primary, IDirectMusicCollection* secondary)
    : primary_(primary), secondary_(secondary) {
  // The wrapper takes its own references. The default set's collection therefore stays alive for a
  // merged set even after the manager has dropped the default set.
  if (primary_) primary_->AddRef();
  if (secondary_) secondary_->AddRef();
  Recount();
}

CKvDLSMergedCollection::~CKvDLSMergedCollection() {
  if (primary_) primary_->Release();
  if (secondary_) secondary_->Release();
}

// Builds the index map behind EnumInstrument and GetSupplier. With primary patches 0 and 1 and
// secondary patches 1 and 5, primaryCount_ is 2, secondaryOnly_ holds 5 and secondaryIndex_ holds
// 1, the place of patch 5 in the secondary. It runs once, in the constructor, so the map assumes
// that neither collection changes afterwards.
void CKvDLSMergedCollection::Recount() {
  primaryCount_ = 0;
  secondaryOnly_.clear();
  secondaryIndex_.clear();
  std::vector<DWORD> own;
  DWORD patch = 0;
  while (primary_ && primary_->EnumInstrument(primaryCount_, &patch, nullptr, 0) == S_OK) {
    own.push_back(patch);
    ++primaryCount_;
  }
  for (DWORD i = 0; secondary_ && secondary_->EnumInstrument(i, &patch, nullptr, 0) == S_OK; ++i) {
    bool lacking = true;
    for (DWORD p : own) lacking = lacking && p != patch;
    if (!lacking) continue;
    // The two vectors grow together: entry k of one describes the same instrument as entry k of
    // the other.
    secondaryOnly_.push_back(patch);
    secondaryIndex_.push_back(i);
  }
}

HRESULT CKvDLSMergedCollection::GetInstrument(DWORD patch, IDirectMusicInstrument** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The primary is asked first, so a file's own instrument wins over the default set's instrument
  // with the same patch. The secondary is tried after any failure of the primary, not just a
  // missing patch.
  HRESULT hr = primary_ ? primary_->GetInstrument(patch, out) : E_UNEXPECTED;
  if (FAILED(hr) && secondary_) hr = secondary_->GetInstrument(patch, out);
  return hr;
}

// The merged index runs through the primary and then through the patches only the secondary has.
// With the counts 2 and 1, index 2 gives k = 0 and is answered from the secondary, and index 3
// gives k = 1 and ends the walk with S_FALSE.
HRESULT CKvDLSMergedCollection::EnumInstrument(DWORD index, DWORD* patch, LPWSTR name, DWORD nameLength) {
  if (index < primaryCount_) return primary_->EnumInstrument(index, patch, name, nameLength);
  const DWORD k = index - primaryCount_;
  if (k >= secondaryOnly_.size()) return S_FALSE;
  return secondary_->EnumInstrument(secondaryIndex_[k], patch, name, nameLength);
}

// A patch that neither collection has is still credited to the primary, since only secondaryOnly_
// is searched. The caller must release the returned collection.
HRESULT CKvDLSMergedCollection::GetSupplier(DWORD patch, IDirectMusicCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IDirectMusicCollection* from = primary_;
  for (DWORD p : secondaryOnly_)
    if (p == patch) from = secondary_;
  if (!from) return E_UNEXPECTED;
  from->AddRef();
  *out = from;
  return S_OK;
}

// --- manager ---

CKvVoiceSetManager::CKvVoiceSetManager(IDirectMusic8* music, IKvVoiceSetOwner* owner) : music_(music), owner_(owner) {
  if (music_) music_->AddRef();
  sets_.reserve(16);
}

CKvVoiceSetManager::~CKvVoiceSetManager() {
  // The sets go before the loader, because ReleaseSet still needs it to drop its cached objects.
  for (tKVVOICESETINFO& item : sets_) ReleaseSet(&item);
  sets_.clear();
  if (loader_) {
    loader_->ClearCache(GUID_DirectMusicAllTypes);
    loader_->Release();
  }
  if (music_) music_->Release();
}

void CKvVoiceSetManager::ReleaseSet(tKVVOICESETINFO* item) {
  if (!item->collection) return;
  if (loader_) {
    // A merged set's file collection is the one the loader knows.
    PlatComPtr<IKvDLSMergedSource> merged;
    // Only a merged wrapper answers to this interface, which is what makes the cast to
    // CKvDLSMergedCollection valid. The loader never saw the wrapper, so it is given the primary
    // instead.
    if (SUCCEEDED(item->collection->QueryInterface(IID_IKvDLSMergedSource, merged.putVoid())))
      loader_->ReleaseObjectByUnknown(static_cast<CKvDLSMergedCollection*>(merged.get())->Primary());
    else
      loader_->ReleaseObjectByUnknown(item->collection);
    loader_->CollectGarbage();
  }
  // The manager's own reference goes last, as the calls above still use the collection pointer.
  item->collection->Release();
  item->collection = nullptr;
}

HRESULT CKvVoiceSetManager::Initialize(const tKVVOICESETINFO* info) {
  sets_.clear();
  HRESULT hr = CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8,
                                reinterpret_cast<void**>(&loader_));
  if (FAILED(hr)) return hr;
  tKVVOICESETINFO wanted = info ? *info : GmVoiceSet();
  wanted.size = sizeof wanted;
  // Pointers in a caller's record are dropped, so the first default is found by path or GUID and
  // not through an offered object.
  wanted.offered = nullptr;
  wanted.collection = nullptr;
  hr = SetDefaultVoiceSet(&wanted);
  tKVVOICESETINFO gm = GmVoiceSet();
  // With the wanted set unavailable, the General MIDI set becomes the default, and its result
  // decides whether initialization succeeds.
  if (FAILED(hr)) return SetDefaultVoiceSet(&gm);
  // The General MIDI set is listed beside the chosen default. Its result is ignored, since a
  // usable default already exists.
  AddVoiceSet(&gm);
  return S_OK;
}

LONG CKvVoiceSetManager::FindSame(const tKVVOICESETINFO& info) const {
  for (size_t i = 0; i < sets_.size(); ++i)
    if (SameVoiceSet(sets_[i], info)) return static_cast<LONG>(i);
  return -1;
}

// An empty text is refused, because it would otherwise match the first set without a path, such as
// one loaded by GUID.
LONG CKvVoiceSetManager::FindByString(LPCWSTR text) const {
  if (!text || !text[0]) return -1;
  for (size_t i = 0; i < sets_.size(); ++i)
    if (VoiceSetsTextEqual(sets_[i].name, text) || VoiceSetsTextEqual(sets_[i].path, text))
      return static_cast<LONG>(i);
  return -1;
}

LONG CKvVoiceSetManager::FindByGuid(const GUID& guid) const {
  for (size_t i = 0; i < sets_.size(); ++i)
    if (sets_[i].guid == guid) return static_cast<LONG>(i);
  return -1;
}

LONG CKvVoiceSetManager::DefaultIndex() const {
  for (size_t i = 0; i < sets_.size(); ++i)
    if (sets_[i].isDefault) return static_cast<LONG>(i);
  return -1;
}

// Appends the item, so callers find the new set at sets_.size() - 1. The instrument count comes
// from walking the collection until it stops answering S_OK, which for a merged collection
// includes the patches filled in from the default.
HRESULT CKvVoiceSetManager::Finish(tKVVOICESETINFO* item, IDirectMusicCollection* collection) {
  DWORD count = 0;
  DWORD patch = 0;
  while (collection->EnumInstrument(count, &patch, nullptr, 0) == S_OK) ++count;
  item->instruments = count;
  item->isDefault = 0;
  item->users = 0;
  item->offered = nullptr;
  item->collection = collection;  // the item holds the caller's reference
  sets_.push_back(*item);
  return S_OK;
}

HRESULT CKvVoiceSetManager::LoadFile(tKVVOICESETINFO* item, bool merge) {
  DMUS_OBJECTDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME | DMUS_OBJ_FULLPATH;
  desc.guidClass = CLSID_DirectMusicCollection;
  VoiceSetsCopyText(desc.wszFileName, item->path, 260);
  return LoadDescribed(&desc, item, merge);
}

HRESULT CKvVoiceSetManager::LoadByGuid(tKVVOICESETINFO* item) {
  DMUS_OBJECTDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_OBJECT;
  desc.guidClass = CLSID_DirectMusicCollection;
  desc.guidObject = item->guid;
  // A set found by its GUID must not keep a path that failed to load, or a later search for that
  // path would find this set.
  item->path[0] = 0;
  return LoadDescribed(&desc, item, false);
}

// The collection the loader finds; its own descriptor names the item.
HRESULT CKvVoiceSetManager::LoadDescribed(DMUS_OBJECTDESC* desc, tKVVOICESETINFO* item, bool merge) {
  if (!loader_) return E_UNEXPECTED;
  IDirectMusicCollection* collection = nullptr;
  HRESULT hr = loader_->GetObject(desc, IID_IDirectMusicCollection, reinterpret_cast<void**>(&collection));
  if (FAILED(hr)) return hr;
  PlatComPtr<IDirectMusicObject> object;
  DMUS_OBJECTDESC own{};
  own.dwSize = sizeof own;
  if (SUCCEEDED(collection->QueryInterface(IID_IDirectMusicObject, object.putVoid())) &&
      SUCCEEDED(object->GetDescriptor(&own))) {
    VoiceSetsCopyText(item->name, own.wszName, 64);
    item->guid = own.guidObject;
  }
  if (merge) {
    // The default is looked up at load time and stays the filler of this wrapper even if another
    // default is chosen later. Without a default the secondary is null and the wrapper offers the
    // file's instruments alone.
    const LONG d = DefaultIndex();
    auto* wrapper = new (std::nothrow)
        CKvDLSMergedCollection(collection, d >= 0 ? sets_[static_cast<size_t>(d)].collection : nullptr);
    // The wrapper has taken its own reference, so the one from GetObject is given back. If the
    // allocation failed, this same call lets go of the loaded collection.
    collection->Release();
    if (!wrapper) return E_OUTOFMEMORY;
    collection = wrapper;
  }
  return Finish(item, collection);
}

// Turns a request into an entry of sets_ and copies that entry back into `info`. An offered object
// is handled by itself; otherwise the path is tried first and the GUID second. A set that is
// already listed is reused as it stands, so `merge` matters only when a file is really loaded.
HRESULT CKvVoiceSetManager::Load(tKVVOICESETINFO* info, bool merge) {
  if (!info) return E_POINTER;
  tKVVOICESETINFO item{};
  item.size = sizeof item;
  CopyVoiceSet(&item, *info);
  // The caller's texts may fill their fields completely, so both are terminated before they are
  // searched or copied.
  item.name[259] = item.path[259] = 0;
  LONG found = -1;
  HRESULT hr = E_FAIL;
  if (info->offered) {
    PlatComPtr<IDirectMusicCollection> offered;
    if (item.path[0] && (found = FindByString(item.name)) >= 0) {
      hr = S_OK;
    } else if (SUCCEEDED(hr = info->offered->QueryInterface(IID_IDirectMusicCollection, offered.putVoid()))) {
      hr = Finish(&item, offered.get());
      // The smart pointer releases its reference at the end of this block, so the list entry needs
      // one of its own.
      offered.get()->AddRef();
      found = static_cast<LONG>(sets_.size()) - 1;
    }
  } else {
    if (item.path[0]) {
      found = FindByString(item.path);
      if (found < 0) found = FindByString(item.name);
      if (found >= 0) {
        hr = S_OK;
      } else {
        hr = LoadFile(&item, merge);
        if (SUCCEEDED(hr)) found = static_cast<LONG>(sets_.size()) - 1;
      }
    }
    // This step also serves a path that failed to load: a project whose file has moved can still
    // get its collection by GUID.
    if (FAILED(hr) && !VoiceSetsEmptyGuid(item.guid)) {
      found = FindByGuid(item.guid);
      if (found >= 0) {
        hr = S_OK;
      } else {
        // LoadByGuid clears the path and overwrites the name and GUID, so it works on a copy and
        // leaves the request intact.
        tKVVOICESETINFO byGuid = item;
        hr = LoadByGuid(&byGuid);
        if (SUCCEEDED(hr)) found = static_cast<LONG>(sets_.size()) - 1;
      }
    }
    if (!item.path[0] && VoiceSetsEmptyGuid(item.guid)) return E_INVALIDARG;
  }
  // Only the caller sees the mapped code; the steps above use the loader's own result.
  if (FAILED(hr)) return VoiceSetsMapLoad(hr);
  CopyVoiceSet(info, sets_[static_cast<size_t>(found)]);
  return S_OK;
}

LONG CKvVoiceSetManager::OpenFile(HWND owner, bool merge) {
  // The filter's tabs stand for its terminators.
  WCHAR filter[] = u"Synth sound files (*.dls)\t*.dls\t\0";
  // The string ends with a tab before its real terminator, so after the change it closes with the
  // two zeros that a file dialog filter needs. The loop steps past each zero it writes and stops
  // at the original one.
  for (WCHAR* c = filter; *c; ++c)
    if (*c == u'\t') *c = 0;
  WCHAR file[260] = {};
  if (KvSelectFileDlg(owner, u"Open DLS Voice Set", file, 260, filter, nullptr, nullptr, 0, nullptr, 0, 1) != S_OK)
    return -1;
  tKVVOICESETINFO info{};
  info.size = sizeof info;
  for (int i = 0; i < 259 && file[i]; ++i) info.path[i] = file[i];
  if (FAILED(Load(&info, merge))) return -1;
  DWORD index = 0;
  // Load has filled `info` from the list entry, so an exact comparison finds the index whether the
  // set was new or already listed.
  return FindVoiceSet(&index, &info) == S_OK ? static_cast<LONG>(index) : -1;
}

HRESULT CKvVoiceSetManager::RemoveVoiceSet(const tKVVOICESETINFO* info) {
  if (!info) return E_POINTER;
  const LONG i = FindSame(*info);
  if (i < 0) return S_FALSE;
  // The record is copied before the erase, because the owner and ReleaseSet still need it, and the
  // collection's reference moves to this copy.
  tKVVOICESETINFO gone = sets_[static_cast<size_t>(i)];
  sets_.erase(sets_.begin() + i);
  // Devices that used it go to the default before its collection goes.
  if (owner_) owner_->ApplyDefault(&gone);
  ReleaseSet(&gone);
  return S_OK;
}

HRESULT CKvVoiceSetManager::ReplaceVoiceSet(tKVVOICESETINFO* newer, const tKVVOICESETINFO* older) {
  if (!newer || !older) return E_POINTER;
  // `older` may be the same record as `newer`, which Load overwrites, so the old identity is saved
  // first.
  const tKVVOICESETINFO old = *older;
  HRESULT hr = Load(newer, true);
  if (FAILED(hr)) return hr;
  // Devices are moved before the old set is removed, so that RemoveVoiceSet does not send them to
  // the default instead.
  if (owner_) owner_->MoveDevices(&old, newer);
  RemoveVoiceSet(&old);
  return S_OK;
}

HRESULT CKvVoiceSetManager::SetDefaultVoiceSet(tKVVOICESETINFO* info) {
  if (!info) return E_POINTER;
  const LONG before = DefaultIndex();
  tKVVOICESETINFO oldDefault{};
  // The old default is copied by value, since Load may append to sets_ and move its elements.
  if (before >= 0) oldDefault = sets_[static_cast<size_t>(before)];
  HRESULT hr = Load(info, false);
  if (FAILED(hr)) return hr;
  // Load has made `info` match its entry, so this loop marks that entry and clears the mark on the
  // previous default.
  for (tKVVOICESETINFO& s : sets_) s.isDefault = SameVoiceSet(s, *info) ? 1 : 0;
  info->isDefault = 1;
  // Devices are told only when the default really changes; choosing the same set again disturbs
  // nobody.
  if (before >= 0 && owner_ && !SameVoiceSet(oldDefault, *info)) owner_->ApplyDefault(&oldDefault);
  return hr;
}

HRESULT CKvVoiceSetManager::GetDefaultVoiceSet(tKVVOICESETINFO* info) {
  if (!info) return E_POINTER;
  if (sets_.empty()) return E_UNEXPECTED;
  const LONG d = DefaultIndex();
  if (d < 0) return S_FALSE;
  CopyVoiceSet(info, sets_[static_cast<size_t>(d)]);
  return S_OK;
}

// Index -1 stands for the current default. Other indexes out of range give S_FALSE and leave
// `info` alone.
HRESULT CKvVoiceSetManager::GetVoiceSet(LONG index, tKVVOICESETINFO* info) {
  if (!info) return E_POINTER;
  if (index == -1) return GetDefaultVoiceSet(info);
  if (index < 0 || static_cast<size_t>(index) >= sets_.size()) return S_FALSE;
  CopyVoiceSet(info, sets_[static_cast<size_t>(index)]);
  return S_OK;
}

// When nothing matches, the index becomes 0xFFFFFFFF, so callers must check for S_OK before using
// it.
HRESULT CKvVoiceSetManager::FindVoiceSet(DWORD* index, const tKVVOICESETINFO* info) {
  if (!index || !info) return E_POINTER;
  const LONG i = FindSame(*info);
  *index = static_cast<DWORD>(i);
  return i < 0 ? S_FALSE : S_OK;
}

HRESULT CKvVoiceSetManager::GetInstrumentInfo(DWORD instrument, DWORD voiceSet, tKVDLSINSTRUMENTINFO* out) {
  if (!out) return E_POINTER;
  if (voiceSet >= sets_.size() || !sets_[voiceSet].collection) return S_FALSE;
  IDirectMusicCollection* collection = sets_[voiceSet].collection;
  DWORD patch = 0;
  WCHAR name[64] = {};
  if (collection->EnumInstrument(instrument, &patch, name, 64) != S_OK) return S_FALSE;
  const DWORD size = out->size;
  tKVDLSINSTRUMENTINFO made{};
  made.size = size;
  made.patch = patch;
  VoiceSetsCopyText(made.name, name, 64);
  PlatComPtr<IDirectMusicCollection> supplier;
  PlatComPtr<IKvDLSMergedSource> merged;
  // In a merged set the instrument may come from the default's collection. Asking for the supplier
  // makes the names and GUID below describe the collection that really holds the patch.
  if (SUCCEEDED(collection->QueryInterface(IID_IKvDLSMergedSource, merged.putVoid())))
    merged->GetSupplier(patch, supplier.put());
  PlatComPtr<IDirectMusicObject> object;
  DMUS_OBJECTDESC desc{};
  desc.dwSize = sizeof desc;
  IDirectMusicCollection* from = supplier ? supplier.get() : collection;
  if (SUCCEEDED(from->QueryInterface(IID_IDirectMusicObject, object.putVoid())) &&
      SUCCEEDED(object->GetDescriptor(&desc))) {
    made.collection = desc.guidObject;
    VoiceSetsCopyText(made.collectionName, desc.wszName, 64);
    // Keeps what follows the last separator: a file name of C:\Sets\piano.dls is reported as
    // piano.dls, and a name without a separator is kept whole.
    const WCHAR* base = desc.wszFileName;
    for (const WCHAR* c = desc.wszFileName; *c; ++c)
      if (*c == u'\\' || *c == u'/') base = c + 1;
    VoiceSetsCopyText(made.fileName, base, 64);
  }
  // Only as many bytes as the caller's size word allows are written, so a shorter record from the
  // caller is not overrun.
  std::memcpy(out, &made, size < sizeof made ? size : sizeof made);
  out->size = size;
  return S_OK;
}

void CKvVoiceSetManager::AddUser(const tKVVOICESETINFO& info) {
  const LONG i = FindSame(info);
  if (i >= 0) ++sets_[static_cast<size_t>(i)].users;
}

void CKvVoiceSetManager::RemoveUser(const tKVVOICESETINFO& info) {
  const LONG i = FindSame(info);
  // The count stops at zero, because it is unsigned and one more decrement would wrap round to a
  // huge number.
  if (i >= 0 && sets_[static_cast<size_t>(i)].users) --sets_[static_cast<size_t>(i)].users;
}

}  // namespace kvdls
