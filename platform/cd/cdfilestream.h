// Reading the files a disc image is built from: a buffered stream over one
// stretch of a file at a time, and a look-aside cache that serves many small
// files, in the order they were registered, as one run of bytes.
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct tKVCDFILESTREAM;
struct tKVCDLOOKASIDE;
typedef tKVCDFILESTREAM* HKVCDSTREAM;
typedef tKVCDLOOKASIDE* HKVCDLOOKASIDE;
// What a handle holds when there is none.
#define KVCD_NO_STREAM reinterpret_cast<HKVCDSTREAM>(static_cast<INT_PTR>(-1))
#define KVCD_NO_LOOKASIDE reinterpret_cast<HKVCDLOOKASIDE>(static_cast<INT_PTR>(-1))
// A length that means "to the end of the file".
#define KVCD_WHOLE_FILE (~static_cast<UINT64>(0))

extern "C" {
// A stream reading up to `buffers` × `bufferBytes` bytes at a time; `*out`
// stays KVCD_NO_STREAM on failure.
KVCDIAPI HRESULT KvCdiAllocateFileStream(DWORD buffers, DWORD bufferBytes, HKVCDSTREAM* out);
// Opens `length` bytes (KVCD_WHOLE_FILE: to the end) of `path` (Windows
// form) from `offset`; `buffers` of the allocated ones are used.
KVCDIAPI HRESULT KvCdiInitFileStream(HKVCDSTREAM stream, LPCWSTR path, UINT64 offset, UINT64 length, DWORD buffers);
// `*read` is 0 at the end of the stretch.
KVCDIAPI HRESULT KvCdiReadFileStream(HKVCDSTREAM stream, void* buffer, DWORD bytes, DWORD* read);
// Bytes of the open stretch.
KVCDIAPI HRESULT KvCdiGetFileStreamSize(HKVCDSTREAM stream, UINT64* size);
KVCDIAPI HRESULT KvCdiDeinitFileStream(HKVCDSTREAM stream);
KVCDIAPI HRESULT KvCdiFreeFileStream(HKVCDSTREAM stream);

// `folder`, `reserved1`, `reserved2` and `instance` are kept for callers that
// pass them; `*out` stays KVCD_NO_LOOKASIDE on failure.
KVCDIAPI HRESULT KvCdiCreateFileLookaside(LPCWSTR folder, DWORD reserved1, DWORD reserved2, HINSTANCE instance,
                                          HKVCDLOOKASIDE* out);
KVCDIAPI HRESULT KvCdiAddFileToLookaside(LPCWSTR path, HKVCDLOOKASIDE cache);
// Ends registration; reading starts at the first file.
KVCDIAPI HRESULT KvCdiPrepFileLookaside(HKVCDLOOKASIDE cache);
// Exactly `bytes` of the registered files' bytes in order; KVERR_FILEREAD
// when the files end (or changed) before that.
KVCDIAPI HRESULT KvCdiGetDataFromLookaside(HKVCDLOOKASIDE cache, void* buffer, DWORD bytes);
KVCDIAPI HRESULT KvCdiCloseFileLookaside(HKVCDLOOKASIDE cache);
}
