#include "tracks/envelope.h"

#include <new>

HRESULT Envelope_Create(tKVENVELOPE** out, DWORD id, DWORD paramWord, const tKVENVPOINT* first) {
  *out = nullptr;
  auto* e = new (std::nothrow) tKVENVELOPE{};
  if (!e) return E_OUTOFMEMORY;
  e->tag = KVENVELOPE_TAG;
  e->id = id;
  e->paramWord = paramWord;
  e->fxIndex = -1;
  HRESULT hr = KvList_CreateExZ(&e->points, sizeof(tKVENVPOINT), 16, 16, KVLIST_INPLACE, 0, 0, 0);
  if (SUCCEEDED(hr) && first) hr = KvList_InsertOne(e->points, -1, first);
  if (FAILED(hr)) {
    Envelope_Destroy(e);
    return hr;
  }
  *out = e;
  return S_OK;
}

void Envelope_Destroy(tKVENVELOPE* envelope) {
  if (!envelope) return;
  KvList_Destroy(envelope->points);
  delete envelope;
}

tKVENVELOPE* EnvEdit_FindEnvelope(tKVENVELOPESET* set, DWORD id) {
  if (!set->envelopes) return nullptr;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i)
    if (items[i]->id == id) return items[i];
  return nullptr;
}

HRESULT EnvEdit_AttachEnvelope(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index) {
  if (!set->envelopes) {
    const HRESULT hr = KvList_CreateExZ(&set->envelopes, sizeof(void*), 16, 16, 0, 0, 0, 0);
    if (FAILED(hr)) return hr;
  }
  if (EnvEdit_FindEnvelope(set, envelope->id)) return S_FALSE;
  return KvList_InsertPtr(set->envelopes, index, envelope);
}

int EnvEdit_RemoveEnvelope(tKVENVELOPESET* set, DWORD id) {
  if (!set->envelopes) return 0;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i) {
    if (items[i]->id != id) continue;
    Envelope_Destroy(items[i]);
    KvList_DeleteList(set->envelopes, i, 1, FALSE);
    return 1;
  }
  return 0;
}

void EnvEdit_InitForTrackView(tKVENVELOPESET* set, void* track) {
  set->tag = KVENVSET_TAG;
  set->owner = track;
}

void EnvEdit_FreeEnvelopes(tKVENVELOPESET* set) {
  if (!set->envelopes) return;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i) Envelope_Destroy(items[i]);
  KvList_Destroy(set->envelopes);
  set->envelopes = nullptr;
}
