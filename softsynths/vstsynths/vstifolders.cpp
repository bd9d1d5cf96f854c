// The instrument host's settings page: the folders searched for
// instruments and the list of the libraries found, each with a check box
// that offers it as a soft synth or not, and a rescan on request.
#include <cstring>
#include <new>
#include <string>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/listview.h"
#include "softsynths/common/synthglyphs.h"
#include "softsynths/common/synthhelp.h"
#include "softsynths/vstsynths/vstidriver.h"
#include "softsynths/vstsynths/vstipagebase.h"
#include "tarnk/browse/folderdlg.h"

namespace kvvsti {
namespace {

// Runs a settings page that edits two search folders, starts scans and marks which of the driver's
// records are offered. The page keeps no copy of the records: each row carries an index into the
// driver's list, so the rows must be rebuilt after a scan. SetObjects has to come before Activate,
// since Activate fills the controls from the driver. Window messages reach Handle, which passes
// them to Browse, Rescan or CheckChanged. The filling_ flag is up while the code itself changes
// controls, so that the notifications this causes are not taken for the user's.
constexpr int kVstiFpFolder0 = 1230;
constexpr int kVstiFpFolder1 = 1232;
constexpr int kVstiFpFolder2 = 1234;
// Each browse button's number is that of its edit box plus one. Folder 0 has no button, as its box
// is read-only.
constexpr int kVstiFpBrowse1 = 1233;
constexpr int kVstiFpBrowse2 = 1235;
constexpr int kVstiFpList = 1236;
constexpr int kVstiFpStatus = 1240;
constexpr int kVstiFpRefresh = 1246;
constexpr int kVstiFpWidth = 460;
constexpr int kVstiFpHeight = 320;
constexpr char16_t kVstiFpClass[] = u"KV.VSTiFoldersPage";
constexpr char16_t kVstiFpQuestion[] =
    u"This command will rescan all folders selected for VST Instruments.\n\nAre you sure you want to proceed?";


// Folds just A to Z, by adding 32 ('A' is 65, 'a' is 97). C:\VST and c:\vst thus count as the same
// folder and cause no scan, while accented letters have to match exactly.
bool VstiFpSameCaseless(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

HWND VstiFpControl(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h, int id) {
  // For a child window the menu argument holds the control's number, by which GetDlgItem and
  // WM_COMMAND know it later.
  return CreateWindowExW(0, cls, text, WS_CHILD | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

class CKvVstiFoldersPage final : public PlatComObject<IPropertyPage> {
 public:
  ~CKvVstiFoldersPage() override {
    // With a count of 0, SetObjects just gives back the reference to the driver.
    SetObjects(0, nullptr);
    SynthGlyphs_Free(&glyphs_);
  }

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    // One window at a time: Deactivate clears window_, after which the page can be activated
    // again.
    if (window_) return E_UNEXPECTED;
    // The window class is registered once for the process, however many pages are made.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW c{};
      c.lpfnWndProc = PlatPageWindowProc<CKvVstiFoldersPage>;
      c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      c.lpszClassName = kVstiFpClass;
      RegisterClassW(&c);
      registered = true;
    }
    // WS_EX_CONTROLPARENT lets the Tab key reach the controls inside the page. The page itself
    // goes along as the creation parameter for the window procedure.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kVstiFpClass, u"", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                              rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, this);
    if (!window_) return E_FAIL;
    const DWORD v = WS_VISIBLE;
    VstiFpControl(window_, u"STATIC", u"&Default VSTi search folder:", v, 8, 10, 170, 14, 1243);
    VstiFpControl(window_, u"Edit", u"", v | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 180, 8, 270, 20,
                  kVstiFpFolder0);
    // Creation order sets the tab order, and a label's underlined letter moves the focus to the
    // next control that can take it, so a label has to be made just before its box.
    VstiFpControl(window_, u"STATIC", u"Alternate VSTi search folder &1:", v, 8, 40, 170, 14, 1244);
    VstiFpControl(window_, u"Edit", u"", v | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 180, 38, 196, 20,
                  kVstiFpFolder1);
    VstiFpControl(window_, u"BUTTON", u"&Browse...", v | WS_TABSTOP | BS_PUSHBUTTON, 380, 37, 70, 22, kVstiFpBrowse1);
    VstiFpControl(window_, u"STATIC", u"Alternate VSTi search folder &2:", v, 8, 70, 170, 14, 1245);
    VstiFpControl(window_, u"Edit", u"", v | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 180, 68, 196, 20,
                  kVstiFpFolder2);
    VstiFpControl(window_, u"BUTTON", u"B&rowse...", v | WS_TABSTOP | BS_PUSHBUTTON, 380, 67, 70, 22, kVstiFpBrowse2);
    VstiFpControl(window_, u"STATIC", u"Select VST &instruments to be available as Soft Synths:", v, 8, 100, 340,
                  14, -1);
    list_ = VstiFpControl(window_, WC_LISTVIEWW, u"",
                          v | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 8, 118, 442,
                          160, kVstiFpList);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    // The status icons; the page keeps the lists.
    if (!glyphs_.lists[0]) SynthGlyphs_Load(&glyphs_);
    SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(glyphs_.lists[0]));
    const char16_t* columns[] = {u" ", u"Name", u"Vendor", u"Location"};
    for (int i = 0; i < 4; ++i) {
      LVCOLUMNW c{};
      c.mask = LVCF_TEXT | LVCF_WIDTH;
      c.pszText = const_cast<LPWSTR>(columns[i]);
      // A starting width; Fill sizes the columns once there is a driver to list.
      c.cx = 80;
      SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    // Made without WS_VISIBLE: Rescan shows this line during a scan and hides it afterwards.
    VstiFpControl(window_, u"STATIC", u"Adding...", 0, 8, 290, 300, 14, kVstiFpStatus);
    VstiFpControl(window_, u"BUTTON", u"&Refresh", v | WS_TABSTOP | BS_PUSHBUTTON, 370, 286, 80, 24, kVstiFpRefresh);
    ShowFolders();
    Fill();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (window_) DestroyWindow(window_);
    // DestroyWindow takes the child controls with it, so both handles are dropped here; Show, Move
    // and Apply test window_ before using it.
    window_ = list_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return VstiPageInfo(info, SIZE{kVstiFpWidth, kVstiFpHeight});
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // The old driver goes first, so after a failure below the page has none, and ShowFolders,
    // Browse, Fill and Rescan then return at once.
    if (driver_) driver_->Release();
    driver_ = nullptr;
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    IKvSoftSynthClass* synth = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IKvSoftSynthClass, reinterpret_cast<void**>(&synth))) || !synth)
      return E_NOINTERFACE;
    // QueryInterface has added a reference, which driver_ takes over. An object that is not of
    // this driver class has to be released here instead.
    driver_ = dynamic_cast<CKvVstiDriver*>(synth);
    if (!driver_) {
      synth->Release();
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (window_) MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // The edit control tells no loss of focus here: a changed folder is
  // taken, and scanned, when the page is applied.
  HRESULT STDMETHODCALLTYPE Apply() override {
    if (driver_ && window_) {
      bool changed = false;
      // Starts at 1 because folder 0 is shown but not set from this page. Both boxes are gone
      // through before the scan, so two changed folders cost one scan.
      for (DWORD i = 1; i < 3; ++i) {
        WCHAR text[260] = {}, now[260] = {};
        GetDlgItemTextW(window_, i == 1 ? kVstiFpFolder1 : kVstiFpFolder2, text, 260);
        driver_->GetFolder(i, now, 260);
        if (VstiFpSameCaseless(text, now)) continue;
        driver_->SetFolder(i, text);
        changed = true;
      }
      if (changed) Rescan();
    }
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HELP) {
      // Pairs of control number and help number, which are the same here; the pair of zeros ends
      // the table.
      static constexpr tKVHELPMAP kMap[] = {{kVstiFpFolder0, kVstiFpFolder0}, {kVstiFpFolder1, kVstiFpFolder1},
                                            {kVstiFpBrowse1, kVstiFpBrowse1}, {kVstiFpFolder2, kVstiFpFolder2},
                                            {kVstiFpBrowse2, kVstiFpBrowse2}, {kVstiFpList, kVstiFpList},
                                            {kVstiFpRefresh, kVstiFpRefresh}, {0, 0}};
      SynthPage_ContextHelp(window_, nullptr, lParam, kMap);
      return TRUE;
    }
    if (message == WM_COMMAND) {
      const int id = LOWORD(wParam);
      if (id == kVstiFpRefresh && HIWORD(wParam) == BN_CLICKED) {
        // No is the default button, so a stray Enter does not start a scan.
        if (MessageBoxW(window_, kVstiFpQuestion, kVstiPageTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
          Rescan();
      } else if ((id == kVstiFpFolder1 || id == kVstiFpFolder2) && HIWORD(wParam) == EN_CHANGE && !filling_) {
        MarkDirty();
      } else if ((id == kVstiFpBrowse1 || id == kVstiFpBrowse2) && HIWORD(wParam) == BN_CLICKED) {
        Browse(id == kVstiFpBrowse1 ? 1 : 2);
      }
      return 0;
    }
    // Comes while a scan runs, as Rescan hands window_ to the driver. lParam points to a record,
    // which is read for its name and not kept.
    if (message == kVstiScanAdded && lParam) {
      const auto* r = reinterpret_cast<const VstiPlugInRecord*>(lParam);
      const std::u16string text = u"Adding " + std::u16string(r->name) + u" instrument";
      SetDlgItemTextW(window_, kVstiFpStatus, text.c_str());
      return 0;
    }
    if (message == WM_NOTIFY && lParam) {
      const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Other notifications share just the leading header with NMLISTVIEW, so sender and code are
      // tested before CheckChanged reads the rest.
      if (n->hdr.idFrom == kVstiFpList && n->hdr.code == LVN_ITEMCHANGED) CheckChanged(*n);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  // Libraries with either flag stay in the driver's records but get no row, which is why row
  // numbers and record indexes can differ.
  static bool Shown(const VstiPlugInRecord& r) { return !(r.flags & (kVstiRecNotSynth | kVstiRecNoEditor)); }

  void MarkDirty() {
    // Set before the site is told, because the site may ask IsPageDirty from within
    // OnStatusChange.
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

  void ShowFolders() {
    if (!driver_) return;
    // Setting the text of an edit box raises EN_CHANGE, which would mark an untouched page as
    // dirty.
    filling_ = true;
    const int ids[3] = {kVstiFpFolder0, kVstiFpFolder1, kVstiFpFolder2};
    for (DWORD i = 0; i < 3; ++i) {
      WCHAR text[260] = {};
      driver_->GetFolder(i, text, 260);
      SetDlgItemTextW(window_, ids[i], text);
    }
    filling_ = false;
  }

  // The folder picker from the folder now set; the folder chosen is set
  // and scanned at once.
  void Browse(DWORD which) {
    if (!driver_) return;
    WCHAR folder[260] = {};
    driver_->GetFolder(which, folder, 260);
    // Any answer but S_OK leaves the folder, the box and the list as they were.
    if (KvSelectDirectoryDlgEx(window_, u"Browse for VSTi Folder", folder, 260, 1, 0) != S_OK) return;
    std::u16string chosen(folder);
    if (chosen.size() > 3 && chosen.back() == u'\\') chosen.pop_back();
    filling_ = true;
    SetDlgItemTextW(window_, which == 1 ? kVstiFpFolder1 : kVstiFpFolder2, chosen.c_str());
    filling_ = false;
    // The driver gets the same text as the box, so that a later Apply finds no difference and does
    // not scan again.
    driver_->SetFolder(which, chosen.c_str());
    MarkDirty();
    Rescan();
  }

  void SetCheck(int row, bool on) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // The check box is a state image, 1 for empty and 2 for checked, held from bit 12 upwards:
    // checked is 0x2000, empty 0x1000.
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }

  // Failed to load, in use, or ready.
  static int StatusImage(const VstiPlugInRecord& r) {
    // Tested first, so the failed mark wins over an open count.
    if (r.flags & kVstiRecFailed) return kSynthGlyphFailed;
    return r.openCount > 0 ? kSynthGlyphInUse : kSynthGlyphReady;
  }

  void Fill() {
    if (!list_ || !driver_) return;
    // Inserting rows and setting boxes raises LVN_ITEMCHANGED; without the flag CheckChanged would
    // treat each of these as a click and write to the records.
    filling_ = true;
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    const std::vector<VstiPlugInRecord>& records = driver_->Records();
    int row = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      const VstiPlugInRecord& r = records[i];
      if (!Shown(r)) continue;
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
      item.iItem = row;
      item.pszText = const_cast<LPWSTR>(u"");
      // The index of the record, not of the row. If the second of three records is not shown, rows
      // 0 and 1 carry 0 and 2.
      item.lParam = static_cast<LPARAM>(i);
      item.iImage = StatusImage(r);
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      const char16_t* texts[3] = {r.name, r.vendor, r.path};
      for (int c = 0; c < 3; ++c) {
        LVITEMW sub{};
        sub.iSubItem = c + 1;
        sub.pszText = const_cast<LPWSTR>(texts[c]);
        SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
      }
      // A library that failed to load is never shown as offered.
      SetCheck(row, (r.flags & kVstiRecEnabled) && !(r.flags & kVstiRecFailed));
      ++row;
    }
    // Comes after the rows are in. With this setting the last column takes the width left over.
    for (int c = 0; c < 4; ++c) SendMessageW(list_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), LVSCW_AUTOSIZE_USEHEADER);
    filling_ = false;
  }

  void Rescan() {
    if (!driver_) return;
    filling_ = true;
    // The rows go before the scan, since their indexes might not fit the records afterwards.
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    ShowWindow(GetDlgItem(window_, kVstiFpStatus), SW_SHOW);
    const int controls[] = {kVstiFpFolder0, kVstiFpFolder1, kVstiFpBrowse1, kVstiFpFolder2, kVstiFpBrowse2,
                            kVstiFpRefresh};
    // Messages can be handled while the driver works, so the controls that could change a folder
    // or start a second scan are locked until it is done.
    for (int id : controls) EnableWindow(GetDlgItem(window_, id), FALSE);
    driver_->Rescan(true, window_);
    for (int id : controls) EnableWindow(GetDlgItem(window_, id), TRUE);
    ShowWindow(GetDlgItem(window_, kVstiFpStatus), SW_HIDE);
    filling_ = false;
    // Runs after filling_ is lowered, as Fill raises and lowers the flag itself.
    Fill();
  }

  void CheckChanged(const NMLISTVIEW& n) {
    if (filling_ || !driver_ || !(n.uChanged & LVIF_STATE)) return;
    // Selecting or focusing a row arrives here too, but leaves the check bits alike. A click on an
    // empty box goes from 0x1000 to 0x2000, a difference of 0x3000.
    if (((n.uNewState ^ n.uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
    std::vector<VstiPlugInRecord>& records = driver_->MutableRecords();
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = n.iItem;
    // The notification names a row; the record's index comes from the lParam that Fill stored
    // there, and is held against the size before use.
    if (!SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
    const size_t index = static_cast<size_t>(item.lParam);
    if (index >= records.size()) return;
    VstiPlugInRecord& r = records[index];
    // 0x2000 shifted right by 12 gives 2, the checked image.
    const bool checked = ((n.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
    // SetCheck below raises the same notification and would come back into this method. Each way
    // out from here lowers the flag again, or later clicks would be ignored.
    filling_ = true;
    if (checked && (r.flags & kVstiRecFailed)) {
      // A library that failed may load now: it is tried again on request.
      const std::u16string question = u"The VST instrument " + std::u16string(r.name) +
                                       u" failed to load when it was found.\n\nDo you want to try to load it again?";
      if (MessageBoxW(window_, question.c_str(), kVstiPageTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES &&
          driver_->Reprobe(index) == S_OK) {
        // Fetched again after Reprobe, which may have changed the record; the row then takes its
        // name, vendor and path from there.
        const VstiPlugInRecord& now = driver_->Records()[index];
        const char16_t* texts[3] = {now.name, now.vendor, now.path};
        for (int c = 0; c < 3; ++c) {
          LVITEMW sub{};
          sub.iSubItem = c + 1;
          sub.pszText = const_cast<LPWSTR>(texts[c]);
          SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(n.iItem), reinterpret_cast<LPARAM>(&sub));
        }
        SetCheck(n.iItem, (now.flags & kVstiRecEnabled) != 0);
        filling_ = false;
        MarkDirty();
        return;
      }
    }
    if (r.openCount > 0 || (r.flags & (kVstiRecFailed | kVstiRecNotSynth | kVstiRecNoEditor))) {
      // An instrument in use cannot be withdrawn, and one that cannot be
      // offered cannot be checked: the box goes back.
      SetCheck(n.iItem, (r.flags & kVstiRecEnabled) && !(r.flags & kVstiRecFailed));
      filling_ = false;
      return;
    }
    // Goes into the driver's record at once and does not wait for Apply, which deals with the
    // folders. MarkChanged then tells the driver, and MarkDirty the page's site.
    r.flags = checked ? (r.flags | kVstiRecEnabled) : (r.flags & ~kVstiRecEnabled);
    filling_ = false;
    driver_->MarkChanged();
    MarkDirty();
  }

  PlatComPtr<IPropertyPageSite> site_;
  CKvVstiDriver* driver_ = nullptr;  // one reference, from SetObjects
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  tKVSYNTHGLYPHS glyphs_;
  bool dirty_ = false;
  bool filling_ = false;
};

}  // namespace

HRESULT CKvVstiDriver::CreatePropertyPage(REFIID iid, void** out) {
  return VstiMakePage<CKvVstiFoldersPage>(iid, out);
}

}  // namespace kvvsti
