// Bus attachments and the bus controls that make undo steps.
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"

namespace {

// Keeps attachment nodes on buses and carries out the mixer strips' control changes. A control
// setter calls the installed callback, in some cases inside an undo step, and then tells the bus's
// nodes through Bus_NotifyAttachments, leaving out one kind. The node list hangs on the bus
// itself, so finding a node needs no project, but the bus's pointer must be cleared whenever its
// list is destroyed. A node that was added is freed through its own ops when it is removed,
// replaced or swept with the project's buses.
constexpr DWORD kAttachRefusedA = 0;
constexpr DWORD kAttachRefusedB = 6;
tKVBUSCONTROLS g_busControls;

bool BusAttach_Refused(DWORD kind) { return kind == kAttachRefusedA || kind == kAttachRefusedB; }

// The bus's attachment list rides in the first word of its user pair.
tKVLIST* BusAttach_List(IKVMixerIn* bus) {
  DWORD_PTR first = 0, second = 0;
  // A bus that cannot answer for its user pair is treated like one without attachments.
  if (!bus || FAILED(bus->GetUserPair(&first, &second))) return nullptr;
  return reinterpret_cast<tKVLIST*>(first);
}

LONG BusAttach_Find(tKVLIST* list, DWORD kind) {
  if (!list) return -1;
  auto** nodes = static_cast<tKVBUSATTACHMENT**>(list->items);
  for (LONG i = 0; i < list->count; ++i)
    if (nodes[i]->kind == kind) return i;
  return -1;
}

void BusAttach_Destroy(tKVBUSATTACHMENT* node) {
  // A node without ops or without a destroy function is only unlinked by the callers, not freed.
  if (node && node->ops && node->ops->destroy) node->ops->destroy(node);
}

// Main and audio buses can share a base because their indexes differ: main is 0 and audio buses
// count from 1, so base 282 gives 282 for main and 283 for the first audio bus. A result of 0
// means the change makes no undo step.
DWORD BusAttach_UndoBase(EBUSTYPE type, DWORD mainBase, DWORD fxBase, DWORD synthBase) {
  switch (type) {
    case KVBUS_MAIN:
    case KVBUS_AUDIO: return mainBase;
    case KVBUS_EFFECT: return fxBase;
    case KVBUS_SYNTH: return synthBase;
    default: return 0;
  }
}

// Runs `change` inside an undo step of `undoType` unless the newest step is
// already a run of the same control on this bus.
template <class Change>
HRESULT BusAttach_WithUndo(tKVPROJECT* project, IKVMixerIn* bus, DWORD undoType, DWORD undoMode, Change change) {
  tKVUNDOJOURNAL* journal = project ? Project_GetUndoManager(project) : nullptr;
  const EBUSTYPE type = bus->GetBusType();
  // These cases still make the change, only without an undo step of their own.
  if (undoMode != 1 || !journal || !undoType || type == KVBUS_PREVIEW) return change();
  const DWORD index = static_cast<DWORD>(Bus_GetIndex(bus));
  // Room for 64 entries of three words each; the first two are compared below as bus index and bus
  // type.
  DWORD pairs[3 * 64] = {};
  DWORD count = 0;
  Undo_ReadStepItemPairs(journal, undoType, pairs, 64, &count);
  for (DWORD i = 0; i < count; ++i)
    if (pairs[3 * i] == index && pairs[3 * i + 1] == type) return change();  // the step already holds this bus
  Undo_Begin(project, undoType, nullptr);
  // Recorded before the change runs, so that the step holds the state to go back to. Later moves
  // of the same run return above without recording again, and undo therefore leads back to before
  // the first move.
  Undo_RecordMixer(project, type, index, kUndoKindBusGains);
  const HRESULT hr = change();
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  return hr;
}

}  // namespace

tKVBUSATTACHMENT* Bus_FindAttachment(IKVMixerIn* bus, DWORD kind) {
  if (BusAttach_Refused(kind)) return nullptr;
  tKVLIST* list = BusAttach_List(bus);
  const LONG at = BusAttach_Find(list, kind);
  return at < 0 ? nullptr : static_cast<tKVBUSATTACHMENT**>(list->items)[at];
}

HRESULT Bus_RemoveAttachment(IKVMixerIn* bus, DWORD kind) {
  if (BusAttach_Refused(kind)) return E_UNEXPECTED;
  tKVLIST* list = BusAttach_List(bus);
  const LONG at = BusAttach_Find(list, kind);
  if (at < 0) return S_FALSE;
  tKVBUSATTACHMENT* node = static_cast<tKVBUSATTACHMENT**>(list->items)[at];
  // Unlinked before it is destroyed, so a lookup made from the node's destroy function no longer
  // finds it.
  KvList_DeleteList(list, at, 1, FALSE);
  BusAttach_Destroy(node);
  // A bus with no nodes left keeps no list: a bus outside any project is
  // never swept by Project_FreeBusAttachments.
  if (list->count == 0) {
    KvList_Destroy(list);
    // Without this the next lookup would read the destroyed list through the bus.
    bus->SetUserPair(0, 0);
  }
  return S_OK;
}

HRESULT Bus_AddAttachment(IKVMixerIn* bus, tKVBUSATTACHMENT* node) {
  if (!bus || !node) return E_INVALIDARG;
  if (BusAttach_Refused(node->kind)) return E_UNEXPECTED;
  // The node of that kind goes first: removing a bus's last node frees its list.
  Bus_RemoveAttachment(bus, node->kind);
  tKVLIST* list = BusAttach_List(bus);
  if (!list) {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, sizeof(void*), 4, 4, 0, 0, 0, 0));
    // A bus that cannot keep the list cannot keep the node either.
    if (FAILED(bus->SetUserPair(reinterpret_cast<DWORD_PTR>(list), 0))) {
      KvList_Destroy(list);
      return E_NOTIMPL;
    }
  }
  node->bus = bus;
  return KvList_InsertPtr(list, -1, node);
}

void Bus_NotifyAttachments(IKVMixerIn* bus, DWORD exceptKind, DWORD code) {
  // No node can have kind 6, so as the excepted kind it serves to silence the notification
  // altogether. Kind 0 matches no node either, but it gets past this test and reaches every node
  // that has a notify function.
  if (exceptKind == kAttachRefusedB) return;
  tKVLIST* list = BusAttach_List(bus);
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVBUSATTACHMENT* node = static_cast<tKVBUSATTACHMENT**>(list->items)[i];
    if (node->kind != exceptKind && node->ops && node->ops->notify) node->ops->notify(node, code);
  }
}

// Finds the buses through the project's list, so it has to run before that list is released. The
// nodes are destroyed in place and the list goes as a whole.
void Project_FreeBusAttachments(tKVPROJECT* project) {
  for (LONG i = 0; i < Project_GetBusListCount(project); ++i) {
    IKVMixerIn* bus = Project_GetBus(project, i);
    tKVLIST* list = BusAttach_List(bus);
    if (!list) continue;
    for (LONG k = 0; k < list->count; ++k) BusAttach_Destroy(static_cast<tKVBUSATTACHMENT**>(list->items)[k]);
    KvList_Destroy(list);
    bus->SetUserPair(0, 0);
  }
}

// The table is copied, so the caller's need not outlive the call. Null empties it, and controls A
// and B then answer E_NOTIMPL.
void Bus_SetControls(const tKVBUSCONTROLS* controls) { g_busControls = controls ? *controls : tKVBUSCONTROLS{}; }

HRESULT Bus_SetControlA(tKVPROJECT* project, IKVMixerIn* bus, double a, double b, DWORD notifyKind, DWORD undoMode) {
  if (!bus) return E_INVALIDARG;
  const DWORD base = BusAttach_UndoBase(bus->GetBusType(), 282, 449, 675);
  // The index is part of the undo type, which keeps runs on different buses apart: audio bus 3
  // gives 282 + 3 = 285, effect bus 3 gives 449 + 3 = 452.
  const DWORD undoType = base ? base + static_cast<DWORD>(Bus_GetIndex(bus)) : 0;
  // What the bus answers is passed on: a control nobody installed changes nothing heard.
  const HRESULT hr = BusAttach_WithUndo(project, bus, undoType, undoMode, [&] {
    return g_busControls.controlA ? g_busControls.controlA(bus, a, b) : E_NOTIMPL;
  });
  // Sent even when the control failed. `notifyKind` names the kind that is left out, not the one
  // addressed.
  Bus_NotifyAttachments(bus, notifyKind, 3);
  return hr;
}

HRESULT Bus_SetControlB(tKVPROJECT* project, IKVMixerIn* bus, double a, DWORD notifyKind, DWORD undoMode) {
  if (!bus) return E_INVALIDARG;
  const DWORD undoType = 481 + static_cast<DWORD>(Bus_GetIndex(bus));
  const HRESULT hr = BusAttach_WithUndo(project, bus, undoType, undoMode, [&] {
    return g_busControls.controlB ? g_busControls.controlB(bus, a) : E_NOTIMPL;
  });
  Bus_NotifyAttachments(bus, notifyKind, 4);
  return hr;
}

HRESULT Bus_SetControlC(tKVPROJECT* project, IKVMixerIn* bus, const double values[5], DWORD notifyKind,
                        DWORD undoMode) {
  if (!bus || !values) return E_INVALIDARG;
  // Soft synths get base 0 here, unlike in Bus_SetControlA, so this control makes no undo step for
  // them.
  const DWORD base = BusAttach_UndoBase(bus->GetBusType(), 282, 449, 0);
  const DWORD undoType = base ? base + static_cast<DWORD>(Bus_GetIndex(bus)) : 0;
  // A drag opens the step on its first move (1) and closes it on the last (2).
  if (project && undoType && undoMode == 1 && SUCCEEDED(Undo_Begin(project, undoType, nullptr))) {
    Undo_RecordMixer(project, bus->GetBusType(), static_cast<DWORD>(Bus_GetIndex(bus)), kUndoKindBusGains);
    Undo_MarkChanged(project);
  }
  const HRESULT hr = g_busControls.controlC ? g_busControls.controlC(bus, values, 1.0) : E_NOTIMPL;
  // Moves between the first and the last pass another mode and neither open nor close a step; they
  // fall into the one already open.
  if (project && undoType && undoMode == 2) Undo_End(project, FAILED(hr) ? 1 : 0);
  Bus_NotifyAttachments(bus, notifyKind, 10);
  return S_OK;
}

HRESULT Bus_SetControlD(IKVMixerIn* bus, double a, DWORD notifyKind) {
  if (!bus) return E_INVALIDARG;
  if (g_busControls.controlD) g_busControls.controlD(bus, a);
  Bus_NotifyAttachments(bus, notifyKind, 7);
  return S_OK;
}

HRESULT Bus_SetControlF(IKVMixerIn* bus, double a, DWORD notifyKind) {
  if (!bus) return E_INVALIDARG;
  if (g_busControls.controlF) g_busControls.controlF(bus, a);
  Bus_NotifyAttachments(bus, notifyKind, 5);
  return S_OK;
}

void Project_NotifyAllBuses(DWORD kind, DWORD code) {
  // Works on the current project, and does nothing when there is none.
  tKVPROJECT* project = Project_GetCurrent();
  for (LONG i = 0; project && i < Project_GetBusListCount(project); ++i)
    Bus_NotifyAttachments(Project_GetBus(project, i), kind, code);
}
