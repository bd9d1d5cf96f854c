// WAV, Wave64 and AIFF file headers: recognising the files, reading their
// format and where their samples lie, writing empty files and headers in
// front of sample data, replacing a format, and repairing damaged headers.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI extern const GUID KVGUID_W64_WAVE;  // {65766177-ACF3-11D3-8CD1-00C04F8EDB8A}
KVAPI extern const GUID KVGUID_W64_FMT;   // {20746D66-ACF3-11D3-8CD1-00C04F8EDB8A}
KVAPI extern const GUID KVGUID_W64_DATA;  // {61746164-ACF3-11D3-8CD1-00C04F8EDB8A}
KVAPI extern const GUID KVGUID_W64_JUNK;  // {6B6E756A-ACF3-11D3-8CD1-00C04F8EDB8A}

KVAPI BOOL KvFileIsWave(LPCWSTR path, BOOL skipFormatCheck);
KVAPI BOOL KvFileIsWave64(LPCWSTR path, BOOL skipFormatCheck);
KVAPI BOOL KvFileIsAiff(LPCWSTR path);

// mode: a creation disposition; an existing file is always emptied.
KVAPI HRESULT KvInitializeWav(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode);
KVAPI HRESULT KvInitializeWav64(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode);
KVAPI HRESULT KvInitializeWavWithJunk(LPCWSTR path, const WAVEFORMATEX* format, DWORD mode, DWORD headerSize);

// The format block ("fmt " body as stored, at least 18 bytes; free with
// free), or none. frames and dataOffset are optional.
KVAPI WAVEFORMATEX* KvGetFileWfx(LPCWSTR path, ULONGLONG* frames, ULONGLONG* dataOffset);
// The same through a handle open for reading, from wherever it stands; its
// position is left anywhere.
KVAPI WAVEFORMATEX* KvGetHandleWfx(HANDLE file, ULONGLONG* frames, ULONGLONG* dataOffset);
KVAPI HRESULT KvSetFileWfx(LPCWSTR path, const WAVEFORMATEX* format);

KVAPI HRESULT KvInsertWavHeader(HANDLE file, const WAVEFORMATEX* format, DWORD dataSize, DWORD headerSize);
KVAPI HRESULT KvInsertW64Header(HANDLE file, const WAVEFORMATEX* format, ULONGLONG dataSize,
                                ULONGLONG headerSize);
KVAPI HRESULT KvFixTrashedWav(HANDLE file, const WAVEFORMATEX* defaultFormat, DWORD headerLimit);
KVAPI HRESULT KvFixTrashedW64(HANDLE file, const WAVEFORMATEX* defaultFormat, ULONGLONG headerLimit);
}
