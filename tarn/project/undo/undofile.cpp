// One side's journal file: the RIFF header, beginning, closing and popping
// steps, and reading step headers.
#include <cstring>

#include "platform/files/file.h"
#include "platform/unicode.h"
#include "project/undo/undofileio.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/files/fileops.h"

namespace {

// Keeps one side's steps as a stack in a RIFF file, where each step is a LIST chunk whose header
// links back to the step before it. UndoFile_BeginStep writes a provisional header at the write
// offset, the records follow it, and UndoFile_CloseStep fills in the sizes and makes the step the
// newest. A pop goes the other way in two calls, UndoFile_PopBegin and then UndoFile_PopEnd.
// Offsets are stored in 32 bits, so no step may end above this limit.
constexpr DWORD kUndoMaxOffset = 0xFFFFFFFFu;

DWORD UndoFile_Get32(const BYTE* p, int at) {
  return p[at] | static_cast<DWORD>(p[at + 1]) << 8 | static_cast<DWORD>(p[at + 2]) << 16 |
         static_cast<DWORD>(p[at + 3]) << 24;
}

void UndoFile_Put32(BYTE* p, int at, DWORD v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<BYTE>(v >> (8 * i));
}

HRESULT UndoFile_WriteRiffSize(tKVUNDOFILE* file) {
  BYTE size[4];
  // A RIFF size leaves out the tag and the size field, 8 bytes in all. It follows the write
  // offset, so popped bytes still on disk are not counted.
  UndoFile_Put32(size, 0, static_cast<DWORD>(file->write - 8));
  return UndoIo_WriteAt(file->file, 4, size, 4);
}

}  // namespace

void UndoStep_Decode(const BYTE* image, tKVUNDOSTEPINFO* info) {
  info->type = UndoFile_Get32(image, 24);
  info->number = UndoFile_Get32(image, 28);
  info->records = UndoFile_Get32(image, 32);
  for (int i = 0; i < KVUNDO_NAMECHARS; ++i)
    info->name[i] = static_cast<WCHAR>(image[36 + 2 * i] | image[37 + 2 * i] << 8);
  // Ends the name even when the stored field has no terminator, so callers can treat it as a
  // string.
  info->name[KVUNDO_NAMECHARS - 1] = 0;
  info->backLink = UndoFile_Get32(image, 292);
  info->endOffset = UndoFile_Get32(image, 296);
}

DWORD UndoStep_Type(const BYTE* image) { return UndoFile_Get32(image, 24); }

void UndoRecord_Encode(const tKVUNDORECORD& r, BYTE* out) {
  UndoFile_Put32(out, 0, r.fourcc);
  UndoFile_Put32(out, 4, r.size);
  UndoFile_Put32(out, 8, r.rawSize);
  UndoFile_Put32(out, 12, r.subKind);
  UndoFile_Put32(out, 16, r.objectId);
  for (int i = 0; i < 6; ++i) UndoFile_Put32(out, 20 + 4 * i, r.args[i]);
}

void UndoRecord_Decode(const BYTE* in, tKVUNDORECORD* r) {
  r->fourcc = UndoFile_Get32(in, 0);
  r->size = UndoFile_Get32(in, 4);
  r->rawSize = UndoFile_Get32(in, 8);
  r->subKind = UndoFile_Get32(in, 12);
  r->objectId = UndoFile_Get32(in, 16);
  for (int i = 0; i < 6; ++i) r->args[i] = UndoFile_Get32(in, 20 + 4 * i);
}

HRESULT UndoFile_MakeName(tKVUNDOFILE* file, LPCWSTR folder) {
  if (file->kind != KVUNDOSIDE_UNDO && file->kind != KVUNDOSIDE_REDO) return E_FAIL;
  WCHAR base[KVPROJECT_PATHCHARS] = {};
  // The limit of one less than the array leaves room for the backslash added below and its
  // terminator. An empty or null folder gets no backslash.
  lstrcpynW(base, folder ? folder : u"", KVPROJECT_PATHCHARS - 1);
  int n = lstrlenW(base);
  if (n > 0 && base[n - 1] != u'\\') {
    base[n++] = u'\\';
    base[n] = 0;
  }
  LPCWSTR prefix = file->kind == KVUNDOSIDE_UNDO ? u"TARN Undo Buffer " : u"TARN Redo Buffer ";
  return KvCreateTempFileAndNameEx(base, prefix, u".tmp", nullptr, file->path, KVPROJECT_PATHCHARS);
}

HRESULT UndoFile_Open(tKVUNDOFILE* file) {
  // OPEN_EXISTING relies on UndoFile_MakeName having created the file. Share mode 0 keeps every
  // other open out while this handle lives.
  file->file = CreateFileW(file->path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (file->file == INVALID_HANDLE_VALUE) {
    file->file = nullptr;
    return KVERR_FILEOPEN;
  }
  ChunkStream_ConstructOnFile(&file->stream, file->file);
  file->flags |= KVUNDOFILE_OPEN;
  return S_OK;
}

void UndoFile_Close(tKVUNDOFILE* file) {
  if (!(file->flags & KVUNDOFILE_OPEN)) return;
  ChunkStream_Destruct(&file->stream);
  CloseHandle(file->file);
  file->file = nullptr;
  file->flags &= ~KVUNDOFILE_OPEN;
}

HRESULT UndoFile_WriteFileId(tKVUNDOFILE* file) {
  if (!(file->flags & KVUNDOFILE_OPEN)) return KVERR_FILEOPEN;
  const BYTE id[12] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'U', 'E', 'D', 'L'};
  KV_RETURN_IF_FAILED(UndoIo_WriteAt(file->file, 0, id, 12));
  // SetEndOfFile cuts at the file pointer, which the write above left at 12, so this also drops
  // any old steps.
  if (!SetEndOfFile(file->file) || !FlushFileBuffers(file->file)) return KVERR_FILEWRITE;
  return S_OK;
}

HRESULT UndoFile_Reset(tKVUNDOFILE* file) {
  // A file with no step begun since the last reset is left alone, without disk access.
  if (!(file->flags & KVUNDOFILE_WRITTEN) && file->steps == 0) return S_OK;
  file->flags &= ~KVUNDOFILE_WRITTEN;
  file->write = file->top = KVUNDO_FILEHEADER;
  file->end = 0;
  std::memset(file->image, 0, sizeof file->image);
  file->steps = 0;
  file->openBytes = 0;
  file->open = 0;
  return UndoFile_WriteFileId(file);
}

DWORD UndoFile_GetStepCount(const tKVUNDOFILE* file) { return file ? file->steps : 0; }

HRESULT UndoFile_BeginStep(tKVUNDOFILE* file, DWORD type, DWORD number, LPCWSTR name) {
  if (!(file->flags & KVUNDOFILE_OPEN)) return KVERR_FILEOPEN;
  if (file->open) return E_FAIL;
  file->flags |= KVUNDOFILE_WRITTEN;
  BYTE* image = file->image;
  for (int i = 0; i < KVUNDO_NAMECHARS; ++i) {
    const WCHAR c = (name && i < KVUNDO_NAMECHARS - 1) ? name[i] : 0;
    image[36 + 2 * i] = static_cast<BYTE>(c);
    image[37 + 2 * i] = static_cast<BYTE>(c >> 8);
    // Once the terminator is reached, name is dropped: the rest of the field is zeroed and nothing
    // past the string's end is read.
    if (!c) name = nullptr;
  }
  file->end = 0;
  UndoFile_Put32(image, 32, 0);
  UndoFile_Put32(image, 28, number);
  UndoFile_Put32(image, 24, type);
  UndoFile_Put32(image, 20, KVUNDO_STEPHEADER);
  std::memcpy(image, "LIST", 4);
  std::memcpy(image + 8, "edit", 4);
  std::memcpy(image + 12, "fmt ", 4);
  UndoFile_Put32(image, 16, 280);
  // The back link names the step before this one; the first holds its own offset.
  UndoFile_Put32(image, 292, static_cast<DWORD>(file->top));
  KV_RETURN_IF_FAILED(UndoIo_WriteAt(file->file, file->write, image, KVUNDO_STEPHEADER));
  file->openBytes = 0;
  file->open = 1;
  return S_OK;
}

HRESULT UndoFile_CloseStep(tKVUNDOFILE* file) {
  if (!file->open) return E_FAIL;
  if (!(file->flags & KVUNDOFILE_OPEN)) return KVERR_FILEOPEN;
  const ULONGLONG end = file->write + KVUNDO_STEPHEADER + file->openBytes;
  // Tested before anything is written or changed, so on this error the step is still open.
  if (end > kUndoMaxOffset) return E_OUTOFMEMORY;
  // The LIST size leaves out its own first 8 bytes, so the 300-byte header counts as 292. A first
  // step with 100 bytes of records starts at 12, ends at 412 and gets size 392.
  UndoFile_Put32(file->image, 4, static_cast<DWORD>(292 + file->openBytes));
  UndoFile_Put32(file->image, 296, static_cast<DWORD>(end));
  KV_RETURN_IF_FAILED(UndoIo_WriteAt(file->file, file->write, file->image, KVUNDO_STEPHEADER));
  file->end = end;
  file->steps += 1;
  // Must come before write moves on, since top takes the closed step's start.
  file->top = file->write;
  file->write = end;
  file->open = 0;
  return UndoFile_WriteRiffSize(file);
}

HRESULT UndoFile_PopBegin(tKVUNDOFILE* file) {
  if (!file->steps) return E_FAIL;
  const ULONGLONG top = file->top;
  KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, top, file->image, KVUNDO_STEPHEADER));
  file->write = top;
  // For the first step this is its own offset, so top does not move. The step count stays as it
  // was until UndoFile_PopEnd.
  file->top = UndoFile_Get32(file->image, 292);
  return S_OK;
}

HRESULT UndoFile_PopEnd(tKVUNDOFILE* file) {
  BYTE scratch[KVUNDO_STEPHEADER];
  KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, file->top, scratch, KVUNDO_STEPHEADER));
  // Copies type, number, record count and name, but not the two offsets after them. When the last
  // step goes, these are its own values again, so readers must check steps first.
  std::memcpy(file->image + 24, scratch + 24, 12 + 2 * KVUNDO_NAMECHARS);
  file->steps -= 1;
  file->end = file->steps ? UndoFile_Get32(scratch, 296) : 0;
  return UndoFile_WriteRiffSize(file);
}

HRESULT UndoFile_DiscardStep(tKVUNDOFILE* file) {
  KV_RETURN_IF_FAILED(UndoFile_PopBegin(file));
  KV_RETURN_IF_FAILED(UndoFile_PopEnd(file));
  // Nothing after the newest step is read again: cut it, so a dropped step
  // leaves the file as it was.
  LARGE_INTEGER to{};
  // The cut waits until after UndoFile_PopEnd, which reads a lone step's own header once more.
  to.QuadPart = static_cast<LONGLONG>(file->write);
  if (!SetFilePointerEx(file->file, to, nullptr, FILE_BEGIN) || !SetEndOfFile(file->file)) return KVERR_FILEWRITE;
  return S_OK;
}

HRESULT UndoFile_ReadStepHeader(tKVUNDOFILE* file, DWORD depth, BYTE* out) {
  if (depth >= file->steps) return E_INVALIDARG;
  if (depth == 0) {
    std::memcpy(out, file->image, KVUNDO_STEPHEADER);
    return S_OK;
  }
  ULONGLONG at = file->top;
  // Follows the back links from the newest step: depth 2 takes two reads here and a third below
  // for the result.
  for (DWORD d = 0; d < depth; ++d) {
    KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, at, out, KVUNDO_STEPHEADER));
    at = UndoFile_Get32(out, 292);
  }
  return UndoIo_ReadAt(file->file, at, out, KVUNDO_STEPHEADER);
}

HRESULT UndoFile_GetStepName(tKVUNDOFILE* file, DWORD depth, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return E_INVALIDARG;
  BYTE header[KVUNDO_STEPHEADER];
  KV_RETURN_IF_FAILED(UndoFile_ReadStepHeader(file, depth, header));
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(header, &info);
  lstrcpynW(buffer, info.name, length);
  return S_OK;
}
