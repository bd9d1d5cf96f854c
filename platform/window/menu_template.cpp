// Menus built from MENU and MENUEX templates, from memory or a module's
// resources. Every read is checked against the template's size, so a
// damaged template is refused rather than read past its end.
#include <cstring>
#include <string>

#include "platform/lasterror.h"
#include "platform/modules/resource.h"
#include "platform/window/menu_internal.h"

namespace {

// Limits the recursion of both readers, so nesting in a template cannot exhaust the stack.
constexpr int kMaxDepth = 32;
// A template handed over without its size is read at most this far.
constexpr size_t kUnsizedLimit = 1u << 20;

// A cursor over memory it neither copies nor owns. pos_ never passes size_, and the bounds check
// in Bytes relies on that.
class MenuTemplateReader {
 public:
  MenuTemplateReader(const BYTE* data, size_t size) : p_(data), size_(size) {}
  bool U16(WORD* v) { return Bytes(v, 2); }
  bool U32(DWORD* v) { return Bytes(v, 4); }
  bool Str(std::u16string* s) {
    s->clear();
    for (;;) {
      WORD c;
      if (!U16(&c)) return false;
      if (!c) return true;
      s->push_back(static_cast<char16_t>(c));
    }
  }
  // Records of MENUEX start on 4-byte boundaries of the template.
  bool Align4() {
    // Rounds up, so 13 becomes 16 and 16 stays. It counts from the template's start, not from the
    // memory address.
    size_t next = (pos_ + 3) & ~static_cast<size_t>(3);
    if (next > size_) return false;
    pos_ = next;
    return true;
  }
  bool Seek(size_t pos) {
    if (pos > size_) return false;
    pos_ = pos;
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }

 private:
  template <typename T>
  bool Bytes(T* v, size_t n) {
    // Subtracting cannot wrap because pos_ is at most size_. With size 10 and position 9, a
    // two-byte read fails and the position stays.
    if (size_ - pos_ < n) return false;
    std::memcpy(v, p_ + pos_, n);  // little-endian, as the template is
    pos_ += n;
    return true;
  }
  const BYTE* p_;
  size_t size_;
  size_t pos_ = 0;
};

// MF_END is left out on purpose: it has the same value as MF_HILITE and would highlight the last
// item.
constexpr UINT kItemFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP;

bool ReadMenu(MenuTemplateReader& r, HMENU menu, int depth) {
  if (depth > kMaxDepth) return false;
  for (;;) {
    WORD flags, id = 0;
    std::u16string text;
    if (!r.U16(&flags)) return false;
    // Records of popups carry no id, so reading one would shift everything after it.
    if (!(flags & MF_POPUP) && !r.U16(&id)) return false;
    if (!r.Str(&text)) return false;
    UINT add = flags & kItemFlags;
    if (flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      if (!ReadMenu(r, sub, depth + 1) ||
          !AppendMenuW(menu, add | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
        // Until it is appended, the submenu belongs to no menu and must be destroyed here;
        // afterwards it goes with its parent.
        DestroyMenu(sub);
        return false;
      }
    } else if ((flags & MF_SEPARATOR) || (!flags && !id && text.empty())) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, add, id, text.c_str());
    }
    // Tested after any submenu has been read, so the flag ends this level and not the nested one.
    if (flags & MF_END) return true;
  }
}

bool ReadMenuEx(MenuTemplateReader& r, HMENU menu, int depth) {
  if (depth > kMaxDepth) return false;
  for (;;) {
    DWORD type, state, id;
    WORD flags;
    std::u16string text;
    if (!r.Align4() || !r.U32(&type) || !r.U32(&state) || !r.U32(&id) || !r.U16(&flags) || !r.Str(&text))
      return false;
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    info.fType = type;
    info.fState = state;
    info.wID = id;
    if (!(type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) {
      info.fMask |= MIIM_STRING;
      // Points into text, which lives until the end of this pass and so outlasts the insertion.
      info.dwTypeData = text.data();
    }
    HMENU sub = nullptr;
    if (flags & 0x01) {
      DWORD helpId;
      // The help id is not kept, but it must be read to reach the first nested record.
      if (!r.Align4() || !r.U32(&helpId)) return false;
      sub = CreatePopupMenu();
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = sub;
      if (!ReadMenuEx(r, sub, depth + 1)) {
        DestroyMenu(sub);
        return false;
      }
    }
    // Position -1 appends at the end, keeping the template's order.
    if (!InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &info)) {
      if (sub) DestroyMenu(sub);
      return false;
    }
    if (flags & 0x80) return true;
  }
}

HMENU Load(const void* data, size_t size) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  MenuTemplateReader r(static_cast<const BYTE*>(data), size);
  WORD version, offset;
  // The offset counts from the end of the 4-byte header, so an offset of 4 starts the items at
  // byte 8. Other versions are refused before any menu is made.
  bool ok = r.U16(&version) && r.U16(&offset) && (version == 0 || version == 1) && r.Seek(4 + size_t{offset});
  HMENU menu = ok ? CreateMenu() : nullptr;
  // A template of known size may hold no items at all.
  if (ok && !r.AtEnd()) ok = version == 0 ? ReadMenu(r, menu, 0) : ReadMenuEx(r, menu, 0);
  if (!ok) {
    if (menu) DestroyMenu(menu);
    // Set after DestroyMenu, so that call cannot replace the error the caller sees.
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return menu;
}

}  // namespace

HMENU Plat_LoadMenuTemplate(const void* data, size_t size) { return Load(data, size); }

// The real size is unknown, so reading normally stops at the records' end flags and the limit is
// only an upper bound.
extern "C" HMENU LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate) { return Load(menuTemplate, kUnsizedLimit); }

extern "C" HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  HRSRC res = FindResourceW(instance, name, RT_MENU);
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(instance, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return nullptr;
  return Load(bytes, SizeofResource(instance, res));
}
