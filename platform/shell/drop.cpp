/*
 * Reads and builds the global memory blocks that carry dropped file names. Each query takes the
 * handle as such a block and copies the header out; a name query parses the whole list again, so
 * nothing is kept between calls. The builder lays out a block of the same form with UTF-16 names,
 * and finishing frees it, after which the handle must not be used.
 */
#include "platform/shell/drop.h"

#include <cstring>

#include "platform/memory.h"

namespace {

// The names of a block as a list of UTF-16 strings; 8-bit names are read as
// the system's code page. Stops at the block's end even without the final
// empty name.
std::vector<std::u16string> ReadNames(HDROP drop) {
  std::vector<std::u16string> names;
  HGLOBAL mem = reinterpret_cast<HGLOBAL>(drop);
  SIZE_T size = GlobalSize(mem);
  if (size < sizeof(DROPFILES)) return names;
  const BYTE* base = static_cast<const BYTE*>(GlobalLock(mem));
  if (!base) return names;
  DROPFILES head;
  std::memcpy(&head, base, sizeof head);
  // An offset inside the header or past the block gives an empty list, just as a block without
  // names does.
  if (head.pFiles >= sizeof(DROPFILES) && head.pFiles < size) {
    const BYTE* p = base + head.pFiles;
    const BYTE* end = base + size;
    size_t unit = head.fWide ? 2 : 1;
    while (p + unit <= end) {
      std::u16string name;
      while (p + unit <= end) {
        char16_t c;
        // Copied bytewise because the names may start at an odd offset.
        if (head.fWide) std::memcpy(&c, p, 2);
        else c = static_cast<unsigned char>(*p);
        p += unit;
        if (!c) break;
        name.push_back(c);
      }
      if (name.empty()) break;
      names.push_back(std::move(name));
    }
  }
  GlobalUnlock(mem);
  return names;
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT capacity) {
  if (!drop) return 0;
  std::vector<std::u16string> names = ReadNames(drop);
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::u16string& name = names[index];
  if (!buffer) return static_cast<UINT>(name.size());
  if (capacity == 0) return 0;
  // One place is kept for the terminator: a 10-character name with capacity 4 gives 3 characters
  // and returns 3.
  size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  std::memcpy(buffer, name.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  HGLOBAL mem = reinterpret_cast<HGLOBAL>(drop);
  if (!drop || !pt || GlobalSize(mem) < sizeof(DROPFILES)) return FALSE;
  DROPFILES head;
  std::memcpy(&head, GlobalLock(mem), sizeof head);
  GlobalUnlock(mem);
  *pt = head.pt;
  return !head.fNC;
}

void DragFinish(HDROP drop) {
  if (drop) GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

HDROP Plat_CreateDropBlock(const std::vector<std::u16string>& names, POINT pt) {
  // Starts at 1 for the final empty name: names of 3 and 5 characters need 1 + 4 + 6 = 11 units.
  // The loop below never writes that last unit; GMEM_ZEROINIT has already made it zero.
  SIZE_T chars = 1;
  for (const std::u16string& n : names) chars += n.size() + 1;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(char16_t));
  if (!mem) return nullptr;
  BYTE* base = static_cast<BYTE*>(GlobalLock(mem));
  DROPFILES head{sizeof(DROPFILES), pt, FALSE, TRUE};
  std::memcpy(base, &head, sizeof head);
  BYTE* p = base + sizeof head;
  for (const std::u16string& n : names) {
    std::memcpy(p, n.c_str(), (n.size() + 1) * sizeof(char16_t));
    p += (n.size() + 1) * sizeof(char16_t);
  }
  GlobalUnlock(mem);
  return reinterpret_cast<HDROP>(mem);
}
