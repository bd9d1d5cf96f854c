// Sample sources of the peak object: where a stream's format, length, name
// and frames come from. The kernel has a reader of WAV, Wave64 and AIFF files
// and a reader of samples held in memory; callers may derive their own.
#pragma once

#include <new>

#include "platform/types.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/kvapi.h"

#define KVPEAKSOURCE_NOMOREDATA static_cast<HRESULT>(0x800A0026u)

// Virtual operations in a fixed slot order; Destroy is the first. Sources
// live in zero-filled global memory (KvGlobalAllocPtr) and are destroyed
// through Destroy(1).
class CKvAudioPeakStreamReader {
 public:
  // Bit 0 of flags: also free the object's memory.
  virtual void Destroy(UINT flags);
  virtual HRESULT Open() = 0;
  // Whole frames of GetFormat()'s format; hint: frames the caller still wants.
  virtual HRESULT Read(LONGLONG position, DWORD hint, void* buffer, DWORD frames, DWORD* framesRead) = 0;
  virtual HRESULT ReadAs(LONGLONG position, DWORD hint, void* buffer, DWORD frames, DWORD* framesRead,
                         const WAVEFORMATEX* wanted) = 0;
  virtual HRESULT Close() = 0;
  virtual const WAVEFORMATEX* GetFormat() = 0;
  // Negative when the media holds one stream.
  virtual LONG GetStreamIndex() = 0;
  virtual LONGLONG GetLength() = 0;
  // flag 1: the name the peak file is named after; flag 0: the file whose
  // dates stamp the peak file.
  virtual HRESULT GetFileName(LPWSTR buffer, int size, int flag) = 0;
  virtual HRESULT SetFileName(LPCWSTR name);

 protected:
  CKvAudioPeakStreamReader() = default;
  ~CKvAudioPeakStreamReader() = default;
};

// Makes a source of class T in zero-filled global memory; NULL when out of
// memory.
template <class T, class... A>
T* KvPeakSourceNew(A&&... args) {
  void* p = KvGlobalAllocPtr(sizeof(T));
  if (!p) return nullptr;
  return new (p) T(static_cast<A&&>(args)...);
}

extern "C" {
// S_OK; E_OUTOFMEMORY (*reader NULL); KVERR_FILEOPEN when the file's format
// could not be read (the reader is still returned and must be destroyed).
KVAPI HRESULT KvAudio_CreateWaveFileStreamReader(CKvAudioPeakStreamReader** reader, LPCWSTR fileName);
KVAPI HRESULT KvAudio_DestroyWaveFileStreamReader(CKvAudioPeakStreamReader* reader);
}

namespace kvpeak {
// A reader over caller-owned interleaved frames (not copied; they must
// outlive the reader). NULL when out of memory.
CKvAudioPeakStreamReader* CreateMemoryReader(const WAVEFORMATEX* format, const void* data, LONGLONG length);
// The stream's format kept as a plain 18-byte record with extra size 0;
// extensible PCM and float formats become their plain tags so the record
// still names its sample type.
void KeepFormat(WAVEFORMATEX* kept, const WAVEFORMATEX* given);
}  // namespace kvpeak
