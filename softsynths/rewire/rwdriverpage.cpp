// The ReWire mixer host's driver page: whether the program is the ReWire
// mixer, the devices offered as soft synths (a check box each), and a
// Refresh that makes the program the mixer once the other one has gone.
#include <string>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/listview.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwpagebase.h"

namespace {

// Puts the driver's state and its device list into a property page and turns clicks back into
// driver calls. SetObjects has to supply the driver before Build runs, or Build leaves the list
// empty. Build starts a deferred driver, then ShowState reads the flags and Fill copies the
// devices into rows. Handle sends check box changes to CheckChanged and the button to Refresh,
// which ends in ShowState again. The shared filling_ flag keeps the page's own check changes from
// being taken for the user's.
constexpr int kRwDpList = 1236;
constexpr int kRwDpRefresh = 1246;
constexpr int kRwDpStatus = 1249;
constexpr int kRwDpLabel = 1300;
constexpr char16_t kRwDpClass[] = u"KV.ReWireDriverPage";
constexpr char16_t kRwDpNoDevices[] = u"No ReWire devices are installed on this system.";
constexpr char16_t kRwDpRefused[] =
    u"TARN is not a ReWire Mixer Application. Another ReWire Mixer Application is running.";
constexpr char16_t kRwDpMixer[] = u"TARN is a ReWire Mixer Application";
constexpr char16_t kRwDpAskClose[] =
    u"Close the Active ReWire Host on your system and Click OK to make TARN the active host.";
constexpr char16_t kRwDpAskAgain[] = u"A ReWire Host is Still active on your system. \n\nDo you want to try again?.";

// The RECT is not a true rectangle here: right and bottom are passed on as width and height.
// RECT{8, 64, 442, 210} gives a control 442 wide and 210 high at 8, 64.
HWND RwDp_Control(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, RECT r, int id) {
  return CreateWindowExW(0, cls, text, WS_CHILD | style, r.left, r.top, r.right, r.bottom, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

class KvReWireDriverPage final : public RwPageBase<KvReWireDriverPage> {
 public:
  static constexpr const char16_t* kClassName = kRwDpClass;
  ~KvReWireDriverPage() override { SetObjects(0, nullptr); }

  void Build() {
    const DWORD v = WS_VISIBLE;
    RwDp_Control(window_, u"STATIC", u"TARN is a ReWire host", v, RECT{8, 8, 440, 34}, kRwDpStatus);
    RwDp_Control(window_, u"STATIC", u"Select ReWire &Devices to be available as Soft Synths:", v,
                 RECT{8, 46, 440, 14}, kRwDpLabel);
    list_ = RwDp_Control(window_, WC_LISTVIEWW, u"",
                         v | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                             LVS_SHAREIMAGELISTS,
                         RECT{8, 64, 442, 210}, kRwDpList);
    // A zero mask in wParam makes the call set the whole extended style, not just selected bits.
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const char16_t* columns[] = {u" ", u"Name", u"ReWire Version"};
    AddColumns(list_, columns, 3);
    RwDp_Control(window_, u"BUTTON", u"&Refresh", v | WS_TABSTOP | BS_PUSHBUTTON, RECT{370, 286, 80, 24},
                 kRwDpRefresh);
    // Has to come before ShowState: a driver still waiting to start has no devices to list.
    if (driver_) driver_->StartIfDeferred();
    ShowState();
  }
  void Forget() { list_ = nullptr; }
  // The old driver is released first, so after any failure the page holds none. A count of zero
  // just lets go, which is how the destructor uses it.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    if (driver_) driver_->Release();
    driver_ = nullptr;
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    IKvSoftSynthClass* synth = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IKvSoftSynthClass, reinterpret_cast<void**>(&synth))) || !synth)
      return E_NOINTERFACE;
    // The cast adds no reference, so the one QueryInterface gave passes to driver_. An object of
    // another class has to give it back below.
    driver_ = dynamic_cast<KvReWireMixerDriver*>(synth);
    if (!driver_) {
      synth->Release();
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
      if (LOWORD(wParam) == kRwDpRefresh && HIWORD(wParam) == BN_CLICKED) Refresh();
      // Returns 0 for commands of other controls too, so they do not reach DefWindowProcW.
      return 0;
    }
    if (message == WM_NOTIFY && lParam) {
      const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
      if (n->hdr.idFrom == kRwDpList && n->hdr.code == LVN_ITEMCHANGED) CheckChanged(*n);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  void SetCheck(int row, bool on) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // List views number the check box images from 1: 1 is empty, 2 is ticked. The mask limits the
    // change to those bits, so selection and focus stay. Setting the state sends LVN_ITEMCHANGED
    // before the call returns, so callers set filling_ first.
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }

  // Status text, list and Refresh as the driver stands now.
  void ShowState() {
    // Without a driver the texts and controls stay as Build made them.
    if (!driver_ || !window_) return;
    const DWORD flags = driver_->Flags();
    const bool unusable = (flags & kRwDrvUnusable) != 0;
    const bool unavailable = (flags & kRwDrvUnavailable) != 0;
    // Unusable is tested first because the unavailable flag can be set along with it, and the more
    // exact text should win.
    SetDlgItemTextW(window_, kRwDpStatus, unusable ? kRwDpNoDevices : unavailable ? kRwDpRefused : kRwDpMixer);
    for (int id : {kRwDpLabel, kRwDpList, kRwDpRefresh}) ShowWindow(GetDlgItem(window_, id), unusable ? SW_HIDE : SW_SHOW);
    // Refresh and the list are enabled in opposition: while another program is the mixer only
    // Refresh works, and once this one is the mixer only the list does.
    EnableWindow(GetDlgItem(window_, kRwDpRefresh), unavailable ? TRUE : FALSE);
    EnableWindow(list_, unavailable ? FALSE : TRUE);
    Fill();
    InvalidateRect(window_, nullptr, TRUE);
  }

  void Fill() {
    filling_ = true;
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    // Devices returns a vector by value, so the loop runs over a copy, without holding the driver
    // lock.
    const std::vector<KvRwListedDevice> devices = driver_->Devices();
    for (size_t i = 0; i < devices.size(); ++i) {
      const KvRwListedDevice& d = devices[i];
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = const_cast<LPWSTR>(u"");
      // The row carries the device's index in the driver's list, which CheckChanged hands to
      // SetDeviceEnabled. It holds only while that list keeps its order, so the rows must be
      // refilled after the devices are read anew.
      item.lParam = static_cast<LPARAM>(i);
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      const char16_t* version = d.versionCode == RW_DEVICE_VERSION_1   ? u"ReWire 1.0"
                                : d.versionCode == RW_DEVICE_VERSION_2 ? u"ReWire 2.0"
                                                                       : u"Unknown";
      SetCell(list_, static_cast<int>(i), 1, d.description.deviceName.c_str());
      SetCell(list_, static_cast<int>(i), 2, version);
      SetCheck(static_cast<int>(i), d.enabled());
    }
    FitColumns(list_, 3);
    filling_ = false;
  }

  void CheckChanged(const NMLISTVIEW& n) {
    if (filling_ || !driver_ || !(n.uChanged & LVIF_STATE)) return;
    // Selecting or focusing a row also arrives as a state change. Only a difference in the image
    // bits means the box itself changed.
    if (((n.uNewState ^ n.uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
    // The image number sits in bits 12 to 15: a newly ticked box has 0x2000 there, which shifts
    // down to 2.
    const bool checked = ((n.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = n.iItem;
    if (!SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
    filling_ = true;
    // A device whose soft synth is in use keeps its box as it was.
    if (driver_->SetDeviceEnabled(static_cast<size_t>(item.lParam), checked) != S_OK) {
      SetCheck(n.iItem, !checked);
    } else {
      MarkDirty();
    }
    filling_ = false;
  }

  // Asks the user to close the other mixer, then tries until the program
  // is the mixer or the user gives up.
  void Refresh() {
    if (!driver_) return;
    if (MessageBoxW(window_, kRwDpAskClose, kRwPageTitle, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK) return;
    for (;;) {
      // S_OK alone is not enough: the flag is read afterwards to see that the role was really
      // obtained.
      if (driver_->Start(true) == S_OK && !(driver_->Flags() & kRwDrvUnavailable)) break;
      if (MessageBoxW(window_, kRwDpAskAgain, kRwPageTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) break;
    }
    // Reached after success and after giving up alike, since each Start may have changed the flags
    // or the devices.
    ShowState();
  }

  KvReWireMixerDriver* driver_ = nullptr;  // one reference, from SetObjects
  HWND list_ = nullptr;
  bool filling_ = false;
};

}  // namespace

// No driver is handed over here; the page gets it later through SetObjects.
HRESULT KvReWireMixerDriver::CreatePropertyPage(REFIID iid, void** out) {
  return kvvsti::VstiMakePage<KvReWireDriverPage>(iid, out);
}
