/*
 * Lists the network level by level as explorer records and turns typed paths into paths of the
 * explorer's tree. KvExpNet_Enumerate chooses the level from the parent's kind; ExpNet_Level walks
 * it and hands each resource to a callback, which usually appends a record through ExpNet_Add.
 * Searches for a domain or computer nest these walks, provider, domain, computer, and stop them by
 * returning false. The path translation builds on the storage's labels and uses the same search
 * for UNC paths. Nothing is remembered between calls, so every search asks the network again.
 */
#include "tarnk/browse/explorer/expnetwork.h"

#include <functional>
#include <vector>

#include "platform/files/file.h"
#include "platform/lasterror.h"
#include "platform/shell/wnet.h"
#include "platform/unicode.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr DWORD kExpNetBufferBytes = 20480;

// Calls `take` for every resource below `parent` (null: the top level);
// stops early when it answers false. False when the level could not be opened.
bool ExpNet_Level(NETRESOURCEW* parent, const std::function<bool(const NETRESOURCEW&)>& take) {
  HANDLE e = nullptr;
  if (WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, parent, &e) != NO_ERROR || !e) return false;
  std::vector<BYTE> buffer(kExpNetBufferBytes);
  bool going = true;
  while (going) {
    // Both values are in-out and must be set again each round. The count of all ones asks for as
    // many entries as fit the buffer.
    DWORD count = 0xFFFFFFFFu, bytes = kExpNetBufferBytes;
    const DWORD r = WNetEnumResourceW(e, &count, buffer.data(), &bytes);
    // This is also the normal end: ERROR_NO_MORE_ITEMS leaves the loop here.
    if (r != NO_ERROR && r != ERROR_MORE_DATA) break;
    const auto* res = reinterpret_cast<const NETRESOURCEW*>(buffer.data());
    // The strings of each resource lie in the buffer and are gone after the next round or the
    // return, so take has to copy what it keeps.
    for (DWORD i = 0; i < count && going; ++i) going = take(res[i]);
    // Success without entries would otherwise repeat forever.
    if (r == NO_ERROR && count == 0) break;
  }
  WNetCloseEnum(e);
  return true;
}

// A top-level resource can come without a remote name; the provider's name then stands in.
std::u16string ExpNet_Name(const NETRESOURCEW& r) {
  if (r.lpRemoteName) return r.lpRemoteName;
  return r.lpProvider ? std::u16string(r.lpProvider) : std::u16string();
}

// Builds the parent resource for a walk from a name alone. The result points into the given
// strings, so they must stay alive and unchanged while it is in use; a null or empty string
// becomes a null field.
NETRESOURCEW ExpNet_Named(std::u16string* remote, std::u16string* provider) {
  NETRESOURCEW r{};
  r.dwScope = RESOURCE_GLOBALNET;
  r.dwType = RESOURCETYPE_DISK;
  r.dwUsage = RESOURCEUSAGE_CONTAINER;
  r.lpRemoteName = remote && !remote->empty() ? remote->data() : nullptr;
  r.lpProvider = provider && !provider->empty() ? provider->data() : nullptr;
  return r;
}

void ExpNet_Add(CExpStorageFS* s, tKVLIST* out, DWORD kind, const std::u16string& name, const NETRESOURCEW& r,
                DWORD attributes) {
  static const int kImages[] = {EXPIMG_PROVIDER, EXPIMG_DOMAIN, EXPIMG_NETCOMPUTER, EXPIMG_SHARE};
  // The table follows the order of the kinds, so kind must be one of the four that start at
  // EXPKIND_PROVIDER; anything else would read outside it.
  const int icon = s->iconBase + kImages[kind - EXPKIND_PROVIDER];
  // The tab separates the display columns: the name is column 0, the comment column 1.
  const std::u16string text = name + u"\t" + (r.lpComment ? std::u16string(r.lpComment) : std::u16string());
  tKVEXPKIND k{};
  k.kind = kind;
  KvExpItem_Append(out, attributes, icon, icon, &k, name.c_str(), text.c_str());
}

// The computers of the domain of that name, under whichever provider lists it.
void ExpNet_Computers(CExpStorageFS* s, const std::u16string& domain, tKVLIST* out) {
  ExpNet_Level(nullptr, [&](const NETRESOURCEW& provider) {
    bool found = false;
    // ExpNet_Level wants a writable resource, hence the copy. Its strings still lie in the outer
    // walk's buffer, which is not refilled until this callback returns.
    NETRESOURCEW p = provider;
    ExpNet_Level(&p, [&](const NETRESOURCEW& d) {
      if (lstrcmpiW(ExpNet_Name(d).c_str(), domain.c_str()) != 0) return true;
      found = true;
      NETRESOURCEW dd = d;
      ExpNet_Level(&dd, [&](const NETRESOURCEW& c) {
        std::u16string name = ExpNet_Name(c);
        // The record keeps the name without its leading backslashes; KvExpNet_Enumerate puts them
        // back when it lists the shares.
        if (name.rfind(u"\\\\", 0) == 0) name.erase(0, 2);
        ExpNet_Add(s, out, EXPKIND_NETCOMPUTER, KvExpNs_CaseAdjust(name), c, 0x1F0000u);
        return true;
      });
      // The first domain of that name ends this walk, and found ends the walk over the providers.
      return false;
    });
    return !found;
  });
}

}  // namespace

// Appends one record per share. A computer that cannot be opened gives no records but still S_OK.
HRESULT KvExpNet_ListShares(CExpStorageFS* s, const std::u16string& computer, tKVLIST* out) {
  std::u16string remote = computer;
  NETRESOURCEW r = ExpNet_Named(&remote, nullptr);
  ExpNet_Level(&r, [&](const NETRESOURCEW& share) {
    const std::u16string unc = ExpNet_Name(share);
    // "\\host\MUSIC" gives "MUSIC", which the case adjustment turns into "Music".
    const size_t slash = unc.rfind(u'\\');
    const std::u16string name = KvExpNs_CaseAdjust(slash == std::u16string::npos ? unc : unc.substr(slash + 1));
    DWORD attributes = 0x190000u;
    // A temporary list, used only to look for a folder. A share that cannot be read is still
    // added, just without the button.
    tKVLIST* probe = nullptr;
    if (SUCCEEDED(KvExpItem_CreateList(&probe))) {
      // A share with a folder inside gets its expand button.
      if (KvExpNs_ListFolder(s, unc, probe) > 0)
        for (LONG i = 0; i < probe->count; ++i)
          if (KvExpItem_At(probe, i)->attributes & FILE_ATTRIBUTE_DIRECTORY) {
            attributes |= EXPATTR_HASSUBFOLDERS;
            break;
          }
      // The kind records must be freed before the list itself is destroyed.
      KvExpItem_ClearList(probe);
      KvList_Destroy(probe);
    }
    ExpNet_Add(s, out, EXPKIND_SHARE, name, share, attributes);
    return true;
  });
  return S_OK;
}

HRESULT KvExpNet_Enumerate(CExpStorageFS* s, const tKVEXPITEM* parent, const std::u16string& treePath, tKVLIST* out) {
  (void)treePath;
  switch (KvExpItem_Kind(parent)) {
    case EXPKIND_NETHOOD: {
      if (s->domainName[0]) ExpNet_Computers(s, s->domainName, out);
      // Sorted before the Entire Network record is appended, so that one stays last whatever the
      // computers are called.
      KvExpNs_SortChildren(out);
      const std::u16string text = std::u16string(s->networkLabel) + u"\t" + s->networkLabel;
      tKVEXPKIND k{};
      k.kind = EXPKIND_ENTIRENET;
      KvExpItem_Append(out, 0x1F0000u, s->iconBase + EXPIMG_ENTIRENET, s->iconBase + EXPIMG_ENTIRENET, &k,
                       s->networkLabel, text.c_str());
      return S_OK;
    }
    case EXPKIND_ENTIRENET:
      ExpNet_Level(nullptr, [&](const NETRESOURCEW& r) {
        ExpNet_Add(s, out, EXPKIND_PROVIDER, ExpNet_Name(r), r, 0x1F0000u);
        return true;
      });
      return S_OK;
    case EXPKIND_PROVIDER: {
      // A local copy, because the resource points into it during the walk.
      std::u16string provider = KvExpItem_Name(parent);
      NETRESOURCEW r = ExpNet_Named(nullptr, &provider);
      ExpNet_Level(&r, [&](const NETRESOURCEW& d) {
        ExpNet_Add(s, out, EXPKIND_DOMAIN, ExpNet_Name(d), d, 0x1F0000u);
        return true;
      });
      return S_OK;
    }
    case EXPKIND_DOMAIN: ExpNet_Computers(s, KvExpItem_Name(parent), out); return S_OK;
    case EXPKIND_NETCOMPUTER: return KvExpNet_ListShares(s, u"\\\\" + std::u16string(KvExpItem_Name(parent)), out);
    default: return S_OK;
  }
}

// Walks provider, domain and computer until a remote name matches, ignoring case. The name must be
// given with its leading backslashes; a non-empty answer stops the outer walks.
std::u16string KvExpNet_FindComputer(const std::u16string& computer) {
  std::u16string answer;
  ExpNet_Level(nullptr, [&](const NETRESOURCEW& provider) {
    NETRESOURCEW p = provider;
    ExpNet_Level(&p, [&](const NETRESOURCEW& domain) {
      NETRESOURCEW d = domain;
      ExpNet_Level(&d, [&](const NETRESOURCEW& c) {
        if (lstrcmpiW(ExpNet_Name(c).c_str(), computer.c_str()) != 0) return true;
        answer = ExpNet_Name(provider) + u"\\" + ExpNet_Name(domain);
        return false;
      });
      return answer.empty();
    });
    return answer.empty();
  });
  return answer;
}

std::u16string KvExpNs_SplitPatterns(const std::u16string& typed, std::vector<std::u16string>* patterns) {
  const size_t wild = typed.find_first_of(u"*?;");
  if (wild == std::u16string::npos) return typed;
  // The last separator before the wildcard ends the folder. "C:\Music\*.WAV;*.mp3" has its
  // wildcard at 9 and the cut at 8, which gives "C:\Music" with the patterns "*.wav" and "*.mp3".
  const size_t cut = typed.find_last_of(u":\\", wild);
  const size_t folderEnd = cut == std::u16string::npos ? 0 : cut + 1;
  std::u16string rest = typed.substr(folderEnd);
  for (auto& c : rest) c = Plat_ToLowerW(c);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t semi = rest.find(u';', start);
    if (semi == std::u16string::npos) semi = rest.size();
    // Empty pieces, as in "*.wav;;*.mp3", are skipped.
    if (semi > start && patterns) patterns->push_back(rest.substr(start, semi - start));
    start = semi + 1;
  }
  std::u16string folder = typed.substr(0, folderEnd);
  // "C:\Music\" walks to C:\Music; a bare "C:\" keeps its root.
  if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

tKVEXPTYPEDPATH KvExpNs_TranslateTypedPath(const CExpStorageFS* s, const std::u16string& typed,
                                           const std::u16string& current, bool splitPatterns) {
  tKVEXPTYPEDPATH out;
  std::u16string text = splitPatterns ? KvExpNs_SplitPatterns(typed, &out.patterns) : typed;
  if (text.empty()) text = current.empty() ? text : std::u16string();
  // The tree's own root label is used for the desktop, so the paths match
  // whatever the shell calls it.
  const std::u16string desktop = s->desktopLabel;
  const bool drive = text.size() >= 2 && text[1] == u':';
  if (drive) {
    if (text.size() > 3 && text.back() == u'\\') text.pop_back();
    // A drive's component in the tree path has no backslash, so "C:\" becomes "C:".
    if (text.size() == 3 && text[2] == u'\\') text.pop_back();
    const std::u16string path = desktop + u"\\" + s->computerLabel + u"\\" + text;
    out.refreshFirst = lstrcmpiW(path.c_str(), current.c_str()) == 0;
    out.treePaths.push_back(path);
  } else if (text.rfind(u"\\\\", 0) == 0) {
    std::u16string rest = text.substr(2);
    if (!rest.empty() && rest.back() == u'\\') rest.pop_back();
    const std::u16string nethood = desktop + u"\\" + s->nethoodLabel;
    // The path directly under Network Neighborhood comes first; the one through Entire Network
    // follows only if the search finds the computer.
    out.treePaths.push_back(nethood + u"\\" + rest);
    const size_t slash = rest.find(u'\\');
    // Without a share slash is npos and the whole rest is the computer's name. The search may
    // visit every domain of every provider.
    const std::u16string found = KvExpNet_FindComputer(u"\\\\" + rest.substr(0, slash));
    if (!found.empty()) out.treePaths.push_back(nethood + u"\\" + s->networkLabel + u"\\" + found + u"\\" + rest);
  } else if (!text.empty() && text[0] != u'\\') {
    // Relative to the current node; ".." climbs, never above the desktop.
    std::vector<std::u16string> parts;
    size_t at = 0;
    while (at < current.size()) parts.push_back(KvExpNs_TreeComponent(current, &at));
    at = 0;
    while (at < text.size()) {
      const size_t slash = text.find(u'\\', at);
      const std::u16string part = text.substr(at, slash == std::u16string::npos ? std::u16string::npos : slash - at);
      at = slash == std::u16string::npos ? text.size() : slash + 1;
      if (part == u"..") {
        // The first component, the desktop, is never removed.
        if (parts.size() > 1) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
    }
    std::u16string joined;
    for (const auto& p : parts) joined = joined.empty() ? p : joined + u"\\" + p;
    out.treePaths.push_back(joined);
  } else if (text.empty()) {
    // Only patterns, or nothing, were typed: the walk stays at the current node.
    out.treePaths.push_back(current);
  }
  // A text that starts with a single backslash matches no branch and leaves treePaths empty.
  return out;
}
