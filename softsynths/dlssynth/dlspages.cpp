// The DLS synthesizer's property pages and their page lists.
#include "softsynths/dlssynth/dlspages.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/com/persist.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/gdi.h"
#include "platform/threads/clock.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "softsynths/common/synthglyphs.h"
#include "softsynths/common/synthhelp.h"
#include "softsynths/dlssynth/dlsdevice.h"
#include "softsynths/dlssynth/dlsdriver.h"
#include "softsynths/dlssynth/keyboard.h"
#include "softsynths/dlssynth/voicesets.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/ui/uifont.h"

namespace kvdls {

namespace {

// Shows the "Voices" page of a device and a plain page for the driver, and hands out the page
// lists that name them. DlsPageFrame makes the window and calls the derived page's Build after
// creating it and Forget before destroying it. On the voices page a choice goes to the device or
// its voice-set manager first, and the lists are then filled again from what those report. The
// other way, the device posts messages to the page's window and works on the key schedule the page
// lends it. SetObjects and Build both call SetPage, so either may come first.
constexpr char16_t kDlsDevicePageTitle[] = u"Voices";
constexpr char16_t kDlsDriverPageTitle[] = u"DLS Soft Synth";
constexpr char16_t kDlsDevicePageClass[] = u"KV.DLSSynthVoicesPage";
constexpr char16_t kDlsDriverPageClass[] = u"KV.DLSSynthDriverPage";
constexpr LONG kDlsPgWidth = 360;
constexpr LONG kDlsPgHeight = 290;
constexpr DWORD kDlsPgVelocity = 64;
// Lies outside the MIDI notes 0 to 127, so it cannot be mistaken for a held one.
constexpr DWORD kDlsPgNoNote = 0xFFFF;
constexpr int kDlsPgTopOctave = 10;
constexpr int kDlsPgFirstOctave = 3;
constexpr int kDlsPgBoldFont = 104;
constexpr int kDlsPgPlainFont = 100;

// The note the keyboard holds and its channel, one for the plug-in (GUI
// thread only): the note ends where it began, whatever the channel now.
DWORD g_dlsHeldNote = kDlsPgNoNote;
DWORD g_dlsHeldChannel = 0;

// A control in the dialog face.
HWND DlsPgControl(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h, int id) {
  // For a child window the menu argument carries the control's id, which WM_COMMAND, WM_NOTIFY and
  // GetDlgItem use later.
  HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kDlsPgPlainFont)), FALSE);
  return control;
}

std::u16string DlsPgNumber(long n) {
  // The text holds ASCII digits and perhaps a minus sign, so widening it character by character is
  // exact.
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

HRESULT DlsPgInfo(PROPPAGEINFO* info, const char16_t* title) {
  return PlatFillPageInfo(info, title, SIZE{kDlsPgWidth, kDlsPgHeight});
}

template <class Page>
void DlsPgRegister(LPCWSTR name) {
  WNDCLASSW c{};
  // A class registered by an earlier page of the same kind stays and is used again.
  if (GetClassInfoW(nullptr, name, &c)) return;
  c.lpfnWndProc = PlatPageWindowProc<Page>;
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  c.lpszClassName = name;
  RegisterClassW(&c);
}

// What both pages share: the site, the window and the ordinary answers.
template <class Page>
class DlsPageFrame : public PlatComObject<IPropertyPage> {
 public:
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    // A page has one window at a time; a second Activate is refused until Deactivate has run.
    if (window_) return E_UNEXPECTED;
    DlsPgRegister<Page>(Page::kClassName);
    // The window is made without WS_VISIBLE and shown after Build, so the controls appear
    // together. The create parameter is the derived page, the type PlatPageWindowProc is
    // instantiated for.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, Page::kClassName, u"", WS_CHILD, rect->left, rect->top,
                              rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr,
                              static_cast<Page*>(this));
    if (!window_) return E_UNEXPECTED;
    static_cast<Page*>(this)->Build();
    ShowWindow(window_, SW_SHOW);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    // Forget must run while the window still exists: it ends a held note and takes the window away
    // from the device, which would otherwise go on posting to a destroyed one.
    static_cast<Page*>(this)->Forget();
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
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
  // Changes reach the device as they are made, so no edit waits for Apply and the page answers
  // that it is not dirty.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  // Labels (and the keyboard's background) on the page's face.
  static LRESULT Face(HDC dc) {
    // The text background set here has to match the returned brush, or labels would show as
    // differently coloured boxes. The brush belongs to the system and is not deleted.
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }

 protected:
  void Changed() {
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

  PlatComPtr<IPropertyPageSite> site_;
  HWND window_ = nullptr;
};

class CKvDLSDevicePage final : public DlsPageFrame<CKvDLSDevicePage> {
 public:
  static constexpr const char16_t* kClassName = kDlsDevicePageClass;
  ~CKvDLSDevicePage() override {
    // The device holds a pointer to keys_, so it has to be told to drop it before this member is
    // destroyed.
    Detach();
    SynthGlyphs_Free(&glyphs_);
  }

  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return DlsPgInfo(info, kDlsDevicePageTitle);
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    if (count > 1) return E_UNEXPECTED;
    // The old device is let go before the new object is looked at, so a call that fails below
    // leaves the page with no device rather than the previous one. A count of zero uses just this
    // step.
    Detach();
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    IKvSoftSynthDevice* synth = nullptr;
    const HRESULT hr = objects[0]->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&synth));
    if (FAILED(hr) || !synth) return FAILED(hr) ? hr : E_NOINTERFACE;
    // The reference from QueryInterface passes to device_ and is given back in Detach; when the
    // object is some other kind of device it is released at once.
    device_ = dynamic_cast<CKvDLSDevice*>(synth);
    if (!device_) {
      synth->Release();
      return E_NOINTERFACE;
    }
    // Before Activate window_ is null, and Build repeats this call with the real window.
    device_->SetPage(&keys_, window_);
    return S_OK;
  }

  void Build() {
    HWND w = window_;
    DlsPgControl(w, u"STATIC", u"&Voice set:", SS_LEFT, 8, 10, 66, 14, kDlsPgVoiceSetLabel);
    sets_ = DlsPgControl(w, u"ComboBox", u"",
                         WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 76, 6, 276,
                         200, kDlsPgVoiceSets);
    MakeToolbar(w);
    DlsPgControl(w, u"STATIC", u"Channel", SS_LEFT, 8, 64, 52, 14, 0xFFFF);
    channels_ = DlsPgControl(w, u"ComboBox", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 62, 60, 60, 200,
                             kDlsPgChannels);
    DlsPgControl(w, u"STATIC", u"Available v&oices:", SS_LEFT, 8, 86, 120, 14, 0xFFFF);
    voices_ = DlsPgControl(w, WC_LISTVIEWW, u"",
                           WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 8, 102, 344, 112,
                           kDlsPgVoices);
    SendMessageW(voices_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    const char16_t* columns[] = {u"Patch name", u"Patch #", u"Bank MSB", u"Bank LSB", u"Type"};
    const int widths[] = {120, 56, 60, 60, 44};
    for (int i = 0; i < 5; ++i) {
      LVCOLUMNW c{};
      c.mask = LVCF_TEXT | LVCF_WIDTH;
      c.pszText = const_cast<LPWSTR>(columns[i]);
      c.cx = widths[i];
      SendMessageW(voices_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    keyboard_ = DlsPgControl(w, kKvDlsKeyboardClass, u"", 0, 8, 220, 320, 62, kDlsPgKeyboard);
    // The spinner starts from octave_, which belongs to the page and not the window, so the octave
    // last shown returns when the page is activated again.
    spinner_ = DlsPgControl(w, kKvDlsSpinnerClass, u"", KVSPS_VERT, 332, 220, 20, 62, kDlsPgSpinner);
    SendMessageW(spinner_, KVVM_SETRANGE, FALSE, MAKELPARAM(0, kDlsPgTopOctave));
    SendMessageW(spinner_, KVVM_SETPOS, FALSE, octave_);
    ShowOctave();
    // The combo box is not sorted, so an item's index is the zero-based MIDI channel: the text "1"
    // stands at index 0. Channel() relies on this.
    for (int c = 0; c < 16; ++c) {
      const std::u16string text = DlsPgNumber(c + 1);
      const LRESULT item = SendMessageW(channels_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      SendMessageW(channels_, CB_SETITEMDATA, static_cast<WPARAM>(item), c + 1);
    }
    if (device_) {
      device_->SetPage(&keys_, window_);
      SendMessageW(channels_, CB_SETCURSEL, device_->PageChannel(), 0);
    }
    // ShowPatch comes last because it selects among the rows FillVoices inserts, and FillVoices in
    // turn needs no help from the combo box: it asks the device for its current set.
    FillSets();
    FillVoices();
    ShowPatch();
  }
  // Ends the held note while the device is at hand, then leaves the schedule with the device but
  // takes the window away. The handles are cleared because the functions that use them test for
  // null, and messages can still arrive while the window is being destroyed.
  void Forget() {
    ReleaseNote();
    if (device_) device_->SetPage(&keys_, nullptr);
    sets_ = channels_ = voices_ = keyboard_ = spinner_ = nullptr;
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
      case WM_HELP: {
        static constexpr tKVHELPMAP kMap[] = {{kDlsPgVoiceSets, kDlsPgVoiceSets}, {kDlsPgChannels, kDlsPgChannels},
                                              {kDlsPgVoices, kDlsPgVoices},       {kDlsPgKeyboard, kDlsPgKeyboard},
                                              {kDlsPgSpinner, kDlsPgSpinner},     {kDlsPgOpen, kDlsPgOpen},
                                              {kDlsPgUnload, kDlsPgUnload},       {kDlsPgSetDefault, kDlsPgSetDefault},
                                              {0, 0}};
        SynthPage_ContextHelp(window, GetDlgItem(window, kDlsPgToolbar), lParam, kMap);
        return TRUE;
      }
      case WM_NOTIFY: {
        // Both notification structures begin with the same header, so the code can be tested
        // through this type before the message is read as one from the list.
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (tip && tip->hdr.code == TTN_GETDISPINFOW) {
          if (const char16_t* text = Tooltip(tip->hdr.idFrom)) tip->lpszText = const_cast<LPWSTR>(text);
          return 0;
        }
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // A row counts when it goes from unselected to selected. FillVoices and ShowPatch set
        // filling_ while they change rows themselves; without that test a mere refresh would send
        // program changes back to the device.
        if (n && n->hdr.idFrom == kDlsPgVoices && n->hdr.code == LVN_ITEMCHANGED && !filling_ &&
            (n->uNewState & LVIS_SELECTED) && !(n->uOldState & LVIS_SELECTED))
          PickVoice(static_cast<DWORD>(n->lParam));
        return 0;
      }
      case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // This message arrives while the combo box is being created, before sets_ has its handle,
        // so the control is recognised by its id.
        if (m && m->CtlID == static_cast<UINT>(kDlsPgVoiceSets)) m->itemHeight = 16;
        return TRUE;
      }
      case WM_DRAWITEM: DrawSet(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
      case WM_HSCROLL:
        // The second test matters when keyboard_ is null: a null lParam would then compare equal
        // to it.
        if (reinterpret_cast<HWND>(lParam) == keyboard_ && keyboard_) Audition(LOWORD(wParam), HIWORD(wParam));
        return 0;
      case WM_VSCROLL:
        if (reinterpret_cast<HWND>(lParam) == spinner_ && spinner_ && LOWORD(wParam) != SB_ENDSCROLL &&
            LOWORD(wParam) != KVSB_BEGIN) {
          // Spinner_DefScrollProc gives the position to keep, and ShowOctave then turns it into
          // the keyboard's range.
          octave_ = Spinner_DefScrollProc(WM_VSCROLL, wParam, spinner_, 1, 1, HIWORD(wParam));
          ShowOctave();
        }
        return 0;
      case WM_CTLCOLORSTATIC: return Face(reinterpret_cast<HDC>(wParam));
      case kDlsPagePatch: ShowPatch(); return 0;
      case kDlsPageKeys: {
        if (!keyboard_) return 0;
        DWORD lit[128] = {};
        SendMessageW(keyboard_, KBM_GETLITNOTES, 0, reinterpret_cast<LPARAM>(lit));
        uint32_t keys[128];
        // Bit 0 of each entry is what counts as lit: 3 becomes 1 and 2 becomes 0.
        for (int i = 0; i < 128; ++i) keys[i] = lit[i] & 1;
        // The schedule changes the copied key states by what is due at this moment. When it
        // reports no change the keyboard is left alone, which spares a redraw.
        if (keys_.ApplyDue(Plat_NowMs(), keys)) {
          for (int i = 0; i < 128; ++i) lit[i] = keys[i];
          SendMessageW(keyboard_, KBM_SETLITNOTES, TRUE, reinterpret_cast<LPARAM>(lit));
        }
        return 0;
      }
      default: return DefWindowProcW(window, message, wParam, lParam);
    }
  }

 private:
  // The order matters: the held note can end only while device_ is set, the device must drop the
  // schedule before its reference is released, and the schedule is cleared once the device no
  // longer uses it.
  void Detach() {
    if (!device_) return;
    ReleaseNote();
    device_->SetPage(nullptr, nullptr);
    device_->Release();
    device_ = nullptr;
    keys_.Clear();
  }
  CKvVoiceSetManager* Manager() const {
    // The driver can go before a device the page still holds, so both steps are tested, and
    // callers must expect null.
    return device_ && device_->Driver() ? device_->Driver()->VoiceSets() : nullptr;
  }
  DWORD Channel() const {
    // The combo box decides when it exists and has a selection; otherwise the device's own page
    // channel is used, and 0 without a device.
    const LRESULT at = channels_ ? SendMessageW(channels_, CB_GETCURSEL, 0, 0) : CB_ERR;
    return at >= 0 && at < 16 ? static_cast<DWORD>(at) : (device_ ? device_->PageChannel() : 0);
  }
  // The current set's index in the manager, -1 none.
  LONG CurrentSet() const {
    CKvVoiceSetManager* sets = Manager();
    if (!sets) return -1;
    tKVVOICESETINFO current{};
    current.size = sizeof current;
    // device_ needs no test here, since Manager() gives null without one.
    device_->GetVoiceSet(&current);
    DWORD index = 0;
    return sets->FindVoiceSet(&index, &current) == S_OK ? static_cast<LONG>(index) : -1;
  }

  void FillSets() {
    if (!sets_) return;
    SendMessageW(sets_, CB_RESETCONTENT, 0, 0);
    CKvVoiceSetManager* sets = Manager();
    if (!sets) return;
    const LONG current = CurrentSet();
    // The manager's sets are read by index until one is refused, so their number need not be
    // known.
    for (LONG i = 0;; ++i) {
      tKVVOICESETINFO set{};
      set.size = sizeof set;
      if (sets->GetVoiceSet(i, &set) != S_OK) break;
      const LRESULT item = SendMessageW(sets_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(set.name));
      // The item keeps the manager's index. DrawSet, SelectSet's caller and the unload command
      // read it back rather than trusting the item's position.
      SendMessageW(sets_, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
      // Setting the selection by message raises no CBN_SELCHANGE, so filling the box does not
      // select a voice set on the device.
      if (i == current) SendMessageW(sets_, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    }
  }

  // The default set in bold, the others plain.
  void DrawSet(const DRAWITEMSTRUCT* d) {
    // An item id of -1 means the box is empty and there is no set to draw.
    if (!d || d->CtlID != static_cast<UINT>(kDlsPgVoiceSets) || d->itemID == static_cast<UINT>(-1)) return;
    CKvVoiceSetManager* sets = Manager();
    tKVVOICESETINFO set{};
    set.size = sizeof set;
    const LONG index = static_cast<LONG>(d->itemData);
    const bool known = sets && sets->GetVoiceSet(index, &set) == S_OK;
    const bool selected = (d->itemState & ODS_SELECTED) != 0;
    FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HGDIOBJ font = SelectObject(d->hDC, KvGetUIFont(known && set.isDefault ? kDlsPgBoldFont : kDlsPgPlainFont));
    SetBkMode(d->hDC, TRANSPARENT);
    SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text = d->rcItem;
    text.left += 2;
    // DT_NOPREFIX shows an ampersand in a set's name as it is instead of underlining the next
    // letter.
    if (known) DrawTextW(d->hDC, set.name, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The drawing context belongs to the control, so its own font is put back.
    SelectObject(d->hDC, font);
    if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &d->rcItem);
  }

  void FillVoices() {
    if (!voices_) return;
    filling_ = true;
    SendMessageW(voices_, LVM_DELETEALLITEMS, 0, 0);
    CKvVoiceSetManager* sets = Manager();
    const LONG set = CurrentSet();
    // Without a manager, or when the current set is not found, the loop does not start and the
    // list stays empty.
    for (DWORD i = 0; sets && set >= 0; ++i) {
      tKVDLSINSTRUMENTINFO info{};
      info.size = sizeof info;
      if (sets->GetInstrumentInfo(i, static_cast<DWORD>(set), &info) != S_OK) break;
      // The list view reads the name up to its zero, so the end is forced within the 64
      // characters.
      info.name[63] = 0;
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = info.name;
      // The row carries the whole patch value: picking the row sends it to the device, and
      // ShowPatch compares it with the channel's patch.
      item.lParam = static_cast<LPARAM>(info.patch);
      SendMessageW(voices_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // The program is in bits 0 to 6, the bank LSB in bits 8 to 14 and the bank MSB in bits 16 to
      // 22. A patch of 0x00790105 gives patch 5, MSB 121 and LSB 1.
      const std::u16string cells[4] = {DlsPgNumber(info.patch & 0x7F), DlsPgNumber((info.patch >> 16) & 0x7F),
                                       DlsPgNumber((info.patch >> 8) & 0x7F),
                                       (info.patch & kvsynth::kPatchDrumKit) ? u"Drum Kit" : u"Voice"};
      for (int c = 0; c < 4; ++c) {
        LVITEMW sub{};
        // Column 0 is the name set on insertion, so the four cells go to columns 1 to 4.
        sub.iSubItem = c + 1;
        sub.pszText = const_cast<LPWSTR>(cells[c].c_str());
        SendMessageW(voices_, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
      }
    }
    filling_ = false;
  }

  // The row of the page channel's patch is selected.
  void ShowPatch() {
    if (!voices_ || !device_) return;
    const DWORD patch = device_->ChannelPatch(Channel());
    const LRESULT rows = SendMessageW(voices_, LVM_GETITEMCOUNT, 0, 0);
    filling_ = true;
    for (LRESULT r = 0; r < rows; ++r) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = static_cast<int>(r);
      SendMessageW(voices_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      LVITEMW state{};
      state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      // The full value is compared, bank and drum flag included. Rows that differ are cleared, so
      // a patch the set does not contain leaves nothing selected.
      state.state = static_cast<DWORD>(item.lParam) == patch ? LVIS_SELECTED | LVIS_FOCUSED : 0;
      SendMessageW(voices_, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&state));
      if (state.state) SendMessageW(voices_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(r), FALSE);
    }
    filling_ = false;
  }

  // A voice picked in the list plays on the page channel, to audition it.
  void PickVoice(DWORD patch) {
    if (!device_) return;
    device_->SetChannelPatch(Channel(), patch);
    Changed();
  }

  void ShowOctave() {
    if (!keyboard_) return;
    // The keyboard shows 37 keys. Octave 3 gives notes 36 to 72, and octave 7 gives 84 to 120.
    // Octave 8 would run from 96 to 132, past the last MIDI note, so it and the octaves above show
    // 91 to 127, which is again 37 keys. The first note goes in the low word, the last in the high
    // word.
    DWORD first = static_cast<DWORD>(12 * octave_), last = first + 36;
    if (last > 127) first = 91, last = 127;
    SendMessageW(keyboard_, KBM_SETRANGE, 0, static_cast<LPARAM>(first | last << 16));
  }

  void ReleaseNote() {
    if (g_dlsHeldNote == kDlsPgNoNote) return;
    // The message is a note-off built from the stored channel and note: channel 2 and note 60 give
    // 0x00403C82. Without a device the record is still cleared below.
    if (device_) device_->PlayNote(0x80u | g_dlsHeldChannel | g_dlsHeldNote << 8 | kDlsPgVelocity << 16, 0);
    g_dlsHeldNote = kDlsPgNoNote;
  }

  // A key entered sounds its note after the held one ends; leaving the
  // keys, a cancelled press or letting go ends it.
  void Audition(UINT code, UINT note) {
    if (!device_) return;
    // The held note ends for every code, so moving from key to key never leaves two notes
    // sounding. Only a track code with a note up to 127 goes on to start a new one.
    ReleaseNote();
    if (code != SB_THUMBTRACK || note > 127) return;
    g_dlsHeldNote = note;
    g_dlsHeldChannel = Channel();
    // The same layout as in ReleaseNote with a note-on status: channel 2 and note 60 give
    // 0x00403C92.
    device_->PlayNote(0x90u | g_dlsHeldChannel | note << 8 | kDlsPgVelocity << 16, 0);
  }

  // Takes the manager's index, not a position in the combo box. An unknown index changes nothing;
  // otherwise the device switches first, because the three refills read the set and patch back
  // from it.
  void SelectSet(LONG index) {
    CKvVoiceSetManager* sets = Manager();
    tKVVOICESETINFO set{};
    set.size = sizeof set;
    if (!sets || index < 0 || sets->GetVoiceSet(index, &set) != S_OK) return;
    device_->SelectVoiceSet(&set);
    FillSets();
    FillVoices();
    ShowPatch();
    Changed();
  }

  void Command(int id, int code) {
    if (!device_) return;
    CKvVoiceSetManager* sets = Manager();
    switch (id) {
      case kDlsPgVoiceSets:
        if (code == CBN_SELCHANGE) {
          const LRESULT at = SendMessageW(sets_, CB_GETCURSEL, 0, 0);
          if (at >= 0) SelectSet(static_cast<LONG>(SendMessageW(sets_, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
        }
        return;
      case kDlsPgChannels:
        if (code == CBN_SELCHANGE) {
          ReleaseNote();
          // The combo box already has its new selection when this notification comes, so Channel()
          // gives the new channel.
          device_->SetPageChannel(Channel());
          // Lit keys and pending changes belong to the old channel. They are dropped after the
          // device has switched, since nothing on the new channel would put those keys out.
          keys_.Clear();
          DWORD none[128] = {};
          if (keyboard_) SendMessageW(keyboard_, KBM_SETLITNOTES, TRUE, reinterpret_cast<LPARAM>(none));
          ShowPatch();
          Changed();
        }
        return;
      case kDlsPgOpen:
        if (sets) {
          const LONG opened = sets->OpenFile(window_, true);
          // A negative index means there is no set to select, and the device keeps its current
          // one.
          if (opened >= 0) SelectSet(opened);
        }
        return;
      case kDlsPgSetDefault:
        if (sets) {
          tKVVOICESETINFO current{};
          current.size = sizeof current;
          device_->GetVoiceSet(&current);
          sets->SetDefaultVoiceSet(&current);
          // The bold face is chosen when an item is drawn, from the manager's isDefault, so the
          // box is filled again after the default changes.
          FillSets();
          Changed();
        }
        return;
      case kDlsPgUnload:
        if (sets) {
          tKVVOICESETINFO gone{}, fallback{};
          gone.size = fallback.size = sizeof gone;
          const LRESULT at = SendMessageW(sets_, CB_GETCURSEL, 0, 0);
          // The set to unload is the one selected in the combo box; with no selection, or one the
          // manager no longer knows, nothing happens.
          if (at < 0 ||
              sets->GetVoiceSet(static_cast<LONG>(SendMessageW(sets_, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)),
                                &gone) != S_OK)
            return;
          // The device moves to the default set before the old one is removed, so it is not left
          // playing from a set the manager has dropped.
          if (sets->GetDefaultVoiceSet(&fallback) == S_OK) device_->SelectVoiceSet(&fallback);
          sets->RemoveVoiceSet(&gone);
          FillSets();
          FillVoices();
          ShowPatch();
          Changed();
        }
        return;
      case kDlsPgGmReset: device_->SetGmReset(!device_->GmReset()); return;
      default: return;
    }
  }

  // The voice-set commands on a flat toolbar with the kernel's soft-synth
  // glyphs; unloading has no tooltip of its own.
  void MakeToolbar(HWND w) {
    HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"",
                                   WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NODIVIDER,
                                   8, 30, 90, 24, w, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDlsPgToolbar)),
                                   nullptr, nullptr);
    if (!toolbar) return;
    // The toolbar has to know the button structure's size before any buttons are added.
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // The glyphs are loaded on the first activation, kept when the window goes, and freed with the
    // page.
    if (!glyphs_.lists[0]) SynthGlyphs_Load(&glyphs_);
    SynthGlyphs_SetOnToolbar(&glyphs_, toolbar);
    // The two arrays run in parallel: the image at an index belongs to the command at the same
    // index.
    const int commands[3] = {kDlsPgOpen, kDlsPgUnload, kDlsPgSetDefault};
    const int images[3] = {kSynthGlyphOpen, kSynthGlyphUnload, kSynthGlyphDefault};
    TBBUTTON buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
      buttons[i].iBitmap = images[i];
      buttons[i].idCommand = commands[i];
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].fsStyle = BTNS_BUTTON;
    }
    SendMessageW(toolbar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
  }
  static const char16_t* Tooltip(UINT_PTR command) {
    switch (command) {
      case kDlsPgOpen: return u"Open DLS Voice Set...";
      case kDlsPgSetDefault: return u"Set as default DLS Voice Set";
      default: return nullptr;
    }
  }

  CKvDLSDevice* device_ = nullptr;  // one reference, from SetObjects
  tKVSYNTHGLYPHS glyphs_;
  // Lent to the device through SetPage, so it must outlive the attachment; Detach ends that.
  kvsynth::CKvKeySchedule keys_;
  HWND sets_ = nullptr;
  HWND channels_ = nullptr;
  HWND voices_ = nullptr;
  HWND keyboard_ = nullptr;
  HWND spinner_ = nullptr;
  int octave_ = kDlsPgFirstOctave;
  // Set while the page itself changes rows, so the resulting notifications are not taken for the
  // user's choice.
  bool filling_ = false;
};

// The driver's page shows its controls and acts on nothing.
class CKvDLSDriverPage final : public DlsPageFrame<CKvDLSDriverPage> {
 public:
  static constexpr const char16_t* kClassName = kDlsDriverPageClass;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return DlsPgInfo(info, kDlsDriverPageTitle);
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    if (count > 1) return E_UNEXPECTED;
    // The old reference goes first, so a failed call leaves the page without a driver.
    driver_ = nullptr;
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    return objects[0]->QueryInterface(IID_IKvSoftSynthClass, driver_.putVoid());
  }
  void Build() {
    DlsPgControl(window_, u"STATIC", u"Default &voice set:", SS_LEFT, 8, 10, 100, 14, kDlsPgVoiceSetLabel);
    DlsPgControl(window_, u"BUTTON", u"&Load...", WS_TABSTOP | BS_PUSHBUTTON, 272, 6, 80, 22, kDlsPgLoad);
    HWND combo = DlsPgControl(window_, u"ComboBox", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 8, 30, 344, 200,
                              kDlsPgVoiceSets);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  }
  void Forget() {}
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC) return Face(reinterpret_cast<HDC>(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  PlatComPtr<IKvSoftSynthClass> driver_;
};

// Names the one page that fits its object. It holds a reference on that object for its whole life,
// so the device or driver cannot go while a caller keeps the specifier.
class CKvDLSPageSpecifier final : public PlatComObject<ISpecifyPropertyPages> {
 public:
  CKvDLSPageSpecifier(IUnknown* object, bool device) : object_(object), device_(device) { object_->AddRef(); }
  ~CKvDLSPageSpecifier() override { object_->Release(); }
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    // The count stays zero until the memory is there, so a failed call returns an empty list. The
    // array comes from the COM task allocator because the caller frees it.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = device_ ? CLSID_KvDLSDevicePage : CLSID_KvDLSDriverPage;
    pages->cElems = 1;
    return S_OK;
  }

 private:
  IUnknown* object_;
  bool device_;
};

template <class Page>
HRESULT DlsMakePage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* page = new (std::nothrow) Page();
  if (!page) return E_OUTOFMEMORY;
  // A successful query gives the caller a reference of its own. The release that follows drops the
  // creation reference, and so destroys the page when the query failed.
  const HRESULT hr = page->QueryInterface(iid, out);
  page->Release();
  return hr;
}

}  // namespace

HRESULT DlsCreatePageSpecifier(IUnknown* object, bool device, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_UNEXPECTED;
  // The creation reference passes to the caller, so there is no AddRef or Release here.
  auto* specifier = new (std::nothrow) CKvDLSPageSpecifier(object, device);
  if (!specifier) return E_OUTOFMEMORY;
  *out = static_cast<ISpecifyPropertyPages*>(specifier);
  return S_OK;
}

HRESULT DlsCreateDevicePage(REFIID iid, void** out) { return DlsMakePage<CKvDLSDevicePage>(iid, out); }

HRESULT DlsCreateDriverPage(REFIID iid, void** out) {
  const HRESULT hr = DlsMakePage<CKvDLSDriverPage>(iid, out);
  // Any failure, lack of memory included, is reported as E_NOINTERFACE; the device's page passes
  // its result on unchanged.
  return FAILED(hr) ? E_NOINTERFACE : hr;
}

// Gives kDlsPgNoNote when no key is held.
DWORD DlsHeldAuditionNote() { return g_dlsHeldNote; }

// Must run before a voices page is activated: Build creates windows of both classes, and without
// them the keyboard and spinner handles would be null.
void DlsRegisterPageControls(HINSTANCE module) {
  KeybrdInitialize(module, kKvDlsKeyboardClass);
  SpinnerInitialize(module, kKvDlsSpinnerClass);
}

void DlsUnregisterPageControls(HINSTANCE module) {
  KeybrdTerminate(module, kKvDlsKeyboardClass);
  SpinnerTerminate(module, kKvDlsSpinnerClass);
}

// The new page does not know this device yet; it is attached when the caller passes the device to
// SetObjects.
HRESULT CKvDLSDevice::CreatePropertyPage(REFIID iid, void** out) { return DlsCreateDevicePage(iid, out); }

}  // namespace kvdls
