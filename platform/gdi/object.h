// GDI objects and their handles.
//
// A handle is the object's address, checked against a table of live objects
// so a stale or foreign handle fails instead of crashing. Objects selected
// into a DC are deleted once they are deselected.
#pragma once

#include <atomic>

#include "platform/gdi/gdidefs.h"

enum class GdiKind { Pen, Brush, Font, Bitmap, Region, Dc, Icon, Palette };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiKind kind;
  bool stock = false;
  // DCs (and saved states) holding it; stock objects sit in every DC of
  // every thread.
  std::atomic<int> selections{0};
  std::atomic<bool> deletePending{false};
  // GetObject's answer: bytes written (or needed when out is null).
  virtual int Describe(int size, void* out) const {
    (void)size;
    (void)out;
    return 0;
  }
};

// Enters a new object into the table; returns its handle.
HGDIOBJ GdiAdd(GdiObject* object);
// The live object behind a handle, or null.
GdiObject* GdiFind(HGDIOBJ h);
template <class T>
T* GdiGet(HGDIOBJ h, GdiKind kind) {
  GdiObject* o = GdiFind(h);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
// Selection bookkeeping: a deselected object whose deletion was asked for
// goes away.
void GdiRetain(HGDIOBJ h);
void GdiRelease(HGDIOBJ h);
// Removes and frees an object regardless of selections (DCs, icons).
void GdiDestroy(HGDIOBJ h);

extern "C" {
PLATAPI BOOL DeleteObject(HGDIOBJ h);
PLATAPI HGDIOBJ GetStockObject(int which);
PLATAPI DWORD GetObjectType(HGDIOBJ h);
PLATAPI int GetObjectW(HGDIOBJ h, int size, LPVOID out);
}
#define GetObject GetObjectW
