// Kind lists in their order, the kind and information enumerators.
#include "tarnk/media/fileio/fiolists.h"

#include <cstring>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiomanager.h"

namespace {

// Decides which plug-in entries count for a given kind and in what sequence callers see them. Each
// entry is first screened by Listable, then either appended to a plain list or arranged by the
// reader or renderer rules inside CKvFioKindEnum::Init. The outcome is written back into the
// entry's per-kind state and position, which live in the shared entries, so the latest build for a
// kind overwrites the earlier one. Init has to run before Next can return any kind objects, which
// are created on demand. The information enumerator walks the raw entries instead and copies them
// into caller records without any screening.
#define G(d1, d2, d3, a, b) {d1, d2, d3, {a, b, 0, 0, 0, 0, 0, 0}}
// Array order is output order: a match at index i lands in slot i. The macro fills ten bytes and
// leaves the last six zero, so compare these values with Fio_Match10; a full 16-byte compare would
// miss class ids whose last six bytes are not zero.
const GUID kRendererFront[] = {
    G(0xC6D72CA1, 0xC847, 0x11D3, 0xA4, 0x84), G(0xBB9E52AD, 0xA6A5, 0x11D3, 0x8C, 0xCB),
    G(0xFECE1329, 0xAD92, 0x11D3, 0x8C, 0xD2), G(0xAEB1C9FC, 0x78EA, 0x4AB1, 0xAA, 0xE7),
    G(0x6DA7265D, 0xDFB0, 0x4CFA, 0xA4, 0x4B), G(0xE3CA6330, 0xD08E, 0x475B, 0x8B, 0xC3),
    G(0x145D078B, 0x8A70, 0x46A8, 0xAC, 0xF1), G(0xCB705425, 0xCC6B, 0x4599, 0xB8, 0x81),
    G(0x3FA1F53B, 0x94DE, 0x4FA2, 0x96, 0x4E), G(0x5864F4AB, 0x9C3B, 0x41DD, 0x9C, 0x11),
    G(0xB014DC30, 0xE11C, 0x4BB0, 0x91, 0x1A), G(0x4A5BFB35, 0x1417, 0x4785, 0x9E, 0x4E),
    G(0x85CB92DF, 0x8309, 0x42F2, 0xAD, 0x61), G(0x7EC4F92B, 0x7ECA, 0x41E1, 0x80, 0x7B),
    G(0xBED0EF76, 0x8D70, 0x11D3, 0xBB, 0x2C),
};
// Goes to the opposite end depending on the kind: after everything else for renderers, but before
// everything else for readers.
const GUID kLast = G(0x2611DA5E, 0xFE84, 0x11D3, 0x8B, 0x09);
const GUID kReaderFront[] = {G(0xBB9E52AD, 0xA6A5, 0x11D3, 0x8C, 0xCB), G(0xC6D72CA1, 0xC847, 0x11D3, 0xA4, 0x84)};
const GUID kResortOn[] = {G(0xCB705425, 0xCC6B, 0x4599, 0xB8, 0x81), G(0x3FA1F53B, 0x94DE, 0x4FA2, 0x96, 0x4E),
                          G(0x5864F4AB, 0x9C3B, 0x41DD, 0x9C, 0x11), G(0xB014DC30, 0xE11C, 0x4BB0, 0x91, 0x1A)};
// Same four ids as kResortOn with each neighbouring pair swapped: slots 0 and 1, then slots 2 and
// 3. Keep both tables at four elements, because OrderReaders copies exactly that many.
const GUID kResortOff[] = {G(0x3FA1F53B, 0x94DE, 0x4FA2, 0x96, 0x4E), G(0xCB705425, 0xCC6B, 0x4599, 0xB8, 0x81),
                           G(0xB014DC30, 0xE11C, 0x4BB0, 0x91, 0x1A), G(0x5864F4AB, 0x9C3B, 0x41DD, 0x9C, 0x11)};
const GUID kResortAlways[] = {G(0xF009FBF0, 0xB1A6, 0x11D3, 0xBB, 0x34), G(0x4A5BFB35, 0x1417, 0x4785, 0x9E, 0x4E),
                              G(0x85CB92DF, 0x8309, 0x42F2, 0xAD, 0x61), G(0xDDDB20E0, 0x9EAE, 0x11D3, 0xBB, 0x2E),
                              G(0xDF171157, 0x6AAF, 0x4071, 0xA7, 0x4D)};
const GUID kEditorRank2 = G(0x5864F4AB, 0x9C3B, 0x41DD, 0x9C, 0x11);
const GUID kEditorRank1 = G(0x7EC4F92B, 0x7ECA, 0x41E1, 0x80, 0x7B);
#undef G

int IndexIn(const GUID& clsid, const GUID* table, int n) {
  for (int i = 0; i < n; ++i)
    if (Fio_Match10(clsid, table[i])) return i;
  return -1;
}

// Steps 1 to 4 of listing: whether the entry belongs in the kind's list.
bool Listable(tKVFIOPLUGIN* entry, LONG index, DWORD kind, const tKVFIOLISTARGS& args) {
  // Starts as unavailable so that every early return below leaves the entry marked as rejected.
  entry->kinds[kind].state = KVFIO_STATE_UNAVAILABLE;
  if (!Fio_KindOffered(entry, kind, args.mask)) return false;
  if (args.filter && !Fio_PassesFilter(entry->clsid, args.filter, args.filterCount, args.flags & 1)) return false;
  // Relies on the caller visiting entries in ascending order, since the states of indexes below
  // this one must already come from the same pass. Stale entries skip the duplicate test, so a
  // duplicate can still reach the ordering functions.
  if (!entry->stale)
    for (LONG i = 0; i < index; ++i) {
      tKVFIOPLUGIN* earlier = Fio_At(args.entries, i);
      if (Fio_Match10(earlier->clsid, entry->clsid) && earlier->kinds[kind].state != KVFIO_STATE_UNAVAILABLE)
        return false;
    }
  entry->kinds[kind].state = KVFIO_STATE_NONE;
  return true;
}

// Spreads the entries over fixed front slots, an ordinary group that keeps its incoming order, and
// one last slot, then joins the three.
std::vector<tKVFIOPLUGIN*> OrderRenderers(const std::vector<tKVFIOPLUGIN*>& in) {
  constexpr int n = static_cast<int>(std::size(kRendererFront));
  tKVFIOPLUGIN* front[n] = {};
  tKVFIOPLUGIN* last = nullptr;
  std::vector<tKVFIOPLUGIN*> ordinary;
  for (tKVFIOPLUGIN* e : in) {
    int i = IndexIn(e->clsid, kRendererFront, n);
    if (i >= 0) {
      // A later match takes over the slot. The displaced entry drops out of the output, so its
      // state must say unavailable too.
      if (front[i]) front[i]->kinds[KVFIO_KIND_RENDERER].state = KVFIO_STATE_UNAVAILABLE;
      front[i] = e;
    } else if (Fio_Match10(e->clsid, kLast)) {
      if (last) last->kinds[KVFIO_KIND_RENDERER].state = KVFIO_STATE_UNAVAILABLE;
      last = e;
    } else {
      ordinary.push_back(e);
    }
  }
  std::vector<tKVFIOPLUGIN*> out;
  for (tKVFIOPLUGIN* e : front)
    if (e) out.push_back(e);
  out.insert(out.end(), ordinary.begin(), ordinary.end());
  if (last) out.push_back(last);
  return out;
}

// Output runs: the kLast match, the kReaderFront matches, ordinary entries, then the nine tail
// slots in table order. The flag only changes the order within the first four tail slots.
std::vector<tKVFIOPLUGIN*> OrderReaders(const std::vector<tKVFIOPLUGIN*>& in, bool firstOrder) {
  const GUID* resort = firstOrder ? kResortOn : kResortOff;
  GUID tail[9];
  std::memcpy(tail, resort, 4 * sizeof(GUID));
  std::memcpy(tail + 4, kResortAlways, 5 * sizeof(GUID));
  std::vector<tKVFIOPLUGIN*> front, ordinary;
  tKVFIOPLUGIN* veryFront = nullptr;
  tKVFIOPLUGIN* tailEntries[9] = {};
  for (tKVFIOPLUGIN* e : in) {
    int t;
    if (IndexIn(e->clsid, kReaderFront, 2) >= 0) {
      // Inserting at the beginning reverses arrival order: if A arrives before B, the result is B,
      // A. The order inside kReaderFront has no effect here.
      front.insert(front.begin(), e);
    } else if (Fio_Match10(e->clsid, kLast)) {
      if (veryFront) veryFront->kinds[KVFIO_KIND_READER].state = KVFIO_STATE_UNAVAILABLE;
      veryFront = e;
    } else if ((t = IndexIn(e->clsid, tail, 9)) >= 0) {
      if (tailEntries[t]) tailEntries[t]->kinds[KVFIO_KIND_READER].state = KVFIO_STATE_UNAVAILABLE;
      tailEntries[t] = e;
    } else {
      ordinary.push_back(e);
    }
  }
  std::vector<tKVFIOPLUGIN*> out;
  if (veryFront) out.push_back(veryFront);
  out.insert(out.end(), front.begin(), front.end());
  out.insert(out.end(), ordinary.begin(), ordinary.end());
  for (tKVFIOPLUGIN* e : tailEntries)
    if (e) out.push_back(e);
  return out;
}

int EditorRank(const tKVFIOPLUGIN* e) {
  if (!e) return 0;
  return Fio_Match10(e->clsid, kEditorRank2) ? 2 : Fio_Match10(e->clsid, kEditorRank1) ? 1 : 0;
}

// Subtracts a's rank from b's so that higher ranks sort first: a of rank 0 against b of rank 2
// gives 2, which puts b ahead.
int CompareEditors(DWORD_PTR, const void* a, const void* b) {
  return EditorRank(static_cast<const tKVFIOPLUGIN*>(b)) - EditorRank(static_cast<const tKVFIOPLUGIN*>(a));
}

bool FillInfo(const tKVFIOPLUGIN* e, KVFIOPLUGININFO* r) {
  // The caller must set size before the call; on a mismatch the record is left untouched.
  if (r->size != sizeof(KVFIOPLUGININFO)) return false;
  r->clsid = e->clsid;
  r->readerClsid = e->kinds[KVFIO_KIND_READER].clsid;
  r->rendererClsid = e->kinds[KVFIO_KIND_RENDERER].clsid;
  KvStrCopyN(r->path, e->path, 260);
  r->editorClsid = e->kinds[KVFIO_KIND_EDITOR].clsid;
  r->netReaderClsid = e->kinds[KVFIO_KIND_NETREADER].clsid;
  std::memset(r->zero, 0, sizeof(r->zero));
  return true;
}

}  // namespace

// A null filter passes everything. With a count of zero nothing is listed, so include mode rejects
// every id and exclude mode accepts every id.
bool Fio_PassesFilter(const GUID& clsid, const GUID* filter, DWORD count, bool include) {
  if (!filter) return true;
  bool listed = false;
  for (DWORD i = 0; i < count && !listed; ++i) listed = Fio_Match10(clsid, filter[i]);
  return include ? listed : !listed;
}

// Appends to the list passed in, or creates one when *list is null. Positions continue from the
// existing count, so a list already holding 3 items gives the next entry position 3.
HRESULT Fio_BuildPlainList(tKVLIST** list, DWORD kind, const tKVFIOLISTARGS& args) {
  if (!*list && FAILED(Fio_CreatePtrList(list, 0))) return E_FAIL;
  for (LONG i = 0; i < Fio_Count(args.entries); ++i) {
    tKVFIOPLUGIN* e = Fio_At(args.entries, i);
    if (!Listable(e, i, kind, args)) continue;
    e->kinds[kind].position = static_cast<DWORD>((*list)->count);
    KvList_InsertPtr(*list, -1, e);
  }
  if (kind == KVFIO_KIND_EDITOR) {
    KvList_Sort(*list, 0, CompareEditors);
    // Sorting moves the entries, so the positions assigned during insertion have to be renumbered.
    for (LONG i = 0; i < (*list)->count; ++i) Fio_At(*list, i)->kinds[kind].position = static_cast<DWORD>(i);
  }
  return S_OK;
}

// ---- Kind enumerator -----------------------------------------------------

CKvFioKindEnum::~CKvFioKindEnum() {
  if (list_) KvList_Destroy(list_);
}

HRESULT CKvFioKindEnum::Init(CKvFileIOManager* manager, const tKVFIOLISTARGS& args) {
  manager_ = manager;
  if (list_) KvList_Destroy(list_);
  // Cleared before the create call, so a failure there does not leave the destroyed list to be
  // destroyed again by the destructor.
  list_ = nullptr;
  HRESULT hr = Fio_CreatePtrList(&list_, KVLIST_LOCKED);
  KV_RETURN_IF_FAILED(hr);
  std::vector<tKVFIOPLUGIN*> listed;
  for (LONG i = 0; i < Fio_Count(args.entries); ++i) {
    tKVFIOPLUGIN* e = Fio_At(args.entries, i);
    if (Listable(e, i, kind_, args)) listed.push_back(e);
  }
  // Read once per Init, so a changed preference shows only after another Init. Without a manager
  // the first order applies.
  bool firstOrder = manager ? manager->GetMetricBool(KVFIO_PREF_READERORDER, TRUE) != FALSE : true;
  listed = kind_ == KVFIO_KIND_READER ? OrderReaders(listed, firstOrder) : OrderRenderers(listed);
  for (size_t i = 0; i < listed.size(); ++i) {
    tKVFIOPLUGIN* e = listed[i];
    tKVFIOKIND& k = e->kinds[kind_];
    k.position = static_cast<DWORD>(i);
    // Objects that already exist are told their new position; for the others it is only kept in
    // the entry.
    if (k.object) {
      if (kind_ == KVFIO_KIND_READER) {
        PlatComPtr<IKvReadFileClass> c;
        if (SUCCEEDED(k.object->QueryInterface(IID_IKvReadFileClass, c.putVoid()))) c->SetPosition(k.position);
      } else {
        PlatComPtr<IKvRenderFileClass> c;
        if (SUCCEEDED(k.object->QueryInterface(IID_IKvRenderFileClass, c.putVoid()))) c->SetPosition(k.position);
      }
    }
    KV_RETURN_IF_FAILED(KvList_InsertPtr(list_, -1, e));
  }
  cursor_ = 0;
  return S_OK;
}

// Returns S_OK for a partial batch too: asking for 4 with 2 obtainable gives S_OK and fetched 2.
// S_FALSE means none were obtained, so callers should rely on fetched.
HRESULT CKvFioKindEnum::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  ULONG got = 0;
  while (list_ && got < count && cursor_ < list_->count) {
    tKVFIOPLUGIN* e = Fio_At(list_, cursor_++);
    tKVFIOKIND& k = e->kinds[kind_];
    // Creation is tried only while the state is still none. An entry that ends up without an
    // object is passed over, and the cursor has already moved beyond it.
    if (!k.object && k.state == KVFIO_STATE_NONE && manager_) Fio_CreateKindObjects(manager_, e);
    if (k.object) {
      // Each returned pointer carries its own reference, which the caller must release.
      k.object->AddRef();
      items[got++] = k.object;
    }
  }
  if (fetched) *fetched = got;
  return got ? S_OK : S_FALSE;
}

HRESULT CKvFioKindEnum::Skip(ULONG count) {
  LONG end = list_ ? list_->count : 0;
  // Widened to 64 bits so a huge count cannot wrap. Landing exactly on the end also takes this
  // branch: with 5 entries and the cursor at 3, Skip(2) parks at 5 and returns E_NOTIMPL, while
  // Skip(1) returns S_OK.
  if (static_cast<LONGLONG>(cursor_) + count >= end) {
    cursor_ = end;
    return E_NOTIMPL;
  }
  cursor_ += static_cast<LONG>(count);
  return S_OK;
}
HRESULT CKvFioKindEnum::Reset() {
  cursor_ = 0;
  return S_OK;
}
HRESULT CKvFioKindEnum::Clone(IKvFioKindEnum**) { return E_NOTIMPL; }
HRESULT CKvFioKindEnum::Reserved(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) { return E_NOTIMPL; }
// Counts listed entries, so Next may deliver fewer objects than this.
ULONG CKvFioKindEnum::GetCount() { return list_ ? static_cast<ULONG>(list_->count) : 0; }

// ---- Information enumerator ---------------------------------------------

HRESULT CKvFioInfoEnum::Next(ULONG count, KVFIOPLUGININFO* records, ULONG* fetched) {
  // An empty entry list returns E_NOTIMPL, unlike an exhausted one, which returns S_FALSE.
  if (!Fio_Count(entries_)) {
    if (fetched) *fetched = 0;
    return E_NOTIMPL;
  }
  ULONG got = 0;
  HRESULT hr = S_OK;
  while (got < count && cursor_ < entries_->count) {
    if (!FillInfo(Fio_At(entries_, cursor_), &records[got])) {
      // The cursor stays on this entry, so a retry with a correctly sized record resumes here.
      // fetched still reports the records filled before the failure.
      hr = E_FAIL;
      break;
    }
    ++cursor_;
    ++got;
  }
  if (fetched) *fetched = got;
  KV_RETURN_IF_FAILED(hr);
  return got ? S_OK : S_FALSE;
}

HRESULT CKvFioInfoEnum::Skip(ULONG count) {
  LONG end = Fio_Count(entries_);
  if (static_cast<LONGLONG>(cursor_) + count >= end) {
    cursor_ = end;
    return E_NOTIMPL;
  }
  cursor_ += static_cast<LONG>(count);
  return S_OK;
}
HRESULT CKvFioInfoEnum::Reset() {
  cursor_ = 0;
  return S_OK;
}
HRESULT CKvFioInfoEnum::Clone(IKvFioInfoEnum**) { return E_FAIL; }
HRESULT CKvFioInfoEnum::Reserved(DWORD_PTR) { return E_NOTIMPL; }
ULONG CKvFioInfoEnum::GetCount() { return static_cast<ULONG>(Fio_Count(entries_)); }

// Searches twice: first for all 16 bytes, then with the looser Fio_Match10. An exact match later
// in the list therefore wins over an earlier loose one.
HRESULT CKvFioInfoEnum::FindByClassId(const GUID* clsid, KVFIOPLUGININFO* record) {
  if (!record || record->size != sizeof(KVFIOPLUGININFO) || !clsid) return E_FAIL;
  for (LONG i = 0; i < Fio_Count(entries_); ++i)
    if (std::memcmp(&Fio_At(entries_, i)->clsid, clsid, sizeof(GUID)) == 0 && FillInfo(Fio_At(entries_, i), record))
      return S_OK;
  for (LONG i = 0; i < Fio_Count(entries_); ++i)
    if (Fio_Match10(Fio_At(entries_, i)->clsid, *clsid)) return FillInfo(Fio_At(entries_, i), record) ? S_OK : E_FAIL;
  return E_FAIL;
}
