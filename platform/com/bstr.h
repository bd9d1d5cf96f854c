// BSTR: a UTF-16 string whose length in bytes is stored in the four bytes
// before its first character, always followed by a terminator. Strings may
// hold embedded NULs; the stored length is what counts.
#pragma once

#include "platform/types.h"

typedef OLECHAR* BSTR;

extern "C" {
// NULL in gives NULL out.
PLATAPI BSTR SysAllocString(const OLECHAR* psz);
// Copies len characters of str, or leaves them uninitialised when str is
// NULL; the result is always terminated.
PLATAPI BSTR SysAllocStringLen(const OLECHAR* str, UINT len);
// As SysAllocStringLen, counted in bytes.
PLATAPI BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
PLATAPI void SysFreeString(BSTR bstr);
// Length in characters (0 for NULL).
PLATAPI UINT SysStringLen(BSTR bstr);
PLATAPI UINT SysStringByteLen(BSTR bstr);
}
