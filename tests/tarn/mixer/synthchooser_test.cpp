// The soft-synth chooser over a fake list of soft-synth drivers: with no
// ReWire device on offer it is one list of the synths; when the
// preferences its button opens bring a ReWire device, it turns into the
// sheet of two pages, whose ReWire page offers that device and gives it as
// the choice.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mixer/synthchooser.h"
#include "mixer/synthprops.h"
#include "platform/com/taskmem.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/propsheet.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/synthinfo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/imididrivers.h"
#include "tests/tarn/playback/busmodel_fixture.h"

namespace {

// Runs the soft-synth chooser against fake COM drivers and plays the user from inside its modal
// loop. The fixture gives the mixer a manager with one VST and one ReWire driver; the manager
// hands them out through an enumerator, and each driver describes its devices by index. While the
// chooser is modal, its owner window receives idle messages and spends one queued step on each,
// reading lists and pressing buttons. The steps, their position and the current fixture are
// static, so they must be in place before the chooser opens and be reset between tests.
constexpr int kScTestList = 1077;
constexpr int kScTestPrefsButton = 1713;

// Copies the text into COM task memory, which the receiver frees with CoTaskMemFree. The size
// counts the terminator: "Rack" takes (4 + 1) * 2 = 10 bytes.
LPWSTR ScTest_Text(const std::u16string& text) {
  const size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(out, text.c_str(), bytes);
  return out;
}

// A soft-synth driver of one kind offering named devices; a ReWire driver
// says it is not enabled until its devices appear.
class ScTestDriver final : public PlatComObject<IKvSoftSynthClass> {
 public:
  ScTestDriver(DWORD kind, std::vector<std::u16string> names) : kind_(kind), names_(std::move(names)) {}
  bool enabled = true;
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryService(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD) override {
    b[0] = 0;
    return S_OK;
  }
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return KVMIDIDRV_SOFTSYNTH; }
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return kind_; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) override {
    // Tested before the index, so a disabled driver answers with an error and not with the S_FALSE
    // that means the end of the list.
    if (!enabled) return KVERR_NOTENABLED;
    // S_FALSE ends the enumeration: with one name, index 0 fills the info and index 1 stops.
    if (index >= names_.size()) return S_FALSE;
    info->kind = kind_;
    info->id1 = index + 1;
    // Both slots get an allocation of their own, so each can be freed without touching the other.
    info->texts[1] = ScTest_Text(names_[index]);
    info->texts[2] = ScTest_Text(names_[index]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO*, void** device) override {
    *device = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueryClose() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsClosed() override { return 1; }

 private:
  DWORD kind_;
  std::vector<std::u16string> names_;
};

class ScTestDriverEnum final : public PlatComObject<IKvEnumMIDIDrivers> {
 public:
  explicit ScTestDriverEnum(std::vector<IKvSoftSynthDriver*> items) : items_(std::move(items)) {}
  // Hands out one driver per call whatever count is asked for, and S_FALSE once the list is used
  // up.
  HRESULT STDMETHODCALLTYPE Next(ULONG, IKvSoftSynthDriver** items, ULONG* fetched) override {
    if (at_ >= items_.size()) {
      if (fetched) *fetched = 0;
      return S_FALSE;
    }
    items[0] = items_[at_++];
    // The reference belongs to the caller, who must release it.
    items[0]->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnumMIDIDrivers**) override { return E_NOTIMPL; }

 private:
  // Held without references, so the drivers must outlive the enumerator.
  std::vector<IKvSoftSynthDriver*> items_;
  size_t at_ = 0;
};

// The engine's MIDI driver manager with the test's drivers.
class ScTestManager final : public PlatComObject<IKvMIDIDriverManager> {
 public:
  std::vector<ScTestDriver*> drivers;  // not referenced: the test owns them
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Init(DWORD, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FindMIDIInput(LPCWSTR, IKvMIDIInput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindMIDIOutput(LPCWSTR, IKvMIDIOutPort**) override { return E_NOTIMPL; }
  // Each call copies the current driver list into a new enumerator, so every enumeration starts at
  // the first driver.
  HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumMIDIDrivers** out) override {
    *out = new ScTestDriverEnum(std::vector<IKvSoftSynthDriver*>(drivers.begin(), drivers.end()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IKvEnumMIDIDriverModels** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
};

// The rows of a chooser list: each row's first column.
std::vector<std::u16string> ScTest_Rows(HWND list) {
  std::vector<std::u16string> rows;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // Zeroed for each row, so a row whose text can't be fetched reads as empty and not as the row
    // before it.
    WCHAR text[64] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    rows.emplace_back(text);
  }
  return rows;
}

// Each modal step runs when the modal loop first runs dry.
struct ScTestSteps {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A modal dialog sends this to its owner when its message queue is empty, with the dialog's
    // handle in lParam; the MSGF_DIALOGBOX test leaves out idling menus.
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX) {
      auto window = reinterpret_cast<HWND>(lParam);
      if (next < steps.size()) {
        // The position moves on before the step runs, so if the step itself leads to another idle
        // message, that one gets the next step and not the same one again.
        steps[next++](window);
      } else if (++spare > 50) {
        ADD_FAILURE() << "the window stayed open";
        // On the 51st idle message with no step left, the window is cancelled, so a chooser that
        // fails to close fails the test instead of hanging it.
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        spare = 0;
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // Static because the window procedure is a plain callback with no object to reach them through.
  static inline std::vector<std::function<void(HWND)>> steps;
  static inline size_t next = 0;
  static inline int spare = 0;
};

class SynthChooserTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    synths_ = new ScTestDriver(KVSYNTH_KIND_VST, {u"Piano"});
    rewire_ = new ScTestDriver(KVSYNTH_KIND_REWIRE, {u"Rack"});
    // The ReWire driver is present from the start but reports no devices until the preferences
    // enable it.
    rewire_->enabled = false;
    manager_ = new ScTestManager();
    manager_->drivers = {synths_, rewire_};
    mixer->midiManager = static_cast<IKvMIDIDriverManager*>(manager_);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ScTestSteps::Proc;
    wc.lpszClassName = u"SynthChooserTestOwner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(owner_, SW_SHOWNA);
    ScTestSteps::next = 0;
    ScTestSteps::spare = 0;
    current_ = this;
  }
  void TearDown() override {
    SoftSynthChooser_SetPrefsOpener(nullptr);
    // The steps capture the test's locals by reference, so they must not stay queued after it.
    ScTestSteps::steps.clear();
    current_ = nullptr;
    DestroyWindow(owner_);
    // Cleared before the manager is released, so the mixer is not left pointing at it.
    mixer->midiManager = nullptr;
    manager_->Release();
    synths_->Release();
    rewire_->Release();
    BusModelTest::TearDown();
  }
  // The preferences the chooser opens: the user confirms them, and with
  // them the ReWire device comes on offer.
  static int PrefsBringReWire(HWND, UINT) {
    ++current_->prefsOpened_;
    current_->rewire_->enabled = true;
    return IDOK;
  }

  // Lets the static preferences opener reach the running fixture; set in SetUp and cleared in
  // TearDown.
  static inline SynthChooserTest* current_ = nullptr;
  ScTestDriver* synths_ = nullptr;
  ScTestDriver* rewire_ = nullptr;
  ScTestManager* manager_ = nullptr;
  HWND owner_ = nullptr;
  int prefsOpened_ = 0;
};

TEST_F(SynthChooserTest, TheListTurnsIntoTheSheetWhenTheReWireDeviceAppears) {
  ASSERT_TRUE(SoftSynthChooser_NoReWireDevices());
  SoftSynthChooser_SetPrefsOpener(PrefsBringReWire);
  std::vector<std::u16string> listed;
  std::vector<std::vector<std::u16string>> pages;
  ScTestSteps::steps = {
      // The one list: the synths, no tabs; its button opens the preferences.
      [&](HWND dialog) {
        listed = ScTest_Rows(GetDlgItem(dialog, kScTestList));
        // Only a property sheet answers this message with a page; a plain dialog leaves it at 0.
        EXPECT_EQ(SendMessageW(dialog, PSM_GETCURRENTPAGEHWND, 0, 0), 0) << "not a sheet";
        SendMessageW(dialog, WM_COMMAND, kScTestPrefsButton, 0);
      },
      // The sheet: two pages, the synths and the ReWire devices; the ReWire
      // page's device chosen.
      [&](HWND sheet) {
        for (int i = 0; i < 2; ++i) {
          // A sheet creates a page's window when the page is first shown, so each page is selected
          // before its list is read.
          SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
          HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
          // A failed ASSERT leaves only this lambda; the sheet then stays open until the spare
          // idle count cancels it.
          ASSERT_EQ(page, reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0)));
          pages.push_back(ScTest_Rows(GetDlgItem(page, kScTestList)));
        }
        EXPECT_EQ(SendMessageW(sheet, PSM_INDEXTOHWND, 2, 0), 0) << "two pages";
        // The loop ended on index 1, so the ReWire page is current when OK is pressed and its
        // device becomes the choice.
        SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
      },
  };
  tKVSYNTHINFO choice{};
  choice.size = sizeof choice;
  // Returns only when the modal window has closed, so the checks below see what the steps
  // recorded.
  const LONG cancelled = SoftSynthChooser_Choose(owner_, &choice);
  // Shows that both steps ran, and so that their own checks were reached.
  EXPECT_EQ(ScTestSteps::next, 2u);
  EXPECT_EQ(prefsOpened_, 1);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Piano"}));
  EXPECT_EQ(pages, (std::vector<std::vector<std::u16string>>{{u"Piano"}, {u"Rack"}}));
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(choice.status, KVSYNTH_KIND_REWIRE);
  // Must stop the test on null, since the next line builds a string from the pointer.
  ASSERT_NE(choice.strings[1], nullptr);
  EXPECT_EQ(std::u16string(choice.strings[1]), u"Rack");
  // The strings belong to the caller; slots left null are fine, as CoTaskMemFree ignores null.
  for (LPWSTR& text : choice.strings) CoTaskMemFree(text);
  // The driver is still enabled, so the same query that was true at the start now finds its
  // device.
  EXPECT_FALSE(SoftSynthChooser_NoReWireDevices());
}

}  // namespace
