#include "tarnk/media/waveheader.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"

using namespace kvmedia;

extern "C" {
const GUID KVGUID_W64_WAVE = {0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const GUID KVGUID_W64_FMT = {0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const GUID KVGUID_W64_DATA = {0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const GUID KVGUID_W64_JUNK = {0x6B6E756A, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
}

namespace {

constexpr DWORD kMaxFmt = 4096;
const GUID kSubPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// An extensible format carrying plain PCM or float samples.
bool IsPlainExtensible(const WAVEFORMATEX* f, DWORD bodySize) {
  if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize < 22 || bodySize < 40) return false;
  GUID sub;
  std::memcpy(&sub, reinterpret_cast<const BYTE*>(f) + 24, 16);
  return sub == kSubPcm || sub == kSubFloat;
}

bool AlignMatches(const WAVEFORMATEX* f) {
  return f->nBlockAlign != 0 && f->nBlockAlign == (f->wBitsPerSample / 8) * f->nChannels;
}

bool IsReadable(const WAVEFORMATEX* f, DWORD bodySize) {
  if (f->nSamplesPerSec == 0) return false;  // no time can be given to its frames
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_KV_PCM24IN32:
    case WAVE_FORMAT_KV_PCM8S:
    case WAVE_FORMAT_KV_PCMBE:
      break;
    default:
      if (!IsPlainExtensible(f, bodySize)) return false;
  }
  return AlignMatches(f);
}

// Formats the creating functions write: no extra bytes (or exactly the
// extensible ones), and for PCM a matching block align and no 20-bit samples.
bool IsWritable(const WAVEFORMATEX* f) {
  if (!f) return false;
  if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    return f->cbSize == 22 && IsPlainExtensible(f, 40) && AlignMatches(f) && f->wBitsPerSample != 20;
  if (f->cbSize != 0) return false;
  if (f->wFormatTag == WAVE_FORMAT_PCM)
    return f->wBitsPerSample != 20 && f->nBlockAlign == (f->wBitsPerSample / 8) * f->nChannels;
  return true;
}

DWORD FmtBodySize(const WAVEFORMATEX* f) { return f->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? 40 : 18; }

// The format's fields, little-endian, as an "fmt " body of `size` bytes.
std::vector<BYTE> FmtBody(const WAVEFORMATEX* f, DWORD size) {
  std::vector<BYTE> b(size, 0);
  PutLe16(&b[0], f->wFormatTag);
  PutLe16(&b[2], f->nChannels);
  PutLe32(&b[4], f->nSamplesPerSec);
  PutLe32(&b[8], f->nAvgBytesPerSec);
  PutLe16(&b[12], f->nBlockAlign);
  PutLe16(&b[14], f->wBitsPerSample);
  if (size >= 18) PutLe16(&b[16], size >= 40 && f->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0);
  if (size >= 40 && f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
    PutLe16(&b[18], x->Samples.wValidBitsPerSample);
    PutLe32(&b[20], x->dwChannelMask);
    std::memcpy(&b[24], &x->SubFormat, 16);
  }
  return b;
}

WAVEFORMATEX FormatFromBytes(const BYTE* b) {
  WAVEFORMATEX f;
  f.wFormatTag = Le16(b);
  f.nChannels = Le16(b + 2);
  f.nSamplesPerSec = Le32(b + 4);
  f.nAvgBytesPerSec = Le32(b + 8);
  f.nBlockAlign = Le16(b + 12);
  f.wBitsPerSample = Le16(b + 14);
  f.cbSize = Le16(b + 16);
  return f;
}

HANDLE OpenFile(LPCWSTR path, DWORD access, DWORD share, DWORD disposition) {
  if (!path) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Closer {
  HANDLE h;
  ~Closer() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// What a header reader found.
struct WaveInfo {
  std::vector<BYTE> fmt;  // the "fmt " body, at least 18 bytes
  DWORD fmtStored = 0;    // its size as stored
  uint64_t fmtHeaderAt = 0;
  uint64_t dataOffset = 0;
  uint64_t dataSize = 0;
  uint64_t frames = 0;
  const WAVEFORMATEX* format() const { return reinterpret_cast<const WAVEFORMATEX*>(fmt.data()); }
};

// Reads a stored "fmt " body of `size` bytes into info; the reader passes
// its pad bytes. False when it is too small, too large or unreadable.
template <class ReadFn>
bool TakeFmt(WaveInfo* info, uint64_t size, bool check, ReadFn read) {
  if (size > kMaxFmt) return false;
  if (check && size < 16) return false;
  info->fmtStored = static_cast<DWORD>(size);
  info->fmt.assign(size < 40 ? 40 : size, 0);
  if (read(info->fmt.data(), static_cast<DWORD>(size)) != 0) return false;
  if (size < 18) PutLe16(&info->fmt[16], 0);
  if (check && !IsReadable(info->format(), info->fmtStored)) return false;
  return true;
}

// Frames of the data, with the stated size held to what the file holds
// (`length` bytes).
void FinishData(HANDLE h, WaveInfo* info, uint64_t stated, uint64_t length) {
  info->dataOffset = Tell(h);
  const uint64_t left = info->dataOffset < length ? length - info->dataOffset : 0;
  info->dataSize = stated < left ? stated : left;
  auto* f = reinterpret_cast<WAVEFORMATEX*>(info->fmt.data());
  if (f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 20) f->wBitsPerSample = 24;
  if (f->wFormatTag == WAVE_FORMAT_PCM && f->nBlockAlign != (f->wBitsPerSample / 8) * f->nChannels)
    f->nBlockAlign = static_cast<WORD>((f->wBitsPerSample / 8) * f->nChannels);
  info->frames = f->nBlockAlign ? info->dataSize / f->nBlockAlign : 0;
}

// Header sizes: the smallest header for a format, and whether a requested
// size can be made of it plus a junk chunk.
DWORD WavBase(const WAVEFORMATEX* f) { return 28 + FmtBodySize(f); }
uint64_t W64Base(const WAVEFORMATEX* f) { return 40 + 24 + ((FmtBodySize(f) + 7) & ~7u) + 24; }

// The two chunk layers a wave file comes in: 32-bit RIFF with
// four-character ids, and Wave64 with GUIDs and 64-bit sizes.
struct Wav32 {
  using Id = DWORD;
  using Size = DWORD;
  using Remaining = LONG;
  static constexpr Size kHeader = 8;
  static constexpr Size kAlign = 2;
  static Id Wave() { return Fcc("WAVE"); }
  static Id Fmt() { return Fcc("fmt "); }
  static Id Data() { return Fcc("data"); }
  static Id Junk() { return Fcc("JUNK"); }
  static Remaining Bound(Size body) { return ClampLong(body); }
  static Size Base(const WAVEFORMATEX* f) { return WavBase(f); }
  // Where a damaged header keeps its format, and where its chunks start.
  static constexpr uint64_t kFormatAt = 20, kChunksAt = 38;
  static Remaining Clamp(int64_t r) { return ClampLong(r); }
  // A header of headerSize must leave the sizes within 32 bits.
  static bool Fits(Size dataSize, Size headerSize) {
    return static_cast<uint64_t>(dataSize) + headerSize - 8 <= 0xFFFFFFFFull;
  }
  // The end of the header area a repair searches.
  static uint64_t Limit(uint64_t headerLimit, uint64_t length) { return headerLimit < length ? headerLimit : length; }
  // An id as stored; its length.
  static DWORD IdBytes(BYTE* out, Id id) {
    PutLe32(out, id);
    return 4;
  }
  static constexpr auto ReadFileID = riff_ReadFileID;
  static constexpr auto FindChunk = riff_FindChunkHeader;
  static constexpr auto ReadData = riff_ReadData;
  static constexpr auto WriteFileID = riff_WriteFileID;
  static constexpr auto WriteChunk = riff_WriteChunk;
  static constexpr auto WriteChunkHeader = riff_WriteChunkHeader;
};

struct Wav64 {
  using Id = GUID;
  using Size = ULONGLONG;
  using Remaining = LONGLONG;
  static constexpr Size kHeader = 24;
  static constexpr Size kAlign = 8;
  static const Id& Wave() { return KVGUID_W64_WAVE; }
  static const Id& Fmt() { return KVGUID_W64_FMT; }
  static const Id& Data() { return KVGUID_W64_DATA; }
  static const Id& Junk() { return KVGUID_W64_JUNK; }
  static Remaining Bound(Size body) {
    return body > 0x7FFFFFFFFFFF0000ull ? 0x7FFFFFFFFFFF0000ll : static_cast<LONGLONG>(body);
  }
  static Size Base(const WAVEFORMATEX* f) { return W64Base(f); }
  static constexpr uint64_t kFormatAt = 64, kChunksAt = 88;
  static Remaining Clamp(int64_t r) { return r; }
  static bool Fits(Size dataSize, Size) { return dataSize <= (1ull << 62); }
  static uint64_t Limit(uint64_t headerLimit, uint64_t length) {
    const uint64_t limit = headerLimit & ~7ull;
    return limit > length ? length : limit;
  }
  static DWORD IdBytes(BYTE* out, const Id& id) {
    std::memcpy(out, &id, 16);
    return 16;
  }
  static constexpr auto ReadFileID = riff64_ReadFileID;
  static constexpr auto FindChunk = riff64_FindChunkHeader;
  static constexpr auto ReadData = riff64_ReadData;
  static constexpr auto WriteFileID = riff64_WriteFileID;
  static constexpr auto WriteChunk = riff64_WriteChunk;
  static constexpr auto WriteChunkHeader = riff64_WriteChunkHeader;
};

// The format (checked unless skipCheck) and, with wantData, the data.
template <class L>
bool ReadWave(HANDLE h, WaveInfo* info, bool check, bool wantData) {
  typename L::Size body = 0;
  typename L::Id form{};
  if (!SeekTo(h, 0) || L::ReadFileID(h, &body, &form) != 0 || form != L::Wave()) return false;
  // A writer that streams leaves its sizes at 0 (or at their largest) until it
  // finishes: such a file runs to its end.
  const bool unsized = body == 0;
  // One header read asks the file's length once.
  const uint64_t length = LengthOf(h);
  typename L::Remaining r = unsized ? L::Clamp(static_cast<int64_t>(BytesLeft(h, length))) : L::Bound(body);
  typename L::Size size = 0;
  if (L::FindChunk(h, L::Fmt(), &size, &r) != 0) return false;
  info->fmtHeaderAt = Tell(h) - L::kHeader;
  if (size > BytesLeft(h, length)) return false;
  if (!TakeFmt(info, size, check, [&](void* p, DWORD n) { return L::ReadData(h, p, n); })) return false;
  if (!wantData) return true;
  if (L::FindChunk(h, L::Data(), &size, &r) != 0) return false;
  FinishData(h, info, unsized && size == 0 ? BytesLeft(h, length) : size, length);
  return true;
}

bool ReadAiff(HANDLE h, WaveInfo* info) {
  WAVEFORMATEX f;
  std::memset(&f, 0, sizeof f);
  DWORD frames = 0, offset = 0;
  if (iff_GetAIFFWfx(h, &f, &frames, &offset) != 0) return false;
  if (!IsReadable(&f, 18)) return false;
  info->fmt.assign(18, 0);
  std::memcpy(info->fmt.data(), &f, 18);
  info->fmtStored = 18;
  info->frames = frames;
  info->dataOffset = offset;
  info->dataSize = static_cast<uint64_t>(frames) * f.nBlockAlign;
  return true;
}

// Form, format, a junk chunk filling the header to headerSize, and the data
// chunk's header.
template <class L>
HRESULT WriteWaveHeader(HANDLE h, const WAVEFORMATEX* f, typename L::Size dataSize, typename L::Size headerSize) {
  const DWORD fmtSize = FmtBodySize(f);
  const typename L::Size base = L::Base(f);
  if (L::WriteFileID(h, L::Wave(), dataSize + headerSize - L::kHeader) != 0) return KVERR_FILEWRITE;
  const std::vector<BYTE> body = FmtBody(f, fmtSize);
  if (L::WriteChunk(h, L::Fmt(), body.data(), fmtSize, nullptr) != 0) return KVERR_FILEWRITE;
  if (headerSize > base) {
    const typename L::Size junk = headerSize - base - L::kHeader;
    if (L::WriteChunkHeader(h, L::Junk(), junk) != 0 || !WriteZeros(h, junk)) return KVERR_FILEWRITE;
  }
  return L::WriteChunkHeader(h, L::Data(), dataSize);
}

template <class L>
BOOL FileIsWave(LPCWSTR path, BOOL skipFormatCheck) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return FALSE;
  WaveInfo info;
  return ReadWave<L>(c.h, &info, !skipFormatCheck, false) ? TRUE : FALSE;
}

HANDLE CreateForHeader(LPCWSTR path, DWORD mode) {
  if (mode == OPEN_EXISTING) mode = TRUNCATE_EXISTING;
  if (mode == OPEN_ALWAYS) mode = CREATE_ALWAYS;
  return OpenFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, mode);
}

// Creates (or empties) the file at path for a format we write, and writes
// its header with write(handle).
template <class Write>
HRESULT CreateWithHeader(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode, Write write) {
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  Closer c{CreateForHeader(path, mode)};
  if (c.h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  return write(c.h);
}

// Writes a header of headerSize bytes over the start of an open file, which
// must hold at least the smallest header; the file pointer stays put.
template <class L>
HRESULT InsertHeader(HANDLE file, const WAVEFORMATEX* format, typename L::Size dataSize,
                     typename L::Size headerSize) {
  const uint64_t back = Tell(file);
  const uint64_t length = LengthOf(file);
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  const typename L::Size base = L::Base(format);
  // A header larger than the smallest one needs room for the junk chunk
  // that fills it.
  if ((headerSize % L::kAlign) || headerSize < base || (headerSize != base && headerSize - base < L::kHeader) ||
      length < base || !L::Fits(dataSize, headerSize))
    return KVERR_NEEDSUPDATE;
  HRESULT hr = SeekTo(file, 0) ? WriteWaveHeader<L>(file, format, dataSize, headerSize) : KVERR_FILEWRITE;
  SeekTo(file, back);
  return hr;
}


// Finds `needle` in [from, limit) in blocks of 4096 that overlap by the
// needle's length. S_OK with *at set, or S_FALSE with *at at the limit when
// that is reached first.
HRESULT ScanFor(HANDLE h, const BYTE* needle, DWORD len, uint64_t from, uint64_t limit, uint64_t* at) {
  std::vector<BYTE> block(4096);
  uint64_t pos = from;
  for (;;) {
    if (!SeekTo(h, pos)) return KVERR_FILEREAD;
    const int64_t got = ReadSome(h, block.data(), 4096);
    if (got < 0) return KVERR_FILEREAD;
    const uint64_t end = pos + static_cast<uint64_t>(got);
    const uint64_t usable = end < limit ? end : limit;
    for (uint64_t i = pos; i + len <= usable; ++i)
      if (std::memcmp(&block[i - pos], needle, len) == 0) {
        *at = i;
        return S_OK;
      }
    if (end >= limit) {
      *at = limit;
      return S_FALSE;
    }
    if (got < 4096) return KVERR_NOTFOUND;
    pos = end - len;
  }
}

// The format of a damaged header, repaired field by field from the default.
WAVEFORMATEX RepairFormat(WAVEFORMATEX f, const WAVEFORMATEX& d) {
  WORD defTag = d.wFormatTag;
  if (defTag == WAVE_FORMAT_EXTENSIBLE)
    defTag = IsPlainExtensible(&d, 40) && std::memcmp(reinterpret_cast<const BYTE*>(&d) + 24, &kSubFloat, 16) == 0
                 ? WAVE_FORMAT_IEEE_FLOAT
                 : WAVE_FORMAT_PCM;
  if (f.nSamplesPerSec < 2000 || f.nSamplesPerSec > 192000) f.nSamplesPerSec = d.nSamplesPerSec;
  if (f.nChannels != 1 && f.nChannels != 2) f.nChannels = d.nChannels;
  if (f.wFormatTag != WAVE_FORMAT_PCM && f.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) f.wFormatTag = defTag;
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.wBitsPerSample != 32 && f.wBitsPerSample != 64) f.wBitsPerSample = d.wBitsPerSample > 32 ? 64 : 32;
  } else if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32) {
    f.wBitsPerSample = d.wBitsPerSample >= 32 ? 32 : d.wBitsPerSample;
  }
  f.nBlockAlign = static_cast<WORD>((f.wBitsPerSample / 8) * f.nChannels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  f.cbSize = 0;
  return f;
}

WAVEFORMATEX DefaultFormat(const WAVEFORMATEX* given) {
  if (given) return *given;
  WAVEFORMATEX d;
  d.wFormatTag = WAVE_FORMAT_PCM;
  d.nChannels = 2;
  d.nSamplesPerSec = 44100;
  d.wBitsPerSample = 16;
  d.nBlockAlign = 4;
  d.nAvgBytesPerSec = 176400;
  d.cbSize = 0;
  return d;
}

struct TrashedData {
  WAVEFORMATEX format;
  uint64_t offset = 0;  // where the samples start
  uint64_t size = 0;    // whole frames from there to the end of the file
};

// Reads the stored format of a damaged header, repaired from the default d,
// and finds the samples: after the data chunk's header when a search for it
// or a scan for its id before the limit finds one, else from the limit.
// Leaves the file pointer anywhere.
template <class L>
HRESULT FindTrashedData(HANDLE file, const WAVEFORMATEX& d, uint64_t limit, uint64_t length, TrashedData* out) {
  BYTE raw[18];
  if (!SeekTo(file, L::kFormatAt) || !ReadAll(file, raw, 18)) return KVERR_FILEREAD;
  out->format = RepairFormat(FormatFromBytes(raw), d);
  SeekTo(file, L::kChunksAt);
  typename L::Remaining r = L::Clamp(static_cast<int64_t>(limit) - static_cast<int64_t>(L::kChunksAt));
  typename L::Size stated = 0;
  if (L::FindChunk(file, L::Data(), &stated, &r) == 0) {
    out->offset = Tell(file);
  } else {
    BYTE id[16];
    const DWORD idBytes = L::IdBytes(id, L::Data());
    uint64_t at = 0;
    const HRESULT hr = ScanFor(file, id, idBytes, L::kChunksAt, limit, &at);
    KV_RETURN_IF_FAILED(hr);
    out->offset = hr == S_OK ? at + L::kHeader : limit;
  }
  out->size = out->offset < length ? length - out->offset : 0;
  out->size -= out->size % out->format.nBlockAlign;
  return S_OK;
}

// Rewrites a damaged header from what the file still holds, with d's fields
// where its own format is unusable; the file pointer stays put.
template <class L>
HRESULT FixTrashed(HANDLE file, const WAVEFORMATEX* defaultFormat, uint64_t headerLimit) {
  const uint64_t back = Tell(file);
  const WAVEFORMATEX d = DefaultFormat(defaultFormat);
  if (d.wBitsPerSample < 8 || d.nChannels < 1) return E_INVALIDARG;
  const uint64_t length = LengthOf(file);
  using Size = typename L::Size;
  TrashedData t;
  HRESULT hr = FindTrashedData<L>(file, d, L::Limit(headerLimit, length), length, &t);
  constexpr uint64_t kMost = std::numeric_limits<Size>::max();
  if (hr == S_OK && (t.size > kMost || t.offset > kMost)) hr = KVERR_NEEDSUPDATE;  // a 32-bit header cannot state them
  if (hr == S_OK) hr = InsertHeader<L>(file, &t.format, static_cast<Size>(t.size), static_cast<Size>(t.offset));
  SeekTo(file, back);
  return hr;
}

}  // namespace

extern "C" {

BOOL KvFileIsWave(LPCWSTR path, BOOL skipFormatCheck) { return FileIsWave<Wav32>(path, skipFormatCheck); }

BOOL KvFileIsWave64(LPCWSTR path, BOOL skipFormatCheck) { return FileIsWave<Wav64>(path, skipFormatCheck); }

BOOL KvFileIsAiff(LPCWSTR path) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return FALSE;
  return iff_IsAIFFFile(c.h, nullptr);
}

HRESULT KvInitializeWav(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode) {
  return CreateWithHeader(path, format, mode,
                          [&](HANDLE h) { return WriteWaveHeader<Wav32>(h, format, 0, WavBase(format)); });
}

HRESULT KvInitializeWav64(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode) {
  return CreateWithHeader(path, format, mode,
                          [&](HANDLE h) { return WriteWaveHeader<Wav64>(h, format, 0, W64Base(format)); });
}

HRESULT KvInitializeWavWithJunk(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode, DWORD headerSize) {
  return CreateWithHeader(path, format, mode, [&](HANDLE h) {
    if (headerSize & 1) ++headerSize;
    if (headerSize < WavBase(format) + 8) return E_INVALIDARG;
    return WriteWaveHeader<Wav32>(h, format, 0, headerSize);
  });
}

WAVEFORMATEX* KvGetFileWfx(LPCWSTR path, ULONGLONG* frames, ULONGLONG* dataOffset) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return nullptr;
  return KvGetHandleWfx(c.h, frames, dataOffset);
}

WAVEFORMATEX* KvGetHandleWfx(HANDLE file, ULONGLONG* frames, ULONGLONG* dataOffset) {
  if (!file || file == INVALID_HANDLE_VALUE) return nullptr;
  WaveInfo info;
  bool ok = ReadWave<Wav32>(file, &info, true, true);
  if (!ok) {
    info = WaveInfo();
    ok = ReadWave<Wav64>(file, &info, true, true);
  }
  if (!ok) {
    info = WaveInfo();
    ok = ReadAiff(file, &info);
  }
  if (!ok) return nullptr;
  const size_t size = info.fmtStored < 18 ? 18 : info.fmtStored;
  auto* out = static_cast<WAVEFORMATEX*>(std::malloc(size));
  if (!out) return nullptr;
  std::memcpy(out, info.fmt.data(), size);
  if (frames) *frames = info.frames;
  if (dataOffset) *dataOffset = info.dataOffset;
  return out;
}

HRESULT KvSetFileWfx(LPCWSTR path, const WAVEFORMATEX* format) {
  if (!format) return E_INVALIDARG;
  if (format->wFormatTag == WAVE_FORMAT_PCM &&
      (format->wBitsPerSample == 20 || format->nBlockAlign != (format->wBitsPerSample / 8) * format->nChannels))
    return KVERR_UNSUPPORTEDMEDIATYPE;
  Closer c{OpenFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  WaveInfo info;
  if (ReadWave<Wav32>(c.h, &info, true, true)) {
    // The new body goes over the old one and must fit in it: a larger body
    // would overwrite the chunk that follows. Spare bytes stay inside the
    // chunk, zeroed, so the chunk sizes stay as they were.
    // A plain format also fits a 16-byte body, the common form of PCM files.
    DWORD newSize = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22 ? 40 : 18;
    if (newSize == 18 && info.fmtStored == 16 && format->cbSize == 0) newSize = 16;
    if (info.fmtStored < newSize) return KVERR_UNSUPPORTEDMEDIATYPE;
    std::vector<BYTE> body = FmtBody(format, newSize);
    body.resize(info.fmtStored, 0);
    if (!SeekTo(c.h, info.fmtHeaderAt + 8) || !WriteAll(c.h, body.data(), static_cast<DWORD>(body.size())))
      return KVERR_FILEWRITE;
    return S_OK;
  }
  WAVEFORMATEX old;
  DWORD frames = 0, offset = 0;
  KV_RETURN_IF_FAILED(iff_GetAIFFWfx(c.h, &old, &frames, &offset));
  if (format->wFormatTag != WAVE_FORMAT_PCM) return KVERR_UNSUPPORTEDFORMAT;
  BYTE comm[18];
  PutBe16(comm, format->nChannels);
  PutBe32(comm + 2, frames);
  PutBe16(comm + 6, format->wBitsPerSample);
  WORD e = 0, m[4] = {0, 0, 0, 0};
  aiff_CreateRate(format->nSamplesPerSec, &e, m);
  PutBe16(comm + 8, e);
  for (int i = 0; i < 4; ++i) PutBe16(comm + 10 + 2 * i, m[i]);
  DWORD size = 0;
  SeekTo(c.h, 12);
  KV_RETURN_IF_FAILED(iff_SeekChunkHeader(c.h, FccBE("COMM"), &size));
  return WriteAll(c.h, comm, 18) ? S_OK : KVERR_FILEWRITE;
}

HRESULT KvInsertWavHeader(HANDLE file, const WAVEFORMATEX* format, DWORD dataSize, DWORD headerSize) {
  return InsertHeader<Wav32>(file, format, dataSize, headerSize);
}

HRESULT KvInsertW64Header(HANDLE file, const WAVEFORMATEX* format, ULONGLONG dataSize, ULONGLONG headerSize) {
  return InsertHeader<Wav64>(file, format, dataSize, headerSize);
}

HRESULT KvFixTrashedWav(HANDLE file, const WAVEFORMATEX* defaultFormat, DWORD headerLimit) {
  return FixTrashed<Wav32>(file, defaultFormat, headerLimit);
}

HRESULT KvFixTrashedW64(HANDLE file, const WAVEFORMATEX* defaultFormat, ULONGLONG headerLimit) {
  return FixTrashed<Wav64>(file, defaultFormat, headerLimit);
}

}  // extern "C"
