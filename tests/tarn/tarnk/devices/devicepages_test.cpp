// The wave driver settings page and the surround mapper device with its
// page, driven headless through their dialogs on virtual devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices_support.h"
#include "platform/com/taskmem.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/listbox.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/devicepages.h"
#include "tarnk/devices/driversettings.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/surroundmapper.h"
#include "tarnk/devices/waveoutport.h"

namespace {

using devices_test::Wave;
using namespace kvdevices;

// Drives the wave driver and surround mapper property pages by sending messages to their dialogs,
// then reads the driver objects to see what changed. PageTest connects a page to a counting site,
// one object and a popup parent, and its helpers set a control and then send the notification a
// user's action would cause. The fixtures built on it install virtual devices first and release
// their driver only after the page is gone. The remaining tests call the mask functions or the
// mapper device directly, without a dialog.
class CountingSite final : public PlatComObject<IPropertyPageSite> {
 public:
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    // Only reports with the dirty bit count, so a test can compare the total with the number of
    // edits it made.
    if (flags & PROPPAGESTATUS_DIRTY) ++dirty;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
  int dirty = 0;
};

std::u16string ListText(HWND dialog, int id, LRESULT index) {
  // The buffer starts zeroed, so a lookup that writes nothing comes back as an empty string.
  WCHAR text[256] = {};
  SendDlgItemMessageW(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

std::u16string ComboSelection(HWND dialog, int id) {
  WCHAR text[256] = {};
  // With nothing selected this is CB_ERR, which is passed on as an index that matches no entry,
  // and the result stays empty.
  const LRESULT at = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  return text;
}

// A page shown in a parent window, as a property sheet would show it.
class PageTest : public devices_test::DeviceTest {
 protected:
  // The page is deactivated while its parent window still exists, and loses its site before its
  // last release here. Both checks are needed because a test may end without calling Show.
  void TearDown() override {
    if (page_) {
      page_->Deactivate();
      page_->SetPageSite(nullptr);
      page_->Release();
    }
    if (parent_) DestroyWindow(parent_);
    DeviceTest::TearDown();
  }
  // Takes a page factory and runs the steps in the order a property sheet uses: site, objects,
  // then activation. The result is the parent's first child, which is the page's dialog, or null
  // if none was made.
  HWND Show(HRESULT (*make)(REFIID, void**), IUnknown* object) {
    EXPECT_EQ(make(IID_IPropertyPage, reinterpret_cast<void**>(&page_)), S_OK);
    EXPECT_EQ(page_->SetPageSite(&site_), S_OK);
    EXPECT_EQ(page_->SetObjects(1, &object), S_OK);
    parent_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 500, 500, nullptr, nullptr, nullptr, nullptr);
    const RECT where{0, 0, 400, 400};
    // A missing rectangle must be refused without spoiling the page, since the same page is
    // activated properly on the next line.
    EXPECT_EQ(page_->Activate(parent_, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(page_->Activate(parent_, &where, FALSE), S_OK);
    return GetWindow(parent_, GW_CHILD);
  }
  static void Click(HWND dialog, int id, UINT code = BN_CLICKED) {
    // WM_COMMAND carries the control id in the low word and the notification code in the high
    // word.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
  static void Toggle(HWND dialog, int id) {
    // CheckDlgButton changes the box silently, so the click has to be sent afterwards for the page
    // to notice.
    CheckDlgButton(dialog, id, IsDlgButtonChecked(dialog, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    Click(dialog, id);
  }
  static void Scroll(HWND dialog, int id, WORD code, WORD position = 0) {
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
  // Kind 0 means a list box and any other value a combo box. Setting a selection by message does
  // not notify the parent, so the change notification is sent by hand.
  static void Choose(HWND dialog, int id, int kind, LRESULT index) {
    SendDlgItemMessageW(dialog, id, kind == 0 ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Click(dialog, id, kind == 0 ? LBN_SELCHANGE : CBN_SELCHANGE);
  }

  // Adopt takes over the reference that new created. This member must stay above site_, because
  // members are initialised in declaration order and site_ is bound to the object held here.
  PlatComPtr<CountingSite> sitePtr_ = PlatComPtr<CountingSite>::Adopt(new CountingSite());
  CountingSite& site_ = *sitePtr_;
  IPropertyPage* page_ = nullptr;
  HWND parent_ = nullptr;
};

class WaveDriverPageTest : public PageTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig config;
    config.waveOut = {Wave(u"Out A"), Wave(u"Out B")};
    config.waveIn = {Wave(u"In A")};
    Install(std::move(config));
    ASSERT_EQ(CreateMmeModel(KVDRV_CLASSICWAVE, &driver_), S_OK);
    // The test needs Settings and SetSettings from the concrete class; driver_ alone owns the
    // reference, and model_ is just another view of it.
    model_ = dynamic_cast<MmeModel*>(driver_);
  }
  // The page goes first, as it was given the driver as its object.
  void TearDown() override {
    PageTest::TearDown();
    if (driver_) driver_->Release();
  }
  // The reference from Next passes to the caller, who must release it.
  IKvWaveOutput* FirstOutput() {
    IKvEnumWaveOutputs* e = nullptr;
    driver_->EnumOutputs(&e);
    IKvWaveOutput* o = nullptr;
    e->Next(1, &o, nullptr);
    e->Release();
    return o;
  }

  IKvAudioDriverClass* driver_ = nullptr;
  MmeModel* model_ = nullptr;
};

TEST_F(WaveDriverPageTest, ListsOutputsThenInputsAndTheModelsValues) {
  HWND dialog = Show(NewWaveDriverPage, driver_);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(SendDlgItemMessageW(dialog, kIdcChannels, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(ListText(dialog, kIdcChannels, 0), u"Output : Out A");
  EXPECT_EQ(ListText(dialog, kIdcChannels, 1), u"Output : Out B");
  EXPECT_EQ(ListText(dialog, kIdcChannels, 2), u"Input : In A");
  EXPECT_EQ(SendDlgItemMessageW(dialog, kIdcChannels, LB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdcNoPreroll)));
  // Two outputs come first, so index 2 is the single input.
  Choose(dialog, kIdcChannels, 0, 2);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdcNoPreroll))) << "inputs do not pre-roll";
  EXPECT_EQ(ComboSelection(dialog, kIdcBufferSize), u"MME");
  EXPECT_EQ(ComboSelection(dialog, kIdcPriority), u"Time Critical");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, kIdcMonitoring)));

  PROPPAGEINFO info{};
  info.cb = sizeof info;
  ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Wave MME Driver");
  EXPECT_GT(info.size.cx, 0);
  // The page allocates the title with the COM task allocator and the caller frees it.
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page_->SetObjects(2, nullptr), E_UNEXPECTED);
}

TEST_F(WaveDriverPageTest, ModelValuesChangeAtOnceWithinTheirBounds) {
  // The odd size is stored before the page is shown, so the page meets it while filling its
  // controls.
  KvModelSettings s = model_->Settings();
  s.bufferSize = 100;  // not one of the list's sizes
  model_->SetSettings(s);
  HWND dialog = Show(NewWaveDriverPage, driver_);
  EXPECT_EQ(ComboSelection(dialog, kIdcBufferSize), u"MME");
  EXPECT_EQ(model_->Settings().bufferSize, 100) << "showing the first entry changes nothing";

  // A drag moves the thumb first (-1: no drag), then tells the page.
  struct Case {
    WORD code;
    int dragTo;
    LONG stored;
  };
  HWND buffers = GetDlgItem(dialog, kIdcBuffers);
  // The cases run in order on one slider bounded by 2 and 16. SB_LINELEFT gives 15 only because
  // the case before it left 16. Drags to 40 and 1 are clamped to 16 and 2, while 7 lies within the
  // range and is kept. Scroll sends position 0 here, so the stored value has to come from the
  // control, not from the message.
  for (const Case c : {Case{SB_LEFT, -1, 2}, Case{SB_RIGHT, -1, 16}, Case{SB_LINELEFT, -1, 15},
                       Case{SB_THUMBPOSITION, 40, 16}, Case{SB_THUMBPOSITION, 1, 2}, Case{SB_THUMBTRACK, 7, 7}}) {
    if (c.dragTo >= 0) SendMessageW(buffers, KVVM_SETPOS, 1, c.dragTo);
    Scroll(dialog, kIdcBuffers, c.code);
    EXPECT_EQ(model_->Settings().buffers, c.stored) << c.code << " " << c.dragTo;
  }
  Choose(dialog, kIdcBufferSize, 1, 3);  // "128"
  Choose(dialog, kIdcPriority, 1, 6);    // "Idle"
  EXPECT_EQ(model_->Settings().bufferSize, 128);
  EXPECT_EQ(model_->Settings().priority, -15);
  // Six scrolls and two combo choices make eight reports, so showing the page reported none.
  EXPECT_EQ(site_.dirty, 8);
}

// Channel values wait in the page until it applies or closes, unlike the model values, which are
// stored at once.
TEST_F(WaveDriverPageTest, ClosingThePageAppliesPendingChannelValues) {
  HWND dialog = Show(NewWaveDriverPage, driver_);
  IKvWaveOutput* out = FirstOutput();
  LONG interpolate = 0, bias = 0;
  out->GetProperty(kChannelInterpolate, &interpolate);
  const LONG before = interpolate;
  Toggle(dialog, kIdcInterpolate);
  Scroll(dialog, kIdcBias, SB_RIGHT);
  WCHAR text[16] = {};
  GetDlgItemTextW(dialog, kIdcBiasText, text, 16);
  EXPECT_EQ(std::u16string(text), u"64");
  // Nothing reaches the channel before the page applies or closes.
  out->GetProperty(kChannelBias, &bias);
  EXPECT_EQ(bias, 0);
  // Deactivate alone must write the pending values. TearDown calls it again, so a second call has
  // to be harmless.
  page_->Deactivate();
  out->GetProperty(kChannelInterpolate, &interpolate);
  out->GetProperty(kChannelBias, &bias);
  // Both sides are reduced to on or off, since the property is a LONG and its exact nonzero value
  // does not matter.
  EXPECT_NE(interpolate != 0, before != 0);
  EXPECT_EQ(bias, 64);
  out->Release();
}

// A pair mask depends on the port index and the channel count together: port 1 is 0x30 with four
// channels but 0x0C with six. The name ids follow the same choice, so quad goes from 1031 straight
// to 1033.
TEST(SurroundMasks, ChannelsPairsAndNames) {
  struct Case {
    DWORD mask, channels;
    std::vector<DWORD> pairs;
    std::vector<UINT> names;
  };
  const Case cases[] = {
      {kSpeakersStereo, 2, {0x03}, {1031}},
      {kSpeakersQuad, 4, {0x03, 0x30}, {1031, 1033}},
      {kSpeakers51, 6, {0x03, 0x0C, 0x30}, {1031, 1032, 1033}},
      {kSpeakers71, 8, {0x03, 0x0C, 0x30, 0xC0}, {1031, 1032, 1033, 1034}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SurroundChannelCount(c.mask), c.channels) << c.mask;
    for (LONG p = 0; p < static_cast<LONG>(c.pairs.size()); ++p) {
      EXPECT_EQ(SurroundPairMask(p, c.channels), c.pairs[p]) << c.mask << " port " << p;
      EXPECT_EQ(SurroundPortNameId(p, c.mask), c.names[p]) << c.mask << " port " << p;
    }
  }
  // Stereo has just port 0, so asking for port 1 yields 0, meaning no name.
  EXPECT_EQ(SurroundPortNameId(1, kSpeakersStereo), 0u);
}

class SurroundTest : public PageTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig config;
    config.waveOut = {Wave(u"Card One", 8), Wave(u"Card Two", 8)};
    config.waveIn = {Wave(u"Card One", 2)};
    Install(std::move(config));
    device_ = new SurroundMapperDevice(nullptr, WAVE_MAPPER);
    ASSERT_EQ(device_->InitMapper(), S_OK);
  }
  void TearDown() override {
    PageTest::TearDown();
    if (device_) device_->Release();
  }
  // The pointers returned are borrowed: each reference is dropped at once, and the ports live on
  // only as long as the device keeps them. Nobody may release them through this list.
  std::vector<WaveOutPort*> Ports() {
    std::vector<WaveOutPort*> ports;
    IKvEnumWaveOutputs* e = nullptr;
    device_->EnumOutputs(&e);
    IKvWaveOutput* o = nullptr;
    while (e->Next(1, &o, nullptr) == S_OK) {
      ports.push_back(static_cast<WaveOutPort*>(o));
      o->Release();
    }
    e->Release();
    return ports;
  }

  SurroundMapperDevice* device_ = nullptr;
};

// Channel numbers are packed in port order, while speaker bits keep their places. In quad the rear
// pair is port 1 and plays on channels 2 and 3, yet its speaker mask is still 0x30; in 5.1 the
// same speakers are port 2 on channels 4 and 5.
TEST_F(SurroundTest, SpeakerMaskGivesPortsNamesAndChannels) {
  struct Case {
    DWORD mask, channels;
    std::vector<std::u16string> names;
    std::vector<LONG> left;
    std::vector<DWORD> speakers;
  };
  const Case cases[] = {
      {kSpeakers51, 6, {u"Left/Right Front", u"Center/LFE", u"Left/Right Rear"}, {0, 2, 4}, {0x3, 0xC, 0x30}},
      {kSpeakersQuad, 4, {u"Left/Right Front", u"Left/Right Rear"}, {0, 2}, {0x3, 0x30}},
      {kSpeakers71, 8, {u"Left/Right Front", u"Center/LFE", u"Left/Right Rear", u"Left/Right of Center"}, {0, 2, 4, 6},
       {0x3, 0xC, 0x30, 0xC0}},
  };
  EXPECT_EQ(device_->GetSettingsContext(), kSpeakers51);
  device_->SetBufferTime(100000);
  for (const Case& c : cases) {
    ASSERT_EQ(device_->SetSettingsContext(c.mask), S_OK);
    EXPECT_EQ(device_->ChannelCount(), c.channels);
    // Ports are fetched again after each mask change, because the count differs: three, then two,
    // then four.
    const auto ports = Ports();
    ASSERT_EQ(ports.size(), c.names.size()) << c.mask;
    const WAVEFORMATEX format = devices_test::PcmFormat(2, 44100, 16);
    for (size_t i = 0; i < ports.size(); ++i) {
      WCHAR name[64] = {};
      ports[i]->GetName(name, 64);
      EXPECT_EQ(std::u16string(name), c.names[i]) << c.mask;
      EXPECT_EQ(ports[i]->GetOutputKind(), c.speakers[i]) << c.mask << " port " << i;
      BYTE* buffer = nullptr;
      LONG frames = 0;
      ASSERT_EQ(device_->AllocPortBuffer(ports[i], static_cast<LONG>(i), &format, &buffer, &frames), S_OK);
      EXPECT_EQ(ports[i]->ChannelPair()[0], c.left[i]) << c.mask << " port " << i;
      EXPECT_EQ(ports[i]->ChannelPair()[1], c.left[i] + 1);
      // Each buffer is given back before the next port asks for one.
      device_->FreePortBuffer(&buffer);
    }
  }
  DWORD kind = 0;
  device_->GetModelKind(&kind);
  EXPECT_EQ(kind, 11u);
  IKvEnumWaveInputs* ins = nullptr;
  ASSERT_EQ(device_->EnumInputs(&ins), S_OK);
  IKvWaveInput* in = nullptr;
  ASSERT_EQ(ins->Next(1, &in, nullptr), S_OK);
  WCHAR name[64] = {};
  in->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Sound Mapper");
  in->Release();
  ins->Release();
}

// Needs no page, and installs a card of its own with a narrow format list, so it builds on the
// plain device fixture.
class SurroundPlay : public devices_test::DeviceTest {};

TEST_F(SurroundPlay, OpensItsDeviceWithTheSpeakersChannelCount) {
  // The device takes six 16-bit channels only.
  PlatVirtualWave card = Wave(u"Card", 8);
  card.accepted = {PlatPcmFormat{6, 44100, 16, 16, false}};
  PlatVirtualSoundConfig config;
  config.waveOut = {card};
  Install(std::move(config));
  auto* device = new SurroundMapperDevice(nullptr, WAVE_MAPPER);
  ASSERT_EQ(device->InitMapper(), S_OK);
  device->SetBufferTime(200000);
  const WAVEFORMATEX format = devices_test::PcmFormat(2, 44100, 16);
  struct Case {
    DWORD mask;
    bool plays;
  };
  // The mask is set before Open, since an open device refuses a change. Open succeeds in both
  // cases; the mismatch appears in Prepare, where quad asks for four channels and the card accepts
  // six. Unprepare, Close and Unacquire then follow even when Prepare failed, which leaves the
  // device ready for the next round.
  for (const Case c : {Case{kSpeakers51, true}, Case{kSpeakersQuad, false}}) {
    ASSERT_EQ(device->SetSettingsContext(c.mask), S_OK);
    device->Acquire();
    ASSERT_EQ(device->Open(&format, nullptr, 0), S_OK);
    EXPECT_EQ(device->SetSettingsContext(kSpeakers71), KVERR_NOTENABLED) << "ports stay while open";
    EXPECT_EQ(SUCCEEDED(device->Prepare()), c.plays) << c.mask;
    device->Unprepare();
    device->Close();
    device->Unacquire();
  }
  device->Release();
}

TEST_F(SurroundTest, ModeBoxesSetTheChannelMask) {
  // The cast goes through one named interface to reach the IUnknown that the page is given.
  IUnknown* object = static_cast<IKvMultiPortDevice*>(device_);
  HWND dialog = Show(NewSurroundMapperPage, object);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kIdcSurroundMode), static_cast<UINT>(BST_CHECKED));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdcAllSpeakers)));

  struct Step {
    int box;
    DWORD mask;
    bool allChecked, allEnabled;
  };
  // Each step starts from the state the last one left. Clearing the surround box selects all
  // speakers and frees the second box; that box then switches the mask to 0 and back. Checking the
  // surround box again restores the 5.1 mask, and clears and disables the second box.
  for (const Step s : {Step{kIdcSurroundMode, kAllSpeakers, true, true}, Step{kIdcAllSpeakers, 0, false, true},
                       Step{kIdcAllSpeakers, kAllSpeakers, true, true},
                       Step{kIdcSurroundMode, kSpeakers51, false, false}}) {
    Toggle(dialog, s.box);
    EXPECT_EQ(device_->ChannelMask(), s.mask) << s.box;
    EXPECT_EQ(IsDlgButtonChecked(dialog, kIdcAllSpeakers) == BST_CHECKED, s.allChecked) << s.box;
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, kIdcAllSpeakers)) != FALSE, s.allEnabled) << s.box;
  }
}

TEST_F(SurroundTest, ChoosingAnotherDeviceKeepsThePorts) {
  const auto before = Ports();
  IUnknown* object = static_cast<IKvMultiPortDevice*>(device_);
  HWND dialog = Show(NewSurroundMapperPage, object);
  // The wave mapper, then each device.
  ASSERT_EQ(SendDlgItemMessageW(dialog, kIdcMapThrough, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessageW(dialog, kIdcMapThrough, CB_GETCURSEL, 0, 0), 0);
  // Entry 0 is the wave mapper, so entry 2 stands for device id 1.
  Choose(dialog, kIdcMapThrough, 1, 2);  // "Card Two"
  EXPECT_EQ(device_->DeviceId(), 1u);
  // This compares addresses: the same port objects must remain, so whoever holds one keeps a valid
  // port that now reports the new device.
  EXPECT_EQ(Ports(), before);
  for (WaveOutPort* p : before) {
    DWORD id = 99;
    p->GetProperty(0x00, &id);  // the port's device id
    EXPECT_EQ(id, 1u);
  }
  // A device id that does not exist is refused, and the earlier choice stays in force.
  EXPECT_EQ(device_->SelectMapperDevice(7), KvDevices_MMResultToHResult(MMSYSERR_BADDEVICEID));
  EXPECT_EQ(device_->DeviceId(), 1u);
}

TEST_F(SurroundTest, ModelsHandOutTheirPages) {
  struct Case {
    DWORD model;
    const char16_t* title;
  };
  // Each model is asked first for an interface that no page offers, then for a real page, whose
  // title shows that the right one was made.
  for (const Case c : {Case{KVDRV_SURROUNDMAPPER, u"Surround Mapper"}, Case{KVDRV_CLASSICWAVE, u"Wave MME Driver"}}) {
    IKvAudioDriverClass* model = nullptr;
    ASSERT_EQ(CreateMmeModel(c.model, &model), S_OK);
    void* made = nullptr;
    EXPECT_EQ(model->CreatePropertyPage(IID_IKvWaveOutput, &made), E_NOINTERFACE);
    ASSERT_EQ(model->CreatePropertyPage(IID_IPropertyPage, &made), S_OK);
    auto* page = static_cast<IPropertyPage*>(made);
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    page->GetPageInfo(&info);
    EXPECT_EQ(std::u16string(info.pszTitle), c.title);
    CoTaskMemFree(info.pszTitle);
    page->Release();
    model->Release();
  }
}

}  // namespace
