// Event audio sources: construction, the description record and the build.
#include "playback/eventsource.h"

#include <cstring>
#include <new>

void SourceDesc_Clear(tKVSOURCEDESC* desc) { std::memset(desc, 0, sizeof *desc); }

BOOL SourceDesc_Equal(const tKVSOURCEDESC* a, const tKVSOURCEDESC* b) {
  return std::memcmp(a, b, sizeof *a) == 0 ? TRUE : FALSE;
}

void EventSource_Construct(CEventSource* source) { new (source) CEventSource(); }
void EventSource_Destruct(CEventSource* source) { EventSource_Reset(source); }

HRESULT EventSource_Create(CEventSource** out) {
  *out = new (std::nothrow) CEventSource();
  return *out ? S_OK : E_OUTOFMEMORY;
}

void EventSource_Delete(CEventSource* source) {
  if (!source) return;
  EventSource_Destruct(source);
  delete source;
}

HRESULT EventSource_Prepare(CEventSource*, const tKVSOURCEPREPARE*) { return E_NOTIMPL; }
HRESULT EventSource_Build(CEventSource*, const tKVSOURCEDESC*) { return E_NOTIMPL; }
HRESULT EventSource_Update(CEventSource*, const tKVSOURCEDESC*) { return E_NOTIMPL; }
HRESULT EventSource_Reset(CEventSource* source) {
  source->built = 0;
  return S_OK;
}
HRESULT EventSource_Render(CEventSource* source, tKVSOURCESCRATCH*, LONGLONG, LONG, DWORD, void** out) {
  if (out) *out = nullptr;
  return source->built ? E_NOTIMPL : E_UNEXPECTED;
}
DWORD EventSource_GetScratchBytes(CEventSource*, LONGLONG, LONG) { return 0; }
LONG EventSource_GetChain(const CEventSource*, INT32*, double*, LONG) { return 0; }
HRESULT SourceScratch_Create(DWORD, BOOL, tKVSOURCESCRATCH** out) {
  *out = nullptr;
  return E_NOTIMPL;
}
void SourceScratch_Destroy(tKVSOURCESCRATCH** scratch) { *scratch = nullptr; }
HRESULT SourceScratch_Reserve(tKVSOURCESCRATCH*, DWORD) { return E_NOTIMPL; }
HRESULT SourceScratch_ReserveLoop(tKVSOURCESCRATCH*) { return E_NOTIMPL; }
