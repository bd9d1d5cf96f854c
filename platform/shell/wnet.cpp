/*
 * Answers network enumeration from a tree of nodes in memory, installed with
 * Plat_SetNetworkScript. WNetOpenEnumW picks one level of it, WNetEnumResourceW hands that level
 * out in order over one or more calls, and WNetCloseEnum frees the handle. The tree is not copied,
 * so it must outlive its open handles.
 */
#include "platform/shell/wnet.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

std::atomic<const PLATNETNODE*> g_wnetScript{nullptr};

// The state behind an enumeration handle: a level, and the index of the next node to hand out.
struct WNetEnumState {
  const PLATNETNODE* nodes;
  size_t next;
};

// Each level is an array closed by a node with neither remote name nor provider; without it the
// loops would run past the end.
bool WNet_IsEnd(const PLATNETNODE& n) { return !n.remoteName && !n.provider; }

const char16_t* WNet_Key(const PLATNETNODE& n) { return n.remoteName ? n.remoteName : n.provider; }

// Searches depth first, ignoring case, so a match below a node wins over a later sibling. The
// depth limit bounds the recursion.
const PLATNETNODE* WNet_Find(const PLATNETNODE* level, const char16_t* key, int depth) {
  if (!level || depth > 8) return nullptr;
  for (const PLATNETNODE* n = level; !WNet_IsEnd(*n); ++n) {
    if (lstrcmpiW(WNet_Key(*n), key) == 0) return n;
    if (const PLATNETNODE* found = WNet_Find(n->children, key, depth + 1)) return found;
  }
  return nullptr;
}

size_t WNet_TextBytes(const char16_t* s) { return s ? (std::char_traits<char16_t>::length(s) + 1) * sizeof(WCHAR) : 0; }

}  // namespace

void Plat_SetNetworkScript(const PLATNETNODE* topLevel) { g_wnetScript.store(topLevel); }

BOOL Plat_HasNetwork() { return g_wnetScript.load() != nullptr; }

extern "C" DWORD WNetOpenEnumW(DWORD, DWORD, DWORD, LPNETRESOURCEW resource, LPHANDLE enumHandle) {
  if (!enumHandle) return ERROR_INVALID_PARAMETER;
  *enumHandle = nullptr;
  const PLATNETNODE* script = g_wnetScript.load();
  if (!script) {
    SetLastError(ERROR_NO_NETWORK);
    return ERROR_NO_NETWORK;
  }
  const PLATNETNODE* level = script;
  if (resource) {
    const char16_t* key = resource->lpRemoteName ? resource->lpRemoteName : resource->lpProvider;
    const PLATNETNODE* node = key ? WNet_Find(script, key, 0) : nullptr;
    if (!node) {
      SetLastError(ERROR_BAD_NET_NAME);
      return ERROR_BAD_NET_NAME;
    }
    // A node without children gives a null level, which enumerates as empty.
    level = node->children;
  }
  *enumHandle = new WNetEnumState{level, 0};
  return NO_ERROR;
}

extern "C" DWORD WNetEnumResourceW(HANDLE enumHandle, LPDWORD count, LPVOID buffer, LPDWORD bufferSize) {
  auto* state = static_cast<WNetEnumState*>(enumHandle);
  if (!state || !count || !bufferSize) return ERROR_INVALID_HANDLE;
  const DWORD wanted = *count;
  DWORD taken = 0;
  // Records from the front, texts from the back.
  BYTE* base = static_cast<BYTE*>(buffer);
  // Rounded down to a multiple of 8: 100 bytes give 96. A null buffer counts as no room.
  size_t front = 0, back = buffer ? (*bufferSize & ~static_cast<size_t>(7)) : 0;
  while (state->nodes && !WNet_IsEnd(state->nodes[state->next]) && taken < wanted) {
    const PLATNETNODE& n = state->nodes[state->next];
    const size_t texts = WNet_TextBytes(n.remoteName) + WNet_TextBytes(n.provider) + WNet_TextBytes(n.comment);
    if (front + sizeof(NETRESOURCEW) + texts > back) {
      // If even the first record does not fit, the caller is told the size it takes; otherwise the
      // call ends with what it has, and the next one resumes at this node.
      if (taken == 0) {
        *bufferSize = static_cast<DWORD>(sizeof(NETRESOURCEW) + texts);
        return ERROR_MORE_DATA;
      }
      break;
    }
    NETRESOURCEW r{};
    r.dwScope = RESOURCE_GLOBALNET;
    r.dwType = RESOURCETYPE_DISK;
    r.dwDisplayType = n.displayType;
    r.dwUsage = n.children ? RESOURCEUSAGE_CONTAINER : RESOURCEUSAGE_CONNECTABLE;
    // The texts lie in the caller's buffer, so the record's pointers last only as long as it does.
    auto place = [&](const char16_t* s) -> LPWSTR {
      if (!s) return nullptr;
      const size_t bytes = WNet_TextBytes(s);
      back -= bytes;
      std::memcpy(base + back, s, bytes);
      return reinterpret_cast<LPWSTR>(base + back);
    };
    r.lpRemoteName = place(n.remoteName);
    r.lpProvider = place(n.provider);
    r.lpComment = place(n.comment);
    std::memcpy(base + front, &r, sizeof r);
    front += sizeof r;
    ++taken;
    ++state->next;
  }
  *count = taken;
  return taken ? NO_ERROR : ERROR_NO_MORE_ITEMS;
}

extern "C" DWORD WNetCloseEnum(HANDLE enumHandle) {
  if (!enumHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  delete static_cast<WNetEnumState*>(enumHandle);
  return NO_ERROR;
}
