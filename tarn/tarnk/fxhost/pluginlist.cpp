// The plug-in list's nodes, its built-in tables and handing a list out.
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/pluginlist_vst.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/fileattr.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "tarnk/core/settings/reghelpers.h"

namespace {

// Filters that are never effects here: the system's audio decoders and
// converters.
constexpr CLSID kExcludedClasses[] = {
    {0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}},  // ACM wrapper
    {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}},  // MPEG audio decoder
};

// The three bytes are yes or no marks that CapabilityBits turns into node flags.
struct BuiltInEntry {
  LPCWSTR name;
  BYTE track, automation, third;
  CLSID clsid;
  WCHAR dll[32];
};
struct BuiltInGroup {
  LPCWSTR prefix;
  // The group is taken when the caller's flags share a bit with this mask.
  DWORD mask;
  DWORD count;
  const BuiltInEntry* entries;  // null ends the table
};

constexpr BuiltInEntry kTarnFxEntries[] = {
    {u"TARN FX", 1, 0, 0, CLSID_TarnFx, u""},
};
constexpr BuiltInGroup kBuiltIn[] = {
    {u"Halvern ", KVPLF_GROUP_TARNFX, 1, kTarnFxEntries},
    {nullptr, 0, 0, nullptr},
};

constexpr GUID kVolumeClsid = {0xEE38CA88, 0xD78E, 0x4BFB, {0xB0, 0x5E, 0x57, 0x78, 0x92, 0x73, 0x0C, 0x83}};
constexpr GUID kPanClsid = {0xEB6213DB, 0x08FF, 0x4510, {0x9F, 0x8D, 0x30, 0x58, 0xB0, 0xEC, 0xE4, 0xC6}};

DWORD CapabilityBits(const BuiltInEntry& e) {
  return (e.track ? KVPLUGIN_TRACK : 0) | (e.automation ? KVPLUGIN_AUTOMATION : 0) | (e.third ? KVPLUGIN_THIRD : 0);
}

// The target must hold KVPLUGIN_NAME_CHARS characters. A longer name is cut to one less, which
// leaves room for the terminator.
void CopyName(LPWSTR to, const std::u16string& from) {
  size_t n = from.size() < KVPLUGIN_NAME_CHARS - 1 ? from.size() : KVPLUGIN_NAME_CHARS - 1;
  std::memcpy(to, from.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

// The class's server file when the class is installed: its key has a
// readable default value and its in-process server names an existing file.
bool InstalledServer(REFCLSID clsid, std::u16string* server) {
  const std::u16string key = u"CLSID\\" + kvplugin::ClassKeyName(clsid);
  WCHAR text[260];
  LONG bytes = sizeof text;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), text, &bytes) != ERROR_SUCCESS) return false;
  // RegQueryValueW wrote the first value's size here, so the buffer size is set again. The first
  // text was just a test that the class key is readable and is overwritten.
  bytes = sizeof text;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), text, &bytes) != ERROR_SUCCESS)
    return false;
  // Ends the text within the buffer before it is used as a file name.
  text[259] = 0;
  if (GetFileAttributesW(text) == INVALID_FILE_ATTRIBUTES) return false;
  *server = text;
  return true;
}

}  // namespace

namespace kvplugin {

// Returns false when out of memory and leaves the list as it was. New nodes go to the front, so a
// list built this way is in reverse order until HandOut sorts it.
bool PushFront(tKVPLUGIN_LIST_NODE** list, DWORD index, DWORD flags, REFCLSID clsid, LPCWSTR name) {
  // Allocated with calloc because HandOut and KvPlugIn_FreeList release nodes with free; fields
  // not set below start as zero.
  auto* node = static_cast<tKVPLUGIN_LIST_NODE*>(std::calloc(1, sizeof(tKVPLUGIN_LIST_NODE)));
  if (!node) return false;
  node->kind = 4;
  node->index = index;
  node->flags = flags;
  node->clsid = clsid;
  CopyName(node->name, name ? name : u"");
  node->next = *list;
  *list = node;
  return true;
}

bool IsExcludedClass(REFCLSID clsid) {
  for (const CLSID& c : kExcludedClasses)
    if (c == clsid) return true;
  return false;
}

// Goes over the groups the flags select. A class already in the list gets its capability bits and
// built-in name; a new one is added if installed, or in any case without KVPLF_INSTALLEDONLY.
void MergeBuiltIn(tKVPLUGIN_LIST_NODE** list, DWORD flags) {
  if (!(flags & KVPLF_GROUPS)) return;
  std::vector<std::u16string> servers;
  for (const BuiltInGroup* g = kBuiltIn; g->entries; ++g) {
    if (!(g->mask & flags)) continue;
    for (DWORD i = 0; i < g->count; ++i) {
      const BuiltInEntry& e = g->entries[i];
      const std::u16string name = std::u16string(g->prefix) + e.name;
      if (tKVPLUGIN_LIST_NODE* node = KvPlugIn_FindNode(*list, e.clsid)) {
        node->flags |= CapabilityBits(e);
        CopyName(node->name, name);
        continue;
      }
      std::u16string server;
      const bool installed = InstalledServer(e.clsid, &server);
      if (installed && (flags & KVPLF_REREGISTER)) {
        bool seen = false;
        // Compared without case, so a server file that holds several classes is registered once.
        for (const auto& s : servers) seen = seen || Plat_CompareNoCase(s.c_str(), server.c_str()) == 0;
        if (!seen) servers.push_back(server);
      }
      if (installed || !(flags & KVPLF_INSTALLEDONLY))
        PushFront(list, 0, KVPLUGIN_VALID | CapabilityBits(e), e.clsid, name.c_str());
    }
  }
  // Registration waits until the walk is over, and its result does not affect the list.
  for (const auto& s : servers) KvSelfRegister_Register(s.c_str(), FALSE);
}

// Takes over the list: drops unwanted nodes, merges the built-in ones, sorts by name and
// renumbers. The caller must go on with the returned head, since the old one may be freed or no
// longer first.
tKVPLUGIN_LIST_NODE* HandOut(tKVPLUGIN_LIST_NODE* list, DWORD flags, LONG* count, bool mergeBuiltIn) {
  const DWORD mask = flags & KVPLUGIN_EXCLUSION_MASK;
  tKVPLUGIN_LIST_NODE** link = &list;
  // link addresses the pointer that leads to the node, so the head is removed in the same way as a
  // node further on.
  while (*link) {
    tKVPLUGIN_LIST_NODE* node = *link;
    if ((node->flags & (KVPLUGIN_REMOVED | KVPLUGIN_EXCLUDED)) || (node->flags & mask)) {
      *link = node->next;
      std::free(node);
    } else {
      link = &node->next;
    }
  }
  // Merged after the filter, so a built-in class dropped above can be added again as a new node.
  if (mergeBuiltIn) MergeBuiltIn(&list, flags);
  std::vector<tKVPLUGIN_LIST_NODE*> nodes;
  for (auto* n = list; n; n = n->next) nodes.push_back(n);
  // A stable insertion sort keeps equal names in their list order.
  for (size_t i = 1; i < nodes.size(); ++i)
    for (size_t j = i; j > 0 && Plat_CompareNoCase(nodes[j - 1]->name, nodes[j]->name) > 0; --j)
      std::swap(nodes[j - 1], nodes[j]);
  // Relinks the nodes in sorted order: names b, A, a come out as A, a, b with indexes 0, 1, 2, and
  // the last node ends the list.
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i]->index = static_cast<DWORD>(i);
    nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
  }
  if (count) *count = static_cast<LONG>(nodes.size());
  return nodes.empty() ? nullptr : nodes[0];
}

}  // namespace kvplugin

void KvPlugIn_FreeList(tKVPLUGIN_LIST_NODE* list) {
  // Freeing any list ends the VST list object it may have fed.
  kvplugin::ReleaseVstList();
  while (list) {
    // Read before the node is freed.
    tKVPLUGIN_LIST_NODE* next = list->next;
    std::free(list);
    list = next;
  }
}

tKVPLUGIN_LIST_NODE* KvPlugIn_FindNode(tKVPLUGIN_LIST_NODE* list, REFCLSID clsid) {
  for (; list; list = list->next)
    if (list->clsid == clsid) return list;
  return nullptr;
}

// HandOut frees nodes that still carry this flag. The result is null whatever the list, so the
// caller must keep its own head pointer.
tKVPLUGIN_LIST_NODE* KvPlugIn_InitRemovedFlags(tKVPLUGIN_LIST_NODE* list) {
  for (; list; list = list->next) list->flags |= KVPLUGIN_REMOVED;
  return nullptr;
}

// Marks the nodes of excluded classes in place and also returns null, not the list.
tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateIgnoreFlags(tKVPLUGIN_LIST_NODE* list) {
  for (; list; list = list->next)
    if (kvplugin::IsExcludedClass(list->clsid)) list->flags |= 0x81000000u;
  return nullptr;
}

// Starts from an empty list and does not sort, so the entries come in push order with index 0. The
// caller owns the result.
tKVPLUGIN_LIST_NODE* KvPlugIn_AddKvEntries(LONG* count, DWORD flags) {
  tKVPLUGIN_LIST_NODE* list = nullptr;
  kvplugin::MergeBuiltIn(&list, flags);
  LONG n = 0;
  for (auto* p = list; p; p = p->next) ++n;
  if (count) *count = n;
  return list;
}

BOOL KvPlugIn_GetKvDllName(REFCLSID clsid, LPWSTR buffer, LONG length) {
  for (const BuiltInGroup* g = kBuiltIn; g->entries; ++g)
    for (DWORD i = 0; i < g->count; ++i) {
      if (g->entries[i].clsid != clsid) continue;
      if (!buffer || length <= 0) return FALSE;
      // Copies at most length - 1 characters and adds the terminator.
      lstrcpynW(buffer, g->entries[i].dll, length);
      return TRUE;
    }
  return FALSE;
}

GUID* KvPlugIn_GetKilnmarkVolumeCLSID(GUID* out) {
  if (out) *out = kVolumeClsid;
  return out;
}

GUID* KvPlugIn_GetKilnmarkPanCLSID(GUID* out) {
  if (out) *out = kPanClsid;
  return out;
}
