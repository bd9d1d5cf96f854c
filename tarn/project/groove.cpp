/*
 * Builds, copies, loads, saves and frees groove records, each of which owns its point list and
 * error text. Groove_Alloc stamps a record with the next id from a shared counter, then the
 * creators fill in its name, path and points, either from data in memory or from a file through
 * GrooveFile_Read. Groove_Create keeps a record whose load failed and stores the reason in it for
 * Groove_GetError. Groove_Free ends a record's life, together with everything it owns.
 */
#include "platform/unicode.h"
#include <atomic>
#include <new>

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "project/groovepool.h"
#include "tarnk/core/files/paths.h"
#include "tracks/tempomap.h"

namespace {

std::atomic<DWORD> g_grooveNextId{1};
const WCHAR kGrooveCorruptText[] =
    u"The format of the media file conflicts with the way it was previously used in the current project. This "
    u"could be due to the number and type of streams changing.";
const WCHAR kGrooveOpenText[] = u"An error occurred opening the media file.";

void Groove_CopyText(LPWSTR out, LPCWSTR text, int size) { lstrcpynW(out, text ? text : u"", size); }

}  // namespace

// Only ever raises the counter: with 5 stored, 9 makes it 9 and 3 changes nothing. A failed
// exchange reloads current, so the loop also ends when another thread has already gone far enough.
void Groove_RaiseNextId(DWORD next) {
  DWORD current = g_grooveNextId.load();
  while (current < next && !g_grooveNextId.compare_exchange_weak(current, next)) {
  }
}

// Points lie in the list itself rather than behind pointers, so GrooveFile_Write can step through
// items by itemSize.
HRESULT GrooveData_CreatePoints(tKVLIST** out) {
  return KvList_CreateExZ(out, sizeof(tKVGROOVEPOINT), 16, 16, KVLIST_INPLACE, 0, 0, 0);
}

// The record starts zeroed; Groove_SetData and Groove_LoadFile rely on the null points to know
// that a list must be created.
HRESULT Groove_Alloc(tKVGROOVEREC** out) {
  *out = new (std::nothrow) tKVGROOVEREC{};
  if (!*out) return E_OUTOFMEMORY;
  (*out)->kind = KVGROOVE_KIND;
  (*out)->id = g_grooveNextId.fetch_add(1);
  return S_OK;
}

// Drops the folder and whatever follows the last dot: "swing.v2.groove" gives "swing.v2", and
// ".groove" gives an empty title. Long titles are cut to size - 1 characters.
void Path_GetTitle(LPWSTR out, LPCWSTR path, int size) {
  if (size <= 0) return;
  LPCWSTR name = path ? KvGetFileNamePtrW(path) : u"";
  int end = 0;
  while (name[end]) ++end;
  for (int i = end - 1; i >= 0; --i) {
    if (name[i] == u'.') {
      end = i;
      break;
    }
  }
  int n = 0;
  for (; n < end && n < size - 1; ++n) out[n] = name[n];
  out[n] = 0;
}

HRESULT Groove_SetData(tKVGROOVEREC* groove, const tKVGROOVEDATA* data) {
  groove->length = data->length;
  groove->secondWord = data->secondWord;
  if (!groove->points) KV_RETURN_IF_FAILED(GrooveData_CreatePoints(&groove->points));
  // The old points go before the new ones are copied, so data->points must not be the groove's own
  // list. A null or empty source list leaves the groove with no points.
  KvList_DeleteList(groove->points, 0, -1, FALSE);
  if (data->points && data->points->count)
    return KvList_InsertList(groove->points, -1, data->points->items, data->points->count);
  return S_OK;
}

HRESULT Groove_CopyData(tKVGROOVEREC* groove, const tKVGROOVEREC* other) {
  const tKVGROOVEDATA data{other->length, other->secondWord, other->points};
  return Groove_SetData(groove, &data);
}

// Keeps its own copy of the text. The old copy is freed first, so text must not point at it. If
// memory runs out, the new code stays with no text.
HRESULT Groove_SetError(tKVGROOVEREC* groove, HRESULT code, LPCWSTR text) {
  groove->error = code;
  delete[] groove->errorText;
  groove->errorText = nullptr;
  if (!text) return S_OK;
  int n = 0;
  while (text[n]) ++n;
  groove->errorText = new (std::nothrow) WCHAR[n + 1];
  if (!groove->errorText) return E_OUTOFMEMORY;
  for (int i = 0; i <= n; ++i) groove->errorText[i] = text[i];
  return S_OK;
}

// The code is delivered even when the text cannot be. A text of 10 characters needs a size of at
// least 11, otherwise the buffer comes back empty with E_INVALIDARG.
HRESULT Groove_GetError(const tKVGROOVEREC* groove, HRESULT* code, LPWSTR buffer, int size) {
  if (code) *code = groove->error;
  if (buffer && size > 0) buffer[0] = 0;
  if (!groove->errorText) return S_OK;
  int n = 0;
  while (groove->errorText[n]) ++n;
  if (!buffer || n >= size) return E_INVALIDARG;
  Groove_CopyText(buffer, groove->errorText, size);
  return S_OK;
}

HRESULT Groove_LoadFile(tKVGROOVEREC* groove) {
  groove->length = 0;
  groove->secondWord = 0;
  groove->reserved2 = 0;
  // A path without a folder, such as "Swing.groove", names no file to load. S_FALSE tells the
  // caller so, and the existing points are left alone.
  if (!groove->path[0] || KvGetFileNamePtrW(groove->path) == groove->path) return S_FALSE;
  HANDLE file = CreateFileW(groove->path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEREAD;
  HRESULT hr = S_OK;
  if (groove->points)
    KvList_DeleteList(groove->points, 0, -1, FALSE);
  else
    hr = GrooveData_CreatePoints(&groove->points);
  if (SUCCEEDED(hr)) {
    // Lends the groove's own list to the reader, which fills it directly; only the two words need
    // copying back.
    tKVGROOVEDATA data{0, 0, groove->points};
    hr = GrooveFile_Read(file, &data, groove->description);
    groove->length = data.length;
    groove->secondWord = data.secondWord;
  }
  CloseHandle(file);
  return hr;
}

// Once the record is allocated the caller owns it through out, even when an error is returned. A
// failed load returns KVERR_FILEOPEN, while the record keeps the original code.
HRESULT Groove_Create(LPCWSTR path, tKVGROOVEREC** out, const tKVGROOVEDATA* data) {
  *out = nullptr;
  tKVGROOVEREC* groove = nullptr;
  KV_RETURN_IF_FAILED(Groove_Alloc(&groove));
  *out = groove;
  if (!path) return E_INVALIDARG;
  Path_GetTitle(groove->name, path, KVGROOVE_NAMECHARS);
  Groove_CopyText(groove->path, path, KVGROOVE_NAMECHARS);
  const HRESULT hr = data ? Groove_SetData(groove, data) : Groove_LoadFile(groove);
  if (FAILED(hr)) {
    Groove_SetError(groove, hr, hr == KVERR_FILECORRUPT ? kGrooveCorruptText : kGrooveOpenText);
    return KVERR_FILEOPEN;
  }
  if (hr == S_FALSE) Groove_SetError(groove, S_FALSE, nullptr);
  return hr;
}

// One bar of four quarter notes, with points at 0, 1, 2 and 3 times KVTEMPO_TICKSPERQUARTER.
// Failure gives S_FALSE, which passes SUCCEEDED, so test for S_OK or a non-null out.
HRESULT Groove_CreateDefault(LPCWSTR name, tKVGROOVEREC** out) {
  *out = nullptr;
  tKVGROOVEREC* groove = nullptr;
  if (FAILED(Groove_Alloc(&groove)) || FAILED(GrooveData_CreatePoints(&groove->points))) {
    Groove_Free(groove);
    return S_FALSE;
  }
  Groove_CopyText(groove->name, name, KVGROOVE_NAMECHARS);
  groove->length = 4 * KVTEMPO_TICKSPERQUARTER;
  for (DWORD i = 0; i < 4; ++i) {
    tKVGROOVEPOINT point{};
    point.tick = i * KVTEMPO_TICKSPERQUARTER;
    auto* words = reinterpret_cast<DWORD*>(&point);
    words[0] = i * KVTEMPO_TICKSPERQUARTER;
    words[1] = 0;
    reinterpret_cast<float*>(words)[4] = 1.0f;
    words[KVGROOVE_POINTFLAG_WORD] = 1;
    if (FAILED(KvList_InsertOne(groove->points, -1, &point))) {
      Groove_Free(groove);
      return S_FALSE;
    }
  }
  *out = groove;
  return S_OK;
}

// The copy gets its own id and point list; the source's error is not carried over.
HRESULT Groove_Duplicate(const tKVGROOVEREC* source, LPCWSTR name, tKVGROOVEREC** out) {
  *out = nullptr;
  tKVGROOVEREC* groove = nullptr;
  if (FAILED(Groove_Alloc(&groove))) return S_FALSE;
  Groove_CopyText(groove->name, name, KVGROOVE_NAMECHARS);
  Groove_CopyText(groove->path, source->path, KVGROOVE_NAMECHARS);
  Groove_CopyText(groove->description, source->description, KVGROOVE_TEXTCHARS);
  if (FAILED(Groove_CopyData(groove, source))) {
    Groove_Free(groove);
    return S_FALSE;
  }
  *out = groove;
  return S_OK;
}

// Returns the loader's result as it is and, unlike Groove_Create, does not store it in the record.
HRESULT Groove_SetSourceFile(tKVGROOVEREC* groove, LPCWSTR path) {
  Path_GetTitle(groove->name, path, KVGROOVE_NAMECHARS);
  Groove_CopyText(groove->path, path, KVGROOVE_NAMECHARS);
  return Groove_LoadFile(groove);
}

HRESULT Groove_WriteFile(tKVGROOVEREC* groove, LPCWSTR path) {
  // Written beside the target and renamed over it, so a failed write never
  // leaves the user's groove file half written.
  WCHAR temp[KVGROOVE_NAMECHARS + 8];
  Groove_CopyText(temp, path, KVGROOVE_NAMECHARS);
  int n = 0;
  while (temp[n]) ++n;
  // Five characters and the terminator fit in the eight spare places of temp.
  Groove_CopyText(temp + n, u".tmp~", 6);
  HANDLE file = CreateFileW(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  const tKVGROOVEDATA data{groove->length, groove->secondWord, groove->points};
  HRESULT hr = GrooveFile_Write(file, &data, groove->description[0] ? groove->description : nullptr);
  // The file was opened without sharing, so it must be closed before it can be renamed.
  CloseHandle(file);
  if (SUCCEEDED(hr) && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEOPEN;
  if (FAILED(hr)) DeleteFileW(temp);
  return hr;
}

// Frees what the record owns but not the record itself, which Groove_Free deletes.
void Groove_Destroy(tKVGROOVEREC* groove) {
  KvList_Destroy(groove->points);
  groove->points = nullptr;
  delete[] groove->errorText;
  groove->errorText = nullptr;
}

void Groove_Free(tKVGROOVEREC* groove) {
  if (!groove) return;
  Groove_Destroy(groove);
  delete groove;
}
