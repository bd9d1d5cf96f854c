// Item lists of the folder browser: the desktop (empty list), Computer, or a
// folder path. Each item is a tag and, for a folder, its path in UTF-16
// little-endian; lists are read byte by byte, so a list handed in from
// outside at any alignment is safe to read.
#include <cstring>
#include <new>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/files/shellfolder.h"
#include "platform/shell/browsefolder.h"

namespace {

constexpr BYTE kIdlistPathTag[4] = {'T', 'F', 'L', 'D'};
constexpr BYTE kIdlistComputerTag[4] = {'T', 'C', 'M', 'P'};
// Taken from the folder tag but used for both, so the two tags must stay the same length.
constexpr size_t kIdlistTagBytes = sizeof kIdlistPathTag;
constexpr size_t kIdlistCbBytes = sizeof(USHORT);

// Low byte first, the order in which IdlistMake writes the count.
USHORT IdlistCb(const BYTE* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }

// A one-item list with the tag and the payload bytes, ended by a zero cb.
PIDLIST_ABSOLUTE IdlistMake(const BYTE* tag, const BYTE* payload, size_t payloadBytes) {
  // The count covers itself, the tag and the payload, but not the zero count that ends the list. A
  // three-character path has 6 payload bytes, so the item is 2 + 4 + 6 = 12 bytes and the
  // allocation 14.
  const size_t itemBytes = kIdlistCbBytes + kIdlistTagBytes + payloadBytes;
  // The count has 16 bits; a longer item is refused, since a cut count would put the end of the
  // list in the wrong place.
  if (itemBytes > 0xFFFF) return nullptr;
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(itemBytes + kIdlistCbBytes));
  if (!out) return nullptr;
  out[0] = static_cast<BYTE>(itemBytes & 0xFF);
  out[1] = static_cast<BYTE>(itemBytes >> 8);
  std::memcpy(out + kIdlistCbBytes, tag, kIdlistTagBytes);
  if (payloadBytes) std::memcpy(out + kIdlistCbBytes + kIdlistTagBytes, payload, payloadBytes);
  out[itemBytes] = 0;
  out[itemBytes + 1] = 0;
  return reinterpret_cast<PIDLIST_ABSOLUTE>(out);
}

// The desktop's list is the ending zero count alone. Like the other lists it belongs to the
// caller, who frees it with ILFree.
PIDLIST_ABSOLUTE IdlistEmpty() {
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(kIdlistCbBytes));
  if (out) out[0] = out[1] = 0;
  return reinterpret_cast<PIDLIST_ABSOLUTE>(out);
}

bool IdlistHasTag(PCIDLIST_ABSOLUTE list, const BYTE* tag) {
  if (!list) return false;
  const auto* p = reinterpret_cast<const BYTE*>(list);
  const USHORT cb = IdlistCb(p);
  // The size test comes first: it keeps the compare inside the item and turns away the empty list,
  // whose count is 0.
  return cb >= kIdlistCbBytes + kIdlistTagBytes && std::memcmp(p + kIdlistCbBytes, tag, kIdlistTagBytes) == 0;
}

// The folder path a list names; empty for the desktop's own list and Computer.
std::u16string IdlistPath(PCIDLIST_ABSOLUTE list) {
  if (!IdlistHasTag(list, kIdlistPathTag)) return {};
  const auto* p = reinterpret_cast<const BYTE*>(list);
  // The tag test has shown that the count is at least 6, so the subtraction cannot wrap. A count
  // of 12 gives 3 characters; an odd last byte is dropped.
  const size_t chars = (IdlistCb(p) - kIdlistCbBytes - kIdlistTagBytes) / 2;
  const BYTE* text = p + kIdlistCbBytes + kIdlistTagBytes;
  std::u16string out;
  for (size_t i = 0; i < chars; ++i) {
    const auto c = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
    // A zero character ends the path early, so a payload that carries its own terminator reads the
    // same as one without.
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// Hands out the same task memory as the lists use, so a caller may free a list through this object
// as well as with ILFree.
class IdlistMalloc final : public PlatComObject<IMalloc> {
 public:
  void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  void STDMETHODCALLTYPE Free(void* pv) override { CoTaskMemFree(pv); }
  SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  // In IMalloc's terms -1 means that the allocator cannot tell whether the block is its own.
  int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
  void STDMETHODCALLTYPE HeapMinimize() override {}
};

}  // namespace

// A null path gives no list. An empty one gives a folder item without payload, which
// SHGetPathFromIDListW later answers with FALSE.
PIDLIST_ABSOLUTE Plat_IdListFromPath(LPCWSTR path) {
  if (!path) return nullptr;
  std::u16string text(path);
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return IdlistMake(kIdlistPathTag, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

bool Plat_IdListIsComputer(PCIDLIST_ABSOLUTE list) { return IdlistHasTag(list, kIdlistComputerTag); }

extern "C" BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
  if (!path) return FALSE;
  // Cleared before the other checks, so the caller finds an empty string after a failure.
  path[0] = 0;
  if (!list) return FALSE;
  std::u16string found;
  // A zero count is the desktop, which stores no path in its list; its directory is looked up at
  // each call.
  if (IdlistCb(reinterpret_cast<const BYTE*>(list)) == 0) {
    WCHAR desktop[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop))) found = desktop;
  } else {
    found = IdlistPath(list);
  }
  // The buffer is taken to hold MAX_PATH characters with the terminator, so a path of exactly
  // MAX_PATH no longer fits. Computer ends here too, as it has no path.
  if (found.empty() || found.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, found.c_str(), (found.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

extern "C" HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, PIDLIST_ABSOLUTE* list) {
  if (!list) return E_INVALIDARG;
  *list = nullptr;
  if (folder == CSIDL_DESKTOP) {
    *list = IdlistEmpty();
  } else if (folder == CSIDL_DRIVES) {
    *list = IdlistMake(kIdlistComputerTag, nullptr, 0);
  } else {
    WCHAR path[MAX_PATH] = {};
    const HRESULT hr = SHGetFolderPathW(owner, folder, nullptr, 0, path);
    if (FAILED(hr)) return hr;
    *list = Plat_IdListFromPath(path);
  }
  return *list ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT SHGetMalloc(LPMALLOC* malloc) {
  if (!malloc) return E_INVALIDARG;
  *malloc = new (std::nothrow) IdlistMalloc();
  return *malloc ? S_OK : E_OUTOFMEMORY;
}

extern "C" void ILFree(PIDLIST_ABSOLUTE list) { CoTaskMemFree(list); }
