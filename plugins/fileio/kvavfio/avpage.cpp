// The renderers' settings page in the template editor: an MP3 file's bit
// rate, sample rate and channels, or a video file's picture size (0 keeps
// the project's). The page shows the renderer's stream information record
// and writes the edited record back at Apply, where the renderer refuses
// what its files cannot carry.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace kvavfio {
namespace {

constexpr char16_t kAvPageClass[] = u"KV.AvSettingsPage";
constexpr char16_t kAvPageTitle[] = u"Settings";
constexpr LONG kAvPageWidth = 260;
constexpr LONG kAvPageHeight = 112;
// The largest picture side the page takes; odd sizes round up, as the
// encoders want whole pairs of pixels.
constexpr LONG kAvPageMaxSide = 8192;

// Controls of the page.
constexpr int kAvPageBitRate = 101;
constexpr int kAvPageSampleRate = 102;
constexpr int kAvPageChannels = 103;
constexpr int kAvPageWidthBox = 104;
constexpr int kAvPageHeightBox = 105;

constexpr DWORD kAvPageBitRates[] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                     112000, 128000, 160000, 192000, 224000, 256000, 320000};
// Rows are added to the lists in the order of these tables, and the row number is used as the
// index when reading back, so a table and its list must keep the same order.
constexpr DWORD kAvPageSampleRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr const char16_t* kAvPageChannelNames[] = {u"Mono", u"Stereo"};


std::u16string AvPage_Number(DWORD value) { return Plat_FromUtf8(std::to_string(value)); }

// The row of `value` in `table`, or -1.
template <size_t N>
int AvPage_RowOf(const DWORD (&table)[N], DWORD value) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == value) return static_cast<int>(i);
  return -1;
}

// A picture side typed into a box: 0 (the project's) for nothing or less,
// at most the largest, odd sizes one more.
LONG AvPage_Side(HWND box) {
  WCHAR text[16] = {};
  GetWindowTextW(box, text, 16);
  const long typed = std::strtol(Plat_ToUtf8(text).c_str(), nullptr, 10);
  if (typed <= 0) return 0;
  // The limit comes before the rounding and is itself even, so the result cannot exceed it: 719
  // gives 720, 8191 gives 8192 and 9001 gives 8192.
  const LONG side = typed > kAvPageMaxSide ? kAvPageMaxSide : static_cast<LONG>(typed);
  return side + (side & 1);
}

// The page needs two things, a window from Activate and a renderer from SetObjects, and they may
// come in either order: Fill does nothing until both are there. Edits live only in the controls
// until Apply copies them into a fresh record and hands that to the renderer.
class AvSettingsPage final : public PlatComObject<IKvTemplatePage> {
 public:
  explicit AvSettingsPage(AvPageKind kind) : kind_(kind) {}
  ~AvSettingsPage() override { Deactivate(); }

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    // A page has one window at a time; Deactivate has to come before a second Activate.
    if (window_) return E_UNEXPECTED;
    // The static makes the registration run once for all pages. Its result is not tested, as a
    // missing class makes CreateWindowExW fail just below.
    static const bool registered = [] {
      WNDCLASSW page{};
      page.lpfnWndProc = PlatPageWindowProc<AvSettingsPage>;
      page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      page.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
      page.lpszClassName = kAvPageClass;
      return RegisterClassW(&page) != 0;
    }();
    (void)registered;
    // WS_EX_CONTROLPARENT lets the Tab key of the surrounding dialog reach the controls inside the
    // page. `this` goes along as the creation parameter for the window procedure.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kAvPageClass, u"", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                              rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, this);
    if (!window_) return E_UNEXPECTED;
    if (kind_ == AvPageKind::kMp3) BuildSound();
    else BuildPicture();
    // The controls have to exist by now, as Fill addresses them by their ids.
    Fill();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    // The child controls go with the window, and choices not yet applied go with them.
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return PlatFillPageInfo(info, kAvPageTitle, SIZE{kAvPageWidth, kAvPageHeight});
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // The old renderer is dropped before the new one is examined. If that one is refused, the page
    // has none, and Apply returns E_UNEXPECTED.
    renderer_ = nullptr;
    if (count == 0) return S_OK;
    if (count != 1) return E_UNEXPECTED;
    if (!objects || !objects[0]) return E_POINTER;
    KV_RETURN_IF_FAILED(objects[0]->QueryInterface(IID_IKvRenderFileClass, renderer_.putVoid()));
    Fill();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (window_)
      SetWindowPos(window_, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // The boxes into the renderer's record; a refusal leaves the renderer and
  // the page as they were.
  HRESULT STDMETHODCALLTYPE Apply() override {
    if (!renderer_ || !window_) return E_UNEXPECTED;
    KVFIOSTREAMINFO* record = nullptr;
    KV_RETURN_IF_FAILED(renderer_->GetStreamInfo(&record));
    if (!record) return E_UNEXPECTED;
    // The edits go into the record as it is now, so fields the page does not show keep their
    // values.
    HRESULT hr = kind_ == AvPageKind::kMp3 ? TakeSound(record) : TakePicture(record);
    if (SUCCEEDED(hr)) hr = renderer_->SetStreamInfo(record);
    // The record belongs to the caller of GetStreamInfo and has to go back on success and failure
    // alike, which is why errors are collected in `hr` from there on instead of returning at once.
    renderer_->FreeStreamInfo(record);
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
  // The pages read the renderer's own record, not the editor's words.
  HRESULT STDMETHODCALLTYPE SetEditContext(DWORD, DWORD, DWORD, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TemplateChanged() override {
    // Reloading replaces choices that were not applied and clears the dirty flag.
    Fill();
    return S_OK;
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND) return DefWindowProcW(window, message, wParam, lParam);
    // For WM_COMMAND the low word is the control's id and the high word its notification code.
    Command(LOWORD(wParam), HIWORD(wParam));
    return 0;
  }
  void Command(int id, int code) {
    // Setting an edit box's text sends EN_CHANGE at once, from inside Fill. Without this test,
    // merely showing the record would mark the page as changed.
    if (filling_) return;
    // Notification codes are defined per control class, so each code is accepted only from the
    // controls it belongs to.
    const bool changed = (code == CBN_SELCHANGE && (id == kAvPageBitRate || id == kAvPageSampleRate ||
                                                     id == kAvPageChannels)) ||
                         (code == EN_CHANGE && (id == kAvPageWidthBox || id == kAvPageHeightBox));
    if (!changed) return;
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

 private:
  HWND Control(const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
    // For a child window the menu argument carries the control's id. The labels pass -1, which
    // matches none of the page's ids.
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  HWND Choice(const char16_t* label, int y, int id) {
    // The label is created directly before its box because an access key in a static text moves
    // the focus to the next control in creation order.
    Control(u"STATIC", label, SS_LEFT, 8, y + 3, 96, 16, -1);
    // The height of 200 includes the opened list; closed, the box is only as high as its font
    // needs.
    return Control(u"ComboBox", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 108, y, 140, 200, id);
  }
  void BuildSound() {
    HWND bitRate = Choice(u"&Bit rate:", 8, kAvPageBitRate);
    // The boxes have no sorting style, so row numbers equal table indexes: 128000 is row 8 and
    // reads "128 kbps".
    for (DWORD rate : kAvPageBitRates)
      SendMessageW(bitRate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((AvPage_Number(rate / 1000) + u" kbps").c_str()));
    HWND sampleRate = Choice(u"&Sample rate:", 40, kAvPageSampleRate);
    for (DWORD rate : kAvPageSampleRates)
      SendMessageW(sampleRate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((AvPage_Number(rate) + u" Hz").c_str()));
    HWND channels = Choice(u"&Channels:", 72, kAvPageChannels);
    for (const char16_t* name : kAvPageChannelNames)
      SendMessageW(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  void BuildPicture() {
    Control(u"STATIC", u"Frame &width:", SS_LEFT, 8, 11, 96, 16, -1);
    Control(u"Edit", u"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER, 108, 8, 70, 22, kAvPageWidthBox);
    Control(u"STATIC", u"Frame &height:", SS_LEFT, 8, 43, 96, 16, -1);
    Control(u"Edit", u"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER, 108, 40, 70, 22, kAvPageHeightBox);
    Control(u"STATIC", u"A size of 0 keeps the project's frame size.", SS_LEFT, 8, 76, 244, 16, -1);
  }

  // The renderer's record into the boxes; the page is clean afterwards.
  void Fill() {
    if (!window_ || !renderer_) return;
    KVFIOSTREAMINFO* record = nullptr;
    if (FAILED(renderer_->GetStreamInfo(&record)) || !record) return;
    filling_ = true;
    if (kind_ == AvPageKind::kMp3 && record->audio) {
      WAVEFORMATEX wave{};
      // 18 bytes are the size of a packed WAVEFORMATEX. Copying to a local variable avoids reading
      // fields in place from the record's bytes.
      std::memcpy(&wave, record->audio->baseFormat, 18);
      DWORD bitRate = 0;
      std::memcpy(&bitRate, record->audio->words, sizeof bitRate);
      // A value missing from the table gives -1, which leaves the box without a selection.
      // TakeSound sees no row then and keeps the record's value.
      SendDlgItemMessageW(window_, kAvPageBitRate, CB_SETCURSEL,
                          static_cast<WPARAM>(AvPage_RowOf(kAvPageBitRates, bitRate)), 0);
      SendDlgItemMessageW(window_, kAvPageSampleRate, CB_SETCURSEL,
                          static_cast<WPARAM>(AvPage_RowOf(kAvPageSampleRates, wave.nSamplesPerSec)), 0);
      // Any channel count other than 1 is shown as Stereo.
      SendDlgItemMessageW(window_, kAvPageChannels, CB_SETCURSEL, wave.nChannels == 1 ? 0 : 1, 0);
    } else if (kind_ == AvPageKind::kVideo && record->video && record->video->header1) {
      const BITMAPINFOHEADER* h = record->video->header1;
      SetDlgItemTextW(window_, kAvPageWidthBox, AvPage_Number(static_cast<DWORD>(h->biWidth > 0 ? h->biWidth : 0)).c_str());
      // A negative height marks top-down rows; the box shows the size alone.
      const LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
      SetDlgItemTextW(window_, kAvPageHeightBox, AvPage_Number(static_cast<DWORD>(height)).c_str());
    }
    renderer_->FreeStreamInfo(record);
    filling_ = false;
    dirty_ = false;
  }

  // The chosen rows into the record's sound: 16-bit PCM at the rate and
  // channels, and the bit rate in the first renderer word.
  HRESULT TakeSound(KVFIOSTREAMINFO* record) {
    if (!record->audio) return E_UNEXPECTED;
    // CB_GETCURSEL gives -1 when nothing is selected, hence the tests for `r >= 0` before a row is
    // used.
    const auto row = [&](int id) { return SendDlgItemMessageW(window_, id, CB_GETCURSEL, 0, 0); };
    WAVEFORMATEX wave{};
    std::memcpy(&wave, record->audio->baseFormat, 18);
    DWORD bitRate = 0;
    std::memcpy(&bitRate, record->audio->words, sizeof bitRate);
    if (const LRESULT r = row(kAvPageBitRate); r >= 0 && r < LRESULT(std::size(kAvPageBitRates)))
      bitRate = kAvPageBitRates[r];
    if (const LRESULT r = row(kAvPageSampleRate); r >= 0 && r < LRESULT(std::size(kAvPageSampleRates)))
      wave.nSamplesPerSec = kAvPageSampleRates[r];
    if (const LRESULT r = row(kAvPageChannels); r >= 0) wave.nChannels = r == 0 ? 1 : 2;
    // A lower sample rate codes less: the highest it takes, and the page shows it.
    if (bitRate > Mp3HighestBitRate(wave.nSamplesPerSec)) {
      bitRate = Mp3HighestBitRate(wave.nSamplesPerSec);
      filling_ = true;
      SendDlgItemMessageW(window_, kAvPageBitRate, CB_SETCURSEL,
                          static_cast<WPARAM>(AvPage_RowOf(kAvPageBitRates, bitRate)), 0);
      filling_ = false;
    }
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.wBitsPerSample = 16;
    // The dependent fields are worked out again from the choices: 44100 Hz stereo has blocks of 4
    // bytes and 176400 bytes a second.
    wave.nBlockAlign = static_cast<WORD>(wave.nChannels * 2);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    wave.cbSize = 0;
    std::memcpy(record->audio->baseFormat, &wave, 18);
    std::memcpy(record->audio->words, &bitRate, sizeof bitRate);
    return S_OK;
  }
  HRESULT TakePicture(KVFIOSTREAMINFO* record) {
    if (!record->video || !record->video->header1) return E_UNEXPECTED;
    BITMAPINFOHEADER* h = record->video->header1;
    // The boxes keep what was typed, while the record gets the adjusted value: 1279 by 719 is
    // stored as 1280 by 720.
    h->biWidth = AvPage_Side(GetDlgItem(window_, kAvPageWidthBox));
    h->biHeight = AvPage_Side(GetDlgItem(window_, kAvPageHeightBox));
    // One side alone cannot place the picture: both or neither.
    if (h->biWidth == 0 || h->biHeight == 0) h->biWidth = h->biHeight = 0;
    return S_OK;
  }

  // Fixed for the life of the page: it decides which controls are built and which half of the
  // record, sound or picture, is read and written.
  const AvPageKind kind_;
  PlatComPtr<IPropertyPageSite> site_;
  PlatComPtr<IKvRenderFileClass> renderer_;
  HWND window_ = nullptr;
  bool dirty_ = false;
  // True while the page itself changes its controls, so that Command does not take this for the
  // user's doing.
  bool filling_ = false;
};

}  // namespace

HRESULT NewSettingsPage(AvPageKind kind, IKvTemplatePage** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) AvSettingsPage(kind);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kvavfio
