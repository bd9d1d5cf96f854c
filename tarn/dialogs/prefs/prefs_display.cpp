// The Display page: two lists choose which track colour and which envelope
// colour the owner-drawn button beside each shows and edits through the
// colour picker; two trackbars set the icons' saturation and tint.
#include "dialogs/prefs/prefs_display.h"

#include <cstring>

#include "dialogs/prefsheet.h"
#include "platform/gdi.h"
#include "platform/gdi/edge.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "prefs/prefids.h"
#include "shell/strings.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/text/format.h"

namespace {

// Shows and edits the colour and icon-tint fields of the sheet's working copy, sheet->pPrefs; the
// live preferences change only on PSN_APPLY. WM_INITDIALOG comes first, because messages for which
// no sheet is found are left unhandled. A list choice sets displayTrack or displayEnvelope, and
// Display_Word turns that index into the one colour word that both the painting and the picker
// use. Edits to the working copy end in PrefsPage_MarkChanged, while a new list choice only
// repaints the button beside it.
constexpr UINT kDisplayTrackNames = 18101;     // "Color A" .. "Color H"
constexpr UINT kDisplayEnvelopeNames = 2315;   // "Volume" .. "FX Parameter 10"
constexpr UINT kDisplayEnvelopeTitle = 16460;  // "Envelope Color"
constexpr UINT kDisplayTrackTitle = 18109;     // "Track Color"
constexpr DWORD kDisplayPickerFlags = 0x100;
constexpr int kDisplayInsetX = 5, kDisplayInsetY = 3;
constexpr LPCWSTR kDisplayOldProc = u"KvDisplayButtonProc";
constexpr LPCWSTR kDisplayOldDefault = u"KvDisplayOldDefault";
// DM_GETDEFID answers with this in its high word when the dialog has a default button; the
// button's id is then in the low word.
constexpr WORD kDisplayHasDefId = 0x534B;

KVDISPLAYPICKER g_displayPicker = nullptr;

// The picker edits *colour in place. Display_PickColour takes 0 as an accepted colour and anything
// else as no choice.
int Display_Pick(HWND owner, KVDIBPIXEL* colour, UINT titleId) {
  KVDISPLAYPICKER pick = g_displayPicker ? g_displayPicker : ColorPicker_Show;
  return pick(owner, colour, 0, nullptr, titleId, kDisplayPickerFlags);
}

bool Display_IsTrackButton(UINT id) { return id == IDC_DISPLAY_TRACK_COLOR; }

// The colour word the button shows: the current track or envelope choice.
DWORD* Display_Word(tKVPREFSHEET* sheet, UINT buttonId) {
  // Returns a pointer into the working copy, so writing through it is the edit itself. The index
  // must already be in range: Display_OnCommand checks a list choice against the count before
  // storing it.
  if (Display_IsTrackButton(buttonId)) return &sheet->pPrefs->trackColours[sheet->displayTrack];
  return &sheet->pPrefs->envelopeColours[sheet->displayEnvelope];
}

// The buttons stay owner-drawn whatever the dialog manager sets, and take
// Enter as a default push button.
LRESULT CALLBACK Display_ButtonProc(HWND button, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Read before WM_NCDESTROY removes the property, so that the last message can still be passed on
  // below.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(button, kDisplayOldProc));
  // The low four bits of the style hold the button type. When the default button moves, the dialog
  // manager sends BS_DEFPUSHBUTTON (0x1) or BS_PUSHBUTTON (0x0); both become BS_OWNERDRAW (0xB)
  // here. Without this the button would stop sending WM_DRAWITEM and lose its colour face.
  if (msg == BM_SETSTYLE) wParam = (wParam & ~static_cast<WPARAM>(0xF)) | BS_OWNERDRAW;
  if (msg == WM_GETDLGCODE) return DLGC_UNDEFPUSHBUTTON;
  if (msg == WM_NCDESTROY) {
    // A window must give up its properties before it is gone. The former procedure is put back as
    // well, and still receives this message through `old`.
    RemovePropW(button, kDisplayOldProc);
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  }
  return old ? CallWindowProcW(old, button, msg, wParam, lParam) : DefWindowProcW(button, msg, wParam, lParam);
}

// Call it once per button. A second call would store Display_ButtonProc as its own predecessor,
// and every forwarded message would then recurse without end.
void Display_Subclass(HWND button) {
  if (!button) return;
  const LONG_PTR old = SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Display_ButtonProc));
  SetPropW(button, kDisplayOldProc, reinterpret_cast<HANDLE>(old));
}

// The string ids must run without gaps from firstString: track 2 loads 18101 + 2 = 18103. A
// `current` outside 0..count-1 leaves the list without a selection.
void Display_FillCombo(HWND page, UINT id, UINT firstString, int count, int current) {
  HWND combo = GetDlgItem(page, id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(App_String(firstString + static_cast<UINT>(i))));
    // The item carries its own index as data, because a sorting combo may place it elsewhere than
    // at position i. Display_OnCommand reads this data and not the position.
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    if (i == current) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
}

// Turns a fraction into whole percent, rounded to nearest for values from 0 up: 0.29 gives about
// 29.5 and is cut to 29. Without the added half, a product just under 29 would show as 28.
void Display_ShowTrackbar(HWND page, UINT id, UINT textId, float value) {
  const LONG position = static_cast<LONG>(value * 100.0f + 0.5f);
  SendDlgItemMessageW(page, id, KVVM_SETPOS, TRUE, position);
  WCHAR text[16];
  KvPrintF(text, 16, u"%d", static_cast<int>(position));
  SetDlgItemTextW(page, textId, text);
}

// Brings the controls in line with the working copy, both at the first fill and after a reset. The
// buttons need only be invalidated, since WM_DRAWITEM fetches their colours anew.
void Display_Show(HWND page, tKVPREFSHEET* sheet) {
  Display_ShowTrackbar(page, IDC_DISPLAY_SATURATION, IDC_DISPLAY_SATURATION_TEXT, sheet->pPrefs->skinTintA);
  Display_ShowTrackbar(page, IDC_DISPLAY_TINT, IDC_DISPLAY_TINT_TEXT, sheet->pPrefs->skinTintB);
  InvalidateRect(GetDlgItem(page, IDC_DISPLAY_TRACK_COLOR), nullptr, TRUE);
  InvalidateRect(GetDlgItem(page, IDC_DISPLAY_ENVELOPE_COLOR), nullptr, TRUE);
}

// Display_Init runs this before Display_Show, so the bar has its 0..100 range by the time a
// position is set.
void Display_InitTrackbar(HWND page, UINT id, float factory) {
  HWND bar = GetDlgItem(page, id);
  SendMessageW(bar, KVVM_SETMIN, FALSE, 0);
  SendMessageW(bar, KVVM_SETMAX, FALSE, 100);
  SendMessageW(bar, KVVM_SETDEFAULT, FALSE, static_cast<LONG>(factory * 100.0f + 0.5f));
}

void Display_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  sheet->fInitializing = TRUE;
  Display_FillCombo(page, IDC_DISPLAY_TRACK, kDisplayTrackNames, KVDISPLAY_TRACKS, sheet->displayTrack);
  Display_FillCombo(page, IDC_DISPLAY_ENVELOPE, kDisplayEnvelopeNames, KVDISPLAY_ENVELOPES, sheet->displayEnvelope);
  Display_InitTrackbar(page, IDC_DISPLAY_SATURATION, g_kvPrefsDefaults.skinTintA);
  Display_InitTrackbar(page, IDC_DISPLAY_TINT, g_kvPrefsDefaults.skinTintB);
  Display_Subclass(GetDlgItem(page, IDC_DISPLAY_TRACK_COLOR));
  Display_Subclass(GetDlgItem(page, IDC_DISPLAY_ENVELOPE_COLOR));
  Display_Show(page, sheet);
  sheet->fInitializing = FALSE;
}

void Display_PickColour(HWND page, tKVPREFSHEET* sheet, UINT buttonId) {
  DWORD* word = Display_Word(sheet, buttonId);
  const DWORD was = *word;
  // The braces follow the struct's member order, which begins with blue, while a COLORREF keeps
  // red in its low byte. 0x000080FF (red 255, green 128, blue 0) becomes {0, 0.502, 1.0, 1.0}, and
  // DisplayPage_ColorRef brings it back to the same bytes.
  KVDIBPIXEL colour{GetBValue(was) / 255.0f, GetGValue(was) / 255.0f, GetRValue(was) / 255.0f, 1.0f};
  const UINT title = Display_IsTrackButton(buttonId) ? kDisplayTrackTitle : kDisplayEnvelopeTitle;
  if (Display_Pick(page, &colour, title) != 0) return;
  const DWORD now = DisplayPage_ColorRef(colour);
  // Compared after rounding to bytes, so accepting the colour already in place does not mark the
  // sheet changed.
  if (now == *word) return;
  *word = now;
  InvalidateRect(GetDlgItem(page, buttonId), nullptr, TRUE);
  PrefsPage_MarkChanged(page, sheet);
}

// The button takes the default push button's part while it has the focus.
void Display_OnButtonFocus(HWND page, HWND button, bool gained) {
  // On gaining focus the button remembers the present default's id and takes its place; on losing
  // it the remembered id is set again. With button 1 as default, focus on the track button stores
  // 1 and sets 1937, and leaving sets 1 once more.
  if (gained) {
    const LRESULT def = SendMessageW(page, DM_GETDEFID, 0, 0);
    const UINT id = static_cast<UINT>(GetDlgCtrlID(button));
    // A button that is already the default must not record itself, or there would be nothing else
    // to go back to. Nothing is recorded either when the dialog has no default.
    if (HIWORD(def) == kDisplayHasDefId && LOWORD(def) != id)
      SetPropW(button, kDisplayOldDefault, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(LOWORD(def))));
    SendMessageW(page, DM_SETDEFID, id, 0);
  } else if (HANDLE old = GetPropW(button, kDisplayOldDefault)) {
    SendMessageW(page, DM_SETDEFID, static_cast<WPARAM>(reinterpret_cast<ULONG_PTR>(old)), 0);
    // Cleared so that the next gain of focus starts fresh and a stale id is never restored.
    RemovePropW(button, kDisplayOldDefault);
  }
}

void Display_DefaultAll(HWND page, tKVPREFSHEET* sheet) {
  tKVPREFS* p = sheet->pPrefs;
  // Copies exactly the twenty envelope words this page lists, by count and not by the array's
  // size.
  memcpy(p->envelopeColours, g_kvPrefsDefaults.envelopeColours, KVDISPLAY_ENVELOPES * sizeof(DWORD));
  memcpy(p->trackColours, g_kvPrefsDefaults.trackColours, sizeof p->trackColours);
  p->skinTintA = g_kvPrefsDefaults.skinTintA;
  p->skinTintB = g_kvPrefsDefaults.skinTintB;
  // Validated before Display_Show, so that the controls show the values as they stand after any
  // correction.
  Prefs_Validate(p);
  Display_Show(page, sheet);
  PrefsPage_MarkChanged(page, sheet);
}

void Display_OnCommand(HWND page, tKVPREFSHEET* sheet, UINT id, UINT code, HWND control) {
  switch (id) {
    case IDC_DISPLAY_DEFAULT_ALL:
      if (code == BN_CLICKED) Display_DefaultAll(page, sheet);
      return;
    case IDC_DISPLAY_TRACK:
    case IDC_DISPLAY_ENVELOPE: {
      if (code != CBN_SELCHANGE) return;
      const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
      // With nothing selected, sel is CB_ERR and so is the item data (-1), which the range check
      // below turns away before it can become an index.
      const int data = static_cast<int>(SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
      const bool track = id == IDC_DISPLAY_TRACK;
      const int count = track ? KVDISPLAY_TRACKS : KVDISPLAY_ENVELOPES;
      if (data < 0 || data >= count) return;
      (track ? sheet->displayTrack : sheet->displayEnvelope) = data;
      InvalidateRect(GetDlgItem(page, track ? IDC_DISPLAY_TRACK_COLOR : IDC_DISPLAY_ENVELOPE_COLOR), nullptr, TRUE);
      return;
    }
    case IDC_DISPLAY_TRACK_COLOR:
    case IDC_DISPLAY_ENVELOPE_COLOR:
      if (code == BN_CLICKED) Display_PickColour(page, sheet, id);
      else if (code == BN_SETFOCUS || code == BN_KILLFOCUS) Display_OnButtonFocus(page, control, code == BN_SETFOCUS);
      return;
    default: return;
  }
}

void Display_OnTrackbar(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND control) {
  const UINT id = static_cast<UINT>(GetDlgCtrlID(control));
  if (id != IDC_DISPLAY_SATURATION && id != IDC_DISPLAY_TINT) return;
  const int position = Trackbar_DefScrollProc(msg, wParam, control, 1, 5);
  WCHAR text[16];
  KvPrintF(text, 16, u"%d", position);
  SetDlgItemTextW(page, id == IDC_DISPLAY_TINT ? IDC_DISPLAY_TINT_TEXT : IDC_DISPLAY_SATURATION_TEXT, text);
  // Tint goes with skinTintB and saturation with skinTintA, the same pairing as in Display_Show;
  // both places must agree.
  float& value = id == IDC_DISPLAY_TINT ? sheet->pPrefs->skinTintB : sheet->pPrefs->skinTintA;
  // Position 35 is stored as 0.35. The exact comparison below works because one position gives the
  // same float each time.
  const float now = static_cast<float>(position * 0.01);
  if (now == value) return;  // a press or release that moved nothing
  value = now;
  PrefsPage_MarkChanged(page, sheet);
}

// A push button whose face shows the colour, inset 5 by 3 pixels.
void Display_DrawButton(tKVPREFSHEET* sheet, const DRAWITEMSTRUCT* item) {
  RECT r = item->rcItem;
  UINT state = DFCS_BUTTONPUSH;
  if (item->itemState & ODS_SELECTED) state |= DFCS_PUSHED;
  if (item->itemState & ODS_DISABLED) state |= DFCS_INACTIVE;
  DrawFrameControl(item->hDC, &r, DFC_BUTTON, state);
  // An item of 75 by 23 pixels at the origin gets a face from (5,3) to (70,20), which is 65 by 17.
  // A disabled button keeps its plain face without the colour.
  RECT face{r.left + kDisplayInsetX, r.top + kDisplayInsetY, r.right - kDisplayInsetX, r.bottom - kDisplayInsetY};
  if (!(item->itemState & ODS_DISABLED)) {
    HBRUSH brush = CreateSolidBrush(*Display_Word(sheet, item->CtlID));
    FillRect(item->hDC, &face, brush);
    // A brush is made for each paint, so it must be freed here or GDI handles would run out.
    DeleteObject(brush);
  }
  if (item->itemState & ODS_FOCUS) {
    // Drawn last and inset by 3 and 2, so the dotted line falls on the frame just outside the
    // colour face. The copy leaves r as it was.
    RECT focus = r;
    InflateRect(&focus, -3, -2);
    DrawFocusRect(item->hDC, &focus);
  }
}

LRESULT Display_OnNotify(tKVPREFSHEET* sheet, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_DISPLAY);
      return 0;
    case PSN_APPLY:
      // Clearing fDirty makes a further apply without new edits do nothing.
      if (sheet->fDirty) {
        Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
        sheet->fDirty = FALSE;
        sheet->fApplied = TRUE;
      }
      return PSNRET_NOERROR;
    case PSN_RESET:
      // Throws the edits away by copying the live preferences back byte for byte, which requires
      // that tKVPREFS holds no members that own memory.
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    default: return 0;
  }
}

}  // namespace

void DisplayPage_SetPicker(KVDISPLAYPICKER picker) { g_displayPicker = picker; }

DWORD DisplayPage_ColorRef(const KVDIBPIXEL& colour) {
  auto byte = [](float v) -> BYTE {
    // Held to the range while still a double, since converting an out-of-range value to BYTE is
    // undefined. 0.5 gives 128, and 1.0 gives 255.5, which is held to 255.
    const double x = v * 255.0 + 0.5;
    return static_cast<BYTE>(x < 0 ? 0 : x > 255 ? 255 : x);
  };
  return RGB(byte(colour.red), byte(colour.green), byte(colour.blue));
}

INT_PTR CALLBACK DisplayPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Display_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  // A dialog receives some messages, such as WM_SETFONT, before WM_INITDIALOG, when the page has
  // no sheet yet.
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      Display_OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_HSCROLL:
      Display_OnTrackbar(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != IDC_DISPLAY_TRACK_COLOR && item->CtlID != IDC_DISPLAY_ENVELOPE_COLOR) return FALSE;
      Display_DrawButton(sheet, item);
      return TRUE;
    }
    case WM_NOTIFY:
      // A dialog procedure's own return value only says whether the message was handled; the
      // answer to the property sheet has to go through DWLP_MSGRESULT.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Display_OnNotify(sheet, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    default: return FALSE;
  }
}
