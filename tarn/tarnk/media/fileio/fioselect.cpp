// Reader selection for a file: the system's own file kinds are refused,
// then the extension's reader, the reader used last and every reader in
// list order test the file's first bytes.
#include "tarnk/media/fileio/fioselect.h"

#include <cstring>

#include "platform/files/file.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiolists.h"
#include "tarnk/media/fileio/fiomanager.h"

namespace {

// Chooses the reader class for a file and opens the file with it. OpenReaderMode opens the handle,
// lets FindReaderForOpenFile test up to 512 bytes from the start, falls back to FindReaderForPath
// after certain failures and gives the handle to the class found. Both searches run through Search
// and differ in the test they pass and in how the path-only reader is treated. A successful open
// updates the default reader, which later searches try right after the extension's, so the outcome
// can depend on files opened before.
constexpr GUID kRiff64 = {0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// The system's project file and groove file ids.
constexpr GUID kProjectFile = {0xEA1C076D, 0xEFA3, 0x4C78, {0x90, 0x57, 0x7F, 0x79, 0xEE, 0x25, 0x2A, 0xAE}};
constexpr GUID kGrooveFile = {0x50E41C1B, 0xAF16, 0x4E19, {0x8C, 0xDB, 0xA7, 0x07, 0x23, 0x7B, 0x79, 0x21}};
constexpr GUID kOwnForm1 = {0x46C429EF, 0x904A, 0x11D2, {0x87, 0x22, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr GUID kOwnForm2 = {0x4D60BD88, 0x7758, 0x11D4, {0x88, 0x3A, 0x00, 0xB0, 0xD0, 0x22, 0x3D, 0x2B}};

// Remembers a reader that answered KVERR_FORMATPLUGININIT while the search goes on. A later one
// with the same answer replaces it, so the last one counts.
struct Candidate {
  LONG position = -1;
  HRESULT result = S_OK;
  bool any = false;
};

// Null gives 0xFFFFFFFF, which the callers' cast to LONG turns into -1, the mark for no reader.
DWORD ReaderPosition(IKvReadFileClass* c) { return c ? c->GetPosition() : static_cast<DWORD>(-1); }

bool ClassIs(IKvReadFileClass* c, const GUID& id) {
  GUID got{};
  return c && SUCCEEDED(c->GetClassID(&got)) && Fio_Match10(got, id);
}

// The search by header or by path; `test` asks one class.
template <class Test>
HRESULT Search(CKvFileIOManager* m, LPCWSTR path, LONG* position, Test test, bool byPath) {
  // Stays the result if no reader accepts and none reports KVERR_FORMATPLUGININIT; other error
  // codes from the tests are dropped.
  HRESULT result = KVERR_UNSUPPORTEDFORMAT;
  Candidate candidate;
  LONG accepted = -1;
  LONG extPos = -1, defPos = -1;
  *position = -1;
  // Extension reader.
  LPCWSTR dot = nullptr;
  // Keeps the last dot: for "song.take2.wav" the extension looked up is "wav", without the dot.
  for (LPCWSTR p = path; p && *p; ++p)
    if (*p == u'.') dot = p;
  if (dot) {
    PlatComPtr<IKvReadFileClass> ext;
    if (SUCCEEDED(m->GetReaderClassByExtension(ext.put(), dot + 1)) && ext) {
      extPos = static_cast<LONG>(ReaderPosition(ext.get()));
      HRESULT hr = test(ext.get());
      if (SUCCEEDED(hr)) {
        accepted = extPos;
      } else if (hr == KVERR_FORMATPLUGININIT) {
        candidate = {extPos, hr, true};
      } else if (!byPath && ClassIs(ext.get(), CLSID_KvFioPathProbeReader) && SUCCEEDED(ext->TestPath(path))) {
        // The path-probe reader gets a second chance by path when it rejects the header.
        accepted = extPos;
      }
      if (accepted >= 0) {
        *position = accepted;
        // The extension's reader wins at once, before the default or the list is asked.
        return S_OK;
      }
    }
  }
  // Default reader.
  PlatComPtr<IKvReadFileClass> def;
  if (SUCCEEDED(m->GetDefaultReaderClass(def.put())) && def) {
    defPos = static_cast<LONG>(ReaderPosition(def.get()));
    // The same reader may be both, and testing it twice would gain nothing.
    if (defPos != extPos) {
      HRESULT hr = test(def.get());
      if (SUCCEEDED(hr))
        accepted = defPos;
      else if (hr == KVERR_FORMATPLUGININIT)
        candidate = {defPos, hr, true};
    }
  }
  // Every reader in list order.
  if (accepted < 0) {
    CKvFioKindEnum* readers = m->readerEnum();
    if (readers) {
      // The enumerator belongs to the manager and may stand anywhere after an earlier walk.
      readers->Reset();
      PlatComPtr<IUnknown> item;
      ULONG got = 0;
      while (accepted < 0 && readers->Next(1, item.put(), &got) == S_OK && got == 1) {
        PlatComPtr<IKvReadFileClass> c;
        item->QueryInterface(IID_IKvReadFileClass, c.putVoid());
        // Gives up the enumerator's reference before the next round; c holds its own.
        item = nullptr;
        if (!c) continue;
        LONG pos = static_cast<LONG>(ReaderPosition(c.get()));
        // Skips the two readers already tested above.
        if (pos != extPos && pos != defPos) {
          HRESULT hr = test(c.get());
          if (SUCCEEDED(hr)) {
            bool pathOnly = ClassIs(c.get(), CLSID_KvFioPathOnlyReader);
            if (byPath) {
              // Searching by path, the path-only reader is passed over while a candidate waits;
              // other readers are still taken.
              if (!(candidate.any && pathOnly)) accepted = pos;
            } else if (pathOnly) {
              // In the header search, passing the header test is not enough for this reader; the
              // path has to pass too.
              if (SUCCEEDED(c->TestPath(path))) accepted = pos;
            } else if (!candidate.any) {
              // In the header search, an ordinary reader further down the list does not displace a
              // waiting candidate.
              accepted = pos;
            }
          } else if (hr == KVERR_FORMATPLUGININIT) {
            candidate = {pos, hr, true};
          }
        }
      }
    }
  }
  if (accepted >= 0) {
    *position = accepted;
    // If the extension's reader 4 was not ready and default reader 2 accepts, the caller gets
    // position 2 with this code instead of S_OK.
    return candidate.any ? KVS_READERFOUNDOTHERNOTREADY : S_OK;
  }
  if (candidate.any) {
    *position = candidate.position;
    // A failure code, yet the position is set to the reader that reported it.
    return candidate.result;
  }
  return result;
}

}  // namespace

bool Fio_IsOwnFileKind(const BYTE* h, DWORD length) {
  // The form id at bytes 8 to 11 is read below, so 12 bytes are needed.
  if (length < 12) return false;
  if (!std::memcmp(h, "RIFF", 4)) {
    // Other RIFF forms, such as WAVE, give false and go on to the readers.
    return !std::memcmp(h + 8, "KVXX", 4) || !std::memcmp(h + 8, "TARN", 4) || !std::memcmp(h + 8, "KVSS", 4) ||
           !std::memcmp(h + 8, "KVPL", 4);
  }
  if (!std::memcmp(h, "KVPK", 4) || !std::memcmp(h, "MThd", 4)) return true;
  // The 64-bit form starts with a 16-byte id and an 8-byte size, so the form id compared below
  // begins at byte 24.
  if (length < 41 || std::memcmp(h, &kRiff64, 16) != 0) return false;
  // The project and groove files are 64-bit RIFF files of the system's own.
  for (const GUID* form : {&kOwnForm1, &kOwnForm2, &kProjectFile, &kGrooveFile})
    if (!std::memcmp(h + 24, form, 16)) return true;
  return false;
}

// Never creates a file. The caller owns the handle and must close it; hr is written on success too
// and must not be null.
HANDLE Fio_OpenForSearch(LPCWSTR path, DWORD access, DWORD share, HRESULT* hr) {
  HANDLE file = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  *hr = file == INVALID_HANDLE_VALUE ? KvErrorHandler_TranslateWin32Error(GetLastError()) : S_OK;
  return file;
}

HRESULT Fio_ReadHeader(HANDLE file, BYTE* header, DWORD* length) {
  *length = 0;
  // Rewinds first, so the result does not depend on where the caller left the file pointer.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  // The buffer must hold 512 bytes. A shorter file still succeeds with the smaller length, and an
  // empty one gives 0.
  if (!ReadFile(file, header, 512, length, nullptr)) return KvErrorHandler_TranslateWin32Error(GetLastError());
  return S_OK;
}

HRESULT CKvFileIOManager::FindReaderForOpenFile(HANDLE file, LPCWSTR path, LONG* position) {
  LONG dummy;
  if (!position) position = &dummy;
  *position = -1;
  BYTE header[512];
  DWORD length = 0;
  KV_RETURN_IF_FAILED(Fio_ReadHeader(file, header, &length));
  if (Fio_IsOwnFileKind(header, length)) return KVERR_UNSUPPORTEDFILETYPE;
  return Search(this, path, position, [&](IKvReadFileClass* c) { return c->TestHeader(file, header, length, 0); },
                false);
}

HRESULT CKvFileIOManager::FindReaderForPath(LPCWSTR path, LONG* position) {
  LONG dummy;
  if (!position) position = &dummy;
  return Search(this, path, position, [&](IKvReadFileClass* c) { return c->TestPath(path); }, true);
}

HRESULT CKvFileIOManager::GetDefaultReaderClass(IKvReadFileClass** out) { return GetReaderClass(out, defaultReader_); }

HRESULT CKvFileIOManager::SetDefaultReaderClass(IKvReadFileClass* reader) {
  // The path-only reader never becomes the default, so the search does not try it ahead of the
  // list.
  if (reader && !ClassIs(reader, CLSID_KvFioPathOnlyReader)) defaultReader_ = static_cast<LONG>(reader->GetPosition());
  return S_OK;
}

HRESULT CKvFileIOManager::GetDefaultRendererClass(IKvRenderFileClass** out) {
  return GetRendererClass(out, defaultRenderer_);
}

HRESULT CKvFileIOManager::SetDefaultRendererClass(IKvRenderFileClass* renderer) {
  if (renderer) defaultRenderer_ = static_cast<LONG>(renderer->GetPosition());
  return S_OK;
}

HRESULT CKvFileIOManager::OpenReaderMode(LPCWSTR path, IUnknown** reader, DWORD mode) {
  if (!reader) return E_POINTER;
  *reader = nullptr;
  HRESULT hr;
  HANDLE file = Fio_OpenForSearch(path, GENERIC_READ, FILE_SHARE_READ, &hr);
  if (file == INVALID_HANDLE_VALUE) return hr;
  LONG position = -1;
  hr = FindReaderForOpenFile(file, path, &position);
  // The path is tried only if the header search gave no clear answer: a file of the system's own
  // kind stays refused, and a reader that is not ready is reported as it is.
  if (FAILED(hr) && hr != KVERR_UNSUPPORTEDFILETYPE && hr != KVERR_FORMATPLUGININIT) {
    LONG byPath = -1;
    HRESULT pr = FindReaderForPath(path, &byPath);
    // If the path search finds nothing either, the error of the header search is kept.
    if (SUCCEEDED(pr) || pr == KVERR_FORMATPLUGININIT) {
      hr = pr;
      position = byPath;
    }
  }
  if (FAILED(hr)) {
    CloseHandle(file);
    return hr;
  }
  PlatComPtr<IKvReadFileClass> c;
  hr = GetReaderClass(c.put(), position);
  if (FAILED(hr)) {
    CloseHandle(file);
    return hr;
  }
  GiveSetupWord(c.get());
  PlatComPtr<IUnknown> opened;
  hr = c->Open(opened.put(), file, path, mode);
  // On success the opened reader takes over the file handle. On failure it is closed here, so a
  // reader's Open must not close it when it fails.
  if (SUCCEEDED(hr)) {
    *reader = opened.Detach();
    SetDefaultReaderClass(c.get());
  } else {
    CloseHandle(file);
  }
  return hr;
}

HRESULT CKvFileIOManager::OpenReaderForPath(LPCWSTR path, IUnknown** reader) { return OpenReaderMode(path, reader, 1); }
HRESULT CKvFileIOManager::OpenReader(LPCWSTR path, IUnknown** reader) { return OpenReaderMode(path, reader, 0); }

HRESULT CKvFileIOManager::OpenPath(LPCWSTR path) {
  HRESULT hr;
  HANDLE file = Fio_OpenForSearch(path, GENERIC_READ, FILE_SHARE_READ, &hr);
  if (file == INVALID_HANDLE_VALUE) return hr;
  LONG position = -1;
  hr = FindReaderForOpenFile(file, path, &position);
  // Unlike OpenReaderMode, this also tries the path after KVERR_FORMATPLUGININIT.
  if (FAILED(hr) && hr != KVERR_UNSUPPORTEDFILETYPE) hr = FindReaderForPath(path, &position);
  if (SUCCEEDED(hr)) {
    PlatComPtr<IKvReadFileClass> c;
    hr = GetReaderClass(c.put(), position);
    if (SUCCEEDED(hr)) {
      PlatComPtr<IKvFioReaderSetup> setup;
      if (SUCCEEDED(c->QueryInterface(IID_IKvFioReaderSetup, setup.putVoid())) && setup)
        hr = setup->OpenPath(path);
      else
        hr = S_FALSE;
    }
  }
  // The handle served only the search, but it stays open while the reader's own OpenPath runs.
  CloseHandle(file);
  return hr;
}

HRESULT CKvFileIOManager::AnyReaderClaims(LPCWSTR path) {
  auto claims = [&](IUnknown* c) {
    PlatComPtr<IKvFioClaim> claim;
    // The claim interface is optional; a reader without it counts as not claiming.
    return c && SUCCEEDED(c->QueryInterface(IID_IKvFioClaim, claim.putVoid())) && claim &&
           claim->Claims(path) == S_OK;
  };
  LPCWSTR dot = nullptr;
  for (LPCWSTR p = path; p && *p; ++p)
    if (*p == u'.') dot = p;
  if (dot) {
    PlatComPtr<IKvReadFileClass> ext;
    // Asks the likeliest reader first. If it declines, the walk below goes through the whole list
    // and asks it again.
    if (SUCCEEDED(GetReaderClassByExtension(ext.put(), dot + 1)) && ext && claims(ext.get())) return S_OK;
  }
  if (!readers_) return S_FALSE;
  KV_RETURN_IF_FAILED(readers_->Reset());
  PlatComPtr<IUnknown> item;
  ULONG got = 0;
  while (readers_->Next(1, item.put(), &got) == S_OK && got == 1)
    if (claims(item.get())) return S_OK;
  return S_FALSE;
}
