// Shared by the effect chain's files.
#pragma once

#include "tracks/trackfx.h"

// Creates the class as the track plug-in interface (list node flag 4) or as
// a filter; the creation's result.
HRESULT FxEntry_CreateObject(tKVFXENTRY* entry, REFCLSID clsid);
// CoCreateInstance that finds LADSPA classes not registered yet.
HRESULT TrackFx_CreateInstance(REFCLSID clsid, REFIID iid, void** out);
// Releases the plug-in, its parameters and its host under the "TrackFx"
// guard; after a fault the references are forgotten.
void FxEntry_ReleaseObjects(tKVFXENTRY* entry);
// The entry's object as IPersistStream: the plug-in, else the filter.
HRESULT FxEntry_GetPersist(const tKVFXENTRY* entry, IPersistStream** out);
// The current blob form from a persist object and the fields around it.
HRESULT FxBlob_Write(IPersistStream* persist, DWORD flags, REFCLSID clsid, HGLOBAL* blob, DWORD* size);
