// Creation and tear-down of the main frame and its context.
#include <new>

#include "docked/explorerwnd.h"
#include "platform/gdi/resimage.h"
#include "platform/window/menu.h"
#include "platform/window/sysmessages.h"
#include "prefs/prefs.h"
#include "project/tracklist_items.h"
#include "shell/appskin.h"
#include "shell/splash.h"
#include "shell/appstate.h"
#include "shell/statusbar.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/openlist.h"
#include "shell/standins/neighbours.h"
#include "shell/toolbar.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/text/messagebox.h"
#include "shell/trackview_frame.h"
#include "trackview/trackview.h"

namespace {

// Builds the main frame and takes it down again. Frame_Create registers the window classes, makes
// the context, loads the stored dock layout into it and only then creates the window.
// Frame_OnCreate fills that window with menu, status bar, dock area and track view. Frame_Destroy
// saves the layout while the panes still exist, then destroys the panes, the window, the classes
// and the context. The context is reachable both through g_frame and through App_State().frame,
// and both have to be cleared when it goes.
constexpr int kMinTrackViewHeight = 12;
constexpr int kSplitterWidth = 5;
constexpr int kInitialSideWidth = 250;
constexpr int kBandHeight = 3;
constexpr DWORD kErrorContextStartup = 26;

// 2/5 of the work area's height, measured once per process.
int InitialDockAreaHeight() {
  static int height = -1;
  if (height < 0) {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) GetClientRect(GetDesktopWindow(), &work);
    // A work area 1040 pixels high gives 2 * 1040 / 5 = 416. The static keeps that value, so a
    // later change of the work area has no effect here.
    height = 2 * (work.bottom - work.top) / 5;
  }
  return height;
}

// Set before the window is created, because window procedures find the context through
// Frame_Context and messages already arrive during creation.
tKVFRAME* g_frame;

BOOL RegisterFrameClasses(HINSTANCE instance) {
  WNDCLASSW plexi{};
  plexi.style = CS_DBLCLKS;
  plexi.lpfnWndProc = Plexi_WndProc;
  plexi.hInstance = instance;
  plexi.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  plexi.lpszClassName = KVFRAME_PLEXI_CLASS;
  WNDCLASSW frame{};
  frame.style = CS_DBLCLKS;
  frame.lpfnWndProc = Frame_WndProc;
  frame.hInstance = instance;
  frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  frame.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(KVFRAME_ICON_PROGRAM));
  // Win32 takes a system colour as a class brush when it is given as the colour index plus one; a
  // zero brush would mean no background.
  frame.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  frame.lpszClassName = KVFRAME_CLASS;
  return Dock_RegisterClass(instance) && RegisterClassW(&plexi) && RegisterClassW(&frame);
}

}  // namespace

tKVFRAME* Frame_Context() { return g_frame; }

tKVFRAME* Frame_CreateContext() {
  // Value-initialisation leaves the list pointers null, so Frame_FreeContext can clean up when
  // only one list, or none, was made.
  tKVFRAME* frame = new (std::nothrow) tKVFRAME{};
  if (!frame) return nullptr;
  if (FAILED(KvList_CreateExZ(&frame->dockedWindows, sizeof(void*), 0, 16, 0, 0, 0, 0)) ||
      FAILED(KvList_CreateExZ(&frame->containers, sizeof(void*), 32, 16, 0, 0, 0, 0))) {
    Frame_FreeContext(frame);
    return nullptr;
  }
  frame->dockAreaHeight = InitialDockAreaHeight();
  frame->sideWidth = kInitialSideWidth;
  frame->minTrackViewHeight = kMinTrackViewHeight;
  frame->splitterWidth = kSplitterWidth;
  frame->bandHeight = kBandHeight;
  frame->activeViewId = KVFRAME_ID_TRACKVIEW;
  frame->deferredActivation = 0;
  return frame;
}

// Accepts null and a half-built context. It frees the two lists but destroys no windows, and it
// clears g_frame only if that is this context. App_State().frame is left to the caller.
void Frame_FreeContext(tKVFRAME* frame) {
  if (!frame) return;
  if (frame->dockedWindows) KvList_Destroy(frame->dockedWindows);
  if (frame->containers) KvList_Destroy(frame->containers);
  if (g_frame == frame) g_frame = nullptr;
  delete frame;
}

// Returns null after an error box when a step fails. The placement may be null; the system then
// chooses the position.
HWND Frame_Create(HINSTANCE instance, const WINDOWPLACEMENT* placement) {
  tKVAPPSTATE& s = App_State();
  RegisterClipboardFormatW(u"Halvern TARN 5");
  if (!RegisterFrameClasses(instance)) {
    KvErrorHandler_MsgBox(nullptr, 48, kErrorContextStartup, E_OUTOFMEMORY, nullptr, 0);
    return nullptr;
  }
  tKVFRAME* frame = Frame_CreateContext();
  if (!frame) {
    KvErrorHandler_MsgBox(nullptr, 48, kErrorContextStartup, E_OUTOFMEMORY, nullptr, 0);
    return nullptr;
  }
  g_frame = frame;
  s.frame = frame;
  // The docked views start with the frame: their windows and boxes must not
  // open under the splash.
  App_SetSplashTopmost(FALSE);
  // A stored layout of any other size gives the default one.
  tKVDOCKLAYOUT& layout = Dock_LiveLayout();
  Dock_LoadLayout(s.root, &layout, placement, frame->dockAreaHeight);
  frame->dockMinimized = layout.dockMinimized;
  frame->dockOnSide = layout.dockOnSide;
  // dockOnSide must be set before this call, since Frame_SetDockSize uses it to choose the field.
  // A stored 300 becomes sideWidth for a side dock and dockAreaHeight otherwise; a size of 0 keeps
  // the defaults from Frame_CreateContext.
  if (layout.dockSize > 0) Frame_SetDockSize(frame, layout.dockSize);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (placement && placement->showCmd == SW_SHOWMAXIMIZED) style |= WS_MAXIMIZE;
  int x = placement ? placement->rcNormalPosition.left : CW_USEDEFAULT;
  int y = placement ? placement->rcNormalPosition.top : CW_USEDEFAULT;
  // The context travels as the creation parameter, so the window procedure can read it from the
  // CREATESTRUCT.
  HWND hwnd = CreateWindowExW(WS_EX_ACCEPTFILES, KVFRAME_CLASS, s.displayName, style, x, y, 0, 0, nullptr, nullptr,
                              instance, frame);
  App_SetSplashTopmost(TRUE);
  if (!hwnd) {
    KvErrorHandler_MsgBox(nullptr, 48, kErrorContextStartup, KVERR_WINDOWCREATE, nullptr, 0);
    s.frame = nullptr;
    Frame_FreeContext(frame);
    return nullptr;
  }
  s.frameWindow = hwnd;
  KvMsgBoxSetAppData(instance, hwnd, s.displayName);
  return hwnd;
}

// Needs frame->frameWindow to be set already, as the child windows and the menu attach to it. A
// missing menu manager, dock area or track view makes it return FALSE; a missing menu, tooltip or
// status bar does not.
BOOL Frame_OnCreate(tKVFRAME* frame, const CREATESTRUCTW*) {
  if (FAILED(Frame_CreateMenuManager(frame))) return FALSE;
  if (!App_HasMode(APPMODE_NOWINDOW)) {
    HMENU menu = LoadMenuW(App_State().instance, MAKEINTRESOURCEW(100));
    Keys_LoadAll();
    if (menu) {
      // The frame's items show the global and the standard edit keys.
      tKVLIST* const tables[2] = {Keys_Table(KVKEYS_GLOBAL), Keys_Table(KVKEYS_EDIT)};
      Keys_AppendKeyNamesToMenu(menu, tables, 2, TRUE);
      SetMenu(frame->frameWindow, menu);
      // The recent projects follow the first submenu's items.
      Mru_AttachFrame(GetSubMenu(menu, 0));
    }
  }
  // The toolbars' pictures; without them the buttons are blank, no failure.
  AppSkin_LoadGlyphs(App_State().instance);
  AppSkin_LoadProgram();
  frame->tooltip = CreateWindowExW(0, u"tooltips_class32", nullptr, 0x80000001, 0, 0, 0, 0, frame->frameWindow,
                                   nullptr, nullptr, nullptr);
  // Without a status bar the frame simply has no status bar height.
  frame->statusBar = StatusBar_Create(frame, KVFRAME_ID_STATUSBAR);
  if (tKVSTATUSBAR* bar = StatusBar_Record(frame->statusBar)) frame->statusBarHeight = bar->height;
  frame->mainDock = Dock_CreateMainArea(frame);
  if (!frame->mainDock) return FALSE;
  // The Explorer's storage and the media kinds it shows, for every Explorer of this run.
  Explorer_FrameCreated();
  frame->mainDockWindow = frame->mainDock->container;
  frame->trackViewWindow = TrackView_Create(frame, KVFRAME_ID_TRACKVIEW);
  if (!frame->trackViewWindow) return FALSE;
  // What the track view shows (a solo asked for on the command line) now has a view.
  Project_SetTrackViewPresent(TRUE);
  TrackView_SetEditTool(frame->trackView, 0);
  return TRUE;
}

void Frame_Destroy(HINSTANCE instance) {
  tKVFRAME* frame = g_frame;
  if (!frame) return;
  tKVAPPSTATE& s = App_State();
  // The layout is taken before any pane is destroyed, because the slot pointers tell which views
  // are open. An empty slot is stored as command 0.
  if (!App_HasMode(APPMODE_NOWINDOW) && s.root) {
    tKVDOCKLAYOUT& layout = Dock_LiveLayout();
    layout.dockSize = Frame_DockSize(frame);
    layout.dockMinimized = frame->dockMinimized;
    layout.dockOnSide = frame->dockOnSide;
    for (int slot = 1; slot < KVFRAME_SLOTS; ++slot)
      layout.slots[slot].commandId = frame->slots[slot] ? Dock_SlotCommand(slot) : 0;
    Dock_StoreLayout(s.root, KVDOCK_LAYOUT_METRIC, layout);
  }
  Project_SetTrackViewPresent(FALSE);
  TrackView_Destroy(frame);
  // Shown toolbars keep where they were (their placements) for the next run.
  for (int id = KVTB_FIRST_ID; id <= KVTB_LAST_ID; ++id)
    if (tKVDOCKWND* toolbar = Toolbar_FindShown(id)) Dock_DestroyWindow(toolbar);
  StatusBar_Destroy(frame->statusBar);
  frame->statusBar = nullptr;
  AppSkin_FreeGlyphs();
  AppSkin_FreeProgram();
  // The loop variable is a reference, so each pointer is read from the frame when its turn comes,
  // and one cleared by an earlier destroy is skipped. Slots and groups go before the main dock
  // area.
  for (tKVDOCKWND*& slot : frame->slots)
    if (slot) Dock_DestroyWindow(slot);
  for (tKVDOCKWND*& group : frame->groups)
    if (group) Dock_DestroyWindow(group);
  if (frame->mainDock) Dock_DestroyWindow(frame->mainDock);
  if (frame->frameWindow && IsWindow(frame->frameWindow)) DestroyWindow(frame->frameWindow);
  // A class can be unregistered only when no window of it is left, so this follows DestroyWindow.
  UnregisterClassW(KVFRAME_CLASS, instance);
  UnregisterClassW(KVFRAME_PLEXI_CLASS, instance);
  UnregisterClassW(KVFRAME_DOC_CLASS, instance);
  // Cleared before the context is freed, so the application state does not keep a pointer to freed
  // memory.
  App_State().frame = nullptr;
  Frame_FreeContext(frame);
}
