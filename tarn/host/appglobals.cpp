/*
 * Keeps a copy of the folder path, cut at 259 characters; null empties it.
 */
#include "platform/unicode.h"
#include "host/appglobals.h"

namespace {
WCHAR g_appTempFolder[260];
}

LPCWSTR App_GetTempFolder() { return g_appTempFolder; }

void App_SetTempFolder(LPCWSTR folder) { lstrcpynW(g_appTempFolder, folder ? folder : u"", 260); }
