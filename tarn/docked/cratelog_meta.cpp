// The media database's metadata object and the byte forms it reads and
// writes: summary streams and custom-property records, little-endian,
// field by field.
#include "docked/cratelog_meta.h"

#include <cstring>

#include "platform/files/file.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/summary.h"
#include "tracks/loopinfo_media.h"

namespace {

// Holds a file's summary texts and custom properties for the media database and converts both to
// and from little-endian bytes. CCratelogMeta collects them through its setters and hands them out
// as memory streams, with the summary built on request and each custom property encoded when it is
// added. The free functions go the other way: one parses a summary stream into a summary list,
// another walks custom-property records into the component's sink. Writer and reader share the
// header sizes and field offsets, so a change to a layout has to be made on both sides.
constexpr DWORD kCratelogSummaryHeader = 12;
constexpr DWORD kCratelogSummaryVersion = 100;
constexpr DWORD kCratelogItemHeader = 12;
constexpr DWORD kCratelogTagsVersion = 1;
// "INFO" as its four bytes read little-endian.
constexpr DWORD kCratelogInfoList = 0x4F464E49u;
// Texts longer than any summary holds are refused, not cut.
constexpr DWORD kCratelogMaxTextBytes = KVSUMMARY_MAXTEXTBYTES;

// Appends four bytes, low byte first, so the layout does not depend on the machine's byte order or
// on structure padding.
void CratelogMeta_Put32(std::vector<BYTE>& out, DWORD v) {
  const size_t at = out.size();
  out.resize(at + 4);
  kvmedia::PutLe32(out.data() + at, v);
}

// Writes exactly the characters asked for, low byte first ("A" is 41 00). A terminator goes out
// only when the caller counts it in.
void CratelogMeta_PutText(std::vector<BYTE>& out, const char16_t* text, size_t chars) {
  for (size_t i = 0; i < chars; ++i) {
    out.push_back(static_cast<BYTE>(text[i]));
    out.push_back(static_cast<BYTE>(text[i] >> 8));
  }
}

// A memory stream holding `bytes`, standing at its start.
HRESULT CratelogMeta_MemoryStream(const std::vector<BYTE>& bytes, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IStream> stream;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
  ULONG written = 0;
  if (!bytes.empty()) {
    const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    // A short write is reported as lack of memory, so a truncated stream does not reach the
    // caller.
    if (written != bytes.size()) return E_OUTOFMEMORY;
  }
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end, where a reader would get no bytes, so the stream is
  // rewound before it is handed over.
  KV_RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  *out = stream.Detach();
  return S_OK;
}

// The value's bytes as its type stores them; false for a value of another
// kind than the type (stored as no value).
bool CratelogMeta_ValueBytes(LONG type, const VARIANT& v, std::vector<BYTE>* out) {
  out->clear();
  BYTE b[8];
  switch (type) {
    case KVCRATELOG_VALUE_TEXT:
      if (v.vt != VT_BSTR) return false;
      CratelogMeta_PutText(*out, v.bstrVal, SysStringLen(v.bstrVal));
      return true;
    case KVCRATELOG_VALUE_BOOL:
      if (v.vt != VT_BOOL) return false;
      kvmedia::PutLe16(b, static_cast<uint16_t>(v.boolVal));
      out->assign(b, b + 2);
      return true;
    case KVCRATELOG_VALUE_DATE:
    case KVCRATELOG_VALUE_REAL: {
      // A DATE is a double in the same union slot as dblVal, so the two types share their eight
      // bytes and differ only in the tag.
      if (v.vt != (type == KVCRATELOG_VALUE_DATE ? VT_DATE : VT_R8)) return false;
      uint64_t bits = 0;
      std::memcpy(&bits, &v.dblVal, 8);
      kvmedia::PutLe64(b, bits);
      out->assign(b, b + 8);
      return true;
    }
    case KVCRATELOG_VALUE_INTEGER:
      if (v.vt != VT_I4) return false;
      // A 32-bit value is sign-extended to 64 bits: -2 is stored as FE followed by seven FF bytes.
      kvmedia::PutLe64(b, static_cast<uint64_t>(static_cast<int64_t>(v.lVal)));
      out->assign(b, b + 8);
      return true;
    case KVCRATELOG_VALUE_SHORT:
      if (v.vt != VT_I2) return false;
      // A 16-bit value likewise takes four bytes, sign-extended.
      kvmedia::PutLe32(b, static_cast<uint32_t>(static_cast<int32_t>(v.iVal)));
      out->assign(b, b + 4);
      return true;
    default:
      return false;
  }
}

// The VARIANT a record's value bytes stand for; false when the bytes do not
// fit the type.
bool CratelogMeta_ValueFromBytes(LONG type, const BYTE* p, DWORD bytes, VARIANT* v) {
  // The value starts as VT_EMPTY and stays so on each path that returns false, so the caller has
  // nothing to clear then.
  VariantInit(v);
  // No bytes means no value, whatever the type. An empty text therefore comes back as VT_EMPTY,
  // not as an empty string.
  if (!bytes) return true;
  switch (type) {
    case KVCRATELOG_VALUE_TEXT: {
      if (bytes % 2) return false;
      // Allocated without a source, the string has room for the characters and already has its
      // terminator, so the loop fills in just the text.
      BSTR text = SysAllocStringLen(nullptr, bytes / 2);
      if (!text) return false;
      for (DWORD i = 0; i < bytes / 2; ++i) text[i] = static_cast<OLECHAR>(kvmedia::Le16(p + 2 * i));
      v->vt = VT_BSTR;
      v->bstrVal = text;
      return true;
    }
    case KVCRATELOG_VALUE_BOOL:
      if (bytes != 2) return false;
      v->vt = VT_BOOL;
      v->boolVal = static_cast<VARIANT_BOOL>(kvmedia::Le16(p));
      return true;
    case KVCRATELOG_VALUE_DATE:
    case KVCRATELOG_VALUE_REAL: {
      if (bytes != 8) return false;
      const uint64_t bits = kvmedia::Le64(p);
      v->vt = type == KVCRATELOG_VALUE_DATE ? VT_DATE : VT_R8;
      std::memcpy(&v->dblVal, &bits, 8);
      return true;
    }
    case KVCRATELOG_VALUE_INTEGER:
      if (bytes != 8) return false;
      v->vt = VT_I4;
      // The low four of the eight bytes are taken, which restores any value that was sign-extended
      // from 32 bits.
      v->lVal = static_cast<LONG>(static_cast<int32_t>(kvmedia::Le32(p)));
      return true;
    case KVCRATELOG_VALUE_SHORT:
      if (bytes != 4) return false;
      v->vt = VT_I2;
      v->iVal = static_cast<SHORT>(static_cast<int16_t>(kvmedia::Le16(p)));
      return true;
    default:
      return false;
  }
}

// A summary item's text into the caller's buffer, cut to fit.
HRESULT CratelogMeta_CopyText(LPCWSTR text, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return E_INVALIDARG;
  // The buffer is emptied before the lookup result is tested, so on KVERR_NOTFOUND the caller has
  // an empty string.
  buffer[0] = 0;
  if (!text) return KVERR_NOTFOUND;
  // The capacity counts the terminator: "Title" into 4 characters becomes "Tit".
  lstrcpynW(buffer, text, capacity);
  return S_OK;
}

// The RIFF file's INFO list, or nothing.
HRESULT CratelogMeta_RiffSummary(LPCWSTR path, _summarylisttag* out) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened gives no summary and no error, just like one without an INFO
  // list.
  if (file == INVALID_HANDLE_VALUE) return S_OK;
  DWORD size = 0;
  HRESULT hr = riff_FindListChunkFromStart(file, kCratelogInfoList, &size);
  if (hr == S_OK) {
    // The load is bounded by the list's own size, so it does not run on into the chunks that
    // follow.
    const LONG remaining = static_cast<LONG>(size);
    hr = KvSummary_Load(file, out, &remaining);
  } else {
    hr = S_OK;  // no RIFF form, or no list: no summary
  }
  CloseHandle(file);
  return hr;
}

}  // namespace

// Refuses a request for a stream, clearing the caller's pointer so that it does not keep an old
// value.
HRESULT CCratelogMeta::NotOurs(IStream** out) {
  if (out) *out = nullptr;
  return KVERR_NOTFOUND;
}

// Keeps one item per tag: a second text for a tag replaces the first in its place. Null or empty
// text is ignored with S_OK, so it does not erase an item set earlier.
HRESULT CCratelogMeta::SetSummaryText(DWORD tag, LPCWSTR text) {
  if (!text || !text[0]) return S_OK;
  for (Item& item : summary_)
    if (item.tag == tag) {
      item.text = text;
      return S_OK;
    }
  summary_.push_back({tag, text});
  return S_OK;
}

// The pointer is into the stored item and lasts until that item changes or the list grows;
// GetItemText copies from it for outside callers.
LPCWSTR CCratelogMeta::SummaryText(DWORD tag) const {
  for (const Item& item : summary_)
    if (item.tag == tag) return item.text.c_str();
  return nullptr;
}

HRESULT CCratelogMeta::AddCustomProperty(const KVCRATELOGPROPERTY& property) {
  std::vector<BYTE> record;
  // Encoding at once means custom_ holds plain bytes and does not depend on the caller's strings.
  // When it fails, nothing is added.
  KV_RETURN_IF_FAILED(Cratelog_EncodeCustomProperty(property, &record));
  custom_.push_back(std::move(record));
  return S_OK;
}

HRESULT CCratelogMeta::GetItemText(DWORD tag, LPWSTR buffer, int capacity) {
  return CratelogMeta_CopyText(SummaryText(tag), buffer, capacity);
}

// Writes a 12-byte header (its size, the version, the item count), then for each item a 12-byte
// header and its text. One item "Hi" makes 12 + 12 + 6 = 30 bytes.
HRESULT CCratelogMeta::GetSummaryStream(IStream** out) {
  std::vector<BYTE> bytes;
  CratelogMeta_Put32(bytes, kCratelogSummaryHeader);
  CratelogMeta_Put32(bytes, kCratelogSummaryVersion);
  CratelogMeta_Put32(bytes, static_cast<DWORD>(summary_.size()));
  for (const Item& item : summary_) {
    CratelogMeta_Put32(bytes, kCratelogItemHeader);
    CratelogMeta_Put32(bytes, item.tag);
    // The byte count includes the terminator: "Rock" is 2 × (4 + 1) = 10.
    CratelogMeta_Put32(bytes, static_cast<DWORD>(2 * (item.text.size() + 1)));
    CratelogMeta_PutText(bytes, item.text.c_str(), item.text.size() + 1);
  }
  return CratelogMeta_MemoryStream(bytes, out);
}

HRESULT CCratelogMeta::GetTagStream(IStream** out) {
  std::vector<BYTE> bytes;
  // The records follow each other with no count or separator, so a reader needs the count from
  // GetTagInfo as well.
  for (const auto& record : custom_) bytes.insert(bytes.end(), record.begin(), record.end());
  return CratelogMeta_MemoryStream(bytes, out);
}

HRESULT CCratelogMeta::GetTagInfo(KVMEDIATAGSINFO* info) {
  if (!info) return E_POINTER;
  *info = KVMEDIATAGSINFO{kCratelogTagsVersion, 0, static_cast<DWORD>(custom_.size())};
  // S_FALSE tells a caller that there are no records, with the structure filled in all the same.
  return custom_.empty() ? S_FALSE : S_OK;
}

// Builds one record: fourteen 32-bit words, 56 bytes, then the name with its terminator and the
// value. A name "Key" with an integer value takes 56 + 8 + 8 = 72 bytes.
HRESULT Cratelog_EncodeCustomProperty(const KVCRATELOGPROPERTY& p, std::vector<BYTE>* record) {
  if (!record) return E_POINTER;
  record->clear();
  const size_t nameChars = p.name ? SysStringLen(p.name) : 0;
  std::vector<BYTE> value;
  // A value that does not match its type is written as zero bytes with the type kept, and reads
  // back as VT_EMPTY.
  if (!CratelogMeta_ValueBytes(p.valueType, p.value, &value)) value.clear();
  if (value.size() > kCratelogMaxTextBytes || 2 * (nameChars + 1) > kCratelogMaxTextBytes) return E_INVALIDARG;
  CratelogMeta_Put32(*record, KVCRATELOG_RECORDHEADER);
  for (LONG w : p.words1to4) CratelogMeta_Put32(*record, static_cast<DWORD>(w));
  for (LONG w : p.words6to9) CratelogMeta_Put32(*record, static_cast<DWORD>(w));
  // Exactly VARIANT_TRUE becomes 1; any other value is stored as 0, and the reader likewise
  // accepts just 1 as true.
  CratelogMeta_Put32(*record, p.flag == VARIANT_TRUE ? 1u : 0u);
  CratelogMeta_Put32(*record, static_cast<DWORD>(p.word5));
  CratelogMeta_Put32(*record, static_cast<DWORD>(2 * (nameChars + 1)));
  CratelogMeta_Put32(*record, static_cast<DWORD>(p.valueType));
  CratelogMeta_Put32(*record, static_cast<DWORD>(value.size()));
  CratelogMeta_PutText(*record, p.name ? p.name : u"", nameChars);
  // One character of an empty literal is its terminator, so this adds the two zero bytes already
  // counted in the name length.
  CratelogMeta_PutText(*record, u"", 1);
  record->insert(record->end(), value.begin(), value.end());
  return S_OK;
}

// Walks at most count records and stops without error when the data ends between two of them.
// Records before a corrupt one have already gone to the sink by the time KVERR_FILECORRUPT is
// returned.
HRESULT Cratelog_ReadCustomProperties(const BYTE* data, size_t size, DWORD count, ICratelogPropertySink* sink) {
  if (!sink || (!data && size)) return E_POINTER;
  size_t at = 0;
  for (DWORD i = 0; i < count && at < size; ++i) {
    const BYTE* h = data + at;
    // The room for a full header is checked before any field is read, which also keeps the
    // subtraction for left from wrapping.
    if (size - at < KVCRATELOG_RECORDHEADER || kvmedia::Le32(h) != KVCRATELOG_RECORDHEADER)
      return KVERR_FILECORRUPT;
    const DWORD nameBytes = kvmedia::Le32(h + 44), valueBytes = kvmedia::Le32(h + 52);
    const size_t left = size - at - KVCRATELOG_RECORDHEADER;
    // The name is tested against the room left before it is subtracted, so the last comparison
    // cannot wrap. With 20 bytes left and a name of 8, the value may take up to 12.
    if (nameBytes < 2 || nameBytes % 2 || nameBytes > left || valueBytes > left - nameBytes) return KVERR_FILECORRUPT;
    KVCRATELOGPROPERTY p{};
    for (int w = 0; w < 4; ++w) p.words1to4[w] = static_cast<LONG>(kvmedia::Le32(h + 4 + 4 * w));
    for (int w = 0; w < 4; ++w) p.words6to9[w] = static_cast<LONG>(kvmedia::Le32(h + 20 + 4 * w));
    p.flag = kvmedia::Le32(h + 36) == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    p.word5 = static_cast<LONG>(kvmedia::Le32(h + 40));
    p.valueType = static_cast<LONG>(kvmedia::Le32(h + 48));
    const BYTE* name = h + KVCRATELOG_RECORDHEADER;
    // The name up to its terminator.
    UINT chars = 0;
    while (chars < nameBytes / 2 && kvmedia::Le16(name + 2 * chars)) ++chars;
    if (!CratelogMeta_ValueFromBytes(p.valueType, name + nameBytes, valueBytes, &p.value)) return KVERR_FILECORRUPT;
    p.name = SysAllocStringLen(nullptr, chars);
    if (!p.name) {
      // The value may already own a string, so it is cleared before leaving.
      VariantClear(&p.value);
      return E_OUTOFMEMORY;
    }
    for (UINT c = 0; c < chars; ++c) p.name[c] = static_cast<OLECHAR>(kvmedia::Le16(name + 2 * c));
    sink->AddCustomProperty(&p);
    // The name and value belong to this loop and are freed after the sink returns, once per
    // record.
    SysFreeString(p.name);
    VariantClear(&p.value);
    // The stated lengths move the position on, so characters after an early terminator in the name
    // are skipped too.
    at += KVCRATELOG_RECORDHEADER + nameBytes + valueBytes;
  }
  return S_OK;
}

HRESULT Cratelog_ParseSummaryStream(const BYTE* data, size_t size, _summarylisttag* out) {
  if (!out || (!data && size)) return E_POINTER;
  // No bytes at all means no summary and is fine; a part of a header is corrupt.
  if (size < kCratelogSummaryHeader) return size ? KVERR_FILECORRUPT : S_OK;
  const DWORD count = kvmedia::Le32(data + 8);
  size_t at = kCratelogSummaryHeader;
  for (DWORD i = 0; i < count; ++i) {
    if (size - at < kCratelogItemHeader) return KVERR_FILECORRUPT;
    const DWORD tag = kvmedia::Le32(data + at + 4), bytes = kvmedia::Le32(data + at + 8);
    at += kCratelogItemHeader;
    // The length is checked against what is left before the text is read, so a large stated size
    // cannot carry the loop past the data.
    if (bytes > size - at || bytes > kCratelogMaxTextBytes) return KVERR_FILECORRUPT;
    std::u16string text;
    // The text ends at its first zero character or at the stated length, and a single odd byte at
    // the end is ignored.
    for (DWORD k = 0; k + 1 < bytes; k += 2) {
      const char16_t c = static_cast<char16_t>(kvmedia::Le16(data + at + k));
      if (!c) break;
      text += c;
    }
    at += bytes;
    // Empty texts are not set, as in SetSummaryText. Items set before a later failure stay in the
    // list.
    if (!text.empty()) KV_RETURN_IF_FAILED(KvSummary_SetItem(out, tag, text.c_str()));
  }
  return S_OK;
}

HRESULT Cratelog_ReadFileSummary(IKvReadMeta* meta, LPCWSTR path, _summarylisttag* out) {
  if (!out) return E_POINTER;
  PlatComPtr<IStream> stream;
  // The reader's own summary stream comes first, and once there is one, an error in reading or
  // parsing it is returned. The RIFF file is looked at only when there is no stream.
  if (meta && SUCCEEDED(meta->GetSummaryStream(stream.put())) && stream) {
    std::vector<BYTE> bytes;
    KV_RETURN_IF_FAILED(LoopInfo_ReadStreamBytes(stream.get(), &bytes));
    return Cratelog_ParseSummaryStream(bytes.data(), bytes.size(), out);
  }
  return path ? CratelogMeta_RiffSummary(path, out) : S_OK;
}
