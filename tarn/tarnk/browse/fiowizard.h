// The user interface file-format plug-ins may carry: an install wizard,
// shown when a plug-in's format is met before the plug-in is ready, and a
// check of a render template that may ask the user about it.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

struct IKvFileIOManager;

inline constexpr IID IID_IKvFioInstallWizard = {0x1B5F37E1, 0x78F6, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvFioTemplateValidator = {0x95FD010D, 0x074D, 0x44C5, {0xB7, 0xDA, 0x8B, 0x22, 0x22, 0xF5, 0x75, 0x23}};

struct IKvFioInstallWizard : IUnknown {
  virtual BOOL STDMETHODCALLTYPE StateQuery1() = 0;
  virtual BOOL STDMETHODCALLTYPE StateQuery2() = 0;
  virtual BOOL STDMETHODCALLTYPE StateQuery3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(HWND owner, int flag) = 0;
};
PLAT_INTERFACE(IKvFioInstallWizard, IID_IKvFioInstallWizard, IUnknown);

struct IKvFioTemplateValidator : IUnknown {
  virtual BOOL STDMETHODCALLTYPE NeedsCheck(DWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Check(HWND owner, void* templateRecord, DWORD mode, int a, int b, int* result1,
                                          int* result2) = 0;
};
PLAT_INTERFACE(IKvFioTemplateValidator, IID_IKvFioTemplateValidator, IUnknown);

// Where the wizard is offered: 3 when a file is opened, imported or
// previewed or a format chosen for rendering, 0 before a render through a
// renderer that is not ready.
typedef DWORD _FioWizardContext_;

// The wizard of the plug-in at `formatId` in the manager's reader list
// (`readers` nonzero) or renderer list, when the context calls for it;
// 1 (S_FALSE) when none was shown.
KVAPI HRESULT KvShowFioInstallWizard(HWND owner, IKvFileIOManager* manager, DWORD formatId, BOOL readers,
                                     _FioWizardContext_ context, int flag);
// The wizard of the reader plug-in the file's format belongs to.
KVAPI HRESULT KvShowFioInstallWizard(HWND owner, IKvFileIOManager* manager, LPCWSTR path,
                                     _FioWizardContext_ context, int flag);
// Lets the plug-in at `formatId` in the renderer list (`renderers`
// nonzero) or reader list check a template. The result flags start as 1 and 0 and keep
// those values when no check ran (result 1).
KVAPI HRESULT KvFioValidateTemplate(HWND owner, IKvFileIOManager* manager, DWORD formatId, BOOL renderers,
                                    void* templateRecord, DWORD mode, DWORD context, int* result1, int* result2,
                                    int a, int b);
