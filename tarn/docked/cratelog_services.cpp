// The services object: its lock, its manager, its marshaler, the file
// filters, and the calls that hand the real result back through an out
// value so that a managed caller never sees a failed call.
#include "docked/cratelog_services.h"

#include <string>
#include <vector>

#include "platform/com/marshal.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/media_open.h"

namespace {

constexpr char16_t kCratelogMidiFilter[] = u"MIDI";
constexpr char16_t kCratelogMidiPatterns[] = u"*.mid;*.smf;*.rmi";

// The filter text's pairs: each a description and its patterns, ended by a
// zero; an empty description ends the list.
std::vector<std::pair<std::u16string, std::u16string>> CratelogFilters_Pairs(const std::u16string& text) {
  // For "MIDI", a zero, "*.mid;*.smf;*.rmi" and two zeros, the description ends at 4, the patterns
  // run from 5 up to 22, and the next round starts at 23, where a zero stops the loop.
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  for (size_t at = 0; at < text.size() && text[at];) {
    const size_t descriptionEnd = text.find(u'\0', at);
    if (descriptionEnd == std::u16string::npos) break;
    size_t patternsEnd = text.find(u'\0', descriptionEnd + 1);
    // Patterns cut off by the end of the text still make a pair; a description cut off the same
    // way is dropped by the break above.
    if (patternsEnd == std::u16string::npos) patternsEnd = text.size();
    pairs.emplace_back(text.substr(at, descriptionEnd - at),
                       text.substr(descriptionEnd + 1, patternsEnd - descriptionEnd - 1));
    at = patternsEnd + 1;
  }
  return pairs;
}

HRESULT CratelogFilters_Put(SAFEARRAY* array, LONG index, const std::u16string& text) {
  BSTR value = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
  if (!value) return E_OUTOFMEMORY;
  const HRESULT hr = SafeArrayPutElement(array, &index, value);
  // SafeArrayPutElement stores its own copy of a BSTR, so this one is freed whether or not the put
  // succeeded.
  SysFreeString(value);
  return hr;
}

}  // namespace

// Fills two parallel arrays, where index i of each belongs to the same format. Both outputs stay
// null on failure; on success the caller owns both arrays.
HRESULT Cratelog_BuildFileFilters(IKvFileIOManager* manager, SAFEARRAY** patterns, SAFEARRAY** descriptions) {
  if (!patterns || !descriptions) return E_POINTER;
  *patterns = *descriptions = nullptr;
  if (!manager) return E_UNEXPECTED;
  PlatComPtr<IKvFioFormatList> list;
  HRESULT hr = manager->QueryInterface(IID_IKvFioFormatList, list.putVoid());
  // Only formats that can be read are collected; the MIDI entry is added by hand and must be in
  // the list before its text is measured.
  if (SUCCEEDED(hr)) hr = list->Collect(nullptr, 0, KVFIO_ACCESS_READER, 0);
  if (SUCCEEDED(hr)) hr = list->AddItem(kCratelogMidiPatterns, kCratelogMidiFilter, 0, -1, 0, nullptr);
  DWORD bytes = 0;
  // The first call has no buffer and only asks for the size in bytes; the second fills the buffer.
  if (SUCCEEDED(hr)) hr = list->GetFilterString(nullptr, &bytes, nullptr, nullptr);
  std::u16string text;
  if (SUCCEEDED(hr)) {
    // One unit more than reported keeps the buffer non-empty even for 0 bytes: 48 bytes give 25
    // units here, cut back to 24 below.
    text.assign(bytes / sizeof(WCHAR) + 1, u'\0');
    hr = list->GetFilterString(text.data(), &bytes, nullptr, nullptr);
  }
  if (FAILED(hr)) return hr;
  text.resize(bytes / sizeof(WCHAR));
  const auto pairs = CratelogFilters_Pairs(text);
  SAFEARRAY* first = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(pairs.size()));
  SAFEARRAY* second = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(pairs.size()));
  hr = first && second ? S_OK : E_OUTOFMEMORY;
  for (size_t i = 0; SUCCEEDED(hr) && i < pairs.size(); ++i) {
    hr = CratelogFilters_Put(first, static_cast<LONG>(i), pairs[i].second);
    if (SUCCEEDED(hr)) hr = CratelogFilters_Put(second, static_cast<LONG>(i), pairs[i].first);
  }
  // Nothing has reached the caller yet, so both arrays go, along with the strings already put in
  // them. Either may be null if its creation failed.
  if (FAILED(hr)) {
    SafeArrayDestroy(first);
    SafeArrayDestroy(second);
    return hr;
  }
  *patterns = first;
  *descriptions = second;
  return S_OK;
}

CCratelogServices::~CCratelogServices() {
  if (manager_) manager_->Uninitialise();
}

HRESULT CCratelogServices::Setup() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A repeated call keeps the manager already made.
  if (manager_) return S_OK;
  return FileIO_CreateManager(manager_.put());
}

HRESULT CCratelogServices::GetFileFilters(SAFEARRAY** patterns, SAFEARRAY** descriptions) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // There is no result parameter here, so the HRESULT itself goes back, unlike in the two media
  // info calls.
  return Cratelog_BuildFileFilters(manager_.get(), patterns, descriptions);
}

HRESULT CCratelogServices::GetMediaInfo(BSTR path, ICratelogPropertySink* sink, LONG* result) {
  // The caller's reference is ours to let go.
  PlatComPtr<ICratelogPropertySink> held = PlatComPtr<ICratelogPropertySink>::Adopt(sink);
  HRESULT hr;
  {
    // The inner block ends the lock before `held` lets the sink go, so the sink's last release
    // does not run under the lock.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    hr = path && sink ? Cratelog_ReadMediaInfo(manager_.get(), path, sink) : E_INVALIDARG;
  }
  if (result) *result = hr;
  return S_OK;
}

HRESULT CCratelogServices::SetMediaInfo(BSTR path, ICratelogPropertySource* source, SAFEARRAY* ids, LONG* result) {
  PlatComPtr<ICratelogPropertySource> held = PlatComPtr<ICratelogPropertySource>::Adopt(source);
  HRESULT hr;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    hr = path && source ? Cratelog_WriteMediaInfo(manager_.get(), path, source, ids) : E_INVALIDARG;
  }
  if (result) *result = hr;
  return S_OK;
}

LONG CCratelogServices::RefreshFioPlugin(const GUID* plugin, BOOL renderers) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!manager_) return 0;
  // Any nonzero BOOL is passed on as 1.
  return KvRefreshFioSpike(manager_.get(), plugin, renderers ? 1 : 0);
}

HRESULT CCratelogServices::QueryOther(REFIID iid, void** out) {
  if (iid != IID_IMarshal) return E_NOINTERFACE;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Made under the lock, so two threads asking at once share one marshaler. What is kept is the
  // aggregate's inner IUnknown, which does not count on this object and so makes no reference
  // cycle.
  if (!marshaler_) {
    const HRESULT hr = CoCreateFreeThreadedMarshaler(static_cast<ICratelogServices*>(this), marshaler_.put());
    if (FAILED(hr)) return hr;
  }
  return marshaler_->QueryInterface(iid, out);
}
