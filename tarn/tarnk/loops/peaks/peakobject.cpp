// Creating and destroying peak objects, and their small operations.
#include "tarnk/loops/peaks/peakobject.h"

#include <cstring>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"

namespace kvpeak {

// Sets up and tears down peak objects and carries out their small operations. Both creation entry
// points go through Create, which places the object in a global block, settles its flags and
// folders, attaches a source reader and tries the peak file. The methods share the object's file
// handle, header and readOnly state, so SetLength and Flush open the file first and close it last.
// The destructor frees an owned source and the overview, then deletes the temporary file before
// the forced close.
PeakObject::~PeakObject() {
  if (ownsSource && source) source->Destroy(1);
  source = nullptr;
  if (overview) KvGlobalFreePtr(overview);
  overview = nullptr;
  DeleteTemporaryFile();
  CloseFile(true);
}

HRESULT PeakObject::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return riid == IID_IKvAudioPeak ? PlatComObject::QueryInterface(riid, out) : E_NOINTERFACE;
}

// Create builds the object with placement new in a block from KvGlobalAllocPtr, so a plain delete
// would not match. The destructor has to run first, while the members it releases still exist.
void PeakObject::OnLastRelease() {
  this->~PeakObject();
  KvGlobalFreePtr(this);
}

HRESULT PeakObject::Prepare(DWORD) { return S_OK; }

HRESULT PeakObject::GetSource(CKvAudioPeakStreamReader** out) {
  if (out) *out = source;
  return S_OK;
}

// Works for any buffer size: 16 bytes get the first 16 of the 64 header bytes, while 100 bytes get
// all 64 and 36 zeros from the memset. A null buffer is accepted with S_OK.
HRESULT PeakObject::GetHeader(void* buffer, DWORD size) {
  if (!buffer) return S_OK;
  std::memset(buffer, 0, size);
  BYTE bytes[64];
  HeaderToBytes(header, bytes);
  std::memcpy(buffer, bytes, size < 64 ? size : 64);
  return S_OK;
}

HRESULT PeakObject::SetKeepOpen(BOOL keep, BOOL openNow) {
  keepOpen = keep != 0;
  if (!openNow) {
    if (!keep) CloseFile(true);
    return S_OK;
  }
  return OpenFile() == S_OK ? S_OK : KVERR_FILEOPEN;
}

HRESULT PeakObject::GetInfo(KVSAMPLETYPE* sampleType, LONG* spp, KVSAMPLETYPE* peakType, LONG* overviewSpp_,
                            KVSAMPLETYPE* overviewType) {
  if (sampleType) *sampleType = source ? KvAudio_GetSampleType(source->GetFormat()) : 0;
  if (spp) *spp = static_cast<LONG>(header.samplesPerPeak);
  if (peakType) *peakType = header.bits == 8 ? KVSAMPLETYPE_PCM8S : header.bits == 16 ? KVSAMPLETYPE_PCM16 : 0;
  const bool have = overview != nullptr;
  if (overviewSpp_) *overviewSpp_ = have ? overviewRequest : 0;
  if (overviewType) *overviewType = have ? KVSAMPLETYPE_PCM8S : 0;
  return S_OK;
}

HRESULT PeakObject::SetLength(LONGLONG length) {
  if (readOnly) return E_FAIL;
  HRESULT hr = OpenFile();
  KV_RETURN_IF_FAILED(hr);
  if (hr != S_OK) return KVERR_FILEOPEN;
  Prepare(1);
  // Windows refuses to shorten a file while a view of it is mapped, so the mapping goes before
  // ResizeFile.
  ReleaseMapping();
  hr = ResizeFile(length);
  CloseFile(false);
  return hr;
}

HRESULT PeakObject::Flush() {
  const bool wasReadOnly = readOnly;
  if (readOnly) {
    // A read-only object closes its handle and drops the flag so that OpenFile opens the file anew
    // for writing. The forced close below keeps that handle from outliving the call, and readOnly
    // is put back.
    CloseFile(true);
    readOnly = false;
  }
  HRESULT hr = OpenFile();
  if (hr == S_OK && !memoryMode) hr = FinishHeader();
  CloseFile(wasReadOnly);
  readOnly = wasReadOnly;
  return hr;
}

namespace {

HRESULT Create(IKvAudioPeak** out, CKvAudioPeakStreamReader* source, LPCWSTR mediaName, LPCWSTR tempFolder,
               LONG spp, LONG overviewSpp, DWORD flags, const WAVEFORMATEX* format, const void* data,
               LONGLONG length) {
  if (!out) return E_POINTER;
  *out = nullptr;
  void* mem = KvGlobalAllocPtr(sizeof(PeakObject));
  if (!mem) {
    if (source && (flags & KVPEAK_OWNSOURCE)) source->Destroy(1);
    return E_OUTOFMEMORY;
  }
  // From here an early return releases the object, and its destructor destroys the source once
  // both ownsSource and source are set.
  auto o = PlatComPtr<PeakObject>::Adopt(new (mem) PeakObject());
  if (source && (flags & KVPEAK_OWNSOURCE)) o->ownsSource = true;
  o->flags = flags;
  o->memoryMode = format != nullptr || (flags & KVPEAK_MEMORY);
  o->readOnly = flags & KVPEAK_READONLY;
  o->shareWrite = (flags & KVPEAK_SHAREWRITE) && (flags & KVPEAK_READONLY);
  o->temporary = flags & KVPEAK_TEMPORARY;
  o->tempFallback = (flags & KVPEAK_TEMPFALLBACK) && !(flags & KVPEAK_TEMPORARY);
  o->hidden = flags & KVPEAK_HIDDEN;
  o->samplesPerPeak = (spp < KVPEAK_MIN_SPP || spp > KVPEAK_MAX_SPP) ? KVPEAK_DEFAULT_SPP : spp;
  o->overviewRequest = overviewSpp;
  if (!o->memoryMode) {
    if (tempFolder && tempFolder[0]) {
      KvStrCopyN(o->tempFolder, tempFolder, MAX_PATH);
    } else {
      DWORD n = GetTempPathW(MAX_PATH, o->tempFolder);
      // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so
      // both cases take the fixed folder.
      if (n == 0 || n >= MAX_PATH) KvStrCopyN(o->tempFolder, u"C:\\", MAX_PATH);
    }
    KvAddSlashToPathName(o->tempFolder, MAX_PATH);
  }
  if (!source) {
    // Peaks of a named file kept in memory read the file itself.
    if (o->memoryMode && (format || !mediaName)) {
      source = CreateMemoryReader(format, data, length);
    } else {
      CKvAudioPeakStreamReader* r = nullptr;
      KvAudio_CreateWaveFileStreamReader(&r, mediaName);
      source = r;
    }
    if (!source) return E_OUTOFMEMORY;
    o->ownsSource = true;
  }
  o->source = source;
  const WAVEFORMATEX* f = source->GetFormat();
  HRESULT hr;
  if (!f || f->wFormatTag == 0) {
    hr = KVERR_FILEOPEN;
  } else {
    hr = o->OpenFile();
    if (hr == S_OK && !o->memoryMode) {
      o->trusted = o->IsValid() == 1;
      if (!o->trusted) {
        // An existing file that does not pass IsValid is closed, but S_FALSE is a success code:
        // the object is still handed out, with trusted left false.
        o->CloseFile(true);
        hr = S_FALSE;
      }
    }
  }
  KV_RETURN_IF_FAILED(hr);
  *out = o.Detach();
  return hr;
}

}  // namespace
}  // namespace kvpeak

using namespace kvpeak;

extern "C" HRESULT KvAudioPeak_CreateInstance(IKvAudioPeak** peak, CKvAudioPeakStreamReader* source,
                                              LPCWSTR mediaName, LPCWSTR tempFolder, LONG samplesPerPeak,
                                              LONG overviewSamplesPerPeak, DWORD flags) {
  return Create(peak, source, mediaName, tempFolder, samplesPerPeak, overviewSamplesPerPeak, flags, nullptr, nullptr,
                0);
}

extern "C" HRESULT KvAudioPeak_CreateMemoryInstance(IKvAudioPeak** peak, CKvAudioPeakStreamReader* source,
                                                    const WAVEFORMATEX* format, const void* samples, LONGLONG length,
                                                    LONG samplesPerPeak, DWORD flags) {
  return Create(peak, source, nullptr, nullptr, samplesPerPeak, samplesPerPeak, flags | KVPEAK_MEMORY, format,
                samples, length);
}

extern "C" HRESULT KvAudioPeak_HandleMediaRename(IKvAudioPeak* peak, LPCWSTR newMediaName, DWORD) {
  if (!peak || !newMediaName) return E_POINTER;
  auto* o = static_cast<PeakObject*>(peak);
  if (o->memoryMode || !o->source) return E_FAIL;
  o->CloseFile(true);
  WCHAR oldName[MAX_PATH]{};
  // The peak file's name depends on the source's media name, so it is computed once before
  // SetFileName and once after, and the file is moved from the first name to the second.
  HRESULT hr = o->ComputeName();
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  KvStrCopyN(oldName, o->fileName, MAX_PATH);
  const bool oldTemp = o->nameIsTemp, oldOwn = o->ownTempFile;
  KV_RETURN_IF_FAILED(o->source->SetFileName(newMediaName));
  o->fileName[0] = 0;
  hr = o->ComputeName();
  if (hr != S_OK) {
    KvStrCopyN(o->fileName, oldName, MAX_PATH);
    o->nameIsTemp = oldTemp;
    o->ownTempFile = oldOwn;
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (KvStrCmp(oldName, o->fileName) != 0 && !MoveFileW(oldName, o->fileName)) {
    KvStrCopyN(o->fileName, oldName, MAX_PATH);
    o->nameIsTemp = oldTemp;
    o->ownTempFile = oldOwn;
    return KVERR_FILEWRITE;
  }
  // The object keeps ownership of the file only when it owned the old one and the new name is
  // temporary too.
  o->ownTempFile = o->nameIsTemp && oldOwn;
  return o->OpenFile();
}
