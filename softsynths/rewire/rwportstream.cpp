// The port configuration stream (see rwportstream.h).
#include "softsynths/rewire/rwportstream.h"

#include <cstring>

namespace {

// Saves and restores a port configuration and the output state around it. Writing collects a block
// in memory and hands it to the stream in one Write; reading takes the leading integers one by one
// and each port record into a fixed buffer that RwPortStreamReader walks. RwOutputState_Write and
// RwOutputState_Read put their own version and length in front of what RwPorts_Write and
// RwPorts_Read handle. The fields carry no tags, so both directions must keep the same order.
constexpr DWORD kRwPortStreamSet = 0;  // STREAM_SEEK_SET
constexpr DWORD kRwPortStreamCur = 1;  // STREAM_SEEK_CUR
constexpr DWORD kRwPortStreamEnd = 2;  // STREAM_SEEK_END
constexpr uint32_t kRwPortStreamInfoBytes = 68;
constexpr HRESULT kRwPortStreamShortWrite = static_cast<HRESULT>(0x80030070u);  // the medium is full

struct RwPortStreamWriter {
  std::vector<uint8_t> bytes;
  // Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// The reader does not know where its buffer ends, so the buffer must hold every field asked for;
// RwPortStream_ReadRecord fills a whole record before using it.
struct RwPortStreamReader {
  const uint8_t* p;
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  uint32_t U32() {
    // The low half is read in its own statement, because the order of two U16 calls within one
    // expression would be unspecified.
    uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  void Raw(void* out, size_t n) {
    std::memcpy(out, p, n);
    p += n;
  }
};

void RwPortStream_PutInfo(RwPortStreamWriter& w, const RwChannelInfoBlock& info) {
  w.U32(kRwPortStreamInfoBytes);
  for (uint32_t v : info.controllersInUse) w.U32(v);
  for (uint32_t v : info.notesInUse) w.U32(v);
  w.Raw(info.name, RW_NAME_CHARS);
}

void RwPortStream_GetInfo(RwPortStreamReader& r, RwChannelInfoBlock* info) {
  // The stored size is passed over and the constant put in its place.
  r.U32();
  info->size = kRwPortStreamInfoBytes;
  for (uint32_t& v : info->controllersInUse) v = r.U32();
  for (uint32_t& v : info->notesInUse) v = r.U32();
  r.Raw(info->name, RW_NAME_CHARS);
  info->name[RW_NAME_CHARS - 1] = 0;
}

void RwPortStream_PutGuid(RwPortStreamWriter& w, const GUID& g) {
  w.U32(g.Data1);
  w.U16(g.Data2);
  w.U16(g.Data3);
  w.Raw(g.Data4, 8);
}

void RwPortStream_GetGuid(RwPortStreamReader& r, GUID* g) {
  g->Data1 = r.U32();
  g->Data2 = r.U16();
  g->Data3 = r.U16();
  r.Raw(g->Data4, 8);
}

HRESULT RwPortStream_Put(IStream* stream, const RwPortStreamWriter& w, ULONG* written) {
  ULONG n = 0;
  HRESULT hr = stream->Write(w.bytes.data(), static_cast<ULONG>(w.bytes.size()), &n);
  // The count is handed out on failure too, so the caller can tell how much reached the stream.
  if (written) *written = n;
  if (FAILED(hr)) return hr;
  return n == w.bytes.size() ? S_OK : kRwPortStreamShortWrite;
}

// Exactly n bytes, or a failure (a short read is one).
HRESULT RwPortStream_Get(IStream* stream, void* out, ULONG n) {
  ULONG got = 0;
  HRESULT hr = stream->Read(out, n, &got);
  if (FAILED(hr)) return hr;
  return got == n ? S_OK : E_FAIL;
}

HRESULT RwPortStream_GetU32(IStream* stream, uint32_t* v) {
  uint8_t b[4];
  HRESULT hr = RwPortStream_Get(stream, b, 4);
  // The top byte is widened before the shift, since 128 or more shifted by 24 does not fit a
  // signed int.
  if (SUCCEEDED(hr)) *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return hr;
}

HRESULT RwPortStream_Seek(IStream* stream, int64_t offset, DWORD origin, uint64_t* at) {
  LARGE_INTEGER move{};
  move.QuadPart = offset;
  ULARGE_INTEGER now{};
  HRESULT hr = stream->Seek(move, origin, &now);
  if (at) *at = now.QuadPart;
  return hr;
}

// Bytes left in the stream from the current position.
HRESULT RwPortStream_Left(IStream* stream, uint64_t* left) {
  uint64_t here = 0, end = 0;
  HRESULT hr = RwPortStream_Seek(stream, 0, kRwPortStreamCur, &here);
  if (SUCCEEDED(hr)) hr = RwPortStream_Seek(stream, 0, kRwPortStreamEnd, &end);
  // Going to the end was only to measure; this restores the read position.
  if (SUCCEEDED(hr)) hr = RwPortStream_Seek(stream, static_cast<int64_t>(here), kRwPortStreamSet, nullptr);
  *left = end > here ? end - here : 0;
  return hr;
}

HRESULT RwPortStream_ReadRecord(IStream* stream, RwSavedPort* port) {
  uint32_t size = 0;
  HRESULT hr = RwPortStream_GetU32(stream, &size);
  if (FAILED(hr)) return hr;
  uint64_t left = 0;
  hr = RwPortStream_Left(stream, &left);
  if (FAILED(hr)) return hr;
  // The size counts the bytes after its own field, so it is compared with what is left once that
  // field has been read.
  if (size < kRwPortRecordBytes || size > left) return E_FAIL;
  uint8_t record[kRwPortRecordBytes];
  hr = RwPortStream_Get(stream, record, kRwPortRecordBytes);
  if (FAILED(hr)) return hr;
  // A size of 164 means 160 bytes are used and 4 skipped, which leaves the stream at the next
  // record.
  if (size > kRwPortRecordBytes) {
    hr = RwPortStream_Seek(stream, size - kRwPortRecordBytes, kRwPortStreamCur, nullptr);
    if (FAILED(hr)) return hr;
  }
  RwPortStreamReader r{record};
  // The record's inner size is passed over; the outer one has already been checked.
  r.U32();
  port->position = r.U32();
  for (char16_t& c : port->name) c = r.U16();
  port->name[kRwPortNameChars - 1] = 0;
  port->bus = r.U16();
  port->channel = r.U16();
  RwPortStream_GetInfo(r, &port->info);
  RwPortStream_GetGuid(r, &port->id);
  return S_OK;
}

}  // namespace

HRESULT RwPorts_Write(IStream* stream, const RwPortConfig& config, ULONG* written) {
  if (!stream) return E_POINTER;
  RwPortStreamWriter w;
  w.U32(kRwPortsVersion);
  // The length leaves out the version field before it: two ports take 24 + 328 = 352 bytes, so 348
  // is written.
  w.U32(RwPorts_Bytes(config.ports.size()) - 4);
  // The first 12 is the byte count of the header record, the second is that record's own first
  // field. The port records below repeat their size in the same way.
  w.U32(kRwPortsHeaderBytes);
  w.U32(kRwPortsHeaderBytes);
  w.U32(static_cast<uint32_t>(config.ports.size()));
  w.U32(config.currentPort);
  for (const RwSavedPort& p : config.ports) {
    w.U32(kRwPortRecordBytes);
    w.U32(kRwPortRecordBytes);
    w.U32(p.position);
    // The last unit is written as 0 whatever the port holds, so a stored name is terminated.
    for (uint32_t i = 0; i < kRwPortNameChars; ++i) w.U16(i + 1 < kRwPortNameChars ? p.name[i] : 0);
    w.U16(p.bus);
    w.U16(p.channel);
    RwPortStream_PutInfo(w, p.info);
    RwPortStream_PutGuid(w, p.id);
  }
  return RwPortStream_Put(stream, w, written);
}

HRESULT RwPorts_Read(IStream* stream, RwPortConfig* config, bool* found) {
  if (!stream || !config || !found) return E_POINTER;
  *found = false;
  uint64_t start = 0;
  HRESULT hr = RwPortStream_Seek(stream, 0, kRwPortStreamCur, &start);
  if (FAILED(hr)) return hr;
  uint32_t version = 0, length = 0;
  hr = RwPortStream_GetU32(stream, &version);
  if (SUCCEEDED(hr)) hr = RwPortStream_GetU32(stream, &length);
  if (FAILED(hr)) return hr;
  // The stream is not moved back here: it stays after the length field, and config is untouched.
  if (version == kRwPortsOldVersion) return S_OK;
  if (version != kRwPortsVersion) return RwPortStream_Seek(stream, static_cast<int64_t>(start), kRwPortStreamSet, nullptr);
  uint32_t headerBytes = 0, headerSize = 0, count = 0, current = 0;
  hr = RwPortStream_GetU32(stream, &headerBytes);
  if (SUCCEEDED(hr)) hr = RwPortStream_GetU32(stream, &headerSize);
  if (SUCCEEDED(hr)) hr = RwPortStream_GetU32(stream, &count);
  if (SUCCEEDED(hr)) hr = RwPortStream_GetU32(stream, &current);
  if (FAILED(hr)) return hr;
  // The length must hold the header and every record it counts.
  if (headerBytes != kRwPortsHeaderBytes || headerSize != kRwPortsHeaderBytes || count > kRwMaxPorts ||
      length < 20 || (length - 20) / (4 + kRwPortRecordBytes) < count)
    return E_FAIL;
  *found = true;
  // Nothing in config changes before this point, so a refused header leaves the caller's ports as
  // they were.
  config->ports.clear();
  config->currentPort = current;
  // The count has passed the check against the length by now: a length of 348 allows (348 - 20) /
  // 164 = 2 records, which also bounds this reservation.
  config->ports.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RwSavedPort port;
    hr = RwPortStream_ReadRecord(stream, &port);
    if (FAILED(hr)) return hr;
    config->ports.push_back(port);
  }
  return S_OK;
}

HRESULT RwOutputState_Write(IStream* stream, const RwPortConfig* config) {
  if (!stream) return E_POINTER;
  RwPortStreamWriter w;
  w.U32(kRwPortsVersion);
  // The 4 is the length field itself: without ports the length is 4, with two ports it is 4 + 352
  // = 356.
  w.U32(4 + (config ? RwPorts_Bytes(config->ports.size()) : 0));
  HRESULT hr = RwPortStream_Put(stream, w, nullptr);
  if (SUCCEEDED(hr) && config) hr = RwPorts_Write(stream, *config, nullptr);
  return hr;
}

HRESULT RwOutputState_Read(IStream* stream, bool wantPorts, RwPortConfig* config, bool* found) {
  if (!stream || !found) return E_POINTER;
  *found = false;
  uint64_t start = 0;
  HRESULT hr = RwPortStream_Seek(stream, 0, kRwPortStreamCur, &start);
  if (FAILED(hr)) return hr;
  uint32_t version = 0, length = 0;
  hr = RwPortStream_GetU32(stream, &version);
  if (FAILED(hr)) return hr;
  if (version != kRwPortsVersion) return RwPortStream_Seek(stream, static_cast<int64_t>(start), kRwPortStreamSet, nullptr);
  hr = RwPortStream_GetU32(stream, &length);
  if (FAILED(hr)) {
    RwPortStream_Seek(stream, static_cast<int64_t>(start), kRwPortStreamSet, nullptr);
    return hr;
  }
  // A length of 4 means no port configuration follows. In each of these cases the stream stays
  // just after the length field.
  if (!wantPorts || !config || length <= 4) return S_OK;
  hr = RwPorts_Read(stream, config, found);
  // The result of moving back is dropped, so that the caller gets the read's own failure.
  if (FAILED(hr)) RwPortStream_Seek(stream, static_cast<int64_t>(start), kRwPortStreamSet, nullptr);
  return hr;
}
