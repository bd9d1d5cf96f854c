// The publishing host's life (start-up from the program's folder, exit),
// the calls that only pass a question to the publishing component, the
// component's image on the Publish button and the messages of its network
// errors.
#include "video/publish_host.h"

#include <algorithm>
#include <new>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/debugapi.h"
#include "platform/gdi.h"
#include "platform/gdi/imagelist.h"
#include "platform/gdi/resimage.h"
#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/winuser.h"
#include "res/commandids.h"
#include "shell/frame.h"
#include "shell/toolbar.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/dllcreate.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "video/publish_components.h"

namespace {

constexpr WCHAR kHostSettingsRoot[] = u"Software\\Halvern Media Software";
constexpr WCHAR kHostProduct[] = u"TARN Pro";
constexpr DWORD kHostVersionMajor = 5, kHostVersionMinor = 0, kHostBuild = 265;
constexpr WCHAR kHostPublishKey[] = u"KvPublish";
constexpr WCHAR kHostNetMediaKey[] = u"KvNetMedia";
// The product name each component takes, in characters.
constexpr int kHostPublishNameChars = 100;
constexpr int kHostNetMediaNameChars = 260;

constexpr UINT kHostStringSetupFailed = 1815;  // "The publishing component failed to initialize."
constexpr UINT kHostStringPublishTo = 1812;    // "Publish to %s..."
constexpr UINT kHostStringPublish = 1811;      // "Publish..."

// The Publish button's picture: the component's image centred on magenta.
constexpr int kHostButtonWidth = 18, kHostButtonHeight = 17;
// Host_ButtonImage fills the background with this colour and ImageList_AddMasked turns it
// transparent, so the two uses must agree. Pure magenta pixels inside the component's own image
// vanish as well.
constexpr COLORREF kHostMaskColour = RGB(0xFF, 0x00, 0xFF);

// Borrowed, not owned: PublishHost_StartFrom sets it, and PublishHost_Destroy clears it only when
// the host being destroyed is this one.
CPublishHost* g_wizardHost = nullptr;

// Joins root, product and major.minor, so the path ends in "\5.0"; the build number is left out
// and reaches the components only through SetHostVersion. Both components are initialised with
// this one path.
void Host_SettingsPath(LPWSTR out, int capacity) {
  KvPrintF(out, capacity, u"%s\\%s\\%d.%d", kHostSettingsRoot, kHostProduct, kHostVersionMajor, kHostVersionMinor);
}

// A missing component is no reason to bother the user: no box.
HMODULE Host_LoadModule(LPCWSTR folder, LPCWSTR file) {
  WCHAR path[MAX_PATH] = {};
  lstrcpynW(path, folder, MAX_PATH);
  KvAddSlashToPathName(path, MAX_PATH);
  const int used = lstrlenW(path);
  // The name must fit whole with its terminator, since a cut name would ask for a different file.
  // With MAX_PATH at 260, a folder of 250 characters including its slash takes a 9-character name
  // (259) but refuses one of 10.
  if (used + lstrlenW(file) >= MAX_PATH) return nullptr;
  lstrcpynW(path + used, file, MAX_PATH - used);
  // The error mode belongs to the whole process, so the old one goes back as soon as the load is
  // over.
  const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(path);
  SetErrorMode(oldMode);
  return module;
}

// Loads one component and makes its object; `init` runs its start-up calls
// and answers whether the object may be kept.
template <class I, class Init>
HRESULT Host_StartComponent(LPCWSTR folder, LPCWSTR file, LPCWSTR subKey, REFCLSID clsid, HMODULE* module,
                            HKVMETRIC* key, I** object, Init init) {
  *module = Host_LoadModule(folder, file);
  // From here on, an early return leaves what was already stored in *module and *key; these are
  // the host's own fields, and PublishHost_Destroy gives them back.
  if (!*module) return KVERR_FILEOPEN;
  HRESULT hr = KvMetric_OpenSubKey(key, Host_Root(), subKey);
  if (FAILED(hr)) return hr;
  hr = KvDllCreateInstance(*module, clsid, nullptr, PlatIidOf<I>(), reinterpret_cast<void**>(object));
  // A success that delivers no object counts as a failure, because init dereferences the pointer.
  if (SUCCEEDED(hr) && !*object) hr = E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  hr = init(*object, *key);
  if (FAILED(hr)) {
    // An object whose start-up failed is dropped, so a non-null pointer in the host means an
    // initialised component. The other functions rely on that when they test only host->publisher.
    PlatComClear(*object);
  }
  return hr;
}

// A bitmap of the button's size: the image read from `file` centred on the
// mask colour. Null when the file does not load.
HBITMAP Host_ButtonImage(LPCWSTR file, HBRUSH mask) {
  // Zero width and height without LR_DEFAULTSIZE keep the picture's own size, which the centring
  // below needs.
  auto* image = static_cast<HBITMAP>(LoadImageW(nullptr, file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!image) return nullptr;
  BITMAP info{};
  GetObjectW(image, sizeof info, &info);
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  // Made from the screen DC, not from `to`: a fresh memory DC holds a one-pixel monochrome bitmap,
  // and a bitmap compatible with it would lose its colours.
  HBITMAP button = CreateCompatibleBitmap(screen, kHostButtonWidth, kHostButtonHeight);
  HGDIOBJ oldFrom = SelectObject(from, image);
  HGDIOBJ oldTo = SelectObject(to, button);
  RECT all{0, 0, kHostButtonWidth, kHostButtonHeight};
  FillRect(to, &all, mask);
  // A 16x16 image lands at (1, 0). A larger one gets a negative offset and is clipped on both
  // sides: at 24 wide the offset is -3, and three columns are lost at each edge.
  BitBlt(to, (kHostButtonWidth - info.bmWidth) / 2, (kHostButtonHeight - info.bmHeight) / 2, info.bmWidth,
         info.bmHeight, from, 0, 0, SRCCOPY);
  // Both bitmaps must leave their DCs before they are used further: a bitmap still selected into a
  // DC cannot be deleted or added to an image list.
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(nullptr, screen);
  DeleteObject(image);
  return button;
}

}  // namespace

// The empty braces zero every field, which the null tests and the imageIndex of 0 depend on.
// Returns null when memory runs out.
CPublishHost* PublishHost_Create() { return new (std::nothrow) CPublishHost{}; }

void PublishHost_Destroy(CPublishHost* host) {
  if (!host) return;
  if (g_wizardHost == host) g_wizardHost = nullptr;
  if (host->icon) DestroyIcon(host->icon);
  // The objects' code lives in the loaded modules, so they have to be released before FreeLibrary
  // unloads it.
  PlatComClear(host->publisher);
  PlatComClear(host->netMedia);
  KvMetric_Close(host->publisherKey);
  KvMetric_Close(host->netMediaKey);
  if (host->publisherModule) FreeLibrary(host->publisherModule);
  if (host->netMediaModule) FreeLibrary(host->netMediaModule);
  delete host;
}

CPublishHost* PublishHost_Get() { return g_wizardHost; }

HRESULT PublishHost_Start(CPublishHost* host) {
  WCHAR folder[MAX_PATH] = {};
  if (!KvGetModulePath(nullptr, folder, MAX_PATH)) {
    // PublishHost_StartFrom, which otherwise registers the host, is not reached on this path.
    if (host) g_wizardHost = host;
    return KVERR_FILEOPEN;
  }
  return PublishHost_StartFrom(host, folder);
}

HRESULT PublishHost_StartFrom(CPublishHost* host, LPCWSTR folder) {
  if (!host || !folder) return E_INVALIDARG;
  // Registered before anything can fail, so after a failed start PublishHost_Get still answers
  // with a host, whose component pointers may be null.
  g_wizardHost = host;
  WCHAR settings[MAX_PATH] = {};
  Host_SettingsPath(settings, MAX_PATH);
  WCHAR publishName[kHostPublishNameChars] = {};
  WCHAR netMediaName[kHostNetMediaNameChars] = {};
  lstrcpynW(publishName, Host_DisplayName(), kHostPublishNameChars);
  lstrcpynW(netMediaName, Host_DisplayName(), kHostNetMediaNameChars);
  const DWORD lcid = KvLang_GetLCID(Host_Language());

  // The publisher comes first, and its failure ends start-up without trying net media. If only net
  // media fails, the publisher stays usable although an error is returned.
  HRESULT hr = Host_StartComponent<IKvPublish>(
      folder, KVPUBLISH_MODULE, kHostPublishKey, CLSID_KvPublish, &host->publisherModule, &host->publisherKey,
      &host->publisher, [&](IKvPublish* p, HKVMETRIC key) {
        p->SetLanguage(lcid);
        // Only Initialize decides whether the object is kept; the results of the language and
        // version calls are ignored.
        const HRESULT started = p->Initialize(settings, key, publishName);
        if (SUCCEEDED(started)) p->SetHostVersion(kHostVersionMajor, kHostVersionMinor, kHostBuild);
        return started;
      });
  if (FAILED(hr)) return hr;
  hr = Host_StartComponent<IKvNetMedia>(
      folder, KVNETMEDIA_MODULE, kHostNetMediaKey, CLSID_KvNetMedia, &host->netMediaModule, &host->netMediaKey,
      &host->netMedia, [&](IKvNetMedia* n, HKVMETRIC key) {
        const HRESULT started = n->Initialize(settings, key, netMediaName);
        if (SUCCEEDED(started)) {
          n->SetLanguage(lcid);
          n->SetHostVersion(kHostVersionMajor, kHostVersionMinor, kHostBuild);
        }
        return started;
      });
  if (FAILED(hr)) return hr;
  host->icon = LoadIconW(KvLang_InstFromLang(Host_Language()), MAKEINTRESOURCEW(KVFRAME_ICON_PROGRAM));
  // A missing icon does not fail the start-up. Both pointers are valid here because each earlier
  // failure has returned.
  if (host->icon) {
    host->publisher->SetIcon(host->icon);
    host->netMedia->SetIcon(host->icon);
  }
  return S_OK;
}

HRESULT PublishHost_GetSiteName(CPublishHost* host, LPWSTR out) {
  if (!out) return E_POINTER;
  out[0] = 0;
  if (!host || !host->publisher) return S_OK;
  DWORD length = MAX_PATH;
  const HRESULT hr = host->publisher->GetInfo(out, &length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
  // The terminator is forced in case the component filled the buffer to its end, and a failure
  // empties the text, so callers can ignore the result and test the first character.
  out[MAX_PATH - 1] = 0;
  if (FAILED(hr)) out[0] = 0;
  return hr;
}

int PublishHost_CommandText(LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  WCHAR site[MAX_PATH] = {};
  PublishHost_GetSiteName(PublishHost_Get(), site);
  if (site[0]) KvPrintF(out, capacity, Host_String(kHostStringPublishTo), site);
  else lstrcpynW(out, Host_String(kHostStringPublish), capacity);
  return lstrlenW(out);
}

HRESULT PublishHost_GetRestrictionsXml(CPublishHost* host, DWORD* count, BYTE** bytes) {
  if (!count || !bytes) return E_POINTER;
  *count = 0;
  *bytes = nullptr;
  // The outputs are already cleared, so a caller sees no bytes when there is no component to ask.
  if (!host || !host->publisher) return E_UNEXPECTED;
  return host->publisher->GetRestrictions(Host_FrameWindow(), count, bytes);
}

void PublishHost_ReportError(HWND owner, HRESULT code) {
  UINT id = 0;
  switch (code) {
    case KVERR_NOPUBLISHSITES: id = 1819; break;  // "There are no publishing sites currently available."
    case KVERR_NOMEDIASITES: id = 1820; break;    // "There are no media sites currently available."
    case KVERR_NOINTERNET: id = 1817; break;      // "$(AppName) did not detect an Internet connection. ..."
    case KVERR_NOSERVER: id = 1818; break;        // "$(AppName) was unable to connect to the server. ..."
    // Returning here keeps an id of 0 from reaching Host_String.
    default: return;
  }
  // The texts are formats of their own: the application's name goes in.
  KvMsgBox(owner, MB_ICONEXCLAMATION, Host_String(id));
}

void PublishHost_Setup(CPublishHost* host, HWND owner) {
  if (!host || !host->publisher) {
    KvMsgBox(owner, MB_ICONEXCLAMATION, u"%s", Host_String(kHostStringSetupFailed));
    return;
  }
  // A nonzero answer abandons the command before the component's Setup is called.
  if (Host_StopAll(0)) return;
  HRESULT hr = host->publisher->Setup(owner);
  // A failed image update shares the report below with a failed Setup; codes outside the four
  // known ones stay silent.
  if (SUCCEEDED(hr)) hr = PublishHost_UpdateToolbarImages(host, Toolbar_MainToolbar());
  if (FAILED(hr)) PublishHost_ReportError(owner, hr);
}

HRESULT PublishHost_UpdateToolbarImages(CPublishHost* host, HWND toolbar) {
  if (!host || !host->publisher || !toolbar) return S_OK;
  auto normal = reinterpret_cast<HIMAGELIST>(SendMessageW(toolbar, TB_GETIMAGELIST, 0, 0));
  auto hot = reinterpret_cast<HIMAGELIST>(SendMessageW(toolbar, TB_GETHOTIMAGELIST, 0, 0));
  WCHAR normalFile[MAX_PATH] = {}, hotFile[MAX_PATH] = {};
  DWORD normalLength = MAX_PATH, hotLength = MAX_PATH;
  const HRESULT hr = host->publisher->GetInfo(nullptr, nullptr, normalFile, &normalLength, hotFile, &hotLength, nullptr,
                                              nullptr, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  normalFile[MAX_PATH - 1] = hotFile[MAX_PATH - 1] = 0;
  HBRUSH mask = CreateSolidBrush(kHostMaskColour);
  HBITMAP images[2] = {Host_ButtonImage(normalFile, mask), Host_ButtonImage(hotFile, mask)};
  HIMAGELIST lists[2] = {normal, hot};
  LONG added = -1;
  for (int i = 0; i < 2; ++i) {
    // The normal and hot lists are handled independently, so a missing list or unreadable picture
    // skips just that one.
    if (!lists[i] || !images[i]) continue;
    // The earlier images give way; the new ones go at the end of the list.
    if (host->imageIndex) ImageList_Remove(lists[i], host->imageIndex);
    const int at = ImageList_AddMasked(lists[i], images[i], kHostMaskColour);
    // A toolbar button has one image index for both lists, and it is taken from the normal list.
    // With 30 images at 0 to 29, the first update adds number 30; the next removes 30 and adds at
    // 30 again, leaving the other buttons' indices alone.
    if (i == 0) added = at;
  }
  // A failed or skipped add leaves -1 and the button keeps its index. Zero is excluded too, as
  // imageIndex uses it for "nothing added yet".
  if (added > 0) {
    host->imageIndex = added;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_IMAGE;
    info.iImage = added;
    SendMessageW(toolbar, TB_SETBUTTONINFOW, KVCMD_FILE_PUBLISH, reinterpret_cast<LPARAM>(&info));
  }
  SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  SendMessageW(toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
  InvalidateRect(toolbar, nullptr, TRUE);
  // The image lists hold their own copies of the pixels, so the bitmaps can go.
  for (HBITMAP image : images)
    if (image) DeleteObject(image);
  DeleteObject(mask);
  return S_OK;
}
