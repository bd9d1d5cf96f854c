// Basic Win32-style types and conventions of the platform layer.
//
// Sizes follow the 32-bit Windows data model where it matters to file and
// record layouts (DWORD and LONG are 32 bits), while pointers and handles are
// native 64-bit values.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps a symbol exported from the shared library even when the build hides symbols by default.
#define PLATAPI __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT

// An integer, not bool: every nonzero value means true, so test against FALSE rather than
// comparing with TRUE.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
// Fixed at 32 bits because the native long is 64 bits wide on LP64 systems.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uint64_t QWORD;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
// The _PTR types are as wide as a pointer, so they can carry one without losing bits, which LONG
// or DWORD cannot.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef float FLOAT;
typedef double DOUBLE;

typedef char CHAR;
typedef unsigned char UCHAR;
// 16 bits, as in Win32, whatever the size of the native wchar_t. Literals therefore need the u
// prefix, not L.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;
typedef WCHAR OLECHAR;
typedef WCHAR* LPOLESTR;
typedef const WCHAR* LPCOLESTR;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;

// Message parameters and results are pointer-wide, so they can pass addresses as well as numbers.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
// Signed, so that a set top bit makes the value negative; SUCCEEDED and FAILED rest on this.
typedef LONG HRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef DWORD LCID;
typedef WORD LANGID;

// A plain void pointer: the distinct handle types below convert to it silently, but going back
// takes a cast.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;

// Distinct handle types catch mix-ups at compile time, as STRICT does.
#define PLAT_DECLARE_HANDLE(name) \
  struct name##__ {               \
    int unused;                   \
  };                              \
  typedef struct name##__* name

PLAT_DECLARE_HANDLE(HINSTANCE);
// The same type as HINSTANCE, so the two can be exchanged freely.
typedef HINSTANCE HMODULE;
PLAT_DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
PLAT_DECLARE_HANDLE(HWND);
PLAT_DECLARE_HANDLE(HRSRC);
// This declares a type named HGLOBAL__ only. HGLOBAL itself is a plain HANDLE and gets no mix-up
// check.
PLAT_DECLARE_HANDLE(HGLOBAL__);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
PLAT_DECLARE_HANDLE(HMENU);
PLAT_DECLARE_HANDLE(HDC);
PLAT_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
PLAT_DECLARE_HANDLE(HBITMAP);
PLAT_DECLARE_HANDLE(HBRUSH);
PLAT_DECLARE_HANDLE(HPEN);
PLAT_DECLARE_HANDLE(HFONT);
PLAT_DECLARE_HANDLE(HRGN);
PLAT_DECLARE_HANDLE(HPALETTE);
PLAT_DECLARE_HANDLE(HMONITOR);
PLAT_DECLARE_HANDLE(HGDIOBJ__);
// Left as void* so that pens, brushes, fonts and bitmaps can all be passed without a cast.
typedef void* HGDIOBJ;
typedef void* FARPROC;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
// The largest DWORD is reserved for no timeout, which leaves 0xFFFFFFFE as the longest finite one.
#define INFINITE 0xFFFFFFFFu
// Not null, so a plain null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// The low part comes first: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) \
  (static_cast<WORD>((static_cast<BYTE>((a) & 0xff)) | (static_cast<WORD>(static_cast<BYTE>((b) & 0xff))) << 8))
// Low word first again: MAKELONG(0x5678, 0x1234) is 0x12345678. The high word is widened to an
// unsigned DWORD before the shift, so 0x8000 and above do not overflow a signed int.
#define MAKELONG(a, b) \
  (static_cast<LONG>((static_cast<WORD>((a) & 0xffff)) | (static_cast<DWORD>(static_cast<WORD>((b) & 0xffff))) << 16))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 and ignores the upper half of a 64-bit value. The static_cast means the
// argument must be a number, not a pointer.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Stores a 16-bit id in a pointer that must not be dereferenced; check with IS_INTRESOURCE before
// reading it as a string.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// True for values below 0x10000, so a null pointer passes too.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
// The primary language fills the low 10 bits and the sublanguage the rest: LANG_ENGLISH with
// SUBLANG_ENGLISH_US is (1 << 10) | 9 = 0x409.
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
// The sort id sits above the 16-bit language id, so LANGIDFROMLCID gets the language back by
// cutting to a WORD.
#define MAKELCID(lgid, srtid) (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define SORT_DEFAULT 0x0

// Results ---------------------------------------------------------------

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Severity 1, facility 7 and code 5 give 0x80070005, which is E_ACCESSDENIED. The parts are not
// masked, so code must fit in 16 bits.
#define MAKE_HRESULT(sev, fac, code) \
  (static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | static_cast<uint32_t>(code)))
// Passes a failure up to the caller; successes (S_FALSE among them) go on.
// The kernel's KV_RETURN_IF_FAILED is the same check for code above the
// platform.
#define PLAT_RETURN_IF_FAILED(expr)        \
  do {                                     \
    const HRESULT platHrChecked_ = (expr); \
    if (FAILED(platHrChecked_)) {          \
      return platHrChecked_;               \
    }                                      \
  } while (0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define FACILITY_WIN32 7
#define FACILITY_ITF 4
// Zero and negative values pass unchanged, so success stays S_OK and a failing HRESULT is not
// wrapped twice. Error 87 (0x57) becomes 0x80070057, the value of E_INVALIDARG. The argument is
// evaluated twice, so pass a stored value rather than a call.
#define HRESULT_FROM_WIN32(x)                                   \
  (static_cast<HRESULT>(x) <= 0                                 \
       ? static_cast<HRESULT>(x)                                \
       : static_cast<HRESULT>((static_cast<uint32_t>(x) & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u))

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_ABORT static_cast<HRESULT>(0x80004004u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFu)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define STG_E_INVALIDFUNCTION static_cast<HRESULT>(0x80030001u)
#define STG_E_FILENOTFOUND static_cast<HRESULT>(0x80030002u)
#define STG_E_ACCESSDENIED static_cast<HRESULT>(0x80030005u)
#define STG_E_INVALIDPOINTER static_cast<HRESULT>(0x80030009u)
#define STG_E_MEDIUMFULL static_cast<HRESULT>(0x80030070u)
#define STG_E_READFAULT static_cast<HRESULT>(0x8003001Eu)
#define STG_E_WRITEFAULT static_cast<HRESULT>(0x8003001Du)
#define STG_E_SEEKERROR static_cast<HRESULT>(0x80030019u)
#define STG_E_INVALIDPARAMETER static_cast<HRESULT>(0x80030057u)

// Geometry ---------------------------------------------------------------

struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;
struct POINTS {
  SHORT x;
  SHORT y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
typedef SIZE* LPSIZE;
// By Win32 convention right and bottom lie just outside the area, so the width is right - left.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

// Large integers and file times -----------------------------------------

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
// 100-nanosecond intervals since 1 January 1601 (UTC).
struct FILETIME {
  // Two 32-bit halves give the struct only 4-byte alignment. Join them by shifting the high half
  // up 32 bits rather than reading through a 64-bit pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// Security attributes: accepted and ignored (objects get the process's
// default rights), kept so callers pass them as they always have.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* PSECURITY_ATTRIBUTES;

// Wave formats -------------------------------------------------------------
// These are exchanged as bytes (files, play configurations), so they keep the
// packed Win32 layout: WAVEFORMATEX is 18 bytes, WAVEFORMATEXTENSIBLE 40.

#pragma pack(push, 1)
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
struct WAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
};
// The fields add up to 18 bytes; without the packing, the DWORD members would round the size up to
// 20.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // The number of extra bytes after this struct: 22 for WAVEFORMATEXTENSIBLE, which is 40 - 18.
  WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  // One WORD whose meaning depends on the format, so the three names share the same storage.
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
// Stops the build if a change to the packing or the fields would alter the byte layout.
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
// IID and CLSID are the same type as GUID, so one operator== serves them all, but the compiler
// cannot tell them apart.
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;
typedef IID* LPIID;

#define WAVE_FORMAT_UNKNOWN 0x0000
#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_ADPCM 0x0002
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_ALAW 0x0006
#define WAVE_FORMAT_MULAW 0x0007
// Says that the real format is given by SubFormat in WAVEFORMATEXTENSIBLE.
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

// Single bits to be combined into dwChannelMask: left and right make 0x3, and the first six
// together make 0x3F.
#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8
#define SPEAKER_BACK_LEFT 0x10
#define SPEAKER_BACK_RIGHT 0x20
#define SPEAKER_FRONT_LEFT_OF_CENTER 0x40
#define SPEAKER_FRONT_RIGHT_OF_CENTER 0x80
#define SPEAKER_BACK_CENTER 0x100
#define SPEAKER_SIDE_LEFT 0x200
#define SPEAKER_SIDE_RIGHT 0x400

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))
#define IsEqualCLSID(a, b) ((a) == (b))

// Known format GUIDs share the base {xxxxxxxx-0000-0010-8000-00AA00389B71}.
constexpr GUID PlatMakeFormatGuid(DWORD tag) {
  // The tag becomes Data1 and the rest is fixed, so tag 3 yields
  // {00000003-0000-0010-8000-00AA00389B71}.
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// Being inline, each constant is one object across all source files, so a REFGUID to it has the
// same address everywhere.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = PlatMakeFormatGuid(WAVE_FORMAT_PCM);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = PlatMakeFormatGuid(WAVE_FORMAT_IEEE_FLOAT);
inline constexpr GUID GUID_NULL = GUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
