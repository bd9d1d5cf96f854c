// Class id variants of one effect: the normalised form of a class id whose
// tail carries a family mark, the sister editor's ids of the maker's own
// effects, and what the VST wrapper knows. Chain readers try them, in this
// order, before giving up on a class id that cannot be created.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI void KvGraph_NormalizeFxGUID(GUID* clsid);
KVAPI BOOL KvGraph_IsWrapperFxGUID(GUID clsid);
KVAPI HRESULT KvGraph_MapFxGUID_OriginalToBrenvikVideo(GUID* clsid);
KVAPI HRESULT KvGraph_MapFxGUID_BrenvikVideoToOriginal(GUID* clsid);
KVAPI HRESULT KvGraph_MapFxGUID_FindVstMapping(GUID* clsid);
// The name other parts of the system call the normalisation by.
KVAPI void FxGuid_Normalize(GUID* clsid);
}

// The variants in the order readers try them: each call rewrites clsid in
// place with the next one; false when none is left.
typedef HRESULT (*KVFXGUIDMAP)(GUID* clsid);
extern const KVFXGUIDMAP kKvFxGuidVariants[4];
