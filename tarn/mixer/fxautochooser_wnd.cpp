// The FX automation chooser's window: tabs of plug-ins, each page's check
// list of parameters, Select All/None, the question before an automated
// parameter loses its envelope, and the modal run with its saved size.
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "host/services.h"
#include "mixer/fxautochooser.h"
#include "mixer/mixerhelp.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/controls/viewfield.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/desktoprect.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/trackview.h"

namespace {

constexpr LPCWSTR kFacParentClass = u"TARN.FXParamChooserParent";
constexpr LPCWSTR kFacBoxClass = u"TARN.FXParamChooserBox";
constexpr int kFacIdOk = 214;
constexpr int kFacIdCancel = 213;
constexpr int kFacIdAll = 220;
constexpr int kFacIdNone = 221;
constexpr int kFacIdBox = 216;
constexpr int kFacIdTabs = 205;
constexpr int kFacIdText = 218;
constexpr int kFacIdNoAuto = 219;
constexpr int kFacIdList = 217;
constexpr int kFacMetricSize = 103;
constexpr int kFacUiFont = 100;
constexpr int kFacModalId = 0x3400;
constexpr UINT kFacListGetView = 0x0426;
// The second button is the default, so pressing Enter at the question answers No and keeps the
// envelope.
constexpr DWORD kFacAskStyle = KVMB_CHECKBOX | MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
// Help topics of the controls.
constexpr tKVHELPMAP kFacHelp[] = {
    {kFacIdOk, 2},      {kFacIdCancel, 3},  {kFacIdAll, 41510},  {kFacIdNone, 41520},
    {kFacIdBox, 41450}, {kFacIdTabs, 41450}, {kFacIdList, 41500}, {0, 0},
};

// The state of one modal run. It lives on the stack of FxAutomationChooser_Run, and the handles
// stay null until Fac_Create makes the windows.
struct FacRun {
  tKVFXAUTOMODEL* model = nullptr;
  HWND dialog = nullptr;
  HWND inner = nullptr;
  HWND tabs = nullptr;
  HWND box = nullptr;
  HWND text = nullptr;
  HWND noAuto = nullptr;
  HWND ok = nullptr;
  HWND cancel = nullptr;
  HWND all = nullptr;
  HWND none = nullptr;
  HWND list = nullptr;
  // The list is created with pointers to these rows, so they are rebuilt only after the old list
  // is destroyed.
  std::vector<_kvviewfield> fields;  // the list's rows: each label over its flag
  LONG tab = 0;
};

// The window and dock procedures find their run here. It is set only while the modal run lasts,
// which also limits the chooser to one window at a time.
FacRun* g_facRun;

// Answers null for a tab outside the pages. That covers an empty model and a first tab that has
// not been clamped yet.
tKVFXAUTOPAGE* Fac_Page(FacRun* r) {
  if (!r || !r->model || r->tab < 0 || r->tab >= static_cast<LONG>(r->model->pages.size())) return nullptr;
  return &r->model->pages[static_cast<size_t>(r->tab)];
}

// The size of 10 by 10 is a placeholder, and Fac_Layout gives the control its real place.
HWND Fac_Control(HWND parent, LPCWSTR cls, LPCWSTR text, int id, DWORD style) {
  HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Host_Instance(), nullptr);
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kFacUiFont)), FALSE);
  return w;
}

// Unchecking a parameter whose envelope exists deletes the envelope: asked
// first unless the user said not to.
bool Fac_MayUncheck(FacRun* r, const tKVFXAUTOPARAM& param) {
  // A parameter checked in this run has no envelope to lose, so it is unchecked without a
  // question.
  if (!param.envelopeId || ProjPrefs_GetDword(kPrefNoWarnOnFxParamDisable)) return true;
  WCHAR text[512];
  KvPrintF(text, 512,
           u"Clearing the check box will delete the '%s' automation envelope.  If you want to hide this envelope "
           u"without removing it, use the FX Automation drop-down list in the track header.\r\n\r\nDo you want to "
           u"continue?",
           param.label);
  int dontAsk = 0;
  // The finished text goes through "%s", so a percent sign in a parameter label is not read as a
  // format.
  const int answer = KvMsgBox_CustomEx(r->dialog, kFacAskStyle, nullptr, u"&Do not show this message again", &dontAsk,
                                       u"%s", text);
  // The tick is kept even when the answer is No.
  if (dontAsk) ProjPrefs_SetDword(kPrefNoWarnOnFxParamDisable, 1);
  return answer == IDYES;
}

// Places the tab box on top, the text line below it, the buttons in a column at the right and the
// list in the space left. Sizes follow the UI font, and the widest button caption sets the width
// of the whole column.
void Fac_Layout(FacRun* r) {
  if (!r->inner) return;
  RECT c;
  GetClientRect(r->inner, &c);
  HDC dc = GetDC(r->inner);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kFacUiFont));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Starts at 13.75 average characters, so an average of 6 gives 82 pixels. A longer caption, with
  // 12 pixels added, widens it.
  LONG width = tm.tmAveCharWidth * 55 / 4;
  LONG textHeight = tm.tmHeight;
  for (HWND b : {r->ok, r->cancel, r->all, r->none}) {
    WCHAR t[64] = {};
    const int n = GetWindowTextW(b, t, 64);
    SIZE s{};
    GetTextExtentPoint32W(dc, t, n, &s);
    width = std::max<LONG>(width, s.cx + 12);
    textHeight = std::max<LONG>(textHeight, s.cy);
  }
  SelectObject(dc, old);
  ReleaseDC(r->inner, dc);
  const LONG font = std::max<LONG>(tm.tmHeight, 1);
  // With a font height of 13 and captions no taller, the button height is the larger of 17 and 22.
  // The tab row is then 21, the box 29 and the step between buttons 28.
  const LONG height = std::max<LONG>(textHeight + 4, font * 14 / 8);
  const LONG tabRow = font + 8;
  const LONG boxHeight = tabRow + 8;
  MoveWindow(r->box, 0, 0, c.right, boxHeight, TRUE);
  MoveWindow(r->tabs, 4, 4, std::max<LONG>(c.right - 8, 0), tabRow, TRUE);
  MoveWindow(r->text, 0, boxHeight, c.right, textHeight, TRUE);
  // Shares the place of the other text, since Fac_SelectTab shows one of the two.
  MoveWindow(r->noAuto, 0, boxHeight, c.right, textHeight, TRUE);
  const LONG x = c.right - 5 - width;
  LONG y = boxHeight + textHeight + 4;
  const LONG stepDown = height + font / 2;
  HWND column[] = {r->ok, r->cancel, r->all, r->none};
  for (int i = 0; i < 4; ++i) {
    // Sets the two selection buttons apart from OK and Cancel. In the example above the column
    // starts at 46, and the buttons stand at 46, 74, 106 and 134.
    if (i == 2) y += font * 3 / 8;
    // A button that would cross the lower edge gets height 0 instead of being cut.
    MoveWindow(column[i], x, y, width, y + height > c.bottom ? 0 : height, TRUE);
    y += stepDown;
  }
  if (r->list) {
    // The list starts level with the OK button and ends 5 pixels left of the column. Its width and
    // height are held at 0 or more for a small window.
    const LONG top = boxHeight + textHeight + 4;
    MoveWindow(r->list, 5, top, std::max<LONG>(x - 10, 0), std::max<LONG>(c.bottom - (textHeight + 10) - top, 0), TRUE);
  }
}

// Switches to a page by destroying the old list and creating one over the new page's flags. The
// checks survive the switch because they live in the model.
void Fac_SelectTab(FacRun* r, LONG tab) {
  if (!r->model || r->model->pages.empty()) return;
  // An index out of range lands on the nearest page: 7 with three pages selects 2.
  r->tab = std::clamp<LONG>(tab, 0, static_cast<LONG>(r->model->pages.size()) - 1);
  SendMessageW(r->tabs, KVTCM_SETCURSEL, static_cast<WPARAM>(r->tab), 0);
  tKVFXAUTOPAGE* page = Fac_Page(r);
  ShowWindow(r->text, page->hasParams ? SW_SHOW : SW_HIDE);
  ShowWindow(r->noAuto, page->hasParams ? SW_HIDE : SW_SHOW);
  if (r->list) DestroyWindow(r->list);
  r->list = nullptr;
  if (page->hasParams && !page->params.empty()) {
    r->fields.clear();
    for (size_t i = 0; i < page->params.size(); ++i)
      r->fields.push_back(_kvviewfield{page->params[i].label, static_cast<DWORD>(i * sizeof(LONG)), sizeof(LONG),
                                       KVVF_BOOL, nullptr, 0});
    RECT rect{0, 0, 10, 10};
    r->list = KvCheckList_Create(r->inner, &rect, kFacIdList, page->checked.data(), r->fields.data(),
                                 static_cast<UINT>(r->fields.size()));
  }
  Fac_Layout(r);
}

void Fac_FillTabs(FacRun* r) {
  const size_t count = r->model->pages.size();
  // Room for at least one entry is allocated, while cbSize and count below describe the real
  // number.
  const size_t bytes = sizeof(tKVTABSETUP) + sizeof(tKVTABENTRY) * std::max<size_t>(count, 1);
  auto* block = static_cast<tKVTABSETUP*>(::operator new(bytes, std::nothrow));
  if (!block) return;
  *block = tKVTABSETUP{};
  block->cbSize = static_cast<DWORD>(12 + sizeof(tKVTABENTRY) * count);
  block->count = static_cast<DWORD>(count);
  auto* entries = reinterpret_cast<tKVTABENTRY*>(reinterpret_cast<BYTE*>(block) + offsetof(tKVTABSETUP, entries));
  for (size_t i = 0; i < count; ++i) {
    entries[i] = tKVTABENTRY{};
    KvPrintF(entries[i].text, KVTAB_TEXTLEN, u"%s", r->model->pages[i].name);
    entries[i].data = static_cast<DWORD>(i);
  }
  if (count > 0) SendMessageW(r->tabs, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(block));
  ::operator delete(block);
}

// Flips one flag in the model and redraws the list, which was created over the same flags. The
// range test also drops a row of -1.
void Fac_Toggle(FacRun* r, LONG row) {
  tKVFXAUTOPAGE* page = Fac_Page(r);
  if (!page || row < 0 || row >= static_cast<LONG>(page->checked.size())) return;
  LONG& flag = page->checked[static_cast<size_t>(row)];
  if (flag && !Fac_MayUncheck(r, page->params[static_cast<size_t>(row)])) return;
  flag = flag ? 0 : 1;
  if (r->list) InvalidateRect(r->list, nullptr, TRUE);
}

// Clearing asks separately for each parameter that has an envelope, and a refused one stays
// checked. Since Fac_MayUncheck reads the preference each time, ticking its box silences the rest
// of the loop.
void Fac_SelectAll(FacRun* r, bool all) {
  tKVFXAUTOPAGE* page = Fac_Page(r);
  if (!page) return;
  for (size_t i = 0; i < page->checked.size(); ++i) {
    // Checking more than 100 is allowed here; the limit is tested at OK.
    if (all) page->checked[i] = 1;
    else if (page->checked[i] && Fac_MayUncheck(r, page->params[i])) page->checked[i] = 0;
  }
  if (r->list) InvalidateRect(r->list, nullptr, TRUE);
}

// OK with more checked parameters than envelope ids is refused.
bool Fac_MayEnd(FacRun* r) {
  if (!r->model || FxAutoChooser_CheckedCount(r->model) <= KVFXAUTO_MAXCHECKED) return true;
  KvMsgBox(r->dialog, MB_OK | MB_ICONSTOP, u"%s",
           u"At most 100 plug-in parameters can be automated. Clear some check boxes and try again.");
  return false;
}

LRESULT CALLBACK Fac_ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FacRun* r = g_facRun;
  // Messages sent while the window is being created arrive before r->inner is set and go to the
  // default procedure, so no layout runs on missing controls.
  if (r && hwnd == r->inner) {
    switch (msg) {
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          // The tab control sends the index of the chosen tab in the high word.
          case kFacIdTabs: Fac_SelectTab(r, HIWORD(wParam)); return 0;
          case kFacIdAll: Fac_SelectAll(r, true); return 0;
          case kFacIdNone: Fac_SelectAll(r, false); return 0;
          case kFacIdOk:
            if (Fac_MayEnd(r)) EndDialog(r->dialog, IDOK);
            return 0;
          case kFacIdCancel: EndDialog(r->dialog, IDCANCEL); return 0;
          default: break;
        }
        break;
      case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == kFacIdList && (hdr->code == 4 || hdr->code == 20 || hdr->code == 21)) {
          tKVSPREADVIEWSTATE view{};
          // The notification is not read for the row; the list is asked for its view state, and
          // the focused row is toggled.
          SendMessageW(r->list, kFacListGetView, sizeof view, reinterpret_cast<LPARAM>(&view));
          Fac_Toggle(r, static_cast<LONG>(view.focusRow));
          return 0;
        }
        break;
      }
      case WM_SIZE: Fac_Layout(r); return 0;
      default: break;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Fac_Register() {
  // A class left registered by an earlier run is skipped.
  for (LPCWSTR cls : {kFacParentClass, kFacBoxClass}) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(Host_Instance(), cls, &wc)) continue;
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    // Comparing the pointers is enough, because the loop takes its names from these same
    // constants.
    wc.lpfnWndProc = cls == kFacParentClass ? Fac_ParentProc : DefWindowProcW;
    wc.hInstance = Host_Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);
  }
}

// Builds the inner window first and the controls inside it, then fills the tabs before selecting
// one. The selection creates the check list and runs the first layout.
void Fac_Create(FacRun* r, tKVDOCKWND* dock, LONG firstTab) {
  r->dialog = dock->container;
  Fac_Register();
  RECT c;
  GetClientRect(r->dialog, &c);
  r->inner = CreateWindowExW(WS_EX_CONTROLPARENT, kFacParentClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                             0, c.right, c.bottom, r->dialog, nullptr, Host_Instance(), nullptr);
  dock->view = r->inner;
  // Without a model the window stays empty.
  if (!r->model) return;
  r->ok = Fac_Control(r->inner, u"BUTTON", u"OK", kFacIdOk, WS_TABSTOP | BS_DEFPUSHBUTTON);
  r->cancel = Fac_Control(r->inner, u"BUTTON", u"Cancel", kFacIdCancel, WS_TABSTOP);
  r->all = Fac_Control(r->inner, u"BUTTON", u"Select &All", kFacIdAll, WS_TABSTOP);
  r->none = Fac_Control(r->inner, u"BUTTON", u"Select &None", kFacIdNone, WS_TABSTOP);
  r->box = Fac_Control(r->inner, kFacBoxClass, nullptr, kFacIdBox, 0);
  r->tabs = CreateWindowExW(0, KVTABCONTROL_CLASS, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, r->inner,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFacIdTabs)), Host_Instance(), nullptr);
  r->text = Fac_Control(r->inner, u"STATIC",
                        u"Select the plug-in parameters that you want to automate using track envelopes.", kFacIdText,
                        SS_ENDELLIPSIS);
  r->noAuto = Fac_Control(r->inner, u"STATIC", u"This plug-in does not support automation.", kFacIdNoAuto,
                          SS_ENDELLIPSIS);
  Fac_FillTabs(r);
  Fac_SelectTab(r, firstTab);
  SetFocus(r->ok);
}

// Carries the requested tab from FxAutomationChooser_Run to WM_INITDIALOG, where the windows are
// created.
LONG g_facFirstTab;

LRESULT Fac_DockProc(tKVDOCKWND* dock, UINT msg, WPARAM wParam, LPARAM lParam) {
  FacRun* r = g_facRun;
  if (!r) return 0;
  switch (msg) {
    case WM_INITDIALOG: Fac_Create(r, dock, g_facFirstTab); return 0;
    case WM_COMMAND:
      // Enter is OK, Escape Cancel.
      if (LOWORD(wParam) == IDOK) {
        // The same limit test as on the OK button, so the keyboard cannot pass it.
        if (Fac_MayEnd(r)) EndDialog(r->dialog, IDOK);
        return 1;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // While a tab is being dragged, Escape ends the drag and leaves the chooser open.
        if (r->tabs && SendMessageW(r->tabs, KVTCM_ISDRAGGING, 0, 0)) {
          SendMessageW(r->tabs, WM_CANCELMODE, 0, 0);
          return 1;
        }
        EndDialog(r->dialog, IDCANCEL);
        return 1;
      }
      return 0;
    case WM_CLOSE: EndDialog(r->dialog, IDCANCEL); return 1;
    case WM_HELP:
      MixerHelp_ContextPopup(r->dialog, reinterpret_cast<const HELPINFO*>(lParam), {}, kFacHelp);
      return 1;
    default: return 0;
  }
}

// Saves the window's size but not its position, because Fac_Rect centres the window on the frame
// at each run.
void Fac_Destroy(tKVDOCKWND*) {
  FacRun* r = g_facRun;
  RECT wr;
  if (!r || !r->dialog || !GetWindowRect(r->dialog, &wr)) return;
  const LONG size[2] = {wr.right - wr.left, wr.bottom - wr.top};
  KvSetMetricBinary(Host_Root(), kFacMetricSize, size, sizeof size);
}

const tKVDOCKOPS kFacOps = {Fac_DockProc, nullptr, nullptr, Fac_Destroy, nullptr, nullptr, nullptr, nullptr, nullptr};

// Gives the window's starting rectangle in screen coordinates, centred on the frame's client area
// and then moved onto the desktop if needed.
RECT Fac_Rect(HWND frame) {
  RECT fc{0, 0, 1024, 768};
  GetClientRect(frame, &fc);
  LONG size[2] = {0, 0};
  DWORD bytes = 0;
  // A stored size counts only if it has the exact length and both sides are positive. Otherwise a
  // client area of 1024 by 768 gives 512 by 512, placed at 256, 128 before mapping to the screen.
  if (FAILED(KvGetMetricBinaryEx(Host_Root(), kFacMetricSize, size, sizeof size, &bytes)) || bytes != sizeof size ||
      size[0] <= 0 || size[1] <= 0) {
    size[0] = std::max<LONG>(512, (fc.right - fc.left) / 2);
    size[1] = std::max<LONG>(256, (fc.bottom - fc.top) * 2 / 3);
  }
  RECT r{0, 0, size[0], size[1]};
  OffsetRect(&r, (fc.right - fc.left - size[0]) / 2, (fc.bottom - fc.top - size[1]) / 2);
  MapWindowPoints(frame, nullptr, reinterpret_cast<POINT*>(&r), 2);
  KvForceRectOntoDesktop(&r, 0, 0);
  return r;
}

}  // namespace

// Publishes the run, blocks in Dock_RunModal and then withdraws it. The run must stay published
// until the dock returns, because Fac_Destroy still reads it. The model's checks are changed in
// place even when the user cancels, and the caller then discards the model.
HRESULT FxAutomationChooser_Run(HWND owner, tKVFXAUTOMODEL* model, LONG firstTab) {
  HWND frame = Host_FrameWindow();
  if (!frame || g_facRun) return KVERR_WINDOWCREATE;
  WCHAR caption[KVFXAUTO_NAME_CHARS + 32];
  if (model) KvPrintF(caption, KVFXAUTO_NAME_CHARS + 32, u"%s - %s", u"FX Automation Chooser", model->title);
  else KvPrintF(caption, KVFXAUTO_NAME_CHARS + 32, u"%s", u"FX Automation Chooser");
  FacRun run;
  run.model = model;
  run.tab = firstTab;
  g_facRun = &run;
  g_facFirstTab = firstTab;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = Fac_Rect(frame);
  const INT_PTR result = Dock_RunModal(0, owner, &kFacOps, caption, &placement, kFacModalId, 0, 0);
  g_facRun = nullptr;
  // A result other than IDOK counts as cancelled, so the caller applies nothing.
  return result == IDOK ? KVFXAUTO_APPLIED : KVFXAUTO_CANCELLED;
}

// Answers -1 when no chooser is open.
LONG FxAutoChooser_CurrentTab() { return g_facRun ? g_facRun->tab : -1; }
HWND FxAutoChooser_Window() { return g_facRun ? g_facRun->dialog : nullptr; }
// Takes the same path as a click, so it can open the question about deleting an envelope.
void FxAutoChooser_ToggleRow(LONG row) {
  if (g_facRun) Fac_Toggle(g_facRun, row);
}
void FxAutoChooser_SelectAll(BOOL all) {
  if (g_facRun) Fac_SelectAll(g_facRun, all != FALSE);
}
