// Building the plug-in list: from the cache while it is valid, otherwise in
// a probe child (or in this process) that enumerates, runs the capability
// tests and writes the cache again.
#include <string>

#include "platform/com/com.h"
#include "platform/msgbox.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/pluginprobe.h"

namespace {

// Produces the plug-in list by the cheapest route that will do. A cache that passes its checks is
// handed out as it is; otherwise a child process does the work and the cache is read again, or,
// when the caller asks for it, this process enumerates, tests and writes the cache itself. Each
// route ends in HandOut, which filters and numbers the nodes.
struct CacheRead {
  tKVPLUGIN_LIST_NODE* list = nullptr;
  kvplugin::CacheState state;
  bool read = false;
};

// With null sums the validity test is skipped and the state stays all false, but the list is still
// read.
CacheRead ReadCacheKey(const kvplugin::Checksum* filters, const kvplugin::Checksum* category) {
  CacheRead r;
  HKEY cache = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey, 0, KEY_READ, &cache) != ERROR_SUCCESS) return r;
  if (filters) r.state = kvplugin::TestCache(cache, *filters, *category);
  r.list = kvplugin::ReadCache(cache);
  r.read = true;
  RegCloseKey(cache);
  return r;
}

}  // namespace

tKVPLUGIN_LIST_NODE* KvPlugIn_CreateList(LONG* count, DWORD flags, LONG progressDialog) {
  const bool useCache = !(flags & KVPLF_NOCACHE);
  const bool wantTrack = !(flags & KVPLF_NOTRACK);
  const bool wantAutomation = !(flags & KVPLF_NOAUTOMATION);
  kvplugin::Checksum filters{}, category{};
  CacheRead cached;
  if (useCache) {
    // A LADSPA package installed or removed since shows in the checksums.
    kvplugin::UpdateLadspaRegistrations();
    filters = kvplugin::FilterChecksum();
    category = kvplugin::CategoryChecksum();
    cached = ReadCacheKey(&filters, &category);
    // Missing track or automation results matter only to a caller who wants them: with
    // KVPLF_NOTRACK, an invalid track sum does not force a rebuild.
    if (cached.state.valid && (cached.state.trackValid || !wantTrack) &&
        (cached.state.automationValid || !wantAutomation) && !(flags & KVPLF_REBUILD))
      return kvplugin::HandOut(cached.list, flags, count);
  }
  if (!(flags & KVPLF_INPROCESS)) {
    // If the child cannot start, the old cached list is still handed out, though it may be stale
    // or empty.
    if (!kvplugin::RunProbeChild("_KvPlugIn_Grovel@16", u"Corvane_Grovel_Event", progressDialog))
      return kvplugin::HandOut(cached.list, flags, count);
    KvPlugIn_FreeList(cached.list);
    return kvplugin::HandOut(ReadCacheKey(nullptr, nullptr).list, flags, count);
  }

  if (progressDialog) KvPlugIn_MiniProg_Create(nullptr, progressDialog);
  tKVPLUGIN_LIST_NODE* list = cached.list;
  bool trackValid = cached.state.trackValid;
  bool automationValid = cached.state.automationValid;
  if (!cached.state.valid || (flags & KVPLF_REBUILD)) {
    DWORD n = 0;
    // New nodes are numbered on from the cached ones, so the count must include those.
    for (auto* p = list; p; p = p->next) ++n;
    // Must come before the enumerations: Merge clears KVPLUGIN_REMOVED on classes found again, and
    // marks set later would stay on installed effects.
    KvPlugIn_InitRemovedFlags(list);
    kvplugin::EnumerateMapper(&list, &n);
    kvplugin::EnumerateLegacy(&list, &n);
    KvPlugIn_UpdateIgnoreFlags(list);
    if (!(flags & KVPLF_NODXI)) KvPlugIn_UpdateDXiFlags(list);
    if (useCache) {
      // Saved before the capability tests, so the enumeration is not lost if a plug-in brings the
      // process down. The track and automation sums are markers at this point, which the next run
      // sees as placeholderSeen.
      kvplugin::DeleteCache();
      kvplugin::WriteCache(list, filters, category, false, false);
    }
    trackValid = automationValid = false;
  }
  if (wantTrack || wantAutomation) {
    const bool placeholder = useCache && cached.state.placeholderSeen;
    bool test = true;
    if (placeholder) {
      const int answer = MessageBoxW(KvPlugIn_MiniProg_Window(),
                                     u"Unknown plug-in.  Check this plugin for Halvern automation capability?",
                                     u"Halvern Kernel", MB_YESNO | MB_ICONEXCLAMATION);
      test = answer == IDYES;
    }
    const bool needTrack = wantTrack && !trackValid;
    const bool needAutomation = wantAutomation && !automationValid;
    if ((test && (needTrack || needAutomation)) || (!test && needAutomation))
      KvPlugIn_UpdateTrackAndAutomationFlags(list, placeholder, wantTrack, wantAutomation);
    if (useCache) kvplugin::WriteCache(list, filters, category, wantTrack, wantAutomation);
  }
  if (progressDialog) KvPlugIn_MiniProg_Destroy();
  return kvplugin::HandOut(list, flags, count);
}
