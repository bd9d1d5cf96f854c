// The VST Effects, VST Instruments and ReWire Devices pages of the
// Preferences sheet: each an empty dialog that hosts a settings page another
// component supplies (the effect wrapper, or the soft-synth driver of its
// kind), through a small site that lights the sheet's Apply.
#pragma once

#include "platform/com/proppage.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window.h"

struct IKvMIDIDriverManager;
struct tKVPREFSHEET;

#define IDD_PREFS_VSTFX 2736
#define IDD_PREFS_VSTI 1675
#define IDD_PREFS_REWIRE 1677
#define IDC_PLUGINPAGE_PLACE 1000

// The list views of the plug-in chooser.
#define IDC_PLUGINLIST_AVAILABLE 1659
#define IDC_PLUGINLIST_CURRENT 1077

// Soft-synth driver kinds whose pages the sheet hosts.
#define KVSYNTHKIND_VSTI 1
#define KVSYNTHKIND_REWIRE 5

INT_PTR CALLBACK VstFxPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK VstiPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReWirePage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// The site handed to a hosted page: a status change marks the sheet changed
// and sets the page's own word of the sheet's block.
class PrefsPageSite final : public PlatComObject<IPropertyPageSite> {
 public:
  PrefsPageSite(HWND page, tKVPREFSHEET* sheet, BOOL tKVPREFSHEET::* word) : page_(page), sheet_(sheet), word_(word) {}

  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

 private:
  ~PrefsPageSite() override = default;
  HWND page_;
  tKVPREFSHEET* sheet_;
  BOOL tKVPREFSHEET::* word_;
};

// What the pages reach outside the sheet; null entries are the program's own.
struct tKVPLUGINPAGEENGINE {
  HRESULT (*createVstPage)(IPropertyPageSite* site, IPropertyPage** page);
  HRESULT (*midiDrivers)(IKvMIDIDriverManager** out);
  void (*rebuildPlugInList)();
  void (*refreshSoftSynths)();
};
void PluginPages_SetEngine(const tKVPLUGINPAGEENGINE* engine);

// The item data of the last selected item of the plug-in chooser's
// "Available plug-ins" list, or of its "Current plug-ins" list; 0 for none.
LPARAM PluginList_GetSelectedData(HWND dialog);
LPARAM PlugInPref_GetSelected(HWND dialog);
