// Metadata written for the media database: the component's texts and
// numbers by property id over the file's other summary items, and its custom
// properties, through the file's metadata writer.
#include <new>
#include <vector>

#include "docked/cratelog_meta.h"
#include "docked/cratelog_services.h"
#include "platform/files/fileattr.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/summary.h"

namespace {

// The ids of a one-dimensional array of 32-bit ids; none for another shape.
std::vector<LONG> CratelogSet_Ids(SAFEARRAY* ids) {
  std::vector<LONG> out;
  VARTYPE vt = 0;
  // These bounds describe an empty range.
  LONG lo = 0, hi = -1;
  // The type check matters because SafeArrayGetElement below writes an element of the array's own
  // type into a LONG.
  if (!ids || SafeArrayGetDim(ids) != 1 || FAILED(SafeArrayGetVartype(ids, &vt)) || vt != VT_I4 ||
      FAILED(SafeArrayGetLBound(ids, 1, &lo)) || FAILED(SafeArrayGetUBound(ids, 1, &hi)))
    return out;
  // Both bounds are inclusive and the lower one need not be 0; an empty array has its upper bound
  // one below the lower and gives no ids.
  for (LONG i = lo; i <= hi; ++i) {
    LONG id = 0;
    if (SUCCEEDED(SafeArrayGetElement(ids, &i, &id))) out.push_back(id);
  }
  return out;
}

// Asks the source for each listed id and stores the answer under its summary tag. An id with
// neither a text tag nor a number tag is passed over, and so is a value the source fails to give
// or reports as not present. When an id is listed twice, the later text replaces the earlier one.
void CratelogSet_Texts(ICratelogPropertySource* source, const std::vector<LONG>& ids, CCratelogMeta* meta) {
  for (const LONG id : ids) {
    if (const DWORD tag = Cratelog_TextTag(id)) {
      BSTR text = nullptr;
      VARIANT_BOOL present = VARIANT_FALSE;
      if (SUCCEEDED(source->GetText(id, &text, &present)) && present == VARIANT_TRUE && text)
        meta->SetSummaryText(tag, text);
      SysFreeString(text);
    } else if (const DWORD numberTag = Cratelog_NumberTag(id)) {
      LONG value = 0;
      VARIANT_BOOL present = VARIANT_FALSE;
      if (FAILED(source->GetNumber(id, &value, &present)) || present != VARIANT_TRUE) continue;
      // The longest value, -2147483648, takes 11 characters and a terminator, so 16 are enough.
      WCHAR text[16];
      KvPrintF(text, 16, u"%d", static_cast<int>(value));
      meta->SetSummaryText(numberTag, text);
    }
  }
}

// Custom properties are optional: a source that cannot count them adds none, and one that cannot
// be fetched or added is skipped. Only running out of memory stops the write.
HRESULT CratelogSet_Custom(ICratelogPropertySource* source, CCratelogMeta* meta) {
  LONG count = 0;
  if (FAILED(source->GetCustomPropertyCount(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    KVCRATELOGPROPERTY p{};
    VariantInit(&p.value);
    HRESULT hr = source->GetCustomProperty(i, &p);
    if (SUCCEEDED(hr)) hr = meta->AddCustomProperty(p);
    // Reached after a failed fetch too; the zeroed descriptor and VariantInit make both calls
    // harmless when nothing was filled in.
    SysFreeString(p.name);
    VariantClear(&p.value);
    if (hr == E_OUTOFMEMORY) return hr;
  }
  return S_OK;
}

// The file's summary as it stands and the sample rate its writer counts in.
HRESULT CratelogSet_Existing(IKvFileIOManager* manager, LPCWSTR path, _summarylisttag* summary, DWORD* rate) {
  *rate = 0;
  // A file without a usable reader is no failure here: `meta` stays null, the rate stays 0, and
  // Cratelog_ReadFileSummary falls back to the path.
  PlatComPtr<IUnknown> object;
  PlatComPtr<IKvMediaFile> reader;
  if (manager && SUCCEEDED(manager->OpenReaderForPath(path, object.put())) && object)
    object->QueryInterface(IID_IKvMediaFile, reader.putVoid());
  PlatComPtr<IKvReadMeta> meta;
  if (reader) {
    PlatComPtr<IUnknown> metaObject;
    if (SUCCEEDED(reader->GetMeta(metaObject.put())) && metaObject)
      metaObject->QueryInterface(IID_IKvReadMeta, meta.putVoid());
    WAVEFORMATEX wave{};
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    desc.format = &wave;
    desc.formatCapacity = sizeof wave;
    DWORD type = 0;
    LONG ordinal = 0;
    // The rate is taken from stream 0 only, and only if that is audio; otherwise it stays 0.
    if (SUCCEEDED(reader->GetStreamType(0, &type, &ordinal)) && type == KVMEDIATYPE_AUDIO &&
        SUCCEEDED(reader->GetStreamDescription(&desc, 0, 1)))
      *rate = wave.nSamplesPerSec;
  }
  const HRESULT hr = Cratelog_ReadFileSummary(meta.get(), path, summary);
  // The file is rewritten next: nothing of ours may hold it open.
  meta = nullptr;
  if (reader) reader->Close();
  return hr;
}

}  // namespace

// Merges in order of precedence: the source's values go into the new metadata object first, then
// the file's existing items fill the tags still empty. The file is written only once all of that
// has succeeded.
HRESULT Cratelog_WriteMediaInfo(IKvFileIOManager* manager, LPCWSTR path, ICratelogPropertySource* source,
                                SAFEARRAY* ids) {
  if (!path || !source) return E_INVALIDARG;
  const DWORD attributes = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a path whose attributes
  // cannot be read would count as read-only.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return KVERR_FILEREADONLY;
  _summarylisttag existing{0, nullptr};
  DWORD rate = 0;
  // If the existing summary cannot be read, nothing is written, since the merge below would lack
  // the file's own items.
  HRESULT hr = CratelogSet_Existing(manager, path, &existing, &rate);
  auto meta = PlatComPtr<CCratelogMeta>::Adopt(new (std::nothrow) CCratelogMeta);
  if (SUCCEEDED(hr) && !meta) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    CratelogSet_Texts(source, CratelogSet_Ids(ids), meta.get());
    // What the component did not set stays as the file had it.
    for (DWORD i = 0; i < existing.count; ++i)
      if (!meta->SummaryText(existing.items[i].id)) meta->SetSummaryText(existing.items[i].id, existing.items[i].text);
    hr = CratelogSet_Custom(source, meta.get());
  }
  // Freed on success and failure alike, and only after the merge has used its texts.
  KvSummary_Free(&existing);
  if (FAILED(hr)) return hr;
  return KvFMMeta_UpdateMetaStream2(path, rate, meta.get(), KVFIO_META_SUMMARY, 0);
}
