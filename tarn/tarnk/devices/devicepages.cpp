// The device settings pages: the page object both share, and each one's
// dialog.
#include "tarnk/devices/devicepages.h"

#include <new>
#include <utility>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/shell/help.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/listbox.h"
#include "platform/window/propsheet.h"
#include "platform/window/sysmessages.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/devices/driversettings.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/surroundmapper.h"

namespace kvdevices {

namespace {

// Stands in for a page size until SetPageSite has measured the dialog template, and again if that
// measurement fails.
constexpr SIZE kFallbackSize = {204, 204};
constexpr LONG kMinBuffers = 2;
constexpr LONG kMaxBuffers = 16;
constexpr LONG kBiasRange = 64;
constexpr UINT kOutputEntryId = 1025;
constexpr UINT kInputEntryId = 1026;
constexpr UINT kMmeEntryId = 1027;
constexpr UINT kWaveTitleId = 1028;
constexpr UINT kSurroundTitleId = 1029;
// First of seven consecutive string ids, 1018 to 1024, which Fill pairs by position with
// kModelPriorities. The run ends right below kOutputEntryId, so an eighth priority would need ids
// elsewhere.
constexpr UINT kFirstPriorityId = 1018;
constexpr LONG kBufferSizes[] = {64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 8192, 16384};

// Handles no message, so KvGetDialogSize can measure a template without running a page's real
// procedure, which expects a page pointer in WM_INITDIALOG.
INT_PTR CALLBACK MeasureProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// What the two pages share: site, size, dialog and the object edited.
class DevicePage : public PlatComObject<IPropertyPage> {
 public:
  // The dialog goes first, while the object and site are still held: DestroyWindow sends
  // WM_DESTROY before it returns, and the dialog procedure still reaches this page through the
  // window's user data.
  ~DevicePage() override {
    if (dialog_) DestroyWindow(dialog_);
    object_.Reset();
    site_.Reset();
  }

  // Measures only while no dialog is open, so that GetPageInfo can report a size before the first
  // Activate.
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    if (!dialog_ && !KvGetDialogSize(KVLANG_KERNEL, MAKEINTRESOURCEW(dialogId_), MeasureProc, 0, &size_))
      size_ = kFallbackSize;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    if (dialog_) DestroyWindow(dialog_);
    // WM_INITDIALOG runs inside this call, before dialog_ receives the new handle. That is why
    // Fill and its helpers take the window as a parameter, and why SetObjects has to come before
    // Activate: nothing refills an open dialog when the object changes.
    dialog_ = KvCreateDialogParam(KVLANG_KERNEL, MAKEINTRESOURCEW(dialogId_), parent, proc_,
                                  reinterpret_cast<LPARAM>(this));
    if (!dialog_) return E_UNEXPECTED;
    MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    // On the wave page this also writes the waiting channel values, because WM_DESTROY is handled
    // before DestroyWindow returns.
    if (dialog_) DestroyWindow(dialog_);
    dialog_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    if (info->cb > sizeof(PROPPAGEINFO)) info->cb = sizeof(PROPPAGEINFO);
    WCHAR title[128] = {};
    KvLoadString(KVLANG_KERNEL, titleId_, title, 128);
    // The terminator is counted in: a title of 5 characters needs (5 + 1) * 2 = 12 bytes, and the
    // copy below is then given 12 / 2 = 6 characters. The caller frees the block with
    // CoTaskMemFree, as COM requires for returned strings.
    const size_t bytes = (static_cast<size_t>(KvStrLen(title)) + 1) * sizeof(WCHAR);
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (info->pszTitle) KvStrCopyN(info->pszTitle, title, static_cast<int>(bytes / sizeof(WCHAR)));
    info->size = size_;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  // More than one object is refused before the current one is dropped, so that failure changes
  // nothing. A count of zero just lets go of the object. In the other cases the old object is
  // already released when QueryInterface runs, so a failure there leaves the page without one.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    if (count > 1) return E_UNEXPECTED;
    object_ = nullptr;
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    // The pointer stored is the one returned for objectIid_, although object_ is typed IUnknown.
    // The static_casts in Model, Driver and Device depend on this.
    return objects[0]->QueryInterface(objectIid_, object_.putVoid());
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (dialog_) ShowWindow(dialog_, static_cast<int>(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (dialog_) MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  // Writes nothing itself. Model and mapper edits went out as the user made them, and channel
  // edits are written by the wave page's dialog procedure on PSN_APPLY or WM_DESTROY.
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 protected:
  DevicePage(UINT dialogId, UINT titleId, REFIID objectIid, DLGPROC proc)
      : dialogId_(dialogId), titleId_(titleId), objectIid_(objectIid), proc_(proc) {}

  // Null until Attach has run and again after WM_DESTROY. The stored value is the DevicePage
  // pointer that Activate passed, so it has to be read back as DevicePage before it is cast down
  // to the actual page class.
  static DevicePage* From(HWND dialog) { return reinterpret_cast<DevicePage*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
  static void Attach(HWND dialog, LPARAM page) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, page);
    KvDlgInitFont(dialog, nullptr);
  }
  // The property sheet's notices are answered "carry on".
  static INT_PTR SheetNotice(HWND dialog, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header) return FALSE;
    switch (header->code) {
      case PSN_APPLY:
      case PSN_KILLACTIVE:
      case PSN_SETACTIVE:
        // The return value of a dialog procedure only tells whether the message was handled. The
        // answer itself is read from DWLP_MSGRESULT, where 0 accepts all three notices.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
      default:
        return FALSE;
    }
  }
  void MarkDirty() {
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

  PlatComPtr<IUnknown> object_;  // of objectIid_

 private:
  UINT dialogId_;
  UINT titleId_;
  // Held by reference, so the id given to the constructor must outlive the page. Both pages pass a
  // named interface id, not a temporary.
  const IID& objectIid_;
  DLGPROC proc_;
  HWND dialog_ = nullptr;
  SIZE size_ = kFallbackSize;
  PlatComPtr<IPropertyPageSite> site_;
};

void SetNumber(HWND dialog, int id, LPCWSTR format, LONG value) {
  WCHAR text[32];
  KvPrintF(text, 32, format, value);
  SetDlgItemTextW(dialog, id, text);
}

// A channel's settings waiting on the page until it applies.
struct ChannelItem {
  PlatComPtr<IKvWaveOutput> output;  // one of the two
  PlatComPtr<IKvWaveInput> input;
  LONG interpolate = 0;
  // Read and written for outputs only; an input's item keeps the 0.
  LONG noPreroll = 0;
  LONG bias = 0;
};

// Edits take two routes here. Model settings (buffers, buffer size, priority, monitoring) are
// written to the model as soon as a control changes. Channel settings are first kept in
// ChannelItem objects, which the channel list box owns through its item data, and reach the
// channels when ApplyItems runs. A list entry must therefore never be removed without freeing its
// item.
class WaveDriverPage final : public DevicePage {
 public:
  WaveDriverPage() : DevicePage(kWaveDriverDialog, kWaveTitleId, IID_IKvAudioDriverClass, Proc) {}

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      Attach(dialog, lParam);
      static_cast<WaveDriverPage*>(From(dialog))->Fill(dialog);
      return TRUE;
    }
    auto* page = static_cast<WaveDriverPage*>(From(dialog));
    // Some messages, WM_SETFONT for one, arrive before WM_INITDIALOG, and WM_NCDESTROY comes after
    // the pointer is cleared. Neither has a page to work on.
    if (!page) return FALSE;
    switch (msg) {
      case WM_DESTROY:
        // Leaving the page without Apply still changes the channels.
        page->ApplyItems(dialog);
        // Has to follow ApplyItems, which reads the items freed here. The list box still answers
        // at this point, because a parent gets WM_DESTROY before its child windows are destroyed.
        page->FreeItems(dialog);
        SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
        return TRUE;
      case WM_NOTIFY:
        // The items stay in the list after this, so closing the page later writes the same values,
        // or newer ones, once more.
        if (lParam && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) page->ApplyItems(dialog);
        return SheetNotice(dialog, lParam);
      case WM_HELP: {
        static constexpr tKVHELPMAP kMap[] = {{kIdcChannels, kIdcChannels}, {kIdcInterpolate, kIdcInterpolate},
                                              {kIdcBias, kIdcBias},         {kIdcNoPreroll, kIdcNoPreroll},
                                              {kIdcBuffers, kIdcBuffers},   {kIdcBufferSize, kIdcBufferSize},
                                              {kIdcPriority, kIdcPriority}, {0, 0}};
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, 0, info->iCtrlId, kMap, nullptr);
        return TRUE;
      }
      case WM_COMMAND:
        page->Command(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case WM_HSCROLL:
        page->Scroll(dialog, msg, wParam, reinterpret_cast<HWND>(lParam));
        return TRUE;
      default:
        return FALSE;
    }
  }

  // Null when no object is set, or when the driver is implemented by some class other than
  // MmeModel. The page then still lists the channels through Driver(), but leaves the model's
  // controls unfilled and ignores changes to them.
  MmeModel* Model() const { return dynamic_cast<MmeModel*>(static_cast<IKvAudioDriverClass*>(object_.get())); }
  IKvAudioDriverClass* Driver() const { return static_cast<IKvAudioDriverClass*>(object_.get()); }

  static ChannelItem* ItemAt(HWND dialog, LRESULT index) {
    // LB_GETCURSEL returns LB_ERR, which is -1, when nothing is selected, so Selected can pass its
    // result straight in and get null.
    if (index < 0) return nullptr;
    const LRESULT data = SendDlgItemMessageW(dialog, kIdcChannels, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == LB_ERR ? nullptr : reinterpret_cast<ChannelItem*>(data);
  }
  static ChannelItem* Selected(HWND dialog) {
    return ItemAt(dialog, SendDlgItemMessageW(dialog, kIdcChannels, LB_GETCURSEL, 0, 0));
  }

  // Takes ownership of the item: either the list entry holds it afterwards, or it is deleted here
  // because no entry could be added.
  void AddItem(HWND dialog, UINT formatId, LPCWSTR channelName, ChannelItem* item) {
    WCHAR format[64] = {}, text[128] = {};
    KvLoadString(KVLANG_KERNEL, formatId, format, 64);
    KvFormatWithText(text, 128, format, channelName);
    const LRESULT at = SendDlgItemMessageW(dialog, kIdcChannels, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at < 0) {
      FreeItem(item);
      return;
    }
    // Uses the index LB_ADDSTRING returned, since a sorted list box may place the text anywhere
    // and not just at the end.
    SendDlgItemMessageW(dialog, kIdcChannels, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item));
  }

  static void FreeItem(ChannelItem* item) {
    delete item;
  }

  void FreeItems(HWND dialog) {
    const LRESULT count = SendDlgItemMessageW(dialog, kIdcChannels, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      FreeItem(ItemAt(dialog, i));
      // Clears the pointer just deleted, so that ItemAt yields null for this entry until the list
      // is emptied below.
      SendDlgItemMessageW(dialog, kIdcChannels, LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    }
    SendDlgItemMessageW(dialog, kIdcChannels, LB_RESETCONTENT, 0, 0);
  }

  // Needs a driver: the caller must have checked object_. Outputs are added before inputs, and
  // running out of memory for an item ends only the walk in progress, keeping the entries already
  // made.
  void FillChannels(HWND dialog) {
    FreeItems(dialog);
    IKvAudioDriverClass* driver = Driver();
    WCHAR name[33];
    PlatComPtr<IKvEnumWaveOutputs> outs;
    if (SUCCEEDED(driver->EnumOutputs(outs.put())) && outs) {
      PlatComPtr<IKvWaveOutput> output;
      while (outs->Next(1, output.put(), nullptr) == S_OK) {
        auto* item = new (std::nothrow) ChannelItem();
        if (!item) break;
        // Taken before the move, which leaves `output` empty for the next turn of the loop. The
        // raw pointer stays valid because the item now holds the reference.
        IKvWaveOutput* o = output.get();
        item->output = std::move(output);
        o->GetProperty(kChannelInterpolate, &item->interpolate);
        o->GetProperty(kChannelNoPreroll, &item->noPreroll);
        o->GetProperty(kChannelBias, &item->bias);
        // Emptied on each turn so that a GetName call that writes nothing cannot show the previous
        // channel's name. The buffer has one element more than the 32 passed on.
        name[0] = 0;
        o->GetName(name, 32);
        AddItem(dialog, kOutputEntryId, name, item);
      }
      outs = nullptr;
    }
    PlatComPtr<IKvEnumWaveInputs> ins;
    if (SUCCEEDED(driver->EnumInputs(ins.put())) && ins) {
      PlatComPtr<IKvWaveInput> input;
      while (ins->Next(1, input.put(), nullptr) == S_OK) {
        auto* item = new (std::nothrow) ChannelItem();
        if (!item) break;
        IKvWaveInput* i = input.get();
        item->input = std::move(input);
        i->GetProperty(kChannelInterpolate, &item->interpolate);
        i->GetProperty(kChannelBias, &item->bias);
        name[0] = 0;
        i->GetName(name, 32);
        AddItem(dialog, kInputEntryId, name, item);
      }
      ins = nullptr;
    }
    SendDlgItemMessageW(dialog, kIdcChannels, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the controls have to be brought up to date by hand.
    // With an empty list the selection fails, and this call disables them.
    RefreshChannel(dialog);
  }

  // Runs once for each dialog, from WM_INITDIALOG. The channel list needs only the driver
  // interface; everything after it needs the concrete MmeModel.
  void Fill(HWND dialog) {
    if (!object_) return;
    FillChannels(dialog);
    MmeModel* model = Model();
    if (!model) return;
    const KvModelSettings s = model->Settings();
    HWND buffers = GetDlgItem(dialog, kIdcBuffers);
    SendMessageW(buffers, KVVM_SETRANGE, 0, MAKELPARAM(kMinBuffers, kMaxBuffers));
    SendMessageW(buffers, KVVM_SETDEFAULT, 0, kMinBuffers);
    EnableWindow(buffers, TRUE);
    EnableWindow(GetDlgItem(dialog, kIdcBuffersText), TRUE);
    SendMessageW(buffers, KVVM_SETPOS, 1, s.buffers);
    SetNumber(dialog, kIdcBuffersText, u"$d", s.buffers);

    HWND sizes = GetDlgItem(dialog, kIdcBufferSize);
    SendMessageW(sizes, CB_RESETCONTENT, 0, 0);
    WCHAR text[64] = {};
    KvLoadString(KVLANG_KERNEL, kMmeEntryId, text, 64);
    // The first entry stands for the value -1 and has a text from the language resources; the
    // numeric sizes follow. With a stored size of 512, this call selects nothing and the loop
    // below selects the seventh size.
    AddChoice(sizes, text, -1, s.bufferSize);
    for (LONG size : kBufferSizes) {
      KvPrintF(text, 64, u"%d", size);
      AddChoice(sizes, text, size, s.bufferSize);
    }
    // A stored size that is not in the list, say 500, has matched no entry, so the first one is
    // shown. This sends no CBN_SELCHANGE, and the model keeps its 500 until the user picks
    // something.
    if (SendMessageW(sizes, CB_GETCURSEL, 0, 0) < 0) SendMessageW(sizes, CB_SETCURSEL, 0, 0);

    HWND priorities = GetDlgItem(dialog, kIdcPriority);
    SendMessageW(priorities, CB_RESETCONTENT, 0, 0);
    // Text and value are matched by index, so the order of the string ids and that of
    // kModelPriorities must agree.
    for (int i = 0; i < 7; ++i) {
      KvLoadString(KVLANG_KERNEL, kFirstPriorityId + static_cast<UINT>(i), text, 64);
      AddChoice(priorities, text, kModelPriorities[i], s.priority);
    }
    if (SendMessageW(priorities, CB_GETCURSEL, 0, 0) < 0) SendMessageW(priorities, CB_SETCURSEL, 0, 0);
    CheckDlgButton(dialog, kIdcMonitoring, s.inputMonitoring ? BST_CHECKED : BST_UNCHECKED);
  }

  // Keeps the value in the entry's item data, so that Command can read it back without parsing the
  // text or relying on the entry's position. The entry equal to `current` becomes the selection;
  // if none matches, the caller chooses one.
  static void AddChoice(HWND list, LPCWSTR text, LONG value, LONG current) {
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at < 0) return;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(value));
    if (value == current) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }

  // Copies the selected item's waiting values into the controls, not the channel's own, so edits
  // not yet applied survive switching between channels. With no selection the controls show 0 or
  // unchecked and are disabled.
  static void RefreshChannel(HWND dialog) {
    const ChannelItem* item = Selected(dialog);
    EnableWindow(GetDlgItem(dialog, kIdcInterpolate), item != nullptr);
    // Only outputs have this setting, so the box is disabled for inputs as well.
    EnableWindow(GetDlgItem(dialog, kIdcNoPreroll), item != nullptr && item->output != nullptr);
    CheckDlgButton(dialog, kIdcInterpolate, item && item->interpolate ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kIdcNoPreroll, item && item->noPreroll ? BST_CHECKED : BST_UNCHECKED);
    HWND bias = GetDlgItem(dialog, kIdcBias);
    // Both limits travel as 16-bit words: -64 becomes 0xFFC0 in the low word and 64 becomes 0x0040
    // in the high one.
    SendMessageW(bias, KVVM_SETRANGE, 0, MAKELPARAM(-kBiasRange, kBiasRange));
    const LONG value = item ? item->bias : 0;
    SendMessageW(bias, KVVM_SETPOS, 1, value);
    EnableWindow(bias, item != nullptr);
    EnableWindow(GetDlgItem(dialog, kIdcBiasText), item != nullptr);
    SetNumber(dialog, kIdcBiasText, u"$.0z", value);
  }

  // Channel controls change only the selected item. Model controls read the full settings, replace
  // one field and write everything back, so the other fields keep their current values; those
  // cases also tell the site that the page has changed.
  void Command(HWND dialog, int id, UINT code) {
    MmeModel* model = Model();
    switch (id) {
      case kIdcChannels:
        if (code == LBN_SELCHANGE) RefreshChannel(dialog);
        return;
      case kIdcInterpolate:
        if (ChannelItem* item = Selected(dialog)) item->interpolate = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        return;
      case kIdcNoPreroll: {
        ChannelItem* item = Selected(dialog);
        if (item && item->output) item->noPreroll = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        return;
      }
      case kIdcPriority:
      case kIdcBufferSize: {
        // Reacts only to a choice by the user. The CB_SETCURSEL calls made while filling the lists
        // do not send this code, so opening the page does not write to the model.
        if (code != CBN_SELCHANGE || !model) return;
        HWND list = GetDlgItem(dialog, id);
        const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
        if (at < 0) return;
        const LONG value = static_cast<LONG>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        KvModelSettings s = model->Settings();
        (id == kIdcPriority ? s.priority : s.bufferSize) = value;
        model->SetSettings(s);
        MarkDirty();
        return;
      }
      case kIdcMonitoring: {
        if (!model) return;
        KvModelSettings s = model->Settings();
        s.inputMonitoring = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
        model->SetSettings(s);
        MarkDirty();
        return;
      }
      default:
        return;
    }
  }

  void Scroll(HWND dialog, UINT msg, WPARAM wParam, HWND trackbar) {
    // WM_HSCROLL carries a null handle when it comes from a window's own scroll bar and not from a
    // control.
    if (!trackbar) return;
    const int id = GetDlgCtrlID(trackbar);
    if (id == kIdcBias) {
      const int position = Trackbar_DefScrollProc(msg, wParam, trackbar, 1, 8);
      WCHAR text[32];
      KvPrintF(text, 32, u"$.0z", static_cast<LONG>(position));
      SetWindowTextW(trackbar, text);
      // Waits in the item like the check boxes do; without a selection only the texts change.
      if (ChannelItem* item = Selected(dialog)) item->bias = position;
      SetDlgItemTextW(dialog, kIdcBiasText, text);
    } else if (id == kIdcBuffers) {
      const int position = Trackbar_DefScrollProc(msg, wParam, trackbar, 1, 2);
      SetNumber(dialog, kIdcBuffersText, u"$d", position);
      MmeModel* model = Model();
      if (!model) return;
      KvModelSettings s = model->Settings();
      // Keeps the stored count within 2 to 16 whatever position is reported: 1 is saved as 2, and
      // 20 as 16.
      s.buffers = position < kMinBuffers ? kMinBuffers : position > kMaxBuffers ? kMaxBuffers : position;
      model->SetSettings(s);
      MarkDirty();
    }
  }

  // From the last entry to the first, each channel takes its values; a
  // channel without its interface is skipped.
  void ApplyItems(HWND dialog) {
    const LRESULT count = SendDlgItemMessageW(dialog, kIdcChannels, LB_GETCOUNT, 0, 0);
    // LB_GETCOUNT gives 0 for an empty list and -1 on error; either way the loop does not run.
    for (LRESULT i = count - 1; i >= 0; --i) {
      const ChannelItem* item = ItemAt(dialog, i);
      if (!item) continue;
      if (item->output) {
        item->output->SetProperty(kChannelInterpolate, &item->interpolate);
        item->output->SetProperty(kChannelNoPreroll, &item->noPreroll);
        item->output->SetProperty(kChannelBias, &item->bias);
      } else if (item->input) {
        item->input->SetProperty(kChannelInterpolate, &item->interpolate);
        item->input->SetProperty(kChannelBias, &item->bias);
      }
    }
  }
};

// Keeps no edits of its own: each change goes straight to the device. Nothing therefore has to be
// written or freed when the dialog is destroyed, and only the page pointer is cleared.
class SurroundMapperPage final : public DevicePage {
 public:
  SurroundMapperPage() : DevicePage(kSurroundDialog, kSurroundTitleId, IID_IKvMultiPortDevice, Proc) {}

 private:
  // Null without an object, or when the object is not a SurroundMapperDevice. Fill and Command
  // then do nothing.
  SurroundMapperDevice* Device() const {
    return dynamic_cast<SurroundMapperDevice*>(static_cast<IKvMultiPortDevice*>(object_.get()));
  }

  static INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      Attach(dialog, lParam);
      static_cast<SurroundMapperPage*>(From(dialog))->Fill(dialog);
      return TRUE;
    }
    auto* page = static_cast<SurroundMapperPage*>(From(dialog));
    if (!page) return FALSE;
    switch (msg) {
      case WM_COMMAND:
        page->Command(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case WM_NOTIFY:
        return SheetNotice(dialog, lParam);
      case WM_HELP:
        return TRUE;
      case WM_DESTROY:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
        return TRUE;
      default:
        return FALSE;
    }
  }

  void Fill(HWND dialog) {
    SurroundMapperDevice* device = Device();
    if (!device) return;
    HWND list = GetDlgItem(dialog, kIdcMapThrough);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    const UINT current = device->DeviceId();
    const UINT count = waveOutGetNumDevs();
    // The wave mapper first, then every device by index.
    for (UINT i = 0; i <= count; ++i) {
      // With three devices the loop runs four times and yields WAVE_MAPPER, 0, 1 and 2. The <= in
      // the condition is what makes room for the mapper entry.
      const UINT id = i == 0 ? WAVE_MAPPER : i - 1;
      WAVEOUTCAPSW caps{};
      // A device that cannot be queried is left out, so positions in the list need not match
      // device ids. The id is stored with each entry for that reason.
      if (waveOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
      const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caps.szPname));
      if (at < 0) continue;
      // WAVE_MAPPER is the unsigned form of -1. Going through LONG stores it as -1 on 64-bit
      // builds too, and Command's casts turn it back into WAVE_MAPPER.
      SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(static_cast<LONG>(id)));
      if (id == current) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    // The mode is not stored as a flag of its own. It is deduced from the channel mask being equal
    // to the speaker mask, which is the state Command sets up when the box is checked.
    const bool surroundMode = device->ChannelMask() == device->SpeakerMask();
    CheckDlgButton(dialog, kIdcSurroundMode, surroundMode ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, kIdcAllSpeakers), !surroundMode);
    CheckDlgButton(dialog, kIdcAllSpeakers, device->ChannelMask() == kAllSpeakers ? BST_CHECKED : BST_UNCHECKED);
  }

  void Command(HWND dialog, int id, UINT code) {
    SurroundMapperDevice* device = Device();
    if (!device) return;
    switch (id) {
      case kIdcMapThrough: {
        if (code != CBN_SELCHANGE) return;
        HWND list = GetDlgItem(dialog, id);
        const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
        if (at < 0) return;
        const LONG deviceId = static_cast<LONG>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        // The cast back to UINT restores the stored id: -1 becomes WAVE_MAPPER again, and 2 stays
        // 2.
        device->SelectMapperDevice(static_cast<UINT>(deviceId));
        return;
      }
      case kIdcSurroundMode:
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) {
          // In this mode the mask follows the speakers, so the all-speakers box is cleared and
          // disabled to keep it from overwriting the mask.
          device->SetChannelMask(device->SpeakerMask());
          CheckDlgButton(dialog, kIdcAllSpeakers, BST_UNCHECKED);
          EnableWindow(GetDlgItem(dialog, kIdcAllSpeakers), FALSE);
        } else {
          // Leaving the mode always falls back to the full mask, not to the one in use before. The
          // all-speakers box is enabled and checked to match it.
          device->SetChannelMask(kAllSpeakers);
          EnableWindow(GetDlgItem(dialog, kIdcAllSpeakers), TRUE);
          CheckDlgButton(dialog, kIdcAllSpeakers, BST_CHECKED);
        }
        return;
      case kIdcAllSpeakers:
        // Reachable by the user only outside surround mode, because the box is disabled within it.
        // Clearing it sets the mask to 0.
        device->SetChannelMask(IsDlgButtonChecked(dialog, id) == BST_CHECKED ? kAllSpeakers : 0);
        return;
      default:
        return;
    }
  }
};

// Checks the interface id before creating anything. Adopt takes over the reference a new object
// starts with, and QueryInterface adds the caller's; when `page` goes out of scope, the caller's
// is the only one left.
template <class Page>
HRESULT MakePage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
  auto page = PlatComPtr<Page>::Adopt(new (std::nothrow) Page());
  if (!page) return E_OUTOFMEMORY;
  return page->QueryInterface(iid, out);
}

}  // namespace

HRESULT NewWaveDriverPage(REFIID iid, void** out) { return MakePage<WaveDriverPage>(iid, out); }
HRESULT NewSurroundMapperPage(REFIID iid, void** out) { return MakePage<SurroundMapperPage>(iid, out); }

}  // namespace kvdevices
