// The format list object: items of one plug-in kind, combined pattern
// lists, and file-dialog filter strings that map back to plug-in classes.
#include "tarnk/media/fileio/fioformatlist.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiolists.h"
#include "tarnk/media/fileio/fiomanager.h"

namespace {

// Gathers file patterns and descriptions from the manager's plug-in entries or from the caller and
// turns them into the NUL-separated filter text a file dialog takes. Collect and AddCombinedItem
// both end in AddItem, which stores copies in a list made on the first add.
// GetFilterStringFiltered lets Build render the items into a cached text; changing the items or
// the pattern mode sets a dirty flag that forces a new render. The stream type and required kind
// settings act on later Collect calls and leave stored items alone. A combined item is a snapshot,
// so add it after the items it is to cover.
struct tFORMATITEM {
  DWORD word0;
  LPWSTR patterns;
  LPWSTR description;
  DWORD patternCount;
  DWORD word4;
  GUID clsid;
};

// Folds A to Z alone, so the order does not depend on the locale and accented letters compare by
// code unit. Null counts as empty text and sorts first.
int CompareNoCase(LPCWSTR a, LPCWSTR b) {
  a = a ? a : u"";
  b = b ? b : u"";
  for (;; ++a, ++b) {
    WCHAR x = (*a >= u'A' && *a <= u'Z') ? static_cast<WCHAR>(*a + 32) : *a;
    WCHAR y = (*b >= u'A' && *b <= u'Z') ? static_cast<WCHAR>(*b + 32) : *b;
    if (x != y || !x) return static_cast<int>(x) - static_cast<int>(y);
  }
}

int CompareAscending(DWORD_PTR, const void* a, const void* b) {
  return CompareNoCase(static_cast<const tFORMATITEM*>(a)->description, static_cast<const tFORMATITEM*>(b)->description);
}
int CompareDescending(DWORD_PTR c, const void* a, const void* b) { return -CompareAscending(c, a, b); }

// The ';'-separated patterns of a text, empty ones left out.
std::vector<std::u16string> Split(LPCWSTR text) {
  // The terminator is handled like a ';', so the last pattern is stored before the loop ends:
  // "*.wav;;*.aif" gives "*.wav" and "*.aif". Blanks are not trimmed.
  std::vector<std::u16string> out;
  std::u16string cur;
  for (LPCWSTR p = text ? text : u""; ; ++p) {
    if (!*p || *p == u';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// items_ is null until the first AddItem and again after Clear; in that state GetCount and the
// filter string calls return E_FAIL. A Collect that finds nothing therefore leaves no list rather
// than an empty one.
class CKvFioFormatList final : public PlatComObject<IKvFioFormatList> {
 public:
  // Starts with no reference: its maker takes the first.
  CKvFioFormatList(CKvFileIOManager* manager)
      : PlatComObject(0), manager_(manager), entries_(manager->entries()) {}

  // Appends to what is already stored. An unknown kindCode adds nothing yet returns S_OK. A failed
  // AddItem ends the loop, and the items added before it stay.
  HRESULT STDMETHODCALLTYPE Collect(const GUID* filter, DWORD filterCount, DWORD kindCode, DWORD flags) override {
    int kind = KindOf(kindCode);
    HRESULT hr = S_OK;
    for (LONG i = 0; i < Fio_Count(entries_) && SUCCEEDED(hr); ++i) {
      tKVFIOPLUGIN* e = Fio_At(entries_, i);
      if (kind < 0) break;
      const tKVFIOKIND& k = e->kinds[kind];
      if (k.state == KVFIO_STATE_UNAVAILABLE || !k.extensions || !*k.extensions) continue;
      if (!Fio_PassesFilter(e->clsid, filter, filterCount, flags & 1)) continue;
      // With mask 3, an entry of stream type 1 passes the overlap test but fails the exact one.
      // Mask 0 turns the test off.
      if (typeMask_ && (exact_ ? e->streamType != typeMask_ : !(e->streamType & typeMask_))) continue;
      if (required_) {
        // An unknown required code rejects the entry, since KindOf gives -1. A kind that is not
        // created yet still passes; the unavailable state is what rules it out.
        int r = KindOf(required_);
        if (r < 0 || e->kinds[r].state == KVFIO_STATE_UNAVAILABLE) continue;
      }
      // The kind's position becomes word0, which the filter string calls hand back in positions.
      // The Collect flags become word4, where Build tests the value 4.
      hr = AddItem(k.extensions, e->dialogName, k.position, -1, flags, &k.clsid);
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetStreamTypeFilter(BOOL exact, DWORD mask) override {
    exact_ = exact;
    typeMask_ = mask;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRequiredKind(DWORD kind) override {
    required_ = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPatternMode(BOOL flag) override {
    // Compares truth values, so a change from 1 to 2 keeps the cached text.
    if ((flag != 0) != (patternMode_ != 0)) dirty_ = true;
    patternMode_ = flag;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddItem(LPCWSTR patterns, LPCWSTR description, DWORD word0, LONG index, DWORD word4,
                                    const GUID* clsid) override {
    if (!items_ &&
        FAILED(KvList_CreateExZ(&items_, sizeof(tFORMATITEM), Fio_Count(entries_) + 5, 0, KVLIST_OWNSITEMS, 0, 0, 0)))
      return E_OUTOFMEMORY;
    tFORMATITEM item{};
    item.word0 = word0;
    item.word4 = word4;
    // The large limit replaces Fio_StrDup's default of 259 characters, which a combined pattern
    // list can exceed.
    item.patterns = patterns ? Fio_StrDup(patterns, 0x7FFFFFFF) : nullptr;
    item.description = description ? Fio_StrDup(description, 0x7FFFFFFF) : nullptr;
    if (clsid) item.clsid = *clsid;
    HRESULT hr = KvList_AllocAndInsertItem(items_, &item, sizeof(item), index, nullptr);
    // The list did not take the item, so its two text copies have to be freed here.
    if (FAILED(hr)) {
      Fio_StrFree(&item.patterns);
      Fio_StrFree(&item.description);
    }
    dirty_ = true;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE AddCombinedItem(LPCWSTR description, DWORD word0, LONG index, DWORD word4,
                                            const GUID* clsid) override {
    return AddCombinedItemFiltered(description, word0, index, word4, clsid, nullptr, 0);
  }
  // word4 serves twice: as the flags of PatternList (1 for the filter, 0x20 for the length limit)
  // and as the word stored with the new item. The first PatternList call asks for the size, the
  // second fills the buffer.
  HRESULT STDMETHODCALLTYPE AddCombinedItemFiltered(LPCWSTR description, DWORD word0, LONG index, DWORD word4,
                                                    const GUID* clsid, const GUID* filter,
                                                    DWORD filterCount) override {
    DWORD size = 0;
    KV_RETURN_IF_FAILED(PatternList(nullptr, &size, filter, filterCount, word4));
    std::u16string buffer(size / sizeof(WCHAR) + 1, u'\0');
    HRESULT hr = PatternList(buffer.data(), &size, filter, filterCount, word4);
    KV_RETURN_IF_FAILED(hr);
    return AddItem(buffer.c_str(), description, word0, index, word4, clsid);
  }
  HRESULT STDMETHODCALLTYPE Sort(BOOL descending) override {
    if (!items_ || !items_->count) return S_OK;
    KvList_Sort(items_, 0, descending ? CompareDescending : CompareAscending);
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFilterString(LPWSTR buffer, DWORD* size, DWORD* positions,
                                            DWORD* positionCount) override {
    return GetFilterStringFiltered(buffer, size, positions, positionCount, nullptr, 0, 0);
  }
  HRESULT STDMETHODCALLTYPE GetFilterStringFiltered(LPWSTR buffer, DWORD* size, DWORD* positions,
                                                    DWORD* positionCount, const GUID* filter, DWORD filterCount,
                                                    DWORD flags) override {
    if (!items_) return E_FAIL;
    if (!filter) filterCount = 0;
    DWORD capacity = size ? *size : 0;
    DWORD positionCapacity = positionCount ? *positionCount : 0;
    if (size) *size = 0;
    if (positionCount) *positionCount = 0;
    if (buffer && capacity >= 2) buffer[0] = 0;
    if (dirty_ || filterCount != builtFilterCount_ || ((flags & 0x20) != 0) != builtLimit_) {
      HRESULT hr = Build(filter, filterCount, flags);
      KV_RETURN_IF_FAILED(hr);
    }
    DWORD bytes = static_cast<DWORD>(built_.size() * sizeof(WCHAR));
    if (buffer) {
      // Sizes are in bytes and include the closing NULs. A short buffer gets E_FAIL with the
      // needed size in *size; a null buffer gets the size and S_OK.
      if (bytes > capacity) {
        if (size) *size = bytes;
        return E_FAIL;
      }
      std::memcpy(buffer, built_.data(), bytes);
    }
    if (size) *size = bytes;
    DWORD count = 0;
    for (LONG i = 0; i < items_->count; ++i)
      if (!filterCount || Fio_PassesFilter(Item(i)->clsid, filter, filterCount, flags & 1)) ++count;
    // Positions are written when all of them fit, not in part; the count is reported either way.
    if (positions && count <= positionCapacity) {
      DWORD at = 0;
      for (LONG i = 0; i < items_->count; ++i)
        if (!filterCount || Fio_PassesFilter(Item(i)->clsid, filter, filterCount, flags & 1))
          positions[at++] = Item(i)->word0;
    }
    if (positionCount) *positionCount = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetWords(DWORD a, DWORD b) override {
    wordA_ = a;
    wordB_ = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    if (items_) {
      // The list's blocks hold bare pointers to the texts, so the texts must be freed while the
      // blocks still exist.
      for (LONG i = 0; i < items_->count; ++i) {
        Fio_StrFree(&Item(i)->patterns);
        Fio_StrFree(&Item(i)->description);
      }
      KvList_Destroy(items_);
      items_ = nullptr;
    }
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(LONG index, KVFIOFORMATITEM* record) override {
    if (!items_ || !record || index < 0 || index >= items_->count || !Item(index)) return E_FAIL;
    const tFORMATITEM* item = Item(index);
    std::memset(record, 0, sizeof(*record));
    record->clsid = item->clsid;
    KvStrCopyN(record->description, item->description ? item->description : u"", 260);
    KvStrCopyN(record->patterns, item->patterns ? item->patterns : u"", 260);
    record->word0 = item->word0;
    record->word4 = item->word4;
    return S_OK;
  }
  // Returns the first item whose class id agrees in the bytes Fio_Match10 compares. A miss, a null
  // id or an absent list gives S_FALSE and leaves *index alone. S_FALSE passes SUCCEEDED, so test
  // for S_OK.
  HRESULT STDMETHODCALLTYPE FindItem(LONG* index, const GUID* clsid) override {
    for (LONG i = 0; items_ && clsid && i < items_->count; ++i)
      if (Fio_Match10(Item(i)->clsid, *clsid)) {
        if (index) *index = i;
        return S_OK;
      }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (count) *count = items_ ? items_->count : 0;
    return items_ ? S_OK : E_FAIL;
  }
  // With flag 1 the object deletes itself, so no member may be touched after that line. The last
  // Release arrives here too, through OnLastRelease.
  HRESULT STDMETHODCALLTYPE Destroy(DWORD flags) override {
    manager_ = nullptr;
    Clear();
    built_.clear();
    if (flags & 1) delete this;
    return S_OK;
  }

 private:
  ~CKvFioFormatList() override = default;
  // Other interfaces are the manager's.
  HRESULT QueryOther(REFIID iid, void** out) override { return manager_ ? manager_->QueryInterface(iid, out) : E_FAIL; }
  void OnLastRelease() override { Destroy(1); }

  // Maps a single Access bit to its index in kinds[], for example 0x40 to 2. Combined bits such as
  // 0x30 give -1.
  static int KindOf(DWORD code) {
    switch (code) {
      case KVFIO_ACCESS_READER: return KVFIO_KIND_READER;
      case KVFIO_ACCESS_RENDERER: return KVFIO_KIND_RENDERER;
      case KVFIO_ACCESS_EDITOR: return KVFIO_KIND_EDITOR;
      case KVFIO_ACCESS_NETREADER: return KVFIO_KIND_NETREADER;
      default: return -1;
    }
  }
  tFORMATITEM* Item(LONG i) const { return static_cast<tFORMATITEM**>(items_->items)[i]; }

  // With a null buffer it returns an upper bound in bytes. The fill does not read *size, so the
  // buffer must have the size asked for with the same items and filter. "*.wav" and "*.aif;*.aiff"
  // count 6 + 13 = 19 characters, so 42 bytes are asked for, and "*.wav;*.aif;*.aiff" with its
  // terminator uses 38.
  HRESULT PatternList(LPWSTR buffer, DWORD* size, const GUID* filter, DWORD filterCount, DWORD flags) {
    if (!buffer && !size) return E_INVALIDARG;
    DWORD chars = 0;
    LONG n = items_ ? items_->count : 0;
    for (LONG i = 0; i < n; ++i) {
      const tFORMATITEM* item = Item(i);
      if (item->patterns && Fio_PassesFilter(item->clsid, filter, filterCount, flags & 1))
        chars += static_cast<DWORD>(KvStrLen(item->patterns)) + 1;
    }
    if (!buffer) {
      *size = chars * 2 + 4;
      return S_OK;
    }
    // Flag 0x20 caps the text at 260 characters including the terminator. The first pattern that
    // would pass the limit ends the list, so no pattern is cut in half.
    if (chars > 260 && (flags & 0x20)) chars = 260;
    std::u16string text;
    // Whole patterns already taken: "*.trn" is not taken by "*.trn-zip".
    std::vector<std::u16string> taken;
    std::vector<std::vector<std::u16string>> lists;
    size_t passes = 0;
    for (LONG i = 0; i < n; ++i) {
      tFORMATITEM* item = Item(i);
      if (item->patterns && Fio_PassesFilter(item->clsid, filter, filterCount, flags & 1)) {
        lists.push_back(Split(item->patterns));
        item->patternCount = static_cast<DWORD>(lists.back().size());
        passes = std::max(passes, lists.back().size());
      }
    }
    // Takes one pattern per item in each round, so first patterns come before second ones and a
    // length limit drops the later alternatives first.
    for (size_t pass = 0; pass < passes; ++pass)
      for (const auto& list : lists) {
        if (pass >= list.size()) continue;
        const std::u16string& p = list[pass];
        if (p.find(u"*.*") != std::u16string::npos || p.find(u'?') != std::u16string::npos ||
            std::find(taken.begin(), taken.end(), p) != taken.end())
          continue;
        size_t grown = text.size() + (text.empty() ? 0 : 1) + p.size();
        if (grown + 1 > chars) goto done;
        if (!text.empty()) text += u';';
        text += p;
        taken.push_back(p);
      }
  done:
    KvStrCopyN(buffer, text.c_str(), static_cast<int>(text.size() + 1));
    if (size) *size = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    return S_OK;
  }

  HRESULT Build(const GUID* filter, DWORD filterCount, DWORD flags) {
    built_.clear();
    if (patternMode_) {
      DWORD size = 0;
      HRESULT hr = PatternList(nullptr, &size, filter, filterCount, flags);
      KV_RETURN_IF_FAILED(hr);
      std::u16string buffer(size / sizeof(WCHAR) + 2, u'\0');
      PatternList(buffer.data(), &size, filter, filterCount, flags);
      // The size asked for is an upper bound, so the text is cut at its terminator before ';'
      // turns into NUL. "*.wav;*.aif" becomes two strings, followed by an empty one that closes
      // the list.
      buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
      for (auto& ch : buffer)
        if (ch == u';') ch = 0;
      built_ = buffer;
      built_.push_back(0);
      built_.push_back(0);
    } else {
      for (LONG i = 0; items_ && i < items_->count; ++i) {
        const tFORMATITEM* item = Item(i);
        if (!item->patterns || !item->description || !*item->patterns) continue;
        if (!Fio_PassesFilter(item->clsid, filter, filterCount, flags & 1)) continue;
        // "Wave" with "*.wav" gives "Wave (*.wav)", NUL, "*.wav", NUL, and the NUL after the loop
        // closes the list: 12 + 1 + 5 + 1 + 1 = 20 characters, 40 bytes. The value 4 in word4
        // leaves out the bracketed part.
        built_ += item->description;
        if (!(item->word4 & 4)) {
          built_ += u" (";
          built_ += item->patterns;
          built_ += u")";
        }
        built_.push_back(0);
        built_ += item->patterns;
        built_.push_back(0);
      }
      built_.push_back(0);
    }
    dirty_ = false;
    builtFilterCount_ = filterCount;
    builtLimit_ = (flags & 0x20) != 0;
    return S_OK;
  }

  PlatComPtr<CKvFileIOManager> manager_;
  tKVLIST* items_ = nullptr;
  // Borrowed from the manager, so Clear and Destroy do not free it.
  tKVLIST* entries_;
  bool dirty_ = true;
  DWORD builtFilterCount_ = 0;
  bool builtLimit_ = false;
  std::u16string built_;
  BOOL exact_ = FALSE;
  DWORD typeMask_ = 0;
  DWORD required_ = 0;
  BOOL patternMode_ = FALSE;
  DWORD wordA_ = 0, wordB_ = 0;
};

}  // namespace

HRESULT Fio_CreateFormatList(CKvFileIOManager* manager, void** out) {
  // The local pointer takes the first reference and QueryInterface adds the caller's. If the query
  // fails, releasing the local pointer destroys the list.
  PlatComPtr<CKvFioFormatList> list(new (std::nothrow) CKvFioFormatList(manager));
  if (!list) return E_OUTOFMEMORY;
  return list->QueryInterface(IID_IKvFioFormatList, out);
}
