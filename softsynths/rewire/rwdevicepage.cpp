// The ReWire device page, shown for a ReWire soft synth: the device's MIDI
// ports with what its channels use, a button that opens or closes the
// device program, and one that locks the port configuration.
#include <algorithm>
#include <string>

#include "platform/msgbox.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "platform/window/scrollbar.h"
#include "softsynths/dlssynth/keyboard.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwmidiport.h"
#include "softsynths/rewire/rwsynthoutput.h"
#include "softsynths/rewire/rwpagebase.h"

namespace {

// Shows one ReWire device's MIDI ports in a list and lets the user play the selected port from a
// small keyboard. SetObjects has to find the device before Build, which then creates the controls
// and links the window and key schedule to the device. Notices coming back over that link refresh
// the list and keyboard or light the keys that are due. The device's current port ties the parts
// together: selecting a row sets it, and the keyboard range and the notes sent follow it. Forget
// releases a sounding key and cuts the link, while the reference on the device lasts until
// SetObjects runs again.
constexpr int kRwDvToolbar = 1293;
constexpr int kRwDvList = 1298;
constexpr int kRwDvLabel = 1299;
constexpr int kRwDvPanel = 200;
constexpr int kRwDvRefresh = 201;
constexpr int kRwDvLock = 202;
constexpr int kRwDvKeyboard = 1283;
constexpr int kRwDvScroll = 1296;
constexpr char16_t kRwDvClass[] = u"KV.ReWireDevicePage";
constexpr char16_t kRwDvKeyboardClass[] = u"KvReWire_Keyboard_Class";
constexpr uint32_t kRwDvVisibleKeys = 48;  // four octaves when the port takes every note
constexpr int kRwDvScrollTop = 79;
constexpr int kRwDvOctave = 12;
constexpr int kRwDvDefaultOctave = 4;
constexpr DWORD kRwDvVelocity = 64;
constexpr DWORD kRwDvNoKey = 255;
constexpr UINT kRwDvKeyLeft = 0xFFFFu;  // the keyboard's "no key" when the press leaves it

// The key the keyboard last played, across the module's pages.
DWORD g_rwDvPlayedKey = kRwDvNoKey;

std::u16string RwDv_Number(uint32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Runs of used controllers: "1, 7, 10 - 11"; "None" without any.
std::u16string RwDv_Controllers(const RwChannelInfoBlock& info) {
  std::u16string out;
  // Jumping c to the end of a run keeps its members from being listed again: with 10 and 11 in
  // use, c moves to 11, the loop goes on at 12, and the text gains one entry, "10 - 11".
  for (uint32_t c = 0; c < 128; ++c) {
    if (!RwBit_Test(info.controllersInUse, c)) continue;
    uint32_t last = c;
    while (last + 1 < 128 && RwBit_Test(info.controllersInUse, last + 1)) ++last;
    if (!out.empty()) out += u", ";
    out += last == c ? RwDv_Number(c) : RwDv_Number(c) + u" - " + RwDv_Number(last);
    c = last;
  }
  return out.empty() ? u"None" : out;
}

class KvReWireDevicePage final : public RwPageBase<KvReWireDevicePage> {
 public:
  static constexpr const char16_t* kClassName = kRwDvClass;
  // Clearing the objects cuts the page link and drops the device reference, so the device keeps no
  // pointer to the schedule inside this page.
  ~KvReWireDevicePage() override { SetObjects(0, nullptr); }

  void Build() {
    if (!device_) return;  // nothing to show without a device
    toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT, 8, 6, 60, 24, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRwDvToolbar)), nullptr, nullptr);
    // The toolbar has to know the size of TBBUTTON before buttons are added.
    SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBBUTTON buttons[2] = {};
    buttons[0].iBitmap = 0;
    buttons[0].idCommand = kRwDvPanel;
    buttons[0].fsState = TBSTATE_ENABLED;
    // Check buttons flip themselves on a click, so Update has to set them back to the device's
    // real state afterwards.
    buttons[0].fsStyle = BTNS_CHECK;
    buttons[1].iBitmap = 1;
    buttons[1].idCommand = kRwDvLock;
    buttons[1].fsState = TBSTATE_ENABLED;
    buttons[1].fsStyle = BTNS_CHECK;
    SendMessageW(toolbar_, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
    CreateWindowExW(0, u"STATIC", u"ReWire MIDI Ports available", WS_CHILD | WS_VISIBLE, 76, 10, 370, 14, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRwDvLabel)), nullptr, nullptr);
    list_ = CreateWindowExW(0, WC_LISTVIEWW, u"",
                            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                            8, 36, 442, 270, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRwDvList)),
                            nullptr, nullptr);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT);
    const char16_t* columns[] = {u"Channel", u"MIDI Port Name", u"Note Range", u"Controllers"};
    AddColumns(list_, columns, 4);
    // Created without WS_VISIBLE, like the scroll bar; SetUpKeyboard shows them once the port's
    // note range is known.
    keyboard_ = CreateWindowExW(0, kRwDvKeyboardClass, u"", WS_CHILD, 8, 312, 442, 48, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRwDvKeyboard)), nullptr, nullptr);
    scroll_ = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | SBS_HORZ, 8, 362, 442, 14, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRwDvScroll)), nullptr, nullptr);
    // Linked after the child windows exist, because a notice leads to Update and SetUpKeyboard,
    // which send messages to them.
    device_->SetPageLink(window_, &schedule_);
    Update();
    SetUpKeyboard();
  }
  void Forget() {
    // The key goes first, while the device and its current port can still take the note-off.
    ReleaseKey();
    if (device_) device_->SetPageLink(nullptr, nullptr);
    list_ = toolbar_ = keyboard_ = scroll_ = nullptr;
  }
  // The device behind the object: its port source, directly or through
  // the soft synth.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // A second call replaces the device, so the old one loses its link to this page before its
    // reference is given up.
    if (device_) {
      device_->SetPageLink(nullptr, nullptr);
      device_->Release();
    }
    device_ = nullptr;
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    IKvSynthContainer* source = nullptr;
    // On success the reference from QueryInterface becomes the page's own; if the source is some
    // other kind of container, it is released and the call fails.
    if (SUCCEEDED(objects[0]->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&source))) && source) {
      device_ = dynamic_cast<KvRwDevice*>(source);
      if (!device_) source->Release();
      return device_ ? S_OK : E_NOINTERFACE;
    }
    // A further output of the device: its soft synth leads to the device.
    IKvSoftSynthDevice* synth = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&synth))) || !synth)
      return E_NOINTERFACE;
    if (auto* output = dynamic_cast<KvReWireSynthOutput*>(synth)) {
      device_ = output->Device();
      // The page takes its own reference here, since the one on the synth is released below
      // whether or not the cast worked.
      device_->AddRef();
    }
    synth->Release();
    return device_ ? S_OK : E_NOINTERFACE;
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && device_) {
      switch (LOWORD(wParam)) {
        case kRwDvPanel: OpenOrCloseProgram(); break;
        case kRwDvRefresh: Refresh(); break;
        case kRwDvLock: LockOrUnlock(); break;
        default: break;
      }
      return 0;
    }
    // The pointer is read as a list view notice, but the fields past the header are looked at only
    // after the id and code show that it is one.
    if (message == WM_NOTIFY && lParam && device_) {
      const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Selecting a row also reports the row that lost the selection, so just the change from
      // unselected to selected counts.
      if (n->hdr.idFrom == kRwDvList && n->hdr.code == LVN_ITEMCHANGED && !filling_ && (n->uNewState & LVIS_SELECTED) &&
          !(n->uOldState & LVIS_SELECTED)) {
        // The release must come before the port changes: ReleaseKey sends the note-off to the
        // current port, and afterwards the old port's note would be left sounding.
        ReleaseKey();
        KvRwDevice_SetCurrentPort(device_, static_cast<size_t>(n->iItem));
        SetUpKeyboard();
        MarkDirty();
      }
      return 0;
    }
    // The device's notices: its ports changed, or keys it was sent are due.
    if (message == kRwDevicePagePorts) {
      Update();
      // A zero change is just a rename being shown, so the keyboard keeps its range and scroll
      // position.
      if (wParam != 0) SetUpKeyboard();
      return 0;
    }
    if (message == kRwDevicePageKeys) {
      // The notice may arrive after Forget has cleared the keyboard handle, so it is tested before
      // the send.
      if (schedule_.ApplyDue(Plat_NowMs(), lit_) && keyboard_)
        SendMessageW(keyboard_, KBM_SETLITNOTES, TRUE, reinterpret_cast<LPARAM>(lit_));
      return 0;
    }
    // The keyboard reports its keys as horizontal scroll messages, like the scroll bar, and the
    // window in lParam tells the two apart.
    if (message == WM_HSCROLL && device_ && keyboard_ && reinterpret_cast<HWND>(lParam) == keyboard_) {
      PlayFromKeyboard(wParam);
      return 0;
    }
    if (message == WM_HSCROLL && device_ && scroll_ && reinterpret_cast<HWND>(lParam) == scroll_) {
      Scroll(LOWORD(wParam), HIWORD(wParam));
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  // The current port's used notes: more than one shows the keyboard; the
  // whole range shows four octaves at a time under the scroll bar.
  void SetUpKeyboard() {
    if (!device_ || !keyboard_) return;
    RwChannelInfoBlock info{};
    uint32_t kind = 0;
    uint32_t low = 0, high = 0;
    // Without channel information both ends stay 0, which hides the keyboard just as a single used
    // note does.
    if (device_->PortChannelInfo(device_->CurrentPort(), &info, &kind)) RwPort_KeyRange(info, &low, &high);
    const bool shown = high > low;
    ShowWindow(keyboard_, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(keyboard_, shown ? TRUE : FALSE);
    full_ = shown && low == 0 && high == 127;
    ShowWindow(scroll_, full_ ? SW_SHOW : SW_HIDE);
    if (full_) {
      SetScrollRange(scroll_, SB_CTL, 0, kRwDvScrollTop, FALSE);
      // The remembered octave picks the first key: octave 4 gives 4 * 12 = 48, so keys 48 to 95
      // are shown.
      ShowRange(static_cast<uint32_t>(octave_ * kRwDvOctave));
    } else if (shown) {
      // The lowest key goes in the low word and the highest in the high word.
      SendMessageW(keyboard_, KBM_SETRANGE, 0, static_cast<LPARAM>(low | high << 16));
    }
  }

  void ShowRange(uint32_t first) {
    // The first key stops at 127 - 47 = 80, so that the 48 keys shown end at 127 at the latest.
    first = std::min<uint32_t>(first, 127 - (kRwDvVisibleKeys - 1));
    first_ = first;
    SetScrollPos(scroll_, SB_CTL, static_cast<int>(first), TRUE);
    SendMessageW(keyboard_, KBM_SETRANGE, 0, static_cast<LPARAM>(first | (first + kRwDvVisibleKeys - 1) << 16));
  }

  void Scroll(UINT code, UINT thumb) {
    if (!full_) return;
    int first = static_cast<int>(first_);
    switch (code) {
      case SB_LINEUP: first -= 1; break;
      case SB_LINEDOWN: first += 1; break;
      case SB_PAGEUP: first -= kRwDvOctave; break;
      case SB_PAGEDOWN: first += kRwDvOctave; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: first = static_cast<int>(thumb); break;
      // Other codes, such as the end of a scroll, leave the range as it is.
      default: return;
    }
    first = std::clamp(first, 0, kRwDvScrollTop);
    // Whole octaves are remembered: scrolling to key 50 stores 4, so the next SetUpKeyboard for a
    // full-range port starts at 48 again.
    octave_ = first / kRwDvOctave;
    ShowRange(static_cast<uint32_t>(first));
  }

  // A key entered plays its note, releasing the one before; leaving the
  // keys or letting go releases it. Only an on-line port sounds.
  void PlayFromKeyboard(WPARAM wParam) {
    const UINT code = LOWORD(wParam);
    const UINT note = HIWORD(wParam);
    // Releasing before looking at the code covers both cases: gliding to another key never holds
    // two notes, and leaving the keys ends the last one.
    ReleaseKey();
    if (code != SB_THUMBTRACK || note == kRwDvKeyLeft || note > 127) return;
    const size_t current = device_->CurrentPort();
    // The snapshot holds references while a refresh may change the list, and the index is checked
    // because the list may have become shorter.
    const std::vector<PlatComPtr<KvReWireMidiPort>> ports = device_->PortsSnapshot();
    if (current >= ports.size() || !(ports[current]->Flags() & kRwPortOnline)) return;
    // Status and channel sit in the low byte, then note, then velocity: channel 0, note 60,
    // velocity 64 gives 0x403C90.
    const DWORD message = 0x90u | ports[current]->Channel() | note << 8 | kRwDvVelocity << 16;
    // The key is remembered only if the send succeeded, so no note-off follows for a note that was
    // not sent.
    if (KvRwDevice_SendNote(device_, current, message, 0) == S_OK) g_rwDvPlayedKey = note;
  }

  void ReleaseKey() {
    if (g_rwDvPlayedKey == kRwDvNoKey || !device_) return;
    const size_t current = device_->CurrentPort();
    const std::vector<PlatComPtr<KvReWireMidiPort>> ports = device_->PortsSnapshot();
    if (current < ports.size())
      KvRwDevice_SendNote(device_, current,
                          0x80u | ports[current]->Channel() | g_rwDvPlayedKey << 8 | kRwDvVelocity << 16, 0);
    // Cleared even when the port is gone, or the same note-off would be tried at the next release.
    g_rwDvPlayedKey = kRwDvNoKey;
  }

  void SetButton(int command, bool enabled, bool checked, bool indeterminate) {
    // TB_SETSTATE replaces the whole state, so a flag left out is switched off; without the
    // enabled flag the button turns grey.
    LPARAM state = 0;
    if (enabled) state |= TBSTATE_ENABLED;
    if (checked) state |= TBSTATE_CHECKED;
    if (indeterminate) state |= TBSTATE_INDETERMINATE;
    SendMessageW(toolbar_, TB_SETSTATE, static_cast<WPARAM>(command), state);
  }

  void Update() {
    if (!device_ || !window_) return;
    const DWORD flags = device_->Flags();
    const bool ports = !device_->PortsSnapshot().empty();
    const bool offline = (flags & kRwDevPortsOffline) != 0;
    const bool locked = (flags & kRwDevPortsLocked) != 0;
    SetButton(kRwDvPanel, true, KvRwDevice_IsPanelAppLaunched(device_), false);
    // Without ports the lock button is disabled and indeterminate; with off-line ports that are
    // not locked it is indeterminate but can still be pressed.
    SetButton(kRwDvLock, ports, locked, !ports || (offline && !locked));
    const std::u16string& name = device_->Name();
    // The first case that holds wins: no ports, then changed, then off-line, so a device both
    // changed and off-line is labelled as changed.
    std::u16string label = !ports                             ? name + u" has no MIDI Ports available"
                           : (flags & kRwDevPortsRenamed)     ? name + u"'s available MIDI Ports has changed"
                           : offline                          ? name + u"'s MIDI Ports are off-line"
                                                              : name + u"'s available MIDI Ports";
    SetDlgItemTextW(window_, kRwDvLabel, label.c_str());
    Fill();
    EnableWindow(list_, offline ? FALSE : TRUE);
  }

  void Fill() {
    // Inserting rows and selecting one raise item-changed notices during the sends; the flag keeps
    // Handle from taking them for the user's choice, which would set the port and mark the page
    // dirty.
    filling_ = true;
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    const std::vector<PlatComPtr<KvReWireMidiPort>> ports = device_->PortsSnapshot();
    for (size_t i = 0; i < ports.size(); ++i) {
      KvReWireMidiPort* port = ports[i].get();
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      // Channels count from 0 but are shown from 1; a value of 16 or more leaves the cell blank.
      const std::u16string channel = port->Channel() < 16 ? RwDv_Number(port->Channel() + 1u) : u" ";
      item.pszText = const_cast<LPWSTR>(channel.c_str());
      item.lParam = static_cast<LPARAM>(i);
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      RwChannelInfoBlock info{};
      uint32_t kind = 0;
      const bool known = device_->PortChannelInfo(i, &info, &kind);
      // The length is bounded because a name may fill its array without a terminator; an empty one
      // falls back to the port's own name.
      const size_t chars = strnlen(info.name, RW_NAME_CHARS);
      const std::u16string shown = known && chars ? Plat_FromAnsi(std::string_view(info.name, chars)) : port->PortName();
      SetCell(list_, static_cast<int>(i), 1, shown.c_str());
      uint32_t low = 0, high = 0;
      RwPort_KeyRange(info, &low, &high);
      // Equal ends can mean one used note or none, and the in-use bit of that note decides which.
      const bool any = known && (low != high || RwBit_Test(info.notesInUse, low));
      std::u16string range = u"None";
      // Triggers show no numbers. A single key still shows as a range, so note 60 alone reads "60
      // - 60", while a single note of unknown kind stays "None".
      if (any && kind == 2)
        range = u"Triggers";
      else if (any && (low != high || kind == 1))
        range = RwDv_Number(low) + u" - " + RwDv_Number(high);
      SetCell(list_, static_cast<int>(i), 2, range.c_str());
      const std::u16string used = known ? RwDv_Controllers(info) : u"None";
      SetCell(list_, static_cast<int>(i), 3, used.c_str());
    }
    FitColumns(list_, 4);
    LVITEMW selected{};
    selected.stateMask = LVIS_SELECTED;
    selected.state = LVIS_SELECTED;
    // Deleting the rows lost the selection, so it is put back from the device; a row's index
    // equals its port's index.
    if (!ports.empty())
      SendMessageW(list_, LVM_SETITEMSTATE, device_->CurrentPort(), reinterpret_cast<LPARAM>(&selected));
    filling_ = false;
  }

  // A version 2.0 device opens and closes its own program; a version 1.0
  // device's program is started directly and must be closed by hand.
  void OpenOrCloseProgram() {
    // The wish is the opposite of the present state, asked from the device rather than taken from
    // the button, which has already flipped.
    const bool wish = !KvRwDevice_IsPanelAppLaunched(device_);
    if (device_->VersionCode() != RW_DEVICE_VERSION_1) {
      KvRwDevice_SetPanelApp(device_, wish, 10);
    } else if (!wish) {
      const std::u16string text = device_->Name() + u" is a ReWire version 1.0  device. You must close it manually.";
      MessageBoxW(window_, text.c_str(), kRwPageTitle, MB_OKCANCEL | MB_ICONSTOP);
    } else if (KvRwDevice_SetPanelApp(device_, true, 100) != S_OK) {
      const std::u16string text = device_->Name() + u" did not open. Please open the device application manually.";
      MessageBoxW(window_, text.c_str(), kRwPageTitle, MB_OK | MB_ICONEXCLAMATION);
    }
    // Runs on every path, so a failed or refused request also puts the button back to what the
    // program really does.
    Update();
  }

  // The user's refresh: a change reaches the program at once, so its
  // tracks see the new ports.
  void RefreshAndNotify() {
    const int change = device_->RefreshOnRequest();
    KvReWireMixerDriver* driver = device_->Driver();
    // A change of 0 (nothing changed) or -1 (the engine failed) is not passed on, and the driver
    // is null once it has let go of the device.
    if (change > 0 && driver) driver->NotifyPortsRefreshed(device_, change);
  }

  void Refresh() {
    RefreshAndNotify();
    Update();
  }

  void LockOrUnlock() {
    const DWORD flags = device_->Flags();
    if (flags & kRwDevPortsLocked) {
      // With ports off-line or changed, unlocking goes through a refresh, which lets go of the
      // lock itself and takes what the device offers now; otherwise the lock is simply cleared.
      if (flags & (kRwDevPortsOffline | kRwDevPortsRenamed))
        RefreshAndNotify();
      else
        KvRwDevice_LockPorts(device_, false);
    } else {
      KvRwDevice_LockPorts(device_, true);
    }
    Update();
  }

  KvRwDevice* device_ = nullptr;  // one reference, from SetObjects
  HWND list_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND keyboard_ = nullptr;
  HWND scroll_ = nullptr;
  // Lent to the device by pointer while the page link stands, so the link must be cut before this
  // object goes.
  RwKeySchedule schedule_;
  // One entry per MIDI note, filled by the schedule and passed to the keyboard by pointer.
  uint32_t lit_[128] = {};
  bool full_ = false;        // the port takes every note: the scroll bar picks four octaves
  uint32_t first_ = 0;       // the lowest key shown then
  // Kept when the port changes, so another full-range port opens at the same octave.
  int octave_ = kRwDvDefaultOctave;
  bool filling_ = false;
};

}  // namespace

// Defined here because the page class is local to this file.
HRESULT KvReWireSynthOutput::CreatePropertyPage(REFIID iid, void** out) {
  return kvvsti::VstiMakePage<KvReWireDevicePage>(iid, out);
}
