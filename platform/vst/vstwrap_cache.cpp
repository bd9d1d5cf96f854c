// The wrapper's cache of VST plug-ins, under HKEY_CURRENT_USER\<cache path>:
// a "Plugins" key with one sub-key per plug-in (its class id) holding
// "Path", "Name", "Flags", "UniqueId", "Inputs", "Outputs", "Parameters" and
// "EffectFlags", and the scan's marks beside it.
#include <algorithm>

#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/vst/vstwrap_internal.h"

namespace {

constexpr const char16_t kVstPlugIns[] = u"Plugins";
constexpr const char16_t kVstRefused[] = u"Refused";

// Owns one open registry key under HKEY_CURRENT_USER and closes it on destruction. A key that
// could not be opened leaves a null handle: the readers then answer with their fallback or an
// empty text, while code that writes checks get() first.
class VstKey {
 public:
  VstKey(const std::u16string& path, bool create) {
    if (create)
      status_ = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                                nullptr);
    else
      status_ = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key_);
    if (status_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~VstKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle twice.
  VstKey(const VstKey&) = delete;
  VstKey& operator=(const VstKey&) = delete;
  HKEY get() const { return key_; }

  // A value that is missing, of another type or of another size gives the fallback, so callers
  // cannot tell these cases apart.
  DWORD Number(LPCWSTR name, DWORD fallback = 0) const {
    DWORD value = 0, type = 0, size = sizeof value;
    if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
      return fallback;
    return value;
  }
  std::u16string Text(LPCWSTR name) const {
    DWORD type = 0, size = 0;
    if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
      return std::u16string();
    // The first query gave the size in bytes; one extra unit guarantees a terminator even if the
    // stored text lacks one. "ab" stored with its terminator is 6 bytes, so the buffer holds 4
    // units and is then cut back to 2.
    std::u16string text(size / sizeof(WCHAR) + 1, u'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
      return std::u16string();
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
  }
  // Values are written only when they change: every registry write
  // rewrites the whole store, and a rescan mostly finds what it had.
  LSTATUS SetNumber(LPCWSTR name, DWORD value) {
    // The fallback ~value can never equal value, so an entry of the wrong type counts as changed
    // and is overwritten.
    if (Has(name) && Number(name, ~value) == value) return ERROR_SUCCESS;
    return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  LSTATUS SetText(LPCWSTR name, const std::u16string& text) {
    // Has() is needed because a missing value also reads as empty text; without it, an empty text
    // would not be stored the first time.
    if (Has(name) && Text(name) == text) return ERROR_SUCCESS;
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  }
  bool Has(LPCWSTR name) const {
    return key_ && RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_ = ERROR_SUCCESS;
};

std::u16string VstGuidText(REFCLSID clsid) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return std::u16string(text);
}

std::u16string VstEntryKey(const std::u16string& cachePath, REFCLSID clsid) {
  return cachePath + u"\\" + kVstPlugIns + u"\\" + VstGuidText(clsid);
}

HRESULT VstFromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(s); }

// Collects the names up front, so a caller may delete sub-keys while going through them without
// shifting the enumeration's indexes. A null key gives an empty list.
std::vector<std::u16string> VstSubKeys(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0; key; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    const LSTATUS s = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer is skipped, and the index still moves on.
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

}  // namespace

// Rebuilds the list from the registry. A cache that does not exist yet gives an empty list and
// S_OK. Sub-keys whose name is no class id, or whose path does not convert to an absolute Linux
// path, are left out; missing numbers read as 0.
HRESULT VstCache_Read(const std::u16string& cachePath, std::vector<VstPlugInInfo>* plugIns) {
  plugIns->clear();
  VstKey all(cachePath + u"\\" + kVstPlugIns, false);
  for (const std::u16string& sub : VstSubKeys(all.get())) {
    VstPlugInInfo info;
    if (FAILED(CLSIDFromString(sub.c_str(), &info.clsid))) continue;
    VstKey entry(cachePath + u"\\" + kVstPlugIns + u"\\" + sub, false);
    std::string path;
    if (!Plat_WinToLinuxPath(entry.Text(u"Path"), &path) || path.empty() || path[0] != '/') continue;
    info.path = path;
    info.name = entry.Text(u"Name");
    info.listFlags = entry.Number(u"Flags");
    info.uniqueId = static_cast<int32_t>(entry.Number(u"UniqueId"));
    info.inputs = static_cast<int32_t>(entry.Number(u"Inputs"));
    info.outputs = static_cast<int32_t>(entry.Number(u"Outputs"));
    info.parameters = static_cast<int32_t>(entry.Number(u"Parameters"));
    info.effectFlags = static_cast<int32_t>(entry.Number(u"EffectFlags"));
    plugIns->push_back(std::move(info));
  }
  return S_OK;
}

// Creates or updates one plug-in's entry. The values are written one after another and the first
// failure stops the rest, so an error can leave an entry partly updated.
HRESULT VstCache_Write(const std::u16string& cachePath, const VstPlugInInfo& info) {
  VstKey entry(VstEntryKey(cachePath, info.clsid), true);
  if (!entry.get()) return E_FAIL;
  LSTATUS s = entry.SetText(u"Path", Plat_LinuxToWinPath(info.path));
  // A name the user gave and the flags set on the plug-in outlive a rescan.
  if (s == ERROR_SUCCESS && entry.Text(u"Name").empty()) s = entry.SetText(u"Name", info.name);
  // The stored flags are read back with the scan's flags as fallback: a stored 1 stays 1 when the
  // scan brings 0, and a new entry takes the scan's value.
  if (s == ERROR_SUCCESS) s = entry.SetNumber(u"Flags", entry.Number(u"Flags", info.listFlags));
  const struct {
    LPCWSTR name;
    int32_t value;
  } numbers[] = {{u"UniqueId", info.uniqueId}, {u"Inputs", info.inputs},           {u"Outputs", info.outputs},
                 {u"Parameters", info.parameters}, {u"EffectFlags", info.effectFlags}};
  for (const auto& n : numbers)
    if (s == ERROR_SUCCESS) s = entry.SetNumber(n.name, static_cast<DWORD>(n.value));
  return VstFromStatus(s);
}

// Deletes each entry whose class id is not in `keep`, along with sub-keys whose name is no class
// id. An empty `keep` therefore clears the whole list.
HRESULT VstCache_Prune(const std::u16string& cachePath, const std::vector<CLSID>& keep) {
  VstKey all(cachePath + u"\\" + kVstPlugIns, false);
  for (const std::u16string& sub : VstSubKeys(all.get())) {
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromString(sub.c_str(), &clsid)) && std::find(keep.begin(), keep.end(), clsid) != keep.end())
      continue;
    RegDeleteTreeW(all.get(), sub.c_str());
  }
  return S_OK;
}

HRESULT VstCache_SetName(const std::u16string& cachePath, REFCLSID clsid, const std::u16string& name) {
  // Opened without creating, so an unknown class id is reported instead of leaving an entry that
  // has a name but no path. Storing an empty name lets the next VstCache_Write put the plug-in's
  // own name back.
  VstKey entry(VstEntryKey(cachePath, clsid), false);
  if (!entry.get()) return E_INVALIDARG;
  return VstFromStatus(entry.SetText(u"Name", name));
}

// Replaces the stored flags outright, and VstCache_Write then keeps them through later scans.
HRESULT VstCache_SetFlags(const std::u16string& cachePath, REFCLSID clsid, DWORD flags) {
  VstKey entry(VstEntryKey(cachePath, clsid), false);
  if (!entry.get()) return E_INVALIDARG;
  return VstFromStatus(entry.SetNumber(u"Flags", flags));
}

// Stores a value directly under the cache path, creating that key if needed. A non-null `text`
// selects a string and `number` is then ignored.
HRESULT VstCache_SetValue(const std::u16string& cachePath, LPCWSTR name, const std::u16string* text, DWORD number) {
  VstKey root(cachePath, true);
  if (!root.get()) return E_FAIL;
  return VstFromStatus(text ? root.SetText(name, *text) : root.SetNumber(name, number));
}

std::u16string VstCache_Text(const std::u16string& cachePath, LPCWSTR name) {
  return VstKey(cachePath, false).Text(name);
}

// Tests for presence whatever the value's type, which tells an empty text from a missing one where
// VstCache_Text cannot.
bool VstCache_Has(const std::u16string& cachePath, LPCWSTR name) {
  VstKey root(cachePath, false);
  return root.get() && RegQueryValueExW(root.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Succeeds whether or not the value existed, so callers can clear a mark without testing for it.
HRESULT VstCache_Delete(const std::u16string& cachePath, LPCWSTR name) {
  VstKey root(cachePath, false);
  if (root.get()) RegDeleteValueW(root.get(), name);
  return S_OK;
}

// The path is the value's name and the 1 a mere marker, so refusing the same library again adds no
// second entry. A failure to store it is not reported.
void VstCache_Refuse(const std::u16string& cachePath, const std::string& path) {
  VstKey refused(cachePath + u"\\" + kVstRefused, true);
  if (refused.get()) refused.SetNumber(Plat_FromUtf8(path).c_str(), 1);
}

// Reads the paths back from the value names; the data is not looked at. Without a "Refused" key
// the list is empty.
std::vector<std::string> VstCache_Refused(const std::u16string& cachePath) {
  std::vector<std::string> paths;
  VstKey refused(cachePath + u"\\" + kVstRefused, false);
  for (DWORD i = 0; refused.get(); ++i) {
    WCHAR name[4096];
    DWORD length = 4096;
    if (RegEnumValueW(refused.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    paths.push_back(Plat_ToUtf8(std::u16string(name, length)));
  }
  return paths;
}

void VstCache_ClearRefused(const std::u16string& cachePath) {
  VstKey root(cachePath, false);
  // Removes the key with all its marks; the next VstCache_Refuse creates it again.
  if (root.get()) RegDeleteTreeW(root.get(), kVstRefused);
}
