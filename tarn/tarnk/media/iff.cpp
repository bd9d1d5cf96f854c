/*
 * Reads, writes and edits big-endian IFF files, mainly AIFF and uncompressed AIFC sound. The
 * functions share no state except the file position, so the order of calls matters: a chunk search
 * leaves the file at the chunk's body, and the reads that follow start there. Format queries first
 * check the FORM header at offset 0, then walk the chunks from offset 12. The sample rate is
 * stored as an 80-bit extended float, which a pair of functions converts to and from an integer.
 */
#include "tarnk/media/iff.h"

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/chunkwalk.h"

using namespace kvmedia;

namespace {

constexpr DWORD kFORM = FccBE("FORM");
constexpr DWORD kAIFF = FccBE("AIFF");
constexpr DWORD kAIFC = FccBE("AIFC");
constexpr DWORD kCOMM = FccBE("COMM");
constexpr DWORD kSSND = FccBE("SSND");
constexpr DWORD kMARK = FccBE("MARK");
constexpr DWORD kNONE = FccBE("NONE");

using IffLayout = Chunk32Layout<Be32>;

// One big-endian value of N bytes.
template <class T, DWORD N, T (*Get)(const BYTE*)>
HRESULT ReadBE(HANDLE file, T* value) {
  // The bytes are consumed even when value is null, so a caller can use this to step over a field.
  // After a failed read value is unchanged.
  BYTE b[N];
  if (!ReadAll(file, b, N)) return KVERR_FILEREAD;
  if (value) *value = Get(b);
  return S_OK;
}

template <DWORD N, void (*Put)(BYTE*, uint32_t)>
HRESULT WriteBE(HANDLE file, DWORD value) {
  BYTE b[N];
  Put(b, value);
  return WriteAll(file, b, N) ? S_OK : KVERR_FILEWRITE;
}

// Reads the FORM header from the start: form size and type.
bool ReadForm(HANDLE f, DWORD* formSize, DWORD* formType) {
  // On success the file stands at offset 12, on the first chunk. The outputs are set only then.
  BYTE h[12];
  if (!SeekTo(f, 0) || !ReadAll(f, h, 12) || Be32(h) != kFORM) return false;
  *formSize = Be32(h + 4);
  *formType = Be32(h + 8);
  return true;
}

}  // namespace

extern "C" {

// count is in samples, not bytes. Working byte by byte means the buffer needs no alignment.
void iff_ByteSwap16(void* buffer, DWORD count) {
  auto* p = static_cast<BYTE*>(buffer);
  for (DWORD i = 0; i < count; ++i, p += 2) {
    const BYTE t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
}

void iff_ByteSwap32(void* buffer, DWORD count) {
  auto* p = static_cast<BYTE*>(buffer);
  for (DWORD i = 0; i < count; ++i, p += 4) {
    BYTE t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
  }
}

// Swapping is its own inverse, so writing uses the same routines as reading.
void aiff_WriteByteSwap16(void* buffer, DWORD count) { iff_ByteSwap16(buffer, count); }
void aiff_WriteByteSwap32(void* buffer, DWORD count) { iff_ByteSwap32(buffer, count); }

HRESULT iff_ReadWORD(HANDLE file, WORD* value) { return ReadBE<WORD, 2, Be16>(file, value); }
HRESULT iff_ReadDWORD(HANDLE file, DWORD* value) { return ReadBE<DWORD, 4, Be32>(file, value); }
HRESULT iff_WriteWORD(HANDLE file, WORD value) { return WriteBE<2, PutBe16>(file, value); }
HRESULT iff_WriteDWORD(HANDLE file, DWORD value) { return WriteBE<4, PutBe32>(file, value); }

HRESULT iff_ReadChunkHdr(HANDLE file, tKVIFFCHUNK* header) {
  DWORD id = 0, size = 0;
  const HRESULT hr = IffLayout::ReadHeader(file, &id, &size);
  KV_RETURN_IF_FAILED(hr);
  if (header) {
    header->id = id;
    header->size = size;
  }
  return S_OK;
}

HRESULT iff_WriteChunk(HANDLE file, const tKVIFFCHUNK* header) {
  if (!header) return E_INVALIDARG;
  BYTE h[8];
  PutBe32(h, header->id);
  PutBe32(h + 4, header->size);
  return WriteAll(file, h, 8) ? S_OK : KVERR_FILEWRITE;
}

// Writes at the current position. By the IFF rules size leaves out the first 8 bytes but includes
// the form type, so it is the file length minus 8.
HRESULT iff_WriteFileID(HANDLE file, DWORD formType, DWORD size) {
  BYTE h[12];
  PutBe32(h, kFORM);
  PutBe32(h + 4, size);
  PutBe32(h + 8, formType);
  return WriteAll(file, h, 12) ? S_OK : KVERR_FILEWRITE;
}

HRESULT iff_ReadFormType(HANDLE file, tKVIFFCHUNK* header, DWORD* formType) {
  tKVIFFCHUNK h;
  KV_RETURN_IF_FAILED(iff_ReadChunkHdr(file, &h));
  // Copied before the id check, so the caller can see which chunk was there even when the result
  // is KVERR_FILECORRUPT.
  if (header) *header = h;
  if (h.id != kFORM) return KVERR_FILECORRUPT;
  DWORD t = 0;
  HRESULT hr = iff_ReadDWORD(file, &t);
  if (hr == S_OK && formType) *formType = t;
  return hr;
}

DWORD iff_SkipChunk(HANDLE file, DWORD size) { return static_cast<DWORD>(SkipBody<IffLayout>(file, size)); }

HRESULT iff_FindChunkHeader(HANDLE file, DWORD id, DWORD* size, LONG* remaining) {
  return FindChunk<IffLayout>(file, id, size, remaining);
}

HRESULT iff_SeekChunkHeader(HANDLE file, DWORD id, DWORD* size) { return iff_FindChunkHeader(file, id, size, nullptr); }

// Accepts any form type. Whatever makes the search fail is reported as KVERR_NOTFOUND; only a bad
// FORM header gives KVERR_NORIFF.
HRESULT iff_FindChunkFromStart(HANDLE file, DWORD id, DWORD* size) {
  if (size) *size = 0;
  DWORD formSize = 0, formType = 0;
  if (!ReadForm(file, &formSize, &formType)) return KVERR_NORIFF;
  return iff_SeekChunkHeader(file, id, size) == 0 ? S_OK : KVERR_NOTFOUND;
}

BOOL iff_IsAIFFFileEx(HANDLE file, DWORD* formSize, BOOL* isAifc) {
  DWORD size = 0, type = 0;
  if (!ReadForm(file, &size, &type)) return FALSE;
  // Both outputs are filled before the type is judged, so they can be set even when the result is
  // FALSE.
  if (formSize) *formSize = size;
  if (isAifc) *isAifc = type == kAIFC;
  if (type == kAIFF) return TRUE;
  if (type != kAIFC) return FALSE;
  // AIFC counts only without compression.
  LONG r = ClampLong(size >= 4 ? static_cast<int64_t>(size) - 4 : 0);
  DWORD commSize = 0;
  BYTE body[22];
  // The compression type follows channels (2 bytes), frames (4), bits (2) and rate (10), hence
  // offset 18 and a minimum of 22 bytes.
  bool plain = iff_FindChunkHeader(file, kCOMM, &commSize, &r) == 0 && commSize >= 22 && ReadAll(file, body, 22) &&
               Be32(body + 18) == kNONE;
  // Back to the first chunk, where plain AIFF also leaves the file, so callers can start searching
  // at once.
  SeekTo(file, 12);
  return plain ? TRUE : FALSE;
}

BOOL iff_IsAIFFFile(HANDLE file, DWORD* formSize) { return iff_IsAIFFFileEx(file, formSize, nullptr); }

HRESULT iff_GetAIFFWfx(HANDLE file, WAVEFORMATEX* format, DWORD* frames, DWORD* dataOffset) {
  DWORD formSize = 0;
  BOOL aifc = FALSE;
  if (!iff_IsAIFFFileEx(file, &formSize, &aifc)) return KVERR_FILECORRUPT;
  // The FORM size includes the 4-byte form type, which has already been read.
  const LONG bound = ClampLong(static_cast<int64_t>(formSize) - 4);
  LONG r = bound;
  DWORD commSize = 0;
  KV_RETURN_IF_FAILED(iff_FindChunkHeader(file, kCOMM, &commSize, &r));
  const DWORD need = aifc ? 22 : 18;
  if (commSize < need) return KVERR_FILECORRUPT;  // would read into the next chunk
  BYTE c[22];
  if (!ReadAll(file, c, need)) return KVERR_FILEREAD;
  const WORD channels = Be16(c);
  const DWORD commFrames = Be32(c + 2);
  const WORD bits = Be16(c + 6);
  const WORD mant[4] = {Be16(c + 10), Be16(c + 12), Be16(c + 14), Be16(c + 16)};
  const DWORD rate = aiff_ConvertRate(Be16(c + 8), mant);
  if (channels == 0 || rate == 0) return KVERR_FILECORRUPT;
  // Samples are read as whole bytes of up to 32 bits.
  if (bits == 0 || bits > 32 || bits % 8 != 0) return KVERR_UNSUPPORTEDFORMAT;
  // The product is cut to 16 bits: 32-bit samples with 16384 channels give 65536, which becomes 0.
  // The replacement by 1 below keeps the division by align valid.
  WORD align = static_cast<WORD>((bits / 8) * channels);
  if (format) {
    format->wFormatTag = bits == 8 ? WAVE_FORMAT_KV_PCM8S : WAVE_FORMAT_KV_PCMBE;
    format->nChannels = channels;
    format->nSamplesPerSec = rate;
    format->wBitsPerSample = bits;
    format->nBlockAlign = align;
    format->nAvgBytesPerSec = static_cast<DWORD>(align) * rate;
    if (format->nBlockAlign == 0) format->nBlockAlign = 1;
  }
  if (align == 0) align = 1;
  // The sound chunk may come before COMM, so the second search starts again from the first chunk
  // with a fresh bound.
  SeekTo(file, 12);
  r = bound;
  DWORD ssndSize = 0;
  HRESULT hr = iff_FindChunkHeader(file, kSSND, &ssndSize, &r);
  KV_RETURN_IF_FAILED(hr);
  BYTE s[8];
  if (!ReadAll(file, s, 8)) return KVERR_FILEREAD;
  const DWORD offset = Be32(s);
  // A sound chunk too small for its own offset holds no samples.
  const uint64_t dataSize = ssndSize >= 8 + static_cast<uint64_t>(offset) ? ssndSize - 8 - offset : 0;
  const uint64_t n = dataSize / align;
  // The smaller count wins: 4000 data bytes at 4 bytes a frame are 1000 frames, even if COMM
  // claims 1200.
  if (frames) *frames = static_cast<DWORD>(n < commFrames ? n : commFrames);
  // The file is now just past the two 4-byte fields, offset and block size, and the samples begin
  // offset bytes further on.
  if (dataOffset) *dataOffset = static_cast<DWORD>(Tell(file) + offset);
  return S_OK;
}

// For 44100 the exponent is 0x400E and m[0] is 0xAC44: the low 15 bits give 11332 / 32768, the top
// bit adds 1, and 15 doublings make 44100. Doubling stops once f passes 96000, so the result can't
// exceed 192000. Any fraction is dropped.
DWORD aiff_ConvertRate(WORD exponent, const WORD* m) {
  if (exponent & 0x8000) return 44100;
  if (!m) return 0;
  double f = ((m[0] & 0x7FFF) + (m[1] + (m[2] + m[3] / 65536.0) / 65536.0) / 65536.0) / 32768.0;
  if (m[0] & 0x8000) f += 1.0;
  const WORD e = static_cast<WORD>((exponent & 0x7FFF) - 16383);
  for (WORD i = 0; i < e; ++i) {
    if (f > 96000.0) break;
    f *= 2.0;
  }
  return static_cast<DWORD>(f);
}

void aiff_CreateRate(DWORD rate, WORD* exponent, WORD* mantissa) {
  double x = rate;
  int e = 0;
  // Halves the rate into the range 1 to 2 while counting the exponent: 44100 takes 15 steps,
  // giving exponent 16398 and m[0] = 32768 + 11332. A rate of 0 skips the loop and leaves the
  // mantissa all zero.
  while (x >= 2.0) {
    x /= 2.0;
    ++e;
  }
  WORD m[4] = {0, 0, 0, 0};
  int integerBit = 0;
  if (x >= 1.0) {
    x -= 1.0;
    integerBit = 1;
  }
  x *= 32768.0;
  m[0] = static_cast<WORD>(integerBit * 32768 + static_cast<int>(x));
  x -= static_cast<int>(x);
  for (int i = 1; i < 4; ++i) {
    x *= 65536.0;
    m[i] = static_cast<WORD>(static_cast<int>(x));
    x -= static_cast<int>(x);
  }
  if (exponent) *exponent = static_cast<WORD>(rate == 0 ? 16383 : e + 16383);
  if (mantissa)
    for (int i = 0; i < 4; ++i) mantissa[i] = m[i];
}

HRESULT iff_DeleteChunk(HANDLE file, DWORD id, DWORD* deleted) {
  if (deleted) *deleted = 0;
  const uint64_t length = LengthOf(file);
  DWORD formSize = 0;
  if (!iff_IsAIFFFileEx(file, &formSize, nullptr)) return KVERR_FILECORRUPT;
  SeekTo(file, 12);
  LONG r = ClampLong(static_cast<int64_t>(formSize) - 4);
  DWORD size = 0;
  KV_RETURN_IF_FAILED(iff_FindChunkHeader(file, id, &size, &r));
  // The search stops after the 8-byte header, so the chunk itself starts 8 bytes earlier.
  const uint64_t headerAt = Tell(file) - 8;
  // An odd body is followed by a pad byte that must go too: a 5-byte body removes 14 bytes in all.
  const uint64_t span = PaddedBody<IffLayout>(size) + 8;
  KV_RETURN_IF_FAILED(CutChunk<IffLayout>(file, headerAt, span, length));
  BYTE b[4];
  // The FORM size is rewritten only after the cut has succeeded, and deleted stays 0 on any
  // failure.
  PutBe32(b, formSize - static_cast<DWORD>(span));
  if (!SeekTo(file, 4) || !WriteAll(file, b, 4)) return KVERR_FILEWRITE;
  if (deleted) *deleted = static_cast<DWORD>(span);
  return S_OK;
}

HRESULT iff_FindMarker(HANDLE file, tKVIFFMARKER* marker, WORD id) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(iff_FindChunkFromStart(file, kMARK, &size));
  WORD count = 0;
  KV_RETURN_IF_FAILED(iff_ReadWORD(file, &count));
  if (count == 0) return KVERR_NOTFOUND;
  int64_t r = size;
  for (WORD i = 0; i < count && r > 0; ++i) {
    BYTE m[7];
    if (!ReadAll(file, m, 7)) return KVERR_NORIFF;
    tKVIFFMARKER rec;
    rec.id = Be16(m);
    rec.position = Be32(m + 2);
    rec.nameLength = m[6];
    // Overwritten by each record, so after KVERR_NOTFOUND it may hold the last marker read. On a
    // match the file is left at the first byte of the name.
    if (marker) *marker = rec;
    if (rec.id == id) return S_OK;
    // The length byte and name together take an even number of bytes: names of 4 and 5 characters
    // both skip 5.
    const int skip = (rec.nameLength & 1) ? rec.nameLength : rec.nameLength + 1;
    SeekBy(file, skip);
    r -= 7 + skip;
  }
  return KVERR_NOTFOUND;
}

}  // extern "C"
