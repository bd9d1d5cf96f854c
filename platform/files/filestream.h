// IStream over a file, opened by name.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"

extern "C" {
// Opens or creates pszFile as CreateFileW would, with grfMode's STGM access
// (STGM_READ, STGM_WRITE, STGM_READWRITE) and sharing flags:
//   STGM_CREATE                 create, or empty the existing file;
//   STGM_FAILIFTHERE, !fCreate  open the existing file only;
//   STGM_FAILIFTHERE, fCreate   create a new file only.
// STGM_DELETEONRELEASE deletes the file when the stream is released.
// Transacted and converting modes are refused with STG_E_INVALIDFLAG; file
// errors come back as HRESULT_FROM_WIN32 of the file layer's error.
PLATAPI HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                                       IStream* pstmTemplate, IStream** ppstm);
PLATAPI HRESULT SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm);
}
