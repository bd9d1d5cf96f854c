// The render-template editor: a modal dialog in which the user picks one of
// a renderer's templates, edits the renderer's settings on its own property
// pages (and on the pages of a caller's page provider), and saves or deletes
// templates.
#pragma once

#include "platform/com/proppage.h"
#include "platform/types.h"
#include "tarnk/media/fileio/fiointerfaces.h"

class CKvFileIOManager;
struct tKVTEMPEDIT;

// Controls of the dialog and the windows added at run time.
#define KVTEMPEDIT_IDD 24009
#define KVTEMPEDIT_IDC_TEMPLATES 53001
#define KVTEMPEDIT_IDC_DESCRIPTION 53002
#define KVTEMPEDIT_IDC_TABS 304
#define KVTEMPEDIT_IDC_SITE 305
#define KVTEMPEDIT_IDC_TOOLBAR 306
#define KVTEMPEDIT_CMD_SAVE 307
#define KVTEMPEDIT_CMD_DELETE 308
// The most pages that get a tab.
#define KVTEMPEDIT_MAXTABS 8

// Strings of the kernel's language module.
#define KVTEMPEDIT_IDS_SAVETIP 48277
#define KVTEMPEDIT_IDS_DELETETIP 48278
#define KVTEMPEDIT_IDS_PROJECTDEFAULT 48279
#define KVTEMPEDIT_IDS_NOSAVEDEFAULT 48280
#define KVTEMPEDIT_IDS_NOSAVEBUILTIN 48281
#define KVTEMPEDIT_IDS_NOSAVEUNTITLED 48282
#define KVTEMPEDIT_IDS_NODELETEDEFAULT 48283
#define KVTEMPEDIT_IDS_NODELETEBUILTIN 48284
#define KVTEMPEDIT_IDS_NONAME 48285
#define KVTEMPEDIT_IDS_UNTITLED 48287
#define KVTEMPEDIT_IDS_UNTITLEDDESC 48288
#define KVTEMPEDIT_IDS_OVERWRITE 48289
#define KVTEMPEDIT_IDS_CANTLOAD 48290

// The one page site of an editor. It lives in a fixed global block that the
// editor frees itself once the dialog has closed.
class CKvTempEditPageSite final : public PlatHeldComObject<IPropertyPageSite> {
 public:
  explicit CKvTempEditPageSite(tKVTEMPEDIT* editor) : editor_(editor) {}
  static CKvTempEditPageSite* Create(tKVTEMPEDIT* editor);
  static void Destroy(CKvTempEditPageSite* site);

  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

 private:
  [[maybe_unused]] tKVTEMPEDIT* editor_;
};

// One page of the editor.
struct tKVTEMPEDITPAGE {
  PROPPAGEINFO info;
  LONG index;  // -1 until the page was obtained
  IKvTemplatePage* page;
  BOOL active;
};

// The state of one open editor.
struct tKVTEMPEDIT {
  IUnknown* renderer;
  IKvRenderFileClass* rendererClass;
  CKvFileIOManager* manager;  // not counted
  IKvTemplatePageProvider* provider;
  IUnknown* providerObject;
  BYTE* providerData;
  DWORD providerDataSize;
  LONG rendererPosition;
  HWND owner;
  DWORD currentTemplate;
  DWORD startingTemplate;
  DWORD context[4];  // w1 to w4, given to every renderer page
  DWORD ignored[2];
  DWORD context5;  // nonzero: templates with an audio word above 1 are not listed
  HWND dialog;
  RECT dialogRect;
  int startWidth, startHeight;
  int width, height;
  tKVTEMPEDITPAGE* pages;
  DWORD pageCount;
  int largestPageWidth, largestPageHeight;
  DWORD currentPage;
  CKvTempEditPageSite* site;
  HWND siteWindow;
  RECT siteRect;
  int tabStripHeight;
  HWND tabControl;
  HWND toolbar;
  HWND templateList;
  RECT templateListRect;
  HWND descriptionBox;
  RECT descriptionRect;
};

// Runs the editor over a renderer that has pages; the dialog's result as an
// HRESULT (S_OK for OK, S_FALSE for Cancel).
HRESULT KvTempEdit_Run(CKvFileIOManager* manager, IUnknown* renderer, LONG position, HWND owner,
                       DWORD* templateIndex, const DWORD context[5], const DWORD ignored[2],
                       IKvTemplatePageProvider* provider);

INT_PTR CALLBACK KvTempEdit_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Pages, their windows and the layout.
DWORD KvTempEdit_BuildPages(tKVTEMPEDIT* e);
BOOL KvTempEdit_CreateWindows(tKVTEMPEDIT* e);
void KvTempEdit_LabelTabs(tKVTEMPEDIT* e);
void KvTempEdit_ShowPage(tKVTEMPEDIT* e, DWORD page);
void KvTempEdit_FreePages(tKVTEMPEDIT* e);
// The shown page, or null.
IKvTemplatePage* KvTempEdit_ShownPage(const tKVTEMPEDIT* e);
// Tells the shown page that its template or the provider's data changed.
void KvTempEdit_TemplateChanged(const tKVTEMPEDIT* e);

// The template list, the description and the provider's data.
void KvTempEdit_FillTemplateList(tKVTEMPEDIT* e);
void KvTempEdit_UpdateDescription(tKVTEMPEDIT* e);
void KvTempEdit_LoadProviderData(tKVTEMPEDIT* e);
void KvTempEdit_OnSelectTemplate(tKVTEMPEDIT* e);
void KvTempEdit_OnSave(tKVTEMPEDIT* e);
void KvTempEdit_OnOK(tKVTEMPEDIT* e);
void KvTempEdit_OnDelete(tKVTEMPEDIT* e);
