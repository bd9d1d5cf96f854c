// The tutorial host: loading the component, the host object it calls back,
// the program's requests to it and the commands it sends.
#include "shell/tutorial.h"

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/debugapi.h"
#include "platform/files/fileattr.h"
#include "platform/modules/module.h"
#include "platform/shell/help.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "shell/appstate.h"
#include "shell/kvstring.h"
#include "shell/tutorial_internal.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/dllcreate.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"

namespace {

// Loads the tutorial component from a library, keeps its interface, the host object and the module
// in one global binding, and passes the program's requests on to it. Creation runs in a fixed
// order: library, host object, component instance, initialisation, then registration of steps and
// procedures; a failure on the way shuts down and releases what was made. Control comes back in
// two ways: the component calls the host object with a text command, and a script calls the
// dispatch object by name to start a procedure. Requests sent to the component while none is bound
// have no effect.
constexpr DWORD kTutorVersion = 0x05000109;
constexpr DWORD kTutorStartupOption = 0;
constexpr DWORD kTutorOptions = 0;
constexpr int kTutorPathRoom = 520;

class CKvTutorHost final : public PlatComObject<IKvTutorHost> {
 public:
  // The component asks nothing of the host by interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecCommand(LPCWSTR command) override { return Tutorial_ExecCommand(command); }
  HRESULT STDMETHODCALLTYPE AddOwnWindow(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveOwnWindow(HWND) override { return S_OK; }
};

// The scripting object: RunProcedure(name) starts a tutorial procedure.
constexpr DISPID kTutorScriptRunProcedure = 1;
constexpr HRESULT kTutorScriptUnknownName = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT kTutorScriptTypeMismatch = static_cast<HRESULT>(0x80020005u);

class CKvTutorScript final : public PlatComObject<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      // Only the first name can be the method; the ones after it name arguments, which
      // RunProcedure does not have. The names {RunProcedure, x} give the ids {1, -1} and the
      // unknown-name error.
      const bool known = i == 0 && names[i] && lstrcmpiW(names[i], u"RunProcedure") == 0;
      ids[i] = known ? kTutorScriptRunProcedure : -1;
      if (!known) hr = kTutorScriptUnknownName;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (id != kTutorScriptRunProcedure || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    const VARIANT* name = &params->rgvarg[0];
    // A script may pass a variable by reference, so one such level is followed before the type
    // test. A null BSTR is refused, although automation may use it for an empty string.
    if (name->vt == (VT_VARIANT | VT_BYREF) && name->pvarVal) name = name->pvarVal;
    if (name->vt != VT_BSTR || !name->bstrVal) return kTutorScriptTypeMismatch;
    if (result) VariantInit(result);
    return Tutorial_RunProcedure(name->bstrVal);
  }
};

// module is set first and cleared last, so it marks the binding as taken; tutor marks it as
// usable. startupDialog is a borrowed window handle.
struct TutorBinding {
  HMODULE module = nullptr;
  IKvTutor* tutor = nullptr;
  IKvTutorHost* host = nullptr;
  HWND startupDialog = nullptr;
};

TutorBinding g_tutor;

void TutorRelease() {
  // The interface goes before the library, since its code lives there; unloading first would leave
  // the release call pointing into unmapped memory.
  PlatComClear(g_tutor.tutor);
  PlatComClear(g_tutor.host);
  if (g_tutor.module) FreeLibrary(g_tutor.module);
  g_tutor.module = nullptr;
}

HRESULT TutorInitialize(HWND parent) {
  const tKVTUTORINIT init = {g_tutor.host,  parent,           u"TARN Pro",
                             u"Halvern Media Software", App_State().versionText[0] ? App_State().versionText
                                                                                   : u"Version 5.0 (Build 265)",
                             kTutorVersion, u"tutor",         u"htm",
                             u"tarn5.tut",  u"KvTutor_Error", u"https://www.halvern.example/support",
                             u"WindowOverlap", kTutorStartupOption};
  KV_RETURN_IF_FAILED(g_tutor.tutor->Initialize(&init));
  KV_RETURN_IF_FAILED(g_tutor.tutor->SetOptions(kTutorOptions));
  return Tutorial_RegisterAll(g_tutor.tutor);
}

// A help page name stays inside the help file: no parent folders, no
// absolute path, no address.
bool TutorPageIsSafe(const CKvString& page) {
  if (page.Length() == 0 || page.Find(u"..") >= 0 || page.Find(u':') >= 0) return false;
  return page.CharAt(0) != u'\\' && page.CharAt(0) != u'/';
}

HRESULT TutorHelp(const CKvString& page) {
  if (!TutorPageIsSafe(page)) return E_INVALIDARG;
  WCHAR file[kTutorPathRoom] = {};
  if (!KvHelp_GetHelpFilePath(KVHELP_HTMLHELP, file, kTutorPathRoom) || !file[0]) return E_FAIL;
  // Builds the HTML Help form file::/page: intro.htm gives the help file's path followed by
  // ::/intro.htm.
  CKvString address(file);
  address.Append(u"::/");
  address.Append(page);
  return KvHelp_ContextHelp(KVHELP_HTMLHELP, App_State().frameWindow, 0, HH_DISPLAY_TOPIC, address) ? S_OK : S_FALSE;
}

}  // namespace

// A second call while a library is held returns an error and leaves the first binding as it is.
// After a success the binding lasts until Tutorial_Destroy.
HRESULT Tutorial_CreateFrom(HWND parent, LPCWSTR modulePath) {
  if (g_tutor.module) return KVERR_COMPONENTINIT;
  if (!modulePath || !*modulePath) return KVERR_FILEOPEN;
  // A missing component is no reason to bother the user: no box.
  const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  g_tutor.module = LoadLibraryW(modulePath);
  SetErrorMode(oldMode);
  if (!g_tutor.module) return KVERR_FILEOPEN;
  // The host must exist before TutorInitialize, which puts its pointer in the start record.
  g_tutor.host = new (std::nothrow) CKvTutorHost();
  HRESULT hr = g_tutor.host ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr))
    hr = KvDllCreateInstance(g_tutor.module, CLSID_KvTutor, nullptr, IID_IKvTutor, reinterpret_cast<void**>(&g_tutor.tutor));
  if (SUCCEEDED(hr) && !g_tutor.tutor) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = TutorInitialize(parent);
  if (FAILED(hr)) {
    // A component that was created but failed to initialise or register is still shut down before
    // its release.
    if (g_tutor.tutor) g_tutor.tutor->Shutdown();
    TutorRelease();
  }
  return hr;
}

HRESULT Tutorial_Create(HWND parent) {
  WCHAR path[kTutorPathRoom] = {};
  if (!KvGetModuleFileName(nullptr, path, kTutorPathRoom)) return KVERR_FILEOPEN;
  LPWSTR name = KvGetFileNamePtrW(path);
  // The folder part, the library name and the ending null must fit in 520 characters: a folder
  // part of 30 leaves room for a name of 489. Without this test lstrcpynW would cut the name
  // short.
  if (!name || (name - path) + lstrlenW(KVTUTOR_MODULE_NAME) + 1 > kTutorPathRoom) return KVERR_FILEOPEN;
  lstrcpynW(name, KVTUTOR_MODULE_NAME, kTutorPathRoom - static_cast<int>(name - path));
  // The component is installed apart from the program: without it there
  // are no tutorials, and nothing to report.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return S_FALSE;
  return Tutorial_CreateFrom(parent, path);
}

void Tutorial_Destroy() {
  if (g_tutor.tutor) g_tutor.tutor->Shutdown();
  TutorRelease();
}

BOOL Tutorial_IsLoaded() { return g_tutor.tutor != nullptr; }

void Tutorial_SendEvent(DWORD code) {
  if (g_tutor.tutor) g_tutor.tutor->PostUserEvent(code);
}

void Tutorial_NotifyCompletedStep(DWORD stepId) {
  if (g_tutor.tutor) g_tutor.tutor->NotifyCompletedStep(stepId);
}

HRESULT Tutorial_RunProcedure(LPCWSTR name) {
  if (!g_tutor.tutor) return S_FALSE;
  PlatComPtr<IUnknown> running;
  // The running object serves only as a yes or no; its reference is dropped before Stop. A failed
  // query counts as nothing running.
  if (SUCCEEDED(g_tutor.tutor->QueryRunning(running.put())) && running) {
    running = nullptr;
    g_tutor.tutor->Stop();
  }
  return g_tutor.tutor->RunProcedure(name);
}

IDispatch* Tutorial_GetScriptObject() {
  if (!g_tutor.tutor) return nullptr;
  // Made with the caller's one reference.
  return new (std::nothrow) CKvTutorScript();
}

HRESULT Tutorial_StartFromDialog(LPCWSTR name) {
  if (!g_tutor.tutor) return S_FALSE;
  HRESULT hr = g_tutor.tutor->StartFromDialog(name);
  // The dialog is closed even when the start failed. EndDialog marks it for closing, and it goes
  // once its procedure returns.
  if (g_tutor.startupDialog) EndDialog(g_tutor.startupDialog, 0);
  return hr;
}

void Tutorial_SetStartupDialog(HWND dialog) { g_tutor.startupDialog = dialog; }

HRESULT Tutorial_ExecCommand(LPCWSTR command) {
  if (!command) return E_INVALIDARG;
  const CKvString text(command);
  if (text.Length() > KVTUTOR_COMMAND_MAX) return E_INVALIDARG;
  // Splits at the first comma: "TutorHelp, intro.htm" has it at 9, so the verb is TutorHelp and
  // the argument is trimmed to intro.htm. Without a comma the argument is empty. The verb is
  // compared with case, and an unknown one returns S_OK.
  const int comma = text.Find(u',');
  const CKvString verb = comma < 0 ? text : text.Left(comma);
  CKvString argument = comma < 0 ? CKvString() : text.Mid(comma + 1);
  argument.TrimLeft();
  if (lstrcmpW(verb, u"StartupProcedure") == 0) return Tutorial_StartFromDialog(argument);
  if (lstrcmpW(verb, u"TutorHelp") == 0) return TutorHelp(argument);
  return S_OK;
}
