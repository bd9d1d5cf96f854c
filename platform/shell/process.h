// The process's own command line and environment, and starting the
// program again.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

// The command line the process was started with, as one line: arguments
// holding white space or quotes are quoted, a quote inside doubled.
PLATAPI LPCWSTR GetCommandLineW();
// The line for a list of arguments, quoted the same way.
PLATAPI std::u16string Plat_JoinCommandLine(const std::vector<std::u16string>& args);
// Length of the variable's value without the terminator (0 when unset);
// copies it when it fits the buffer, else returns the size needed with it.
PLATAPI DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Starts the running program again by its own path, without arguments and
// never through a shell. FALSE when it cannot start.
PLATAPI BOOL Plat_RestartProcess();
