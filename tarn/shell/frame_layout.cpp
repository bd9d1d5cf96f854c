// Layout of the frame's client area and its splitters.
#include <algorithm>

#include "platform/window/deferpos.h"
#include "res/commandids.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"

namespace {
// Divides the client area between toolbar band, track view, splitter, dock area and status bar.
// Frame_Layout works out the numbers and stores them in the frame; Frame_OnSize calls it and then
// moves the windows to match. Splitter drags, minimising and the status bar toggle change a field
// and call Frame_OnSize, so positions are derived in one place. The dock area stands below or left
// of the track view: splitters[0] and [1] are the top and bottom of the horizontal splitter, [2]
// and [3] the left and right of the vertical one.
constexpr int kMinimizedDockHeight = 3;
constexpr int kStatusGripWidth = 15;
constexpr int kBaseBandHeight = 3;
}  // namespace

void Frame_Layout(tKVFRAME* frame) {
  RECT client{};
  GetClientRect(frame->frameWindow, &client);
  frame->clientWidth = client.right;
  frame->clientHeight = client.bottom;
  frame->workBottom = std::max(0, client.bottom - frame->statusBarHeight);
  // The docked toolbars take a band at the top; the track view starts below.
  frame->bandHeight = kBaseBandHeight + Toolbar_LayoutBand(frame, FALSE);
  if (frame->dockOnSide) {
    // The dock area stands left of the track view, the splitter between.
    int side = frame->dockMinimized ? kMinimizedDockHeight
                                    : std::clamp(frame->sideWidth, 2,
                                                 std::max(2, static_cast<int>(client.right) - frame->splitterWidth - 2));
    // Both edges of the unused horizontal splitter fall together, leaving it no height.
    frame->splitters[0] = frame->splitters[1] = frame->workBottom;
    frame->splitters[2] = side;
    frame->splitters[3] = side + frame->splitterWidth;
    // With a client width of 1000, sideWidth 250 and a splitter of 5, the splitter covers 250 to
    // 255 and the track view runs from 255 to 1000.
    frame->trackViewRect = RECT{frame->splitters[3], frame->bandHeight, client.right,
                                std::max(frame->bandHeight, frame->workBottom)};
    return;
  }
  frame->splitters[2] = frame->splitters[3] = 0;
  int dock = frame->dockMinimized ? kMinimizedDockHeight : frame->dockAreaHeight;
  // The track view keeps at least its minimum height above the dock area.
  int maxDock = std::max(0, frame->workBottom - frame->bandHeight - frame->minTrackViewHeight - frame->splitterWidth);
  // With workBottom 700, band 3, minimum 12 and splitter 5, maxDock is 680. A dockAreaHeight of
  // 900 is cut to 680, the splitter covers 15 to 20 and the track view keeps 3 to 15. The stored
  // height is not changed, so a larger window gives it back.
  dock = std::clamp(dock, 0, maxDock);
  int dockTop = frame->workBottom - dock;
  frame->splitters[0] = dockTop - frame->splitterWidth;
  frame->splitters[1] = dockTop;
  frame->trackViewRect = RECT{0, frame->bandHeight, client.right, std::max(frame->bandHeight, frame->splitters[0])};
}

void Frame_OnSize(tKVFRAME* frame, UINT sizeType) {
  // A minimised window has no useful client size, so the last layout stays.
  if (sizeType == SIZE_MINIMIZED) return;
  Frame_Layout(frame);
  // Room for status bar, dock area and track view. DeferWindowPos may return a different handle,
  // so each call's result replaces batch.
  HDWP batch = BeginDeferWindowPos(3);
  if (frame->statusBar)
    batch = DeferWindowPos(batch, frame->statusBar, nullptr, 0, frame->workBottom,
                           frame->clientWidth - kStatusGripWidth, frame->statusBarHeight, SWP_NOZORDER);
  if (frame->mainDockWindow && frame->dockOnSide)
    batch = DeferWindowPos(batch, frame->mainDockWindow, nullptr, 3, frame->bandHeight,
                           std::max(0, frame->splitters[2] - 3), std::max(0, frame->workBottom - frame->bandHeight),
                           SWP_NOZORDER);
  else if (frame->mainDockWindow)
    batch = DeferWindowPos(batch, frame->mainDockWindow, nullptr, 3, frame->splitters[1], frame->clientWidth - 5,
                           frame->workBottom - frame->splitters[1], SWP_NOZORDER);
  if (frame->trackViewWindow) {
    const RECT& r = frame->trackViewRect;
    batch = DeferWindowPos(batch, frame->trackViewWindow, nullptr, r.left + 3, r.top + 3,
                           std::max(0L, static_cast<long>(r.right - r.left - 6)),
                           std::max(0L, static_cast<long>(r.bottom - r.top - 6)), SWP_NOZORDER);
  }
  EndDeferWindowPos(batch);
  Toolbar_LayoutBand(frame, TRUE);
  if (frame->busyOverlay)
    SetWindowPos(frame->busyOverlay, nullptr, 0, 0, frame->clientWidth, frame->workBottom, SWP_NOZORDER);
  // The frame draws the lines and boxes between its panes: a bar shown or
  // hidden moves them, and the strips left behind are painted again.
  if (frame->frameWindow) InvalidateRect(frame->frameWindow, nullptr, TRUE);
}

void Frame_ToggleStatusBar(tKVFRAME* frame) {
  // Without a status bar window there is nothing to show.
  tKVSTATUSBAR* bar = StatusBar_Record(frame->statusBar);
  // The condition is statusBarHeight or no bar: a visible bar goes to height 0, a hidden one back
  // to its own height.
  frame->statusBarHeight = frame->statusBarHeight || !bar ? 0 : bar->height;
  if (frame->statusBar) ShowWindow(frame->statusBar, frame->statusBarHeight ? SW_SHOWNA : SW_HIDE);
  Frame_OnSize(frame, SIZE_RESTORED);
}

// Changes only the flag. The stored width or height survives, so restoring brings back the former
// size.
void Frame_MinimizeDockArea(tKVFRAME* frame, BOOL minimise) {
  frame->dockMinimized = minimise;
  Frame_OnSize(frame, SIZE_RESTORED);
}

// A press on a splitter starts a drag by setting captureMode, moves act on that mode, and the
// release ends it. splitterHit must already say what lies under the pointer.
LRESULT Frame_OnSplitterMouse(tKVFRAME* frame, UINT msg, WPARAM, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (frame->splitterHit == KVFRAME_HIT_SIDE) {
        SetCapture(frame->frameWindow);
        frame->captureMode = KVFRAME_HIT_SIDE;
        frame->pressPoint = pt;
        // Keeps the splitter from jumping to the pointer. With the edge at 250 and a press at 252
        // the offset is -2, so moving to 302 gives a width of 300. The dock case below stores the
        // opposite sign and subtracts it.
        frame->grabOffset = frame->splitters[2] - pt.x;
        frame->dragStarted = FALSE;
      } else if (frame->splitterHit == KVFRAME_HIT_DOCK) {
        SetCapture(frame->frameWindow);
        frame->captureMode = KVFRAME_HIT_DOCK;
        frame->pressPoint = pt;
        frame->grabOffset = pt.y - frame->splitters[0];
        frame->dragStarted = FALSE;
      } else {
        SetFocus(frame->frameWindow);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (frame->captureMode == KVFRAME_HIT_SIDE) {
        // Tiny moves are ignored until the drag has started, so a mere click does not restore a
        // minimised dock area.
        if (!frame->dragStarted && std::abs(pt.x - frame->pressPoint.x) < GetSystemMetrics(SM_CXDRAG) / 2) return 0;
        frame->dragStarted = TRUE;
        frame->dockMinimized = FALSE;
        frame->sideWidth = std::clamp(pt.x + frame->grabOffset, 2,
                                      std::max(2, frame->clientWidth - frame->splitterWidth - 2));
        Frame_OnSize(frame, SIZE_RESTORED);
      } else if (frame->captureMode == KVFRAME_HIT_DOCK) {
        if (!frame->dragStarted && std::abs(pt.y - frame->pressPoint.y) < GetSystemMetrics(SM_CYDRAG) / 2) return 0;
        frame->dragStarted = TRUE;
        // With workBottom 700, a grab offset of 2, the pointer at 397 and a splitter of 5, the
        // size is 700 - 395 - 5 = 300.
        int size = frame->workBottom - (pt.y - frame->grabOffset) - frame->splitterWidth;
        // Dragged almost shut, the area becomes minimised and dockAreaHeight keeps its last value.
        // Pulling back in the same drag opens it again.
        if (size < frame->minTrackViewHeight) {
          frame->dockMinimized = TRUE;
        } else {
          frame->dockMinimized = FALSE;
          frame->dockAreaHeight = size;
        }
        Frame_OnSize(frame, SIZE_RESTORED);
      }
      return 0;
    case WM_LBUTTONUP:
      if (frame->captureMode) {
        // Cleared first, because ReleaseCapture sends a message to the window at once, and the
        // drag must already count as over.
        frame->captureMode = 0;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      if (frame->splitterHit == KVFRAME_HIT_DOCK) Frame_MinimizeDockArea(frame, !frame->dockMinimized);
      else if (frame->splitterHit == KVFRAME_HIT_BAND) SendMessageW(frame->frameWindow, WM_COMMAND, KVCMD_OPTIONS_CUSTOMIZE_TOOLBAR, 0);
      return 0;
    default:
      return 0;
  }
}

// Reads the size for the current dock side; Frame_SetDockSize writes the same field, so one stored
// number serves either side.
int Frame_DockSize(const tKVFRAME* frame) { return frame->dockOnSide ? frame->sideWidth : frame->dockAreaHeight; }

void Frame_SetDockSize(tKVFRAME* frame, int size) {
  if (frame->dockOnSide) frame->sideWidth = size;
  else frame->dockAreaHeight = size;
}
