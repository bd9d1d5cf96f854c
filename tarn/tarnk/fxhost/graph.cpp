/*
 * Creates and tears down one effect chain and keeps its settings: name, clock, numbered
 * properties, preset states, user record and host callback. The plug-ins hang on the linked list
 * from head_, and a setter that concerns them stores the value in the graph and walks that list to
 * hand it to each host. Selecting a state goes through SetBypassAll, and works only once
 * BuildStates has made the list of states. The dialogs run on the live graph, which holds an extra
 * reference to itself while they are open.
 */
#include "tarnk/fxhost/graph.h"

#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/window/wnd.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/fxhost/chaindlg.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/fxhost/pagesdlg.h"
#include "tarnk/fxhost/pluginenum.h"
#include "tarnk/fxhost/wrapper.h"

namespace {

// Copies at most capacity - 1 characters and then ends the text, so capacity must be at least 1.
// With capacity 4, "abcdef" becomes "abc"; a null source gives an empty text.
void CopyName(LPWSTR out, size_t capacity, LPCWSTR in) {
  size_t n = 0;
  for (; in && in[n] && n + 1 < capacity; ++n) out[n] = in[n];
  out[n] = 0;
}

}  // namespace

CKvGraph::CKvGraph() : PlatComObject(0) { InitializeCriticalSection(&lock_); }

CKvGraph::~CKvGraph() {
  // The hosts go first, while the pool, the media types, the clock and the lock that they can
  // reach through the graph still exist.
  Disconnect();
  RemoveAll();
  // Before the pool: the allocator leaves the pool's list as it goes.
  firstInput_ = nullptr;
  lastOutput_ = nullptr;
  allocator_ = nullptr;
  delete pool_;
  // Both pointers may name the same media type, which must then be deleted only once.
  if (outputType_ != inputType_) KvMediaType_Delete(outputType_);
  KvMediaType_Delete(inputType_);
  FreeStates();
  delete userRecord_;
  if (clock_) KvFx_ClockUnknown(clock_)->Release();
  DeleteCriticalSection(&lock_);
}

HRESULT CKvGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_KvGraph;
  return S_OK;
}

HRESULT CKvGraph::InitNew() {
  // A graph that already holds a loaded chain can't be started afresh.
  if (loaded_) return E_UNEXPECTED;
  BufferSetup();
  return S_OK;
}

void CKvGraph::SetName(LPCWSTR name) { CopyName(name_, KVGRAPH_NAME_CHARS, name); }

HRESULT CKvGraph::GetName(LPWSTR name) {
  if (!name) return E_POINTER;
  // Copies the whole array and not just the text, so the caller's buffer must have room for
  // KVGRAPH_NAME_CHARS characters.
  std::memcpy(name, name_, sizeof(name_));
  return S_OK;
}

HRESULT CKvGraph::GetDescription(LPWSTR description) {
  if (!description) return E_POINTER;
  std::memcpy(description, description_, sizeof(description_));
  return S_OK;
}

// A graph limited to one plug-in gets the chooser, any other limit the chain editor. Only the
// chooser hands back a wrapper; after the editor it stays null. While the pages window is open
// neither runs and the result is S_FALSE.
HRESULT CKvGraph::EditChain(HWND parent, IKvFilterWrapper** wrapper, DWORD) {
  if (wrapper) *wrapper = nullptr;
  if (pagesOpen_) return S_FALSE;
  AddRef();  // the dialog may run for a while; keep the graph alive
  const LPARAM self = reinterpret_cast<LPARAM>(this);
  if (maximum_ == 1) {
    // -1 means the dialog could not be opened, so the extra reference must be given back here too.
    if (KvFx_RunChainDialog(KVCHAINDLG_CHOOSER, parent, KvFx_ChooserProc, self) == -1) {
      Release();
      return E_FAIL;
    }
    if (wrapper && head_ && head_->wrapper)
      head_->wrapper->QueryInterface(IID_IKvFilterWrapper, reinterpret_cast<void**>(wrapper));
  } else if (KvFx_RunChainDialog(KVCHAINDLG_EDITOR, parent, KvFx_ChainEditorProc, self) == -1) {
    Release();
    return E_FAIL;
  }
  Release();
  return S_OK;
}

// Shows the plug-ins' property pages, modeless when bit 0 of flags is set and modal otherwise.
// Only the modeless way fills window, since a modal window is gone by the time the call returns.
// An empty chain opens nothing and gives S_FALSE.
HRESULT CKvGraph::ShowPlugInPages(DWORD flags, HWND parent, HWND* window) {
  if (window) *window = nullptr;
  if (count_ == 0) return S_FALSE;
  auto* ctx = new (std::nothrow) tKVPAGESCTX{(flags & 1) ? TRUE : FALSE, this};
  if (!ctx) return E_OUTOFMEMORY;
  bool owned = false;
  LPCDLGTEMPLATEW tmpl = KvFx_PagesDialogTemplate(KVPAGESDLG_WINDOW, &owned);
  if (!tmpl) {
    delete ctx;
    return S_FALSE;
  }
  // Set before the window is made, because a modal one handles messages inside the call below and
  // EditChain must already refuse by then.
  pagesOpen_ = TRUE;
  if (ctx->modeless) {
    // The window frees its context and lets go of the graph when it goes.
    AddRef();
    HWND made = KvCreateDialogIndirectParam(KVLANG_KERNEL, tmpl, parent, KvFx_PagesProc, reinterpret_cast<LPARAM>(ctx));
    // Windows needs the template only while it creates the dialog, so an owned one can go even
    // though the window stays open.
    if (owned) GlobalFree(const_cast<LPDLGTEMPLATEW>(tmpl));
    if (!made) {
      pagesOpen_ = FALSE;
      delete ctx;
      Release();
      return S_FALSE;
    }
    if (window) *window = made;
    ShowWindow(made, SW_SHOW);
    return S_OK;
  }
  AddRef();  // the window may run for a while; keep the graph alive
  const INT_PTR ended =
      KvDialogBoxIndirectParam(KVLANG_KERNEL, tmpl, parent, KvFx_PagesProc, reinterpret_cast<LPARAM>(ctx));
  if (owned) GlobalFree(const_cast<LPDLGTEMPLATEW>(tmpl));
  delete ctx;
  pagesOpen_ = FALSE;
  Release();
  return ended == -1 ? S_FALSE : S_OK;  // a window that never opened is no success
}

HRESULT CKvGraph::SetSyncSource(IReferenceClock* clock) {
  // The new clock is referenced before the old one is released; setting the same clock again could
  // otherwise drop its last reference in between.
  if (clock) KvFx_ClockUnknown(clock)->AddRef();
  if (clock_) KvFx_ClockUnknown(clock_)->Release();
  clock_ = clock;
  for (tKVCHAINNODE* n = head_; n; n = n->next)
    if (n->host && n->host->PlugIn()) n->host->PlugIn()->SetSyncSource(clock_);
  return S_OK;
}

HRESULT CKvGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = clock_;
  if (!clock_) return E_NOINTERFACE;
  // The caller gets a reference of its own and has to release it.
  KvFx_ClockUnknown(clock_)->AddRef();
  return S_OK;
}

// The id decides the type that value must point to: LONGLONG for the duration, LONG for the
// maximum, text for the name and DWORD for the switches. Only the name may be null, which clears
// it.
HRESULT CKvGraph::SetProperty(DWORD id, const void* value) {
  if (!value && id != KVGRAPH_PROP_NAME) return E_POINTER;
  switch (id) {
    case KVGRAPH_PROP_DURATION:
      duration_ = *static_cast<const LONGLONG*>(value);
      // Buffers depend on the format as well, so without an input format the new duration is just
      // stored.
      if (inputType_) BufferSetup();
      return S_OK;
    case KVGRAPH_PROP_MAXIMUM: {
      const LONG maximum = *static_cast<const LONG*>(value);
      // Any negative value means no limit and is kept as -1. A limit below the present length is
      // refused and the old one stays: with three plug-ins, 2 gives S_FALSE and 3 is accepted.
      if (maximum < 0) {
        maximum_ = -1;
        return S_OK;
      }
      if (maximum < count_) return S_FALSE;
      maximum_ = maximum;
      return S_OK;
    }
    case KVGRAPH_PROP_COUNT: return E_NOTIMPL;
    case KVGRAPH_PROP_NAME:
      SetName(static_cast<LPCWSTR>(value));
      return S_OK;
    case KVGRAPH_PROP_BYPASSALL: return SetBypassAll(*static_cast<const DWORD*>(value) ? TRUE : FALSE);
    case KVGRAPH_PROP_FOLLOWOUTPUT:
      followOutput_ = *static_cast<const DWORD*>(value) ? TRUE : FALSE;
      return S_OK;
    case KVGRAPH_PROP_DEFERSETUP:
      deferSetup_ = *static_cast<const DWORD*>(value) ? TRUE : FALSE;
      return S_OK;
    default: return E_NOTIMPL;
  }
}

HRESULT CKvGraph::GetProperty(DWORD id, void* value) {
  if (!value) return E_POINTER;
  switch (id) {
    case KVGRAPH_PROP_DURATION: *static_cast<LONGLONG*>(value) = duration_; return S_OK;
    case KVGRAPH_PROP_MAXIMUM: *static_cast<LONG*>(value) = maximum_; return S_OK;
    case KVGRAPH_PROP_COUNT: *static_cast<LONG*>(value) = count_; return S_OK;
    case KVGRAPH_PROP_NAME: std::memcpy(value, name_, sizeof(name_)); return S_OK;
    case KVGRAPH_PROP_BYPASSALL: *static_cast<DWORD*>(value) = bypassAll_; return S_OK;
    case KVGRAPH_PROP_FOLLOWOUTPUT: *static_cast<DWORD*>(value) = followOutput_; return S_OK;
    default: return E_NOTIMPL;
  }
}

HRESULT CKvGraph::Reserved(DWORD, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CKvGraph::SetBypassAll(BOOL bypass) {
  // Brought to exactly TRUE or FALSE, since it is compared with each proxy's own flag below; a
  // caller's 2 would differ from TRUE.
  bypass = bypass ? TRUE : FALSE;
  for (tKVCHAINNODE* n = head_; n; n = n->next) {
    CKvSourceProxy* proxy = n->host ? n->host->Proxy() : nullptr;
    if (proxy && proxy->GetBypass() != bypass) {
      // The proxy would end bypass all while it is being set.
      proxy->CKvHostFilterBase::SetBypass(bypass);
      // Proxy and sink stand at the two ends of a plug-in and have to agree on the bypass.
      if (proxy->Sink()) proxy->Sink()->SetBypass(bypass);
    }
  }
  bypassAll_ = bypass;
  return S_OK;
}

HRESULT CKvGraph::SetSkipBypassed(BOOL skip) {
  skipBypassed_ = skip ? TRUE : FALSE;
  for (tKVCHAINNODE* n = head_; n; n = n->next)
    if (n->host && n->host->Proxy()) n->host->Proxy()->SetSkipBypassed(skipBypassed_);
  return S_OK;
}

// Makes the three built-in states once; later calls find the list and return. If memory runs out
// the list is just shorter, and stateCount_ still matches it.
void CKvGraph::BuildStates() {
  if (states_) return;
  const struct {
    DWORD id;
    UINT text;
  } defaults[] = {{0, KVFX_STR_STATE_DEFAULT}, {1, KVFX_STR_STATE_DEFAULTALL}, {2, KVFX_STR_STATE_BYPASSALL}};
  // Points at the link to fill next, so states are appended in table order and a state's index
  // equals its id.
  tKVNAMEDSTATE** tail = &states_;
  for (const auto& d : defaults) {
    auto* state = new (std::nothrow) tKVNAMEDSTATE{};
    if (!state) break;
    state->id = d.id;
    CopyName(state->name, KVGRAPH_STATE_NAME_CHARS, KvFx_String(d.text));
    *tail = state;
    tail = &state->next;
    ++stateCount_;
  }
  currentState_ = 0;
}

void CKvGraph::FreeStates() {
  while (states_) {
    tKVNAMEDSTATE* next = states_->next;
    delete[] static_cast<BYTE*>(states_->data);
    delete states_;
    states_ = next;
  }
  stateCount_ = 0;
}

HRESULT CKvGraph::GetStateCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = stateCount_;
  return S_OK;
}

// Finds a state by id. With no buffer or a length below 1 it still returns S_OK for a known id, so
// a caller can test whether a state exists.
HRESULT CKvGraph::GetStateName(LONG id, LPWSTR name, LONG length) {
  tKVNAMEDSTATE* state = states_;
  while (state && static_cast<LONG>(state->id) != id) state = state->next;
  if (!state) return S_FALSE;
  if (length < 1 || !name) return S_OK;
  CopyName(name, static_cast<size_t>(length), state->name);
  return S_OK;
}

HRESULT CKvGraph::SelectState(LONG index) {
  if (!states_) return E_UNEXPECTED;
  // Only the states that exist can be selected.
  if (index < 0 || index >= stateCount_) return S_FALSE;
  if (index == currentState_) return S_OK;
  currentState_ = index;
  // States 0 and 1 both end the bypass of the whole chain and state 2 starts it.
  if (index == 0 || index == 1) SetBypassAll(FALSE);
  if (index == 2) SetBypassAll(TRUE);
  return S_OK;
}

HRESULT CKvGraph::GetCurrentState(LONG* index) {
  if (!index) return E_POINTER;
  *index = currentState_;
  return S_OK;
}

HRESULT CKvGraph::GetUserRecord(tKVGRAPHUSERRECORD* record) {
  if (!record) return E_POINTER;
  if (!userRecord_) {
    *record = tKVGRAPHUSERRECORD{};
    return S_OK;
  }
  *record = *userRecord_;
  record->name[KVGRAPH_USER_NAME_CHARS - 1] = 0;
  return S_OK;
}

HRESULT CKvGraph::SetUserRecord(const tKVGRAPHUSERRECORD* record) {
  if (!record) return E_POINTER;
  // The record is allocated at the first call and reused afterwards; if that allocation fails
  // nothing has been stored.
  if (!userRecord_ && !(userRecord_ = new (std::nothrow) tKVGRAPHUSERRECORD{})) return E_FAIL;
  userRecord_->guid = record->guid;
  CopyName(userRecord_->name, KVGRAPH_USER_NAME_CHARS, record->name);
  userRecord_->value1 = record->value1;
  userRecord_->value2 = record->value2;
  return S_OK;
}

HRESULT CKvGraph::EnumPlugIns(IKvEnumPlugIns** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return KvFx_CreatePlugInEnum(head_, count_, out);
}

// Returns the previous setting, so that a caller can change it for one load and put it back.
BOOL CKvGraph::SetClearOnLoadFailure(BOOL clear) {
  const BOOL old = clearOnLoadFailure_;
  clearOnLoadFailure_ = clear;
  return old;
}

BOOL CKvGraph::SetReportLoadErrors(BOOL report) {
  const BOOL old = reportLoadErrors_;
  reportLoadErrors_ = report;
  return old;
}

HRESULT CKvGraph::SetHostCallback(KVHOSTCALLBACK callback, void* context) {
  // Runs while the old callback and context are still stored, so the hosts let go of them before
  // the pointers change.
  if (hostCallback_ && !callback) {
    for (tKVCHAINNODE* n = head_; n; n = n->next) {
      if (!n->host) continue;
      n->host->UnregisterAutomation();
      n->host->DropFxHost();
    }
  }
  hostCallback_ = callback;
  hostContext_ = context;
  for (tKVCHAINNODE* n = head_; n; n = n->next) {
    if (!n->host) continue;
    n->host->RegisterAutomation();
    n->host->SetUpFxHost();
  }
  return S_OK;
}

HRESULT CKvGraph::NotifyGraph(UINT code, DWORD nodeId, IMediaParams* params, IMediaParamInfo* info,
                              LONGLONG start, LONGLONG duration, DWORD flags) {
  // Without a callback the answer is 1, which is S_FALSE: a success code that still differs from
  // S_OK.
  if (!hostCallback_) return 1;
  // Six input channels mark the call as surround, in addition to the caller's own flags.
  if (InputChannels() == 6) flags |= KVHOST_FLAG_SURROUND;
  return hostCallback_(this, code, hostContext_, nodeId, params, info, start, duration, flags);
}

// Gives 0 when the input type holds no wave format.
WORD CKvGraph::InputChannels() const {
  const WAVEFORMATEX* format = KvMediaType_Wave(inputType_);
  return format ? format->nChannels : 0;
}

HRESULT KvAudio_CreateGraphObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* graph = new (std::nothrow) CKvGraph();
  if (!graph) return E_OUTOFMEMORY;
  // Keeps the graph referenced during the query. If the interface is not supported, this is the
  // last reference and the graph ends with it.
  PlatComPtr<CKvGraph> held(graph);
  return held->QueryInterface(iid, out);
}

HRESULT KvGraph_CreateInstance(REFIID iid, void** out) { return KvAudio_CreateGraphObject(iid, out); }
