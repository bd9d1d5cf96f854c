// The extraction engine: one item read through the CD layer's extraction
// interface into a WAV file under a temporary name, put in place only once
// complete, then its peak file; a progress window with the time left and
// the speed keeps the caller's windows alive between blocks.
#include "cddrvs/kvcdx/daex.h"

#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/cd/cdui.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/text/format.h"
#include "tarnk/loops/peaks/peak.h"
#include "tarnk/loops/peaks/peaksource.h"
#include "tarnk/media/waveheader.h"

namespace {

constexpr DWORD kDaexBlockFrames = 0x18000 / KVCDX_FRAME_BYTES;
constexpr DWORD kDaexHeadBytes = 46;
constexpr WCHAR kDaexPartSuffix[] = u".part";

// The WAV being written: its file and how much of it holds samples.
struct DaexWriter {
  WCHAR path[MAX_PATH];
  HANDLE file = INVALID_HANDLE_VALUE;
  WAVEFORMATEX format{};
  UINT64 bytes = 0;
};

HRESULT DaexWriter_Open(DaexWriter* w, LPCWSTR path) {
  lstrcpynW(w->path, path, MAX_PATH);
  w->format = KvCdx_AudioFormat();
  HRESULT hr = KvInitializeWav(path, &w->format, CREATE_ALWAYS);
  if (FAILED(hr)) return hr;
  w->file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (w->file == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  LARGE_INTEGER end{};
  SetFilePointerEx(w->file, end, nullptr, FILE_END);
  return S_OK;
}

HRESULT DaexWriter_Write(DaexWriter* w, const void* data, DWORD frames) {
  const DWORD bytes = frames * KVCDX_FRAME_BYTES;
  DWORD written = 0;
  if (!WriteFile(w->file, data, bytes, &written, nullptr) || written != bytes) return KVERR_FILEWRITE;
  w->bytes += bytes;
  return S_OK;
}

HRESULT DaexWriter_Close(DaexWriter* w) {
  if (w->file == INVALID_HANDLE_VALUE) return S_OK;
  SetEndOfFile(w->file);
  // A data chunk past 4 GB cannot be described: the header says so by failing.
  const HRESULT hr = w->bytes > 0xFFFFFFFFull - kDaexHeadBytes
                         ? KVERR_FILEWRITE
                         : KvInsertWavHeader(w->file, &w->format, static_cast<DWORD>(w->bytes), kDaexHeadBytes);
  CloseHandle(w->file);
  w->file = INVALID_HANDLE_VALUE;
  return hr;
}

// Appends the marks' chunks and grows the RIFF size by them.
HRESULT DaexWriter_AddMarks(DaexWriter* w, tKVLIST* marks) {
  BYTE* bytes = nullptr;
  size_t size = 0;
  HRESULT hr = Daex_MarkChunks(marks, &bytes, &size);
  if (FAILED(hr) || size == 0) return hr;
  HANDLE f = CreateFileW(w->path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    free(bytes);
    return KVERR_FILECREATE;
  }
  const UINT64 riff = kDaexHeadBytes - 8 + w->bytes + size;
  BYTE head[4] = {BYTE(riff), BYTE(riff >> 8), BYTE(riff >> 16), BYTE(riff >> 24)};
  DWORD written = 0;
  LARGE_INTEGER at{};
  bool ok = riff <= 0xFFFFFFFFull && SetFilePointerEx(f, at, nullptr, FILE_END) &&
            WriteFile(f, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
  at.QuadPart = 4;
  ok = ok && SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && WriteFile(f, head, 4, &written, nullptr) && written == 4;
  CloseHandle(f);
  free(bytes);
  return ok ? S_OK : KVERR_FILEWRITE;
}

// The peak file of the finished WAV; the program builds it again when it
// opens a file whose peaks are missing, so a failure here fails nothing.
void Daex_BuildPeaks(LPCWSTR path) {
  CKvAudioPeakStreamReader* reader = nullptr;
  if (FAILED(KvAudio_CreateWaveFileStreamReader(&reader, path)) || !reader) return;
  IKvAudioPeak* peak = nullptr;
  if (SUCCEEDED(KvAudioPeak_CreateInstance(&peak, reader, path, nullptr, 1024, 0x100000, KVPEAK_OWNSOURCE)) && peak) {
    // An older file's peaks at the same name give way to the new file's.
    peak->Build(KVPEAKBUILD_16BIT | KVPEAKBUILD_FORCE, nullptr);
    peak->Release();
  }
}

void Daex_Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The table of contents from the item's drive: 1 after a failure shown.
HRESULT Daex_ReadToc(HWND owner, tKVLIST* recorders, const _kvdaexitem* item, _toc* toc) {
  tCDR_DEVICEID id{};
  id.address[0] = -1;
  for (LONG i = 0; recorders && i < recorders->count; ++i) {
    const auto* d = static_cast<const tPARAMETERS_DEVDES* const*>(recorders->items)[i];
    if (d && d->id.address[0] == item->address0 && d->id.address[1] == item->address1 &&
        d->id.address[2] == item->address2)
      id = d->id;
  }
  HKVCD drive = nullptr;
  HRESULT hr = cdr_Open(&id, &drive);
  if (FAILED(hr)) return hr;
  hr = cdr_ReadTOC(drive, toc, 32, nullptr, nullptr);
  if (FAILED(hr)) {
    KvCDUI_CD_ShowErrorBox(owner, hr, drive, u"Read TOC");
    hr = KVCD_E_REPORTED;
  }
  cdr_Close(drive);
  return hr;
}

void Daex_ShowTime(HWND dialog, INT64 done, INT64 total, DWORD elapsedMs, UINT64* shown, DWORD* updated, DWORD now) {
  if (done <= 0) return;
  const UINT64 left = static_cast<UINT64>((total - done) * static_cast<INT64>(elapsedMs) / done) / 1000;
  if (left == *shown || now - *updated <= 900 || elapsedMs == 0) return;
  // Tenths of real time: the audio done in tenths of milliseconds over the time it took.
  const UINT64 tenths = static_cast<UINT64>(done) * 100 / 441 / elapsedMs;
  WCHAR text[64];
  KvPrintF(text, 64, u"%02d:%02d (%d.%dx)", static_cast<int>(left / 60), static_cast<int>(left % 60),
           static_cast<int>(tenths / 10), static_cast<int>(tenths % 10));
  ProgressDlg_SetTimeText(dialog, text);
  *shown = left;
  *updated = now;
}

HRESULT Daex_WriterSink(void* context, const void* data, DWORD frames) {
  return DaexWriter_Write(static_cast<DaexWriter*>(context), data, frames);
}

}  // namespace

HRESULT Daex_ReadLoop(HWND owner, HWND dialog, IKVCDDAE* dae, DAEXSINKPROC sink, void* context) {
  void* block = malloc(kDaexBlockFrames * KVCDX_FRAME_BYTES);
  if (!block) return E_OUTOFMEMORY;
  const INT64 total = dae->GetLength();
  INT64 done = 0;
  const DWORD t0 = static_cast<DWORD>(Plat_NowMs());
  UINT64 shown = 0;
  DWORD updated = 0;
  HRESULT result = S_OK;
  while (done < total) {
    const DWORD want = static_cast<DWORD>(std::min<INT64>(kDaexBlockFrames, total - done));
    DWORD got = 0;
    const HRESULT r = dae->Read(block, want, &got);
    if (r != S_OK || got == 0) {
      result = r == S_OK || r == KVCD_E_ENDOFDATA ? S_OK : r;
      if (FAILED(result)) {
        dae->ReportError(owner, result);
        result = KVCD_E_REPORTED;
      }
      break;
    }
    if (sink && FAILED(result = sink(context, block, got))) break;
    done += got;
    if (ProgressDlg_SetPos(dialog, static_cast<LONG>(done * 100 / total))) {
      result = KVERR_CANCELLED;
      break;
    }
    const DWORD now = static_cast<DWORD>(Plat_NowMs());
    Daex_ShowTime(dialog, done, total, now - t0, &shown, &updated, now);
    Daex_Pump();
  }
  free(block);
  return result;
}

extern "C" HRESULT KvDAEX_RipItemToWavToc(HWND owner, tKVLIST* recorders, const _kvdaexitem* item, LPWSTR path,
                                          LONG trackIndex, _toc* toc) {
  if (!item || !path || !path[0]) return E_POINTER;
  WCHAR title[64];
  CdxString(309, title, 64);
  HWND dialog = ProgressDlg_Create(owner, title, 100, TRUE);
  if (dialog) ProgressDlg_SetAnimation(dialog, KVCDX_AVI_READING);
  HRESULT hr = S_OK;
  _toc* ownToc = nullptr;
  if (toc) {
    cdrtoc_FreeTrackList(toc);
    memset(toc, 0, sizeof *toc);
  } else if (item->tocMarks) {
    ownToc = static_cast<_toc*>(calloc(1, sizeof(_toc)));
    if (!ownToc) hr = E_OUTOFMEMORY;
    toc = ownToc;
  }
  if (SUCCEEDED(hr) && toc) hr = Daex_ReadToc(owner, recorders, item, toc);
  // The new file is written beside the target under a name of its own; the
  // target is replaced only by a complete file.
  WCHAR part[MAX_PATH] = {};
  if (hr == S_OK && KvPrintF(part, MAX_PATH, u"%s%s", path, kDaexPartSuffix) >= MAX_PATH - 1)
    hr = KVERR_FILECREATE;
  DaexWriter writer;
  if (hr == S_OK) {
    if (KvDoesFileExist(part)) DeleteFileW(part);
    hr = DaexWriter_Open(&writer, part);
  }
  IKVCDDAE* dae = nullptr;
  if (hr == S_OK) hr = KvDAE_GetIKVCDDAE(&dae);
  if (hr == S_OK) hr = dae->Prepare(item, recorders, toc);
  if (hr == S_OK) hr = dae->Start();
  if (hr == S_OK) {
    hr = Daex_ReadLoop(owner, dialog, dae, Daex_WriterSink, &writer);
    dae->Stop();
  }
  const HRESULT closed = DaexWriter_Close(&writer);
  if (hr == S_OK) hr = closed;
  if (hr == S_OK && toc && item->tocMarks) {
    tKVLIST* marks = nullptr;
    hr = Daex_TocMarks(toc, item->start, item->sectors, &marks);
    if (SUCCEEDED(hr)) hr = DaexWriter_AddMarks(&writer, marks);
    if (marks) KvList_Destroy(marks);
  }
  if (hr == S_OK && !MoveFileExW(part, path, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (hr == S_OK && toc && toc->catalogFlag && trackIndex != -1) {
    WCHAR catalogue[14] = {}, folder[MAX_PATH] = {}, name[MAX_PATH] = {};
    for (int i = 0; i < 13 && toc->catalog[i]; ++i) catalogue[i] = static_cast<BYTE>(toc->catalog[i]);
    lstrcpynW(folder, path, MAX_PATH);
    LPWSTR cut = folder;
    for (LPWSTR p = folder; *p; ++p)
      if (*p == u'\\' || *p == u'/') cut = p;
    *cut = 0;
    if (folder[0] && SUCCEEDED(KvDAEX_AutoName(item, folder, catalogue, name, MAX_PATH)) && MoveFileW(path, name))
      lstrcpynW(path, name, MAX_PATH);
  }
  if (hr == S_OK) Daex_BuildPeaks(path);
  if (dialog) ProgressDlg_Destroy(dialog);
  if (dae) dae->Release();
  // Only the call's own file goes after a failure; what was at the path stays.
  if (hr != S_OK && part[0] && KvDoesFileExist(part)) DeleteFileW(part);
  if (ownToc) {
    cdrtoc_FreeTrackList(ownToc);
    free(ownToc);
  }
  return hr;
}

extern "C" HRESULT KvDAEX_RipItemToWav(HWND owner, tKVLIST* recorders, const _kvdaexitem* item, LPWSTR path) {
  return KvDAEX_RipItemToWavToc(owner, recorders, item, path, -1, nullptr);
}
