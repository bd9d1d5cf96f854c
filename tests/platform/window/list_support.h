// Helpers of the list and combo box tests: strings as LPARAMs, the
// notifications a parent heard, keys, and where a list's item is.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window/listview.h"
#include "win_support.h"

namespace list_test {

inline LPARAM Str(const char16_t* s) { return reinterpret_cast<LPARAM>(s); }

// The notification codes `parent` got from control `id`, in order.
inline std::vector<int> NotesOf(HWND parent, int id) {
  std::vector<int> out;
  for (const win_test::Logged& l : win_test::Log())
    if (l.hwnd == parent && l.msg == WM_COMMAND && LOWORD(l.wParam) == id) out.push_back(HIWORD(l.wParam));
  return out;
}

// Presses and releases a key, then dispatches what it made.
inline void Key(UINT vk) {
  Plat_InjectKey(vk, true);
  Plat_InjectKey(vk, false);
  win_test::Pump();
}

// The screen centre of a list's item.
inline POINT ItemPoint(HWND list, int i) {
  RECT r{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  return p;
}

// The labels of a list view's items, in order.
inline std::vector<std::u16string> ListViewLabels(HWND list) {
  std::vector<std::u16string> out;
  for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i) {
    WCHAR name[64] = {};
    LVITEMW it{};
    it.pszText = name;
    it.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    out.push_back(name);
  }
  return out;
}

// A list of square images of `size` pixels, one of each colour.
inline HIMAGELIST SolidImageList(int size, const std::vector<COLORREF>& colours) {
  const int count = static_cast<int>(colours.size());
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, count, 1);
  HDC screen = GetDC(nullptr);
  HBITMAP strip = CreateCompatibleBitmap(screen, size * count, size);
  ReleaseDC(nullptr, screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, strip);
  for (int i = 0; i < count; ++i) {
    RECT cell{i * size, 0, (i + 1) * size, size};
    HBRUSH brush = CreateSolidBrush(colours[static_cast<size_t>(i)]);
    FillRect(mem, &cell, brush);
    DeleteObject(brush);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  ImageList_Add(list, strip, nullptr);
  DeleteObject(strip);
  return list;
}

}  // namespace list_test
