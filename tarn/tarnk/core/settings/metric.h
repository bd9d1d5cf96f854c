// Registry preferences named by number. A negative number addresses the
// machine part (HKEY_LOCAL_MACHINE), 0 and positive numbers the user part
// (HKEY_CURRENT_USER) of the same path; there is no fall-back between them.
// The handle value -1 stands for the kernel's own handle.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVMETRIC {
  WCHAR machinePath[260];
  HKEY machine;
  WCHAR userPath[260];
  HKEY user;
};
typedef tKVMETRIC* HKVMETRIC;

#define KVMETRIC_KERNEL reinterpret_cast<HKVMETRIC>(static_cast<INT_PTR>(-1))

extern "C" {
KVAPI HRESULT KvMetric_Open(HKVMETRIC* out, LPCWSTR product, DWORD version, LPCWSTR subKey);
KVAPI HRESULT KvMetric_OpenService(HKVMETRIC* out, LPCWSTR service, DWORD version, LPCWSTR subKey);
KVAPI HRESULT KvMetric_OpenSubKey(HKVMETRIC* out, HKVMETRIC parent, LPCWSTR subKey);
KVAPI HRESULT KvMetric_Close(HKVMETRIC metric);
KVAPI HRESULT KvMetric_CloseAndDeleteKey(HKVMETRIC metric);
KVAPI HRESULT KvMetric_DeleteAll(LPCWSTR product, DWORD version);
KVAPI HRESULT KvMetric_DeleteAllService(LPCWSTR service, DWORD version);
KVAPI HRESULT KvMetric_DeleteKey(LPCWSTR product, DWORD version, LPCWSTR subKey);
KVAPI HRESULT KvMetric_DeleteKeyService(LPCWSTR service, DWORD version, LPCWSTR subKey);

KVAPI DWORD KvGetMetric(HKVMETRIC metric, LONG n);
KVAPI DWORD KvGetMetricEx(HKVMETRIC metric, LONG n, DWORD minimum, DWORD maximum, DWORD def);
KVAPI BOOL KvGetMetricBool(HKVMETRIC metric, LONG n, BOOL def);
KVAPI HRESULT KvSetMetric(HKVMETRIC metric, LONG n, DWORD value);
KVAPI DWORD KvGetMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD def);
KVAPI HRESULT KvSetMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD value);

KVAPI DWORD KvGetMetricBinary(HKVMETRIC metric, LONG n, void* buffer, DWORD size);
KVAPI HRESULT KvGetMetricBinaryEx(HKVMETRIC metric, LONG n, void* buffer, DWORD size, DWORD* bytes);
KVAPI HRESULT KvSetMetricBinary(HKVMETRIC metric, LONG n, const void* data, DWORD size);

KVAPI int KvGetMetricStringEx(HKVMETRIC metric, LONG n, LPWSTR buffer, int length, LPCWSTR def, BOOL keepEmpty);
KVAPI int KvGetMetricMultiStringEx(HKVMETRIC metric, LONG n, LPWSTR buffer, int length, LPCWSTR def,
                                   BOOL keepEmpty);
KVAPI HRESULT KvSetMetricString(HKVMETRIC metric, LONG n, LPCWSTR text);
KVAPI HRESULT KvSetMetricMultiString(HKVMETRIC metric, LONG n, LPCWSTR data, int length);

KVAPI HRESULT KvDoesMetricExist(HKVMETRIC metric, LONG n, DWORD type);
KVAPI HRESULT KvDeleteMetric(HKVMETRIC metric, LONG n, DWORD type);
KVAPI HRESULT KvDeleteMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD type);

// The kernel's own handle ("TARN Pro", the kernel's version, "Kernel"),
// opened and closed by the kernel's start-up and shutdown.
KVAPI HRESULT KvMetric_OpenKernel();
KVAPI void KvMetric_CloseKernel();
}
