// ".groove" files: a 64-bit RIFF file holding a 16-byte header chunk, the
// points in a data chunk and an optional description text chunk.
#include "platform/files/file.h"
#include "project/groovefile_ids.h"
#include "project/groovepool.h"
#include "project/payload_checks.h"
#include "tarnk/media/riff64.h"

namespace {

constexpr DWORD kGrooveHeaderBytes = 16;
// Size, version and five data words take 28 bytes; the last four are written as zero and ignored
// on reading.
constexpr DWORD kGroovePointBytes = 32;
constexpr LONG kGroovePointVersion = -100;
constexpr DWORD kGrooveTextMaxBytes = 2048;

// Lowest byte first, whatever the machine's own order: 01 02 00 00 gives 513. GrooveFile_PutU32 is
// the reverse.
DWORD GrooveFile_U32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// A short read counts as a failure, so callers never parse a partly filled buffer.
HRESULT GrooveFile_ReadExact(HANDLE file, void* buffer, DWORD bytes) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, bytes, &got, nullptr) || got != bytes) return KVERR_FILEREAD;
  return S_OK;
}

void GrooveFile_PutU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The payload includes the four count bytes, so 3 points need 4 + 3 * 32 = 100. The product is
// taken in 64 bits so that a huge count cannot wrap round and pass the test. On an error the
// points already read stay in the list.
HRESULT GrooveFile_ReadPoints(HANDLE file, ULONGLONG payload, tKVLIST* points) {
  if (payload < 4) return KVERR_FILEREAD;
  BYTE countBytes[4];
  KV_RETURN_IF_FAILED(GrooveFile_ReadExact(file, countBytes, 4));
  const DWORD count = GrooveFile_U32(countBytes);
  // The count never reaches past the chunk.
  if (static_cast<ULONGLONG>(count) * kGroovePointBytes > payload - 4) return KVERR_FILEREAD;
  for (DWORD i = 0; i < count; ++i) {
    BYTE record[kGroovePointBytes];
    DWORD got = 0;
    if (!ReadFile(file, record, kGroovePointBytes, &got, nullptr) || got != kGroovePointBytes) return KVERR_FILEREAD;
    if (GrooveFile_U32(record) != kGroovePointBytes) return KVPAYLOAD_BADSIZE;
    if (static_cast<LONG>(GrooveFile_U32(record + 4)) != kGroovePointVersion) return KVPAYLOAD_BADITEMTAG;
    tKVGROOVEPOINT point{};
    auto* words = reinterpret_cast<DWORD*>(&point);
    // The words are checked in a separate array first, so a point that fails never reaches the
    // list.
    DWORD stored[5];
    for (int w = 0; w < 5; ++w) stored[w] = GrooveFile_U32(record + 8 + 4 * w);
    if (!Payload_GroovePointSound(stored)) return KVERR_FILECORRUPT;
    for (int w = 0; w < 5; ++w) words[w] = stored[w];
    // This word is not in the file; each loaded point gets 1, as in Groove_CreateDefault.
    words[KVGROOVE_POINTFLAG_WORD] = 1;
    KV_RETURN_IF_FAILED(KvList_InsertOne(points, -1, &point));
  }
  return S_OK;
}

HRESULT GrooveFile_ReadText(HANDLE file, LONGLONG* remaining, LPWSTR text) {
  ULONGLONG payload = 0;
  // The text is optional: when the chunk is not found the load still succeeds and text keeps what
  // it held.
  if (FAILED(riff64_FindChunkHeader(file, KVGUID_GROOVE_TEXT, &payload, remaining))) return S_OK;
  if (payload < 4) return KVERR_FILECORRUPT;
  BYTE countBytes[4];
  KV_RETURN_IF_FAILED(GrooveFile_ReadExact(file, countBytes, 4));
  const DWORD bytes = GrooveFile_U32(countBytes);
  if (static_cast<ULONGLONG>(bytes) + 4 > payload) return KVERR_FILECORRUPT;
  // Longer text is cut to the buffer rather than refused.
  const DWORD take = bytes < kGrooveTextMaxBytes ? bytes : kGrooveTextMaxBytes;
  BYTE buffer[kGrooveTextMaxBytes];
  DWORD got = 0;
  if (take && (!ReadFile(file, buffer, take, &got, nullptr) || got != take)) return KVERR_FILEREAD;
  // An odd last byte is dropped: 7 bytes give 3 characters. The loop also stops one short of
  // KVGROOVE_TEXTCHARS to leave room for the terminator.
  const DWORD chars = take / 2;
  DWORD i = 0;
  for (; i < chars && i < KVGROOVE_TEXTCHARS - 1; ++i)
    text[i] = static_cast<WCHAR>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
  text[i] = 0;
  return S_OK;
}

HRESULT GrooveFile_WriteU32(HANDLE file, DWORD v) {
  BYTE bytes[4];
  GrooveFile_PutU32(bytes, v);
  return riff64_WriteToFile(file, bytes, 4);
}

}  // namespace

// Searches for the header, the points and then the text, each from where the last one ended, so
// this order matters. data->points must be an existing list; its old contents are replaced. The
// length and second word are already set if a later step fails.
HRESULT GrooveFile_Read(HANDLE file, tKVGROOVEDATA* data, LPWSTR text) {
  if (!file || file == INVALID_HANDLE_VALUE || !data) return E_POINTER;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return KVERR_FILEREAD;
  ULONGLONG size = 0;
  GUID form{};
  KV_RETURN_IF_FAILED(riff64_ReadFileID(file, &size, &form));
  if (form != KVGUID_GROOVE_FORM) return E_FAIL;
  LONGLONG remaining = static_cast<LONGLONG>(size);
  ULONGLONG payload = 0;
  KV_RETURN_IF_FAILED(riff64_FindChunkHeader(file, KVGUID_GROOVE_HEADER, &payload, &remaining));
  // A longer header is accepted and its extra bytes skipped; the first eight bytes are not
  // examined.
  if (payload < kGrooveHeaderBytes) return KVERR_FILECORRUPT;
  BYTE header[kGrooveHeaderBytes];
  DWORD got = 0;
  if (!ReadFile(file, header, kGrooveHeaderBytes, &got, nullptr) || got != kGrooveHeaderBytes) return KVERR_FILEREAD;
  data->length = GrooveFile_U32(header + 8);
  data->secondWord = GrooveFile_U32(header + 12);
  riff64_SkipChunk(file, payload - kGrooveHeaderBytes);
  // Payloads are padded to a multiple of 8, so 16 stays 16 and 20 takes up 24. The bytes left must
  // shrink by the padded size to match the file position.
  remaining -= static_cast<LONGLONG>((payload + 7) & ~7ull);
  KV_RETURN_IF_FAILED(riff64_FindChunkHeader(file, KVGUID_GROOVE_DATA, &payload, &remaining));
  if (!data->points) return E_POINTER;
  KvList_DeleteList(data->points, 0, -1, FALSE);
  // Remembered so that the text search starts just past the chunk, however much of it the points
  // used. With 3 points the payload is 100 and the search starts 104 bytes on.
  ULONGLONG dataStart = 0;
  riff64_SaveLocation(file, &dataStart);
  KV_RETURN_IF_FAILED(GrooveFile_ReadPoints(file, payload, data->points));
  if (!text) return S_OK;
  riff64_RestoreLocation(file, dataStart + ((payload + 7) & ~7ull));
  remaining -= static_cast<LONGLONG>((payload + 7) & ~7ull);
  return GrooveFile_ReadText(file, &remaining, text);
}

// Writes from the current file position. The variable at holds the start of the open chunk and is
// reused, so each chunk must be completed before the next is prepared.
HRESULT GrooveFile_Write(HANDLE file, const tKVGROOVEDATA* data, LPCWSTR text) {
  if (!file || file == INVALID_HANDLE_VALUE || !data) return E_POINTER;
  KV_RETURN_IF_FAILED(riff64_WriteFileID(file, KVGUID_GROOVE_FORM, 16));
  ULONGLONG at = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, KVGUID_GROOVE_HEADER, &at));
  BYTE header[kGrooveHeaderBytes] = {};
  GrooveFile_PutU32(header, kGrooveHeaderBytes);
  GrooveFile_PutU32(header + 8, data->length);
  GrooveFile_PutU32(header + 12, data->secondWord);
  KV_RETURN_IF_FAILED(riff64_WriteToFile(file, header, kGrooveHeaderBytes));
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));

  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, KVGUID_GROOVE_DATA, &at));
  const DWORD count = data->points ? static_cast<DWORD>(data->points->count) : 0;
  KV_RETURN_IF_FAILED(GrooveFile_WriteU32(file, count));
  for (DWORD i = 0; i < count; ++i) {
    // Steps by the list's own item size, which may be larger than the five words stored.
    const auto* words = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data->points->items) +
                                                       static_cast<size_t>(i) * data->points->itemSize);
    BYTE record[kGroovePointBytes] = {};
    GrooveFile_PutU32(record, kGroovePointBytes);
    GrooveFile_PutU32(record + 4, static_cast<DWORD>(kGroovePointVersion));
    for (int w = 0; w < 5; ++w) GrooveFile_PutU32(record + 8 + 4 * w, words[w]);
    KV_RETURN_IF_FAILED(riff64_WriteToFile(file, record, kGroovePointBytes));
  }
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));

  // Null leaves the chunk out, while an empty string still writes one holding just a terminator.
  if (text) {
    KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, KVGUID_GROOVE_TEXT, &at));
    DWORD chars = 0;
    while (text[chars] && chars < KVGROOVE_TEXTCHARS - 1) ++chars;
    // The byte count includes the terminator: "Swing" is stored as 12. The scan above stops at
    // KVGROOVE_TEXTCHARS - 1, so this always fits the buffer.
    KV_RETURN_IF_FAILED(GrooveFile_WriteU32(file, 2 * (chars + 1)));
    BYTE buffer[2 * KVGROOVE_TEXTCHARS];
    for (DWORD i = 0; i <= chars; ++i) {
      const WCHAR c = i < chars ? text[i] : 0;
      buffer[2 * i] = static_cast<BYTE>(c);
      buffer[2 * i + 1] = static_cast<BYTE>(c >> 8);
    }
    KV_RETURN_IF_FAILED(riff64_WriteToFile(file, buffer, 2 * (chars + 1)));
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));
  }
  // The RIFF size covers the whole file.
  return riff64_CompleteChunk(file, 0);
}
