// The error handler: error boxes made of an operation sentence and the
// reason of a result code, a details text that code deep inside collects
// for the next box, memory dumps, and the unhandled-exception filter that
// turns a crash into an error box with a full report (also saved as a
// crash report file).
//
// The error record (last code, message, details and the thread that owns
// them) is one per process, behind a lock.
#pragma once

#include <cstddef>

#include "platform/crash.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVERR_MESSAGE_SIZE 2048
#define KVERR_DETAILS_SIZE 8192
#define KVERR_REPORT_SIZE 4096

// Sections of an exception report (0 selects all).
#define KVERR_SECTION_EXCEPTION 0x01
#define KVERR_SECTION_MODULE 0x02
#define KVERR_SECTION_REGISTERS 0x04
#define KVERR_SECTION_CODEBYTES 0x08
#define KVERR_SECTION_STACK 0x10
#define KVERR_SECTION_THREAD 0x20

extern "C" {
// Shows the error box (operation sentence, reason, collected details) and
// returns its answer; a cancel (KVERR_CANCELLED) shows nothing and answers 1.
KVAPI int KvErrorHandler_MsgBox(HWND owner, UINT flags, DWORD_PTR operation, HRESULT code, LPCWSTR text,
                                  BOOL warning);
// Builds the box's text into the record's message and returns it (valid
// until the next build).
KVAPI LPCWSTR KvErrorHandler_GetErrorMessage(DWORD_PTR operation, HRESULT code, LPCWSTR text);
// Shows a finished text with the collected details, then clears the record.
// Only "$(Name)" tokens of the text expand: it is never a format again.
KVAPI int KvErrorHandler_MsgBoxText(HWND owner, UINT flags, LPCWSTR text, BOOL warning);
KVAPI HRESULT KvErrorHandler_DetailsInit();
// Appends a formatted line; E_POINTER for a null format, E_FAIL when
// refused (another thread with another code, or no room).
KVAPI HRESULT KvErrorHandler_DetailsAddString(HRESULT code, LPCWSTR format, ...);
KVAPI HRESULT KvErrorHandler_GetLastError();
// 8-bit text dumps of memory that is probed, never touched when
// unreadable; return the characters written.
KVAPI int KvErrorHandler_DumpHex(LPSTR out, int size, const void* address, int bytes);
KVAPI int KvErrorHandler_DumpHexDWords(LPSTR out, int size, const void* address, int dwords);
// An 8-bit report of an exception: the sections asked for, in a fixed
// order. Uses no heap and no lock. Returns the characters written.
KVAPI int KvErrorHandler_DumpExceptionRecord(LPSTR out, int size, LPCSTR threadName, EXCEPTION_POINTERS* pointers,
                                               DWORD sections);
// Unhandled-exception filter: shows the crash box (after saving the crash
// report) and returns 1, or 0 to pass the exception on (a datatype
// misalignment, or a debugger attached).
KVAPI LONG KvErrorHandler_ExceptionFilter(EXCEPTION_POINTERS* pointers, LPCSTR threadName);
// Saves a crash report file holding the caption, the version and the
// report; crash filters call it before they try to show anything. No
// heap, no lock. TRUE when the file was written.
KVAPI BOOL KvErrorHandler_SaveCrashReport(LPCWSTR caption, LPCWSTR version, LPCSTR report);
}
