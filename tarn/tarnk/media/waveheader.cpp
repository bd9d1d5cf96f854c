#include "tarnk/media/waveheader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/handle.h"
#include "tarnk/core/errors/kvresult.h"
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

constexpr WORD kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;
constexpr DWORD kMaxFmt = 4096;
const GUID kSubPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// An extensible format carrying plain PCM or float samples.
bool IsPlainExtensible(const WAVEFORMATEX* f, DWORD bodySize) {
  if (f->wFormatTag != kTagExtensible || f->cbSize < 22 || bodySize < 40) return false;
  GUID sub;
  std::memcpy(&sub, reinterpret_cast<const BYTE*>(f) + 24, 16);
  return sub == kSubPcm || sub == kSubFloat;
}

bool AlignMatches(const WAVEFORMATEX* f) {
  return f->nBlockAlign != 0 && f->nBlockAlign == (f->wBitsPerSample / 8) * f->nChannels;
}

bool IsReadable(const WAVEFORMATEX* f, DWORD bodySize) {
  switch (f->wFormatTag) {
    case kTagPcm:
    case kTagFloat:
    case 0xFE00:
    case 0xFE01:
    case 0xFE02:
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
  if (f->wFormatTag == kTagExtensible)
    return f->cbSize == 22 && IsPlainExtensible(f, 40) && AlignMatches(f) && f->wBitsPerSample != 20;
  if (f->cbSize != 0) return false;
  if (f->wFormatTag == kTagPcm) return f->wBitsPerSample != 20 && f->nBlockAlign == (f->wBitsPerSample / 8) * f->nChannels;
  return true;
}

DWORD FmtBodySize(const WAVEFORMATEX* f) { return f->wFormatTag == kTagExtensible ? 40 : 18; }

// The format's fields, little-endian, as an "fmt " body of `size` bytes.
std::vector<BYTE> FmtBody(const WAVEFORMATEX* f, DWORD size) {
  std::vector<BYTE> b(size, 0);
  PutLe16(&b[0], f->wFormatTag);
  PutLe16(&b[2], f->nChannels);
  PutLe32(&b[4], f->nSamplesPerSec);
  PutLe32(&b[8], f->nAvgBytesPerSec);
  PutLe16(&b[12], f->nBlockAlign);
  PutLe16(&b[14], f->wBitsPerSample);
  if (size >= 18) PutLe16(&b[16], size >= 40 && f->wFormatTag == kTagExtensible ? 22 : 0);
  if (size >= 40 && f->wFormatTag == kTagExtensible) {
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

// Frames of the data, with the stated size held to what the file holds.
void FinishData(HANDLE h, WaveInfo* info, uint64_t stated) {
  info->dataOffset = Tell(h);
  const uint64_t left = BytesLeft(h);
  info->dataSize = stated < left ? stated : left;
  auto* f = reinterpret_cast<WAVEFORMATEX*>(info->fmt.data());
  if (f->wFormatTag == kTagPcm && f->wBitsPerSample == 20) f->wBitsPerSample = 24;
  if (f->wFormatTag == kTagPcm && f->nBlockAlign != (f->wBitsPerSample / 8) * f->nChannels)
    f->nBlockAlign = static_cast<WORD>((f->wBitsPerSample / 8) * f->nChannels);
  info->frames = f->nBlockAlign ? info->dataSize / f->nBlockAlign : 0;
}

// WAV: the format (checked unless skipCheck) and, with wantData, the data.
bool ReadWav(HANDLE h, WaveInfo* info, bool check, bool wantData) {
  DWORD body = 0, form = 0;
  if (!SeekTo(h, 0) || riff_ReadFileID(h, &body, &form) != 0 || form != Fcc("WAVE")) return false;
  LONG r = ClampLong(body);
  DWORD size = 0;
  if (riff_FindChunkHeader(h, Fcc("fmt "), &size, &r) != 0) return false;
  info->fmtHeaderAt = Tell(h) - 8;
  if (size > BytesLeft(h)) return false;
  if (!TakeFmt(info, size, check, [&](void* p, DWORD n) { return riff_ReadData(h, p, n); })) return false;
  if (!wantData) return true;
  if (riff_FindChunkHeader(h, Fcc("data"), &size, &r) != 0) return false;
  FinishData(h, info, size);
  return true;
}

bool ReadW64(HANDLE h, WaveInfo* info, bool check, bool wantData) {
  ULONGLONG body = 0;
  GUID form;
  if (!SeekTo(h, 0) || riff64_ReadFileID(h, &body, &form) != 0 || form != KVGUID_W64_WAVE) return false;
  LONGLONG r = body > 0x7FFFFFFFFFFF0000ull ? 0x7FFFFFFFFFFF0000ll : static_cast<LONGLONG>(body);
  ULONGLONG size = 0;
  if (riff64_FindChunkHeader(h, KVGUID_W64_FMT, &size, &r) != 0) return false;
  info->fmtHeaderAt = Tell(h) - 24;
  if (size > BytesLeft(h)) return false;
  if (!TakeFmt(info, size, check, [&](void* p, DWORD n) { return riff64_ReadData(h, p, n); })) return false;
  if (!wantData) return true;
  if (riff64_FindChunkHeader(h, KVGUID_W64_DATA, &size, &r) != 0) return false;
  FinishData(h, info, size);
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

// Header sizes: the smallest header for a format, and whether a requested
// size can be made of it plus a junk chunk.
DWORD WavBase(const WAVEFORMATEX* f) { return 28 + FmtBodySize(f); }
uint64_t W64Base(const WAVEFORMATEX* f) { return 40 + 24 + ((FmtBodySize(f) + 7) & ~7u) + 24; }

HRESULT WriteWavHeader(HANDLE h, const WAVEFORMATEX* f, DWORD dataSize, DWORD headerSize) {
  const DWORD fmtSize = FmtBodySize(f), base = WavBase(f);
  if (riff_WriteFileID(h, Fcc("WAVE"), dataSize + headerSize - 8) != 0) return KVERR_FILEWRITE;
  const std::vector<BYTE> body = FmtBody(f, fmtSize);
  if (riff_WriteChunk(h, Fcc("fmt "), body.data(), fmtSize, nullptr) != 0) return KVERR_FILEWRITE;
  if (headerSize > base) {
    const DWORD junk = headerSize - base - 8;
    if (riff_WriteChunkHeader(h, Fcc("JUNK"), junk) != 0 || !WriteZeros(h, junk)) return KVERR_FILEWRITE;
  }
  return riff_WriteChunkHeader(h, Fcc("data"), dataSize);
}

HRESULT WriteW64Header(HANDLE h, const WAVEFORMATEX* f, uint64_t dataSize, uint64_t headerSize) {
  const DWORD fmtSize = FmtBodySize(f);
  const uint64_t base = W64Base(f);
  if (riff64_WriteFileID(h, KVGUID_W64_WAVE, dataSize + headerSize - 24) != 0) return KVERR_FILEWRITE;
  const std::vector<BYTE> body = FmtBody(f, fmtSize);
  if (riff64_WriteChunk(h, KVGUID_W64_FMT, body.data(), fmtSize, nullptr) != 0) return KVERR_FILEWRITE;
  if (headerSize > base) {
    const uint64_t junk = headerSize - base - 24;
    if (riff64_WriteChunkHeader(h, KVGUID_W64_JUNK, junk) != 0 || !WriteZeros(h, junk)) return KVERR_FILEWRITE;
  }
  return riff64_WriteChunkHeader(h, KVGUID_W64_DATA, dataSize);
}

HANDLE CreateForHeader(LPCWSTR path, DWORD mode) {
  if (mode == OPEN_EXISTING) mode = TRUNCATE_EXISTING;
  if (mode == OPEN_ALWAYS) mode = CREATE_ALWAYS;
  return OpenFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, mode);
}

// Finds `needle` in [from, limit) in blocks of 4096 that overlap by the
// needle's length. 0 with *at set, or the limit when it is reached first.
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
        return 0;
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
  if (defTag == kTagExtensible) defTag = IsPlainExtensible(&d, 40) && std::memcmp(reinterpret_cast<const BYTE*>(&d) + 24, &kSubFloat, 16) == 0 ? kTagFloat : kTagPcm;
  if (f.nSamplesPerSec < 2000 || f.nSamplesPerSec > 192000) f.nSamplesPerSec = d.nSamplesPerSec;
  if (f.nChannels != 1 && f.nChannels != 2) f.nChannels = d.nChannels;
  if (f.wFormatTag != kTagPcm && f.wFormatTag != kTagFloat) f.wFormatTag = defTag;
  if (f.wFormatTag == kTagFloat) {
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
  d.wFormatTag = kTagPcm;
  d.nChannels = 2;
  d.nSamplesPerSec = 44100;
  d.wBitsPerSample = 16;
  d.nBlockAlign = 4;
  d.nAvgBytesPerSec = 176400;
  d.cbSize = 0;
  return d;
}

}  // namespace

extern "C" {

BOOL KvFileIsWave(LPCWSTR path, BOOL skipFormatCheck) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return FALSE;
  WaveInfo info;
  return ReadWav(c.h, &info, !skipFormatCheck, false) ? TRUE : FALSE;
}

BOOL KvFileIsWave64(LPCWSTR path, BOOL skipFormatCheck) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return FALSE;
  WaveInfo info;
  return ReadW64(c.h, &info, !skipFormatCheck, false) ? TRUE : FALSE;
}

BOOL KvFileIsAiff(LPCWSTR path) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return FALSE;
  return iff_IsAIFFFile(c.h, nullptr);
}

HRESULT KvInitializeWav(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode) {
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  Closer c{CreateForHeader(path, mode)};
  if (c.h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  return WriteWavHeader(c.h, format, 0, WavBase(format));
}

HRESULT KvInitializeWav64(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode) {
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  Closer c{CreateForHeader(path, mode)};
  if (c.h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  return WriteW64Header(c.h, format, 0, W64Base(format));
}

HRESULT KvInitializeWavWithJunk(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode, DWORD headerSize) {
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  Closer c{CreateForHeader(path, mode)};
  if (c.h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  if (headerSize & 1) ++headerSize;
  if (headerSize < WavBase(format) + 8) return E_INVALIDARG;
  return WriteWavHeader(c.h, format, 0, headerSize);
}

WAVEFORMATEX* KvGetFileWfx(LPCWSTR path, ULONGLONG* frames, ULONGLONG* dataOffset) {
  Closer c{OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return nullptr;
  WaveInfo info;
  bool ok = ReadWav(c.h, &info, true, true);
  if (!ok) {
    info = WaveInfo();
    ok = ReadW64(c.h, &info, true, true);
  }
  if (!ok) {
    info = WaveInfo();
    ok = ReadAiff(c.h, &info);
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
  if (format->wFormatTag == kTagPcm &&
      (format->wBitsPerSample == 20 || format->nBlockAlign != (format->wBitsPerSample / 8) * format->nChannels))
    return KVERR_UNSUPPORTEDMEDIATYPE;
  Closer c{OpenFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)};
  if (c.h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  WaveInfo info;
  if (ReadWav(c.h, &info, true, true)) {
    // The new body goes over the old one and must fit in it: a larger body
    // would overwrite the chunk that follows. Spare bytes stay inside the
    // chunk, zeroed, so the chunk sizes stay as they were.
    // A plain format also fits a 16-byte body, the common form of PCM files.
    DWORD newSize = format->wFormatTag == kTagExtensible && format->cbSize >= 22 ? 40 : 18;
    if (newSize == 18 && info.fmtStored == 16 && format->cbSize == 0) newSize = 16;
    if (info.fmtStored < newSize) return KVERR_UNSUPPORTEDMEDIATYPE;
    std::vector<BYTE> body = FmtBody(format, newSize);
    body.resize(info.fmtStored, 0);
    if (!SeekTo(c.h, info.fmtHeaderAt + 8) || !WriteAll(c.h, body.data(), static_cast<DWORD>(body.size())))
      return KVERR_FILEWRITE;
    return 0;
  }
  WAVEFORMATEX old;
  DWORD frames = 0, offset = 0;
  HRESULT hr = iff_GetAIFFWfx(c.h, &old, &frames, &offset);
  if (hr != 0) return hr;
  if (format->wFormatTag != kTagPcm) return KVERR_UNSUPPORTEDFORMAT;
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
  hr = iff_SeekChunkHeader(c.h, FccBE("COMM"), &size);
  if (hr != 0) return hr;
  return WriteAll(c.h, comm, 18) ? 0 : KVERR_FILEWRITE;
}

HRESULT KvInsertWavHeader(HANDLE file, const WAVEFORMATEX* format, DWORD dataSize, DWORD headerSize) {
  const uint64_t back = Tell(file);
  const uint64_t length = LengthOf(file);
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  const DWORD base = WavBase(format);
  if ((headerSize & 1) || headerSize < base || (headerSize != base && headerSize < base + 8) || length < base ||
      static_cast<uint64_t>(dataSize) + headerSize - 8 > 0xFFFFFFFFull)
    return KVERR_NEEDSUPDATE;
  HRESULT hr = SeekTo(file, 0) ? WriteWavHeader(file, format, dataSize, headerSize) : KVERR_FILEWRITE;
  SeekTo(file, back);
  return hr;
}

HRESULT KvInsertW64Header(HANDLE file, const WAVEFORMATEX* format, ULONGLONG dataSize, ULONGLONG headerSize) {
  const uint64_t back = Tell(file);
  const uint64_t length = LengthOf(file);
  if (!IsWritable(format)) return KVERR_UNSUPPORTEDMEDIATYPE;
  const uint64_t base = W64Base(format);
  if ((headerSize & 7) || headerSize < base || (headerSize != base && headerSize - base < 24) || length < base ||
      dataSize > (1ull << 62))
    return KVERR_NEEDSUPDATE;
  HRESULT hr = SeekTo(file, 0) ? WriteW64Header(file, format, dataSize, headerSize) : KVERR_FILEWRITE;
  SeekTo(file, back);
  return hr;
}

HRESULT KvFixTrashedWav(HANDLE file, const WAVEFORMATEX* defaultFormat, DWORD headerLimit) {
  const uint64_t back = Tell(file);
  const WAVEFORMATEX d = DefaultFormat(defaultFormat);
  if (d.wBitsPerSample < 8 || d.nChannels < 1) return E_INVALIDARG;
  const uint64_t length = LengthOf(file);
  const uint64_t limit = headerLimit < length ? headerLimit : length;
  BYTE raw[18];
  if (!SeekTo(file, 20) || !ReadAll(file, raw, 18)) {
    SeekTo(file, back);
    return KVERR_FILEREAD;
  }
  const WAVEFORMATEX f = RepairFormat(FormatFromBytes(raw), d);
  uint64_t offset = 0;
  SeekTo(file, 38);
  LONG r = ClampLong(static_cast<int64_t>(limit) - 38);
  DWORD stated = 0;
  HRESULT hr = riff_FindChunkHeader(file, Fcc("data"), &stated, &r);
  if (hr == 0) {
    offset = Tell(file);
  } else {
    static const BYTE kData[4] = {'d', 'a', 't', 'a'};
    uint64_t at = 0;
    hr = ScanFor(file, kData, 4, 38, limit, &at);
    if (FAILED(hr)) {
      SeekTo(file, back);
      return hr;
    }
    offset = hr == 0 ? at + 8 : limit;
  }
  uint64_t size = offset < length ? length - offset : 0;
  size -= size % f.nBlockAlign;
  if (size > 0xFFFFFFFFull || offset > 0xFFFFFFFFull) {
    SeekTo(file, back);
    return KVERR_NEEDSUPDATE;
  }
  hr = KvInsertWavHeader(file, &f, static_cast<DWORD>(size), static_cast<DWORD>(offset));
  SeekTo(file, back);
  return hr;
}

HRESULT KvFixTrashedW64(HANDLE file, const WAVEFORMATEX* defaultFormat, ULONGLONG headerLimit) {
  const uint64_t back = Tell(file);
  const WAVEFORMATEX d = DefaultFormat(defaultFormat);
  if (d.wBitsPerSample < 8 || d.nChannels < 1) return E_INVALIDARG;
  const uint64_t length = LengthOf(file);
  uint64_t limit = headerLimit & ~7ull;
  if (limit > length) limit = length;
  BYTE raw[18];
  if (!SeekTo(file, 64) || !ReadAll(file, raw, 18)) {
    SeekTo(file, back);
    return KVERR_FILEREAD;
  }
  const WAVEFORMATEX f = RepairFormat(FormatFromBytes(raw), d);
  uint64_t offset = 0;
  SeekTo(file, 88);
  LONGLONG r = static_cast<LONGLONG>(limit) - 88;
  ULONGLONG stated = 0;
  HRESULT hr = riff64_FindChunkHeader(file, KVGUID_W64_DATA, &stated, &r);
  if (hr == 0) {
    offset = Tell(file);
  } else {
    BYTE guid[16];
    std::memcpy(guid, &KVGUID_W64_DATA, 16);
    uint64_t at = 0;
    hr = ScanFor(file, guid, 16, 88, limit, &at);
    if (FAILED(hr)) {
      SeekTo(file, back);
      return hr;
    }
    offset = hr == 0 ? at + 24 : limit;
  }
  uint64_t size = offset < length ? length - offset : 0;
  size -= size % f.nBlockAlign;
  hr = KvInsertW64Header(file, &f, size, offset);
  SeekTo(file, back);
  return hr;
}

}  // extern "C"
