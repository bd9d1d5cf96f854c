// The component category manager over the class registrations in the
// registry.
#include "platform/com/comcat.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/lasterror.h"
#include "platform/registry/registry.h"

namespace {

// Answers which registered classes carry which component categories by reading registry sub-key
// names afresh on each call. CategoryManager checks the arguments, GuidSubKeys turns a key's
// children into GUIDs, ClassPasses applies the two category tests, and Walk wraps a finished list
// in a GuidWalk for the caller. An enumerator is therefore a snapshot that later registry changes
// do not reach. The manager holds no state of its own and enters the class table during static
// initialisation. The constant here is the count that switches a test off.
constexpr ULONG kAnyCategories = ULONG(-1);

class GuidWalk final : public PlatComObject<IEnumGUID> {
 public:
  explicit GuidWalk(std::vector<GUID> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, GUID* items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    // Only a request for one item may leave fetched out, since the result code alone then tells
    // whether an item came.
    if (count != 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) items[n++] = items_[position_++];
    if (fetched) *fetched = n;
    // Three items read two at a time give 2 with S_OK, then 1 with S_FALSE, so S_FALSE marks a
    // short batch and not always an empty one.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // With 5 items and position 3, Skip(4) finds 2 left, moves to 5 and returns S_FALSE.
    const size_t left = items_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumGUID** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) GuidWalk(items_);
    if (!copy) return E_OUTOFMEMORY;
    copy->position_ = position_;
    *out = copy;
    return S_OK;
  }

 private:
  std::vector<GUID> items_;
  // Index of the next item to hand out. It must not pass items_.size(), or the subtraction in Skip
  // would wrap.
  size_t position_ = 0;
};

// The GUID-named sub-keys of a key; names that are no GUID are passed over.
std::vector<GUID> GuidSubKeys(HKEY parent, const std::u16string& path) {
  std::vector<GUID> out;
  HKEY key = nullptr;
  // A key that is absent or cannot be opened yields an empty list, which callers cannot tell from
  // a key without GUID names.
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer cannot be a GUID, so the loop moves to the next index instead
    // of ending the walk early.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    GUID id;
    if (SUCCEEDED(CLSIDFromString(name, &id))) out.push_back(id);
  }
  RegCloseKey(key);
  return out;
}

std::u16string ClassKey(REFCLSID clsid) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return u"CLSID\\" + std::u16string(text);
}

bool Contains(const std::vector<GUID>& set, const GUID& id) {
  return std::find(set.begin(), set.end(), id) != set.end();
}

bool ClassPasses(REFCLSID clsid, ULONG implementedCount, const CATID implemented[], ULONG requiredCount,
                 const CATID required[]) {
  // A count of 0 differs from kAnyCategories: with nothing to match, any stays false and the class
  // fails.
  if (implementedCount != kAnyCategories) {
    const std::vector<GUID> has = GuidSubKeys(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Implemented Categories");
    bool any = false;
    for (ULONG i = 0; i < implementedCount && !any; ++i) any = Contains(has, implemented[i]);
    if (!any) return false;
  }
  if (requiredCount != kAnyCategories) {
    // This test runs the other way round: what the class requires must be among what the caller
    // offers. A class requiring A and B fails against A alone and passes against A, B and C; one
    // without this sub-key passes even an empty list.
    const std::vector<GUID> needs = GuidSubKeys(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Required Categories");
    const std::vector<GUID> offered(required, required + requiredCount);
    for (const GUID& n : needs) {
      if (!Contains(offered, n)) return false;
    }
  }
  return true;
}

HRESULT Walk(std::vector<GUID> items, IEnumGUID** out) {
  auto* walk = new (std::nothrow) GuidWalk(std::move(items));
  if (!walk) return E_OUTOFMEMORY;
  *out = walk;
  return S_OK;
}

class CategoryManager final : public PlatComObject<ICatInformation> {
 public:
  HRESULT STDMETHODCALLTYPE EnumCategories(LCID, IEnumCATEGORYINFO** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCategoryDesc(REFCATID, LCID, LPWSTR* description) override {
    if (description) *description = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG implementedCount, const CATID implemented[],
                                                    ULONG requiredCount, const CATID required[],
                                                    IEnumCLSID** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null array is accepted with a count of 0 or ULONG(-1), because ClassPasses then reads no
    // element of it.
    if ((implementedCount != kAnyCategories && implementedCount && !implemented) ||
        (requiredCount != kAnyCategories && requiredCount && !required)) {
      return E_INVALIDARG;
    }
    std::vector<GUID> classes;
    for (const GUID& clsid : GuidSubKeys(HKEY_CLASSES_ROOT, u"CLSID")) {
      if (ClassPasses(clsid, implementedCount, implemented, requiredCount, required)) classes.push_back(clsid);
    }
    return Walk(std::move(classes), out);
  }
  HRESULT STDMETHODCALLTYPE IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID implemented[],
                                                ULONG requiredCount, const CATID required[]) override {
    if ((implementedCount != kAnyCategories && implementedCount && !implemented) ||
        (requiredCount != kAnyCategories && requiredCount && !required)) {
      return E_INVALIDARG;
    }
    return ClassPasses(clsid, implementedCount, implemented, requiredCount, required) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EnumImplCategoriesOfClass(REFCLSID clsid, IEnumCATID** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Walk(GuidSubKeys(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Implemented Categories"), out);
  }
  HRESULT STDMETHODCALLTYPE EnumReqCategoriesOfClass(REFCLSID clsid, IEnumCATID** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Walk(GuidSubKeys(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\Required Categories"), out);
  }
};

// The comma expression runs the registration for its effect and yields true for the constant.
// Table() builds the class table on first use, so this works in whatever order the files' statics
// are initialised.
const bool kCategoryManagerAdded =
    (Plat_AddBuiltInClass(CLSID_StdComponentCategoriesMgr, PlatCreateObject<CategoryManager>), true);

}  // namespace
