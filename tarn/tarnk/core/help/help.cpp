/*
 * Works out where a module's help file lies and opens it through WinHelp or the HTML Help control.
 * A path is built from a folder, the module's name and the extension for the kind, and a file in
 * the user's language replaces the plain name when one is found. The Create functions differ in
 * the folders they try and in whether the file must exist. The display functions take an explicit
 * file or fall back to the path remembered for that kind. They report failure when the kind is
 * unknown.
 */
#include "tarnk/core/help/help.h"

#include <mutex>

#include "platform/files/fileattr.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr int kHelpPathRoom = MAX_PATH;
constexpr WCHAR kHelpSharedKey[] = u"Software\\Halvern Media Software\\Shared Information";

// One remembered path per kind, indexed by the kind itself, so ValidKind has to pass before any
// access. No lock guards these buffers.
WCHAR g_paths[2][kHelpPathRoom];

bool ValidKind(int kind) { return kind == KVHELP_WINHELP || kind == KVHELP_HTMLHELP; }
LPCWSTR Extension(int kind) { return kind == KVHELP_WINHELP ? u".hlp" : u".chm"; }

bool Exists(LPCWSTR path) { return path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

void Copy(LPWSTR out, int size, LPCWSTR text) {
  if (out && size > 0) lstrcpynW(out, text ? text : u"", size);
}

// For folder + name + extension: "name" + L, then the first match of
// "name" + L without its last letter + "*". Empty when there is none.
void Localised(LPCWSTR folder, LPCWSTR name, LPCWSTR extension, LPWSTR out, int size) {
  out[0] = 0;
  WCHAR lang[8] = {};
  KvLang_GetLangAbbrev(KvKernelLang(), lang, 8);
  // English uses the plain file name, so no localised search is made and the result stays empty.
  if (!lang[0] || Plat_CompareNoCase(lang, u"enu") == 0) return;
  // Help files are named in lower case ("Helpdeu.chm"); file names here
  // tell case apart.
  for (WCHAR* c = lang; *c; ++c)
    if (*c >= u'A' && *c <= u'Z') *c = static_cast<WCHAR>(*c - u'A' + u'a');
  // A name that would not fit gives no result instead of a cut path; the 1 is for the terminator.
  if (size < lstrlenW(folder) + lstrlenW(name) + lstrlenW(extension) + lstrlenW(lang) + 1) return;
  WCHAR candidate[kHelpPathRoom * 2];
  KvPrintF(candidate, kHelpPathRoom * 2, u"%s%s%s%s", folder, name, lang, extension);
  if (Exists(candidate)) {
    Copy(out, size, candidate);
    return;
  }
  WCHAR shortLang[8];
  // lstrcpynW counts the terminator, so passing the length 3 of "deu" copies just "de", and the
  // pattern becomes "Helpde*.chm".
  lstrcpynW(shortLang, lang, lstrlenW(lang));  // without its last letter
  KvPrintF(candidate, kHelpPathRoom * 2, u"%s%s%s*%s", folder, name, shortLang, extension);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(candidate, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  // The search returns a bare file name, so the folder is put back in front and the joined length
  // is checked again.
  if (lstrlenW(folder) + lstrlenW(found.cFileName) + 1 > size) return;
  KvPrintF(out, size, u"%s%s", folder, found.cFileName);
}

// Folder (with its closing '\') and name without extension of a path.
void Split(LPCWSTR path, LPWSTR folder, LPWSTR name) {
  LPCWSTR file = KvGetFileNamePtrW(path);
  // The extra 1 makes room for the terminator: in "C:\App\Tarn.exe" the name starts at 7, and a
  // count of 8 copies "C:\App\".
  lstrcpynW(folder, path, static_cast<int>(file - path) + 1);
  KvGetFileNameWithoutPathOrExtension(path, name, kHelpPathRoom);
}

// folder + the module's name + the help extension, or its localised name.
BOOL BuildIn(int kind, LPCWSTR folder, HMODULE module, LPWSTR out, int size) {
  WCHAR modulePath[kHelpPathRoom], moduleFolder[kHelpPathRoom], name[kHelpPathRoom];
  if (!KvGetModuleFileName(module, modulePath, kHelpPathRoom)) return FALSE;
  Split(modulePath, moduleFolder, name);
  // A null folder means the one the module itself lies in.
  if (!folder) folder = moduleFolder;
  WCHAR path[kHelpPathRoom * 2];
  KvPrintF(path, kHelpPathRoom * 2, u"%s%s%s", folder, name, Extension(kind));
  // The plain path is written first, whether or not that file exists, and is replaced only by a
  // localised file that was found. TRUE therefore does not promise a file.
  Copy(out, size, path);
  WCHAR local[kHelpPathRoom];
  Localised(folder, name, Extension(kind), local, kHelpPathRoom);
  if (local[0]) Copy(out, size, local);
  return TRUE;
}

bool SharedFolder(LPWSTR folder) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHelpSharedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  // One character is held back from the size given to the registry, so the terminator written
  // below fits even when the value fills the rest.
  DWORD type = 0, bytes = (kHelpPathRoom - 1) * sizeof(WCHAR);
  LSTATUS st = RegQueryValueExW(key, u"HelpFolder", nullptr, &type, reinterpret_cast<BYTE*>(folder), &bytes);
  RegCloseKey(key);
  if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  folder[bytes / sizeof(WCHAR)] = 0;
  if (!folder[0]) return false;
  // BuildIn joins folder and name directly, so the closing backslash must be there.
  KvAddSlashToPathName(folder, kHelpPathRoom);
  return true;
}

typedef HWND(WINAPI* HtmlHelpFn)(HWND, LPCWSTR, UINT, DWORD_PTR);

// The HTML Help control: loaded by name once and kept; one without the
// entry point is let go, so the next call tries again.
HWND CallHtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  static std::mutex lock;
  static HMODULE control = nullptr;
  HtmlHelpFn fn = nullptr;
  {
    // The lock covers loading and lookup only. The call itself runs outside it, which works
    // because a control that has the entry point is never unloaded here.
    std::lock_guard<std::mutex> guard(lock);
    if (!control) control = LoadLibraryW(u"HHCTRL.OCX");
    if (!control) return nullptr;
    fn = reinterpret_cast<HtmlHelpFn>(GetProcAddress(control, "HtmlHelpW"));
    if (!fn) {
      FreeLibrary(control);
      control = nullptr;
      return nullptr;
    }
  }
  return fn(caller, file, command, data);
}

// The kind must have been checked already, since it indexes the remembered paths.
LPCWSTR FileOf(int kind, LPCWSTR file) { return file && *file ? file : g_paths[kind]; }

}  // namespace

extern "C" void KvHelp_SetHelpFilePath(int kind, LPCWSTR path) {
  if (ValidKind(kind)) Copy(g_paths[kind], kHelpPathRoom, path);
}

extern "C" BOOL KvHelp_GetHelpFilePath(int kind, LPWSTR out, int size) {
  if (!ValidKind(kind) || !out || size <= 0) return FALSE;
  Copy(out, size, g_paths[kind]);
  return TRUE;
}

extern "C" BOOL KvHelp_CreateHelpFilePath(int kind, HMODULE module, LPWSTR out, int size) {
  if (!ValidKind(kind) || !out || size <= 0) return FALSE;
  return BuildIn(kind, nullptr, module, out, size);
}

extern "C" BOOL KvHelp_CreateSharedHelpFilePath(int kind, HMODULE module, LPWSTR out, int size) {
  if (!ValidKind(kind) || !out || size <= 0) return FALSE;
  WCHAR folder[kHelpPathRoom];
  if (!SharedFolder(folder)) return FALSE;
  BuildIn(kind, folder, module, out, size);
  return TRUE;
}

extern "C" BOOL KvHelp_CreateHelpFilePathEX(int kind, HMODULE module, LPWSTR out, int size) {
  // The shared path wins as soon as the shared folder is set, without a test that the file exists.
  if (KvHelp_CreateSharedHelpFilePath(kind, module, out, size)) return TRUE;
  return KvHelp_CreateHelpFilePath(kind, module, out, size);
}

extern "C" BOOL KvHelp_CreateUnsharedHelpFilePath(int kind, HMODULE module, LPWSTR out, int size) {
  if (!KvHelp_CreateHelpFilePath(kind, module, out, size)) return FALSE;
  if (Exists(out)) return TRUE;
  // When there is no file beside the module, the program's folder is tried with the module's name.
  // That serves a plug-in kept in a folder of its own whose help lies beside the program.
  WCHAR program[kHelpPathRoom], folder[kHelpPathRoom], name[kHelpPathRoom];
  if (!KvGetModuleFileName(nullptr, program, kHelpPathRoom)) return FALSE;
  Split(program, folder, name);
  BuildIn(kind, folder, module, out, size);
  return Exists(out) ? TRUE : FALSE;
}

extern "C" BOOL KvHelp_CreatePluginHelpFilePath(int kind, HMODULE module, LPWSTR out, int size, BOOL preferShared) {
  if (!ValidKind(kind) || !out || size <= 0) return FALSE;
  if (preferShared) {
    // A shared path counts only if its file exists; otherwise the unshared places are tried.
    // Without the preference the order is reversed.
    if (!KvHelp_CreateSharedHelpFilePath(kind, module, out, size) || !Exists(out))
      KvHelp_CreateUnsharedHelpFilePath(kind, module, out, size);
  } else if (!KvHelp_CreateUnsharedHelpFilePath(kind, module, out, size)) {
    KvHelp_CreateSharedHelpFilePath(kind, module, out, size);
  }
  // The results of the calls above are not enough, as a path may name a missing file. This last
  // test decides, and a failure leaves out empty.
  if (Exists(out)) return TRUE;
  out[0] = 0;
  return FALSE;
}

extern "C" BOOL KvHelp_ContextHelp(int kind, HWND window, DWORD contextId, UINT command, LPCWSTR file) {
  if (!ValidKind(kind)) return FALSE;
  file = FileOf(kind, file);
  if (kind == KVHELP_WINHELP) {
    // A missing file stops only command 0 and HELP_QUIT; other commands still go to WinHelpW.
    if (!Exists(file) && (command == 0 || command == HELP_QUIT)) return FALSE;
    return WinHelpW(window, file, command, contextId);
  }
  HWND shown = CallHtmlHelp(GetDesktopWindow(), file, command, contextId);
  if (!shown) return FALSE;
  // The help window is raised without being moved or resized. A returned desktop handle is left
  // alone.
  if (shown != GetDesktopWindow()) SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

extern "C" BOOL KvHelp_ContextPopupHelp(int kind, HWND window, DWORD defaultContextId, int controlId,
                                        const tKVHELPMAP* map, LPCWSTR file) {
  if (!ValidKind(kind)) return FALSE;
  file = FileOf(kind, file);
  if (!file[0]) return FALSE;
  DWORD context = 0;
  UINT command = HELP_CONTEXTPOPUP;
  // HTML Help needs a map and a real control id. WinHelp without a map skips the lookup and sends
  // HELP_QUIT instead of a popup.
  if (kind == KVHELP_HTMLHELP || map) {
    if (controlId == 0 || controlId == -1 || !map) return FALSE;
    // The default serves controls the map does not list. A context of 0, from the default or from
    // the map, means no popup.
    context = defaultContextId;
    for (const tKVHELPMAP* m = map; m->controlId; ++m)
      if (static_cast<int>(m->controlId) == controlId) {
        context = m->contextId;
        break;
      }
    if (context == 0) return FALSE;
  } else {
    command = HELP_QUIT;
  }
  if (kind == KVHELP_WINHELP) return WinHelpW(window, file, command, context);
  WCHAR popupFile[kHelpPathRoom * 2];
  // Popup texts come from a text file inside the help file, as in "Tarn.chm::/Popup.txt", and
  // idString picks one by its number.
  KvPrintF(popupFile, kHelpPathRoom * 2, u"%s::/Popup.txt", file);
  HH_POPUP popup{};
  popup.cbStruct = sizeof popup;
  popup.idString = context;
  GetCursorPos(&popup.pt);
  // For HTML Help, -1 in the colours and margins selects the defaults.
  popup.clrForeground = popup.clrBackground = static_cast<COLORREF>(-1);
  popup.rcMargins = RECT{-1, -1, -1, -1};
  popup.pszFont = u"MS Shell Dlg, 8";
  HWND shown = CallHtmlHelp(window, popupFile, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
  // Focus goes back to the caller's window whether or not the popup was shown.
  if (window) SetFocus(window);
  return shown ? TRUE : FALSE;
}

extern "C" BOOL KvHelp_HitTestToolbar(HWND toolbar, LPHELPINFO info) {
  if (!toolbar || !info) return FALSE;
  POINT p = info->MousePos;
  // The mouse position is in screen coordinates and the button rectangles are in the toolbar's
  // client area, so the point is converted on a copy.
  ScreenToClient(toolbar, &p);
  const int count = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r{};
    // A button that yields no rectangle, such as a hidden one, is skipped.
    if (!SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) continue;
    if (!PtInRect(&r, p)) continue;
    TBBUTTON button{};
    SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    // A hit on an item without a command id ends the search as a miss; info is changed only on
    // success.
    if (button.idCommand == 0) return FALSE;
    info->iCtrlId = button.idCommand;
    return TRUE;
  }
  return FALSE;
}
