// IStream::CopyTo shared by the stream implementations.
#include <algorithm>
#include <memory>
#include <new>

#include "platform/com/stream.h"

HRESULT Plat_StreamCopy(IStream* from, IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!from || !to) return STG_E_INVALIDPOINTER;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[65536]);
  if (!buffer) return E_OUTOFMEMORY;
  ULONGLONG left = cb.QuadPart;
  ULONGLONG readTotal = 0;
  ULONGLONG writtenTotal = 0;
  HRESULT hr = S_OK;
  // Given enough data, a cb of 150000 goes in chunks of 65536, 65536 and 18928.
  while (left > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(left, 65536));
    ULONG got = 0;
    hr = from->Read(buffer.get(), chunk, &got);
    if (FAILED(hr)) break;
    // Read may report a short count as S_FALSE; reaching the source's end is still a successful
    // copy.
    hr = S_OK;
    if (got == 0) break;
    readTotal += got;
    left -= got;
    ULONG put = 0;
    hr = to->Write(buffer.get(), got, &put);
    // Counted before the failure check, so bytes written by a failing call still reach pcbWritten.
    writtenTotal += put;
    if (FAILED(hr)) break;
    if (put < got) {
      hr = STG_E_MEDIUMFULL;
      break;
    }
    // A short read is taken as the end, which saves another Read.
    if (got < chunk) break;
  }
  if (pcbRead) pcbRead->QuadPart = readTotal;
  if (pcbWritten) pcbWritten->QuadPart = writtenTotal;
  return hr;
}
