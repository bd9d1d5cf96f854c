// The MIDI plug-in page host of the Track Properties window: the pages the
// track's plug-in host makes for its editor plug-ins, one tab each, the
// selected one active inside the tab control. Plug-in pages are called
// under a guard; a page that faulted gets no more calls until the pages are
// listed afresh.
#include "mixer/fxpagehost.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>

#include "docked/trackprops/trackprops.h"
#include "midi4/midihostlink.h"
#include "midi4/miditrack.h"
#include "platform/com/proppage.h"
#include "platform/com/unknown.h"
#include "platform/crash.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "shell/appstate.h"
#include "tracks/media.h"
#include "tracks/track.h"

namespace {

// Keeps one FxPageHostState in the tab control's user data from Attach to Detach, holding the MIDI
// track, its plug-in host, the listed pages and their site. ShowFor fills it for a track and
// builds the tabs; a page becomes active through ActivateCurrent, through a tab change, or when
// one was active before the pages were listed again. ReleasePages is the common way out and saves
// the plug-in states before the pages go. Calls into pages run through Fph_Guarded, which refuses
// more of them after a fault until Fph_ListPages resets the mark.
constexpr DWORD kFphPageKind = 3;  // the host's page lists of editor plug-ins
constexpr LCID kFphLocale = 1024;
// Counts the terminator, so a longer title is cut to 63 characters.
constexpr int kFphTitleChars = 64;

// The site handed to the host for its pages: keys go to the current page.
class MidiPageSite final : public PlatComObject<IPropertyPageSite> {
 public:
  explicit MidiPageSite(FxPageHostState* state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = kFphLocale;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;
  // The site is reference-counted and may outlive the state it points to; after this call it
  // answers keys with S_FALSE instead of following a dead pointer.
  void Forget() { state_ = nullptr; }

 private:
  ~MidiPageSite() override = default;
  FxPageHostState* state_;
};

// Null unless the window is in MIDI mode. Functions that are given a record use Fph_StateOf
// directly and so work in other modes too.
tKVTRACKPROPS* Fph_Window() {
  tKVTRACKPROPS* self = TrackProps_Record();
  return self && self->tabs && self->mode == KVTRACKPROPS_MODE_MIDI ? self : nullptr;
}

FxPageHostState* Fph_StateOf(tKVTRACKPROPS* self) {
  return self && self->tabs ? reinterpret_cast<FxPageHostState*>(GetWindowLongPtrW(self->tabs, GWLP_USERDATA))
                            : nullptr;
}

// One call into a page, under the guard.
template <class F>
bool Fph_Guarded(FxPageHostState* s, F&& call) {
  if (s->faulted) return false;
  // The lambda captures nothing, so it converts to a plain function pointer; the real callable
  // travels as the context.
  auto run = [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); };
  EXCEPTION_RECORD record{};
  if (Plat_GuardedCall(run, &call, &record)) return true;
  // Set before the report is made, so that a call arriving meanwhile is refused.
  s->faulted = 1;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  App_CrashReport(&pointers, "FxPageHost");
  return false;
}

// False also for a listed entry without a page object, so callers may use out->page unchecked
// after true.
bool Fph_Page(const FxPageHostState* s, LONG index, tKVMIDIHOSTPAGE* out) {
  return MidiHost_PageAt(s->pages, s->pageCount, index, out) && out->page;
}

// What the listed pages were made from: the track's editor plug-ins, their
// records and places. An undo that put other plug-ins back changes it.
LONG Fph_ChainStamp(IKVMidiTrack* midi) {
  // An FNV-style hash taken a DWORD at a time. Because of the multiplication the sequence counts
  // as well as the values, so two plug-ins changing places alter the stamp. A null track gives the
  // bare start value.
  DWORD h = 2166136261u;
  _zuvareginfo* r = nullptr;
  for (LONG i = 0; midi && midi->GetPlugin(i, &r) == S_OK && r; ++i) {
    // Other kinds are left out, so adding or removing one of them does not cause a new listing.
    if (r->kind != kFphPageKind) continue;
    const auto bits = reinterpret_cast<ULONG_PTR>(r) ^ static_cast<ULONG_PTR>(static_cast<DWORD>(r->order));
    // Both halves of a 64-bit value are folded in, so records that differ only in the upper
    // address bits still count as different.
    h = (h ^ static_cast<DWORD>(bits) ^ static_cast<DWORD>(static_cast<ULONGLONG>(bits) >> 32)) * 16777619u;
  }
  return static_cast<LONG>(h);
}

bool Fph_HasEditors(IKVMidiTrack* midi) {
  _zuvareginfo* r = nullptr;
  for (LONG i = 0; midi->GetPlugin(i, &r) == S_OK && r; ++i)
    if (r->kind == kFphPageKind) return true;
  return false;
}

RECT Fph_DisplayRect(HWND tabs) {
  RECT r{};
  GetClientRect(tabs, &r);
  // With FALSE, the tab control turns its whole client area into the part left for a page, in the
  // coordinates of the control that is also the page's parent.
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

// Leaves pageActive to the caller, who must set it after success. E_UNEXPECTED means no page at
// this index, E_FAIL may mean a fault, and other failures are the page's own.
HRESULT Fph_Activate(FxPageHostState* s, HWND tabs, LONG index, bool show) {
  tKVMIDIHOSTPAGE p{};
  if (!Fph_Page(s, index, &p)) return E_UNEXPECTED;
  const RECT r = Fph_DisplayRect(tabs);
  HRESULT hr = E_FAIL;
  if (!Fph_Guarded(s, [&] { hr = p.page->Activate(tabs, &r, FALSE); })) return E_FAIL;
  if (SUCCEEDED(hr) && show && !Fph_Guarded(s, [&] { hr = p.page->Show(SW_SHOWNORMAL); })) hr = E_FAIL;
  return hr;
}

void Fph_Deactivate(FxPageHostState* s) {
  if (!s->pageActive) return;
  // Cleared before the call, so the state no longer claims an active page even if Deactivate
  // faults or is refused.
  s->pageActive = 0;
  tKVMIDIHOSTPAGE p{};
  if (Fph_Page(s, s->currentPage, &p)) Fph_Guarded(s, [&] { p.page->Deactivate(); });
}

void Fph_DeleteTabs(HWND tabs) { SendMessageW(tabs, TCM_DELETEALLITEMS, 0, 0); }

void Fph_RebuildTabs(FxPageHostState* s, HWND tabs) {
  Fph_DeleteTabs(tabs);
  for (LONG i = 0; i < s->pageCount; ++i) {
    tKVMIDIHOSTPAGE p{};
    // Not asked through Fph_Page, so an entry without a page object still gets its tab. Tab and
    // page numbers must stay equal, as currentPage is used for both.
    MidiHost_PageAt(s->pages, s->pageCount, i, &p);
    WCHAR title[kFphTitleChars] = {};
    if (p.title) lstrcpynW(title, p.title, kFphTitleChars);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.iImage = -1;
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

// The host's pages listed again under a new site; false when that failed
// (everything is released then).
bool Fph_ListPages(FxPageHostState* s) {
  // Host and track must be set by now and the former pages released, because the fields for site
  // and pages are overwritten here.
  auto* site = new (std::nothrow) MidiPageSite(s);
  if (!site) {
    FxPageHost_ReleasePages(s);
    return false;
  }
  s->site = PlatComPtr<IPropertyPageSite>::Adopt(site);
  s->faulted = 0;
  void* pages = nullptr;
  LONG count = 0;
  const HRESULT hr = MidiHost_GetPages(s->host, s->site.get(), kFphPageKind, &pages, &count);
  // Stored before the result is looked at, so that after a failure ReleasePages can hand back
  // whatever the host did list.
  s->pages = static_cast<KVZUVAPAGE*>(pages);
  s->pageCount = count;
  if (FAILED(hr)) {
    FxPageHost_ReleasePages(s);
    return false;
  }
  // FxPageHost_Refresh compares this with a fresh stamp to see whether the pages still match the
  // track.
  s->reserved = Fph_ChainStamp(s->track.get());
  return true;
}

// The current page activated, shown and its tab selected.
void Fph_ShowCurrent(FxPageHostState* s, HWND tabs) {
  if (FAILED(Fph_Activate(s, tabs, s->currentPage, true))) {
    FxPageHost_ReleasePages(s);
    return;
  }
  s->pageActive = 1;
  // Selecting a tab by message sends no change notification, so FxPageHost_OnTabChange does not
  // run for it.
  SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(s->currentPage), 0);
}

bool Fph_IsOffline(const tKVTRACK* track) { return track->media && (track->media->flags & KVMEDIA_OFFLINE); }

}  // namespace

HRESULT MidiPageSite::TranslateAccelerator(MSG* message) {
  FxPageHostState* s = state_;
  tKVMIDIHOSTPAGE p{};
  if (!s || !s->pageActive || !Fph_Page(s, s->currentPage, &p)) return S_FALSE;
  // Stays S_FALSE when the page faults or is refused, so the key counts as not handled.
  HRESULT hr = S_FALSE;
  Fph_Guarded(s, [&] { hr = p.page->TranslateAccelerator(message); });
  return hr;
}

FxPageHostState* FxPageHost_State() { return Fph_StateOf(Fph_Window()); }

HRESULT FxPageHost_Attach(tKVTRACKPROPS* record) {
  if (!record || !record->tabs) return E_UNEXPECTED;
  // A second call keeps the existing state and its pages.
  if (Fph_StateOf(record)) return S_OK;
  auto* s = new (std::nothrow) FxPageHostState{};
  if (!s) return E_OUTOFMEMORY;
  SetWindowLongPtrW(record->tabs, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
  return S_OK;
}

void FxPageHost_Detach(tKVTRACKPROPS* record) {
  FxPageHostState* s = Fph_StateOf(record);
  if (!s) return;
  // Pages go first, while the state they and the site refer to still exists; only then is the
  // pointer taken from the window and the state deleted.
  FxPageHost_ReleasePages(s);
  SetWindowLongPtrW(record->tabs, GWLP_USERDATA, 0);
  delete s;
}

// May be called on a state that is empty or half filled. Afterwards a null host tells the other
// functions that nothing is listed. currentPage is kept on purpose for FxPageHost_ShowFor, which
// carries the tab over to the next track.
HRESULT FxPageHost_ReleasePages(FxPageHostState* s) {
  if (!s) return E_POINTER;
  Fph_Deactivate(s);
  if (s->host) {
    // The track is dropped here, so a caller that still needs it must hold its own reference, as
    // FxPageHost_Update does.
    if (s->track) {
      // The plug-ins' states go into the track before their pages go.
      s->track->SavePluginStates();
      s->track->ClearPreviewFlag();
      s->track = nullptr;
    }
    if (s->pages) {
      // Giving the pages back un-sites them: a page that faulted is not
      // called again.
      Fph_Guarded(s, [&] { MidiHost_FreePages(s->host, kFphPageKind, s->pages, s->pageCount); });
    }
    s->pages = nullptr;
    s->pageCount = 0;
    MidiHost_Release(s->host);
  }
  if (s->site) {
    // Only a site of ours keeps the state to forget.
    if (auto* own = dynamic_cast<MidiPageSite*>(s->site.get())) own->Forget();
    s->site = nullptr;
  }
  s->host = nullptr;
  return S_OK;
}

// S_OK means the pages are listed, not that one is visible: unless a page was active before,
// FxPageHost_ActivateCurrent has to follow.
HRESULT FxPageHost_ShowFor(tKVTRACK* track) {
  tKVTRACKPROPS* self = Fph_Window();
  FxPageHostState* s = Fph_StateOf(self);
  if (!s) return E_UNEXPECTED;
  if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) return E_INVALIDARG;
  if (Fph_IsOffline(track)) {
    FxPageHost_ReleasePages(s);
    Fph_DeleteTabs(self->tabs);
    return S_FALSE;
  }
  IZUVAHost* host = nullptr;
  PlatComPtr<IKVMidiTrack> midi;
  HRESULT hr = track->midi->QueryInterface(IID_IKvMidiPluginHostSide, reinterpret_cast<void**>(&host));
  if (SUCCEEDED(hr)) hr = track->midi->QueryInterface(IID_IKvMidiPluginApp, midi.putVoid());
  if (FAILED(hr)) {
    MidiHost_Release(host);
    FxPageHost_ReleasePages(s);
    return hr;
  }
  // The state holds a reference to its host, so an equal address means the same living object. The
  // pages stay, and just the extra reference from the query is given back.
  if (host == s->host) {
    MidiHost_Release(host);
    return S_OK;
  }
  bool wasActive = false;
  if (s->host) {
    // Read before the release, which clears the flag.
    wasActive = s->pageActive != 0;
    FxPageHost_ReleasePages(s);
  } else {
    s->currentPage = 0;
  }
  // The reference from QueryInterface passes to the state; ReleasePages gives it back.
  s->host = host;
  s->track = std::move(midi);
  s->track->Reserved110();  // the page-entry notice
  if (!Fph_ListPages(s)) return E_FAIL;
  // The counterpart of SavePluginStates in ReleasePages, run once the new pages exist.
  s->track->RestorePluginStates();
  // With tab 2 selected and a next track of two pages (0 and 1), the selection falls back to 0.
  if (s->currentPage >= s->pageCount) s->currentPage = 0;
  Fph_RebuildTabs(s, self->tabs);
  if (wasActive && s->pageCount > 0) Fph_ShowCurrent(s, self->tabs);
  return S_OK;
}

HRESULT FxPageHost_Update(IKVMidiTrack* midi) {
  FxPageHostState* s = FxPageHost_State();
  tKVTRACKPROPS* self = Fph_Window();
  if (!s || !s->host || !midi) return S_FALSE;
  IZUVAHost* host = nullptr;
  if (FAILED(midi->QueryInterface(IID_IKvMidiPluginHostSide, reinterpret_cast<void**>(&host)))) return S_FALSE;
  // Another track's host is not on show, so the pages stay as they are.
  if (host != s->host) {
    MidiHost_Release(host);
    return S_FALSE;
  }
  const bool wasActive = s->pageActive != 0;
  // The host (by the reference just taken) and the track are kept while the
  // old pages go.
  IZUVAHost* keptHost = host;
  // ReleasePages drops the state's references to host and track; without these second ones both
  // could be gone before they are listed again.
  PlatComPtr<IKVMidiTrack> keptTrack = s->track;
  FxPageHost_ReleasePages(s);
  // The number and order of pages may have changed, so the old index is not carried over.
  s->currentPage = 0;
  tKVTRACK* track = TrackProps_GetTrack();
  if (track && Fph_IsOffline(track)) {
    Fph_DeleteTabs(self->tabs);
    // The host's extra reference is a raw pointer and must be given back by hand; the track's goes
    // by itself.
    MidiHost_Release(keptHost);
    return S_OK;
  }
  // The reference kept above now becomes the state's own.
  s->host = keptHost;
  s->track = std::move(keptTrack);
  if (!Fph_ListPages(s)) {
    Fph_DeleteTabs(self->tabs);
    return E_FAIL;
  }
  Fph_RebuildTabs(s, self->tabs);
  if (wasActive && s->pageCount > 0) Fph_ShowCurrent(s, self->tabs);
  return S_OK;
}

void FxPageHost_UpdateIfShown(IKVMidiTrack* midi) {
  tKVTRACKPROPS* self = Fph_Window();
  FxPageHostState* s = Fph_StateOf(self);
  if (!s || !midi) return;
  if (s->track.get() == midi) {
    FxPageHost_Update(midi);
    return;
  }
  tKVTRACK* shown = TrackProps_GetTrack();
  // Reached when the state holds another track or none, for instance because the shown track had
  // no editors yet; Refresh decides what to do.
  if (shown && shown->midi == midi) FxPageHost_Refresh();
}

void FxPageHost_Refresh() {
  tKVTRACKPROPS* self = Fph_Window();
  FxPageHostState* s = Fph_StateOf(self);
  tKVTRACK* shown = TrackProps_GetTrack();
  if (!s || !shown || shown->streamKind != KVSTREAM_MIDI || !shown->midi) return;
  if (s->host && s->track.get() == shown->midi) {
    // An unchanged stamp leaves the pages alone, so a refresh does not disturb the page in use.
    if (Fph_ChainStamp(shown->midi) != s->reserved) FxPageHost_Update(shown->midi);
    return;
  }
  // A track whose host listed nothing (no plug-in yet) is shown afresh once
  // it has editors.
  if (!s->host && Fph_HasEditors(shown->midi) && SUCCEEDED(FxPageHost_ShowFor(shown)))
    FxPageHost_ActivateCurrent(self);
}

void FxPageHost_Clear() {
  tKVTRACKPROPS* self = Fph_Window();
  FxPageHostState* s = Fph_StateOf(self);
  if (!s || !s->host) return;
  FxPageHost_ReleasePages(s);
  Fph_DeleteTabs(self->tabs);
}

HRESULT FxPageHost_ActivateCurrent(tKVTRACKPROPS* record) {
  FxPageHostState* s = Fph_StateOf(record);
  // An already active page also ends here, so a repeated call does not activate it twice.
  if (!s || !s->host || s->pageActive || !s->pages) return S_FALSE;
  // Shown too: the tab shows its page as soon as it is active.
  const HRESULT hr = Fph_Activate(s, record->tabs, s->currentPage, true);
  if (SUCCEEDED(hr)) {
    s->pageActive = 1;
    SendMessageW(record->tabs, TCM_SETCURSEL, static_cast<WPARAM>(s->currentPage), 0);
  }
  return hr;
}

void FxPageHost_OnTabChange(tKVTRACKPROPS* record) {
  FxPageHostState* s = Fph_StateOf(record);
  if (!s || !s->pages || s->pageCount <= 0) return;
  tKVMIDIHOSTPAGE p{};
  if (s->pageActive && Fph_Page(s, s->currentPage, &p)) {
    // The old page is fully detached while currentPage still names it. A fault in one call skips
    // the rest, and the mark it leaves also keeps the new page from being activated below.
    Fph_Guarded(s, [&] {
      p.page->Show(SW_HIDE);
      p.page->Deactivate();
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
    });
  }
  s->pageActive = 0;
  const LRESULT chosen = SendMessageW(record->tabs, TCM_GETCURSEL, 0, 0);
  // No selection (-1) or one beyond the list becomes page 0.
  s->currentPage = chosen >= 0 && chosen < s->pageCount ? static_cast<LONG>(chosen) : 0;
  auto site = [&](LONG index) {
    tKVMIDIHOSTPAGE q{};
    if (!Fph_Page(s, index, &q)) return false;
    return Fph_Guarded(s, [&] {
      // Site and object are given before activation, since leaving a page above takes both away
      // from it.
      q.page->SetPageSite(s->site.get());
      q.page->SetObjects(1, &q.object);
    });
  };
  if (site(s->currentPage) && SUCCEEDED(Fph_Activate(s, record->tabs, s->currentPage, true))) {
    s->pageActive = 1;
    return;
  }
  // A page that will not activate gives way to the first one.
  s->currentPage = 0;
  // Helps when the chosen page refused without faulting; after a fault the guard turns this
  // attempt down as well, and no page is active.
  if (site(0) && SUCCEEDED(Fph_Activate(s, record->tabs, 0, true))) {
    s->pageActive = 1;
    // The tab the user clicked is still highlighted, so the selection is moved to match the page
    // shown.
    SendMessageW(record->tabs, TCM_SETCURSEL, 0, 0);
  }
}

void FxPageHost_MovePage(tKVTRACKPROPS* record) {
  FxPageHostState* s = Fph_StateOf(record);
  tKVMIDIHOSTPAGE p{};
  if (!s || !s->pageActive || !Fph_Page(s, s->currentPage, &p)) return;
  // Worked out afresh on each call, because the display area changes with the size of the tab
  // control.
  const RECT r = Fph_DisplayRect(record->tabs);
  Fph_Guarded(s, [&] { p.page->Move(&r); });
}

int FxPageHost_TranslateAccelerator(tKVTRACKPROPS* record, MSG* message) {
  FxPageHostState* s = Fph_StateOf(record);
  if (!s || !s->site || !message) return 0;
  // Goes through the site, which passes the key to the active page. Anything but S_OK gives 0, so
  // the caller handles the key itself.
  return s->site->TranslateAccelerator(message) == S_OK ? 1 : 0;
}
