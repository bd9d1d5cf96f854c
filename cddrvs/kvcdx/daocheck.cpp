// The check the disc-at-once dialog runs before it opens: the project's CD
// markers as the PQ items they would burn, held to the Red Book.
#include "cddrvs/kvcdx/daodlg.h"
#include "platform/cd/cdpq.h"
#include "tarnk/core/containers/list.h"

HRESULT Dao_CheckRecord(HWND owner, const _kvdaoxburntag* record) {
  if (!record) return E_POINTER;
  tKVLIST* pq = nullptr;
  HRESULT hr = KvList_CreateExZ(&pq, sizeof(void*), -1, -1, KVLIST_OWNSITEMS, 0, 0, 0);
  if (FAILED(hr)) return hr;
  hr = CKvAudioXDAO_MapMarkerToPQ(record->markers, pq);
  if (SUCCEEDED(hr) && pqlist_ValidateAgainstRedbook(owner, pq) != KVPQ_VALID) hr = 1;
  KvList_Destroy(pq);
  return hr;
}
