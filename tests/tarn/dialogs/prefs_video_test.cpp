// The Video page over fake devices: no device leaves only "(None)" and no
// details; one page shows no tabs and two show two; Default All then Cancel
// gives the device its own settings back; a stored text that is no GUID
// chooses "(None)" and stays until a device is picked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/prefs_video.h"
#include "dialogs/prefsheet.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/tabcontrol.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

// The tests fill these members by position, so their order matters. The settings start at a value
// other than 0 because a reset writes 0, and the two must be told apart.
struct VideoTestDevice {
  GUID guid{};
  std::u16string name;
  DWORD flags = 0;
  int pages = 1;
  DWORD settings = 7;  // the device's own settings block
};

// Shared by the device callbacks and the pages through g_videoTest. livePages shows whether the
// host releases its pages, and activations shows when it brings one up.
struct VideoTestWorld {
  std::vector<VideoTestDevice> devices;
  int livePages = 0;  // pages made and not yet released
  int activations = 0;
};
VideoTestWorld* g_videoTest = nullptr;

// A property page that does next to nothing but count. The constructor and destructor keep
// livePages in step with the object's lifetime, so a reference the host fails to release shows up
// as a count above 0.
class VideoTestPage final : public PlatComObject<IPropertyPage> {
 public:
  explicit VideoTestPage(int index) : index_(index) { ++g_videoTest->livePages; }
  ~VideoTestPage() override { --g_videoTest->livePages; }
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Activate(HWND, LPCRECT, BOOL) override {
    ++g_videoTest->activations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    *info = PROPPAGEINFO{};
    info->cb = sizeof *info;
    info->size = SIZE{200, 80};
    // Index 0 gives "Page A" and index 1 "Page B".
    const std::u16string title = u"Page " + std::u16string(1, static_cast<char16_t>(u'A' + index_));
    // By the COM rule for GetPageInfo the caller frees the title, so it must come from
    // CoTaskMemAlloc. The size includes the terminator: "Page A" takes 7 characters of 2 bytes, 14
    // in all.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(WCHAR)));
    lstrcpynW(info->pszTitle, title.c_str(), static_cast<int>(title.size() + 1));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG, IUnknown**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT) override { return S_OK; }
  // S_FALSE means the page has no changes waiting.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  int index_;
};

// Returns null for an index outside the list. The settings callbacks below use the result
// directly, so they may be called only with the index of a listed device.
VideoTestDevice* VideoTest_Device(LONG index) {
  return index >= 0 && index < static_cast<LONG>(g_videoTest->devices.size()) ? &g_videoTest->devices[index] : nullptr;
}

const tKVVIDEOPAGEDEVICES kVideoTestDevices = {
    []() -> LONG { return static_cast<LONG>(g_videoTest->devices.size()); },
    [](LONG index, GUID* guid, LPWSTR name, int length, DWORD* flags) -> BOOL {
      VideoTestDevice* d = VideoTest_Device(index);
      if (!d) return FALSE;
      *guid = d->guid;
      lstrcpynW(name, d->name.c_str(), length);
      *flags = d->flags;
      return TRUE;
    },
    [](LONG index) -> LONG { return VideoTest_Device(index) ? VideoTest_Device(index)->pages : 0; },
    [](LONG, LONG page, IPropertyPage** out) -> HRESULT {
      *out = new VideoTestPage(page);  // one reference, the page's
      return S_OK;
    },
    [](LONG) -> IUnknown* { return nullptr; },
    [](LONG index, BYTE** block, DWORD* size) -> HRESULT {
      *block = reinterpret_cast<BYTE*>(&VideoTest_Device(index)->settings);
      *size = sizeof(DWORD);
      // The block handed out is the device's own field, not a copy. Whoever wants the old settings
      // later must copy them before a reset writes 0 in the same place.
      return S_OK;
    },
    [](LONG index, const BYTE* block) -> HRESULT {
      // Puts a kept block back into the device; this is the call that undoes a reset.
      std::memcpy(&VideoTest_Device(index)->settings, block, sizeof(DWORD));
      return S_OK;
    },
    [](LONG index) -> HRESULT {
      // A reset is visible as settings 0.
      VideoTest_Device(index)->settings = 0;
      return S_OK;
    },
    nullptr,
};

class PrefsVideo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    g_videoTest = &world_;
    VideoPage_SetDevices(&kVideoTestDevices);
    Prefs_SetApplyServices(nullptr);
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  }
  void TearDown() override {
    // Closing comes first: the hosted pages are released with the sheet, and their destructors
    // still count through g_videoTest, which is cleared last.
    Close();
    EXPECT_EQ(world_.livePages, 0) << "every hosted page is released";
    VideoPage_SetDevices(nullptr);
    g_videoTest = nullptr;
  }
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_VIDEO, FALSE, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  void Close() {
    // The window goes before the sheet record that its pages work on.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    window_ = nullptr;
    sheet_ = nullptr;
  }
  // Item 0 is "(None)", so the device at index n of the world is item n + 1. The selection change
  // is reported by hand because CB_SETCURSEL does not notify the page.
  void ChooseDevice(LRESULT item) {
    HWND c = GetDlgItem(page_, IDC_VIDEO_DEVICE);
    SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_VIDEO_DEVICE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
  }
  LRESULT Chosen() { return SendDlgItemMessageW(page_, IDC_VIDEO_DEVICE, CB_GETCURSEL, 0, 0); }
  std::u16string Details() {
    WCHAR text[512] = {};
    GetDlgItemTextW(page_, IDC_VIDEO_DETAILS, text, 512);
    return text;
  }
  HWND Tabs() { return GetDlgItem(page_, IDC_VIDEO_TABS); }

  VideoTestWorld world_;
  std::unique_ptr<tKVPREFS> live_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

// The world starts with no devices, so the list is left with its fixed first item, and the
// controls that depend on a device are disabled or hidden.
TEST_F(PrefsVideo, WithoutADeviceTheListHoldsOnlyNoneAndNoDetails) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_VIDEO_DEVICE, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(Chosen(), 0);
  EXPECT_EQ(Details(), u"");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_VIDEO_RECOMPRESS)));
  EXPECT_FALSE(IsWindowVisible(Tabs()));
}

TEST_F(PrefsVideo, OnePageShowsNoTabsAndTwoShowTwoTabs) {
  PrefsTestTexts texts;
  // The GUIDs differ only in their first field, 1 and 2, and the last number in each entry is the
  // device's count of pages.
  world_.devices = {{GUID{1, 0, 0, {}}, u"Monitor One", 0x1 | 0x200, 1}, {GUID{2, 0, 0, {}}, u"Monitor Two", 0x2, 2}};
  ASSERT_NE(Open(), nullptr);
  ShowWindow(window_, SW_SHOW);
  ChooseDevice(1);
  // The single page is hosted even though no tab is shown for it.
  EXPECT_EQ(world_.livePages, 1);
  EXPECT_FALSE(IsWindowVisible(Tabs()));
  PrefsTest_ExpectGolden(window_, "prefs_video_onepage");
  WCHAR guid[64] = {};
  lstrcpynW(guid, sheet_->pPrefs->externalMonitorDeviceGUID, 64);
  // The GUID is stored as text without braces; a first field of 1 becomes eight hex digits,
  // 00000001.
  EXPECT_EQ(std::u16string(guid), u"00000001-0000-0000-0000-000000000000");
  ChooseDevice(2);
  // Two pages belong to the new device; a count of 3 would mean that the first device's page was
  // still held.
  EXPECT_EQ(world_.livePages, 2) << "the first device's page went";
  EXPECT_TRUE(IsWindowVisible(Tabs()));
  EXPECT_EQ(SendMessageW(Tabs(), KVTCM_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(Tabs(), KVTCM_GETCURSEL, 0, 0), 0);
  PrefsTest_ExpectGolden(window_, "prefs_video_twotabs");
  // The user picks the second tab.
  const int before = world_.activations;
  // The tab control's own selection is not touched here. The 1 in the command's high word names
  // the second tab, counting from 0, and the page has to move the selection itself.
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_VIDEO_TABS, 1), reinterpret_cast<LPARAM>(Tabs()));
  // Switching tabs activates one page, the newly chosen one.
  EXPECT_EQ(world_.activations, before + 1);
  EXPECT_EQ(SendMessageW(Tabs(), KVTCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(sheet_->fDirty);
}

TEST_F(PrefsVideo, DefaultAllThenCancelGivesTheDeviceItsOwnSettingsBack) {
  world_.devices = {{GUID{1, 0, 0, {}}, u"Monitor One", 0, 1, 7}};
  // The stored text matches the device's GUID, so the page opens with it already chosen, as item
  // 1.
  lstrcpynW(live_->externalMonitorDeviceGUID, u"00000001-0000-0000-0000-000000000000", KVPREFS_PATHCHARS);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Chosen(), 1);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_VIDEO_DEFAULT_ALL, BN_CLICKED), 0);
  EXPECT_EQ(world_.devices[0].settings, 0u) << "the device reset itself";
  // The second press finds the settings already at 0. If the page took a new backup here, Cancel
  // would restore 0 instead of 7, so the first backup has to be kept.
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_VIDEO_DEFAULT_ALL, BN_CLICKED), 0);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(world_.devices[0].settings, 7u) << "the settings from before the first Default All";
}

TEST_F(PrefsVideo, AStoredTextThatIsNoGuidChoosesNoneAndStaysUntilAPick) {
  // A device whose GUID is all zero would match a parse that failed silently.
  world_.devices = {{GUID{}, u"Zero Monitor", 0, 1}};
  lstrcpynW(live_->externalMonitorDeviceGUID, u"not a guid", KVPREFS_PATHCHARS);
  ASSERT_NE(Open(), nullptr);
  // The zero GUID device is item 1, so 0 shows that the unreadable text was not taken for a GUID
  // of zeros.
  EXPECT_EQ(Chosen(), 0);
  EXPECT_EQ(std::u16string(sheet_->pPrefs->externalMonitorDeviceGUID), u"not a guid");
  // Showing "(None)" for such a text does not count as a change by the user.
  EXPECT_FALSE(sheet_->fDirty);
  ChooseDevice(1);
  // Only the pick replaces the stored text, here with the device's own GUID, which is all zeros.
  EXPECT_EQ(std::u16string(sheet_->pPrefs->externalMonitorDeviceGUID), u"00000000-0000-0000-0000-000000000000");
  // OK carries the new text from the working copy to the live record.
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(std::u16string(live_->externalMonitorDeviceGUID), u"00000000-0000-0000-0000-000000000000");
}

}  // namespace
