// The driver's settings page without a screen: the fields show the device's
// values, are checked when they are left, the priority list selects the
// device's priority, and the saved channel values read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwaudiodevice.h"
#include "kaudio/audiodrvs/ReWire/rwdeviceside.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "tests/kaudio/audiodrvs/ReWire/rwfake_engine.h"

namespace {

// Drives the settings page through its COM interface and plain window messages, with a real device
// object behind it. Each test hands the device to the page, activates the page inside a hidden
// parent window, and finds the controls by id in the pane that activation creates. Text goes in
// through a helper that moves the focus, and results are read from both the control and the
// device's settings. A recording site stands in for the host where change notices matter.
std::u16string RwPageTest_Text(HWND field) {
  WCHAR text[64] = {};
  GetWindowTextW(field, text, 64);
  return text;
}

// Types into a field and leaves it for the priority list, as a user does:
// the field itself tells the page it was left.
void RwPageTest_Enter(HWND pane, int id, const char16_t* text) {
  // The field must hold the focus first, because the check runs when focus leaves it. SetFocus
  // delivers its messages before returning, so callers can read the result straight away.
  HWND field = GetDlgItem(pane, id);
  SetFocus(field);
  SetWindowTextW(field, text);
  SetFocus(GetDlgItem(pane, 1007));
}

TEST(RwSettingsPage, FieldsAreCheckedOnLeavingAndTheValuesAreSaved) {
  auto* device = new RwAudioDevice(4, 2, true, -2);
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"ReWire Driver");
  CoTaskMemFree(info.pszTitle);
  IUnknown* object = static_cast<IKvMultiPortDevice*>(device);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  // One page serves exactly one device. The single object is set again afterwards, so the rest of
  // the test does not depend on what the refused call left behind.
  EXPECT_EQ(page->SetObjects(2, &object), E_UNEXPECTED);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);

  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 220, 220, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 204, 204};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  ASSERT_NE(pane, nullptr);
  // The device was built with 4 stereo channels, which the field shows as 4 / 2 = 2 ports. The
  // mono field shows its 2 unchanged.
  EXPECT_EQ(RwPageTest_Text(GetDlgItem(pane, 1251)), u"2");  // ports, not channels
  EXPECT_EQ(RwPageTest_Text(GetDlgItem(pane, 1255)), u"2");
  EXPECT_EQ(SendMessageW(GetDlgItem(pane, 1007), CB_GETCURSEL, 0, 0), 5);  // "Lowest"

  // The rows run in order on one device, so the column not being typed carries over from earlier
  // rows. Stereo is capped at 26 ports, stored as 52 channels; mono 5 goes up to the even 6, and
  // 40 is capped at 32. A negative number becomes 0, and an emptied mono field gets its previous
  // 32 back.
  struct Case {
    int id;
    const char16_t* typed;
    const char16_t* shown;
    int32_t stereo, mono;
  } cases[] = {{1251, u"30", u"26", 52, 2}, {1255, u"5", u"6", 52, 6},   {1255, u"40", u"32", 52, 32},
               {1251, u"-3", u"0", 0, 32},  {1251, u"x", u"0", 0, 32},    {1255, u"", u"32", 0, 32}};
  for (const Case& c : cases) {
    RwPageTest_Enter(pane, c.id, c.typed);
    EXPECT_EQ(RwPageTest_Text(GetDlgItem(pane, c.id)), c.shown) << static_cast<int>(c.id);
    EXPECT_EQ(device->Settings().extraStereo, c.stereo);
    EXPECT_EQ(device->Settings().extraMono, c.mono);
  }
  HWND priority = GetDlgItem(pane, 1007);
  SendMessageW(priority, CB_SETCURSEL, 0, 0);
  // CB_SETCURSEL does not notify the parent, so the selection change a user would cause is sent by
  // hand. Row 0 stands for priority 15.
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1007, CBN_SELCHANGE), reinterpret_cast<LPARAM>(priority));
  EXPECT_EQ(device->Settings().priority, 15);

  // The values the page set are saved under the device's sub key and read
  // back with the rules applied.
  std::u16string key = std::u16string(RW_REGISTRY_KEY) + u"\\" + kRwDeviceName;
  // Starts without the sub key, to show that saving fails rather than creating it.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  EXPECT_NE(RwDeviceSide_WriteSettings(52, 6), ERROR_SUCCESS);  // no sub key yet
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // The numbers are passed in directly; the device itself holds 0 and 32 after the last case.
  ASSERT_EQ(RwDeviceSide_WriteSettings(52, 6), ERROR_SUCCESS);
  DWORD value = 0, bytes = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"ExtraChannels", RRF_RT_REG_DWORD, nullptr, &value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 52u);
  int32_t stereo = 0, mono = 0;
  DWORD allow = 0;
  RwDeviceSide_ReadSettings(&stereo, &mono, &allow);
  EXPECT_EQ(stereo, 52);
  EXPECT_EQ(mono, 6);
  // Nothing here wrote this value and it started at 0, so the 1 comes from the read itself.
  EXPECT_EQ(allow, 1u);

  // The page leaves its parent window before that window is destroyed, and lets go of the device
  // before the test gives up its own reference.
  page->Deactivate();
  DestroyWindow(parent);
  page->SetObjects(0, nullptr);
  device->Release();
}

// What a host's site hears from the page.
class RwPageTestSite final : public PlatComObject<IPropertyPageSite> {
 public:
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    statuses.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    *locale = 1024;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
  // One entry per notice, in order of arrival, so a test can count them as well as look at the
  // flags.
  std::vector<DWORD> statuses;
};

TEST(RwSettingsPage, AChangedSettingMakesThePageDirtyAndTellsTheSite) {
  auto* device = new RwAudioDevice(4, 2, true, -2);
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  auto site = PlatComPtr<RwPageTestSite>::Adopt(new RwPageTestSite);
  ASSERT_EQ(page->SetPageSite(site.get()), S_OK);
  IUnknown* object = static_cast<IKvMultiPortDevice*>(device);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 220, 220, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 204, 204};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);

  RwPageTest_Enter(pane, 1251, u"2");  // the value it already has
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_TRUE(site->statuses.empty()) << "leaving a field unchanged is no change";
  // 3 ports differ from the 2 the device started with, so this single edit must produce exactly
  // one notice.
  RwPageTest_Enter(pane, 1251, u"3");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  ASSERT_EQ(site->statuses.size(), 1u);
  EXPECT_EQ(site->statuses[0] & PROPPAGESTATUS_DIRTY, static_cast<DWORD>(PROPPAGESTATUS_DIRTY));

  page->Deactivate();
  DestroyWindow(parent);
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  device->Release();
}

}  // namespace
