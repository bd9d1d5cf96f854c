// Resource lookup over a module's resource section.
//
// Section layout (written by tools/tarnrc, little-endian throughout, offsets
// from the start of the section, which is at least 8-byte aligned):
//
//   0   char[4]  magic "TRSC"
//   4   DWORD    version, 1
//   8   DWORD    count of directory entries
//   12  entry[count], 20 bytes each, sorted by type, then name, then
//       language, with no two entries equal:
//         +0  DWORD type   } a number 0..0xFFFF, or 0x80000000 | offset of a
//         +4  DWORD name   } name string
//         +8  WORD  language (LANGID)
//         +10 WORD  reserved, 0
//         +12 DWORD offset of the resource's bytes (8-byte aligned)
//         +16 DWORD size of the resource's bytes
//   name strings: WORD length (>= 1), that many UTF-16 units, a 0 unit;
//       names are stored upper-case (ASCII letters) and compared by code
//       unit; numbers sort before strings
//   the resources' bytes, in their Win32 binary forms
//
// Every offset and size is checked against the section's size where it is
// read; a language file is checked whole before it is accepted
// (Plat_ResourceSectionValid), so a damaged one is refused.
#include "platform/modules/resource.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/lasterror.h"
#include "platform/modules/module.h"

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 20;
constexpr DWORD kStringFlag = 0x80000000u;
constexpr DWORD kErrorResourceEnumUserStop = 15106;

DWORD Rd16(const BYTE* p) { return static_cast<DWORD>(p[0] | (p[1] << 8)); }
DWORD Rd32(const BYTE* p) { return Rd16(p) | (Rd16(p + 2) << 16); }

struct Section {
  const BYTE* data = nullptr;
  size_t size = 0;
  size_t count = 0;

  const BYTE* Entry(size_t k) const { return data + kHeaderSize + k * kEntrySize; }
  WORD Lang(size_t k) const { return static_cast<WORD>(Rd16(Entry(k) + 8)); }
};

bool ParseHeader(const BYTE* data, size_t size, Section* s) {
  if (!data || size < kHeaderSize || (reinterpret_cast<uintptr_t>(data) & 1) || std::memcmp(data, "TRSC", 4) != 0 ||
      Rd32(data + 4) != 1)
    return false;
  size_t count = Rd32(data + 8);
  if (count > (size - kHeaderSize) / kEntrySize) return false;
  *s = Section{data, size, count};
  return true;
}

bool OpenSection(HMODULE module, Section* s) {
  const BYTE* data = nullptr;
  size_t size = 0;
  if (!Plat_ModuleResources(module, &data, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!ParseHeader(data, size, s)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

// A type or name: a number or a string.
struct Id {
  bool valid = false;
  bool isString = false;
  WORD num = 0;
  std::u16string_view str;
};

Id ReadId(const Section& s, DWORD ref) {
  Id id;
  if (!(ref & kStringFlag)) {
    if (ref > 0xFFFF) return id;
    id.valid = true;
    id.num = static_cast<WORD>(ref);
    return id;
  }
  size_t off = ref & ~kStringFlag;
  if ((off & 1) || off > s.size || s.size - off < 2) return id;
  size_t len = Rd16(s.data + off);
  if (len == 0 || (s.size - off - 2) / 2 < len + 1 || Rd16(s.data + off + 2 + 2 * len) != 0) return id;
  id.valid = id.isString = true;
  id.str = std::u16string_view(reinterpret_cast<const char16_t*>(s.data + off + 2), len);
  return id;
}

int Compare(const Id& a, const Id& b) {
  if (a.isString != b.isString) return a.isString ? 1 : -1;
  if (!a.isString) return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
  int c = a.str.compare(b.str);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A name or type asked for: MAKEINTRESOURCE number, "#123", or a string.
struct Key {
  Id id;
  std::u16string storage;
};

bool MakeKey(LPCWSTR p, Key* k) {
  k->id = Id();
  if (IS_INTRESOURCE(p)) {
    k->id.valid = true;
    k->id.num = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
    return true;
  }
  if (!p[0]) return false;
  if (p[0] == u'#') {
    DWORD v = 0;
    size_t i = 1;
    for (; p[i] >= u'0' && p[i] <= u'9' && v <= 0xFFFF; ++i) v = v * 10 + static_cast<DWORD>(p[i] - u'0');
    if (i > 1 && !p[i] && v <= 0xFFFF) {
      k->id.valid = true;
      k->id.num = static_cast<WORD>(v);
      return true;
    }
  }
  k->storage = p;
  for (char16_t& c : k->storage)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  k->id.valid = k->id.isString = true;
  k->id.str = k->storage;
  return true;
}

// First entry in [lo, hi) whose field (0 type, 4 name) is not less than key,
// or (upper) greater than key. Entries whose ids cannot be read compare as
// greater, which only makes a damaged section's resources unreachable.
size_t Bound(const Section& s, size_t lo, size_t hi, size_t field, const Id& key, bool upper) {
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    Id id = ReadId(s, Rd32(s.Entry(mid) + field));
    int c = id.valid ? Compare(id, key) : 1;
    if (upper ? c <= 0 : c < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void Range(const Section& s, size_t field, const Id& key, size_t* lo, size_t* hi) {
  size_t a = Bound(s, *lo, *hi, field, key, false);
  size_t b = Bound(s, a, *hi, field, key, true);
  *lo = a;
  *hi = b;
}

// The entry's bytes, or false when they lie outside the section.
bool EntryData(const Section& s, size_t k, const BYTE** data, DWORD* size) {
  size_t off = Rd32(s.Entry(k) + 12), len = Rd32(s.Entry(k) + 16);
  if (off > s.size || len > s.size - off) return false;
  *data = s.data + off;
  *size = static_cast<DWORD>(len);
  return true;
}

// Index of the entry an HRSRC points at, or false when it is not one of the
// module's entries.
bool EntryIndex(const Section& s, HRSRC r, size_t* k) {
  auto p = reinterpret_cast<const BYTE*>(r);
  const BYTE* first = s.data + kHeaderSize;
  if (p < first || p >= first + s.count * kEntrySize || (p - first) % kEntrySize) return false;
  *k = static_cast<size_t>(p - first) / kEntrySize;
  return true;
}

// The entries of `type` (and of `name`, unless it is NULL) in the module's
// section, as [*lo, *hi); sets the last error and returns false when there
// are none.
bool Locate(HMODULE module, LPCWSTR type, LPCWSTR name, Section* s, size_t* lo, size_t* hi) {
  Key t, n;
  if (!type || !MakeKey(type, &t) || (name && !MakeKey(name, &n))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!OpenSection(module, s)) return false;
  *lo = 0;
  *hi = s->count;
  Range(*s, 0, t.id, lo, hi);
  if (*lo == *hi) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (!name) return true;
  Range(*s, 4, n.id, lo, hi);
  if (*lo == *hi) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return true;
}

HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD lang) {
  Section s;
  size_t lo, hi;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!Locate(module, type, name, &s, &lo, &hi)) return nullptr;
  WORD primary = PRIMARYLANGID(lang);
  auto pick = [&](auto match) -> HRSRC {
    for (size_t k = lo; k < hi; ++k)
      if (match(s.Lang(k))) return reinterpret_cast<HRSRC>(const_cast<BYTE*>(s.Entry(k)));
    return nullptr;
  };
  HRSRC r = nullptr;
  if (!r) r = pick([&](WORD l) { return l == lang; });
  if (!r) r = pick([&](WORD l) { return l == MAKELANGID(primary, SUBLANG_NEUTRAL); });
  if (!r) r = pick([&](WORD l) { return l == MAKELANGID(primary, SUBLANG_DEFAULT); });
  if (!r) r = pick([&](WORD l) { return PRIMARYLANGID(l) == primary; });
  if (!r) r = pick([&](WORD l) { return l == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL); });
  if (!r) r = pick([&](WORD l) { return l == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US); });
  if (!r) r = pick([](WORD) { return true; });
  return r;
}

LPWSTR IdForCallback(const Id& id) {
  if (!id.isString) return MAKEINTRESOURCEW(id.num);
  // Points into the section, where the name is terminated.
  return const_cast<LPWSTR>(id.str.data());
}

}  // namespace

bool Plat_ResourceSectionValid(const BYTE* data, size_t size) {
  Section s;
  if (!ParseHeader(data, size, &s)) return false;
  for (size_t k = 0; k < s.count; ++k) {
    Id type = ReadId(s, Rd32(s.Entry(k))), name = ReadId(s, Rd32(s.Entry(k) + 4));
    const BYTE* bytes;
    DWORD len;
    if (!type.valid || !name.valid || !EntryData(s, k, &bytes, &len)) return false;
    if (k > 0) {
      // Strictly ascending, so that lookups by binary search find everything.
      Id pt = ReadId(s, Rd32(s.Entry(k - 1))), pn = ReadId(s, Rd32(s.Entry(k - 1) + 4));
      int c = Compare(pt, type);
      if (c == 0) c = Compare(pn, name);
      if (c == 0) c = s.Lang(k - 1) < s.Lang(k) ? -1 : s.Lang(k - 1) > s.Lang(k) ? 1 : 0;
      if (c >= 0) return false;
    }
  }
  return true;
}

extern "C" HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return Find(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

extern "C" HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return Find(module, type, name, language);
}

extern "C" HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  Section s;
  if (!OpenSection(module, &s)) return nullptr;
  size_t k;
  const BYTE* data;
  DWORD size;
  if (!resource || !EntryIndex(s, resource, &k) || !EntryData(s, k, &data, &size)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return const_cast<BYTE*>(data);
}

extern "C" LPVOID LockResource(HGLOBAL data) { return data; }

extern "C" DWORD SizeofResource(HMODULE module, HRSRC resource) {
  Section s;
  if (!OpenSection(module, &s)) return 0;
  size_t k;
  const BYTE* data;
  DWORD size;
  if (!resource || !EntryIndex(s, resource, &k) || !EntryData(s, k, &data, &size)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return size;
}

extern "C" BOOL FreeResource(HGLOBAL) { return FALSE; }

extern "C" int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bufferMax > 0) buffer[0] = 0;
  HRSRC r = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
  if (!r) return 0;
  const BYTE* p = static_cast<const BYTE*>(LoadResource(instance, r));
  DWORD left = SizeofResource(instance, r);
  if (!p) return 0;
  // The block: 16 strings, each a WORD length and that many UTF-16 units.
  for (UINT k = 0;; ++k) {
    if (left < 2) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
    DWORD len = Rd16(p);
    if ((left - 2) / 2 < len) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    if (k == (id & 15)) {
      const WCHAR* text = reinterpret_cast<const WCHAR*>(p + 2);
      if (len == 0) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      if (bufferMax == 0) {
        // The caller's buffer holds a pointer to the text in the resource.
        std::memcpy(buffer, &text, sizeof text);
        return static_cast<int>(len);
      }
      DWORD n = len < static_cast<DWORD>(bufferMax - 1) ? len : static_cast<DWORD>(bufferMax - 1);
      std::memcpy(buffer, text, n * sizeof(WCHAR));
      buffer[n] = 0;
      return static_cast<int>(n);
    }
    p += 2 + 2 * len;
    left -= 2 + 2 * len;
  }
}

extern "C" BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param) {
  Section s;
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!OpenSection(module, &s)) return FALSE;
  if (s.count == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  for (size_t k = 0; k < s.count;) {
    Id type = ReadId(s, Rd32(s.Entry(k)));
    size_t lo = k, hi = s.count;
    if (!type.valid) return FALSE;
    Range(s, 0, type, &lo, &hi);
    if (!proc(module, IdForCallback(type), param)) {
      SetLastError(kErrorResourceEnumUserStop);
      return FALSE;
    }
    k = hi > k ? hi : k + 1;
  }
  return TRUE;
}

extern "C" BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
  Section s;
  size_t lo, hi;
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Locate(module, type, nullptr, &s, &lo, &hi)) return FALSE;
  for (size_t k = lo; k < hi; ++k) {
    Id name = ReadId(s, Rd32(s.Entry(k) + 4));
    if (k > lo && Compare(name, ReadId(s, Rd32(s.Entry(k - 1) + 4))) == 0) continue;  // other languages
    if (!proc(module, type, IdForCallback(name), param)) {
      SetLastError(kErrorResourceEnumUserStop);
      return FALSE;
    }
  }
  return TRUE;
}

extern "C" BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                                       LONG_PTR param) {
  Section s;
  size_t lo, hi;
  if (!proc || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Locate(module, type, name, &s, &lo, &hi)) return FALSE;
  for (size_t k = lo; k < hi; ++k)
    if (!proc(module, type, name, s.Lang(k), param)) {
      SetLastError(kErrorResourceEnumUserStop);
      return FALSE;
    }
  return TRUE;
}
