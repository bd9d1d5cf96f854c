/*
 * Turns effect chain graphs into byte images and back, with memory streams as the middle step.
 * Saving to memory or to a file goes through BuildImage, which puts the output of
 * KvGraph_SaveToStream behind a count that it fills in afterwards. Loading from memory or a file
 * isolates the body, copies it into a fresh stream and ends in KvGraph_CreateFromStream. The name
 * lookup does its own load instead, so that it can still answer when that load fails.
 */
#include "tarnk/fxhost/chainfiles.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/persist.h"
#include "platform/files/file.h"
#include "platform/memory.h"
#include "tarnk/fxhost/streamio.h"

namespace {

// TRUE makes the stream own its memory and free it on the last release. A failed creation comes
// back as null, which the callers turn into E_OUTOFMEMORY.
PlatComPtr<IStream> NewMemoryStream() {
  PlatComPtr<IStream> s;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, s.put()))) s = nullptr;
  return s;
}

// A memory stream holding the bytes, rewound.
HRESULT StreamOf(const BYTE* bytes, DWORD count, PlatComPtr<IStream>* out) {
  PlatComPtr<IStream> s = NewMemoryStream();
  if (!s) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(KvFx_WriteAll(s.get(), bytes, count));
  // Writing leaves the position at the end, so without this seek the next read would find no data.
  KV_RETURN_IF_FAILED(KvFx_SeekTo(s.get(), 0));
  *out = s;
  return S_OK;
}

// The image's chain stream bytes, checked against the size the caller
// gave when it gave one.
bool ImageBody(const BYTE* image, DWORD size, const BYTE** body, DWORD* count) {
  if (!image) return false;
  const DWORD n = static_cast<DWORD>(image[0]) | static_cast<DWORD>(image[1]) << 8 | static_cast<DWORD>(image[2]) << 16 |
      static_cast<DWORD>(image[3]) << 24;
  // A size of 0 turns the check off, so the stored count must then be right. With size 104 a count
  // of 100 passes and 101 is refused; testing size < 4 first keeps size - 4 from wrapping.
  if (size && (size < 4 || n > size - 4)) return false;
  *body = image + 4;
  *count = n;
  return true;
}

// The whole image (count and chain stream) of a graph.
HRESULT BuildImage(IKVGraphBuilder* graph, HGLOBAL* block, DWORD* size) {
  PlatComPtr<IStream> s = NewMemoryStream();
  if (!s) return E_OUTOFMEMORY;
  // The zero only reserves four bytes, because the count is not known until the chain has been
  // written behind it.
  KV_RETURN_IF_FAILED(KvFx_WriteValue<DWORD>(s.get(), 0));
  KV_RETURN_IF_FAILED(KvGraph_SaveToStream(graph, s.get()));
  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(KvFx_Tell(s.get(), &end));
  // Keeps n and n + 4 within a DWORD: an end of 104 gives a count of 100 and a block of 104 bytes.
  if (end > 0xFFFFFFFFull) return E_OUTOFMEMORY;
  const DWORD n = static_cast<DWORD>(end - 4);
  const BYTE count[4] = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                         static_cast<BYTE>(n >> 24)};
  KV_RETURN_IF_FAILED(KvFx_SeekTo(s.get(), 0));
  KV_RETURN_IF_FAILED(KvFx_WriteAll(s.get(), count, 4));
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(n) + 4);
  if (!mem) return E_OUTOFMEMORY;
  void* p = GlobalLock(mem);
  HRESULT hr = p ? KvFx_SeekTo(s.get(), 0) : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = KvFx_ReadExact(s.get(), p, n + 4);
  // Only the failure path unlocks. On success the block leaves here locked once, and each caller
  // has to account for that lock.
  if (FAILED(hr)) {
    if (p) GlobalUnlock(mem);
    GlobalFree(mem);
    return hr;
  }
  *block = mem;
  *size = n + 4;
  return S_OK;
}

}  // namespace

HRESULT KvGraph_SaveToStream(IKVGraphBuilder* graph, IStream* stream) {
  if (!graph || !stream) return E_POINTER;
  CLSID clsid{};
  KV_RETURN_IF_FAILED(graph->GetClassID(&clsid));
  KV_RETURN_IF_FAILED(WriteClassStm(stream, clsid));
  return graph->Save(stream, TRUE);
}

HRESULT KvGraph_CreateFromStream(IKVGraphBuilder** out, IStream* stream, BOOL reportErrors, BOOL clearOnFailure) {
  if (!out || !stream) return E_POINTER;
  *out = nullptr;
  // The id has to be read to reach the persisted form behind it, but its value does not choose the
  // class: the object comes from KvAudio_CreateGraphObject in any case.
  CLSID ignored{};
  KV_RETURN_IF_FAILED(ReadClassStm(stream, &ignored));
  PlatComPtr<IKVGraphBuilder> graph;
  KV_RETURN_IF_FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid()));
  const BOOL oldReport = graph->SetReportLoadErrors(reportErrors);
  const BOOL oldClear = graph->SetClearOnLoadFailure(clearOnFailure);
  const HRESULT hr = graph->Load(stream);
  // Both switches apply to this one load, so their old values go back before the result is
  // examined.
  graph->SetReportLoadErrors(oldReport);
  graph->SetClearOnLoadFailure(oldClear);
  if (FAILED(hr)) return hr;
  *out = graph.Detach();
  return hr;
}

HRESULT KvGraph_SaveToMem(IKVGraphBuilder* graph, BYTE** block, DWORD* size) {
  if (!graph || !block || !size) return E_POINTER;
  *block = nullptr;
  *size = 0;
  HGLOBAL mem = nullptr;
  DWORD n = 0;
  KV_RETURN_IF_FAILED(BuildImage(graph, &mem, &n));
  *block = static_cast<BYTE*>(GlobalLock(mem));
  GlobalUnlock(mem);  // BuildImage's lock stays for the owner
  *size = n;
  return S_OK;
}

HRESULT KvGraph_CreateFromMem(IKVGraphBuilder** graph, const BYTE* image, DWORD size, BOOL reportErrors) {
  if (!graph) return E_POINTER;
  *graph = nullptr;
  const BYTE* body = nullptr;
  DWORD n = 0;
  if (!ImageBody(image, size, &body, &n)) return E_INVALIDARG;
  PlatComPtr<IStream> s;
  KV_RETURN_IF_FAILED(StreamOf(body, n, &s));
  return KvGraph_CreateFromStream(graph, s.get(), reportErrors, FALSE);
}

HRESULT KvGraph_SaveToFile(IKVGraphBuilder* graph, HANDLE file, DWORD* written) {
  if (!graph || !written) return E_POINTER;
  *written = 0;
  HGLOBAL mem = nullptr;
  DWORD n = 0;
  KV_RETURN_IF_FAILED(BuildImage(graph, &mem, &n));
  void* p = GlobalLock(mem);
  DWORD done = 0;
  const BOOL ok = p && WriteFile(file, p, n, &done, nullptr);
  // One unlock is for the lock taken above, the other for the lock BuildImage left on the block.
  GlobalUnlock(mem);
  GlobalUnlock(mem);
  GlobalFree(mem);
  *written = done;
  if (!ok) return HRESULT_FROM_WIN32(GetLastError());
  // A write that succeeds but stops short is reported as a full disk; *written still tells how far
  // it got.
  return done == n ? S_OK : HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL);
}

// Reads one image from the file's current position. A short count or body gives S_FALSE, which
// SUCCEEDED accepts, so callers have to check the returned pointer too.
HRESULT KvGraph_CreateFromFile(IKVGraphBuilder** graph, HANDLE file) {
  if (!graph) return E_POINTER;
  *graph = nullptr;
  BYTE count[4];
  DWORD got = 0;
  if (!ReadFile(file, count, 4, &got, nullptr) || got != 4) return S_FALSE;
  // Bytes 10 01 00 00 in hex give 272. The top byte is widened first because a promoted int
  // shifted by 24 could reach its sign bit.
  const DWORD n = count[0] | count[1] << 8 | count[2] << 16 | static_cast<DWORD>(count[3]) << 24;
  std::vector<BYTE> body;
  try {
    body.resize(n);
  } catch (const std::bad_alloc&) {
    SetFilePointer(file, static_cast<LONG>(n), nullptr, FILE_CURRENT);
    return E_OUTOFMEMORY;
  }
  if (n && (!ReadFile(file, body.data(), n, &got, nullptr) || got != n)) return S_FALSE;
  PlatComPtr<IStream> s;
  KV_RETURN_IF_FAILED(StreamOf(body.data(), n, &s));
  return KvGraph_CreateFromStream(graph, s.get(), FALSE, FALSE);
}

HRESULT KvGraph_GetNameFromMem(const BYTE* image, DWORD size, LPWSTR name, LONG length) {
  if (!name || length <= 0) return E_POINTER;
  name[0] = 0;
  const BYTE* body = nullptr;
  DWORD n = 0;
  if (!ImageBody(image, size, &body, &n)) return E_INVALIDARG;
  PlatComPtr<IStream> s;
  KV_RETURN_IF_FAILED(StreamOf(body, n, &s));
  CLSID ignored{};
  KV_RETURN_IF_FAILED(ReadClassStm(s.get(), &ignored));
  PlatComPtr<IKVGraphBuilder> graph;
  KV_RETURN_IF_FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid()));
  WCHAR text[KVGRAPH_NAME_CHARS + 2] = {};
  const HRESULT hr = graph->Load(s.get());
  // A chain that fails to load is named by its description, and the function then returns S_OK, so
  // success here does not prove that the chain loads.
  if (SUCCEEDED(hr)) graph->GetName(text);
  else graph->GetDescription(text);
  LONG i = 0;
  // Cuts the text to fit: a length of 5 copies at most four characters and keeps room for the
  // terminator.
  for (; i < length - 1 && text[i]; ++i) name[i] = text[i];
  name[i] = 0;
  return SUCCEEDED(hr) ? hr : S_OK;
}
