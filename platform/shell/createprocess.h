// Starting our own programs as child processes: CreateProcessW with the
// command line split into arguments by the Windows rules and handed to the
// program directly (never through a shell), a waitable process handle and
// its exit code.
//
// A program named without a folder is looked up only in the running
// program's own folder, then in the platform library's (with or without its
// ".exe"); the current folder and PATH are never searched, so a stray file
// there cannot stand in for it.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NO_WINDOW 0x08000000u

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Splits a command line as the C runtime of the platform does: white space
// separates arguments; double quotes group; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n and a literal quote;
// inside quotes "" is a literal quote; other backslashes are literal. The
// first argument (the program) ends at the next quote when it starts with
// one, else at white space, and backslashes in it are always literal.
PLATAPI std::vector<std::u16string> Plat_SplitCommandLine(LPCWSTR line);

// TerminateProcess on a child started here: kills it; its exit code reads
// as the given one. FALSE once the child has ended.
PLATAPI BOOL Plat_TerminateChildProcess(HANDLE process, UINT exitCode);

extern "C" {
// The application name, when given, is the program's path and the command
// line only its arguments; otherwise the command line's first argument names
// the program. Environment blocks are not supported (NULL only). The process
// handle is signalled when the child ends; hThread is a second handle to
// the same object (the child's first thread ends with it). FALSE with
// ERROR_FILE_NOT_FOUND when the program cannot be found or started.
PLATAPI BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                            LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                            LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                            LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the child runs; then its exit status, or for a child
// ended by a signal the platform's code for that kind of fault
// (0xC0000005 for a bad memory access, 3 for an abort).
PLATAPI BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
PLATAPI DWORD GetProcessId(HANDLE process);
// Linux programs have no input-idle state to wait for: 0 at once for a
// child started here, WAIT_FAILED for any other handle.
PLATAPI DWORD WaitForInputIdle(HANDLE process, DWORD timeoutMs);
}
