// What the placement control's files share.
#pragma once

#include "tarnk/controls/placement.h"

inline tKVPLACEMENT* Pl_Record(HWND hwnd) { return reinterpret_cast<tKVPLACEMENT*>(GetWindowLongPtrW(hwnd, 0)); }
inline LONG Pl_Count(const tKVPLACEMENT* p) { return p->items ? p->items->count : 0; }
inline tKVPLACEITEM* Pl_Item(const tKVPLACEMENT* p, LONG i) { return static_cast<tKVPLACEITEM*>(p->items->items) + i; }

void Pl_DefaultItem(tKVPLACEITEM* item, double x, double y);
// Appends a copy; false when the list is at its maximum or cannot grow.
bool Pl_Append(tKVPLACEMENT* p, const tKVPLACEITEM& item);
void Pl_Delete(tKVPLACEMENT* p, LONG index);
// Sends notification `code` for item `index` with the two items.
void Pl_Notify(tKVPLACEMENT* p, UINT code, INT index, const tKVPLACEITEM& before, const tKVPLACEITEM& after);
LRESULT Pl_Message(tKVPLACEMENT* p, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
LRESULT Pl_Create(HWND hwnd, const CREATESTRUCTW* cs);
void Pl_Destroy(HWND hwnd);

// Geometry: the item's point and extent in client coordinates.
POINT Pl_Point(const tKVPLACEMENT* p, const tKVPLACEITEM& item);
RECT Pl_Extent(const tKVPLACEMENT* p, const tKVPLACEITEM& item);
// The edge arrow's box; false when the item shows none. `edge` gets 0 left,
// 1 top, 2 right, 3 bottom.
bool Pl_ArrowBox(const tKVPLACEMENT* p, const tKVPLACEITEM& item, RECT* box, int* edge);
void Pl_Paint(tKVPLACEMENT* p, HDC dc);
