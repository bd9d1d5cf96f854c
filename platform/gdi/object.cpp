// The table of live GDI objects and the calls common to every kind.
#include "platform/gdi/object.h"

#include <mutex>
#include <unordered_set>

#include "platform/lasterror.h"

namespace {

// Keeps the set of live objects that decides whether a handle is valid, and governs when an object
// is freed. GdiAdd enters an object, GdiFind vouches for it, and GdiDestroy takes it out and
// deletes it. Deletion may be put off: DeleteObject only marks an object that is still selected,
// and the GdiRelease that drops its count to zero then destroys it. One mutex guards the set.
std::mutex& TableLock() {
  static std::mutex m;
  return m;
}

std::unordered_set<GdiObject*>& ObjectTable() {
  // Allocated once and not deleted, so the set is still there for destructors that run at exit.
  static auto* t = new std::unordered_set<GdiObject*>;
  return *t;
}

}  // namespace

HGDIOBJ GdiAdd(GdiObject* object) {
  std::lock_guard<std::mutex> lock(TableLock());
  ObjectTable().insert(object);
  return object;
}

GdiObject* GdiFind(HGDIOBJ h) {
  if (!h) return nullptr;
  std::lock_guard<std::mutex> lock(TableLock());
  auto* o = static_cast<GdiObject*>(h);
  return ObjectTable().count(o) ? o : nullptr;
}

void GdiRetain(HGDIOBJ h) {
  if (GdiObject* o = GdiFind(h)) ++o->selections;
}

void GdiRelease(HGDIOBJ h) {
  GdiObject* o = GdiFind(h);
  if (!o) return;
  if (--o->selections <= 0 && o->deletePending) GdiDestroy(h);
}

void GdiDestroy(HGDIOBJ h) {
  GdiObject* o = nullptr;
  {
    // The lock ends before the delete below: an object's destructor may then call GdiFind or
    // GdiRelease without locking this non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(TableLock());
    auto it = ObjectTable().find(static_cast<GdiObject*>(h));
    if (it == ObjectTable().end()) return;
    o = *it;
    ObjectTable().erase(it);
  }
  delete o;
}

extern "C" {

BOOL DeleteObject(HGDIOBJ h) {
  GdiObject* o = GdiFind(h);
  if (!o || o->kind == GdiKind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects report success but stay alive, as the DCs share them.
  if (o->stock) return TRUE;
  // Still selected somewhere: it goes when the last DC lets go of it.
  if (o->selections > 0) {
    o->deletePending = true;
    return TRUE;
  }
  GdiDestroy(h);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
  GdiObject* o = GdiFind(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Dc: return OBJ_MEMDC;
    case GdiKind::Palette: return OBJ_PAL;
    default: return 0;
  }
}

int GetObjectW(HGDIOBJ h, int size, LPVOID out) {
  GdiObject* o = GdiFind(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return o->Describe(size, out);
}

}  // extern "C"
