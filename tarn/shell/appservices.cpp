/*
 * Finds pictures and menus in the language module, locks the open project file, tracks popup
 * menus, keeps one hidden window and starts other programs. A null language falls back to the one
 * in the program state. Bitmaps used in place widen a shared address range, and freeing checks
 * that range to tell them from decoded pictures. The file lock, the popup flag and the hidden
 * window live in plain variables of this unit with no locking of their own.
 */
#include "shell/appservices.h"

#include <algorithm>
#include <cstdint>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/modules/resource.h"
#include "platform/shell/createprocess.h"
#include "platform/shell/process.h"
#include "platform/shell/shellexec.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "shell/appstate.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/pngio.h"

namespace {

// The lowest and highest addresses of pictures used in place: the language
// module's resources stay mapped while it is open, and App_FreeDib must never
// free them.
uintptr_t g_resourceDibLow = UINTPTR_MAX;
// The starting pair forms an empty range, so no address matches until a first bitmap is used in
// place.
uintptr_t g_resourceDibHigh = 0;

// INVALID_HANDLE_VALUE, not null, means nothing is held, because that is what CreateFileW returns
// on failure.
HANDLE g_projectFileLock = INVALID_HANDLE_VALUE;
BOOL g_trackingPopup = FALSE;
HWND g_hiddenStatic;

constexpr DWORD kHiddenStaticStyle = 0x80C80000;  // popup with caption and system menu, not visible
constexpr DWORD kEditorReadyMs = 10000;

HKVLANG AppServices_Lang(HKVLANG lang) { return lang ? lang : App_State().lang; }

// A DIB stored top row first has a negative biHeight; the size reports it as positive, so -48
// gives 48.
SIZE AppServices_DibSize(const BITMAPINFOHEADER* dib) {
  return SIZE{dib->biWidth, dib->biHeight < 0 ? -dib->biHeight : dib->biHeight};
}

}  // namespace

BITMAPINFOHEADER* App_LoadDibResource(UINT id, SIZE* size, DWORD types, HKVLANG lang) {
  if (size) *size = SIZE{0, 0};
  lang = AppServices_Lang(lang);
  if (!lang) return nullptr;
  LPCWSTR kinds[2];
  int count = 0;
  if (types & APPDIB_PNG) kinds[count++] = MAKEINTRESOURCEW(KVRT_PNG);
  if (types & APPDIB_BITMAP) kinds[count++] = RT_BITMAP;
  // Receives the index in `kinds` of the type that matched. With APPDIB_BITMAP alone, index 0 is
  // the bitmap type, so the code below compares the type itself and not the index.
  int found = -1;
  HRSRC resource = count ? KvFindResourceMulti(lang, MAKEINTRESOURCEW(id), kinds, count, &found) : nullptr;
  HGLOBAL loaded = resource ? KvLoadResource(lang, resource) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD bytes = resource ? KvSizeofResource(lang, resource) : 0;
  if (!data || bytes == 0 || found < 0) return nullptr;
  BITMAPINFOHEADER* dib = nullptr;
  if (kinds[found] == MAKEINTRESOURCEW(KVRT_PNG)) {
    if (FAILED(KvDibFromPng(&dib, data, bytes))) return nullptr;
  } else {
    // The header is read straight from the resource, so anything shorter than one BITMAPINFOHEADER
    // is refused.
    if (bytes < sizeof(BITMAPINFOHEADER)) return nullptr;
    dib = static_cast<BITMAPINFOHEADER*>(const_cast<void*>(data));
    const auto low = reinterpret_cast<uintptr_t>(data);
    // The range only grows and spans all bitmaps used so far; its upper end is one past the last
    // byte.
    g_resourceDibLow = std::min(g_resourceDibLow, low);
    g_resourceDibHigh = std::max(g_resourceDibHigh, low + bytes);
  }
  if (size) *size = AppServices_DibSize(dib);
  return dib;
}

bool App_IsResourceDib(const void* dib) {
  const auto at = reinterpret_cast<uintptr_t>(dib);
  return at >= g_resourceDibLow && at < g_resourceDibHigh;
}

void App_FreeDib(BITMAPINFOHEADER* dib) {
  if (!dib || App_IsResourceDib(dib)) return;
  KvDibFree(dib, 0);
}

BOOL App_HoldProjectFileLock(LPCWSTR path) {
  if (!path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
  App_ReleaseProjectFileLock();
  // OPEN_EXISTING keeps this from creating the file. As only reading is shared, the open also
  // fails while another program has the file open for writing.
  g_projectFileLock = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  return g_projectFileLock != INVALID_HANDLE_VALUE;
}

BOOL App_ReleaseProjectFileLock() {
  if (g_projectFileLock == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(g_projectFileLock);
  g_projectFileLock = INVALID_HANDLE_VALUE;
  return TRUE;
}

HMENU UI_LoadPopupMenu(UINT menuId, int position) {
  HKVLANG lang = AppServices_Lang(nullptr);
  HINSTANCE module = lang ? KvFindResInstance(lang, MAKEINTRESOURCEW(menuId), RT_MENU) : nullptr;
  HMENU menu = LoadMenuW(module ? module : App_State().instance, MAKEINTRESOURCEW(menuId));
  if (!menu) return nullptr;
  HMENU popup = GetSubMenu(menu, position);
  // Detached, the popup outlives the menu it came from.
  if (popup) RemoveMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  // Destroying a menu destroys the submenus still attached to it, hence the removal first.
  DestroyMenu(menu);
  return popup;
}

UINT UI_TrackPopupMenu(HWND owner, HMENU popup, const POINT* point, UINT flags) {
  if (!popup) return 0;
  POINT at{};
  if (point) {
    at = *point;
  } else {
    const DWORD pos = GetMessagePos();
    // The position packs two signed 16-bit values. Monitors left of or above the primary one give
    // negative coordinates, so each half goes through SHORT: 0xFFF6 becomes -10, not 65526.
    at = POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
  }
  // The earlier value is put back afterwards, so a popup opened while another is up does not clear
  // the flag for the outer one.
  const BOOL wasTracking = g_trackingPopup;
  g_trackingPopup = TRUE;
  // With TPM_RETURNCMD the chosen identifier comes back as the result, and 0 means the menu was
  // dismissed or failed.
  const UINT command = static_cast<UINT>(TrackPopupMenu(popup, flags | TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr));
  g_trackingPopup = wasTracking;
  DestroyMenu(popup);
  return command;
}

BOOL UI_IsTrackingPopupMenu() { return g_trackingPopup; }

HWND UI_CreateHiddenStatic() {
  // The stored handle is tested because the window may have been destroyed elsewhere; a new one is
  // then made.
  if (g_hiddenStatic && IsWindow(g_hiddenStatic)) return g_hiddenStatic;
  g_hiddenStatic = CreateWindowExW(0, u"Static", u"", kHiddenStaticStyle, 0, 0, 0, 0, nullptr, nullptr,
                                   App_State().instance, nullptr);
  return g_hiddenStatic;
}

void UI_DestroyHiddenStatic() {
  // DestroyWindow works only from the thread that created the window.
  if (g_hiddenStatic && IsWindow(g_hiddenStatic)) DestroyWindow(g_hiddenStatic);
  g_hiddenStatic = nullptr;
}

BOOL App_ShellOpenFile(LPCWSTR path) {
  if (!path || !*path) return FALSE;
  std::u16string folder(path);
  const size_t slash = folder.find_last_of(u"\\/");
  folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
  const size_t length = std::char_traits<char16_t>::length(path);
  // The length test keeps the suffix pointer inside the string; the comparison ignores case, so
  // "Track01.CDA" is played too.
  const bool cdTrack = length >= 4 && lstrcmpiW(path + length - 4, u".cda") == 0;
  HINSTANCE result = ShellExecuteW(nullptr, cdTrack ? u"Play" : u"open", path, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), SW_SHOWDEFAULT);
  // ShellExecuteW reports errors as values up to 32; the result is no real instance handle.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

DWORD App_CreateProcessAndWait(const std::vector<std::u16string>& argv) {
  if (argv.empty() || argv[0].empty()) return 0;
  // Joined with the quoting the splitter undoes, every argument reaches the
  // program exactly as given, whatever quotes or spaces a path holds.
  std::u16string line = Plat_JoinCommandLine(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer. No
  // handles are inherited.
  if (!CreateProcessW(argv[0].c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process))
    return 0;
  // The wait's result is ignored: a program still busy after the limit counts as started. Closing
  // the handles below does not end it.
  WaitForInputIdle(process.hProcess, kEditorReadyMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 1;
}
