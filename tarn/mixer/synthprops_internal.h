// What the soft-synth properties window's files share: the window record,
// the page site and the pieces of the window procedures.
#pragma once

#include "mixer/synthprops.h"
#include "platform/com/proppage.h"
#include "platform/com/unknown.h"
#include "shell/dock/dock.h"

struct IKvSoftSynthDevice;

// The page site handed to the device's page: a dirty page counts one more
// change of the project.
class KvSynthPageSite final : public PlatComObject<IPropertyPageSite> {
 public:
  explicit KvSynthPageSite(HWND owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
  void SetOwner(HWND owner) { owner_ = owner; }

 private:
  ~KvSynthPageSite() override = default;
  HWND owner_;
};

struct tKVSYNTHPROPSWND {
  HWND window;      // the dock window
  HWND savedFocus;  // focus remembered on deactivation
  IKVMixerIn* bus;  // referenced, or null
  IKvSoftSynthDevice* device;  // referenced, or null
  KvSynthPageSite* site;       // referenced
  IPropertyPage* page;         // referenced, or null
  PROPPAGEINFO pageInfo;       // the title is freed with CoTaskMemFree
  LONG pageWidth, pageHeight;
  LONG childCount;
  HWND toolbar;  // in its wrapper
  HWND host;
  LONG synthIndex;
  HWND toolbarWrapper;
  tKVDOCKWND* dock;
};

#define KVSYNTHPROPS_ID_HOST 200
#define KVSYNTHPROPS_ID_TOOLBAR 203
// Posted to the window when it should grow to its page.
#define KVSYNTHPROPS_MSG_GROW 1565

tKVSYNTHPROPSWND* SynthProps_Record();
// Tears the page down and frees its title (the device stays).
void SynthProps_ReleasePage(tKVSYNTHPROPSWND* w);
// Whether the shown bus's synth is playing (not muted).
BOOL SynthProps_IsActive(const tKVSYNTHPROPSWND* w);
// The header's subtitle: the device's name, else the bus's name, else
// "Soft Synth Preferences".
void SynthProps_Subtitle(const tKVSYNTHPROPSWND* w, LPWSTR out, LONG length);

// Window pieces (synthprops_wnd.cpp).
LRESULT SynthProps_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l);
void SynthProps_OnContainerChanged(tKVDOCKWND* dock, HWND container);
void SynthProps_MakeChildren(tKVSYNTHPROPSWND* w);
void SynthProps_Layout(tKVSYNTHPROPSWND* w);
void SynthProps_UpdateToolbar(tKVSYNTHPROPSWND* w);
// The header bar's bottom edge in the window.
LONG SynthProps_HeaderBottom(tKVSYNTHPROPSWND* w);
// Whether the window should grow to show its page; posts the request.
BOOL SynthProps_AskToGrow(tKVSYNTHPROPSWND* w);
void SynthProps_Grow(tKVSYNTHPROPSWND* w);
LRESULT SynthProps_OnCommand(tKVSYNTHPROPSWND* w, UINT id);
// The input port menu of a synth bus: "None", the engine's MIDI inputs (at
// most KVSYNTHPROPS_PORTMAX), the bus's own input marked, and the MIDI
// device preferences; the ports only while MIDI input is not routed
// automatically.
HMENU SynthProps_BuildPortMenu(tKVPROJECT* project, IKVMixerIn* bus);

// The host's scroll arithmetic: the bars' ranges and pages for a page of
// `page` in a visible area of `visible` (nothing scrolls when it fits).
struct tKVSYNTHSCROLL {
  LONG max;     // the range is 0..max
  UINT page;    // the visible extent, or max + 1 when everything fits
  LONG pos;     // clamped
};
tKVSYNTHSCROLL SynthProps_ScrollFor(LONG pageExtent, LONG visible, LONG pos);
// The host's rectangle for a page of pageW x pageH in a client rectangle
// below a header ending at `headerBottom`; scroll bars of sbW and sbH.
RECT SynthProps_HostRect(const RECT& client, LONG headerBottom, LONG pageW, LONG pageH, LONG sbW, LONG sbH);
// A scroll request on a bar: its new position before clamping.
LONG SynthProps_ScrollTarget(int code, LONG pos, LONG track, LONG visible, LONG max);
