// Registry preferences named by number. A negative number addresses the
// machine part (HKEY_LOCAL_MACHINE), 0 and positive numbers the user part
// (HKEY_CURRENT_USER) of the same path; there is no fall-back between them.
// The handle value -1 stands for the kernel's own handle.
#pragma once

#include "platform/types.h"

struct tKVMETRIC {
  WCHAR machinePath[260];
  HKEY machine;
  WCHAR userPath[260];
  HKEY user;
};
typedef tKVMETRIC* HKVMETRIC;

#define KVMETRIC_KERNEL reinterpret_cast<HKVMETRIC>(static_cast<INT_PTR>(-1))

extern "C" {
PLATAPI HRESULT KvMetric_Open(HKVMETRIC* out, LPCWSTR product, DWORD version, LPCWSTR subKey);
PLATAPI HRESULT KvMetric_OpenService(HKVMETRIC* out, LPCWSTR service, DWORD version, LPCWSTR subKey);
PLATAPI HRESULT KvMetric_OpenSubKey(HKVMETRIC* out, HKVMETRIC parent, LPCWSTR subKey);
PLATAPI HRESULT KvMetric_Close(HKVMETRIC metric);
PLATAPI HRESULT KvMetric_CloseAndDeleteKey(HKVMETRIC metric);
PLATAPI HRESULT KvMetric_DeleteAll(LPCWSTR product, DWORD version);
PLATAPI HRESULT KvMetric_DeleteAllService(LPCWSTR service, DWORD version);
PLATAPI HRESULT KvMetric_DeleteKey(LPCWSTR product, DWORD version, LPCWSTR subKey);
PLATAPI HRESULT KvMetric_DeleteKeyService(LPCWSTR service, DWORD version, LPCWSTR subKey);

PLATAPI DWORD KvGetMetric(HKVMETRIC metric, LONG n);
PLATAPI DWORD KvGetMetricEx(HKVMETRIC metric, LONG n, DWORD minimum, DWORD maximum, DWORD def);
PLATAPI BOOL KvGetMetricBool(HKVMETRIC metric, LONG n, BOOL def);
PLATAPI HRESULT KvSetMetric(HKVMETRIC metric, LONG n, DWORD value);
PLATAPI DWORD KvGetMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD def);
PLATAPI HRESULT KvSetMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD value);

PLATAPI DWORD KvGetMetricBinary(HKVMETRIC metric, LONG n, void* buffer, DWORD size);
PLATAPI HRESULT KvGetMetricBinaryEx(HKVMETRIC metric, LONG n, void* buffer, DWORD size, DWORD* bytes);
PLATAPI HRESULT KvSetMetricBinary(HKVMETRIC metric, LONG n, const void* data, DWORD size);

PLATAPI int KvGetMetricStringEx(HKVMETRIC metric, LONG n, LPWSTR buffer, int length, LPCWSTR def, BOOL keepEmpty);
PLATAPI int KvGetMetricMultiStringEx(HKVMETRIC metric, LONG n, LPWSTR buffer, int length, LPCWSTR def,
                                     BOOL keepEmpty);
PLATAPI HRESULT KvSetMetricString(HKVMETRIC metric, LONG n, LPCWSTR text);
PLATAPI HRESULT KvSetMetricMultiString(HKVMETRIC metric, LONG n, LPCWSTR data, int length);

PLATAPI HRESULT KvDoesMetricExist(HKVMETRIC metric, LONG n, DWORD type);
PLATAPI HRESULT KvDeleteMetric(HKVMETRIC metric, LONG n, DWORD type);
PLATAPI HRESULT KvDeleteMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD type);

// The kernel's own handle ("TARN Pro", the kernel's version, "Kernel"),
// opened and closed by the kernel's start-up and shutdown.
PLATAPI HRESULT KvMetric_OpenKernel();
PLATAPI void KvMetric_CloseKernel();
}
