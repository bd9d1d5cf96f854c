// The bus header record: attached to its bus as the node of kind 3, it
// keeps the row's minimized flag and height (saved as a 16-byte block of
// little-endian words: size, version, flags, height) and the bus's
// envelope set, saved after the block.
#include <algorithm>
#include <climits>
#include <new>

#include "mixer/busmenus.h"
#include "prefs/prefs.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/project.h"
#include "project/projcurrent.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tracks/envelope_draw.h"
#include "tarnk/engine/imixerin.h"
#include "trackview/busheader.h"
#include "trackview/trackview.h"
#include "video/fxautomation_bus.h"

namespace {

constexpr DWORD kBhOwnerBus = 5;
constexpr DWORD kBhFlagMinimized = 0x1;

void BhNode_Destroy(tKVBUSATTACHMENT* node) { BusEnvHolder_Destroy(reinterpret_cast<tKVBUSENVHOLDER*>(node)); }

constexpr tKVBUSATTACHMENTOPS kBhNodeOps{nullptr, nullptr, BhNode_Destroy};

// Initialise and refresh: the current project and the bus's name.
void BhRefresh(tKVBUSENVHOLDER* holder) {
  holder->project = Project_GetCurrent();
  MixerBus_GetName(holder->node.bus, holder->name, KVBUSENVHOLDER_NAMECHARS);
}

tKVBUSENVHOLDER* BhNew(IKVMixerIn* bus) {
  auto* holder = new (std::nothrow) tKVBUSENVHOLDER{};
  if (!holder) return nullptr;
  holder->node = {&kBhNodeOps, KVBUSNODE_ENVELOPES, bus};
  holder->rowHeight = static_cast<int>(g_kvPrefs.defaultTrackHeight);
  if (holder->rowHeight < KVBUSROW_MIN) holder->rowHeight = KVBUSROW_MIN;
  holder->owner = {kBhOwnerBus, bus};
  EnvEdit_InitForTrackView(&holder->envelopes, &holder->owner);
  // A bus row runs on without an end.
  holder->envelopes.endLimit = LLONG_MAX;
  // Every effect parameter's envelope is shown until one is picked.
  holder->envelopes.activeEffectId = -1;
  BhRefresh(holder);
  return holder;
}

// The holder's ties to the view that shows its row.
void BhBindView(tKVBUSENVHOLDER* holder, tKVTRACKVIEW* view) {
  holder->view = view;
  if (view && view->project) holder->project = view->project;
  if (!holder->layout) BusHeader_CreateLayout(holder);
}

// The bus state writes the node's kind word before it and reads it back
// before the load: the holder's stream is the block and the set alone.
HRESULT BhNode_Save(tKVBUSATTACHMENT* node, IStream* stream) {
  return BusEnvHolder_Save(reinterpret_cast<tKVBUSENVHOLDER*>(node), stream);
}

HRESULT BhNode_Load(IStream* stream, IKVMixerIn* bus, tKVBUSATTACHMENT** out) {
  *out = nullptr;
  HRESULT hr = S_OK;
  tKVBUSENVHOLDER* holder = BusEnvHolder_Create(stream, bus, &hr);
  if (!holder) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // A holder read back in place of the bus's own (an undo step) takes over
  // its effects' automation: the chain announced them once, when it was set.
  if (tKVBUSENVHOLDER* old = BusEnvHolder_Get(bus)) {
    ProjectLock lock(Project_GetCurrent(), ProjectLock::kWrite);
    holder->fxStates = old->fxStates;
    old->fxStates = nullptr;
  }
  *out = &holder->node;
  return S_OK;
}

tKVENVELOPESET* BhNode_Envelopes(tKVBUSATTACHMENT* node) { return &reinterpret_cast<tKVBUSENVHOLDER*>(node)->envelopes; }
tKVLIST** BhNode_FxStates(tKVBUSATTACHMENT* node) { return &reinterpret_cast<tKVBUSENVHOLDER*>(node)->fxStates; }

constexpr tKVBUSNODEKIND kBhNodeKind{BhNode_Save, BhNode_Load, BhNode_Envelopes, BhNode_FxStates};

// An envelope edit's undo record of a bus: the bus as the mixer keeps it.
HRESULT BhRecordBus(tKVPROJECT* project, void* owner) {
  auto* o = static_cast<tKVBUSENVOWNER*>(owner);
  if (!o || !o->bus) return E_POINTER;
  return Undo_RecordMixer(project, o->bus->GetBusType(), static_cast<DWORD>(std::max<LONG>(0, Bus_GetIndex(o->bus))),
                          kUndoKindBusApplied);
}

}  // namespace

tKVBUSENVHOLDER* BusEnvHolder_Get(IKVMixerIn* bus) {
  tKVBUSATTACHMENT* node = bus ? Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) : nullptr;
  return node && node->ops == &kBhNodeOps ? reinterpret_cast<tKVBUSENVHOLDER*>(node) : nullptr;
}

tKVBUSENVHOLDER* BusEnvHolder_Create(IStream* stream, IKVMixerIn* bus, HRESULT* result) {
  if (result) *result = E_OUTOFMEMORY;
  if (!bus) {
    if (result) *result = E_POINTER;
    return nullptr;
  }
  // Projects are also read with no main view (rendering from the command
  // line): their buses keep their envelopes all the same.
  tKVBUSENVHOLDER* holder = BhNew(bus);
  if (!holder) return nullptr;
  const HRESULT hr = stream ? BusEnvHolder_Load(holder, stream) : S_OK;
  if (result) *result = hr;
  if (FAILED(hr)) {
    BusEnvHolder_Destroy(holder);
    return nullptr;
  }
  return holder;
}

HRESULT BusEnvHolder_CreateAll(tKVTRACKVIEW* view) {
  tKVPROJECT* project = view ? view->project : nullptr;
  if (!project || Project_GetBusListCount(project) <= 0) return E_FAIL;
  for (LONG i = 0; i < Project_GetBusListCount(project); ++i) {
    IKVMixerIn* bus = Project_GetBus(project, i);
    if (!bus) continue;
    const DWORD type = bus->GetBusType();
    if (type < KVBUS_MAIN || type > KVBUS_SYNTH) continue;
    if (tKVBUSENVHOLDER* holder = BusEnvHolder_Get(bus)) {
      BhRefresh(holder);
      BhBindView(holder, view);
      continue;
    }
    tKVBUSENVHOLDER* holder = BhNew(bus);
    if (!holder) return E_OUTOFMEMORY;
    const HRESULT hr = Bus_AddAttachment(bus, &holder->node);
    if (FAILED(hr)) {
      BusEnvHolder_Destroy(holder);
      return hr;
    }
    BhBindView(holder, view);
  }
  return S_OK;
}

HRESULT BusHeader_CreateLayout(tKVBUSENVHOLDER* header) {
  if (!header) return E_POINTER;
  if (header->layout) return S_OK;
  header->layout = new (std::nothrow) tKVBUSROWLAYOUT{};
  if (!header->layout) return E_OUTOFMEMORY;
  // The name is refreshed whenever the header is initialised.
  MixerBus_GetName(header->node.bus, header->name, KVBUSENVHOLDER_NAMECHARS);
  return S_OK;
}

void BusEnvHolder_Destroy(tKVBUSENVHOLDER* header) {
  if (!header) return;
  if (header->layout) {
    if (header->layout->panControl) {
      PanInst_Deinit(header->layout->panControl);
      delete header->layout->panControl;
    }
    delete header->layout;
  }
  FxAutomation_DestroyBusStates(header->fxStates, header->node.bus);
  header->fxStates = nullptr;
  EnvEdit_FreeEnvelopes(&header->envelopes);
  delete header;
}

HRESULT BusEnvHolder_Save(const tKVBUSENVHOLDER* header, IStream* stream) {
  if (!header || !stream) return E_POINTER;
  BYTE block[KVBUSENVHOLDER_BLOCKBYTES] = {};
  Payload_Put32(block, 0, KVBUSENVHOLDER_BLOCKBYTES);
  Payload_Put32(block, 4, KVBUSENVHOLDER_VERSION);
  Payload_Put32(block, 8, header->minimized ? kBhFlagMinimized : 0);
  Payload_Put32(block, 12, static_cast<DWORD>(header->rowHeight));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, block, KVBUSENVHOLDER_BLOCKBYTES));
  return EnvelopeSet_Persist(&header->envelopes, stream, TRUE);
}

HRESULT BusEnvHolder_Load(tKVBUSENVHOLDER* header, IStream* stream) {
  if (!header || !stream) return E_POINTER;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // A stream without the block goes straight to the envelope set.
  if (size == KVBUSENVHOLDER_BLOCKBYTES) {
    BYTE block[KVBUSENVHOLDER_BLOCKBYTES] = {};
    ULONG read = 0;
    KV_RETURN_IF_FAILED(stream->Read(block, KVBUSENVHOLDER_BLOCKBYTES, &read));
    if (read == KVBUSENVHOLDER_BLOCKBYTES && Payload_Get32(block, 0) == read &&
        Payload_Get32(block, 4) == KVBUSENVHOLDER_VERSION) {
      header->minimized = (Payload_Get32(block, 8) & kBhFlagMinimized) ? 1 : 0;
      const LONG height = Payload_GetI32(block, 12);
      header->rowHeight = height < KVBUSROW_MIN ? KVBUSROW_MIN : height > KVBUSROW_MAX ? KVBUSROW_MAX : height;
    } else if (read != KVBUSENVHOLDER_BLOCKBYTES) {
      return KVERR_FILEREAD;
    }
  }
  EnvEdit_FreeEnvelopes(&header->envelopes);
  const HRESULT hr = EnvelopeSet_ReadInto(stream, TRUE, &header->envelopes, &header->owner, nullptr);
  if (header->envelopes.endLimit <= 0) header->envelopes.endLimit = LLONG_MAX;
  return hr;
}

void BusEnvHolder_InstallNodeKind() {
  BusNode_SetKind(KVBUSNODE_ENVELOPES, &kBhNodeKind);
  EnvEdit_SetBusRecorder(BhRecordBus);
}
void BusEnvHolder_UninstallNodeKind() {
  BusNode_SetKind(KVBUSNODE_ENVELOPES, nullptr);
  EnvEdit_SetBusRecorder(nullptr);
}
