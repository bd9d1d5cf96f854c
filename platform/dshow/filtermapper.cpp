/*
 * Answers a media-type query by walking the registry once and handing back a finished list.
 * EnumMatchingFilters opens the category's instance keys, settles each filter's class ID, name and
 * merit, then tests the pins that Plat_ReadFilterPins loads from the class key. Survivors are
 * copied into a RegFilterEnum, which works from that copy, so later registry changes do not reach
 * it. The mapper keeps no state between calls. Broken entries are skipped one by one and do not
 * fail the whole query.
 */
#include "platform/dshow/filtermapper.h"

#include <new>

#include "platform/com/classfactory.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"

namespace {

// Registry key names run to 255 characters at most, so this leaves room for the terminator.
constexpr DWORD kKeyNameChars = 256;

// Sub-key names of an open key, in their order.
std::vector<std::u16string> SubKeys(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[kKeyNameChars];
    // Reset on each pass, because RegEnumKeyExW overwrites it with the length of the name it
    // returned, without the terminator.
    DWORD length = kKeyNameChars;
    LSTATUS s = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

// Owns one opened key. A failed open leaves the handle null, so users test get() before reading.
class ScopedKey {
 public:
  ScopedKey(HKEY root, const std::u16string& sub) {
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Leaves *out as it was on failure, so a caller can preset a fallback. A value of another type or
// too long for the buffer counts as a failure.
bool ReadText(HKEY key, LPCWSTR name, std::u16string* out) {
  WCHAR buffer[260];
  // Stored strings may lack a terminator, so one WCHAR is held back: at most 518 bytes are read,
  // which puts the added zero at index 259, the last element.
  DWORD type = 0, bytes = sizeof buffer - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  buffer[bytes / sizeof(WCHAR)] = 0;
  *out = buffer;
  return true;
}

bool ReadDword(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD type = 0, bytes = sizeof(DWORD), value = 0;
  // Reads into a local, so a failed or wrongly typed read keeps the caller's default.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof(DWORD))
    return false;
  *out = value;
  return true;
}

std::u16string GuidText(REFGUID g) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(g, text, CHARS_IN_GUID);
  return text;
}

// The major type must be equal; only subtypes have a wildcard. A major type key without subtype
// keys matches nothing, and key names that do not parse as GUIDs are passed over.
bool TypeMatches(const PlatFilterPin& pin, REFGUID major, REFGUID sub) {
  for (const auto& [majorName, subs] : pin.types) {
    GUID m{};
    if (FAILED(CLSIDFromString(majorName.c_str(), &m)) || m != major) continue;
    for (const std::u16string& subName : subs) {
      GUID s{};
      if (FAILED(CLSIDFromString(subName.c_str(), &s))) continue;
      if (sub == GUID_NULL || s == GUID_NULL || s == sub) return true;
    }
  }
  return false;
}

// One single pin has to satisfy both direction and type; a pin without a valid direction does not
// count for either side.
bool HasPin(const std::vector<PlatFilterPin>& pins, DWORD direction, REFGUID major, REFGUID sub) {
  for (const PlatFilterPin& p : pins)
    if (p.directionValid && p.direction == direction && TypeMatches(p, major, sub)) return true;
  return false;
}

struct Found {
  CLSID clsid;
  std::u16string name;
};

// Walks its own copy of the matches. at_ stays between 0 and found_.size(), which Next and Skip
// rely on.
class RegFilterEnum final : public PlatComObject<IEnumRegFilters> {
 public:
  explicit RegFilterEnum(std::vector<Found> found, size_t at = 0) : found_(std::move(found)), at_(at) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, REGFILTER** filters, ULONG* fetched) override {
    // The count may be left out only when at most one record is asked for, since S_OK or S_FALSE
    // then tells the caller enough.
    if (!filters || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < found_.size()) {
      const Found& f = found_[at_];
      // The name follows the record in the same block: "Echo" adds 5 WCHARs, terminator included,
      // to sizeof(REGFILTER).
      const size_t bytes = sizeof(REGFILTER) + (f.name.size() + 1) * sizeof(WCHAR);
      auto* record = static_cast<REGFILTER*>(CoTaskMemAlloc(bytes));
      // at_ has not moved yet, so a later call tries this record again; those already delivered
      // are reported with S_FALSE.
      if (!record) break;
      record->Clsid = f.clsid;
      record->Name = reinterpret_cast<LPWSTR>(record + 1);
      std::copy(f.name.begin(), f.name.end(), record->Name);
      record->Name[f.name.size()] = 0;
      filters[n++] = record;
      ++at_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Comparing with the remainder avoids overflow in at_ + count. With 5 records and at_ 3,
    // Skip(4) stops at 5 and returns S_FALSE, while Skip(2) returns S_OK.
    const size_t left = found_.size() - at_;
    at_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumRegFilters** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) RegFilterEnum(found_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<Found> found_;
  size_t at_;
};

class FilterMapper final : public PlatComObject<IFilterMapper> {
 public:
  HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterPin(CLSID, LPCWSTR, BOOL, BOOL, BOOL, BOOL, CLSID, LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID, LPCWSTR, CLSID, CLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID, LPCWSTR) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** out, DWORD merit, BOOL inputNeeded, CLSID inMajor,
                                                CLSID inSub, BOOL, BOOL outputNeeded, CLSID outMajor,
                                                CLSID outSub) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<Found> found;
    const std::u16string instances = u"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + u"\\Instance";
    ScopedKey category(HKEY_CLASSES_ROOT, instances);
    // A missing category gives an empty enumerator and S_OK, not an error.
    if (category.get()) {
      for (const std::u16string& instance : SubKeys(category.get())) {
        ScopedKey key(category.get(), instance);
        if (!key.get()) continue;
        // The instance key's own name serves as the class ID when it has no "CLSID" value.
        std::u16string idText = instance, name;
        ReadText(key.get(), u"CLSID", &idText);
        CLSID clsid{};
        if (FAILED(CLSIDFromString(idText.c_str(), &clsid))) continue;
        if (!ReadText(key.get(), u"FriendlyName", &name)) continue;
        // Formatted again from the parsed GUID, so the class key is looked up by the standard
        // spelling whatever the instance stored.
        const std::u16string classKey = GuidText(clsid);
        // A filter registered without a merit counts as a normal one.
        DWORD filterMerit = MERIT_NORMAL;
        // The instance's merit wins, then the class key's, then the default set above.
        if (!ReadDword(key.get(), u"Merit", &filterMerit)) {
          ScopedKey cls(HKEY_CLASSES_ROOT, u"CLSID\\" + classKey);
          if (cls.get()) ReadDword(cls.get(), u"Merit", &filterMerit);
        }
        // Asking for MERIT_NORMAL (0x600000) drops a filter at 0x400000 and keeps one at 0x800000.
        if (filterMerit < merit) continue;
        std::vector<PlatFilterPin> pins;
        // The result can be ignored: a failed read leaves pins empty, which fails just those tests
        // below that were asked for.
        Plat_ReadFilterPins(classKey, &pins);
        if (inputNeeded && !HasPin(pins, 0, inMajor, inSub)) continue;
        if (outputNeeded && !HasPin(pins, 1, outMajor, outSub)) continue;
        found.push_back({clsid, name});
      }
    }
    *out = new (std::nothrow) RegFilterEnum(std::move(found));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

// The initializer registers the class during static initialization; the comma expression only
// supplies a value for the constant.
const bool kFilterMapperAdded =
    (Plat_AddBuiltInClass(CLSID_FilterMapper, PlatCreateObject<FilterMapper>), true);

}  // namespace

bool Plat_ReadFilterPins(const std::u16string& classKeyName, std::vector<PlatFilterPin>* pins) {
  pins->clear();
  ScopedKey key(HKEY_CLASSES_ROOT, u"CLSID\\" + classKeyName + u"\\Pins");
  if (!key.get()) return false;
  for (const std::u16string& pinName : SubKeys(key.get())) {
    ScopedKey pinKey(key.get(), pinName);
    if (!pinKey.get()) continue;
    PlatFilterPin pin;
    pin.directionValid = ReadDword(pinKey.get(), u"Direction", &pin.direction);
    ScopedKey types(pinKey.get(), u"Types");
    if (types.get()) {
      for (const std::u16string& major : SubKeys(types.get())) {
        ScopedKey majorKey(types.get(), major);
        // A major type whose key does not open is still listed, with no subtypes.
        pin.types.emplace_back(major, majorKey.get() ? SubKeys(majorKey.get()) : std::vector<std::u16string>{});
      }
    }
    pins->push_back(std::move(pin));
  }
  return true;
}
