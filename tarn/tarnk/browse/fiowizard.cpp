/*
 * Finds the install wizard or template validator that a file-format plug-in's class object may
 * offer, and runs it. Both start from a list position and share one lookup, which gives null when
 * the plug-in has no such interface. A path is first turned into a reader position and then takes
 * the same route. When there is nothing to run, the functions return S_FALSE rather than an error.
 */
#include "tarnk/browse/fiowizard.h"

#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// The plug-in's class object at a list position, asked for one interface.
template <class I>
PlatComPtr<I> FioWizard_Interface(IKvFileIOManager* manager, DWORD formatId, bool readers) {
  // Either kind of class object is held as a plain IUnknown; the QueryInterface below decides
  // whether it carries the wanted interface.
  PlatComPtr<IUnknown> object;
  HRESULT hr;
  if (readers)
    hr = manager->GetReaderClass(reinterpret_cast<IKvReadFileClass**>(object.put()), static_cast<LONG>(formatId));
  else
    hr = manager->GetRendererClass(reinterpret_cast<IKvRenderFileClass**>(object.put()), static_cast<LONG>(formatId));
  if (FAILED(hr) || !object) return nullptr;
  PlatComPtr<I> wanted;
  if (FAILED(object->QueryInterface(PlatIidOf<I>(), wanted.putVoid()))) wanted = nullptr;
  return wanted;
}

// Contexts 1 to 3 each ask one state and 4 needs two of them; 0 and unlisted values show the
// wizard without asking.
bool FioWizard_Wanted(IKvFioInstallWizard* wizard, _FioWizardContext_ context) {
  switch (context) {
    case 1: return wizard->StateQuery2() != 0;
    case 2: return wizard->StateQuery3() != 0;
    case 3: return wizard->StateQuery1() != 0;
    case 4: return wizard->StateQuery3() != 0 && wizard->StateQuery1() != 0;
    default: return true;
  }
}

}  // namespace

HRESULT KvShowFioInstallWizard(HWND owner, IKvFileIOManager* manager, DWORD formatId, BOOL readers,
                               _FioWizardContext_ context, int flag) {
  if (!manager) return S_FALSE;
  PlatComPtr<IKvFioInstallWizard> wizard = FioWizard_Interface<IKvFioInstallWizard>(manager, formatId, readers != 0);
  if (!wizard) return S_FALSE;
  return FioWizard_Wanted(wizard.get(), context) ? wizard->Show(owner, flag) : S_FALSE;
}

HRESULT KvShowFioInstallWizard(HWND owner, IKvFileIOManager* manager, LPCWSTR path, _FioWizardContext_ context,
                               int flag) {
  if (!manager || !path) return S_FALSE;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return S_FALSE;
  WCHAR copy[260];
  lstrcpynW(copy, path, 260);
  // Stays negative unless a lookup fills it, so the check after CloseHandle also stops a not-ready
  // result that came without a position.
  LONG position = -1;
  HRESULT hr = manager->FindReaderForOpenFile(file, copy, &position);
  // A known format whose plug-in is not ready is what the wizard is for.
  if (hr == KVERR_FORMATPLUGININIT) hr = S_OK;
  else if (FAILED(hr) && hr != KVERR_UNSUPPORTEDFILETYPE) {
    // An unsupported type is final, but other failures on the open file get a second try by path.
    hr = manager->FindReaderForPath(copy, &position);
    if (hr == KVERR_FORMATPLUGININIT) hr = S_OK;
  }
  // Closed before the wizard opens, so the file is not held while the user works in it.
  CloseHandle(file);
  if (FAILED(hr) || position < 0) return S_FALSE;
  return KvShowFioInstallWizard(owner, manager, static_cast<DWORD>(position), TRUE, context, flag);
}

HRESULT KvFioValidateTemplate(HWND owner, IKvFileIOManager* manager, DWORD formatId, BOOL renderers,
                              void* templateRecord, DWORD mode, DWORD context, int* result1, int* result2, int a,
                              int b) {
  // Set ahead of the early returns, so the caller's flags are defined even without a validator.
  if (result1) *result1 = 1;
  if (result2) *result2 = 0;
  if (!manager) return S_FALSE;
  PlatComPtr<IKvFioTemplateValidator> validator =
      FioWizard_Interface<IKvFioTemplateValidator>(manager, formatId, renderers == 0);
  if (!validator) return S_FALSE;
  HRESULT hr = S_FALSE;
  // Only context 1 lets the validator decline through NeedsCheck; other values go straight to
  // Check.
  if (context != 1 || validator->NeedsCheck(mode))
    hr = validator->Check(owner, templateRecord, mode, a, b, result1, result2);
  return hr;
}
