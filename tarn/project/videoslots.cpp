// Video slots: records, their locks and the rebuild of their resources.
#include "project/videoslots.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/threads/thread.h"
#include "project/projprefs.h"
#include "host/services.h"

namespace {

constexpr DWORD kVideoFormatDirty = 0x40000u;

std::atomic<const tKVVIDEOLAYEROPS*> g_videoLayer{nullptr};

bool Slots_OnGuiThread() { return Host_GuiThreadId() == GetCurrentThreadId(); }

// Returns null for a null project, a missing list or an index outside 0..count - 1, so callers
// pass indexes unchecked (a current slot of -1 included) and test only the result.
tKVVIDEOSLOT* Slots_At(tKVPROJECT* p, LONG index) {
  if (!p || !p->videoSlots || index < 0 || index >= p->videoSlots->count) return nullptr;
  return static_cast<tKVVIDEOSLOT**>(p->videoSlots->items)[index];
}

// A preference that is zero, negative or not a number fails the comparison and gives 30.
double Slots_DefaultRate() {
  const double rate = ProjPrefs_GetDouble(kPrefDefaultFrameRate);
  return rate > 0 ? rate : 30.0;
}

// Takes no lock of its own; Rebuild and VideoSlot_FreeResources enter the slot's lock first. The
// pointer is cleared only after the layer's callback, which still needs it to find what to
// release.
void Slots_FreeLocked(tKVVIDEOSLOT* slot) {
  slot->built = 0;
  ++slot->changes;
  if (const tKVVIDEOLAYEROPS* layer = g_videoLayer.load(); layer && layer->free) layer->free(slot);
  slot->resources = nullptr;
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use here. Null removes the layer.
void VideoSlot_SetLayer(const tKVVIDEOLAYEROPS* ops) { g_videoLayer.store(ops); }
const tKVVIDEOLAYEROPS* VideoSlot_GetLayer() { return g_videoLayer.load(); }

void VideoSlot_InitFormat(tKVVIDEOFORMAT* f) {
  *f = tKVVIDEOFORMAT{};
  f->formatType = 28;
  f->width = 4;
  f->height = 3;
  f->pixelFormat[0] = 1;
  f->pixelFormat[2] = 1;
  f->horizontalScale = f->verticalScale = 1;
  f->scaledWidth = f->width;
  f->scaledHeight = f->height;
  f->rateDivisor = 1;
  // The numerator stays 0 here, so the first rebuild without a given rate computes 0 / 1 and
  // overwrites this default; Project_GetVideoSlotFrameRate puts it back when asked.
  f->frameRate = Slots_DefaultRate();
  f->flags = 0x2 | 0x4 | 0x8;
  f->progressiveFieldMode = 3;
  f->interlacedFieldMode = 2;
  f->fieldMode = 3;
  f->lastWord = 1;
}

HRESULT Project_CreateVideoSlots(tKVPROJECT* p) {
  if (!p || !p->videoSlots) return E_INVALIDARG;
  const tKVVIDEOLAYEROPS* layer = g_videoLayer.load();
  // With no layer, or one that has no outputCount, the count is 0 and the call succeeds without
  // adding a slot.
  const LONG count = layer && layer->outputCount ? layer->outputCount() : 0;
  for (LONG i = 0; i < count; ++i) {
    auto* slot = new (std::nothrow) tKVVIDEOSLOT{};
    if (!slot) return E_OUTOFMEMORY;
    InitializeCriticalSection(&slot->lock);
    // The count before the insertion becomes the slot's index. Unlocking looks the slot up again
    // by this number to rebuild it, so it must stay equal to the slot's position in the list.
    slot->index = static_cast<DWORD>(p->videoSlots->count);
    VideoSlot_InitFormat(&slot->format);
    // Until the insertion succeeds the slot belongs to this function, which must undo the lock and
    // the allocation itself. Slots added by earlier passes stay in the list for
    // Project_FreeVideoSlots.
    if (FAILED(KvList_InsertPtr(p->videoSlots, -1, slot))) {
      DeleteCriticalSection(&slot->lock);
      delete slot;
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

void Project_FreeVideoSlots(tKVPROJECT* p) {
  if (!p || !p->videoSlots) return;
  for (LONG i = p->videoSlots->count - 1; i >= 0; --i) {
    tKVVIDEOSLOT* slot = Slots_At(p, i);
    // The layer lets go of its resources while the slot still exists; the lock and the memory
    // follow. The list entries themselves are dropped after the loop.
    Slots_FreeLocked(slot);
    DeleteCriticalSection(&slot->lock);
    delete slot;
  }
  KvList_DeleteList(p->videoSlots, 0, p->videoSlots->count, TRUE);
}

LONG Project_GetVideoSlotCount(tKVPROJECT* p) { return p && p->videoSlots ? p->videoSlots->count : 0; }

DWORD Project_GetVideoStreamIndex(tKVPROJECT* p, int which) {
  if (!p) return 0;
  return which ? p->videoWords[0] : p->videoWords[1];
}

LONG Project_CountVideoSlots(tKVPROJECT* p, int which) { return which ? 0 : Project_GetVideoSlotCount(p); }

tKVVIDEOSLOT* Project_LockVideoSlot(tKVPROJECT* p, LONG index, int mode) {
  tKVVIDEOSLOT* slot = Slots_At(p, index);
  // A null return means nothing was entered. Any mode other than 0 enters the lock on the GUI
  // thread too, but only mode 1 counts a user.
  if (!slot || (mode == 0 && Slots_OnGuiThread())) return slot;
  EnterCriticalSection(&slot->lock);
  if (mode == 1) {
    ++slot->users;
    ++slot->lockCount;
  }
  return slot;
}

// Must get the same mode as the matching lock call and run on the same thread, since both decide
// from these whether the lock was entered. The rebuild flag has an effect in mode 1 only.
void Project_UnlockVideoSlot(tKVPROJECT* p, tKVVIDEOSLOT* slot, int mode, BOOL rebuild) {
  if (!slot) return;
  if (mode == 0 && Slots_OnGuiThread()) return;  // it was not entered
  bool rebuildNow = false;
  if (mode == 1) {
    --slot->users;
    // With nested mode 1 locks on one thread users goes 2, 1, 0, and only the unlock that reaches
    // 0 can rebuild. The flag of an inner unlock is not remembered.
    rebuildNow = rebuild && slot->users <= 0;
  }
  LeaveCriticalSection(&slot->lock);
  // Both calls enter the lock themselves and find the slot by its index, so they run after this
  // function has left it.
  if (rebuildNow) {
    VideoSlot_FreeResources(p, static_cast<LONG>(slot->index));
    VideoSlot_Rebuild(p, nullptr, static_cast<LONG>(slot->index));
  }
}

void Project_UnlockVideoSlotAt(tKVPROJECT* p, LONG index, int mode, BOOL rebuild) {
  Project_UnlockVideoSlot(p, Slots_At(p, index), mode, rebuild);
}

HRESULT VideoSlot_Rebuild(tKVPROJECT* p, const tKVVIDEOFORMAT* format, LONG index) {
  tKVVIDEOSLOT* slot = Slots_At(p, index);
  if (!slot) return E_INVALIDARG;
  EnterCriticalSection(&slot->lock);  // held without counting a user
  tKVVIDEOFORMAT& f = slot->format;
  // A null format keeps the stored one and just derives its dependent fields again.
  if (format) f = *format;
  f.fieldMode = f.interlaced ? f.interlacedFieldMode : f.progressiveFieldMode;
  // Field mode 1 doubles the divisors, but for interlaced formats only. Width 720 with a
  // horizontal scale of 2 in mode 1 gives 720 / (2 * 2) = 180; the same format not interlaced
  // stays at 720.
  const DWORD k = f.fieldMode == 1 ? 2 : 1;
  const DWORD hDiv = f.interlaced ? (f.horizontalScale ? f.horizontalScale : 1) * k : 1;
  const DWORD vDiv = f.interlaced ? (f.verticalScale ? f.verticalScale : 1) * k : 1;
  // Integer division can reach 0, as in 3 / 4, so the scaled size is held at 1 or more.
  f.scaledWidth = f.width / hDiv ? f.width / hDiv : 1;
  f.scaledHeight = f.height / vDiv ? f.height / vDiv : 1;
  // The rate follows from its two parts: 30000 / 1001 gives about 29.97. A zero divisor leaves the
  // stored rate alone.
  if (f.rateDivisor) f.frameRate = f.rateNumerator / f.rateDivisor;
  HRESULT hr = S_OK;
  // A rebuild replaces what the slot holds; building over it would lose it.
  if (slot->resources) Slots_FreeLocked(slot);
  // One rebuild can raise the counter by more than one: replacing resources and then failing to
  // build adds 3. Its size is therefore no count of rebuilds.
  ++slot->changes;
  // Without a layer hr stays S_OK and the slot counts as built. The callback runs with the slot's
  // lock held.
  if (const tKVVIDEOLAYEROPS* layer = g_videoLayer.load(); layer && layer->build) hr = layer->build(slot);
  // After a failed build the layer's free is called as well, so that anything partly made is
  // released and built returns to 0.
  if (SUCCEEDED(hr))
    slot->built = 1;
  else
    Slots_FreeLocked(slot);
  LeaveCriticalSection(&slot->lock);
  return hr;
}

void VideoSlot_FreeResources(tKVPROJECT* p, LONG index) {
  tKVVIDEOSLOT* slot = Slots_At(p, index);
  if (!slot) return;
  EnterCriticalSection(&slot->lock);
  Slots_FreeLocked(slot);
  LeaveCriticalSection(&slot->lock);
}

double Project_GetVideoSlotFrameRate(tKVPROJECT* p, LONG index) {
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, index, 0);
  if (!slot) return Slots_DefaultRate();
  // Stores the default as well as returning it, so later readers of the format see the same rate.
  if (slot->format.frameRate <= 0) slot->format.frameRate = Slots_DefaultRate();
  const double rate = slot->format.frameRate;
  Project_UnlockVideoSlot(p, slot, 0, FALSE);
  return rate;
}

// Returns 0 and leaves the outputs untouched when there is no such slot. formatData64 must have
// room for 64 bytes.
double Project_GetVideoSlotFormat(tKVPROJECT* p, LONG index, DWORD* type, BYTE* formatData64, SIZE* size) {
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, index, 0);
  if (!slot) return 0;
  if (type) *type = slot->format.formatType;
  if (formatData64) std::memcpy(formatData64, slot->format.formatData, sizeof(slot->format.formatData));
  if (size) *size = SIZE{static_cast<LONG>(slot->format.width), static_cast<LONG>(slot->format.height)};
  const double rate = slot->format.frameRate;
  Project_UnlockVideoSlot(p, slot, 0, FALSE);
  return rate;
}

// A zero type, a null size or a null format block keeps the stored value. S_OK says that the
// format was stored; the result of the rebuild is not passed on.
HRESULT Project_SetVideoSlotFormat(tKVPROJECT* p, LONG index, DWORD type, const BYTE* formatData64,
                                   const SIZE* size, double rate) {
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, index, 1);
  if (!slot) return E_INVALIDARG;
  tKVVIDEOFORMAT& f = slot->format;
  if (type) f.formatType = type;
  if (size) {
    f.width = static_cast<DWORD>(size->cx > 0 ? size->cx : 1);
    f.height = static_cast<DWORD>(size->cy > 0 ? size->cy : 1);
  }
  if (formatData64) {
    std::memcpy(f.formatData, formatData64, sizeof(f.formatData));
    // The rate is taken as a numerator over the stored divisor, and only together with a format
    // block. With a divisor of 1, 24 gives 24 frames per second.
    if (rate > 0) f.rateNumerator = rate;
    if (f.rateDivisor) f.frameRate = f.rateNumerator / f.rateDivisor;
  }
  Project_SetDirty(p, kVideoFormatDirty);
  Project_UnlockVideoSlot(p, slot, 1, TRUE);
  return S_OK;
}

HRESULT Project_GetVideoSlotScaling(tKVPROJECT* p, LONG index, POINT* scale, DWORD* fieldMode, DWORD* interlaced) {
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, index, 0);
  if (!slot) return E_INVALIDARG;
  const tKVVIDEOFORMAT& f = slot->format;
  const LONG k = f.interlacedFieldMode == 1 ? 2 : 1;
  if (scale) *scale = POINT{static_cast<LONG>(f.horizontalScale) * k, static_cast<LONG>(f.verticalScale) * k};
  if (fieldMode) *fieldMode = f.interlacedFieldMode;
  if (interlaced) *interlaced = f.interlaced;
  Project_UnlockVideoSlot(p, slot, 0, FALSE);
  return S_OK;
}

HRESULT Project_SetVideoSlotScaling(tKVPROJECT* p, LONG index, POINT scale, DWORD fieldMode, DWORD interlaced) {
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, index, 1);
  if (!slot) return E_INVALIDARG;
  slot->format.horizontalScale = scale.x > 0 ? static_cast<DWORD>(scale.x) : 1;
  slot->format.verticalScale = scale.y > 0 ? static_cast<DWORD>(scale.y) : 1;
  // Only the interlaced choice is stored; the rebuild started by the unlock derives the mode in
  // force and the scaled size from it.
  slot->format.interlacedFieldMode = fieldMode;
  slot->format.interlaced = interlaced;
  Project_UnlockVideoSlot(p, slot, 1, TRUE);
  return S_OK;
}

LONG Project_SelectVideoSlot(tKVPROJECT* p, LONG index, int second) {
  if (!p) return -1;
  const LONG last = Project_GetVideoSlotCount(p) - 1;
  // With two slots, 5 becomes 1 and -7 becomes -1. With no slots last is -1, so every index ends
  // as -1, meaning no slot.
  const LONG clamped = index < -1 ? -1 : index > last ? last : index;
  if (second) return p->currentSlot2 = clamped;
  p->currentSlot = clamped;
  if (clamped >= 0) {
    VideoSlot_FreeResources(p, clamped);
    VideoSlot_Rebuild(p, nullptr, clamped);
  }
  return clamped;
}

void Project_RebuildVideoSlots(tKVPROJECT* p) {
  // Every slot loses its resources but only the current one is built again; the others stay
  // unbuilt until they are selected or their format is changed.
  for (LONG i = 0; i < Project_GetVideoSlotCount(p); ++i) VideoSlot_FreeResources(p, i);
  if (p && p->currentSlot >= 0) VideoSlot_Rebuild(p, nullptr, p->currentSlot);
}
