// The video preview window: its panes, layout, outputs attached to the
// preview renderers, context menu, commands and the render preview.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/appupdate.h"
#include "project/videoslots.h"
#include "res/commandids.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/frame.h"
#include "shell/toolbar.h"
#include "shell/videopreview.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndclass.h"
#include "tarnk/devices/ivideo.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/media/fileio/mediaread.h"
#include "playback/suspend.h"
#include "playback/videorange.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"
#include "video/framepool.h"
#include "video/framesupply.h"
#include "video/previewrender.h"
#include "video/rendercontext.h"
#include "video/videodevices.h"

namespace {

// Runs the docked preview: one global state, g_vp, ties the dock window to its header, pane,
// status bar and two renderers. A change of the project's video goes through VpConfigure, which
// sets the format of slot 0, attaches the renderers, lays out the window and picks the divisor;
// VideoPreview_Seek then has a frame shown. The order matters, since layout reads the format block
// that attaching fills, and the divisor depends on the area that layout measures. Commands from
// the toolbar and the context menu meet in VpOnCommand. Renderers must be detached before their
// pane is replaced.
constexpr int kVpSlot = 4;
constexpr UINT kVpPaneId = 100;
constexpr UINT kVpHeaderId = 101;
constexpr UINT kVpStatusId = 65003;
constexpr UINT kVpMsgSizeToVideo = 1565;
constexpr UINT kVpMsgChooseDivisor = 1538;
constexpr UINT kVpCmdCopyFrame = 999;
constexpr UINT kVpCmdHeaderSeparator = 50448;
constexpr UINT kVpToolbarId = 1081;
constexpr int kVpImageCopyFrame = 15;
constexpr int kVpImageExternal = 112;
constexpr UINT kVpCmdBackgroundDefault = 5558;
constexpr UINT kVpCmdBackgroundBlack = 5557;
constexpr UINT kVpCmdBackgroundWhite = 5556;
constexpr UINT kVpCmdSquarePixels = 5566;
constexpr UINT kVpCmdMediaSize = 5546;
constexpr UINT kVpCmdFit = 5547;
constexpr UINT kVpCmdFit2 = 5548;
constexpr UINT kVpCmdToolbar = 5551;
constexpr UINT kVpCmdStatusBar = 5570;
constexpr UINT kVpCmdSlotFirst = 1737;
constexpr int kVpStatusFont = 100;
constexpr int kVpMessageFont = 129;
constexpr LONG kVpMinSide = 8;
constexpr SIZE kVpNoVideoSize{320, 240};
constexpr WCHAR kVpStatusClass[] = u"TARN.VideoPreviewStatus";
constexpr WCHAR kVpHeaderClass[] = u"Brenvik.Class.VideoPreview.Transport";
constexpr WCHAR kVpPaneClass[] = u"Brenvik.Class.VideoPreview.Output";
constexpr WCHAR kVpTitle[] = u"Video Preview";

struct VpOutput {
  // Held while attached: VpDetach closes the output first and then releases the renderer. It stays
  // null when its output could not be had, so code that calls it tests for null first.
  IKvAXVideoPreview* renderer = nullptr;
  IKvVideoOutput* output = nullptr;
};

struct VpState {
  tKVDOCKWND* dock = nullptr;
  // Set by the first WM_SIZE, which picks a divisor at once; later sizes leave the divisor to
  // kVpMsgChooseDivisor and the display commands.
  bool sizeSeen = false;
  // True from VpAttach to VpDetach, even if one of the two outputs failed to open, so VpDetach
  // cleans up both entries.
  bool attached = false;
  int currentOutput = 0;
  VpOutput outputs[2];
  HWND header = nullptr, status = nullptr, pane = nullptr;
  HWND toolbarWrapper = nullptr, toolbar = nullptr;
  // All in container coordinates except frameRect, which VpLayout leaves relative to the pane's
  // corner because the renderer draws in the pane. paneRect is the part of the frame that lies
  // inside videoRect.
  RECT headerRect{}, statusRect{}, videoRect{}, paneRect{}, frameRect{};
  bool headerShown = false, statusShown = false, videoVisible = false, paneVisible = false;
  SIZE available{};
  HDRAWDIB drawDib = nullptr;
  LPARAM paneState = -1;
  BYTE bitmapInfo[40 + 12] = {};
  // A 64-byte format block: its own size at offset 0, the frame rate as a double at 16 and the
  // pixel aspect as a double at 24. VpSlotFormat refills it from slot 0; layout and divisor read
  // the aspect from here.
  BYTE formatBlock[64] = {};
  // VideoPreview_SetRangeSink gets the address of this member, so it lives in the global state and
  // is withdrawn before the renderers in it are released.
  tKVVIDEORANGESINK rangeSink{};
};

VpState g_vp;

tKVPROJECT* VpProject() { return Host_CurrentProject(); }
bool VpHasVideo() { return Project_GetVideo(VpProject(), nullptr) != FALSE; }
HWND VpContainer() { return g_vp.dock != nullptr ? g_vp.dock->container : nullptr; }

HRESULT VpSetLoopRange(void* renderer, BOOL enabled, LONGLONG start, LONGLONG length) {
  return static_cast<IKvAXVideoPreview*>(renderer)->SetLoopRange(enabled, start, length);
}

// The slot's format for the renderers: its size divided by its divisors.
bool VpSlotFormat(SIZE* size, double* rate, int* type) {
  tKVPROJECT* p = VpProject();
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, 0, 0);
  if (slot == nullptr) return false;
  const tKVVIDEOFORMAT& f = slot->format;
  // Divisors of 0 and 1 both count as 1, which also keeps the division from failing. 1280x720 with
  // divisors 4 and 4 gives 320x180.
  const LONG dx = LONG(f.horizontalScale > 1 ? f.horizontalScale : 1), dy = LONG(f.verticalScale > 1 ? f.verticalScale : 1);
  *size = SIZE{std::max(kVpMinSide, LONG(f.width) / dx), std::max(kVpMinSide, LONG(f.height) / dy)};
  *rate = f.frameRate;
  *type = int(f.formatType);
  // The block is copied while the slot is locked, since f refers into the slot. The size and rate
  // fields are then written over the copy, whatever the slot held there.
  std::memcpy(g_vp.formatBlock, f.formatData, sizeof g_vp.formatBlock);
  Project_UnlockVideoSlot(p, slot, 0, FALSE);
  const DWORD blockSize = 64;
  std::memcpy(g_vp.formatBlock, &blockSize, 4);
  std::memcpy(g_vp.formatBlock + 16, rate, sizeof *rate);
  return true;
}

// Undoes VpAttach and does nothing when nothing is attached. The devices stay suspended for the
// whole teardown, and the range sink goes first so that no loop range reaches a renderer that is
// being released.
void VpDetach() {
  if (!g_vp.attached) return;
  VideoDevices_SetSuspended(1);
  VideoDevices_CloseCurrent();
  VideoPreview_SetRangeSink(nullptr);
  for (VpOutput& o : g_vp.outputs) {
    if (o.output != nullptr) o.output->Close();
    PlatComClear(o.renderer);
    o = VpOutput{};
  }
  VideoDevices_SetSuspended(0);
  g_vp.attached = false;
}

// Opens both engine outputs on the pane, each with its own renderer. It refuses when already
// attached, so a caller that wants fresh outputs calls VpDetach first, as
// VideoPreview_OnProjectVideoChanged does. One output's failure does not stop the other.
HRESULT VpAttach() {
  if (g_vp.attached) return E_FAIL;
  if (Project_GetVideoSlotCount(VpProject()) == 0) return E_FAIL;
  VpDetach();
  SIZE size{};
  double rate = 0.0;
  int type = KVPT_RGB32;
  if (!VpSlotFormat(&size, &rate, &type)) return E_FAIL;
  HRESULT hr = E_FAIL;
  for (int i = 0; i < 2; ++i) {
    VpOutput& o = g_vp.outputs[i];
    o.output = VideoFrames_GetOutput(i);
    if (o.output == nullptr) {
      hr = E_FAIL;
      continue;
    }
    if (o.renderer == nullptr && FAILED(KvAXFunc_GetVideoPreviewClass2(&o.renderer))) continue;
    KvVideo_InitBitmapInfo(reinterpret_cast<BITMAPINFOHEADER*>(g_vp.bitmapInfo), KvIsPixelType(type) ? type : KVPT_RGB32,
                           size.cx, size.cy, nullptr, 0, nullptr);
    tKVVIDEOPARAMS params{};
    params.bitmap = g_vp.bitmapInfo;
    params.formatBlock = g_vp.formatBlock;
    params.frameRate = rate;
    params.request = reinterpret_cast<void*>(&VideoFrames_Request);
    params.release = reinterpret_cast<void*>(&VideoFrames_Release);
    params.userData = DWORD_PTR(i);
    hr = o.output->Open(g_vp.pane, o.renderer, &params);
  }
  g_vp.attached = true;
  g_vp.rangeSink.setLoopRange = &VpSetLoopRange;
  g_vp.rangeSink.renderers[0] = g_vp.outputs[0].renderer;
  g_vp.rangeSink.renderers[1] = g_vp.outputs[1].renderer;
  VideoPreview_SetRangeSink(&g_vp.rangeSink);
  return hr;
}

void VpMove(HWND w, const RECT& r, bool shown, UINT extra = 0) {
  if (w == nullptr) return;
  SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | extra | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// One text line in the status font plus 4 pixels; the class name only serves as sample text, since
// just the height is used. VpPaintStatus starts its text 2 pixels down.
int VpStatusHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kVpStatusFont));
  SIZE extent{};
  GetTextExtentPoint32W(dc, kVpStatusClass, int(std::size(kVpStatusClass) - 1), &extent);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return extent.cy + 4;
}

// Stacks header, video area and status bar, centres the frame in the video area, then moves the
// windows and hands the renderer its rectangle. Without attached outputs the frame is 0x0, so the
// pane is hidden and the container's message shows.
void VpLayout(int width, int height) {
  g_vp.headerShown = g_kvPrefs.videoPreviewShowToolbar && height > 0;
  g_vp.headerRect = g_vp.headerShown ? Dock_HeaderLayout(g_vp.dock, 0, width, g_vp.toolbar).bar : RECT{};
  g_vp.statusShown = g_kvPrefs.videoPreviewShowStatusbar != FALSE;
  const int statusHeight = g_vp.statusShown ? VpStatusHeight() : 0;
  g_vp.statusRect = RECT{0, height - statusHeight, width, height};
  g_vp.videoRect = RECT{0, g_vp.headerShown ? g_vp.headerRect.bottom : 0, width, height - statusHeight};
  const SIZE area{g_vp.videoRect.right - g_vp.videoRect.left, g_vp.videoRect.bottom - g_vp.videoRect.top};
  g_vp.videoVisible = area.cx > 0 && area.cy > 0;
  g_vp.available = area;
  SIZE frame{0, 0};
  if (g_vp.attached) {
    SIZE media{};
    double rate = 0.0;
    int type = 0;
    if (tKVVIDEOSLOT* slot = Project_LockVideoSlot(VpProject(), 0, 0)) {
      // The slot's full size, not the divided one, so the layout stays the same when the divisor
      // changes.
      media = SIZE{LONG(slot->format.width), LONG(slot->format.height)};
      Project_UnlockVideoSlot(VpProject(), slot, 0, FALSE);
    }
    (void)rate;
    (void)type;
    double aspect = 1.0;
    std::memcpy(&aspect, g_vp.formatBlock + 24, sizeof aspect);
    // Written as a negated test so that NaN falls back to 1.0 as well as zero and negative values.
    if (!(aspect > 0.0)) aspect = 1.0;
    if (g_kvPrefs.videoPreviewStretchMode != 0) {
      frame = VideoPreview_FitSize(media, area, aspect, g_kvPrefs.videoPreviewSquarePixels);
    } else {
      frame = media;
      if (g_kvPrefs.videoPreviewSquarePixels) frame.cx = LONG(double(frame.cx) * aspect + 0.5);
    }
  }
  // At media size the frame can be wider than the area, which makes left negative. A 640-wide
  // frame in a 400-wide area gets left -120 and right 520; the pane is clipped to 0..400, and the
  // frame relative to it stays -120..520, so the renderer shows the middle 400 pixels.
  const LONG left = g_vp.videoRect.left + (area.cx - frame.cx) / 2, top = g_vp.videoRect.top + (area.cy - frame.cy) / 2;
  g_vp.frameRect = RECT{left, top, left + frame.cx, top + frame.cy};
  g_vp.paneRect = RECT{std::max(g_vp.frameRect.left, g_vp.videoRect.left), std::max(g_vp.frameRect.top, g_vp.videoRect.top),
                       std::min(g_vp.frameRect.right, g_vp.videoRect.right),
                       std::min(g_vp.frameRect.bottom, g_vp.videoRect.bottom)};
  g_vp.paneVisible = frame.cx > 0 && frame.cy > 0;
  const RECT relative{g_vp.frameRect.left - g_vp.paneRect.left, g_vp.frameRect.top - g_vp.paneRect.top,
                      g_vp.frameRect.right - g_vp.paneRect.left, g_vp.frameRect.bottom - g_vp.paneRect.top};
  g_vp.frameRect = relative;
  VpMove(g_vp.header, g_vp.headerRect, g_vp.headerShown);
  VpMove(g_vp.status, g_vp.statusRect, g_vp.statusShown);
  VpMove(g_vp.pane, g_vp.paneRect, g_vp.paneVisible, SWP_NOCOPYBITS);
  if (IKvAXVideoPreview* r = g_vp.outputs[g_vp.currentOutput].renderer) r->SetRect(&g_vp.frameRect, 0);
  if (HWND c = VpContainer()) InvalidateRect(c, nullptr, FALSE);
}

void VpLayoutClient() {
  RECT client{};
  if (HWND c = VpContainer()) GetClientRect(c, &client);
  VpLayout(client.right, client.bottom);
}

// Both divisors of slot 0 from the fitted size; the frame shown again.
void VpSelectDivisor(BOOL force) {
  // Nothing can be chosen while the host is busy or before a layout has given a real area; a
  // window not yet sized has 0x0 here.
  if (Host_IsBusy() || g_vp.currentOutput != 0 || g_vp.available.cx <= 0 || g_vp.available.cy <= 0) return;
  tKVPROJECT* p = VpProject();
  SIZE media{};
  POINT current{};
  DWORD fieldMode = 0, interlaced = 0;
  if (FAILED(Project_GetVideoSlotScaling(p, 0, &current, &fieldMode, &interlaced))) return;
  if (tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, 0, 0)) {
    media = SIZE{LONG(slot->format.width), LONG(slot->format.height)};
    Project_UnlockVideoSlot(p, slot, 0, FALSE);
  }
  double aspect = 1.0;
  std::memcpy(&aspect, g_vp.formatBlock + 24, sizeof aspect);
  if (!(aspect > 0.0)) aspect = 1.0;
  // Display at media size keeps full frames, divisor 1. Otherwise, with square pixels off,
  // 1920x1080 in an 800x600 area fits as 640x360 and gets divisor 4, and VpSlotFormat then reports
  // 480x270.
  int divisor = 1;
  if (g_kvPrefs.videoPreviewStretchMode != 0) {
    divisor = VideoPreview_DivisorFor(media, VideoPreview_FitSize(media, g_vp.available, aspect,
                                                                  g_kvPrefs.videoPreviewSquarePixels));
  }
  // Without force an unchanged divisor ends here and spares setting the scaling and the seek.
  // VpConfigure, which may have just set a new format, passes TRUE.
  if (!force && current.x == divisor && current.y == divisor) return;
  Project_SetVideoSlotScaling(p, 0, POINT{divisor, divisor}, fieldMode, interlaced);
  VideoPreview_Seek(-1, 0, TRUE);
}

// Slot 0 takes the project video's format; the outputs are attached.
// The engine must not play while a slot's pools are rebuilt and the outputs
// re-attached under it.
struct VpTransportPause {
  // Remembers whether the suspend succeeded, since only then may the destructor resume. Copying is
  // deleted so that one suspend never gets two resumes.
  VpTransportPause() : suspended(SUCCEEDED(PlayCtl_Suspend())) {}
  ~VpTransportPause() {
    if (suspended) PlayCtl_Resume(0);
  }
  VpTransportPause(const VpTransportPause&) = delete;
  VpTransportPause& operator=(const VpTransportPause&) = delete;
  bool suspended;
};

// Gives slot 0 the format of the project's video and brings outputs, layout and divisor in line
// with it. The pause lasts until the function returns and so covers the seek in VpSelectDivisor
// too.
void VpConfigure() {
  tKVPROJECT* p = VpProject();
  VpTransportPause pause;
  auto* reader = p != nullptr ? static_cast<IKvReadVideoStream*>(p->videoInterface) : nullptr;
  if (VpHasVideo() && reader != nullptr) {
    BITMAPINFOHEADER h{};
    BYTE block[64] = {};
    double rate = 0.0;
    reader->GetFormat(&h, sizeof h, nullptr, block, sizeof block, nullptr);
    reader->GetFrameRate(&rate);
    // A missing or near-zero rate becomes 15 fps, and the same value goes into the block below, so
    // that block and slot agree.
    if (rate < 0.005) rate = 15.0;
    const DWORD size64 = 64;
    std::memcpy(block, &size64, 4);
    std::memcpy(block + 16, &rate, sizeof rate);
    const SIZE size{h.biWidth, std::abs(h.biHeight)};
    Project_SetVideoSlotFormat(p, 0, KVPT_RGB32, block, &size, rate);
    VideoSlot_Rebuild(p, nullptr, 0);
  }
  if (Project_GetVideoSlotCount(p) > 0 && VpHasVideo()) {
    // If outputs are already attached, VpAttach returns at once and they stay; the layout below
    // still runs.
    VpAttach();
  } else {
    VpDetach();
  }
  VpLayoutClient();
  VpSelectDivisor(TRUE);
}

// The left half shows the slot's full size and nominal rate, the right half the pane size and the
// measured rate. Without a video only the background is painted.
void VpPaintStatus(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (VpHasVideo()) {
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kVpStatusFont));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SIZE media{};
    double rate = 0.0;
    if (tKVVIDEOSLOT* slot = Project_LockVideoSlot(VpProject(), 0, 0)) {
      media = SIZE{LONG(slot->format.width), LONG(slot->format.height)};
      rate = slot->format.frameRate;
      Project_UnlockVideoSlot(VpProject(), slot, 0, FALSE);
    }
    WCHAR text[128];
    int n = KvPrintF(text, 128, u"Video: %dx%d, %.2f fps", int(media.cx), int(media.cy), rate);
    RECT left{r.left + 2, r.top + 2, r.right / 2, r.bottom};
    ExtTextOutW(dc, left.left, left.top, ETO_CLIPPED | ETO_OPAQUE, &left, text, UINT(n), nullptr);
    double stats[3] = {};
    IKvAXVideoPreview* main = g_vp.outputs[0].renderer;
    const bool measured = main != nullptr && SUCCEEDED(main->GetPlaybackStats(stats));
    n = VideoPreview_DisplayText(text, 128,
                                 SIZE{g_vp.paneRect.right - g_vp.paneRect.left, g_vp.paneRect.bottom - g_vp.paneRect.top},
                                 rate, measured ? stats : nullptr);
    RECT right{r.right / 2 + 2, r.top + 2, r.right, r.bottom};
    ExtTextOutW(dc, right.left, right.top, ETO_CLIPPED | ETO_OPAQUE, &right, text, UINT(n), nullptr);
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

LRESULT CALLBACK VpStatusProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    VpPaintStatus(w);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(w, msg, wp, lp);
}

// The project video's file name without its folder and extension.
void VpVideoName(WCHAR* out, size_t capacity) {
  out[0] = 0;
  tKVPROJECT* p = VpProject();
  if (p == nullptr || p->videoMedia == nullptr) return;
  const WCHAR* path = p->videoMedia->path;
  const WCHAR* name = path;
  for (const WCHAR* c = path; *c; ++c) {
    if (*c == u'\\' || *c == u'/') name = c + 1;
  }
  size_t n = 0;
  while (name[n] && n + 1 < capacity) {
    out[n] = name[n];
    ++n;
  }
  out[n] = 0;
  // Counts down on an unsigned index, comparing before it is decremented, and cuts at the last dot
  // only: take.1.avi becomes take.1.
  for (size_t i = n; i-- > 0;) {
    if (out[i] == u'.') {
      out[i] = 0;
      break;
    }
  }
}

// The toolbar's labels at a level: 2 both, 1 only the monitor's, 0 none.
void VpHeaderLabels(int level) {
  ViewCtl_SetButtonText(g_vp.toolbar, kVpCmdCopyFrame, level >= 2 ? u"Copy Frame" : nullptr);
  ViewCtl_SetButtonText(g_vp.toolbar, KVCMD_VIDEO_EXTERNAL_MONITOR, level >= 1 ? u"Ext. Monitor" : nullptr);
}

// The toolbar shows only with a project video; its labels shrink until the
// title and the file name fit beside it.
void VpHeaderSize(HWND w) {
  // The wrapper is still null while the header itself is being created, and WM_SIZE can arrive
  // then.
  if (g_vp.toolbarWrapper == nullptr) return;
  const bool video = VpHasVideo();
  if (video) ShowWindow(g_vp.toolbarWrapper, SW_HIDE);
  RECT client{};
  GetClientRect(w, &client);
  WCHAR name[MAX_PATH];
  VpVideoName(name, std::size(name));
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kVpStatusFont));
  const int needed = Dock_HeaderTextWidth(dc, kVpTitle, name[0] ? name : nullptr);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  int level = 2;
  VpHeaderLabels(level);
  tKVDOCKHEADER header = Dock_HeaderLayout(g_vp.dock, 0, client.right, g_vp.toolbar);
  // The layout depends on how wide the toolbar is with its present labels, so it is asked for
  // again after each drop. The loop ends at level 0 even if the text still does not fit.
  while (level > 0 && header.text.right - header.text.left < needed) {
    VpHeaderLabels(--level);
    header = Dock_HeaderLayout(g_vp.dock, 0, client.right, g_vp.toolbar);
  }
  const RECT& r = header.toolbar;
  SetWindowPos(g_vp.toolbarWrapper, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (video ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void VpHeaderUpdateButtons() {
  if (g_vp.toolbar == nullptr || !VpHasVideo()) return;
  // A check button flips its own look on a click, so the state is set again from the preference,
  // which VpOnCommand may have switched back off when no device was there.
  ViewCtl_SetButtonState(g_vp.toolbar, KVCMD_VIDEO_EXTERNAL_MONITOR,
                         BYTE(TBSTATE_ENABLED | (g_kvPrefs.enableExternalMonitor ? TBSTATE_CHECKED : 0)));
  ViewCtl_SetButtonState(g_vp.toolbar, kVpCmdHeaderSeparator, TBSTATE_ENABLED);
  ViewCtl_SetButtonState(g_vp.toolbar, kVpCmdCopyFrame, TBSTATE_ENABLED);
}

void VpMakeToolbar(HWND header) {
  const TBBUTTON buttons[] = {
      {kVpImageCopyFrame, int(kVpCmdCopyFrame), TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
      {0, int(kVpCmdHeaderSeparator), TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {kVpImageExternal, int(KVCMD_VIDEO_EXTERNAL_MONITOR), TBSTATE_ENABLED, BTNS_CHECK | BTNS_AUTOSIZE, {}, 0, 0},
  };
  g_vp.toolbarWrapper = Toolbar_CreateWrapper(header, kVpToolbarId, buttons, int(std::size(buttons)), nullptr);
  g_vp.toolbar = Toolbar_WrapperToolbar(g_vp.toolbarWrapper);
}

LRESULT CALLBACK VpHeaderProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      WCHAR name[MAX_PATH];
      VpVideoName(name, std::size(name));
      if (g_vp.dock != nullptr) {
        Dock_PaintHeader(g_vp.dock, dc, 0, r.right, g_vp.toolbar, nullptr, kVpTitle, name[0] ? name : nullptr);
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_SIZE: VpHeaderSize(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      if (nm != nullptr && nm->code == TTN_GETDISPINFOW) {
        auto* di = reinterpret_cast<NMTTDISPINFOW*>(nm);
        if (nm->idFrom == kVpCmdCopyFrame) di->lpszText = const_cast<LPWSTR>(u"Copy Frame to Clipboard");
        if (nm->idFrom == KVCMD_VIDEO_EXTERNAL_MONITOR) di->lpszText = const_cast<LPWSTR>(u"External Monitor");
      }
      return 0;
    }
    case WM_COMMAND:
      // The toolbar reports to the header; passing the command on brings it to VpProc and so to
      // VpOnCommand, like a menu choice.
      if (HWND c = VpContainer()) return SendMessageW(c, WM_COMMAND, wp, lp);
      return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

// Paints black while busy or when there is nothing to show, and a message when the picture is on
// the external monitor. In the normal case it draws nothing itself and has the renderer show the
// current frame.
void VpPaintPane(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  const bool black = Host_IsBusy() || g_vp.paneState == KVPREVIEW_NOTHING;
  if (black || (VideoPreview_ExternalMonitor() && g_vp.paneState != KVPREVIEW_DRAWN)) {
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (!black) {
      HGDIOBJ old = SelectObject(dc, KvGetUIFont(kVpMessageFont));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      SetTextAlign(dc, TA_CENTER | TA_BASELINE);
      static constexpr WCHAR kOn[] = u"Preview on External Monitor";
      TextOutW(dc, r.right / 2, r.bottom / 3, kOn, int(std::size(kOn) - 1));
      if (g_vp.paneState == KVPREVIEW_DEVICE_FRAME) {
        static constexpr WCHAR kRecompressed[] = u"(Frame Recompressed)";
        SetTextColor(dc, RGB(255, 0, 0));
        TextOutW(dc, r.right / 2, r.bottom / 3 + 25, kRecompressed, int(std::size(kRecompressed) - 1));
      }
      SelectObject(dc, old);
    }
  }
  EndPaint(w, &ps);
  // Done after EndPaint, so the renderer draws outside this paint cycle, with its device context
  // already given back.
  if (!black && !VideoPreview_ExternalMonitor()) VideoPreview_Seek(-1, 0, FALSE);
}

LRESULT CALLBACK VpPaneProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: VpPaintPane(w); return 0;
    case WM_ERASEBKGND: return 1;
    // Mouse input passes through to the container, which has the context menu.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SIZE:
      if (HWND c = VpContainer()) InvalidateRect(c, nullptr, FALSE);
      if (g_vp.status) InvalidateRect(g_vp.status, nullptr, FALSE);
      return 0;
    case KVPREVIEW_MSG_FRAMESTATE:
      // Only a change repaints. Painting can seek and so make the renderer show a frame again, and
      // repainting on each equal report could keep that going round.
      if (lp != g_vp.paneState) {
        g_vp.paneState = lp;
        InvalidateRect(w, nullptr, FALSE);
      }
      return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

void VpPaintContainer(HWND c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(c, &ps);
  if (g_vp.videoVisible) {
    const DWORD background = g_kvPrefs.videoPreviewBackground;
    HBRUSH brush = background == 1   ? static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))
                   : background == 2 ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                                     : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &g_vp.videoRect, brush);
    if (!g_vp.attached) Dock_PaintCenteredMessage(dc, &g_vp.videoRect, u"No Video");
  }
  EndPaint(c, &ps);
}

void VpToggle(BOOL& value) {
  value = !value;
}

// Layout, divisor and a full repaint after a display choice.
void VpAfterChoice(bool relayout) {
  // A background change alters no sizes, so it skips the layout and divisor steps here. Part 0 of
  // VideoPreview_Invalidate below lays out again in either case.
  if (relayout) {
    VpLayoutClient();
    VpSelectDivisor(TRUE);
  }
  VideoPreview_Invalidate(0, 0);
  VpHeaderUpdateButtons();
}

void VpOnCommand(UINT command) {
  tKVPROJECT* p = VpProject();
  const LONG slots = Project_GetVideoSlotCount(p);
  // Slot commands run from 1737 upwards, one for each slot: with two slots 1737 and 1738 are
  // taken, with none the range is empty. 1738 selects slot 1.
  if (command >= kVpCmdSlotFirst && command < kVpCmdSlotFirst + UINT(slots)) {
    Project_SelectVideoSlot(p, LONG(command - kVpCmdSlotFirst), 0);
    return;
  }
  switch (command) {
    case kVpCmdCopyFrame:
      VideoPreview_RequestCopy();
      VideoPreview_Seek(-1, 0, TRUE);
      VpHeaderUpdateButtons();
      return;
    case KVCMD_VIDEO_EXTERNAL_MONITOR: {
      // The preference is flipped first and switched back off if no device can be locked; the
      // steps after the block work from the final value. The message appears only when the device
      // is reported as not connected, so other failures turn the option off silently.
      g_kvPrefs.enableExternalMonitor = !g_kvPrefs.enableExternalMonitor;
      if (g_kvPrefs.enableExternalMonitor) {
        BOOL notConnected = FALSE;
        if (tVIDEODEVICEENTRY* e = VideoDevices_LockCurrent(&notConnected)) {
          SIZE size{};
          double rate = 0.0;
          int type = 0;
          VpSlotFormat(&size, &rate, &type);
          VideoDevice_ClearFailed(e);
          VideoDevices_Unlock(e);
          VideoDevices_SetFormat(&size, rate);
        } else {
          g_kvPrefs.enableExternalMonitor = FALSE;
          if (notConnected) {
            Host_MessageBox(VpContainer(), u"No external monitor device is available.  Please connect appropriate hardware.",
                            kVpTitle, MB_ICONEXCLAMATION);
          }
        }
      }
      VideoPreview_SetExternalMonitor(g_kvPrefs.enableExternalMonitor);
      if (g_vp.pane) InvalidateRect(g_vp.pane, nullptr, FALSE);
      VideoPreview_Seek(-1, 0, TRUE);
      VpHeaderUpdateButtons();
      return;
    }
    case kVpCmdMediaSize:
      // Toggles between media size and mode 1, so choosing it in mode 2 and then once more ends in
      // mode 1, not 2.
      g_kvPrefs.videoPreviewStretchMode = g_kvPrefs.videoPreviewStretchMode == 0 ? 1 : 0;
      VpAfterChoice(true);
      return;
    case kVpCmdFit:
    case kVpCmdFit2: {
      const LONG mode = command == kVpCmdFit ? 1 : 2;
      const bool changed = g_kvPrefs.videoPreviewStretchMode != mode;
      g_kvPrefs.videoPreviewStretchMode = mode;
      if (changed) VpAfterChoice(true);
      return;
    }
    case kVpCmdToolbar: VpToggle(g_kvPrefs.videoPreviewShowToolbar); VpAfterChoice(true); return;
    case kVpCmdSquarePixels: VpToggle(g_kvPrefs.videoPreviewSquarePixels); VpAfterChoice(true); return;
    case kVpCmdStatusBar: VpToggle(g_kvPrefs.videoPreviewShowStatusbar); VpAfterChoice(true); return;
    case kVpCmdBackgroundDefault:
    case kVpCmdBackgroundBlack:
    case kVpCmdBackgroundWhite: {
      // The preference order differs from the command order: black is command 5557 but value 2,
      // white is 5556 but value 1.
      const DWORD value = command == kVpCmdBackgroundDefault ? 0 : command == kVpCmdBackgroundBlack ? 2 : 1;
      const bool changed = g_kvPrefs.videoPreviewBackground != value;
      g_kvPrefs.videoPreviewBackground = value;
      if (changed) VpAfterChoice(false);
      return;
    }
    default: return;
  }
}

void VpContextMenu(POINT screen) {
  HMENU m = CreatePopupMenu();
  const bool video = VpHasVideo();
  auto item = [m](UINT id, LPCWSTR text, bool checked, bool enabled = true) {
    AppendMenuW(m, MF_STRING | (checked ? MF_CHECKED : 0) | (enabled ? 0 : MF_GRAYED), id, text);
  };
  item(kVpCmdCopyFrame, u"&Copy Frame", false, video);
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  item(kVpCmdBackgroundDefault, u"&Default Background", false);
  item(kVpCmdBackgroundBlack, u"&Black Background", false);
  item(kVpCmdBackgroundWhite, u"&White Background", false);
  // Maps the preference back to its command: 2 gives 5558 - 1 = 5557, black; 1 gives 5556, white;
  // other values give the default, 5558.
  const UINT chosen = kVpCmdBackgroundDefault - (g_kvPrefs.videoPreviewBackground == 2 ? 1 : g_kvPrefs.videoPreviewBackground == 1 ? 2 : 0);
  CheckMenuRadioItem(m, kVpCmdBackgroundWhite, kVpCmdBackgroundDefault, chosen, MF_BYCOMMAND);
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  item(KVCMD_VIDEO_EXTERNAL_MONITOR, u"E&xternal Monitor", g_kvPrefs.enableExternalMonitor != FALSE);
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  item(kVpCmdSquarePixels, u"Display Square Pi&xels", g_kvPrefs.videoPreviewSquarePixels != FALSE);
  item(kVpCmdMediaSize, u"Display at &Media Size", g_kvPrefs.videoPreviewStretchMode == 0);
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  item(kVpCmdToolbar, u"Show &Toolbar", g_kvPrefs.videoPreviewShowToolbar != FALSE);
  item(kVpCmdStatusBar, u"Show &Status Bar", g_kvPrefs.videoPreviewShowStatusbar != FALSE);
  const UINT command = UI_TrackPopupMenu(VpContainer(), m, &screen, TPM_LEFTALIGN | TPM_TOPALIGN);
  if (command) VpOnCommand(command);
}

// Message 1565: the client becomes the video's size, or half of it when it
// already is.
void VpSizeToVideo() {
  SIZE video = kVpNoVideoSize;
  if (g_vp.attached) {
    if (tKVVIDEOSLOT* slot = Project_LockVideoSlot(VpProject(), 0, 0)) {
      video = SIZE{LONG(slot->format.width), LONG(slot->format.height)};
      Project_UnlockVideoSlot(VpProject(), slot, 0, FALSE);
    }
    if (g_kvPrefs.videoPreviewSquarePixels) {
      double aspect = 1.0;
      std::memcpy(&aspect, g_vp.formatBlock + 24, sizeof aspect);
      if (aspect > 0.0) video.cx = LONG(double(video.cx) * aspect + 2.5);
    }
  }
  // Header and status bar are added to the height, so the video area itself gets the video's size.
  // A 640x480 video with 40 pixels of strips asks for 640x520.
  const int extra = (g_vp.headerShown ? g_vp.headerRect.bottom - g_vp.headerRect.top : 0) +
                    (g_vp.statusShown ? g_vp.statusRect.bottom - g_vp.statusRect.top : 0);
  SIZE wanted{video.cx, video.cy + extra};
  RECT client{};
  GetClientRect(VpContainer(), &client);
  // Halves the whole client, rounding up: a client already at 640x520 becomes 320x260.
  if (client.right == wanted.cx && client.bottom == wanted.cy) wanted = SIZE{(wanted.cx + 1) / 2, (wanted.cy + 1) / 2};
  Dock_SetClientSize(g_vp.dock, std::max(kVpMinSide, wanted.cx), std::max(kVpMinSide, wanted.cy));
  VpSelectDivisor(FALSE);
}

// The panes start at 0x0, and the layout that follows gives them their places. Their window
// classes must be registered by then, which VpCreate does.
void VpCreatePanes(HWND c) {
  HINSTANCE instance = App_State().instance;
  g_vp.header = CreateWindowExW(0, kVpHeaderClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, c,
                                reinterpret_cast<HMENU>(UINT_PTR(kVpHeaderId)), instance, nullptr);
  if (g_vp.header) VpMakeToolbar(g_vp.header);
  g_vp.status = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kVpStatusClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, c,
                                reinterpret_cast<HMENU>(UINT_PTR(kVpStatusId)), instance, nullptr);
  g_vp.pane = CreateWindowExW(0, kVpPaneClass, u"Video Window", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, c,
                              reinterpret_cast<HMENU>(UINT_PTR(kVpPaneId)), instance, nullptr);
}

LRESULT VpProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND c = dock->container;
  switch (msg) {
    case WM_SIZE:
      VpLayout(LOWORD(l), HIWORD(l));
      if (!g_vp.sizeSeen) {
        g_vp.sizeSeen = true;
        VpSelectDivisor(TRUE);
      }
      for (VpOutput& o : g_vp.outputs) {
        if (o.output) o.output->Resized();
      }
      return 0;
    case WM_PAINT: VpPaintContainer(c); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: return 0;
    case WM_COMMAND: VpOnCommand(LOWORD(w)); return 0;
    case WM_CONTEXTMENU: {
      POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      // The Menu key and Shift+F10 give -1, -1 instead of a pointer position; the menu then opens
      // near the container's corner.
      if (at.x == -1 && at.y == -1) {
        at = POINT{4, 4};
        ClientToScreen(c, &at);
      }
      VpContextMenu(at);
      return 0;
    }
    case kVpMsgSizeToVideo: VpSizeToVideo(); return 0;
    case kVpMsgChooseDivisor: VpSelectDivisor(FALSE); return 0;
    default: return DefWindowProcW(c, msg, w, l);
  }
}

// An already registered class counts as success with a non-zero 1, since the callers only test for
// zero. The background is a system colour index; Windows expects it plus one, so that index 0 is
// not mistaken for no brush.
ATOM VpRegister(LPCWSTR name, WNDPROC proc, UINT style, int background) {
  WNDCLASSW existing{};
  if (GetClassInfoW(App_State().instance, name, &existing)) return 1;
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 4;
  wc.hInstance = App_State().instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(background + 1));
  wc.lpszClassName = name;
  return KvRegisterClass(&wc);
}

HRESULT VpCreate(void*, tKVDOCKWND*, WINDOWPLACEMENT*, LPARAM) {
  if (!VpRegister(kVpHeaderClass, &VpHeaderProc, CS_DBLCLKS, COLOR_WINDOW)) return -1;
  if (!VpRegister(kVpPaneClass, &VpPaneProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)) return -1;
  VideoPreview_RegisterStatusClass(App_State().instance);
  return S_OK;
}

// Detaching comes first, under a pause that ends before the rest. Resetting g_vp at the end makes
// VpContainer return null, on which VideoPreview_Seek, VideoPreview_Refresh and
// VideoPreview_OnUpdate return early until the window is made again.
void VpDestroy(tKVDOCKWND*) {
  {
    VpTransportPause pause;
    VpDetach();
  }
  // The image lists belong to the frame's skin.
  if (g_vp.toolbar != nullptr && IsWindow(g_vp.toolbar)) ViewCtl_DestroyToolbar(g_vp.toolbar);
  if (g_vp.drawDib) DrawDibClose(g_vp.drawDib);
  KvUnregisterClass(kVpHeaderClass, App_State().instance);
  KvUnregisterClass(kVpPaneClass, App_State().instance);
  g_vp = VpState{};
}

// A new container (floated, docked again): the panes and the header's
// toolbar were the old container's children and went with it, so the new
// one gets its own, and the outputs draw into the new pane.
void VpContainerChanged(tKVDOCKWND* dock, HWND container) {
  if (container == nullptr) return;
  {
    // The old outputs are let go before the handles are cleared, because they were opened on the
    // old pane. The scope ends the pause here; VpConfigure takes its own.
    VpTransportPause pause;
    VpDetach();
  }
  g_vp.dock = dock;
  g_vp.header = g_vp.status = g_vp.pane = g_vp.toolbar = nullptr;
  g_vp.toolbarWrapper = nullptr;
  VpCreatePanes(container);
  VideoPreview_OnProjectVideoChanged(VpProject());
  VpSelectDivisor(TRUE);
}

const tKVDOCKOPS kVpOps = {VpProc, VpContainerChanged, VpCreate, VpDestroy, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

HWND VideoPreview_Window() { return VpContainer(); }

// Returns 1 when the window is there afterwards and 0 when it is not. The close flag counts only
// for an open window; without one, the window is made whatever its value.
int VideoPreview_Toggle(tKVFRAME* frame, BOOL close) {
  if (frame == nullptr) return 0;
  if (tKVDOCKWND* dock = frame->slots[kVpSlot]) {
    if (close) {
      Dock_DestroyWindow(dock);
      return 0;
    }
    Dock_Activate(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  tKVDOCKWND* dock = Dock_CreateWindow(0x80001, frame, &kVpOps, kVpTitle, &placement, kVpSlot, 0, 0, 0);
  if (dock == nullptr) return 0;
  g_vp.dock = dock;
  VpCreatePanes(dock->container);
  // Set before the video is configured, as that step already seeks and so can show a frame.
  VideoPreview_SetExternalMonitor(g_kvPrefs.enableExternalMonitor);
  VideoPreview_OnProjectVideoChanged(VpProject());
  return 1;
}

void VideoPreview_ApplyToolbarImages(HWND) {
  if (g_vp.toolbar == nullptr) return;
  HIMAGELIST normal = nullptr, hot = nullptr, disabled = nullptr;
  Toolbar_GetImageLists(&normal, &hot, &disabled);
  // A toolbar does not own its image lists, so replacing them here destroys nothing; the old ones
  // are left to the frame.
  SendMessageW(g_vp.toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  SendMessageW(g_vp.toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
  SendMessageW(g_vp.toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled));
}

BOOL VideoPreview_RegisterStatusClass(HINSTANCE instance) {
  WNDCLASSW existing{};
  if (GetClassInfoW(instance, kVpStatusClass, &existing)) return TRUE;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &VpStatusProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(COLOR_BTNFACE + 1));
  wc.lpszClassName = kVpStatusClass;
  return RegisterClassW(&wc) != 0;
}

void VideoPreview_UnregisterStatusClass(HINSTANCE instance) { UnregisterClassW(kVpStatusClass, instance); }

// Part 1 is the header, 2 the status bar; other values repaint all three panes and lay the window
// out again. The status bar is redrawn at once in each case, without waiting for its turn in the
// message queue.
void VideoPreview_Invalidate(int part, DWORD) {
  HWND c = VpContainer();
  if (c == nullptr) return;
  if (part == 1) {
    if (g_vp.header) InvalidateRect(g_vp.header, nullptr, TRUE);
  } else if (part == 2) {
    if (g_vp.status) InvalidateRect(g_vp.status, nullptr, TRUE);
  } else {
    for (HWND w : {g_vp.header, g_vp.status, g_vp.pane}) {
      if (w) InvalidateRect(w, nullptr, TRUE);
    }
    VpLayoutClient();
  }
  if (g_vp.status) RedrawWindow(g_vp.status, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Returns 1, a success code, when there is no window or renderer. While playing, the request goes
// to renderer 0 whatever output is named: it is moved if a time is given and then run. While
// stopped, the named renderer shows one frame; a negative time means the edit cursor, or 0 without
// a track view.
HRESULT VideoPreview_Seek(int64_t time, int output, BOOL) {
  if (VpContainer() == nullptr || output < 0 || output > 1) return 1;
  IKvAXVideoPreview* r = g_vp.outputs[output].renderer;
  if (r == nullptr) return 1;
  if (Host_IsPlaying()) {
    IKvAXVideoPreview* main = g_vp.outputs[0].renderer;
    if (main == nullptr) return 1;
    if (time >= 0) main->Seek2(time);
    return main->Run();
  }
  if (time < 0) {
    const tKVTRACKVIEW* view = TrackView_Main();
    time = view != nullptr ? Project_TicksToTime(TrackView_GetCursorPos(view)) : 0;
  }
  return r->ShowFrame(time);
}

void VideoPreview_OnUpdate(HWND, DWORD appWord, DWORD projectWord) {
  if (VpContainer() == nullptr) return;
  // A monitor that can no longer be locked switches the option off, in the preference and in the
  // renderers; the header button follows below.
  if ((appWord & KVAPPUPDATE_TOOLBARSTATES) && g_kvPrefs.enableExternalMonitor) {
    BOOL notConnected = FALSE;
    tVIDEODEVICEENTRY* e = VideoDevices_LockCurrent(&notConnected);
    if (e == nullptr) {
      g_kvPrefs.enableExternalMonitor = FALSE;
      VideoPreview_SetExternalMonitor(FALSE);
      if (notConnected) {
        Host_MessageBox(VpContainer(), u"No external monitor device is available.  Please connect appropriate hardware.",
                        kVpTitle, MB_ICONEXCLAMATION);
      }
    }
    VideoDevices_Unlock(e);
  }
  if (appWord & (KVAPPUPDATE_VIDEODEVICES | KVAPPUPDATE_TOOLBARSTATES)) {
    if (g_vp.header) {
      RECT r{};
      GetClientRect(g_vp.header, &r);
      // Sent with the present size to make VpHeaderSize fit labels and toolbar again, as nothing
      // was resized.
      SendMessageW(g_vp.header, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
      InvalidateRect(g_vp.header, nullptr, FALSE);
    }
    VpHeaderUpdateButtons();
  }
  if (appWord & KVAPPUPDATE_VIDEOENVELOPES) VideoPreview_Seek(-1, 0, TRUE);
  if ((projectWord & 0x2u) || (projectWord & 0x800000u)) {
    // Only a present video is configured again here; taking the outputs down after a video is
    // removed is left to VideoPreview_OnProjectVideoChanged.
    if (VpHasVideo()) VpConfigure();
  }
}

void VideoPreview_OnProjectVideoChanged(tKVPROJECT*) {
  if (VpContainer() == nullptr) return;
  // Must come before VpConfigure, whose VpAttach refuses while outputs are attached and would keep
  // the old ones.
  VpDetach();
  if (VpHasVideo()) {
    VpConfigure();
    if (g_kvPrefs.enableExternalMonitor) {
      SIZE size{};
      double rate = 0.0;
      int type = 0;
      // Asked for after VpConfigure, so the device gets the slot size with the divisor now in
      // force applied.
      if (VpSlotFormat(&size, &rate, &type)) VideoDevices_SetFormat(&size, rate);
    }
  } else {
    VpLayoutClient();
  }
}

void VideoPreview_Refresh(void*, BOOL select, BOOL force) {
  if (VpContainer() == nullptr) return;
  VpLayoutClient();
  VideoPreview_Invalidate(0, 0);
  if (select) VpSelectDivisor(force);
}

void VideoPreview_ShowRenderFrame(int64_t frameIndex, BOOL last) {
  if (VpContainer() == nullptr || g_vp.outputs[0].renderer == nullptr || g_vp.pane == nullptr) return;
  // Of frames 0 to 12 this shows 0, 5, 10 and the last, 12, which keeps drawing to about a fifth
  // of the frames.
  if (frameIndex % 5 != 0 && !last) return;
  tKVPROJECT* p = VpProject();
  // The slot stays locked until after the drawing, since the frame's header and bits belong to its
  // pools.
  tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, 0, 0);
  tKVVIDEORENDERCTX* ctx = VideoSlot_RenderContext(slot);
  if (ctx != nullptr) {
    // The main pool is tried first, then the convert pool if it has a pixel type, then the pass
    // pool; the first frame in use wins.
    tKVFRAMEBUF* shown = FramePool_FindInUse(&ctx->mainPool);
    if (shown == nullptr && ctx->convertPool.pixelType != KVPT_NONE) shown = FramePool_FindInUse(&ctx->convertPool);
    if (shown == nullptr) shown = FramePool_FindInUse(&ctx->passPool);
    if (shown != nullptr && !(shown->flags & KVFRAME_DIRECT) && shown->image != nullptr) {
      if (g_vp.drawDib == nullptr) g_vp.drawDib = DrawDibOpen();
      RECT r;
      GetClientRect(g_vp.pane, &r);
      HDC dc = GetDC(g_vp.pane);
      DrawDibDraw(g_vp.drawDib, dc, 0, 0, r.right, r.bottom, shown->image, shown->bits, 0, 0, shown->image->biWidth,
                  std::abs(shown->image->biHeight), 0);
      ReleaseDC(g_vp.pane, dc);
    }
  }
  Project_UnlockVideoSlot(p, slot, 0, FALSE);
}
