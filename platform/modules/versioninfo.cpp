/*
 * Reads version information out of a module file and looks up values in it by path. The two file
 * functions load the file as data for the length of one call and take the resource's size or copy
 * its bytes into the caller's buffer. VerQueryValueW then works on that copy alone, descending
 * from the root node one path part at a time. The pointer it returns lies inside the caller's
 * block, so it lasts only as long as that block.
 */
#include "platform/modules/versioninfo.h"

#include <cstring>
#include <string>

#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"

namespace {

DWORD VerRd16(const BYTE* p) { return static_cast<DWORD>(p[0] | (p[1] << 8)); }
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Loads the file as data and hands its version resource to `use`.
template <typename Use>
bool WithVersionResource(LPCWSTR file, Use use) {
  HMODULE m = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) return false;
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  const BYTE* data = r ? static_cast<const BYTE*>(LockResource(LoadResource(m, r))) : nullptr;
  DWORD size = r ? SizeofResource(m, r) : 0;
  bool ok = data && size >= 6;
  // `data` points into the loaded module, so `use` has to finish with it before FreeLibrary.
  if (ok) use(data, size);
  FreeLibrary(m);
  // Set after FreeLibrary, so that unloading cannot replace the error.
  if (!ok) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return ok;
}

// One node of the tree: [at, at + length) inside the block.
struct Node {
  size_t at = 0;
  size_t length = 0;
  size_t value = 0;       // offset of the value
  size_t valueBytes = 0;  // size of the value
  size_t children = 0;    // offset of the first child
  bool text = false;
  std::u16string key;
};

// A node is three WORDs (length, value length, type), a terminated key, the value, then the
// children. Padding is counted from the start of the block: in a root with a 15-unit key the
// terminator is at 36 and the value at 40.
bool ReadNode(const BYTE* block, size_t at, size_t end, Node* n) {
  if (at > end || end - at < 6) return false;
  n->at = at;
  n->length = VerRd16(block + at);
  if (n->length < 6 || n->length > end - at) return false;
  size_t stop = at + n->length;
  n->text = VerRd16(block + at + 4) == 1;
  n->key.clear();
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > stop) return false;
    WCHAR c = static_cast<WCHAR>(VerRd16(block + p));
    if (!c) break;
    n->key.push_back(c);
  }
  n->value = Align4(p + 2);
  size_t vlen = VerRd16(block + at + 2);
  // Text values give their length in WCHARs, others in bytes.
  n->valueBytes = n->text ? vlen * 2 : vlen;
  // A node without a value may end right after its key, before the padding; clamping keeps the
  // subtraction below from wrapping.
  if (n->value > stop) n->value = stop;
  if (n->valueBytes > stop - n->value) return false;
  n->children = Align4(n->value + n->valueBytes);
  return true;
}

}  // namespace

extern "C" DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  DWORD size = 0;
  if (!WithVersionResource(file, [&](const BYTE*, DWORD n) { size = n; })) return 0;
  return size;
}

extern "C" BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD length, LPVOID data) {
  if (!data || length < 6) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  bool ok = WithVersionResource(file, [&](const BYTE* res, DWORD size) {
    DWORD n = size < length ? size : length;
    std::memcpy(data, res, n);
    auto* out = static_cast<BYTE*>(data);
    // After a truncated copy the root's length is cut to the bytes present, since VerQueryValueW
    // takes the block's end from it.
    if (VerRd16(out) > n) {
      out[0] = static_cast<BYTE>(n & 0xFF);
      out[1] = static_cast<BYTE>(n >> 8);
    }
  });
  return ok ? TRUE : FALSE;
}

extern "C" BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* b = static_cast<const BYTE*>(block);
  Node node;
  if (!ReadNode(b, 0, VerRd16(b), &node)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  std::u16string path(subBlock);
  size_t pos = 0;
  while (pos < path.size()) {
    size_t next = path.find(u'\\', pos);
    if (next == std::u16string::npos) next = path.size();
    std::u16string part = path.substr(pos, next - pos);
    pos = next + 1;
    // Empty parts are skipped, so "\" alone selects the root's value.
    if (part.empty()) continue;
    size_t end = node.at + node.length;
    bool found = false;
    for (size_t c = node.children; c < end;) {
      Node child;
      if (!ReadNode(b, c, end, &child)) break;
      if (Plat_CompareNoCase(child.key.c_str(), part.c_str()) == 0) {
        node = child;
        found = true;
        break;
      }
      // ReadNode refuses lengths under 6, so this always advances: a child at 40 of length 50 puts
      // the next at 92.
      c = Align4(c + child.length);
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
  }
  if (node.text && node.valueBytes && VerRd16(b + node.value + node.valueBytes - 2) != 0) {
    // Text without its terminator: callers would read past it.
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<BYTE*>(b + node.value);
  *length = static_cast<UINT>(node.text ? node.valueBytes / 2 : node.valueBytes);
  return TRUE;
}
