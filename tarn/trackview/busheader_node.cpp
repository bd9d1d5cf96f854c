// The bus header record: attached to its bus as the node of kind 3, it
// keeps the row's minimized flag and height (saved as a 16-byte block of
// little-endian words: size, version, flags, height) and the bus's
// envelope set, saved after the block.
#include <new>

#include "mixer/busmenus.h"
#include "prefs/prefs.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/project.h"
#include "tarnk/engine/imixerin.h"
#include "trackview/busheader.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kBhOwnerBus = 5;
constexpr DWORD kBhFlagMinimized = 0x1;

void BhNode_Destroy(tKVBUSATTACHMENT* node) { BusHeader_Free(reinterpret_cast<tKVBUSHEADER*>(node)); }

constexpr tKVBUSATTACHMENTOPS kBhNodeOps{nullptr, nullptr, BhNode_Destroy};

tKVBUSHEADER* BhNew(IKVMixerIn* bus) {
  auto* header = new (std::nothrow) tKVBUSHEADER{};
  if (!header) return nullptr;
  header->node = {&kBhNodeOps, KVBUSNODE_ENVELOPES, bus};
  header->rowHeight = static_cast<int>(g_kvPrefs.defaultTrackHeight);
  if (header->rowHeight < KVBUSROW_MIN) header->rowHeight = KVBUSROW_MIN;
  header->owner = {kBhOwnerBus, bus};
  EnvEdit_InitForTrackView(&header->envelopes, &header->owner);
  header->project = Project_GetCurrent();
  MixerBus_GetName(bus, header->name, KVBUSHEADER_NAMECHARS);
  return header;
}

HRESULT BhNode_Save(tKVBUSATTACHMENT* node, IStream* stream) {
  // The node stream starts with its kind word.
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, KVBUSNODE_ENVELOPES));
  return BusHeader_Save(reinterpret_cast<tKVBUSHEADER*>(node), stream);
}

HRESULT BhNode_Load(IStream* stream, IKVMixerIn* bus, tKVBUSATTACHMENT** out) {
  *out = nullptr;
  tKVBUSHEADER* header = BhNew(bus);
  if (!header) return E_OUTOFMEMORY;
  const HRESULT hr = BusHeader_Load(header, stream);
  if (FAILED(hr)) {
    BusHeader_Free(header);
    return hr;
  }
  *out = &header->node;
  return S_OK;
}

tKVENVELOPESET* BhNode_Envelopes(tKVBUSATTACHMENT* node) { return &reinterpret_cast<tKVBUSHEADER*>(node)->envelopes; }

constexpr tKVBUSNODEKIND kBhNodeKind{BhNode_Save, BhNode_Load, BhNode_Envelopes};

}  // namespace

tKVBUSHEADER* BusHeader_Get(IKVMixerIn* bus) {
  tKVBUSATTACHMENT* node = bus ? Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) : nullptr;
  return node && node->ops == &kBhNodeOps ? reinterpret_cast<tKVBUSHEADER*>(node) : nullptr;
}

tKVBUSHEADER* BusHeader_Ensure(tKVTRACKVIEW* view, IKVMixerIn* bus) {
  if (!bus) return nullptr;
  tKVBUSHEADER* header = BusHeader_Get(bus);
  if (!header) {
    header = BhNew(bus);
    if (!header) return nullptr;
    if (FAILED(Bus_AddAttachment(bus, &header->node))) {
      BusHeader_Free(header);
      return nullptr;
    }
  }
  header->view = view;
  if (view && view->project) header->project = view->project;
  if (!header->layout && FAILED(BusHeader_CreateLayout(header))) return header;
  return header;
}

HRESULT BusHeader_CreateLayout(tKVBUSHEADER* header) {
  if (!header) return E_POINTER;
  if (header->layout) return S_OK;
  header->layout = new (std::nothrow) tKVBUSROWLAYOUT{};
  if (!header->layout) return E_OUTOFMEMORY;
  // The name is refreshed whenever the header is initialised.
  MixerBus_GetName(header->node.bus, header->name, KVBUSHEADER_NAMECHARS);
  return S_OK;
}

void BusHeader_Free(tKVBUSHEADER* header) {
  if (!header) return;
  if (header->layout) {
    if (header->layout->panControl) {
      PanInst_Deinit(header->layout->panControl);
      delete header->layout->panControl;
    }
    delete header->layout;
  }
  EnvEdit_FreeEnvelopes(&header->envelopes);
  delete header;
}

HRESULT BusHeader_Save(const tKVBUSHEADER* header, IStream* stream) {
  if (!header || !stream) return E_POINTER;
  BYTE block[KVBUSHEADER_BLOCKBYTES] = {};
  Payload_Put32(block, 0, KVBUSHEADER_BLOCKBYTES);
  Payload_Put32(block, 4, KVBUSHEADER_VERSION);
  Payload_Put32(block, 8, header->minimized ? kBhFlagMinimized : 0);
  Payload_Put32(block, 12, static_cast<DWORD>(header->rowHeight));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, block, KVBUSHEADER_BLOCKBYTES));
  return EnvelopeSet_Persist(&header->envelopes, stream, TRUE);
}

HRESULT BusHeader_Load(tKVBUSHEADER* header, IStream* stream) {
  if (!header || !stream) return E_POINTER;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // A stream without the block goes straight to the envelope set.
  if (size == KVBUSHEADER_BLOCKBYTES) {
    BYTE block[KVBUSHEADER_BLOCKBYTES] = {};
    ULONG read = 0;
    KV_RETURN_IF_FAILED(stream->Read(block, KVBUSHEADER_BLOCKBYTES, &read));
    if (read == KVBUSHEADER_BLOCKBYTES && Payload_Get32(block, 0) == read &&
        Payload_Get32(block, 4) == KVBUSHEADER_VERSION) {
      header->minimized = (Payload_Get32(block, 8) & kBhFlagMinimized) ? 1 : 0;
      const LONG height = Payload_GetI32(block, 12);
      header->rowHeight = height < KVBUSROW_MIN ? KVBUSROW_MIN : height > KVBUSROW_MAX ? KVBUSROW_MAX : height;
    } else if (read != KVBUSHEADER_BLOCKBYTES) {
      return KVERR_FILEREAD;
    }
  }
  EnvEdit_FreeEnvelopes(&header->envelopes);
  return EnvelopeSet_ReadInto(stream, TRUE, &header->envelopes, &header->owner, nullptr);
}

void BusHeader_InstallNodeKind() { BusNode_SetKind(KVBUSNODE_ENVELOPES, &kBhNodeKind); }
void BusHeader_UninstallNodeKind() { BusNode_SetKind(KVBUSNODE_ENVELOPES, nullptr); }
